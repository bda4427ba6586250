// The platform stand-ins, held to the Win32 rules the driver relies on.

#include "platform/control.h"
#include "platform/win32/win32.h"

#include <cpuid.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Exercises the platform layer's Win32 calls area by area, and checks what they leave behind as
// well as what they return. The tests run in one process and share its state: the TLS index table,
// the block, mutex and key counters, the registry trees, the cpuid override and the sleep hook. So
// they compare counters with a value read at the start, or clear the state first, and undo what
// they changed. Other threads are joined or waited for before their plain results are read.
// TebOffset turns a TLS index into the byte offset that the TEB word calls take: index 3 gives
// 0x88 + 12 = 0x94.
DWORD TebOffset(DWORD index) { return 0x88 + 4 * index; }

// --- Thread-local storage ----------------------------------------------------------------

TEST(ThreadLocalStorage, SlotsAreTebWordsOfTheCallingThread) {
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int a = 0, b = 0;
    // A fresh index must read null before anything has been stored in it.
    EXPECT_EQ(TlsGetValue(index), nullptr);
    ASSERT_TRUE(TlsSetValue(index, &a));
    // The check goes both ways: a value set through the API shows in the word, and a word written
    // directly shows through the API. A layer that kept a second copy of the slot would fail one
    // of the two.
    EXPECT_EQ(ReadTebWord(TebOffset(index)), &a);
    WriteTebWord(TebOffset(index), &b);
    EXPECT_EQ(TlsGetValue(index), &b);

    ThreadInformationBlock* mainBlock = NtCurrentTeb();
    // The three results start at the opposite of what is expected, so the thread must really have
    // written them for the checks below to pass.
    void* otherFirst = &a;
    void* otherAfterSet = nullptr;
    bool sameBlock = true;
    // The join at the end of this statement lets the lambda write the test's locals without a
    // lock.
    std::thread([&] {
        otherFirst = TlsGetValue(index);
        TlsSetValue(index, &a);
        otherAfterSet = ReadTebWord(TebOffset(index));
        sameBlock = NtCurrentTeb() == mainBlock;
    }).join();
    EXPECT_EQ(otherFirst, nullptr);
    EXPECT_EQ(otherAfterSet, &a);
    EXPECT_FALSE(sameBlock);
    // The other thread stored &a under the same index, and this thread's slot must still hold &b.
    EXPECT_EQ(TlsGetValue(index), &b);
    EXPECT_TRUE(TlsFree(index));
}

// Freeing an index has to wipe its slot in other running threads too. Otherwise the next user of
// the index would find a stale pointer there.
TEST(ThreadLocalStorage, ReusedIndexStartsAtZeroInEveryLiveThread) {
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine = 0, theirs = 0;
    TlsSetValue(index, &mine);

    // Two handoffs fix the order: the other thread stores its value, this thread frees and takes
    // the index again, and only then does the other thread look. It stays alive throughout, so its
    // slot can't be null merely because the thread is new.
    std::binary_semaphore valueSet{0}, reused{0};
    void* seenAfterReuse = &theirs;
    void* wordAfterReuse = &theirs;
    std::thread other([&] {
        TlsSetValue(index, &theirs);
        valueSet.release();
        reused.acquire();
        seenAfterReuse = TlsGetValue(index);
        wordAfterReuse = ReadTebWord(TebOffset(index));
    });
    valueSet.acquire();
    EXPECT_TRUE(TlsFree(index));
    // The index is no longer allocated, so a second free has to fail.
    EXPECT_FALSE(TlsFree(index));
    // Every lower index is still taken, so the lowest free one is this one.
    ASSERT_EQ(TlsAlloc(), index);
    EXPECT_EQ(TlsGetValue(index), nullptr);
    reused.release();
    other.join();
    EXPECT_EQ(seenAfterReuse, nullptr);
    EXPECT_EQ(wordAfterReuse, nullptr);
    TlsFree(index);
}

