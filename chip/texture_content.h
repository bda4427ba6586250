// Looks at the texels of the texture used for rendering for the two states
// the chip could draw but would draw unlike the software path.
#pragma once

#include <cstdint>

struct GLContext;

// 1 when level 1 does not look like a box-filtered reduction of level 0.
int32_t MipChainDiffersTest(GLContext* gc);
// 1 when the top-left corner of a 64 x 64 colour level 0 holds strong contrast.
int32_t TextureContrastTest(GLContext* gc);
// The largest minus the smallest of four bytes.
uint8_t ByteSpread4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
