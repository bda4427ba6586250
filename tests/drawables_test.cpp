// Drawable records: creation by pixel format, the window-procedure chain,
// swap hints and clip bounds.
#include <gtest/gtest.h>

#include <vector>

#include "frame/drawable_list.h"
#include "platform/control.h"

// Drives DrvSetPixelFormat against real windows and checks the record it leaves behind. SetUp
// attaches the driver through DllMain, since the driver is linked in here and no loader does it.
// Window installs ApplicationProc before any format is set, so that the driver finds a procedure
// to chain to; setting a format then puts GLWindowProc in front, and destroying the window takes
// the record away. The swap-hint test writes the record's size by hand and reads the hint buffer
// as raw words, so it depends on that buffer's exact layout.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);
extern "C" BOOL WINAPI DrvSetPixelFormat(HDC dc, LONG format);

namespace {

std::vector<UINT> Seen;

// Adds 7 to the default result, so a caller that gets 7 back for message 0x0400 knows that this
// procedure ran and that its return value came through the chain unchanged.
LRESULT WINAPI ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Seen.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam) + 7;
}

class Drawables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
        Seen.clear();
    }
    HWND Window(const char* className, int width = 100, int height = 100) {
        HWND w = CreateWindowExA(0, className, "w", WS_VISIBLE, 10, 10, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<LONG>(&ApplicationProc));
        return w;
    }
};

TEST_F(Drawables, PixelFormatSubclassesTheWindowAndDestroyRestoresIt) {
    HWND window = Window("Scene");
    HDC dc = GetDC(window);
    // Describing loads the front library and builds the format list: both stay.
    ASSERT_GT(DescribePixelFormat(dc, 1, 0, nullptr), 0);
    // The count is taken after the describe call, because the blocks which that call allocates
    // stay. Anything above it at the end belongs to a drawable that was not released.
    const int blocks = platform::LiveGlobalBlocks();
    ASSERT_TRUE(DrvSetPixelFormat(dc, 2));
    DrawableRecord* drawable = FindDrawableRecord(nullptr, window);
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->PixelFormat, 2);
    EXPECT_EQ(drawable->PrevWndProc, reinterpret_cast<void*>(&ApplicationProc));
    EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG>(&GLWindowProc));
    EXPECT_EQ(drawable->Flags & DrawableScreenSaver, 0u);

    // Messages reach the application's procedure with its result.
    EXPECT_EQ(platform::SendWindowMessage(window, 0x0400, 0, 0), 7);
    EXPECT_EQ(Seen, (std::vector<UINT>{0x0400}));

    // A second set replaces the drawable.
    ASSERT_TRUE(DrvSetPixelFormat(dc, 4));
    // Looked up again because the second set replaces the record, so the earlier pointer must not
    // be used any more.
    DrawableRecord* again = FindDrawableRecord(nullptr, window);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->PixelFormat, 4);
    // Still the application's procedure, not GLWindowProc: saving the procedure then installed
    // would make the chain call itself without end.
    EXPECT_EQ(again->PrevWndProc, reinterpret_cast<void*>(&ApplicationProc));

    ReleaseDC(window, dc);
    DestroyWindow(window);
    EXPECT_EQ(FindDrawableRecord(nullptr, window), nullptr);
    EXPECT_EQ(Seen.back(), static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
}