// Takes indexes until none is left, then checks the limit, the order in which they come and the
// reuse of a hole.
TEST(ThreadLocalStorage, SixtyFourIndexesLowestFirst) {
    int before = platform::AllocatedTlsIndexCount();
    std::vector<DWORD> taken;
    // TLS_OUT_OF_INDEXES ends the loop. The size check inside stops it if the allocator never
    // reports that it is full.
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) {
        ASSERT_LT(index, DWORD{TLS_MINIMUM_AVAILABLE});
        // Nothing is freed during the loop, so lowest-first allocation shows up as strictly rising
        // indexes, even when some were taken beforehand.
        if (!taken.empty()) EXPECT_GT(index, taken.back());
        taken.push_back(index);
        ASSERT_LE(taken.size(), size_t{TLS_MINIMUM_AVAILABLE});
    }
    // Indexes already in use shrink the yield: with 2 taken before the test, 62 of the 64 remain.
    EXPECT_EQ(taken.size(), size_t(TLS_MINIMUM_AVAILABLE - before));
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), TLS_MINIMUM_AVAILABLE);
    ASSERT_GE(taken.size(), 3u);

    // With the table full, freeing one index leaves a single hole, and the next allocation must
    // fill it. That also keeps the list in taken correct for the cleanup below.
    DWORD middle = taken[taken.size() / 2];
    EXPECT_TRUE(TlsFree(middle));
    EXPECT_EQ(TlsAlloc(), middle);

    int value = 0;
    // Valid indexes run from 0 to 63, so 64 is the first one out of range: reading gives null, and
    // setting or freeing fails.
    EXPECT_EQ(TlsGetValue(TLS_MINIMUM_AVAILABLE), nullptr);
    EXPECT_FALSE(TlsSetValue(TLS_MINIMUM_AVAILABLE, &value));
    EXPECT_FALSE(TlsFree(TLS_MINIMUM_AVAILABLE));
    for (DWORD index : taken) EXPECT_TRUE(TlsFree(index));
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), before);
}

// --- Threads -------------------------------------------------------------------------------

struct ThreadStart {
    // Starts at zero, so the thread blocks until the test releases it. That keeps it running while
    // the test looks at the handle.
    std::binary_semaphore go{0};
    DWORD seenId = 0;
};

// Records its id before blocking, so the value is in place by the time the handle is signalled.
// The return value becomes the thread's exit code and differs from STILL_ACTIVE, so the two can't
// be confused.
DWORD WINAPI WaitThenExit(LPVOID parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    start->seenId = GetCurrentThreadId();
    start->go.acquire();
    return 0x1234;
}

TEST(Threads, CreateThreadHandleWaitsAndGivesTheExitCode) {
    ThreadStart start;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitThenExit, &start, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    // The thread can't have finished, as go has not been released yet. The call still succeeds and
    // reports the placeholder code.
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

    start.go.release();
    // The start object lives on this stack and the thread uses it, so the test must not return
    // before this wait has finished.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(start.seenId, id);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0x1234u);
    EXPECT_TRUE(CloseHandle(thread));

    // A closed handle must be refused by later calls, not treated as a finished thread.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(Threads, ThreadIdsAreStableAndDistinct) {
    DWORD mainId = GetCurrentThreadId();
    EXPECT_NE(mainId, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mainId);
    // Sized up front, so the references captured by the threads stay valid and each thread writes
    // only its own element.
    std::vector<DWORD> ids(4);
    std::vector<std::thread> threads;
    for (DWORD& id : ids)
        threads.emplace_back([&id] {
            id = GetCurrentThreadId();
            // An id that changes between two calls is turned into 0, which the check after the
            // join rejects.
            if (GetCurrentThreadId() != id) id = 0;
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], 0u);
        EXPECT_NE(ids[i], mainId);
        // Comparing each id with the earlier ones covers every pair once: 6 pairs for 4 threads.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
    }
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

// --- Mutexes -------------------------------------------------------------------------------

TEST(Mutex, OwnerReentersAndOnlyTheOwnerReleases) {
    int before = platform::LiveMutexCount();
    // TRUE makes the creating thread the owner at once, so the wait below is a second hold by the
    // same thread.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(platform::LiveMutexCount(), before + 1);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // held twice now

    // Ownership belongs to a thread, so the probe needs one of its own. The zero timeout keeps it
    // from blocking, and if the wait does succeed, its release leaves the mutex free again. The
    // join keeps the pointed-to locals alive while they are written.
    auto fromOtherThread = [mutex](DWORD* wait, BOOL* release) {
        std::thread([=] {
            *wait = WaitForSingleObject(mutex, 0);
            *release = ReleaseMutex(mutex);
        }).join();
    };
    DWORD wait = 0;
    // Starts as TRUE so that the FALSE expected below must come from the call.
    BOOL release = TRUE;
    fromOtherThread(&wait, &release);
    EXPECT_EQ(wait, WAIT_TIMEOUT);
    EXPECT_FALSE(release);

    EXPECT_TRUE(ReleaseMutex(mutex));
    fromOtherThread(&wait, &release);
    EXPECT_EQ(wait, WAIT_TIMEOUT) << "one release of two must keep the mutex";
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The two holds have been given back, so the former owner is now refused like a stranger.
    EXPECT_FALSE(ReleaseMutex(mutex));

    // With no holds left, another thread can take the mutex and give it back.
    fromOtherThread(&wait, &release);
    EXPECT_EQ(wait, WAIT_OBJECT_0);
    EXPECT_TRUE(release);

    EXPECT_TRUE(CloseHandle(mutex));
    // Closing the only handle must drop the mutex from the live count, and the calls after it must
    // fail on the stale handle.
    EXPECT_EQ(platform::LiveMutexCount(), before);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_FALSE(CloseHandle(mutex));
}

