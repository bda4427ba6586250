// Antialiased triangles: the coverage each pixel gets against the exact area
// of the pixel square inside the triangle, shared edges that add up to full
// coverage, the clip box, the colour-index coverage bits, the stipple and
// the values the fragments and spans carry. Spans and fragments go to
// recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "raster/fill_triangle_smooth.h"
#include "raster/fragment_ops.h"
#include "tests/scene_window.h"

// Feeds hand-built vertices and a zeroed context to FillTriangleSmooth and checks the fragments
// and spans it emits against areas and planes worked out in double precision. Draw empties the two
// global recorders and runs the filler, whose output callbacks fill them again, so results must be
// read or copied before the next Draw. Covered folds both recorders into one coverage per pixel,
// to be held against ExactCoverage or known fractions. The last fixture sends a triangle through
// the front library instead and reads its coverage back as screen brightness.
#define SMOOTH_GL_ENTRIES(X)                                                     \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, Clear, (GLbitfield))                                                 \
    X(void, Enable, (GLenum))                                                    \
    X(void, Hint, (GLenum, GLenum))                                              \
    X(void, BlendFunc, (GLenum, GLenum))                                         \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Vertex2f, (GLfloat, GLfloat))                                        \
    X(GLenum, GetError, ())

// GetError is in the list for SceneWindow::SwapAndReadScreen, which calls it on this type; no test
// here calls it directly.
DECLARE_FRONT_LIBRARY(SmoothGl, SMOOTH_GL_ENTRIES)

