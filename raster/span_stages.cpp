// The span stages of the polygon lists. Each stage runs over the whole span
// before the next starts; the plain forms never read a mask word, so a span
// that loses no pixel never pays for one.
#include "raster/span_stages.h"

#include <cstdint>
#include <cstring>

#include "context/float_int.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/dither_tables.h"
#include "raster/fragment_ops.h"
#include "raster/logic_op.h"
#include "raster/picker_targets.h"
#include "raster/span_vectors.h"

namespace {

// The rasterisers keep spans to SpanMaxPixels; the arrays are no longer.
int32_t PixelCount(const SpanState& span) {
    const int32_t n = span.SpanLength;
    return n < 0 ? 0 : (n > int32_t(SpanMaxPixels) ? int32_t(SpanMaxPixels) : n);
}

int32_t WordCount(int32_t pixels) { return (pixels + 31) >> 5; }

uint32_t PixelBit(int32_t i) { return 0x80000000u >> (i & 31); }

bool Live(const uint32_t* mask, int32_t i) { return (mask[i >> 5] & PixelBit(i)) != 0; }

// The bits of word k that belong to pixels of the span.
uint32_t SpanBits(int32_t pixels, int32_t k) {
    const int32_t left = pixels - 32 * k;
    return left >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> left);
}

// Plain form of a test: pass(i) for every pixel, the mask written from all
// ones.
template <typename Pass>
uint8_t TestPlain(GLContext* gc, Pass&& pass) {
    SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    uint32_t* mask = span.SpanMask;
    int32_t killed = 0;
    for (int32_t k = 0, i = 0; i < n; ++k) {
        uint32_t word = 0xFFFFFFFFu;
        for (int32_t b = 0; b < 32 && i < n; ++b, ++i) {
            if (!pass(i)) {
                word &= ~(0x80000000u >> b);
                ++killed;
            }
        }
        mask[k] = word;
    }
    if (killed == 0) return 0;
    if (killed == n) span.SpanDone = 1;
    return 1;
}

// Twin of a test: pass(i) for live pixels only.
template <typename Pass>
uint8_t TestMasked(GLContext* gc, Pass&& pass) {
    SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    uint32_t* mask = span.SpanMask;
    uint32_t left = 0;
    for (int32_t k = 0; k < WordCount(n); ++k) {
        uint32_t word = mask[k];
        uint32_t live = word & SpanBits(n, k);
        while (live) {
            const int32_t b = __builtin_clz(live);
            const uint32_t bit = 0x80000000u >> b;
            live &= ~bit;
            if (!pass(32 * k + b)) word &= ~bit;
        }
        mask[k] = word;
        left |= word & SpanBits(n, k);
    }
    if (left) return 0;
    span.SpanDone = 1;
    return 1;
}

template <bool Masked, typename Pass>
uint8_t Test(GLContext* gc, Pass&& pass) {
    if constexpr (Masked)
        return TestMasked(gc, pass);
    else
        return TestPlain(gc, pass);
}

// Runs op(i) on every pixel, or on live pixels only.
template <bool Masked, typename Op>
void ForPixels(const SpanState& span, Op&& op) {
    const int32_t n = PixelCount(span);
    for (int32_t i = 0; i < n; ++i)
        if (!Masked || Live(span.SpanMask, i)) op(i);
}

// --- Stencil and depth ------------------------------------------------------

// Stencil elements are bytes; the tables have 2^StencilBits entries.
uint32_t StencilIndexMask(const GLContext* gc) {
    const uint32_t bits = gc->Visual.StencilBits;
    return bits >= 8 ? 0xFFu : (1u << bits) - 1;
}

struct StencilAccess {
    uint8_t* at;
    uint32_t mask;
    uint8_t& Byte(int32_t i) const { return at[i]; }
    uint32_t Index(int32_t i) const { return at[i] & mask; }
};

StencilAccess StencilOf(GLContext* gc) { return {gc->Span.SpanStencilAddr, StencilIndexMask(gc)}; }

