// The stores that turn a level's software storage (or its Qarn block stream)
// into the chip's tiled copy, and the sizing of compressed levels.
#include <cstring>

#include "chip/hw_texel_formats.h"
#include "chip/hw_texel_inline.h"
#include "include/gl_context.h"
#include "texture/pixel_span.h"

HwTexelPlacement PlaceLevelTexels(const MipLevel* m, bool compressed) {
    HwTexelPlacement p{};
    const int32_t t = compressed ? 64 : HwTileWidth(m->Chip.ChipBitsPerTexel);
    const int32_t w = m->Chip.StoredWidth < 8 ? 8 : m->Chip.StoredWidth;
    // A short level wider than a 64-texel tile folds even when its caller
    // did not ask.
    const bool fold = m->Chip.ChipFoldRows || (!compressed && w > t && m->Chip.StoredHeight <= 8 && t == 64);
    p.StoredWidth = w;
    p.TileWidth = t;
    if (fold && w > t)
        p.Fold = 1;
    else if (w <= t / 2 || (fold && w <= t))
        p.BandRows = 8 * t / w;
    return p;
}

namespace {

// The texels of rows y0..y1-1, columns x0..x1-1 of the level, each placed,
// moved by the replica offset, converted to its tiled address. A source row
// starts at rowStart(y). The four texels of a micro-block row lie side by
// side in every placement and layout, so the address is found once per
// such run; a run that would reach outside the chip copy goes to a scratch
// texel instead.
template <typename RowStart, typename Convert, typename Address>
void StoreTexels(MipLevel* m, int32_t x0, int32_t x1, int32_t y0, int32_t y1, RowStart rowStart, Convert convert,
                 Address address) {
    uint8_t* image = m->Chip.ChipImage;
    const uint32_t bytes = m->Chip.ChipBitsPerTexel / 8;
    if (!image || bytes == 0 || bytes > 4) return;
    const uint32_t size = m->Chip.ChipImageSize;
    const HwTexelPlacement p = PlaceLevelTexels(m, false);
    const int32_t rx = m->Chip.ReplicaX, ry = m->Chip.ReplicaY;
    uint8_t scratch[4];
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* source = rowStart(y);
        for (int32_t x = x0; x < x1;) {
            int32_t px, py;
            PlaceTexel(p, x, y, &px, &py);
            const int32_t dx = rx + px;
            int32_t run = 4 - (dx & 3);
            if (run > 4 - (x & 3)) run = 4 - (x & 3);
            if (run > x1 - x) run = x1 - x;
            const uint32_t offset = address(p.StoredWidth, dx, ry + py);
            uint8_t* d = offset <= size && uint32_t(run) * bytes <= size - offset ? image + offset : nullptr;
            for (int32_t k = 0; k < run; ++k) source = convert(source, d ? d + k * bytes : scratch);
            x += run;
        }
    }
}

// The rectangle of a sub-image store within the level: level coordinates
// from the destination side of the span, kept inside the level.
struct SubRect {
    int32_t X0, X1, Y0, Y1;
    ptrdiff_t Stride;
    int32_t Element;
};
bool SubImageRect(const MipLevel* m, const PixelSpanInfo* span, SubRect* r) {
    if (!m->Data || !span) return false;
    const int64_t x = span->Dst.SkipPixels, y = span->Dst.SkipRows;
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int64_t x1 = x + span->Width < m->Width ? x + span->Width : m->Width;
    const int64_t y1 = y + span->Height < m->Height ? y + span->Height : m->Height;
    if (x0 >= x1 || y0 >= y1) return false;
    *r = SubRect{int32_t(x0), int32_t(x1), int32_t(y0), int32_t(y1), span->Dst.RowStride, span->Dst.GroupBytes};
    return true;
}

template <typename Convert, typename Address>
void StoreSubRect(MipLevel* m, const PixelSpanInfo* span, Convert convert, Address address) {
    SubRect r;
    if (!SubImageRect(m, span, &r)) return;
    const uint8_t* data = m->Data;
    StoreTexels(
        m, r.X0, r.X1, r.Y0, r.Y1,
        [&](int32_t y) { return data + ptrdiff_t(y) * r.Stride + ptrdiff_t(r.X0) * r.Element; }, convert, address);
}

// The whole level in storage order: each row follows the last.
template <typename Convert, typename Address>
void StoreWholeLevel(MipLevel* m, Convert convert, Address address) {
    const uint8_t* next = m->Data;
    StoreTexels(
        m, 0, m->Width, 0, m->Height, [&](int32_t) { return next; },
        [&](const uint8_t* source, uint8_t* destination) { return next = convert(source, destination); }, address);
}

