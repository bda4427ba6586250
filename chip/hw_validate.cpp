#include "chip/hw_validate.h"

#include "chip/access_lock.h"
#include "chip/buffer_access.h"
#include "chip/helvar_regs.h"
#include "frame/buffer_set.h"
#include "frame/drawables.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

bool Lockable(const ColorBuffer* buffer) {
    const SurfaceBuffer* surface = buffer->Base.BufferSurface;
    return surface && surface->Lock && surface->Unlock;
}

}  // namespace

void HwValidate(GLContext* gc) {
    gc->Hw.HwFallback = 0;
    gc->Hw.HwClipRects = 0;
    if (gc->Procs.ValidateStateProc) gc->Procs.ValidateStateProc(gc);
}

void HwValidateDrawBuffer(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    HwState& hw = gc->Hw;
    ColorBuffer* front = control.FrontColorBuffer;
    ColorBuffer* back = control.BackColorBuffer;
    control.DrawBothBuffers = 0;
    control.LockDrawBuffer = nullptr;
    control.NeededLockMask = 0;
    uint32_t drawMask = 0;
    ColorBuffer* draw = nullptr;
    switch (gc->Attrib.Color.DrawBuffer) {
        case GL_FRONT:
            draw = front;
            drawMask = BufferMaskFront;
            break;
        case GL_BACK:
            draw = back;
            drawMask = BufferMaskBack;
            break;
        case GL_FRONT_AND_BACK:
            if (back) {
                draw = back;
                drawMask = BufferMaskFront | BufferMaskBack;
                control.DrawBothBuffers = 1;
            } else {
                draw = front;
                drawMask = BufferMaskFront;
            }
            break;
        default:
            break;
    }
    control.DrawLockMask = drawMask;
    if (draw) {
        gc->DrawColorBuffer = draw;
        if (control.DrawBothBuffers) {
            if (Lockable(front)) control.NeededLockMask |= BufferMaskFront;
            if (Lockable(back)) control.NeededLockMask |= BufferMaskBack;
        } else if (Lockable(draw)) {
            control.NeededLockMask |= drawMask;
            control.LockDrawBuffer = draw;
        }
    } else {
        // No draw buffer: the stores write nothing and the chip must not
        // draw into the buffer chosen before.
        hw.HwFallback = 1;
    }
    const uint32_t read = gc->Attrib.Pixel.ReadBuffer;
    control.LockFlags = read == GL_BACK ? BufferMaskBack : BufferMaskFront;
    gc->ReadColorBuffer = read == GL_BACK && back ? back : front;

    if (hw.ModeWordCopy & DrawableModeUnusable) {
        control.BeginAccessProc = AccessStubFail;
        control.EndAccessProc = AccessStubOk;
        control.BeginRenderAccessProc = AccessStubFail;
        control.EndRenderAccessProc = AccessStubOk;
        return;
    }
    control.BeginAccessProc = BeginBufferAccess;
    control.EndAccessProc = EndBufferAccess;
    control.BeginRenderAccessProc = BeginDefaultAccess;
    control.EndRenderAccessProc = EndDefaultAccess;
    const uint32_t raster = gc->Span.RasterModeFlags;
    if (raster & RasterDepthTest) control.NeededLockMask |= BufferMaskDepth;
    if (raster & RasterStencilTest) control.NeededLockMask |= BufferMaskStencil;
    if (!control.DrawBothBuffers && draw) {
        if (control.NeededLockMask == (drawMask | BufferMaskDepth)) {
            control.BeginRenderAccessProc = BeginDrawDepthAccess;
            control.EndRenderAccessProc = EndDrawDepthAccess;
        } else if (control.NeededLockMask == drawMask) {
            control.BeginRenderAccessProc = BeginDrawBufferAccess;
            control.EndRenderAccessProc = EndDrawBufferAccess;
        }
    }
    if ((control.NeededLockMask & ~control.BuffersChanged) != 0) hw.HwFallback = 1;
    const bool screenSaver = hw.ModeWordCopy & DrawableScreenSaver;
    const bool inactiveFront = (raster & RasterVisibleRects) && (hw.ModeWordCopy & DrawableInactive);
    control.AcquireLockProc = screenSaver || inactiveFront ? AcquireAccessLockForDrawable : AcquireHwLock;
    if (gc->Visual.RgbaMode && draw) {
        const int32_t layout = draw->PixelFormatCode;
        if (layout != 5 && layout != 10) hw.HwFallback = 1;
        const uint32_t format = (hw.DrawRegs[DrawSlot(RegColorBuffer)] >> ColorBufferFormatShift) & 3;
        if (static_cast<int32_t>(format * 5) != layout) hw.HwDirty1 |= 0x04;
    }
}
