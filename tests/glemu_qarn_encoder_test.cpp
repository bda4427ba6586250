// GLemu's Qarn encoder: the image walk over 32-bit and paletted sources, the
// input modes, the alpha forms, images decoded back within the format's
// bound, determinism, failed checks that fail the call, and random blocks.

#include "glemu/src/glemu_qarn_encoder.h"
#include "tests/qarn_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Encodes small images into 4 by 4 texel blocks and checks the bytes, the decoded texels, or both,
// then drives the colour and alpha quantizers directly with random work records. Most image tests
// pass through Source32, Encode and Decode, and CheckBlocks compares the result with the source
// under these channel weights. The alpha threshold and the last failure are global to the encoder,
// so they are set before they matter. Test images are picked by their position in the shared list,
// so its order must not change.
const double Weights[3] = {0.3086, 0.6094, 0.0820};

// Describes the image without copying it: the surface pointer leads into im.rgba, so the image
// must outlive the description and must not be resized meanwhile.
QarnSurfaceDesc Source32(const qarntest::Image& im) {
    QarnSurfaceDesc d{};
    d.dwSize = sizeof d;
    d.dwFlags = QarnSourceDescFlags;
    d.dwWidth = im.w;
    d.dwHeight = im.h;
    d.lPitch = int32_t(im.w * 4);
    d.lpSurface = const_cast<uint8_t*>(im.rgba.data());
    // The masks put red in the lowest byte and alpha in the highest, which matches bytes stored as
    // red, green, blue, alpha on a little-endian machine.
    d.ddpfPixelFormat = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, {32}, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u};
    return d;
}

// Encodes with a guard region behind the blocks that must stay untouched.
std::vector<uint8_t> Encode(const QarnSurfaceDesc& source, const uint8_t* palette, uint32_t flags,
                            const float* weights = QarnGLemuWeights) {
    const size_t size = QarnImageBytes(source.dwWidth, source.dwHeight, flags);
    std::vector<uint8_t> blocks(size + 16, 0xA5);
    // Left uninitialised, so the fields checked below hold their values only if the encoder wrote
    // them.
    QarnSurfaceDesc output;
    EXPECT_TRUE(QarnEncodeImage(&source, palette, &output, blocks.data(), flags, weights));
    EXPECT_EQ(output.dwFlags, 0x1806u);
    EXPECT_EQ(output.ddpfPixelFormat.dwFourCC, QarnFourCC);
    // The flags come back in the bit count field, so the description alone tells how the blocks
    // were encoded.
    EXPECT_EQ(output.ddpfPixelFormat.dwRGBBitCount, flags);
    EXPECT_EQ(output.lpSurface, blocks.data());
    for (size_t i = size; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], 0xA5) << "byte " << i << " past the blocks";
    blocks.resize(size);
    return blocks;
}

// The returned words carry alpha in the top byte, which the alpha tests read with a shift by 24.
std::vector<uint32_t> Decode(const std::vector<uint8_t>& blocks, uint32_t w, uint32_t h, uint32_t flags) {
    std::vector<uint32_t> out(size_t(w) * h);
    EXPECT_TRUE(QarnDecodeImage(blocks.data(), blocks.size(), w, h, flags, out.data()));
    return out;
}

class GLemuQarnEncoder : public ::testing::Test {
protected:
    // An earlier test may have left a failure record or another threshold; 170 is the value that
    // the alphas below are built around.
    void SetUp() override {
        QarnClearFailure();
        QarnSetAlphaThreshold(170);
    }
};

TEST_F(GLemuQarnEncoder, ImagesDecodeWithinTheFormatsBound) {
    for (const qarntest::Image& im : qarntest::Images()) {
        const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, 0);
        // CheckBlocks returns an empty text on success. The function passed to it says which
        // texels count as opaque, here all of them.
        EXPECT_EQ(qarntest::CheckBlocks(im, Decode(blocks, im.w, im.h, 0), Weights,
                                        [](uint32_t, uint32_t) { return true; }),
                  "");
        EXPECT_EQ(Encode(Source32(im), nullptr, 0), blocks) << im.name << ": not deterministic";
    }
    EXPECT_EQ(QarnLastFailure(), nullptr);
}

