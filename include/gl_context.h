// The rendering context: every block of GL and pipeline state, in one record.
#pragma once

#include "chip/hw_state.h"
#include "include/attrib_state.h"
#include "include/buffers.h"
#include "include/codegen_state.h"
#include "include/context_procs.h"
#include "include/context_services.h"
#include "include/dispatch_block.h"
#include "include/evaluators.h"
#include "include/feedback_select.h"
#include "include/gl_types.h"
#include "include/lighting.h"
#include "include/list_state.h"
#include "include/matrix.h"
#include "include/pixel_mode_record.h"
#include "include/pixel_state.h"
#include "include/raster_state.h"
#include "include/span_state.h"
#include "include/texture_state.h"
#include "include/validation.h"
#include "include/vertex_arrays.h"
#include "include/vertex_batch.h"
#include "include/vertex_record.h"

struct BufferSet;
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
    // The rows and row bytes the back-end reaches in any buffer, whatever
    // its origin; 0 for no limit.
    int32_t MaxBufferRows, MaxBufferRowBytes;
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

// NumericConstants, in order: 0.5, 1.0, 255.0, 1/255 (UbyteMaxRecip),
// 65535.0, 1/65535 (UshortMaxRecip), 4294964992.0 (the unsigned-int maximum
// as a float), 1/(2^32 - 1) (UintMaxRecip).
//
// CodegenSizes: 4, 1024, 4, 256, 40, 4096, 2048, 40, 16384, 20, 1024.
//
// Allocated zero-filled and aligned to 32 bytes; fields not set by creation
// or the GL defaults start at zero.
struct GLContext {
    ContextServices Services;
    ContextEntryProcs EntryProcs;
    uint32_t MakeCurrentState;
    AttribState Attrib;
    uint32_t BeginMode;   // 0 outside glBegin/glEnd, 1 inside, 2 validate first
    uint32_t RenderMode;  // GL_RENDER 0x1C00, GL_FEEDBACK 0x1C01, GL_SELECT 0x1C02
    uint32_t ErrorCode;   // first error not yet read by glGetError
    PixelModeRecord Visual;
    float NumericConstants[8];
    const char* IdentityStrings[4];  // vendor, renderer, version, extensions
    ContextConstants Constants;
    float UbyteToFloat[256];
    uint8_t YInverted;   // the drawable stores rows top-down
    int32_t YDirection;  // -1 when inverted, else 1
    uint32_t CodegenSizes[11];
    FeedbackState Feedback;
    SelectState Select;
    ListState Lists;
    ClientArrayState ClientArrays;
    DispatchBlock* DispatchPtr;  // the block internal callers go through
    DispatchBlock CompileDispatch;
    DispatchBlock Dispatch;  // the block in force, handed to the front library
    DispatchBlock SavedDispatch;
    uint32_t TableDirtyBits;
    uint32_t DirtyBits;
    ColorBuffer* DrawColorBuffer;
    ColorBuffer* ReadColorBuffer;
    ContextProcs Procs;
    AttribStackEntry** AttribStackBase;  // MaxAttribStackDepth slots
    ClientAttribStackEntry** ClientAttribStackBase;
    AttribStackEntry** AttribStackTop;  // next free slot
    ClientAttribStackEntry** ClientAttribStackTop;
    VertexRecord* ProvokingVertex;
    VertexNeeds Needs;
    struct LightingDerived LightingDerived;
    struct TextureBindings TextureBindings;
    struct Evaluators Evaluators;
    struct MatrixStacks MatrixStacks;
    int32_t ClipBox[4];  // x0, y0, x1, y1 with the window bias; x1 and y1 exclusive
    uint8_t ViewportInsideWindow;
    float CullVertexEyeObject[4];
    struct LineRasterState LineRasterState;
    uint32_t PolygonStippleWords[32];  // row r: bit 31 - (x & 31) for column x
    EdgeWalker PolygonSetup;
    uint8_t PolygonFacing;
    SpanState Span;
    struct PixelPath PixelPath;
    struct BufferControl BufferControl;
    ColorBuffer FrontBuffer;
    ColorBuffer BackBuffer;
    StencilBuffer StencilBufferObj;
    DepthBuffer DepthBufferObj;
    AccumBuffer AccumBufferObj;
    BufferBase MaskBuffer;  // the drawable's visibility mask
    BufferSet* DrawableBuffers;
    VertexBatch Batch;
    IRNode NodePool[NodePoolSize];
    struct CodegenState CodegenState;
    VertexProcCacheEntry VertexProcCache[VertexProcCacheSize];
    VertexProcCacheEntry* VertexProcCacheMru;
    HwState Hw;
};
