// The aliased filled-triangle rasteriser: vertices sorted by y, plane
// gradients of every interpolated value, two edges walked row by row in
// 31-bit fixed point, each row handed to the span driver.
//
// Coverage: row j is drawn when yLow < j + 0.5 <= yHigh, and on a row the
// pixels whose centres lie right of the left edge up to and on the right
// edge, so triangles that share an edge draw each pixel along it once.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// FillTriangleProc; the vertices are in window coordinates and come back
// unchanged.
void FillTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

// Per-vertex fog: the colours are fogged into locals and the choice in
// FillTriangleInnerProc fills with them.
void FillTriangleFogSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
void FillTriangleFogFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

// The element of window pixel (x, y) in a buffer, and an address moved by a
// byte step. Addresses step as integers: elements outside the buffer are
// stepped over without being touched.
uint8_t* ElementAddress(const GLContext* gc, const BufferBase& buffer, int32_t x, int32_t y);
uint8_t* Advance(uint8_t* address, int32_t bytes);

// Its steps, shared with the antialiased rasteriser. Positions are shifted
// by half a pixel (x + 0.5, y + 0.5) and always positive.

// Walks rows [first, end) of PolygonSetup into spans, stepping every start
// value, and leaves the edges and values where the next half continues.
void FillSubTriangle(GLContext* gc, int32_t first, int32_t end);
// The left edge at position x with slope dxdy, and the per-row depth and
// stencil address steps.
void SetupEdge(GLContext* gc, float x, float dxdy);
// The right edge of the walker the same way.
void SetupEdgeMinor(EdgeWalker* walker, float x, float dxdy);
// Start values of the first span, dx and dy from v to the centre of its
// first pixel, and their little and big steps per row; the gradients are
// already in SpanState.
void SetupGradients(GLContext* gc, VertexRecord* v, const float* color, float fog, float lod, float dx, float dy);
// The offset depth of the first pixel and the clamp fields of the depth
// stages; returns it as SpanZ.
int32_t PolygonOffset(GLContext* gc, VertexRecord* v, float dx, float dy);

// OpenGL's polygon offset, factor x m + units x r: m the depth slope, the
// larger of |dz/dx| and |dz/dy|, and r the buffer's smallest resolvable
// difference, both in the depth units the caller draws in.
float PolygonOffsetDepth(const GLContext* gc, float dzdx, float dzdy, float r);

// A fixed-point depth as SpanZ holds it: the low 32 bits of the truncated
// value, since a 16-bit buffer's depths reach past 2^31 and the span stages
// read them as unsigned.
int32_t TruncDepth(double z);
