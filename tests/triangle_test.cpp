// Triangles on the software path: which pixels a fill covers (against a
// point-sampling reference), facing and culling, the colours flat and
// two-sided shading pick, the start values and steps handed to the span
// driver, polygon offset, the point and line polygon modes with their edge
// flags, and the drawing lock. The span driver, the point and the line
// procedures are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "raster/fill_triangle.h"
#include "raster/fill_triangle_smooth.h"
#include "raster/software_pickers.h"
#include "raster/triangles.h"

namespace {

// Window positions in the vertices carry this offset. Floats between 4096 and 8192 are 1/2048
// apart, so Place(0, 3.3f, ...) stores a slightly rounded position. The expected values are
// therefore worked out from the stored Window coordinates where positions are not exact in binary,
// and not from the literals in a test.
constexpr float Bias = 6144.0f;
// The same offset for the integer span coordinates and the clip box. It has to stay equal to Bias,
// because expected pixels come from one and recorded pixels from the other.
constexpr int32_t BiasInt = 6144;

using Pixel = std::pair<int32_t, int32_t>;  // x, y without the bias
using Coverage = std::map<Pixel, int>;      // times each pixel was sent

// A copy by value of what the span driver would see. The walk hands its values over in the one
// Span state of the context, so a test that looks at a whole triangle afterwards needs the values
// of each span kept apart.
struct SpanRecord {
    int32_t x, y, length, z;
    float color[4];
    float tex[4];
    float fog;
    float offsetZ, clampDistance, rangeDistance;
    int32_t boundBehind, boundAhead;
    ColorBuffer* target;
};
// At namespace scope because the recorder goes into a plain function pointer slot and cannot reach
// the fixture. SetUp empties it. A test that draws several times clears it itself, unless it wants
// the spans of several triangles together, as the mesh test does.
std::vector<SpanRecord> Spans;

void RecordSpan(GLContext* gc) {
    const SpanState& s = gc->Span;
    // The initialiser is positional, so its order must follow the members of SpanRecord. The two
    // empty braces stand for color and tex, which are arrays and are copied in below.
    SpanRecord r{s.SpanX,
                 s.SpanY,
                 s.SpanLength,
                 s.SpanZ,
                 {},
                 {},
                 s.SpanFog,
                 s.OffsetZ,
                 s.OffsetClampDistance,
                 s.OffsetRangeDistance,
                 s.OffsetBoundBehind,
                 s.OffsetBoundAhead,
                 s.SpanTarget};
    std::memcpy(r.color, s.SpanColor, sizeof r.color);
    std::memcpy(r.tex, s.SpanTex, sizeof r.tex);
    Spans.push_back(r);
}

// A point or an edge as the polygon modes hand them on, with the colour the
// vertices showed at the time.
struct PrimitiveCall {
    // The pointer tells which vertex was handed on, by its distance from the start of the
    // fixture's array. Colours are copied instead of being read later through it, since the colour
    // pointers are expected to be back in place once the draw returns.
    VertexRecord* a;
    VertexRecord* b;  // null for a point
    float colorA[4], colorB[4];
    // Kept for the first vertex alone. With every edge flag set, each vertex starts one edge, so
    // the three calls of a triangle still show all three packed colours.
    uint32_t packedA;
};
std::vector<PrimitiveCall> Primitives;

// Reads the colour through ColorPtr, not from FrontColor, because that pointer is how the chosen
// face and the flat colour reach a point or line procedure. colorB stays zero for a point.
void RecordPoint(GLContext*, VertexRecord* v) {
    PrimitiveCall call{v, nullptr, {}, {}, v->PackedColor};
    std::memcpy(call.colorA, v->ColorPtr, sizeof call.colorA);
    Primitives.push_back(call);
}

void RecordLine(GLContext*, VertexRecord* a, VertexRecord* b) {
    PrimitiveCall call{a, b, {}, {}, a->PackedColor};
    std::memcpy(call.colorA, a->ColorPtr, sizeof call.colorA);
    std::memcpy(call.colorB, b->ColorPtr, sizeof call.colorB);
    Primitives.push_back(call);
}

// Counts instead of merely marking pixels, so an overlap is visible. Spans of length 2 at x = 3
// and length 1 at x = 4 in one row give pixel 4 the count 2, which no longer equals a reference
// made of ones.
Coverage CoverageOf(const std::vector<SpanRecord>& spans) {
    Coverage covered;
    for (const SpanRecord& s : spans)
        for (int32_t i = 0; i < s.length; ++i) ++covered[{s.x + i - BiasInt, s.y - BiasInt}];
    return covered;
}

// The reference: pixel (i, j) is covered when its centre (i + 0.5, j + 0.5)
// has yLow < cy <= yHigh and, on its row, left edge < cx <= right edge, all
// in double precision from the vertices' coordinates. ties counts centres
// lying exactly on an edge; nearTie is set when some centre is closer to an
// edge than tolerance without being on it.
struct Reference {
    Coverage covered;
    int ties = 0;
    bool nearTie = false;
};

// Sorts the vertices by y into A, B and C, so that A to C spans all rows and A to B or B to C
// bounds the other side. For (2.5, 1.5), (6.5, 1.5), (2.5, 5.5) the row j = 2 has cy = 2.5 and
// edges at 2.5 and 5.5. The centres 3.5, 4.5 and 5.5 are inside, which gives pixels 3 to 5, and
// both edges count as ties.
Reference PointSample(const VertexRecord* const v[3], double tolerance) {
    struct P {
        double x, y;
    } p[3];
    // Converting before subtracting keeps the stored position exact. The reference then samples
    // the very triangle the rasteriser receives, rounding by the bias included.
    for (int i = 0; i < 3; ++i) p[i] = {double(v[i]->Window[0]) - Bias, double(v[i]->Window[1]) - Bias};
    // The order of two vertices with equal y does not matter: swapping them exchanges the long and
    // the short edge, and min and max below sort out which one is left.
    std::sort(p, p + 3, [](const P& l, const P& r) { return l.y < r.y; });
    const P &A = p[0], &B = p[1], &C = p[2];
    // The division cannot be by zero for the rows that get here. A.y < cy <= C.y holds for the
    // long edge, A.y < cy <= B.y where A to B is chosen, and B.y < cy <= C.y where B to C is.
    auto at = [](const P& from, const P& to, double y) {
        return from.x + (y - from.y) * (to.x - from.x) / (to.y - from.y);
    };
    Reference ref;
    // Measures how far an edge is from the nearest pixel centre along the row. An edge at 3.5
    // gives d = 0 and is a tie. One at 3.501 gives about 0.001, which is a near tie for a
    // tolerance of 0.002. With a tolerance of 0 nearTie stays false.
    auto check = [&](double edge) {
        const double d = edge - 0.5 - std::round(edge - 0.5);
        if (d == 0.0)
            ++ref.ties;
        else if (std::fabs(d) < tolerance)
            ref.nearTie = true;
    };
    // The loop goes one row further than needed at both ends, and the test on cy decides. The
    // bounds can thus be rounded loosely without changing the result.
    for (int32_t j = int32_t(std::floor(A.y)) - 1; j <= int32_t(std::ceil(C.y)) + 1; ++j) {
        const double cy = j + 0.5;
        if (!(A.y < cy && cy <= C.y)) continue;
        const double longEdge = at(A, C, cy);
        const double shortEdge = cy <= B.y ? at(A, B, cy) : at(B, C, cy);
        const double left = std::min(longEdge, shortEdge), right = std::max(longEdge, shortEdge);
        check(left);
        check(right);
        // Generous by a pixel on both sides for the same reason as the rows. The half-open test on
        // cx settles membership, so a row whose two edges meet in one point covers nothing.
        for (int32_t i = int32_t(std::floor(left)) - 1; i <= int32_t(std::ceil(right)) + 1; ++i) {
            const double cx = i + 0.5;
            if (left < cx && cx <= right) ++ref.covered[{i, j}];
        }
    }
    return ref;
}

// Six decimals are enough to recover a position exactly, as the stored coordinates are multiples
// of 1/2048, so a failing triangle can be rebuilt from the message.
std::string Describe(const VertexRecord* const v[3]) {
    std::string s;
    for (int i = 0; i < 3; ++i)
        s += "(" + std::to_string(v[i]->Window[0] - Bias) + ", " + std::to_string(v[i]->Window[1] - Bias) + ") ";
    return s;
}

// Barycentric interpolation of per-vertex values at (x, y), unbiased.
double Interpolate(const VertexRecord* const v[3], const double value[3], double x, double y) {
    const double x0 = v[0]->Window[0] - Bias, y0 = v[0]->Window[1] - Bias;
    const double x1 = v[1]->Window[0] - Bias, y1 = v[1]->Window[1] - Bias;
    const double x2 = v[2]->Window[0] - Bias, y2 = v[2]->Window[1] - Bias;
    // Twice the signed area. Its sign cancels in w1 and w2, so either winding gives the same
    // weights. It must not be zero, and the tests that interpolate use triangles with area. At
    // vertex 1 the numerator of w1 equals area, so w1 = 1 and w2 = 0 and the result is value[1].
    const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    const double w1 = ((x - x0) * (y2 - y0) - (x2 - x0) * (y - y0)) / area;
    const double w2 = ((x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)) / area;
    return value[0] * (1 - w1 - w2) + value[1] * w1 + value[2] * w2;
}

// A context with the software triangle path and recorders in its slots:
// counter-clockwise front faces on an upright drawable, nothing culled,
// both faces filled, colours and depth in buffer units as given.
class Triangles : public ::testing::Test {
protected:
    void SetUp() override {
        // The zeroed memory is part of the setup: enable bits, lock depth, batch counters and the
        // other fields not set below start at 0. Memory from calloc has to go back through free,
        // as TearDown does.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextConstants& k = gc->Constants;
        k.WindowBiasX = k.WindowBiasY = BiasInt;
        k.WindowBiasXf = k.WindowBiasYf = Bias;
        k.WindowWidth = k.WindowHeight = 128;
        // A scale of one leaves depth and colours as the vertices hold them. Tests that compare
        // buffer units put larger scales here before drawing.
        k.DepthToBufferScale = 1.0f;
        k.ColorToBufferScale = {1.0f, 1.0f, 1.0f, 1.0f};
        // The box is half open: the first two entries are the lowest x and y inside, the last two
        // the first x and y outside. Here that is pixels 0 to 127 in both directions once the bias
        // is taken off.
        gc->ClipBox[0] = gc->ClipBox[1] = BiasInt;
        gc->ClipBox[2] = gc->ClipBox[3] = BiasInt + 128;
        gc->RenderMode = GL_RENDER;
        gc->DrawColorBuffer = &gc->FrontBuffer;
        PolygonAttribs& polygon = gc->Attrib.Polygon;
        polygon.PolygonModeFront = polygon.PolygonModeBack = GL_FILL;
        polygon.FrontFace = GL_CCW;
        // Without RasterCullFace in the raster word this mode has no effect, which is how "nothing
        // culled" is meant.
        polygon.CullFaceMode = GL_BACK;
        gc->Attrib.Hints.FogHint = GL_DONT_CARE;
        // Comes after the polygon modes and hints, since the picker chooses from the state it
        // finds. Tests that change modes, hints or enable bits likewise call SetRaster afterwards.
        SetRaster(RasterRgba);
        ContextProcs& p = gc->Procs;
        // Tests call SetRaster again once these are in place, so the recorders depend on the
        // triangle picker leaving these three slots alone.
        p.SpanList.ProcessSpanProc = RecordSpan;
        p.RenderPointProc = RecordPoint;
        p.RenderLineProc = RecordLine;
        Spans.clear();
        Primitives.clear();
    }
    void TearDown() override { std::free(gc); }

