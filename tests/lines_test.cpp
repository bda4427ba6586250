// Software lines drawn through the front library into a 16-bit window: the
// pixels of aliased lines against a diamond-exit reference computed here,
// strips and loops that draw shared ends once, the fast writers against the
// general store, stipple, wide lines, lines longer than the span arrays and
// antialiased lines against the area they cover. The software path is
// forced by line stipple (an all-ones pattern draws every pixel), which the
// chip does not draw; a logic op of GL_COPY in addition takes the general
// store in place of the fast writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "raster/lines.h"
#include "tests/scene_window.h"

namespace {

// A power-of-two viewport makes window coordinates exactly the vertices'.
const int WindowX = 64, WindowY = 48, Size = 256;

#define LINE_ENTRIES(X)                                                          \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, Clear, (GLbitfield))                                                 \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, LogicOp, (GLenum))                                                   \
    X(void, BlendFunc, (GLenum, GLenum))                                         \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, LineWidth, (GLfloat))                                                \
    X(void, LineStipple, (GLint, GLushort))                                      \
    X(void, ShadeModel, (GLenum))                                                \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Finish, ())                                                          \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                \
    X(void, Vertex2f, (GLfloat, GLfloat))                                        \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, DepthFunc, (GLenum))

DECLARE_FRONT_LIBRARY(Gl, LINE_ENTRIES)

using Pixel = std::pair<int, int>;  // window x, y from the bottom left
using PixelSet = std::set<Pixel>;

struct Point {
    double x, y;
};

// |x - cx| + |y - cy| at t along the segment.
double DiamondDistance(Point a, Point b, double t, double cx, double cy) {
    return std::fabs(a.x + (b.x - a.x) * t - cx) + std::fabs(a.y + (b.y - a.y) * t - cy);
}

// The reference: pixel (i, j) is drawn when the segment meets its diamond
// |x - (i + 0.5)| + |y - (j + 0.5)| < 0.5 and b does not lie in it. The
// distance is convex along the segment, so its least value is at an end or
// where x or y passes the centre. ties counts pixels whose answer lies
// within 1e-4 of the other.
struct Reference {
    PixelSet pixels;
    int ties = 0;
};

Reference DiamondExit(Point a, Point b) {
    Reference ref;
    const int x0 = int(std::floor(std::min(a.x, b.x))) - 1, x1 = int(std::floor(std::max(a.x, b.x))) + 1;
    const int y0 = int(std::floor(std::min(a.y, b.y))) - 1, y1 = int(std::floor(std::max(a.y, b.y))) + 1;
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const double cx = i + 0.5, cy = j + 0.5;
            double least = std::min(DiamondDistance(a, b, 0, cx, cy), DiamondDistance(a, b, 1, cx, cy));
            if (b.x != a.x) {
                const double t = (cx - a.x) / (b.x - a.x);
                if (t > 0 && t < 1) least = std::min(least, DiamondDistance(a, b, t, cx, cy));
            }
            if (b.y != a.y) {
                const double t = (cy - a.y) / (b.y - a.y);
                if (t > 0 && t < 1) least = std::min(least, DiamondDistance(a, b, t, cx, cy));
            }
            const double atEnd = DiamondDistance(a, b, 1, cx, cy);
            if (std::fabs(least - 0.5) < 1e-4 || std::fabs(atEnd - 0.5) < 1e-4) ++ref.ties;
            if (least < 0.5 && !(atEnd < 0.5)) ref.pixels.insert({i, j});
        }
    return ref;
}

std::string Describe(const PixelSet& s) {
    std::string out;
    for (const Pixel& p : s) out += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ") ";
    return out;
}

enum class Store { Fast, General };

class Lines : public ::testing::Test, protected SceneWindow<Gl> {
protected:
    void SetUp() override {
        OpenScene(WindowX, WindowY, Size, Size);
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gl.Viewport(0, 0, Size, Size);
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, Size, 0.0, Size, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.ClearColor(0, 0, 0, 0);
        UseStore(Store::Fast);
    }
    void TearDown() override { CloseScene(); }

    void UseStore(Store store) {
        gl.Enable(GL_LINE_STIPPLE);
        gl.LineStipple(1, 0xFFFF);
        if (store == Store::General) {
            gl.Enable(GL_COLOR_LOGIC_OP);
            gl.LogicOp(GL_COPY);
        } else {
            gl.Disable(GL_COLOR_LOGIC_OP);
        }
    }
    // The window's pixels after draw() into a cleared back buffer.
    template <typename Draw>
    platform::ScreenImage Frame(Draw&& draw) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        draw();
        gl.Finish();
        EXPECT_TRUE(gl.wglSwapBuffers(dc));
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        return platform::ReadScreen();
    }
    static uint32_t At(const platform::ScreenImage& screen, int x, int y) {
        return screen.At(WindowX + x, WindowY + Size - 1 - y);
    }
    // Every lit pixel of the window.
    static PixelSet Lit(const platform::ScreenImage& screen) {
        PixelSet lit;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (At(screen, x, y) & 0xFFFFFF) lit.insert({x, y});
        return lit;
    }
    // Nothing lit on the screen outside the window.
    static int OutsideWindow(const platform::ScreenImage& screen) {
        int outside = 0;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x) {
                const bool inside = x >= WindowX && x < WindowX + Size && y >= WindowY && y < WindowY + Size;
                if (!inside && (screen.At(x, y) & 0xFFFFFF)) ++outside;
            }
        return outside;
    }
    PixelSet DrawLines(GLenum mode, const std::vector<Point>& points) {
        return Lit(Frame([&] {
            gl.Color3f(1, 1, 1);
            gl.Begin(mode);
            for (const Point& p : points) gl.Vertex2f(float(p.x), float(p.y));
            gl.End();
        }));
    }
};

// --- Aliased pixels ---------------------------------------------------------------------

// Ends on pixel centres in every octant, slopes that never pass a centre
// half way between two pixels; the first end's pixel is drawn, the last's
// not.
TEST_F(Lines, LinesBetweenPixelCentresDrawWhatTheDiamondRuleDrawsInEveryOctant) {
    const int directions[][2] = {{7, 3}, {3, 7}, {-3, 7}, {-7, 3}, {-7, -3}, {-3, -7}, {3, -7}, {7, -3},
                                 {20, 0}, {0, 20}, {-20, 0}, {0, -20}, {9, 9}, {-9, 9}, {-9, -9}, {9, -9}};
    for (const Store store : {Store::Fast, Store::General}) {
        UseStore(store);
        for (const auto& d : directions) {
            const Point a{128.5, 128.5}, b{128.5 + 5 * d[0], 128.5 + 5 * d[1]};
            const Reference ref = DiamondExit(a, b);
            if (std::abs(d[0]) != std::abs(d[1])) ASSERT_EQ(ref.ties, 0);
            const PixelSet drawn = DrawLines(GL_LINES, {a, b});
            SCOPED_TRACE(std::to_string(d[0]) + ", " + std::to_string(d[1]) +
                         (store == Store::Fast ? " fast" : " general"));
            EXPECT_TRUE(drawn.count({128, 128})) << "the first end's pixel";
            EXPECT_FALSE(drawn.count({int(b.x), int(b.y)})) << "the last end's pixel";
            if (std::abs(d[0]) == std::abs(d[1])) {
                // Diagonal: one pixel per row, every step diagonal.
                PixelSet expected;
                for (int k = 0; k < 5 * std::abs(d[1]); ++k)
                    expected.insert({128 + k * (d[0] > 0 ? 1 : -1), 128 + k * (d[1] > 0 ? 1 : -1)});
                EXPECT_EQ(drawn, expected) << Describe(drawn);
            } else {
                EXPECT_EQ(drawn, ref.pixels) << "drawn " << Describe(drawn) << "\nwanted " << Describe(ref.pixels);
            }
        }
    }
}

