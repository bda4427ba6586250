// Where the pixels of ordinary programs land, drawn through the front
// library on the chip and in software: colour writes turned off, windows
// reaching past the screen or off its edges, windows with nothing visible,
// covered windows and scissored clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "chip/helvar_regs.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/chip_commands.h"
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
    X(void, LineWidth, (GLfloat))                                                \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*))

DECLARE_FRONT_LIBRARY(FrontLibrary, GL_ENTRIES)

const int ScreenWidth = 640, ScreenHeight = 480;

class WindowPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SetDisplayMode(ScreenWidth, ScreenHeight, 16));
        platform::RecordChipLogs(true);  // to see whether the chip drew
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
    // Every screen pixel (sx, sy) shows want(sx, sy).
    template <typename Want>
    static void ExpectScreen(const platform::ScreenImage& screen, Want want) {
        int wrong = 0;
        std::string first;
        for (int sy = 0; sy < screen.height; ++sy)
            for (int sx = 0; sx < screen.width; ++sx) {
                const uint32_t expected = want(sx, sy);
                if (screen.At(sx, sy) == expected) continue;
                if (wrong++ < 4) {
                    char text[80];
                    snprintf(text, sizeof text, " (%d, %d) %06x not %06x;", sx, sy, screen.At(sx, sy), expected);
                    first += text;
                }
            }
        EXPECT_EQ(wrong, 0) << "screen pixels wrong, first:" << first;
    }
    // The screen shows colour exactly on the window's part of it, black
    // (the mode's clear) everywhere else.
    static void ExpectWindowShows(const platform::ScreenImage& screen, int x, int y, int width, int height,
                                  uint32_t color) {
        ExpectScreen(screen, [&](int sx, int sy) {
            return sx >= x && sx - x < width && sy >= y && sy - y < height ? color : 0u;
        });
    }
    FrontLibrary gl;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

enum class Path { Chip, Software };

std::string PathName(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::Chip ? "Chip" : "Software";
}

template <typename Case>
std::string CaseOnPathName(const ::testing::TestParamInfo<std::tuple<Case, Path>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Path::Chip ? "Chip" : "Software");
}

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
                         PathName);

