// Cached primitives: the first direct run of a list writes each primitive's
// vertex records into a buffer of its own and keeps a copy of them as they
// were before any drawing; each replay starts from that copy, takes from
// the current state the attributes the list does not give, and hands the
// whole primitive to the batch at once.
#include <cstring>

#include "context/gl_error.h"
#include "dlist/display_list.h"
#include "dlist/list_payloads.h"
#include "geometry/fast_path.h"
#include "geometry/lighting.h"
#include "include/gl_enums.h"

namespace {

constexpr uint32_t SizeFlags[5] = {0, 0, 0x400, 0x800, 0xc00};
constexpr uint32_t SizeBits[5] = {0, 0, 0x1, 0x2, 0x4};

void CallBegin(GLenum mode) { DispatchEntry<void(STDCALL*)(GLenum)>(SlotBegin)(mode); }

PrimitiveRecord* OpenPrimitive(GLContext* gc) {
    DisplayList* list = gc->Lists.ListExecuting;
    PrimitiveRecord* prim = list ? list->currentPrimitive : nullptr;
    // The terminating record holds no primitive.
    return prim && prim->next ? prim : nullptr;
}

// The primitive whose buffer the batch writes into, if any.
PrimitiveRecord* CachingPrimitive(GLContext* gc) {
    PrimitiveRecord* prim = OpenPrimitive(gc);
    if (!prim || !prim->vertices || gc->Batch.BatchRecords != prim->vertices || gc->BeginMode != 1) return nullptr;
    return prim;
}

void PointBatchAt(GLContext* gc, PrimitiveRecord* prim) {
    VertexBatch& b = gc->Batch;
    prim->savedCopy = b.BatchCopyProc;
    b.BatchRecords = prim->vertices;
    b.BatchStep = 1;
}

}  // namespace

const uint8_t* ExecBeginCaching(const uint8_t* p, GLenum mode) {
    GLContext* gc = CurrentContext();
    DisplayList* list = gc->Lists.ListExecuting;
    PrimitiveRecord* prim = OpenPrimitive(gc);
    if (prim && !prim->vertices) {
        const size_t bytes = 2 * size_t{prim->vertexCount} * sizeof(VertexRecord) + 32;
        prim->rawVertices = gc->Lists.ListAllocProc(gc, bytes);
        if (prim->rawVertices) {
            std::memset(prim->rawVertices, 0, bytes);
            const auto address = reinterpret_cast<uintptr_t>(prim->rawVertices);
            prim->vertices = reinterpret_cast<VertexRecord*>((address + 31) & ~uintptr_t{31});
            prim->inputs = prim->vertices + prim->vertexCount;
        }
    }
    if (!prim || !prim->vertices || prim->inputsValid) {
        // Drawn as the calls would draw it; the list is never replayed.
        if (list) list->cacheFailed = 1;
        CallBegin(mode);
        return p;
    }
    CallBegin(mode + 10);
    if (gc->BeginMode != 1) return p;
    PointBatchAt(gc, prim);
    VertexBatch& b = gc->Batch;
    b.BatchCount = 0;
    // Every attribute, whatever the state needs now: a replay may need more.
    b.BatchCopyProc = CopyCurrentAttribs[CopyTableRgba][7];
    return p;
}

