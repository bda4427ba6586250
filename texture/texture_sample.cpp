/*
 * Textures one fragment at a time in software: texels are read from a level, filtered within and
 * between levels, and combined with the fragment's colour. PickTextureProcs chooses the procedures
 * and stores them in the render texture and the context, so it must run before sampling and again
 * after a change to what it reads. The level-of-detail procedures yield a squared texel step; the
 * sample procedure compares it with LodThreshold to magnify or minify. The filter then goes
 * through SampleLevel to a sampler and Fetch, and EnvProc applies the four-byte texel to the
 * colour.
 */
#include "texture/texture_sample.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "context/nop_proc.h"
#include "include/buffers.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/triangle_setup.h"
#include "texture/color_tables.h"

namespace {

// GL_SHARED_TEXTURE_PALETTE_EXT's bit in the texture enables.
constexpr uint32_t TexEnableSharedPalette = 0x40;

// Beyond this magnitude a float is a multiple of every level size, so it
// wraps to texel 0 and has no fraction.
constexpr float WrapLimit = 4611686018427387904.0f;  // 2^62

// The four bytes of a texel as floats, one per lane.
__m128 TexelLanes(const uint8_t* texel) {
    // The copy through memcpy allows a texel at any address. Two unpacks against zero then widen
    // the bytes to 16 and to 32 bits, with texel[0] ending in lane 0.
    int32_t word;
    std::memcpy(&word, texel, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Each lane clamped to [0, 255] (NaN to 0, by the max's operand order) and
// rounded to a byte, ties to even.
void StoreRoundedBytes(__m128 v, uint8_t* texel) {
    // _mm_max_ps returns its second operand when either is NaN, so the zero must stay second;
    // swapped, a NaN would pass through to the rounding.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    // Adding 1.5 x 2^23 leaves no room for a fraction, so the sum's low mantissa bits are the
    // rounded integer. 2.5 gives 12582914 and low byte 2; 3.5 gives 12582916 and low byte 4. The
    // mask drops the bias and exponent.
    const __m128i bits = _mm_and_si128(_mm_castps_si128(_mm_add_ps(clamped, _mm_set1_ps(12582912.0f))),
                                       _mm_set1_epi32(0xFF));
    // The lanes hold 0 .. 255 by now, so neither pack saturates; both only narrow.
    const __m128i words = _mm_packs_epi32(bits, bits);
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(texel, &packed, sizeof packed);
}

// Nearest integer, ties to even, of any finite value.
double RoundNearest(double v) {
    // At this size doubles are one apart, so the addition rounds and the subtraction restores the
    // magnitude: 2.5 gives 2. The half on top of 2^52 keeps negative values in the same range.
    // From 2^52 on a double is already whole and is returned as it is. Compiler options that let
    // floating-point sums be regrouped would cancel the step.
    constexpr double bias = 6755399441055744.0;  // 1.5 x 2^52
    return std::fabs(v) < 4503599627370496.0 ? (v + bias) - bias : v;
}

// floor(v) of a finite float below 2^62 in magnitude; by truncation where it
// fits 32 bits, which spares the library call per texel.
int64_t FloorToInt64(float v) {
    // Both limits are excluded, so the conversion below cannot overflow. NaN fails the test too
    // and would reach the 64-bit conversion, which is undefined for it; callers must filter it out
    // first, as they do with WrapLimit.
    if (v > -2147483648.0f && v < 2147483648.0f) {
        const int32_t i = static_cast<int32_t>(v);
        // Truncation goes toward zero, so a negative fraction needs one less: -1.5 truncates to
        // -1, which is greater than -1.5, and the result is -2.
        return i - (v < static_cast<float>(i));
    }
    return static_cast<int64_t>(std::floor(double(v)));
}

// ---- Samplers ---------------------------------------------------------

// A level the samplers can read: it has texels and a procedure to read them.
bool Usable(const MipLevel* level) {
    // Samplers that fail this test return without writing, so the texel keeps what the caller put
    // there.
    return level && level->Extract && level->InnerWidth > 0 && level->InnerHeight > 0;
}

// floor(u) wrapped or clamped into 0 .. size - 1; NaN and infinities
// included.
int32_t NearestIndex(float u, int32_t size, uint32_t wrap) {
    if (wrap == GL_REPEAT) {
        // Written as a negated range so that NaN also lands here.
        if (!(u > -WrapLimit && u < WrapLimit)) return 0;
        // The mask wraps correctly only if size is a power of two. For size 8, u = -0.25 has floor
        // -1, and -1 & 7 is 7, the last texel.
        return static_cast<int32_t>(FloorToInt64(u) & (size - 1));
    }
    // The negated tests send NaN to texel 0. For size 8, u = 7.9 stops at 7 and u = 3.6 truncates
    // to 3. A level of size 1 gives 0 from either test, and no index reaches the border.
    if (!(u >= 1.0f)) return 0;
    if (!(u < float(size - 1))) return size - 1;
    return static_cast<int32_t>(u);
}

// A pair of texel indices along one axis with the blend between them. For u = 3.25, u - 0.5 is
// 2.75, so i0 is 2, i1 is 3 and a is 0.75.
struct Taps {
    int32_t i0, i1;
    float a;  // weight of i1
};

// The two texels either side of u - 0.5. Clamped coordinates give indices
// -1 .. size, which read the border; repeated ones wrap into the level.
Taps LinearTaps(float u, int32_t size, uint32_t wrap) {
    if (wrap != GL_REPEAT) {
        // NaN becomes 0 here. At u = 0 the pair is -1 and 0 with a = 0.5, half border and half
        // edge texel; at u = size the last texel and the border meet in the same way.
        if (!(u > 0.0f)) u = 0.0f;
        if (u > float(size)) u = float(size);
    }
    const float v = u - 0.5f;
    // After the clamp only repeated coordinates can be NaN or this large. The mask makes the
    // second index 0 when the level has a single texel.
    if (!(v > -WrapLimit && v < WrapLimit)) return {0, 1 & (size - 1), 0.0f};
    if (v > -2147483648.0f && v < 2147483648.0f) {
        // In 32 bits: floor(v) is a float, so v - floor(v) is exact.
        const int32_t whole = static_cast<int32_t>(v);
        // One less when truncation went up: v = -0.5 truncates to 0 and i0 becomes -1.
        const int32_t i0 = whole - (v < static_cast<float>(whole));
        const float a = v - static_cast<float>(i0);
        if (wrap == GL_REPEAT) {
            // Both indices are masked separately so the pair can straddle the seam. With size 8,
            // i0 = -1 becomes 7 and its neighbour becomes 0. As in NearestIndex, size must be a
            // power of two.
            const uint32_t mask = uint32_t(size - 1);
            return {static_cast<int32_t>(uint32_t(i0) & mask), static_cast<int32_t>((uint32_t(i0) + 1u) & mask), a};
        }
        return {i0, i0 + 1, a};
    }
    // Floats this large have no fraction, so a comes out as 0 and only the wrapped index matters.
    const int64_t i0 = FloorToInt64(v);
    // One rounding of the exact fraction, as in double.
    const float a = static_cast<float>(double(v) - double(i0));
    if (wrap == GL_REPEAT) {
        const int64_t mask = size - 1;
        return {static_cast<int32_t>(i0 & mask), static_cast<int32_t>((i0 + 1) & mask), a};
    }
    return {static_cast<int32_t>(i0), static_cast<int32_t>(i0 + 1), a};
}

// One texel of the level; paletted textures give the palette colour of the
// stored index.
template <bool Palette>
void Fetch(GLContext*, const TextureObject* texture, const MipLevel* level, int32_t t, int32_t s, uint8_t* out) {
    if constexpr (Palette) {
        // Starts at zero because two bytes are always combined below, low byte first: 0x34 and
        // 0x12 give entry 0x1234. An extraction that fills only the first byte then yields an
        // index below 256.
        uint8_t index[4] = {0, 0, 0, 0};
        level->Extract(level, texture, 0, t, s, index);
        LookUpPalette(TexturePalette(texture), index[0] | (uint32_t(index[1]) << 8), out);
    } else {
        level->Extract(level, texture, 0, t, s, out);
    }
}

// Coordinates arrive in texels of this level, not in 0 .. 1. A one-dimensional texture ignores t
// and reads row 0. Fetch takes the row before the column, hence j before i.
template <bool Palette, int Dimension>
void Nearest(GLContext* gc, const TextureObject* texture, const MipLevel* level, float s, float t, uint8_t* texel) {
    if (!Usable(level)) return;
    const int32_t i = NearestIndex(s, level->InnerWidth, texture->WrapS);
    const int32_t j = Dimension == 2 ? NearestIndex(t, level->InnerHeight, texture->WrapT) : 0;
    Fetch<Palette>(gc, texture, level, j, i, texel);
}

// Blends the texels around (s, t), given in texels of this level. Paletted indices are turned into
// colours by Fetch before the blend, since a mean of two indices would name an unrelated entry.
template <bool Palette, int Dimension>
void Linear(GLContext* gc, const TextureObject* texture, const MipLevel* level, float s, float t, uint8_t* texel) {
    if (!Usable(level)) return;
    const Taps x = LinearTaps(s, level->InnerWidth, texture->WrapS);
    // With one dimension b is 0, so the second row has no weight and its two fetches are skipped
    // below.
    const Taps y = Dimension == 2 ? LinearTaps(t, level->InnerHeight, texture->WrapT) : Taps{0, 0, 0.0f};
    // Zeroed because a palette lookup writes just the channels its format has; the rest must still
    // be defined for the blend.
    uint8_t t00[4] = {0, 0, 0, 0}, t01[4] = {0, 0, 0, 0}, t10[4] = {0, 0, 0, 0}, t11[4] = {0, 0, 0, 0};
    Fetch<Palette>(gc, texture, level, y.i0, x.i0, t00);
    Fetch<Palette>(gc, texture, level, y.i0, x.i1, t01);
    if (Dimension == 2) {
        Fetch<Palette>(gc, texture, level, y.i1, x.i0, t10);
        Fetch<Palette>(gc, texture, level, y.i1, x.i1, t11);
    }
    // Per channel, in this order: t00 (1-a)(1-b) + t01 a (1-b) + t10 (1-a) b + t11 a b.
    const __m128 a = _mm_set1_ps(x.a), b = _mm_set1_ps(y.a);
    // For a = 0.25 and b = 0.5 the four weights are 0.375, 0.125, 0.375 and 0.125, which add up to
    // 1.
    const __m128 na = _mm_set1_ps(1.0f - x.a), nb = _mm_set1_ps(1.0f - y.a);
    __m128 sum = _mm_mul_ps(_mm_mul_ps(TexelLanes(t00), na), nb);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(TexelLanes(t01), a), nb));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(TexelLanes(t10), na), b));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(TexelLanes(t11), a), b));
    StoreRoundedBytes(sum, texel);
}

