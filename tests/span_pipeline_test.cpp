// The polygon span pipeline: the stage lists the picker builds for a table
// of states, the two drivers over masks and stipple, and the results of the
// stages on small spans.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context/float_bits.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/depth_buffer.h"
#include "raster/fragment_ops.h"
#include "raster/picker_targets.h"
#include "raster/span_pipeline.h"
#include "raster/span_stages.h"
#include "raster/stencil_buffer.h"
#include "tests/depth_rule.h"

namespace {

// Every window coordinate handed to the pipeline carries this bias: SetSpan adds it to the span
// start and the tests add it to the clip box. It is 192 x 32, so the low five bits of a biased
// coordinate equal those of the window coordinate.
constexpr int32_t Bias = 6144;
// Width is three mask words of 32 pixels and also the length of the one depth row and the one
// stencil row, so a span given to a depth or stencil stage must satisfy x + length <= 96.
constexpr int32_t Width = 96, Height = 40;

// The block is not zeroed. It comes from malloc so that TearDown can hand the test tables of the
// front buffer straight to std::free.
void* TestAlloc(GLContext*, size_t size) { return std::malloc(size); }
void TestFree(GLContext*, void* block) { std::free(block); }

// What the store stages of the test buffers saw: the target and, per pixel
// of the span, the colour when live or nothing.
struct StoredSpan {
    // A borrowed pointer into the context, usable until TearDown frees it.
    ColorBuffer* target;
    // Pixel numbers counted from the start of the span, not window x.
    std::vector<int32_t> live;
    // Runs parallel to live: colors[k] holds the four channels of pixel live[k], not of pixel k.
    std::vector<std::vector<float>> colors;
};
// A stage is a plain function that receives just the context, so the record has to be global.
// SetUp empties it, and tests that run several spans clear it themselves between cases.
std::vector<StoredSpan> StoredSpans;

// One body serves both lists. The plain form takes the whole span as live and never looks at the
// mask; the masked form records the pixels whose bit is set. Returning 0 tells the driver that no
// pixel was killed.
template <bool Masked>
uint8_t CaptureStore(GLContext* gc) {
    const SpanState& span = gc->Span;
    // The target is read when the store runs, which is how the two-buffer test learns which buffer
    // the driver had selected for that pass.
    StoredSpan s{span.SpanTarget, {}, {}};
    for (int32_t i = 0; i < span.SpanLength; ++i) {
        // The mask runs from the top bit down: pixel 0 is bit 31 of word 0, and pixel 35 is word 1
        // with 0x80000000 >> 3 = 0x10000000.
        if (Masked && !(span.SpanMask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
        s.live.push_back(i);
        s.colors.emplace_back(span.SpanColors[i], span.SpanColors[i] + 4);
    }
    // A span with no live pixel is still recorded, so an empty StoredSpans proves that the store
    // stage did not run at all, not merely that it found nothing to store.
    StoredSpans.push_back(s);
    return 0;
}
// The picker test compares stages by address, so each slot needs its own function: the A forms go
// into slot 0, used by the plain list, and the B forms into slot 1, used by the stippled list.
uint8_t StoreA(GLContext* gc) { return CaptureStore<false>(gc); }
uint8_t StoreB(GLContext* gc) { return CaptureStore<true>(gc); }
uint8_t FetchA(GLContext*) { return 0; }
uint8_t FetchB(GLContext*) { return 0; }

// A stage after the split that changes the colours it sees.
template <bool Masked>
uint8_t Brighten(GLContext* gc) {
    SpanState& span = gc->Span;
    for (int32_t i = 0; i < span.SpanLength; ++i) {
        if (Masked && !(span.SpanMask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
        // The change is made in place and adds up, so a second pass over already brightened
        // colours would give +20. That is what lets the two-buffer test see whether the second
        // buffer started from the unbrightened colours.
        for (int c = 0; c < 4; ++c) span.SpanColors[i][c] += 10.0f;
    }
    return 0;
}

// Each test gets a zeroed context with two colour buffers, one row of depth and one of stencil.
// Tests with independent cases call TearDown and SetUp in the loop; the framework's own calls
// around the test body keep the pairs balanced.
class SpanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No constructor runs, and whatever SetUp does not assign stays zero or null. The tests
        // rely on this for YInverted, DrawBothBuffers, SpanColorOps, SpanZ and the texture
        // procedure.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        StoredSpans.clear();
        gc->Services.Alloc = TestAlloc;
        gc->Services.Free = TestFree;
        ContextConstants& c = gc->Constants;
        c.WindowBiasX = c.WindowBiasY = Bias;
        c.WindowHeight = Height;
        // 256 entries at scale 1 match the alpha range of 0 to 255 given to the buffers below.
        c.AlphaTableSize = 256;
        c.AlphaTableScale = 1.0f;
        gc->ClipBox[0] = Bias;
        gc->ClipBox[1] = Bias;
        // The right and top edges are exclusive: a box ending at 30 contains pixel 29 but not
        // pixel 30.
        gc->ClipBox[2] = Bias + Width;
        gc->ClipBox[3] = Bias + Height;
        // While this is set the picker leaves WindowClipSpan out of the list; the picker case on
        // window clipping clears it.
        gc->ViewportInsideWindow = 1;
        PixelModeRecord& v = gc->Visual;
        v.RgbaMode = 1;
        v.HasDepth = v.HasStencil = 1;
        v.StencilBits = 8;

        // Both buffers are set up alike, so a stage list cannot reveal which of them it was built
        // for; tests that care compare SpanTarget instead.
        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) {
            b->Base.BufferOwner = gc;
            b->ColorSpanStoreStage[0] = StoreA;
            b->ColorSpanStoreStage[1] = StoreB;
            b->ColorFetchDestStage[0] = FetchA;
            b->ColorFetchDestStage[1] = FetchB;
            b->RedMax = b->GreenMax = b->BlueMax = b->AlphaMax = 255;
            b->AlphaScale = 255.0f;
        }
        gc->BufferControl.FrontColorBuffer = &gc->FrontBuffer;
        gc->BufferControl.BackColorBuffer = &gc->BackBuffer;
        gc->DrawColorBuffer = &gc->FrontBuffer;

        InitDepthBuffer16(&gc->DepthBufferObj);
        // The largest 16-bit depth, so under GL_LESS any smaller depth passes on a fresh row.
        depth.assign(Width, 0xFFFF);
        InitStencilBuffer(&gc->StencilBufferObj);
        stencil.assign(Width, 0);

        AttribState& a = gc->Attrib;
        // The values from here on let everything through and change nothing: alpha and stencil
        // always pass, the blend factors one and zero yield the source, and the stencil operations
        // keep the byte. A test sets just the state it is about.
        a.Depth.DepthFunc = GL_LESS;
        a.Depth.DepthWriteMask = 1;
        a.Color.DrawBuffer = GL_FRONT;
        a.Color.AlphaFunc = GL_ALWAYS;
        a.Color.LogicOp = GL_COPY;
        a.Color.BlendSrc = GL_ONE;
        a.Color.BlendDst = GL_ZERO;
        std::memset(a.Color.ColorWriteMask, 1, 4);
        StencilAttribs& s = a.Stencil;
        s.StencilFunc = GL_ALWAYS;
        s.StencilValueMask = s.StencilWriteMask = 0xFF;
        s.StencilFail = s.StencilDepthFail = s.StencilDepthPass = GL_KEEP;

        // The -1 fill is a value the tests do not expect from a stage, so a pixel that was never
        // written is easy to recognise.
        colors.assign(size_t(SpanMaxPixels) * 4, -1.0f);
        destColors.assign(size_t(SpanMaxPixels) * 4, -1.0f);
        mask.assign(SpanMaskWords, 0xFFFFFFFFu);
        SpanState& span = gc->Span;
        // The span borrows the storage of the vectors, viewing the flat floats as rows of four
        // channels. Resizing colors, destColors or mask after this point would leave the context
        // with dangling pointers.
        span.SpanColors = reinterpret_cast<float(*)[4]>(colors.data());
        span.SpanDestColors = reinterpret_cast<float(*)[4]>(destColors.data());
        span.SpanMask = mask.data();
        span.SpanTarget = &gc->FrontBuffer;
        SetSpan(0, 0, 8);
    }
    void TearDown() override {
        // This has to come before the context is freed, since it works through gc. The two frees
        // below also cover tests that built no table: the pointers are then still null from
        // calloc, which std::free accepts.
        ReleaseStencilTables(&gc->StencilBufferObj.Base, gc);
        std::free(gc->FrontBuffer.AlphaTestTable);
        std::free(gc->FrontBuffer.IndexTestTable);
        std::free(gc);
    }
    // A span of length pixels from window (x, y), depth and stencil
    // addresses at the row's pixel x.
    void SetSpan(int32_t x, int32_t y, int32_t length) {
        // y reaches SpanY but not the addresses, because there is a single depth row and a single
        // stencil row. The mask and SpanDone are left as they were, so a test that calls stages
        // directly must prepare both.
        SpanState& span = gc->Span;
        span.SpanX = Bias + x;
        span.SpanY = Bias + y;
        span.SpanLength = length;
        span.SpanDepthAddr = reinterpret_cast<uint8_t*>(depth.data() + x);
        span.SpanStencilAddr = stencil.data() + x;
    }
    void UseIndex(int32_t indexMask) {
        gc->Visual.RgbaMode = 0;
        gc->Visual.IndexMode = 1;
        // In colour index mode the red maximum doubles as the index mask: 15 means four index
        // bits, 0xFF eight.
        gc->FrontBuffer.RedMax = gc->BackBuffer.RedMax = indexMask;
    }
    void PickDepth(uint32_t function, bool write = true) {
        gc->Attrib.Depth.DepthFunc = function;
        // The table holds the eight comparison functions in the order of their GL values, first
        // the writing forms and then the test-only forms. GL_GEQUAL without writes is entry 6 + 8
        // = 14. DepthWriteMask is not touched here, so tests that depend on it set it themselves.
        gc->Procs.SpanDepthTestProc = DepthTestProcTable[(function - GL_NEVER) + (write ? 0 : 8)];
    }
    float* Color(int32_t i) { return &colors[size_t(i) * 4]; }
    float* Dest(int32_t i) { return &destColors[size_t(i) * 4]; }
    // Installs a list by hand, bypassing the picker. Both vectors must have the same length,
    // because twins is read at the indexes of plain. A negative split means the stage count, so
    // that no stage lies after the split. The driver is not stored; the tests call it directly.
    void SetList(std::vector<SpanStageProc> plain, std::vector<SpanStageProc> twins, int32_t split = -1) {
        SpanStageList& list = gc->Procs.SpanList;
        for (size_t i = 0; i < plain.size(); ++i) {
            list.SpanStages[i] = plain[i];
            list.SpanStagesStippled[i] = twins[i];
        }
        list.SpanStageCount = int32_t(plain.size());
        list.SpanStageSplit = split < 0 ? int32_t(plain.size()) : split;
    }

    GLContext* gc = nullptr;
    std::vector<float> colors, destColors;
    std::vector<uint32_t> mask;
    std::vector<uint16_t> depth;
    std::vector<uint8_t> stencil;
};

// --- The picker -------------------------------------------------------------------

TEST_F(SpanTest, PickerBuildsBothListsForTheState) {
    // The clip stage has a no-op as its twin. It stands first and the driver begins in the plain
    // list, so a switch can come only after it, but the slot must be filled to keep the indexes of
    // both lists aligned.
    const SpanStageProc nop = NopAs<SpanStageProc>();
    struct Case {
        const char* name;
        uint32_t raster;
        // Runs on a fresh context before the picker, and so overrides the defaults of SetUp.
        void (*state)(GLContext*);
        std::vector<SpanStageProc> plain, twins;
        // Index of the first stage that is repeated per buffer. It equals the stage count for a
        // single buffer.
        int32_t split;
        void (*driver)(GLContext*);
    };
    // The expected lists fix the order of the stages as well as their choice. Without a late test,
    // stencil and depth come before shading, so killed pixels cost no colour work; an alpha or
    // index test needs the shaded value, which pushes stencil and depth behind it.
    const Case cases[] = {
        {"flat RGBA", RasterRgba, [](GLContext*) {}, {ShadeSpanFlat, StoreA}, {ShadeSpanFlat, StoreB}, 2,
         ProcessSpan},
        {"window clip, stipple, depth before shading", RasterRgba | RasterSmooth | RasterPolygonStipple | RasterDepthTest,
         [](GLContext* g) { g->ViewportInsideWindow = 0; },
         {WindowClipSpan, StippleSpan, DepthSpan, ShadeSpanSmooth, StoreA},
         {nop, StippleSpanMasked, DepthSpanMasked, ShadeSpanSmooth, StoreB}, 5, ProcessSpan},
        {"stencil with offset depth", RasterRgba | RasterStencilTest | RasterDepthTest | RasterPolygonOffset,
         [](GLContext*) {}, {StencilTestSpan, DepthStencilOffsetSpan, ShadeSpanFlat, StoreA},
         {StencilTestSpanMasked, DepthStencilOffsetSpanMasked, ShadeSpanFlat, StoreB}, 4, ProcessSpan},
        {"stencil with depth", RasterRgba | RasterStencilTest | RasterDepthTest, [](GLContext*) {},
         {StencilTestSpan, DepthStencilSpan, ShadeSpanFlat, StoreA},
         {StencilTestSpanMasked, DepthStencilSpanMasked, ShadeSpanFlat, StoreB}, 4, ProcessSpan},
        {"stencil without depth", RasterRgba | RasterStencilTest, [](GLContext*) {},
         {StencilTestSpan, StencilPassSpan, ShadeSpanFlat, StoreA},
         {StencilTestSpanMasked, StencilPassSpanMasked, ShadeSpanFlat, StoreB}, 4, ProcessSpan},
        {"offset depth", RasterRgba | RasterDepthTest | RasterPolygonOffset, [](GLContext*) {},
         {DepthOffsetSpan, ShadeSpanFlat, StoreA}, {DepthOffsetSpanMasked, ShadeSpanFlat, StoreB}, 3, ProcessSpan},
        {"stencil and GL_NEVER depth still runs", RasterRgba | RasterStencilTest | RasterDepthTest,
         [](GLContext* g) { g->Attrib.Depth.DepthFunc = GL_NEVER; },
         {StencilTestSpan, DepthStencilSpan, ShadeSpanFlat, StoreA},
         {StencilTestSpanMasked, DepthStencilSpanMasked, ShadeSpanFlat, StoreB}, 4, ProcessSpan},
        {"alpha test moves depth after texture and fog",
         RasterRgba | RasterAlphaTest | RasterDepthTest | RasterTexture | RasterFogFragment,
         [](GLContext* g) { g->Attrib.Hints.FogHint = GL_NICEST; },
         {ShadeSpanFlat, TextureSpan, OrNop(FogSpanPerPixel), AlphaTestSpan, DepthSpan, StoreA},
         {ShadeSpanFlat, TextureSpanMasked, OrNop(FogSpanPerPixelMasked), AlphaTestSpanMasked, DepthSpanMasked,
          StoreB},
         6, ProcessSpan},
        {"index test with stencil, interpolated fog", RasterIndexTest | RasterStencilTest | RasterFogFragment,
         [](GLContext* g) {
             // Clearing RgbaMode selects the index shading stages, and GL_FASTEST selects
             // interpolated fog where GL_NICEST in the case above selects fog per pixel.
             g->Visual.RgbaMode = 0;
             g->Attrib.Hints.FogHint = GL_FASTEST;
         },
         {ShadeIndexSpanFlat, OrNop(FogSpanInterpolated), IndexTestSpan, StencilTestSpan, StencilPassSpan, StoreA},
         {ShadeIndexSpanFlat, OrNop(FogSpanInterpolatedMasked), IndexTestSpanMasked, StencilTestSpanMasked,
          StencilPassSpanMasked, StoreB},
         6, ProcessSpan},
        {"both buffers split before the store", RasterRgba | RasterSmooth | RasterDepthTest,
         [](GLContext* g) {
             // Drawing to both buffers changes the driver and moves the split to 2, the index of
             // the store: depth and shading run once and only the store is repeated.
             g->BufferControl.DrawBothBuffers = 1;
             g->DrawColorBuffer = &g->BackBuffer;
         },
         {DepthSpan, ShadeSpanSmooth, StoreA}, {DepthSpanMasked, ShadeSpanSmooth, StoreB}, 2,
         ProcessSpanTwoBuffers},
        {"colour ops: write mask fetches once, then blend, dither, mask",
         RasterRgba | RasterWriteMask | RasterBlend | RasterDither,
         [](GLContext* g) {
             // Blending and the write mask both need the destination colour, yet the expected list
             // has one fetch, placed before the first of them. Dithering precedes the write mask,
             // so channels taken from the destination are not dithered again.
             g->FrontBuffer.SpanColorOps = 1;
             g->Attrib.Color.BlendSrc = GL_SRC_ALPHA;
             g->Attrib.Color.BlendDst = GL_ONE_MINUS_SRC_ALPHA;
         },
         {ShadeSpanFlat, FetchA, OrNop(BlendSpanAlpha), DitherSpan, WriteMaskSpan, StoreA},
         {ShadeSpanFlat, FetchB, OrNop(BlendSpanMasked), DitherSpanMasked, WriteMaskSpan, StoreB}, 6, ProcessSpan},
        {"colour ops: a blend that never reads the destination fetches nothing", RasterRgba | RasterBlend,
         [](GLContext* g) { g->FrontBuffer.SpanColorOps = 1; },
         {ShadeSpanFlat, OrNop(BlendSpanGeneral), RoundSpan, StoreA},
         {ShadeSpanFlat, OrNop(BlendSpanMasked), RoundSpanMasked, StoreB}, 4, ProcessSpan},
        {"colour ops: a source factor on the destination fetches", RasterRgba | RasterBlend,
         [](GLContext* g) {
             g->FrontBuffer.SpanColorOps = 1;
             // The destination factor is still GL_ZERO from SetUp, so the source factor alone is
             // what makes the fetch necessary here.
             g->Attrib.Color.BlendSrc = GL_DST_COLOR;
         },
         {ShadeSpanFlat, FetchA, OrNop(BlendSpanGeneral), RoundSpan, StoreA},
         {ShadeSpanFlat, FetchB, OrNop(BlendSpanMasked), RoundSpanMasked, StoreB}, 5, ProcessSpan},
        {"colour ops: additive alpha", RasterRgba | RasterBlend,
         [](GLContext* g) {
             g->FrontBuffer.SpanColorOps = 1;
             g->Attrib.Color.BlendSrc = GL_SRC_ALPHA;
             // A source alpha factor with a destination factor of one has a plain stage of its
             // own. The masked list uses the same BlendSpanMasked for every blend case.
             g->Attrib.Color.BlendDst = GL_ONE;
         },
         {ShadeSpanFlat, FetchA, OrNop(BlendSpanAlphaOne), RoundSpan, StoreA},
         {ShadeSpanFlat, FetchB, OrNop(BlendSpanMasked), RoundSpanMasked, StoreB}, 5, ProcessSpan},
        {"colour ops in colour index", RasterLogicOp | RasterWriteMask | RasterDither | RasterSmooth,
         [](GLContext* g) {
             // For indexes the dither stage precedes the logic operation, so the bitwise operation
             // works on whole indexes. LogicOp is still GL_COPY here; the raster flag, not the
             // operation, brings the stage into the list.
             g->Visual.RgbaMode = 0;
             g->FrontBuffer.SpanColorOps = 1;
         },
         {ShadeIndexSpanSmooth, FetchA, DitherIndexSpan, LogicOpSpan, WriteMaskIndexSpan, StoreA},
         {ShadeIndexSpanSmooth, FetchB, DitherIndexSpanMasked, LogicOpSpanMasked, WriteMaskIndexSpan, StoreB}, 6,
         ProcessSpan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context per case keeps the state set by one lambda from leaking into the next.
        TearDown();
        SetUp();
        c.state(gc);
        gc->Span.RasterModeFlags = c.raster;
        PickSpanStages(gc);
        const SpanStageList& list = gc->Procs.SpanList;
        // This must stop the case on a mismatch, since the two comparisons below read as many
        // entries as the count says.
        ASSERT_EQ(list.SpanStageCount, int32_t(c.plain.size()));
        EXPECT_EQ(std::vector<SpanStageProc>(list.SpanStages, list.SpanStages + list.SpanStageCount), c.plain);
        EXPECT_EQ(std::vector<SpanStageProc>(list.SpanStagesStippled, list.SpanStagesStippled + list.SpanStageCount),
                  c.twins);
        EXPECT_EQ(list.SpanStageSplit, c.split);
        EXPECT_EQ(list.ProcessSpanProc, c.driver);
    }
}

// With GL_NEVER and no stencil test there is nothing a span could write, so the picker installs a
// no-op driver. With stencil the span still has to run for its depth-fail operation, which the
// picker table covers.
TEST_F(SpanTest, DepthNeverWithoutStencilDrawsNothing) {
    const uint32_t rasters[] = {RasterRgba | RasterDepthTest, RasterRgba | RasterDepthTest | RasterAlphaTest,
                                RasterRgba | RasterDepthTest | RasterPolygonOffset};
    for (uint32_t raster : rasters) {
        // A real driver is installed first, so the no-op found afterwards must have been put there
        // by the picker.
        gc->Procs.SpanList.ProcessSpanProc = ProcessSpan;
        gc->Attrib.Depth.DepthFunc = GL_NEVER;
        gc->Span.RasterModeFlags = raster;
        PickSpanStages(gc);
        EXPECT_TRUE(IsNopProc(gc->Procs.SpanList.ProcessSpanProc)) << raster;
    }
}

// --- The drivers ----------------------------------------------------------------

std::vector<std::string> Calls;
std::string PlainResults, TwinResults;  // '1' returns non-zero, 'd' also sets SpanDone

// Logs P or T for the list it sits in, followed by its position, and then answers with the
// character at that position of the list's result string. The strings must therefore have a
// character for each position used.
template <int Position, bool Twin>
uint8_t Recorder(GLContext* gc) {
    Calls.push_back((Twin ? "T" : "P") + std::to_string(Position));
    const char r = (Twin ? TwinResults : PlainResults)[Position];
    // The d case sets the flag and still returns non-zero, because the return value tests just for
    // '0'.
    if (r == 'd') gc->Span.SpanDone = 1;
    return r != '0';
}

// In the plain list a non-zero result switches to the twin of the next position, and ends the span
// only if SpanDone is set too. In the twin list a non-zero result ends the span by itself: with
// 1000 and 0010 the calls are P0, T1, T2 and no T3.
TEST_F(SpanTest, ProcessSpanSwitchesToTheTwinsOnceAndStopsWhenDone) {
    const SpanStageProc nop = NopAs<SpanStageProc>();
    struct Case {
        const char* plain;
        const char* twins;
        // Puts a no-op at position 2 of both lists. The characters for that position are then
        // never read, which is why 0010 causes no switch.
        bool nopAt2;
        std::vector<std::string> calls;
    } cases[] = {
        {"0000", "0000", false, {"P0", "P1", "P2", "P3"}},
        {"0100", "0000", false, {"P0", "P1", "T2", "T3"}},
        {"0d00", "0000", false, {"P0", "P1"}},
        {"0001", "0000", false, {"P0", "P1", "P2", "P3"}},
        {"1000", "0010", false, {"P0", "T1", "T2"}},
        {"1000", "0d00", false, {"P0", "T1"}},
        {"0100", "0000", true, {"P0", "P1", "T3"}},  // an absent stage is skipped
        {"0010", "0000", true, {"P0", "P1", "P3"}},  // and never switches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plain) + " / " + c.twins);
        Calls.clear();
        PlainResults = c.plain;
        TwinResults = c.twins;
        SetList({Recorder<0, false>, Recorder<1, false>, c.nopAt2 ? nop : Recorder<2, false>, Recorder<3, false>},
                {Recorder<0, true>, Recorder<1, true>, c.nopAt2 ? nop : Recorder<2, true>, Recorder<3, true>});
        // The driver has to clear the flag itself. If it did not, the first non-zero result of a
        // plain stage would look like the end of the span, and 0100 would stop after P1 instead of
        // going on to T2.
        gc->Span.SpanDone = 1;  // left over from an earlier span
        ProcessSpan(gc);
        EXPECT_EQ(Calls, c.calls);
    }
}

// The rule of glPolygonStipple: window pixel (x, y) is drawn when bit
// (x mod 32, y mod 32) of the pattern is set, bit 31 - x of row word y.
bool StippleBit(const GLContext* gc, int32_t x, int32_t y) {
    // Both coordinates wrap at 32: x = 33 gives column 1, which is bit 30 of the row word.
    return (gc->PolygonStippleWords[y & 31] >> (31 - (x & 31))) & 1;
}

// The cases vary the alignment between the pattern, which follows window x, and the mask, which
// follows the span. A span from x = 31 takes its first pixel from the last column, so the mask
// word is made up of two pieces of the row word.
TEST_F(SpanTest, StippleIsAnchoredToWindowCoordinatesAndCombinesWithTheClip) {
    // Irregular rows make a shifted column or a wrong row show up as a different set of live
    // pixels.
    for (uint32_t r = 0; r < 32; ++r) gc->PolygonStippleWords[r] = 0x9E3779B9u * (r + 1) ^ (r << 7);
    struct Case {
        int32_t x, y, length;
        int32_t clipX0;  // window x of the clip box's left edge
        bool inverted;
    } cases[] = {{0, 0, 1, 0, false},   {5, 3, 40, 0, false},  {31, 7, 33, 0, false}, {33, 31, 70, 0, false},
                 {2, 9, 64, 0, true},   {17, 20, 50, 30, false}, {4, 5, 70, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " length " << c.length << " clip " << c.clipX0
                                          << (c.inverted ? " inverted" : ""));
        // In an inverted drawable the row is mirrored before the pattern is looked up: y = 9
        // becomes 40 - 1 - 9 = 30, and y = 5 becomes 34, which wraps to row 2.
        gc->YInverted = c.inverted;
        gc->ClipBox[0] = Bias + c.clipX0;
        StoredSpans.clear();
        // With a mask of zeros, live pixels can come only from what the stages write during this
        // span.
        std::fill(mask.begin(), mask.end(), 0u);
        SetSpan(c.x, c.y, c.length);
        // With a left clip edge the clip stage writes the mask first and the driver moves on to
        // the masked stipple, which has to combine its bits with it. For x = 4 and an edge at 40
        // the first 36 pixels are dead: the whole first word and four bits of the second.
        if (c.clipX0)
            SetList({WindowClipSpan, StippleSpan, ShadeSpanFlat, StoreA},
                    {NopAs<SpanStageProc>(), StippleSpanMasked, ShadeSpanFlat, StoreB});
        else
            SetList({StippleSpan, ShadeSpanFlat, StoreA}, {StippleSpanMasked, ShadeSpanFlat, StoreB});
        ProcessSpan(gc);
        // A y-inverted drawable counts its rows from the top.
        const int32_t glY = c.inverted ? Height - 1 - c.y : c.y;
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < c.length; ++i)
            if (c.x + i >= c.clipX0 && StippleBit(gc, c.x + i, glY)) expected.push_back(i);
        ASSERT_EQ(StoredSpans.size(), 1u);
        EXPECT_EQ(StoredSpans[0].live, expected);
    }
}

// A row without any set bit ends the span at the stipple stage; a row of ones keeps all 20 pixels.
TEST_F(SpanTest, AnEmptyStippleRowDropsTheSpan) {
    gc->PolygonStippleWords[3] = 0;
    gc->PolygonStippleWords[4] = 0xFFFFFFFFu;
    SetList({StippleSpan, ShadeSpanFlat, StoreA}, {StippleSpanMasked, ShadeSpanFlat, StoreB});
    SetSpan(10, 3, 20);
    ProcessSpan(gc);
    // The capture stage records even spans without live pixels, so this shows that the driver
    // stopped before the store.
    EXPECT_TRUE(StoredSpans.empty());
    EXPECT_EQ(gc->Span.SpanDone, 1);
    SetSpan(10, 4, 20);
    ProcessSpan(gc);
    ASSERT_EQ(StoredSpans.size(), 1u);
    EXPECT_EQ(StoredSpans[0].live.size(), 20u);
}

// The right edge is cut by shortening the span, which needs no mask: 10 pixels from x = 25 against
// an edge at 30 leave 5 and the result is 0. The left edge is cut by dead mask bits, so SpanX and
// the buffer addresses stay valid: from x = 6 against an edge at 10, the first 4 bits are cleared.
TEST_F(SpanTest, WindowClipCutsTheSpanToTheClipBox) {
    struct Case {
        int32_t x, length;
        int32_t x0, x1;  // window
        uint8_t result, done;
        int32_t lengthAfter;
        uint32_t word0, word1;  // mask words written, when result is 1 and not done
    } cases[] = {
        {10, 20, 10, 30, 0, 0, 20, 0, 0},                    // exactly inside
        {30, 5, 10, 30, 1, 1, 5, 0, 0},                      // right of the box
        {2, 8, 10, 30, 1, 1, 8, 0, 0},                       // left of the box
        {25, 10, 10, 30, 0, 0, 5, 0, 0},                     // cut at x1
        {6, 10, 10, 30, 1, 0, 10, 0x0FFFFFFFu, 0},           // first 4 dead
        {0, 50, 36, 40, 1, 0, 40, 0u, 0x0FFFFFFFu},          // cut at x1, first 36 dead
        {0, 64, 32, 96, 1, 0, 64, 0u, 0xFFFFFFFFu},          // the whole first word dead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "+" << c.length << " in " << c.x0 << ".." << c.x1);
        // The filler differs from each expected word, so a word the stage failed to write is
        // noticed.
        std::fill(mask.begin(), mask.end(), 0x12345678u);
        gc->ClipBox[0] = Bias + c.x0;
        gc->ClipBox[2] = Bias + c.x1;
        SetSpan(c.x, 0, c.length);
        // Stages called directly have no driver to reset the flag for them.
        gc->Span.SpanDone = 0;
        EXPECT_EQ(WindowClipSpan(gc), c.result);
        EXPECT_EQ(gc->Span.SpanDone, c.done);
        EXPECT_EQ(gc->Span.SpanLength, c.lengthAfter);
        // The mask has a meaning only when the stage returned non-zero and pixels are left. After
        // a result of 0 the caller treats the whole span as live.
        if (c.result && !c.done) {
            EXPECT_EQ(mask[0], c.word0);
            // A second mask word belongs to the span only beyond 32 pixels.
            if (c.lengthAfter > 32) EXPECT_EQ(mask[1], c.word1);
        }
    }
}

TEST_F(SpanTest, TwoBufferDriverStoresTheSameColoursIntoBothBuffers) {
    struct Case {
        const char* name;
        bool rgba;
        bool stippled;  // a stipple before the split kills some pixels
    } cases[] = {{"RGBA", true, false}, {"RGBA stippled", true, true}, {"index stippled", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredSpans.clear();
        gc->Span.RasterModeFlags = c.rgba ? RasterRgba : 0;
        // Four pixels live, four dead, repeated: over 40 pixels 20 survive, namely those whose
        // number has bit 2 clear. It is row 2 because the span lies at y = 2.
        gc->PolygonStippleWords[2] = 0xF0F0F0F0u;
        SpanState& span = gc->Span;
        // The steps are exact binary fractions, so the colours are exact in float however the
        // shading stage accumulates them, and the test can compare for equality.
        const float start[4] = {1.0f, 2.0f, 3.0f, 4.0f}, step[4] = {1.0f, 0.5f, 0.25f, 2.0f};
        std::memcpy(span.SpanColor, start, sizeof start);
        std::memcpy(span.SpanColorDx, step, sizeof step);
        SetSpan(0, 2, 40);
        const SpanStageProc shade = c.rgba ? ShadeSpanSmooth : ShadeIndexSpanSmooth;
        // The split is the index of Brighten. Stipple and shading run once, while Brighten and the
        // store run for each buffer, so the driver must give the second pass the colours as they
        // were at the split.
        if (c.stippled)
            SetList({StippleSpan, shade, Brighten<false>, StoreA}, {StippleSpanMasked, shade, Brighten<true>, StoreB}, 2);
        else
            SetList({shade, Brighten<false>, StoreA}, {shade, Brighten<true>, StoreB}, 1);
        ProcessSpanTwoBuffers(gc);
        ASSERT_EQ(StoredSpans.size(), 2u);
        EXPECT_EQ(StoredSpans[0].target, &gc->FrontBuffer);
        EXPECT_EQ(StoredSpans[1].target, &gc->BackBuffer);
        EXPECT_EQ(StoredSpans[0].live, StoredSpans[1].live);
        EXPECT_EQ(StoredSpans[0].live.size(), c.stippled ? 20u : 40u);
        // Index shading fills the first channel alone; the other three say nothing about the
        // driver.
        const int channels = c.rgba ? 4 : 1;
        for (size_t k = 0; k < StoredSpans[1].live.size(); ++k) {
            const int32_t i = StoredSpans[1].live[k];
            if (c.stippled) EXPECT_TRUE((i & 4) == 0) << i;
            for (int ch = 0; ch < channels; ++ch) {
                EXPECT_EQ(StoredSpans[0].colors[k][ch], StoredSpans[1].colors[k][ch]);
                // Adding 10 exactly once is the point: pixel 3 has red 1 + 3 x 1 + 10 = 14 in both
                // buffers, where a second pass over changed colours would give 24.
                EXPECT_EQ(StoredSpans[1].colors[k][ch], start[ch] + float(i) * step[ch] + 10.0f) << i;
            }
        }
    }
}

// When the stipple row is empty, the driver must skip the part after the split for the second
// buffer as well as for the first.
TEST_F(SpanTest, TwoBufferDriverStoresNothingWhenTheTestsKillEverything) {
    gc->PolygonStippleWords[2] = 0;
    SetSpan(0, 2, 10);
    SetList({StippleSpan, ShadeSpanFlat, StoreA}, {StippleSpanMasked, ShadeSpanFlat, StoreB}, 2);
    ProcessSpanTwoBuffers(gc);
    EXPECT_TRUE(StoredSpans.empty());
}

// --- Stages on small spans ---------------------------------------------------------

TEST_F(SpanTest, ShadeStagesFillEveryPixel) {
    SpanState& span = gc->Span;
    const float start[4] = {10.0f, 20.0f, 30.0f, 40.0f}, step[4] = {0.5f, -1.0f, 0.25f, 2.0f};
    std::memcpy(span.SpanColor, start, sizeof start);
    std::memcpy(span.SpanColorDx, step, sizeof step);
    mask[0] = 0;  // shading ignores the mask
    struct Case {
        SpanStageProc stage;
        int channels;
        bool smooth;
    } cases[] = {{ShadeSpanSmooth, 4, true}, {ShadeSpanFlat, 4, false}, {ShadeIndexSpanSmooth, 1, true},
                 {ShadeIndexSpanFlat, 1, false}};
    for (const Case& c : cases) {
        std::fill(colors.begin(), colors.end(), -7.0f);
        SetSpan(0, 0, 5);
        EXPECT_EQ(c.stage(gc), 0);
        // The loop looks one pixel past the span. That pixel, and channels 1 to 3 in the index
        // cases, must still hold the filler -7.
        for (int32_t i = 0; i < 6; ++i)
            for (int ch = 0; ch < 4; ++ch) {
                const float expected =
                    i == 5 || ch >= c.channels ? -7.0f : start[ch] + (c.smooth ? float(i) * step[ch] : 0.0f);
                EXPECT_EQ(Color(i)[ch], expected) << i << " " << ch;
            }
    }
}

TEST_F(SpanTest, DitherAndRoundStagesQuantiseToTheBufferChannels) {
    // Dither: min((trunc(c x 16 + 0.5) + matrix[y & 3][x & 3]) >> 4, max).
    gc->FrontBuffer.RedMax = 31;
    // The channel maxima differ, so a stage that used one maximum for all channels would be
    // caught.
    gc->FrontBuffer.GreenMax = 63;
    gc->FrontBuffer.BlueMax = 31;
    gc->FrontBuffer.AlphaMax = 255;
    struct Pixel {
        float in[4];
        // In the first pixel 10.3 gives trunc(165.3) + 12 = 177, and 177 >> 4 = 11, while 10.2
        // gives 163 + 12 = 175 and so 10. The matrix value decides which way a fraction goes.
        float dithered[4];  // at window (x, 1): matrix row {12, 4, 14, 6}
        // Plain rounding is to the nearest value with halves going up, 2.5 to 3 and 2.49 to 2,
        // held between 0 and the channel maximum.
        float rounded[4];
    };
    const Pixel pixels[] = {
        // x & 3 = 0: +12
        {{10.3f, 10.2f, 0.0f, 200.0f}, {11.0f, 10.0f, 0.0f, 200.0f}, {10.0f, 10.0f, 0.0f, 200.0f}},
        // x & 3 = 1: +4
        {{10.7f, 62.9f, 31.9f, 255.0f}, {10.0f, 63.0f, 31.0f, 255.0f}, {11.0f, 63.0f, 31.0f, 255.0f}},
        // x & 3 = 2: +14; above the maxima, below zero
        {{40.0f, 70.0f, -3.0f, 300.0f}, {31.0f, 63.0f, 0.0f, 255.0f}, {31.0f, 63.0f, 0.0f, 255.0f}},
        // x & 3 = 3: +6
        {{2.5f, 2.49f, 5.6f, 0.2f}, {2.0f, 2.0f, 6.0f, 0.0f}, {3.0f, 2.0f, 6.0f, 0.0f}},
    };
    for (bool dither : {true, false}) {
        for (int32_t i = 0; i < 4; ++i) std::memcpy(Color(i), pixels[i].in, sizeof pixels[i].in);
        // Starting at x = 4 makes pixel i fall on matrix column i.
        SetSpan(4, 1, 4);
        EXPECT_EQ((dither ? DitherSpan : RoundSpan)(gc), 0);
        for (int32_t i = 0; i < 4; ++i)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(Color(i)[ch], dither ? pixels[i].dithered[ch] : pixels[i].rounded[ch])
                    << (dither ? "dither " : "round ") << i << " " << ch;
    }
    // The twins leave dead pixels alone.
    for (SpanStageProc twin : {DitherSpanMasked, RoundSpanMasked}) {
        for (int32_t i = 0; i < 4; ++i) std::memcpy(Color(i), pixels[i].in, sizeof pixels[i].in);
        // Clears the bit of pixel 1. Its input 10.7 must survive unchanged, while pixel 0 must
        // move off 10.3 whichever of the two stages runs.
        mask[0] = 0xBFFFFFFFu;
        twin(gc);
        EXPECT_EQ(Color(1)[0], 10.7f);
        EXPECT_NE(Color(0)[0], 10.3f);
    }
}

// An index beyond the largest one is held at 15. Masking it with the index bits instead would turn
// 16 into 0.
TEST_F(SpanTest, IndexDitherAndRoundKeepToTheIndexBits) {
    UseIndex(15);
    struct Case {
        float in;
        float dithered;  // at window (x, 2): matrix row {3, 11, 1, 9}
        float rounded;
    } cases[] = {
        {5.2f, 5.0f, 5.0f},    // 83.7 -> 83 + 3 = 86 >> 4
        {5.4f, 6.0f, 5.0f},    // 86.9 -> 86 + 11 = 97 >> 4
        {14.9f, 14.0f, 15.0f}, // 238.9 -> 238 + 1 = 239 >> 4
        {15.7f, 15.0f, 15.0f}, // 251.7 -> 251 + 9 = 260 >> 4 = 16, kept to 15
    };
    for (bool dither : {true, false}) {
        for (int32_t i = 0; i < 4; ++i) {
            Color(i)[0] = cases[i].in;
            // A marker in the second channel, to show that the index stages touch the first
            // channel only.
            Color(i)[1] = -5.0f;
        }
        SetSpan(0, 2, 4);
        (dither ? DitherIndexSpan : RoundIndexSpan)(gc);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(Color(i)[0], dither ? cases[i].dithered : cases[i].rounded) << i;
            EXPECT_EQ(Color(i)[1], -5.0f);
        }
    }
}

TEST_F(SpanTest, WriteMaskStagesTakeMaskedChannelsFromTheDestination) {
    const uint8_t writes[4] = {1, 0, 1, 0};
    std::memcpy(gc->Attrib.Color.ColorWriteMask, writes, 4);
    for (int32_t i = 0; i < 3; ++i)
        for (int ch = 0; ch < 4; ++ch) {
            // The destination values lie 100 above the colours, so each result tells where it came
            // from: with green masked, pixel 2 ends with 121 in green and keeps 22 in blue.
            Color(i)[ch] = float(10 * i + ch);
            Dest(i)[ch] = float(100 + 10 * i + ch);
        }
    SetSpan(0, 0, 3);
    EXPECT_EQ(WriteMaskSpan(gc), 0);
    for (int32_t i = 0; i < 3; ++i)
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Color(i)[ch], float((writes[ch] ? 0 : 100) + 10 * i + ch));

    UseIndex(0xFF);
    // The set bits come from the source and the clear ones from the destination: 0xAB and 0x3C
    // combine to 0x0B | 0x30 = 0x3B. For the second pixel 0x1F5 and 0x12 give 0x05 | 0x10 = 0x15.
    gc->Attrib.Color.IndexWriteMask = 0x0F;
    Color(0)[0] = float(0xAB);
    Dest(0)[0] = float(0x3C);
    Color(1)[0] = float(0x1F5);  // bits above the buffer's eight
    Dest(1)[0] = float(0x12);
    SetSpan(0, 0, 2);
    EXPECT_EQ(WriteMaskIndexSpan(gc), 0);
    EXPECT_EQ(Color(0)[0], float(0x3B));
    EXPECT_EQ(Color(1)[0], float(0x15));
}

TEST_F(SpanTest, LogicOpStageCombinesIndexesByTheSixteenOperations) {
    UseIndex(0xFF);
    // s = 1100, d = 1010 in the low bits, results within the eight index bits.
    struct Case {
        uint32_t op;
        // Operations that invert also set the high bits, cut to the index mask: GL_NOR of 1100 and
        // 1010 is the complement of 0x0E, which within eight bits is 0xF1.
        uint32_t result;
    } cases[] = {{GL_CLEAR, 0x00},         {GL_AND, 0x08},           {GL_AND_REVERSE, 0x04}, {GL_COPY, 0x0C},
                 {GL_AND_INVERTED, 0x02},  {GL_NOOP, 0x0A},          {GL_XOR, 0x06},         {GL_OR, 0x0E},
                 {GL_NOR, 0xF1},           {GL_EQUIV, 0xF9},         {GL_INVERT, 0xF5},      {GL_OR_REVERSE, 0xFD},
                 {GL_COPY_INVERTED, 0xF3}, {GL_OR_INVERTED, 0xFB},   {GL_NAND, 0xF7},        {GL_SET, 0xFF}};
    for (const Case& c : cases) {
        gc->Attrib.Color.LogicOp = c.op;
        for (int32_t i = 0; i < 2; ++i) {
            Color(i)[0] = 12.0f;
            Dest(i)[0] = 10.0f;
        }
        SetSpan(0, 0, 2);
        mask[0] = 0x7FFFFFFFu;
        EXPECT_EQ(LogicOpSpanMasked(gc), 0);
        EXPECT_EQ(Color(0)[0], 12.0f) << "dead pixel";
        EXPECT_EQ(Color(1)[0], float(c.result)) << c.op;
        // The plain stage now runs over the same pixels. Pixel 0 was dead until here and still
        // holds 12, so it gets the operation once. Pixel 1 has been through it already and is not
        // checked again.
        EXPECT_EQ(LogicOpSpan(gc), 0);
        EXPECT_EQ(Color(0)[0], float(c.result)) << c.op;
    }
}

// The test stage applies the fail operation itself and leaves passing bytes alone; the pass
// operation belongs to the later StencilPassSpan or to the depth stages.
TEST_F(SpanTest, StencilStagesApplyTheTablesToTheSpanBytes) {
    StencilAttribs& s = gc->Attrib.Stencil;
    s.StencilFunc = GL_EQUAL;
    s.StencilRef = 2;
    s.StencilFail = GL_INCR;
    s.StencilDepthPass = GL_REPLACE;
    // The stages work from tables, so the tables must be rebuilt after each change of the stencil
    // state.
    BuildStencilTables(gc);
    // Against the reference 2, pixels 0 and 2 pass and stay, while pixels 1 and 3 fail and are
    // incremented to 4 and 1.
    const uint8_t start[4] = {2, 3, 2, 0};
    std::memcpy(stencil.data(), start, 4);
    SetSpan(0, 0, 4);
    gc->Span.SpanDone = 0;
    // A plain test stage returns non-zero as soon as one pixel died, because the driver must then
    // change to the masked stages. SpanDone stays 0 while others live.
    EXPECT_EQ(StencilTestSpan(gc), 1);
    EXPECT_EQ(gc->Span.SpanDone, 0);
    EXPECT_EQ(mask[0], 0xAFFFFFFFu);  // pixels 1 and 3 dead, bits past the span set
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 4), (std::vector<uint8_t>{2, 4, 2, 1}));

    // The twin tests live pixels only.
    const uint8_t again[4] = {3, 3, 2, 0};
    std::memcpy(stencil.data(), again, 4);
    mask[0] = 0x7FFFFFFFu;
    // The twin is in the masked list already, so another dead pixel is no news: it returns
    // non-zero only when nothing is left. Pixel 0 was dead on entry and keeps its 3, although it
    // would have failed.
    EXPECT_EQ(StencilTestSpanMasked(gc), 0);
    EXPECT_EQ(mask[0] & 0xF0000000u, 0x20000000u);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 4), (std::vector<uint8_t>{3, 4, 2, 1}));
    // Pixel 2 is the last live one, and its byte 0 fails. The bits past the fourth pixel are still
    // set and must not count as live pixels.
    mask[0] = 0x2FFFFFFFu;
    stencil[2] = 0;
    EXPECT_EQ(StencilTestSpanMasked(gc), 1) << "nothing left";
    EXPECT_EQ(gc->Span.SpanDone, 1);

    std::memcpy(stencil.data(), start, 4);
    EXPECT_EQ(StencilPassSpan(gc), 0);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 4), (std::vector<uint8_t>{2, 2, 2, 2}));
    std::memcpy(stencil.data(), start, 4);
    // Pixels 1 and 3 are live and become 2; pixels 0 and 2 are dead but held 2 from the start. The
    // mask after this one has none of the four live, and the bytes stay as they were.
    mask[0] = 0x5FFFFFFFu;
    EXPECT_EQ(StencilPassSpanMasked(gc), 0);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 4), (std::vector<uint8_t>{2, 2, 2, 2}));
    std::memcpy(stencil.data(), start, 4);
    mask[0] = 0x0FFFFFFFu;
    StencilPassSpanMasked(gc);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 4), (std::vector<uint8_t>{2, 3, 2, 0}));
}

