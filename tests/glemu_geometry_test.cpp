// The emulation's geometry on the Coravel model: what each primitive mode
// hands to the device, and clipping against the view volume checked by the
// pixels the model draws against coverage worked out here from the GL rules.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "glemu/glemu_geometry.h"
#include "glemu_model_window.h"

namespace {

using namespace platform;

struct P3 {
    float x, y, z;
};

// The viewport of the cases inside a larger window, so that the model's own
// limit to the window never hides a fault of the clipping.
const int VpX = 24, VpY = 16, VpW = 96, VpH = 64;

class GLemuGeometry : public GLemuModelWindow {
public:
    void SetUp() override {
        Open(180, 130);
        GLemu_glViewport(VpX, VpY, VpW, VpH);
    }

    // Window position of a point given in clip coordinates with w = 1 (both
    // matrices are the identity), pixel centres at whole numbers, rows from
    // the top.
    double WinX(double x) const { return VpX + (x + 1.0) * VpW / 2.0 - 0.5; }
    double WinY(double y) const { return (height - VpY - VpH) + (1.0 - y) * VpH / 2.0 - 0.5; }

    void Draw(GLenum mode, const std::vector<P3>& points, uint32_t color = 0xFFFFFFFFu) {
        GLemu_glColor4ubv(reinterpret_cast<const GLubyte*>(&color));
        GLemu_glBegin(mode);
        for (const P3& p : points) GLemu_glVertex3f(p.x, p.y, p.z);
        GLemu_glEnd();
    }
};

// A linear function of window position that is not negative inside.
struct HalfPlane {
    double a, b, c;
    double At(double x, double y) const { return a * x + b * y + c; }
    // Distance in pixels from the boundary.
    double Distance(double x, double y) const { return At(x, y) / std::hypot(a, b); }
};

enum class Cover { Out, In, Unsure };

// The GL coverage of one triangle, clipped to the view volume: pixel centres
// inside the projected triangle, inside the viewport and with a depth
// between -1 and 1. Centres within a hundredth of a pixel of a boundary are
// left unsure.
struct ClippedTriangle {
    std::vector<HalfPlane> planes;
    Cover At(double x, double y) const {
        Cover result = Cover::In;
        for (const HalfPlane& h : planes) {
            const double d = h.Distance(x, y);
            if (d < -0.01) return Cover::Out;
            if (d < 0.01) result = Cover::Unsure;
        }
        return result;
    }
};

// Fixture arithmetic shared by the coverage cases.
struct Coverage {
    const GLemuGeometry* test;
    std::vector<ClippedTriangle> triangles;

