// A plain window over part of a scene's window, painted grey, so that a
// pixel drawn over it shows.
#pragma once

#include "platform/win32/win32.h"

// The cover at screen rectangle r; created after the scene's window, so it
// lies above it.
inline HWND OpenPaintedCover(const RECT& r) {
    HWND cover = CreateWindowExA(0, "Cover", "cover", WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 nullptr, nullptr, nullptr, nullptr);
    HDC coverDc = GetDC(cover);
    const RECT all{0, 0, r.right - r.left, r.bottom - r.top};
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(coverDc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(cover, coverDc);
    return cover;
}
