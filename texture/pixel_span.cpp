// The pixel span record's layouts, the modifier picker that builds the chain
// of one pixel-rectangle operation, and the validation step that derives the
// pixel-transfer flags and installs the pixel procedures.
#include "texture/pixel_span.h"

#include <cmath>

#include "context/float_bits.h"
#include "context/gl_error.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "texture/index_shift.h"
#include "texture/pixel_picker_targets.h"
#include "texture/pixel_state_entries.h"

namespace {

// The four internal packed types sort below every GL type enumerant, so one compare finds them.
// PickSpanModifiers also uses the value itself as a row number into the four-row
// DirectTexelPackers, so their values and that table's row order must change together.
bool IsInternalType(GLenum type) { return type <= PixelTypePacked4444; }
// The five EXT packed enumerants are consecutive, 0x8032 to 0x8036, which is what lets a range
// test stand for a list.
bool IsPackedExtType(GLenum type) {
    return type >= GL_UNSIGNED_BYTE_3_3_2_EXT && type <= GL_UNSIGNED_INT_10_10_10_2_EXT;
}
bool IsIndexFormat(GLenum format) { return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX; }

// The colour formats of the conversions and renderers.
bool IsColorFormat(GLenum format) {
    // GL_RED to GL_LUMINANCE_ALPHA is the consecutive run 0x1903 to 0x190A. Colour index, stencil
    // index and depth lie just below it and so stay out; the EXT formats and the internal one lie
    // outside the run and are named singly.
    return (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT || format == GL_BGR_EXT ||
           format == GL_BGRA_EXT || format == GL_INTENSITY || format == PixelFormatLumAlpha;
}

// 2^k - 1 for some k >= 1.
bool IsLowMask(uint32_t value) { return value != 0 && (value & (value + 1)) == 0; }

// --- Layout ---------------------------------------------------------------------------------

void SetupStoreWords(PixelSpanLayout& side, const PixelStoreAttribs& store, int32_t width) {
    side.SwapBytes = store.SwapBytes;
    side.LsbFirst = store.LsbFirst;
    side.SkipPixels = store.SkipPixels;
    side.SkipRows = store.SkipRows;
    // A row length of zero means that rows in memory are as long as the image is wide.
    side.RowLength = store.RowLength > 0 ? store.RowLength : width;
    side.Alignment = store.Alignment;
}

// Strides and skips in 64 bits with every step checked: the image must be
// addressable from its data pointer, first to last byte.
bool InitLayout(PixelSpanLayout& side, int32_t width, int32_t height) {
    const int32_t components = ComponentsPerFormat(side.Format, side.Type);
    const int32_t componentBytes = BytesPerElement(side.Type);
    const int64_t groupBytes = int64_t(components) * componentBytes;
    const bool bitmap = side.Type == GL_BITMAP;
    // Zero or negative store values fall back to neutral ones here and below, so the arithmetic
    // that follows sees no negative skip and no division by zero.
    const int64_t rowLength = side.RowLength > 0 ? side.RowLength : 0;
    const int64_t alignment = side.Alignment > 0 ? side.Alignment : 1;
    // A group is at most 4 components of 4 bytes, so a 32-bit length times groupBytes cannot
    // overflow 64 bits. Checked arithmetic is needed only once rows are multiplied together.
    int64_t rowBytes = bitmap ? (rowLength + 7) / 8 : rowLength * groupBytes;
    // Rounds the row up to the alignment: 5 RGB groups of unsigned bytes take 15 bytes, and with
    // alignment 4 the stride is (15 + 3) / 4 * 4 = 16.
    rowBytes = (rowBytes + alignment - 1) / alignment * alignment;
    const int64_t skipRows = side.SkipRows > 0 ? side.SkipRows : 0;
    const int64_t skipPixels = side.SkipPixels > 0 ? side.SkipPixels : 0;
    int64_t skip = 0, extent = 0;
    // An empty image reads nothing, whatever its store state says.
    const bool empty = width <= 0 || height <= 0;
    if (empty) rowBytes = 0;
    bool fits = rowBytes <= PTRDIFF_MAX;
    if (fits && !empty) {
        // The last row counts only the bytes it really holds, not its padding, so an image that
        // ends right at the edge of its memory still fits. A bitmap row also covers the bits
        // skipped in its first byte: 5 skipped bits and 10 pixels touch (5 + 10 + 7) / 8 = 2
        // bytes.
        const int64_t lastRowBytes = bitmap ? (skipPixels % 8 + width + 7) / 8 : int64_t(width) * groupBytes;
        int64_t rows = 0;
        // The extent is the skip, plus height - 1 full strides, plus the last row. For a 5 by 3
        // RGB byte image at alignment 4 that is 0 + 2 * 16 + 15 = 47 bytes. The final comparison
        // makes sure that Data plus the extent does not wrap around the address space.
        fits = !__builtin_mul_overflow(skipRows, rowBytes, &skip) &&
               !__builtin_add_overflow(skip, bitmap ? skipPixels / 8 : skipPixels * groupBytes, &skip) &&
               !__builtin_mul_overflow(int64_t(height) - 1, rowBytes, &rows) &&
               !__builtin_add_overflow(skip, rows, &extent) &&
               !__builtin_add_overflow(extent, lastRowBytes, &extent) && extent <= PTRDIFF_MAX &&
               uint64_t(extent) <= uint64_t(UINTPTR_MAX) - reinterpret_cast<uintptr_t>(side.Data);
    }
    // The error call's result is discarded by the comma and false is returned. None of the derived
    // fields below have been written at this point.
    if (!fits) return SetGLError(GL_OUT_OF_MEMORY), false;
    side.Components = components;
    side.ComponentBytes = componentBytes;
    side.GroupBytes = static_cast<int32_t>(groupBytes);
    side.RowStride = static_cast<ptrdiff_t>(rowBytes);
    // The sum is formed on integers, which stays defined when Data is null. For an empty image
    // skip is still 0, so Row equals Data.
    side.Row = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(side.Data) + uintptr_t(skip));
    // Whole skipped bytes are already in Row; only the remaining 0 to 7 bits are kept here.
    // Skipping 13 pixels moves Row by 1 byte and leaves an offset of 5.
    side.BitOffset = bitmap ? static_cast<int32_t>(skipPixels % 8) : 0;
    // Rows can be used where they lie unless a bitmap starts inside a byte or multi-byte
    // components need swapping. Alignment of the data pointer is not part of this flag;
    // PickSpanModifiers tests it separately.
    side.InPlace = !((bitmap && side.BitOffset != 0) || (side.SwapBytes && componentBytes >= 2));
    return true;
}

// --- Picker helpers --------------------------------------------------------------------------

struct ChainBuilder {
    PixelSpanInfo* span;
    // A working count that starts from the span's ModifierCount. Add writes the slot at once, but
    // the span's own count changes only when the picker finishes, so setting n back is enough to
    // discard stages.
    int32_t n;
    void Add(SpanModifier stage) {
        // The range test keeps the write inside the span's fixed Modifiers array.
        if (n >= 0 && n < PixelSpanModifierSlots) span->Modifiers[n++] = OrNop(stage);
    }
};

// Gives the validated flag that governs a source format. Intensity reports 0 whatever the transfer
// state, which matches its row in ConversionStages: that row has no transfer stage, only a plain
// conversion.
uint8_t SourceTransferFlag(const PixelPath& path, GLenum format) {
    switch (format) {
    case GL_COLOR_INDEX: return path.IndexTransferOn;
    case GL_STENCIL_INDEX: return path.StencilTransferOn;
    case GL_DEPTH_COMPONENT: return path.DepthTransferOn;
    case GL_INTENSITY: return 0;
    default: return IsColorFormat(format) ? path.RgbaTransferOn : 0;
    }
}

// Tells whether two formats lay out the same components, so that a memory-to-memory copy can leave
// out the trip through RGBA. Luminance pairs with red because a lone luminance value is carried in
// the red channel.
bool SameComponents(GLenum a, GLenum b) {
    if (a == b) return true;
    auto pair = [a, b](GLenum x, GLenum y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(GL_LUMINANCE_ALPHA, PixelFormatLumAlpha) || pair(GL_LUMINANCE, GL_RED);
}

// Any size other than 2 selects the four-byte stage, so callers must rule out single-byte
// components first: the swap and misalignment tests demand more than one byte, and the plain
// decimating case checks for 1 itself.
SpanModifier ByComponentBytes(int32_t bytes, SpanModifier two, SpanModifier four) { return bytes == 2 ? two : four; }

// Raw client bytes made readable: byte order, alignment or decimation.
SpanModifier PreparationStage(const PixelSpanLayout& src, bool swap, bool misaligned, bool decimate) {
    // Swapping is tested first, so a source that is both swapped and misaligned gets the swap
    // stage alone, and that stage is handed unaligned rows. Each kind has a decimating twin, so
    // one stage does both jobs and at most one preparation stage is added.
    if (swap)
        return decimate ? ByComponentBytes(src.ComponentBytes, SwapBytes2ZoomSpan, SwapBytes4ZoomSpan)
                        : ByComponentBytes(src.ComponentBytes, SwapBytes2Span, SwapBytes4Span);
    if (misaligned)
        return decimate ? ByComponentBytes(src.ComponentBytes, AlignCopy2ZoomSpan, AlignCopy4ZoomSpan)
                        : ByComponentBytes(src.ComponentBytes, AlignCopy2Span, AlignCopy4Span);
    if (decimate)
        return src.ComponentBytes == 1 ? ZoomCopy1Span : ByComponentBytes(src.ComponentBytes, ZoomCopy2Span, ZoomCopy4Span);
    return nullptr;
}

// One row of the type tables: the stage for colour and depth data, the stage for index data, and
// the component count after unpacking or before packing. A null stage means that the type has no
// form for that kind of format.
struct TypeStage {
    GLenum type;
    SpanModifier other, index;
    int32_t components;  // 0: as the format says
};

// Unpack by source type; pack by destination type.
const TypeStage UnpackStages[] = {
    {GL_BYTE, UnpackByteSpan, UnpackByteIndexSpan, 0},
    {GL_UNSIGNED_BYTE, UnpackUbyteSpan, UnpackUbyteIndexSpan, 0},
    {GL_SHORT, UnpackShortSpan, UnpackShortIndexSpan, 0},
    {GL_UNSIGNED_SHORT, UnpackUshortSpan, UnpackUshortIndexSpan, 0},
    {GL_INT, UnpackIntSpan, UnpackIntIndexSpan, 0},
    {GL_UNSIGNED_INT, UnpackUintSpan, UnpackUintIndexSpan, 0},
    {GL_UNSIGNED_BYTE_3_3_2_EXT, Unpack332Span, nullptr, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_EXT, Unpack4444Span, nullptr, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1_EXT, Unpack5551Span, nullptr, 4},
    {GL_UNSIGNED_INT_8_8_8_8_EXT, Unpack8888Span, nullptr, 4},
    {GL_UNSIGNED_INT_10_10_10_2_EXT, Unpack1010102Span, nullptr, 4},
    {PixelTypePacked565, UnpackTexel565Span, nullptr, 3},
    {PixelTypePacked555, UnpackTexel555Span, nullptr, 3},
    {PixelTypePacked1555, UnpackTexel5551Span, nullptr, 4},
    {PixelTypePacked4444, UnpackTexel4444Span, nullptr, 4},
};

// GL_FLOAT has no row in either table because the chain itself works on floats and the picker
// skips this step for it. A bitmap destination exists only for index formats, hence its null first
// stage.
const TypeStage PackStages[] = {
    {GL_BYTE, PackByteSpan, PackByteIndexSpan, 0},
    {GL_UNSIGNED_BYTE, PackUbyteSpan, PackUbyteIndexSpan, 0},
    {GL_SHORT, PackShortSpan, PackShortIndexSpan, 0},
    {GL_UNSIGNED_SHORT, PackUshortSpan, PackUshortIndexSpan, 0},
    {GL_INT, PackIntSpan, PackIntIndexSpan, 0},
    {GL_UNSIGNED_INT, PackUintSpan, PackUintIndexSpan, 0},
    {GL_BITMAP, nullptr, PackBitmapSpan, 0},
    {GL_UNSIGNED_BYTE_3_3_2_EXT, Pack332Span, nullptr, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_EXT, Pack4444Span, nullptr, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1_EXT, Pack5551Span, nullptr, 4},
    {GL_UNSIGNED_INT_8_8_8_8_EXT, Pack8888Span, nullptr, 4},
    {GL_UNSIGNED_INT_10_10_10_2_EXT, Pack1010102Span, nullptr, 4},
    {PixelTypePacked565, PackTexel565Span, nullptr, 3},
    {PixelTypePacked555, PackTexel555Span, nullptr, 3},
    {PixelTypePacked1555, PackTexel5551Span, nullptr, 4},
    {PixelTypePacked4444, PackTexel4444Span, nullptr, 4},
};

// Appends the type's stage and gives the side the component count the stage
// produces or consumes.
template <size_t N>
void AddTypeStage(ChainBuilder& chain, const TypeStage (&table)[N], PixelSpanLayout& side, bool index) {
    // A type without a row, or with a null stage for this kind of format, adds nothing and leaves
    // Components as it was.
    for (const TypeStage& row : table) {
        if (row.type != side.Type) continue;
        SpanModifier stage = index ? row.index : row.other;
        if (!stage) return;
        chain.Add(stage);
        // InitLayout counts a packed group as one component, but the neighbouring stages see it
        // spread out. A 3_3_2 source goes from 1 component to 3 here, while ComponentBytes and
        // GroupBytes still describe the packed form in memory.
        if (row.components) side.Components = row.components;
        return;
    }
}

// The stage for a source format with pixel transfer on and with it off. Null means nothing is
// added: indices and depth with no transfer pass through unchanged.
struct FormatStage {
    GLenum format;
    SpanModifier withTransfer, without;
};

// To RGBA in colour-buffer units, by source format.
const FormatStage ConversionStages[] = {
    {GL_COLOR_INDEX, IndexTransferSpan, nullptr},
    {GL_STENCIL_INDEX, StencilTransferSpan, nullptr},
    {GL_DEPTH_COMPONENT, DepthTransferSpan, nullptr},
    {GL_RED, RedTransferSpan, RedToRGBAScaledSpan},
    {GL_GREEN, GreenTransferSpan, GreenToRGBAScaledSpan},
    {GL_BLUE, BlueTransferSpan, BlueToRGBAScaledSpan},
    {GL_ALPHA, AlphaTransferSpan, AlphaToRGBAScaledSpan},
    {GL_RGB, RGBTransferSpan, RGBToRGBAScaledSpan},
    {GL_RGBA, RGBATransferSpan, RGBAScaleSpan},
    {GL_LUMINANCE, LuminanceTransferSpan, LuminanceToRGBAScaledSpan},
    {GL_LUMINANCE_ALPHA, LuminanceAlphaTransferSpan, LuminanceAlphaToRGBAScaledSpan},
    {PixelFormatLumAlpha, TexelLATransferSpan, TexelLAToRGBAScaledSpan},
    {GL_INTENSITY, nullptr, IntensityToRGBAScaledSpan},
    {GL_BGR_EXT, BGRTransferSpan, BGRToRGBAScaledSpan},
    {GL_ABGR_EXT, ABGRTransferSpan, ABGRToRGBAScaledSpan},
    {GL_BGRA_EXT, BGRATransferSpan, BGRAToRGBAScaledSpan},
};

// From RGBA in colour-buffer units to the destination's components in [0, 1].
SpanModifier ReductionStage(GLenum format, bool readPixels) {
    switch (format) {
    case GL_RED:
    case GL_INTENSITY: return RGBAToRedScaledSpan;
    case GL_GREEN: return RGBAToGreenScaledSpan;
    case GL_BLUE: return RGBAToBlueScaledSpan;
    case GL_ALPHA: return RGBAToAlphaScaledSpan;
    case GL_RGB: return RGBAToRGBScaledSpan;
    case GL_RGBA: return RGBAUnscaleSpan;
    // glReadPixels defines luminance as R + G + B, while texture images take it from red alone.
    // The same formats therefore need different stages depending on the operation.
    case GL_LUMINANCE: return readPixels ? RGBAToLuminanceScaledSpan : RGBAToRedScaledSpan;
    case GL_LUMINANCE_ALPHA: return readPixels ? RGBAToLuminanceAlphaScaledSpan : RGBAToRedAlphaScaledSpan;
    case PixelFormatLumAlpha: return RGBAToRedAlphaScaledSpan;
    case GL_BGR_EXT: return RGBAToBGRScaledSpan;
    case GL_ABGR_EXT: return RGBAToABGRScaledSpan;
    case GL_BGRA_EXT: return RGBAToBGRAScaledSpan;
    // Index, stencil and depth formats have no RGBA to reduce, so the caller adds no stage for
    // them.
    default: return nullptr;
    }
}

// Unsigned bytes straight into a 16-bit texel, by texel type and source
// components (1 to 4).
const SpanModifier DirectTexelPackers[4][4] = {
    {PackUbyte1ToTexel565Span, nullptr, PackUbyte3ToTexel565Span, PackUbyte4ToTexel565Span},
    {PackUbyte1ToTexel555Span, nullptr, PackUbyte3ToTexel555Span, PackUbyte4ToTexel555Span},
    {nullptr, PackUbyte2ToTexel5551Span, nullptr, PackUbyte4ToTexel5551Span},
    {nullptr, PackUbyte2ToTexel4444Span, nullptr, PackUbyte4ToTexel4444Span},
};

// The transferred value of one channel of the default colour, in [0, 1].
float TransferDefault(const GLContext* gc, float value, uint32_t colorMap) {
    if (!gc->Attrib.Pixel.PixelTransfer.MapColor) return ClampPixelUnit(value);
    const PixelMapTable& map = gc->Attrib.Pixel.PixelMaps[colorMap];
    const int32_t last = PixelMapSize(map) - 1;
    const double x = double(last) * value + 0.5;
    // The negated test sends NaN as well as negative positions to entry 0, and large ones stop at
    // the last entry before the conversion to int, so a huge bias cannot overflow it. With a
    // 4-entry map and value 1, x is 3.5, which is not below last = 3, so entry 3 is used.
    const int32_t k = !(x >= 0.0) ? 0 : (x >= last ? last : RoundEvenToInt32(x));
    return PixelMapFloats(map)[k];
}

bool EnsureColorRangeTables(GLContext* gc);

}  // namespace

// --- Layout procedures ---------------------------------------------------------------------

GLenum PixelTypeFormatError(GLenum format, GLenum type) {
    // GL_BYTE to GL_FLOAT are consecutive enumerants, and these types are accepted with any
    // format. A result of 0 means no error.
    if (type >= GL_BYTE && type <= GL_FLOAT) return 0;
    if (type == GL_UNSIGNED_BYTE_3_3_2_EXT)
        return format == GL_RGB || format == GL_BGR_EXT ? GLenum{0} : GLenum{GL_INVALID_OPERATION};
    // The remaining packed types hold four components, so only the four-component formats fit
    // them, just as 3_3_2 above takes only the three-component ones.
    if (IsPackedExtType(type))
        return format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA_EXT ? GLenum{0}
                                                                                  : GLenum{GL_INVALID_OPERATION};
    // GL_BITMAP and the internal packed types also end here, not just unknown values.
    return GL_INVALID_ENUM;
}

int32_t ComponentsPerFormat(GLenum format, GLenum type) {
    // A packed type stores the whole group in one element, so the format no longer matters. RGBA
    // as 4_4_4_4 is 1 component of 2 bytes; RGBA as unsigned bytes is 4 components of 1 byte. The
    // product with BytesPerElement is the group size in both cases.
    if (IsInternalType(type) || IsPackedExtType(type)) return 1;
    switch (format) {
    case GL_RGB:
    case GL_BGR_EXT: return 3;
    case GL_RGBA:
    case GL_ABGR_EXT:
    case GL_BGRA_EXT: return 4;
    case GL_LUMINANCE_ALPHA:
    case PixelFormatLumAlpha: return 2;
    default: return 1;
    }
}

int32_t BytesPerElement(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    // For a bitmap this is the storage unit, not the size of a pixel; InitLayout works out bitmap
    // rows in bits.
    case GL_BITMAP:
    case GL_UNSIGNED_BYTE_3_3_2_EXT: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_SHORT_4_4_4_4_EXT:
    case GL_UNSIGNED_SHORT_5_5_5_1_EXT:
    case PixelTypePacked565:
    case PixelTypePacked555:
    case PixelTypePacked1555:
    case PixelTypePacked4444: return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_UNSIGNED_INT_8_8_8_8_EXT:
    case GL_UNSIGNED_INT_10_10_10_2_EXT: return 4;
    default: return 0;
    }
}

