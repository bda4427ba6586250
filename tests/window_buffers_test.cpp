// Window and memory-context buffers: surface sizes per display mode, the
// fall back to system memory and the way back, the visible rectangles and
// their mask, recovery of lost and wrong-mode surfaces, and teardown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/context_records.h"
#include "frame/direct_draw.h"
#include "frame/drawable_list.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"
#include "include/buffers.h"
#include "platform/control.h"
#include "top_down_dib.h"

// Drives drawable records through the function pointers in their own buffers, under display
// conditions that the platform functions switch on and off, then checks the surfaces, present
// routine and live counts. The fixture attaches the library, then makes a window, its device
// context and the record bound to both. A test resizes the buffers before it locks, clears or
// recovers them. Locking the front buffer also brings the visible rectangles and their mask up to
// date, which the clipping tests read afterwards. Where recovery has to report to a rendering
// context, a stub context is linked to the drawable.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace {

// A 5-6-5 colour format, so the three masks are disjoint and together fill 16 bits. Passing 0 for
// depthBits also clears HasDepth, which keeps the two fields in agreement.
PixelModeRecord Visual(uint32_t depthBits = 16) {
    PixelModeRecord v{};
    v.RgbaMode = 1;
    v.DoubleBuffered = 1;
    v.HasDepth = depthBits != 0;
    v.RedBits = 5, v.GreenBits = 6, v.BlueBits = 5;
    v.RedMask = 0xF800, v.GreenMask = 0x07E0, v.BlueMask = 0x001F;
    v.ColorBits = 16;
    v.DepthBits = depthBits;
    return v;
}

// A context record bound to the drawable, so recovery can tell the context.
struct FakeContext {
    WglContextRecord record{};
    GLContext* gc = nullptr;
    // Static because the callbacks below are plain function pointers and capture nothing. Both
    // values are shared by all fake contexts, and the mask holds only the latest report, whichever
    // context received it.
    static inline uint32_t ReportedMask = 0;
    static inline int Reports = 0;

    explicit FakeContext(DrawableRecord* drawable) {
        // Zeroed memory leaves the entries not set below null, so a test that reaches another
        // entry needs a stub for it here first. The destructor's free has to match this calloc.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->EntryProcs.SetModeBitsProc = [](GLContext*, uint32_t, int32_t) {};
        gc->EntryProcs.QueryBufferAddressProc = [](GLContext*, uint32_t, SurfaceBuffer*) {};
        gc->EntryProcs.BuffersChangedProc = [](GLContext*, BufferSet*, uint32_t mask, int32_t, int32_t) {
            ReportedMask = mask;
            ++Reports;
        };
        record.Context = gc;
        record.Window = drawable->Window;
        record.Drawable = drawable;
        record.OwnerThread = GetCurrentThreadId();
        // Linked last, when the record already names its context, window, drawable and thread, so
        // a walk of the list never meets a half-filled record.
        LinkContextRecord(&record);
    }
    ~FakeContext() {
        // Unlinked before the context is freed; the other order would leave a listed record
        // pointing at freed memory.
        UnlinkContextRecord(&record);
        std::free(gc);
    }
};

class WindowBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
        // Taken after the attach, so blocks the library allocates while attaching belong to the
        // baseline and do not look like leaks in the teardown test.
        baselineBlocks = platform::LiveGlobalBlocks();
    }
    // The fixture remembers one window and one device context. A second call overwrites both, so a
    // test with two drawables must keep the returned records, and window then names the later one.
    DrawableRecord* Make(int x, int y, int width, int height, const PixelModeRecord& visual = Visual(),
                         const char* className = "Scene") {
        window = CreateWindowExA(0, className, "w", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
        return CreateDrawableRecord(dc, window, &visual);
    }
    // The result is a code, not a flag: 1 is success, and the move to system memory and the
    // failure have values of their own. Compare it exactly rather than testing for nonzero.
    static uint32_t Resize(DrawableRecord* d, SurfaceBuffer* b, uint32_t bit) { return b->Resize(b, &d->Buffers, bit); }
    // Returns void because the ASSERT macros need it. A failed one leaves only this helper, and
    // the calling test carries on.
    static void ResizeAll(DrawableRecord* d) {
        BufferSet* s = &d->Buffers;
        ASSERT_EQ(Resize(d, &s->Front, BufferMaskFront), 1u);
        ASSERT_EQ(Resize(d, &s->Back, BufferMaskBack), 1u);
        // A buffer set whose depth buffer has no resize routine is skipped here, since calling
        // through the null pointer would crash.
        if (s->Depth.Resize) ASSERT_EQ(Resize(d, &s->Depth, BufferMaskDepth), 1u);
        ASSERT_EQ(Resize(d, &s->VisibilityMask, BufferMaskVisibility), 1u);
    }
    static DDSURFACEDESC Describe(const SurfaceBuffer& b) {
        DDSURFACEDESC desc{};
        // DirectDraw requires the size field to be filled in before the call and rejects a
        // description without it.
        desc.dwSize = sizeof desc;
        EXPECT_EQ(static_cast<IDirectDrawSurface*>(b.Surface)->GetSurfaceDesc(&desc), DD_OK);
        return desc;
    }
    HWND window = nullptr;
    HDC dc = nullptr;
    int baselineBlocks = 0;
};

