// Context creation, the GL defaults after reset, colour scaling, teardown and
// the error latch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "chip/context_create.h"
#include "context/context_state.h"
#include "context/float_bits.h"
#include "context/gl_error.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "raster/picker_targets.h"
#include "tests/chip_context_harness.h"

extern "C" GLenum STDCALL glGetError();
extern "C" void STDCALL glFinish();
extern "C" void STDCALL glFlush();

namespace {

// Everything but the index fields stays zero, so the visual is single-buffered and asks for no
// stencil. ColourIndexDefaults relies on both: drawing goes to GL_FRONT and the stencil masks are
// 0.
PixelModeRecord IndexSingleVisual() {
    PixelModeRecord v = {};
    v.IndexMode = 1;
    v.ColorBits = v.IndexBits = 8;
    return v;
}

// A context as the chip back-end makes it, with stand-in buffers in place of
// the drawable's.
class ContextStateTest : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override {
        OpenHarness();
    }
    // gc is null when a test has already called Destroy or when creation failed, so a context is
    // not destroyed twice. The context goes before the harness that supplied its services and
    // slot.
    void TearDown() override {
        if (gc) Destroy();
        CloseHarness();
    }

    // The slot must hold the context before any call that takes no context argument, such as
    // SetGLError or glGetError. On failure gc is null and the slot is left as it was.
    GLContext* Create(const PixelModeRecord& visual) {
        gc = CreateGLContext(&services, &visual);
        if (gc) TlsSetValue(slot, gc);
        return gc;
    }
    // What the first make-current does before and after the reset.
    void Reset() {
        // The buffer control must point at the front buffer, and the scales below must be in
        // place, before ResetContextState runs, because it reads them to derive reciprocals,
        // colour scales and the index write mask.
        ColorBuffer& front = gc->FrontBuffer;
        gc->BufferControl.FrontColorBuffer = &front;
        if (gc->Visual.RgbaMode) {
            // Sixteen bits with maxima 31, 63 and 31 describe a 5-6-5 buffer.
            // ConstantsComeFromTheirBitPatterns expects the ratios of these numbers to 255.
            front.Base.BufferBits = 16;
            front.RedScale = 31.0f;
            front.GreenScale = 63.0f;
            front.BlueScale = 31.0f;
            front.AlphaScale = 255.0f;
        } else {
            front.Base.BufferBits = 8;
            front.RedMax = 0xFF;  // the index mask
            front.RedScale = front.GreenScale = front.BlueScale = front.AlphaScale = 255.0f;
        }
        // DepthToBufferScale is later expected to equal this value as a float. It has 23
        // significant bits, so the conversion is exact.
        gc->DepthBufferObj.DepthBufferMax = 0x7F7FFF00;
        ResetContextState(gc);
    }
    // Clears the slot and gc after the context is gone, so that no later call finds a dead
    // context, TearDown skips it, and a test can create another one.
    void Destroy() {
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        TlsSetValue(slot, nullptr);
        gc = nullptr;
    }

    GLContext* gc = nullptr;
};

// Compares in red, green, blue, alpha order with gtest's tolerance of four units in the last
// place, which absorbs the rounding of products such as 0.2 x 200. The text names the group, since
// the line number alone would be this helper's.
void ExpectColor(const float* c, float r, float g, float b, float a, const char* what) {
    EXPECT_FLOAT_EQ(c[0], r) << what;
    EXPECT_FLOAT_EQ(c[1], g) << what;
    EXPECT_FLOAT_EQ(c[2], b) << what;
    EXPECT_FLOAT_EQ(c[3], a) << what;
}

