// The last stage of every polygon span list: the span's pixels go into its
// target buffer. The 16-bit stages chosen at validation run the common cases
// without a call or a flag test per pixel.
#include <cstdint>
#include <cstring>

#include "raster/blend.h"
#include "raster/color_buffer.h"
#include "raster/color_pixels.h"
#include "raster/dither_tables.h"
#include "raster/logic_op.h"
#include "raster/span_vectors.h"

using namespace color_pixels;

namespace {

bool Live(const uint32_t* mask, int32_t i) { return (mask[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

template <bool Masked, bool IndexOnly>
uint8_t StoreSpanByFragments(GLContext* gc) {
    const SpanState& span = gc->Span;
    ColorBuffer* buffer = span.SpanTarget;
    if (!buffer || !buffer->ColorStorePixelProc) return 0;
    Fragment fragment{0, span.SpanY, 0, {}};
    for (int32_t i = 0; i < span.SpanLength; ++i) {
        if (Masked && !Live(span.SpanMask, i)) continue;
        fragment.X = span.SpanX + i;
        if (IndexOnly)
            fragment.Color[0] = span.SpanColors[i][0];
        else
            std::memcpy(fragment.Color, span.SpanColors[i], sizeof fragment.Color);
        buffer->ColorStorePixelProc(buffer, &fragment);
    }
    return 0;
}

template <bool Dither>
uint8_t StoreSpan16Direct(GLContext* gc) {
    const SpanState& span = gc->Span;
    ColorBuffer* buffer = span.SpanTarget;
    if (!buffer || span.SpanLength <= 0) return 0;
    uint16_t* at = ElementAt<uint16_t>(buffer, span.SpanX, span.SpanY);
    const float* ditherRow = DitherOffsetTable[span.SpanY & 3];
    if (span_vectors::FormOf<uint16_t, false>(buffer) == span_vectors::PackForm::Multipliers) {
        span_vectors::Layout layout;
        span_vectors::SetLayout<span_vectors::PackForm::Multipliers, false>(layout, buffer);
        __m128 dither[4];
        for (int32_t k = 0; k < 4; ++k) dither[k] = _mm_set1_ps(Dither ? ditherRow[(span.SpanX + k) & 3] : 0.0f);
        int32_t i = 0;
        for (; i + 4 <= span.SpanLength; i += 4)
            span_vectors::StoreWords4<uint16_t>(
                at + i, span_vectors::PackColors4<span_vectors::PackForm::Multipliers, true>(span.SpanColors + i, dither, layout));
        for (; i < span.SpanLength; ++i) {
            const __m128i levels =
                span_vectors::RoundLevels(span_vectors::Load(span.SpanColors[i]), layout.maxf, dither[i & 3], layout.max16);
            at[i] = uint16_t(span_vectors::Pack<span_vectors::PackForm::Multipliers>(levels, layout));
        }
        return 0;
    }
    for (int32_t i = 0; i < span.SpanLength; ++i) {
        const float dither = Dither ? ditherRow[(span.SpanX + i) & 3] : 0.0f;
        at[i] = uint16_t(PackRoundRgb(buffer, span.SpanColors[i], dither));
    }
    return 0;
}

// The layout's own fetch, which a row blend may replace by unpacking the
// word the store reads anyway.
template <typename Word, bool WithAlpha>
bool FetchesOwnLayout(const ColorBuffer* buffer) {
    const auto fetch = buffer->ColorFetchPixelProc[0];
    if constexpr (sizeof(Word) == 2) return fetch == FetchPixel16;
    if constexpr (WithAlpha) return fetch == FetchPixel32Alpha;
    return fetch == FetchPixel32;
}

constexpr int32_t RowPixels = 32;

using BlendFragment = decltype(ContextProcs::BlendFragmentProc);

// What a row of the store does past the blend rows: the pack of each
// colour and, unless Plain, the per-fragment blend and the logic op.
struct PackedStore {
    const float* offsets;  // by x & 3
    BlendFragment blend;
    bool logicOp;
    uint32_t op;
    uint32_t writeMask;
};

// Pixels first .. first + count - 1 of the span from colors (indexed from
// first); Form None packs channel by channel.
template <typename Word, bool WithAlpha, bool Masked, span_vectors::PackForm Form, bool Plain>
void StorePackedPixels(GLContext* gc, ColorBuffer* buffer, const span_vectors::Layout& layout,
                       const __m128 offset[4], const PackedStore& store, const float (*colors)[4], Word* at,
                       int32_t first, int32_t count) {
    const SpanState& span = gc->Span;
    const uint32_t writeMask = store.writeMask;
    Fragment fragment{0, span.SpanY, 0, {}};
    float blended[4];
    auto one = [&](int32_t j) {
        const int32_t i = first + j;
        if (Masked && !Live(span.SpanMask, i)) return;
        const float* color = colors[j];
        if (!Plain && store.blend) {
            fragment.X = span.SpanX + i;
            std::memcpy(fragment.Color, color, sizeof fragment.Color);
            store.blend(gc, buffer, &fragment, blended);
            color = blended;
        }
        uint32_t s;
        if constexpr (Form != span_vectors::PackForm::None) {
            s = span_vectors::PackTrunc<Form>(color, offset[i & 3], layout);
        } else {
            const float o = store.offsets[(span.SpanX + i) & 3];
            s = PackTruncRgb(buffer, color, o);
            if constexpr (WithAlpha) s |= TruncChannel(color[3], o, buffer->AlphaMax) << buffer->AlphaShift;
        }
        const uint32_t d = at[i];
        if (!Plain && store.logicOp) s = ApplyLogicOp(store.op, s, d);
        at[i] = Word(MergeMasked(d, s, writeMask));
    };
    int32_t j = 0;
    // Plain rows of a vector form go four pixels at a time where all four
    // are live; first is a multiple of four, so the offsets line up.
    if constexpr (Plain && Form != span_vectors::PackForm::None) {
        const __m128i keep = _mm_set1_epi32(int32_t(~writeMask));
        for (; j + 4 <= count; j += 4) {
            if constexpr (Masked) {
                const int32_t i = first + j;
                if (((span.SpanMask[i >> 5] >> (28 - (i & 31))) & 0xF) != 0xF) {
                    for (int32_t k = 0; k < 4; ++k) one(j + k);
                    continue;
                }
            }
            Word* const to = at + first + j;
            const __m128i s = span_vectors::PackColors4<Form, false>(colors + j, offset, layout);
            const __m128i d = span_vectors::LoadWords4<Word>(to);
            span_vectors::StoreWords4<Word>(to, _mm_or_si128(_mm_and_si128(d, keep), _mm_andnot_si128(keep, s)));
        }
    }
    for (; j < count; ++j) one(j);
}

// The row loop of StoreSpanPacked for one way of packing: the vector forms
// or, for None, the per-channel one.
template <typename Word, bool WithAlpha, bool Masked, span_vectors::PackForm Form>
void StorePackedRows(GLContext* gc, ColorBuffer* buffer, const PackedStore& store, BlendRow row) {
    span_vectors::Layout layout;
    span_vectors::SetLayout<Form, WithAlpha>(layout, buffer);
    const SpanState& span = gc->Span;
    const int32_t n = span.SpanLength < int32_t(SpanMaxPixels) ? span.SpanLength : int32_t(SpanMaxPixels);
    Word* at = ElementAt<Word>(buffer, span.SpanX, span.SpanY);
    __m128 offset[4];
    for (int32_t k = 0; k < 4; ++k) offset[k] = _mm_set1_ps(store.offsets[(span.SpanX + k) & 3]);
    const bool plain = !store.blend && !store.logicOp;
    auto pixels = plain ? StorePackedPixels<Word, WithAlpha, Masked, Form, true>
                        : StorePackedPixels<Word, WithAlpha, Masked, Form, false>;
    if (!row.row) {
        pixels(gc, buffer, layout, offset, store, span.SpanColors, at, 0, n);
        return;
    }
    float blended[RowPixels][4];
    float dest[RowPixels][4];
    // Dead pixels leave their destination unread, but the row still
    // combines it.
    if (Masked && row.readsDest) std::memset(dest, 0, sizeof dest);
    for (int32_t first = 0; first < n; first += RowPixels) {
        const int32_t count = n - first < RowPixels ? n - first : RowPixels;
        if (row.readsDest)
            for (int32_t j = 0; j < count; ++j) {
                if (Masked && !Live(span.SpanMask, first + j)) continue;
                if constexpr (Form != span_vectors::PackForm::None)
                    span_vectors::Store(dest[j],
                                        span_vectors::Unpack<Form, WithAlpha>(at[first + j], layout, buffer->AlphaScale));
                else
                    UnpackRgb<WithAlpha>(buffer, at[first + j], dest[j]);
            }
        row.row(gc, span.SpanColors + first, dest, blended, count);
        pixels(gc, buffer, layout, offset, store, blended, at, first, count);
    }
}

// What the buffer's per-pixel store does to each pixel, over the span: the
// blend (the common pairs a row at a time, the rest through
// BlendFragmentProc), the truncating pack (dithered where the layout may
// dither), the logic op and the write mask.
template <typename Word, bool WithAlpha, bool MayDither, bool Masked>
uint8_t StoreSpanPacked(GLContext* gc) {
    const SpanState& span = gc->Span;
    ColorBuffer* buffer = span.SpanTarget;
    if (!buffer || span.SpanLength <= 0) return 0;
    const uint32_t flags = span.RasterModeFlags;
    const bool dither = MayDither && (flags & RasterDither) != 0;
    auto blend = (flags & RasterBlend) ? gc->Procs.BlendFragmentProc : nullptr;
    BlendRow row{nullptr, false};
    if (blend) row = BlendRowOf(gc);
    if (row.readsDest && !FetchesOwnLayout<Word, WithAlpha>(buffer)) row.row = nullptr;
    if (row.row) blend = nullptr;
    // GL_COPY gives the incoming word.
    const bool logicOp = (flags & RasterLogicOp) != 0 && gc->Attrib.Color.LogicOp != GL_COPY;
    float offsets[4];
    for (int32_t x = 0; x < 4; ++x) offsets[x] = dither ? DitherTruncOffset(x, span.SpanY) : 0.5f;
    const PackedStore store{offsets, blend, logicOp, gc->Attrib.Color.LogicOp, buffer->WriteMask};
    switch (span_vectors::FormOf<Word, WithAlpha>(buffer)) {
        case span_vectors::PackForm::Multipliers:
            StorePackedRows<Word, WithAlpha, Masked, span_vectors::PackForm::Multipliers>(gc, buffer, store, row);
            break;
        case span_vectors::PackForm::Bytes:
            StorePackedRows<Word, WithAlpha, Masked, span_vectors::PackForm::Bytes>(gc, buffer, store, row);
            break;
        case span_vectors::PackForm::None:
            StorePackedRows<Word, WithAlpha, Masked, span_vectors::PackForm::None>(gc, buffer, store, row);
            break;
    }
    return 0;
}

}  // namespace

uint8_t FetchDestSpan(GLContext* gc) {
    SpanState& span = gc->Span;
    ColorBuffer* buffer = span.SpanTarget;
    if (buffer) buffer->ColorReadSpanProc(buffer, span.SpanX, span.SpanY, span.SpanDestColors, span.SpanLength);
    return 0;
}

uint8_t StoreSpanGeneric(GLContext* gc) { return StoreSpanByFragments<false, false>(gc); }
uint8_t StoreSpanGenericMasked(GLContext* gc) { return StoreSpanByFragments<true, false>(gc); }
uint8_t StoreIndexSpan(GLContext* gc) { return StoreSpanByFragments<false, true>(gc); }
uint8_t StoreIndexSpanMasked(GLContext* gc) { return StoreSpanByFragments<true, true>(gc); }

uint8_t StoreSpan16(GLContext* gc) { return StoreSpanPacked<uint16_t, false, true, false>(gc); }
uint8_t StoreSpan16Masked(GLContext* gc) { return StoreSpanPacked<uint16_t, false, true, true>(gc); }
uint8_t StoreSpan32(GLContext* gc) { return StoreSpanPacked<uint32_t, false, false, false>(gc); }
uint8_t StoreSpan32Masked(GLContext* gc) { return StoreSpanPacked<uint32_t, false, false, true>(gc); }
uint8_t StoreSpan32Alpha(GLContext* gc) { return StoreSpanPacked<uint32_t, true, false, false>(gc); }
uint8_t StoreSpan32AlphaMasked(GLContext* gc) { return StoreSpanPacked<uint32_t, true, false, true>(gc); }
uint8_t StoreSpan16Fast(GLContext* gc) { return StoreSpan16Direct<false>(gc); }
uint8_t StoreSpan16FastDither(GLContext* gc) { return StoreSpan16Direct<true>(gc); }
