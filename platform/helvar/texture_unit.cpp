// The chip model's texture unit: where a texture's levels lie in its block
// and in the chip's tiled layouts, the texel formats and Qarn blocks, the
// palette, nearest and linear sampling with the mipmap modes, wrap and clamp,
// and the texture environments. What it assumes is written in
// platform/helvar/helvar_model.h. The layouts are the chip's own: nothing here
// asks the driver where a texel is.

#include "platform/helvar/model_internal.h"

#include "chip/qarn_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::helvar {

namespace {

enum : uint32_t {
    FormatQarn = 0,
    FormatPalette565 = 1,
    FormatPalette1555 = 2,
    Format8888 = 3,
    Format1555 = 4,
    Format4444 = 5,
    Format565 = 6,
    FormatPalette4444 = 7,
};
enum : uint32_t { FilterNearestMipNearest = 0, FilterLinearMipNearest = 1, FilterLinearMipLinear = 3 };
enum : uint32_t { FilterNearest = 4, FilterLinear = 5 };

constexpr uint32_t FormatFixedBits = 0x180000, FilterFixedBits = 0x180040;
constexpr uint32_t TextureOn = 0x10000, Clamp = 0x4000, ReloadPalette = 0x80000000u;
constexpr int32_t MaxLog2Size = 11;

uint32_t BitsOf(uint32_t format) {
    switch (format) {
        case FormatQarn: return 4;
        case Format8888: return 32;
        case Format1555:
        case Format4444:
        case Format565: return 16;
        default: return 8;  // the palette formats hold indices
    }
}

bool Mipmapped(uint32_t filter) { return filter < FilterNearest; }

// The tile width of a texel size: 32 texels of 32 bits, else 64.
uint32_t TileWidth(uint32_t bits) { return std::min<uint32_t>(1024 / bits, 64); }

// Bytes of a level of more than 4 x 4 texels in its tiles.
uint32_t LevelBytes(uint32_t bits, int32_t width, int32_t height) {
    const uint32_t w8 = static_cast<uint32_t>(std::max(width, 8)), h8 = static_cast<uint32_t>(std::max(height, 8));
    if (bits == 4) {
        if (h8 >= 64) return w8 * h8 / 2;
        const uint32_t n = (w8 - 1) / 64;
        return ((w8 - 64 * n) * h8 + 4096 * n) / 2;
    }
    const uint32_t t = TileWidth(bits), rows = 2048 / (bits / 8 * t);
    if (h8 >= rows) return bits * w8 * h8 / 8;
    const uint32_t q = (w8 - 1) / t;
    return ((w8 - q * t) * h8 + q * rows * t) * bits / 8;
}

// Where the chip reads each level: the levels larger than 4 x 4 one after
// the other, then the small ones at X, X + 2s and X + 3s (s one small
// level's tile); a texture sampled without mipmaps is its level 0.
uint32_t LayOutLevels(TextureState* t) {
    const uint32_t bits = t->bits;
    const uint32_t small = bits == 4 ? 8 : 2 * bits;
    const int32_t count = Mipmapped(t->filter) ? std::max(t->log2Width, t->log2Height) + 1 : 1;
    uint32_t next = 0, end = 0;
    int32_t smallSeen = 0;
    for (int32_t d = 0; d < count; ++d) {
        TextureLevel& level = t->levels[d];
        level.width = std::max(1, (1 << t->log2Width) >> d);
        level.height = std::max(1, (1 << t->log2Height) >> d);
        level.addressWidth = std::max(level.width, 8);
        const bool isSmall = level.width <= 4 && level.height <= 4;
        const int32_t w = level.addressWidth;
        const int32_t tile = static_cast<int32_t>(bits == 4 ? 64 : TileWidth(bits));
        if (isSmall) {
            level.offset = next + (smallSeen == 0 ? 0 : static_cast<uint32_t>(smallSeen + 1) * small);
            level.bytes = small;
            level.oneBlock = bits == 4;
            level.fold = false;
            ++smallSeen;
        } else {
            level.offset = next;
            level.bytes = LevelBytes(bits, level.width, level.height);
            next += level.bytes;
            // Short levels fold their rows; 16- and 8-bit levels wider than
            // a tile also do at a height of 8.
            level.fold = level.height < 8 || (bits != 4 && w > tile && level.height <= 8 && tile == 64);
        }
        end = std::max(end, level.offset + level.bytes);
    }
    t->levelCount = count;
    return end;
}

// A level's texel (x, y) in the stored image: folded, narrow or plain.
void Place(const TextureLevel& level, uint32_t tile, int32_t x, int32_t y, int32_t* px, int32_t* py) {
    const int32_t w = level.addressWidth, t = static_cast<int32_t>(tile);
    if (level.fold && w > t) {
        *px = (x / (2 * t)) * t + x % t;
        *py = y + 8 * ((x / t) % 2);
    } else if (w <= t / 2 || (level.fold && w <= t)) {
        const int32_t k = 8 * t / w;
        *px = ((y / 8) * w) % t + x;
        *py = (y / k) * 8 + y % 8;
    } else {
        *px = x;
        *py = y;
    }
}

// The byte offset of stored texel (x, y) in the chip's tiles: rows of tiles
// of 2,048 bytes, micro-blocks of 4 columns and 8 rows inside.
uint32_t TiledOffset(uint32_t bits, int32_t storedWidth, int32_t px, int32_t py) {
    const uint32_t x = static_cast<uint32_t>(px) & 0x7ff, y = static_cast<uint32_t>(py) & 0x7ff;
    const uint32_t w = static_cast<uint32_t>(storedWidth);
    uint32_t column, row, perRow, within;
    switch (bits) {
        case 32:
            column = x >> 5, row = y >> 4, perRow = (w + 31) >> 5;
            within = ((y >> 3) & 1) << 10 | ((x >> 2) & 7) << 7 | (y & 7) << 4 | (x & 3) << 2;
            break;
        case 16:
            column = x >> 6, row = y >> 4, perRow = (w + 63) >> 6;
            within = ((y >> 3) & 1) << 10 | ((x >> 2) & 15) << 6 | (y & 7) << 3 | (x & 3) << 1;
            break;
        case 8:
            column = x >> 6, row = y >> 5, perRow = (w + 63) >> 6;
            within = ((y >> 3) & 3) << 9 | ((x >> 2) & 15) << 5 | (y & 7) << 2 | (x & 3);
            break;
        default:  // 4: the offset of the 8-byte block
            column = x >> 6, row = y >> 6, perRow = (w + 63) >> 6;
            within = ((y >> 3) & 7) << 8 | ((x >> 2) & 15) << 4 | ((y >> 2) & 1) << 3;
            break;
    }
    return (row * perRow + column) * 2048 + within;
}

inline uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
inline uint8_t Expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }

