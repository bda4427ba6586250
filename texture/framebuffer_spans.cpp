/*
 * Moves rows of pixels between the colour, depth and stencil buffers and arrays in memory, and
 * converts images from memory to memory. Readers fill a row through ReadAlong, starting at ReadX
 * and ReadY. Writers go through RenderRows, which spreads one converted row over the destination
 * rows and columns it covers; colours, indexes and depths then pass through a FragmentSink, while
 * stencil values go straight to the buffer's store. Memory conversions pick a chain and run it in
 * RunMemoryChain. InstallFramebufferSpanProcs enters the general readers, writers and image
 * functions in the context's procedure table.
 */
#include "texture/framebuffer_spans.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/fill_triangle.h"
#include "raster/fragment_ops.h"
#include "texture/pixel_rows.h"
#include "texture/read_pixels.h"
#include "texture/span_modifiers.h"

namespace {

ColorBuffer* ReadBuffer(GLContext* gc) { return gc->ReadColorBuffer; }

// Read positions are floats, truncated afresh for each row. The readers here leave ReadX and ReadY
// alone, so stepping to the next row is the caller's work.
int32_t ReadColumn(const PixelSpanInfo* span) { return SaturatingTruncToInt32(span->ReadX); }
int32_t ReadRow(const PixelSpanInfo* span) { return SaturatingTruncToInt32(span->ReadY); }

// Walks the values a reader fills: x + 1 each, or along Runs for the step
// members (Columns values).
template <typename Fetch>
void ReadAlong(PixelSpanInfo* span, bool step, Fetch fetch) {
    int32_t x = ReadColumn(span);
    const int32_t y = ReadRow(span);
    // A step member drops the unwanted groups while it reads, so it produces the drawn width,
    // Columns; the others produce one value per source group.
    const int32_t count = step ? span->Columns : span->Width;
    for (int32_t i = 0; i < count; ++i) {
        // Entry i - 1 is the distance from value i - 1 to value i, so the first value comes from
        // ReadX itself. Runs of 2 and 3 from column 10 read columns 10, 12 and 15.
        if (i > 0) x += step ? span->Runs[i - 1] : 1;
        fetch(i, x, y);
    }
}

void ReadColors(GLContext* gc, PixelSpanInfo* span, void* out, bool step) {
    float(*colors)[4] = static_cast<float(*)[4]>(out);
    ColorBuffer* buffer = ReadBuffer(gc);
    // Without a buffer to read, the row is filled with zeros, 16 bytes being the four floats of
    // one pixel, so the later stages still get defined input.
    if (!buffer || !buffer->ColorFetchPixelProc[0]) {
        std::memset(out, 0, size_t(step ? span->Columns : span->Width) * 16);
        return;
    }
    ReadAlong(span, step, [&](int32_t i, int32_t x, int32_t y) { buffer->ColorFetchPixelProc[0](buffer, x, y, colors[i]); });
}

void ReadIndexes(GLContext* gc, PixelSpanInfo* span, void* out, bool step) {
    float* values = static_cast<float*>(out);
    ColorBuffer* buffer = ReadBuffer(gc);
    const auto fetch = buffer ? buffer->ColorFetchPixelProc[0] : nullptr;
    ReadAlong(span, step, [&](int32_t i, int32_t x, int32_t y) {
        // The fetch fills four floats while the output row holds one float a pixel, so the pixel
        // goes through a local array and its first channel is kept.
        float pixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (fetch) fetch(buffer, x, y, pixel);
        values[i] = pixel[0];
    });
}

// Undoes the shift at which depth is held: a DepthBufferMax of 0xFFFFFF00 with a shift of 8 gives
// 0xFFFFFF. Masking with 31 keeps the shift count valid for 32 bits.
uint32_t StoredDepthMax(const DepthBuffer* buffer) { return buffer->DepthBufferMax >> (buffer->DepthShift & 31); }

void ReadDepths(GLContext* gc, PixelSpanInfo* span, void* out, bool step) {
    float* values = static_cast<float*>(out);
    DepthBuffer* buffer = &gc->DepthBufferObj;
    const uint32_t max = StoredDepthMax(buffer);
    // Depths are scaled to the range 0 to 1 in double, since a float cannot hold every 32-bit
    // depth. A maximum of zero gives a scale of zero instead of a division by zero.
    const double scale = max ? 1.0 / double(max) : 0.0;
    const auto fetch = gc->Visual.HasDepth ? buffer->DepthFetchProc : nullptr;
    ReadAlong(span, step, [&](int32_t i, int32_t x, int32_t y) {
        const uint32_t stored = fetch ? fetch(buffer, x, y) & buffer->DepthStoredMax : 0;
        const double d = double(stored) * scale;
        // A stored value above the maximum, or a reciprocal rounded upwards, could pass 1, so the
        // result is capped.
        values[i] = float(d < 1.0 ? d : 1.0);
    });
}

void ReadStencils(GLContext* gc, PixelSpanInfo* span, void* out, bool step) {
    float* values = static_cast<float*>(out);
    StencilBuffer* buffer = &gc->StencilBufferObj;
    // Without stencil bits in the visual the fetch is never called and the row reads as zeros.
    const auto fetch = gc->Visual.HasStencil ? buffer->StencilFetchProc : nullptr;
    ReadAlong(span, step,
              [&](int32_t i, int32_t x, int32_t y) { values[i] = fetch ? float(fetch(buffer, x, y)) : 0.0f; });
}

// The columns of each destination row a converted row covers: one per
// value up to EndColumn, or each value repeated along Runs for the zoomed
// members. Columns bounds the columns either way.
template <typename Emit>
void RenderRows(PixelSpanInfo* span, bool zoomed, Emit emit) {
    // Reduced to exactly 1 or -1, because it is used both as the column step and as the factor
    // that makes run entries positive.
    const int32_t xStep = span->XStep < 0 ? -1 : 1;
    ForEachRenderedRow(span, [&](int32_t row) {
        int32_t x = span->FirstColumn;
        int32_t columnsLeft = span->Columns;
        if (zoomed) {
            // Stops at whichever ends first, the converted values or the clipped columns, so a run
            // reaching past the clip is cut short.
            for (int32_t i = 0; i < span->Width && columnsLeft > 0; ++i) {
                // Entries count in the direction of XStep.
                int32_t count = int32_t(span->Runs[i]) * xStep;
                // A run of 2 at column 5 with XStep -1 is stored as -2, becomes 2, and draws
                // columns 5 and 4. A run of 0 draws nothing for its value.
                for (; count > 0 && columnsLeft > 0; --count, --columnsLeft, x += xStep) emit(i, x, row);
            }
        } else {
            // Value i goes to the i-th column, so the converted row must hold at least Columns
            // values.
            for (int32_t i = 0; i < columnsLeft; ++i, x += xStep) emit(i, x, row);
        }
    });
}

// The fragment sink of one renderer call.
struct FragmentSink {
    // Holds what stays the same during one renderer call: the target procedure is looked up once,
    // and z is the raster depth given to colour and index fragments.
    GLContext* gc;
    FragmentProcType proc;
    ColorBuffer* buffer;
    int32_t z;

