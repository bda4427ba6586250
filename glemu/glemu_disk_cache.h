// Compression of the emulation's textures into Qarn blocks, with their mip
// chain, and the cache files that keep the result for the next run.
#pragma once

#include <cstdint>

#include "chip/qarn_block.h"

// Encode flags of the one-bit-alpha input mode.
enum : uint32_t {
    GLemuQarnOpaque = 0,
    GLemuQarnOneBitAlpha = 2,
    GLemuQarnAlphaThreshold = 170,
    GLemuCacheNameLength = 8,
    GLemuCacheHeaderBytes = 116,
};

// The directory of the cache files: "vorak" under the user's cache
// directory ($XDG_CACHE_HOME, else $HOME/.cache); false when there is none.
bool GLemuCacheDirectory(char* path, uint32_t size);
// Makes the directory (and the user's cache directory), results ignored.
void GLemuMakeCacheDirectory();

// Eight characters from the texels of a width x height 32-bit image.
void TexCacheMakeName(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, char* name);
// The blocks of every level from the image's cache file (heap, GLemuFree)
// with the level count, or null when no usable file holds the image.
uint8_t* TexCacheRead(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, uint32_t* levels);
// Writes the blocks of levels into the image's cache file; a file that
// cannot be written is skipped.
void TexCacheWrite(const uint32_t* texels, uint32_t width, uint32_t height, bool alpha, uint32_t levels,
                   const QarnSurfaceDesc* output, const uint8_t* data, uint32_t bytes);

// The compressed levels of the image (heap, GLemuFree) or null. Paletted
// images (bytes per texel 1, indices into the shared palette) get one level;
// otherwise texels are 32-bit words and levels is kept.
uint8_t* QarnCompressTexture(const void* texels, uint32_t width, uint32_t height, uint32_t* levels,
                             float bytesPerTexel, bool alpha, bool paletted);
// Levels 1 and up of the 32-bit image behind level 0 at out, encoded with
// the flags; the byte count of all levels, or 0 when out of memory.
uint32_t QarnCompressMipChain(const uint32_t* texels, uint8_t* out, uint32_t width, uint32_t height,
                              uint32_t levels, uint32_t flags);
// The next level of a 32-bit image: ((width + 1) / 2) x ((height + 1) / 2),
// each texel the truncated channel average of the source texels it covers.
void BoxFilterHalve(const uint32_t* source, uint32_t* destination, uint32_t width, uint32_t height);
// (16 with an alpha form, else 8) x ceil(width / 4) x ceil(height / 4).
uint64_t QarnCompressedSize(const QarnSurfaceDesc* description, uint32_t flags);
