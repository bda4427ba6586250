// The chip model's rasteriser: the drawing state a vertex command takes
// from the stream registers, and triangles and point squares drawn sample by
// sample through the chip's fragment operations.

#include "platform/helvar/model_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace platform::helvar {

Target TargetOf(uint32_t offset, uint32_t pitchField, uint32_t bytes) {
    const BufferExtent e = ExtentOf(offset, pitchField * HelvarPitchAlign);
    Target t;
    t.base = e.source;
    t.pitch = e.pitch;
    t.end = e.end;
    t.rows = e.rows;
    t.bytes = bytes;
    // A primary buffer's rows run to the screen's right edge.
    t.width = (offset < HelvarLocalHeapStart ? HelvarRowBytes - e.source % HelvarRowBytes : e.pitch) / bytes;
    return t;
}

bool TakeDrawState(const uint32_t* regs, const uint16_t* palette, DrawState* s, const char** undefined) {
    const uint32_t color = regs[0x34];
    const uint32_t format = (color >> 28) & 3;
    if (format != 0 && format != 2) {
        *undefined = "an undefined colour format";
        return false;
    }
    s->color = TargetOf(((color >> 8) & 0x1fff) << 11, color & 0x7f, format == 2 ? 4 : 2);
    const uint32_t depth = regs[0x33];
    s->depth = TargetOf((depth & 0x1fff) << 11, (depth >> 25) & 0x3f, (depth & 0x80000000u) ? 4 : 2);

    const uint32_t depthControl = regs[0x32];
    s->depthFunc = depthControl & 7;
    s->depthTest = (depthControl & 0x20) != 0;
    s->depthWrite = s->depthTest && (depthControl & 0x10);

    const uint32_t draw = regs[0x31];
    s->dither = (draw & 0x1) != 0;
    s->flat = (draw & 0x20) != 0;
    s->dstFactor = (draw >> 7) & 7;
    s->srcFactor = (draw >> 10) & 7;
    s->alphaFunc = (draw >> 14) & 7;
    s->alphaTest = (draw & 0x20000) != 0;
    s->alphaRef = (draw >> 18) & 0xff;
    s->blend = (draw & 0x20000000) != 0;
    if (s->blend && (s->srcFactor > 5 || s->dstFactor > 5)) {
        *undefined = "an undefined blend factor";
        return false;
    }

    const uint32_t fog = regs[0x30];
    const bool fogOn = (fog & 0x10000000) != 0;
    s->vertexFog = fogOn && (fog & 0x20000000);
    s->tableFog = fogOn && !(fog & 0x20000000);
    s->fogColor[0] = (fog >> 16) & 0xff;
    s->fogColor[1] = (fog >> 8) & 0xff;
    s->fogColor[2] = fog & 0xff;
    s->fogExponent = (fog >> 24) & 7;
    for (uint32_t i = 0; i < 64; ++i) s->fogTable[i] = static_cast<uint8_t>(regs[0x20 + i / 4] >> (8 * (i % 4)));

    for (uint32_t axis = 0; axis < 2; ++axis) {
        s->scissorMin[axis] = (regs[0x35] >> (16 * axis)) & 0xfff;
        s->scissorMax[axis] = (regs[0x36] >> (16 * axis)) & 0xfff;
    }
    return TakeTextureState(regs, palette, &s->texture, undefined);
}

namespace {

float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

}  // namespace

Corner MakeCorner(const DrawState& s, const uint32_t* w) {
    Corner v;
    v.x = AsFloat(w[0]);
    v.y = AsFloat(w[1]);
    v.z = AsFloat(w[2]);
    const uint32_t color = w[4];
    v.color[0] = (color >> 16) & 0xff;
    v.color[1] = (color >> 8) & 0xff;
    v.color[2] = color & 0xff;
    v.color[3] = color >> 24;
    if (s.vertexFog) {
        const double f = (w[5] >> 24) / 255.0;
        for (int i = 0; i < 3; ++i) v.color[i] = f * v.color[i] + (1.0 - f) * s.fogColor[i];
    }
    if (s.texture.on) {
        v.rhw = AsFloat(w[3]);
        v.sw = AsFloat(w[6]) * v.rhw;
        v.tw = AsFloat(w[7]) * v.rhw;
    }
    return v;
}

