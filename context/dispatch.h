// The static dispatch tables, the procedures that install and copy blocks,
// and the thunks internal code uses to re-enter the GL through the block in
// force.
#pragma once

#include "include/dispatch_block.h"
#include "include/entry_points.h"
#include "include/gl_context.h"

#define PONTREL_INTERNAL __attribute__((visibility("hidden")))

// Argument sizes that have a null procedure.
#define PONTREL_NULL_PROC_SIZES(X) X(0) X(4) X(8) X(12) X(16) X(20) X(24) X(28) X(32) X(36) X(40) X(48) X(56)

// NullProcN returns 0 and removes N argument bytes. Call one only through a
// pointer whose type takes exactly N bytes.
#define PONTREL_DECLARE_NULL_PROC(bytes) extern "C" PONTREL_INTERNAL void STDCALL NullProc##bytes();
PONTREL_NULL_PROC_SIZES(PONTREL_DECLARE_NULL_PROC)
#undef PONTREL_DECLARE_NULL_PROC

// The null procedure for an argument size, or null when there is none.
constexpr DispatchProc NullProcFor(uint32_t bytes) {
    switch (bytes) {
#define PONTREL_NULL_PROC_CASE(bytes) \
    case bytes: return NullProc##bytes;
        PONTREL_NULL_PROC_SIZES(PONTREL_NULL_PROC_CASE)
#undef PONTREL_NULL_PROC_CASE
    default: return nullptr;
    }
}

constexpr bool HasNullProc(uint32_t bytes) {
#define PONTREL_NULL_PROC_IS(size) || bytes == size
    return false PONTREL_NULL_PROC_SIZES(PONTREL_NULL_PROC_IS);
#undef PONTREL_NULL_PROC_IS
}
#define PONTREL_CHECK_NULL_PROC(stem, slot, bytes, passThrough, ret, params) \
    static_assert(HasNullProc(bytes), "no null procedure takes the arguments of gl" #stem);
PONTREL_ENTRIES(PONTREL_CHECK_NULL_PROC)
#undef PONTREL_CHECK_NULL_PROC

// Display-list compile entries, for the commands that are recorded rather
// than run while a list is compiled. Until one is written it resolves to the
// null procedure of its size.
#define PONTREL_DECLARE_COMPILE_0(stem, ret, params) extern "C" PONTREL_INTERNAL ret STDCALL Compile##stem params;
#define PONTREL_DECLARE_COMPILE_1(stem, ret, params)
#define PONTREL_DECLARE_COMPILE(stem, slot, bytes, passThrough, ret, params) \
    PONTREL_DECLARE_COMPILE_##passThrough(stem, ret, params)
PONTREL_ENTRIES(PONTREL_DECLARE_COMPILE)
#undef PONTREL_DECLARE_COMPILE
#undef PONTREL_DECLARE_COMPILE_0
#undef PONTREL_DECLARE_COMPILE_1

extern const DispatchBlock ImmediateDispatchTable;
extern const DispatchBlock CompileDispatchTable;
extern const DispatchBlock NullDispatchTable;

// Copies all words of source over destination (nothing when they are the same
// block or either is null); when destination is the Dispatch block of the
// thread's current context, tells the front library that source is in force.
void CopyDispatchBlock(const DispatchBlock* source, DispatchBlock* destination);
// The Dispatch block of the thread's current context.
DispatchBlock* GetDispatchBlock();
// Puts the null table into the current context's Dispatch block, silently.
void InstallNullDispatch();
// Hands block to the front library's table-change callback, when it gave one.
void NotifySetProcTable(GLContext* gc, const DispatchBlock* block);

// Dispatch<stem>: jumps through slot Slot<stem> of the current context's
// Dispatch block (the default context's on a thread without one), leaving
// the caller's arguments and return address in place.
#define PONTREL_DECLARE_THUNK(stem, slot, bytes, passThrough, ret, params) \
    extern "C" PONTREL_INTERNAL ret STDCALL Dispatch##stem params;
PONTREL_ENTRIES(PONTREL_DECLARE_THUNK)
#undef PONTREL_DECLARE_THUNK
