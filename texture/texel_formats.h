// The software texel layouts every texture level is stored in, and the
// procedures that read one texel back as bytes R, G, B, A.
#pragma once

#include <cstdint>

#include "include/gl_types.h"
#include "texture/texture_object.h"

struct GLContext;

// Private pixel types the pixel paths convert to beside the GL ones.
enum : uint32_t {
    PixelTypePacked565 = 0,   // red 11-15, green 5-10, blue 0-4
    PixelTypePacked555 = 1,   // red 10-14, green 5-9, blue 0-4, bit 15 not read
    PixelTypePacked1555 = 2,  // alpha 15, red 10-14, green 5-9, blue 0-4
    PixelTypePacked4444 = 3,  // alpha 12-15, red 8-11, green 4-7, blue 0-3
};

// Private pixel format: luminance then alpha, two components per element.
enum : uint32_t { PixelFormatLumAlpha = 1 };

// Internal-format codes of the packed layouts that have no GL name.
enum : uint32_t {
    TexelFormatCodeRGB555 = 1,
    TexelFormatCodeRGBA4Alt = 2,
    TexelFormatCodeRGB5A1Alt = 3,
};

struct TexelFormat {
    uint32_t InternalFormat;
    int32_t RedBits, GreenBits, BlueBits, AlphaBits, LuminanceBits, IntensityBits;
    int32_t BitsPerTexel;
    uint32_t StorageGLFormat, StorageGLType, StorageAlignment;
    TexelExtractProc Extract;        // levels without a border
    TexelExtractProc ExtractBorder;  // levels with a border
    void* StoreStage;                // extra span stages; no record sets them
    void* LoadStage;
};

// The records in table order.
enum : int32_t {
    TexelFormatL8,
    TexelFormatLA8,
    TexelFormatRGB8,
    TexelFormatR3G3B2,
    TexelFormatRGB555,
    TexelFormatRGB565,
    TexelFormatRGBA8,
    TexelFormatRGBA4,
    TexelFormatRGBA4Alt,
    TexelFormatRGB5A1,
    TexelFormatRGB5A1Alt,
    TexelFormatA8,
    TexelFormatI8,
    TexelFormatCI8,
    TexelFormatCI16,
    TexelFormatCount
};

extern const TexelFormat TexelFormats[TexelFormatCount];

// Maps a requested internal format to its record and base format; null
// (base format unchanged) for a format no record stores.
const TexelFormat* ChooseTexelFormat(GLenum internalFormat, GLenum* baseFormat);

// Extract procedures: (level, texture, r, t, s, out RGBA bytes).
#define PONTREL_TEXEL_EXTRACTS(X) \
    X(L8)                         \
    X(LA8)                        \
    X(RGB8)                       \
    X(R3G3B2)                     \
    X(RGB555)                     \
    X(RGB565)                     \
    X(RGBA8)                      \
    X(RGBA4)                      \
    X(RGBA4Alt)                   \
    X(RGB5A1)                     \
    X(RGB5A1Alt)                  \
    X(A8)                         \
    X(I8)                         \
    X(CI8)                        \
    X(CI16)

#define PONTREL_DECLARE_EXTRACT(name)                                                                             \
    void ExtractTexel##name(const MipLevel* level, const TextureObject* texture, int32_t r, int32_t t, int32_t s, \
                            uint8_t* out);                                                                        \
    void ExtractTexel##name##Border(const MipLevel* level, const TextureObject* texture, int32_t r, int32_t t,    \
                                    int32_t s, uint8_t* out);
PONTREL_TEXEL_EXTRACTS(PONTREL_DECLARE_EXTRACT)
#undef PONTREL_DECLARE_EXTRACT
