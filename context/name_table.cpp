/*
 * Maps 32-bit names to reference-counted objects through a 2-3 tree whose leaves are disjoint
 * ranges of names. A leaf with an array has one slot per name; a leaf without one only reserves
 * its names. Storing, generating and deleting names grow, cut, split or join these ranges, then
 * repair the search keys above them. Operations that may add leaves first top up a stock of spare
 * nodes and leaves, and gather the nodes an insertion needs before changing the tree. Lookups add
 * a hold to the object they return, which the matching unlock must give back.
 */
#include "context/name_table.h"

#include <cstring>

#include "context/float_int.h"
#include "context/gl_error.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace {

// --- Blocks ----------------------------------------------------------------------

void* Alloc(GLContext* gc, size_t size) { return gc->Services.Alloc(gc, size); }
// FreeLeaf passes the null array of a reserved leaf through here, so the service has to accept
// null.
void Free(GLContext* gc, void* block) { gc->Services.Free(gc, block); }

// Objects of each kind must begin with their 32-bit count, since the table knows nothing else of
// their layout.
int32_t* RefCountOf(void* object) { return static_cast<int32_t*>(object); }

// A slot counts as empty when it is null or holds the kind's shared placeholder, which must never
// be released as if the slot owned it.
bool HoldsObject(const NameTableKind* kind, const void* slot) { return slot && slot != kind->emptyObject; }

bool SparesFull(const NameTable* table) {
    return table->spareNodeCount == NameTableSpareNodes && table->spareLeafCount == NameTableSpareLeaves;
}

// Tops up the stocks so that an operation, once started, never stops for
// want of a node or a leaf. False when an allocation fails (what was
// obtained is kept).
bool RefillNameNodes(GLContext* gc, NameTable* table) {
    while (table->spareNodeCount < NameTableSpareNodes) {
        auto* node = static_cast<NameTableNode*>(Alloc(gc, sizeof(NameTableNode)));
        if (!node) return false;
        table->spareNodes[table->spareNodeCount++] = node;
    }
    while (table->spareLeafCount < NameTableSpareLeaves) {
        auto* leaf = static_cast<NameTableLeaf*>(Alloc(gc, sizeof(NameTableLeaf)));
        if (!leaf) return false;
        table->spareLeaves[table->spareLeafCount++] = leaf;
    }
    return true;
}

// The heap is tried first and the stock is used only when that fails, so the stock lasts for
// operations already under way. The result is null only when both have run out.
NameTableNode* AllocNode(GLContext* gc, NameTable* table) {
    auto* node = static_cast<NameTableNode*>(Alloc(gc, sizeof(NameTableNode)));
    if (!node && table->spareNodeCount > 0) {
        node = table->spareNodes[--table->spareNodeCount];
        table->spareNodes[table->spareNodeCount] = nullptr;
        memset(node, 0, sizeof *node);
    }
    return node;
}

// The array pointer is not set here: a new leaf starts out reserved, which depends on Alloc
// handing out zeroed blocks, just as the memset clears a spare.
NameTableLeaf* AllocLeaf(GLContext* gc, NameTable* table, uint32_t first, uint32_t last) {
    auto* leaf = static_cast<NameTableLeaf*>(Alloc(gc, sizeof(NameTableLeaf)));
    if (!leaf && table->spareLeafCount > 0) {
        leaf = table->spareLeaves[--table->spareLeafCount];
        table->spareLeaves[table->spareLeafCount] = nullptr;
        memset(leaf, 0, sizeof *leaf);
    }
    if (leaf) {
        leaf->first = first;
        leaf->last = last;
        leaf->kind = table->kind;
    }
    return leaf;
}

// Frees the array but releases none of the objects in it. Callers empty the slots first, or, as in
// SplitLeaf's failure path, hold only a copy of pointers that another leaf still owns.
void FreeLeaf(GLContext* gc, NameTableLeaf* leaf) {
    Free(gc, leaf->objects);
    Free(gc, leaf);
}

// Fills each slot with the kind's placeholder, so a lookup of a name that has an array slot but no
// object returns that placeholder.
void** AllocSlots(GLContext* gc, const NameTableKind* kind, uint32_t count) {
    auto** slots = static_cast<void**>(Alloc(gc, count * sizeof(void*)));
    if (slots)
        for (uint32_t i = 0; i < count; ++i) slots[i] = kind->emptyObject;
    return slots;
}

// A smaller array keeps the first count slots; when the smaller block cannot
// be had the old one simply stays.
void ShrinkSlots(GLContext* gc, NameTableLeaf* leaf, uint32_t count) {
    if (void* smaller = gc->Services.Realloc(gc, leaf->objects, count * sizeof(void*)))
        leaf->objects = static_cast<void**>(smaller);
}

// The slot is emptied before the release, so the release never sees it.
void EmptySlot(GLContext* gc, const NameTableKind* kind, void** slot) {
    void* old = *slot;
    if (!HoldsObject(kind, old)) return;
    *slot = kind->emptyObject;
    kind->releaseProc(gc, old);
}

