// Array draws through the DrawArrays procedures: elements fetched in chunks
// into the record buffer with the carried records of each mode, a locked
// range transformed once, index arrays, and draws reaching outside the lock.
// Recording rasteriser procedures put the primitives back together; they
// must be the ones OpenGL 1.1 assembles from the same element sequence.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "context/nop_proc.h"
#include "geometry/array_batch.h"
#include "geometry/clip_tests.h"
#include "geometry/geometry_context_state.h"
#include "geometry/matrix_math.h"
#include "geometry/vertex_batch.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace {

// The largest element a fetching case names is 209 (first 20, count 190), well inside these 400. A
// new case must also stay below 400, because the draws read straight out of the vector that
// Points() returns.
constexpr int Elements = 400;
// Small enough that element 399 has z 0.0399, inside the -1 to 1 clip range at w 1, and large
// enough that neighbouring numbers stay distinct after float rounding.
constexpr float IdScale = 1e-4f;

// Element e on a parabola, so that no three elements are collinear, with
// its number in z.
struct Point3 {
    float x, y, z;
};
// x runs from -0.9 to just under 0.9 and y from -0.5 to 0.31, so no primitive is clipped. Element
// 0 is (-0.9, 0.31, 0) and element 200 is (0, -0.5, 0.02).
std::vector<Point3> Points() {
    std::vector<Point3> p(Elements);
    for (int e = 0; e < Elements; ++e) {
        const float x = -0.9f + 1.8f * static_cast<float>(e) / Elements;
        p[e] = {x, x * x - 0.5f, static_cast<float>(e) * IdScale};
    }
    return p;
}

// The test's fetcher for a three-float vertex array.
void FetchVertex3f(GLContext*, const void* element, VertexRecord* r) {
    // The array supplies three floats only, so w has to be filled in here; 1 makes the element a
    // plain position.
    std::memcpy(r->Obj, element, 3 * sizeof(float));
    r->Obj[3] = 1.0f;
}

// Undoes the z encoding: 0.0073 divided by 1e-4 rounds to 73. Truncating instead could give 72
// when the float quotient falls just short. It relies on Obj still holding the fetched coordinates
// when the primitive is drawn.
int IdOf(const VertexRecord* v) { return static_cast<int>(std::lround(v->Obj[2] / IdScale)); }

// Global because the recorders are plain function pointers with no way to reach the fixture. The
// inner length tells points, lines and triangles apart. SetUp empties it, and a test that draws
// more than once must empty it between draws.
std::vector<std::vector<int>> Drawn;
void RecordPoint(GLContext*, VertexRecord* v) { Drawn.push_back({IdOf(v)}); }
void RecordLine(GLContext*, VertexRecord* a, VertexRecord* b) { Drawn.push_back({IdOf(a), IdOf(b)}); }
// The vertices are kept in the order received, without sorting or rotating, so the comparison with
// Expected also checks winding and which vertex comes last.
void RecordTriangle(GLContext*, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    Drawn.push_back({IdOf(a), IdOf(b), IdOf(c)});
}

// What OpenGL 1.1 draws for the element sequence v; quads and polygons as
// the triangles the renderers split them into, in boundary order.
std::vector<std::vector<int>> Expected(uint32_t mode, const std::vector<int>& v) {
    std::vector<std::vector<int>> out;
    const int n = static_cast<int>(v.size());
    switch (mode) {
    case GL_POINTS:
        for (int i = 0; i < n; ++i) out.push_back({v[i]});
        break;
    case GL_LINES:
        // The bound drops an unpaired last element: 7 elements give the 3 lines starting at 0, 2
        // and 4.
        for (int i = 0; i + 1 < n; i += 2) out.push_back({v[i], v[i + 1]});
        break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
        for (int i = 1; i < n; ++i) out.push_back({v[i - 1], v[i]});
        // The closing line comes after the strip, from the last element back to the first. Two
        // elements therefore give two lines, 0-1 and 1-0, while one element gives none.
        if (mode == GL_LINE_LOOP && n >= 2) out.push_back({v[n - 1], v[0]});
        break;
    case GL_TRIANGLES:
        for (int i = 0; i + 2 < n; i += 3) out.push_back({v[i], v[i + 1], v[i + 2]});
        break;
    case GL_TRIANGLE_STRIP:
        // Odd triangles swap their first two vertices to keep the winding of the strip: elements 0
        // to 3 give {0,1,2} and then {2,1,3}.
        for (int i = 2; i < n; ++i)
            out.push_back(i % 2 ? std::vector<int>{v[i - 1], v[i - 2], v[i]} : std::vector<int>{v[i - 2], v[i - 1], v[i]});
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (int i = 2; i < n; ++i) out.push_back({v[0], v[i - 1], v[i]});
        break;
    case GL_QUADS:
        for (int i = 0; i + 3 < n; i += 4) {
            // The quad 0 1 2 3 is cut along 1-3 into {0,1,3} and {1,2,3}. Both halves end on
            // vertex 3, which is the vertex OpenGL takes a flat-shaded quad's colour from.
            out.push_back({v[i], v[i + 1], v[i + 3]});
            out.push_back({v[i + 1], v[i + 2], v[i + 3]});
        }
        break;
    case GL_QUAD_STRIP:
        for (int i = 2; i + 1 < n; i += 2) {
            // Elements 0 to 3 of a strip bound the quad 0 1 3 2, which is cut along 1-2 into
            // {0,1,2} and {2,1,3}, both with the winding of that boundary.
            out.push_back({v[i - 2], v[i - 1], v[i]});
            out.push_back({v[i], v[i - 1], v[i + 1]});
        }
        break;
    }
    return out;
}

