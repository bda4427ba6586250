// The chip block at the end of every context.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct SharedHwRecord;
struct HwVertex;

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
    // The register shadows and the fog cache join here with the command FIFO.
    uint32_t AgpTextures;
    void* RawAllocation;
    uint32_t ModeWordCopy;
    uint32_t ApertureNesting;
};