void EmptySlots(GLContext* gc, const NameTableKind* kind, void** slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) EmptySlot(gc, kind, &slots[i]);
}

// The count of 1 written here is the table's own hold, so the object must come in without other
// holders. A null object just leaves the slot empty, and the name stays in use.
void PutObject(GLContext* gc, const NameTableKind* kind, void** slot, void* object) {
    EmptySlot(gc, kind, slot);
    if (object) {
        *RefCountOf(object) = 1;
        *slot = object;
    }
}

// --- Tree shape --------------------------------------------------------------------
// Heights: 0 is a leaf, 1 a node whose children are leaves.

void* LastChild(const NameTableNode* node) {
    return node->children[2] ? node->children[2] : node->children[1] ? node->children[1] : node->children[0];
}

int ChildCount(const NameTableNode* node) {
    return node->children[2] ? 3 : node->children[1] ? 2 : node->children[0] ? 1 : 0;
}

int ChildIndex(const NameTableNode* node, const void* child) {
    for (int i = 0; i < 3; ++i)
        if (node->children[i] == child) return i;
    return -1;
}

// Children are untyped pointers, and only the height tells a leaf from a node. A wrong height
// would write the parent into the wrong structure.
void SetParent(void* child, int height, NameTableNode* parent) {
    if (height == 0)
        static_cast<NameTableLeaf*>(child)->parent = parent;
    else
        static_cast<NameTableNode*>(child)->parent = parent;
}

// Read from the leaves rather than from keys, so it holds while keys are
// being repaired.
uint32_t SubtreeMax(const void* child, int height) {
    for (; height > 0; --height) child = LastChild(static_cast<const NameTableNode*>(child));
    return static_cast<const NameTableLeaf*>(child)->last;
}

// The keys are the highest names under the first and second child; the third child's maximum is
// not stored. The children must already be in place, but their own keys may be stale.
void RecomputeKeys(NameTableNode* node, int height) {
    node->lowKey = SubtreeMax(node->children[0], height - 1);
    node->highKey = node->children[1] ? SubtreeMax(node->children[1], height - 1) : 0;
}

// Height must be that of node itself. The walk goes on to the root because a changed last name can
// be a key at any level above.
void FixKeysUpward(NameTableNode* node, int height) {
    for (; node; node = node->parent, ++height) RecomputeKeys(node, height);
}

// Needed after each change of a linked leaf's last name. A change of its first name needs no
// repair, since keys are built from last names alone. A leaf that is the root has no parent, and
// nothing happens.
void UpdateRangeKeys(NameTableLeaf* leaf) { FixKeysUpward(leaf->parent, 1); }

// The leaf the descent rule ends at, or null when a missing child ends it.
NameTableLeaf* DescendTo(const NameTable* table, uint32_t name) {
    void* p = table->root;
    for (int level = 0; p && level < table->depth; ++level) {
        auto* node = static_cast<const NameTableNode*>(p);
        // The index is the number of keys below the name: with keys 10 and 20, name 10 takes child
        // 0, 15 takes child 1 and 25 takes child 2. If there is no third child, 25 ends in null,
        // which means the name lies above the whole tree.
        p = node->children[(node->lowKey < name) + (node->highKey < name)];
    }
    return static_cast<NameTableLeaf*>(p);
}

// The descent only yields a candidate, because gaps between ranges are not in the keys. With
// leaves 1..5 and 9..12, name 7 arrives at 9..12 and is rejected here.
NameTableLeaf* FindLeaf(const NameTable* table, uint32_t name) {
    NameTableLeaf* leaf = DescendTo(table, name);
    return leaf && leaf->first <= name && name <= leaf->last ? leaf : nullptr;
}

NameTableLeaf* FirstLeaf(const NameTable* table) {
    void* p = table->root;
    for (int level = 0; p && level < table->depth; ++level) p = static_cast<NameTableNode*>(p)->children[0];
    return static_cast<NameTableLeaf*>(p);
}

// Leaves are not chained, so this climbs until a right-hand sibling exists, then goes down first
// children by as many levels as it climbed. Null means the leaf was the last one.
NameTableLeaf* NextLeaf(NameTableLeaf* leaf) {
    void* child = leaf;
    NameTableNode* node = leaf->parent;
    int height = 0;
    for (; node; child = node, node = node->parent, ++height) {
        int i = ChildIndex(node, child);
        if (i < 2 && node->children[i + 1]) {
            child = node->children[i + 1];
            break;
        }
    }
    if (!node) return nullptr;
    for (; height > 0; --height) child = static_cast<NameTableNode*>(child)->children[0];
    return static_cast<NameTableLeaf*>(child);
}

// The mirror of NextLeaf: climbs to the nearest left-hand sibling and goes down its last children,
// so the result is the highest range below this leaf.
NameTableLeaf* PrevLeaf(NameTableLeaf* leaf) {
    void* child = leaf;
    NameTableNode* node = leaf->parent;
    int height = 0;
    for (; node; child = node, node = node->parent, ++height) {
        int i = ChildIndex(node, child);
        if (i > 0) {
            child = node->children[i - 1];
            break;
        }
    }
    if (!node) return nullptr;
    for (; height > 0; --height) child = LastChild(static_cast<NameTableNode*>(child));
    return static_cast<NameTableLeaf*>(child);
}

