// The colour buffer kinds: set-up from the visual, the store pickers that
// validation runs, the per-fragment stores and the reads.
#include "raster/color_buffer.h"

#include <bit>
#include <cstdint>

#include "context/float_int.h"
#include "context/floor_log2.h"
#include "context/param_convert.h"
#include "include/gl_enums.h"
#include "raster/buffer_objects.h"
#include "raster/color_pixels.h"
#include "raster/dither_tables.h"
#include "raster/fragment_ops.h"
#include "raster/logic_op.h"

using namespace color_pixels;

namespace {

// Sets up RGB and index colour buffers from the visual and keeps their procedure pointers in step
// with the current state. Set-up derives shifts, maxima, scales and element size; the pickers then
// work out the write masks and choose the pixel store and the clear to suit them, and for RGB the
// span stages too. The pixel stores share two templates that read the old element, apply what the
// raster flags ask for and merge under WriteMask. The accumulation return runs through the same
// pixel store, so it writes nothing until a picker has installed one.
struct Channel {
    int32_t shift;
    int32_t max;
};

// Splits a contiguous mask into its lowest bit position and largest value: 0xF800 gives shift 11
// and max 31. A zero mask is handled apart because countr_zero would return 32, and shifting a
// 32-bit value by 32 is undefined.
Channel ChannelOf(uint32_t mask) {
    const int32_t shift = mask ? std::countr_zero(mask) : 0;
    return {shift, int32_t(mask >> shift)};
}

void InitColorProcs(ColorBuffer* buffer) {
    buffer->SpanColorOps = 0;
    buffer->ColorReadSpanProc = ReadColorSpan;
    buffer->ColorStoreAccumSpanProc = StoreAccumSpan;
    buffer->ColorFetchDestStage[0] = FetchDestSpan;
    buffer->ColorFetchDestStage[1] = FetchDestSpan;
    buffer->PixelFormatCode = 0;
}

// Both slots get the same reader; ReadColorSpan calls slot 0.
void SetFetch(ColorBuffer* buffer, void (*fetch)(ColorBuffer*, int32_t, int32_t, float*)) {
    buffer->ColorFetchPixelProc[0] = fetch;
    buffer->ColorFetchPixelProc[1] = fetch;
}

// Size and shift must agree, which holds for power-of-two sizes: 2 bytes give shift 1, 4 bytes
// give shift 2.
void SetElementSize(ColorBuffer* buffer, uint32_t bytes) {
    buffer->Base.BufferElementSize = bytes;
    buffer->Base.BufferElementShift = FloorLog2(bytes);
}

// The RGB write mask of the colour-mask bytes; none at all for GL_NONE.
void PickRgbMasks(GLContext* gc, ColorBuffer* buffer) {
    const PixelModeRecord& visual = gc->Visual;
    const ColorBufferAttribs& color = gc->Attrib.Color;
    const uint32_t all = ChannelUnion(gc);
    uint32_t write = 0;
    if (color.ColorWriteMask[0]) write |= visual.RedMask;
    if (color.ColorWriteMask[1]) write |= visual.GreenMask;
    if (color.ColorWriteMask[2]) write |= visual.BlueMask;
    if (color.ColorWriteMask[3]) write |= visual.AlphaMask;
    if (color.DrawBuffer == GL_NONE) write = 0;
    buffer->WriteMask = write;
    // The two masks split the visual's channel bits between them. In a 5-6-5 layout with only red
    // enabled, WriteMask is 0xF800 and KeepMask 0x07FF.
    buffer->KeepMask = all & ~write;
}

// True when the colour mask protects no channel. A disabled alpha byte does not spoil this in a
// visual without alpha bits, since its empty AlphaMask adds nothing to either side.
bool WritesEveryChannel(const GLContext* gc, const ColorBuffer* buffer) {
    return buffer->WriteMask == ChannelUnion(gc);
}

// The raster flags are read on each call, so a caller can switch blending or the logic op off
// around a run of stores without picking another procedure. The order is fixed: blending works on
// float colours, packing follows, and the logic op combines packed words.
template <typename Word, bool WithAlpha, bool MayDither>
void StoreRgb(ColorBuffer* buffer, Fragment* fragment) {
    GLContext* gc = buffer->Base.BufferOwner;
    const uint32_t flags = gc->Span.RasterModeFlags;
    // Truncation after adding 0.5 rounds to nearest: 30.6 becomes 31.1 and is stored as 31.
    // Dithering replaces that constant with an offset that depends on the pixel's position.
    const float offset = MayDither && (flags & RasterDither) ? DitherTruncOffset(fragment->X, fragment->Y) : 0.5f;
    const float* color = fragment->Color;
    float blended[4];
    if ((flags & RasterBlend) && gc->Procs.BlendFragmentProc) {
        gc->Procs.BlendFragmentProc(gc, buffer, fragment, blended);
        color = blended;
    }
    uint32_t s = PackTruncRgb(buffer, color, offset);
    if constexpr (WithAlpha) s |= TruncChannel(color[3], offset, buffer->AlphaMax) << buffer->AlphaShift;
    Word* at = ElementAt<Word>(buffer, fragment->X, fragment->Y);
    const uint32_t d = *at;
    // An operation such as GL_INVERT also sets bits outside the channels; the merge under
    // WriteMask drops them.
    if (flags & RasterLogicOp) s = ApplyLogicOp(gc->Attrib.Color.LogicOp, s, d);
    *at = Word(MergeMasked(d, s, buffer->WriteMask));
}

// Indexes wrap into the element; the write mask keeps them to the index
// mask, so they are not clamped.
template <typename Word>
void StoreIndex(ColorBuffer* buffer, Fragment* fragment) {
    GLContext* gc = buffer->Base.BufferOwner;
    const uint32_t flags = gc->Span.RasterModeFlags;
    const float offset = (flags & RasterDither) ? DitherTruncOffset(fragment->X, fragment->Y) : 0.5f;
    // With an 8-bit index mask, 257.0 becomes 257 here and the merge leaves 1.
    uint32_t s = uint32_t(TruncToInt32(double(fragment->Color[0] + offset)));
    Word* at = ElementAt<Word>(buffer, fragment->X, fragment->Y);
    const uint32_t d = *at;
    if (flags & RasterLogicOp) s = ApplyLogicOp(gc->Attrib.Color.LogicOp, s, d);
    *at = Word(MergeMasked(d, s, buffer->WriteMask));
}

template <typename Word, bool WithAlpha>
void FetchRgb(ColorBuffer* buffer, int32_t x, int32_t y, float* out) {
    UnpackRgb<WithAlpha>(buffer, *ElementAt<Word>(buffer, x, y), out);
}

// Writes only the first float; the other three keep what the caller had there.
template <typename Word>
void FetchIndex(ColorBuffer* buffer, int32_t x, int32_t y, float* out) {
    out[0] = float(*ElementAt<Word>(buffer, x, y));
}

}  // namespace