TEST_F(SpanTest, DepthStageTestsAndWritesThroughTheDepthProcedure) {
    SpanState& span = gc->Span;
    // Span depths are fixed point with 16 fraction bits, so the stored 16-bit value is the upper
    // half and 100 << 16 stores as 100.
    span.SpanZ = 100 << 16;
    span.SpanZDx = 10 << 16;
    // The step over a whole mask word of 32 pixels. It is kept apart from the pixel step, so the
    // two must be set together.
    span.SpanZDx32 = span.SpanZDx * 32;
    PickDepth(GL_LESS);
    std::fill(depth.begin(), depth.end(), 150);
    SetSpan(0, 0, 8);
    span.SpanDone = 0;
    EXPECT_EQ(DepthSpan(gc), 1);
    EXPECT_EQ(span.SpanDone, 0);
    // The depths are 100, 110 and so on up to 170 against 150. Pixel 5 is equal and fails GL_LESS,
    // so pixels 0 to 4 live: 11111000 in the top byte.
    EXPECT_EQ(mask[0], 0xF8FFFFFFu);
    EXPECT_EQ(std::vector<uint16_t>(depth.begin(), depth.begin() + 8),
              (std::vector<uint16_t>{100, 110, 120, 130, 140, 150, 150, 150}));

    // The twin skips dead pixels; nothing live left ends the span.
    std::fill(depth.begin(), depth.end(), 150);
    // Pixel 1 is dead on entry and must keep the stored 150, though its own depth of 110 would
    // pass.
    mask[0] = 0xBFFFFFFFu;
    EXPECT_EQ(DepthSpanMasked(gc), 0);
    EXPECT_EQ(mask[0], 0xB8FFFFFFu);
    EXPECT_EQ(depth[1], 150);
    std::fill(depth.begin(), depth.end(), 0);
    EXPECT_EQ(DepthSpanMasked(gc), 1);
    EXPECT_EQ(span.SpanDone, 1);
    // The plain stage reaches the same end: over stored zeros every pixel fails, the flag is set
    // again and the eight span bits are cleared.
    span.SpanDone = 0;
    EXPECT_EQ(DepthSpan(gc), 1);
    EXPECT_EQ(span.SpanDone, 1);
    EXPECT_EQ(mask[0], 0x00FFFFFFu);

    // With stencil: the depth-fail and depth-pass operations.
    gc->Attrib.Stencil.StencilDepthFail = GL_INCR;
    gc->Attrib.Stencil.StencilDepthPass = GL_REPLACE;
    gc->Attrib.Stencil.StencilRef = 9;
    BuildStencilTables(gc);
    std::fill(depth.begin(), depth.end(), 150);
    std::fill(stencil.begin(), stencil.end(), 3);
    // Pixels 0 to 4 pass and are replaced by 9, and pixels 5 to 7 fail and go from 3 to 4. The
    // ninth byte lies past the span and keeps its 3.
    EXPECT_EQ(DepthStencilSpan(gc), 1);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 9),
              (std::vector<uint8_t>{9, 9, 9, 9, 9, 4, 4, 4, 3}));
    std::fill(depth.begin(), depth.end(), 150);
    std::fill(stencil.begin(), stencil.end(), 3);
    mask[0] = 0x7FFFFFFFu;
    EXPECT_EQ(DepthStencilSpanMasked(gc), 0);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 8),
              (std::vector<uint8_t>{3, 9, 9, 9, 9, 4, 4, 4}));
}