// Both Init calls read the store words, format, type, data pointer and size, so these must be set
// first, the store words by SetupUnpackState or SetupPackState. False means that the image cannot
// be addressed and GL_OUT_OF_MEMORY was raised.
bool InitUnpackSpan(GLContext*, PixelSpanInfo* span) { return InitLayout(span->Src, span->Width, span->Height); }
bool InitPackSpan(GLContext*, PixelSpanInfo* span) { return InitLayout(span->Dst, span->Width, span->Height); }

// Data that is already unpacked ignores the client's unpack state: rows follow each other without
// padding, skips or swapping. The zero RowLength in the tight store becomes the span's width in
// SetupStoreWords.
void SetupUnpackState(GLContext* gc, PixelSpanInfo* span, uint8_t preUnpacked) {
    if (!preUnpacked) return SetupStoreWords(span->Src, gc->Attrib.Pixel.Unpack, span->Width);
    PixelStoreAttribs tight = {};
    tight.Alignment = 1;
    SetupStoreWords(span->Src, tight, span->Width);
}

void SetupPackState(GLContext* gc, PixelSpanInfo* span) { SetupStoreWords(span->Dst, gc->Attrib.Pixel.Pack, span->Width); }

// --- Tables ---------------------------------------------------------------------------------

bool AllocPixelTables(GLContext* gc, float** tables, int32_t count) {
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        // Only missing tables are allocated, 256 floats each, one for every value of an unsigned
        // byte. After a failure the loop goes on and keeps what it got, so a later call asks only
        // for the tables still missing.
        if (!tables[i]) tables[i] = static_cast<float*>(gc->Services.Alloc(gc, 256 * sizeof(float)));
        ok = ok && tables[i];
    }
    return ok;
}

