// The display driver's escape 0x1100: record sizes, results, failure
// injection, and the shared record really shared between processes.

#include "platform/control.h"
#include "platform/helvar/helvar_model.h"
#include "platform/win32/win32.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

constexpr int ChipEscape = 0x1100;
// Marks output words the driver left alone. A word counts as written only if its value differs
// from this one.
constexpr uint32_t Sentinel = 0xCDCDCDCDu;

// Keeps the low 32 bits, the width of an output word. The tests also turn such words back into
// pointers, so the memory they name must lie in the low 4 GiB of the process.
uint32_t Address(const volatile void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(const_cast<void*>(p)));
}

struct SubFunction {
    uint32_t number;
    int inBytes;
    int outBytes;  // what the call declares
    // Can exceed outBytes: 108 declares 4 bytes but gets 16, so a caller's buffer must be sized by
    // this field and not by the declared count.
    int written;   // what the display driver writes
};

// The records the driver sends, and what comes back.
constexpr SubFunction SubFunctions[] = {
    {100, 44, 4, 4},
    {102, 40, 12, 12},
    {107, 36, 0, 0},
    {108, 44, 4, 16},
};

class EscapeTest : public ::testing::Test {
   protected:
    void SetUp() override {
        window = CreateWindowExA(0, "Test", "", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        dc = GetDC(window);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override {
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
    // Sends a record of inBytes with the sub-function first; out holds 8 words of sentinel.
    int Send(uint32_t number, int inBytes, int outBytes, std::vector<uint32_t>* out, uint32_t word9 = 0) {
        // 64 bytes, enough for the largest size sent, 44 + 4 = 48.
        std::vector<uint32_t> in(16, 0);
        in[0] = number;
        // Byte offset 36, the last word of a 40-byte record. It must stay zero for the other
        // sub-functions.
        in[9] = word9;
        // Wipes the results of the previous call, so check those before sending again.
        out->assign(8, Sentinel);
        return ExtEscape(dc, ChipEscape, inBytes, reinterpret_cast<LPCSTR>(in.data()), outBytes,
                         reinterpret_cast<LPSTR>(out->data()));
    }
    HWND window = nullptr;
    HDC dc = nullptr;
};

TEST_F(EscapeTest, EachSubFunctionTakesItsRecordSizeAndWritesItsOutput) {
    for (const SubFunction& f : SubFunctions) {
        SCOPED_TRACE(f.number);
        std::vector<uint32_t> out;
        EXPECT_GT(Send(f.number, f.inBytes, f.outBytes, &out), 0);
        // Checks both directions: for 108, 16 / 4 = 4, so words 0 to 3 must change and words 4 to
        // 7 must not.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i] == Sentinel, i >= f.written / 4) << "word " << i;

        // The size must match exactly: for a 44-byte record, both 40 and 48 are refused with the
        // output untouched.
        for (int bytes : {f.inBytes - 4, f.inBytes + 4}) {
            EXPECT_EQ(Send(f.number, bytes, f.outBytes, &out), 0) << bytes << " bytes";
            EXPECT_EQ(out[0], Sentinel);
        }
        // 107 declares no output, and one byte less would be a negative size.
        if (f.outBytes) {
            EXPECT_EQ(Send(f.number, f.inBytes, f.outBytes - 1, &out), 0);
            EXPECT_EQ(out[0], Sentinel);
        }
        // Words after the sub-function are zero, but for the window word of 102.
        std::vector<uint32_t> in(11, 0);
        in[0] = f.number;
        // Sets the last word of the record: index 10 for 44 bytes, 8 for 36. For 102 it is index
        // 9, the window word, so that call alone succeeds.
        in[f.inBytes / 4 - 1] = 1;
        EXPECT_EQ(ExtEscape(dc, ChipEscape, f.inBytes, reinterpret_cast<LPCSTR>(in.data()), f.outBytes,
                            reinterpret_cast<LPSTR>(out.data())),
                  f.number == 102 ? 1 : 0);
    }
    std::vector<uint32_t> out;
    // An unknown sub-function is refused even with sizes that 100 accepts.
    EXPECT_EQ(Send(101, 44, 4, &out), 0);
    std::vector<uint32_t> in(11, 0);
    in[0] = 100;
    EXPECT_EQ(ExtEscape(dc, 0x1101, 44, reinterpret_cast<LPCSTR>(in.data()), 4, reinterpret_cast<LPSTR>(out.data())),
              0);
}

TEST_F(EscapeTest, ResultsNameTheApertureTheSharedRecordAndTheStatusShadow) {
    // The checks at the end index the log from zero, so calls logged earlier must go first.
    platform::ClearDisplayEscapeCalls();
    std::vector<uint32_t> out;
    ASSERT_GT(Send(100, 44, 4, &out), 0);
    EXPECT_EQ(out[0], Address(platform::ChipApertureBase()));

    ASSERT_GT(Send(102, 40, 12, &out, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))), 0);
    ASSERT_EQ(out[0], Address(platform::DisplayDriverSharedRecord()));
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0u);
    const auto* record = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(out[0]));
    EXPECT_EQ(record[0], 0u);  // lock word: no bit taken
    // The FIFO level (u32) and tag counter (u16) words sit in the same shared memory.
    for (uint32_t word : {record[2], record[3]}) {
        // The first 16 bytes are the record's own four words, so both addresses must fall after
        // them and within 4096 bytes of its start.
        EXPECT_GE(word, out[0] + 16);
        EXPECT_LT(word, out[0] + 4096);
    }
    EXPECT_EQ(record[2] % 4, 0u);
    EXPECT_EQ(record[3] % 2, 0u);

    ASSERT_GT(Send(108, 44, 4, &out), 0);
    EXPECT_EQ(out[0], Address(platform::DisplayStatusShadow()));
    EXPECT_EQ(out[3], HelvarFifoEntries);
    EXPECT_GE(out[3], 1u);
    EXPECT_LE(out[3], 0x1FFFFu);
    // Volatile forces a fresh read after each SetChipStatus call, which changes the word behind
    // the compiler's back.
    const auto* shadow = reinterpret_cast<const volatile uint32_t*>(static_cast<uintptr_t>(out[0]));
    EXPECT_EQ(shadow[0], HelvarStatusIdle);
    platform::SetChipStatus(HelvarStatusIdle | 5);
    EXPECT_EQ(shadow[0], HelvarStatusIdle | 5);
    platform::SetChipStatus(HelvarStatusIdle);

    // One above the 0x1FFFF limit checked earlier; the driver passes it on without clamping.
    platform::SetShadowFifoCapacity(0x20000);
    ASSERT_GT(Send(108, 44, 4, &out), 0);
    EXPECT_EQ(out[3], 0x20000u);
    platform::SetShadowFifoCapacity(HelvarFifoEntries);

    // Detach goes to the screen's device context.
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> detach(9, 0);
    detach[0] = 107;
    EXPECT_GT(ExtEscape(screen, ChipEscape, 36, reinterpret_cast<LPCSTR>(detach.data()), 0, nullptr), 0);
    ReleaseDC(nullptr, screen);

    const std::vector<platform::DisplayEscapeCall> calls = platform::DisplayEscapeCalls();
    // In order: 100, 102, 108, 108, 107. Another Send above would shift the indexes below.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].subFunction, 102u);
    EXPECT_EQ(calls[1].dc, dc);
    EXPECT_EQ(calls[1].window, window);
    EXPECT_EQ(calls[1].inBytes, 40);
    EXPECT_EQ(calls[1].outBytes, 12);
    EXPECT_EQ(calls[4].subFunction, 107u);
    EXPECT_EQ(calls[4].dc, screen);
    EXPECT_EQ(calls[4].escape, ChipEscape);
    EXPECT_EQ(calls[4].result, 1);
}