// ---- Filters ----------------------------------------------------------

int32_t LastLevel(const GLContext* gc, const TextureObject* texture) {
    // The result is a valid level index even for an extreme MaxLevel: with 10 levels allowed, 1000
    // becomes 9 and a negative value becomes 0.
    const int32_t top = gc->Constants.MaxTextureLevels - 1;
    int32_t last = texture->MaxLevel;
    if (last > top) last = top;
    return last > 0 ? last : 0;
}

// Null for an object without levels or a number out of range, so the callers need only one test.
const MipLevel* LevelOf(const GLContext* gc, const TextureObject* texture, int32_t d) {
    if (!texture->Levels || d < 0 || d >= gc->Constants.MaxTextureLevels) return nullptr;
    return texture->Levels[d];
}

// Scales normalised coordinates by the size of the level being read: s = 0.5 is 32 on a level 64
// wide and 16 on the next one. If the level or sampler is absent, texel is left alone, which is
// why callers zero it first.
void SampleLevel(GLContext* gc, TextureObject* texture, int32_t d, TextureSamplerProc sampler, uint8_t* texel,
                 float s, float t) {
    const MipLevel* level = LevelOf(gc, texture, d);
    if (!level || !sampler) return;
    sampler(gc, texture, level, s * level->InnerWidthF, t * level->InnerHeightF, texel);
}

