#include "geometry/begin_end.h"

#include "context/dispatch.h"
#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "geometry/fast_path.h"
#include "include/gl_enums.h"

namespace {

constexpr uint32_t ArrayRecordsStale = 0x2;
constexpr uint32_t LastListPrimitive = 19;

// Primitives 10..19 are a list's records, drawn by the DrawArrays procedures;
// the two tables are one of 20.
void RenderRecords(GLContext* gc, uint32_t primitive, int32_t first, int32_t count) {
    ClientArrayState& a = gc->ClientArrays;
    const RenderBatchProcType proc = primitive < 10 ? a.RenderBatchProc[primitive] : a.DrawArraysProc[primitive - 10];
    if (Present(proc)) proc(gc, first, count, nullptr);
}

void EmptyBatch(VertexBatch& b) {
    b.BatchCount = 0;
    b.BatchProcessed = 0;
    b.BatchFlags &= ~BatchCompletedOnProcPath;
}

void CopyRecord(VertexBatch& b, int32_t from, int32_t to) {
    VertexRecord* dst = &b.BatchRecords[to];
    if (from != to) *dst = b.BatchRecords[from];
    dst->ColorPtr = dst->FrontColor;
}

// Carried records are transformed and complete already.
void KeepCarried(VertexBatch& b, int32_t count) {
    b.BatchCount = count;
    b.BatchProcessed = count;
}

// How a mode whose pieces are drawn each on their own ends a full batch:
// the last Carried records move to slots FirstSlot.. (a fan's centre stays
// in slot 0).
struct PieceRule {
    int32_t MinRecords;
    int32_t Carried;
    int32_t FirstSlot;
    uint8_t Continued;  // the carried records need no transform
};

constexpr PieceRule PieceRules[10] = {
    {1, 0, 0, 0},  // points
    {2, 0, 0, 0},  // lines: 72 is even
    {},            // line loop: its own procedure
    {2, 1, 0, 0},  // line strip
    {3, 0, 0, 0},  // triangles: 72 = 24 triangles
    {3, 2, 0, 1},  // triangle strip: 72 keeps the winding's parity
    {3, 1, 1, 1},  // triangle fan
    {4, 0, 0, 0},  // quads: 72 = 18 quads
    {4, 2, 0, 1},  // quad strip
    {},            // polygon: its own procedure
};

template <uint32_t Mode>
void FlushPieces(GLContext* gc, int32_t reason) {
    constexpr PieceRule rule = PieceRules[Mode];
    VertexBatch& b = gc->Batch;
    const int32_t n = b.BatchCount;
    if (n < rule.MinRecords) {
        EmptyBatch(b);
        return;
    }
    RenderRecords(gc, b.BatchPrimitive, 0, n);
    if (reason != FlushBatchFull || rule.Carried == 0) {
        EmptyBatch(b);
        return;
    }
    for (int32_t i = 0; i < rule.Carried; ++i) CopyRecord(b, n - rule.Carried + i, rule.FirstSlot + i);
    KeepCarried(b, rule.FirstSlot + rule.Carried);
    if (rule.Continued) gc->ClientArrays.BatchContinued = 1;
}

// Record 0 keeps the loop's first vertex while later pieces are drawn as
// strips from record 1; the last piece ends with a copy of it.
void FlushLineLoop(GLContext* gc, int32_t reason) {
    VertexBatch& b = gc->Batch;
    const int32_t n = b.BatchCount;
    if (n < 2) {
        EmptyBatch(b);
        return;
    }
    const bool continues = b.BatchFlags & BatchLoopContinues;
    if (reason == FlushPrimitiveEnds) {
        if (!continues) {
            RenderRecords(gc, b.BatchPrimitive, 0, n);
        } else {
            CopyRecord(b, 0, n);
            b.BatchFlags &= ~BatchLoopContinues;
            RenderRecords(gc, GL_LINE_STRIP, 1, n);
        }
        EmptyBatch(b);
        return;
    }
    if (continues) {
        RenderRecords(gc, GL_LINE_STRIP, 1, n - 1);
    } else {
        b.BatchFlags |= BatchLoopContinues;
        RenderRecords(gc, GL_LINE_STRIP, 0, n);
    }
    CopyRecord(b, n - 1, 1);
    KeepCarried(b, 2);
}

// Each piece is a polygon of its own records; the edges the cut makes are
// hidden through the edge flags.
void FlushPolygon(GLContext* gc, int32_t reason) {
    VertexBatch& b = gc->Batch;
    const int32_t n = b.BatchCount;
    if (n < 3) {
        EmptyBatch(b);
        return;
    }
    if (reason == FlushPrimitiveEnds) {
        b.BatchFlags &= ~BatchPolygonContinues;
        RenderRecords(gc, b.BatchPrimitive, 0, n);
        EmptyBatch(b);
        return;
    }
    b.BatchFlags |= BatchPolygonContinues;
    VertexRecord* last = &b.BatchRecords[n - 1];
    // The carried vertex keeps the flag it was given with for its edge to
    // the next vertex; only its edge back to the first is a cut.
    const uint8_t ownEdge = last->EdgeFlag;
    last->EdgeFlag = 0;
    RenderRecords(gc, b.BatchPrimitive, 0, n);
    CopyRecord(b, n - 1, 1);
    b.BatchRecords[1].EdgeFlag = ownEdge;
    b.BatchRecords[0].EdgeFlag = 0;
    KeepCarried(b, 2);
    gc->ClientArrays.BatchContinued = 1;
}

void Validate(GLContext* gc) {
    const ContextProc validate = gc->Procs.ValidateProc;
    if (Present(validate)) validate(gc);
    gc->BeginMode = 0;
}

}  // namespace

