// The emulation's frame: its entry table, extension names, pixel format,
// context creation and deletion, seen through a recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "call_with_words.h"
#include "context/dispatch.h"
#include "frame/thread_state.h"
#include "glemu/glemu_entries.h"
#include "glemu/glemu_frame.h"
#include "glemu_fake_device.h"
#include "include/icd_interface.h"
#include "platform/control.h"

// Calls the emulation's entry points directly and judges them by what reaches a recording device,
// read back from its log with CallsTo and StateValue. The fixture resets that device before each
// test, which empties the log and makes every slot succeed; failure cases then set one slot's
// result to 0. The usual path is to open a window, create a context, examine the logged calls in
// order and delete the context. This declaration lets the last test reach the driver's own entry,
// which hands out the table checked in the first.
DRV_EXPORT const DispatchBlock* WINAPI DrvSetContext(HDC dc, DHGLRC handle, PFN_SETPROCTABLE callback);

namespace {

using namespace platform;

using fake_device::CallsTo;
using fake_device::The;

// The number the fake crvOpen logs itself under, well above the device's 64 slots, so it cannot be
// mistaken for one of them.
enum : uint32_t { OpenCall = 1000 };

// Slots of the entries that do work, and of those that only return zero.
const std::set<uint32_t> RealSlots = {240, 307, 241, 203, 13, 20, 29, 30, 36, 152, 327, 245, 211, 288,
                                      214, 215, 289, 262, 275, 290, 291, 293, 296, 173, 297, 298, 300, 302,
                                      177, 184, 183, 178, 333, 304, 305, 7, 43, 104, 128, 136, 137};
// These go through the same zero-return check as the stubs but are left out of the tally by
// argument bytes.
const std::set<uint32_t> ReturnZeroSlots = {261, 196, 5, 287, 330, 286, 322};

struct EntryInfo {
    uint32_t Slot, Bytes;
    const char* Name;
};
// Makes one row per entry in the shared list, so a new entry is tested without being added here by
// hand.
#define GLEMU_TEST_ENTRY(stem, slot, bytes, passThrough, ret, params) {slot, bytes, "gl" #stem},
const EntryInfo Entries[] = {PONTREL_ENTRIES(GLEMU_TEST_ENTRY)};
#undef GLEMU_TEST_ENTRY

const void* TableSlot(uint32_t slot) {
    return reinterpret_cast<const void*>(GetGLemuProcTable()->Slots[slot]);
}

class GLemuFrame : public ::testing::Test {
protected:
    void SetUp() override { fake_device::Reset(); }

    HWND OpenWindow(int x, int y, int width, int height) {
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
        return window;
    }
    // The screen size is set first, so the window made at 0, 0 covers the screen exactly, which is
    // what leads to full-screen mode.
    HWND OpenScreenWindow(int width, int height) {
        SetScreenSize(width, height);
        return OpenWindow(0, 0, width, height);
    }

    HWND window = nullptr;
    HDC dc = nullptr;
};

TEST_F(GLemuFrame, TableHoldsTheCoreCountAndStubsRemoveExactlyTheirArguments) {
    EXPECT_EQ(GetGLemuProcTable()->Count, 336u);
    // Every core entry, given zero words and no device, returns with the stack
    // balanced and touches no device.
    for (const EntryInfo& e : Entries) {
        // Slots from 336 on lie past the end of the core table, and reading them would run outside
        // it.
        if (e.Slot >= 336) continue;
        uint32_t words[16] = {};
        uint32_t eax = 1;
        EXPECT_EQ(CallWithWords(TableSlot(e.Slot), words, e.Bytes / 4, &eax), 0) << e.Name;
    }
    EXPECT_TRUE(The().Log.empty());

    // The stubs by argument bytes, as the emulation's table lists them.
    const std::map<uint32_t, uint32_t> expected = {{0, 7},   {4, 101}, {8, 50},  {12, 65}, {16, 33}, {20, 5},
                                                   {24, 10}, {28, 4},  {32, 10}, {40, 2},  {56, 1}};
    // The expected tallies add up to 288. With the 7 slots that return zero and the 41 that do
    // work, that accounts for all 336 entries.
    std::map<uint32_t, uint32_t> counts;
    const uint32_t pattern[16] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666,
                                  0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC,
                                  0xDDDDDDDD, 0xEEEEEEEE, 0x12345678, 0x9ABCDEF0};
    for (const EntryInfo& e : Entries) {
        if (e.Slot >= 336 || RealSlots.count(e.Slot)) continue;
        if (!ReturnZeroSlots.count(e.Slot)) ++counts[e.Bytes];
        // Starts at 1, so a stub that leaves eax alone is caught as well as one that returns an
        // argument.
        uint32_t eax = 1;
        EXPECT_EQ(CallWithWords(TableSlot(e.Slot), pattern, e.Bytes / 4, &eax, 4), 0) << e.Name;
        EXPECT_EQ(eax, 0u) << e.Name;
    }
    EXPECT_EQ(counts, expected);
    EXPECT_TRUE(The().Log.empty());
}

