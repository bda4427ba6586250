// Fog factors and their application. The pickers name these procedures
// weakly, so the definitions here follow those declarations.
#include "raster/fog.h"

#include <cmath>

#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "raster/span_vectors.h"

namespace {

constexpr double E = 2.718281828459045;

// The per-call part of the factor: the mode and the density squared taken
// once, so a span pays only for the power per pixel.
struct FogFactorRule {
    uint32_t Mode;
    float Density;
    float DensitySquared;
    float End;
    float EndMinusStartRecip;
};

inline FogFactorRule RuleOf(const GLContext* gc) {
    const FogAttribs& fog = gc->Attrib.Fog;
    return {fog.FogMode, fog.FogDensity, fog.FogDensity * fog.FogDensity, fog.FogEnd, fog.FogEndMinusStartRecip};
}

// NaN (an infinite distance without density) gives 0.
inline float ClampFactor(float f) {
    if (!(f > 0.0f)) return 0.0f;
    if (f > 1.0f) return 1.0f;
    return f;
}

// Behind and in front of the eye alike: the distance is |z|.
inline float FactorFromEyeZ(const FogFactorRule& rule, float eyeZ) {
    const float z = std::fabs(eyeZ);
    float f;
    switch (rule.Mode) {
        case GL_LINEAR:
            f = (rule.End - z) * rule.EndMinusStartRecip;
            break;
        case GL_EXP2:
            f = static_cast<float>(std::pow(E, -static_cast<double>(rule.DensitySquared * (z * z))));
            break;
        case GL_EXP:
        default:
            f = static_cast<float>(std::pow(E, -static_cast<double>(rule.Density * z)));
            break;
    }
    return ClampFactor(f);
}

// Indexes are neither rounded nor masked here; the store does that.
inline void ApplyFogIndex(float* color, float fogIndex, float f) { color[0] += (1.0f - f) * fogIndex; }

// color = f x color + (1 - f) x fog in the first three channels, alpha
// kept; all four channels in one register.
inline void ApplyFogRgbVector(float* color, __m128 fogColor, float f) {
    const __m128 c = span_vectors::Load(color);
    const __m128 fogged = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(f), c), _mm_mul_ps(_mm_set1_ps(1.0f - f), fogColor));
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    span_vectors::Store(color, _mm_or_ps(_mm_and_ps(rgb, fogged), _mm_andnot_ps(rgb, c)));
}

// The same for one colour and a fog colour of four floats.
inline void ApplyFogRgb(float* color, const float* fogColor, float f) {
    ApplyFogRgbVector(color, span_vectors::Load(fogColor), f);
}


// The span loop for one colour mode; Linear names GL_LINEAR, whose factor
// needs no power, so that the loop meets no switch.
template <bool Masked, bool PerPixel, bool Index, bool Linear>
void FogPixels(GLContext* gc) {
    const SpanState& span = gc->Span;
    const FogAttribs& fog = gc->Attrib.Fog;
    FogFactorRule rule = RuleOf(gc);
    if constexpr (Linear) rule.Mode = GL_LINEAR;
    const float fogIndex = fog.FogIndex;
    const __m128 fogColor = span_vectors::Load(fog.FogColor);
    const float step = span.SpanFogDx;
    const uint32_t* mask = span.SpanMask;
    float (*const colors)[4] = span.SpanColors;
    float v = span.SpanFog;
    // 1/w of the first pixel centre from its plane, double so that the
    // window bias in the positions costs nothing.
    double q = 0.0;
    const double qDx = span.SpanFogQDx;
    if constexpr (PerPixel)
        q = span.SpanFogQ + qDx * (double(span.SpanX) + 0.5 - span.SpanFogQX) +
            double(span.SpanFogQDy) * (double(span.SpanY) + 0.5 - span.SpanFogQY);
    const int32_t n = span.SpanLength;
    for (int32_t i = 0; i < n; ++i, v += step) {
        if constexpr (Masked)
            if (!(mask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
        float* color = colors[i];
        float f;
        if constexpr (PerPixel) {
            // Without a plane, or with a 1/w that rounding took to 0 or
            // below, the value is eye z itself.
            const double qi = q + qDx * i;
            f = FactorFromEyeZ(rule, qi > 0.0 ? v / static_cast<float>(qi < 1e38 ? qi : 1e38) : v);
        } else {
            f = ClampFactor(v);
        }
        if constexpr (Index)
            ApplyFogIndex(color, fogIndex, f);
        else
            ApplyFogRgbVector(color, fogColor, f);
    }
}

template <bool Masked, bool PerPixel>
uint8_t FogSpan(GLContext* gc) {
    const bool index = gc->Visual.IndexMode != 0;
    const bool linear = !PerPixel || gc->Attrib.Fog.FogMode == GL_LINEAR;
    if (index)
        linear ? FogPixels<Masked, PerPixel, true, true>(gc) : FogPixels<Masked, PerPixel, true, false>(gc);
    else
        linear ? FogPixels<Masked, PerPixel, false, true>(gc) : FogPixels<Masked, PerPixel, false, false>(gc);
    return 0;
}

}  // namespace

void FogFragment(GLContext* gc, Fragment* fragment, float eyeZ) {
    const float f = FactorFromEyeZ(RuleOf(gc), eyeZ);
    if (gc->Visual.IndexMode)
        ApplyFogIndex(fragment->Color, gc->Attrib.Fog.FogIndex, f);
    else
        ApplyFogRgb(fragment->Color, gc->Attrib.Fog.FogColor, f);
}

void FogVertexColor(GLContext* gc, float* colorOut, const float* colorIn, float factor) {
    for (int c = 0; c < 4; ++c) colorOut[c] = colorIn[c];
    if (gc->Visual.IndexMode)
        ApplyFogIndex(colorOut, gc->Attrib.Fog.FogIndex, factor);
    else
        ApplyFogRgb(colorOut, gc->Attrib.Fog.FogColorUser, factor);
}

float FogFactorFromEye(GLContext* gc, VertexRecord* v) {
    const FogAttribs& fog = gc->Attrib.Fog;
    return ClampFactor((fog.FogEnd - std::fabs(v->Eye[2])) * fog.FogEndMinusStartRecip);
}

float FogFactor(const GLContext* gc, float eyeZ) { return FactorFromEyeZ(RuleOf(gc), eyeZ); }

float FogFactorFromEyeExp(GLContext* gc, VertexRecord* v) { return FogFactor(gc, v->Eye[2]); }

uint8_t FogSpanInterpolated(GLContext* gc) { return FogSpan<false, false>(gc); }
uint8_t FogSpanInterpolatedMasked(GLContext* gc) { return FogSpan<true, false>(gc); }
uint8_t FogSpanPerPixel(GLContext* gc) { return FogSpan<false, true>(gc); }
uint8_t FogSpanPerPixelMasked(GLContext* gc) { return FogSpan<true, true>(gc); }
