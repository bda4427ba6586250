// The enabled lights' direction and half vectors in object space, kept
// with the modelview matrix.
#pragma once

#include "include/gl_context.h"

// ObjectLightDirection and ObjectHalfVector of every light on the enabled
// chain, through the modelview top's Inverse values as they stand.
void TransformLightVectors(GLContext* gc);