TEST_F(EscapeTest, InjectedFailuresRefuseOrAnswerZeros) {
    for (const SubFunction& f : SubFunctions) {
        SCOPED_TRACE(f.number);
        std::vector<uint32_t> out;
        platform::SetDisplayEscapeFault(f.number, platform::EscapeFault::Refuse);
        EXPECT_EQ(Send(f.number, f.inBytes, f.outBytes, &out), 0);
        EXPECT_EQ(out[0], Sentinel);
        platform::SetDisplayEscapeFault(f.number, platform::EscapeFault::ZeroOutput);
        // Reports success while zeroing every word it normally writes, so the result alone does
        // not tell a caller that the addresses are usable.
        EXPECT_EQ(Send(f.number, f.inBytes, f.outBytes, &out), 1);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i < f.written / 4 ? 0u : Sentinel) << "word " << i;
        // Faults are set per sub-function and last until cleared; the Send below proves normal
        // service is back.
        platform::SetDisplayEscapeFault(f.number, platform::EscapeFault::None);
        EXPECT_GT(Send(f.number, f.inBytes, f.outBytes, &out), 0);
    }
}

TEST_F(EscapeTest, SharedRecordIsOneMemoryForAForkedChild) {
    std::vector<uint32_t> out;
    ASSERT_GT(Send(102, 40, 12, &out), 0);
    auto* record = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(out[0]));
    // The record holds an address, which stays valid in the child because fork keeps the same
    // mappings.
    auto* level = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(record[2]));
    *level = 10;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Wait for the parent's owner bit, set after the fork; then take the
        // access bit, sign the record and move the level.
        for (int i = 0; i < 5000; ++i) {
            if (__atomic_load_n(&record[0], __ATOMIC_SEQ_CST) & 1) {
                __atomic_fetch_or(&record[0], 2u, __ATOMIC_SEQ_CST);
                __atomic_store_n(&record[1], static_cast<uint32_t>(getpid()), __ATOMIC_SEQ_CST);
                __atomic_fetch_add(level, 5u, __ATOMIC_SEQ_CST);
                // Leaves without returning to the test runner, which would otherwise go on running
                // tests in the child as well.
                _exit(0);
            }
            usleep(1000);
        }
        _exit(1);
    }
    // Must follow the fork: a bit set earlier would reach the child even in a private copy and
    // prove nothing about sharing.
    __atomic_fetch_or(&record[0], 1u, __ATOMIC_SEQ_CST);
    int status = 0;
    // Once the child has ended, its writes are complete and the plain reads below cannot race with
    // it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child never saw the parent's bit";
    // Parent's bit 1 plus child's bit 2; an atomic OR keeps both.
    EXPECT_EQ(__atomic_load_n(&record[0], __ATOMIC_SEQ_CST), 3u);
    EXPECT_EQ(record[1], static_cast<uint32_t>(child));
    EXPECT_EQ(*level, 15u);
    // The memory outlives this test, and another test expects a lock word of zero.
    record[0] = 0;
    record[1] = 0;
    *level = 0;
}

}  // namespace