void InitSurfaceColorBuffer(ColorBuffer* buffer, GLContext* gc) {
    InitBufferBase(&buffer->Base);
    const PixelModeRecord& visual = gc->Visual;
    const Channel red = ChannelOf(visual.RedMask);
    const Channel green = ChannelOf(visual.GreenMask);
    const Channel blue = ChannelOf(visual.BlueMask);
    const Channel alpha = ChannelOf(visual.AlphaMask);
    buffer->RedShift = red.shift;
    buffer->GreenShift = green.shift;
    buffer->BlueShift = blue.shift;
    buffer->AlphaShift = alpha.shift;
    buffer->RedMax = buffer->RedMaxCopy = red.max;
    buffer->GreenMax = buffer->GreenMaxCopy = green.max;
    buffer->BlueMax = buffer->BlueMaxCopy = blue.max;
    // The scales are the channel maxima as floats and take a 0 to 1 component to frame-buffer
    // units: full intensity in a 5-bit channel is 31.0.
    buffer->RedScale = float(red.max);
    buffer->GreenScale = float(green.max);
    buffer->BlueScale = float(blue.max);
    // Without alpha bits alpha reads back as full intensity.
    buffer->AlphaMax = visual.AlphaMask ? alpha.max : 255;
    buffer->AlphaScale = float(buffer->AlphaMax);

    const uint32_t all = ChannelUnion(gc);
    buffer->WriteMask = all;
    buffer->KeepMask = 0;
    // Counts channel bits, not storage: a 32-bit pixel with three 8-bit channels and no alpha
    // gives 24.
    buffer->Base.BufferBits = std::popcount(all);

    InitColorProcs(buffer);
    buffer->Base.BufferResizeProc = ResizeColorBuffer;
    buffer->ColorSpanStoreStage[0] = StoreSpanGeneric;
    buffer->ColorSpanStoreStage[1] = StoreSpanGenericMasked;
    buffer->ColorClearProc = ClearColorBuffer;
    // The pixel store itself is not set here; this picker, or the 16-bit one chosen below,
    // installs it and so has to run before a pixel is stored.
    buffer->ColorPickStoreProc = PickStoreRGB;
    switch (visual.ColorBits) {
        case 16:
            SetElementSize(buffer, 2);
            SetFetch(buffer, FetchPixel16);
            buffer->ColorPickStoreProc = PickStore16;
            break;
        case 32:
            SetElementSize(buffer, 4);
            SetFetch(buffer, visual.AlphaMask ? FetchPixel32Alpha : FetchPixel32);
            break;
        default:
            // No layout reads back; black keeps every reader defined.
            SetFetch(buffer, FetchPixelNone);
            break;
    }
}