// Depth 100 at pixel 0, one unit a pixel, over 40 pixels (two mask words)
// against stored 120: GL_LESS passes pixels 0 .. 19, GL_GEQUAL 20 .. 39.
// Bits past the span stay set; a test without depth writes keeps the buffer.
TEST_F(SpanTest, DepthStageMarksEveryMaskWordOfALongSpan) {
    // Twenty passing pixels fill the top 20 bits of word 0, giving 0xFFFFF000. GL_EQUAL passes
    // pixel 20 alone, which is bit 11, or 0x00000800. The eight pixels of the second word occupy
    // its top byte.
    const struct {
        uint32_t function;
        bool write;
        uint32_t words[2];
    } cases[] = {
        {GL_LESS, true, {0xFFFFF000u, 0x00FFFFFFu}},
        {GL_LESS, false, {0xFFFFF000u, 0x00FFFFFFu}},
        {GL_GEQUAL, true, {0x00000FFFu, 0xFFFFFFFFu}},
        {GL_EQUAL, false, {0x00000800u, 0x00FFFFFFu}},
    };
    SpanState& span = gc->Span;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.function << (c.write ? " writing" : ""));
        gc->Attrib.Depth.DepthWriteMask = c.write;
        PickDepth(c.function, c.write);
        span.SpanZ = 100 << 16;
        span.SpanZDx = 1 << 16;
        span.SpanZDx32 = 32 << 16;
        std::fill(depth.begin(), depth.end(), 120);
        SetSpan(0, 0, 40);
        // Starting from zeros makes sure that each set bit, including those past the span, was
        // written by the stage.
        std::fill(mask.begin(), mask.end(), 0u);
        span.SpanDone = 0;
        EXPECT_EQ(DepthSpan(gc), 1);
        EXPECT_EQ(span.SpanDone, 0);
        EXPECT_EQ(mask[0], c.words[0]);
        EXPECT_EQ(mask[1], c.words[1]);
        for (int32_t i = 0; i < 40; ++i) {
            const bool passed = (mask[i >> 5] << (i & 31)) & 0x80000000u;
            EXPECT_EQ(depth[i], c.write && passed ? 100 + i : 120) << i;
        }
        // Now no pixel can pass: 0xFFFF is above every span depth for GL_GEQUAL, and 0 is below
        // them for GL_LESS and never equal for GL_EQUAL.
        std::fill(depth.begin(), depth.end(), c.function == GL_GEQUAL ? 0xFFFF : 0);
        span.SpanDone = 0;
        EXPECT_EQ(DepthSpan(gc), 1);
        EXPECT_EQ(span.SpanDone, 1) << "no pixel left";
    }
}

