// The context's register shadows and their lazy emission to the chip.
#pragma once

#include <cstdint>

#include "chip/helvar_regs.h"
#include "include/gl_context.h"

// The shadow of a register of the DrawRegs group (0x30..0x36).
inline uint32_t& DrawReg(GLContext* gc, uint32_t reg) { return gc->Hw.DrawRegs[DrawSlot(reg)]; }

// Initial shadows and prebuilt group headers.
void InitRegisterShadows(GLContext* gc);
// Everything but the buffer registers goes out again with the next primitive.
void MarkAllHwStateDirty(GLContext* gc);
// The dirty groups, a pending fog table and the scissor. False when the chip
// could not take them; the bits of what was not sent stay set.
bool FlushHwState(GLContext* gc);
// The whole register state but the buffer registers and the fog table.
bool ReemitHwState(GLContext* gc);
// A vertex-completion procedure: flushes once, then takes itself out.
void FlushHwStateOnce(GLContext* gc, VertexRecord* v, uint32_t needs);
// Rebuilds the fog table when the fog register wants one and sends it with
// a sync word; clears the fog-table dirty bit once sent.
bool SendFogTable(GLContext* gc);

// The chip scissor for the current state: inclusive minimum and maximum,
// false when nothing of the window is left to draw.
struct ChipScissorBox {
    int32_t MinX, MinY, MaxX, MaxY;
};
bool ComputeChipScissor(GLContext* gc, ChipScissorBox* box);
