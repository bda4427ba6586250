// The immediate-mode vertex batch and the common form of every record
// transform.
#pragma once

#include <cstdint>

#include "include/gl_types.h"
#include "include/vertex_record.h"

struct GLContext;

// Transforms count records from record index firstRecord of RecordWindow;
// array forms fetch elements from firstElement on. Generated code uses this
// convention: context in ECX, record index in EDX, the rest on the stack and
// removed by the callee.
typedef void(FASTCALL* GeneratedVertexProc)(GLContext* gc, int32_t firstRecord, int32_t firstElement,
                                            int32_t count);

// Latches the current attributes into a newly stored record.
typedef void (*BatchCopyProcType)(GLContext* gc, VertexRecord* record);

enum : uint32_t {
    BatchMaxRecords = 72,
    BatchReservedRecords = 74,  // room for carried records and a closing loop vertex
};

// BatchFlags bits.
enum : uint32_t {
    BatchLoopContinues = 0x1,  // record 0 still holds the loop's first vertex
    BatchPolygonContinues = 0x2,
    BatchCompletedOnProcPath = 0x8,  // transform with TransformBatchRecords, not generated code
};

struct VertexBatch {
    VertexRecord* BatchRecords;
    int32_t BatchCount;
    int32_t BatchStep;  // 1 inside glBegin/glEnd, 0 after
    uint32_t BatchFlags;  // 0x1 line loop continues, 0x2 polygon continues, 0x8 completed on the procedure path
    uint8_t BatchEnabled;
    uint32_t AttribsSetInBatch;  // 0x1 normal, 0x2 colour or index, 0x4 texture coordinate
    uint32_t BatchPrimitive;     // 0..9 GL modes; 10..19 the same through DrawArraysProc
    int32_t BatchProcessed;
    uint32_t BatchSizeBits;  // 1, 2, 4: vertices of 2, 3, 4 coordinates seen
    BatchCopyProcType BatchCopyProc;
    GeneratedVertexProc BatchXformProcs[3];  // records of 2, 3, 4 coordinates
};
