// The DirectDraw variants: the window's part of the primary surface, and the
// off-screen and depth surfaces behind the back, stencil and depth buffers.

#include <cstring>

#include "frame/context_services.h"
#include "frame/direct_draw.h"
#include "frame/drawable_list.h"
#include "frame/surface_internal.h"
#include "frame/thread_state.h"
#include "include/buffers.h"
#include "include/device_hooks.h"

// Stays null until InitPrimaryBuffers gets through its probing lock; each later successful probe
// overwrites it for the whole process.
uint8_t* PrimarySurfaceAddress = nullptr;

uint8_t* GetPrimaryAddress() { return PrimarySurfaceAddress; }

namespace {

// Meaningful for the front buffer only, whose Private is set by InitPrimaryBuffers. It can be null
// after a failed allocation, so callers test the result.
PrimaryPrivate* PrimaryBlock(SurfaceBuffer* buffer) { return static_cast<PrimaryPrivate*>(buffer->Private); }
IDirectDrawSurface* SurfaceOf(SurfaceBuffer* buffer) { return static_cast<IDirectDrawSurface*>(buffer->Surface); }

// Allocates no pixels, since the front buffer is the screen itself. It takes over the window's
// present size and, on the first call that can, makes the clipper that ties the shared primary
// surface to this window. Later calls only refresh the geometry. The size is already updated when
// a failure is returned.
uint32_t ResizePrimaryBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    RefreshWindowGeometry(record);
    buffer->Width = record->Width;
    buffer->Height = record->Height;
    PrimaryPrivate* block = PrimaryBlock(buffer);
    if (!block) return SurfaceResizeFailed;
    if (!block->Clipper) {
        if (!SharedDirectDraw) return SurfaceResizeFailed;
        IDirectDrawClipper* clipper = nullptr;
        if (SharedDirectDraw->CreateClipper(0, &clipper, nullptr) != DD_OK || !clipper) return SurfaceResizeFailed;
        // The clipper is stored in the block only once it is bound to the window. On failure it is
        // released and the field stays null, so the next resize tries again.
        if (clipper->SetHWnd(0, record->Window) != DD_OK) {
            clipper->Release();
            return SurfaceResizeFailed;
        }
        block->Clipper = clipper;
        DDSURFACEDESC mode = EmptyDesc();
        // A failed query leaves the display size recorded earlier in place.
        if (QueryDisplayMode(&mode)) {
            record->DisplayWidth = RoundedDisplayWidth(mode.dwWidth, mode.ddpfPixelFormat.dwRGBBitCount);
            record->DisplayHeight = mode.dwHeight;
        }
    }
    return SurfaceResized;
}

// The part of the client area that lies on the primary surface.
RECT PrimaryLockRect(DrawableRecord* record, IDirectDrawSurface* surface) {
    // The limit is the smaller of the recorded display size and the surface's real size. With a
    // recorded width of 1024, a surface 800 wide and a client area from x = 700 to 1100, the
    // locked part runs from 700 to 800.
    LONG width = record->DisplayWidth, height = record->DisplayHeight;
    DDSURFACEDESC desc = EmptyDesc();
    if (surface->GetSurfaceDesc(&desc) == DD_OK) {
        if (static_cast<LONG>(desc.dwWidth) < width) width = desc.dwWidth;
        if (static_cast<LONG>(desc.dwHeight) < height) height = desc.dwHeight;
    }
    return IntersectRect(record->ClientRect, RECT{0, 0, width, height});
}

// Only a surface the chip is still drawing may lock at a later try.
bool LockMayRetry(HRESULT result) { return result == DDERR_WASSTILLDRAWING; }

