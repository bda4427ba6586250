// The software texel layouts: which layout each internal format is stored
// in, and every layout's texel read back as bytes by OpenGL's conversion of
// an n-bit component c to round(c x 255 / (2^n - 1)).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "include/gl_enums.h"
#include "tests/texture_levels.h"
#include "texture/texel_formats.h"

namespace {

// What an n-bit field widens to by OpenGL's rule.
uint8_t Widened(uint32_t c, int bits) { return uint8_t(std::lround(c * 255.0 / double((1u << bits) - 1))); }

// The output arrays are prefilled with this value before extraction. It differs from all the
// expected component bytes in the tables below, so a component that a layout fails to write, or
// writes when it should not, shows up in the comparison.
constexpr uint8_t S = 0x5A;  // left in place by a layout without the component

// Size hints do not select narrower storage here: GL_RGB5 and GL_RGB16 both land in the 8-bit RGB
// layout, and GL_RGB5_A1 in RGBA8. Colour index is the exception, where 12 and 16 bits go to the
// two-byte layout and 1 and 8 bits to the one-byte layout.
TEST(TexelFormats, InternalFormatsChooseTheirLayoutAndBaseFormat) {
    struct Case {
        // The old component counts 1 to 4 are valid internal formats alongside the enums, so 0 and
        // 5 are listed as the values just outside that range.
        GLenum internal;
        int32_t record;  // -1: none
        GLenum base;
    };
    const Case cases[] = {
        {1, TexelFormatL8, GL_LUMINANCE},
        {GL_LUMINANCE, TexelFormatL8, GL_LUMINANCE},
        {GL_LUMINANCE12, TexelFormatL8, GL_LUMINANCE},
        {2, TexelFormatLA8, GL_LUMINANCE_ALPHA},
        {GL_LUMINANCE6_ALPHA2, TexelFormatLA8, GL_LUMINANCE_ALPHA},
        {GL_LUMINANCE16_ALPHA16, TexelFormatLA8, GL_LUMINANCE_ALPHA},
        {3, TexelFormatRGB8, GL_RGB},
        {GL_RGB5, TexelFormatRGB8, GL_RGB},
        {GL_R3_G3_B2, TexelFormatRGB8, GL_RGB},
        {GL_RGB16, TexelFormatRGB8, GL_RGB},
        {0x83A0, TexelFormatRGB8, GL_RGB},
        {0x83A1, TexelFormatRGB8, GL_RGB},
        {4, TexelFormatRGBA8, GL_RGBA},
        {GL_RGBA2, TexelFormatRGBA8, GL_RGBA},
        {GL_RGB5_A1, TexelFormatRGBA8, GL_RGBA},
        {GL_RGBA16, TexelFormatRGBA8, GL_RGBA},
        {GL_ALPHA, TexelFormatA8, GL_ALPHA},
        {GL_ALPHA12, TexelFormatA8, GL_ALPHA},
        {GL_INTENSITY, TexelFormatI8, GL_INTENSITY},
        {GL_INTENSITY16, TexelFormatI8, GL_INTENSITY},
        {GL_COLOR_INDEX1_EXT, TexelFormatCI8, GL_COLOR_INDEX},
        {GL_COLOR_INDEX8_EXT, TexelFormatCI8, GL_COLOR_INDEX},
        {GL_COLOR_INDEX12_EXT, TexelFormatCI16, GL_COLOR_INDEX},
        {GL_COLOR_INDEX16_EXT, TexelFormatCI16, GL_COLOR_INDEX},
        {0x804E, -1, 0},
        {0, -1, 0},
        {5, -1, 0},
        {GL_COLOR_INDEX, -1, 0},
        {GL_RGBA8 + 100, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.internal);
        GLenum base = 0;
        // The base format comes back through the pointer, while the return value is null for a
        // format that has no layout.
        const TexelFormat* f = ChooseTexelFormat(c.internal, &base);
        if (c.record < 0) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(base, 0u) << "base left unchanged";
        } else {
            // The pointer itself is compared: the chooser must return an entry of the shared
            // table, not an equal copy.
            EXPECT_EQ(f, &TexelFormats[c.record]);
            EXPECT_EQ(base, c.base);
        }
    }
}

// One stored element of each layout, little-endian, and its bytes.
struct ExtractCase {
    const char* name;
    int32_t record;
    // Bytes in memory order, so a packed 16-bit texel has its low byte first. For RGB565, {0x01,
    // 0x84} is 0x8401, or 10000 100000 00001 in binary, which gives red 16, green 32 and blue 1.
    std::vector<uint8_t> element;
    // An entry of S means the layout has no such component and must leave the caller's byte alone.
    uint8_t expected[4];
};

