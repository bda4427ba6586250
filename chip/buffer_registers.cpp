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

void UpdateBufferOrigins(GLContext* gc) {
    HwState& hw = gc->Hw;
    const BufferControl& control = gc->BufferControl;
    ColorBuffer& front = gc->FrontBuffer;
    BufferSet* set = gc->DrawableBuffers;
    // A window's first pixel on the screen starts the front buffer's lock,
    // and a window off the screen's left or top edge starts that far before
    // it. With the chip the front buffer starts at that pixel's tile, and
    // the back and depth surfaces hold the image where the pixel lies in it.
    int32_t originX = 0, originY = 0, edgeX = 0, edgeY = 0;
    if (set && set->ScreenWidth > 0) {
        const int32_t left = set->ClientLeft > 0 ? set->ClientLeft : 0;
        const int32_t top = set->ClientTop > 0 ? set->ClientTop : 0;
        edgeX = set->ClientLeft - left;
        edgeY = set->ClientTop - top;
        if (ChipAvailable(gc)) {
            const uint32_t elementSize = front.Base.BufferElementSize ? front.Base.BufferElementSize : 1;
            originX = static_cast<int32_t>((static_cast<uint32_t>(left) * elementSize & (ChipTileRowBytes - 1)) /
                                           elementSize);
            originY = static_cast<int32_t>(static_cast<uint32_t>(top) & (ChipTileRows - 1));
        }
    }
    front.Base.BufferOriginX = originX + edgeX;
    front.Base.BufferOriginY = originY + edgeY;
    if (set) {
        set->ImageOffsetX = originX;
        set->ImageOffsetY = originY;
    }
    if (gc->Visual.DoubleBuffered) {
        const bool moved = control.BuffersChanged & BufferMaskBack;
        gc->BackBuffer.Base.BufferOriginX = moved ? originX : 0;
        gc->BackBuffer.Base.BufferOriginY = moved ? originY : 0;
    }
    if (gc->Visual.HasDepth) {
        const bool moved = control.BuffersChanged & BufferMaskDepth;
        gc->DepthBufferObj.Base.BufferOriginX = moved ? originX : 0;
        gc->DepthBufferObj.Base.BufferOriginY = moved ? originY : 0;
    }
    // Chip coordinates count from the draw buffer's start.
    const BufferBase& draw = (gc->DrawColorBuffer ? gc->DrawColorBuffer : &front)->Base;
    hw.HwBiasX = (WindowBias - static_cast<float>(draw.BufferOriginX)) + 0.5f;
    hw.HwBiasY = (WindowBias - static_cast<float>(draw.BufferOriginY)) + 0.5f;
}

void UpdateHwBufferRegisters(GLContext* gc) {
    HwState& hw = gc->Hw;
    BufferControl& control = gc->BufferControl;
    ColorBuffer& front = gc->FrontBuffer;

    // The tile holding the window's first pixel on the screen.
    uint32_t tileOffset = 0;
    if (front.Base.BufferSurfaceBase) {
        const uint32_t offset = static_cast<uint32_t>(front.Base.BufferSurfaceBase - hw.PrimaryAddress);
        const uint32_t row = offset >> ChipScreenRowShift;
        const uint32_t byte = offset & ((1u << ChipScreenRowShift) - 1);
        const uint32_t pitch = static_cast<uint32_t>(front.Base.BufferPitch);
        tileOffset = (row & ~(ChipTileRows - 1)) * (pitch & ~(ChipTileRowBytes - 1)) +
                     (byte & ~(ChipTileRowBytes - 1)) * ChipTileRows;
        front.Base.BufferBaseAddress = hw.ApertureBase + tileOffset;
    }
    UpdateBufferOrigins(gc);

    DepthBuffer& depth = gc->DepthBufferObj;
    if (control.BuffersChanged & control.HeldLockMask & BufferMaskDepth) {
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
