#pragma once

#include "include/gl_context.h"

// Whether MMX may be used, decided once per process.
int32_t IsMMXAvailable();
// The decision from the "__GL_FORCE_MMX" text (null when unset) and the
// CPUID leaf 1 EDX word: a setting of 0 forbids MMX; otherwise the processor
// decides.
int32_t DecideMMX(const char* forced, uint32_t cpuidEdx);
// 1 when MMX may be used and the context is RGBA with a front buffer of at
// most 16 bits per pixel.
int32_t UseMMXForContext(GLContext* gc);