    void Add(const P3& p0, const P3& p1, const P3& p2) {
        const double x[3] = {test->WinX(p0.x), test->WinX(p1.x), test->WinX(p2.x)};
        const double y[3] = {test->WinY(p0.y), test->WinY(p1.y), test->WinY(p2.y)};
        const double z[3] = {p0.z, p1.z, p2.z};
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        ClippedTriangle t;
        if (area == 0.0) {
            t.planes.push_back({0, 0, -1});
            triangles.push_back(t);
            return;
        }
        const double sign = area > 0 ? 1.0 : -1.0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            // (b - a) x (p - a), positive on the side of the third vertex.
            const double dx = x[j] - x[i], dy = y[j] - y[i];
            t.planes.push_back({-dy * sign, dx * sign, (dy * x[i] - dx * y[i]) * sign});
        }
        // Depth as a linear function of window position.
        const double za = ((z[1] - z[0]) * (y[2] - y[0]) - (z[2] - z[0]) * (y[1] - y[0])) / area;
        const double zb = ((x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0])) / area;
        const double zc = z[0] - za * x[0] - zb * y[0];
        t.planes.push_back({-za, -zb, 1.0 - zc});  // z <= 1
        t.planes.push_back({za, zb, 1.0 + zc});    // z >= -1
        t.planes.push_back({1, 0, -(VpX - 0.5)});
        t.planes.push_back({-1, 0, VpX + VpW - 0.5});
        const double top = test->height - VpY - VpH;
        t.planes.push_back({0, 1, -(top - 0.5)});
        t.planes.push_back({0, -1, top + VpH - 0.5});
        triangles.push_back(t);
    }

    Cover At(int px, int py) const {
        bool unsure = false;
        for (const ClippedTriangle& t : triangles) {
            const Cover c = t.At(px, py);
            if (c == Cover::In) return Cover::In;
            if (c == Cover::Unsure) unsure = true;
        }
        return unsure ? Cover::Unsure : Cover::Out;
    }

    // Compares with the back buffer: lit pixels against the coverage.
    void Expect(const std::string& what) const {
        const std::vector<uint32_t> pixels = CoravelBackBuffer();
        int mismatches = 0, covered = 0;
        for (int py = 0; py < test->height; ++py)
            for (int px = 0; px < test->width; ++px) {
                const Cover c = At(px, py);
                if (c == Cover::Unsure) continue;
                const bool lit = pixels[size_t(py) * test->width + px] != 0;
                covered += c == Cover::In;
                if (lit != (c == Cover::In) && ++mismatches <= 5)
                    ADD_FAILURE() << what << ": pixel (" << px << ", " << py << ") " << (lit ? "drawn" : "not drawn");
            }
        EXPECT_EQ(mismatches, 0) << what;
        EXPECT_GT(covered, 0) << what;
    }
};

// The draw calls since the log was last cleared.
std::vector<CoravelCall> DrawCalls() {
    std::vector<CoravelCall> draws;
    for (const CoravelCall& c : CoravelCalls())
        if (c.name.rfind("Draw", 0) == 0) draws.push_back(c);
    return draws;
}

// The vertices a clipped draw handed over: every one used lies in the
// viewport at a depth from 0 to 1.
void ExpectClippedVerticesInside(const char* what) {
    bool indexed = false;
    for (const CoravelCall& c : CoravelCalls()) {
        EXPECT_EQ(c.refusal, "") << what << " " << c.name;
        if (c.name != "DrawIndexedPrimitive") continue;
        indexed = true;
        const auto* indices = reinterpret_cast<const uint16_t*>(uintptr_t(c.args[2]));
        const auto* vertices = reinterpret_cast<const GLemuVertex*>(uintptr_t(c.args[3]));
        for (uint32_t i = 0; i < c.args[1]; ++i) {
            const GLemuVertex& v = vertices[indices[i]];
            EXPECT_GE(v.x, VpX - 0.5 - 1e-3) << what << " index " << i;
            EXPECT_LE(v.x, VpX + VpW - 0.5 + 1e-3) << what << " index " << i;
            EXPECT_GE(v.z, -1e-4) << what << " index " << i;
            EXPECT_LE(v.z, 1.0 + 1e-4) << what << " index " << i;
        }
    }
    EXPECT_TRUE(indexed) << what;
}

struct ClipCase {
    const char* name;
    GLenum mode;
    std::vector<P3> points;
};

