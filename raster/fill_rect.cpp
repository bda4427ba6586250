// The fills break a rectangle into unaligned edge elements, stored one at a
// time, and runs of whole 32-bit words, which go 8 bytes per store.
#include "raster/fill_rect.h"

#include <cstdint>
#include <cstring>

#include "codegen/mmx_detect.h"
#include "codegen/mmx_fill.h"

namespace {

// memcpy makes no claim about the alignment or type of the memory at the address.
void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
void Store16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }

// count words from at; returns the address after them.
uint8_t* FillWords(uint8_t* at, uint32_t count, uint32_t value) {
    // These are the exponent bits of a double whose high word is value. 0x3F800000 gives 0x3F8 and
    // may go in pairs; 0xFFFFFFFF gives 0x7FF and goes word by word. Zero is a plain 0.0 and needs
    // no detour.
    const uint32_t exponent = (value >> 20) & 0x7FF;
    if (value != 0 && (exponent == 0 || exponent > 0x7FC)) {
        // As the high word of a double this would be a denormal, infinity or
        // NaN, which a floating-point copy need not keep bit for bit.
        for (uint32_t n = count % 8; n; --n, at += 4) Store32(at, value);
        for (uint32_t n = count / 8; n; --n, at += 32)
            for (int k = 0; k < 8; ++k) Store32(at + 4 * k, value);
        return at;
    }
    const uint64_t pattern = uint64_t(value) << 32 | value;
    // One single word brings a 4-byte aligned address to an 8-byte boundary. Six words from an
    // address ending in 4 become one word, two pairs and a last word.
    if (count && (reinterpret_cast<uintptr_t>(at) & 7)) {
        Store32(at, value);
        at += 4;
        --count;
    }
    for (uint32_t n = count / 2; n; --n, at += 8) std::memcpy(at, &pattern, sizeof pattern);
    if (count & 1) {
        Store32(at, value);
        at += 4;
    }
    return at;
}

// A count of zero stores nothing, which FillRect8 relies on for empty heads and tails.
void FillBytes(uint8_t* at, int32_t count, uint8_t value) {
    for (int32_t i = 0; i < count; ++i) at[i] = value;
}

}  // namespace

void FillRect32(GLContext* gc, void* dest, int32_t width, int32_t height, int32_t extra, uint32_t value) {
    if (width <= 0 || height <= 0) return;
    uint8_t* at = static_cast<uint8_t*>(dest);
    const uint32_t words = uint32_t(width);
    if (IsMMXAvailable()) {
        // Without a generated fill the code drops through to the plain loops below.
        if (const void* entry = PrepareMMXFill(gc)) {
            if (extra == 0) {
                CallMMXFill(entry, at, value, words * uint32_t(height));
            } else {
                // The call returns the address after the words it wrote, as FillWords does, so
                // adding extra reaches the next row.
                for (int32_t row = 0; row < height; ++row) at = CallMMXFill(entry, at, value, words) + extra;
            }
            // MMX registers share storage with the x87 ones, so the state is ended once, after the
            // last run.
            EndMMXFill();
            return;
        }
    }
    if (extra == 0) {
        FillWords(at, words * uint32_t(height), value);
        return;
    }
    for (int32_t row = 0; row < height; ++row) at = FillWords(at, words, value) + extra;
}

void FillRect16(GLContext* gc, void* dest, int32_t width, int32_t height, int32_t extra, uint32_t value) {
    if (width <= 0 || height <= 0) return;
    uint8_t* at = static_cast<uint8_t*>(dest);
    const uint16_t pixel = uint16_t(value);
    // Puts the pixel in both halves: 0x1234 becomes 0x12341234.
    const uint32_t word = uint32_t(pixel) * 0x10001u;
    if (extra == 0) {
        uint32_t count = uint32_t(width) * uint32_t(height);
        // Ten pixels starting 2 bytes past a word boundary become one pixel, four words and one
        // last pixel.
        if (reinterpret_cast<uintptr_t>(at) & 3) {
            Store16(at, pixel);
            at += 2;
            --count;
        }
        const uint32_t words = count / 2;
        FillRect32(gc, at, int32_t(words), 1, 0, word);
        if (count & 1) Store16(at + 4 * words, pixel);
        return;
    }
    // Taken before width and extra change, as the edge columns still step by the full row.
    const int32_t stride = width * 2 + extra;
    if (reinterpret_cast<uintptr_t>(at) & 3) {
        for (int32_t row = 0; row < height; ++row) Store16(at + row * stride, pixel);
        at += 2;
        --width;
        extra += 2;
    }
    // Each column taken off adds its 2 bytes to extra, so the stride holds: width 6 with extra 4
    // goes to 5 and 6, then 4 and 8, 16 bytes throughout.
    if (width & 1) {
        uint8_t* last = at + (width - 1) * 2;
        for (int32_t row = 0; row < height; ++row) Store16(last + row * stride, pixel);
        --width;
        extra += 2;
    }
    FillRect32(gc, at, width / 2, height, extra, word);
}

void FillRect8(GLContext* gc, void* dest, int32_t width, int32_t height, int32_t extra, uint32_t value) {
    if (width <= 0 || height <= 0) return;
    uint8_t* at = static_cast<uint8_t*>(dest);
    const uint8_t pixel = uint8_t(value);
    const uint32_t word = uint32_t(pixel) * 0x01010101u;
    // The edges are single byte stores, so no byte outside the rectangle is
    // read or written.
    const int32_t head = int32_t((4 - (reinterpret_cast<uintptr_t>(at) & 3)) & 3);
    if (extra == 0) {
        const int64_t count = int64_t(width) * height;
        // The head can be 3 bytes, so a shorter run could be overrun by it. From 4 bytes on the
        // head fits, though no whole word may remain, and FillRect32 ignores a width of 0.
        if (count <= 3) {
            FillBytes(at, int32_t(count), pixel);
            return;
        }
        FillBytes(at, head, pixel);
        const int64_t rest = count - head;
        const int32_t words = int32_t(rest / 4);
        FillRect32(gc, at + head, words, 1, 0, word);
        FillBytes(at + head + int64_t(words) * 4, int32_t(rest & 3), pixel);
        return;
    }
    const int32_t stride = width + extra;
    if (width <= 3) {
        for (int32_t row = 0; row < height; ++row) FillBytes(at + row * stride, width, pixel);
        return;
    }
    // A width of 10 with a head of 1 gives two words and a tail of 1.
    const int32_t words = (width - head) / 4;
    const int32_t tail = (width - head) & 3;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* line = at + row * stride;
        FillBytes(line, head, pixel);
        FillBytes(line + width - tail, tail, pixel);
    }
    // Head and tail are added to extra because the word fill must step over them between rows.
    FillRect32(gc, at + head, words, height, extra + head + tail, word);
}
