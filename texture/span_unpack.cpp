// The source-side stages: preparation of the raw client bytes (byte order,
// alignment, x-zoom decimation), unpack of every element type to floats,
// and the byte-order stages that end a chain writing to memory.
#include "context/context_state.h"
#include "texture/span_modifier_parts.h"
#include "texture/span_modifiers.h"

using namespace span_parts;

namespace {

// Handles two-byte and four-byte elements only. For two bytes the shifts run in int, and the cast
// drops the excess: 0x1234 becomes 0x123412, then 0x3412. T has to be unsigned, since a signed
// value would drag its sign bits into the low byte.
template <typename T>
inline T Reversed(T value) {
    if constexpr (sizeof(T) == 2) return T(value >> 8 | value << 8);
    else return __builtin_bswap32(value);
}

// Offsets and count are in elements of T, not bytes. Swap is settled at compile time, so the plain
// copy carries no test.
template <typename T, bool Swap>
inline void CopyElements(const void* in, ptrdiff_t from, void* out, ptrdiff_t to, int32_t count) {
    for (int32_t e = 0; e < count; ++e) {
        T value = Load<T>(in, from + e);
        if constexpr (Swap) value = Reversed(value);
        Store<T>(out, to + e, value);
    }
}

// Width groups of StoredElements elements each.
template <typename T, bool Swap>
void CopyRow(const PixelSpanLayout& side, const PixelSpanInfo* span, const void* in, void* out) {
    // The side passed in decides how many elements a group occupies: the preparation stages give
    // the source layout, the stages that end a chain give the destination layout.
    CopyElements<T, Swap>(in, 0, out, 0, Groups(span) * StoredElements(side));
}

// One group per kept source group, along the run table.
template <typename T, bool Swap>
void CopyKeptGroups(const PixelSpanInfo* span, const void* in, void* out) {
    // WalkRuns reports each kept group's output place and its source place, and whole groups move
    // together. With 3 elements per group, source group 5 kept as group 2 copies elements 15 to 17
    // to 6 to 8. The output is thus packed without gaps, and later stages must run with the
    // reduced width.
    const int32_t elements = StoredElements(span->Src);
    WalkRuns(span->Runs, span->Width, [&](int32_t kept, int32_t at) {
        CopyElements<T, Swap>(in, ptrdiff_t(at) * elements, out, ptrdiff_t(kept) * elements, elements);
    });
}

// Source elements to floats: value(element) for Width x Components values.
template <typename T, typename Convert>
inline void UnpackValues(int32_t count, const void* in, void* out, Convert convert) {
    // Where T is narrower than a float the output outgrows the input, so the two must be separate
    // buffers: the first float stored would cover the first four source bytes.
    for (int32_t i = 0; i < count; ++i) Store<float>(out, i, convert(Load<T>(in, i)));
}

// A packed element per group: its fields, each divided by its maximum.
struct Field {
    // The shift is applied before the mask, so Mask is the field maximum in the low bits, such as
    // 31 for five bits.
    uint32_t Shift;
    uint32_t Mask;
    double Scale;  // 1 / field maximum
};

// Kept in double so the product is rounded to float only once; a full field such as 31 x 1/31 then
// comes out as exactly 1.
constexpr double Recip1 = 1.0;
constexpr double Recip3 = 0.3333333333333333;
constexpr double Recip7 = 0.14285714285714285;
constexpr double Recip15 = 0.06666666666666667;
constexpr double Recip31 = 0.03225806451612903;
constexpr double Recip63 = 0.015873015873015872;
constexpr double Recip255 = 0.00392156862745098;
constexpr double Recip1023 = 0.0009775171065493646;

// N comes from the length of the field list, and the list order is the output component order,
// wherever the bits lie in the word. Every element is widened to 32 bits first, so one shift and
// mask expression serves all sizes.
template <typename T, int32_t N>
inline void UnpackFields(const PixelSpanInfo* span, const void* in, void* out, const Field (&fields)[N]) {
    const int32_t groups = Groups(span);
    for (int32_t i = 0; i < groups; ++i) {
        const uint32_t element = Load<T>(in, i);
        for (int32_t c = 0; c < N; ++c)
            Store<float>(out, ptrdiff_t(i) * N + c, float(double((element >> fields[c].Shift) & fields[c].Mask) * fields[c].Scale));
    }
}

}  // namespace

