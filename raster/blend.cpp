// Blending. Factors are taken on colours normalised by the front buffer's
// reciprocal scales; results stay in frame-buffer units. All factors are
// non-negative, so only the upper end ever needs a clamp, and only for the
// pairs whose sum can pass the scale.
#include "raster/blend.h"

#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/span_vectors.h"

namespace {

// Turns the blend factors held in the context into procedure pointers and blends through them by
// fragment, by span or by row. PickBlendProcs chooses a fragment wrapper, a combine and, for the
// general combines, one source and one destination factor procedure. In the general path the
// source factor must run first, because it overwrites the output and the destination factor then
// adds to it. BlendRowOf works backwards from the filled slots to a vector routine for the same
// pair, so it gives a meaningful answer only after the picker has run.
struct BufferScales {
    float Max[4];
    float Recip[4];
};

// The front buffer's scales serve whichever buffer is being blended into. The result is a copy, so
// a loop can use it without going back to the context.
inline BufferScales ScalesOf(const GLContext* gc) {
    const ColorBuffer& front = gc->FrontBuffer;
    return {{front.RedScale, front.GreenScale, front.BlueScale, front.AlphaScale},
            {front.RedScaleRecip, front.GreenScaleRecip, front.BlueScaleRecip, front.AlphaScaleRecip}};
}

inline float AlphaRecip(const GLContext* gc) { return gc->FrontBuffer.AlphaScaleRecip; }

// Runs on the finished sum: with a scale of 255, a channel at 300 becomes 255 and one at 200
// stays. Values below zero are not touched.
inline void ClampToScales(const BufferScales& scales, float* out) {
    for (int c = 0; c < 4; ++c)
        if (out[c] > scales.Max[c]) out[c] = scales.Max[c];
}

// The factor arrives by value, so it is settled before the first store even when the caller
// derived it from color[3]. Alpha is scaled like the other channels.
inline void Scale(const float* color, float factor, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = color[c] * factor;
}

// Hands a destination product to BlendAddProc.
inline void AddProduct(GLContext* gc, const float* product, float* out) { gc->Procs.BlendAddProc(product, out); }

// Weights are plain fractions and colours keep their units: 200 at 0.25 over 100 at 0.75 gives 50
// + 75 = 125.
inline void Mix(const float* src, float srcFactor, const float* dst, float dstFactor, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = src[c] * srcFactor + dst[c] * dstFactor;
}

// An unlisted value falls through to the GL_ONE procedure, so the slot filled from here is never
// null.
BlendFactorProcType SourceFactorProc(uint32_t factor) {
    switch (factor) {
        case GL_ZERO:
            return BlendSrcZero;
        case GL_SRC_ALPHA:
            return BlendSrcSrcAlpha;
        case GL_ONE_MINUS_SRC_ALPHA:
            return BlendSrcOneMinusSrcAlpha;
        case GL_DST_ALPHA:
            return BlendSrcDstAlpha;
        case GL_ONE_MINUS_DST_ALPHA:
            return BlendSrcOneMinusDstAlpha;
        case GL_DST_COLOR:
            return BlendSrcDstColor;
        case GL_ONE_MINUS_DST_COLOR:
            return BlendSrcOneMinusDstColor;
        case GL_SRC_ALPHA_SATURATE:
            return BlendSrcAlphaSaturate;
        case GL_ONE:
        default:  // glBlendFunc stores nothing else
            return BlendSrcOne;
    }
}

// The fallback is the GL_ZERO procedure, which leaves the source product as it stands.
BlendFactorProcType DestFactorProc(uint32_t factor) {
    switch (factor) {
        case GL_ONE:
            return BlendDstOne;
        case GL_SRC_COLOR:
            return BlendDstSrcColor;
        case GL_ONE_MINUS_SRC_COLOR:
            return BlendDstOneMinusSrcColor;
        case GL_SRC_ALPHA:
            return BlendDstSrcAlpha;
        case GL_ONE_MINUS_SRC_ALPHA:
            return BlendDstOneMinusSrcAlpha;
        case GL_DST_ALPHA:
            return BlendDstDstAlpha;
        case GL_ONE_MINUS_DST_ALPHA:
            return BlendDstOneMinusDstAlpha;
        case GL_ZERO:
        default:  // glBlendFunc stores nothing else
            return BlendDstZero;
    }
}

bool SourceReadsDest(uint32_t factor) {
    switch (factor) {
        case GL_DST_COLOR:
        case GL_ONE_MINUS_DST_COLOR:
        case GL_DST_ALPHA:
        case GL_ONE_MINUS_DST_ALPHA:
        // Saturate belongs here because its factor is limited by the room left in the destination
        // alpha.
        case GL_SRC_ALPHA_SATURATE:
            return true;
        default:
            return false;
    }
}

// Pairs whose result stays within the scale whatever the colours.
bool CannotOverflow(uint32_t src, uint32_t dst) {
    // The two weights add up to one: with destination alpha at 0.25 the sum is a quarter of the
    // source plus three quarters of the destination, which cannot pass the larger of them.
    if (src == GL_DST_ALPHA && dst == GL_ONE_MINUS_DST_ALPHA) return true;
    if (src == GL_ONE_MINUS_DST_ALPHA && dst == GL_DST_ALPHA) return true;
    // With a destination factor of 1 - s, the sum is at most s + (1 - s) = 1 in normalised terms,
    // even for a source factor of one; s = 0.8 over a full destination gives 0.8 + 0.2. The source
    // factor 1 - d is the mirror case. A zero on either side leaves a single product whose factor
    // is at most one.
    return dst == GL_ONE_MINUS_SRC_COLOR || src == GL_ONE_MINUS_DST_COLOR || dst == GL_ZERO || src == GL_ZERO;
}

// Pixels run from the top bit down: pixel 0 is 0x80000000 of word 0, and pixel 33 is 0x40000000 of
// word 1.
inline bool Live(const uint32_t* mask, int32_t i) { return (mask[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

}  // namespace

void PickBlendProcs(GLContext* gc) {
    if (gc->Visual.IndexMode) return;
    ContextProcs& p = gc->Procs;
    const uint32_t src = gc->Attrib.Color.BlendSrc;
    const uint32_t dst = gc->Attrib.Color.BlendDst;

    // Chosen from the factors alone, whether or not blending is enabled. NoDest hands the combine
    // a null destination, so a factor that starts reading the destination must also be listed in
    // SourceReadsDest.
    p.BlendFragmentProc = (dst == GL_ZERO && !SourceReadsDest(src)) ? BlendFragmentNoDest : BlendFragmentWithDest;

    if (!(gc->Attrib.Enable.EnableFlags & EnableBlend)) {
        p.BlendColorsProc = BlendColorsNone;
        p.BlendAddProc = BlendAddFour;
        return;
    }

    // The named pairs return without touching the factor and add slots, which may still hold an
    // earlier choice. Those slots count only while a general combine is installed.
    if (src == GL_SRC_ALPHA) {
        if (dst == GL_ZERO) {
            p.BlendColorsProc = BlendColorsAlphaZero;
            return;
        }
        if (dst == GL_ONE) {
            p.BlendColorsProc = BlendColorsAlphaOne;
            return;
        }
        if (dst == GL_ONE_MINUS_SRC_ALPHA) {
            p.BlendColorsProc = BlendColorsAlpha;
            return;
        }
    }
    if (src == GL_ONE_MINUS_SRC_ALPHA && dst == GL_SRC_ALPHA) {
        p.BlendColorsProc = BlendColorsInvAlpha;
        return;
    }

    // The clamp is decided here once per state change, so the unclamped combine does no range test
    // of its own.
    p.BlendColorsProc = CannotOverflow(src, dst) ? BlendColorsGeneralUnclamped : BlendColorsGeneral;
    p.BlendSrcFactorProc = SourceFactorProc(src);
    p.BlendDstFactorProc = DestFactorProc(dst);
    p.BlendAddProc = BlendAddFour;
}

void BlendFragmentNoDest(GLContext* gc, ColorBuffer*, Fragment* fragment, float* colorOut) {
    // The null destination is harmless only because the pairs that lead here end in combines and
    // factors that never dereference it.
    gc->Procs.BlendColorsProc(gc, fragment->Color, nullptr, colorOut);
}

void BlendFragmentWithDest(GLContext* gc, ColorBuffer* buffer, Fragment* fragment, float* colorOut) {
    float dest[4];
    // The pixel goes to a local array, so the combine can write colorOut while it still reads the
    // destination.
    buffer->ColorFetchPixelProc[0](buffer, fragment->X, fragment->Y, dest);
    gc->Procs.BlendColorsProc(gc, fragment->Color, dest, colorOut);
}

// --- Combines ---------------------------------------------------------------------------

void BlendColorsGeneral(GLContext* gc, const float* src, const float* dst, float* out) {
    // out must not share storage with src or dst: this call overwrites out, and the next one still
    // reads both. With GL_ZERO and GL_ONE_MINUS_SRC_ALPHA, a shared array would have its alpha
    // zeroed first and the destination factor would come out as 1.
    gc->Procs.BlendSrcFactorProc(gc, src, dst, out);
    gc->Procs.BlendDstFactorProc(gc, src, dst, out);
    // The clamp has to wait for both terms, since each may be within the scale while their sum is
    // not.
    ClampToScales(ScalesOf(gc), out);
}

void BlendColorsGeneralUnclamped(GLContext* gc, const float* src, const float* dst, float* out) {
    gc->Procs.BlendSrcFactorProc(gc, src, dst, out);
    gc->Procs.BlendDstFactorProc(gc, src, dst, out);
}

void BlendColorsAlphaZero(GLContext* gc, const float* src, const float*, float* out) {
    // Alpha is multiplied by itself: at a scale of 255, a source alpha of 127.5 gives a factor of
    // 0.5 and an output alpha of 63.75.
    Scale(src, src[3] * AlphaRecip(gc), out);
}

void BlendColorsAlphaOne(GLContext* gc, const float* src, const float* dst, float* out) {
    const BufferScales scales = ScalesOf(gc);
    Mix(src, src[3] * scales.Recip[3], dst, 1.0f, out);
    // At a scale of 255, a source of 200 at half alpha over a destination of 200 makes 300, which
    // is cut to 255.
    ClampToScales(scales, out);
}

void BlendColorsAlpha(GLContext* gc, const float* src, const float* dst, float* out) {
    const float a = src[3] * AlphaRecip(gc);
    // For an alpha fraction between 0 and 1 each result lies between the source and destination
    // values, so no clamp follows.
    Mix(src, a, dst, 1.0f - a, out);
}

void BlendColorsInvAlpha(GLContext* gc, const float* src, const float* dst, float* out) {
    const float a = src[3] * AlphaRecip(gc);
    Mix(src, 1.0f - a, dst, a, out);
}

// Leaves out exactly as the caller passed it. In BlendSpanGeneral that means the span colours stay
// in place; a caller with a separate output must have filled it already.
void BlendColorsNone(GLContext*, const float*, const float*, float*) {}

// --- Source factors ---------------------------------------------------------------------

void BlendSrcZero(GLContext*, const float*, const float*, float* out) {
    // The zeros must be written, because the destination factor adds to whatever out holds.
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
}

void BlendSrcOne(GLContext*, const float* src, const float*, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = src[c];
}

void BlendSrcSrcAlpha(GLContext* gc, const float* src, const float*, float* out) {
    Scale(src, src[3] * AlphaRecip(gc), out);
}

void BlendSrcOneMinusSrcAlpha(GLContext* gc, const float* src, const float*, float* out) {
    Scale(src, 1.0f - src[3] * AlphaRecip(gc), out);
}

void BlendSrcDstAlpha(GLContext* gc, const float* src, const float* dst, float* out) {
    Scale(src, dst[3] * AlphaRecip(gc), out);
}

void BlendSrcOneMinusDstAlpha(GLContext* gc, const float* src, const float* dst, float* out) {
    Scale(src, 1.0f - dst[3] * AlphaRecip(gc), out);
}

void BlendSrcDstColor(GLContext* gc, const float* src, const float* dst, float* out) {
    const BufferScales scales = ScalesOf(gc);
    // Only one operand is normalised, which keeps the product in frame-buffer units: 200 times
    // 127.5/255 is 100.
    for (int c = 0; c < 4; ++c) out[c] = src[c] * (dst[c] * scales.Recip[c]);
}

void BlendSrcOneMinusDstColor(GLContext* gc, const float* src, const float* dst, float* out) {
    const BufferScales scales = ScalesOf(gc);
    for (int c = 0; c < 4; ++c) out[c] = src[c] * (1.0f - dst[c] * scales.Recip[c]);
}

void BlendSrcAlphaSaturate(GLContext* gc, const float* src, const float* dst, float* out) {
    const float recip = AlphaRecip(gc);
    float f = src[3] * recip;
    const float room = 1.0f - dst[3] * recip;
    // A source alpha of 0.75 over a destination alpha of 0.5 leaves room for 0.5, so the colour
    // channels are scaled by 0.5.
    if (f >= room) f = room;
    for (int c = 0; c < 3; ++c) out[c] = src[c] * f;
    // The saturate factor for alpha is one, so alpha passes through unscaled.
    out[3] = src[3];
}

// --- Destination factors ----------------------------------------------------------------

// Adding zero changes nothing; the destination is not even looked at, so
// the fragment blend may pass none.
void BlendDstZero(GLContext*, const float*, const float*, float*) {}

void BlendDstOne(GLContext* gc, const float*, const float* dst, float* out) { AddProduct(gc, dst, out); }

void BlendDstSrcColor(GLContext* gc, const float* src, const float* dst, float* out) {
    const BufferScales scales = ScalesOf(gc);
    // The product needs its own array, as out already holds the source term it will be added to.
    float product[4];
    for (int c = 0; c < 4; ++c) product[c] = dst[c] * (src[c] * scales.Recip[c]);
    AddProduct(gc, product, out);
}

void BlendDstOneMinusSrcColor(GLContext* gc, const float* src, const float* dst, float* out) {
    const BufferScales scales = ScalesOf(gc);
    float product[4];
    for (int c = 0; c < 4; ++c) product[c] = dst[c] * (1.0f - src[c] * scales.Recip[c]);
    AddProduct(gc, product, out);
}

void BlendDstSrcAlpha(GLContext* gc, const float* src, const float* dst, float* out) {
    float product[4];
    Scale(dst, src[3] * AlphaRecip(gc), product);
    AddProduct(gc, product, out);
}

void BlendDstOneMinusSrcAlpha(GLContext* gc, const float* src, const float* dst, float* out) {
    float product[4];
    Scale(dst, 1.0f - src[3] * AlphaRecip(gc), product);
    AddProduct(gc, product, out);
}

void BlendDstDstAlpha(GLContext* gc, const float*, const float* dst, float* out) {
    float product[4];
    Scale(dst, dst[3] * AlphaRecip(gc), product);
    AddProduct(gc, product, out);
}

void BlendDstOneMinusDstAlpha(GLContext* gc, const float*, const float* dst, float* out) {
    float product[4];
    Scale(dst, 1.0f - dst[3] * AlphaRecip(gc), product);
    AddProduct(gc, product, out);
}

void BlendAddFour(const float* a, float* b) {
    for (int c = 0; c < 4; ++c) b[c] += a[c];
}

// --- Span stages ------------------------------------------------------------------------

uint8_t BlendSpanGeneral(GLContext* gc) {
    const SpanState& span = gc->Span;
    const BlendFactorProcType combine = gc->Procs.BlendColorsProc;
    float(*colors)[4] = span.SpanColors;
    // Nothing here fetches pixels: SpanDestColors must already be filled for pairs that read the
    // destination.
    float(*dest)[4] = span.SpanDestColors;
    for (int32_t i = 0; i < span.SpanLength; ++i) {
        // The combine writes while it reads the source: give it a copy.
        const float source[4] = {colors[i][0], colors[i][1], colors[i][2], colors[i][3]};
        combine(gc, source, dest[i], colors[i]);
    }
    return 0;
}

uint8_t BlendSpanMasked(GLContext* gc) {
    const SpanState& span = gc->Span;
    const BlendFactorProcType combine = gc->Procs.BlendColorsProc;
    float(*colors)[4] = span.SpanColors;
    float(*dest)[4] = span.SpanDestColors;
    const uint32_t* mask = span.SpanMask;
    for (int32_t i = 0; i < span.SpanLength; ++i) {
        // A dead pixel keeps its unblended colour in SpanColors.
        if (!Live(mask, i)) continue;
        const float source[4] = {colors[i][0], colors[i][1], colors[i][2], colors[i][3]};
        combine(gc, source, dest[i], colors[i]);
    }
    return 0;
}

namespace {

// The named pairs over a row; out may be src. Each lane multiplies and adds
// as the per-fragment combines do.
template <bool Inverted>
void AlphaRow(GLContext* gc, const float (*src)[4], const float (*dst)[4], float (*out)[4], int32_t count) {
    const float recip = AlphaRecip(gc);
    for (int32_t i = 0; i < count; ++i) {
        const float a = src[i][3] * recip;
        const float b = 1.0f - a;
        // Both weights come from the source alpha before anything is stored. The inverted form
        // swaps them: at alpha 0.25 the source gets 0.75 and the destination 0.25.
        const __m128 onSource = _mm_set1_ps(Inverted ? b : a), onDest = _mm_set1_ps(Inverted ? a : b);
        const __m128 s = span_vectors::Load(src[i]), d = span_vectors::Load(dst[i]);
        // Both pixels are loaded before this store, which is what allows out to be src.
        span_vectors::Store(out[i], _mm_add_ps(_mm_mul_ps(s, onSource), _mm_mul_ps(d, onDest)));
    }
}

void AlphaZeroRow(GLContext* gc, const float (*src)[4], const float (*)[4], float (*out)[4], int32_t count) {
    const float recip = AlphaRecip(gc);
    for (int32_t i = 0; i < count; ++i) {
        const __m128 a = _mm_set1_ps(src[i][3] * recip);
        span_vectors::Store(out[i], _mm_mul_ps(span_vectors::Load(src[i]), a));
    }
}

__m128 MaxOf(const BufferScales& scales) { return span_vectors::Load(scales.Max); }

void AlphaOneRow(GLContext* gc, const float (*src)[4], const float (*dst)[4], float (*out)[4], int32_t count) {
    const BufferScales scales = ScalesOf(gc);
    const __m128 max = MaxOf(scales);
    for (int32_t i = 0; i < count; ++i) {
        const __m128 a = _mm_set1_ps(src[i][3] * scales.Recip[3]);
        const __m128 sum = _mm_add_ps(_mm_mul_ps(span_vectors::Load(src[i]), a), span_vectors::Load(dst[i]));
        // The bound is the same set of scales that ClampToScales applies, keeping the row in step
        // with BlendColorsAlphaOne.
        span_vectors::Store(out[i], span_vectors::AtMost(sum, max));
    }
}

// Condenses the general path for GL_ONE with GL_ONE, a copy, an add and a clamp, into one sum per
// pixel.
void OneOneRow(GLContext* gc, const float (*src)[4], const float (*dst)[4], float (*out)[4], int32_t count) {
    const __m128 max = MaxOf(ScalesOf(gc));
    for (int32_t i = 0; i < count; ++i) {
        const __m128 sum = _mm_add_ps(span_vectors::Load(src[i]), span_vectors::Load(dst[i]));
        span_vectors::Store(out[i], span_vectors::AtMost(sum, max));
    }
}

void OneZeroRow(GLContext*, const float (*src)[4], const float (*)[4], float (*out)[4], int32_t count) {
    for (int32_t i = 0; i < count; ++i) span_vectors::Store(out[i], span_vectors::Load(src[i]));
}

// A stage over SpanColors in place.
uint8_t InPlace(GLContext* gc, BlendRowProc row) {
    const SpanState& span = gc->Span;
    const int32_t n = span.SpanLength;
    // SpanColors is passed as both input and output, so a row routine used here must finish
    // reading a pixel before storing it. An empty span skips the call.
    if (n > 0) row(gc, span.SpanColors, span.SpanDestColors, span.SpanColors, n);
    return 0;
}

}  // namespace

BlendRow BlendRowOf(const GLContext* gc) {
    const ContextProcs& p = gc->Procs;
    if (p.BlendFragmentProc == BlendFragmentWithDest) {
        if (p.BlendColorsProc == BlendColorsAlpha) return {AlphaRow<false>, true};
        if (p.BlendColorsProc == BlendColorsInvAlpha) return {AlphaRow<true>, true};
        if (p.BlendColorsProc == BlendColorsAlphaOne) return {AlphaOneRow, true};
        // GL_ONE with GL_ONE has no combine of its own, so it is recognised by its factor slots.
        // The add slot is checked too, because BlendDstOne sends its sum through it.
        if (p.BlendColorsProc == BlendColorsGeneral && p.BlendSrcFactorProc == BlendSrcOne &&
            p.BlendDstFactorProc == BlendDstOne && p.BlendAddProc == BlendAddFour)
            return {OneOneRow, true};
    } else if (p.BlendFragmentProc == BlendFragmentNoDest) {
        if (p.BlendColorsProc == BlendColorsAlphaZero) return {AlphaZeroRow, false};
        // GL_ZERO as destination makes CannotOverflow true, so this pair sits under the unclamped
        // combine. BlendDstZero never calls the add slot, which therefore need not match.
        if (p.BlendColorsProc == BlendColorsGeneralUnclamped && p.BlendSrcFactorProc == BlendSrcOne &&
            p.BlendDstFactorProc == BlendDstZero)
            return {OneZeroRow, false};
    }
    // Disabled blending also ends here, since BlendColorsNone matches none of the tests; a null
    // row does not mean that the source can simply be copied.
    return {nullptr, false};
}

// The named stages ignore SpanMask and compute dead pixels as well.
uint8_t BlendSpanAlpha(GLContext* gc) { return InPlace(gc, AlphaRow<false>); }

uint8_t BlendSpanInvAlpha(GLContext* gc) { return InPlace(gc, AlphaRow<true>); }

uint8_t BlendSpanAlphaZero(GLContext* gc) { return InPlace(gc, AlphaZeroRow); }

uint8_t BlendSpanAlphaOne(GLContext* gc) { return InPlace(gc, AlphaOneRow); }