// The formats whose conversion and address the stores compute in line.
struct InLineRgb565 {
    static const uint8_t* Convert(const uint8_t* s, uint8_t* d) { return hw_texel::RgbTo565(s, d); }
    static uint32_t Address(int32_t w, int32_t x, int32_t y) { return hw_texel::Offset16(w, x, y); }
};
struct InLineRgb8888 {
    static const uint8_t* Convert(const uint8_t* s, uint8_t* d) { return hw_texel::RgbTo8888(s, d); }
    static uint32_t Address(int32_t w, int32_t x, int32_t y) { return hw_texel::Offset32(w, x, y); }
};
struct InLineRgba8888 {
    static const uint8_t* Convert(const uint8_t* s, uint8_t* d) { return hw_texel::RgbaTo8888(s, d); }
    static uint32_t Address(int32_t w, int32_t x, int32_t y) { return hw_texel::Offset32(w, x, y); }
};
template <typename F>
auto InLineConvert() {
    return [](const uint8_t* s, uint8_t* d) { return F::Convert(s, d); };
}
template <typename F>
auto InLineAddress() {
    return [](int32_t w, int32_t x, int32_t y) { return F::Address(w, x, y); };
}

}  // namespace

void StoreTiledImage(TextureObject*, MipLevel* m) {
    const HwTexelConverter convert = LevelConverter(m);
    const HwTexelAddressProc address = LevelTexelAddress(m);
    if (!m->Data || !convert || !address) return;
    // The commonest formats go without a call per texel.
    if (convert == ConvertRgbaTo8888 && address == TiledTexelOffset32)
        StoreWholeLevel(m, InLineConvert<InLineRgba8888>(), InLineAddress<InLineRgba8888>());
    else if (convert == ConvertRgbTo8888 && address == TiledTexelOffset32)
        StoreWholeLevel(m, InLineConvert<InLineRgb8888>(), InLineAddress<InLineRgb8888>());
    else if (convert == ConvertRgbTo565 && address == TiledTexelOffset16)
        StoreWholeLevel(m, InLineConvert<InLineRgb565>(), InLineAddress<InLineRgb565>());
    else
        StoreWholeLevel(m, convert, address);
}

void StoreTiledSubImage(TextureObject*, MipLevel* m, PixelSpanInfo* span) {
    const HwTexelConverter convert = LevelConverter(m);
    const HwTexelAddressProc address = LevelTexelAddress(m);
    if (!convert || !address) return;
    StoreSubRect(m, span, convert, address);
}

void StoreTiledSubImage565(TextureObject*, MipLevel* m, PixelSpanInfo* span) {
    StoreSubRect(m, span, InLineConvert<InLineRgb565>(), InLineAddress<InLineRgb565>());
}

void StoreTiledSubImageRgb8888(TextureObject*, MipLevel* m, PixelSpanInfo* span) {
    StoreSubRect(m, span, InLineConvert<InLineRgb8888>(), InLineAddress<InLineRgb8888>());
}

void StoreTiledSubImageRgba8888(TextureObject*, MipLevel* m, PixelSpanInfo* span) {
    StoreSubRect(m, span, InLineConvert<InLineRgba8888>(), InLineAddress<InLineRgba8888>());
}

void NoSubImage(TextureObject*, MipLevel*, PixelSpanInfo*) {}

