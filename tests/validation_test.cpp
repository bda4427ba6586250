// Validation: the raster mode word and vertex needs computed from the state,
// the software pickers' choices, and which steps a set of dirty bits runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip/hw_picker_targets.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "raster/software_pickers.h"
#include "raster/validate_state.h"

// The pickers' targets in parts already built are ordinary references: the
// compiler knows their addresses are not null, so a misspelt name fails the
// build rather than falling back to NopProc or to the software path. (The
// sanitizer build, which comes with the undefined-behaviour checks, keeps
// every null test of an address, so the other builds check it.)
#ifndef __SANITIZE_ADDRESS__
static_assert(&RenderPointSmooth && &RenderPointSmoothAlt && &RenderPointWide && &RenderPointOneAlt &&
              &RenderPointOne && &RenderPointFogged);
static_assert(&RenderTriangleCulled && &RenderTriangleFillSmooth && &RenderTriangleFillFlat && &RenderTriangle &&
              &FillTriangle && &FillTriangleFogSmooth && &FillTriangleFogFlat && &ClipTriangle);
static_assert(&ShadeSpanSmooth && &ShadeSpanFlat && &ShadeIndexSpanSmooth && &ShadeIndexSpanFlat && &TextureSpan &&
              &TextureSpanMasked && &FogSpanPerPixel && &FogSpanPerPixelMasked && &FogSpanInterpolated &&
              &FogSpanInterpolatedMasked && &AlphaTestSpan && &AlphaTestSpanMasked && &IndexTestSpan &&
              &IndexTestSpanMasked);
static_assert(&BlendSpanGeneral && &BlendSpanMasked && &BlendSpanAlpha && &BlendSpanInvAlpha && &BlendSpanAlphaZero &&
              &BlendSpanAlphaOne);
static_assert(&FogFragment && &FogVertexColor && &FogFactorFromEye && &FogFactorFromEyeExp && &DepthTestProcTable &&
              &BuildAlphaTestTable && &BuildIndexTestTable && &ValidateLighting);
static_assert(&PickBlendProcs && &InstallFastPath);
#endif

namespace {

// Lives at namespace scope because the stub pickers are captureless lambdas stored in plain
// function pointers and can't hold a counter of their own. Its value outlasts a test, so a test
// that uses it must reset it first.
int OtherPicks = 0;

// The array procedures mark the records stale each time they are chosen.
constexpr uint32_t ArrayRecordsStale = 0x2;

}  // namespace

namespace {

// Gives each test a heap context holding a small, consistent drawing state: RGBA, 16-bit colour
// and depth, smooth shading, filled polygons and no enables. Tests change single fields from
// there, so altering a default here shifts the expected values in the tables below.
class Validation : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroed memory is part of the starting state: enable flags, alpha bits, keep mask, raster
        // mode flags and polygon offsets stay 0 unless a test sets them.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Visual.RgbaMode = 1;
        gc->Visual.HasDepth = 1;
        gc->Visual.DepthBits = 16;
        gc->Visual.DoubleBuffered = 1;
        // Two bytes per element is what makes dithering count in the raster flags and selects the
        // 16-bit line store.
        gc->FrontBuffer.Base.BufferElementSize = 2;
        // This pointer and the next both refer to the buffer embedded in the context, so a test
        // that edits FrontBuffer also edits the buffer being drawn to.
        gc->BufferControl.FrontColorBuffer = &gc->FrontBuffer;
        gc->DrawColorBuffer = &gc->FrontBuffer;
        gc->RenderMode = GL_RENDER;
        AttribState& a = gc->Attrib;
        a.Lighting.ShadeModel = GL_SMOOTH;
        // Sets the four mask bytes to 1, so no channel is write-protected and RasterWriteMask
        // stays out of the default flags.
        std::memset(a.Color.ColorWriteMask, 1, 4);
        a.Color.DrawBuffer = GL_BACK;
        a.Depth.DepthFunc = GL_LESS;
        a.Depth.DepthWriteMask = 1;
        a.Point.PointSizeInt = 1;
        a.Line.LineWidthInt = 1;
        a.Polygon.PolygonModeFront = a.Polygon.PolygonModeBack = GL_FILL;
        a.Polygon.FrontFace = GL_CCW;
        a.Polygon.CullFaceMode = GL_BACK;
        a.Hints.FogHint = GL_DONT_CARE;
        // The lights belong to the fixture, not the context, so freeing the context leaves them
        // alone and Fresh does not reset them. A position set by one case is still there in the
        // next, so a case that enables a light must set that light's position itself.
        a.Lighting.LightSources = lights;
        gc->Constants.MaxLights = 8;
    }
    void TearDown() override { std::free(gc); }
    // A context in the fixture's starting state again, for one case of a table.
    void Fresh() {
        // The old context has to be freed before SetUp overwrites the pointer, or it would leak.
        // Pointers into the old context are dead afterwards. The framework's own TearDown then
        // frees the context made last.
        TearDown();
        SetUp();
    }
    GLContext* gc = nullptr;
    LightSource lights[8] = {};
};

