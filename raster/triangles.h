// The render-triangle procedures of the software path: facing from the
// signed area, culling, the colour set for two-sided lighting, vertex
// completion, then three points, up to three edges or a fill by the face's
// polygon mode. Vertices are in window coordinates.
#pragma once

#include "include/gl_context.h"

// Either polygon mode is not GL_FILL, or the two differ.
void RenderTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
// Both modes GL_FILL.
void RenderTriangleFillFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
void RenderTriangleFillSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
// What RenderTriangle does, with fill called for a face in GL_FILL mode
// (area: twice the signed window area); the feedback polygon shares it.
typedef void (*TriangleFillByMode)(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, float area);
void DrawTriangleByMode(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, TriangleFillByMode fill);
// The triangle's face is the culled one.
bool TriangleCulled(const GLContext* gc, const VertexRecord* a, const VertexRecord* b, const VertexRecord* c);
// GL_FRONT_AND_BACK culled: nothing.
void RenderTriangleCulled(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
