// Where the pixels of ordinary programs land, drawn through the front
// library on the chip and in software: colour writes turned off, windows
// reaching past the screen or off its edges, windows with nothing visible,
// covered windows and scissored clears.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "chip/helvar_regs.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/front_library_gl.h"

namespace {

#define GL_ENTRIES(X)                                                            \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, ClearDepth, (GLclampd))                                              \
    X(void, ClearStencil, (GLint))                                               \
    X(void, Clear, (GLbitfield))                                                 \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, LogicOp, (GLenum))                                                   \
    X(void, DrawBuffer, (GLenum))                                                \
    X(void, ReadBuffer, (GLenum))                                                \
    X(void, DepthFunc, (GLenum))                                                 \
    X(void, StencilFunc, (GLenum, GLint, GLuint))                                \
    X(void, StencilOp, (GLenum, GLenum, GLenum))                                 \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Flush, ())                                                           \
    X(void, Finish, ())                                                          \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*))

DECLARE_FRONT_LIBRARY(GL_ENTRIES)

class WindowPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SetDisplayMode(640, 480, 16));
        ASSERT_TRUE(gl.Load());
    }
    void TearDown() override {
        if (context) {
            gl.wglMakeCurrent(nullptr, nullptr);
            gl.wglDeleteContext(context);
        }
        if (window) {
            ReleaseDC(window, dc);
            DestroyWindow(window);
        }
    }
    void Open(int x, int y, int width, int height, bool doubleBuffered = true, BYTE depth = 16) {
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, depth);
        want.cStencilBits = 8;
        if (!doubleBuffered) want.dwFlags &= ~PFD_DOUBLEBUFFER;
        const int format = gl.wglChoosePixelFormat(dc, &want);
        ASSERT_NE(format, 0);
        ASSERT_TRUE(gl.wglSetPixelFormat(dc, format, &want));
        context = gl.wglCreateContext(dc);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, width, 0.0, height, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }
    void Software() {
        gl.Enable(GL_COLOR_LOGIC_OP);
        gl.LogicOp(GL_COPY);
    }
    void Quad(float x0, float y0, float x1, float y1, float z = 0) {
        gl.Begin(GL_TRIANGLES);
        gl.Vertex3f(x0, y0, z); gl.Vertex3f(x1, y0, z); gl.Vertex3f(x1, y1, z);
        gl.Vertex3f(x0, y0, z); gl.Vertex3f(x1, y1, z); gl.Vertex3f(x0, y1, z);
        gl.End();
    }
    FrontLibrary gl;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

enum class Path { Chip, Software };

class DrawBufferNone : public WindowPlacement, public ::testing::WithParamInterface<Path> {};

// Colour writes off leave the colour alone but still write depth: a later
// quad behind the first is hidden where the first was.
TEST_P(DrawBufferNone, WritesDepthButNoColour) {
    Open(64, 48, 200, 100);
    gl.ClearColor(0, 0, 0, 1);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (GetParam() == Path::Software) Software();
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.DrawBuffer(GL_NONE);
    gl.Color3f(1, 0, 0);
    Quad(20, 20, 80, 80, 0.5f);  // window depth 0.25
    gl.DrawBuffer(GL_BACK);
    gl.Color3f(0, 1, 0);
    Quad(0, 0, 200, 100, 0.0f);  // 0.5: behind the first quad
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    const platform::ScreenImage screen = platform::ReadScreen();
    // Window (x, y) bottom-up at screen (64 + x, 48 + 99 - y).
    auto at = [&](int x, int y) { return screen.At(64 + x, 48 + 99 - y); };
    EXPECT_EQ(at(50, 50), 0x000000u) << "the first quad drew colour, or wrote no depth";
    EXPECT_EQ(at(10, 10), 0x00FF00u);
    EXPECT_EQ(at(150, 50), 0x00FF00u);
}

INSTANTIATE_TEST_SUITE_P(Paths, DrawBufferNone, ::testing::Values(Path::Chip, Path::Software),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return std::string(info.param == Path::Chip ? "Chip" : "Software");
                         });

}  // namespace