TEST_F(WindowBuffers, SurfaceSizesFollowWindowAndDisplayMode) {
    struct Case {
        int displayWidth, displayHeight, bits;
        int x, y, width, height;
        uint32_t backWidth, backHeight;
        int roundedWidth;
        bool fullScreen;
    };
    // The back surface gets one alignment unit (128 bytes) and 16 rows more
    // than the window, then is rounded to those units; a full-screen window
    // gets exactly its size.
    const Case cases[] = {
        {1024, 768, 16, 10, 10, 300, 200, 384, 224, 1024, false},
        {1024, 768, 32, 10, 10, 300, 200, 352, 224, 1024, false},
        {800, 600, 16, 0, 0, 800, 600, 896, 608, 832, false},
        {640, 480, 16, 0, 0, 640, 480, 640, 480, 640, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.displayWidth << "x" << c.displayHeight << "x" << c.bits);
        ASSERT_TRUE(platform::SetDisplayMode(c.displayWidth, c.displayHeight, c.bits));
        PixelModeRecord visual = Visual();
        visual.ColorBits = c.bits;  // a format of the display's depth
        DrawableRecord* d = Make(c.x, c.y, c.width, c.height, visual);
        ASSERT_NE(d, nullptr);
        ResizeAll(d);
        // The display width is rounded up to a multiple of 64: 800 becomes 832, while 1024 and 640
        // stay. The 800 by 600 window therefore covers the whole screen and is still expected to
        // present through the clipped routine.
        EXPECT_EQ(d->DisplayWidth, c.roundedWidth);
        EXPECT_EQ(d->DisplayHeight, c.displayHeight);
        EXPECT_EQ((d->Flags & DrawableFullScreen) != 0, c.fullScreen);
        EXPECT_EQ(d->SwapProc, c.fullScreen ? &SwapBlit : &SwapBlitClipped);
        EXPECT_EQ(d->Buffers.Front.Bits, c.bits);
        const DDSURFACEDESC back = Describe(d->Buffers.Back);
        EXPECT_EQ(back.dwWidth, c.backWidth);
        EXPECT_EQ(back.dwHeight, c.backHeight);
        // The front maps the client area on the screen with the screen's rows.
        ASSERT_EQ(d->Buffers.Front.Lock(&d->Buffers.Front, &d->Buffers), 1);
        EXPECT_EQ(d->Buffers.Front.Pitch, 8192);
        // Rows are 8192 bytes apart in each of these modes, so only the column offset depends on
        // the depth. A window at (10, 10) starts 81920 + 20 bytes into the primary at 16 bits, and
        // 81920 + 40 at 32 bits.
        EXPECT_EQ(d->Buffers.Front.Base, GetPrimaryAddress() + c.y * 8192 + c.x * (c.bits / 8));
        EXPECT_EQ(d->Buffers.Front.Unlock(&d->Buffers.Front, &d->Buffers), 1);
        // The drawable goes before its window, and both go before the next case changes the mode,
        // so no case inherits surfaces from the one before. The count after the loop checks this.
        DestroyDrawableForWindow(window);
        DestroyWindow(window);
    }
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), 0);
}