// Nodes an insertion needs, gathered before the tree is touched so that an
// insertion either fails whole or completes.
struct NodeStash {
    // An insertion takes at most one node per level plus a new root. Each node has at least two
    // children and there are fewer than 2^32 names, so the depth is at most 32 and 33 nodes are
    // enough.
    NameTableNode* nodes[40];
    int count = 0;

    // Does not test for an empty stash; the count worked out in InsertLeaf must match what
    // AddChild takes.
    NameTableNode* Take() { return nodes[--count]; }
};

// Puts nodes back into the stock first and frees only those it has no room for, so a failed
// insertion does not leave the stock drained.
void ReturnNodes(GLContext* gc, NameTable* table, NodeStash* stash) {
    while (stash->count > 0) {
        NameTableNode* node = stash->Take();
        if (table->spareNodeCount < NameTableSpareNodes)
            table->spareNodes[table->spareNodeCount++] = node;
        else
            Free(gc, node);
    }
}

// Either gathers the full number or gives everything back and returns false. A need of 0 succeeds
// without allocating.
bool FillStash(GLContext* gc, NameTable* table, NodeStash* stash, int need) {
    if (need > static_cast<int>(sizeof stash->nodes / sizeof stash->nodes[0])) return false;
    while (stash->count < need) {
        NameTableNode* node = AllocNode(gc, table);
        if (!node) {
            ReturnNodes(gc, table, stash);
            return false;
        }
        stash->nodes[stash->count++] = node;
    }
    return true;
}

// The bottom node a leaf with this last name goes into (depth >= 1).
NameTableNode* InsertionNode(const NameTable* table, uint32_t last) {
    auto* node = static_cast<NameTableNode*>(table->root);
    for (int level = 1; level < table->depth; ++level) {
        int i = node->children[2] && node->highKey < last ? 2 : node->lowKey < last ? 1 : 0;
        node = static_cast<NameTableNode*>(node->children[i]);
    }
    return node;
}

// Puts child (of height - 1) into node in name order; a full node splits two
// and two and the new half goes up the same way.
void AddChild(NameTable* table, NameTableNode* node, int height, void* child, NodeStash* stash) {
    for (;;) {
        // Ordering goes by maxima read from the leaves, because after a split further down this
        // node's keys are out of date.
        uint32_t key = SubtreeMax(child, height - 1);
        // A full node's three children and the new one. If the maxima are 10, 20 and 30 and 25
        // comes in, the order is 10, 20, 25, 30; node keeps 10 and 20, and upper gets 25 and 30.
        void* kids[4];
        int n = 0;
        bool placed = false;
        for (int i = 0; i < 3 && node->children[i]; ++i) {
            if (!placed && key < SubtreeMax(node->children[i], height - 1)) {
                kids[n++] = child;
                placed = true;
            }
            kids[n++] = node->children[i];
        }
        if (!placed) kids[n++] = child;

        if (n <= 3) {
            for (int i = 0; i < 3; ++i) node->children[i] = i < n ? kids[i] : nullptr;
            SetParent(child, height - 1, node);
            FixKeysUpward(node, height);
            return;
        }

        NameTableNode* upper = stash->Take();
        node->children[0] = kids[0];
        node->children[1] = kids[1];
        node->children[2] = nullptr;
        upper->children[0] = kids[2];
        upper->children[1] = kids[3];
        upper->children[2] = nullptr;
        // All four parents are set, since the new child may have landed in either half and one or
        // two old children have changed node.
        for (int i = 0; i < 4; ++i) SetParent(kids[i], height - 1, i < 2 ? node : upper);
        RecomputeKeys(node, height);
        RecomputeKeys(upper, height);

        // Only a split root makes the tree deeper. The new root goes on top of both halves, so all
        // leaves stay at the same depth, as the height-based casts require.
        if (!node->parent) {
            NameTableNode* root = stash->Take();
            root->parent = nullptr;
            root->children[0] = node;
            root->children[1] = upper;
            root->children[2] = nullptr;
            node->parent = root;
            upper->parent = root;
            RecomputeKeys(root, height + 1);
            table->root = root;
            ++table->depth;
            return;
        }
        // The upper half now has to be placed beside node in the parent, whose keys are repaired
        // in the next round.
        child = upper;
        node = node->parent;
        ++height;
    }
}

