// The procedures the software pickers install, declared weak: a picker can
// name a procedure whose rasteriser is not linked in, and then installs
// NopProc (or null where a slot may be empty) in its place.
#pragma once

#include "context/nop_proc.h"
#include "include/gl_context.h"

#define PONTREL_WEAK __attribute__((weak))

// Render modes.
PONTREL_WEAK void FeedbackPoint(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void SelectPoint(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void FeedbackLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
PONTREL_WEAK void SelectLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
PONTREL_WEAK void FeedbackPolygon(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void SelectTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

// Points.
PONTREL_WEAK void RenderPointSmooth(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void RenderPointSmoothAlt(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void RenderPointWide(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void RenderPointOneAlt(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void RenderPointOne(GLContext* gc, VertexRecord* v);
PONTREL_WEAK void RenderPointFogged(GLContext* gc, VertexRecord* v);

// Triangles.
PONTREL_WEAK void RenderTriangleCulled(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void RenderTriangleFillSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void RenderTriangleFillFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void RenderTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void FillTriangleSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void FillTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void FillTriangleFogSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void FillTriangleFogFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
PONTREL_WEAK void ClipTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, uint32_t clipCodes);

// Lines and their stages.
PONTREL_WEAK void RenderLineSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b);
PONTREL_WEAK void RenderLine(GLContext* gc, VertexRecord* a, VertexRecord* b);
PONTREL_WEAK void RenderLineFogSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b);
PONTREL_WEAK void RenderLineFogFlat(GLContext* gc, VertexRecord* a, VertexRecord* b);
PONTREL_WEAK uint8_t LineStippleStage(GLContext* gc);
PONTREL_WEAK uint8_t LinePositionStage(GLContext* gc);
PONTREL_WEAK uint8_t LinePositionStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t LineStencilTestStage(GLContext* gc);
PONTREL_WEAK uint8_t LineStencilTestStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t LineStencilDepthStage(GLContext* gc);
PONTREL_WEAK uint8_t LineStencilDepthStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t LineStencilPassStage(GLContext* gc);
PONTREL_WEAK uint8_t LineStencilPassStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t LineDepthTestStage(GLContext* gc);
PONTREL_WEAK uint8_t LineDepthTestStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t LineCoverageStage(GLContext* gc);
PONTREL_WEAK uint8_t LineCoverageStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t LineStoreStage(GLContext* gc);
PONTREL_WEAK uint8_t LineStoreStageMasked(GLContext* gc);
PONTREL_WEAK uint8_t ShadeSpanSmooth(GLContext* gc);
PONTREL_WEAK uint8_t ShadeSpanFlat(GLContext* gc);
PONTREL_WEAK uint8_t ShadeIndexSpanSmooth(GLContext* gc);
PONTREL_WEAK uint8_t ShadeIndexSpanFlat(GLContext* gc);
PONTREL_WEAK uint8_t TextureSpan(GLContext* gc);
PONTREL_WEAK uint8_t TextureSpanMasked(GLContext* gc);
PONTREL_WEAK uint8_t FogSpanPerPixel(GLContext* gc);
PONTREL_WEAK uint8_t FogSpanPerPixelMasked(GLContext* gc);
PONTREL_WEAK uint8_t FogSpanInterpolated(GLContext* gc);
PONTREL_WEAK uint8_t FogSpanInterpolatedMasked(GLContext* gc);
PONTREL_WEAK uint8_t AlphaTestSpan(GLContext* gc);
PONTREL_WEAK uint8_t AlphaTestSpanMasked(GLContext* gc);
PONTREL_WEAK uint8_t IndexTestSpan(GLContext* gc);
PONTREL_WEAK uint8_t IndexTestSpanMasked(GLContext* gc);
PONTREL_WEAK uint8_t BlendSpanGeneral(GLContext* gc);
PONTREL_WEAK uint8_t BlendSpanMasked(GLContext* gc);
PONTREL_WEAK uint8_t BlendSpanAlpha(GLContext* gc);
PONTREL_WEAK uint8_t BlendSpanInvAlpha(GLContext* gc);
PONTREL_WEAK uint8_t BlendSpanAlphaZero(GLContext* gc);
PONTREL_WEAK uint8_t BlendSpanAlphaOne(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8Masked(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8Shaded(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8ShadedMasked(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8Dither(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8DitherMasked(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8ShadedDither(GLContext* gc);
PONTREL_WEAK uint8_t StoreLineIndex8ShadedDitherMasked(GLContext* gc);
PONTREL_WEAK uint8_t StoreLine16(GLContext* gc);
PONTREL_WEAK uint8_t StoreLine16Masked(GLContext* gc);
PONTREL_WEAK uint8_t StoreLine16Dither(GLContext* gc);
PONTREL_WEAK uint8_t StoreLine16DitherMasked(GLContext* gc);
PONTREL_WEAK uint8_t StoreLine16Shaded(GLContext* gc);
PONTREL_WEAK uint8_t StoreLine16ShadedMasked(GLContext* gc);
PONTREL_WEAK uint8_t ProcessWideLine(GLContext* gc);
PONTREL_WEAK uint8_t ProcessWideLineStippled(GLContext* gc);
PONTREL_WEAK uint8_t ProcessLineTwoBuffers(GLContext* gc);
PONTREL_WEAK uint8_t ProcessLineTwoBuffersStippled(GLContext* gc);
PONTREL_WEAK uint8_t ProcessLine3(GLContext* gc);
PONTREL_WEAK uint8_t ProcessLine(GLContext* gc);

// Bitmaps, fog and depth.
PONTREL_WEAK void RenderBitmapSoft(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* packedBits);
PONTREL_WEAK void FogFragment(GLContext* gc, Fragment* fragment, float fog);
PONTREL_WEAK void FogVertexColor(GLContext* gc, float* colorOut, const float* colorIn, float factor);
PONTREL_WEAK float FogFactorFromEye(GLContext* gc, VertexRecord* v);
PONTREL_WEAK float FogFactorFromEyeExp(GLContext* gc, VertexRecord* v);
PONTREL_WEAK extern uint8_t (*const DepthTestProcTable[32])(uint32_t z, void* depthElement);

// Validation's own helpers from the texture, table and array code.
PONTREL_WEAK TexParamBlock* TexParamsForTarget(GLContext* gc, GLenum target);
PONTREL_WEAK int32_t CheckTextureForHardware(GLContext* gc, TextureObject* texture);
PONTREL_WEAK void BuildAlphaTestTable(GLContext* gc);
PONTREL_WEAK void BuildIndexTestTable(GLContext* gc);
PONTREL_WEAK void ChooseArrayProcs(GLContext* gc);
PONTREL_WEAK void ValidateLighting(GLContext* gc);

// The procedure, or NopProc in its place while it is not linked in.
template <typename Proc>
Proc OrNop(Proc proc) {
    return proc ? proc : NopAs<Proc>();
}

#undef PONTREL_WEAK
