// Processor access to the buffers: which surfaces each begin locks and when
// they are unlocked, the chip lock word across nested accesses, the undoing
// of a refused begin, the addresses read from the chip's descriptors, and
// the linear views of the tiled buffers with the descriptor words they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "chip/access_lock.h"
#include "chip/buffer_access.h"
#include "chip/chip_io.h"
#include "chip/helvar_regs.h"
#include "chip/state_emit.h"
#include "frame/buffer_set.h"
#include "platform/control.h"
#include "tests/shared_record_stand_ins.h"

namespace {

// A begin that gets the chip leaves exactly these two bits in the lock word, and the outermost end
// leaves zero, so tests compare the whole word and not single bits.
const uint32_t BothBits = HwLockOwnerBit | HwLockAccessBit;

// The order is shared by SurfaceNames, LockedBase, LockedPitch, ElementSizes and the pointer
// tables in IndexOf, Surface and Buffer. A new surface has to go into all of them at the same
// position, before SurfaceCount.
enum SurfaceIndex { Front, Back, Depth, Stencil, Accum, SurfaceCount };
const char* const SurfaceNames[] = {"front", "back", "depth", "stencil", "accum"};

struct SurfaceEvent {
    bool lock;
    int surface;
    bool operator==(const SurfaceEvent&) const = default;
};
// GoogleTest picks this up by argument-dependent lookup, so a failed comparison prints "lock
// front" instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SurfaceEvent& e) {
    return out << (e.lock ? "lock " : "unlock ") << SurfaceNames[e.surface];
}

