// The chip's immediate primitives come after what the vertex buffer holds
// and after the register state they depend on.
#include "chip/hw_immediate.h"

#include <cstring>

#include "chip/chip_io.h"
#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"

void HwBeforeImmediatePrimitive(GLContext* gc) {
    HwState& hw = gc->Hw;
    if (hw.HwVertexStart && hw.HwVertexNext != hw.HwVertexStart) HwSendBufferedVertices(gc);
    if (hw.HwDirty0 | hw.HwDirty1 | hw.HwDirty2) FlushHwState(gc);
}

void HwSendWholeVertices(GLContext* gc, uint32_t command, const HwVertex* v, uint32_t n) {
    SendCommandWords(gc, &command, 1);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t words[sizeof(HwVertex) / 4];
        std::memcpy(words, &v[i], sizeof words);
        SendCommandWords(gc, words, sizeof(HwVertex) / 4);
        ChipDrainWriteBuffers();
    }
}

void HwScissorLeftToRects(GLContext* gc) { gc->Hw.HwDirty1 |= Dirty1ClipChanged | Dirty1VisibilityChanged; }