void StoreCachedVertex(const float* v, int n, uint32_t listFlags) {
    GLContext* gc = CurrentContext();
    PrimitiveRecord* prim = CachingPrimitive(gc);
    VertexBatch& b = gc->Batch;
    if (!prim || b.BatchCount < 0 || static_cast<uint32_t>(b.BatchCount) >= prim->vertexCount) {
        // Not caching, or more vertices than were compiled: the vertex entry.
        const uint32_t slot = n == 2 ? SlotVertex2fv : n == 3 ? SlotVertex3fv : SlotVertex4fv;
        DispatchEntry<void(STDCALL*)(const GLfloat*)>(slot)(v);
        return;
    }
    VertexRecord* r = &b.BatchRecords[b.BatchCount];
    b.BatchSizeBits |= SizeBits[n];
    b.BatchCount += 1;
    r->EdgeFlag = gc->Attrib.Current.CurrentEdgeFlag;
    r->Flags = SizeFlags[n];
    r->Obj[0] = v[0];
    r->Obj[1] = v[1];
    r->Obj[2] = n > 2 ? v[2] : 0.0f;
    r->Obj[3] = n > 3 ? v[3] : 1.0f;
    r->ListAttribFlags = listFlags;
    r->ColorPtr = r->FrontColor;
    b.BatchCopyProc(gc, r);
    // The colour as given, for replays: under lighting the internal colour
    // is not kept up to date. Lighting writes the back colour only later.
    std::memcpy(r->BackColor, gc->Attrib.Current.CurrentUserColor, sizeof r->BackColor);
}

const uint8_t* ExecEndDirect(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    PrimitiveRecord* prim = CachingPrimitive(gc);
    if (prim && !prim->inputsValid) {
        std::memcpy(prim->inputs, prim->vertices, size_t{prim->vertexCount} * sizeof(VertexRecord));
        prim->inputsValid = 1;
    }
    if (PrimitiveRecord* open = OpenPrimitive(gc)) gc->Lists.ListExecuting->currentPrimitive = open->next;
    DispatchEntry<void(STDCALL*)()>(SlotEnd)();
    if (prim) {
        gc->Batch.BatchRecords = gc->ClientArrays.BatchBufferBase;
        gc->Batch.BatchCopyProc = prim->savedCopy;
    }
    return p;
}

const uint8_t* ExecBeginCached(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    PrimitiveRecord* prim = OpenPrimitive(gc);
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return p;
    }
    if (!prim || !prim->inputsValid) return p;
    CallBegin(prim->batchMode);
    if (gc->BeginMode != 1) return p;
    // The records as the first run made them, with what the list does not
    // give taken from the state now, as the calls would take it.
    const uint32_t count = prim->vertexCount;
    std::memcpy(prim->vertices, prim->inputs, size_t{count} * sizeof(VertexRecord));
    CurrentAttribs& c = gc->Attrib.Current;
    const CurrentAttribs saved = c;
    for (uint32_t i = 0; i < count; ++i) {
        VertexRecord* r = &prim->vertices[i];
        r->ColorPtr = r->FrontColor;
        const uint32_t given = r->ListAttribFlags;
        if (!(given & ContentNormal)) std::memcpy(r->Normal, saved.CurrentNormal, sizeof r->Normal);
        if (given & ContentColor) {
            // The list's colour as the unlit state converts it, whatever
            // the state was at the first run.
            std::memcpy(c.CurrentUserColor, r->BackColor, sizeof c.CurrentUserColor);
            ApplyCurrentColorUnlit(gc);
            std::memcpy(r->FrontColor, c.CurrentColor, sizeof r->FrontColor);
            r->PackedColor = c.CurrentPackedColor;
        } else {
            std::memcpy(r->FrontColor, saved.CurrentColor, sizeof r->FrontColor);
            r->PackedColor = saved.CurrentPackedColor;
        }
        if (!(given & ContentTexCoord)) std::memcpy(r->Tex, saved.CurrentTexCoord, sizeof r->Tex);
    }
    std::memcpy(c.CurrentUserColor, saved.CurrentUserColor, sizeof c.CurrentUserColor);
    std::memcpy(c.CurrentColor, saved.CurrentColor, sizeof c.CurrentColor);
    c.CurrentPackedColor = saved.CurrentPackedColor;
    PointBatchAt(gc, prim);
    VertexBatch& b = gc->Batch;
    b.BatchCount = static_cast<int32_t>(count);
    b.BatchProcessed = 0;
    b.AttribsSetInBatch = 0;
    b.BatchSizeBits = prim->sizeMask;
    return p;
}
