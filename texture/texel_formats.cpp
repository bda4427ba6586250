/*
 * Decodes single texels of a mip level into a four-byte red, green, blue, alpha result and chooses
 * the storage record for a requested internal format. ChooseTexelFormat searches a range list and
 * returns an entry of TexelFormats, which carries the extract functions for that layout. Those
 * functions find the texel's address and let the layout decode it; the unbordered kind first
 * checks the coordinates and falls back to the texture's border colour. A decoder writes only the
 * bytes its layout has, so the caller must know which are meaningful. Records are picked by
 * position, so the table order must match the TexelFormat index constants.
 */
#include "texture/texel_formats.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "include/gl_enums.h"

namespace {

// round(c x 255) of a border-colour component, kept inside [0, 1] first so
// any stored value gives a byte.
uint8_t BorderByte(float c) {
    // NaN fails the first comparison and becomes 0.
    const float clamped = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    // 12582912 is 1.5 x 2^23, where neighbouring floats are 1 apart, so the addition itself rounds
    // to a whole number and leaves it in the low mantissa bits. For c = 0.5 the product 127.5 is a
    // tie, goes to the even neighbour and gives 128; c = 1 gives 255. It depends on the default
    // round-to-nearest mode.
    return static_cast<uint8_t>(std::bit_cast<uint32_t>(clamped * 255.0f + 12582912.0f) & 0xFFu);
}

// Copies the bytes so p need not be aligned; the word is read in the machine's own byte order.
uint32_t Word16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A field of `bits` bits at `shift`, widened to a byte: round(x x 255 / max).
uint8_t Widen(uint32_t word, int shift, int bits) {
    // bits must be at least 1, since a width of 0 makes max 0 and the division below fails.
    const uint32_t max = (1u << bits) - 1u;
    const uint32_t x = (word >> shift) & max;
    // Adding half of max turns the truncating division into rounding: a five-bit 16 gives (4080 +
    // 15) / 31 = 132, and 31 gives 255.
    return static_cast<uint8_t>((x * 255u + max / 2u) / max);
}

// Leaves out[3] alone; layouts with alpha set it themselves.
void Gray(uint8_t* out, uint8_t v) { out[0] = out[1] = out[2] = v; }

// Each layout: its element size, how an element decodes, and which border
// colour components stand in for a texel outside a level without a border.
struct L8 {
    static constexpr int Bytes = 1;
    static void Decode(const uint8_t* p, uint8_t* out) { Gray(out, p[0]); }
    static void Border(const float* c, uint8_t* out) { Gray(out, BorderByte(c[0])); }
};
// Luminance is the first byte and alpha the second; the border colour supplies them from its red
// and alpha components.
struct LA8 {
    static constexpr int Bytes = 2;
    static void Decode(const uint8_t* p, uint8_t* out) {
        Gray(out, p[0]);
        out[3] = p[1];
    }
    static void Border(const float* c, uint8_t* out) {
        Gray(out, BorderByte(c[0]));
        out[3] = BorderByte(c[3]);
    }
};
struct RGB8 {
    static constexpr int Bytes = 3;
    static void Decode(const uint8_t* p, uint8_t* out) { std::memcpy(out, p, 3); }
    static void Border(const float* c, uint8_t* out) {
        for (int i = 0; i < 3; ++i) out[i] = BorderByte(c[i]);
    }
};
struct RGBA8 {
    static constexpr int Bytes = 4;
    static void Decode(const uint8_t* p, uint8_t* out) { std::memcpy(out, p, 4); }
    static void Border(const float* c, uint8_t* out) {
        for (int i = 0; i < 4; ++i) out[i] = BorderByte(c[i]);
    }
};
// Only the alpha byte is written, so the three colour bytes keep whatever the caller had there.
struct A8 {
    static constexpr int Bytes = 1;
    static void Decode(const uint8_t* p, uint8_t* out) { out[3] = p[0]; }
    static void Border(const float* c, uint8_t* out) { out[3] = BorderByte(c[3]); }
};
// Intensity fills all four bytes with one value, alpha included; the border takes it from red.
struct I8 {
    static constexpr int Bytes = 1;
    static void Decode(const uint8_t* p, uint8_t* out) { std::memset(out, p[0], 4); }
    static void Border(const float* c, uint8_t* out) { std::memset(out, BorderByte(c[0]), 4); }
};
// A packed word of Bytes bytes with each component's shift and width; a
// width of 0 means the layout has no such component. The packed layouts
// take the border colour's red, green and blue, and alpha where they have it.
template <int WordBytes, int RS, int RB, int GS, int GB, int BS, int BB, int AS = 0, int AB = 0>
struct Packed : std::conditional_t<AB != 0, RGBA8, RGB8> {
    static constexpr int Bytes = WordBytes;
    static void Decode(const uint8_t* p, uint8_t* out) {
        // Only one-byte and two-byte words are handled: any WordBytes other than 1 reads two
        // bytes. This struct's Bytes and Decode hide those of the base, which is there for its
        // Border alone.
        const uint32_t w = WordBytes == 1 ? p[0] : Word16(p);
        out[0] = Widen(w, RS, RB);
        out[1] = Widen(w, GS, GB);
        out[2] = Widen(w, BS, BB);
        // The test keeps Widen from running with a width of 0; without alpha, out[3] is left
        // unwritten.
        if (AB != 0) out[3] = Widen(w, AS, AB);
    }
};
using R3G3B2 = Packed<1, 5, 3, 2, 3, 0, 2>;
using RGB555 = Packed<2, 10, 5, 5, 5, 0, 5>;
using RGB565 = Packed<2, 11, 5, 5, 6, 0, 5>;
using RGBA4 = Packed<2, 12, 4, 8, 4, 4, 4, 0, 4>;
using RGBA4Alt = Packed<2, 8, 4, 4, 4, 0, 4, 12, 4>;
using RGB5A1 = Packed<2, 11, 5, 6, 5, 1, 5, 0, 1>;
using RGB5A1Alt = Packed<2, 10, 5, 5, 5, 0, 5, 15, 1>;

// Colour indices: the low byte in red. A 16-bit index also puts its high
// byte in green, so the palette look-up sees the whole index.
struct CI8 {
    static constexpr int Bytes = 1;
    static void Decode(const uint8_t* p, uint8_t* out) { out[0] = p[0]; }
    static void Border(const float* c, uint8_t* out) { out[0] = BorderByte(c[0]); }
};
struct CI16 {
    static constexpr int Bytes = 2;
    static void Decode(const uint8_t* p, uint8_t* out) {
        // Bytes are taken in memory order, so red receives the low byte when the index is stored
        // low byte first.
        out[0] = p[0];
        out[1] = p[1];
    }
    static void Border(const float* c, uint8_t* out) {
        out[0] = BorderByte(c[0]);
        // The border index comes from a single byte, so the high half is cleared; otherwise the
        // look-up would use a stale green byte.
        out[1] = 0;
    }
};

// Texel (t, s) of the level; t and s run from -1 to the inner size on a
// bordered level, which the samplers keep them within.
template <typename Layout>
const uint8_t* TexelAddress(const MipLevel* level, int32_t t, int32_t s) {
    // Width counts the border columns, so adding the border to both coordinates makes (-1, -1) the
    // first element. With a width of 6 and a border of 1, texel (0, 0) is element 1 x 6 + 1 = 7.
    // The product is formed in 64 bits so large levels do not overflow.
    const int32_t b = level->Border;
    const int64_t element = int64_t(t + b) * level->Width + (s + b);
    return level->Data + element * Layout::Bytes;
}

template <typename Layout>
void ExtractUnbordered(const MipLevel* level, const TextureObject* texture, int32_t, int32_t t, int32_t s,
                       uint8_t* out) {
    // A level without data is treated like a coordinate outside it. The test must precede the
    // address calculation, which checks nothing itself.
    if (t < 0 || t >= level->InnerHeight || s < 0 || s >= level->InnerWidth || !level->Data) {
        Layout::Border(texture->BorderColor, out);
        return;
    }
    Layout::Decode(TexelAddress<Layout>(level, t, s), out);
}

// Makes no range or null check: the level must have data, and t and s must already lie within the
// level including its border.
template <typename Layout>
void ExtractBordered(const MipLevel* level, const TextureObject*, int32_t, int32_t t, int32_t s, uint8_t* out) {
    Layout::Decode(TexelAddress<Layout>(level, t, s), out);
}

}  // namespace

