// The chip's lines, entries 0..31 of HwPrimitiveTable. The chip has no line
// primitive: an aliased line is a quad of integer width along the minor
// axis, sent as a four-vertex strip and a zero-area triangle that closes
// it; an antialiased line a six-vertex strip whose outer edges have alpha
// 0, so that the chip's interpolation fades it towards both edges.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// The members' state bits, the table index.
enum : uint32_t {
    HwLineSmooth = 0x1,        // each endpoint's own colour, else the second's
    HwLineDepth = 0x2,         // z from the vertices, else 1.0 or left out
    HwLineRects = 0x4,         // once per visible rectangle
    HwLineFog = 0x8,           // the fog factor in the specular word
    HwLineAntialiased = 0x10,  // the six-vertex strip
    HwLineMembers = 32,
};

// RenderLineProc.
template <uint32_t State>
void HwLineEmitter(GLContext* gc, VertexRecord* a, VertexRecord* b);

#define PONTREL_HW_LINE_MEMBER(State) \
    extern template void HwLineEmitter<State>(GLContext*, VertexRecord*, VertexRecord*);
#define PONTREL_HW_LINE_MEMBERS_8(First)   \
    PONTREL_HW_LINE_MEMBER(First + 0)      \
    PONTREL_HW_LINE_MEMBER(First + 1)      \
    PONTREL_HW_LINE_MEMBER(First + 2)      \
    PONTREL_HW_LINE_MEMBER(First + 3)      \
    PONTREL_HW_LINE_MEMBER(First + 4)      \
    PONTREL_HW_LINE_MEMBER(First + 5)      \
    PONTREL_HW_LINE_MEMBER(First + 6)      \
    PONTREL_HW_LINE_MEMBER(First + 7)
PONTREL_HW_LINE_MEMBERS_8(0)
PONTREL_HW_LINE_MEMBERS_8(8)
PONTREL_HW_LINE_MEMBERS_8(16)
PONTREL_HW_LINE_MEMBERS_8(24)
#undef PONTREL_HW_LINE_MEMBER
