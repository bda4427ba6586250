// The render-access bracket of a software primitive: the step of
// DrawLockDepth from 0 to 1 begins the render access, the step back ends it.
#pragma once

#include "include/gl_context.h"

// False when the access was refused: the primitive is dropped, and the batch
// it came from with it.
inline bool BeginRenderAccessBracket(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (++control.DrawLockDepth == 1 && control.BeginRenderAccessProc && !control.BeginRenderAccessProc(gc)) {
        --control.DrawLockDepth;
        VertexBatch& batch = gc->Batch;
        batch.BatchCount = 0;
        batch.BatchProcessed = 0;
        batch.BatchFlags &= ~uint32_t(BatchCompletedOnProcPath);
        return false;
    }
    return true;
}

inline void EndRenderAccessBracket(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (--control.DrawLockDepth == 0 && control.EndRenderAccessProc) control.EndRenderAccessProc(gc);
}