template <bool Masked>
uint8_t StencilTest(GLContext* gc) {
    const StencilAccess stencil = StencilOf(gc);
    const StencilBuffer& buffer = gc->StencilBufferObj;
    return Test<Masked>(gc, [&](int32_t i) {
        const uint32_t s = stencil.Index(i);
        if (buffer.StencilTestTable[s]) return true;
        stencil.Byte(i) = buffer.StencilFailTable[s];
        return false;
    });
}

template <bool Masked>
uint8_t StencilPass(GLContext* gc) {
    const StencilAccess stencil = StencilOf(gc);
    const uint8_t* table = gc->StencilBufferObj.StencilDepthPassTable;
    ForPixels<Masked>(gc->Span, [&](int32_t i) { stencil.Byte(i) = table[stencil.Index(i)]; });
    return 0;
}

using SpanDepthTest = uint8_t (*)(uint32_t z, void* depthElement);

// A stretch of the span with one way of finding its depth: held at a bound,
// or stepping from the fixed-point depth of its first pixel. The depth of
// every later mask word is recomputed from that start, so the per-pixel step
// cannot drift.
struct DepthRun {
    int32_t first, end;
    bool constant;
    uint32_t start;  // fixed point, before the shift
    SpanDepthTest test;
};

struct DepthStepper {
    uint32_t shift, base;
    uint32_t pixelStep;  // SpanZDx >> shift, wrapping
    int32_t wordStep;    // SpanZDx32

    uint32_t Stored(uint32_t fixed) const { return ShiftRightMod32(fixed, shift) + base; }

    uint32_t At(const DepthRun& run, int32_t i) const {
        if (run.constant) return Stored(run.start);
        const int32_t j = i - run.first;
        const int32_t head = 32 - (run.first & 31);  // pixels left in the run's first word
        if (j < head) return Stored(run.start) + uint32_t(j) * pixelStep;
        const int32_t past = j - head;
        const int64_t headStep = int64_t(wordStep) * head / 32;
        const uint32_t word = run.start + uint32_t(headStep) + uint32_t(past >> 5) * uint32_t(wordStep);
        return Stored(word) + uint32_t(past & 31) * pixelStep;
    }
};

DepthStepper StepperOf(const GLContext* gc) {
    const DepthBuffer& depth = gc->DepthBufferObj;
    const SpanState& span = gc->Span;
    return {depth.DepthShift, depth.DepthValueBase,
            uint32_t(ShiftRightArithMod32(span.SpanZDx, depth.DepthShift)), span.SpanZDx32};
}

uint8_t NeverPasses(uint32_t, void*) { return 0; }

SpanDepthTest DepthTestOf(const GLContext* gc) {
    const SpanDepthTest test = gc->Procs.SpanDepthTestProc;
    return Present(test) ? test : NeverPasses;
}

// An offset depth outside the window range is an unsigned fixed-point value
// kept to 0 .. 2^32 - 1.
uint32_t FixedDepth(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(value);
}

int32_t PixelsOf(float value, int32_t limit) {
    if (!(value > 0.0f)) return 0;
    if (value >= float(limit)) return limit;
    return int32_t(value);
}

// At most two runs cover the span.
int32_t DepthRuns(GLContext* gc, bool offset, DepthRun runs[2]) {
    const SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    const SpanDepthTest test = DepthTestOf(gc);
    if (!offset) {
        runs[0] = {0, n, false, uint32_t(span.SpanZ), test};
        return 1;
    }
    // A run held at a bound that no stored depth can beat is not tested.
    const uint32_t function = gc->Attrib.Depth.DepthFunc;
    auto held = [&](int32_t first, int32_t end, int32_t bound) {
        const bool hopeless = (function == GL_LESS && bound != 0) || (function == GL_GREATER && bound == 0);
        return DepthRun{first, end, true, uint32_t(bound), hopeless ? NeverPasses : test};
    };
    const float clamp = span.OffsetClampDistance;
    const float range = span.OffsetRangeDistance;
    if (!(clamp > 0.0f)) {
        runs[0] = held(0, n, span.OffsetBoundAhead);
        return 1;
    }
    if (range <= clamp) {
        const int32_t behind = PixelsOf(clamp - range + 1.0f, n);
        runs[0] = held(0, behind, span.OffsetBoundBehind);
        const double z = double(span.OffsetZ) + double(behind >> 5) * span.SpanZDx32 + double(behind & 31) * span.SpanZDx;
        runs[1] = {behind, n, false, FixedDepth(z), test};
        return 2;
    }
    const int32_t ahead = float(n) > clamp ? PixelsOf(float(n) - clamp, n) : 0;
    runs[0] = {0, n - ahead, false, FixedDepth(span.OffsetZ), test};
    runs[1] = held(n - ahead, n, span.OffsetBoundAhead);
    return 2;
}

