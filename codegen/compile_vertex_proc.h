// The vertex procedure for the current state: x86 code generated for it and
// kept in the context's cache, or the procedure-path reference when no code
// can serve.
#pragma once

#include "include/gl_context.h"

enum : uint32_t {
    // Records already filled by the immediate batch or a list: transform only.
    VertexProcBatchForm = 0x8000,
    // Set by CompileVertexProc when no window z is needed.
    VertexProcNoDepth = 0x10000,
};

// The x87 control word generated procedures run under: single precision,
// round to nearest, every exception masked. They set it on entry and give
// the caller's back on return.
enum : uint16_t { GeneratedProcControlWord = 0x007F };

// size 2, 3 or 4; flags VertexProcBatchForm, or the ArrayNeeds summary word
// & 6 for the array form, which also fetches the elements. Never null.
GeneratedVertexProc CompileVertexProc(GLContext* gc, int32_t size, uint32_t flags);

// The procedure-path form of the same contract: what generated code must
// agree with, and what serves when no code can be generated.
GeneratedVertexProc ReferenceVertexProc(uint32_t flags);

// The procedure for the state into code (the writable view of one cache
// slot) bounded by end; false when it cannot be generated there (no room,
// no nodes, an element type an emitter does not take, a state the generator
// leaves to the reference: edge flags, arrays drawn through the dispatch).
bool GenerateVertexProc(GLContext* gc, int32_t size, uint32_t flags, uint8_t* code, uint8_t* end);

// Emitters of the generator, each returning the next output address.
// The inserted emitter runs right after x' is stored.
struct InsertedEmitter {
    uint8_t* (*Emit)(GLContext* gc, uint8_t* out, uint32_t arg);
    uint32_t Arg;
};
// The point at EDX (x, y, z, w as size has them) by the 16 floats at matrix,
// column-major, transformed with the terms kind leaves: x', y', z' stored
// into their places, w' left on the x87 stack unless the kind makes it 1 for
// this size.
uint8_t* GenMatrixXform(GLContext* gc, uint8_t* out, IRNode* xPlace, IRNode* yPlace, IRNode* zPlace,
                        uint32_t kind, const float* matrix, int32_t size, const InsertedEmitter* inserted);
// ESI := the initial Flags word of a vertex (pushing ESI first when the
// normal pointer is kept).
uint8_t* GenVertexFlagsInit(GLContext* gc, uint8_t* out, uint32_t mask);