namespace {

// The chip's ordered dither, indexed [row & 3][column & 3] in buffer pixels.
constexpr uint8_t DitherMatrix[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

// What the store adds before truncating: (2 x D + 1) / 32 with dither, else a half.
struct OffsetTable {
    double rows[5][4];
    constexpr OffsetTable() : rows{} {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) rows[r][c] = (2.0 * DitherMatrix[r][c] + 1.0) / 32.0;
        for (int c = 0; c < 4; ++c) rows[4][c] = 0.5;
    }
};
constexpr OffsetTable Offsets;

// OpenGL's function & 7 has a bit per outcome: 1 less, 2 equal, 4 greater.
inline bool Passes(uint32_t function, uint32_t incoming, uint32_t stored) {
    const uint32_t outcome = incoming < stored ? 0 : incoming == stored ? 1 : 2;
    return (function >> outcome) & 1;
}

inline double Clamp(double v, double max) { return v > 0.0 ? (v < max ? v : max) : 0.0; }  // NaN gives 0

// Truncates a value in [0, 2^31), as the conversion to unsigned does there.
inline uint32_t Truncate(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }

// Columns and rows of vertices inside the coordinate range fit 32 bits;
// the bound only keeps other values from overflowing the conversion.
constexpr double IndexBound = 1 << 24;
inline int32_t FloorToInt(double v) {
    v = v > -IndexBound ? (v < IndexBound ? v : IndexBound) : -IndexBound;  // NaN gives the low bound
    const int32_t t = static_cast<int32_t>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
}
inline int32_t CeilToInt(double v) { return -FloorToInt(-v); }

// The last column of a row the target holds, or -1 for none: At's rule for
// a whole row, which is monotonic in the column.
int32_t LastColumn(const Target& t, int32_t r) {
    if (r < 0 || static_cast<uint32_t>(r) >= t.rows) return -1;
    const uint64_t start = t.base + static_cast<uint64_t>(r) * t.pitch;
    if (start + t.bytes > t.end) return -1;
    const uint32_t room = static_cast<uint32_t>(t.end - start);  // below end, so 32 bits
    const uint32_t fit = t.bytes == 4 ? room >> 2 : t.bytes == 2 ? room >> 1 : room / t.bytes;
    return static_cast<int32_t>(std::min(t.width, fit)) - 1;
}

// A blend factor of code 0..5 as base + scale x t, t alpha / 255 or the
// other colour / M: exactly the factor for each code (1 - t is 1 + -t).
struct Factor {
    double base = 0, scale = 0;
    bool ofAlpha = false;
};
Factor FactorOf(uint32_t code) {
    static constexpr Factor Codes[6] = {{0, 0, false}, {1, 0, false}, {0, 1, false},
                                        {1, -1, false}, {0, 1, true}, {1, -1, true}};
    return Codes[code < 6 ? code : 0];
}

// What every sample of one primitive shares: the plane of each attribute
// about an anchor, the fog table's scale, the blend factors, and for a
// colour that cannot vary the stored words by dither column.
struct Shading {
    const DrawState* s = nullptr;
    double x0 = 0, y0 = 0;
    double color[4] = {}, colorDx[4] = {}, colorDy[4] = {};
    double z = 0, zDx = 0, zDy = 0;
    // Texturing: rhw and s, t times rhw, planes like the others.
    bool textured = false;
    double rhw = 1, rhwDx = 0, rhwDy = 0, sw = 0, swDx = 0, swDy = 0, tw = 0, twDx = 0, twDy = 0;
    double fogLow = 0, fogScale = 0;  // table fog: entry 0's depth, entries per depth unit
    Factor src, dst;
    bool fixed = false;    // no blend, no table fog, one colour
    bool dropped = false;  // a fixed colour the alpha test rejects
    double fixedRgba[4] = {};
    // Fixed: the stored word by offset row and column & 3, made for the
    // first span long enough to repay it.
    mutable uint32_t words[5][4];
    mutable uint8_t wordRows = 0;
};

// Entry i stands for window depth 1 - 2^-k + i x 2^-k / 63; between two
// entries the factor is interpolated, nearer than entry 0 it is entry 0's.
inline double TableFog(const Shading& p, double z) {
    const DrawState& s = *p.s;
    const double q = (Clamp(z, 1.0) - p.fogLow) * p.fogScale;
    if (!(q > 0.0)) return s.fogTable[0] / 255.0;
    if (q >= 63.0) return s.fogTable[63] / 255.0;
    const int i = static_cast<int>(q);
    const double t = q - i;
    return ((1.0 - t) * s.fogTable[i] + t * s.fogTable[i + 1]) / 255.0;
}

template <bool Wide>
struct Channels {
    static constexpr uint32_t Shift[3] = {11, 5, 0}, Max[3] = {31, 63, 31};
    static constexpr uint32_t Stored = 2;  // bytes the store writes
};
template <>
struct Channels<true> {
    static constexpr uint32_t Shift[3] = {16, 8, 0}, Max[3] = {255, 255, 255};
    static constexpr uint32_t Stored = 3;  // 32-bit pixels keep their top byte
};

// Four channels, two to a register: red and green, blue and alpha. Each
// lane takes the operations of one channel, in the same order.
struct Rgba {
    __m128d rg, ba;
};
inline Rgba LoadRgba(const double* v) { return {_mm_loadu_pd(v), _mm_loadu_pd(v + 2)}; }
inline double AlphaOf(const Rgba& c) { return _mm_cvtsd_f64(_mm_unpackhi_pd(c.ba, c.ba)); }

// Clamp lane by lane: maxpd answers its second operand for a NaN and for
// two zeros, so NaN and -0 give +0 as Clamp does.
inline __m128d ClampLanes(__m128d v, __m128d max) { return _mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), max); }