class ArrayDraws : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroed memory, so whatever SetUp does not fill in starts as zero or null. The allocator
        // services come next so that they are in place for anything InitVertexArrayProcs
        // allocates.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextServices& s = gc->Services;
        s.Alloc = [](GLContext*, size_t n) { return std::malloc(n); };
        s.Calloc = [](GLContext*, size_t n, size_t size) { return std::calloc(n, size); };
        s.Realloc = [](GLContext*, void* p, size_t n) { return std::realloc(p, n); };
        s.Free = [](GLContext*, void* p) { std::free(p); };
        InitVertexArrayProcs(gc);

        IdentityMatrix(&modelview.Combined);
        modelview.Combined.Xform2 = XformGeneral2;
        modelview.Combined.Xform3 = XformGeneral3;
        modelview.Combined.Xform4 = XformGeneral4;
        gc->MatrixStacks.ModelviewTop = &modelview;
        WindowTransform& xf = gc->Attrib.Viewport.WindowXform;
        xf.XScale = xf.YScale = xf.ZScale = 100.0f;
        xf.XCentre = xf.YCentre = xf.ZCentre = 200.0f;

        ContextProcs& p = gc->Procs;
        // All entries of both tables are filled, so the draw works whichever one it picks.
        for (auto& clip : p.ClipTestProc) clip = ClipCheckFrustum;
        for (auto& complete : p.CompleteVertexProc) complete = NopAs<CompleteVertexProcType>();
        p.RenderPointProc = RecordPoint;
        p.RenderLineProc = RecordLine;
        p.RenderTriangleProc = RecordTriangle;
        gc->Span.FaceIndex[0] = 0;
        gc->Span.FaceIndex[1] = 1;
        // The two faces are numbered 0 and 1, so 2 matches neither. Consecutive strip triangles on
        // the parabola face opposite ways, and culling either side would lose half of them.
        gc->Span.CulledFace = 2;  // nothing culled
        gc->Visual.RgbaMode = 1;
        gc->RenderMode = GL_RENDER;
        gc->Attrib.Polygon.PolygonModeFront = gc->Attrib.Polygon.PolygonModeBack = GL_FILL;

        points = Points();
        ClientArrayState& a = gc->ClientArrays;
        ArrayState& v = a.Arrays[ClientArrayVertex];
        v.Pointer = points.data();
        v.Size = 3;
        v.Type = GL_FLOAT;
        v.Stride = v.UserStride = sizeof(Point3);
        v.FetchProc = FetchVertex3f;
        a.ClientStateEnables = 0xff;
        Drawn.clear();
    }
    void TearDown() override {
        // Must run before the context is freed, since the batch buffer is reached through it.
        FreeArrayBatchBuffer(gc);
        std::free(gc);
    }

    // As glLockArraysEXT and the next draw's validation leave it, with the
    // locked range transformed as a draw does before drawing from it.
    void Lock(int32_t first, int32_t count, bool transform = true) {
        ClientArrayState& a = gc->ClientArrays;
        a.ArrayFlags |= ArrayLocked;
        a.LockFirst = first;
        a.LockCount = count;
        // Runs after the flag and the range are set, because validation decides from them whether
        // the lock is held; ArrayLockHeld means nothing for this lock before this call.
        ValidateVertexArrays(gc);
        if (transform && (a.ArrayFlags & ArrayLockHeld)) {
            a.ArrayXformProc(gc, first, first, count);
            // Marks the transformed records as current, so a draw inside the range can use them
            // without fetching.
            a.ArrayFlags &= ~ArrayStale;
        }
    }

    GLContext* gc = nullptr;
    MatrixStackEntry modelview{};
    // The vertex array points into this vector, so it must not be resized between SetUp and the
    // last draw.
    std::vector<Point3> points;
};