struct Placement {
    const char* name;
    int x, y, width, height;
    bool doubleBuffered;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

const Placement BigWindows[] = {
    {"TallBack", 10, 10, 57, 2885, true},
    {"TallFront", 10, 10, 57, 2885, false},
    {"WideAndTallBack", 300, 200, 2500, 2400, true},
    {"WideAndTallFront", 300, 200, 2500, 2400, false},
    {"CoveringTheScreenBack", -700, -900, 2100, 2300, true},
    {"CoveringTheScreenFront", -700, -900, 2100, 2300, false},
};

class BigWindow : public WindowPlacement, public ::testing::WithParamInterface<std::tuple<Placement, Path>> {};

// Windows larger than the screen or reaching past it draw their part of the
// screen and write nothing outside their buffers.
TEST_P(BigWindow, DrawsItsPartOfTheScreenAndNothingElse) {
    const Placement& p = std::get<0>(GetParam());
    Open(p.x, p.y, p.width, p.height, p.doubleBuffered);
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (std::get<1>(GetParam()) == Path::Software) Software();
    gl.Enable(GL_DEPTH_TEST);
    gl.Color3f(1, 0, 0);
    // A viewport (at most 2048 square) over the window's part of the screen
    // and 256 pixels beyond it on every side the window reaches.
    const int left = std::max(0, -p.x - 256), right = std::min(p.width, ScreenWidth - p.x + 256);
    const int top = std::max(0, -p.y - 256), bottom = std::min(p.height, ScreenHeight - p.y + 256);
    const int width = std::min(right - left, 2048), height = std::min(bottom - top, 2048);
    gl.Viewport(left, p.height - top - height, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0.0, width, 0.0, height, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    Quad(0, 0, float(width), float(height));
    // And a viewport over the window's bottom left corner, which a tall
    // window has far below the screen.
    const int cornerWidth = std::min(p.width, 2048), cornerHeight = std::min(p.height, 2048);
    gl.Viewport(0, 0, cornerWidth, cornerHeight);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0.0, cornerWidth, 0.0, cornerHeight, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    Quad(0, 0, float(cornerWidth), float(cornerHeight));
    if (p.doubleBuffered)
        ASSERT_TRUE(gl.wglSwapBuffers(dc));
    else
        gl.Finish();
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    ExpectWindowShows(platform::ReadScreen(), p.x, p.y, p.width, p.height, 0xFF0000u);
}

INSTANTIATE_TEST_SUITE_P(Windows, BigWindow,
                         ::testing::Combine(::testing::ValuesIn(BigWindows),
                                            ::testing::Values(Path::Chip, Path::Software)),
                         CaseOnPathName<Placement>);

class ScissoredClear : public WindowPlacement, public ::testing::WithParamInterface<Path> {};

// A scissored clear of the back and depth buffers lands at the scissor box
// wherever the window lies in the chip's tiles.
TEST_P(ScissoredClear, LandsAtTheScissorBox) {
    const int x = 77, y = 45, width = 200, height = 120;  // neither on a tile's column nor row
    Open(x, y, width, height);
    if (GetParam() == Path::Software) Software();
    gl.ClearColor(0, 0, 0, 1);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Color3f(1, 0, 0);
    Quad(0, 0, width, height, 0.5f);  // depth 0.25
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(20, 30, 40, 50);
    gl.ClearColor(0, 1, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Color3f(0, 0, 1);
    Quad(0, 0, width, height, 0.0f);  // depth 0.5: only where the clear reset depth
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    ExpectScreen(platform::ReadScreen(), [&](int sx, int sy) {
        const int wx = sx - x, wy = height - 1 - (sy - y);
        if (wx < 0 || wx >= width || wy < 0 || wy >= height) return 0u;
        return wx >= 20 && wx < 60 && wy >= 30 && wy < 80 ? 0x0000FFu : 0xFF0000u;
    });
}

INSTANTIATE_TEST_SUITE_P(Paths, ScissoredClear, ::testing::Values(Path::Chip, Path::Software),
                         PathName);

// Solid quads with edges on pixel boundaries, in window coordinates (GL's,
// from the bottom left): the pixels they cover are exact.
struct SolidQuad {
    int x0, y0, x1, y1;
    uint32_t color;
};

const SolidQuad EdgeQuads[] = {
    {10, 20, 120, 100, 0xFF0000u},    // across a screen edge for the windows below
    {150, -20, 230, 40, 0x00FF00u},   // past the window's right and bottom edges
    {-30, 120, 60, 180, 0xFFFF00u},   // past its left and top edges
};
const uint32_t EdgeClear = 0x0000FFu;

struct EdgeCase {
    const char* name;
    int x, y;
    bool doubleBuffered;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const EdgeCase EdgeCases[] = {
    {"LeftBack", -50, 40, true},     {"LeftFront", -50, 40, false}, {"TopBack", 40, -30, true},
    {"TopFront", 40, -30, false},    {"CornerBack", -50, -30, true}, {"CornerFront", -50, -30, false},
    {"UnalignedFront", 77, 45, false},
};

class ScreenEdges : public WindowPlacement, public ::testing::WithParamInterface<std::tuple<EdgeCase, Path>> {};

// Windows off the screen's left or top edge, with a viewport reaching past
// the window on every side, show each quad exactly where it is.
TEST_P(ScreenEdges, QuadsLandWhereTheyAre) {
    const EdgeCase& e = std::get<0>(GetParam());
    const bool chip = std::get<1>(GetParam()) == Path::Chip;
    const int width = 200, height = 150;
    Open(e.x, e.y, width, height, e.doubleBuffered);
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!chip) Software();
    // Object coordinates are window coordinates across the whole viewport.
    gl.Viewport(-100, -80, 400, 320);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(-100.0, 300.0, -80.0, 240.0, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    platform::ClearChipLogs();
    for (const SolidQuad& q : EdgeQuads) {
        gl.Color3f((q.color >> 16) / 255.0f, ((q.color >> 8) & 0xFF) / 255.0f, (q.color & 0xFF) / 255.0f);
        Quad(float(q.x0), float(q.y0), float(q.x1), float(q.y1));
    }
    if (e.doubleBuffered)
        ASSERT_TRUE(gl.wglSwapBuffers(dc));
    else
        gl.Finish();
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    if (chip)
        EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew nothing";
    else
        EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";

    // Screen pixel (sx, sy) is window pixel (sx - x, height - 1 - (sy - y)).
    ExpectScreen(platform::ReadScreen(), [&](int sx, int sy) {
        const int wx = sx - e.x, wy = height - 1 - (sy - e.y);
        if (wx < 0 || wx >= width || wy < 0 || wy >= height) return 0u;
        uint32_t want = EdgeClear;
        for (const SolidQuad& q : EdgeQuads)
            if (wx >= q.x0 && wx < q.x1 && wy >= q.y0 && wy < q.y1) want = q.color;
        return want;
    });
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenEdges,
                         ::testing::Combine(::testing::ValuesIn(EdgeCases),
                                            ::testing::Values(Path::Chip, Path::Software)),
                         CaseOnPathName<EdgeCase>);

struct SleepCount {
    int sleeps = 0;
    SleepCount() {
        platform::SetSleepHook([this](DWORD) { ++sleeps; });
    }
    ~SleepCount() { platform::SetSleepHook(nullptr); }
};

class Unseen : public WindowPlacement, public ::testing::WithParamInterface<std::tuple<EdgeCase, Path>> {};

// A window with no pixel on the screen draws nothing, at once.
TEST_P(Unseen, WindowOffTheScreenDrawsNothingWithoutWaiting) {
    const EdgeCase& e = std::get<0>(GetParam());
    Open(e.x, e.y, 200, 100, e.doubleBuffered);
    if (std::get<1>(GetParam()) == Path::Software) Software();
    SleepCount count;
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Color3f(1, 0, 0);
    Quad(0, 0, 200, 100);
    gl.Finish();
    if (e.doubleBuffered) gl.wglSwapBuffers(dc);
    EXPECT_EQ(count.sleeps, 0);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    ExpectWindowShows(platform::ReadScreen(), 0, 0, 0, 0, 0);
}

const EdgeCase Offscreen[] = {
    {"RightBack", 700, 100, true},  {"RightFront", 700, 100, false}, {"BelowBack", 100, 500, true},
    {"BelowFront", 100, 500, false}, {"LeftBack", -300, 100, true},   {"AboveFront", 100, -300, false},
};

INSTANTIATE_TEST_SUITE_P(Windows, Unseen,
                         ::testing::Combine(::testing::ValuesIn(Offscreen),
                                            ::testing::Values(Path::Chip, Path::Software)),
                         CaseOnPathName<EdgeCase>);

// A lock refused for good is not tried again; one refused while the chip
// still draws is, and then draws.
TEST_F(WindowPlacement, OnlyLocksOfASurfaceStillDrawingAreRetried) {
    Open(64, 48, 200, 100, false);
    Software();
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Finish();
    gl.Color3f(1, 0, 0);
    {
        SleepCount count;
        platform::FailSurfaceLocks(DDERR_GENERIC, 1000);
        Quad(0, 0, 200, 100);
        gl.Finish();
        platform::FailSurfaceLocks(DD_OK, 0);
        EXPECT_EQ(count.sleeps, 0) << "a lock that cannot succeed was retried";
    }
    ExpectWindowShows(platform::ReadScreen(), 64, 48, 200, 100, 0x0000FFu);
    {
        SleepCount count;
        platform::FailSurfaceLocks(DDERR_WASSTILLDRAWING, 3);
        Quad(0, 0, 200, 100);
        gl.Finish();
        EXPECT_EQ(count.sleeps, 3);
    }
    ExpectWindowShows(platform::ReadScreen(), 64, 48, 200, 100, 0xFF0000u);
}

// A single-buffered window at (64, 48), 200 x 120, with its right half
// and a band through its lower left covered, on the path of the parameter.
class CoveredWindow : public WindowPlacement, public ::testing::WithParamInterface<Path> {
protected:
    static constexpr int x = 64, y = 48, width = 200, height = 120;
    static constexpr RECT covers[] = {{164, 20, 400, 300}, {20, 130, 120, 150}};

    void OpenCovered() {
        Open(x, y, width, height, false);
        for (const RECT& r : covers)
            above.push_back(CreateWindowExA(0, "Cover", "cover", WS_VISIBLE, r.left, r.top, r.right - r.left,
                                            r.bottom - r.top, nullptr, nullptr, nullptr, nullptr));
        if (GetParam() == Path::Software) Software();
    }
    void TearDown() override {
        for (HWND w : above) DestroyWindow(w);
        WindowPlacement::TearDown();
    }
    static bool UnderACover(int sx, int sy) {
        for (const RECT& r : covers)
            if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom) return true;
        return false;
    }

    std::vector<HWND> above;
};

// Software and chip alike draw a partly covered window's front buffer only
// where the window shows: the covering window's pixels stay as they were.
TEST_P(CoveredWindow, FrontBufferDrawsOnlyWhereTheWindowShows) {
    OpenCovered();
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.Color3f(1, 0, 0);
    Quad(0, 0, width, height);
    // Points on window row 60 across the cover's left edge (window column 100).
    gl.Color3f(0, 1, 0);
    gl.Begin(GL_POINTS);
    for (int px = 90; px < 110; ++px) gl.Vertex3f(px + 0.5f, 60.5f, 0.5f);
    gl.End();
    gl.Finish();
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    ExpectScreen(platform::ReadScreen(), [&](int sx, int sy) {
        if (UnderACover(sx, sy)) return 0u;
        if (sy == y + height - 1 - 60 && sx >= x + 90 && sx < x + 110) return 0x00FF00u;
        return sx >= x && sx < x + width && sy >= y && sy < y + height ? 0xFF0000u : 0u;
    });
}

// Pixels are drawn where their centres lie inside: one-pixel columns and
// rows off the pixel grid, just either side of the covers' edges, show on
// the visible side only and are never lost at a visible rectangle's edge.
TEST_P(CoveredWindow, ThinPrimitivesAtTheCoversEdgesDrawEveryVisiblePixel) {
    // The covers take the window from column 100 on, and rows 18..37 (from
    // the bottom) up to column 55.
    OpenCovered();
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Color3f(1, 0, 0);
    // Columns 98..101 and rows 16..19, 36..39, each from 0.3 past the pixel's
    // left or lower edge to 0.3 past the next one's.
    const int columns[] = {98, 99, 100, 101}, rows[] = {16, 17, 18, 19, 36, 37, 38, 39};
    for (int c : columns) Quad(c + 0.3f, 0.3f, c + 1.3f, height - 0.7f);
    for (int r : rows) Quad(0.3f, r + 0.3f, 60.3f, r + 1.3f);
    gl.Finish();
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    ExpectScreen(platform::ReadScreen(), [&](int sx, int sy) {
        if (UnderACover(sx, sy)) return 0u;
        if (sx < x || sx >= x + width || sy < y || sy >= y + height) return 0u;
        const int wx = sx - x, wy = y + height - 1 - sy;
        bool drawn = false;
        for (int c : columns) drawn |= wx == c && wy < height - 1;
        for (int r : rows) drawn |= wy == r && wx < 60;
        return drawn ? 0xFF0000u : 0x0000FFu;
    });
}

// Lines across the cover's left edge (window column 100), aliased of widths
// 1 and 3 and antialiased, show on the visible side only: the covering
// window's pixels stay as they were.
TEST_P(CoveredWindow, LinesDrawOnlyWhereTheWindowShows) {
    OpenCovered();
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Color3f(0, 1, 0);
    gl.Begin(GL_LINES);
    gl.Vertex3f(80.5f, 60.5f, 0.5f), gl.Vertex3f(120.5f, 60.5f, 0.5f);
    gl.End();
    gl.LineWidth(3);
    gl.Begin(GL_LINES);
    gl.Vertex3f(80.5f, 70.5f, 0.5f), gl.Vertex3f(120.5f, 70.5f, 0.5f);
    gl.End();
    gl.Enable(GL_LINE_SMOOTH);
    gl.Begin(GL_LINES);
    gl.Vertex3f(80.5f, 80.5f, 0.5f), gl.Vertex3f(120.5f, 90.5f, 0.5f);
    gl.End();
    gl.Finish();
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    const platform::ScreenImage screen = platform::ReadScreen();
    int green = 0;
    for (int sy = 0; sy < screen.height; ++sy)
        for (int sx = 0; sx < screen.width; ++sx) {
            const uint32_t p = screen.At(sx, sy);
            if (UnderACover(sx, sy)) {
                EXPECT_EQ(p, 0u) << sx << ", " << sy;
                continue;
            }
            const int wx = sx - x, wy = y + height - 1 - sy;
            if (wx >= 80 && wx < 100 && (wy == 60 || (wy >= 69 && wy <= 71))) EXPECT_EQ(p, 0x00FF00u) << wx << ", " << wy;
            green += p == 0x00FF00u;
        }
    EXPECT_GT(green, 20 + 3 * 20 + 15);
}

INSTANTIATE_TEST_SUITE_P(Paths, CoveredWindow, ::testing::Values(Path::Chip, Path::Software), PathName);

class LargerScreen : public WindowPlacement, public ::testing::WithParamInterface<Path> {};

// A window reaching past the screen's corner draws all of itself once a
// larger display mode shows all of it.
TEST_P(LargerScreen, ShowsTheWindowsWholeNewPart) {
    const int x = 560, y = 420, width = 200, height = 100;
    Open(x, y, width, height);
    if (GetParam() == Path::Software) Software();
    gl.ClearColor(0, 0, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    ASSERT_TRUE(platform::SetDisplayMode(1024, 768, 16));
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Color3f(1, 0, 0);
    Quad(0, 0, width, height);
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    ExpectWindowShows(platform::ReadScreen(), x, y, width, height, 0xFF0000u);
}

INSTANTIATE_TEST_SUITE_P(Paths, LargerScreen, ::testing::Values(Path::Chip, Path::Software), PathName);

}  // namespace
