// The emulation against the Coravel device model: creation and deletion in
// the model's call log, the model's state table after the state entries,
// and nothing reaching a device that is not open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glemu/glemu_entries.h"
#include "glemu/glemu_frame.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "include/icd_interface.h"
#include "platform/control.h"

// Runs the emulation's context calls and GL entries against the device model, then compares the
// model's call log, state table and view with fixed expectations. The tests open a window through
// the fixture, create the context as handle 1, and empty the log wherever only the later calls
// matter. The log and the model's settings are shared by the whole program, so the order of
// setting, creating, clearing and checking counts. The macro declares each driver export in the
// list, which lets the last test enter through the driver instead of the emulation.
#define GLEMU_TEST_DECLARE_EXPORT(ret, name, params) DRV_EXPORT ret WINAPI name params;
PONTREL_ICD_EXPORTS(GLEMU_TEST_DECLARE_EXPORT)
#undef GLEMU_TEST_DECLARE_EXPORT

namespace {

using namespace platform;

// Keeps only the names, in call order; arguments are not compared, so a test that cares about them
// must read the state table or the view.
std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const CoravelCall& c : CoravelCalls()) names.push_back(c.name);
    return names;
}

// An empty refusal means the model accepted the call. Only calls since the last clear are covered,
// and an empty log passes.
void ExpectNoRefusals() {
    for (const CoravelCall& c : CoravelCalls()) EXPECT_EQ(c.refusal, "") << c.name;
}

// Multiplying by 0x010101 copies the index into three bytes: entry 2 is 0x020202 and entry 255 is
// 0xFFFFFF.
std::vector<uint32_t> IdentityRamp() {
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i * 0x010101u;
    return ramp;
}

class GLemuModel : public ::testing::Test {
protected:
    // Creates no context, so a test can still arrange defaults or failures that creation has to
    // meet.
    void Open(int x, int y, int width, int height) {
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
    }
    HWND window = nullptr;
    HDC dc = nullptr;
};

TEST_F(GLemuModel, WindowedCreationAndDeletionInTheCallLog) {
    Open(30, 30, 256, 128);
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    // The whole log is compared, so one extra, lost or reordered call during creation fails the
    // test.
    const std::vector<std::string> created = {
        "crvOpen",  "OpenWindowed",  "CreateBuffers", "ConfigureBuffers", "Clear",    "Flip",
        "Clear",    "SetGamma",      "SetGamma",      "SetGamma",         "SetState", "SetState",
        "SetState", "SetState",      "CreatePalette", "CreateTexture",    "SetState", "SetState",
        "SetState", "SetState",      "BeginScene"};
    EXPECT_EQ(CallNames(), created);
    ExpectNoRefusals();
    const CoravelDeviceView view = CoravelView();
    EXPECT_TRUE(view.opened);
    EXPECT_FALSE(view.fullScreen);
    EXPECT_EQ(view.buffers, 2);
    EXPECT_TRUE(view.inScene);
    // The gamma of 1.2 is in force while the device is open.
    EXPECT_NE(CoravelGammaRamp(), IdentityRamp());

    ClearCoravelCalls();
    EXPECT_EQ(GLemuDeleteContext(1), TRUE);
    // The sprite texture and the palette go before the device.
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"EndScene", "FreeTexture", "FreePalette", "SetGamma", "Close"}));
    ExpectNoRefusals();
    EXPECT_TRUE(CoravelView().closed);
    // The display gets back the ramp it had before the open.
    EXPECT_EQ(CoravelGammaRamp(), IdentityRamp());
}

