// Fog: the factor of the three modes from the eye distance, its use on
// fragments, vertex colours and spans in RGBA and colour-index mode, and
// the interpolated and per-pixel span stages with their masked twins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/gl_enums.h"
#include "raster/fog.h"

namespace {

// Frame-buffer units for fragments and spans, internal units for vertices.
constexpr float BufferFog[4] = {100, 150, 200, 77};
// All four values differ from those of BufferFog, so a function that picks the wrong one of the
// two colours misses its expected value. The fog alphas, 77 and 0.125, enter no expected result,
// because alpha is to come through fog unchanged.
constexpr float UserFog[4] = {0.25f, 0.5f, 0.75f, 0.125f};

class FogTest : public ::testing::Test {
protected:
    // The context is zero-filled, so IndexMode starts at 0 and a test works in RGBA until it sets
    // that field itself. The fog mode starts as GL_EXP at density 1, which the colour-index test
    // relies on without calling Mode.
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        FogAttribs& fog = gc->Attrib.Fog;
        std::memcpy(fog.FogColor, BufferFog, sizeof(BufferFog));
        std::memcpy(fog.FogColorUser, UserFog, sizeof(UserFog));
        Mode(GL_EXP, 1.0f, 0.0f, 1.0f);
    }
    void TearDown() override { std::free(gc); }

    // As glFog leaves the fields.
    void Mode(uint32_t mode, float density, float start, float end) {
        FogAttribs& fog = gc->Attrib.Fog;
        fog.FogMode = mode;
        fog.FogDensity = density;
        fog.FogStart = start;
        fog.FogEnd = end;
        // Equal start and end would divide by zero, so the reciprocal is 0 there and the linear
        // factor comes out as 0. With start 1 and end 5 it is 0.25, and at distance 3 the factor
        // is (5 - 3) x 0.25 = 0.5.
        fog.FogEndMinusStartRecip = end == start ? 0.0f : 1.0f / (end - start);
    }
    // Fills one pixel more than the span holds, so that colors[length] can show a stage running
    // too far; length must therefore stay below SpanMaxPixels. The mask starts with no live pixel.
    // SpanColors and SpanMask point into the vectors, so resizing those after this call would
    // leave the context with stale pointers.
    void SetSpan(int32_t length, float fog, float fogDx) {
        colors.assign(SpanMaxPixels, {});
        for (int32_t i = 0; i <= length; ++i) colors[i] = {{10.0f + i, 20.0f + 2 * i, 240.0f - i, 33.0f + i}};
        original = colors;
        mask.assign(SpanMaskWords, 0);
        gc->Span.SpanLength = length;
        gc->Span.SpanFog = fog;
        gc->Span.SpanFogDx = fogDx;
        // The cast relies on Color4 being exactly four floats, so that consecutive vector elements
        // read as rows of a float[4] array.
        gc->Span.SpanColors = reinterpret_cast<float(*)[4]>(colors.data());
        gc->Span.SpanMask = mask.data();
    }
    // f c + (1 - f) fog for red, green and blue; alpha as it was.
    void ExpectFogged(int32_t i, float f) {
        const float* before = original[i].c;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colors[i].c[c], f * before[c] + (1 - f) * BufferFog[c], 1e-3) << "pixel " << i << " channel " << c;
        EXPECT_EQ(colors[i].c[3], before[3]) << "pixel " << i;
    }
    void ExpectUnchanged(int32_t i) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(colors[i].c[c], original[i].c[c]) << "pixel " << i << " channel " << c;
    }

    struct Color4 {
        float c[4];
    };
    GLContext* gc = nullptr;
    std::vector<Color4> colors, original;
    std::vector<uint32_t> mask;
};

struct FactorCase {
    const char* name;
    uint32_t mode;
    float density, start, end;
    float eyeZ;
    float factor;
};

