// The four channels of one pixel in an SSE register, for the span stages'
// common layouts. Every step is the scalar form's lane by lane (single
// precision, no fused multiply-add on this processor), so a vector store
// writes the words the per-channel one would, bit for bit.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "include/gl_context.h"

namespace span_vectors {

inline __m128 Load(const float* color) { return _mm_loadu_ps(color); }
inline void Store(float* color, __m128 v) { _mm_storeu_ps(color, v); }

// [0, max] with NaN giving 0, as ClampChannel: maxps and minps hand back
// their second operand when the first is NaN or the two are equal.
inline __m128 Clamp(__m128 v, __m128 max) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), max); }

// v > max ? max : v, NaN kept, as the blends' upper clamp.
inline __m128 AtMost(__m128 v, __m128 max) { return _mm_min_ps(max, v); }

// Per lane trunc(clamp(v) + offset); the sum is never negative nor past
// max + 1.
inline __m128i TruncLanes(__m128 v, __m128 maxf, __m128 offset) {
    return _mm_cvttps_epi32(_mm_add_ps(Clamp(v, maxf), offset));
}

// Per lane round(clamp(v) + dither), ties to even through the 1.5 x 2^23
// bias, as RoundChannel.
inline __m128i RoundLanes(__m128 v, __m128 maxf, __m128 dither) {
    const __m128 biased = _mm_add_ps(_mm_add_ps(Clamp(v, maxf), dither), _mm_set1_ps(12582912.0f));
    return _mm_sub_epi32(_mm_castps_si128(biased), _mm_set1_epi32(0x4B400000));
}

// Two pixels' lanes as eight 16-bit levels, kept to max16 (and to 0 from
// below when AtLeastZero).
template <bool AtLeastZero>
inline __m128i Narrow(__m128i first, __m128i second, __m128i max16) {
    __m128i levels = _mm_packs_epi32(first, second);
    if constexpr (AtLeastZero) levels = _mm_max_epi16(levels, _mm_setzero_si128());
    return _mm_min_epi16(levels, max16);
}

// One pixel's min(trunc(clamp(v) + offset), max) in the low four 16-bit lanes.
inline __m128i TruncLevels(__m128 v, __m128 maxf, __m128 offset, __m128i max16) {
    const __m128i i = TruncLanes(v, maxf, offset);
    return Narrow<false>(i, i, max16);
}

// One pixel's round(clamp(v) + dither) kept to [0, max], as RoundChannel.
inline __m128i RoundLevels(__m128 v, __m128 maxf, __m128 dither, __m128i max16) {
    const __m128i i = RoundLanes(v, maxf, dither);
    return Narrow<true>(i, i, max16);
}

// How the vector forms place channels in a word: by multipliers 1 << shift
// summed in pairs (fields below bit 16 that do not overlap), or as the bytes
// of the word, blue lowest (red at 16, green at 8, alpha at 24, each 8 bits).
enum class PackForm { None, Multipliers, Bytes };

// What the vector steps of a form read.
struct Layout {
    __m128 maxf;          // per lane, in the lane order of the form
    __m128i max16;        // the same as 16-bit lanes, twice: two pixels
    __m128i multipliers;  // Multipliers: 1 << shift per 16-bit lane, 0 for a lane not stored, twice
    __m128 unpackScale;   // Multipliers: 2^-shift per lane
    __m128i unpackMask;   // Multipliers: max << shift per lane
};

inline bool Disjoint(const uint32_t* fields, int count) {
    uint32_t seen = 0;
    for (int i = 0; i < count; ++i) {
        if (seen & fields[i]) return false;
        seen |= fields[i];
    }
    return true;
}

// The channel limits and shifts a form reads; without alpha the fourth lane
// packs to nothing.
template <bool WithAlpha>
struct Channels {
    int32_t max[4], shift[4];
    explicit Channels(const ColorBuffer* b)
        : max{b->RedMax, b->GreenMax, b->BlueMax, WithAlpha ? b->AlphaMax : 0},
          shift{b->RedShift, b->GreenShift, b->BlueShift, WithAlpha ? b->AlphaShift : 0} {}
    uint32_t Field(int c) const { return uint32_t(max[c]) << shift[c]; }
};

// The form a buffer's channels allow; None leaves the store to the
// per-channel code.
template <typename Word, bool WithAlpha>
PackForm FormOf(const ColorBuffer* b) {
    const Channels<WithAlpha> ch(b);
    if constexpr (sizeof(Word) == 4) {
        if (ch.shift[0] != 16 || ch.shift[1] != 8 || ch.shift[2] != 0 || ch.max[0] != 255 || ch.max[1] != 255 ||
            ch.max[2] != 255)
            return PackForm::None;
        if (WithAlpha && (ch.shift[3] != 24 || ch.max[3] != 255)) return PackForm::None;
        return PackForm::Bytes;
    } else {
        uint32_t fields[4];
        for (int c = 0; c < 4; ++c) {
            if (ch.max[c] < 0 || ch.max[c] > 0x7FFF || ch.shift[c] < 0 || ch.shift[c] > 14) return PackForm::None;
            fields[c] = ch.Field(c);
            if (fields[c] > 0xFFFFu) return PackForm::None;
        }
        return Disjoint(fields, 4) ? PackForm::Multipliers : PackForm::None;
    }
}

