// The Qarn block-compressed texture format: 4x4 texels per block, an 8-byte
// colour block, optionally preceded by an 8-byte alpha block. Both encoders
// write it through the block rules below (driver code, qarn_block.cpp). The
// decoder is inline and free of any GL context, so the chip model, the
// Coravel model and the tests use it by including this header alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32.h"

// Input and output of both encoders, laid out as DirectDraw's description.
using QarnSurfaceDesc = DDSURFACEDESC;

// Little-endian on the wire; the decoder reads bytes, so blocks need no alignment.
struct QarnColorBlock {
    uint16_t Color0;   // 5:6:5, red in bits 11-15
    uint16_t Color1;
    uint32_t Indices;  // texel k's 2-bit index in bits 2k, 2k+1
};
static_assert(sizeof(QarnColorBlock) == 8, "Qarn colour block is 8 bytes");

// Explicit form: four u16 rows of 4-bit alphas. Interpolated form: alpha0,
// alpha1, then two 24-bit groups of eight 3-bit indices. The block does not
// say which; the encode flags do.
struct QarnAlphaBlock {
    uint8_t Bytes[8];
};
static_assert(sizeof(QarnAlphaBlock) == 8, "Qarn alpha block is 8 bytes");

enum QarnEncodeFlags : uint32_t {
    QarnInputAll = 0,             // every texel takes part
    QarnInputColorKey = 1,        // colours inside the source key range are transparent
    QarnInputAlphaThreshold = 2,  // alpha not above the threshold is transparent
    QarnInputBGR = 4,             // chip encoder: bytes blue, green, red
    QarnInputMask = 0xFF,
    QarnAlphaExplicit = 0x100,
    QarnAlphaInterpolated = 0x200,
    QarnAlphaFormMask = 0xFF00,
    QarnAlphaKeepZero = 0x10000,  // interpolated: reproduce alpha 0 exactly
    QarnAlphaKeepOne = 0x20000,   // interpolated: reproduce alpha 1 exactly
};

constexpr uint32_t QarnFourCC = 0x12345678u;
constexpr uint32_t QarnSourceDescFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
constexpr uint32_t QarnOutputDescFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
constexpr uint32_t QarnPixelFormatFourCC = 4;
constexpr int QarnBlockTexels = 16;
constexpr int QarnNoMember = -1;

inline bool QarnHasAlphaBlock(uint32_t flags) { return (flags & QarnAlphaFormMask) != 0; }
inline uint32_t QarnBlockBytes(uint32_t flags) { return QarnHasAlphaBlock(flags) ? 16u : 8u; }
inline uint32_t QarnBlocksAcross(uint32_t width) { return width / 4 + (width % 4 != 0); }
// Bytes of a w x h image, in 64 bits so no shape overflows.
inline uint64_t QarnImageBytes(uint32_t width, uint32_t height, uint32_t flags) {
    return uint64_t(QarnBlocksAcross(width)) * QarnBlocksAcross(height) * QarnBlockBytes(flags);
}

// Bit replication of an endpoint channel to 8 bits.
constexpr uint32_t QarnExpand5(uint32_t x) { return (x << 3) | (x >> 2); }
constexpr uint32_t QarnExpand6(uint32_t x) { return (x << 2) | (x >> 4); }
constexpr uint32_t QarnExpandBits(uint32_t x, int bits) { return bits == 6 ? QarnExpand6(x) : QarnExpand5(x); }

// A 5:6:5 word as 8-bit red, green, blue.
inline void QarnUnpack565(uint16_t c, uint32_t rgb[3]) {
    rgb[0] = QarnExpand5(c >> 11);
    rgb[1] = QarnExpand6((c >> 5) & 63);
    rgb[2] = QarnExpand5(c & 31);
}

// The four texels a colour block can name, as ARGB words (alpha in 24-31,
// red 16-23, green 8-15, blue 0-7). Three-colour mode's index 3 is
// transparent black.
inline void QarnColorPalette(uint16_t c0, uint16_t c1, uint32_t palette[4]) {
    uint32_t a[3], b[3];
    QarnUnpack565(c0, a);
    QarnUnpack565(c1, b);
    const bool four = c0 > c1;
    palette[0] = palette[1] = palette[2] = 0xFF000000u;
    palette[3] = four ? 0xFF000000u : 0u;
    for (int ch = 0; ch < 3; ++ch) {
        const int shift = 16 - 8 * ch;
        palette[0] |= a[ch] << shift;
        palette[1] |= b[ch] << shift;
        if (four) {
            palette[2] |= ((2 * a[ch] + b[ch] + 1) / 3) << shift;
            palette[3] |= ((a[ch] + 2 * b[ch] + 1) / 3) << shift;
        } else {
            palette[2] |= ((a[ch] + b[ch]) / 2) << shift;
        }
    }
}

