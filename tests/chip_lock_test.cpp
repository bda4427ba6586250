// The chip lock shared between processes: the lock word's two bits, the
// owner's process id, nesting in one context and the waits. The shared
// record is mapped here before any fork, so a child process works on the
// same words as the display driver's memory would give it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "chip/access_lock.h"
#include "frame/buffer_set.h"
#include "platform/control.h"

namespace {

const uint32_t BothBits = HwLockOwnerBit | HwLockAccessBit;

struct SharedPage {
    SharedHwRecord Record;
    uint32_t FifoLevel;
    uint16_t Tag;
    volatile uint32_t Counter;  // raced by the processes in the exclusion test
};

class ChipLock : public ::testing::Test {
protected:
    void SetUp() override {
        void* p = mmap(nullptr, sizeof(SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        page = static_cast<SharedPage*>(p);
        page->Record.FifoLevelEstimate = &page->FifoLevel;
        page->Record.TagCounter = &page->Tag;
        gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        gc->Hw.SharedRecord = &page->Record;
        gc->Hw.OwnProcessId = static_cast<uint32_t>(getpid());
        platform::SetSleepHook([this](DWORD ms) {
            sleeps.push_back(ms);
            if (onSleep) onSleep();
        });
    }
    void TearDown() override {
        platform::SetSleepHook(nullptr);
        free(gc);
        munmap(page, sizeof(SharedPage));
    }

    uint32_t Word() const { return __atomic_load_n(&page->Record.LockWord, __ATOMIC_SEQ_CST); }
    // A process that runs as long as the test does.
    uint32_t OtherProcess() const { return static_cast<uint32_t>(getppid()); }

    // Runs body in a child process with its own process id; its exit status
    // is the body's result.
    int InChild(int (*body)(GLContext*)) {
        const pid_t child = fork();
        if (child == 0) {
            platform::SetSleepHook(nullptr);
            gc->Hw.OwnProcessId = static_cast<uint32_t>(getpid());
            _exit(body(gc));
        }
        int status = -1;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }

    SharedPage* page = nullptr;
    GLContext* gc = nullptr;
    std::vector<DWORD> sleeps;
    std::function<void()> onSleep;
};

// A drawing access the full way round, as the buffer-access procedures make it.
int32_t DrawOnce(GLContext* gc) {
    const int32_t owned = AcquireHwLock(gc);
    if (!owned) AcquireOwnerLock(gc);
    ReleaseHwLock(gc);
    return owned;
}

TEST_F(ChipLock, ProcessesDrawingInTurnResendOnlyAfterTheOtherDrew) {
    // Nobody has owned the chip yet: the first access must take ownership.
    EXPECT_EQ(DrawOnce(gc), 0);
    EXPECT_EQ(page->Record.OwnerProcessId, gc->Hw.OwnProcessId);
    EXPECT_EQ(Word(), 0u);

    // Repeated accesses by this process: the compare-and-exchange alone.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AcquireHwLock(gc), 1);
        EXPECT_EQ(Word(), BothBits);
        EXPECT_EQ(ReleaseHwLock(gc), 1);
        EXPECT_EQ(Word(), 0u);
    }
    EXPECT_TRUE(sleeps.empty());

    // The child finds this process's state on the chip, takes ownership and leaves.
    const int childResult = InChild([](GLContext* child) -> int {
        if (AcquireHwLock(child) != 0) return 1;
        if (__atomic_load_n(&child->Hw.SharedRecord->LockWord, __ATOMIC_SEQ_CST) != HwLockAccessBit) return 2;
        if (child->BufferControl.HwLockDepth != 0) return 3;
        AcquireOwnerLock(child);
        if (child->Hw.SharedRecord->OwnerProcessId != child->Hw.OwnProcessId) return 4;
        if (ReleaseHwLock(child) != 0) return 5;
        return __atomic_load_n(&child->Hw.SharedRecord->LockWord, __ATOMIC_SEQ_CST) == 0 ? 0 : 6;
    });
    EXPECT_EQ(childResult, 0);
    EXPECT_NE(page->Record.OwnerProcessId, gc->Hw.OwnProcessId);

    // Back here: the access bit alone, until this process takes ownership again.
    EXPECT_EQ(AcquireHwLock(gc), 0);
    EXPECT_EQ(Word(), HwLockAccessBit);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
    AcquireOwnerLock(gc);
    EXPECT_EQ(Word(), BothBits);
    EXPECT_EQ(page->Record.OwnerProcessId, gc->Hw.OwnProcessId);
    EXPECT_EQ(ReleaseHwLock(gc), 0);
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(ReleaseHwLock(gc), 1);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ChipLock, TwoProcessesNeverHoldTheChipTogether) {
    const int rounds = 300;
    auto race = [](GLContext* g) -> int {
        auto* shared = reinterpret_cast<SharedPage*>(g->Hw.SharedRecord);
        for (int i = 0; i < rounds; ++i) {
            if (!AcquireHwLock(g)) AcquireOwnerLock(g);
            const uint32_t seen = shared->Counter;
            sched_yield();
            shared->Counter = seen + 1;
            ReleaseHwLock(g);
        }
        return 0;
    };
    platform::SetSleepHook(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        gc->Hw.OwnProcessId = static_cast<uint32_t>(getpid());
        _exit(race(gc));
    }
    race(gc);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(page->Counter, 2u * rounds);
    EXPECT_EQ(Word(), 0u);
}

TEST_F(ChipLock, NestedAcquisitionTakesTheWordOnceAndOnlyTheOutermostReleaseClearsIt) {
    page->Record.OwnerProcessId = gc->Hw.OwnProcessId;
    ASSERT_EQ(AcquireHwLock(gc), 1);
    // The word is now taken: an inner level touching it would wait for ever.
    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 3);
    EXPECT_TRUE(sleeps.empty());
    for (int32_t depth = 2; depth >= 1; --depth) {
        EXPECT_EQ(ReleaseHwLock(gc), 1);
        EXPECT_EQ(gc->BufferControl.HwLockDepth, depth);
        EXPECT_EQ(Word(), BothBits);
    }
    EXPECT_EQ(ReleaseHwLock(gc), 1);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
    EXPECT_EQ(Word(), 0u);
}

struct ReleaseCase {
    int32_t Depth;
    uint32_t Word;
    bool Owner;  // the record names this process
    int32_t Result;
    int32_t DepthAfter;
    uint32_t WordAfter;
};

class ReleaseHwLockCases : public ChipLock, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseHwLockCases, ClearsTheWordOnlyForItsOwner) {
    const ReleaseCase& c = GetParam();
    gc->BufferControl.HwLockDepth = c.Depth;
    page->Record.LockWord = c.Word;
    page->Record.OwnerProcessId = c.Owner ? gc->Hw.OwnProcessId : OtherProcess();
    EXPECT_EQ(ReleaseHwLock(gc), c.Result);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, c.DepthAfter);
    EXPECT_EQ(Word(), c.WordAfter);
}

