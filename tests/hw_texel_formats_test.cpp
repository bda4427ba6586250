// The chip's texel formats: converters against the chip's bit layouts, the
// tiled addresses against the micro-block layout, the whole-level and
// sub-image stores and the Qarn level layout.
#include "chip/hw_texel_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "tests/texture_levels.h"
#include "texture/pixel_span.h"

namespace {

// --- Converters ---------------------------------------------------------------------

struct ConverterCase {
    const char* name;
    // Takes the address of a source texel and an output address, and returns the address of the
    // source texel after it. The test uses that return value to learn how many bytes were read.
    HwTexelConverter convert;
    std::vector<uint8_t> source;
    // The length matters as well as the bytes: whatever lies behind it in the output must stay
    // untouched.
    std::vector<uint8_t> expected;  // little-endian bytes written
};

// R 0xCD, G 0x9A, B 0x37, A 0xB4: top bits R4 C, R5 19, G4 9, G5 13, G6 26,
// B4 3, B5 06, A4 B, A1 1.
const ConverterCase ConverterCases[] = {
    {"alpha 4444", ConvertAlphaTo4444, {0xB4}, {0xFF, 0xBF}},
    {"alpha 8888", ConvertAlphaTo8888, {0xB4}, {0xFF, 0xFF, 0xFF, 0xB4}},
    {"index 8", CopyTexel8, {0xCD}, {0xCD}},
    {"intensity 4444", ConvertIntensityTo4444, {0xCD}, {0xCC, 0xCC}},
    {"intensity 8888", ConvertIntensityTo8888, {0xCD}, {0xCD, 0xCD, 0xCD, 0xCD}},
    {"luminance 4444", ConvertLuminanceTo4444, {0xCD}, {0xCC, 0xFC}},
    {"luminance 8888", ConvertLuminanceTo8888, {0xCD}, {0xCD, 0xCD, 0xCD, 0xFF}},
    {"luminance-alpha 4444", ConvertLuminanceAlphaTo4444, {0xCD, 0xB4}, {0xCC, 0xBC}},
    {"luminance-alpha 8888", ConvertLuminanceAlphaTo8888, {0xCD, 0xB4}, {0xCD, 0xCD, 0xCD, 0xB4}},
    {"rgb 1555", ConvertRgbTo1555, {0xCD, 0x9A, 0x37}, {0x66, 0xE6}},
    {"rgb 4444", ConvertRgbTo4444, {0xCD, 0x9A, 0x37}, {0x93, 0xFC}},
    {"rgb 565", ConvertRgbTo565, {0xCD, 0x9A, 0x37}, {0xC6, 0xCC}},
    {"rgb 8888", ConvertRgbTo8888, {0xCD, 0x9A, 0x37}, {0x37, 0x9A, 0xCD, 0xFF}},
    {"rgba 1555 alpha set", ConvertRgbaTo1555, {0xCD, 0x9A, 0x37, 0xB4}, {0x66, 0xE6}},
    {"rgba 1555 alpha clear", ConvertRgbaTo1555, {0xCD, 0x9A, 0x37, 0x7F}, {0x66, 0x66}},
    {"rgba 4444", ConvertRgbaTo4444, {0xCD, 0x9A, 0x37, 0xB4}, {0x93, 0xBC}},
    {"rgba 8888", ConvertRgbaTo8888, {0xCD, 0x9A, 0x37, 0xB4}, {0x37, 0x9A, 0xCD, 0xB4}},
    {"luminance 1555 of 0x7F", ConvertLuminanceTo1555, {0x7F}, {0xEF, 0xBD}},
    {"luminance 1555 of 0xCD", ConvertLuminanceTo1555, {0xCD}, {0x39, 0xE7}},
    {"qarn block", CopyQarnBlock, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"qarn block flipped", ConvertQarnBlockFlipped, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 8, 7, 6, 5}},
};

// Each converter has to consume exactly its source bytes and write exactly its expected bytes. The
// first is read off the returned pointer, the second off the 0xEE filling that must survive behind
// the result.
TEST(HwTexelConverters, WriteTheChipLayoutAndReadOneTexel) {
    for (const ConverterCase& c : ConverterCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = c.source;
        source.resize(source.size() + 4, 0x55);  // the next texel
        // The longest result is a Qarn block of 8 bytes, so at least 4 filler bytes follow every
        // case's output.
        uint8_t out[12];
        std::memset(out, 0xEE, sizeof out);
        const uint8_t* next = c.convert(source.data(), out);
        EXPECT_EQ(next, source.data() + c.source.size());
        for (size_t i = 0; i < sizeof out; ++i)
            EXPECT_EQ(out[i], i < c.expected.size() ? c.expected[i] : 0xEE) << "byte " << i;
    }
}

// --- Tiled addresses ----------------------------------------------------------------

