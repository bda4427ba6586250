// Presenting the back buffer: what reaches the screen by blit and by
// processor copy, swap hints, the refusals and the full-screen blit. The test
// drives the driver objects it links (the front library would load a second
// copy of the driver whose records the test could not reach), so the context
// record is made here as a make-current leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/context_records.h"
#include "frame/drawable_list.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"
#include "include/buffers.h"
#include "platform/control.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);
extern "C" BOOL WINAPI DrvSwapBuffers(HDC dc);
extern "C" BOOL WINAPI DrvSwapLayerBuffers(HDC dc, UINT planes);

namespace {

const int DisplayWidth = 640, DisplayHeight = 480;

PixelModeRecord Visual(bool doubleBuffered = true) {
    PixelModeRecord v{};
    v.RgbaMode = 1;
    v.DoubleBuffered = doubleBuffered;
    v.RedBits = 8, v.GreenBits = 8, v.BlueBits = 8;
    v.RedMask = 0xFF0000, v.GreenMask = 0x00FF00, v.BlueMask = 0x0000FF;
    v.ColorBits = 32;
    return v;
}

// A distinct 24-bit value for every window pixel, as 8:8:8 shows it.
uint32_t Pattern(int x, int y) { return (static_cast<uint32_t>(x) << 12 | static_cast<uint32_t>(y)) & 0xFFFFFF; }

class Swap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
        ASSERT_TRUE(platform::SetDisplayMode(DisplayWidth, DisplayHeight, 32));
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->EntryProcs.SetModeBitsProc = [](GLContext*, uint32_t, int32_t) {};
        gc->EntryProcs.QueryBufferAddressProc = [](GLContext*, uint32_t, SurfaceBuffer*) {};
        gc->EntryProcs.BuffersChangedProc = [](GLContext*, BufferSet*, uint32_t, int32_t, int32_t) {};
        gc->EntryProcs.AfterFlipProc = [](GLContext*) { ++AfterFlips; };
        AfterFlips = 0;
    }
    void TearDown() override {
        Drop();
        std::free(gc);
        platform::RestoreVideoMemory();
    }
    // Unbinds and destroys the window made by Make.
    void Drop() {
        if (linked) UnlinkContextRecord(&record);
        linked = false;
        record = WglContextRecord{};
        if (window) {
            DestroyDrawableForWindow(window);
            DestroyWindow(window);
        }
        window = nullptr;
        drawable = nullptr;
    }

    // A window with its buffers sized and a context record bound to it.
    void Make(int x, int y, int width, int height, bool systemMemory = false, bool doubleBuffered = true) {
        visual = Visual(doubleBuffered);
        window = CreateWindowExA(0, "Scene", "w", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
        drawable = CreateDrawableRecord(dc, window, &visual);
        ASSERT_NE(drawable, nullptr);
        BufferSet* s = &drawable->Buffers;
        ASSERT_EQ(s->Front.Resize(&s->Front, s, BufferMaskFront), SurfaceResized);
        if (systemMemory) platform::ExhaustVideoMemory();
        if (doubleBuffered)
            ASSERT_EQ(s->Back.Resize(&s->Back, s, BufferMaskBack),
                      systemMemory ? SurfaceMovedToSystemMemory : SurfaceResized);
        ASSERT_EQ(s->VisibilityMask.Resize(&s->VisibilityMask, s, BufferMaskVisibility), SurfaceResized);
        // As the GL core does for its viewport.
        SetClipBounds(s, 0, 0, drawable->Width, drawable->Height);
        RefreshClipList(s);
        ASSERT_EQ(s->ImageOffsetX, 0);
        ASSERT_EQ(s->ImageOffsetY, 0);
        record.Context = gc;
        record.Visual = &visual;
        record.Window = window;
        record.DC = dc;
        record.Current = 1;
        record.MadeCurrent = 1;
        record.OwnerThread = GetCurrentThreadId();
        record.Drawable = drawable;
        LinkContextRecord(&record);
        linked = true;
    }

    // Writes Pattern into the whole back buffer, through its lock.
    void FillBack() {
        BufferSet* s = &drawable->Buffers;
        ASSERT_EQ(s->Back.Lock(&s->Back, s), 1);
        ASSERT_NE(s->Back.Base, nullptr);
        for (int y = 0; y < drawable->Height; ++y)
            for (int x = 0; x < drawable->Width; ++x) {
                const uint32_t value = Pattern(x, y);
                std::memcpy(s->Back.Base + y * s->Back.Pitch + x * 4, &value, 4);
            }
        ASSERT_EQ(s->Back.Unlock(&s->Back, s), 1);
    }

    // Whether the screen shows the window's pixel (x, y) of the back buffer
    // where `shown` says so, and what it showed before elsewhere.
    template <typename Shown>
    void ExpectScreen(const platform::ScreenImage& before, int left, int top, Shown shown) {
        const platform::ScreenImage after = platform::ReadScreen();
        ASSERT_EQ(after.width, DisplayWidth);
        int wrong = 0;
        for (int sy = 0; sy < after.height; ++sy)
            for (int sx = 0; sx < after.width; ++sx) {
                const int x = sx - left, y = sy - top;
                const bool inside = x >= 0 && y >= 0 && x < drawable->Width && y < drawable->Height;
                const uint32_t want = inside && shown(x, y) ? Pattern(x, y) : before.At(sx, sy);
                if (after.At(sx, sy) != want && wrong++ < 5)
                    ADD_FAILURE() << "screen (" << sx << ", " << sy << ") = " << std::hex << after.At(sx, sy)
                                  << ", want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    static inline int AfterFlips = 0;
    PixelModeRecord visual{};
    WglContextRecord record{};
    bool linked = false;
    GLContext* gc = nullptr;
    HWND window = nullptr;
    HDC dc = nullptr;
    DrawableRecord* drawable = nullptr;
};

struct Placement {
    const char* Name;
    int X, Y, Width, Height;
    bool SystemMemory;
};

class SwapPlacement : public Swap, public ::testing::WithParamInterface<Placement> {};

// The back buffer reaches the client area on the screen, except where a
// window on top covers it or the screen ends, alike by blit and processor copy.
TEST_P(SwapPlacement, BackBufferReachesTheVisibleClientArea) {
    const Placement& p = GetParam();
    Make(p.X, p.Y, p.Width, p.Height, p.SystemMemory);
    EXPECT_EQ(drawable->SwapProc, p.SystemMemory ? &SwapCopyRects : &SwapBlitClipped);
    // Covers the client area's middle.
    const RECT cover = {p.X + p.Width / 3, p.Y + p.Height / 3, p.X + p.Width / 3 + 60, p.Y + p.Height / 3 + 40};
    HWND top = CreateWindowExA(0, "Scene", "top", WS_VISIBLE, cover.left, cover.top, 60, 40, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    FillBack();
    const platform::ScreenImage before = platform::ReadScreen();
    EXPECT_TRUE(DrvSwapBuffers(dc));
    ExpectScreen(before, p.X, p.Y, [&](int x, int y) {
        const int sx = x + p.X, sy = y + p.Y;
        return !(sx >= cover.left && sx < cover.right && sy >= cover.top && sy < cover.bottom);
    });
    EXPECT_EQ(AfterFlips, 0);  // only a full-screen window's flip is told
    DestroyWindow(top);
}

const Placement Placements[] = {
    {"BlitInside", 40, 30, 200, 150, false},
    {"CopyInside", 40, 30, 200, 150, true},
    {"BlitPastLeftAndTop", -50, -20, 200, 150, false},
    {"CopyPastLeftAndTop", -50, -20, 200, 150, true},
    {"BlitPastRightAndBottom", 540, 400, 200, 150, false},
    {"CopyPastRightAndBottom", 540, 400, 200, 150, true},
};
INSTANTIATE_TEST_SUITE_P(Presents, SwapPlacement, ::testing::ValuesIn(Placements),
                         [](const auto& info) { return std::string(info.param.Name); });

// Hints in GL coordinates (y from the bottom): the present copies their bound
// only and consumes them, so the next present copies the whole client area.
TEST_F(Swap, SwapHintsLimitOnePresent) {
    const int height = 150;
    Make(40, 30, 200, height);
    FillBack();
    const platform::ScreenImage before = platform::ReadScreen();
    AddSwapHintRect(&drawable->Buffers, 10, 10, 20, 20);
    AddSwapHintRect(&drawable->Buffers, 100, 100, 10, 10);
    EXPECT_TRUE(DrvSwapBuffers(dc));
    // Bound x 10..110, GL y 10..110: rows height-110 .. height-10 top-down.
    ExpectScreen(before, 40, 30,
                 [&](int x, int y) { return x >= 10 && x < 110 && y >= height - 110 && y < height - 10; });
    EXPECT_TRUE(DrvSwapBuffers(dc));
    ExpectScreen(before, 40, 30, [](int, int) { return true; });
}

// The refusals: nothing reaches the screen and DrvSwapBuffers says FALSE;
// the layer swap says TRUE whatever the plane mask.
TEST_F(Swap, RefusedPresentsShowNothing) {
    struct Case {
        const char* Name;
        bool DoubleBuffered;
        bool Unusable;
        bool Bound;
        bool Linked;
    };
    const Case cases[] = {
        {"single-buffered", false, false, true, true},
        {"mode unusable", true, true, true, true},
        {"never made current", true, false, false, true},
        {"no context record", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Make(40, 30, 200, 150, false, c.DoubleBuffered);
        if (c.DoubleBuffered) FillBack();
        if (c.Unusable) drawable->Flags |= DrawableModeUnusable;
        if (!c.Bound) record.Drawable = nullptr;
        if (!c.Linked) {
            UnlinkContextRecord(&record);
            linked = false;
        }
        const platform::ScreenImage before = platform::ReadScreen();
        EXPECT_FALSE(DrvSwapBuffers(dc));
        for (UINT planes : {0u, 1u, 0xFFFFFFFFu}) EXPECT_TRUE(DrvSwapLayerBuffers(dc, planes));
        const platform::ScreenImage after = platform::ReadScreen();
        EXPECT_EQ(after.pixels, before.pixels);
        Drop();
    }
}

// A usable mode again makes the drawable present again.
TEST_F(Swap, PresentsResumeWhenTheModeIsUsableAgain) {
    Make(40, 30, 200, 150);
    FillBack();
    const platform::ScreenImage before = platform::ReadScreen();
    drawable->Flags |= DrawableModeUnusable;
    EXPECT_FALSE(DrvSwapBuffers(dc));
    drawable->Flags &= ~DrawableModeUnusable;
    EXPECT_TRUE(DrvSwapLayerBuffers(dc, 1));
    ExpectScreen(before, 40, 30, [](int, int) { return true; });
}

// A window covering the display from its corner presents by one unclipped
// blit: a window on top is painted over, and the flip is told to the context.
TEST_F(Swap, FullScreenWindowBlitsWholeAndTellsTheFlip) {
    Make(0, 0, DisplayWidth, DisplayHeight);
    ASSERT_NE(drawable->Flags & DrawableFullScreen, 0u);
    EXPECT_EQ(drawable->SwapProc, &SwapBlit);
    HWND top = CreateWindowExA(0, "Scene", "top", WS_VISIBLE, 100, 100, 60, 40, nullptr, nullptr, nullptr, nullptr);
    FillBack();
    const platform::ScreenImage before = platform::ReadScreen();
    EXPECT_TRUE(DrvSwapBuffers(dc));
    ExpectScreen(before, 0, 0, [](int, int) { return true; });
    EXPECT_EQ(AfterFlips, 1);
    DestroyWindow(top);
}

// The record and its drawable are used under the process-wide mutex, so no
// other thread can delete or rebind them meanwhile.
TEST_F(Swap, ThePresentRunsUnderTheProcessMutex) {
    Make(40, 30, 200, 150);
    static bool heldElsewhere;
    heldElsewhere = false;
    drawable->SwapProc = [](DrawableRecord*) -> BOOL {
        std::thread other([] {
            const DWORD wait = WaitForSingleObject(WglMutex, 0);
            heldElsewhere = wait == WAIT_TIMEOUT;
            if (wait == WAIT_OBJECT_0) ReleaseMutex(WglMutex);
        });
        other.join();
        return TRUE;
    };
    EXPECT_TRUE(DrvSwapBuffers(dc));
    EXPECT_TRUE(heldElsewhere);
}

}  // namespace
