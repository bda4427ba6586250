// The emulation's Qarn encoder as the texture code calls it. Stand-in
// declarations until the encoder's own header is merged: weak, so a build
// without the encoder links and compresses nothing.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

// Encodes the source into blocks and fills the output description; false
// when the encoder gave up on the image.
__attribute__((weak)) bool QarnEncodeImage(const DDSURFACEDESC* source, const uint8_t* palette, DDSURFACEDESC* output,
                                           void* blocks, uint32_t flags, const float* weights);
// The threshold of the one-bit-alpha input mode.
void QarnSetAlphaThreshold(uint32_t value);