// Turns the within-level half of a minification filter into the sampler that PickTextureProcs
// stored in the texture.
template <bool LinearWithin>
TextureSamplerProc SamplerOf(const TextureObject* texture) {
    return LinearWithin ? texture->LinearSampler : texture->NearestSampler;
}

template <bool LinearWithin>
void MipmapNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s, float t) {
    SampleLevel(gc, texture, MipmapNearestLevel(gc, texture, lambda), SamplerOf<LinearWithin>(texture), texel, s, t);
}

// Blends the two levels either side of lambda; below 0 (or NaN) only the
// base level, from the last level on only the last one.
template <bool LinearWithin>
void MipmapLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s, float t) {
    const TextureSamplerProc sampler = SamplerOf<LinearWithin>(texture);
    const int32_t last = LastLevel(gc, texture);
    if (!(lambda >= 0.0f)) {
        SampleLevel(gc, texture, 0, sampler, texel, s, t);
        return;
    }
    if (!(lambda < float(last))) {
        SampleLevel(gc, texture, last, sampler, texel, s, t);
        return;
    }
    // lambda lies in [0, last): truncation is its floor.
    const int32_t d = static_cast<int32_t>(lambda) + 1;
    // For lambda = 2.25, d is 3 and f is 0.25, so level 2 weighs 0.75 and level 3 weighs 0.25.
    // Since lambda is below last, d never passes the last level.
    const float f = static_cast<float>(double(lambda) - double(d - 1));
    // Each level is rounded to bytes by its sampler before the two are blended, so a trilinear
    // result is rounded twice.
    uint8_t a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    SampleLevel(gc, texture, d - 1, sampler, a, s, t);
    SampleLevel(gc, texture, d, sampler, b, s, t);
    StoreRoundedBytes(_mm_add_ps(_mm_mul_ps(TexelLanes(a), _mm_set1_ps(1.0f - f)), _mm_mul_ps(TexelLanes(b), _mm_set1_ps(f))),
                      texel);
}

// ---- Environments -----------------------------------------------------

enum class Mode { Modulate, Decal, Blend, Replace, Add };
// What a texel's bytes mean to the environment. The names are pasted into function names by the
// macros below, so renaming one renames its functions.
enum class Base { Alpha, Luminance, LuminanceAlpha, Intensity, RGB, RGBA, Index };

// The colour buffer's channel maxima, the units fragment colours come in.
void ChannelMaxima(const GLContext* gc, float* m) {
    // The maxima are taken from the front colour buffer if there is one, otherwise from the
    // context's colour scale.
    if (const ColorBuffer* b = gc->BufferControl.FrontColorBuffer) {
        m[0] = float(b->RedMax), m[1] = float(b->GreenMax), m[2] = float(b->BlueMax), m[3] = float(b->AlphaMax);
        return;
    }
    const auto& scale = gc->Constants.ColorScale;
    m[0] = scale.Red, m[1] = scale.Green, m[2] = scale.Blue, m[3] = scale.Alpha;
}

