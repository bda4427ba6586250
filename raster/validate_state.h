// Validation: recomputes the raster mode word and runs the pickers of the
// groups whose state changed since the last validation.
#pragma once

#include "include/gl_context.h"

void ValidateState(GLContext* gc);
uint32_t ComputeRasterModeFlags(GLContext* gc);
void ComputeVertexNeeds(GLContext* gc);
