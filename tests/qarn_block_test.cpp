// The Qarn block format: bit replication, the two colour modes, the block
// rules (membership, equal endpoints, order and exchange, index packing), the
// alpha forms, the image layout and the decoder.

#include "chip/qarn_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Indices = std::array<int32_t, 16>;
// Marks a position that holds no member texel. The writers store a filler there: 3 in colour
// blocks, 0 in interpolated alpha blocks.
constexpr int32_t N = QarnNoMember;

// Reads little-endian. The top byte is widened to unsigned before the shift, because 0x80 or more
// shifted by 24 would not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Packs indices as the format stores them: texel k in bits 2k, 2k+1.
uint32_t Pack2(const Indices& i) {
    uint32_t bits = 0;
    // The mask would turn N into an arbitrary index, so callers replace N with the expected filler
    // before packing.
    for (int k = 0; k < 16; ++k) bits |= uint32_t(i[k] & 3) << (2 * k);
    return bits;
}

// Sets the first count positions and leaves the others at rest: Fill(1, 1, 3) is one 1 and fifteen
// 3s, and Fill(N, 0) has no members at all.
Indices Fill(int32_t first, int count, int32_t rest = N) {
    Indices i;
    i.fill(rest);
    for (int k = 0; k < count; ++k) i[k] = first;
    return i;
}

TEST(QarnBlock, BitReplicationRepeatsTheTopBitsInTheLowOnes) {
    struct Case {
        uint32_t value;
        int bits;
        uint32_t expanded;
    } cases[] = {
        {0, 5, 0},      {31, 5, 255},   {16, 5, 0x84}, {1, 5, 0x08}, {0x15, 5, 0xAD},
        {0, 6, 0},      {63, 6, 255},   {32, 6, 0x82}, {1, 6, 0x04}, {0x2A, 6, 0xAA},
    };
    // Five bits expand as v << 3 | v >> 2, so 16 gives 128 + 4 = 0x84; six bits as v << 2 | v >>
    // 4, so 32 gives 128 + 2 = 0x82.
    for (const Case& c : cases)
        EXPECT_EQ(QarnExpandBits(c.value, c.bits), c.expanded) << c.value << " of " << c.bits << " bits";
    uint32_t rgb[3];
    QarnUnpack565(0x8410, rgb);  // red 16, green 32, blue 16
    EXPECT_EQ(rgb[0], 0x84u);
    EXPECT_EQ(rgb[1], 0x82u);
    EXPECT_EQ(rgb[2], 0x84u);
}

TEST(QarnBlock, ThePaletteFollowsTheModeTheWordsChoose) {
    struct Case {
        const char* name;
        uint16_t c0, c1;
        std::array<uint32_t, 4> palette;
    } cases[] = {
        // Red 255 against blue 255: thirds round (2a + b + 1) div 3.
        {"four colours", 0xF800, 0x001F, {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu}},
        // Halves truncate; index 3 is transparent black.
        {"three colours", 0x001F, 0xF800, {0xFF0000FFu, 0xFFFF0000u, 0xFF7F007Fu, 0u}},
        {"equal words are three colours", 0x07E0, 0x07E0, {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0u}},
        // Green 2 and 1 expand to 8 and 4: (16 + 4 + 1) div 3 = 7, (8 + 8 + 1) div 3 = 5.
        {"small steps", 0x0040, 0x0020, {0xFF000800u, 0xFF000400u, 0xFF000700u, 0xFF000500u}},
    };
    for (const Case& c : cases) {
        uint32_t palette[4];
        // The order of the words selects the mode: c0 > c1 means four colours, anything else
        // three. In the first case entry 2 has red (510 + 0 + 1) div 3 = 170 and blue (0 + 255 +
        // 1) div 3 = 85; entry 3 swaps the two weights.
        QarnColorPalette(c.c0, c.c1, palette);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(palette[i], c.palette[i]) << c.name << " entry " << i;
    }
}