TEST_F(GLemuQarnEncoder, OneBitAlphaLeavesTexelsAtOrBelowTheThresholdTransparent) {
    for (const qarntest::Image& base : qarntest::Images()) {
        // Works on a copy, since the alphas change. Among opaque texels, number 1 gets 170 and
        // must turn transparent, number 6 gets 171 and must stay, and number 11 gets 170 again.
        qarntest::Image im = base;
        // Alternate alphas around the threshold of 170 where the image has none.
        for (size_t i = 0; i < im.rgba.size(); i += 4)
            if (im.rgba[i + 3] == 255 && (i / 4) % 5 == 1) im.rgba[i + 3] = (i / 4) % 2 ? 170 : 171;
        const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, QarnInputAlphaThreshold);
        const auto member = [&](uint32_t x, uint32_t y) { return im.rgba[(size_t(y) * im.w + x) * 4 + 3] > 170; };
        // Decoded with flags 0, because the threshold flag only says how the source is read; the
        // blocks keep the plain eight-byte form.
        EXPECT_EQ(qarntest::CheckBlocks(im, Decode(blocks, im.w, im.h, 0), Weights, member), "");
    }
}

TEST_F(GLemuQarnEncoder, OneTransparentTexelMakesAThreeColourBlock) {
    qarntest::Image im = qarntest::Images()[3];  // the grey ramp: four colours per block
    im.rgba[3] = 170;                            // texel 0 of block 0 transparent
    im.rgba[4 * 4 + 3] = 171;                    // texel 4 of block 1 stays
    const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, QarnInputAlphaThreshold);
    // Each eight-byte block starts with two 16-bit colours, low byte first. Their order selects
    // the mode: a larger first colour means four colours, otherwise three, with index 3
    // transparent.
    const auto color0 = [&](int b) { return blocks[8 * b] | blocks[8 * b + 1] << 8; };
    const auto color1 = [&](int b) { return blocks[8 * b + 2] | blocks[8 * b + 3] << 8; };
    EXPECT_LT(color0(0), color1(0));  // three colours
    // Texel 0 has the lowest two bits of the first index byte, which follows the two colours.
    EXPECT_EQ(blocks[4] & 3, 3);      // index 3, transparent
    EXPECT_GT(color0(1), color1(1));  // four colours
}

TEST_F(GLemuQarnEncoder, APalettedSourceGivesTheBlocksOfItsColours) {
    for (const qarntest::Image& im : qarntest::Images()) {
        // The image's colours as palette entries, one index per texel.
        std::vector<uint8_t> palette(1024, 0), indices(size_t(im.w) * im.h);
        // The palette grows as new colours turn up: a linear search finds a known colour's entry
        // or stops at j == used.
        int used = 0;
        bool fits = true;
        for (size_t t = 0; t < indices.size() && fits; ++t) {
            int j = 0;
            while (j < used && std::memcmp(&palette[4 * j], &im.rgba[4 * t], 3) != 0) ++j;
            // A 257th colour has no place in an eight-bit index, so the whole image is skipped.
            if (j == used && used == 256) {
                fits = false;
            } else if (j == used) {
                // Until this increment j equals used, so j still names the entry just filled when
                // the index is stored.
                std::memcpy(&palette[4 * used++], &im.rgba[4 * t], 3);
                palette[4 * j + 3] = 0x5A;  // never read
            }
            indices[t] = uint8_t(j);
        }
        if (!fits) continue;
        // The palette's alpha is not used, so the 32-bit image compared with it is made fully
        // opaque.
        qarntest::Image opaque = im;
        for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
        QarnSurfaceDesc source = Source32(opaque);
        // One byte per texel now, so the pitch is the width and not four times it.
        source.lPitch = int32_t(im.w);
        source.lpSurface = indices.data();
        source.ddpfPixelFormat = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, {8}, 0, 0, 0, 0};
        EXPECT_EQ(Encode(source, palette.data(), 0), Encode(Source32(opaque), nullptr, 0)) << im.name;
    }
}

