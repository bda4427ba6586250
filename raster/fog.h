// Fog: the factor from the eye distance by glFog's mode, and its use on
// vertex colours, single fragments and span colours. A factor of 1 means
// no fog; alpha is never fogged.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// The factor of glFog's mode at eye z (its distance is |eyeZ|), in [0, 1].
float FogFactor(const GLContext* gc, float eyeZ);
// FogFragmentProc: fogs the fragment's colour (or index) in place, the
// factor computed from eyeZ.
void FogFragment(GLContext* gc, Fragment* fragment, float eyeZ);
// FogVertexColorProc: colorOut = colorIn fogged by factor, in the units of
// vertex colours; colorIn is left alone.
void FogVertexColor(GLContext* gc, float* colorOut, const float* colorIn, float factor);
// VertexFogProc: the vertex's factor from its eye z, linear mode only, and
// by the current mode.
float FogFactorFromEye(GLContext* gc, VertexRecord* v);
float FogFactorFromEyeExp(GLContext* gc, VertexRecord* v);

// Span stages; each returns 0. Interpolated takes the factor from SpanFog
// stepped by SpanFogDx, PerPixel the eye z: SpanFog stepped so holds eye
// z / w, divided by 1/w from the plane SpanFogQ (with no plane, 1/w 0, the
// stepped value is eye z itself).
uint8_t FogSpanInterpolated(GLContext* gc);
uint8_t FogSpanInterpolatedMasked(GLContext* gc);
uint8_t FogSpanPerPixel(GLContext* gc);
uint8_t FogSpanPerPixelMasked(GLContext* gc);
