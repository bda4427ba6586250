// The DrawArrays procedures. Every procedure walks positions: position 0 is
// the primitive's first element and the records of positions p - 1 and
// p - 2 are the elements before p. Three walks provide that:
//  - a locked range: the records of the range, directly or through indices;
//  - a list's cached records: contiguous, transformed a chunk at a time;
//  - the chunked path: the record buffer's window, refilled per chunk with
//    the carried records of ChunkCarry before the new ones.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "context/nop_proc.h"
#include "geometry/array_batch.h"
#include "geometry/batch_renderers.h"
#include "geometry/clip_polygon.h"
#include "include/gl_enums.h"

namespace {

struct Walk {
    VertexRecord* Base;     // record of position p: Base[p], or
    VertexRecord* Window;   // Window[Map[p]] when Map is set
    const uint32_t* Map;
    int32_t Total;          // positions of the whole primitive
    TriangleStripState Strip;
};

inline VertexRecord* At(const Walk& w, int32_t p) { return w.Map ? &w.Window[w.Map[p]] : &w.Base[p]; }

inline void RestartStipple(GLContext* gc) { gc->LineRasterState.LineStippleContinue = 0; }

inline void FlushTriangles(GLContext* gc) {
    if (Present(gc->Procs.HwFlushTrianglesProc)) gc->Procs.HwFlushTrianglesProc(gc);
}

// Draws the primitives completed by positions p0 .. p1 - 1, whose indices in
// the whole primitive start at g0.
typedef void (*DrawStep)(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0);

void StepPoints(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t) {
    const RenderPointProcType render = gc->Procs.RenderPointProc;
    const uint32_t needs = gc->Needs.NeedsFront | VertexFrontLit;
    for (int32_t p = p0; p < p1; ++p) {
        VertexRecord* v = At(w, p);
        v->ColorPtr = v->FrontColor;
        if (v->Flags & VertexRejectMask) continue;
        CompleteRecord(gc, v, needs);
        if (Present(render)) render(gc, v);
    }
}

void StepLines(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t) {
    for (int32_t p = p0; p + 1 < p1; p += 2) {
        RestartStipple(gc);
        VertexRecord* a = At(w, p);
        a->ColorPtr = a->FrontColor;
        BatchLineStep(gc, a, At(w, p + 1), LineEnds::CompleteBoth);
    }
}

void StepLineStrip(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    for (int32_t p = p0; p < p1; ++p) {
        const int32_t g = g0 + (p - p0);
        if (g == 0) continue;
        BatchLineStep(gc, At(w, p - 1), At(w, p), g == 1 ? LineEnds::CompleteBoth : LineEnds::CompleteSecond);
    }
}

void StepLineLoop(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    RestartStipple(gc);
    StepLineStrip(gc, w, p0, p1, g0);
    // Closed back to the first vertex once its last element is drawn.
    if (g0 + (p1 - p0) == w.Total && w.Total >= 2)
        BatchLineStep(gc, At(w, p1 - 1), At(w, 0), LineEnds::CompleteNone);
}

void StepTriangles(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t) {
    for (int32_t p = p0; p + 2 < p1; p += 3) {
        RestartStipple(gc);
        gc->ProvokingVertex = At(w, p + 2);
        BatchTriangleStep(gc, At(w, p), At(w, p + 1), At(w, p + 2));
    }
}

void StepTriangleStrip(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    for (int32_t p = p0; p < p1; ++p) At(w, p)->EdgeFlag = 1;
    for (int32_t p = p0; p < p1; ++p) {
        const int32_t g = g0 + (p - p0);
        if (g < 2) continue;
        gc->ProvokingVertex = At(w, p);
        BatchStripTriangleStep(gc, &w.Strip, At(w, p - 2), At(w, p - 1), At(w, p), (g & 1) != 0);
    }
}

void StepTriangleFan(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    for (int32_t p = p0; p < p1; ++p) At(w, p)->EdgeFlag = 1;
    for (int32_t p = p0; p < p1; ++p) {
        if (g0 + (p - p0) < 2) continue;
        RestartStipple(gc);
        gc->ProvokingVertex = At(w, p);
        BatchTriangleStep(gc, At(w, 0), At(w, p - 1), At(w, p));
    }
}

void StepQuads(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t) {
    for (int32_t p = p0; p + 3 < p1; p += 4) {
        RestartStipple(gc);
        gc->ProvokingVertex = At(w, p + 3);
        BatchQuadStep(gc, At(w, p), At(w, p + 1), At(w, p + 2), At(w, p + 3), false);
    }
}

void StepQuadStrip(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    for (int32_t p = p0; p < p1; ++p) At(w, p)->EdgeFlag = 1;
    // Chunks hold whole pairs, so v[i+1] is in the same chunk as v[i].
    for (int32_t p = p0; p + 1 < p1; ++p) {
        const int32_t g = g0 + (p - p0);
        if (g < 2 || (g & 1)) continue;
        RestartStipple(gc);
        gc->ProvokingVertex = At(w, p + 1);
        BatchQuadStep(gc, At(w, p - 2), At(w, p - 1), At(w, p + 1), At(w, p), true);
    }
}

void StepPolygon(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    RestartStipple(gc);
    VertexRecord* first = At(w, 0);
    for (int32_t p = p0; p < p1; ++p) {
        const int32_t g = g0 + (p - p0);
        if (g < 2) continue;
        VertexRecord* previous = At(w, p - 1);
        VertexRecord* next = At(w, p);
        // Only the polygon's own boundary shows in line and point modes.
        const uint8_t firstFlag = first->EdgeFlag;
        const uint8_t nextFlag = next->EdgeFlag;
        if (g != 2) first->EdgeFlag = 0;
        if (g != w.Total - 1) next->EdgeFlag = 0;
        gc->ProvokingVertex = first;
        BatchTriangleStep(gc, first, previous, next);
        first->EdgeFlag = firstFlag;
        next->EdgeFlag = nextFlag;
    }
}

// The merged strip needs contiguous records: the window of a chunk, a list's
// records or a locked range without indices. Merging restarts at each piece.
void StepLineStripMerged(GLContext* gc, Walk& w, int32_t p0, int32_t p1, int32_t g0) {
    const int32_t from = g0 == 0 ? p0 : p0 - 1;
    if (p1 - from < 2) return;
    ClientArrayState& a = gc->ClientArrays;
    const uint32_t flags = a.ArrayFlags;
    const int32_t start = static_cast<int32_t>(At(w, from) - a.RecordWindow);
    // The records are transformed already.
    a.ArrayFlags &= ~ArrayStale;
    RenderBatchLineStripMerged(gc, start, p1 - from, nullptr);
    a.ArrayFlags = flags;
}

// Elements in a group that chunks must not split, per mode.
constexpr int32_t ChunkGroup[10] = {1, 2, 1, 1, 3, 1, 1, 4, 2, 1};

bool WithinLock(const ClientArrayState& a, int32_t first, int32_t count, const uint32_t* indices) {
    const int64_t lo = a.LockFirst;
    const int64_t hi = lo + a.LockCount;
    if (indices) {
        for (int32_t i = 0; i < count; ++i)
            if (indices[first + i] < lo || indices[first + i] >= hi) return false;
        return true;
    }
    return first >= lo && static_cast<int64_t>(first) + count <= hi;
}

// A record copied to another place keeps pointing at its own colours.
void CopyRecord(VertexRecord* to, const VertexRecord* from) {
    std::memmove(to, from, sizeof *to);
    if (from->ColorPtr == from->FrontColor) to->ColorPtr = to->FrontColor;
    else if (from->ColorPtr == from->BackColor) to->ColorPtr = to->BackColor;
}

void DrawChunked(GLContext* gc, uint32_t mode, DrawStep step, Walk& w, int32_t first, int32_t count,
                 const uint32_t* indices) {
    ClientArrayState& a = gc->ClientArrays;
    if (!a.ArrayRunProc) a.ArrayRunProc = RunArrayElements;
    a.DrawMode = mode;
    a.DrawFirst = first;
    a.DrawIndices = indices;
    int32_t limit = a.ArrayChunkLimit;
    const uint8_t* carry = ChunkCarry[mode];
    VertexRecord* const savedWindow = a.RecordWindow;
    const bool listRecords = !(a.ArrayFlags & ArrayLockHeld) && a.RecordWindow != a.BatchBufferBase;
    if (listRecords) {
        // A list's records stay where they are; the walk moves through them.
        limit = std::max(limit - limit % ChunkGroup[mode], ChunkGroup[mode]);
        w.Base = a.RecordWindow + first;
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(count - done, limit);
            a.DrawChunkFirst = first + done;
            a.ArrayRunProc(gc, first + done, first + done, n, nullptr);
            step(gc, w, done, done + n, done);
            done += n;
        }
        return;
    }
    // The window at the buffer's start, with room for the carried records.
    a.RecordWindow = a.BatchBufferBase;
    const int32_t room = a.BatchBufferBytes / static_cast<int32_t>(sizeof(VertexRecord)) - carry[1];
    limit = std::min(limit, room);
    limit = std::max(limit - limit % ChunkGroup[mode], ChunkGroup[mode]);
    w.Base = a.BatchBufferBase;
    int32_t end = 0;  // window positions in use after the last chunk
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, limit);
        int32_t start = 0;
        if (done > 0) {
            // The first vertex stays in record 0; the last records follow it.
            const int32_t kept = carry[1] - carry[0];
            for (int32_t k = 0; k < kept; ++k) CopyRecord(&w.Base[carry[0] + k], &w.Base[end - kept + k]);
            start = carry[1];
        }
        volatile uint32_t touch = 0;
        for (int32_t k = 0; k < n; ++k) touch = touch + w.Base[start + k].Flags;
        a.DrawChunkFirst = first + done;
        a.ArrayRunProc(gc, start, first + done, n, indices);
        step(gc, w, start, start + n, done);
        end = start + n;
        done += n;
    }
    a.RecordWindow = savedWindow;
    // The buffer's records of a held lock were overwritten.
    if (a.ArrayFlags & ArrayLockHeld) a.ArrayFlags |= ArrayStale;
}

