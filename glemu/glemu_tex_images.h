// Client images as the emulation's textures take them, and the level sizes
// both the emulation and its cache files use.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

enum : int32_t {
    GLemuMaxTextureSize = 2048,
    GLemuMaxLevels = 12,
};

// What a client image is converted to: 32-bit words (red in bits 0-7, green
// 8-15, blue 16-23, alpha 24-31), or one byte of luminance or of index per texel.
enum GLemuTexelTarget : uint32_t {
    GLemuTarget32 = 1,
    GLemuTarget8 = 2,
    GLemuTargetIndex = 3,
};

// The client's width x height image of the format and type, read within its
// rows under the unpack state (rows aligned to 4 bytes), converted to tightly
// packed texels of the target; indices reach 32-bit texels through the
// shared palette. Heap memory (GLemuFree), or null for a format or type it
// does not read, a target the format cannot give, or no memory.
uint8_t* GLemuConvertImage(GLenum format, GLenum type, int32_t width, int32_t height, const void* pixels,
                           GLemuTexelTarget target);
// Whether GLemuConvertImage reads the format and type into the target.
bool GLemuConvertible(GLenum format, GLenum type, GLemuTexelTarget target);

// The internal format's class: 1 luminance, 3 colour, 4 colour and alpha,
// 0 a format the emulation does not store.
uint32_t GLemuInternalClass(GLint internalFormat);

// The size of a level: halved (rounding up) once per level.
inline uint32_t GLemuLevelSize(uint32_t size, uint32_t level) {
    for (; level > 0 && size > 1; --level) size = (size + 1) / 2;
    return size;
}
// floor(log2(max(width, height))) + 1.
uint32_t GLemuFullLevels(uint32_t width, uint32_t height);
// Bytes of the Qarn colour blocks of levels 0 to levels - 1.
uint64_t GLemuQarnChainBytes(uint32_t width, uint32_t height, uint32_t levels);
