// List objects and the entries that manage list names.
#include "dlist/display_list.h"

#include "context/gl_error.h"
#include "context/name_table.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

void EmptyListFree(GLContext*, DisplayList*) {}
void EmptyListExec(GLContext*, DisplayList*) {}

DisplayList EmptyDisplayList = {1, EmptyListFree, EmptyListExec, nullptr, nullptr, nullptr, 0, 0,
                                nullptr, nullptr, 0, 0, {nullptr, nullptr, nullptr}};

void FreePrimitiveChain(GLContext* gc, PrimitiveRecord* first) {
    while (first) {
        PrimitiveRecord* next = first->next;
        if (first->rawVertices) gc->Lists.ListFreeProc(gc, first->rawVertices);
        gc->Lists.ListFreeProc(gc, first);
        first = next;
    }
}

void FreeDisplayList(GLContext* gc, void* object) {
    auto* list = static_cast<DisplayList*>(object);
    // The placeholder is static; lookups balance its count, but it must
    // survive one that does not.
    if (list == &EmptyDisplayList) return;
    list->freeProc(gc, list);
    gc->Services.Free(gc, list);
}

void ReleaseDisplayList(GLContext* gc, void* object) {
    auto* list = static_cast<DisplayList*>(object);
    if (--list->refCount == 0) FreeDisplayList(gc, list);
}

const NameTableKind NameKindList = {
    NameTableKindList, &EmptyDisplayList, sizeof(DisplayList), ReleaseDisplayList, FreeDisplayList,
};

namespace {

// The current context outside glBegin/glEnd; inside, GL_INVALID_OPERATION.
GLContext* EnterListNameEntry() {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return nullptr;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return gc;
}

}  // namespace

extern "C" GLuint STDCALL glGenLists(GLsizei range) {
    GLContext* gc = EnterListNameEntry();
    if (!gc) return 0;
    if (range < 0) {
        SetGLError(GL_INVALID_VALUE);
        return 0;
    }
    if (range == 0 || !gc->Lists.ListNames) return 0;
    return GenNames(gc, gc->Lists.ListNames, range);
}

extern "C" GLboolean STDCALL glIsList(GLuint list) {
    GLContext* gc = EnterListNameEntry();
    if (!gc || !gc->Lists.ListNames) return GL_FALSE;
    return IsNameUsed(gc, gc->Lists.ListNames, list) ? GL_TRUE : GL_FALSE;
}

extern "C" void STDCALL glListBase(GLuint base) {
    if (GLContext* gc = EnterListNameEntry()) gc->Attrib.ListBase = base;
}

extern "C" void STDCALL glDeleteLists(GLuint list, GLsizei range) {
    GLContext* gc = EnterListNameEntry();
    if (!gc) return;
    if (range < 0) return SetGLError(GL_INVALID_VALUE);
    NameTable* names = gc->Lists.ListNames;
    if (range == 0 || !names) return;
    // Each list goes with its cached primitives when its last reference
    // does, so the walk is over the names the table holds, never the range.
    DeleteNames(gc, names, list, static_cast<uint32_t>(range));
}