// The layout as the tile and micro-block description gives it: tiles of
// 2,048 bytes row by row, ceil(W / tile width) to a row; in a tile, blocks of
// 4 columns x 8 rows left to right, then the next band of 8 rows; in a
// block, texels row by row (4 bits per texel: pairs of 4x4 Qarn blocks, one
// 8-byte block per 4 rows).
uint32_t ExpectedOffset(uint32_t bits, int32_t width, int32_t xi, int32_t yi) {
    // Coordinates wrap at 2,048, so x 2053 addresses the same texel as x 5. The cast to unsigned
    // comes first, so the remainder cannot be negative.
    const uint32_t x = uint32_t(xi) % 2048, y = uint32_t(yi) % 2048;
    const uint32_t tileW = bits == 32 ? 32 : 64;
    // A tile holds 2048 * 8 / bits texels. With the width above this gives 16 rows at 32 and 16
    // bits, 32 rows at 8 bits and 64 rows at 4 bits.
    const uint32_t tileH = 2048 * 8 / bits / tileW;
    // Rounded up, so a level narrower than a tile still has one tile to a row: width 8 gives (8 +
    // 63) / 64 = 1.
    const uint32_t perRow = (uint32_t(width) + tileW - 1) / tileW;
    const uint32_t tile = (y / tileH) * perRow + x / tileW;
    const uint32_t tx = x % tileW, ty = y % tileH;
    // A band of 8 rows holds tileW / 4 blocks: 8 at 32 bits, 16 otherwise. Row 9, column 5 of a
    // 64-wide tile is therefore block 1 * 16 + 1 = 17.
    const uint32_t block = (ty / 8) * (tileW / 4) + tx / 4;
    const uint32_t blockBytes = 4 * 8 * bits / 8;
    // At 4 bits x plays no part and only the upper or lower 4x4 half counts, because the smallest
    // addressable unit there is a whole 8-byte Qarn block.
    const uint32_t within = bits == 4 ? ((ty % 8) / 4) * 8 : ((ty % 8) * 4 + tx % 4) * bits / 8;
    // For 32 bits, width 64 and texel (37, 19): tile 1 * 2 + 1 = 3, in-tile position (5, 3), block
    // 1 of 128 bytes, and (3 * 4 + 1) * 4 = 52 within it, so 6144 + 128 + 52 = 6324.
    return tile * 2048 + block * blockBytes + within;
}

struct AddressCase {
    uint32_t bits;
    HwTexelAddressProc address;
};
const AddressCase AddressCases[] = {
    {32, TiledTexelOffset32}, {16, TiledTexelOffset16}, {8, TiledTexelOffset8}, {4, TiledTexelOffset4}};

// Compares the address procedures with ExpectedOffset, which works by division and remainder. An
// assertion stops at the first mismatch, since one wrong bit would otherwise report thousands of
// texels.
TEST(HwTexelAddresses, FollowTheTileAndMicroBlockLayout) {
    const int32_t widths[] = {8, 16, 32, 64, 128, 256, 1024, 2048};
    for (const AddressCase& c : AddressCases) {
        for (int32_t w : widths) {
            SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << w);
            // 160 rows run into a third row of the tallest tiles, the 64-row ones at 4 bits.
            // Columns are dense up to 136, past two 64-wide tiles, then go in steps of 29, which
            // is odd and so keeps hitting different columns within a block.
            for (int32_t y = 0; y < 160; ++y)
                for (int32_t x = 0; x < w; x += (x < 136 ? 1 : 29))
                    ASSERT_EQ(c.address(w, x, y), ExpectedOffset(c.bits, w, x, y)) << x << "," << y;
            // Coordinates are taken to 11 bits.
            EXPECT_EQ(c.address(w, 2048 + 5, 4096 + 3), c.address(w, 5, 3));
        }
    }
}

// Spells the addresses out bit field by bit field, independently of ExpectedOffset, so that an
// error shared by the procedures and that helper would still show.
TEST(HwTexelAddresses, WorkedExamples) {
    // 32-bit, W 64 (two tiles to a row): texel (37, 19) is in tile 1 of row 1;
    // y bit 3 0, x bits 2-4 1, y bits 0-2 3, x bits 0-1 1.
    EXPECT_EQ(TiledTexelOffset32(64, 37, 19), 3u * 2048 + (1u << 7) + (3u << 4) + (1u << 2));
    // 16-bit, W 8: texel (3, 9): y bit 3 set.
    EXPECT_EQ(TiledTexelOffset16(8, 3, 9), (1u << 10) + (1u << 3) + (3u << 1));
    // 8-bit, W 128: texel (70, 33): tile 1 of row 1; y bits 3-4 0, x bits 2-5 1.
    EXPECT_EQ(TiledTexelOffset8(128, 70, 33), 3u * 2048 + (1u << 5) + (1u << 2) + 2u);
    // 4-bit, W 64: texel (13, 14): y bits 3-5 1, x bits 2-5 3, y bit 2 1; the
    // texel's own bits within its block do not count.
    EXPECT_EQ(TiledTexelOffset4(64, 13, 14), (1u << 8) + (3u << 4) + (1u << 3));
    EXPECT_EQ(TiledTexelOffset4(64, 12, 12), TiledTexelOffset4(64, 15, 15));
}

// --- Records ------------------------------------------------------------------------