// The packed layouts widen by rounding, not by shifting: a five-bit 16 becomes round(16 x 255 /
// 31) = 132, where a plain shift left by three would give 128. The two Alt layouts hold alpha in
// the top bits, so the same 0x1234 reads as 11 22 33 44 in RGBA4 but as 22 33 44 11 in RGBA4Alt.
std::vector<ExtractCase> ExtractCases() {
    return {
        {"L8", TexelFormatL8, {0x80}, {0x80, 0x80, 0x80, S}},
        {"LA8", TexelFormatLA8, {0x10, 0x20}, {0x10, 0x10, 0x10, 0x20}},
        {"RGB8", TexelFormatRGB8, {1, 2, 3}, {1, 2, 3, S}},
        // 101 011 10
        {"R3G3B2", TexelFormatR3G3B2, {0xAE}, {Widened(5, 3), Widened(3, 3), Widened(2, 2), S}},
        // bit 15 set and ignored; red 31, green 0, blue 16
        {"RGB555", TexelFormatRGB555, {0x10, 0xFC}, {255, 0, Widened(16, 5), S}},
        // red 16, green 32, blue 1
        {"RGB565", TexelFormatRGB565, {0x01, 0x84}, {Widened(16, 5), Widened(32, 6), Widened(1, 5), S}},
        {"RGBA8", TexelFormatRGBA8, {9, 8, 7, 6}, {9, 8, 7, 6}},
        {"RGBA4", TexelFormatRGBA4, {0x34, 0x12}, {0x11, 0x22, 0x33, 0x44}},
        {"RGBA4Alt", TexelFormatRGBA4Alt, {0x34, 0x12}, {0x22, 0x33, 0x44, 0x11}},
        // red 1, green 2, blue 3, alpha 1
        {"RGB5A1", TexelFormatRGB5A1, {0x87, 0x08}, {Widened(1, 5), Widened(2, 5), Widened(3, 5), 255}},
        // alpha 1, red 3, green 2, blue 1
        {"RGB5A1Alt", TexelFormatRGB5A1Alt, {0x41, 0x8C}, {Widened(3, 5), Widened(2, 5), Widened(1, 5), 255}},
        {"A8", TexelFormatA8, {0x7F}, {S, S, S, 0x7F}},
        {"I8", TexelFormatI8, {0x33}, {0x33, 0x33, 0x33, 0x33}},
        {"CI8", TexelFormatCI8, {0xAB}, {0xAB, S, S, S}},
        // The low byte in red; the high byte in green for the palette.
        {"CI16", TexelFormatCI16, {0x23, 0x01}, {0x23, 0x01, S, S}},
    };
}

TEST(TexelFormats, EveryLayoutReadsItsTexelByOpenGLsConversion) {
    for (const ExtractCase& c : ExtractCases()) {
        SCOPED_TRACE(c.name);
        const TexelFormat& f = TexelFormats[c.record];
        // The table's texel size has to match the sample element, because the offsets computed
        // below step by the element's size.
        EXPECT_EQ(size_t(f.BitsPerTexel / 8), c.element.size());
        // Texel (1, 2) of a 4 x 2 level, the others zero.
        std::vector<uint8_t> texels(c.element.size() * 8, 0);
        // Row 1, column 2 of a level four texels wide is element 6 of 8. With the others zero,
        // reading the wrong element gives zeros instead of the sample.
        std::memcpy(&texels[(1 * 4 + 2) * c.element.size()], c.element.data(), c.element.size());
        TestTexture texture;
        const MipLevel& level = texture.SetLevel(0, c.record, 4, 2, 0, texels, GL_RGBA);
        uint8_t out[4] = {S, S, S, S};
        // The row comes before the column in the last two coordinates; swapping them would ask for
        // row 2 of a level that has two rows.
        level.Extract(&level, &texture.Object, 0, 1, 2, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << "component " << i;
    }
}

TEST(TexelFormats, OutsideALevelWithoutBorderTheBorderColourStandsIn) {
    // round(c x 255): 51, 102, 153, 204.
    struct Case {
        int32_t record;
        uint8_t expected[4];
    };
    // The border colour does not pass through the layout's own precision: RGB5A1 expects alpha
    // 204, although its one stored alpha bit could give only 0 or 255. Luminance, intensity and
    // index layouts take their value from the border's red, and the 16-bit index gets a zero high
    // byte.
    const Case cases[] = {
        {TexelFormatL8, {51, 51, 51, S}},         {TexelFormatLA8, {51, 51, 51, 204}},
        {TexelFormatRGB8, {51, 102, 153, S}},     {TexelFormatR3G3B2, {51, 102, 153, S}},
        {TexelFormatRGB555, {51, 102, 153, S}},   {TexelFormatRGB565, {51, 102, 153, S}},
        {TexelFormatRGBA8, {51, 102, 153, 204}},  {TexelFormatRGBA4, {51, 102, 153, 204}},
        {TexelFormatRGBA4Alt, {51, 102, 153, 204}}, {TexelFormatRGB5A1, {51, 102, 153, 204}},
        {TexelFormatRGB5A1Alt, {51, 102, 153, 204}}, {TexelFormatA8, {S, S, S, 204}},
        {TexelFormatI8, {51, 51, 51, 51}},        {TexelFormatCI8, {51, S, S, S}},
        {TexelFormatCI16, {51, 0, S, S}},
    };
    // One step past each edge, a corner, and two huge values. With a width of 4, row 1 << 30 times
    // the width is 2^32, which wraps to 0 in 32 bits, so a range check made on the computed offset
    // would accept it; the coordinates themselves have to be checked.
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {-1, 4}, {1 << 30, 1}, {1, -(1 << 30)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.record);
        TestTexture texture;
        texture.Object.BorderColor[0] = 0.2f, texture.Object.BorderColor[1] = 0.4f;
        texture.Object.BorderColor[2] = 0.6f, texture.Object.BorderColor[3] = 0.8f;
        // Sixty-four bytes cover 4 x 4 texels at four bytes each, the widest layout tested. The
        // 0xEE fill decodes to bytes other than the expected ones, so a read of storage is
        // noticed.
        std::vector<uint8_t> texels(64, 0xEE);
        const MipLevel& level = texture.SetLevel(0, c.record, 4, 4, 0, texels, GL_RGBA);
        for (const auto& ts : outside) {
            uint8_t out[4] = {S, S, S, S};
            level.Extract(&level, &texture.Object, 0, ts[0], ts[1], out);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << ts[0] << "," << ts[1] << " comp " << i;
        }
    }
}

