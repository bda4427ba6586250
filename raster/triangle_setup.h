// The set-up both triangle fills share: their order by y and the plane
// gradients of every interpolated value (the vertices shifted and scaled in
// place and restored are raster/saved_vertices.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace triangle_setup {

// The plane of an attribute over the sorted triangle: dv/dx and dv/dy from
// the differences to C.
struct PlaneTerms {
    float dyBCr, dyACr, dxACr, dxBCr;
    float Dx(float vA, float vB, float vC) const { return (vA - vC) * dyBCr - (vB - vC) * dyACr; }
    float Dy(float vA, float vB, float vC) const { return (vB - vC) * dxACr - (vA - vC) * dxBCr; }
};

inline bool FogPerPixel(const GLContext* gc) { return gc->Attrib.Hints.FogHint == GL_NICEST; }

// Per pixel, eye z / w and 1/w step evenly across the screen and their
// quotient is the pixel's eye z; eye z itself does so only without
// perspective.
inline float FogValue(const GLContext* gc, const VertexRecord* v) {
    return FogPerPixel(gc) ? v->Eye[2] * v->InvW : v->Fog;
}

// s, t, q as the span interpolates them; r is never interpolated.
inline void TexCoords(const GLContext* gc, const VertexRecord* v, float out[3]) {
    out[0] = v->Tex[0];
    out[1] = v->Tex[1];
    out[2] = v->Tex[3];
    if (gc->Span.RasterModeFlags & RasterPerPixelLod)
        for (int i = 0; i < 3; ++i) out[i] *= v->InvW;
}

}  // namespace triangle_setup

// a, b, c ordered by y into out[0] (lowest) .. out[2]; biased window
// coordinates are positive, so their bit patterns order like the values.
void SortByY(VertexRecord* a, VertexRecord* b, VertexRecord* c, VertexRecord* out[3]);

// The gradients of every interpolated value over the sorted triangle A, B, C
// with the given deltas and area, into SpanState (the flat colour under flat
// shading); the level-of-detail terms and fog values of A, B, C come back.
void SetupPlaneGradients(GLContext* gc, const VertexRecord* A, const VertexRecord* B, const VertexRecord* C,
                         const VertexRecord* pv, float dxAC, float dxBC, float dyAC, float dyBC, float area,
                         float lod[3], float fog[3]);
