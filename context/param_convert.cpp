/*
 * Moves colour values between application units and the context's internal units, and gives the
 * number of values that parameter names carry. The scaling routines copy the context's per-channel
 * factors into a local array with Rgba, then work channel by channel, clamping where the variant
 * calls for it. Integer input first becomes a unit value through IntToUnit, and integer output
 * leaves through UnitToQueryInt. The count functions at the end are plain lookups that need no
 * context. Nothing here changes the context, so a result depends only on the arguments and the
 * scales held at the time of the call.
 */
#include "context/param_convert.h"

#include <cmath>

#include "context/context_state.h"
#include "context/float_bits.h"
#include "context/float_int.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

// Products are formed in long double and rounded once, when stored as float,
// so a colour of exactly 1.0 read back as an integer is not shortened by an
// intermediate float rounding.

namespace {

// The scale records name their channels; their field order is not RGBA.
void Rgba(const auto& scales, float out[4]) {
    out[0] = scales.Red;
    out[1] = scales.Green;
    out[2] = scales.Blue;
    out[3] = scales.Alpha;
}

// Above the scale gives the stored scale itself, not a rounded product.
float ClampToScale(long double product, float scale) {
    // A NaN fails both tests and is returned as a NaN; -0.0 is not below zero, so it keeps its
    // sign.
    if (product < 0.0L) return 0.0f;
    if (product > scale) return scale;
    return static_cast<float>(product);
}

// Needed at the integer extremes: for c = 2147483647, 2c + 1 is 4294967295, and dividing by
// 4294964992 gives about 1.0000005, which is cut to 1.
long double ClampSignedUnit(long double v) { return v < -1.0L ? -1.0L : v > 1.0L ? 1.0L : v; }

}  // namespace

long double IntToUnit(const GLContext* gc, GLint c) {
    // 2c + 1 needs 33 bits; long double holds it and its product exactly.
    return ClampSignedUnit((2.0L * c + 1.0L) * gc->NumericConstants[NumericUintMaxRecip]);
}

// There is no 2c + 1 offset here, so 0 gives exactly 0, whereas a signed 0 gives about 2.3e-10.
long double UintToUnit(const GLContext* gc, GLuint c) {
    return ClampSignedUnit(static_cast<long double>(c) * gc->NumericConstants[NumericUintMaxRecip]);
}

GLint UnitToQueryInt(long double unit) {
    // The product is taken in double precision, then floored.
    const double v = std::floor(static_cast<double>(unit * UintMaxValue * 0.5L));
    // The range tests must precede the cast, because converting an out-of-range double to an
    // integer is undefined. A NaN fails both comparisons and so reaches the last return.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v >= -2147483648.0) return static_cast<GLint>(v);
    return IntegerIndefinite;  // INT32_MIN: below the range, and NaN
}

// Working in place is possible because the scales are local and each channel is read before it is
// written.
void ScaleColor(const GLContext* gc, float out[4], const float in[4]) {
    float scale[4];
    Rgba(gc->Constants.ColorScale, scale);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(static_cast<long double>(in[i]) * scale[i]);
}

void ScaleClampColor(const GLContext* gc, float out[4], const float in[4]) {
    float scale[4];
    Rgba(gc->Constants.ColorScale, scale);
    for (int i = 0; i < 4; ++i) out[i] = ClampToScale(static_cast<long double>(in[i]) * scale[i], scale[i]);
}

float ClampUnitByBits(float v) {
    uint32_t bits = Bits(v);
    // 0x80000000 is -0.0 itself, so only patterns above it are cut to zero.
    if (bits > 0x80000000u) return 0.0f;
    // Non-negative floats sort like their bit patterns, and 0x3F800000 is 1.0: 2.0 (0x40000000) is
    // cut, 0.5 (0x3F000000) passes. The signed reading makes -0.0 the smallest integer, so it
    // passes too.
    if (static_cast<int32_t>(bits) > 0x3F800000) return 1.0f;
    return v;
}

void ClampColor01(float out[4], const float in[4]) {
    for (int i = 0; i < 4; ++i) out[i] = ClampUnitByBits(in[i]);
}