    explicit FragmentSink(GLContext* g, PixelSpanInfo* span) : gc(g), buffer(g->DrawColorBuffer), z(span->RasterZ) {
        proc = PixelFragmentTarget(g);
    }
    // Takes the depth as an argument so that depth images can supply their own for each pixel.
    // Without a target procedure the fragment is dropped.
    void Emit(int32_t x, int32_t y, uint32_t fz, const float* color) const {
        if (!proc) return;
        Fragment f;  // a store may scribble on its argument
        f.X = x;
        f.Y = y;
        f.Z = fz;
        std::memcpy(f.Color, color, sizeof f.Color);
        proc(buffer, &f);
    }
    void Emit(int32_t x, int32_t y, const float* color) const { Emit(x, y, uint32_t(z), color); }
    // A colour index travels in the first channel with the other three zero, the same layout
    // ReadIndexes takes its values from.
    void EmitIndex(int32_t x, int32_t y, float index) const {
        const float color[4] = {index, 0.0f, 0.0f, 0.0f};
        Emit(x, y, color);
    }
};

// The fraction is dropped and the index wraps to the bits the buffer can hold: with RedMax 255,
// 300.7 becomes 300 and then 44, and -1 becomes 255.
float IndexMask(const GLContext* gc, float value) {
    const uint32_t mask = uint32_t(gc->FrontBuffer.RedMax);
    return float(uint32_t(SaturatingTruncToInt32(value)) & mask);
}

// Eight bits give 255. A full 32 bits is handled apart because shifting a 32-bit value by 32 is
// undefined.
uint32_t StencilMask(const GLContext* gc) {
    const uint32_t bits = gc->Visual.StencilBits;
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

void RenderColors(GLContext* gc, PixelSpanInfo* span, const void* in, bool zoomed) {
    const float(*colors)[4] = static_cast<const float(*)[4]>(in);
    const FragmentSink sink(gc, span);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) { sink.Emit(x, y, colors[i]); });
}

