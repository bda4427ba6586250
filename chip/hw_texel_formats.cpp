/*
 * Converts source texels to the chip's formats, computes where a texel lies in tiled memory, and
 * ties both together in a constant table. A converter takes one texel, or one 8-byte block of the
 * compressed format, from s, writes it to d and returns the advanced source pointer, so a caller
 * can feed the result into the next call. An address procedure turns x and y into a byte offset.
 * Each record pairs a converter with the address procedure for the same texel size, and
 * SetLevelHwTexelFormat copies those choices into a mipmap level.
 */
#include "chip/hw_texel_formats.h"

#include <cstring>

#include "chip/hw_texel_inline.h"
#include "texture/texel_bits.h"

using namespace hw_texel;

// --- Converters -------------------------------------------------------------------------

const uint8_t* ConvertAlphaTo4444(const uint8_t* s, uint8_t* d) {
    // Colour is filled with 0xFF, so modulating by this texel changes alpha alone.
    return Put16<1>(s, d, Bits4444(0xFF, 0xFF, 0xFF, s[0]));
}
// Put32 takes alpha first, whereas Bits4444 and Bits1555 take it last; swapping the conventions
// would put alpha into a colour channel.
const uint8_t* ConvertAlphaTo8888(const uint8_t* s, uint8_t* d) { return Put32<1>(s, d, s[0], 0xFF, 0xFF, 0xFF); }
const uint8_t* CopyTexel8(const uint8_t* s, uint8_t* d) {
    d[0] = s[0];
    return s + 1;
}
const uint8_t* ConvertIntensityTo4444(const uint8_t* s, uint8_t* d) {
    return Put16<1>(s, d, Bits4444(s[0], s[0], s[0], s[0]));
}
const uint8_t* ConvertIntensityTo8888(const uint8_t* s, uint8_t* d) { return Put32<1>(s, d, s[0], s[0], s[0], s[0]); }
const uint8_t* ConvertLuminanceTo4444(const uint8_t* s, uint8_t* d) {
    return Put16<1>(s, d, Bits4444(s[0], s[0], s[0], 0xFF));
}
// Luminance has no alpha of its own, so 0xFF makes the texel opaque; intensity repeats its byte in
// alpha as well.
const uint8_t* ConvertLuminanceTo8888(const uint8_t* s, uint8_t* d) { return Put32<1>(s, d, 0xFF, s[0], s[0], s[0]); }
const uint8_t* ConvertLuminanceAlphaTo4444(const uint8_t* s, uint8_t* d) {
    return Put16<2>(s, d, Bits4444(s[0], s[0], s[0], s[1]));
}
const uint8_t* ConvertLuminanceAlphaTo8888(const uint8_t* s, uint8_t* d) {
    return Put32<2>(s, d, s[1], s[0], s[0], s[0]);
}
const uint8_t* ConvertRgbTo1555(const uint8_t* s, uint8_t* d) {
    return Put16<3>(s, d, Bits1555(s[0], s[1], s[2], 0xFF));
}
const uint8_t* ConvertRgbTo4444(const uint8_t* s, uint8_t* d) {
    return Put16<3>(s, d, Bits4444(s[0], s[1], s[2], 0xFF));
}
const uint8_t* ConvertRgbTo565(const uint8_t* s, uint8_t* d) { return RgbTo565(s, d); }
const uint8_t* ConvertRgbTo8888(const uint8_t* s, uint8_t* d) { return RgbTo8888(s, d); }
const uint8_t* ConvertRgbaTo1555(const uint8_t* s, uint8_t* d) {
    return Put16<4>(s, d, Bits1555(s[0], s[1], s[2], s[3]));
}
const uint8_t* ConvertRgbaTo4444(const uint8_t* s, uint8_t* d) {
    return Put16<4>(s, d, Bits4444(s[0], s[1], s[2], s[3]));
}
const uint8_t* ConvertRgbaTo8888(const uint8_t* s, uint8_t* d) { return RgbaTo8888(s, d); }
const uint8_t* ConvertLuminanceTo1555(const uint8_t* s, uint8_t* d) {
    return Put16<1>(s, d, Bits1555(s[0], s[0], s[0], 0xFF));
}
const uint8_t* CopyQarnBlock(const uint8_t* s, uint8_t* d) {
    std::memcpy(d, s, 8);
    return s + 8;
}
// The index bytes are the block's rows: reversing them turns the block upside down.
const uint8_t* ConvertQarnBlockFlipped(const uint8_t* s, uint8_t* d) {
    std::memcpy(d, s, 4);
    // Source and destination must be separate blocks: in place, the first two writes would
    // overwrite bytes that the last two still have to read.
    for (int row = 0; row < 4; ++row) d[4 + row] = s[7 - row];
    return s + 8;
}

// --- Tiled addresses --------------------------------------------------------------------

