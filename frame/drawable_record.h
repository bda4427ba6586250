// The record of one window (or memory device context) with an OpenGL pixel
// format: its geometry, buffer set and present procedures.
#pragma once

#include "frame/buffer_set.h"
#include "platform/win32/win32.h"

struct DrawableRecord {
    DrawableRecord* Prev;
    DrawableRecord* Next;
    HDC DC;
    HWND Window;
    POINT ScreenOrigin;
    RECT ClientRect;
    int32_t Width, Height;
    int32_t PixelFormat;
    void* SwapHints;
    int32_t SwapHintCapacity;
    int32_t ScissorBounds[4];
    uint32_t ScissorValid;
    void (*DestroyBuffers)(DrawableRecord* record);
    void (*GeometryChanged)(DrawableRecord* record);
    BOOL (*SwapProc)(DrawableRecord* record);
    BOOL (*DefaultSwapProc)(DrawableRecord* record);
    BOOL (*CopySwapProc)(DrawableRecord* record);
    BufferSet Buffers;
    int32_t UseCount;
    int32_t DisplayWidth, DisplayHeight;
    uint32_t Flags;
    uint32_t RecreatedBuffers;
    uint32_t SurfacesRecreated;
    void* PrevWndProc;
    // The display mode this drawable last handled, so every window of the
    // process reacts to a change and not only the first to hear of it.
    int32_t LastModeWidth, LastModeHeight, LastModeBits;
};

// Re-reads the client area's place and size from the window.
void RefreshWindowGeometry(DrawableRecord* record);
// Brings the drawable's surfaces back after they were lost.
void RestoreDrawableSurfaces(DrawableRecord* record);
