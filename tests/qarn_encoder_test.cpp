// The chip's Qarn encoder: the level entry, the block walk, the single-colour
// fit and its tables, the quantiser on images decoded back within the
// format's bound, determinism, and random blocks.

#include "chip/qarn_encoder.h"
#include "chip/qarn_fit.h"
#include "include/gl_context.h"
#include "tests/qarn_images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void* TestAlloc(GLContext*, size_t size) { return std::malloc(size); }
void* NoMemory(GLContext*, size_t) { return nullptr; }

class ChipQarnEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Services.Alloc = TestAlloc;
    }
    void TearDown() override { std::free(gc); }

    // Compresses pixels of bpp bits (red first unless bgr) and keeps the blocks.
    std::vector<uint8_t> Compress(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t bpp,
                                  uint32_t mode = 0) {
        uint32_t size = 0;
        uint8_t* blocks = CompressQarnLevelHw(gc, w, h, bpp, pixels.data(), &size, mode);
        EXPECT_NE(blocks, nullptr);
        if (!blocks) return {};
        EXPECT_EQ(size, QarnImageBytes(w, h, 0));
        std::vector<uint8_t> out(blocks, blocks + size);
        std::free(blocks);
        return out;
    }
    GLContext* gc = nullptr;
};

std::vector<uint8_t> Rgb(const qarntest::Image& im) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < im.rgba.size(); i += 4) out.insert(out.end(), &im.rgba[i], &im.rgba[i] + 3);
    return out;
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

const double ChipWeights[3] = {0.309, 0.609, 0.082};

TEST_F(ChipQarnEncoder, ImagesDecodeWithinTheFormatsBound) {
    for (const qarntest::Image& im : qarntest::Images()) {
        for (int32_t bpp : {24, 32}) {
            const std::vector<uint8_t> blocks = Compress(bpp == 24 ? Rgb(im) : im.rgba, im.w, im.h, bpp);
            std::vector<uint32_t> decoded(size_t(im.w) * im.h);
            ASSERT_TRUE(QarnDecodeImage(blocks.data(), blocks.size(), im.w, im.h, 0, decoded.data())) << im.name;
            EXPECT_EQ(qarntest::CheckBlocks(im, decoded, ChipWeights, [](uint32_t, uint32_t) { return true; }), "")
                << bpp << " bits";
        }
    }
}

TEST_F(ChipQarnEncoder, SolidColoursGoThroughTheSingleColourFit) {
    struct Case {
        const char* name;
        uint8_t r, g, b;
        uint32_t colors, indices;
    } cases[] = {
        // On the grid: both endpoints that value, then colour1 one above and indices 0.
        {"grid red", 255, 0, 0, 0xF801F800u, 0u},
        {"grid grey", 0x84, 0x82, 0x84, 0x84118410u, 0u},
        // White wraps colour1 to 0 and is exchanged: members index 1.
        {"white", 255, 255, 255, 0xFFFF0000u, 0x55555555u},
        {"black", 0, 0, 0, 0x00010000u, 0u},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b});
        const std::vector<uint8_t> blocks = Compress(pixels, 4, 4, 24);
        ASSERT_EQ(blocks.size(), 8u);
        EXPECT_EQ(U32(&blocks[0]), c.colors) << c.name;
        EXPECT_EQ(U32(&blocks[4]), c.indices) << c.name;
    }
}

TEST_F(ChipQarnEncoder, AnOffGridSolidColourDecodesToTheNearestHeldValues) {
    // Every mode's table holds the grid values, so each channel lands within
    // half a grid step: 4 for red and blue, 2 for green.
    for (uint32_t v = 0; v < 256; v += 5) {
        const uint8_t r = uint8_t(v), g = uint8_t(255 - v), b = uint8_t((v * 7) & 255);
        std::vector<uint8_t> pixels(16);
        for (int i = 0; i < 4; ++i) qarntest::Set(&pixels[4 * i], r, g, b, 0);
        const std::vector<uint8_t> blocks = Compress(pixels, 2, 2, 32);
        uint32_t texels[4];
        ASSERT_TRUE(QarnDecodeImage(blocks.data(), blocks.size(), 2, 2, 0, texels));
        for (uint32_t t : texels) {
            EXPECT_EQ(t, texels[0]) << v;
            EXPECT_LE(std::abs(int((t >> 16) & 255) - r), 4) << v;
            EXPECT_LE(std::abs(int((t >> 8) & 255) - g), 2) << v;
            EXPECT_LE(std::abs(int(t & 255) - b), 4) << v;
        }
    }
}

