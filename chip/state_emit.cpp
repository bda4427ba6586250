// Register groups go to the chip only when dirty, except the scissor, which
// every flush sends because clip and visibility changes do not mark it.
#include "chip/state_emit.h"

#include "chip/command_fifo.h"
#include "chip/fog_table.h"
#include "chip/helvar_regs.h"
#include "context/nop_proc.h"

namespace {

// Sends the shadow copies of the chip's registers, kept in gc->Hw, to the command FIFO.
// FlushHwState sends the groups whose dirty bits are set and clears a bit only after its
// reservation succeeded, so a failed group stays marked; ReemitHwState sends the texture, fog,
// control and scissor registers whatever the bits say. Each send first reserves room for the words
// that follow. InitRegisterShadows has to put the group headers in place before either runs. The
// scissor is worked out anew from the GL state at every send.
enum : uint32_t { ScissorTestEnable = 0x4000 };

bool SendTextureGroup(GLContext* gc) {
    if (!ReserveFifo(gc, TextureGroupWords)) return false;
    SendCommandWords(gc, gc->Hw.TextureRegs, TextureGroupWords);
    // The palette reload is asked for once: the bit went out with this send and leaves the shadow
    // so that the next one does not repeat it.
    gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)] &= ~TexFormatReloadPalette;
    return true;
}

// One register through the spare header, after a sync word when asked.
bool SendSingle(GLContext* gc, uint32_t reg, bool sync) {
    const uint32_t n = sync ? 3 : 2;
    if (!ReserveFifo(gc, n)) return false;
    // Leaves the shared header naming reg; FlushHwState resets it at its end.
    gc->Hw.HwHeader = RegisterWrite(reg, 1);
    uint32_t words[3];
    uint32_t* w = words;
    if (sync) *w++ = PipelineSyncCommand;
    *w++ = gc->Hw.HwHeader;
    *w++ = DrawReg(gc, reg);
    SendCommandWords(gc, words, n);
    return true;
}

bool SendScissor(GLContext* gc) {
    ChipScissorBox box;
    if (ComputeChipScissor(gc, &box)) {
        DrawReg(gc, RegScissorMin) = ScissorWord(box.MinX, box.MinY);
        DrawReg(gc, RegScissorMax) = ScissorWord(box.MaxX, box.MaxY);
    } else {
        // Minimum past maximum: the chip draws nothing.
        DrawReg(gc, RegScissorMin) = ScissorWord(1, 1);
        DrawReg(gc, RegScissorMax) = ScissorWord(0, 0);
    }
    if (!ReserveFifo(gc, ScissorGroupWords)) return false;
    gc->Hw.HwHeader = RegisterWrite(RegScissorMin, 2);
    const uint32_t words[3] = {gc->Hw.HwHeader, DrawReg(gc, RegScissorMin), DrawReg(gc, RegScissorMax)};
    SendCommandWords(gc, words, ScissorGroupWords);
    gc->Hw.HwHeader = RegisterWrite(0, 1);
    return true;
}

}  // namespace

bool SendFogTable(GLContext* gc) {
    // The table is rebuilt only for fog that is on and not per vertex; otherwise the words already
    // in the shadow are sent.
    if (DrawReg(gc, RegFog) & FogOn && !(DrawReg(gc, RegFog) & FogPerVertex)) {
        const uint32_t before = DrawReg(gc, RegFog);
        BuildFogTable(gc, (gc->ClientArrays.ArrayVertexSizeCode & 0x1800) >> 11);
        // The table's exponent lives in register 0x30.
        if (DrawReg(gc, RegFog) != before) gc->Hw.HwDirty0 |= Dirty0FogReg;
    }
    if (!ReserveFifo(gc, FogTableGroupWords)) return false;
    gc->Hw.HwDirty0 &= static_cast<uint8_t>(~Dirty0FogTable);
    const uint32_t sync = PipelineSyncCommand;
    SendCommandWords(gc, &sync, 1);
    // FogTableGroupWords counts the sync word as well, hence one less here.
    SendCommandWords(gc, gc->Hw.FogTableRegs, FogTableGroupWords - 1);
    return true;
}

