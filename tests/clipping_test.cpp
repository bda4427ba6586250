// Polygon and line clipping: what reaches the rasteriser after the cut, the
// edge flags of what is left, the order of the planes, and the attributes the
// interpolators give the new vertices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "context/nop_proc.h"
#include "geometry/batch_renderers.h"
#include "geometry/clip_polygon.h"
#include "geometry/clip_tests.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

struct SeenVertex {
    const VertexRecord* Record;
    float Window[3];
    float Colour[4];
    uint32_t Packed;
    uint8_t EdgeFlag;
    float Fog;
};

struct SeenCall {
    char Kind;  // 'L' line, 'T' triangle
    std::vector<SeenVertex> V;
    const VertexRecord* Provoking;
    uint8_t Facing;
};

std::vector<SeenCall> Seen;

SeenVertex See(const VertexRecord* v) {
    SeenVertex s{v, {v->Window[0], v->Window[1], v->Window[2]}, {}, v->PackedColor, v->EdgeFlag, v->Fog};
    if (v->ColorPtr) std::memcpy(s.Colour, v->ColorPtr, sizeof s.Colour);
    return s;
}

void CaptureTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    Seen.push_back({'T', {See(a), See(b), See(c)}, gc->ProvokingVertex, gc->PolygonFacing});
}

void CaptureLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    Seen.push_back({'L', {See(a), See(b)}, gc->ProvokingVertex, gc->PolygonFacing});
}

class Clipping : public ::testing::Test {
protected:
    void SetUp() override {
        Seen.clear();
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        pool.assign(864, VertexRecord{});
        for (VertexRecord& v : pool) {
            v.ColorPtr = v.FrontColor;
            v.Flags = 0xc00;
        }
        gc->MatrixStacks.ClipVertexPool = gc->MatrixStacks.ClipVertexNext = pool.data();
        gc->Attrib.Transform.ClipPlanes = planes;
        // Viewport (0, 0, 100, 100), depth range 0..1.
        gc->Attrib.Viewport.WindowXform = {50, 50, 50, 50, 0.5f, 0.5f};
        // Counter-clockwise front on an upright drawable; no culling.
        gc->Span.FaceIndex[0] = 1;
        gc->Span.FaceIndex[1] = 0;
        gc->Span.CulledFace = 2;
        gc->Procs.RenderTriangleProc = CaptureTriangle;
        gc->Procs.RenderLineProc = CaptureLine;
        gc->Visual.RgbaMode = 1;
        gc->Attrib.Lighting.ShadeModel = GL_SMOOTH;
        PickClipInterpolators(gc);
    }
    void TearDown() override { std::free(gc); }

    // Clip coordinates; eye coordinates the same (identity projection). The
    // colour pointer is left to the caller, once the record has its place.
    static VertexRecord At(float x, float y, float z, float w, uint32_t code, uint8_t edge = 1) {
        VertexRecord v{};
        v.Clip[0] = v.Eye[0] = x;
        v.Clip[1] = v.Eye[1] = y;
        v.Clip[2] = v.Eye[2] = z;
        v.Clip[3] = v.Eye[3] = w;
        v.Flags = 0xc00 | VertexClipTested | code;
        v.EdgeFlag = edge;
        return v;
    }

    bool FromPool(const VertexRecord* v) const { return v >= pool.data() && v < pool.data() + pool.size(); }

    GLContext* gc = nullptr;
    std::vector<VertexRecord> pool;
    float planes[6][4] = {};
};

void ExpectWindow(const SeenVertex& v, float x, float y, const std::string& what) {
    EXPECT_FLOAT_EQ(v.Window[0], x) << what;
    EXPECT_FLOAT_EQ(v.Window[1], y) << what;
}

