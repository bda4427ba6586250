// A program written against the front library's header: it calls the gl*
// and wgl* exports by name, as linked, with no look-ups of its own.
#include <gtest/gtest.h>

#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "tests/call_with_words.h"

namespace {

const int WindowX = 40, WindowY = 30, WindowWidth = 200, WindowHeight = 160;

// Who draws: the chip, or the software rasteriser, which takes every
// triangle once a logic op the chip lacks is on (GL_COPY draws as plain).
enum class Path { Chip, Software };

void PrintTo(Path path, std::ostream* os) { *os << (path == Path::Chip ? "chip" : "software"); }

class DirectCalls : public ::testing::TestWithParam<Path> {};

// A flat red triangle over the lower left half of a cleared window, in
// window coordinates: pixel centres below the diagonal x + y = 100 are
// inside, those past it are not.
TEST_P(DirectCalls, DrawATriangle) {
    ASSERT_TRUE(platform::SetDisplayMode(640, 480, 32));
    HWND window = CreateWindowExA(0, "Program", "program", WS_VISIBLE, WindowX, WindowY, WindowWidth, WindowHeight,
                                  nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(32, 16);
    const int format = wglChoosePixelFormat(dc, &want);
    ASSERT_NE(format, 0);
    ASSERT_TRUE(wglSetPixelFormat(dc, format, &want));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(context && wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentContext(), context);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (GetParam() == Path::Software) {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_COPY);
    }
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2i(0, 0), glVertex2d(100.0, 0.0), glVertex3f(0, 100, 0);
    glEnd();
    EXPECT_TRUE(wglSwapBuffers(dc));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const platform::ScreenImage screen = platform::ReadScreen();
    auto at = [&](int x, int y) { return screen.At(WindowX + x, WindowY + WindowHeight - 1 - y); };
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    EXPECT_EQ(at(48, 48), 0xFF0000u);
    EXPECT_EQ(at(50, 50), 0u);
    EXPECT_EQ(at(150, 20), 0u);
    EXPECT_EQ(at(20, 150), 0u);

    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(context));
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectCalls, ::testing::Values(Path::Chip, Path::Software),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Chip ? "Chip" : "Software";
                         });

// Each declared name is the front library's export of that name.
TEST(GlHeader, DeclaresTheFrontLibrarysExports) {
    HMODULE module = LoadLibraryA("opengl32");
    ASSERT_NE(module, nullptr);
#define CHECK_GL_EXPORT(stem, slot, bytes, passThrough, ret, params) \
    EXPECT_EQ(reinterpret_cast<FARPROC>(&gl##stem), GetProcAddress(module, "gl" #stem)) << "gl" #stem;
    PONTREL_CORE_ENTRIES(CHECK_GL_EXPORT)
#undef CHECK_GL_EXPORT
#define CHECK_WGL_EXPORT(ret, name, params) \
    EXPECT_EQ(reinterpret_cast<FARPROC>(&name), GetProcAddress(module, #name)) << #name;
    OPENGL32_WGL_EXPORTS(CHECK_WGL_EXPORT)
#undef CHECK_WGL_EXPORT
}

// With no context current every gl* export returns at once; each removes
// the argument bytes its prototype makes a caller push.
TEST(GlHeader, EveryEntryRemovesItsDeclaredArguments) {
    const uint32_t words[16] = {};
#define CHECK_GL_BYTES(stem, slot, bytes, passThrough, ret, params)                                       \
    {                                                                                                     \
        constexpr uint32_t declared = EntryArgumentBytes<decltype(&gl##stem)>::Value;                     \
        static_assert(declared == bytes && declared / 4 <= 16, "gl" #stem);                              \
        uint32_t eax = ~0u;                                                                               \
        EXPECT_EQ(CallWithWords(reinterpret_cast<const void*>(&gl##stem), words, declared / 4, &eax), 0) \
            << "gl" #stem;                                                                                \
        EXPECT_EQ(eax, 0u) << "gl" #stem;                                                                 \
    }
    PONTREL_CORE_ENTRIES(CHECK_GL_BYTES)
#undef CHECK_GL_BYTES
}

}  // namespace
