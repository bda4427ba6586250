// The geometry pipeline through the front library, on the chip and on the
// software path. Bad and extreme vertices (NaN, infinite, denormal, zero and
// tiny-w clip coordinates) draw in bounded time, never reach the chip as
// vertices that are no numbers, and leave the context drawing ordinary
// triangles as before. Quads whose first half has no area are drawn and
// culled by the other half, as OpenGL takes the facing from the whole
// polygon. Lights and vertices with w other than 1 light as the points they
// stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "chip/helvar_regs.h"
#include "chip/hw_vertex.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "tests/scene_window.h"

namespace {

const int WindowX = 64, WindowY = 48, WindowWidth = 320, WindowHeight = 240;

#define GL_ENTRIES(X)                                                            \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, Clear, (GLbitfield))                                                 \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, LogicOp, (GLenum))                                                   \
    X(void, CullFace, (GLenum))                                                  \
    X(void, PointSize, (GLfloat))                                                \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Finish, ())                                                          \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                \
    X(void, Lightf, (GLenum, GLenum, GLfloat))                                   \
    X(void, Lightfv, (GLenum, GLenum, const GLfloat*))                           \
    X(void, LightModeli, (GLenum, GLint))                                        \
    X(void, Materialf, (GLenum, GLenum, GLfloat))                                \
    X(void, Materialfv, (GLenum, GLenum, const GLfloat*))                        \
    X(void, Normal3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, Vertex2f, (GLfloat, GLfloat))                                        \
    X(void, Vertex4f, (GLfloat, GLfloat, GLfloat, GLfloat))

DECLARE_FRONT_LIBRARY(Gl, GL_ENTRIES)

enum class Path { Chip, Software };

const char* Name(Path path) { return path == Path::Chip ? "chip" : "software"; }

// The clear colour as the screen shows it; the scenes draw white.
const uint32_t Cleared = 0x000000;

// Vertices the chip was given, from the words written to its vertex window.
std::vector<HwVertex> SentVertices() {
    std::vector<uint32_t> words;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream())
        if (w.offset >= ChipVertexPortOffset && w.offset < ChipVertexPortOffset + 0x10000) words.push_back(w.value);
    std::vector<HwVertex> vertices(words.size() / (sizeof(HwVertex) / 4));
    if (!vertices.empty()) std::memcpy(vertices.data(), words.data(), vertices.size() * sizeof(HwVertex));
    return vertices;
}

// The chip drew in the chip run and only there, was sent only vertices
// whose coordinates are numbers, and found nothing wrong in the stream.
void ExpectChipStream(Path path) {
    const std::vector<HwVertex> sent = SentVertices();
    if (path == Path::Chip)
        EXPECT_FALSE(sent.empty()) << "the chip drew nothing";
    else
        EXPECT_TRUE(sent.empty()) << "the chip drew in the software run";
    for (const HwVertex& v : sent)
        EXPECT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z))
            << "the chip was sent (" << v.X << ", " << v.Y << ", " << v.Z << ")";
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
}

class DrawOnBothPaths : public ::testing::Test, protected SceneWindow<Gl> {
protected:
    void SetUp() override { OpenScene(WindowX, WindowY, WindowWidth, WindowHeight); }
    void TearDown() override { CloseScene(); }

    // A fresh context, cleared, drawing white; the software path is forced
    // by a logic op the chip lacks that leaves every pixel as drawn.
    void Begin(Path path) {
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        platform::ClearChipLogs();
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        if (path == Path::Software) {
            gl.Enable(GL_COLOR_LOGIC_OP);
            gl.LogicOp(GL_COPY);
        }
        gl.Color3f(1, 1, 1);
    }
    // Window pixel (x, y), counted from the bottom.
    static uint32_t At(const platform::ScreenImage& screen, int x, int y) {
        return screen.At(WindowX + x, WindowY + WindowHeight - 1 - y);
    }
    static int OutsideWindow(const platform::ScreenImage& screen) {
        int outside = 0;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x) {
                const bool inside =
                    x >= WindowX && x < WindowX + WindowWidth && y >= WindowY && y < WindowY + WindowHeight;
                if (!inside && screen.At(x, y)) ++outside;
            }
        return outside;
    }
    void OrthoWindow() {
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }
};

// --- Bad and extreme clip coordinates -------------------------------------------

struct BadVertex {
    const char* name;
    float x, y, z, w;  // clip coordinates: both matrices stay the identity
};

void PrintTo(const BadVertex& v, std::ostream* os) { *os << v.name; }

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
const float Denormal = 1e-40f;