const uint32_t AllModes[] = {GL_POINTS,         GL_LINES,        GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                             GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,     GL_QUAD_STRIP, GL_POLYGON};

std::vector<int> ElementRun(int first, int count) {
    std::vector<int> r(count);
    std::iota(r.begin(), r.end(), first);
    return r;
}

// The elements a draw of count elements names, rounded as the mode requires.
std::vector<int> Rounded(uint32_t mode, std::vector<int> v) {
    size_t n = v.size();
    // Clearing the low bits rounds down: 73 becomes 72 for lines and quad strips, and 10 becomes 8
    // for quads. Separate triangles are left alone because the loop bound in Expected drops their
    // spare elements.
    if (mode == GL_LINES || mode == GL_QUAD_STRIP) n &= ~size_t{1};
    if (mode == GL_QUADS) n &= ~size_t{3};
    v.resize(n);
    return v;
}

int Fetches = 0;
// Stands in for the run procedure and passes the call on, so drawing is unchanged. A count still
// at zero after a draw shows that it used the locked records.
void CountedRun(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count, const uint32_t* indices) {
    ++Fetches;
    RunArrayElements(gc, firstRecord, firstElement, count, indices);
}

struct DrawCase {
    const char* name;
    int32_t first, count;
    int32_t lockFirst, lockCount;  // lockCount 0: not locked
    bool reversedIndices;          // through an index array, last element first
    bool fromTheLock;              // drawn from the locked records, nothing fetched
};

// The locked cases hold elements 10 to 109. Drawing 30 to 89, or 12 to 101 through indices, stays
// inside; 90 to 189 leaves at the top and 0 to 49 starts below. Counts 72 and 73 lie either side
// of a full chunk.
const DrawCase DrawCases[] = {
    {"OneChunk", 3, 40, 0, 0, false, false},
    {"ExactlyOneChunk", 0, 72, 0, 0, false, false},
    {"JustPastOneChunk", 5, 73, 0, 0, false, false},
    {"ThreeChunks", 0, 200, 0, 0, false, false},
    {"FanOf150", 10, 150, 0, 0, false, false},
    {"IndicesAcrossChunks", 20, 190, 0, 0, true, false},
    {"InsideTheLock", 30, 60, 10, 100, false, true},
    {"InsideTheLockThroughIndices", 12, 90, 10, 100, true, true},
    {"WholeLockAcrossChunkSizes", 10, 100, 10, 100, false, true},
    {"ReachingPastTheLock", 90, 100, 10, 100, false, false},
    {"StartingBeforeTheLock", 0, 50, 10, 100, false, false},
    {"IndicesOutsideTheLock", 0, 150, 10, 100, true, false},
    {"SmallCounts", 0, 2, 0, 0, false, false},
};