TEST(HwTexelFormatRecords, NameTheirProceduresAndTexelSize) {
    struct Expected {
        HwStoreSubImageProc sub;
        uint32_t bits;
        HwTexelConverter convert;
        bool fiveBitMasks;
    };
    // Rows stand in the order of the record indices, because the loop below pairs table[i] with
    // HwTexelFormats[i]. A record added or moved there needs the same change here.
    const Expected table[HwTexelFormatCount] = {
        {StoreTiledSubImage, 32, ConvertLuminanceTo8888, false},
        {StoreTiledSubImage, 16, ConvertLuminanceTo4444, false},
        {StoreTiledSubImage, 32, ConvertLuminanceAlphaTo8888, false},
        {StoreTiledSubImage, 16, ConvertLuminanceAlphaTo4444, false},
        {StoreTiledSubImageRgb8888, 32, ConvertRgbTo8888, false},
        {StoreTiledSubImage, 16, ConvertRgbTo4444, false},
        {StoreTiledSubImage, 16, ConvertRgbTo1555, true},
        {StoreTiledSubImage565, 16, ConvertRgbTo565, true},
        {NoSubImage, 4, CopyQarnBlock, true},
        {StoreTiledSubImageRgba8888, 32, ConvertRgbaTo8888, false},
        {StoreTiledSubImage, 16, ConvertRgbaTo4444, false},
        {StoreTiledSubImage, 16, ConvertRgbaTo1555, false},
        {StoreTiledSubImage, 32, ConvertAlphaTo8888, false},
        {StoreTiledSubImage, 16, ConvertAlphaTo4444, false},
        {StoreTiledSubImage, 32, ConvertIntensityTo8888, false},
        {StoreTiledSubImage, 16, ConvertIntensityTo4444, false},
        {StoreTiledSubImage, 8, CopyTexel8, false},
    };
    for (int i = 0; i < HwTexelFormatCount; ++i) {
        SCOPED_TRACE(i);
        const HwTexelFormat& r = HwTexelFormats[i];
        // Qarn is the one record stored from ready-made blocks; its sub-image entry in the table
        // is NoSubImage for the same reason, while the other records share the tiled store.
        EXPECT_EQ(r.StoreImage, i == HwTexelQarn ? StoreCompressedImage : StoreTiledImage);
        EXPECT_EQ(r.StoreSubImage, table[i].sub);
        EXPECT_EQ(r.BitsPerTexel, table[i].bits);
        EXPECT_EQ(r.Converter, table[i].convert);
        // The address procedure follows from the texel size alone, so it is derived here instead
        // of taking a column in the table.
        const HwTexelAddressProc address = table[i].bits == 32   ? TiledTexelOffset32
                                           : table[i].bits == 16 ? TiledTexelOffset16
                                           : table[i].bits == 8  ? TiledTexelOffset8
                                                                 : TiledTexelOffset4;
        EXPECT_EQ(r.TexelAddress, address);
        EXPECT_EQ(r.Reserved[0], 32u);
        EXPECT_EQ(r.Reserved[1], 64u);
        EXPECT_EQ(r.Reserved[2], 0u);
        // With five-bit masks alpha is tested by its top bit and red by the top five bits of its
        // byte; otherwise both masks cover the full byte. The table sets the flag for RGB 1555,
        // RGB 565 and Qarn, but not for RGBA 1555.
        EXPECT_EQ(r.AlphaMask, table[i].fiveBitMasks ? 0x80000000u : 0xff000000u);
        EXPECT_EQ(r.RedMask, table[i].fiveBitMasks ? 0x00f80000u : 0x00ff0000u);
    }
}

// --- Stores -------------------------------------------------------------------------

// The software layout each record converts from.
struct RecordSource {
    int32_t record;      // HwTexelFormats
    int32_t softRecord;  // TexelFormats
    GLenum base;
};
// Holds every record except Qarn, whose levels come from a block stream instead of software texels
// and are tested by the QarnLevels fixture.
const RecordSource StoreRecords[] = {
    {HwTexelLuminance8888, TexelFormatL8, GL_LUMINANCE},
    {HwTexelLuminance4444, TexelFormatL8, GL_LUMINANCE},
    {HwTexelLuminanceAlpha8888, TexelFormatLA8, GL_LUMINANCE_ALPHA},
    {HwTexelLuminanceAlpha4444, TexelFormatLA8, GL_LUMINANCE_ALPHA},
    {HwTexelRgb8888, TexelFormatRGB8, GL_RGB},
    {HwTexelRgb4444, TexelFormatRGB8, GL_RGB},
    {HwTexelRgb1555, TexelFormatRGB8, GL_RGB},
    {HwTexelRgb565, TexelFormatRGB8, GL_RGB},
    {HwTexelRgba8888, TexelFormatRGBA8, GL_RGBA},
    {HwTexelRgba4444, TexelFormatRGBA8, GL_RGBA},
    {HwTexelRgba1555, TexelFormatRGBA8, GL_RGBA},
    {HwTexelAlpha8888, TexelFormatA8, GL_ALPHA},
    {HwTexelAlpha4444, TexelFormatA8, GL_ALPHA},
    {HwTexelIntensity8888, TexelFormatI8, GL_INTENSITY},
    {HwTexelIntensity4444, TexelFormatI8, GL_INTENSITY},
    {HwTexelIndex8, TexelFormatCI8, GL_COLOR_INDEX},
};

struct Size {
    int32_t w, h;
};
// Smallest levels, narrow, short and folded, plain and several tile rows.
const Size StoreSizes[] = {{1, 1},   {2, 1},   {1, 2},   {2, 2},   {4, 4},    {4, 1},    {8, 1},   {8, 8},
                           {16, 2},  {8, 16},  {8, 128}, {32, 4},  {64, 1},   {64, 4},   {64, 8},  {128, 4},
                           {256, 4}, {256, 8}, {32, 64}, {64, 64}, {128, 32}, {16, 256}, {512, 2}, {128, 128}};

// A level of the record's software layout with distinct bytes, its chip
// copy sized and its replicas counted as the hardware texture objects do.
struct ChipLevel {
    TestTexture texture;
    // Chip.ChipImage points into this buffer. A test that reassigns the vector must set ChipImage
    // again, as StayInsideTheChipCopy does.
    std::vector<uint8_t> image;
    MipLevel* level;
    uint32_t size = 0;

