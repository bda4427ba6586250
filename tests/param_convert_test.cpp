// Colour conversions, parameter value counts, FloorLog2 and the float-to-int
// helpers.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "context/context_state.h"
#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/floor_log2.h"
#include "context/param_convert.h"
#include "include/gl_context.h"

namespace {

const float Inf = std::numeric_limits<float>::infinity();
// Built from bits so the sign and payload are known exactly. The two NaNs differ just in the sign
// bit, which decides whether the clamps below send them to the upper limit or to zero.
const float PosNaN = FromBits(0x7FC00000);
const float NegNaN = FromBits(0xFFC00000);
const float NegZero = FromBits(0x80000000);

// Values worked out from the rules with UintMaxRecip = 2^-32 * (1 + 5 * 2^-23)
// (bits 0x2F800005):
//   (2 * 2147483647 + 1) * UintMaxRecip = 1 + 5.96 * 2^-23 lies beyond full
//   scale, so the largest integers are held to 1.0 (and the smallest to -1.0);
//   (2 * 0 + 1) * UintMaxRecip * 255 is 255 + 10 * 2^-16 times 2^-32.
const uint32_t UintMaxRecipBits = 0x2F800005;
// 255 is 0xFF0000 as a 24-bit significand. The factor 1 + 5 * 2^-23 adds 1275 / 128 = 9.96 units
// in the last place, which rounds to 10 and gives the significand 0xFF000A. The value is about
// 5.94e-8.
const uint32_t ZeroAt255Bits = 0x337F000A;

// One scale per channel. The tables fill it by position, so the member order has to stay red,
// green, blue, alpha.
struct Scales {
    float Red, Green, Blue, Alpha;
};

const Scales All255 = {255.0f, 255.0f, 255.0f, 255.0f};
// Different per channel, so a channel taking another channel's scale shows.
const Scales Mixed = {255.0f, 1.0f, 2.0f, 0.5f};

// Owns a context holding just the constants these conversions are tested against. GoogleTest
// constructs a new fixture for each test, so scales set in one test do not reach the next, but
// within a test they stay until SetScales is called again.
class ParamConvert : public ::testing::Test {
protected:
    void SetUp() override {
        // calloc runs no constructor: what the fixture does not set below starts as zero bytes.
        // The matching release is free in TearDown, not delete.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        // A fatal failure here skips the test body, so no test runs with a null context. TearDown
        // still runs, and free accepts null.
        ASSERT_NE(gc, nullptr);
        // The integer conversions are checked to the last bit, so the factor is planted by its bit
        // pattern. The expected values in the integer tests hold for this pattern and have to be
        // worked out again if it changes.
        gc->NumericConstants[NumericUintMaxRecip] = FromBits(UintMaxRecipBits);
        SetScales(All255);
    }
    void TearDown() override { std::free(gc); }

    // The reciprocals are the floats nearest 1/scale (1/255 has bits 0x3B808081).
    void SetScales(const Scales& s) {
        gc->Constants.ColorScale.Red = s.Red;
        gc->Constants.ColorScale.Green = s.Green;
        gc->Constants.ColorScale.Blue = s.Blue;
        gc->Constants.ColorScale.Alpha = s.Alpha;
        // The reciprocals have to change together with the scales, or the unscale tests would mix
        // two settings. A scale must not be zero, since its reciprocal would be infinite. For
        // Mixed, the values 1, 2 and 0.5 have the exact reciprocals 1, 0.5 and 2.
        gc->Constants.ColorScaleRecip.Red = 1.0f / s.Red;
        gc->Constants.ColorScaleRecip.Green = 1.0f / s.Green;
        gc->Constants.ColorScaleRecip.Blue = 1.0f / s.Blue;
        gc->Constants.ColorScaleRecip.Alpha = 1.0f / s.Alpha;
    }

    GLContext* gc = nullptr;
};

// Bit-exact, so -0.0 against +0.0 and the exact clamp values count.
void ExpectSameBits(const float actual[4], const float expected[4]) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows which of
    // the four channels are wrong.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Bits(actual[i]), Bits(expected[i]))
            << "channel " << i << ": got " << actual[i] << ", want " << expected[i];
}