    // The raster mode word and the triangle picker's choices for it.
    void SetRaster(uint32_t raster) {
        // The word must be stored before the pick, because PickTriangleProcs is given nothing but
        // the context to read it from.
        gc->Span.RasterModeFlags = raster;
        PickTriangleProcs(gc);
    }
    // Builds the vertex anew, so colours, fog, texture coordinates or flags have to be set after
    // this call; anything set earlier is lost. Place(0, 2.5f, 1.5f) stores 6146.5 and 6145.5. The
    // returned pointer lets a test place and draw, or place and adjust, in one expression.
    VertexRecord* Place(int i, float x, float y, float z = 0.0f) {
        VertexRecord& v = vertices[i];
        v = VertexRecord{};
        v.Window[0] = Bias + x;
        v.Window[1] = Bias + y;
        v.Window[2] = z;
        v.InvW = 1.0f;
        // Shares no bit with the needs 0x4, 0x1009 and 0x100a of the completion test, so there a
        // fresh vertex still lacks everything it can be asked for.
        v.Flags = 0x800;
        v.EdgeFlag = 1;
        // Points into the record itself. A VertexRecord copied elsewhere would still point at the
        // colours of the original.
        v.ColorPtr = v.FrontColor;
        return &v;
    }
    // Goes through the slot the picker filled, so a test exercises the choice of procedure
    // together with the procedure. The order of the arguments is the winding.
    void Draw(VertexRecord* a, VertexRecord* b, VertexRecord* c) { gc->Procs.RenderTriangleProc(gc, a, b, c); }
    void Draw() { Draw(&vertices[0], &vertices[1], &vertices[2]); }

