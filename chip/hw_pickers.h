// The chip's primitive pickers: for points, lines and triangles either chip
// procedures from HwPrimitiveTable or the software pipeline's; and the
// vertex procedures of a chip context.
#pragma once

#include <array>
#include <cstdint>

#include "include/enable_bits.h"
#include "include/gl_context.h"

// Entries 0..31 lines: smooth 1 + depth 2 + 4 x (visible rectangles 1 + fog 2
// + antialiased 4). Entries 48..79 triangle fills: 48 + smooth 1 + depth 2 +
// texture 4 + 8 x (visible rectangles 1 + fog 2). 32..47 stay empty.
union HwPrimitiveEntry {
    RenderLineProcType Line;
    RenderTriangleProcType Fill;
};
enum : uint32_t {
    HwPrimitiveEntries = 80,
    HwFirstFillEntry = 48,
};
extern const std::array<HwPrimitiveEntry, HwPrimitiveEntries> HwPrimitiveTable;

// The six-vertex strip command of an antialiased line, by depth 1 + fog 2.
extern const uint32_t HwLineCommands[4];

// RasterModeFlags that keep each kind of primitive off the chip.
enum : uint32_t {
    HwPointFallbackRaster = RasterTexture | RasterStencilTest | RasterLogicOp | RasterWriteMask | RasterIndexTest,
    HwLineFallbackRaster = HwPointFallbackRaster | RasterLineStipple,
    HwTriangleFallbackRaster =
        RasterPolygonStipple | RasterStencilTest | RasterLogicOp | RasterWriteMask | RasterIndexTest,
};

// Whether the chip can draw the kind in the validated state. A refusal of
// any group validation, remembered or from this validation, counts; it is
// recorded in HwFallback.
bool HwChipDrawsPoints(GLContext* gc);
bool HwChipDrawsLines(GLContext* gc);
bool HwChipDrawsTriangles(GLContext* gc);

// PointPicker, LinePicker, TrianglePicker.
void HwPickPointProcs(GLContext* gc);
void HwPickLineProcs(GLContext* gc);
void HwPickTriangleProcs(GLContext* gc);

// VertexProcPicker: the clip tests and completion procedures.
void PickVertexProcsHw(GLContext* gc);
// CompleteVertexProc entries 1..3 after a validation: complete, send the
// chip state once, then the plain completion procedures take over.
void CompleteVertexHw2(GLContext* gc, VertexRecord* v, uint32_t needs);
void CompleteVertexHw3(GLContext* gc, VertexRecord* v, uint32_t needs);
void CompleteVertexHw4(GLContext* gc, VertexRecord* v, uint32_t needs);
