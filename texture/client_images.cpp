/*
 * Copies images between client memory, laid out by the pixel-store settings, and tight internal
 * rows without padding. Reading works out the first byte and the extent in checked 64-bit
 * arithmetic, refuses an image that would run past the address space, and then copies bits or
 * whole elements. Internal bitmaps hold the leftmost pixel in the most significant bit, so client
 * data in the other bit order is reversed on the way. ImageSize gives the buffer size that callers
 * allocate before packing.
 */
#include "texture/client_images.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "include/gl_enums.h"
#include "texture/pixel_span.h"

namespace {

void RecordError(GLContext* gc, GLenum code) {
    // The first error is kept: a later one is dropped until ErrorCode is back to zero.
    if (gc->ErrorCode == 0) gc->ErrorCode = code;
}

// Bit n of the index becomes bit 7 - n of the entry, so 0x06 maps to 0x60. The table is built at
// compile time.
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
// The shift pushes ones down into the low byte and the cast drops the rest: n = 3 gives 0x1FE0,
// hence 0xE0, and n = 0 gives 0.
constexpr uint8_t HighMask(uint32_t n) { return static_cast<uint8_t>(0xFF00u >> n); }

// Bytes from one client bitmap row to the next under a pixel-store state.
size_t BitmapRowStride(const PixelStoreAttribs& store, uint32_t width) {
    // A positive RowLength replaces the width, which lets a narrow image be addressed inside a
    // wider one. With a width of 10, no RowLength and an alignment of 4, the 2 bytes needed become
    // a stride of 4.
    const uint32_t rowLength = store.RowLength > 0 ? static_cast<uint32_t>(store.RowLength) : width;
    size_t rowBytes = (rowLength + 7u) / 8u;
    if (store.Alignment > 1) {
        const size_t alignment = static_cast<size_t>(store.Alignment);
        rowBytes = (rowBytes + alignment - 1u) / alignment * alignment;
    }
    return rowBytes;
}

int64_t AlignUp(int64_t bytes, int32_t alignment) {
    if (alignment <= 1) return bytes;
    // Rounds up to a multiple: 5 bytes at alignment 4 give 8, and 8 stay 8.
    return (bytes + alignment - 1) / alignment * alignment;
}

// a x b + c in 64 bits; false when it does not fit.
bool MulAdd(int64_t a, int64_t b, int64_t c, int64_t* out) {
    int64_t product;
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, out);
}

// Whether [client + first, client + first + extent) lies in the address
// space; an image that reaches past it cannot be read.
bool Addressable(const void* client, int64_t first, int64_t extent) {
    const uint64_t base = reinterpret_cast<uintptr_t>(client);
    const uint64_t limit = uint64_t(UINTPTR_MAX);
    if (first < 0 || extent < 0) return false;
    // Compares by subtraction because base + first + extent could wrap round. The second
    // difference is evaluated only after the first test has shown that it cannot go below zero.
    return uint64_t(first) <= limit - base && uint64_t(extent) <= limit - base - uint64_t(first);
}

// Every pixel is components bits; rows of the output fill whole bytes.
void PackBitsFromClient(const PixelStoreAttribs& unpack, uint32_t bits, uint32_t rows, const uint8_t* start,
                        size_t rowBytes, uint32_t offset, uint8_t* out) {
    const bool lsbFirst = unpack.LsbFirst != 0;
    const uint32_t outBytes = (bits + 7u) / 8u;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* in = start + size_t(row) * rowBytes;
        uint32_t bitsLeft = bits;
        // The decrement stops at zero, as bitsLeft is unsigned and would otherwise wrap on the
        // last partial byte.
        for (uint32_t k = 0; k < outBytes; ++k, bitsLeft -= bitsLeft < 8u ? bitsLeft : 8u) {
            uint8_t b = lsbFirst ? BitReversal[in[k]] : in[k];
            if (offset) {
                // Each output byte joins the low bits of one input byte to the high bits of the
                // next. With offset 3 and 10 bits, byte 0 takes 5 bits from in[0] and 3 from
                // in[1]; byte 1 takes the last 2 from in[1] alone.
                b = static_cast<uint8_t>((b & LowMask(8u - offset)) << offset);
                // The next byte is read only when this one still lacks bits,
                // so the copy never reads past the client's row.
                if (bitsLeft > 8u - offset) {
                    const uint8_t next = lsbFirst ? BitReversal[in[k + 1]] : in[k + 1];
                    b |= static_cast<uint8_t>((next & HighMask(offset)) >> (8u - offset));
                }
            }
            // Clears the unused low bits of the last byte, so the padding in the output is zero
            // whatever the client memory held there.
            if (bitsLeft < 8u) b &= HighMask(bitsLeft);
            out[k] = b;
        }
        out += outBytes;
    }
}

