// Compiled display-list objects, as the list name table holds them.
#pragma once

#include "include/gl_types.h"

struct GLContext;

struct DisplayList {
    int32_t refCount;  // the name table's reference plus one per running look-up
    // Frees what the list owns; the block itself goes afterwards.
    void (*freeProc)(GLContext* gc, DisplayList* list);
    void (*execProc)(GLContext* gc, DisplayList* list);
};

// What a reserved name without a list holds; never freed.
extern DisplayList EmptyDisplayList;

void EmptyListFree(GLContext* gc, DisplayList* list);
void EmptyListExec(GLContext* gc, DisplayList* list);

// The list kind's release: drops the name table's reference.
void ReleaseDisplayList(GLContext* gc, void* list);
// A list whose last reference went: its own storage, then its block.
void FreeDisplayList(GLContext* gc, void* list);
