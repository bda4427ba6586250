// Chip primitives drawn once per visible rectangle of a covered window: the
// scissor of each rectangle, cut to the GL scissor and the window, goes out
// before the primitive's words.
#pragma once

#include <algorithm>
#include <cstdint>

#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/hw_vertex.h"
#include "chip/state_emit.h"
#include "frame/buffer_set.h"
#include "include/gl_context.h"

// A visible rectangle in vertex coordinates, a pixel wider on each side:
// the chip samples pixel centres at integer coordinates, so vertices whose
// box misses this one draw nothing in the rectangle.
struct HwRectReach {
    float MinX, MinY, MaxX, MaxY;
};

inline bool HwReaches(const HwRectReach& r, const HwVertex* v, uint32_t n) {
    float minX = v[0].X, maxX = v[0].X, minY = v[0].Y, maxY = v[0].Y;
    for (uint32_t i = 1; i < n; ++i) {
        minX = std::min(minX, v[i].X), maxX = std::max(maxX, v[i].X);
        minY = std::min(minY, v[i].Y), maxY = std::max(maxY, v[i].Y);
    }
    return maxX >= r.MinX && minX <= r.MaxX && maxY >= r.MinY && minY <= r.MaxY;
}

// Words before each rectangle's primitive: sync, header, minimum, maximum.
enum : uint32_t { HwRectRegisterWords = 4 };

// Runs send once per visible rectangle the n vertices from first reach,
// each time after setting the chip scissor to the rectangle within the GL
// scissor; rectangles outside it are skipped. reserve words are reserved
// before each rectangle's scissor words (0: no reservation). Stops when
// send returns false or the FIFO made no room.
template <typename Send>
void HwForEachVisibleRect(GLContext* gc, uint32_t reserve, const HwVertex* first, uint32_t n, Send send) {
    HwState& hw = gc->Hw;
    const BufferSet* set = gc->DrawableBuffers;
    ChipScissorBox clip;
    if (!set || !set->VisibleRects || !ComputeChipScissor(gc, &clip)) return;
    const BufferBase& draw = (gc->DrawColorBuffer ? gc->DrawColorBuffer : &gc->FrontBuffer)->Base;
    for (int32_t i = 0; i < set->VisibleRectCount; ++i) {
        const RECT& r = set->VisibleRects[i];
        const int32_t minX = std::max<int32_t>(r.left + draw.BufferOriginX, clip.MinX);
        const int32_t minY = std::max<int32_t>(r.top + draw.BufferOriginY, clip.MinY);
        const int32_t maxX = std::min<int32_t>(r.right + draw.BufferOriginX - 1, clip.MaxX);
        const int32_t maxY = std::min<int32_t>(r.bottom + draw.BufferOriginY - 1, clip.MaxY);
        if (minX > maxX || minY > maxY) continue;
        const HwRectReach reach{static_cast<float>(minX) - 1.0f, static_cast<float>(minY) - 1.0f,
                                static_cast<float>(maxX) + 1.0f, static_cast<float>(maxY) + 1.0f};
        if (!HwReaches(reach, first, n)) continue;
        if (reserve && !ReserveFifo(gc, reserve)) return;
        hw.HwHeader = RegisterWrite(RegScissorMin, 2);
        const uint32_t words[HwRectRegisterWords] = {PipelineSyncCommand, hw.HwHeader, ScissorWord(minX, minY),
                                                     ScissorWord(maxX, maxY)};
        SendCommandWords(gc, words, HwRectRegisterWords);
        hw.HwHeader = RegisterWrite(0, 1);
        if (!send(reach)) return;
    }
}
