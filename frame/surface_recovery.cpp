// Bringing surfaces back after they were lost (another program took the
// display) or made unusable by a display-mode change.

#include <cstring>

#include "frame/context_records.h"
#include "frame/direct_draw.h"
#include "frame/drawable_list.h"
#include "frame/surface_internal.h"
#include "frame/thread_state.h"
#include "include/buffers.h"

namespace {

// Brings a drawable's DirectDraw surfaces back after a loss or a mode change.
// RestoreAllDrawableSurfaces walks the drawable list under the lock and passes each window's
// record to RestoreDrawableSurfaces, which takes front, back and depth in that order. A surface is
// first restored in place; if the display mode no longer fits, RecreateSurface builds a new one,
// and what still fails is emptied by DropSurface. The primary surface is shared between drawables,
// so a new one is written into the other window fronts, and a front holding a stale pointer adopts
// it instead of making another.
bool IsScreenSaverClassName(const char* name) {
    return std::strcmp(name, "ScreenSaverClass") == 0 || std::strcmp(name, "WindowsScreenSaverClass") == 0;
}

bool ScreenSaverInForeground() {
    HWND foreground = GetForegroundWindow();
    char name[256] = {};
    return foreground && GetClassNameA(foreground, name, 255) > 0 && IsScreenSaverClassName(name);
}

// Every window drawable's front shows the one primary surface.
void ShareNewPrimary() {
    // RecreateSurface has left its own locked scope by now, so the list walk takes the lock
    // itself. On the path from RestoreAllDrawableSurfaces this nests.
    WglLock lock;
    for (DrawableRecord* r = DrawableListHead.Next; r; r = r->Next)
        if (r->Window && IsDirectDrawBuffer(&r->Buffers.Front) && r->Buffers.Front.Private)
            r->Buffers.Front.Surface = SharedPrimarySurface;
}

// Leaves the buffer without a surface, which RestoreDrawableSurfaces later skips. The primary is
// not released here, because other drawables' fronts may still point to it.
void DropSurface(SurfaceBuffer* buffer, BufferSet* set) {
    auto* surface = static_cast<IDirectDrawSurface*>(buffer->Surface);
    if (surface && buffer != &set->Front && surface != SharedPrimarySurface) surface->Release();
    buffer->Surface = nullptr;
    buffer->Base = nullptr;
    buffer->LockCount = 0;
}

}  // namespace