// The fields of a buffer's form, which FormOf found; those the form does
// not read are zeros.
template <PackForm Form, bool WithAlpha>
void SetLayout(Layout& layout, const ColorBuffer* b) {
    layout.multipliers = layout.unpackMask = _mm_setzero_si128();
    layout.unpackScale = _mm_setzero_ps();
    if constexpr (Form == PackForm::None) {
        layout.maxf = _mm_setzero_ps();
        layout.max16 = _mm_setzero_si128();
        return;
    }
    const Channels<WithAlpha> ch(b);
    const __m128i max32 = _mm_setr_epi32(ch.max[0], ch.max[1], ch.max[2], ch.max[3]);
    // The byte form's red and blue limits are equal, so lane order does not
    // matter for them.
    layout.maxf = _mm_cvtepi32_ps(max32);
    layout.max16 = _mm_packs_epi32(max32, max32);
    if constexpr (Form == PackForm::Multipliers) {
        int32_t multiplier[4], scaleBits[4];
        for (int c = 0; c < 4; ++c) {
            multiplier[c] = ch.max[c] ? 1 << ch.shift[c] : 0;
            scaleBits[c] = (127 - ch.shift[c]) << 23;  // 2^-shift
        }
        const __m128i multipliers = _mm_setr_epi32(multiplier[0], multiplier[1], multiplier[2], multiplier[3]);
        layout.multipliers = _mm_packs_epi32(multipliers, multipliers);
        layout.unpackScale = _mm_castsi128_ps(_mm_setr_epi32(scaleBits[0], scaleBits[1], scaleBits[2], scaleBits[3]));
        layout.unpackMask = _mm_setr_epi32(int32_t(ch.Field(0)), int32_t(ch.Field(1)), int32_t(ch.Field(2)),
                                           int32_t(ch.Field(3)));
    }
}

// r, g, b, a to the byte order of the word: b, g, r, a.
inline __m128 ToByteOrder(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2)); }

// The levels of the lanes placed in one word.
template <PackForm Form>
inline uint32_t Pack(__m128i levels16, const Layout& layout) {
    if constexpr (Form == PackForm::Bytes) {
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(levels16, levels16)));
    } else {
        const __m128i pairs = _mm_madd_epi16(levels16, layout.multipliers);
        return uint32_t(_mm_cvtsi128_si32(pairs)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(pairs, 4)));
    }
}

// Four pixels' levels (two Narrow results) as four 32-bit words.
template <PackForm Form>
inline __m128i Pack4(__m128i first, __m128i second, const Layout& layout) {
    if constexpr (Form == PackForm::Bytes) {
        return _mm_packus_epi16(first, second);
    } else {
        // Pixel k's channel pairs land in lanes 2k and 2k + 1 of the two
        // products; their sums are the words.
        const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(first, layout.multipliers));
        const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(second, layout.multipliers));
        const __m128i evens = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odds = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        return _mm_add_epi32(evens, odds);
    }
}

// The lanes of four pixels' colours as the form orders them.
template <PackForm Form>
inline __m128 LoadOrdered(const float* color) {
    const __m128 v = Load(color);
    if constexpr (Form == PackForm::Bytes) return ToByteOrder(v);
    return v;
}

// A colour truncated with offset and packed, as PackTruncRgb (with the
// alpha channel when the layout has one).
template <PackForm Form>
inline uint32_t PackTrunc(const float* color, __m128 offset, const Layout& layout) {
    return Pack<Form>(TruncLevels(LoadOrdered<Form>(color), layout.maxf, offset, layout.max16), layout);
}

// Four consecutive colours packed, as PackTrunc pixel by pixel with adds as
// the offsets, or with Round as RoundLevels and Pack with adds as the
// dithers.
template <PackForm Form, bool Round>
inline __m128i PackColors4(const float (*colors)[4], const __m128 adds[4], const Layout& layout) {
    __m128i lanes[4];
    for (int k = 0; k < 4; ++k) {
        const __m128 v = LoadOrdered<Form>(colors[k]);
        lanes[k] = Round ? RoundLanes(v, layout.maxf, adds[k]) : TruncLanes(v, layout.maxf, adds[k]);
    }
    return Pack4<Form>(Narrow<Round>(lanes[0], lanes[1], layout.max16), Narrow<Round>(lanes[2], lanes[3], layout.max16),
                       layout);
}

// Four elements of Word at at (no alignment needed): loaded zero-extended to
// 32-bit lanes, and stored back from the low bits of each lane.
template <typename Word>
inline __m128i LoadWords4(const void* at) {
    if constexpr (sizeof(Word) == 2)
        return _mm_unpacklo_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(at)), _mm_setzero_si128());
    else
        return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

template <typename Word>
inline void StoreWords4(void* at, __m128i words) {
    if constexpr (sizeof(Word) == 2) {
        // Sign-extending the low halves makes the saturating pack exact.
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
        _mm_storel_epi64(static_cast<__m128i*>(at), _mm_packs_epi32(low, low));
    } else {
        _mm_storeu_si128(static_cast<__m128i*>(at), words);
    }
}

// A stored word's channels in frame-buffer units, as UnpackRgb; the alpha
// lane is alpha (the layout's alpha bits) or alphaFull.
template <PackForm Form, bool WithAlpha>
inline __m128 Unpack(uint32_t word, const Layout& layout, float alphaFull) {
    __m128 v;
    if constexpr (Form == PackForm::Bytes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero), zero);
        const __m128 bgra = _mm_cvtepi32_ps(bytes);
        v = _mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2));
    } else {
        // A field below bit 16 is exact in single precision, and so is its
        // scaling by a power of two.
        const __m128i fields = _mm_and_si128(_mm_set1_epi32(int32_t(word)), layout.unpackMask);
        v = _mm_mul_ps(_mm_cvtepi32_ps(fields), layout.unpackScale);
    }
    if constexpr (!WithAlpha) {
        const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        v = _mm_or_ps(_mm_and_ps(v, keep), _mm_setr_ps(0.0f, 0.0f, 0.0f, alphaFull));
    }
    return v;
}

}  // namespace span_vectors
