// The display-list part of a context's creation, sharing and teardown.
#pragma once

#include "dlist/list_ops.h"
#include "include/gl_context.h"

bool InitListState(GLContext* gc);
void FreeListState(GLContext* gc);
// Gives up the context's list names and takes those of source.
void ShareDisplayLists(GLContext* gc, GLContext* source);

ListSharedBlock* CreateListShared(GLContext* gc);
void FreeListShared(GLContext* gc, ListSharedBlock* block);