TEST_F(ArrayDraws, EveryModeDrawsWhatOpenGLAssemblesFromTheElements) {
    for (const DrawCase& c : DrawCases) {
        for (uint32_t mode : AllModes) {
            // A fresh context for each draw.
            TearDown();
            SetUp();
            if (c.lockCount) Lock(c.lockFirst, c.lockCount);
            else ValidateVertexArrays(gc);
            std::vector<int> named = ElementRun(c.first, c.count);
            std::vector<uint32_t> indices;
            // The expected sequence is rewritten in index order, so that Expected assembles what
            // the indices name. The draw then starts at 0, a position in the index list and not an
            // element number.
            if (c.reversedIndices) {
                for (auto it = named.rbegin(); it != named.rend(); ++it) indices.push_back(static_cast<uint32_t>(*it));
                named.assign(indices.begin(), indices.end());
            }
            ClientArrayState& a = gc->ClientArrays;
            // Installed after validation, so a choice made there cannot replace the counter.
            a.ArrayRunProc = CountedRun;
            Fetches = 0;
            if (indices.empty())
                a.DrawArraysProc[mode](gc, c.first, c.count, nullptr);
            else
                a.DrawArraysProc[mode](gc, 0, c.count, indices.data());
            const auto expected = Expected(mode, mode == GL_POLYGON && named.size() < 3 ? std::vector<int>{}
                                                                                        : Rounded(mode, named));
            EXPECT_EQ(Drawn, expected) << c.name << " mode " << mode;
            // (A draw with too few elements for the mode fetches nothing.)
            if (!expected.empty()) EXPECT_EQ(Fetches == 0, c.fromTheLock) << c.name << " mode " << mode;
            // A draw outside the lock leaves the locked records to be transformed again.
            if (c.lockCount && (a.ArrayFlags & ArrayLockHeld) && Drawn == expected) {
                Drawn.clear();
                // Does by hand what a draw would do before using the lock: if the records were
                // overwritten, the whole range is transformed again and marked current.
                if (a.ArrayFlags & ArrayStale) {
                    a.ArrayXformProc(gc, c.lockFirst, c.lockFirst, c.lockCount);
                    a.ArrayFlags &= ~ArrayStale;
                }
                a.DrawArraysProc[mode](gc, c.lockFirst, c.lockCount, nullptr);
                EXPECT_EQ(Drawn, Expected(mode, Rounded(mode, ElementRun(c.lockFirst, c.lockCount))))
                    << c.name << " mode " << mode << ": the locked range drawn afterwards";
            }
        }
    }
}

TEST_F(ArrayDraws, TheCountsOfTheModesAreRoundedAsOpenGLDrops) {
    struct Case {
        uint32_t mode;
        int32_t count;
        size_t primitives;
    };
    // Quads: 10 rounds to 8, two quads, four triangles. Quad strip: 7 rounds to 6, again two quads
    // and four triangles. A polygon of two elements has no triangle at all.
    const Case cases[] = {
        {GL_LINES, 7, 3}, {GL_QUADS, 10, 4}, {GL_POLYGON, 2, 0}, {GL_TRIANGLES, 8, 2}, {GL_QUAD_STRIP, 7, 4},
    };
    for (const Case& c : cases) {
        Drawn.clear();
        ValidateVertexArrays(gc);
        gc->ClientArrays.DrawArraysProc[c.mode](gc, 0, c.count, nullptr);
        EXPECT_EQ(Drawn.size(), c.primitives) << "mode " << c.mode << " count " << c.count;
    }
}

TEST_F(ArrayDraws, ALockTooLargeToHoldIsNotHeldAndDrawsInChunks) {
    ClientArrayState& a = gc->ClientArrays;
    const int32_t bytes = a.BatchBufferBytes;
    VertexRecord* base = a.BatchBufferBase;
    // Lock transforms the range only if validation holds it. The refusal therefore also keeps the
    // helper from reading INT_MAX elements out of an array of 400.
    Lock(0, INT_MAX);
    EXPECT_FALSE(a.ArrayFlags & ArrayLockHeld);
    EXPECT_EQ(a.RecordWindow, a.BatchBufferBase);
    EXPECT_EQ(a.BatchBufferBytes, bytes) << "the buffer keeps its size";
    EXPECT_EQ(a.BatchBufferBase, base);
    a.DrawArraysProc[GL_TRIANGLE_STRIP](gc, 0, 200, nullptr);
    EXPECT_EQ(Drawn, Expected(GL_TRIANGLE_STRIP, ElementRun(0, 200)));
}

TEST_F(ArrayDraws, AnArrayEnabledWithoutAPointerTakesTheCurrentValue) {
    ClientArrayState& a = gc->ClientArrays;
    a.ClientStateEnables = 0xff | 0xf00;  // vertex and normal, the normal never given
    a.Arrays[ClientArrayNormal].Pointer = nullptr;
    // The fetcher is set on purpose although the pointer is null. Were it called for this array,
    // it would copy from null into the position, not the normal, so the draw has to skip it and
    // use the current normal.
    a.Arrays[ClientArrayNormal].FetchProc = FetchVertex3f;
    gc->Attrib.Enable.EnableFlags |= EnableLighting;
    const float normal[3] = {0.0f, 0.6f, 0.8f};
    std::memcpy(gc->Attrib.Current.CurrentNormal, normal, sizeof normal);
    ValidateVertexArrays(gc);
    a.DrawArraysProc[GL_POINTS](gc, 0, 3, nullptr);
    EXPECT_EQ(Drawn, Expected(GL_POINTS, ElementRun(0, 3)));
    EXPECT_EQ(std::memcmp(a.BatchBufferBase[2].Normal, normal, sizeof normal), 0);
}

