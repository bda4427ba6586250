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

// Only the index formats take GL_BITMAP, so every pixel is one bit.
void PackBitmapFromClient(GLContext* gc, uint32_t width, uint32_t height, const uint8_t* client, uint8_t* out) {
    const PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    const uint32_t rowLength = unpack.RowLength > 0 ? static_cast<uint32_t>(unpack.RowLength) : width;
    size_t rowBytes = (rowLength + 7u) / 8u;
    if (unpack.Alignment > 1) {
        const size_t alignment = static_cast<size_t>(unpack.Alignment);
        rowBytes = (rowBytes + alignment - 1u) / alignment * alignment;
    }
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

}  // namespace

void PackImageFromClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* client,
                           void* destination) {
    (void)format;
    if (type != GL_BITMAP || width <= 0 || height <= 0) return;
    PackBitmapFromClient(gc, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         static_cast<const uint8_t*>(client), static_cast<uint8_t*>(destination));
}

void ConvertPolygonStipple(GLContext* gc) {
    const uint8_t(*rows)[4] = gc->Attrib.PolygonStipple;
    for (int row = 0; row < 32; ++row) {
        const uint8_t* b = rows[row];
        gc->PolygonStippleWords[row] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                       static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
}