// The list order is the expected call order, because Events is compared element by element.
std::vector<SurfaceEvent> Locks(std::initializer_list<int> surfaces) {
    std::vector<SurfaceEvent> out;
    for (int s : surfaces) out.push_back({true, s});
    return out;
}
std::vector<SurfaceEvent> Unlocks(std::initializer_list<int> surfaces) {
    std::vector<SurfaceEvent> out;
    for (int s : surfaces) out.push_back({false, s});
    return out;
}
// Takes the first list by value, so appending changes a copy and the caller's list stays usable.
std::vector<SurfaceEvent> Concat(std::vector<SurfaceEvent> a, const std::vector<SurfaceEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the stand-in surface methods see and answer. A lock gives the
// surface its address, as a DirectDraw lock does; the last unlock takes it.
BufferSet* TestSet;
// Lock and unlock calls share one list so that their relative order can be checked too. Refused
// locks are recorded as well.
std::vector<SurfaceEvent> Events;
// The index of the surface whose next lock is refused; -1 matches none of the five, so all locks
// succeed.
int FailingSurface = -1;
// Kept apart from the surfaces because the last unlock clears surface->Base, and a later lock has
// to give the same address again.
uint8_t* LockedBase[SurfaceCount];
int32_t LockedPitch[SurfaceCount];

// Recognises a surface by its address inside TestSet, so TestSet must point to the current set
// before any lock or unlock runs.
int IndexOf(SurfaceBuffer* surface) {
    SurfaceBuffer* all[] = {&TestSet->Front, &TestSet->Back, &TestSet->Depth, &TestSet->Stencil, &TestSet->Accum};
    for (int i = 0; i < SurfaceCount; ++i)
        if (all[i] == surface) return i;
    return -1;
}

// The call is recorded before the refusal is decided, so an expected list for a failing begin ends
// its locks with the refused surface. A refusal leaves LockCount, Base and Pitch as they were,
// which means the caller owes no unlock for it.
int32_t StandInLock(SurfaceBuffer* surface, BufferSet* set) {
    const int index = IndexOf(surface);
    EXPECT_EQ(set, TestSet);
    Events.push_back({true, index});
    if (index == FailingSurface) return 0;
    ++surface->LockCount;
    surface->Base = LockedBase[index];
    surface->Pitch = LockedPitch[index];
    return 1;
}

// Expects a positive count before lowering it, so an unlock without a matching lock fails the
// test. With a count of 2 the first unlock keeps Base; the second brings the count to 0 and clears
// it.
int32_t StandInUnlock(SurfaceBuffer* surface, BufferSet*) {
    Events.push_back({false, IndexOf(surface)});
    EXPECT_GT(surface->LockCount, 0) << SurfaceNames[IndexOf(surface)];
    if (--surface->LockCount == 0) surface->Base = nullptr;
    return 1;
}

// The buffers-moved hook sees the lock word and the owner when it runs.
struct MovedCall {
    uint32_t word;
    uint32_t owner;
};
std::vector<MovedCall> MovedCalls;
SharedHwRecord* TestRecord;
// Samples the word and the owner during the call. After the begin has returned, the final values
// could no longer show whether ownership was taken before or after the buffers were sent.
void RecordBuffersMoved(GLContext*) {
    MovedCalls.push_back({__atomic_load_n(&TestRecord->LockWord, __ATOMIC_SEQ_CST), TestRecord->OwnerProcessId});
}
// Runs once per end, inner ends included: three nested accesses leave it at 3.
int AfterAccessCalls;
void CountAfterAccess(GLContext*) { ++AfterAccessCalls; }

// Surfaces: front at the start of video memory, back and depth further in,
// stencil and accumulation in system memory.
uint8_t SystemMemory[2][64];
// Offsets from the aperture base. With the element sizes below, the pitches give 640 elements a
// row for back (1280 / 2), depth (2560 / 4), stencil (640 / 1) and accumulation (5120 / 8), but
// 4,096 for the front (8192 / 2).
const uint32_t FrontOffset = 0x2000, BackOffset = 0x900000, DepthOffset = 0x800000;
const int32_t FrontPitch = 8192, BackPitch = 1280, DepthPitch = 2560, StencilPitch = 640, AccumPitch = 5120;
const uint32_t ElementSizes[SurfaceCount] = {2, 2, 4, 1, 8};

// Each test starts with the chip free and owned by this process, no buffer held, drawing to the
// back buffer without depth test and reading from the front. The surface methods and hooks are
// plain function pointers that cannot capture the fixture, so they reach it through the globals
// that SetUp refreshes.
class BufferAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroed memory is part of the starting state: HeldLockMask, HwLockDepth, BuffersChanged
        // and ApertureNesting are not set again in SetUp, and the tests count on them being 0.
        gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        set = static_cast<BufferSet*>(calloc(1, sizeof(BufferSet)));
        ASSERT_NE(set, nullptr);
        // Must come before the first lock, since IndexOf and the check in StandInLock both read
        // it.
        TestSet = set;
        Events.clear();
        MovedCalls.clear();
        FailingSurface = -1;
        AfterAccessCalls = 0;

        HwState& hw = gc->Hw;
        aperture = platform::ChipApertureBase();
        hw.ApertureBase = aperture;
        hw.CommandPort = ChipAddress(aperture, ChipCommandPortOffset);
        hw.VertexPort = ChipAddress(aperture, ChipVertexPortOffset);
        record = static_cast<SharedHwRecord*>(platform::DisplayDriverSharedRecord());
        TestRecord = record;
        hw.SharedRecord = record;
        hw.OwnProcessId = GetCurrentProcessId();
        // The fixture does not allocate this record or free it in TearDown, so bits left by a
        // failed test could still be set. They would make the first begin here wait.
        FreeLockBits(record, BothBits);
        record->OwnerProcessId = hw.OwnProcessId;  // this process's state is on the chip
        // ReemitPrefix spells out these initial shadows, so a change to them changes the words the
        // full-access test expects.
        InitRegisterShadows(gc);
        // -1 stands for no colour buffer mapped. The 0 left by calloc would read as a real mode,
        // the one for the draw buffer.
        hw.ApertureMode = -1;

        gc->Visual.RgbaMode = 1;
        gc->Visual.DoubleBuffered = gc->Visual.HasDepth = gc->Visual.HasStencil = gc->Visual.HasAccum = 1;
        gc->DrawableBuffers = set;
        LockedBase[Front] = aperture + FrontOffset;
        LockedBase[Back] = aperture + BackOffset;
        LockedBase[Depth] = aperture + DepthOffset;
        // 64 bytes is less than one row of 640 or 5,120 bytes, so tests may compare these
        // addresses but must not write rows through them.
        LockedBase[Stencil] = SystemMemory[0];
        LockedBase[Accum] = SystemMemory[1];
        const int32_t pitches[SurfaceCount] = {FrontPitch, BackPitch, DepthPitch, StencilPitch, AccumPitch};
        for (int i = 0; i < SurfaceCount; ++i) {
            LockedPitch[i] = pitches[i];
            SurfaceBuffer* surface = Surface(i);
            // The element size is stored twice, in the surface and in the buffer that points to
            // it. The two must agree, or row lengths worked out from a pitch come out wrong.
            surface->ElementBytes = static_cast<int32_t>(ElementSizes[i]);
            surface->Lock = StandInLock;
            surface->Unlock = StandInUnlock;
            BufferBase* buffer = Buffer(i);
            buffer->BufferSurface = surface;
            buffer->BufferElementSize = ElementSizes[i];
        }

        BufferControl& control = gc->BufferControl;
        control.FrontColorBuffer = &gc->FrontBuffer;
        control.BackColorBuffer = &gc->BackBuffer;
        // Installed as pointers so that one test can put AcquireAccessLockForDrawable in place of
        // AcquireHwLock without changing the release.
        control.AcquireLockProc = AcquireHwLock;
        control.ReleaseLockProc = ReleaseHwLock;
        control.AcquireOwnerProc = AcquireOwnerLock;
        control.BuffersMovedProc = RecordBuffersMoved;
        control.AfterAccessProc = CountAfterAccess;
        DrawTo(&gc->BackBuffer, false);
        gc->ReadColorBuffer = &gc->FrontBuffer;

        platform::RecordChipLogs(true);
        platform::ClearChipLogs();
        platform::SetSleepHook([this](DWORD ms) {
            // The sleep is recorded before onSleep runs, so onSleep sees a count that includes the
            // current sleep: size() is 3 during the third.
            sleeps.push_back(ms);
            if (onSleep) onSleep();
            // A process waiting on its own lock bits would wait for ever:
            // let it through so the test can report it.
            if (sleeps.size() > 50) FreeLockBits(record, BothBits);
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to be removed before the fixture goes away.
        platform::SetSleepHook(nullptr);
        free(set);
        free(gc);
    }

    SurfaceBuffer* Surface(int i) {
        SurfaceBuffer* all[] = {&set->Front, &set->Back, &set->Depth, &set->Stencil, &set->Accum};
        return all[i];
    }
    // Uses the same index as Surface: Buffer(i) is the buffer whose BufferSurface is Surface(i).
    BufferBase* Buffer(int i) {
        BufferBase* all[] = {&gc->FrontBuffer.Base, &gc->BackBuffer.Base, &gc->DepthBufferObj.Base,
                             &gc->StencilBufferObj.Base, &gc->AccumBufferObj.Base};
        return all[i];
    }
    // The masks the draw-buffer validation leaves for drawing into one buffer.
    void DrawTo(ColorBuffer* buffer, bool depthTest) {
        // DrawLockMask names the colour buffer alone, while NeededLockMask adds depth when the
        // test is on. Drawing to the back with depth gives 0x4 and 0x24. The front's bit is in
        // neither, although the draw procedures lock the front as well.
        BufferControl& control = gc->BufferControl;
        const uint32_t bit = buffer == &gc->BackBuffer ? BufferMaskBack : BufferMaskFront;
        gc->DrawColorBuffer = buffer;
        control.LockDrawBuffer = buffer;
        control.DrawLockMask = bit;
        control.NeededLockMask = bit | (depthTest ? BufferMaskDepth : 0);
    }
    // An atomic read, like the one in RecordBuffersMoved, because the word lives in a record
    // shared between processes.
    uint32_t Word() const { return __atomic_load_n(&record->LockWord, __ATOMIC_SEQ_CST); }
    int LockCount(int i) { return Surface(i)->LockCount; }

    // Keeps writes from the command port up to, but not including, the vertex port, in the order
    // they were made. The log covers everything since the last ClearChipLogs, so tests clear it
    // before the step they check.
    static std::vector<uint32_t> Commands() {
        std::vector<uint32_t> words;
        for (const platform::ChipPortWrite& w : platform::ChipPortStream())
            if (w.offset >= ChipCommandPortOffset && w.offset < ChipVertexPortOffset) words.push_back(w.value);
        return words;
    }
    // Leaves out register reads, so that reading a descriptor does not count as changing one.
    static std::vector<platform::ChipRegisterAccess> RegisterWrites() {
        std::vector<platform::ChipRegisterAccess> writes;
        for (const platform::ChipRegisterAccess& a : platform::ChipRegisterLog())
            if (a.write) writes.push_back(a);
        return writes;
    }

    GLContext* gc = nullptr;
    BufferSet* set = nullptr;
    uint8_t* aperture = nullptr;
    SharedHwRecord* record = nullptr;
    // One entry per sleep while waiting for the chip. Tests without a competing process expect it
    // empty, which shows that a nested begin did not wait on bits its own process had set.
    std::vector<DWORD> sleeps;
    // Optional action during a sleep. It plays the other process, for example by freeing the lock
    // bits.
    std::function<void()> onSleep;
};

// The whole register state as the initial shadows give it, before the scissor.
const std::vector<uint32_t> ReemitPrefix = {PipelineSyncCommand, 0x96050018, 0, 0xf000, 0, 0x180000, 0x180040,
                                            0x96030030, 0, 4, 8};

// The size is compared first, because std::equal would otherwise read past the end of a shorter
// word list.
bool StartsWith(const std::vector<uint32_t>& words, const std::vector<uint32_t>& prefix) {
    return words.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin());
}

