// The values of one parameter call (glFog, glLight, glLightModel, glMaterial)
// in the form the application gave them. The float and integer entries of a
// family pass their values through one of these to a single store routine,
// which converts each value as it takes it.
#pragma once

#include <bit>
#include <cstdint>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/param_convert.h"
#include "include/gl_types.h"

struct ParamSource {
    const GLfloat* Floats;  // exactly one of the two is set
    const GLint* Ints;
};

inline ParamSource FloatParams(const GLfloat* params) { return {params, nullptr}; }
inline ParamSource IntParams(const GLint* params) { return {nullptr, params}; }

// Value i as a float; integers converted.
inline float ParamFloat(const ParamSource& s, int i) {
    return s.Floats ? s.Floats[i] : static_cast<float>(s.Ints[i]);
}

// Value i's float bit pattern. The range tests compare patterns, so -0.0
// passes a "not negative" test; an integer's pattern has the integer's sign,
// so the same tests serve both forms.
inline uint32_t ParamBits(const ParamSource& s, int i) { return std::bit_cast<uint32_t>(ParamFloat(s, i)); }

// Value 0 as an integer: floats truncated toward zero, integers exact.
inline int32_t ParamTrunc(const ParamSource& s) {
    return s.Floats ? TruncToInt32(static_cast<double>(s.Floats[0])) : s.Ints[0];
}

// Four colour values in internal units, not clamped.
inline void ParamScaledColor(const GLContext* gc, const ParamSource& s, float out[4]) {
    if (s.Floats)
        ScaleColor(gc, out, s.Floats);
    else
        IntToScaledColor(gc, out, s.Ints);
}

// Four colour values in internal units, clamped to [0, ColorScale].
inline void ParamScaledClampedColor(const GLContext* gc, const ParamSource& s, float out[4]) {
    if (s.Floats)
        ScaleClampColor(gc, out, s.Floats);
    else
        IntToScaledClampedColor(gc, out, s.Ints);
}

// Non-zero: for floats any bit but the sign set, so -0.0 counts as zero.
inline bool ParamNonZero(const ParamSource& s) { return !IsZero(ParamFloat(s, 0)); }

// In [0, limit] by bit pattern: -0.0 passes, every other negative and every
// NaN fails. limitBits is the pattern of a positive float.
inline bool FloatWithin(float value, uint32_t limitBits) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits <= 0x80000000u && static_cast<int32_t>(bits) <= static_cast<int32_t>(limitBits);
}
inline bool ParamWithin(const ParamSource& s, uint32_t limitBits) { return FloatWithin(ParamFloat(s, 0), limitBits); }

// Negative other than -0.0 (and negative NaNs).
inline bool ParamNegative(const ParamSource& s) { return ParamBits(s, 0) > 0x80000000u; }
