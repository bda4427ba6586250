// The pieces of the texel converters and tiled addresses that the stores
// also compute in line; the named procedures of the records are built on them.
#pragma once

#include <cstdint>

#include "chip/hw_texel_formats.h"
#include "texture/texel_bits.h"

namespace hw_texel {

inline void Store16(uint8_t* d, uint32_t v) {
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* d, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    d[0] = static_cast<uint8_t>(b);
    d[1] = static_cast<uint8_t>(g);
    d[2] = static_cast<uint8_t>(r);
    d[3] = static_cast<uint8_t>(a);
}
inline uint32_t Bits1555(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (a >> 7) << 15 | Bits555(r, g, b); }

// Writes a converted texel and returns the source past the In bytes read.
template <int In>
inline const uint8_t* Put16(const uint8_t* s, uint8_t* d, uint32_t v) {
    Store16(d, v);
    return s + In;
}
template <int In>
inline const uint8_t* Put32(const uint8_t* s, uint8_t* d, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    Store32(d, a, r, g, b);
    return s + In;
}

inline const uint8_t* RgbTo565(const uint8_t* s, uint8_t* d) { return Put16<3>(s, d, Bits565(s[0], s[1], s[2])); }
inline const uint8_t* RgbTo8888(const uint8_t* s, uint8_t* d) { return Put32<3>(s, d, 0xFF, s[0], s[1], s[2]); }
inline const uint8_t* RgbaTo8888(const uint8_t* s, uint8_t* d) { return Put32<4>(s, d, s[3], s[0], s[1], s[2]); }

inline uint32_t Coord(int32_t v) { return static_cast<uint32_t>(v) & 0x7FFu; }

// The tile's place: tiles row by row, ceil(W / tile width) to a row.
template <int TileShiftX, int TileShiftY>
inline uint32_t TileBase(int32_t storedWidth, uint32_t x, uint32_t y) {
    const uint32_t perRow = (static_cast<uint32_t>(storedWidth) + (1u << TileShiftX) - 1u) >> TileShiftX;
    return ((y >> TileShiftY) * perRow + (x >> TileShiftX)) * HwTileBytes;
}

inline uint32_t Offset32(int32_t storedWidth, int32_t xi, int32_t yi) {
    const uint32_t x = Coord(xi), y = Coord(yi);
    return TileBase<5, 4>(storedWidth, x, y) + ((y >> 3 & 1u) << 10) + ((x >> 2 & 7u) << 7) + ((y & 7u) << 4) +
           ((x & 3u) << 2);
}
inline uint32_t Offset16(int32_t storedWidth, int32_t xi, int32_t yi) {
    const uint32_t x = Coord(xi), y = Coord(yi);
    return TileBase<6, 4>(storedWidth, x, y) + ((y >> 3 & 1u) << 10) + ((x >> 2 & 15u) << 6) + ((y & 7u) << 3) +
           ((x & 3u) << 1);
}

}  // namespace hw_texel
