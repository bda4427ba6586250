// Compiled display-list objects, as the list name table holds them, and the
// primitive records a list keeps.
#pragma once

#include "include/gl_types.h"
#include "include/list_state.h"
#include "include/vertex_batch.h"

struct GLContext;
struct VertexRecord;

// One glBegin/glEnd pair of a list; the terminating record of every list
// holds the attributes current at the end of its first direct run.
struct PrimitiveRecord {
    PrimitiveRecord* next;
    float finalColor[4];
    float finalNormal[4];
    float finalTexCoord[4];
    uint32_t finalPackedColor;
    float finalUserColor[4];
    VertexRecord* vertices;  // 32-byte aligned, null until cached
    VertexRecord* inputs;    // the records as the first run made them, before any drawing
    uint32_t vertexCount;
    uint32_t batchMode;  // GL mode plus 10
    uint32_t sizeMask;   // 1, 2, 4: vertices of 2, 3, 4 coordinates
    void* rawVertices;
    uint8_t inputsValid;  // the first run has filled inputs
    BatchCopyProcType savedCopy;  // the batch's latch while the primitive uses it
};

struct ListFreePair {
    void (*proc)(GLContext* gc, void* payload);
    void* data;
};

struct DisplayList {
    int32_t refCount;  // the name table's reference plus one per running look-up
    // Frees what the list owns; the block itself goes afterwards.
    void (*freeProc)(GLContext* gc, DisplayList* list);
    void (*execProc)(GLContext* gc, DisplayList* list);
    uint8_t* arrayA;  // every op through the GL entries
    uint8_t* arrayB;  // the first direct run; null after it
    uint8_t* arrayC;  // the replays
    uint32_t pairCount;  // 0 for an empty list, else the pairs plus one
    uint32_t contentFlags;
    PrimitiveRecord* firstPrimitive;
    PrimitiveRecord* currentPrimitive;
    int32_t runDepth;      // runs of this list in progress
    uint8_t cacheFailed;   // a primitive's buffer could not be had: generic runs only
    void* rawArrays[3];    // the blocks behind the 8-byte aligned arrays
    // pairCount - 1 ListFreePairs follow.
};

inline ListFreePair* ListPairs(DisplayList* list) { return reinterpret_cast<ListFreePair*>(list + 1); }

// What a reserved name without a list holds; never freed.
extern DisplayList EmptyDisplayList;

void EmptyListFree(GLContext* gc, DisplayList* list);
void EmptyListExec(GLContext* gc, DisplayList* list);

// The list kind's release: drops the name table's reference.
void ReleaseDisplayList(GLContext* gc, void* list);
// A list whose last reference went: its own storage, then its block.
void FreeDisplayList(GLContext* gc, void* list);
// Frees a chain of primitive records with their vertex buffers.
void FreePrimitiveChain(GLContext* gc, PrimitiveRecord* first);

// Cached primitives: the executors of the first direct run and of replays.
const uint8_t* ExecBeginCaching(const uint8_t* p, GLenum mode);
const uint8_t* ExecBeginCached(const uint8_t* p);
const uint8_t* ExecEndDirect(const uint8_t* p);
template <GLenum Mode>
const uint8_t* ExecBeginCachingWith(const uint8_t* p) {
    return ExecBeginCaching(p, Mode);
}
// Writes one vertex of the primitive being cached.
void StoreCachedVertex(const float* coords, int count, uint32_t listFlags);

// List flattening and execution.
DisplayList* FlattenList(GLContext* gc, ListBuild* build);
void ExecuteFlatList(GLContext* gc, DisplayList* list);
void ReplayFlatList(GLContext* gc, DisplayList* list);
void FreeFlatList(GLContext* gc, DisplayList* list);
// Runs one executable array to its end record.
void RunExecutableArray(const uint8_t* array);
const uint8_t* ListEndProc(const uint8_t* payload);
const uint8_t* ListPadProc(const uint8_t* payload);
// Installed as the optimise hook: merges material runs.
void OptimizeList(GLContext* gc, ListBuild* build);
// Replaces each run of material ops by one op holding the whole run.
void MergeMaterialOps(GLContext* gc, ListBuild* build);