TEST_F(GLemuGeometry, AListAStripAndAFanCrossingEveryPlaneCoverWhatLiesInsideTheVolume) {
    const ClipCase cases[] = {
        {"list",
         GL_TRIANGLES,
         {{-1.6f, 0.2f, 0.1f}, {0.3f, 1.7f, 0.2f}, {-0.2f, -0.3f, 0.0f},      // left and top
          {1.8f, -0.1f, 0.3f}, {0.4f, -1.9f, -0.2f}, {0.6f, 0.5f, 0.1f},      // right and bottom
          {-0.7f, -0.6f, -1.7f}, {0.1f, -0.2f, 0.4f}, {-0.5f, 0.6f, 0.3f},    // near
          {0.2f, 0.3f, 1.9f}, {0.9f, 0.1f, -0.3f}, {0.5f, 0.8f, 0.2f},        // far
          {1.3f, 0.1f, 0.0f}, {1.9f, 1.8f, 2.5f}, {1.2f, -1.7f, -3.0f}}},     // wholly beyond the right plane
        {"strip",
         GL_TRIANGLE_STRIP,
         {{-1.7f, -0.4f, -1.6f}, {-1.3f, 0.7f, 0.2f}, {-0.4f, -1.8f, 0.3f}, {0.1f, 1.6f, 1.8f},
          {0.5f, -0.5f, -0.4f}, {1.2f, 0.4f, 0.6f}, {1.9f, -1.3f, 2.2f}}},
        {"fan",
         GL_TRIANGLE_FAN,
         {{0.05f, 0.1f, 0.0f}, {1.8f, 0.2f, 0.4f}, {1.4f, 1.6f, 1.7f}, {-0.3f, 1.9f, -0.2f},
          {-1.7f, 0.6f, -1.9f}, {-1.5f, -1.4f, 0.3f}, {0.2f, -1.8f, 2.1f}, {1.6f, -1.1f, -0.6f},
          {1.8f, 0.2f, 0.4f}}},
    };
    for (const ClipCase& c : cases) {
        GLemu_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ClearCoravelCalls();
        Draw(c.mode, c.points);
        Coverage expected{this, {}};
        const std::vector<P3>& p = c.points;
        if (c.mode == GL_TRIANGLES)
            for (size_t t = 0; 3 * t + 2 < p.size(); ++t) expected.Add(p[3 * t], p[3 * t + 1], p[3 * t + 2]);
        else if (c.mode == GL_TRIANGLE_STRIP)
            for (size_t k = 0; k + 2 < p.size(); ++k) expected.Add(p[k], p[k + 1], p[k + 2]);
        else
            for (size_t j = 1; j + 1 < p.size(); ++j) expected.Add(p[0], p[j], p[j + 1]);
        expected.Expect(c.name);
        ExpectClippedVerticesInside(c.name);
    }
}

TEST_F(GLemuGeometry, OutcodesMarkEachPlaneAndAPointOnThePlaneIsInside) {
    float identity[16] = {};
    for (int i = 0; i < 16; i += 5) identity[i] = 1.0f;
    struct OutcodeCase {
        P3 point;
        uint32_t code;
    } cases[] = {
        {{0.5f, -0.5f, 0.25f}, 0},          {{1.0f, -1.0f, 1.0f}, 0},      {{-1.0f, 1.0f, -1.0f}, 0},
        {{1.01f, 0, 0}, GLemuOutRight},     {{-1.01f, 0, 0}, GLemuOutLeft}, {{0, 1.01f, 0}, GLemuOutTop},
        {{0, -1.01f, 0}, GLemuOutBottom},   {{0, 0, 1.01f}, GLemuOutFar},   {{0, 0, -1.01f}, GLemuOutNear},
        {{2, 2, -2}, GLemuOutRight | GLemuOutTop | GLemuOutNear},
    };
    for (const OutcodeCase& c : cases) {
        GLemuVertex v = {c.point.x, c.point.y, c.point.z, 0, 0, 0, 0, 0};
        GLemuClipVertex clip;
        EXPECT_EQ(GLemuTransformVertex(identity, &v, &clip), c.code) << c.point.x << " " << c.point.y << " " << c.point.z;
        if (c.code == 0) {
            EXPECT_FLOAT_EQ(v.x, float(WinX(c.point.x)));
            EXPECT_FLOAT_EQ(v.y, float(WinY(c.point.y)));
            EXPECT_FLOAT_EQ(v.z, c.point.z * 0.5f + 0.5f);
            EXPECT_FLOAT_EQ(v.rhw, 1.0f);
        } else {
            EXPECT_EQ(v.x, c.point.x);  // object coordinates kept
        }
    }
}