// The name serves both as the layout struct and as the function suffix, so each layout in the list
// needs a struct of exactly that name. Each use defines the plain function and its Border twin
// with one shared signature, which lets the table store either.
#define PONTREL_DEFINE_EXTRACT(name)                                                                              \
    void ExtractTexel##name(const MipLevel* level, const TextureObject* texture, int32_t r, int32_t t, int32_t s, \
                            uint8_t* out) {                                                                       \
        ExtractUnbordered<name>(level, texture, r, t, s, out);                                                    \
    }                                                                                                             \
    void ExtractTexel##name##Border(const MipLevel* level, const TextureObject* texture, int32_t r, int32_t t,    \
                                    int32_t s, uint8_t* out) {                                                    \
        ExtractBordered<name>(level, texture, r, t, s, out);                                                      \
    }
PONTREL_TEXEL_EXTRACTS(PONTREL_DEFINE_EXTRACT)
#undef PONTREL_DEFINE_EXTRACT

#define PONTREL_EXTRACTS(name) ExtractTexel##name, ExtractTexel##name##Border, nullptr, nullptr

const TexelFormat TexelFormats[TexelFormatCount] = {
    {GL_LUMINANCE8, 0, 0, 0, 0, 8, 0, 8, GL_RED, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(L8)},
    {GL_LUMINANCE8_ALPHA8, 0, 0, 0, 8, 8, 0, 16, PixelFormatLumAlpha, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(LA8)},
    {GL_RGB8, 8, 8, 8, 0, 0, 0, 24, GL_RGB, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(RGB8)},
    {GL_R3_G3_B2, 3, 3, 2, 0, 0, 0, 8, GL_RGB, GL_UNSIGNED_BYTE_3_3_2_EXT, 1, PONTREL_EXTRACTS(R3G3B2)},
    {TexelFormatCodeRGB555, 5, 5, 5, 0, 0, 0, 16, GL_RGB, PixelTypePacked555, 2, PONTREL_EXTRACTS(RGB555)},
    {GL_RGB5, 5, 6, 5, 0, 0, 0, 16, GL_RGB, PixelTypePacked565, 2, PONTREL_EXTRACTS(RGB565)},
    {GL_RGBA8, 8, 8, 8, 8, 0, 0, 32, GL_RGBA, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(RGBA8)},
    {GL_RGBA4, 4, 4, 4, 4, 0, 0, 16, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, 2, PONTREL_EXTRACTS(RGBA4)},
    {TexelFormatCodeRGBA4Alt, 4, 4, 4, 4, 0, 0, 16, GL_RGBA, PixelTypePacked4444, 2, PONTREL_EXTRACTS(RGBA4Alt)},
    {GL_RGB5_A1, 5, 5, 5, 1, 0, 0, 16, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1_EXT, 1, PONTREL_EXTRACTS(RGB5A1)},
    {TexelFormatCodeRGB5A1Alt, 5, 5, 5, 1, 0, 0, 16, GL_RGBA, PixelTypePacked1555, 2, PONTREL_EXTRACTS(RGB5A1Alt)},
    {GL_ALPHA8, 0, 0, 0, 8, 0, 0, 8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(A8)},
    {GL_INTENSITY8, 0, 0, 0, 0, 0, 8, 8, GL_RED, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(I8)},
    {GL_COLOR_INDEX8_EXT, 0, 0, 0, 0, 0, 0, 8, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 1, PONTREL_EXTRACTS(CI8)},
    {GL_COLOR_INDEX16_EXT, 0, 0, 0, 0, 0, 0, 16, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, 2, PONTREL_EXTRACTS(CI16)},
};