    // Works out size, replica counts and folding here instead of asking the code under test. The
    // formulas need a texel of at least 8 bits, since b / 8 is a divisor, and sizes that are
    // powers of two, so that the replicas fill the minimum exactly. A different seed changes every
    // byte of the level.
    ChipLevel(const RecordSource& r, int32_t w, int32_t h, uint32_t seed = 0) {
        const int32_t bytes = TexelFormats[r.softRecord].BitsPerTexel / 8;
        std::vector<uint8_t> texels(size_t(w) * h * bytes);
        // 37 is odd, so 256 bytes in a row are all different. The second term shifts each further
        // run: byte 0 is 1 and byte 256 is 12 with seed 0, so a mix-up of texels 256 bytes apart
        // is noticed too.
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + (i >> 8) * 11 + seed + 1);
        level = &texture.SetLevel(0, r.softRecord, w, h, 0, texels, r.base);
        SetLevelHwTexelFormat(level, &HwTexelFormats[r.record]);
        MipLevelChip& c = level->Chip;
        const uint32_t b = c.ChipBitsPerTexel;
        // Levels up to 4x4 fill just one 4x4 group: 16 texels of b bits are 2 * b bytes, 64 at 32
        // bits. A 2x1 level is repeated 4 / 2 = 2 times across and 4 / 1 = 4 times down to fill
        // it.
        if (w <= 4 && h <= 4) {
            size = 2 * b;
            c.RepeatX = uint8_t(w < 4 ? 4 / w : 1);
            c.RepeatY = uint8_t(h < 4 ? 4 / h : 1);
            c.ChipFoldRows = 0;
        } else {
            const uint32_t t = b == 32 ? 32 : 64, rows = 2048 / (b / 8 * t);
            // Larger levels occupy at least 8 texels each way, and the replicas counted below fill
            // the part a smaller side leaves empty.
            const uint32_t w8 = w < 8 ? 8 : w, h8 = h < 8 ? 8 : h;
            // Number of full tile columns before the last one. The 1 is taken off so that a width
            // that is an exact multiple leaves its last tile as the partly filled one: 128 gives
            // 1, not 2.
            const uint32_t q = (w8 - 1) / t;
            // Below one tile row, the tiles before the last count in full and the last only as far
            // as its rows reach. For 128x4 at 16 bits: q = 1, (64 * 8 + 1 * 16 * 64) * 2 = 3072
            // bytes, which is one tile of 2,048 and 1,024 of the next.
            size = h8 >= rows ? b * w8 * h8 / 8 : ((w8 - q * t) * h8 + q * rows * t) * b / 8;
            c.RepeatX = uint8_t(w < 8 ? 8 / w : 1);
            c.RepeatY = uint8_t(h < 8 ? 8 / h : 1);
            c.ChipFoldRows = h < 8;
        }
        c.StoredWidth = w;
        c.StoredHeight = h;
        // The 8 bytes past the end belong to no texel. They keep their 0xEE unless a store writes
        // beyond the copy.
        image.assign(size + 8, 0xEE);
        c.ChipImage = image.data();
        c.ChipImageSize = size;
    }
    // Calls the level's store once per replica. The store takes the replica's origin from the
    // level itself, so ReplicaX and ReplicaY must be set before each call and are put back to 0 at
    // the end.
    void StoreAll() {
        MipLevelChip& c = level->Chip;
        for (int32_t i = 0; i < c.RepeatX; ++i)
            for (int32_t j = 0; j < c.RepeatY; ++j) {
                c.ReplicaX = c.StoredWidth * i;
                c.ReplicaY = c.StoredHeight * j;
                LevelStoreImage(level)(&texture.Object, level);
            }
        c.ReplicaX = c.ReplicaY = 0;
    }
};

// Where the placement rules put texel (x, y) of a level of stored width w:
// with T the tile width, a short level wider than T folds pairs of T-wide
// column groups into one (the second group in rows 8-15); a narrow level
// lays its 8-row bands side by side across T, K = 8T / W rows to a band of
// the tile. The Qarn stores (compressed) fold only when the level asks.
void ExpectedPlace(int32_t w, int32_t h, uint32_t bits, bool foldRows, bool compressed, int32_t x, int32_t y,
                   int32_t* px, int32_t* py) {
    // The tile width decides everything below: 32 columns for 32-bit texels, 64 for the rest.
    const int32_t t = bits == 32 ? 32 : 64;
    const int32_t stored = w < 8 ? 8 : w;
    // Uncompressed levels of at most 8 rows fold without being asked if the tile is 64 wide.
    // 32-bit levels, with their tile of 32, fold only through foldRows.
    const bool fold = foldRows || (!compressed && stored > t && h <= 8 && t == 64);
    *px = x, *py = y;
    // In a 256-wide level at 16 bits, texel (100, 2) lies in group 1, so it moves to column 0 * 64
    // + 36 = 36 and row 2 + 8 = 10. Groups 2 and 3 share the next tile in the same way.
    if (fold && stored > t) {
        const int32_t group = x / t;
        *px = (group / 2) * t + x % t;
        *py = y + (group % 2 ? 8 : 0);
    } else if (stored <= t / 2 || (fold && stored <= t)) {
        // An 8-wide level at 16 bits has 64 / 8 = 8 bands across. Row 9 is in band 1 and lands at
        // column offset 8, row 1; row 65 is in band 8 and starts the next line of bands at row 9.
        // If stored equals t there is one band across and nothing moves.
        const int32_t band = y / 8, bandsAcross = t / stored;
        *px = (band % bandsAcross) * stored + x;
        *py = (band / bandsAcross) * 8 + y % 8;
    }
}

// Levels narrower than 8 are addressed as if 8 wide, in line with the minimum size of the copy.
uint32_t ExpectedAddress(uint32_t bits, int32_t stored, int32_t x, int32_t y) {
    return ExpectedOffset(bits, stored < 8 ? 8 : stored, x, y);
}

