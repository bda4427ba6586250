// What the span modifiers share: element access that needs no alignment,
// the row's counts, the colour buffer's channel maxima, the component order
// of each format and the x-zoom decimation walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "include/gl_context.h"
#include "texture/pixel_span.h"

namespace span_parts {

// Client rows may sit at any address; memcpy reads and writes them without
// an alignment assumption and costs a plain move where they are aligned.
template <typename T>
inline T Load(const void* base, ptrdiff_t i) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + i * ptrdiff_t(sizeof(T)), sizeof(T));
    return value;
}

template <typename T>
inline void Store(void* base, ptrdiff_t i, T value) {
    std::memcpy(static_cast<uint8_t*>(base) + i * ptrdiff_t(sizeof(T)), &value, sizeof(T));
}

inline int32_t NonNegative(int32_t n) { return n > 0 ? n : 0; }

inline int32_t Groups(const PixelSpanInfo* span) { return NonNegative(span->Width); }

// Elements of a group as stored: one for the packed and texel types whatever
// Components the picker sets for the later stages.
inline int32_t StoredElements(const PixelSpanLayout& side) {
    return side.ComponentBytes > 0 ? NonNegative(side.GroupBytes / side.ComponentBytes) : 0;
}

inline int32_t SourceValues(const PixelSpanInfo* span) { return Groups(span) * NonNegative(span->Src.Components); }

inline int32_t DestValues(const PixelSpanInfo* span) { return Groups(span) * NonNegative(span->Dst.Components); }

// The front colour buffer's channel maxima M and their reciprocals RM, red,
// green, blue, alpha.
struct Maxima {
    float M[4];
    float RM[4];
};

inline Maxima MaximaOf(const GLContext* gc) {
    const ColorBuffer& front = gc->FrontBuffer;
    return {{front.RedScale, front.GreenScale, front.BlueScale, front.AlphaScale},
            {front.RedScaleRecip, front.GreenScaleRecip, front.BlueScaleRecip, front.AlphaScaleRecip}};
}

// Where each of R, G, B, A comes from in a source group: a component index,
// or Default for a channel the format lacks.
constexpr int8_t Default = -1;

struct ComponentOrder {
    int32_t Components;
    int8_t From[4];
};

inline constexpr ComponentOrder RGBAOrder = {4, {0, 1, 2, 3}};
inline constexpr ComponentOrder ABGROrder = {4, {3, 2, 1, 0}};
inline constexpr ComponentOrder BGRAOrder = {4, {2, 1, 0, 3}};
inline constexpr ComponentOrder RGBOrder = {3, {0, 1, 2, Default}};
inline constexpr ComponentOrder BGROrder = {3, {2, 1, 0, Default}};
inline constexpr ComponentOrder RedOrder = {1, {0, Default, Default, Default}};
inline constexpr ComponentOrder GreenOrder = {1, {Default, 0, Default, Default}};
inline constexpr ComponentOrder BlueOrder = {1, {Default, Default, 0, Default}};
inline constexpr ComponentOrder AlphaOrder = {1, {Default, Default, Default, 0}};
inline constexpr ComponentOrder LuminanceOrder = {1, {0, 0, 0, Default}};
inline constexpr ComponentOrder LuminanceAlphaOrder = {2, {0, 0, 0, 1}};
inline constexpr ComponentOrder TexelLAOrder = {2, {0, Default, Default, 1}};
inline constexpr ComponentOrder IntensityOrder = {1, {0, 0, 0, 0}};

// The decimation walk of |zoom x| < 1: group 0, then the group reached after
// each run entry while the entries used add up to less than width. Visits
// each kept source group in order and returns how many it kept. An entry
// below 1 still advances by one group, so the walk never repeats a group,
// never passes the row and ends after at most width groups.
template <typename Visit>
inline int32_t WalkRuns(const int16_t* runs, int32_t width, Visit visit) {
    if (width <= 0) return 0;
    int32_t kept = 0;
    int32_t at = 0;
    for (;;) {
        visit(kept, at);
        ++kept;
        const int32_t step = runs ? runs[kept - 1] : 1;
        at += step > 0 ? step : 1;
        if (at >= width) return kept;
    }
}

}  // namespace span_parts
