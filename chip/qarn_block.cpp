// The block rules shared by the chip's and GLemu's Qarn encoders.
#include "chip/qarn_block.h"

#include <cmath>
#include <cstring>

namespace {

// Writes the lowest byte first whatever the host's byte order, and needs no alignment of p.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool AnyMember(const int32_t memberIndex[16]) {
    for (int k = 0; k < 16; ++k)
        if (memberIndex[k] != QarnNoMember) return true;
    return false;
}

}  // namespace

// The format has no mode bit: a decoder takes color0 > color1 as four-colour mode and anything
// else as three-colour. The endpoints are therefore ordered to suit the mode, and the indices
// renumbered to match.
void QarnWriteColorBlock(uint8_t* out, uint16_t color0, uint16_t color1, int mode, const int32_t memberIndex[16]) {
    int32_t index[16];
    std::memcpy(index, memberIndex, sizeof index);
    // With no members both colours become 0, which the next step turns into 0 and 1. All indices
    // are then 3 in three-colour mode, a fully transparent block.
    if (!AnyMember(index)) color0 = color1 = 0;
    // Equal words cannot express four-colour mode. For 0xFFFF the increment wraps to 0, and the
    // swap below puts the members on colour1, which is then 0xFFFF.
    if (color0 == color1) {
        // One colour: three-colour mode with every member on colour0.
        color1 = uint16_t(color0 + 1);
        for (int32_t& i : index)
            if (i != QarnNoMember) i = 0;
        mode = 3;
    }
    const bool three = mode == 3;
    // True when the order contradicts the mode. Swapping endpoints exchanges indices 0 and 1, and
    // in four-colour mode also 2 and 3; in three-colour mode index 2 is the midpoint and stays.
    if ((color1 < color0) == three) {
        const uint16_t t = color0;
        color0 = color1;
        color1 = t;
        for (int32_t& i : index) {
            if (i == QarnNoMember) continue;
            if (!three)
                i ^= 1;
            else if (i < 2)
                i ^= 1;
        }
    }
    uint32_t bits = 0;
    // Runs from texel 15 down so that texel 0 lands in the lowest two bits. Indices 1 and 2 for
    // texels 0 and 1 give 1 + 2 * 4 = 9 there.
    for (int k = 15; k >= 0; --k) bits = bits << 2 | (index[k] == QarnNoMember ? 3u : uint32_t(index[k]) & 3);
    PutU32(out, uint32_t(color1) << 16 | color0);
    PutU32(out + 4, bits);
}

void QarnWriteFittedColorBlock(uint8_t* out, const int32_t endpoints[2][3], int mode, const int32_t member[16],
                               const int32_t* indices) {
    uint16_t word[2];
    for (int e = 0; e < 2; ++e)
        word[e] = uint16_t((endpoints[e][0] & 31) << 11 | (endpoints[e][1] & 63) << 5 | (endpoints[e][2] & 31));
    int32_t index[16];
    // Goes from position to member number to index, as several positions may share a member.
    // Positions without one stay marked.
    for (int k = 0; k < 16; ++k) index[k] = member[k] == QarnNoMember ? QarnNoMember : indices[member[k]];
    QarnWriteColorBlock(out, word[0], word[1], mode, index);
}

void QarnWriteInterpolatedAlpha(uint8_t* out, uint32_t alpha0, uint32_t alpha1, int levels,
                                const int32_t memberIndex[16]) {
    int32_t index[16];
    std::memcpy(index, memberIndex, sizeof index);
    // An empty block ends up with endpoints 0 and 1 and all codes 0, so each texel decodes to
    // alpha 0.
    if (!AnyMember(index)) alpha0 = alpha1 = 0;
    if (alpha0 == alpha1) {
        // Six-level codes 6 and 7 stand for 0 and 255 whatever the endpoints,
        // so they keep their meaning; every other member takes alpha0.
        const bool fixedCodes = levels == 6;
        alpha1 = alpha0 + 1;
        for (int32_t& i : index)
            if (i != QarnNoMember && !(fixedCodes && i >= 6)) i = 0;
        levels = 6;
    }
    const bool six = levels != 8;
    // Endpoint order selects the form here too: alpha0 > alpha1 means eight levels. A swap mirrors
    // the interpolants, so code 2 becomes 7 with eight levels and 5 with six, where codes 6 and 7
    // stay put.
    if ((alpha0 <= alpha1) != six) {
        const uint32_t t = alpha0;
        alpha0 = alpha1;
        alpha1 = t;
        for (int32_t& i : index) {
            if (i == QarnNoMember) continue;
            if (i < 2)
                i ^= 1;
            else if (!six)
                i = 9 - i;
            else if (i < 6)
                i = 7 - i;
        }
    }
    out[0] = uint8_t(alpha0);
    out[1] = uint8_t(alpha1);
    std::memset(out + 2, 0, 6);
    // Each group packs eight 3-bit codes into 24 bits, lowest first, in bytes 2 to 4 and then 5 to
    // 7.
    for (int group = 0; group < 2; ++group) {
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) {
            const int32_t i = index[8 * group + k];
            bits |= uint32_t(i == QarnNoMember ? 0 : i & 7) << (3 * k);
        }
        for (int b = 0; b < 3; ++b) out[2 + 3 * group + b] |= uint8_t(bits >> (8 * b));
    }
}

void QarnWriteExplicitAlpha(uint8_t* out, const double alpha[16]) {
    for (int r = 0; r < 4; ++r) {
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c) {
            const double a = alpha[4 * r + c];
            // Written as a negated test so that NaN is skipped along with negatives, leaving the
            // four bits at 0.
            if (!(a >= 0)) continue;
            // Clamps to 1 and rounds to the nearest of 16 steps: 0.5 gives floor(7.5 + 0.5) = 8,
            // which decodes as 8 * 17 = 136.
            const double v = std::floor((a > 1 ? 1 : a) * 15 + 0.5);
            word |= uint32_t(v) << (4 * c);
        }
        out[2 * r] = uint8_t(word);
        out[2 * r + 1] = uint8_t(word >> 8);
    }
}

void QarnFillOutputDesc(const QarnSurfaceDesc* source, QarnSurfaceDesc* output, void* blocks, uint32_t flags) {
    std::memset(output, 0, sizeof *output);
    output->dwSize = sizeof *output;
    output->dwFlags = QarnOutputDescFlags;
    output->dwHeight = source->dwHeight;
    output->dwWidth = source->dwWidth;
    output->lpSurface = blocks;
    output->ddpfPixelFormat.dwSize = sizeof output->ddpfPixelFormat;
    output->ddpfPixelFormat.dwFlags = QarnPixelFormatFourCC;
    output->ddpfPixelFormat.dwFourCC = QarnFourCC;
    // This field carries the encode flags, not a bit count; they tell a reader whether alpha
    // blocks are present and in which form.
    output->ddpfPixelFormat.dwRGBBitCount = flags;
}