// Ends anywhere inside pixels, away from the diamonds' edges.
TEST_F(Lines, LinesWithEndsOffPixelCentresDrawWhatTheDiamondRuleDraws) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> coordinate(8.0, 248.0);
    int drawn = 0;
    while (drawn < 120) {
        // Coordinates on a 1/64 grid stay exact through the transform.
        const auto pick = [&] { return std::floor(coordinate(random) * 64.0) / 64.0 + 1.0 / 128.0; };
        Point a{pick(), pick()}, b{pick(), pick()};
        if (drawn % 3 == 0) b = {a.x + (b.x - a.x) / 40.0, a.y + (b.y - a.y) / 40.0};  // short ones too
        b = {std::floor(b.x * 64.0) / 64.0 + 1.0 / 128.0, std::floor(b.y * 64.0) / 64.0 + 1.0 / 128.0};
        const Reference ref = DiamondExit(a, b);
        if (ref.ties || std::fabs(std::fabs(b.x - a.x) - std::fabs(b.y - a.y)) < 1e-3) continue;
        ++drawn;
        UseStore(drawn % 2 ? Store::Fast : Store::General);
        const PixelSet lit = DrawLines(GL_LINES, {a, b});
        EXPECT_EQ(lit, ref.pixels) << "(" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")\ndrawn "
                                   << Describe(lit) << "\nwanted " << Describe(ref.pixels);
    }
}

TEST_F(Lines, EndsInsideOneDiamondDrawNothing) {
    EXPECT_TRUE(DrawLines(GL_LINES, {{100.5, 100.5}, {100.7, 100.6}}).empty());
    EXPECT_TRUE(DrawLines(GL_LINES, {{100.3, 100.5}, {100.5, 100.3}}).empty());
    EXPECT_TRUE(DrawLines(GL_LINES, {{100.5, 100.5}, {100.5, 100.5}}).empty());
}

// Under GL_XOR a pixel drawn twice goes dark again: the shared ends of a
// strip's and a loop's segments must be drawn once, so the lit pixels are
// those of the segments' reference sets together.
TEST_F(Lines, StripsAndLoopsDrawTheirSharedEndsOnce) {
    const std::vector<Point> points = {{20.31, 20.73}, {120.59, 61.17}, {150.13, 200.41}, {40.83, 180.92}, {30.21, 90.62}};
    gl.Enable(GL_COLOR_LOGIC_OP);
    gl.LogicOp(GL_XOR);
    for (const GLenum mode : {GL_LINE_STRIP, GL_LINE_LOOP}) {
        PixelSet expected;
        const size_t segments = mode == GL_LINE_LOOP ? points.size() : points.size() - 1;
        for (size_t i = 0; i < segments; ++i) {
            const Reference ref = DiamondExit(points[i], points[(i + 1) % points.size()]);
            ASSERT_EQ(ref.ties, 0);
            for (const Pixel& p : ref.pixels) EXPECT_TRUE(expected.insert(p).second) << "segments overlap";
        }
        EXPECT_EQ(DrawLines(mode, points), expected) << (mode == GL_LINE_LOOP ? "loop" : "strip");
    }
}

// --- The fast writers ---------------------------------------------------------------------

// The same lines through the fast writers and the general store, flat and
// smooth, with and without dither, 1 and 3 pixels wide, unstippled (the
// writers without a mask) and stippled (their masked twins), give the same
// pixels bit for bit.
TEST_F(Lines, FastWritersStoreWhatTheGeneralStoreStores) {
    struct Case {
        const char* name;
        bool smooth, dither;
    };
    const Case cases[] = {{"flat", false, false}, {"flat dithered", false, true}, {"smooth", true, false},
                          {"smooth dithered", true, true}};
    for (const Case& c : cases)
        for (const int width : {1, 3})
            for (const uint16_t pattern : {uint16_t(0), uint16_t(0x3F3F)}) {
                SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width) + (pattern ? " stippled" : ""));
                gl.ShadeModel(c.smooth ? GL_SMOOTH : GL_FLAT);
                if (c.dither)
                    gl.Enable(GL_DITHER);
                else
                    gl.Disable(GL_DITHER);
                gl.LineWidth(float(width));
                std::vector<platform::ScreenImage> screens;
                for (const Store store : {Store::Fast, Store::General}) {
                    // Unstippled is the all-ones pattern, which keeps the
                    // lines in software.
                    UseStore(store);
                    if (pattern) gl.LineStipple(2, pattern);
                    screens.push_back(Frame([&] {
                        gl.Begin(GL_LINES);
                        for (int i = 0; i < 16; ++i) {
                            const double angle = i * 0.3927;
                            gl.Color3f(0.1f, 0.9f, 0.4f);
                            gl.Vertex2f(128.3f, 128.6f);
                            gl.Color3f(0.8f, 0.2f, 0.7f);
                            gl.Vertex2f(float(128.3 + 110 * std::cos(angle)), float(128.6 + 110 * std::sin(angle)));
                        }
                        gl.End();
                    }));
                }
                int differ = 0, lit = 0;
                for (int y = 0; y < Size; ++y)
                    for (int x = 0; x < Size; ++x) {
                        if (At(screens[0], x, y) != At(screens[1], x, y)) ++differ;
                        if (At(screens[0], x, y)) ++lit;
                    }
                EXPECT_GT(lit, 1000);
                EXPECT_EQ(differ, 0);
            }
}

// --- Stipple ---------------------------------------------------------------------------

// The pixels of a horizontal row of lines from x = 10 that the pattern
// keeps: pixel k of the whole run (counted on from where the pattern last
// restarted) takes bit (k / repeat) mod 16.
PixelSet StippledRow(int y, uint16_t pattern, int repeat, const std::vector<std::pair<int, int>>& runs) {
    PixelSet out;
    for (const auto& run : runs)  // first pixel, count from the restart
        for (int k = 0; k < run.second; ++k) {
            const int position = k;
            if ((pattern >> ((position / repeat) % 16)) & 1) out.insert({run.first + k, y});
        }
    return out;
}

