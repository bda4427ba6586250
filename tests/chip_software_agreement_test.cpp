// The chip and the software rasteriser draw the same picture. Each scene is
// drawn through the front library twice on a fresh context: once as it is,
// which the chip draws, and once with a state the chip lacks but that
// leaves the picture as it is, so the software path draws it. The two
// screens must agree exactly, except where the result hangs on rounding:
// pixel centres within a pixel of a triangle edge, depths closer than the
// software's depth stepping can tell apart, and colours within a hair of a
// step of the 5:6:5 buffer. Then the fragment arithmetic of both paths
// against OpenGL's rules: the alpha test's rounding, fog at each pixel's
// eye distance and polygon offset. Points and lines likewise, also in a
// window other windows cover, with and without a GL scissor: points and
// aliased lines exactly, but for pixel centres on a wide line's side and
// smooth colours within a step; antialiased lines within what their
// coverage rules allow of the area OpenGL's rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "chip/helvar_regs.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/chip_commands.h"
#include "tests/cover_window.h"
#include "tests/scene_window.h"
#include "tests/shared_record_stand_ins.h"

namespace {

// A multiple of 4 on both axes, so the chip's dither (by buffer pixel) and
// the software's (by window pixel) line up whichever buffer is drawn.
const int WindowX = 64, WindowY = 48, WindowWidth = 320, WindowHeight = 240;

#define GL_ENTRIES(X)                                                            \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, ClearDepth, (GLclampd))                                              \
    X(void, Clear, (GLbitfield))                                                 \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, Hint, (GLenum, GLenum))                                              \
    X(void, PolygonOffset, (GLfloat, GLfloat))                                   \
    X(void, DepthRange, (GLclampd, GLclampd))                                    \
    X(void, LogicOp, (GLenum))                                                   \
    X(void, PolygonStipple, (const GLubyte*))                                    \
    X(void, ShadeModel, (GLenum))                                                \
    X(void, DepthFunc, (GLenum))                                                 \
    X(void, DepthMask, (GLboolean))                                              \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, AlphaFunc, (GLenum, GLclampf))                                       \
    X(void, BlendFunc, (GLenum, GLenum))                                         \
    X(void, Fogi, (GLenum, GLint))                                               \
    X(void, Fogf, (GLenum, GLfloat))                                             \
    X(void, Fogfv, (GLenum, const GLfloat*))                                     \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, PushMatrix, ())                                                      \
    X(void, PopMatrix, ())                                                       \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Frustum, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, PointSize, (GLfloat))                                                \
    X(void, LineWidth, (GLfloat))                                                \
    X(void, LineStipple, (GLint, GLushort))                                      \
    X(void, Finish, ())                                                          \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                              \
    X(void, TexEnvi, (GLenum, GLenum, GLint))                                    \
    X(void, TexCoord2f, (GLfloat, GLfloat))                                      \
    X(void, PixelStorei, (GLenum, GLint))

DECLARE_FRONT_LIBRARY(FrontLibrary, GL_ENTRIES)

// Object x and y are window coordinates; window z is (1 - object z) / 2.
// Colours are whole bytes: the chip takes 8-bit colours, the software path
// keeps floats, and only byte colours reach both alike.
struct Vertex {
    float x, y, z;
    int r, g, b, a;  // 0..255
};

// What the scene's rounding hangs on.
enum Ties : uint32_t {
    DepthTies = 0x1,   // covering triangles and the cleared depth cross
    ColorTies = 0x2,   // smooth colours, no blending: each pixel shows the last triangle over it
    FoggedTies = 0x4,  // with ColorTies: the vertex colours are fogged first
};

struct Scene {
    const char* name;
    void (*state)(const FrontLibrary& gl);     // after the clear, before the triangles
    void (*software)(const FrontLibrary& gl);  // sends the triangles to the software path
    std::vector<Vertex> triangles;             // GL_TRIANGLES
    uint32_t ties;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

const float ClearDepth = 0.5f;
const int FogColor[3] = {153, 153, 178};

// The chip has no logic op; GL_COPY leaves every pixel as it was drawn.
void ByLogicOp(const FrontLibrary& gl) {
    gl.Enable(GL_COLOR_LOGIC_OP);
    gl.LogicOp(GL_COPY);
}
// A logic op turns blending off, so a blended scene goes to software by the
// polygon stipple, which the chip lacks too, with every bit set.
void ByStipple(const FrontLibrary& gl) {
    GLubyte all[128];
    std::memset(all, 0xFF, sizeof all);
    gl.PolygonStipple(all);
    gl.Enable(GL_POLYGON_STIPPLE);
}

void Plain(const FrontLibrary&) {}
void Flat(const FrontLibrary& gl) { gl.ShadeModel(GL_FLAT); }
void DepthTestAndWrite(const FrontLibrary& gl) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
}
// Only the cleared depth counts: later triangles overdraw earlier ones
// wherever they are nearer than it.
void DepthTestWithoutWrite(const FrontLibrary& gl) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.DepthMask(GL_FALSE);
}
void Scissored(const FrontLibrary& gl) {
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(70, 50, 150, 110);
}
void AlphaTested(const FrontLibrary& gl) {
    gl.ShadeModel(GL_FLAT);
    gl.Enable(GL_ALPHA_TEST);
    gl.AlphaFunc(GL_GREATER, 128 / 255.0f);
}
void Blended(const FrontLibrary& gl) {
    gl.ShadeModel(GL_FLAT);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
// Eye distance is -object z: the vertices' z from -1 to 0 run the fog
// factor from 0 to 1.
void VertexFog(const FrontLibrary& gl) {
    const GLfloat color[4] = {FogColor[0] / 255.0f, FogColor[1] / 255.0f, FogColor[2] / 255.0f, 1.0f};
    gl.Enable(GL_FOG);
    gl.Fogi(GL_FOG_MODE, GL_LINEAR);
    gl.Fogf(GL_FOG_START, 0.0f);
    gl.Fogf(GL_FOG_END, 1.0f);
    gl.Fogfv(GL_FOG_COLOR, color);
}

// Two smooth triangles sharing an edge and a third across both.
const std::vector<Vertex> Colourful = {
    {20, 20, 0, 255, 0, 0, 255},    {200, 30, 0, 0, 255, 0, 255},    {60, 210, 0, 0, 0, 255, 255},
    {200, 30, 0, 0, 255, 0, 255},   {300, 200, 0, 255, 255, 0, 255}, {60, 210, 0, 0, 0, 255, 255},
    {150, 5, 0, 51, 230, 204, 255}, {310, 60, 0, 230, 26, 153, 255}, {250, 230, 0, 76, 76, 76, 255},
};

// Crossing in depth: each leans the other way, the third lies in front on
// the left and behind on the right; all cross the cleared depth.
const std::vector<Vertex> Crossing = {
    {30, 30, 0.8f, 230, 76, 51, 255},   {280, 70, -0.8f, 230, 76, 51, 255},  {40, 200, 0.8f, 230, 76, 51, 255},
    {290, 30, 0.8f, 51, 178, 230, 255}, {270, 220, 0.8f, 51, 178, 230, 255}, {30, 130, -0.8f, 51, 178, 230, 255},
    {60, 100, 0.9f, 230, 230, 76, 255}, {300, 120, -0.9f, 76, 230, 76, 255}, {170, 180, 0.0f, 76, 76, 230, 255},
};

// Flat triangles (the last vertex gives the colour) with alphas on both
// sides of the reference 128 and on it. Smooth alpha is left out of the
// alpha test: both paths round the fragment's alpha to the nearest byte
// before comparing, but the chip interpolates in double and the software
// path in float, so an alpha within a hair of a half may round either way.
const std::vector<Vertex> Translucent = {
    {20, 20, 0, 0, 0, 0, 0},  {260, 50, 0, 0, 0, 0, 0},  {90, 220, 0, 255, 0, 0, 129},
    {300, 10, 0, 0, 0, 0, 0}, {290, 230, 0, 0, 0, 0, 0}, {40, 140, 0, 0, 255, 255, 128},
    {120, 5, 0, 0, 0, 0, 0},  {310, 100, 0, 0, 0, 0, 0}, {200, 235, 0, 255, 255, 0, 204},
    {10, 120, 0, 0, 0, 0, 0}, {180, 236, 0, 0, 0, 0, 0}, {20, 235, 0, 255, 0, 255, 26},
};

// Nearer vertices less fogged; depth is not tested. Eye distances are
// whole bytes / 255 too, as the chip takes the fog factor as a byte.
const std::vector<Vertex> Fogged = {
    {20, 20, -25 / 255.0f, 255, 0, 0, 255},    {300, 40, -230 / 255.0f, 0, 255, 0, 255},
    {120, 220, -128 / 255.0f, 0, 0, 255, 255}, {310, 120, -51 / 255.0f, 255, 255, 255, 255},
    {200, 230, -1.0f, 255, 255, 0, 255},       {160, 90, 0.0f, 0, 255, 255, 255},
};

const Scene Scenes[] = {
    {"Flat", Flat, ByLogicOp, Colourful, 0},
    {"Smooth", Plain, ByLogicOp, Colourful, ColorTies},
    {"DepthTestAndWrite", DepthTestAndWrite, ByLogicOp, Crossing, DepthTies},
    {"DepthTestWithoutWrite", DepthTestWithoutWrite, ByLogicOp, Crossing, DepthTies},
    {"Scissor", Scissored, ByLogicOp, Colourful, ColorTies},
    {"AlphaTest", AlphaTested, ByLogicOp, Translucent, 0},
    {"Blending", Blended, ByStipple, Translucent, 0},
    {"VertexFog", VertexFog, ByLogicOp, Fogged, ColorTies | FoggedTies},
};

// The chip's and the software's ordered dither, by window column and row
// counted from the top.
const int Dither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Distance from (px, py) to the segment from a to b.
double SegmentDistance(double px, double py, const Vertex& a, const Vertex& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Barycentric weights of (px, py) in the triangle; false outside it.
bool Weights(const Vertex* v, double px, double py, double* w) {
    const double det = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    if (det == 0) return false;
    w[1] = ((px - v[0].x) * (v[2].y - v[0].y) - (py - v[0].y) * (v[2].x - v[0].x)) / det;
    w[2] = ((v[1].x - v[0].x) * (py - v[0].y) - (v[1].y - v[0].y) * (px - v[0].x)) / det;
    w[0] = 1.0 - w[1] - w[2];
    return w[0] >= 0 && w[1] >= 0 && w[2] >= 0;
}

// A vertex's red, green or blue in bytes, fogged when the scene fogs.
double Channel(const Vertex& v, int channel, bool fogged) {
    const double c = channel == 0 ? v.r : channel == 1 ? v.g : v.b;
    if (!fogged) return c;
    const double f = std::clamp(1.0 + v.z, 0.0, 1.0);
    return f * c + (1.0 - f) * FogColor[channel];
}

// Whether a rasteriser may round the window pixel (x, y), bottom-up, either way.
bool Tied(const Scene& scene, int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const std::vector<Vertex>& t = scene.triangles;
    std::vector<double> depths = {ClearDepth};
    const Vertex* top = nullptr;
    double topWeights[3] = {};
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        for (int e = 0; e < 3; ++e)
            if (SegmentDistance(px, py, t[i + e], t[i + (e + 1) % 3]) <= 1.0) return true;
        double w[3];
        if (!Weights(&t[i], px, py, w)) continue;
        depths.push_back((1.0 - (w[0] * t[i].z + w[1] * t[i + 1].z + w[2] * t[i + 2].z)) / 2.0);
        top = &t[i];
        std::copy(w, w + 3, topWeights);
    }
    // The software path steps depth across each 32-pixel mask word by the
    // per-pixel slope cut to whole buffer steps, so it may fall up to 31
    // steps short of the plane.
    if (scene.ties & DepthTies)
        for (size_t i = 0; i < depths.size(); ++i)
            for (size_t j = i + 1; j < depths.size(); ++j)
                if (std::fabs(depths[i] - depths[j]) * 65535.0 < 32.0) return true;
    if ((scene.ties & ColorTies) && top) {
        const int maxima[3] = {31, 63, 31};
        const double offset = (2.0 * Dither[(WindowHeight - 1 - y) & 3][x & 3] + 1.0) / 32.0;
        for (int c = 0; c < 3; ++c) {
            double bytes = 0;
            for (int k = 0; k < 3; ++k) bytes += topWeights[k] * Channel(top[k], c, scene.ties & FoggedTies);
            const double v = bytes * maxima[c] / 255.0 + offset;
            if (std::fabs(v - std::round(v)) < 1e-3) return true;
        }
    }
    return false;
}

// A window of the screen in a display mode of the given depth, with a pixel
// format of the same colour depth and a depth buffer (16 bits unless asked).
class FrontLibraryWindow : protected SceneWindow<FrontLibrary> {
protected:
    void OpenWindow(int bits, int depthBits = 16) {
        OpenScene(WindowX, WindowY, WindowWidth, WindowHeight, bits, depthBits);
    }
    void CloseWindow() { CloseScene(); }

    // Draws on a fresh context and returns the screen after the swap.
    template <typename Draw>
    platform::ScreenImage Frame(const Draw& draw) {
        context = gl.wglCreateContext(dc);
        EXPECT_TRUE(context && gl.wglMakeCurrent(dc, context));
        platform::ClearChipLogs();
        draw();
        return SwapAndReadScreen();
    }

    // The window pixel (x, y), counted from the bottom left, on the screen.
    static uint32_t WindowPixel(const platform::ScreenImage& screen, int x, int y) {
        return screen.At(WindowX + x, WindowY + WindowHeight - 1 - y);
    }
};

// Counts a window pixel where the paths differ, naming the first eight.
void NoteDifference(int x, int y, uint32_t chip, uint32_t software, int* differing, std::string* first) {
    if ((*differing)++ >= 8) return;
    char text[96];
    snprintf(text, sizeof text, " (%d, %d) chip %06x software %06x;", x, y, chip, software);
    *first += text;
}

class ChipSoftwareAgreement : public FrontLibraryWindow, public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override { OpenWindow(16); }
    void TearDown() override { CloseWindow(); }

    enum class Run { Chip, Software, ClearOnly };

    platform::ScreenImage Draw(const Scene& scene, Run run) {
        return Frame([&] {
            gl.ClearColor(0.1f, 0.1f, 0.15f, 1.0f);
            gl.ClearDepth(ClearDepth);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            gl.MatrixMode(GL_PROJECTION);
            gl.LoadIdentity();
            gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
            gl.MatrixMode(GL_MODELVIEW);
            gl.LoadIdentity();
            if (run == Run::Software) scene.software(gl);
            scene.state(gl);
            if (run != Run::ClearOnly) {
                gl.Begin(GL_TRIANGLES);
                for (const Vertex& v : scene.triangles) {
                    gl.Color4f(v.r / 255.0f, v.g / 255.0f, v.b / 255.0f, v.a / 255.0f);
                    gl.Vertex3f(v.x, v.y, v.z);
                }
                gl.End();
            }
        });
    }
};

