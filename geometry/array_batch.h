// The array half of the record pipeline: choosing the fetch and transform
// procedures for the array state, fetching elements into records, and the
// DrawArrays procedures that draw elements in chunks or from a locked range.
#pragma once

#include "include/gl_context.h"

// ArrayFlags bits.
enum : uint32_t {
    ArrayLockHeld = 0x1,       // the locked range is in the record buffer
    ArrayStale = 0x2,          // records must be transformed again before drawing
    ArrayLocked = 0x4,         // glLockArraysEXT in force
    ArrayCullVertexOn = 0x8,
    ArrayCullPoint = 0x10,
    ArrayViaDispatchLit = 0x20,  // lighting with colour material
    ArrayViaDispatchNoVertex = 0x40,
};

void ValidateVertexArrays(GLContext* gc);
void ValidateVertexArraysHw(GLContext* gc);
void ChooseArrayProcs(GLContext* gc);

// Fetch, transform and clip test of count elements into records.
void FASTCALL FetchArrayRun(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count);
// ArrayXformProc over a run of elements, or over indices[firstElement..].
void RunArrayElements(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count,
                      const uint32_t* indices);
// One record fetched and transformed again; its cull bit stays.
void RefetchArrayVertex(GLContext* gc, VertexRecord* record, int32_t element);
// First use in a state: generated code for it, then run.
void FASTCALL GeneratedArrayXform(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count);

// DrawArraysProc members: elements first .. first + count - 1, each through
// indices when given.
void DrawArraysPoints(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysLines(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysLineLoop(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysLineStrip(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysLineStripMerged(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysTriangles(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysTriangleStrip(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysTriangleFan(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysQuads(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysQuadStrip(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
void DrawArraysPolygon(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);
