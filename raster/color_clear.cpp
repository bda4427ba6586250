// The colour clears. A clear that writes every channel goes to the surface's
// own fill; the others store the clear colour pixel by pixel with the write
// masks (and the dither) in force, never with blending or logic op.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "context/float_int.h"
#include "context/floor_log2.h"
#include "context/param_convert.h"
#include "frame/buffer_set.h"
#include "raster/color_buffer.h"
#include "raster/color_pixels.h"
#include "raster/dither_tables.h"
#include "raster/fill_rect.h"

using namespace color_pixels;

namespace {

struct Rect {
    int32_t x0, y0, x1, y1;  // window coordinates with the bias; x1, y1 exclusive
    int32_t Width() const { return x1 - x0; }
    int32_t Height() const { return y1 - y0; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

Rect ClipBoxOf(const GLContext* gc) { return {gc->ClipBox[0], gc->ClipBox[1], gc->ClipBox[2], gc->ClipBox[3]}; }

// A visible rectangle of the window, in window coordinates, kept inside the
// clip box so that a covered window still honours the scissor.
Rect VisibleRect(const GLContext* gc, const RECT& r) {
    const Rect box = ClipBoxOf(gc);
    const int32_t bx = gc->Constants.WindowBiasX, by = gc->Constants.WindowBiasY;
    return {std::max<int32_t>(box.x0, r.left + bx), std::max<int32_t>(box.y0, r.top + by),
            std::min<int32_t>(box.x1, r.right + bx), std::min<int32_t>(box.y1, r.bottom + by)};
}

bool HonoursVisibleRects(const GLContext* gc) {
    return (gc->Span.RasterModeFlags & RasterVisibleRects) && gc->DrawableBuffers &&
           gc->DrawableBuffers->VisibleRects;
}

template <typename Each>
void ForEachVisibleRect(const GLContext* gc, Each each) {
    const BufferSet* set = gc->DrawableBuffers;
    for (int32_t i = 0; i < set->VisibleRectCount; ++i) each(VisibleRect(gc, set->VisibleRects[i]));
}

// The surface's address can move while it is unlocked. False when nothing
// is addressable now.
bool RefreshAddress(ColorBuffer* buffer) {
    BufferBase& base = buffer->Base;
    const SurfaceBuffer* surface = base.BufferSurface;
    if (surface && surface->ElementBytes > 0) {
        base.BufferElementShift = FloorLog2(uint32_t(surface->ElementBytes));
        base.BufferSurfaceBase = surface->Base;
        base.BufferBaseAddress = surface->Base;
        base.BufferPitch = surface->Pitch;
        base.BufferOuterWidth = surface->Pitch >> base.BufferElementShift;
    }
    return base.BufferBaseAddress != nullptr;
}

void BuffersMoved(GLContext* gc) {
    if (gc->BufferControl.BuffersMovedProc) gc->BufferControl.BuffersMovedProc(gc);
}

void AfterAccess(GLContext* gc) {
    if (gc->BufferControl.AfterAccessProc) gc->BufferControl.AfterAccessProc(gc);
}

// The surface lock of a processor clear: a refused lock ends the clear
// before anything was opened; a granted one is always given back.
struct SurfaceAccess {
    GLContext* gc;
    SurfaceBuffer* surface;
    bool locked;
    bool addressable;

    SurfaceAccess(GLContext* context, ColorBuffer* buffer)
        : gc(context), surface(buffer->Base.BufferSurface), locked(false), addressable(false) {
        if (surface && surface->Lock && !surface->Lock(surface, gc->DrawableBuffers)) return;
        locked = true;
        addressable = RefreshAddress(buffer);
        BuffersMoved(gc);
    }
    ~SurfaceAccess() {
        if (!locked) return;
        AfterAccess(gc);
        if (surface && surface->Unlock) surface->Unlock(surface, gc->DrawableBuffers);
    }
    SurfaceAccess(const SurfaceAccess&) = delete;
    SurfaceAccess& operator=(const SurfaceAccess&) = delete;
};

// Raster mode bits off for the duration of a clear.
struct ModeBitsOff {
    uint32_t& flags;
    uint32_t saved;
    ModeBitsOff(GLContext* gc, uint32_t bits) : flags(gc->Span.RasterModeFlags), saved(flags) { flags &= ~bits; }
    ~ModeBitsOff() { flags = saved; }
};

void StoreRect(ColorBuffer* buffer, const Rect& rect, Fragment& fragment) {
    auto store = buffer->ColorStorePixelProc;
    if (!store || rect.Empty()) return;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            fragment.X = x;
            fragment.Y = y;
            store(buffer, &fragment);
        }
    }
}

void ClearRgbRect(GLContext* gc, ColorBuffer* buffer, const Rect& rect) {
    ModeBitsOff off(gc, RasterLogicOp | RasterBlend);
    const float* clear = gc->Attrib.Color.ClearColor;
    Fragment fragment{0, 0, 0,
                      {clear[0] * buffer->RedScale, clear[1] * buffer->GreenScale, clear[2] * buffer->BlueScale,
                       clear[3] * buffer->AlphaScale}};
    StoreRect(buffer, rect, fragment);
}

void ClearIndexRect(GLContext* gc, ColorBuffer* buffer, const Rect& rect) {
    ModeBitsOff off(gc, RasterLogicOp);
    Fragment fragment{0, 0, 0, {gc->Attrib.Color.ClearIndex, 0.0f, 0.0f, 0.0f}};
    SurfaceAccess access(gc, buffer);
    if (access.addressable) StoreRect(buffer, rect, fragment);
}

void FillIndex8Rect(GLContext* gc, ColorBuffer* buffer, const Rect& rect) {
    if (rect.Width() < 1 || rect.Height() < 1) return;
    const uint32_t value = uint32_t(TruncToInt32(double(gc->Attrib.Color.ClearIndex))) & 0xFF;
    SurfaceBuffer* surface = buffer->Base.BufferSurface;
    if (surface && surface->Clear) {
        surface->Clear(surface, gc->DrawableBuffers, value, rect.x0 - gc->Constants.WindowBiasX,
                       rect.y0 - gc->Constants.WindowBiasY, rect.Width(), rect.Height());
        return;
    }
    SurfaceAccess access(gc, buffer);
    if (!access.addressable) return;
    FillRect8(gc, PixelAddress(buffer, rect.x0, rect.y0), rect.Width(), rect.Height(),
              buffer->Base.BufferOuterWidth - rect.Width(), value);
}

void FillIndex8DitheredRect(GLContext* gc, ColorBuffer* buffer, const Rect& rect) {
    if (rect.Width() < 1 || rect.Height() < 1) return;
    const float index = gc->Attrib.Color.ClearIndex;
    // Byte i of row r's word is the index of column i in dither row r.
    uint8_t rowBytes[4][4];
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i) {
            const float v = index + DitherOffsetTable[r][i];
            const int32_t rounded = v < 4194304.0f && v > -4194304.0f ? RoundFast(v) : RoundEvenToInt32(v);
            rowBytes[r][i] = uint8_t(rounded);
        }
    SurfaceAccess access(gc, buffer);
    if (!access.addressable) return;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        const uint8_t* pattern = rowBytes[y & 3];
        uint8_t* at = PixelAddress(buffer, rect.x0, y);
        int32_t x = rect.x0;
        for (; x < rect.x1 && (reinterpret_cast<uintptr_t>(at) & 3); ++x) *at++ = pattern[x & 3];
        // Each word starts at column x, so its bytes are the pattern from x & 3 on.
        uint8_t word[4];
        for (int i = 0; i < 4; ++i) word[i] = pattern[(x + i) & 3];
        for (; rect.x1 - x >= 4; x += 4, at += 4) std::memcpy(at, word, 4);
        for (; x < rect.x1; ++x) *at++ = pattern[x & 3];
    }
}

