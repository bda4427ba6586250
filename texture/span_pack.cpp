// The middle and last stages: clamps, bitmap expansion, every source format
// to RGBA in buffer units, RGBA back to the destination's components, the
// packing of floats into every client and texel type, the direct unsigned
// byte to texel packers, the plain copy and the fast x-zoom copies.
#include <cmath>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "texture/span_modifier_parts.h"
#include "texture/span_modifiers.h"
#include "texture/texel_bits.h"

using namespace span_parts;

namespace {

// --- Clamps ---------------------------------------------------------------------------

// Bits above those of 1.0 (positive NaN and infinity too) give 1.0; any
// negative value except -0.0 (negative NaN too) gives 0.
inline float ClampUnit(float v) {
    const uint32_t bits = Bits(v);
    // The signed view makes every value with the sign bit set negative, so it falls through to the
    // next test. 2.0f is 0x40000000, above 0x3F800000, and gives 1.0; -0.5f is 0xBF000000, fails
    // here and gives 0 on the next line.
    if (int32_t(bits) > int32_t(0x3F800000u)) return 1.0f;
    if (bits > 0x80000000u) return 0.0f;
    return v;
}

// The upper end stays open: values above 1.0, positive infinity and positive NaN pass unchanged,
// as does -0.0. A NaN with the sign bit set becomes 0.
inline float ClampNonNegative(float v) { return Bits(v) > 0x80000000u ? 0.0f : v; }

template <typename Op>
inline void MapValues(int32_t count, const void* in, void* out, Op op) {
    // Element i is read before it is written and both sides are floats, so in and out may be the
    // same buffer.
    for (int32_t i = 0; i < count; ++i) Store<float>(out, i, op(Load<float>(in, i)));
}

// --- Bitmaps --------------------------------------------------------------------------

// The bit offset counts from the first byte; one of 8 or more starts in a
// later byte.
inline int64_t FirstBit(const PixelSpanLayout& side) { return side.BitOffset > 0 ? side.BitOffset : 0; }

inline bool BitAt(const void* in, int64_t bit, bool lsbFirst) {
    // The bit number splits into a byte index and a place within that byte. Bit 10 is byte 1,
    // place 2: shifted down by 2 when the lowest bit comes first, by 5 when the highest does.
    const uint8_t byte = Load<uint8_t>(in, ptrdiff_t(bit >> 3));
    const uint32_t k = uint32_t(bit & 7);
    return ((lsbFirst ? byte >> k : byte >> (7 - k)) & 1) != 0;
}

// --- Format to RGBA and back --------------------------------------------------------

template <const ComponentOrder& Order>
void ToRGBAScaled(GLContext* gc, const PixelSpanInfo* span, const void* in, void* out) {
    const Maxima m = MaximaOf(gc);
    // A missing colour is 0, but a missing alpha is the alpha maximum itself, which is 1.0 already
    // in buffer units. That is why the loop does not multiply these defaults again.
    const float missing[4] = {0.0f, 0.0f, 0.0f, m.M[3]};
    const int32_t groups = Groups(span);
    // Four floats are written per group whatever the source holds, so in and out must be separate
    // buffers for the narrower formats: with one component, group 0 writes floats 0 to 3, over the
    // sources of groups 1 to 3.
    for (int32_t i = 0; i < groups; ++i) {
        for (int c = 0; c < 4; ++c) {
            const int8_t from = Order.From[c];
            // With LuminanceAlphaOrder, alpha of group 2 is read from float 2 * 2 + 1 = 5 and
            // written to float 2 * 4 + 3 = 11.
            const float value =
                from == Default ? missing[c] : Load<float>(in, ptrdiff_t(i) * Order.Components + from) * m.M[c];
            Store<float>(out, ptrdiff_t(i) * 4 + c, value);
        }
    }
}

// The channels of RGBA that make up a destination group, in its order.
struct Reduction {
    int32_t Components;
    // The first Components entries count; the rest are zero-filled and Reduce does not read them.
    int8_t Channel[4];
};

constexpr Reduction ToRed = {1, {0}};
constexpr Reduction ToGreen = {1, {1}};
constexpr Reduction ToBlue = {1, {2}};
constexpr Reduction ToAlpha = {1, {3}};
constexpr Reduction ToRGB = {3, {0, 1, 2}};
constexpr Reduction ToBGR = {3, {2, 1, 0}};
constexpr Reduction ToRGBA = {4, {0, 1, 2, 3}};
constexpr Reduction ToABGR = {4, {3, 2, 1, 0}};
constexpr Reduction ToBGRA = {4, {2, 1, 0, 3}};
// Takes red as the first value and ignores green and blue; it is the way back from TexelLAOrder,
// which puts the first component into red alone.
constexpr Reduction ToRedAlpha = {2, {0, 3}};

template <const Reduction& R>
void Reduce(GLContext* gc, const PixelSpanInfo* span, const void* in, void* out) {
    // The reciprocals undo the scaling of ToRGBAScaled. No clamp follows, so a value beyond its
    // channel maximum leaves here above 1.
    const Maxima m = MaximaOf(gc);
    const int32_t groups = Groups(span);
    // Orders that swap channels need separate buffers: ToBGR writes float 0 of the first group
    // before it reads that float as its third component.
    for (int32_t i = 0; i < groups; ++i)
        for (int32_t k = 0; k < R.Components; ++k) {
            const int8_t c = R.Channel[k];
            // The source stride is 4 floats, the destination stride R.Components. For ToBGRA,
            // group 1 and k = 0, float 6 (blue) is scaled by RM[2] and stored as float 4.
            Store<float>(out, ptrdiff_t(i) * R.Components + k, Load<float>(in, ptrdiff_t(i) * 4 + c) * m.RM[c]);
        }
}

// Red, green and blue together, at most full intensity; then alpha when
// withAlpha.
void ReduceLuminance(GLContext* gc, const PixelSpanInfo* span, const void* in, void* out, bool withAlpha) {
    const Maxima m = MaximaOf(gc);
    const int32_t groups = Groups(span);
    const int32_t components = withAlpha ? 2 : 1;
    for (int32_t i = 0; i < groups; ++i) {
        const ptrdiff_t at = ptrdiff_t(i) * 4;
        // Each channel is brought to [0, 1] by its own reciprocal before the sum, because the
        // maxima may differ. Unit values 0.5, 0.25 and 0.125 give 0.875; three times 0.5 gives
        // 1.5, which the next line cuts to 1.
        float l = Load<float>(in, at) * m.RM[0] + Load<float>(in, at + 1) * m.RM[1] + Load<float>(in, at + 2) * m.RM[2];
        if (l > 1.0f) l = 1.0f;
        Store<float>(out, ptrdiff_t(i) * components, l);
        // The fixed stride of 2 agrees with components, which is 2 whenever this branch runs.
        // Alpha is not clamped, unlike the sum.
        if (withAlpha) Store<float>(out, ptrdiff_t(i) * 2 + 1, Load<float>(in, at + 3) * m.RM[3]);
    }
}

// --- Packing of floats ------------------------------------------------------------------

// x to nearest (halves to even) within [lo, hi]; NaN gives lo. The bounds
// are integers, so clamping first gives the rounded value clamped.
inline int32_t NearestWithin(float x, float lo, float hi) {
    // The comparison is written so that NaN fails it and takes lo. Clamping comes before the
    // conversion, so NearestInt32 sees only values between the bounds.
    x = x > lo ? (x < hi ? x : hi) : lo;
    return NearestInt32(x);
}

inline int32_t TruncWithin(float x, float lo, float hi) {
    // Same clamp as in NearestWithin, and it must precede the cast: converting a float outside the
    // int range is undefined. With lo at 0, dropping the fraction equals rounding down.
    x = x > lo ? (x < hi ? x : hi) : lo;
    return int32_t(x);
}

// Beyond the float-exact range: the same rules in doubles.
inline int64_t NearestWithin(double x, double lo, double hi) {
    // The argument types choose this overload, so a caller must pass double bounds along with a
    // double x, as PackUshortSpan does; PackUbyteSpan passes floats and gets the other one.
    x = x > lo ? (x < hi ? x : hi) : lo;
    return int64_t(RoundHalfEven(x));
}

// Rounds towards minus infinity, which matters for the signed types: -63.75 gives -64, where a
// plain cast would give -63. The upper bound is applied first, so 127.5 becomes 127. NaN gives lo.
inline int64_t FloorWithin(double x, double lo, double hi) {
    x = x > lo ? (x < hi ? x : hi) : lo;
    return int64_t(std::floor(x));
}

template <typename T, typename Convert>
inline void PackValues(int32_t count, const void* in, void* out, Convert convert) {
    // T is at most as wide as a float in the uses here, so a write does not reach a source value
    // still to be read. The cast to T does no clamping: convert must return a value already fitted
    // to the type.
    for (int32_t i = 0; i < count; ++i) Store<T>(out, i, T(convert(Load<float>(in, i))));
}

// One field of a packed element: component, multiplier, position, maximum
// and whether it rounds or truncates.
struct PackField {
    int8_t Component;
    uint8_t Shift;
    // Serves as both the scale and the upper clamp. It is 2^n - 1 for a field of n bits, so a
    // clamped value cannot spill into the field above it.
    uint16_t Max;
    bool Round;
};

// N is both the number of fields and the number of floats per source group, so a table needs
// exactly one field for each source component. The span's own Components are not consulted.
template <typename T, int32_t N>
inline void PackFields(const PixelSpanInfo* span, const void* in, void* out, const PackField (&fields)[N],
                       uint32_t setBits = 0) {
    const int32_t groups = Groups(span);
    for (int32_t i = 0; i < groups; ++i) {
        uint32_t element = setBits;
        for (int32_t f = 0; f < N; ++f) {
            const PackField& field = fields[f];
            const float max = float(field.Max);
            const float x = Load<float>(in, ptrdiff_t(i) * N + field.Component) * max;
            // The same input can differ by one step between the two modes: 0.5 in a 5-bit field is
            // 15.5, which rounds to 16 and truncates to 15.
            const int32_t v = field.Round ? NearestWithin(x, 0.0f, max) : TruncWithin(x, 0.0f, max);
            // OR is enough to combine the fields because their bit ranges do not overlap and v is
            // already within its field.
            element |= uint32_t(v) << field.Shift;
        }
        Store<T>(out, i, T(element));
    }
}

// An index or stencil value to its low bits as an integer of unbounded width
// would hold them.
inline uint32_t IndexBits(float v) {
    // NaN, the infinities and values from 2^31 outwards fail this test and take the wrapping path.
    // Inside it the cast of a negative integer wraps modulo 2^32, so -1 becomes 0xFFFFFFFF and its
    // low bits are all ones.
    if (v > -2147483648.0f && v < 2147483648.0f) return uint32_t(NearestInt32(v));
    return WrapRoundEvenToUint32(v);
}

template <typename T>
inline void PackIndices(const PixelSpanInfo* span, const void* in, void* out, uint32_t mask) {
    // One value per group, so the count is Width and not DestValues. Values too large for the type
    // wrap instead of saturating: 300 under mask 0xFF stores 44.
    PackValues<T>(Groups(span), in, out, [mask](float v) { return IndexBits(v) & mask; });
}

// --- Direct texel packers ---------------------------------------------------------------

template <int32_t Bytes, typename Make>
inline void PackTexels(const PixelSpanInfo* span, const void* in, void* out, Make make) {
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    const int32_t groups = Groups(span);
    // Bytes is the source stride while each texel takes 2 bytes. With 1-byte sources the output
    // runs ahead of the input, so the two need separate buffers.
    for (int32_t i = 0; i < groups; ++i) Store<uint16_t>(out, i, uint16_t(make(bytes + ptrdiff_t(i) * Bytes)));
}

// --- Zoom copies ----------------------------------------------------------------------

template <int32_t Bytes>
void CopyKeptPixels(const PixelSpanInfo* span, const void* in, void* out) {
    const uint8_t* from = static_cast<const uint8_t*>(in);
    uint8_t* to = static_cast<uint8_t*>(out);
    // Width counts source pixels here, and fewer may be written. With Width 5 and runs {2, 3},
    // pixels 0 and 2 are kept and land side by side at 0 and 1. The buffers must not overlap: the
    // first kept pixel would be copied onto itself, which memcpy does not allow.
    WalkRuns(span->Runs, span->Width, [&](int32_t kept, int32_t at) {
        std::memcpy(to + ptrdiff_t(kept) * Bytes, from + ptrdiff_t(at) * Bytes, Bytes);
    });
}

}  // namespace