// The entry of the word loops for the compare in force, when it is one of
// the table's and the elements are of its width; -1 otherwise.
int32_t DepthWordIndexOf(const GLContext* gc) {
    const int32_t index = DepthTestIndex(gc);
    const uint32_t width = index >= 16 ? 4 : 2;
    if (gc->Procs.SpanDepthTestProc != DepthTestProcTable[index]) return -1;
    if (gc->DepthBufferObj.Base.BufferElementSize != width) return -1;
    return index;
}

// The mask words of a span's plain depth run: the depth of each word's
// first pixel is the stepper's, so every pixel sees the depth the per-pixel
// form gives it.
struct DepthWordWalk {
    SpanState& span;
    int32_t n;
    DepthRun run;
    DepthStepper stepper;
    uint8_t* depth;
    uint32_t elementSize;

    explicit DepthWordWalk(GLContext* gc)
        : span(gc->Span),
          n(PixelCount(gc->Span)),
          run{0, n, false, uint32_t(gc->Span.SpanZ), nullptr},
          stepper(StepperOf(gc)),
          depth(gc->Span.SpanDepthAddr),
          elementSize(gc->DepthBufferObj.Base.BufferElementSize) {}

    int32_t Words() const { return WordCount(n); }
    // The run starts at pixel 0, so word k's first pixel is k word steps on
    // (what stepper.At gives it, without the general run's cases).
    uint32_t FirstDepth(int32_t k) const { return stepper.Stored(run.start + uint32_t(k) * uint32_t(stepper.wordStep)); }
    uint8_t* FirstElement(int32_t k) const { return depth + ptrdiff_t(32 * k) * elementSize; }
    // The word loop over word k's pixels.
    uint32_t Test(DepthWordTest test, int32_t k) const {
        const int32_t count = n - 32 * k < 32 ? n - 32 * k : 32;
        return test(FirstDepth(k), stepper.pixelStep, FirstElement(k), count);
    }
};

// Plain depth test, one call per mask word.
uint8_t DepthWords(GLContext* gc, DepthWordTest wordTest) {
    const DepthWordWalk walk(gc);
    uint32_t killed = 0, kept = 0;
    for (int32_t k = 0; k < walk.Words(); ++k) {
        const uint32_t pass = walk.Test(wordTest, k);
        const uint32_t bits = SpanBits(walk.n, k);
        walk.span.SpanMask[k] = pass | ~bits;
        killed |= ~pass & bits;
        kept |= pass & bits;
    }
    if (!killed) return 0;
    if (!kept) walk.span.SpanDone = 1;
    return 1;
}

// Twin of DepthWords: a word whose pixels are all live takes the word loop;
// in one with dead pixels the loop only compares, and the live pixels that
// pass are written one by one.
uint8_t DepthWordsMasked(GLContext* gc, int32_t index) {
    const DepthWordWalk walk(gc);
    uint32_t* const mask = walk.span.SpanMask;
    const DepthWordTest tested = DepthWordTestTable[index], compared = DepthWordTestTable[index | 8];
    const bool writes = (index & 8) == 0;
    uint32_t left = 0;
    for (int32_t k = 0; k < walk.Words(); ++k) {
        const uint32_t bits = SpanBits(walk.n, k);
        const uint32_t live = mask[k] & bits;
        if (!live) continue;
        uint32_t pass;
        if (live == bits) {
            pass = walk.Test(tested, k);
        } else {
            pass = walk.Test(compared, k) & live;
            const uint32_t z = walk.FirstDepth(k);
            uint8_t* const at = walk.FirstElement(k);
            for (uint32_t write = writes ? pass : 0; write;) {
                const int32_t b = __builtin_clz(write);
                write &= ~(0x80000000u >> b);
                const uint32_t value = z + uint32_t(b) * walk.stepper.pixelStep;
                uint8_t* const element = at + ptrdiff_t(b) * walk.elementSize;
                if (walk.elementSize == 2) {
                    const uint16_t narrow = uint16_t(value);
                    std::memcpy(element, &narrow, sizeof narrow);
                } else {
                    std::memcpy(element, &value, sizeof value);
                }
            }
        }
        mask[k] &= pass | ~live;
        left |= mask[k] & bits;
    }
    if (left) return 0;
    walk.span.SpanDone = 1;
    return 1;
}

