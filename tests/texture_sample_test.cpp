// Software texturing against OpenGL 1.1's rules: nearest and linear
// sampling with each wrap mode and borders, level selection of the mipmap
// filters, the level of detail, every environment for every base format,
// and paletted textures; coordinates and levels that could reach outside a
// level never do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/validate_state.h"
#include "tests/texture_levels.h"
#include "texture/texture_sample.h"

namespace {

// Calls the software texturing procedures directly on a zeroed context, without a window or the
// front library. A test fills the levels of a TestTexture and sets its parameters, then either
// calls a sampler, filter or level-of-detail function itself or lets Use() pick procedures and
// runs the chosen TextureProc, often through Replaced(). Filters, environment mode and palette
// must be set before Use(), because it turns them into procedure pointers. Colours passed to these
// procedures are in channel units, up to 31, 63, 31 and 255, while texels are bytes. The later
// tests cover level of detail, uploads and the copying of parameters by ValidateState.
class TextureSampling : public ::testing::Test {
protected:
    void SetUp() override {
        // calloc leaves the context zeroed, so a pointer or flag that a test doesn't set is null
        // or 0. No constructor runs, which is why TearDown releases it with free().
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        gc->Visual.RgbaMode = 1;
        // Ties the context's level limit to the number of levels a TestTexture has, so a level
        // clamped to this limit still has a record behind it.
        gc->Constants.MaxTextureLevels = TestTexture::Levels;
        // Maps byte 255 to 1.0 and byte 51 to 0.2, the scale the expected values below are worked
        // out in.
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = float(i) / 255.0f;
        // Channel maxima that differ, so a channel mix-up shows.
        front.RedMax = 31, front.GreenMax = 63, front.BlueMax = 31, front.AlphaMax = 255;
        gc->BufferControl.FrontColorBuffer = &front;
        env.Mode = GL_MODULATE;
        gc->Attrib.Texture.TexEnvUnits = &env;
    }
    void TearDown() override { std::free(gc); }

    // Picks the procedures for the texture as the one rendered with.
    void Use(TestTexture& t) {
        // The picker reads the texture from here. With a null RenderTexture it leaves the texture
        // procedures null, as the end of the picker test checks.
        gc->TextureBindings.RenderTexture = &t.Object;
        gc->TextureBindings.Texturing = 1;
        PickTextureProcs(gc);
    }
    // The texel the texture procedure finds, as a GL_REPLACE of an RGBA
    // fragment would show it (bytes from channel units).
    float Replaced(float s, float t, float rho2, int channel) {
        // Starts at zero, so the result holds nothing of a fragment colour.
        float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        gc->Procs.TextureProc(gc, c, s, t, rho2);
        const float max[4] = {31.0f, 63.0f, 31.0f, 255.0f};
        // Undoes the scaling to channel units: a texel byte of 40 becomes 40 / 255 x 31 = 4.86
        // units of red, and 4.86 / 31 x 255 is 40 again.
        return c[channel] / max[channel] * 255.0f;
    }

