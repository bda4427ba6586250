// The index shift of the pixel transfer as it applies to a buffer of a given
// depth, shared by the general index and stencil stages and the lookup
// tables of the fast index writers, so both paths turn an index into the
// same value (with ShiftedIndex for the arithmetic).
#pragma once

#include <cstdint>

// A shift past the buffer's bits leaves in them what a shift of exactly the
// bits leaves (the offset alone), so it stops there: the index stays small
// enough for the float spans to carry exactly.
inline int32_t LimitedIndexShift(int32_t shift, uint32_t bits) {
    return int64_t(shift) > int64_t(bits) ? int32_t(bits) : shift;
}