template <bool Masked, bool Stencil>
uint8_t DepthStage(GLContext* gc, bool offset) {
    if constexpr (!Stencil)
        if (!offset)
            if (const int32_t index = DepthWordIndexOf(gc); index >= 0)
                return Masked ? DepthWordsMasked(gc, index) : DepthWords(gc, DepthWordTestTable[index]);
    DepthRun runs[2];
    const int32_t count = DepthRuns(gc, offset, runs);
    const DepthStepper stepper = StepperOf(gc);
    uint8_t* const depth = gc->Span.SpanDepthAddr;
    const uint32_t elementSize = gc->DepthBufferObj.Base.BufferElementSize;
    const StencilAccess stencil = StencilOf(gc);
    const StencilBuffer& buffer = gc->StencilBufferObj;
    return Test<Masked>(gc, [&](int32_t i) {
        const DepthRun& run = (count == 2 && i >= runs[1].first) ? runs[1] : runs[0];
        const bool pass = run.test(stepper.At(run, i), depth + ptrdiff_t(i) * elementSize) != 0;
        if (Stencil) {
            const uint32_t s = stencil.Index(i);
            stencil.Byte(i) = pass ? buffer.StencilDepthPassTable[s] : buffer.StencilDepthFailTable[s];
        }
        return pass;
    });
}

// --- Colours ------------------------------------------------------------------

// RGBA steps all four channels in one register, each lane adding as the
// scalar form does.
template <int Channels, bool Smooth>
uint8_t Shade(GLContext* gc) {
    SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    float (*const colors)[4] = span.SpanColors;
    if constexpr (Channels == 4) {
        __m128 color = span_vectors::Load(span.SpanColor);
        const __m128 dx = span_vectors::Load(span.SpanColorDx);
        for (int32_t i = 0; i < n; ++i) {
            span_vectors::Store(colors[i], color);
            if (Smooth) color = _mm_add_ps(color, dx);
        }
    } else {
        float index = span.SpanColor[0];
        const float dx = span.SpanColorDx[0];
        for (int32_t i = 0; i < n; ++i) {
            colors[i][0] = index;
            if (Smooth) index += dx;
        }
    }
    return 0;
}

// Negative, zero and denormal q (any bit pattern below the smallest normal)
// sample at the origin with level 0.
bool UsableQ(float q) {
    int32_t bits;
    std::memcpy(&bits, &q, sizeof bits);
    return bits >= 0x00800000;
}

template <bool Masked>
uint8_t Texture(GLContext* gc) {
    const TextureProcType sample = gc->Procs.TextureProc;
    if (!Present(sample)) return 0;
    SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    float s = span.SpanTex[0], t = span.SpanTex[1], q = span.SpanTex[2], level = span.SpanTex[3];
    const float* dx = span.SpanTexDx;
    for (int32_t i = 0; i < n; ++i, s += dx[0], t += dx[1], q += dx[2], level += dx[3]) {
        if (Masked && !Live(span.SpanMask, i)) continue;
        if (UsableQ(q)) {
            sample(gc, span.SpanColors[i], s / q, t / q, level / q);
        } else {
            sample(gc, span.SpanColors[i], 0.0f, 0.0f, 0.0f);
        }
    }
    return 0;
}

ColorBuffer* TargetOf(GLContext* gc) { return gc->Span.SpanTarget ? gc->Span.SpanTarget : gc->DrawColorBuffer; }