// The colour has to be brought into 0..1 before it becomes a byte, since converting a NaN or an
// out-of-range float to an integer is undefined in C++. NaN is expected to end at 0, infinity at
// 255.
TEST(TexelFormats, BorderColourOutsideTheUnitRangeGivesEdgeBytes) {
    TestTexture texture;
    texture.Object.BorderColor[0] = -3.0f, texture.Object.BorderColor[1] = 7.0f;
    texture.Object.BorderColor[2] = std::nanf(""), texture.Object.BorderColor[3] = INFINITY;
    const MipLevel& level = texture.SetLevel(0, TexelFormatRGBA8, 2, 2, 0, {}, GL_RGBA);
    uint8_t out[4] = {S, S, S, S};
    level.Extract(&level, &texture.Object, 0, -1, 0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
}

TEST(TexelFormats, BorderedLevelsAddressTheirBorderTexels) {
    // A 2 x 2 alpha level with a border: 4 x 4 elements, texel (0, 0) is
    // element 5, texel (-1, -1) element 0 and texel (2, 2) element 15.
    std::vector<uint8_t> texels(16);
    for (int i = 0; i < 16; ++i) texels[i] = uint8_t(100 + i);
    TestTexture texture;
    // The width and height passed here include the border: 4 x 4 stored elements with a border of
    // 1 leave a 2 x 2 interior.
    const MipLevel& level = texture.SetLevel(0, TexelFormatA8, 4, 4, 1, texels, GL_ALPHA);
    // Row, column, expected alpha. The value is 100 + (row + 1) x 4 + (column + 1): (-1, 2) gives
    // 100 + 0 + 3 = 103. The pair (0, 1) and (1, 0), with 106 and 109, fixes which coordinate is
    // the row.
    const int32_t cases[][3] = {{0, 0, 105}, {-1, -1, 100}, {2, 2, 115}, {0, 1, 106}, {1, 0, 109}, {-1, 2, 103}};
    for (const auto& c : cases) {
        uint8_t out[4] = {S, S, S, S};
        level.Extract(&level, &texture.Object, 0, c[0], c[1], out);
        EXPECT_EQ(out[3], c[2]) << c[0] << "," << c[1];
        EXPECT_EQ(out[0], S);
    }
}

TEST(TexelFormats, ALevelWithoutStorageReadsTheBorderColour) {
    TestTexture texture;
    texture.Object.BorderColor[3] = 1.0f;
    // Held by a non-const reference so that the storage pointer can be cleared after the level is
    // set up.
    MipLevel& level = texture.SetLevel(0, TexelFormatA8, 2, 2, 0, {}, GL_ALPHA);
    level.Data = nullptr;
    uint8_t out[4] = {S, S, S, S};
    // (0, 0) lies inside the 2 x 2 level, so it is the null storage, not the coordinate, that must
    // lead to the border colour.
    level.Extract(&level, &texture.Object, 0, 0, 0, out);
    EXPECT_EQ(out[3], 255);
}

}  // namespace