// One vertex beyond the left plane: the triangle becomes the quadrilateral
// (N1, N2, B, C), drawn as two triangles. N1 starts the new edge along the
// plane (an edge), N2 the rest of the hidden edge A->B; the fan diagonal
// N1-B is hidden in both triangles and the flags come back afterwards.
TEST_F(Clipping, TriangleCutByOnePlaneIsAQuadWithItsDiagonalHidden) {
    VertexRecord a = At(-3, 0, 0, 1, VertexClipXNeg, 0);
    VertexRecord b = At(1, -1, 0, 1, 0, 1);
    VertexRecord c = At(1, 1, 0, 1, 0, 1);
    ClipTriangle(gc, &a, &b, &c, VertexClipXNeg);

    ASSERT_EQ(Seen.size(), 2u);
    const SeenCall& first = Seen[0];
    const SeenCall& second = Seen[1];
    const VertexRecord* n1 = first.V[0].Record;
    const VertexRecord* n2 = first.V[1].Record;
    ASSERT_TRUE(FromPool(n1) && FromPool(n2));
    EXPECT_EQ(first.V[2].Record, &b);
    EXPECT_EQ(second.V[0].Record, n1);
    EXPECT_EQ(second.V[1].Record, &b);
    EXPECT_EQ(second.V[2].Record, &c);
    // N1 = C + 1/2 (A - C) = (-1, 0.5), N2 = B + 1/2 (A - B) = (-1, -0.5).
    ExpectWindow(first.V[0], 0, 75, "N1");
    ExpectWindow(first.V[1], 0, 25, "N2");
    ExpectWindow(first.V[2], 100, 0, "B");
    ExpectWindow(second.V[2], 100, 100, "C");
    EXPECT_FLOAT_EQ(first.V[0].Window[2], 0.5f);

    const uint8_t firstFlags[3] = {first.V[0].EdgeFlag, first.V[1].EdgeFlag, first.V[2].EdgeFlag};
    const uint8_t secondFlags[3] = {second.V[0].EdgeFlag, second.V[1].EdgeFlag, second.V[2].EdgeFlag};
    EXPECT_EQ(std::string(firstFlags, firstFlags + 3), std::string("\1\0\0", 3));
    EXPECT_EQ(std::string(secondFlags, secondFlags + 3), std::string("\0\1\1", 3));
    EXPECT_EQ(first.Facing, 1);
    EXPECT_EQ(second.Facing, 1);
    EXPECT_EQ(n1->EdgeFlag, 1);
    EXPECT_EQ(a.EdgeFlag, 0);
    EXPECT_EQ(b.EdgeFlag, 1);
    // Clip-made vertices are marked as cut and keep no repacked colour.
    EXPECT_EQ(n1->Flags & VertexClipCodeMask, VertexClipCodeMask);
    EXPECT_EQ(n1->Flags & VertexSizeMask, 0xc00u);
}

TEST_F(Clipping, ClippedTrianglesAreCulledByTheirFace) {
    struct Case {
        uint8_t CulledFace;
        size_t Drawn;
    };
    for (const Case& k : {Case{2, 2}, Case{0, 0}, Case{1, 2}}) {
        Seen.clear();
        gc->Span.CulledFace = k.CulledFace;
        VertexRecord a = At(-3, 0, 0, 1, VertexClipXNeg);
        VertexRecord b = At(1, -1, 0, 1, 0);
        VertexRecord c = At(1, 1, 0, 1, 0);
        ClipTriangle(gc, &a, &b, &c, VertexClipXNeg);
        EXPECT_EQ(Seen.size(), k.Drawn) << "culled face " << int(k.CulledFace);
    }
}

TEST_F(Clipping, PolygonsWithNothingLeftDrawNothing) {
    planes[0][1] = 1;  // user plane 0: y >= 0
    struct Case {
        const char* Name;
        std::vector<VertexRecord> V;
        uint32_t Codes;
    };
    const Case cases[] = {
        {"wholly right of the frustum",
         {At(2, 0, 0, 1, VertexClipXPos), At(3, 0, 0, 1, VertexClipXPos), At(3, 0.5f, 0, 1, VertexClipXPos)},
         VertexClipXPos},
        {"wholly below user plane 0",
         {At(0, -0.5f, 0, 1, VertexClipUserPlane0), At(0.5f, -0.5f, 0, 1, VertexClipUserPlane0),
          At(0, -0.25f, 0, 1, VertexClipUserPlane0)},
         VertexClipUserPlane0},
        // A dart crosses x = -w four times: nothing convex is left to draw.
        {"concave dart cut four times",
         {At(1, 0, 0, 1, 0), At(-3, 1, 0, 1, VertexClipXNeg), At(0, 0, 0, 1, 0), At(-3, -1, 0, 1, VertexClipXNeg)},
         VertexClipXNeg},
    };
    for (const Case& k : cases) {
        Seen.clear();
        std::vector<VertexRecord> v = k.V;
        std::vector<VertexRecord*> p;
        for (VertexRecord& r : v) p.push_back(&r);
        ClipPolygon(gc, p.data(), static_cast<int32_t>(p.size()), k.Codes);
        EXPECT_TRUE(Seen.empty()) << k.Name;
    }
}