// A row for the float-to-float conversions. Scale is loaded into the context before the call; In
// and Expected run red, green, blue, alpha.
struct FloatColorCase {
    const char* Label;
    Scales Scale;
    float In[4];
    float Expected[4];
};

// The product is clamped, not the input. In the per channel clamps row, 0.5 * 255 = 127.5 stays, 3
// * 1 is cut to 1, 0.25 * 2 = 0.5 stays and 8 * 0.5 = 4 is cut to 0.5. Negative input has to give
// +0.0, because the comparison tells the two zeros apart.
TEST_F(ParamConvert, ScaleClampColorScalesAndClampsToEachChannelsScale) {
    const FloatColorCase cases[] = {
        {"mixed inside and outside", All255, {1.5f, -0.25f, 0.5f, 1.0f}, {255.0f, 0.0f, 127.5f, 255.0f}},
        // 1.0000001 * 255 would round to 255.00003; the clamp gives the scale itself.
        {"just above one", All255, {FromBits(0x3F800001), 1.0f, 0.0f, 2.0f}, {255.0f, 255.0f, 0.0f, 255.0f}},
        {"per channel scales", Mixed, {1.0f, 1.0f, 1.0f, 1.0f}, {255.0f, 1.0f, 2.0f, 0.5f}},
        {"per channel clamps", Mixed, {0.5f, 3.0f, 0.25f, 8.0f}, {127.5f, 1.0f, 0.5f, 0.5f}},
        {"infinities", All255, {Inf, -Inf, Inf, -Inf}, {255.0f, 0.0f, 255.0f, 0.0f}},
    };
    for (const FloatColorCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // The conversion takes its scales from the context, so they have to be set before the
        // call.
        SetScales(c.Scale);
        float out[4];
        ScaleClampColor(gc, out, c.In);
        ExpectSameBits(out, c.Expected);
    }
}

// With Mixed the products are 2 * 255 = 510, -3 * 1 = -3, 0.25 * 2 = 0.5 and 1 * 0.5 = 0.5. The
// first two lie outside 0 to scale and must come through unchanged.
TEST_F(ParamConvert, ScaleColorDoesNotClampAndWorksInPlace) {
    SetScales(Mixed);
    const float in[4] = {2.0f, -3.0f, 0.25f, 1.0f};
    const float expected[4] = {510.0f, -3.0f, 0.5f, 0.5f};
    float out[4];
    ScaleColor(gc, out, in);
    ExpectSameBits(out, expected);

    // Source and destination are the same array here, so a channel must not be overwritten before
    // it has been read.
    float color[4] = {2.0f, -3.0f, 0.25f, 1.0f};
    ScaleColor(gc, color, color);
    ExpectSameBits(color, expected);
}

// The input is already in scaled units, so nothing is multiplied. The same 1.5 becomes 1.0 in
// green, stays 1.5 in blue, whose scale is 2, and becomes 0.5 in alpha.
TEST_F(ParamConvert, ClampScaledColorClampsToEachChannelsScale) {
    const FloatColorCase cases[] = {
        {"inside and outside", All255, {300.0f, -1.0f, 127.5f, 255.0f}, {255.0f, 0.0f, 127.5f, 255.0f}},
        {"per channel", Mixed, {300.0f, 1.5f, 1.5f, 1.5f}, {255.0f, 1.0f, 1.5f, 0.5f}},
    };
    for (const FloatColorCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SetScales(c.Scale);
        float out[4];
        ClampScaledColor(gc, out, c.In);
        ExpectSameBits(out, c.Expected);
    }
}

// There is no clamp on the way back: with Mixed, 3 gives 3 / 1 = 3 in green, 3 / 2 = 1.5 in blue
// and 3 / 0.5 = 6 in alpha, and values above 1.0 are kept.
TEST_F(ParamConvert, UnscaleColorDividesByEachChannelsScale) {
    const FloatColorCase cases[] = {
        // 255 * float(1/255) = 1 + 0.496 * 2^-23, which rounds to 1.0.
        {"full scale", All255, {255.0f, 127.5f, 0.0f, 255.0f}, {1.0f, 0.5f, 0.0f, 1.0f}},
        {"per channel", Mixed, {255.0f, 3.0f, 3.0f, 3.0f}, {1.0f, 3.0f, 1.5f, 6.0f}},
    };
    for (const FloatColorCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SetScales(c.Scale);
        float out[4];
        UnscaleColor(gc, out, c.In);
        ExpectSameBits(out, c.Expected);
    }
}

