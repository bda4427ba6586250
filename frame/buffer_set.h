// The buffers of one drawable.
#pragma once

#include <cstdint>

#include "include/pixel_mode_record.h"

struct BufferSet {
    PixelModeRecord* Visual;
    int32_t ClientLeft;  // client area's left edge on the screen, copied at each geometry refresh
    int32_t Width, Height;
    uint32_t YInverted;
    // The surfaces, visible rectangles and drawable services join here with
    // the window buffers.
};