// Clipping against w: a perspective volume, where the cut happens in clip
// coordinates before the division.
TEST_F(GLemuGeometry, ATriangleThroughTheNearPlaneOfAFrustumIsCutBeforeTheDivision) {
    GLemu_glMatrixMode(GL_PROJECTION);
    GLemu_glFrustum(-1, 1, -1, 1, 1, 10);
    GLemu_glMatrixMode(GL_MODELVIEW);
    // One vertex behind the eye: drawn unclipped its projection would flip.
    Draw(GL_TRIANGLES, {{-2.0f, -1.0f, -4.0f}, {2.0f, -1.0f, -4.0f}, {0.0f, -1.0f, 3.0f}});
    ExpectClippedVerticesInside("frustum");
    // The part in front of the near plane (z = -1 in the eye) spans the
    // bottom edge: x from -(2 - 2 x 3/7) = -8/7 to 8/7 at eye z -1, so the
    // viewport's bottom row is lit across its whole width.
    const std::vector<uint32_t> pixels = CoravelBackBuffer();
    const int bottomRow = height - VpY - 1;
    for (int x = VpX; x < VpX + VpW; ++x) EXPECT_NE(pixels[size_t(bottomRow) * width + x], 0u) << x;
    // and nothing above the middle: every point of the triangle is at eye y -1.
    const int middleRow = height - VpY - VpH / 2 - 2;
    for (int x = VpX; x < VpX + VpW; ++x) EXPECT_EQ(pixels[size_t(middleRow) * width + x], 0u) << x;
}

TEST_F(GLemuGeometry, StripTrianglesShareTheVertexMadeOnTheirCommonEdge) {
    // Vertices 1 and 3 lie beyond the right plane: edges (0,1), (1,2) and
    // (2,3) are cut, (1,2) by both triangles.
    Draw(GL_TRIANGLE_STRIP, {{0.0f, 0.0f, 0.0f}, {1.5f, 0.2f, 0.0f}, {0.2f, 0.8f, 0.0f}, {1.6f, 0.9f, 0.0f}});
    const std::vector<CoravelCall> calls = DrawCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].name, "DrawIndexedPrimitive");
    const auto* indices = reinterpret_cast<const uint16_t*>(uintptr_t(calls[0].args[2]));
    std::set<uint16_t> made;
    for (uint32_t i = 0; i < calls[0].args[1]; ++i)
        if (indices[i] >= 4) made.insert(indices[i]);
    EXPECT_EQ(made, (std::set<uint16_t>{4, 5, 6}));
}