TEST_F(Lines, StippleFollowsPatternAndRepeatRestartingPerLineAndContinuingAlongStrips) {
    struct Case {
        const char* name;
        uint16_t pattern;
        int repeat;
        GLenum mode;
    };
    const Case cases[] = {{"alternate pixels", 0x5555, 1, GL_LINES}, {"runs of three", 0x0F0F, 3, GL_LINES},
                          {"one bit", 0x0001, 2, GL_LINES},          {"strip", 0x3C7A, 2, GL_LINE_STRIP},
                          {"strip repeat 5", 0x00FF, 5, GL_LINE_STRIP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl.LineStipple(c.repeat, c.pattern);
        const PixelSet drawn = DrawLines(c.mode, c.mode == GL_LINES
                                                      ? std::vector<Point>{{10.5, 40.5}, {90.5, 40.5}, {10.5, 60.5},
                                                                           {130.5, 60.5}}
                                                      : std::vector<Point>{{10.5, 40.5}, {47.5, 40.5}, {200.5, 40.5}});
        PixelSet expected;
        if (c.mode == GL_LINES) {
            // Each line restarts the pattern.
            expected = StippledRow(40, c.pattern, c.repeat, {{10, 80}});
            const PixelSet second = StippledRow(60, c.pattern, c.repeat, {{10, 120}});
            expected.insert(second.begin(), second.end());
        } else {
            // The second segment goes on from the first one's last pixel.
            expected = StippledRow(40, c.pattern, c.repeat, {{10, 190}});
        }
        EXPECT_EQ(drawn, expected) << "drawn " << Describe(drawn) << "\nwanted " << Describe(expected);
    }
}

// A loop's closing side goes on with the count its last side reached, and
// each glBegin starts the count again: two squares in separate loops show
// the same pattern. Pixel k of a loop's walk (sides from the pixel-centre
// corners, each without its last pixel) takes bit (k / repeat) mod 16.
TEST_F(Lines, StippleContinuesAroundALoopAndRestartsAtEachBegin) {
    constexpr uint16_t Pattern = 0x39C5;
    constexpr int Repeat = 3;
    gl.LineStipple(Repeat, Pattern);
    PixelSet expected;
    for (const int dx : {0, 100}) {
        std::vector<Pixel> walk;
        for (int m = 0; m < 50; ++m) walk.push_back({dx + 10 + m, 40});
        for (int m = 0; m < 40; ++m) walk.push_back({dx + 60, 40 + m});
        for (int m = 0; m < 50; ++m) walk.push_back({dx + 60 - m, 80});
        for (int m = 0; m < 40; ++m) walk.push_back({dx + 10, 80 - m});
        for (size_t k = 0; k < walk.size(); ++k)
            if ((Pattern >> ((k / Repeat) % 16)) & 1) expected.insert(walk[k]);
    }
    const PixelSet drawn = Lit(Frame([&] {
        gl.Color3f(1, 1, 1);
        for (const float dx : {0.0f, 100.0f}) {
            gl.Begin(GL_LINE_LOOP);
            gl.Vertex2f(dx + 10.5f, 40.5f);
            gl.Vertex2f(dx + 60.5f, 40.5f);
            gl.Vertex2f(dx + 60.5f, 80.5f);
            gl.Vertex2f(dx + 10.5f, 80.5f);
            gl.End();
        }
    }));
    EXPECT_EQ(drawn, expected) << "drawn " << Describe(drawn) << "\nwanted " << Describe(expected);
}

// --- Wide lines ----------------------------------------------------------------------------

// A line of width w draws, at each pixel of the width-1 line moved by
// (w - 1) / 2 across its major axis, a column (x-major) or a row (y-major)
// of w pixels starting there. Ends at pixel centres along the major axis
// keep the end pixels those of the width-1 line.
TEST_F(Lines, WideLinesDrawColumnsOrRowsOfTheirWidth) {
    struct Case {
        const char* name;
        Point a, b;
        bool yMajor;
    };
    const Case cases[] = {{"x-major up", {20.5, 100.37}, {200.5, 140.83}, false},
                          {"x-major down", {210.5, 130.21}, {30.5, 90.61}, false},
                          {"y-major", {100.13, 20.5}, {140.71, 220.5}, true},
                          {"y-major left", {150.43, 230.5}, {90.23, 30.5}, true}};
    for (const Store store : {Store::Fast, Store::General}) {
        UseStore(store);
        for (const int width : {2, 3, 4, 5}) {
            gl.LineWidth(float(width));
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
                const double shift = (width - 1) / 2.0;
                Point a = c.a, b = c.b;
                (c.yMajor ? a.x : a.y) -= shift;
                (c.yMajor ? b.x : b.y) -= shift;
                const Reference ref = DiamondExit(a, b);
                ASSERT_EQ(ref.ties, 0);
                PixelSet expected;
                for (const Pixel& p : ref.pixels)
                    for (int k = 0; k < width; ++k)
                        expected.insert(c.yMajor ? Pixel{p.first + k, p.second} : Pixel{p.first, p.second + k});
                const PixelSet drawn = DrawLines(GL_LINES, {c.a, c.b});
                EXPECT_EQ(drawn, expected) << "drawn " << Describe(drawn) << "\nwanted " << Describe(expected);
            }
        }
    }
}

// Every copy of a wide stippled line keeps the centre line's pattern.
TEST_F(Lines, WideStippledLinesStippleEveryCopyAlike) {
    gl.LineWidth(3);
    gl.LineStipple(2, 0x0F0F);
    const PixelSet drawn = DrawLines(GL_LINES, {{10.5, 50.5}, {150.5, 50.5}});
    PixelSet expected;
    for (int row = 49; row <= 51; ++row) {
        const PixelSet r = StippledRow(row, 0x0F0F, 2, {{10, 140}});
        expected.insert(r.begin(), r.end());
    }
    EXPECT_EQ(drawn, expected);
}

// --- Depth and both buffers -----------------------------------------------------------------

// A line rising in depth through a flat triangle: under GL_LESS it shows
// where its depth, interpolated at the pixel centres, is nearer than the
// triangle's. Window depth runs 0.1 to 0.9 along x 20.5 to 220.5, so
// pixels up to x = 119 show (depth below 0.5), give or take the one at
// the crossing.
TEST_F(Lines, DepthTestedLinesShowWhereTheyAreNearer) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    for (const Store store : {Store::Fast, Store::General}) {
        UseStore(store);
        const platform::ScreenImage screen = Frame([&] {
            gl.Clear(GL_DEPTH_BUFFER_BIT);
            gl.Color3f(0.0f, 0.0f, 1.0f);
            gl.Begin(GL_TRIANGLES);
            gl.Vertex3f(0, 0, 0), gl.Vertex3f(512, 0, 0), gl.Vertex3f(0, 512, 0);
            gl.End();
            gl.Color3f(1.0f, 1.0f, 1.0f);
            gl.Begin(GL_LINES);
            gl.Vertex3f(20.5f, 60.5f, 0.8f), gl.Vertex3f(220.5f, 60.5f, -0.8f);
            gl.End();
        });
        for (int x = 20; x < 220; ++x) {
            if (x >= 119 && x <= 120) continue;
            const bool white = (At(screen, x, 60) & 0xFF0000) != 0;
            EXPECT_EQ(white, x < 119) << x;
        }
    }
}

// --- Long lines and clipping -------------------------------------------------------------

