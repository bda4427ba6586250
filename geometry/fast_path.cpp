/*
 * Collects immediate-mode vertices into a batch of records and hands the batch to a renderer
 * chosen by primitive. InstallFastPath picks the procedures for the current state. Each vertex
 * entry then fills one record and calls the chosen copy procedure, which adds the current
 * attributes that state needs. A flush borrows the client-array state to transform and draw the
 * records, then puts that state back. Vertices can also be completed early through
 * CompletePendingVertices, which makes the later flush use a different transform.
 */
#include "geometry/fast_path.h"

#include <cstring>

#include "codegen/compile_vertex_proc.h"
#include "codegen/vertex_proc_cache.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "geometry/batch_renderers.h"
#include "geometry/begin_end.h"
#include "geometry/vertex_batch.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/render_access.h"

namespace {

// These bits form the column index into CopyCurrentAttribs, so their values must agree with the
// order of that table: normal plus texture coordinate is 0x1 | 0x4 = 5, which selects
// LatchCurrent<5>.
constexpr uint32_t LatchNormal = 0x1;
constexpr uint32_t LatchColor = 0x2;
constexpr uint32_t LatchTexCoord = 0x4;

constexpr uint32_t ArrayLockedInBuffer = 0x1;

constexpr uint32_t TexGenS = 0x4;
constexpr uint32_t TexGenT = 0x8;

template <uint32_t Mask, bool Rgba>
void LatchCurrent(GLContext* gc, VertexRecord* r) {
    const CurrentAttribs& c = gc->Attrib.Current;
    if (Mask & LatchNormal) std::memcpy(r->Normal, c.CurrentNormal, sizeof r->Normal);
    if (Mask & LatchColor) {
        if (Rgba) {
            std::memcpy(r->FrontColor, c.CurrentColor, sizeof r->FrontColor);
            r->PackedColor = c.CurrentPackedColor;
        } else {
            // Colour-index mode writes the first component only; the other three and PackedColor
            // keep whatever the record held before.
            r->FrontColor[0] = c.CurrentIndex;
        }
    }
    if (Mask & LatchTexCoord) std::memcpy(r->Tex, c.CurrentTexCoord, sizeof r->Tex);
}

// Sphere-map generation reads the eye normal.
bool SphereMapOnSOrT(const GLContext* gc) {
    const uint32_t enables = gc->Attrib.Enable.TexEnableFlags;
    const TexGenState* gen = gc->Attrib.Texture.TexGen;
    return ((enables & TexGenS) && gen[0].Mode == GL_SPHERE_MAP) ||
           ((enables & TexGenT) && gen[1].Mode == GL_SPHERE_MAP);
}

// The result is never 0, because the lighting test contributes either the normal or the colour;
// the null column 0 of the copy table is therefore never picked. With lighting and vertex culling
// off and texturing on without sphere mapping, the mask is 0x2 | 0x4 = 6.
uint32_t LatchMask(const GLContext* gc) {
    if (gc->RenderMode == GL_FEEDBACK) return LatchNormal | LatchColor | LatchTexCoord;
    const uint32_t e = gc->Attrib.Enable.EnableFlags;
    uint32_t mask = (e & EnableLighting) ? LatchNormal : LatchColor;
    if (e & EnableCullVertex) mask |= LatchNormal;
    if (gc->TextureBindings.Texturing) {
        mask |= LatchTexCoord;
        if (SphereMapOnSOrT(gc)) mask |= LatchNormal;
    }
    return mask;
}

template <typename Entry>
DispatchProc AsSlot(Entry entry) {
    return reinterpret_cast<DispatchProc>(entry);
}

// Coordinate-count code and BatchSizeBits bit, by coordinate count.
constexpr uint32_t SizeFlags[5] = {0, 0, 0x400, 0x800, 0xc00};
// Unlike SizeFlags, which describes one record, these bits are ORed over the batch, so they must
// stay distinct for the flush to find the largest size.
constexpr uint32_t SizeBits[5] = {0, 0, 0x1, 0x2, 0x4};

template <int N>
void StoreVertex(const GLfloat* v) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    VertexBatch& b = gc->Batch;
    // The room check comes before the record pointer is taken, because a flush can change
    // BatchCount.
    if (b.BatchCount == static_cast<int32_t>(BatchMaxRecords)) FlushVertexBatch(gc, FlushBatchFull);
    VertexRecord* r = &b.BatchRecords[b.BatchCount];
    b.BatchSizeBits |= SizeBits[N];
    b.BatchCount += b.BatchStep;
    r->EdgeFlag = gc->Attrib.Current.CurrentEdgeFlag;
    // A plain assignment, not an OR: it drops flags left by the slot's previous vertex, which
    // CompletePendingVertices would otherwise take as work already done.
    r->Flags = SizeFlags[N];
    r->Obj[0] = v[0];
    r->Obj[1] = v[1];
    // Missing coordinates get z = 0 and w = 1, so (3, 4) is stored as (3, 4, 0, 1) and can go
    // through a transform meant for more coordinates.
    r->Obj[2] = N > 2 ? v[2] : 0.0f;
    r->Obj[3] = N > 3 ? v[3] : 1.0f;
    b.BatchCopyProc(gc, r);
}