// Follows one chip hold through three levels, then a second access to the same buffers.
// HwLockDepth counts the levels, and HeldLockMask outlives the outermost end, which is why the
// second access needs no surface lock.
TEST_F(BufferAccess, NestedAccessOnHeldBuffersTakesTheLockWordOnceAndKeepsTheSurfacesLocked) {
    // Not held yet: the surfaces are locked once.
    ASSERT_EQ(BeginDrawBufferAccess(gc), 1);
    EXPECT_EQ(Events, Locks({Front, Back}));
    EXPECT_EQ(Word(), BothBits);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 1);
    // The buffers were not held, so their registers were sent once. The inner begins and the
    // second access must not raise this count.
    EXPECT_EQ(MovedCalls.size(), 1u);

    // Inner levels on held buffers: no surface method, no wait on our own bits.
    Events.clear();
    ASSERT_EQ(BeginBufferAccess(gc, BufferMaskFront | BufferMaskBack), 1);
    ASSERT_EQ(BeginDrawBufferAccess(gc), 1);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 3);
    EndDrawBufferAccess(gc);
    EndBufferAccess(gc, BufferMaskFront | BufferMaskBack);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Word(), BothBits);
    EXPECT_EQ(LockCount(Front), 1);
    EXPECT_EQ(LockCount(Back), 1);

    // The outermost end lets go of the chip and the surfaces.
    EndDrawBufferAccess(gc);
    EXPECT_EQ(Events, Unlocks({Back, Front}));
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
    EXPECT_EQ(AfterAccessCalls, 3);
    EXPECT_TRUE(sleeps.empty());

    // Held from now on: the chip lock alone, at the addresses kept.
    Events.clear();
    platform::ClearChipLogs();
    ASSERT_EQ(BeginDrawBufferAccess(gc), 1);
    EXPECT_EQ(Word(), BothBits);
    // The last unlock cleared the surface's own Base and no new lock was made, so this address can
    // only be the one the buffer kept.
    EXPECT_EQ(gc->BackBuffer.Base.BufferBaseAddress, aperture + BackOffset);
    EndDrawBufferAccess(gc);
    EXPECT_EQ(Word(), 0u);
    // The end is quiet too: it unlocks no surfaces when the hold it closes took the chip lock
    // alone.
    EXPECT_TRUE(Events.empty());
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(MovedCalls.size(), 1u);
    EXPECT_TRUE(sleeps.empty());
}