TEST_F(ContextStateTest, RgbaDefaultsFollowTheStateTables) {
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    const AttribState& a = gc->Attrib;

    // Current values.
    ExpectColor(a.Current.CurrentUserColor, 1, 1, 1, 1, "current colour");
    // ApplyColorScales has not run, so the internal colour still equals the user's colour.
    // ColourScalesApplyChannelByChannel shows how the two part afterwards.
    ExpectColor(a.Current.CurrentColor, 1, 1, 1, 1, "internal colour before scaling");
    EXPECT_FLOAT_EQ(a.Current.CurrentIndex, 1.0f);
    ExpectColor(a.Current.CurrentTexCoord, 0, 0, 0, 1, "texture coordinate");
    EXPECT_EQ(a.Current.CurrentNormal[0], 0.0f);
    EXPECT_EQ(a.Current.CurrentNormal[1], 0.0f);
    EXPECT_EQ(a.Current.CurrentNormal[2], 1.0f);
    EXPECT_EQ(a.Current.CurrentEdgeFlag, 1);
    EXPECT_EQ(a.Current.RasterPosValid, 1);
    // Window coordinates carry a bias of 6144, the value also checked as WindowBiasXf, so this is
    // window position (0, 0).
    EXPECT_EQ(a.Current.RasterPos.Window[0], 6144.0f);
    EXPECT_EQ(a.Current.RasterPos.Window[1], 6144.0f);
    EXPECT_EQ(a.Current.RasterPos.Clip[3], 1.0f);
    EXPECT_EQ(a.Current.RasterPos.Tex[3], 1.0f);
    // The pointer must lead into the same raster position's own front colour, not to a colour
    // stored elsewhere.
    EXPECT_EQ(a.Current.RasterPos.ColorPtr, a.Current.RasterPos.FrontColor);
    EXPECT_EQ(a.Current.CurrentPackedColor, 0xFFFFFFFFu);

    // Points, lines, polygons.
    EXPECT_EQ(a.Point.PointSize, 1.0f);
    EXPECT_EQ(a.Line.LineWidth, 1.0f);
    EXPECT_EQ(a.Line.LineStipplePattern, 0xFFFF);
    EXPECT_EQ(a.Line.LineStippleRepeat, 1);
    EXPECT_EQ(a.Polygon.PolygonModeFront, GL_FILL);
    EXPECT_EQ(a.Polygon.PolygonModeBack, GL_FILL);
    EXPECT_EQ(a.Polygon.CullFaceMode, GL_BACK);
    EXPECT_EQ(a.Polygon.FrontFace, GL_CCW);
    EXPECT_EQ(a.Polygon.PolygonOffsetFactor, 0.0f);
    EXPECT_EQ(a.Polygon.PolygonOffsetUnits, 0.0f);
    for (const auto& row : a.PolygonStipple)
        for (uint8_t byte : row) ASSERT_EQ(byte, 0xFF);

    // Lighting.
    const LightingAttribs& l = a.Lighting;
    EXPECT_EQ(l.ShadeModel, GL_SMOOTH);
    EXPECT_EQ(l.ColorMaterialFace, GL_FRONT_AND_BACK);
    EXPECT_EQ(l.ColorMaterialMode, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(l.IndexMaterialFace, GL_FRONT_AND_BACK);
    EXPECT_EQ(l.IndexMaterialMode, GL_INDEX_OFFSET);
    ExpectColor(l.LightModelState.Ambient, 0.2f, 0.2f, 0.2f, 1.0f, "model ambient");
    EXPECT_EQ(l.LightModelState.LocalViewer, 0);
    EXPECT_EQ(l.LightModelState.TwoSide, 0);
    for (const MaterialState* m : {&l.FrontMaterial, &l.BackMaterial}) {
        ExpectColor(m->Ambient, 0.2f, 0.2f, 0.2f, 1.0f, "material ambient");
        ExpectColor(m->Diffuse, 0.8f, 0.8f, 0.8f, 1.0f, "material diffuse");
        ExpectColor(m->Specular, 0, 0, 0, 1, "material specular");
        ExpectColor(m->Emission, 0, 0, 0, 1, "material emission");
        EXPECT_EQ(m->Shininess, 0.0f);
        EXPECT_EQ(m->AmbientIndex, 0.0f);
        EXPECT_EQ(m->DiffuseIndex, 1.0f);
        EXPECT_EQ(m->SpecularIndex, 1.0f);
    }
    for (int i = 0; i < 8; ++i) {
        const LightSource& s = l.LightSources[i];
        // Light 0 alone starts with white diffuse and specular colours; lights 1 to 7 start black.
        // Alpha is 1 for all eight.
        const float on = i == 0 ? 1.0f : 0.0f;
        ExpectColor(s.Ambient, 0, 0, 0, 1, "light ambient");
        ExpectColor(s.Diffuse, on, on, on, 1, "light diffuse");
        ExpectColor(s.Specular, on, on, on, 1, "light specular");
        // A w of 0 makes the light directional, shining along the z axis, and the cutoff of 180
        // below means no spot cone.
        ExpectColor(s.Position, 0, 0, 1, 0, "light position");
        EXPECT_EQ(s.SpotDirection[0], 0.0f);
        EXPECT_EQ(s.SpotDirection[1], 0.0f);
        EXPECT_EQ(s.SpotDirection[2], -1.0f);
        EXPECT_EQ(s.SpotExponent, 0.0f);
        EXPECT_EQ(s.SpotCutoff, 180.0f);
        EXPECT_EQ(s.ConstantAttenuation, 1.0f);
        EXPECT_EQ(s.LinearAttenuation, 0.0f);
        EXPECT_EQ(s.QuadraticAttenuation, 0.0f);
    }

    // Fog, depth, accumulation, stencil.
    EXPECT_EQ(a.Fog.FogMode, GL_EXP);
    ExpectColor(a.Fog.FogColorUser, 0, 0, 0, 0, "fog colour");
    EXPECT_EQ(a.Fog.FogDensity, 1.0f);
    EXPECT_EQ(a.Fog.FogStart, 0.0f);
    EXPECT_EQ(a.Fog.FogEnd, 1.0f);
    EXPECT_EQ(a.Fog.FogIndex, 0.0f);
    EXPECT_EQ(a.Depth.DepthFunc, GL_LESS);
    EXPECT_EQ(a.Depth.DepthWriteMask, 1);
    EXPECT_EQ(a.Depth.ClearDepth, 1.0);
    ExpectColor(a.AccumClearColor, 0, 0, 0, 0, "accumulation clear");
    EXPECT_EQ(a.Stencil.StencilFunc, GL_ALWAYS);
    EXPECT_EQ(a.Stencil.StencilRef, 0);
    EXPECT_EQ(a.Stencil.StencilClear, 0);
    EXPECT_EQ(a.Stencil.StencilValueMask, 0xFF);
    EXPECT_EQ(a.Stencil.StencilWriteMask, 0xFF);
    EXPECT_EQ(a.Stencil.StencilFail, GL_KEEP);
    EXPECT_EQ(a.Stencil.StencilDepthFail, GL_KEEP);
    EXPECT_EQ(a.Stencil.StencilDepthPass, GL_KEEP);

    // Viewport and transform.
    EXPECT_EQ(a.Viewport.DepthRangeNear, 0.0);
    EXPECT_EQ(a.Viewport.DepthRangeFar, 1.0);
    EXPECT_EQ(a.Transform.MatrixMode, GL_MODELVIEW);

    // Enables: dithering only.
    EXPECT_EQ(a.Enable.EnableFlags, 0x8u);
    EXPECT_EQ(a.Enable.LightEnableFlags, 0u);
    EXPECT_EQ(a.Enable.ClipPlaneEnableFlags, 0u);
    EXPECT_EQ(a.Enable.TexEnableFlags, 0u);

    // Colour buffer.
    EXPECT_EQ(a.Color.AlphaFunc, GL_ALWAYS);
    EXPECT_EQ(a.Color.AlphaRef, 0.0f);
    EXPECT_EQ(a.Color.BlendSrc, GL_ONE);
    EXPECT_EQ(a.Color.BlendDst, GL_ZERO);
    EXPECT_EQ(a.Color.LogicOp, GL_COPY);
    ExpectColor(a.Color.ClearColor, 0, 0, 0, 0, "clear colour");
    EXPECT_EQ(a.Color.ClearIndex, 0.0f);
    EXPECT_EQ(a.Color.IndexWriteMask, 0u);  // RGBA mode
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Color.ColorWriteMask[i], 1);
    // The visual is double-buffered, hence the back buffer. The single-buffered index visual gets
    // GL_FRONT instead.
    EXPECT_EQ(a.Color.DrawBuffer, GL_BACK);
    EXPECT_EQ(a.Color.DrawBufferRequested, GL_BACK);

    // Hints, lists, evaluators, textures, pixel store.
    EXPECT_EQ(a.Hints.PerspectiveCorrectionHint, GL_DONT_CARE);
    EXPECT_EQ(a.Hints.PointSmoothHint, GL_DONT_CARE);
    EXPECT_EQ(a.Hints.LineSmoothHint, GL_DONT_CARE);
    EXPECT_EQ(a.Hints.PolygonSmoothHint, GL_DONT_CARE);
    EXPECT_EQ(a.Hints.FogHint, GL_DONT_CARE);
    EXPECT_EQ(a.ListBase, 0u);
    EXPECT_EQ(a.EvalGrid.Map1U.First, 0.0f);
    EXPECT_EQ(a.EvalGrid.Map1U.Last, 1.0f);
    EXPECT_EQ(a.EvalGrid.Map1U.Segments, 1);
    EXPECT_EQ(a.EvalGrid.Map2V.Segments, 1);
    EXPECT_EQ(gc->Evaluators.Map1Descriptors[0].Order, 1);
    EXPECT_EQ(gc->Evaluators.Map2Descriptors[8].UOrder, 1);
    EXPECT_EQ(gc->Evaluators.Map1ControlPoints[8][3], 1.0f);  // vertex 4 default (0, 0, 0, 1)
    for (const TexGenState& g : a.Texture.TexGen) EXPECT_EQ(g.Mode, GL_EYE_LINEAR);
    // The S plane starts by picking x and the T plane by picking y, while the R plane starts at
    // zero.
    EXPECT_EQ(a.Texture.TexGen[0].ObjectPlane[0], 1.0f);
    EXPECT_EQ(a.Texture.TexGen[1].EyePlane[1], 1.0f);
    EXPECT_EQ(a.Texture.TexGen[2].EyePlane[2], 0.0f);
    for (int target = 0; target < 2; ++target) {
        const TexParamBlock& p = a.Texture.TexParams[target];
        EXPECT_EQ(p.WrapS, GL_REPEAT);
        EXPECT_EQ(p.WrapT, GL_REPEAT);
        EXPECT_EQ(p.MinFilter, GL_NEAREST_MIPMAP_LINEAR);
        EXPECT_EQ(p.MagFilter, GL_LINEAR);
        ExpectColor(p.BorderColor, 0, 0, 0, 0, "border colour");
        EXPECT_EQ(p.Priority, 1.0f);
    }
    EXPECT_EQ(a.Texture.TexEnvUnits[0].Mode, GL_MODULATE);
    EXPECT_EQ(a.Pixel.Unpack.Alignment, 4);
    EXPECT_EQ(a.Pixel.Pack.Alignment, 4);
    EXPECT_EQ(a.Pixel.Pack.RowLength, 0);
    EXPECT_EQ(a.Pixel.PixelTransfer.RedScale, 1.0f);
    EXPECT_EQ(a.Pixel.PixelTransfer.ZoomY, 1.0f);
    EXPECT_EQ(a.Pixel.PixelTransfer.IndexShift, 0);
    for (const PixelMapTable& map : a.Pixel.PixelMaps) EXPECT_EQ(map.Size, 1);

    // Modes and limits.
    EXPECT_EQ(gc->RenderMode, GL_RENDER);
    // The value after a reset is neither the 1 that ErrorsLatchUntilRead uses for being inside
    // glBegin nor the 0 it uses for being outside.
    EXPECT_EQ(gc->BeginMode, 2u);
    // All ten low bits are set, so no derived state counts as up to date before the first
    // validation.
    EXPECT_EQ(gc->DirtyBits, 0x3FFu);
    EXPECT_EQ(gc->TableDirtyBits, 0xFFFFFFFFu);
    // Both stacks start empty, which is stored as the top pointer being equal to the base.
    EXPECT_EQ(gc->Select.NameStackTop, gc->Select.NameStackBase);
    EXPECT_EQ(gc->AttribStackTop, gc->AttribStackBase);
    EXPECT_EQ(gc->Constants.NumTextureTargets, 5);
    EXPECT_EQ(gc->Constants.MaxTextureSize, 2048);
}