// Locks nest through LockCount: only the outermost call reaches DirectDraw, and each call that
// returns 1 needs its own unlock. A return of 0 leaves the count as it was found.
int32_t LockPrimaryBuffer(SurfaceBuffer* buffer, BufferSet* set) {
    IDirectDrawSurface* surface = SurfaceOf(buffer);
    if (!surface) return 0;
    if (buffer->LockCount > 0) {
        ++buffer->LockCount;
        return 1;
    }
    DrawableRecord* record = DrawableOfBufferSet(set);
    RECT rect = PrimaryLockRect(record, surface);
    // No pixel of the window on the screen: nothing to draw.
    if (RectEmpty(rect)) return 0;
    // Counted before the attempts; the exit below the loop takes it back when none of them
    // succeeds.
    ++buffer->LockCount;
    for (int32_t attempt = 0; attempt < LockRetryLimit; ++attempt) {
        DDSURFACEDESC desc = EmptyDesc();
        const HRESULT result = surface->Lock(&rect, &desc, DDLOCK_WAIT, nullptr);
        if (result == DD_OK) {
            // With a rectangle given, DirectDraw returns the address of that rectangle's top left
            // pixel, not of the surface's first pixel.
            buffer->Base = static_cast<uint8_t*>(desc.lpSurface);
            // The lock's own row stride: the chip's frame-buffer rows, not the display width.
            buffer->Pitch = desc.lPitch;
            PrimaryPrivate* block = PrimaryBlock(buffer);
            BOOL changed = FALSE;
            // A clipper that cannot answer counts as changed, so the mask is rebuilt rather than
            // left out of date.
            if (block && block->Clipper && block->Clipper->IsClipListChanged(&changed) != DD_OK) changed = TRUE;
            if (changed || record->ScissorValid) {
                // The mask is rebuilt while the surface is locked. Without a clip list the old
                // mask stays and ScissorValid is not cleared, so a set flag makes the next
                // outermost lock try again. The list belongs to this code and is freed once used.
                if (RGNDATA* list = FetchClipList(record)) {
                    BuildVisibilityMask(record, list);
                    DrvFree(list);
                    record->ScissorValid = 0;
                }
            }
            return 1;
        }
        // A lost surface is restored, but this lock still fails; the caller's next lock starts
        // afresh with a newly computed rectangle.
        if (result == DDERR_SURFACELOST) {
            RestoreDrawableSurfaces(record);
            break;
        }
        if (!LockMayRetry(result) || IsScreenSaverDrawable(record)) break;
        RetryPause(attempt);
    }
    --buffer->LockCount;
    return 0;
}

// Shared by the front, off-screen and depth buffers. Inner unlocks only lower the count; the last
// one releases the surface and clears Base, because the address is valid only while the lock is
// held.
int32_t UnlockSurfaceBuffer(SurfaceBuffer* buffer, BufferSet*) {
    IDirectDrawSurface* surface = SurfaceOf(buffer);
    if (!surface || buffer->LockCount <= 0) return 0;
    if (--buffer->LockCount > 0) return 1;
    const HRESULT result = surface->Unlock(buffer->Base);
    buffer->Base = nullptr;
    return result == DD_OK ? 1 : 0;
}

// One fill blit of the window rectangle (x, y, width, height), whose pixels
// start at origin in the surface; the whole surface when the rectangle is
// the whole client area.
void FillSurface(SurfaceBuffer* buffer, BufferSet* set, DWORD kind, uint32_t value, int32_t x, int32_t y,
                 int32_t width, int32_t height, POINT origin, bool wholeAllowed) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    // An empty or negative rectangle draws nothing. It has to be stopped here, since a null
    // rectangle further down means the whole surface.
    if (!buffer->Surface || width <= 0 || height <= 0) return;
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    // dwFillColor and dwFillDepth share storage in DDBLTFX, so this one assignment serves colour
    // and depth fills alike.
    fx.dwFillColor = value;
    // A clear of the full client area may cover the padding around the image too, so it needs no
    // rectangle. The primary surface never allows this, as the rest of it belongs to other
    // windows.
    const bool whole = wholeAllowed && x == 0 && y == 0 && width == record->Width && height == record->Height;
    // Summed in 64 bits so that adding the origin cannot overflow before the rectangle is built.
    const int64_t left = int64_t(x) + origin.x, top = int64_t(y) + origin.y;
    // The second pass exists only for a lost surface: the first blit reports it, the surfaces are
    // restored and the fill is tried once more. The surface pointer is read again on each pass, in
    // case the restore put another one in the buffer.
    for (int pass = 0; pass < 2; ++pass) {
        IDirectDrawSurface* surface = SurfaceOf(buffer);
        if (!surface) return;
        RECT rect = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                     static_cast<LONG>(top + height)};
        if (kind != DDBLT_COLORFILL || surface != SharedPrimarySurface) {
            // Without a clipper the rectangle must lie inside the surface.
            DDSURFACEDESC desc = EmptyDesc();
            if (surface->GetSurfaceDesc(&desc) != DD_OK) return;
            rect = IntersectRect(rect, RECT{0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)});
            if (RectEmpty(rect)) return;
        }
        const HRESULT result = surface->Blt(whole ? nullptr : &rect, nullptr, nullptr, kind | DDBLT_WAIT, &fx);
        if (result != DDERR_SURFACELOST) return;
        RestoreDrawableSurfaces(record);
    }
}

void ClearPrimaryBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t value, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    PrimaryPrivate* block = PrimaryBlock(buffer);
    {
        WglLock lock;
        // All windows draw through one primary surface, so this window's clipper must be attached
        // before the fill; otherwise the blit would be clipped to whichever window used it last.
        if (SharedPrimarySurface && block && block->Clipper) SharedPrimarySurface->SetClipper(block->Clipper);
    }
    FillSurface(buffer, set, DDBLT_COLORFILL, value, x, y, width, height, record->ScreenOrigin, false);
}

// Gives back the clipper and this buffer's hold on DirectDraw. The primary surface is shared
// between drawables, so the buffer only forgets its pointer and does not release it.
void FreePrimaryBuffer(SurfaceBuffer* buffer, BufferSet*) {
    PrimaryPrivate* block = PrimaryBlock(buffer);
    if (block) {
        if (block->Clipper) {
            WglLock lock;
            // The shared surface must not keep a dead window's clipper.
            IDirectDrawClipper* attached = nullptr;
            // GetClipper adds a reference, which the Release below gives back whether or not the
            // clipper is this window's own.
            if (SharedPrimarySurface && SharedPrimarySurface->GetClipper(&attached) == DD_OK && attached) {
                if (attached == block->Clipper) SharedPrimarySurface->SetClipper(nullptr);
                attached->Release();
            }
            block->Clipper->Release();
        }
        // Set only after AcquireDirectDraw succeeded, so a buffer whose set-up failed earlier does
        // not release a hold it never had.
        if (block->HoldsDirectDraw) ReleaseDirectDraw(SharedDirectDraw);
        DrvFree(block);
    }
    buffer->Private = nullptr;
    buffer->Surface = nullptr;
    buffer->Base = nullptr;
    buffer->LockCount = 0;
}

// --- Off-screen and depth surfaces ---------------------------------------------------------

uint32_t ResizeDirectDrawSurface(SurfaceBuffer* buffer, BufferSet* set, uint32_t maskBit, bool depth);

uint32_t ResizeOffscreenBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t maskBit) {
    return ResizeDirectDrawSurface(buffer, set, maskBit, false);
}

uint32_t ResizeDepthSurfaceBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t maskBit) {
    return ResizeDirectDrawSurface(buffer, set, maskBit, true);
}

// The present must match where the back buffer lives: a system-memory buffer has no surface to
// blit from and is copied instead. Other buffers have no say in it, so their bits are ignored.
void InstallPresentFor(DrawableRecord* record, uint32_t maskBit, bool systemMemory) {
    if (maskBit != BufferMaskBack) return;
    if (systemMemory)
        record->SwapProc = record->CopySwapProc;
    else
        record->SwapProc = (record->Flags & DrawableFullScreen) ? SwapBlit : record->DefaultSwapProc;
}

// Every later resize tries video memory first.
uint32_t RetryOffscreenResize(SurfaceBuffer* buffer, BufferSet* set, uint32_t maskBit) {
    // Installed as Resize after a buffer fell back to system memory. The fields are read first
    // because init zeroes the whole record. Init puts the ordinary resize procedure back, so the
    // last line tries for a surface again and falls back once more if there is still no room.
    const SurfaceInitProc init = buffer->Init;
    const SurfaceFallbackInitProc fallback = buffer->FallbackInit;
    const int32_t bits = buffer->Bits;
    void* depthState = buffer->DepthState;
    buffer->Free(buffer, set);
    init(buffer, bits, fallback);
    buffer->DepthState = depthState;
    // Installed on the assumption that a surface will be found; ResizeDirectDrawSurface switches
    // back to the copying present if not.
    InstallPresentFor(DrawableOfBufferSet(set), maskBit, false);
    return buffer->Resize(buffer, set, maskBit);
}