    GLContext* gc = nullptr;
    ColorBuffer front{};
    TexEnvUnit env{};
    LightSource lights[8] = {};
};

// A 1-D luminance level of n texels valued 10 x i.
void Ramp(TestTexture& t, int n) {
    std::vector<uint8_t> v(n);
    // The value divided by ten is the texel's index, which lets a test read off the texel chosen.
    // The last value must fit a byte, so n can be at most 26.
    for (int i = 0; i < n; ++i) v[i] = uint8_t(10 * i);
    t.SetLevel(0, TexelFormatL8, n, 1, 0, v, GL_LUMINANCE);
}

TEST_F(TextureSampling, NearestTakesTheTexelUnderTheCoordinateWrappedOrClamped) {
    struct Case {
        uint32_t wrap;
        float s;  // texture units on 8 texels
        int texel;
    };
    const float nan = std::nanf("");
    // Traced on 8 texels: repeating -0.25 is coordinate -2, which wraps to texel 6; -3.01 is
    // -24.08, whose floor -25 wraps to 7. Floats as large as 1e30 are whole multiples of 8, so
    // they land on texel 0. NaN is expected at texel 0 under both modes, while an infinity goes to
    // 0 when repeating and to the nearer end when clamping.
    const Case cases[] = {
        {GL_REPEAT, 0.0f, 0},       {GL_REPEAT, -0.25f, 6},    {GL_REPEAT, 0.999f, 7},   {GL_REPEAT, 1.0f, 0},
        {GL_REPEAT, 2.5f, 4},       {GL_REPEAT, -3.01f, 7},    {GL_REPEAT, 1e30f, 0},    {GL_REPEAT, -1e30f, 0},
        {GL_REPEAT, nan, 0},        {GL_REPEAT, INFINITY, 0},  {GL_REPEAT, -INFINITY, 0}, {GL_CLAMP, -0.25f, 0},
        {GL_CLAMP, 0.5f, 4},        {GL_CLAMP, 0.999f, 7},     {GL_CLAMP, 1.0f, 7},      {GL_CLAMP, 5.0f, 7},
        {GL_CLAMP, 1e30f, 7},       {GL_CLAMP, nan, 0},        {GL_CLAMP, INFINITY, 7},  {GL_CLAMP, -INFINITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wrap << std::dec << " s " << c.s);
        TestTexture t(1);
        Ramp(t, 8);
        t.Object.WrapS = c.wrap;
        uint8_t texel[4] = {0, 0, 0, 0};
        // The samplers take coordinates in texels of the level, not texture units, hence the
        // factor of 8.
        SampleNearest1D(gc, &t.Object, &t.Records[0], c.s * 8.0f, 0.0f, texel);
        EXPECT_EQ(texel[0], 10 * c.texel);
        // The 2-D sampler wraps t the same way.
        TestTexture square(2);
        std::vector<uint8_t> column(8);
        for (int i = 0; i < 8; ++i) column[i] = uint8_t(10 * i);
        // One texel wide and eight high, so s = 0.5 can only mean column 0 and the result depends
        // on t alone.
        square.SetLevel(0, TexelFormatL8, 1, 8, 0, column, GL_LUMINANCE);
        square.Object.WrapT = c.wrap;
        uint8_t texel2[4] = {0, 0, 0, 0};
        SampleNearest2D(gc, &square.Object, &square.Records[0], 0.5f, c.s * 8.0f, texel2);
        EXPECT_EQ(texel2[0], 10 * c.texel);
    }
}

// The linear weights: u - 0.5 between texels i0 and i1 = i0 + 1.
float Lerp(float a, float b, float w) { return a * (1.0f - w) + b * w; }

TEST_F(TextureSampling, LinearBlendsTheTwoTexelsAroundTheCoordinate) {
    // Texels 0, 100, 200, 40; the border colour's luminance 102.
    const uint8_t v[4] = {0, 100, 200, 40};
    struct Case {
        uint32_t wrap;
        float u;  // texels
        float expected;
    };
    const float nan = std::nanf("");
    // Repeating u = 0.25 gives u - 0.5 = -0.25, so i0 = -1 wraps to texel 3 and texel 0 weighs
    // 0.75: 40 x 0.25 + 0 x 0.75 = 10. Clamping limits u to 0..4 first, so -5 acts as 0 and blends
    // half border with half texel 0, giving 51, and 10 acts as 4, giving (40 + 102) / 2 = 71. NaN
    // clamps to the low end, and when repeating gives texel 0 unblended.
    const Case cases[] = {
        {GL_REPEAT, 1.0f, Lerp(0, 100, 0.5f)},   {GL_REPEAT, 0.25f, Lerp(40, 0, 0.75f)},
        {GL_REPEAT, 2.75f, Lerp(200, 40, 0.25f)}, {GL_REPEAT, 4.25f, Lerp(40, 0, 0.75f)},
        {GL_REPEAT, -3.75f, Lerp(40, 0, 0.75f)},  {GL_REPEAT, nan, 0.0f},
        {GL_CLAMP, 0.0f, Lerp(102, 0, 0.5f)},    {GL_CLAMP, -5.0f, Lerp(102, 0, 0.5f)},
        {GL_CLAMP, 4.0f, Lerp(40, 102, 0.5f)},   {GL_CLAMP, 10.0f, Lerp(40, 102, 0.5f)},
        {GL_CLAMP, 0.75f, Lerp(0, 100, 0.25f)},  {GL_CLAMP, nan, Lerp(102, 0, 0.5f)},
        {GL_CLAMP, INFINITY, Lerp(40, 102, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wrap << std::dec << " u " << c.u);
        TestTexture t(1);
        t.SetLevel(0, TexelFormatL8, 4, 1, 0, std::vector<uint8_t>(v, v + 4), GL_LUMINANCE);
        t.Object.WrapS = c.wrap;
        // 0.4 x 255 = 102, the border luminance used in the table above.
        t.Object.BorderColor[0] = 0.4f;
        uint8_t texel[4] = {0, 0, 0, 0};
        SampleLinear1D(gc, &t.Object, &t.Records[0], c.u, 0.0f, texel);
        EXPECT_EQ(texel[0], uint8_t(std::lround(c.expected)));
    }
}

TEST_F(TextureSampling, ClampedLinearSamplingReachesTheBorderTexelsOfABorderedLevel) {
    // Inner texels 10, 20, 30, 40 between border texels 200 and 250; the
    // stored rows of a 1-D level with a border are the border row, the
    // texels and the border row again.
    std::vector<uint8_t> rows(18, 0);
    const uint8_t middle[6] = {200, 10, 20, 30, 40, 250};
    // Puts the texels in the second row of six bytes. The border rows above and below stay zero,
    // so a read from the wrong row would darken the result.
    std::memcpy(&rows[6], middle, 6);
    TestTexture t(1);
    // The sizes 6 and 3 include the border of one texel on each side, leaving four inner texels.
    // Coordinates count from the first inner texel.
    t.SetLevel(0, TexelFormatL8, 6, 3, 1, rows, GL_LUMINANCE);
    t.Object.WrapS = GL_CLAMP;
    t.Object.BorderColor[0] = 1.0f;  // not used: the level has its own border
    const float nan = std::nanf("");
    // At u = 0 the sampler stands on the edge between the left border texel and the first inner
    // one: (200 + 10) / 2 = 105. At u = 4 it is (40 + 250) / 2 = 145. Using the border colour of
    // 1.0 in place of the stored 200 would give about 133 at u = 0.
    const float cases[][2] = {{0.0f, Lerp(200, 10, 0.5f)},  {4.0f, Lerp(40, 250, 0.5f)},
                              {2.0f, Lerp(20, 30, 0.5f)},   {nan, Lerp(200, 10, 0.5f)},
                              {INFINITY, Lerp(40, 250, 0.5f)}, {-INFINITY, Lerp(200, 10, 0.5f)}};
    for (const auto& c : cases) {
        uint8_t texel[4] = {0, 0, 0, 0};
        SampleLinear1D(gc, &t.Object, &t.Records[0], c[0], 0.0f, texel);
        EXPECT_EQ(texel[0], uint8_t(std::lround(c[1]))) << c[0];
    }
    // Repeating wraps among the inner texels and never reads the border.
    t.Object.WrapS = GL_REPEAT;
    // At u = 4, u - 0.5 = 3.5 lies between inner texel 3 and texel 4, which wraps to 0: (40 + 10)
    // / 2 = 25. A wrap over the stored width of six would bring in 200 or 250.
    const float repeated[][2] = {{4.0f, Lerp(40, 10, 0.5f)}, {0.0f, Lerp(40, 10, 0.5f)}, {nan, 10.0f}};
    for (const auto& c : repeated) {
        uint8_t texel[4] = {0, 0, 0, 0};
        SampleLinear1D(gc, &t.Object, &t.Records[0], c[0], 0.0f, texel);
        EXPECT_EQ(texel[0], uint8_t(std::lround(c[1]))) << "repeat " << c[0];
    }
    t.Object.WrapS = GL_CLAMP;
    // Nearest clamping stays on the inner texels.
    uint8_t texel[4] = {0, 0, 0, 0};
    // The coordinate is far to the left, yet the result is the first inner texel, 10, and not the
    // border's 200: the border takes part in linear blends only.
    SampleNearest1D(gc, &t.Object, &t.Records[0], -7.0f, 0.0f, texel);
    EXPECT_EQ(texel[0], 10);
}

TEST_F(TextureSampling, BilinearWeightsFollowBothFractions) {
    // A 2 x 2 RGBA level; at (0.75, 1.25) texels: u - 0.5 = 0.25 and
    // v - 0.5 = 0.75 between texels 0 and 1 along each axis.
    const std::vector<uint8_t> texels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    // Both neighbours on each axis lie inside the level, so wrapping and the border play no part
    // and the two modes must agree.
    for (uint32_t wrap : {uint32_t(GL_REPEAT), uint32_t(GL_CLAMP)}) {
        TestTexture t;
        t.SetLevel(0, TexelFormatRGBA8, 2, 2, 0, texels, GL_RGBA);
        t.Object.WrapS = t.Object.WrapT = wrap;
        uint8_t texel[4] = {0, 0, 0, 0};
        SampleLinear2D(gc, &t.Object, &t.Records[0], 0.75f, 1.25f, texel);
        const float a = 0.25f, b = 0.75f;
        for (int c = 0; c < 4; ++c) {
            // Texels are four bytes, two to a row, so t01 is the next texel along s and t10 the
            // one in the next row. For component 0 the weights 0.1875, 0.0625, 0.5625 and 0.1875
            // applied to 10, 50, 90 and 130 give 80. Swapping the two fractions would change the
            // result.
            const float t00 = texels[c], t01 = texels[4 + c], t10 = texels[8 + c], t11 = texels[12 + c];
            const float expected =
                t00 * (1 - a) * (1 - b) + t01 * a * (1 - b) + t10 * (1 - a) * b + t11 * a * b;
            EXPECT_EQ(texel[c], uint8_t(std::lround(expected))) << "wrap " << wrap << " component " << c;
        }
    }
}

// Levels 0..3 of an 8 x 8 luminance texture, each of one value.
void Chain(TestTexture& t) {
    // Each level is uniform, so away from a clamped edge the sample's value tells which level was
    // read, or in what proportion two were blended, whatever the coordinates.
    const uint8_t values[4] = {40, 80, 120, 160};
    for (int d = 0; d < 4; ++d) {
        // Sizes 8, 4, 2 and 1 make the chain complete down to a single texel.
        const int size = 8 >> d;
        t.SetLevel(d, TexelFormatL8, size, size, 0, std::vector<uint8_t>(size * size, values[d]), GL_LUMINANCE);
    }
}

TEST_F(TextureSampling, MipmapFiltersSelectLevelsByLambda) {
    const float nan = std::nanf("");
    struct Case {
        float lambda;
        uint8_t nearest;  // the nearest level's value
        float linear;     // the blend of the two levels around lambda
    };
    // Nearest: level 0 up to 0.5, then the level nearest lambda. Linear:
    // floor(lambda) and the level above it, weighted by the fraction; from
    // the last level on, the last level only.
    const Case cases[] = {
        {0.0f, 40, 40},        {0.5f, 40, Lerp(40, 80, 0.5f)},   {0.6f, 80, Lerp(40, 80, 0.6f)},
        {1.2f, 80, Lerp(80, 120, 0.2f)}, {1.6f, 120, Lerp(80, 120, 0.6f)}, {2.5f, 120, Lerp(120, 160, 0.5f)},
        {2.9f, 160, Lerp(120, 160, 0.9f)}, {3.0f, 160, 160},       {7.0f, 160, 160},
        {INFINITY, 160, 160},  {nan, 40, 40},                     {-1.0f, 40, 40},
        {-0.5f, 40, 40},       {-INFINITY, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lambda " << c.lambda);
        TestTexture t;
        Chain(t);
        // The expected values past lambda 3 rest on level 3 being the last.
        EXPECT_EQ(t.Object.MaxLevel, 3);
        // Set by hand because the filters are called directly here, without the picker.
        t.Object.NearestSampler = SampleNearest2D;
        t.Object.LinearSampler = SampleLinear2D;
        // These two differ only in how they sample within a level, which can't show on uniform
        // levels, so they share one expected value.
        const TextureFilterProc nearest[] = {FilterNearestMipmapNearest, FilterLinearMipmapNearest};
        for (TextureFilterProc f : nearest) {
            uint8_t texel[4] = {0, 0, 0, 0};
            f(gc, &t.Object, texel, c.lambda, 0.3f, 0.6f);
            EXPECT_EQ(texel[0], c.nearest);
        }
        const TextureFilterProc linear[] = {FilterNearestMipmapLinear, FilterLinearMipmapLinear};
        for (TextureFilterProc f : linear) {
            uint8_t texel[4] = {0, 0, 0, 0};
            f(gc, &t.Object, texel, c.lambda, 0.3f, 0.6f);
            // For lambda 0.6 the blend is 40 x 0.4 + 80 x 0.6 = 64, where the nearest level gives
            // 80. For 2.9 it is 156 against 160. NaN and negative values count as lambda 0.
            EXPECT_EQ(texel[0], uint8_t(std::lround(c.linear)));
        }
    }
}

TEST_F(TextureSampling, LevelsAreClampedToTheLevelArrayWhateverMaxLevelSays) {
    TestTexture t;
    Chain(t);
    // Fills the last level record with a value found nowhere else, so a result of 99 shows that
    // the level was limited to the array's end.
    t.SetLevel(TestTexture::Levels - 1, TexelFormatL8, 1, 1, 0, {99}, GL_LUMINANCE);
    // Far past the array, and written after the levels are set so that it stands.
    t.Object.MaxLevel = 1000;
    t.Object.NearestSampler = SampleNearest2D;
    t.Object.LinearSampler = SampleLinear2D;
    // The lambdas lie past the last record, and 2000 and infinity also lie past the false
    // MaxLevel, so the limit has to come from MaxTextureLevels.
    for (float lambda : {50.0f, 2000.0f, INFINITY}) {
        for (TextureFilterProc f : {FilterNearestMipmapNearest, FilterLinearMipmapNearest, FilterNearestMipmapLinear,
                                    FilterLinearMipmapLinear}) {
            uint8_t texel[4] = {0, 0, 0, 0};
            f(gc, &t.Object, texel, lambda, 0.5f, 0.5f);
            EXPECT_EQ(texel[0], 99) << lambda;
        }
    }
    EXPECT_EQ(MipmapNearestLevel(gc, &t.Object, INFINITY), TestTexture::Levels - 1);
    // A negative last level must not become a negative index: the result is held at level 0
    // although lambda asks for 3.
    t.Object.MaxLevel = -5;
    EXPECT_EQ(MipmapNearestLevel(gc, &t.Object, 3.0f), 0);
}

TEST_F(TextureSampling, LambdaIsHalfTheBaseTwoLogarithmOfRhoSquared) {
    struct Case {
        float rho2;
        float lambda;
    };
    // rho squared rounded to r; n = floor(log2 r), p = 2^n; lambda =
    // (n + (rho2 - p) / p) / 2.
    const Case cases[] = {
        {4.0f, 1.0f},
        {1.49f, 0.245f},
        {1.51f, 0.3775f},
        {16.0f, 2.0f},
        {0.0f, 0.0f},
        {-3.0f, 0.0f},
        {1099511627776.0f, 20.0f},                                      // 2^40
        {5000000.0f, float((22.0 + (5000000.0 - 4194304.0) / 4194304.0) * 0.5)},  // past 2^22
        {8388609.0f, float((23.0 + 1.0 / 8388608.0) * 0.5)},
    };
    // 1.49 rounds to 1, so n = 0, p = 1 and lambda = 0.49 / 2 = 0.245. 1.51 rounds to 2, so n = 1,
    // p = 2 and lambda = (1 - 0.245) / 2 = 0.3775. The fraction may therefore be negative just
    // below a power of two. Zero and negative input give 0.
    for (const Case& c : cases) EXPECT_NEAR(LambdaFromRhoSquared(c.rho2), c.lambda, 1e-5f) << c.rho2;
    EXPECT_EQ(LambdaFromRhoSquared(std::nanf("")), 0.0f);
    EXPECT_EQ(LambdaFromRhoSquared(INFINITY), INFINITY);
    // The exponent n is 127 here and p = 2^127, about 1.70e38, so lambda is about (127 + 0.76) / 2
    // = 63.9. The bounds show that the value stays finite and in step near the top of the float
    // range.
    const float huge = LambdaFromRhoSquared(3.0e38f);
    EXPECT_GT(huge, 63.5f);
    EXPECT_LT(huge, 64.0f);
}

TEST_F(TextureSampling, ThePickerChoosesSampleProcsThresholdsAndLevelOfDetail) {
    struct Case {
        uint32_t min, mag;
        TextureProcType sample;
        // Lambda is half the base-two logarithm of rho squared, so the switch-over point c = 0 is
        // rho squared 1 and c = 0.5 is rho squared 2. Comparing rho squared itself needs no
        // logarithm.
        float threshold;  // rho squared; 0 where left alone
        bool lod;
    };
    // OpenGL 1.1: c = 0.5 (rho squared 2) for linear magnification with
    // GL_NEAREST_MIPMAP_NEAREST or GL_NEAREST_MIPMAP_LINEAR, else c = 0.
    const Case cases[] = {
        {GL_NEAREST, GL_NEAREST, SampleSingleFilter, 0.0f, false},
        {GL_LINEAR, GL_LINEAR, SampleSingleFilter, 0.0f, false},
        {GL_LINEAR, GL_NEAREST, SampleMagMin, 1.0f, true},
        {GL_NEAREST, GL_LINEAR, SampleMagMin, 1.0f, true},
        {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, SampleMipmapped, 2.0f, true},
        {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, SampleMipmapped, 2.0f, true},
        {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, SampleMipmapped, 1.0f, true},
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, SampleMipmapped, 1.0f, true},
        {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, SampleMipmapped, 1.0f, true},
        {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, SampleMipmapped, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.min << " " << c.mag);
        TestTexture t;
        Chain(t);
        t.Object.MinFilter = c.min;
        t.Object.MagFilter = c.mag;
        Use(t);
        EXPECT_EQ(t.Object.SampleProc, c.sample);
        EXPECT_EQ(gc->Procs.TextureProc, c.sample);
        EXPECT_EQ(gc->Procs.TextureNormalizedProc, c.sample);
        // Equal filters without mipmaps have no switch-over point, so the threshold isn't checked
        // for them.
        if (c.threshold != 0.0f) EXPECT_EQ(t.Object.LodThreshold, c.threshold);
        // With a single filter the result doesn't depend on rho, so the procedures that return 0
        // are installed. The other combinations need rho to choose between filters or levels.
        EXPECT_EQ(gc->Procs.PolygonLodProc, c.lod ? ComputePolygonLod : PolygonLodZero);
        EXPECT_EQ(gc->Procs.LineLodProc, c.lod ? ComputeLineLod : LineLodZero);
        EXPECT_EQ(t.Object.BaseFormat, uint32_t(GL_LUMINANCE));
    }
    // Without a texture to render with, no texture procedure.
    gc->TextureBindings.RenderTexture = nullptr;
    // The procedures of the last case are still installed at this point, so the picker has to
    // clear them.
    PickTextureProcs(gc);
    EXPECT_EQ(gc->Procs.TextureProc, nullptr);
    EXPECT_EQ(gc->Procs.TextureNormalizedProc, nullptr);
}

TEST_F(TextureSampling, TheTextureProcedureMagnifiesUpToTheThresholdAndMinifiesPastIt) {
    // Replacing keeps the fragment's colour out of the result, which leaves the level's value to
    // compare.
    env.Mode = GL_REPLACE;
    struct Case {
        uint32_t min, mag;
        float rho2;
        float expected;  // level values 40, 80, 120, 160
    };
    const float nan = std::nanf("");
    // With rho squared 2.5, n is 1 whether it rounds to 2 or 3, so lambda = (1 + 0.25) / 2 = 0.625
    // and the nearest level is 1. NaN is expected to magnify, giving level 0. The last case has no
    // mipmap filter, so even a huge rho stays on level 0.
    const Case cases[] = {
        // rho squared 1.5 magnifies under c = 0.5 and minifies under c = 0:
        // r = 2, n = 1, lambda = (1 + (1.5 - 2) / 2) / 2 = 0.375.
        {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 1.5f, 40},
        {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 1.5f, 40},
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1.5f, Lerp(40, 80, 0.375f)},
        // rho squared 2.5: lambda 0.625 picks level 1.
        {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 2.5f, 80},
        // rho squared 16: lambda 2.
        {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 16.0f, 120},
        {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 16.0f, 120},
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, INFINITY, 160},
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, nan, 40},
        {GL_LINEAR, GL_NEAREST, 1e30f, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.min << " " << c.mag << std::dec << " rho2 " << c.rho2);
        TestTexture t;
        Chain(t);
        t.Object.MinFilter = c.min;
        t.Object.MagFilter = c.mag;
        Use(t);
        // The expected blend is rounded because a filtered texel is a byte: 40 x 0.625 + 80 x
        // 0.375 = 55. The tolerance covers only the conversion to channel units and back.
        EXPECT_NEAR(Replaced(0.4f, 0.7f, c.rho2, 0), std::lround(c.expected), 0.01f);
    }
}