const BadVertex BadVertexTable[] = {
    {"NaNX", NaN, 0.5f, 0, 1},
    {"NaNY", 0.5f, NaN, 0, 1},
    {"NaNZ", 0.5f, 0.5f, NaN, 1},
    {"NaNW", 0.5f, 0.5f, 0, NaN},
    {"AllNaN", NaN, NaN, NaN, NaN},
    {"NegativeNaNX", -NaN, 0.5f, 0, 1},
    {"InfiniteX", Inf, 0.5f, 0, 1},
    {"MinusInfiniteY", 0.5f, -Inf, 0, 1},
    {"InfiniteZ", 0.5f, 0.5f, Inf, 1},
    {"InfiniteW", 0.5f, 0.5f, 0, Inf},
    {"AllInfinite", Inf, Inf, Inf, Inf},
    {"MinusInfiniteW", 0.5f, 0.5f, 0, -Inf},
    {"AllZero", 0, 0, 0, 0},
    {"MinusZeroW", 0, 0, 0, -0.0f},
    {"DenormalW", Denormal, Denormal, 0, Denormal},
    {"AllDenormal", Denormal, -Denormal, Denormal, 2 * Denormal},
    {"TinyW", 1e-20f, 1e-20f, 0, 1e-30f},
    {"TinyPositiveW", 0.5f, 0.5f, 0, 1e-30f},
    {"TinyNegativeW", 0.5f, 0.5f, 0, -1e-30f},
    {"NegativeW", 0.5f, 0.5f, 0, -1},
    {"Huge", 1e38f, 1e38f, 0, 1},
    {"HugeAll", 3e38f, -3e38f, 3e38f, 3e38f},
    {"HugeOverTinyW", 1e30f, 0, 0, 1e-30f},
    {"HugeW", 0.5f, 0.5f, 0, 3e38f},
};

class BadVertices : public DrawOnBothPaths, public ::testing::WithParamInterface<BadVertex> {};

// Each primitive kind meets the vertex in every position, then an ordinary
// triangle shows that the context still draws; each path draws the lot in
// well under a second and sends the chip nothing that is no number.
TEST_P(BadVertices, DrawInBoundedTimeAndLeaveOrdinaryDrawingAsItWas) {
    const BadVertex& bad = GetParam();
    for (const Path path : {Path::Chip, Path::Software}) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        const auto start = std::chrono::steady_clock::now();
        const auto badVertex = [&] { gl.Vertex4f(bad.x, bad.y, bad.z, bad.w); };
        const auto good = [&](float x, float y) { gl.Vertex4f(x, y, 0, 1); };
        for (const GLenum mode : {GL_TRIANGLES, GL_QUADS, GL_POLYGON, GL_TRIANGLE_STRIP, GL_LINES, GL_POINTS})
            for (int at = 0; at < 3; ++at) {
                gl.Begin(mode);
                for (int i = 0; i < 4; ++i) {
                    if (i == at) badVertex();
                    // Corners of the lower-left quarter of the window.
                    const float corners[4][2] = {{-0.9f, -0.9f}, {-0.2f, -0.9f}, {-0.2f, -0.2f}, {-0.9f, -0.2f}};
                    if (mode == GL_TRIANGLES && i == 3) break;
                    good(corners[i][0], corners[i][1]);
                }
                gl.End();
            }
        for (const float size : {1.0f, 5.0f, 6.0f}) {
            gl.PointSize(size);
            gl.Begin(GL_POINTS);
            badVertex();
            gl.End();
        }
        gl.PointSize(1);
        // An ordinary triangle in the upper right quarter.
        gl.Begin(GL_TRIANGLES);
        good(0.2f, 0.2f);
        good(0.9f, 0.2f);
        good(0.9f, 0.9f);
        gl.End();
        gl.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 0.5);

        ExpectChipStream(path);
        const platform::ScreenImage screen = SwapAndReadScreen();
        // Inside the ordinary triangle, drawn last.
        EXPECT_NE(At(screen, 280, 160), Cleared);
        EXPECT_EQ(OutsideWindow(screen), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Vertices, BadVertices, ::testing::ValuesIn(BadVertexTable),
                         [](const ::testing::TestParamInfo<BadVertex>& info) { return std::string(info.param.name); });

// --- Quads whose first half has no area ------------------------------------------

struct DegenerateQuad {
    const char* name;
    GLenum mode;
    float v[4][2];     // window coordinates, in the order sent
    int inside[2];     // a pixel well inside the half that has area
    bool frontCulled;  // GL_CULL_FACE with GL_FRONT, else GL_BACK
    bool drawn;
};

void PrintTo(const DegenerateQuad& q, std::ostream* os) { *os << q.name; }

// Counter-clockwise is front. The quad (v0, v1, v2, v3) with v0 = v1 is the
// triangle (v1, v2, v3); the quad strip's quad (v0, v1, v3, v2) with v0 = v1
// is (v1, v3, v2), a sphere's pole.
const DegenerateQuad DegenerateQuadTable[] = {
    {"QuadFrontDrawn", GL_QUADS, {{100, 40}, {100, 40}, {260, 200}, {60, 200}}, {140, 150}, false, true},
    {"QuadFrontCulled", GL_QUADS, {{100, 40}, {100, 40}, {260, 200}, {60, 200}}, {140, 150}, true, false},
    {"QuadBackCulled", GL_QUADS, {{100, 40}, {100, 40}, {60, 200}, {260, 200}}, {140, 150}, false, false},
    // v0, v1 and v3 on one line, v1 between the others.
    {"QuadCollinearFirstHalf", GL_QUADS, {{280, 40}, {160, 40}, {200, 220}, {40, 40}}, {133, 100}, false, true},
    {"QuadStripPoleDrawn", GL_QUAD_STRIP, {{160, 220}, {160, 220}, {260, 40}, {60, 40}}, {160, 100}, false, true},
    {"QuadStripPoleCulled", GL_QUAD_STRIP, {{160, 220}, {160, 220}, {260, 40}, {60, 40}}, {160, 100}, true, false},
};

