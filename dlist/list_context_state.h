// The display-list part of a context's creation and teardown.
#pragma once

#include "include/gl_context.h"

bool InitListState(GLContext* gc);
void FreeListState(GLContext* gc);
// Gives up the context's list names and takes those of source.
void ShareDisplayLists(GLContext* gc, GLContext* source);

CompileArena* CreateArena(GLContext* gc);
void DestroyArena(CompileArena* arena);
void* ArenaAlloc(CompileArena* arena, uint32_t bytes);
void ResetArena(CompileArena* arena);