TEST(QarnBlock, ColourBlockRules) {
    const Indices ramp = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    // Avoids index 3, which is transparent black in three-colour mode, and ends in N to exercise
    // the filler as well.
    const Indices ramp3 = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, N};
    Indices swapped3 = {1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, N};
    struct Case {
        const char* name;
        uint16_t c0, c1;
        int mode;
        Indices in;
        uint16_t out0, out1;
        Indices out;
    } cases[] = {
        {"four colours in order stay", 0x8000, 0x0001, 4, ramp, 0x8000, 0x0001, ramp},
        {"four colours out of order exchange, indices xor 1", 0x0001, 0x8000, 4, ramp, 0x8000, 0x0001,
         {1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2}},
        {"three colours in order stay", 0x0001, 0x8000, 3, ramp3, 0x0001, 0x8000, ramp3},
        {"three colours out of order exchange 0 and 1, keep 2", 0x8000, 0x0001, 3, ramp3, 0x0001, 0x8000, swapped3},
        {"equal endpoints: colour1 one above, members 0, three colours", 0x1234, 0x1234, 4, ramp, 0x1234, 0x1235,
         Fill(0, 16)},
        {"equal white wraps and exchanges, members 1", 0xFFFF, 0xFFFF, 4, Fill(2, 16), 0x0000, 0xFFFF, Fill(1, 16)},
        {"no members: 0 and 1, every index 3", 0x4321, 0x1234, 3, Fill(N, 0), 0x0000, 0x0001, Fill(3, 16, 3)},
        // A 1x1 image: one member, fifteen positions outside carry 3.
        {"a single opaque texel keeps four colours", 0xF000, 0x0F00, 4, Fill(1, 1), 0xF000, 0x0F00, Fill(1, 1, 3)},
        {"a single texel of one colour", 0x0841, 0x0841, 4, Fill(0, 1), 0x0841, 0x0842, Fill(0, 1, 3)},
    };
    for (const Case& c : cases) {
        uint8_t block[8];
        // The requested mode has to be expressed by the word order, so a wrong order is exchanged
        // and the indices follow. Entries 2 and 3 of four colours trade weights, hence xor 1; the
        // middle entry of three colours is symmetric and stays 2. For equal white, 0xFFFF + 1
        // wraps to 0, which would read as four colours, so the words are exchanged and members
        // move from 0 to 1.
        QarnWriteColorBlock(block, c.c0, c.c1, c.mode, c.in.data());
        Indices expected = c.out;
        // Applied here so that the table rows need only be right for member texels.
        for (int k = 0; k < 16; ++k)
            if (c.in[k] == N) expected[k] = 3;
        // Colour0 fills the low half, which is the first two bytes of the block.
        EXPECT_EQ(U32(block), uint32_t(c.out1) << 16 | c.out0) << c.name;
        EXPECT_EQ(U32(block + 4), Pack2(expected)) << c.name;
    }
}

TEST(QarnBlock, IndexBytesHoldOneRowEachWithTheFirstColumnLowest) {
    Indices in;
    // Texels 3 and 4 are neighbours in the sequence but lie in different rows, so a wrong row
    // split or a reversed column order changes the index bytes.
    for (int k = 0; k < 16; ++k) in[k] = k == 3 || k == 4 || k == 10 ? 1 : 0;  // row 0 col 3, row 1 col 0, row 2 col 2
    uint8_t block[8];
    QarnWriteColorBlock(block, 0xF800, 0x001F, 4, in.data());
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0xF8);
    EXPECT_EQ(block[2], 0x1F);
    EXPECT_EQ(block[3], 0x00);
    EXPECT_EQ(block[4], 0x40);  // texel 3 in bits 6-7
    EXPECT_EQ(block[5], 0x01);  // texel 4 in bits 0-1
    EXPECT_EQ(block[6], 0x10);  // texel 10 in bits 4-5
    EXPECT_EQ(block[7], 0x00);
}

