#pragma once

#include "include/context_procs.h"

// Does nothing. A slot holding it means the stage is absent; code tests for
// it by address, whatever the slot's procedure type.
void NopProc(GLContext* gc);

// NopProc as the procedure type of a slot that takes other arguments; the
// caller removes the arguments, so the call is harmless.
template <typename Proc>
inline Proc NopAs() {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(&NopProc));
}

template <typename Proc>
inline bool IsNopProc(Proc proc) {
    return reinterpret_cast<void*>(proc) == reinterpret_cast<void*>(&NopProc);
}

// A slot that is neither empty nor NopProc: its stage is there to run.
template <typename Proc>
inline bool Present(Proc proc) {
    return proc && !IsNopProc(proc);
}

// Runs a slot that takes the context alone, when it is present.
template <typename Proc>
inline void RunSlot(GLContext* gc, Proc proc) {
    if (Present(proc)) proc(gc);
}
