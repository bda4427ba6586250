#include "texture/client_images.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "include/gl_enums.h"

namespace {

constexpr std::array<uint8_t, 256> MakeBitReversal() {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reversed = 0;
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (i & (1u << bit)) reversed |= 0x80u >> bit;
        table[i] = static_cast<uint8_t>(reversed);
    }
    return table;
}

constexpr std::array<uint8_t, 256> BitReversal = MakeBitReversal();

// n = 0..8: the low n bits, the high n bits.
constexpr uint8_t LowMask(uint32_t n) { return static_cast<uint8_t>((1u << n) - 1u); }
constexpr uint8_t HighMask(uint32_t n) { return static_cast<uint8_t>(0xFF00u >> n); }

// Bytes from one client bitmap row to the next under a pixel-store state.
size_t BitmapRowStride(const PixelStoreAttribs& store, uint32_t width) {
    const uint32_t rowLength = store.RowLength > 0 ? static_cast<uint32_t>(store.RowLength) : width;
    size_t rowBytes = (rowLength + 7u) / 8u;
    if (store.Alignment > 1) {
        const size_t alignment = static_cast<size_t>(store.Alignment);
        rowBytes = (rowBytes + alignment - 1u) / alignment * alignment;
    }
    return rowBytes;
}

// Only the index formats take GL_BITMAP, so every pixel is one bit.
void PackBitmapFromClient(GLContext* gc, uint32_t width, uint32_t height, const uint8_t* client, uint8_t* out) {
    const PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    const size_t rowBytes = BitmapRowStride(unpack, width);
    const uint32_t skipPixels = static_cast<uint32_t>(unpack.SkipPixels);
    const uint8_t* start = client + static_cast<size_t>(unpack.SkipRows) * rowBytes + skipPixels / 8u;
    const uint32_t offset = skipPixels % 8u;
    const bool lsbFirst = unpack.LsbFirst != 0;
    const uint32_t outBytes = (width + 7u) / 8u;

    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = start + row * rowBytes;
        uint32_t bitsLeft = width;
        for (uint32_t k = 0; k < outBytes; ++k, bitsLeft -= 8u) {
            uint8_t b = lsbFirst ? BitReversal[in[k]] : in[k];
            if (offset) {
                b = static_cast<uint8_t>((b & LowMask(8u - offset)) << offset);
                // The next byte is read only when this one still lacks bits,
                // so the copy never reads past the client's row.
                if (bitsLeft > 8u - offset) {
                    const uint8_t next = lsbFirst ? BitReversal[in[k + 1]] : in[k + 1];
                    b |= static_cast<uint8_t>((next & HighMask(offset)) >> (8u - offset));
                }
            }
            if (bitsLeft < 8u) b &= HighMask(bitsLeft);
            out[k] = b;
        }
        out += outBytes;
    }
}

// A client byte can hold pixels of its neighbours (skip pixels, the end of a
// row), so each byte is merged under the mask of the pixels written to it.
void PackBitmapToClient(GLContext* gc, uint32_t width, uint32_t height, const uint8_t* in, uint8_t* client) {
    const PixelStoreAttribs& pack = gc->Attrib.Pixel.Pack;
    const size_t rowBytes = BitmapRowStride(pack, width);
    const uint32_t skipPixels = static_cast<uint32_t>(pack.SkipPixels);
    uint8_t* start = client + static_cast<size_t>(pack.SkipRows) * rowBytes + skipPixels / 8u;
    const uint32_t offset = skipPixels % 8u;
    const bool lsbFirst = pack.LsbFirst != 0;
    const uint32_t inBytes = (width + 7u) / 8u;

    for (uint32_t row = 0; row < height; ++row, in += inBytes) {
        uint8_t* out = start + row * rowBytes;
        uint32_t bit = offset;  // place of the next pixel in *out, counted in pixel order
        uint8_t value = 0;
        uint8_t mask = 0;
        for (uint32_t k = 0; k < width; ++k) {
            const uint8_t place = static_cast<uint8_t>(lsbFirst ? 1u << bit : 0x80u >> bit);
            mask |= place;
            if (in[k / 8u] & (0x80u >> (k % 8u))) value |= place;
            if (++bit == 8u) {
                *out = mask == 0xFF ? value : static_cast<uint8_t>((*out & ~mask) | value);
                ++out;
                bit = 0;
                value = mask = 0;
            }
        }
        if (mask) *out = static_cast<uint8_t>((*out & ~mask) | value);
    }
}

}  // namespace

void PackImageFromClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* client,
                           void* destination) {
    (void)format;
    if (type != GL_BITMAP || width <= 0 || height <= 0) return;
    PackBitmapFromClient(gc, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         static_cast<const uint8_t*>(client), static_cast<uint8_t*>(destination));
}

void PackImageToClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* source,
                         void* client) {
    (void)format;
    if (type != GL_BITMAP || width <= 0 || height <= 0) return;
    PackBitmapToClient(gc, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       static_cast<const uint8_t*>(source), static_cast<uint8_t*>(client));
}

void ConvertPolygonStipple(GLContext* gc) {
    const uint8_t(*rows)[4] = gc->Attrib.PolygonStipple;
    for (int row = 0; row < 32; ++row) {
        const uint8_t* b = rows[row];
        gc->PolygonStippleWords[row] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                       static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
}