TEST(QarnBlock, AlphaLevelsOfBothModes) {
    struct Case {
        uint32_t a0, a1;
        std::array<uint8_t, 8> levels;
    } cases[] = {
        // ((8 - k) a0 + (k - 1) a1 + 3) div 7
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {70, 0, {70, 0, 60, 50, 40, 30, 20, 10}},
        // ((6 - k) a0 + (k - 1) a1 + 2) div 5, then 0 and 255
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {10, 10, {10, 10, 10, 10, 10, 10, 0, 255}},
    };
    for (const Case& c : cases) {
        uint8_t levels[8];
        // As with colours, a0 > a1 selects eight levels and anything else six. For 255, 0 level 2
        // is (6 * 255 + 3) div 7 = 219; for 0, 255 level 2 is (255 + 2) div 5 = 51. Equal values
        // therefore take the six-level form.
        QarnAlphaLevels(c.a0, c.a1, levels);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(levels[k], c.levels[k]) << c.a0 << "," << c.a1 << " level " << k;
    }
}

// The sixteen 3-bit indices of an interpolated alpha block.
Indices AlphaIndices(const uint8_t* block) {
    Indices out;
    for (int g = 0; g < 2; ++g) {
        // Eight indices fill three bytes, group 0 in bytes 2 to 4 and group 1 in bytes 5 to 7. An
        // index can straddle bytes: texel 10 is k = 2 of group 1, at bits 6 to 8.
        const uint32_t bits = block[2 + 3 * g] | block[3 + 3 * g] << 8 | block[4 + 3 * g] << 16;
        for (int k = 0; k < 8; ++k) out[8 * g + k] = (bits >> (3 * k)) & 7;
    }
    return out;
}

TEST(QarnBlock, InterpolatedAlphaBlockRules) {
    // The second half runs backwards, so exchanging the two index groups would be noticed.
    const Indices all8 = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    struct Case {
        const char* name;
        uint32_t a0, a1;
        int levels;
        Indices in;
        uint8_t out0, out1;
        Indices out;
    } cases[] = {
        {"eight levels in order stay", 200, 10, 8, all8, 200, 10, all8},
        {"eight levels out of order: 0 and 1 exchange, k to 9 - k", 10, 200, 8, all8, 200, 10,
         {1, 0, 7, 6, 5, 4, 3, 2, 2, 3, 4, 5, 6, 7, 0, 1}},
        {"six levels in order stay", 10, 200, 6, all8, 10, 200, all8},
        {"six levels out of order: k to 7 - k, 6 and 7 kept", 200, 10, 6, all8, 10, 200,
         {1, 0, 5, 4, 3, 2, 6, 7, 7, 6, 2, 3, 4, 5, 0, 1}},
        {"equal alphas: alpha1 one above, members 0", 90, 90, 8, all8, 90, 91, Fill(0, 16)},
        {"equal 255: alpha1 stored as 0", 255, 255, 8, all8, 255, 0, Fill(0, 16)},
        {"no members: 0 and 1, indices 0", 40, 50, 8, Fill(N, 0), 0, 1, Fill(0, 16, 0)},
        {"outside texels take 0", 200, 10, 8, Fill(5, 3), 200, 10, Fill(5, 3, 0)},
        // Codes 6 and 7 of six levels read 0 and 255 whatever the endpoints.
        {"equal alphas keep six-level codes 6 and 7", 90, 90, 6, {2, 6, 7, 1, 0, 6, 7, 5, 6, 6, 6, 6, 7, 7, 7, 7},
         90, 91, {0, 6, 7, 0, 0, 6, 7, 0, 6, 6, 6, 6, 7, 7, 7, 7}},
        {"equal alphas of eight levels: 6 and 7 are interpolants", 90, 90, 8, all8, 90, 91, Fill(0, 16)},
    };
    for (const Case& c : cases) {
        uint8_t block[8];
        // A nonzero background exposes any byte the writer leaves untouched.
        std::memset(block, 0xCC, sizeof block);
        // Exchanging the endpoints mirrors the weights. With eight levels, code 2 weighs a0 and a1
        // by 6 and 1, code 7 by 1 and 6, hence 9 - k; with six levels codes 2 and 5 mirror in the
        // same way, hence 7 - k. Codes 6 and 7 of six levels are the constants 0 and 255, so they
        // do not move.
        QarnWriteInterpolatedAlpha(block, c.a0, c.a1, c.levels, c.in.data());
        EXPECT_EQ(block[0], c.out0) << c.name;
        EXPECT_EQ(block[1], c.out1) << c.name;
        EXPECT_EQ(AlphaIndices(block), c.out) << c.name;
    }
}