// --- Clamps ---------------------------------------------------------------------------

void ClampSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Counts by the source's components, so it fits a stage that runs while the row still has the
    // source's layout; ClampUnitSpan is the same clamp counted by the destination's components.
    // Swapping them would leave values unclamped or run past the row when the counts differ.
    MapValues(SourceValues(span), in, out, ClampUnit);
}

void ClampUnitSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    MapValues(DestValues(span), in, out, ClampUnit);
}

void ClampNonNegativeSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Leaves values above 1 alone, for rows whose upper end is not to be cut at this stage.
    MapValues(DestValues(span), in, out, ClampNonNegative);
}

// --- Bitmaps --------------------------------------------------------------------------

void ExpandBitmapSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    const bool lsbFirst = span->Src.LsbFirst != 0;
    const int64_t first = FirstBit(span->Src);
    const int32_t groups = Groups(span);
    // One float per bit. With a bit offset of 3, group 6 is bit 9, that is byte 1, place 1.
    for (int32_t i = 0; i < groups; ++i) Store<float>(out, i, BitAt(in, first + i, lsbFirst) ? 1.0f : 0.0f);
}

void ExpandBitmapZoomSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    const bool lsbFirst = span->Src.LsbFirst != 0;
    const int64_t first = FirstBit(span->Src);
    // The walk steps over source columns and the bit offset is added afterwards, so the offset
    // does not change which columns are kept. The output is packed: DecimatedWidth floats, not
    // Width.
    WalkRuns(span->Runs, span->Width, [&](int32_t kept, int32_t at) {
        Store<float>(out, kept, BitAt(in, first + at, lsbFirst) ? 1.0f : 0.0f);
    });
}