inline __m128d FactorLanes(const Factor& f, __m128d other, __m128d max, __m128d alpha) {
    const __m128d t = f.ofAlpha ? alpha : _mm_div_pd(other, max);
    return _mm_add_pd(_mm_set1_pd(f.base), _mm_mul_pd(_mm_set1_pd(f.scale), t));
}

// Blends onto the stored channels of old, adds the offset and truncates;
// the sum stays below M + 1, so the truncation is at most M.
template <bool Wide>
inline uint32_t ColorWord(const Shading& p, const Rgba& c, double offset, uint32_t old) {
    using F = Channels<Wide>;
    const __m128d maxRG = _mm_set_pd(F::Max[1], F::Max[0]), maxB = _mm_set1_pd(F::Max[2]);
    const __m128d byte = _mm_set1_pd(255.0);
    __m128d rg = _mm_div_pd(_mm_mul_pd(c.rg, maxRG), byte);
    __m128d b = _mm_div_pd(_mm_mul_pd(c.ba, maxB), byte);  // lane 1 unused
    if (p.s->blend) {
        const __m128d alpha = _mm_set1_pd(AlphaOf(c) / 255.0);
        const __m128d dRG = _mm_set_pd((old >> F::Shift[1]) & F::Max[1], (old >> F::Shift[0]) & F::Max[0]);
        const __m128d dB = _mm_set_sd((old >> F::Shift[2]) & F::Max[2]);
        rg = _mm_add_pd(_mm_mul_pd(rg, FactorLanes(p.src, dRG, maxRG, alpha)),
                        _mm_mul_pd(dRG, FactorLanes(p.dst, rg, maxRG, alpha)));
        b = _mm_add_pd(_mm_mul_pd(b, FactorLanes(p.src, dB, maxB, alpha)),
                       _mm_mul_pd(dB, FactorLanes(p.dst, b, maxB, alpha)));
    }
    const __m128d add = _mm_set1_pd(offset);
    const __m128i qRG = _mm_cvttpd_epi32(_mm_add_pd(ClampLanes(rg, maxRG), add));
    const __m128i qB = _mm_cvttpd_epi32(_mm_add_pd(ClampLanes(b, maxB), add));
    const uint32_t red = static_cast<uint32_t>(_mm_cvtsi128_si32(qRG));
    const uint32_t green = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(qRG, 4)));
    const uint32_t blue = static_cast<uint32_t>(_mm_cvtsi128_si32(qB));
    return red << F::Shift[0] | green << F::Shift[1] | blue << F::Shift[2];
}

