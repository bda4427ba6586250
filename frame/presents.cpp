// The present procedures the window buffers install: the clipped blit (with
// the swap hints), the unclipped blit of a full-screen window, the processor
// copy of a back buffer in system memory, and the refusal.

#include <cstring>

#include "chip/access_lock.h"
#include "frame/context_records.h"
#include "frame/direct_draw.h"
#include "frame/drawable_list.h"
#include "frame/surface_internal.h"
#include "frame/thread_state.h"

namespace {

IDirectDrawSurface* BackSurfaceOf(DrawableRecord* record) {
    SurfaceBuffer* back = &record->Buffers.Back;
    return IsDirectDrawBuffer(back) ? static_cast<IDirectDrawSurface*>(back->Surface) : nullptr;
}

// The surface's own size; the blit refuses a source outside it.
RECT SurfaceBounds(IDirectDrawSurface* surface) {
    DDSURFACEDESC desc = EmptyDesc();
    // On failure the empty rectangle makes FitSource return false, so nothing is drawn.
    if (surface->GetSurfaceDesc(&desc) != DD_OK) return RECT{0, 0, 0, 0};
    return RECT{0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
}

// Cuts the source to the back surface and moves the destination's edges with it.
bool FitSource(RECT* source, RECT* dest, const RECT& bounds) {
    // Each destination edge moves by as much as its source edge, so the cut adds no scaling. A
    // source 0 to 100 wide, bounded at 80, with a destination from 10 to 110, becomes 0 to 80 and
    // 10 to 90.
    const RECT cut = IntersectRect(*source, bounds);
    if (RectEmpty(cut)) return false;
    dest->left += cut.left - source->left;
    dest->top += cut.top - source->top;
    dest->right += cut.right - source->right;
    dest->bottom += cut.bottom - source->bottom;
    *source = cut;
    return !RectEmpty(*dest);
}

void ConsumeSwapHints(DrawableRecord* record) {
    auto* hints = static_cast<RGNDATA*>(record->SwapHints);
    if (!hints) return;
    // Only the counts are reset. The old bound stays in memory, and AddSwapHintRect replaces it
    // when the first new rectangle arrives.
    hints->rdh.nCount = 0;
    hints->rdh.nRgnSize = 0;
}

void ClearHeldMaskOfWindow(DrawableRecord* record) {
    if (WglContextRecord* bound = BoundContextRecord(record))
        if (bound->Context) ClearHeldAccessMask(bound->Context);
}

// Rows of bytes: 16 at a time when everything is 4-byte aligned, else 4.
void CopyRows(uint8_t* dest, int32_t destPitch, const uint8_t* source, int32_t sourcePitch, int32_t rowBytes,
              int32_t rows) {
    const bool aligned = ((reinterpret_cast<uintptr_t>(dest) | reinterpret_cast<uintptr_t>(source) |
                           static_cast<uint32_t>(sourcePitch)) & 3) == 0;
    // With step 16, a row of 38 bytes takes two blocks and then 6 single bytes; the byte loop
    // keeps the copy from running past the row's end.
    const int32_t step = aligned ? 16 : 4;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* d = dest + static_cast<ptrdiff_t>(y) * destPitch;
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourcePitch;
        int32_t n = 0;
        for (; n + step <= rowBytes; n += step) std::memcpy(d + n, s + n, step);
        for (; n < rowBytes; ++n) d[n] = s[n];
    }
}

}  // namespace

// Presents in one blit, either the bound of the swap hints or, without hints, the whole client
// area. Returns TRUE when the blit worked or there was nothing to show.
BOOL SwapBlitClipped(DrawableRecord* record) {
    BufferSet* set = &record->Buffers;
    auto* block = static_cast<PrimaryPrivate*>(set->Front.Private);
    {
        WglLock lock;
        // The primary surface is shared by all windows, so this window's clipper has to be put on
        // it before each present; otherwise the blit would be cut to another window's shape.
        if (SharedPrimarySurface && block && block->Clipper) SharedPrimarySurface->SetClipper(block->Clipper);
    }
    // Must come before the rectangles are worked out, as ClientRect, Width and Height are read
    // from the record below.
    RefreshWindowGeometry(record);
    // The visible rectangles follow the window at every present.
    RefreshClipList(set);

    BOOL result = FALSE;
    IDirectDrawSurface* back = BackSurfaceOf(record);
    IDirectDrawSurface* primary = SharedPrimarySurface;
    auto* hints = static_cast<const RGNDATA*>(record->SwapHints);
    RECT source, dest;
    if (hints && hints->rdh.nCount > 0) {
        const RECT& b = hints->rdh.rcBound;
        // The bound is in client coordinates. The client area's corner moves it onto the screen
        // and the image offset moves it into the back surface: a bound of 10, 40, 40, 80 with the
        // client area at 200, 100 lands on 210, 140, 240, 180.
        dest = RECT{b.left + record->ClientRect.left, b.top + record->ClientRect.top, b.right + record->ClientRect.left,
                    b.bottom + record->ClientRect.top};
        source = RECT{b.left + set->ImageOffsetX, b.top + set->ImageOffsetY, b.right + set->ImageOffsetX,
                      b.bottom + set->ImageOffsetY};
        if (source.left > record->DisplayWidth) {
            dest.left += record->DisplayWidth - source.left;
            source.left = record->DisplayWidth;
        }
        // Both rectangles lose the same number of rows: a source bottom of 800 on a display 768
        // high takes 32 off each.
        if (source.bottom > record->DisplayHeight) {
            dest.bottom -= source.bottom - record->DisplayHeight;
            source.bottom = record->DisplayHeight;
        }
    } else {
        source = RECT{set->ImageOffsetX, set->ImageOffsetY, set->ImageOffsetX + record->Width,
                      set->ImageOffsetY + record->Height};
        dest = record->ClientRect;
    }
    if (back && primary) {
        if (!FitSource(&source, &dest, SurfaceBounds(back))) {
            result = TRUE;  // nothing of the window to show
        } else {
            const HRESULT blit = primary->Blt(&dest, back, &source, DDBLT_WAIT, nullptr);
            if (blit == DD_OK) {
                result = TRUE;
            } else if (blit == DDERR_SURFACELOST) {
                // This frame is not shown and the result stays FALSE; the restored surfaces serve
                // a later present.
                RestoreDrawableSurfaces(record);
            } else {
                ClearHeldMaskOfWindow(record);
            }
        }
    } else {
        ClearHeldMaskOfWindow(record);
    }
    // Reached on success and failure alike, so the next frame starts with an empty list of hints.
    ConsumeSwapHints(record);
    return result;
}

