// Display-list state as contexts are made, shared and freed, and the compile
// arena the op records are carved from.
#include "dlist/list_context_state.h"

#include "context/gl_error.h"
#include "context/name_table.h"
#include "dlist/display_list.h"
#include "dlist/list_ops.h"
#include "include/gl_enums.h"

// Sets up and tears down a context's display-list state, lets contexts share a list-name table and
// a reference-counted block, and runs a bump allocator for compile memory. InitListState installs
// the memory procs before it makes the shared block, because CreateListShared allocates through
// them. The arena is a chain of blocks starting at first, with current the one being filled.
// ArenaAlloc lengthens the chain, ResetArena cuts it back to the first block, and DestroyArena,
// reached from FreeListState, frees it all.
struct ListSharedBlock {
    int32_t refCount;
};

namespace {

// InitListState points two hooks at these empty functions, so both start out callable. The
// shared-block hooks differ: they may be null and are tested before the call.
void NoListOpAppended(GLContext*, ListOp*) {}
void NoListBegin(GLContext*) {}

// Gives up one reference. The last holder frees the block, and the slot is nulled in either case,
// so dropping the same slot twice does nothing.
void DropSharedBlock(GLContext* gc, ListSharedBlock** slot) {
    ListSharedBlock* block = *slot;
    if (block && --block->refCount <= 0) FreeListShared(gc, block);
    *slot = nullptr;
}

}  // namespace

ListSharedBlock* CreateListShared(GLContext* gc) {
    auto* block = static_cast<ListSharedBlock*>(gc->Lists.ListAllocProc(gc, sizeof(ListSharedBlock)));
    if (!block) {
        SetGLError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    // This first reference belongs to the creator. The count is set before the hook runs, so the
    // hook sees a valid block.
    block->refCount = 1;
    if (gc->Lists.ListSharedCreateHook) gc->Lists.ListSharedCreateHook(gc, block);
    return block;
}

void FreeListShared(GLContext* gc, ListSharedBlock* block) {
    if (gc->Lists.ListSharedFreeHook) gc->Lists.ListSharedFreeHook(gc, block);
    gc->Lists.ListFreeProc(gc, block);
}

bool InitListState(GLContext* gc) {
    ListState& l = gc->Lists;
    l.ListNesting = 0;
    l.ListCompiling = 0;
    l.ListAllocProc = gc->Services.Alloc;
    l.ListReallocProc = gc->Services.Realloc;
    l.ListFreeProc = gc->Services.Free;
    l.ListOptimizeHook = OptimizeList;
    l.ListMakeExecutableHook = FlattenList;
    l.ListOpAppendedHook = NoListOpAppended;
    l.ListBeginHook = NoListBegin;
    l.ExecTable = DispatchExecTable.data();
    l.ExecTable1000 = DispatchExecTable1000.data();
    l.ExecTable10000 = nullptr;
    // A block or name table already in place is kept. A false return can still leave one of the
    // two allocated, to be released by FreeListState.
    if (!l.SharedBlock) l.SharedBlock = CreateListShared(gc);
    if (!l.ListNames) l.ListNames = CreateNameTable(gc, NameTableKindList);
    return l.ListNames != nullptr && l.SharedBlock != nullptr;
}

void FreeListState(GLContext* gc) {
    // A context can go while it compiles: the primitives counted so far go too.
    ListBuild& build = gc->Lists.ListBuild;
    FreePrimitiveChain(gc, build.FirstPrimitive);
    build.FirstPrimitive = build.CurrentPrimitive = nullptr;
    DropNameTable(gc, &gc->Lists.ListNames);
    DropSharedBlock(gc, &gc->Lists.SharedBlock);
    // The arena outlives every compilation but not its context.
    if (gc->Lists.ListArena) DestroyArena(gc->Lists.ListArena);
    gc->Lists.ListArena = nullptr;
}

void ShareDisplayLists(GLContext* gc, GLContext* source) {
    ListState& l = gc->Lists;
    const ListState& from = source->Lists;
    // Also stops a context sharing with itself: the drop below could then free the very block that
    // is about to be taken from source.
    if (!from.ListNames || !from.SharedBlock || l.ListNames == from.ListNames) return;
    ShareNameTable(gc, &l.ListNames, from.ListNames);
    DropSharedBlock(gc, &l.SharedBlock);
    l.SharedBlock = from.SharedBlock;
    l.SharedBlock->refCount++;
}

// --- Compile arena ---------------------------------------------------------------

namespace {

ArenaBlock* NewArenaBlock(GLContext* gc, uint32_t capacity) {
    auto* block = static_cast<ArenaBlock*>(gc->Services.Alloc(gc, sizeof(ArenaBlock)));
    if (!block) return nullptr;
    block->data = static_cast<uint8_t*>(gc->Services.Alloc(gc, capacity));
    // The header is freed again when its data cannot be had, so callers get a whole block or null.
    if (!block->data) {
        gc->Services.Free(gc, block);
        return nullptr;
    }
    block->capacity = capacity;
    block->used = 0;
    block->next = nullptr;
    return block;
}

void FreeArenaBlock(GLContext* gc, ArenaBlock* block) {
    gc->Services.Free(gc, block->data);
    gc->Services.Free(gc, block);
}

}  // namespace

CompileArena* CreateArena(GLContext* gc) {
    auto* arena = static_cast<CompileArena*>(gc->Services.Alloc(gc, sizeof(CompileArena)));
    if (!arena) return nullptr;
    ArenaBlock* first = NewArenaBlock(gc, ArenaBlockBytes);
    if (!first) {
        gc->Services.Free(gc, arena);
        return nullptr;
    }
    arena->services = gc;
    arena->first = first;
    arena->current = first;
    return arena;
}

void DestroyArena(CompileArena* arena) {
    if (!arena) return;
    GLContext* gc = arena->services;
    for (ArenaBlock* block = arena->first; block;) {
        ArenaBlock* next = block->next;
        FreeArenaBlock(gc, block);
        block = next;
    }
    gc->Services.Free(gc, arena);
}

void* ArenaAlloc(CompileArena* arena, uint32_t bytes) {
    if (bytes >= ArenaMaxRequest) return nullptr;
    // Rounds to the next multiple of 8 strictly above bytes: 0 gives 8, 13 gives 16, 16 gives 24.
    // Offsets in a block therefore stay multiples of 8, and even an empty request gets an address
    // of its own.
    const uint32_t size = (bytes & ~7u) + 8;
    ArenaBlock* current = arena->current;
    if (current->capacity - current->used >= size) {
        void* p = current->data + current->used;
        current->used += size;
        return p;
    }
    // The tail of the old block stays unused from here on. A request larger than a standard block
    // gets a block of exactly its own size. Until this succeeds the arena is unchanged, so a
    // failed call leaves it usable.
    ArenaBlock* block = NewArenaBlock(arena->services, size > ArenaBlockBytes ? size : ArenaBlockBytes);
    if (!block) return nullptr;
    block->next = current->next;
    current->next = block;
    arena->current = block;
    block->used = size;
    return block->data;
}

// Invalidates every pointer the arena has handed out. The first block is kept, so the next
// requests can be met without a new allocation.
void ResetArena(CompileArena* arena) {
    GLContext* gc = arena->services;
    for (ArenaBlock* block = arena->first->next; block;) {
        ArenaBlock* next = block->next;
        FreeArenaBlock(gc, block);
        block = next;
    }
    arena->first->used = 0;
    arena->first->next = nullptr;
    arena->current = arena->first;
}