namespace {

enum : uint32_t { QarnBlockBytes = 8 };

// The blocks of the level's stream, block row after block row, to the chip
// copy; flipped visits the block rows from the last.
void StoreBlocks(MipLevel* m, bool flipped) {
    const HwTexelConverter convert = LevelConverter(m);
    const HwTexelAddressProc address = LevelTexelAddress(m);
    uint8_t* image = m->Chip.ChipImage;
    const uint8_t* source = m->Chip.QarnData;
    if (!convert || !address || !image || !source || m->Chip.ChipImageSize < QarnBlockBytes) return;
    const uint32_t last = m->Chip.ChipImageSize - QarnBlockBytes;
    const uint8_t* end = source + m->Chip.QarnDataSize;
    const HwTexelPlacement p = PlaceLevelTexels(m, true);
    const int32_t blockRows = (m->Height + 3) / 4;
    for (int32_t row = 0; row < blockRows; ++row) {
        const int32_t y = 4 * (flipped ? blockRows - 1 - row : row);
        for (int32_t x = 0; x < m->Width; x += 4) {
            if (end - source < ptrdiff_t(QarnBlockBytes)) return;
            int32_t px, py;
            PlaceTexel(p, x, y, &px, &py);
            const uint32_t offset = address(p.StoredWidth, m->Chip.ReplicaX + px, m->Chip.ReplicaY + py);
            if (offset <= last) convert(source, image + offset);
            source += QarnBlockBytes;
        }
    }
}

uint32_t BlockStreamBytes(int32_t width, int32_t height) {
    return uint32_t((width + 3) / 4) * uint32_t((height + 3) / 4) * QarnBlockBytes;
}

void FreeChipCopies(GLContext* gc, MipLevelChip& c) {
    if (c.QarnData) gc->Services.Free(gc, c.QarnData);
    if (c.ChipImage) gc->Services.Free(gc, c.ChipImage);
    c.QarnData = nullptr;
    c.ChipImage = nullptr;
    c.QarnDataSize = c.ChipImageSize = 0;
}

// Both copies of a level, zeroed; false, with neither kept, when either is refused.
bool AllocChipCopies(GLContext* gc, MipLevelChip& c, uint32_t dataSize, uint32_t imageSize) {
    FreeChipCopies(gc, c);
    c.QarnData = static_cast<uint8_t*>(gc->Services.Calloc(gc, 1, dataSize));
    c.ChipImage = static_cast<uint8_t*>(gc->Services.Calloc(gc, 1, size_t(imageSize) + 8));
    if (!c.QarnData || !c.ChipImage) {
        FreeChipCopies(gc, c);
        return false;
    }
    c.QarnDataSize = dataSize;
    c.ChipImageSize = imageSize;
    return true;
}

}  // namespace

void StoreCompressedImage(TextureObject*, MipLevel* m) { StoreBlocks(m, false); }

void StoreCompressedImageFlipped(TextureObject*, MipLevel* m) { StoreBlocks(m, true); }

void LayoutCompressedLevel(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    if (!gc || !span || !texture || !texture->Levels || level < 0 || level >= gc->Constants.MaxTextureLevels) return;
    MipLevel* m = texture->Levels[level];
    MipLevelChip& c = m->Chip;
    const uint8_t* blocks = static_cast<const uint8_t*>(span->Src.Data);
    const HwTexelConverter convert = LevelConverter(m);
    // Only a level of the 4-bit Qarn format is laid out in blocks.
    if (m->Border != 0 || !blocks || !convert || c.ChipBitsPerTexel != 4 || m->Width <= 0 || m->Height <= 0) return;
    const uint32_t bits = c.ChipBitsPerTexel;
    if (m->Width <= 4 && m->Height <= 4) {
        // One block, converted straight to the start of the copy.
        if (!AllocChipCopies(gc, c, 2 * bits, 2 * bits)) return;
        std::memcpy(c.QarnData, blocks, QarnBlockBytes);
        convert(c.QarnData, c.ChipImage);
        return;
    }
    const uint32_t w8 = uint32_t(m->Width < 8 ? 8 : m->Width), h8 = uint32_t(m->Height < 8 ? 8 : m->Height);
    uint32_t imageSize;
    if (h8 < 64) {
        // Less than one tile row: full tiles before the last column, the
        // last one only as far as the level reaches.
        const uint32_t n = (w8 - 1) / 64;
        imageSize = ((w8 - 64 * n) * h8 + 4096 * n) * bits / 8;
    } else {
        imageSize = w8 * h8 * bits / 8;
    }
    const uint32_t dataSize = BlockStreamBytes(m->Width, m->Height);
    if (!AllocChipCopies(gc, c, dataSize, imageSize)) return;
    std::memcpy(c.QarnData, blocks, dataSize);
    const int32_t w4 = m->Width < 4 ? 4 : m->Width, h4 = m->Height < 4 ? 4 : m->Height;
    c.StoredWidth = m->Width;
    c.StoredHeight = m->Height;
    c.RepeatX = uint8_t(w4 < 8 ? 8 / w4 : 1);
    c.RepeatY = uint8_t(h4 < 8 ? 8 / h4 : 1);
    c.ChipFoldRows = h4 < 8;
    const HwStoreImageProc store = LevelStoreImage(m);
    if (store) {
        for (int32_t i = 0; i < c.RepeatX; ++i) {
            for (int32_t j = 0; j < c.RepeatY; ++j) {
                c.ReplicaX = i * w4;
                c.ReplicaY = j * h4;
                store(texture, m);
            }
        }
    }
    c.ReplicaX = c.ReplicaY = 0;
}
