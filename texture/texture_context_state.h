// The texture and pixel parts of a context's creation, defaults and teardown.
#pragma once

#include "include/gl_context.h"
#include "texture/texture_object.h"  // the texture state's creation, defaults, teardown and sharing

bool InitPixelState(GLContext* gc);
void FreePixelState(GLContext* gc);
void InitColorTables(GLContext* gc);
void FreeColorTables(GLContext* gc);