// Half the binary logarithm as the chip takes it: the exponent, and the
// mantissa's fraction linearly between two powers of two.
inline double HalfLog2(double v) {
    int exponent;
    const double m = std::frexp(v, &exponent);  // v = m x 2^exponent, m in [0.5, 1)
    return 0.5 * ((exponent - 1) + (2.0 * m - 1.0));
}

// The perspective-correct texture coordinates at dx, dy from the anchor,
// the level of detail from their derivatives there in level-0 texels, and
// the environment on the colour.
void TextureSample(const Shading& p, double dx, double dy, Rgba* c) {
    const TextureState& t = p.s->texture;
    const double w = p.rhw + p.rhwDx * dx + p.rhwDy * dy;
    double s = 0, tc = 0, lambda = 0;
    if (w > 0.0) {
        s = (p.sw + p.swDx * dx + p.swDy * dy) / w;
        tc = (p.tw + p.twDx * dx + p.twDy * dy) / w;
        if (t.filter < 4) {
            const double width = 1 << t.log2Width, height = 1 << t.log2Height;
            const double dudx = width * (p.swDx - s * p.rhwDx) / w, dvdx = height * (p.twDx - tc * p.rhwDx) / w;
            const double dudy = width * (p.swDy - s * p.rhwDy) / w, dvdy = height * (p.twDy - tc * p.rhwDy) / w;
            const double rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
            lambda = rho2 > 0.0 && std::isfinite(rho2) ? HalfLog2(rho2) : 0.0;
        }
    }
    if (!std::isfinite(s) || !std::isfinite(tc)) s = tc = 0.0;
    double texel[4], color[4];
    SampleTexture(t, s, tc, lambda, texel);
    _mm_storeu_pd(color, c->rg);
    _mm_storeu_pd(color + 2, c->ba);
    ApplyEnvironment(t, texel, color);
    *c = LoadRgba(color);
}

// The plane's channels at dx from the anchor in a row whose dy terms are
// row, clamped, textured, then table fog.
inline Rgba Shade(const Shading& p, const Rgba& color, const Rgba& slope, const Rgba& row, double dx, double dy,
                  double z) {
    const __m128d top = _mm_set1_pd(255.0), x = _mm_set1_pd(dx);
    Rgba c{ClampLanes(_mm_add_pd(_mm_add_pd(color.rg, _mm_mul_pd(slope.rg, x)), row.rg), top),
           ClampLanes(_mm_add_pd(_mm_add_pd(color.ba, _mm_mul_pd(slope.ba, x)), row.ba), top)};
    if (p.textured) TextureSample(p, dx, dy, &c);
    if (p.s->tableFog) {
        const double f = TableFog(p, z);
        const __m128d kept = _mm_set1_pd(f), fogged = _mm_set1_pd(1.0 - f);
        const double* fog = p.s->fogColor;
        c.rg = _mm_add_pd(_mm_mul_pd(kept, c.rg), _mm_mul_pd(fogged, _mm_loadu_pd(fog)));
        // Alpha stays.
        c.ba = _mm_move_sd(c.ba, _mm_add_pd(_mm_mul_pd(kept, c.ba), _mm_mul_pd(fogged, _mm_set_sd(fog[2]))));
    }
    return c;
}