TEST_F(GLemuQarnEncoder, TwoColoursMayStandAtAnEndAndAnInterpolatedPosition) {
    // Black and grey 85: 85 is no 5-bit grid value (82 and 90 are), but it
    // is the first third of black to white, whose ends are on the grid.
    for (int lone : {0, 85}) {
        // Borrows the first image for its fields and cuts it to a single block: 16 texels of four
        // bytes.
        qarntest::Image im = qarntest::Images()[0];
        im.w = im.h = 4;
        im.rgba.resize(64);
        for (int t = 0; t < 16; ++t) {
            // Texel 5 takes the lone value and the other fifteen take the other one: first 0 among
            // 85s, then 85 among 0s.
            const uint8_t v = uint8_t(t == 5 ? lone : 85 - lone);
            qarntest::Set(&im.rgba[4 * t], v, v, v);
        }
        const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, 0);
        EXPECT_GT(blocks[0] | blocks[1] << 8, blocks[2] | blocks[3] << 8) << "four colours";
        const std::vector<uint32_t> decoded = Decode(blocks, 4, 4, 0);
        // Both greys must come back exactly, since 85 is a third of 255: the words are 0xFF000000
        // and 0xFF555555.
        for (int t = 0; t < 16; ++t) EXPECT_EQ(decoded[t], 0xFF000000u | 0x010101u * (t == 5 ? lone : 85 - lone)) << t;
    }
}

TEST_F(GLemuQarnEncoder, AColourKeyRangeMakesItsTexelsTransparent) {
    qarntest::Image im = qarntest::Images()[5];  // two-colour checks: (30, 60, 90) and (220, 180, 20)
    QarnSurfaceDesc source = Source32(im);
    // (30, 60, 90) as a masked value is 0x5A3C1E; the range holds it alone.
    source.ddckCKSrcBlt = {0x5A3C1E, 0x5A3C1E};
    const std::vector<uint8_t> blocks = Encode(source, nullptr, QarnInputColorKey);
    // The keyed colour stands where x + y is odd, so the texels with an even sum are the ones that
    // stay opaque.
    const auto member = [&](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; };
    EXPECT_EQ(qarntest::CheckBlocks(im, Decode(blocks, im.w, im.h, 0), Weights, member), "");
}

TEST_F(GLemuQarnEncoder, RowsFollowThePitchOfTheSource) {
    for (const qarntest::Image& im : qarntest::Images()) {
        // Twelve spare bytes, or three texels, end each row. Stepping by the width would read the
        // 0xEE filler as colour and shift the rows after the first.
        const uint32_t row = im.w * 4, pitch = row + 12;
        std::vector<uint8_t> padded(size_t(pitch) * im.h, 0xEE);
        for (uint32_t y = 0; y < im.h; ++y) std::memcpy(&padded[size_t(y) * pitch], &im.rgba[size_t(y) * row], row);
        QarnSurfaceDesc source = Source32(im);
        source.lPitch = int32_t(pitch);
        source.lpSurface = padded.data();
        // The interpolated form is used so that alpha as well as colour has to follow the pitch.
        EXPECT_EQ(Encode(source, nullptr, QarnAlphaInterpolated), Encode(Source32(im), nullptr, QarnAlphaInterpolated))
            << im.name;
    }
}

TEST_F(GLemuQarnEncoder, A1x1ImageIsOneBlockOfEightOrSixteenBytes) {
    const qarntest::Image im = qarntest::Images()[2];  // white 1x1
    for (uint32_t flags : {0u, uint32_t(QarnAlphaExplicit), uint32_t(QarnAlphaInterpolated)}) {
        const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, flags);
        // Both alpha forms put eight bytes of alpha before the colour half, hence 16 bytes and an
        // offset of 8.
        ASSERT_EQ(blocks.size(), flags ? 16u : 8u);
        const uint8_t* color = &blocks[flags ? 8 : 0];
        // White: colour1 wraps and is exchanged; fifteen outside positions index 3.
        EXPECT_EQ(color[0] | color[1] << 8, 0x0000);
        EXPECT_EQ(color[2] | color[3] << 8, 0xFFFF);
        // The last digit D is binary 1101: texel 0 has index 1, the white second colour, and its
        // neighbour has index 3, as have all the others.
        EXPECT_EQ(color[4] | color[5] << 8 | color[6] << 16 | uint32_t(color[7]) << 24, 0xFFFFFFFDu);
        EXPECT_EQ(Decode(blocks, 1, 1, flags)[0], 0xFFFFFFFFu);
    }
}

