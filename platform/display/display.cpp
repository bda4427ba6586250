// The display: the current mode and the screen image, which is the primary
// surface in the chip's video memory (offset 0, rows of 8,192 bytes, pixels
// in the mode's format). GDI fills it through ScreenFillRect; DirectDraw
// locks and blits it as the primary surface; tests and tools read it back.
//
// Where this differs from Windows:
// - One display. Modes: 8, 16, 24 or 32 bits per pixel, any size up to
//   8,192 bytes a row and 1,024 rows. 16 bits is 5:6:5; 24 and 32 bits are
//   8:8:8 (red highest). 8 bits has no palette: pixels are 3:3:2 colours.
// - A mode change clears the screen to black, loses every DirectDraw
//   surface, tells the window manager the new screen size and then sends
//   WM_DISPLAYCHANGE to the top-level windows. Setting the current mode
//   again changes nothing and sends nothing.
// - Mode changes and reading the screen are sync points of the chip's
//   linear views (platform/helvar/helvar_model.h).

#include "platform/control.h"
#include "platform/display/display_internal.h"
#include "platform/helvar/helvar_model.h"
#include "platform/internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::detail {

std::recursive_mutex& DisplayLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

namespace {

DisplayFormat FormatOf(int width, int height, int bits, bool rgb555 = false) {
    DisplayFormat f{width, height, bits, 0, 0, 0};
    if (bits == 16) {
        f.red = rgb555 ? 0x7C00 : 0xF800;
        f.green = rgb555 ? 0x03E0 : 0x07E0;
        f.blue = 0x001F;
    } else if (bits == 24 || bits == 32) {
        f.red = 0xFF0000;
        f.green = 0x00FF00;
        f.blue = 0x0000FF;
    }
    return f;
}

DisplayFormat& Mode() {
    static DisplayFormat* mode = new DisplayFormat(FormatOf(1024, 768, 16));
    return *mode;
}

int BytesOf(int bits) { return (bits + 7) / 8; }

int MaskShift(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }
int MaskBits(uint32_t mask) { return __builtin_popcount(mask); }

// The top bits of an 8-bit channel, placed under the mask.
uint32_t PackChannel(uint32_t value, uint32_t mask) {
    return ((value >> (8 - MaskBits(mask))) << MaskShift(mask)) & mask;
}

// A channel under the mask widened to 8 bits, its top bits repeated below.
uint32_t UnpackChannel(uint32_t pixel, uint32_t mask) {
    const int bits = MaskBits(mask);
    if (bits == 0) return 0;
    uint32_t v = (pixel & mask) >> MaskShift(mask);
    uint32_t wide = 0;
    for (int filled = 0; filled < 8; filled += bits) wide = (wide << bits) | v;
    const int total = ((8 + bits - 1) / bits) * bits;
    return (wide >> (total - 8)) & 0xFF;
}

uint32_t PixelOf(const DisplayFormat& f, uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (f.bits) {
        case 8:
            return (r & 0xE0) | ((g & 0xE0) >> 3) | (b >> 6);
        case 16:
            return PackChannel(r, f.red) | PackChannel(g, f.green) | PackChannel(b, f.blue);
        default:
            return rgb & 0xFFFFFF;
    }
}

uint32_t RgbOf(const DisplayFormat& f, uint32_t p) {
    switch (f.bits) {
        case 8: {
            const uint32_t r = p & 0xE0, g = (p << 3) & 0xE0, b = (p & 3) << 6;
            // Repeat the top bits downwards so that full channels read 255.
            return ((r | r >> 3 | r >> 6) << 16) | ((g | g >> 3 | g >> 6) << 8) | (b | b >> 2 | b >> 4 | b >> 6);
        }
        case 16:
            return (UnpackChannel(p, f.red) << 16) | (UnpackChannel(p, f.green) << 8) | UnpackChannel(p, f.blue);
        default:
            return p & 0xFFFFFF;
    }
}

uint8_t* PixelAddress(const DisplayFormat& f, int x, int y) {
    return ApertureMemory() + static_cast<uint32_t>(y) * HelvarRowBytes + static_cast<uint32_t>(x * BytesOf(f.bits));
}

}  // namespace

DisplayFormat CurrentDisplayFormat() {
    std::lock_guard<std::recursive_mutex> guard(DisplayLock());
    return Mode();
}

bool ScreenFillRect(const RECT& screenRect, uint32_t rgb) {
    std::lock_guard<std::recursive_mutex> guard(DisplayLock());
    const DisplayFormat& f = Mode();
    const LONG left = std::max<LONG>(screenRect.left, 0), top = std::max<LONG>(screenRect.top, 0);
    const LONG right = std::min<LONG>(screenRect.right, f.width), bottom = std::min<LONG>(screenRect.bottom, f.height);
    const uint32_t pixel = PixelOf(f, rgb);
    const int bytes = BytesOf(f.bits);
    for (LONG y = top; y < bottom; ++y)
        for (LONG x = left; x < right; ++x) std::memcpy(PixelAddress(f, x, y), &pixel, bytes);
    return true;
}

}  // namespace platform::detail

namespace platform {

using detail::DisplayFormat;

bool SetDisplayMode(int width, int height, int bits) {
    // 15 asks for 16 bits per pixel with 5:5:5 channels.
    const bool rgb555 = bits == 15;
    if (rgb555) bits = 16;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (width < 1 || height < 1 || height > static_cast<int>(HelvarPrimaryRows) ||
        width * detail::BytesOf(bits) > static_cast<int>(HelvarRowBytes))
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(detail::DisplayLock());
        DisplayFormat& mode = detail::Mode();
        const DisplayFormat wanted = detail::FormatOf(width, height, bits, rgb555);
        if (mode.width == width && mode.height == height && mode.bits == bits && mode.red == wanted.red) return true;
        const int rows = std::max(mode.height, height);
        // The chip's linear views give back what was written through them
        // before the screen is cleared, and show the cleared screen after.
        SyncChipViews();
        mode = wanted;
        detail::ChipVideoMemoryWriting(0, static_cast<uint32_t>(rows) * HelvarRowBytes);
        std::memset(detail::ApertureMemory(), 0, static_cast<size_t>(rows) * HelvarRowBytes);
        detail::DirectDrawModeChanged();
        SyncChipViews();
    }
    SetScreenSize(width, height);
    BroadcastDisplayChange(bits, width, height);
    return true;
}

DisplayMode CurrentDisplayMode() {
    const DisplayFormat f = detail::CurrentDisplayFormat();
    return DisplayMode{f.width, f.height, f.bits, f.red, f.green, f.blue};
}

ScreenImage ReadScreen() {
    std::lock_guard<std::recursive_mutex> guard(detail::DisplayLock());
    SyncChipViews();
    const DisplayFormat& f = detail::Mode();
    ScreenImage image;
    image.width = f.width;
    image.height = f.height;
    image.pixels.resize(static_cast<size_t>(f.width) * f.height);
    const int bytes = detail::BytesOf(f.bits);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, detail::PixelAddress(f, x, y), bytes);
            image.pixels[static_cast<size_t>(y) * f.width + x] = detail::RgbOf(f, p);
        }
    return image;
}

bool WriteScreenImage(const std::string& path) {
    const ScreenImage image = ReadScreen();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    bool ok = true;
    for (int y = 0; y < image.height && ok; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            row[3 * x] = static_cast<uint8_t>(p >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p);
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace platform
