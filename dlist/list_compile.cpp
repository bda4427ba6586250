// Compilation: glNewList and glEndList, recording ops, the compile-and-execute
// swap around each of them, and errors recorded as ops.
#include "context/dispatch.h"
#include "context/gl_error.h"
#include "context/name_table.h"
#include "dlist/display_list.h"
#include "dlist/list_executors.h"
#include "dlist/list_ops.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"

// Builds a display list between glNewList and glEndList as a chain of ops taken from an arena,
// then turns the chain into a DisplayList stored under its name. While ListCompiling is non-zero,
// gc->Dispatch holds the compile entries and the immediate ones wait in SavedDispatch, where
// DispatchPtr points. A recorder allocates an op, fills its payload and passes it to AppendListOp,
// which in GL_COMPILE_AND_EXECUTE mode also runs it with the immediate block swapped in. Errors
// can be recorded as ops of their own. Once past its state check, glEndList finishes in
// EndCompilation on success and on failure.
ListOp* AllocListOp(GLContext* gc, uint64_t payloadSize) {
    CompileArena* arena = gc->Lists.ListArena;
    void* block = nullptr;
    // The comparison uses the 64-bit size, so an oversized payload is refused before the casts
    // below could cut it down. With no arena the request fails the same way, as GL_OUT_OF_MEMORY.
    if (arena && payloadSize < ArenaMaxRequest - sizeof(ListOp))
        block = gc->Procs.ArenaAllocProc(arena, static_cast<uint32_t>(payloadSize + sizeof(ListOp)));
    if (!block) {
        SetGLError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* op = static_cast<ListOp*>(block);
    op->next = nullptr;
    op->freeProc = nullptr;
    op->payloadSize = static_cast<uint32_t>(payloadSize);
    op->opcode = 0;
    op->align8 = 0;
    return op;
}

// The payload must be complete on entry, since compile-and-execute mode runs the op here, before
// it is linked. The executor may itself call through the dispatch, so it has to find the immediate
// entries there; with the compile entries in place the call would be recorded again.
void AppendListOp(GLContext* gc, ListOp* op, ListExecutor executor) {
    ListState& l = gc->Lists;
    l.ListOpAppendedHook(gc, op);
    if (l.ListMode == GL_COMPILE_AND_EXECUTE) {
        CopyDispatchBlock(&gc->SavedDispatch, &gc->Dispatch);
        gc->DispatchPtr = &gc->Dispatch;
        executor(OpPayload(op));
        // What the call changed in the block (validation's batch entries)
        // stays in the immediate block.
        CopyDispatchBlock(&gc->Dispatch, &gc->SavedDispatch);
        CopyDispatchBlock(&gc->CompileDispatch, &gc->Dispatch);
        gc->DispatchPtr = &gc->SavedDispatch;
    }
    if (l.ListBuild.LastOp)
        l.ListBuild.LastOp->next = op;
    else
        l.ListBuild.FirstOp = op;
    l.ListBuild.LastOp = op;
}

void RecordEmptyOp(GLContext* gc, uint16_t opcode, ListExecutor executor) {
    ListOp* op = AllocListOp(gc, 0);
    if (!op) return;
    op->opcode = opcode;
    AppendListOp(gc, op, executor);
}

// --- Errors recorded as ops ------------------------------------------------------

ListExecutor RecordedErrorExecutor(uint16_t opcode) { return DispatchExecTable1000[opcode - ListHighOpcodeBase]; }

// A code outside these four is dropped, with neither an op nor an error.
void RecordError(GLContext* gc, GLenum code) {
    uint16_t opcode;
    switch (code) {
    case GL_INVALID_ENUM: opcode = OpErrorInvalidEnum; break;
    case GL_INVALID_VALUE: opcode = OpErrorInvalidValue; break;
    case GL_INVALID_OPERATION: opcode = OpErrorInvalidOperation; break;
    case GL_TABLE_TOO_LARGE_EXT: opcode = OpErrorTableTooLarge; break;
    default: return;
    }
    RecordEmptyOp(gc, opcode, RecordedErrorExecutor(opcode));
}

void RecordInvalidValue(GLContext* gc) { RecordError(gc, GL_INVALID_VALUE); }
void RecordInvalidEnum(GLContext* gc) { RecordError(gc, GL_INVALID_ENUM); }

// --- glNewList and glEndList -------------------------------------------------------

namespace {

void ClearBuild(ListBuild& build) {
    build.ListContentFlags = 0;
    build.FirstOp = nullptr;
    build.LastOp = nullptr;
    build.FirstPrimitive = nullptr;
    build.CurrentPrimitive = nullptr;
}

void EndCompilation(GLContext* gc) {
    CopyDispatchBlock(&gc->SavedDispatch, &gc->Dispatch);
    gc->DispatchPtr = &gc->Dispatch;
    gc->Lists.ListCompiling = 0;
}

// After a failure: the ops and the primitive records made so far go.
void DiscardBuild(GLContext* gc) {
    ListState& l = gc->Lists;
    // The ops live in the arena and go in one reset; the primitive records come from ListAllocProc
    // and need freeing on their own.
    if (l.ExecTable1000 && l.ListArena) gc->Procs.ArenaResetProc(l.ListArena);
    FreePrimitiveChain(gc, l.ListBuild.FirstPrimitive);
    ClearBuild(l.ListBuild);
}

}  // namespace

extern "C" void STDCALL glNewList(GLuint list, GLenum mode) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    ListState& l = gc->Lists;
    if (gc->BeginMode == 1) return SetGLError(GL_INVALID_OPERATION);
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return SetGLError(GL_INVALID_ENUM);
    if (l.ListCompiling) return SetGLError(GL_INVALID_OPERATION);
    if (list == 0) return SetGLError(GL_INVALID_VALUE);
    if (l.ExecTable1000 && !l.ListArena) {
        l.ListArena = gc->Procs.ArenaCreateProc(gc);
        if (!l.ListArena) return SetGLError(GL_OUT_OF_MEMORY);
    }
    // The checks and the arena creation come before this point, so an error leaves the dispatch
    // and the build untouched.
    CopyDispatchBlock(&gc->Dispatch, &gc->SavedDispatch);
    CopyDispatchBlock(&gc->CompileDispatch, &gc->Dispatch);
    gc->DispatchPtr = &gc->SavedDispatch;
    // Serves both as the name and as the compiling flag, which is why name 0 is refused above.
    l.ListCompiling = list;
    l.ListMode = mode;
    ClearBuild(l.ListBuild);
    l.ListBeginHook(gc);
}

