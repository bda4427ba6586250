// The enabled lights' direction and half vectors in object space, kept
// with the modelview matrix.
#pragma once

#include "include/gl_context.h"

// out[i] = sum over k of m[4i + k] v[k]; out may be v.
void TransformVector4(float* out, const float* v, const float* m);

// ObjectLightDirection and ObjectHalfVector of every light on the enabled
// chain, through the modelview top's Inverse values as they stand.
void TransformLightVectors(GLContext* gc);
