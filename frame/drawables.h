// Drawable records: one per window (or memory device context) with a pixel
// format, and the window procedure that keeps them in step.
#pragma once

#include "frame/drawable.h"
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
DrawableRecord* FindOrCreateDrawableRecord(HDC dc, HWND window, const PixelModeRecord* visual);
void DestroyDrawableForWindow(HWND window);
int32_t UpdateDrawableForContext(WglContextRecord* record);
LRESULT WINAPI GLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