// Cut by user plane 0 (y >= 0) first, then by x >= -w. Done the other way
// round the list would start elsewhere and the fan would differ; the frustum
// pass also does not carry eye coordinates for a later user plane.
TEST_F(Clipping, UserPlanesCutBeforeTheFrustum) {
    planes[0][1] = 1;
    VertexRecord a = At(-3, 1, 0, 2, VertexClipXNeg);
    VertexRecord b = At(1, -1, 0, 2, VertexClipUserPlane0);
    VertexRecord c = At(1, 1, 0, 2, 0);
    ClipTriangle(gc, &a, &b, &c, VertexClipXNeg | VertexClipUserPlane0);

    // User pass: [A, U1 (-1, 0), U2 (1, 0), C]; left pass:
    // [F1 (-2, 1), F2 (-2, 0.5), U1, U2, C]; all with w = 2.
    struct Point {
        float X, Y;
    };
    const Point f1{0, 75}, f2{0, 62.5f}, u1{25, 50}, u2{75, 50}, cw{75, 75};
    const Point expected[3][3] = {{f1, f2, u1}, {f1, u1, u2}, {f1, u2, cw}};
    ASSERT_EQ(Seen.size(), 3u);
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 3; ++i)
            ExpectWindow(Seen[t].V[i], expected[t][i].X, expected[t][i].Y,
                         "triangle " + std::to_string(t) + " vertex " + std::to_string(i));
    EXPECT_EQ(Seen[2].V[2].Record, &c);
    // The fan hides both diagonals of the middle triangle.
    EXPECT_EQ(Seen[1].V[0].EdgeFlag, 0);
    EXPECT_EQ(Seen[1].V[2].EdgeFlag, 0);
}

// User planes measure eye coordinates, also those of the vertices the
// previous plane made: x >= 0, then y >= 1 (eye w is 1, clip w is 4).
TEST_F(Clipping, UserPlanesMeasureTheEyeCoordinatesOfTheCutSoFar) {
    planes[0][0] = 1;
    planes[1][1] = 1, planes[1][3] = -1;
    auto place = [](VertexRecord v, float ey) {
        v.Eye[1] = ey;
        v.Eye[3] = 1;
        return v;
    };
    const uint32_t plane1 = VertexClipUserPlane0 << 1;
    VertexRecord a = place(At(-2, -2, 0, 4, VertexClipUserPlane0 | plane1), -1);
    VertexRecord b = place(At(2, -2, 0, 4, plane1), -1);
    VertexRecord c = place(At(2, 4, 0, 4, 0), 5);
    ClipTriangle(gc, &a, &b, &c, VertexClipUserPlane0 | plane1);
    // Plane 0: [P1 (0, 1), P2 (0, -2), B, C]; plane 1: [P1, Q1 (0, 0), Q2 (2, 0), C].
    ASSERT_EQ(Seen.size(), 2u);
    const float expected[2][3][2] = {{{50, 62.5f}, {50, 50}, {75, 50}}, {{50, 62.5f}, {75, 50}, {75, 100}}};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(Seen[t].V[i].Window[0], expected[t][i][0], 1e-4) << t << " " << i;
            EXPECT_NEAR(Seen[t].V[i].Window[1], expected[t][i][1], 1e-4) << t << " " << i;
        }
}