// Needs a context bound to the drawable; without one it fails before touching the old surface.
// After the first locked block the old surface is gone, so a later failure leaves the buffer empty
// or half set up, and RestoreDrawableSurfaces then calls DropSurface.
HRESULT RecreateSurface(SurfaceBuffer* buffer, BufferSet* set) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    WglContextRecord* context = BoundContextRecord(record);
    if (!context || !SharedDirectDraw || !IsDirectDrawBuffer(buffer)) return E_FAIL;
    GLContext* gc = context->Context;
    const bool front = buffer == &set->Front;
    auto* old = static_cast<IDirectDrawSurface*>(buffer->Surface);
    bool adopt = false;
    {
        WglLock lock;
        if (front) {
            // A front still holding the current primary releases it and makes the next one. A
            // front whose pointer is null or stale finds another primary in place and adopts that,
            // without releasing the stale pointer.
            if (old && old == SharedPrimarySurface) {
                SharedPrimarySurface->Release();
                SharedPrimarySurface = nullptr;
            } else if (SharedPrimarySurface) {
                adopt = true;  // another drawable made the new primary already
            }
        } else if (old) {
            old->Release();
        }
        buffer->Surface = nullptr;
        buffer->Base = nullptr;
        buffer->LockCount = 0;
    }

    // The old surface is already dropped while this waits. After 500 pauses with the screen saver
    // still in front, it gives up.
    for (int32_t look = 0; ScreenSaverInForeground(); ++look) {
        if (look >= ScreenSaverWaitLimit) return E_FAIL;
        RetryPause(look);
    }

    if (VidMemDriverData) {
        // The last heap's index is one below the count: 3 heaps give 2, and no heaps give -1.
        VidMemLastHeap = static_cast<int32_t>(VidMemDriverData->vmiData.dwNumHeaps) - 1;
        VidMemAgpHeap = VidMemLastHeap;
    }
    DDSURFACEDESC mode;
    if (!QueryDisplayMode(&mode)) return E_FAIL;
    const int32_t displayBits = mode.ddpfPixelFormat.dwRGBBitCount;
    int32_t displayWidth = mode.dwWidth;
    if (displayBits == 16 || displayBits == 32) {
        // A 1366 pixel wide display becomes 1408 at 16 bits and 1376 at 32 bits.
        displayWidth = RoundedDisplayWidth(displayWidth, displayBits);
        record->Flags &= ~DrawableModeUnusable;
        if (gc && gc->EntryProcs.SetModeBitsProc) gc->EntryProcs.SetModeBitsProc(gc, DrawableModeUnusable, 0);
    } else {
        // Other depths do not stop the rebuild, but Present refuses to swap while this flag is
        // set. The context gets the same bit so that both agree.
        record->Flags |= DrawableModeUnusable;
        if (gc && gc->EntryProcs.SetModeBitsProc) gc->EntryProcs.SetModeBitsProc(gc, DrawableModeUnusable, 1);
    }
    // From now on RestoreDrawableSurfaces skips Restore for this record: once the front had to be
    // rebuilt, back and depth are rebuilt directly.
    record->SurfacesRecreated = 1;
    record->DisplayWidth = displayWidth;
    record->DisplayHeight = mode.dwHeight;

    const bool depth = buffer == &set->Depth;
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    // A window of no size still gets a 1 by 1 surface, as DirectDraw creates none with a zero
    // side.
    desc.dwWidth = buffer->Width > 0 ? buffer->Width : 1;
    desc.dwHeight = buffer->Height > 0 ? buffer->Height : 1;
    uint32_t maskBit;
    if (front) {
        maskBit = BufferMaskFront;
        // The primary takes its size from the display mode, so the width and height flags are
        // removed again. Colour buffers also take the display's depth, while the depth buffer
        // keeps its own Bits.
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        buffer->Bits = displayBits;
        buffer->ElementBytes = ElementBytesOf(displayBits);
    } else if (depth) {
        maskBit = BufferMaskDepth;
        desc.dwFlags |= DDSD_ZBUFFERBITDEPTH;
        desc.dwZBufferBitDepth = buffer->Bits;
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    } else {
        maskBit = BufferMaskBack;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        buffer->Bits = displayBits;
        buffer->ElementBytes = ElementBytesOf(displayBits);
    }
    record->RecreatedBuffers |= maskBit;

    IDirectDrawSurface* created = nullptr;
    if (adopt) {
        created = SharedPrimarySurface;
    } else {
        const HRESULT result = SharedDirectDraw->CreateSurface(&desc, &created, nullptr);
        if (result != DD_OK || !created) return result != DD_OK ? result : E_FAIL;
    }
    buffer->Surface = created;
    if (front) {
        if (!adopt) SharedPrimarySurface = created;
        ShareNewPrimary();
    }

    DDSURFACEDESC locked;
    HRESULT result = DDERR_WASSTILLDRAWING;
    // The lock serves to learn the new pitch and, for the front, the address. Only a busy surface
    // is tried again, at most 200 times; any other error ends the loop at once.
    for (int32_t attempt = 0; result == DDERR_WASSTILLDRAWING && attempt < LockRetryLimit; ++attempt) {
        std::memset(&locked, 0, sizeof locked);
        locked.dwSize = sizeof locked;
        result = created->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr);
        if (result == DDERR_WASSTILLDRAWING) RetryPause(attempt);
    }
    if (result != DD_OK) return result;
    buffer->Pitch = locked.lPitch;
    if (front) {
        PrimarySurfaceAddress = static_cast<uint8_t*>(locked.lpSurface);
        buffer->Base = PrimarySurfaceAddress;
    }
    // The mask collects every buffer rebuilt so far. A first front alone gives just the front bit
    // and no call; a back buffer after it gives front and back, so the context is told. This runs
    // while the surface is still locked.
    if (record->RecreatedBuffers != BufferMaskFront && gc && gc->EntryProcs.QueryBufferAddressProc)
        gc->EntryProcs.QueryBufferAddressProc(gc, maskBit, buffer);
    return created->Unlock(nullptr);
}

// Geometry is brought up to date before any surface is touched, and the buffers' users are
// notified once at the end, even if some surfaces were dropped. One buffer's failure does not keep
// the others from being tried.
void RestoreDrawableSurfaces(DrawableRecord* record) {
    if (record->Window) RefreshWindowGeometry(record);
    if (record->GeometryChanged) record->GeometryChanged(record);
    BufferSet* set = &record->Buffers;
    const PixelModeRecord* visual = set->Visual;
    SurfaceBuffer* buffers[] = {&set->Front, visual && visual->DoubleBuffered ? &set->Back : nullptr,
                                visual && visual->HasDepth ? &set->Depth : nullptr};
    for (SurfaceBuffer* buffer : buffers) {
        if (!buffer || !IsDirectDrawBuffer(buffer)) continue;
        if (buffer == &set->Front && buffer->Surface && buffer->Surface != SharedPrimarySurface)
            buffer->Surface = SharedPrimarySurface;  // re-created meanwhile for another drawable
        auto* surface = static_cast<IDirectDrawSurface*>(buffer->Surface);
        if (!surface) continue;
        HRESULT result;
        if (!record->SurfacesRecreated) {
            result = surface->Restore();
            // Restore cannot revive a surface created under a different display mode; only a new
            // one will do.
            if (result == DDERR_WRONGMODE) {
                Sleep(0);
                result = RecreateSurface(buffer, set);
            }
        } else {
            result = RecreateSurface(buffer, set);
        }
        if (result != DD_OK) DropSurface(buffer, set);
    }
    NotifyBuffersChanged(set);
}

// The lock is held for the whole walk, so the list and the shared primary stay stable between
// records.
void RestoreAllDrawableSurfaces() {
    WglLock lock;
    for (DrawableRecord* r = DrawableListHead.Next; r; r = r->Next)
        if (r->Window) RestoreDrawableSurfaces(r);
}