// A viewport as wide as the span arrays, reaching far left of the window:
// an aliased line across all of it fills the arrays, an antialiased one
// takes more pixels than they hold and is drawn in pieces. Both show in the
// window where the line lies, and nothing lands outside the window.
TEST_F(Lines, LinesAcrossTheWidestViewportAreDrawnWholeAndOnlyInsideTheWindow) {
    const int wide = 2048, left = Size - wide;
    gl.Viewport(left, 0, wide, Size);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(left, left + wide, 0.0, Size, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    const Point a{left - 100.37, 20.41}, b{Size + 50.29, 230.77};
    const Reference ref = DiamondExit(a, b);
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "antialiased" : "aliased");
        if (smooth) {
            gl.Enable(GL_LINE_SMOOTH);
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        for (const Store store : {Store::Fast, Store::General}) {
            UseStore(store);
            const platform::ScreenImage screen = Frame([&] {
                gl.Color3f(1, 1, 1);
                gl.Begin(GL_LINES);
                gl.Vertex2f(float(a.x), float(a.y));
                gl.Vertex2f(float(b.x), float(b.y));
                gl.End();
            });
            PixelSet expected;
            for (const Pixel& p : ref.pixels)
                if (p.first >= 0 && p.first < Size && p.second >= 0 && p.second < Size) expected.insert(p);
            ASSERT_EQ(expected.size(), size_t(Size));
            if (!smooth) {
                EXPECT_EQ(Lit(screen), expected);
            } else {
                // The pixel each column's centre line passes through is
                // more than half covered.
                for (const Pixel& p : expected)
                    EXPECT_GT((At(screen, p.first, p.second) >> 8) & 0xFF, 0x80u) << p.first << ", " << p.second;
            }
            EXPECT_EQ(OutsideWindow(screen), 0);
        }
    }
}

TEST_F(Lines, TheScissorKeepsEveryKindOfLineInsideIt) {
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(60, 70, 90, 80);
    for (const bool smooth : {false, true}) {
        for (const int width : {1, 4}) {
            if (smooth) {
                gl.Enable(GL_LINE_SMOOTH);
                gl.Enable(GL_BLEND);
                gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
            gl.LineWidth(float(width));
            const platform::ScreenImage screen = Frame([&] {
                gl.Color3f(1, 1, 1);
                gl.Begin(GL_LINES);
                for (int i = 0; i < 24; ++i) {
                    const double angle = i * 0.2618;
                    gl.Vertex2f(105.2f, 110.3f);
                    gl.Vertex2f(float(105.2 + 200 * std::cos(angle)), float(110.3 + 200 * std::sin(angle)));
                }
                gl.End();
            });
            const PixelSet lit = Lit(screen);
            EXPECT_GT(lit.size(), 200u);
            for (const Pixel& p : lit)
                EXPECT_TRUE(p.first >= 60 && p.first < 150 && p.second >= 70 && p.second < 150)
                    << (smooth ? "smooth" : "aliased") << " width " << width << " at " << p.first << ", "
                    << p.second;
            EXPECT_EQ(OutsideWindow(screen), 0);
        }
    }
}

// --- Antialiased lines -----------------------------------------------------------------------

// The share of pixel (i, j) inside the rectangle of the given width around
// the segment, from 32 x 32 samples.
double CoveredArea(Point a, Point b, double width, int i, int j) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / length, uy = dy / length;
    int inside = 0;
    for (int sy = 0; sy < 32; ++sy)
        for (int sx = 0; sx < 32; ++sx) {
            const double x = i + (sx + 0.5) / 32 - a.x, y = j + (sy + 0.5) / 32 - a.y;
            const double along = x * ux + y * uy, across = -x * uy + y * ux;
            if (along >= 0 && along <= length && std::fabs(across) <= width / 2) ++inside;
        }
    return inside / 1024.0;
}

// White over black with the source alpha: each pixel shows the coverage the
// line gave it. Within a quarter of the area everywhere, within a tenth along
// the middle of an axis-aligned line, and nothing far from the line.
TEST_F(Lines, AntialiasedLinesCoverWhatTheirRectangleCovers) {
    struct Case {
        const char* name;
        Point a, b;
        float width;
    };
    const Case cases[] = {{"horizontal", {20.5, 40.5}, {120.5, 40.5}, 1.0f},
                          {"vertical wide", {60.5, 30.5}, {60.5, 200.5}, 3.0f},
                          {"shallow", {30.2, 100.7}, {220.9, 150.1}, 1.0f},
                          {"steep", {200.3, 20.4}, {170.6, 230.2}, 2.0f},
                          {"diagonal down", {40.5, 230.5}, {200.5, 70.5}, 1.5f},
                          {"backward", {230.1, 200.8}, {25.7, 180.2}, 2.5f}};
    gl.Enable(GL_LINE_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_DITHER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl.LineWidth(c.width);
        const platform::ScreenImage screen = Frame([&] {
            gl.Color3f(1, 1, 1);
            gl.Begin(GL_LINES);
            gl.Vertex2f(float(c.a.x), float(c.a.y));
            gl.Vertex2f(float(c.b.x), float(c.b.y));
            gl.End();
        });
        const bool axisAligned = c.a.x == c.b.x || c.a.y == c.b.y;
        int worse = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                const double shown = double((At(screen, x, y) >> 8) & 0xFF) / 255.0;  // green, 6 bits
                const double area = CoveredArea(c.a, c.b, c.width, x, y);
                const double error = std::fabs(shown - area);
                const double cx = x + 0.5, cy = y + 0.5;
                const double len = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y);
                const double along = ((cx - c.a.x) * (c.b.x - c.a.x) + (cy - c.a.y) * (c.b.y - c.a.y)) / len;
                const bool middle = along > 2 && along < len - 2;
                if (area == 0.0 && shown > 0.0) {
                    // Only the fringe a filter may spread into.
                    const double across =
                        std::fabs((cx - c.a.x) * (c.b.y - c.a.y) - (cy - c.a.y) * (c.b.x - c.a.x)) / len;
                    EXPECT_LT(across, c.width / 2 + 1.5) << x << ", " << y;
                }
                if (error > 0.25) ++worse;
                if (axisAligned && middle) EXPECT_NEAR(shown, area, 0.1) << x << ", " << y;
            }
        EXPECT_EQ(worse, 0);
    }
}

// The example of a width-1 line along a row from one pixel centre to
// another: half coverage at both end pixels, full between, nothing in the
// rows beside it.
TEST_F(Lines, AnAntialiasedRowLineHalfCoversItsEndPixels) {
    gl.Enable(GL_LINE_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_DITHER);
    const platform::ScreenImage screen = Frame([&] {
        gl.Color3f(1, 1, 1);
        gl.Begin(GL_LINES);
        gl.Vertex2f(10.5f, 20.5f);
        gl.Vertex2f(20.5f, 20.5f);
        gl.End();
    });
    for (int x = 5; x < 26; ++x) {
        const double shown = double((At(screen, x, 20) >> 8) & 0xFF) / 255.0;
        const double expected = (x == 10 || x == 20) ? 0.5 : (x > 10 && x < 20 ? 1.0 : 0.0);
        EXPECT_NEAR(shown, expected, 0.03) << x;
        EXPECT_EQ(At(screen, x, 19) & 0xFFFFFF, 0u) << x;
        EXPECT_EQ(At(screen, x, 21) & 0xFFFFFF, 0u) << x;
    }
}

// --- The fast writers on their own --------------------------------------------------------