// False, with the tree untouched, when the nodes it needs cannot be had.
bool InsertLeaf(GLContext* gc, NameTable* table, NameTableLeaf* leaf) {
    if (!table->root) {
        leaf->parent = nullptr;
        table->root = leaf;
        table->depth = 0;
        return true;
    }
    NameTableNode* bottom = nullptr;
    // When the root is a single leaf, one node is needed to hold it and the new leaf. Otherwise
    // each full node on the way up costs one: a full bottom node under a full root needs 1 + 2 =
    // 3.
    int need = 1;
    if (table->depth > 0) {
        bottom = InsertionNode(table, leaf->last);
        need = 0;
        for (NameTableNode* node = bottom; node && ChildCount(node) == 3; node = node->parent)
            need += node->parent ? 1 : 2;  // a full root also needs the new root
    }
    NodeStash stash;
    if (!FillStash(gc, table, &stash, need)) return false;

    if (!bottom) {
        auto* old = static_cast<NameTableLeaf*>(table->root);
        NameTableNode* root = stash.Take();
        bool below = leaf->last < old->first;
        root->parent = nullptr;
        root->children[0] = below ? static_cast<void*>(leaf) : old;
        root->children[1] = below ? static_cast<void*>(old) : leaf;
        root->children[2] = nullptr;
        old->parent = root;
        leaf->parent = root;
        RecomputeKeys(root, 1);
        table->root = root;
        table->depth = 1;
        return true;
    }
    AddChild(table, bottom, 1, leaf, &stash);
    return true;
}

// Closes the gap by shifting later children left. Keys are left stale and the child keeps its
// parent pointer; both are up to the caller.
void RemoveChild(NameTableNode* node, const void* child) {
    int i = ChildIndex(node, child);
    for (; i < 2; ++i) node->children[i] = node->children[i + 1];
    node->children[2] = nullptr;
}

// Takes the leaf out of the tree without freeing it. Never allocates: a node
// left with one child hands it to a neighbour, or shares a full neighbour's
// children two and two.
void RemoveLeaf(GLContext* gc, NameTable* table, NameTableLeaf* leaf) {
    NameTableNode* node = leaf->parent;
    leaf->parent = nullptr;
    if (!node) {
        table->root = nullptr;
        table->depth = 0;
        return;
    }
    RemoveChild(node, leaf);
    for (int height = 1;; ++height) {
        // Two children are enough for a valid node, so only the keys from here to the root need
        // repair.
        if (node->children[1]) {
            FixKeysUpward(node, height);
            return;
        }
        void* only = node->children[0];
        NameTableNode* parent = node->parent;
        // A root with a single child is dropped and the child takes its place, making the tree one
        // level lower. The child may be a leaf, in which case the depth becomes 0.
        if (!parent) {
            SetParent(only, height - 1, nullptr);
            table->root = only;
            --table->depth;
            Free(gc, node);
            return;
        }
        int i = ChildIndex(parent, node);
        // The following neighbour is preferred, and the preceding one is used when node is the
        // last child. The parent has at least two children here, so one of them exists.
        bool after = i < 2 && parent->children[i + 1];
        auto* sibling = static_cast<NameTableNode*>(parent->children[after ? i + 1 : i - 1]);

        // A neighbour with two children can take the lone one: {A} next to {B, C} becomes {A, B,
        // C}. The parent then loses a child and may itself be left with one, so the loop moves up
        // a level.
        if (ChildCount(sibling) == 2) {
            if (after) {
                sibling->children[2] = sibling->children[1];
                sibling->children[1] = sibling->children[0];
                sibling->children[0] = only;
            } else {
                sibling->children[2] = only;
            }
            SetParent(only, height - 1, sibling);
            RecomputeKeys(sibling, height);
            RemoveChild(parent, node);
            Free(gc, node);
            node = parent;
            continue;
        }

        // Four children in name order: the lower two in the first node, the
        // higher two in the second.
        if (after) {
            node->children[1] = sibling->children[0];
            SetParent(node->children[1], height - 1, node);
            sibling->children[0] = sibling->children[1];
            sibling->children[1] = sibling->children[2];
        } else {
            node->children[1] = only;
            node->children[0] = sibling->children[2];
            SetParent(node->children[0], height - 1, node);
        }
        sibling->children[2] = nullptr;
        RecomputeKeys(sibling, height);
        RecomputeKeys(node, height);
        FixKeysUpward(parent, height + 1);
        return;
    }
}

// --- Leaf ranges -----------------------------------------------------------------

bool Joinable(const NameTableLeaf* low, const NameTableLeaf* high) {
    if (low->last == UINT32_MAX || high->first != low->last + 1) return false;
    if (!low->objects && !high->objects) return true;
    return low->objects && high->objects && high->last - low->first < NameTableMaxArraySpan;
}

// Joins other, a neighbour of keep, into keep. The array is grown before the
// tree changes, so a failed grow leaves both leaves as they were.
bool JoinLeaves(GLContext* gc, NameTable* table, NameTableLeaf* keep, NameTableLeaf* other) {
    NameTableLeaf* low = keep->first < other->first ? keep : other;
    NameTableLeaf* high = low == keep ? other : keep;
    void** joined = nullptr;
    if (low->objects) {
        uint32_t lowCount = low->last - low->first + 1;
        uint32_t highCount = high->last - high->first + 1;
        joined = static_cast<void**>(gc->Services.Realloc(gc, low->objects, (lowCount + highCount) * sizeof(void*)));
        if (!joined) return false;
        // The pointers move together with the table's holds, so no counts change and only the
        // emptied array is freed.
        memcpy(joined + lowCount, high->objects, highCount * sizeof(void*));
        Free(gc, high->objects);
    }
    uint32_t first = low->first;
    uint32_t last = high->last;
    // The other leaf goes out of the tree before keep takes over its range, so no two linked
    // leaves ever overlap.
    RemoveLeaf(gc, table, other);
    keep->first = first;
    keep->last = last;
    keep->objects = joined;
    UpdateRangeKeys(keep);
    // Only the leaf itself is freed; its array, if it had one, was either grown into the joined
    // one or freed above.
    Free(gc, other);
    return true;
}