TEST_F(TextureSampling, NaNAndHugeCoordinatesStayInsideTheLevelForEveryFilter) {
    const float nan = std::nanf("");
    const uint32_t filters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
    // 3e38 overflows to infinity once multiplied by the level size of 8, and 1e-45 becomes the
    // smallest denormal, so these values reach the limits of the float range both before and after
    // scaling.
    const float coords[] = {nan, INFINITY, -INFINITY, 3e38f, -3e38f, -0.0f, 1e-45f};
    for (uint32_t wrap : {uint32_t(GL_REPEAT), uint32_t(GL_CLAMP)})
        for (uint32_t min : filters)
            for (uint32_t mag : {uint32_t(GL_NEAREST), uint32_t(GL_LINEAR)}) {
                SCOPED_TRACE(testing::Message() << std::hex << wrap << " " << min << " " << mag);
                TestTexture t;
                Chain(t);
                t.Object.WrapS = t.Object.WrapT = wrap;
                t.Object.MinFilter = min;
                t.Object.MagFilter = mag;
                env.Mode = GL_REPLACE;
                Use(t);
                // Here t is NaN throughout while s runs through the list. Rho squared 0 magnifies
                // and 4 minifies with lambda 1, so both sides of the threshold are reached.
                for (float s : coords)
                    for (float rho2 : {0.0f, 4.0f, nan, INFINITY}) {
                        const float v = Replaced(s, nan, rho2, 0);
                        // A texel of some level, or (clamped, at the edge) its
                        // blend with the black border.
                        EXPECT_TRUE(v >= 0.0f && v <= 160.5f) << s << " " << rho2 << " gives " << v;
                    }
            }
}