bool BuildIndexToIndexTable(GLContext* gc, PixelPath* path) {
    if (!AllocPixelTables(gc, &path->IndexToIndexTable, 1)) return false;
    path->IndexToIndexTableValid = 1;
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    const PixelMapTable& map = gc->Attrib.Pixel.PixelMaps[PixelMapIToI];
    // GL requires index maps to have a power-of-two size, so size - 1 works as a mask that wraps
    // any index into the map: with 16 entries, index 19 reads entry 19 & 15 = 3.
    const uint32_t mapMask = uint32_t(PixelMapSize(map) - 1);
    const uint32_t indexMask = uint32_t(gc->FrontBuffer.RedMax);
    // The shift and offset of the general index stage, so both paths agree.
    const int32_t shift = LimitedIndexShift(t.IndexShift, gc->Visual.ColorBits);
    for (int32_t i = 0; i < 256; ++i) {
        uint32_t n = uint32_t(ShiftedIndex(i, shift, t.IndexOffset));
        if (t.MapColor) n = uint32_t(PixelMapInts(map)[n & mapMask]);
        // The mask is applied after the map as well, because map entries are free integers and may
        // exceed what the colour buffer holds. Working in unsigned makes negative results wrap in
        // the same way.
        path->IndexToIndexTable[i] = static_cast<float>(n & indexMask);
    }
    return true;
}