// The integer counterpart of FloatColorCase: GLint input, float output, same channel order.
struct IntColorCase {
    const char* Label;
    Scales Scale;
    GLint In[4];
    float Expected[4];
};

// An integer c maps to (2c + 1) * UintMaxRecip, limited to -1.0 to 1.0, times the scale. So 0 and
// -1 land at equal distances on either side of zero, and INT_MAX and INT_MIN land on plus and
// minus the scale.
TEST_F(ParamConvert, IntToScaledColorMapsIntegersOntoTheScale) {
    const IntColorCase cases[] = {
        {"ends and zero",
         All255,
         {INT_MAX, 0, -1, INT_MIN},
         {255.0f, FromBits(ZeroAt255Bits), -FromBits(ZeroAt255Bits), -255.0f}},
        {"per channel", Mixed, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {255.0f, 1.0f, 2.0f, 0.5f}},
    };
    for (const IntColorCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SetScales(c.Scale);
        float out[4];
        IntToScaledColor(gc, out, c.In);
        ExpectSameBits(out, c.Expected);
    }
    // The GL rule: the largest integer is full scale, zero is not exactly zero.
    float out[4];
    // The loop left Mixed in the context, so the 255 scale has to be restored before the checks
    // below.
    SetScales(All255);
    const GLint in[4] = {INT_MAX, 0, 0, 0};
    IntToScaledColor(gc, out, in);
    EXPECT_EQ(out[0], 255.0f);
    EXPECT_GT(out[1], 0.0f);
}

// Same mapping as IntToScaledColor with a floor at zero. The input -1 maps to a tiny negative
// value, so it becomes +0.0 while 0 keeps its tiny positive one.
TEST_F(ParamConvert, IntToScaledClampedColorClampsToEachChannelsScale) {
    const IntColorCase cases[] = {
        {"ends and zero", All255, {INT_MAX, 0, -1, INT_MIN}, {255.0f, FromBits(ZeroAt255Bits), 0.0f, 0.0f}},
        {"per channel", Mixed, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {255.0f, 1.0f, 2.0f, 0.5f}},
    };
    for (const IntColorCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SetScales(c.Scale);
        float out[4];
        IntToScaledClampedColor(gc, out, c.In);
        ExpectSameBits(out, c.Expected);
    }
}

// The colour scales are 255 here, so a conversion that scaled would show.
TEST_F(ParamConvert, IntToClampedColor01IgnoresTheScaleAndClampsToUnit) {
    // Results are held as bits, since an ordinary float comparison would accept -0.0 where +0.0 is
    // required.
    struct Case {
        GLint In;
        uint32_t ExpectedBits;
    };
    const Case cases[] = {
        {INT_MAX, 0x3F800000},      // 1 + 5 * 2^-23 clamps to exactly 1.0
        {INT_MAX - 1, 0x3F800000},  // still above 1.0
        {0, UintMaxRecipBits},      // 1 * UintMaxRecip, tiny and positive
        {1 << 30, 0x3F000005},      // (2^31 + 1) * UintMaxRecip = 0.5 + 5 * 2^-24
        {-1, 0x00000000},           // -UintMaxRecip becomes +0.0
        {-2, 0x00000000},
        {-1000000, 0x00000000},
        {INT_MIN, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.In);
        // The same value goes into all four channels, so a channel handled differently from the
        // others shows by its index.
        const GLint in[4] = {c.In, c.In, c.In, c.In};
        float out[4];
        IntToClampedColor01(gc, out, in);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(out[i]), c.ExpectedBits) << "channel " << i;
    }
}

