// What a rasteriser changes in its vertices for one primitive, and puts back
// bit for bit on every way out: window positions moved by a shift, depth and
// colours scaled to buffer units.
#pragma once

#include <cstdint>
#include <cstring>

#include "include/gl_context.h"

struct SavedVertices {
    VertexRecord* vertices[3];
    int32_t vertexCount = 0;
    float window[3][3];
    float* colors[4];
    float colorValues[4][4];
    int32_t colorCount = 0;

    // The colours in the order given; one shared by several vertices is
    // scaled once, and a null one is left out.
    void ShiftAndScale(GLContext* gc, VertexRecord* const* v, int32_t count, float* const* candidates,
                       int32_t candidateCount, float shift) {
        const ContextConstants& k = gc->Constants;
        vertexCount = count < 3 ? count : 3;
        for (int32_t i = 0; i < vertexCount; ++i) {
            vertices[i] = v[i];
            float* w = v[i]->Window;
            std::memcpy(window[i], w, sizeof window[i]);
            w[0] += shift;
            w[1] += shift;
            w[2] *= k.DepthToBufferScale;
        }
        const float scale[4] = {k.ColorToBufferScale.Red, k.ColorToBufferScale.Green, k.ColorToBufferScale.Blue,
                                k.ColorToBufferScale.Alpha};
        for (int32_t c = 0; c < candidateCount && colorCount < 4; ++c) {
            float* color = candidates[c];
            bool seen = !color;
            for (int32_t i = 0; i < colorCount && !seen; ++i) seen = colors[i] == color;
            if (seen) continue;
            colors[colorCount] = color;
            std::memcpy(colorValues[colorCount], color, sizeof colorValues[0]);
            for (int ch = 0; ch < 4; ++ch) color[ch] *= scale[ch];
            ++colorCount;
        }
    }
    // A triangle's three vertices shifted to pixel centres at whole + 0.5,
    // the provoking colour first.
    void ShiftAndScaleTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, VertexRecord* pv) {
        VertexRecord* const v[3] = {a, b, c};
        float* const candidates[4] = {pv->ColorPtr, a->ColorPtr, b->ColorPtr, c->ColorPtr};
        ShiftAndScale(gc, v, 3, candidates, 4, 0.5f);
    }
    void Restore() {
        for (int32_t i = colorCount - 1; i >= 0; --i) std::memcpy(colors[i], colorValues[i], sizeof colorValues[0]);
        for (int32_t i = 0; i < vertexCount; ++i) std::memcpy(vertices[i]->Window, window[i], sizeof window[i]);
    }
};
