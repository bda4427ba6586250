// Installing and copying dispatch blocks, and telling the front library.
#include "context/dispatch.h"

#include "frame/thread_state.h"
#include "frame/wgl_records.h"

namespace {

// Blocks inside a context are only 4-byte aligned.
typedef uint64_t __attribute__((may_alias, aligned(4))) BlockQword;
typedef uint32_t __attribute__((may_alias)) BlockWord;

static_assert(sizeof(DispatchBlock) % 32 == 8, "whole 32-byte rounds, then two words");

void CopyBlockWords(const DispatchBlock* source, DispatchBlock* destination) {
    const BlockQword* from = reinterpret_cast<const BlockQword*>(source);
    BlockQword* to = reinterpret_cast<BlockQword*>(destination);
    for (size_t round = 0; round < sizeof(DispatchBlock) / 32; ++round, from += 4, to += 4) {
        BlockQword a = from[0], b = from[1], c = from[2], d = from[3];
        to[0] = a;
        to[1] = b;
        to[2] = c;
        to[3] = d;
    }
    const BlockWord* lastFrom = reinterpret_cast<const BlockWord*>(from);
    BlockWord* lastTo = reinterpret_cast<BlockWord*>(to);
    lastTo[0] = lastFrom[0];
    lastTo[1] = lastFrom[1];
}

}  // namespace

void NotifySetProcTable(GLContext* gc, const DispatchBlock* block) {
    WglContextRecord* record = gc->Services.WglRecord;
    if (record && record->SetProcTable) record->SetProcTable(block);
}

void CopyDispatchBlock(const DispatchBlock* source, DispatchBlock* destination) {
    if (source != destination && source && destination) CopyBlockWords(source, destination);
    // The front library must hear of every write to the block in force, even
    // one that changed nothing.
    GLContext* gc = CurrentContext();
    if (gc && destination == &gc->Dispatch) NotifySetProcTable(gc, source);
}

DispatchBlock* GetDispatchBlock() { return &GetCurrentContextEnsured()->Dispatch; }

void InstallNullDispatch() {
    if (GLContext* gc = CurrentContext()) CopyBlockWords(&NullDispatchTable, &gc->Dispatch);
}