// Three separate reasons each force the full path: surfaces locked, buffer registers sent, then
// the register state sent. Losing any one of them would let drawing go on with stale addresses or
// with another process's state on the chip.
TEST_F(BufferAccess, FullAccessTakesOwnershipBeforeResendingBuffersAndState) {
    struct Case {
        const char* name;
        // Written straight into HeldLockMask, so a case can claim held buffers without making an
        // access first.
        uint32_t held;  // HeldLockMask before
        bool otherOwner;
        bool drawableLock;  // AcquireAccessLockForDrawable installed
    };
    const Case cases[] = {
        {"buffers not held", 0, false, false},
        {"another process drew since", BufferMaskFront | BufferMaskBack, true, false},
        {"drawable lock never reports ownership", BufferMaskFront | BufferMaskBack, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events.clear();
        MovedCalls.clear();
        platform::ClearChipLogs();
        gc->BufferControl.HeldLockMask = c.held;
        gc->BufferControl.AcquireLockProc = c.drawableLock ? AcquireAccessLockForDrawable : AcquireHwLock;
        // Any id other than our own will do. It is set again for each case because a successful
        // begin makes this process the owner.
        record->OwnerProcessId = c.otherOwner ? gc->Hw.OwnProcessId + 1 : gc->Hw.OwnProcessId;

        ASSERT_EQ(BeginDrawBufferAccess(gc), 1);
        EXPECT_EQ(Events, Locks({Front, Back}));
        EXPECT_EQ(gc->BufferControl.HeldLockMask, BufferMaskFront | BufferMaskBack);
        // The buffer registers go out with the chip owned by this process,
        // then the whole register state.
        ASSERT_EQ(MovedCalls.size(), 1u);
        // The case with another owner is the telling one: the id was foreign before the begin, so
        // finding our own here proves that ownership came before the buffer registers.
        EXPECT_EQ(MovedCalls[0].word, BothBits);
        EXPECT_EQ(MovedCalls[0].owner, gc->Hw.OwnProcessId);
        // Only the start is compared, because the scissor words that follow are not part of the
        // prefix.
        EXPECT_TRUE(StartsWith(Commands(), ReemitPrefix));
        EXPECT_EQ(gc->BufferControl.HwLockDepth, 1);

        EndDrawBufferAccess(gc);
        EXPECT_EQ(Events, Concat(Locks({Front, Back}), Unlocks({Back, Front})));
        EXPECT_EQ(Word(), 0u);
        EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
    }
    EXPECT_TRUE(sleeps.empty());
}

// No second process is needed: the record is filled in as if one held the chip, and the sleep hook
// lets go on its behalf.
TEST_F(BufferAccess, ANotHeldBeginWaitsForTheProcessHoldingTheChip) {
    HoldLockBits(record, BothBits, gc->Hw.OwnProcessId + 1);
    record->OwnerProcessId = gc->Hw.OwnProcessId + 1;
    onSleep = [&] {
        // The bits go during the third sleep, so the begin must find them clear on its next try.
        if (sleeps.size() == 3) FreeLockBits(record, BothBits);
    };
    ASSERT_EQ(BeginBufferAccess(gc, BufferMaskDepth), 1);
    // Three sleeps of 1 ms each. A fourth would mean that the begin missed the release.
    EXPECT_EQ(sleeps, std::vector<DWORD>(3, 1));
    EXPECT_EQ(Word(), BothBits);
    EXPECT_EQ(record->OwnerProcessId, gc->Hw.OwnProcessId);
    EndBufferAccess(gc, BufferMaskDepth);
    EXPECT_EQ(Word(), 0u);
}

// The draw procedures add the front to the draw buffer, giving 0x4 | 0x1 = 0x5 for the back. The
// general access follows NeededLockMask alone, giving 0x4 | 0x20 = 0x24.
TEST_F(BufferAccess, EachProcedureLocksItsOwnSetAndDrawingToTheBackStillLocksTheFront) {
    enum Proc { General, DrawOnly, DrawDepth };
    struct Case {
        const char* name;
        Proc proc;
        bool toBack;
        bool depthTest;
        std::vector<SurfaceEvent> locks, unlocks;
        uint32_t held;
    };
    // The unlock lists are not interchangeable: the draw and draw-depth ends go in reverse order,
    // while the general end unlocks back and then depth, in the order they were locked.
    const Case cases[] = {
        {"draw buffer, back", DrawOnly, true, false, Locks({Front, Back}), Unlocks({Back, Front}), 0x5},
        {"draw buffer, front", DrawOnly, false, false, Locks({Front}), Unlocks({Front}), 0x1},
        {"draw and depth, back", DrawDepth, true, true, Locks({Front, Back, Depth}), Unlocks({Depth, Back, Front}),
         0x25},
        {"draw and depth, front", DrawDepth, false, true, Locks({Front, Depth}), Unlocks({Depth, Front}), 0x21},
        // The general access locks the needed buffers and nothing else.
        {"needed buffers, back", General, true, true, Locks({Back, Depth}), Unlocks({Back, Depth}), 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events.clear();
        // The mask stays set after an end, so without this reset the later cases would find their
        // buffers held and lock no surfaces.
        gc->BufferControl.HeldLockMask = 0;
        DrawTo(c.toBack ? &gc->BackBuffer : &gc->FrontBuffer, c.depthTest);
        const int32_t result = c.proc == General    ? BeginDefaultAccess(gc)
                               : c.proc == DrawOnly ? BeginDrawBufferAccess(gc)
                                                    : BeginDrawDepthAccess(gc);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(Events, c.locks);
        EXPECT_EQ(gc->BufferControl.HeldLockMask, c.held);
        Events.clear();
        // The end must be the partner of the begin above, since each pair works on its own set of
        // buffers.
        if (c.proc == General)
            EndDefaultAccess(gc);
        else if (c.proc == DrawOnly)
            EndDrawBufferAccess(gc);
        else
            EndDrawDepthAccess(gc);
        EXPECT_EQ(Events, c.unlocks);
        EXPECT_EQ(Word(), 0u);
    }
}

// Each case stops the begin at a different surface. For a refused depth lock the events are lock
// front, back, depth, then unlock back, front: newest first, and without depth, whose count never
// rose.
TEST_F(BufferAccess, ASurfaceThatCannotBeLockedUndoesExactlyWhatTheBeginDid) {
    struct Case {
        bool general;  // BeginBufferAccess with every buffer, else BeginDrawDepthAccess to the back
        int failing;
        std::vector<SurfaceEvent> events;
    };
    const Case cases[] = {
        {true, Front, Locks({Front})},
        {true, Back, Concat(Locks({Front, Back}), Unlocks({Front}))},
        {true, Depth, Concat(Locks({Front, Back, Depth}), Unlocks({Back, Front}))},
        {true, Stencil, Concat(Locks({Front, Back, Depth, Stencil}), Unlocks({Depth, Back, Front}))},
        {true, Accum, Concat(Locks({Front, Back, Depth, Stencil, Accum}), Unlocks({Stencil, Depth, Back, Front}))},
        {false, Front, Locks({Front})},
        {false, Back, Concat(Locks({Front, Back}), Unlocks({Front}))},
        {false, Depth, Concat(Locks({Front, Back, Depth}), Unlocks({Back, Front}))},
    };
    const uint32_t all = BufferMaskFront | BufferMaskBack | BufferMaskDepth | BufferMaskStencil | BufferMaskAccum;
    // With the back buffer and the depth test on, the draw-depth begin locks front, back and
    // depth, so only those three can fail for it. Stencil and accumulation failures need the
    // general begin.
    DrawTo(&gc->BackBuffer, true);
    const uint32_t ownProcess = gc->Hw.OwnProcessId;
    for (const Case& c : cases) {
        // Buffers not held; or held, but another process drew since, so the
        // lock refuses ownership and the surfaces are locked again.
        for (const bool heldByOther : {false, true}) {
            SCOPED_TRACE(testing::Message() << (c.general ? "all buffers" : "draw and depth") << ", "
                                            << SurfaceNames[c.failing] << " fails"
                                            << (heldByOther ? ", held, other owner" : ""));
            Events.clear();
            MovedCalls.clear();
            platform::ClearChipLogs();
            FailingSurface = c.failing;
            // The visibility bit is unrelated and must survive.
            const uint32_t held = BufferMaskVisibility | (heldByOther ? all : 0);
            gc->BufferControl.HeldLockMask = held;
            // Set for each round because the successful access at the end of the round before made
            // this process the owner.
            record->OwnerProcessId = heldByOther ? ownProcess + 1 : ownProcess;
            EXPECT_EQ(c.general ? BeginBufferAccess(gc, all) : BeginDrawDepthAccess(gc), 0);
            EXPECT_EQ(Events, c.events);
            for (int i = 0; i < SurfaceCount; ++i) EXPECT_EQ(LockCount(i), 0) << SurfaceNames[i];
            // The mask must return to its earlier value, not to zero. With every buffer already
            // held, clearing the bits of the surfaces just unlocked would lose bits that this
            // begin did not set.
            EXPECT_EQ(gc->BufferControl.HeldLockMask, held);
            EXPECT_EQ(Word(), 0u);
            // Leaving our own id behind after a refusal would make the next begin take the chip's
            // state for ours and skip sending it again.
            EXPECT_EQ(record->OwnerProcessId, heldByOther ? ownProcess + 1 : ownProcess);
            EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
            // The buffer registers may go out only after all surfaces are locked, so a refused
            // begin must not have reached that step.
            EXPECT_TRUE(MovedCalls.empty());
            EXPECT_TRUE(Commands().empty());

            // Nothing was left behind: the next access goes through.
            FailingSurface = -1;
            // This begin would fail or wait if the refused one had left a lock bit, a level or a
            // surface count behind.
            ASSERT_EQ(BeginDrawDepthAccess(gc), 1);
            EndDrawDepthAccess(gc);
            EXPECT_EQ(Word(), 0u);
        }
    }
    EXPECT_TRUE(sleeps.empty());
}

// The inner begin asks for buffers the outer access does not hold. Depth is locked and given back
// when stencil is refused, while front, back, the chip lock and the outer level have to stay.
TEST_F(BufferAccess, ARefusedInnerBeginLeavesTheOuterAccessAlone) {
    ASSERT_EQ(BeginDrawBufferAccess(gc), 1);
    Events.clear();
    FailingSurface = Stencil;
    EXPECT_EQ(BeginBufferAccess(gc, BufferMaskDepth | BufferMaskStencil), 0);
    EXPECT_EQ(Events, Concat(Locks({Depth, Stencil}), Unlocks({Depth})));
    EXPECT_EQ(gc->BufferControl.HeldLockMask, BufferMaskFront | BufferMaskBack);
    // Back to 1 and not 0: at 0 the outer end would no longer match the level that holds the chip.
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 1);
    EXPECT_EQ(Word(), BothBits);
    EXPECT_EQ(LockCount(Front), 1);
    EXPECT_EQ(LockCount(Back), 1);

    Events.clear();
    EndDrawBufferAccess(gc);
    EXPECT_EQ(Events, Unlocks({Back, Front}));
    EXPECT_EQ(Word(), 0u);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(BufferAccess, BackAndDepthAddressesComeFromTheDescriptorsWhenTheirSurfacesStayedPut) {
    // Back: offset 0xA00000, 16 x 128 = 2,048 bytes. Depth: offset 0xC00000,
    // 32 x 128 = 4,096 bytes, 32-bit elements.
    platform::SetChipRegister(ChipBackDescriptor, 0x90A00000);
    // The low 24 bits are the offset. In the top byte, 0x90 is 0x80 plus 16 units of 128 bytes,
    // and 0xE0 is 0x80, the 32-bit flag 0x40 and 32 units.
    platform::SetChipRegister(ChipDepthDescriptor, 0xE0C00000);
    struct Expect {
        uint32_t offset;
        int32_t pitch, rowLength;
    };
    // Row lengths are pitch over element size: 1280 / 2 = 640 from the surface against 2048 / 2 =
    // 1,024 from the descriptor, and for depth 2560 / 4 = 640 against 4096 / 4 = 1,024.
    const Expect backSurface{BackOffset, BackPitch, 640}, backDescriptor{0xA00000, 2048, 1024};
    const Expect depthSurface{DepthOffset, DepthPitch, 640}, depthDescriptor{0xC00000, 4096, 1024};
    struct Case {
        uint32_t changed;
        bool drawDepth;  // BeginDrawDepthAccess, else BeginBufferAccess
        Expect back, depth;
    };
    const Case cases[] = {
        {0, false, backSurface, depthSurface},
        {BufferMaskBack, false, backDescriptor, depthSurface},
        {BufferMaskDepth, false, backSurface, depthDescriptor},
        {BufferMaskBack | BufferMaskDepth, false, backDescriptor, depthDescriptor},
        {BufferMaskBack | BufferMaskDepth, true, backDescriptor, depthDescriptor},
        {BufferMaskDepth, true, backSurface, depthDescriptor},
    };
    DrawTo(&gc->BackBuffer, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "changed " << c.changed << (c.drawDepth ? " draw and depth" : ""));
        // Held buffers would keep the addresses of the case before, so each case starts with none
        // held.
        gc->BufferControl.HeldLockMask = 0;
        // A set bit makes the back or depth address come from its descriptor; a clear bit keeps
        // what the lock gave. The front's bit is set in every case, yet the front is still
        // expected at its surface address.
        gc->BufferControl.BuffersChanged = c.changed | BufferMaskFront;
        // 0x25 is front, back and depth, the same set the draw-depth begin locks, so both branches
        // can share the checks below.
        ASSERT_EQ(c.drawDepth ? BeginDrawDepthAccess(gc) : BeginBufferAccess(gc, 0x25), 1);
        const struct {
            int index;
            Expect expect;
        } checks[] = {{Back, c.back}, {Depth, c.depth}, {Front, {FrontOffset, FrontPitch, 4096}}};
        for (const auto& check : checks) {
            SCOPED_TRACE(SurfaceNames[check.index]);
            const BufferBase* b = Buffer(check.index);
            EXPECT_EQ(b->BufferBaseAddress, aperture + check.expect.offset);
            EXPECT_EQ(b->BufferSurfaceBase, aperture + check.expect.offset);
            EXPECT_EQ(b->BufferPitch, check.expect.pitch);
            EXPECT_EQ(b->BufferOuterWidth, check.expect.rowLength);
        }
        // The surface keeps the address its lock gave.
        EXPECT_EQ(set->Back.Base, aperture + BackOffset);
        if (c.drawDepth)
            EndDrawDepthAccess(gc);
        else
            EndBufferAccess(gc, 0x25);
    }
}

// A begin must still succeed when the chip cannot be used, so that software drawing can go on. It
// then skips the lock word, the descriptors, the buffer registers and the linear views, but keeps
// its levels and surface locks in balance.
TEST_F(BufferAccess, WithoutAUsableChipSurfacesAreStillLockedAndNoRegisterIsTouched) {
    SharedHwRecord stray = RecordPointingOutsideItsMapping();
    struct Case {
        const char* name;
        bool aperture;
        SharedHwRecord* shared;
    };
    const Case cases[] = {
        {"no aperture", false, record},
        {"no shared record", true, nullptr},
        {"shared pointers outside the record", true, &stray},
    };
    DrawTo(&gc->BackBuffer, true);
    // These bits would normally send back and depth to their descriptors, so finding the surface
    // addresses below shows that the descriptors were not consulted.
    gc->BufferControl.BuffersChanged = BufferMaskFront | BufferMaskBack | BufferMaskDepth;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events.clear();
        MovedCalls.clear();
        platform::ClearChipLogs();
        // Only the context loses its aperture pointer. LockedBase was filled in SetUp, so the
        // surfaces still answer with the same addresses.
        gc->Hw.ApertureBase = c.aperture ? aperture : nullptr;
        gc->Hw.SharedRecord = c.shared;
        gc->BufferControl.HeldLockMask = 0;

        ASSERT_EQ(BeginDrawDepthAccess(gc), 1);
        EXPECT_EQ(Events, Locks({Front, Back, Depth}));
        // The surfaces' own addresses, for drawing in software.
        EXPECT_EQ(gc->BackBuffer.Base.BufferBaseAddress, aperture + BackOffset);
        EXPECT_EQ(gc->DepthBufferObj.Base.BufferPitch, DepthPitch);
        ASSERT_EQ(BeginBufferAccess(gc, BufferMaskBack), 1);
        EndBufferAccess(gc, BufferMaskBack);
        // Still the three outer locks: nesting on held buffers works without the chip lock too.
        EXPECT_EQ(Events.size(), 3u);
        // Asks for depth and both colour buffers, the most a caller can request, and must still
        // map nothing.
        BeginLinearAperture(gc, 0x4, 2);
        EXPECT_EQ(gc->Hw.ApertureMode, -1);
        EXPECT_EQ(gc->BackBuffer.Base.BufferBaseAddress, aperture + BackOffset);
        EndLinearAperture(gc);
        EXPECT_EQ(gc->BackBuffer.Base.BufferBaseAddress, aperture + BackOffset);
        EndDrawDepthAccess(gc);
        EXPECT_EQ(Events, Concat(Locks({Front, Back, Depth}), Unlocks({Depth, Back, Front})));
        EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);

        // This log holds reads as well as writes, so not even a descriptor read is allowed.
        EXPECT_TRUE(platform::ChipRegisterLog().empty());
        EXPECT_TRUE(platform::ChipPortStream().empty());
        EXPECT_TRUE(MovedCalls.empty());
        // Word reads the real record, even in the cases where the context was given another one or
        // none.
        EXPECT_EQ(Word(), 0u);
        EXPECT_EQ(stray.LockWord, 0u);
    }
}