// A 16 x 12 buffer, a line walk from pixel (2, 3) with slope 1/2, and the
// span's colours and mask as the stages before the writer leave them.
class LineWriters : public ::testing::Test {
protected:
    static constexpr int32_t Bias = 6144, Width = 16, Height = 12, Pixels = 10;
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Constants.WindowBiasX = gc->Constants.WindowBiasY = Bias;
        ColorBuffer& b = gc->FrontBuffer;
        b.Base.BufferOwner = gc;
        b.Base.BufferOuterWidth = Width;
        b.RedMax = 31, b.GreenMax = 63, b.BlueMax = 31;
        b.RedShift = 11, b.GreenShift = 5, b.BlueShift = 0;
        gc->DrawColorBuffer = &b;
        SpanState& span = gc->Span;
        span.SpanTarget = &b;
        span.SpanColors = colors;
        span.SpanMask = mask;
        span.SpanLength = Pixels;
        mask[0] = 0xFFFFFFFFu;
        LineRasterState& l = gc->LineRasterState;
        l.LineStartX = Bias + 2, l.LineStartY = Bias + 3;
        l.LineMajorStepX = 1, l.LineMajorStepY = 0, l.LineDiagStepX = 1, l.LineDiagStepY = 1;
        l.LineFrac = 0, l.LineFracStep = 0x40000000;
        Use(2);
    }
    void TearDown() override { std::free(gc); }
    void Use(uint32_t elementSize) {
        pixels.assign(size_t(Width * Height) * elementSize, 0xA5);
        gc->FrontBuffer.Base.BufferBaseAddress = pixels.data();
        gc->FrontBuffer.Base.BufferElementSize = elementSize;
    }
    // Pixel i of the walk: one column on each step, one row on every second.
    static int32_t X(int32_t i) { return 2 + i; }
    static int32_t Y(int32_t i) { return 3 + i / 2; }
    uint32_t Stored(int32_t x, int32_t y) const {
        const size_t size = gc->FrontBuffer.Base.BufferElementSize;
        uint32_t v = 0;
        std::memcpy(&v, &pixels[(size_t(y) * Width + x) * size], size);
        return v;
    }
    void SetColor(int32_t i, float r, float g, float b) {
        colors[i][0] = r, colors[i][1] = g, colors[i][2] = b, colors[i][3] = 1.0f;
    }

    GLContext* gc = nullptr;
    float colors[SpanMaxPixels][4] = {};
    uint32_t mask[SpanMaskWords] = {};
    std::vector<uint8_t> pixels;
};

// Nearest, halves to even.
uint32_t NearestEven(double v) { return uint32_t(std::nearbyint(v)); }

// The ordered dither's offset at window pixel (x, y): (2m + 1) / 32 - 1/2
// of the 4 x 4 matrix entry m.
double DitherAt(int32_t x, int32_t y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (2.0 * m[y & 3][x & 3] + 1.0) / 32.0 - 0.5;
}

uint32_t Pack565(uint32_t r, uint32_t g, uint32_t b) { return (r << 11) | (g << 5) | b; }

// A channel past its range stores its largest (or no) level and leaves
// its neighbours' bits alone, whatever the writer.
TEST_F(LineWriters, SixteenBitWritersHoldEachChannelInsideItsField) {
    struct Case {
        const char* name;
        SpanStageProc writer;
        bool shaded, dithered;
    };
    const Case cases[] = {{"flat", StoreLine16, false, false},
                          {"shaded", StoreLine16Shaded, true, false},
                          {"dithered", StoreLine16Dither, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(2);
        for (int32_t i = 0; i < Pixels; ++i) SetColor(i, 40.0f + i, -3.0f - i, 70.2f);
        // In range: the rounding shows the writer reads the right pixel's colour.
        SetColor(1, 12.3f, 40.6f, 3.2f);
        c.writer(gc);
        for (int32_t i = 0; i < Pixels; ++i) {
            const int32_t from = c.shaded ? i : 0;
            const double d = c.dithered ? DitherAt(X(i) + Bias, Y(i) + Bias) : 0.0;
            const auto level = [&](float v, double max) { return NearestEven(std::clamp(v + d, 0.0, max)); };
            const uint32_t want =
                Pack565(level(colors[from][0], 31), level(colors[from][1], 63), level(colors[from][2], 31));
            EXPECT_EQ(Stored(X(i), Y(i)), want) << i;
        }
        EXPECT_EQ(Stored(2, 4), 0xA5A5u) << "beside the walk";
    }
}

// The masked twins write the live pixels only; 8-bit writers store the
// rounded index modulo 256.
TEST_F(LineWriters, MaskedTwinsWriteLivePixelsAndIndexWritersWrapTheirIndex) {
    struct Case {
        const char* name;
        SpanStageProc writer;
        uint32_t elementSize;
        bool shaded;
    };
    const Case cases[] = {{"16-bit masked", StoreLine16Masked, 2, false},
                          {"16-bit shaded masked", StoreLine16ShadedMasked, 2, true},
                          {"index", StoreLineIndex8, 1, false},
                          {"index masked", StoreLineIndex8Masked, 1, false},
                          {"index shaded", StoreLineIndex8Shaded, 1, true},
                          {"index shaded masked", StoreLineIndex8ShadedMasked, 1, true}};
    const float indexes[Pixels] = {300.0f, -1.0f, 3.4f, 255.6f, 511.5f, 510.5f, 17.0f, 1024.2f, 128.49f, 7.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.elementSize);
        const bool masked = std::string(c.name).find("masked") != std::string::npos;
        mask[0] = masked ? 0xB6C00000u : 0xFFFFFFFFu;  // pixels 0, 2, 3, 5, 6, 8, 9 live
        for (int32_t i = 0; i < Pixels; ++i) SetColor(i, indexes[i], 20.0f, 10.0f);
        c.writer(gc);
        for (int32_t i = 0; i < Pixels; ++i) {
            const bool live = (mask[0] >> (31 - i)) & 1;
            const int32_t from = c.shaded ? i : 0;
            uint32_t want;
            if (!live)
                want = c.elementSize == 2 ? 0xA5A5u : 0xA5u;
            else if (c.elementSize == 1)
                want = uint32_t(int64_t(std::nearbyint(indexes[from])) & 0xFF);
            else
                want = Pack565(std::min(31u, NearestEven(indexes[from] > 0 ? indexes[from] : 0)), 20, 10);
            EXPECT_EQ(Stored(X(i), Y(i)), want) << i;
        }
    }
}

int32_t RefuseAccess(GLContext*) { return 0; }

TEST_F(LineWriters, ARefusedDrawingLockWritesNothingAndEmptiesTheBatch) {
    gc->BufferControl.BeginRenderAccessProc = RefuseAccess;
    gc->Batch.BatchCount = 7;
    gc->Batch.BatchProcessed = 3;
    for (int32_t i = 0; i < Pixels; ++i) SetColor(i, 10.0f, 20.0f, 10.0f);
    EXPECT_EQ(StoreLine16(gc), 0);
    for (int32_t i = 0; i < Pixels; ++i) EXPECT_EQ(Stored(X(i), Y(i)), 0xA5A5u);
    EXPECT_EQ(gc->BufferControl.DrawLockDepth, 0);
    EXPECT_EQ(gc->Batch.BatchCount, 0);
    EXPECT_EQ(gc->Batch.BatchProcessed, 0);
}

// What the stages after the split saw in each pass of a two-buffer line.
struct PassSeen {
    ColorBuffer* target;
    std::vector<float> red;  // of the live pixels
    uint32_t mask;
};
std::vector<PassSeen> Passes;

