// The index shift of the pixel transfer as it applies to a buffer of a given
// depth, shared by the general index and stencil stages and the lookup
// tables of the fast index writers, so both paths turn an index into the
// same value (with ShiftedIndex for the arithmetic).
#pragma once

#include <cstdint>

// A shift beyond the buffer's bits is taken modulo 32 and, when still
// beyond, limited to the bits.
inline int32_t LimitedIndexShift(int32_t shift, uint32_t bits) {
    if (int64_t(shift) > int64_t(bits)) {
        shift &= 31;
        if (int64_t(shift) > int64_t(bits)) shift = int32_t(bits);
    }
    return shift;
}
