/*
 * Keeps a linked list of drawable records, tying a window or memory device context to its pixel
 * mode, buffers and swap hints. DrvSetPixelFormat checks a format, retires the old record, builds
 * a new one through the device hooks and puts GLWindowProc in front of the window's own procedure.
 * Window messages then drive resizes, focus and display mode flags, and teardown. Buffer sets call
 * back through AddSwapHintRect, SetClipBounds and RevalidateDrawable, which step from the set to
 * the record around it. WglLock guards the list, and UseCount keeps a record alive after its
 * window has gone.
 */
#include "frame/drawable_list.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "frame/context_records.h"
#include "frame/context_services.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"
#include "glemu/glemu_frame.h"
#include "include/device_hooks.h"
#include "include/icd_interface.h"

// A sentinel, not a real drawable: its Next is the first record, whose Prev points back here, so
// unlinking needs no special case for the front of the list.
DrawableRecord DrawableListHead = {};


namespace {


const uint32_t SwapHintHeaderBytes = 32;
const uint32_t SwapHintInitialCapacity = 4;
const uint32_t PfdDrawToWindow = 0x4;
const uint32_t PfdDrawToBitmap = 0x8;

bool IsScreenSaverClass(const char* name) {
    return strcmp(name, "ScreenSaverClass") == 0 || strcmp(name, "WindowsScreenSaverClass") == 0;
}

// What the buffer set's owner does before its buffers go.
void TearDownBuffers(DrawableRecord* record) {
    if (record->Buffers.Teardown) record->Buffers.Teardown(&record->Buffers);
    if (record->DestroyBuffers) record->DestroyBuffers(record);
}

// CreateDrawableRecord also comes here when one of its two inner allocations failed, so DrvFree
// may be handed null for either of them.
void FreeDrawable(DrawableRecord* record) {
    DrvFree(record->SwapHints);
    DrvFree(record->Buffers.Visual);
    DrvFree(record);
}

// Out of the list, buffers torn down, record freed.
void DiscardDrawable(DrawableRecord* record) {
    {
        // Callers may already hold this lock on the same thread, so it has to be re-entrant.
        // Unlinking comes first so that no search can return the record while its buffers are
        // being torn down.
        WglLock lock;
        record->Prev->Next = record->Next;
        if (record->Next) record->Next->Prev = record->Prev;
    }
    TearDownBuffers(record);
    FreeDrawable(record);
}

}  // namespace

// Returns null when memory runs out, before anything has been linked. The mode is copied into the
// record, so the caller's visual may live on the stack.
DrawableRecord* CreateDrawableRecord(HDC dc, HWND window, const PixelModeRecord* visual) {
    auto* record = static_cast<DrawableRecord*>(DrvAlloc(sizeof(DrawableRecord)));
    if (!record) return nullptr;
    record->DC = dc;
    record->Window = window;
    record->Buffers.Visual = static_cast<PixelModeRecord*>(DrvAlloc(sizeof(PixelModeRecord)));
    // Room for the 32-byte header, four rectangles of 16 bytes and 4 spare bytes: 32 + 64 + 4 =
    // 100 bytes. AddSwapHintRect grows the block with the same formula.
    record->SwapHints = DrvAlloc(SwapHintHeaderBytes + SwapHintInitialCapacity * sizeof(RECT) + 4);
    if (!record->Buffers.Visual || !record->SwapHints) {
        FreeDrawable(record);
        return nullptr;
    }
    *record->Buffers.Visual = *visual;
    record->SwapHintCapacity = SwapHintInitialCapacity;
    auto* header = static_cast<uint32_t*>(record->SwapHints);
    header[0] = SwapHintHeaderBytes;  // dwSize
    header[1] = 1;                    // RDH_RECTANGLES
    record->Buffers.Services = {DrvAlloc,      DrvCalloc,          DrvRealloc, DrvFree, AddSwapHintRect,
                                SetClipBounds, RevalidateDrawable, record};
    record->DestroyBuffers = CurrentDeviceHooks->DestroyBuffers;
    record->GeometryChanged = CurrentDeviceHooks->GeometryChanged;

    {
        // The record joins the list at the front, before the build hooks run, so it can already be
        // found while its buffers are being made.
        WglLock lock;
        record->Prev = &DrawableListHead;
        record->Next = DrawableListHead.Next;
        if (DrawableListHead.Next) DrawableListHead.Next->Prev = record;
        DrawableListHead.Next = record;
    }
    // DrawToBitmap is settled on the record's own copy before the hook is given that copy; the
    // caller's visual stays as it was.
    if (window) {
        record->Buffers.Visual->DrawToBitmap = 0;
        if (CurrentDeviceHooks->BuildWindowBuffers) CurrentDeviceHooks->BuildWindowBuffers(record, record->Buffers.Visual);
    } else {
        record->Buffers.Visual->DrawToBitmap = 1;
        if (CurrentDeviceHooks->BuildMemoryDCBuffers)
            CurrentDeviceHooks->BuildMemoryDCBuffers(record, record->Buffers.Visual);
    }
    char className[256] = {};
    if (window && GetClassNameA(window, className, 255) > 0 && IsScreenSaverClass(className))
        record->Flags |= DrawableScreenSaver;
    return record;
}