bool PackBitmapImage(GLContext* gc, int64_t width, int64_t rows, int32_t components, const uint8_t* client,
                     uint8_t* out) {
    const PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    const int64_t rowLength = unpack.RowLength > 0 ? unpack.RowLength : width;
    const int64_t rowBytes = AlignUp((components * rowLength + 7) / 8, unpack.Alignment);
    // Skipped pixels are split into whole bytes, which go into the start address, and a remainder
    // of 0 to 7 bits, which is passed on as the offset.
    const int64_t skipBits = int64_t(components) * unpack.SkipPixels;
    const uint32_t offset = uint32_t(skipBits % 8);
    const int64_t bits = components * width;
    // The extent counts the last row only as far as its pixels reach, not its padding. With width
    // 10, one component, alignment 4, 3 rows, SkipRows 2 and SkipPixels 11, first is 2 * 4 + 1 = 9
    // and extent is 2 * 4 + 2 = 10.
    int64_t first = 0, extent = 0;
    const bool fits = MulAdd(unpack.SkipRows, rowBytes, skipBits / 8, &first) &&
                      MulAdd(rows - 1, rowBytes, (offset + bits + 7) / 8, &extent);
    if (!fits || bits > int64_t(UINT32_MAX) || rows > int64_t(UINT32_MAX) || !Addressable(client, first, extent)) {
        RecordError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    PackBitsFromClient(unpack, uint32_t(bits), uint32_t(rows), client + first, size_t(rowBytes), offset, out);
    return true;
}

// Reverses the bytes within each element and keeps the elements in order: 11 22 33 44 becomes 44
// 33 22 11. The byte count must be a multiple of elementBytes, and the two ranges must not
// overlap.
void CopyReversed(uint8_t* out, const uint8_t* in, int64_t bytes, int32_t elementBytes) {
    for (int64_t i = 0; i < bytes; i += elementBytes)
        for (int32_t b = 0; b < elementBytes; ++b) out[i + b] = in[i + elementBytes - 1 - b];
}

bool PackElementImage(GLContext* gc, int64_t width, int64_t height, int64_t depth, int32_t components,
                      int32_t elementBytes, const uint8_t* client, uint8_t* out) {
    const PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    const int64_t groupBytes = int64_t(components) * elementBytes;
    const int64_t rowLength = unpack.RowLength > 0 ? unpack.RowLength : width;
    // Client rows may be padded while output rows are not: 3 pixels of 3 bytes at alignment 4 are
    // read every 12 bytes and written every 9.
    const int64_t rowBytes = AlignUp(rowLength * groupBytes, unpack.Alignment);
    const int64_t tightRow = width * groupBytes;
    int64_t first = 0, extent = 0, tight = 0;
    const bool fits = MulAdd(unpack.SkipRows, rowBytes, int64_t(unpack.SkipPixels) * groupBytes, &first) &&
                      MulAdd(depth * height - 1, rowBytes, tightRow, &extent) && MulAdd(tightRow, height * depth, 0, &tight);
    if (!fits || !Addressable(client, first, extent) || tight > int64_t(SIZE_MAX)) {
        RecordError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    // Single-byte elements have nothing to swap, so they keep the plain copy even when SwapBytes
    // is set.
    const bool swap = unpack.SwapBytes && elementBytes > 1;
    const uint8_t* image = client + first;
    for (int64_t d = 0; d < depth; ++d, image += rowBytes * height) {
        // With no padding and no swap, a slice is one contiguous block and is copied in one go.
        if (!swap && rowBytes == tightRow) {
            std::memcpy(out, image, size_t(tightRow * height));
            out += tightRow * height;
            continue;
        }
        for (int64_t row = 0; row < height; ++row, out += tightRow) {
            const uint8_t* in = image + row * rowBytes;
            if (swap)
                CopyReversed(out, in, tightRow, elementBytes);
            else
                std::memcpy(out, in, size_t(tightRow));
        }
    }
    return true;
}

// A client byte can hold pixels of its neighbours (skip pixels, the end of a
// row), so each byte is merged under the mask of the pixels written to it.
void PackBitmapToClient(GLContext* gc, uint32_t width, uint32_t height, const uint8_t* in, uint8_t* client) {
    const PixelStoreAttribs& pack = gc->Attrib.Pixel.Pack;
    const size_t rowBytes = BitmapRowStride(pack, width);
    const uint32_t skipPixels = static_cast<uint32_t>(pack.SkipPixels);
    // Whole skipped bytes go into the start address, and the remaining 0 to 7 pixels become the
    // first bit position in each row.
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
            // Both masks follow the client's bit order, while the source is read from the most
            // significant bit. With 3 skipped pixels, a width of 10 and most significant bit
            // first, the two bytes are written under masks 0x1F and 0xF8.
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
        // A row that ends on a byte boundary has an empty mask here, and out then points past its
        // last byte, which must not be touched.
        if (mask) *out = static_cast<uint8_t>((*out & ~mask) | value);
    }
}

}  // namespace

