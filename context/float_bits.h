// Floats read as their bit patterns. Tests made on the pattern need no float
// compare: -0.0 and NaNs take the branch their bits give, and no comparison
// of a NaN is ever made.
#pragma once

#include <bit>
#include <cstdint>

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// The pattern as a signed integer: negative exactly when the sign bit is set,
// and ordered as the floats are among the positive ones.
inline int32_t SignedBits(float f) { return std::bit_cast<int32_t>(f); }

inline float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// +0.0 or -0.0.
inline bool IsZero(float f) { return (Bits(f) & 0x7FFFFFFFu) == 0; }

// Set for -0.0 and negative NaNs too.
inline bool SignBitSet(float f) { return (Bits(f) & 0x80000000u) != 0; }