// Puts two waiters behind a mutex held by this thread: one must give up after its timeout, the
// other must stay until the release.
TEST(Mutex, WaitersBlockUntilReleaseOrTimeout) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);

    DWORD timedResult = 0;
    Clock::duration timedWait{};
    std::thread timed([&] {
        auto start = Clock::now();
        timedResult = WaitForSingleObject(mutex, 100);
        timedWait = Clock::now() - start;
    });
    // Atomic because this thread reads it while the blocked thread may still be running.
    // releasedThere can be a plain variable, as it is read only after the join.
    std::atomic<bool> acquired{false};
    BOOL releasedThere = FALSE;
    std::thread blocked([&] {
        if (WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) acquired = true;
        releasedThere = ReleaseMutex(mutex);
    });
    // Joining the timed waiter first lets its 100 ms run out with the mutex still held, so the
    // other thread must not have acquired it by then.
    timed.join();
    EXPECT_EQ(timedResult, WAIT_TIMEOUT);
    EXPECT_GE(timedWait, 100ms);
    EXPECT_FALSE(acquired.load());

    EXPECT_TRUE(ReleaseMutex(mutex));
    // The unlimited wait can end only through the release above. Joining before that release would
    // hang the test.
    blocked.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_TRUE(releasedThere);
    EXPECT_TRUE(CloseHandle(mutex));
}

// --- Global memory -------------------------------------------------------------------------

TEST(GlobalMemory, ZeroInitBlocksAreZeroAlignedAndExactlySized) {
    // Covers an empty block, sizes that aren't multiples of 8, and one byte more than 64 KiB.
    const size_t sizes[] = {0, 1, 7, 16, 100, 4096, 65537};
    int liveBefore = platform::LiveGlobalBlocks();
    uint64_t countBefore = platform::GlobalAllocCount();
    std::vector<HGLOBAL> blocks;
    for (size_t size : sizes) {
        // A dirty block of the same size first, so the heap has one to hand back.
        HGLOBAL dirty = GlobalAlloc(GMEM_FIXED, size);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, size);
        EXPECT_EQ(GlobalFree(dirty), nullptr);

        HGLOBAL block = GlobalAlloc(GPTR, size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << size;
        // The size must come back as requested, not rounded up: 7 stays 7. A request for 0 bytes
        // still gives a real block, whose size is 0.
        EXPECT_EQ(GlobalSize(block), size);
        const auto* bytes = static_cast<const BYTE*>(block);
        size_t nonZero = 0;
        for (size_t i = 0; i < size; ++i) nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u) << size;
        // Earlier blocks are still held, so an address may not come back, not even for the empty
        // block.
        for (HGLOBAL other : blocks) EXPECT_NE(block, other) << size;
        blocks.push_back(block);
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBefore + static_cast<int>(blocks.size()));
    }
    for (HGLOBAL block : blocks) EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(platform::LiveGlobalBlocks(), liveBefore);
    // Each size is allocated twice, dirty and then zeroed, so 7 sizes add 14. The frees don't
    // lower this count, unlike the live count.
    EXPECT_EQ(platform::GlobalAllocCount(), countBefore + 2 * std::size(sizes));
}

// For nth = 2 the loop makes 4 allocations: the first succeeds, the second fails, and the last two
// show that the failure strikes once and doesn't stay armed.
TEST(GlobalMemory, InjectedFailureHitsExactlyTheNthAllocation) {
    for (int nth : {1, 2, 5}) {
        SCOPED_TRACE(nth);
        int liveBefore = platform::LiveGlobalBlocks();
        uint64_t countBefore = platform::GlobalAllocCount();
        platform::FailGlobalAllocAfter(nth);
        std::vector<HGLOBAL> blocks;
        for (int i = 1; i <= nth + 2; ++i) {
            HGLOBAL block = GlobalAlloc(GPTR, 24);
            EXPECT_EQ(block == nullptr, i == nth) << "allocation " << i;
            if (block) blocks.push_back(block);
        }
        // Of nth + 2 attempts one is refused, and a refused one isn't counted: for nth = 5 that is
        // 7 attempts and 6 counted.
        EXPECT_EQ(platform::GlobalAllocCount(), countBefore + nth + 1);
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBefore + nth + 1);
        for (HGLOBAL block : blocks) GlobalFree(block);
    }
    platform::FailGlobalAllocAfter(2);
    // Zero cancels the pending failure. Had it stayed armed, the second allocation of the loop
    // below would return null.
    platform::FailGlobalAllocAfter(0);
    for (int i = 0; i < 3; ++i) {
        HGLOBAL block = GlobalAlloc(GPTR, 8);
        EXPECT_NE(block, nullptr) << "disarmed, allocation " << i;
        GlobalFree(block);
    }
}

