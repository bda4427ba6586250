// Colour conversions between application units and the context's internal
// colour units and the value counts of the parameter commands.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

struct GLContext;

// The unsigned-int maximum the context works with (float bits 0x4F7FFFF7).
// Its reciprocal, UintMaxRecip, is NumericConstants[NumericUintMaxRecip].
inline constexpr double UintMaxValue = 4294964992.0;

// The integer rules of unit values (colours, normals): a signed c becomes
// (2c + 1) * UintMaxRecip, an unsigned c becomes c * UintMaxRecip, held to
// [-1, 1]: UintMaxRecip is a little above 1 / (2^32 - 1), so the largest
// integers would land just beyond full scale. Exact in long double; the
// caller rounds once, when it stores a float.
long double IntToUnit(const GLContext* gc, GLint c);
long double UintToUnit(const GLContext* gc, GLuint c);

// A unit value as an integer query reads it: floor(unit * 4294964992.0 * 0.5),
// so 1.0 reads 2147482496, saturated to the GLint range; NaN gives
// IntegerIndefinite.
GLint UnitToQueryInt(long double unit);

// Colours are four channels in the order red, green, blue, alpha; each channel
// uses its own ColorScale / ColorScaleRecip. Output and input may be the same
// array; no other overlap is allowed.

// in * ColorScale.
void ScaleColor(const GLContext* gc, float out[4], const float in[4]);
// in * ColorScale, clamped to [0, ColorScale].
void ScaleClampColor(const GLContext* gc, float out[4], const float in[4]);
// Clamped to [0, 1] on the bit patterns, so -0.0 survives and no NaN compare
// is made: -0.0 passes, +Inf and positive NaNs give 1.0, negative NaNs and
// -Inf give +0.0.
float ClampUnitByBits(float v);
void ClampColor01(float out[4], const float in[4]);
// Internal colour clamped to [0, ColorScale].
void ClampScaledColor(const GLContext* gc, float out[4], const float in[4]);
// Frame-buffer colour: +0.0 for every value whose bits, read as a signed
// integer, are zero or negative (-0.0, negatives, negative NaNs), else
// min(in, max). max holds the colour buffer's RedScale, GreenScale,
// BlueScale, AlphaScale in that order. A positive NaN gives max.
void ClampScaledColorBits(const GLContext* gc, float out[4], const float in[4], const float max[4]);
// IntToUnit(c) * ColorScale.
void IntToScaledColor(const GLContext* gc, float out[4], const GLint in[4]);
// IntToUnit(c) * ColorScale, clamped to [0, ColorScale].
void IntToScaledClampedColor(const GLContext* gc, float out[4], const GLint in[4]);
// IntToUnit(c), clamped to [0, 1] as ClampColor01 does.
void IntToClampedColor01(const GLContext* gc, float out[4], const GLint in[4]);
// in * ColorScaleRecip.
void UnscaleColor(const GLContext* gc, float out[4], const float in[4]);
// UnitToQueryInt(in * ColorScaleRecip).
void UnscaleColorToInt(const GLContext* gc, GLint out[4], const float in[4]);

// How many values a parameter name of the command carries; -1 for a name the
// command does not take. The float and integer forms share them.
int32_t FogParamCount(GLenum pname);
int32_t LightParamCount(GLenum pname);
int32_t LightModelParamCount(GLenum pname);
int32_t MaterialParamCount(GLenum pname);
int32_t TexGenParamCount(GLenum pname);
int32_t TexParameterParamCount(GLenum pname);
int32_t TexEnvParamCount(GLenum pname);