extern "C" void STDCALL glEndList() {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    ListState& l = gc->Lists;
    if (gc->BeginMode == 1 || l.ListCompiling == 0) return SetGLError(GL_INVALID_OPERATION);
    ListBuild& build = l.ListBuild;

    auto* last = static_cast<PrimitiveRecord*>(l.ListAllocProc(gc, sizeof(PrimitiveRecord)));
    if (!last) {
        SetGLError(GL_OUT_OF_MEMORY);
        DiscardBuild(gc);
        return EndCompilation(gc);
    }
    *last = PrimitiveRecord{};
    if (build.CurrentPrimitive)
        build.CurrentPrimitive->next = last;
    else
        build.FirstPrimitive = last;
    build.CurrentPrimitive = last;

    l.ListOptimizeHook(gc, &build);
    DisplayList* made = l.ListMakeExecutableHook(gc, &build);
    if (!made) {
        // The flattening has raised the error and reset the arena.
        FreePrimitiveChain(gc, build.FirstPrimitive);
        ClearBuild(build);
        return EndCompilation(gc);
    }
    // Until now CurrentPrimitive was the tail of the chain; from here it is the head, so the
    // finished list starts at its first record.
    build.CurrentPrimitive = build.FirstPrimitive;
    made->contentFlags = build.ListContentFlags;
    made->firstPrimitive = build.FirstPrimitive;
    made->currentPrimitive = build.CurrentPrimitive;
    if (l.ExecTable1000 && l.ListArena) gc->Procs.ArenaResetProc(l.ListArena);
    build.FirstOp = nullptr;
    build.LastOp = nullptr;
    build.FirstPrimitive = nullptr;
    build.CurrentPrimitive = nullptr;
    // The name is read from ListCompiling, which EndCompilation zeroes, so that call has to come
    // last. A list that cannot be stored is freed at once.
    if (!l.ListNames || !StoreNamedObject(gc, l.ListNames, l.ListCompiling, made)) FreeDisplayList(gc, made);
    EndCompilation(gc);
}
