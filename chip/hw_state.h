// The chip block at the end of every context.
#pragma once

#include <cstdint>

#include "chip/hw_vertex.h"
#include "platform/win32/win32.h"

struct SharedHwRecord;

// The fog state last turned into register values; an unchanged state sends
// nothing.
struct HwFogCache {
    uint32_t Color;
    uint32_t FogOn;
    uint32_t Mode;
    float Density;
    float Start;
    float End;
    uint32_t Kind;  // per-vertex or per-fragment
};

// A buffer's address and row length while a linear view replaces them.
struct ApertureSavedPair {
    uint8_t* BaseAddress;
    int32_t RowLength;
};

struct HwState {
    float HwBiasX, HwBiasY;
    uint32_t DrawableSaveWord;
    SharedHwRecord* SharedRecord;
    uint32_t OwnProcessId;
    uint8_t* ApertureBase;
    uint32_t CommandPort;
    uint32_t VertexPort;
    uint32_t StatusShadowAddress;
    uint32_t ShadowFifoCapacity;
    HANDLE VxdHandle;
    HwVertex* HwVertexNext;
    HwVertex* HwVertexStart;
    void* HwVertexRaw;
    uint32_t HwStripContinues;
    float HwZOffset;  // the polygon offset the buffered strip's vertices carry
    uint8_t* PrimaryAddress;
    uint32_t HwClipRects;
    uint32_t HwFallback;
    uint32_t HwLineCommand;
    union {
        struct {
            uint8_t HwDirty0, HwDirty1, HwDirty2, HwDirtyPad;
        };
        uint32_t HwDirtyWord;  // the three bytes tested and cleared together
    };
    // Register shadows; word 0 of each group is its prebuilt write command.
    uint32_t HwHeader;          // single writes: register and count patched per use
    uint32_t TextureRegs[6];    // registers 0x18..0x1c
    uint32_t FogTableRegs[17];  // registers 0x20..0x2f: the 64 fog-table bytes
    uint32_t DrawRegs[8];       // registers 0x30..0x36
    HwFogCache FogCache;
    // The projection entry's stamp and the depth scale and centre that the
    // fog table was built for.
    uint32_t FogTableProjection;
    float FogTableDepthTerms[2];
    uint32_t AgpTextures;
    void* RawAllocation;
    uint32_t ModeWordCopy;
    uint32_t ApertureNesting;
    int32_t ApertureMode;  // 0 draw, 1 read, 2 both, -1 none
    ApertureSavedPair ApertureColorSaved[2];
    ApertureSavedPair ApertureDepthSaved;
    uint32_t ApertureDepthMapped;
    // The groups (HwGroup* bits) whose last validation gave the chip up; a
    // validation that runs only some groups still sees the others' verdict.
    uint32_t HwFallbackGroups;
};