// --- Validation -----------------------------------------------------------------------------

void PickPixelProcs(GLContext* gc) {
    const PixelAttribs& pixel = gc->Attrib.Pixel;
    const PixelTransferAttribs& t = pixel.PixelTransfer;
    BufferControl& control = gc->BufferControl;
    // The read buffer is switched only when the chosen buffer exists; otherwise the earlier choice
    // stays.
    if (pixel.ReadBuffer == GL_FRONT && control.FrontColorBuffer) gc->ReadColorBuffer = control.FrontColorBuffer;
    if (pixel.ReadBuffer == GL_BACK && control.BackColorBuffer) gc->ReadColorBuffer = control.BackColorBuffer;

    ContextProcs& p = gc->Procs;
    const bool fog = gc->Attrib.Enable.EnableFlags & EnableFog;
    // FragmentProc must have been picked before this runs, since its current value is copied when
    // neither texturing nor fog is on.
    p.PixelFragmentProc = gc->TextureBindings.Texturing || fog ? OrNop(RasterPosFragmentProc) : p.FragmentProc;

    PixelPath& path = gc->PixelPath;
    const bool shiftOrOffset = t.IndexShift != 0 || t.IndexOffset != 0;
    // In RGBA mode an index must be turned into a colour before use, so index transfer counts as
    // on there even when every transfer setting is at its default.
    path.IndexTransferOn = t.MapColor || gc->Visual.RgbaMode || shiftOrOffset;
    // The tables depend on the transfer state that has just been examined. They are only marked
    // stale here; PickSpanModifiers rebuilds the one it needs when a draw calls for it.
    if (path.IndexTransferOn) path.IndexToIndexTableValid = path.IndexToRgbaTablesValid = 0;
    path.StencilTransferOn = t.MapStencil || shiftOrOffset;
    path.DepthTransferOn = t.DepthScale != 1.0f || !IsZero(t.DepthBias);
    const float scales[4] = {t.RedScale, t.GreenScale, t.BlueScale, t.AlphaScale};
    const float biases[4] = {t.RedBias, t.GreenBias, t.BlueBias, t.AlphaBias};
    bool rgba = t.MapColor;
    // Scale 1 and bias 0 on every channel, with no colour map, is the identity, and only then may
    // the transfer stages be left out.
    for (int c = 0; c < 4; ++c) rgba = rgba || scales[c] != 1.0f || !IsZero(biases[c]);
    path.RgbaTransferOn = rgba;
    if (rgba) path.RgbaTransferTablesValid = 0;

    const ColorBuffer& front = gc->FrontBuffer;
    const float maxima[4] = {front.RedScale, front.GreenScale, front.BlueScale, front.AlphaScale};
    if (rgba) {
        // Components missing from a source default to 0 for colour and 1 for alpha. After scale
        // and bias that leaves just the bias for colour, and scale plus bias for alpha: AlphaScale
        // 0.5 and AlphaBias 0.25 give 0.75, which is then multiplied by the buffer's alpha scale.
        const float unit[4] = {t.RedBias, t.GreenBias, t.BlueBias, t.AlphaScale + t.AlphaBias};
        // Adding c to PixelMapRToR relies on the red, green, blue and alpha maps being consecutive
        // in that order.
        for (int c = 0; c < 4; ++c)
            path.TransferredDefaults[c] = TransferDefault(gc, unit[c], PixelMapRToR + c) * maxima[c];
    } else {
        path.TransferredDefaults[0] = path.TransferredDefaults[1] = path.TransferredDefaults[2] = 0.0f;
        path.TransferredDefaults[3] = maxima[3];
    }

    p.DrawPixelsProc = OrNop(DrawPixelsFast);
    p.ReadPixelsProc = OrNop(ReadPixelsGeneral);
    p.CopyPixelsProc = OrNop(CopyPixelsGeneral);
}

