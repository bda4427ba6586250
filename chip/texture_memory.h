// Texture memory: the process's registry of chip textures, the residency
// order of their images, and the uploads of images and palettes into local
// or AGP memory through the DirectDraw heaps.
//
// A texture's image is resident from a successful upload until it is
// evicted: then TextureObject.VramImage is its block, ImageState is 3 and
// level 0's VramAddress is the block's first byte (with AGP textures level
// 0's ChipAddress is the chip's address of it, 0xFFFFFFFF when the virtual
// device refused). Otherwise VramImage is 0 and ImageState 1. Palettes
// likewise: VramPalette and PaletteState 3.
#pragma once

#include <cstdint>

#include "include/texture_memory.h"

struct GLContext;
struct TextureObject;

// A palette block: 256 16-bit entries.
enum : uint32_t { HwPaletteBytes = 512 };

void AcquireTextureManager(GLContext* gc);
void ReleaseTextureManagerHw(GLContext* gc);

// The registry: every object CreateHwTexture makes, until its destruction.
void RegisterHwTexture(GLContext* gc, TextureObject* texture);
void UnregisterHwTexture(TextureMemoryManager* manager, TextureObject* texture);
// Joins the residency order at its newest end; the slot, or -1 when the
// order could not grow.
int32_t AddResidentTexture(GLContext* gc, TextureMemoryManager* manager, TextureObject* texture);
// Every registered texture gives its video memory back (the display mode
// changed).
void EvictAllTextures(TextureMemoryManager* manager);

// What a fresh upload of the image takes: the block's size, the levels
// placed one after the other (those wider or higher than 4 texels) and all
// levels placed.
struct HwImageLayout {
    uint32_t Size;
    int32_t LargeLevels;
    int32_t UploadedLevels;
};
HwImageLayout ComputeHwImageLayout(GLContext* gc, const TextureObject* texture);

// TextureObject.UploadImage and UploadPalette: 1 when resident afterwards,
// 0 when nothing could be placed.
int32_t UploadTexture(GLContext* gc, TextureObject* texture);
int32_t UploadTextureAgp(GLContext* gc, TextureObject* texture);
int32_t UploadPalette(GLContext* gc, TextureObject* texture);
int32_t UploadPaletteAgp(GLContext* gc, TextureObject* texture);
