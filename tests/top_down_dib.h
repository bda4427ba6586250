// A top-down 32-bit DIB section for a memory device context, as programs
// that draw into a bitmap make one.
#pragma once

#include "platform/win32/win32.h"

inline HBITMAP CreateTopDownDib(HDC memory, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return CreateDIBSection(memory, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}
