// The chip's validation and pickers: which kinds of primitive the chip
// draws in which state, the register fields the group validations make of
// the GL enumerants, when they mark the registers for sending, and the
// vertex and flush procedures a chip context gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "chip/access_lock.h"
#include "chip/chip_io.h"
#include "chip/helvar_regs.h"
#include "chip/hw_picker_targets.h"
#include "chip/hw_lines.h"
#include "chip/hw_pickers.h"
#include "chip/hw_points.h"
#include "chip/hw_triangles.h"
#include "chip/hw_validate.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "geometry/clip_tests.h"
#include "geometry/vertex_completion.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/shared_record_stand_ins.h"
#include "texture/texture_object.h"
#include "raster/picker_targets.h"
#include "raster/software_pickers.h"
#include "raster/validate_state.h"

// A texture object with what the chip's side of it would describe.
struct FakeTexture {
    // This member has to stay first. AsObject hands out its address as a TextureObject pointer,
    // and DescribeHwTexture casts that pointer straight back to the whole record, which works only
    // while the object sits at offset zero.
    TextureObject Object;
    // False makes DescribeHwTexture return 0, which is how a test gives the validation a texture
    // with no level 0 to describe.
    bool Described;
    // DescribeHwTexture copies this whole to the caller, so a test changes what the validation
    // sees by writing here and not in the object.
    HwTextureView View;
    // The object's parameter words, laid out as the parameter block.
    TexParamBlock& Params() { return *reinterpret_cast<TexParamBlock*>(&Object.WrapS); }
};

namespace {
// Bindings hold plain TextureObject pointers. A texture bound in these tests has to come from a
// FakeTexture, since DescribeHwTexture would otherwise read Described and View past the end of a
// bare object.
TextureObject* AsObject(FakeTexture* t) { return &t->Object; }

// A 64 x 64 RGB level 0 of black and white single-texel checks: strong
// contrast in its top-left corner.
struct CheckedLevel0 {
    std::vector<uint8_t> Texels = std::vector<uint8_t>(64 * 64 * 3 + 8);
    MipLevel Level{};
    // Both this entry and Level.Data point into the object's own members. A copy would keep
    // pointing at the source, so an instance has to stay where it was built; the test that uses
    // one makes it static.
    MipLevel* Levels[1] = {&Level};
    CheckedLevel0() {
        // The parity of column plus row picks the colour: texel 0 is black, texel 1 gives 1 + 0
        // and is white, and texel 64, the start of row 1, gives 0 + 1 and is white too. Neighbours
        // therefore differ both along a row and down a column.
        for (int i = 0; i < 64 * 64; ++i)
            for (int c = 0; c < 3; ++c) Texels[size_t(i) * 3 + c] = (i % 64 + i / 64) % 2 ? 255 : 0;
        Level.Data = Texels.data();
        Level.Width = Level.Height = 64;
        Level.BaseFormat = GL_RGB;
        Level.Chip.ChipImage = Texels.data();  // a chip copy, so that only the contrast decides
    }
};
}  // namespace

// The texture code's side, as the validation calls it.
int32_t DescribeHwTexture(GLContext*, TextureObject* texture, HwTextureView* view) {
    // The pointer came from AsObject, so it is also the address of the enclosing FakeTexture.
    const FakeTexture* t = reinterpret_cast<const FakeTexture*>(texture);
    // The view is left unwritten here, so the caller may not read it after a 0.
    if (!t->Described) return 0;
    *view = t->View;
    return 1;
}

namespace {

// One function serves as both Lock and Unlock of the two surfaces. It reports success without
// touching the surface, which has no memory behind it.
int32_t LockStub(SurfaceBuffer*, BufferSet*) { return 1; }
uint32_t ResizeStub(SurfaceBuffer*, BufferSet*, uint32_t) { return 1; }

// The three render procedures that put triangles on the chip. RenderTriangleCulled and the
// software procedures give false, so a false here after a validation means the chip was not
// chosen.
bool IsChipTriangleProc(RenderTriangleProcType p) {
    return p == RenderTriangleHwSmooth || p == RenderTriangleHwFlat || p == RenderTriangleHwGeneral;
}

// A context built by hand, with the simulated chip's aperture behind it. Tests take one of two
// paths: Validate runs the complete chain through the procedure slots, while a direct call to a
// single group or picker needs RasterModeFlags and HwFallback set by the test first, because
// HwValidate is not there to prepare them.
class HwPickers : public ::testing::Test {
protected:
    void SetUp() override {
        // Zero is the starting value of whatever is not set below, so null procedure slots, clear
        // fallback flags and an empty enable word can be relied on. No constructor runs, and
        // TearDown has to release the block with free.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        PixelModeRecord& visual = gc->Visual;
        visual.RgbaMode = 1;
        visual.HasDepth = 1;
        visual.DepthBits = 16;
        visual.DoubleBuffered = 1;
        visual.ColorBits = 16;
        for (SurfaceBuffer* s : {&front, &back}) s->Lock = s->Unlock = LockStub;
        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) {
            // The format code, the element size of 2 bytes and the visual's 16 colour bits belong
            // together. A test that wants a 32-bit target changes the code or the visual itself
            // and has to put it back for its next case.
            b->PixelFormatCode = 5;
            b->Base.BufferElementSize = 2;
            b->Base.BufferWidth = 100;
            b->Base.BufferHeight = 50;
        }
        gc->FrontBuffer.Base.BufferSurface = &front;
        gc->BackBuffer.Base.BufferSurface = &back;
        BufferControl& control = gc->BufferControl;
        control.FrontColorBuffer = &gc->FrontBuffer;
        control.BackColorBuffer = &gc->BackBuffer;
        control.BuffersChanged = 0xFF;
        // Two bytes agree with the visual's 16 depth bits and are a size HwValidateDepth accepts.
        // With 1 or 3 the depth group would refuse the chip once depth testing is on.
        gc->DepthBufferObj.Base.BufferElementSize = 2;
        gc->DrawColorBuffer = &gc->BackBuffer;
        gc->RenderMode = GL_RENDER;

        AttribState& a = gc->Attrib;
        // These are mostly the values GL itself starts with. They have to be written out because
        // most of the enumerants are not zero: a zeroed DepthFunc, for example, would be no
        // function at all, as GL_NEVER is 0x200.
        a.Lighting.ShadeModel = GL_SMOOTH;
        // All four channels are writable, so that no write mask sends drawing to software.
        std::memset(a.Color.ColorWriteMask, 1, 4);
        a.Color.DrawBuffer = GL_BACK;
        a.Color.AlphaFunc = GL_ALWAYS;
        a.Color.BlendSrc = GL_ONE;
        a.Color.BlendDst = GL_ZERO;
        a.Depth.DepthFunc = GL_LESS;
        a.Depth.DepthWriteMask = 1;
        a.Point.PointSizeInt = 1;
        a.Line.LineWidthInt = 1;
        a.Polygon.PolygonModeFront = a.Polygon.PolygonModeBack = GL_FILL;
        a.Polygon.FrontFace = GL_CCW;
        a.Polygon.CullFaceMode = GL_BACK;
        a.Hints.FogHint = GL_DONT_CARE;
        a.Fog.FogMode = GL_EXP;
        a.Fog.FogDensity = 1.0f;
        a.Fog.FogEnd = 1.0f;
        a.Lighting.LightSources = lights;
        // The context keeps a pointer to this unit, so tests change the environment by writing
        // env.Mode and need not go through the context.
        env.Mode = GL_MODULATE;
        a.Texture.TexEnvUnits = &env;
        a.Viewport.ViewportRect[2] = 100;
        a.Viewport.ViewportRect[3] = 50;
        gc->Constants.MaxLights = 8;
        // A general modelview keeps the two-dimensional clip shortcut out, and the identity
        // texture matrix leaves texture coordinates with nothing to compute. The vertex procedure
        // tests change both.
        modelview.Combined.Kind = KindGeneral;
        textureMatrix.Matrix.Kind = KindIdentity;
        gc->MatrixStacks.ModelviewTop = &modelview;
        gc->MatrixStacks.TextureMatrixTop = &textureMatrix;

