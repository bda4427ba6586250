// The server and client attribute stacks of a context, and the copy of
// attribute groups from one context into another.
#pragma once

#include "include/gl_context.h"

// Frees every entry of the server stack with the per-push arrays it still
// holds, and empties the slots; the slot array itself is the caller's.
void FreeAttribStack(GLContext* gc);

// Restores the groups of mask in gc from source's current state, as
// glPopAttrib restores them from an entry (with the differences a copy
// between contexts has). Installed as CopyContextProc; returns 1.
int32_t RestoreAttribGroups(GLContext* gc, GLContext* source, uint32_t mask);