INSTANTIATE_TEST_SUITE_P(ChipLock, ReleaseHwLockCases,
                         ::testing::Values(ReleaseCase{1, BothBits, true, 1, 0, 0},
                                           ReleaseCase{1, HwLockAccessBit, true, 1, 0, 0},
                                           ReleaseCase{1, BothBits, false, 1, 0, BothBits},
                                           ReleaseCase{2, BothBits, true, 1, 1, BothBits},
                                           ReleaseCase{0, BothBits, true, 0, 0, 0},
                                           ReleaseCase{0, HwLockAccessBit, true, 0, 0, 0},
                                           ReleaseCase{0, BothBits, false, 0, 0, BothBits},
                                           ReleaseCase{0, HwLockAccessBit, false, 0, 0, HwLockAccessBit},
                                           ReleaseCase{0, 0, false, 0, 0, 0}));

TEST_F(ChipLock, ContendedAcquireSleepsOneMillisecondPerFailedTry) {
    page->Record.OwnerProcessId = gc->Hw.OwnProcessId;
    page->Record.LockWord = BothBits;  // another context holds the chip
    const size_t holderSleeps = 4;
    onSleep = [&] {
        if (sleeps.size() == holderSleeps) __atomic_store_n(&page->Record.LockWord, 0u, __ATOMIC_SEQ_CST);
    };
    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(sleeps, std::vector<DWORD>(holderSleeps, 1));
    EXPECT_EQ(Word(), BothBits);

    // The owner bit waits the same way.
    ReleaseHwLock(gc);
    sleeps.clear();
    page->Record.LockWord = HwLockOwnerBit;
    page->Record.OwnerProcessId = OtherProcess();
    onSleep = [&] {
        if (sleeps.size() == 2) __atomic_fetch_and(&page->Record.LockWord, ~HwLockOwnerBit, __ATOMIC_SEQ_CST);
    };
    AcquireOwnerLock(gc);
    EXPECT_EQ(sleeps, std::vector<DWORD>(2, 1));
    EXPECT_EQ(Word(), HwLockOwnerBit);
    EXPECT_EQ(page->Record.OwnerProcessId, gc->Hw.OwnProcessId);
}

