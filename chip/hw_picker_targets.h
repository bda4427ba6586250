// What the chip's validation and pickers call in other parts of the driver.
// The parts built so far come from their own headers (the blend picker, the
// batched immediate-mode entries); the rest are declared weak: while a part
// is not linked in, its address is null and the caller does without it (for
// the texture and primitive procedures: the state goes to the software
// pipeline).
#pragma once

#include <cstdint>

#include "geometry/fast_path.h"
#include "include/gl_context.h"
#include "raster/blend.h"

#define PONTREL_HW_WEAK __attribute__((weak))

// The software picker of the texture group.
PONTREL_HW_WEAK void PickTextureProcs(GLContext* gc);

// What the texture validation needs of a texture object and its level 0.
// The texture code fills it; addresses are the processor's.
struct HwTextureView {
    int32_t Border;          // level 0
    int32_t Width, Height;   // level 0, powers of two
    uint32_t BaseFormat;     // level 0's GL base format; GL_COLOR_INDEX for paletted levels
    uint32_t ChipFormatCode; // level 0's chip texel format
    uint8_t* VramAddress;    // level 0 in video memory
    uint32_t ChipAddress;    // level 0 as the chip sees it, textures in AGP memory
    uint8_t MipChainDiffers;
    uint8_t HasPalette;       // a palette block in video memory
    uint8_t* VramPalette;
    uint32_t PaletteChipAddress;
    uint32_t PaletteCode;        // the colour table's chip palette code
    uint32_t PaletteBaseFormat;  // the colour table's base format
};
// 1 with the view filled; 0 when the object has no level 0 to draw with.
PONTREL_HW_WEAK int32_t DescribeHwTexture(GLContext* gc, TextureObject* texture, HwTextureView* view);
// 1 when the rendering texture's top-left corner holds strong contrast.
PONTREL_HW_WEAK int32_t TextureContrastTest(GLContext* gc);

#undef PONTREL_HW_WEAK