struct ProcCase {
    const char* Name;
    const void* Proc;
};

TEST_F(GLemuFrame, ExtensionNamesMatchByteForByte) {
    const ProcCase cases[] = {
        {"glColorTableEXT", reinterpret_cast<const void*>(&GLemuColorTableEXT)},
        {"3DFX_set_global_palette", reinterpret_cast<const void*>(&GLemuSet3dfxGlobalPalette)},
        {"glPointParameterfEXT", reinterpret_cast<const void*>(&GLemu_glPointParameterfEXT)},
        {"glPointParameterfvEXT", reinterpret_cast<const void*>(&GLemu_glPointParameterfvEXT)},
        {"glPointParametersfEXT", reinterpret_cast<const void*>(&GLemu_glPointParameterfEXT)},
        {"glPointParametersfvEXT", reinterpret_cast<const void*>(&GLemu_glPointParameterfvEXT)},
        {"XXX", nullptr},
        {"glpointparameterfEXT", nullptr},
        {"glColorTableEXT ", nullptr},
        {"glColorTable", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const ProcCase& c : cases)
        EXPECT_EQ(reinterpret_cast<const void*>(GLemuGetProcAddress(c.Name)), c.Proc) << (c.Name ? c.Name : "null");
    EXPECT_NE(GLemuGetProcAddress("glColorTableEXT"), nullptr);
}

TEST_F(GLemuFrame, OnePixelFormatWrittenOnlyWhenTheWholeDescriptionFits) {
    PIXELFORMATDESCRIPTOR pfd;
    EXPECT_EQ(GLemuDescribePixelFormat(nullptr, 1, 40, nullptr), 1);
    // Both sizes fall short of the 40-byte structure, 39 by a single byte. The 0xAB fill shows
    // whether anything was written.
    for (UINT bytes : {0u, 39u}) {
        std::memset(&pfd, 0xAB, sizeof pfd);
        EXPECT_EQ(GLemuDescribePixelFormat(nullptr, 1, bytes, &pfd), 1);
        EXPECT_EQ(pfd.nSize, 0xABABu) << bytes;
    }
    // The index makes no difference: 0, 7 and -3 are answered just like 1.
    for (int32_t index : {1, 0, 7, -3}) {
        std::memset(&pfd, 0xAB, sizeof pfd);
        EXPECT_EQ(GLemuDescribePixelFormat(nullptr, index, 40, &pfd), 1);
        PIXELFORMATDESCRIPTOR expected;
        // memcmp looks at all 40 bytes, so the fields not set below are also checked, as zero.
        std::memset(&expected, 0, sizeof expected);
        expected.nSize = 40;
        expected.nVersion = 1;
        expected.dwFlags = 0x425;
        expected.iPixelType = 0;
        expected.cColorBits = 16;
        // 5 red, 6 green and 5 blue bits make up the 16: red starts at bit 11, green at bit 5 and
        // blue at bit 0.
        expected.cRedBits = 5;
        expected.cRedShift = 11;
        expected.cGreenBits = 6;
        expected.cGreenShift = 5;
        expected.cBlueBits = 5;
        expected.cDepthBits = 16;
        EXPECT_EQ(std::memcmp(&pfd, &expected, sizeof pfd), 0) << index;
    }
}

TEST_F(GLemuFrame, WindowedCreationOpensAtTheClientSizeAndEntersAScene) {
    OpenWindow(40, 30, 300, 200);
    // The device has to be opened at the client size, which can be smaller than the 300 x 200
    // window with its frame.
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    const auto& log = The().Log;
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].Slot, OpenCall);
    EXPECT_EQ(log[1].Slot, 2u);
    EXPECT_EQ(log[1].A, reinterpret_cast<uintptr_t>(window));
    EXPECT_EQ(log[1].B, 0u);
    EXPECT_EQ(log[1].C, 0u);
    EXPECT_EQ(log[1].D, uintptr_t(client.right));
    EXPECT_EQ(log[1].E, uintptr_t(client.bottom));
    EXPECT_EQ(log[2].Slot, 7u);
    EXPECT_EQ(log[2].A, 19u);  // no third buffer in a window
    EXPECT_EQ(log[3].Slot, 8u);
    EXPECT_EQ(log[3].A, 1u);
    // Clear, flip, clear, both buffers.
    EXPECT_EQ(CallsTo(9).size(), 1u);
    ASSERT_EQ(CallsTo(11).size(), 2u);
    for (const DeviceCall& c : CallsTo(11)) EXPECT_EQ(c.A, 18u);
    EXPECT_TRUE(CallsTo(5).empty());
    // Viewport over the whole client area, rows counted from the top.
    EXPECT_EQ(fake_device::StateValue(45), 0);
    EXPECT_EQ(fake_device::StateValue(46), 0);
    // The right and bottom limits are inclusive, hence one less than the size.
    EXPECT_EQ(fake_device::StateValue(47), client.right - 1);
    EXPECT_EQ(fake_device::StateValue(48), client.bottom - 1);
    EXPECT_EQ(fake_device::StateValue(51), 1);
    EXPECT_EQ(fake_device::StateValue(28), 0);
    EXPECT_EQ(fake_device::StateValue(49), 1);
    EXPECT_EQ(log.back().Slot, 27u);  // ends inside a scene
    EXPECT_EQ(GLemuState.TripleBuffer, 0u);
    EXPECT_EQ(GLemuState.FullScreen, 0u);
    EXPECT_TRUE(MessageBoxes().empty());
}