// The expected factors are e^-(d|z|) for exp, e^-((d|z|)^2) for exp2 and (end - |z|) / (end -
// start) held to 0..1 for linear. Density 0.5 at eye z -3 gives e^-1.5 = 0.2231; exp2 with density
// 2 at -1 gives e^-4 = 0.0183. Rows with positive z expect the same factor as their mirror in
// front of the eye.
const FactorCase FactorCases[] = {
    {"exp, density 1, in front", GL_EXP, 1.0f, 0, 1, -1.0f, 0.36787945f},
    {"exp, density 1, behind", GL_EXP, 1.0f, 0, 1, 1.0f, 0.36787945f},
    {"exp, density 0.5 at 3", GL_EXP, 0.5f, 0, 1, -3.0f, 0.22313016f},
    {"exp, density 0", GL_EXP, 0.0f, 0, 1, -40.0f, 1.0f},
    {"exp at the eye", GL_EXP, 2.0f, 0, 1, 0.0f, 1.0f},
    {"exp2, density 2", GL_EXP2, 2.0f, 0, 1, -1.0f, 0.018315639f},
    {"exp2, density 2, behind", GL_EXP2, 2.0f, 0, 1, 1.0f, 0.018315639f},
    {"exp2, density 0.5 at 2", GL_EXP2, 0.5f, 0, 1, -2.0f, 0.36787945f},
    {"exp2, density 0", GL_EXP2, 0.0f, 0, 1, -9.0f, 1.0f},
    {"linear, half way", GL_LINEAR, 0, 1.0f, 5.0f, -3.0f, 0.5f},
    {"linear, half way behind", GL_LINEAR, 0, 1.0f, 5.0f, 3.0f, 0.5f},
    {"linear, quarter way", GL_LINEAR, 0, 1.0f, 5.0f, -2.0f, 0.75f},
    {"linear, before the start", GL_LINEAR, 0, 1.0f, 5.0f, -0.5f, 1.0f},
    {"linear, past the end", GL_LINEAR, 0, 1.0f, 5.0f, -7.0f, 0.0f},
    {"linear, start equals end", GL_LINEAR, 0, 4.0f, 4.0f, -1.0f, 0.0f},
    {"linear, start equals end, far", GL_LINEAR, 0, 4.0f, 4.0f, -10.0f, 0.0f},
};

TEST_F(FogTest, VertexFactorsFollowTheMode) {
    for (const FactorCase& k : FactorCases) {
        SCOPED_TRACE(k.name);
        Mode(k.mode, k.density, k.start, k.end);
        VertexRecord v{};
        v.Eye[2] = k.eyeZ;
        v.Eye[3] = 1.0f;
        EXPECT_FLOAT_EQ(FogFactorFromEyeExp(gc, &v), k.factor);
        // FogFactorFromEyeExp is checked against all three modes, linear included, while
        // FogFactorFromEye is held to the linear rows alone.
        if (k.mode == GL_LINEAR) EXPECT_FLOAT_EQ(FogFactorFromEye(gc, &v), k.factor);
    }
}

TEST_F(FogTest, FragmentsAreFoggedByTheirEyeDistance) {
    const float color[4] = {40, 90, 250, 123};
    for (const FactorCase& k : FactorCases) {
        SCOPED_TRACE(k.name);
        Mode(k.mode, k.density, k.start, k.end);
        Fragment fragment{3, 4, 5, {color[0], color[1], color[2], color[3]}};
        FogFragment(gc, &fragment, k.eyeZ);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(fragment.Color[c], k.factor * color[c] + (1 - k.factor) * BufferFog[c], 1e-3) << c;
        EXPECT_EQ(fragment.Color[3], color[3]);
    }
}