// The twin over three mask words (one all live, two with dead pixels, bits
// set past the span's end): each live pixel passes by the depth rule on its
// own depth, 100 + i, against the stored value, and only live pixels that
// pass are written; dead pixels stay dead and keep their depth.
TEST_F(SpanTest, MaskedDepthStageTestsAndWritesOnlyLivePixels) {
    constexpr int32_t Length = 70;
    // The last word covers six pixels of the span, 64 to 69. Its pattern 101101 leaves 65 and 68
    // dead, and the set bits after them lie outside the span.
    const uint32_t masks[3] = {0xFFFFFFFFu, 0xF0F0A5C3u, 0xB7FFFFFFu};
    SpanState& span = gc->Span;
    for (const uint32_t function : DepthFunctions) {
        for (const bool write : {true, false}) {
            SCOPED_TRACE(testing::Message() << std::hex << function << (write ? " writing" : ""));
            gc->Attrib.Depth.DepthWriteMask = write;
            PickDepth(function, write);
            span.SpanZ = 100 << 16;
            span.SpanZDx = 1 << 16;
            span.SpanZDx32 = 32 << 16;
            std::vector<uint16_t> stored(Width);
            // The stored values cycle through 99 + i, 100 + i and 101 + i, so each comparison
            // function meets a smaller, an equal and a larger value in turn.
            for (int32_t i = 0; i < Width; ++i) stored[i] = uint16_t(100 + i + (i % 3) - 1);  // below, equal, above
            depth = stored;
            // Called after the assignment to depth, because the span's depth address is taken from
            // the vector's storage at this moment.
            SetSpan(0, 0, Length);
            std::copy(std::begin(masks), std::end(masks), mask.begin());
            span.SpanDone = 0;
            bool anyLeft = false;
            // The expected mask starts as a copy, so dead pixels and the bits past the span must
            // come back exactly as they went in.
            std::vector<uint32_t> expectedMask(std::begin(masks), std::end(masks));
            std::vector<uint16_t> expectedDepth = stored;
            for (int32_t i = 0; i < Length; ++i) {
                const uint32_t bit = 0x80000000u >> (i & 31);
                if (!(masks[i >> 5] & bit)) continue;
                const uint32_t z = uint32_t(100 + i);
                // The expectation comes from a separate rule applied pixel by pixel, not from the
                // procedure table under test.
                if (!DepthRulePasses(function, z, stored[i])) {
                    expectedMask[i >> 5] &= ~bit;
                    continue;
                }
                anyLeft = true;
                if (write) expectedDepth[i] = uint16_t(z);
            }
            // The masked stage answers 1 just when no live pixel passed, as with GL_NEVER.
            EXPECT_EQ(DepthSpanMasked(gc), anyLeft ? 0 : 1);
            EXPECT_EQ(span.SpanDone, anyLeft ? 0 : 1);
            EXPECT_EQ(std::vector<uint32_t>(mask.begin(), mask.begin() + 3), expectedMask);
            // The whole row is compared, including the pixels after the 70th, so a write past the
            // end of the span would show up.
            EXPECT_EQ(depth, expectedDepth);
        }
    }
}