struct ScreenCase {
    int Width, Height;
    uint32_t Mode, Buffers;
};

TEST_F(GLemuFrame, AWindowCoveringTheScreenRunsFullScreenInTheModeOfItsWidth) {
    // Three buffers when three colour buffers and the depth buffer fit 8 MB.
    const ScreenCase cases[] = {{512, 384, 1, 23}, {640, 480, 3, 23}, {800, 600, 4, 23}, {1024, 768, 9, 19}};
    for (const ScreenCase& c : cases) {
        // Needed on each round, because the counts below are for one creation only.
        fake_device::Reset();
        OpenScreenWindow(c.Width, c.Height);
        ASSERT_EQ(GLemuCreateContext(dc), 1u) << c.Width;
        const auto open = CallsTo(5);
        ASSERT_EQ(open.size(), 1u) << c.Width;
        EXPECT_EQ(open[0].A, reinterpret_cast<uintptr_t>(window));
        EXPECT_EQ(open[0].B, c.Mode) << c.Width;
        ASSERT_EQ(CallsTo(7).size(), 1u);
        EXPECT_EQ(CallsTo(7)[0].A, c.Buffers) << c.Width;
        // A third buffer is flipped and cleared once more.
        EXPECT_EQ(CallsTo(9).size(), c.Buffers == 23 ? 2u : 1u) << c.Width;
        // Every buffer is cleared once with a flip between one and the next, so three buffers take
        // three clears and two flips, and two take two and one.
        EXPECT_EQ(CallsTo(11).size(), c.Buffers == 23 ? 3u : 2u) << c.Width;
        EXPECT_EQ(fake_device::StateValue(47), c.Width - 1);
        EXPECT_EQ(fake_device::StateValue(48), c.Height - 1);
        EXPECT_EQ(GLemuDeleteContext(1), TRUE);
        DestroyWindow(window);
    }
}

struct FailureCase {
    const char* Name;
    // The device slot made to return 0. For the width case nothing on the device fails; there is
    // just no mode for 1152.
    uint32_t FailSlot;  // 0: an unsupported width instead
};

TEST_F(GLemuFrame, AFailedCreationClosesTheDeviceItOpenedAndTheNextOpensAFreshOne) {
    const FailureCase cases[] = {{"width", 0}, {"windowed open", 2}, {"buffers", 7}, {"configure", 8}};
    for (const FailureCase& c : cases) {
        fake_device::Reset();
        ClearMessageBoxes();
        if (c.FailSlot == 0)
            OpenScreenWindow(1152, 864);
        else
            OpenWindow(10, 10, 200, 100);
        if (c.FailSlot) The().Result[c.FailSlot] = 0;
        EXPECT_EQ(GLemuCreateContext(dc), 0u) << c.Name;
        ASSERT_FALSE(The().Log.empty());
        EXPECT_EQ(The().Log.back().Slot, 0u) << c.Name;  // closed last
        EXPECT_EQ(CallsTo(27).size(), 0u) << c.Name;
        // Only a failed device call is reported through slot 1. In the width case none failed, so
        // there is nothing to report.
        if (c.FailSlot) EXPECT_EQ(CallsTo(1).size(), 1u) << c.Name;  // the failure was reported
        const auto boxes = MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.Name;
        EXPECT_EQ(boxes[0].text, "Unable to Init hardware");
        EXPECT_EQ(boxes[0].caption, "GLemu error");
        EXPECT_EQ(boxes[0].type, MB_ICONHAND);
        EXPECT_EQ(boxes[0].owner, window);
        // Calls after the failure reach no device.
        const size_t calls = The().Log.size();
        GLemu_glEnable(GL_DEPTH_TEST);
        GLemu_glClear(GL_COLOR_BUFFER_BIT);
        GLemuSwapBuffers(dc);
        EXPECT_EQ(The().Log.size(), calls) << c.Name;
        DestroyWindow(window);

        The().Result.fill(1);
        // Reset does not clear Opens, so the count is compared with its value just before and not
        // with a fixed number.
        const int opens = The().Opens;
        OpenWindow(10, 10, 200, 100);
        EXPECT_EQ(GLemuCreateContext(dc), 1u) << c.Name;
        EXPECT_EQ(The().Opens, opens + 1);
        // The log still holds the failed attempt, so slot 2 appears twice. In the width case the
        // first attempt never got to a windowed open, which leaves one.
        EXPECT_EQ(CallsTo(2).size(), c.FailSlot ? 2u : 1u) << c.Name;
        GLemuDeleteContext(1);
        DestroyWindow(window);
    }
}

