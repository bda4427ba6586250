// Index shift and offset of the pixel transfer, shared by the general index
// and stencil stages and the lookup tables of the fast index writers, so
// both paths turn an index into the same value.
#pragma once

#include <cstdint>

#include "include/pixel_state.h"

struct IndexShift {
    int32_t Shift;   // left when positive, arithmetic right when negative
    int32_t Offset;
};

// A shift beyond the buffer's bits is taken modulo 32 and, when still
// beyond, limited to the bits. Left shifts stop at 32 and right shifts at 31,
// past which a 32-bit index gives the same result.
inline IndexShift IndexShiftFor(const PixelTransferAttribs& transfer, uint32_t bits) {
    int64_t s = transfer.IndexShift;
    if (s > int64_t(bits)) {
        s &= 31;
        if (s > int64_t(bits)) s = bits;
    }
    if (s > 32) s = 32;
    if (s < -31) s = -31;
    return {int32_t(s), transfer.IndexOffset};
}

// n shifted, plus the offset. The sum wraps at 64 bits, which leaves the low
// bits that the map masks and the buffers keep exact.
inline int64_t ShiftIndex(IndexShift rule, int32_t n) {
    const int64_t shifted = rule.Shift >= 0 ? int64_t(n) * (int64_t(1) << rule.Shift) : int64_t(n) >> -rule.Shift;
    return int64_t(uint64_t(shifted) + uint64_t(int64_t(rule.Offset)));
}
