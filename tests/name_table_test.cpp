// The object name table: name ranges in a 2-3 tree, object slots with
// reference counts, and what it does when memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "context/name_table.h"
#include "dlist/display_list.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "texture/texture_object.h"

namespace {

// Tests the table in three ways: fixed leaf layouts checked after hand-picked calls, operations
// with a chosen allocation made to fail, and random runs compared with a plain map. Test objects
// carry an id, so ListFrees can tell how often a list was freed even when its block is gone.
// TreeWalk validates the tree and counts its blocks, both for the hand-written tests and for
// Harness. NameTableTest supplies the context and the starting block count, against which leaks
// are found. A Harness must be ended with Finish, which unlocks, destroys the table and looks for
// leftovers.
constexpr uint32_t kMaxName = 0xFFFFFFFFu;

// --- Test objects ----------------------------------------------------------------
// Sizes no table block has (those are multiples of 4), so a freed object is
// told apart from a block the table allocated at the same address.
constexpr size_t kListObjectSize = sizeof(DisplayList) + sizeof(uint32_t) + 1;
constexpr size_t kTextureObjectSize = sizeof(TextureObject) + 1;

// An object's id is its index here, so the vector's size is the next id. Clearing it restarts ids
// at 0; objects made earlier must be dead by then, because CountingListFree would index past the
// end for them.
std::vector<int> ListFrees;  // per object id: how often its free procedure ran

// The id sits directly behind the DisplayList of a list object, and in bytes 4 to 7 of a texture
// object, next to the count that RefCount reads. The block must still be allocated: tests that
// need the id after an object's death read it beforehand.
uint32_t ObjectId(const void* object, uint32_t kind) {
    uint32_t id;
    memcpy(&id, static_cast<const uint8_t*>(object) + (kind == NameTableKindList ? sizeof(DisplayList) : 4), 4);
    return id;
}

// Counts the call and leaves the block alone, whereas FreeTestTexture releases the block itself.
// The tests expect the memory of both kinds to be gone afterwards, so the work of a free procedure
// differs by kind.
void CountingListFree(GLContext*, DisplayList* list) { ++ListFrees[ObjectId(list, NameTableKindList)]; }
void FreeTestTexture(GLContext* gc, TextureObject* texture) { gc->Services.Free(gc, texture); }

size_t ObjectSize(uint32_t kind) { return kind == NameTableKindList ? kListObjectSize : kTextureObjectSize; }

// Allocates through the context's services, so an armed allocation failure can strike here too;
// Harness::Store therefore calls it before arming one. The reference count is not written: the
// tests expect a successful store to bring it to 1.
void* NewObject(GLContext* gc, uint32_t kind) {
    void* block = gc->Services.Alloc(gc, ObjectSize(kind));
    if (!block) return nullptr;
    uint32_t id = static_cast<uint32_t>(ListFrees.size());
    ListFrees.push_back(0);
    if (kind == NameTableKindList) {
        auto* list = static_cast<DisplayList*>(block);
        list->freeProc = CountingListFree;
        list->execProc = EmptyListExec;
    } else {
        static_cast<TextureObject*>(block)->Destroy = FreeTestTexture;
    }
    memcpy(static_cast<uint8_t*>(block) + (kind == NameTableKindList ? sizeof(DisplayList) : 4), &id, 4);
    return block;
}

int32_t RefCount(const void* object) {
    int32_t count;
    memcpy(&count, object, sizeof count);
    return count;
}

// Asks the allocator for the size of the block at this address instead of reading the object. A
// block the table put there has another size, but a newer test object of the same kind looks the
// same, so ask before making more objects.
bool Live(const void* object, uint32_t kind) { return GlobalSize(const_cast<void*>(object)) == ObjectSize(kind); }

// What an array slot holds for a name without an object: the address of the shared placeholder
// list, or null for textures.
void* EmptyObjectOf(uint32_t kind) { return kind == NameTableKindList ? &EmptyDisplayList : nullptr; }

const char* KindName(uint32_t kind) { return kind == NameTableKindList ? "lists" : "textures"; }

// --- Tree inspection ---------------------------------------------------------------

struct LeafView {
    // Both ends are included, so {77, 77} is a single name. array is true when the leaf has a
    // block of object slots and false when it just reserves its names.
    uint32_t first, last;
    bool array;
    bool operator==(const LeafView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LeafView& v) {
    return os << "[" << v.first << ", " << v.last << "]" << (v.array ? " array" : " reserved");
}

// Walks the tree checking its shape; leaves come out in order. Every block is
// identified by its size before it is read, so a broken tree gives a message
// rather than a crash.
struct TreeWalk {
    explicit TreeWalk(const NameTable* t) : table(t) {}

    const NameTable* table;
    std::string problem;
    // Global blocks the table owns: header, nodes, leaves, slot arrays and spares. Harness::Check
    // compares the sum with the allocator's count, so a new sort of block has to be added here.
    int blocks = 0;
    std::vector<const NameTableLeaf*> leaves;

    void Fail(const std::string& what) {
        if (problem.empty()) problem = what;
    }

    // Returns the highest name in the subtree, which the caller needs to check its keys. height
    // counts down from the table's depth and a leaf must be met exactly at 0, which proves that
    // the leaves lie at equal depth. After a problem the result is 0 and means nothing.
    uint32_t Visit(const void* p, int height, const NameTableNode* parent) {
        if (!problem.empty()) return 0;
        if (height == 0) {
            if (GlobalSize(const_cast<void*>(p)) != sizeof(NameTableLeaf)) {
                Fail("not a leaf at leaf level (leaves at different depths?)");
                return 0;
            }
            const auto* leaf = static_cast<const NameTableLeaf*>(p);
            // The tests form one chain, so a leaf reports its first defect. The order test
            // compares with the leaf visited just before; equality fails too, since two leaves
            // must not share a name. An array block may be larger than needed, not smaller.
            const char* bad = nullptr;
            // Widened before the arithmetic: in 32 bits the count for [0, 0xFFFFFFFF] would wrap
            // to 0.
            const uint64_t span = uint64_t{leaf->last} - leaf->first + 1;
            if (leaf->parent != parent) bad = "wrong parent pointer";
            else if (leaf->kind != table->kind) bad = "wrong kind";
            else if (leaf->first == 0) bad = "name 0 is covered";
            else if (leaf->first > leaf->last) bad = "first above last";
            else if (!leaves.empty() && leaves.back()->last >= leaf->first) bad = "leaves overlap or are out of order";
            else if (leaf->objects && span > NameTableMaxArraySpan) bad = "array over 1024 names";
            else if (leaf->objects && GlobalSize(leaf->objects) < span * sizeof(void*)) bad = "array block too small";
            if (bad)
                Fail(std::string(bad) + " in leaf [" + std::to_string(leaf->first) + ", " + std::to_string(leaf->last) +
                     "]");
            if (leaf->objects) ++blocks;
            ++blocks;
            leaves.push_back(leaf);
            return leaf->last;
        }
        if (GlobalSize(const_cast<void*>(p)) != sizeof(NameTableNode)) {
            Fail("not a node above leaf level (leaves at different depths?)");
            return 0;
        }
        const auto* node = static_cast<const NameTableNode*>(p);
        ++blocks;
        if (node->parent != parent) Fail("wrong node parent pointer");
        // The third child is optional, the first two are not: a 2-3 tree node has two or three
        // children.
        if (!node->children[0] || !node->children[1]) {
            Fail("node with fewer than two children");
            return 0;
        }
        // Visiting left to right gives the leaves in name order, which the overlap test relies on.
        // With children ending at 3, 8 and 12, lowKey must be 3 and highKey 8, while 12 has no key
        // here and goes up as the return value. With two children the second maximum is returned
        // instead.
        uint32_t max0 = Visit(node->children[0], height - 1, node);
        uint32_t max1 = Visit(node->children[1], height - 1, node);
        uint32_t max2 = node->children[2] ? Visit(node->children[2], height - 1, node) : max1;
        if (!problem.empty()) return 0;
        if (node->lowKey != max0 || node->highKey != max1)
            Fail("inexact keys " + std::to_string(node->lowKey) + "/" + std::to_string(node->highKey) +
                 ", subtrees end at " + std::to_string(max0) + "/" + std::to_string(max1));
        return max2;
    }