TEST_F(GLemuQarnEncoder, ExplicitAlphaStoresRoundedFifteenths) {
    qarntest::Image im = qarntest::Images()[1];  // flat 5x5
    const uint8_t alphas[5] = {0, 8, 9, 128, 255};  // 0, floor(0.97) = 0, floor(1.03) = 1, 8, 15
    // The image is five texels wide, so t % 5 is the column and each row repeats the same five
    // alphas.
    for (uint32_t t = 0; t < 25; ++t) im.rgba[4 * t + 3] = alphas[t % 5];
    const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, QarnAlphaExplicit);
    // Five by five texels need two by two blocks of 16 bytes. Each alpha takes four bits with the
    // first texel lowest, so the values 0, 0, 1, 8 read as 0x8100.
    ASSERT_EQ(blocks.size(), 64u);
    // Block 0, row 0: texels 0..3 with alphas 0, 8, 9, 128.
    EXPECT_EQ(blocks[0] | blocks[1] << 8, 0x8100);
    // Block 1 (columns 4..7): only column 4 inside, alpha 255 on row 0.
    EXPECT_EQ(blocks[16] | blocks[17] << 8, 0x000F);
    // Block 2 (rows 4..7): rows 5..7 lie outside and are 0.
    for (int b = 2; b < 8; ++b) EXPECT_EQ(blocks[32 + b], 0) << b;
}

TEST_F(GLemuQarnEncoder, InterpolatedAlphaOfAllOnesIsExactAlsoWhenOneMustBeKept) {
    qarntest::Image im = qarntest::Images()[0];  // flat red 8x8, alpha 255
    for (uint32_t flags : {uint32_t(QarnAlphaInterpolated), uint32_t(QarnAlphaInterpolated | QarnAlphaKeepOne)}) {
        const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, flags);
        for (int b = 0; b < 4; ++b) {
            // Eight levels with both ends 255; equal ends store alpha1 as 0, indices 0.
            EXPECT_EQ(blocks[16 * b], 255);
            // Storing 0 keeps the first alpha larger than the second, which is what selects eight
            // levels; index 0 then gives 255 for each texel.
            EXPECT_EQ(blocks[16 * b + 1], 0);
            for (int i = 2; i < 8; ++i) EXPECT_EQ(blocks[16 * b + i], 0);
        }
        for (uint32_t t : Decode(blocks, 8, 8, flags)) EXPECT_EQ(t >> 24, 255u);
    }
}

TEST_F(GLemuQarnEncoder, AlphasOnTheEightLevelsDecodeExactly) {
    // Levels of 255 and 0: ((8 - k) 255 + 3) div 7 for k = 2..7.
    const uint8_t levels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    // Every block holds each level twice: texel k of a block has level k mod 8.
    const auto level = [&](uint32_t t) { return levels[((t / 8 % 4) * 4 + t % 4) % 8]; };
    qarntest::Image im = qarntest::Images()[0];
    // Texel 13 lies in row 1, column 5, so it is number 5 within its block and gets level 182.
    for (uint32_t t = 0; t < 64; ++t) im.rgba[4 * t + 3] = level(t);
    const std::vector<uint8_t> blocks = Encode(Source32(im), nullptr, QarnAlphaInterpolated);
    const std::vector<uint32_t> decoded = Decode(blocks, 8, 8, QarnAlphaInterpolated);
    // Each block contains both 0 and 255, so with these as ends the other six values fall exactly
    // on the levels between them.
    for (uint32_t t = 0; t < 64; ++t) EXPECT_EQ(decoded[t] >> 24, level(t)) << t;
}

TEST_F(GLemuQarnEncoder, KeepFlagsReproduceAlphaZeroAndOneExactly) {
    // Whichever candidate wins, it either has the fixed code or an endpoint
    // at the value, and the texel takes the nearest level.
    uint32_t seed = 5;
    // The seed is fixed, so the same 200 images come up in each run and a reported round can be
    // repeated.
    for (int round = 0; round < 200; ++round) {
        qarntest::Image im = qarntest::Images()[0];
        for (uint32_t t = 0; t < 64; ++t) {
            // About one texel in eight is 0 and one in eight is 255; the rest lie between 40 and
            // 189, which pulls the ends away from the two values to be kept.
            const uint32_t r = qarntest::Lcg(seed) % 8;
            im.rgba[4 * t + 3] = r == 0 ? 0 : r == 1 ? 255 : uint8_t(40 + qarntest::Lcg(seed) % 150);
        }
        const uint32_t flags = QarnAlphaInterpolated | QarnAlphaKeepZero | QarnAlphaKeepOne;
        const std::vector<uint32_t> decoded = Decode(Encode(Source32(im), nullptr, flags), 8, 8, flags);
        for (uint32_t t = 0; t < 64; ++t) {
            const uint8_t a = im.rgba[4 * t + 3];
            // Only the alphas 0 and 255 must be exact; those between may move to a nearby level.
            if (a == 0 || a == 255) ASSERT_EQ(decoded[t] >> 24, a) << round << " texel " << t;
        }
    }
}

