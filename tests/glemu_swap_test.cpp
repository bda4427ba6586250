// The emulation's swap: the frame is flipped between scenes, and a pending
// tint brightens the gamma ramp for one frame.
#include <gtest/gtest.h>

#include <vector>

#include "glemu/glemu_frame.h"
#include "glemu_fake_device.h"
#include "platform/control.h"

namespace {

using namespace platform;
using fake_device::CallsTo;
using fake_device::The;

// Lists every logged call in order, so comparing the whole list also catches a call that should
// not be there.
std::vector<uint32_t> Slots() {
    std::vector<uint32_t> slots;
    for (const DeviceCall& c : The().Log) slots.push_back(c.Slot);
    return slots;
}

class GLemuSwap : public ::testing::Test {
protected:
    // The tests call this themselves because they differ in the kind of window: one that fills a
    // 640 by 480 screen gets tinting, a smaller one does not.
    void Create(bool fullScreen) {
        fake_device::Reset();
        // A plain ramp, with entry i holding i in all three channels, so any change by a tint is
        // easy to compute.
        for (uint32_t i = 0; i < 256; ++i) The().DisplayRamp[i] = i * 0x010101u;
        RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "WV", "OFF");
        if (fullScreen) SetScreenSize(640, 480);
        HWND window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 0, 0, fullScreen ? 640 : 300, fullScreen ? 480 : 200, nullptr,
                                      nullptr, nullptr, nullptr);
        dc = GetDC(window);
        ASSERT_EQ(GLemuCreateContext(dc), 1u);
        The().Log.clear();
        The().LoadedRamps.clear();
    }
    HDC dc = nullptr;
};

TEST_F(GLemuSwap, ASwapFlipsBetweenScenes) {
    Create(false);
    EXPECT_EQ(GLemuSwapBuffers(dc), TRUE);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{28, 9, 27}));
    // A refused flip is reported.
    The().Log.clear();
    The().Result[9] = 0;
    GLemuSwapBuffers(dc);
    // The refusal is reported through slot 1, and the scene is still entered again afterwards.
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{28, 9, 1, 27}));
}

TEST_F(GLemuSwap, ATintBrightensOneFrameAndTheNextSwapRestoresTheBaseRamp) {
    Create(true);
    ASSERT_EQ(GLemuState.TintEnabled, 1u);
    GLemuState.PendingTint = 0x80FF0000u;  // half-strength pure red: 0x7F more red
    GLemuSwapBuffers(dc);
    // The ramp is loaded through slot 42 before the flip.
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{28, 42, 9, 27}));
    ASSERT_EQ(The().LoadedRamps.size(), 1u);
    for (uint32_t i = 0; i < 256; ++i) {
        // Red stops at 0xFF: entry 0x80 just reaches it and higher ones stay there. Green and blue
        // are unchanged.
        const uint32_t red = i + 0x7F < 0xFF ? i + 0x7F : 0xFF;
        EXPECT_EQ(The().LoadedRamps[0][i], red << 16 | i << 8 | i) << i;
    }
    // All ones marks a ramp to be restored. The next swap loads the base ramp and sets 0, after
    // which swaps load nothing.
    EXPECT_EQ(GLemuState.PendingTint, 0xFFFFFFFFu);

    GLemuSwapBuffers(dc);
    ASSERT_EQ(The().LoadedRamps.size(), 2u);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(The().LoadedRamps[1][i], i * 0x010101u) << i;
    EXPECT_EQ(GLemuState.PendingTint, 0u);
    GLemuSwapBuffers(dc);
    EXPECT_EQ(The().LoadedRamps.size(), 2u);

    // A tint of all ones is the restore marker itself.
    GLemuState.PendingTint = 0xFFFFFFFFu;
    GLemuSwapBuffers(dc);
    ASSERT_EQ(The().LoadedRamps.size(), 3u);
    EXPECT_EQ(The().LoadedRamps[2][200], 200 * 0x010101u);
}

// The gamma ramp belongs to the whole display, so a tint from a window would colour everything
// else on the screen.
TEST_F(GLemuSwap, AWindowNeverTints) {
    Create(false);
    EXPECT_EQ(GLemuState.TintEnabled, 0u);
    GLemuState.PendingTint = 0x80FF0000u;
    GLemuSwapBuffers(dc);
    EXPECT_TRUE(CallsTo(42).empty());
}

}  // namespace