TEST(GlobalMemory, FreeRefusesForeignBlocksAndCountsStayRightAcrossThreads) {
    int local = 0;
    // GlobalFree returns null on success and the handle itself on failure, so getting the address
    // back means it was refused.
    EXPECT_EQ(GlobalFree(&local), &local);
    EXPECT_EQ(GlobalSize(&local), 0u);

    int liveBefore = platform::LiveGlobalBlocks();
    uint64_t countBefore = platform::GlobalAllocCount();
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the test checks the total once after joining them.
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&wrong, t] {
            std::vector<HGLOBAL> held;
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 1 to 300 and differ between threads: i = 50 in thread 2 gives 1 +
                // 352 % 300 = 53.
                size_t size = 1 + (i * 7 + t) % 300;
                HGLOBAL block = GlobalAlloc(GPTR, size);
                if (!block || GlobalSize(block) != size) ++wrong;
                if (block) held.push_back(block);
                // Each thread keeps up to 16 blocks and then frees its oldest, so frees and
                // allocations from different threads mix instead of coming in separate phases.
                if (held.size() > 16) {
                    if (GlobalFree(held.front()) != nullptr) ++wrong;
                    held.erase(held.begin());
                }
            }
            for (HGLOBAL block : held)
                if (GlobalFree(block) != nullptr) ++wrong;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(platform::LiveGlobalBlocks(), liveBefore);
    // 4 threads with 2000 rounds each must add exactly 8000. A counter updated without
    // synchronisation could lose some of them.
    EXPECT_EQ(platform::GlobalAllocCount(), countBefore + kThreads * kRounds);
}

// --- Registry ------------------------------------------------------------------------------

class Registry : public ::testing::Test {
protected:
    // The registry outlives a single test, so each one starts by dropping the keys and values left
    // by the one before.
    void SetUp() override { platform::RegistryClear(); }
    // Clearing doesn't close handles, so each test must close the keys it opened, or it fails
    // here.
    void TearDown() override { EXPECT_EQ(platform::RegistryOpenKeyCount(), 0) << "a key was left open"; }
};

