/*
 * Runs a generated vertex procedure and its procedure-path reference over the same records, so
 * that the two can be timed and compared. CaptureBatchReference has to come before any batch Run
 * is built, since the constructor copies the pointer it saved. The constructor validates, fills
 * the records and makes a one-vertex call that lets the stub replace itself. After that, each run
 * points the context's shared record window back at its own records before calling a procedure.
 */
#include "bench/internals/vertex_proc_internals.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace vertex_proc_bench {

namespace {

// BeginMode ends at 0 whether or not a validation was due.
void ValidateNow(GLContext* gc) {
    if (gc->BeginMode == 2 && gc->Procs.ValidateProc) gc->Procs.ValidateProc(gc);
    gc->BeginMode = 0;
}

// Shared by every batch Run. While it is null, a batch Run is built but Ready returns false.
GeneratedVertexProc BatchReference = nullptr;

}  // namespace

bool CaptureBatchReference(GLContext* gc) {
    ValidateNow(gc);
    // Slot 0 is the one for two coordinates, yet this pointer serves as the reference for sizes 2
    // to 4.
    BatchReference = gc->Batch.BatchXformProcs[0];
    return BatchReference != nullptr;
}

struct Run::State {
    GLContext* gc;
    bool arrays;
    int size, count;
    std::vector<VertexRecord> records;  // batch form
    // Untransformed copy of records, from which each batch run starts.
    std::vector<VertexRecord> filled;
    GeneratedVertexProc generated = nullptr, reference = nullptr;
    // The flush's set-up of the batch form.
    MatrixXformProc matrixXform = nullptr;
    ClipTestProcType clipTest = nullptr;
    // The generated procedure lights (compiled lighting): the reference's
    // records are lit by vertex completion after it, as they would be.
    bool lit = false;

    void Light() {
        if (!lit) return;
        const uint32_t needs = gc->Needs.NeedsFront;
        for (VertexRecord& r : records) {
            // Bits 10 and 11 of Flags pick the completion procedure: a record of size 3 holds
            // 0x800, which gives index 2.
            const CompleteVertexProcType complete = gc->Procs.CompleteVertexProc[(r.Flags & 0xc00) >> 10];
            if (complete) complete(gc, &r, needs);
        }
    }

    // Repeated before each run because these fields belong to the context, and another Run may
    // have pointed them at its own records.
    void Window() {
        ClientArrayState& a = gc->ClientArrays;
        a.RecordWindow = records.data();
        if (arrays) return;
        a.ArrayMatrixXformProc = matrixXform;
        a.ArrayClipTestProc = clipTest;
    }
};

Run::Run(GLContext* gc, bool arrays, int size, int count) : state_(new State) {
    State& s = *state_;
    s.gc = gc;
    s.arrays = arrays;
    s.size = size;
    s.count = count;
    ValidateNow(gc);
    ClientArrayState& a = gc->ClientArrays;
    s.records.resize(static_cast<size_t>(count));
    if (arrays) {
        for (VertexRecord& r : s.records) r = {}, r.ColorPtr = r.FrontColor;
        // The array stub compiles on its first call; the reference is the
        // procedure-path fetch and transform.
        s.reference = a.ArrayFetchRunProc;
        s.Window();
        a.ArrayXformProc(gc, 0, 0, 1);
        // Read again after the call, which may have replaced the pointer.
        s.generated = a.ArrayXformProc;
        s.lit = (s.records[0].Flags & 0x1) != 0;
        return;
    }
    for (int i = 0; i < count; ++i) {
        VertexRecord& r = s.records[static_cast<size_t>(i)];
        r = {};
        r.ColorPtr = r.FrontColor;
        // t runs from 0 to just under 1. With count 4 it is 0, 0.25, 0.5 and 0.75, giving x of
        // -1.2, -0.6, 0 and 0.6.
        const float t = static_cast<float>(i) / static_cast<float>(count);
        r.Obj[0] = -1.2f + 2.4f * t;
        r.Obj[1] = 0.9f - 1.7f * t * t;
        r.Obj[2] = size > 2 ? 0.5f - t : 0.0f;
        r.Obj[3] = size > 3 ? 1.0f + 0.25f * t : 1.0f;
        r.Normal[0] = 0.3f, r.Normal[1] = 0.4f + t * 0.2f, r.Normal[2] = 0.8f;
        r.Flags = static_cast<uint32_t>(size - 1) << 10;
    }
    // Copied before the trial call below, so its writes to record 0 do not reach later runs. The
    // copied ColorPtr values still point into records, which is right once the bytes are copied
    // back there.
    s.filled = s.records;
    const MatrixRecord& combined = gc->MatrixStacks.ModelviewTop->Combined;
    const MatrixXformProc xforms[3] = {combined.Xform2, combined.Xform3, combined.Xform4};
    // Size must be 2 to 4, as it indexes three entries from 0.
    s.matrixXform = xforms[size - 2];
    s.clipTest = gc->Procs.ClipTestProc[size - 2];
    s.Window();
    // The batch stub compiles and installs.
    GeneratedVertexProc& slot = gc->Batch.BatchXformProcs[size - 2];
    slot(gc, 0, 0, 1);
    // slot is a reference into the context, so this reads whatever the call above installed.
    s.generated = slot;
    s.reference = BatchReference;
    s.lit = (s.records[0].Flags & 0x1) != 0;
}

Run::~Run() = default;

bool Run::Ready() const { return state_->generated && state_->reference; }
bool Run::Generated() const { return state_->generated != state_->reference; }

void Run::RunGenerated() {
    State& s = *state_;
    s.Window();
    // Restores the input that the previous run overwrote. The arrays form skips this, as its input
    // comes from the client arrays.
    if (!s.arrays) std::memcpy(s.records.data(), s.filled.data(), s.records.size() * sizeof(VertexRecord));
    s.generated(s.gc, 0, 0, s.count);
}

void Run::RunReference() {
    State& s = *state_;
    s.Window();
    if (!s.arrays) std::memcpy(s.records.data(), s.filled.data(), s.records.size() * sizeof(VertexRecord));
    s.reference(s.gc, 0, 0, s.count);
    // Lighting counts as part of the reference run, so that both runs do the same work when the
    // generated procedure lights.
    s.Light();
}

double Run::Checksum() const {
    const State& s = *state_;
    const VertexRecord* r = s.records.data();
    double sum = 0;
    // Records with any of Flags bits 16 to 28 set are left out of the sum.
    for (int i = 0; i < s.count; ++i)
        if (!(r[i].Flags & 0x1fff0000u)) sum += r[i].Window[0] + r[i].Window[1];
    return sum;
}

}  // namespace vertex_proc_bench
