// Software lines: the aliased rasteriser with its end-pixel rule, the fast
// writers that end the line stage lists, the line stage drivers and stages,
// and antialiased lines.
//
// Every line stage walks the pixels of LineRasterState: pixel 0 at
// (LineStartX, LineStartY), then after each pixel LineFrac += LineFracStep
// and a carry out of bit 31 takes the diagonal step, else the major step.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// RenderLineProc for aliased lines and its set-up of LineRasterState. The
// vertices come back bit for bit as they came.
void RenderLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
void SetupLine(GLContext* gc, VertexRecord* a, VertexRecord* b);

// The pixels an aliased line covers along its major axis by the
// diamond-exit rule, from window positions shifted by half a pixel (pixel
// p's centre at p + 1): First, then Length pixels stepping up (Forward) or
// down. The major axis is y for |dy| >= |dx|. False, with Length 0, for a
// line of no extent or with a position too far out to draw.
struct AliasedLineExtent {
    bool YMajor;
    bool Forward;
    int32_t First;
    int32_t Length;
};
bool AliasedLinePixels(float xa, float ya, float xb, float yb, AliasedLineExtent* out);

// Per-vertex fog: the colours fogged into locals, then RenderLineInnerProc.
void RenderLineFogSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b);
void RenderLineFogFlat(GLContext* gc, VertexRecord* a, VertexRecord* b);

// Antialiased lines: the set-up, RenderLineProc under GL_LINE_SMOOTH, and
// the coverage stage of their lists.
void SetupLineSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b);
void RenderLineSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b);
uint8_t LineCoverageStage(GLContext* gc);
uint8_t LineCoverageStageMasked(GLContext* gc);

// Runs the set-up line from its walk start in pieces of at most
// SpanMaxPixels through ProcessLineProc, the start values of each piece
// stepped on from the last; the walk start and the start values are put
// back afterwards.
void DrawLinePieces(GLContext* gc);

// The drivers of the line stage lists.
uint8_t ProcessLine(GLContext* gc);
uint8_t ProcessLine3(GLContext* gc);
uint8_t ProcessWideLine(GLContext* gc);
uint8_t ProcessWideLineStippled(GLContext* gc);
uint8_t ProcessLineTwoBuffers(GLContext* gc);
uint8_t ProcessLineTwoBuffersStippled(GLContext* gc);

// Line stages; the Masked twins honour SpanMask.
uint8_t LinePositionStage(GLContext* gc);
uint8_t LinePositionStageMasked(GLContext* gc);
uint8_t LineStippleStage(GLContext* gc);
uint8_t LineStencilTestStage(GLContext* gc);
uint8_t LineStencilTestStageMasked(GLContext* gc);
uint8_t LineDepthTestStage(GLContext* gc);
uint8_t LineDepthTestStageMasked(GLContext* gc);
uint8_t LineStencilDepthStage(GLContext* gc);
uint8_t LineStencilDepthStageMasked(GLContext* gc);
uint8_t LineStencilPassStage(GLContext* gc);
uint8_t LineStencilPassStageMasked(GLContext* gc);
uint8_t LineStoreStage(GLContext* gc);
uint8_t LineStoreStageMasked(GLContext* gc);

// The fast writers: straight into an 8-bit index or 16-bit RGB SpanTarget.
uint8_t StoreLineIndex8(GLContext* gc);
uint8_t StoreLineIndex8Masked(GLContext* gc);
uint8_t StoreLineIndex8Shaded(GLContext* gc);
uint8_t StoreLineIndex8ShadedMasked(GLContext* gc);
uint8_t StoreLineIndex8Dither(GLContext* gc);
uint8_t StoreLineIndex8DitherMasked(GLContext* gc);
uint8_t StoreLineIndex8ShadedDither(GLContext* gc);
uint8_t StoreLineIndex8ShadedDitherMasked(GLContext* gc);
uint8_t StoreLine16(GLContext* gc);
uint8_t StoreLine16Masked(GLContext* gc);
uint8_t StoreLine16Dither(GLContext* gc);
uint8_t StoreLine16DitherMasked(GLContext* gc);
uint8_t StoreLine16Shaded(GLContext* gc);
uint8_t StoreLine16ShadedMasked(GLContext* gc);

// One step of the pixel walk.
struct LineWalk {
    int32_t x, y;
    uint32_t frac;
    // Whether the step was diagonal.
    bool Step(const LineRasterState& l) {
        frac += uint32_t(l.LineFracStep);
        const bool diagonal = (frac & 0x80000000u) != 0;
        frac &= 0x7FFFFFFFu;
        x = int32_t(uint32_t(x) + uint32_t(diagonal ? l.LineDiagStepX : l.LineMajorStepX));
        y = int32_t(uint32_t(y) + uint32_t(diagonal ? l.LineDiagStepY : l.LineMajorStepY));
        return diagonal;
    }
};

inline LineWalk LineWalkStart(const LineRasterState& l) {
    return {l.LineStartX, l.LineStartY, uint32_t(l.LineFrac)};
}