// Depth in the elements' units: 16 bits hold window z x 65535, 32 bits
// window z x 0x7f7fff (24 bits in a 32-bit word), both truncated.
inline uint32_t DepthValue(double z, uint32_t bytes) {
    return Truncate(Clamp(z, 1.0) * (bytes == 2 ? 65535.0 : 8355839.0));
}

// Pixels straight in video memory, for spans no open view shows.
struct DirectPixels {
    uint8_t* memory;
    uint32_t Load(uint32_t at, uint32_t bytes) const {
        if (bytes == 2) {
            uint16_t v;
            std::memcpy(&v, memory + at, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, memory + at, 4);
        return bytes == 3 ? v & 0xffffff : v;
    }
    void Store(uint32_t at, uint32_t value, uint32_t bytes) const {
        if (bytes == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(memory + at, &v, 2);
            return;
        }
        uint32_t v = value;
        if (bytes == 3) {
            std::memcpy(&v, memory + at, 4);
            v = (v & 0xff000000u) | (value & 0xffffff);
        }
        std::memcpy(memory + at, &v, 4);
    }
};

// Pixels coherent with the open views, one access at a time.
struct ViewPixels {
    uint32_t Load(uint32_t at, uint32_t bytes) const { return LoadPixel(at, bytes); }
    void Store(uint32_t at, uint32_t value, uint32_t bytes) const { StorePixel(at, value, bytes); }
};

// Pixels coherent with the open views, for a colour span and a depth span
// each shown within one row of every view showing it.
struct RunPixels {
    uint8_t* memory;
    ShownRun color, depth;
    const ShownRun* RunOf(uint32_t at, uint32_t bytes) const {
        if (at >= color.begin && at + bytes <= color.end) return &color;
        if (at >= depth.begin && at + bytes <= depth.end) return &depth;
        return nullptr;
    }
    uint32_t Load(uint32_t at, uint32_t bytes) const {
        const ShownRun* run = RunOf(at, bytes);
        if (!run) return LoadPixel(at, bytes);
        uint32_t value = GetBytes(memory + at, bytes);
        // Views in order, so the last one changed wins for each byte.
        for (uint32_t i = 0; i < run->views; ++i)
            value = WithShown(value, run->shown[i] + (at - run->begin), run->snap[i] + (at - run->begin), bytes);
        return value;
    }
    void Store(uint32_t at, uint32_t value, uint32_t bytes) const {
        const ShownRun* run = RunOf(at, bytes);
        if (!run) return StorePixel(at, value, bytes);
        PutBytes(memory + at, value, bytes);
        for (uint32_t i = 0; i < run->views; ++i) {
            PutBytes(run->shown[i] + (at - run->begin), value, bytes);
            PutBytes(run->snap[i] + (at - run->begin), value, bytes);
        }
    }
};

inline bool AlphaPasses(const DrawState& s, const Rgba& c) {
    return !s.alphaTest || Passes(s.alphaFunc, Truncate(AlphaOf(c) + 0.5), s.alphaRef);
}

// The columns of a span of row r inside the buffers and the scissor; false when none is.
bool ClipSpan(const DrawState& s, int32_t r, int32_t* from, int32_t* to) {
    if (r < s.scissorMin[1] || r > s.scissorMax[1]) return false;
    *from = static_cast<int32_t>(std::max<int64_t>({*from, 0, s.scissorMin[0]}));
    *to = static_cast<int32_t>(std::min<int64_t>({*to, s.scissorMax[0], LastColumn(s.color, r)}));
    if (s.depthTest) *to = std::min(*to, LastColumn(s.depth, r));
    return *from <= *to;
}

// How the open views show the bytes of columns from to to of row r.
bool ShowSpan(const Target& t, int32_t r, int32_t from, int32_t to, ShownRun* run) {
    const uint32_t row = t.base + static_cast<uint32_t>(r) * t.pitch;
    return ShowRun(row + static_cast<uint32_t>(from) * t.bytes, row + static_cast<uint32_t>(to + 1) * t.bytes, run);
}

// The samples of a clipped span, in OpenGL's order: table fog, the alpha
// test, the depth test and write, blending, dithering and the store.
template <bool Wide, class Pixels>
void Span(const Shading& p, const Pixels& pixels, int32_t r, int32_t from, int32_t to) {
    const DrawState& s = *p.s;
    constexpr uint32_t bytes = Channels<Wide>::Stored, step = Wide ? 4 : 2;
    const int offsetRow = s.dither ? (r & 3) : 4;
    const double* offsets = Offsets.rows[offsetRow];
    const bool useWords = p.fixed && (to - from >= 7 || (p.wordRows >> offsetRow & 1));
    if (useWords && !(p.wordRows >> offsetRow & 1)) {
        const Rgba fixed = LoadRgba(p.fixedRgba);
        for (int c = 0; c < 4; ++c) p.words[offsetRow][c] = ColorWord<Wide>(p, fixed, offsets[c], 0);
        p.wordRows |= 1 << offsetRow;
    }
    uint32_t words[4] = {};
    if (useWords) std::memcpy(words, p.words[offsetRow], sizeof words);
    // Locals, as the stores below may alias any state.
    const double dy = static_cast<double>(r) - p.y0;
    const Rgba color = LoadRgba(p.color), slope = LoadRgba(p.colorDx), rise = LoadRgba(p.colorDy);
    const __m128d across = _mm_set1_pd(dy);
    const Rgba row{_mm_mul_pd(rise.rg, across), _mm_mul_pd(rise.ba, across)};
    const double x0 = p.x0, z0 = p.z, zDx = p.zDx, rowZ = p.zDy * dy;
    // A level plane adds zeros to z, which neither the clamp nor the depth tells from z.
    const bool level = p.zDx == 0.0 && p.zDy == 0.0;
    const uint32_t levelDepth = DepthValue(z0, s.depth.bytes);
    const bool depthTest = s.depthTest, depthWrite = s.depthWrite, blend = s.blend;
    const uint32_t depthFunc = s.depthFunc, depthBytes = s.depth.bytes;
    uint32_t at = s.color.base + static_cast<uint32_t>(r) * s.color.pitch + static_cast<uint32_t>(from) * step;
    uint32_t depthAt =
        s.depth.base + static_cast<uint32_t>(r) * s.depth.pitch + static_cast<uint32_t>(from) * depthBytes;
    for (int32_t c = from; c <= to; ++c, at += step, depthAt += depthBytes) {
        const double dx = static_cast<double>(c) - x0;
        const double z = level ? z0 : z0 + zDx * dx + rowZ;
        Rgba rgba{};
        if (!useWords) {
            rgba = Shade(p, color, slope, row, dx, dy, z);
            if (!AlphaPasses(s, rgba)) continue;
        }
        if (depthTest) {
            const uint32_t incoming = level ? levelDepth : DepthValue(z, depthBytes);
            if (!Passes(depthFunc, incoming, pixels.Load(depthAt, depthBytes))) continue;
            if (depthWrite) pixels.Store(depthAt, incoming, depthBytes);
        }
        const uint32_t out =
            useWords ? words[c & 3] : ColorWord<Wide>(p, rgba, offsets[c & 3], blend ? pixels.Load(at, bytes) : 0);
        pixels.Store(at, out, bytes);
    }
}

// The shading's tables, once its planes are known.
void Prepare(Shading* p, const DrawState& s) {
    p->s = &s;
    if (s.tableFog) {
        const int k = static_cast<int>(s.fogExponent);
        p->fogLow = 1.0 - std::ldexp(1.0, -k);
        p->fogScale = std::ldexp(63.0, k);
    }
    p->src = FactorOf(s.srcFactor);
    p->dst = FactorOf(s.dstFactor);
    bool flat = true;
    for (int i = 0; i < 4; ++i) flat = flat && p->colorDx[i] == 0.0 && p->colorDy[i] == 0.0;
    // A zero gradient adds a zero: every sample has the anchor's colour.
    p->textured = s.texture.on;
    p->fixed = flat && !s.blend && !s.tableFog && !p->textured;
    if (!p->fixed) return;
    const Rgba none{_mm_setzero_pd(), _mm_setzero_pd()};
    const Rgba c = Shade(*p, LoadRgba(p->color), LoadRgba(p->colorDx), none, 0.0, 0.0, p->z);
    _mm_storeu_pd(p->fixedRgba, c.rg);
    _mm_storeu_pd(p->fixedRgba + 2, c.ba);
    p->dropped = !AlphaPasses(s, c);
}

// Runs the rows of a primitive inside the buffer and the scissor: each
// row's span from its first and last column.
template <class Rows>
void DrawRows(const Shading& p, int32_t firstRow, int32_t lastRow, const Rows& columns) {
    if (p.dropped) return;
    const DrawState& s = *p.s;
    firstRow = static_cast<int32_t>(std::max<int64_t>({firstRow, 0, s.scissorMin[1]}));
    lastRow = static_cast<int32_t>(
        std::min<int64_t>({lastRow, static_cast<int64_t>(s.color.rows) - 1, s.scissorMax[1]}));
    const bool views = ViewsOpen();
    const DirectPixels direct{ModelBase()};
    RunPixels run{direct.memory, {}, {}};
    auto span = [&](const auto& pixels, int32_t r, int32_t from, int32_t to) {
        if (s.color.bytes == 4)
            Span<true>(p, pixels, r, from, to);
        else
            Span<false>(p, pixels, r, from, to);
    };
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        int32_t from = 0, to = -1;
        columns(r, &from, &to);
        if (!ClipSpan(s, r, &from, &to)) continue;
        // Spans no view shows go straight to video memory.
        run.depth = ShownRun{};
        if (!views)
            span(direct, r, from, to);
        else if (!ShowSpan(s.color, r, from, to, &run.color) ||
                 (s.depthTest && !ShowSpan(s.depth, r, from, to, &run.depth)))
            span(ViewPixels{}, r, from, to);
        else if (run.color.views + run.depth.views == 0)
            span(direct, r, from, to);
        else
            span(run, r, from, to);
    }
}

