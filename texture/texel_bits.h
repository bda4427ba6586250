// Packing of 8-bit components into the 16-bit texel words, keeping the top
// bits of each component. Shared by the pixel packers and the chip's texel
// converters.
#pragma once

#include <cstdint>

// red 10-14, green 5-9, blue 0-4
inline uint32_t Bits555(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
// red 11-15, green 5-10, blue 0-4
inline uint32_t Bits565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
// alpha 12-15, red 8-11, green 4-7, blue 0-3
inline uint32_t Bits4444(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
}