TEST_F(ChipLock, ContendedAcquireWaitsForAnotherProcess) {
    page->Record.OwnerProcessId = gc->Hw.OwnProcessId;
    page->Record.LockWord = BothBits;
    platform::SetSleepHook(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Only returns once the parent lets go; the first try fails.
        gc->Hw.OwnProcessId = static_cast<uint32_t>(getpid());
        const int32_t owned = AcquireHwLock(gc);
        const uint32_t word = __atomic_load_n(&gc->Hw.SharedRecord->LockWord, __ATOMIC_SEQ_CST);
        _exit(owned == 0 && word == HwLockAccessBit ? 0 : 1);
    }
    usleep(20000);
    EXPECT_EQ(Word(), BothBits);  // the child is still waiting
    EXPECT_EQ(ReleaseHwLock(gc), 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Word(), HwLockAccessBit);  // the child kept the access bit when it exited
}

int movedCalls;
void CountBuffersMoved(GLContext*) { ++movedCalls; }

TEST_F(ChipLock, OwnedAcquireSendsMovedBuffersOnce) {
    movedCalls = 0;
    gc->BufferControl.BuffersMovedProc = CountBuffersMoved;
    gc->Hw.HwDirty1 = HwDirtyBufferRegisters | 0x1;

    // Another owner: nothing is sent, the full resend follows later.
    page->Record.OwnerProcessId = OtherProcess();
    EXPECT_EQ(AcquireHwLock(gc), 0);
    EXPECT_EQ(movedCalls, 0);
    EXPECT_EQ(gc->Hw.HwDirty1, HwDirtyBufferRegisters | 0x1);
    AcquireOwnerLock(gc);
    ReleaseHwLock(gc);

    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(movedCalls, 1);
    EXPECT_EQ(gc->Hw.HwDirty1, 0x1);
    gc->Hw.HwDirty1 |= HwDirtyBufferRegisters;
    EXPECT_EQ(AcquireHwLock(gc), 1);  // inner level: the outer one already holds the buffers
    EXPECT_EQ(movedCalls, 1);
    ReleaseHwLock(gc);
    ReleaseHwLock(gc);
}

GLContext* revalidatedContext;
uint32_t wordAtRevalidate;
BufferSet* revalidatedSet;
void RecordRevalidate(BufferSet* set) {
    revalidatedSet = set;
    wordAtRevalidate = __atomic_load_n(&revalidatedContext->Hw.SharedRecord->LockWord, __ATOMIC_SEQ_CST);
}

