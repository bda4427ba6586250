// The context's register shadows and their lazy emission to the chip.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// Initial shadows and prebuilt group headers.
void InitRegisterShadows(GLContext* gc);
// Everything but the buffer registers goes out again with the next primitive.
void MarkAllHwStateDirty(GLContext* gc);
// The dirty groups, a pending fog table and the scissor. False when the chip
// could not take them; the bits of what was not sent stay set.
bool FlushHwState(GLContext* gc);
// The whole register state but the buffer registers and the fog table.
bool ReemitHwState(GLContext* gc);
// The buffer registers and window bias from the current buffers, and the
// fog table when dirty (the BuffersMovedProc).
void UpdateHwBufferRegisters(GLContext* gc);
// The buffers' origins in their surfaces and the chip's coordinate bias,
// from the window's place on the screen; the buffer registers and the
// window's moves recompute them.
void UpdateBufferOrigins(GLContext* gc);
// A vertex-completion procedure: flushes once, then takes itself out.
void FlushHwStateOnce(GLContext* gc, VertexRecord* v, uint32_t needs);
// Refills the fog-table shadow for the fog mode; sizeCode is the vertex
// size code >> 11.
void BuildFogTable(GLContext* gc, uint32_t sizeCode);
// Rebuilds the fog table when the fog register wants one and sends it with
// a sync word; clears the fog-table dirty bit once sent.
bool SendFogTable(GLContext* gc);

// The chip scissor for the current state: inclusive minimum and maximum,
// false when nothing of the window is left to draw.
struct ChipScissorBox {
    int32_t MinX, MinY, MaxX, MaxY;
};
bool ComputeChipScissor(GLContext* gc, ChipScissorBox* box);