    GLContext* gc = nullptr;
    VertexRecord vertices[3];
};

// --- Coverage -------------------------------------------------------------------

TEST_F(Triangles, RandomTrianglesCoverWhatPointSamplingCovers) {
    struct Case {
        const char* what;
        float extent;   // vertices within a square of this side
        float minArea;  // in pixels, to stay clear of degenerate slivers
    } cases[] = {{"tiny", 3.0f, 0.25f}, {"small", 10.0f, 2.0f}, {"large", 90.0f, 20.0f}};
    // The output of mt19937 for a seed is fixed by the C++ standard, so every run draws the same
    // triangles. The library's distributions are not fixed that way, hence the conversion by hand
    // in unit.
    std::mt19937 rng(20240611);
    // Keeps 24 bits, which a float holds exactly, and scales them into [0, 1). The largest result
    // is 16777215/16777216, so 1 is not reached.
    auto unit = [&] { return float(rng() >> 8) * (1.0f / 16777216.0f); };
    for (const Case& c : cases) {
        int drawn = 0, tried = 0;
        // Rejected triangles count as tried but not as drawn. The limit on tries stops the loop if
        // nearly everything were rejected, and the check after it then reports that fewer than 300
        // were compared.
        while (drawn < 300 && ++tried < 5000) {
            // Keeps the vertices between 2 and 122, inside the clip box of 0 to 128, so that
            // clipping cannot alter the coverage. For an extent of 90 the corner lies between 2
            // and 32.
            const float ox = 2.0f + unit() * (120.0f - c.extent), oy = 2.0f + unit() * (120.0f - c.extent);
            for (int i = 0; i < 3; ++i) Place(i, ox + unit() * c.extent, oy + unit() * c.extent);
            const VertexRecord* const v[3] = {&vertices[0], &vertices[1], &vertices[2]};
            const double area =
                std::fabs(double(v[1]->Window[0] - v[0]->Window[0]) * (v[2]->Window[1] - v[0]->Window[1]) -
                          double(v[2]->Window[0] - v[0]->Window[0]) * (v[1]->Window[1] - v[0]->Window[1])) /
                2;
            if (area < c.minArea) continue;
            // The walk steps in single precision from biased positions; a centre
            // within 1/500 of a pixel of an edge could go either way.
            const Reference ref = PointSample(v, 0.002);
            // Skipped because the reference has no firm answer there: a rounding difference in the
            // walk could move the edge to the other side of that centre.
            if (ref.nearTie) continue;
            ++drawn;
            // The whole record is compared byte by byte, including the colour pointer and fields
            // the fill has no reason to touch. Copying with memcpy carries padding bytes along, so
            // they cannot cause a false difference.
            VertexRecord before[3];
            std::memcpy(before, vertices, sizeof before);
            Spans.clear();
            Draw();
            // Comparing the maps finds missing and extra pixels as well as pixels sent twice.
            // ASSERT ends the test at the first bad triangle instead of reporting hundreds.
            ASSERT_EQ(CoverageOf(Spans), ref.covered) << c.what << ": " << Describe(v);
            ASSERT_EQ(std::memcmp(before, vertices, sizeof before), 0) << c.what << ": the vertices came back changed";
        }
        EXPECT_EQ(drawn, 300) << c.what;
    }
}

TEST_F(Triangles, CentresOnTheLeftEdgeAndLowestRowAreOutsideOnTheRightEdgeAndHighestRowInside) {
    // Vertices on half and quarter pixels with slopes exact in binary, so
    // every tie is exact for the rasteriser too.
    struct Case {
        // A worked row from "slope one both sides": at cy = 3.5 the edges are at 9.5 and 11.5, so
        // pixels 10 and 11 are covered and pixel 9, whose centre lies on the left edge, is not. In
        // "vertical right, horizontal top" the row with cy = 5.5 equals the highest y and is
        // covered, as pixels 3 to 6.
        const char* what;
        float v[3][2];
    } cases[] = {
        {"vertical left, horizontal bottom", {{2.5f, 1.5f}, {6.5f, 1.5f}, {2.5f, 5.5f}}},
        {"vertical right, horizontal top", {{6.5f, 1.5f}, {6.5f, 5.5f}, {2.5f, 5.5f}}},
        {"slope one both sides", {{10.5f, 2.5f}, {14.5f, 6.5f}, {6.5f, 6.5f}}},
        {"slopes 2, -7/4 and 1/8", {{3.5f, 0.5f}, {11.5f, 4.5f}, {4.5f, 8.5f}}},
        {"quarter slopes", {{20.5f, 3.5f}, {21.5f, 7.5f}, {19.5f, 11.5f}}},
        {"apex on a centre", {{30.5f, 10.5f}, {34.5f, 2.5f}, {26.5f, 2.5f}}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) Place(i, c.v[i][0], c.v[i][1]);
        const VertexRecord* const v[3] = {&vertices[0], &vertices[1], &vertices[2]};
        // A tolerance of zero turns off the near-tie test, as these cases are meant to lie on
        // edges. The check on ties guards the data: a case edited so that no centre meets a left
        // or right edge would otherwise pass without testing the rule.
        const Reference ref = PointSample(v, 0.0);
        ASSERT_GT(ref.ties, 0) << c.what << " puts no centre on an edge";
        Spans.clear();
        Draw();
        EXPECT_EQ(CoverageOf(Spans), ref.covered) << c.what;
    }

    // The square [2.5, 6.5] x [1.5, 5.5] as two triangles: centres x = 3.5 ..
    // 6.5 and y = 2.5 .. 5.5, each pixel once, the diagonal's included.
    Spans.clear();
    // The compiler may evaluate the three Place calls in any order, which is harmless because each
    // writes its own vertex. In the row with cy = 2.5 the diagonal is at 3.5. It is the left edge
    // here, giving pixels 4 to 6, and the right edge of the second triangle, which adds pixel 3.
    Draw(Place(0, 2.5f, 1.5f), Place(1, 6.5f, 1.5f), Place(2, 6.5f, 5.5f));
    Draw(Place(0, 2.5f, 1.5f), Place(1, 6.5f, 5.5f), Place(2, 2.5f, 5.5f));
    Coverage square;
    for (int32_t y = 2; y <= 5; ++y)
        for (int32_t x = 3; x <= 6; ++x) square[{x, y}] = 1;
    EXPECT_EQ(CoverageOf(Spans), square);
}

TEST_F(Triangles, AMeshDrawsEveryPixelOnceAcrossItsSharedEdges) {
    // A 12 x 12 grid over [0.25, 48.25]^2 whose inner vertices are moved at
    // random (too little for a triangle to fold over); every cell is cut
    // along one of its diagonals. Pixel (i, j) lies inside exactly when
    // 0.25 < i + 0.5 <= 48.25, likewise for j.
    constexpr int N = 12;
    // Step 4 over 12 cells from 0.25 ends at 48.25. No pixel centre lies on the straight outline,
    // so the expected square does not depend on the tie rule.
    constexpr float Step = 4.0f, Origin = 0.25f;
    std::mt19937 rng(77);
    // Yields offsets from -0.6 up to just under 0.6, small against the cell size of 4.
    auto jitter = [&] { return (float(rng() >> 8) * (1.0f / 16777216.0f) - 0.5f) * 1.2f; };
    float gx[N + 1][N + 1], gy[N + 1][N + 1];
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
            // Border vertices stay where they are. Moving one would bend the outline, and the
            // expected coverage would no longer be a plain square.
            const bool inner = i > 0 && i < N && j > 0 && j < N;
            gx[j][i] = Origin + Step * i + (inner ? jitter() : 0.0f);
            gy[j][i] = Origin + Step * j + (inner ? jitter() : 0.0f);
        }
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            // Neighbouring triangles read the same grid entries, so the ends of a shared edge are
            // bit for bit equal. Drawing every pixel once can be demanded only under that
            // condition.
            auto put = [&](int k, int di, int dj) { return Place(k, gx[j + dj][i + di], gy[j + dj][i + di]); };
            // The cutting diagonal alternates like a chessboard: cells with an odd sum are cut
            // from (0, 0) to (1, 1), the others from (1, 0) to (0, 1). Shared edges thus occur
            // with both kinds of slope, and all triangles keep one winding.
            if ((i + j) % 2) {
                Draw(put(0, 0, 0), put(1, 1, 0), put(2, 1, 1));
                Draw(put(0, 0, 0), put(1, 1, 1), put(2, 0, 1));
            } else {
                Draw(put(0, 0, 0), put(1, 1, 0), put(2, 0, 1));
                Draw(put(0, 1, 0), put(1, 1, 1), put(2, 0, 1));
            }
        }
    Coverage expected;
    // Pixel 0 has its centre at 0.5 > 0.25 and pixel 47 at 47.5 <= 48.25, while 48.5 is outside.
    // That makes 48 pixels in each direction.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 48; ++x) expected[{x, y}] = 1;
    const Coverage got = CoverageOf(Spans);
    // The two counts say in one number what kind of fault there is before the comparison of the
    // full maps prints its long difference. That comparison also catches pixels outside the
    // square, which neither count sees.
    int twice = 0, missing = 0;
    for (const auto& [pixel, count] : got) twice += count > 1;
    for (const auto& [pixel, count] : expected) missing += !got.count(pixel);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(got, expected);
}

TEST_F(Triangles, RowsOutsideTheClipBoxAreNotSent) {
    // The triangle reaches from y = 0 to 20, so rows on both sides of the box would be sent
    // without clipping. The upper bound 9 is exclusive, which leaves rows 5 to 8 with one span
    // each.
    gc->ClipBox[1] = BiasInt + 5;
    gc->ClipBox[3] = BiasInt + 9;
    Draw(Place(0, 1.0f, 0.0f), Place(1, 20.0f, 0.0f), Place(2, 1.0f, 20.0f));
    std::vector<int32_t> rows;
    for (const SpanRecord& s : Spans) rows.push_back(s.y - BiasInt);
    EXPECT_EQ(rows, (std::vector<int32_t>{5, 6, 7, 8}));
}

// Rows wider than the span arrays: a span holds the row's first
// SpanMaxPixels pixels and ends at the box's right side; one that starts
// left of the box is sent when it reaches into it. The triangle
// (x0, 0), (x0 + 4000, 0), (x0, 8) covers x0 .. x0 + 3749 - 500 j in row j.
TEST_F(Triangles, WideRowsHoldTheSpanArraysFirstPixelsAndEndAtTheBox) {
    const struct {
        const char* what;
        int32_t x0, boxRight;
    } cases[] = {
        {"inside the box", 0, 5000},
        {"cut by the right side", 0, 3000},
        {"starting left of the box", -1000, 5000},
        {"starting left and cut on the right", -1000, 1500},
    };
    SetRaster(RasterRgba);
    for (const auto& c : cases) {
        // Moves the right side alone. The left side stays at 0, so the cases with x0 = -1000 start
        // outside the box.
        gc->ClipBox[2] = BiasInt + c.boxRight;
        const float x0 = float(c.x0);
        Spans.clear();
        Draw(Place(0, x0, 0.0f), Place(1, x0 + 4000.0f, 0.0f), Place(2, x0, 8.0f));
        std::vector<std::array<int32_t, 3>> expected, sent;  // row, first pixel, length
        for (int32_t j = 0; j < 8; ++j) {
            // The slanted edge crosses the centre line of row j at x0 + 4000 * (7.5 - j) / 8 = x0
            // + 3750 - 500 j. That is the first pixel past the row, cut to the right side of the
            // box.
            const int32_t end = std::min(c.x0 + 3750 - 500 * j, c.boxRight);
            // The limit counts from the first pixel of the row even where that lies left of the
            // box, so a long row can run out of array before reaching its visible end. For x0 =
            // -1000 row 7 has 250 pixels and ends at -750, so no span is expected.
            const int32_t length = std::min(end - c.x0, int32_t(SpanMaxPixels));
            if (c.x0 + length > 0) expected.push_back({j, c.x0, length});  // the box starts at 0
        }
        for (const SpanRecord& span : Spans) sent.push_back({span.y - BiasInt, span.x - BiasInt, span.length});
        EXPECT_EQ(sent, expected) << c.what;
    }
}

