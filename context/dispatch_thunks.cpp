// The dispatch thunks. Each one asks for the slot array of the thread's
// context and jumps through its own slot; the helper call leaves the stack as
// the caller built it, and eax is free in the stdcall convention.
#include "context/dispatch.h"

#include "frame/thread_state.h"

// Called from the thunks, whose callers need not keep the stack 16-byte
// aligned. Before process attach there is no default context either; the
// null table keeps such a call harmless.
extern "C" PONTREL_INTERNAL __attribute__((used, force_align_arg_pointer)) const DispatchProc* DispatchThunkSlots() {
    GLContext* gc = CurrentContext();
    if (!gc) gc = GetCurrentContextEnsured();
    return gc ? gc->Dispatch.Slots : NullDispatchTable.Slots;
}

#define PONTREL_THUNK_ASM(stem, slot, bytes, passThrough, ret, params) \
    ".globl Dispatch" #stem "\n"                                        \
    ".hidden Dispatch" #stem "\n"                                       \
    ".type Dispatch" #stem ", @function\n"                              \
    "Dispatch" #stem ":\n"                                              \
    "    call DispatchThunkSlots\n"                                     \
    "    jmp *4 * " #slot "(%eax)\n"                                    \
    ".size Dispatch" #stem ", . - Dispatch" #stem "\n"

asm(".pushsection .text\n" PONTREL_ENTRIES(PONTREL_THUNK_ASM) ".popsection\n");