// Builds the complete image a level should have, byte by byte, and compares it with what the
// stores wrote. Bytes that no texel claims are part of the comparison, so a stray write fails as
// surely as a missing one.
TEST(HwTexelStores, EveryTexelOfEveryReplicaLandsAtItsTiledAddressInsideTheCopy) {
    for (const RecordSource& r : StoreRecords) {
        for (const Size& s : StoreSizes) {
            SCOPED_TRACE(testing::Message() << "record " << r.record << ", " << s.w << "x" << s.h);
            ChipLevel l(r, s.w, s.h);
            l.StoreAll();
            const MipLevelChip& c = l.level->Chip;
            const uint32_t bytes = c.ChipBitsPerTexel / 8;
            const int32_t inBytes = TexelFormats[r.softRecord].BitsPerTexel / 8;
            // Keyed by byte address, which lets the loop show that no two texels, of the same
            // replica or of different ones, claim the same place.
            std::map<uint32_t, std::vector<uint8_t>> expected;
            for (int32_t i = 0; i < c.RepeatX; ++i)
                for (int32_t j = 0; j < c.RepeatY; ++j)
                    for (int32_t y = 0; y < s.h; ++y)
                        for (int32_t x = 0; x < s.w; ++x) {
                            int32_t px, py;
                            ExpectedPlace(s.w, s.h, c.ChipBitsPerTexel, c.ChipFoldRows, false, x, y, &px, &py);
                            // Placement is worked out within one replica and the replica's origin
                            // is added afterwards; placing the shifted coordinates instead would
                            // put replicas in the wrong band.
                            const uint32_t at = ExpectedAddress(c.ChipBitsPerTexel, s.w, i * s.w + px, j * s.h + py);
                            ASSERT_LE(at + bytes, l.size) << "texel " << x << "," << y << " outside the copy";
                            ASSERT_EQ(expected.count(at), 0u) << "two texels at " << at;
                            std::vector<uint8_t> v(bytes);
                            // The level's own converter supplies the expected value, so this test
                            // judges only where texels go. Their bit layout is checked by the
                            // converter test.
                            LevelConverter(l.level)(l.level->Data + (size_t(y) * s.w + x) * inBytes, v.data());
                            expected[at] = v;
                        }
            // Starts as untouched filler over the whole buffer, including the 8 bytes behind the
            // copy.
            std::vector<uint8_t> want(l.image.size(), 0xEE);
            for (const auto& [at, v] : expected) std::memcpy(&want[at], v.data(), v.size());
            ASSERT_EQ(l.image, want);
        }
    }
}