TEST(QarnBlock, AlphaOfEqual255ReadsAs255InEitherMode) {
    uint8_t block[8];
    // A byte has no value one above 255, so the usual raised alpha1 is impossible here. Index 0
    // reads alpha0 in both modes, so members still decode to 255.
    QarnWriteInterpolatedAlpha(block, 255, 255, 6, Fill(0, 16).data());
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(QarnDecodeAlphaTexel(block, k, QarnAlphaInterpolated), 255u);
}

TEST(QarnBlock, ExplicitAlphaRoundsFifteenthsAndZeroesOutsideTexels) {
    double alpha[16];
    // A negative alpha marks a position outside the image; it is stored as 0.
    for (int k = 0; k < 16; ++k) alpha[k] = -1;
    alpha[0] = 1.0;          // 15
    alpha[1] = 0.5;          // floor(8.0) = 8
    alpha[2] = 1.0 / 15;     // floor(1.5) = 1
    alpha[3] = 0.49 / 15;    // 0
    alpha[5] = 7.0 / 15;     // row 1, column 1
    uint8_t block[8];
    QarnWriteExplicitAlpha(block, alpha);
    // Each row is 16 bits with the first column in the lowest four: 15, 8, 1, 0 give 0x018F. Texel
    // 5 is the second column of row 1, so its 7 lands at 0x0070.
    EXPECT_EQ(block[0] | block[1] << 8, 0x018F);
    EXPECT_EQ(block[2] | block[3] << 8, 0x0070);
    EXPECT_EQ(block[4] | block[5] << 8, 0);
    EXPECT_EQ(block[6] | block[7] << 8, 0);
    EXPECT_EQ(QarnDecodeAlphaTexel(block, 0, QarnAlphaExplicit), 255u);
    // Four bits widen to eight by a factor of 17, which maps 15 to exactly 255 and 8 to 136.
    EXPECT_EQ(QarnDecodeAlphaTexel(block, 1, QarnAlphaExplicit), 8u * 17);
    EXPECT_EQ(QarnDecodeAlphaTexel(block, 5, QarnAlphaExplicit), 7u * 17);
}

TEST(QarnBlock, ImageSizesCountBlocksOfEightOrSixteenBytes) {
    struct Case {
        uint32_t w, h, flags;
        uint64_t bytes;
    } cases[] = {
        {1, 1, 0, 8},       {2, 2, 0, 8},    {4, 4, 0, 8},    {5, 5, 0, 32},
        {256, 1, 0, 512},   {8, 4, 0, 16},   {1, 1, QarnAlphaInterpolated, 16},
        {5, 5, QarnAlphaExplicit, 64},       {65535, 65535, 0, uint64_t(16384) * 16384 * 8},
    };
    // Each side rounds up to whole blocks: 5x5 needs 2 x 2 blocks of 8 bytes, and 256x1 needs 64 x
    // 1. The largest case comes to 2^31 bytes, one more than a signed 32-bit size can hold.
    for (const Case& c : cases) EXPECT_EQ(QarnImageBytes(c.w, c.h, c.flags), c.bytes) << c.w << "x" << c.h;
}