TEST_F(ContextStateTest, ColourIndexDefaults) {
    ASSERT_NE(Create(IndexSingleVisual()), nullptr);
    Reset();
    const AttribState& a = gc->Attrib;
    EXPECT_EQ(a.Current.CurrentIndex, 1.0f);
    EXPECT_EQ(a.Current.CurrentColor[0], 1.0f);  // the index in the first slot
    EXPECT_EQ(a.Current.RasterPos.FrontColor[0], 1.0f);
    EXPECT_EQ(a.Color.IndexWriteMask, 0xFFu);  // the front buffer's index mask
    EXPECT_EQ(a.Color.DrawBuffer, GL_FRONT);
    // The RGBA visual gives 0xFF here; this one has no stencil planes, so no stencil bit may be
    // compared or written.
    EXPECT_EQ(a.Stencil.StencilValueMask, 0);
    EXPECT_EQ(a.Stencil.StencilWriteMask, 0);

    // Scaling leaves the index alone but scales the lighting colours.
    ApplyColorScales(gc);
    EXPECT_EQ(a.Current.CurrentColor[0], 1.0f);
    // Light colours are scaled even in index mode: 0.2 x 255 = 51.
    EXPECT_FLOAT_EQ(a.Lighting.LightModelState.Ambient[0], 0.2f * 255.0f);
}

