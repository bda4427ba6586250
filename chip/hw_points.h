// The chip's points: an aliased, untextured point as an axis-aligned square
// of PointSizeInt pixels, sent at once as a four-vertex point command.
#pragma once

#include "include/gl_context.h"

// RenderPointProc with the depth test (or table fog, which reads z) and
// without.
void HwPointEmitterDepth(GLContext* gc, VertexRecord* v);
void HwPointEmitterNoDepth(GLContext* gc, VertexRecord* v);