void RenderIndexes(GLContext* gc, PixelSpanInfo* span, const void* in, bool zoomed) {
    const float* values = static_cast<const float*>(in);
    const FragmentSink sink(gc, span);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) { sink.EmitIndex(x, y, IndexMask(gc, values[i])); });
}

template <typename Value>
void RenderDepths(GLContext* gc, PixelSpanInfo* span, const Value* values, bool zoomed, uint32_t (*toFixed)(const GLContext*, Value)) {
    // The depth of each fragment comes from the image and its colour from the raster position.
    // That colour is the same for the whole row, so it is worked out once before the loop.
    const FragmentSink sink(gc, span);
    float color[4];
    RasterColorInBufferUnits(gc, color);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) { sink.Emit(x, y, toFixed(gc, values[i]), color); });
}

uint32_t FloatDepthToFixed(const GLContext* gc, float d) { return DepthToFixed(&gc->DepthBufferObj, d); }

// The top bits of the client's unsigned int are the stored depth.
uint32_t UintDepthToFixed(const GLContext* gc, uint32_t v) {
    const DepthBuffer* buffer = &gc->DepthBufferObj;
    // A depth maximum that is not a solid run of low bits gives 0 bits, and then every value
    // becomes depth 0.
    const uint32_t bits = StoredDepthBits(buffer);
    if (bits == 0) return 0;
    // With 24 stored bits and a DepthShift of 8, 0x80000000 becomes 0x800000 here and returns to
    // 0x80000000 once shifted back into place.
    const uint32_t stored = bits >= 32 ? v : v >> (32 - bits);
    return stored << (buffer->DepthShift & 31);
}

template <typename Value>
void RenderStencils(GLContext* gc, PixelSpanInfo* span, const Value* values, bool zoomed) {
    // No fragment is built for stencil data: values go directly to StencilStoreProc, bypassing the
    // fragment procedures that colours and depths pass through.
    StencilBuffer* buffer = &gc->StencilBufferObj;
    const auto store = gc->Visual.HasStencil ? buffer->StencilStoreProc : nullptr;
    if (!store) return;
    const uint32_t mask = StencilMask(gc);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) {
        // Floats are truncated with saturation and integers are widened as they are; the mask then
        // keeps the bits the visual has, so 257 in an 8-bit buffer is stored as 1.
        uint32_t v;
        if constexpr (std::is_floating_point_v<Value>)
            v = uint32_t(SaturatingTruncToInt32(values[i]));
        else
            v = uint32_t(values[i]);
        store(buffer, x, y, v & mask);
    });
}