// ---- Environments ----------------------------------------------------

struct Normalized {
    // Fractions of each channel's maximum, so the table below needs no scaling; the test
    // multiplies by the maxima before calling a procedure.
    float r, g, b, a;
};

// OpenGL 1.1's texture functions, in [0, 1] units: f the fragment, c the
// environment colour, t the texel. GL_ADD adds the colour and modulates
// alpha (intensity adds), within the range.
Normalized Expected(uint32_t mode, GLenum base, Normalized f, Normalized c, const uint8_t* texel, bool* unchanged) {
    const float R = texel[0] / 255.0f, G = texel[1] / 255.0f, B = texel[2] / 255.0f, A = texel[3] / 255.0f;
    // The texel's colour and alpha by base format; L and I are its first byte.
    float ct[3] = {R, R, R};
    if (base == GL_RGB || base == GL_RGBA) ct[1] = G, ct[2] = B;
    const bool hasColor = base != GL_ALPHA;
    const bool hasAlpha = base == GL_ALPHA || base == GL_LUMINANCE_ALPHA || base == GL_RGBA || base == GL_INTENSITY;
    // Intensity has a single value that serves as colour and alpha, so its alpha is the first
    // byte. For the other formats with alpha it is the fourth byte, luminance-alpha included.
    const float at = base == GL_INTENSITY ? R : A;
    // The output starts as the fragment, so whatever the base format doesn't supply passes
    // through: an alpha texture changes no colour, and a luminance or RGB texture no alpha.
    float fc[3] = {f.r, f.g, f.b}, cc[3] = {c.r, c.g, c.b}, out[3] = {f.r, f.g, f.b};
    float alpha = f.a;
    *unchanged = false;
    for (int i = 0; i < 3; ++i) {
        if (!hasColor) break;
        switch (mode) {
            case GL_REPLACE: out[i] = ct[i]; break;
            case GL_MODULATE: out[i] = fc[i] * ct[i]; break;
            // An RGBA texel is laid over the fragment by its own alpha, while an RGB texel has
            // none and replaces the colour. The value for other bases goes unused, since they are
            // flagged as unchanged below.
            case GL_DECAL: out[i] = base == GL_RGBA ? fc[i] * (1 - at) + ct[i] * at : ct[i]; break;
            case GL_BLEND: out[i] = fc[i] * (1 - ct[i]) + cc[i] * ct[i]; break;
            case GL_ADD: out[i] = std::fmin(fc[i] + ct[i], 1.0f); break;
        }
    }
    if (hasAlpha) {
        switch (mode) {
            case GL_REPLACE: alpha = at; break;
            case GL_MODULATE: alpha = f.a * at; break;
            case GL_DECAL: break;
            // Intensity blends alpha toward the environment's alpha in the same way as colour: 0.8
            // x (1 - 0.2) + 0.3 x 0.2 = 0.7. The other formats multiply: 0.8 x 0.8 = 0.64.
            case GL_BLEND: alpha = base == GL_INTENSITY ? f.a * (1 - at) + c.a * at : f.a * at; break;
            case GL_ADD: alpha = base == GL_INTENSITY ? std::fmin(f.a + at, 1.0f) : f.a * at; break;
        }
    }
    // OpenGL 1.1 defines GL_DECAL only for RGB and RGBA. The rule kept here for the remaining
    // bases is that the fragment stays as it was, and the flag tells the caller to expect a no-op
    // procedure.
    if (mode == GL_DECAL && base != GL_RGB && base != GL_RGBA) *unchanged = true;
    return {out[0], out[1], out[2], alpha};
}

