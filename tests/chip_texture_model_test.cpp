// The Helvar chip model sampling textures: hand-built textures written
// straight into video or AGP memory at the places the chip's tiled layouts
// give (worked out here by hand from the layout rules), hand-built command
// streams, and the pixels read back compared with the texel formats, the
// filters, the level of detail and the environments as the model's header
// states them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "chip/chip_io.h"
#include "chip/helvar_regs.h"
#include "platform/control.h"
#include "platform/helvar/helvar_model.h"

namespace {

uint8_t* Memory(uint32_t offset) { return platform::ChipApertureBase() + offset; }
uint32_t At(uint32_t offset) { return ChipAddress(platform::ChipApertureBase(), offset); }
constexpr uint32_t CommandPort = ChipCommandPortOffset;
constexpr uint32_t TriangleList(uint32_t count, uint32_t omit = 0) { return VertexData(0, count, omit); }

// Colour buffer: 256 x 64 pixels of 32 bits in the heap; the texture block.
constexpr uint32_t ColorOffset = 0x00900000;
constexpr int Width = 256, Rows = 64, Pitch = Width * 4;
constexpr uint32_t TextureOffset = 0x00a00000;
constexpr uint32_t PaletteOffset = 0x00b00000;

// Register 0x1b formats, 0x1c filters, 0x31 environments.
enum : uint32_t { Qarn = 0, Pal565 = 1, Pal1555 = 2, F8888 = 3, F1555 = 4, F4444 = 5, F565 = 6, Pal4444 = 7 };
enum : uint32_t { NearestMipNearest = 0, LinearMipNearest = 1, LinearMipLinear = 3, Nearest = 4, Linear = 5 };
enum : uint32_t { EnvTexel = 0, EnvTexelAlpha = 1, EnvDecal = 2, EnvModulate = 3, EnvReplace = 6 };
constexpr uint32_t TextureOn = 0x10000, Clamp = 0x4000, ReloadPalette = 0x80000000u;
constexpr uint32_t BlendSrcAlphaZero = 0x20000000 | 4u << 10 | 0u << 7;

struct Tv {
    float x, y;
    float s, t;
    uint32_t color = 0xffffffff;
    float rhw = 1.0f;
};

class ChipTextureTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetChipModel();
        std::memset(Memory(ColorOffset), 0, Pitch * Rows);
        std::memset(Memory(TextureOffset), 0, 0x40000);
        std::memset(Memory(PaletteOffset), 0, 512);
        Reg(0x34, (Pitch / 128) | (ColorOffset >> 11) << 8 | 2u << 28);
        Reg(0x32, 0);
        Reg(0x30, 0);
        Send({RegisterWrite(0x35, 2), 0, (Width - 1) | (Rows - 1) << 16});
    }
    void TearDown() override { EXPECT_EQ(platform::ChipProtocolErrors(), expectedErrors); }

    static void Send(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) ChipWrite32(At(CommandPort), w);
    }
    static void Reg(uint32_t reg, uint32_t value) { Send({RegisterWrite(reg, 1), value}); }
    static uint32_t FormatWord(uint32_t format, int log2w, int log2h) {
        return 0x180000 | uint32_t(log2w) | uint32_t(log2h) << 8 | format << 16;
    }
    // The texture group as the driver sends it: palette address, constant,
    // address, format, filter.
    static void Texture(uint32_t format, int log2w, int log2h, uint32_t filter, uint32_t env, uint32_t address,
                        bool clamp = false, uint32_t draw = 0, uint32_t palette = 0, bool reload = false) {
        Send({RegisterWrite(0x18, 5), palette, 0xf000, address,
              FormatWord(format, log2w, log2h) | (reload ? ReloadPalette : 0u),
              0x180040 | filter | (clamp ? Clamp : 0u) | TextureOn});
        Reg(0x31, env << 26 | draw);
    }
    static void WriteVertex(const Tv& v) {
        const uint32_t words[8] = {std::bit_cast<uint32_t>(v.x),   std::bit_cast<uint32_t>(v.y),
                                   std::bit_cast<uint32_t>(1.0f),  std::bit_cast<uint32_t>(v.rhw),
                                   v.color,                        0,
                                   std::bit_cast<uint32_t>(v.s),   std::bit_cast<uint32_t>(v.t)};
        ChipWritePort(At(ChipVertexPortOffset), words, 8);
    }
    static void Triangles(const std::vector<Tv>& v) {
        ChipWrite32(At(ChipTriangleListHeader), TriangleList(uint32_t(v.size() + 1)));
        for (const Tv& x : v) WriteVertex(x);
        WriteVertex(v.back());
    }
    // A rectangle of pixels [c0, c1) x [r0, r1) with s and t running from
    // (s0, t0) at its first corner to (s1, t1) at its last, linearly.
    static void Rect(int c0, int r0, int c1, int r1, float s0, float t0, float s1, float t1,
                     uint32_t color = 0xffffffff) {
        const Tv a{c0 - 0.5f, r0 - 0.5f, s0, t0, color}, b{c1 - 0.5f, r0 - 0.5f, s1, t0, color},
            c{c1 - 0.5f, r1 - 0.5f, s1, t1, color}, d{c0 - 0.5f, r1 - 0.5f, s0, t1, color};
        Triangles({a, b, c, a, c, d});
    }
    // Each texel of a w x h level on one pixel.
    static void TexelPerPixel(int w, int h) { Rect(0, 0, w, h, 0.0f, 0.0f, 1.0f, 1.0f); }

    static uint32_t Pixel(int c, int r) {
        uint32_t v;
        std::memcpy(&v, Memory(ColorOffset + r * Pitch + c * 4), 4);
        return v & 0xffffff;
    }
    static void Put16(uint32_t offset, uint16_t v) { std::memcpy(Memory(offset), &v, 2); }
    static void Put32(uint32_t offset, uint32_t v) { std::memcpy(Memory(offset), &v, 4); }

    uint32_t expectedErrors = 0;
};

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// --- Where texels lie ------------------------------------------------------------------------