// Until the first validation after a make-current the block holds the
// static vertex entries. No primitive is open then unless a caller kept an
// older block; either way the vertex takes the batch's course once the
// batch is set up.
template <int N>
void StaticVertex(const GLfloat* v) {
    GLContext* gc = GetCurrentContextEnsured();
    // StoreVertex uses the records and the copy procedure without testing them, so a vertex
    // arriving before both exist is dropped here.
    if (!gc || !gc->Batch.BatchRecords || !gc->Batch.BatchCopyProc) return;
    StoreVertex<N>(v);
}

// Takes a size of 2 to 4, kept in slots 0 to 2. Writing ArrayXformProc lets the rest of the
// current flush call the generated code directly; writing the batch slot does the same for later
// flushes.
GeneratedVertexProc InstallGenerated(GLContext* gc, int32_t size) {
    const GeneratedVertexProc p = CompileVertexProc(gc, size, VertexProcBatchForm);
    gc->ClientArrays.ArrayXformProc = p;
    gc->Batch.BatchXformProcs[size - 2] = p;
    return p;
}

// What a flush changes in the array state for the length of one render.
struct SavedArrayProcs {
    MatrixXformProc MatrixXform;
    ClipTestProcType ClipTest;
    CompleteVertexProcType Complete;
    uint32_t Flags;
    GeneratedVertexProc Xform;
    void (*CompleteVertex)(GLContext* gc, VertexRecord* record, int32_t element);
    VertexRecord* Window;
    int32_t ChunkLimit;
};

SavedArrayProcs SaveArrayProcs(const ClientArrayState& a) {
    // The initialisers are positional and must follow the member order of SavedArrayProcs.
    return {a.ArrayMatrixXformProc, a.ArrayClipTestProc,       a.ArrayCompleteProc, a.ArrayFlags,
            a.ArrayXformProc,       a.ArrayCompleteVertexProc, a.RecordWindow,      a.ArrayChunkLimit};
}

void RestoreArrayProcs(ClientArrayState& a, const SavedArrayProcs& s) {
    a.ArrayMatrixXformProc = s.MatrixXform;
    a.ArrayClipTestProc = s.ClipTest;
    a.ArrayCompleteProc = s.Complete;
    a.ArrayFlags = s.Flags;
    a.ArrayXformProc = s.Xform;
    a.ArrayCompleteVertexProc = s.CompleteVertex;
    a.RecordWindow = s.Window;
    a.ArrayChunkLimit = s.ChunkLimit;
}

}  // namespace

const BatchCopyProcType CopyCurrentAttribs[2][8] = {
    {nullptr, LatchCurrent<1, true>, LatchCurrent<2, true>, LatchCurrent<3, true>, LatchCurrent<4, true>,
     LatchCurrent<5, true>, LatchCurrent<6, true>, LatchCurrent<7, true>},
    {nullptr, LatchCurrent<1, false>, LatchCurrent<2, false>, LatchCurrent<3, false>, LatchCurrent<4, false>,
     LatchCurrent<5, false>, LatchCurrent<6, false>, LatchCurrent<7, false>},
};

void InstallFastPath(GLContext* gc) {
    if (DispatchBlock* block = gc->DispatchPtr) {
        block->Slots[SlotBegin] = AsSlot(&FastBegin);
        block->Slots[SlotEnd] = AsSlot(&FastEnd);
        block->Slots[SlotVertex2fv] = AsSlot(&FastVertex2fv);
        block->Slots[SlotVertex3fv] = AsSlot(&FastVertex3fv);
        block->Slots[SlotVertex4fv] = AsSlot(&FastVertex4fv);
    }
    gc->Procs.FlushPendingProc = CompletePendingVertices;
    VertexBatch& b = gc->Batch;
    if (gc->RenderMode == GL_RENDER) {
        // These entries generate code on first use and then replace themselves. Running this
        // function again puts them back, so the next flush asks for a procedure matching the new
        // state.
        b.BatchXformProcs[0] = GeneratedXform2;
        b.BatchXformProcs[1] = GeneratedXform3;
        b.BatchXformProcs[2] = GeneratedXform4;
    } else {
        b.BatchXformProcs[0] = b.BatchXformProcs[1] = b.BatchXformProcs[2] = TransformBatchRecords;
    }
    b.BatchCopyProc = CopyCurrentAttribs[gc->Visual.RgbaMode ? CopyTableRgba : CopyTableIndex][LatchMask(gc)];
}

