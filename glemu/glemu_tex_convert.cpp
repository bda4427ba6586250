// Client images into the texels the device takes: read by format and type,
// row by row under the default unpack state, never past the image.
#include <cmath>
#include <cstring>

#include "glemu/glemu_residency.h"
#include "glemu/glemu_state.h"
#include "glemu/glemu_tex_images.h"
#include "include/gl_enums.h"

namespace {

// Where red, green, blue and alpha sit in a pixel group; -1: not given
// (0 for a colour, the largest value for alpha).
struct FormatRow {
    GLenum Format;
    int32_t Components;
    // Offsets count components, not bytes; ConvertTexel multiplies them by the type's Bytes.
    int8_t Red, Green, Blue, Alpha;
};

// The row for GL_COLOR_INDEX serves only for its component count: ConvertTexel handles indices
// before it looks at the offsets.
const FormatRow FormatRows[] = {
    {GL_RGBA, 4, 0, 1, 2, 3},
    {GL_RGB, 3, 0, 1, 2, -1},
    {GL_BGRA_EXT, 4, 2, 1, 0, 3},
    {GL_BGR_EXT, 3, 2, 1, 0, -1},
    {GL_ABGR_EXT, 4, 3, 2, 1, 0},
    {GL_RED, 1, 0, -1, -1, -1},
    {GL_GREEN, 1, -1, 0, -1, -1},
    {GL_BLUE, 1, -1, -1, 0, -1},
    {GL_ALPHA, 1, -1, -1, -1, 0},
    {GL_LUMINANCE, 1, 0, 0, 0, -1},
    {GL_LUMINANCE_ALPHA, 2, 0, 0, 0, 1},
    {GL_COLOR_INDEX, 1, 0, 0, 0, -1},
};

// A component as a colour byte (0..255) and as an index.
struct TypeRow {
    GLenum Type;
    int32_t Bytes;
    uint8_t (*Color)(const uint8_t* p);
    uint32_t (*Index)(const uint8_t* p);
};

// Copied byte by byte because a client's pixels need not be aligned for T.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Clamps to 0..1, then rounds to the nearest byte: 0.5 gives 127.5 + 0.5, so 128.
uint8_t FromFloat(double c) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0 and never
    // reaches the cast.
    if (!(c > 0.0)) return 0;
    if (c >= 1.0) return 255;
    return static_cast<uint8_t>(c * 255.0 + 0.5);
}

// Unsigned components map 0..2^n - 1 onto 0..1, signed ones -2^(n-1)..2^(n-1) - 1
// onto -1..1 as (2c + 1) / (2^n - 1).
template <typename T>
uint8_t UnsignedColor(const uint8_t* p) {
    return FromFloat(Load<T>(p) / (std::ldexp(1.0, 8 * sizeof(T)) - 1.0));
}

template <typename T>
uint8_t SignedColor(const uint8_t* p) {
    // For a signed byte, 127 gives 255 / 255 and so 255, 0 gives 1 / 255 and so 1, and negative
    // values clamp to 0. Working in double keeps 2c + 1 from overflowing for 32-bit input.
    return FromFloat((2.0 * Load<T>(p) + 1.0) / (std::ldexp(1.0, 8 * sizeof(T)) - 1.0));
}

template <typename T>
uint32_t IntegerIndex(const uint8_t* p) {
    // Negative values wrap, -1 becoming 0xFFFFFFFF; ConvertTexel then keeps the low eight bits,
    // 255.
    return static_cast<uint32_t>(Load<T>(p));
}

uint8_t FloatColor(const uint8_t* p) { return FromFloat(Load<float>(p)); }
uint32_t FloatIndex(const uint8_t* p) {
    const float f = Load<float>(p);
    // The range is tested first because casting a float that does not fit an int32_t is undefined.
    // NaN fails both tests and gives 0.
    return f > -2147483648.0f && f < 2147483648.0f ? static_cast<uint32_t>(static_cast<int32_t>(f)) : 0u;
}

const TypeRow TypeRows[] = {
    {GL_UNSIGNED_BYTE, 1, UnsignedColor<uint8_t>, IntegerIndex<uint8_t>},
    {GL_BYTE, 1, SignedColor<int8_t>, IntegerIndex<int8_t>},
    {GL_UNSIGNED_SHORT, 2, UnsignedColor<uint16_t>, IntegerIndex<uint16_t>},
    {GL_SHORT, 2, SignedColor<int16_t>, IntegerIndex<int16_t>},
    {GL_UNSIGNED_INT, 4, UnsignedColor<uint32_t>, IntegerIndex<uint32_t>},
    {GL_INT, 4, SignedColor<int32_t>, IntegerIndex<int32_t>},
    {GL_FLOAT, 4, FloatColor, FloatIndex},
};

const FormatRow* FindFormat(GLenum format) {
    for (const FormatRow& row : FormatRows)
        if (row.Format == format) return &row;
    return nullptr;
}

const TypeRow* FindType(GLenum type) {
    for (const TypeRow& row : TypeRows)
        if (row.Type == type) return &row;
    return nullptr;
}

uint32_t TargetBytes(GLemuTexelTarget target) { return target == GLemuTarget32 ? 4u : 1u; }

