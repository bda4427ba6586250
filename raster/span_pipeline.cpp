// The polygon span drivers and their picker. Validation decides the stages
// once; a span then costs one indirect call per stage, and the switch from
// the plain list to the masked twins happens at most once per span.
#include "raster/span_pipeline.h"

#include <cstdint>
#include <cstring>

#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/color_buffer.h"
#include "raster/picker_targets.h"
#include "raster/span_stages.h"

namespace {

// A stage whose procedure is not linked in does nothing.
uint8_t RunStage(SpanStageProc stage, GLContext* gc) { return Present(stage) ? stage(gc) : 0; }

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

// Bounds the stored count by the array size, so the drivers cannot index past the stage slots.
int32_t StageCount(const SpanStageList& list) { return Clamp(list.SpanStageCount, 0, int32_t(SpanStageSlots)); }

// Runs stages first .. end - 1 from one of the lists, results unread.
void RunStages(GLContext* gc, const SpanStageProc* stages, int32_t first, int32_t end) {
    // The list is fixed for the whole range, and a nonzero result neither stops the loop nor
    // switches to the twins.
    for (int32_t i = first; i < end; ++i) RunStage(stages[i], gc);
}

// Fills both lists of a SpanStageList in step. A stage and its twin share an index, which lets the
// drivers change lists between stages and carry on at the next one.
struct SpanListBuilder {
    SpanStageList& list;
    int32_t count = 0;
    void Add(SpanStageProc plain, SpanStageProc twin) {
        // Stages beyond the last slot are ignored, so count stays a valid length for both arrays.
        if (count >= int32_t(SpanStageSlots)) return;
        list.SpanStages[count] = OrNop(plain);
        list.SpanStagesStippled[count] = OrNop(twin);
        ++count;
    }
};

// The stencil and depth stages; false when no pixel can pass the depth test.
bool AddStencilDepthStages(GLContext* gc, SpanListBuilder& list) {
    const uint32_t raster = gc->Span.RasterModeFlags;
    const bool depth = raster & RasterDepthTest;
    const bool offset = raster & RasterPolygonOffset;
    if (raster & RasterStencilTest) {
        list.Add(StencilTestSpan, StencilTestSpanMasked);
        if (depth && offset)
            list.Add(DepthStencilOffsetSpan, DepthStencilOffsetSpanMasked);
        else if (depth)
            list.Add(DepthStencilSpan, DepthStencilSpanMasked);
        else
            list.Add(StencilPassSpan, StencilPassSpanMasked);
        // GL_NEVER is not checked on this path: with the stencil test on, pixels that fail the
        // depth test may still change the stencil buffer, so the stages have to run.
        return true;
    }
    if (!depth) return true;
    if (gc->Attrib.Depth.DepthFunc == GL_NEVER) return false;
    if (offset)
        list.Add(DepthOffsetSpan, DepthOffsetSpanMasked);
    else
        list.Add(DepthSpan, DepthSpanMasked);
    return true;
}

// Tells whether a source factor alone needs the stored pixel. GL_SRC_ALPHA_SATURATE belongs here
// because it is the smaller of source alpha and one minus destination alpha.
bool SourceReadsDestination(uint32_t factor) {
    switch (factor) {
        case GL_DST_COLOR:
        case GL_ONE_MINUS_DST_COLOR:
        case GL_DST_ALPHA:
        case GL_ONE_MINUS_DST_ALPHA:
        case GL_SRC_ALPHA_SATURATE: return true;
        default: return false;
    }
}

// Four common factor pairs have their own stage and all others, GL_ONE with GL_ZERO included, use
// the general one. Only the plain stage is chosen here; BlendSpanMasked is the twin of all five.
SpanStageProc BlendStageFor(uint32_t src, uint32_t dst) {
    if (src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA) return BlendSpanAlpha;
    if (src == GL_SRC_ALPHA && dst == GL_ONE) return BlendSpanAlphaOne;
    if (src == GL_SRC_ALPHA && dst == GL_ZERO) return BlendSpanAlphaZero;
    if (src == GL_ONE_MINUS_SRC_ALPHA && dst == GL_SRC_ALPHA) return BlendSpanInvAlpha;
    return BlendSpanGeneral;
}

// Dither, blending, logic op and write mask as stages, for a buffer whose
// span store does not apply them itself.
void AddColorOpStages(GLContext* gc, const ColorBuffer* draw, SpanListBuilder& list) {
    const uint32_t raster = gc->Span.RasterModeFlags;
    const bool rgba = raster & RasterRgba;
    const ColorBufferAttribs& color = gc->Attrib.Color;
    if (raster & (RasterWriteMask | RasterLogicOp)) list.Add(draw->ColorFetchDestStage[0], draw->ColorFetchDestStage[1]);
    if (raster & RasterBlend) {
        // The write mask has already put a fetch in the list. Otherwise blending needs one if
        // either factor brings in the stored pixel: GL_ONE with GL_ZERO adds none, GL_DST_COLOR
        // with GL_ZERO does because of its source factor.
        if (!(raster & RasterWriteMask) && (color.BlendDst != GL_ZERO || SourceReadsDestination(color.BlendSrc)))
            list.Add(draw->ColorFetchDestStage[0], draw->ColorFetchDestStage[1]);
        list.Add(BlendStageFor(color.BlendSrc, color.BlendDst), BlendSpanMasked);
    }
    // One of the two is added in every case, after blending and before the logic op and write
    // mask, which is the order OpenGL gives these operations.
    if (raster & RasterDither)
        list.Add(rgba ? DitherSpan : DitherIndexSpan, rgba ? DitherSpanMasked : DitherIndexSpanMasked);
    else
        list.Add(rgba ? RoundSpan : RoundIndexSpan, rgba ? RoundSpanMasked : RoundIndexSpanMasked);
    if (raster & RasterLogicOp) list.Add(LogicOpSpan, LogicOpSpanMasked);
    if (raster & RasterWriteMask) {
        // The same procedure goes into both lists, so a span that has switched to the twins still
        // runs it.
        const SpanStageProc writeMask = rgba ? WriteMaskSpan : WriteMaskIndexSpan;
        list.Add(writeMask, writeMask);
    }
}

}  // namespace

