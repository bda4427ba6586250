// Texture objects made by the chip back-end: every level keeps, beside its
// software storage, a copy in the chip's tiled texel layout in system
// memory, which the texture memory (chip/texture_memory.h) uploads.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

struct GLContext;
struct HwTexelFormat;
struct PixelSpanInfo;
struct TextureObject;

// The device hook: takes the texture memory and installs the constructor.
void InitHwTextures(GLContext* gc);
// The four level-store slots of the context, as make-current sets them.
void InstallHwTextureProcs(GLContext* gc);

TextureObject* CreateHwTexture(GLContext* gc, uint32_t name, int32_t targetIndex);
void DestroyHwTexture(GLContext* gc, TextureObject* texture);
uint8_t* AllocMipLevelHw(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat, GLsizei width,
                         GLsizei height, GLsizei depth, GLint border, int32_t dimension);
void FreeMipLevelHw(GLContext* gc, TextureObject* texture, int32_t level);

// The chip texel format for a level whose software storage has the internal
// format formatClass, asked for as requested; null for a class the chip has
// no format for. code: 0 Qarn, 3 ARGB 8888, 4 ARGB 1555, 5 ARGB 4444,
// 6 RGB 565 (left alone for colour indexes, whose palette decides).
// The record's number (0..16), or -1.
int32_t ChooseHwTexelRecord(GLContext* gc, uint32_t formatClass, uint32_t requested, uint32_t* code);
const HwTexelFormat* ChooseHwTexelFormat(GLContext* gc, uint32_t formatClass, uint32_t requested, uint32_t* code);

// The size of a level's chip copy and how often a small level repeats.
struct HwChipCopyShape {
    uint32_t Size;
    uint8_t RepeatX, RepeatY;
    uint8_t FoldRows;
};
// width and height without the border; bitsPerTexel 8, 16 or 32.
HwChipCopyShape ComputeHwChipCopyShape(int32_t width, int32_t height, uint32_t bitsPerTexel);

void StoreTexImageHw(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
void StoreTexSubImageHw(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
void CopyTexImageHw(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
void StoreQarnLevel(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
void QarnLevelNop(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);

// ColorTable.StoreEntries: the table's entries, then the chip palette.
void SetTexturePalette(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, uint8_t flag);
