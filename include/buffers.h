// The buffer objects inside a context, each mapping one surface of the
// drawable's buffer set, and the block that controls access to them.
#pragma once

#include <cstdint>

#include "include/span_state.h"

struct GLContext;
struct SurfaceBuffer;

// One pixel on its way to a buffer, built on the caller's stack.
struct Fragment {
    int32_t X, Y;  // window coordinates
    uint32_t Z;    // depth before the buffer's shift and offset
    float Color[4];  // frame-buffer units; the index in the first float
};

// Buffer mask bits, shared with the chip's lock procedures.
enum : uint32_t {
    BufferMaskFront = 0x1,
    BufferMaskBack = 0x4,
    BufferMaskAccum = 0x10,
    BufferMaskDepth = 0x20,
    BufferMaskStencil = 0x40,
    BufferMaskVisibility = 0x80,
};

// Element of window pixel (x, y): BufferBaseAddress + BufferElementSize x
// ((y - WindowBiasY + BufferOriginY) x BufferOuterWidth + x - WindowBiasX + BufferOriginX).
struct BufferBase {
    GLContext* BufferOwner;  // while attached
    int32_t BufferWidth;
    int32_t BufferHeight;
    int32_t BufferBits;
    uint8_t* BufferSurfaceBase;
    uint8_t* BufferBaseAddress;
    uint32_t BufferSize;
    uint32_t BufferElementSize;
    uint32_t BufferElementShift;
    int32_t BufferOuterWidth;  // row length in elements
    int32_t BufferPitch;
    int32_t BufferOriginX;
    int32_t BufferOriginY;
    void (*BufferAttachProc)(BufferBase* buffer, SurfaceBuffer* surface, GLContext* gc);
    void (*BufferDetachProc)(BufferBase* buffer, GLContext* gc);
    int32_t (*BufferResizeProc)(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit);
    void (*BufferFreeProc)(BufferBase* buffer, uint32_t word);
    void (*BufferReleaseProc)(BufferBase* buffer, GLContext* gc);
    SurfaceBuffer* BufferSurface;
};