namespace {

// Place adds this to window coordinates. Between 4096 and 8192 a float steps by 1/2048, so eighths
// of a pixel survive the addition exactly.
constexpr float Bias = 6144.0f;
// Has to equal Bias: the recorders subtract this one from what was placed with the other.
constexpr int32_t BiasInt = 6144;

using Pixel = std::pair<int32_t, int32_t>;  // x, y without the bias

// Holds values, not the Fragment pointer, so the record stays good if the filler reuses its
// Fragment for the next pixel.
struct FragmentRecord {
    int32_t x, y;
    uint32_t z;
    float color[4];
};
std::vector<FragmentRecord> Fragments;
void RecordFragment(ColorBuffer*, Fragment* f) {
    Fragments.push_back({f->X - BiasInt, f->Y - BiasInt, f->Z, {f->Color[0], f->Color[1], f->Color[2], f->Color[3]}});
}

// z and color are the values at the span's first pixel; the steps along the span are not kept.
struct SpanRecord {
    int32_t x, y, length, z;
    float color[4];
};
std::vector<SpanRecord> Spans;
// The span arrives through gc->Span, not as an argument, so its state has to be copied during the
// call.
void RecordSpan(GLContext* gc) {
    const SpanState& s = gc->Span;
    Spans.push_back({s.SpanX - BiasInt, s.SpanY - BiasInt, s.SpanLength, s.SpanZ,
                     {s.SpanColor[0], s.SpanColor[1], s.SpanColor[2], s.SpanColor[3]}});
}

struct Point {
    double x, y;
};

// Twice the signed area of a polygon.
double Area2(const std::vector<Point>& poly) {
    double a = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Point& p = poly[i];
        // The modulo joins the last corner to the first; an empty polygon never gets here and
        // yields 0.
        const Point& q = poly[(i + 1) % poly.size()];
        // The corners (0,0), (4,0), (0,3) sum to 12, twice the area 6; in the reverse order they
        // give -12.
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

// The exact area of pixel (i, j)'s square inside the triangle: the triangle
// clipped by the square's four sides.
double ExactCoverage(const Point tri[3], int32_t i, int32_t j) {
    std::vector<Point> poly(tri, tri + 3);
    // Turns a clockwise triangle around so that the area returned below, which takes no absolute
    // value, is not negative.
    if (Area2(poly) < 0) std::swap(poly[1], poly[2]);
    // One pass cuts the polygon by one half-plane: corners inside stay, and each edge that changes
    // side adds its crossing point. A polygon that is already empty stays empty.
    auto clip = [&](auto inside, auto cross) {
        std::vector<Point> out;
        for (size_t k = 0; k < poly.size(); ++k) {
            const Point& p = poly[k];
            const Point& q = poly[(k + 1) % poly.size()];
            const bool pin = inside(p), qin = inside(q);
            if (pin) out.push_back(p);
            // Crossings are computed only for edges whose ends lie on different sides, so the
            // divisors in atX and atY are not zero.
            if (pin != qin) out.push_back(cross(p, q));
        }
        poly = out;
    };
    // Crossing with a vertical line: the edge (0,0) to (4,2) meets x = 1 at y = 0.5.
    auto atX = [](double x) {
        return [x](const Point& p, const Point& q) { return Point{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
    };
    auto atY = [](double y) {
        return [y](const Point& p, const Point& q) { return Point{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
    };
    clip([&](const Point& p) { return p.x >= i; }, atX(i));
    clip([&](const Point& p) { return p.x <= i + 1; }, atX(i + 1));
    clip([&](const Point& p) { return p.y >= j; }, atY(j));
    clip([&](const Point& p) { return p.y <= j + 1; }, atY(j + 1));
    // Fewer than three corners are left when the triangle misses the square. A whole pixel gives
    // Area2 = 2, hence coverage 1.
    return poly.size() < 3 ? 0.0 : Area2(poly) / 2;
}

// A context whose fringe fragments and spans go to recorders; colours and
// depth already in buffer units; no fragment test, so fragments take the
// scissored store.
class SmoothTriangles : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests rely on the zeros for every field they don't set, such as the fog colour and
        // the polygon offset factor.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextConstants& k = gc->Constants;
        // The integer and float biases must agree with each other and with BiasInt and Bias, or
        // recorded pixels shift against the corners.
        k.WindowBiasX = k.WindowBiasY = BiasInt;
        k.WindowBiasXf = k.WindowBiasYf = Bias;
        k.WindowWidth = k.WindowHeight = 128;
        k.DepthToBufferScale = 1.0f;
        k.ColorToBufferScale = {1.0f, 1.0f, 1.0f, 1.0f};
        // Three bits make the grid of eighths that the random vertices and the snapping tests
        // count on.
        k.SubpixelBits = 3;
        SetClipBox(0, 0, 128, 128);
        gc->RenderMode = GL_RENDER;
        gc->DrawColorBuffer = &gc->FrontBuffer;
        gc->FrontBuffer.Base.BufferOwner = gc;
        gc->DepthBufferObj.DepthBufferMax = 0x7FFFFF80u;
        gc->Attrib.Hints.PolygonSmoothHint = GL_DONT_CARE;
        gc->Span.RasterModeFlags = RasterRgba | RasterSmooth;
        ContextProcs& p = gc->Procs;
        p.SpanList.ProcessSpanProc = RecordSpan;
        // One recorder serves both entries, so a fragment is caught whichever of the two the
        // filler calls.
        p.FragmentProc = p.StoreFragmentProc = RecordFragment;
        Fragments.clear();
        Spans.clear();
    }
    void TearDown() override { std::free(gc); }

    // The box is half open: (10, 12, 25, 20) admits x from 10 to 34 and y from 12 to 31.
    void SetClipBox(int32_t x, int32_t y, int32_t w, int32_t h) {
        gc->ClipBox[0] = BiasInt + x;
        gc->ClipBox[1] = BiasInt + y;
        gc->ClipBox[2] = BiasInt + x + w;
        gc->ClipBox[3] = BiasInt + y + h;
    }
    // Resets the whole record, so a test must set colours, texture coordinates or eye z after this
    // call.
    VertexRecord* Place(int i, double x, double y, float z = 0.0f) {
        VertexRecord& v = vertices[i];
        v = VertexRecord{};
        v.Window[0] = Bias + float(x);
        v.Window[1] = Bias + float(y);
        v.Window[2] = z;
        v.InvW = 1.0f;
        v.Flags = 0x800;
        // Points into this same array element; a copy of the record still refers to the original's
        // colour.
        v.ColorPtr = v.FrontColor;
        for (int c = 0; c < 4; ++c) v.FrontColor[c] = 1.0f;
        // Keeps the position as given, before rounding to float and snapping; references built
        // from corners match the drawn triangle closely only when it lies on eighths.
        corners[i] = {x, y};
        return &v;
    }
    void Draw() {
        Fragments.clear();
        Spans.clear();
        FillTriangleSmooth(gc, &vertices[0], &vertices[1], &vertices[2]);
    }
    // Coverage per pixel: a fragment's alpha (its colour's alpha being 1),
    // 1 for each pixel of a span.
    std::map<Pixel, double> Covered() const {
        std::map<Pixel, double> covered;
        // Adding instead of assigning makes a pixel sent twice show up as too much coverage. Alpha
        // is coverage only in RGBA mode; colour index puts it elsewhere.
        for (const FragmentRecord& f : Fragments) covered[{f.x, f.y}] += f.color[3];
        for (const SpanRecord& s : Spans)
            for (int32_t i = 0; i < s.length; ++i) covered[{s.x + i, s.y}] += 1.0;
        return covered;
    }

    GLContext* gc = nullptr;
    VertexRecord vertices[3];
    Point corners[3];
};

// Sampling error: within a pixel each edge can miss by at most one sample
// per column of n, 1/n in all.
TEST_F(SmoothTriangles, CoverageFollowsTheAreaOfEachPixelInsideTheTriangle) {
    // The fixed seed keeps the triangles the same from run to run.
    std::mt19937 rng(7);
    // 16 to 480 eighths is 2 to 60 pixels, so every triangle fits in the 64 x 64 pixels compared
    // below.
    std::uniform_int_distribution<int> eighth(8 * 2, 8 * 60);
    for (GLenum hint : {GLenum(GL_NICEST), GLenum(GL_FASTEST), GLenum(GL_DONT_CARE)}) {
        // Samples per pixel side: 8 for GL_NICEST, 4 for the other two hints.
        const int n = hint == GL_NICEST ? 8 : 4;
        gc->Attrib.Hints.PolygonSmoothHint = hint;
        double errorSum = 0;
        int fringe = 0;
        for (int t = 0; t < 40; ++t) {
            // Vertices on the sub-pixel grid, so snapping moves none.
            for (int i = 0; i < 3; ++i) Place(i, eighth(rng) / 8.0, eighth(rng) / 8.0);
            // Leaves out triangles of less than 2 pixels' area, since Area2 is twice the area.
            if (std::fabs(Area2({corners[0], corners[1], corners[2]})) < 4) continue;
            Draw();
            const std::map<Pixel, double> covered = Covered();
            double total = 0;
            for (int32_t j = 0; j < 64; ++j)
                for (int32_t i = 0; i < 64; ++i) {
                    const double exact = ExactCoverage(corners, i, j);
                    const auto it = covered.find({i, j});
                    const double got = it == covered.end() ? 0.0 : it->second;
                    total += got;
                    // Three edges at 1/n each: 0.375 for the 8 x 8 grid, 0.75 for the 4 x 4 one.
                    ASSERT_LE(std::fabs(got - exact), 3.0 / n + 1e-6)
                        << "hint " << hint << " pixel " << i << "," << j << " triangle " << t;
                    // Only partly covered pixels enter the mean; full and empty ones would dilute
                    // it.
                    if (exact > 0 && exact < 1) errorSum += std::fabs(got - exact), ++fringe;
                }
            EXPECT_NEAR(total, std::fabs(Area2({corners[0], corners[1], corners[2]})) / 2, 0.05 * total + 1);
        }
        // On average far below the bound: a shift of the samples by half a
        // pixel would not be.
        EXPECT_LT(errorSum / fringe, 0.5 / n) << "hint " << hint;
    }
}

TEST_F(SmoothTriangles, AnEdgeThroughPixelCentresHalvesThemAndTheGridFollowsTheHint) {
    // Vertical edge at x = 10.5 and horizontal edge at y = 20.5: the pixels
    // they cross are half covered, the corner pixel a quarter.
    for (GLenum hint : {GLenum(GL_NICEST), GLenum(GL_FASTEST)}) {
        gc->Attrib.Hints.PolygonSmoothHint = hint;
        Place(0, 10.5, 20.5), Place(1, 40.5, 20.5), Place(2, 10.5, 50.5);
        Draw();
        const std::map<Pixel, double> covered = Covered();
        // Exact on both grids: 32 of 64 samples or 8 of 16; the corner pixel below gets 16 of 64
        // or 4 of 16.
        EXPECT_DOUBLE_EQ(covered.at({10, 30}), 0.5);
        EXPECT_DOUBLE_EQ(covered.at({20, 20}), 0.5);
        EXPECT_DOUBLE_EQ(covered.at({10, 20}), 0.25);
        EXPECT_DOUBLE_EQ(covered.at({11, 30}), 1.0);
        // Pixels that only touch the triangle must get no fragment at all, not one with zero
        // alpha.
        EXPECT_EQ(covered.count({9, 30}), 0u);
        EXPECT_EQ(covered.count({20, 19}), 0u);
        // The slanted edge: an 8 x 8 grid gives 64ths, a 4 x 4 one 16ths.
        bool finer = false;
        for (const FragmentRecord& f : Fragments) {
            const double n2 = hint == GL_NICEST ? 64 : 16;
            ASSERT_DOUBLE_EQ(std::round(f.color[3] * n2), f.color[3] * n2);
            // Looks for an alpha that a 4 x 4 grid cannot give: 5/64 times 16 is 1.25, not a whole
            // number.
            finer |= std::round(f.color[3] * 16) != f.color[3] * 16;
        }
        EXPECT_EQ(finer, hint == GL_NICEST);
    }
}

TEST_F(SmoothTriangles, VerticesSnapToTheNearestEighth) {
    // A float step below 20.5 and above 10.5, as the viewport transform
    // leaves them: the edges still halve the pixels they cross.
    gc->Attrib.Hints.PolygonSmoothHint = GL_NICEST;
    // One float step here is 1/2048 of a pixel. Rounding brings 20.4995 back to 20.5, while
    // cutting off to eighths would give 20.375 and cover pixel (20, 20) by 0.625.
    const float below = std::nextafter(Bias + 20.5f, 0.0f) - Bias, above = std::nextafter(Bias + 10.5f, 1e9f) - Bias;
    Place(0, above, below), Place(1, 40.5, below), Place(2, above, 50.5);
    Draw();
    const std::map<Pixel, double> covered = Covered();
    EXPECT_DOUBLE_EQ(covered.at({10, 30}), 0.5);
    EXPECT_DOUBLE_EQ(covered.at({20, 20}), 0.5);
    EXPECT_DOUBLE_EQ(covered.at({10, 20}), 0.25);
}

TEST_F(SmoothTriangles, TrianglesSharingAnEdgeAddUpToFullCoverage) {
    struct Case {
        double x0, y0, x1, y1;  // the square, split on its diagonal
        GLenum hint;
    };
    // Whole-number corners put the outer sides on pixel borders, so partial coverage can come only
    // from the diagonal.
    const Case cases[] = {{10, 10, 30, 25, GL_NICEST}, {5, 7, 26, 40, GL_FASTEST}, {3, 3, 60, 8, GL_DONT_CARE}};
    for (const Case& c : cases) {
        gc->Attrib.Hints.PolygonSmoothHint = c.hint;
        std::map<Pixel, double> total;
        Place(0, c.x0, c.y0), Place(1, c.x1, c.y0), Place(2, c.x1, c.y1);
        Draw();
        for (const auto& [p, v] : Covered()) total[p] += v;
        // This half runs along the diagonal in the opposite direction. A sample lying exactly on
        // it must count for one half only, or the sum misses 1 by a sample's share.
        Place(0, c.x0, c.y0), Place(1, c.x1, c.y1), Place(2, c.x0, c.y1);
        Draw();
        for (const auto& [p, v] : Covered()) total[p] += v;
        // A pixel neither half touched is inserted as 0 by the lookup and fails the comparison.
        for (int32_t j = int32_t(c.y0); j < int32_t(c.y1); ++j)
            for (int32_t i = int32_t(c.x0); i < int32_t(c.x1); ++i)
                ASSERT_DOUBLE_EQ((total[{i, j}]), 1.0) << i << "," << j;
        // The loop has looked up every pixel of the square, so a larger map means a pixel outside
        // it; the first case has 20 x 15 = 300.
        EXPECT_EQ(total.size(), size_t((c.x1 - c.x0) * (c.y1 - c.y0))) << "nothing outside the square";
    }
}

TEST_F(SmoothTriangles, NothingIsSentOutsideTheClipBox) {
    Place(0, 2.3, 1.7), Place(1, 60.1, 20.4), Place(2, 17.9, 55.2);
    Draw();
    const std::map<Pixel, double> whole = Covered();
    // The vertices stay as placed, so the second Draw differs from the first only in the box.
    SetClipBox(10, 12, 25, 20);
    Draw();
    const std::map<Pixel, double> clipped = Covered();
    EXPECT_FALSE(clipped.empty());
    for (const auto& [p, v] : clipped) {
        ASSERT_TRUE(p.first >= 10 && p.first < 35 && p.second >= 12 && p.second < 32) << p.first << "," << p.second;
        // Clipping may drop pixels but not change the coverage of those it keeps; at() throws if
        // the unclipped triangle lacked the pixel.
        ASSERT_DOUBLE_EQ(v, whole.at(p)) << p.first << "," << p.second;
    }
    // The other direction: no pixel inside the box may get lost.
    for (const auto& [p, v] : whole)
        if (p.first >= 10 && p.first < 35 && p.second >= 12 && p.second < 32)
            ASSERT_EQ(clipped.count(p), 1u) << p.first << "," << p.second;
}

TEST_F(SmoothTriangles, ASliverSendsOnlyFragmentsAndAZeroSnappedAreaNothing) {
    // Once snapped, the sliver is at most 0.375 pixel high, so it covers no pixel fully and leaves
    // nothing for a span.
    Place(0, 5.0, 5.0), Place(1, 50.0, 5.5), Place(2, 50.0, 5.9);
    Draw();
    EXPECT_TRUE(Spans.empty());
    EXPECT_FALSE(Fragments.empty());
    double total = 0;
    for (const FragmentRecord& f : Fragments) total += f.color[3];
    EXPECT_NEAR(total, 45 * 0.375 / 2, 1.0);  // 5.9 snaps to 5.875

    // All three on one eighth-pixel row once snapped.
    Place(0, 5.01, 10.01), Place(1, 50.0, 10.02), Place(2, 30.0, 10.05);
    // The y values all round to 10.0, as 10.05 x 8 = 80.4 goes to 80. The copies are for checking
    // that the filler leaves the caller's vertices untouched, snapped positions included.
    const VertexRecord before[3] = {vertices[0], vertices[1], vertices[2]};
    Draw();
    EXPECT_TRUE(Spans.empty());
    EXPECT_TRUE(Fragments.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&vertices[i], &before[i], sizeof before[i]), 0);
}

TEST_F(SmoothTriangles, ColourIndexCoverageGoesIntoTheLowFourBits) {
    gc->Span.RasterModeFlags = 0;  // colour index, flat
    Place(0, 10.5, 20.0), Place(1, 40.0, 20.0), Place(2, 10.5, 50.0);
    // Flat shading takes its colour from this vertex, and Place does not set the pointer.
    gc->ProvokingVertex = &vertices[2];
    vertices[2].FrontColor[0] = 37.0f;
    Draw();
    bool half = false;
    for (const FragmentRecord& f : Fragments) {
        // 37 is 32 + 5: coverage replaces the low four bits, so only the 32 remains of the index.
        ASSERT_EQ(int32_t(f.color[0]) & ~15, 32);
        if (f.x == 10 && f.y == 30) {
            EXPECT_EQ(f.color[0], 40.0f) << "half covered: 32 | 8";
            half = true;
        }
    }
    EXPECT_TRUE(half);
    // Fully covered pixels keep the index whole, low bits included.
    for (const SpanRecord& s : Spans) EXPECT_EQ(s.color[0], 37.0f);
}

TEST_F(SmoothTriangles, FragmentsAndSpansCarryThePlaneValuesInsideTheirPixels) {
    Place(0, 4.25, 3.5, 1000.0f), Place(1, 55.75, 12.125, 9000.0f), Place(2, 20.5, 58.0, 50000.0f);
    const double red[3] = {0.0, 200.0, 40.0}, depth[3] = {1000.0, 9000.0, 50000.0};
    for (int i = 0; i < 3; ++i) vertices[i].FrontColor[0] = float(red[i]);
    gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterDepthTestHw;
    Draw();
    // Weighs the three corner values by solving for the point's barycentric weights; at corner 1,
    // w1 is 1 and w2 is 0. It also extends beyond the triangle, which the outer corners of fringe
    // pixels need.
    auto plane = [&](const double value[3], double x, double y) {
        const double x0 = corners[0].x, y0 = corners[0].y, x1 = corners[1].x - x0, y1 = corners[1].y - y0;
        const double x2 = corners[2].x - x0, y2 = corners[2].y - y0;
        const double d = x1 * y2 - x2 * y1;
        const double w1 = ((x - x0) * y2 - x2 * (y - y0)) / d, w2 = (x1 * (y - y0) - (x - x0) * y1) / d;
        return value[0] * (1 - w1 - w2) + value[1] * w1 + value[2] * w2;
    };
    ASSERT_FALSE(Fragments.empty());
    for (const FragmentRecord& f : Fragments) {
        // Somewhere inside the pixel: between the plane's values at its corners.
        double lo = 1e30, hi = -1e30, zlo = 1e30, zhi = -1e30;
        // A plane takes its extremes over a square at the square's corners, so four points bound
        // every sample position in the pixel.
        for (double dx : {0.0, 1.0})
            for (double dy : {0.0, 1.0}) {
                const double r = plane(red, f.x + dx, f.y + dy), z = plane(depth, f.x + dx, f.y + dy);
                lo = std::min(lo, r), hi = std::max(hi, r), zlo = std::min(zlo, z), zhi = std::max(zhi, z);
            }
        EXPECT_GE(f.color[0], lo - 1e-3) << f.x << "," << f.y;
        EXPECT_LE(f.color[0], hi + 1e-3) << f.x << "," << f.y;
        // The recorded depth is an integer, hence the floor and one step of slack on both sides.
        EXPECT_GE(double(f.z), std::floor(zlo) - 1) << f.x << "," << f.y;
        EXPECT_LE(double(f.z), zhi + 1) << f.x << "," << f.y;
    }
    ASSERT_FALSE(Spans.empty());
    // Whole pixels are held to the plane's value at their centre, much tighter than the range
    // allowed to the fringe.
    for (const SpanRecord& s : Spans)
        EXPECT_NEAR(s.color[0], plane(red, s.x + 0.5, s.y + 0.5), 0.01) << "span at " << s.x << "," << s.y;
}

TEST_F(SmoothTriangles, PolygonOffsetMovesTheFringeLikeTheInterior) {
    gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterDepthTestHw | RasterPolygonOffset;
    gc->Attrib.Enable.EnableFlags |= EnablePolygonOffsetFill;
    // 4 units times the resolution 256 add 1024, which makes 101024 of 100000. With equal depths
    // at all corners the slope adds nothing.
    gc->Attrib.Polygon.PolygonOffsetUnits = 4.0f;
    gc->DepthBufferObj.PolygonOffsetResolution = 256.0f;
    Place(0, 3.3, 2.6, 100000.0f), Place(1, 40.2, 9.7, 100000.0f), Place(2, 12.9, 30.1, 100000.0f);
    Draw();
    ASSERT_FALSE(Spans.empty());
    ASSERT_FALSE(Fragments.empty());
    // Interior and fringe must land on the same depth, or the outline would separate from its
    // triangle in a depth test.
    for (const SpanRecord& s : Spans) ASSERT_EQ(s.z, 101024) << s.x << "," << s.y;
    for (const FragmentRecord& f : Fragments) ASSERT_EQ(f.z, 101024u) << f.x << "," << f.y;
}

struct TextureCall {
    float s, t, lod;
};
// Draw does not empty this one; a test has to clear it before each Draw.
std::vector<TextureCall> TextureCalls;
void RecordTexture(GLContext*, float* color, float s, float t, float lod) {
    TextureCalls.push_back({s, t, lod});
    // A marker that no vertex colour here has, showing that the looked-up colour reaches the
    // stored fragment.
    color[1] = 77.0f;
}

TEST_F(SmoothTriangles, FringeFragmentsAreTexturedInsideTheirPixelsWithTheSpansQGuard) {
    gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterTexture;
    gc->Procs.TextureProc = RecordTexture;
    Place(0, 4.25, 3.5), Place(1, 55.75, 12.125), Place(2, 20.5, 58.0);
    // s and t are the window position over 64, q is 2 everywhere.
    for (VertexRecord& v : vertices) {
        // At x = 32 this is 1; divided by q = 2 it gives s = 0.5, and times 64 the window x again.
        v.Tex[0] = 2.0f * (v.Window[0] - Bias) / 64.0f;
        v.Tex[1] = 2.0f * (v.Window[1] - Bias) / 64.0f;
        v.Tex[3] = 2.0f;
    }
    TextureCalls.clear();
    Draw();
    ASSERT_FALSE(Fragments.empty());
    // One lookup per fragment, in the same order, lets index i pair them. Spans add none, because
    // their stage is replaced by the recorder.
    ASSERT_EQ(TextureCalls.size(), Fragments.size());
    for (size_t i = 0; i < Fragments.size(); ++i) {
        const FragmentRecord& f = Fragments[i];
        EXPECT_EQ(f.color[1], 77.0f) << "the textured colour is stored";
        EXPECT_GE(TextureCalls[i].s * 64, f.x - 1e-3) << f.x;
        EXPECT_LE(TextureCalls[i].s * 64, f.x + 1 + 1e-3) << f.x;
        EXPECT_GE(TextureCalls[i].t * 64, f.y - 1e-3) << f.y;
        EXPECT_LE(TextureCalls[i].t * 64, f.y + 1 + 1e-3) << f.y;
    }
    // q at or below zero looks up (0, 0) as the span stage does.
    for (VertexRecord& v : vertices) v.Tex[3] = -1.0f;
    TextureCalls.clear();
    Draw();
    ASSERT_FALSE(TextureCalls.empty());
    for (const TextureCall& c : TextureCalls) {
        // Without the guard, dividing by q = -1 would give negative coordinates instead of 0.
        EXPECT_EQ(c.s, 0.0f);
        EXPECT_EQ(c.t, 0.0f);
        EXPECT_EQ(c.lod, 0.0f);
    }
}

TEST_F(SmoothTriangles, FringeFragmentsAreFoggedByTheEyeZInsideTheirPixels) {
    gc->Span.RasterModeFlags = RasterRgba | RasterSmooth | RasterFogFragment;
    FogAttribs& fog = gc->Attrib.Fog;
    fog.FogMode = GL_LINEAR;
    fog.FogStart = 0.0f;
    fog.FogEnd = 100.0f;
    // Has to match 1 / (FogEnd - FogStart), here 1 / 100, as the context is filled by hand.
    fog.FogEndMinusStartRecip = 0.01f;
    Place(0, 4.25, 3.5), Place(1, 55.75, 12.125), Place(2, 20.5, 58.0);
    // Eye z = -x, red 200 fogged toward black: red = 200 (100 - x) / 100.
    for (VertexRecord& v : vertices) {
        // Ties the fog distance to the window x, so a fragment's red tells where in its pixel the
        // eye z was taken.
        v.Eye[2] = -(v.Window[0] - Bias);
        v.FrontColor[0] = 200.0f;
    }
    Draw();
    ASSERT_FALSE(Fragments.empty());
    for (const FragmentRecord& f : Fragments) {
        // For pixel x = 30 the distance lies between 30 and 31, so red must lie between 138 and
        // 140.
        EXPECT_GE(f.color[0], 2.0f * (99 - f.x) - 1e-3) << f.x;
        EXPECT_LE(f.color[0], 2.0f * (100 - f.x) + 1e-3) << f.x;
    }
}

TEST_F(SmoothTriangles, TheStippleDropsFringeFragmentsOfItsClearBits) {
    // The highest bit of a word is column 0, so the pattern 1010 keeps columns 0, 2, 4 and so on.
    for (uint32_t& word : gc->PolygonStippleWords) word = 0xAAAAAAAAu;  // even columns kept
    gc->Span.RasterModeFlags |= RasterPolygonStipple;
    Place(0, 3.3, 2.6), Place(1, 40.2, 9.7), Place(2, 12.9, 30.1);
    Draw();
    ASSERT_FALSE(Fragments.empty());
    for (const FragmentRecord& f : Fragments) ASSERT_EQ(f.x & 1, 0) << f.x;
    // Rows count from the window's bottom on a drawable stored top-down.
    gc->YInverted = 1;
    // Only odd rows are kept. With height 128, y = 2 is row 125 and stays, while y = 3 is row 124
    // and goes; counting from the top would keep the opposite rows.
    for (int r = 0; r < 32; ++r) gc->PolygonStippleWords[r] = (r & 1) ? 0xFFFFFFFFu : 0;
    Draw();
    ASSERT_FALSE(Fragments.empty());
    for (const FragmentRecord& f : Fragments) ASSERT_EQ((128 - 1 - f.y) & 1, 1) << f.y;
}

// Through the front library on a 32-bit screen: white over black with
// alpha blending shows each pixel's coverage; the scissor box holds it.
class SmoothPolygonsOnTheScreen : public ::testing::Test, protected SceneWindow<SmoothGl> {
protected:
    static constexpr int X = 40, Y = 30, Width = 160, Height = 120;
    // With 32 bits a colour channel has 255 steps, fine enough to read coverage from it.
    void SetUp() override { OpenScene(X, Y, Width, Height, 32); }
    void TearDown() override { CloseScene(); }
    // Takes y from the window's bottom, as GL does, and turns it into a screen row counted from
    // the top. The low byte alone will do, since white over black leaves the channels equal.
    static double Level(const platform::ScreenImage& screen, int x, int y) {
        return double(screen.At(X + x, Y + Height - 1 - y) & 0xFF) / 255.0;
    }
};

TEST_F(SmoothPolygonsOnTheScreen, BlendedCoverageShowsInsideTheScissorBoxOnly) {
    // Stored in the member so that CloseScene deletes the context if an assertion ends the test
    // early.
    context = gl.wglCreateContext(dc);
    ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    // One unit per pixel makes vertex coordinates window coordinates, so ExactCoverage can take
    // the same points.
    gl.Ortho(0, Width, 0, Height, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.ClearColor(0, 0, 0, 0);
    // Comes before the scissor test is enabled, so the area outside the box is black too and can
    // be checked for stray pixels.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Enable(GL_BLEND);
    // White at alpha a over black leaves a, which makes brightness equal to coverage.
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Enable(GL_POLYGON_SMOOTH);
    gl.Hint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    gl.Enable(GL_SCISSOR_TEST);
    // The box covers x 10 to 109 and y 10 to 99, while the triangle reaches 130.25 and 110.75, so
    // it is cut on two sides.
    gl.Scissor(10, 10, 100, 90);
    const Point tri[3] = {{20.5, 15.5}, {130.25, 15.5}, {20.5, 110.75}};
    gl.Color4f(1, 1, 1, 1);
    gl.Begin(GL_TRIANGLES);
    for (const Point& p : tri) gl.Vertex2f(float(p.x), float(p.y));
    gl.End();
    // Also deletes the context, so no GL call may follow.
    const platform::ScreenImage screen = SwapAndReadScreen();
    // The tolerance of one and a half colour steps leaves room for rounding: 0.5 would be level
    // 127.5.
    EXPECT_NEAR(Level(screen, 20, 50), 0.5, 1.5 / 255) << "the edge through the pixel centres";
    EXPECT_NEAR(Level(screen, 60, 15), 0.5, 1.5 / 255);
    EXPECT_NEAR(Level(screen, 20, 15), 0.25, 1.5 / 255);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const bool inBox = x >= 10 && x < 110 && y >= 10 && y < 100;
            // Compared with the true area, so the tolerance is the three-edge bound of the 8 x 8
            // grid plus the colour rounding.
            const double want = inBox ? ExactCoverage(tri, x, y) : 0.0;
            ASSERT_NEAR(Level(screen, x, y), want, 3.0 / 8 + 1.5 / 255) << x << "," << y;
        }
}

}  // namespace
