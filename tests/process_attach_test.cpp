// DllMain: the process and thread life of the driver. Every case runs in a
// process of its own, so the mode word and the first attach start fresh.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "chip/context_create.h"
#include "context/dispatch.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "platform/control.h"

// Calls DllMain directly with each of its four reasons and checks what it leaves behind: the mode
// word, the mutex, the TLS indexes, the default context and the slots of the calling thread.
// Attach and Detach stand in for the loader on the main thread, while OnNewThread supplies a
// second thread whose slots start empty. The platform functions choose the environment, make
// allocations or unhooking fail, and count live resources. Outside the failure cases a successful
// process attach comes first, since the thread calls work on the indexes and the default context
// it sets up.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace {

BOOL Attach() { return DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
BOOL Detach() { return DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

// Joins before returning, so globals the lambda changed can be read afterwards. An ASSERT inside
// the lambda leaves only the lambda; the calling test goes on.
template <typename F>
void OnNewThread(F f) {
    std::thread t(f);
    t.join();
}

// Only reads the slot, so null means this thread has had no set-up or has been detached.
ThreadBlock* ThisThreadBlock() { return static_cast<ThreadBlock*>(TlsGetValue(ThreadBlockSlot)); }

// Must run before the first attach: the mode word is built there and later registry changes do not
// alter it.
void SelectGLemu() {
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "ICDMode", "1");
    platform::SetCpuidEdx(1u << 14);
}

TEST(ProcessAttach, FullModeSetsUpTheProcessAndTheThread) {
    ASSERT_TRUE(Attach());
    EXPECT_EQ(ModeWord, 0xE0000121u);
    EXPECT_EQ(platform::LiveMutexCount(), 1);
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 3);  // two slots of the frame, one of the device
    // Slots are four bytes wide: slot 5, for example, gives 0x88 + 20 = 0x9C.
    EXPECT_EQ(CurrentContextTebOffset, 0x88u + 4 * CurrentContextSlot);

    ASSERT_NE(DefaultContext, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(DefaultContext) % 32, 0u);
    EXPECT_EQ(DefaultContext->Services.WglRecord, &DefaultContextRecord);
    EXPECT_EQ(DefaultContextRecord.Context, DefaultContext);
    EXPECT_EQ(DefaultContextRecord.Handle, 0u);
    EXPECT_EQ(DefaultContext->Hw.ModeWordCopy, ModeWord);

    EXPECT_EQ(CurrentContext(), DefaultContext);
    EXPECT_EQ(TlsGetValue(CurrentContextSlot), DefaultContext);
    EXPECT_EQ(GetDispatchBlock(), &DefaultContext->Dispatch);
    // Compares the whole table, so a single entry that differs from the null table fails the test.
    EXPECT_EQ(memcmp(&DefaultContext->Dispatch, &NullDispatchTable, sizeof(DispatchBlock)), 0);
    ASSERT_NE(ThisThreadBlock(), nullptr);
    EXPECT_EQ(ThisThreadBlock()->Hook, nullptr);

    // Saved before the detach to show that the pointer survives it, unlike WglMutex, which becomes
    // null.
    GLContext* shell = DefaultContext;
    ASSERT_TRUE(Detach());
    EXPECT_EQ(platform::LiveMutexCount(), 0);
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 0);
    EXPECT_EQ(WglMutex, nullptr);
    EXPECT_EQ(DefaultContext, shell);  // lives as long as the process
}

TEST(ProcessAttach, GLemuModeMakesEveryLaterCallANoOp) {
    SelectGLemu();
    ASSERT_TRUE(Attach());
    // Differs from the full-mode word 0xE0000121 only by 0x10000000, bit 28.
    EXPECT_EQ(ModeWord, 0xF0000121u);
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 0);
    EXPECT_EQ(platform::LiveMutexCount(), 0);
    EXPECT_EQ(DefaultContext, nullptr);

    // The registry no longer asks for it, but the word is never rebuilt.
    platform::RegistryClear();
    // Baseline for the repeated calls below: a block allocated and not released by any of them
    // would change the count.
    const int blocks = platform::LiveGlobalBlocks();
    OnNewThread([] {
        EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
        EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
    });
    EXPECT_TRUE(Attach());
    EXPECT_TRUE(Detach());
    // 77 is none of the four DllMain reasons, which run from 0 to 3.
    EXPECT_TRUE(DllMain(nullptr, 77, nullptr));
    EXPECT_EQ(ModeWord, 0xF0000121u);
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 0);
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
}

