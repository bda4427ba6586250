// The chip's vertex: eight little-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwVertex {
    float X;         // window x less HwBiasX
    float Y;         // window y less HwBiasY
    float Z;         // window z, with the polygon offset in effect
    float Rhw;       // 1.0 untextured, 1/w x q textured
    uint32_t Color;  // A << 24 | R << 16 | G << 8 | B
    uint32_t Specular;  // fog factor x 255 in bits 24..31
    float S;
    float T;
};
static_assert(sizeof(HwVertex) == 32, "the chip reads 32-byte vertices");
static_assert(offsetof(HwVertex, Color) == 16 && offsetof(HwVertex, Specular) == 20, "vertex layout");