// A stage that changes the colours, as blending or dithering in the front
// pass may, and one that records and then kills pixel 1.
uint8_t Brighten(GLContext* gc) {
    for (int32_t i = 0; i < gc->Span.SpanLength; ++i) gc->Span.SpanColors[i][0] += 10.0f;
    return 0;
}
template <bool Masked>
uint8_t RecordPass(GLContext* gc) {
    SpanState& span = gc->Span;
    PassSeen seen{span.SpanTarget, {}, Masked ? span.SpanMask[0] : 0xFFFFFFFFu};
    for (int32_t i = 0; i < span.SpanLength; ++i)
        if ((seen.mask >> (31 - i)) & 1) seen.red.push_back(span.SpanColors[i][0]);
    Passes.push_back(seen);
    if (Masked) span.SpanMask[0] &= ~0x40000000u;
    return 0;
}

TEST_F(LineWriters, BothBufferPassesStartFromTheSameColoursAndMask) {
    ContextProcs& p = gc->Procs;
    p.LineStages[0] = p.LineStagesStippled[0] = Brighten;
    p.LineStages[1] = RecordPass<false>;
    p.LineStagesStippled[1] = RecordPass<true>;
    p.LineStageSplitSecond = 0;
    p.LineStageCount = 2;
    gc->BufferControl.FrontColorBuffer = &gc->FrontBuffer;
    gc->BufferControl.BackColorBuffer = &gc->BackBuffer;
    for (const bool stippled : {false, true}) {
        SCOPED_TRACE(stippled ? "stippled" : "plain");
        Passes.clear();
        mask[0] = stippled ? 0xF7C00000u : 0xFFFFFFFFu;  // pixel 4 dead when stippled
        for (int32_t i = 0; i < Pixels; ++i) SetColor(i, float(i), 0, 0);
        (stippled ? ProcessLineTwoBuffersStippled : ProcessLineTwoBuffers)(gc);
        ASSERT_EQ(Passes.size(), 2u);
        EXPECT_EQ(Passes[0].target, &gc->FrontBuffer);
        EXPECT_EQ(Passes[1].target, &gc->BackBuffer);
        std::vector<float> want;
        for (int32_t i = 0; i < Pixels; ++i)
            if (!stippled || i != 4) want.push_back(float(i) + 10.0f);
        for (const PassSeen& seen : Passes) {
            EXPECT_EQ(seen.red, want);
            if (stippled) EXPECT_EQ(seen.mask, 0xF7C00000u);
        }
    }
}

// --- The line stages on their own -----------------------------------------------------------

// The walk as its contract states it, for the expected results.
std::vector<Pixel> WalkOf(const LineRasterState& l, int32_t n) {
    std::vector<Pixel> out;
    int64_t x = l.LineStartX, y = l.LineStartY;
    uint64_t frac = uint32_t(l.LineFrac);
    for (int32_t i = 0; i < n; ++i) {
        out.push_back({int(x), int(y)});
        frac = (frac + uint32_t(l.LineFracStep)) & 0xFFFFFFFFu;
        const bool carry = frac & 0x80000000u;
        frac &= 0x7FFFFFFFu;
        x += carry ? l.LineDiagStepX : l.LineMajorStepX;
        y += carry ? l.LineDiagStepY : l.LineMajorStepY;
    }
    return out;
}

// The clip-box stage kills exactly the pixels outside the box, whatever the
// walk's slope, and sets SpanDone when none is inside; a walk whose ends are
// both inside loses nothing.
TEST_F(LineWriters, ThePositionStageKillsThePixelsOutsideTheClipBox) {
    struct Case {
        const char* name;
        int32_t frac, fracStep, diagY;
        int32_t box[4];  // x0, y0, x1, y1 without the bias
        int32_t length;
    };
    const Case cases[] = {
        {"inside", 0, 0x40000000, 1, {0, 0, 16, 12}, 10},
        {"last pixel inside, diagonal bound outside", 0x7FFFFFFF, 0x20000000, 1, {0, 0, 16, 7}, 10},
        {"right end outside", 0, 0x40000000, 1, {0, 0, 8, 12}, 10},
        {"starts left of the box", 0, 0x40000000, 1, {5, 0, 16, 12}, 10},
        {"falling, leaves the bottom", 0x10000000, -0x60000000, -1, {0, 0, 16, 12}, 12},
        {"every step diagonal", 0, int32_t(0x80000000u), 1, {0, 0, 16, 9}, 10},
        {"all outside", 0, 0x40000000, 1, {0, 9, 16, 12}, 10},
        {"long, leaves late", 0x1234567, 0x0B000000, 1, {0, 0, 60, 7}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRasterState& l = gc->LineRasterState;
        l.LineFrac = c.frac, l.LineFracStep = c.fracStep, l.LineDiagStepY = c.diagY;
        gc->ClipBox[0] = Bias + c.box[0], gc->ClipBox[1] = Bias + c.box[1];
        gc->ClipBox[2] = Bias + c.box[2], gc->ClipBox[3] = Bias + c.box[3];
        gc->Span.SpanLength = c.length;
        gc->Span.SpanDone = 0;
        std::fill(std::begin(mask), std::end(mask), 0x5A5A5A5Au);
        const std::vector<Pixel> walk = WalkOf(l, c.length);
        int inside = 0;
        for (const Pixel& p : walk)
            inside += p.first >= Bias + c.box[0] && p.first < Bias + c.box[2] && p.second >= Bias + c.box[1] &&
                      p.second < Bias + c.box[3];
        const uint8_t result = LinePositionStage(gc);
        EXPECT_EQ(result, inside == c.length ? 0 : 1);
        EXPECT_EQ(gc->Span.SpanDone, inside == 0 ? 1 : 0);
        if (result)
            for (int32_t i = 0; i < c.length; ++i) {
                const Pixel& p = walk[i];
                const bool in = p.first >= Bias + c.box[0] && p.first < Bias + c.box[2] &&
                                p.second >= Bias + c.box[1] && p.second < Bias + c.box[3];
                EXPECT_EQ(((mask[i >> 5] >> (31 - (i & 31))) & 1) != 0, in) << i;
            }
    }
}

// Stencil tables that show what happened: odd values pass, a failing value
// becomes value + 100, a passing one value + 1.
TEST_F(LineWriters, StencilStagesTestAndUpdateThePixelsOfTheWalk) {
    uint8_t test[256], fail[256], pass[256];
    std::vector<uint8_t> stencil(size_t(Width * Height));
    for (int v = 0; v < 256; ++v) test[v] = v & 1, fail[v] = uint8_t(v + 100), pass[v] = uint8_t(v + 1);
    StencilBuffer& sb = gc->StencilBufferObj;
    sb.Base.BufferOwner = gc;
    sb.Base.BufferBaseAddress = stencil.data();
    sb.Base.BufferElementSize = 1;
    sb.Base.BufferOuterWidth = Width;
    sb.StencilTestTable = test, sb.StencilFailTable = fail, sb.StencilDepthPassTable = pass;
    gc->Visual.StencilBits = 8;
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        for (size_t i = 0; i < stencil.size(); ++i) stencil[i] = uint8_t(i);
        mask[0] = masked ? 0xEFC00000u : 0xFFFFFFFFu;  // pixel 3 dead when masked
        gc->Span.SpanDone = 0;
        const uint8_t result = masked ? LineStencilTestStageMasked(gc) : LineStencilTestStage(gc);
        EXPECT_EQ(result, masked ? 0 : 1);
        for (int32_t i = 0; i < Pixels; ++i) {
            const uint8_t before = uint8_t(Y(i) * Width + X(i));
            const bool dead = masked && i == 3;
            const bool passes = before & 1;
            EXPECT_EQ(stencil[size_t(Y(i) * Width + X(i))], dead ? before : (passes ? before : before + 100)) << i;
            EXPECT_EQ(((mask[0] >> (31 - i)) & 1) != 0, !dead && passes) << i;
        }
        // The pass operation without a depth test: every live pixel.
        const uint32_t live = mask[0];
        std::vector<uint8_t> kept = stencil;
        masked ? LineStencilPassStageMasked(gc) : LineStencilPassStage(gc);
        for (int32_t i = 0; i < Pixels; ++i) {
            const size_t at = size_t(Y(i) * Width + X(i));
            const bool runs = !masked || ((live >> (31 - i)) & 1);
            EXPECT_EQ(stencil[at], runs ? uint8_t(kept[at] + 1) : kept[at]) << i;
        }
    }
}

