// Set-up records of the line and filled-triangle rasterisers.
#pragma once

#include <cstdint>

#include "include/vertex_record.h"

// Minor-axis and edge positions are 31-bit fractions in signed words; bit
// 31 of a sum is the carry.
struct LineRasterState {
    int32_t LineStippleBit;  // 0..15
    int32_t LineStippleRepeatCount;
    uint8_t LineStippleContinue;  // 0: the next line restarts the pattern
    int32_t LineYMajor;
    int32_t LineLength;  // pixels; 0 draws nothing
    float LineMajorOffset;
    float LineMajorDelta;
    int32_t LineStartX, LineStartY;  // first pixel, window bias included
    int32_t LineMajorStepX;
    int32_t LineDiagStepX;
    int32_t LineMajorStepY;
    int32_t LineDiagStepY;
    int32_t LineFrac;
    int32_t LineFracStep;
    // Antialiased lines.
    float LineAALength;
    float LineDirX, LineDirY;
    float LineNormalX, LineNormalY;
    float LineAlongStepMajor, LineAlongStepDiag;
    float LineAcrossStepMajor, LineAcrossStepDiag;
    float LineAlongStart, LineAcrossStart;
    float LineStippleStart;
    float LineStippleRepeatRecip;
    float LineFogStart;
    int32_t LineWidthCopy;  // copies a wide line draws
    VertexRecord* LineVertexA;
    VertexRecord* LineVertexB;
};

// The two edges of the filled-triangle walk; RightX is the first pixel past
// the span.
struct EdgeWalker {
    int32_t LeftStepLittle;
    int32_t LeftStepBig;
    int32_t LeftFracStep;
    int32_t LeftX;
    int32_t LeftFrac;
    int32_t RightStepLittle;
    int32_t RightStepBig;
    int32_t RightFracStep;
    int32_t RightX;
    int32_t RightFrac;
};