// However far a triangle reaches past the clip box, or however steep an
// edge, only the box's rows are walked: each triangle takes well under a
// second, and no span lies outside the box. Positions that are no numbers
// draw nothing.
TEST_F(Triangles, TrianglesReachingFarPastTheClipBoxWalkOnlyItsRows) {
    // NaN compares false with everything and infinity gives NaN in differences and products, so
    // bounds tests in the walk have to be written such that these cases end up drawing nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        float v[3][2];
        bool draws;
    } cases[] = {
        {"four thousand million rows", {{1, -2e9f}, {60, 2e9f}, {-50, 100}}, true},
        {"upper part above the box", {{10, -1e9f}, {100, 50}, {20, 2e9f}}, true},
        {"second part past the box", {{10, -1e9f}, {100, 2e9f}, {20, 150}}, true},
        {"first part below the box", {{10, -1e9f}, {60, -10}, {30, 1e9f}}, true},
        {"long edge almost level", {{0, 10}, {1e8f, 10.001f}, {50, 12}}, true},
        {"right of the box", {{200, -1e9f}, {300, 2e9f}, {250, 50}}, false},
        {"NaN x", {{nan, 10}, {100, 20}, {50, 100}}, false},
        {"NaN y", {{10, nan}, {100, 20}, {50, 100}}, false},
        {"infinite x", {{inf, 10}, {100, 20}, {50, 100}}, false},
        {"infinite y", {{10, 10}, {100, -inf}, {50, 100}}, false},
    };
    SetRaster(RasterRgba | RasterDepthTest | RasterDepthTestHw);
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) Place(i, c.v[i][0], c.v[i][1]);
        Spans.clear();
        const auto start = std::chrono::steady_clock::now();
        // Calls the fill directly, so that the extreme positions reach the walk itself and are not
        // turned away by a facing test before it.
        FillTriangle(gc, &vertices[0], &vertices[1], &vertices[2]);
        // A wall-clock limit on the steady clock, which does not jump when the system time is set.
        // Walking billions of rows one at a time would far exceed half a second, while the box has
        // just 128.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5) << c.what;
        EXPECT_EQ(!Spans.empty(), c.draws) << c.what;
        for (const SpanRecord& span : Spans) {
            EXPECT_TRUE(span.y >= gc->ClipBox[1] && span.y < gc->ClipBox[3]) << c.what << " row " << span.y;
            // A span may begin left of the box as long as it reaches into it, as the wide-row test
            // also expects, but its right end may not pass the box.
            EXPECT_TRUE(span.length > 0 && span.x + span.length > gc->ClipBox[0] &&
                        span.x + span.length <= gc->ClipBox[2])
                << c.what << " span " << span.x << " + " << span.length;
        }
    }
}

// A part that starts below the box starts its walk at the box's first row
// with the spans the whole walk has there.
TEST_F(Triangles, AWalkCutByTheClipBoxHasTheSpansOfTheWholeWalk) {
    // Smooth shading is on so that the colour at the start of each span shows whether the
    // interpolated values were advanced along with the edge.
    SetRaster(RasterRgba | RasterSmooth | RasterSmoothHw);
    const float corners[][3][2] = {
        {{3.3f, 0.2f}, {40.6f, 3.7f}, {11.1f, 30.4f}},   // long edge left
        {{30.3f, 0.2f}, {2.6f, 3.7f}, {21.1f, 30.4f}},   // long edge right
        {{3.3f, 0.2f}, {40.6f, 11.7f}, {11.1f, 30.4f}},  // box starts in the second part
        {{30.3f, 0.2f}, {2.6f, 11.7f}, {21.1f, 30.4f}},
    };
    for (const auto& c : corners) {
        // Returns a copy of the recorded spans, because the next draw empties the shared list.
        // Drawing the same corners with two boxes is then comparable.
        const auto draw = [&] {
            for (int i = 0; i < 3; ++i) {
                Place(i, c[i][0], c[i][1]);
                // Red values of 0, 0.4 and 0.8 give a gradient along the edges, so starting at the
                // wrong row would change the colour.
                vertices[i].FrontColor[0] = float(i) * 0.4f;
            }
            Spans.clear();
            FillTriangle(gc, &vertices[0], &vertices[1], &vertices[2]);
            return Spans;
        };
        std::vector<SpanRecord> whole;
        for (const SpanRecord& s : draw())
            if (s.y >= BiasInt + 7 && s.y < BiasInt + 20) whole.push_back(s);
        // The same rows, 7 to 19, that the filter above picked out of the full walk. The box must
        // be changed after that first draw and restored below, or the next set of corners would
        // have no full walk to compare with.
        gc->ClipBox[1] = BiasInt + 7;
        gc->ClipBox[3] = BiasInt + 20;
        const std::vector<SpanRecord> cut = draw();
        gc->ClipBox[1] = BiasInt;
        gc->ClipBox[3] = BiasInt + 128;
        ASSERT_EQ(cut.size(), whole.size());
        for (size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].y, whole[i].y);
            EXPECT_EQ(cut[i].x, whole[i].x) << "row " << cut[i].y - BiasInt;
            EXPECT_EQ(cut[i].length, whole[i].length) << "row " << cut[i].y - BiasInt;
            // Position and length are integers and must agree exactly, while the colour may differ
            // by float rounding because the two walks can reach the row by different sums.
            EXPECT_NEAR(cut[i].color[0], whole[i].color[0], 1e-4) << "row " << cut[i].y - BiasInt;
        }
    }
}

// --- Facing, culling and colours ---------------------------------------------------

TEST_F(Triangles, FacingAndCullingFollowTheWindingOnUprightAndInvertedDrawables) {
    // Front colours red, back colours blue, two-sided flat shading; the back
    // face in line mode for the second pass, which runs RenderTriangle.
    for (const uint32_t backMode : {uint32_t(GL_FILL), uint32_t(GL_LINE)})
        for (const uint32_t frontFace : {uint32_t(GL_CCW), uint32_t(GL_CW)})
            for (const uint32_t cull : {0u, uint32_t(GL_FRONT), uint32_t(GL_BACK), uint32_t(GL_FRONT_AND_BACK)})
                for (const bool inverted : {false, true})
                    for (const bool ccw : {true, false}) {
                        PolygonAttribs& polygon = gc->Attrib.Polygon;
                        polygon.PolygonModeBack = backMode;
                        polygon.FrontFace = frontFace;
                        // With culling off the mode still holds a valid value, and the raster word
                        // leaves out RasterCullFace, so the mode must then be ignored.
                        polygon.CullFaceMode = cull ? cull : GL_BACK;
                        gc->YInverted = inverted;
                        SetRaster(RasterRgba | RasterTwoSided | (cull ? RasterCullFace : 0));
                        // The triangle in GL window coordinates (y up); an
                        // inverted drawable receives y flipped.
                        float pts[3][2] = {{10, 10}, {40, 12}, {20, 40}};
                        // Swapping two vertices reverses the winding and keeps the shape.
                        if (!ccw) std::swap(pts[1], pts[2]);
                        for (int i = 0; i < 3; ++i) {
                            // The flip turns (20, 40) into (20, 60) and so reverses the winding in
                            // stored coordinates. The expected facing below does not mention
                            // inverted at all, so the code has to undo the flip when it decides
                            // the face.
                            VertexRecord* v = Place(i, pts[i][0], inverted ? 100.0f - pts[i][1] : pts[i][1]);
                            const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
                            std::memcpy(v->FrontColor, red, sizeof red);
                            std::memcpy(v->BackColor, blue, sizeof blue);
                        }
                        // Flat shading needs a provoking vertex. All three carry the same two
                        // colours, so here the choice of vertex cannot influence the result, only
                        // the choice of face can.
                        gc->ProvokingVertex = &vertices[2];
                        Spans.clear();
                        Primitives.clear();
                        Draw();

                        // Front when winding and setting agree: a clockwise triangle under GL_CW
                        // gives false == false, which is true.
                        const bool front = ccw == (frontFace == GL_CCW);
                        const bool culled =
                            cull == GL_FRONT_AND_BACK || (cull == GL_FRONT && front) || (cull == GL_BACK && !front);
                        const std::string what = std::string(backMode == GL_FILL ? "fill" : "back lines") +
                                                 (frontFace == GL_CCW ? " ccw-front" : " cw-front") + " cull " +
                                                 std::to_string(cull) + (inverted ? " inverted" : " upright") +
                                                 (ccw ? " ccw" : " cw");
                        if (culled) {
                            EXPECT_TRUE(Spans.empty() && Primitives.empty()) << what;
                        } else if (front || backMode == GL_FILL) {
                            ASSERT_FALSE(Spans.empty()) << what;
                            EXPECT_TRUE(Primitives.empty()) << what;
                            const float expected = front ? 1.0f : 0.0f;
                            for (const SpanRecord& s : Spans) {
                                // Red tells front and blue tells back. The colour scales are one
                                // in this fixture, so exact comparison works.
                                ASSERT_EQ(s.color[0], expected) << what;
                                ASSERT_EQ(s.color[2], 1.0f - expected) << what;
                            }
                        } else {
                            EXPECT_TRUE(Spans.empty()) << what;
                            // Place sets all edge flags, so a back face in line mode hands on its
                            // three edges and sends no span.
                            ASSERT_EQ(Primitives.size(), 3u) << what;
                            for (const PrimitiveCall& call : Primitives) EXPECT_EQ(call.colorA[2], 1.0f) << what;
                        }
                    }
}