TEST_F(SpanTest, DepthOfEachMaskWordIsRecomputedFromTheSpanStart) {
    // 1.5 depth units a pixel: the per-pixel step truncates to 1, every word
    // restarts at SpanZ + 48 units per word. The stored base is added.
    SpanState& span = gc->Span;
    span.SpanZ = 100 << 16;
    // 0x18000 is 1.5 in fixed point.
    span.SpanZDx = 0x18000;
    span.SpanZDx32 = 0x18000 * 32;
    gc->DepthBufferObj.DepthValueBase = 5;
    PickDepth(GL_ALWAYS);
    // 70 pixels reach into a third word. Pixel 31 is 100 + 31 steps of 1, plus the base of 5,
    // which is 136. Pixel 32 restarts at 100 + 48 + 5 = 153, so the truncation error does not
    // carry over from word to word.
    SetSpan(0, 0, 70);
    EXPECT_EQ(DepthSpan(gc), 0);
    const struct {
        int32_t pixel;
        uint16_t stored;
    } expected[] = {{0, 105}, {1, 106}, {31, 136}, {32, 153}, {63, 184}, {64, 201}, {69, 206}};
    for (const auto& e : expected) EXPECT_EQ(depth[e.pixel], e.stored) << e.pixel;
}

TEST_F(SpanTest, OffsetDepthIsHeldAtTheBoundsOutsideTheRange) {
    // The largest 16-bit depth in the upper half. As a signed number it is negative, so it has to
    // be understood as a bit pattern.
    const int32_t max = int32_t(0xFFFF0000u);
    struct Case {
        const char* name;
        uint32_t function;
        // The offset depth is a float in the same scale as SpanZ, that is, depth units times
        // 65536.
        float offsetZ, clamp, range;
        // The bounds are the depths taken where the offset value has left the range, before it
        // enters and after it leaves. Which of them is 0 and which is the maximum depends on the
        // sign of the depth step: in the last case the depth falls, so the bound ahead is 0.
        int32_t dzdx, behind, ahead;
        uint16_t storedBefore;
        // In the first case the depths run 1000 to 1003 and are then held at 0xFFFF. The cases
        // that start behind have -4 + i as the offset depth, so it reaches 0 at pixel 4 and 3 at
        // pixel 7, and the earlier pixels are held at 0.
        std::vector<uint16_t> storedAfter;
        uint32_t maskWord;
    } cases[] = {
        {"passes the maximum halfway: GL_LESS fails the held half without writing", GL_LESS, 1000.0f * 65536, 4.0f,
         100.0f, 1 << 16, 0, max, 0xFFFF, {1000, 1001, 1002, 1003, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xF0FFFFFFu},
        {"passes the maximum halfway: GL_LEQUAL tests the held half at the maximum", GL_LEQUAL, 1000.0f * 65536, 4.0f,
         100.0f, 1 << 16, 0, max, 0xFFFF, {1000, 1001, 1002, 1003, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFFFFFFu},
        {"starts behind: the first pixels at the behind bound", GL_LESS, -4.0f * 65536, 5.0f, 2.0f, 1 << 16, 0, max,
         0x8000, {0, 0, 0, 0, 0, 1, 2, 3}, 0xFFFFFFFFu},
        {"starts behind: GL_GREATER fails the run held at 0", GL_GREATER, -4.0f * 65536, 5.0f, 2.0f, 1 << 16, 0, max,
         0, {0, 0, 0, 0, 0, 1, 2, 3}, 0x07FFFFFFu},
        {"no clamp distance: the whole span at the ahead bound", GL_LESS, 500.0f * 65536, -1.0f, 0.0f, -(1 << 16),
         max, 0, 0x4000, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFFFFFFFFu},
    };
    SpanState& span = gc->Span;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(depth.begin(), depth.end(), c.storedBefore);
        PickDepth(c.function);
        span.OffsetZ = c.offsetZ;
        span.OffsetClampDistance = c.clamp;
        span.OffsetRangeDistance = c.range;
        span.SpanZDx = c.dzdx;
        span.SpanZDx32 = c.dzdx * 32;
        span.OffsetBoundBehind = c.behind;
        span.OffsetBoundAhead = c.ahead;
        SetSpan(0, 0, 8);
        span.SpanDone = 0;
        const uint8_t killed = DepthOffsetSpan(gc);
        // The result says whether any pixel was killed. Held pixels are tested like others: 0xFFFF
        // against a stored 0xFFFF fails GL_LESS but passes GL_LEQUAL, where the span comes through
        // whole.
        EXPECT_EQ(killed, c.maskWord != 0xFFFFFFFFu);
        // After a result of 0 the mask carries no information, so it is looked at only when a
        // pixel died.
        if (killed) EXPECT_EQ(mask[0], c.maskWord);
        EXPECT_EQ(std::vector<uint16_t>(depth.begin(), depth.begin() + 8), c.storedAfter);
    }

    // With stencil, the held half takes the depth-fail operation.
    gc->Attrib.Stencil.StencilDepthFail = GL_ZERO;
    gc->Attrib.Stencil.StencilDepthPass = GL_INCR;
    BuildStencilTables(gc);
    std::fill(depth.begin(), depth.end(), 0xFFFF);
    std::fill(stencil.begin(), stencil.end(), 5);
    PickDepth(GL_LESS);
    span.OffsetZ = 1000.0f * 65536;
    span.OffsetClampDistance = 4.0f;
    span.OffsetRangeDistance = 100.0f;
    span.SpanZDx = 1 << 16;
    span.SpanZDx32 = 32 << 16;
    span.OffsetBoundBehind = 0;
    span.OffsetBoundAhead = max;
    // The first four pixels pass and go from 5 to 6; the four held at the maximum fail GL_LESS
    // against 0xFFFF and are set to zero.
    EXPECT_EQ(DepthStencilOffsetSpan(gc), 1);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 8),
              (std::vector<uint8_t>{6, 6, 6, 6, 0, 0, 0, 0}));
    std::fill(depth.begin(), depth.end(), 0xFFFF);
    std::fill(stencil.begin(), stencil.end(), 5);
    // Pixels 0 and 1 are dead and keep 5. Pixels 2 and 3 still pass, so the masked stage returns 0
    // although the held pixels failed.
    mask[0] = 0x3FFFFFFFu;
    EXPECT_EQ(DepthStencilOffsetSpanMasked(gc), 0);
    EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 8),
              (std::vector<uint8_t>{5, 5, 6, 6, 0, 0, 0, 0}));
}