// --- Expansion to RGBA --------------------------------------------------------------

void RedToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<RedOrder>(gc, span, in, out);
}

void GreenToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<GreenOrder>(gc, span, in, out);
}

void BlueToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<BlueOrder>(gc, span, in, out);
}

void AlphaToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // Red, green and blue become 0; only alpha carries the source value.
    ToRGBAScaled<AlphaOrder>(gc, span, in, out);
}

void RGBToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<RGBOrder>(gc, span, in, out);
}

void BGRToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<BGROrder>(gc, span, in, out);
}

void RGBAScaleSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // The order is unchanged and both strides are 4, so this one also works with in and out being
    // the same buffer.
    ToRGBAScaled<RGBAOrder>(gc, span, in, out);
}

void ABGRToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<ABGROrder>(gc, span, in, out);
}

void BGRAToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<BGRAOrder>(gc, span, in, out);
}

void LuminanceToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // The value is scaled by each channel's own maximum: 0.5 with maxima 31, 63 and 31 gives 15.5,
    // 31.5 and 15.5. Alpha becomes its full maximum.
    ToRGBAScaled<LuminanceOrder>(gc, span, in, out);
}

void LuminanceAlphaToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ToRGBAScaled<LuminanceAlphaOrder>(gc, span, in, out);
}

void TexelLAToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // Unlike LuminanceAlphaToRGBAScaledSpan, the first component goes to red alone and green and
    // blue become 0.
    ToRGBAScaled<TexelLAOrder>(gc, span, in, out);
}

void IntensityToRGBAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // The single component fills all four channels, so alpha follows the value instead of
    // defaulting to its maximum.
    ToRGBAScaled<IntensityOrder>(gc, span, in, out);
}

void RGBAToUnitSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToRGBA>(gc, span, in, out);
}

void RGBAUnscaleSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    // Runs the same reduction as RGBAToUnitSpan, so a change to ToRGBA or Reduce affects both.
    Reduce<ToRGBA>(gc, span, in, out);
}

// --- Reduction ------------------------------------------------------------------------

void RGBAToRedScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToRed>(gc, span, in, out);
}

void RGBAToGreenScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToGreen>(gc, span, in, out);
}

void RGBAToBlueScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToBlue>(gc, span, in, out);
}

void RGBAToAlphaScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToAlpha>(gc, span, in, out);
}

void RGBAToRGBScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToRGB>(gc, span, in, out);
}

void RGBAToBGRScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToBGR>(gc, span, in, out);
}

void RGBAToABGRScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToABGR>(gc, span, in, out);
}

void RGBAToBGRAScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToBGRA>(gc, span, in, out);
}

void RGBAToRedAlphaScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    Reduce<ToRedAlpha>(gc, span, in, out);
}

void RGBAToLuminanceScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ReduceLuminance(gc, span, in, out, false);
}

void RGBAToLuminanceAlphaScaledSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    ReduceLuminance(gc, span, in, out, true);
}

// --- Packing to client types ------------------------------------------------------------
// Values outside [0, 1] (or [-1, 1] for the signed types) store the nearest
// end of the type's range.

void PackUbyteSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // 0.5 gives 127.5, which rounds to the even 128. NaN stores 0.
    PackValues<uint8_t>(DestValues(span), in, out, [](float c) { return NearestWithin(c * 255.0f, 0.0f, 255.0f); });
}

void PackByteSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // In GL's signed mapping a byte b stands for (2b + 1) / 255; times 127.5 that is b + 0.5, and
    // the floor gives b back. So 1.0 stores 127, -1.0 stores -128 and 0.0 stores 0. The product is
    // exact in double, so rounding cannot lift a value over the next integer before the floor.
    PackValues<int8_t>(DestValues(span), in, out,
                       [](float c) { return FloorWithin(double(c) * 127.5, -128.0, 127.0); });
}

void PackUshortSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackValues<uint16_t>(DestValues(span), in, out,
                         [](float c) { return NearestWithin(double(c) * 65535.0, 0.0, 65535.0); });
}

void PackShortSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Same scheme as PackByteSpan with 16 bits: 0.5 gives 16383.75 and stores 16383, and -1.0
    // gives -32767.5 and stores -32768.
    PackValues<int16_t>(DestValues(span), in, out,
                        [](float c) { return FloorWithin(double(c) * 32767.5, -32768.0, 32767.0); });
}

// The unsigned-int maximum as a float is 4294964992 (bits 0x4F7FFFF7), the
// largest float below 2^32 that the integer conversion keeps exact.
void PackUintSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The product is formed in float and widened afterwards; moving the cast inside would change
    // the stored values. 1.0 stores 4294964992 and 0.5 stores 2147482496; the upper bound takes
    // effect for inputs above 1.
    PackValues<uint32_t>(DestValues(span), in, out,
                         [](float c) { return NearestWithin(double(c * 4294964992.0f), 0.0, 4294967295.0); });
}

void PackIntSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackValues<int32_t>(DestValues(span), in, out, [](float c) {
        // Uses the float product of PackUintSpan, halved in double where the halving is exact. 1.0
        // stores 2147482496 and -1.0 stores -2147482496; the bounds keep larger inputs inside the
        // int range before the cast.
        return FloorWithin(double(c * 4294964992.0f) * 0.5, -2147483648.0, 2147483647.0);
    });
}

// --- Packed pixels and texels -------------------------------------------------------------

void Pack332Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Red sits in the top three bits. (1.0, 0.5, 0.0) gives 7, 4 (3.5 to even) and 0, so the byte
    // is 0xE0 | 0x10 = 0xF0.
    static constexpr PackField fields[] = {{0, 5, 7, true}, {1, 2, 7, true}, {2, 0, 3, true}};
    PackFields<uint8_t>(span, in, out, fields);
}

void Pack4444Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr PackField fields[] = {{0, 12, 15, true}, {1, 8, 15, true}, {2, 4, 15, true}, {3, 0, 15, true}};
    PackFields<uint16_t>(span, in, out, fields);
}

void Pack5551Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // All fields truncate, so the alpha bit is set for alpha of 1.0 or more and stays clear for
    // 0.99.
    static constexpr PackField fields[] = {{0, 11, 31, false}, {1, 6, 31, false}, {2, 1, 31, false}, {3, 0, 1, false}};
    PackFields<uint16_t>(span, in, out, fields);
}