TEST_F(Triangles, FlatShadingTakesTheProvokingVertexsFaceColourInEveryPolygonMode) {
    // The GL picks the flat colour of an independent triangle from its last
    // vertex and of a polygon from its first.
    // Without two-sided lighting a back face shows the front colours.
    struct Case {
        const char* what;
        int provoking;
        bool back, twoSided;
        uint32_t mode;
    } cases[] = {
        {"triangle, front, fill", 2, false, true, GL_FILL},
        {"triangle, back, fill", 2, true, true, GL_FILL},
        {"polygon, front, fill", 0, false, true, GL_FILL},
        {"polygon, back, fill", 0, true, true, GL_FILL},
        {"triangle, back, lines", 2, true, true, GL_LINE},
        {"polygon, back, points", 0, true, true, GL_POINT},
        {"polygon, front, lines", 0, false, true, GL_LINE},
        {"triangle, front, points", 2, false, true, GL_POINT},
        {"triangle, back, one-sided, fill", 2, true, false, GL_FILL},
        {"polygon, back, one-sided, lines", 0, true, false, GL_LINE},
    };
    gc->Constants.ColorToBufferScale = {31.0f, 31.0f, 63.0f, 1.0f};  // red, blue, green, alpha by name
    for (const Case& c : cases) {
        gc->Attrib.Polygon.PolygonModeFront = gc->Attrib.Polygon.PolygonModeBack = c.mode;
        SetRaster(RasterRgba | (c.twoSided ? RasterTwoSided : 0));
        const float pts[3][2] = {{5, 5}, {35, 8}, {12, 30}};
        for (int i = 0; i < 3; ++i) {
            // Mirroring in y, for example (12, 30) to (12, 10), turns the counter-clockwise
            // triangle into a back face.
            VertexRecord* v = Place(i, pts[i][0], c.back ? 40.0f - pts[i][1] : pts[i][1]);
            for (int ch = 0; ch < 4; ++ch) {
                // Each vertex, channel and face gets its own value, so a wrong pick shows. Vertex
                // 2 has 0.31 as front green and 0.81 as back green. Front values end at 0.33 and
                // back values begin at 0.6, so the faces cannot be confused.
                v->FrontColor[ch] = 0.1f * float(i + 1) + 0.01f * float(ch);
                v->BackColor[ch] = 0.5f + 0.1f * float(i + 1) + 0.01f * float(ch);
            }
            v->PackedColor = 0x11111111u * uint32_t(i + 1);
        }
        VertexRecord* pv = &vertices[c.provoking];
        gc->ProvokingVertex = pv;
        // Back colours are expected only if both conditions hold: the face is a back face and
        // two-sided lighting is on.
        const float* want = c.back && c.twoSided ? pv->BackColor : pv->FrontColor;
        Spans.clear();
        Primitives.clear();
        Draw();
        if (c.mode == GL_FILL) {
            ASSERT_FALSE(Spans.empty()) << c.what;
            // The same scales as set above, now in channel order red, green, blue, alpha. Spans
            // carry colours in buffer units, whereas points and lines below are compared unscaled.
            const float scale[4] = {31.0f, 63.0f, 31.0f, 1.0f};
            for (const SpanRecord& s : Spans)
                for (int ch = 0; ch < 4; ++ch) ASSERT_FLOAT_EQ(s.color[ch], want[ch] * scale[ch]) << c.what;
        } else {
            ASSERT_EQ(Primitives.size(), 3u) << c.what;
            for (const PrimitiveCall& call : Primitives) {
                for (int ch = 0; ch < 4; ++ch) {
                    EXPECT_EQ(call.colorA[ch], want[ch]) << c.what;
                    if (call.b) EXPECT_EQ(call.colorB[ch], want[ch]) << c.what;
                }
                // Checked for all three calls, so vertices other than the provoking one must show
                // its packed colour as well while they are handed on.
                EXPECT_EQ(call.packedA, pv->PackedColor) << c.what;
            }
        }
        // A colour pointer left on another vertex or on the back colours would leak into the next
        // triangle that shares this vertex, as in a strip or a mesh.
        for (const VertexRecord& v : vertices) EXPECT_EQ(v.ColorPtr, v.FrontColor) << c.what;
    }
}

TEST_F(Triangles, VerticesAreCompletedWithTheNeedsOfTheirFace) {
    struct Completion {
        VertexRecord* v;
        uint32_t needs;
    };
    // Static, so the lambda below can use it without a capture; a lambda with captures would not
    // convert to the function pointer of the slot. It outlives a single case and is cleared before
    // each draw.
    static std::vector<Completion> log;
    // Logs the request and leaves Flags untouched, so the vertex does not appear completed
    // afterwards. The log keeps the order of the calls, and the expected lists depend on that
    // order.
    gc->Procs.CompleteVertexProc[2] = [](GLContext*, VertexRecord* v, uint32_t needs) { log.push_back({v, needs}); };
    // The expected masks are built from these. A smooth front face asks for 0x4 | 0x1009 = 0x100d
    // and a two-sided back face for 0x4 | 0x100a = 0x100e. With flat shading the back needs lose
    // the bit 0x1000: the provoking vertex is asked for 0x0a first, then all three for 0x4.
    gc->Needs = {0x4, 0x1009, 0x100a, 0};
    VertexRecord* a = &vertices[0];
    VertexRecord* b = &vertices[1];
    VertexRecord* c = &vertices[2];
    struct Case {
        const char* what;
        uint32_t raster;
        bool back;
        uint32_t flags;  // what the vertices already hold
        std::vector<std::pair<int, uint32_t>> expected;
    } cases[] = {
        {"smooth front",
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterTwoSided,
         false,
         0x800,
         {{0, 0x100d}, {1, 0x100d}, {2, 0x100d}}},
        {"smooth back, two-sided",
         RasterRgba | RasterSmooth | RasterSmoothHw | RasterTwoSided,
         true,
         0x800,
         {{0, 0x100e}, {1, 0x100e}, {2, 0x100e}}},
        {"smooth back, one-sided",
         RasterRgba | RasterSmooth | RasterSmoothHw,
         true,
         0x800,
         {{0, 0x100d}, {1, 0x100d}, {2, 0x100d}}},
        {"flat back, two-sided: lighting for the provoking vertex only",
         RasterRgba | RasterTwoSided,
         true,
         0x800,
         {{2, 0x0a}, {0, 0x4}, {1, 0x4}, {2, 0x4}}},
        {"flat, all there already", RasterRgba | RasterTwoSided, true, 0x800 | 0x100f, {}},
    };
    for (const Case& k : cases) {
        SetRaster(k.raster);
        const float pts[3][2] = {{5, 5}, {35, 8}, {12, 30}};
        // Flags are overwritten after Place has reset the vertex. In the last case 0x100f already
        // contains all bits that could be asked for, so no call is expected.
        for (int i = 0; i < 3; ++i) Place(i, pts[i][0], k.back ? 40.0f - pts[i][1] : pts[i][1])->Flags = k.flags;
        gc->ProvokingVertex = c;
        log.clear();
        Draw(a, b, c);
        std::vector<std::pair<int, uint32_t>> got;
        for (const Completion& e : log) got.push_back({int(e.v - vertices), e.needs});
        EXPECT_EQ(got, k.expected) << k.what;
    }
}

// --- Start values and gradients -------------------------------------------------------