// A record with a window matches by window alone, whichever device context is passed. One without
// a window matches by device context, and a null dc matches none of those, which is why
// GLWindowProc can pass null.
DrawableRecord* FindDrawableRecord(HDC dc, HWND window) {
    WglLock lock;
    for (DrawableRecord* r = DrawableListHead.Next; r; r = r->Next) {
        if (r->Window ? r->Window == window : (dc && r->DC == dc)) return r;
    }
    return nullptr;
}


namespace {

// A drawable whose device gets a new pixel format: a window's goes as its
// window is destroyed; a memory context's is freed, or, while a context
// still uses it, left for the last release to free.
void ReplaceDrawable(DrawableRecord* old) {
    if (old->Window) {
        DestroyDrawableForWindow(old->Window);
        return;
    }
    WglLock lock;
    if (old->UseCount == 0) {
        DiscardDrawable(old);
    } else {
        // With neither a window nor a DC the record no longer matches in FindDrawableRecord, so a
        // new record can take over the device context while the old one waits for
        // ReleaseDrawableUse.
        old->DC = nullptr;
    }
}

}  // namespace

// Detaches the records of this window and frees those no context uses. A record still in use stays
// in the list without a window, until ReleaseDrawableUse drops the last use.
void DestroyDrawableForWindow(HWND window) {
    WglLock lock;
    for (DrawableRecord* r = DrawableListHead.Next; r;) {
        // Read before the body runs, because DiscardDrawable may free r.
        DrawableRecord* next = r->Next;
        if (r->Window == window) {
            // The window gets its own procedure back before the pointer to it is cleared. The cast
            // to LONG holds a whole pointer only where pointers are 32 bits wide.
            if (r->PrevWndProc) SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(r->PrevWndProc));
            r->Window = nullptr;
            r->PrevWndProc = nullptr;
            if (r->UseCount == 0) DiscardDrawable(r);
        }
        r = next;
    }
}

namespace {

// The drawable's geometry again, and the context told of its size.
void RefreshForContext(DrawableRecord* drawable, GLContext* gc) {
    // The geometry has to be re-read first: both the device's callback and the context's resize
    // procedure work from the refreshed record.
    RefreshWindowGeometry(drawable);
    if (drawable->GeometryChanged) drawable->GeometryChanged(drawable);
    gc->EntryProcs.DrawableResizedProc(gc, drawable->Width, drawable->Height);
}

}  // namespace

// Needs a record with a drawable and a context, as neither is tested here. Clearing ResizePending
// marks a resize put off by GLWindowProc as done.
int32_t UpdateDrawableForContext(WglContextRecord* record) {
    RefreshForContext(record->Drawable, record->Context);
    record->ResizePending = 0;
    return 1;
}

void ReleaseDrawableUse(DrawableRecord* drawable) {
    WglLock lock;
    // The count drops even when the record stays. With a window still attached the record is kept
    // at zero uses, and DestroyDrawableForWindow frees it later.
    if (--drawable->UseCount > 0 || drawable->Window) return;
    DiscardDrawable(drawable);
}

// Steps back from the embedded member to the record around it, so it is valid only for a BufferSet
// that is the Buffers field of a DrawableRecord.
DrawableRecord* DrawableOfBufferSet(BufferSet* buffers) {
    return reinterpret_cast<DrawableRecord*>(reinterpret_cast<uint8_t*>(buffers) - offsetof(DrawableRecord, Buffers));
}

namespace {

// Overlays the memory at SwapHints and matches the layout of the Windows RGNDATA. Rects is
// declared with one entry but runs on to SwapHintCapacity entries.
struct SwapHintBlock {
    uint32_t Size;  // 32
    uint32_t Type;  // RDH_RECTANGLES
    uint32_t Count;
    uint32_t RegionBytes;
    RECT Bound;
    RECT Rects[1];
};
static_assert(offsetof(SwapHintBlock, Rects) == SwapHintHeaderBytes, "the region data header is 32 bytes");

RECT Union(const RECT& a, const RECT& b) {
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
            a.bottom > b.bottom ? a.bottom : b.bottom};
}

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// The records of a window that are current on this thread.
template <typename Visit>
void ForEachRecordOfWindow(HWND window, Visit visit) {
    // Each search resumes after the record found last, so the visitor must leave that record in
    // place. Records owned by other threads are passed over.
    for (WglContextRecord* r = FindContextRecordByWindow(window, nullptr); r; r = FindContextRecordByWindow(window, r))
        if (r->OwnerThread == GetCurrentThreadId()) visit(r);
}

