// Pixel transfer stages: scale and bias or the colour maps into buffer units,
// depth scale and bias, index and stencil shift, offset and maps, and the
// 256-entry tables that give the fast unsigned-byte writers the same results.
#include "context/float_int.h"
#include "include/gl_enums.h"
#include "texture/index_shift.h"
#include "texture/span_modifier_parts.h"
#include "texture/span_modifiers.h"

using namespace span_parts;

namespace {

// A map as the stages read it; one left without data reads as the one-entry
// map of value 0.
template <typename T>
struct MapView {
    const T* Data;
    int32_t Last;  // size - 1: the largest index and, for the power-of-two maps, the mask
};

// The view borrows the table's storage and owns nothing, so it is built afresh for a row or a
// table build and not kept. Size and data are read together, which keeps Last in step with Data.
MapView<float> FloatMap(const GLContext* gc, int32_t map) {
    const PixelMapTable& table = gc->Attrib.Pixel.PixelMaps[map];
    return {PixelMapFloats(table), PixelMapSize(table) - 1};
}

MapView<int32_t> IntMap(const GLContext* gc, int32_t map) {
    const PixelMapTable& table = gc->Attrib.Pixel.PixelMaps[map];
    return {PixelMapInts(table), PixelMapSize(table) - 1};
}

// Wraps the index by its low bits instead of clamping it: with 16 entries Last is 15, so 18 reads
// entry 2 and -1 reads entry 15. This holds only for power-of-two sizes. A one-entry map has Last
// 0 and gives entry 0 for every index.
template <typename T>
inline T Masked(const MapView<T>& map, int32_t n) {
    return map.Data[uint32_t(n) & uint32_t(map.Last)];
}

// One channel's transfer of a value in [0, 1] into buffer units.
struct ChannelTransfer {
    float Scale, Bias;  // with the map: as set; without: times the maximum
    // Upper clamp when no map is used, and the factor that takes a map entry into buffer units
    // when one is.
    float Max;
    MapView<float> Map;
};

struct ColorTransfer {
    ChannelTransfer Channel[4];
};

// Gathers the state once so the value loops touch no context. Without a map the maximum is folded
// into both terms, because (v x s + b) x m equals v x (s x m) + b x m: scale 0.5, bias 0.25 and
// maximum 255 take v = 1 to 127.5 + 63.75 = 191.25.
ColorTransfer ColorTransferOf(const GLContext* gc) {
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    const Maxima m = MaximaOf(gc);
    const float scale[4] = {t.RedScale, t.GreenScale, t.BlueScale, t.AlphaScale};
    const float bias[4] = {t.RedBias, t.GreenBias, t.BlueBias, t.AlphaBias};
    ColorTransfer out;
    for (int c = 0; c < 4; ++c) {
        ChannelTransfer& ch = out.Channel[c];
        ch.Max = m.M[c];
        // Relies on the four colour maps being numbered in a row in red, green, blue, alpha order.
        // The view is filled even with mapping off, when Transfer does not read it.
        ch.Map = FloatMap(gc, PixelMapRToR + c);
        if (t.MapColor) {
            ch.Scale = scale[c];
            ch.Bias = bias[c];
        } else {
            ch.Scale = scale[c] * m.M[c];
            ch.Bias = bias[c] * m.M[c];
        }
    }
    return out;
}

// Nearest map index to (size - 1) x v, clamped to the map; NaN takes entry 0.
inline int32_t MapIndex(float x, int32_t last) {
    // Written as a negated test so that NaN, which fails every comparison, lands here with zero
    // and the negatives.
    if (!(x > 0.0f)) return 0;
    // Must come before the conversion: huge values and infinity stop here, and what is left lies
    // between 0 and last, so rounding cannot pass the end of the map.
    if (x >= float(last)) return last;
    return NearestInt32(x);
}

// With a map, the scaled value picks an entry and the entry is multiplied by the maximum: 256
// entries, scale 1, bias 0 and v = 0.2 read entry 51. Without one, Scale and Bias already hold the
// maximum, so only the clamp to [0, Max] remains. MapColor must match the flag ColorTransferOf
// saw, or the maximum is applied twice or not at all.
template <bool MapColor>
inline float Transfer(const ChannelTransfer& ch, float v) {
    const float scaled = v * ch.Scale + ch.Bias;
    if constexpr (MapColor) {
        return ch.Map.Data[MapIndex(float(ch.Map.Last) * scaled, ch.Map.Last)] * ch.Max;
    } else {
        // The negated comparison also sends NaN to the maximum, so no NaN goes on to the later
        // stages.
        if (!(scaled <= ch.Max)) return ch.Max;
        return scaled < 0.0f ? 0.0f : scaled;
    }
}

// Order.From[c] gives the place of output channel c within a source group, or Default when the
// source lacks it. Output is four floats per group whatever the input size, so an order that
// widens or rearranges groups needs separate buffers: a store could overwrite an element not yet
// read.
template <const ComponentOrder& Order, bool MapColor>
void TransferColors(GLContext* gc, const PixelSpanInfo* span, const void* in, void* out) {
    const ColorTransfer t = ColorTransferOf(gc);
    // These values are stored without passing through Transfer, so they must already be in buffer
    // units for the current scale, bias and maps before the row runs.
    const float* defaults = gc->PixelPath.TransferredDefaults;
    const int32_t groups = Groups(span);
    for (int32_t i = 0; i < groups; ++i) {
        for (int c = 0; c < 4; ++c) {
            const int8_t from = Order.From[c];
            const float value =
                from == Default ? defaults[c]
                                : Transfer<MapColor>(t.Channel[c], Load<float>(in, ptrdiff_t(i) * Order.Components + from));
            Store<float>(out, ptrdiff_t(i) * 4 + c, value);
        }
    }
}

// Tests the map flag once per row and picks the instantiation, which keeps the branch out of the
// per-value loop.
template <const ComponentOrder& Order>
void TransferColorRow(GLContext* gc, const PixelSpanInfo* span, const void* in, void* out) {
    if (gc->Attrib.Pixel.PixelTransfer.MapColor) TransferColors<Order, true>(gc, span, in, out);
    else TransferColors<Order, false>(gc, span, in, out);
}

// The four I_TO_x maps times the channel maxima.
struct IndexToColor {
    MapView<float> Map[4];
    float Max[4];
};

// Used by both the index row stage and the index tables, so the two agree. Like the colour maps,
// the I_TO_x maps must be numbered consecutively.
IndexToColor IndexToColorOf(const GLContext* gc) {
    const Maxima m = MaximaOf(gc);
    IndexToColor out;
    for (int c = 0; c < 4; ++c) {
        out.Map[c] = FloatMap(gc, PixelMapIToR + c);
        out.Max[c] = m.M[c];
    }
    return out;
}

inline float IndexChannel(const IndexToColor& maps, int c, int32_t n) { return Masked(maps.Map[c], n) * maps.Max[c]; }

// Integer-valued floats of any size to the index they stand for.
inline int32_t IndexOf(float v) { return SaturatingRoundEvenToInt32(v); }

// The transfer's shift and offset for a buffer of bits bits.
struct IndexRule {
    int32_t Shift, Offset;
    int32_t Apply(int32_t n) const { return ShiftedIndex(n, Shift, Offset); }
};

// Limits the shift against the depth of the buffer the indices belong to, once per row or table;
// the offset is used as set.
IndexRule IndexRuleOf(const GLContext* gc, uint32_t bits) {
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    return {LimitedIndexShift(t.IndexShift, bits), t.IndexOffset};
}

// Each group holds one float. It is rounded to an integer, shifted and offset, and only then
// handed to value, so a map is looked up with the final index. Each element is read before its own
// slot is written.
template <typename Value>
void ShiftedIndices(GLContext* gc, const PixelSpanInfo* span, uint32_t bits, const void* in, void* out, Value value) {
    const IndexRule rule = IndexRuleOf(gc, bits);
    const int32_t groups = Groups(span);
    for (int32_t i = 0; i < groups; ++i) Store<float>(out, i, value(rule.Apply(IndexOf(Load<float>(in, i)))));
}

}  // namespace

