// A window with an emulation context on the Coravel model, cleared, with
// GL's depth range (the emulation starts with depth equal to clip z over w)
// and the call log emptied.
#pragma once

#include <gtest/gtest.h>

#include "glemu/glemu_entries.h"
#include "glemu/glemu_frame.h"
#include "include/gl_enums.h"
#include "platform/control.h"

class GLemuModelWindow : public ::testing::Test {
public:
    void Open(int windowWidth, int windowHeight) {
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 10, 10, windowWidth, windowHeight, nullptr,
                                 nullptr, nullptr, nullptr);
        dc = GetDC(window);
        ASSERT_EQ(GLemuCreateContext(dc), 1u);
        width = platform::CoravelView().width;
        height = platform::CoravelView().height;
        GLemu_glDepthRange(0.0, 1.0);
        GLemu_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        platform::ClearCoravelCalls();
    }
    void TearDown() override { GLemuDeleteContext(1); }

    HWND window = nullptr;
    HDC dc = nullptr;
    int width = 0, height = 0;
};
