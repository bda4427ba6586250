// The record buffer behind the vertex batch and the array draws, the
// procedure-path transform of batch records, and the copies of the current
// attributes into records.
#pragma once

#include "include/gl_context.h"

// Makes the buffer hold count records and points RecordWindow so that record
// first is the buffer's first. Grows in BatchGranularity granules and never
// shrinks; false when the block could not be had (the old one is kept).
bool SizeBatchBuffer(GLContext* gc, int32_t first, int32_t count);
void FreeArrayBatchBuffer(GLContext* gc);

// The procedure path of every record transform (and the form of generated
// code): clip and cull bits recomputed, the cull-vertex test, clip
// coordinates and the clip test. firstElement is not read.
void FASTCALL TransformBatchRecords(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count);
// One batch record transformed and clip-tested again; old clip bits stay.
void RetransformBatchRecord(GLContext* gc, VertexRecord* record, int32_t element);

// An attribute whose array is off or not needed: the current value instead.
// The element is not read.
void CopyCurrentNormal(GLContext* gc, const void* element, VertexRecord* record);
void CopyCurrentColor(GLContext* gc, const void* element, VertexRecord* record);
void CopyCurrentIndex(GLContext* gc, const void* element, VertexRecord* record);
void CopyCurrentTexCoord(GLContext* gc, const void* element, VertexRecord* record);
void CopyCurrentEdgeFlag(GLContext* gc, const void* element, VertexRecord* record);