void DrawArraysMode(GLContext* gc, uint32_t mode, DrawStep step, int32_t first, int32_t count,
                    const uint32_t* indices, bool contiguous = false) {
    // Element numbers past the int range name no element.
    if (count <= 0 || first < 0 || static_cast<int64_t>(first) + count - 1 > INT32_MAX) return;
    count -= count % ChunkGroup[mode];
    if (mode == GL_POLYGON && count < 3) return;
    if (count == 0) return;
    ClientArrayState& a = gc->ClientArrays;
    Walk w{};
    w.Total = count;
    gc->Hw.HwStripContinues = 0;
    if (mode == GL_LINE_STRIP || mode == GL_TRIANGLE_STRIP) RestartStipple(gc);
    const bool locked = !(a.ArrayFlags & ArrayStale) && (a.ArrayFlags & ArrayLockHeld) &&
                        !(contiguous && indices) && WithinLock(a, first, count, indices);
    if (locked) {
        // The caller transformed the locked range: one pass over its records.
        w.Window = a.RecordWindow;
        w.Map = indices ? indices + first : nullptr;
        w.Base = a.RecordWindow + first;
        a.DrawMode = mode;
        a.DrawFirst = first;
        a.DrawIndices = indices;
        a.DrawChunkFirst = first;
        step(gc, w, 0, count, 0);
    } else {
        // Outside the lock, stale or unlocked: fetched chunk by chunk.
        if (!(a.ArrayFlags & ArrayStale) && (a.ArrayFlags & ArrayLockHeld)) a.ArrayFlags |= ArrayStale;
        DrawChunked(gc, mode, step, w, first, count, indices);
    }
    if (gc->Hw.HwStripContinues) FlushChipStrip(gc);
    if (mode >= GL_TRIANGLES) FlushTriangles(gc);
}

}  // namespace

void DrawArraysPoints(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_POINTS, StepPoints, first, count, indices);
}
void DrawArraysLines(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_LINES, StepLines, first, count, indices);
}
void DrawArraysLineLoop(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_LINE_LOOP, StepLineLoop, first, count, indices);
}
void DrawArraysLineStrip(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_LINE_STRIP, StepLineStrip, first, count, indices);
}
void DrawArraysLineStripMerged(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_LINE_STRIP, StepLineStripMerged, first, count, indices, true);
}
void DrawArraysTriangles(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_TRIANGLES, StepTriangles, first, count, indices);
}
void DrawArraysTriangleStrip(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_TRIANGLE_STRIP, StepTriangleStrip, first, count, indices);
}
void DrawArraysTriangleFan(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_TRIANGLE_FAN, StepTriangleFan, first, count, indices);
}
void DrawArraysQuads(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_QUADS, StepQuads, first, count, indices);
}
void DrawArraysQuadStrip(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_QUAD_STRIP, StepQuadStrip, first, count, indices);
}
void DrawArraysPolygon(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices) {
    DrawArraysMode(gc, GL_POLYGON, StepPolygon, first, count, indices);
}