// For the per-pixel stages SpanFog and SpanFogDx carry the eye z and its step. The interpolated
// stages read the same two fields as the factor itself.
TEST_F(FogTest, PerPixelSpanComputesTheFactorOfEachPixel) {
    for (const FactorCase& k : FactorCases) {
        SCOPED_TRACE(k.name);
        Mode(k.mode, k.density, k.start, k.end);
        // The same eye z three times, then twice that distance behind.
        SetSpan(3, k.eyeZ, 0.0f);
        EXPECT_EQ(FogSpanPerPixel(gc), 0);
        for (int32_t i = 0; i < 3; ++i) ExpectFogged(i, k.factor);
        ExpectUnchanged(3);
    }
    // Stepping the eye z: -0.5, 0, 0.5, 1 under exp at density 1.
    Mode(GL_EXP, 1.0f, 0, 1);
    // The eye z changes sign inside the span, so pixels 0 and 2, at -0.5 and 0.5, must get the
    // same factor e^-0.5. Taking the absolute value once for the whole span would not give this.
    SetSpan(4, -0.5f, 0.5f);
    FogSpanPerPixel(gc);
    const float expected[4] = {0.60653066f, 1.0f, 0.60653066f, 0.36787945f};
    for (int32_t i = 0; i < 4; ++i) ExpectFogged(i, expected[i]);
    ExpectUnchanged(4);
}

TEST_F(FogTest, InterpolatedSpanClampsOnlyTheFactorItUses) {
    // 1.2, 0.9, 0.6, 0.3, 0.0, -0.3, then back up: the running value is not clamped.
    SetSpan(6, 1.2f, -0.3f);
    // Pixel 0 uses 1 in place of 1.2, but the step continues from 1.2. Had the clamped value been
    // kept, pixel 1 would get 0.7 instead of 0.9.
    EXPECT_EQ(FogSpanInterpolated(gc), 0);
    const float expected[6] = {1.0f, 0.9f, 0.6f, 0.3f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 6; ++i) ExpectFogged(i, expected[i]);
    ExpectUnchanged(6);

    SetSpan(4, -0.6f, 0.4f);  // -0.6, -0.2, 0.2, 0.6
    FogSpanInterpolated(gc);
    const float rising[4] = {0.0f, 0.0f, 0.2f, 0.6f};
    for (int32_t i = 0; i < 4; ++i) ExpectFogged(i, rising[i]);
}

TEST_F(FogTest, MaskedSpansFogLivePixelsAtTheirOwnPosition) {
    struct Case {
        const char* name;
        SpanStageProc stage;
        float fog, fogDx;
        float (*factor)(int32_t i);
    };
    const Case cases[] = {
        {"interpolated", FogSpanInterpolatedMasked, 1.0f, -0.02f, [](int32_t i) { return 1.0f - 0.02f * float(i); }},
        // exp at density 1 from eye z 0 backwards.
        {"per pixel", FogSpanPerPixelMasked, 0.0f, -0.05f,
         [](int32_t i) { return float(std::exp(-0.05 * double(i))); }},
    };
    constexpr int32_t Length = 40;
    // Pixel 0 is the top bit of word 0, and pixel 33 is 0x40000000 of word 1. Bit 0x00800000 of
    // word 1 marks pixel 40, which lies just past the length of 40, so a stage that trusts the
    // mask alone would fog it. Pixel 30 must use the value after 30 steps, 1 - 0.6 = 0.4 when
    // interpolated, although few pixels before it are live.
    const uint32_t live[2] = {0xC0000003u, 0x40000000u | 0x00800000u};  // 0, 1, 30, 31, 33, 40
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetSpan(Length, k.fog, k.fogDx);
        mask[0] = live[0];
        mask[1] = live[1];
        EXPECT_EQ(k.stage(gc), 0);
        for (int32_t i = 0; i <= Length; ++i) {
            if (i < Length && (live[i >> 5] & (0x80000000u >> (i & 31))))
                ExpectFogged(i, k.factor(i));
            else
                ExpectUnchanged(i);
        }
    }
}