void Decode16(uint32_t format, uint32_t v, uint8_t* out) {
    switch (format) {
        case Format565:
        case FormatPalette565:
            out[0] = Expand5(v >> 11), out[1] = Expand6((v >> 5) & 63), out[2] = Expand5(v & 31), out[3] = 255;
            break;
        case Format1555:
        case FormatPalette1555:
            out[0] = Expand5((v >> 10) & 31), out[1] = Expand5((v >> 5) & 31), out[2] = Expand5(v & 31);
            out[3] = (v & 0x8000) ? 255 : 0;
            break;
        default:  // 4444
            out[0] = Expand4((v >> 8) & 15), out[1] = Expand4((v >> 4) & 15), out[2] = Expand4(v & 15);
            out[3] = Expand4(v >> 12);
            break;
    }
}

uint32_t Load(const TextureState& t, uint32_t at, uint32_t bytes) {
    if (at > t.blockBytes || bytes > t.blockBytes - at) return 0;
    uint32_t v = 0;
    std::memcpy(&v, t.memory + at, bytes);
    return v;
}

// A texel of a Qarn colour block, row r of the block in byte 4 + r.
void DecodeQarn(const TextureState& t, uint32_t at, int32_t x, int32_t y, uint8_t* out) {
    uint8_t block[8] = {};
    if (at <= t.blockBytes && t.blockBytes - at >= sizeof block) std::memcpy(block, t.memory + at, sizeof block);
    const uint32_t argb = QarnDecodeColorTexel(block, static_cast<uint32_t>(4 * (y & 3) + (x & 3)));
    out[0] = static_cast<uint8_t>(argb >> 16), out[1] = static_cast<uint8_t>(argb >> 8);
    out[2] = static_cast<uint8_t>(argb), out[3] = static_cast<uint8_t>(argb >> 24);
}

