// A window with a double-buffered pixel format, for tests that draw through
// the front library (tests/front_library_gl.h declares its entries).
#pragma once

#include <gtest/gtest.h>

#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/front_library_gl.h"

// A 640 x 480 screen (16-bit unless asked) and on it a visible window of the
// scene class whose device context has the double-buffered (unless asked)
// format of the screen's depth with a depth buffer (16-bit unless asked); a fixture opens it in SetUp and closes it in TearDown,
// which also deletes the context the test left. The chip's logs record, so
// a test can see what was sent.
template <typename Library>
struct SceneWindow {
    Library gl;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    void OpenScene(int x, int y, int width, int height, int bits = 16, int depthBits = 16, bool doubleBuffered = true) {
        ASSERT_TRUE(platform::SetDisplayMode(640, 480, bits));
        platform::RecordChipLogs(true);
        ASSERT_TRUE(gl.Load());
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(static_cast<BYTE>(bits), static_cast<BYTE>(depthBits));
        if (!doubleBuffered) want.dwFlags &= ~PFD_DOUBLEBUFFER;
        const int format = gl.wglChoosePixelFormat(dc, &want);
        ASSERT_NE(format, 0);
        ASSERT_TRUE(gl.wglSetPixelFormat(dc, format, &want));
    }
    // After the drawing: swaps, expects no GL error, deletes the context and
    // returns the screen.
    platform::ScreenImage SwapAndReadScreen() {
        EXPECT_TRUE(gl.wglSwapBuffers(dc));
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl.wglMakeCurrent(nullptr, nullptr);
        gl.wglDeleteContext(context);
        context = nullptr;
        return platform::ReadScreen();
    }
    void CloseScene() {
        gl.wglMakeCurrent(nullptr, nullptr);
        if (context) gl.wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
};