// Fixes a few placements as plain numbers, so that ExpectedPlace is not the only witness for the
// folding and band rules.
TEST(HwTexelStores, WorkedPlacements) {
    const RecordSource rgb565{HwTexelRgb565, TexelFormatRGB8, GL_RGB};
    const RecordSource rgba8888{HwTexelRgba8888, TexelFormatRGBA8, GL_RGBA};
    struct Case {
        const char* what;
        RecordSource r;
        int32_t w, h;
        uint8_t fold;
        int32_t x, y, px, py;
    } cases[] = {
        {"256x4 16-bit folds", rgb565, 256, 4, 1, 100, 2, 36, 10},
        {"256x8 16-bit folds by itself", rgb565, 256, 8, 0, 100, 2, 36, 10},
        {"8-wide 16-bit: rows 8-15 beside rows 0-7", rgb565, 8, 128, 0, 3, 9, 11, 1},
        {"8-wide 16-bit: rows 64-71 below", rgb565, 8, 128, 0, 3, 65, 3, 9},
        {"64-wide 32-bit plain", rgba8888, 64, 8, 0, 40, 3, 40, 3},
        {"64-wide 32-bit folded", rgba8888, 64, 4, 1, 40, 3, 8, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChipLevel l(c.r, c.w, c.h);
        // Replaces the folding the constructor chose from the height, so that a case can set it
        // freely.
        l.level->Chip.ChipFoldRows = c.fold;
        // One replica is enough here: px and py are given for the replica at the origin.
        l.level->Chip.RepeatX = l.level->Chip.RepeatY = 1;
        l.StoreAll();
        const uint32_t bits = l.level->Chip.ChipBitsPerTexel;
        const uint32_t at = ExpectedOffset(bits, c.w, c.px, c.py);
        const int32_t inBytes = TexelFormats[c.r.softRecord].BitsPerTexel / 8;
        uint8_t v[4];
        LevelConverter(l.level)(l.level->Data + (size_t(c.y) * c.w + c.x) * inBytes, v);
        EXPECT_EQ(std::memcmp(&l.image[at], v, bits / 8), 0);
    }
}

// The destination side of a sub-image: offsets in level coordinates and the
// level storage's stride, as the texture image code describes it.
PixelSpanInfo SubImageSpan(const MipLevel* level, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The source side stays empty. The stores are therefore tested on texels already in the
    // level's storage, and a caller has to put them there first.
    PixelSpanInfo span{};
    const int32_t element = level->Format->BitsPerTexel / 8;
    span.Dst.SkipPixels = x;
    span.Dst.SkipRows = y;
    // The stride is that of the whole level, not of the rectangle: 192 bytes for a 64-wide RGB
    // level, whatever w is.
    span.Dst.RowStride = ptrdiff_t(level->Width) * element;
    span.Dst.GroupBytes = element;
    span.Width = w;
    span.Height = h;
    return span;
}

// Patches a stored level through the sub-image store and compares it with a second level that
// holds the patched texels and is stored whole. Both ways must give the same image, replicas and
// guard bytes included.
TEST(HwTexelStores, SubImageLandsWhereTheWholeLevelStorePutsIt) {
    // The rectangles cross the places where addresses jump: columns 60 to 139 of 256x4 pass the
    // folds at 64 and 128, rows 60 to 69 of 8x128 pass the band change at row 64, and columns 31
    // to 33 of 64x8 pass a 32-wide tile edge. 2x2 and 128x1 have replicas.
    struct Rect {
        int32_t w, h, x, y, rw, rh;
    } rects[] = {{64, 64, 5, 7, 13, 9}, {256, 4, 60, 1, 80, 2}, {8, 128, 1, 60, 6, 10},
                 {2, 2, 1, 0, 1, 2},    {128, 1, 0, 0, 128, 1}, {64, 8, 31, 0, 3, 8}};
    for (const RecordSource& r : StoreRecords) {
        for (const Rect& q : rects) {
            SCOPED_TRACE(testing::Message() << "record " << r.record << ", " << q.w << "x" << q.h);
            // Seed 99 makes each byte of the second level differ from the first, so an update that
            // is skipped or only partly done cannot go unnoticed.
            ChipLevel before(r, q.w, q.h), after(r, q.w, q.h, 99);
            // The old texels must be in the chip copy before the storage changes; otherwise the
            // area outside the rectangle would have nothing to match.
            before.StoreAll();
            // The rectangle of the second level's storage replaces the first's.
            const int32_t bytes = TexelFormats[r.softRecord].BitsPerTexel / 8;
            for (int32_t y = q.y; y < q.y + q.rh; ++y)
                std::memcpy(before.level->Data + (size_t(y) * q.w + q.x) * bytes,
                            after.level->Data + (size_t(y) * q.w + q.x) * bytes, size_t(q.rw) * bytes);
            PixelSpanInfo span = SubImageSpan(before.level, q.x, q.y, q.rw, q.rh);
            MipLevelChip& c = before.level->Chip;
            // A sub-image has to reach every replica, so the store runs once for each origin, as
            // StoreAll does for whole levels.
            for (int32_t i = 0; i < c.RepeatX; ++i)
                for (int32_t j = 0; j < c.RepeatY; ++j) {
                    c.ReplicaX = c.StoredWidth * i;
                    c.ReplicaY = c.StoredHeight * j;
                    LevelStoreSubImage(before.level)(&before.texture.Object, before.level, &span);
                }
            ChipLevel whole(r, q.w, q.h);
            std::memcpy(whole.level->Data, before.level->Data, size_t(q.w) * q.h * bytes);
            whole.StoreAll();
            EXPECT_EQ(before.image, whole.image);
        }
    }
}

// Covers the three records that name a sub-image store of their own. Each must leave exactly the
// image that StoreTiledSubImage leaves for the same rectangle.
TEST(HwTexelStores, InLineSubImageStoresMatchTheGenericStore) {
    const RecordSource records[] = {{HwTexelRgb565, TexelFormatRGB8, GL_RGB},
                                    {HwTexelRgb8888, TexelFormatRGB8, GL_RGB},
                                    {HwTexelRgba8888, TexelFormatRGBA8, GL_RGBA}};
    for (const RecordSource& r : records) {
        for (const Size& s : StoreSizes) {
            SCOPED_TRACE(testing::Message() << "record " << r.record << ", " << s.w << "x" << s.h);
            ChipLevel inLine(r, s.w, s.h), generic(r, s.w, s.h);
            // The rectangle runs from a quarter of the way in to the far corner: 16x2 gives x 4, y
            // 0, 12 wide, 2 high. The division rounds down, so a side of 1 keeps its single texel
            // and no rectangle is empty. One span serves both levels because they have the same
            // shape.
            PixelSpanInfo span = SubImageSpan(inLine.level, s.w / 4, s.h / 4, s.w - s.w / 4, s.h - s.h / 4);
            // Neither level is stored first, so everything outside the rectangle is still 0xEE and
            // a write there would show.
            LevelStoreSubImage(inLine.level)(&inLine.texture.Object, inLine.level, &span);
            StoreTiledSubImage(&generic.texture.Object, generic.level, &span);
            EXPECT_EQ(inLine.image, generic.image);
        }
    }
}

TEST(HwTexelStores, StayInsideTheChipCopy) {
    // A copy smaller than the level needs, and a rectangle reaching past the
    // level: the stores write nothing beyond either.
    const RecordSource r{HwTexelRgba8888, TexelFormatRGBA8, GL_RGBA};
    ChipLevel l(r, 64, 64);
    // A 64x64 level at 32 bits needs 16,384 bytes, so most of its texels now have addresses past
    // the stated end.
    l.level->Chip.ChipImageSize = 1024;
    l.image.assign(1024 + 8, 0xEE);
    // The pointer is set again because assign may have moved the buffer.
    l.level->Chip.ChipImage = l.image.data();
    std::vector<uint8_t> guard(l.image.begin() + 1024, l.image.end());
    StoreTiledImage(&l.texture.Object, l.level);
    // Columns and rows 60 to 99 are asked for, while the level ends at 63.
    PixelSpanInfo span = SubImageSpan(l.level, 60, 60, 40, 40);
    StoreTiledSubImageRgba8888(&l.texture.Object, l.level, &span);
    StoreTiledSubImage(&l.texture.Object, l.level, &span);
    EXPECT_EQ(std::vector<uint8_t>(l.image.begin() + 1024, l.image.end()), guard);
    // Without a chip copy nothing is written at all.
    l.level->Chip.ChipImage = nullptr;
    // No expectation follows these calls. The test holds if they return without using the null
    // address.
    StoreTiledImage(&l.texture.Object, l.level);
    StoreTiledSubImage(&l.texture.Object, l.level, &span);
}

// --- Qarn levels --------------------------------------------------------------------

class QarnLevels : public ::testing::Test {
protected:
    void SetUp() override {
        // The context is zeroed C memory and no constructor runs, so it goes back through
        // std::free in TearDown.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        gc->Constants.MaxTextureLevels = TestTexture::Levels;
        // The service hooks are plain function pointers and cannot capture the fixture, so they
        // reach it through the static Current. That allows only one fixture to be active at a
        // time.
        gc->Services.Calloc = [](GLContext* g, size_t n, size_t size) -> void* {
            QarnLevels* self = Current;
            if (self->refuse) return nullptr;
            void* p = std::calloc(n, size);
            // Remembering the requested size lets tests check how much memory a layout asked for,
            // not only what it stored in the level.
            self->allocated[p] = n * size;
            (void)g;
            return p;
        };
        gc->Services.Free = [](GLContext*, void* p) {
            Current->allocated.erase(p);
            std::free(p);
        };
        Current = this;
    }
    void TearDown() override {
        // Frees whatever the layouts still hold. Blocks they released themselves were already
        // taken out of the map by the Free hook.
        for (auto& [p, n] : allocated) std::free(p);
        std::free(gc);
        Current = nullptr;
    }

    // A Qarn level of w x h texels; its block stream numbered block by block
    // (colour words 0x100 k + 1, 0x100 k + 2, index bytes k, k + 1, k + 2, k + 3).
    MipLevel* Level(int32_t w, int32_t h, bool flipped, int32_t border = 0) {
        // The level gets no texels of its own; its content comes only from the block stream that
        // span points to.
        texture.SetLevel(0, TexelFormatRGB8, w, h, border, {}, GL_RGB);
        MipLevel* m = texture.Object.Levels[0];
        SetLevelHwTexelFormat(m, &HwTexelFormats[HwTexelQarn]);
        // Flipping is a property of the level and not of a record: the level keeps the Qarn record
        // and carries the flipped store and converter itself.
        if (flipped) {
            m->Chip.ChipStoreImage = reinterpret_cast<void*>(StoreCompressedImageFlipped);
            m->Chip.ChipConverter = reinterpret_cast<void*>(ConvertQarnBlockFlipped);
        }
        // A partly covered block still counts in full, so 1x1 needs one block and 8x2 needs 2 * 1.
        const int32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        stream.assign(size_t(blocks) * 8, 0);
        for (int32_t k = 0; k < blocks; ++k) {
            uint8_t* b = &stream[size_t(k) * 8];
            b[0] = 1, b[1] = uint8_t(k), b[2] = 2, b[3] = uint8_t(k);
            for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(k + i);
        }
        span = PixelSpanInfo{};
        // Points into stream, so Layout has to run before the next call of Level refills that
        // vector.
        span.Src.Data = stream.data();
        return m;
    }
    void Layout() { LayoutCompressedLevel(gc, &span, &texture.Object, 0); }
    // Gives 0 for an address that is not currently allocated, which includes null and blocks
    // already freed.
    size_t AllocatedSize(const void* p) const {
        auto it = allocated.find(const_cast<void*>(p));
        return it == allocated.end() ? 0 : it->second;
    }
    // Block k of the stream as the chip copy must hold it.
    std::vector<uint8_t> Block(int32_t k, bool flipped) const {
        std::vector<uint8_t> b(stream.begin() + k * 8, stream.begin() + k * 8 + 8);
        // Flipping reverses the four index bytes, one per texel row, and leaves the colour words
        // alone: 1 to 8 becomes 1, 2, 3, 4, 8, 7, 6, 5.
        if (flipped) std::swap(b[4], b[7]), std::swap(b[5], b[6]);
        return b;
    }
    std::vector<uint8_t> ChipBytes(const MipLevel* m, uint32_t at) const {
        return std::vector<uint8_t>(m->Chip.ChipImage + at, m->Chip.ChipImage + at + 8);
    }

    static inline QarnLevels* Current = nullptr;
    GLContext* gc = nullptr;
    TestTexture texture;
    std::vector<uint8_t> stream;
    PixelSpanInfo span{};
    std::map<void*, size_t> allocated;
    bool refuse = false;
};

// Levels up to 4x4 take a single 8-byte block and are not tiled or repeated, which the replica
// count of 0 shows.
TEST_F(QarnLevels, OneBlockLevelIsCopiedToTheStartOfTheChipCopy) {
    for (bool flipped : {false, true}) {
        for (Size s : {Size{4, 4}, Size{2, 2}, Size{1, 1}, Size{4, 1}}) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (flipped ? " flipped" : ""));
            MipLevel* m = Level(s.w, s.h, flipped);
            Layout();
            EXPECT_EQ(m->Chip.QarnDataSize, 8u);
            EXPECT_EQ(m->Chip.ChipImageSize, 8u);
            // 8 bytes for the block and 8 more that every chip copy is allocated with beyond its
            // stated size.
            EXPECT_EQ(AllocatedSize(m->Chip.ChipImage), 16u);
            EXPECT_EQ(AllocatedSize(m->Chip.QarnData), 8u);
            // The kept data stays as it was supplied even for a flipped level; only the chip copy
            // is turned over.
            EXPECT_EQ(std::vector<uint8_t>(m->Chip.QarnData, m->Chip.QarnData + 8), Block(0, false));
            EXPECT_EQ(ChipBytes(m, 0), Block(0, flipped));
            EXPECT_EQ(m->Chip.RepeatX, 0);  // no replicas
        }
    }
}

