// Point rasterisers: which pixels a point covers at each size, clipping to
// the clip box, antialiased coverage, texture and fog once per point, the
// access brackets around the writes, and the vertex left as it came.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "include/enable_bits.h"
#include "raster/fragment_ops.h"
#include "raster/picker_targets.h"
#include "raster/points.h"

namespace {

constexpr int32_t Bias = 6144;

std::vector<Fragment> Written;  // fragments that reached the store
std::vector<Fragment> Tested;   // fragments handed to a fragment test procedure
std::vector<std::string> Events;
struct TextureCall {
    float s, t, lod;
};
std::vector<TextureCall> TextureCalls;
std::vector<float> FogEyeZ;
int32_t RenderAccessResult = 1;
uint32_t DirectFlags = 0;

void RecordStore(ColorBuffer*, Fragment* f) {
    Written.push_back(*f);
    f->Color[0] = -99.0f;  // a store may scribble on its argument
}
void RecordTest(ColorBuffer*, Fragment* f) { Tested.push_back(*f); }
void Flush(GLContext*) { Events.push_back("flush"); }
void WaitIdle(GLContext*) { Events.push_back("wait"); }
void BeginDirect(GLContext*, uint32_t flags, int32_t selector) {
    DirectFlags = flags;
    Events.push_back(selector == 0 ? "begin direct" : "begin direct ?");
}
void EndDirect(GLContext*) { Events.push_back("end direct"); }
int32_t BeginRender(GLContext*) {
    Events.push_back("begin render");
    return RenderAccessResult;
}
void EndRender(GLContext*) { Events.push_back("end render"); }
// Replaces the colour, so a fragment shows whether it was textured.
void Texture(GLContext*, float* color, float s, float t, float lod) {
    TextureCalls.push_back({s, t, lod});
    color[0] = 7.0f;
    color[1] = 8.0f;
    color[2] = 9.0f;
    color[3] = 0.5f;
}
// Fogs to a fixed colour and halves alpha (the alpha after fog is what
// antialiasing scales).
void FogFragmentDouble(GLContext*, Fragment* f, float eyeZ) {
    FogEyeZ.push_back(eyeZ);
    f->Color[0] = 1.0f;
    f->Color[3] *= 0.5f;
}
void FogVertexDouble(GLContext*, float* out, const float* in, float factor) {
    for (int i = 0; i < 3; ++i) out[i] = in[i] * factor;
    out[3] = in[3];
}

struct Pixel {
    int32_t x, y;
};

class PointTest : public ::testing::Test {
protected:
    void SetUp() override {
        Written.clear();
        Tested.clear();
        Events.clear();
        TextureCalls.clear();
        FogEyeZ.clear();
        RenderAccessResult = 1;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextConstants& k = gc->Constants;
        k.WindowBiasX = k.WindowBiasY = Bias;
        // Distinct per channel, so a red/blue/green layout mix-up shows.
        k.ColorToBufferScale = {255.0f, 31.0f, 63.0f, 1.0f};
        k.DepthToBufferScale = 65535.0f;
        gc->FrontBuffer.Base.BufferOwner = gc;
        gc->DrawColorBuffer = &gc->FrontBuffer;
        SetClipBox(0, 0, 256, 256);
        ContextProcs& p = gc->Procs;
        p.FragmentProc = p.StoreFragmentProc = RecordStore;  // no fragment test in force
        p.FlushProc = Flush;
        p.WaitIdleProc = WaitIdle;
        p.BeginDirectAccessProc = BeginDirect;
        p.EndDirectAccessProc = EndDirect;
        p.TextureProc = Texture;
        p.FogFragmentProc = FogFragmentDouble;
        p.FogVertexColorProc = FogVertexDouble;
        gc->BufferControl.BeginRenderAccessProc = BeginRender;
        gc->BufferControl.EndRenderAccessProc = EndRender;
        gc->Visual.RgbaMode = 1;
        SetSize(1.0f);

        v = VertexRecord{};
        v.ColorPtr = v.FrontColor;
        const float color[4] = {0.5f, 0.25f, 1.0f, 0.5f};
        std::memcpy(v.FrontColor, color, sizeof color);
        v.Tex[0] = 1.0f;
        v.Tex[1] = 2.0f;
        v.Tex[3] = 2.0f;
        v.Eye[2] = -3.0f;
        v.Fog = 0.5f;
        Place(100.5f, 100.5f);
    }
    void TearDown() override { std::free(gc); }