TEST_F(Drawables, ScreenSaverClassesAreRecognisedExactly) {
    const struct {
        const char* Name;
        bool ScreenSaver;
    } cases[] = {{"ScreenSaverClass", true},  {"WindowsScreenSaverClass", true}, {"Screen", false},
                 {"ScreenSaverClassX", false}, {"screensaverclass", false}};
    for (const auto& c : cases) {
        HWND window = Window(c.Name);
        HDC dc = GetDC(window);
        ASSERT_TRUE(DrvSetPixelFormat(dc, 1));
        // The whole class name must match, case included; a prefix such as "Screen" or a longer
        // "ScreenSaverClassX" does not raise the flag.
        EXPECT_EQ((FindDrawableRecord(nullptr, window)->Flags & DrawableScreenSaver) != 0, c.ScreenSaver) << c.Name;
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
}

TEST_F(Drawables, FormatsWithoutDrawToWindowAndForeignDevicesAreRefused) {
    EXPECT_FALSE(DrvSetPixelFormat(platform::CreateMetafileDC(), 1));
    HWND window = Window("Scene");
    HDC dc = GetDC(window);
    EXPECT_FALSE(DrvSetPixelFormat(dc, 0));   // nothing to describe
    EXPECT_FALSE(DrvSetPixelFormat(dc, 99));  // outside the list
    // No format of the list draws to a bitmap. A refused set leaves no drawable.
    HDC memory = CreateCompatibleDC(dc);
    EXPECT_FALSE(DrvSetPixelFormat(memory, 1));
    EXPECT_EQ(FindDrawableRecord(memory, nullptr), nullptr);
    EXPECT_EQ(FindDrawableRecord(dc, window), nullptr);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

TEST_F(Drawables, SwapHintsTurnTopDownGrowAndKeepTheirBound) {
    HWND window = Window("Scene", 100, 100);
    HDC dc = GetDC(window);
    ASSERT_TRUE(DrvSetPixelFormat(dc, 2));
    DrawableRecord* drawable = FindDrawableRecord(nullptr, window);
    // The size is set by hand because the hints are turned over against Height and clipped to
    // Width and Height.
    drawable->Width = drawable->Height = 100;
    // The buffer starts with eight 32-bit words: words 0 to 3 are counts and sizes, words 4 to 7
    // the bounding rectangle. The rectangles follow at word 8.
    const auto* header = static_cast<const uint32_t*>(drawable->SwapHints);
    const auto* rects = reinterpret_cast<const RECT*>(header + 8);

    // The input counts y from the bottom, the stored rectangle from the top: top is 100 - 20 - 40
    // = 40, bottom 100 - 20 = 80, right 10 + 30 = 40.
    AddSwapHintRect(&drawable->Buffers, 10, 20, 30, 40);
    EXPECT_EQ(header[2], 1u);
    EXPECT_EQ(rects[0].left, 10);
    EXPECT_EQ(rects[0].top, 40);
    EXPECT_EQ(rects[0].right, 40);
    EXPECT_EQ(rects[0].bottom, 80);

    for (int i = 1; i < 5; ++i) AddSwapHintRect(&drawable->Buffers, i * 5, i * 5, 10, 10);
    // Both pointers are fetched again, since growing to a capacity of 8 may move the buffer.
    header = static_cast<const uint32_t*>(drawable->SwapHints);
    rects = reinterpret_cast<const RECT*>(header + 8);
    EXPECT_EQ(drawable->SwapHintCapacity, 8);
    EXPECT_EQ(header[0], 32u);
    EXPECT_EQ(header[1], 1u);
    EXPECT_EQ(header[2], 5u);
    EXPECT_EQ(header[3], 5u * 16u);
    const RECT& bound = reinterpret_cast<const RECT*>(header + 4)[0];
    EXPECT_EQ(bound.left, 5);
    EXPECT_EQ(bound.top, 40);   // 100 - 20 - 40
    EXPECT_EQ(bound.right, 40);
    EXPECT_EQ(bound.bottom, 95);  // 100 - 5

    // Outside the client area: clipped, or dropped when nothing is left.
    AddSwapHintRect(&drawable->Buffers, 90, 90, 50, 50);
    // x runs to 140 and is cut to 100; top would be 100 - 90 - 50 = -40 and is cut to 0.
    EXPECT_EQ(rects[5].right, 100);
    EXPECT_EQ(rects[5].top, 0);
    AddSwapHintRect(&drawable->Buffers, 200, 10, 5, 5);
    EXPECT_EQ(header[2], 6u);

    // Past the limit the list collapses to its bound.
    for (int i = 0; i < 80; ++i) AddSwapHintRect(&drawable->Buffers, i, 0, 1, 1);
    header = static_cast<const uint32_t*>(drawable->SwapHints);
    EXPECT_LE(header[2], static_cast<uint32_t>(SwapHintLimit));

    SetClipBounds(&drawable->Buffers, 5, 6, 20, 30);
    EXPECT_EQ(drawable->ScissorBounds[2], 25);
    EXPECT_EQ(drawable->ScissorBounds[3], 36);
    EXPECT_EQ(drawable->ScissorValid, 1u);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

TEST_F(Drawables, WindowProcedureWithoutADrawablePassesToTheDefault) {
    HWND window = Window("Scene");
    EXPECT_EQ(GLWindowProc(window, 0x0400, 0, 0), DefWindowProcA(window, 0x0400, 0, 0));
    DestroyWindow(window);
}

}  // namespace