// At most one join: with the next leaf when it qualifies, else with the
// previous one.
void MergeNeighbourLeaves(GLContext* gc, NameTable* table, NameTableLeaf* leaf) {
    NameTableLeaf* next = NextLeaf(leaf);
    if (next && Joinable(leaf, next)) {
        JoinLeaves(gc, table, leaf, next);
        return;
    }
    NameTableLeaf* prev = PrevLeaf(leaf);
    if (prev && Joinable(prev, leaf)) JoinLeaves(gc, table, leaf, prev);
}

// Records the error and returns false, so that a failing bool function can return it directly.
bool OutOfMemory() {
    SetGLError(GL_OUT_OF_MEMORY);
    return false;
}

// An object for a name of a reserved leaf: an array is made only for a
// window of names around it, the rest of the leaf staying reserved.
bool StoreInReservedLeaf(GLContext* gc, NameTable* table, NameTableLeaf* leaf, uint32_t name, void* object) {
    const uint32_t first = leaf->first;
    const uint32_t last = leaf->last;
    // The window is 16 names, from 8 below the name to 7 above, clipped to the leaf; the
    // comparisons avoid wrapping at either end of the name space. In a leaf 1..1000, name 100
    // gives 92..107, leaving 1..91 and 108..1000 reserved.
    uint32_t lo = name < 8 || name - 8 < first ? first : name - 8;
    uint32_t hi = lo > UINT32_MAX - 15 || lo + 15 > last ? last : lo + 15;
    // A remainder of fewer than 16 names is taken into the window instead of becoming a tiny leaf:
    // name 20 in 1..1000 first gives 12..27 and then 1..27. An array made here thus has at most 15
    // + 16 + 15 = 46 slots.
    if (lo - first < 16) lo = first;
    if (last - hi < 16) hi = last;

    // The window covers the whole leaf, so it gets its array in place and the tree does not
    // change.
    if (lo == first && hi == last) {
        void** slots = AllocSlots(gc, leaf->kind, last - first + 1);
        if (!slots) return OutOfMemory();
        leaf->objects = slots;
        PutObject(gc, leaf->kind, &slots[name - first], object);
        MergeNeighbourLeaves(gc, table, leaf);
        return true;
    }

    // The leaf keeps the names below the window, or becomes the window.
    NameTableLeaf* window = lo == first ? leaf : AllocLeaf(gc, table, lo, hi);
    NameTableLeaf* upper = hi < last ? AllocLeaf(gc, table, hi + 1, last) : nullptr;
    if (!window || (hi < last && !upper)) {
        if (window && window != leaf) Free(gc, window);
        Free(gc, upper);
        return OutOfMemory();
    }
    // Shortened before the insertions so that the new leaves do not overlap it and the descent
    // sends their names past it.
    leaf->last = window == leaf ? hi : lo - 1;
    UpdateRangeKeys(leaf);
    if (upper && !InsertLeaf(gc, table, upper)) {
        leaf->last = last;
        UpdateRangeKeys(leaf);
        Free(gc, upper);
        if (window != leaf) Free(gc, window);
        return OutOfMemory();
    }
    if (window != leaf && !InsertLeaf(gc, table, window)) {
        // The window's names stay reserved in the leaf below them.
        Free(gc, window);
        // The upper leaf is already linked, so the window is given back to the lower one and the
        // merge joins the two again: 1..91 becomes 1..107, then 1..1000.
        leaf->last = hi;
        UpdateRangeKeys(leaf);
        MergeNeighbourLeaves(gc, table, leaf);
        return OutOfMemory();
    }
    // The array comes last. If it cannot be had, the window is an ordinary reserved leaf, so no
    // name is lost and the merge can join it to a neighbour.
    void** slots = AllocSlots(gc, window->kind, hi - lo + 1);
    if (!slots) {
        MergeNeighbourLeaves(gc, table, window);
        return OutOfMemory();
    }
    window->objects = slots;
    PutObject(gc, window->kind, &slots[name - lo], object);
    MergeNeighbourLeaves(gc, table, window);
    return true;
}

// Returns first, or 0 with the error recorded; 0 can stand for failure because it is never handed
// out as a name.
uint32_t InsertReserved(GLContext* gc, NameTable* table, uint32_t first, uint32_t last) {
    NameTableLeaf* leaf = AllocLeaf(gc, table, first, last);
    if (leaf && InsertLeaf(gc, table, leaf)) return first;
    if (leaf) Free(gc, leaf);
    OutOfMemory();
    return 0;
}