    void SetClipBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        gc->ClipBox[0] = Bias + x0;
        gc->ClipBox[1] = Bias + y0;
        gc->ClipBox[2] = Bias + x1;
        gc->ClipBox[3] = Bias + y1;
    }
    void SetSize(float size) {
        gc->Attrib.Point.PointSizeClamped = size;
        gc->Attrib.Point.PointSizeInt = int32_t(size + 0.5f) < 1 ? 1 : int32_t(size + 0.5f);
    }
    void Place(float x, float y, float z = 0.5f) {
        v.Window[0] = Bias + x;
        v.Window[1] = Bias + y;
        v.Window[2] = z;
    }
    void UseIndexMode(float index) {
        gc->Visual.RgbaMode = 0;
        gc->Constants.ColorToBufferScale = {1.0f, 1.0f, 1.0f, 1.0f};
        v.FrontColor[0] = index;
    }
    // Every pixel of [x0, x1] x [y0, y1], rows upward, each once.
    static std::vector<Pixel> Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        std::vector<Pixel> out;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) out.push_back({x, y});
        return out;
    }
    static void ExpectPixels(const std::vector<Fragment>& got, const std::vector<Pixel>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].X - Bias, want[i].x) << what << " fragment " << i;
            EXPECT_EQ(got[i].Y - Bias, want[i].y) << what << " fragment " << i;
        }
    }

    GLContext* gc = nullptr;
    VertexRecord v{};
};

// The pixel holding the position for size 1; an n x n square centred on
// that pixel for odd n and on the nearest pixel corner for even n.
TEST_F(PointTest, AliasedPointsCoverTheSquareOfTheirSize) {
    struct Case {
        float size, x, y;
        Pixel lo, hi;
    } cases[] = {
        {1.0f, 100.5f, 100.5f, {100, 100}, {100, 100}},
        {1.0f, 100.99f, 100.0f, {100, 100}, {100, 100}},
        {1.0f, 0.0f, 255.99f, {0, 255}, {0, 255}},
        {3.0f, 100.5f, 100.5f, {99, 99}, {101, 101}},
        {2.0f, 100.5f, 100.5f, {100, 100}, {101, 101}},
        {2.0f, 100.4f, 100.4f, {99, 99}, {100, 100}},
        {4.0f, 100.5f, 100.5f, {99, 99}, {102, 102}},
        {4.0f, 100.49f, 100.51f, {98, 99}, {101, 102}},
        {5.0f, 100.2f, 100.7f, {98, 98}, {102, 102}},
    };
    for (const Case& c : cases) {
        Written.clear();
        SetSize(c.size);
        Place(c.x, c.y);
        if (c.size == 1.0f)
            RenderPointOne(gc, &v);
        else
            RenderPointWide(gc, &v);
        const std::string what = "size " + std::to_string(c.size) + " at " + std::to_string(c.x) + ", " +
                                 std::to_string(c.y);
        ExpectPixels(Written, Square(c.lo.x, c.lo.y, c.hi.x, c.hi.y), what.c_str());
    }
}

TEST_F(PointTest, FragmentsCarryBufferUnitColourAndTruncatedDepth) {
    Place(10.5f, 20.5f, 0.5f);  // 0.5 x 65535 = 32767.5
    SetSize(2.0f);
    RenderPointWide(gc, &v);
    ASSERT_EQ(Written.size(), 4u);
    for (const Fragment& f : Written) {
        EXPECT_EQ(f.Z, 32767u);
        EXPECT_FLOAT_EQ(f.Color[0], 0.5f * 255.0f);
        EXPECT_FLOAT_EQ(f.Color[1], 0.25f * 63.0f);
        EXPECT_FLOAT_EQ(f.Color[2], 1.0f * 31.0f);
        EXPECT_FLOAT_EQ(f.Color[3], 0.5f);
    }
}