// Points into the context's state, or at four zeros when there are no environment units, so the
// caller can index it without a test.
const float* EnvColor(const GLContext* gc) {
    static const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const TexEnvUnit* unit = gc->Attrib.Texture.TexEnvUnits;
    return unit ? unit->Color : none;
}

// One body for each pair of mode and base format. The constants below are known at compile time,
// so an instance keeps only its own branch. The colour c is changed in place, and channels the
// base format lacks keep the fragment's value except where the mode says otherwise.
template <Mode M, Base B>
void Env(GLContext* gc, float* c, const uint8_t* texel) {
    const float* u = gc->UbyteToFloat;
    if constexpr (B == Base::Index) {
        // A colour index uses one channel: c[0] changes and the rest are left. The table's value
        // is used without a channel maximum.
        const float idx = u[texel[0]];
        if constexpr (M == Mode::Modulate) c[0] *= idx;
        if constexpr (M == Mode::Add) c[0] += idx;
        if constexpr (M == Mode::Decal || M == Mode::Replace) c[0] = idx;
        return;
    } else {
        constexpr bool rgb = B != Base::Alpha;
        constexpr bool alpha = B == Base::Alpha || B == Base::LuminanceAlpha || B == Base::Intensity || B == Base::RGBA;
        constexpr bool colour = B == Base::RGB || B == Base::RGBA;
        float ct[3];
        // RGB and RGBA texels have a byte for each channel; the luminance-like formats take byte 0
        // for all three.
        for (int i = 0; i < 3; ++i) ct[i] = u[texel[colour ? i : 0]];
        // An intensity is its own alpha, so it is read from byte 0 instead of byte 3.
        const float at = u[texel[B == Base::Intensity ? 0 : 3]];
        float m[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Modulate and Blend do not use the maxima: the first only scales c, and the second takes
        // an environment colour that is already in buffer units. They skip the lookup.
        if constexpr (M != Mode::Modulate && M != Mode::Blend) ChannelMaxima(gc, m);
        if constexpr (M == Mode::Modulate) {
            if (rgb)
                for (int i = 0; i < 3; ++i) c[i] *= ct[i];
            if (alpha) c[3] *= at;
        } else if constexpr (M == Mode::Replace) {
            if (rgb)
                for (int i = 0; i < 3; ++i) c[i] = ct[i] * m[i];
            if (alpha) c[3] = at * m[3];
        } else if constexpr (M == Mode::Decal) {
            // Only the colour bases reach here.
            const float keep = B == Base::RGBA ? 1.0f - at : 0.0f, take = B == Base::RGBA ? at : 1.0f;
            // RGB replaces the colour outright. For RGBA, a fragment value of 100, a scaled texel
            // value of 200 and alpha 0.25 give 75 + 50 = 125. The fragment's alpha is not touched.
            for (int i = 0; i < 3; ++i) c[i] = c[i] * keep + ct[i] * m[i] * take;
        } else if constexpr (M == Mode::Blend) {
            // SetTexEnv stored this colour in frame-buffer units, the units of c, so it is not
            // multiplied by m.
            const float* cc = EnvColor(gc);
            if (rgb)
                for (int i = 0; i < 3; ++i) c[i] = cc[i] * ct[i] + c[i] * (1.0f - ct[i]);
            // Intensity treats alpha like the colour channels and blends toward the environment's
            // alpha; the other formats with alpha multiply.
            if (B == Base::Intensity)
                c[3] = cc[3] * at + c[3] * (1.0f - at);
            else if (alpha)
                c[3] *= at;
        } else {
            // Add: the texel's colour is added, within the channel range;
            // alpha modulates, an intensity adds to it as well.
            if (rgb)
                for (int i = 0; i < 3; ++i) c[i] = std::fmin(c[i] + ct[i] * m[i], m[i]);
            if (B == Base::Intensity)
                c[3] = std::fmin(c[3] + at * m[3], m[3]);
            else if (alpha)
                c[3] *= at;
        }
    }
}

TextureEnvProc Nop() { return NopAs<TextureEnvProc>(); }

}  // namespace

#define PONTREL_ENV_MODE_Modulate Mode::Modulate
#define PONTREL_ENV_MODE_Decal Mode::Decal
#define PONTREL_ENV_MODE_Blend Mode::Blend
#define PONTREL_ENV_MODE_Replace Mode::Replace
#define PONTREL_ENV_MODE_Add Mode::Add

// Builds both the function name and the template arguments from the same two words: Add and RGB
// define TexEnvAddRGB, which calls Env<Mode::Add, Base::RGB>.
#define PONTREL_DEFINE_TEX_ENV(mode, base) \
    void TexEnv##mode##base(GLContext* gc, float* c, const uint8_t* texel) { Env<Mode::mode, Base::base>(gc, c, texel); }
