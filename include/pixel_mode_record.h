// The pixel format of a context or drawable as the GL core reads it.
#pragma once

#include <cstdint>

struct PixelModeRecord {
    uint8_t RgbaMode;
    uint8_t IndexMode;
    uint8_t DoubleBuffered;
    uint8_t Stereo;
    uint8_t HasAccum;
    uint8_t HasDepth;
    uint8_t HasStencil;
    uint8_t Pad0;
    uint32_t RedBits, GreenBits, BlueBits, AlphaBits;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t ColorBits;
    uint32_t IndexBits;
    uint32_t AccumRedBits, AccumGreenBits, AccumBlueBits, AccumAlphaBits;
    uint32_t DepthBits;
    uint32_t StencilBits;
    uint32_t AuxBuffers;
    uint32_t DrawToBitmap;
    uint32_t Reserved;  // keeps the record at the 84 bytes every copy moves
};
static_assert(sizeof(PixelModeRecord) == 84, "mode record size");
