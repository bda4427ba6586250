// The chip lock shared between processes: the lock word's two bits and the
// holders named for them, the owner's process id, nesting in one context,
// the waits and the takeover of bits whose holder died. The shared
// record is mapped here before any fork, so a child process works on the
// same words as the display driver's memory would give it.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "chip/access_lock.h"
#include "chip/helvar_regs.h"
#include "frame/buffer_set.h"
#include "platform/control.h"
#include "tests/shared_record_stand_ins.h"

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
    page->Record.OwnerProcessId = c.Owner ? gc->Hw.OwnProcessId : OtherProcess();
    HoldLockBits(&page->Record, c.Word, page->Record.OwnerProcessId);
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
    HoldLockBits(&page->Record, BothBits, gc->Hw.OwnProcessId);  // another context holds the chip
    const size_t holderSleeps = 4;
    onSleep = [&] {
        if (sleeps.size() == holderSleeps) FreeLockBits(&page->Record, BothBits);
    };
    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(sleeps, std::vector<DWORD>(holderSleeps, 1));
    EXPECT_EQ(Word(), BothBits);

    // The owner bit waits the same way.
    ReleaseHwLock(gc);
    sleeps.clear();
    HoldLockBits(&page->Record, HwLockOwnerBit, OtherProcess());
    page->Record.OwnerProcessId = OtherProcess();
    onSleep = [&] {
        if (sleeps.size() == 2) FreeLockBits(&page->Record, HwLockOwnerBit);
    };
    AcquireOwnerLock(gc);
    EXPECT_EQ(sleeps, std::vector<DWORD>(2, 1));
    EXPECT_EQ(Word(), HwLockOwnerBit);
    EXPECT_EQ(page->Record.OwnerProcessId, gc->Hw.OwnProcessId);
}

