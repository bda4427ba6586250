// The list of drawable records, one per window (or memory device context)
// with a pixel format; the window procedure that keeps them in step and the
// services their buffer sets call.
#pragma once

#include "frame/drawable_record.h"
#include "frame/wgl_records.h"

enum : uint32_t {
    DrawableFullScreen = 0x1000000,
    DrawableScreenSaver = 0x2000000,
    DrawableInactive = 0x4000000,
    DrawableModeUnusable = 0x8000000,
};

extern DrawableRecord DrawableListHead;

DrawableRecord* CreateDrawableRecord(HDC dc, HWND window, const PixelModeRecord* visual);
DrawableRecord* FindDrawableRecord(HDC dc, HWND window);
void DestroyDrawableForWindow(HWND window);
int32_t UpdateDrawableForContext(WglContextRecord* record);
// Frees a drawable whose window is gone, once no context uses it any more.
void ReleaseDrawableUse(DrawableRecord* drawable);
DrawableRecord* DrawableOfBufferSet(BufferSet* buffers);

void AddSwapHintRect(BufferSet* buffers, int32_t x, int32_t y, int32_t width, int32_t height);
void SetClipBounds(BufferSet* buffers, int32_t x, int32_t y, int32_t width, int32_t height);
void RevalidateDrawable(BufferSet* buffers);
void NotifyBuffersChanged(BufferSet* buffers);

enum : uint32_t { SwapHintLimit = 64 };
LRESULT WINAPI GLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