// An edge from (x0, y0) up to (x1, y1), y1 > y0.
struct Edge {
    double x0, y0, x1, y1;
    double slope;  // x per row, for a first guess
    Edge(double ax, double ay, double bx, double by)
        : x0(ax), y0(ay), x1(bx), y1(by), slope(by > ay ? (bx - ax) / (by - ay) : 0.0) {}
    // Positive when the sample lies right of the edge; exact for the
    // coordinates floats carry, so ties are decided exactly. Never
    // decreasing in c, so each row has one first column right of the edge.
    double Side(double c, double r) const { return (c - x0) * (y1 - y0) - (r - y0) * (x1 - x0); }
    int32_t Guess(double r) const { return FloorToInt(x0 + (r - y0) * slope); }
};

// The first column in [lo, hi] right of a left edge (a sample on it is
// outside), hi when none is: from the guess, stepped by the exact side.
int32_t FirstRightOf(const Edge& e, double r, int32_t lo, int32_t hi) {
    int32_t c = std::clamp(e.Guess(r) + 1, lo, hi);
    while (c > lo && e.Side(c - 1, r) > 0) --c;
    while (c < hi && !(e.Side(c, r) > 0)) ++c;
    return c;
}

// The last column in [lo, hi] on or left of a right edge (a sample on it is inside), lo when none is.
int32_t LastOnOrLeftOf(const Edge& e, double r, int32_t lo, int32_t hi) {
    int32_t c = std::clamp(e.Guess(r), lo, hi);
    while (c < hi && !(e.Side(c + 1, r) > 0)) ++c;
    while (c > lo && e.Side(c, r) > 0) --c;
    return c;
}

}  // namespace

