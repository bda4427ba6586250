// What the compile entries share.
#pragma once

#include "include/gl_context.h"

// Adds a content flag, and its in-primitive companion inside glBegin/glEnd.
void NoteListContent(GLContext* gc, uint32_t flag);