std::vector<uint32_t> DepthValues;
uint8_t RecordDepth(uint32_t z, void*) {
    DepthValues.push_back(z);
    return z < 0x9000u;
}

// The depth of pixel k of each group of 32: the group's start shifted,
// plus k per-pixel steps shifted; the groups step by 32 pixel steps.
TEST_F(LineWriters, TheDepthStagePassesEachPixelItsSteppedDepth) {
    DepthBuffer& d = gc->DepthBufferObj;
    d.Base.BufferOwner = gc;
    d.Base.BufferElementSize = 2;
    d.Base.BufferOuterWidth = Width;
    d.DepthShift = 16;
    d.DepthValueBase = 5;
    gc->Procs.SpanDepthTestProc = RecordDepth;
    SpanState& span = gc->Span;
    span.SpanLength = 70;
    span.SpanZ = int32_t(0x60000000u);
    span.SpanZDx = 0x00712345;
    span.SpanZDx32 = span.SpanZDx * 32;
    DepthValues.clear();
    const uint8_t result = LineDepthTestStage(gc);
    ASSERT_EQ(DepthValues.size(), 70u);
    int passed = 0;
    for (uint32_t i = 0; i < 70; ++i) {
        const uint32_t group = 0x60000000u + (i / 32) * 32u * 0x00712345u;
        const uint32_t want = 5 + (group >> 16) + (i % 32) * (0x00712345u >> 16);
        EXPECT_EQ(DepthValues[i], want) << i;
        const bool pass = want < 0x9000u;
        passed += pass;
        EXPECT_EQ(((mask[i >> 5] >> (31 - (i & 31))) & 1) != 0, pass) << i;
    }
    EXPECT_EQ(result, passed == 70 ? 0 : 1);
}

// --- Set-up and the fog wrappers -------------------------------------------------------------

// What the line driver was handed.
struct LineSeen {
    LineRasterState line;
    int32_t length, z, zDx;
    float color[4], colorDx[4], fog, fogDx;
};
std::vector<LineSeen> LinesSeen;
uint8_t RecordLine(GLContext* gc) {
    const SpanState& s = gc->Span;
    LineSeen seen{gc->LineRasterState, s.SpanLength, s.SpanZ, s.SpanZDx, {}, {}, s.SpanFog, s.SpanFogDx};
    std::memcpy(seen.color, s.SpanColor, sizeof seen.color);
    std::memcpy(seen.colorDx, s.SpanColorDx, sizeof seen.colorDx);
    LinesSeen.push_back(seen);
    return 0;
}

class LineSetup : public ::testing::Test {
protected:
    static constexpr float Bias = 6144.0f;
    void SetUp() override {
        LinesSeen.clear();
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Constants.DepthToBufferScale = 65536.0f;
        auto& scale = gc->Constants.ColorToBufferScale;
        scale.Red = 31.0f / 255, scale.Green = 63.0f / 255, scale.Blue = 31.0f / 255, scale.Alpha = 1.0f / 255;
        gc->Attrib.Line.LineWidthInt = 1;
        gc->Procs.ProcessLineProc = RecordLine;
        gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterDepthTestHw | RasterFogFragment;
        const float ca[4] = {255, 0, 51, 255}, cb[4] = {0, 255, 102, 0};
        Place(&a, 10.3f, 20.6f, 0.25f, ca, 0.2f);
        Place(&b, 30.9f, 25.1f, 0.75f, cb, 0.8f);
    }
    void TearDown() override { std::free(gc); }
    static void Place(VertexRecord* v, float x, float y, float z, const float* color, float fog) {
        *v = VertexRecord{};
        v->Window[0] = Bias + x, v->Window[1] = Bias + y, v->Window[2] = z;
        std::memcpy(v->FrontColor, color, sizeof v->FrontColor);
        v->ColorPtr = v->FrontColor;
        v->Fog = fog;
    }
    GLContext* gc = nullptr;
    VertexRecord a, b;
};

// The first pixel is the one whose centre the line passes first: column
// 10 (centre 10.5, 0.2 past a); depth and fog are those at that centre, the
// colour a's own; the steps are per pixel along x. The vertices come back
// bit for bit.
TEST_F(LineSetup, TheLineStartsAtItsFirstPixelCentreAndLeavesTheVerticesAsTheyCame) {
    const VertexRecord beforeA = a, beforeB = b;
    RenderLine(gc, &a, &b);
    ASSERT_EQ(LinesSeen.size(), 1u);
    const LineSeen& seen = LinesSeen[0];
    const double dx = 30.9 - 10.3, o = 10.5 - 10.3;
    EXPECT_EQ(seen.line.LineStartX, int32_t(Bias) + 10);
    EXPECT_EQ(seen.line.LineStartY, int32_t(Bias) + 20);  // y at the centre: 20.6 + 0.2 * 4.5 / 20.6
    EXPECT_EQ(seen.length, 21);                           // columns 10 to 30
    EXPECT_NEAR(seen.z, (0.25 + o * 0.5 / dx) * 65536.0, 2.0);
    EXPECT_NEAR(seen.zDx, 0.5 / dx * 65536.0, 1.0);
    EXPECT_NEAR(seen.fog, 0.2 + o * 0.6 / dx, 1e-5);
    EXPECT_NEAR(seen.fogDx, 0.6 / dx, 1e-6);
    EXPECT_FLOAT_EQ(seen.color[0], 31.0f);
    EXPECT_FLOAT_EQ(seen.color[2], 6.2f);
    EXPECT_NEAR(seen.colorDx[1], 63.0 / dx, 1e-3);  // the biased positions keep 12 bits of fraction
    EXPECT_EQ(std::memcmp(&a, &beforeA, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&b, &beforeB, sizeof b), 0);
}

TEST_F(LineSetup, FlatShadingTakesTheSecondVertexsColour) {
    gc->Span.RasterModeFlags &= ~uint32_t(RasterSmooth);
    RenderLine(gc, &a, &b);
    ASSERT_EQ(LinesSeen.size(), 1u);
    EXPECT_FLOAT_EQ(LinesSeen[0].color[1], 63.0f);
    EXPECT_FLOAT_EQ(LinesSeen[0].color[2], 12.4f);
}