// The eight alphas of the interpolated form.
inline void QarnAlphaLevels(uint32_t a0, uint32_t a1, uint8_t levels[8]) {
    levels[0] = uint8_t(a0);
    levels[1] = uint8_t(a1);
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k) levels[k] = uint8_t(((8 - k) * a0 + (k - 1) * a1 + 3) / 7);
    } else {
        for (uint32_t k = 2; k < 6; ++k) levels[k] = uint8_t(((6 - k) * a0 + (k - 1) * a1 + 2) / 5);
        levels[6] = 0;
        levels[7] = 255;
    }
}

inline uint32_t QarnReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Texel k (4 x row + column) of a colour block, as an ARGB word.
inline uint32_t QarnDecodeColorTexel(const uint8_t block[8], uint32_t k) {
    uint32_t palette[4];
    QarnColorPalette(uint16_t(block[0] | block[1] << 8), uint16_t(block[2] | block[3] << 8), palette);
    return palette[(QarnReadU32(block + 4) >> (2 * (k & 15))) & 3];
}

// Texel k's alpha from an alpha block of the form the flags name.
inline uint32_t QarnDecodeAlphaTexel(const uint8_t block[8], uint32_t k, uint32_t flags) {
    k &= 15;
    if (flags & QarnAlphaExplicit) {
        const uint32_t row = uint32_t(block[2 * (k / 4)]) | uint32_t(block[2 * (k / 4) + 1]) << 8;
        return ((row >> (4 * (k % 4))) & 15) * 17;
    }
    uint8_t levels[8];
    QarnAlphaLevels(block[0], block[1], levels);
    const uint8_t* group = block + (k < 8 ? 2 : 5);
    const uint32_t bits = uint32_t(group[0]) | uint32_t(group[1]) << 8 | uint32_t(group[2]) << 16;
    return levels[(bits >> (3 * (k % 8))) & 7];
}

// Texel (x, y) of an image of the given width stored as Qarn blocks; x, y
// must lie inside the image. With an alpha form, alpha comes from the alpha
// block and colour from the colour block.
inline uint32_t QarnDecodeTexel(const uint8_t* blocks, uint32_t width, uint32_t x, uint32_t y, uint32_t flags) {
    const uint8_t* block =
        blocks + (size_t(y / 4) * QarnBlocksAcross(width) + x / 4) * QarnBlockBytes(flags);
    const uint32_t k = (y % 4) * 4 + x % 4;
    if (!QarnHasAlphaBlock(flags)) return QarnDecodeColorTexel(block, k);
    return (QarnDecodeColorTexel(block + 8, k) & 0xFFFFFFu) | QarnDecodeAlphaTexel(block, k, flags) << 24;
}

// Decodes a whole w x h image into ARGB words, row 0 first. Refuses (false,
// nothing written) a stream shorter than the image needs.
inline bool QarnDecodeImage(const uint8_t* blocks, size_t size, uint32_t width, uint32_t height, uint32_t flags,
                            uint32_t* out) {
    if (!blocks || !out || QarnImageBytes(width, height, flags) > size) return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) out[size_t(y) * width + x] = QarnDecodeTexel(blocks, width, x, y, flags);
    return true;
}

// The block rules both encoders apply after their endpoint search.
// memberIndex[k] is position k's index (0 = colour0, 1 = colour1, 2 and 3
// the interpolants), or QarnNoMember for a texel outside the image or
// transparent. mode is the wanted mode, 3 or 4. Writes 8 bytes.
void QarnWriteColorBlock(uint8_t* out, uint16_t color0, uint16_t color1, int mode, const int32_t memberIndex[16]);

// The same from an endpoint search's results: endpoints as red 0..31,
// green 0..63, blue 0..31, member[k] position k's member number (or
// QarnNoMember) and indices[i] member i's index.
void QarnWriteFittedColorBlock(uint8_t* out, const int32_t endpoints[2][3], int mode, const int32_t member[16],
                               const int32_t* indices);

// The interpolated alpha block: levels 6 or 8, memberIndex[k] in 0..7 or
// QarnNoMember outside the image. Writes 8 bytes.
void QarnWriteInterpolatedAlpha(uint8_t* out, uint32_t alpha0, uint32_t alpha1, int levels,
                                const int32_t memberIndex[16]);

// The explicit alpha block: alpha[k] in 0..1, or negative outside the image.
void QarnWriteExplicitAlpha(uint8_t* out, const double alpha[16]);

// Fills the output description of an encoder run.
void QarnFillOutputDesc(const QarnSurfaceDesc* source, QarnSurfaceDesc* output, void* blocks, uint32_t flags);
