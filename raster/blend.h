// RGBA blending: the picker that fills the blend slots for glBlendFunc,
// the per-fragment blend, the factor and combine procedures behind it and
// the span stages of buffers that run their colour operations as stages.
// Colours are in frame-buffer units; factors use the front buffer's scales.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// Fills BlendFragmentProc, BlendColorsProc, BlendSrcFactorProc,
// BlendDstFactorProc and BlendAddProc; leaves them alone in colour-index
// mode.
void PickBlendProcs(GLContext* gc);

// BlendFragmentProc: the fragment's colour blended over the buffer's pixel.
// NoDest serves the factor pairs that never read the destination.
void BlendFragmentNoDest(GLContext* gc, ColorBuffer* buffer, Fragment* fragment, float* colorOut);
void BlendFragmentWithDest(GLContext* gc, ColorBuffer* buffer, Fragment* fragment, float* colorOut);

// BlendColorsProc: out = source and destination combined. The four named
// pairs compute in one step; the general forms go through the factor slots.
void BlendColorsGeneral(GLContext* gc, const float* src, const float* dst, float* out);
void BlendColorsGeneralUnclamped(GLContext* gc, const float* src, const float* dst, float* out);
void BlendColorsAlphaZero(GLContext* gc, const float* src, const float* dst, float* out);   // SRC_ALPHA, ZERO
void BlendColorsAlphaOne(GLContext* gc, const float* src, const float* dst, float* out);    // SRC_ALPHA, ONE
void BlendColorsAlpha(GLContext* gc, const float* src, const float* dst, float* out);       // SRC_ALPHA, 1-SRC_ALPHA
void BlendColorsInvAlpha(GLContext* gc, const float* src, const float* dst, float* out);    // 1-SRC_ALPHA, SRC_ALPHA
void BlendColorsNone(GLContext* gc, const float* src, const float* dst, float* out);        // blending off

// BlendSrcFactorProc: out = source x factor.
void BlendSrcZero(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcOne(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcSrcAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcOneMinusSrcAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcDstAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcOneMinusDstAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcDstColor(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcOneMinusDstColor(GLContext* gc, const float* src, const float* dst, float* out);
void BlendSrcAlphaSaturate(GLContext* gc, const float* src, const float* dst, float* out);

// BlendDstFactorProc: out += destination x factor, through BlendAddProc.
void BlendDstZero(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstOne(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstSrcColor(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstOneMinusSrcColor(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstSrcAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstOneMinusSrcAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstDstAlpha(GLContext* gc, const float* src, const float* dst, float* out);
void BlendDstOneMinusDstAlpha(GLContext* gc, const float* src, const float* dst, float* out);

// BlendAddProc: b += a, four channels.
void BlendAddFour(const float* a, float* b);

// Span stages over SpanColors and SpanDestColors; each returns 0.
// General runs BlendColorsProc on every pixel, Masked on live pixels only;
// the other four are the named pairs over the whole span.
uint8_t BlendSpanGeneral(GLContext* gc);
uint8_t BlendSpanMasked(GLContext* gc);
uint8_t BlendSpanAlpha(GLContext* gc);
uint8_t BlendSpanInvAlpha(GLContext* gc);
uint8_t BlendSpanAlphaZero(GLContext* gc);
uint8_t BlendSpanAlphaOne(GLContext* gc);

// The blend in force over a row of pixels, when it is one of the common
// pairs (SRC_ALPHA with ONE_MINUS_SRC_ALPHA, ONE or ZERO, the inverse pair,
// ONE with ONE or ZERO): out[i] is what BlendColorsProc gives for src[i]
// over dst[i]; out may be src. A null row for every other blend; readsDest
// is false for the pairs whose dst is never read.
using BlendRowProc = void (*)(GLContext* gc, const float (*src)[4], const float (*dst)[4], float (*out)[4],
                              int32_t count);
struct BlendRow {
    BlendRowProc row;
    bool readsDest;
};
BlendRow BlendRowOf(const GLContext* gc);
