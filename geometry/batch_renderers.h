// The batch renderers: records of a vertex batch (or of an array draw)
// assembled into points, lines and triangles for the rasteriser slots, and
// the hand-offs to the clippers for primitives partly outside.
#pragma once

#include "include/gl_context.h"

// The chunk size a batch flush puts into ArrayChunkLimit, by BatchPrimitive.
extern const int32_t BatchChunkLimits[20];
// Per mode 0..9: records that hold the primitive's first vertex, and records
// carried at the start of a continued chunk.
extern const uint8_t ChunkCarry[10][2];

// RenderBatchProc members: draw records start .. start + count - 1 of
// RecordWindow.
void RenderBatchPoints(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchLines(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchLineLoop(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchLineStrip(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchLineStripMerged(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchTriangles(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchTriangleStrip(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchTriangleFan(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchQuads(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchQuadStrip(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);
void RenderBatchPolygon(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices);

// Clips and draws a line whose ends are not both inside.
void RenderBatchLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
// Completes the records for clipping and hands the triangle to ClipTriangleProc.
void RenderBatchTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
// The element a record holds in the draw under way.
int32_t ElementOfRecord(GLContext* gc, int32_t record);

// The primitive steps, shared by the batch and array-draw procedures.

enum class LineEnds : uint8_t { CompleteNone, CompleteSecond, CompleteBoth };
// One line (a, b), b provoking; clipped when an end is outside.
void BatchLineStep(GLContext* gc, VertexRecord* a, VertexRecord* b, LineEnds complete);
// One triangle, culled, drawn or clipped.
void BatchTriangleStep(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
// One quad in boundary order q0, q1, q2, q3, drawn as two triangles with the
// diagonal hidden: (q0, q1, q3), then (q1, q2, q3) for quads or (q3, q1, q2)
// for quad strips.
void BatchQuadStep(GLContext* gc, VertexRecord* q0, VertexRecord* q1, VertexRecord* q2, VertexRecord* q3,
                   bool quadStrip);

// What a triangle strip keeps from one triangle to the next, so that the
// chip can continue its own strip. Clear HwStripContinues before the
// first triangle and end with FlushChipStrip when it is set.
struct TriangleStripState {
    uint8_t Broken;
    uint8_t LastFaceMask;  // 1 << face of the triangle that began the chip strip
};
// Triangle v[i] of a strip from its elements v0 = v[i-2], v1 = v[i-1],
// v2 = v[i]; odd tells the parity of i.
void BatchStripTriangleStep(GLContext* gc, TriangleStripState* state, VertexRecord* v0, VertexRecord* v1,
                            VertexRecord* v2, bool odd);
// HwFlushStripProc, and the strip flag cleared whatever the slot holds.
void FlushChipStrip(GLContext* gc);
