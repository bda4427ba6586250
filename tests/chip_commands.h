// What the chip model saw of the driver's drawing.
#pragma once

#include <cstdint>

#include "chip/helvar_regs.h"
#include "platform/control.h"

// Vertex commands written to the triangle-list and strip headers since the
// chip's logs were last cleared.
inline uint32_t VertexCommandsSent() {
    uint32_t n = 0;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream())
        if ((w.offset == ChipTriangleListHeader || w.offset == ChipStripHeader) &&
            (w.value & 0xF0000000u) == VertexDataCommand)
            ++n;
    return n;
}