TEST_F(WindowBuffers, BackBufferFallsBackToSystemMemoryAndReturns) {
    DrawableRecord* d = Make(10, 10, 300, 200);
    BufferSet* s = &d->Buffers;
    ASSERT_EQ(Resize(d, &s->Front, BufferMaskFront), 1u);
    platform::ExhaustVideoMemory();
    EXPECT_EQ(Resize(d, &s->Back, BufferMaskBack), SurfaceMovedToSystemMemory);
    EXPECT_FALSE(IsDirectDrawBuffer(&s->Back));
    EXPECT_EQ(d->SwapProc, &SwapCopyRects);
    // The system-memory rows are packed, 600 bytes for 300 pixels. Only the start of the block is
    // aligned, not each row.
    EXPECT_EQ(s->Back.Pitch, 300 * 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->Back.Base) % 32, 0u);
    // A system-memory clear touches only its rectangle.
    s->Back.Clear(&s->Back, s, 0xFFFF, 8, 8, 16, 16);
    // Reads Base and Pitch at each call, so it follows the buffer if they change. It assumes two
    // bytes a pixel and memory that can be read without a lock, which holds only while the buffer
    // is in system memory.
    auto at = [&](int x, int y) { return *reinterpret_cast<uint16_t*>(s->Back.Base + y * s->Back.Pitch + x * 2); };
    EXPECT_EQ(at(8, 8), 0xFFFF);
    // The rectangle is given as origin and size, so it covers 8 to 23 and stops before 24. The
    // zeros expected around it also require the new block to start out cleared.
    EXPECT_EQ(at(23, 23), 0xFFFF);
    EXPECT_EQ(at(7, 8), 0);
    EXPECT_EQ(at(24, 8), 0);
    EXPECT_EQ(at(8, 24), 0);
    // A clear reaching past the block is cut to it.
    s->Back.Clear(&s->Back, s, 0x1234, 290, 190, 100, 100);
    // The rectangle would end at (390, 290); cut to 300 by 200, its last pixel is this one, the
    // final pixel of the block.
    EXPECT_EQ(at(299, 199), 0x1234);

    // With room again, the next resize goes back to video memory.
    platform::RestoreVideoMemory();
    MoveWindow(window, 10, 10, 340, 200, FALSE);
    EXPECT_EQ(Resize(d, &s->Back, BufferMaskBack), 1u);
    EXPECT_TRUE(IsDirectDrawBuffer(&s->Back));
    EXPECT_EQ(d->SwapProc, &SwapBlitClipped);
    EXPECT_EQ(Describe(s->Back).dwWidth, 448u);  // 340 + 64, rounded to 64
}

TEST_F(WindowBuffers, SizesThatDoNotFitAreRefused) {
    DrawableRecord* d = Make(0, 0, 300, 200);
    // At two bytes a pixel the product is above the signed 32-bit limit of 2147483647, so a size
    // computed in int would overflow rather than look too large.
    MoveWindow(window, 0, 0, 40000, 40000, FALSE);
    // No surface that large: the system-memory block would need 3.2e9 bytes.
    EXPECT_EQ(Resize(d, &d->Buffers.Back, BufferMaskBack), SurfaceResizeFailed);
    // A refused resize must leave no base address behind that later drawing could write through.
    EXPECT_EQ(d->Buffers.Back.Base, nullptr);
}

TEST_F(WindowBuffers, DepthOf24BitsBecomes32BitZBuffer) {
    DrawableRecord* d = Make(10, 10, 300, 200, Visual(24));
    ResizeAll(d);
    EXPECT_EQ(d->Buffers.Depth.Bits, 32);
    const DDSURFACEDESC depth = Describe(d->Buffers.Depth);
    // Masked, because the surface may carry other capability bits, such as where it lives.
    EXPECT_EQ(depth.ddsCaps.dwCaps & DDSCAPS_ZBUFFER, DDSCAPS_ZBUFFER);
    EXPECT_EQ(depth.ddpfPixelFormat.dwZBufferBitDepth, 32u);
}