TEST_F(SpanTest, OffsetRunStartingInsideAWordFinishesThatWordFirst) {
    // 20 pixels at the behind bound, then the offset depth from 1000 at
    // pixel 20, 1.5 units a pixel: pixel 32 starts a new word 12 pixels on.
    SpanState& span = gc->Span;
    span.SpanZDx = 0x18000;
    span.SpanZDx32 = 0x18000 * 32;
    span.OffsetZ = 970.0f * 65536;  // 1000 - 20 x 1.5
    span.OffsetClampDistance = 30.0f;
    span.OffsetRangeDistance = 11.0f;
    span.OffsetBoundBehind = 0;
    span.OffsetBoundAhead = int32_t(0xFFFF0000u);
    PickDepth(GL_ALWAYS);
    // The sloped part begins at pixel 20, inside the first mask word, and then runs through a full
    // word and six pixels of a third.
    SetSpan(0, 0, 70);
    EXPECT_EQ(DepthOffsetSpan(gc), 0);
    // Within a word the step truncates to 1, so pixel 31 is 1000 + 11 = 1011. The next word starts
    // from the exact value 1000 + 12 x 1.5 = 1018, and the one after it another 48 on, at 1066.
    const struct {
        int32_t pixel;
        uint16_t stored;
    } expected[] = {{0, 0}, {19, 0}, {20, 1000}, {31, 1011}, {32, 1018}, {63, 1049}, {64, 1066}, {69, 1071}};
    for (const auto& e : expected) EXPECT_EQ(depth[e.pixel], e.stored) << e.pixel;
}