const BatchFlushProc FlushBatchByPrimitive[20] = {
    FlushPieces<GL_POINTS>,         FlushPieces<GL_LINES>,          FlushLineLoop,
    FlushPieces<GL_LINE_STRIP>,     FlushPieces<GL_TRIANGLES>,      FlushPieces<GL_TRIANGLE_STRIP>,
    FlushPieces<GL_TRIANGLE_FAN>,   FlushPieces<GL_QUADS>,          FlushPieces<GL_QUAD_STRIP>,
    FlushPolygon,                   FlushPieces<GL_POINTS>,         FlushPieces<GL_LINES>,
    FlushLineLoop,                  FlushPieces<GL_LINE_STRIP>,     FlushPieces<GL_TRIANGLES>,
    FlushPieces<GL_TRIANGLE_STRIP>, FlushPieces<GL_TRIANGLE_FAN>,   FlushPieces<GL_QUADS>,
    FlushPieces<GL_QUAD_STRIP>,     FlushPolygon,
};

void STDCALL FastBegin(GLenum mode) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    // An invalid mode still validates.
    if (gc->BeginMode == 2) Validate(gc);
    // The list compiler records primitives with their mode plus 10. The list
    // being compiled stays recorded: a list run during compile-and-execute
    // must not end that compilation.
    if (mode > GL_POLYGON && (mode > LastListPrimitive || gc->Lists.ListNesting == 0)) {
        SetGLError(GL_INVALID_ENUM);
        return;
    }
    VertexBatch& b = gc->Batch;
    b.BatchPrimitive = mode;
    b.BatchStep = 1;
    gc->BeginMode = 1;
    b.BatchSizeBits = 0;
    b.AttribsSetInBatch = 0;
    // A refused render access can leave a long loop's or polygon's
    // continuation behind; the new primitive starts afresh.
    b.BatchFlags &= ~(BatchLoopContinues | BatchPolygonContinues);
    gc->ClientArrays.ArrayFlags |= ArrayRecordsStale;
    gc->ClientArrays.BatchContinued = 0;
}

void STDCALL FastEnd() {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode != 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    FlushVertexBatch(gc, FlushPrimitiveEnds);
    gc->Batch.BatchStep = 0;
    gc->ClientArrays.BatchContinued = 0;
    gc->BeginMode = 0;
}

// The static pair only guards and validates: the validation puts the
// batched pair into the block in force. A caller holding an older copy of
// the block still reaches the batched pair through here.
extern "C" void STDCALL glBegin(GLenum mode) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    if (gc->BeginMode == 2) {
        Validate(gc);
        DispatchBegin(mode);
        return;
    }
    FastBegin(mode);
}

extern "C" void STDCALL glEnd() {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode != 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    FastEnd();
}
