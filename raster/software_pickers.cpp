/*
 * Turns the GL state of a context into procedure pointers in gc->Procs, so that drawing can call
 * through a slot instead of choosing a routine each time. In feedback and selection modes, points,
 * lines and unculled triangles get their own procedures. For ordinary rendering the line picker
 * builds two parallel stage lists and the split points that go with them. Fog for points, and
 * vertex fog for lines and triangles, puts the real renderer in an inner slot and a wrapper in the
 * outer one. The pickers read gc->Span.RasterModeFlags as well as gc->Attrib, so both must be
 * current before they run.
 */
#include "raster/software_pickers.h"

#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/color_buffer.h"
#include "raster/picker_targets.h"

namespace {

uint32_t Raster(const GLContext* gc) { return gc->Span.RasterModeFlags; }
uint32_t Enables(const GLContext* gc) { return gc->Attrib.Enable.EnableFlags; }

bool AliasedLine(const GLContext* gc) { return !(Enables(gc) & EnableLineSmooth); }
// Antialiased lines do not count as wide: with EnableLineSmooth set and LineWidthInt 5 this is
// still false, and PickLineProcs sets them up like narrow ones.
bool WideLine(const GLContext* gc) { return AliasedLine(gc) && gc->Attrib.Line.LineWidthInt > 1; }

// Builds the two line stage lists side by side: every plain stage with the
// twin that honours the span mask.
struct LineListBuilder {
    ContextProcs& p;
    int32_t count = 0;
    void Add(SpanStageProc plain, SpanStageProc stippled) {
        // A full list ignores further stages, which keeps count within the LineStageSlots entries
        // of both arrays. OrNop fills a null twin with a procedure that does nothing, so a stage
        // has the same index in both lists.
        if (count >= static_cast<int32_t>(LineStageSlots)) return;
        p.LineStages[count] = OrNop(plain);
        p.LineStagesStippled[count] = OrNop(stippled);
        ++count;
    }
};

// The stencil and depth stages; false when nothing can pass the depth test.
bool AddStencilDepthStages(GLContext* gc, LineListBuilder& list) {
    const uint32_t raster = Raster(gc);
    const bool depth = raster & RasterDepthTest;
    if (depth && gc->Attrib.Depth.DepthFunc == GL_NEVER) return false;
    if (raster & RasterStencilTest) {
        // The stencil update depends on the depth result, so the test is followed by a combined
        // stencil and depth stage. Without a depth test the pass stage takes that place, as
        // passing pixels may still change the stencil value.
        list.Add(LineStencilTestStage, LineStencilTestStageMasked);
        if (depth)
            list.Add(LineStencilDepthStage, LineStencilDepthStageMasked);
        else
            list.Add(LineStencilPassStage, LineStencilPassStageMasked);
    } else if (depth) {
        list.Add(LineDepthTestStage, LineDepthTestStageMasked);
    }
    return true;
}

void AddLineStore(GLContext* gc, LineListBuilder& list) {
    const uint32_t raster = Raster(gc);
    const ColorBuffer* draw = SpanStoreBuffer(gc);
    // With no buffer to draw to, the list simply ends without a store.
    if (!draw) return;
    // The specialised stores are used only when nothing of the stored pixel has to be kept or
    // combined and no visible rectangles apply. All other cases go to the general LineStoreStage.
    const bool plainBuffer = draw->KeepMask == 0 && !(raster & (RasterVisibleRects | RasterBlend | RasterLogicOp));
    const uint32_t size = draw->Base.BufferElementSize;
    const bool dither = raster & RasterDither;
    // Shading, texture and fog can each change the colour along the line. For example, a one-byte
    // index buffer with smooth shading and no dither gets StoreLineIndex8Shaded.
    const bool varies = raster & (RasterSmooth | RasterTexture | RasterFogFragment);
    if (plainBuffer && gc->Visual.IndexMode && size == 1) {
        if (dither && varies)
            list.Add(StoreLineIndex8ShadedDither, StoreLineIndex8ShadedDitherMasked);
        else if (dither)
            list.Add(StoreLineIndex8Dither, StoreLineIndex8DitherMasked);
        else if (varies)
            list.Add(StoreLineIndex8Shaded, StoreLineIndex8ShadedMasked);
        else
            list.Add(StoreLineIndex8, StoreLineIndex8Masked);
    } else if (plainBuffer && gc->Visual.RgbaMode && size == 2) {
        // One dithering store serves flat and varying colours alike here, so dither is tested
        // before varies.
        if (dither)
            list.Add(StoreLine16Dither, StoreLine16DitherMasked);
        else if (varies)
            list.Add(StoreLine16Shaded, StoreLine16ShadedMasked);
        else
            list.Add(StoreLine16, StoreLine16Masked);
    } else {
        list.Add(LineStoreStage, LineStoreStageMasked);
    }
}

}  // namespace

void PickPointProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (gc->RenderMode == GL_FEEDBACK) {
        p.RenderPointProc = OrNop<RenderPointProcType>(FeedbackPoint);
        return;
    }
    if (gc->RenderMode == GL_SELECT) {
        p.RenderPointProc = OrNop<RenderPointProcType>(SelectPoint);
        return;
    }
    RenderPointProcType choice;
    // The order matters: smoothing wins over size, and size over texture. RenderPointWide checks
    // for texture itself, so only one-pixel points need two procedures. The index-mode smooth
    // renderer writes coverage into the low four bits of the index instead of scaling alpha.
    if (Enables(gc) & EnablePointSmooth)
        choice = gc->Visual.RgbaMode ? RenderPointSmooth : RenderPointSmoothAlt;
    else if (gc->Attrib.Point.PointSizeInt != 1)
        choice = RenderPointWide;
    else if (Raster(gc) & RasterTexture)
        choice = RenderPointOneAlt;
    else
        choice = RenderPointOne;
    if (Raster(gc) & (RasterFogFragment | RasterFogVertex)) {
        // RenderPointFogged swaps in a fogged colour and then calls the inner slot, so both slots
        // must be set together.
        p.RenderPointInnerProc = choice;
        p.RenderPointProc = RenderPointFogged;
    } else {
        p.RenderPointProc = choice;
    }
}

bool PickTriangleFacing(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    SpanState& span = gc->Span;
    const PolygonAttribs& polygon = gc->Attrib.Polygon;
    // 2 equals neither face number, so no face is culled unless the switch below stores 0 or 1.
    span.CulledFace = 2;
    if (Raster(gc) & RasterCullFace) {
        switch (polygon.CullFaceMode) {
            case GL_FRONT:
                span.CulledFace = 0;
                break;
            case GL_BACK:
                span.CulledFace = 1;
                break;
            case GL_FRONT_AND_BACK:
                // Both slots are filled here because the caller stops on false. The facing fields
                // and mode bytes below keep their earlier values.
                p.RenderTriangleProc = RenderTriangleCulled;
                p.FillTriangleProc = nullptr;
                return false;
            default:
                break;
        }
    }
    const bool upright = !gc->YInverted;
    // An inverted y axis mirrors the winding, so it flips the answer. With GL_CCW and no
    // inversion, false == true gives false and FaceIndex becomes {1, 0}; with inversion, false ==
    // false gives true and {0, 1}.
    const bool positiveIsFront = (polygon.FrontFace == GL_CW) == upright;
    span.FaceIndex[0] = positiveIsFront ? 0 : 1;
    span.FaceIndex[1] = positiveIsFront ? 1 : 0;
    gc->PolygonFacing = positiveIsFront ? 0 : 1;
    // The low four bits are enough to tell the modes apart: GL_POINT, GL_LINE and GL_FILL are
    // 0x1B00 to 0x1B02, so the byte is 0, 1 or 2.
    span.PolygonModeFrontByte = static_cast<uint8_t>(polygon.PolygonModeFront & 0xF);
    span.PolygonModeBackByte = static_cast<uint8_t>(polygon.PolygonModeBack & 0xF);
    return true;
}

void PickTriangleProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    const uint32_t raster = Raster(gc);
    const PolygonAttribs& polygon = gc->Attrib.Polygon;
    if (!PickTriangleFacing(gc)) return;
    if (gc->RenderMode == GL_FEEDBACK || gc->RenderMode == GL_SELECT) {
        p.RenderTriangleProc =
            OrNop<RenderTriangleProcType>(gc->RenderMode == GL_FEEDBACK ? FeedbackPolygon : SelectTriangle);
        p.FillTriangleProc = nullptr;
        return;
    }
    // The direct fill procedures require GL_FILL on both faces; a single face in line or point
    // mode sends all triangles through RenderTriangle.
    if (polygon.PolygonModeFront == GL_FILL && polygon.PolygonModeBack == GL_FILL)
        p.RenderTriangleProc = (raster & RasterSmoothHw) ? RenderTriangleFillSmooth : RenderTriangleFillFlat;
    else
        p.RenderTriangleProc = RenderTriangle;
    const RenderTriangleProcType fill =
        OrNop<RenderTriangleProcType>((Enables(gc) & EnablePolygonSmooth) ? FillTriangleSmooth : FillTriangle);
    if (raster & RasterFogVertex) {
        // The fog wrapper takes the fill slot and the real filler moves to the inner one, as for
        // points.
        p.FillTriangleInnerProc = fill;
        p.FillTriangleProc = (raster & RasterSmoothHw) ? FillTriangleFogSmooth : FillTriangleFogFlat;
    } else {
        p.FillTriangleProc = fill;
    }
}

void PickLineProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (gc->RenderMode == GL_FEEDBACK || gc->RenderMode == GL_SELECT) {
        p.RenderLineProc = OrNop<RenderLineProcType>(gc->RenderMode == GL_FEEDBACK ? FeedbackLine : SelectLine);
        return;
    }
    const uint32_t raster = Raster(gc);
    const bool aliased = AliasedLine(gc);
    const bool wide = WideLine(gc);
    p.RenderLineProc = OrNop<RenderLineProcType>(aliased ? RenderLine : RenderLineSmooth);

    LineListBuilder list{p};
    if (aliased && (raster & RasterLineStipple)) list.Add(LineStippleStage, nullptr);
    // The first split is 1 with a stipple stage and 0 without, so the stipple lies before it and
    // the position stage after it.
    p.LineStageSplitFirst = list.count;
    list.Add(LinePositionStage, LinePositionStageMasked);
    if (aliased && !AddStencilDepthStages(gc, list)) {
        // Nothing can pass, so the line is dropped at this slot. The return skips the stage count,
        // the continue procedures and the fog wrapper, which keep what they held.
        p.ProcessLineProc = NopAs<SpanStageProc>();
        return;
    }
    if (gc->Visual.RgbaMode)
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
    // Antialiased lines get their stencil and depth stages only after shading and coverage, while
    // aliased ones had them before shading.
    if (!aliased) {
        list.Add(LineCoverageStage, LineCoverageStageMasked);
        if (!AddStencilDepthStages(gc, list)) {
            p.ProcessLineProc = NopAs<SpanStageProc>();
            return;
        }
    }
    if (raster & RasterAlphaTest) list.Add(AlphaTestSpan, AlphaTestSpanMasked);
    if (raster & RasterIndexTest) list.Add(IndexTestSpan, IndexTestSpanMasked);
    // The store comes after this split, so it can run once per buffer while the stages before it
    // are shared.
    p.LineStageSplitSecond = list.count;
    AddLineStore(gc, list);
    p.LineStageCount = list.count;

    const bool both = gc->BufferControl.DrawBothBuffers != 0;
    SpanStageProc twoBuffers = both ? OrNop<SpanStageProc>(ProcessLineTwoBuffers) : NopAs<SpanStageProc>();
    SpanStageProc twoBuffersStippled =
        both ? OrNop<SpanStageProc>(ProcessLineTwoBuffersStippled) : NopAs<SpanStageProc>();
    // With one buffer there is nothing to repeat, so the split moves to the end of the list.
    if (!both) p.LineStageSplitSecond = p.LineStageCount;
    if (wide) {
        p.LineContinueProc = OrNop<SpanStageProc>(ProcessWideLine);
        p.LineContinueStippledProc = OrNop<SpanStageProc>(ProcessWideLineStippled);
        p.WideLineContinueProc = twoBuffers;
        p.WideLineContinueStippledProc = twoBuffersStippled;
    } else {
        p.LineContinueProc = twoBuffers;
        p.LineContinueStippledProc = twoBuffersStippled;
        // A narrow line leaves no stages between the two splits. Stipple, position, depth, shade
        // and store make a count of 5: a narrow line to one buffer ends with splits 5 and 5, a
        // wide one with 1 and 5, and a wide one to both buffers with 1 and 4.
        p.LineStageSplitFirst = p.LineStageSplitSecond;
    }
    // The three-stage driver fits the plainest lines, such as position, shade and store.
    p.ProcessLineProc =
        OrNop<SpanStageProc>(!wide && !both && p.LineStageCount == 3 ? ProcessLine3 : ProcessLine);
    if (raster & RasterFogVertex) {
        // This must follow the choice of RenderLineProc above, since the inner slot takes over
        // that value before the wrapper replaces it.
        p.RenderLineInnerProc = p.RenderLineProc;
        p.RenderLineProc =
            OrNop<RenderLineProcType>((raster & RasterSmoothHw) ? RenderLineFogSmooth : RenderLineFogFlat);
    }
}

