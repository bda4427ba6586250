// Point rasterisers: one-pixel, wide and antialiased points, and the
// per-vertex fog wrapper. Each takes a completed vertex with clip code 0 and
// hands single fragments to the fragment procedure.
#pragma once

#include "include/gl_context.h"

void RenderPointSmooth(GLContext* gc, VertexRecord* v);
void RenderPointSmoothAlt(GLContext* gc, VertexRecord* v);
void RenderPointWide(GLContext* gc, VertexRecord* v);
void RenderPointOneAlt(GLContext* gc, VertexRecord* v);
void RenderPointOne(GLContext* gc, VertexRecord* v);
void RenderPointFogged(GLContext* gc, VertexRecord* v);

// Coverage of pixel (x, y) by a disc of squared radius r2 centred on
// (cx, cy), from a 4x4 sample grid about the pixel's upper corner; 0..1.
float PointPixelCoverage(float cx, float cy, float r2, int32_t x, int32_t y);
