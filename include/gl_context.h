// The rendering context: every block of GL and pipeline state, in one record.
#pragma once

#include "chip/hw_state.h"
#include "include/context_services.h"
#include "include/dispatch_block.h"
#include "include/gl_types.h"
#include "include/pixel_mode_record.h"

struct SurfaceBuffer;

struct ContextEntryProcs {
    int32_t (*DestroyContextProc)(GLContext* gc);
    int32_t (*LoseCurrentProc)(GLContext* gc);
    int32_t (*MakeCurrentProc)(GLContext* gc, uint32_t drawableFlags);
    int32_t (*ShareListsProc)(GLContext* gc, GLContext* source);
    int32_t (*CopyContextProc)(GLContext* gc, GLContext* source, uint32_t mask);
    void (*AfterFlipProc)(GLContext* gc);
    int32_t (*DrawableResizedProc)(GLContext* gc, int32_t width, int32_t height);
    void (*RefreshBufferAddressesProc)(GLContext* gc);
    int32_t (*LockBuffersProc)(GLContext* gc);
    int32_t (*UnlockBuffersProc)(GLContext* gc);
    DispatchBlock* (*GetDispatchProc)(GLContext* gc);
    void (*UnnamedProc1)(GLContext* gc);
    void (*UnnamedProc2)(GLContext* gc);
    void (*BuffersChangedProc)(GLContext* gc, BufferSet* buffers, uint32_t recreatedMask, int32_t width,
                               int32_t height);
    void (*QueryBufferAddressProc)(GLContext* gc, uint32_t maskBit, SurfaceBuffer* surface);
    void (*SetModeBitsProc)(GLContext* gc, uint32_t bits, int32_t set);
};
static_assert(sizeof(ContextEntryProcs) == 16 * 4, "sixteen entry slots");

struct ContextConstants {
    int32_t MaxLights;
    int32_t MaxClipPlanes;
    int32_t NumTextureTargets;
    int32_t NumTexEnvUnits;
    int32_t MaxViewportWidth, MaxViewportHeight;
    int32_t WindowBiasX, WindowBiasY;
    float WindowBiasXf, WindowBiasYf;
    float SubpixelEpsilon;
    float HalfMinusEpsilon;
    // Channel order red, blue, green, alpha.
    struct ChannelScales {
        float Red, Blue, Green, Alpha;
    };
    ChannelScales ColorScale;
    ChannelScales ColorScaleRecip;
    ChannelScales ColorToBufferScale;
    float DepthMax;
    float DepthMaxRecip;
    float DepthToBufferScale;
    int32_t WindowWidth, WindowHeight;
    int32_t AlphaTableSize;
    float AlphaTableScale;
    int32_t MaxTextureSize;
    int32_t MaxTextureLevels;
    int32_t SubpixelBits;
    float PointSizeRange[2];
    float PointSizeGranularity;
    float LineWidthRange[2];
    float LineWidthGranularity;
    int32_t MaxEvalOrder;
    int32_t MaxPixelMapTable;
    int32_t MaxAttribStackDepth;
    int32_t MaxClientAttribStackDepth;
    int32_t MaxNameStackDepth;
    int32_t MaxModelviewStackDepth;
    int32_t MaxProjectionStackDepth;
    int32_t MaxTextureStackDepth;
};

enum : uint32_t {
    MakeCurrentChipReady = 0x1,
    MakeCurrentFirstDone = 0x2,
};

// The GL state groups, the pipeline procedures and the buffer objects fill in
// between the blocks below as their code lands.
struct GLContext {
    ContextServices Services;
    ContextEntryProcs EntryProcs;
    uint32_t MakeCurrentState;
    uint32_t BeginMode;
    uint32_t RenderMode;
    uint32_t ErrorCode;
    PixelModeRecord Visual;
    float NumericConstants[8];
    const char* IdentityStrings[4];
    ContextConstants Constants;
    float UbyteToFloat[256];
    uint8_t YInverted;
    int32_t YDirection;
    uint32_t CodegenSizes[11];
    DispatchBlock* DispatchPtr;
    DispatchBlock CompileDispatch;
    DispatchBlock Dispatch;
    DispatchBlock SavedDispatch;
    uint32_t TableDirtyBits;
    uint32_t DirtyBits;
    HwState Hw;
};
