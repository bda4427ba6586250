#pragma once

#include "include/gl_types.h"

// Records code in the thread's current context unless an error is pending.
void SetGLError(GLenum code);