// Holds the six bases that suit four of the modes. Decal has only colour bases and index textures
// have no blend, so those are listed one by one below.
#define PONTREL_DEFINE_TEX_ENV_BASES(mode)                                                                  \
    PONTREL_DEFINE_TEX_ENV(mode, Alpha)                                                                     \
    PONTREL_DEFINE_TEX_ENV(mode, Luminance)                                                                 \
    PONTREL_DEFINE_TEX_ENV(mode, LuminanceAlpha)                                                            \
    PONTREL_DEFINE_TEX_ENV(mode, Intensity) PONTREL_DEFINE_TEX_ENV(mode, RGB) PONTREL_DEFINE_TEX_ENV(mode, RGBA)
PONTREL_DEFINE_TEX_ENV_BASES(Modulate)
PONTREL_DEFINE_TEX_ENV_BASES(Blend)
PONTREL_DEFINE_TEX_ENV_BASES(Replace)
PONTREL_DEFINE_TEX_ENV_BASES(Add)
PONTREL_DEFINE_TEX_ENV(Decal, RGB)
PONTREL_DEFINE_TEX_ENV(Decal, RGBA)
PONTREL_DEFINE_TEX_ENV(Modulate, Index)
PONTREL_DEFINE_TEX_ENV(Decal, Index)
PONTREL_DEFINE_TEX_ENV(Replace, Index)
PONTREL_DEFINE_TEX_ENV(Add, Index)
#undef PONTREL_DEFINE_TEX_ENV_BASES
#undef PONTREL_DEFINE_TEX_ENV

TextureEnvProc TexEnvProcFor(GLenum mode, GLenum baseFormat) {
    // Columns: GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD; null
    // stands for NopProc.
    struct Row {
        // One base format and its procedures; the order of Procs must match the column numbers in
        // the switch below.
        GLenum Base;
        TextureEnvProc Procs[5];
    };
    static const Row rows[] = {
        {GL_ALPHA, {TexEnvModulateAlpha, nullptr, TexEnvBlendAlpha, TexEnvReplaceAlpha, TexEnvAddAlpha}},
        {GL_LUMINANCE,
         {TexEnvModulateLuminance, nullptr, TexEnvBlendLuminance, TexEnvReplaceLuminance, TexEnvAddLuminance}},
        {GL_LUMINANCE_ALPHA,
         {TexEnvModulateLuminanceAlpha, nullptr, TexEnvBlendLuminanceAlpha, TexEnvReplaceLuminanceAlpha,
          TexEnvAddLuminanceAlpha}},
        {GL_INTENSITY,
         {TexEnvModulateIntensity, nullptr, TexEnvBlendIntensity, TexEnvReplaceIntensity, TexEnvAddIntensity}},
        {GL_RGB, {TexEnvModulateRGB, TexEnvDecalRGB, TexEnvBlendRGB, TexEnvReplaceRGB, TexEnvAddRGB}},
        {GL_RGBA, {TexEnvModulateRGBA, TexEnvDecalRGBA, TexEnvBlendRGBA, TexEnvReplaceRGBA, TexEnvAddRGBA}},
        {GL_COLOR_INDEX, {TexEnvModulateIndex, TexEnvDecalIndex, nullptr, TexEnvReplaceIndex, TexEnvAddIndex}},
    };
    int column;
    switch (mode) {
        case GL_MODULATE: column = 0; break;
        case GL_DECAL: column = 1; break;
        case GL_BLEND: column = 2; break;
        case GL_REPLACE: column = 3; break;
        case GL_ADD: column = 4; break;
        default: return Nop();
    }
    for (const Row& row : rows)
        if (row.Base == baseFormat) return row.Procs[column] ? row.Procs[column] : Nop();
    // Base format 0, which PickTextureProcs stores when level 0 is absent, matches no row and ends
    // here, so such a texture leaves the fragment's colour unchanged.
    return Nop();
}

// ---- Palettes ---------------------------------------------------------

const ColorTable* TexturePalette(const TextureObject* texture) {
    // A separate palette takes precedence over the table inside the object. The result is never
    // null, but the table may be empty, which LookUpPalette checks.
    return texture->Palette ? texture->Palette : &texture->ColorTable;
}

// Writes only the channels the table's format defines, in the places where Env reads them: colour
// in bytes 0 to 2, alpha in byte 3. The caller must have set the others.
void LookUpPalette(const ColorTable* table, uint32_t index, uint8_t* texel) {
    if (!table->Entries || table->Width <= 0) return;
    int32_t needed;
    switch (table->BaseFormat) {
        case GL_LUMINANCE_ALPHA: needed = 2; break;
        case GL_RGB: needed = 3; break;
        case GL_RGBA: needed = 4; break;
        default: needed = 1; break;
    }
    // Must come before the entry is read: a table marked GL_RGBA with only 3 components would
    // otherwise be read one byte past each entry. Such a table leaves the texel alone.
    if (table->Components < needed) return;
    const uint8_t* e = ColorTableEntry(table, index);
    switch (table->BaseFormat) {
        case GL_ALPHA: texel[3] = e[0]; break;
        case GL_LUMINANCE: texel[0] = texel[1] = texel[2] = e[0]; break;
        case GL_LUMINANCE_ALPHA:
            texel[0] = texel[1] = texel[2] = e[0];
            texel[3] = e[1];
            break;
        case GL_INTENSITY: std::memset(texel, e[0], 4); break;
        case GL_RGB: std::memcpy(texel, e, 3); break;
        case GL_RGBA: std::memcpy(texel, e, 4); break;
        default: break;
    }
}

