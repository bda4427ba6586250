/*
 * Carries out the steps shared by the entries: get the current context, refuse inside
 * glBegin/glEnd, flush where the rule says, mark what changed. BeginMode drives it: 1 refuses, 2
 * means validation is pending, 0 that it has run. The flush points test different FlushAt values,
 * so one rule flushes at most once however many of them an entry calls.
 */
#include "context/state_entry.h"

#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"

namespace {

// The process's default context has no pipeline behind it.
void Flush(GLContext* gc) {
    if (gc->Procs.FlushProc) gc->Procs.FlushProc(gc);
}

}  // namespace

GLContext* EnterStateEntry(const StateEntryRule& rule) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return nullptr;
    if (gc->BeginMode == 1) {
        if (rule.Flush != FlushAt::CompletePendingInBegin) {
            SetGLError(GL_INVALID_OPERATION);
            return nullptr;
        }
        // Inside glBegin the full flush is skipped; just the pending vertices are completed.
        const ContextProc complete = gc->Procs.FlushPendingProc;
        if (gc->Needs.NeedsFlush && Present(complete)) complete(gc);
        return gc;
    }
    if (rule.Flush == FlushAt::BeforeChecks || rule.Flush == FlushAt::CompletePendingInBegin) Flush(gc);
    return gc;
}

void RefuseStateEntry(GLenum error) { SetGLError(error); }

bool RefuseInBeginOrValidate(GLContext* gc) {
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return false;
    }
    if (gc->BeginMode == 2) {
        RunSlot(gc, gc->Procs.ValidateProc);
        // Cleared after ValidateProc returns, so the procedure still runs with BeginMode at 2.
        gc->BeginMode = 0;
    }
    return true;
}

GLContext* EnterValidatedEntry() {
    GLContext* gc = GetCurrentContextEnsured();
    return gc && RefuseInBeginOrValidate(gc) ? gc : nullptr;
}

void PassFirstStateEntryCheck(GLContext* gc, const StateEntryRule& rule) {
    if (rule.Flush == FlushAt::AfterFirstCheck) Flush(gc);
}

void PassStateEntryChecks(GLContext* gc, const StateEntryRule& rule) {
    if (rule.Flush == FlushAt::AfterChecks) Flush(gc);
}

void CommitStateEntry(GLContext* gc, const StateEntryRule& rule) {
    gc->Hw.HwDirty0 |= rule.HwDirty0;
    gc->Hw.HwDirty1 |= rule.HwDirty1;
    gc->Hw.HwDirty2 |= rule.HwDirty2;
    if (!rule.Validate) return;
    gc->BeginMode = 2;
    gc->DirtyBits |= rule.DirtyBits;
    gc->TableDirtyBits |= rule.TableDirtyBits;
}
