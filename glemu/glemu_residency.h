// The emulation's texture records and what keeps them on the device: the
// name table, the 600 handles, the residency list of sampling copies, the
// update ring and the shared palette (the sprite texture is made and freed
// here, its handle kept with the point state).
#pragma once

#include <cstdint>

#include "glemu/glemu_state.h"

enum : uint32_t {
    GLemuRingCapacity = 8,
    GLemuNameBuckets = 256,
    GLemuSampledNone = 0xFFFFFFFFu,  // after initialisation: the next binding is always sent
};

// Record states.
enum : uint32_t {
    GLemuTexSourceOnly = 0,  // image in a source texture that is never sampled; no copy yet
    GLemuTexResident = 1,    // a sampling copy exists, on the residency list
    GLemuTexRingFromSourceOnly = 2,
    GLemuTexRingFromDirect = 3,
    GLemuTexDirect = 4,  // the source texture is sampled itself
    GLemuTexEmpty = 5,
};

struct GLemuTexRecord {
    uint32_t Width, Height;
    uint32_t State = GLemuTexEmpty;
    uint32_t Levels;
    uint32_t AllLevelsLoaded;
    uint32_t Failed;
    uint32_t Reload;
    // The 32-bit image a compressed texture is converted back from.
    uint8_t* KeptCopy;
    uint32_t KeptBytes;
    uint32_t FormatCode;
    uint32_t Kind;
    float BytesPerTexel;
    uint32_t Source;
    uint32_t Drawing;
    GLemuTexRecord* Newer;
    GLemuTexRecord* Older;
};

struct GLemuNameNode {
    GLuint Name;
    uint32_t Handle;
    GLemuNameNode* Next;
};

struct GLemuUpdateRing {
    int32_t Count;  // 0 not made yet, -1 none could be made
    uint32_t Width, Height, FormatCode, Kind;
    float BytesPerTexel;
    uint32_t NextSlot;
    uint32_t FirstSlotOfFrame;
    uint32_t UsesThisFrame;
    uint32_t Textures[GLemuRingCapacity];
    uint32_t Serves[GLemuRingCapacity];
};

struct GLemuTextureGlobals {
    // Live as long as the process: creation and deletion keep them.
    GLemuNameNode* Buckets[GLemuNameBuckets];
    uint8_t InUse[GLemuTextureHandles];
    uint32_t Cursor;
    GLemuTexRecord Records[GLemuTextureHandles];

    GLemuTexRecord* Newest;
    GLemuTexRecord* Oldest;
    uint32_t Sampled = GLemuSampledNone;
    GLemuUpdateRing Ring;

    uint8_t SharedPalette[256 * 4];
    uint32_t PaletteWords[256];
    uint32_t Palette;
};

extern GLemuTextureGlobals GLemuTextures;

// Width x bytes per texel, truncated.
inline int32_t GLemuPitch(uint32_t width, float bytesPerTexel) {
    return static_cast<int32_t>(static_cast<double>(width) * bytesPerTexel);
}

void GLemuResetTextureRecord(uint32_t handle);
void GLemuReleaseTexture(uint32_t handle);
// 1 when it freed a sampling copy.
uint32_t GLemuEvictTexture(GLemuTexRecord* record);
void GLemuEvictEveryTexture();
// Stops the device sampling the record's drawing texture when it does.
void GLemuUnbindDrawing(const GLemuTexRecord* record);
// Lets the device stop drawing from the record's texture: evicts its
// sampling copy, unbinds its source, or takes it off the ring.
void GLemuDetachTexture(GLemuTexRecord* record);
// Puts a record back from the ring's texture: state 2 to 0, 3 to 4.
void GLemuLeaveRing(GLemuTexRecord* record);