    void Run() {
        blocks = 1;  // the header
        // Must precede the loops below, which use the counts as bounds for the spare arrays.
        if (table->spareNodeCount > NameTableSpareNodes) Fail("spare node count out of range");
        if (table->spareLeafCount > NameTableSpareLeaves) Fail("spare leaf count out of range");
        if (!problem.empty()) return;
        for (uint32_t i = 0; i < table->spareNodeCount; ++i)
            if (GlobalSize(table->spareNodes[i]) != sizeof(NameTableNode)) Fail("a spare node is not a node block");
        for (uint32_t i = 0; i < table->spareLeafCount; ++i)
            if (GlobalSize(table->spareLeaves[i]) != sizeof(NameTableLeaf)) Fail("a spare leaf is not a leaf block");
        blocks += static_cast<int>(table->spareNodeCount + table->spareLeafCount);
        if (!table->root) {
            if (table->depth != 0) Fail("empty table with a depth");
            return;
        }
        // Limits the recursion before it starts. With at least two children per node, 32 levels
        // would already hold 2^32 leaves, more than there are names.
        if (table->depth < 0 || table->depth > 32) {
            Fail("depth out of range");
            return;
        }
        Visit(table->root, table->depth, nullptr);
    }
};

// A problem found on the way is not reported: the vector then holds the leaves seen up to that
// point. Tests that care about the structure ask TreeProblem as well.
std::vector<LeafView> Leaves(const NameTable* table) {
    TreeWalk walk{table};
    walk.Run();
    std::vector<LeafView> views;
    for (const NameTableLeaf* leaf : walk.leaves) views.push_back({leaf->first, leaf->last, leaf->objects != nullptr});
    return views;
}

std::string TreeProblem(const NameTable* table) {
    TreeWalk walk{table};
    walk.Run();
    return walk.problem;
}

// --- Context fixture ---------------------------------------------------------------

// A context of our own, current on this thread through a thread slot, so
// that SetGLError reaches it.
class NameTableTest : public ::testing::Test {
protected:
    // The old offset is saved first because CurrentContextTebOffset is global and has to be put
    // back. The block count is taken last, so that nothing allocated during the setup is charged
    // to the table under test.
    void SetUp() override {
        savedOffset = CurrentContextTebOffset;
        index = TlsAlloc();
        ASSERT_NE(index, TLS_OUT_OF_INDEXES);
        CurrentContextTebOffset = 0x88 + 4 * index;
        // calloc zeroes the context, so ErrorCode starts at 0. The services must be in place
        // before the first test object is made, as NewObject allocates through them.
        gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
        gc->Services = ContextServicesTable;
        TlsSetValue(index, gc);
        ListFrees.clear();
        EmptyDisplayList.refCount = 1;
        startBlocks = platform::LiveGlobalBlocks();
    }
    void TearDown() override {
        // A test that stopped at an ASSERT may have left a failure armed, which would strike the
        // next test. The slot is emptied before the context is freed, so it does not point at
        // freed memory.
        platform::FailGlobalAllocAfter(0);
        TlsSetValue(index, nullptr);
        TlsFree(index);
        CurrentContextTebOffset = savedOffset;
        free(gc);
    }

    NameTable* NewTable(uint32_t kind) {
        NameTable* table = CreateNameTable(gc, kind);
        EXPECT_NE(table, nullptr);
        return table;
    }
    void* Object(uint32_t kind) { return NewObject(gc, kind); }

    GLContext* gc = nullptr;
    DWORD savedOffset = 0;
    DWORD index = TLS_OUT_OF_INDEXES;
    int startBlocks = 0;
};

// --- Model harness -------------------------------------------------------------------
// Applies every operation to a table and to a plain map of names, checks the
// table's answer against what the rules allow, and after each operation
// compares the whole table (shape, names, slots, objects, blocks) with the
// model. Operations given failAt make that allocation from the call fail.

constexpr int kEmptyLock = -1;

// Operations return an empty string when the table did as the model says and a description
// otherwise, so a caller can add its own context. The model is names_ plus the reference counts in
// objects_; each operation updates it alongside the call. Check should follow before new test
// objects are made, as one of them could reuse a dead object's address.
class Harness {
public:
    Harness(GLContext* gc, uint32_t kind) : gc_(gc), kind_(kind) {
        // Taken before the table exists, so the table's own blocks count as growth that Check must
        // account for. A failed creation shows up as a null table().
        start_ = platform::LiveGlobalBlocks();
        table_ = CreateNameTable(gc, kind);
    }

    NameTable* table() const { return table_; }
    bool failed() const { return failed_; }          // some operation so far
    bool lastFailed() const { return lastFailed_; }  // the last one
    size_t heldLocks() const { return held_.size(); }

    // As an earlier failure that fell back on the stock would leave it.
    void UseUpOneSpareNode() {
        if (table_->spareNodeCount > 0) gc_->Services.Free(gc_, table_->spareNodes[--table_->spareNodeCount]);
    }

    // Predicts the result from the state before the call: the lowest run that fits, taken from its
    // top or bottom. A 0 where names fit is accepted just when a failure was armed and
    // GL_OUT_OF_MEMORY recorded; when nothing fits, 0 without an error is right. An armed failure
    // that the call does not reach leaves an ordinary success to check.
    std::string Gen(GLsizei n, int failAt = 0) {
        uint32_t bottom = 0, top = 0;
        bool fits = FirstFit(static_cast<uint32_t>(n), &bottom, &top);
        uint32_t expected = fits ? (TakesTop(bottom, top, static_cast<uint32_t>(n)) ? top : bottom) : 0;
        Arm(failAt);
        uint32_t got = GenNames(gc_, table_, n);
        uint32_t error = Disarm();
        std::string what = "GenNames(" + std::to_string(n) + ")";
        if (got == 0 && fits) {
            if (!failAt || error != GL_OUT_OF_MEMORY) return what + " gave 0 with error " + std::to_string(error);
            failed_ = lastFailed_ = true;
            return "";
        }
        if (error) return what + " succeeded but recorded " + std::to_string(error);
        if (got != expected) return what + " gave " + std::to_string(got) + ", expected " + std::to_string(expected);
        for (uint32_t i = 0; fits && i < static_cast<uint32_t>(n); ++i) names_[got + i] = -1;
        return "";
    }

    // The object is made before the failure is armed, so the count of allocations starts with the
    // table's own work. On success the model releases the object that held the name before; on
    // failure its names stay as they were, and the new object still belongs to the harness.
    std::string Store(uint32_t name, bool withObject, int failAt = 0) {
        int id = -1;
        if (withObject) {
            id = static_cast<int>(objects_.size());
            void* block = NewObject(gc_, kind_);
            if (!block) return "test object allocation failed";
            objects_.push_back({block, ObjectId(block, kind_), 0, false, true, false});
            alive_.insert(id);
        }
        Arm(failAt);
        bool ok = StoreNamedObject(gc_, table_, name, id >= 0 ? objects_[id].block : nullptr);
        uint32_t error = Disarm();
        std::string what = "StoreNamedObject(" + std::to_string(name) + ")";
        if (!ok) {
            if (!failAt || error != GL_OUT_OF_MEMORY) return what + " failed with error " + std::to_string(error);
            failed_ = lastFailed_ = true;
            if (id >= 0) {  // the caller still owns it
                // Freed directly, not through its free procedure, so Finish expects a run count of
                // 0 for a discarded object.
                gc_->Services.Free(gc_, objects_[id].block);
                objects_[id].alive = false;
                objects_[id].discarded = true;
                alive_.erase(id);
            }
            return "";
        }
        if (error) return what + " succeeded but recorded " + std::to_string(error);
        // The old object loses the table's reference before its id is overwritten; it dies here
        // unless a lock still holds it.
        auto it = names_.find(name);
        if (it != names_.end() && it->second >= 0) DropTableReference(it->second);
        names_[name] = id;
        if (id >= 0) objects_[id].stored = true;
        return "";
    }

    // Updates the model in two steps, because a failing delete still has an effect: the objects in
    // the range are released either way, and the names go just when no error was recorded.
    std::string Delete(uint32_t first, uint32_t count, int failAt = 0) {
        Arm(failAt);
        DeleteNames(gc_, table_, first, count);
        uint32_t error = Disarm();
        std::string what = "DeleteNames(" + std::to_string(first) + ", " + std::to_string(count) + ")";
        if (count == 0) return error ? what + " recorded an error" : "";
        // The range is cut at the top name: first 0xFFFFFFF0 with count 100 ends at 0xFFFFFFFF.
        // Count 0 has been dealt with above, as it would make the end first - 1.
        uint32_t end = uint64_t{first} + count - 1 > kMaxName ? kMaxName : first + count - 1;
        auto lo = names_.lower_bound(first);
        auto hi = names_.upper_bound(end);
        for (auto it = lo; it != hi; ++it)
            if (it->second >= 0) {
                DropTableReference(it->second);
                it->second = -1;
            }
        if (error) {
            // Only a split can fail: the range lay inside one leaf, whose names stay.
            if (!failAt || error != GL_OUT_OF_MEMORY) return what + " recorded " + std::to_string(error);
            // If the range lay inside one leaf, each name in it was in use. Deleting 40 to 44 out
            // of [1, 100] must therefore find 5 map entries; fewer means that the range covered a
            // gap.
            if (static_cast<uint64_t>(std::distance(lo, hi)) != uint64_t{end} - first + 1)
                return what + " failed although the range was not inside one leaf";
            failed_ = lastFailed_ = true;
            return "";
        }
        names_.erase(lo, hi);
        return "";
    }

