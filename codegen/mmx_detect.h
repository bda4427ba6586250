#pragma once

#include "include/gl_context.h"

// Whether MMX may be used, decided once per process.
int32_t IsMMXAvailable();
// 1 when MMX may be used and the context is RGBA with a front buffer of at
// most 16 bits per pixel.
int32_t UseMMXForContext(GLContext* gc);