// The deleted names [lo, hi] lie strictly inside the leaf: the names above
// them move to a new leaf.
void SplitLeaf(GLContext* gc, NameTable* table, NameTableLeaf* leaf, uint32_t lo, uint32_t hi) {
    if (!SparesFull(table) && !RefillNameNodes(gc, table)) {
        OutOfMemory();
        return;
    }
    const uint32_t last = leaf->last;
    // Deleting 4..6 from a leaf 1..10 leaves 1..3 in the old leaf and puts 7..10 here, with last -
    // hi = 4 slots copied from index 6.
    NameTableLeaf* upper = AllocLeaf(gc, table, hi + 1, last);
    if (!upper) {
        OutOfMemory();
        return;
    }
    if (leaf->objects) {
        uint32_t count = last - hi;
        upper->objects = static_cast<void**>(Alloc(gc, count * sizeof(void*)));
        if (!upper->objects) {
            Free(gc, upper);
            OutOfMemory();
            return;
        }
        memcpy(upper->objects, leaf->objects + (hi + 1 - leaf->first), count * sizeof(void*));
    }
    leaf->last = lo - 1;
    UpdateRangeKeys(leaf);
    // On failure the old range is restored and the copied array dropped without releasing objects,
    // which the old leaf still owns. The deleted names then remain reserved, though DeleteNames
    // has already emptied their slots.
    if (!InsertLeaf(gc, table, upper)) {
        leaf->last = last;
        UpdateRangeKeys(leaf);
        FreeLeaf(gc, upper);
        OutOfMemory();
        return;
    }
    // Shrinking waits until the insertion has succeeded, because the failure path above still
    // needs the full array.
    if (leaf->objects) ShrinkSlots(gc, leaf, lo - leaf->first);
}

// Works from the leaves up, emptying slots through the kind's release procedure before freeing the
// arrays. Parent links are not updated, so the tree cannot be used afterwards.
void FreeSubtree(GLContext* gc, void* p, int height) {
    if (height == 0) {
        auto* leaf = static_cast<NameTableLeaf*>(p);
        if (leaf->objects) EmptySlots(gc, leaf->kind, leaf->objects, leaf->last - leaf->first + 1);
        FreeLeaf(gc, leaf);
        return;
    }
    auto* node = static_cast<NameTableNode*>(p);
    for (int i = 2; i >= 0; --i)
        if (node->children[i]) FreeSubtree(gc, node->children[i], height - 1);
    Free(gc, node);
}