TEST_F(ContextStateTest, ColourScalesApplyChannelByChannel) {
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    // The initialiser follows the struct's field order, so 50 is blue and 100 is green, and the
    // expected colours below read 200, 100, 50, 25. Four different factors make any swapped pair
    // of channels show.
    gc->Constants.ColorScale = {200.0f, 50.0f, 100.0f, 25.0f};  // red, blue, green, alpha
    ApplyColorScales(gc);
    const AttribState& a = gc->Attrib;
    ExpectColor(a.Current.CurrentColor, 200, 100, 50, 25, "internal colour");
    ExpectColor(a.Current.RasterPos.FrontColor, 200, 100, 50, 25, "raster colour");
    ExpectColor(a.Lighting.LightModelState.Ambient, 0.2f * 200, 0.2f * 100, 0.2f * 50, 25, "model ambient");
    ExpectColor(a.Lighting.LightSources[0].Diffuse, 200, 100, 50, 25, "light 0 diffuse");
    ExpectColor(a.Lighting.LightSources[3].Specular, 0, 0, 0, 25, "light 3 specular");
    ExpectColor(a.Lighting.FrontMaterial.Emission, 0, 0, 0, 25, "emission");
    // Lighting multiplies a material's reflectance by a light colour that is already scaled;
    // scaling both would apply the factor twice. Emission is added without a light, so it does
    // carry the scale.
    ExpectColor(a.Lighting.FrontMaterial.Diffuse, 0.8f, 0.8f, 0.8f, 1.0f, "reflectances stay unscaled");
    ExpectColor(a.Current.CurrentUserColor, 1, 1, 1, 1, "user colour");
}

