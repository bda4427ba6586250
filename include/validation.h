// What validation derives for the vertex paths.
#pragma once

#include <cstdint>

// Masks of VertexRecord flag bits that vertex completion must provide
// (0x1 front colour, 0x2 back colour, 0x4 texture coordinates, 0x8 eye
// normal, 0x10 eye coordinates, 0x40 fog; 0x1000 under two-sided lighting).
struct VertexNeeds {
    uint32_t NeedsUnlit;
    uint32_t NeedsFront;
    uint32_t NeedsBack;
    uint32_t NeedsFlush;  // 0 when nothing pending must be completed before a material change
};