// The input is already scaled, so only the limits are applied, and a value in range comes back
// unchanged.
void ClampScaledColor(const GLContext* gc, float out[4], const float in[4]) {
    float scale[4];
    Rgba(gc->Constants.ColorScale, scale);
    for (int i = 0; i < 4; ++i) out[i] = ClampToScale(in[i], scale[i]);
}

void ClampScaledColorBits(const GLContext*, float out[4], const float in[4], const float max[4]) {
    for (int i = 0; i < 4; ++i) {
        float v = in[i];
        // Unlike ClampToScale, this lets no NaN through while max is a number: a negative one
        // stops here, and a positive one fails v < max[i] and takes max[i].
        if (SignedBits(v) <= 0)
            out[i] = 0.0f;
        else
            out[i] = v < max[i] ? v : max[i];
    }
}

void IntToScaledColor(const GLContext* gc, float out[4], const GLint in[4]) {
    float scale[4];
    Rgba(gc->Constants.ColorScale, scale);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(IntToUnit(gc, in[i]) * scale[i]);
}

void IntToScaledClampedColor(const GLContext* gc, float out[4], const GLint in[4]) {
    float scale[4];
    Rgba(gc->Constants.ColorScale, scale);
    for (int i = 0; i < 4; ++i) out[i] = ClampToScale(IntToUnit(gc, in[i]) * scale[i], scale[i]);
}

// The unit value is rounded to float before the clamp, since the clamp works on float bit
// patterns.
void IntToClampedColor01(const GLContext* gc, float out[4], const GLint in[4]) {
    for (int i = 0; i < 4; ++i) out[i] = ClampUnitByBits(static_cast<float>(IntToUnit(gc, in[i])));
}

void UnscaleColor(const GLContext* gc, float out[4], const float in[4]) {
    float recip[4];
    Rgba(gc->Constants.ColorScaleRecip, recip);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(static_cast<long double>(in[i]) * recip[i]);
}

// Nothing is clamped to [0, 1] first: a negative channel reads as a negative integer, and one far
// above its scale saturates.
void UnscaleColorToInt(const GLContext* gc, GLint out[4], const float in[4]) {
    float recip[4];
    Rgba(gc->Constants.ColorScaleRecip, recip);
    for (int i = 0; i < 4; ++i) out[i] = UnitToQueryInt(static_cast<long double>(in[i]) * recip[i]);
}

// Callers must test for -1 before using the result as a length.
int32_t FogParamCount(GLenum pname) {
    switch (pname) {
    case GL_FOG_INDEX:
    case GL_FOG_DENSITY:
    case GL_FOG_START:
    case GL_FOG_END:
    case GL_FOG_MODE:
        return 1;
    case GL_FOG_COLOR:
        return 4;
    default:
        return -1;
    }
}

int32_t LightParamCount(GLenum pname) {
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
        return 4;
    case GL_SPOT_DIRECTION:
        return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        return 1;
    default:
        return -1;
    }
}

int32_t LightModelParamCount(GLenum pname) {
    switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
    case GL_LIGHT_MODEL_TWO_SIDE:
        return 1;
    case GL_LIGHT_MODEL_AMBIENT:
        return 4;
    default:
        return -1;
    }
}

// GL_INDEX_SHIFT and GL_INDEX_OFFSET, which the immediate material entries
// accept, are not recorded in lists and so have no count.
int32_t MaterialParamCount(GLenum pname) {
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    // One colour serves both reflectances, so the count is 4, not 8.
    case GL_AMBIENT_AND_DIFFUSE:
        return 4;
    case GL_SHININESS:
        return 1;
    case GL_COLOR_INDEXES:
        return 3;
    default:
        return -1;
    }
}

int32_t TexGenParamCount(GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_GEN_MODE:
        return 1;
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE:
        return 4;
    default:
        return -1;
    }
}

int32_t TexParameterParamCount(GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_PRIORITY:
        return 1;
    case GL_TEXTURE_BORDER_COLOR:
        return 4;
    default:
        return -1;
    }
}

int32_t TexEnvParamCount(GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        return 1;
    case GL_TEXTURE_ENV_COLOR:
        return 4;
    default:
        return -1;
    }
}

