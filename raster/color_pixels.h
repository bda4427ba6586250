// Addressing and channel packing shared by the colour buffer's stores,
// span stores and clears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "include/enable_bits.h"
#include "include/gl_context.h"

namespace color_pixels {

inline uint8_t* PixelAddress(const ColorBuffer* buffer, int32_t x, int32_t y) {
    const BufferBase& base = buffer->Base;
    const ContextConstants& constants = base.BufferOwner->Constants;
    const int32_t row = y - constants.WindowBiasY + base.BufferOriginY;
    const int32_t column = x - constants.WindowBiasX + base.BufferOriginX;
    const ptrdiff_t index = ptrdiff_t(row) * base.BufferOuterWidth + column;
    return base.BufferBaseAddress + index * ptrdiff_t(base.BufferElementSize);
}

template <typename Word>
inline Word* ElementAt(const ColorBuffer* buffer, int32_t x, int32_t y) {
    return reinterpret_cast<Word*>(PixelAddress(buffer, x, y));
}

// Bits a store may change are written from s, all others stay: the
// channels outside WriteMask and any bits no channel owns (the spare byte
// of a 32-bit pixel without alpha).
inline uint32_t MergeMasked(uint32_t d, uint32_t s, uint32_t writeMask) { return (d & ~writeMask) | (s & writeMask); }

// [0, max]; negatives and NaN give 0.
inline float ClampChannel(float v, float max) { return v > 0.0f ? (v < max ? v : max) : 0.0f; }

// trunc(v + offset), offset in (0, 1), never above the channel's maximum, so
// an overshooting colour cannot carry into the next channel.
// The sum is never negative, so the signed conversion (one instruction on
// this processor, where the unsigned one is a branch) truncates the same.
inline uint32_t TruncChannel(float v, float offset, int32_t max) {
    const uint32_t i = uint32_t(int32_t(ClampChannel(v, float(max)) + offset));
    return i > uint32_t(max) ? uint32_t(max) : i;
}

// Nearest integer by adding 1.5 x 2^23 and taking the mantissa; exact for
// |v| < 2^22, ties to even.
inline int32_t RoundFast(float v) {
    const float biased = v + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return int32_t(bits) - 0x4B400000;
}

// round(v + dither), dither in (-0.5, 0.5), kept to [0, max].
inline uint32_t RoundChannel(float v, float dither, int32_t max) {
    const int32_t i = RoundFast(ClampChannel(v, float(max)) + dither);
    return i < 0 ? 0u : (i > max ? uint32_t(max) : uint32_t(i));
}

inline uint32_t PackTruncRgb(const ColorBuffer* b, const float* color, float offset) {
    return TruncChannel(color[0], offset, b->RedMax) << b->RedShift |
           TruncChannel(color[1], offset, b->GreenMax) << b->GreenShift |
           TruncChannel(color[2], offset, b->BlueMax) << b->BlueShift;
}

inline uint32_t PackRoundRgb(const ColorBuffer* b, const float* color, float dither) {
    return RoundChannel(color[0], dither, b->RedMax) << b->RedShift |
           RoundChannel(color[1], dither, b->GreenMax) << b->GreenShift |
           RoundChannel(color[2], dither, b->BlueMax) << b->BlueShift;
}

// The channels of a stored pixel in frame-buffer units; without alpha bits
// alpha is full.
template <bool WithAlpha>
inline void UnpackRgb(const ColorBuffer* b, uint32_t word, float* out) {
    out[0] = float((word >> b->RedShift) & uint32_t(b->RedMax));
    out[1] = float((word >> b->GreenShift) & uint32_t(b->GreenMax));
    out[2] = float((word >> b->BlueShift) & uint32_t(b->BlueMax));
    if constexpr (WithAlpha)
        out[3] = float((word >> b->AlphaShift) & uint32_t(b->AlphaMax));
    else
        out[3] = b->AlphaScale;
}

// The bits of every channel of the visual, alpha included.
inline uint32_t ChannelUnion(const GLContext* gc) {
    const PixelModeRecord& v = gc->Visual;
    return v.RedMask | v.GreenMask | v.BlueMask | v.AlphaMask;
}

}  // namespace color_pixels
