// The gamma tint on the Coravel model: a full-screen overlay quad of one
// particular shape is not drawn; the next swap brightens the display's ramp
// by its colour and the swap after puts the ramp back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glemu/glemu_entries.h"
#include "glemu/glemu_frame.h"
#include "include/gl_enums.h"
#include "platform/control.h"

namespace {

using namespace platform;

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const CoravelCall& c : CoravelCalls()) {
        EXPECT_EQ(c.refusal, "") << c.name;
        names.push_back(c.name);
    }
    return names;
}

bool Drew() {
    for (const CoravelCall& c : CoravelCalls())
        if (c.name.rfind("Draw", 0) == 0) return true;
    return false;
}

// The ramp the device builds at the open: gamma 1.2 on every channel.
std::vector<uint32_t> BaseRamp() {
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t v = uint32_t(std::lround(255.0 * std::pow(i / 255.0, 1.0 / 1.2)));
        ramp[i] = v << 16 | v << 8 | v;
    }
    return ramp;
}

// Each channel of the base ramp raised by the colour's channel times its
// alpha over 256, at most 255.
std::vector<uint32_t> TintedRamp(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    std::vector<uint32_t> ramp = BaseRamp();
    auto add = [&](uint32_t channel) { return uint32_t(std::floor(channel * (alpha / 256.0))); };
    for (uint32_t& e : ramp) {
        const uint32_t r = std::min(((e >> 16) & 0xFF) + add(red), 255u);
        const uint32_t g = std::min(((e >> 8) & 0xFF) + add(green), 255u);
        const uint32_t b = std::min((e & 0xFF) + add(blue), 255u);
        e = r << 16 | g << 8 | b;
    }
    return ramp;
}

class GLemuTint : public ::testing::Test {
protected:
    void Create(bool fullScreen) {
        RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "WV", "OFF");
        SetScreenSize(640, 480);
        HWND window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 0, 0, fullScreen ? 640 : 320,
                                      fullScreen ? 480 : 240, nullptr, nullptr, nullptr, nullptr);
        dc = GetDC(window);
        ASSERT_EQ(GLemuCreateContext(dc), 1u);
        ASSERT_EQ(CoravelView().fullScreen, fullScreen);
        ASSERT_EQ(CoravelGammaRamp(), BaseRamp());
    }
    void TearDown() override { GLemuDeleteContext(1); }

    // The overlay as an application draws it: window coordinates through a
    // scaled modelview, source-alpha blending.
    void Overlay(const GLubyte (&rgba)[4], float x = 10.0f, float y = 100.0f, uint32_t vertices = 4) {
        GLemu_glColor4ubv(rgba);
        GLemu_glBegin(GL_QUADS);
        GLemu_glVertex3f(x, y, 0.0f);
        GLemu_glVertex3f(0.9f, 0.1f, 0.0f);
        GLemu_glVertex3f(0.9f, 0.9f, 0.0f);
        GLemu_glVertex3f(0.1f, 0.9f, 0.0f);
        for (uint32_t i = 4; i < vertices; ++i) GLemu_glVertex3f(0.1f, 0.5f, 0.0f);
        GLemu_glEnd();
    }
    void TintConditions() {
        GLemu_glLoadIdentity();
        GLemu_glScalef(0.01f, 0.01f, 1.0f);
        GLemu_glEnable(GL_BLEND);
        GLemu_glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void Swap() { GLemuSwapBuffers(dc); }
    void ExpectQuadDrawnWithoutTint();

    HDC dc = nullptr;
};

const std::vector<std::string> PlainSwap = {"EndScene", "Flip", "BeginScene"};
const std::vector<std::string> GammaSwap = {"EndScene", "SetGamma", "Flip", "BeginScene"};

void GLemuTint::ExpectQuadDrawnWithoutTint() {
    TintConditions();
    ClearCoravelCalls();
    Overlay({0xFF, 0x00, 0x00, 0x80});
    EXPECT_TRUE(Drew());
    ClearCoravelCalls();
    Swap();
    EXPECT_EQ(CallNames(), PlainSwap);
}

