// The name table behind every GL object name space of a context (display
// lists, texture objects): a 2-3 tree of name ranges, each leaf either only
// reserving its names or holding one object slot per name.
//
// Every object stored in a table begins with a 32-bit reference count. The
// table takes no lock; callers sharing a table between contexts serialise.
#pragma once

#include "include/gl_types.h"

struct GLContext;
struct NameTableNode;
struct NameTableLeaf;

// Per-kind descriptor: what an empty slot holds and how objects go away.
struct NameTableKind {
    uint32_t kind;
    void* emptyObject;  // what a slot without an object holds; never released
    uint32_t objectSize;
    // Drops the table's reference to an object.
    void (*releaseProc)(GLContext* gc, void* object);
    // Frees an object whose reference count reached 0 (through its own
    // procedure, so a list's arrays or a texture's levels go with it).
    void (*freeObjectProc)(GLContext* gc, void* object);
};

enum : uint32_t {
    NameTableKindList = 0,
    NameTableKindTexture = 1,
};

// Defined beside the object kinds they describe.
extern const NameTableKind NameKindList;
extern const NameTableKind NameKindTexture;

struct NameTableNode {
    NameTableNode* parent;  // null at the root
    uint32_t lowKey;        // largest name below child 0
    uint32_t highKey;       // largest name below child 1; 0 with one child
    void* children[3];      // nodes, or leaves one level above the bottom
};

struct NameTableLeaf {
    NameTableNode* parent;  // null when the leaf is the root
    uint32_t first, last;
    void** objects;  // last - first + 1 slots, or null: names only reserved
    const NameTableKind* kind;
};

enum : uint32_t {
    NameTableSpareNodes = 16,
    NameTableSpareLeaves = 3,
    NameTableMaxArraySpan = 1024,
};

struct NameTable {
    void* root;     // a leaf when depth is 0; null when empty
    int32_t depth;  // interior levels above the leaves
    int32_t refCount;
    const NameTableKind* kind;
    uint32_t spareNodeCount;
    uint32_t spareLeafCount;
    NameTableNode* spareNodes[NameTableSpareNodes];
    NameTableLeaf* spareLeaves[NameTableSpareLeaves];
};

NameTable* CreateNameTable(GLContext* gc, uint32_t kindIndex);
void DestroyNameTable(GLContext* gc, NameTable* table);
// A context gives up its table: the last holder destroys it.
void DropNameTable(GLContext* gc, NameTable** slot);
// A context gives up its table and takes a shared one.
void ShareNameTable(GLContext* gc, NameTable** slot, NameTable* shared);

void* LockNamedObject(GLContext* gc, NameTable* table, uint32_t name);
void UnlockNamedObject(GLContext* gc, const NameTableKind* kind, void* object);
// For glCallLists: count names of the given type, each plus base; out[i]
// gets the locked object, or the locked empty object for a name without one.
void LockNamedObjects(GLContext* gc, NameTable* table, GLsizei count, GLenum type, uint32_t base, const void* names,
                      void** out);
// Bytes of one name of a glCallLists type; 0 for any other type.
uint32_t NameSize(GLenum type);
void UnlockNamedObjects(GLContext* gc, const NameTableKind* kind, GLsizei count, void** objects);

bool StoreNamedObject(GLContext* gc, NameTable* table, uint32_t name, void* object);
uint32_t GenNames(GLContext* gc, NameTable* table, GLsizei n);
void GenTextureNames(GLContext* gc, NameTable* table, GLsizei n, GLuint* out);
void DeleteNames(GLContext* gc, NameTable* table, uint32_t first, uint32_t count);
bool IsNameUsed(GLContext* gc, NameTable* table, uint32_t name);