TEST_F(Registry, QueryReportsSizesAndLeavesShortBuffersAlone) {
    const char* path = "Display\\Settings";
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, path, "ICDMode", "1");
    // Nine characters plus the closing zero make exactly 10 bytes.
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, path, "Ten", "123456789");
    // Stored as raw bytes with string type: 11 characters and no closing zero, one byte too many
    // for a buffer of 10.
    platform::RegistrySetBinary(HKEY_CURRENT_CONFIG, path, "Eleven", REG_SZ, "12345678901", 11);
    platform::RegistrySetDword(HKEY_CURRENT_CONFIG, path, "Word", 0x12345678u);
    // The bytes of 0x12345678 in little-endian order, as the query hands them out.
    const BYTE word[] = {0x78, 0x56, 0x34, 0x12};

    // One query per row. A null data pointer marks rows where nothing may be written. The "Eleven"
    // rows show the boundary: 10 bytes are refused but report the 11 needed, and 11 bytes succeed.
    struct Case {
        const char* name;
        DWORD bufferSize;
        LONG result;
        DWORD size;  // after the call
        DWORD type;
        const void* data;
    } cases[] = {
        {"ICDMode", 10, ERROR_SUCCESS, 2, REG_SZ, "1"},
        {"ICDMode", 2, ERROR_SUCCESS, 2, REG_SZ, "1"},
        {"ICDMode", 1, ERROR_MORE_DATA, 2, REG_SZ, nullptr},
        {"Ten", 10, ERROR_SUCCESS, 10, REG_SZ, "123456789"},
        {"Eleven", 10, ERROR_MORE_DATA, 11, REG_SZ, nullptr},
        {"Eleven", 11, ERROR_SUCCESS, 11, REG_SZ, "12345678901"},
        {"Word", 4, ERROR_SUCCESS, 4, REG_DWORD, word},
        {"Word", 3, ERROR_MORE_DATA, 4, REG_DWORD, nullptr},
        {"Missing", 10, ERROR_FILE_NOT_FOUND, 0, 0, nullptr},
    };
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_CONFIG, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.bufferSize));
        BYTE buffer[16];
        // The filler shows which bytes the call touched. The buffer is larger than any stored
        // value, so a write past the end of the data is visible too.
        std::memset(buffer, 0xCC, sizeof buffer);
        DWORD type = 0xDEADu, size = c.bufferSize;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, buffer, &size), c.result);
        // Size and type are reported even when the buffer is too short, so that a caller can
        // retry. For a missing value neither is checked.
        if (c.result != ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(type, c.type);
        }
        size_t written = c.result == ERROR_SUCCESS ? c.size : 0;
        if (written) EXPECT_EQ(std::memcmp(buffer, c.data, written), 0);
        // After ERROR_MORE_DATA written is 0, so the whole buffer must still hold the filler: a
        // value that doesn't fit may not be copied in part.
        for (size_t i = written; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;

        // Without a buffer the call only measures.
        DWORD measured = 0;
        LONG sizeOnly = RegQueryValueExA(key, c.name, nullptr, nullptr, nullptr, &measured);
        if (c.result == ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(sizeOnly, ERROR_FILE_NOT_FOUND);
        } else {
            // Measuring succeeds although measured is 0 going in. Too small a size is an error
            // only when a buffer is passed.
            EXPECT_EQ(sizeOnly, ERROR_SUCCESS);
            EXPECT_EQ(measured, c.size);
        }
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, NamesIgnoreCaseAndOpeningCreatesNothing) {
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "ICDMode", "1");
    const char* spellings[][2] = {
        {"Display\\Settings", "ICDMode"},
        {"DISPLAY\\SETTINGS", "icdmode"},
        {"display\\Settings", "IcdMODE"},
    };
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling[0]);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_CONFIG, spelling[0], 0, KEY_READ, &key), ERROR_SUCCESS);
        // Each round closes its key, so the count must be 1 every time and not grow with the
        // rounds.
        EXPECT_EQ(platform::RegistryOpenKeyCount(), 1);
        char text[8] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(RegQueryValueExA(key, spelling[1], nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, "1");
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    // The roots are separate trees, and a failed open leaves the tree as it was.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Starts non-null, so the null checked below must have been stored by the failing open.
        HKEY key = reinterpret_cast<HKEY>(1);
        // Had the first failed open created the key, the second attempt would find it.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_CONFIG, "Display\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Display\\Settings", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(platform::RegistryOpenKeyCount(), 0);

    // Relative opens, and an empty subkey opening the key once more.
    HKEY display = nullptr, settings = nullptr, again = nullptr, same = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_CONFIG, "Display", 0, KEY_READ, &display), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(display, "SETTINGS", 0, KEY_READ, &settings), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(settings, nullptr, 0, KEY_READ, &again), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(settings, "", 0, KEY_READ, &same), ERROR_SUCCESS);
    // Opening the same key again gives a handle of its own, which counts separately and must be
    // closed separately.
    EXPECT_NE(again, settings);
    EXPECT_EQ(platform::RegistryOpenKeyCount(), 4);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(same, "ICDMode", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(RegFlushKey(settings), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_CONFIG), ERROR_SUCCESS);

    // The parent is closed first and the others must still close without error, so a handle opened
    // through another doesn't depend on it.
    for (HKEY key : {display, settings, again, same}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(platform::RegistryOpenKeyCount(), 0);
    EXPECT_EQ(RegCloseKey(settings), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(settings), ERROR_INVALID_HANDLE);
    // A closed handle can't serve as the starting point of a new open either.
    EXPECT_EQ(RegOpenKeyExA(settings, nullptr, 0, KEY_READ, &again), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, CreateReportsDispositionAndSetStoresStringsWithTheirZero) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Fenwick", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The whole path is new here, and the intermediate keys are created with it: the open of
    // "Software\\Orvane" below relies on that.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY existing = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\orvane\\FENWICK", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &existing, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    HKEY middle = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane", 0, KEY_READ, &middle), ERROR_SUCCESS);
    EXPECT_EQ(platform::RegistryOpenKeyCount(), 3);

    // Here size is what the caller passes and storedSize is what a query reports afterwards. Only
    // strings without a closing zero grow: "abc" with 3 bytes is stored as 4, and an empty string
    // as 1, while binary data keeps its 3.
    struct Case {
        DWORD type;
        const char* bytes;
        DWORD size;
        DWORD storedSize;
    } cases[] = {
        {REG_SZ, "abc", 3, 4},  // the missing zero is added
        {REG_SZ, "abc", 4, 4},
        {REG_SZ, "", 0, 1},
        {REG_BINARY, "abc", 3, 3},
        {REG_DWORD, "\x01\x02\x03\x04", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
        // Each round overwrites the same value through one handle and reads it back through the
        // other, which shows that both reach the same key and that the old type and size are
        // replaced.
        ASSERT_EQ(RegSetValueExA(key, "Value", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes), c.size),
                  ERROR_SUCCESS);
        BYTE buffer[8];
        std::memset(buffer, 0xCC, sizeof buffer);
        DWORD type = 0, size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(existing, "VALUE", nullptr, &type, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.storedSize);
        EXPECT_EQ(std::memcmp(buffer, c.bytes, c.size), 0);
        // Applies only to the rows where a zero was added. For "abc" it is the byte at index 3.
        if (c.storedSize > c.size) EXPECT_EQ(buffer[c.size], 0);
    }

    // Clearing drops the keys but not the handles, which no longer reach a key.
    platform::RegistryClear();
    EXPECT_EQ(platform::RegistryOpenKeyCount(), 3);
    DWORD size = 0;
    EXPECT_NE(RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    HKEY reopened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &reopened), ERROR_FILE_NOT_FOUND);
    // Handles whose key is gone still have to be closed, and closing them still succeeds.
    for (HKEY open : {key, existing, middle}) EXPECT_EQ(RegCloseKey(open), ERROR_SUCCESS);
}

