/*
 * Keeps one growable, aligned block of vertex records and turns object coordinates in it into clip
 * coordinates and reject flags. SizeBatchBuffer must succeed before records are reached through
 * RecordWindow, which is biased so that callers index by element number. TransformBatchRecords
 * then walks a run of records, while the copy functions fill in attributes from the current state.
 * The immediate batch shares the same block through BatchRecords, so growing or freeing it updates
 * both.
 */
#include "geometry/vertex_batch.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t RecordBytes = sizeof(VertexRecord);
constexpr uint32_t BufferAlignment = 32;

constexpr uint32_t ArrayCullVertex = 0x8;
constexpr uint32_t ArrayCullEyePoint = 0x10;

// The side of the cull-vertex plane: positive non-zero products face front,
// +0, -0 and negative ones back.
uint32_t CullBits(const GLContext* gc, const VertexRecord* r) {
    // With ArrayCullEyePoint the eye is a position and the vector from vertex to eye is used;
    // otherwise it is already a direction.
    const ClientArrayState& a = gc->ClientArrays;
    const float* e = gc->CullVertexEyeObject;
    const float* p = r->Obj;
    const float* n = r->Normal;
    float d;
    if (a.ArrayFlags & ArrayCullEyePoint)
        d = (e[0] - p[0]) * n[0] + (e[1] - p[1]) * n[1] + (e[2] - p[2]) * n[2];
    else
        d = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    // The float's bits are compared as a signed integer: 0.5 is 0x3F000000 and positive, +0 is 0,
    // and a set sign bit makes -0 negative.
    return std::bit_cast<int32_t>(d) > 0 ? a.CullFrontBits : a.CullBackBits;
}

}  // namespace

bool SizeBatchBuffer(GLContext* gc, int32_t first, int32_t count) {
    ClientArrayState& a = gc->ClientArrays;
    // Computed in 64 bits so a large count cannot wrap.
    const uint64_t needed = count > 0 ? static_cast<uint64_t>(count) * RecordBytes : 0;
    if (static_cast<uint64_t>(a.BatchBufferBytes > 0 ? a.BatchBufferBytes : 0) < needed) {
        const uint64_t granule = a.BatchGranularity > 0 ? static_cast<uint64_t>(a.BatchGranularity) : 4096;
        // Rounded up to whole granules, plus room to align: 5000 bytes with a granule of 4096 give
        // 8192 + 32.
        const uint64_t size = (needed + granule - 1) / granule * granule + BufferAlignment;
        // The byte count is kept in a signed 32-bit field.
        if (size > 0x7FFFFFFFu) return false;
        void* block = a.BatchBufferBytes && a.BatchBufferRaw
                          ? gc->Services.Realloc(gc, a.BatchBufferRaw, static_cast<size_t>(size))
                          : gc->Services.Calloc(gc, 1, static_cast<size_t>(size));
        if (!block) {
            a.RecordWindow = a.BatchBufferBase;
            return false;
        }
        const uintptr_t raw = reinterpret_cast<uintptr_t>(block);
        // Moves 1 to 32 bytes forward, so even an aligned block moves by 32. The extra 32 bytes
        // above cover this.
        const uintptr_t base = (raw & ~static_cast<uintptr_t>(BufferAlignment - 1)) + BufferAlignment;
        a.BatchBufferRaw = block;
        a.BatchBufferBase = reinterpret_cast<VertexRecord*>(base);
        a.BatchBufferBytes = static_cast<int32_t>(raw + static_cast<uintptr_t>(size) - base);
        // Renderers rely on an unlit record's colour pointer being its own.
        const int32_t records = a.BatchBufferBytes / static_cast<int32_t>(RecordBytes);
        // Done for all records after each growth, because the block may have moved and old
        // pointers would refer to the former one.
        for (int32_t i = 0; i < records; ++i) a.BatchBufferBase[i].ColorPtr = a.BatchBufferBase[i].FrontColor;
        gc->Batch.BatchRecords = a.BatchBufferBase;
    }
    // Needed even without growth, since first changes: with first 100, RecordWindow + 100 is the
    // buffer's first record.
    a.RecordWindow = a.BatchBufferBase - first;
    return true;
}

void FreeArrayBatchBuffer(GLContext* gc) {
    ClientArrayState& a = gc->ClientArrays;
    if (a.BatchBufferRaw && gc->Services.Free) gc->Services.Free(gc, a.BatchBufferRaw);
    // Compared before the base is cleared, so a batch using other storage is left alone.
    if (gc->Batch.BatchRecords == a.BatchBufferBase) gc->Batch.BatchRecords = nullptr;
    a.BatchBufferBytes = 0;
    a.BatchBufferBase = nullptr;
    a.RecordWindow = nullptr;
    a.BatchBufferRaw = nullptr;
}

void FASTCALL TransformBatchRecords(GLContext* gc, int32_t firstRecord, int32_t, int32_t count) {
    MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if (top->InverseStale && gc->Procs.UpdateInverseProc) gc->Procs.UpdateInverseProc(gc, top);
    ClientArrayState& a = gc->ClientArrays;
    VertexRecord* r = a.RecordWindow + firstRecord;
    for (int32_t i = 0; i < count; ++i, ++r) {
        uint32_t flags = r->Flags & ~VertexRejectMask;
        if (a.ArrayFlags & ArrayCullVertex) flags |= CullBits(gc, r);
        flags |= a.ArrayVertexSizeCode;
        // Stored before the clip test, which marks the record itself.
        r->Flags = flags;
        // A culled record skips the matrix and the clip test, so its Clip is not updated.
        if (flags & VertexRejectMask) continue;
        a.ArrayMatrixXformProc(r->Clip, r->Obj, &top->Combined);
        r->Flags |= a.ArrayClipTestProc(gc, r);
    }
}

void RetransformBatchRecord(GLContext* gc, VertexRecord* record, int32_t) {
    ClientArrayState& a = gc->ClientArrays;
    a.ArrayMatrixXformProc(record->Clip, record->Obj, &gc->MatrixStacks.ModelviewTop->Combined);
    record->Flags |= a.ArrayClipTestProc(gc, record);
}

void CopyCurrentNormal(GLContext* gc, const void*, VertexRecord* record) {
    std::memcpy(record->Normal, gc->Attrib.Current.CurrentNormal, sizeof record->Normal);
}

void CopyCurrentColor(GLContext* gc, const void*, VertexRecord* record) {
    std::memcpy(record->FrontColor, gc->Attrib.Current.CurrentColor, sizeof record->FrontColor);
}

void CopyCurrentIndex(GLContext* gc, const void*, VertexRecord* record) {
    // The index shares storage with the colour's first component, so only one of the two can be
    // held.
    record->FrontColor[0] = gc->Attrib.Current.CurrentIndex;
}

void CopyCurrentTexCoord(GLContext* gc, const void*, VertexRecord* record) {
    std::memcpy(record->Tex, gc->Attrib.Current.CurrentTexCoord, sizeof record->Tex);
}

void CopyCurrentEdgeFlag(GLContext* gc, const void*, VertexRecord* record) {
    record->EdgeFlag = gc->Attrib.Current.CurrentEdgeFlag;
}