// Byte offsets worked out from the tiled layout: tile index x 2,048 plus
// the micro-block fields, after the fold or narrow placement of the level.
struct AddressCase {
    const char* name;
    uint32_t format;
    int log2w, log2h;
    int x, y;
    uint32_t offset;  // of the texel (of its block for Qarn)
};
const AddressCase AddressCases[] = {
    // Tile (1, 1) of two a row = 3; (y bits 0-2) 5 << 4, (x bits 2-4) 1 << 7, x bits 0-1 1 << 2.
    {"Argb8888Plain", F8888, 6, 6, 37, 21, 3 * 2048 + (1 << 7) + (5 << 4) + (1 << 2)},
    // Tile 1; y bit 3 << 10, (x bits 2-5) 1 << 6, y bits 0-2 1 << 3, x bits 0-1 2 << 1.
    {"Rgb565Plain", F565, 7, 5, 70, 9, 2048 + 1024 + 64 + 8 + 4},
    // 256 x 4 folds: (100, 2) is stored at (36, 10).
    {"Argb4444Folded", F4444, 8, 2, 100, 2, 1024 + (9 << 6) + (2 << 3)},
    // 64 x 4 of 32 bits folds (T = 32): (40, 1) at (8, 9).
    {"Argb8888Folded", F8888, 6, 2, 40, 1, 1024 + (2 << 7) + (1 << 4)},
    // 8 x 16 of 16 bits is narrow (K = 64): (3, 9) at (11, 1).
    {"Argb1555Narrow", F1555, 3, 4, 3, 9, (2 << 6) + (1 << 3) + (3 << 1)},
    // 8-bit tiles of 64 x 32: row 1; (y bits 3-4) 1 << 9, (x bits 2-5) 3 << 5, 5 << 2, 1.
    {"Index8Plain", Pal565, 6, 6, 13, 45, 2048 + 512 + (3 << 5) + (5 << 2) + 1},
};