struct ChannelMaxima {
    double max[4];
};

ChannelMaxima MaximaOf(const ColorBuffer* buffer) {
    return {{double(buffer->RedMax), double(buffer->GreenMax), double(buffer->BlueMax), double(buffer->AlphaMax)}};
}

double IndexMaximum(const ColorBuffer* buffer) { return double(uint32_t(buffer->RedMax)); }

// [0, max]; NaN gives 0.
double Clamped(float value, double max) {
    const double v = value;
    return v > 0.0 ? (v < max ? v : max) : 0.0;
}

// min((trunc(c x 16 + 0.5) + dither) >> 4, max).
float Dithered(float value, double max, uint32_t dither) {
    const int64_t level = (int64_t(Clamped(value, max) * 16.0 + 0.5) + dither) >> 4;
    return float(double(level) < max ? double(level) : max);
}

// min(trunc(c + 0.5), max).
float Rounded(float value, double max) {
    const int64_t level = int64_t(Clamped(value, max) + 0.5);
    return float(double(level) < max ? double(level) : max);
}

template <bool Masked, int Channels>
uint8_t Dither(GLContext* gc) {
    const ColorBuffer* buffer = TargetOf(gc);
    if (!buffer) return 0;
    SpanState& span = gc->Span;
    const ChannelMaxima maxima = MaximaOf(buffer);
    const double indexMax = IndexMaximum(buffer);
    const uint8_t* row = DitherMatrix[span.SpanY & 3];
    ForPixels<Masked>(span, [&](int32_t i) {
        const uint32_t dither = row[(span.SpanX + i) & 3];
        float* color = span.SpanColors[i];
        if (Channels == 1)
            color[0] = Dithered(color[0], indexMax, dither);
        else
            for (int c = 0; c < 4; ++c) color[c] = Dithered(color[c], maxima.max[c], dither);
    });
    return 0;
}

template <bool Masked, int Channels>
uint8_t Round(GLContext* gc) {
    const ColorBuffer* buffer = TargetOf(gc);
    if (!buffer) return 0;
    SpanState& span = gc->Span;
    const ChannelMaxima maxima = MaximaOf(buffer);
    const double indexMax = IndexMaximum(buffer);
    ForPixels<Masked>(span, [&](int32_t i) {
        float* color = span.SpanColors[i];
        if (Channels == 1)
            color[0] = Rounded(color[0], indexMax);
        else
            for (int c = 0; c < 4; ++c) color[c] = Rounded(color[c], maxima.max[c]);
    });
    return 0;
}

uint32_t IndexOf(float value) { return uint32_t(TruncToInt32(double(value))); }

// The result is kept to the buffer's index bits, so that it stays an index
// the store can take.
template <bool Masked>
uint8_t LogicOp(GLContext* gc) {
    const ColorBuffer* buffer = TargetOf(gc);
    if (!buffer) return 0;
    SpanState& span = gc->Span;
    const uint32_t op = gc->Attrib.Color.LogicOp;
    const uint32_t indexMask = uint32_t(buffer->RedMax);
    ForPixels<Masked>(span, [&](int32_t i) {
        const uint32_t s = IndexOf(span.SpanColors[i][0]);
        const uint32_t d = IndexOf(span.SpanDestColors[i][0]);
        span.SpanColors[i][0] = float(ApplyLogicOp(op, s, d) & indexMask);
    });
    return 0;
}

}  // namespace

uint8_t WindowClipSpan(GLContext* gc) {
    SpanState& span = gc->Span;
    const int64_t x = span.SpanX;
    const int64_t end = x + PixelCount(span);
    const int64_t x0 = gc->ClipBox[0], x1 = gc->ClipBox[2];
    if (x >= x0 && end <= x1) return 0;
    if (x >= x1 || end <= x0 || x0 >= x1) {
        span.SpanDone = 1;
        return 1;
    }
    if (end > x1) span.SpanLength = int32_t(x1 - x);
    if (x0 <= x) return 0;
    const int32_t dead = int32_t(x0 - x);
    const int32_t words = WordCount(PixelCount(span));
    for (int32_t k = 0; k < words; ++k) {
        const int32_t before = dead - 32 * k;  // dead pixels in this word
        span.SpanMask[k] = before <= 0 ? 0xFFFFFFFFu : (before >= 32 ? 0u : 0xFFFFFFFFu >> before);
    }
    return 1;
}