// Keeps the present surface when it is large enough, otherwise replaces it with a new one, and
// moves the buffer to system memory when none can be created. The result tells the caller which
// kind of storage it has.
uint32_t ResizeDirectDrawSurface(SurfaceBuffer* buffer, BufferSet* set, uint32_t maskBit, bool depth) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    RefreshWindowGeometry(record);
    // Rows are rounded to 128 bytes and heights to 16 lines, and a windowed drawable gets one
    // extra unit each way unless it matches the display. With 4-byte elements the unit is 32
    // pixels: a 500 by 300 window grows to 532 by 316 and is rounded up to 544 by 320.
    const int64_t align = 128 / (buffer->ElementBytes > 0 ? buffer->ElementBytes : 1);
    int64_t width = record->Width, height = record->Height;
    if (!(record->Flags & DrawableFullScreen)) {
        if (width != record->DisplayWidth) width += align;
        if (height != record->DisplayHeight) height += 16;
    }
    width = (width + align - 1) / align * align;
    height = (height + 15) / 16 * 16;
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    if (IDirectDrawSurface* old = SurfaceOf(buffer)) {
        DDSURFACEDESC desc = EmptyDesc();
        if (old->GetSurfaceDesc(&desc) != DD_OK) return SurfaceResizeFailed;
        // A shrinking window keeps its larger surface, and Width and Height go on describing that
        // surface.
        if (desc.dwWidth >= width && desc.dwHeight >= height) return SurfaceResized;
        // A lock still held is ended before the release, and the count is reset below because the
        // old address dies with the surface.
        if (buffer->LockCount > 0) old->Unlock(buffer->Base);
        old->Release();
        buffer->Surface = nullptr;
        buffer->Base = nullptr;
        buffer->LockCount = 0;
    }

    HRESULT result = DDERR_GENERIC;
    IDirectDrawSurface* created = nullptr;
    // The sizes were computed in 64 bits; beyond this limit they would not fit the 32-bit fields,
    // and the request is treated as a failed creation.
    if (SharedDirectDraw && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF) {
        DDSURFACEDESC desc = EmptyDesc();
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = static_cast<DWORD>(width);
        desc.dwHeight = static_cast<DWORD>(height);
        // The device decides for each buffer, by its mask bit, whether the surface is asked for in
        // video or system memory. Either way it is a DirectDraw surface, unlike the fallback
        // below.
        const bool video = (CurrentDeviceHooks->VideoMemoryBuffers & maskBit) != 0;
        desc.ddsCaps.dwCaps = (depth ? DDSCAPS_ZBUFFER : DDSCAPS_OFFSCREENPLAIN) |
                              (video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
        if (depth) {
            desc.dwFlags |= DDSD_ZBUFFERBITDEPTH;
            desc.dwZBufferBitDepth = buffer->Bits;
        } else {
            DDSURFACEDESC mode = EmptyDesc();
            if (QueryDisplayMode(&mode) && ElementBytesOf(mode.ddpfPixelFormat.dwRGBBitCount) != buffer->ElementBytes) {
                // A buffer narrower or wider than the display's pixels (stencil).
                desc.dwFlags |= DDSD_PIXELFORMAT;
                // Without a format a plain surface takes the display's. A buffer of 1-byte
                // elements on a display of 4-byte pixels therefore asks for 1 * 8 = 8 bits.
                desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
                desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
                desc.ddpfPixelFormat.dwRGBBitCount = buffer->ElementBytes * 8;
            }
        }
        result = SharedDirectDraw->CreateSurface(&desc, &created, nullptr);
    }
    if (result == DD_OK && created) {
        buffer->Surface = created;
        buffer->Width = static_cast<int32_t>(width);
        buffer->Height = static_cast<int32_t>(height);
        DDSURFACEDESC desc = EmptyDesc();
        if (created->GetSurfaceDesc(&desc) == DD_OK) buffer->Pitch = desc.lPitch;
        // New surface memory has undefined contents, so a colour or stencil surface is filled with
        // zero. A depth surface is left unfilled here.
        if (!depth) {
            DDBLTFX fx;
            std::memset(&fx, 0, sizeof fx);
            fx.dwSize = sizeof fx;
            created->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        }
        return SurfaceResized;
    }

    // No surface: the buffer moves to system memory until a later resize finds room.
    const SurfaceInitProc init = buffer->Init;
    const SurfaceFallbackInitProc fallback = buffer->FallbackInit;
    const int32_t bits = buffer->Bits;
    void* depthState = buffer->DepthState;
    // Checked before anything is freed, so a buffer without a fallback keeps its procedures and
    // can be resized again later.
    if (!fallback) return SurfaceResizeFailed;
    buffer->Free(buffer, set);
    fallback(buffer, bits);
    // The DirectDraw initialisers are put back over whatever the fallback set, since
    // RetryOffscreenResize needs them to rebuild the buffer as a surface.
    buffer->Init = init;
    buffer->FallbackInit = fallback;
    buffer->DepthState = depthState;
    if (!depth) InstallPresentFor(record, maskBit, true);
    if (!buffer->Resize(buffer, set, maskBit)) return SurfaceResizeFailed;
    // Installed only after the fallback's own Resize has run above; set any earlier, that call
    // would start the retry instead of allocating memory.
    buffer->Resize = RetryOffscreenResize;
    buffer->Width = record->Width;
    buffer->Height = record->Height;
    return SurfaceMovedToSystemMemory;
}

