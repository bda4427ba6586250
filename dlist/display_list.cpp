#include "dlist/display_list.h"

#include "context/name_table.h"
#include "include/gl_context.h"

void EmptyListFree(GLContext*, DisplayList*) {}
void EmptyListExec(GLContext*, DisplayList*) {}

DisplayList EmptyDisplayList = {1, EmptyListFree, EmptyListExec};

void FreeDisplayList(GLContext* gc, void* object) {
    auto* list = static_cast<DisplayList*>(object);
    // The placeholder is static; lookups balance its count, but it must
    // survive one that does not.
    if (list == &EmptyDisplayList) return;
    list->freeProc(gc, list);
    gc->Services.Free(gc, list);
}

void ReleaseDisplayList(GLContext* gc, void* object) {
    auto* list = static_cast<DisplayList*>(object);
    if (--list->refCount == 0) FreeDisplayList(gc, list);
}

const NameTableKind NameKindList = {
    NameTableKindList, &EmptyDisplayList, sizeof(DisplayList), ReleaseDisplayList, FreeDisplayList,
};