// Fails the test when the body has not finished in time, instead of hanging.
class Watchdog {
public:
    // The mutex is created already owned by the calling thread, so the watching thread blocks on
    // it until the destructor releases it. A mutex belongs to the thread that took it, so the
    // object must be destroyed on the thread that built it.
    explicit Watchdog(DWORD milliseconds) : limit(milliseconds) {
        running = CreateMutexA(nullptr, TRUE, nullptr);
        // Started last, because the new thread may read limit and running at once.
        thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    ~Watchdog() {
        // Release first, then wait for the thread, then close the handles. Waiting before the
        // release would last until the limit and end the process; closing earlier would take the
        // mutex from under a thread still using it.
        ReleaseMutex(running);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(running);
    }

private:
    static DWORD WINAPI Watch(LPVOID parameter) {
        Watchdog* self = static_cast<Watchdog*>(parameter);
        // Any result but a timeout means the body finished in time, and this thread then owns the
        // mutex and must release it.
        if (WaitForSingleObject(self->running, self->limit) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "buffer access still waiting after %u ms\n", static_cast<unsigned>(self->limit));
            // Ends the whole test process without unwinding, since the stuck thread cannot be made
            // to return. Tests after this one do not run.
            std::_Exit(1);
        }
        ReleaseMutex(self->running);
        return 0;
    }
    DWORD limit;
    HANDLE running = nullptr;
    HANDLE thread = nullptr;
};

