// The swap exports: find the window's context record and run its
// drawable's present procedure.

#include "include/icd_interface.h"
#include "chip/access_lock.h"
#include "frame/context_records.h"
#include "frame/drawables.h"
#include "frame/thread_state.h"
#include "glemu/glemu_frame.h"

namespace {

BOOL Present(HDC dc) {
    WglContextRecord* record = FindContextRecordByWindow(WindowFromDC(dc), nullptr);
    if (!record || !record->Visual || !record->Visual->DoubleBuffered) return FALSE;
    DrawableRecord* drawable = record->Drawable;
    if (!drawable || (drawable->Flags & DrawableModeUnusable) || !drawable->SwapProc) return FALSE;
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