void Pack8888Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Positions are within the 32-bit value, not in memory: opaque red is 0xFF0000FF, stored in
    // the host's byte order.
    static constexpr PackField fields[] = {{0, 24, 255, true}, {1, 16, 255, true}, {2, 8, 255, true}, {3, 0, 255, true}};
    PackFields<uint32_t>(span, in, out, fields);
}

void Pack1010102Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Truncating fields: 0.5 gives 511 in a colour field and 1 in the two alpha bits (1.5 cut).
    static constexpr PackField fields[] = {
        {0, 22, 1023, false}, {1, 12, 1023, false}, {2, 2, 1023, false}, {3, 0, 3, false}};
    PackFields<uint32_t>(span, in, out, fields);
}

void PackTexel565Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Green has one bit more than the others: (1.0, 0.5, 0.0) gives 31, 32 and 0, which is 0xF800
    // | 0x0400 = 0xFC00.
    static constexpr PackField fields[] = {{0, 11, 31, true}, {1, 5, 63, true}, {2, 0, 31, true}};
    PackFields<uint16_t>(span, in, out, fields);
}

void PackTexel555Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    static constexpr PackField fields[] = {{0, 10, 31, false}, {1, 5, 31, false}, {2, 0, 31, false}};
    // The texel has no alpha field and the source group has three floats, so bit 15 is set as a
    // constant: black is 0x8000 and white 0xFFFF.
    PackFields<uint16_t>(span, in, out, fields, 0x8000u);
}

void PackTexel5551Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The layout differs from Pack5551Span: alpha is bit 15 and the colours lie below it, so
    // opaque red is 0xFC00 here and 0xF801 there.
    static constexpr PackField fields[] = {{0, 10, 31, false}, {1, 5, 31, false}, {2, 0, 31, false}, {3, 15, 1, false}};
    PackFields<uint16_t>(span, in, out, fields);
}

void PackTexel4444Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Alpha takes the top four bits, unlike Pack4444Span where it takes the lowest: opaque red is
    // 0xFF00 here and 0xF00F there.
    static constexpr PackField fields[] = {{0, 8, 15, true}, {1, 4, 15, true}, {2, 0, 15, true}, {3, 12, 15, true}};
    PackFields<uint16_t>(span, in, out, fields);
}

// --- Index and stencil values ---------------------------------------------------------------

void PackUbyteIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackIndices<uint8_t>(span, in, out, 0xFFu);
}

void PackByteIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The mask leaves out the sign bit, so a stored element is 0 to 127: 200 stores 72 and -1
    // stores 127.
    PackIndices<int8_t>(span, in, out, 0x7Fu);
}

void PackUshortIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackIndices<uint16_t>(span, in, out, 0xFFFFu);
}

void PackShortIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // 15 bits are kept for the same reason as in PackByteIndexSpan: 40000 stores 7232.
    PackIndices<int16_t>(span, in, out, 0x7FFFu);
}

void PackUintIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The mask keeps all 32 bits, so -1 stores 4294967295.
    PackIndices<uint32_t>(span, in, out, 0xFFFFFFFFu);
}

void PackIntIndexSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackIndices<int32_t>(span, in, out, 0x7FFFFFFFu);
}

// Bits from the destination's bit offset on; bits of the first and last
// bytes outside the row keep their values, whole bytes are written at once.
void PackBitmapSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    const bool lsbFirst = span->Dst.LsbFirst != 0;
    const int32_t groups = Groups(span);
    const int64_t first = FirstBit(span->Dst);
    // Whole bytes of the offset move the pointer and the remaining 0 to 7 bits become the starting
    // place k.
    uint8_t* bytes = static_cast<uint8_t*>(out) + (first >> 3);
    int32_t k = int32_t(first & 7);
    uint32_t value = 0, touched = 0;
    for (int32_t i = 0; i < groups; ++i) {
        // The fraction is dropped and the lowest bit of the integer decides: 2.7 clears the bit,
        // 3.0 sets it. The absolute value is needed because fmod keeps the sign, so -3.0 yields
        // -1. NaN and infinity make fmod return NaN, which compares unequal and clears the bit.
        const double t = std::trunc(double(Load<float>(in, i)));
        const bool set = std::fabs(std::fmod(t, 2.0)) == 1.0;
        const uint32_t bit = lsbFirst ? 1u << k : 0x80u >> k;
        // Records which bits belong to the row even when they are 0, so that the merge below can
        // clear them and still keep its neighbours.
        touched |= bit;
        if (set) value |= bit;
        // Flushes on a full byte or after the last group. With offset 3 and 6 groups, highest bit
        // first, the first flush covers mask 0x1F and the second 0x80. With no groups the loop
        // does not run and no byte is read or written.
        if (++k == 8 || i + 1 == groups) {
            *bytes = uint8_t(touched == 0xFFu ? value : (*bytes & ~touched) | value);
            ++bytes;
            k = 0;
            value = touched = 0;
        }
    }
}