// Seen as integers, the bits of non-negative floats sort in numeric order, so patterns above
// 0x3F800000 give 1.0, infinity and positive NaN included. Patterns with the sign bit set give
// +0.0, except negative zero itself, which keeps its sign.
TEST(ClampColor01, ClampsByBitPattern) {
    struct Case {
        const char* Label;
        float In;
        uint32_t ExpectedBits;
    };
    const Case cases[] = {
        {"negative zero kept", NegZero, 0x80000000},
        {"positive zero", 0.0f, 0x00000000},
        {"one half", 0.5f, 0x3F000000},
        {"one", 1.0f, 0x3F800000},
        {"1.0000001", FromBits(0x3F800001), 0x3F800000},
        {"largest float", std::numeric_limits<float>::max(), 0x3F800000},
        {"positive infinity", Inf, 0x3F800000},
        {"smallest denormal", FromBits(0x00000001), 0x00000001},
        {"negative", -0.5f, 0x00000000},
        {"smallest negative denormal", FromBits(0x80000001), 0x00000000},
        {"negative infinity", -Inf, 0x00000000},
        // NaNs follow the sign bit: positive ones sort above 1.0.
        {"positive NaN", PosNaN, 0x3F800000},
        {"negative NaN", NegNaN, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const float in[4] = {c.In, c.In, c.In, c.In};
        float out[4];
        ClampColor01(out, in);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(out[i]), c.ExpectedBits) << "channel " << i;
    }
    // In place, each channel on its own.
    float color[4] = {NegZero, 2.0f, -2.0f, 0.25f};
    ClampColor01(color, color);
    // The zeros are compared as bits because -0.0 == 0.0 is true for floats; 1.0 and 0.25 need no
    // such care.
    EXPECT_EQ(Bits(color[0]), 0x80000000u);
    EXPECT_EQ(color[1], 1.0f);
    EXPECT_EQ(Bits(color[2]), 0x00000000u);
    EXPECT_EQ(color[3], 0.25f);
}

