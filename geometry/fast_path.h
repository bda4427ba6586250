// The immediate-mode batch path: the entries validation installs into the
// dispatch block, the vertex entries that fill the batch, and its flush.
#pragma once

#include "include/gl_context.h"

// Index of the colour-index table in CopyCurrentAttribs.
enum : uint32_t { CopyTableRgba = 0, CopyTableIndex = 1 };

// Attribute latches of a stored vertex, by table and by mask: 0x1 normal,
// 0x2 colour (or index), 0x4 texture coordinate. Entry 0 is null.
extern const BatchCopyProcType CopyCurrentAttribs[2][8];

// Called by the vertex-procedure picker after it has chosen the clip-test
// and completion procedures. Patches the batch entries into the block
// DispatchPtr names, in place, without telling the front library.
void InstallFastPath(GLContext* gc);

void STDCALL FastVertex2fv(const GLfloat* v);
void STDCALL FastVertex3fv(const GLfloat* v);
void STDCALL FastVertex4fv(const GLfloat* v);

enum : int32_t {
    FlushPrimitiveEnds = 1,
    FlushBatchFull = 2,
};
// Renders the batch inside the render-access bracket; nothing when empty.
void FlushVertexBatch(GLContext* gc, int32_t reason);

// FlushPendingProc: completes the records given so far before lighting
// state changes inside glBegin/glEnd.
void CompletePendingVertices(GLContext* gc);

// First-use stubs of BatchXformProcs: fetch the code for the state, install
// it and run it.
void FASTCALL GeneratedXform2(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count);
void FASTCALL GeneratedXform3(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count);
void FASTCALL GeneratedXform4(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count);