TEST_F(GLemuModel, StateEntriesSetTheModelsStatesOverHostileDefaults) {
    // Switched on before creation so that the device starts from these defaults, and off again at
    // the end.
    SetCoravelHostileDefaults(true);
    Open(0, 0, 200, 100);
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    // The factors are given while blending is about to go off. States 18 and 19 must then read 1
    // and 0, and the factors reappear only at the later enable.
    GLemu_glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLemu_glDisable(GL_BLEND);
    GLemu_glDepthFunc(GL_LEQUAL);
    GLemu_glDepthMask(GL_TRUE);
    GLemu_glDisable(GL_ALPHA_TEST);
    GLemu_glDisable(GL_CULL_FACE);
    GLemu_glShadeModel(GL_SMOOTH);
    GLemu_glViewport(10, 20, 50, 40);
    // GL counts y from the bottom and the model from the top, so the expected rows depend on the
    // height. With y 20 and height 40 they run from h - 60 to h - 21, both included; columns run
    // from 10 to 59.
    const uint32_t h = uint32_t(CoravelView().height);
    const std::pair<uint32_t, uint32_t> expected[] = {
        {18, 1}, {19, 0}, {37, 3}, {38, 1}, {21, 0}, {50, 4}, {27, 16},
        {45, 10}, {46, h - 60}, {47, 59}, {48, h - 21}, {51, 1}, {28, 0}, {49, 1}};
    for (const auto& [number, value] : expected) EXPECT_EQ(CoravelState(number), value) << number;
    GLemu_glEnable(GL_BLEND);
    EXPECT_EQ(CoravelState(18), 4u);
    EXPECT_EQ(CoravelState(19), 5u);
    ExpectNoRefusals();
    GLemuDeleteContext(1);
    SetCoravelHostileDefaults(false);
}

TEST_F(GLemuModel, NothingReachesTheDeviceBeforeCreationOrAfterDeletion) {
    Open(0, 0, 200, 100);
    GLemu_glEnable(GL_DEPTH_TEST);
    GLemu_glClear(GL_COLOR_BUFFER_BIT);
    GLemuSwapBuffers(dc);
    GLemuDeleteContext(0);
    EXPECT_TRUE(CoravelCalls().empty());

    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    GLemuDeleteContext(1);
    ClearCoravelCalls();
    GLemu_glViewport(0, 0, 10, 10);
    GLemu_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLemuSwapBuffers(dc);
    GLemuDeleteContext(1);
    EXPECT_TRUE(CoravelCalls().empty());
}

TEST_F(GLemuModel, AFailedBufferSetUpClosesTheDeviceAndTheNextCreationOpensAnother) {
    Open(0, 0, 200, 100);
    // Armed before the first creation and not reset before the second, which must succeed, so the
    // first attempt has to use the failure up.
    SetCoravelFailure(7, 1);
    EXPECT_EQ(GLemuCreateContext(dc), 0u);
    EXPECT_TRUE(CoravelView().closed);
    ClearCoravelCalls();
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    EXPECT_NE(CoravelLastDevice(), nullptr);
    // A log starting with the open call shows that a new device was opened and the closed one was
    // not reused.
    EXPECT_EQ(CallNames().front(), "crvOpen");
    EXPECT_TRUE(CoravelView().opened);
    EXPECT_FALSE(CoravelView().closed);
    ExpectNoRefusals();
    GLemuDeleteContext(1);
}

TEST_F(GLemuModel, TheDriversExportsServeTheEmulationWhenTheModeWordSelectsIt) {
    ModeWord = ModeWordGLemu;
    Open(0, 0, 200, 100);
    PIXELFORMATDESCRIPTOR pfd = {};
    EXPECT_EQ(DrvDescribePixelFormat(dc, 1, sizeof pfd, &pfd), 1);
    EXPECT_EQ(pfd.cColorBits, 16);
    EXPECT_EQ(pfd.cDepthBits, 16);
    const DHGLRC handle = DrvCreateContext(dc);
    ASSERT_EQ(handle, 1u);
    EXPECT_TRUE(CoravelView().opened);
    EXPECT_EQ(DrvSetContext(dc, handle, nullptr), GetGLemuProcTable());
    EXPECT_EQ(DrvSetContext(dc, 0, nullptr), nullptr);
    // Leaves only the swap's own calls: the scene is ended before the flip and a new one begun
    // after it, ready for the next drawing.
    ClearCoravelCalls();
    EXPECT_EQ(DrvSwapBuffers(dc), TRUE);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"EndScene", "Flip", "BeginScene"}));
    EXPECT_EQ(DrvDeleteContext(handle), TRUE);
    EXPECT_TRUE(CoravelView().closed);
    ModeWord = 0;
}

}  // namespace