        HwState& hw = gc->Hw;
        // The aperture base has to be known first, since the command and vertex ports are computed
        // from it in the next lines. Later it is also the origin of the video memory addresses
        // that go into the registers.
        hw.ApertureBase = platform::ChipApertureBase();
        hw.CommandPort = ChipAddress(hw.ApertureBase, ChipCommandPortOffset);
        hw.VertexPort = ChipAddress(hw.ApertureBase, ChipVertexPortOffset);
        hw.SharedRecord = static_cast<SharedHwRecord*>(platform::DisplayDriverSharedRecord());
        hw.StatusShadowAddress =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(platform::DisplayStatusShadow()));
        hw.ShadowFifoCapacity = ChipFifoLimit;
        InitRegisterShadows(gc);

        // The slots a chip context's first make-current fills.
        ContextProcs& p = gc->Procs;
        // Validate enters through this slot, and the pickers below are held in slots of their own.
        // Replacing one slot, as the flush test does with TrianglePicker, therefore changes the
        // next validation without further set-up.
        p.ValidateProc = HwValidate;
        p.ValidateStateProc = ValidateState;
        p.DrawBufferPicker = HwValidateDrawBuffer;
        p.TexturePicker = HwValidateTexture;
        p.BlendPicker = HwValidateBlend;
        p.FogPicker = HwValidateFog;
        p.DepthPicker = HwValidateDepth;
        p.PointPicker = HwPickPointProcs;
        p.LinePicker = HwPickLineProcs;
        p.TrianglePicker = HwPickTriangleProcs;
        p.VertexProcPicker = PickVertexProcsHw;

        // Both filters are nearest because the texture has a single level. GL's own initial
        // minification filter is GL_NEAREST_MIPMAP_LINEAR, which would ask for a mip chain and,
        // with nearest magnification, could not go on the chip.
        texture.Params() = {GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, {0, 0, 0, 0}, 1, 1.0f};
        // Level 0 with a chip copy, as every level of a chip texture format has.
        level0.Chip.ChipImage = chipCopy;
        levels[0] = &level0;
        texture.Object.Levels = levels;
        texture.Described = true;
        texture.View.Width = 64;
        texture.View.Height = 8;
        texture.View.BaseFormat = GL_RGBA;
        texture.View.ChipFormatCode = 5;
        // The address lies 8 MB into the aperture. Register values are offsets from the base, so
        // this one is expected as 0x800000.
        texture.View.VramAddress = hw.ApertureBase + 0x800000;
        // Recording starts and the logs are emptied as the last step of the set-up, so the port
        // stream a test reads holds just what the test itself caused.
        platform::RecordChipLogs(true);
        platform::ClearChipLogs();
    }
    // The context came from calloc, so free is its match. If the allocation failed, the fixture
    // still arrives here with a null pointer, which free accepts.
    void TearDown() override { std::free(gc); }

    // The mask replaces the dirty bits and is not added to them, so a test decides exactly which
    // groups run. 0x3ff is the full validation; narrower masks such as 0x1, 0x4 and 0x80 rerun
    // some groups and leave the results of the others standing.
    void Validate(uint32_t dirty) {
        gc->DirtyBits = dirty;
        gc->Procs.ValidateProc(gc);
    }
    // A reference into the register shadow, so a test can set a bit as well as read one. The depth
    // test uses this to switch the alpha test bit on behind the blend group's back.
    uint32_t& DrawReg(uint32_t reg) { return gc->Hw.DrawRegs[DrawSlot(reg)]; }
    uint32_t& TextureReg(uint32_t reg) { return gc->Hw.TextureRegs[TextureSlot(reg)]; }
    // Call this after assigning RasterModeFlags: it adds RasterTexture to the flags, and a later
    // plain assignment would drop it again. The binding stays until the next call, so the texture
    // has to outlive the validations in between.
    void UseTexture(FakeTexture* t) {
        gc->TextureBindings.RenderTexture = AsObject(t);
        gc->TextureBindings.Texturing = 1;
        gc->Span.RasterModeFlags |= RasterTexture;
    }
    // The word covers the separate bytes HwDirty0, HwDirty1 and HwDirty2, so one store clears them
    // together and one comparison with zero shows that nothing was marked.
    void ClearDirty() { gc->Hw.HwDirtyWord = 0; }

    GLContext* gc = nullptr;
    SurfaceBuffer front{}, back{};
    LightSource lights[8] = {};
    TexEnvUnit env{};
    MatrixStackEntry modelview{}, textureMatrix{};
    FakeTexture texture{};
    MipLevel level0{};
    MipLevel* levels[1] = {};
    // Level 0 points here to show that it has a chip copy. A level whose ChipImage is null sends
    // the texture to software.
    uint8_t chipCopy[8] = {};
};