// Like the primary lock, but it takes the whole surface and, after restoring a lost one, tries
// again in the same call. The surface is read anew at each attempt because the restore may replace
// it.
int32_t LockOffscreenBuffer(SurfaceBuffer* buffer, BufferSet* set) {
    if (!buffer->Surface) return 0;
    if (buffer->LockCount++ > 0) return 1;
    DrawableRecord* record = DrawableOfBufferSet(set);
    for (int32_t attempt = 0; attempt < LockRetryLimit; ++attempt) {
        IDirectDrawSurface* surface = SurfaceOf(buffer);
        if (!surface) break;
        DDSURFACEDESC desc = EmptyDesc();
        const HRESULT result = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
        if (result == DD_OK) {
            buffer->Base = static_cast<uint8_t*>(desc.lpSurface);
            buffer->Pitch = desc.lPitch;
            return 1;
        }
        if (result == DDERR_SURFACELOST) {
            RestoreDrawableSurfaces(record);
            continue;
        }
        // A screen saver's drawable does not wait for the surface: the lock gives up and further
        // presents go to SwapFail.
        if (IsScreenSaverDrawable(record)) {
            record->SwapProc = SwapFail;
            break;
        }
        if (!LockMayRetry(result)) break;
        RetryPause(attempt);
    }
    --buffer->LockCount;
    return 0;
}

// The window's image lies at the chip's in-tile origin in the back and
// depth surfaces, as the chip and the presents have it.
POINT ImageOrigin(const BufferSet* set) { return POINT{set->ImageOffsetX, set->ImageOffsetY}; }

void ClearOffscreenBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t value, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
    FillSurface(buffer, set, DDBLT_COLORFILL, value, x, y, width, height, ImageOrigin(set), true);
}

// A depth fill has no clipper to rely on, so FillSurface cuts the rectangle to the surface before
// the blit.
void ClearDepthSurfaceBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t value, int32_t x, int32_t y,
                             int32_t width, int32_t height) {
    FillSurface(buffer, set, DDBLT_DEPTHFILL, value, x, y, width, height, ImageOrigin(set), true);
}

// Ends a lock still held, releases the surface and frees Private. DepthState is left alone, since
// it must outlive a change of storage; DestroyDrawableBuffers frees it.
void FreeOffscreenBuffer(SurfaceBuffer* buffer, BufferSet*) {
    if (IDirectDrawSurface* surface = SurfaceOf(buffer)) {
        if (buffer->LockCount > 0) surface->Unlock(buffer->Base);
        surface->Release();
    }
    buffer->Surface = nullptr;
    buffer->Base = nullptr;
    buffer->LockCount = 0;
    DrvFree(buffer->Private);
    buffer->Private = nullptr;
}

// Clears everything but DepthState, which belongs to the drawable and not to the buffer's current
// kind of storage.
void ZeroBuffer(SurfaceBuffer* buffer) {
    void* depthState = buffer->DepthState;
    std::memset(buffer, 0, sizeof *buffer);
    buffer->DepthState = depthState;
}

}  // namespace

// Recognises the kind by its lock procedure. Depth buffers count as well, because
// InitDepthSurfaceBuffer keeps the off-screen lock.
bool IsDirectDrawBuffer(const SurfaceBuffer* buffer) {
    return buffer->Lock == LockPrimaryBuffer || buffer->Lock == LockOffscreenBuffer;
}

