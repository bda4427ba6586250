// What the chip's point and line procedures share: they write their
// commands to the command port at once instead of batching them, after
// whatever the vertex buffer holds and after the pending register state.
#pragma once

#include <cmath>
#include <cstdint>

#include "chip/hw_vertex.h"
#include "context/float_int.h"
#include "include/gl_context.h"

// The fog factor x 255, rounded to nearest, in bits 24..31.
inline uint32_t HwFogWord(float factor) { return NearestByte(factor * 255.0f) << 24; }

inline bool HwWindowFinite(const VertexRecord* v) {
    return std::isfinite(v->Window[0]) && std::isfinite(v->Window[1]) && std::isfinite(v->Window[2]);
}

// Buffered triangles go out first, so the chip draws in the order of the
// calls; then the dirty register groups.
void HwBeforeImmediatePrimitive(GLContext* gc);

// The command word, then the n vertices whole, each followed by a drain of
// the write buffers. The caller has reserved 1 + 8 x n words.
void HwSendWholeVertices(GLContext* gc, uint32_t command, const HwVertex* v, uint32_t n);

// After a primitive drawn once per visible rectangle: the next flush puts
// the state's own scissor back.
void HwScissorLeftToRects(GLContext* gc);