int StripFlushes = 0;
// Clears the continue flag as a real flush does by ending the strip; the test reads the flag again
// after the draw.
void CountStripFlush(GLContext* gc) {
    ++StripFlushes;
    gc->Hw.HwStripContinues = 0;
}

TEST_F(ArrayDraws, AStripFacingOneWayIsOneChipStripAcrossItsChunks) {
    // A zig-zag: every triangle of the strip faces the same way.
    std::vector<Point3> zigzag(200);
    // x rises by 0.009 per element while y flips between -0.5 and 0.5. {0,1,2} and {2,1,3} then
    // both run clockwise, unlike on the parabola, where the facing alternates along the strip.
    for (int e = 0; e < 200; ++e)
        zigzag[e] = {-0.9f + 0.009f * static_cast<float>(e), e % 2 ? 0.5f : -0.5f, static_cast<float>(e) * IdScale};
    ClientArrayState& a = gc->ClientArrays;
    a.Arrays[ClientArrayVertex].Pointer = zigzag.data();
    gc->Procs.HwFlushStripProc = CountStripFlush;
    StripFlushes = 0;
    ValidateVertexArrays(gc);
    a.DrawArraysProc[GL_TRIANGLE_STRIP](gc, 0, 200, nullptr);
    // The chip begins the strip from its first triangle in element order and
    // is then given one vertex per triangle; its strip is ended once.
    ASSERT_EQ(Drawn.size(), 198u);
    EXPECT_EQ(Drawn[0], (std::vector<int>{0, 1, 2}));
    // Triangle i must end on element i + 2, the one new vertex it adds. The order of its two older
    // vertices is left open here.
    for (size_t i = 1; i < Drawn.size(); ++i) EXPECT_EQ(Drawn[i][2], static_cast<int>(i) + 2);
    EXPECT_EQ(StripFlushes, 2) << "one flush before the strip begins and one at its end";
    EXPECT_EQ(gc->Hw.HwStripContinues, 0);
}

TEST_F(ArrayDraws, ARunPastTheLastElementNumberDrawsNothing) {
    ValidateVertexArrays(gc);
    for (uint32_t mode : AllModes) {
        Drawn.clear();
        // Only six element numbers remain from INT_MAX - 5 upwards, so first plus count overflows.
        // The whole draw is dropped, not shortened to the numbers that fit.
        gc->ClientArrays.DrawArraysProc[mode](gc, INT_MAX - 5, 100, nullptr);
        EXPECT_TRUE(Drawn.empty()) << "mode " << mode;
    }
}

// Writes the same slot, FrontColor[0], as the first component of FetchColor4f. With both arrays
// enabled, that slot shows which array took effect.
void FetchIndex1f(GLContext*, const void* element, VertexRecord* r) {
    std::memcpy(&r->FrontColor[0], element, sizeof(float));
}
void FetchColor4f(GLContext*, const void* element, VertexRecord* r) {
    std::memcpy(r->FrontColor, element, 4 * sizeof(float));
}

TEST_F(ArrayDraws, TheColourArrayLeavesTheIndexAloneInIndexModeAndWinsInRgbaMode) {
    const float indexValues[3] = {5.0f, 6.0f, 7.0f};
    const float colours[3][4] = {{0.25f, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.75f, 0, 0, 1}};
    ClientArrayState& a = gc->ClientArrays;
    a.Arrays[ClientArrayIndex] = {indexValues, 1, GL_FLOAT, 4, 0, 0, nullptr, FetchIndex1f};
    a.Arrays[ClientArrayColor] = {colours, 4, GL_FLOAT, 16, 0, 0, nullptr, FetchColor4f};
    a.ClientStateEnables = 0xff | 0xff000 | 0xf0000000u;
    // Each pass validates again, because the colour mode decides which of the two arrays is used.
    // The values are copied bit for bit, so an exact float comparison is right.
    for (const uint8_t rgba : {0, 1}) {
        gc->Visual.RgbaMode = rgba;
        ValidateVertexArrays(gc);
        a.DrawArraysProc[GL_POINTS](gc, 0, 3, nullptr);
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(a.BatchBufferBase[e].FrontColor[0], rgba ? colours[e][0] : indexValues[e])
                << (rgba ? "RGBA" : "index") << " mode, element " << e;
    }
}

}  // namespace