TEST_F(GLemuQarnEncoder, FailedChecksFailTheCallAndNameTheCheck) {
    const qarntest::Image im = qarntest::Images()[9];  // noise
    // A zero weight for blue breaks the encoder's check that no weight is zero, so the call must
    // return false and leave a record of that check.
    const float noBlue[3] = {0.3086f, 0.6094f, 0.0f};
    std::vector<uint8_t> blocks(QarnImageBytes(im.w, im.h, 0));
    QarnSurfaceDesc source = Source32(im), output;
    EXPECT_FALSE(QarnEncodeImage(&source, nullptr, &output, blocks.data(), 0, noBlue));
    ASSERT_NE(QarnLastFailure(), nullptr);
    EXPECT_STREQ(QarnLastFailure()->Expression, "w[i] != 0");
    // Compared as a literal, so the record for this check has to go on reporting 1043 even if the
    // encoder's code moves.
    EXPECT_EQ(QarnLastFailure()->Line, 1043);

    // Only modes 3 and 4 may be requested, and a block has at most 16 members; each case breaks
    // one of these rules and keeps the other.
    struct Case {
        const char* name;
        int32_t members, mode;
        const char* expression;
    } cases[] = {
        {"requested mode 5", 4, 5, "*nColors == 3 || *nColors == 4"},
        {"requested mode 2", 4, 2, "*nColors == 3 || *nColors == 4"},
        {"17 members", 17, 4, "n <= MAX_PIXEL_PER_BLOCK"},
    };
    for (const Case& c : cases) {
        // Without this the record of the case before would still be there, and a call that left
        // none could pass.
        QarnClearFailure();
        QarnColorWork work{};
        work.MemberCount = c.members;
        work.RequestedMode = c.mode;
        for (int ch = 0; ch < 3; ++ch) work.Weights[ch] = Weights[ch];
        // Fills 16 texels with pure red, green and blue in turn, also for the case claiming 17
        // members, where the call must stop at its check.
        for (int i = 0; i < 16; ++i) work.Colors[i][i % 3] = 1.0;
        EXPECT_FALSE(QarnQuantizeColors(&work)) << c.name;
        ASSERT_NE(QarnLastFailure(), nullptr) << c.name;
        EXPECT_STREQ(QarnLastFailure()->Expression, c.expression) << c.name;
    }
    // A source it cannot read is refused before anything is written.
    source.ddpfPixelFormat.dwRGBBitCount = 40;
    // A bit count of 40 is no layout the encoder reads, so the call must fail although weights and
    // flags are now valid.
    EXPECT_FALSE(QarnEncodeImage(&source, nullptr, &output, blocks.data(), 0, QarnGLemuWeights));
}

