// The texture content tests on small fixtures at their thresholds.
#include "chip/texture_content.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "tests/texture_levels.h"

namespace {

// Checks two yes-or-no judgements on a texture's content, MipChainDiffersTest and
// TextureContrastTest, at the values where their answer flips, and the ByteSpread4 helper by
// itself. The fixture pairs a zeroed context with one texture of its own, bound as RenderTexture,
// so a test fills levels through SetLevel and passes only gc. The table tests reuse that texture
// for each row, so a row must overwrite or clear the levels the row before it left.
class TextureContent : public ::testing::Test {
protected:
    void SetUp() override {
        // calloc runs no constructors, so apart from the fields assigned below, the code under
        // test reads zeros and null pointers from this context.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        gc->Constants.MaxTextureLevels = TestTexture::Levels;
        gc->TextureBindings.RenderTexture = &texture.Object;
    }
    void TearDown() override { std::free(gc); }

    GLContext* gc = nullptr;
    TestTexture texture;
};

// The result is an index into TexelFormats, which SetLevel and the contrast test look up. Bases
// without a case, such as GL_COLOR_INDEX in the mip table, fall through to CI8.
int32_t SoftRecord(GLenum base) {
    switch (base) {
    case GL_LUMINANCE: return TexelFormatL8;
    case GL_LUMINANCE_ALPHA: return TexelFormatLA8;
    case GL_RGB: return TexelFormatRGB8;
    case GL_RGBA: return TexelFormatRGBA8;
    case GL_ALPHA: return TexelFormatA8;
    case GL_INTENSITY: return TexelFormatI8;
    default: return TexelFormatCI8;
    }
}

struct MipCase {
    const char* what;
    GLenum base;
    int32_t w, h;                 // level 0
    std::vector<uint8_t> level0;  // stored bytes, row by row
    // One texel is enough even when level 1 is larger, because SetLevel fills the remaining bytes
    // with zeros.
    std::vector<uint8_t> level1;  // its first texel; empty: no level 1
    int32_t expected;
};

// In the first row red averages (10 + 30 + 50 + 70) / 4 = 40, and green and blue give 50 and 60,
// exactly the level 1 texel, so 0 is expected.
const MipCase MipCases[] = {
    {"box-filtered rgb", GL_RGB, 2, 2, {10, 20, 30, 30, 40, 50, 50, 60, 70, 70, 80, 90}, {40, 50, 60}, 0},
    {"red over green", GL_RGB, 2, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}, {0, 255, 0}, 1},
    // 0.25 x 64 = 16 differs; 0.25 x 63 = 15.75 does not.
    {"average 16 above level 1", GL_LUMINANCE, 2, 2, {0, 0, 0, 64}, {0}, 1},
    {"average 15.75 above level 1", GL_LUMINANCE, 2, 2, {0, 0, 0, 63}, {0}, 0},
    {"average 16 below level 1", GL_LUMINANCE, 2, 2, {0, 0, 0, 64}, {32}, 1},
    {"average 15.75 below level 1", GL_LUMINANCE, 2, 2, {0, 0, 0, 63}, {31}, 0},
    {"alpha alone differs", GL_RGBA, 2, 2, {9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 64}, {9, 9, 9, 0}, 1},
    {"luminance-alpha alpha differs", GL_LUMINANCE_ALPHA, 2, 2, {5, 0, 5, 0, 5, 0, 5, 64}, {5, 0}, 1},
    {"intensity within", GL_INTENSITY, 2, 2, {100, 110, 120, 130}, {115}, 0},
    {"alpha differs", GL_ALPHA, 2, 2, {100, 110, 120, 130}, {131}, 1},
    // Only the first two texels of a single row count: (0 + 32) / 2 = 16.
    {"single row", GL_LUMINANCE, 4, 1, {0, 32, 200, 200}, {16}, 0},
    {"single row differs", GL_LUMINANCE, 4, 1, {0, 32, 200, 200}, {40}, 1},
    // A single column: the first two texels, one above the other.
    {"single column", GL_LUMINANCE, 1, 4, {0, 32, 200, 200}, {16}, 0},
    {"single column differs", GL_LUMINANCE, 1, 4, {0, 32, 200, 200}, {40}, 1},
    {"two texels in a column", GL_RGB, 1, 2, {0, 0, 0, 32, 32, 32}, {16, 16, 16}, 0},
    {"one texel", GL_RGB, 1, 1, {0, 0, 0}, {255, 255, 255}, 0},
    {"no level 1", GL_RGB, 2, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}, {}, 0},
    {"colour index", GL_COLOR_INDEX, 2, 2, {0, 255, 0, 255}, {7}, 0},
    // Only the corner counts.
    {"differs beyond the corner", GL_LUMINANCE, 4, 4, {8, 8, 255, 255, 8, 8, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}, {8}, 0},
};

TEST_F(TextureContent, MipChainDiffers) {
    for (const MipCase& c : MipCases) {
        SCOPED_TRACE(c.what);
        texture.SetLevel(0, SoftRecord(c.base), c.w, c.h, 0, c.level0, c.base);
        if (c.level1.empty()) {
            // Without this reset the level 1 of the previous row would still be in place. MaxLevel
            // stays 1 for a 2 x 2 level 0, so the chain still claims a level whose record is
            // empty.
            texture.Records[1] = MipLevel{};
        } else {
            // Each side halves but stops at 1: 4 x 1 gives 2 x 1, and the one-texel row gets a 1 x
            // 1 level 1 although its MaxLevel is 0.
            const int32_t w1 = c.w > 1 ? c.w / 2 : 1, h1 = c.h > 1 ? c.h / 2 : 1;
            texture.SetLevel(1, SoftRecord(c.base), w1, h1, 0, c.level1, c.base);
        }
        EXPECT_EQ(MipChainDiffersTest(gc), c.expected);
    }
}