// The rasterisers visit only the pixels inside the clip box, with a
// fragment test in force or not: a point of size 2048 costs no more than
// the box it meets.
TEST_F(PointTest, PointsAreClippedToTheClipBox) {
    SetClipBox(0, 0, 16, 16);
    SetSize(4.0f);
    Place(1.0f, 1.0f);  // square -1..2
    RenderPointWide(gc, &v);
    ExpectPixels(Written, Square(0, 0, 2, 2), "wide at the corner");

    Written.clear();
    SetSize(1.0f);
    Place(16.5f, 3.5f);
    RenderPointOne(gc, &v);
    EXPECT_TRUE(Written.empty()) << "size 1 right of the box";

    Place(0.5f, 0.5f);
    SetSize(3.0f);  // antialiased: range -1..1
    RenderPointSmooth(gc, &v);
    for (const Fragment& f : Written) {
        EXPECT_GE(f.X, Bias);
        EXPECT_GE(f.Y, Bias);
    }
    EXPECT_FALSE(Written.empty());

    Written.clear();
    gc->Procs.FragmentProc = RecordTest;
    SetSize(4.0f);
    Place(1.0f, 1.0f);
    RenderPointWide(gc, &v);
    EXPECT_TRUE(Written.empty());
    ExpectPixels(Tested, Square(0, 0, 2, 2), "wide with a fragment test");

    Tested.clear();
    SetSize(2048.0f);
    Place(8.0f, 8.0f);
    RenderPointWide(gc, &v);
    ExpectPixels(Tested, Square(0, 0, 15, 15), "the widest with a fragment test");
}

// A position that is no number, or lies beyond the integers, draws nothing
// and takes no time, with a fragment test in force or not, at every size.
TEST_F(PointTest, PositionsThatAreNoPixelDrawNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float positions[][2] = {{nan, 100}, {100, nan}, {inf, 100}, {100, -inf}, {-inf, inf},
                                  {3e9f, 100}, {100, -3e9f}, {2147483000.0f, 2147483000.0f}};
    const struct {
        const char* what;
        RenderPointProcType proc;
        float size;
    } procs[] = {{"one", RenderPointOne, 1},      {"one, textured", RenderPointOneAlt, 1},
                 {"wide odd", RenderPointWide, 5}, {"wide even", RenderPointWide, 6},
                 {"smooth", RenderPointSmooth, 5}, {"smooth index", RenderPointSmoothAlt, 4}};
    for (const FragmentProcType fragment : {RecordStore, RecordTest})
        for (const auto& c : procs)
            for (const auto& p : positions) {
                gc->Procs.FragmentProc = fragment;
                SetSize(c.size);
                v.Window[0] = p[0];
                v.Window[1] = p[1];
                Written.clear();
                Tested.clear();
                c.proc(gc, &v);
                EXPECT_TRUE(Written.empty() && Tested.empty()) << c.what << " at " << p[0] << ", " << p[1];
            }
}

// Coverage counts a 4x4 sample grid about the pixel's corner (x + 1, y + 1).
TEST_F(PointTest, AntialiasedPointsWriteCoveredPixelsWithScaledAlpha) {
    struct Expected {
        Pixel p;
        int32_t sixteenths;
    };
    struct Case {
        float size, x, y;
        std::vector<Expected> pixels;
    } cases[] = {
        {1.0f, 100.5f, 100.5f, {{{100, 100}, 3}}},
        {1.0f, 100.0f, 100.0f, {{{99, 99}, 12}}},
        {2.0f, 100.5f, 100.5f, {{{99, 99}, 13}, {{100, 99}, 13}, {{99, 100}, 13}, {{100, 100}, 13}}},
    };
    for (const Case& c : cases) {
        Written.clear();
        SetSize(c.size);
        Place(c.x, c.y);
        RenderPointSmooth(gc, &v);
        const std::string what = "size " + std::to_string(c.size) + " at " + std::to_string(c.x);
        ASSERT_EQ(Written.size(), c.pixels.size()) << what;
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            EXPECT_EQ(Written[i].X - Bias, c.pixels[i].p.x) << what;
            EXPECT_EQ(Written[i].Y - Bias, c.pixels[i].p.y) << what;
            EXPECT_FLOAT_EQ(Written[i].Color[3], 0.5f * float(c.pixels[i].sixteenths) / 16.0f) << what;
            EXPECT_FLOAT_EQ(Written[i].Color[0], 0.5f * 255.0f) << what;
        }
    }
}

// The low four bits of the index carry the coverage, 1..15.
TEST_F(PointTest, ColourIndexAntialiasedPointsPutCoverageInTheLowBits) {
    struct Case {
        float x, index, expected;
    } cases[] = {
        {100.5f, 37.0f, 35.0f},  // 3/16 x 15 + 0.5 = 3.3125
        {100.0f, 37.0f, 43.0f},  // 12/16 x 15 + 0.5 = 11.75
        {100.5f, 47.9f, 35.0f},
    };
    for (const Case& c : cases) {
        Written.clear();
        UseIndexMode(c.index);
        Place(c.x, c.x);
        RenderPointSmoothAlt(gc, &v);
        ASSERT_EQ(Written.size(), 1u) << c.x;
        EXPECT_EQ(Written[0].Color[0], c.expected) << c.x << " index " << c.index;
    }
}