// Presents the whole client area and returns TRUE whatever the blit did. It neither reads nor
// clears the swap hints.
BOOL SwapBlit(DrawableRecord* record) {
    BufferSet* set = &record->Buffers;
    IDirectDrawSurface* back = BackSurfaceOf(record);
    IDirectDrawSurface* primary = SharedPrimarySurface;
    if (!back || !primary) return TRUE;
    {
        // The whole display is this window's: another window's clipper must not cut it.
        WglLock lock;
        primary->SetClipper(nullptr);
    }
    RECT source = {set->ImageOffsetX, set->ImageOffsetY, set->ImageOffsetX + record->Width,
                   set->ImageOffsetY + record->Height};
    RECT dest = record->ClientRect;
    HRESULT blit = DD_OK;
    if (FitSource(&source, &dest, SurfaceBounds(back))) {
        // With the clipper removed, Blt refuses a destination that reaches beyond the primary
        // surface, so it is cut to the surface first.
        dest = IntersectRect(dest, SurfaceBounds(primary));
        if (!RectEmpty(dest)) blit = primary->Blt(&dest, back, &source, DDBLT_WAIT, nullptr);
    }
    if (blit != DD_OK) {
        if (blit == DDERR_SURFACELOST) RestoreDrawableSurfaces(record);
        // Gives up the rest of the time slice after a failed blit.
        Sleep(0);
    }
    return TRUE;
}

// Copies the visible rectangles with the processor. FALSE means the access lock could not be
// taken; once it is held the result is TRUE, even if a buffer could not be locked.
BOOL SwapCopyRects(DrawableRecord* record) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!AcquireAccessLock(gc)) return FALSE;
    BufferSet* set = &record->Buffers;
    SurfaceBuffer* front = &set->Front;
    SurfaceBuffer* back = &set->Back;
    // The front is locked before the back and unlocked after it, and the access lock is held
    // around both.
    if (front->Lock && front->Lock(front, set)) {
        if (back->Lock && back->Lock(back, set)) {
            // The front's lock starts at the client area's part of the display.
            const RECT display = {0, 0, record->DisplayWidth, record->DisplayHeight};
            // In screen coordinates, the part of the client area that front->Base covers, with
            // Base at its top left corner.
            RECT locked = IntersectRect(record->ClientRect, display);
            if (auto* primary = static_cast<IDirectDrawSurface*>(front->Surface))
                locked = IntersectRect(locked, SurfaceBounds(primary));
            const LONG cx = record->ClientRect.left, cy = record->ClientRect.top;
            const RECT backBounds = {0, 0, back->Width, back->Height};
            const int32_t frontBytes = front->ElementBytes, backBytes = back->ElementBytes;
            for (int32_t i = 0; front->Base && back->Base && !RectEmpty(locked) && i < set->VisibleRectCount; ++i) {
                RECT r = IntersectRect(set->VisibleRects[i], backBounds);
                // Visible rectangles are in client coordinates, so the locked part is shifted to
                // match. With the client area starting at -20, locked.left is 0 and copying starts
                // at client column 20.
                r = IntersectRect(r, RECT{locked.left - cx, locked.top - cy, locked.right - cx, locked.bottom - cy});
                if (RectEmpty(r)) continue;
                // Never read past the back buffer's row when its pixels are narrower.
                int64_t rowBytes = int64_t(r.right - r.left) * frontBytes;
                const int64_t backRowLeft = int64_t(back->Width - r.left) * backBytes;
                // With 4 bytes per front pixel, 2 per back pixel and a full row of 100 pixels, 400
                // bytes are cut to the 200 the back row holds.
                if (rowBytes > backRowLeft) rowBytes = backRowLeft;
                const uint8_t* from = back->Base + r.left * backBytes + static_cast<ptrdiff_t>(r.top) * back->Pitch;
                // The front address counts from the locked corner, not from the client area's:
                // client column 20 with the client area at -20 gives 20 - 20 - 0 = 0, the first
                // locked column.
                uint8_t* to = front->Base + (r.left + cx - locked.left) * frontBytes +
                              static_cast<ptrdiff_t>(r.top + cy - locked.top) * front->Pitch;
                CopyRows(to, front->Pitch, from, back->Pitch, static_cast<int32_t>(rowBytes), r.bottom - r.top);
            }
            back->Unlock(back, set);
        }
        front->Unlock(front, set);
    }
    ReleaseAccessLock(gc);
    return TRUE;
}

BOOL SwapFail(DrawableRecord*) { return FALSE; }