    // Three outcomes: the object's block, the placeholder for an empty slot in an array leaf, or
    // null for unused names and names in a reserved leaf. For textures the last two are both null.
    // A null result is not recorded as a hold, since it needs no unlock.
    std::string Lock(uint32_t name) {
        void* expected = nullptr;
        int id = kEmptyLock;
        auto it = names_.find(name);
        if (it != names_.end()) {
            id = it->second;
            if (id >= 0)
                expected = objects_[id].block;
            else if (InArrayLeaf(name))
                expected = EmptyObjectOf(kind_);
        }
        void* got = LockNamedObject(gc_, table_, name);
        if (got != expected) return "LockNamedObject(" + std::to_string(name) + ") gave another object";
        if (got) Hold(id);
        return "";
    }

    // Display-list tables only: a batch through LockNamedObjects, unlocked at
    // once through UnlockNamedObjects or kept.
    std::string LockMany(const std::vector<uint32_t>& names, uint32_t base, bool keep) {
        std::vector<uint32_t> raw;
        // The subtraction may wrap, and the table's addition of the base wraps back: name 5 with
        // base 300 is passed as 0xFFFFFED9.
        for (uint32_t name : names) raw.push_back(name - base);
        std::vector<void*> out(names.size(), nullptr);
        LockNamedObjects(gc_, table_, static_cast<GLsizei>(names.size()), GL_UNSIGNED_INT, base, raw.data(),
                         out.data());
        std::vector<int> ids;
        for (size_t i = 0; i < names.size(); ++i) {
            auto it = names_.find(names[i]);
            // Unlike a single lock, a batch gives the placeholder for any name without an object,
            // be it unused, reserved or an empty slot. names_ marks the known ones with -1, the
            // same value as kEmptyLock, so one id serves both cases.
            int id = it != names_.end() ? it->second : kEmptyLock;
            void* expected = id >= 0 ? objects_[id].block : &EmptyDisplayList;
            if (out[i] != expected) return "LockNamedObjects entry " + std::to_string(i) + " is another object";
            ids.push_back(id);
        }
        for (int id : ids) Hold(id);
        if (!keep) {
            UnlockNamedObjects(gc_, table_->kind, static_cast<GLsizei>(out.size()), out.data());
            for (size_t i = 0; i < ids.size(); ++i) Release(held_.size() - 1);
        }
        return "";
    }

    std::string Unlock(size_t which) {
        if (which >= held_.size()) return "";
        int id = held_[which];
        UnlockNamedObject(gc_, table_->kind, id >= 0 ? objects_[id].block : EmptyObjectOf(kind_));
        Release(which);
        return "";
    }

    std::string Used(uint32_t name) {
        bool used = names_.count(name) != 0;
        if (IsNameUsed(gc_, table_, name) != used) return "IsNameUsed(" + std::to_string(name) + ") is wrong";
        return "";
    }

    // Compares the shape first, as the later steps read the blocks, then names and slots, living
    // objects, dead ones and finally the number of blocks.
    std::string Check() {
        TreeWalk walk{table_};
        walk.Run();
        if (!walk.problem.empty()) return walk.problem;
        leaves_ = walk.leaves;
        leavesValid_ = true;

        auto it = names_.begin();
        for (const NameTableLeaf* leaf : walk.leaves) {
            // name is 64 bits wide, as a 32-bit one would wrap to 0 after a leaf reaching
            // 0xFFFFFFFF. The map iterator moves in step, so a name missing on either side shows
            // up at the first difference.
            for (uint64_t name = leaf->first; name <= leaf->last; ++name, ++it) {
                if (it == names_.end() || it->first != name)
                    return "name " + std::to_string(name) + " is in the table but was never handed out";
                int id = it->second;
                if (leaf->objects) {
                    void* expected = id >= 0 ? objects_[id].block : EmptyObjectOf(kind_);
                    if (leaf->objects[name - leaf->first] != expected)
                        return "slot of name " + std::to_string(name) + " holds another object";
                } else if (id >= 0) {
                    return "object of name " + std::to_string(name) + " is in a reserved leaf";
                }
            }
        }
        if (it != names_.end()) return "name " + std::to_string(it->first) + " went missing";

        for (int id : alive_) {
            const TestObject& o = objects_[id];
            if (!Live(o.block, kind_) || (kind_ == NameTableKindList && ListFrees[o.id] != 0))
                return "object " + std::to_string(id) + " was freed while referenced";
            // One reference for the table's slot and one per lock: an object stored once and
            // locked twice must show 3.
            int32_t expected = (o.stored ? 1 : 0) + o.locks;
            if (RefCount(o.block) != expected)
                return "object " + std::to_string(id) + " has count " + std::to_string(RefCount(o.block)) +
                       ", expected " + std::to_string(expected);
        }
        if (std::string problem = CheckDeaths(); !problem.empty()) return problem;
        const int aliveObjects = static_cast<int>(alive_.size());
        // Empty slots point to the placeholder without counting, so its count is the initial 1
        // plus the locks.
        if (kind_ == NameTableKindList && EmptyDisplayList.refCount != 1 + emptyLocks_)
            return "EmptyDisplayList count " + std::to_string(EmptyDisplayList.refCount);
        // Blocks beyond the sum are leaks; fewer mean that something still in use was freed.
        if (platform::LiveGlobalBlocks() != start_ + walk.blocks + aliveObjects)
            return "blocks: " + std::to_string(platform::LiveGlobalBlocks() - start_) + " live, table holds " +
                   std::to_string(walk.blocks) + ", objects " + std::to_string(aliveObjects);
        return "";
    }

    // Unlocks everything, destroys the table and checks that nothing is left.
    std::string Finish() {
        while (!held_.empty()) Unlock(held_.size() - 1);
        // The locks are gone by now, so the table holds the last reference to each object still
        // stored, and destroying it must free them.
        DestroyNameTable(gc_, table_);
        table_ = nullptr;
        leavesValid_ = false;
        for (auto& entry : names_)
            if (entry.second >= 0) DropTableReference(entry.second);
        names_.clear();
        if (!alive_.empty()) return "object " + std::to_string(*alive_.begin()) + " outlived the table";
        if (std::string problem = CheckDeaths(); !problem.empty()) return problem;
        // Exactly one run for each object the table accepted, none for those the harness freed
        // itself.
        if (kind_ == NameTableKindList)
            for (const TestObject& o : objects_)
                if (ListFrees[o.id] != (o.discarded ? 0 : 1))
                    return "a free procedure ran " + std::to_string(ListFrees[o.id]) + " times";
        if (platform::LiveGlobalBlocks() != start_)
            return std::to_string(platform::LiveGlobalBlocks() - start_) + " blocks leaked";
        return "";
    }

private:
    struct TestObject {
        void* block;
        uint32_t id;  // read while the block lives
        int locks;
        // The table's single reference; locks counts the rest. An object dies when both are gone.
        bool stored;
        bool alive;
        bool discarded;
    };

    // Clears the error so that Disarm reports what this call recorded, and drops the cached
    // leaves, whose pointers the call may free. failAt 0 arms nothing.
    void Arm(int failAt) {
        gc_->ErrorCode = 0;
        lastFailed_ = false;
        leavesValid_ = false;
        if (failAt > 0) platform::FailGlobalAllocAfter(failAt);
    }
    // Must follow the call directly, before the harness allocates again, or the armed failure
    // could hit the wrong allocation.
    uint32_t Disarm() {
        platform::FailGlobalAllocAfter(0);
        return gc_->ErrorCode;
    }

    void Hold(int id) {
        held_.push_back(id);
        if (id >= 0)
            ++objects_[id].locks;
        else
            ++emptyLocks_;
    }
    // Moves the last hold into the gap, so the order of held_ and the meaning of an index change.
    // Locks on the same object are interchangeable, so it does not matter which of them goes.
    void Release(size_t which) {
        int id = held_[which];
        held_[which] = held_.back();
        held_.pop_back();
        if (id < 0) {
            --emptyLocks_;
            return;
        }
        if (--objects_[id].locks == 0 && !objects_[id].stored) Die(id);
    }
    void DropTableReference(int id) {
        objects_[id].stored = false;
        if (objects_[id].locks == 0) Die(id);
    }
    // Notes a death the model predicts; CheckDeaths confirms later that the block is really gone.
    void Die(int id) {
        objects_[id].alive = false;
        alive_.erase(id);
        justDied.push_back(id);
    }