void InitRegisterShadows(GLContext* gc) {
    HwState& hw = gc->Hw;
    hw.HwHeader = RegisterWrite(0, 1);
    // Element 0 of each group holds the header, which lets a group go out as one run of words.
    hw.TextureRegs[0] = TextureRegsHeader;
    hw.TextureRegs[TextureSlot(RegPaletteAddress)] = 0;
    hw.TextureRegs[TextureSlot(RegTextureConstant)] = 0xf000;
    hw.TextureRegs[TextureSlot(RegTextureAddress)] = 0;
    hw.TextureRegs[TextureSlot(RegTextureFormat)] = TexFormatFixedBits;
    hw.TextureRegs[TextureSlot(RegTextureFilter)] = TexFilterFixedBits | TexFilterFixedBit6;
    hw.FogTableRegs[0] = FogTableRegsHeader;
    for (uint32_t i = 1; i < 17; ++i) hw.FogTableRegs[i] = 0;
    hw.DrawRegs[0] = DrawRegsHeader;
    for (uint32_t i = 1; i < 8; ++i) hw.DrawRegs[i] = 0;
    // Must follow the loop, which clears these two registers as well.
    DrawReg(gc, RegDrawControl) = 4;
    DrawReg(gc, RegDepthControl) = 8;
}

void MarkAllHwStateDirty(GLContext* gc) {
    gc->Hw.HwDirty0 |= Dirty0MarkAll;
    gc->Hw.HwDirty1 = Dirty1MarkAll;
    gc->Hw.HwDirty2 |= Dirty2MarkAll;
}

bool FlushHwState(GLContext* gc) {
    HwState& hw = gc->Hw;
    if (hw.HwDirty0 & Dirty0TextureAny) {
        if (!SendTextureGroup(gc)) return false;
        hw.HwDirty0 &= static_cast<uint8_t>(~Dirty0TextureAny);
    }
    // A fog change waits for no buffer acquisition.
    if (hw.HwDirty0 & Dirty0FogTable)
        if (!SendFogTable(gc)) return false;
    if (hw.HwDirty0 & Dirty0FogReg) {
        if (!SendSingle(gc, RegFog, true)) return false;
        hw.HwDirty0 &= static_cast<uint8_t>(~Dirty0FogReg);
    }
    if (hw.HwDirty0 & Dirty0DrawControl) {
        // The sync word goes out only when asked for, and the request is dropped once it has been
        // sent.
        if (!SendSingle(gc, RegDrawControl, hw.HwDirty2 & Dirty2SyncBeforeDraw)) return false;
        hw.HwDirty2 &= static_cast<uint8_t>(~Dirty2SyncBeforeDraw);
        hw.HwDirty0 &= static_cast<uint8_t>(~Dirty0DrawControl);
    }
    if (hw.HwDirty1 & Dirty1DepthControl) {
        if (!SendSingle(gc, RegDepthControl, hw.HwDirty2 & Dirty2SyncBeforeDepth)) return false;
        hw.HwDirty2 &= static_cast<uint8_t>(~Dirty2SyncBeforeDepth);
        hw.HwDirty1 &= static_cast<uint8_t>(~Dirty1DepthControl);
    }
    if (!SendScissor(gc)) return false;
    hw.HwHeader = RegisterWrite(0, 1);
    hw.HwDirtyWord = 0;
    return true;
}