// Only fills in the procedures and the format; the surface itself is created by the first Resize.
// Init records this function so that a buffer moved to system memory can be turned back.
void InitOffscreenBuffer(SurfaceBuffer* buffer, int32_t bits, SurfaceFallbackInitProc fallback) {
    ZeroBuffer(buffer);
    buffer->Bits = bits;
    buffer->ElementBytes = ElementBytesOf(bits);
    buffer->Resize = ResizeOffscreenBuffer;
    buffer->Lock = LockOffscreenBuffer;
    buffer->Unlock = UnlockSurfaceBuffer;
    buffer->Clear = ClearOffscreenBuffer;
    buffer->Free = FreeOffscreenBuffer;
    buffer->Init = InitOffscreenBuffer;
    buffer->FallbackInit = fallback;
}

// A 24-bit depth is held in 32-bit elements. The off-screen set-up runs first and its resize,
// clear and init entries are then replaced; without its own Init a retry would rebuild the buffer
// as a plain colour surface.
void InitDepthSurfaceBuffer(SurfaceBuffer* buffer, int32_t bits, SurfaceFallbackInitProc fallback) {
    InitOffscreenBuffer(buffer, bits == 24 ? 32 : bits, fallback);
    buffer->Resize = ResizeDepthSurfaceBuffer;
    buffer->Clear = ClearDepthSurfaceBuffer;
    buffer->Init = InitDepthSurfaceBuffer;
}

// Sets up the front buffer and, when given, the back buffer, then learns the display's format,
// address and pitch. After a FALSE return the front buffer's Free is still needed, because it
// gives back whatever had been acquired by then.
BOOL InitPrimaryBuffers(SurfaceBuffer* front, SurfaceBuffer* back, BufferSet* set, int32_t backBits,
                        SurfaceFallbackInitProc backFallback) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    ZeroBuffer(front);
    front->Resize = ResizePrimaryBuffer;
    front->Lock = LockPrimaryBuffer;
    front->Unlock = UnlockSurfaceBuffer;
    front->Clear = ClearPrimaryBuffer;
    front->Free = FreePrimaryBuffer;
    auto* block = static_cast<PrimaryPrivate*>(DrvCalloc(1, sizeof(PrimaryPrivate)));
    front->Private = block;
    // Done before the first failure return, so the back buffer has its procedures even when the
    // front buffer cannot be completed.
    if (back) InitOffscreenBuffer(back, backBits, backFallback);
    if (!block) return FALSE;
    if (!AcquireDirectDraw()) return FALSE;
    block->HoldsDirectDraw = 1;
    RefreshWindowGeometry(record);

    DDSURFACEDESC mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dwSize = sizeof mode;
    mode.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    if (!QueryDisplayMode(&mode)) return FALSE;
    front->Bits = mode.ddpfPixelFormat.dwRGBBitCount;
    front->ElementBytes = ElementBytesOf(front->Bits);
    const int32_t displayWidth = RoundedDisplayWidth(mode.dwWidth, front->Bits);
    front->Pitch = displayWidth * front->ElementBytes;
    record->DisplayWidth = displayWidth;
    record->DisplayHeight = mode.dwHeight;

    // Full screen means the client area covers the display exactly: at (0, 0), with the display's
    // height and its rounded width. Only then may SwapBlit replace the present chosen by
    // BuildWindowBuffers.
    if (record->Height == static_cast<int32_t>(mode.dwHeight) && record->Width == displayWidth &&
        record->ScreenOrigin.x == 0 && record->ScreenOrigin.y == 0) {
        record->Flags |= DrawableFullScreen;
        record->SwapProc = SwapBlit;
    } else {
        record->Flags &= ~DrawableFullScreen;
    }

    {
        // Held over both the test and the creation, so two threads cannot each make a primary
        // surface. DirectDraw refuses to create surfaces until a cooperative level is set.
        WglLock lock;
        if (!SharedPrimarySurface) {
            if (SharedDirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK) return FALSE;
            DDSURFACEDESC desc;
            std::memset(&desc, 0, sizeof desc);
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_CAPS;
            desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
            IDirectDrawSurface* primary = nullptr;
            if (SharedDirectDraw->CreateSurface(&desc, &primary, nullptr) != DD_OK || !primary) return FALSE;
            SharedPrimarySurface = primary;
        }
        front->Surface = SharedPrimarySurface;
    }
    // Restore returns DD_OK for a surface that is not lost. When the mode has changed, or the
    // record says its surfaces were recreated, the front surface goes through RecreateSurface
    // instead.
    HRESULT result = record->SurfacesRecreated ? DDERR_WRONGMODE : SharedPrimarySurface->Restore();
    if (result == DDERR_WRONGMODE) {
        Sleep(0);
        result = RecreateSurface(front, set);
    }
    if (result != DD_OK) {
        front->Surface = nullptr;
        return FALSE;
    }
    IDirectDrawSurface* primary = SurfaceOf(front);
    DDSURFACEDESC locked;
    std::memset(&locked, 0, sizeof locked);
    locked.dwSize = sizeof locked;
    // A short lock of the whole surface, made only to learn its address and true row stride; the
    // stride replaces the estimate computed from the display width.
    if (primary->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK) return FALSE;
    PrimarySurfaceAddress = static_cast<uint8_t*>(locked.lpSurface);
    front->Base = PrimarySurfaceAddress;
    front->Pitch = locked.lPitch;
    primary->Unlock(nullptr);
    return TRUE;
}

