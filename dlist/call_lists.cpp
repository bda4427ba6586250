// Calling lists: glCallList, glCallLists, their compiled forms and executors,
// and the nesting limit.
#include "context/gl_error.h"
#include "context/name_table.h"
#include "dlist/display_list.h"
#include "dlist/list_payloads.h"
#include "include/gl_enums.h"

namespace {

// Runs one looked-up list with it marked as the one executing.
void RunList(GLContext* gc, DisplayList* list) {
    // This stays set after the run, so callers save the old value first and put it back. The
    // primitive executors find their current record through it.
    gc->Lists.ListExecuting = list;
    list->execProc(gc, list);
}

// Past the limit every further call of the same outermost call is skipped;
// the outermost call puts the depth back, whoever made it.
bool EnterListCall(GLContext* gc) {
    ListState& l = gc->Lists;
    if (l.ListNesting >= static_cast<int32_t>(MaxListNesting)) {
        // Doubling keeps the depth over the limit while the open calls unwind. With a limit of 64
        // it becomes 128, and the 63 inner leaves bring it down only to 65, so calls are still
        // refused.
        l.ListNesting = 2 * MaxListNesting;
        return false;
    }
    l.ListNesting++;
    return true;
}

void LeaveListCall(GLContext* gc, int32_t entered) {
    ListState& l = gc->Lists;
    // The depth may have been doubled, so the outermost call sets zero instead of subtracting.
    l.ListNesting = entered == 0 ? 0 : l.ListNesting - 1;
}

}  // namespace

void CallOneList(GLContext* gc, uint32_t name) {
    ListState& l = gc->Lists;
    const int32_t entered = l.ListNesting;
    if (!EnterListCall(gc)) return;
    auto* list = l.ListNames ? static_cast<DisplayList*>(LockNamedObject(gc, l.ListNames, name)) : nullptr;
    if (list) {
        // Cached primitives point BatchRecords at their own buffers. An outer list that is caching
        // compares it with its own buffer, so it must get its value back.
        VertexRecord* batchBase = gc->Batch.BatchRecords;
        DisplayList* executing = l.ListExecuting;
        RunList(gc, list);
        gc->Batch.BatchRecords = batchBase;
        l.ListExecuting = executing;
        // The unlock follows the run because releasing the last reference frees the list.
        UnlockNamedObject(gc, &NameKindList, list);
    }
    LeaveListCall(gc, entered);
}

void CallListsBatch(GLContext* gc, GLsizei n, GLenum type, const void* names) {
    ListState& l = gc->Lists;
    const int32_t entered = l.ListNesting;
    if (!EnterListCall(gc)) return;
    const uint32_t size = NameSize(type);
    const auto* p = static_cast<const uint8_t*>(names);
    void* group[256];
    // Names go in groups that fit the array, so 600 names run as 256, 256 and 88.
    while (n > 0 && l.ListNames) {
        const GLsizei k = n < 256 ? n : 256;
        LockNamedObjects(gc, l.ListNames, k, type, gc->Attrib.ListBase, p, group);
        VertexRecord* batchBase = gc->Batch.BatchRecords;
        DisplayList* executing = l.ListExecuting;
        // There is no null test here, so the lookup must fill all k slots. EmptyDisplayList, whose
        // executor does nothing, is the placeholder in NameKindList.
        for (GLsizei i = 0; i < k; ++i) RunList(gc, static_cast<DisplayList*>(group[i]));
        gc->Batch.BatchRecords = batchBase;
        UnlockNamedObjects(gc, &NameKindList, k, group);
        l.ListExecuting = executing;
        p += static_cast<size_t>(k) * size;
        n -= k;
    }
    LeaveListCall(gc, entered);
}

extern "C" void STDCALL glCallList(GLuint list) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (list == 0) return SetGLError(GL_INVALID_VALUE);
    CallOneList(gc, list);
    gc->Lists.ListNesting = 0;
}

extern "C" void STDCALL glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (n < 0) return SetGLError(GL_INVALID_VALUE);
    // This also keeps a zero size, which would never advance through the names, out of the batch
    // loop.
    if (NameSize(type) == 0) return SetGLError(GL_INVALID_ENUM);
    CallListsBatch(gc, n, type, lists);
    gc->Lists.ListNesting = 0;
}

const uint8_t* ExecCallList(const uint8_t* p) {
    CallOneList(CurrentContext(), LoadPayload<uint32_t>(p));
    return p + 4;
}

// n, type, then the names in the caller's encoding.
const uint8_t* ExecCallLists(const uint8_t* p) {
    const GLsizei n = LoadPayload<GLsizei>(p);
    const GLenum type = LoadPayload<GLenum>(p + 4);
    CallListsBatch(CurrentContext(), n, type, p + 8);
    // The step must match the size CompileCallLists reserved: three two-byte names take 6 bytes,
    // padded to 8, so the next op is at p + 16.
    return p + 8 + RoundUp(static_cast<uint32_t>(n) * NameSize(type), 4);
}

extern "C" void STDCALL CompileCallList(GLuint list) {
    GLContext* gc = CurrentContext();
    if (list == 0) return RecordInvalidEnum(gc);
    ListOp* op = NewOp(gc, OpCallList, 4, false);
    if (!op) return;
    // Only the name is stored, so the list is looked up at each execution.
    StorePayload<uint32_t>(OpPayload(op), list);
    AppendListOp(gc, op, ExecCallList);
}

extern "C" void STDCALL CompileCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    GLContext* gc = CurrentContext();
    if (n < 0) return RecordInvalidValue(gc);
    const uint32_t size = NameSize(type);
    if (size == 0) return RecordInvalidEnum(gc);
    // The 64-bit product cannot wrap for large counts.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(n)} * size;
    ListOp* op = NewOp(gc, OpCallLists, 8 + ((bytes + 3) & ~uint64_t{3}), false);
    if (!op) return;
    StorePayload<GLsizei>(OpPayload(op), n);
    StorePayload<GLenum>(OpPayload(op) + 4, type);
    // The names are copied because execution reads them from the op, not the caller's array.
    if (bytes) std::memcpy(OpPayload(op) + 8, lists, static_cast<size_t>(bytes));
    AppendListOp(gc, op, ExecCallLists);
}