void InitIndexColorBuffer(ColorBuffer* buffer, GLContext* gc) {
    InitBufferBase(&buffer->Base);
    InitColorProcs(buffer);
    buffer->Base.BufferResizeProc = ResizeIndexBuffer;
    buffer->ColorClearProc = ClearIndexBuffer;
    buffer->ColorPickStoreProc = PickStoreIndex;
    buffer->ColorSpanStoreStage[0] = StoreIndexSpan;
    buffer->ColorSpanStoreStage[1] = StoreIndexSpanMasked;
    // An index is stored as it stands, so its scale is 1.
    buffer->RedScale = buffer->GreenScale = buffer->BlueScale = buffer->AlphaScale = 1.0f;

    const uint32_t bits = gc->Visual.IndexBits;
    // Shifting a 32-bit one by 32 is undefined, so that width takes all ones directly; 8 bits give
    // 255.
    const uint32_t mask = bits < 32 ? (1u << bits) - 1 : 0xFFFFFFFFu;
    buffer->WriteMask = mask;
    buffer->KeepMask = 0;
    // PickStoreIndex reads the index mask back from RedMax. At 32 bits it is held as -1 and
    // returns to 0xFFFFFFFF in the cast.
    buffer->RedMax = int32_t(mask);
    buffer->Base.BufferBits = int32_t(bits < 32 ? bits : 32);
    // The element is the smallest of 1, 2 or 4 bytes that holds the index: 8 bits take one byte,
    // 12 take two, 17 take four.
    if (bits > 16) {
        SetElementSize(buffer, 4);
        SetFetch(buffer, FetchIndex32);
    } else if (bits > 8) {
        SetElementSize(buffer, 2);
        SetFetch(buffer, FetchIndex16);
    } else {
        SetElementSize(buffer, 1);
        SetFetch(buffer, FetchIndex8);
    }
}

int32_t ResizeColorBuffer(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit) {
    return ResizeBufferBase(buffer, width, height, maskBit);
}

int32_t ResizeIndexBuffer(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit) {
    return ResizeBufferBase(buffer, width, height, maskBit);
}