// One texel of the group at p into out.
void ConvertTexel(const FormatRow& f, const TypeRow& t, const uint8_t* p, GLemuTexelTarget target, uint8_t* out) {
    if (f.Format == GL_COLOR_INDEX) {
        // The mask keeps the look-up inside 256 palette entries of four bytes: index 257 reads
        // entry 1.
        const uint32_t index = t.Index(p) & 0xFF;
        if (target == GLemuTarget32) {
            // Only three bytes come from the palette entry; its fourth is ignored and the texel is
            // made opaque.
            std::memcpy(out, GLemuTextures.SharedPalette + index * 4, 3);
            out[3] = 255;
        } else if (target == GLemuTargetIndex) {
            out[0] = static_cast<uint8_t>(index);
        } else {
            out[0] = GLemuTextures.SharedPalette[index * 4];
        }
        return;
    }
    const int8_t at[4] = {f.Red, f.Green, f.Blue, f.Alpha};
    uint8_t rgba[4];
    // For GL_BGRA_EXT in unsigned shorts, red is component 2 and so is read 4 bytes into the
    // group. The test for -1 must come first, or the read would start before the group.
    for (int c = 0; c < 4; ++c) rgba[c] = at[c] < 0 ? (c == 3 ? 255 : 0) : t.Color(p + at[c] * t.Bytes);
    // A luminance texel takes red, as any image given for a luminance texture.
    if (target == GLemuTarget32)
        std::memcpy(out, rgba, 4);
    else
        out[0] = rgba[0];
}

}  // namespace

// GLemuConvertImage relies on this test when it dereferences the two look-ups, so both tables must
// be consulted here.
bool GLemuConvertible(GLenum format, GLenum type, GLemuTexelTarget target) {
    const FormatRow* f = FindFormat(format);
    if (!f || !FindType(type)) return false;
    // Indices come only from index images.
    return target != GLemuTargetIndex || format == GL_COLOR_INDEX;
}

// Returns a tightly packed image that the caller owns and releases with GLemuFree, or null for bad
// arguments, an oversized result or a failed allocation.
uint8_t* GLemuConvertImage(GLenum format, GLenum type, int32_t width, int32_t height, const void* pixels,
                           GLemuTexelTarget target) {
    if (!pixels || width < 1 || height < 1 || !GLemuConvertible(format, type, target)) return nullptr;
    const FormatRow& f = *FindFormat(format);
    const TypeRow& t = *FindType(type);
    // Three-byte groups at width 5 make 15 bytes, so the next row starts at byte 16.
    const uint64_t groupBytes = uint64_t(f.Components) * uint64_t(t.Bytes);
    // Rows start on 4-byte boundaries, the unpack alignment.
    const uint64_t rowBytes = (groupBytes * uint64_t(width) + 3) / 4 * 4;
    const uint64_t outBytes = uint64_t(width) * uint64_t(height) * TargetBytes(target);
    // The cap keeps the size within the 32-bit argument of GLemuAlloc. Two positive int32_t sides
    // times four still fit 64 bits, so the product cannot wrap before this test.
    if (outBytes > 0x40000000u) return nullptr;
    auto* out = static_cast<uint8_t*>(GLemuAlloc(static_cast<uint32_t>(outBytes)));
    if (!out) return nullptr;
    const auto* in = static_cast<const uint8_t*>(pixels);
    uint8_t* o = out;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = in + uint64_t(y) * rowBytes;
        // The output pointer runs on across rows without padding, while each input row starts
        // afresh at its aligned offset.
        for (int32_t x = 0; x < width; ++x, o += TargetBytes(target))
            ConvertTexel(f, t, row + uint64_t(x) * groupBytes, target, o);
    }
    return out;
}

// Classes 1, 3 and 4 choose luminance, colour, and colour with alpha in LevelZero; 0 means not
// stored. The ranges rely on the sized GL enums being consecutive.
uint32_t GLemuInternalClass(GLint internalFormat) {
    static const struct {
        GLint First, Last;
        uint32_t Class;
    } Rows[] = {
        {1, 1, 1},
        {3, 3, 3},
        {4, 4, 4},
        {GL_LUMINANCE, GL_LUMINANCE, 1},
        {GL_LUMINANCE4, GL_LUMINANCE16, 1},
        {GL_RGB, GL_RGB, 3},
        {GL_R3_G3_B2, GL_R3_G3_B2, 3},
        {GL_RGB4, GL_RGB16, 3},
        {GL_RGBA, GL_RGBA, 4},
        {GL_RGBA2, GL_RGBA16, 4},
    };
    for (const auto& row : Rows)
        if (internalFormat >= row.First && internalFormat <= row.Last) return row.Class;
    return 0;
}

// Counts halvings of the longer side down to 1: 256 by 64 gives 9 levels, and 100 gives 7 (100,
// 50, 25, 12, 6, 3, 1).
uint32_t GLemuFullLevels(uint32_t width, uint32_t height) {
    uint32_t size = width > height ? width : height, levels = 1;
    while (size >= 2) {
        size /= 2;
        ++levels;
    }
    return levels;
}

uint64_t GLemuQarnChainBytes(uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t bytes = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        const uint64_t w = GLemuLevelSize(width, l), h = GLemuLevelSize(height, l);
        // Blocks cover 4 by 4 texels in 8 bytes and partial blocks count whole: an 8 by 8 level
        // takes 32 bytes, a 2 by 1 level still 8.
        bytes += 8 * ((w + 3) / 4) * ((h + 3) / 4);
    }
    return bytes;
}