// Runs the plain stages until one returns nonzero, then goes on with the twins from the next
// index. With five stages and a nonzero result from stage 1, stages 2 to 4 come from the stippled
// list. A nonzero result from a twin ends the span.
void ProcessSpan(GLContext* gc) {
    SpanState& span = gc->Span;
    const SpanStageList& list = gc->Procs.SpanList;
    const int32_t count = StageCount(list);
    span.SpanDone = 0;
    int32_t i = 0;
    while (i < count && !RunStage(list.SpanStages[i], gc)) ++i;
    // Reached with i equal to count when no stage returned nonzero. SpanDone is looked at only
    // after a nonzero result, so a stage that finishes the span early must set the flag and also
    // return nonzero.
    if (i >= count - 1 || span.SpanDone) return;
    for (++i; i < count; ++i)
        if (RunStage(list.SpanStagesStippled[i], gc)) return;
}

// Runs the stages before the split once and those after it once for each buffer. With seven stages
// split at 5, stages 0 to 4 run once, and 5 and 6 run for the front and again for the back.
void ProcessSpanTwoBuffers(GLContext* gc) {
    SpanState& span = gc->Span;
    const SpanStageList& list = gc->Procs.SpanList;
    const int32_t count = StageCount(list);
    const int32_t split = Clamp(list.SpanStageSplit, 0, count);
    span.SpanDone = 0;
    bool masked = false;
    for (int32_t i = 0; i < split; ++i) {
        const uint8_t result = RunStage(masked ? list.SpanStagesStippled[i] : list.SpanStages[i], gc);
        // The first nonzero result only switches to the twins; a second one, or SpanDone at any
        // point, ends the span before either buffer is touched by the later stages.
        if (span.SpanDone || (result && masked)) return;
        if (result) masked = true;
    }

    // A per-buffer stage may change the colours; the back buffer must start
    // from the same ones as the front.
    const int32_t n = Clamp(span.SpanLength, 0, int32_t(SpanMaxPixels));
    // An index span uses only the first channel, so that is all it saves and restores. The clamped
    // length keeps both copies inside the arrays.
    const bool rgba = span.RasterModeFlags & RasterRgba;
    float saved[SpanMaxPixels][4];
    if (rgba)
        std::memcpy(saved, span.SpanColors, size_t(n) * sizeof saved[0]);
    else
        for (int32_t i = 0; i < n; ++i) saved[i][0] = span.SpanColors[i][0];

    // The choice made in the shared stages holds for both buffers, since RunStages does not report
    // a later change.
    const SpanStageProc* stages = masked ? list.SpanStagesStippled : list.SpanStages;
    const BufferControl& control = gc->BufferControl;
    if (control.FrontColorBuffer) {
        span.SpanTarget = control.FrontColorBuffer;
        RunStages(gc, stages, split, count);
    }
    if (rgba)
        std::memcpy(span.SpanColors, saved, size_t(n) * sizeof saved[0]);
    else
        for (int32_t i = 0; i < n; ++i) span.SpanColors[i][0] = saved[i][0];
    if (control.BackColorBuffer) {
        // SpanTarget selects the buffer the remaining stages work on, and it keeps this value
        // after the return.
        span.SpanTarget = control.BackColorBuffer;
        RunStages(gc, stages, split, count);
    }
}

