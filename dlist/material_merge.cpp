// Runs of material calls merged at glEndList into one op that stores every
// value of the run and re-derives the material once.
#include <cstring>

#include "context/lighting_entries.h"
#include "context/param_convert.h"
#include "dlist/display_list.h"
#include "dlist/list_executors.h"

namespace {

bool IsMaterialOp(const ListOp* op) { return op->opcode == OpMaterialfv || op->opcode == OpMaterialiv; }

// The run's calls in order, each as it was given (floats or integers), so
// the merged op stores exactly what the calls one by one would.
ListOp* MergeRun(GLContext* gc, ListOp* first, ListOp* end) {
    uint32_t count = 0;
    for (ListOp* op = first; op != end; op = op->next) ++count;
    ListOp* merged = NewOp(gc, OpMaterialRun, 4 + uint64_t{count} * sizeof(MaterialCall), false);
    if (!merged) return nullptr;
    uint8_t* out = OpPayload(merged);
    StorePayload<uint32_t>(out, count);
    out += 4;
    for (ListOp* op = first; op != end; op = op->next, out += sizeof(MaterialCall)) {
        const uint8_t* p = OpPayload(op);
        MaterialCall call = {LoadPayload<GLenum>(p), LoadPayload<GLenum>(p + 4), op->opcode == OpMaterialiv, {}};
        const int32_t n = MaterialParamCount(call.pname);
        std::memcpy(call.values, p + 8, 4u * static_cast<uint32_t>(n > 0 ? n : 0));
        std::memcpy(out, &call, sizeof call);
    }
    merged->next = end;
    return merged;
}

}  // namespace

void MergeMaterialOps(GLContext* gc, ListBuild* build) {
    if (!(build->ListContentFlags & ContentMaterial)) return;
    for (ListOp** link = &build->FirstOp; *link;) {
        if (!IsMaterialOp(*link)) {
            link = &(*link)->next;
            continue;
        }
        ListOp* end = (*link)->next;
        while (end && IsMaterialOp(end)) end = end->next;
        ListOp* merged = MergeRun(gc, *link, end);
        if (!merged) return;  // the rest runs unmerged, as it is
        *link = merged;
        if (!end) build->LastOp = merged;
        link = &merged->next;
    }
}

void OptimizeList(GLContext* gc, ListBuild* build) { MergeMaterialOps(gc, build); }

const uint8_t* ExecMergedMaterial(const uint8_t* p) {
    const uint32_t count = LoadPayload<uint32_t>(p);
    ApplyMaterialCalls(reinterpret_cast<const MaterialCall*>(p + 4), count);
    return p + 4 + count * sizeof(MaterialCall);
}