class DegenerateQuads : public DrawOnBothPaths, public ::testing::WithParamInterface<DegenerateQuad> {};

TEST_P(DegenerateQuads, AreDrawnAndCulledByTheHalfWithArea) {
    const DegenerateQuad& q = GetParam();
    for (const Path path : {Path::Chip, Path::Software}) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        OrthoWindow();
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(q.frontCulled ? GL_FRONT : GL_BACK);
        gl.Begin(q.mode);
        for (const auto& v : q.v) gl.Vertex2f(v[0], v[1]);
        gl.End();
        // A triangle the chip draws in either run, so that a chip run is seen to be one.
        gl.CullFace(GL_BACK);
        gl.Begin(GL_TRIANGLES);
        gl.Vertex2f(2, 2);
        gl.Vertex2f(12, 2);
        gl.Vertex2f(2, 12);
        gl.End();
        ExpectChipStream(path);
        const platform::ScreenImage screen = SwapAndReadScreen();
        EXPECT_EQ(At(screen, q.inside[0], q.inside[1]) != Cleared, q.drawn);
        EXPECT_NE(At(screen, 4, 4), Cleared);
    }
}

INSTANTIATE_TEST_SUITE_P(Quads, DegenerateQuads, ::testing::ValuesIn(DegenerateQuadTable),
                         [](const ::testing::TestParamInfo<DegenerateQuad>& info) {
                             return std::string(info.param.name);
                         });

// --- Lights and vertices with w other than 1 -----------------------------------------

// A grid of lit triangle strips across the window, eye z -3, seen through an
// orthographic projection, lit by a local viewer with a positional,
// attenuated spot light with specular highlights. The scales multiply the
// light's and the vertices' four coordinates, which stand for the same
// points whatever they are (the vertices' kept positive, or the clip volume
// holds none of them).
void LitGrid(const Gl& gl, float lightScale, float vertexScale) {
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(-1, 1, -1, 1, 1, 10);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    gl.LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    const GLfloat position[4] = {-2 * lightScale, -0.5f * lightScale, -1.5f * lightScale, lightScale};
    const GLfloat direction[3] = {0.5f, 0.25f, -1};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
    gl.Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    gl.Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 70);
    gl.Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
    gl.Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.3f);
    gl.Lightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.1f);
    const GLfloat specular[4] = {0.6f, 0.6f, 0.6f, 1};
    gl.Materialfv(GL_FRONT, GL_SPECULAR, specular);
    gl.Materialf(GL_FRONT, GL_SHININESS, 20);
    gl.Normal3f(0, 0, 1);
    const int n = 8;
    for (int j = 0; j < n; ++j) {
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= n; ++i)
            for (const int row : {j + 1, j}) {
                const float x = -1 + 2.0f * i / n, y = -1 + 2.0f * row / n;
                gl.Vertex4f(x * vertexScale, y * vertexScale, -3 * vertexScale, vertexScale);
            }
        gl.End();
    }
}

class WeightedPoints : public DrawOnBothPaths {};

// Scaling every coordinate by a power of two is exact, so the pictures agree
// pixel for pixel; the grid is lit unevenly, so a wrong distance shows.
TEST_F(WeightedPoints, LightAndVerticesWithWOtherThanOneLightAsThePointsTheyStandFor) {
    for (const Path path : {Path::Chip, Path::Software}) {
        SCOPED_TRACE(Name(path));
        const float scales[][2] = {{1, 1}, {2, 2}, {-0.5f, 1}, {1, 4}};  // light, vertices
        std::vector<platform::ScreenImage> screens;
        for (const auto& scale : scales) {
            Begin(path);
            LitGrid(gl, scale[0], scale[1]);
            ExpectChipStream(path);
            screens.push_back(SwapAndReadScreen());
        }
        std::vector<uint32_t> seen;
        for (size_t k = 1; k < screens.size(); ++k) {
            int differing = 0;
            for (int y = 0; y < WindowHeight; ++y)
                for (int x = 0; x < WindowWidth; ++x) {
                    const uint32_t base = At(screens[0], x, y);
                    if (seen.size() < 64 && std::find(seen.begin(), seen.end(), base) == seen.end())
                        seen.push_back(base);
                    differing += At(screens[k], x, y) != base;
                }
            EXPECT_EQ(differing, 0) << "light w " << scales[k][0] << ", vertex w " << scales[k][1];
        }
        EXPECT_GT(seen.size(), 20u) << "the light falls off across the grid";
    }
}

}  // namespace