// --- Preparation ------------------------------------------------------------------

void SwapBytes2Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Whole-row swap with no decimation; the count follows the source layout, so a packed pixel is
    // swapped as one element.
    CopyRow<uint16_t, true>(span->Src, span, in, out);
}

void SwapBytes4Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyRow<uint32_t, true>(span->Src, span, in, out);
}

void SwapBytes2ZoomSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint16_t, true>(span, in, out);
}

void SwapBytes4ZoomSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint32_t, true>(span, in, out);
}

// Moves the elements unchanged; the gain is where they end up, since later stages then read the
// row from the output buffer.
void AlignCopy2Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyRow<uint16_t, false>(span->Src, span, in, out);
}

void AlignCopy4Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyRow<uint32_t, false>(span->Src, span, in, out);
}

void AlignCopy2ZoomSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint16_t, false>(span, in, out);
}

void AlignCopy4ZoomSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint32_t, false>(span, in, out);
}

void ZoomCopy1Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint8_t, false>(span, in, out);
}

// Runs the same copy as AlignCopy2ZoomSpan, and ZoomCopy4Span the same as AlignCopy4ZoomSpan; only
// the names tell them apart.
void ZoomCopy2Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint16_t, false>(span, in, out);
}

void ZoomCopy4Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyKeptGroups<uint32_t, false>(span, in, out);
}

// Walks the runs with a visitor that does nothing and takes the walk's own result, so the width
// comes from the same traversal that the zoom copies use.
int32_t DecimatedWidth(const int16_t* runs, int32_t width) {
    return WalkRuns(runs, width, [](int32_t, int32_t) {});
}

// --- Destination byte order -----------------------------------------------------------

void SwapPackedBytes2Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Same swap as SwapBytes2Span, but sized by the destination layout, because here the row is
    // already in its final form.
    CopyRow<uint16_t, true>(span->Dst, span, in, out);
}

void SwapPackedBytes4Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyRow<uint32_t, true>(span->Dst, span, in, out);
}

void AlignStore2Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyRow<uint16_t, false>(span->Dst, span, in, out);
}

void AlignStore4Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    CopyRow<uint32_t, false>(span->Dst, span, in, out);
}

// --- Colour, depth and luminance elements -------------------------------------------------

void UnpackUbyteSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // Indexed by the raw byte, so the table needs all 256 entries.
    const float* table = gc->UbyteToFloat;
    UnpackValues<uint8_t>(SourceValues(span), in, out, [table](uint8_t c) { return table[c]; });
}

// Signed bytes map by (2c + 1) / 255, which reaches both ends of the range: -128 gives -255 / 255
// = -1 and 127 gives 1. Zero therefore becomes 1/255, not 0.
void UnpackByteSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const float recip = gc->NumericConstants[NumericUbyteRecip];
    UnpackValues<int8_t>(SourceValues(span), in, out, [recip](int8_t c) { return float(2 * c + 1) * recip; });
}

void UnpackUshortSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const float recip = gc->NumericConstants[NumericUshortRecip];
    UnpackValues<uint16_t>(SourceValues(span), in, out, [recip](uint16_t c) { return float(c) * recip; });
}

// Same rule as for signed bytes, over 65535: -32768 gives -1 and 32767 gives 1. The sum is formed
// in int and cannot overflow.
void UnpackShortSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const float recip = gc->NumericConstants[NumericUshortRecip];
    UnpackValues<int16_t>(SourceValues(span), in, out, [recip](int16_t c) { return float(2 * c + 1) * recip; });
}

// Multiplies in double because a float holds only 24 significant bits; the result is narrowed once
// at the end.
void UnpackUintSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const double recip = gc->NumericConstants[NumericUintMaxRecip];
    UnpackValues<uint32_t>(SourceValues(span), in, out, [recip](uint32_t c) { return float(double(c) * recip); });
}