TEST_F(ContextStateTest, ConstantsComeFromTheirBitPatterns) {
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    const uint32_t expected[8] = {0x3F000000, 0x3F800000, 0x437F0000, 0x3B808081,
                                  0x477FFF00, 0x37800080, 0x4F7FFFF7, 0x2F800005};
    // Comparing bits instead of values catches a constant that was rounded differently.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Bits(gc->NumericConstants[i]), expected[i]) << i;
    // 0x4F7FFFF7 is 0xFFFFF7 x 256 = 0xFFFFF700, or 4294964992, a little below 2 to the 32nd.
    EXPECT_EQ(gc->NumericConstants[6], 4294964992.0f);
    EXPECT_EQ(gc->Constants.SubpixelEpsilon, std::ldexp(1.0f, -11));
    // 0.5 - 1/2048 is exactly representable, so a plain equality test is right here.
    EXPECT_EQ(gc->Constants.HalfMinusEpsilon, 0.5f - std::ldexp(1.0f, -11));
    EXPECT_EQ(gc->Constants.WindowBiasXf, 6144.0f);
    EXPECT_EQ(gc->UbyteToFloat[0], 0.0f);
    EXPECT_EQ(gc->UbyteToFloat[1], gc->NumericConstants[3]);
    // The table is the index times the stored constant, not the index divided by 255, and the two
    // may differ in the last bit. The expectation therefore repeats the multiplication.
    EXPECT_EQ(gc->UbyteToFloat[255], 255.0f * gc->NumericConstants[3]);
    // Derived scales of a 5-6-5 front buffer.
    EXPECT_FLOAT_EQ(gc->FrontBuffer.GreenScaleRecip, 1.0f / 63.0f);
    EXPECT_FLOAT_EQ(gc->Constants.ColorToBufferScale.Green, 63.0f / 255.0f);
    EXPECT_FLOAT_EQ(gc->Constants.ColorToBufferScale.Red, 31.0f / 255.0f);
    EXPECT_EQ(gc->Constants.AlphaTableSize, 256);
    EXPECT_FLOAT_EQ(gc->Constants.AlphaTableScale, 1.0f);
    EXPECT_EQ(gc->Constants.DepthToBufferScale, static_cast<float>(0x7F7FFF00u));

    EXPECT_STREQ(gc->IdentityStrings[0], "Marlowe");
    EXPECT_STREQ(gc->IdentityStrings[2], "1.1.0 Marlowe");
    const char* ext = gc->IdentityStrings[3];
    // The space in the search text makes the whole name match, not just the start of a longer one.
    // It works for the last name too, because the list ends with a space.
    EXPECT_NE(strstr(ext, "GL_WIN_swap_hint "), nullptr);
    EXPECT_EQ(ext[strlen(ext) - 1], ' ');
}

