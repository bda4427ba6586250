// The set-up both triangle fills share: the vertices shifted and scaled in
// place and restored, their order by y, and the plane gradients of every
// interpolated value.
#pragma once

#include <cstdint>
#include <cstring>

#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace triangle_setup {

// What a fill changes in its vertices and puts back on every way out.
struct SavedVertices {
    VertexRecord* vertices[3];
    float window[3][3];
    float* colors[4];
    float colorValues[4][4];
    int32_t colorCount = 0;

    void ShiftAndScale(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, VertexRecord* pv) {
        const ContextConstants& k = gc->Constants;
        vertices[0] = a, vertices[1] = b, vertices[2] = c;
        for (int i = 0; i < 3; ++i) {
            float* w = vertices[i]->Window;
            std::memcpy(window[i], w, sizeof window[i]);
            w[0] += 0.5f;
            w[1] += 0.5f;
            w[2] *= k.DepthToBufferScale;
        }
        // The provoking colour first; a colour shared by several vertices is
        // scaled once.
        float* candidates[4] = {pv->ColorPtr, a->ColorPtr, b->ColorPtr, c->ColorPtr};
        const float scale[4] = {k.ColorToBufferScale.Red, k.ColorToBufferScale.Green, k.ColorToBufferScale.Blue,
                                k.ColorToBufferScale.Alpha};
        for (float* color : candidates) {
            bool seen = !color;
            for (int32_t i = 0; i < colorCount && !seen; ++i) seen = colors[i] == color;
            if (seen) continue;
            colors[colorCount] = color;
            std::memcpy(colorValues[colorCount], color, sizeof colorValues[0]);
            for (int ch = 0; ch < 4; ++ch) color[ch] *= scale[ch];
            ++colorCount;
        }
    }
    void Restore() {
        for (int32_t i = colorCount - 1; i >= 0; --i) std::memcpy(colors[i], colorValues[i], sizeof colorValues[0]);
        for (int i = 0; i < 3; ++i) std::memcpy(vertices[i]->Window, window[i], sizeof window[i]);
    }
};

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

inline uint8_t* ElementAddress(const GLContext* gc, const BufferBase& buffer, int32_t x, int32_t y) {
    const ContextConstants& k = (buffer.BufferOwner ? buffer.BufferOwner : gc)->Constants;
    const int64_t index = (int64_t(y) + buffer.BufferOriginY - k.WindowBiasY) * buffer.BufferOuterWidth + x +
                          buffer.BufferOriginX - k.WindowBiasX;
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(buffer.BufferBaseAddress) +
                                      static_cast<uintptr_t>(index * int64_t(buffer.BufferElementSize)));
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