TEST_F(ChipQarnEncoder, ATwoByTwoLevelIsOneBlockWithTwelveOutsidePositions) {
    std::vector<uint8_t> pixels = {0, 0, 0, 255, 255, 255, 85, 85, 85, 170, 170, 170};
    const std::vector<uint8_t> blocks = Compress(pixels, 2, 2, 24);
    ASSERT_EQ(blocks.size(), 8u);
    const uint32_t indices = U32(&blocks[4]);
    for (int k = 0; k < 16; ++k)
        if (k % 4 >= 2 || k / 4 >= 2) EXPECT_EQ((indices >> (2 * k)) & 3, 3u) << k;
    // Four opaque members never make three-colour mode for the empty positions.
    EXPECT_GT(U32(&blocks[0]) & 0xFFFF, U32(&blocks[0]) >> 16);
}

TEST_F(ChipQarnEncoder, BgrDataGivesTheBlocksOfRgbDataWithRedAndBlueExchanged) {
    for (const qarntest::Image& im : qarntest::Images()) {
        for (int32_t bpp : {24, 32}) {
            std::vector<uint8_t> rgb = bpp == 24 ? Rgb(im) : im.rgba, bgr = rgb;
            for (size_t i = 0; i < bgr.size(); i += bpp / 8) std::swap(bgr[i], bgr[i + 2]);
            EXPECT_EQ(Compress(rgb, im.w, im.h, bpp, 0), Compress(bgr, im.w, im.h, bpp, QarnInputBGR)) << im.name;
        }
    }
}

TEST(ChipQarnAssign, ThreeGreysOnTheFourColourSpanOfBlackAndWhite) {
    // 0, 85, 170 are entries a, (2a + b + 1) div 3 and (a + 2b + 1) div 3 of
    // black to white; both ends are grid values, so the lower candidates of
    // every channel win and the error is nil.
    const double w[3] = {0.309, 0.609, 0.082};
    double scaled[3][3];
    for (int i = 0; i < 3; ++i)
        for (int ch = 0; ch < 3; ++ch) scaled[i][ch] = 85.0 * i / 255 * w[ch];
    const int32_t cluster[3] = {0, 1, 2};
    const double e0[3] = {0, 0, 0}, e1[3] = {w[0], w[1], w[2]};
    int32_t endpoints[2][3], indices[3];
    const double error = AssignQarnIndicesHw(4, 3, cluster, scaled, w, e0, e1, endpoints, indices);
    EXPECT_LT(error, 1e-12);
    EXPECT_EQ(endpoints[0][0], 0);
    EXPECT_EQ(endpoints[1][0], 31);
    EXPECT_EQ(endpoints[1][1], 63);
    EXPECT_EQ(endpoints[1][2], 31);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 2);
    EXPECT_EQ(indices[2], 3);
    // The same greys against a three-entry palette of black to 170: 170 is
    // no grid value (165 and 173 are), so the error is not nil.
    const double mid[3] = {170.0 / 255 * w[0], 170.0 / 255 * w[1], 170.0 / 255 * w[2]};
    const int32_t three[3] = {0, 1, 2};
    EXPECT_GT(AssignQarnIndicesHw(3, 3, three, scaled, w, e0, mid, endpoints, indices), 1e-6);
}

TEST_F(ChipQarnEncoder, AFitThatDropsAnEndPositionTakesTheExtendedFourColourSpan) {
    // One black texel, two of grey 86 and thirteen of grey 170: the first
    // clustering puts them at positions 0, 2 and 3 of four; the stable fit
    // moves the black texel to position 1, re-clusters them at 1, 2 and 3,
    // and with position 0 empty drops to three positions from black to 170.
    // No three-colour palette reproduces 170 in red and blue (165 and 173
    // are the nearest grid values), while the four-colour span from black
    // to white extended beyond 170 holds 85 and 170 exactly.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i) {
        const uint8_t v = i == 0 ? 0 : i < 3 ? 86 : 170;
        pixels.insert(pixels.end(), {v, v, v});
    }
    const std::vector<uint8_t> blocks = Compress(pixels, 4, 4, 24);
    EXPECT_GT(U32(&blocks[0]) & 0xFFFF, U32(&blocks[0]) >> 16) << "four colours";
    uint32_t texels[16];
    ASSERT_TRUE(QarnDecodeImage(blocks.data(), blocks.size(), 4, 4, 0, texels));
    for (int i = 0; i < 16; ++i) {
        const int v = i == 0 ? 0 : i < 3 ? 86 : 170;
        for (int shift : {0, 8, 16}) EXPECT_LE(std::abs(int((texels[i] >> shift) & 255) - v), 1) << i;
    }
}

