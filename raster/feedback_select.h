// The two render modes that draw nothing: feedback writes tokens and window
// vertices into the application's float buffer, selection writes hit
// records into its unsigned-int buffer. Validation installs the primitive
// procedures below in the point, line and triangle slots.
#pragma once

#include "include/gl_context.h"

void FeedbackPoint(GLContext* gc, VertexRecord* v);
void FeedbackLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
void FeedbackPolygon(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
void SelectPoint(GLContext* gc, VertexRecord* v);
void SelectLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
void SelectTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

// The pixel paths' tokens, each followed by the raster position v.
void FeedbackBitmap(GLContext* gc, VertexRecord* v);
void FeedbackDrawPixel(GLContext* gc, VertexRecord* v);
void FeedbackCopyPixel(GLContext* gc, VertexRecord* v);

// One value, dropped once the buffer is full (and everything after it).
void FeedbackWrite(GLContext* gc, float value);
// One vertex in the layout of the feedback type.
void FeedbackVertex(GLContext* gc, VertexRecord* v);
// Adds a window depth to the open hit record, opening one when none is.
void RecordSelectHit(GLContext* gc, float windowZ);
// The unsigned depth a hit record holds for a window z.
uint32_t SelectHitDepth(const GLContext* gc, float windowZ);