TEST(QarnBlock, DecoderWalksBlockRowsThenTexelRows) {
    // A 5x5 image: 2 x 2 blocks, each block one colour at index 0 and the
    // colour1 at index 1 in its top-left texel.
    const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    std::vector<uint8_t> blocks(32);
    for (int b = 0; b < 4; ++b) {
        Indices in = Fill(0, 16);
        in[0] = 1;
        // Every colour is greater than 0x0000, so the words are in four-colour order already and
        // the indices are stored unchanged: 0 is the block's colour, 1 is black.
        QarnWriteColorBlock(blocks.data() + 8 * b, colors[b], 0x0000, 4, in.data());
    }
    std::vector<uint32_t> image(25);
    ASSERT_TRUE(QarnDecodeImage(blocks.data(), blocks.size(), 5, 5, 0, image.data()));
    const uint32_t argb[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // True at (0,0), (4,0), (0,4) and (4,4), the first texel of each block. Texel (4,2) is
            // no corner and lies in block 0 * 2 + 1 = 1, so it must be green.
            const bool corner = x % 4 == 0 && y % 4 == 0;
            EXPECT_EQ(image[y * 5 + x], corner ? 0xFF000000u : argb[(y / 4) * 2 + x / 4]) << x << "," << y;
        }
    // One byte short of the four blocks is refused. So are the same 32 bytes when read with an
    // alpha form, which needs 64.
    EXPECT_FALSE(QarnDecodeImage(blocks.data(), blocks.size() - 1, 5, 5, 0, image.data()));
    EXPECT_FALSE(QarnDecodeImage(blocks.data(), blocks.size(), 5, 5, QarnAlphaExplicit, image.data()));
}

TEST(QarnBlock, DecoderTakesAlphaFromTheAlphaBlock) {
    uint8_t blocks[16];
    QarnWriteInterpolatedAlpha(blocks, 255, 0, 8, Fill(2, 16).data());  // 219
    // Index 3 of three colours has alpha 0 itself, so the 219 expected below can only come from
    // the alpha block.
    QarnWriteColorBlock(blocks + 8, 0x001F, 0xF800, 3, Fill(3, 16, 3).data());  // transparent black colour
    uint32_t image[4];
    ASSERT_TRUE(QarnDecodeImage(blocks, sizeof blocks, 2, 2, QarnAlphaInterpolated, image));
    for (uint32_t texel : image) EXPECT_EQ(texel, 219u << 24);
}

TEST(QarnBlock, OutputDescriptionNamesTheBlocksAndTheFlags) {
    QarnSurfaceDesc source{};
    source.dwSize = sizeof source;
    source.dwFlags = QarnSourceDescFlags;
    source.dwWidth = 13;
    source.dwHeight = 7;
    source.lPitch = 52;
    QarnSurfaceDesc out;
    // Junk in every field shows that the values checked below were written by the call and not
    // left over from zeroed memory.
    std::memset(&out, 0xAB, sizeof out);
    // Smaller than the 64 bytes a 13x7 image encodes to (4 x 2 blocks); only its address is
    // checked here.
    uint8_t blocks[8];
    QarnFillOutputDesc(&source, &out, blocks, 0x202);
    EXPECT_EQ(source.dwFlags, 0x180Eu);
    EXPECT_EQ(out.dwSize, 108u);
    // The source flags without 0x8, the DirectDraw pitch bit; the source itself must keep its
    // flags.
    EXPECT_EQ(out.dwFlags, 0x1806u);
    EXPECT_EQ(out.dwWidth, 13u);
    EXPECT_EQ(out.dwHeight, 7u);
    EXPECT_EQ(out.lpSurface, blocks);
    EXPECT_EQ(out.ddpfPixelFormat.dwSize, 32u);
    EXPECT_EQ(out.ddpfPixelFormat.dwFlags, 4u);
    EXPECT_EQ(out.ddpfPixelFormat.dwFourCC, 0x12345678u);
    // For this format the bit count field carries the flags passed to the call, here 0x202.
    EXPECT_EQ(out.ddpfPixelFormat.dwRGBBitCount, 0x202u);
}

}  // namespace
