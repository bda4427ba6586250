// The swap exports: find the context bound to the window and run its
// drawable's present procedure.

#include "include/icd_interface.h"
#include "chip/access_lock.h"
#include "frame/context_records.h"
#include "frame/drawable_list.h"
#include "frame/thread_state.h"
#include "glemu/glemu_frame.h"

namespace {

BOOL Present(HDC dc) {
    // Held through the present, so no other thread frees the record or its
    // drawable meanwhile.
    WglLock lock;
    // Other contexts of the window, bound nowhere, have nothing to show.
    DrawableRecord* drawable = FindDrawableRecord(dc, WindowFromDC(dc));
    WglContextRecord* record = BoundContextRecord(drawable);
    if (!record || !record->Visual || !record->Visual->DoubleBuffered) return FALSE;
    if ((drawable->Flags & DrawableModeUnusable) || !drawable->SwapProc) return FALSE;
    const BOOL result = drawable->SwapProc(drawable);
    if (GLContext* gc = record->Context) {
        // The buffers' surfaces may have moved with the present.
        ClearHeldAccessMask(gc);
        if ((drawable->Flags & DrawableFullScreen) && gc->EntryProcs.AfterFlipProc) gc->EntryProcs.AfterFlipProc(gc);
    }
    return result;
}

}  // namespace

DRV_EXPORT BOOL WINAPI DrvSwapBuffers(HDC dc) {
    if (GLemuMode()) return GLemuSwapBuffers(dc);
    return Present(dc);
}

DRV_EXPORT BOOL WINAPI DrvSwapLayerBuffers(HDC dc, UINT) {
    if (GLemuMode())
        GLemuSwapBuffers(dc);
    else
        Present(dc);
    return TRUE;
}