TEST_F(Validation, RasterModeFlagsFollowTheStateTable) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they receive the
        // context as an argument, which matters since Fresh replaces it between cases.
        void (*set)(GLContext*);
        uint32_t expected;
    } cases[] = {
        {"defaults", [](GLContext*) {}, RasterRgba | RasterSmooth | RasterSmoothHw},
        {"flat", [](GLContext* g) { g->Attrib.Lighting.ShadeModel = GL_FLAT; }, RasterRgba},
        {"blend with colour logic op sets logic op only",
         [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnableBlend | EnableColorLogicOp; },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterLogicOp},
        {"blend", [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnableBlend; },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterBlend},
        {"dither on 16 bits", [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnableDither; },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterDither},
        {"dither on 32 bits",
         [](GLContext* g) {
             // The same enable as the row above, but with four bytes per element the dither flag
             // must stay clear.
             g->Attrib.Enable.EnableFlags = EnableDither;
             g->FrontBuffer.Base.BufferElementSize = 4;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw},
        {"alpha mask byte 0 without alpha bits", [](GLContext* g) { g->Attrib.Color.ColorWriteMask[3] = 0; },
         RasterRgba | RasterSmooth | RasterSmoothHw},
        {"alpha mask byte 0 with alpha bits",
         [](GLContext* g) {
             // Alpha bits are 0 by default, so a closed alpha mask changes nothing in the previous
             // row. With 8 alpha bits there is something to protect and the write mask flag
             // appears.
             g->Attrib.Color.ColorWriteMask[3] = 0;
             g->Visual.AlphaBits = 8;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterWriteMask},
        {"depth test", [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnableDepthTest; },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterDepthTest | RasterDepthTestHw},
        {"depth test without a depth buffer",
         [](GLContext* g) {
             g->Attrib.Enable.EnableFlags = EnableDepthTest;
             g->Visual.HasDepth = 0;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw},
        {"polygon offset of -0 and 0 is not in effect",
         [](GLContext* g) {
             // Units are 0 from the zeroed context. Negative zero equals zero as a float but has a
             // nonzero bit pattern, so a test on raw bits would wrongly report an offset here.
             g->Attrib.Enable.EnableFlags = EnableDepthTest | EnablePolygonOffsetFill;
             g->Attrib.Polygon.PolygonOffsetFactor = -0.0f;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterDepthTest | RasterDepthTestHw},
        {"polygon offset",
         [](GLContext* g) {
             // One nonzero term is enough: units of 1 set the flag although the factor is still 0.
             g->Attrib.Enable.EnableFlags = EnableDepthTest | EnablePolygonOffsetFill;
             g->Attrib.Polygon.PolygonOffsetUnits = 1.0f;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterDepthTest | RasterDepthTestHw | RasterPolygonOffset},
        {"fog without texturing, hint don't care", [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnableFog; },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterFogVertex},
        {"fog, hint nicest",
         [](GLContext* g) {
             // The hint moves fog from the vertex flag to the fragment flag; the two are not set
             // together in these cases.
             g->Attrib.Enable.EnableFlags = EnableFog;
             g->Attrib.Hints.FogHint = GL_NICEST;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterFogFragment},
        {"colour index drops RGBA, blend and alpha test",
         [](GLContext* g) {
             // RGBA blending and alpha testing are enabled yet must not appear. The logic op flag
             // here comes from the index enable, as the colour logic op is left off.
             g->Visual.RgbaMode = 0;
             g->Visual.IndexMode = 1;
             g->Attrib.Enable.EnableFlags = EnableBlend | EnableAlphaTest | EnableIndexLogicOp | EnableIndexTest;
         },
         RasterSmooth | RasterSmoothHw | RasterLogicOp | RasterIndexTest},
        {"two-sided lighting",
         [](GLContext* g) {
             g->Attrib.Enable.EnableFlags = EnableLighting;
             g->Attrib.Lighting.LightModelState.TwoSide = 1;
         },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterTwoSided},
        {"stipples and culling",
         [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnablePolygonStipple | EnableLineStipple | EnableCullFace; },
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterPolygonStipple | RasterLineStipple | RasterCullFace},
    };
    // The whole word is compared, so an unexpected extra flag fails a case just as a lost one
    // does.
    for (const Case& c : cases) {
        Fresh();
        c.set(gc);
        EXPECT_EQ(ComputeRasterModeFlags(gc), c.expected) << c.what;
    }
}

TEST_F(Validation, FrontDrawingFollowsVisibleRectanglesOnlyWhenTheMaskCanResize) {
    BufferSet set{};
    // The set is zeroed, so it starts with no Resize function and front drawing alone must not
    // raise the flag.
    gc->DrawableBuffers = &set;
    gc->Attrib.Color.DrawBuffer = GL_FRONT;
    EXPECT_EQ(ComputeRasterModeFlags(gc) & RasterVisibleRects, 0u);
    // Installing the function is the only change between the two checks, which pins the flag on
    // its presence.
    set.VisibilityMask.Resize = [](SurfaceBuffer*, BufferSet*, uint32_t) -> uint32_t { return 1; };
    EXPECT_EQ(ComputeRasterModeFlags(gc) & RasterVisibleRects, RasterVisibleRects);
    // Resize stays installed here, so this shows that drawing to the back buffer is enough to
    // clear the flag.
    gc->Attrib.Color.DrawBuffer = GL_BACK;
    EXPECT_EQ(ComputeRasterModeFlags(gc) & RasterVisibleRects, 0u);
}

TEST_F(Validation, VertexNeedsFollowFogClipPlanesAndLighting) {
    struct Case {
        const char* what;
        void (*set)(GLContext*);
        // Expected words for unlit, front, back and flush. Where the flush word isn't 0 it is the
        // OR of the other three: the two-sided row gives 0x1019 | 0x101A = 0x101B.
        uint32_t unlit, front, back, flush;
    } cases[] = {
        {"nothing", [](GLContext*) {}, 0, 0, 0, 0},
        {"fog per vertex", [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnableFog; }, 0x50, 0x50, 0x50, 0x50},
        {"fog nicest",
         [](GLContext* g) {
             // Compared with the row above, nicest fog loses 0x40 and keeps 0x10, the same need
             // that a clip plane raises.
             g->Attrib.Enable.EnableFlags = EnableFog;
             g->Attrib.Hints.FogHint = GL_NICEST;
         },
         0x10, 0x10, 0x10, 0x10},
        {"a clip plane", [](GLContext* g) { g->Attrib.Enable.ClipPlaneEnableFlags = 0x4; }, 0x10, 0x10, 0x10, 0x10},
        {"lighting with a directional light",
         [](GLContext* g) {
             // A fourth coordinate of zero makes the light directional. Negative zero must count
             // as zero too; treating it as positional would add 0x10 and turn 0x9 into 0x19.
             g->Attrib.Enable.EnableFlags = EnableLighting;
             g->Attrib.Enable.LightEnableFlags = 0x1;
             g->Attrib.Lighting.LightSources[0].Position[3] = -0.0f;
         },
         0, 0x9, 0x9, 0x9},
        {"lighting with a positional light",
         [](GLContext* g) {
             // Bit 0x2 of the enable flags selects light 1, whose nonzero fourth coordinate adds
             // 0x10 to the lit words. The unlit word stays 0.
             g->Attrib.Enable.EnableFlags = EnableLighting;
             g->Attrib.Enable.LightEnableFlags = 0x2;
             g->Attrib.Lighting.LightSources[1].Position[3] = 1.0f;
         },
         0, 0x19, 0x19, 0x19},
        {"a positional light that is off does not count",
         [](GLContext* g) {
             // LightEnableFlags is left at 0, so the position of light 1 must be ignored and the
             // result is that of lighting alone.
             g->Attrib.Enable.EnableFlags = EnableLighting;
             g->Attrib.Lighting.LightSources[1].Position[3] = 1.0f;
         },
         0, 0x9, 0x9, 0x9},
        {"local viewer, two-sided",
         [](GLContext* g) {
             // No light is enabled, so the extra 0x1010 over plain lighting comes from these two
             // settings. Front and back differ only in their low bits, 0x1 against 0x2.
             g->Attrib.Enable.EnableFlags = EnableLighting;
             g->Attrib.Lighting.LightModelState.LocalViewer = 1;
             g->Attrib.Lighting.LightModelState.TwoSide = 1;
         },
         0, 0x1019, 0x101A, 0x101B},
        {"flat shading without the batch needs no flush",
         [](GLContext* g) {
             // Only the flush word drops to 0; the other three match the smooth-shaded fog row.
             g->Attrib.Enable.EnableFlags = EnableFog;
             g->Attrib.Lighting.ShadeModel = GL_FLAT;
         },
         0x50, 0x50, 0x50, 0},
    };
    for (const Case& c : cases) {
        Fresh();
        c.set(gc);
        ComputeVertexNeeds(gc);
        EXPECT_EQ(gc->Needs.NeedsUnlit, c.unlit) << c.what;
        EXPECT_EQ(gc->Needs.NeedsFront, c.front) << c.what;
        EXPECT_EQ(gc->Needs.NeedsBack, c.back) << c.what;
        EXPECT_EQ(gc->Needs.NeedsFlush, c.flush) << c.what;
    }
}

// Tells the validation steps apart by their traces: a stale mark left by the array picker, a
// counter raised by stub pickers, and a sentinel in the raster flags.
TEST_F(Validation, OnlyArrayBitsRunOnlyTheArrayPicker) {
    gc->Procs.PointPicker = [](GLContext*) { ++OtherPicks; };
    gc->Procs.VertexArrayPicker = [](GLContext*) { ++OtherPicks; };
    gc->Procs.PixelPicker = [](GLContext*) { ++OtherPicks; };
    OtherPicks = 0;
    gc->ClientArrays.ArrayFlags = 0;
    // Bit 0x200 on its own is the case that must take the short path through validation.
    gc->DirtyBits = 0x200;
    gc->TableDirtyBits = 0;
    // An arbitrary marker: if the raster flags were recomputed, this value would be overwritten
    // and the later comparison would fail.
    gc->Span.RasterModeFlags = 0xdead;
    ValidateState(gc);
    EXPECT_TRUE(gc->ClientArrays.ArrayFlags & ArrayRecordsStale) << "the array procedures were chosen";
    EXPECT_EQ(OtherPicks, 0);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_EQ(gc->Span.RasterModeFlags, 0xdeadu) << "nothing else was recomputed";

    // With the general bit everything runs and the words are cleared.
    gc->ClientArrays.ArrayFlags = 0;
    // This is 0x200 | 0x1, the array bit plus the general one. The array flags were zeroed just
    // before, since a mark left from the first run would let the next check pass by itself.
    gc->DirtyBits = 0x201;
    gc->TableDirtyBits = 0x1;
    ValidateState(gc);
    EXPECT_TRUE(gc->ClientArrays.ArrayFlags & ArrayRecordsStale);
    // The counter was still 0 after the first run, so 3 means one call for each of the three
    // stubs.
    EXPECT_EQ(OtherPicks, 3);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_EQ(gc->TableDirtyBits, 0u);
}

TEST_F(Validation, PointPickerTable) {
    struct Case {
        const char* what;
        void (*set)(GLContext*);
        // A null inner procedure means that the case makes no claim about that slot, and the loop
        // skips the check.
        RenderPointProcType proc, inner;
    } cases[] = {
        {"feedback", [](GLContext* g) { g->RenderMode = GL_FEEDBACK; }, FeedbackPoint, nullptr},
        {"smooth RGBA", [](GLContext* g) { g->Attrib.Enable.EnableFlags = EnablePointSmooth; }, RenderPointSmooth,
         nullptr},
        {"smooth index",
         [](GLContext* g) {
             g->Attrib.Enable.EnableFlags = EnablePointSmooth;
             g->Visual.RgbaMode = 0;
         },
         RenderPointSmoothAlt, nullptr},
        {"wide", [](GLContext* g) { g->Attrib.Point.PointSizeInt = 3; }, RenderPointWide, nullptr},
        {"textured", [](GLContext* g) { g->Span.RasterModeFlags = RasterTexture; }, RenderPointOneAlt, nullptr},
        {"one", [](GLContext*) {}, RenderPointOne, nullptr},
        {"fogged", [](GLContext* g) { g->Span.RasterModeFlags = RasterFogVertex; }, RenderPointFogged, RenderPointOne},
    };
    for (const Case& c : cases) {
        Fresh();
        c.set(gc);
        PickPointProcs(gc);
        EXPECT_EQ(gc->Procs.RenderPointProc, c.proc) << c.what;
        if (c.inner) EXPECT_EQ(gc->Procs.RenderPointInnerProc, c.inner) << c.what;
    }
    Fresh();
    gc->RenderMode = GL_SELECT;
    PickPointProcs(gc);
    EXPECT_EQ(gc->Procs.RenderPointProc, SelectPoint);
}

// Runs several picks on one context without Fresh, so state set for an earlier step, such as the
// raster flags, carries over until it is assigned again.
TEST_F(Validation, TrianglePickerCullsFacesAndChoosesFills) {
    gc->Span.RasterModeFlags = RasterCullFace | RasterSmoothHw;
    // With both faces culled no triangle can be filled, so the fill procedure must be null and the
    // render procedure is the culling one.
    gc->Attrib.Polygon.CullFaceMode = GL_FRONT_AND_BACK;
    PickTriangleProcs(gc);
    EXPECT_EQ(gc->Procs.RenderTriangleProc, RenderTriangleCulled);
    EXPECT_EQ(gc->Procs.FillTriangleProc, nullptr);

    // Winding and vertical inversion cancel out: the first index is 1 exactly when one of GL_CCW
    // and yInverted holds but not both. GL_CCW with inversion gives 0, as does GL_CW without it.
    struct Facing {
        uint32_t frontFace;
        uint8_t yInverted;
        uint8_t first, facing;
    } facings[] = {{GL_CW, 0, 0, 0}, {GL_CCW, 1, 0, 0}, {GL_CW, 1, 1, 1}, {GL_CCW, 0, 1, 1}};
    for (const Facing& f : facings) {
        gc->Attrib.Polygon.CullFaceMode = GL_BACK;
        gc->Attrib.Polygon.FrontFace = f.frontFace;
        gc->YInverted = f.yInverted;
        PickTriangleProcs(gc);
        // The culled face is named by the cull mode, so it stays 1 for GL_BACK in all four rows
        // while the face indices swap.
        EXPECT_EQ(gc->Span.CulledFace, 1);
        EXPECT_EQ(gc->Span.FaceIndex[0], f.first);
        EXPECT_EQ(gc->Span.FaceIndex[1], 1 - f.first);
        EXPECT_EQ(gc->PolygonFacing, f.facing);
        EXPECT_EQ(gc->Procs.RenderTriangleProc, RenderTriangleFillSmooth);
        EXPECT_EQ(gc->Procs.FillTriangleProc, FillTriangle);
    }
    gc->Attrib.Polygon.PolygonModeBack = GL_LINE;
    // Dropping the cull flag gives a culled face of 2, which matches neither face index. The line
    // mode on the back forces the general RenderTriangle, and fog puts its own fill outside with
    // the ordinary fill in the inner slot.
    gc->Span.RasterModeFlags = RasterFogVertex | RasterSmoothHw;
    PickTriangleProcs(gc);
    EXPECT_EQ(gc->Span.CulledFace, 2);
    EXPECT_EQ(gc->Span.PolygonModeBackByte, 1);
    EXPECT_EQ(gc->Procs.RenderTriangleProc, RenderTriangle);
    EXPECT_EQ(gc->Procs.FillTriangleProc, FillTriangleFogSmooth);
    EXPECT_EQ(gc->Procs.FillTriangleInnerProc, FillTriangle);
}

TEST_F(Validation, LinePickerBuildsStageListsAndDrawsNothingUnderDepthNever) {
    // No smooth flag is set, which is why flat shading is expected in the list. Stippling and
    // depth testing each add a stage.
    gc->Span.RasterModeFlags = RasterRgba | RasterLineStipple | RasterDepthTest;
    PickLineProcs(gc);
    // A reference into the context, so it shows the results of each later pick; it holds only
    // because this test never calls Fresh.
    const ContextProcs& p = gc->Procs;
    // Copies just the counted entries, so the comparison covers the length of the list as well as
    // its order.
    const std::vector<SpanStageProc> plain(p.LineStages, p.LineStages + p.LineStageCount);
    EXPECT_EQ(plain, (std::vector<SpanStageProc>{LineStippleStage, LinePositionStage, LineDepthTestStage,
                                                  ShadeSpanFlat, StoreLine16}));
    // The stippled list keeps the positions of the plain one: the stipple stage at 0 becomes a
    // no-op and the store at 4 its masked form.
    EXPECT_TRUE(IsNopProc(p.LineStagesStippled[0]));
    EXPECT_EQ(p.LineStagesStippled[4], StoreLine16Masked);
    EXPECT_EQ(p.LineStageSplitFirst, p.LineStageCount);
    EXPECT_EQ(p.ProcessLineProc, ProcessLine);

    // A buffer with bits to keep takes the general store; three stages use the short runner.
    gc->Span.RasterModeFlags = RasterRgba;
    // A nonzero keep mask rules out the direct 16-bit store. Without stipple and depth test the
    // five stages shrink to three, with the store at index 2.
    gc->FrontBuffer.KeepMask = 0x1F;
    PickLineProcs(gc);
    EXPECT_EQ(p.LineStageCount, 3);
    EXPECT_EQ(p.LineStages[2], LineStoreStage);
    EXPECT_EQ(p.ProcessLineProc, ProcessLine3);

    gc->Span.RasterModeFlags = RasterRgba | RasterDepthTest;
    // No fragment can pass this depth function, so the whole line procedure becomes a no-op. The
    // depth test flag set above is needed for the function to matter.
    gc->Attrib.Depth.DepthFunc = GL_NEVER;
    PickLineProcs(gc);
    EXPECT_TRUE(IsNopProc(p.ProcessLineProc));
}

// The index is the function's offset from GL_NEVER, plus 8 when depth writes are off, plus 16 for
// the 24-bit and 32-bit depths. GL_GEQUAL without writes at 32 bits gives 6 + 8 + 16 = 30.
TEST_F(Validation, DepthPickerIndexesByFunctionWritesAndWidth) {
    struct Case {
        uint32_t func;
        uint8_t write;
        uint32_t bits;
        int32_t index;
    } cases[] = {{GL_NEVER, 1, 16, 0}, {GL_LESS, 1, 16, 1}, {GL_ALWAYS, 0, 16, 15}, {GL_LEQUAL, 1, 24, 19},
                 {GL_GEQUAL, 0, 32, 30}};
    // Fresh is not needed here, as each case assigns all three inputs.
    for (const Case& c : cases) {
        gc->Attrib.Depth.DepthFunc = c.func;
        gc->Attrib.Depth.DepthWriteMask = c.write;
        gc->Visual.DepthBits = c.bits;
        EXPECT_EQ(PickDepthTestProc(gc), c.index) << c.func;
        // Besides returning the index, the picker must copy the chosen function into the depth
        // buffer object.
        EXPECT_EQ(gc->DepthBufferObj.DepthFunc, c.func);
    }
}

}  // namespace