// The two accesses overlap rather than nest: the first to begin is also the first to end. What is
// unlocked must therefore depend on the level reaching zero, not on which end is called.
TEST_F(BufferAccess, LockingEveryBufferReturnsAndTheRenderAccessNestsInsideIt) {
    platform::SetSleepHook(nullptr);  // a wait on our own bits must hang, for the watchdog
    DrawTo(&gc->BackBuffer, true);
    {
        Watchdog watchdog(5000);
        // As wglLockBuffers: every buffer, then the render access.
        ASSERT_EQ(BeginBufferAccess(gc, ~0u), 1);
        EXPECT_EQ(Events, Locks({Front, Back, Depth, Stencil, Accum}));
        EXPECT_EQ(Word(), BothBits);
        ASSERT_EQ(BeginDrawDepthAccess(gc), 1);
        // Front, back and depth are already held, so the render access adds a level but no surface
        // lock.
        EXPECT_EQ(Events.size(), 5u);
        // wglUnlockBuffers ends the buffer access first; the render access
        // ends the hold.
        EndBufferAccess(gc, ~0u);
        EXPECT_EQ(Events.size(), 5u);
        EXPECT_EQ(Word(), BothBits);
        // This end's own set is front, back and depth, but as the last one out it also unlocks
        // accumulation and stencil.
        EndDrawDepthAccess(gc);
    }
    EXPECT_EQ(Events, Concat(Locks({Front, Back, Depth, Stencil, Accum}),
                             Unlocks({Accum, Stencil, Depth, Back, Front})));
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
}