void Texel(const TextureState& t, const TextureLevel& level, int32_t x, int32_t y, uint8_t* out) {
    if (t.bits == 4) {
        if (level.oneBlock) return DecodeQarn(t, level.offset, x, y, out);
        int32_t px, py;
        Place(level, 64, x & ~3, y & ~3, &px, &py);
        return DecodeQarn(t, level.offset + TiledOffset(4, level.addressWidth, px, py), x, y, out);
    }
    int32_t px, py;
    Place(level, TileWidth(t.bits), x, y, &px, &py);
    const uint32_t at = level.offset + TiledOffset(t.bits, level.addressWidth, px, py);
    const uint32_t v = Load(t, at, t.bits / 8);
    if (t.bits == 32) {
        out[0] = static_cast<uint8_t>(v >> 16), out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v), out[3] = static_cast<uint8_t>(v >> 24);
    } else if (t.bits == 16) {
        Decode16(t.format, v, out);
    } else {
        Decode16(t.format, t.palette[v & 0xff], out);
    }
}

// Beyond this a coordinate is a multiple of every size and wraps to 0.
constexpr double WrapLimit = 4611686018427387904.0;  // 2^62

int64_t FloorIndex(double u) { return static_cast<int64_t>(std::floor(u)); }

int32_t NearestIndex(double u, int32_t size, bool clamp) {
    if (clamp) {
        if (!(u >= 1.0)) return 0;
        if (!(u < size - 1.0)) return size - 1;
        return static_cast<int32_t>(u);
    }
    if (!(u > -WrapLimit && u < WrapLimit)) return 0;
    return static_cast<int32_t>(FloorIndex(u) & (size - 1));
}

struct Taps {
    int32_t i0, i1;
    double a;  // weight of i1
};

// The texels either side of u - 0.5; clamped ones may lie one outside the
// level (the zero border).
Taps LinearTaps(double u, int32_t size, bool clamp) {
    if (clamp) u = std::clamp(u, 0.0, static_cast<double>(size));  // NaN stays NaN
    const double v = u - 0.5;
    if (!(v > -WrapLimit && v < WrapLimit)) return {0, 1 & (size - 1), 0.0};
    const int64_t i0 = FloorIndex(v);
    const double a = v - static_cast<double>(i0);
    if (clamp) return {static_cast<int32_t>(i0), static_cast<int32_t>(i0 + 1), a};
    return {static_cast<int32_t>(i0 & (size - 1)), static_cast<int32_t>((i0 + 1) & (size - 1)), a};
}

inline bool Inside(const TextureLevel& level, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < level.width && y < level.height;
}