// --- Processor -----------------------------------------------------------------------------

TEST(Cpuid, EdxOverrideReplacesOnlyEdx) {
    // The instruction is run directly for comparison. EBX is left out of the checks, since leaf 1
    // puts the id of the executing core there and the thread may move between the two calls.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    DWORD regs[4] = {};
    CpuidLeaf1(regs);
    EXPECT_EQ(regs[0], eax);
    EXPECT_EQ(regs[2], ecx);
    EXPECT_EQ(regs[3], edx);
    // Zero is an override like any other word, not "no override".
    for (uint32_t forced : {0u, 1u << 14, 0xFFFFFFFFu}) {
        platform::SetCpuidEdx(forced);
        CpuidLeaf1(regs);
        EXPECT_EQ(regs[3], forced);
        EXPECT_EQ(regs[0], eax);
    }
    // The override would otherwise stay in force for later callers in this process.
    platform::ClearCpuidEdx();
    CpuidLeaf1(regs);
    EXPECT_EQ(regs[3], edx);
}

// --- Loader --------------------------------------------------------------------------------

std::string ProgramDirectory() {
    char path[PATH_MAX];
    // readlink adds no closing zero, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, static_cast<size_t>(length));
    // Cuts off the program's own name: "/a/b/test" becomes "/a/b".
    return program.substr(0, program.rfind('/'));
}