// Calls go through the control's pointers, as a caller would make them. The ends run without a
// successful begin, so they must not take the level below 0 or touch the lock word.
TEST_F(BufferAccess, StubsRefuseEveryBeginAndTouchNothing) {
    BufferControl& control = gc->BufferControl;
    control.BeginAccessProc = AccessStubFail;
    control.EndAccessProc = AccessStubOk;
    control.BeginRenderAccessProc = AccessStubFail;
    control.EndRenderAccessProc = AccessStubOk;
    EXPECT_EQ(control.BeginAccessProc(gc, ~0u), 0);
    EXPECT_EQ(control.BeginRenderAccessProc(gc), 0);
    control.EndAccessProc(gc, ~0u);
    control.EndRenderAccessProc(gc);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(control.HwLockDepth, 0);
    EXPECT_EQ(control.HeldLockMask, 0u);
    EXPECT_TRUE(platform::ChipRegisterLog().empty());
}

// --- Linear views ----------------------------------------------------------------------------

struct Write {
    uint32_t offset, value;
    bool operator==(const Write&) const = default;
};
// Switches back to decimal afterwards, because the base would otherwise stick to the stream and
// change later numbers.
std::ostream& operator<<(std::ostream& out, const Write& w) {
    return out << std::hex << w.offset << "=" << w.value << std::dec;
}

// Sets buffer addresses directly instead of beginning an access, so the views are tested without
// surface locks or the chip lock.
class LinearAperture : public BufferAccess {
protected:
    void SetUp() override {
        BufferAccess::SetUp();
        // A buffer whose bit is missing here is not mapped; the system-memory test below relies on
        // that.
        gc->BufferControl.BuffersChanged = BufferMaskFront | BufferMaskBack | BufferMaskDepth;
        Place(Front, FrontOffset, 2, 4096);
        Place(Back, BackOffset, 2, 640);
        // Depth has 2-byte elements here, unlike the 4 set by the base fixture, so its pitch is
        // 1,280 and not 2,560.
        Place(Depth, DepthOffset, 2, 640);
    }
    // The pitch follows from the other two values: 2 x 640 = 1,280 and 2 x 4,096 = 8,192 bytes.
    void Place(int i, uint32_t offset, uint32_t elementSize, int32_t rowLength) {
        BufferBase* b = Buffer(i);
        b->BufferBaseAddress = aperture + offset;
        b->BufferElementSize = elementSize;
        b->BufferOuterWidth = rowLength;
        b->BufferPitch = static_cast<int32_t>(elementSize) * rowLength;
    }
    void ExpectAt(int i, uint8_t* base, int32_t pitch, int32_t rowLength) {
        SCOPED_TRACE(SurfaceNames[i]);
        const BufferBase* b = Buffer(i);
        EXPECT_EQ(b->BufferBaseAddress, base);
        EXPECT_EQ(b->BufferPitch, pitch);
        EXPECT_EQ(b->BufferOuterWidth, rowLength);
    }
    static std::vector<Write> Writes() {
        std::vector<Write> out;
        for (const platform::ChipRegisterAccess& a : RegisterWrites()) out.push_back({a.offset, a.value});
        return out;
    }
};

// Flag 0x4 asks for depth and 0 selects the draw buffer, so each begin writes two descriptors,
// depth first. For 640 elements of 2 bytes, 1280 / 128 = 10 gives 0x8A, and the back descriptor
// becomes 0x8A900000.
TEST_F(LinearAperture, DescriptorsCarryOffsetPitchAndElementSize) {
    struct Case {
        uint32_t elementSize;
        int32_t rowLength;
        uint32_t highBits;  // bits 24..31 of both descriptors
    };
    // The top byte is 0x80, plus 0x40 for 4-byte elements, plus the row in units of 128 bytes. The
    // largest pitch that fits here is 32 units; 64 would run into the 0x40 bit, so the field stays
    // 0.
    const Case cases[] = {
        {2, 640, 0x8A},   // 640 x 2 bytes = 10 x 128
        {2, 1000, 0x90},  // rounded up to 1,024 elements: 16 x 128
        {4, 640, 0xD4},   // 20 x 128, 32-bit
        {4, 1000, 0xE0},  // rounded up to 1,024 elements: 32 x 128, 32-bit
        {4, 2048, 0xC0},  // 64 units do not fit the field; the 32-bit bit stays
        {2, 4096, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elementSize << "-byte elements, rows of " << c.rowLength);
        Place(Depth, DepthOffset, c.elementSize, c.rowLength);
        Place(Back, BackOffset, c.elementSize, c.rowLength);
        platform::ClearChipLogs();
        BeginLinearAperture(gc, 0x4, 0);
        const std::vector<Write> expected = {{ChipDepthDescriptor, c.highBits << 24 | DepthOffset},
                                             {ChipBackDescriptor, c.highBits << 24 | BackOffset}};
        EXPECT_EQ(Writes(), expected);
        EXPECT_EQ(gc->Hw.ApertureMode, 0);
        EXPECT_EQ(gc->Hw.ApertureDepthMapped, 1u);
        // A view has rows of 8,192 bytes whatever the buffer's own pitch: 4,096 elements of 2
        // bytes or 2,048 of 4.
        const int32_t linearRow = 8192 / static_cast<int32_t>(c.elementSize);
        ExpectAt(Depth, aperture + 0x6000000, 8192, linearRow);
        ExpectAt(Back, aperture + 0x7000000, 8192, linearRow);

        platform::ClearChipLogs();
        EndLinearAperture(gc);
        // The exact old pitch has to come back, not the rounded one: 1,000 elements of 2 bytes
        // return to 2,000 bytes, although the descriptor was written for 2,048.
        const int32_t pitch = static_cast<int32_t>(c.elementSize) * c.rowLength;
        ExpectAt(Depth, aperture + DepthOffset, pitch, c.rowLength);
        ExpectAt(Back, aperture + BackOffset, pitch, c.rowLength);
        EXPECT_TRUE(Writes().empty());  // the descriptors are not written back
    }
}

