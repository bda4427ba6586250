// Texture objects and their levels, the per-context bindings and the entry
// points of the texture name space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_types.h"
#include "include/texture_state.h"
#include "texture/color_table.h"

struct GLContext;
struct PixelSpanInfo;
struct TexelFormat;
struct MipLevel;
struct TextureObject;

// Reads texel (t, s) of a level as bytes R, G, B, A, writing only the
// components its layout has; r is a third coordinate the 2-D layouts ignore.
typedef void (*TexelExtractProc)(const MipLevel* level, const TextureObject* texture, int32_t r, int32_t t, int32_t s,
                                 uint8_t* out);
typedef int32_t (*TextureUploadProc)(GLContext* gc, TextureObject* texture);
typedef void (*TextureStoreProc)(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
typedef void (*TextureEnvProc)(GLContext* gc, float* color, const uint8_t* texel);
// Filters a texel out of the object at level-of-detail lambda.
typedef void (*TextureFilterProc)(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s, float t);
// Samples one level.
typedef void (*TextureSamplerProc)(GLContext* gc, const TextureObject* texture, const MipLevel* level, float s, float t,
                                   uint8_t* texel);
typedef uint8_t* (*TextureAllocLevelProc)(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat,
                                          GLsizei width, GLsizei height, GLsizei depth, GLint border,
                                          int32_t dimension);
typedef void (*TextureFreeLevelProc)(GLContext* gc, TextureObject* texture, int32_t level);
typedef void (*TextureDestroyProc)(GLContext* gc, TextureObject* texture);

// The chip copy of a level; filled by the chip back-end only.
struct MipLevelChip {
    void* VramAddress;
    uint32_t ChipAddress;
    uint32_t ChipBitsPerTexel;
    void* ChipStoreImage;
    void* ChipStoreSubImage;
    uint8_t RepeatX, RepeatY;
    uint8_t ChipFoldRows;
    int32_t StoredWidth, StoredHeight;
    uint32_t ChipFormatCode;
    void* ChipConverter;
    void* ChipTexelAddress;
    int32_t ReplicaX, ReplicaY;
    uint8_t* ChipImage;
    uint32_t ChipImageSize;
    uint8_t* QarnData;
    uint32_t QarnDataSize;
};

struct MipLevel {
    uint8_t* Data;  // bits per texel x Width x Height / 8 + 8 bytes; null for an empty level
    void* AuxBuffer;
    int32_t Width, Height, Depth;  // with the border
    int32_t TexelCount;            // Width x Height
    int32_t InnerWidth, InnerHeight, InnerDepth;
    float InnerWidthF, InnerHeightF, InnerDepthF;
    int32_t Log2Width, Log2Height, Log2Depth;
    int32_t Border;
    uint32_t RequestedFormat;  // 1 for an empty level
    uint32_t BaseFormat;
    uint32_t StorageFormat;
    const TexelFormat* Format;
    int32_t RedBits, GreenBits, BlueBits, AlphaBits, LuminanceBits, IntensityBits;
    TexelExtractProc Extract;  // NopProc for an empty or proxy level
    MipLevelChip Chip;
};

// The chip fields of an object; filled by the chip back-end only.
struct TextureObjectChip {
    uint32_t VramImageSize;
    void* VramImage;
    int32_t LargeLevels;
    int32_t UploadedLevels;
    int32_t NextResident;
    uint32_t VramHeap;
    uint8_t MipChainDiffers;
    uint16_t* PaletteCopy;
    void* VramPalette;
    uint32_t VramPaletteHeap;
    uint32_t PaletteChipAddress;
};

enum : uint32_t {
    TextureImageUpload = 1,    // the image or palette must be (re)uploaded
    TextureImageResident = 3,
};

struct TextureObject {
    int32_t RefCount;  // the name table's, each binding's, each running look-up's
    uint32_t ImageState;
    uint32_t PaletteState;
    GLContext* Owner;
    // Mirrored by the target's TexParamBlock, in the same order.
    uint32_t WrapS, WrapT, MinFilter, MagFilter;
    float BorderColor[4];
    uint32_t Name;
    float Priority;
    int32_t LevelCount;  // length of a full chain for the last allocated level's size
    MipLevel** Levels;   // MaxTextureLevels pointers into one block of records
    int32_t Dimension;   // 1 or 2; 0 for the shared palette
    int32_t MaxLevel;    // the largest base-2 size of level 0
    float LodThreshold;
    struct ColorTable* Palette;  // the own table, or the shared palette's while that is enabled
    struct ColorTable ColorTable;
    uint32_t BaseFormat;
    TextureUploadProc UploadImage;
    TextureUploadProc UploadPalette;
    TextureStoreProc StoreImage;
    TextureStoreProc CopyImage;
    TextureStoreProc StoreSubImage;
    void (*SampleProc)(GLContext* gc, float* color, float s, float t, float rhoSquared);
    TextureEnvProc EnvProc;
    TextureFilterProc MagnifyProc;
    TextureFilterProc MinifyProc;
    TextureSamplerProc LinearSampler;
    TextureSamplerProc NearestSampler;
    const TexelFormat* LastTexelFormat;
    uint32_t CreatedName;
    int32_t TargetIndex;  // 0..4
    TextureAllocLevelProc AllocLevel;
    TextureFreeLevelProc FreeLevel;
    TextureDestroyProc Destroy;
    TextureObjectChip Chip;
};

// The eight parameter words and the bound name and priority line up with
// the parameter block, which binding copies in and out as one piece.
static_assert(offsetof(TextureObject, Priority) - offsetof(TextureObject, WrapS) ==
                  offsetof(TexParamBlock, Priority) - offsetof(TexParamBlock, WrapS),
              "parameter words mirror the block");

// The object's parameter words seen as a parameter block.
inline TexParamBlock* TextureParams(TextureObject* t) { return reinterpret_cast<TexParamBlock*>(&t->WrapS); }
inline const TexParamBlock* TextureParams(const TextureObject* t) {
    return reinterpret_cast<const TexParamBlock*>(&t->WrapS);
}

enum : int32_t {
    TextureTarget1D = 0,
    TextureTarget2D = 1,
    TextureTargetProxy1D = 2,
    TextureTargetProxy2D = 3,
    TextureTargetSharedPalette = 4,
};

// Context life.
bool InitTextureState(GLContext* gc);
void DefaultTextureState(GLContext* gc);
void FreeTextureState(GLContext* gc);
// Gives up the context's texture names and takes those of source.
void ShareTextureNames(GLContext* gc, GLContext* source);

// Look-ups; null for any other target.
TexParamBlock* TexParamsForTarget(GLContext* gc, GLenum target);
TexParamBlock* TexBindingForTarget(GLContext* gc, GLenum target);
TextureObject* BoundTextureForTarget(GLContext* gc, GLenum target);
TextureObject* SharedPaletteTexture(GLContext* gc);

// Binds name to the target index, creating the object on first use.
void BindTextureObject(GLContext* gc, int32_t targetIndex, uint32_t name);

// The software constructor, used when the device installs none.
TextureObject* CreateTextureObject(GLContext* gc, uint32_t name, int32_t targetIndex);

// Level storage.
uint8_t* AllocMipLevel(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat, GLsizei width,
                       GLsizei height, GLsizei depth, GLint border, int32_t dimension);
uint8_t* DescribeMipLevel(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLsizei depth, GLint border, int32_t dimension);
void FreeMipLevel(GLContext* gc, TextureObject* texture, int32_t level);
void FreeTextureObject(GLContext* gc, TextureObject* texture);
// The name table's release procedure for texture objects.
void ReleaseTextureObject(GLContext* gc, void* object);

// Images: argument checks shared with the copies, completeness, and the
// two sides of reading a level back (the caller computes both layouts).
TextureObject* CheckTexImageArgs(GLContext* gc, GLenum target, GLint level, GLenum internalFormat, GLint border,
                                 GLenum format, GLenum type, int32_t dimension);
TextureObject* CheckTexSubImageArgs(GLContext* gc, GLenum target, GLint level, GLenum format, GLenum type,
                                    int32_t dimension);
int32_t CheckTextureForHardware(GLContext* gc, TextureObject* texture);
void DescribeTexLevelImage(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
void InitGetTexImageSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth,
                         GLenum format, GLenum type, void* pixels);

// Bodies the list executors call with tightly unpacked images.
void TexImage1DPacked(GLContext* gc, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                      GLenum format, GLenum type, const void* pixels);
void TexImage2DPacked(GLContext* gc, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                      GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void TexSubImage1DPacked(GLContext* gc, GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                         GLenum type, const void* pixels);
void TexSubImage2DPacked(GLContext* gc, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                         GLsizei height, GLenum format, GLenum type, const void* pixels);