TEST_P(ChipSoftwareAgreement, ChipAndSoftwareDrawTheSameScreen) {
    const Scene& scene = GetParam();
    const platform::ScreenImage chip = Draw(scene, Run::Chip);
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew no triangles";
    const platform::ScreenImage software = Draw(scene, Run::Software);
    EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
    const platform::ScreenImage cleared = Draw(scene, Run::ClearOnly);
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    ASSERT_EQ(chip.pixels.size(), software.pixels.size());

    int compared = 0, drawn = 0, differing = 0;
    std::string first;
    for (int y = 0; y < WindowHeight; ++y)
        for (int x = 0; x < WindowWidth; ++x) {
            if (Tied(scene, x, y)) continue;
            const int sx = WindowX + x, sy = WindowY + WindowHeight - 1 - y;
            const uint32_t c = chip.At(sx, sy), s = software.At(sx, sy);
            ++compared;
            if (s != cleared.At(sx, sy)) ++drawn;
            if (c == s) continue;
            NoteDifference(x, y, c, s, &differing, &first);
        }
    EXPECT_EQ(differing, 0) << "of " << compared << " window pixels, first at window x, y:" << first;
    EXPECT_GT(drawn, compared / 10) << "the scene drew almost nothing";
    // Outside the window neither path draws.
    int outside = 0;
    for (int y = 0; y < chip.height; ++y)
        for (int x = 0; x < chip.width; ++x) {
            const bool inside = x >= WindowX && x < WindowX + WindowWidth && y >= WindowY && y < WindowY + WindowHeight;
            if (!inside && (chip.At(x, y) || software.At(x, y))) ++outside;
        }
    EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChipSoftwareAgreement, ::testing::ValuesIn(Scenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// --- Fragment arithmetic against OpenGL's rules ---------------------------------------
// On a 32-bit screen without dither, so that a channel is the byte OpenGL's
// equations give, rounded.

// The y of a window row's pixel centres in normalised device coordinates.
double NdcY(int y) { return (y + 0.5) / (WindowHeight / 2.0) - 1.0; }

class FragmentRules : public FrontLibraryWindow, public ::testing::Test {
protected:
    void SetUp() override { OpenWindow(32); }
    void TearDown() override { CloseWindow(); }

    enum class Path { Chip, Software };

    // Clears to black and draws on the path asked for, checking that it did.
    template <typename Draw>
    platform::ScreenImage FrameOn(Path path, const Draw& draw) {
        const platform::ScreenImage screen = Frame([&] {
            gl.Disable(GL_DITHER);
            gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            gl.ClearDepth(1.0);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (path == Path::Software) ByLogicOp(gl);
            draw();
        });
        if (path == Path::Chip)
            EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew no triangles";
        else
            EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
        EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
        return screen;
    }

    void WindowProjection() {
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }

    // An axis-aligned rectangle in window coordinates at object depth z on
    // the left and zRight on the right.
    void Rectangle(float x0, float y0, float x1, float y1, float z, float zRight) {
        const float xs[6] = {x0, x1, x1, x0, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
        gl.Begin(GL_TRIANGLES);
        for (int i = 0; i < 6; ++i) gl.Vertex3f(xs[i], ys[i], xs[i] == x0 ? z : zRight);
        gl.End();
    }
    void Rectangle(float x0, float y0, float x1, float y1, float z) { Rectangle(x0, y0, x1, y1, z, z); }
};

// OpenGL compares the fragment's alpha and the reference as the buffer's
// fixed-point values: each rounded to a byte.
struct AlphaCase {
    float alpha;
    GLenum function;
    float reference;
    bool passes;
};

const AlphaCase AlphaCases[] = {
    {0.5f, GL_GREATER, 0.499f, true},     // 127.5 is 128, 127.245 is 127
    {0.499f, GL_LESS, 0.5f, true},        // 127 < 128
    {0.5f, GL_EQUAL, 0.5f, true},         // both 128
    {0.502f, GL_EQUAL, 0.5f, true},       // 128.01 and 127.5 are both 128
    {0.498f, GL_GEQUAL, 0.499f, true},    // 126.99 and 127.245 are both 127
    {0.498f, GL_LESS, 0.499f, false},     // the same
    {0.5f, GL_LEQUAL, 0.4985f, false},    // 128 > 127.1175, which is 127
    {1.0f, GL_GREATER, 0.999f, false},    // 255 and 254.745, which is 255
    {0.003f, GL_GREATER, 0.001f, true},   // 0.765 is 1, 0.255 is 0
    {0.001f, GL_GREATER, 0.0f, false},    // 0.255 is 0
    {0.25f, GL_NOTEQUAL, 0.251f, false},  // 63.75 and 64.005 are both 64
};

TEST_F(FragmentRules, AlphaTestComparesAlphaAndReferenceRoundedToTheBuffer) {
    for (Path path : {Path::Chip, Path::Software}) {
        SCOPED_TRACE(path == Path::Chip ? "chip" : "software");
        const platform::ScreenImage screen = FrameOn(path, [&] {
            WindowProjection();
            gl.Enable(GL_ALPHA_TEST);
            for (size_t i = 0; i < std::size(AlphaCases); ++i) {
                const AlphaCase& c = AlphaCases[i];
                gl.AlphaFunc(c.function, c.reference);
                gl.Color4f(1.0f, 1.0f, 1.0f, c.alpha);
                Rectangle(10.0f + 26.0f * i, 100.0f, 30.0f + 26.0f * i, 120.0f, 0.0f);
            }
        });
        for (size_t i = 0; i < std::size(AlphaCases); ++i) {
            const AlphaCase& c = AlphaCases[i];
            EXPECT_EQ(WindowPixel(screen, 20 + 26 * static_cast<int>(i), 110), c.passes ? 0xFFFFFFu : 0u)
                << "alpha " << c.alpha << " function " << std::hex << c.function << " reference " << c.reference;
        }
    }
}

// Fog of a surface that recedes from the eye: the distance each pixel
// centre shows, by the projection.
struct FogView {
    const char* name;
    void (*setup)(const FrontLibrary& gl);
    // The quad's corners in eye coordinates, drawn as two triangles.
    float corners[4][3];
    // The eye distance |z| at a window pixel's centre; 0 for a pixel too
    // near an edge of the quad to compare.
    double (*distance)(int x, int y);
};

// glFrustum(-1, 1, -0.75, 0.75, 1, 40) over a floor at y = -1 from z = -1
// to z = -39; the pixel's ray meets it at distance 1 / (0.75 |ndc y|).
void Perspective(const FrontLibrary& gl) { gl.Frustum(-1.0, 1.0, -0.75, 0.75, 1.0, 40.0); }
void PerspectiveDepthRangeFromAQuarter(const FrontLibrary& gl) {
    Perspective(gl);
    gl.DepthRange(0.25, 1.0);
}
double FloorDistance(int, int y) {
    const double ndc = NdcY(y);
    if (!(ndc < 0.0)) return 0.0;
    const double d = 1.0 / (0.75 * -ndc);
    return d <= 25.0 ? d : 0.0;  // the far edge lies beyond 1.2 rows higher
}
// glOrtho(-1, 1, -0.75, 0.75, 1, 40) over a slope from distance 1.5 at the
// bottom to 38 at the top, past the window on every side.
void Orthographic(const FrontLibrary& gl) { gl.Ortho(-1.0, 1.0, -0.75, 0.75, 1.0, 40.0); }
double SlopeDistance(int, int y) { return 1.5 + (NdcY(y) * 0.75 + 0.9) / 1.8 * 36.5; }
// The same with the near plane behind the eye, over a slope from 15 behind
// the eye to 38 in front: the distance falls to 0 and grows again.
void OrthographicAroundTheEye(const FrontLibrary& gl) { gl.Ortho(-1.0, 1.0, -0.75, 0.75, -20.0, 40.0); }
double AroundTheEyeDistance(int, int y) { return std::fabs(15.0 - (NdcY(y) * 0.75 + 0.9) / 1.8 * 53.0); }

const FogView FogViews[] = {
    {"perspective", Perspective, {{-30, -1, -1}, {30, -1, -1}, {30, -1, -39}, {-30, -1, -39}}, FloorDistance},
    {"perspective, depth range 0.25 to 1",
     PerspectiveDepthRangeFromAQuarter,
     {{-30, -1, -1}, {30, -1, -1}, {30, -1, -39}, {-30, -1, -39}},
     FloorDistance},
    {"orthographic",
     Orthographic,
     {{-1.2f, -0.9f, -1.5f}, {1.2f, -0.9f, -1.5f}, {1.2f, 0.9f, -38}, {-1.2f, 0.9f, -38}},
     SlopeDistance},
    {"orthographic around the eye",
     OrthographicAroundTheEye,
     {{-1.2f, -0.9f, 15}, {1.2f, -0.9f, 15}, {1.2f, 0.9f, -38}, {-1.2f, 0.9f, -38}},
     AroundTheEyeDistance},
};

struct FogCase {
    const char* name;
    GLenum mode;
    float density, start, end;
};

// Starts nearer and deeper in the depth range, where the chip's table
// packs its entries towards the far plane.
const FogCase FogCases[] = {
    {"linear from 2 to 30", GL_LINEAR, 1.0f, 2.0f, 30.0f},   {"linear from 10 to 35", GL_LINEAR, 1.0f, 10.0f, 35.0f},
    {"linear from 20 to 38", GL_LINEAR, 1.0f, 20.0f, 38.0f}, {"linear from 30 to 39", GL_LINEAR, 1.0f, 30.0f, 39.0f},
    {"exp, density 0.08", GL_EXP, 0.08f, 0.0f, 1.0f},        {"exp2, density 0.06", GL_EXP2, 0.06f, 0.0f, 1.0f},
};

const float FogSurface[3] = {1.0f, 1.0f, 1.0f};
const float FogColour[4] = {0.2f, 0.4f, 0.6f, 1.0f};

// OpenGL 1.1's fog factor at eye distance d, clamped.
double GlFogFactor(const FogCase& fog, double d) {
    double f;
    switch (fog.mode) {
        case GL_LINEAR: f = (fog.end - d) / (fog.end - fog.start); break;
        case GL_EXP: f = std::exp(-fog.density * d); break;
        default: f = std::exp(-(fog.density * d) * (fog.density * d)); break;
    }
    return std::clamp(f, 0.0, 1.0);
}

double Byte(uint32_t pixel, int channel) { return (pixel >> (16 - 8 * channel)) & 0xFF; }

class FogRules : public FragmentRules {
protected:
    // The view's projection, fog under GL_NICEST, whatever before() draws,
    // then the view's quad. The matrix mode stays GL_PROJECTION, so that
    // before() can change the projection without a state that validates.
    template <typename Before>
    platform::ScreenImage FogFrame(Path path, const FogView& view, const FogCase& fog, const Before& before) {
        return FrameOn(path, [&] {
            gl.MatrixMode(GL_MODELVIEW);
            gl.LoadIdentity();
            gl.MatrixMode(GL_PROJECTION);
            gl.LoadIdentity();
            view.setup(gl);
            gl.Enable(GL_FOG);
            gl.Hint(GL_FOG_HINT, GL_NICEST);
            gl.Fogi(GL_FOG_MODE, static_cast<GLint>(fog.mode));
            gl.Fogf(GL_FOG_DENSITY, fog.density);
            gl.Fogf(GL_FOG_START, fog.start);
            gl.Fogf(GL_FOG_END, fog.end);
            gl.Fogfv(GL_FOG_COLOR, FogColour);
            gl.Color4f(FogSurface[0], FogSurface[1], FogSurface[2], 1.0f);
            before();
            gl.Begin(GL_TRIANGLES);
            for (int i : {0, 1, 2, 0, 2, 3}) gl.Vertex3f(view.corners[i][0], view.corners[i][1], view.corners[i][2]);
            gl.End();
        });
    }
    platform::ScreenImage FogFrame(Path path, const FogView& view, const FogCase& fog) {
        return FogFrame(path, view, fog, [] {});
    }

    // The chip fogs by a table over window depth, the software path at each
    // pixel: they agree within the table's interpolation, a few bytes where
    // the factor bends between two entries.
    template <typename Before>
    void ExpectChipAgreesWithSoftware(const FogView& view, const FogCase& fog, const Before& before) {
        const double tolerance = 5.0;
        const platform::ScreenImage chip = FogFrame(Path::Chip, view, fog, before);
        const platform::ScreenImage software = FogFrame(Path::Software, view, fog, before);
        int compared = 0, differing = 0;
        double worst = 0.0;
        std::string first;
        for (int y = 0; y < WindowHeight; ++y)
            for (int x = 0; x < WindowWidth; ++x) {
                if (view.distance(x, y) == 0.0) continue;
                ++compared;
                const uint32_t c = WindowPixel(chip, x, y), s = WindowPixel(software, x, y);
                for (int channel = 0; channel < 3; ++channel) {
                    const double difference = std::fabs(Byte(c, channel) - Byte(s, channel));
                    worst = std::max(worst, difference);
                    if (difference <= tolerance) continue;
                    if (differing++ < 6) {
                        char text[96];
                        snprintf(text, sizeof text, " (%d, %d) chip %06x software %06x;", x, y, c, s);
                        first += text;
                    }
                }
            }
        EXPECT_GT(compared, WindowWidth * WindowHeight / 3);
        EXPECT_EQ(differing, 0) << "of " << compared << " pixels (worst " << worst << "), first:" << first;
    }
};

TEST_F(FogRules, SoftwareFogsEachPixelByItsOwnEyeDistanceUnderNicest) {
    for (const FogView& view : FogViews)
        for (const FogCase& fog : FogCases) {
            SCOPED_TRACE(std::string(view.name) + ", " + fog.name);
            const platform::ScreenImage screen = FogFrame(Path::Software, view, fog);
            int compared = 0, differing = 0;
            std::string first;
            for (int y = 0; y < WindowHeight; ++y)
                for (int x = 0; x < WindowWidth; ++x) {
                    const double d = view.distance(x, y);
                    if (d == 0.0) continue;
                    ++compared;
                    const double f = GlFogFactor(fog, d);
                    const uint32_t pixel = WindowPixel(screen, x, y);
                    for (int c = 0; c < 3; ++c) {
                        const double expected = 255.0 * (f * FogSurface[c] + (1.0 - f) * FogColour[c]);
                        if (std::fabs(Byte(pixel, c) - expected) <= 1.0) continue;
                        if (differing++ < 6) {
                            char text[96];
                            snprintf(text, sizeof text, " (%d, %d) channel %d %g, OpenGL %.1f;", x, y, c,
                                     Byte(pixel, c), expected);
                            first += text;
                        }
                    }
                }
            EXPECT_GT(compared, WindowWidth * WindowHeight / 3);
            EXPECT_EQ(differing, 0) << "of " << compared << " pixels, first:" << first;
        }
}

TEST_F(FogRules, ChipTableFogAgreesWithSoftwarePerPixelFog) {
    for (const FogView& view : FogViews)
        for (const FogCase& fog : FogCases) {
            SCOPED_TRACE(std::string(view.name) + ", " + fog.name);
            ExpectChipAgreesWithSoftware(view, fog, [] {});
        }
}

// Polygon offset as OpenGL 1.1 has it: factor x m + units x r, m the depth
// slope and r one stored step of the depth buffer. Quad A (red) is drawn
// without offset, then B (green), the same quad moved back by some stored
// steps and some slopes, with the offset and the depth function.
struct OffsetCase {
    const char* name;
    bool slope;           // depth rising from 0.2 at the window's left to 0.8 at its right; else 1000.5 steps
    bool drawA;
    double stepsBack;     // B behind A by stored steps
    double slopesBack;    // and by the depth change of one pixel
    float factor, units;
    GLenum function;
    bool drawsB;
};

const OffsetCase OffsetCases[] = {
    {"a level quad is not moved by the factor", false, false, 0, 0, 1.0f, 0.0f, GL_LESS, true},
    {"one unit brings a coplanar quad in front", false, true, 0, 0, 0.0f, -1.0f, GL_LESS, true},
    {"one unit puts a coplanar quad behind", false, true, 0, 0, 0.0f, 1.0f, GL_LEQUAL, false},
    {"one unit is one step", false, true, 2, 0, 0.0f, -1.0f, GL_LESS, false},
    {"three units are three steps", false, true, 2, 0, 0.0f, -3.0f, GL_LESS, true},
    {"a factor of -1 brings a sloped coplanar quad in front", true, true, 0, 0, -1.0f, 0.0f, GL_LESS, true},
    {"a factor of 1 puts a sloped coplanar quad behind", true, true, 0, 0, 1.0f, 0.0f, GL_LEQUAL, false},
    {"a factor of -1 is one pixel's slope", true, true, 0, 1.5, -1.0f, 0.0f, GL_LESS, false},
    {"a factor of -2 is two pixels' slope", true, true, 0, 1.5, -2.0f, 0.0f, GL_LESS, true},
};

TEST_F(FragmentRules, PolygonOffsetIsTheSlopeTimesFactorPlusStepsTimesUnits) {
    for (int depthBits : {16, 24}) {
        CloseWindow();
        OpenWindow(32, depthBits);
        const double step = 1.0 / (depthBits == 16 ? 65535.0 : 8355839.0);
        for (const OffsetCase& c : OffsetCases)
            for (Path path : {Path::Chip, Path::Software}) {
                SCOPED_TRACE(std::string(c.name) + (path == Path::Chip ? ", chip, " : ", software, ") +
                             std::to_string(depthBits) + " bits");
                // Window depths at x = 0 and x = 320; object z is 1 - 2 x window z.
                const double left = c.slope ? 0.2 : 1000.5 * step, right = c.slope ? 0.8 : left;
                const double back = c.stepsBack * step + c.slopesBack * (right - left) / WindowWidth;
                auto objectZ = [](double window) { return static_cast<float>(1.0 - 2.0 * window); };
                auto atX = [&](double x, double add) { return objectZ(left + (right - left) * x / WindowWidth + add); };
                const platform::ScreenImage screen = FrameOn(path, [&] {
                    WindowProjection();
                    gl.Enable(GL_DEPTH_TEST);
                    gl.DepthFunc(GL_LESS);
                    if (c.drawA) {
                        gl.Color4f(1.0f, 0.0f, 0.0f, 1.0f);
                        Rectangle(10, 20, 310, 220, atX(10, 0), atX(310, 0));
                    }
                    gl.DepthFunc(c.function);
                    gl.Enable(GL_POLYGON_OFFSET_FILL);
                    gl.PolygonOffset(c.factor, c.units);
                    gl.Color4f(0.0f, 1.0f, 0.0f, 1.0f);
                    Rectangle(10, 20, 310, 220, atX(10, back), atX(310, back));
                });
                const uint32_t behind = c.drawA ? 0xFF0000u : 0u;
                for (int x : {40, 160, 280})
                    EXPECT_EQ(WindowPixel(screen, x, 120), c.drawsB ? 0x00FF00u : behind) << "x " << x;
            }
    }
}

// The table follows the view: the frame first fogs a triangle above the
// floor's horizon under another projection or depth range, then puts the
// view back and draws the floor as before.
TEST_F(FogRules, ChipTableFogFollowsProjectionAndDepthRangeChanges) {
    for (bool projection : {true, false})
        for (const FogCase& fog : {FogCases[0], FogCases[4]}) {
            SCOPED_TRACE(std::string(fog.name) + (projection ? ", projection" : ", depth range"));
            ExpectChipAgreesWithSoftware(FogViews[0], fog, [&] {
                if (projection) {
                    gl.PushMatrix();
                    gl.LoadIdentity();
                    gl.Frustum(-1.0, 1.0, -0.75, 0.75, 5.0, 10.0);
                } else {
                    gl.DepthRange(0.5, 1.0);
                }
                gl.Begin(GL_TRIANGLES);
                gl.Vertex3f(0.0f, 0.0f, -6.0f);
                gl.Vertex3f(0.1f, 0.0f, -6.0f);
                gl.Vertex3f(0.0f, 0.1f, -6.0f);
                gl.End();
                if (projection)
                    gl.PopMatrix();
                else
                    gl.DepthRange(0.0, 1.0);
            });
        }
}


// --- Points and lines --------------------------------------------------------------------

// A primitive as the scene draws it: its mode, point size or line width,
// shading and stipple (0: none), and its vertices.
struct Primitive {
    GLenum mode;
    float size;
    bool smooth;
    uint16_t stipple;
    std::vector<Vertex> v;
};

struct PrimitiveScene {
    const char* name;
    std::vector<Primitive> (*build)();
    bool smooth;  // colours within a step of the 5:6:5 buffer
    void (*state)(const FrontLibrary& gl) = nullptr;  // after the clear
    bool depth = false;  // pixels whose depth lies near the cleared depth may go either way
};

// Colour k of a palette of whole bytes, distinct enough to tell lines apart.
Vertex Coloured(float x, float y, int k) {
    return {x, y, 0, 60 + (k * 53) % 196, 40 + (k * 97) % 216, 30 + (k * 151) % 226, 255};
}

// Sizes 1 to 8, each at a pixel centre, off it both ways, on a pixel's
// corner and on an edge.
std::vector<Primitive> PointsOfEverySize() {
    std::vector<Primitive> out;
    const float offsets[][2] = {{0.5f, 0.5f}, {0.2f, 0.7f}, {0.0f, 0.0f}, {0.8f, 0.3f}, {0.5f, 0.0f}};
    for (int size = 1; size <= 8; ++size) {
        Primitive p{GL_POINTS, float(size), false, 0, {}};
        for (int k = 0; k < 5; ++k)
            p.v.push_back(Coloured(20.0f + 60.0f * k + offsets[k][0], 14.0f + 28.0f * (size - 1) + offsets[k][1],
                                   size * 5 + k));
        out.push_back(p);
    }
    return out;
}

// A star of 16 lines through every octant (and along both diagonals' sides
// of them) for each width from 1 to 6.
std::vector<Primitive> Stars(bool smooth, std::initializer_list<int> widths) {
    std::vector<Primitive> out;
    const float centres[6][2] = {{55.3f, 60.6f}, {160.7f, 60.2f}, {265.4f, 60.9f},
                                 {55.8f, 180.3f}, {160.2f, 180.7f}, {265.6f, 180.4f}};
    int at = 0;
    for (int width : widths) {
        Primitive p{GL_LINES, float(width), smooth, 0, {}};
        const float* c = centres[at++];
        for (int i = 0; i < 16; ++i) {
            const double angle = 0.09 + i * 0.3927;
            p.v.push_back(Coloured(c[0], c[1], i));
            p.v.push_back(Coloured(float(c[0] + 44 * std::cos(angle)), float(c[1] + 44 * std::sin(angle)), i + 7));
        }
        out.push_back(p);
    }
    return out;
}
std::vector<Primitive> FlatStars() { return Stars(false, {1, 2, 3, 4, 5, 6}); }
std::vector<Primitive> SmoothStars() { return Stars(true, {1, 3, 6}); }

// Strips and loops whose segments share their ends, in every direction.
std::vector<Primitive> StripsAndLoops() {
    std::vector<Primitive> out;
    for (int width = 1; width <= 3; ++width) {
        const float y = 30.0f + 70.0f * (width - 1);
        Primitive strip{GL_LINE_STRIP, float(width), false, 0, {}};
        const float xs[] = {10.3f, 40.6f, 70.2f, 60.7f, 100.4f, 130.8f, 120.1f, 150.6f};
        const float ys[] = {0.4f, 30.7f, 10.2f, 50.6f, 45.3f, 5.8f, 40.4f, 20.9f};
        for (int i = 0; i < 8; ++i) strip.v.push_back(Coloured(xs[i], y + ys[i], width * 3 + i));
        out.push_back(strip);
        Primitive loop{GL_LINE_LOOP, float(width), false, 0, {}};
        const float lx[] = {190.3f, 250.8f, 300.6f, 270.2f, 215.7f};
        const float ly[] = {5.6f, 0.3f, 30.8f, 55.4f, 40.1f};
        for (int i = 0; i < 5; ++i) loop.v.push_back(Coloured(lx[i], y + ly[i], width * 5 + i));
        out.push_back(loop);
    }
    return out;
}

// Smooth strips and loops, their colours changing at every shared end.
std::vector<Primitive> SmoothStrips() {
    std::vector<Primitive> out = StripsAndLoops();
    for (Primitive& p : out) p.smooth = true;
    return out;
}

// Smooth segments whose colours swing from one end of the range to the
// other: the pixel a segment starts with may lie before its vertex, where
// the line's colour runs past the range and is clamped.
std::vector<Primitive> SteepSegments() {
    std::vector<Primitive> out;
    for (int width = 1; width <= 2; ++width) {
        Primitive p{GL_LINE_STRIP, float(width), true, 0, {}};
        for (int i = 0; i < 40; ++i) {
            const double a = 0.21 * i + 0.013, r = 100.0 - 2.1 * i;
            const int on = i % 2 ? 255 : 0;
            p.v.push_back({float(80 + 150 * (width - 1) + r / 1.3 * std::cos(a) + 0.13),
                           float(120 + r * std::sin(a) + 0.29), 0, on, 255 - on, (i * 37) % 256, 255});
        }
        out.push_back(p);
    }
    return out;
}

// Lines the chip draws crossing lines with a stipple, which it does not:
// those are drawn in software in both runs, over and under the chip's.
std::vector<Primitive> StippleAmongChipLines() {
    std::vector<Primitive> out;
    const uint16_t patterns[] = {0, 0x0F0F, 0, 0x3C7A};
    for (int k = 0; k < 4; ++k) {
        Primitive p{GL_LINES, float(1 + 2 * (k % 2)), false, patterns[k], {}};
        for (int i = 0; i < 6; ++i) {
            const float y = 20.3f + 36.0f * i + 9.0f * k;
            p.v.push_back(Coloured(12.6f + 20.0f * k, y, k * 6 + i));
            p.v.push_back(Coloured(300.2f - 15.0f * k, y + 30.0f - 11.0f * i, k * 6 + i + 2));
        }
        out.push_back(p);
    }
    return out;
}

// Lines and points from in front of the cleared depth to behind it, and
// crossing it, each vertex at its own depth.
std::vector<Primitive> AcrossTheClearedDepth() {
    std::vector<Primitive> out = Stars(false, {1, 2, 3, 4, 5, 6});
    int k = 0;
    for (Primitive& p : out)
        for (Vertex& v : p.v) v.z = float(((k++ * 37) % 19) - 9) / 10.0f;
    Primitive points{GL_POINTS, 5, false, 0, {}};
    for (int i = 0; i < 12; ++i) {
        Vertex v = Coloured(20.3f + 25.0f * i, 120.6f, i);
        v.z = float(i - 6) / 6.5f;
        points.v.push_back(v);
    }
    out.push_back(points);
    return out;
}
void ClearedDepthTest(const FrontLibrary& gl) {
    gl.ClearDepth(ClearDepth);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    DepthTestAndWrite(gl);
}

// Smooth lines and points under per-vertex fog, the eye distances whole
// bytes / 255, as the chip takes the fog factor as a byte.
std::vector<Primitive> FoggedLinesAndPoints() {
    std::vector<Primitive> out = StripsAndLoops();
    int k = 0;
    for (Primitive& p : out) {
        p.smooth = true;
        for (Vertex& v : p.v) v.z = -float((k++ * 41) % 256) / 255.0f;
    }
    Primitive points{GL_POINTS, 4, false, 0, {}};
    for (int i = 0; i < 12; ++i) {
        Vertex v = Coloured(20.3f + 25.0f * i, 225.6f, i);
        v.z = -float(i * 23) / 255.0f;
        points.v.push_back(v);
    }
    out.push_back(points);
    return out;
}

const PrimitiveScene PrimitiveScenes[] = {
    {"Points", PointsOfEverySize, false},
    {"Octants", FlatStars, false},
    {"SmoothOctants", SmoothStars, true},
    {"StripsAndLoops", StripsAndLoops, false},
    {"SmoothStripsAndLoops", SmoothStrips, true},
    {"Stipple", StippleAmongChipLines, false},
    {"SteepSegments", SteepSegments, true},
    {"DepthTested", AcrossTheClearedDepth, false, ClearedDepthTest, true},
    {"VertexFog", FoggedLinesAndPoints, true, VertexFog},
};

// Where the scene is drawn: a plain double-buffered window, or the front
// buffer of a single-buffered one that other windows partly cover, drawn
// once per visible rectangle, with or without a GL scissor.
enum class Placement { Plain, Covered, CoveredScissor };

// The covers, in screen coordinates: the window's top right, and a band
// across its left half.
constexpr RECT PrimitiveCovers[] = {{250, 20, 500, 150}, {20, 200, 180, 226}};
// The GL scissor, in window coordinates from the bottom left.
constexpr int ScissorBox[4] = {40, 30, 230, 170};

bool UnderCover(int sx, int sy) {
    for (const RECT& r : PrimitiveCovers)
        if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom) return true;
    return false;
}

bool InScissor(int x, int y) {
    return x >= ScissorBox[0] && x < ScissorBox[0] + ScissorBox[2] && y >= ScissorBox[1] &&
           y < ScissorBox[1] + ScissorBox[3];
}

// Whether an aliased line's side passes within a hair of the pixel centre
// (x + 0.5, y + 0.5): the chip decides on its float edge, the software path
// on its stepped fraction.
bool OnALinesSide(const std::vector<Primitive>& primitives, int x, int y) {
    const double cx = x + 0.5, cy = y + 0.5;
    for (const Primitive& p : primitives) {
        if (p.mode == GL_POINTS) continue;
        const size_t n = p.v.size();
        const size_t segments = p.mode == GL_LINES ? n / 2 : p.mode == GL_LINE_STRIP ? n - 1 : n;
        for (size_t i = 0; i < segments; ++i) {
            const Vertex& a = p.mode == GL_LINES ? p.v[2 * i] : p.v[i];
            const Vertex& b = p.mode == GL_LINES ? p.v[2 * i + 1] : p.v[(i + 1) % n];
            const bool yMajor = std::fabs(b.y - a.y) >= std::fabs(b.x - a.x);
            const double m = yMajor ? cy : cx, m1 = yMajor ? a.y : a.x, m2 = yMajor ? b.y : b.x;
            if (m < std::min(m1, m2) - 1 || m > std::max(m1, m2) + 1) continue;
            const double n1 = yMajor ? a.x : a.y, n2 = yMajor ? b.x : b.y;
            const double across = (yMajor ? cx : cy) - (n1 + (n2 - n1) * (m - m1) / (m2 - m1));
            if (std::fabs(std::fabs(across) - p.size / 2) < 0.01) return true;
        }
    }
    return false;
}

// Whether a point or line reaching the pixel (x, y) has a window depth
// there within the software's depth stepping of the cleared depth.
bool NearTheClearedDepth(const std::vector<Primitive>& primitives, int x, int y) {
    const double cx = x + 0.5, cy = y + 0.5;
    auto near = [](double objectZ) { return std::fabs((1.0 - objectZ) / 2.0 - ClearDepth) * 65535.0 < 40.0; };
    for (const Primitive& p : primitives) {
        const size_t n = p.v.size();
        if (p.mode == GL_POINTS) {
            for (const Vertex& v : p.v)
                if (std::fabs(v.x - cx) <= p.size && std::fabs(v.y - cy) <= p.size && near(v.z)) return true;
            continue;
        }
        const size_t segments = p.mode == GL_LINES ? n / 2 : p.mode == GL_LINE_STRIP ? n - 1 : n;
        for (size_t i = 0; i < segments; ++i) {
            const Vertex& a = p.mode == GL_LINES ? p.v[2 * i] : p.v[i];
            const Vertex& b = p.mode == GL_LINES ? p.v[2 * i + 1] : p.v[(i + 1) % n];
            if (SegmentDistance(cx, cy, a, b) > p.size / 2 + 1.5) continue;
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double t = std::clamp(((cx - a.x) * dx + (cy - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (near(a.z + (b.z - a.z) * t)) return true;
        }
    }
    return false;
}

// Channels within one step of the 5:6:5 buffer.
bool WithinAStep(uint32_t a, uint32_t b) {
    const int steps[3] = {9, 5, 9};
    for (int c = 0; c < 3; ++c) {
        const int ca = (a >> (16 - 8 * c)) & 0xFF, cb = (b >> (16 - 8 * c)) & 0xFF;
        if (std::abs(ca - cb) > steps[c]) return false;
    }
    return true;
}

class PrimitiveWindow : public FrontLibraryWindow {
protected:
    void Open(Placement placement, int bits) {
        placement_ = placement;
        OpenScene(WindowX, WindowY, WindowWidth, WindowHeight, bits, 16, placement == Placement::Plain);
        before_ = platform::ReadScreen();
        if (placement == Placement::Plain) return;
        for (const RECT& r : PrimitiveCovers) covers_.push_back(OpenPaintedCover(r));
        before_ = platform::ReadScreen();
    }
    void Close() {
        for (HWND cover : covers_) DestroyWindow(cover);
        covers_.clear();
        CloseWindow();
    }

    // Whether the window pixel (x, y) is one both runs draw into.
    bool Drawable(int x, int y) const {
        const int sx = WindowX + x, sy = WindowY + WindowHeight - 1 - y;
        if (placement_ != Placement::Plain && UnderCover(sx, sy)) return false;
        return placement_ != Placement::CoveredScissor || InScissor(x, y);
    }

    // The screen after draw() on a fresh context: swapped in a plain
    // window, finished in a covered one's front buffer.
    template <typename Draw>
    platform::ScreenImage PlacedFrame(const Draw& draw) {
        if (placement_ == Placement::Plain) return Frame(draw);
        context = gl.wglCreateContext(dc);
        EXPECT_TRUE(context && gl.wglMakeCurrent(dc, context));
        platform::ClearChipLogs();
        draw();
        gl.Finish();
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl.wglMakeCurrent(nullptr, nullptr);
        gl.wglDeleteContext(context);
        context = nullptr;
        return platform::ReadScreen();
    }

    enum class Run { Chip, Software };

    // Clears to a dark background in window coordinates, then state() and
    // the primitives; the software run first takes a logic op of GL_COPY,
    // which the chip lacks and which changes no pixel.
    template <typename State>
    platform::ScreenImage DrawPrimitives(const std::vector<Primitive>& primitives, Run run, const State& state,
                                         bool logicOp = true) {
        return PlacedFrame([&] {
            gl.ClearColor(0.05f, 0.05f, 0.1f, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gl.MatrixMode(GL_PROJECTION);
            gl.LoadIdentity();
            gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
            gl.MatrixMode(GL_MODELVIEW);
            gl.LoadIdentity();
            if (placement_ == Placement::CoveredScissor) {
                gl.Enable(GL_SCISSOR_TEST);
                gl.Scissor(ScissorBox[0], ScissorBox[1], ScissorBox[2], ScissorBox[3]);
            }
            if (run == Run::Software && logicOp) ByLogicOp(gl);
            state();
            for (const Primitive& p : primitives) {
                gl.PointSize(p.size);
                gl.LineWidth(p.size);
                gl.ShadeModel(p.smooth ? GL_SMOOTH : GL_FLAT);
                if (p.stipple) {
                    gl.Enable(GL_LINE_STIPPLE);
                    gl.LineStipple(1, p.stipple);
                } else {
                    gl.Disable(GL_LINE_STIPPLE);
                }
                gl.Begin(p.mode);
                for (const Vertex& v : p.v) {
                    gl.Color4f(v.r / 255.0f, v.g / 255.0f, v.b / 255.0f, v.a / 255.0f);
                    gl.Vertex3f(v.x, v.y, v.z);
                }
                gl.End();
            }
        });
    }

    // Outside the window, and under the covers, neither run drew.
    void ExpectUntouchedOutside(const platform::ScreenImage& chip, const platform::ScreenImage& software) {
        int drawn = 0;
        for (int y = 0; y < chip.height; ++y)
            for (int x = 0; x < chip.width; ++x) {
                const bool inside =
                    x >= WindowX && x < WindowX + WindowWidth && y >= WindowY && y < WindowY + WindowHeight;
                if (inside && !(placement_ != Placement::Plain && UnderCover(x, y))) continue;
                if (chip.At(x, y) != before_.At(x, y) || software.At(x, y) != before_.At(x, y)) ++drawn;
            }
        EXPECT_EQ(drawn, 0) << "pixels outside the window or under a cover changed";
    }

    platform::ScreenImage before_;
    Placement placement_ = Placement::Plain;
    std::vector<HWND> covers_;
};

using PlacedScene = std::tuple<PrimitiveScene, Placement>;

void PrintTo(const PrimitiveScene& scene, std::ostream* os) { *os << scene.name; }

const char* PlacementName(Placement p) {
    return p == Placement::Plain ? "Plain" : p == Placement::Covered ? "Covered" : "CoveredScissor";
}

class PointLineAgreement : public PrimitiveWindow, public ::testing::TestWithParam<PlacedScene> {
protected:
    void SetUp() override { Open(std::get<1>(GetParam()), 16); }
    void TearDown() override { Close(); }
};

TEST_P(PointLineAgreement, ChipAndSoftwareDrawTheSamePixels) {
    const PrimitiveScene& scene = std::get<0>(GetParam());
    const std::vector<Primitive> primitives = scene.build();
    auto state = [&] {
        if (scene.state) scene.state(gl);
    };
    const platform::ScreenImage chip = DrawPrimitives(primitives, Run::Chip, state);
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew nothing";
    const platform::ScreenImage software = DrawPrimitives(primitives, Run::Software, state);
    EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    ASSERT_EQ(chip.pixels.size(), software.pixels.size());

    const uint32_t background = WindowPixel(software, 0, WindowHeight - 1);
    int compared = 0, drawn = 0, differing = 0, outsideDrawn = 0;
    std::string first;
    for (int y = 0; y < WindowHeight; ++y)
        for (int x = 0; x < WindowWidth; ++x) {
            const uint32_t c = WindowPixel(chip, x, y), s = WindowPixel(software, x, y);
            if (!Drawable(x, y)) {
                // The scissor keeps both runs to the cleared background.
                const int sx = WindowX + x, sy = WindowY + WindowHeight - 1 - y;
                if (!UnderCover(sx, sy) && (c != background || s != background)) ++outsideDrawn;
                continue;
            }
            if (OnALinesSide(primitives, x, y) || (scene.depth && NearTheClearedDepth(primitives, x, y))) continue;
            ++compared;
            if (s != background) ++drawn;
            if (c == s || (scene.smooth && WithinAStep(c, s))) continue;
            if (differing++ < 8) {
                char text[96];
                snprintf(text, sizeof text, " (%d, %d) chip %06x software %06x;", x, y, c, s);
                first += text;
            }
        }
    EXPECT_EQ(differing, 0) << "of " << compared << " window pixels, first at window x, y:" << first;
    EXPECT_GT(drawn, 300) << "the scene drew almost nothing";
    EXPECT_EQ(outsideDrawn, 0) << "pixels outside the GL scissor were drawn";
    ExpectUntouchedOutside(chip, software);
}

// OpenGL clips a point or line by its vertices: a wide one inside the
// viewport draws the pixels it reaches past it. Under a viewport inset from
// the window's edges, points and lines on its edges draw the same pixels
// on both paths, those outside it too.
class ViewportReach : public PrimitiveWindow, public ::testing::TestWithParam<Placement> {
protected:
    void SetUp() override { Open(GetParam(), 16); }
    void TearDown() override { Close(); }
};

TEST_P(ViewportReach, WidePointsAndLinesReachPastTheViewport) {
    // The viewport (60, 40) 200 x 160, in which object coordinates are window
    // coordinates.
    std::vector<Primitive> primitives;
    for (int size = 2; size <= 8; size += 3) {
        Primitive points{GL_POINTS, float(size), false, 0, {}};
        Primitive lines{GL_LINES, float(size), false, 0, {}};
        for (int k = 0; k < 4; ++k) {
            const float along = 80.3f + 40.0f * k + 10.0f * size;
            points.v.push_back(Coloured(along, 40.6f, k));
            points.v.push_back(Coloured(259.4f, along - 30.0f, k + 1));
            lines.v.push_back(Coloured(along - 15.0f, 199.5f, k + 2));
            lines.v.push_back(Coloured(along + 12.0f, 199.2f, k + 3));
            lines.v.push_back(Coloured(60.4f, along - 35.0f, k + 4));
            lines.v.push_back(Coloured(60.8f, along - 5.0f, k + 5));
        }
        primitives.push_back(points);
        primitives.push_back(lines);
    }
    auto inset = [&] {
        gl.Viewport(60, 40, 200, 160);
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(60.0, 260.0, 40.0, 200.0, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
    };
    const platform::ScreenImage chip = DrawPrimitives(primitives, Run::Chip, inset);
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew nothing";
    const platform::ScreenImage software = DrawPrimitives(primitives, Run::Software, inset);
    EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    const uint32_t background = WindowPixel(software, 0, WindowHeight - 1);
    int differing = 0, pastTheViewport = 0;
    for (int y = 0; y < WindowHeight; ++y)
        for (int x = 0; x < WindowWidth; ++x) {
            if (!Drawable(x, y) || OnALinesSide(primitives, x, y)) continue;
            const uint32_t c = WindowPixel(chip, x, y), s = WindowPixel(software, x, y);
            differing += c != s;
            const bool outside = x < 60 || x >= 260 || y < 40 || y >= 200;
            pastTheViewport += outside && s != background;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(pastTheViewport, 20) << "nothing reached past the viewport";
}

INSTANTIATE_TEST_SUITE_P(Placements, ViewportReach,
                         ::testing::Values(Placement::Plain, Placement::Covered, Placement::CoveredScissor),
                         [](const ::testing::TestParamInfo<Placement>& info) { return PlacementName(info.param); });

INSTANTIATE_TEST_SUITE_P(Scenes, PointLineAgreement,
                         ::testing::Combine(::testing::ValuesIn(PrimitiveScenes),
                                            ::testing::Values(Placement::Plain, Placement::Covered,
                                                              Placement::CoveredScissor)),
                         [](const ::testing::TestParamInfo<PlacedScene>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    PlacementName(std::get<1>(info.param));
                         });


// Antialiased lines. OpenGL's coverage of a pixel is the area of the pixel
// square inside the line's rectangle (its length, and its width across it).
// The software path approximates it with a ramp across the line one pixel
// wide at each side, from the centre's distance to the rectangle's edge:
// against the area that errs by what the pixel's corners hold past the
// edge, less than 0.15 at any slope. The chip's strip fades the alpha
// linearly from the centre line to 0 at the width's distance along the
// minor axis: at most half the line's alpha from the area, where the
// area's step is steepest. Near the ends, which the two treat otherwise
// (the software path fades them over a pixel, the chip's strip stops at
// the end), nothing is compared.
constexpr double SoftwareCoverageTolerance = 0.15, ChipCoverageTolerance = 0.5 + 1.0 / 255;
constexpr int AaColumns = 5, AaRows = 4, AaCellWidth = WindowWidth / AaColumns, AaCellHeight = WindowHeight / AaRows;
const float AaWidths[AaRows] = {1.0f, 1.5f, 2.0f, 3.0f};
const double AaAngles[AaColumns] = {0.1, 0.5, 0.7854, 1.2, 1.5708};
constexpr double AaLength = 40.0;

struct AaLine {
    double x1, y1, x2, y2, width;
};

AaLine AaLineOf(int row, int column) {
    const double cx = AaCellWidth * (column + 0.5) + 0.23, cy = AaCellHeight * (row + 0.5) + 0.61;
    const double dx = AaLength / 2 * std::cos(AaAngles[column]), dy = AaLength / 2 * std::sin(AaAngles[column]);
    return {cx - dx, cy - dy, cx + dx, cy + dy, AaWidths[row]};
}

std::vector<Primitive> AntialiasedLines() {
    std::vector<Primitive> out;
    for (int row = 0; row < AaRows; ++row) {
        Primitive p{GL_LINES, AaWidths[row], false, 0, {}};
        for (int column = 0; column < AaColumns; ++column) {
            const AaLine l = AaLineOf(row, column);
            p.v.push_back({float(l.x1), float(l.y1), 0, 255, 255, 255, 255});
            p.v.push_back({float(l.x2), float(l.y2), 0, 255, 255, 255, 255});
        }
        out.push_back(p);
    }
    return out;
}

// The area of pixel (x, y) inside the line's rectangle, from 16 x 16
// samples; false for a pixel near an end.
bool AreaCoverage(const AaLine& l, int x, int y, double* coverage) {
    const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, length = std::hypot(dx, dy);
    const double ux = dx / length, uy = dy / length;
    const double along = (x + 0.5 - l.x1) * ux + (y + 0.5 - l.y1) * uy;
    if (std::fabs(along) < 1.5 || std::fabs(along - length) < 1.5) return false;
    int inside = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            const double px = x + (i + 0.5) / 16 - l.x1, py = y + (j + 0.5) / 16 - l.y1;
            const double t = px * ux + py * uy, d = -px * uy + py * ux;
            if (t >= 0 && t <= length && std::fabs(d) <= l.width / 2) ++inside;
        }
    *coverage = inside / 256.0;
    return true;
}

class AntialiasedLineRules : public PrimitiveWindow, public ::testing::TestWithParam<Placement> {
protected:
    void SetUp() override { Open(GetParam(), 32); }
    void TearDown() override { Close(); }
};

// White lines blended over black: each pixel's green byte is the alpha
// the path gave it x 255.
TEST_P(AntialiasedLineRules, BothPathsCoverWithinTheirRulesOfTheArea) {
    std::vector<Primitive> primitives = AntialiasedLines();
    auto state = [&] {
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Disable(GL_DITHER);
        gl.Enable(GL_LINE_SMOOTH);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    };
    const platform::ScreenImage chip = DrawPrimitives(primitives, Run::Chip, state, false);
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew nothing";
    // An all-ones stipple, which the chip lacks, keeps blending and every
    // pixel's coverage.
    for (Primitive& p : primitives) p.stipple = 0xFFFF;
    const platform::ScreenImage software = DrawPrimitives(primitives, Run::Software, state, false);
    EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);

    struct Path {
        const char* name;
        const platform::ScreenImage* screen;
        double tolerance;
        int compared = 0, differing = 0, lit = 0;
        double worst = 0;
        std::string first;
    } paths[2] = {{"chip", &chip, ChipCoverageTolerance}, {"software", &software, SoftwareCoverageTolerance}};
    for (int y = 0; y < WindowHeight; ++y)
        for (int x = 0; x < WindowWidth; ++x) {
            const AaLine line = AaLineOf(y / AaCellHeight, x / AaCellWidth);
            double coverage = 0;
            if (!AreaCoverage(line, x, y, &coverage)) continue;
            if (!Drawable(x, y)) coverage = 0;  // covered pixels are not read; scissored ones stay black
            for (Path& p : paths) {
                const double alpha = ((WindowPixel(*p.screen, x, y) >> 8) & 0xFF) / 255.0;
                const int sx = WindowX + x, sy = WindowY + WindowHeight - 1 - y;
                if (placement_ != Placement::Plain && UnderCover(sx, sy)) continue;
                ++p.compared;
                p.lit += alpha > 0;
                const double error = std::fabs(alpha - coverage);
                p.worst = std::max(p.worst, error);
                if (error <= p.tolerance) continue;
                if (p.differing++ < 6) {
                    char text[96];
                    snprintf(text, sizeof text, " (%d, %d) %.3f, area %.3f;", x, y, alpha, coverage);
                    p.first += text;
                }
            }
        }
    for (const Path& p : paths) {
        EXPECT_GT(p.lit, 400) << p.name;
        EXPECT_EQ(p.differing, 0) << p.name << ": of " << p.compared << " pixels (worst " << p.worst
                                  << "), first:" << p.first;
    }
    ExpectUntouchedOutside(chip, software);
}

INSTANTIATE_TEST_SUITE_P(Placements, AntialiasedLineRules,
                         ::testing::Values(Placement::Plain, Placement::Covered, Placement::CoveredScissor),
                         [](const ::testing::TestParamInfo<Placement>& info) { return PlacementName(info.param); });

// --- Textured scenes -------------------------------------------------------------------
// The chip samples the texture's chip copy in video memory, the software path
// the texture's own levels: the two agree within one unit of each channel
// of the buffer, but for pixel centres within a pixel of a rectangle's side.
// Texel values are those the chip's texel format holds exactly where the
// format has fewer than 8 bits a channel (4444 for RGBA on a 16-bit screen),
// or any byte where the format's rounding stays within the unit (565); the
// magnifications and minifications are whole, so that no sample lies on a
// texel's edge or between two levels of detail.

using Texels = std::vector<unsigned char>;

// Channel values 4444 holds exactly (multiples of 17); 565 keeps each within
// a unit of a 5:6:5 screen.
const unsigned char Exact[6] = {0x00, 0x33, 0x66, 0x99, 0xcc, 0xff};

// A smooth image for the perspective scenes: each channel a ramp up and
// down across the level, 8 a texel, so that it also repeats smoothly.
Texels Ramps(int w, int h, int n) {
    Texels t(size_t(w) * h * n);
    auto ramp = [](int i) { return std::min(255, std::abs((i * 8) % 512 - 256)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                t[(size_t(y) * w + x) * n + c] = static_cast<unsigned char>(c % 2 ? ramp(y + 16 * c) : ramp(x + 16 * c));
    return t;
}

// A w x h image of n components: a pattern of 2 x 2-texel cells of exact values.
Texels Pattern(int w, int h, int n, int seed) {
    Texels t(size_t(w) * h * n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                t[(size_t(y) * w + x) * n + c] = Exact[((x / 2) * 7 + (y / 2) * 3 + c * 5 + seed) % 6];
    return t;
}

// The next level: each texel the rounded average of four.
Texels BoxReduce(const Texels& t, int w, int h, int n) {
    const int w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1);
    Texels out(size_t(w2) * h2 * n);
    for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x)
            for (int c = 0; c < n; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1);
                        sum += t[(size_t(sy) * w + sx) * n + c];
                    }
                out[(size_t(y) * w2 + x) * n + c] = static_cast<unsigned char>((sum + 2) / 4);
            }
    return out;
}

struct TextureScene {
    const char* name;
    int bits;                    // of the screen and the pixel format
    GLint internalFormat;
    GLenum format;               // of the client image
    int components;
    int size;                    // of level 0, square
    bool mipmaps;                // the whole chain, box-filtered
    GLenum minFilter, magFilter, wrap, environment;
    int magnification;           // window pixels per texel; negative: texels per pixel
    bool perspective;            // a floor under glFrustum
    GLenum palette = 0;          // the colour table's format for an index texture
    bool localMemory = false;    // a display without AGP memory: textures in local video memory
    int height = 0;              // of level 0 when it is not square
};

int HeightOf(const TextureScene& scene) { return scene.height ? scene.height : scene.size; }

const TextureScene TextureScenes[] = {
    {"NearestReplace16", 16, GL_RGB, GL_RGB, 3, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPLACE, 4, false},
    {"NearestReplace32", 32, GL_RGB, GL_RGB, 3, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPLACE, 4, false},
    {"LinearModulate16", 16, GL_RGB, GL_RGB, 3, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MODULATE, 4, false},
    {"LinearModulate32", 32, GL_RGBA, GL_RGBA, 4, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MODULATE, 4, false},
    {"LinearClamp32", 32, GL_RGB, GL_RGB, 3, 32, false, GL_LINEAR, GL_LINEAR, GL_CLAMP, GL_REPLACE, 4, false},
    {"RgbaModulate16", 16, GL_RGBA, GL_RGBA, 4, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MODULATE, 4, false},
    {"DecalRgb16", 16, GL_RGB, GL_RGB, 3, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_DECAL, 4, false},
    {"DecalRgba16", 16, GL_RGBA, GL_RGBA, 4, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_DECAL, 4, false},
    {"ReplaceRgba32", 32, GL_RGBA, GL_RGBA, 4, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPLACE, 4, false},
    {"ReplaceLuminance16", 16, GL_LUMINANCE, GL_LUMINANCE, 1, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPLACE,
     4, false},
    {"ModulateLuminanceAlpha32", 32, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2, 32, false, GL_LINEAR, GL_LINEAR,
     GL_REPEAT, GL_MODULATE, 4, false},
    {"ModulateIntensity16", 16, GL_INTENSITY, GL_LUMINANCE, 1, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT,
     GL_MODULATE, 4, false},
    {"ModulateAlpha32", 32, GL_ALPHA, GL_ALPHA, 1, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MODULATE, 4, false},
    {"BlendAlpha16", 16, GL_ALPHA, GL_ALPHA, 1, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_BLEND, 4, false},
    {"MipmapNearest32", 32, GL_RGB, GL_RGB, 3, 64, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT,
     GL_REPLACE, -2, false},
    {"MipmapLinearNearest16", 16, GL_RGB, GL_RGB, 3, 64, true, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT,
     GL_MODULATE, -4, false},
    {"MipmapLinear32", 32, GL_RGB, GL_RGB, 3, 64, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPLACE,
     -2, false},
    {"MipmapLinearMagnified16", 16, GL_RGB, GL_RGB, 3, 64, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT,
     GL_MODULATE, 2, false},
    {"PerspectiveLinear16", 16, GL_RGB, GL_RGB, 3, 64, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MODULATE, 1, true},
    {"PerspectiveLinear32", 32, GL_RGBA, GL_RGBA, 4, 64, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPLACE, 1, true},
    {"Qarn16", 16, GL_RGB_QARN, GL_RGB, 3, 64, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPLACE, 2, false},
    {"PalettedRgb16", 16, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, 1, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT,
     GL_REPLACE, 4, false, GL_RGB},
    {"PalettedRgbaModulate32", 32, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, 1, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT,
     GL_MODULATE, 4, false, GL_RGBA},
    {"LocalMemoryLinearModulate16", 16, GL_RGBA, GL_RGBA, 4, 32, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MODULATE,
     4, false, 0, true},
    {"LocalMemoryMipmapLinear32", 32, GL_RGB, GL_RGB, 3, 64, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT,
     GL_REPLACE, -2, false, 0, true},
    {"LocalMemoryPaletted16", 16, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, 1, 32, false, GL_NEAREST, GL_NEAREST, GL_REPEAT,
     GL_REPLACE, 4, false, GL_RGB, true},
    // Short, wide levels, whose rows the chip's layout folds or lays side by side.
    {"MipmapWide32", 32, GL_RGB, GL_RGB, 3, 64, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPLACE, -2,
     false, 0, false, 8},
    {"MipmapWideRgba16", 16, GL_RGBA, GL_RGBA, 4, 128, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT,
     GL_REPLACE, -2, false, 0, false, 4},
    {"NearestWide16", 16, GL_RGB, GL_RGB, 3, 256, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_MODULATE, -2, false, 0,
     true, 2},
};

typedef void(WINAPI* ColorTableEntry)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid*);

// The perspective floor: window corners of its quad (under glFrustum
// (-1, 1, -0.75, 0.75, 1, 100) in the 320 x 240 window) and its object ones.
const float FloorCorners[4][2] = {{-60, -1.2f}, {60, -1.2f}, {60, -90}, {-60, -90}};
Vertex FloorCorner(int k) {
    const float x = FloorCorners[k][0], z = FloorCorners[k][1];
    return {(x / -z + 1.0f) * WindowWidth / 2, (-1.0f / -z / 0.75f + 1.0f) * WindowHeight / 2, 0, 0, 0, 0, 0};
}

void PrintTo(const TextureScene& scene, std::ostream* os) { *os << scene.name; }

// The rectangles of the affine scenes, window x0, y0, x1, y1: whole pixels.
const float TexturedRects[2][4] = {{8, 8, 136, 136}, {160, 40, 288, 168}};

class TexturedAgreement : public FrontLibraryWindow, public ::testing::TestWithParam<TextureScene> {
protected:
    void SetUp() override {
        platform::SetNonLocalVideoMemory(!GetParam().localMemory);
        OpenWindow(GetParam().bits);
    }
    void TearDown() override { CloseWindow(); }

    void LoadTexture(const TextureScene& scene) {
        const int h0 = HeightOf(scene);
        Texels level = scene.perspective ? Ramps(scene.size, h0, scene.components)
                                         : Pattern(scene.size, h0, scene.components, 0);
        if (scene.palette) {
            // Indices across the whole table, over entries of exact values.
            for (int i = 0; i < scene.size * scene.size; ++i)
                level[size_t(i)] = static_cast<unsigned char>(((i % scene.size) / 2 * 37 + (i / scene.size) / 2 * 11) & 255);
        }
        if (scene.internalFormat == GL_RGB_QARN) {
            // One colour in each 4 x 4 block: the blocks hold it exactly.
            for (int y = 0; y < scene.size; ++y)
                for (int x = 0; x < scene.size; ++x)
                    for (int c = 0; c < 3; ++c)
                        level[(size_t(y) * scene.size + x) * 3 + c] = Exact[((x / 4) * 7 + (y / 4) * 3 + c * 5) % 6];
        }
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);  // the images' rows are unpadded
        int w = scene.size, h = h0;
        for (int l = 0;; ++l) {
            gl.TexImage2D(GL_TEXTURE_2D, l, scene.internalFormat, w, h, 0, scene.format, GL_UNSIGNED_BYTE,
                          level.data());
            if (!scene.mipmaps || (w == 1 && h == 1)) break;
            level = BoxReduce(level, w, h, scene.components);
            w = std::max(w / 2, 1), h = std::max(h / 2, 1);
        }
        if (scene.palette) {
            const auto colorTable = reinterpret_cast<ColorTableEntry>(gl.wglGetProcAddress("glColorTableEXT"));
            ASSERT_NE(colorTable, nullptr);
            const int n = scene.palette == GL_RGBA ? 4 : 3;
            Texels table(256 * size_t(n));
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < n; ++c) table[size_t(i) * n + c] = Exact[(i * (c + 1) + c) % 6];
            colorTable(GL_TEXTURE_2D, scene.palette, 256, scene.palette, GL_UNSIGNED_BYTE, table.data());
        }
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, scene.minFilter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, scene.magFilter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, scene.wrap);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, scene.wrap);
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, scene.environment);
        gl.Enable(GL_TEXTURE_2D);
    }

    // With noRoom, the heaps give no new block once the buffers are made, so
    // the texture finds no video memory.
    platform::ScreenImage Draw(const TextureScene& scene, bool software, bool noRoom = false) {
        return Frame([&] {
            gl.ClearColor(0.1f, 0.1f, 0.15f, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (noRoom) platform::ExhaustVideoMemory();
            gl.MatrixMode(GL_PROJECTION);
            gl.LoadIdentity();
            if (scene.perspective)
                gl.Frustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
            else
                gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
            gl.MatrixMode(GL_MODELVIEW);
            gl.LoadIdentity();
            if (software) ByLogicOp(gl);
            gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
            LoadTexture(scene);
            gl.Begin(GL_QUADS);
            if (scene.perspective) {
                // A floor from below the near plane into the distance.
                const float st[4][2] = {{0, 0}, {4, 0}, {4, 6}, {0, 6}};
                for (int k = 0; k < 4; ++k) {
                    gl.Color4f(1.0f, 0.8f, 0.6f, 1.0f);
                    gl.TexCoord2f(st[k][0], st[k][1]);
                    gl.Vertex3f(FloorCorners[k][0], -1.0f, FloorCorners[k][1]);
                }
            } else {
                // Texels per side: the rectangle's 128 pixels over the magnification.
                const auto repeatsOver = [&](int texels) {
                    return scene.magnification > 0 ? 128.0f / float(scene.magnification * texels)
                                                   : 128.0f * float(-scene.magnification) / float(texels);
                };
                const float repeatsS = repeatsOver(scene.size), repeatsT = repeatsOver(HeightOf(scene));
                const float colors[4][4] = {{1, 0.6f, 0.2f, 1}, {0.2f, 1, 0.6f, 0.8f}, {0.6f, 0.2f, 1, 0.6f},
                                            {1, 1, 1, 0.4f}};
                for (const auto& r : TexturedRects) {
                    const float xs[4] = {r[0], r[2], r[2], r[0]}, ys[4] = {r[1], r[1], r[3], r[3]};
                    for (int k = 0; k < 4; ++k) {
                        gl.Color4f(colors[k][0], colors[k][1], colors[k][2], colors[k][3]);
                        gl.TexCoord2f(k == 1 || k == 2 ? repeatsS : 0.0f, k >= 2 ? repeatsT : 0.0f);
                        gl.Vertex3f(xs[k], ys[k], 0.0f);
                    }
                }
            }
            gl.End();
        });
    }

    // Near a rectangle's side, where a centre on the edge may fall either way.
    static bool NearSide(const TextureScene& scene, int x, int y) {
        const double px = x + 0.5, py = y + 0.5;
        if (scene.perspective) {
            for (int k = 0; k < 4; ++k)
                if (SegmentDistance(px, py, FloorCorner(k), FloorCorner((k + 1) % 4)) <= 1.0) return true;
            return false;
        }
        for (const auto& r : TexturedRects) {
            const bool nearX = std::fabs(px - r[0]) <= 1 || std::fabs(px - r[2]) <= 1;
            const bool nearY = std::fabs(py - r[1]) <= 1 || std::fabs(py - r[3]) <= 1;
            const bool insideX = px >= r[0] - 1 && px <= r[2] + 1, insideY = py >= r[1] - 1 && py <= r[3] + 1;
            if ((nearX && insideY) || (nearY && insideX)) return true;
        }
        return false;
    }
};