// Unsigned-byte colours through FastColorTables: n bytes a group, the
// missing alpha of RGB taken from the table's entry 255.
template <int N>
void RenderUbyteColors(GLContext* gc, PixelSpanInfo* span, const void* in, bool zoomed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    float* const* tables = gc->PixelPath.FastColorTables;
    // All four tables are needed in every variant, the alpha table even for RGB, so if one is
    // absent the row is not drawn.
    if (!tables[0] || !tables[1] || !tables[2] || !tables[3]) return;
    const FragmentSink sink(gc, span);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) {
        const uint8_t* g = bytes + size_t(i) * N;
        float color[4];
        if constexpr (N == 1) {
            // A one-byte group is an index, and the same byte looks up all four channels.
            for (int c = 0; c < 4; ++c) color[c] = tables[c][g[0]];
        } else {
            for (int c = 0; c < 3; ++c) color[c] = tables[c][g[c]];
            // For RGB bytes 10, 20 and 30 the channels are tables[0][10], tables[1][20],
            // tables[2][30] and tables[3][255].
            color[3] = tables[3][N == 4 ? g[3] : 255];
        }
        sink.Emit(x, y, color);
    });
}

// The table's entry is emitted as it stands; unlike in the other index renderers, no mask is
// applied here.
void RenderUbyteIndexes(GLContext* gc, PixelSpanInfo* span, const void* in, bool zoomed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    const float* table = gc->PixelPath.FastIndexTable;
    if (!table) return;
    const FragmentSink sink(gc, span);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) { sink.EmitIndex(x, y, table[bytes[i]]); });
}

template <typename Value>
void RenderIntIndexes(GLContext* gc, PixelSpanInfo* span, const void* in, bool zoomed) {
    const Value* values = static_cast<const Value*>(in);
    // Masking is done on the integer before it becomes a float, so a large 32-bit index loses its
    // high bits exactly rather than after float rounding.
    const uint32_t mask = uint32_t(gc->FrontBuffer.RedMax);
    const FragmentSink sink(gc, span);
    RenderRows(span, zoomed, [&](int32_t i, int32_t x, int32_t y) { sink.EmitIndex(x, y, float(uint32_t(values[i]) & mask)); });
}

}  // namespace

void ReadRGBASpan(GLContext* gc, PixelSpanInfo* span, void* out) {
    ColorBuffer* buffer = ReadBuffer(gc);
    // The buffer's own span reader takes a whole row of neighbouring pixels in one call; without
    // one the pixels are fetched singly.
    if (buffer && buffer->ColorReadSpanProc) {
        buffer->ColorReadSpanProc(buffer, ReadColumn(span), ReadRow(span), static_cast<float(*)[4]>(out), span->Width);
        return;
    }
    ReadColors(gc, span, out, false);
}
// The pixels wanted are not evenly spaced, so the buffer's span reader cannot serve here and the
// row is fetched pixel by pixel.
void ReadRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out) { ReadColors(gc, span, out, true); }
void ReadIndexSpan(GLContext* gc, PixelSpanInfo* span, void* out) { ReadIndexes(gc, span, out, false); }
void ReadIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out) { ReadIndexes(gc, span, out, true); }
void ReadDepthSpan(GLContext* gc, PixelSpanInfo* span, void* out) { ReadDepths(gc, span, out, false); }
void ReadDepthSpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out) { ReadDepths(gc, span, out, true); }
void ReadStencilSpan(GLContext* gc, PixelSpanInfo* span, void* out) { ReadStencils(gc, span, out, false); }
void ReadStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out) { ReadStencils(gc, span, out, true); }

void ReadDepthUintSpan(GLContext* gc, PixelSpanInfo* span, void* out) {
    uint32_t* values = static_cast<uint32_t*>(out);
    DepthBuffer* buffer = &gc->DepthBufferObj;
    const uint32_t bits = StoredDepthBits(buffer);
    const auto fetch = gc->Visual.HasDepth ? buffer->DepthFetchProc : nullptr;
    ReadAlong(span, false, [&](int32_t i, int32_t x, int32_t y) {
        const uint32_t stored = fetch && bits ? fetch(buffer, x, y) & buffer->DepthStoredMax : 0;
        // Puts the stored depth in the top bits, matching the way UintDepthToFixed takes it out:
        // 0x800000 at 24 bits becomes 0x80000000.
        values[i] = bits >= 32 ? stored : stored << (32 - bits);
    });
}