// One recorded DllMain call. The defaulted comparison lets the tests compare whole event lists in
// a single check, which covers their order as well.
struct Event {
    DWORD reason;
    DWORD thread;
    HINSTANCE instance;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print events when a comparison
// fails.
void PrintTo(const Event& e, std::ostream* out) {
    *out << "{reason " << e.reason << ", thread " << e.thread << ", instance " << e.instance << "}";
}

// Watches the probe library through a dlopen handle of its own: that maps the
// library without any DllMain call and keeps its record alive across unloads.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is built from the program's directory, so the test doesn't depend on the
        // working directory or the library search path.
        probe = dlopen((ProgramDirectory() + "/libLoaderProbe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(probe, nullptr) << dlerror();
        reset = reinterpret_cast<void (*)()>(dlsym(probe, "ProbeReset"));
        setFailAttach = reinterpret_cast<void (*)(int)>(dlsym(probe, "ProbeSetFailAttach"));
        setDelayMs = reinterpret_cast<void (*)(int)>(dlsym(probe, "ProbeSetDelayMs"));
        maxOverlap = reinterpret_cast<int (*)()>(dlsym(probe, "ProbeMaxOverlap"));
        selfLookup = reinterpret_cast<void* (*)()>(dlsym(probe, "ProbeSelfLookup"));
        eventCount = reinterpret_cast<int (*)()>(dlsym(probe, "ProbeEventCount"));
        getEvent = reinterpret_cast<void (*)(int, DWORD*, DWORD*, HINSTANCE*)>(dlsym(probe, "ProbeGetEvent"));
        // Stops the test here if an export is missing, before a null function pointer could be
        // called.
        ASSERT_TRUE(reset && setFailAttach && setDelayMs && maxOverlap && selfLookup && eventCount && getEvent);
        reset();
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when the library may not have been
        // opened.
        if (probe) dlclose(probe);
    }

    // Reads the count once and then copies that many records, so call it when no other thread is
    // causing events.
    std::vector<Event> Events() const {
        std::vector<Event> events(static_cast<size_t>(eventCount()));
        for (size_t i = 0; i < events.size(); ++i)
            getEvent(static_cast<int>(i), &events[i].reason, &events[i].thread, &events[i].instance);
        return events;
    }

    void* probe = nullptr;
    void (*reset)() = nullptr;
    void (*setFailAttach)(int) = nullptr;
    void (*setDelayMs)(int) = nullptr;
    int (*maxOverlap)() = nullptr;
    void* (*selfLookup)() = nullptr;
    int (*eventCount)() = nullptr;
    void (*getEvent)(int, DWORD*, DWORD*, HINSTANCE*) = nullptr;
};

// Three loads under different spellings share one module and one attach, and the detach must wait
// for the third free.
TEST_F(Loader, AttachesOnceAndDetachesAtTheLastFree) {
    // DllMain runs on the thread that calls LoadLibraryA or FreeLibrary, so both events are
    // expected to carry this id.
    DWORD self = GetCurrentThreadId();
    HMODULE module = LoadLibraryA("LoaderProbe.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Events(), (std::vector<Event>{{DLL_PROCESS_ATTACH, self, module}}));
    // The attach could reach the loader again from inside DllMain.
    EXPECT_EQ(selfLookup(), dlsym(probe, "DllMain"));

    EXPECT_EQ(LoadLibraryA("loaderprobe"), module);
    EXPECT_EQ(LoadLibraryA("LoaderProbe"), module);
    EXPECT_EQ(Events().size(), 1u);

    // Both handles refer to one mapping of the library, so the addresses must be identical.
    EXPECT_EQ(GetProcAddress(module, "ProbeEventCount"), dlsym(probe, "ProbeEventCount"));
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    // A symbol of a library the probe links with is not the probe's export.
    EXPECT_EQ(GetProcAddress(module, "TlsAlloc"), nullptr);

    // These two frees bring the load count from 3 to 1, which may not cause an event yet.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(Events().size(), 1u);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(Events(),
              (std::vector<Event>{{DLL_PROCESS_ATTACH, self, module}, {DLL_PROCESS_DETACH, self, module}}));
    // The fixture's own handle still keeps the library mapped, so the refusal must come from the
    // loader's record of what is loaded.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(module, "ProbeEventCount"), nullptr);
    EXPECT_EQ(LoadLibraryA("NoSuchLibrary"), nullptr);
}

TEST_F(Loader, RefusedAttachDetachesAndLeavesNothingLoaded) {
    setFailAttach(1);
    EXPECT_EQ(LoadLibraryA("LoaderProbe"), nullptr);
    std::vector<Event> events = Events();
    // Fatal, because the next lines index into the list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].reason, DWORD{DLL_PROCESS_ATTACH});
    EXPECT_EQ(events[1].reason, DWORD{DLL_PROCESS_DETACH});

    // Nothing stayed loaded, so the next load attaches afresh.
    setFailAttach(0);
    reset();
    HMODULE module = LoadLibraryA("LoaderProbe");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Events(), (std::vector<Event>{{DLL_PROCESS_ATTACH, GetCurrentThreadId(), module}}));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Loader, LibraryWithoutDllMainLoads) {
    HMODULE module = LoadLibraryA("winplat.dll");
    ASSERT_NE(module, nullptr);
    auto alloc = reinterpret_cast<DWORD(WINAPI*)()>(GetProcAddress(module, "TlsAlloc"));
    ASSERT_NE(alloc, nullptr);
    // Allocating through the looked-up pointer and freeing by a direct call works only if both use
    // the same index table.
    DWORD index = alloc();
    EXPECT_LT(index, DWORD{TLS_MINIMUM_AVAILABLE});
    EXPECT_TRUE(TlsFree(index));
    EXPECT_TRUE(FreeLibrary(module));
}

struct NotifiedThread {
    // The start routine is a free function and can't reach the fixture, so the pointer is handed
    // over here.
    int (*eventCount)();
    // -1 means the routine never ran, which differs from running with no event recorded.
    int eventsAtStart = -1;
};

DWORD WINAPI CountEventsAtStart(LPVOID parameter) {
    auto* thread = static_cast<NotifiedThread*>(parameter);
    thread->eventsAtStart = thread->eventCount();
    return 0;
}

TEST_F(Loader, OnlyCreateThreadThreadsGetThreadAttachAndDetach) {
    HMODULE module = LoadLibraryA("LoaderProbe");
    ASSERT_NE(module, nullptr);
    // Discards the process attach from the load, so that the counts below cover thread events
    // only.
    reset();

    // Not started through CreateThread, so it must stay unannounced even though it calls into the
    // TLS functions.
    std::thread([] { TlsGetValue(0); }).join();
    EXPECT_EQ(Events().size(), 0u);

    NotifiedThread context{eventCount};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, CountEventsAtStart, &context, 0, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(context.eventsAtStart, 1) << "the attach comes before the start routine";
    // The list is read right after the wait, so the detach must be recorded before the thread's
    // handle is signalled.
    EXPECT_EQ(Events(), (std::vector<Event>{{DLL_THREAD_ATTACH, id, module}, {DLL_THREAD_DETACH, id, module}}));
    EXPECT_TRUE(FreeLibrary(module));
}

// With an empty body, the thread's work is little more than its attach and detach notifications.
DWORD WINAPI ReturnAtOnce(LPVOID) { return 0; }

