// Flattening an op chain into the executable arrays of a list, and running
// them.
#include <cstring>

#include "context/gl_error.h"
#include "dlist/display_list.h"
#include "dlist/list_ops.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

const uint8_t* ListEndProc(const uint8_t*) { return nullptr; }
const uint8_t* ListPadProc(const uint8_t* payload) { return payload; }

void RunExecutableArray(const uint8_t* record) {
    for (;;) {
        ListExecutor proc;
        std::memcpy(&proc, record, sizeof proc);
        if (proc == ListEndProc) return;
        record = proc(record + sizeof proc);
    }
}

namespace {

constexpr uint32_t WordBytes = sizeof(ListExecutor);

bool IsAttributeOrVertexOp(uint16_t opcode) {
    return (opcode >= OpColor3b && opcode <= OpColor4us) || (opcode >= OpNormal3b && opcode <= OpNormal3s) ||
           (opcode >= OpTexCoord1d && opcode <= OpTexCoord4s) || (opcode >= OpVertex2d && opcode <= OpVertex4s);
}
bool IsBeginOp(uint16_t opcode) { return opcode >= OpBeginLineLoop && opcode <= OpBeginQuads; }
bool IsVertexOp(uint16_t opcode) { return opcode >= OpVertex2d && opcode <= OpVertex4s; }

// Calls a cached primitive may hold besides its vertices: they are replayed
// from the records or run in place without touching the batch.
bool KeptInPrimitive(uint16_t opcode) {
    return IsAttributeOrVertexOp(opcode) || opcode == OpEdgeFlag || (opcode >= OpIndexd && opcode <= OpIndexs) ||
           opcode == OpIndexub;
}

// Calls that may change the current attributes in ways the vertices do not
// record: other lists, attribute pops, evaluators.
bool ChangesAttributesUnseen(uint16_t opcode) {
    return opcode == OpCallList || opcode == OpCallLists || opcode == OpPopAttrib ||
           (opcode >= OpEvalCoord1d && opcode <= OpEvalPoint2);
}

// Whether the list's primitives can be cached: every glBegin closed by its
// glEnd, no vertex outside them, nothing inside them but attributes and
// vertices, one record for each.
bool PrimitivesCacheable(const ListBuild& build) {
    uint32_t begins = 0, records = 0;
    bool inside = false;
    for (const ListOp* op = build.FirstOp; op; op = op->next) {
        const uint16_t code = op->opcode;
        if (IsBeginOp(code)) {
            if (inside) return false;
            inside = true;
            ++begins;
        } else if (code == OpEnd) {
            if (!inside) return false;
            inside = false;
        } else if ((inside && !KeptInPrimitive(code)) || (!inside && IsVertexOp(code)) ||
                   ChangesAttributesUnseen(code)) {
            return false;
        }
    }
    for (const PrimitiveRecord* r = build.FirstPrimitive; r && r->next; r = r->next) ++records;
    return !inside && begins == records;
}

// Where one array's next record goes.
struct ArrayCursor {
    uint8_t* base = nullptr;  // null while sizing
    uint32_t at = 0;

    void Word(ListExecutor proc) {
        if (base) std::memcpy(base + at, &proc, WordBytes);
        at += WordBytes;
    }
    // A pad word first when the payload would not start 8-byte aligned.
    uint8_t* Op(const ListOp* op, ListExecutor proc) {
        if (op->align8 && (at + WordBytes) % 8 != 0) Word(ListPadProc);
        Word(proc);
        uint8_t* payload = base ? base + at : nullptr;
        if (base) std::memcpy(payload, op + 1, op->payloadSize);
        at += op->payloadSize;
        return payload;
    }
};

ListExecutor ExecutorOf(const ListExecutor* calls, const ListExecutor* high, const ListExecutor* above,
                        uint16_t opcode) {
    if (opcode < ListHighOpcodeBase) return opcode < ListCallOpcodes ? calls[opcode] : nullptr;
    if (opcode < 10000) return opcode - ListHighOpcodeBase < ListHighOpcodes ? high[opcode - ListHighOpcodeBase] : nullptr;
    return above ? above[opcode - 10000] : nullptr;
}

// Walks the chain once, writing the three arrays when they are given and
// counting what they need either way.
struct Flattening {
    ArrayCursor a, b, c;
    uint32_t pairs = 0;
    ListFreePair* pairOut = nullptr;

