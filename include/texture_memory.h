// The process's one registry of chip textures and the order in which their
// images took video memory. Every context reaches it through its texture
// bindings; the chip back-end fills and uses it.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

struct GLContext;
struct HwTexelFormat;
struct TextureObject;

struct TextureMemoryManager {
    uint32_t RefCount;
    void (*Release)(GLContext* gc);
    // The chip texel format of a level: software storage class, requested
    // internal format, out the chip's format code.
    const HwTexelFormat* (*ChooseFormat)(GLContext* gc, uint32_t formatClass, uint32_t requested, uint32_t* code);
    IDirectDraw* DirectDraw;
    uint32_t TextureCount, TextureCapacity;
    TextureObject** Textures;  // free slots are null
    uint32_t ResidentCount, ResidentCapacity;
    TextureObject** Resident;  // slots of the order; free slots are null
    int32_t OldestSlot, NewestSlot;  // -1 when nothing is resident
};

// Gives the object's video memory back (image and palette) and takes it out
// of the residency order; the object's NextResident, or -1 for a null object
// or one not in the order.
int32_t EvictTexture(TextureMemoryManager* manager, TextureObject* texture);

// The texture side's half of the release: lowers the count and clears the
// context's pointer.
void ReleaseTextureManager(GLContext* gc);
