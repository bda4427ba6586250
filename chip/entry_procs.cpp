// Entry procedures of a chip context. Until the chip's make-current and
// buffer access exist, these keep to the least their callers rely on.
#include "chip/context_create.h"
#include "context/dispatch.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"

int32_t MakeCurrentHw(GLContext* gc, uint32_t) {
    SetCurrentContext(gc);
    gc->Dispatch = ImmediateDispatchTable;
    gc->CompileDispatch = CompileDispatchTable;
    gc->DispatchPtr = &gc->Dispatch;
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x80;
    gc->Procs.FlushProc = gc->Procs.FinishProc = NopProc;
    gc->MakeCurrentState |= MakeCurrentChipReady | MakeCurrentFirstDone;
    return 1;
}

int32_t LoseCurrent(GLContext*) {
    SetCurrentContext(nullptr);
    return 1;
}

int32_t NotifyDrawableResized(GLContext*, int32_t, int32_t) { return 1; }
int32_t LockBuffersHw(GLContext*) { return 0; }
int32_t UnlockBuffersHw(GLContext*) { return 0; }
void UpdateDrawableBuffers(GLContext*, BufferSet*, uint32_t, int32_t, int32_t) {}
void GetHwBufferAddress(GLContext*, uint32_t, SurfaceBuffer*) {}

void SetModeBits(GLContext* gc, uint32_t bits, int32_t set) {
    if (set)
        gc->Hw.ModeWordCopy |= bits;
    else
        gc->Hw.ModeWordCopy &= ~bits;
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x1;
}