TEST_F(ChipQarnEncoder, TheLevelEntryRefusesWhatItCannotEncode) {
    const std::vector<uint8_t> pixels(64 * 4);
    struct Case {
        const char* name;
        int32_t w, h, bpp;
        bool noMemory;
    } cases[] = {
        {"zero width", 0, 4, 24, false},   {"negative height", 4, -1, 24, false},
        {"16 bits", 4, 4, 16, false},      {"refused allocation", 4, 4, 32, true},
        {"size beyond 2 GB", 65536, 65536, 32, false},
    };
    for (const Case& c : cases) {
        gc->Services.Alloc = c.noMemory ? NoMemory : TestAlloc;
        uint32_t size = 77;
        EXPECT_EQ(CompressQarnLevelHw(gc, c.w, c.h, c.bpp, pixels.data(), &size, 0), nullptr) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
    }
}

TEST_F(ChipQarnEncoder, TheOutputDescriptionNamesTheBlocks) {
    std::vector<uint8_t> pixels(5 * 3 * 3, 9), blocks(QarnImageBytes(5, 3, 0));
    QarnSurfaceDesc source{}, output{};
    source.dwSize = sizeof source;
    source.dwFlags = QarnSourceDescFlags;
    source.dwWidth = 5;
    source.dwHeight = 3;
    source.lPitch = 15;
    source.lpSurface = pixels.data();
    source.ddpfPixelFormat = {32, DDPF_RGB, 0, {24}, 0xFF0000, 0xFF00, 0xFF, 0};
    ASSERT_TRUE(EncodeQarnBlocksHw(&source, &output, blocks.data(), QarnInputBGR, QarnChipWeights));
    EXPECT_EQ(output.dwFlags, 0x1806u);
    EXPECT_EQ(output.dwWidth, 5u);
    EXPECT_EQ(output.dwHeight, 3u);
    EXPECT_EQ(output.lpSurface, blocks.data());
    EXPECT_EQ(output.ddpfPixelFormat.dwFourCC, QarnFourCC);
    EXPECT_EQ(output.ddpfPixelFormat.dwRGBBitCount, uint32_t(QarnInputBGR));
    source.ddpfPixelFormat.dwRGBBitCount = 8;
    EXPECT_FALSE(EncodeQarnBlocksHw(&source, &output, blocks.data(), 0, QarnChipWeights));
}

TEST_F(ChipQarnEncoder, RowsFollowThePitchOfTheSource) {
    // The same image with padded rows gives the blocks of the tight one.
    for (const qarntest::Image& im : qarntest::Images()) {
        const std::vector<uint8_t> tight = Rgb(im);
        const uint32_t row = im.w * 3, pitch = row + 7;
        std::vector<uint8_t> padded(size_t(pitch) * im.h, 0xEE), blocks(QarnImageBytes(im.w, im.h, 0));
        for (uint32_t y = 0; y < im.h; ++y) std::memcpy(&padded[size_t(y) * pitch], &tight[size_t(y) * row], row);
        QarnSurfaceDesc source{}, output;
        source.dwSize = sizeof source;
        source.dwFlags = QarnSourceDescFlags;
        source.dwWidth = im.w;
        source.dwHeight = im.h;
        source.lPitch = int32_t(pitch);
        source.lpSurface = padded.data();
        source.ddpfPixelFormat = {32, DDPF_RGB, 0, {24}, 0xFF0000, 0xFF00, 0xFF, 0};
        ASSERT_TRUE(EncodeQarnBlocksHw(&source, &output, blocks.data(), 0, QarnChipWeights));
        EXPECT_EQ(blocks, Compress(tight, im.w, im.h, 24)) << im.name;
    }
}