// In the writers the flag selects how a row is spread: false draws one column per value, true
// repeats each value along Runs.
void WriteRGBASpan(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderColors(gc, span, in, false); }
void WriteRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderColors(gc, span, in, true); }
void WriteIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderIndexes(gc, span, in, false); }
void WriteIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderIndexes(gc, span, in, true); }
void WriteDepthSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderDepths(gc, span, static_cast<const float*>(in), false, FloatDepthToFixed);
}
void WriteDepthSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderDepths(gc, span, static_cast<const float*>(in), true, FloatDepthToFixed);
}
void WriteStencilSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderStencils(gc, span, static_cast<const float*>(in), false);
}
void WriteStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderStencils(gc, span, static_cast<const float*>(in), true);
}

// These variants read the client's bytes directly and do the conversion by table lookup while
// drawing, so no float row is needed in between.
void WriteUbyteRGBSpan(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderUbyteColors<3>(gc, span, in, false); }
void WriteUbyteRGBSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderUbyteColors<3>(gc, span, in, true);
}
void WriteUbyteRGBASpan(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderUbyteColors<4>(gc, span, in, false); }
void WriteUbyteRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderUbyteColors<4>(gc, span, in, true);
}
void WriteUbyteIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in) { RenderUbyteIndexes(gc, span, in, false); }
void WriteUbyteIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderUbyteIndexes(gc, span, in, true);
}
// Index bytes drawn as colours: one byte a group is expanded to four channels through the colour
// tables, not FastIndexTable.
void WriteUbyteIndexRGBASpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderUbyteColors<1>(gc, span, in, false);
}
void WriteUbyteIndexRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderUbyteColors<1>(gc, span, in, true);
}
void WriteUshortIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderIntIndexes<uint16_t>(gc, span, in, false);
}
void WriteUshortIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderIntIndexes<uint16_t>(gc, span, in, true);
}
void WriteUintIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderIntIndexes<uint32_t>(gc, span, in, false);
}
void WriteUintIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderIntIndexes<uint32_t>(gc, span, in, true);
}
// The element type of the pointer selects the integer path in RenderStencils, so no value passes
// through float.
void WriteUbyteStencilSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderStencils(gc, span, static_cast<const uint8_t*>(in), false);
}
void WriteUbyteStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderStencils(gc, span, static_cast<const uint8_t*>(in), true);
}
void WriteUshortStencilSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderStencils(gc, span, static_cast<const uint16_t*>(in), false);
}
void WriteUshortStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderStencils(gc, span, static_cast<const uint16_t*>(in), true);
}
// Unsigned depths are shifted into place as integers, which keeps bits that a float of 24
// significant bits would round away.
void WriteUintDepthSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderDepths(gc, span, static_cast<const uint32_t*>(in), false, UintDepthToFixed);
}
void WriteUintDepthSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in) {
    RenderDepths(gc, span, static_cast<const uint32_t*>(in), true, UintDepthToFixed);
}

// The raster position's colour in buffer units (the index in the first
// float in colour-index mode, whose scale is 1).
void RasterColorInBufferUnits(const GLContext* gc, float out[4]) {
    const VertexRecord& r = gc->Attrib.Current.RasterPos;
    // ColorPtr takes precedence when it is set; otherwise the front colour stored in the vertex
    // record is used.
    const float* c = r.ColorPtr ? r.ColorPtr : r.FrontColor;
    const ContextConstants::ChannelScales& k = gc->Constants.ColorToBufferScale;
    out[0] = c[0] * k.Red;
    out[1] = c[1] * k.Green;
    out[2] = c[2] * k.Blue;
    out[3] = c[3] * k.Alpha;
}

FragmentProcType PixelFragmentTarget(const GLContext* gc) {
    // The pixel-specific procedure comes first and the ordinary fragment procedure second. Null
    // means there is no target, which callers have to check, as FragmentSink does.
    FragmentProcType proc = gc->Procs.PixelFragmentProc;
    if (!Present(proc)) proc = gc->Procs.FragmentProc;
    if (!Present(proc)) return nullptr;
    // The bare store clips nothing; pixel ownership still applies.
    return proc == gc->Procs.StoreFragmentProc ? StoreFragmentScissor : proc;
}

