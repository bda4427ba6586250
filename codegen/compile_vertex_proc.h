// The vertex procedure for the current state: generated code in time, a
// procedure-path stand-in with the same contract until then.
#pragma once

#include "include/gl_context.h"

enum : uint32_t {
    // Records already filled by the immediate batch or a list: transform only.
    VertexProcBatchForm = 0x8000,
};

// size 2, 3 or 4; flags VertexProcBatchForm, or the ArrayNeeds summary word
// & 6 for the array form, which also fetches the elements. Never null.
GeneratedVertexProc CompileVertexProc(GLContext* gc, int32_t size, uint32_t flags);