// Which kinds the chip takes, by the state that keeps each off it.
TEST_F(HwPickers, EachKindOfPrimitiveGoesToTheChipOnlyInTheStatesItCanDraw) {
    // The memory DC is told by the visual of the drawable's buffer set, so the case needs a visual
    // with DrawToBitmap and a set that points to it. Both are locals that outlive the loop.
    PixelModeRecord memoryDC{};
    memoryDC.DrawToBitmap = 1;
    SharedHwRecord stray = RecordPointingOutsideItsMapping();
    BufferSet bitmapSet{};
    bitmapSet.Visual = &memoryDC;
    struct Case {
        const char* what;
        uint32_t raster;
        uint32_t enables;
        // A change the two flag words cannot express. Null means there is none, and the loop
        // checks for it, since calling an empty std::function would throw.
        std::function<void(GLContext*)> set;
        bool points, lines, triangles;
    };
    // Several conditions keep just one kind off the chip: line stipple stops lines, polygon
    // stipple and polygon smoothing stop triangles, and point smoothing stops points. Line
    // smoothing stops nothing, and texturing leaves triangles alone on the chip. From the feedback
    // row on, each condition stops all three kinds.
    const Case cases[] = {
        {"plain", 0, 0, nullptr, true, true, true},
        {"blend, alpha test, depth, fog, dither",
         RasterBlend | RasterAlphaTest | RasterDepthTest | RasterFogVertex | RasterFogFragment | RasterDither, 0,
         nullptr, true, true, true},
        {"texturing", RasterTexture, 0, nullptr, false, false, true},
        {"stencil test", RasterStencilTest, 0, nullptr, false, false, false},
        {"logic op", RasterLogicOp, 0, nullptr, false, false, false},
        {"write mask", RasterWriteMask, 0, nullptr, false, false, false},
        {"index test", RasterIndexTest, 0, nullptr, false, false, false},
        {"line stipple", RasterLineStipple, 0, nullptr, true, false, true},
        {"polygon stipple", RasterPolygonStipple, 0, nullptr, true, true, false},
        {"point smooth", 0, EnablePointSmooth, nullptr, false, true, true},
        {"line smooth", 0, EnableLineSmooth, nullptr, true, true, true},
        {"polygon smooth", 0, EnablePolygonSmooth, nullptr, true, true, false},
        {"feedback", 0, 0, [](GLContext* g) { g->RenderMode = GL_FEEDBACK; }, false, false, false},
        {"selection", 0, 0, [](GLContext* g) { g->RenderMode = GL_SELECT; }, false, false, false},
        {"a group refused in this validation", 0, 0, [](GLContext* g) { g->Hw.HwFallback = 1; }, false, false,
         false},
        {"the depth group refused in an earlier one", 0, 0,
         [](GLContext* g) { g->Hw.HwFallbackGroups = HwGroupDepth; }, false, false, false},
        {"memory DC", 0, 0, [&](GLContext* g) { g->DrawableBuffers = &bitmapSet; }, false, false, false},
        {"no aperture", 0, 0, [](GLContext* g) { g->Hw.ApertureBase = nullptr; }, false, false, false},
        {"no shared record", 0, 0, [](GLContext* g) { g->Hw.SharedRecord = nullptr; }, false, false, false},
        {"a shared record pointing outside its mapping", 0, 0, [&](GLContext* g) { g->Hw.SharedRecord = &stray; },
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterSmoothHw | c.raster;
        gc->Attrib.Enable.EnableFlags = c.enables;
        // The cases share one context and write straight into it, so the previous case's changes
        // are undone here. Otherwise a fallback flag set by one row would refuse the chip in the
        // rows after it.
        gc->RenderMode = GL_RENDER;
        gc->Hw.HwFallback = 0;
        gc->Hw.HwFallbackGroups = 0;
        gc->DrawableBuffers = nullptr;
        // Three cases replace one of these pointers. They are kept before the change and put back
        // after the checks, so that the next case starts with a usable chip again.
        uint8_t* aperture = gc->Hw.ApertureBase;
        SharedHwRecord* record = gc->Hw.SharedRecord;
        if (c.set) c.set(gc);
        // The three predicates are asked directly, without a validation, so the answers depend on
        // the flags and pointers set above and not on earlier picker results.
        EXPECT_EQ(HwChipDrawsPoints(gc), c.points);
        EXPECT_EQ(HwChipDrawsLines(gc), c.lines);
        EXPECT_EQ(HwChipDrawsTriangles(gc), c.triangles);
        gc->Hw.ApertureBase = aperture;
        gc->Hw.SharedRecord = record;
    }
}

TEST_F(HwPickers, AFullValidationPutsTrianglesPointsAndLinesOnTheChip) {
    // Depth testing is not enabled in the fixture, which is why the fill has the smooth bit alone
    // and the point emitter is the one without depth.
    Validate(0x3ff);
    const ContextProcs& p = gc->Procs;
    EXPECT_EQ(p.RenderTriangleProc, RenderTriangleHwSmooth);
    EXPECT_EQ(p.FillTriangleProc, HwTriangleFill<HwFillSmooth>);
    EXPECT_EQ(p.HwFlushTrianglesProc, FlushHwTriangles);
    EXPECT_EQ(p.HwFlushStripProc, FlushHwStrip);
    EXPECT_EQ(p.RenderPointProc, HwPointEmitterNoDepth);
    EXPECT_EQ(p.RenderLineProc, HwLineEmitter<HwLineSmooth>);
    EXPECT_EQ(gc->Hw.HwFallback, 0u);
    EXPECT_EQ(gc->Hw.HwFallbackGroups, 0u);
}

TEST_F(HwPickers, CullingBothFacesInstallsTheCulledProcedureAndGivesTheChipUp) {
    gc->Attrib.Enable.EnableFlags |= EnableCullFace;
    gc->Attrib.Polygon.CullFaceMode = GL_FRONT_AND_BACK;
    Validate(0x3ff);
    const ContextProcs& p = gc->Procs;
    // The slot holds the culled procedure as OrNop returns it, so the expected value has to pass
    // through the same wrapper before the two can be compared.
    EXPECT_EQ(p.RenderTriangleProc, OrNop<RenderTriangleProcType>(RenderTriangleCulled));
    EXPECT_EQ(p.FillTriangleProc, nullptr);
    EXPECT_EQ(gc->Hw.HwFallback, 1u);
    EXPECT_EQ(p.HwFlushTrianglesProc, HwFlushNone);
    EXPECT_EQ(p.HwFlushStripProc, HwFlushNone);
    // Giving up in the triangle picker sets the shared HwFallback flag, and the point and line
    // predicates read that flag too. Points and lines therefore leave the chip although face
    // culling does not apply to them.
    EXPECT_FALSE(HwChipDrawsPoints(gc));
    EXPECT_FALSE(HwChipDrawsLines(gc));

    // One face culled: the chip draws, and knows which face goes.
    gc->Attrib.Polygon.CullFaceMode = GL_BACK;
    // The polygon bit alone is enough to recover. HwFallback belongs to one validation, and
    // culling left no bit in HwFallbackGroups that would carry the refusal into this one.
    Validate(0x4);
    EXPECT_EQ(p.RenderTriangleProc, RenderTriangleHwSmooth);
    EXPECT_EQ(gc->Span.CulledFace, 1);
}

TEST_F(HwPickers, TheFillMemberAndBatchFlushFollowTheState) {
    BufferSet set{};
    // The cases with RasterVisibleRects describe a partly covered window, so the context is given
    // a buffer set to draw into.
    gc->DrawableBuffers = &set;
    using Fill = RenderTriangleProcType;
    struct Case {
        const char* what;
        uint32_t raster;
        uint32_t modeWord;
        Fill fill;
        ContextProc triangles, strip;
        uint8_t clipRects;
    };
    // The fill member is a template instance named by the sum of its feature bits: smooth, depth,
    // texture and fog come from the raster flags. The triangle flush varies in two independent
    // ways, waiting for the FIFO and looping over visible rectangles, while the strip flush
    // follows the rectangles alone and is the same with or without the wait bit.
    const Case cases[] = {
        {"flat", 0, 0, HwTriangleFill<0>, FlushHwTriangles, FlushHwStrip, 0},
        {"smooth with depth", RasterSmoothHw | RasterDepthTest, 0, HwTriangleFill<HwFillSmooth | HwFillDepth>,
         FlushHwTriangles, FlushHwStrip, 0},
        // The chip reads z for table fog even without a depth test.
        {"table fog", RasterSmoothHw | RasterFogFragment, 0, HwTriangleFill<HwFillSmooth | HwFillDepth>,
         FlushHwTriangles, FlushHwStrip, 0},
        {"vertex fog, waiting", RasterFogVertex, ModeWordWaitFifo, HwTriangleFill<HwFillFog>,
         FlushHwTrianglesWaiting, FlushHwStrip, 0},
        {"everything, covered window",
         RasterSmoothHw | RasterDepthTest | RasterTexture | RasterFogVertex | RasterVisibleRects, 0,
         HwTriangleFill<HwFillSmooth | HwFillDepth | HwFillTexture | HwFillFog>, FlushHwTrianglesPerRect,
         FlushHwStripPerRect, 1},
        {"covered window, waiting", RasterVisibleRects, ModeWordWaitFifo, HwTriangleFill<0>,
         FlushHwTrianglesPerRectWaiting, FlushHwStripPerRect, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gc->Span.RasterModeFlags = RasterRgba | c.raster;
        gc->Hw.ModeWordCopy = c.modeWord;
        // The picker is called without HwValidate, so both flags are reset by hand. A refusal left
        // in HwFallback would leave no chip fill to compare, and a stale HwClipRects could hide a
        // picker that never sets it.
        gc->Hw.HwFallback = 0;
        gc->Hw.HwClipRects = 0;
        HwPickTriangleProcs(gc);
        const ContextProcs& p = gc->Procs;
        EXPECT_EQ(p.FillTriangleProc, c.fill);
        EXPECT_EQ(p.HwFlushTrianglesProc, c.triangles);
        EXPECT_EQ(p.HwFlushStripProc, c.strip);
        EXPECT_EQ(gc->Hw.HwClipRects, c.clipRects);
    }
    // Entries with the visible-rectangle bit hold the same members.
    for (uint32_t i = 0; i < 8; ++i) {
        // The visible-rectangle bit is worth 8 in the table index, so 48 pairs with 56 and 64 with
        // 72. The rectangles change how a batch is flushed and not how it is filled, hence the
        // equal fill members.
        EXPECT_EQ(HwPrimitiveTable[48 + i].Fill, HwPrimitiveTable[56 + i].Fill) << i;
        EXPECT_EQ(HwPrimitiveTable[64 + i].Fill, HwPrimitiveTable[72 + i].Fill) << i;
    }
}

TEST_F(HwPickers, PolygonModesAndFacesChooseTheRenderProcedure) {
    struct Case {
        uint32_t front, back, frontFace;
        uint8_t yInverted;
        uint32_t shade;
        RenderTriangleProcType render;
        // The face number expected in FaceIndex[0]; FaceIndex[1] has to hold the other one, so the
        // two entries add up to 1.
        uint8_t faceOfPositive;
    };
    // Reversing the front face and inverting y each flip the result: counterclockwise without
    // inversion gives 1, clockwise gives 0, and counterclockwise with inversion gives 0 as well.
    // One face that is not filled is enough for the general procedure, as the fill and line pair
    // shows, and the shade model then no longer matters.
    const Case cases[] = {
        {GL_FILL, GL_FILL, GL_CCW, 0, GL_SMOOTH, RenderTriangleHwSmooth, 1},
        {GL_FILL, GL_FILL, GL_CW, 0, GL_FLAT, RenderTriangleHwFlat, 0},
        {GL_FILL, GL_FILL, GL_CCW, 1, GL_SMOOTH, RenderTriangleHwSmooth, 0},
        {GL_FILL, GL_LINE, GL_CCW, 0, GL_SMOOTH, RenderTriangleHwGeneral, 1},
        {GL_POINT, GL_POINT, GL_CCW, 0, GL_FLAT, RenderTriangleHwGeneral, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.front << " " << c.back << " " << c.frontFace << " "
                                        << int(c.yInverted));
        PolygonAttribs& polygon = gc->Attrib.Polygon;
        polygon.PolygonModeFront = c.front;
        polygon.PolygonModeBack = c.back;
        polygon.FrontFace = c.frontFace;
        gc->YInverted = c.yInverted;
        gc->Attrib.Lighting.ShadeModel = c.shade;
        Validate(0x3ff);
        EXPECT_EQ(gc->Procs.RenderTriangleProc, c.render);
        EXPECT_EQ(gc->Span.FaceIndex[0], c.faceOfPositive);
        EXPECT_EQ(gc->Span.FaceIndex[1], 1 - c.faceOfPositive);
        // The modes are stored as the low four bits of the enumerant: GL_POINT, 0x1B00, becomes 0,
        // GL_LINE becomes 1 and GL_FILL becomes 2.
        EXPECT_EQ(gc->Span.FacePolygonMode[0], c.front & 0xF);
        EXPECT_EQ(gc->Span.FacePolygonMode[1], c.back & 0xF);
    }
}

TEST_F(HwPickers, FlushProceduresAreNeverNullAndGoBackToNothingOnFallback) {
    // A memory DC's make-current leaves triangles to the software picker.
    gc->Procs.TrianglePicker = PickTriangleProcs;
    Validate(0x3ff);
    // The slots are null after the set-up, and the software picker is the one that runs for
    // triangles here. The do-nothing procedures must therefore be in place without the chip's
    // triangle picker, so that a flush can be called without a null check.
    EXPECT_EQ(gc->Procs.HwFlushTrianglesProc, HwFlushNone);
    EXPECT_EQ(gc->Procs.HwFlushStripProc, HwFlushNone);

    gc->Procs.TrianglePicker = HwPickTriangleProcs;
    Validate(0x3ff);
    EXPECT_EQ(gc->Procs.HwFlushTrianglesProc, FlushHwTriangles);
    gc->Attrib.Enable.EnableFlags |= EnableStencilTest;
    // The fixture's visual has no stencil buffer, so the test provides one along with the enable
    // bit.
    gc->Visual.HasStencil = 1;
    // The flush procedures have to go back together with the render procedure. If FlushHwTriangles
    // stayed installed, software triangles and chip batches would be mixed.
    Validate(0x1);
    EXPECT_FALSE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
    EXPECT_EQ(gc->Procs.HwFlushTrianglesProc, HwFlushNone);
    EXPECT_EQ(gc->Procs.HwFlushStripProc, HwFlushNone);
}

TEST_F(HwPickers, DrawingToBothBuffersGoesToSoftware) {
    gc->Attrib.Color.DrawBuffer = GL_FRONT_AND_BACK;
    Validate(0x3ff);
    // Comparing the whole word, and not just one bit, shows that the draw buffer group alone
    // refused and the other groups accepted the state.
    EXPECT_EQ(gc->Hw.HwFallbackGroups, uint32_t(HwGroupDrawBuffer));
    EXPECT_FALSE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
    EXPECT_EQ(gc->Procs.HwFlushTrianglesProc, HwFlushNone);

    gc->Attrib.Color.DrawBuffer = GL_BACK;
    // Returning to one buffer and running the groups of bit 0x1 has to clear the draw buffer
    // group's refusal, or the context would stay in software from then on.
    Validate(0x1);
    EXPECT_TRUE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
}

// A validation that runs only some groups still knows what the others
// refused.
TEST_F(HwPickers, AGroupsRefusalHoldsThroughValidationsThatDoNotRunIt) {
    struct Case {
        const char* what;
        std::function<void(GLContext*)> refuse, repair;
        // Three masks for one story: refuseDirty runs the group that refuses, otherDirty runs
        // groups that do not include it, and repairDirty runs it again once the state is good.
        uint32_t refuseDirty, otherDirty, repairDirty;
    };
    // In the depth row, 0x81 runs the depth group on a three-byte buffer, 0x4 then runs without
    // it, and 0x80 runs it on two bytes again. In the blend row, 0x1 is the mask that reaches the
    // group and 0x80 the one that passes it by.
    const Case cases[] = {
        {"depth buffer of three bytes", [](GLContext* g) { g->DepthBufferObj.Base.BufferElementSize = 3; },
         [](GLContext* g) { g->DepthBufferObj.Base.BufferElementSize = 2; }, 0x81, 0x4, 0x80},
        {"blend factor the chip lacks", [](GLContext* g) { g->Attrib.Color.BlendDst = GL_DST_ALPHA; },
         [](GLContext* g) { g->Attrib.Color.BlendDst = GL_ZERO; }, 0x1, 0x80, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both features are switched on, since the depth buffer's size and the blend factors
        // matter to the chip only when they are used.
        gc->Attrib.Enable.EnableFlags = EnableDepthTest | EnableBlend;
        Validate(0x3ff);
        // The chip has to be in use before the refusal. Without this the checks for software below
        // could pass for a different reason.
        ASSERT_TRUE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
        c.refuse(gc);
        Validate(c.refuseDirty);
        EXPECT_FALSE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
        Validate(c.otherDirty);
        EXPECT_FALSE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
        // HwFallback is 1 although the refusing group did not run in this validation: the refusal
        // is carried over from HwFallbackGroups.
        EXPECT_EQ(gc->Hw.HwFallback, 1u);
        c.repair(gc);
        Validate(c.repairDirty);
        EXPECT_TRUE(IsChipTriangleProc(gc->Procs.RenderTriangleProc));
        EXPECT_EQ(gc->Hw.HwFallbackGroups, 0u);
    }
}

TEST_F(HwPickers, BlendFactorsAndTheAlphaTestBecomeRegister31Fields) {
    struct Case {
        uint32_t src, dst;
        // The codes expected in register 31, the destination in bits 7 to 9 and the source in bits
        // 10 to 12.
        int srcCode, dstCode;  // -1: the chip cannot
    };
    // Codes 2 and 3 mean the colour of the other side and its complement: GL_DST_COLOR as a source
    // and GL_SRC_COLOR as a destination. A factor naming its own side's colour has no code, nor
    // has one that needs destination alpha or saturation. With GL_SRC_ALPHA on both sides the
    // fields are 4 << 7 and 4 << 10, together 0x1200.
    const Case cases[] = {
        {GL_ONE, GL_ZERO, 1, 0},
        {GL_ZERO, GL_ONE, 0, 1},
        {GL_DST_COLOR, GL_SRC_COLOR, 2, 2},
        {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, 3, 3},
        {GL_SRC_ALPHA, GL_SRC_ALPHA, 4, 4},
        {GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 5, 5},
        {GL_DST_ALPHA, GL_ZERO, -1, 0},
        {GL_SRC_ALPHA_SATURATE, GL_ONE, -1, 1},
        {GL_ONE_MINUS_DST_ALPHA, GL_ZERO, -1, 0},
        {GL_SRC_COLOR, GL_ZERO, -1, 0},
        {GL_ONE, GL_DST_ALPHA, 1, -1},
        {GL_ONE, GL_ONE_MINUS_DST_ALPHA, 1, -1},
        {GL_ONE, GL_DST_COLOR, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.src << " " << c.dst);
        gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterBlend;
        gc->Attrib.Color.BlendSrc = c.src;
        gc->Attrib.Color.BlendDst = c.dst;
        // The group sets this flag on refusal but does not clear it when called directly, so a
        // refused row would otherwise make the next one look refused.
        gc->Hw.HwFallback = 0;
        HwValidateBlend(gc);
        const bool refused = c.srcCode < 0 || c.dstCode < 0;
        EXPECT_EQ(gc->Hw.HwFallback, refused ? 1u : 0u);
        // After a refusal software does the blending, so the register's fields are not checked.
        if (refused) continue;
        const uint32_t reg = DrawReg(RegDrawControl);
        EXPECT_EQ((reg >> 7) & 7, uint32_t(c.dstCode));
        EXPECT_EQ((reg >> 10) & 7, uint32_t(c.srcCode));
        EXPECT_EQ(reg & (DrawBlend | DrawBlendValidated), DrawBlend | DrawBlendValidated);
    }

    // Without blending the chip replaces: source one, destination zero.
    gc->Span.RasterModeFlags = RasterRgba | RasterDither;
    gc->Hw.HwFallback = 0;
    HwValidateBlend(gc);
    uint32_t reg = DrawReg(RegDrawControl);
    // Six bits span both fields: destination 0 in the lower three and source 1 in the upper three,
    // giving 8. The attributes still hold the last row's factors, GL_ONE and GL_DST_COLOR, so this
    // also shows that they are ignored, and not refused, while blending is off.
    EXPECT_EQ((reg >> 7) & 0x3f, 1u << 3);
    EXPECT_EQ(reg & DrawBlend, 0u);
    // RasterSmooth is missing from the flags above, and that is what turns the flat shading bit
    // on.
    EXPECT_EQ(reg & (DrawDither | DrawFlatShading), DrawDither | DrawFlatShading);

    struct Alpha {
        uint32_t func;
        float ref;
        uint32_t refByte;
    };
    // The reference is scaled by 255 and rounded to nearest. 0.2 gives exactly 51, while 0.12
    // gives 30.6 and becomes 31, and 0.92 gives 234.6 and becomes 235; cutting off the fraction
    // would give 30 and 234.
    const Alpha alphas[] = {{GL_NEVER, 0.0f, 0},    {GL_LESS, 0.2f, 51},     {GL_EQUAL, 1.0f, 255},
                            {GL_LEQUAL, 0.6f, 153}, {GL_GREATER, 0.4f, 102}, {GL_NOTEQUAL, 0.8f, 204},
                            {GL_GEQUAL, 0.12f, 31}, {GL_ALWAYS, 0.92f, 235}};
    for (const Alpha& a : alphas) {
        SCOPED_TRACE(a.func);
        gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterAlphaTest;
        gc->Attrib.Color.AlphaFunc = a.func;
        gc->Attrib.Color.AlphaRef = a.ref;
        HwValidateBlend(gc);
        reg = DrawReg(RegDrawControl);
        EXPECT_EQ(gc->Hw.HwFallback, 0u);
        EXPECT_NE(reg & DrawAlphaTest, 0u);
        // The eight comparison enumerants run without a gap from GL_NEVER, 0x200, to GL_ALWAYS,
        // 0x207, so the three-bit field is the difference, 0 to 7.
        EXPECT_EQ((reg >> 14) & 7, a.func - GL_NEVER);
        EXPECT_EQ((reg >> 18) & 0xff, a.refByte);
    }
    gc->Span.RasterModeFlags = RasterRgba | RasterSmooth;
    // A validation without the alpha test has to clear the bit that the loop's last row left set,
    // since the shadow keeps its value between validations.
    HwValidateBlend(gc);
    EXPECT_EQ(DrawReg(RegDrawControl) & DrawAlphaTest, 0u);
}

TEST_F(HwPickers, DepthFunctionsAndBufferSizesBecomeRegister32Fields) {
    for (uint32_t func = GL_NEVER; func <= GL_ALWAYS; ++func) {
        for (uint8_t mask : {0, 1}) {
            SCOPED_TRACE(testing::Message() << func << " mask " << int(mask));
            gc->Span.RasterModeFlags = RasterRgba | RasterDepthTest;
            gc->Attrib.Depth.DepthFunc = func;
            gc->Attrib.Depth.DepthWriteMask = mask;
            HwValidateDepth(gc);
            const uint32_t reg = DrawReg(RegDepthControl);
            // The depth functions use the same consecutive enumerants as the alpha test, so
            // GL_LESS, 0x201, becomes 1 and GL_ALWAYS becomes 7.
            EXPECT_EQ(reg & 7, func - GL_NEVER);
            EXPECT_EQ(reg & DepthWrite, mask ? uint32_t(DepthWrite) : 0u);
            EXPECT_NE(reg & DepthTest, 0u);
            EXPECT_EQ(gc->Hw.HwFallback, 0u);
        }
    }
    // Bit 16 follows the alpha test while depth testing.
    DrawReg(RegDrawControl) |= DrawAlphaTest;
    // RasterAlphaTest is not in the raster flags, so the depth group must be reading the alpha
    // test from the draw control shadow. The blend group therefore has to run before the depth
    // group, or bit 16 would follow the previous state.
    HwValidateDepth(gc);
    EXPECT_NE(DrawReg(RegDepthControl) & DepthControlBit16, 0u);
    DrawReg(RegDrawControl) &= ~DrawAlphaTest;
    HwValidateDepth(gc);
    EXPECT_EQ(DrawReg(RegDepthControl) & DepthControlBit16, 0u);

    // 24-bit depth lives in 32-bit elements, which the chip takes.
    struct Size {
        uint32_t element;
        bool chip;
    };
    for (const Size s : {Size{2, true}, Size{4, true}, Size{3, false}, Size{1, false}}) {
        SCOPED_TRACE(s.element);
        gc->DepthBufferObj.Base.BufferElementSize = s.element;
        gc->Hw.HwFallback = 0;
        HwValidateDepth(gc);
        EXPECT_EQ(gc->Hw.HwFallback, s.chip ? 0u : 1u);
    }
    gc->DepthBufferObj.Base.BufferElementSize = 2;

    // Without the test: bit 16 set, writes and test off.
    gc->Span.RasterModeFlags = RasterRgba;
    HwValidateDepth(gc);
    const uint32_t reg = DrawReg(RegDepthControl);
    // The alpha test bit was cleared above and bit 16 is set all the same. Without depth testing
    // it no longer depends on the alpha test.
    EXPECT_NE(reg & DepthControlBit16, 0u);
    EXPECT_EQ(reg & (DepthWrite | DepthTest), 0u);
}

TEST_F(HwPickers, TextureFiltersWrapsAndLevelZeroBecomeTextureRegisters) {
    struct Case {
        uint32_t min, mag, wrap;
        uint32_t code;
    };
    // Within one level the codes are 4 for nearest and 5 for linear. The mipmapped filters use 0
    // and 1 when one level is chosen, and both filters that blend two levels share code 3, so the
    // chip does not tell them apart.
    const Case cases[] = {
        {GL_NEAREST, GL_NEAREST, GL_REPEAT, 4},
        {GL_LINEAR, GL_LINEAR, GL_CLAMP, 5},
        {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, 0},
        {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 1},
        {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP, 3},
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.min << " " << c.mag);
        texture.Params().MinFilter = c.min;
        texture.Params().MagFilter = c.mag;
        // The filter register has a single clamp bit for both directions, so the wraps are changed
        // together. Different wraps are refused.
        texture.Params().WrapS = texture.Params().WrapT = c.wrap;
        gc->Span.RasterModeFlags = RasterRgba;
        UseTexture(&texture);
        HwValidateTexture(gc);
        ASSERT_EQ(gc->Hw.HwFallback, 0u);
        const uint32_t filter = TextureReg(RegTextureFilter);
        EXPECT_EQ(filter & 7, c.code);
        EXPECT_EQ(filter & TexFilterClamp, c.wrap == GL_CLAMP ? uint32_t(TexFilterClamp) : 0u);
        EXPECT_EQ(filter & (TexFilterTextureOn | TexFilterFixedBits | TexFilterFixedBit6),
                  TexFilterTextureOn | TexFilterFixedBits | TexFilterFixedBit6);
        // 64 x 8 texels of format 5 at 8 MB into the aperture.
        EXPECT_EQ(TextureReg(RegTextureFormat), 0x180000u | 6 | 3 << 8 | 5 << 16);
        // The offset from the aperture base and not the processor's pointer, with the two low bits
        // clear for a texture in video memory.
        EXPECT_EQ(TextureReg(RegTextureAddress), 0x800000u);
        EXPECT_EQ((DrawReg(RegDrawControl) >> 26) & 7, 3u);  // modulate
    }
    // Textures in AGP memory are addressed as the chip sees them.
    gc->Hw.AgpTextures = 0x20000000;
    texture.View.ChipAddress = 0xE0100000;
    HwValidateTexture(gc);
    // An AGP address is not taken relative to the aperture, and its two low bits are set:
    // 0xE0100000 becomes 0xE0100003.
    EXPECT_EQ(TextureReg(RegTextureAddress), 0xE0100003u);

    // Texturing off: the texture-on bit goes, marked once.
    gc->TextureBindings.Texturing = 0;
    // RasterTexture is still in the raster flags here, so clearing Texturing is by itself enough
    // to switch the chip's texturing off.
    ClearDirty();
    HwValidateTexture(gc);
    EXPECT_EQ(TextureReg(RegTextureFilter) & TexFilterTextureOn, 0u);
    EXPECT_EQ(gc->Hw.HwDirty0, 0x10);
    ClearDirty();
    // The second pass finds the texture-on bit already gone. The register does not change, so it
    // must not be marked for sending again.
    HwValidateTexture(gc);
    EXPECT_EQ(gc->Hw.HwDirty0, 0);
}

TEST_F(HwPickers, TexturesTheChipCannotSampleGoToSoftware) {
    struct Case {
        const char* what;
        std::function<void(FakeTexture&, GLContext*)> set;
    };
    const Case cases[] = {
        {"border", [](FakeTexture& t, GLContext*) { t.View.Border = 1; }},
        {"clamp with a border colour under linear magnification",
         [](FakeTexture& t, GLContext*) {
             t.Params().WrapS = t.Params().WrapT = GL_CLAMP;
             t.Params().MagFilter = GL_LINEAR;
             t.Params().BorderColor[2] = 0.5f;
         }},
        {"wraps differ", [](FakeTexture& t, GLContext*) { t.Params().WrapT = GL_CLAMP; }},
        {"no such magnification filter", [](FakeTexture& t, GLContext*) { t.Params().MagFilter = GL_LINEAR_MIPMAP_LINEAR; }},
        {"one-dimensional under clamp, sampled linearly",
         [](FakeTexture& t, GLContext*) {
             t.Object.Dimension = 1;
             t.Params().WrapS = t.Params().WrapT = GL_CLAMP;
             // Both filters become linear, so the filter field could express the pair, and a
             // two-dimensional texture with these settings and a black border is accepted
             // elsewhere. That leaves the dimension as the reason for the refusal.
             t.Params().MinFilter = t.Params().MagFilter = GL_LINEAR;
         }},
        {"level 0 without a chip copy",
         [](FakeTexture& t, GLContext*) {
             // Static, because the texture keeps the pointer after this function has returned and
             // the validation reads the level only then. The zeroed level has a null ChipImage,
             // which is the condition under test.
             static MipLevel bare{};
             static MipLevel* only[1] = {&bare};
             t.Object.Levels = only;
         }},
        {"AGP texture without a chip address",
         [](FakeTexture& t, GLContext* g) {
             g->Hw.AgpTextures = 0x20000000;
             // An AGP texture needs an address as the chip sees it. This value means that there is
             // none, so nothing could be put in the address register.
             t.View.ChipAddress = 0xFFFFFFFF;
         }},
        {"mip chain unlike a reduction",
         [](FakeTexture& t, GLContext*) {
             t.Params().MinFilter = GL_LINEAR_MIPMAP_LINEAR;
             t.View.MipChainDiffers = 1;
         }},
        {"no level 0", [](FakeTexture& t, GLContext*) { t.Described = false; }},
        {"not resident", [](FakeTexture& t, GLContext*) { t.View.VramAddress = nullptr; }},
        {"past video memory",
         [](FakeTexture& t, GLContext* g) { t.View.VramAddress = g->Hw.ApertureBase + 0x1000000; }},
        {"below the aperture",
         [](FakeTexture& t, GLContext* g) {
             // The subtraction is done on an integer because forming a pointer below the start of
             // a block is undefined in C++. The result lies 4 KB under the aperture, where an
             // offset from the base would be negative.
             t.View.VramAddress = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(g->Hw.ApertureBase) - 0x1000);
         }},
        {"contrast under decal on 32 bits",
         [](FakeTexture& t, GLContext* g) {
             t.View.ChipFormatCode = 3;
             g->BackBuffer.PixelFormatCode = 10;
             g->Attrib.Texture.TexEnvUnits->Mode = GL_DECAL;
             // Static for the same reason as the bare level above, and because its internal
             // pointers forbid moving it.
             static CheckedLevel0 checks;
             t.Object.Levels = checks.Levels;
             // The array holds one level, so the limit keeps a walk over the levels from reading
             // past it.
             g->Constants.MaxTextureLevels = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes a copy, so its parameters and view cannot leak into the next. The copy
        // is shallow: its Levels still points to the fixture's array, which is why a case replaces
        // that pointer and does not write through it.
        FakeTexture t = texture;
        // Changes made through the context are not undone by the copy, so the three fields that
        // cases alter that way are set back here, before the case applies its own.
        env.Mode = GL_MODULATE;
        gc->Hw.AgpTextures = 0;
        gc->BackBuffer.PixelFormatCode = 5;
        c.set(t, gc);
        gc->Span.RasterModeFlags = RasterRgba | RasterSmoothHw;
        gc->Hw.HwFallback = 0;
        UseTexture(&t);
        HwValidateTexture(gc);
        EXPECT_EQ(gc->Hw.HwFallback, 1u);
        EXPECT_EQ(gc->Hw.HwFallbackGroups & HwGroupTexture, uint32_t(HwGroupTexture));
    }
    // The triangle picker does not put such a mip chain on the chip either.
    FakeTexture t = texture;
    t.Params().MinFilter = GL_NEAREST_MIPMAP_LINEAR;
    t.View.MipChainDiffers = 1;
    gc->Hw.HwFallback = 0;
    // HwValidateTexture is not called for this part, and with both fallback records cleared
    // nothing is remembered from the loop. The refusal has to come from the predicate's own look
    // at the bound texture.
    gc->Hw.HwFallbackGroups = 0;
    UseTexture(&t);
    EXPECT_FALSE(HwChipDrawsTriangles(gc));
}

// The chip's one filter field samples within a level nearest (codes 4 and
// 0) or linearly (5, 1, 3), and magnifies the same way.
TEST_F(HwPickers, AMagnificationTheFilterFieldCannotExpressGoesToSoftware) {
    const uint32_t mins[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                             GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
    // GL_NEAREST_MIPMAP_LINEAR counts as linear although its name says nearest. It shares code 3
    // with the trilinear filter, and under that code the chip magnifies linearly.
    const bool linearWithin[] = {false, true, false, true, true, true};
    for (int i = 0; i < 6; ++i)
        for (uint32_t mag : {GL_NEAREST, GL_LINEAR}) {
            SCOPED_TRACE(testing::Message() << std::hex << mins[i] << " " << mag);
            texture.Params().MinFilter = mins[i];
            texture.Params().MagFilter = mag;
            gc->Span.RasterModeFlags = RasterRgba;
            gc->Hw.HwFallback = 0;
            UseTexture(&texture);
            HwValidateTexture(gc);
            // The chip is kept when the magnification agrees with the sampling within a level.
            // GL_NEAREST with GL_LINEAR compares true with false and falls back, while GL_LINEAR
            // with GL_LINEAR stays; for each minification filter exactly one of the two
            // magnifications passes.
            EXPECT_EQ(gc->Hw.HwFallback, (mag == GL_LINEAR) == linearWithin[i] ? 0u : 1u);
        }
}

TEST_F(HwPickers, EnvironmentAndBaseFormatChooseTheChipsTextureFunction) {
    struct Case {
        uint32_t mode, base;
        uint32_t colorBits;
        int code;  // -1: software
    };
    // Different modes can share a code where GL defines the same result. GL_BLEND on an alpha
    // texture leaves the colour alone and multiplies alpha, just as GL_MODULATE does, so both get
    // 3; GL_DECAL and GL_REPLACE on an RGB texture both give 0. Decal on RGB is taken at 16 colour
    // bits and refused at 32.
    const Case cases[] = {
        {GL_MODULATE, GL_ALPHA, 16, 3},        {GL_MODULATE, GL_RGB, 16, 3},
        {GL_MODULATE, GL_RGBA, 32, 3},         {GL_MODULATE, GL_LUMINANCE, 16, 3},
        {GL_MODULATE, GL_LUMINANCE_ALPHA, 16, 3}, {GL_MODULATE, GL_INTENSITY, 16, 3},
        {GL_BLEND, GL_ALPHA, 16, 3},           {GL_BLEND, GL_RGB, 16, -1},
        {GL_DECAL, GL_RGB, 16, 0},             {GL_DECAL, GL_RGBA, 16, 2},
        {GL_DECAL, GL_RGB, 32, -1},            {GL_DECAL, GL_LUMINANCE, 16, -1},
        {GL_REPLACE, GL_ALPHA, 16, 1},         {GL_REPLACE, GL_RGB, 16, 0},
        {GL_REPLACE, GL_LUMINANCE, 16, 0},     {GL_REPLACE, GL_RGBA, 16, 6},
        {GL_REPLACE, GL_LUMINANCE_ALPHA, 16, 6}, {GL_REPLACE, GL_INTENSITY, 16, 6},
        {GL_ADD, GL_RGBA, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << c.base << " " << std::dec << c.colorBits);
        env.Mode = c.mode;
        texture.View.BaseFormat = c.base;
        gc->Visual.ColorBits = c.colorBits;
        gc->Span.RasterModeFlags = RasterRgba;
        gc->Hw.HwFallback = 0;
        UseTexture(&texture);
        HwValidateTexture(gc);
        EXPECT_EQ(gc->Hw.HwFallback, c.code < 0 ? 1u : 0u);
        if (c.code >= 0) EXPECT_EQ((DrawReg(RegDrawControl) >> 26) & 7, uint32_t(c.code));
    }
}

TEST_F(HwPickers, PalettedTexturesTakeTheirOwnOrTheSharedPalette) {
    uint8_t* base = gc->Hw.ApertureBase;
    texture.View.BaseFormat = GL_COLOR_INDEX;
    texture.View.HasPalette = 1;
    texture.View.VramPalette = base + 0x900000;
    texture.View.PaletteCode = 2;
    texture.View.PaletteBaseFormat = GL_RGB;
    // The chip's palette has 256 entries, and a table of that width leaves none of them undefined.
    texture.Object.ColorTable.Width = 256;
    FakeTexture shared{};
    shared.Described = true;
    shared.View.HasPalette = 1;
    shared.View.VramPalette = base + 0xA00000;
    shared.View.PaletteCode = 4;
    shared.View.PaletteBaseFormat = GL_RGBA;
    // Slot 4 is where the shared palette is looked up. It is bound throughout, so the enable bit
    // alone decides which palette is used.
    gc->TextureBindings.BoundTextures[4] = AsObject(&shared);
    // Under GL_REPLACE the function code gives away the base format that was used: 0 for RGB and 6
    // for RGBA. The two palettes differ in this, so the code shows that the palette's format
    // counts and not the texture's GL_COLOR_INDEX.
    env.Mode = GL_REPLACE;
    struct Case {
        bool sharedPalette;
        uint32_t palette, code, envCode;
    };
    for (const Case c : {Case{false, 0x900000, 2, 0}, Case{true, 0xA00000, 4, 6}}) {
        SCOPED_TRACE(c.sharedPalette);
        gc->Attrib.Enable.TexEnableFlags = c.sharedPalette ? 0x40 : 0;
        gc->Span.RasterModeFlags = RasterRgba;
        gc->Hw.HwFallback = 0;
        UseTexture(&texture);
        HwValidateTexture(gc);
        ASSERT_EQ(gc->Hw.HwFallback, 0u);
        EXPECT_EQ(TextureReg(RegPaletteAddress), c.palette);
        const uint32_t format = TextureReg(RegTextureFormat);
        // The format field takes the palette's code, 2 or 4, in place of the texture's own format
        // code 5.
        EXPECT_EQ((format >> 16) & 7, c.code);
        EXPECT_NE(format & TexFormatReloadPalette, 0u);
        EXPECT_EQ((DrawReg(RegDrawControl) >> 26) & 7, c.envCode);
    }
    // AGP palettes are addressed as the chip sees them, low bits as given.
    gc->Hw.AgpTextures = 0x20000000;
    texture.View.ChipAddress = 0xE0000000;
    texture.View.PaletteChipAddress = 0xE0200001;
    // The loop ended with the shared palette selected. This goes back to the texture's own, whose
    // chip address was just set.
    gc->Attrib.Enable.TexEnableFlags = 0;
    HwValidateTexture(gc);
    EXPECT_EQ(TextureReg(RegPaletteAddress), 0xE0200001u);
    // A table narrower than the chip's 256 entries shows its first entry past
    // its end, where the chip's entries are 0: software.
    texture.Object.ColorTable.Width = 255;
    gc->Hw.HwFallback = 0;
    HwValidateTexture(gc);
    EXPECT_EQ(gc->Hw.HwFallback, 1u);
    // Restored so that the width cannot be what refuses the textures below.
    texture.Object.ColorTable.Width = 256;
    // Without a palette in video memory the chip would sample with the one
    // it loaded last: such a texture is drawn in software.
    for (bool sharedPalette : {false, true}) {
        SCOPED_TRACE(sharedPalette);
        gc->Attrib.Enable.TexEnableFlags = sharedPalette ? 0x40 : 0;
        (sharedPalette ? shared : texture).View.HasPalette = 0;
        gc->Hw.HwFallback = 0;
        HwValidateTexture(gc);
        EXPECT_EQ(gc->Hw.HwFallback, 1u);
    }
}

TEST_F(HwPickers, FogBecomesRegister30AndATableOnlyWhenItsParametersChanged) {
    AttribState& a = gc->Attrib;
    const uint8_t color[4] = {0x12, 0x34, 0x56, 0};
    std::memcpy(a.Fog.FogColorBytes, color, 4);
    struct Step {
        const char* what;
        std::function<void()> set;
        uint32_t raster;
        uint32_t reg;
        // Which parts of the fog state have to be sent after the step: the register, the table,
        // both or neither.
        uint8_t dirty0;
    };
    const uint32_t rgb = 0x123456;
    // The steps build on each other and their order matters. A density change rebuilds the table
    // under the exponential mode but not under the linear one, and the start is ignored by the
    // exponential mode. Going to per-vertex fog and back needs the table again, even with the same
    // parameters. Table fog marks the register in each of its steps here, while repeated
    // per-vertex fog marks nothing.
    const Step steps[] = {
        {"per-vertex", [] {}, RasterFogVertex, FogOn | FogPerVertex | rgb, Dirty0FogReg},
        {"the same again", [] {}, RasterFogVertex, FogOn | FogPerVertex | rgb, 0},
        {"per-fragment: a table", [] {}, RasterFogFragment, FogOn | rgb, Dirty0FogReg | Dirty0FogTable},
        {"density", [&] { a.Fog.FogDensity = 2.0f; }, RasterFogFragment, FogOn | rgb, Dirty0FogReg | Dirty0FogTable},
        {"start, unused by exp", [&] { a.Fog.FogStart = 0.5f; }, RasterFogFragment, FogOn | rgb, Dirty0FogReg},
        {"linear", [&] { a.Fog.FogMode = GL_LINEAR; }, RasterFogFragment, FogOn | rgb, Dirty0FogReg | Dirty0FogTable},
        {"density, unused by linear", [&] { a.Fog.FogDensity = 3.0f; }, RasterFogFragment, FogOn | rgb, Dirty0FogReg},
        {"colour", [&] { a.Fog.FogColorBytes[0] = 0x99; }, RasterFogFragment, FogOn | 0x993456, Dirty0FogReg},
        {"per-vertex in between", [] {}, RasterFogVertex, FogOn | FogPerVertex | 0x993456, Dirty0FogReg},
        {"back to the table", [] {}, RasterFogFragment, FogOn | 0x993456, Dirty0FogReg | Dirty0FogTable},
        {"fog off", [] {}, 0, 0, Dirty0FogReg},
        {"still off", [] {}, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.set();
        gc->Span.RasterModeFlags = RasterRgba | s.raster;
        // Marks add up until they are sent, so they are cleared before each step to see what that
        // step alone causes.
        ClearDirty();
        HwValidateFog(gc);
        // The mask keeps the fog bits and the colour, which is packed with red on top: 0x12, 0x34
        // and 0x56 give 0x123456.
        EXPECT_EQ(DrawReg(RegFog) & (FogOn | FogPerVertex | FogColorMask), s.reg);
        EXPECT_EQ(gc->Hw.HwDirty0, s.dirty0);
    }
}

// Validating an unchanged state marks nothing; each change marks what it
// touched, with the sync word where the chip needs one.
TEST_F(HwPickers, DirtyBytesAreSetOnlyWhenARegisterChanges) {
    gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterAlphaTest | RasterDepthTest | RasterFogVertex;
    UseTexture(&texture);
    // The groups run with blend before depth, because the depth group reads the alpha test bit
    // that the blend group writes. HwFallback is cleared here since the groups are called without
    // HwValidate.
    auto validateAll = [&] {
        gc->Hw.HwFallback = 0;
        HwValidateTexture(gc);
        HwValidateBlend(gc);
        HwValidateFog(gc);
        HwValidateDepth(gc);
    };
    // The first pass brings the register shadows from their initial values to this state, so its
    // marks are thrown away. The second pass is the one that has to stay silent.
    validateAll();
    ASSERT_EQ(gc->Hw.HwFallback, 0u);
    ClearDirty();
    validateAll();
    EXPECT_EQ(gc->Hw.HwDirtyWord, 0u);

    struct Change {
        const char* what;
        std::function<void()> set;
        uint8_t dirty0, dirty1, dirty2;
    };
    AttribState& a = gc->Attrib;
    // The changes accumulate, so each row is measured against the state the rows before it left. A
    // sync goes with the alpha test, dithering and the depth function, but not with blend factors,
    // the depth mask, fog colour or texture state.
    const Change changes[] = {
        {"alpha reference", [&] { a.Color.AlphaRef = 0.5f; }, Dirty0DrawControl, 0, Dirty2SyncBeforeDraw},
        {"alpha function", [&] { a.Color.AlphaFunc = GL_LESS; }, Dirty0DrawControl, 0, Dirty2SyncBeforeDraw},
        {"blend factors", [&] {
             // Blending was off until now, so the flag has to be set for the new source factor to
             // reach the register.
             gc->Span.RasterModeFlags |= RasterBlend;
             a.Color.BlendSrc = GL_SRC_ALPHA;
         }, Dirty0DrawControl, 0, 0},
        {"dither", [&] { gc->Span.RasterModeFlags |= RasterDither; }, Dirty0DrawControl, 0, Dirty2SyncBeforeDraw},
        {"depth function", [&] { a.Depth.DepthFunc = GL_GEQUAL; }, 0, Dirty1DepthControl, Dirty2SyncBeforeDepth},
        {"depth mask", [&] { a.Depth.DepthWriteMask = 0; }, 0, Dirty1DepthControl, 0},
        {"fog colour", [&] { a.Fog.FogColorBytes[1] = 7; }, Dirty0FogReg, 0, 0},
        {"minification filter", [&] { texture.Params().MinFilter = texture.Params().MagFilter = GL_LINEAR; }, 0x13, 0, 0},
        {"texture environment", [&] { env.Mode = GL_REPLACE; }, Dirty0DrawControl, 0, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.set();
        ClearDirty();
        validateAll();
        EXPECT_EQ(gc->Hw.HwDirty0, c.dirty0);
        EXPECT_EQ(gc->Hw.HwDirty1, c.dirty1);
        EXPECT_EQ(gc->Hw.HwDirty2, c.dirty2);
        ClearDirty();
        // With the change settled in the shadows, validating once more must mark nothing, or the
        // same registers would be sent again with each validation.
        validateAll();
        EXPECT_EQ(gc->Hw.HwDirtyWord, 0u);
    }
}

TEST_F(HwPickers, VertexProceduresFollowTheClipPlanesMatrixAndNeeds) {
    using Clip = ClipTestProcType;
    using Complete = CompleteVertexProcType;
    struct Case {
        const char* what;
        uint32_t planes;
        MatrixKind kind;
        float zTranslation;
        uint32_t needsFront;
        MatrixKind textureKind;
        Clip clip2;
        // True when no vertex data has to be computed. The slots then hold FlushHwStateOnce, since
        // the pending chip state still has to go out before drawing.
        bool once;  // the completion slots only send the chip state
    };
    // A two-coordinate vertex has z 0, so under a 2-D matrix its z is the translation alone. At
    // 0.5, and at -1 exactly on the boundary, it is inside the volume and the cheaper test without
    // z is enough; at 2 it lies outside and the full frustum test is needed. User planes override
    // the shortcut.
    const Case cases[] = {
        {"user planes", 0x1, KindIdentity, 0, 0x10, KindIdentity, ClipCheckUserPlanes2, false},
        {"2-D modelview", 0, Kind2D, 0.5f, 0x1, KindIdentity, ClipCheckAffine2D, false},
        {"window matrix at the far end", 0, KindWindow, -1.0f, 0x1, KindIdentity, ClipCheckAffine2D, false},
        {"z translated out", 0, Kind2D, 2.0f, 0x1, KindIdentity, ClipCheckFrustum, false},
        {"affine", 0, KindAffine, 0.0f, 0x1, KindIdentity, ClipCheckFrustum, false},
        {"nothing to complete", 0, KindGeneral, 0.0f, 0, KindIdentity, ClipCheckFrustum, true},
        {"texture coordinates, identity texture matrix", 0, KindGeneral, 0.0f, 0x4, KindIdentity, ClipCheckFrustum,
         true},
        {"texture coordinates, a texture matrix", 0, KindGeneral, 0.0f, 0x4, KindAffine, ClipCheckFrustum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gc->Attrib.Enable.ClipPlaneEnableFlags = c.planes;
        modelview.Combined.Kind = c.kind;
        // Element 14 is the z translation in GL's column-major order.
        modelview.Combined.M[14] = c.zTranslation;
        gc->Needs.NeedsFront = c.needsFront;
        textureMatrix.Matrix.Kind = c.textureKind;
        PickVertexProcsHw(gc);
        const ContextProcs& p = gc->Procs;
        EXPECT_EQ(p.ClipTestProc[0], c.clip2);
        // Vertices with three or four coordinates bring a z of their own, so the 2-D shortcut is
        // never expected in these two slots, whatever the matrix.
        EXPECT_EQ(p.ClipTestProc[1], c.planes ? Clip(ClipCheckUserPlanes3) : Clip(ClipCheckFrustum));
        EXPECT_EQ(p.ClipTestProc[2], c.planes ? Clip(ClipCheckUserPlanes) : Clip(ClipCheckFrustum));
        // The completion slots are numbered one higher than the clip slots: slot 0 does nothing,
        // and slots 1 to 3 serve two, three and four coordinates.
        EXPECT_TRUE(IsNopProc(p.CompleteVertexProc[0]));
        const Complete expected[3] = {c.once ? Complete(FlushHwStateOnce) : Complete(CompleteVertexHw2),
                                      c.once ? Complete(FlushHwStateOnce) : Complete(CompleteVertexHw3),
                                      c.once ? Complete(FlushHwStateOnce) : Complete(CompleteVertexHw4)};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.CompleteVertexProc[i + 1], expected[i]) << i;
    }
}

TEST_F(HwPickers, TheFirstCompletionAfterAValidationSendsTheChipStateOnce) {
    // Texture coordinates with a texture matrix that is not the identity leave real work, so the
    // picker installs the completing procedures and not FlushHwStateOnce.
    gc->Needs.NeedsFront = 0x4;
    textureMatrix.Matrix.Kind = KindAffine;
    PickVertexProcsHw(gc);
    // One register is marked as changed by hand, so that the first completion has something to
    // send.
    gc->Hw.HwDirty0 = Dirty0DrawControl;
    VertexRecord v{};
    v.Flags = 0x800;
    v.ColorPtr = v.FrontColor;
    // Slot 2 is the three-coordinate one, CompleteVertexHw3, and 0x4 asks for the texture
    // coordinates.
    gc->Procs.CompleteVertexProc[2](gc, &v, 0x4);
    // The flag shows that the vertex itself was completed too. Sending the state comes on top of
    // the work asked for and does not replace it.
    EXPECT_EQ(v.Flags & 0x4, 0x4u);
    EXPECT_EQ(gc->Hw.HwDirtyWord, 0u);
    std::vector<uint32_t> words;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream()) words.push_back(w.value);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], 0x96010031u);
    const ContextProcs& p = gc->Procs;
    // All three slots change to the plain procedures although just one was called. Later vertices
    // of whatever size then skip the state check, until the next run of the picker installs the
    // sending versions again.
    EXPECT_EQ(p.CompleteVertexProc[1], CompleteVertex2);
    EXPECT_EQ(p.CompleteVertexProc[2], CompleteVertex3);
    EXPECT_EQ(p.CompleteVertexProc[3], CompleteVertex4);
}

}  // namespace