TEST_F(Clipping, AVertexAtMinusZeroDistanceIsInside) {
    planes[0][0] = 1;  // eye x >= 0
    VertexRecord a = At(-0.5f, -0.5f, 0, 1, VertexClipUserPlane0);
    VertexRecord b = At(0.5f, -0.5f, 0, 1, 0);
    VertexRecord c = At(0, 0.5f, 0, 1, 0);
    const float minusZero[4] = {-0.0f, -1, -1, -1};  // every product -0
    std::memcpy(a.Eye, minusZero, sizeof minusZero);
    b.Eye[0] = c.Eye[0] = 1;
    ClipTriangle(gc, &a, &b, &c, VertexClipUserPlane0);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].V[0].Record, &a);
}

// Every compare of the clip tests fails for a NaN, so a NaN coordinate is
// outside both of its planes and a NaN w outside all six; a vertex inside
// whose window coordinates are no numbers (w zero, denormal or infinite)
// gets all six frustum codes and keeps its old window coordinates. Outside
// a user plane the vertex goes to the clipper anyway, with that plane's code.
TEST_F(Clipping, ClipTestsPutNaNAndVerticesWithoutAWindowPointOutside) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    constexpr uint32_t X = VertexClipXNeg | VertexClipXPos, Y = VertexClipYNeg | VertexClipYPos,
                       Z = VertexClipZNeg | VertexClipZPos, All = X | Y | Z;
    const struct {
        const char* name;
        float clip[4];
        uint32_t compares;  // the code of the six compares
        bool noWindow;      // inside them, but no window point
    } cases[] = {
        {"inside", {0.5f, -0.5f, 0, 1}, 0, false},
        {"on +-w", {1, -1, 1, 1}, 0, false},
        {"NaN x", {nan, 0, 0, 1}, X, false},
        {"NaN y", {0, -nan, 0, 1}, Y, false},
        {"NaN z", {0, 0, nan, 1}, Z, false},
        {"NaN w", {0, 0, 0, nan}, All, false},
        {"infinite x", {inf, 0, 0, 1}, VertexClipXPos, false},
        {"tiny w", {1e-20f, 1e-20f, 0, 1e-30f}, VertexClipXPos | VertexClipYPos, false},
        {"all zero", {0, 0, 0, 0}, 0, true},
        {"minus zero w", {0, 0, 0, -0.0f}, 0, true},
        {"denormal w", {1e-40f, 0, 0, 1e-40f}, 0, true},
        {"infinite w", {inf, 0, 0, inf}, 0, true},
    };
    for (const auto& c : cases) {
        VertexRecord v = At(c.clip[0], c.clip[1], c.clip[2], c.clip[3], 0);
        v.Window[0] = v.Window[1] = v.Window[2] = 7.0f;
        EXPECT_EQ(ClipCheckFrustum(gc, &v), c.noWindow ? All : c.compares) << c.name;
        if (c.compares || c.noWindow) EXPECT_EQ(v.Window[0], 7.0f) << c.name;
        // A NaN distance to a user plane is outside it.
        gc->Attrib.Enable.ClipPlaneEnableFlags = 1;
        planes[0][0] = 1;
        v.Eye[0] = nan;
        v.Flags |= VertexEyeValid;
        EXPECT_EQ(ClipCheckUserPlanes(gc, &v), c.compares | VertexClipUserPlane0) << c.name;
        gc->Attrib.Enable.ClipPlaneEnableFlags = 0;
        planes[0][0] = 0;
    }
}