TEST_F(TextureSampling, EveryEnvironmentForEveryBaseFormatFollowsOpenGLsTable) {
    const float max[4] = {31.0f, 63.0f, 31.0f, 255.0f};
    const Normalized fragment{0.6f, 0.4f, 0.2f, 0.8f};
    const Normalized colour{0.1f, 0.5f, 0.9f, 0.3f};
    // Environment colours are held in channel units like the fragment's, so they are scaled by the
    // same maxima.
    env.Color[0] = colour.r * max[0], env.Color[1] = colour.g * max[1];
    env.Color[2] = colour.b * max[2], env.Color[3] = colour.a * max[3];
    // Distinct bytes, so reading the wrong one shows.
    const uint8_t texel[4] = {51, 102, 153, 204};
    const GLenum bases[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB, GL_RGBA};
    const uint32_t modes[] = {GL_REPLACE, GL_MODULATE, GL_DECAL, GL_BLEND, GL_ADD};
    for (GLenum base : bases)
        for (uint32_t mode : modes) {
            SCOPED_TRACE(testing::Message() << std::hex << "base " << base << " mode " << mode);
            const TextureEnvProc proc = TexEnvProcFor(mode, base);
            ASSERT_NE(proc, nullptr);
            bool unchanged;
            const Normalized e = Expected(mode, base, fragment, colour, texel, &unchanged);
            if (unchanged) {
                EXPECT_TRUE(IsNopProc(proc));
                continue;
            }
            // Rebuilt for each combination because the procedure writes its result over the
            // fragment.
            float c[4] = {fragment.r * max[0], fragment.g * max[1], fragment.b * max[2], fragment.a * max[3]};
            proc(gc, c, texel);
            const float want[4] = {e.r, e.g, e.b, e.a};
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i] / max[i], want[i], 1e-5f) << "channel " << i;
        }
}

TEST_F(TextureSampling, ThePickerInstallsTheEnvironmentOfTheModeAndLevelZerosBase) {
    struct Case {
        // The record is how texels are stored and the base is what the environment is chosen by.
        // RGBA8 appears twice with different modes to show that the mode counts as well.
        int32_t record;
        GLenum base;
        uint32_t mode;
        TextureEnvProc proc;
    };
    const Case cases[] = {
        {TexelFormatL8, GL_LUMINANCE, GL_MODULATE, TexEnvModulateLuminance},
        {TexelFormatLA8, GL_LUMINANCE_ALPHA, GL_BLEND, TexEnvBlendLuminanceAlpha},
        {TexelFormatA8, GL_ALPHA, GL_REPLACE, TexEnvReplaceAlpha},
        {TexelFormatI8, GL_INTENSITY, GL_BLEND, TexEnvBlendIntensity},
        {TexelFormatRGB8, GL_RGB, GL_DECAL, TexEnvDecalRGB},
        {TexelFormatRGBA8, GL_RGBA, GL_DECAL, TexEnvDecalRGBA},
        {TexelFormatRGBA8, GL_RGBA, GL_ADD, TexEnvAddRGBA},
        {TexelFormatL8, GL_LUMINANCE, GL_DECAL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base << " " << c.mode);
        TestTexture t;
        // No texels are given, since picking depends on formats and modes and nothing is sampled.
        t.SetLevel(0, c.record, 2, 2, 0, {}, c.base);
        env.Mode = c.mode;
        Use(t);
        // A null in the table means that a no-op procedure is expected, not a null EnvProc.
        if (c.proc)
            EXPECT_EQ(t.Object.EnvProc, c.proc);
        else
            EXPECT_TRUE(IsNopProc(t.Object.EnvProc));
    }
}