TEST(GLemuQarnQuantizer, ThousandsOfRandomBlocksPassEveryCheckTwiceAlike) {
    uint32_t seed = 777;
    for (int round = 0; round < 5000; ++round) {
        QarnColorWork work{};
        // From 1 to 16 members; about a third of the rounds ask for three colours and the rest for
        // four.
        work.MemberCount = 1 + int(qarntest::Lcg(seed) % 16);
        work.RequestedMode = qarntest::Lcg(seed) % 3 == 0 ? 3 : 4;
        for (int ch = 0; ch < 3; ++ch) work.Weights[ch] = Weights[ch];
        const uint32_t distinct = 1 + qarntest::Lcg(seed) % 6;  // few colours, repeats, or noise
        for (int i = 0; i < work.MemberCount; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                uint32_t v = qarntest::Lcg(seed) % 256;
                // With distinct at 3 a channel can only be 0, 50 or 100 plus its own number, so
                // colours repeat within a block. At 1 all texels are the same colour, and at 6 the
                // noise is left as it is.
                if (distinct < 6) v = (v % distinct) * 50 + ch;
                work.Colors[i][ch] = v / 255.0;
            }
        // Copied before the first call, because the quantizer writes its results into the record
        // it is given.
        QarnColorWork again = work;
        ASSERT_TRUE(QarnQuantizeColors(&work)) << round << ": " << QarnLastFailure()->Expression;
        ASSERT_TRUE(QarnQuantizeColors(&again));
        // Compares the whole record, so anything left in it that varies between two equal calls
        // fails too, not only the chosen colours.
        ASSERT_EQ(std::memcmp(&work, &again, sizeof work), 0) << round;
        ASSERT_TRUE(work.ChosenMode == 3 || work.ChosenMode == 4) << round;
        // With three colours, index 3 means transparent, so no member may get it.
        for (int i = 0; i < work.MemberCount; ++i) ASSERT_LT(work.Indices[i], work.ChosenMode == 4 ? 4 : 3) << round;
        // The ends lie on the 5, 6 and 5 bit grid of the stored colour, so the limits are 31, 63
        // and 31.
        for (int e = 0; e < 2; ++e)
            ASSERT_TRUE(work.Endpoints[e][0] <= 31 && work.Endpoints[e][1] <= 63 && work.Endpoints[e][2] <= 31 &&
                        work.Endpoints[e][0] >= 0 && work.Endpoints[e][1] >= 0 && work.Endpoints[e][2] >= 0);

        QarnAlphaWork alpha{};
        // From 0 to 16: unlike the colour record above, the alpha record may be empty, and the
        // call must still succeed.
        alpha.MemberCount = int(qarntest::Lcg(seed) % 17);
        alpha.KeepZero = qarntest::Lcg(seed) % 2;
        alpha.KeepOne = qarntest::Lcg(seed) % 2;
        for (int i = 0; i < alpha.MemberCount; ++i) {
            // About a third of the alphas are exactly 0 or 1, the values that the two keep flags
            // are concerned with.
            const uint32_t r = qarntest::Lcg(seed) % 6;
            alpha.Alphas[i] = r == 0 ? 0.0f : r == 1 ? 1.0f : float(qarntest::Lcg(seed) % 256) / 255.0f;
        }
        QarnAlphaWork alphaAgain = alpha;
        ASSERT_TRUE(QarnEncodeAlpha(&alpha)) << round;
        ASSERT_TRUE(QarnEncodeAlpha(&alphaAgain));
        ASSERT_EQ(std::memcmp(&alpha, &alphaAgain, sizeof alpha), 0) << round;
        // With no members there are no levels or ends to check; success and equal repeats are
        // enough.
        if (alpha.MemberCount == 0) continue;
        ASSERT_TRUE(alpha.Levels == 6 || alpha.Levels == 8) << round;
        ASSERT_TRUE(alpha.Alpha0 >= 0 && alpha.Alpha0 <= 255 && alpha.Alpha1 >= 0 && alpha.Alpha1 <= 255);
        for (int i = 0; i < alpha.MemberCount; ++i) ASSERT_TRUE(alpha.Indices[i] >= 0 && alpha.Indices[i] < 8);
    }
    EXPECT_EQ(QarnLastFailure(), nullptr);
}

TEST(GLemuQarnQuantizer, RandomImagesOfEveryShapeEncodeWithEveryForm) {
    uint32_t seed = 31;
    // This suite does not use the fixture, so it sets the threshold itself.
    QarnSetAlphaThreshold(170);
    for (int round = 0; round < 300; ++round) {
        // Sides run from 1 to 13, so many images end in blocks that are only partly covered, at
        // the right, at the bottom or both.
        qarntest::Image im{"random", 1 + qarntest::Lcg(seed) % 13, 1 + qarntest::Lcg(seed) % 13, {}, false};
        im.rgba.resize(size_t(im.w) * im.h * 4);
        for (uint8_t& b : im.rgba) b = uint8_t(qarntest::Lcg(seed));
        // Three separate fields: 0 to 2 in the lowest bits, 0 to 2 from bit 8 and 0 to 3 from bit
        // 16. Drawing 1, 2 and 3 gives 0x30201.
        const uint32_t flags = (qarntest::Lcg(seed) % 3) | (qarntest::Lcg(seed) % 3) << 8 |
                               (qarntest::Lcg(seed) % 4) << 16;
        QarnSurfaceDesc source = Source32(im);
        // Set for each image but meant for those whose flags ask for the colour key. Blue is the
        // highest colour byte, so the range takes texels with blue from 0x40 to 0xBF, about half
        // of the noise.
        source.ddckCKSrcBlt = {0x400000, 0xC00000};
        std::vector<uint8_t> blocks(QarnImageBytes(im.w, im.h, flags));
        QarnSurfaceDesc output;
        // Only success is required here; the blocks are not decoded or compared.
        ASSERT_TRUE(QarnEncodeImage(&source, nullptr, &output, blocks.data(), flags, QarnGLemuWeights)) << round;
    }
}

}  // namespace