void RasterPosFragmentProc(ColorBuffer* buffer, Fragment* fragment) {
    GLContext* gc = buffer ? buffer->Base.BufferOwner : nullptr;
    if (!gc) return;
    // Texture and fog change the colour, so they work on a copy and the caller's fragment stays as
    // it was.
    Fragment f = *fragment;
    const VertexRecord& r = gc->Attrib.Current.RasterPos;
    ContextProcs& p = gc->Procs;
    if (gc->TextureBindings.Texturing && Present(p.TextureNormalizedProc)) {
        // Every fragment of the image samples the texture at the raster position's own
        // coordinates, divided by the fourth one: (2, 4) with a q of 2 samples at (1, 2). Fog
        // comes afterwards, so it acts on the textured colour.
        const float q = r.Tex[3];
        p.TextureNormalizedProc(gc, f.Color, r.Tex[0] / q, r.Tex[1] / q, 1.0f);
    }
    if ((gc->Attrib.Enable.EnableFlags & EnableFog) && Present(p.FogFragmentProc)) p.FogFragmentProc(gc, &f, r.Eye[2]);  // fog follows the eye distance
    // The fragment goes on to the clipped procedure, and is dropped when that is not present.
    const FragmentProcType next = ClippedFragmentProc(gc);
    if (Present(next)) next(buffer, &f);
}

uint32_t StoredDepthBits(const DepthBuffer* buffer) {
    const uint32_t max = StoredDepthMax(buffer);
    // Adding 1 to a solid run of low bits shares no bit with it, so 0xFFFFFF passes and counts 24,
    // while 0xFFFFFE gives 0. A full 32-bit maximum wraps to 0 and passes as well.
    if (max == 0 || (max & (max + 1u)) != 0) return 0;
    return uint32_t(std::popcount(max));
}

uint32_t DepthToFixed(const DepthBuffer* buffer, float depth) {
    // Values outside 0 to 1 are clamped, and a NaN fails the first comparison and becomes 0.
    const double d = depth > 0.0f ? (depth < 1.0f ? double(depth) : 1.0) : 0.0;
    const uint32_t max = StoredDepthMax(buffer);
    // Rounds to nearest in double, so 32-bit depths keep their precision: 0.5 with a maximum of
    // 65535 is 32767.5, stored as 32768 in the default rounding mode.
    const uint32_t stored = uint32_t(std::nearbyint(d * double(max)));
    return stored << (buffer->DepthShift & 31);
}

// Rows wider than the span buffers go through the chain a piece at a time;
// memory-to-memory chains have no zoom, and pieces of a multiple of eight
// groups keep a bitmap's bit offset.
namespace {

ptrdiff_t PieceAdvance(const PixelSpanLayout& side, int32_t groups) {
    // A bitmap packs eight groups into a byte: 16 groups of one component advance 2 bytes, where
    // four-byte groups would advance 64.
    if (side.Type == GL_BITMAP) return ptrdiff_t(groups / 8) * side.Components;
    return ptrdiff_t(groups) * side.GroupBytes;
}

void RunMemoryChain(GLContext* gc, PixelSpanInfo* span) {
    const int32_t n = span->ModifierCount;
    if (n <= 0 || span->Width <= 0) return;
    PixelRowBuffers buffers(gc, 0, 0, 2);
    const int32_t width = span->Width;
    for (int32_t row = 0; row < span->Height; ++row) {
        for (int32_t done = 0; done < width; done += PixelSpanMaxGroups) {
            const int32_t piece = width - done < PixelSpanMaxGroups ? width - done : PixelSpanMaxGroups;
            // Both ends move by the same number of groups, but by different byte counts when their
            // types differ.
            const uint8_t* in = static_cast<const uint8_t*>(span->Src.Row) + PieceAdvance(span->Src, done);
            uint8_t* out = static_cast<uint8_t*>(const_cast<void*>(span->Dst.Row)) + PieceAdvance(span->Dst, done);
            // The width is given twice, before and after the first stage, because nothing is
            // scaled here and the two are equal.
            RunChainRow(gc, span, 0, n, in, out, buffers.Row(0), buffers.Row(1), piece, piece);
        }
        // The row pointers live in the span and advance with the loop, ending one stride past the
        // last row, so they have to be set again before the span is run a second time.
        span->Src.Row = static_cast<const uint8_t*>(span->Src.Row) + span->Src.RowStride;
        span->Dst.Row = static_cast<const uint8_t*>(span->Dst.Row) + span->Dst.RowStride;
    }
}

// Runs a request that converts memory to memory; an empty chain copies.
void RunMemoryRequest(GLContext* gc, PixelSpanInfo* span, uint8_t transfer) {
    PixelOpRequest request = {};
    request.SourceKind = PixelEndMemory;
    request.DestKind = PixelEndMemory;
    request.Operation = PixelOpMemoryToMemory;
    request.Transfer = transfer;
    // When no chain can be picked, the function returns before any row is converted.
    if (!PickSpanModifiers(gc, span, &request)) return;
    // RunSpanModifiers does nothing with an empty chain, so a conversion that needs no stage gets
    // a plain copy to move the data at all.
    if (span->ModifierCount == 0) span->Modifiers[span->ModifierCount++] = CopySpan;
    RunSpanModifiers(gc, span);
}

}  // namespace

