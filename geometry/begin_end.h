// The batched glBegin and glEnd and the per-mode flush procedures that
// render a batch piece and carry the shared vertices into the next one.
#pragma once

#include "include/gl_context.h"

void STDCALL FastBegin(GLenum mode);
void STDCALL FastEnd();

typedef void (*BatchFlushProc)(GLContext* gc, int32_t reason);
// By BatchPrimitive; 10..19 repeat 0..9.
extern const BatchFlushProc FlushBatchByPrimitive[20];