    // The leaves as the last check saw them, while no operation changed them.
    const std::vector<const NameTableLeaf*>& CurrentLeaves() {
        if (!leavesValid_) {
            TreeWalk walk{table_};
            walk.Run();
            leaves_ = walk.leaves;
            leavesValid_ = true;
        }
        return leaves_;
    }

    // Objects whose last reference went in the last operation: freed once.
    std::string CheckDeaths() {
        for (int id : justDied) {
            const TestObject& o = objects_[id];
            if (Live(o.block, kind_)) return "object " + std::to_string(id) + " was not freed";
            if (kind_ == NameTableKindList && ListFrees[o.id] != 1)
                return "object " + std::to_string(id) + ": its free procedure ran " + std::to_string(ListFrees[o.id]) +
                       " times";
        }
        justDied.clear();
        return "";
    }

    // The first free run of at least n names, from the bottom of the name
    // space; the run above the last name only counts when it does not wrap.
    bool FirstFit(uint32_t n, uint32_t* bottom, uint32_t* top) const {
        // previous is the last used name seen, 0 at the start. With names 1, 2, 3 and 9 in use and
        // n = 3, the gap holds 9 - 3 - 1 = 5 names, so bottom is 4 and top 6. Adjacent names leave
        // a gap of 0 and are passed over.
        uint64_t previous = 0;
        for (const auto& entry : names_) {
            if (entry.first - previous - 1 >= n) {
                *bottom = static_cast<uint32_t>(previous + 1);
                *top = static_cast<uint32_t>(entry.first - n);
                return true;
            }
            previous = entry.first;
        }
        // With 0xFFFFFFFE as the highest name in use one name is left, so n = 1 fits and n = 2
        // does not. In this open run top equals bottom.
        if (kMaxName - previous < n) return false;
        *bottom = *top = static_cast<uint32_t>(previous + 1);
        return true;
    }

    // The names are taken from the top of the run only when the leaf above
    // it just reserves names and the one below (if any) holds an array.
    bool TakesTop(uint32_t bottom, uint32_t top, uint32_t n) {
        // A first reserved leaf starting at 10 and n = 5 give bottom 1 and top 5; nothing lies
        // below, so the names are 5 to 9 and the leaf grows down. With reserved leaves [1, 5] and
        // [10, 12] and n = 3 the lower leaf also just reserves, so the names come from the bottom,
        // 6 to 8.
        const NameTableLeaf* below = nullptr;
        const NameTableLeaf* above = nullptr;
        for (const NameTableLeaf* leaf : CurrentLeaves()) {
            if (bottom > 1 && leaf->last == bottom - 1) below = leaf;
            // Widened, because top + n can pass the top of the name space; there is then no leaf
            // above.
            if (uint64_t{top} + n <= kMaxName && leaf->first == top + n) above = leaf;
        }
        return above && !above->objects && (!below || below->objects);
    }

    bool InArrayLeaf(uint32_t name) {
        for (const NameTableLeaf* leaf : CurrentLeaves())
            if (leaf->first <= name && name <= leaf->last) return leaf->objects != nullptr;
        return false;
    }

    GLContext* gc_;
    uint32_t kind_;
    NameTable* table_ = nullptr;
    int start_ = 0;
    bool failed_ = false;
    bool lastFailed_ = false;
    std::map<uint32_t, int> names_;  // name -> object id, or -1 for none
    // Indexed by the harness's own object id and not shortened, so ids stay valid; TestObject::id
    // is a separate number, the index in ListFrees.
    std::vector<TestObject> objects_;
    std::vector<int> held_;  // object ids locked by the test, kEmptyLock for the placeholder
    int emptyLocks_ = 0;
    std::set<int> alive_;
    std::vector<const NameTableLeaf*> leaves_;
    bool leavesValid_ = false;
    std::vector<int> justDied;
};

// --- Shapes ----------------------------------------------------------------------

TEST_F(NameTableTest, FreshTableHandsOutNamesFromOne) {
    NameTable* table = NewTable(NameTableKindList);
    EXPECT_EQ(table->refCount, 1);
    EXPECT_EQ(table->kind, &NameKindList);
    // Creation stocks spare nodes and leaves, so later operations can change the tree even when an
    // allocation fails.
    EXPECT_EQ(table->spareNodeCount, 16u);
    EXPECT_EQ(table->spareLeafCount, 3u);

    EXPECT_EQ(GenNames(gc, table, 5), 1u);
    for (uint32_t name = 1; name <= 5; ++name) EXPECT_TRUE(IsNameUsed(gc, table, name)) << name;
    EXPECT_FALSE(IsNameUsed(gc, table, 6));
    EXPECT_FALSE(IsNameUsed(gc, table, 0));
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 5, false}}));
    EXPECT_EQ(gc->ErrorCode, 0u);
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// A leaf this small is not divided: its five names are fewer than one window of 16, so each gets a
// slot although one object is stored. Name 4 then has an empty slot, while name 6 has no leaf and
// gives null.
TEST_F(NameTableTest, StoreInSmallLeafGivesTheWholeLeafAnArray) {
    for (uint32_t kind : {NameTableKindList, NameTableKindTexture}) {
        SCOPED_TRACE(KindName(kind));
        NameTable* table = NewTable(kind);
        ASSERT_EQ(GenNames(gc, table, 5), 1u);
        void* object = Object(kind);
        ASSERT_TRUE(StoreNamedObject(gc, table, 3, object));
        EXPECT_EQ(RefCount(object), 1);
        EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 5, true}}));

        EXPECT_EQ(LockNamedObject(gc, table, 3), object);
        EXPECT_EQ(RefCount(object), 2);
        void* empty = LockNamedObject(gc, table, 4);
        EXPECT_EQ(empty, EmptyObjectOf(kind));
        if (kind == NameTableKindList) {
            EXPECT_EQ(EmptyDisplayList.refCount, 2);
        }
        EXPECT_EQ(LockNamedObject(gc, table, 6), nullptr);

        UnlockNamedObject(gc, table->kind, empty);
        UnlockNamedObject(gc, table->kind, object);
        EXPECT_EQ(RefCount(object), 1);
        EXPECT_EQ(EmptyDisplayList.refCount, 1);
        DestroyNameTable(gc, table);
        EXPECT_FALSE(Live(object, kind));
        EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
    }
}

