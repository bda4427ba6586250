// The clip tests: a vertex's clip coordinates to its clip code, with 1/w and,
// for a vertex inside, its window coordinates. The vertex-procedure picker
// puts them in the ClipTestProc slots; callers OR the code into Flags
// themselves. Every test sets 0x20 in Flags, also for a vertex outside, whose
// Window keeps its old values. A NaN is outside; a vertex inside whose window
// coordinates would not be finite gets the six frustum codes.
#pragma once

#include "include/gl_context.h"

// The six frustum planes, any coordinate count; x = +-w is inside.
uint32_t ClipCheckFrustum(GLContext* gc, VertexRecord* v);
// Two coordinates under an affine combined matrix: x and y only, no
// division; InvW receives Clip.w itself.
uint32_t ClipCheckAffine2D(GLContext* gc, VertexRecord* v);
// Frustum and enabled user planes, on eye coordinates that the completion
// slot of the vertex's coordinate count provides.
uint32_t ClipCheckUserPlanes(GLContext* gc, VertexRecord* v);
// Three coordinates: Obj.w = 1, then ClipCheckUserPlanes.
uint32_t ClipCheckUserPlanes3(GLContext* gc, VertexRecord* v);
// Two coordinates: Obj.z = 0 and Obj.w = 1, then ClipCheckUserPlanes.
uint32_t ClipCheckUserPlanes2(GLContext* gc, VertexRecord* v);
