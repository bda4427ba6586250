// The clear-value entries and the viewport, depth-range and scissor entries:
// what they store, what they mark, and their refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "context/float_bits.h"
#include "frame/thread_state.h"
#include "geometry/viewport.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

extern "C" {
void STDCALL glClearColor(GLclampf, GLclampf, GLclampf, GLclampf);
void STDCALL glClearIndex(GLfloat);
void STDCALL glClearDepth(GLclampd);
void STDCALL glClearStencil(GLint);
void STDCALL glViewport(GLint, GLint, GLsizei, GLsizei);
void STDCALL glDepthRange(GLclampd, GLclampd);
void STDCALL glScissor(GLint, GLint, GLsizei, GLsizei);
}

namespace {

// The flush hook set in SetUp is a lambda that captures nothing, so its count has to live outside
// the fixture. SetUp zeroes it for each test, and the tests that read it expect 0, because the
// entries they call must not flush.
int Flushes = 0;

class StateEntries : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset has to name the same slot that receives gc below. It grows by four bytes a
        // slot, so slot 5 gives 0x9C.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // Zeroed memory is the starting state the tests rely on: no error, no dirty bits,
        // BeginMode 0 and empty rectangles.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Procs.FlushProc = [](GLContext*) { ++Flushes; };
        Flushes = 0;
        ContextConstants& c = gc->Constants;
        c.WindowBiasX = c.WindowBiasY = 6144;
        c.WindowBiasXf = c.WindowBiasYf = 6144.0f;
        c.SubpixelEpsilon = 1.0f / 2048.0f;
        c.MaxViewportWidth = c.MaxViewportHeight = 2048;
        c.DepthMax = 1.0f;
        c.WindowWidth = 640;
        c.WindowHeight = 480;
        gc->FrontBuffer.RedMax = 255;  // the index mask
        gc->Visual.StencilBits = 8;
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        // The slot lets go of the context before the memory is freed, so it does not keep a
        // dangling pointer.
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
};

TEST_F(StateEntries, ClearColorClampsByBitPatternAndMarksNothing) {
    struct Case {
        float in;
        uint32_t stored;
    } cases[] = {
        {-0.5f, Bits(0.0f)},
        {2.0f, Bits(1.0f)},
        {-0.0f, 0x80000000u},  // kept as passed
        {0.25f, Bits(0.25f)},
        {std::numeric_limits<float>::infinity(), Bits(1.0f)},
        {std::numeric_limits<float>::quiet_NaN(), Bits(1.0f)},
        {-std::numeric_limits<float>::quiet_NaN(), Bits(0.0f)},
    };
    for (const Case& c : cases) {
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        glClearColor(c.in, c.in, c.in, c.in);
        // Compared as bits, because a float compare would take -0.0 for 0.0. As a bit pattern a
        // positive NaN lies above 1.0 and so stores 1.0; the sign bit sends the negative one to
        // 0.0.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(gc->Attrib.Color.ClearColor[i]), c.stored) << c.in;
        EXPECT_EQ(gc->BeginMode, 0u);
        EXPECT_EQ(gc->DirtyBits, 0u);
    }
    EXPECT_EQ(Flushes, 0);
}

TEST_F(StateEntries, ClearIndexKeepsFourFractionBitsInsideTheIndexRange) {
    // In sixteenths 3.7 is 59.2; the fraction is cut, and 59 / 16 is 3.6875. Below, 300 & 255
    // leaves 44.
    glClearIndex(3.7f);
    EXPECT_EQ(gc->Attrib.Color.ClearIndex, 3.6875f);
    glClearIndex(300.0f);
    EXPECT_EQ(gc->Attrib.Color.ClearIndex, 44.0f);
    EXPECT_EQ(gc->DirtyBits, 0u);
}

TEST_F(StateEntries, ClearDepthAndStencilClampAndAskForValidation) {
    const struct {
        double in, stored;
    } depths[] = {{-1.0, 0.0}, {2.0, 1.0}, {0.5, 0.5}, {std::nan(""), 1.0}};
    for (const auto& d : depths) {
        // Cleared for each value, since the call before left 2 and 0x1 here and a call that marked
        // nothing would otherwise pass.
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        glClearDepth(d.in);
        EXPECT_EQ(gc->Attrib.Depth.ClearDepth, d.stored) << d.in;
        EXPECT_EQ(gc->BeginMode, 2u);
        EXPECT_EQ(gc->DirtyBits, 0x1u);
    }
    // Eight stencil bits keep 0x1FF & 0xFF. With no stencil bits the mask is 0, so nothing is left
    // of the same value.
    glClearStencil(0x1FF);
    EXPECT_EQ(gc->Attrib.Stencil.StencilClear, 0xFF);
    gc->Visual.StencilBits = 0;
    glClearStencil(0x1FF);
    EXPECT_EQ(gc->Attrib.Stencil.StencilClear, 0);
    EXPECT_EQ(Flushes, 0);
}

