// The fill procedures only append to the buffer; everything that reaches
// the chip's vertex port goes out from here. A command of a triangle list
// ends by repeating its last vertex, a strip ends with a one-vertex
// command; the chip expects both.
#include "chip/hw_vertex_buffer.h"

#include <algorithm>
#include <cstring>

#include "chip/chip_io.h"
#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/hw_visible_rects.h"
#include "chip/state_emit.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"

namespace {

enum : uint32_t {
    VertexWords = sizeof(HwVertex) / 4,
    BatchVertices = 64,     // vertices per port burst, 2 KB of stack
};

// The port takes the vertices as one burst per batch rather than one call
// per vertex; the write buffers are drained after each burst.
void SendVertices(uint32_t port, const HwVertex* v, uint32_t count) {
    uint32_t words[BatchVertices * VertexWords];
    while (count > 0) {
        const uint32_t k = std::min<uint32_t>(count, BatchVertices);
        std::memcpy(words, v, k * sizeof(HwVertex));
        ChipWritePort(port, words, k * VertexWords);
        ChipDrainWriteBuffers();
        v += k;
        count -= k;
    }
}

uint32_t Buffered(const HwState& hw) {
    return hw.HwVertexStart ? static_cast<uint32_t>(hw.HwVertexNext - hw.HwVertexStart) : 0;
}

void Call(ContextProc proc, GLContext* gc) {
    if (proc) proc(gc);
}

// Commands of at most 252 vertices plus the repeated last one. False when
// the FIFO made no room: the rest is not sent.
bool SendTriangleList(GLContext* gc, const HwVertex* first, uint32_t n, bool waiting) {
    const HwState& hw = gc->Hw;
    const uint32_t header = ChipAddress(hw.ApertureBase, ChipTriangleListHeader);
    while (n > 0) {
        const uint32_t k = std::min<uint32_t>(n, HwTriangleListMax);
        if (waiting && !ReserveFifo(gc, VertexWords * k + 9)) return false;
        ChipWrite32(header, VertexData(VertexKindTriangles, k + 1, 0));
        SendVertices(hw.VertexPort, first, k);
        SendVertices(hw.VertexPort, first + k - 1, 1);
        first += k;
        n -= k;
    }
    return true;
}

// Commands of at most 255 vertices, pairs through the pair port, then the
// closing one-vertex command. A command after the first starts again from
// the two vertices before it: a chip that draws each command as a strip of
// its own still draws the triangles across the split, and one that carries
// the strip on draws two of zero area there. Each command reserves its
// header and vertex words, as triangle lists do; the pair words go to
// video memory, not the FIFO. False when the FIFO made no room: the rest is
// not sent.
bool SendStrip(GLContext* gc, const HwVertex* first, uint32_t n) {
    const HwState& hw = gc->Hw;
    const uint32_t header = ChipAddress(hw.ApertureBase, ChipStripHeader);
    const uint32_t pairWord = ChipAddress(hw.ApertureBase, ChipStripPairWord);
    const uint32_t pairPort = hw.VertexPort + (ChipVertexPairPort - ChipVertexPortOffset);
    const HwVertex* last = first + n - 1;
    for (;;) {
        const uint32_t k = std::min<uint32_t>(n, HwStripMax);
        if (!ReserveFifo(gc, VertexWords * k + 1)) return false;
        ChipWrite32(header, VertexData(VertexKindStrip, k, 0));
        uint32_t i = 0;
        for (; i + 1 < k; i += 2) {
            ChipWrite32(pairWord, 0);
            SendVertices(pairPort, first + i, 2);
        }
        if (i < k) SendVertices(hw.VertexPort, first + i, 1);
        if (k == n) break;
        first += k - 2;
        n -= k - 2;
    }
    if (!ReserveFifo(gc, VertexWords + 1)) return false;
    ChipWrite32(header, VertexData(VertexKindTriangles, 1, 0));
    SendVertices(hw.VertexPort, last, 1);
    return true;
}

// The triangles of the list that reach the rectangle, in their order, in
// commands as full as the whole list's.
bool SendTrianglesReaching(GLContext* gc, const HwVertex* first, uint32_t n, const HwRectReach& reach, bool waiting) {
    HwVertex run[HwTriangleListMax];
    uint32_t k = 0;
    for (uint32_t i = 0; i + 3 <= n; i += 3) {
        if (!HwReaches(reach, first + i, 3)) continue;
        std::memcpy(run + k, first + i, 3 * sizeof(HwVertex));
        k += 3;
        if (k == HwTriangleListMax) {
            if (!SendTriangleList(gc, run, k, waiting)) return false;
            k = 0;
        }
    }
    return k == 0 || SendTriangleList(gc, run, k, waiting);
}

// Triangles of a strip that miss the rectangle between two that reach it
// are sent anyway when there are at most this many: a new strip costs
// about as much as these.
enum : uint32_t { StripGapKept = 3 };

// The parts of the strip whose triangles reach the rectangle, each as a
// strip of its own from its first triangle's vertices.
bool SendStripReaching(GLContext* gc, const HwVertex* first, uint32_t n, const HwRectReach& reach) {
    uint32_t runFirst = 0, runLast = 0;
    bool inRun = false;
    for (uint32_t t = 0; t + 3 <= n; ++t) {
        if (!HwReaches(reach, first + t, 3)) continue;
        if (inRun && t - runLast > StripGapKept + 1) {
            if (!SendStrip(gc, first + runFirst, runLast - runFirst + 3)) return false;
            inRun = false;
        }
        if (!inRun) runFirst = t, inRun = true;
        runLast = t;
    }
    return !inRun || SendStrip(gc, first + runFirst, runLast - runFirst + 3);
}

// Empties the buffer and hands what it held to send, when the chip can
// take it.
template <typename Send>
void TakeBuffer(GLContext* gc, Send send) {
    HwState& hw = gc->Hw;
    const uint32_t n = Buffered(hw);
    hw.HwVertexNext = hw.HwVertexStart;
    if (n > 0 && ChipAvailable(gc)) send(hw.HwVertexStart, n);
}

void FlushTriangles(GLContext* gc, bool waiting) {
    TakeBuffer(gc, [&](const HwVertex* first, uint32_t n) { SendTriangleList(gc, first, n, waiting); });
}

void FlushTrianglesPerRect(GLContext* gc, bool waiting) {
    TakeBuffer(gc, [&](const HwVertex* first, uint32_t n) {
        HwForEachVisibleRect(gc, waiting ? uint32_t(HwRectRegisterWords) : 0u, first, n,
                           [&](const HwRectReach& reach) { return SendTrianglesReaching(gc, first, n, reach, waiting); });
    });
}

}  // namespace