// ---- Samplers, filters and texture procedures -------------------------

#define PONTREL_DEFINE_TEX_SAMPLER(name, filter, palette, dimension)                                           \
    void name(GLContext* gc, const TextureObject* texture, const MipLevel* level, float s, float t, uint8_t* texel) { \
        filter<palette, dimension>(gc, texture, level, s, t, texel);                                               \
    }
// The list macro supplies a name, a filter template, the palette flag and the dimension for each
// sampler, giving plain functions that fit a TextureSamplerProc.
PONTREL_TEX_SAMPLERS(PONTREL_DEFINE_TEX_SAMPLER)
#undef PONTREL_DEFINE_TEX_SAMPLER

int32_t MipmapNearestLevel(const GLContext* gc, const TextureObject* texture, float lambda) {
    // NaN fails the comparison as well and takes the base level.
    if (!(lambda > 0.5f)) return 0;
    const int32_t last = LastLevel(gc, texture);
    if (!(lambda < float(last))) return last;
    // The level nearest lambda; a tie takes the larger image. lambda + 0.5
    // is positive and small, so its ceiling comes from truncation.
    const double up = double(lambda) + 0.5;
    const int32_t whole = static_cast<int32_t>(up);
    // The ceiling of lambda + 0.5, less 1. For lambda = 1.5, up is exactly 2, giving level 1; for
    // 1.6, up is 2.1, giving 2 + 1 - 1 = 2.
    return whole + (up > double(whole)) - 1;
}

// Lambda is unnamed because one-level filters ignore it; callers may pass any value in its place.
void FilterNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float, float s, float t) {
    SampleLevel(gc, texture, 0, texture->NearestSampler, texel, s, t);
}
void FilterLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float, float s, float t) {
    SampleLevel(gc, texture, 0, texture->LinearSampler, texel, s, t);
}
void FilterNearestMipmapNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                                float t) {
    MipmapNearest<false>(gc, texture, texel, lambda, s, t);
}
void FilterLinearMipmapNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                               float t) {
    MipmapNearest<true>(gc, texture, texel, lambda, s, t);
}
// The first word of such a name is the sampling within a level and the last is the choice between
// levels: here nearest texels from two levels are blended.
void FilterNearestMipmapLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                               float t) {
    MipmapLinear<false>(gc, texture, texel, lambda, s, t);
}
void FilterLinearMipmapLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                              float t) {
    MipmapLinear<true>(gc, texture, texel, lambda, s, t);
}

// Gives about log2(rho), as half of log2(rho squared), with a straight line between powers of two
// instead of a logarithm. For 6, n is 2 and p is 4, so the result is (2 + 0.5) x 0.5 = 1.25, where
// the exact value is about 1.29. Powers of two are exact: 4 gives 1.
float LambdaFromRhoSquared(float rhoSquared) {
    if (!(rhoSquared > 0.0f)) return 0.0f;
    // Infinity would turn the quotient below into NaN. Returned as it is, it makes the mipmap
    // filters take the last level.
    if (std::isinf(rhoSquared)) return rhoSquared;
    const double rho2 = rhoSquared;
    const double r = RoundNearest(rho2);
    // n = floor(log2(r)) from r's exponent field (r is normal and finite),
    // p = 2^n built the same way.
    int32_t n = 0;
    // Up to 1 the exponent stays 0, so smaller inputs give a negative lambda. Rounding first can
    // lift a value into the next power: 3.6 becomes 4, n is 2, the fraction is -0.1 and the result
    // is 0.95.
    if (r > 1.0) n = static_cast<int32_t>((std::bit_cast<uint64_t>(r) >> 52) & 0x7FF) - 1023;
    const double p = std::bit_cast<double>(uint64_t(n + 1023) << 52);
    return static_cast<float>((n + (rho2 - p) / p) * 0.5);
}

// Used when both filters are the same one-level filter, so the step does not matter and is not
// even named.
void SampleSingleFilter(GLContext* gc, float* color, float s, float t, float) {
    TextureObject* texture = gc->TextureBindings.RenderTexture;
    if (!texture) return;
    uint8_t texel[4] = {0, 0, 0, 0};
    texture->MagnifyProc(gc, texture, texel, 0.0f, s, t);
    texture->EnvProc(gc, color, texel);
}

void SampleMagMin(GLContext* gc, float* color, float s, float t, float rhoSquared) {
    TextureObject* texture = gc->TextureBindings.RenderTexture;
    if (!texture) return;
    uint8_t texel[4] = {0, 0, 0, 0};
    // NaN magnifies: the base level.
    const TextureFilterProc filter = rhoSquared > texture->LodThreshold ? texture->MinifyProc : texture->MagnifyProc;
    // Both candidates read level 0 only, so the lambda of 0 is just a placeholder.
    filter(gc, texture, texel, 0.0f, s, t);
    texture->EnvProc(gc, color, texel);
}

