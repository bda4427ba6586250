// The texture and pixel parts of a context's creation, defaults and teardown.
#pragma once

#include "include/gl_context.h"

bool InitTextureState(GLContext* gc);
void FreeTextureState(GLContext* gc);
void DefaultTextureState(GLContext* gc);
bool InitPixelState(GLContext* gc);
void FreePixelState(GLContext* gc);
void InitColorTables(GLContext* gc);
void FreeColorTables(GLContext* gc);
// Gives up the context's texture names and takes those of source.
void ShareTextureNames(GLContext* gc, GLContext* source);
