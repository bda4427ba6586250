// The integer base-2 logarithm, shared by every subsystem that turns sizes
// into shifts.
#pragma once

#include <cstdint>

// The largest n with 2^n <= x; 0 for 0 and 1.
constexpr uint32_t FloorLog2(uint32_t x) {
    uint32_t n = 0;
    while (x >>= 1) ++n;
    return n;
}