void SampleMipmapped(GLContext* gc, float* color, float s, float t, float rhoSquared) {
    TextureObject* texture = gc->TextureBindings.RenderTexture;
    if (!texture) return;
    uint8_t texel[4] = {0, 0, 0, 0};
    // Comparing squares means the logarithm is computed only for fragments that minify. In the
    // other branch the squared step fills the lambda slot, which the one-level magnifiers ignore.
    if (rhoSquared > texture->LodThreshold)
        texture->MinifyProc(gc, texture, texel, LambdaFromRhoSquared(rhoSquared), s, t);
    else
        texture->MagnifyProc(gc, texture, texel, rhoSquared, s, t);
    texture->EnvProc(gc, color, texel);
}

// ---- Level of detail --------------------------------------------------

namespace {

// On false, w and h are not set, so callers must test the result before using them.
bool LevelZeroSize(const GLContext* gc, float* w, float* h) {
    const TextureObject* texture = gc->TextureBindings.RenderTexture;
    const MipLevel* level = texture ? LevelOf(gc, texture, 0) : nullptr;
    if (!level) return false;
    *w = level->InnerWidthF;
    *h = level->InnerHeightF;
    return true;
}

// Four times the squared texel step along one screen direction: central
// differences of s/q and t/q one pixel either side.
float SquaredStep(float w, float h, float s, float t, float q, float ds, float dt, float dq) {
    // The two samples are two pixels apart, so du is twice the step per pixel and its square four
    // times as large. Dividing by q on each side separately keeps the perspective.
    const float du = w * ((s + ds) / (q + dq) - (s - ds) / (q - dq));
    const float dv = h * ((t + dt) / (q + dq) - (t - dt) / (q - dq));
    return du * du + dv * dv;
}

}  // namespace

float ComputePolygonLod(GLContext* gc, EdgeWalker*, float s, float t, float q) {
    float w, h;
    if (!LevelZeroSize(gc, &w, &h)) return 0.0f;
    const SpanState& span = gc->Span;
    const float* dx = span.SpanTexDx;
    const float* dy = span.SpanTexDy;
    const float x = SquaredStep(w, h, s, t, q, dx[0], dx[1], dx[2]);
    const float y = SquaredStep(w, h, s, t, q, dy[0], dy[1], dy[2]);
    // The larger direction decides, and the quarter removes the factor from SquaredStep. With a
    // width of 64, q = 1 and s rising by 1/64 per pixel, du is 2, its square 4 and the result 1:
    // one texel per pixel.
    return (x > y ? x : y) * 0.25f;
}

// Has the signature of ComputePolygonLod so that it can take its place when the sample procedure
// ignores the step.
float PolygonLodZero(GLContext*, EdgeWalker*, float, float, float) { return 0.0f; }

// The squared texel step per pixel along the current line at homogeneous
// (s, t, q): the derivative of s/q and t/q between the end vertices, over
// the line's length. A line of no length has the base level.
float ComputeLineLod(GLContext* gc, float s, float t, float q) {
    const LineRasterState& l = gc->LineRasterState;
    float w, h;
    if (!l.LineVertexA || !l.LineVertexB || !LevelZeroSize(gc, &w, &h)) return 0.0f;
    const float dx = l.LineVertexB->Window[0] - l.LineVertexA->Window[0];
    const float dy = l.LineVertexB->Window[1] - l.LineVertexA->Window[1];
    const float length2 = dx * dx + dy * dy;
    // Guards the division at the end; the negated form also catches a NaN length.
    if (!(length2 > 0.0f)) return 0.0f;
    float a[3], b[3];
    triangle_setup::TexCoords(gc, l.LineVertexA, a);
    triangle_setup::TexCoords(gc, l.LineVertexB, b);
    const float ds = b[0] - a[0], dt = b[1] - a[1], dq = b[2] - a[2];
    const float q2 = q * q;
    // The quotient rule: the change of s/q along the whole line is (ds q - s dq) / q squared. With
    // a width of 64, q = 1 and s going from 0 to 1 over 32 pixels, du is 64 and the result 4096 /
    // 1024 = 4, two texels per pixel.
    const float du = w * (ds * q - s * dq) / q2;
    const float dv = h * (dt * q - t * dq) / q2;
    return (du * du + dv * dv) / length2;
}

float LineLodZero(GLContext*, float, float, float) { return 0.0f; }

// ---- The picker -------------------------------------------------------