TEST_F(SpanTest, AlphaAndIndexTestsKillByTheirTables) {
    gc->Attrib.Color.AlphaFunc = GL_GEQUAL;
    gc->Attrib.Color.AlphaRef = 0.5f;  // 127.5, the byte 128: alphas that round to 128 and up pass
    BuildAlphaTestTable(gc);
    // 127.5 rounds to 128 and passes, 127.4 rounds to 127 and fails. 400 lies beyond the table and
    // must be treated as the largest alpha, so it passes.
    const float alphas[5] = {127.5f, 127.4f, 255.0f, 0.0f, 400.0f};
    for (int32_t i = 0; i < 5; ++i) Color(i)[3] = alphas[i];
    SetSpan(0, 0, 5);
    gc->Span.SpanDone = 0;
    EXPECT_EQ(AlphaTestSpan(gc), 1);
    EXPECT_EQ(mask[0], 0xAFFFFFFFu);
    EXPECT_EQ(gc->Span.SpanDone, 0);
    // Pixels 2 and 4 are live and both pass, so the masked test returns 0 and the mask stays the
    // same.
    mask[0] = 0x2FFFFFFFu;
    EXPECT_EQ(AlphaTestSpanMasked(gc), 0);
    EXPECT_EQ(mask[0], 0x2FFFFFFFu);
    // Pixel 0 is dead and pixel 1 fails, which empties the span. The set bits from pixel 2 on are
    // outside the two pixels and must not keep it alive.
    SetSpan(0, 0, 2);
    mask[0] = 0x7FFFFFFFu;
    EXPECT_EQ(AlphaTestSpanMasked(gc), 1);
    EXPECT_EQ(gc->Span.SpanDone, 1);

    UseIndex(0xFF);
    gc->Visual.IndexBits = 8;
    gc->Attrib.Color.IndexFunc = GL_NOTEQUAL;
    gc->Attrib.Color.IndexRef = 3.0f;
    BuildIndexTestTable(gc);
    // Indexes are truncated, unlike alphas, which are rounded: 3.9 looks up entry 3 and fails
    // together with 3.0 and the wrapped 259. Only 4.0 differs from the reference.
    const float indexes[4] = {3.0f, 3.9f, 4.0f, 259.0f};  // 259 wraps to 3 within the table
    for (int32_t i = 0; i < 4; ++i) Color(i)[0] = indexes[i];
    SetSpan(0, 0, 4);
    gc->Span.SpanDone = 0;
    EXPECT_EQ(IndexTestSpan(gc), 1);
    EXPECT_EQ(mask[0], 0x2FFFFFFFu);
    Color(2)[0] = 3.0f;
    SetSpan(0, 0, 3);
    EXPECT_EQ(IndexTestSpan(gc), 1);
    EXPECT_EQ(gc->Span.SpanDone, 1);
}

