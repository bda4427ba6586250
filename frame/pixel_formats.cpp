/*
 * Works out which pixel formats suit the current display mode and describes them to callers.
 * QueryDisplayFormat asks DirectDraw for the depth and colour masks, SelectDisplayPixelFormats
 * picks the templates of that depth, and DerivePixelFormatFlags fills in their flags and channel
 * layout in place. DrvDescribePixelFormat answers from the device's hook, or from GLemu when that
 * mode is on.
 */
#include "frame/pixel_formats.h"

#include <cstring>

#include "frame/direct_draw.h"
#include "frame/thread_state.h"
#include "glemu/glemu_frame.h"
#include "include/device_hooks.h"
#include "include/icd_interface.h"

namespace {

enum : uint32_t {
    PfdDoubleBuffer = 0x1,
    PfdDrawToWindow = 0x4,
    PfdDrawToBitmap = 0x8,
    PfdSupportGdi = 0x10,
    PfdNeedPalette = 0x80,
    PfdNeedSystemPalette = 0x100,
    PfdTypeColorIndex = 1,
    // 0x34 contains the window and GDI bits (0x4 and 0x10); 0x425 contains the double-buffer and
    // window bits (0x1 and 0x4).
    SingleBufferedFlags = 0x34,
    DoubleBufferedFlags = 0x425,
};

constexpr PIXELFORMATDESCRIPTOR Template(DWORD flags, BYTE colorBits, BYTE depthBits) {
    PIXELFORMATDESCRIPTOR d = {};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = flags;
    d.cColorBits = colorBits;
    d.cDepthBits = depthBits;
    return d;
}

// The length of the run of set bits from the lowest one, and its position.
void MaskToChannel(uint32_t mask, BYTE* bits, BYTE* shift) {
    *bits = *shift = 0;
    // A zero mask has no set bit to stop the next loop, which would run for ever.
    if (mask == 0) return;
    // For the mask 0x07E0 five shifts reach the first set bit, so shift is 5; the six set bits
    // that follow give bits 6.
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

}  // namespace

// Not const, because DerivePixelFormatFlags writes its results back into these entries.
PIXELFORMATDESCRIPTOR PixelFormatTemplates[PixelFormatTemplateCount] = {
    Template(SingleBufferedFlags, 32, 0),  Template(DoubleBufferedFlags, 32, 0),
    Template(SingleBufferedFlags, 32, 16), Template(DoubleBufferedFlags, 32, 16),
    Template(SingleBufferedFlags, 32, 24), Template(DoubleBufferedFlags, 32, 24),
    Template(SingleBufferedFlags, 16, 0),  Template(DoubleBufferedFlags, 16, 0),
    Template(SingleBufferedFlags, 16, 16), Template(DoubleBufferedFlags, 16, 16),
    Template(SingleBufferedFlags, 16, 24), Template(DoubleBufferedFlags, 16, 24),
};

// Returns 1 if the format can be used and 0 if not. The flags decided here are both set and
// cleared, so running it again on the same entry after a mode change leaves no stale ones.
int32_t DerivePixelFormatFlags(PIXELFORMATDESCRIPTOR* d, int32_t displayBits, uint32_t redMask, uint32_t greenMask,
                               uint32_t blueMask) {
    if (d->cColorBits == displayBits)
        d->dwFlags |= PfdDrawToWindow;
    else
        d->dwFlags &= ~PfdDrawToWindow;
    if (d->dwFlags & PfdDoubleBuffer) {
        d->dwFlags &= ~(PfdDrawToBitmap | PfdSupportGdi);
        // A double-buffered format has just lost bitmap drawing, so without window drawing it has
        // no target left. It is refused before its channels are filled in.
        if (!(d->dwFlags & PfdDrawToWindow)) return 0;
    } else {
        d->dwFlags |= PfdSupportGdi;
    }
    if (d->iPixelType != PfdTypeColorIndex && d->cColorBits == 8)
        d->dwFlags |= PfdNeedPalette | PfdNeedSystemPalette;
    else
        d->dwFlags &= ~(PfdNeedPalette | PfdNeedSystemPalette);
    if (d->cColorBits == 16 || d->cColorBits == 32) {
        MaskToChannel(redMask, &d->cRedBits, &d->cRedShift);
        MaskToChannel(greenMask, &d->cGreenBits, &d->cGreenShift);
        MaskToChannel(blueMask, &d->cBlueBits, &d->cBlueShift);
        // All bits go to red, green and blue as the display lays them out; no alpha is offered.
        d->cAlphaBits = d->cAlphaShift = 0;
    }
    if (displayBits < 9 || d->iPixelType != PfdTypeColorIndex) return 1;
    // Colour-index formats on a display deeper than 8 bits cannot draw to a window, so they remain
    // only if they can draw to a bitmap.
    d->dwFlags &= ~PfdDrawToWindow;
    return (d->dwFlags & (PfdDrawToWindow | PfdDrawToBitmap)) ? 1 : 0;
}

void SelectDisplayPixelFormats(PIXELFORMATDESCRIPTOR* templates, int32_t count, PIXELFORMATDESCRIPTOR** out,
                               int32_t* outCount) {
    *outCount = 0;
    if (count < 1) return;
    uint32_t red = 0, green = 0, blue = 0;
    // A failed query gives 0, which matches neither the 16-bit nor the 32-bit templates.
    const int32_t bits = QueryDisplayFormat(&red, &green, &blue);
    for (int32_t i = 0; i < count; ++i) {
        PIXELFORMATDESCRIPTOR* d = &templates[i];
        // The depth is compared first, so templates of another depth are not rewritten.
        if (d->cColorBits == bits && DerivePixelFormatFlags(d, bits, red, green, blue)) out[(*outCount)++] = d;
    }
}

// Returns the number of formats, also when descriptor is null and only the count is wanted.
DRV_EXPORT LONG WINAPI DrvDescribePixelFormat(HDC dc, LONG format, DWORD bytes, PIXELFORMATDESCRIPTOR* descriptor) {
    if (GLemuMode()) return GLemuDescribePixelFormat(dc, format, bytes, descriptor);
    PIXELFORMATDESCRIPTOR local = {};
    // Formats count from 1: 0 and below are outside the list.
    const int32_t index = descriptor && format > 0 ? format - 1 : -1;
    // The hook fills a full-size local, so a caller with a smaller structure gets just the bytes
    // it asked for.
    const int32_t count = CurrentDeviceHooks->DescribePixelFormat(descriptor ? &local : nullptr, index);
    if (count == 0) return 0;
    if (descriptor) memcpy(descriptor, &local, bytes < sizeof local ? bytes : sizeof local);
    return count;
}

// Returns the bits per pixel, or 0 on failure. The masks are written only on success, so callers
// should set them beforehand.
int32_t QueryDisplayFormat(uint32_t* redMask, uint32_t* greenMask, uint32_t* blueMask) {
    IDirectDraw* object = SharedDirectDraw;
    const bool temporary = object == nullptr;
    if (temporary && (DirectDrawCreate(nullptr, &object, nullptr) != DD_OK || !object)) return 0;
    DDSURFACEDESC mode = {};
    mode.dwSize = sizeof mode;
    mode.dwFlags = DDSD_PIXELFORMAT;
    int32_t bits = 0;
    if (object->GetDisplayMode(&mode) == DD_OK) {
        bits = static_cast<int32_t>(mode.ddpfPixelFormat.dwRGBBitCount);
        *redMask = mode.ddpfPixelFormat.dwRBitMask;
        *greenMask = mode.ddpfPixelFormat.dwGBitMask;
        *blueMask = mode.ddpfPixelFormat.dwBBitMask;
    }
    // Only an object created here is released; the shared one belongs to others.
    if (temporary) object->Release();
    return bits;
}