// With the back buffer unmappable, no colour buffer is mapped, not even the front when both are
// asked for. The mode stays -1, which tells the end to leave the colour buffers alone.
TEST_F(LinearAperture, ABackBufferInSystemMemoryIsNotMappedAndNothingIsRestored) {
    struct Case {
        uint32_t flags;
        int32_t which;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {0, 0, {}},
        {0x4, 2, {{ChipDepthDescriptor, 0x8A000000 | DepthOffset}}},  // depth still mapped
    };
    gc->BufferControl.BuffersChanged = BufferMaskFront | BufferMaskDepth;  // the back buffer moved out
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " which " << c.which);
        platform::ClearChipLogs();
        // An end that restored colour regardless of the mode would put this address and pitch into
        // a buffer, and the checks after it would fail.
        gc->Hw.ApertureColorSaved[0] = {aperture + 0x123400, 77};  // left from an earlier mapping
        gc->Hw.ApertureColorSaved[1] = {aperture + 0x123400, 77};
        BeginLinearAperture(gc, c.flags, c.which);
        EXPECT_EQ(gc->Hw.ApertureMode, -1);
        EXPECT_EQ(Writes(), c.writes);
        ExpectAt(Back, aperture + BackOffset, 1280, 640);
        ExpectAt(Front, aperture + FrontOffset, 8192, 4096);
        EndLinearAperture(gc);
        ExpectAt(Back, aperture + BackOffset, 1280, 640);
        ExpectAt(Front, aperture + FrontOffset, 8192, 4096);
        // Depth is restored separately from colour: in the second case it was mapped although the
        // mode is -1.
        ExpectAt(Depth, aperture + DepthOffset, 1280, 640);
    }
}

// The draw buffer here is the back; the read buffer varies. A single colour buffer is seen at v2.
// When two are needed, the draw buffer moves to v0 and the read buffer takes v2.
TEST_F(LinearAperture, DrawAndReadBuffersTakeOneWindowWhenTheyAreTheSameBuffer) {
    struct Case {
        const char* name;
        int32_t which;
        bool readBack;  // read buffer is the back buffer, else the front
        std::vector<Write> writes;
        uint8_t* backView;   // where the back buffer is seen; null: not mapped
        uint8_t* frontView;
        int32_t mode;
    };
    uint8_t* const v0 = aperture + 0x5000000;
    uint8_t* const v2 = aperture + 0x7000000;
    // The front's 8,192-byte rows are 64 units, more than the pitch field holds.
    const uint32_t back = 0x8A000000 | BackOffset, front = 0x80000000 | FrontOffset;
    // ChipBackDescriptor serves the window at v2 and ChipTiledViewDescriptor the one at v0, so the
    // first can carry the front's offset. The mode is stored as 0, 1 or 2, which is why a request
    // of 3 ends as 2.
    const Case cases[] = {
        {"both, same buffer", 2, true, {{ChipBackDescriptor, back}}, v2, nullptr, 2},
        {"both, different buffers", 2, false, {{ChipTiledViewDescriptor, back}, {ChipBackDescriptor, front}}, v0, v2,
         2},
        {"any other value means both", 3, false, {{ChipTiledViewDescriptor, back}, {ChipBackDescriptor, front}}, v0,
         v2, 2},
        {"read buffer", 1, false, {{ChipBackDescriptor, front}}, nullptr, v2, 1},
        {"draw buffer", 0, false, {{ChipBackDescriptor, back}}, v2, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->ReadColorBuffer = c.readBack ? &gc->BackBuffer : &gc->FrontBuffer;
        platform::ClearChipLogs();
        BeginLinearAperture(gc, 0, c.which);
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(gc->Hw.ApertureMode, c.mode);
        EXPECT_EQ(gc->Hw.ApertureDepthMapped, 0u);
        // A null view means the buffer must keep its own address and pitch, so a mapping too many
        // fails as well as one too few.
        if (c.backView)
            ExpectAt(Back, c.backView, 8192, 4096);
        else
            ExpectAt(Back, aperture + BackOffset, 1280, 640);
        if (c.frontView)
            ExpectAt(Front, c.frontView, 8192, 4096);
        else
            ExpectAt(Front, aperture + FrontOffset, 8192, 4096);
        ExpectAt(Depth, aperture + DepthOffset, 1280, 640);
        EndLinearAperture(gc);
        ExpectAt(Back, aperture + BackOffset, 1280, 640);
        ExpectAt(Front, aperture + FrontOffset, 8192, 4096);
    }
}

// The inner begin asks for the other colour buffer and gets the outer mapping unchanged. Mapping
// again would save the view addresses as if they were the buffers' own, and the last end would
// restore the wrong ones.
TEST_F(LinearAperture, OnlyTheOutermostPairMapsAndRestores) {
    BeginLinearAperture(gc, 0x4, 0);
    const size_t outerWrites = Writes().size();
    EXPECT_EQ(outerWrites, 2u);
    BeginLinearAperture(gc, 0, 1);
    EXPECT_EQ(Writes().size(), outerWrites);
    EXPECT_EQ(gc->Hw.ApertureMode, 0);
    EXPECT_EQ(gc->Hw.ApertureNesting, 2u);
    // The front is what the inner begin asked for, and it is still seen at its own address.
    ExpectAt(Front, aperture + FrontOffset, 8192, 4096);

    EndLinearAperture(gc);
    // The inner end lowers the count from 2 to 1 and leaves both views in place for the outer
    // user.
    ExpectAt(Back, aperture + 0x7000000, 8192, 4096);
    ExpectAt(Depth, aperture + 0x6000000, 8192, 4096);
    EndLinearAperture(gc);
    ExpectAt(Back, aperture + BackOffset, 1280, 640);
    ExpectAt(Depth, aperture + DepthOffset, 1280, 640);
    EXPECT_EQ(gc->Hw.ApertureNesting, 0u);

    // An end without a begin changes nothing.
    EndLinearAperture(gc);
    // The count stops at 0, so the next begin is again an outermost one and maps.
    EXPECT_EQ(gc->Hw.ApertureNesting, 0u);
    ExpectAt(Back, aperture + BackOffset, 1280, 640);
}

}  // namespace
