// The buffers of one drawable: each colour, depth, stencil, accumulation and
// mask buffer is a SurfaceBuffer with its own methods, so the GL core and the
// chip back-end reach window, DIB and system memory alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/pixel_mode_record.h"
#include "platform/win32/win32.h"

struct BufferSet;
struct DrawableRecord;
struct SurfaceBuffer;

// Resize results.
enum : uint32_t {
    SurfaceResizeFailed = 0,
    SurfaceResized = 1,
    SurfaceMovedToSystemMemory = 0x10,
};

using SurfaceResizeProc = uint32_t (*)(SurfaceBuffer* buffer, BufferSet* set, uint32_t maskBit);
using SurfaceLockProc = int32_t (*)(SurfaceBuffer* buffer, BufferSet* set);
using SurfaceClearProc = void (*)(SurfaceBuffer* buffer, BufferSet* set, uint32_t value, int32_t x, int32_t y,
                                  int32_t width, int32_t height);
using SurfaceFreeProc = void (*)(SurfaceBuffer* buffer, BufferSet* set);
// Initialisation of a variant that needs no fallback (system memory, DIB).
using SurfaceFallbackInitProc = void (*)(SurfaceBuffer* buffer, int32_t bits);
// Initialisation of a DirectDraw variant, with the one used when no surface can be made.
using SurfaceInitProc = void (*)(SurfaceBuffer* buffer, int32_t bits, SurfaceFallbackInitProc fallback);

struct SurfaceBuffer {
    int32_t Width, Height;  // allocated size in pixels; may exceed the window
    int32_t Bits;
    uint8_t* Base;  // first row while mapped (DirectDraw buffers: while locked)
    uint32_t Size;  // bytes of a system-memory block; only grows
    int32_t ElementBytes;
    int32_t Pitch;
    void* Surface;  // IDirectDrawSurface, or the raw block of a system-memory buffer
    int32_t LockCount;
    SurfaceResizeProc Resize;
    SurfaceLockProc Lock;
    SurfaceLockProc Unlock;
    SurfaceClearProc Clear;
    SurfaceFreeProc Free;
    void* Private;
    void* DepthState;  // kept here for the GL core's depth buffer
    SurfaceInitProc Init;
    SurfaceFallbackInitProc FallbackInit;
};

// How the GL core reaches the window system; the procedures from
// AddSwapHintRect on take the buffer set first.
struct DrawableServices {
    void* (*Alloc)(size_t size);
    void* (*Calloc)(size_t count, size_t size);
    void* (*Realloc)(void* block, size_t size);
    void (*Free)(void* block);
    void (*AddSwapHintRect)(BufferSet* set, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*SetClipBounds)(BufferSet* set, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*Revalidate)(BufferSet* set);
    DrawableRecord* Owner;
};

struct BufferSet {
    PixelModeRecord* Visual;
    int32_t ClientLeft;  // client area's left edge on the screen, copied at each geometry refresh
    int32_t ClientTop;   // and its top edge
    // The screen's size at that refresh, 0 for a drawable that is not on it.
    int32_t ScreenWidth, ScreenHeight;
    int32_t Width, Height;
    uint32_t YInverted;
    SurfaceBuffer Front, Back, Accum, Depth, Stencil, VisibilityMask;
    int32_t VisibleRectCount;
    RECT* VisibleRects;  // window-relative
    DrawableServices Services;
    int32_t ImageOffsetX, ImageOffsetY;  // window image inside its chip buffer
    void (*Teardown)(BufferSet* set);
    uint32_t SavedChipWord;  // the chip back-end's word kept with the drawable; cleared with Teardown
};