bool ReemitHwState(GLContext* gc) {
    HwState& hw = gc->Hw;
    if (!ReserveFifo(gc, 1)) return false;
    const uint32_t sync = PipelineSyncCommand;
    SendCommandWords(gc, &sync, 1);
    if (!SendTextureGroup(gc)) return false;
    if (!ReserveFifo(gc, 4)) return false;
    // Fog, draw control and depth control are consecutive registers, so one header with count 3
    // and three values, four words in all, is enough.
    hw.HwHeader = RegisterWrite(RegFog, 3);
    const uint32_t words[4] = {hw.HwHeader, DrawReg(gc, RegFog), DrawReg(gc, RegDrawControl),
                               DrawReg(gc, RegDepthControl)};
    SendCommandWords(gc, words, 4);
    if (!SendScissor(gc)) return false;
    hw.HwHeader = RegisterWrite(0, 1);
    // The fog table is not part of this send, so its dirty bit, if set, survives for the next
    // FlushHwState while the other bits are dropped.
    hw.HwDirty0 &= Dirty0FogTable;
    hw.HwDirty1 = 0;
    hw.HwDirty2 = 0;
    return true;
}

void FlushHwStateOnce(GLContext* gc, VertexRecord*, uint32_t) {
    if (gc->Hw.HwDirty0 | gc->Hw.HwDirty1 | gc->Hw.HwDirty2) FlushHwState(gc);
    // Entries 1 to 3 become no-ops, so further calls through them cost no state check until other
    // code fills them again. Entry 0 is left alone.
    for (int32_t i = 1; i < 4; ++i) gc->Procs.CompleteVertexProc[i] = NopAs<CompleteVertexProcType>();
}

bool ComputeChipScissor(GLContext* gc, ChipScissorBox* box) {
    int32_t x, y, width, height;
    if (gc->Attrib.Enable.EnableFlags & ScissorTestEnable) {
        const ScissorRect& s = gc->Attrib.Scissor;
        x = s.X, y = s.Y, width = s.Width, height = s.Height;
    } else {
        // The whole window: wide points and lines reach past the viewport,
        // and OpenGL draws what they reach.
        const BufferBase& window = gc->FrontBuffer.Base;
        x = 0, y = 0, width = window.BufferWidth, height = window.BufferHeight;
    }
    // Chip coordinates count from the draw buffer's start.
    const BufferBase& b = (gc->DrawColorBuffer ? gc->DrawColorBuffer : &gc->FrontBuffer)->Base;
    // Rows of the chip buffer run top-down from the window's origin in it.
    // The flip and the limits take the window's size, which the front
    // buffer has: a back surface has spare rows and columns past it.
    const BufferBase& window = gc->FrontBuffer.Base;
    const int64_t minX = int64_t(x) + b.BufferOriginX;
    // OpenGL counts rows from the bottom, the chip from the top. With a window height of 480, y =
    // 10, height = 100 and origin 0 the box runs from row 370 to row 469, both included. The
    // 64-bit sums keep large application values from wrapping.
    const int64_t minY = int64_t(window.BufferHeight) - y - height + b.BufferOriginY;
    int64_t maxX = minX + width - 1;
    int64_t maxY = minY + height - 1;
    int64_t loX = minX > 0 ? minX : 0;
    int64_t loY = minY > 0 ? minY : 0;
    // Never outside the window itself.
    if (loX < b.BufferOriginX) loX = b.BufferOriginX;
    if (loY < b.BufferOriginY) loY = b.BufferOriginY;
    const int64_t windowMaxX = int64_t(b.BufferOriginX) + window.BufferWidth - 1;
    const int64_t windowMaxY = int64_t(b.BufferOriginY) + window.BufferHeight - 1;
    if (maxX > windowMaxX) maxX = windowMaxX;
    if (maxY > windowMaxY) maxY = windowMaxY;
    if (maxX > int64_t(ScissorFieldMask)) maxX = ScissorFieldMask;
    if (maxY > int64_t(ScissorFieldMask)) maxY = ScissorFieldMask;
    // Tested after all limits, so a box lying wholly outside the window is caught too. The maxima
    // are inclusive: loX equal to maxX is one column. On false, box is left unwritten.
    if (width <= 0 || height <= 0 || loX > maxX || loY > maxY) return false;
    box->MinX = static_cast<int32_t>(loX);
    box->MinY = static_cast<int32_t>(loY);
    box->MaxX = static_cast<int32_t>(maxX);
    box->MaxY = static_cast<int32_t>(maxY);
    return true;
}