TEST_F(ContextStateTest, RendererNamesMMXOnlyForSmallRgbaBuffers) {
    // Bit 23 of EDX is the processor's MMX flag. It is set before the context is created so that
    // both creation and reset see it.
    platform::SetCpuidEdx(1u << 23);
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    EXPECT_STREQ(gc->IdentityStrings[1], "Generic/MMX");
    // The flag stays set for the second context, so only the change of visual can account for the
    // plain name.
    Destroy();
    ASSERT_NE(Create(IndexSingleVisual()), nullptr);
    Reset();
    EXPECT_STREQ(gc->IdentityStrings[1], "Generic");
}

TEST_F(ContextStateTest, RendererWithoutMMXIsGeneric) {
    platform::SetCpuidEdx(0);
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    EXPECT_STREQ(gc->IdentityStrings[1], "Generic");
}

TEST_F(ContextStateTest, EveryFailedAllocationFailsCreationCleanly) {
    const PixelModeRecord visual = RgbaDoubleVisual();
    int failures = 0;
    // Makes the first allocation fail, then the second, and so on, until creation needs fewer than
    // nth allocations and succeeds. The bound of 1000 only stops the loop if creation can never
    // succeed.
    for (int nth = 1; nth < 1000; ++nth) {
        platform::FailGlobalAllocAfter(nth);
        GLContext* made = CreateGLContext(&services, &visual);
        // Disarms the failure at once. After a successful creation it has not fired yet and would
        // hit some later allocation.
        platform::FailGlobalAllocAfter(0);
        if (made) {
            gc = made;
            TlsSetValue(slot, gc);
            break;
        }
        ++failures;
        // A failed creation must give back whatever it had allocated before the nth request.
        ASSERT_EQ(platform::LiveGlobalBlocks(), blocksBefore) << "allocation " << nth;
    }
    ASSERT_NE(gc, nullptr);
    // Guards against a loop that passes without testing anything, for instance if the armed
    // failure had no effect.
    EXPECT_GT(failures, 10);
    Reset();
    EXPECT_EQ(gc->Attrib.Lighting.LightSources[0].SpotCutoff, 180.0f);
}

TEST_F(ContextStateTest, DestroyingAContextWithASpotLightFreesItsTable) {
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    gc->Attrib.Lighting.LightSources[0].SpotCutoff = 45.0f;
    gc->Attrib.Enable.LightEnableFlags = 1;
    // The light was changed by writing fields directly, so the test marks the state dirty itself
    // before validating.
    gc->DirtyBits |= 0x20;
    ValidateLighting(gc);
    // Without a table the block count below would prove nothing about freeing it.
    ASSERT_NE(gc->LightingDerived.LightRecords[0].SpotTableRef, nullptr);
    Destroy();
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocksBefore);
}

TEST_F(ContextStateTest, ErrorsLatchUntilRead) {
    ASSERT_NE(Create(RgbaDoubleVisual()), nullptr);
    Reset();
    // Both calls are replaced by empty functions, as this test is about the error state and has no
    // real drawing to wait for.
    gc->Procs.FlushProc = gc->Procs.FinishProc = [](GLContext*) {};
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    // The first error is kept and the second dropped. Reading returns the kept one and clears it,
    // so the next read finds none.
    SetGLError(GL_INVALID_VALUE);
    SetGLError(GL_INVALID_ENUM);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);

    gc->BeginMode = 1;
    glFinish();
    glFlush();
    EXPECT_EQ(glGetError(), GL_NO_ERROR);  // between glBegin and glEnd it only records
    // Back outside, one read returns the single error recorded inside, however many calls met it,
    // and the flush and finish that follow add none.
    gc->BeginMode = 0;
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    glFlush();
    glFinish();
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

}  // namespace
