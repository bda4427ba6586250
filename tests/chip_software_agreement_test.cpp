// The chip and the software rasteriser draw the same picture. Each scene is
// drawn through the front library twice on a fresh context: once as it is,
// which the chip draws, and once with a state the chip lacks but that
// leaves the picture as it is, so the software path draws it. The two
// screens must agree exactly, except where the result hangs on rounding:
// pixel centres within a pixel of a triangle edge, depths closer than the
// software's depth stepping can tell apart, and colours within a hair of a
// step of the 5:6:5 buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "chip/helvar_regs.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/chip_commands.h"
#include "tests/front_library_gl.h"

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
    X(void, LogicOp, (GLenum))                                                   \
    X(void, PolygonStipple, (const GLubyte*))                                    \
    X(void, ShadeModel, (GLenum))                                                \
    X(void, DepthFunc, (GLenum))                                                 \
    X(void, DepthMask, (GLboolean))                                              \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, AlphaFunc, (GLenum, GLclampf))                                       \
    X(void, BlendFunc, (GLenum, GLenum))                                         \
    X(void, Fogi, (GLenum, GLint))                                               \
    X(void, Fogf, (GLenum, GLfloat))                                             \
    X(void, Fogfv, (GLenum, const GLfloat*))                                     \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))

DECLARE_FRONT_LIBRARY(GL_ENTRIES)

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
// alpha test: the chip rounds a fragment's alpha to the nearest byte before
// comparing, as OpenGL 1.1 says, while the software path's table lookup
// truncates it, so alphas from 128.5 to 129 pass GL_GREATER 128 only on
// the chip.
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

class ChipSoftwareAgreement : public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::SetDisplayMode(640, 480, 16));
        ASSERT_TRUE(gl.Load());
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, WindowX, WindowY, WindowWidth, WindowHeight, nullptr,
                                 nullptr, nullptr, nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
        const int format = gl.wglChoosePixelFormat(dc, &want);
        ASSERT_NE(format, 0);
        ASSERT_TRUE(gl.wglSetPixelFormat(dc, format, &want));
    }
    void TearDown() override {
        gl.wglMakeCurrent(nullptr, nullptr);
        if (context) gl.wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }

    enum class Run { Chip, Software, ClearOnly };

    // Draws on a fresh context and returns the screen after the swap.
    platform::ScreenImage Draw(const Scene& scene, Run run) {
        context = gl.wglCreateContext(dc);
        EXPECT_TRUE(context && gl.wglMakeCurrent(dc, context));
        platform::ClearChipLogs();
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
        EXPECT_TRUE(gl.wglSwapBuffers(dc));
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl.wglMakeCurrent(nullptr, nullptr);
        gl.wglDeleteContext(context);
        context = nullptr;
        return platform::ReadScreen();
    }

    FrontLibrary gl;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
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
            if (differing++ < 8) {
                char text[96];
                snprintf(text, sizeof text, " (%d, %d) chip %06x software %06x;", x, y, c, s);
                first += text;
            }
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

}  // namespace