class VisibleRects : public WindowBuffers {
protected:
    // One bit a pixel, with the leftmost pixel in the top bit of its byte. Pixel 150 is in byte 18
    // at position 6, so it is shifted down by 1.
    bool MaskBit(int x, int y) {
        const SurfaceBuffer& m = drawable->Buffers.VisibilityMask;
        return (m.Base[y * m.Pitch + x / 8] >> (7 - x % 8)) & 1;
    }
    // Adds up the rectangles without looking for overlap, so a pixel listed twice counts twice. An
    // exact total together with rectangles that avoid the covered part shows that the visible part
    // is tiled once. The cast widens before the multiplication.
    int64_t Area() {
        int64_t area = 0;
        for (int i = 0; i < drawable->Buffers.VisibleRectCount; ++i) {
            const RECT& r = drawable->Buffers.VisibleRects[i];
            EXPECT_LT(r.left, r.right);
            EXPECT_LT(r.top, r.bottom);
            area += int64_t(r.right - r.left) * (r.bottom - r.top);
        }
        return area;
    }
    // The lock is what applies the current clip list and bounds, so call this after SetClipBounds
    // and before reading rectangles or mask bits.
    void Lock() {
        BufferSet* s = &drawable->Buffers;
        ASSERT_EQ(s->Front.Lock(&s->Front, s), 1);
        ASSERT_EQ(s->Front.Unlock(&s->Front, s), 1);
    }
    DrawableRecord* drawable = nullptr;
};

TEST_F(VisibleRects, OverlappingWindowIsCutOut) {
    drawable = Make(10, 10, 300, 200);
    ResizeAll(drawable);
    // A window on top covers window pixels (100, 50) to (200, 150).
    CreateWindowExA(0, "Other", "o", WS_VISIBLE, 110, 60, 100, 100, nullptr, nullptr, nullptr, nullptr);
    SetClipBounds(&drawable->Buffers, 0, 0, 300, 200);
    // The size learned first is then too small for the list, and the lock still has to succeed
    // with complete rectangles.
    platform::GrowNextClipListFetch();  // the list changes between size query and fetch
    Lock();
    EXPECT_EQ(drawable->ScissorValid, 0u);
    EXPECT_EQ(Area(), 300 * 200 - 100 * 100);
    const RECT covered = {100, 50, 200, 150};
    for (int i = 0; i < drawable->Buffers.VisibleRectCount; ++i) {
        const RECT& r = drawable->Buffers.VisibleRects[i];
        // Being wholly to one side of the hole is enough. Edges are half-open, so a rectangle
        // ending at column 100 touches the hole without entering it.
        EXPECT_TRUE(r.right <= covered.left || r.left >= covered.right || r.bottom <= covered.top ||
                    r.top >= covered.bottom);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, 300);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, 200);
    }
    EXPECT_TRUE(MaskBit(5, 5));
    EXPECT_TRUE(MaskBit(299, 199));
    EXPECT_FALSE(MaskBit(150, 100));
    // The hole's first pixel: its left and top edges belong to the covering window.
    EXPECT_FALSE(MaskBit(100, 50));
}

TEST_F(VisibleRects, ScissorLimitsAndDisjointScissorLeavesNothing) {
    drawable = Make(10, 10, 300, 200);
    ResizeAll(drawable);
    // Takes x, y, width and height, whereas the rectangles hold edges: 20 + 40 gives right 60, and
    // 30 + 50 gives bottom 80, both exclusive.
    SetClipBounds(&drawable->Buffers, 20, 30, 40, 50);
    Lock();
    ASSERT_EQ(drawable->Buffers.VisibleRectCount, 1);
    const RECT r = drawable->Buffers.VisibleRects[0];
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_TRUE(MaskBit(20, 30));
    EXPECT_FALSE(MaskBit(19, 30));
    EXPECT_FALSE(MaskBit(60, 79));

    // Bounds wholly outside the client area: nothing visible, no inverted rectangle.
    SetClipBounds(&drawable->Buffers, 400, 300, 50, 50);
    Lock();
    EXPECT_EQ(drawable->Buffers.VisibleRectCount, 0);
    // This bit was set by the previous lock, so an empty result must also clear the old mask.
    EXPECT_FALSE(MaskBit(20, 30));
    // Without a clip list the scissor bounds alone count, cut to the client area.
    SetClipBounds(&drawable->Buffers, 250, 150, 100, 100);
    BuildVisibilityMask(drawable, nullptr);
    ASSERT_EQ(drawable->Buffers.VisibleRectCount, 1);
    // The bounds reach to 350 and 250 and are cut to the client size of 300 by 200.
    EXPECT_EQ(drawable->Buffers.VisibleRects[0].right, 300);
    EXPECT_EQ(drawable->Buffers.VisibleRects[0].bottom, 200);
}