// The window is 16 names from name - 8, widened to the leaf's end when fewer
// than 16 names would be left beyond it.
TEST_F(NameTableTest, StoreCarvesAWindowOutOfAReservedLeaf) {
    struct Case {
        const char* name;
        uint32_t first, last;  // the reserved leaf
        uint32_t store;
        std::vector<LeafView> leaves;
    };
    // Storing at 50 takes 50 - 8 = 42 up to 57 and leaves 41 and 43 names on the sides. At 20 the
    // window would start at 12 and leave 11 names, so it starts at 1; at 90 it would leave 98 to
    // 100 and so ends at 100. At 10 in [1, 30] both sides fall short. For 0xFFFFFFF9 the window
    // starts at 0xFFFFFFF1, whose 16th name would be 0x100000000, so it ends at the last name.
    const Case cases[] = {
        {"in the middle", 1, 100, 50, {{1, 41, false}, {42, 57, true}, {58, 100, false}}},
        {"near the start: the window starts there", 1, 100, 20, {{1, 27, true}, {28, 100, false}}},
        {"name - 8 wraps", 1, 100, 3, {{1, 16, true}, {17, 100, false}}},
        {"near the end: the window ends there", 1, 100, 90, {{1, 81, false}, {82, 100, true}}},
        {"near both ends: the whole leaf", 1, 30, 10, {{1, 30, true}}},
        {"below lo + 15 wrapping", 0xFFFFFF00u, kMaxName, 0xFFFFFFF9u,
         {{0xFFFFFF00u, 0xFFFFFFF0u, false}, {0xFFFFFFF1u, kMaxName, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameTable* table = NewTable(NameTableKindTexture);
        // Names from 1 in runs glGenLists could ask for, then the ones below first deleted.
        for (uint32_t next = 1; next != 0 && next <= c.last;) {
            // GLsizei is signed, hence the cap. To reach 0xFFFFFFFF the runs start at 1,
            // 0x80000000 and 0xFFFFFFFF, after which next wraps to 0 and ends the loop.
            uint32_t n = std::min<uint32_t>(c.last - next + 1, 0x7FFFFFFF);
            ASSERT_EQ(GenNames(gc, table, static_cast<GLsizei>(n)), next);
            next += n;
        }
        DeleteNames(gc, table, 1, c.first - 1);
        ASSERT_EQ(Leaves(table), (std::vector<LeafView>{{c.first, c.last, false}}));
        void* object = Object(NameTableKindTexture);
        ASSERT_TRUE(StoreNamedObject(gc, table, c.store, object));
        EXPECT_EQ(Leaves(table), c.leaves);
        EXPECT_EQ(TreeProblem(table), "");
        EXPECT_EQ(LockNamedObject(gc, table, c.store), object);
        UnlockNamedObject(gc, table->kind, object);
        DestroyNameTable(gc, table);
        EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
    }
}

// Storing null makes a name used without giving it a slot, so a lock finds nothing even in a list
// table. The placeholder appears just for empty slots of array leaves.
TEST_F(NameTableTest, StoreOfNothingReservesAnUnusedName) {
    NameTable* table = NewTable(NameTableKindList);
    EXPECT_TRUE(StoreNamedObject(gc, table, 77, nullptr));
    EXPECT_TRUE(IsNameUsed(gc, table, 77));
    EXPECT_EQ(LockNamedObject(gc, table, 77), nullptr);
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{77, 77, false}}));
    // A reserved neighbour joins it.
    EXPECT_TRUE(StoreNamedObject(gc, table, 78, nullptr));
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{77, 78, false}}));
    // 0 is never a name.
    EXPECT_FALSE(StoreNamedObject(gc, table, 0, nullptr));
    EXPECT_FALSE(IsNameUsed(gc, table, 0));
    EXPECT_EQ(gc->ErrorCode, 0u);
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// GenNames into the first gap wide enough, by the kinds of leaf around it.
TEST_F(NameTableTest, GenNamesFillsTheFirstGapByTheLeavesAroundIt) {
    // reserve is applied before objects, so a name in both first joins a reserved leaf, which then
    // gets an array. That is how {1, 2, 3} with an object at 2 becomes the array leaf [1, 3].
    struct Case {
        const char* name;
        std::vector<uint32_t> reserve;  // names reserved by storing nothing
        std::vector<uint32_t> objects;  // names given an object
        GLsizei n;
        uint32_t expected;
        std::vector<LeafView> leaves;
    };
    // Where the gap is wider than the run, the expected name shows which side grew. Between [1, 5]
    // and [10, 12] a run of 3 could start at 6 or 7, and 6 extends the lower leaf. With 1, 2, 4,
    // 5, 7 and 8 in use the gaps at 3 and 6 hold one name each, so a run of 2 starts at 9.
    const Case cases[] = {
        {"reserved leaf first at 10 grows down", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {}, 5, 5,
         {{5, 20, false}}},
        {"array leaf [1, 3] alone: a new leaf after it", {1, 2, 3}, {2}, 2, 4, {{1, 3, true}, {4, 5, false}}},
        {"array leaf first: a new leaf from 1", {}, {10}, 3, 1, {{1, 3, false}, {10, 10, true}}},
        {"reserved below a gap of exactly n: the three join",
         {1, 2, 3, 4, 5, 9, 10, 11, 12},
         {},
         3,
         6,
         {{1, 12, false}}},
        {"reserved below a wider gap grows up", {1, 2, 3, 4, 5, 10, 11, 12}, {}, 3, 6, {{1, 8, false}, {10, 12, false}}},
        {"array below, reserved above: the upper leaf grows down",
         {1, 2, 3, 4, 5, 9, 10, 11, 12},
         {3},
         3,
         6,
         {{1, 5, true}, {6, 12, false}}},
        {"arrays on both sides: a new leaf between",
         {},
         {2, 10, 9},
         2,
         3,
         {{2, 2, true}, {3, 4, false}, {9, 10, true}}},
        {"no gap wide enough: after the last leaf", {1, 2, 4, 5, 7, 8}, {}, 2, 9, {{1, 2, false}, {4, 5, false}, {7, 10, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameTable* table = NewTable(NameTableKindList);
        for (uint32_t name : c.reserve) ASSERT_TRUE(StoreNamedObject(gc, table, name, nullptr));
        std::vector<void*> objects;
        for (uint32_t name : c.objects) {
            objects.push_back(Object(NameTableKindList));
            ASSERT_TRUE(StoreNamedObject(gc, table, name, objects.back()));
        }
        EXPECT_EQ(GenNames(gc, table, c.n), c.expected);
        EXPECT_EQ(Leaves(table), c.leaves);
        EXPECT_EQ(TreeProblem(table), "");
        DestroyNameTable(gc, table);
        EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
    }
}

TEST_F(NameTableTest, GenNamesStopsAtTheTopOfTheNameSpace) {
    NameTable* table = NewTable(NameTableKindTexture);
    EXPECT_EQ(GenNames(gc, table, 0), 0u);
    EXPECT_EQ(table->root, nullptr);
    EXPECT_EQ(GenNames(gc, table, 0x7FFFFFFF), 1u);
    // The second run starts at 1 + 0x7FFFFFFF and ends at 0xFFFFFFFE, so 0xFFFFFFFF is the one
    // name left.
    EXPECT_EQ(GenNames(gc, table, 0x7FFFFFFF), 0x80000000u);
    EXPECT_EQ(GenNames(gc, table, 2), 0u);  // one name left
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(GenNames(gc, table, 1), kMaxName);
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, kMaxName, false}}));

    // glGenTextures cannot fail silently: zeros, never names in use.
    GLuint out[3] = {7, 7, 7};
    // GenNames answered a name space without room by a plain 0 above; here the same state also
    // records an error. The initial 7s show that the zeros are really written.
    GenTextureNames(gc, table, 3, out);
    EXPECT_EQ(gc->ErrorCode, GL_OUT_OF_MEMORY);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0u);

    // A range running past the top ends there.
    DeleteNames(gc, table, 0xFFFFFFF0u, 100);
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 0xFFFFFFEFu, false}}));
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

TEST_F(NameTableTest, GenTextureNamesWritesConsecutiveNames) {
    NameTable* table = NewTable(NameTableKindTexture);
    GLuint out[4] = {};
    GenTextureNames(gc, table, 4, out);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[3], 4u);
    GenTextureNames(gc, table, 2, nullptr);  // nowhere to write: nothing reserved
    GenTextureNames(gc, table, 2, out);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 6u);
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 6, false}}));
    EXPECT_EQ(gc->ErrorCode, 0u);
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// Cutting names out of the middle needs one more leaf, which is why a delete can run out of
// memory. The gap 4 to 5 is afterwards the first that fits two names, and filling it joins the
// parts into one leaf again.
TEST_F(NameTableTest, DeleteInsideAReservedLeafSplitsIt) {
    NameTable* table = NewTable(NameTableKindList);
    ASSERT_EQ(GenNames(gc, table, 10), 1u);
    DeleteNames(gc, table, 4, 2);
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 3, false}, {6, 10, false}}));
    EXPECT_FALSE(IsNameUsed(gc, table, 4));
    EXPECT_FALSE(IsNameUsed(gc, table, 5));
    EXPECT_TRUE(IsNameUsed(gc, table, 3));
    EXPECT_TRUE(IsNameUsed(gc, table, 6));
    DeleteNames(gc, table, 6, 0);
    EXPECT_TRUE(IsNameUsed(gc, table, 6));
    // Handing the gap out again closes it.
    EXPECT_EQ(GenNames(gc, table, 2), 4u);
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 10, false}}));
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