// Reads one element of a glCallLists-style array. Signed types are sign-extended so that adding a
// base wraps correctly: byte 0xFE with base 100 gives 98. The GL_n_BYTES forms put the high byte
// first, so bytes 1, 2 give 258. Multi-byte values go through memcpy since the array may be
// unaligned. Types NameSize does not know must be refused beforehand, as they would be read as
// four bytes.
uint32_t DecodeName(GLenum type, const uint8_t* p) {
    switch (type) {
    case GL_BYTE: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
    case GL_UNSIGNED_BYTE: return p[0];
    case GL_SHORT: {
        int16_t v;
        memcpy(&v, p, sizeof v);
        return static_cast<uint32_t>(static_cast<int32_t>(v));
    }
    case GL_UNSIGNED_SHORT: {
        uint16_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case GL_INT:
    case GL_UNSIGNED_INT: {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case GL_FLOAT: {
        float v;
        memcpy(&v, p, sizeof v);
        return static_cast<uint32_t>(RoundEvenToInt32(v));
    }
    case GL_2_BYTES: return uint32_t{p[0]} << 8 | p[1];
    case GL_3_BYTES: return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    default: return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
}

}  // namespace

// The size is also the step from one name to the next; 0 marks a type that is not accepted.
uint32_t NameSize(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_2_BYTES: return 2;
    case GL_3_BYTES: return 3;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_4_BYTES: return 4;
    default: return 0;
    }
}

// --- Interface -------------------------------------------------------------------

NameTable* CreateNameTable(GLContext* gc, uint32_t kindIndex) {
    const NameTableKind* kind = kindIndex == NameTableKindList      ? &NameKindList
                                : kindIndex == NameTableKindTexture ? &NameKindTexture
                                                                    : nullptr;
    if (!kind) return nullptr;
    auto* table = static_cast<NameTable*>(Alloc(gc, sizeof(NameTable)));
    if (!table) {
        OutOfMemory();
        return nullptr;
    }
    table->root = nullptr;
    table->depth = 0;
    table->refCount = 1;
    table->kind = kind;
    // The spare counts are not set first, so this relies on Alloc zeroing the table. A partly
    // filled stock is no failure here: operations that need it full top it up themselves.
    while (table->spareNodeCount < NameTableSpareNodes) {
        auto* node = static_cast<NameTableNode*>(Alloc(gc, sizeof(NameTableNode)));
        if (!node) break;
        table->spareNodes[table->spareNodeCount++] = node;
    }
    while (table->spareLeafCount < NameTableSpareLeaves) {
        auto* leaf = static_cast<NameTableLeaf*>(Alloc(gc, sizeof(NameTableLeaf)));
        if (!leaf) break;
        table->spareLeaves[table->spareLeafCount++] = leaf;
    }
    return table;
}

// Sharing contexts count their hold in refCount; the last one to let go
// calls this.
void DestroyNameTable(GLContext* gc, NameTable* table) {
    if (!table) return;
    for (uint32_t i = 0; i < table->spareNodeCount; ++i) Free(gc, table->spareNodes[i]);
    for (uint32_t i = 0; i < table->spareLeafCount; ++i) Free(gc, table->spareLeaves[i]);
    if (table->root) FreeSubtree(gc, table->root, table->depth);
    Free(gc, table);
}

// Returns the object with one more hold, to be given back through UnlockNamedObject. Null means
// the name is unused or lies in a reserved leaf. An emptied slot yields the kind's placeholder,
// which is counted as well if it is not null.
void* LockNamedObject(GLContext*, NameTable* table, uint32_t name) {
    NameTableLeaf* leaf = FindLeaf(table, name);
    if (!leaf || !leaf->objects) return nullptr;
    void* object = leaf->objects[name - leaf->first];
    if (object) ++*RefCountOf(object);
    return object;
}

void UnlockNamedObject(GLContext* gc, const NameTableKind* kind, void* object) {
    if (object && --*RefCountOf(object) == 0) kind->freeObjectProc(gc, object);
}

// Unlike LockNamedObject, names without an object yield the kind's placeholder, so callers can use
// the results without testing each one when the kind has a placeholder. An unknown type returns
// with out unwritten and no error. The remembered leaf is valid because nothing here changes the
// tree.
void LockNamedObjects(GLContext*, NameTable* table, GLsizei count, GLenum type, uint32_t base, const void* names,
                      void** out) {
    const uint32_t size = NameSize(type);
    if (size == 0) return;
    const auto* p = static_cast<const uint8_t*>(names);
    void* empty = table->kind->emptyObject;
    NameTableLeaf* leaf = nullptr;
    for (GLsizei i = 0; i < count; ++i, p += size) {
        uint32_t name = DecodeName(type, p) + base;
        // Runs of nearby names mostly stay in one leaf.
        if (!leaf || name < leaf->first || name > leaf->last) leaf = FindLeaf(table, name);
        void* object = leaf && leaf->objects ? leaf->objects[name - leaf->first] : nullptr;
        if (!object) object = empty;
        if (object) ++*RefCountOf(object);
        out[i] = object;
    }
}

// Gives back the holds taken by LockNamedObjects, placeholders included; null entries are skipped.
void UnlockNamedObjects(GLContext* gc, const NameTableKind* kind, GLsizei count, void** objects) {
    for (GLsizei i = 0; i < count; ++i) UnlockNamedObject(gc, kind, objects[i]);
}

// A slot that exists is simply refilled, without allocating. A name in a reserved leaf gets a
// window of slots, and an unknown name gets a leaf of its own. A null object marks the name as
// used and empties any slot it has. On false the table has not taken the object, so it still
// belongs to the caller.
bool StoreNamedObject(GLContext* gc, NameTable* table, uint32_t name, void* object) {
    if (name == 0) return false;  // never a name
    NameTableLeaf* leaf = FindLeaf(table, name);
    if (leaf && leaf->objects) {
        PutObject(gc, leaf->kind, &leaf->objects[name - leaf->first], object);
        return true;
    }
    if (!SparesFull(table) && !RefillNameNodes(gc, table)) return OutOfMemory();
    if (leaf) return object ? StoreInReservedLeaf(gc, table, leaf, name, object) : true;

    NameTableLeaf* fresh = AllocLeaf(gc, table, name, name);
    if (!fresh) return OutOfMemory();
    if (object) {
        fresh->objects = AllocSlots(gc, table->kind, 1);
        if (!fresh->objects) {
            Free(gc, fresh);
            return OutOfMemory();
        }
    }
    if (!InsertLeaf(gc, table, fresh)) {
        FreeLeaf(gc, fresh);
        return OutOfMemory();
    }
    // The object goes in only once the leaf is linked, so the failure paths above never have one
    // to give back.
    if (object) PutObject(gc, fresh->kind, &fresh->objects[0], object);
    // Lets names stored one after another, such as 1, 2, 3, gather in one array instead of one
    // leaf each.
    MergeNeighbourLeaves(gc, table, fresh);
    return true;
}

// Reserves n consecutive names and returns the first, or 0 when there are none to give. It takes
// the lowest gap that is large enough and, where it can, stretches a neighbouring reserved leaf
// instead of adding one.
uint32_t GenNames(GLContext* gc, NameTable* table, GLsizei n) {
    if (n <= 0) return 0;
    if (!SparesFull(table) && !RefillNameNodes(gc, table)) {
        OutOfMemory();
        return 0;
    }
    const uint32_t count = static_cast<uint32_t>(n);
    if (!table->root) return InsertReserved(gc, table, 1, count);

    NameTableLeaf* leaf = FirstLeaf(table);
    // Strictly greater, so the new names start at 1 or higher: with first = 5 and count = 4 they
    // are 1..4. The leaf can grow downwards without a key update because its last name is
    // unchanged.
    if (leaf->first > count) {
        if (leaf->objects) return InsertReserved(gc, table, 1, count);
        leaf->first -= count;
        return leaf->first;
    }
    for (NameTableLeaf* next; (next = NextLeaf(leaf)) != nullptr; leaf = next) {
        // Leaves 1..5 and 9..12 have a gap of 3, so a request for 3 names can return 6; touching
        // leaves have a gap of 0.
        uint32_t gap = next->first - leaf->last - 1;
        if (gap < count) continue;
        uint32_t start = leaf->last + 1;
        if (!leaf->objects) {
            leaf->last += count;
            UpdateRangeKeys(leaf);
            // The gap is filled exactly, so two reserved leaves now touch and can become one.
            if (gap == count && !next->objects) MergeNeighbourLeaves(gc, table, leaf);
            return start;
        }
        if (!next->objects) {
            // The names come from the top of the gap here: with an array leaf 1..5, a reserved
            // leaf 20..30 and count 3, the result is 17.
            next->first -= count;
            return next->first;
        }
        return InsertReserved(gc, table, start, start + count - 1);
    }
    if (leaf->last > UINT32_MAX - count) return 0;  // the name space is used up
    uint32_t start = leaf->last + 1;
    if (leaf->objects) return InsertReserved(gc, table, start, start + count - 1);
    leaf->last += count;
    UpdateRangeKeys(leaf);
    return start;
}

// Zeros on failure: handing out 0 .. n - 1 would alias textures in use.
void GenTextureNames(GLContext* gc, NameTable* table, GLsizei n, GLuint* out) {
    if (!out || n <= 0) return;
    uint32_t first = GenNames(gc, table, n);
    // Also covers the case where GenNames returns 0 because the name space is used up, for which
    // it records no error itself.
    if (first == 0) SetGLError(GL_OUT_OF_MEMORY);
    for (GLsizei i = 0; i < n; ++i) out[i] = first ? first + static_cast<uint32_t>(i) : 0;
}

void DeleteNames(GLContext* gc, NameTable* table, uint32_t first, uint32_t count) {
    if (count == 0) return;
    // Names past the top do not exist; the range stops there instead of wrapping.
    const uint32_t end = count - 1 > UINT32_MAX - first ? UINT32_MAX : first + (count - 1);
    NameTableLeaf* leaf = DescendTo(table, first);
    // The descent gives the first leaf ending at or after first, even when first lies in a gap.
    // Null or a leaf that ends earlier means there are no used names from there on.
    if (!leaf || leaf->last < first) return;
    while (leaf && leaf->first <= end) {
        // Fetched before this leaf may be unlinked and freed. Rebalancing moves leaves between
        // nodes but not in memory, so the pointer stays valid.
        NameTableLeaf* next = NextLeaf(leaf);
        const uint32_t lo = leaf->first > first ? leaf->first : first;
        const uint32_t hi = leaf->last < end ? leaf->last : end;
        if (leaf->objects) EmptySlots(gc, leaf->kind, leaf->objects + (lo - leaf->first), hi - lo + 1);
        if (lo == leaf->first && hi == leaf->last) {
            RemoveLeaf(gc, table, leaf);
            FreeLeaf(gc, leaf);
        } else if (lo == leaf->first) {
            const uint32_t keep = leaf->last - hi;
            if (leaf->objects) {
                // Deleting 1..4 from 1..10 moves the 6 remaining slots from index 4 to index 0;
                // the regions can overlap, hence memmove.
                memmove(leaf->objects, leaf->objects + (hi + 1 - leaf->first), keep * sizeof(void*));
                ShrinkSlots(gc, leaf, keep);
            }
            leaf->first = hi + 1;
        } else if (hi == leaf->last) {
            leaf->last = lo - 1;
            UpdateRangeKeys(leaf);
            if (leaf->objects) ShrinkSlots(gc, leaf, lo - leaf->first);
        } else {
            // The range ends inside this leaf, so no later leaf can be affected.
            SplitLeaf(gc, table, leaf, lo, hi);
            return;
        }
        leaf = next;
    }
}

// True for reserved names as well, whether or not an object was ever stored.
bool IsNameUsed(GLContext*, NameTable* table, uint32_t name) { return FindLeaf(table, name) != nullptr; }

// Gives up this context's hold and clears its slot, destroying the table if that was the last
// hold. An empty slot is accepted.
void DropNameTable(GLContext* gc, NameTable** slot) {
    NameTable* table = *slot;
    if (table && --table->refCount <= 0) DestroyNameTable(gc, table);
    *slot = nullptr;
}

void ShareNameTable(GLContext* gc, NameTable** slot, NameTable* shared) {
    // Without this test, sharing a table with a slot that already holds it could destroy the table
    // on the drop, just before its count is raised.
    if (*slot == shared) return;
    DropNameTable(gc, slot);
    *slot = shared;
    shared->refCount++;
}