void PickSpanStages(GLContext* gc) {
    SpanStageList& stages = gc->Procs.SpanList;
    const uint32_t raster = gc->Span.RasterModeFlags;
    const bool rgba = raster & RasterRgba;
    SpanListBuilder list{stages};

    // The twin may be null because this stage can only be at index 0, and the drivers start from
    // the plain list.
    if (!gc->ViewportInsideWindow) list.Add(WindowClipSpan, nullptr);
    if (raster & RasterVisibleRects) list.Add(VisibleRectsSpan, VisibleRectsSpanMasked);
    if (raster & RasterPolygonStipple) list.Add(StippleSpan, StippleSpanMasked);
    // Without a test on the final colour, pixels that fail stencil or depth
    // are dropped before any colour is computed.
    const bool lateTests = raster & (RasterAlphaTest | RasterIndexTest);
    if (!lateTests && !AddStencilDepthStages(gc, list)) {
        // No pixel can be drawn, so spans are dropped here. The stage count and split are left as
        // they were, and the drivers that read them are not installed.
        stages.ProcessSpanProc = NopProc;
        return;
    }
    if (rgba)
        list.Add((raster & RasterSmooth) ? ShadeSpanSmooth : ShadeSpanFlat,
                 (raster & RasterSmooth) ? ShadeSpanSmooth : ShadeSpanFlat);
    else
        list.Add((raster & RasterSmooth) ? ShadeIndexSpanSmooth : ShadeIndexSpanFlat,
                 (raster & RasterSmooth) ? ShadeIndexSpanSmooth : ShadeIndexSpanFlat);
    if (raster & RasterTexture) list.Add(TextureSpan, TextureSpanMasked);
    if (raster & RasterFogFragment) {
        if (gc->Attrib.Hints.FogHint == GL_NICEST)
            list.Add(FogSpanPerPixel, FogSpanPerPixelMasked);
        else
            list.Add(FogSpanInterpolated, FogSpanInterpolatedMasked);
    }
    // Stencil and depth wait until the alpha or index test has run, so a pixel rejected by its
    // colour leaves both buffers unchanged. If both test bits are set, the alpha test is the one
    // added.
    if (lateTests) {
        if (raster & RasterAlphaTest)
            list.Add(AlphaTestSpan, AlphaTestSpanMasked);
        else
            list.Add(IndexTestSpan, IndexTestSpanMasked);
        if (!AddStencilDepthStages(gc, list)) {
            stages.ProcessSpanProc = NopProc;
            return;
        }
    }

    const bool both = gc->BufferControl.DrawBothBuffers != 0;
    // Taken before the colour operations are added, because fetching, blending and storing depend
    // on the target buffer.
    if (both) stages.SpanStageSplit = list.count;
    // The stages come from this one buffer but run on front and back alike when both are drawn, so
    // the two must suit the same procedures. With no buffer the list ends without a store.
    if (const ColorBuffer* draw = SpanStoreBuffer(gc)) {
        if (draw->SpanColorOps) AddColorOpStages(gc, draw, list);
        list.Add(draw->ColorSpanStoreStage[0], draw->ColorSpanStoreStage[1]);
    }
    stages.SpanStageCount = list.count;
    if (both) {
        stages.ProcessSpanProc = ProcessSpanTwoBuffers;
    } else {
        // With one buffer the split sits at the end: all stages count as shared and none are left
        // to repeat.
        stages.SpanStageSplit = stages.SpanStageCount;
        stages.ProcessSpanProc = ProcessSpan;
    }
}