// --- The modifier picker --------------------------------------------------------------------

namespace {

// These tables carry no valid flag: a non-null pointer is the whole test, unlike the transfer
// tables that validation marks stale. One missing table leads to a call to build the set.
bool EnsureColorRangeTables(GLContext* gc) {
    const PixelPath& path = gc->PixelPath;
    bool built = path.IndexRangeTable;
    for (float* table : path.ColorRangeTables) built = built && table;
    return built || BuildColorRangeTables(gc);
}

}  // namespace

// Appends the stages of one operation to the span's chain and chooses the framebuffer reader or
// writer. Both layouts must have been initialised, since InPlace and ComponentBytes steer the
// choice. The general chain is built first; for glDrawPixels it may then be cut back in favour of
// a direct writer. False is returned only when a lookup table cannot be allocated;
// GL_OUT_OF_MEMORY is then raised and ModifierCount keeps its old value.
bool PickSpanModifiers(GLContext* gc, PixelSpanInfo* span, PixelOpRequest* request) {
    PixelPath& path = gc->PixelPath;
    const ContextProcs& p = gc->Procs;
    PixelSpanLayout& src = span->Src;
    PixelSpanLayout& dst = span->Dst;
    const bool fromFramebuffer = request->SourceKind == PixelEndFramebuffer;
    const bool toFramebuffer = request->DestKind == PixelEndFramebuffer;
    // Zoom matters only when drawing into the framebuffer. Its sign is dropped for the choice of
    // stages, so a mirrored image uses the same chain as an unmirrored one.
    const float zx = toFramebuffer ? gc->Attrib.Pixel.PixelTransfer.ZoomX : 1.0f;
    const float az = std::fabs(zx);
    const bool srcInPlace = src.InPlace && az >= 1.0f;
    // A zoom below 1 drops groups early in the chain, so later stages handle fewer of them.
    // Bitmaps are left out because they are decimated while being expanded, by
    // ExpandBitmapZoomSpan.
    const bool decimate = az < 1.0f && src.Type != GL_BITMAP;
    const bool swapSrc = src.SwapBytes && src.ComponentBytes >= 2;
    const bool swapDst = dst.SwapBytes && dst.ComponentBytes >= 2;
    const bool transfer = request->Transfer && SourceTransferFlag(path, src.Format);
    const bool memoryToMemory = request->Operation == PixelOpMemoryToMemory;
    // The trip through RGBA can be left out only between two memory images with matching
    // components and no transfer to apply.
    const bool convert = !(memoryToMemory && !transfer && SameComponents(src.Format, dst.Format));
    auto misaligned = [](const PixelSpanLayout& side) {
        return side.Type != GL_BITMAP && side.ComponentBytes > 1 &&
               reinterpret_cast<uintptr_t>(side.Data) % uintptr_t(side.ComponentBytes) != 0;
    };
    const bool srcMisaligned = misaligned(src);
    const bool dstMisaligned = misaligned(dst);
    const bool unsignedIntegerSource = src.Type == GL_BITMAP || src.Type == GL_UNSIGNED_BYTE ||
                                       src.Type == GL_UNSIGNED_SHORT || src.Type == GL_UNSIGNED_INT;
    const bool transferClamps =
        src.Format == GL_DEPTH_COMPONENT ? path.DepthTransferOn : path.RgbaTransferOn;
    // Signed and float sources can hold values outside [0, 1] and need clamping when no transfer
    // is on. Unsigned sources cannot leave that range, and indices are not fractions at all.
    const bool clamp = !fromFramebuffer && !unsignedIntegerSource && !IsIndexFormat(src.Format) && !transferClamps;
    const bool clampAfter = request->Transfer && clamp;
    const bool dstIndex = IsIndexFormat(dst.Format);

    ChainBuilder chain{span, span->ModifierCount};
    request->ReaderOut = nullptr;
    request->RendererOut = nullptr;
    auto finish = [&]() {
        span->ModifierCount = chain.n;
        return true;
    };

    // Unsigned bytes from memory to memory that need no arithmetic.
    const bool directTypes = dst.Type == GL_UNSIGNED_BYTE || IsInternalType(dst.Type) || IsPackedExtType(dst.Type);
    if (memoryToMemory && src.Type == GL_UNSIGNED_BYTE && directTypes && !decimate && !transfer && !srcMisaligned &&
        !dstMisaligned && !clamp && !clampAfter) {
        // Equal bytes on both sides need no stage, so nothing is added, and a chain with no stages
        // hands back its input row.
        if (dst.Type == GL_UNSIGNED_BYTE && !convert) return finish();
        if (IsInternalType(dst.Type) && src.Components >= 1 && src.Components <= 4) {
            // The texel type picks the row and the component count the column: three components to
            // 565 use PackUbyte3ToTexel565Span. A null entry, such as two components to 565, falls
            // through to the general chain.
            if (SpanModifier packer = DirectTexelPackers[dst.Type][src.Components - 1]) {
                chain.Add(packer);
                return finish();
            }
        }
    }

    bool skipPack = false;
    if (fromFramebuffer) {
        // When the zoom is below 1 the stepping reader skips pixels itself, so a framebuffer
        // source gets no decimating stage.
        const bool step = az < 1.0f;
        const PixelSpanReadProc indexReader = step ? p.ReadIndexSpanStepProc : p.ReadIndexSpanProc;
        PixelSpanReadProc reader = nullptr;
        switch (dst.Format) {
        case GL_COLOR_INDEX:
            reader = indexReader;
            if (path.IndexTransferOn) chain.Add(IndexTransferSpan);
            break;
        case GL_STENCIL_INDEX:
            reader = step ? p.ReadStencilSpanStepProc : p.ReadStencilSpanProc;
            if (path.StencilTransferOn) chain.Add(StencilTransferSpan);
            break;
        case GL_DEPTH_COMPONENT: {
            reader = step ? p.ReadDepthSpanStepProc : p.ReadDepthSpanProc;
            const DepthBuffer& depth = gc->DepthBufferObj;
            if (request->Operation == PixelOpReadPixels && dst.Type == GL_UNSIGNED_INT && !path.DepthTransferOn &&
                IsLowMask(ShiftRightMod32(depth.DepthBufferMax, depth.DepthShift))) {
                // The reader writes the final integers: no pack stage.
                reader = OrNop(ReadDepthUintSpan);
                // Without this the pack step at the end would treat finished integers as floats. A
                // byte swap can still follow, because it works on the packed result.
                skipPack = true;
            } else if (path.DepthTransferOn) {
                chain.Add(DepthTransferSpan);
            }
            break;
        }
        default:
            if (!IsColorFormat(dst.Format)) break;
            if (gc->Visual.IndexMode) {
                reader = indexReader;
                // Added without testing the flag: an index-mode buffer yields indices, and a
                // colour format needs them turned into RGBA in any case.
                chain.Add(IndexTransferSpan);
            } else {
                reader = step ? p.ReadRGBASpanStepProc : p.ReadRGBASpanProc;
                if (path.RgbaTransferOn) {
                    // The reader delivers colour-buffer units while the transfer stage expects
                    // fractions, so the scaling down has to come first.
                    chain.Add(RGBAToUnitSpan);
                    chain.Add(RGBATransferSpan);
                }
            }
            break;
        }
        request->ReaderOut = reader;
    } else {
        // Order matters here: bytes must be readable in native order before they are unpacked, and
        // values must be unpacked and clamped before conversion scales them to buffer units.
        if (SpanModifier prepare = PreparationStage(src, swapSrc, srcMisaligned, decimate)) chain.Add(prepare);
        if (src.Type != GL_FLOAT) AddTypeStage(chain, UnpackStages, src, IsIndexFormat(src.Format));
        if (clamp) chain.Add(ClampSpan);
        if (src.Type == GL_BITMAP) chain.Add(az >= 1.0f ? ExpandBitmapSpan : ExpandBitmapZoomSpan);
        if (convert) {
            for (const FormatStage& row : ConversionStages) {
                if (row.format != src.Format) continue;
                // The internal luminance-alpha format also obeys the request's own Transfer
                // switch; the other formats follow the context flag alone.
                const bool on = src.Format == PixelFormatLumAlpha ? transfer : SourceTransferFlag(path, src.Format);
                if (SpanModifier stage = on ? row.withTransfer : row.without) chain.Add(stage);
                break;
            }
        }
    }

    if (toFramebuffer) {
        const bool zoomed = az > 1.0f;
        switch (dst.Format) {
        case GL_COLOR_INDEX: request->RendererOut = zoomed ? p.WriteIndexSpanStepProc : p.WriteIndexSpanProc; break;
        case GL_STENCIL_INDEX:
            request->RendererOut = zoomed ? p.WriteStencilSpanStepProc : p.WriteStencilSpanProc;
            break;
        case GL_DEPTH_COMPONENT: request->RendererOut = zoomed ? p.WriteDepthSpanStepProc : p.WriteDepthSpanProc; break;
        default:
            if (IsColorFormat(dst.Format) && dst.Format != PixelFormatLumAlpha)
                request->RendererOut = zoomed ? p.WriteRGBASpanStepProc : p.WriteRGBASpanProc;
            break;
        }
        // Only glDrawPixels has client data that a direct writer could take, so other operations
        // keep the chain and renderer chosen so far.
        if (request->Operation != PixelOpDrawPixels) return finish();

        // glDrawPixels of client integers the fast writers read directly.
        auto writer = [zoomed](PixelSpanWriteProc whole, PixelSpanWriteProc replicated) {
            return OrNop(zoomed ? replicated : whole);
        };
        // The span's count has not been updated yet, so this is still the length at entry, and
        // going back to it discards exactly what this call added.
        const int32_t first = span->ModifierCount;
        auto restart = [&](SpanModifier copy) {
            chain.n = first;
            // Used for unsigned bytes only, whose layout is always in place, so the copy appears
            // just when the zoom is below 1. At zoom 0.5 the chain is one decimating copy; at zoom
            // 2 it is empty and the writer reads the client row itself.
            if (!srcInPlace) chain.Add(copy);
        };
        auto dropLast = [&]() {
            // In the cases that call this, the last stage is the unpack to float: the sources are
            // unsigned, so no clamp follows, and with transfer off no conversion does. Swapped
            // 16-bit indices at zoom 1 go from swap and unpack to the swap alone.
            if (chain.n > first) --chain.n;
        };
        const bool indexMode = gc->Visual.IndexMode;
        if (src.Type == GL_UNSIGNED_BYTE) {
            if (src.Format == GL_COLOR_INDEX) {
                if (indexMode && !path.IndexTransferOn) {
                    if (!EnsureColorRangeTables(gc)) return SetGLError(GL_OUT_OF_MEMORY), false;
                    path.FastIndexTable = path.IndexRangeTable;
                    request->RendererOut = writer(WriteUbyteIndexSpan, WriteUbyteIndexSpanZoomed);
                } else if (indexMode) {
                    if (!path.IndexToIndexTableValid && !BuildIndexToIndexTable(gc, &path))
                        return SetGLError(GL_OUT_OF_MEMORY), false;
                    // The writer finds its table through the context, so this pointer must stay as
                    // set here until the rows have been written.
                    path.FastIndexTable = path.IndexToIndexTable;
                    request->RendererOut = writer(WriteUbyteIndexSpan, WriteUbyteIndexSpanZoomed);
                } else {
                    if (!path.IndexToRgbaTablesValid && !BuildIndexToRGBATables(gc, &path))
                        return SetGLError(GL_OUT_OF_MEMORY), false;
                    for (int c = 0; c < 4; ++c) path.FastColorTables[c] = path.IndexToRgbaTables[c];
                    request->RendererOut = writer(WriteUbyteIndexRGBASpan, WriteUbyteIndexRGBASpanZoomed);
                }
                restart(ZoomCopySpan);
            } else if (src.Format == GL_STENCIL_INDEX && !path.StencilTransferOn) {
                restart(ZoomCopySpan);
                request->RendererOut = writer(WriteUbyteStencilSpan, WriteUbyteStencilSpanZoomed);
            } else if (src.Format == GL_RGB || src.Format == GL_RGBA) {
                float* const* tables = path.ColorRangeTables;
                if (path.RgbaTransferOn) {
                    if (!path.RgbaTransferTablesValid && !BuildRGBATransferTables(gc, &path))
                        return SetGLError(GL_OUT_OF_MEMORY), false;
                    // With transfer on, the tables hold the transferred values, so one lookup per
                    // byte replaces the unpack and transfer stages. Other byte formats keep the
                    // general chain.
                    tables = path.RgbaTransferTables;
                } else if (!EnsureColorRangeTables(gc)) {
                    return SetGLError(GL_OUT_OF_MEMORY), false;
                }
                for (int c = 0; c < 4; ++c) path.FastColorTables[c] = tables[c];
                const bool rgb = src.Format == GL_RGB;
                restart(rgb ? ZoomCopyRGBSpan : ZoomCopyRGBASpan);
                request->RendererOut = rgb ? writer(WriteUbyteRGBSpan, WriteUbyteRGBSpanZoomed)
                                           : writer(WriteUbyteRGBASpan, WriteUbyteRGBASpanZoomed);
            }
        } else if (src.Type == GL_UNSIGNED_SHORT) {
            if (src.Format == GL_COLOR_INDEX && !path.IndexTransferOn) {
                dropLast();
                request->RendererOut = writer(WriteUshortIndexSpan, WriteUshortIndexSpanZoomed);
            } else if (src.Format == GL_STENCIL_INDEX && !path.StencilTransferOn) {
                dropLast();
                request->RendererOut = writer(WriteUshortStencilSpan, WriteUshortStencilSpanZoomed);
            }
        } else if (src.Type == GL_UNSIGNED_INT) {
            const DepthBuffer& depth = gc->DepthBufferObj;
            if (src.Format == GL_COLOR_INDEX && !path.IndexTransferOn) {
                dropLast();
                request->RendererOut = writer(WriteUintIndexSpan, WriteUintIndexSpanZoomed);
            } else if (src.Format == GL_DEPTH_COMPONENT && !path.DepthTransferOn && IsLowMask(depth.DepthValueMask) &&
                       IsLowMask(ShiftRightMod32(depth.DepthBufferMax, depth.DepthShift))) {
                // The direct depth writer is taken only when both the value mask and the shifted
                // maximum are solid runs of low bits: 0xFFFFFF passes IsLowMask, 0xFFFFF0 does
                // not.
                dropLast();
                request->RendererOut = writer(WriteUintDepthSpan, WriteUintDepthSpanZoomed);
            }
        }
        return finish();
    }

    // Memory destination.
    if (convert)
        if (SpanModifier reduce = ReductionStage(dst.Format, request->Operation == PixelOpReadPixels)) chain.Add(reduce);
    if (clampAfter) {
        // Signed integers can fall below 0 but not exceed 1 once unpacked, so the lower bound is
        // enough; floats need both.
        if (src.Type == GL_BYTE || src.Type == GL_SHORT || src.Type == GL_INT) chain.Add(ClampNonNegativeSpan);
        if (src.Type == GL_FLOAT) chain.Add(ClampUnitSpan);
    }
    // Packing comes before the swap or unaligned store, since those two work on the packed
    // elements and not on floats. As on the source side, swapping takes precedence over
    // misalignment.
    if (dst.Type != GL_FLOAT && !skipPack) AddTypeStage(chain, PackStages, dst, dstIndex);
    if (swapDst)
        chain.Add(ByComponentBytes(dst.ComponentBytes, SwapPackedBytes2Span, SwapPackedBytes4Span));
    else if (dstMisaligned)
        chain.Add(ByComponentBytes(dst.ComponentBytes, AlignStore2Span, AlignStore4Span));
    return finish();
}