void HwFlushNone(GLContext*) {}

void FlushHwTriangles(GLContext* gc) { FlushTriangles(gc, false); }
void FlushHwTrianglesWaiting(GLContext* gc) { FlushTriangles(gc, true); }
void FlushHwTrianglesPerRect(GLContext* gc) { FlushTrianglesPerRect(gc, false); }
void FlushHwTrianglesPerRectWaiting(GLContext* gc) { FlushTrianglesPerRect(gc, true); }

void FlushHwStrip(GLContext* gc) {
    gc->Hw.HwStripContinues = 0;
    TakeBuffer(gc, [&](const HwVertex* first, uint32_t n) { SendStrip(gc, first, n); });
}

void FlushHwStripPerRect(GLContext* gc) {
    gc->Hw.HwStripContinues = 0;
    const bool waiting = (gc->Hw.ModeWordCopy & ModeWordWaitFifo) != 0;
    TakeBuffer(gc, [&](const HwVertex* first, uint32_t n) {
        HwForEachVisibleRect(gc, waiting ? uint32_t(HwRectRegisterWords) : 0u, first, n,
                           [&](const HwRectReach& reach) { return SendStripReaching(gc, first, n, reach); });
    });
}

void HwSendBufferedVertices(GLContext* gc) {
    HwState& hw = gc->Hw;
    const uint32_t n = Buffered(hw);
    if (n == 0) return;
    if (!hw.HwStripContinues) {
        Call(gc->Procs.HwFlushTrianglesProc, gc);
        hw.HwVertexNext = hw.HwVertexStart;
        return;
    }
    HwVertex tail[2];
    const bool reseed = n >= 2;
    if (reseed) std::memcpy(tail, hw.HwVertexNext - 2, sizeof tail);
    Call(gc->Procs.HwFlushStripProc, gc);
    hw.HwVertexNext = hw.HwVertexStart;
    hw.HwStripContinues = 0;
    if (reseed) {
        std::memcpy(hw.HwVertexStart, tail, sizeof tail);
        hw.HwVertexNext = hw.HwVertexStart + 2;
        hw.HwStripContinues = 1;
    }
}

bool HwReserveVertices(GLContext* gc, uint32_t count) {
    HwState& hw = gc->Hw;
    if (!hw.HwVertexStart || !hw.HwVertexNext) return false;
    if (Buffered(hw) + count <= HwVertexCapacity) return true;
    HwSendBufferedVertices(gc);
    return true;
}

void HwDrainVertexBuffer(GLContext* gc) {
    HwState& hw = gc->Hw;
    if (Buffered(hw) > 0)
        Call(hw.HwStripContinues ? gc->Procs.HwFlushStripProc : gc->Procs.HwFlushTrianglesProc, gc);
    hw.HwVertexNext = hw.HwVertexStart;
    hw.HwStripContinues = 0;
}
