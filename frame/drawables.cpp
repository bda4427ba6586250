/*
 * Holds the list of drawable records and the calls that make, find, resize and destroy them.
 * DrvSetPixelFormat finds or creates the record for a device context, has the device hooks build
 * its buffers and places GLWindowProc in front of the window's own procedure. GLWindowProc passes
 * messages on and, on WM_DESTROY, detaches the record. List access goes through WglLock, and a
 * record with uses left outlives its window.
 */
#include "frame/drawables.h"

#include <cstring>

#include "frame/context_records.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "glemu/glemu_frame.h"
#include "include/device_hooks.h"

#define DRV_EXPORT extern "C" __attribute__((visibility("default")))

// Serves as the fixed front of the list and is never a drawable itself; searches start at its
// Next.
DrawableRecord DrawableListHead = {};

namespace {


const uint32_t SwapHintHeaderBytes = 32;
const uint32_t SwapHintInitialCapacity = 4;
const uint32_t PfdDrawToWindow = 0x4;
const uint32_t PfdDrawToBitmap = 0x8;

bool IsScreenSaverClass(const char* name) {
    return strcmp(name, "ScreenSaverClass") == 0 || strcmp(name, "WindowsScreenSaverClass") == 0;
}

// Also cleans up a half-built record, where either inner pointer may be null.
void FreeDrawable(DrawableRecord* record) {
    DrvFree(record->SwapHints);
    DrvFree(record->Buffers.Visual);
    DrvFree(record);
}

}  // namespace

// Returns null if an allocation fails, with nothing linked. On success the record is in the list
// and the hook matching its kind, window or memory, has been called if the device supplies one.
DrawableRecord* CreateDrawableRecord(HDC dc, HWND window, const PixelModeRecord* visual) {
    auto* record = static_cast<DrawableRecord*>(DrvAlloc(sizeof(DrawableRecord)));
    if (!record) return nullptr;
    record->DC = dc;
    record->Window = window;
    record->Buffers.Visual = static_cast<PixelModeRecord*>(DrvAlloc(sizeof(PixelModeRecord)));
    // 32 bytes of header, 4 rectangles of 16 bytes and 4 spare bytes make 100 bytes.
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
    record->DestroyBuffers = CurrentDeviceHooks->DestroyBuffers;
    record->GeometryChanged = CurrentDeviceHooks->GeometryChanged;

    {
        WglLock lock;
        // The first record's Prev is the head, so Prev is never null for a linked record and can
        // be followed without a test.
        record->Prev = &DrawableListHead;
        record->Next = DrawableListHead.Next;
        if (DrawableListHead.Next) DrawableListHead.Next->Prev = record;
        DrawableListHead.Next = record;
    }
    if (window) {
        record->Buffers.Visual->DrawToBitmap = 0;
        if (CurrentDeviceHooks->BuildWindowBuffers) CurrentDeviceHooks->BuildWindowBuffers(record, record->Buffers.Visual);
    } else {
        record->Buffers.Visual->DrawToBitmap = 1;
        if (CurrentDeviceHooks->BuildMemoryDCBuffers)
            CurrentDeviceHooks->BuildMemoryDCBuffers(record, record->Buffers.Visual);
    }
    char className[256] = {};
    // GetClassNameA returns 0 on failure, and the screen saver flag is then left alone.
    if (window && GetClassNameA(window, className, 255) > 0 && IsScreenSaverClass(className))
        record->Flags |= DrawableScreenSaver;
    return record;
}

DrawableRecord* FindDrawableRecord(HDC dc, HWND window) {
    WglLock lock;
    for (DrawableRecord* r = DrawableListHead.Next; r; r = r->Next) {
        // Records with a window are matched by window only. The DC counts just for those without
        // one, and a null dc matches none of them.
        if (r->Window ? r->Window == window : (dc && r->DC == dc)) return r;
    }
    return nullptr;
}