TEST_F(Triangles, SpansStartWithThePlaneValuesAtTheirFirstPixelCentre) {
    struct Case {
        const char* what;
        uint32_t raster;
        uint32_t fogHint;
        bool back;
        int count;  // values compared per span
        // These three members describe a case: set fills the vertices, atVertex gives the value
        // the plane should have at a vertex, and inSpan picks the matching value from a record.
        // The lambdas capture nothing, as plain function pointers require.
        void (*set)(VertexRecord* v, int i);
        double (*atVertex)(const VertexRecord& v, int k);  // in buffer units
        float (*inSpan)(const SpanRecord& s, int k);
        double tolerance;  // per row walked, plus one
    } cases[] = {
        {"RGBA smooth", RasterRgba | RasterSmooth | RasterSmoothHw, GL_DONT_CARE, false, 4,
         [](VertexRecord* v, int i) {
             // Spreads values from 0 to 1 unevenly over vertices and channels, so the channels
             // have different gradients. Vertex 1, channel 2 gives 13 % 7 = 6 and so 1.0.
             for (int ch = 0; ch < 4; ++ch) v->FrontColor[ch] = float((i * 3 + ch * 5) % 7) / 6.0f;
         },
         [](const VertexRecord& v, int k) {
             return double(v.FrontColor[k]) * (k == 1 ? 63.0 : k == 3 ? 1.0 : 31.0);
         },
         [](const SpanRecord& s, int k) { return s.color[k]; }, 0.002},
        {"RGBA smooth, back face, two-sided", RasterRgba | RasterSmooth | RasterSmoothHw | RasterTwoSided, GL_DONT_CARE,
         true, 4,
         [](VertexRecord* v, int i) {
             for (int ch = 0; ch < 4; ++ch) {
                 // A constant front colour acts as a decoy: reading the wrong face would give a
                 // flat 1.0 instead of the gradient.
                 v->FrontColor[ch] = 1.0f;
                 v->BackColor[ch] = float((i * 2 + ch * 3) % 5) / 4.0f;
             }
         },
         [](const VertexRecord& v, int k) {
             return double(v.BackColor[k]) * (k == 1 ? 63.0 : k == 3 ? 1.0 : 31.0);
         },
         [](const SpanRecord& s, int k) { return s.color[k]; }, 0.002},
        {"colour index smooth", RasterSmooth | RasterSmoothHw, GL_DONT_CARE, false, 1,
         [](VertexRecord* v, int i) { v->FrontColor[0] = float(i * 3 + 1); },
         [](const VertexRecord& v, int) { return double(v.FrontColor[0]) * 31.0; },
         [](const SpanRecord& s, int) { return s.color[0]; }, 0.005},
        {"depth", RasterRgba | RasterDepthTest | RasterDepthTestHw, GL_DONT_CARE, false, 1,
         [](VertexRecord* v, int i) { v->Window[2] = 0.125f + 0.25f * float(i); },
         [](const VertexRecord& v, int) { return double(v.Window[2]) * 1048576.0; },
         [](const SpanRecord& s, int) { return float(s.z); }, 1.0},
        {"fog factor", RasterRgba | RasterFogFragment, GL_DONT_CARE, false, 1,
         [](VertexRecord* v, int i) {
             v->Fog = 0.2f + 0.3f * float(i);
             // Lies far from the fog factors 0.2 to 0.8, so taking the eye z by mistake could not
             // pass. The next case swaps the roles, with a constant Fog as the decoy.
             v->Eye[2] = 50.0f;
         },
         [](const VertexRecord& v, int) { return double(v.Fog); }, [](const SpanRecord& s, int) { return s.fog; },
         0.00005},
        {"fog eye z at GL_NICEST", RasterRgba | RasterFogFragment, GL_NICEST, false, 1,
         [](VertexRecord* v, int i) {
             v->Fog = 0.5f;
             v->Eye[2] = -2.0f - 3.0f * float(i);
         },
         [](const VertexRecord& v, int) { return double(v.Eye[2]); }, [](const SpanRecord& s, int) { return s.fog; },
         0.0005},
        {"texture s, t, q", RasterRgba | RasterTexture, GL_DONT_CARE, false, 3,
         [](VertexRecord* v, int i) {
             v->Tex[0] = float(i);
             v->Tex[1] = 1.0f - 0.5f * float(i);
             v->Tex[2] = 99.0f;  // r is never interpolated
             v->Tex[3] = 1.0f + float(i);
             // Without RasterPerPixelLod the coordinates are expected as they are. A reciprocal w
             // other than one makes an unwanted multiplication visible, as halved values.
             v->InvW = 0.5f;
         },
         [](const VertexRecord& v, int k) { return double(v.Tex[k == 2 ? 3 : k]); },
         [](const SpanRecord& s, int k) { return s.tex[k]; }, 0.0001},
        {"texture divided by w", RasterRgba | RasterTexture | RasterPerPixelLod, GL_DONT_CARE, false, 3,
         [](VertexRecord* v, int i) {
             v->Tex[0] = float(i);
             v->Tex[1] = 1.0f - 0.5f * float(i);
             v->Tex[3] = 1.0f;
             // Gives w = 1, 2 and 3, so s / w is 0, 1/2 and 2/3 at the vertices. Values divided by
             // w are linear across the window, which is why the plain interpolation serves as
             // reference here too. The third span value comes from q, not r.
             v->InvW = 1.0f / (1.0f + float(i));
         },
         [](const VertexRecord& v, int k) { return double(v.Tex[k == 2 ? 3 : k]) * v.InvW; },
         [](const SpanRecord& s, int k) { return s.tex[k]; }, 0.0001},
    };
    gc->Constants.ColorToBufferScale = {31.0f, 31.0f, 63.0f, 1.0f};
    gc->Constants.DepthToBufferScale = 1048576.0f;
    // Long edge on either side, a flat top and a flat bottom.
    const float shapes[][3][2] = {{{3.3f, 2.7f}, {40.1f, 10.2f}, {12.6f, 37.9f}},
                                  {{30.2f, 1.1f}, {36.7f, 33.4f}, {2.9f, 18.8f}},
                                  {{4.0f, 30.0f}, {24.0f, 3.0f}, {38.0f, 30.0f}},
                                  {{4.0f, 3.0f}, {38.0f, 3.0f}, {21.0f, 36.0f}}};
    for (const Case& c : cases) {
        gc->Attrib.Hints.FogHint = c.fogHint;
        SetRaster(c.raster);
        for (const auto& shape : shapes) {
            // The vertex is placed before set runs, as the argument is evaluated first, so the
            // values set are not wiped. Mirroring y again makes the back face.
            for (int i = 0; i < 3; ++i) c.set(Place(i, shape[i][0], c.back ? 40.0f - shape[i][1] : shape[i][1]), i);
            const VertexRecord* const v[3] = {&vertices[0], &vertices[1], &vertices[2]};
            Spans.clear();
            Draw();
            ASSERT_GT(Spans.size(), 20u) << c.what;
            // The slack below grows with the distance from this row, so it presumes that spans
            // arrive with rising y. A row below the first would shrink the allowance.
            const int32_t firstRow = Spans.front().y;
            for (const SpanRecord& s : Spans) {
                const double x = s.x - BiasInt + 0.5, y = s.y - BiasInt + 0.5;
                for (int k = 0; k < c.count; ++k) {
                    const double values[3] = {c.atVertex(*v[0], k), c.atVertex(*v[1], k), c.atVertex(*v[2], k)};
                    const double want = Interpolate(v, values, x, y);
                    // Errors add up as the walk steps from row to row, hence the allowance per
                    // row. With tolerance 0.002 the eleventh row may be off by 0.022, plus a
                    // ten-thousandth of the value itself for the float precision.
                    const double slack = c.tolerance * (1 + s.y - firstRow) + 1e-4 * std::fabs(want);
                    ASSERT_NEAR(c.inSpan(s, k), want, slack) << c.what << ", value " << k << ", row " << s.y - BiasInt;
                }
            }
        }
    }
}