// Checks sizes, replica counts and the position of each block for levels larger than one block,
// both upright and flipped. Sizes in the table are worked out by hand, and positions come from
// ExpectedPlace.
TEST_F(QarnLevels, SizesReplicasAndPlacesEveryBlock) {
    struct Case {
        int32_t w, h;
        uint32_t dataSize, imageSize;
        uint8_t repeatX, repeatY, fold;
    } cases[] = {
        // W8 x H8 x 4 / 8 below one tile row when W8 <= 64.
        {16, 4, 32, 64, 1, 2, 1},
        {8, 8, 32, 32, 1, 1, 0},
        {4, 8, 16, 32, 2, 1, 0},
        {8, 2, 16, 32, 1, 2, 1},
        // Below one tile row with full tile columns: n = 3, ((256 - 192) x 8 + 3 x 4096) / 2.
        {256, 4, 512, 6400, 1, 2, 1},
        // n = 1: ((128 - 64) x 16 + 4096) / 2.
        {128, 16, 1024, 2560, 1, 1, 0},
        // Eight rows: Qarn levels fold only when their caller asks.
        {256, 8, 1024, 6400, 1, 1, 0},
        {64, 64, 2048, 2048, 1, 1, 0},
        {128, 128, 8192, 8192, 1, 1, 0},
        {16, 256, 2048, 2048, 1, 1, 0},
    };
    for (bool flipped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (flipped ? " flipped" : ""));
            MipLevel* m = Level(c.w, c.h, flipped);
            Layout();
            const MipLevelChip& chip = m->Chip;
            ASSERT_NE(chip.ChipImage, nullptr);
            EXPECT_EQ(chip.QarnDataSize, c.dataSize);
            EXPECT_EQ(chip.ChipImageSize, c.imageSize);
            EXPECT_EQ(AllocatedSize(chip.ChipImage), c.imageSize + 8);
            EXPECT_EQ(chip.RepeatX, c.repeatX);
            EXPECT_EQ(chip.RepeatY, c.repeatY);
            EXPECT_EQ(chip.ChipFoldRows, c.fold);
            EXPECT_EQ(chip.StoredWidth, c.w);
            EXPECT_EQ(chip.StoredHeight, c.h);
            // The layout steps through the replicas by changing these fields and has to leave them
            // at 0 when it is done.
            EXPECT_EQ(chip.ReplicaX, 0);
            EXPECT_EQ(chip.ReplicaY, 0);
            EXPECT_EQ(std::vector<uint8_t>(chip.QarnData, chip.QarnData + chip.QarnDataSize), stream);
            // Every block of every replica where the placement rules put its
            // top-left texel (T = 64; folded only when the level asks).
            const int32_t w4 = c.w < 4 ? 4 : c.w, h4 = c.h < 4 ? 4 : c.h;
            const int32_t across = (c.w + 3) / 4, rows = (c.h + 3) / 4;
            std::map<uint32_t, int32_t> placed;
            for (int32_t i = 0; i < c.repeatX; ++i)
                for (int32_t j = 0; j < c.repeatY; ++j)
                    for (int32_t by = 0; by < rows; ++by)
                        for (int32_t bx = 0; bx < across; ++bx) {
                            // A flipped level turns the order of block rows as well as the rows
                            // inside each block. With 2 block rows, stream row 0 goes to texel row
                            // 4 and stream row 1 to texel row 0.
                            const int32_t y = 4 * (flipped ? rows - 1 - by : by);
                            int32_t px, py;
                            ExpectedPlace(c.w, c.h, 4, c.fold, true, 4 * bx, y, &px, &py);
                            const uint32_t at = ExpectedAddress(4, c.w, i * w4 + px, j * h4 + py);
                            // The whole 8-byte block must fit into the stated size; the extra
                            // bytes of the allocation do not count.
                            ASSERT_LE(at + 8, c.imageSize);
                            ASSERT_EQ(placed.count(at), 0u) << "two blocks at " << at;
                            placed[at] = by * across + bx;
                            EXPECT_EQ(ChipBytes(m, at), Block(by * across + bx, flipped))
                                << "block " << bx << "," << by;
                        }
        }
    }
}