TEST(QarnSingleColorTables, EveryHeldPairGivesItsValueWithTheClosestEndpoints) {
    const QarnSingleColorTable& t = QarnSingleColors();
    for (int ch = 0; ch < 3; ++ch) {
        const int bits = QarnChannelBits[ch], top = (1 << bits) - 1;
        for (int m = 0; m < 3; ++m)
            for (int v = 0; v < 256; ++v) {
                // The closest pair of any that gives v in this mode.
                int bestGap = -1;
                for (int e0 = 0; e0 <= top; ++e0)
                    for (int e1 = 0; e1 <= top; ++e1) {
                        const int a = QarnExpandBits(e0, bits), b = QarnExpandBits(e1, bits);
                        const int got = m == 0 ? a : m == 1 ? (a + b) / 2 : (a + 2 * b + 1) / 3;
                        if (got == v && (bestGap < 0 || std::abs(e0 - e1) < bestGap)) bestGap = std::abs(e0 - e1);
                    }
                const QarnSingleColorEntry& e = t.Entry[ch][m][v];
                ASSERT_EQ(e.Held != 0, bestGap >= 0) << ch << " " << m << " " << v;
                if (!e.Held) continue;
                const int a = QarnExpandBits(e.E0, bits), b = QarnExpandBits(e.E1, bits);
                EXPECT_EQ(m == 0 ? a : m == 1 ? (a + b) / 2 : (a + 2 * b + 1) / 3, v);
                EXPECT_EQ(std::abs(int(e.E0) - int(e.E1)), bestGap);
            }
        // The ends are held in every mode, so the candidate searches stop.
        for (int m = 0; m < 3; ++m) EXPECT_TRUE(t.Entry[ch][m][0].Held && t.Entry[ch][m][255].Held);
    }
}

TEST(QarnPrincipalAxis, TheAxisIsTheUnitEigenvectorOfTheLargestEigenvalue) {
    struct Case {
        const char* name;
        double cov[6];  // xx, xy, xz, yy, yz, zz
        double axis[3];
    } cases[] = {
        {"diagonal, green largest", {1, 0, 0, 4, 0, 2}, {0, 1, 0}},
        {"diagonal, blue largest", {0.5, 0, 0, 0.25, 0, 3}, {0, 0, 1}},
        // u u^T for u = (1, 2, 2) / 3 scaled by 9: entries u_i u_j times 9.
        {"rank one", {1, 2, 2, 4, 4, 4}, {1.0 / 3, 2.0 / 3, 2.0 / 3}},
        // Eigenvalues 3 and 1 in the red-green plane: (1, 1) / sqrt 2 leads.
        {"red and green together", {2, 1, 0, 2, 0, 0.5}, {0.70710678118654752, 0.70710678118654752, 0}},
    };
    for (const Case& c : cases) {
        double axis[3];
        ASSERT_TRUE(QarnPrincipalAxis(c.cov, axis)) << c.name;
        const double sign = axis[0] * c.axis[0] + axis[1] * c.axis[1] + axis[2] * c.axis[2] < 0 ? -1 : 1;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i] * sign, c.axis[i], 1e-9) << c.name << " " << i;
    }
    const double none[6] = {0, 0, 0, 0, 0, 0};
    double axis[3];
    EXPECT_FALSE(QarnPrincipalAxis(none, axis));
}

TEST(ChipQarnQuantizer, ThousandsOfRandomBlocksGiveValidResultsTwice) {
    uint32_t seed = 12345;
    for (int round = 0; round < 4000; ++round) {
        QarnBlockFit fit{};
        fit.MemberCount = 1 + int(qarntest::Lcg(seed) % 16);
        fit.RequestedMode = qarntest::Lcg(seed) % 4 == 0 ? 3 : 4;
        for (int ch = 0; ch < 3; ++ch) fit.Weights[ch] = QarnChipWeights[ch];
        const uint32_t palette = qarntest::Lcg(seed) % 5;  // few colours or noise
        for (int i = 0; i < fit.MemberCount; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                uint32_t v = qarntest::Lcg(seed) % 256;
                if (palette) v = (v % (palette + 1)) * (255 / (palette + 1));
                fit.Colors[i][ch] = float(v) / 255.0f;
            }
        QarnBlockFit again = fit;
        QuantizeQarnBlockHw(&fit);
        QuantizeQarnBlockHw(&again);
        ASSERT_EQ(std::memcmp(&fit, &again, sizeof fit), 0) << round;
        ASSERT_TRUE(fit.ChosenMode == 3 || fit.ChosenMode == 4) << round;
        for (int e = 0; e < 2; ++e) {
            ASSERT_TRUE(fit.Endpoints[e][0] >= 0 && fit.Endpoints[e][0] <= 31) << round;
            ASSERT_TRUE(fit.Endpoints[e][1] >= 0 && fit.Endpoints[e][1] <= 63) << round;
            ASSERT_TRUE(fit.Endpoints[e][2] >= 0 && fit.Endpoints[e][2] <= 31) << round;
        }
        for (int i = 0; i < fit.MemberCount; ++i) {
            ASSERT_GE(fit.Indices[i], 0) << round;
            ASSERT_LT(fit.Indices[i], fit.ChosenMode == 4 ? 4 : 3) << round;
        }
    }
}

}  // namespace
