// The buffer registers (0x33 and 0x34) and the window bias, which follow the
// buffers' places in video memory.
#pragma once

#include "include/gl_context.h"

// The buffer registers and window bias from the current buffers, and the
// fog table when dirty (the BuffersMovedProc).
void UpdateHwBufferRegisters(GLContext* gc);
