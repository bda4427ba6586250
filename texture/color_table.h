// The colour table a paletted texture reads its colours from. Every texture
// object embeds one; the shared-palette object's is the shared palette.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelSpanInfo;
struct TextureObject;

struct ColorTable {
    uint32_t Target;         // the texture target the table belongs to
    uint8_t* Entries;        // Components bytes per entry, Width entries; grown, never shrunk
    uint32_t InternalFormat; // GL_RGBA by default
    uint32_t EntryType;      // always GL_UNSIGNED_BYTE
    int32_t Width;
    int32_t RedBits, GreenBits, BlueBits, AlphaBits, LuminanceBits, IntensityBits;
    uint32_t BaseFormat;
    int32_t Components;
    void (*StoreEntries)(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, uint8_t flag);
    void (*UnpackEntries)(GLContext* gc, PixelSpanInfo* span, uint8_t flag);
    void* EntryConverter;
    uint32_t ChipPaletteCode;  // the chip's palette layout; set by the chip back-end
};