// A smooth triangle cut by a plane keeps its colours: the vertex made on an
// edge carries the colour part-way along it.
TEST_F(GLemuGeometry, ACutVertexTakesTheColourAndDepthPartWayAlongItsEdge) {
    GLemu_glEnable(GL_DEPTH_TEST);
    GLemu_glDepthFunc(GL_ALWAYS);
    GLemu_glBegin(GL_TRIANGLES);
    GLemu_glColor3f(1, 0, 0);
    GLemu_glVertex3f(-3.0f, -0.8f, -0.9f);
    GLemu_glColor3f(0, 1, 0);
    GLemu_glVertex3f(1.0f, -0.8f, 0.9f);
    GLemu_glColor3f(0, 0, 1);
    GLemu_glVertex3f(1.0f, 0.8f, 0.9f);
    GLemu_glEnd();
    ExpectClippedVerticesInside("colours");
    const std::vector<uint32_t> pixels = CoravelBackBuffer();
    const std::vector<float> depth = CoravelDepthBuffer();
    // Along a row the triangle spans window x from the first vertex to the
    // right edge; red falls and depth rises linearly with x in between.
    const int row = height - VpY - VpH / 2 + 10;
    const double y = 1.0 - (row - (height - VpY - VpH) + 0.5) * 2.0 / VpH;  // clip y of the row
    int checked = 0;
    for (int px = VpX + 1; px < VpX + 8; ++px) {
        const double x = (px + 0.5 - VpX) * 2.0 / VpW - 1.0;
        // Barycentric weights of (x, y) in the clip-space triangle.
        const double x0 = -3, y0 = -0.8, x1 = 1, y1 = -0.8, x2 = 1, y2 = 0.8;
        const double d = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        const double w0 = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / d;
        const double w1 = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / d;
        const double w2 = 1 - w0 - w1;
        if (w0 < 0.01 || w1 < 0.01 || w2 < 0.01) continue;
        const uint32_t p = pixels[size_t(row) * width + px];
        EXPECT_NEAR(double((p >> 16) & 0xFF), w0 * 255, 3.0) << px;
        EXPECT_NEAR(double((p >> 8) & 0xFF), w1 * 255, 3.0) << px;
        EXPECT_NEAR(double(p & 0xFF), w2 * 255, 3.0) << px;
        const double z = w0 * -0.9 + (w1 + w2) * 0.9;
        EXPECT_NEAR(depth[size_t(row) * width + px], z * 0.5 + 0.5, 2e-3) << px;
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

struct ModeCase {
    const char* name;
    GLenum mode;
    uint32_t vertices;
    std::vector<std::pair<uint32_t, uint32_t>> draws;  // DrawPrimitive type and count
};

TEST_F(GLemuGeometry, EachModeHandsItsVerticesToTheDeviceAsOneListStripOrFanPerPrimitive) {
    const ModeCase cases[] = {
        {"triangles", GL_TRIANGLES, 7, {{CoravelTriangleList, 7}}},
        {"strip", GL_TRIANGLE_STRIP, 5, {{CoravelTriangleStrip, 5}}},
        {"fan", GL_TRIANGLE_FAN, 6, {{CoravelTriangleFan, 6}}},
        {"polygon", GL_POLYGON, 5, {{CoravelTriangleFan, 5}}},
        {"one quad", GL_QUADS, 4, {{CoravelTriangleFan, 4}}},
        {"two quads", GL_QUADS, 8, {{CoravelTriangleFan, 4}, {CoravelTriangleFan, 4}}},
        {"a quad and a half", GL_QUADS, 6, {{CoravelTriangleFan, 4}}},
        {"points", GL_POINTS, 3, {{CoravelSpriteFan, 4}, {CoravelSpriteFan, 4}, {CoravelSpriteFan, 4}}},
        {"lines", GL_LINES, 4, {}},
        {"line loop", GL_LINE_LOOP, 4, {}},
        {"line strip", GL_LINE_STRIP, 4, {}},
        {"quad strip", GL_QUAD_STRIP, 6, {}},
        {"no mode", 0x77, 6, {}},
    };
    GLemu_glPointParameterfEXT(0x8127, 8.0f);
    for (const ModeCase& c : cases) {
        std::vector<P3> points;
        for (uint32_t i = 0; i < c.vertices; ++i)
            points.push_back({-0.9f + 0.2f * float(i), (i & 1) ? 0.6f : -0.6f, 0.0f});
        ClearCoravelCalls();
        Draw(c.mode, points);
        std::vector<std::pair<uint32_t, uint32_t>> draws;
        for (const CoravelCall& call : CoravelCalls()) {
            EXPECT_EQ(call.refusal, "") << c.name << " " << call.name;
            EXPECT_NE(call.name, "DrawIndexedPrimitive") << c.name;
            if (call.name == "DrawPrimitive") draws.push_back({call.args[0], call.args[1]});
        }
        EXPECT_EQ(draws, c.draws) << c.name;
    }
}

TEST_F(GLemuGeometry, QuadsAreFilledOnePerFourVerticesWithNothingBetweenThem) {
    // Two squares apart; one fan around the first vertex would fill the gap.
    Draw(GL_QUADS, {{-0.8f, -0.5f, 0}, {-0.3f, -0.5f, 0}, {-0.3f, 0.5f, 0}, {-0.8f, 0.5f, 0},
                    {0.3f, -0.5f, 0}, {0.8f, -0.5f, 0}, {0.8f, 0.5f, 0}, {0.3f, 0.5f, 0}});
    const std::vector<uint32_t> pixels = CoravelBackBuffer();
    auto at = [&](double x, double y) { return pixels[size_t(std::lround(WinY(y))) * width + std::lround(WinX(x))]; };
    EXPECT_NE(at(-0.55, 0.0), 0u);
    EXPECT_NE(at(0.55, 0.0), 0u);
    EXPECT_EQ(at(0.0, 0.0), 0u);
    EXPECT_EQ(at(0.0, 0.4), 0u);
}

TEST_F(GLemuGeometry, SevenVerticesAsTrianglesDrawTwoAndIgnoreTheSeventh) {
    Draw(GL_TRIANGLES, {{-0.9f, -0.9f, 0}, {-0.5f, -0.9f, 0}, {-0.9f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0.9f, 0.5f, 0},
                        {0.5f, 0.9f, 0}, {0.9f, -0.9f, 0}});
    Coverage expected{this, {}};
    expected.Add({-0.9f, -0.9f, 0}, {-0.5f, -0.9f, 0}, {-0.9f, -0.5f, 0});
    expected.Add({0.5f, 0.5f, 0}, {0.9f, 0.5f, 0}, {0.5f, 0.9f, 0});
    expected.Expect("seven");
}

TEST_F(GLemuGeometry, CullingBothFacesDrawsNoTriangleOfEitherWinding) {
    GLemu_glEnable(GL_CULL_FACE);
    GLemu_glCullFace(GL_FRONT_AND_BACK);
    const std::vector<P3> counterClockwise = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.0f, 0.5f, 0}};
    const std::vector<P3> clockwise = {{-0.5f, -0.5f, 0}, {0.0f, 0.5f, 0}, {0.5f, -0.5f, 0}};
    const std::vector<P3> crossing = {{-1.5f, -0.5f, 0}, {0.0f, 0.5f, 0}, {0.5f, -0.5f, 0}};
    for (GLenum mode : {GL_TRIANGLES, GL_TRIANGLE_FAN, GL_POLYGON})
        for (const auto* points : {&counterClockwise, &clockwise, &crossing}) Draw(mode, *points);
    Draw(GL_QUADS, {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    for (const CoravelCall& c : CoravelCalls()) EXPECT_EQ(c.name.find("Draw"), std::string::npos) << c.name;
    for (uint32_t p : CoravelBackBuffer()) ASSERT_EQ(p, 0u);
    // Points are not faces.
    Draw(GL_POINTS, {{0, 0, 0}});
    EXPECT_EQ(CoravelCalls().back().name, "SetState");
    bool sprite = false;
    for (const CoravelCall& c : CoravelCalls()) sprite |= c.name == "DrawPrimitive";
    EXPECT_TRUE(sprite);
    // Back to one face: the counter-clockwise triangle is a front face.
    GLemu_glCullFace(GL_BACK);
    ClearCoravelCalls();
    Draw(GL_TRIANGLES, counterClockwise);
    ASSERT_EQ(DrawCalls().size(), 1u);
    EXPECT_EQ(DrawCalls()[0].name, "DrawPrimitive");
}

TEST_F(GLemuGeometry, TextureCoordinatesGoIntoTheNextVertexOnlyAndVerticesOutsideAPrimitiveAreIgnored) {
    GLemu_glVertex3f(5, 5, 5);  // outside glBegin: no vertex
    GLemu_glTexCoord2f(9, 9);
    GLemu_glBegin(GL_TRIANGLES);
    GLemu_glTexCoord2f(0.25f, 0.75f);
    GLemu_glVertex3f(-0.5f, -0.5f, 0);
    GLemu_glVertex3f(0.5f, -0.5f, 0);
    GLemu_glVertex2f(0.0f, 0.5f);
    EXPECT_EQ(GLemuState.VertexCount, 3u);
    EXPECT_EQ(GLemuState.Vertices[0].s, 0.25f);
    EXPECT_EQ(GLemuState.Vertices[0].t, 0.75f);
    EXPECT_EQ(GLemuState.Vertices[2].z, 0.0f);
    GLemu_glEnd();
    ASSERT_EQ(DrawCalls().size(), 1u);
    // A second end, and vertices after it, draw nothing.
    GLemu_glEnd();
    GLemu_glVertex3f(0, 0, 0);
    GLemu_glEnd();
    EXPECT_EQ(DrawCalls().size(), 1u);
    EXPECT_EQ(GLemuState.VertexCount, 3u);

    // Coordinates given before the first vertex only: the others keep what
    // their records held.
    GLemu_glBegin(GL_TRIANGLES);
    for (float k : {1.0f, 2.0f, 3.0f}) {
        GLemu_glTexCoord2f(k, -k);
        GLemu_glVertex3f(k * 0.1f, 0, 0);
    }
    GLemu_glEnd();
    GLemu_glBegin(GL_TRIANGLES);
    GLemu_glTexCoord2f(0.5f, 0.5f);
    for (int i = 0; i < 3; ++i) GLemu_glVertex3f(0, i * 0.1f, 0);
    EXPECT_EQ(GLemuState.Vertices[0].s, 0.5f);
    EXPECT_EQ(GLemuState.Vertices[1].s, 2.0f);
    EXPECT_EQ(GLemuState.Vertices[2].t, -3.0f);
    GLemu_glEnd();
}

TEST_F(GLemuGeometry, WithoutTexturingEveryBeginTurnsTheDevicesTexturingOff) {
    for (int i = 0; i < 2; ++i) {
        ClearCoravelCalls();
        GLemu_glBegin(GL_TRIANGLES);
        ASSERT_EQ(CoravelCalls().size(), 1u);
        EXPECT_EQ(CoravelCalls()[0].name, "SetState");
        EXPECT_EQ(CoravelCalls()[0].args, (std::vector<uint32_t>{10, 0}));
        GLemu_glEnd();
    }
}

TEST_F(GLemuGeometry, HugeAndNegativeColoursReachTheDeviceClamped) {
    GLemu_glColor4f(1e30f, -1e30f, 3.0f, 1e38f);
    GLemu_glBegin(GL_TRIANGLES);
    GLemu_glVertex3f(-0.5f, -0.5f, 0);
    GLemu_glVertex3f(0.5f, -0.5f, 0);
    GLemu_glVertex3f(0.0f, 0.5f, 0);
    EXPECT_EQ(GLemuState.Vertices[0].color, 0xFFFF00FFu);
    GLemu_glEnd();
    const std::vector<uint32_t> pixels = CoravelBackBuffer();
    EXPECT_EQ(pixels[size_t(std::lround(WinY(0))) * width + std::lround(WinX(0))], 0xFF00FFu);
}

// The arrays are bounded: vertices past them are dropped and a triangle
// that cannot be clipped for want of room is dropped, the rest drawn.
TEST_F(GLemuGeometry, OverfullArraysDropWhatDoesNotFit) {
    GLemuState.ClipVertices[0].X = 12345.0f;
    GLemu_glBegin(GL_TRIANGLES);
    for (uint32_t i = 0; i < GLemuVertexCapacity + 40; ++i) GLemu_glVertex3f(-0.9f + (i % 3) * 0.01f, 0.1f, 0.0f);
    EXPECT_EQ(GLemuState.VertexCount, GLemuVertexCapacity);
    EXPECT_EQ(GLemuState.ClipVertices[0].X, 12345.0f);
    GLemu_glEnd();
    ASSERT_EQ(DrawCalls().size(), 1u);
    EXPECT_EQ(DrawCalls()[0].args[1], GLemuVertexCapacity);

    // A full array of triangles crossing the right plane, but the last one
    // inside: only it is drawn.
    ClearCoravelCalls();
    const uint32_t count = GLemuVertexCapacity - 1;  // 5461 triangles, one record spare
    GLemu_glBegin(GL_TRIANGLES);
    for (uint32_t t = 0; t + 1 < count / 3; ++t) {
        GLemu_glVertex3f(0.5f, -0.5f, 0);
        GLemu_glVertex3f(1.5f, 0.0f, 0);
        GLemu_glVertex3f(0.5f, 0.5f, 0);
    }
    GLemu_glVertex3f(-0.5f, -0.5f, 0);
    GLemu_glVertex3f(0.0f, -0.5f, 0);
    GLemu_glVertex3f(-0.5f, 0.0f, 0);
    ASSERT_EQ(GLemuState.VertexCount, count);
    GLemu_glEnd();
    const std::vector<CoravelCall> draws = DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].name, "DrawIndexedPrimitive");
    EXPECT_EQ(draws[0].refusal, "");
    EXPECT_EQ(draws[0].args[1], 3u);
}

