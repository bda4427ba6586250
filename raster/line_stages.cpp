// The line stage lists: their drivers, the stages that follow the pixel
// walk (clip box, stipple, stencil, depth, coverage, the stores) and the
// fast writers. The span stages of the polygon lists (shading, texture,
// fog, alpha and index tests) run in the same lists over SpanColors.
#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>

#include "context/float_int.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "raster/dither_tables.h"
#include "raster/fill_triangle.h"
#include "raster/fragment_ops.h"
#include "raster/lines.h"
#include "raster/render_access.h"

namespace {

// Holds SpanLength to 0 .. SpanMaxPixels. The loops and copies below take their count from here,
// and SavedSpan's arrays are sized for that maximum.
int32_t PixelCount(const SpanState& span) {
    const int32_t n = span.SpanLength;
    return n < 0 ? 0 : (n > int32_t(SpanMaxPixels) ? int32_t(SpanMaxPixels) : n);
}

// Rounds up, so a partly used word counts: 32 pixels take one word, 33 take two, none take none.
int32_t WordCount(int32_t pixels) { return (pixels + 31) >> 5; }

// Pixel 0 is the top bit of the first word; pixel 33 is 0x40000000 in the second.
bool Live(const uint32_t* mask, int32_t i) { return (mask[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

// op(i, x, y) for every pixel of the walk, or for live ones only.
template <bool Masked, typename Op>
void WalkLine(GLContext* gc, Op&& op) {
    const LineRasterState& l = gc->LineRasterState;
    const SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    LineWalk w = LineWalkStart(l);
    // The walk steps past dead pixels as well, since each position follows from the one before it.
    for (int32_t i = 0; i < n; ++i, w.Step(l))
        if (!Masked || Live(span.SpanMask, i)) op(i, w.x, w.y);
}

// The stage contract over the walk. Plain: pass(i, x, y) for every pixel,
// the mask words written when one fails (SpanDone when all do). Masked: the
// live pixels only, 1 when none is left.
template <bool Masked, typename Pass>
uint8_t WalkTest(GLContext* gc, Pass&& pass) {
    SpanState& span = gc->Span;
    const int32_t n = PixelCount(span);
    uint32_t* mask = span.SpanMask;
    // A plain stage cannot rely on what the mask holds, so every word in use is set to all ones
    // first and failing pixels are then cleared. A masked stage keeps the bits left by the stages
    // before it.
    if constexpr (!Masked)
        for (int32_t k = 0; k < WordCount(n); ++k) mask[k] = 0xFFFFFFFFu;
    int32_t killed = 0, live = 0;
    WalkLine<Masked>(gc, [&](int32_t i, int32_t x, int32_t y) {
        if (pass(i, x, y)) {
            ++live;
        } else {
            mask[i >> 5] &= ~(0x80000000u >> (i & 31));
            ++killed;
        }
    });
    // The result has two meanings: from a masked stage 1 says that nothing is left, from a plain
    // one that the mask now counts. RunStages reads each accordingly. An empty span gives 1 when
    // masked and 0 when plain.
    if constexpr (Masked) return live == 0 ? 1 : 0;
    if (killed == 0) return 0;
    if (killed == n) span.SpanDone = 1;
    return 1;
}

// The coordinates are 64 bits wide because PositionTest passes line ends computed ahead of the
// walk, which may lie beyond the 32-bit range.
bool InBox(const GLContext* gc, int64_t x, int64_t y) {
    const int32_t* box = gc->ClipBox;
    return x >= box[0] && x < box[2] && y >= box[1] && y < box[3];
}

// The last pixel of the walk, the carries over n - 1 steps counted exactly.
void LastPixel(const LineRasterState& l, int32_t n, int64_t* x, int64_t* y) {
    // Needs n of at least 1.
    const int64_t steps = n - 1;
    const int64_t step = l.LineFracStep;
    const int64_t s = step < 0 ? -step : step;
    // A negative step is counted as its mirror image, with the step's size and the fraction's
    // complement, so borrows come out as carries.
    const int64_t f = step < 0 ? 0x7FFFFFFF - int64_t(l.LineFrac) : int64_t(l.LineFrac);
    // Each carry out of the 31-bit fraction is a diagonal step and the remaining steps are major
    // ones. A step of 0x40000000 from fraction 0 over 5 pixels gives (4 x 2^30) >> 31 = 2 diagonal
    // and 2 major steps.
    const int64_t carries = (s * steps + f) >> 31;
    *x = int64_t(l.LineStartX) + carries * l.LineDiagStepX + (steps - carries) * l.LineMajorStepX;
    *y = int64_t(l.LineStartY) + carries * l.LineDiagStepY + (steps - carries) * l.LineMajorStepY;
}

uint8_t* PixelAddress(const GLContext* gc, const BufferBase& buffer, int32_t x, int32_t y) {
    return ElementAddress(gc, buffer, x, y);
}

uint32_t StencilIndexMask(const GLContext* gc) {
    const uint32_t bits = gc->Visual.StencilBits;
    // The stencil value is read as one byte, so 8 bits or more give 0xFF, which also keeps the
    // shift in range; 4 bits give 0x0F. The masked value is the index into the stencil tables.
    return bits >= 8 ? 0xFFu : (1u << bits) - 1;
}

// The value SpanDepthTestProc is given for pixel i: stepped per pixel from
// the depth of its group of 32, which steps by SpanZDx32.
struct LineDepth {
    uint32_t base, shift, pixelStep, start;
    int32_t wordStep;
    uint32_t At(int32_t i) const {
        // Pixel 37 takes one word step from the start, then 5 pixel steps after the shift.
        // Starting afresh every 32 pixels limits the error of the shifted-down pixelStep to 31
        // steps. Everything wraps modulo 2^32, so falling depths work too.
        const uint32_t group = start + uint32_t(i >> 5) * uint32_t(wordStep);
        return base + ShiftRightMod32(group, shift) + uint32_t(i & 31) * pixelStep;
    }
};

LineDepth DepthOf(const GLContext* gc) {
    const DepthBuffer& d = gc->DepthBufferObj;
    const SpanState& span = gc->Span;
    // The per-pixel step is shifted arithmetically to keep its sign before it becomes unsigned.
    return {d.DepthValueBase, d.DepthShift, uint32_t(ShiftRightArithMod32(span.SpanZDx, d.DepthShift)),
            uint32_t(span.SpanZ), span.SpanZDx32};
}

uint8_t NeverPasses(uint32_t, void*) { return 0; }

template <bool Masked>
uint8_t PositionTest(GLContext* gc) {
    // A front buffer drawn through visible rectangles owns only the pixels
    // inside them: a covered window's pixels are not the line's to write.
    if (gc->Span.RasterModeFlags & RasterVisibleRects)
        return WalkTest<Masked>(
            gc, [&](int32_t, int32_t x, int32_t y) { return InBox(gc, x, y) && OwnsWindowPixel(gc, x, y); });
    // Tries to prove the whole line inside the box from its ends. On success it returns 0 without
    // touching the mask, and the following stages stay plain.
    if constexpr (!Masked) {
        const LineRasterState& l = gc->LineRasterState;
        const int32_t n = PixelCount(gc->Span);
        if (n > 0 && InBox(gc, l.LineStartX, l.LineStartY)) {
            const int64_t steps = n - 1;
            // The end reached by diagonal steps alone is the furthest the line can drift sideways,
            // so if it and the start are inside, so is the line.
            if (InBox(gc, l.LineStartX + steps * l.LineDiagStepX, l.LineStartY + steps * l.LineDiagStepY)) return 0;
            int64_t x, y;
            // The first guess may lie outside when the real end does not: at slope one half, 9
            // pixels are taken to drift 8 rows but drift 4. The walk never turns back, so both
            // true ends inside a rectangle mean every pixel is.
            LastPixel(l, n, &x, &y);
            if (InBox(gc, x, y)) return 0;
        }
    }
    return WalkTest<Masked>(gc, [&](int32_t, int32_t x, int32_t y) { return InBox(gc, x, y); });
}

template <bool Masked>
uint8_t StencilTest(GLContext* gc) {
    const StencilBuffer& s = gc->StencilBufferObj;
    const uint32_t mask = StencilIndexMask(gc);
    return WalkTest<Masked>(gc, [&](int32_t, int32_t x, int32_t y) {
        uint8_t* at = PixelAddress(gc, s.Base, x, y);
        const uint32_t v = *at & mask;
        // A passing pixel leaves its stencil byte alone, as its operation depends on the depth
        // result and is left to DepthTest or StencilPass. A failing one gets its new value at
        // once, because later stages skip it.
        if (s.StencilTestTable[v]) return true;
        *at = s.StencilFailTable[v];
        return false;
    });
}

template <bool Masked, bool Stencil>
uint8_t DepthTest(GLContext* gc) {
    const LineDepth depth = DepthOf(gc);
    auto test = gc->Procs.SpanDepthTestProc;
    // With no depth procedure every pixel fails, and in the stencil version the depth-fail values
    // are still written.
    if (!Present(test)) test = NeverPasses;
    const StencilBuffer& s = gc->StencilBufferObj;
    const uint32_t mask = StencilIndexMask(gc);
    return WalkTest<Masked>(gc, [&](int32_t i, int32_t x, int32_t y) {
        const bool pass = test(depth.At(i), PixelAddress(gc, gc->DepthBufferObj.Base, x, y)) != 0;
        // The stencil byte is updated for passing and failing pixels alike, here, where the depth
        // result is known.
        if (Stencil) {
            uint8_t* at = PixelAddress(gc, s.Base, x, y);
            const uint32_t v = *at & mask;
            *at = pass ? s.StencilDepthPassTable[v] : s.StencilDepthFailTable[v];
        }
        return pass;
    });
}

template <bool Masked>
uint8_t StencilPass(GLContext* gc) {
    const StencilBuffer& s = gc->StencilBufferObj;
    const uint32_t mask = StencilIndexMask(gc);
    // Applies the depth-pass operation to every pixel that came through, for lists without a depth
    // test. It kills nothing, hence the constant 0.
    WalkLine<Masked>(gc, [&](int32_t, int32_t x, int32_t y) {
        uint8_t* at = PixelAddress(gc, s.Base, x, y);
        *at = s.StencilDepthPassTable[*at & mask];
    });
    return 0;
}

// The drivers set SpanTarget: RunLine to the draw buffer, TwoBuffers to front and then back. A
// null one falls back to the draw buffer.
ColorBuffer* TargetOf(GLContext* gc) { return gc->Span.SpanTarget ? gc->Span.SpanTarget : gc->DrawColorBuffer; }

template <bool Masked>
uint8_t StoreGeneric(GLContext* gc) {
    ColorBuffer* target = TargetOf(gc);
    if (!target || !target->ColorStorePixelProc) return 0;
    const SpanState& span = gc->Span;
    WalkLine<Masked>(gc, [&](int32_t i, int32_t x, int32_t y) {
        // Each pixel gets its own Fragment with the colour copied in, so whatever the store does
        // to it cannot reach SpanColors.
        Fragment f{x, y, 0, {}};
        std::memcpy(f.Color, span.SpanColors[i], sizeof f.Color);
        target->ColorStorePixelProc(target, &f);
    });
    return 0;
}

// Antialiasing coverage of each pixel from its along and across distances,
// with the stipple pattern read between bits.
template <bool Masked>
uint8_t Coverage(GLContext* gc) {
    const LineRasterState& l = gc->LineRasterState;
    SpanState& span = gc->Span;
    const float L = l.LineAALength - 0.5f;
    // Half the width less half a pixel: within H of the centre line coverage is full, and over the
    // next pixel it falls to zero. At width 3, H is 1, so a distance of 1.5 gives 0.5 and a
    // distance of 2 gives 0.
    const float H = gc->Attrib.Line.LineWidthClamped * 0.5f - 0.5f;
    const bool stipple = span.RasterModeFlags & RasterLineStipple;
    const uint32_t pattern = gc->Attrib.Line.LineStipplePattern;
    const bool index = gc->Visual.IndexMode != 0;
    float along = l.LineAlongStart, across = l.LineAcrossStart;
    const int32_t n = PixelCount(span);
    uint32_t* mask = span.SpanMask;
    if constexpr (!Masked)
        for (int32_t k = 0; k < WordCount(n); ++k) mask[k] = 0xFFFFFFFFu;
    int32_t killed = 0, live = 0;
    LineWalk w = LineWalkStart(l);
    for (int32_t i = 0; i < n; ++i) {
        if (!Masked || Live(mask, i)) {
            float c;
            if (across < -H)
                c = across + H + 1.0f;
            else if (across > H)
                c = H - across + 1.0f;
            else
                c = 1.0f;
            // Both factors negative must not make a covered pixel.
            if (!(c > 0.0f))
                c = 0.0f;
            else if (along >= 0.5f) {
                // The far end fades over one pixel: with a length of 10, L is 9.5, so 10 along
                // gives half and 10.5 nothing.
                if (along > L) c *= L - along + 1.0f;
            } else {
                // The near end mirrors that: 0 along gives half, -0.5 nothing, and anything
                // further back goes negative and is dropped below.
                c *= along + 0.5f;
            }
            if (c > 0.0f && stipple) {
                // Pixels before the half-pixel point read the pattern as if at 0.5, so the fading
                // start does not sample behind the line's own stipple start.
                const float t = along > 0.5f ? along : 0.5f;
                const float p = l.LineStippleStart + t;
                const float k = std::floor(p), f = p - k;
                const uint32_t b0 = uint32_t(TruncToInt32(double(k) * l.LineStippleRepeatRecip)) & 15;
                const uint32_t b1 = uint32_t(TruncToInt32(double(k + 1.0f) * l.LineStippleRepeatRecip)) & 15;
                // Blends two neighbouring pattern bits by the fraction. With a repeat factor of 1
                // and p = 3.25, bit 3 weighs 0.75 and bit 4 weighs 0.25, so bit 3 set and bit 4
                // clear scale the coverage by 0.75. The & 15 wraps the pattern after 16 bits.
                c *= (1.0f - f) * float((pattern >> b0) & 1) + f * float((pattern >> b1) & 1);
            }
            // Not above zero, or no number: no coverage.
            if (!(c > 0.0f)) {
                mask[i >> 5] &= ~(0x80000000u >> (i & 31));
                ++killed;
            } else {
                ++live;
                float* color = span.SpanColors[i];
                if (index) {
                    // In index mode the low four bits of the index carry the coverage, 0 to 15:
                    // index 37 at coverage 0.5 keeps 32 and adds 8, giving 40.
                    const uint32_t whole = uint32_t(TruncToInt32(double(color[0]))) & ~15u;
                    color[0] = float(whole | uint32_t(TruncToInt32(double(c) * 15.0 + 0.5)));
                } else {
                    color[3] *= c;
                }
            }
        }
        // Runs for dead pixels too, and the kind of step taken picks the increments, so both
        // distances stay matched to the pixel position.
        const bool diagonal = w.Step(l);
        along += diagonal ? l.LineAlongStepDiag : l.LineAlongStepMajor;
        across += diagonal ? l.LineAcrossStepDiag : l.LineAcrossStepMajor;
    }
    if constexpr (Masked) return live == 0 ? 1 : 0;
    if (killed == 0) return 0;
    if (killed == n) span.SpanDone = 1;
    return 1;
}

// --- Drivers ------------------------------------------------------------------------

// Stages [first, end) from the mode given, switching to the twins once a
// plain stage made the mask; true when nothing is left to draw.
bool RunStages(GLContext* gc, int32_t first, int32_t end, bool* masked) {
    const ContextProcs& p = gc->Procs;
    SpanState& span = gc->Span;
    // The range is held to the slots of the stage arrays, whatever split values come in.
    first = std::max(first, 0);
    end = std::min(end, int32_t(LineStageSlots));
    for (int32_t i = first; i < end; ++i) {
        if (!*masked) {
            const SpanStageProc stage = p.LineStages[i];
            // Nonzero from a plain stage means it wrote the mask; SpanDone then tells a line with
            // no pixels left from one that goes on masked.
            if (Present(stage) && stage(gc)) {
                if (span.SpanDone) return true;
                *masked = true;
            }
        } else {
            // The loop goes on at the next slot in the other list, so both lists must hold the
            // same stage at the same slot.
            const SpanStageProc stage = p.LineStagesStippled[i];
            if (Present(stage) && stage(gc)) return true;
        }
    }
    return false;
}

void Continue(GLContext* gc, bool masked, SpanStageProc plain, SpanStageProc stippled) {
    // The continuation must match the mode the stages ended in: a plain one would draw pixels the
    // mask has killed.
    const SpanStageProc next = masked ? stippled : plain;
    if (Present(next)) next(gc);
}

uint8_t RunLine(GLContext* gc, int32_t end, bool follow) {
    SpanState& span = gc->Span;
    // Set anew for every line, because TwoBuffers leaves SpanTarget on the back buffer.
    span.SpanTarget = gc->DrawColorBuffer;
    span.SpanDone = 0;
    bool masked = false;
    if (RunStages(gc, 0, end, &masked)) return 1;
    if (follow) Continue(gc, masked, gc->Procs.LineContinueProc, gc->Procs.LineContinueStippledProc);
    return 0;
}

void MoveAcross(LineRasterState& l) {
    // Moves the start one pixel along the minor axis, which shifts the whole walk: x for a y-major
    // line, y otherwise. The start is not put back afterwards.
    if (l.LineYMajor)
        l.LineStartX += 1;
    else
        l.LineStartY += 1;
}

// Colours (and mask words) of the line before the passes that change them.
struct SavedSpan {
    float colors[SpanMaxPixels][4];
    uint32_t mask[SpanMaskWords];
    int32_t n;
    void Save(const SpanState& span, bool withMask) {
        // The count is kept so that Restore copies back exactly what was saved, and only the
        // pixels in use are copied.
        n = PixelCount(span);
        std::memcpy(colors, span.SpanColors, sizeof colors[0] * size_t(n));
        if (withMask) std::memcpy(mask, span.SpanMask, sizeof mask[0] * size_t(WordCount(n)));
    }
    void Restore(SpanState& span, bool withMask) const {
        std::memcpy(span.SpanColors, colors, sizeof colors[0] * size_t(n));
        if (withMask) std::memcpy(span.SpanMask, mask, sizeof mask[0] * size_t(WordCount(n)));
    }
};

template <bool Stippled>
uint8_t TwoBuffers(GLContext* gc) {
    SpanState& span = gc->Span;
    const ContextProcs& p = gc->Procs;
    SavedSpan saved;
    saved.Save(span, Stippled);
    ColorBuffer* targets[2] = {gc->BufferControl.FrontColorBuffer, gc->BufferControl.BackColorBuffer};
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass may change colours and clear mask bits in place, so the back buffer
        // starts again from the saved span. An unmasked line needs no saved mask, since a plain
        // stage that needs one fills it.
        if (pass == 1) saved.Restore(span, Stippled);
        span.SpanTarget = targets[pass];
        span.SpanDone = 0;
        bool masked = Stippled;
        // The result is ignored on purpose: a line wholly killed for the front buffer may still
        // show in the back one.
        RunStages(gc, p.LineStageSplitSecond, p.LineStageCount, &masked);
        // Cleared so that a pass that killed every pixel does not look like a finished line to the
        // calling driver.
        span.SpanDone = 0;
    }
    return 0;
}

// --- Fast writers ---------------------------------------------------------------------

enum WriterKind : uint32_t {
    WriterShaded = 1,  // each pixel's colour, else the first pixel's for all
    WriterDither = 2,
};

// Clamped to 0 .. max first, so a channel never reaches its neighbour's bits,
// then to nearest by the float-addition trick.
uint32_t Level(float value, float max) {
    // Written so that NaN fails the first compare and becomes 0.
    const float v = value > 0.0f ? (value < max ? value : max) : 0.0f;
    // 12582912 is 1.5 x 2^23, where neighbouring floats are 1 apart, so the addition rounds to an
    // integer held in the low mantissa bits. 18.6 gives the bits 0x4B400013, and the mask leaves
    // 19. This holds for max up to 0x3FFFFF.
    return std::bit_cast<uint32_t>(v + 12582912.0f) & 0x3FFFFFu;
}

// Index values far outside any buffer are held where the trick still holds;
// only the low bits are stored.
uint32_t IndexLevel(float value) {
    // Negative values keep their two's complement low bits: -1 ends in 0xFF. NaN takes the lower
    // limit, whose low byte is 0.
    const float v = value > -4194304.0f ? (value < 4194304.0f ? value : 4194304.0f) : -4194304.0f;
    return std::bit_cast<uint32_t>(v + 12582912.0f);
}

template <bool Masked, typename Write>
uint8_t FastWrite(GLContext* gc, Write&& write) {
    // If the bracket cannot be opened nothing is drawn and it is not closed either; once open,
    // every path below reaches EndRenderAccessBracket.
    if (!BeginRenderAccessBracket(gc)) return 0;
    ColorBuffer* target = TargetOf(gc);
    if (target && target->Base.BufferBaseAddress) {
        const LineRasterState& l = gc->LineRasterState;
        const BufferBase& b = target->Base;
        const int32_t size = int32_t(b.BufferElementSize);
        // Both kinds of step are turned into byte distances once, so the loop needs no
        // multiplication. With 2-byte pixels and an outer width of 640, a diagonal step of one
        // right and one down is 641 x 2 = 1282 bytes.
        const int32_t majorStep = (l.LineMajorStepY * b.BufferOuterWidth + l.LineMajorStepX) * size;
        const int32_t diagStep = (l.LineDiagStepY * b.BufferOuterWidth + l.LineDiagStepX) * size;
        uint8_t* at = ElementAddress(gc, b, l.LineStartX, l.LineStartY);
        const SpanState& span = gc->Span;
        const int32_t n = PixelCount(span);
        LineWalk w = LineWalkStart(l);
        for (int32_t i = 0; i < n; ++i) {
            if (!Masked || Live(span.SpanMask, i)) write(at, i, w.x, w.y);
            // The address moves with the walk for skipped pixels too; otherwise later pixels would
            // land in the wrong place.
            at = Advance(at, w.Step(l) ? diagStep : majorStep);
        }
    }
    EndRenderAccessBracket(gc);
    return 0;
}

template <bool Masked, uint32_t Kind>
uint8_t StoreIndex8Line(GLContext* gc) {
    const SpanState& span = gc->Span;
    return FastWrite<Masked>(gc, [&](uint8_t* at, int32_t i, int32_t x, int32_t y) {
        // The unshaded writer reads entry 0 even when pixel 0 itself is masked out, so that entry
        // must hold the line's colour.
        float v = span.SpanColors[(Kind & WriterShaded) ? i : 0][0];
        if (Kind & WriterDither) v += DitherOffsetTable[y & 3][x & 3];
        *at = uint8_t(IndexLevel(v));
    });
}

template <bool Masked, uint32_t Kind>
uint8_t Store16Line(GLContext* gc) {
    const SpanState& span = gc->Span;
    const ColorBuffer* t = TargetOf(gc);
    if (!t) return 0;
    const float rMax = float(t->RedMax), gMax = float(t->GreenMax), bMax = float(t->BlueMax);
    // Masking the shifts to 0 .. 31 keeps the shift operations below defined.
    const uint32_t rs = uint32_t(t->RedShift) & 31, gs = uint32_t(t->GreenShift) & 31, bs = uint32_t(t->BlueShift) & 31;
    return FastWrite<Masked>(gc, [&](uint8_t* at, int32_t i, int32_t x, int32_t y) {
        const float* c = span.SpanColors[(Kind & WriterShaded) ? i : 0];
        const float d = (Kind & WriterDither) ? DitherOffsetTable[y & 3][x & 3] : 0.0f;
        // The dither offset is added before Level clamps, so full red of 31 plus an offset stays
        // 31 and does not spill into the next field. Shifts of 11, 5 and 0 with levels 31, 63 and
        // 0 give 0xFFE0.
        const uint16_t pixel =
            uint16_t((Level(c[0] + d, rMax) << rs) | (Level(c[1] + d, gMax) << gs) | (Level(c[2] + d, bMax) << bs));
        std::memcpy(at, &pixel, sizeof pixel);
    });
}

}  // namespace

// Runs the stages before the first split and leaves the rest to the continuation. ProcessWideLine
// starts at that same split, so the stages ahead of it run once per line and those after it once
// per copy.
uint8_t ProcessLine(GLContext* gc) { return RunLine(gc, gc->Procs.LineStageSplitFirst, true); }

// Runs at most the first three slots, with no continuation, so what draws the line must be among
// them.
uint8_t ProcessLine3(GLContext* gc) { return RunLine(gc, 3, false); }

uint8_t ProcessWideLine(GLContext* gc) {
    LineRasterState& l = gc->LineRasterState;
    SpanState& span = gc->Span;
    const ContextProcs& p = gc->Procs;
    for (int32_t c = 0; c < l.LineWidthCopy; ++c) {
        bool masked = false;
        // Each copy lies on other pixels and is judged afresh: plain mode again, and no SpanDone
        // left from the copy before.
        span.SpanDone = 0;
        if (!RunStages(gc, p.LineStageSplitFirst, p.LineStageSplitSecond, &masked))
            Continue(gc, masked, p.WideLineContinueProc, p.WideLineContinueStippledProc);
        span.SpanDone = 0;
        MoveAcross(l);
    }
    return 0;
}

uint8_t ProcessWideLineStippled(GLContext* gc) {
    LineRasterState& l = gc->LineRasterState;
    SpanState& span = gc->Span;
    const ContextProcs& p = gc->Procs;
    uint32_t saved[SpanMaskWords];
    const int32_t words = WordCount(PixelCount(span));
    // The stages clear bits for the pixels of one copy only, so the incoming mask is kept and put
    // back before each further copy.
    std::memcpy(saved, span.SpanMask, sizeof saved[0] * size_t(words));
    for (int32_t c = 0; c < l.LineWidthCopy; ++c) {
        if (c > 0) {
            std::memcpy(span.SpanMask, saved, sizeof saved[0] * size_t(words));
            MoveAcross(l);
        }
        bool masked = true;
        if (!RunStages(gc, p.LineStageSplitFirst, p.LineStageSplitSecond, &masked))
            Continue(gc, true, p.WideLineContinueProc, p.WideLineContinueStippledProc);
    }
    return 0;
}

uint8_t ProcessLineTwoBuffers(GLContext* gc) { return TwoBuffers<false>(gc); }
uint8_t ProcessLineTwoBuffersStippled(GLContext* gc) { return TwoBuffers<true>(gc); }

uint8_t LinePositionStage(GLContext* gc) { return PositionTest<false>(gc); }
uint8_t LinePositionStageMasked(GLContext* gc) { return PositionTest<true>(gc); }

uint8_t LineStippleStage(GLContext* gc) {
    LineRasterState& l = gc->LineRasterState;
    const uint32_t pattern = gc->Attrib.Line.LineStipplePattern;
    // The repeat is read as a 16-bit value and held to at least 1, so 0 acts as 1.
    const int32_t repeat = std::max<int32_t>(1, int16_t(gc->Attrib.Line.LineStippleRepeat));
    int32_t bit = l.LineStippleBit & 15, count = l.LineStippleRepeatCount;
    const uint8_t result = WalkTest<false>(gc, [&](int32_t, int32_t, int32_t) {
        const bool on = (pattern >> bit) & 1;
        // Each pattern bit, lowest first, lasts repeat pixels: pattern 0x0003 with repeat 2 draws
        // 4 pixels and skips 28. The counter moves once per call, so this relies on the plain walk
        // visiting every pixel in order.
        if (++count >= repeat) {
            bit = (bit + 1) & 15;
            count = 0;
        }
        return on;
    });
    // Stored back even when every pixel was killed, so the next segment can carry the pattern on
    // from where this one stopped.
    l.LineStippleBit = bit;
    l.LineStippleRepeatCount = count;
    return result;
}

uint8_t LineStencilTestStage(GLContext* gc) { return StencilTest<false>(gc); }
uint8_t LineStencilTestStageMasked(GLContext* gc) { return StencilTest<true>(gc); }
uint8_t LineDepthTestStage(GLContext* gc) { return DepthTest<false, false>(gc); }
uint8_t LineDepthTestStageMasked(GLContext* gc) { return DepthTest<true, false>(gc); }
// The second argument adds the stencil update to the depth test, so these two replace a depth
// stage followed by a separate stencil one.
uint8_t LineStencilDepthStage(GLContext* gc) { return DepthTest<false, true>(gc); }
uint8_t LineStencilDepthStageMasked(GLContext* gc) { return DepthTest<true, true>(gc); }
uint8_t LineStencilPassStage(GLContext* gc) { return StencilPass<false>(gc); }
uint8_t LineStencilPassStageMasked(GLContext* gc) { return StencilPass<true>(gc); }
uint8_t LineStoreStage(GLContext* gc) { return StoreGeneric<false>(gc); }
uint8_t LineStoreStageMasked(GLContext* gc) { return StoreGeneric<true>(gc); }
uint8_t LineCoverageStage(GLContext* gc) { return Coverage<false>(gc); }
uint8_t LineCoverageStageMasked(GLContext* gc) { return Coverage<true>(gc); }

uint8_t StoreLineIndex8(GLContext* gc) { return StoreIndex8Line<false, 0>(gc); }
uint8_t StoreLineIndex8Masked(GLContext* gc) { return StoreIndex8Line<true, 0>(gc); }
uint8_t StoreLineIndex8Shaded(GLContext* gc) { return StoreIndex8Line<false, WriterShaded>(gc); }
uint8_t StoreLineIndex8ShadedMasked(GLContext* gc) { return StoreIndex8Line<true, WriterShaded>(gc); }
uint8_t StoreLineIndex8Dither(GLContext* gc) { return StoreIndex8Line<false, WriterDither>(gc); }
uint8_t StoreLineIndex8DitherMasked(GLContext* gc) { return StoreIndex8Line<true, WriterDither>(gc); }
uint8_t StoreLineIndex8ShadedDither(GLContext* gc) { return StoreIndex8Line<false, WriterShaded | WriterDither>(gc); }
uint8_t StoreLineIndex8ShadedDitherMasked(GLContext* gc) {
    return StoreIndex8Line<true, WriterShaded | WriterDither>(gc);
}
uint8_t StoreLine16(GLContext* gc) { return Store16Line<false, 0>(gc); }
uint8_t StoreLine16Masked(GLContext* gc) { return Store16Line<true, 0>(gc); }
// Dithering to 16 bits always comes with per-pixel colours; unlike the index writers there is no
// version that dithers a single colour.
uint8_t StoreLine16Dither(GLContext* gc) { return Store16Line<false, WriterShaded | WriterDither>(gc); }
uint8_t StoreLine16DitherMasked(GLContext* gc) { return Store16Line<true, WriterShaded | WriterDither>(gc); }
uint8_t StoreLine16Shaded(GLContext* gc) { return Store16Line<false, WriterShaded>(gc); }
uint8_t StoreLine16ShadedMasked(GLContext* gc) { return Store16Line<true, WriterShaded>(gc); }