TEST_P(TexturedAgreement, ChipAndSoftwareAgreeWithinAUnit) {
    const TextureScene& scene = GetParam();
    const platform::ScreenImage chip = Draw(scene, false);
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew no triangles";
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    // The texture address names AGP memory by bits 0 and 1.
    EXPECT_EQ(platform::ChipStreamRegister(RegTextureAddress) & 3, scene.localMemory ? 0u : 3u);
    const platform::ScreenImage software = Draw(scene, true);
    EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
    ASSERT_EQ(chip.pixels.size(), software.pixels.size());
    // One unit of a channel of the buffer: the screen shows 5:6:5 pixels widened to bytes.
    const int shifts[3] = {16, 8, 0};
    const int drop16[3] = {3, 2, 3};
    int compared = 0, differing = 0, textured = 0;
    std::string first;
    for (int y = 0; y < WindowHeight; ++y)
        for (int x = 0; x < WindowWidth; ++x) {
            if (NearSide(scene, x, y)) continue;
            const uint32_t c = WindowPixel(chip, x, y), s = WindowPixel(software, x, y);
            ++compared;
            if (s != WindowPixel(software, 0, 0)) ++textured;
            int worst = 0;
            for (int i = 0; i < 3; ++i) {
                int a = int((c >> shifts[i]) & 0xff), b = int((s >> shifts[i]) & 0xff);
                if (scene.bits == 16) a >>= drop16[i], b >>= drop16[i];
                worst = std::max(worst, std::abs(a - b));
            }
            if (worst <= 1) continue;
            NoteDifference(x, y, c, s, &differing, &first);
        }
    EXPECT_EQ(differing, 0) << "of " << compared << " window pixels, first at window x, y:" << first;
    EXPECT_GT(textured, compared / 8) << "the scene drew almost nothing";
}