TEST_F(TextureContent, MipChainWithoutARenderTexture) {
    // With no texture bound, both tests must answer 0 rather than follow the null pointer.
    gc->TextureBindings.RenderTexture = nullptr;
    EXPECT_EQ(MipChainDiffersTest(gc), 0);
    EXPECT_EQ(TextureContrastTest(gc), 0);
}

struct ContrastCase {
    const char* what;
    GLenum base;
    int32_t w, h;
    // Texels (0,0), (1,0), (0,1), (1,1) as RGBA; the rest stay 0.
    uint8_t corner[4][4];
    int32_t expected;
};

// The limit lies between 160 and 161 within one channel: 170 - 10 = 160 expects 0, while 171 - 10
// = 161 expects 1. Rows for green, blue and the last corner texel show that each colour channel
// and position counts.
const ContrastCase ContrastCases[] = {
    {"black and white checks", GL_RGB, 64, 64, {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}}, 1},
    {"red spread 160", GL_RGB, 64, 64, {{10, 0, 0, 0}, {170, 0, 0, 0}, {50, 0, 0, 0}, {90, 0, 0, 0}}, 0},
    {"red spread 161", GL_RGB, 64, 64, {{10, 0, 0, 0}, {171, 0, 0, 0}, {50, 0, 0, 0}, {90, 0, 0, 0}}, 1},
    {"green spread 161 in the second row",
     GL_RGB,
     64,
     64,
     {{0, 20, 0, 0}, {0, 20, 0, 0}, {0, 181, 0, 0}, {0, 20, 0, 0}},
     1},
    {"blue spread 160", GL_RGBA, 64, 64, {{0, 0, 200, 0}, {0, 0, 40, 0}, {0, 0, 100, 0}, {0, 0, 200, 0}}, 0},
    {"blue spread 161", GL_RGBA, 64, 64, {{0, 0, 201, 0}, {0, 0, 40, 0}, {0, 0, 100, 0}, {0, 0, 200, 0}}, 1},
    {"rgba red in the last corner texel",
     GL_RGBA,
     64,
     64,
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 0, 0, 0}},
     1},
    {"alpha is not looked at", GL_RGBA, 64, 64, {{9, 9, 9, 0}, {9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 0}}, 0},
    {"other sizes", GL_RGB, 32, 32, {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}}, 0},
    {"not square", GL_RGB, 64, 32, {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}}, 0},
    {"luminance", GL_LUMINANCE, 64, 64, {{0, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}}, 0},
};

TEST_F(TextureContent, TextureContrast) {
    for (const ContrastCase& c : ContrastCases) {
        SCOPED_TRACE(c.what);
        const int32_t record = SoftRecord(c.base);
        // Bytes per texel also decides how many of the four corner values are stored, so a
        // luminance row uses only the first. It must not exceed 4, the width of a corner entry.
        const int32_t n = TexelFormats[record].BitsPerTexel / 8;
        std::vector<uint8_t> texels(size_t(c.w) * c.h * n, 0);
        // Texel indices in the same order as the corner rows; at width 64 they are 0, 1, 64 and
        // 65.
        const int32_t at[4] = {0, 1, c.w, c.w + 1};
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < n; ++ch) texels[size_t(at[k]) * n + ch] = c.corner[k][ch];
        texture.SetLevel(0, record, c.w, c.h, 0, texels, c.base);
        EXPECT_EQ(TextureContrastTest(gc), c.expected);
    }
}

TEST_F(TextureContent, TextureContrastLooksAtTheCornerOnly) {
    // Strong checks everywhere but the four corner texels.
    std::vector<uint8_t> texels(64 * 64 * 3);
    // The conditional applies to the whole or-expression, so corner texels are 0 and the others
    // alternate. Texels (2,0) and (3,0) hold 255 and 0, a spread that would give 1 if the test
    // read past the corner.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int ch = 0; ch < 3; ++ch)
                texels[(size_t(y) * 64 + x) * 3 + ch] = (x < 2 && y < 2) || (x + y) % 2 ? 0 : 255;
    texture.SetLevel(0, TexelFormatRGB8, 64, 64, 0, texels, GL_RGB);
    EXPECT_EQ(TextureContrastTest(gc), 0);
}

// The extremes change position between rows, so the result can't depend on argument order; 10,
// 200, 30, 40 gives 200 - 10 = 190.
TEST(ByteSpread, LargestLessSmallest) {
    struct {
        uint8_t a, b, c, d, spread;
    } cases[] = {{0, 0, 0, 0, 0}, {255, 0, 0, 0, 255}, {0, 0, 0, 255, 255}, {10, 200, 30, 40, 190}, {7, 7, 7, 8, 1}};
    for (const auto& c : cases) EXPECT_EQ(ByteSpread4(c.a, c.b, c.c, c.d), c.spread);
}

}  // namespace