TEST_F(GLemuTint, TheQuadTintsTheNextFrameAndTheSwapAfterPutsTheRampBack) {
    Create(true);
    TintConditions();
    ClearCoravelCalls();
    Overlay({0xFF, 0x00, 0x00, 0x80});  // half-strength red: 0x7F more red
    EXPECT_FALSE(Drew());
    ClearCoravelCalls();
    Swap();
    EXPECT_EQ(CallNames(), GammaSwap);
    EXPECT_EQ(CoravelGammaRamp(), TintedRamp(0xFF, 0, 0, 0x80));
    ClearCoravelCalls();
    Swap();
    EXPECT_EQ(CallNames(), GammaSwap);
    EXPECT_EQ(CoravelGammaRamp(), BaseRamp());
    ClearCoravelCalls();
    Swap();
    EXPECT_EQ(CallNames(), PlainSwap);

    // A quad in every frame keeps the tint, with the latest colour.
    Overlay({0x20, 0x40, 0xFF, 0xFF});
    Swap();
    EXPECT_EQ(CoravelGammaRamp(), TintedRamp(0x20, 0x40, 0xFF, 0xFF));
    Overlay({0x00, 0xFF, 0x00, 0x40});
    Swap();
    EXPECT_EQ(CoravelGammaRamp(), TintedRamp(0x00, 0xFF, 0x00, 0x40));
    // A quad of colour 0 after a tinted frame: the next swap does nothing,
    // and the last tint stays until another quad comes.
    Overlay({0, 0, 0, 0});
    ClearCoravelCalls();
    Swap();
    EXPECT_EQ(CallNames(), PlainSwap);
    EXPECT_EQ(CoravelGammaRamp(), TintedRamp(0x00, 0xFF, 0x00, 0x40));
    // A quad of all ones is the restore marker itself.
    Overlay({0xFF, 0xFF, 0xFF, 0xFF});
    Swap();
    EXPECT_EQ(CoravelGammaRamp(), BaseRamp());
}

struct DrawnCase {
    const char* name;
    void (*change)();  // after the tint conditions
    float x, y;
    uint32_t vertices;
};

TEST_F(GLemuTint, AQuadThatMissesAnyConditionIsDrawnAndTintsNothing) {
    Create(true);
    const DrawnCase cases[] = {
        {"identity modelview", [] { GLemu_glLoadIdentity(); }, 10.0f, 100.0f, 4},
        {"only translated since the identity",
         [] {
             GLemu_glLoadIdentity();
             GLemu_glTranslatef(0.0f, 0.0f, 0.0f);
         },
         10.0f, 100.0f, 4},
        {"blending off", [] { GLemu_glDisable(GL_BLEND); }, 10.0f, 100.0f, 4},
        {"other factors", [] { GLemu_glBlendFunc(GL_SRC_ALPHA, GL_ONE); }, 10.0f, 100.0f, 4},
        {"five vertices", [] {}, 10.0f, 100.0f, 5},
        {"first vertex at y 100.5", [] {}, 10.0f, 100.5f, 4},
        {"first vertex at x 11", [] {}, 11.0f, 100.0f, 4},
    };
    for (const DrawnCase& c : cases) {
        TintConditions();
        c.change();
        ClearCoravelCalls();
        Overlay({0xFF, 0x00, 0x00, 0x80}, c.x, c.y, c.vertices);
        EXPECT_TRUE(Drew()) << c.name;
        ClearCoravelCalls();
        Swap();
        EXPECT_EQ(CallNames(), PlainSwap) << c.name;
        EXPECT_EQ(CoravelGammaRamp(), BaseRamp()) << c.name;
    }
}

TEST_F(GLemuTint, AWindowNeverTintsAndDrawsTheQuad) {
    Create(false);
    ExpectQuadDrawnWithoutTint();
}

TEST_F(GLemuTint, AWindowAfterAFullScreenDeviceDoesNotTint) {
    Create(true);
    TintConditions();
    Overlay({0xFF, 0x00, 0x00, 0x80});
    GLemuDeleteContext(1);
    Create(false);
    ExpectQuadDrawnWithoutTint();
}

// Deleting the context gives the display back the ramp it had before, also
// with a tint in force.
TEST_F(GLemuTint, DeletionRestoresTheDisplaysRampOverATint) {
    const std::vector<uint32_t> before = CoravelGammaRamp();
    Create(true);
    TintConditions();
    Overlay({0x00, 0x00, 0xFF, 0xFF});
    Swap();
    ASSERT_EQ(CoravelGammaRamp(), TintedRamp(0, 0, 0xFF, 0xFF));
    GLemuDeleteContext(1);
    EXPECT_EQ(CoravelGammaRamp(), before);
}

}  // namespace