uint32_t TiledTexelOffset32(int32_t storedWidth, int32_t x, int32_t y) { return Offset32(storedWidth, x, y); }
uint32_t TiledTexelOffset16(int32_t storedWidth, int32_t x, int32_t y) { return Offset16(storedWidth, x, y); }

// A tile is 64 by 32 texels, 2048 bytes, built of 32-byte cells 4 texels wide and 8 high. Sixteen
// cells fill a row of 512 bytes and four rows fill the tile. For x = 5, y = 9 the terms are 512 +
// 32 + 4 + 1, so the texel is at byte 549 of its tile.
uint32_t TiledTexelOffset8(int32_t storedWidth, int32_t xi, int32_t yi) {
    const uint32_t x = Coord(xi), y = Coord(yi);
    return TileBase<6, 5>(storedWidth, x, y) + ((y >> 3 & 3u) << 9) + ((x >> 2 & 15u) << 5) + ((y & 7u) << 2) +
           (x & 3u);
}

// Addresses whole 4 by 4 blocks of 8 bytes: the low two bits of x and y are dropped, so all
// sixteen texels of a block give the same offset. Blocks are stacked in vertical pairs of 16
// bytes, sixteen pairs to a 256-byte row. For x = 9, y = 13 the terms are 256 + 32 + 8, byte 296
// of the tile.
uint32_t TiledTexelOffset4(int32_t storedWidth, int32_t xi, int32_t yi) {
    const uint32_t x = Coord(xi), y = Coord(yi);
    return TileBase<6, 6>(storedWidth, x, y) + ((y >> 3 & 7u) << 8) + ((x >> 2 & 15u) << 4) + ((y >> 2 & 1u) << 3);
}

// --- The records ------------------------------------------------------------------------

namespace {

constexpr uint32_t Masks8888[4] = {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u};
// The masks keep the channel positions of a 32-bit word, not those of the 16-bit texel: the top
// five bits of each colour byte and the top bit of alpha.
constexpr uint32_t Masks555[4] = {0x00f80000u, 0x0000f800u, 0x000000f8u, 0x80000000u};

constexpr HwTexelFormat Record(HwStoreImageProc store, HwStoreSubImageProc sub, uint32_t bits, const uint32_t* masks,
                               HwTexelConverter convert, HwTexelAddressProc address) {
    return HwTexelFormat{store, sub, {32, 64, 0}, bits, masks[0], masks[1], masks[2], masks[3], convert, address};
}

}  // namespace

// Bits per texel, converter and address procedure must agree within a row; the compressed row's 4
// is 64 bits spread over 16 texels. Rows are found by position, and a row too few would still
// compile, leaving a zeroed record with null procedures at the end.
const HwTexelFormat HwTexelFormats[HwTexelFormatCount] = {
    Record(StoreTiledImage, StoreTiledSubImage, 32, Masks8888, ConvertLuminanceTo8888, TiledTexelOffset32),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertLuminanceTo4444, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage, 32, Masks8888, ConvertLuminanceAlphaTo8888, TiledTexelOffset32),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertLuminanceAlphaTo4444, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImageRgb8888, 32, Masks8888, ConvertRgbTo8888, TiledTexelOffset32),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertRgbTo4444, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks555, ConvertRgbTo1555, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage565, 16, Masks555, ConvertRgbTo565, TiledTexelOffset16),
    Record(StoreCompressedImage, NoSubImage, 4, Masks555, CopyQarnBlock, TiledTexelOffset4),
    Record(StoreTiledImage, StoreTiledSubImageRgba8888, 32, Masks8888, ConvertRgbaTo8888, TiledTexelOffset32),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertRgbaTo4444, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertRgbaTo1555, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage, 32, Masks8888, ConvertAlphaTo8888, TiledTexelOffset32),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertAlphaTo4444, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage, 32, Masks8888, ConvertIntensityTo8888, TiledTexelOffset32),
    Record(StoreTiledImage, StoreTiledSubImage, 16, Masks8888, ConvertIntensityTo4444, TiledTexelOffset16),
    Record(StoreTiledImage, StoreTiledSubImage, 8, Masks8888, CopyTexel8, TiledTexelOffset8),
};

// Both pointers must be valid. The masks stay behind in the record.
void SetLevelHwTexelFormat(MipLevel* level, const HwTexelFormat* record) {
    MipLevelChip& c = level->Chip;
    // Procedures are stored as untyped pointers, so a caller must cast each back to its exact type
    // before calling it.
    c.ChipStoreImage = reinterpret_cast<void*>(record->StoreImage);
    c.ChipStoreSubImage = reinterpret_cast<void*>(record->StoreSubImage);
    c.ChipBitsPerTexel = record->BitsPerTexel;
    c.ChipConverter = reinterpret_cast<void*>(record->Converter);
    c.ChipTexelAddress = reinterpret_cast<void*>(record->TexelAddress);
}
