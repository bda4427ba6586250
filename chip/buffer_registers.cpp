// The buffer registers and window bias follow the buffers' places in video
// memory, so they are recomputed whenever the buffers are acquired anew.
#include "chip/buffer_registers.h"

#include "chip/chip_io.h"
#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/state_emit.h"
#include "frame/buffer_set.h"

namespace {

constexpr float WindowBias = 6144.0f;

}  // namespace

void UpdateHwBufferRegisters(GLContext* gc) {
    HwState& hw = gc->Hw;
    BufferControl& control = gc->BufferControl;
    ColorBuffer& front = gc->FrontBuffer;

    // Where the window's image starts in the front buffer's tiles.
    uint32_t tileOffset = 0;
    int32_t originX = 0, originY = 0;
    if (front.Base.BufferSurfaceBase) {
        const uint32_t offset = static_cast<uint32_t>(front.Base.BufferSurfaceBase - hw.PrimaryAddress);
        const uint32_t row = offset >> ChipScreenRowShift;
        const uint32_t byte = offset & ((1u << ChipScreenRowShift) - 1);
        const uint32_t pitch = static_cast<uint32_t>(front.Base.BufferPitch);
        tileOffset = (row & ~(ChipTileRows - 1)) * (pitch & ~(ChipTileRowBytes - 1)) +
                     (byte & ~(ChipTileRowBytes - 1)) * ChipTileRows;
        const uint32_t elementSize = front.Base.BufferElementSize ? front.Base.BufferElementSize : 1;
        originX = static_cast<int32_t>((byte & (ChipTileRowBytes - 1)) / elementSize);
        originY = static_cast<int32_t>(row & (ChipTileRows - 1));
        front.Base.BufferBaseAddress = hw.ApertureBase + tileOffset;
    }
    front.Base.BufferOriginX = originX;
    front.Base.BufferOriginY = originY;
    if (BufferSet* set = gc->DrawableBuffers) {
        set->ImageOffsetX = originX;
        set->ImageOffsetY = originY;
    }
    hw.HwBiasX = (WindowBias - static_cast<float>(originX)) + 0.5f;
    hw.HwBiasY = (WindowBias - static_cast<float>(originY)) + 0.5f;

    if (gc->Visual.DoubleBuffered) {
        const bool moved = control.BuffersChanged & BufferMaskBack;
        gc->BackBuffer.Base.BufferOriginX = moved ? originX : 0;
        gc->BackBuffer.Base.BufferOriginY = moved ? originY : 0;
    }

    DepthBuffer& depth = gc->DepthBufferObj;
    if (control.BuffersChanged & control.HeldLockMask & BufferMaskDepth) {
        depth.Base.BufferOriginX = originX;
        depth.Base.BufferOriginY = originY;
        uint32_t& reg = DrawReg(gc, RegDepthBuffer);
        const uint32_t pitch = static_cast<uint32_t>(depth.Base.BufferPitch);
        uint32_t value = (ApertureOffset(hw.ApertureBase, depth.Base.BufferBaseAddress) >> ChipOffsetShift) & DepthBufferOffsetMask;
        if (depth.Base.BufferElementSize == 4)
            value |= DepthBuffer32Bit | ((((pitch >> 2) + 31) >> 5) << DepthBufferPitchShift & DepthBufferPitchMask);
        else
            value |= (((pitch >> 1) + 63) >> 6) << DepthBufferPitchShift & DepthBufferPitchMask;
        reg = value;
    }

    if (ColorBuffer* draw = gc->DrawColorBuffer) {
        uint32_t& reg = DrawReg(gc, RegColorBuffer);
        const uint32_t rowLength = static_cast<uint32_t>(draw->Base.BufferOuterWidth);
        uint32_t format = 0, pitchField = 0;
        bool known = true;
        if (draw->PixelFormatCode == 5) {
            format = ColorBufferFormat16;
            pitchField = (rowLength + 63) >> 6;
        } else if (draw->PixelFormatCode == 10) {
            format = ColorBufferFormat32;
            pitchField = (rowLength + 31) >> 5;
        } else {
            known = false;
        }
        if (known) {
            uint32_t offsetField;
            if (draw == &front) {
                offsetField = tileOffset >> ChipOffsetShift;
                // A window hanging off the screen's left edge.
                const int32_t screenX = gc->DrawableBuffers ? gc->DrawableBuffers->ClientLeft : 0;
                if (screenX < 0) {
                    front.Base.BufferOriginX += screenX;
                    hw.HwBiasX -= static_cast<float>(screenX);
                }
            } else {
                offsetField = ApertureOffset(hw.ApertureBase, draw->Base.BufferBaseAddress) >> ChipOffsetShift;
            }
            reg = (pitchField & ColorBufferPitchMask) | (offsetField << ColorBufferOffsetShift & ColorBufferOffsetMask) |
                  format << ColorBufferFormatShift;
        }
    }

    if (ReserveFifo(gc, BufferGroupWords)) {
        hw.HwHeader = RegisterWrite(RegDepthBuffer, 2);
        const uint32_t words[4] = {PipelineSyncCommand, hw.HwHeader, DrawReg(gc, RegDepthBuffer),
                                   DrawReg(gc, RegColorBuffer)};
        SendCommandWords(gc, words, BufferGroupWords);
        hw.HwHeader = RegisterWrite(0, 1);
    } else {
        hw.HwDirty1 |= Dirty1BufferRegs;  // again at the next lock
    }

    if (hw.HwDirty0 & Dirty0FogTable) SendFogTable(gc);
}