    void Run(GLContext* gc, const ListBuild& build, bool noPrimitives) {
        const ListState& l = gc->Lists;
        bool inPrimitive = false;
        for (const ListOp* op = build.FirstOp; op; op = op->next) {
            const uint16_t code = op->opcode;
            if (IsBeginOp(code)) inPrimitive = true;
            const bool retained = noPrimitives || !inPrimitive || !IsAttributeOrVertexOp(code) || op->freeProc;
            if (code == OpEnd) inPrimitive = false;
            ListExecutor generic = ExecutorOf(l.ExecTable, l.ExecTable1000, l.ExecTable10000, code);
            ListExecutor direct =
                noPrimitives ? generic
                             : ExecutorOf(DirectExecTable.data(), DirectExecTable1000.data(), l.ExecTable10000, code);
            if (!generic) generic = ExecNothing;
            if (!direct) direct = generic;
            a.Op(op, generic);
            b.Op(op, direct);
            if (!retained) continue;
            uint8_t* payload = c.Op(op, IsBeginOp(code) && !noPrimitives ? ExecBeginCached : direct);
            if (op->freeProc) {
                if (pairOut) pairOut[pairs] = {op->freeProc, payload};
                ++pairs;
            }
        }
        a.Word(ListEndProc);
        b.Word(ListEndProc);
        c.Word(ListEndProc);
    }
};

uint8_t* AllocArray(GLContext* gc, uint32_t bytes, void** raw) {
    *raw = gc->Lists.ListAllocProc(gc, bytes + 8);
    if (!*raw) return nullptr;
    auto address = reinterpret_cast<uintptr_t>(*raw);
    return reinterpret_cast<uint8_t*>((address + 7) & ~uintptr_t{7});
}

void FreeArrays(GLContext* gc, DisplayList* list) {
    for (void*& raw : list->rawArrays) {
        if (raw) gc->Lists.ListFreeProc(gc, raw);
        raw = nullptr;
    }
    list->arrayA = list->arrayB = list->arrayC = nullptr;
}

DisplayList* FlattenFailed(GLContext* gc, ListBuild* build, DisplayList* list) {
    if (list) {
        FreeArrays(gc, list);
        gc->Lists.ListFreeProc(gc, list);
    }
    ListState& l = gc->Lists;
    if (l.ExecTable1000 && l.ListArena) gc->Procs.ArenaResetProc(l.ListArena);
    build->FirstOp = nullptr;
    build->LastOp = nullptr;
    l.ListCompiling = 0;
    SetGLError(GL_OUT_OF_MEMORY);
    return nullptr;
}

// The generic array runs when the cached primitives could not reproduce the
// calls: texture coordinates generated from vertices, or material changes
// inside a primitive.
bool NeedsGenericRun(const GLContext* gc, const DisplayList* list) {
    const EnableAttribs& e = gc->Attrib.Enable;
    if (e.TexEnableFlags & 0xC) return true;
    // The cache holds RGBA records drawn in render mode, outside the
    // application's own glBegin/glEnd.
    if (!gc->Visual.RgbaMode || gc->RenderMode != GL_RENDER || gc->BeginMode == 1) return true;
    if (list->contentFlags & ContentMaterialInBegin) return true;
    return (list->contentFlags & ContentColorInBegin) && (e.EnableFlags & EnableColorMaterial);
}

bool HasCachedPrimitives(const DisplayList* list) {
    return list->firstPrimitive && list->firstPrimitive->next;
}

}  // namespace

DisplayList* FlattenList(GLContext* gc, ListBuild* build) {
    // A list whose primitives cannot be cached keeps only the terminating
    // record and always runs its calls.
    if (build->FirstPrimitive && build->FirstPrimitive->next && !PrimitivesCacheable(*build)) {
        PrimitiveRecord* last = build->FirstPrimitive;
        while (last->next) last = last->next;
        for (PrimitiveRecord* r = build->FirstPrimitive; r != last;) {
            PrimitiveRecord* next = r->next;
            gc->Lists.ListFreeProc(gc, r);
            r = next;
        }
        build->FirstPrimitive = build->CurrentPrimitive = last;
    }
    const bool noPrimitives = !build->FirstPrimitive || !build->FirstPrimitive->next;
    Flattening sizing;
    sizing.Run(gc, *build, noPrimitives);

    const uint32_t pairs = sizing.pairs;
    auto* list = static_cast<DisplayList*>(gc->Lists.ListAllocProc(gc, sizeof(DisplayList) + pairs * sizeof(ListFreePair)));
    if (!list) return FlattenFailed(gc, build, nullptr);
    std::memset(list, 0, sizeof(DisplayList));
    list->refCount = 1;
    list->freeProc = FreeFlatList;
    if (!build->FirstOp) {
        list->execProc = EmptyListExec;
        return list;
    }
    list->execProc = ExecuteFlatList;
    list->pairCount = pairs + 1;
    Flattening writing;
    writing.a.base = list->arrayA = AllocArray(gc, sizing.a.at, &list->rawArrays[0]);
    writing.b.base = list->arrayB = AllocArray(gc, sizing.b.at, &list->rawArrays[1]);
    writing.c.base = list->arrayC = AllocArray(gc, sizing.c.at, &list->rawArrays[2]);
    if (!list->arrayA || !list->arrayB || !list->arrayC) return FlattenFailed(gc, build, list);
    writing.pairOut = ListPairs(list);
    writing.Run(gc, *build, noPrimitives);
    return list;
}