TEST_F(Loader, DllMainCallsNeverOverlap) {
    HMODULE module = LoadLibraryA("LoaderProbe");
    ASSERT_NE(module, nullptr);
    reset();
    // Drawing out the DllMain calls makes an overlap likely to show if the loader allowed one.
    setDelayMs(10);
    constexpr int kThreads = 4;
    HANDLE threads[kThreads];
    DWORD ids[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, &ids[i]);
        // All the threads are started before the first wait, so that their notifications compete
        // with each other.
        ASSERT_NE(threads[i], nullptr);
    }
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    setDelayMs(0);
    EXPECT_EQ(maxOverlap(), 1);
    std::vector<Event> events = Events();
    // One attach and one detach for each of the 4 threads, so 8 in all.
    EXPECT_EQ(events.size(), size_t{2 * kThreads});
    for (DWORD id : ids) {
        // Events of different threads may be interleaved, so only the order within one thread is
        // checked. -1 stands for not found, and requiring detach to be greater than attach catches
        // a missing detach as well.
        int attach = -1, detach = -1;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].thread != id) continue;
            if (events[i].reason == DLL_THREAD_ATTACH) attach = static_cast<int>(i);
            if (events[i].reason == DLL_THREAD_DETACH) detach = static_cast<int>(i);
        }
        EXPECT_GE(attach, 0) << id;
        EXPECT_GT(detach, attach) << id;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

// --- Windows -------------------------------------------------------------------------------

TEST(Windows, ClientAreaFollowsTheWindowRectangle) {
    HWND window = CreateWindowExA(0, "PontrelTest", "Title", 0, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    RECT rect{-1, -1, -1, -1};
    ASSERT_TRUE(GetClientRect(window, &rect));
    // The client area is as large as the window itself, with nothing taken off for a frame, and
    // its origin is always (0, 0).
    EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<LONG>{0, 0, 300, 200}));
    POINT point{5, 6};
    ASSERT_TRUE(ClientToScreen(window, &point));
    // The window's position is added to the point: 10 + 5 = 15 and 20 + 6 = 26.
    EXPECT_EQ(point.x, 15);
    EXPECT_EQ(point.y, 26);

    ASSERT_TRUE(MoveWindow(window, -30, 40, 64, 32, TRUE));
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<LONG>{0, 0, 64, 32}));
    point = {5, 6};
    ASSERT_TRUE(ClientToScreen(window, &point));
    // Positions left of the screen's origin work the same way: -30 + 5 = -25.
    EXPECT_EQ(point.x, -25);
    EXPECT_EQ(point.y, 46);

    // A child sits in its parent's client area and goes with it.
    HWND child = CreateWindowExA(0, "PontrelTest", "", WS_CHILD, 7, 8, 16, 16, window, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, window);
    point = {0, 0};
    ASSERT_TRUE(ClientToScreen(child, &point));
    // The parent had moved before the child was created, so its new position counts: the child's
    // origin lies at (-23, 48).
    EXPECT_EQ(point.x, -30 + 7);
    EXPECT_EQ(point.y, 40 + 8);

    EXPECT_TRUE(DestroyWindow(window));
    // Only the parent was destroyed explicitly, yet the child must be gone too, and calls on
    // either handle must fail.
    for (HWND gone : {window, child}) {
        EXPECT_FALSE(IsWindow(gone));
        EXPECT_FALSE(DestroyWindow(gone));
        EXPECT_FALSE(MoveWindow(gone, 0, 0, 1, 1, FALSE));
        EXPECT_FALSE(GetClientRect(gone, &rect));
        EXPECT_FALSE(ClientToScreen(gone, &point));
    }
    EXPECT_FALSE(IsWindow(nullptr));
}

// --- Sleep ---------------------------------------------------------------------------------

TEST(Kernel, SleepCallsTheHookOnTheSleepingThreadThenSleeps) {
    // The hook runs on whichever thread is sleeping, so access to the list has to be serialised.
    std::mutex lock;
    std::vector<std::pair<DWORD, DWORD>> calls;
    platform::SetSleepHook([&](DWORD ms) {
        std::lock_guard<std::mutex> guard(lock);
        calls.emplace_back(ms, GetCurrentThreadId());
    });
    auto start = Clock::now();
    Sleep(30);
    // The hook is told about the sleep but doesn't replace it, so the full time must still pass.
    EXPECT_GE(Clock::now() - start, 30ms);
    DWORD otherId = 0;
    std::thread([&] {
        otherId = GetCurrentThreadId();
        Sleep(1);
    }).join();
    // The hook refers to locals of this test, so it must be removed before they go out of scope.
    platform::SetSleepHook(nullptr);
    // Made after the removal, so this call must not appear in the list below.
    Sleep(0);
    EXPECT_EQ(calls, (std::vector<std::pair<DWORD, DWORD>>{{30, GetCurrentThreadId()}, {1, otherId}}));
}

}  // namespace