// What the cuts leave at w <= 0 or with coordinates that are no numbers is
// left out of the polygon: the rest is drawn when three vertices remain.
TEST_F(Clipping, VerticesStandingForNoWindowPointAreLeftOut) {
    constexpr uint32_t All = VertexClipXNeg | VertexClipXPos | VertexClipYNeg | VertexClipYPos | VertexClipZNeg |
                             VertexClipZPos;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VertexRecord a = At(-0.5f, -0.5f, 0, 1, 0), b = At(0.5f, -0.5f, 0, 1, 0), c = At(0, 0.5f, 0, 1, 0);
    VertexRecord zero = At(0, 0, 0, 0, All), bad = At(nan, 0, 0, 1, VertexClipXNeg | VertexClipXPos);
    for (VertexRecord* v : {&a, &b, &c, &zero, &bad}) v->ColorPtr = v->FrontColor;

    VertexRecord* quad[4] = {&a, &b, &c, &zero};
    ClipPolygon(gc, quad, 4, All);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].V[0].Record, &a);
    EXPECT_EQ(Seen[0].V[1].Record, &b);
    EXPECT_EQ(Seen[0].V[2].Record, &c);
    ExpectWindow(Seen[0].V[2], 50, 75, "c");

    Seen.clear();
    ClipTriangle(gc, &a, &b, &zero, All);
    ClipTriangle(gc, &a, &bad, &c, VertexClipXNeg | VertexClipXPos);
    EXPECT_TRUE(Seen.empty());

    // A line with an end at (0, 0, 0, 0) or NaN draws nothing.
    gc->ClientArrays.ArrayClipTestProc = ClipCheckFrustum;
    for (VertexRecord* end : {&zero, &bad}) {
        VertexRecord r[2] = {a, *end};
        for (VertexRecord& v : r) v.ColorPtr = v.FrontColor;
        RenderBatchLine(gc, &r[0], &r[1]);
    }
    EXPECT_TRUE(Seen.empty());
}

// Window coordinates of the final list stay within the viewport, whichever
// way its y runs.
TEST_F(Clipping, WindowCoordinatesAreHeldInsideTheViewport) {
    gc->Attrib.Viewport.WindowXform = {50, 50, -50, 60, 0.5f, 0.5f};
    // C lies beyond x = w and y = w, but only the left plane is named.
    VertexRecord a = At(-3, 0, 0, 1, VertexClipXNeg);
    VertexRecord b = At(1, -1, 0, 1, 0);
    VertexRecord c = At(1.5f, 1.5f, 0, 1, 0);
    ClipTriangle(gc, &a, &b, &c, VertexClipXNeg);
    ASSERT_EQ(Seen.size(), 2u);
    const SeenVertex& cv = Seen[1].V[2];
    ASSERT_EQ(cv.Record, &c);
    EXPECT_FLOAT_EQ(cv.Window[0], 100);  // XCentre + XScale
    EXPECT_FLOAT_EQ(cv.Window[1], 10);   // YCentre - |YScale|
}

// Each of the twenty interpolators makes out = b + t (a - b) of exactly the
// attributes its index names, and leaves the rest alone.
TEST_F(Clipping, EachInterpolatorCarriesItsAttributes) {
    const float t = 0.5f;
    VertexRecord a{}, b{};
    for (int i = 0; i < 4; ++i) {
        a.Clip[i] = 2.0f * (i + 1);
        b.Clip[i] = 0.0f;
        a.FrontColor[i] = 100.0f + i;
        b.FrontColor[i] = 50.0f + i;
        a.BackColor[i] = 30.0f + i;
        b.BackColor[i] = 10.0f + i;
        a.Tex[i] = 1.0f + i;
        b.Tex[i] = 3.0f + i;
    }
    a.Eye[2] = -8, b.Eye[2] = -4;
    a.Fog = 0.75f, b.Fog = 0.25f;
    // Bytes (alpha, red, green, blue) = (5, 3, 1, 0) against zero: halves
    // 2.5, 1.5, 0.5 round to even.
    a.PackedColor = 0x05030100;
    b.PackedColor = 0;
    auto lerp = [t](float x, float y) { return y + t * (x - y); };
    const float sentinel = -777.0f;
    for (bool fogValue : {true, false}) {
        a.Flags = fogValue ? VertexFogValid : 0;
        for (int index = 0; index < static_cast<int>(ClipInterpolatorCount); ++index) {
            const int kind = index % 5;
            const bool fog = (index / 5) % 2 == 1;
            const bool tex = index >= 10;
            VertexRecord out;
            std::memset(&out, 0, sizeof out);
            for (float* f : {out.FrontColor, out.BackColor, out.Tex})
                for (int i = 0; i < 4; ++i) f[i] = sentinel;
            out.Fog = out.Eye[2] = sentinel;
            out.PackedColor = 0xdeadbeef;
            ClipInterpolatorTable[index](&out, &a, &b, t);
            const std::string what = "interpolator " + std::to_string(index) + (fogValue ? " with fog value" : "");
            for (int i = 0; i < 4; ++i) EXPECT_EQ(out.Clip[i], lerp(a.Clip[i], b.Clip[i])) << what;
            EXPECT_EQ(out.InvW, 1.0f / 4.0f) << what;
            EXPECT_EQ(out.Flags, VertexClipCodeMask) << what;
            const bool front0 = kind != 0, frontAll = kind == 2 || kind == 4;
            const bool back0 = kind >= 3, backAll = kind == 4;
            for (int i = 0; i < 4; ++i) {
                const bool front = i == 0 ? front0 : frontAll;
                const bool back = i == 0 ? back0 : backAll;
                EXPECT_EQ(out.FrontColor[i], front ? lerp(a.FrontColor[i], b.FrontColor[i]) : sentinel) << what;
                EXPECT_EQ(out.BackColor[i], back ? lerp(a.BackColor[i], b.BackColor[i]) : sentinel) << what;
                EXPECT_EQ(out.Tex[i], tex ? lerp(a.Tex[i], b.Tex[i]) : sentinel) << what;
            }
            EXPECT_EQ(out.PackedColor, frontAll ? 0x02020000u : 0xdeadbeefu) << what;
            EXPECT_EQ(out.Fog, fog && fogValue ? 0.5f : sentinel) << what;
            EXPECT_EQ(out.Eye[2], fog && !fogValue ? -6.0f : sentinel) << what;
        }
    }
}