INSTANTIATE_TEST_SUITE_P(Scenes, TexturedAgreement, ::testing::ValuesIn(TextureScenes),
                         [](const ::testing::TestParamInfo<TextureScene>& info) { return std::string(info.param.name); });

// A texture that finds no video memory is not resident: the chip does not
// sample it, and the software path draws the same picture as with room.
class TexturedWithoutRoom : public TexturedAgreement {};

TEST_P(TexturedWithoutRoom, ATextureWithoutVideoMemoryIsDrawnInSoftware) {
    const TextureScene& scene = GetParam();
    const platform::ScreenImage withoutRoom = Draw(scene, false, true);
    EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew with a texture that is not resident";
    platform::RestoreVideoMemory();
    const platform::ScreenImage software = Draw(scene, true);
    EXPECT_TRUE(withoutRoom.pixels == software.pixels);
}

const TextureScene& TextureSceneNamed(const char* name) {
    for (const TextureScene& scene : TextureScenes)
        if (std::string(scene.name) == name) return scene;
    return TextureScenes[0];
}

INSTANTIATE_TEST_SUITE_P(Scenes, TexturedWithoutRoom,
                         ::testing::Values(TextureSceneNamed("LinearModulate16"),
                                           TextureSceneNamed("LocalMemoryLinearModulate16")),
                         [](const ::testing::TestParamInfo<TextureScene>& info) { return std::string(info.param.name); });

}  // namespace