TEST_F(FogTest, EmptySpansAreLeftAlone) {
    for (SpanStageProc stage :
         {FogSpanInterpolated, FogSpanInterpolatedMasked, FogSpanPerPixel, FogSpanPerPixelMasked}) {
        // Everything but the length asks for full fog: factor 0 for the interpolated stages, equal
        // start and end for the per-pixel ones, and a full mask word for the masked ones. A stage
        // that handled one pixel before testing the length would turn pixel 0 into the fog colour.
        SetSpan(0, 0.0f, 0.0f);  // factor 0 at every pixel under linear
        Mode(GL_LINEAR, 0, 2.0f, 2.0f);
        mask[0] = 0xFFFFFFFFu;
        EXPECT_EQ(stage(gc), 0);
        ExpectUnchanged(0);
    }
}

TEST_F(FogTest, VertexColorsTakeTheUserFogColorAndKeepAlpha) {
    const float in[4] = {0.5f, 1.0f, 0.0f, 0.625f};
    for (float f : {1.0f, 0.0f, 0.25f}) {
        SCOPED_TRACE(f);
        float out[4] = {-1, -1, -1, -1};
        const float copy[4] = {in[0], in[1], in[2], in[3]};
        FogVertexColor(gc, out, copy, f);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[c], f * in[c] + (1 - f) * UserFog[c]) << c;
        EXPECT_EQ(out[3], in[3]);
        EXPECT_EQ(std::memcmp(copy, in, sizeof(in)), 0);
    }
    // In place.
    float color[4] = {0.5f, 1.0f, 0.0f, 0.625f};
    // Source and destination are the same array. Red becomes 0.5 x 0.5 + 0.5 x 0.25 = 0.375.
    FogVertexColor(gc, color, color, 0.5f);
    EXPECT_FLOAT_EQ(color[0], 0.375f);
    EXPECT_FLOAT_EQ(color[1], 0.75f);
    EXPECT_FLOAT_EQ(color[2], 0.375f);
    EXPECT_EQ(color[3], 0.625f);
}

// In colour-index mode the index in channel 0 becomes index + (1 - f) x FogIndex. In the last row
// f is e^-100, so 1 - f rounds to 1 and 100 + 200 gives 300, which is neither wrapped nor clamped
// to 8 bits.
TEST_F(FogTest, ColorIndexGrowsByTheUnfoggedShareOfTheFogIndex) {
    gc->Visual.IndexMode = 1;
    struct Case {
        const char* name;
        float fogIndex;
        float index;
        float eyeZ;  // exp at density 1
        float expected;
    };
    const Case cases[] = {
        {"fog index 0 changes nothing", 0, 3, -1.0f, 3},
        {"unrounded", 8, 3, -1.0f, 3 + (1 - 0.36787945f) * 8},
        {"no fog at the eye", 8, 3, 0.0f, 3},
        {"unmasked", 200, 100, -100.0f, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gc->Attrib.Fog.FogIndex = k.fogIndex;
        // The vertex and interpolated paths take a ready factor, while the fragment and per-pixel
        // paths derive it from the eye z. Computing f from the same eye z lets all four share one
        // expected value.
        const float f = std::exp(-std::fabs(k.eyeZ));

        Fragment fragment{0, 0, 0, {k.index, 0, 0, 0}};
        FogFragment(gc, &fragment, k.eyeZ);
        EXPECT_FLOAT_EQ(fragment.Color[0], k.expected);

        float out[4];
        const float in[4] = {k.index, 0, 0, 0};
        FogVertexColor(gc, out, in, f);
        EXPECT_FLOAT_EQ(out[0], k.expected);

        SetSpan(2, f, 0.0f);
        for (int32_t i = 0; i < 2; ++i) colors[i].c[0] = k.index;
        FogSpanInterpolated(gc);
        for (int32_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(colors[i].c[0], k.expected) << i;

        SetSpan(2, k.eyeZ, 0.0f);
        for (int32_t i = 0; i < 2; ++i) colors[i].c[0] = k.index;
        FogSpanPerPixel(gc);
        for (int32_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(colors[i].c[0], k.expected) << i;
    }
}

}  // namespace
