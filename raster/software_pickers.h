// The software pickers of points, lines, triangles, the shade model,
// bitmaps, fog and the depth test.
#pragma once

#include "include/gl_context.h"

void PickPointProcs(GLContext* gc);
void PickTriangleProcs(GLContext* gc);
// Culling, facing and the polygon-mode bytes, shared by the chip's picker;
// false when both faces are culled (the culled procedure is then in place).
bool PickTriangleFacing(GLContext* gc);
void PickLineProcs(GLContext* gc);
void PickShadeModelProcs(GLContext* gc);
void PickSoftwareBitmapProc(GLContext* gc);
void PickFogProcs(GLContext* gc);
// The index into the depth procedure tables.
int32_t PickDepthTestProc(GLContext* gc);