void PickStoreRGB(GLContext* gc, ColorBuffer* buffer) {
    // The masks come first because the choice of clear at the end compares WriteMask with the
    // visual's channels.
    PickRgbMasks(gc, buffer);
    // Format code and span stages are reset before the switch, so a branch that leaves them alone
    // cannot keep values from an earlier pick.
    buffer->PixelFormatCode = 0;
    buffer->ColorSpanStoreStage[0] = StoreSpanGeneric;
    buffer->ColorSpanStoreStage[1] = StoreSpanGenericMasked;
    switch (buffer->Base.BufferElementSize) {
        case 2:
            buffer->ColorStorePixelProc = StorePixel16;
            buffer->PixelFormatCode = 5;
            break;
        case 4:
            if (gc->Visual.AlphaMask) {
                buffer->ColorStorePixelProc = StorePixel32Alpha;
                buffer->ColorSpanStoreStage[0] = StoreSpan32Alpha;
                buffer->ColorSpanStoreStage[1] = StoreSpan32AlphaMasked;
            } else {
                buffer->ColorStorePixelProc = StorePixel32;
                buffer->ColorSpanStoreStage[0] = StoreSpan32;
                buffer->ColorSpanStoreStage[1] = StoreSpan32Masked;
                // Of the 32-bit layouts without alpha, only red at bit 16, green at 8 and blue at
                // 0 gets this code; other orders keep 0.
                if (buffer->RedShift == 16 && buffer->GreenShift == 8 && buffer->BlueShift == 0)
                    buffer->PixelFormatCode = 10;
            }
            break;
        default: buffer->ColorStorePixelProc = StorePixelNone; break;
    }
    // The fill replaces whole pixels, so it is taken only when no channel is protected. Under
    // GL_NONE the write mask is 0 and the masked clear is chosen.
    buffer->ColorClearProc = WritesEveryChannel(gc, buffer) ? ClearColorFill : ClearColorBuffer;
}

void PickStore16(GLContext* gc, ColorBuffer* buffer) {
    PickRgbMasks(gc, buffer);
    buffer->ColorStorePixelProc = StorePixel16;
    buffer->ColorSpanStoreStage[0] = StoreSpan16;
    buffer->ColorSpanStoreStage[1] = StoreSpan16Masked;
    buffer->PixelFormatCode = 5;
    // With any channel protected, the general stages set above stay and the fast ones are not
    // considered.
    if (!WritesEveryChannel(gc, buffer)) {
        buffer->ColorClearProc = ClearColorBuffer;
        return;
    }
    buffer->ColorClearProc = ClearColorFill;
    const uint32_t flags = gc->Span.RasterModeFlags;
    // The fast stages take slot 0 only, and only when neither blending nor a logic op needs the
    // old pixel. The choice depends on the raster flags and the colour mask, so it holds only
    // until either changes and the picker has to run again.
    if (!(flags & (RasterBlend | RasterLogicOp)))
        buffer->ColorSpanStoreStage[0] = (flags & RasterDither) ? StoreSpan16FastDither : StoreSpan16Fast;
}

// Chooses the masks, the pixel store and the clear; the span stages stay as InitIndexColorBuffer
// set them.
void PickStoreIndex(GLContext* gc, ColorBuffer* buffer) {
    const uint32_t indexMask = uint32_t(buffer->RedMax);
    const uint32_t requested = gc->Attrib.Color.IndexWriteMask;
    if (gc->Attrib.Color.DrawBuffer == GL_NONE) {
        buffer->WriteMask = 0;
        buffer->KeepMask = indexMask;
    } else {
        // Requested bits above the index width are dropped from both masks: with 8 index bits, a
        // request of 0x10F gives WriteMask 0x0F and KeepMask 0xF0.
        buffer->WriteMask = requested & indexMask;
        buffer->KeepMask = ~requested & indexMask;
    }
    buffer->PixelFormatCode = 0;
    const uint32_t elementSize = buffer->Base.BufferElementSize;
    switch (elementSize) {
        case 1:
            buffer->ColorStorePixelProc = StoreIndex8;
            buffer->PixelFormatCode = 1;
            break;
        case 2: buffer->ColorStorePixelProc = StoreIndex16; break;
        case 4: buffer->ColorStorePixelProc = StoreIndex32; break;
        default: buffer->ColorStorePixelProc = StorePixelNone; break;
    }
    // The byte clears do not merge with old contents, so they need a full write mask as well as
    // one-byte elements. Dithering is settled here at pick time, whereas StoreIndex looks at the
    // flag for each pixel.
    if (buffer->WriteMask == indexMask && elementSize == 1)
        buffer->ColorClearProc = (gc->Span.RasterModeFlags & RasterDither) ? ClearIndex8Dithered : ClearIndex8;
    else
        buffer->ColorClearProc = ClearIndexBuffer;
}