TEST_F(NameTableTest, DeleteReleasesEachStoredObjectOnceAndNoEmptySlot) {
    for (uint32_t kind : {NameTableKindList, NameTableKindTexture}) {
        SCOPED_TRACE(KindName(kind));
        NameTable* table = NewTable(kind);
        std::vector<void*> kept, dropped;  // kept ones are also locked by us
        auto store = [&](uint32_t name, bool keep) {
            void* object = Object(kind);
            (keep ? kept : dropped).push_back(object);
            ASSERT_TRUE(StoreNamedObject(gc, table, name, object));
            if (keep) {
                ASSERT_EQ(LockNamedObject(gc, table, name), object);
            }
        };
        ASSERT_EQ(GenNames(gc, table, 40), 1u);
        store(3, true);  // window [1, 16]; [17, 40] stays reserved
        store(5, false);
        // Frees the rest of the reserved leaf, so that 20, 21 and 33 get leaves of their own
        // instead of windows of 16 names.
        DeleteNames(gc, table, 17, 24);
        store(20, true);
        store(21, false);
        store(33, true);
        for (uint32_t name = 34; name <= 40; ++name) ASSERT_TRUE(StoreNamedObject(gc, table, name, nullptr));
        ASSERT_EQ(Leaves(table), (std::vector<LeafView>{{1, 16, true}, {20, 21, true}, {33, 33, true}, {34, 40, false}}));
        void* empty = LockNamedObject(gc, table, 6);
        ASSERT_EQ(empty, EmptyObjectOf(kind));

        DeleteNames(gc, table, 2, 36);  // [2, 37]: both ends cut, the leaves between removed
        EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 1, true}, {38, 40, false}}));
        for (void* object : kept) EXPECT_EQ(RefCount(object), 1);  // one release each
        for (void* object : dropped) EXPECT_FALSE(Live(object, kind));
        if (kind == NameTableKindList) {
            EXPECT_EQ(EmptyDisplayList.refCount, 2);  // our lock only
            EXPECT_EQ(ListFrees[ObjectId(kept[0], kind)], 0);
        }
        EXPECT_EQ(TreeProblem(table), "");
        for (uint32_t name = 2; name <= 37; ++name) EXPECT_FALSE(IsNameUsed(gc, table, name)) << name;

        // The ids must be read before the unlocks below free the blocks that hold them.
        std::vector<uint32_t> ids;
        for (void* object : kept) ids.push_back(ObjectId(object, kind));
        for (void* object : kept) UnlockNamedObject(gc, table->kind, object);
        UnlockNamedObject(gc, table->kind, empty);
        for (void* object : kept) EXPECT_FALSE(Live(object, kind));
        if (kind == NameTableKindList) {
            for (uint32_t id : ids) EXPECT_EQ(ListFrees[id], 1);
        }
        EXPECT_EQ(EmptyDisplayList.refCount, 1);
        DestroyNameTable(gc, table);
        EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
    }
}

TEST_F(NameTableTest, ReplacingAnObjectReleasesTheOldOne) {
    NameTable* table = NewTable(NameTableKindList);
    void* first = Object(NameTableKindList);
    void* second = Object(NameTableKindList);
    uint32_t firstId = ObjectId(first, NameTableKindList);
    ASSERT_TRUE(StoreNamedObject(gc, table, 9, first));
    ASSERT_EQ(LockNamedObject(gc, table, 9), first);  // a running glCallList
    ASSERT_TRUE(StoreNamedObject(gc, table, 9, second));
    // The table has let go of the old list and the lock alone keeps it alive: 2 - 1 = 1.
    EXPECT_EQ(RefCount(first), 1);
    EXPECT_EQ(ListFrees[firstId], 0);
    EXPECT_EQ(LockNamedObject(gc, table, 9), second);
    UnlockNamedObject(gc, table->kind, second);
    // The last unlock frees the list through its own free procedure.
    UnlockNamedObject(gc, table->kind, first);
    EXPECT_EQ(ListFrees[firstId], 1);
    EXPECT_FALSE(Live(first, NameTableKindList));
    // Storing nothing empties the slot and keeps the name.
    ASSERT_TRUE(StoreNamedObject(gc, table, 9, nullptr));
    EXPECT_FALSE(Live(second, NameTableKindList));
    EXPECT_TRUE(IsNameUsed(gc, table, 9));
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// An object stored once and locked twice has three references, and destroying the table takes one.
// It has to outlive its table until the second unlock brings the count to 0, while the unlocked
// object goes with the table.
TEST_F(NameTableTest, DestroyDropsOnlyTheTableReferenceOfLockedObjects) {
    for (uint32_t kind : {NameTableKindList, NameTableKindTexture}) {
        SCOPED_TRACE(KindName(kind));
        NameTable* table = NewTable(kind);
        // The lockers' unlock reaches the kind's free procedure through a
        // table of that kind; the destroyed one is gone by then.
        NameTable* survivor = NewTable(kind);
        void* locked = Object(kind);
        void* unlocked = Object(kind);
        uint32_t lockedId = ObjectId(locked, kind);
        ASSERT_EQ(GenNames(gc, table, 30), 1u);
        ASSERT_TRUE(StoreNamedObject(gc, table, 2, locked));
        ASSERT_TRUE(StoreNamedObject(gc, table, 25, unlocked));
        ASSERT_EQ(LockNamedObject(gc, table, 2), locked);
        ASSERT_EQ(LockNamedObject(gc, table, 2), locked);

        DestroyNameTable(gc, table);
        EXPECT_FALSE(Live(unlocked, kind));
        ASSERT_TRUE(Live(locked, kind));
        EXPECT_EQ(RefCount(locked), 2);
        UnlockNamedObject(gc, survivor->kind, locked);
        EXPECT_TRUE(Live(locked, kind));
        UnlockNamedObject(gc, survivor->kind, locked);
        EXPECT_FALSE(Live(locked, kind));
        if (kind == NameTableKindList) {
            EXPECT_EQ(ListFrees[lockedId], 1);
        }
        DestroyNameTable(gc, survivor);
        EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
    }
}

// Names stored one window after another: the array leaf grows by joins up
// to 1024 names and no further.
TEST_F(NameTableTest, ArrayLeavesJoinUpTo1024Names) {
    NameTable* table = NewTable(NameTableKindTexture);
    ASSERT_EQ(GenNames(gc, table, 1100), 1u);
    std::vector<std::pair<uint32_t, void*>> stored;
    // Each store opens a window of 16 names, so 64 of them fill [1, 1024]. The 65th, stored at
    // 1033, would make 1040 and starts a leaf of its own, with 1041 to 1100 still reserved.
    for (uint32_t name = 9; name <= 1033; name += 16) {
        stored.push_back({name, Object(NameTableKindTexture)});
        ASSERT_TRUE(StoreNamedObject(gc, table, name, stored.back().second));
    }
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 1024, true}, {1025, 1040, true}, {1041, 1100, false}}));
    EXPECT_EQ(TreeProblem(table), "");
    for (auto& [name, object] : stored) {
        EXPECT_EQ(LockNamedObject(gc, table, name), object) << name;
        UnlockNamedObject(gc, table->kind, object);
    }
    DestroyNameTable(gc, table);

    // A last window of 17 names would make 1025.
    table = NewTable(NameTableKindTexture);
    ASSERT_EQ(GenNames(gc, table, 1025), 1u);
    for (uint32_t name = 9; name <= 1001; name += 16)
        ASSERT_TRUE(StoreNamedObject(gc, table, name, Object(NameTableKindTexture)));
    ASSERT_EQ(Leaves(table), (std::vector<LeafView>{{1, 1008, true}, {1009, 1025, false}}));
    // A window from 1009 to 1024 would leave the single name 1025, so it is widened to 17 names;
    // 1008 + 17 = 1025 is one too many to join.
    ASSERT_TRUE(StoreNamedObject(gc, table, 1017, Object(NameTableKindTexture)));
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 1008, true}, {1009, 1025, true}}));
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