BOOL BuildWindowBuffers(DrawableRecord* record, const PixelModeRecord* visual) {
    // Set before InitPrimaryBuffers, which overrides SwapProc for a full-screen window.
    record->SwapProc = record->DefaultSwapProc = SwapBlitClipped;
    record->CopySwapProc = SwapCopyRects;
    BufferSet* set = &record->Buffers;
    const int32_t colorBits = visual->IndexMode ? visual->IndexBits : visual->ColorBits;
    BOOL ok = InitPrimaryBuffers(&set->Front, visual->DoubleBuffered ? &set->Back : nullptr, set, colorBits,
                                 InitMemoryBuffer);
    set->YInverted = 1;
    if (visual->HasAccum)
        InitMemoryBuffer(&set->Accum, visual->AccumRedBits + visual->AccumGreenBits + visual->AccumBlueBits +
                                          visual->AccumAlphaBits);
    // These buffers are set up even when the front buffer failed, so the record is in a uniform
    // state for DestroyDrawableBuffers.
    if (visual->HasDepth) InitDepthSurfaceBuffer(&set->Depth, visual->DepthBits, InitMemoryBuffer);
    if (visual->HasStencil) InitOffscreenBuffer(&set->Stencil, visual->StencilBits, InitMemoryBuffer);
    InitDibBuffer(&set->VisibilityMask, 1);
    return ok;
}

// A memory DC draws into its bitmap, so there is no back buffer and no DirectDraw surface; depth
// and stencil use DIB buffers with no fallback.
BOOL BuildMemoryDCBuffers(DrawableRecord* record, const PixelModeRecord* visual) {
    BufferSet* set = &record->Buffers;
    const int32_t bits = visual->IndexMode
                             ? visual->IndexBits
                             : visual->RedBits + visual->GreenBits + visual->BlueBits + visual->AlphaBits;
    const BOOL ok = InitBitmapBuffer(&set->Front, set, bits);
    if (visual->HasAccum)
        InitMemoryBuffer(&set->Accum, visual->AccumRedBits + visual->AccumGreenBits + visual->AccumBlueBits +
                                          visual->AccumAlphaBits);
    if (visual->HasDepth) InitDibBuffer(&set->Depth, visual->DepthBits);
    if (visual->HasStencil) InitDibBuffer(&set->Stencil, visual->StencilBits);
    InitDibBuffer(&set->VisibilityMask, 1);
    return ok;
}

void DestroyDrawableBuffers(DrawableRecord* record) {
    BufferSet* set = &record->Buffers;
    // The front buffer goes last because its Free drops this drawable's hold on DirectDraw, which
    // the surfaces before it came from. Buffers that were never set up have no Free and are
    // skipped.
    SurfaceBuffer* order[] = {&set->VisibilityMask, &set->Stencil, &set->Depth, &set->Accum, &set->Back, &set->Front};
    for (SurfaceBuffer* buffer : order) {
        if (buffer->Free) buffer->Free(buffer, set);
        // The depth format the GL core kept with the drawable dies with it.
        DrvFree(buffer->DepthState);
        buffer->DepthState = nullptr;
    }
    DrvFree(set->VisibleRects);
    set->VisibleRects = nullptr;
    set->VisibleRectCount = 0;
}

void EmptyGeometryChanged(DrawableRecord*) {}