void STDCALL FastVertex2fv(const GLfloat* v) { StoreVertex<2>(v); }
void STDCALL FastVertex3fv(const GLfloat* v) { StoreVertex<3>(v); }
void STDCALL FastVertex4fv(const GLfloat* v) { StoreVertex<4>(v); }

extern "C" void STDCALL glVertex2fv(const GLfloat* v) { StaticVertex<2>(v); }
extern "C" void STDCALL glVertex3fv(const GLfloat* v) { StaticVertex<3>(v); }
extern "C" void STDCALL glVertex4fv(const GLfloat* v) { StaticVertex<4>(v); }

void FlushVertexBatch(GLContext* gc, int32_t reason) {
    VertexBatch& b = gc->Batch;
    if (b.BatchCount == 0) return;
    ClientArrayState& a = gc->ClientArrays;
    const SavedArrayProcs saved = SaveArrayProcs(a);

    // The largest coordinate count in the batch decides for all its records.
    const int32_t s = (b.BatchSizeBits & 0x4) ? 2 : (b.BatchSizeBits & 0x2) ? 1 : 0;
    // Sizes 2, 3 and 4 give s = 0, 1 and 2. A batch mixing 2 and 4 coordinates has size bits 0x5,
    // so s = 2 and every record takes Xform4, relying on the z and w that StoreVertex filled in.
    const MatrixRecord& combined = gc->MatrixStacks.ModelviewTop->Combined;
    const MatrixXformProc xforms[3] = {combined.Xform2, combined.Xform3, combined.Xform4};
    a.ArrayMatrixXformProc = xforms[s];
    a.ArrayClipTestProc = gc->Procs.ClipTestProc[s];
    // This table is indexed by the record's size code, which is 1 for two coordinates, hence s +
    // 1.
    a.ArrayCompleteProc = gc->Procs.CompleteVertexProc[s + 1];
    a.ArrayFlags &= ~ArrayLockedInBuffer;
    const GeneratedVertexProc batchXform = b.BatchXformProcs[s];
    a.ArrayXformProc =
        (b.BatchFlags & BatchCompletedOnProcPath) || !batchXform ? TransformBatchRecords : batchXform;
    a.ArrayCompleteVertexProc = RetransformBatchRecord;
    a.RecordWindow = b.BatchRecords;
    a.ArrayChunkLimit = BatchChunkLimits[b.BatchPrimitive];

    // The array procedure is out of its slot while the batch draws; a
    // procedure generated meanwhile must not take its code.
    PinVertexProc(gc, saved.Xform);
    // A refused access (another process owns the chip) drops the records undrawn.
    if (BeginRenderAccessBracket(gc)) {
        FlushBatchByPrimitive[b.BatchPrimitive](gc, reason);
        EndRenderAccessBracket(gc);
    }
    // Uses the saved pointer, since ArrayXformProc now holds the batch's procedure, and runs
    // whether or not access was granted so that the pin is always released.
    UnpinVertexProc(gc, saved.Xform);
    // Array draws always run with their own procedures and chunk size.
    RestoreArrayProcs(a, saved);
}

void CompletePendingVertices(GLContext* gc) {
    VertexBatch& b = gc->Batch;
    const uint32_t needs = gc->Needs.NeedsFlush;
    // Starts after the records handled by an earlier call, so repeated calls within a batch do not
    // visit them again.
    for (int32_t i = b.BatchProcessed; i < b.BatchCount; ++i) {
        VertexRecord* r = &b.BatchRecords[i];
        // Skips a record that already has every needed bit. With needs 0x3 and flags holding only
        // 0x1, 0x2 remains and the record is completed.
        if (!(needs & ~r->Flags)) continue;
        // The size comes from the record's own flags, not from the largest in the batch as in the
        // flush.
        const CompleteVertexProcType complete =
            gc->Procs.CompleteVertexProc[(r->Flags & VertexSizeMask) >> VertexSizeShift];
        if (Present(complete)) complete(gc, r, needs);
    }
    b.BatchProcessed = b.BatchCount;
    // What completion computed must survive the flush's transform.
    b.BatchFlags |= BatchCompletedOnProcPath;
}

// Serves only the first call after installation: it generates the procedure, which overwrites this
// entry in its slot, and forwards the same arguments so that the first range is transformed too.
void FASTCALL GeneratedXform2(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count) {
    InstallGenerated(gc, 2)(gc, firstRecord, firstElement, count);
}

void FASTCALL GeneratedXform3(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count) {
    InstallGenerated(gc, 3)(gc, firstRecord, firstElement, count);
}

void FASTCALL GeneratedXform4(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count) {
    InstallGenerated(gc, 4)(gc, firstRecord, firstElement, count);
}