TEST(ProcessAttach, FailingDeviceAttachUndoesSlotsIndexesAndMutex) {
    // Leave exactly the two indexes of the frame free, so the device's fails.
    std::vector<DWORD> taken;
    // Drains the platform's indexes. A full attach takes three, so with two given back it is the
    // third allocation that fails.
    for (DWORD i; (i = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(i);
    TlsFree(taken.back());
    taken.pop_back();
    TlsFree(taken.back());
    taken.pop_back();

    EXPECT_FALSE(Attach());
    // Equality means that both frame indexes, taken before the failure, were given back.
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), static_cast<int>(taken.size()));
    EXPECT_EQ(platform::LiveMutexCount(), 0);
    EXPECT_EQ(WglMutex, nullptr);
    EXPECT_NE(DefaultContext, nullptr);  // the shell stays
    // The loader follows a failed attach with a detach; nothing is freed twice.
    EXPECT_TRUE(Detach());
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), static_cast<int>(taken.size()));

    // With room again, a second attach succeeds and reuses the shell.
    GLContext* shell = DefaultContext;
    // One index more, on top of the two returned by the failed attach, makes the three that a full
    // attach needs.
    TlsFree(taken.back());
    ASSERT_TRUE(Attach());
    EXPECT_EQ(DefaultContext, shell);
    EXPECT_EQ(CurrentContext(), shell);
}

TEST(ProcessAttach, FailedThreadBlockAllocationFailsTheAttach) {
    // The first allocation is the default context, the second the thread block.
    platform::FailGlobalAllocAfter(2);
    EXPECT_FALSE(Attach());
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 0);
    EXPECT_EQ(platform::LiveMutexCount(), 0);
}

TEST(ThreadAttach, SetsUpTheThreadAndDropsThePixelFormats) {
    ASSERT_TRUE(Attach());
    OnNewThread([] {
        // Cleared by hand so that the true value below can only come from the thread attach.
        PixelFormatListInvalid = false;
        ASSERT_TRUE(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
        EXPECT_TRUE(PixelFormatListInvalid);
        EXPECT_EQ(CurrentContext(), DefaultContext);
        ASSERT_NE(ThisThreadBlock(), nullptr);

        const int blocks = platform::LiveGlobalBlocks();
        ASSERT_TRUE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
        EXPECT_EQ(TlsGetValue(CurrentContextSlot), nullptr);
        EXPECT_EQ(TlsGetValue(ThreadBlockSlot), nullptr);
        // Exactly one block goes, the thread block; the default context is shared and stays.
        EXPECT_EQ(platform::LiveGlobalBlocks(), blocks - 1);
    });
}

TEST(ThreadAttach, FailedThreadBlockAllocationReturnsFalse) {
    ASSERT_TRUE(Attach());
    OnNewThread([] {
        // The default context exists already, so the thread block is the first allocation here,
        // hence 1 and not the 2 of the process attach.
        platform::FailGlobalAllocAfter(1);
        EXPECT_FALSE(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
        EXPECT_EQ(TlsGetValue(ThreadBlockSlot), nullptr);
    });
}

TEST(ThreadDetach, RemovesTheWindowHookAndKeepsTheSlotsWhenThatFails) {
    ASSERT_TRUE(Attach());
    OnNewThread([] {
        ASSERT_TRUE(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
        // An invented handle: being non-null is enough to make the detach unhook, and
        // SetUnhookResult decides the outcome.
        ThisThreadBlock()->Hook = reinterpret_cast<HHOOK>(0x1234);
        platform::SetUnhookResult(FALSE);
        EXPECT_FALSE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
        EXPECT_EQ(TlsGetValue(CurrentContextSlot), DefaultContext);
        EXPECT_NE(TlsGetValue(ThreadBlockSlot), nullptr);

        platform::SetUnhookResult(TRUE);
        EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
        // One call per detach: the failed one kept the hook, so the second could try again.
        EXPECT_EQ(platform::UnhookCallCount(), 2);
        EXPECT_EQ(TlsGetValue(CurrentContextSlot), nullptr);
    });
}

TEST(ThreadState, ThreadThatPredatesTheLibraryGetsTheDefaultContext) {
    ASSERT_TRUE(Attach());
    OnNewThread([] {
        EXPECT_EQ(CurrentContext(), nullptr);  // no thread attach reached it
        // Does the missing thread set-up on demand, filling both the context slot and the thread
        // block.
        EXPECT_EQ(GetCurrentContextEnsured(), DefaultContext);
        EXPECT_EQ(CurrentContext(), DefaultContext);
        EXPECT_NE(ThisThreadBlock(), nullptr);
    });
}

TEST(ThreadState, GLCallsOnAThreadWithoutAContextDoNothing) {
    ASSERT_TRUE(Attach());
    OnNewThread([] {
        // Straight through the entry thunks, before any thread set-up.
        DispatchBegin(0x0004);
        DispatchVertex3f(1.0f, 2.0f, 3.0f);
        DispatchEnd();
        GLdouble cull[4] = {0, 0, 1, 0};
        DispatchCullParameterdvSGI(0x81AA, cull);
        EXPECT_EQ(DispatchGetError(), 0u);
        // The slot started out null on this thread, so the thunks themselves must have led to the
        // set-up.
        EXPECT_EQ(CurrentContext(), DefaultContext);
    });
    // The default context is shared between threads, so an error recorded on the other thread
    // would still be visible here.
    EXPECT_EQ(DefaultContext->ErrorCode, 0u);
}

}  // namespace
