// The GL state that glPushAttrib saves, group by group in push-mask order,
// and the entries of the two attribute stacks.
#pragma once

#include <cstdint>

#include "include/evaluators.h"
#include "include/lighting.h"
#include "include/pixel_state.h"
#include "include/texture_state.h"
#include "include/vertex_arrays.h"
#include "include/vertex_record.h"

struct CurrentAttribs {
    VertexRecord RasterPos;
    uint8_t RasterPosValid;
    uint8_t CurrentEdgeFlag;
    float CurrentUserColor[4];  // as the application gave it, 0..1
    float CurrentIndex;
    float CurrentColor[4];  // internal units
    float CurrentNormal[3];
    float CurrentTexCoord[4];
    uint32_t CurrentPackedColor;  // the VertexRecord.PackedColor layout
};

struct PointAttribs {
    float PointSize;  // as set
    float PointSizeClamped;
    int32_t PointSizeInt;
};

struct LineAttribs {
    float LineWidth;  // as set
    float LineWidthClamped;
    int32_t LineWidthInt;
    uint16_t LineStipplePattern;
    uint16_t LineStippleRepeat;
};

struct PolygonAttribs {
    uint32_t PolygonModeFront;
    uint32_t PolygonModeBack;
    uint32_t CullFaceMode;
    uint32_t FrontFace;
    float PolygonOffsetFactor;
    float PolygonOffsetUnits;
};

struct PixelAttribs {
    PixelTransferAttribs PixelTransfer;
    PixelMapTable PixelMaps[PixelMapCount];
    PixelStoreAttribs Pack;
    PixelStoreAttribs Unpack;
    uint32_t ReadBuffer;  // effective
    uint32_t ReadBufferRequested;
};

struct LightingAttribs {
    uint32_t ColorMaterialFace;
    uint32_t ColorMaterialMode;
    uint32_t IndexMaterialFace;
    uint32_t IndexMaterialMode;
    uint32_t ShadeModel;
    LightModel LightModelState;
    MaterialState FrontMaterial;
    MaterialState BackMaterial;
    LightSource* LightSources;  // MaxLights records
};

struct FogAttribs {
    uint32_t FogMode;
    float FogColorUser[4];  // internal units, clamped
    float FogDensity;
    float FogStart;
    float FogEnd;
    float FogEndMinusStartRecip;
    float FogIndex;
    float FogColor[4];        // frame-buffer units; alpha not written
    uint8_t FogColorBytes[4];  // red, green, blue, low byte of the index
};

struct DepthAttribs {
    uint32_t DepthFunc;
    uint8_t DepthWriteMask;
    double ClearDepth;
};

struct StencilAttribs {
    uint32_t StencilFunc;
    uint16_t StencilClear;
    uint16_t StencilRef;
    uint16_t StencilValueMask;
    uint16_t StencilWriteMask;
    uint32_t StencilFail;
    uint32_t StencilDepthFail;
    uint32_t StencilDepthPass;
};

// x_win = XCentre + XScale * x / w, likewise y and z.
struct WindowTransform {
    float XScale, XCentre;
    float YScale, YCentre;
    float ZScale, ZCentre;
};

struct ViewportAttribs {
    int32_t ViewportRect[4];  // x, y, width, height
    double DepthRangeNear;
    double DepthRangeFar;
    WindowTransform WindowXform;
};

struct TransformAttribs {
    uint32_t MatrixMode;
    float (*ClipPlanes)[4];  // MaxClipPlanes eye-space plane equations
};

// Outside every attribute group.
struct CullVertexState {
    float EyePosition[4];
    float ObjectPosition[4];
    uint8_t ObjectPositionGiven;
};

// Bit meanings of the first four words: see the enable entries.
struct EnableAttribs {
    uint32_t EnableFlags;
    uint32_t TexEnableFlags;
    uint32_t LightEnableFlags;
    uint32_t ClipPlaneEnableFlags;
    uint16_t Map1EnableFlags;
    uint16_t Map2EnableFlags;
};

struct ColorBufferAttribs {
    uint32_t AlphaFunc;
    float AlphaRef;
    uint32_t BlendSrc;
    uint32_t BlendDst;
    uint32_t IndexFunc;
    float IndexRef;
    uint32_t LogicOp;
    float ClearColor[4];
    float ClearIndex;
    uint32_t IndexWriteMask;
    uint8_t ColorWriteMask[4];  // red, green, blue, alpha
    uint32_t DrawBuffer;        // effective
    uint32_t DrawBufferRequested;
};

struct HintAttribs {
    uint32_t PerspectiveCorrectionHint;
    uint32_t PointSmoothHint;
    uint32_t LineSmoothHint;
    uint32_t PolygonSmoothHint;
    uint32_t FogHint;
    uint32_t HintReserved;
};

struct TextureAttribs {
    TexGenState TexGen[4];  // S, T, R, Q
    TexParamBlock TexParams[TextureTargetCount];
    TexEnvUnit* TexEnvUnits;  // NumTexEnvUnits records
};

struct ScissorRect {
    int32_t X, Y, Width, Height;
};

struct AttribState {
    CurrentAttribs Current;
    PointAttribs Point;
    LineAttribs Line;
    PolygonAttribs Polygon;
    uint8_t PolygonStipple[32][4];  // rows as unpacked from the application
    PixelAttribs Pixel;
    LightingAttribs Lighting;
    FogAttribs Fog;
    DepthAttribs Depth;
    float AccumClearColor[4];
    StencilAttribs Stencil;
    ViewportAttribs Viewport;
    TransformAttribs Transform;
    CullVertexState CullVertex;
    EnableAttribs Enable;
    ColorBufferAttribs Color;
    HintAttribs Hints;
    EvalGridAttribs EvalGrid;
    uint32_t ListBase;
    TextureAttribs Texture;
    ScissorRect Scissor;
};

// Allocated on first use of its slot and kept for the life of the context.
// The pointer fields of the image hold copies made for this push.
struct AttribStackEntry {
    uint32_t Mask;  // 0 once popped
    AttribState Image;
};

struct ClientAttribStackEntry {
    uint32_t Mask;
    PixelStoreAttribs Pack;
    PixelStoreAttribs Unpack;
    ClientArrayState ClientArrays;
};
