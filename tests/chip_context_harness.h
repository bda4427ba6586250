// What a test needs to make chip contexts without the front library: a
// thread slot for the current context, a WGL record whose device context
// the display driver attaches through, the services table, and the count
// of live global blocks that a test's teardown checks for leaks.
#pragma once

#include <gtest/gtest.h>

#include "chip/context_create.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "platform/control.h"

struct ChipContextHarness {
    DWORD slot = 0;
    WglContextRecord record = {};
    ContextServices services = {};
    int blocksBefore = 0;

    void OpenHarness() {
        slot = TlsAlloc();
        CurrentContextTebOffset = 0x88 + 4 * slot;
        record.DC = GetDC(nullptr);
        services = ContextServicesTable;
        services.WglRecord = &record;
        blocksBefore = platform::LiveGlobalBlocks();
    }
    // Once every context it made is destroyed.
    void CloseHarness() {
        EXPECT_EQ(platform::LiveGlobalBlocks(), blocksBefore);
        ReleaseDC(nullptr, record.DC);
        TlsFree(slot);
    }
};

// 5:6:5, double-buffered, 24-bit depth, 8-bit stencil.
inline PixelModeRecord RgbaDoubleVisual() {
    PixelModeRecord v = {};
    v.RgbaMode = 1;
    v.DoubleBuffered = 1;
    v.HasDepth = 1;
    v.HasStencil = 1;
    v.RedBits = 5;
    v.GreenBits = 6;
    v.BlueBits = 5;
    v.ColorBits = v.IndexBits = 16;
    v.DepthBits = 24;
    v.StencilBits = 8;
    return v;
}