// Clipping one triangle into a run with little room, as the index buffer
// and vertex array look when nearly full.
TEST_F(GLemuGeometry, AClippedTriangleThatFindsNoRoomLeavesTheRunAsItWas) {
    float identity[16] = {};
    for (int i = 0; i < 16; i += 5) identity[i] = 1.0f;
    // Beyond the right plane at one corner: the cut leaves a quadrilateral,
    // two triangles and two new vertices.
    const P3 p[3] = {{0.5f, -0.5f, 0}, {1.5f, 0.0f, 0}, {0.5f, 0.5f, 0}};
    struct RoomCase {
        const char* name;
        uint32_t room, indexRoom, triangles;
    } cases[] = {{"room", 5, 6, 2}, {"one record short", 4, 6, 0}, {"one index short", 5, 5, 0}};
    for (const RoomCase& c : cases) {
        GLemuVertex vertices[8] = {};
        GLemuClipVertex clips[8] = {};
        uint16_t indices[8] = {};
        for (int i = 0; i < 3; ++i) {
            vertices[i] = {p[i].x, p[i].y, p[i].z, 0, 0, 0, 0, 0};
            GLemuTransformVertex(identity, &vertices[i], &clips[i]);
        }
        GLemuClipRun run = {vertices, clips, c.room, 3, indices, indices + c.indexRoom, 0};
        GLemuClipTriangle(&run, 0, 1, 2);
        EXPECT_EQ(run.Triangles, c.triangles) << c.name;
        EXPECT_EQ(run.IndexWrite - indices, ptrdiff_t(3 * c.triangles)) << c.name;
        EXPECT_LE(run.NextNew, c.room) << c.name;
    }
}

}  // namespace

namespace {

// Primitives of every kind, whole and clipped, with a sprite.
void DrawEveryKind() {
    GLemu_glPointParameterfEXT(0x8127, 8.0f);
    for (GLenum mode : {GL_POINTS, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_POLYGON}) {
        GLemu_glBegin(mode);
        GLemu_glVertex3f(-0.5f, -0.5f, 0.0f);
        GLemu_glVertex3f(2.5f, -0.5f, 0.0f);
        GLemu_glVertex3f(0.5f, 0.5f, 3.0f);
        GLemu_glVertex2f(-0.5f, 0.5f);
        GLemu_glEnd();
    }
}

TEST(GLemuGeometryWithoutADevice, NothingReachesADeviceBeforeCreationOrAfterDeletion) {
    HWND window =
        CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 10, 10, 120, 90, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    DrawEveryKind();
    EXPECT_TRUE(CoravelCalls().empty());
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    GLemuDeleteContext(1);
    ClearCoravelCalls();
    DrawEveryKind();
    EXPECT_TRUE(CoravelCalls().empty());
}

}  // namespace
