// glClear: each buffer's own clear procedure does the work.
#include <cstdint>

#include "context/gl_error.h"
#include "context/state_entry.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"

namespace {

// Checks the mask and the render mode, then calls the clear procedure of each buffer the mask
// names, in the order colour, accumulation, stencil, depth. A buffer the visual lacks, or one
// without a clear procedure, is passed over without an error.
constexpr GLbitfield ClearableBits =
    GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;

void ClearThrough(ColorBuffer* buffer) {
    if (buffer && buffer->ColorClearProc) buffer->ColorClearProc(buffer);
}

}  // namespace

extern "C" void STDCALL glClear(GLbitfield mask) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    gc->Procs.FlushProc(gc);
    // One unknown bit rejects the whole call: a valid depth bit beside it clears nothing either.
    if (mask & ~ClearableBits) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    // In selection and feedback mode a valid mask clears nothing and raises no error.
    if (gc->RenderMode != GL_RENDER) return;

    const PixelModeRecord& visual = gc->Visual;
    if (mask & GL_COLOR_BUFFER_BIT) {
        const BufferControl& control = gc->BufferControl;
        switch (gc->Attrib.Color.DrawBuffer) {
            case GL_FRONT: ClearThrough(control.FrontColorBuffer); break;
            case GL_BACK:
                if (visual.DoubleBuffered) ClearThrough(control.BackColorBuffer);
                break;
            case GL_FRONT_AND_BACK:
                ClearThrough(control.FrontColorBuffer);
                if (visual.DoubleBuffered) ClearThrough(control.BackColorBuffer);
                break;
            // GL_NONE ends here, so the colour bit does nothing while the other bits still take
            // effect.
            default: break;
        }
    }
    if ((mask & GL_ACCUM_BUFFER_BIT) && visual.HasAccum && gc->AccumBufferObj.AccumClearProc)
        gc->AccumBufferObj.AccumClearProc(&gc->AccumBufferObj);
    if ((mask & GL_STENCIL_BUFFER_BIT) && visual.HasStencil && gc->StencilBufferObj.StencilClearProc)
        gc->StencilBufferObj.StencilClearProc(&gc->StencilBufferObj);
    if ((mask & GL_DEPTH_BUFFER_BIT) && visual.HasDepth && gc->DepthBufferObj.DepthClearProc)
        gc->DepthBufferObj.DepthClearProc(&gc->DepthBufferObj);
}
