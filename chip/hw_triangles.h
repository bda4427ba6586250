// The chip's triangle procedures: the render procedures pick the colours of
// the triangle's face and complete its vertices, the fill members append
// chip vertices to the vertex buffer. Nothing reaches the chip here.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// RenderTriangleProc: both polygon modes GL_FILL, by shading; any other
// polygon modes.
void RenderTriangleHwSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
void RenderTriangleHwFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
void RenderTriangleHwGeneral(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

// The HwTriangleFill members (FillTriangleProc), one per combination of
// these bits.
enum : uint32_t {
    HwFillSmooth = 0x1,   // each vertex's own colour, else the provoking vertex's
    HwFillDepth = 0x2,    // z from the vertex, with the polygon offset in effect
    HwFillTexture = 0x4,  // rhw, s and t from the texture coordinates
    HwFillFog = 0x8,      // the fog factor in the specular word
    HwFillMembers = 16,
};
template <uint32_t State>
void HwTriangleFill(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

#define PONTREL_HW_FILL_MEMBER(State) \
    extern template void HwTriangleFill<State>(GLContext*, VertexRecord*, VertexRecord*, VertexRecord*);
PONTREL_HW_FILL_MEMBER(0)
PONTREL_HW_FILL_MEMBER(1)
PONTREL_HW_FILL_MEMBER(2)
PONTREL_HW_FILL_MEMBER(3)
PONTREL_HW_FILL_MEMBER(4)
PONTREL_HW_FILL_MEMBER(5)
PONTREL_HW_FILL_MEMBER(6)
PONTREL_HW_FILL_MEMBER(7)
PONTREL_HW_FILL_MEMBER(8)
PONTREL_HW_FILL_MEMBER(9)
PONTREL_HW_FILL_MEMBER(10)
PONTREL_HW_FILL_MEMBER(11)
PONTREL_HW_FILL_MEMBER(12)
PONTREL_HW_FILL_MEMBER(13)
PONTREL_HW_FILL_MEMBER(14)
PONTREL_HW_FILL_MEMBER(15)
#undef PONTREL_HW_FILL_MEMBER