TEST_F(ChipLock, ContendedAcquireWaitsForAnotherProcess) {
    page->Record.OwnerProcessId = gc->Hw.OwnProcessId;
    HoldLockBits(&page->Record, BothBits, gc->Hw.OwnProcessId);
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
    gc->Hw.HwDirty1 = Dirty1BufferRegs | 0x1;

    // Another owner: nothing is sent, the full resend follows later.
    page->Record.OwnerProcessId = OtherProcess();
    EXPECT_EQ(AcquireHwLock(gc), 0);
    EXPECT_EQ(movedCalls, 0);
    EXPECT_EQ(gc->Hw.HwDirty1, Dirty1BufferRegs | 0x1);
    AcquireOwnerLock(gc);
    ReleaseHwLock(gc);

    EXPECT_EQ(AcquireHwLock(gc), 1);
    EXPECT_EQ(movedCalls, 1);
    EXPECT_EQ(gc->Hw.HwDirty1, 0x1);
    gc->Hw.HwDirty1 |= Dirty1BufferRegs;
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
    HoldLockBits(&page->Record, HwLockOwnerBit, OtherProcess());  // ownership does not keep a present out
    EXPECT_TRUE(AcquireAccessLock(gc));
    EXPECT_EQ(Word(), BothBits);
    ReleaseAccessLock(gc);
    EXPECT_EQ(Word(), HwLockOwnerBit);
    EXPECT_TRUE(sleeps.empty());

    // Held by a drawing process that lets go after three sleeps.
    HoldLockBits(&page->Record, BothBits, OtherProcess());
    page->Record.OwnerProcessId = OtherProcess();
    onSleep = [&] {
        if (sleeps.size() == 3) FreeLockBits(&page->Record, BothBits);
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

TEST_F(ChipLock, ALockLeftByAProcessThatDiedIsTakenOverWhateverItHeld) {
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const uint32_t deadId = static_cast<uint32_t>(dead);
    struct Take {
        const char* what;
        int32_t (*take)(GLContext*);
        uint32_t wants;
        uint32_t bits;  // held by this process afterwards
    } takes[] = {
        {"drawing lock", [](GLContext* g) { return AcquireHwLock(g) + 1; }, BothBits, HwLockAccessBit},
        {"owner bit", [](GLContext* g) { AcquireOwnerLock(g); return 1; }, HwLockOwnerBit, HwLockOwnerBit},
        {"present access", [](GLContext* g) { return AcquireAccessLock(g) ? 1 : 0; }, HwLockAccessBit,
         HwLockAccessBit},
    };
    struct Left {
        const char* what;
        uint32_t held;      // bits named for the dead process
        uint32_t shown;     // of those, set in the lock word
        bool deadIsOwner;   // else a live process's state is on the chip
    } lefts[] = {
        {"both bits as owner", BothBits, BothBits, true},
        {"both bits before naming itself owner", BothBits, BothBits, false},
        {"the access bit alone", HwLockAccessBit, HwLockAccessBit, false},
        {"the owner bit alone", HwLockOwnerBit, HwLockOwnerBit, false},
        {"the access bit, killed before setting it in the word", HwLockAccessBit, 0, false},
    };
    for (const Take& t : takes) {
        for (const Left& l : lefts) {
            FreeLockBits(&page->Record, BothBits);
            HoldLockBits(&page->Record, l.held, deadId);
            __atomic_fetch_and(&page->Record.LockWord, ~(l.held & ~l.shown), __ATOMIC_SEQ_CST);
            page->Record.OwnerProcessId = l.deadIsOwner ? deadId : OtherProcess();
            sleeps.clear();
            gc->BufferControl.HwLockDepth = 0;
            EXPECT_NE(t.take(gc), 0) << t.what << ", " << l.what;
            EXPECT_LE(sleeps.size(), static_cast<size_t>(StaleLockSleeps) + 2) << t.what << ", " << l.what;
            // A waiter takes over every bit the dead process held; one that
            // did not wait leaves them.
            const bool waited = (l.held & t.wants) != 0;
            const uint32_t left = waited ? 0 : l.held;
            EXPECT_EQ(Word(), t.bits | (left & l.shown)) << t.what << ", " << l.what;
            auto holder = [&](uint32_t bit) { return t.bits & bit ? gc->Hw.OwnProcessId : left & bit ? deadId : 0u; };
            EXPECT_EQ(page->Record.AccessHolder, holder(HwLockAccessBit)) << t.what << ", " << l.what;
            EXPECT_EQ(page->Record.OwnerHolder, holder(HwLockOwnerBit)) << t.what << ", " << l.what;
        }
    }
    gc->BufferControl.HwLockDepth = 0;

    // A live holder is waited for, however long it keeps the word.
    FreeLockBits(&page->Record, BothBits);
    HoldLockBits(&page->Record, BothBits, OtherProcess());
    page->Record.OwnerProcessId = OtherProcess();
    sleeps.clear();
    EXPECT_FALSE(AcquireAccessLock(gc));
    EXPECT_EQ(Word(), BothBits);
    EXPECT_EQ(page->Record.AccessHolder, OtherProcess());
}

// Two processes draw and present in turn; one of them is killed at a random
// point, wherever it is in the lock, and a new one takes its place. The
// survivor must go on drawing within about a second every time.
TEST_F(ChipLock, KillingOneOfTwoDrawingProcessesAnywhereNeverStallsTheOther) {
    struct Progress {
        volatile uint32_t draws[2];
    };
    void* p = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    auto* progress = static_cast<Progress*>(p);
    platform::SetSleepHook(nullptr);
    auto start = [&](int slot) {
        progress->draws[slot] = 0;
        const pid_t child = fork();
        if (child == 0) {
            gc->Hw.OwnProcessId = static_cast<uint32_t>(getpid());
            // Each step holds its bits for a while, as drawing and blits
            // do, and the other process gets its turn in between.
            auto work = [] {
                usleep(300);
            };
            for (uint32_t i = 0;; ++i) {
                if (i % 3 == 2) {
                    if (AcquireAccessLock(gc)) {
                        work();
                        ReleaseAccessLock(gc);
                    }
                } else {
                    if (!AcquireHwLock(gc)) {
                        work();
                        AcquireOwnerLock(gc);
                    }
                    work();
                    ReleaseHwLock(gc);
                }
                progress->draws[slot] = progress->draws[slot] + 1;
                work();  // the rest of the frame, outside the lock
            }
        }
        return child;
    };
    pid_t drawers[2] = {start(0), start(1)};
    std::srand(16);
    int stalls = 0;
    const int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        usleep(static_cast<useconds_t>(std::rand() % 3000));
        const int victim = std::rand() % 2;
        const int survivor = 1 - victim;
        kill(drawers[victim], SIGKILL);
        waitpid(drawers[victim], nullptr, 0);
        const uint32_t before = progress->draws[survivor];
        bool moved = false;
        for (int waited = 0; waited < 1000 && !moved; ++waited) {
            usleep(1000);
            moved = progress->draws[survivor] - before >= 2;
        }
        if (!moved) ++stalls;
        drawers[victim] = start(victim);
    }
    for (pid_t d : drawers) {
        kill(d, SIGKILL);
        waitpid(d, nullptr, 0);
    }
    munmap(p, sizeof(Progress));
    EXPECT_EQ(stalls, 0) << "of " << rounds << " kills";
}

}  // namespace