namespace {

void RestoreNormal(GLContext* gc, const PrimitiveRecord* r) {
    std::memcpy(gc->Attrib.Current.CurrentNormal, r->finalNormal, sizeof gc->Attrib.Current.CurrentNormal);
}
// As glColor leaves it: the colour as given, then what the state derives
// from it (the first run's derived colour may be stale under lighting).
void RestoreColor(GLContext* gc, const PrimitiveRecord* r) {
    CurrentAttribs& c = gc->Attrib.Current;
    std::memcpy(c.CurrentColor, r->finalColor, sizeof c.CurrentColor);
    std::memcpy(c.CurrentUserColor, r->finalUserColor, sizeof c.CurrentUserColor);
    c.CurrentPackedColor = r->finalPackedColor;
    if (gc->Procs.ColorChangedProc) gc->Procs.ColorChangedProc(gc);
}
void RestoreTexCoord(GLContext* gc, const PrimitiveRecord* r) {
    std::memcpy(gc->Attrib.Current.CurrentTexCoord, r->finalTexCoord, sizeof gc->Attrib.Current.CurrentTexCoord);
}

template <uint32_t Mask>
void RestoreListAttributes(GLContext* gc, DisplayList* list) {
    const PrimitiveRecord* r = list->currentPrimitive;
    if (!r) return;
    if (Mask & 1) RestoreNormal(gc, r);
    if (Mask & 2) RestoreColor(gc, r);
    if (Mask & 4) RestoreTexCoord(gc, r);
}

// By the list's normal, colour and texture-coordinate content bits.
constexpr void (*RestoreListAttributesTable[8])(GLContext*, DisplayList*) = {
    RestoreListAttributes<0>, RestoreListAttributes<1>, RestoreListAttributes<2>, RestoreListAttributes<3>,
    RestoreListAttributes<4>, RestoreListAttributes<5>, RestoreListAttributes<6>, RestoreListAttributes<7>,
};

PrimitiveRecord* LastPrimitive(DisplayList* list) {
    PrimitiveRecord* r = list->firstPrimitive;
    while (r && r->next) r = r->next;
    return r;
}

}  // namespace

void ExecuteFlatList(GLContext* gc, DisplayList* list) {
    // A run inside a run of the same list takes the generic array: the
    // first-run array and its cursor belong to the outermost run.
    if (NeedsGenericRun(gc, list) || list->runDepth > 0 || !list->arrayB) return RunExecutableArray(list->arrayA);
    list->runDepth++;
    RunExecutableArray(list->arrayB);
    list->runDepth--;
    if (PrimitiveRecord* last = LastPrimitive(list)) {
        const CurrentAttribs& c = gc->Attrib.Current;
        std::memcpy(last->finalColor, c.CurrentColor, sizeof last->finalColor);
        std::memcpy(last->finalUserColor, c.CurrentUserColor, sizeof last->finalUserColor);
        std::memcpy(last->finalNormal, c.CurrentNormal, sizeof c.CurrentNormal);
        std::memcpy(last->finalTexCoord, c.CurrentTexCoord, sizeof last->finalTexCoord);
        last->finalPackedColor = c.CurrentPackedColor;
    }
    gc->Lists.ListFreeProc(gc, list->rawArrays[1]);
    list->rawArrays[1] = nullptr;
    list->arrayB = nullptr;
    list->currentPrimitive = list->firstPrimitive;
    // Without every primitive cached the generic array serves from now on.
    if (!list->cacheFailed) list->execProc = ReplayFlatList;
}

void ReplayFlatList(GLContext* gc, DisplayList* list) {
    if (NeedsGenericRun(gc, list)) return RunExecutableArray(list->arrayA);
    list->runDepth++;
    RunExecutableArray(list->arrayC);
    list->runDepth--;
    // Only a list whose primitives left their attribute calls out of the
    // replay needs the attributes its first run ended with.
    if (HasCachedPrimitives(list)) {
        list->currentPrimitive = LastPrimitive(list);
        RestoreListAttributesTable[(list->contentFlags >> 1) & 7](gc, list);
    }
    list->currentPrimitive = list->firstPrimitive;
}

void FreeFlatList(GLContext* gc, DisplayList* list) {
    if (list->pairCount) {
        ListFreePair* pairs = ListPairs(list);
        for (uint32_t i = 0; i + 1 < list->pairCount; ++i) pairs[i].proc(gc, pairs[i].data);
    }
    FreeArrays(gc, list);
    FreePrimitiveChain(gc, list->firstPrimitive);
    list->firstPrimitive = list->currentPrimitive = nullptr;
}
