// The raster position, a vertex of its own transformed, clip-tested, lit
// and given texture coordinates like any other; and glRect as one quad.
#pragma once

#include "include/gl_context.h"

void RasterPosProc2(GLContext* gc, const float* coords);
void RasterPosProc3(GLContext* gc, const float* coords);
void RasterPosProc4(GLContext* gc, const float* coords);
// Draws through the thread's dispatch thunks, so the batch sees an
// application quad.
void RectAsQuad(float x1, float y1, float x2, float y2);
// Installs the two into a context's procedure slots.
void InstallRasterPosProcs(GLContext* gc);