// The visual is used only when a record has to be made; a record that is found keeps the mode it
// was created with.
DrawableRecord* FindOrCreateDrawableRecord(HDC dc, HWND window, const PixelModeRecord* visual) {
    if (DrawableRecord* found = FindDrawableRecord(dc, window)) return found;
    return CreateDrawableRecord(dc, window, visual);
}

void DestroyDrawableForWindow(HWND window) {
    WglLock lock;
    for (DrawableRecord* r = DrawableListHead.Next; r;) {
        // Taken now because the record may be freed before the loop moves on.
        DrawableRecord* next = r->Next;
        if (r->Window == window) {
            if (r->PrevWndProc) SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(r->PrevWndProc));
            r->Window = nullptr;
            r->PrevWndProc = nullptr;
            // While a context still uses the record it stays linked, with its window and saved
            // procedure cleared.
            if (r->UseCount == 0) {
                {
                    // The same thread already holds this lock from the top of the method, so it
                    // must be re-entrant.
                    WglLock again;
                    r->Prev->Next = r->Next;
                    if (r->Next) r->Next->Prev = r->Prev;
                }
                if (r->DestroyBuffers) r->DestroyBuffers(r);
                FreeDrawable(r);
            }
        }
        r = next;
    }
}

int32_t UpdateDrawableForContext(WglContextRecord* record) {
    DrawableRecord* drawable = record->Drawable;
    // Geometry first, since the device callback and the context both take their size from the
    // record.
    RefreshWindowGeometry(drawable);
    if (drawable->GeometryChanged) drawable->GeometryChanged(drawable);
    GLContext* gc = record->Context;
    gc->EntryProcs.DrawableResizedProc(gc, drawable->Width, drawable->Height);
    record->ResizePending = 0;
    return 1;
}

LRESULT WINAPI GLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DrawableRecord* drawable = FindDrawableRecord(nullptr, window);
    // Must be read before WM_DESTROY is handled, which clears the field and may free the record;
    // the message is still passed on afterwards.
    WNDPROC previous = drawable ? reinterpret_cast<WNDPROC>(drawable->PrevWndProc) : nullptr;
    if (message == WM_DESTROY) DestroyDrawableForWindow(window);
    if (!previous) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

DRV_EXPORT BOOL WINAPI DrvSetPixelFormat(HDC dc, LONG format) {
    if (GLemuMode()) {
        GLemuSetPixelFormat(dc, format, nullptr);
        return TRUE;
    }
    HWND window = WindowFromDC(dc);
    DrawableRecord* drawable = FindDrawableRecord(dc, window);
    // PixelFormat is written at the very end of this method, so zero means an earlier call did not
    // finish, and such a record is used again.
    if (drawable && drawable->PixelFormat != 0) {
        DestroyDrawableForWindow(window);
        drawable = nullptr;
    }
    PIXELFORMATDESCRIPTOR pfd = {};
    if (!drawable) {
        if (!DescribePixelFormat(dc, format, sizeof pfd, &pfd)) return FALSE;
        PixelModeRecord visual;
        if (!PfdToModeRecord(&visual, &pfd)) return FALSE;
        drawable = CreateDrawableRecord(dc, window, &visual);
        if (!drawable) return FALSE;
        if (window) {
            LONG current = GetWindowLongA(window, GWL_WNDPROC);
            // Saved before the switch of procedures, as GLWindowProc forwards messages to whatever
            // is stored here.
            drawable->PrevWndProc = reinterpret_cast<void*>(current);
            if (current) SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&GLWindowProc));
        }
    }
    // A reused record skipped the block above, so pfd is filled here before its flags are tested.
    if (!DescribePixelFormat(dc, format, sizeof pfd, &pfd)) return FALSE;
    const DWORD kind = GetObjectType(dc);
    const bool kindAccepted = (kind == OBJ_DC && (pfd.dwFlags & PfdDrawToWindow)) ||
                                  (kind == OBJ_MEMDC && (pfd.dwFlags & PfdDrawToBitmap));
    if (!kindAccepted) return FALSE;
    drawable->PixelFormat = format;
    return TRUE;
}
