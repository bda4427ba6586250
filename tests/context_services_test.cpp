// The service table every context keeps, and the memory wrappers behind it.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/context_services.h"
#include "frame/drawable_record.h"
#include "frame/wgl_records.h"
#include "platform/control.h"

namespace {

// Checks the shared service table by calling through its function pointers. The allocator entries
// take a null context here, and the platform layer's block sizes, live-block count and armed
// failure show what each call did to the heap. The window entries need a context with its own copy
// of the table, a window record and a drawable record; GetWindowSize returns the width, writes the
// height and brings the drawable's stored position up to date.
const ContextServices& S = ContextServicesTable;

TEST(ContextServices, AllocationsAreZeroFilledAndRefuseEmptyRequests) {
    struct Case {
        size_t Count, Size;
        bool Expected;
    };
    // 0x10000 x 0x10001 is 0x100010000, whose low 32 bits are 0x10000: a wrapped product would
    // look like an ordinary 64 KB request, so null is expected instead of a short block.
    const Case cases[] = {{1, 0, false}, {0, 16, false}, {0, 0, false}, {3, 7, true}, {1, 4096, true},
                          {0x10000, 0x10001, false}};  // the product wraps in 32 bits
    for (const Case& c : cases) {
        void* p = S.Calloc(nullptr, c.Count, c.Size);
        EXPECT_EQ(p != nullptr, c.Expected) << c.Count << " x " << c.Size;
        if (p) {
            EXPECT_EQ(GlobalSize(p), c.Count * c.Size);
            const auto* bytes = static_cast<const uint8_t*>(p);
            for (size_t i = 0; i < c.Count * c.Size; ++i) ASSERT_EQ(bytes[i], 0);
        }
        // The refused cases reach this with null, so Free must accept it.
        S.Free(nullptr, p);
    }
    EXPECT_EQ(S.Alloc(nullptr, 0), nullptr);
    void* p = S.Alloc(nullptr, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalSize(p), 100u);
    S.Free(nullptr, p);
    S.Free(nullptr, nullptr);  // ignored
}

TEST(ContextServices, ReallocationKeepsContentsAndTheOldBlockOnFailure) {
    // Later counts are relative to this, so blocks that were live before the test do not matter.
    const int before = platform::LiveGlobalBlocks();

    // Null with a size allocates.
    auto* p = static_cast<uint8_t*>(S.Realloc(nullptr, nullptr, 10));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i + 1);

    // Growing keeps every old byte and zero-fills the rest.
    p = static_cast<uint8_t*>(S.Realloc(nullptr, p, 23));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalSize(p), 23u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], i + 1);
    for (int i = 10; i < 23; ++i) EXPECT_EQ(p[i], 0);

    // Shrinking keeps the first bytes.
    p = static_cast<uint8_t*>(S.Realloc(nullptr, p, 7));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalSize(p), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p[i], i + 1);

    // A failed reallocation returns null and the old block stays whole.
    platform::FailGlobalAllocAfter(1);
    // The armed failure hits the next allocation. The result is not assigned to p, because p still
    // owns the 7-byte block and is needed for the checks and the final free.
    EXPECT_EQ(S.Realloc(nullptr, p, 64), nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p[i], i + 1);
    EXPECT_EQ(platform::LiveGlobalBlocks(), before + 1);

    // Size 0 frees and returns null.
    EXPECT_EQ(S.Realloc(nullptr, p, 0), nullptr);
    EXPECT_EQ(platform::LiveGlobalBlocks(), before);
}

TEST(ContextServices, WindowSizeRefreshesTheOriginOfAMovedWindow) {
    HWND window = CreateWindowExA(0, "Scene", "scene", 0, 40, 30, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DrawableRecord drawable = {};
    drawable.Window = window;
    WglContextRecord record = {};
    record.Drawable = &drawable;
    record.DC = reinterpret_cast<HDC>(0x55);
    record.Window = window;
    GLContext* gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    gc->Services = S;
    // This must follow the table copy, which would overwrite WglRecord.
    gc->Services.WglRecord = &record;

    int32_t w = 0, h = 0;
    EXPECT_EQ(gc->Services.GetWindowSize(gc, &w, &h), 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(drawable.ScreenOrigin.x, 40);
    EXPECT_EQ(drawable.ScreenOrigin.y, 30);

    // Only the position changes, so the size alone could not reveal a stale record. The rectangle
    // is in screen coordinates: right is 100 + 320 = 420 and bottom is 70 + 200 = 270.
    ASSERT_TRUE(MoveWindow(window, 100, 70, 320, 200, FALSE));
    EXPECT_EQ(gc->Services.GetWindowSize(gc, &w, &h), 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(drawable.ScreenOrigin.x, 100);
    EXPECT_EQ(drawable.ScreenOrigin.y, 70);
    EXPECT_EQ(drawable.ClientRect.left, 100);
    EXPECT_EQ(drawable.ClientRect.top, 70);
    EXPECT_EQ(drawable.ClientRect.right, 420);
    EXPECT_EQ(drawable.ClientRect.bottom, 270);
    EXPECT_EQ(drawable.Buffers.ClientLeft, 100);

    EXPECT_EQ(gc->Services.GetBufferSet(gc), &drawable.Buffers);
    EXPECT_EQ(gc->Services.GetRecordDC(&record), record.DC);
    EXPECT_EQ(gc->Services.GetRecordWindow(&record), window);

    // A memory device context keeps the size its buffers were built with.
    DrawableRecord memory = {};
    memory.Width = 64;
    memory.Height = 48;
    // This drawable has no window, so 64 x 48 can come only from its Width and Height.
    record.Drawable = &memory;
    EXPECT_EQ(gc->Services.GetWindowSize(gc, &w, &h), 64);
    EXPECT_EQ(h, 48);
    free(gc);
    DestroyWindow(window);
}

}  // namespace
