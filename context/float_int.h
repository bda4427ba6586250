// Float-to-integer conversions and shifts of application values.
//
// C++ leaves a float-to-integer conversion undefined when the value is NaN,
// infinite or does not fit, and a shift undefined when the count is 32 or
// more. Application values reach both, so every such conversion goes through
// these helpers, which give what the x86 instructions give: the "integer
// indefinite" 0x80000000 for an unrepresentable result, and the shift count
// taken modulo 32.
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

inline constexpr int32_t IntegerIndefinite = INT32_MIN;

namespace float_int_detail {
// r is already integral (or NaN or infinite); NaN fails both compares.
inline int32_t Int32OrIndefinite(double r) {
    if (r >= -2147483648.0 && r <= 2147483647.0) return static_cast<int32_t>(r);
    return IntegerIndefinite;
}
}  // namespace float_int_detail

// Toward zero, as a C cast would for values in range.
inline int32_t TruncToInt32(double x) {
    return float_int_detail::Int32OrIndefinite(std::trunc(x));
}

// Toward minus infinity.
inline int32_t FloorToInt32(double x) {
    return float_int_detail::Int32OrIndefinite(std::floor(x));
}

// To nearest, halves to even, whatever the processor's rounding mode.
inline double RoundHalfEven(double x) {
    double r = std::floor(x);
    // Exact except for small negative x, where it can only round up to 0.5
    // or 1.0 and the result (0) comes out the same.
    double fraction = x - r;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

// To nearest, halves to the even neighbour.
inline int32_t RoundEvenToInt32(double x) { return float_int_detail::Int32OrIndefinite(RoundHalfEven(x)); }

// To nearest in the processor's rounding mode, halves to even under the
// default one as nearbyint gives, in one conversion instead of a libm call.
// x must lie inside the int32 range.
inline int32_t NearestInt32(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// To nearest by adding 1.5 x 2^23 in single precision and reading the low
// mantissa bits: halves to even for magnitudes below 2^22; beyond them (and
// for NaN) some value in [-2^22, 2^22), never undefined.
inline int32_t RoundByBias(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x + 12582912.0f);
    return static_cast<int32_t>(bits & 0x7FFFFFu) - 0x400000;
}

// 0..255 to nearest; NaN gives 0. Clamping first leaves the result that of
// rounding first, the bounds being integers.
inline uint32_t NearestByte(float x) {
    x = x > 0.0f ? (x < 255.0f ? x : 255.0f) : 0.0f;
    return static_cast<uint32_t>(NearestInt32(x));
}

// Four channels in internal units (0..255) as one colour word: alpha << 24,
// red << 16, green << 8, blue, each rounded to nearest.
inline uint32_t PackedColorWord(const float* c) {
    return NearestByte(c[3]) << 24 | NearestByte(c[0]) << 16 | NearestByte(c[1]) << 8 | NearestByte(c[2]);
}

// Toward minus infinity into 64 bits. Returns false, with *out set to the
// 64-bit indefinite INT64_MIN, when the result is not representable.
inline bool FloorToInt64(double x, int64_t* out) {
    double r = std::floor(x);
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) {
        *out = static_cast<int64_t>(r);
        return true;
    }
    *out = INT64_MIN;
    return false;
}

// Shifts with the count taken modulo 32, as the x86 shift instructions do.
inline uint32_t ShiftLeftMod32(uint32_t value, uint32_t count) {
    return value << (count & 31);
}

inline uint32_t ShiftRightMod32(uint32_t value, uint32_t count) {
    return value >> (count & 31);
}

// Arithmetic: the sign bit is copied in.
inline int32_t ShiftRightArithMod32(int32_t value, uint32_t count) {
    return value >> (count & 31);
}

// Toward zero, saturated to the int32 range; NaN gives 0. For application
// values whose integer meaning must keep its sign and order however large.
inline int32_t SaturatingTruncToInt32(double x) {
    if (x != x) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// To nearest, halves away from zero, saturated as above.
inline int32_t SaturatingRoundAwayToInt32(double x) {
    return SaturatingTruncToInt32(x < 0.0 ? x - 0.5 : x + 0.5);
}

// To nearest, halves to even, saturated as above.
inline int32_t SaturatingRoundEvenToInt32(double x) { return SaturatingTruncToInt32(RoundHalfEven(x)); }

// The low 32 bits of the integer nearest x (halves to even), as two's
// complement arithmetic of unbounded width gives them; NaN and infinities
// give 0.
inline uint32_t WrapRoundEvenToUint32(double x) {
    double r = std::fmod(RoundHalfEven(x), 4294967296.0);
    if (!(r == r)) return 0;
    if (r < 0.0) r += 4294967296.0;
    return static_cast<uint32_t>(r);
}