int64_t ImageSize(GLsizei width, GLsizei height, GLenum format, GLenum type) {
    // An empty image has size 0, which BitmapProc tells apart from a size it can allocate.
    if (width <= 0 || height <= 0) return 0;
    const int64_t components = ComponentsPerFormat(format, type);
    const int64_t rowBytes = type == GL_BITMAP ? (int64_t(width) + 7) / 8 : int64_t(BytesPerElement(type)) * width;
    // Up to 2^66 bytes: saturated, far past any address space either way.
    const int64_t row = components * rowBytes;
    // The limit is tested by division, before the multiplication that could overflow.
    if (row != 0 && height > INT64_MAX / row) return INT64_MAX;
    return row * height;
}

bool PackImageFromClient(GLContext* gc, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                         const void* client, void* destination) {
    // Returns false without recording an error, unlike the range failures found further down.
    if (width <= 0 || height <= 0 || depth <= 0 || !client || !destination) return false;
    const int32_t components = ComponentsPerFormat(format, type);
    const uint8_t* in = static_cast<const uint8_t*>(client);
    uint8_t* out = static_cast<uint8_t*>(destination);
    // Bitmap slices follow each other like rows, so height and depth fold into one count: 4 rows
    // in 3 slices are packed as 12 rows.
    if (type == GL_BITMAP) return PackBitmapImage(gc, width, int64_t(height) * depth, components, in, out);
    const int32_t elementBytes = BytesPerElement(type);
    // A type with no element size cannot be laid out, so nothing is read or written.
    if (elementBytes == 0) return false;
    return PackElementImage(gc, width, height, depth, components, elementBytes, in, out);
}

bool PackImageFromClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const void* client, void* destination) {
    return PackImageFromClient(gc, width, height, 1, format, type, client, destination);
}

void PackImageToClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* source,
                         void* client) {
    (void)format;
    if (type != GL_BITMAP || width <= 0 || height <= 0) return;
    PackBitmapToClient(gc, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       static_cast<const uint8_t*>(source), static_cast<uint8_t*>(client));
}

// Builds each word by shifts, so the result does not depend on the host's byte order: bytes 80 00
// 00 01 give 0x80000001, with the first byte on top.
void ConvertPolygonStipple(GLContext* gc) {
    const uint8_t(*rows)[4] = gc->Attrib.PolygonStipple;
    for (int row = 0; row < 32; ++row) {
        const uint8_t* b = rows[row];
        gc->PolygonStippleWords[row] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                       static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
}