// Texturing samples once per point at s/q, t/q with level term 1.
TEST_F(PointTest, TexturedPointsSampleOnceAndShareTheColour) {
    gc->Span.RasterModeFlags = RasterTexture;
    struct Case {
        const char* what;
        RenderPointProcType proc;
        float size;
        size_t calls;
    } cases[] = {
        {"one, textured", RenderPointOneAlt, 1.0f, 1},
        {"wide", RenderPointWide, 3.0f, 1},
        {"smooth", RenderPointSmooth, 3.0f, 1},
        {"smooth index", RenderPointSmoothAlt, 3.0f, 0},
        {"one", RenderPointOne, 1.0f, 0},
    };
    for (const Case& c : cases) {
        Written.clear();
        TextureCalls.clear();
        gc->Visual.RgbaMode = c.proc != RenderPointSmoothAlt;
        SetSize(c.size);
        c.proc(gc, &v);
        ASSERT_EQ(TextureCalls.size(), c.calls) << c.what;
        ASSERT_FALSE(Written.empty()) << c.what;
        if (c.calls == 0) continue;
        EXPECT_FLOAT_EQ(TextureCalls[0].s, 0.5f) << c.what;
        EXPECT_FLOAT_EQ(TextureCalls[0].t, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(TextureCalls[0].lod, 1.0f) << c.what;
        for (const Fragment& f : Written) {
            EXPECT_FLOAT_EQ(f.Color[0], 7.0f) << c.what;
            EXPECT_FLOAT_EQ(f.Color[2], 9.0f) << c.what;
        }
    }
    gc->Span.RasterModeFlags = 0;
    TextureCalls.clear();
    RenderPointWide(gc, &v);
    EXPECT_TRUE(TextureCalls.empty()) << "texturing off";
}

TEST_F(PointTest, PerFragmentFogActsOnceBeforeCoverage) {
    gc->Span.RasterModeFlags = RasterFogFragment;
    RenderPointSmooth(gc, &v);  // size 1 at 100.5: coverage 3/16
    ASSERT_EQ(FogEyeZ.size(), 1u);
    EXPECT_EQ(FogEyeZ[0], -3.0f);
    ASSERT_EQ(Written.size(), 1u);
    EXPECT_EQ(Written[0].Color[0], 1.0f);
    EXPECT_FLOAT_EQ(Written[0].Color[3], 0.25f * 3.0f / 16.0f);

    gc->Span.RasterModeFlags = 0;
    FogEyeZ.clear();
    RenderPointSmooth(gc, &v);
    EXPECT_TRUE(FogEyeZ.empty());
}

// The wrapper draws the fogged colour being rendered (here a flat or back
// colour elsewhere than FrontColor) through the inner rasteriser and leaves
// ColorPtr where it was.
TEST_F(PointTest, FoggedWrapperDrawsTheFoggedColourBeingRendered) {
    float other[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    v.ColorPtr = other;
    gc->Procs.RenderPointInnerProc = RenderPointOne;
    RenderPointFogged(gc, &v);
    EXPECT_EQ(v.ColorPtr, other);
    ASSERT_EQ(Written.size(), 1u);
    EXPECT_FLOAT_EQ(Written[0].Color[0], 0.1f * 0.5f * 255.0f);
    EXPECT_FLOAT_EQ(Written[0].Color[1], 0.2f * 0.5f * 63.0f);
    EXPECT_FLOAT_EQ(Written[0].Color[2], 0.3f * 0.5f * 31.0f);
    EXPECT_FLOAT_EQ(Written[0].Color[3], 0.4f);
    EXPECT_EQ(other[0], 0.1f);
    EXPECT_EQ(v.FrontColor[0], 0.5f);
}

// Aliased points flush, wait and take direct access inside the caller's
// render access; antialiased points take render access themselves and
// neither flush nor wait.
TEST_F(PointTest, AccessBracketsAroundTheWrites) {
    const std::vector<std::string> aliased = {"flush", "wait", "begin direct", "end direct"};
    const std::vector<std::string> smooth = {"begin render", "begin direct", "end direct", "end render"};
    struct Case {
        const char* what;
        RenderPointProcType proc;
        float size;
        const std::vector<std::string>* events;
    } cases[] = {
        {"one", RenderPointOne, 1.0f, &aliased},     {"one alt", RenderPointOneAlt, 1.0f, &aliased},
        {"wide", RenderPointWide, 2.0f, &aliased},   {"smooth", RenderPointSmooth, 1.0f, &smooth},
        {"smooth alt", RenderPointSmoothAlt, 1.0f, &smooth},
    };
    gc->Span.RasterModeFlags = RasterDither | RasterBlend;
    for (const Case& c : cases) {
        Events.clear();
        DirectFlags = 0;
        SetSize(c.size);
        c.proc(gc, &v);
        EXPECT_EQ(Events, *c.events) << c.what;
        EXPECT_EQ(DirectFlags, uint32_t(RasterDither | RasterBlend)) << c.what;
        EXPECT_EQ(gc->BufferControl.DrawLockDepth, 0) << c.what;
    }
    // Nested inside another render access: only the depth moves.
    Events.clear();
    gc->BufferControl.DrawLockDepth = 1;
    RenderPointSmooth(gc, &v);
    EXPECT_EQ(Events, (std::vector<std::string>{"begin direct", "end direct"}));
    EXPECT_EQ(gc->BufferControl.DrawLockDepth, 1);
}

TEST_F(PointTest, RefusedRenderAccessDropsThePointAndTheBatch) {
    RenderAccessResult = 0;
    for (RenderPointProcType proc : {RenderPointSmooth, RenderPointSmoothAlt}) {
        gc->Batch.BatchCount = 5;
        gc->Batch.BatchProcessed = 3;
        gc->Batch.BatchFlags = BatchCompletedOnProcPath | BatchLoopContinues;
        Events.clear();
        proc(gc, &v);
        EXPECT_TRUE(Written.empty());
        EXPECT_EQ(Events, (std::vector<std::string>{"begin render"}));
        EXPECT_EQ(gc->BufferControl.DrawLockDepth, 0);
        EXPECT_EQ(gc->Batch.BatchCount, 0);
        EXPECT_EQ(gc->Batch.BatchProcessed, 0);
        EXPECT_EQ(gc->Batch.BatchFlags, uint32_t(BatchLoopContinues));
        EXPECT_EQ(v.FrontColor[0], 0.5f);
    }
}

// The record's window coordinates and colour come back bit for bit from
// every rasteriser and path.
TEST_F(PointTest, VertexIsRestoredBitForBit) {
    struct Case {
        const char* what;
        RenderPointProcType proc;
        uint32_t raster;
        int32_t access;
        bool outside;
    } cases[] = {
        {"one", RenderPointOne, 0, 1, false},
        {"one outside", RenderPointOne, 0, 1, true},
        {"one alt", RenderPointOneAlt, RasterTexture, 1, false},
        {"wide", RenderPointWide, RasterTexture, 1, false},
        {"smooth", RenderPointSmooth, RasterTexture | RasterFogFragment, 1, false},
        {"smooth refused", RenderPointSmooth, RasterTexture, 0, false},
        {"smooth alt", RenderPointSmoothAlt, RasterFogFragment, 1, false},
    };
    for (const Case& c : cases) {
        SetSize(c.proc == RenderPointOne || c.proc == RenderPointOneAlt ? 1.0f : 3.0f);
        gc->Span.RasterModeFlags = c.raster;
        RenderAccessResult = c.access;
        // Values that do not survive a round trip through scale and unscale.
        Place(c.outside ? 999.3f : 100.3f, 100.7f, 0.1f);
        v.FrontColor[0] = 0.1f;
        v.FrontColor[1] = 0.7f;
        v.FrontColor[2] = 0.3f;
        v.FrontColor[3] = 0.9f;
        VertexRecord before = v;
        c.proc(gc, &v);
        EXPECT_EQ(std::memcmp(before.Window, v.Window, sizeof v.Window), 0) << c.what;
        EXPECT_EQ(std::memcmp(before.FrontColor, v.FrontColor, sizeof v.FrontColor), 0) << c.what;
        EXPECT_EQ(v.ColorPtr, v.FrontColor) << c.what;
    }
    gc->Procs.RenderPointInnerProc = RenderPointWide;
    SetSize(2.0f);
    VertexRecord before = v;
    RenderPointFogged(gc, &v);
    EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0) << "fogged";
}

}  // namespace
