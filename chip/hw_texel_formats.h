// The chip's texel formats: one constant record per format with the
// procedures that convert a level's software storage into the chip's tiled
// layout, the converters and the tiled texel addresses.
#pragma once

#include <cstdint>

#include "texture/texture_object.h"

struct GLContext;
struct PixelSpanInfo;

// Whole-level store: the level's software storage into its chip copy, at the
// level's replica offset. The texture is not read.
typedef void (*HwStoreImageProc)(TextureObject* texture, MipLevel* level);
// Sub-image store: the rectangle the destination side of the span describes.
typedef void (*HwStoreSubImageProc)(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);
// Converts one texel (or one Qarn block) and returns the source past it.
typedef const uint8_t* (*HwTexelConverter)(const uint8_t* source, uint8_t* destination);
// Byte offset of texel (x, y) in the tiled layout of stored width W.
typedef uint32_t (*HwTexelAddressProc)(int32_t storedWidth, int32_t x, int32_t y);

struct HwTexelFormat {
    HwStoreImageProc StoreImage;
    HwStoreSubImageProc StoreSubImage;
    uint32_t Reserved[3];  // 32, 64, 0; nothing reads them
    uint32_t BitsPerTexel;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;  // descriptive only
    HwTexelConverter Converter;
    HwTexelAddressProc TexelAddress;
};

// The records in table order.
enum : int32_t {
    HwTexelLuminance8888,
    HwTexelLuminance4444,
    HwTexelLuminanceAlpha8888,
    HwTexelLuminanceAlpha4444,
    HwTexelRgb8888,
    HwTexelRgb4444,
    HwTexelRgb1555,
    HwTexelRgb565,
    HwTexelQarn,
    HwTexelRgba8888,
    HwTexelRgba4444,
    HwTexelRgba1555,
    HwTexelAlpha8888,
    HwTexelAlpha4444,
    HwTexelIntensity8888,
    HwTexelIntensity4444,
    HwTexelIndex8,
    HwTexelFormatCount
};

extern const HwTexelFormat HwTexelFormats[HwTexelFormatCount];

// The chip's texel format codes (MipLevel.ChipFormatCode).
enum : uint32_t {
    ChipFormatQarn = 0,
    ChipFormatArgb8888 = 3,
    ChipFormatArgb1555 = 4,
    ChipFormatArgb4444 = 5,
    ChipFormatRgb565 = 6,
};

// Every tile of the layout is this many bytes.
enum : uint32_t { HwTileBytes = 2048 };

// Tile width in texels for a texel size: 32 for 32-bit texels, 64 otherwise.
inline int32_t HwTileWidth(uint32_t bitsPerTexel) {
    const uint32_t t = bitsPerTexel ? 1024u / bitsPerTexel : 64u;
    return static_cast<int32_t>(t < 64u ? t : 64u);
}

// Copies the record's procedures and texel size into the level.
void SetLevelHwTexelFormat(MipLevel* level, const HwTexelFormat* record);

// The level's copies of its record's procedures.
inline HwStoreImageProc LevelStoreImage(const MipLevel* m) {
    return reinterpret_cast<HwStoreImageProc>(m->Chip.ChipStoreImage);
}
inline HwStoreSubImageProc LevelStoreSubImage(const MipLevel* m) {
    return reinterpret_cast<HwStoreSubImageProc>(m->Chip.ChipStoreSubImage);
}
inline HwTexelConverter LevelConverter(const MipLevel* m) {
    return reinterpret_cast<HwTexelConverter>(m->Chip.ChipConverter);
}
inline HwTexelAddressProc LevelTexelAddress(const MipLevel* m) {
    return reinterpret_cast<HwTexelAddressProc>(m->Chip.ChipTexelAddress);
}

// Converters; the 16-bit results write two bytes only.
#define PONTREL_HW_TEXEL_CONVERTERS(X) \
    X(ConvertAlphaTo4444)              \
    X(ConvertAlphaTo8888)              \
    X(CopyTexel8)                      \
    X(ConvertIntensityTo4444)          \
    X(ConvertIntensityTo8888)          \
    X(ConvertLuminanceTo4444)          \
    X(ConvertLuminanceTo8888)          \
    X(ConvertLuminanceAlphaTo4444)     \
    X(ConvertLuminanceAlphaTo8888)     \
    X(ConvertRgbTo1555)                \
    X(ConvertRgbTo4444)                \
    X(ConvertRgbTo565)                 \
    X(ConvertRgbTo8888)                \
    X(ConvertRgbaTo1555)               \
    X(ConvertRgbaTo4444)               \
    X(ConvertRgbaTo8888)               \
    X(ConvertLuminanceTo1555)          \
    X(CopyQarnBlock)                   \
    X(ConvertQarnBlockFlipped)

#define PONTREL_DECLARE_HW_CONVERTER(name) const uint8_t* name(const uint8_t* source, uint8_t* destination);
PONTREL_HW_TEXEL_CONVERTERS(PONTREL_DECLARE_HW_CONVERTER)
#undef PONTREL_DECLARE_HW_CONVERTER

// Tiled addresses by texel size; coordinates are taken to 11 bits.
uint32_t TiledTexelOffset32(int32_t storedWidth, int32_t x, int32_t y);
uint32_t TiledTexelOffset16(int32_t storedWidth, int32_t x, int32_t y);
uint32_t TiledTexelOffset8(int32_t storedWidth, int32_t x, int32_t y);
// The offset of the 8-byte Qarn block that holds the texel.
uint32_t TiledTexelOffset4(int32_t storedWidth, int32_t x, int32_t y);

// Where a level's texel (x, y) goes before the replica offset: folded,
// narrow bands side by side, or plain.
struct HwTexelPlacement {
    int32_t StoredWidth;  // raised to 8
    int32_t TileWidth;
    int32_t BandRows;  // narrow: rows of the level per 8-row band of the tile (8T / W); 0 otherwise
    uint8_t Fold;      // pairs of tile-wide column groups share one column group
};
// compressed: the Qarn stores, which fold only when the level asks for it.
HwTexelPlacement PlaceLevelTexels(const MipLevel* level, bool compressed);
inline void PlaceTexel(const HwTexelPlacement& p, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut) {
    const int32_t t = p.TileWidth;
    if (p.Fold) {
        *xOut = (x / (2 * t)) * t + x % t;
        *yOut = y + 8 * ((x / t) % 2);
    } else if (p.BandRows) {
        *xOut = ((y / 8) * p.StoredWidth) % t + x;
        *yOut = (y / p.BandRows) * 8 + y % 8;
    } else {
        *xOut = x;
        *yOut = y;
    }
}

// Stores (StoreImage / StoreSubImage of the records).
void StoreTiledImage(TextureObject* texture, MipLevel* level);
void StoreTiledSubImage(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);
void StoreTiledSubImage565(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);
void StoreTiledSubImageRgb8888(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);
void StoreTiledSubImageRgba8888(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);
void StoreCompressedImage(TextureObject* texture, MipLevel* level);
// Block rows from the last to the first: a stream whose first block row is
// the top of the image becomes a chip copy with the first GL row at the bottom.
void StoreCompressedImageFlipped(TextureObject* texture, MipLevel* level);
void NoSubImage(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);

// Sizes, allocates and stores one Qarn level whose block stream lies at the
// span's source data; a level the allocator refuses is left without a chip copy.
void LayoutCompressedLevel(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