TEST_F(Triangles, PolygonOffsetMovesTheFillDepthByFactorAndUnits) {
    // Depth 1.0 is 2^20 buffer units and the resolution r is 4 units. The
    // GL's offset is factor x max(|dz/dx|, |dz/dy|) + units x r.
    gc->Constants.DepthToBufferScale = 1048576.0f;
    gc->DepthBufferObj.DepthBufferMax = 1048576u;
    gc->DepthBufferObj.PolygonOffsetResolution = 4.0f;
    struct Slope {
        const char* what;
        float z[3];         // at (4, 4), (44, 4), (4, 44)
        // Differences over the 40 pixels between the corners. The first slope has (0.5 - 0.25) /
        // 40 * 1048576 = 6553.6 units per pixel in x and 1638.4 in y.
        double dzdx, dzdy;  // buffer units per pixel
    } slopes[] = {
        {"depth rising in x", {0.25f, 0.5f, 0.3125f}, 0.25 / 40 * 1048576, 0.0625 / 40 * 1048576},
        {"depth falling in x", {0.75f, 0.25f, 0.875f}, -0.5 / 40 * 1048576, 0.125 / 40 * 1048576},
        {"depth level in x", {0.5f, 0.5f, 0.25f}, 0.0, -0.25 / 40 * 1048576},
    };
    struct Offset {
        float factor, units;
    } offsets[] = {{2.0f, 0.0f}, {0.0f, 3.0f}, {-1.5f, 2.0f}};
    const double max = 1048576.0;
    for (const Slope& s : slopes) {
        // The plain draw leaves out both the enable bit and the raster bit, so the factor and
        // units passed to it have no effect. Returning the spans by value keeps that draw for
        // comparison with the later ones.
        auto draw = [&](bool offset, float factor, float units) {
            gc->Attrib.Polygon.PolygonOffsetFactor = factor;
            gc->Attrib.Polygon.PolygonOffsetUnits = units;
            gc->Attrib.Enable.EnableFlags = offset ? EnablePolygonOffsetFill : 0;
            SetRaster(RasterRgba | RasterDepthTest | RasterDepthTestHw | (offset ? RasterPolygonOffset : 0));
            Spans.clear();
            Draw(Place(0, 4, 4, s.z[0]), Place(1, 44, 4, s.z[1]), Place(2, 4, 44, s.z[2]));
            return Spans;
        };
        const std::vector<SpanRecord> plain = draw(false, 0, 0);
        ASSERT_GT(plain.size(), 30u);
        for (const Offset& o : offsets) {
            const std::vector<SpanRecord> moved = draw(true, o.factor, o.units);
            ASSERT_EQ(moved.size(), plain.size());
            // For the first slope, factor 2 gives 2 * 6553.6 = 13107.2 units, and units 3 gives 3
            // * 4 = 12. Factor -1.5 with units 2 gives -9830.4 + 8 = -9822.4, a move towards
            // smaller depth.
            const double expected = o.factor * std::max(std::fabs(s.dzdx), std::fabs(s.dzdy)) + o.units * 4.0;
            const std::string what =
                std::string(s.what) + ", factor " + std::to_string(o.factor) + ", units " + std::to_string(o.units);
            for (size_t i = 0; i < plain.size(); ++i) {
                const SpanRecord& p = plain[i];
                const SpanRecord& m = moved[i];
                // The offset may change depth and nothing about the coverage, so the spans can be
                // compared pair by pair.
                ASSERT_EQ(m.x, p.x);
                // Both walks take the same integer steps: only the start moved.
                ASSERT_NEAR(double(m.z) - p.z, expected, 1.0) << what << ", row " << p.y - BiasInt;
                ASSERT_NEAR(m.offsetZ, double(m.z), 1.0) << what;
                // Walking right, rising depth heads for the maximum and falling depth for 0, with
                // the other limit behind. Level depth is treated like rising depth.
                EXPECT_EQ(m.boundAhead, s.dzdx < 0 ? 0 : int32_t(max)) << what;
                EXPECT_EQ(m.boundBehind, s.dzdx < 0 ? int32_t(max) : 0) << what;
                if (s.dzdx > 0) {
                    // The number of pixels until the depth leaves the range, starting from the
                    // offset depth. The range distance is the width of the whole range in pixels,
                    // for the first slope 1048576 / 6553.6 = 160.
                    ASSERT_NEAR(m.clampDistance, (max - m.offsetZ) / s.dzdx, 0.01) << what;
                    ASSERT_NEAR(m.rangeDistance, max / s.dzdx, 0.01) << what;
                } else if (s.dzdx < 0) {
                    // With a negative slope the limit ahead is 0, so the distance is offsetZ over
                    // the size of the slope. For the second slope the whole range takes 1048576 /
                    // 13107.2 = 80 pixels.
                    ASSERT_NEAR(m.clampDistance, -m.offsetZ / s.dzdx, 0.01) << what;
                    ASSERT_NEAR(m.rangeDistance, -max / s.dzdx, 0.01) << what;
                } else {
                    // Far beyond any span, and finite.
                    ASSERT_TRUE(std::isfinite(m.clampDistance) && std::isfinite(m.rangeDistance)) << what;
                    ASSERT_GT(m.clampDistance, 1e9f) << what;
                    ASSERT_GT(m.rangeDistance, 1e10f) << what;
                }
            }
        }
    }
}

// --- Polygon modes ------------------------------------------------------------------

TEST_F(Triangles, PointAndLineModesDrawTheFlaggedVerticesAndEdgesOnly) {
    // An edge is drawn when the flag of the vertex it starts from is set.
    struct Case {
        // With flags 1, 0, 1 the points 0 and 2 are drawn, and the edges from 0 to 1 and from 2 to
        // 0. The edge from 1 to 2 starts at an unflagged vertex and is dropped, although vertex 2
        // is flagged.
        uint8_t flags[3];
        std::vector<int> points;                 // vertices drawn
        std::vector<std::pair<int, int>> lines;  // edges drawn
    } cases[] = {
        {{1, 1, 1}, {0, 1, 2}, {{0, 1}, {1, 2}, {2, 0}}},
        {{1, 0, 1}, {0, 2}, {{0, 1}, {2, 0}}},
        {{0, 1, 0}, {1}, {{1, 2}}},
        {{0, 0, 0}, {}, {}},
    };
    gc->Attrib.Enable.EnableFlags = EnablePolygonOffsetFill;  // offsets fills only
    gc->Attrib.Polygon.PolygonOffsetUnits = 8.0f;
    for (const uint32_t mode : {uint32_t(GL_POINT), uint32_t(GL_LINE)})
        for (const Case& c : cases) {
            gc->Attrib.Polygon.PolygonModeFront = gc->Attrib.Polygon.PolygonModeBack = mode;
            SetRaster(RasterRgba | RasterSmooth | RasterSmoothHw | RasterDepthTest | RasterDepthTestHw |
                      RasterPolygonOffset);
            for (int i = 0; i < 3; ++i)
                Place(i, 5.0f + 20.0f * (i == 1), 5.0f + 20.0f * (i == 2), 0.5f)->EdgeFlag = c.flags[i];
            Spans.clear();
            Primitives.clear();
            Draw();
            std::vector<int> points;
            std::vector<std::pair<int, int>> lines;
            for (const PrimitiveCall& call : Primitives) {
                // The recorded vertices must still hold the depth they were given; an offset of 8
                // units applied to the vertices would show here.
                EXPECT_EQ(call.a->Window[2], 0.5f);
                if (call.b)
                    lines.push_back({int(call.a - vertices), int(call.b - vertices)});
                else
                    points.push_back(int(call.a - vertices));
            }
            const std::string what = std::string(mode == GL_POINT ? "points" : "lines") + " flags " +
                                     std::to_string(c.flags[0]) + std::to_string(c.flags[1]) +
                                     std::to_string(c.flags[2]);
            // The list that does not belong to the mode is expected to be empty, so a line mode
            // that also sent points would fail, and the other way round.
            const std::vector<int> wantPoints = mode == GL_POINT ? c.points : std::vector<int>{};
            const std::vector<std::pair<int, int>> wantLines = mode == GL_LINE ? c.lines : decltype(c.lines){};
            EXPECT_EQ(points, wantPoints) << what;
            EXPECT_EQ(lines, wantLines) << what;
            EXPECT_TRUE(Spans.empty()) << what;
        }
}

