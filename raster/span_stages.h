// The stages of the polygon span lists. Each works on the whole span in
// gc->Span; the plain forms assume every pixel is live, the Masked twins
// honour SpanMask (32 pixels a word, most significant bit first, 1 = live).
//
// A test stage's plain form writes every mask word of the span (starting
// from all ones) and returns 1 when it killed a pixel, setting SpanDone when
// it killed them all; its twin clears the bits of the pixels it kills and
// returns 1 when none is left. Every other stage returns 0.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// Clip in x against the clip box; a span that starts left of it has its
// first pixels dead, one right of it is dropped.
uint8_t WindowClipSpan(GLContext* gc);

// Pixel ownership: pixels outside the visible rectangles die.
uint8_t VisibleRectsSpan(GLContext* gc);
uint8_t VisibleRectsSpanMasked(GLContext* gc);

// The polygon stipple row of the span.
uint8_t StippleSpan(GLContext* gc);
uint8_t StippleSpanMasked(GLContext* gc);

// Alpha test and index test through the front buffer's tables.
uint8_t AlphaTestSpan(GLContext* gc);
uint8_t AlphaTestSpanMasked(GLContext* gc);
uint8_t IndexTestSpan(GLContext* gc);
uint8_t IndexTestSpanMasked(GLContext* gc);

// Stencil test: a failing pixel takes the fail operation and dies.
uint8_t StencilTestSpan(GLContext* gc);
uint8_t StencilTestSpanMasked(GLContext* gc);
// Stencil without depth test: every live pixel takes the depth-pass operation.
uint8_t StencilPassSpan(GLContext* gc);
uint8_t StencilPassSpanMasked(GLContext* gc);

// Depth test through SpanDepthTestProc, which also writes a passing value.
uint8_t DepthSpan(GLContext* gc);
uint8_t DepthSpanMasked(GLContext* gc);
// The same with the stencil depth-fail and depth-pass operations.
uint8_t DepthStencilSpan(GLContext* gc);
uint8_t DepthStencilSpanMasked(GLContext* gc);
// Under polygon offset: the offset depth, held at the bounds where it
// leaves the depth range.
uint8_t DepthOffsetSpan(GLContext* gc);
uint8_t DepthOffsetSpanMasked(GLContext* gc);
uint8_t DepthStencilOffsetSpan(GLContext* gc);
uint8_t DepthStencilOffsetSpanMasked(GLContext* gc);

// Colours of every pixel, dead ones too; one procedure serves both lists.
uint8_t ShadeSpanSmooth(GLContext* gc);
uint8_t ShadeSpanFlat(GLContext* gc);
uint8_t ShadeIndexSpanSmooth(GLContext* gc);
uint8_t ShadeIndexSpanFlat(GLContext* gc);

// Texturing through TextureProc, q divided out.
uint8_t TextureSpan(GLContext* gc);
uint8_t TextureSpanMasked(GLContext* gc);

// The colour operations of a buffer that runs them as stages; they work on
// SpanTarget and read SpanDestColors.
uint8_t DitherSpan(GLContext* gc);
uint8_t DitherSpanMasked(GLContext* gc);
uint8_t DitherIndexSpan(GLContext* gc);
uint8_t DitherIndexSpanMasked(GLContext* gc);
uint8_t RoundSpan(GLContext* gc);
uint8_t RoundSpanMasked(GLContext* gc);
uint8_t RoundIndexSpan(GLContext* gc);
uint8_t RoundIndexSpanMasked(GLContext* gc);
uint8_t LogicOpSpan(GLContext* gc);
uint8_t LogicOpSpanMasked(GLContext* gc);
uint8_t WriteMaskSpan(GLContext* gc);
uint8_t WriteMaskIndexSpan(GLContext* gc);