TEST_F(WindowBuffers, LostSurfacesAreRestoredDuringLocks) {
    DrawableRecord* d = Make(10, 10, 300, 200);
    BufferSet* s = &d->Buffers;
    ResizeAll(d);
    platform::LoseDirectDrawSurfaces();
    // The back buffer's lock restores and carries on.
    ASSERT_EQ(s->Back.Lock(&s->Back, s), 1);
    EXPECT_NE(s->Back.Base, nullptr);
    // The pitch is compared with a fresh description, since a restored surface need not keep the
    // layout it had before the loss.
    EXPECT_EQ(s->Back.Pitch, Describe(s->Back).lPitch);
    EXPECT_EQ(s->Back.Unlock(&s->Back, s), 1);
    // The primary's lock after a loss recovers and reports failure once.
    platform::LoseDirectDrawSurfaces();
    EXPECT_EQ(s->Front.Lock(&s->Front, s), 0);
    // A failed lock must not be counted, because the caller will not unlock it.
    EXPECT_EQ(s->Front.LockCount, 0);
    EXPECT_EQ(s->Front.Lock(&s->Front, s), 1);
    EXPECT_EQ(s->Front.Unlock(&s->Front, s), 1);

    // A lock failing otherwise gives up after a bounded time.
    platform::FailSurfaceLocks(DDERR_GENERIC, 100000);
    EXPECT_EQ(s->Back.Lock(&s->Back, s), 0);
    EXPECT_EQ(s->Back.LockCount, 0);
    // Switched off before the next step, so that the failure there can come only from the restore.
    platform::FailSurfaceLocks(DD_OK, 0);
    // A restore that fails drops the surface rather than keeping a lost one.
    platform::LoseDirectDrawSurfaces();
    platform::FailSurfaceRestores(DDERR_OUTOFVIDEOMEMORY, 100);
    EXPECT_EQ(s->Back.Lock(&s->Back, s), 0);
    EXPECT_EQ(s->Back.Surface, nullptr);
}

TEST_F(WindowBuffers, ScreenSaverLockFailureInstallsFailingPresent) {
    DrawableRecord* d = Make(10, 10, 300, 200, Visual(), "ScreenSaverClass");
    ASSERT_NE(d->Flags & DrawableScreenSaver, 0u);
    BufferSet* s = &d->Buffers;
    // Resized while locks still work, so the single failure set up next is met by the lock under
    // test.
    ResizeAll(d);
    platform::FailSurfaceLocks(DDERR_GENERIC, 1);
    EXPECT_EQ(s->Back.Lock(&s->Back, s), 0);
    // One failed lock is enough to replace the present routine for a window of this class.
    EXPECT_EQ(d->SwapProc, &SwapFail);
}

TEST_F(WindowBuffers, ModeChangeRecreatesSharedPrimaryOnceForEveryDrawable) {
    DrawableRecord* first = Make(10, 10, 300, 200);
    FakeContext firstContext(first);
    ResizeAll(first);
    DrawableRecord* second = Make(400, 10, 200, 200);
    FakeContext secondContext(second);
    ResizeAll(second);
    // Confirms the starting point: without a shared primary the checks below would not show that
    // both drawables were moved to the same new one.
    ASSERT_EQ(first->Buffers.Front.Surface, second->Buffers.Front.Surface);

    ASSERT_TRUE(platform::SetDisplayMode(800, 600, 16));
    // One call has to serve both drawables; neither is locked or resized by the test in between.
    RestoreAllDrawableSurfaces();
    ASSERT_NE(SharedPrimarySurface, nullptr);
    EXPECT_EQ(first->Buffers.Front.Surface, SharedPrimarySurface);
    EXPECT_EQ(second->Buffers.Front.Surface, SharedPrimarySurface);
    EXPECT_EQ(SharedPrimarySurface->IsLost(), DD_OK);
    EXPECT_EQ(first->DisplayWidth, 832);
    EXPECT_EQ(second->DisplayHeight, 600);
    // The wrong-mode back and depth surfaces were made again at their sizes.
    for (DrawableRecord* d : {first, second}) {
        ASSERT_NE(d->Buffers.Back.Surface, nullptr);
        EXPECT_EQ(static_cast<IDirectDrawSurface*>(d->Buffers.Back.Surface)->IsLost(), DD_OK);
        EXPECT_EQ(static_cast<IDirectDrawSurface*>(d->Buffers.Depth.Surface)->IsLost(), DD_OK);
        EXPECT_EQ(d->SurfacesRecreated, 0u);  // reported to the context
    }
    // The mask is that of the last report, so this shows one context being told of both buffers;
    // the cleared SurfacesRecreated fields above cover each drawable.
    EXPECT_EQ(FakeContext::ReportedMask & (BufferMaskBack | BufferMaskDepth), BufferMaskBack | BufferMaskDepth);
    // One primary, and a back and a depth surface per drawable.
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), 5);
    ASSERT_EQ(first->Buffers.Front.Lock(&first->Buffers.Front, &first->Buffers), 1);
    EXPECT_EQ(first->Buffers.Front.Unlock(&first->Buffers.Front, &first->Buffers), 1);
}