TEST_F(Clipping, PickerChoosesInterpolatorsByState) {
    struct Case {
        const char* Name;
        uint8_t Rgba;
        GLenum Shade;
        bool Lighting, TwoSide;
        uint32_t Raster;
        uint8_t Texturing;
        int One, TwoSided;
    };
    const Case cases[] = {
        {"flat RGBA", 1, GL_FLAT, false, false, 0, 0, 0, 0},
        {"smooth RGBA", 1, GL_SMOOTH, false, false, 0, 0, 2, 2},
        {"smooth index", 0, GL_SMOOTH, false, false, 0, 0, 1, 1},
        {"two-sided RGBA", 1, GL_SMOOTH, true, true, 0, 0, 2, 4},
        {"two-sided index", 0, GL_SMOOTH, true, true, 0, 0, 1, 3},
        {"two-sided model without lighting", 1, GL_SMOOTH, false, true, 0, 0, 2, 2},
        {"flat two-sided", 1, GL_FLAT, true, true, 0, 0, 0, 0},
        {"per-fragment fog", 1, GL_SMOOTH, false, false, RasterFogFragment, 0, 7, 7},
        {"per-vertex fog, smooth", 1, GL_SMOOTH, false, false, RasterFogVertex | RasterSmoothHw, 0, 2, 2},
        {"per-vertex fog, flat", 1, GL_FLAT, false, false, RasterFogVertex, 0, 5, 5},
        {"texturing", 1, GL_SMOOTH, false, false, 0, 1, 12, 12},
        {"all", 1, GL_SMOOTH, true, true, RasterFogFragment, 1, 17, 19},
    };
    for (const Case& k : cases) {
        gc->Visual.RgbaMode = k.Rgba;
        gc->Attrib.Lighting.ShadeModel = k.Shade;
        gc->Attrib.Enable.EnableFlags = k.Lighting ? EnableLighting : 0;
        gc->Attrib.Lighting.LightModelState.TwoSide = k.TwoSide;
        gc->Span.RasterModeFlags = k.Raster;
        gc->TextureBindings.Texturing = k.Texturing;
        PickClipInterpolators(gc);
        EXPECT_EQ(gc->Procs.ClipInterpProc, ClipInterpolatorTable[k.One]) << k.Name;
        EXPECT_EQ(gc->Procs.ClipInterpTwoSidedProc, ClipInterpolatorTable[k.TwoSided]) << k.Name;
    }
}

// The line clipper on batch records. The ends are lit before the cut, so
// the cut end lies on the line between the lit colours (and fog values),
// not between the unlit ones; flat shading shows the second vertex's colour.
struct LitEnd {
    const VertexRecord* Record;
    float Colour[4];
    uint32_t Packed;
    float Fog;
};
LitEnd Lit[2];