bool ModeUnusable(int32_t bits, int32_t width) { return bits == 8 || width == 1600; }

void SetDrawableFlag(DrawableRecord* drawable, uint32_t flag, bool set) {
    if (set)
        drawable->Flags |= flag;
    else
        drawable->Flags &= ~flag;
}

// Handles a mode change once per drawable: a repeat with the same depth, width and height returns
// early. Contexts that are not current are marked for a later resize; current ones are told at
// once whether the mode is usable.
void HandleDisplayChange(HWND window, DrawableRecord* drawable, WPARAM wParam, LPARAM lParam) {
    const int32_t bits = static_cast<int32_t>(wParam);
    // The low word is the width and the high word the height: 0x03000400 gives 0x400 = 1024 wide
    // and 0x300 = 768 high.
    const int32_t width = static_cast<int32_t>(lParam & 0xFFFF);
    const int32_t height = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
    if (!drawable || (drawable->LastModeBits == bits && drawable->LastModeWidth == width &&
                      drawable->LastModeHeight == height))
        return;
    CurrentDeviceHooks->InvalidatePixelFormats();
    const bool unusable = ModeUnusable(bits, width);
    bool restored = false;
    ForEachRecordOfWindow(window, [&](WglContextRecord* r) {
        if (!r->Current) {
            r->ResizePending = 1;
            return;
        }
        SetDrawableFlag(drawable, DrawableModeUnusable, unusable);
        r->Context->EntryProcs.SetModeBitsProc(r->Context, DrawableModeUnusable, unusable ? 1 : 0);
        if (!unusable) {
            // One pass re-creates the shared primary and refreshes every drawable.
            if (!restored) RestoreAllDrawableSurfaces();
            restored = true;
            r->ResizePending = 0;
        }
    });
    drawable->LastModeBits = bits;
    drawable->LastModeWidth = width;
    drawable->LastModeHeight = height;
}

}  // namespace

// Records one changed rectangle for the next present and keeps Bound as the union of the
// rectangles held. Empty rectangles, and those wholly outside the client area, are dropped.
void AddSwapHintRect(BufferSet* buffers, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawableRecord* drawable = DrawableOfBufferSet(buffers);
    // GL measures y from the bottom; the hints are kept top-down, normalised
    // and inside the client area.
    const int64_t h = drawable->Height;
    // The sums are done in 64 bits so that large GL values cannot overflow before clamping. With a
    // height of 100, x 10, y 20, width 30 and height 40 give left 10, right 40, top 100 - 20 - 40
    // = 40 and bottom 80.
    int64_t left = x, right = int64_t(x) + width;
    int64_t top = h - y - int64_t(height), bottom = h - y;
    // A negative width or height leaves the edges reversed, and clamping would keep them so.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = Clamp(left, 0, drawable->Width);
    right = Clamp(right, 0, drawable->Width);
    top = Clamp(top, 0, h);
    bottom = Clamp(bottom, 0, h);
    if (left == right || top == bottom) return;
    const RECT rect = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                       static_cast<LONG>(bottom)};

    auto* block = static_cast<SwapHintBlock*>(drawable->SwapHints);
    // Tested before growth, so the capacity goes 4, 8, 16, 32, 64 and no further. The 65th
    // rectangle folds all of them into one entry, and counting goes on from 1.
    if (block->Count >= SwapHintLimit) {
        // Past the limit the hints collapse to their bound.
        block->Bound = Union(block->Bound, rect);
        block->Rects[0] = block->Bound;
        block->Count = 1;
        block->RegionBytes = sizeof(RECT);
        return;
    }
    // The block may move when it grows, so both the record's pointer and the local one are
    // replaced.
    if (block->Count == static_cast<uint32_t>(drawable->SwapHintCapacity)) {
        const int32_t capacity = drawable->SwapHintCapacity * 2;
        void* grown = DrvRealloc(block, SwapHintHeaderBytes + capacity * sizeof(RECT) + 4);
        if (!grown) return;  // the hints so far stay as they are
        drawable->SwapHints = grown;
        drawable->SwapHintCapacity = capacity;
        block = static_cast<SwapHintBlock*>(grown);
    }
    block->Rects[block->Count] = rect;
    // With no rectangles held, Bound may still be left from an earlier frame, so the first
    // rectangle overwrites it instead of joining it.
    block->Bound = block->Count == 0 ? rect : Union(block->Bound, rect);
    block->Count++;
    block->RegionBytes = block->Count * sizeof(RECT);
}