// The three members share one loop that reads the chain length from the span, so they behave
// alike.
void RunSpanModifiers1(GLContext* gc, PixelSpanInfo* span) { RunMemoryChain(gc, span); }
void RunSpanModifiers2(GLContext* gc, PixelSpanInfo* span) { RunMemoryChain(gc, span); }
void RunSpanModifiers3(GLContext* gc, PixelSpanInfo* span) { RunMemoryChain(gc, span); }

void RunSpanModifiers(GLContext* gc, PixelSpanInfo* span) {
    if (span->ModifierCount <= 0) return;
    // The first slot repeats RunSpanModifiers1 to fill the table; an empty chain has already
    // returned above.
    static constexpr PixelLoopMember members[4] = {RunSpanModifiers1, RunSpanModifiers1, RunSpanModifiers2,
                                                   RunSpanModifiers3};
    RunLoopMember(gc, span, members);
}

void UnpackImageHw(GLContext* gc, PixelSpanInfo* span, uint8_t transfer) {
    // The count is cleared before picking, so stages left from an earlier use of the span do not
    // carry over.
    span->ModifierCount = 0;
    RunMemoryRequest(gc, span, transfer);
}

// No texel format record carries a store or load stage of its own, so the
// texture images convert as any other image.
void UnpackImageToTextureHw(GLContext* gc, TextureObject*, PixelSpanInfo* span, uint8_t transfer) {
    UnpackImageHw(gc, span, transfer);
}

// Fetching an image is the same conversion as storing one: the direction lies entirely in the
// span's Src and Dst, and the texture object is not used.
void PackTexImageHw(GLContext* gc, TextureObject*, PixelSpanInfo* span, uint8_t transfer) {
    UnpackImageHw(gc, span, transfer);
}

void ReadFramebufferImageHw(GLContext* gc, TextureObject*, PixelSpanInfo* span) {
    PixelOpRequest request = TransferRequest(PixelEndFramebuffer, PixelEndMemory, PixelOpFramebufferToImage);
    span->ModifierCount = 0;
    if (!PickSpanModifiers(gc, span, &request)) return;
    // The picked reader has to be in the span before the row loop starts, since the source rows
    // come from the frame buffer rather than from Src.Data.
    span->Reader = request.ReaderOut;
    ReadPixelsRowLoop(gc, span);
}

void InitReadFramebufferSpan(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y, GLsizei width, GLsizei height) {
    SetReadPosition(gc, span, x, y);
    span->Width = width;
    span->Height = height;
    span->ImageDepth = 1;
    // An image read back is neither scaled nor placed, hence zoom 1 and X at 0.
    span->ZoomX = 1.0f;
    span->X = 0.0f;
    SetFramebufferSource(gc, span);
    // Written after SetFramebufferSource, so these layout values are the ones that stand.
    PixelSpanLayout& src = span->Src;
    src.LsbFirst = 0;
    src.SkipPixels = src.SkipRows = 0;
    src.RowLength = width;
    src.Alignment = 1;
}