void LightEnds(GLContext*, VertexRecord* v, uint32_t needs) {
    for (const LitEnd& l : Lit)
        if (l.Record == v) {
            std::memcpy(v->FrontColor, l.Colour, sizeof l.Colour);
            v->PackedColor = l.Packed;
            v->Fog = l.Fog;
        }
    v->Flags |= needs & ~VertexColorRepacked;
}

void IdentityXform(float* out, const float* in, const MatrixRecord*) { std::memmove(out, in, 4 * sizeof(float)); }

TEST_F(Clipping, LitLinesAreCutBetweenTheirLitColours) {
    gc->Procs.CompleteVertexProc[3] = LightEnds;
    gc->Needs.NeedsFront = VertexFrontLit | VertexFogValid;
    gc->Span.RasterModeFlags = RasterFogFragment;
    gc->ClientArrays.ArrayMatrixXformProc = IdentityXform;
    gc->ClientArrays.ArrayClipTestProc = ClipCheckFrustum;
    MatrixStackEntry top{};
    gc->MatrixStacks.ModelviewTop = &top;
    struct Colour {
        float C[4];
        uint32_t Packed;
    };
    const Colour litA{{200, 40, 0, 255}, 0xffc82800}, litB{{0, 120, 80, 255}, 0xff007850};
    struct End {
        float Z;
        float Window[3];
        Colour Drawn;
        float Fog;
    };
    struct Case {
        const char* Name;
        GLenum Shade;
        float Za, Zb;
        bool BTested;  // b already clip-tested
        bool Drawn;
        End Ends[2];
    };
    const Case cases[] = {
        // Near plane d = z + w: t = 1 / (1 + 3) = 1/4 from b towards a.
        {"first end beyond near", GL_SMOOTH, -4, 0, true, true,
         {{-1, {50, 50, 0}, {{50, 100, 60, 255}, 0xff32643c}, 0.5f}, {0, {50, 50, 0.5f}, litB, 0.4f}}},
        // Far plane d = w - z: t = 1/4 from a towards b.
        {"second end beyond far", GL_SMOOTH, 0, 4, true, true,
         {{0, {50, 50, 0.5f}, litA, 0.8f}, {1, {50, 50, 1}, {{150, 60, 20, 255}, 0xff963c14}, 0.7f}}},
        {"second end beyond far, found by the clip test", GL_SMOOTH, 0, 4, false, true,
         {{0, {50, 50, 0.5f}, litA, 0.8f}, {1, {50, 50, 1}, {{150, 60, 20, 255}, 0xff963c14}, 0.7f}}},
        {"second end beyond far, flat", GL_FLAT, 0, 4, true, true,
         {{0, {50, 50, 0.5f}, litA, 0.8f}, {1, {50, 50, 1}, litB, 0.7f}}},
        // Near at t = 5/8 from b, then far at t = 2/5 from that end towards b.
        {"both ends cut", GL_SMOOTH, -4, 4, true, true,
         {{-1, {50, 50, 0}, {{125, 70, 30, 255}, 0xff7d461e}, 0.65f},
          {1, {50, 50, 1}, {{75, 90, 50, 255}, 0xff4b5a32}, 0.55f}}},
        {"both beyond near", GL_SMOOTH, -4, -3, true, false, {}},
    };
    for (const Case& k : cases) {
        Seen.clear();
        gc->Attrib.Lighting.ShadeModel = k.Shade;
        PickClipInterpolators(gc);
        VertexRecord r[2];
        r[0] = At(0, 0, k.Za, 1, k.Za < -1 ? VertexClipZNeg : 0);
        r[1] = At(0, 0, k.Zb, 1, k.Zb < -1 ? VertexClipZNeg : (k.Zb > 1 ? VertexClipZPos : 0));
        for (VertexRecord& v : r) {
            v.ColorPtr = v.FrontColor;
            std::memcpy(v.Obj, v.Clip, sizeof v.Obj);
            for (float& c : v.FrontColor) c = 255;  // unlit: the current colour
            v.PackedColor = 0xffffffff;
            v.Flags &= ~(VertexFrontLit | VertexFogValid);
            if (!(v.Flags & VertexClipCodeMask)) ClipCheckFrustum(gc, &v);  // window coordinates of an inside end
        }
        if (!k.BTested) {
            r[1].Flags &= ~(VertexClipTested | VertexClipCodeMask);
            r[1].Flags |= VertexClipZPos;  // a stale code, as generated code leaves it
            std::memset(r[1].Clip, 0, sizeof r[1].Clip);
        }
        Lit[0] = {&r[0], {litA.C[0], litA.C[1], litA.C[2], litA.C[3]}, litA.Packed, 0.8f};
        Lit[1] = {&r[1], {litB.C[0], litB.C[1], litB.C[2], litB.C[3]}, litB.Packed, 0.4f};
        gc->ClientArrays.RecordWindow = r;
        RenderBatchLines(gc, 0, 2, nullptr);
        if (!k.Drawn) {
            EXPECT_TRUE(Seen.empty()) << k.Name;
            continue;
        }
        ASSERT_EQ(Seen.size(), 1u) << k.Name;
        const SeenCall& line = Seen[0];
        EXPECT_EQ(line.Provoking, &r[1]) << k.Name;
        for (int e = 0; e < 2; ++e) {
            const End& x = k.Ends[e];
            const SeenVertex& v = line.V[e];
            const std::string what = std::string(k.Name) + ", end " + std::to_string(e);
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.Window[i], x.Window[i]) << what;
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v.Colour[i], x.Drawn.C[i]) << what;
            EXPECT_EQ(v.Packed, x.Drawn.Packed) << what;
            EXPECT_FLOAT_EQ(v.Fog, x.Fog) << what;
            if (FromPool(v.Record)) EXPECT_EQ(v.Record->ColorPtr, v.Record->FrontColor) << what;
        }
    }
}