namespace {

// Whether one visible rectangle holds the whole span, as it does in every
// span of a window nothing covers.
bool SpanInOneVisibleRect(const GLContext* gc) {
    const SpanState& span = gc->Span;
    const BufferSet* set = gc->DrawableBuffers;
    if (!set) return true;
    const int64_t x = int64_t(span.SpanX) - gc->Constants.WindowBiasX;
    const int64_t y = int64_t(span.SpanY) - gc->Constants.WindowBiasY;
    const int64_t end = x + PixelCount(span);
    for (int32_t i = 0; set->VisibleRects && i < set->VisibleRectCount; ++i) {
        const RECT& r = set->VisibleRects[i];
        if (y >= r.top && y < r.bottom && x >= r.left && end <= r.right) return true;
    }
    return false;
}

template <bool Masked>
uint8_t OwnershipTest(GLContext* gc) {
    if (SpanInOneVisibleRect(gc)) return 0;
    const SpanState& span = gc->Span;
    return Test<Masked>(gc, [&](int32_t i) { return OwnsWindowPixel(gc, span.SpanX + i, span.SpanY); });
}

}  // namespace

uint8_t VisibleRectsSpan(GLContext* gc) { return OwnershipTest<false>(gc); }
uint8_t VisibleRectsSpanMasked(GLContext* gc) { return OwnershipTest<true>(gc); }

namespace {

// The stipple word of the span's row, turned so that bit 31 - i belongs to
// pixel i; the pattern repeats every 32 pixels, so it fits every word.
uint32_t StippleWordOf(const GLContext* gc) {
    const SpanState& span = gc->Span;
    int32_t row = span.SpanY;
    if (gc->YInverted) row = gc->Constants.WindowHeight - span.SpanY + gc->Constants.WindowBiasY - 1;
    const uint32_t word = gc->PolygonStippleWords[row & 31];
    const uint32_t turn = uint32_t(span.SpanX) & 31;
    return turn ? (word << turn) | (word >> (32 - turn)) : word;
}

}  // namespace

uint8_t StippleSpan(GLContext* gc) {
    SpanState& span = gc->Span;
    const uint32_t m = StippleWordOf(gc);
    if (!m) {
        span.SpanDone = 1;
        return 1;
    }
    const int32_t words = WordCount(PixelCount(span));
    for (int32_t k = 0; k < words; ++k) span.SpanMask[k] = m;
    return 1;
}

uint8_t StippleSpanMasked(GLContext* gc) {
    SpanState& span = gc->Span;
    const uint32_t m = StippleWordOf(gc);
    const int32_t words = WordCount(PixelCount(span));
    for (int32_t k = 0; k < words; ++k) span.SpanMask[k] &= m;
    return 0;
}

namespace {

template <bool Masked>
uint8_t AlphaTest(GLContext* gc) {
    const uint8_t* table = gc->FrontBuffer.AlphaTestTable;
    const float (*colors)[4] = gc->Span.SpanColors;
    return Test<Masked>(gc, [&](int32_t i) { return table && table[AlphaTestEntry(gc, colors[i][3])] != 0; });
}

template <bool Masked>
uint8_t IndexTest(GLContext* gc) {
    const uint8_t* table = gc->FrontBuffer.IndexTestTable;
    const float (*colors)[4] = gc->Span.SpanColors;
    return Test<Masked>(gc, [&](int32_t i) { return table && table[IndexTestEntry(gc, colors[i][0])] != 0; });
}

}  // namespace

uint8_t AlphaTestSpan(GLContext* gc) { return AlphaTest<false>(gc); }
uint8_t AlphaTestSpanMasked(GLContext* gc) { return AlphaTest<true>(gc); }
uint8_t IndexTestSpan(GLContext* gc) { return IndexTest<false>(gc); }
uint8_t IndexTestSpanMasked(GLContext* gc) { return IndexTest<true>(gc); }

