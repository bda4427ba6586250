// Display-list state as contexts are made and freed. The compile arena takes
// shape with list compilation; until then it hands out nothing.
#include "dlist/list_context_state.h"

#include "context/name_table.h"

bool InitListState(GLContext* gc) {
    ListState& l = gc->Lists;
    l.ListNesting = 0;
    l.ListCompiling = 0;
    l.ListAllocProc = gc->Services.Alloc;
    l.ListReallocProc = gc->Services.Realloc;
    l.ListFreeProc = gc->Services.Free;
    l.ListNames = CreateNameTable(gc, NameTableKindList);
    return l.ListNames != nullptr;
}

void FreeListState(GLContext* gc) { DropNameTable(gc, &gc->Lists.ListNames); }

void ShareDisplayLists(GLContext* gc, GLContext* source) { ShareNameTable(gc, &gc->Lists.ListNames, source->Lists.ListNames); }

CompileArena* CreateArena(GLContext*) { return nullptr; }
void DestroyArena(CompileArena*) {}
void* ArenaAlloc(CompileArena*, uint32_t) { return nullptr; }
void ResetArena(CompileArena*) {}