TEST_F(GLemuFrame, AFailedOpenShowsTheMessageAndCallsNoDevice) {
    OpenWindow(10, 10, 200, 100);
    // Any result but 0 makes crvOpen return without handing over a device, so the open itself
    // stays the only entry in the log.
    The().OpenResult = 5;
    EXPECT_EQ(GLemuCreateContext(dc), 0u);
    ASSERT_EQ(The().Log.size(), 1u);
    EXPECT_EQ(The().Log[0].Slot, OpenCall);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, "Unable to Init hardware");
    GLemu_glShadeModel(GL_FLAT);
    EXPECT_EQ(GLemuDeleteContext(0), TRUE);
    EXPECT_EQ(The().Log.size(), 1u);
}

TEST_F(GLemuFrame, DeletionEndsTheSceneRestoresTheDisplaysRampAndCloses) {
    uint32_t before[256];
    // The exclusive or makes this ramp differ from a plain rising one, so putting back a default
    // instead of the saved ramp would fail.
    for (uint32_t i = 0; i < 256; ++i) before[i] = i * 0x010101u ^ 0x00300000u;
    // Must be in place before the context is created, so that it is the ramp the display had
    // beforehand.
    std::memcpy(The().DisplayRamp, before, sizeof before);
    OpenWindow(0, 0, 320, 240);
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    const size_t created = The().Log.size();
    EXPECT_EQ(GLemuDeleteContext(1), TRUE);
    const auto& log = The().Log;
    ASSERT_GE(log.size(), created + 3);
    // The first call after creation has to end the scene that creation left open; the ramp comes
    // next to last and the close last.
    EXPECT_EQ(log[created].Slot, 28u);
    EXPECT_EQ(log.back().Slot, 0u);
    EXPECT_EQ(log[log.size() - 2].Slot, 42u);
    ASSERT_FALSE(The().LoadedRamps.empty());
    EXPECT_EQ(The().LoadedRamps.back(), std::vector<uint32_t>(before, before + 256));

    // Nothing after the deletion reaches the device, a second deletion included.
    const size_t deleted = log.size();
    GLemu_glEnable(GL_BLEND);
    GLemu_glViewport(0, 0, 10, 10);
    GLemuSwapBuffers(dc);
    EXPECT_EQ(GLemuDeleteContext(1), TRUE);
    EXPECT_EQ(The().Log.size(), deleted);
}

TEST_F(GLemuFrame, AnAllocationTheHeapCannotGiveFailsAndTheProcessGoesOn) {
    EXPECT_EQ(GLemuAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(GLemuAlloc(0x80000000u), nullptr);
    void* small = GLemuAlloc(64);
    ASSERT_NE(small, nullptr);
    // Writing to all 64 bytes shows that the block can really be used after the two refusals.
    std::memset(small, 0, 64);
    GLemuFree(small);
}

TEST_F(GLemuFrame, SetContextHandsOutTheTableOnlyForACreatedContext) {
    ModeWord = ModeWordGLemu;
    OpenWindow(0, 0, 320, 240);
    EXPECT_EQ(DrvSetContext(dc, 0, nullptr), nullptr);
    // 1 is the value GLemuCreateContext returns on success and 0 the one it returns on failure, so
    // a failed creation passed on here gets no table.
    EXPECT_EQ(DrvSetContext(dc, 1, nullptr), GetGLemuProcTable());
    // ModeWord is global, so it is put back for the tests that run after this one.
    ModeWord = 0;
}

}  // namespace