TEST_F(TextureSampling, DecalOnALuminanceTextureLeavesTheFragment) {
    TestTexture t;
    t.SetLevel(0, TexelFormatL8, 2, 2, 0, {200, 200, 200, 200}, GL_LUMINANCE);
    env.Mode = GL_DECAL;
    Use(t);
    // Four different values, compared exactly below: a multiplication by the texel's 200 / 255, or
    // a swap of channels, would show.
    float c[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    gc->Procs.TextureProc(gc, c, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 2.0f);
    EXPECT_EQ(c[2], 3.0f);
    EXPECT_EQ(c[3], 4.0f);
}

TEST_F(TextureSampling, IndexTexturesInIndexRenderingTakeTheIndexProcedures) {
    // The fixture starts in RGBA mode, so both flags are switched before picking.
    gc->Visual.RgbaMode = 0;
    gc->Visual.IndexMode = 1;
    struct Case {
        uint32_t mode;
        float expected;  // fragment index 8, texel 51 (0.2)
    };
    // The index is treated as a single number: modulating gives 8 x 0.2 = 1.6 and adding gives
    // 8.2, while GL_BLEND leaves the fragment's index at 8.
    const Case cases[] = {{GL_MODULATE, 8.0f * 0.2f}, {GL_REPLACE, 0.2f}, {GL_DECAL, 0.2f}, {GL_ADD, 8.2f},
                          {GL_BLEND, 8.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        TestTexture t;
        // All four texels are 51, so whichever texel or blend the filters choose, the environment
        // sees 0.2.
        t.SetLevel(0, TexelFormatCI8, 2, 2, 0, {51, 51, 51, 51}, GL_COLOR_INDEX);
        t.Object.MinFilter = GL_LINEAR_MIPMAP_LINEAR;
        t.Object.MagFilter = GL_LINEAR;
        env.Mode = c.mode;
        Use(t);
        // In index rendering the colour index travels in the first component.
        float color[4] = {8.0f, 0.0f, 0.0f, 0.0f};
        gc->Procs.TextureProc(gc, color, 0.3f, 0.3f, 0.5f);
        EXPECT_NEAR(color[0], c.expected, 1e-5f);
    }
}

// ---- Palettes --------------------------------------------------------

struct Palette {
    // Owns the bytes that the table points at. The Palette must outlive every use of the table,
    // and resizing the vector would leave the table with a stale pointer.
    std::vector<uint8_t> entries;
    // Width counts entries and components counts bytes per entry, so the vector needs width x
    // components bytes: 4 x 4 = 16 for the RGBA palette below.
    void Into(ColorTable& table, GLenum base, int32_t components, int32_t width) {
        table.Entries = entries.data();
        table.BaseFormat = base;
        table.InternalFormat = base;
        table.Components = components;
        table.Width = width;
    }
};

TEST_F(TextureSampling, PalettedTexturesLookUpTheColourBeforeFilteringAndTheEnvironment) {
    // Indices 1 and 3 side by side; entry 1 red, entry 3 blue.
    Palette p{{0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 51}};
    struct Case {
        uint32_t mag, mode;
        float expected[4];  // in [0, 1]; fragment (0.5, 0.5, 0.5, 1), colour (1, 1, 0, 0)
    };
    // The blended texel has red and blue at half and alpha (255 + 51) / 2 = 153, or 0.6. GL_BLEND
    // then gives red 0.5 x 0.5 + 1 x 0.5 = 0.75, green 0.5 because the texel has none, and blue
    // 0.5 x 0.5 = 0.25. GL_DECAL gives green 0.5 x 0.4 = 0.2 and keeps the fragment's alpha.
    const Case cases[] = {
        // Halfway between the two texels: half red, half blue.
        {GL_LINEAR, GL_REPLACE, {0.5f, 0.0f, 0.5f, 0.6f}},
        {GL_LINEAR, GL_MODULATE, {0.25f, 0.0f, 0.25f, 0.6f}},
        {GL_LINEAR, GL_BLEND, {0.75f, 0.5f, 0.25f, 0.6f}},
        {GL_LINEAR, GL_DECAL, {0.5f * 0.4f + 0.5f * 0.6f, 0.5f * 0.4f, 0.5f * 0.4f + 0.5f * 0.6f, 1.0f}},
        {GL_NEAREST, GL_REPLACE, {0.0f, 0.0f, 1.0f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mag << " " << c.mode);
        TestTexture t;
        // Filtering the indices instead of the colours would average 1 and 3 to 2, and entry 2 is
        // green, so looking up too late is plain to see.
        t.SetLevel(0, TexelFormatCI8, 2, 1, 0, {1, 3}, GL_COLOR_INDEX);
        p.Into(t.Object.ColorTable, GL_RGBA, 4, 4);
        t.Object.Palette = &t.Object.ColorTable;
        t.Object.MinFilter = t.Object.MagFilter = c.mag;
        // Clamping brings in no border here: u = 1 lies between the two texels, and v = 0.5 is the
        // centre of the single row, so the border row has weight 0.
        t.Object.WrapS = t.Object.WrapT = GL_CLAMP;
        env.Mode = c.mode;
        // The remaining two components stay at zero from the fixture, which makes the environment
        // colour (1, 1, 0, 0) in units.
        env.Color[0] = 31.0f, env.Color[1] = 63.0f;
        Use(t);
        const float max[4] = {31.0f, 63.0f, 31.0f, 255.0f};
        float color[4] = {0.5f * 31.0f, 0.5f * 63.0f, 0.5f * 31.0f, 255.0f};
        // s = 0.5 is the boundary; nearest takes texel 1 (index 3).
        gc->Procs.TextureProc(gc, color, 0.5f, 0.5f, 0.0f);
        for (int i = 0; i < 4; ++i) {
            // The blended texel is rounded to a byte.
            EXPECT_NEAR(color[i] / max[i], c.expected[i], 0.5f / 255.0f + 1e-5f) << "channel " << i;
        }
    }
}

TEST_F(TextureSampling, PaletteIndicesPastTheTableReadEntryZeroAndEmptyTablesReadNothing) {
    env.Mode = GL_REPLACE;
    // A 2-entry luminance palette: entry 0 = 10, entry 1 = 200.
    Palette p{{10, 200}};
    TestTexture t;
    t.SetLevel(0, TexelFormatCI8, 4, 1, 0, {0, 1, 2, 255}, GL_COLOR_INDEX);
    p.Into(t.Object.ColorTable, GL_LUMINANCE, 1, 2);
    Use(t);
    // Indices 2 and 255 lie past the two entries and read entry 0, which holds 10.
    const float expected[4] = {10, 200, 10, 10};
    // (i + 0.5) / 4 is the centre of texel i, away from the boundaries between texels.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Replaced((i + 0.5f) / 4.0f, 0.5f, 0.0f, 0), expected[i], 1e-3f) << i;
    // A 16-bit index past 255 reaches its own entry.
    TestTexture wide;
    std::vector<uint8_t> entries(300, 7);
    entries[258] = 99;
    // The two bytes are a little-endian index, 0x0102 = 258. Cut to its low byte it would be 2,
    // whose entry is 7 and not 99.
    wide.SetLevel(0, TexelFormatCI16, 1, 1, 0, {0x02, 0x01}, GL_COLOR_INDEX);
    wide.Object.ColorTable.Entries = entries.data();
    wide.Object.ColorTable.BaseFormat = GL_LUMINANCE;
    wide.Object.ColorTable.Components = 1;
    wide.Object.ColorTable.Width = 300;
    Use(wide);
    EXPECT_NEAR(Replaced(0.5f, 0.5f, 0.0f, 0), 99.0f, 1e-3f);
    // An empty table and a table without entries give no colour.
    for (int32_t width : {0, 2}) {
        TestTexture empty;
        empty.SetLevel(0, TexelFormatCI8, 1, 1, 0, {1}, GL_COLOR_INDEX);
        empty.Object.ColorTable.BaseFormat = GL_RGBA;
        empty.Object.ColorTable.Components = 4;
        empty.Object.ColorTable.Width = width;
        Use(empty);
        EXPECT_EQ(Replaced(0.5f, 0.5f, 0.0f, 0), 0.0f);
    }
}

TEST_F(TextureSampling, TheTextureReadsThePaletteItsCompletenessTestChose) {
    env.Mode = GL_REPLACE;
    // With one byte per entry the own palette holds 10 and 20. With two bytes per entry the shared
    // one holds luminance 100 with alpha 200, then 0 with 0.
    Palette own{{10, 20}}, shared{{100, 200, 0, 0}};
    TestTexture t, palette(0);
    t.SetLevel(0, TexelFormatCI8, 1, 1, 0, {1}, GL_COLOR_INDEX);
    own.Into(t.Object.ColorTable, GL_LUMINANCE, 1, 2);
    shared.Into(palette.Object.ColorTable, GL_LUMINANCE_ALPHA, 2, 2);
    Use(t);
    EXPECT_NEAR(Replaced(0.5f, 0.5f, 0.0f, 0), 20.0f, 1e-3f);
    // The shared palette: its base format picks the environment too.
    t.Object.Palette = &palette.Object.ColorTable;
    // Picking again is needed because the environment procedure follows the palette's base format,
    // which has gone from luminance to luminance-alpha.
    Use(t);
    EXPECT_EQ(t.Object.EnvProc, TexEnvReplaceLuminanceAlpha);
    EXPECT_NEAR(Replaced(0.5f, 0.5f, 0.0f, 0), 0.0f, 1e-3f);   // entry 1: luminance 0, alpha 0
    // Only the stored index changes, not a format or palette, so the procedures already picked
    // still fit and no Use() follows.
    t.SetLevel(0, TexelFormatCI8, 1, 1, 0, {0}, GL_COLOR_INDEX);
    EXPECT_NEAR(Replaced(0.5f, 0.5f, 0.0f, 0), 100.0f, 1e-3f);
    EXPECT_NEAR(Replaced(0.5f, 0.5f, 0.0f, 3), 200.0f, 1e-3f);
    // Going back to the own table shows that the choice follows the pointer at each pick: index 0
    // now reads 10 instead of 100.
    t.Object.Palette = &t.Object.ColorTable;
    Use(t);
    EXPECT_NEAR(Replaced(0.5f, 0.5f, 0.0f, 0), 10.0f, 1e-3f);
}

// ---- Level of detail -------------------------------------------------

TEST_F(TextureSampling, PolygonLevelOfDetailIsTheLargerSquaredStepAcrossOrDown) {
    TestTexture t;
    // The level has no texel data because only its size of 64 x 32 enters the calculation.
    t.SetLevel(0, TexelFormatL8, 64, 32, 0, {}, GL_LUMINANCE);
    gc->TextureBindings.RenderTexture = &t.Object;
    SpanState& span = gc->Span;
    // Affine: s steps 1/64 per pixel across (one texel), t steps 2/32 down
    // (two texels).
    span.SpanTexDx[0] = 1.0f / 64, span.SpanTexDx[1] = 0.0f, span.SpanTexDx[2] = 0.0f;
    span.SpanTexDy[0] = 0.0f, span.SpanTexDy[1] = 2.0f / 32, span.SpanTexDy[2] = 0.0f;
    // One texel across squares to 1 and two texels down to 4, and the larger is returned. With q =
    // 2 the steps halve to 0.5 and 1, which gives 1.
    EXPECT_NEAR(ComputePolygonLod(gc, &gc->PolygonSetup, 0.3f, 0.4f, 1.0f), 4.0f, 1e-4f);
    // Homogeneous: at q = 2 the same steps of s and t cover half as much.
    EXPECT_NEAR(ComputePolygonLod(gc, &gc->PolygonSetup, 0.6f, 0.8f, 2.0f), 1.0f, 1e-4f);
    // q changing: s/q = s / (q + dq) either side.
    span.SpanTexDx[0] = 0.0f, span.SpanTexDx[2] = 0.25f;
    span.SpanTexDy[1] = 0.0f;
    const float s = 0.5f, q = 1.0f;
    const float du = 64.0f * (s / (q + 0.25f) - s / (q - 0.25f));
    // The difference spans two pixels, one on either side, so it is halved, and squaring that
    // gives the factor 0.25. Here s/q is 0.4 on one side and 0.667 on the other, so du is about
    // -17.1 texels and the result about 72.8.
    EXPECT_NEAR(ComputePolygonLod(gc, &gc->PolygonSetup, s, 0.0f, q), du * du * 0.25f, 1e-3f);
}

TEST_F(TextureSampling, LineLevelOfDetailIsTheSquaredTexelStepPerPixelAlongTheLine) {
    TestTexture t;
    t.SetLevel(0, TexelFormatL8, 64, 64, 0, {}, GL_LUMINANCE);
    gc->TextureBindings.RenderTexture = &t.Object;
    VertexRecord a{}, b{};
    // The line procedure gets its end points from the context, not as arguments, so both must be
    // set before the calls. They point at the local records, which the lines below can therefore
    // change in place.
    gc->LineRasterState.LineVertexA = &a;
    gc->LineRasterState.LineVertexB = &b;
    // 32 pixels across s from 0 to 1 on 64 texels: two texels per pixel at
    // both ends.
    a.Window[0] = 10, a.Window[1] = 5, a.Tex[0] = 0.0f, a.Tex[3] = 1.0f;
    b.Window[0] = 42, b.Window[1] = 5, b.Tex[0] = 1.0f, b.Tex[3] = 1.0f;
    EXPECT_NEAR(ComputeLineLod(gc, 0.0f, 0.0f, 1.0f), 4.0f, 1e-4f);
    EXPECT_NEAR(ComputeLineLod(gc, 1.0f, 0.0f, 1.0f), 4.0f, 1e-4f);
    EXPECT_NEAR(ComputeLineLod(gc, 0.5f, 0.0f, 1.0f), 4.0f, 1e-4f);
    // Homogeneous s 0 -> 2 with q 1 -> 2: s/q = 2x / (1 + x) along the
    // line, whose slope is 2 at the start and 0.5 at the end.
    b.Tex[0] = 2.0f, b.Tex[3] = 2.0f;
    // A slope of 2 over the line is 2 x 64 / 32 = 4 texels per pixel, squared 16. At the end the
    // slope 0.5 gives one texel per pixel. The level of detail thus varies along a line seen in
    // perspective.
    EXPECT_NEAR(ComputeLineLod(gc, 0.0f, 0.0f, 1.0f), 16.0f, 1e-3f);
    EXPECT_NEAR(ComputeLineLod(gc, 2.0f, 0.0f, 2.0f), 1.0f, 1e-3f);
    // A line of no length has the base level.
    b = a;
    // With both ends equal there are no pixels to divide the step by, and the expected result is
    // exactly 0, not a NaN.
    EXPECT_EQ(ComputeLineLod(gc, 0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(LineLodZero(gc, 1.0f, 2.0f, 3.0f), 0.0f);
    EXPECT_EQ(PolygonLodZero(gc, &gc->PolygonSetup, 1.0f, 2.0f, 3.0f), 0.0f);
}

// ---- Uploads ---------------------------------------------------------

std::vector<std::pair<const TextureObject*, char>> Uploads;
// Plain functions, as the texture object holds them as pointers, so they record into a global list
// instead of the fixture. They note the object and the kind of upload in call order and leave the
// object's state alone.
int32_t UploadImageStub(GLContext*, TextureObject* t) {
    Uploads.push_back({t, 'i'});
    return 1;
}
int32_t UploadPaletteStub(GLContext*, TextureObject* t) {
    Uploads.push_back({t, 'p'});
    return 1;
}

TEST_F(TextureSampling, ThePickerStartsTheUploadsTheChipNeeds) {
    struct Case {
        const char* what;
        uint32_t image, palette, sharedPalette;
        bool shared;
        std::vector<char> expected;  // i: image, p: own palette, s: shared palette
    };
    // When both are needed the image goes first. Once the shared palette is in use the texture's
    // own palette is not uploaded, even if it is marked, as in the last two cases.
    const Case cases[] = {
        {"resident", TextureImageResident, TextureImageResident, TextureImageUpload, false, {}},
        {"image", TextureImageUpload, TextureImageResident, TextureImageUpload, false, {'i'}},
        {"own palette", TextureImageResident, TextureImageUpload, TextureImageUpload, false, {'p'}},
        {"both", TextureImageUpload, TextureImageUpload, TextureImageResident, false, {'i', 'p'}},
        {"shared palette", TextureImageResident, TextureImageUpload, TextureImageUpload, true, {'s'}},
        {"shared resident", TextureImageUpload, TextureImageUpload, TextureImageResident, true, {'i'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTexture t, palette(0);
        t.SetLevel(0, TexelFormatCI8, 2, 2, 0, {}, GL_COLOR_INDEX);
        for (TestTexture* x : {&t, &palette}) {
            x->Object.UploadImage = UploadImageStub;
            x->Object.UploadPalette = UploadPaletteStub;
        }
        t.Object.ImageState = c.image;
        t.Object.PaletteState = c.palette;
        t.Object.Palette = &t.Object.ColorTable;
        palette.Object.PaletteState = c.sharedPalette;
        // Bound in every case, so whether the shared palette counts depends on the enable flags
        // alone.
        gc->TextureBindings.BoundTextures[TextureTargetSharedPalette] = &palette.Object;
        // Both values contain 0x2 for the 2-D texture; 0x42 adds the bit that turns the shared
        // palette on.
        gc->Attrib.Enable.TexEnableFlags = c.shared ? 0x42 : 0x2;
        // The list is global and keeps the entries of the previous case, so it is emptied just
        // before the pick.
        Uploads.clear();
        Use(t);
        std::vector<char> got;
        // A shared palette upload is told apart by its object, since the stub records the same
        // letter for either palette.
        for (const auto& u : Uploads) got.push_back(u.first == &palette.Object ? 's' : u.second);
        EXPECT_EQ(got, c.expected);
    }
}

// ---- Validation ------------------------------------------------------

TEST_F(TextureSampling, ValidationCopiesTheParameterWordsIntoTheObjectsOwnAndLeavesTheRestAlone) {
    // ValidateState covers more than textures, so the lights are given storage that matches the
    // MaxLights of 8 set below.
    gc->Attrib.Lighting.LightSources = lights;
    gc->Constants.MaxLights = 8;
    TestTexture t;
    t.SetLevel(0, TexelFormatRGBA8, 2, 2, 0, {}, GL_RGBA);
    // These fields are not parameters. They get recognisable values so that a copy reaching too
    // far into the object would show in the checks after validation.
    t.Object.RefCount = 2;
    t.Object.ImageState = TextureImageResident;
    t.Object.PaletteState = TextureImageResident;
    t.Object.Owner = gc;
    t.Object.Name = 7;
    gc->TextureBindings.BoundTextures[TextureTarget2D] = &t.Object;
    TexParamBlock& block = gc->Attrib.Texture.TexParams[TextureTarget2D];
    // The two wrap modes differ, as do the border components, so words copied into the wrong place
    // would be noticed.
    block = {GL_CLAMP, GL_REPEAT, GL_LINEAR, GL_LINEAR, {0.25f, 0.5f, 0.75f, 1.0f}, 7, 1.0f};
    gc->Attrib.Enable.TexEnableFlags = 0x2;  // GL_TEXTURE_2D
    gc->Attrib.Hints.PerspectiveCorrectionHint = GL_FASTEST;
    // The test writes the state directly instead of through GL calls, so it has to mark the change
    // itself, and does so again before the second validation.
    gc->DirtyBits = 0x1;
    ValidateState(gc);
    ASSERT_EQ(gc->TextureBindings.RenderTexture, &t.Object);
    EXPECT_EQ(t.Object.RefCount, 2);
    EXPECT_EQ(t.Object.ImageState, uint32_t(TextureImageResident));
    EXPECT_EQ(t.Object.PaletteState, uint32_t(TextureImageResident));
    EXPECT_EQ(t.Object.Owner, gc);
    EXPECT_EQ(t.Object.WrapS, uint32_t(GL_CLAMP));
    EXPECT_EQ(t.Object.WrapT, uint32_t(GL_REPEAT));
    EXPECT_EQ(t.Object.MinFilter, uint32_t(GL_LINEAR));
    EXPECT_EQ(t.Object.MagFilter, uint32_t(GL_LINEAR));
    EXPECT_EQ(t.Object.BorderColor[2], 0.75f);
    // One filter under GL_FASTEST: no per-pixel perspective; two filters,
    // or a nicer hint, divide per pixel.
    EXPECT_EQ(gc->Span.RasterModeFlags & RasterPerPixelLod, 0u);
    EXPECT_EQ(gc->Span.RasterModeFlags & RasterMipmapped, 0u);
    block.MinFilter = GL_LINEAR_MIPMAP_LINEAR;
    // A 2 x 2 texture needs a 1 x 1 level 1 to be complete under a mipmap filter; without it
    // OpenGL would not texture with it at all.
    t.SetLevel(1, TexelFormatRGBA8, 1, 1, 0, {}, GL_RGBA);
    // Completeness also asks that the levels share one internal format, so both records are given
    // the same.
    t.Records[0].RequestedFormat = t.Records[1].RequestedFormat = GL_RGBA;
    gc->DirtyBits = 0x1;
    ValidateState(gc);
    ASSERT_EQ(gc->TextureBindings.RenderTexture, &t.Object);
    EXPECT_EQ(t.Object.MinFilter, uint32_t(GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_NE(gc->Span.RasterModeFlags & RasterPerPixelLod, 0u);
    EXPECT_NE(gc->Span.RasterModeFlags & RasterMipmapped, 0u);
    // Validating twice must leave the count as it was, since copying parameters takes no new
    // reference.
    EXPECT_EQ(t.Object.RefCount, 2);
}

}  // namespace