inline uint8_t RoundByte(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

void SampleLevel(const TextureState& t, int32_t d, bool linear, double s, double tc, uint8_t* out) {
    const TextureLevel& level = t.levels[d];
    const double u = s * level.width, v = tc * level.height;
    if (!linear) {
        Texel(t, level, NearestIndex(u, level.width, t.clamp), NearestIndex(v, level.height, t.clamp), out);
        return;
    }
    const Taps x = LinearTaps(u, level.width, t.clamp), y = LinearTaps(v, level.height, t.clamp);
    uint8_t taps[4][4] = {};
    const int32_t xs[2] = {x.i0, x.i1}, ys[2] = {y.i0, y.i1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            if (Inside(level, xs[i], ys[j])) Texel(t, level, xs[i], ys[j], taps[2 * j + i]);
    const double w[4] = {(1 - x.a) * (1 - y.a), x.a * (1 - y.a), (1 - x.a) * y.a, x.a * y.a};
    for (int c = 0; c < 4; ++c)
        out[c] = RoundByte(taps[0][c] * w[0] + taps[1][c] * w[1] + taps[2][c] * w[2] + taps[3][c] * w[3]);
}

}  // namespace

void LoadPalette(ChipState& m) {
    const uint32_t address = m.streamRegisters[0x18];
    constexpr uint32_t bytes = sizeof m.palette;
    const uint8_t* source = nullptr;
    if (address >= HelvarAgpBusBase && address - HelvarAgpBusBase <= HelvarAgpBytes - bytes)
        source = platform::detail::AgpMemory() + (address - HelvarAgpBusBase);
    else if (address <= HelvarVideoMemoryBytes - bytes)
        source = ModelBase() + address;
    if (!source) {
        ProtocolError(m, "palette address 0x%08x lies outside video and AGP memory", address);
        return;
    }
    std::memcpy(m.palette, source, bytes);
}

bool TakeTextureState(const uint32_t* regs, const uint16_t* palette, TextureState* t, const char** undefined) {
    const uint32_t control = regs[0x1c], format = regs[0x1b];
    t->on = (control & TextureOn) != 0;
    if (!t->on) return true;
    if ((control & FilterFixedBits) != FilterFixedBits || (format & FormatFixedBits) != FormatFixedBits) {
        *undefined = "texture registers without their fixed bits";
        return false;
    }
    t->filter = control & 7;
    if (t->filter == 2 || t->filter > FilterLinear) {
        *undefined = "an undefined texture filter";
        return false;
    }
    t->environment = (regs[0x31] >> 26) & 7;
    if (t->environment == 4 || t->environment == 5 || t->environment == 7) {
        *undefined = "an undefined texture environment";
        return false;
    }
    t->clamp = (control & Clamp) != 0;
    t->format = (format >> 16) & 7;
    t->bits = BitsOf(t->format);
    t->log2Width = static_cast<int32_t>(format & 0xf);
    t->log2Height = static_cast<int32_t>((format >> 8) & 0xf);
    if (t->log2Width > MaxLog2Size || t->log2Height > MaxLog2Size) {
        *undefined = "a texture larger than 2,048 texels";
        return false;
    }
    t->blockBytes = LayOutLevels(t);
    const uint32_t address = regs[0x1a];
    const uint32_t kind = address & 3;
    if (kind == 3) {
        const uint32_t bus = address & ~3u;
        if (t->blockBytes > HelvarAgpBytes || bus < HelvarAgpBusBase ||
            bus - HelvarAgpBusBase > HelvarAgpBytes - t->blockBytes) {
            *undefined = "a texture outside AGP memory";
            return false;
        }
        t->memory = platform::detail::AgpMemory() + (bus - HelvarAgpBusBase);
    } else if (kind != 0) {
        *undefined = "a texture address with one of its two AGP bits";
        return false;
    } else {
        if (t->blockBytes > HelvarVideoMemoryBytes || address > HelvarVideoMemoryBytes - t->blockBytes) {
            *undefined = "a texture outside video memory";
            return false;
        }
        t->memory = ModelBase() + address;
    }
    std::memcpy(t->palette, palette, sizeof t->palette);
    return true;
}

void SampleTexture(const TextureState& t, double s, double tc, double lambda, double* rgba) {
    uint8_t texel[4] = {};
    const uint32_t filter = t.filter;
    const int32_t last = t.levelCount - 1;
    // Within a level the chip filters as its filter field says, magnified too.
    const bool linear = filter != FilterNearest && filter != FilterNearestMipNearest;
    if (!Mipmapped(filter) || !(lambda > 0.0)) {
        SampleLevel(t, 0, linear, s, tc, texel);
    } else if (filter != FilterLinearMipLinear) {
        // The nearest level; a tie takes the larger image.
        const int32_t d = lambda <= 0.5 ? 0 : lambda >= last ? last : static_cast<int32_t>(std::ceil(lambda - 0.5));
        SampleLevel(t, d, linear, s, tc, texel);
    } else if (lambda >= last) {
        SampleLevel(t, last, linear, s, tc, texel);
    } else {
        const int32_t d = static_cast<int32_t>(lambda);
        const double f = lambda - d;
        uint8_t a[4] = {}, b[4] = {};
        SampleLevel(t, d, linear, s, tc, a);
        SampleLevel(t, d + 1, linear, s, tc, b);
        for (int c = 0; c < 4; ++c) texel[c] = RoundByte(a[c] * (1.0 - f) + b[c] * f);
    }
    for (int c = 0; c < 4; ++c) rgba[c] = texel[c];
}

void ApplyEnvironment(const TextureState& t, const double* texel, double* c) {
    switch (t.environment) {
        case 0:  // the texel's colour, the fragment's alpha
            for (int i = 0; i < 3; ++i) c[i] = texel[i];
            break;
        case 1:  // the fragment's colour, the texel's alpha
            c[3] = texel[3];
            break;
        case 2:  // decal: the texel over the fragment by its alpha
            for (int i = 0; i < 3; ++i) c[i] = c[i] * (1.0 - texel[3] / 255.0) + texel[i] * (texel[3] / 255.0);
            break;
        case 3:  // modulate
            for (int i = 0; i < 4; ++i) c[i] = c[i] * texel[i] / 255.0;
            break;
        default:  // 6: the texel
            for (int i = 0; i < 4; ++i) c[i] = texel[i];
            break;
    }
}

}  // namespace platform::helvar