// Gives chip addresses as plain numbers. A micro-block of 4 columns x 8 rows is 16 bytes at 4
// bits, so the next block across is 16 on and the one below is 8 on.
TEST_F(QarnLevels, WorkedLayouts) {
    // 16x4: blocks 16 bytes apart, the replica above each 8 bytes on.
    MipLevel* m = Level(16, 4, false);
    Layout();
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ChipBytes(m, 16 * k), Block(k, false));
        EXPECT_EQ(ChipBytes(m, 16 * k + 8), Block(k, false));
    }
    // Ready-made blocks two texels high: the flipped walk starts at block row 0.
    m = Level(8, 2, true);
    Layout();
    // With a single block row, turning the order of the rows changes nothing and only the index
    // bytes within the blocks are reversed.
    EXPECT_EQ(ChipBytes(m, 0), Block(0, true));
    EXPECT_EQ(ChipBytes(m, 16), Block(1, true));
    // 8x8 flipped: the stream's first block row is the chip's second.
    m = Level(8, 8, true);
    Layout();
    EXPECT_EQ(ChipBytes(m, 8), Block(0, true));
    EXPECT_EQ(ChipBytes(m, 24), Block(1, true));
    EXPECT_EQ(ChipBytes(m, 0), Block(2, true));
    EXPECT_EQ(ChipBytes(m, 16), Block(3, true));
}

TEST_F(QarnLevels, BorderOrRefusedMemoryLeavesTheLevelWithoutAChipCopy) {
    // 16x16 texels with a border of 1 on each side; the border alone is the reason for having no
    // chip copy.
    MipLevel* m = Level(18, 18, false, 1);
    Layout();
    EXPECT_EQ(m->Chip.ChipImage, nullptr);
    EXPECT_EQ(m->Chip.QarnData, nullptr);
    // A level of another chip format has no blocks to lay out.
    for (Size s : {Size{4, 4}, Size{16, 16}}) {
        m = Level(s.w, s.h, false);
        // Replaces the Qarn record after Level has set it. Both sizes are tried because a single
        // block and a tiled level are laid out differently.
        SetLevelHwTexelFormat(m, &HwTexelFormats[HwTexelIndex8]);
        Layout();
        EXPECT_EQ(m->Chip.ChipImage, nullptr);
        EXPECT_EQ(m->Chip.QarnData, nullptr);
    }
    // From here on the Calloc hook returns null. The level must then show no pointers and a size
    // of 0, so that nothing later takes it for a stored one.
    refuse = true;
    m = Level(16, 16, false);
    Layout();
    EXPECT_EQ(m->Chip.ChipImage, nullptr);
    EXPECT_EQ(m->Chip.QarnData, nullptr);
    EXPECT_EQ(m->Chip.ChipImageSize, 0u);
}

// A second layout must release the first one's memory. Two allocations remain, the chip copy and
// the kept Qarn data; without the release there would be four.
TEST_F(QarnLevels, StoringALevelAgainReplacesItsCopies) {
    MipLevel* m = Level(16, 16, false);
    Layout();
    Layout();
    EXPECT_EQ(allocated.size(), 2u);
    EXPECT_EQ(AllocatedSize(m->Chip.ChipImage), m->Chip.ChipImageSize + 8);
}

}  // namespace
