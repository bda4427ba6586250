// Evaluator maps and grids.
#pragma once

#include <cstdint>

// Map index: target minus GL_MAP1_COLOR_4 (0xD90) or GL_MAP2_COLOR_4 (0xDB0).
enum : uint32_t { EvalMapCount = 9 };

struct Map1Descriptor {
    int32_t K;  // components per control point, fixed per target
    int32_t Order;
    float UFirst, ULast;
};

struct Map2Descriptor {
    int32_t K;
    int32_t UOrder, VOrder;
    float UFirst, ULast, VFirst, VLast;
};

struct Evaluators {
    Map1Descriptor Map1Descriptors[EvalMapCount];
    Map2Descriptor Map2Descriptors[EvalMapCount];
    // Packed control points: k x order floats, or k x uorder x vorder, u-major.
    float* Map1ControlPoints[EvalMapCount];
    float* Map2ControlPoints[EvalMapCount];
};

struct EvalGridRange {
    float First;
    float Last;
    int32_t Segments;
};

struct EvalGridAttribs {
    EvalGridRange Map1U;
    EvalGridRange Map2U;
    EvalGridRange Map2V;
};