TEST_F(NameTableTest, NeighbouringArraysOf600And500NamesStaySeparate) {
    NameTable* table = NewTable(NameTableKindList);
    ASSERT_EQ(GenNames(gc, table, 600), 1u);
    std::vector<std::pair<uint32_t, void*>> stored;
    auto store = [&](uint32_t name) {
        stored.push_back({name, Object(NameTableKindList)});
        return StoreNamedObject(gc, table, name, stored.back().second);
    };
    // 37 windows cover 592 names; the last one is widened by the 8 names left, up to 600.
    for (uint32_t name = 9; name <= 585; name += 16) ASSERT_TRUE(store(name));
    ASSERT_EQ(Leaves(table), (std::vector<LeafView>{{1, 600, true}}));
    ASSERT_EQ(GenNames(gc, table, 500), 601u);

    // The upper leaf fills from its top down, each window joining the array above it.
    for (int guard = 0; guard < 100; ++guard) {
        std::vector<LeafView> leaves = Leaves(table);
        ASSERT_GE(leaves.size(), 2u);
        const LeafView& upper = leaves[1];
        ASSERT_EQ(upper.first, 601u);
        if (upper.array) break;
        // Eight below the end puts the window at last - 16 to last - 1, and the one name left over
        // widens it to last: from [601, 1100] the store at 1092 takes [1084, 1100]. Near the
        // bottom 601 itself is used, so that the name stays inside the leaf.
        ASSERT_TRUE(store(upper.last - 8 >= 601 ? upper.last - 8 : 601));
    }
    // Together the two would have 1100 names, above the limit of 1024.
    EXPECT_EQ(Leaves(table), (std::vector<LeafView>{{1, 600, true}, {601, 1100, true}}));
    EXPECT_EQ(TreeProblem(table), "");
    for (auto& [name, object] : stored) {
        EXPECT_EQ(LockNamedObject(gc, table, name), object) << name;
        UnlockNamedObject(gc, table->kind, object);
    }
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// --- glCallLists name decoding -----------------------------------------------------

TEST_F(NameTableTest, LockNamedObjectsDecodesEveryNameType) {
    // Gives a value's bytes in the processor's own order, as an application array would hold them.
    // The GL_2_BYTES to GL_4_BYTES cases are spelled out byte by byte instead, because their first
    // byte is the most significant.
    auto bytesOf = [](auto value) {
        std::vector<uint8_t> bytes(sizeof value);
        memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        GLenum type;
        std::vector<uint8_t> bytes;
        uint32_t base;
        uint32_t expected;
    };
    // expected is base plus the decoded number, modulo 2^32. Floats round to the nearest integer,
    // halves to the even one: 2.5 gives 2 and 3.5 gives 4. A float outside the int range or NaN
    // becomes 0x80000000, so base 5 gives 0x80000005. 0.49999997 must become 0, where adding 0.5
    // first and cutting off would give 1. Cases that decode to 0 use base 1, as name 0 cannot be
    // stored.
    const Case cases[] = {
        {"byte -1", GL_BYTE, {0xFF}, 10, 9},
        {"unsigned byte 255", GL_UNSIGNED_BYTE, {0xFF}, 10, 265},
        {"short -2", GL_SHORT, bytesOf(int16_t{-2}), 10, 8},
        {"unsigned short 65534", GL_UNSIGNED_SHORT, bytesOf(uint16_t{65534}), 10, 65544},
        {"int -3", GL_INT, bytesOf(int32_t{-3}), 10, 7},
        {"unsigned int wraps with the base", GL_UNSIGNED_INT, bytesOf(uint32_t{0xFFFFFFFF}), 2, 1},
        {"float 2.5 to even", GL_FLOAT, bytesOf(2.5f), 10, 12},
        {"float 3.5 to even", GL_FLOAT, bytesOf(3.5f), 10, 14},
        {"float -2.5 to even", GL_FLOAT, bytesOf(-2.5f), 10, 8},
        {"float -0.5 to even", GL_FLOAT, bytesOf(-0.5f), 1, 1},
        {"float just under a half", GL_FLOAT, bytesOf(0.49999997f), 1, 1},
        {"float 2.6", GL_FLOAT, bytesOf(2.6f), 0, 3},
        {"float largest below 2^31", GL_FLOAT, bytesOf(2147483520.0f), 0, 2147483520u},
        {"float -2^31", GL_FLOAT, bytesOf(-2147483648.0f), 0, 0x80000000u},
        {"float 2^31 is indefinite", GL_FLOAT, bytesOf(2147483648.0f), 5, 0x80000005u},
        {"float 1e10 is indefinite", GL_FLOAT, bytesOf(1e10f), 5, 0x80000005u},
        {"float NaN is indefinite", GL_FLOAT, bytesOf(nan), 5, 0x80000005u},
        {"float -inf is indefinite", GL_FLOAT, bytesOf(-inf), 5, 0x80000005u},
        {"2 bytes", GL_2_BYTES, {0x01, 0x02}, 0, 0x102},
        {"3 bytes", GL_3_BYTES, {0x00, 0x01, 0x02}, 7, 7 + 0x102},
        {"4 bytes", GL_4_BYTES, {0x01, 0x02, 0x03, 0x04}, 0, 0x01020304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameTable* table = NewTable(NameTableKindList);
        void* object = Object(NameTableKindList);
        ASSERT_TRUE(StoreNamedObject(gc, table, c.expected, object));
        // Names come from application memory at any alignment.
        uint8_t buffer[8] = {};
        memcpy(buffer + 1, c.bytes.data(), c.bytes.size());
        void* out[1] = {nullptr};
        LockNamedObjects(gc, table, 1, c.type, c.base, buffer + 1, out);
        EXPECT_EQ(out[0], object);
        EXPECT_EQ(RefCount(object), 2);
        UnlockNamedObjects(gc, table->kind, 1, out);
        EXPECT_EQ(RefCount(object), 1);
        DestroyNameTable(gc, table);
    }
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

TEST_F(NameTableTest, LockNamedObjectsGivesThePlaceholderForNamesWithoutLists) {
    NameTable* table = NewTable(NameTableKindList);
    ASSERT_EQ(GenNames(gc, table, 50), 1u);
    void* five = Object(NameTableKindList);
    void* far = Object(NameTableKindList);
    ASSERT_TRUE(StoreNamedObject(gc, table, 5, five));  // [1, 16] gets an array
    ASSERT_TRUE(StoreNamedObject(gc, table, 900, far));
    // 5 appears twice and takes two references. 6 has an empty slot, 0 is no name, 42 is reserved
    // and 7000 unused, so four entries get the placeholder.
    const GLuint names[] = {5, 6, 900, 5, 0, 42, 7000};
    void* out[7];
    LockNamedObjects(gc, table, 7, GL_UNSIGNED_INT, 0, names, out);
    void* empty = &EmptyDisplayList;
    const void* expected[] = {five, empty, far, five, empty, empty, empty};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(RefCount(five), 3);
    EXPECT_EQ(RefCount(far), 2);
    EXPECT_EQ(EmptyDisplayList.refCount, 1 + 4);
    UnlockNamedObjects(gc, table->kind, 7, out);
    EXPECT_EQ(RefCount(five), 1);
    EXPECT_EQ(RefCount(far), 1);
    EXPECT_EQ(EmptyDisplayList.refCount, 1);

    // A type glCallLists does not know writes nothing.
    void* untouched[2] = {&out, &out};
    LockNamedObjects(gc, table, 2, GL_DOUBLE, 0, names, untouched);
    EXPECT_EQ(untouched[0], &out);
    EXPECT_EQ(untouched[1], &out);
    EXPECT_EQ(RefCount(five), 1);
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// --- Out of memory -------------------------------------------------------------------

TEST_F(NameTableTest, CreateReportsAMissingHeaderAndKeepsPartialSpares) {
    // The first allocation is the header, without which there is no table. A failure after that
    // just leaves the stock short and is not an error.
    platform::FailGlobalAllocAfter(1);
    EXPECT_EQ(CreateNameTable(gc, NameTableKindList), nullptr);
    EXPECT_EQ(gc->ErrorCode, GL_OUT_OF_MEMORY);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);

    gc->ErrorCode = 0;
    platform::FailGlobalAllocAfter(3);  // the header and one node
    NameTable* table = CreateNameTable(gc, NameTableKindTexture);
    platform::FailGlobalAllocAfter(0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(table->spareNodeCount, 1u);
    EXPECT_EQ(TreeProblem(table), "");
    EXPECT_EQ(platform::LiveGlobalBlocks(),
              startBlocks + 1 + static_cast<int>(table->spareNodeCount + table->spareLeafCount));
    // The next operation tops the stocks up.
    EXPECT_EQ(GenNames(gc, table, 3), 1u);
    EXPECT_EQ(table->spareNodeCount, 16u);
    EXPECT_EQ(table->spareLeafCount, 3u);
    DestroyNameTable(gc, table);
    EXPECT_EQ(platform::LiveGlobalBlocks(), startBlocks);
}

// With no spares and no memory, an operation must give up before changing the tree: storing at 50
// would need a new leaf, and deleting 4 and 5 a split of [1, 10]. Repeating the operations shows
// that failures do not wear the table down.
TEST_F(NameTableTest, EmptyStocksThatCannotBeRefilledStopAnOperationBeforeItStarts) {
    Harness h(gc, NameTableKindList);
    ASSERT_NE(h.table(), nullptr);
    ASSERT_EQ(h.Gen(10), "");
    NameTable* table = h.table();
    // Take the stocks away (as earlier failures would), then fail every allocation.
    while (table->spareNodeCount > 0) gc->Services.Free(gc, table->spareNodes[--table->spareNodeCount]);
    while (table->spareLeafCount > 0) gc->Services.Free(gc, table->spareLeaves[--table->spareLeafCount]);
    ASSERT_EQ(h.Check(), "");
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(h.Gen(3, 1), "");
        EXPECT_TRUE(h.lastFailed());
        ASSERT_EQ(h.Store(5, true, 1), "");
        EXPECT_TRUE(h.lastFailed());
        ASSERT_EQ(h.Store(50, false, 1), "");
        EXPECT_TRUE(h.lastFailed());
        ASSERT_EQ(h.Delete(4, 2, 1), "");
        EXPECT_TRUE(h.lastFailed());
        ASSERT_EQ(h.Check(), "");
    }
    EXPECT_TRUE(IsNameUsed(gc, table, 4));  // the split never happened
    EXPECT_FALSE(IsNameUsed(gc, table, 50));
    EXPECT_EQ(h.Finish(), "");
}

// Each operation with its nth allocation failing, for every n up to past the
// last allocation it makes, with full stocks (a failure falls back on them)
// and with one spare gone (the operation has to refill first).
TEST_F(NameTableTest, EveryFailingAllocationLeavesAConsistentTable) {
    // setup and op are plain function pointers, which is why the lambdas below capture nothing.
    // canFail is false for an operation that must get by without allocating; the test then insists
    // that no attempt failed.
    struct Scenario {
        const char* name;
        uint32_t kind;
        void (*setup)(Harness&);
        std::string (*op)(Harness&, int failAt);
        bool canFail = true;
    };
    // Many separate one-name leaves make a tree several levels deep.
    static auto scatter = [](Harness& h) {
        // These 60 leaves lie too far apart to join. With two or three children per node they need
        // a depth of 4 or 5, since 27 < 60 <= 81 and 32 <= 60 < 64.
        for (uint32_t name = 1000; name < 1600; name += 10) ASSERT_EQ(h.Store(name, true), "");
    };
    const Scenario scenarios[] = {
        {"store carves a window", NameTableKindList, [](Harness& h) { ASSERT_EQ(h.Gen(100), ""); },
         [](Harness& h, int n) { return h.Store(50, true, n); }},
        {"store carves a window in a deep tree", NameTableKindTexture,
         [](Harness& h) {
             ASSERT_EQ(h.Gen(100), "");
             scatter(h);
         },
         [](Harness& h, int n) { return h.Store(60, true, n); }},
        {"store to an unused name", NameTableKindTexture, [](Harness& h) { scatter(h); },
         [](Harness& h, int n) { return h.Store(1205, true, n); }},
        {"window joins its neighbour", NameTableKindList,
         [](Harness& h) {
             ASSERT_EQ(h.Gen(100), "");
             ASSERT_EQ(h.Store(8, true), "");
         },
         [](Harness& h, int n) { return h.Store(24, true, n); }},
        {"gen names between leaves", NameTableKindTexture, [](Harness& h) { scatter(h); },
         [](Harness& h, int n) { return h.Gen(5, n); }},
        {"delete splits a reserved leaf", NameTableKindList,
         [](Harness& h) {
             ASSERT_EQ(h.Gen(100), "");
             scatter(h);
         },
         [](Harness& h, int n) { return h.Delete(40, 5, n); }},
        {"delete splits an array leaf", NameTableKindList,
         [](Harness& h) {
             ASSERT_EQ(h.Gen(20), "");
             ASSERT_EQ(h.Store(10, true), "");
             ASSERT_EQ(h.Store(5, true), "");
             ASSERT_EQ(h.Store(15, true), "");
         },
         [](Harness& h, int n) { return h.Delete(5, 3, n); }},
        {"delete trims array leaves", NameTableKindTexture, [](Harness& h) { scatter(h); },
         // Only removes leaves: nothing to allocate.
         [](Harness& h, int n) { return h.Delete(1005, 300, n); }, false},
    };
    for (const Scenario& s : scenarios) {
        bool sawFailure = false, sawSuccess = false;
        for (int attempt = 0; attempt < 60; ++attempt) {
            // Two attempts per position: attempts 4 and 5 both fail the third allocation, the
            // first with full stocks and the second with a spare short. 60 attempts reach the 30th
            // allocation.
            const int failAt = 1 + attempt / 2;
            const bool stockShort = attempt % 2 != 0;
            SCOPED_TRACE(std::string(s.name) + ", allocation " + std::to_string(failAt) + " fails" +
                         (stockShort ? ", a spare short" : ""));
            ListFrees.clear();
            Harness h(gc, s.kind);
            ASSERT_NE(h.table(), nullptr);
            s.setup(h);
            // After setup, whose operations would fill the stock up again.
            if (stockShort) h.UseUpOneSpareNode();
            ASSERT_EQ(h.Check(), "");
            ASSERT_EQ(s.op(h, failAt), "");
            ASSERT_EQ(h.Check(), "");
            (h.lastFailed() ? sawFailure : sawSuccess) = true;
            // The table goes on working.
            ASSERT_EQ(s.op(h, 0), "");
            ASSERT_EQ(h.Gen(3), "");
            ASSERT_EQ(h.Check(), "");
            ASSERT_EQ(h.Finish(), "");
        }
        // Both outcomes are demanded, or a scenario in which the armed failure has no effect at
        // all would pass unnoticed.
        EXPECT_TRUE(sawSuccess) << s.name;
        EXPECT_EQ(sawFailure, s.canFail) << s.name;
    }
}

// --- Against a model -------------------------------------------------------------------

class NameTableModelTest : public NameTableTest, public ::testing::WithParamInterface<uint32_t> {};

// The seed is fixed, so a failure repeats, and adding the kind gives each of the two tables its
// own sequence. The message names the step, the operation and the failing allocation.
TEST_P(NameTableModelTest, RandomOperationsMatchAMapOfNames) {
    const uint32_t kind = GetParam();
    std::mt19937 rng(20240611u + kind);
    // n must not be 0; the unlock step below therefore asks heldLocks first.
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Mostly a small name space, now and then the top of the whole one.
    auto name = [&]() -> uint32_t { return below(100) < 6 ? kMaxName - below(40) : 1 + below(450); };

    Harness h(gc, kind);
    ASSERT_NE(h.table(), nullptr);
    int deepest = 0;
    for (int step = 0; step < 4000; ++step) {
        // A quarter of the steps arm a failure at one of the first six allocations. Locks and
        // queries ignore it.
        const int failAt = below(100) < 25 ? 1 + static_cast<int>(below(6)) : 0;
        const uint32_t pick = below(100);
        std::string problem;
        std::string what;
        // pick falls into bands whose widths are percentages: 14 for generating, 26 for storing an
        // object, 7 for storing nothing, 17 for deleting, and 12 each for locking and unlocking.
        // Batches take 6 for lists; for textures that band goes to the name query, making 12.
        if (pick < 14) {
            GLsizei n = below(10) == 0 ? 1 + below(120) : 1 + below(12);
            what = "gen " + std::to_string(n);
            problem = h.Gen(n, failAt);
        } else if (pick < 40) {
            uint32_t at = name();
            what = "store object at " + std::to_string(at);
            problem = h.Store(at, true, failAt);
        } else if (pick < 47) {
            uint32_t at = name();
            what = "store nothing at " + std::to_string(at);
            problem = h.Store(at, false, failAt);
        } else if (pick < 64) {
            // Reaching past the stores, to what GenNames handed out above them.
            uint32_t first = below(100) < 6 ? name() : 1 + below(700);
            uint32_t count = below(8) == 0 ? 1 + below(200) : 1 + below(25);
            what = "delete " + std::to_string(first) + " + " + std::to_string(count);
            problem = h.Delete(first, count, failAt);
        } else if (pick < 76) {
            uint32_t at = name();
            what = "lock " + std::to_string(at);
            problem = h.Lock(at);
        } else if (pick < 88) {
            what = "unlock";
            problem = h.heldLocks() ? h.Unlock(below(static_cast<uint32_t>(h.heldLocks()))) : "";
        } else if (pick < 94 && kind == NameTableKindList) {
            std::vector<uint32_t> names;
            uint32_t start = name();
            // Two thirds of the names lie within 20 of one start, so a batch often hits one leaf
            // and repeats names. Near the top the sum may wrap round, which the model's 32-bit
            // keys follow.
            for (uint32_t i = 0, n = 1 + below(8); i < n; ++i) names.push_back(below(3) ? start + below(20) : name());
            what = "lock many";
            problem = h.LockMany(names, below(2) ? 0 : below(300), below(4) == 0);
        } else {
            uint32_t at = name();
            what = "is used " + std::to_string(at);
            problem = h.Used(at);
        }
        if (problem.empty()) problem = h.Check();
        ASSERT_EQ(problem, "") << "step " << step << ": " << what << (failAt ? " (allocation " : "")
                               << (failAt ? std::to_string(failAt) + " fails)" : "");
        deepest = std::max(deepest, static_cast<int>(h.table()->depth));
    }
    // Guards against a run that proves too little: some injected failure must have made an
    // operation fail, and the tree must have had three levels of nodes.
    EXPECT_TRUE(h.failed());
    EXPECT_GE(deepest, 3);  // the tree grew several levels
    ASSERT_EQ(h.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, NameTableModelTest, ::testing::Values(NameTableKindList, NameTableKindTexture),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == NameTableKindList ? "Lists" : "Textures");
                         });

}  // namespace
