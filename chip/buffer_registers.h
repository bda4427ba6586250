// The buffer registers (0x33 and 0x34) and the window bias, which follow the
// buffers' places in video memory.
#pragma once

#include "include/gl_context.h"

// The buffer registers and window bias from the current buffers, and the
// fog table when dirty (the BuffersMovedProc).
void UpdateHwBufferRegisters(GLContext* gc);
// The buffers' origins in their surfaces and the chip's coordinate bias,
// from the window's place on the screen; the buffer registers and the
// window's moves recompute them.
void UpdateBufferOrigins(GLContext* gc);