void PickShadeModelProcs(GLContext* gc) {
    gc->Procs.ClipTriangleProc = ClipTriangle;
}

void PickSoftwareBitmapProc(GLContext* gc) {
    // RenderBitmapSoft is a weak symbol whose address is null when it is not linked in; OrNop then
    // installs the do-nothing procedure.
    gc->Procs.RenderBitmapProc = OrNop<decltype(gc->Procs.RenderBitmapProc)>(RenderBitmapSoft);
}

void PickFogProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (!(Enables(gc) & EnableFog)) {
        // Null marks fog as off; the point code tests these slots with Present before calling
        // them.
        p.FogFragmentProc = nullptr;
        p.FogVertexColorProc = nullptr;
        p.VertexFogProc = nullptr;
        return;
    }
    p.FogFragmentProc = FogFragment;
    p.FogVertexColorProc = FogVertexColor;
    // GL_NICEST needs no factor per vertex, matching the per-pixel fog stage the line and span
    // lists take under the same hint. Both exponential modes share FogFactorFromEyeExp.
    if (gc->Attrib.Hints.FogHint == GL_NICEST)
        p.VertexFogProc = nullptr;
    else
        p.VertexFogProc = gc->Attrib.Fog.FogMode == GL_LINEAR ? FogFactorFromEye : FogFactorFromEyeExp;
}

int32_t PickDepthTestProc(GLContext* gc) {
    DepthBuffer& depth = gc->DepthBufferObj;
    const uint32_t function = gc->Attrib.Depth.DepthFunc;
    // Stored before the buffer's own picker is called, which would otherwise find the earlier
    // function in the buffer it is handed.
    depth.DepthFunc = function;
    const int32_t index = DepthTestIndex(gc);
    // Without a depth buffer only this call is skipped; the span test is still installed and the
    // index returned.
    if (gc->Visual.HasDepth && depth.DepthPickProc) depth.DepthPickProc(gc, &depth, index);
    gc->Procs.SpanDepthTestProc = DepthTestProcTable[index];
    return index;
}