// User planes cut lines in eye space too, each plane measuring the end
// the previous one made; a distance of -0 is on the inside.
TEST_F(Clipping, LinesAreCutByUserPlanesInEyeSpace) {
    struct Case {
        const char* Name;
        float PlaneA[4], PlaneB[4];
        float EyeA[4];
        bool FirstEndCut;
        float Window[2];
    };
    const Case cases[] = {
        // x >= 0 halves the line; y >= 1.5 takes it on to 3/4 of the way.
        {"two planes", {1, 0, 0, 0}, {0, 1, 0, -1.5f}, {-2, -1, 0, 1}, true, {56.25f, 56.25f}},
        {"first end at -0", {1, 0, 0, 0}, {0, 0, 0, 0}, {-0.0f, -1, -1, -1}, false, {25, 25}},
    };
    for (const Case& k : cases) {
        Seen.clear();
        std::memcpy(planes[0], k.PlaneA, sizeof planes[0]);
        std::memcpy(planes[1], k.PlaneB, sizeof planes[1]);
        const uint32_t plane1 = VertexClipUserPlane0 << 1;
        VertexRecord r[2] = {At(-2, -2, 0, 4, 0), At(2, 2, 0, 4, 0)};
        std::memcpy(r[0].Eye, k.EyeA, sizeof r[0].Eye);
        const float eyeB[4] = {2, 3, 0, 1};
        std::memcpy(r[1].Eye, eyeB, sizeof eyeB);
        r[0].Flags |= VertexClipUserPlane0 | plane1;
        for (VertexRecord& v : r) {
            v.ColorPtr = v.FrontColor;
            v.InvW = 0.25f;
        }
        gc->ClientArrays.RecordWindow = r;
        RenderBatchLines(gc, 0, 2, nullptr);
        ASSERT_EQ(Seen.size(), 1u) << k.Name;
        EXPECT_EQ(FromPool(Seen[0].V[0].Record), k.FirstEndCut) << k.Name;
        EXPECT_FLOAT_EQ(Seen[0].V[0].Window[0], k.Window[0]) << k.Name;
        EXPECT_FLOAT_EQ(Seen[0].V[0].Window[1], k.Window[1]) << k.Name;
    }
}

}  // namespace