// A depth written before the alpha test would leave the depth of invisible pixels in the buffer.
// The picked list therefore runs the depth stage on the mask that the alpha test left, and pixels
// 0 to 2 keep 0xFFFF.
TEST_F(SpanTest, WithAnAlphaTestDepthIsWrittenOnlyForPassingPixels) {
    gc->Attrib.Color.AlphaFunc = GL_GEQUAL;
    gc->Attrib.Color.AlphaRef = 0.5f;
    BuildAlphaTestTable(gc);
    PickDepth(GL_LESS);
    SpanState& span = gc->Span;
    span.RasterModeFlags = RasterRgba | RasterSmooth | RasterAlphaTest | RasterDepthTest;
    PickSpanStages(gc);
    // Only alpha varies. It crosses the threshold of 128 between pixels 2 and 3.
    const float start[4] = {0, 0, 0, 100.0f}, step[4] = {0, 0, 0, 10.0f};
    std::memcpy(span.SpanColor, start, sizeof start);
    std::memcpy(span.SpanColorDx, step, sizeof step);
    span.SpanZ = 1000 << 16;
    span.SpanZDx = 1 << 16;
    span.SpanZDx32 = 32 << 16;
    SetSpan(0, 0, 6);
    // Runs the driver chosen by the picker, so this covers list building, the switch to the masked
    // stages and the stages together.
    gc->Procs.SpanList.ProcessSpanProc(gc);
    // Alpha 100, 110, 120 fail; 130, 140, 150 pass.
    EXPECT_EQ(std::vector<uint16_t>(depth.begin(), depth.begin() + 6),
              (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 1003, 1004, 1005}));
    ASSERT_EQ(StoredSpans.size(), 1u);
    EXPECT_EQ(StoredSpans[0].live, (std::vector<int32_t>{3, 4, 5}));
}

// Colour writes off: the tests still write depth and stencil, and no span
// reaches a colour store, whichever test comes late.
TEST_F(SpanTest, DrawBufferNoneWritesDepthAndStencilAndStoresNoColour) {
    // Without the alpha test, stencil and depth come first in the list; with it they come last.
    // Dropping the colour store must not drop them in either position.
    const uint32_t lateOrEarly[] = {0, RasterAlphaTest};
    for (uint32_t late : lateOrEarly) {
        SCOPED_TRACE(late);
        TearDown();
        SetUp();
        gc->Attrib.Color.DrawBuffer = GL_NONE;
        gc->Attrib.Stencil.StencilDepthPass = GL_REPLACE;
        gc->Attrib.Stencil.StencilRef = 7;
        BuildStencilTables(gc);
        // The alpha function is still GL_ALWAYS, so the table lets each pixel through and the test
        // changes just the order of the stages.
        BuildAlphaTestTable(gc);
        PickDepth(GL_LESS);
        SpanState& span = gc->Span;
        span.RasterModeFlags = RasterRgba | RasterDepthTest | RasterStencilTest | late;
        PickSpanStages(gc);
        span.SpanZ = 1000 << 16;
        span.SpanZDx = 0;
        span.SpanZDx32 = 0;
        // Four pixels, while the checks below read five entries: the fifth must keep its initial
        // depth and stencil value.
        SetSpan(0, 0, 4);
        gc->Procs.SpanList.ProcessSpanProc(gc);
        EXPECT_EQ(std::vector<uint16_t>(depth.begin(), depth.begin() + 5),
                  (std::vector<uint16_t>{1000, 1000, 1000, 1000, 0xFFFF}));
        EXPECT_EQ(std::vector<uint8_t>(stencil.begin(), stencil.begin() + 5), (std::vector<uint8_t>{7, 7, 7, 7, 0}));
        EXPECT_TRUE(StoredSpans.empty());
    }
}

struct Sample {
    float s, t, level;
};
std::vector<Sample> Samples;
// Stands in for a texture procedure. It notes the coordinates it was given and marks the red
// channel, which shows that it received the colour of the pixel itself.
void RecordSample(GLContext*, float* color, float s, float t, float level) {
    Samples.push_back({s, t, level});
    color[0] = 77.0f;
}

// The stage divides s, t and level by q. Zero, negative and denormal values of q are not divided
// by; the sample is then taken at 0, 0 with level 0. The smallest normal float still counts as
// usable: there 6 / q and -4 / q overflow to infinity, which compares equal on both sides.
TEST_F(SpanTest, TextureStageDividesByQAndSamplesTheOriginForUnusableQ) {
    gc->Procs.TextureProc = RecordSample;
    struct Case {
        float q;
        Sample expected;
    } cases[] = {
        {2.0f, {3.0f, -2.0f, 0.5f}},
        {0.5f, {12.0f, -8.0f, 2.0f}},
        {0.0f, {0, 0, 0}},
        {-0.0f, {0, 0, 0}},
        {-2.0f, {0, 0, 0}},
        {FromBits(0x00000001u), {0, 0, 0}},  // denormals, below and above 0x3FFFFF
        {FromBits(0x003FFFFEu), {0, 0, 0}},
        {FromBits(0x00400000u), {0, 0, 0}},
        {FromBits(0x007FFFFFu), {0, 0, 0}},
        {FromBits(0x00800000u), {6.0f / FromBits(0x00800000u), -4.0f / FromBits(0x00800000u),
                                  1.0f / FromBits(0x00800000u)}},
    };
    SpanState& span = gc->Span;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        Samples.clear();
        // The order is s, t, q and then the level term, which is also divided: q = 2 turns 6, -4
        // and 1 into 3, -2 and 0.5.
        const float tex[4] = {6.0f, -4.0f, c.q, 1.0f};
        std::memcpy(span.SpanTex, tex, sizeof tex);
        Color(0)[0] = 1.0f;
        SetSpan(0, 0, 1);
        EXPECT_EQ(TextureSpan(gc), 0);
        // An unusable q still produces one sample; the pixel is not skipped.
        ASSERT_EQ(Samples.size(), 1u);
        EXPECT_EQ(Samples[0].s, c.expected.s);
        EXPECT_EQ(Samples[0].t, c.expected.t);
        EXPECT_EQ(Samples[0].level, c.expected.level);
        EXPECT_EQ(Color(0)[0], 77.0f);
    }

    // The twin samples live pixels, the coordinates still stepping over dead ones.
    Samples.clear();
    const float tex[4] = {0.0f, 10.0f, 1.0f, 0.0f}, dx[4] = {1.0f, -1.0f, 0.0f, 0.25f};
    std::memcpy(span.SpanTex, tex, sizeof tex);
    std::memcpy(span.SpanTexDx, dx, sizeof dx);
    SetSpan(0, 0, 4);
    // Pixels 0 and 2 are live. The second sample must be two steps on, with s = 2, t = 10 - 2 = 8
    // and level 2 x 0.25 = 0.5; steps counted per live pixel would give s = 1.
    mask[0] = 0xAFFFFFFFu;
    EXPECT_EQ(TextureSpanMasked(gc), 0);
    ASSERT_EQ(Samples.size(), 2u);
    EXPECT_EQ(Samples[0].s, 0.0f);
    EXPECT_EQ(Samples[1].s, 2.0f);
    EXPECT_EQ(Samples[1].t, 8.0f);
    EXPECT_EQ(Samples[1].level, 0.5f);

    // Without a texture procedure the colours stay.
    gc->Procs.TextureProc = nullptr;
    Color(0)[0] = 1.0f;
    EXPECT_EQ(TextureSpan(gc), 0);
    EXPECT_EQ(Color(0)[0], 1.0f);
}

}  // namespace
