// The chip's draw-buffer validation: which buffers a primitive locks, which
// access procedures it goes through, and when the chip must give up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "chip/access_lock.h"
#include "chip/buffer_access.h"
#include "chip/helvar_regs.h"
#include "chip/hw_validate.h"
#include "frame/buffer_set.h"
#include "frame/drawable_list.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

// Runs HwValidateDrawBuffer on a zeroed context with two surfaces and reads back what it leaves in
// BufferControl and Hw: the lock masks, the lock target, the access procedures, the fallback flag
// and HwDirty1. A test sets the inputs (draw buffer, raster flags, mode word or pixel format
// code), calls the validator again on the same context and checks the outputs. State carries over
// between calls, so a test resets whatever it is about to check. This stub only gives the surfaces
// lock procedures that report success.
int32_t LockStub(SurfaceBuffer*, BufferSet*) { return 1; }

class HwValidateTest : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Visual.RgbaMode = 1;
        for (SurfaceBuffer* s : {&front, &back}) s->Lock = s->Unlock = LockStub;
        gc->FrontBuffer.Base.BufferSurface = &front;
        gc->BackBuffer.Base.BufferSurface = &back;
        gc->FrontBuffer.PixelFormatCode = gc->BackBuffer.PixelFormatCode = 5;
        gc->BufferControl.FrontColorBuffer = &gc->FrontBuffer;
        gc->BufferControl.BackColorBuffer = &gc->BackBuffer;
        // Sets the bits of both colour buffers, and single-buffer drawing is then expected without
        // fallback. Narrowing the value to BufferMaskFront makes the same back-buffer draw fall
        // back.
        gc->BufferControl.BuffersChanged = 0xFF;
    }
    void TearDown() override { std::free(gc); }
    GLContext* gc = nullptr;
    SurfaceBuffer front{}, back{};
};

TEST_F(HwValidateTest, DrawBufferChoosesBuffersMasksAndAccessProcedures) {
    using Begin = int32_t (*)(GLContext*);
    struct Case {
        uint32_t drawBuffer;
        uint32_t raster;
        int drawIsBack;  // DrawColorBuffer is the back buffer
        // The needed mask is the draw mask plus the bits of the tests in use: depth adds 0x20 and
        // stencil 0x40, so the back buffer with both gives 0x4 | 0x20 | 0x40 = 0x64.
        uint32_t drawMask, needed;
        bool lockDraw;  // LockDrawBuffer is the draw buffer
        Begin render;
    } cases[] = {
        {GL_FRONT, 0, 0, 0x1, 0x1, true, BeginDrawBufferAccess},
        {GL_BACK, 0, 1, 0x4, 0x4, true, BeginDrawBufferAccess},
        {GL_BACK, RasterDepthTest, 1, 0x4, 0x24, true, BeginDrawDepthAccess},
        {GL_BACK, RasterDepthTest | RasterStencilTest, 1, 0x4, 0x64, true, BeginDefaultAccess},
        {GL_FRONT_AND_BACK, RasterDepthTest, 1, 0x5, 0x25, false, BeginDefaultAccess},
    };
    for (const Case& c : cases) {
        gc->Attrib.Color.DrawBuffer = c.drawBuffer;
        gc->Span.RasterModeFlags = c.raster;
        gc->Hw.HwFallback = 0;
        HwValidateDrawBuffer(gc);
        const BufferControl& control = gc->BufferControl;
        EXPECT_EQ(gc->DrawColorBuffer, c.drawIsBack ? &gc->BackBuffer : &gc->FrontBuffer) << c.drawBuffer;
        EXPECT_EQ(control.DrawLockMask, c.drawMask) << c.drawBuffer;
        EXPECT_EQ(control.NeededLockMask, c.needed) << c.drawBuffer;
        EXPECT_EQ(control.LockDrawBuffer, c.lockDraw ? gc->DrawColorBuffer : nullptr) << c.drawBuffer;
        EXPECT_EQ(control.DrawBothBuffers, c.drawBuffer == GL_FRONT_AND_BACK ? 1 : 0);
        EXPECT_EQ(control.BeginRenderAccessProc, c.render) << c.drawBuffer << " " << c.raster;
        EXPECT_EQ(control.BeginAccessProc, static_cast<int32_t (*)(GLContext*, uint32_t)>(BeginBufferAccess));
        EXPECT_EQ(control.AcquireLockProc, AcquireHwLock);
        // The chip draws into one buffer: both buffers go to software.
        EXPECT_EQ(gc->Hw.HwFallback, c.drawBuffer == GL_FRONT_AND_BACK ? 1u : 0u) << c.drawBuffer;
    }
}

TEST_F(HwValidateTest, MovedBuffersUnknownLayoutsAndNoDrawBufferFallBack) {
    gc->Attrib.Color.DrawBuffer = GL_BACK;
    gc->BufferControl.BuffersChanged = BufferMaskFront;  // the back buffer went to system memory
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(gc->Hw.HwFallback, 1u);

    gc->Hw.HwFallback = 0;
    // Restores the full mask so that pixel format code 0 is the only cause left for the fallback.
    gc->BufferControl.BuffersChanged = 0xFF;
    gc->BackBuffer.PixelFormatCode = 0;
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(gc->Hw.HwFallback, 1u);

    gc->Hw.HwFallback = 0;
    gc->Attrib.Color.DrawBuffer = GL_NONE;
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(gc->Hw.HwFallback, 1u);
    EXPECT_EQ(gc->BufferControl.LockDrawBuffer, nullptr);
}

TEST_F(HwValidateTest, UnusableModeRefusesEveryAccessAndScreenSaverTakesTheDrawableLock) {
    gc->Attrib.Color.DrawBuffer = GL_FRONT;
    gc->Hw.ModeWordCopy = DrawableModeUnusable;
    HwValidateDrawBuffer(gc);
    const BufferControl& control = gc->BufferControl;
    // Asks for all buffers at once. The surface stubs return 1, so a result of 0 comes from the
    // refusing procedure and not from a surface that failed to lock.
    EXPECT_EQ(control.BeginAccessProc(gc, ~0u), 0);
    EXPECT_EQ(control.BeginRenderAccessProc(gc), 0);

    gc->Hw.ModeWordCopy = DrawableScreenSaver;
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(control.AcquireLockProc, AcquireAccessLockForDrawable);
    gc->Hw.ModeWordCopy = DrawableInactive;
    gc->Span.RasterModeFlags = RasterVisibleRects;
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(control.AcquireLockProc, AcquireAccessLockForDrawable);
}

TEST_F(HwValidateTest, A16BitBufferAsksForTheBufferRegistersEveryTime) {
    gc->Attrib.Color.DrawBuffer = GL_FRONT;
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(gc->Hw.HwDirty1 & 0x04, 0x04);  // format field 0 never equals code 5
    // Cleared so that the second check sees only what the next call marks.
    gc->Hw.HwDirty1 = 0;
    gc->FrontBuffer.PixelFormatCode = 10;
    // The register copy already holds format 2, which goes with pixel format code 10, so bit 0x04
    // must stay clear this time.
    gc->Hw.DrawRegs[DrawSlot(RegColorBuffer)] = 2u << ColorBufferFormatShift;
    HwValidateDrawBuffer(gc);
    EXPECT_EQ(gc->Hw.HwDirty1 & 0x04, 0);
}

}  // namespace
