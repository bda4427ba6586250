// The 4 x 4 ordered dither that every dithering store of the software
// rasterisers uses, indexed [y & 3][x & 3] with window coordinates.
#pragma once

#include <cstdint>

inline constexpr uint8_t DitherMatrix[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

namespace dither_detail {
struct OffsetTable {
    float Entries[4][4];
    constexpr OffsetTable() : Entries() {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) Entries[y][x] = (2.0f * DitherMatrix[y][x] - 15.0f) / 32.0f;
    }
};
inline constexpr OffsetTable Offsets;
}  // namespace dither_detail

// (2 x DitherMatrix + 1) / 32 - 0.5, from -0.46875 to 0.46875: added to a
// value that is then rounded to nearest. No entry is 0, so rounding never
// meets a tie for a value halfway between two levels.
inline constexpr const float (&DitherOffsetTable)[4][4] = dither_detail::Offsets.Entries;

// The offset a truncating store adds: 1/32 .. 31/32.
inline float DitherTruncOffset(int32_t x, int32_t y) { return DitherOffsetTable[y & 3][x & 3] + 0.5f; }
