// Helpers the surface variants share.
#pragma once

#include "frame/surfaces.h"

struct PrimaryPrivate {
    IDirectDrawClipper* Clipper;
    uint32_t HoldsDirectDraw;  // the front took a reference on the shared object
};

// Display width as the buffers are laid out for it: a multiple of 64 pixels
// at 16 bits per pixel, else of 32.
inline int32_t RoundedDisplayWidth(int32_t width, int32_t bits) {
    const int32_t unit = bits == 16 ? 64 : 32;
    return (width + unit - 1) / unit * unit;
}

// A surface description with only its size set, as DirectDraw wants it.
inline DDSURFACEDESC EmptyDesc() {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    return desc;
}

inline int32_t ElementBytesOf(int32_t bits) { return bits > 0 ? (bits - 1) / 8 + 1 : 1; }

inline RECT IntersectRect(const RECT& a, const RECT& b) {
    RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
              a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return r;
}
inline bool RectEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The display mode of the shared DirectDraw object; false without one.
bool QueryDisplayMode(DDSURFACEDESC* desc);
bool IsScreenSaverDrawable(const DrawableRecord* record);
// Memory through the drawable's services (the frame's allocator until they are set).
void* SetAlloc(BufferSet* set, size_t size);
void SetFree(BufferSet* set, void* block);
// Sleeps between retries: yields first, then waits a millisecond.
void RetryPause(int32_t attempt);
// The memory device context a DIB buffer draws through; null before its first resize.
HDC DibMemoryDC(const SurfaceBuffer* buffer);
