// What the image and copy entries share beyond the object header.
#pragma once

#include <cstdint>

#include "context/state_entry.h"
#include "texture/pixel_span.h"
#include "texture/texture_object.h"

void FlushTextureWork(GLContext* gc);
// The texture state changed: validate before the next primitive.
void MarkTextureChanged(GLContext* gc);
// Inner sizes of images: 0 or a power of two.
inline bool PowerOfTwoOrZero(int64_t n) { return n >= 0 && (n & (n - 1)) == 0; }

// A sub-rectangle side of size texels from offset lies inside a level side of
// whole texels, border included; in 64 bits, so no sum wraps.
bool SubRectFits(const MipLevel* level, int64_t offset, int64_t size, int64_t whole);
// The level's storage as the span's destination, skipping skipPixels texels
// and skipRows rows (a 1-D level's border row is skipped besides). False
// when the level has no storage.
bool DescribeLevelDestination(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level,
                              int32_t skipPixels, int32_t skipRows);
// The software level stores of objects made without the chip.
void StoreTexLevelSoft(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
void CopyTexLevelSoft(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