TEST_F(ChipLock, DrawableAccessRevalidatesFirstAndNeverReportsOwnership) {
    BufferSet set{};
    set.Services.Revalidate = RecordRevalidate;
    gc->DrawableBuffers = &set;
    revalidatedContext = gc;
    revalidatedSet = nullptr;
    wordAtRevalidate = 0xFFFFFFFF;
    page->Record.OwnerProcessId = gc->Hw.OwnProcessId;  // even the owner goes the full way

    EXPECT_EQ(AcquireAccessLockForDrawable(gc), 0);
    EXPECT_EQ(revalidatedSet, &set);
    EXPECT_EQ(wordAtRevalidate, 0u);
    EXPECT_EQ(Word(), HwLockAccessBit);
    EXPECT_EQ(gc->BufferControl.HwLockDepth, 0);
    AcquireOwnerLock(gc);
    EXPECT_EQ(ReleaseHwLock(gc), 0);
    EXPECT_EQ(Word(), 0u);
}

TEST_F(ChipLock, PresentAccessTakesOnlyTheAccessBitAndGivesUpAfterItsLimit) {
    page->Record.LockWord = HwLockOwnerBit;  // ownership does not keep a present out
    EXPECT_TRUE(AcquireAccessLock(gc));
    EXPECT_EQ(Word(), BothBits);
    ReleaseAccessLock(gc);
    EXPECT_EQ(Word(), HwLockOwnerBit);
    EXPECT_TRUE(sleeps.empty());

    // Held by a drawing process that lets go after three sleeps.
    page->Record.LockWord = BothBits;
    page->Record.OwnerProcessId = OtherProcess();
    onSleep = [&] {
        if (sleeps.size() == 3) __atomic_store_n(&page->Record.LockWord, 0u, __ATOMIC_SEQ_CST);
    };
    EXPECT_TRUE(AcquireAccessLock(gc));
    EXPECT_EQ(sleeps, std::vector<DWORD>(3, 1));
    EXPECT_EQ(Word(), HwLockAccessBit);

    // Never let go: the present fails instead of hanging, the word untouched.
    sleeps.clear();
    onSleep = nullptr;
    EXPECT_FALSE(AcquireAccessLock(gc));
    EXPECT_EQ(sleeps, std::vector<DWORD>(AccessLockWaitLimit, 1));
    EXPECT_EQ(Word(), HwLockAccessBit);
}

TEST_F(ChipLock, ALockLeftByAProcessThatDiedIsTakenOver) {
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    struct Case {
        const char* what;
        int32_t (*take)(GLContext*);
    } cases[] = {
        {"drawing lock", [](GLContext* g) { return AcquireHwLock(g) + 1; }},
        {"owner bit", [](GLContext* g) { AcquireOwnerLock(g); return 1; }},
        {"present access", [](GLContext* g) { return AcquireAccessLock(g) ? 1 : 0; }},
    };
    for (const Case& c : cases) {
        page->Record.LockWord = BothBits;
        page->Record.OwnerProcessId = static_cast<uint32_t>(dead);
        sleeps.clear();
        EXPECT_NE(c.take(gc), 0) << c.what;
        EXPECT_GE(sleeps.size(), static_cast<size_t>(StaleLockSleeps)) << c.what;
        EXPECT_LE(sleeps.size(), static_cast<size_t>(StaleLockSleeps) + 2) << c.what;
        EXPECT_NE(Word(), 0u) << c.what << ": taken by this process";
        gc->BufferControl.HwLockDepth = 0;
    }

    // A live holder is waited for, however long it keeps the word.
    page->Record.LockWord = BothBits;
    page->Record.OwnerProcessId = OtherProcess();
    sleeps.clear();
    EXPECT_FALSE(AcquireAccessLock(gc));
    EXPECT_EQ(Word(), BothBits);
}

}  // namespace