// --- Direct texel packers ------------------------------------------------------------------

void PackUbyte1ToTexel555Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The one byte feeds all three colours, and bit 15 is set as in PackTexel555Span.
    PackTexels<1>(span, in, out, [](const uint8_t* p) { return 0x8000u | Bits555(p[0], p[0], p[0]); });
}

void PackUbyte3ToTexel555Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackTexels<3>(span, in, out, [](const uint8_t* p) { return 0x8000u | Bits555(p[0], p[1], p[2]); });
}

void PackUbyte4ToTexel555Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The fourth byte of each pixel is stepped over but not used.
    PackTexels<4>(span, in, out, [](const uint8_t* p) { return 0x8000u | Bits555(p[0], p[1], p[2]); });
}

void PackUbyte1ToTexel565Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Bits565 supplies the whole texel; no constant bit is added as for 555.
    PackTexels<1>(span, in, out, [](const uint8_t* p) { return Bits565(p[0], p[0], p[0]); });
}

void PackUbyte3ToTexel565Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackTexels<3>(span, in, out, [](const uint8_t* p) { return Bits565(p[0], p[1], p[2]); });
}

void PackUbyte4ToTexel565Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackTexels<4>(span, in, out, [](const uint8_t* p) { return Bits565(p[0], p[1], p[2]); });
}

void PackUbyte2ToTexel5551Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // Bytes are luminance then alpha. The alpha bit is the top bit of its byte, so 128 and above
    // set bit 15 and 127 leaves it clear.
    PackTexels<2>(span, in, out, [](const uint8_t* p) { return uint32_t(p[1] >> 7) << 15 | Bits555(p[0], p[0], p[0]); });
}

void PackUbyte4ToTexel5551Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackTexels<4>(span, in, out, [](const uint8_t* p) { return uint32_t(p[3] >> 7) << 15 | Bits555(p[0], p[1], p[2]); });
}

void PackUbyte2ToTexel4444Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The first byte is passed for red, green and blue, the second for alpha.
    PackTexels<2>(span, in, out, [](const uint8_t* p) { return Bits4444(p[0], p[0], p[0], p[1]); });
}

void PackUbyte4ToTexel4444Span(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    PackTexels<4>(span, in, out, [](const uint8_t* p) { return Bits4444(p[0], p[1], p[2], p[3]); });
}

// --- Copies ----------------------------------------------------------------------------

void CopySpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    // The size comes from the destination layout alone, so the source row must hold the same
    // number of bytes in the same form. The product is taken in 64 bits, and a negative width,
    // component count or element size counts as 0.
    const int64_t bytes =
        int64_t(Groups(span)) * NonNegative(span->Dst.Components) * NonNegative(span->Dst.ComponentBytes);
    // An empty row skips memcpy, which must not be given invalid pointers even for zero bytes. The
    // rows must not overlap.
    if (bytes > 0) std::memcpy(out, in, size_t(bytes));
}

void ZoomCopySpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) { CopyKeptPixels<1>(span, in, out); }

// Pixels move as whole 3-byte units: if the second kept pixel is source pixel 2, bytes 6 to 8 go
// to bytes 3 to 5.
void ZoomCopyRGBSpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) { CopyKeptPixels<3>(span, in, out); }

void ZoomCopyRGBASpan(GLContext*, PixelSpanInfo* span, const void* in, void* out) { CopyKeptPixels<4>(span, in, out); }
