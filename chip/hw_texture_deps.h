// What the chip texture objects call of the chip texel formats, their stores
// and the Qarn encoder. Declared weak while those parts are not linked in:
// a missing store leaves a level without a chip copy, so its texture is
// drawn in software. STAND-IN: replaced by the texel-format and encoder
// headers once they land.
#pragma once

#include <cstdint>

struct GLContext;
struct HwTexelFormat;
struct MipLevel;
struct MipLevelChip;
struct PixelSpanInfo;
struct TextureObject;

#define PONTREL_HW_WEAK __attribute__((weak))

typedef void (*HwStoreImageProc)(TextureObject* texture, MipLevel* level);
typedef void (*HwStoreSubImageProc)(TextureObject* texture, MipLevel* level, PixelSpanInfo* span);
typedef const uint8_t* (*HwTexelConverter)(const uint8_t* source, uint8_t* destination);

// The record of the table by its number (0..16).
PONTREL_HW_WEAK const HwTexelFormat* HwTexelFormatRecord(int32_t number);
// Copies the record's procedures and texel size into the level.
PONTREL_HW_WEAK void CopyHwTexelRecord(const HwTexelFormat* record, MipLevelChip* chip);

PONTREL_HW_WEAK void StoreCompressedImageFlipped(TextureObject* texture, MipLevel* level);
PONTREL_HW_WEAK const uint8_t* ConvertQarnBlockFlipped(const uint8_t* source, uint8_t* destination);
PONTREL_HW_WEAK void LayoutCompressedLevel(GLContext* gc, PixelSpanInfo* image, TextureObject* texture, int32_t level);

// Palette entry converters.
PONTREL_HW_WEAK const uint8_t* ConvertAlphaTo4444(const uint8_t* source, uint8_t* destination);
PONTREL_HW_WEAK const uint8_t* ConvertLuminanceTo1555(const uint8_t* source, uint8_t* destination);
PONTREL_HW_WEAK const uint8_t* ConvertLuminanceAlphaTo4444(const uint8_t* source, uint8_t* destination);
PONTREL_HW_WEAK const uint8_t* ConvertIntensityTo4444(const uint8_t* source, uint8_t* destination);
PONTREL_HW_WEAK const uint8_t* ConvertRgbTo565(const uint8_t* source, uint8_t* destination);
PONTREL_HW_WEAK const uint8_t* ConvertRgbaTo4444(const uint8_t* source, uint8_t* destination);

// The chip's Qarn encoder: ceil(width/4) x ceil(height/4) blocks of 8 bytes
// through the context's allocator (the caller frees them); null when
// refused.
PONTREL_HW_WEAK uint8_t* CompressQarnLevelHw(GLContext* gc, int32_t width, int32_t height, int32_t bitsPerPixel,
                                             const void* pixels, uint32_t* size, int32_t inputMode);

#undef PONTREL_HW_WEAK