uint8_t StencilTestSpan(GLContext* gc) { return StencilTest<false>(gc); }
uint8_t StencilTestSpanMasked(GLContext* gc) { return StencilTest<true>(gc); }
uint8_t StencilPassSpan(GLContext* gc) { return StencilPass<false>(gc); }
uint8_t StencilPassSpanMasked(GLContext* gc) { return StencilPass<true>(gc); }

uint8_t DepthSpan(GLContext* gc) { return DepthStage<false, false>(gc, false); }
uint8_t DepthSpanMasked(GLContext* gc) { return DepthStage<true, false>(gc, false); }
uint8_t DepthStencilSpan(GLContext* gc) { return DepthStage<false, true>(gc, false); }
uint8_t DepthStencilSpanMasked(GLContext* gc) { return DepthStage<true, true>(gc, false); }
uint8_t DepthOffsetSpan(GLContext* gc) { return DepthStage<false, false>(gc, true); }
uint8_t DepthOffsetSpanMasked(GLContext* gc) { return DepthStage<true, false>(gc, true); }
uint8_t DepthStencilOffsetSpan(GLContext* gc) { return DepthStage<false, true>(gc, true); }
uint8_t DepthStencilOffsetSpanMasked(GLContext* gc) { return DepthStage<true, true>(gc, true); }

uint8_t ShadeSpanSmooth(GLContext* gc) { return Shade<4, true>(gc); }
uint8_t ShadeSpanFlat(GLContext* gc) { return Shade<4, false>(gc); }
uint8_t ShadeIndexSpanSmooth(GLContext* gc) { return Shade<1, true>(gc); }
uint8_t ShadeIndexSpanFlat(GLContext* gc) { return Shade<1, false>(gc); }

uint8_t TextureSpan(GLContext* gc) { return Texture<false>(gc); }
uint8_t TextureSpanMasked(GLContext* gc) { return Texture<true>(gc); }

uint8_t DitherSpan(GLContext* gc) { return Dither<false, 4>(gc); }
uint8_t DitherSpanMasked(GLContext* gc) { return Dither<true, 4>(gc); }
uint8_t DitherIndexSpan(GLContext* gc) { return Dither<false, 1>(gc); }
uint8_t DitherIndexSpanMasked(GLContext* gc) { return Dither<true, 1>(gc); }
uint8_t RoundSpan(GLContext* gc) { return Round<false, 4>(gc); }
uint8_t RoundSpanMasked(GLContext* gc) { return Round<true, 4>(gc); }
uint8_t RoundIndexSpan(GLContext* gc) { return Round<false, 1>(gc); }
uint8_t RoundIndexSpanMasked(GLContext* gc) { return Round<true, 1>(gc); }
uint8_t LogicOpSpan(GLContext* gc) { return LogicOp<false>(gc); }
uint8_t LogicOpSpanMasked(GLContext* gc) { return LogicOp<true>(gc); }

uint8_t WriteMaskSpan(GLContext* gc) {
    SpanState& span = gc->Span;
    const uint8_t* writes = gc->Attrib.Color.ColorWriteMask;
    const int32_t n = PixelCount(span);
    for (int c = 0; c < 4; ++c) {
        if (writes[c]) continue;
        for (int32_t i = 0; i < n; ++i) span.SpanColors[i][c] = span.SpanDestColors[i][c];
    }
    return 0;
}

uint8_t WriteMaskIndexSpan(GLContext* gc) {
    const ColorBuffer* buffer = TargetOf(gc);
    if (!buffer) return 0;
    SpanState& span = gc->Span;
    const uint32_t writes = gc->Attrib.Color.IndexWriteMask;
    const uint32_t indexMask = uint32_t(buffer->RedMax);
    ForPixels<false>(span, [&](int32_t i) {
        const uint32_t s = IndexOf(span.SpanColors[i][0]);
        const uint32_t d = IndexOf(span.SpanDestColors[i][0]);
        span.SpanColors[i][0] = float(((s & writes) | (d & ~writes)) & indexMask);
    });
    return 0;
}