struct ColorBuffer {
    BufferBase Base;
    int32_t RedMax, GreenMax, BlueMax;  // RedMax: the index mask of a colour-index buffer
    uint8_t SpanColorOps;
    uint8_t* AlphaTestTable;  // front buffer only
    uint8_t* IndexTestTable;  // front buffer only
    float RedScale, GreenScale, BlueScale;
    int32_t RedMaxCopy, GreenMaxCopy, BlueMaxCopy;
    int32_t RedShift, GreenShift, BlueShift, AlphaShift;
    float AlphaScale;
    int32_t AlphaMax;
    float RedScaleRecip, GreenScaleRecip, BlueScaleRecip, AlphaScaleRecip;
    uint32_t WriteMask;
    uint32_t KeepMask;
    void (*ColorPickStoreProc)(GLContext* gc, ColorBuffer* buffer);
    void (*ColorStorePixelProc)(ColorBuffer* buffer, Fragment* fragment);
    // Both slots hold the same procedure.
    void (*ColorFetchPixelProc[2])(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
    void (*ColorReadSpanProc)(ColorBuffer* buffer, int32_t x, int32_t y, float (*colorsOut)[4], int32_t count);
    void (*ColorStoreAccumSpanProc)(ColorBuffer* buffer, int32_t x, int32_t y, const int16_t* accum, float factor,
                                    int32_t count);
    SpanStageProc ColorSpanStoreStage[2];  // plain, stippled
    SpanStageProc ColorFetchDestStage[2];
    int32_t PixelFormatCode;  // 0 none, 1 8-bit index, 5 16-bit RGB, 10 32-bit RGB without alpha
    void (*ColorClearProc)(ColorBuffer* buffer);
};

struct DepthBuffer {
    BufferBase Base;
    uint32_t DepthValueMask;
    uint32_t DepthBufferMax;  // fixed-point depth of window depth 1.0; unsigned
    uint32_t DepthValueBase;
    uint32_t DepthShift;
    uint32_t DepthStoredMax;
    uint32_t DepthFunc;  // as last picked
    float PolygonOffsetResolution;
    void (*DepthPickProc)(GLContext* gc, DepthBuffer* buffer, int32_t index);
    uint8_t (*DepthFragmentTestProc)(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z);
    void (*DepthClearProc)(DepthBuffer* buffer);
    uint8_t (*DepthStoreProc)(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z);
    uint32_t (*DepthFetchProc)(DepthBuffer* buffer, int32_t x, int32_t y);
};

struct StencilBuffer {
    BufferBase Base;
    uint8_t* StencilTestTable;  // 2^StencilBits entries
    uint8_t* StencilFailTable;
    uint8_t* StencilDepthFailTable;
    uint8_t* StencilDepthPassTable;
    void (*StencilRefreshProc)(GLContext* gc, StencilBuffer* buffer);
    void (*StencilStoreProc)(StencilBuffer* buffer, int32_t x, int32_t y, uint32_t value);
    uint8_t (*StencilFetchProc)(StencilBuffer* buffer, int32_t x, int32_t y);
    uint8_t (*StencilTestProc)(StencilBuffer* buffer, int32_t x, int32_t y);
    void (*StencilFailOpProc)(StencilBuffer* buffer, int32_t x, int32_t y);
    void (*StencilDepthFailOpProc)(StencilBuffer* buffer, int32_t x, int32_t y);
    void (*StencilDepthPassOpProc)(StencilBuffer* buffer, int32_t x, int32_t y);
    void (*StencilClearProc)(StencilBuffer* buffer);
};

// Elements are four signed 16-bit components, 32767 for full intensity.
struct AccumBuffer {
    BufferBase Base;
    float AccumScale[4];  // red, green, blue, alpha
    float AccumScaleRecip[4];
    void (*AccumClearProc)(AccumBuffer* buffer);
    void (*AccumAccumProc)(AccumBuffer* buffer, float value);
    void (*AccumLoadProc)(AccumBuffer* buffer, float value);
    void (*AccumReturnProc)(AccumBuffer* buffer, float value);
    void (*AccumMultProc)(AccumBuffer* buffer, float value);
    void (*AccumAddProc)(AccumBuffer* buffer, float value);
};

struct BufferControl {
    uint8_t DrawBothBuffers;
    int32_t DrawLockDepth;  // render-access nesting
    int32_t HwLockDepth;    // chip lock nesting
    int32_t LockBuffersRefused;  // wglLockBuffers levels whose buffer access was refused
    uint32_t HeldLockMask;  // buffers whose addresses the objects hold
    uint32_t HoldLockedMask;  // surfaces locked under the current chip lock hold; unlocked when it ends
    uint32_t BuffersChanged;
    uint32_t NeededLockMask;
    // The draw buffers' bits alone: 1 front, 4 back, 5 both.
    union {
        uint32_t DrawLockMask;
        uint32_t DrawLockFlags;
    };
    uint32_t LockFlags;  // the read buffer's bit
    ColorBuffer* LockDrawBuffer;
    int32_t (*AcquireLockProc)(GLContext* gc);
    int32_t (*ReleaseLockProc)(GLContext* gc);
    void (*AcquireOwnerProc)(GLContext* gc);
    void (*BuffersMovedProc)(GLContext* gc);
    void (*AfterAccessProc)(GLContext* gc);
    int32_t (*BeginAccessProc)(GLContext* gc, uint32_t mask);
    void (*EndAccessProc)(GLContext* gc, uint32_t mask);
    int32_t (*BeginRenderAccessProc)(GLContext* gc);
    void (*EndRenderAccessProc)(GLContext* gc);
    ColorBuffer* FrontColorBuffer;
    ColorBuffer* BackColorBuffer;
};