class ChipTextureAddress : public ChipTextureTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ChipTextureAddress, OneMarkedTexelShowsAtItsPixelOnly) {
    const AddressCase& k = GetParam();
    const int w = 1 << k.log2w, h = 1 << k.log2h;
    const uint32_t background = Rgb(0, 0, 0), mark = Rgb(0xff, 0xff, 0xff);
    uint32_t palette = 0;
    bool reload = false;
    switch (k.format) {
        case F8888: Put32(TextureOffset + k.offset, 0xffffffff); break;
        case Pal565:
            Put16(PaletteOffset + 7 * 2, 0xffff);
            Memory(TextureOffset + k.offset)[0] = 7;
            palette = PaletteOffset;
            reload = true;
            break;
        default: Put16(TextureOffset + k.offset, 0xffff); break;
    }
    Texture(k.format, k.log2w, k.log2h, Nearest, EnvReplace, TextureOffset, false, 0, palette, reload);
    TexelPerPixel(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            ASSERT_EQ(Pixel(c, r), c == k.x && r == k.y ? mark : background) << c << ", " << r;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChipTextureAddress, ::testing::ValuesIn(AddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 16 x 16 Qarn level is narrow: block (4, 4) lies at 16 + 8 (y bit 2);
// texel (5, 6) is index k = 4 x 2 + 1 of that block.
TEST_F(ChipTextureTest, QarnTexelsAreFoundThroughTheirBlocks) {
    // Four-colour blocks of white (0xffff) over black (0); one texel picks colour1.
    for (uint32_t b = 0; b < 16 * 16 / 2; b += 8) Put32(TextureOffset + b, 0xffffu);  // all index 0: white
    Put32(TextureOffset + 24 + 4, 1u << (2 * 9));
    Texture(Qarn, 4, 4, Nearest, EnvReplace, TextureOffset);
    TexelPerPixel(16, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(Pixel(c, r), c == 5 && r == 6 ? 0u : Rgb(0xff, 0xff, 0xff)) << c << ", " << r;
}

// --- Texel formats ---------------------------------------------------------------------------

// One texel of each format, its channels widened by bit replication; the
// alpha read as the colour through blending by the source alpha.
struct FormatCase {
    const char* name;
    uint32_t format;
    uint32_t texel;
    uint32_t r, g, b, a;
};
const FormatCase FormatCases[] = {
    {"Argb8888", F8888, 0x80123456, 0x12, 0x34, 0x56, 0x80},
    // 1 10001 00101 11111: red 17 -> 140, green 5 -> 41, blue 31 -> 255.
    {"Argb1555Opaque", F1555, 0x8000 | 17 << 10 | 5 << 5 | 31, 140, 41, 255, 255},
    {"Argb1555Clear", F1555, 1 << 10, 8, 0, 0, 0},
    {"Argb4444", F4444, 0x9a5c, 0xaa, 0x55, 0xcc, 0x99},
    // 01010 101010 00011: 82, 170, 24.
    {"Rgb565", F565, 10 << 11 | 42 << 5 | 3, 82, 170, 24, 255},
};

class ChipTexelFormat : public ChipTextureTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ChipTexelFormat, ChannelsWidenByBitReplication) {
    const FormatCase& k = GetParam();
    // A 1 x 1 texture: its one texel at the block's start.
    if (k.format == F8888)
        Put32(TextureOffset, k.texel);
    else
        Put16(TextureOffset, static_cast<uint16_t>(k.texel));
    Texture(k.format, 0, 0, Nearest, EnvReplace, TextureOffset);
    Rect(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(1, 1), Rgb(k.r, k.g, k.b));
    // The fragment's white, the texel's alpha, blended onto black by that alpha.
    Texture(k.format, 0, 0, Nearest, EnvTexelAlpha, TextureOffset, false, BlendSrcAlphaZero);
    Rect(4, 0, 8, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(5, 1), Rgb(k.a, k.a, k.a));
}

INSTANTIATE_TEST_SUITE_P(Formats, ChipTexelFormat, ::testing::ValuesIn(FormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each index of a four-colour and of a three-colour block, per the block
// rules: endpoints widened, thirds and halves on 8-bit channels, truncated.
TEST_F(ChipTextureTest, QarnBlocksDecodeByTheirMode) {
    struct Block {
        uint16_t c0, c1;
        uint32_t expected[4];
    };
    // 0xf800 red (255, 0, 0), 0x001f blue (0, 0, 255).
    const Block blocks[] = {
        {0xf800, 0x001f, {Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(170, 0, 85), Rgb(85, 0, 170)}},
        {0x001f, 0xf800, {Rgb(0, 0, 255), Rgb(255, 0, 0), Rgb(127, 0, 127), 0}},
    };
    for (const Block& b : blocks) {
        std::memset(Memory(TextureOffset), 0, 16);
        Put32(TextureOffset, uint32_t(b.c1) << 16 | b.c0);
        // Row 0: indices 0, 1, 2, 3 in columns 0..3.
        Put32(TextureOffset + 4, 0 | 1 << 2 | 2 << 4 | 3 << 6);
        Texture(Qarn, 2, 2, Nearest, EnvReplace, TextureOffset);
        TexelPerPixel(4, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Pixel(i, 0), b.expected[i]) << std::hex << b.c0 << " index " << i;
    }
}

// --- Filters and wrap ------------------------------------------------------------------------

// A 2 x 1 texture, black and white, magnified across 8 pixels: pixel c
// samples u = (c + 0.5) / 4 with taps either side of u - 0.5.
TEST_F(ChipTextureTest, LinearSamplingWrapsOrClampsToTheZeroBorder) {
    Put32(TextureOffset, 0xff000000);
    Put32(TextureOffset + 4, 0xffffffff);
    for (bool clamp : {false, true}) {
        Texture(F8888, 1, 0, Linear, EnvReplace, TextureOffset, clamp);
        Rect(0, 0, 8, 1, 0, 0, 1, 1);
        for (int c = 0; c < 8; ++c) {
            const double v = (c + 0.5) / 4.0 - 0.5;
            const int i0 = static_cast<int>(std::floor(v));
            const double a = v - i0;
            auto white = [&](int i) -> double {
                if (clamp) return i == 1 ? 255.0 : 0.0;  // texel 0 black, outside the border's black
                return (i & 1) ? 255.0 : 0.0;
            };
            const uint32_t expected = static_cast<uint32_t>(std::floor(white(i0) * (1 - a) + white(i0 + 1) * a + 0.5));
            EXPECT_EQ(Pixel(c, 0), Rgb(expected, expected, expected)) << "clamp " << clamp << " pixel " << c;
        }
    }
}

TEST_F(ChipTextureTest, NearestSamplingRepeatsOrClampsTheIndex) {
    // 4 x 1 of grey levels 0, 1, 2, 3 (x 64) over s from -1 to 2 across 12 pixels.
    for (uint32_t i = 0; i < 4; ++i) Put32(TextureOffset + 4 * i, 0xff000000 | (i * 64) * 0x010101u);
    for (bool clamp : {false, true}) {
        Texture(F8888, 2, 0, Nearest, EnvReplace, TextureOffset, clamp);
        Rect(0, 0, 12, 1, -1, 0, 2, 1);
        for (int c = 0; c < 12; ++c) {
            const int u = static_cast<int>(std::floor(-4.0 + (c + 0.5)));
            const int i = clamp ? std::min(std::max(u, 0), 3) : (u & 3);
            EXPECT_EQ(Pixel(c, 0), (i * 64) * 0x010101u) << "clamp " << clamp << " pixel " << c;
        }
    }
}

// An 8 x 8 texture whose four levels are flat colours, drawn with k level-0
// texels per pixel: rho^2 = k^2, the level of detail half its logarithm,
// exponent plus the mantissa's linear fraction.
TEST_F(ChipTextureTest, TheLevelOfDetailPicksAndBlendsTheMipmaps) {
    // Levels 8 x 8 (256 bytes of 32 bits), 4 x 4 at 256, 2 x 2 at 256 + 128,
    // 1 x 1 at 256 + 192.
    const uint32_t levels[4] = {Rgb(200, 0, 0), Rgb(0, 200, 0), Rgb(0, 0, 200), Rgb(100, 100, 100)};
    const uint32_t at[4] = {0, 256, 256 + 128, 256 + 192};
    // Level 0 fills its 256 bytes; each small level one 64-byte tile.
    const uint32_t bytes[4] = {256, 64, 64, 64};
    for (int d = 0; d < 4; ++d)
        for (uint32_t i = 0; i < bytes[d]; i += 4) Put32(TextureOffset + at[d] + i, 0xff000000 | levels[d]);
    struct Case {
        int k;
        double lambda;
    };
    const Case cases[] = {{1, 0.0}, {2, 1.0}, {3, 0.5 * (3 + 0.125)}, {4, 2.0}, {6, 0.5 * (5 + 0.125)}, {16, 4.0}};
    auto channel = [](uint32_t c, int i) { return double((c >> (16 - 8 * i)) & 0xff); };
    int row = 0;
    for (const Case& k : cases) {
        for (uint32_t filter : {NearestMipNearest, LinearMipLinear}) {
            Texture(F8888, 3, 3, filter, EnvReplace, TextureOffset);
            // 8 pixels wide, s running k / 8 per pixel; t the same.
            Rect(0, row, 8, row + 8, 0, 0, float(k.k), float(k.k));
            uint32_t expected;
            if (filter == NearestMipNearest) {
                const int d = k.lambda <= 0.5 ? 0 : std::min(3, int(std::ceil(k.lambda - 0.5)));
                expected = levels[d];
            } else if (k.lambda <= 0.0 || k.lambda >= 3.0) {
                expected = levels[k.lambda <= 0.0 ? 0 : 3];
            } else {
                const int d = int(k.lambda);
                const double f = k.lambda - d;
                expected = 0;
                for (int i = 0; i < 3; ++i)
                    expected |= uint32_t(std::floor(channel(levels[d], i) * (1 - f) + channel(levels[d + 1], i) * f + 0.5))
                                << (16 - 8 * i);
            }
            EXPECT_EQ(Pixel(3, row + 3), expected) << "k " << k.k << " filter " << filter;
            row += 8;
            if (row + 8 > Rows) {
                row = 0;
                std::memset(Memory(ColorOffset), 0, Pitch * Rows);
            }
        }
    }
}

// Across a rectangle whose right side lies four times as far (rhw 1 to
// 0.25), s follows the perspective quotient, not the screen.
TEST_F(ChipTextureTest, TextureCoordinatesArePerspectiveCorrect) {
    // 64 x 1, texel i grey 4i. The short level folds: texel i at (i mod 32,
    // 8 (i div 32)), so y bit 3 << 10, x bits 2-4 << 7, x bits 0-1 << 2.
    for (uint32_t i = 0; i < 64; ++i)
        Put32(TextureOffset + (i >> 5) * 1024 + ((i >> 2) & 7) * 128 + (i & 3) * 4, 0xff000000 | (4 * i) * 0x010101u);
    Texture(F8888, 6, 0, Nearest, EnvReplace, TextureOffset);
    const Tv a{-0.5f, -0.5f, 0, 0, 0xffffffff, 1.0f}, b{63.5f, -0.5f, 1, 0, 0xffffffff, 0.25f},
        c{63.5f, 0.5f, 1, 1, 0xffffffff, 0.25f}, d{-0.5f, 0.5f, 0, 1, 0xffffffff, 1.0f};
    Triangles({a, b, c, a, c, d});
    int checked = 0;
    for (int px = 0; px < 64; ++px) {
        const double f = (px + 0.5) / 64.0;
        const double s = (f * 0.25) / ((1 - f) * 1.0 + f * 0.25);
        const double u = s * 64;
        if (u - std::floor(u) < 0.05 || u - std::floor(u) > 0.95) continue;  // too near a texel edge
        const uint32_t i = static_cast<uint32_t>(u);
        EXPECT_EQ(Pixel(px, 0), (4 * i) * 0x010101u) << "pixel " << px;
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

// --- Environments ----------------------------------------------------------------------------

// A fragment (200, 100, 50) of alpha 128 with the texel (40, 80, 240) of
// alpha 64, blended onto black by the result's alpha.
TEST_F(ChipTextureTest, EnvironmentsCombineFragmentAndTexel) {
    const double f[4] = {200, 100, 50, 128}, t[4] = {40, 80, 240, 64};
    struct Case {
        uint32_t env;
        double result[4];
    };
    const Case cases[] = {
        {EnvTexel, {t[0], t[1], t[2], f[3]}},
        {EnvTexelAlpha, {f[0], f[1], f[2], t[3]}},
        {EnvDecal,
         {f[0] * (1 - t[3] / 255) + t[0] * t[3] / 255, f[1] * (1 - t[3] / 255) + t[1] * t[3] / 255,
          f[2] * (1 - t[3] / 255) + t[2] * t[3] / 255, f[3]}},
        {EnvModulate, {f[0] * t[0] / 255, f[1] * t[1] / 255, f[2] * t[2] / 255, f[3] * t[3] / 255}},
        {EnvReplace, {t[0], t[1], t[2], t[3]}},
    };
    Put32(TextureOffset, 64u << 24 | Rgb(40, 80, 240));
    int column = 0;
    for (const Case& k : cases) {
        Texture(F8888, 0, 0, Nearest, k.env, TextureOffset, false, BlendSrcAlphaZero);
        Rect(column, 0, column + 4, 4, 0, 0, 1, 1, 128u << 24 | Rgb(200, 100, 50));
        uint32_t expected = 0;
        for (int i = 0; i < 3; ++i)
            expected |= uint32_t(std::floor(k.result[i] * k.result[3] / 255 + 0.5)) << (16 - 8 * i);
        EXPECT_EQ(Pixel(column + 1, 1), expected) << "environment " << k.env;
        column += 4;
    }
}

// --- Palette ---------------------------------------------------------------------------------

// The chip loads the palette only when register 0x1b carries bit 31, from
// register 0x18's address in video or AGP memory.
TEST_F(ChipTextureTest, ThePaletteLoadsOnlyWithTheReloadBit) {
    Memory(TextureOffset)[0] = 5;  // a 1 x 1 index texture: index 5
    Put16(PaletteOffset + 10, 0xf800);  // red
    Texture(Pal565, 0, 0, Nearest, EnvReplace, TextureOffset, false, 0, PaletteOffset, true);
    Rect(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(1, 1), Rgb(255, 0, 0));
    // The palette memory changes: without a reload the chip keeps red.
    Put16(PaletteOffset + 10, 0x07e0);
    Texture(Pal565, 0, 0, Nearest, EnvReplace, TextureOffset, false, 0, PaletteOffset, false);
    Rect(4, 0, 8, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(5, 1), Rgb(255, 0, 0));
    Texture(Pal565, 0, 0, Nearest, EnvReplace, TextureOffset, false, 0, PaletteOffset, true);
    Rect(8, 0, 12, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(9, 1), Rgb(0, 255, 0));
    // A palette in AGP memory, entries in 4444 and 1555.
    uint8_t* agp = platform::ChipAgpMemory();
    const uint16_t entry4444 = 0xf00f, entry1555 = 0x801f;
    std::memcpy(agp + 0x1000 + 10, &entry4444, 2);
    Texture(Pal4444, 0, 0, Nearest, EnvReplace, TextureOffset, false, 0, HelvarAgpBusBase + 0x1000, true);
    Rect(12, 0, 16, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(13, 1), Rgb(0, 0, 255));
    std::memcpy(agp + 0x1000 + 10, &entry1555, 2);
    Texture(Pal1555, 0, 0, Nearest, EnvReplace, TextureOffset, false, 0, HelvarAgpBusBase + 0x1000, true);
    Rect(16, 0, 20, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(17, 1), Rgb(0, 0, 255));
}

// A texture in AGP memory is named by its chip address with bits 0 and 1 set.
TEST_F(ChipTextureTest, TexturesInAgpMemoryAreReadThere) {
    const uint32_t texel = 0xff00ff00;
    std::memcpy(platform::ChipAgpMemory() + 0x2000, &texel, 4);
    Texture(F8888, 0, 0, Nearest, EnvReplace, (HelvarAgpBusBase + 0x2000) | 3);
    Rect(0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(1, 1), Rgb(0, 255, 0));
}

// --- Protocol --------------------------------------------------------------------------------

TEST_F(ChipTextureTest, UndefinedTextureStatesAndMissingWordsAreProtocolErrors) {
    struct Case {
        const char* what;
        uint32_t format, filter, address, draw;
        uint32_t omit = 0;
    };
    const uint32_t f = FormatWord(F8888, 6, 6);
    const Case cases[] = {
        {"filter 2", f, 0x180040 | 2 | TextureOn, TextureOffset, EnvReplace << 26},
        {"filter 6", f, 0x180040 | 6 | TextureOn, TextureOffset, EnvReplace << 26},
        {"environment 4", f, 0x180040 | Nearest | TextureOn, TextureOffset, 4u << 26},
        {"no fixed bits in 0x1c", f, Nearest | TextureOn, TextureOffset, EnvReplace << 26},
        {"no fixed bits in 0x1b", f & ~0x180000u, 0x180040 | Nearest | TextureOn, TextureOffset, EnvReplace << 26},
        {"past video memory", f, 0x180040 | Nearest | TextureOn, HelvarVideoMemoryBytes - 0x800, EnvReplace << 26},
        {"one AGP bit", f, 0x180040 | Nearest | TextureOn, TextureOffset | 1, EnvReplace << 26},
        {"AGP address below AGP memory", f, 0x180040 | Nearest | TextureOn, 0x1000 | 3, EnvReplace << 26},
        {"larger than 2048", FormatWord(F8888, 12, 0), 0x180040 | Nearest | TextureOn, TextureOffset,
         EnvReplace << 26},
        {"s left out", f, 0x180040 | Nearest | TextureOn, TextureOffset, EnvReplace << 26, 0x10},
        {"rhw left out", f, 0x180040 | Nearest | TextureOn, TextureOffset, EnvReplace << 26, 0x2},
    };
    Put32(TextureOffset, 0xffffffff);
    for (const Case& k : cases) {
        const uint32_t before = platform::ChipProtocolErrors();
        Send({RegisterWrite(0x18, 5), 0, 0xf000, k.address, k.format, k.filter});
        Reg(0x31, k.draw);
        const uint32_t words = 8 - std::popcount(k.omit);
        ChipWrite32(At(ChipTriangleListHeader), TriangleList(4, k.omit));
        for (const Tv& v : {Tv{-0.5f, -0.5f, 0, 0}, Tv{3.5f, -0.5f, 1, 0}, Tv{3.5f, 3.5f, 1, 1}, Tv{3.5f, 3.5f, 1, 1}}) {
            uint32_t all[8] = {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(1.0f),
                               std::bit_cast<uint32_t>(v.rhw), v.color, 0, std::bit_cast<uint32_t>(v.s),
                               std::bit_cast<uint32_t>(v.t)};
            uint32_t kept[8];
            uint32_t n = 0;
            for (uint32_t i = 0; i < 8; ++i)
                if (i < 2 || !(k.omit & (1u << (i - 2)))) kept[n++] = all[i];
            ASSERT_EQ(n, words);
            ChipWritePort(At(ChipVertexPortOffset), kept, n);
        }
        EXPECT_EQ(platform::ChipProtocolErrors(), before + 1) << k.what;
        EXPECT_EQ(Pixel(2, 1), 0u) << k.what << " drew";
    }
    // A palette load from neither memory is refused and keeps the palette.
    const uint32_t before = platform::ChipProtocolErrors();
    Send({RegisterWrite(0x18, 1), 0x20000000});
    Send({RegisterWrite(0x1b, 1), FormatWord(Pal565, 0, 0) | ReloadPalette});
    EXPECT_EQ(platform::ChipProtocolErrors(), before + 1);
    expectedErrors = platform::ChipProtocolErrors();
}

}  // namespace