TEST_F(WindowBuffers, DestroyingTheDrawableLeavesNothingBehind) {
    DrawableRecord* d = Make(10, 10, 300, 200);
    ResizeAll(d);
    SetClipBounds(&d->Buffers, 0, 0, 300, 200);
    ASSERT_EQ(d->Buffers.Front.Lock(&d->Buffers.Front, &d->Buffers), 1);
    ASSERT_EQ(d->Buffers.Front.Unlock(&d->Buffers.Front, &d->Buffers), 1);
    // Makes the zeros below meaningful: there was something to release.
    EXPECT_GT(platform::LiveDirectDrawSurfaces(), 0);
    DestroyDrawableForWindow(window);
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), 0);
    EXPECT_EQ(platform::LiveDirectDrawObjects(), 0);
    EXPECT_EQ(SharedDirectDrawRefs, 0);
    EXPECT_EQ(platform::LiveGlobalBlocks(), baselineBlocks);
}

TEST_F(WindowBuffers, MemoryContextUsesTheSelectedBitmap) {
    HDC memory = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateTopDownDib(memory, 64, 32, &bits);
    // The bitmap has to be selected before the record is created, because the record takes its
    // size and address from it. A new memory context otherwise holds a one-pixel bitmap.
    ASSERT_NE(SelectObject(memory, bitmap), nullptr);
    PixelModeRecord v = Visual(16);
    v.RedBits = v.GreenBits = v.BlueBits = 8;
    DrawableRecord* d = CreateDrawableRecord(memory, nullptr, &v);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Buffers.Front.Base, bits);
    EXPECT_EQ(d->Buffers.Front.Width, 64);
    EXPECT_EQ(d->Buffers.Front.Height, 32);
    // 64 pixels of 4 bytes. The pitch follows the bitmap, although ColorBits in the requested
    // format is still 16.
    EXPECT_EQ(d->Buffers.Front.Pitch, 256);
    EXPECT_EQ(d->Buffers.YInverted, 1u);
    EXPECT_EQ(d->Width, 64);
    ASSERT_EQ(Resize(d, &d->Buffers.Depth, BufferMaskDepth), 1u);
    EXPECT_EQ(d->Buffers.Depth.Pitch, 128);  // 16 x 64 bits, in 16-byte units
    // A memory context needs no DirectDraw object, not even for its depth buffer.
    EXPECT_EQ(platform::LiveDirectDrawObjects(), 0);
}

TEST_F(WindowBuffers, AgpQueryIsStableAcrossCalls) {
    ASSERT_NE(AcquireDirectDraw(), nullptr);
    EXPECT_EQ(QueryAgpCaps(ModeWordLocalTextures), 0x40u);
    EXPECT_EQ(QueryAgpCaps(ModeWordLocalTextures), 0x40u);
    // Two queries have run by now. Leaving the heap out a second time would take the index below
    // 0.
    EXPECT_EQ(VidMemLastHeap, 0);  // the AGP heap left out, once
    EXPECT_EQ(QueryAgpCaps(0), 0x20000000u);
    EXPECT_EQ(VidMemAgpHeap, 1);
    // A query without the local-texture bit counts the heap in again, so the earlier exclusion is
    // not permanent.
    EXPECT_EQ(VidMemLastHeap, 1);
    // Balances the acquire at the top; the object count then has to return to zero.
    ReleaseDirectDraw(SharedDirectDraw);
    EXPECT_EQ(platform::LiveDirectDrawObjects(), 0);
}

}  // namespace