void InitTexImageSpan(GLContext*, PixelSpanInfo* span, int32_t rowLength, int32_t height, GLenum baseFormat,
                      const void* pixels) {
    // Describes a tightly packed image held in memory as the source. The width is the full row
    // length, and Dst is left as the caller has it.
    PixelSpanLayout& src = span->Src;
    src.Data = pixels;
    src.SkipPixels = src.SkipRows = 0;
    src.SwapBytes = 0;
    src.LsbFirst = 1;
    src.RowLength = rowLength;
    src.Alignment = 1;
    span->Width = rowLength;
    span->Height = height;
    switch (baseFormat) {
        case GL_ALPHA:
        case GL_RGB:
        case GL_RGBA:
            src.Type = GL_UNSIGNED_BYTE;
            src.Format = baseFormat;
            break;
        // A single-channel texel is read as red, so luminance and intensity share one byte layout.
        case GL_LUMINANCE:
        case GL_INTENSITY:
            src.Type = GL_UNSIGNED_BYTE;
            src.Format = GL_RED;
            break;
        case GL_LUMINANCE_ALPHA:
            src.Type = GL_UNSIGNED_BYTE;
            src.Format = PixelFormatLumAlpha;
            break;
        // For other base formats Src.Type and Src.Format keep their values, so the caller has to
        // set them beforehand.
        default:
            break;
    }
}

namespace {

// An image between client memory and the driver: no zoom, no placement.
void SetImageSize(PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth) {
    span->X = 0.0f;
    span->ZoomX = 1.0f;
    span->Width = width;
    span->Height = height;
    span->ImageDepth = depth;
}

}  // namespace

void InitClientUnpackSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth,
                          GLenum format, GLenum type, const void* pixels, uint8_t preUnpacked) {
    // The size, format, type and address are filled in first because SetupUnpackState receives the
    // span and completes it.
    SetImageSize(span, width, height, depth);
    span->Src.Format = format;
    span->Src.Type = type;
    span->Src.Data = pixels;
    SetupUnpackState(gc, span, preUnpacked);
}

void InitClientPackSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth,
                        GLenum format, GLenum type, void* pixels) {
    // The mirror of InitClientUnpackSpan: the client's memory is the destination, so Dst is
    // described and the pack state applied; Src is not set here.
    SetImageSize(span, width, height, depth);
    span->Dst.Format = format;
    span->Dst.Type = type;
    span->Dst.Data = pixels;
    SetupPackState(gc, span);
}

// The step entries take the zoomed functions, which read the same Runs table in two ways: readers
// treat an entry as the distance to the next pixel, writers as the number of columns a value
// covers.
void InstallFramebufferSpanProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    p.ReadIndexSpanStepProc = ReadIndexSpanZoomed;
    p.ReadIndexSpanProc = ReadIndexSpan;
    p.ReadRGBASpanStepProc = ReadRGBASpanZoomed;
    p.ReadRGBASpanProc = ReadRGBASpan;
    p.ReadDepthSpanStepProc = ReadDepthSpanZoomed;
    p.ReadDepthSpanProc = ReadDepthSpan;
    p.ReadStencilSpanStepProc = ReadStencilSpanZoomed;
    p.ReadStencilSpanProc = ReadStencilSpan;
    p.WriteIndexSpanStepProc = WriteIndexSpanZoomed;
    p.WriteIndexSpanProc = WriteIndexSpan;
    p.WriteRGBASpanStepProc = WriteRGBASpanZoomed;
    p.WriteRGBASpanProc = WriteRGBASpan;
    p.WriteDepthSpanStepProc = WriteDepthSpanZoomed;
    p.WriteDepthSpanProc = WriteDepthSpan;
    p.WriteStencilSpanStepProc = WriteStencilSpanZoomed;
    p.WriteStencilSpanProc = WriteStencilSpan;
    p.ConvertImageProc = UnpackImageHw;
    p.StoreLevelImageProc = UnpackImageToTextureHw;
    p.FetchLevelImageProc = PackTexImageHw;
    p.ReadFramebufferImageProc = ReadFramebufferImageHw;
}