TEST_F(StateEntries, InsideBeginEveryEntryRefusesAndChangesNothing) {
    gc->BeginMode = 1;
    // Neither zero nor the 1 passed below, so a write would show.
    gc->Attrib.Color.ClearColor[0] = 0.5f;
    glClearColor(1, 1, 1, 1);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    gc->ErrorCode = 0;
    glClearDepth(0.25);
    glClearStencil(3);
    glClearIndex(2);
    glViewport(1, 2, 3, 4);
    glScissor(1, 2, 3, 4);
    glDepthRange(0.5, 0.5);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    EXPECT_EQ(gc->Attrib.Color.ClearColor[0], 0.5f);
    EXPECT_EQ(gc->Attrib.Depth.ClearDepth, 0.0);
    EXPECT_EQ(gc->Attrib.Stencil.StencilClear, 0);
    EXPECT_EQ(gc->Attrib.Viewport.ViewportRect[2], 0);
    EXPECT_EQ(gc->Attrib.Scissor.Width, 0);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_EQ(Flushes, 0);
}

TEST_F(StateEntries, ViewportClampsSizeAndOriginAndIgnoresARepeat) {
    glViewport(0, 0, 4000, 3000);
    const int32_t* r = gc->Attrib.Viewport.ViewportRect;
    EXPECT_EQ(r[2], 2048);
    EXPECT_EQ(r[3], 2048);
    EXPECT_EQ(gc->DirtyBits, 0x1u);
    gc->DirtyBits = 0;
    gc->BeginMode = 0;
    // The same 4000 x 3000 is passed again while the stored rectangle holds 2048 x 2048; it still
    // has to count as no change.
    glViewport(0, 0, 4000, 3000);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_EQ(gc->BeginMode, 0u);
    glViewport(100000, -100000, 10, 10);
    EXPECT_EQ(r[0], ViewportOriginLimit);
    EXPECT_EQ(r[1], -ViewportOriginLimit);
    // A negative width is refused before anything is stored: r[2] keeps the 10 of the call before.
    glViewport(0, 0, -1, 10);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_VALUE));
    EXPECT_EQ(r[2], 10);
}

TEST_F(StateEntries, TopDownDrawableMapsClipYJustInsideTheLastRow) {
    gc->YInverted = 1;
    glViewport(0, 0, 640, 480);
    UpdateViewportTransform(gc);
    const WindowTransform& x = gc->Attrib.Viewport.WindowXform;
    // At 1/2048 the epsilon is exactly one float step between 4096 and 8192, so the sums below are
    // exact and EXPECT_EQ can be used. They amount to a YScale of -240 and a YCentre of 6144 + 240
    // - eps.
    const float eps = gc->Constants.SubpixelEpsilon;
    EXPECT_EQ(x.YCentre + x.YScale * 1.0f, 6144.0f - eps);
    EXPECT_EQ(x.YCentre + x.YScale * -1.0f, 6144.0f + 480.0f - eps);
    EXPECT_EQ(x.XCentre - x.XScale, 6144.0f);
}

TEST_F(StateEntries, DepthRangeClampsAndMayRunBackwards) {
    glDepthRange(-1.0, 2.0);
    EXPECT_EQ(gc->Attrib.Viewport.DepthRangeNear, 0.0);
    EXPECT_EQ(gc->Attrib.Viewport.DepthRangeFar, 1.0);
    EXPECT_EQ(gc->DirtyBits, 0x81u);
    // Scale is (far - near) / 2 and centre (far + near) / 2 with a DepthMax of 1, so near 1 and
    // far 0 give -0.5 and 0.5.
    glDepthRange(1.0, 0.0);
    EXPECT_EQ(gc->Attrib.Viewport.WindowXform.ZScale, -0.5f);
    EXPECT_EQ(gc->Attrib.Viewport.WindowXform.ZCentre, 0.5f);
}

TEST_F(StateEntries, ScissorBoxesClipToTheWindowWithoutOverflow) {
    gc->Attrib.Enable.EnableFlags |= EnableScissorTest;
    struct Case {
        int32_t x, y, w, h;
        // Left, top, right, bottom: the first case ends at 10 + 30 = 40 and 20 + 40 = 60. A box
        // with nothing inside the window is four zeros.
        int32_t box[4];  // without the bias
    } cases[] = {
        {10, 20, 30, 40, {10, 20, 40, 60}},
        {700, 0, 50, 50, {0, 0, 0, 0}},             // right of the window
        {-100, -100, 200, 200, {0, 0, 100, 100}},  // raised to the window's corner
        {INT_MAX - 10, 0, 100, 10, {0, 0, 0, 0}},  // the sum would wrap in 32 bits
        {-100, 0, INT_MAX, 10, {0, 0, 640, 10}},
    };
    for (const Case& c : cases) {
        glScissor(c.x, c.y, c.w, c.h);
        ApplyScissorBox(gc);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gc->ClipBox[i], c.box[i] + 6144) << c.x << " " << i;
    }
    // With the test off the box is the whole window, although the last scissor, ten rows high, is
    // still stored.
    gc->Attrib.Enable.EnableFlags &= ~EnableScissorTest;
    ApplyScissorBox(gc);
    EXPECT_EQ(gc->ClipBox[2], 640 + 6144);
    EXPECT_EQ(gc->ClipBox[3], 480 + 6144);
}

}  // namespace