namespace {

// Accepts the formats that LookUpPalette can expand to colours and that have a colour row in
// TexEnvProcFor.
bool PaletteBase(GLenum base) {
    switch (base) {
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_LUMINANCE_ALPHA:
        case GL_INTENSITY:
        case GL_RGB:
        case GL_RGBA: return true;
        default: return false;
    }
}

// GL_NEAREST and unknown values share the default.
TextureFilterProc FilterFor(uint32_t filter) {
    switch (filter) {
        case GL_LINEAR: return FilterLinear;
        case GL_NEAREST_MIPMAP_NEAREST: return FilterNearestMipmapNearest;
        case GL_LINEAR_MIPMAP_NEAREST: return FilterLinearMipmapNearest;
        case GL_NEAREST_MIPMAP_LINEAR: return FilterNearestMipmapLinear;
        case GL_LINEAR_MIPMAP_LINEAR: return FilterLinearMipmapLinear;
        default: return FilterNearest;
    }
}

// Runs whichever uploads are marked as pending. With the shared palette enabled, the texture's own
// palette is not considered, even if it is waiting too.
void StartUploads(GLContext* gc, TextureObject* texture) {
    if (texture->ImageState == TextureImageUpload && texture->UploadImage) texture->UploadImage(gc, texture);
    if (gc->Attrib.Enable.TexEnableFlags & TexEnableSharedPalette) {
        TextureObject* shared = gc->TextureBindings.BoundTextures[TextureTargetSharedPalette];
        if (shared && shared->PaletteState == TextureImageUpload && shared->UploadPalette)
            shared->UploadPalette(gc, shared);
    } else if (texture->Palette && texture->PaletteState == TextureImageUpload && texture->UploadPalette) {
        texture->UploadPalette(gc, texture);
    }
}

}  // namespace

void PickTextureProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    TextureObject* texture = gc->TextureBindings.RenderTexture;
    if (!texture) {
        // Without a render texture both entries are null, so whoever calls them has to test first.
        p.TextureProc = p.TextureNormalizedProc = nullptr;
        return;
    }
    // The computing versions are set first and replaced below only when no choice of level is
    // needed.
    p.LineLodProc = ComputeLineLod;
    p.PolygonLodProc = ComputePolygonLod;
    const uint32_t min = texture->MinFilter, mag = texture->MagFilter;
    const bool oneLevel = min == GL_NEAREST || min == GL_LINEAR;
    // LodThreshold is left as it was here, because SampleSingleFilter does not read it.
    if (oneLevel && mag == min) {
        texture->SampleProc = SampleSingleFilter;
        p.LineLodProc = LineLodZero;
        p.PolygonLodProc = PolygonLodZero;
    } else {
        texture->SampleProc = oneLevel ? SampleMagMin : SampleMipmapped;
        // Nearest texels of level 0 would look sharper than the linear
        // magnification before them: minification starts half a level later.
        const bool late = mag == GL_LINEAR && (min == GL_NEAREST_MIPMAP_NEAREST || min == GL_NEAREST_MIPMAP_LINEAR);
        // The threshold is compared with a squared step, so 2 stands for a lambda of 0.5 and 1 for
        // a lambda of 0.
        texture->LodThreshold = late ? 2.0f : 1.0f;
    }

    const MipLevel* base = LevelOf(gc, texture, 0);
    texture->BaseFormat = base ? base->BaseFormat : 0;
    const bool indices = texture->BaseFormat == GL_COLOR_INDEX;
    // Indices become colours only in an RGBA context; in a colour-index context they stay indices,
    // and the environment works on them directly.
    const bool paletted = indices && gc->Visual.RgbaMode;
    GLenum envBase = texture->BaseFormat;
    if (paletted) {
        // The environment sees the palette's colours, not the stored indices, so it follows the
        // palette's format; one that is not a colour format is treated as RGBA.
        envBase = TexturePalette(texture)->BaseFormat;
        if (!PaletteBase(envBase)) envBase = GL_RGBA;
    }
    const TexEnvUnit* unit = gc->Attrib.Texture.TexEnvUnits;
    texture->EnvProc = TexEnvProcFor(unit ? unit->Mode : GL_MODULATE, envBase);

    if (texture->Dimension == 1) {
        texture->NearestSampler = paletted ? SampleNearest1DPalette : SampleNearest1D;
        texture->LinearSampler = paletted ? SampleLinear1DPalette : SampleLinear1D;
    } else {
        texture->NearestSampler = paletted ? SampleNearest2DPalette : SampleNearest2D;
        texture->LinearSampler = paletted ? SampleLinear2DPalette : SampleLinear2D;
    }
    // A local copy, so that the texture keeps the filter the application set while another one is
    // used.
    uint32_t minify = min;
    // Raw colour indices do not blend: the nearest texel, the nearest level.
    if (indices && !paletted) {
        // With both samplers equal, filters that ask for linear sampling read single texels and
        // need no index variants. Only the blend between levels must still be replaced, by the
        // matching filter that picks one level.
        texture->LinearSampler = texture->NearestSampler;
        if (min == GL_NEAREST_MIPMAP_LINEAR) minify = GL_NEAREST_MIPMAP_NEAREST;
        if (min == GL_LINEAR_MIPMAP_LINEAR) minify = GL_LINEAR_MIPMAP_NEAREST;
    }
    texture->MinifyProc = FilterFor(minify);
    texture->MagnifyProc = mag == GL_NEAREST ? FilterNearest : FilterLinear;
    p.TextureProc = p.TextureNormalizedProc = texture->SampleProc;
    // Comes last, so the upload procedures receive a texture whose base format and procedures are
    // already set.
    StartUploads(gc, texture);
}
