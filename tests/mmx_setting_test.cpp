// The MMX decision: "__GL_FORCE_MMX" can forbid MMX or leave it to the
// processor, never force it on one that lacks it; the value is read with a
// bounded conversion. The MMX fill is generated once, and threads that ask
// for it together all get the finished routine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "codegen/mmx_detect.h"
#include "codegen/mmx_fill.h"
#include "platform/control.h"

namespace {

constexpr uint32_t WithMMX = 1u << 23;

TEST(MmxSetting, TheSettingForbidsOrDefersToTheProcessor) {
    struct Case {
        const char* forced;
        uint32_t edx;
        int32_t decision;
    } cases[] = {
        {nullptr, WithMMX, 1},
        {nullptr, 0, 0},
        {nullptr, ~WithMMX, 0},
        {"0", WithMMX, 0},
        {"  +0", WithMMX, 0},
        {"1", WithMMX, 1},
        {"1", 0, 0},  // no MMX to turn on
        {"-7", WithMMX, 1},
        {"-7", 0, 0},
        {"yes", WithMMX, 0},  // no number: 0
        {"", WithMMX, 0},
        {"12abc", WithMMX, 1},
        {"99999999999999999999999999999", WithMMX, 1},
        {"99999999999999999999999999999", 0, 0},
        {"-99999999999999999999999999999", WithMMX, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? c.forced : "(unset)");
        EXPECT_EQ(DecideMMX(c.forced, c.edx), c.decision) << std::hex << c.edx;
    }
}

// Once per process, from the processor the platform reports.
TEST(MmxSetting, ForcingOnAProcessorWithoutMMXLeavesItOff) {
    platform::SetCpuidEdx(0);
    setenv("__GL_FORCE_MMX", "1", 1);
    EXPECT_EQ(IsMMXAvailable(), 0);
    platform::SetCpuidEdx(WithMMX);
    EXPECT_EQ(IsMMXAvailable(), 0);  // decided
    platform::ClearCpuidEdx();
}

TEST(MmxSetting, ThreadsAskingForTheFillTogetherAllGetTheFinishedRoutine) {
    constexpr int Threads = 8;
    std::vector<const void*> got(Threads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) threads.emplace_back([&got, i] { got[size_t(i)] = PrepareMMXFill(nullptr); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (const void* entry : got) EXPECT_EQ(entry, got[0]);
    uint32_t words[3] = {0, 0, 0};
    CallMMXFill(got[Threads - 1], reinterpret_cast<uint8_t*>(words), 0x01020304u, 2);
    EndMMXFill();
    EXPECT_EQ(words[0], 0x01020304u);
    EXPECT_EQ(words[1], 0x01020304u);
    EXPECT_EQ(words[2], 0u);
}

}  // namespace
