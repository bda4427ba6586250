#pragma once

#include "include/gl_context.h"

// The code generator's work memory of a context.
bool AllocCodegenMemory(GLContext* gc);
void FreeCodegenMemory(GLContext* gc);