// This and the colour entry points below differ only in the component order they pass on; all of
// them write four floats per group.
void RGBATransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<RGBAOrder>(gc, span, in, out);
}

void ABGRTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<ABGROrder>(gc, span, in, out);
}

void BGRATransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<BGRAOrder>(gc, span, in, out);
}

void RGBTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<RGBOrder>(gc, span, in, out);
}

void BGRTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<BGROrder>(gc, span, in, out);
}

void RedTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<RedOrder>(gc, span, in, out);
}

void GreenTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<GreenOrder>(gc, span, in, out);
}

void BlueTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<BlueOrder>(gc, span, in, out);
}

void AlphaTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<AlphaOrder>(gc, span, in, out);
}

void LuminanceTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<LuminanceOrder>(gc, span, in, out);
}

void LuminanceAlphaTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<LuminanceAlphaOrder>(gc, span, in, out);
}

void TexelLATransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    TransferColorRow<TexelLAOrder>(gc, span, in, out);
}

// Depth stays in [0, 1] here and is not multiplied by a buffer maximum as colours are. For example
// 0.5 with scale 2 and bias 0.25 gives 1.25, stored as 1.
void DepthTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    const float scale = t.DepthScale, bias = t.DepthBias;
    const int32_t groups = Groups(span);
    for (int32_t i = 0; i < groups; ++i) {
        float d = Load<float>(in, i) * scale + bias;
        // NaN fails the comparison too and becomes 0.
        if (!(d >= 0.0f)) d = 0.0f;
        else if (d > 1.0f) d = 1.0f;
        Store<float>(out, i, d);
    }
}

void StencilTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const uint32_t bits = gc->Visual.StencilBits;
    if (gc->Attrib.Pixel.PixelTransfer.MapStencil) {
        // The lambda copies the small view, not the map entries.
        const MapView<int32_t> map = IntMap(gc, PixelMapSToS);
        ShiftedIndices(gc, span, bits, in, out, [map](int32_t n) { return float(Masked(map, n)); });
    } else {
        ShiftedIndices(gc, span, bits, in, out, [](int32_t n) { return float(n); });
    }
}

void IndexTransferSpan(GLContext* gc, PixelSpanInfo* span, const void* in, void* out) {
    const uint32_t bits = gc->Visual.ColorBits;
    // For a colour destination the indices go through the I_TO_x maps whether or not MapColor is
    // set, and the row grows from one float per group to four.
    if (span->Dst.Format != GL_COLOR_INDEX) {
        const IndexToColor maps = IndexToColorOf(gc);
        const IndexRule rule = IndexRuleOf(gc, bits);
        const int32_t groups = Groups(span);
        for (int32_t i = 0; i < groups; ++i) {
            const int32_t n = rule.Apply(IndexOf(Load<float>(in, i)));
            for (int c = 0; c < 4; ++c) Store<float>(out, ptrdiff_t(i) * 4 + c, IndexChannel(maps, c, n));
        }
    } else if (gc->Attrib.Pixel.PixelTransfer.MapColor) {
        const MapView<int32_t> map = IntMap(gc, PixelMapIToI);
        ShiftedIndices(gc, span, bits, in, out, [map](int32_t n) { return float(Masked(map, n)); });
    } else {
        ShiftedIndices(gc, span, bits, in, out, [](int32_t n) { return float(n); });
    }
}

// Runs every byte value through the same Transfer as the row stage. The entries freeze the scale,
// bias and maps of this moment, so a change to any of them calls for a rebuild. When allocation
// fails the flag is cleared and the tables must not be read.
bool BuildRGBATransferTables(GLContext* gc, PixelPath* path) {
    if (!AllocPixelTables(gc, path->RgbaTransferTables, 4)) {
        path->RgbaTransferTablesValid = 0;
        return false;
    }
    const ColorTransfer t = ColorTransferOf(gc);
    const bool mapColor = gc->Attrib.Pixel.PixelTransfer.MapColor != 0;
    for (int c = 0; c < 4; ++c) {
        for (int32_t i = 0; i < 256; ++i) {
            // i / 255, computed in double and then narrowed, so 255 gives exactly 1.
            const float v = float(0.00392156862745098 * i);
            path->RgbaTransferTables[c][i] =
                mapColor ? Transfer<true>(t.Channel[c], v) : Transfer<false>(t.Channel[c], v);
        }
    }
    // Set last, once every entry has been written.
    path->RgbaTransferTablesValid = 1;
    return true;
}

// Table form of the colour branch of IndexTransferSpan: each byte index is shifted, offset,
// wrapped into the I_TO_x maps and scaled to the channel maximum. MapColor plays no part, and
// failure is reported as in BuildRGBATransferTables.
bool BuildIndexToRGBATables(GLContext* gc, PixelPath* path) {
    if (!AllocPixelTables(gc, path->IndexToRgbaTables, 4)) {
        path->IndexToRgbaTablesValid = 0;
        return false;
    }
    const IndexToColor maps = IndexToColorOf(gc);
    const IndexRule rule = IndexRuleOf(gc, gc->Visual.ColorBits);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t n = rule.Apply(i);
        for (int c = 0; c < 4; ++c) path->IndexToRgbaTables[c][i] = IndexChannel(maps, c, n);
    }
    path->IndexToRgbaTablesValid = 1;
    return true;
}