// Samples at integer chip coordinates, the pixel centres: rows r with
// lowest y < r <= highest y, columns c with left x < c <= right x.
void DrawTriangle(const DrawState& s, const Corner& a, const Corner& b, const Corner& c) {
    const Corner* sorted[3] = {&a, &b, &c};
    std::sort(sorted, sorted + 3, [](const Corner* p, const Corner* q) { return p->y < q->y; });
    const Corner& A = *sorted[0];
    const Corner& B = *sorted[1];
    const Corner& C = *sorted[2];
    const double det = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    if (det == 0.0) return;
    // Plane gradients of an attribute with values va, vb, vc at A, B, C.
    auto gradient = [&](double va, double vb, double vc, double* dx, double* dy) {
        *dx = ((vb - va) * (C.y - A.y) - (vc - va) * (B.y - A.y)) / det;
        *dy = ((vc - va) * (B.x - A.x) - (vb - va) * (C.x - A.x)) / det;
    };
    Shading p;
    p.x0 = A.x;
    p.y0 = A.y;
    for (int i = 0; i < 4; ++i) {
        // Flat shading takes the colour of the vertex that completed the triangle.
        if (s.flat) {
            p.color[i] = c.color[i];
        } else {
            p.color[i] = A.color[i];
            gradient(A.color[i], B.color[i], C.color[i], &p.colorDx[i], &p.colorDy[i]);
        }
    }
    p.z = A.z;
    gradient(A.z, B.z, C.z, &p.zDx, &p.zDy);
    if (s.texture.on) {
        p.rhw = A.rhw, p.sw = A.sw, p.tw = A.tw;
        gradient(A.rhw, B.rhw, C.rhw, &p.rhwDx, &p.rhwDy);
        gradient(A.sw, B.sw, C.sw, &p.swDx, &p.swDy);
        gradient(A.tw, B.tw, C.tw, &p.twDx, &p.twDy);
    }
    Prepare(&p, s);

    const Edge longEdge{A.x, A.y, C.x, C.y};
    const Edge lower{A.x, A.y, B.x, B.y};
    const Edge upper{B.x, B.y, C.x, C.y};
    const bool longOnLeft = det > 0;  // B lies right of A -> C

    // Columns past the buffer or the scissor draw nothing; the span clips
    // exactly, the bounds only keep the edge steps short.
    const int32_t firstColumn = static_cast<int32_t>(std::max<int64_t>(0, s.scissorMin[0]));
    const int32_t lastColumn =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(s.color.width) - 1, s.scissorMax[0]));
    if (firstColumn > lastColumn) return;
    DrawRows(p, FloorToInt(A.y) + 1, FloorToInt(C.y), [&](int32_t row, int32_t* from, int32_t* to) {
        const double r = static_cast<double>(row);
        const Edge& shortEdge = r <= B.y ? lower : upper;
        const Edge& left = longOnLeft ? longEdge : shortEdge;
        const Edge& right = longOnLeft ? shortEdge : longEdge;
        *from = FirstRightOf(left, r, firstColumn, lastColumn + 1);
        *to = LastOnOrLeftOf(right, r, firstColumn - 1, lastColumn);
    });
}

// The pixels whose centres lie in [x0, x1) x [y0, y1), in the colour, depth
// and fog of the first corner.
void DrawSquare(const DrawState& s, const Corner* v) {
    double x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    Shading p;
    for (int i = 0; i < 4; ++i) p.color[i] = v[0].color[i];
    p.z = v[0].z;
    p.rhw = v[0].rhw, p.sw = v[0].sw, p.tw = v[0].tw;
    Prepare(&p, s);
    const int32_t from = CeilToInt(x0), to = CeilToInt(x1) - 1;
    DrawRows(p, CeilToInt(y0), CeilToInt(y1) - 1, [&](int32_t, int32_t* first, int32_t* last) {
        *first = from;
        *last = to;
    });
}

}  // namespace platform::helvar