TEST_F(Triangles, ZeroAreaTrianglesAreNeverFilledButTheirPointsAreDrawnByTheAssembledFacing) {
    // Counter-clockwise front faces. A triangle without area (half of a quad)
    // takes the orientation primitive assembly left in PolygonFacing, 1 front
    // and 0 back, whatever the sign of its zero area: vertex a on c, b below
    // (-0) or above (+0) them, the other way from that orientation.
    struct Case {
        const char* what;
        uint8_t facing;
        uint32_t cull;  // 0: none
        uint32_t mode;
        size_t points;
    } cases[] = {
        {"front, points, back culled", 1, GL_BACK, GL_POINT, 3},
        {"front, points, front culled", 1, GL_FRONT, GL_POINT, 0},
        {"back, points, back culled", 0, GL_BACK, GL_POINT, 0},
        {"back, points, front culled", 0, GL_FRONT, GL_POINT, 3},
        {"front, fill", 1, 0, GL_FILL, 0},
        {"back, fill", 0, 0, GL_FILL, 0},
    };
    for (const Case& c : cases) {
        for (const bool mixed : {false, true}) {
            // Mixed modes send fills through RenderTriangle too.
            gc->Attrib.Polygon.PolygonModeFront = c.mode;
            // A mixed pair keeps the tested mode on the front and puts lines on the back. The
            // point cases skip the mixed round, since the counts in the table assume one mode for
            // both faces.
            gc->Attrib.Polygon.PolygonModeBack = mixed ? (c.mode == GL_FILL ? GL_LINE : GL_FILL) : c.mode;
            if (mixed && c.mode != GL_FILL) continue;
            gc->Attrib.Polygon.CullFaceMode = c.cull ? c.cull : GL_BACK;
            SetRaster(RasterRgba | (c.cull ? RasterCullFace : 0));
            Place(0, 10, 10);
            Place(1, 20, c.facing ? 0.0f : 20.0f);
            Place(2, 10, 10);
            // Set by hand because Draw enters below primitive assembly, which would otherwise
            // leave the orientation here.
            gc->PolygonFacing = c.facing;
            Spans.clear();
            Primitives.clear();
            Draw();
            EXPECT_TRUE(Spans.empty()) << c.what;
            // A back-facing fill under mixed modes meets GL_LINE, so its three edges are handed on
            // even though the triangle has no area. For a front facing one the mode is GL_FILL and
            // nothing comes out.
            const size_t lines = (mixed && !c.facing) ? 3 : 0;  // the back face's edges
            EXPECT_EQ(Primitives.size(), c.points + lines) << c.what << (mixed ? ", mixed modes" : "");
        }
    }
}

// --- Per-vertex fog and the drawing lock ---------------------------------------------

TEST_F(Triangles, PerVertexFogFillsWithFoggedColoursAndPutsThePointersBack) {
    gc->Procs.FogVertexColorProc = [](GLContext*, float* out, const float* in, float factor) {
        for (int ch = 0; ch < 4; ++ch) out[ch] = in[ch] * factor;
    };
    gc->Constants.ColorToBufferScale = {255.0f, 255.0f, 255.0f, 255.0f};
    struct Case {
        const char* what;
        uint32_t raster;
    } cases[] = {{"smooth", RasterRgba | RasterSmooth | RasterSmoothHw | RasterFogVertex},
                 {"flat", RasterRgba | RasterFogVertex}};
    for (const Case& c : cases) {
        SetRaster(c.raster);
        const float pts[3][2] = {{2, 2}, {40, 6}, {10, 38}};
        for (int i = 0; i < 3; ++i) {
            VertexRecord* v = Place(i, pts[i][0], pts[i][1]);
            for (int ch = 0; ch < 4; ++ch) v->FrontColor[ch] = 0.8f;
            v->Fog = 0.25f * float(i + 1);
        }
        // The middle vertex, with fog 0.5, differs from the first and the last. A flat fill using
        // either of those would give 51 or 153 instead of 0.8 * 255 * 0.5 = 102.
        gc->ProvokingVertex = &vertices[1];
        const VertexRecord* const v[3] = {&vertices[0], &vertices[1], &vertices[2]};
        Spans.clear();
        Draw();
        ASSERT_GT(Spans.size(), 20u) << c.what;
        for (const SpanRecord& s : Spans) {
            double want = 0.8 * 255 * 0.5;  // the provoking vertex's fog
            // With equal colours everywhere, the gradient comes from the fog alone: 51, 102 and
            // 153 at the vertices, interpolated to the first pixel centre of the span.
            if (c.raster & RasterSmooth) {
                const double fogged[3] = {0.8 * 255 * 0.25, 0.8 * 255 * 0.5, 0.8 * 255 * 0.75};
                want = Interpolate(v, fogged, s.x - BiasInt + 0.5, s.y - BiasInt + 0.5);
            }
            ASSERT_NEAR(s.color[0], want, 0.05) << c.what << ", row " << s.y - BiasInt;
        }
        for (const VertexRecord& vertex : vertices) EXPECT_EQ(vertex.ColorPtr, vertex.FrontColor) << c.what;
        // The fogged colours must live somewhere other than in the vertex; writing them back would
        // apply the fog twice when the vertex is used again.
        EXPECT_EQ(vertices[0].FrontColor[0], 0.8f) << c.what;
        // The fill alone puts back whatever the pointers held.
        for (VertexRecord& vertex : vertices) vertex.ColorPtr = vertex.BackColor;
        gc->Procs.FillTriangleProc(gc, &vertices[0], &vertices[1], &vertices[2]);
        for (const VertexRecord& vertex : vertices) EXPECT_EQ(vertex.ColorPtr, vertex.BackColor) << c.what;
    }
}

// At namespace scope so that the lambdas in the slots, which cannot capture, can count calls and
// return the chosen answer.
int Begins = 0, Ends = 0, Granted = 1;

TEST_F(Triangles, ARefusedDrawingLockDropsTheTriangleAndEmptiesTheBatch) {
    BufferControl& control = gc->BufferControl;
    // The comma operator counts the call first and then returns Granted as the result, where 0
    // means refused.
    control.BeginRenderAccessProc = [](GLContext*) { return ++Begins, Granted; };
    control.EndRenderAccessProc = [](GLContext*) { ++Ends; };
    struct Case {
        const char* what;
        // A depth above zero means the lock is already held. The fill then neither begins nor ends
        // access, so in that case the refusing value 0 in granted is not even asked for.
        int32_t depth;  // before the fill
        int32_t granted;
        int begins, ends;
        bool drawn;
    } cases[] = {
        {"granted", 0, 1, 1, 1, true},
        {"refused", 0, 0, 1, 0, false},
        {"already held", 1, 0, 0, 0, true},
    };
    // The aliased fill and the antialiased one alike.
    for (const uint32_t smooth : {0u, uint32_t(EnablePolygonSmooth)}) {
        gc->Attrib.Enable.EnableFlags = smooth;
        SetRaster(RasterRgba);
        // Makes sure the picker chose the fill this round is about. Otherwise both rounds could
        // test the same procedure unnoticed.
        ASSERT_EQ(gc->Procs.FillTriangleProc, smooth ? FillTriangleSmooth : FillTriangle);
        for (const Case& c : cases) {
            SCOPED_TRACE(smooth ? "antialiased" : "aliased");
            Begins = Ends = 0;
            Granted = c.granted;
            control.DrawLockDepth = c.depth;
            // Values other than zero, so that an emptied batch can be told from one left alone.
            gc->Batch.BatchCount = 9;
            gc->Batch.BatchProcessed = 4;
            // Two bits, of which a refused lock clears 0x8 and keeps 0x2. The expected flags are
            // therefore 0xa after a drawn triangle and 0x2 after a dropped one.
            gc->Batch.BatchFlags = 0x8 | 0x2;
            for (int i = 0; i < 3; ++i) {
                VertexRecord* v = Place(i, 3.0f + 30.0f * (i == 1), 3.0f + 30.0f * (i == 2), 0.5f);
                v->FrontColor[0] = 0.5f;
            }
            VertexRecord before[3];
            std::memcpy(before, vertices, sizeof before);
            Spans.clear();
            Draw();
            // Begin and end must pair up only when access was granted. A refused begin is not
            // followed by an end, and the depth is back at its earlier value in all three cases.
            EXPECT_EQ(Begins, c.begins) << c.what;
            EXPECT_EQ(Ends, c.ends) << c.what;
            EXPECT_EQ(control.DrawLockDepth, c.depth) << c.what;
            EXPECT_EQ(!Spans.empty(), c.drawn) << c.what;
            EXPECT_EQ(gc->Batch.BatchCount, c.drawn ? 9 : 0) << c.what;
            EXPECT_EQ(gc->Batch.BatchProcessed, c.drawn ? 4 : 0) << c.what;
            const uint32_t flags = c.drawn ? 0xau : 0x2u;
            EXPECT_EQ(gc->Batch.BatchFlags, flags) << c.what;
            // The vertices must come back unchanged on the refused path too, including their
            // colour pointers.
            EXPECT_EQ(std::memcmp(before, vertices, sizeof before), 0) << c.what;
        }
    }
}

}  // namespace