void FogHalf(GLContext*, float* out, const float* in, float factor) {
    for (int i = 0; i < 4; ++i) out[i] = in[i] * factor;
}
std::vector<std::pair<std::vector<float>, std::vector<float>>> InnerColors;
void RecordInner(GLContext*, VertexRecord* a, VertexRecord* b) {
    InnerColors.push_back({{a->ColorPtr, a->ColorPtr + 4}, {b->ColorPtr, b->ColorPtr + 4}});
}

// Smooth: each end fogged by its own factor; flat: both from the provoking
// vertex's colour, each by its own factor. The colour pointers come back.
TEST_F(LineSetup, PerVertexFogWrappersFogTheColoursTheLineIsDrawnWith) {
    gc->Procs.FogVertexColorProc = FogHalf;
    gc->Procs.RenderLineInnerProc = RecordInner;
    gc->ProvokingVertex = &b;
    InnerColors.clear();
    RenderLineFogSmooth(gc, &a, &b);
    RenderLineFogFlat(gc, &a, &b);
    ASSERT_EQ(InnerColors.size(), 2u);
    EXPECT_EQ(InnerColors[0].first, (std::vector<float>{51.0f, 0.0f, 10.2f, 51.0f}));
    EXPECT_EQ(InnerColors[0].second, (std::vector<float>{0.0f, 204.0f, 81.6f, 0.0f}));
    EXPECT_EQ(InnerColors[1].first, (std::vector<float>{0.0f, 51.0f, 20.4f, 0.0f}));
    EXPECT_EQ(InnerColors[1].second, (std::vector<float>{0.0f, 204.0f, 81.6f, 0.0f}));
    EXPECT_EQ(a.ColorPtr, a.FrontColor);
    EXPECT_EQ(b.ColorPtr, b.FrontColor);
}

// An antialiased stippled line moves the pattern on by its length rounded
// up; the next segment of a strip goes on from there.
TEST_F(LineSetup, AnAntialiasedStippledLineAdvancesThePatternByItsLengthRoundedUp) {
    gc->Span.RasterModeFlags |= RasterLineStipple;
    gc->Attrib.Line.LineWidthClamped = 1.0f;
    gc->Attrib.Line.LineStippleRepeat = 3;
    gc->Attrib.Line.LineStipplePattern = 0xFFFF;
    LineRasterState& l = gc->LineRasterState;
    l.LineStippleContinue = 1;
    l.LineStippleBit = 2;
    l.LineStippleRepeatCount = 1;
    RenderLineSmooth(gc, &a, &b);
    EXPECT_FALSE(LinesSeen.empty());
    // Length 21.09 goes on 22 pixels from position 2 x 3 + 1 = 7: 29.
    EXPECT_EQ(l.LineStippleBit, 9);
    EXPECT_EQ(l.LineStippleRepeatCount, 2);
}

TEST_F(LineSetup, LinesWithoutLengthDrawNothing) {
    const float white[4] = {255, 255, 255, 255};
    Place(&b, 10.3f, 20.6f, 0.75f, white, 0.8f);
    RenderLine(gc, &a, &b);
    RenderLineSmooth(gc, &a, &b);
    // Both ends in the diamond of pixel (10, 20).
    Place(&b, 10.6f, 20.7f, 0.75f, white, 0.8f);
    RenderLine(gc, &a, &b);
    EXPECT_TRUE(LinesSeen.empty());
}

// Coverage along an x-major line through pixel centres: the along factor
// ramps over the first and last half pixel, the across factor over the
// half pixel past each side; RGBA scales alpha, colour index puts
// 15 x coverage in the low four bits; dead pixels stay as they were.
TEST_F(LineWriters, TheCoverageStageWeighsEachPixelByItsDistances) {
    LineRasterState& l = gc->LineRasterState;
    l.LineFracStep = 0;
    l.LineAALength = 8.0f;
    l.LineAlongStart = 0.0f, l.LineAlongStepMajor = 1.0f, l.LineAlongStepDiag = 1.0f;
    l.LineAcrossStepMajor = l.LineAcrossStepDiag = 0.0f;
    gc->Attrib.Line.LineWidthClamped = 2.0f;
    struct Case {
        const char* name;
        float across;
        bool index, masked;
    };
    const Case cases[] = {{"centre row", 0.25f, false, false},
                          {"fringe row", 1.25f, false, false},
                          {"index", 0.0f, true, false},
                          {"masked", 0.0f, false, true},
                          {"outside", 1.5f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->Visual.IndexMode = c.index;
        l.LineAcrossStart = c.across;
        mask[0] = c.masked ? 0xDFC00000u : 0xFFFFFFFFu;  // pixel 2 dead when masked
        gc->Span.SpanDone = 0;
        for (int32_t i = 0; i < Pixels; ++i) SetColor(i, 37.7f, 1, 1), colors[i][3] = 0.8f;
        const uint8_t result = c.masked ? LineCoverageStageMasked(gc) : LineCoverageStage(gc);
        // Half width 1: full inside, then falling to 0 at 1.5 across.
        const double acrossFactor = c.across <= 0.5 ? 1.0 : 1.5 - c.across;
        int live = 0;
        for (int32_t i = 0; i < Pixels; ++i) {
            const double along = i;
            double cover = acrossFactor;
            if (along < 0.5) cover *= along + 0.5;
            if (along > 7.5) cover *= 7.5 - along + 1.0;
            const bool dead = (c.masked && i == 2) || !(cover > 0.0);
            EXPECT_EQ(((mask[0] >> (31 - i)) & 1) != 0, !dead) << i;
            if (dead) {
                EXPECT_FLOAT_EQ(colors[i][3], 0.8f) << i;
                continue;
            }
            ++live;
            if (c.index)
                EXPECT_FLOAT_EQ(colors[i][0], float(32 + int(cover * 15 + 0.5))) << i;
            else
                EXPECT_NEAR(colors[i][3], 0.8 * cover, 1e-6) << i;
        }
        if (c.masked)
            EXPECT_EQ(result, live == 0 ? 1 : 0);
        else
            EXPECT_EQ(result, live == Pixels ? 0 : 1);
        EXPECT_EQ(gc->Span.SpanDone, !c.masked && live == 0 ? 1 : 0);
    }
}

// A flat antialiased line keeps the second vertex's colour in every copy,
// whatever steps an earlier smooth line left behind.
TEST_F(LineSetup, FlatAntialiasedLinesKeepOneColourInEveryCopy) {
    gc->Attrib.Line.LineWidthClamped = 2.0f;
    RenderLineSmooth(gc, &a, &b);  // smooth first: its colour steps stay in the span record
    LinesSeen.clear();
    gc->Span.RasterModeFlags &= ~uint32_t(RasterSmooth);
    RenderLineSmooth(gc, &a, &b);
    ASSERT_GT(LinesSeen.size(), 2u);
    for (const LineSeen& seen : LinesSeen) {
        EXPECT_FLOAT_EQ(seen.color[0], 0.0f);
        EXPECT_FLOAT_EQ(seen.color[1], 63.0f);
        EXPECT_FLOAT_EQ(seen.color[2], 12.4f);
    }
}

}  // namespace