// The masked clears' walk: every visible rectangle of a partly covered
// window inside one lock, else the clip box.
template <typename ClearOne>
void ClearIndexRects(ColorBuffer* buffer, ClearOne clearOne) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    if (!HonoursVisibleRects(gc)) {
        clearOne(gc, buffer, ClipBoxOf(gc));
        return;
    }
    SurfaceAccess access(gc, buffer);
    if (!access.locked) return;
    ForEachVisibleRect(gc, [&](const Rect& rect) { clearOne(gc, buffer, rect); });
}

}  // namespace

void ClearColorBuffer(ColorBuffer* buffer) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    ContextProcs& procs = gc->Procs;
    if (procs.FlushProc) procs.FlushProc(gc);
    if (procs.WaitIdleProc) procs.WaitIdleProc(gc);
    SurfaceAccess access(gc, buffer);
    if (!access.locked) return;
    gc->DrawColorBuffer = buffer;
    if (procs.BeginDirectAccessProc) procs.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
    // Direct access may have pointed the buffer at the chip's aperture.
    if (buffer->Base.BufferBaseAddress) {
        if (HonoursVisibleRects(gc))
            ForEachVisibleRect(gc, [&](const Rect& rect) { ClearRgbRect(gc, buffer, rect); });
        else
            ClearRgbRect(gc, buffer, ClipBoxOf(gc));
    }
    if (procs.EndDirectAccessProc) procs.EndDirectAccessProc(gc);
    gc->DrawColorBuffer = buffer;
}

void ClearColorFill(ColorBuffer* buffer) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    const Rect box = ClipBoxOf(gc);
    if (box.Width() <= 0 || box.Height() <= 0) return;
    const float* clear = gc->Attrib.Color.ClearColor;
    const float scaled[4] = {clear[0] * buffer->RedScale, clear[1] * buffer->GreenScale, clear[2] * buffer->BlueScale,
                             clear[3] * buffer->AlphaScale};
    uint32_t value = PackRoundRgb(buffer, scaled, 0.0f);
    if (gc->Visual.AlphaMask) value |= RoundChannel(scaled[3], 0.0f, buffer->AlphaMax) << buffer->AlphaShift;
    SurfaceBuffer* surface = buffer->Base.BufferSurface;
    if (!surface || !surface->Clear) return;
    surface->Clear(surface, gc->DrawableBuffers, value, box.x0 - gc->Constants.WindowBiasX,
                   box.y0 - gc->Constants.WindowBiasY, box.Width(), box.Height());
}

void ClearIndexBuffer(ColorBuffer* buffer) { ClearIndexRects(buffer, ClearIndexRect); }
void ClearIndex8(ColorBuffer* buffer) { ClearIndexRects(buffer, FillIndex8Rect); }
void ClearIndex8Dithered(ColorBuffer* buffer) { ClearIndexRects(buffer, FillIndex8DitheredRect); }