// The doubling is done in double: in 32-bit integers 2c + 1 would overflow for large c, while a
// double holds it exactly.
void UnpackIntSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const double recip = gc->NumericConstants[NumericUintMaxRecip];
    UnpackValues<int32_t>(SourceValues(span), in, out,
                          [recip](int32_t c) { return float((double(c) * 2.0 + 1.0) * recip); });
}

// --- Packed pixels and texels --------------------------------------------------------------

void Unpack332Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{5, 7, Recip7}, {2, 7, Recip7}, {0, 3, Recip3}};
    UnpackFields<uint8_t>(span, in, out, fields);
}

void Unpack4444Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{12, 15, Recip15}, {8, 15, Recip15}, {4, 15, Recip15}, {0, 15, Recip15}};
    UnpackFields<uint16_t>(span, in, out, fields);
}

// The one-bit field sits at the bottom and becomes 0 or 1: 0xF801 gives 1, 0, 0, 1.
void Unpack5551Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{11, 31, Recip31}, {6, 31, Recip31}, {1, 31, Recip31}, {0, 1, Recip1}};
    UnpackFields<uint16_t>(span, in, out, fields);
}

// The first component is the top byte of the 32-bit word as a number, not the first byte in
// memory, so any byte swap has to happen before this stage.
void Unpack8888Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{24, 255, Recip255}, {16, 255, Recip255}, {8, 255, Recip255}, {0, 255, Recip255}};
    UnpackFields<uint32_t>(span, in, out, fields);
}

void Unpack1010102Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {
        {22, 1023, Recip1023}, {12, 1023, Recip1023}, {2, 1023, Recip1023}, {0, 3, Recip3}};
    UnpackFields<uint32_t>(span, in, out, fields);
}

// The middle field has six bits and its own divisor: 0x07E0 gives 0, 1, 0.
void UnpackTexel565Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{11, 31, Recip31}, {5, 63, Recip63}, {0, 31, Recip31}};
    UnpackFields<uint16_t>(span, in, out, fields);
}

// Bit 15 is not read, and three floats are written per group.
void UnpackTexel555Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{10, 31, Recip31}, {5, 31, Recip31}, {0, 31, Recip31}};
    UnpackFields<uint16_t>(span, in, out, fields);
}

// The one-bit field is at the top of the word but last in the list, so it still comes out fourth:
// 0x801F gives 0, 0, 1, 1. Unpack5551Span expects that bit at the bottom, so the two are not
// interchangeable.
void UnpackTexel5551Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{10, 31, Recip31}, {5, 31, Recip31}, {0, 31, Recip31}, {15, 1, Recip1}};
    UnpackFields<uint16_t>(span, in, out, fields);
}

// The top four bits come out last here, where Unpack4444Span puts them first.
void UnpackTexel4444Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr Field fields[] = {{8, 15, Recip15}, {4, 15, Recip15}, {0, 15, Recip15}, {12, 15, Recip15}};
    UnpackFields<uint16_t>(span, in, out, fields);
}

// --- Index and stencil elements ------------------------------------------------------------

namespace {
// Indices keep their integer value instead of being scaled to [0, 1], and there is one per group,
// so the count is Groups and not SourceValues.
template <typename T>
inline void UnpackIndices(const PixelSpanInfo* span, const void* in, void* out) {
    UnpackValues<T>(Groups(span), in, out, [](T c) { return float(c); });
}
}  // namespace

void UnpackUbyteIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    UnpackIndices<uint8_t>(span, in, out);
}

// Negative indices stay negative; the index transfer stages turn them back into integers before
// shifting.
void UnpackByteIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    UnpackIndices<int8_t>(span, in, out);
}

void UnpackUshortIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    UnpackIndices<uint16_t>(span, in, out);
}

void UnpackShortIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    UnpackIndices<int16_t>(span, in, out);
}

// Above 2^24 a float cannot hold every integer, so 16777217 becomes 16777216.
void UnpackUintIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    UnpackIndices<uint32_t>(span, in, out);
}

void UnpackIntIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    UnpackIndices<int32_t>(span, in, out);
}