#undef PONTREL_EXTRACTS

namespace {

struct FormatRange {
    uint32_t First, Last;  // inclusive
    // Index into TexelFormats.
    int32_t Record;
    // Reported separately from the record because the two can differ: an intensity texture has
    // base format GL_INTENSITY while its record's pixel format is GL_RED.
    uint32_t BaseFormat;
};

// Ranges depend on the OpenGL constants of a family being numbered consecutively; 1 to 4 are the
// old component counts. Sized formats of lower precision fall inside the wide ranges, so GL_RGB5
// and GL_RGBA4 get the 8-bit records and not the packed ones.
const FormatRange FormatRanges[] = {
    {1, 1, TexelFormatL8, GL_LUMINANCE},
    {GL_LUMINANCE, GL_LUMINANCE, TexelFormatL8, GL_LUMINANCE},
    {GL_LUMINANCE4, GL_LUMINANCE16, TexelFormatL8, GL_LUMINANCE},
    {2, 2, TexelFormatLA8, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, TexelFormatLA8, GL_LUMINANCE_ALPHA},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16, TexelFormatLA8, GL_LUMINANCE_ALPHA},
    {3, 3, TexelFormatRGB8, GL_RGB},
    {GL_RGB, GL_RGB, TexelFormatRGB8, GL_RGB},
    {GL_R3_G3_B2, GL_R3_G3_B2, TexelFormatRGB8, GL_RGB},
    {GL_RGB4, GL_RGB16, TexelFormatRGB8, GL_RGB},
    {0x83A0, 0x83A1, TexelFormatRGB8, GL_RGB},  // the Qarn block formats
    {4, 4, TexelFormatRGBA8, GL_RGBA},
    {GL_RGBA, GL_RGBA, TexelFormatRGBA8, GL_RGBA},
    {GL_RGBA2, GL_RGBA16, TexelFormatRGBA8, GL_RGBA},
    {GL_ALPHA, GL_ALPHA, TexelFormatA8, GL_ALPHA},
    {GL_ALPHA4, GL_ALPHA16, TexelFormatA8, GL_ALPHA},
    {GL_INTENSITY, GL_INTENSITY16, TexelFormatI8, GL_INTENSITY},
    {GL_COLOR_INDEX1_EXT, GL_COLOR_INDEX8_EXT, TexelFormatCI8, GL_COLOR_INDEX},
    {GL_COLOR_INDEX12_EXT, GL_COLOR_INDEX16_EXT, TexelFormatCI16, GL_COLOR_INDEX},
};

}  // namespace

// The first matching range wins. For GL_RGB5 that is GL_RGB4 to GL_RGB16, giving the RGB8 record
// and base format GL_RGB. An unknown format returns null and leaves *baseFormat untouched, so
// callers must test the result before using either. baseFormat may be null when only the record is
// wanted. The returned record is static and must not be freed.
const TexelFormat* ChooseTexelFormat(GLenum internalFormat, GLenum* baseFormat) {
    for (const FormatRange& range : FormatRanges) {
        if (internalFormat < range.First || internalFormat > range.Last) continue;
        if (baseFormat) *baseFormat = range.BaseFormat;
        return &TexelFormats[range.Record];
    }
    return nullptr;
}