TEST_F(ParamConvert, ClampScaledColorBitsClampsToTheBufferMaxima) {
    // The colour buffer's RedScale, GreenScale, BlueScale, AlphaScale.
    const float max[4] = {255.0f, 31.0f, 63.0f, 1.0f};
    // No scale column here: the limits come from the max argument, not from the context.
    struct Case {
        const char* Label;
        float In[4];
        float Expected[4];
    };
    // Negative zero becomes +0.0 here, unlike in ClampColor01. NaNs again follow their sign: the
    // positive one gives the channel maximum, 31 for green, and the negative one gives 0. The
    // smallest denormal lies within range and passes unchanged.
    const Case cases[] = {
        {"above the maxima", {300.0f, 40.0f, 64.0f, 1.5f}, {255.0f, 31.0f, 63.0f, 1.0f}},
        {"inside", {12.5f, 30.0f, 0.25f, 1.0f}, {12.5f, 30.0f, 0.25f, 1.0f}},
        {"zero and negatives", {NegZero, 0.0f, -1.0f, -Inf}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"infinity and NaNs", {Inf, PosNaN, NegNaN, FromBits(0x00000001)}, {255.0f, 31.0f, 0.0f, FromBits(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        float out[4];
        // The context still holds 255 for each channel, so green 40 coming out as 31 shows that
        // the passed maxima are the ones applied.
        ClampScaledColorBits(gc, out, c.In, max);
        ExpectSameBits(out, c.Expected);
    }
}

// The value is divided by its scale, multiplied by 4294964992 / 2 = 2147482496 and floored. Full
// scale therefore lands near 2147482496, short of INT_MAX, which appears in this table just for
// input beyond full scale. Floor, not truncation, turns -2147482622.99993 into -2147482623 and the
// smallest negative denormal into -1. Both NaN signs give INT_MIN, whereas the clamps above split
// them by sign.
TEST_F(ParamConvert, UnscaleColorToIntFloorsTheProductAndSaturates) {
    struct Case {
        const char* Label;
        Scales Scale;
        float In[4];
        GLint Expected[4];
    };
    // 255 * float(1/255) * 4294964992 / 2 = 2147482622.99993: a float product
    // would have rounded 255 * float(1/255) to 1.0 and given 2147482496.
    // 1020 gives 8589930491.9997, beyond the largest integer; 1.0 gives
    // 8421500.48.
    const Case cases[] = {
        {"full scale and zero", All255, {255.0f, 0.0f, NegZero, 255.0f}, {2147482622, 0, 0, 2147482622}},
        {"floor of negatives", All255, {-255.0f, -FromBits(1), -1020.0f, 1.0f}, {-2147482623, -1, INT_MIN, 8421500}},
        {"beyond full scale", All255, {1020.0f, 3.0e38f, Inf, -Inf}, {INT_MAX, INT_MAX, INT_MAX, INT_MIN}},
        {"per channel", Mixed, {255.0f, 1.0f, 2.0f, 0.5f}, {2147482622, 2147482496, 2147482496, 2147482496}},
        {"no integer", All255, {PosNaN, NegNaN, PosNaN, NegNaN}, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        SetScales(c.Scale);
        GLint out[4];
        UnscaleColorToInt(gc, out, c.In);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.Expected[i]) << "channel " << i;
    }
}

// Checks how many values each command reads for a parameter name, with -1 for a name the command
// does not take. Several rejected names are valid for a sibling command or sit next to an accepted
// range, such as GL_FOG at 0x0B60, just below GL_FOG_INDEX.
TEST(ParamCount, EveryNameOfEachCommand) {
    struct Case {
        const char* Label;
        // A function pointer lets one table drive the seven count functions, so a new row needs no
        // new loop.
        int32_t (*Count)(GLenum);
        GLenum Name;
        int32_t Expected;
    };
    const Case cases[] = {
        {"fog GL_FOG_INDEX", FogParamCount, 0x0B61, 1},
        {"fog GL_FOG_DENSITY", FogParamCount, 0x0B62, 1},
        {"fog GL_FOG_START", FogParamCount, 0x0B63, 1},
        {"fog GL_FOG_END", FogParamCount, 0x0B64, 1},
        {"fog GL_FOG_MODE", FogParamCount, 0x0B65, 1},
        {"fog GL_FOG_COLOR", FogParamCount, 0x0B66, 4},
        {"fog GL_FOG", FogParamCount, 0x0B60, -1},
        {"fog GL_LIGHT_MODEL_AMBIENT", FogParamCount, 0x0B53, -1},

        {"light GL_AMBIENT", LightParamCount, 0x1200, 4},
        {"light GL_DIFFUSE", LightParamCount, 0x1201, 4},
        {"light GL_SPECULAR", LightParamCount, 0x1202, 4},
        {"light GL_POSITION", LightParamCount, 0x1203, 4},
        {"light GL_SPOT_DIRECTION", LightParamCount, 0x1204, 3},
        {"light GL_SPOT_EXPONENT", LightParamCount, 0x1205, 1},
        {"light GL_SPOT_CUTOFF", LightParamCount, 0x1206, 1},
        {"light GL_CONSTANT_ATTENUATION", LightParamCount, 0x1207, 1},
        {"light GL_LINEAR_ATTENUATION", LightParamCount, 0x1208, 1},
        {"light GL_QUADRATIC_ATTENUATION", LightParamCount, 0x1209, 1},
        {"light GL_EMISSION", LightParamCount, 0x1600, -1},
        {"light GL_SHININESS", LightParamCount, 0x1601, -1},

        {"light model GL_LIGHT_MODEL_LOCAL_VIEWER", LightModelParamCount, 0x0B51, 1},
        {"light model GL_LIGHT_MODEL_TWO_SIDE", LightModelParamCount, 0x0B52, 1},
        {"light model GL_LIGHT_MODEL_AMBIENT", LightModelParamCount, 0x0B53, 4},
        {"light model GL_AMBIENT", LightModelParamCount, 0x1200, -1},
        {"light model GL_FOG_COLOR", LightModelParamCount, 0x0B66, -1},

        {"material GL_AMBIENT", MaterialParamCount, 0x1200, 4},
        {"material GL_DIFFUSE", MaterialParamCount, 0x1201, 4},
        {"material GL_SPECULAR", MaterialParamCount, 0x1202, 4},
        {"material GL_EMISSION", MaterialParamCount, 0x1600, 4},
        {"material GL_AMBIENT_AND_DIFFUSE", MaterialParamCount, 0x1602, 4},
        {"material GL_SHININESS", MaterialParamCount, 0x1601, 1},
        {"material GL_COLOR_INDEXES", MaterialParamCount, 0x1603, 3},
        {"material GL_INDEX_SHIFT", MaterialParamCount, 0x0D12, -1},
        {"material GL_INDEX_OFFSET", MaterialParamCount, 0x0D13, -1},
        {"material GL_POSITION", MaterialParamCount, 0x1203, -1},
        {"material GL_SPOT_DIRECTION", MaterialParamCount, 0x1204, -1},

        {"tex gen GL_TEXTURE_GEN_MODE", TexGenParamCount, 0x2500, 1},
        {"tex gen GL_OBJECT_PLANE", TexGenParamCount, 0x2501, 4},
        {"tex gen GL_EYE_PLANE", TexGenParamCount, 0x2502, 4},
        {"tex gen GL_TEXTURE_ENV_MODE", TexGenParamCount, 0x2200, -1},
        {"tex gen GL_TEXTURE_GEN_S", TexGenParamCount, 0x0C60, -1},

        {"tex parameter GL_TEXTURE_MAG_FILTER", TexParameterParamCount, 0x2800, 1},
        {"tex parameter GL_TEXTURE_MIN_FILTER", TexParameterParamCount, 0x2801, 1},
        {"tex parameter GL_TEXTURE_WRAP_S", TexParameterParamCount, 0x2802, 1},
        {"tex parameter GL_TEXTURE_WRAP_T", TexParameterParamCount, 0x2803, 1},
        {"tex parameter GL_TEXTURE_PRIORITY", TexParameterParamCount, 0x8066, 1},
        {"tex parameter GL_TEXTURE_BORDER_COLOR", TexParameterParamCount, 0x1004, 4},
        {"tex parameter GL_TEXTURE_ENV_COLOR", TexParameterParamCount, 0x2201, -1},
        {"tex parameter GL_TEXTURE_RESIDENT", TexParameterParamCount, 0x8067, -1},
        {"tex parameter GL_TEXTURE_WIDTH", TexParameterParamCount, 0x1000, -1},

        {"tex env GL_TEXTURE_ENV_MODE", TexEnvParamCount, 0x2200, 1},
        {"tex env GL_TEXTURE_ENV_COLOR", TexEnvParamCount, 0x2201, 4},
        {"tex env GL_TEXTURE_BORDER_COLOR", TexEnvParamCount, 0x1004, -1},
        {"tex env GL_TEXTURE_GEN_MODE", TexEnvParamCount, 0x2500, -1},
    };
    // The label is printed on failure because the row otherwise holds just a bare enum number.
    for (const Case& c : cases) EXPECT_EQ(c.Count(c.Name), c.Expected) << c.Label;

    // The two ends of the GLenum range must be refused by each function. A lookup by distance from
    // the first name would wrap for 0, so this guards its bounds check. A new count function has
    // to be added here as well as to the table.
    int32_t (*const all[])(GLenum) = {FogParamCount,    LightParamCount,        LightModelParamCount, MaterialParamCount,
                                      TexGenParamCount, TexParameterParamCount, TexEnvParamCount};
    for (auto count : all) {
        EXPECT_EQ(count(0), -1);
        EXPECT_EQ(count(0xFFFFFFFF), -1);
    }
}

TEST(FloorLog2, EveryBitPosition) {
    // Zero has no logarithm; the function is pinned to return 0 for it, so the result alone does
    // not tell 0 from 1.
    EXPECT_EQ(FloorLog2(0), 0u);
    EXPECT_EQ(FloorLog2(1), 0u);
    EXPECT_EQ(FloorLog2(2), 1u);
    EXPECT_EQ(FloorLog2(3), 1u);
    EXPECT_EQ(FloorLog2(1024), 10u);
    EXPECT_EQ(FloorLog2(1025), 10u);
    EXPECT_EQ(FloorLog2(0x7FFFFFFF), 30u);
    EXPECT_EQ(FloorLog2(0x80000000), 31u);
    EXPECT_EQ(FloorLog2(0x80000001), 31u);
    EXPECT_EQ(FloorLog2(0xFFFFFFFF), 31u);
    // Starts at 1 because k = 0 would break the neighbour checks: p - 1 would be 0 with an
    // expected k - 1 that wraps, and p + 1 would be 2, whose logarithm is 1. At k = 31, p + 1 is
    // 0x80000001 and still fits.
    for (uint32_t k = 1; k < 32; ++k) {
        uint32_t p = 1u << k;
        EXPECT_EQ(FloorLog2(p), k) << "2^" << k;
        // One below a power of two has its top bit one place lower: for k = 10, 1023 gives 9.
        EXPECT_EQ(FloorLog2(p - 1), k - 1) << "2^" << k << " - 1";
        EXPECT_EQ(FloorLog2(p + 1), k) << "2^" << k << " + 1";
    }
}

// The 32-bit helpers report failure by returning INT32_MIN, which is also a valid result for
// -2147483648.0, so a caller cannot tell the two apart. FloorToInt64 adds a bool for that.
TEST(FloatToInt, NaNInfinitiesAndOutOfRangeGiveTheIndefinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483648.0 and -2147483649.0 are the nearest whole numbers outside the int32 range, so
    // they catch a bound that is off by one.
    const double outside[] = {nan, -nan, inf, -inf, 2147483648.0, 4294967296.0, 1e300, -2147483649.0, -1e300};
    for (double x : outside) {
        SCOPED_TRACE(x);
        EXPECT_EQ(TruncToInt32(x), INT32_MIN);
        EXPECT_EQ(FloorToInt32(x), INT32_MIN);
        EXPECT_EQ(RoundEvenToInt32(x), INT32_MIN);
    }
    // Starts at 0 so that the check for INT64_MIN shows the output is written even when the
    // function returns false.
    int64_t wide = 0;
    EXPECT_FALSE(FloorToInt64(nan, &wide));
    EXPECT_EQ(wide, INT64_MIN);
    EXPECT_FALSE(FloorToInt64(inf, &wide));
    EXPECT_FALSE(FloorToInt64(-inf, &wide));
    EXPECT_FALSE(FloorToInt64(9223372036854775808.0, &wide));
    // -2^63 fits while +2^63 does not. The stored value equals the one written on failure, so the
    // return value is what marks this as a success.
    EXPECT_TRUE(FloorToInt64(-9223372036854775808.0, &wide));
    EXPECT_EQ(wide, INT64_MIN);
    EXPECT_TRUE(FloorToInt64(-0.5, &wide));
    EXPECT_EQ(wide, -1);
    // Lies beyond 32 bits, so it shows that the floor is taken at 64-bit width.
    EXPECT_TRUE(FloorToInt64(8589930491.75, &wide));
    EXPECT_EQ(wide, 8589930491);
}

// Runs the same inputs through the three rounding rules. For -2.5, truncation gives -2, floor
// gives -3 and half-to-even gives -2.
TEST(FloatToInt, RoundingDirections) {
    struct Case {
        double In;
        int32_t Trunc, Floor, RoundEven;
    };
    // The range check applies to the rounded result, not the input: 2147483647.5 truncates and
    // floors to INT32_MAX, but its tie goes to the even 2^31, which does not fit. The value
    // -0.49999999999999994 is the double just short of minus one half; a rounding that first moved
    // it 0.5 away from zero would reach -1.0 in double arithmetic and miss the expected 0.
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {-0.0, 0, 0, 0},
        {0.5, 0, 0, 0},
        {1.5, 1, 1, 2},
        {2.5, 2, 2, 2},
        {3.5, 3, 3, 4},
        {-0.5, 0, -1, 0},
        {-1.5, -1, -2, -2},
        {-2.5, -2, -3, -2},
        {2.75, 2, 2, 3},
        {-2.25, -2, -3, -2},
        {1e-300, 0, 0, 0},
        {-1e-300, 0, -1, 0},
        {-0.49999999999999994, 0, -1, 0},
        {2147483647.0, INT32_MAX, INT32_MAX, INT32_MAX},
        {2147483647.5, INT32_MAX, INT32_MAX, INT32_MIN},  // rounds to 2^31
        {2147483646.5, 2147483646, 2147483646, 2147483646},
        {-2147483648.0, INT32_MIN, INT32_MIN, INT32_MIN},
        {-2147483648.5, INT32_MIN, INT32_MIN, INT32_MIN},  // floor is out of range, even is -2^31
        {-2147483647.5, -2147483647, -2147483648, -2147483648},
        {-2147483648.75, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(TruncToInt32(c.In), c.Trunc);
        EXPECT_EQ(FloorToInt32(c.In), c.Floor);
        EXPECT_EQ(RoundEvenToInt32(c.In), c.RoundEven);
    }
}

// Colour bytes: nearest with halves to the even neighbour (the processor's
// default mode), clamped to 0..255, NaN to 0.
TEST(FloatToInt, NearestByteRoundsHalvesToEvenAndClamps) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 254.5 goes to the even 254 and 254.51 to 255, while 255.5 rounds to 256 and is clamped. 3e9
    // does not fit in an int32, so it must reach 255 without passing through a conversion that
    // yields the smallest integer, which would clamp to 0.
    const struct {
        float In;
        uint32_t Out;
    } cases[] = {
        {0.0f, 0},      {-0.0f, 0},     {0.49f, 0},      {0.5f, 0},    {0.51f, 1},   {1.5f, 2},
        {2.5f, 2},      {127.5f, 128},  {128.5f, 128},   {254.5f, 254}, {254.51f, 255}, {255.0f, 255},
        {255.5f, 255},  {256.0f, 255},  {3e9f, 255},     {inf, 255},   {-0.5f, 0},   {-0.51f, 0},
        {-3e9f, 0},     {-inf, 0},      {nan, 0},        {-nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(NearestByte(c.In), c.Out);
    }
    // The same half-to-even rule without the byte clamp, so negative results survive. 1000000.5 is
    // exactly representable as a float, so it is a true tie and goes to the even 1000000.
    const float halves[] = {0.5f, 1.5f, 2.5f, -1.5f, -2.5f, 1e6f + 0.5f};
    const int32_t even[] = {0, 2, 2, -2, -2, 1000000};
    // The arrays are read in step and the count 6 is written out, so a new pair means changing it
    // too.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(NearestInt32(halves[i]), even[i]) << halves[i];
}

// C++ leaves a 32-bit shift by 32 or more undefined. These helpers take the count modulo 32, so 32
// acts as 0, 33 as 1 and 63 as 31.
TEST(FloatToInt, ShiftsTakeTheCountModulo32) {
    EXPECT_EQ(ShiftLeftMod32(1, 0), 1u);
    EXPECT_EQ(ShiftLeftMod32(1, 31), 0x80000000u);
    EXPECT_EQ(ShiftLeftMod32(1, 32), 1u);
    EXPECT_EQ(ShiftLeftMod32(1, 33), 2u);
    // The count reduces to 31. Of the two set bits in 3, the lower one moves to bit 31 and the
    // upper one is shifted out.
    EXPECT_EQ(ShiftLeftMod32(3, 0xFFFFFFFF), 0x80000000u);
    EXPECT_EQ(ShiftRightMod32(0x80000000, 31), 1u);
    EXPECT_EQ(ShiftRightMod32(0x80000000, 32), 0x80000000u);
    EXPECT_EQ(ShiftRightMod32(0x80000000, 63), 1u);
    // The arithmetic shift fills with the sign bit: INT32_MIN by 31 gives -1, where the logical
    // shift of the same bits above gives 1.
    EXPECT_EQ(ShiftRightArithMod32(-8, 1), -4);
    EXPECT_EQ(ShiftRightArithMod32(-8, 33), -4);
    EXPECT_EQ(ShiftRightArithMod32(INT32_MIN, 31), -1);
    // 38 modulo 32 is 6, and 64 >> 6 is 1.
    EXPECT_EQ(ShiftRightArithMod32(64, 38), 1);
}

}  // namespace