void SetClipBounds(BufferSet* buffers, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawableRecord* drawable = DrawableOfBufferSet(buffers);
    drawable->ScissorBounds[0] = x;
    drawable->ScissorBounds[1] = y;
    // Kept as two corners, not as a size: x 5 with width 10 is stored as 5 and 15.
    drawable->ScissorBounds[2] = x + width;
    drawable->ScissorBounds[3] = y + height;
    drawable->ScissorValid = 1;
}

void RevalidateDrawable(BufferSet* buffers) {
    DrawableRecord* drawable = DrawableOfBufferSet(buffers);
    POINT origin = {0, 0};
    ClientToScreen(drawable->Window, &origin);
    // Only a move of the client area's corner triggers the full refresh here; a size change
    // arrives through WM_WINDOWPOSCHANGED. The clip list is refreshed either way, since other
    // windows can cover this one without moving it.
    if (origin.x != drawable->ScreenOrigin.x || origin.y != drawable->ScreenOrigin.y) {
        if (WglContextRecord* record = BoundContextRecord(drawable)) RefreshForContext(drawable, record->Context);
    }
    RefreshClipList(buffers);
}

void NotifyBuffersChanged(BufferSet* buffers) {
    DrawableRecord* drawable = DrawableOfBufferSet(buffers);
    WglContextRecord* record = BoundContextRecord(drawable);
    // With no bound context the marks stay set, so the news waits for a later call. They are
    // cleared only after the context has been told.
    if (!record || !drawable->SurfacesRecreated) return;
    GLContext* gc = record->Context;
    gc->EntryProcs.BuffersChangedProc(gc, buffers, drawable->RecreatedBuffers, drawable->Width, drawable->Height);
    drawable->RecreatedBuffers = 0;
    drawable->SurfacesRecreated = 0;
}

LRESULT WINAPI GLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DrawableRecord* drawable = FindDrawableRecord(nullptr, window);
    // Fetched before the switch: on WM_DESTROY the record is detached and perhaps freed, yet the
    // message must still reach the application's procedure.
    WNDPROC previous = drawable ? reinterpret_cast<WNDPROC>(drawable->PrevWndProc) : nullptr;
    switch (message) {
    case WM_DESTROY: DestroyDrawableForWindow(window); break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const bool inactive = message == WM_KILLFOCUS;
        ForEachRecordOfWindow(window, [&](WglContextRecord* r) {
            if (drawable) SetDrawableFlag(drawable, DrawableInactive, inactive);
            r->Context->EntryProcs.SetModeBitsProc(r->Context, DrawableInactive, inactive ? 1 : 0);
        });
        break;
    }
    case WM_WINDOWPOSCHANGED:
        ForEachRecordOfWindow(window, [](WglContextRecord* r) {
            // A context that is current is resized at once; for the others the resize is only
            // noted in ResizePending.
            if (r->Current && r->Drawable)
                UpdateDrawableForContext(r);
            else
                r->ResizePending = 1;
        });
        break;
    case WM_DISPLAYCHANGE: HandleDisplayChange(window, drawable, wParam, lParam); break;
    default: break;
    }
    // Without a drawable there is no procedure of the application's to call.
    if (!previous) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

// The format and the kind of device context are checked before the old record is touched, so a
// refused format leaves the existing drawable in place. In GLemu mode the call is handed over and
// reports success.
DRV_EXPORT BOOL WINAPI DrvSetPixelFormat(HDC dc, LONG format) {
    if (GLemuMode()) {
        GLemuSetPixelFormat(dc, format, nullptr);
        return TRUE;
    }
    // A refused format leaves no drawable behind: every drawable has one.
    PIXELFORMATDESCRIPTOR pfd = {};
    if (!DescribePixelFormat(dc, format, sizeof pfd, &pfd)) return FALSE;
    const DWORD kind = GetObjectType(dc);
    const bool kindAccepted = (kind == OBJ_DC && (pfd.dwFlags & PfdDrawToWindow)) ||
                              (kind == OBJ_MEMDC && (pfd.dwFlags & PfdDrawToBitmap));
    PixelModeRecord visual;
    if (!kindAccepted || !PfdToModeRecord(&visual, &pfd)) return FALSE;

    HWND window = WindowFromDC(dc);
    // Replacing the old record also puts the window's former procedure back, so the one read below
    // is not normally GLWindowProc itself, which would end up calling itself.
    if (DrawableRecord* old = FindDrawableRecord(dc, window)) ReplaceDrawable(old);
    DrawableRecord* drawable = CreateDrawableRecord(dc, window, &visual);
    if (!drawable) return FALSE;
    if (window) {
        LONG current = GetWindowLongA(window, GWL_WNDPROC);
        // Stored before GLWindowProc is installed, because that procedure looks here for where to
        // pass messages on.
        drawable->PrevWndProc = reinterpret_cast<void*>(current);
        if (current) SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&GLWindowProc));
    }
    drawable->PixelFormat = format;
    return TRUE;
}