void StorePixel16(ColorBuffer* buffer, Fragment* fragment) { StoreRgb<uint16_t, false, true>(buffer, fragment); }
// Unlike the 16-bit store, the two 32-bit RGB stores round to nearest even while RasterDither is
// set.
void StorePixel32(ColorBuffer* buffer, Fragment* fragment) { StoreRgb<uint32_t, false, false>(buffer, fragment); }
void StorePixel32Alpha(ColorBuffer* buffer, Fragment* fragment) { StoreRgb<uint32_t, true, false>(buffer, fragment); }
void StoreIndex8(ColorBuffer* buffer, Fragment* fragment) { StoreIndex<uint8_t>(buffer, fragment); }
void StoreIndex16(ColorBuffer* buffer, Fragment* fragment) { StoreIndex<uint16_t>(buffer, fragment); }
void StoreIndex32(ColorBuffer* buffer, Fragment* fragment) { StoreIndex<uint32_t>(buffer, fragment); }
void StorePixelNone(ColorBuffer*, Fragment*) {}

void FetchPixel16(ColorBuffer* buffer, int32_t x, int32_t y, float* out) {
    FetchRgb<uint16_t, false>(buffer, x, y, out);
}
void FetchPixel32(ColorBuffer* buffer, int32_t x, int32_t y, float* out) {
    FetchRgb<uint32_t, false>(buffer, x, y, out);
}
void FetchPixel32Alpha(ColorBuffer* buffer, int32_t x, int32_t y, float* out) {
    FetchRgb<uint32_t, true>(buffer, x, y, out);
}
void FetchIndex8(ColorBuffer* buffer, int32_t x, int32_t y, float* out) { FetchIndex<uint8_t>(buffer, x, y, out); }
void FetchIndex16(ColorBuffer* buffer, int32_t x, int32_t y, float* out) { FetchIndex<uint16_t>(buffer, x, y, out); }
void FetchIndex32(ColorBuffer* buffer, int32_t x, int32_t y, float* out) { FetchIndex<uint32_t>(buffer, x, y, out); }

void FetchPixelNone(ColorBuffer* buffer, int32_t, int32_t, float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = buffer->AlphaScale;
}

// The loop neither clips nor tests ownership, so the caller has to pass a span that lies inside
// the surface. A count of zero or less reads nothing.
void ReadColorSpan(ColorBuffer* buffer, int32_t x, int32_t y, float (*out)[4], int32_t count) {
    auto fetch = buffer->ColorFetchPixelProc[0];
    for (int32_t i = 0; i < count; ++i) fetch(buffer, x + i, y, out[i]);
}

void StoreAccumSpan(ColorBuffer* buffer, int32_t x, int32_t y, const int16_t* accum, float factor, int32_t count) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc || !buffer->ColorStorePixelProc) return;
    // Returned colours replace the destination: the pixel store runs with
    // its dither and masks but without blending or logic op, and nothing is
    // validated inside the caller's access.
    uint32_t& flags = gc->Span.RasterModeFlags;
    // The flags variable refers to the context's own word, so the saved value must be put back on
    // the way out, or later drawing would lose blending and the logic op.
    const uint32_t saved = flags;
    flags &= ~(RasterBlend | RasterLogicOp);
    const bool owned = saved & RasterVisibleRects;
    const float* recip = gc->AccumBufferObj.AccumScaleRecip;
    float scale[4];
    // Both factors are folded together once per span: a reciprocal of 0.001 and a factor of 0.5
    // turn an element of 20000 into 10.0 frame-buffer units.
    for (int c = 0; c < 4; ++c) scale[c] = recip[c] * factor;
    const float max[4] = {buffer->RedScale, buffer->GreenScale, buffer->BlueScale, buffer->AlphaScale};
    for (int32_t i = 0; i < count; ++i) {
        // A skipped pixel still uses up its four components, because the element is found from i
        // and not from a running pointer.
        if (owned && !OwnsWindowPixel(gc, x + i, y)) continue;
        const int16_t* element = accum + 4 * i;
        float color[4];
        for (int c = 0; c < 4; ++c) color[c] = float(element[c]) * scale[c];
        Fragment fragment{x + i, y, 0, {}};
        // A factor above 1 can push a sum past the channel: full 5-bit red doubled is 62.0 and has
        // to come back to 31.0 before it is packed.
        ClampScaledColorBits(gc, fragment.Color, color, max);
        buffer->ColorStorePixelProc(buffer, &fragment);
    }
    flags = saved;
}
