// Colour conversions between application units and the context's internal
// colour units and the value counts of the parameter commands.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

struct GLContext;

// NumericConstants[7] holds UintMaxRecip, the float with bits 0x2F800005:
// 1 / 4294964992.0, so that (2c + 1) * UintMaxRecip spans [-1, 1].
inline constexpr int NumericConstantUintMaxRecip = 7;

// The unsigned-int maximum the context works with (float bits 0x4F7FFFF7).
inline constexpr double UintMaxValue = 4294964992.0;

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
// (2c + 1) * UintMaxRecip * ColorScale.
void IntToScaledColor(const GLContext* gc, float out[4], const GLint in[4]);
// (2c + 1) * UintMaxRecip * ColorScale, clamped to [0, ColorScale].
void IntToScaledClampedColor(const GLContext* gc, float out[4], const GLint in[4]);
// (2c + 1) * UintMaxRecip, clamped to [0, 1] as ClampColor01 does.
void IntToClampedColor01(const GLContext* gc, float out[4], const GLint in[4]);
// in * ColorScaleRecip.
void UnscaleColor(const GLContext* gc, float out[4], const float in[4]);
// The low 32 bits of floor(in * ColorScaleRecip * 4294964992.0 * 0.5);
// 0x80000000 for NaN, infinities and products beyond 64 bits.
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

