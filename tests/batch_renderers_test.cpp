// The batch renderers: each GL mode's primitives from prepared records,
// culling, the clipping hand-offs, the chip's strip continuation, merged
// line strips and the record-to-element layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "context/nop_proc.h"
#include "geometry/batch_renderers.h"
#include "geometry/clip_polygon.h"
#include "include/gl_enums.h"

namespace {

// Snapshot of one call to a render or clip procedure, filled by Capture as the call happens.
// Vertices are kept as record indices and their fields by value, because the renderers change edge
// flags, facing and stipple state between calls, and reading the records afterwards would show
// only the final state.
struct SeenCall {
    char Kind;  // 'P', 'L', 'T', 'C' (ClipTriangleProc)
    std::vector<int> Index;  // record indices; -1 for a clipper-made vertex
    std::vector<int> Edge;
    std::vector<uint32_t> Flags;
    std::vector<float> Window;  // x, y per vertex
    int Provoking;
    // LineStippleContinue as the call found it, read before Capture raises it: 0 means the pattern
    // starts afresh at this primitive, 1 that it runs on from the previous one.
    int Stipple;
    uint32_t Continues;  // HwStripContinues at the call
    uint8_t Facing;
    uint32_t Codes;
};

// The capture state is global because the context holds plain function pointers, which leave no
// room for a pointer to the fixture. Reset clears it.
std::vector<SeenCall> Seen;
// Text log of draws and flushes in one sequence, such as "S T(0,1,2)@0 S ". It shows the order of
// flushes relative to draws, which Seen does not hold.
std::string Events;
VertexRecord* Records = nullptr;
// Must exceed the largest batch a test draws, which is the 100 collinear records of the merged
// line strips.
constexpr int RecordCount = 160;

// Turns a pointer into its position in the record array. Vertices made by the clipper come from
// the separate pool, fall outside the range and give -1, as a null provoking vertex does.
int IndexOf(const VertexRecord* v) {
    return (v >= Records && v < Records + RecordCount) ? static_cast<int>(v - Records) : -1;
}

std::string Name(const std::vector<int>& index) {
    std::string s = "(";
    for (size_t i = 0; i < index.size(); ++i) s += (i ? "," : "") + std::to_string(index[i]);
    return s + ")";
}

// Shared body of the stub procedures: takes the snapshot first, then appends to Events, and last
// changes the stipple state as a rasteriser would.
void Capture(GLContext* gc, char kind, std::initializer_list<VertexRecord*> v, uint32_t codes = 0) {
    // The initialiser follows the field order of SeenCall: the four empty braces are Index, Edge,
    // Flags and Window, filled below. Reordering the struct's fields would break this line.
    SeenCall c{kind, {}, {}, {}, {}, IndexOf(gc->ProvokingVertex), gc->LineRasterState.LineStippleContinue,
               gc->Hw.HwStripContinues, gc->PolygonFacing, codes};
    for (VertexRecord* r : v) {
        c.Index.push_back(IndexOf(r));
        c.Edge.push_back(r->EdgeFlag);
        c.Flags.push_back(r->Flags);
        c.Window.push_back(r->Window[0]);
        c.Window.push_back(r->Window[1]);
    }
    Seen.push_back(c);
    // The "@" suffix is HwStripContinues before the draw. No stub sets it to 1, so "T(2,1,3)@1"
    // shows that the renderer raised it after the previous triangle.
    Events += std::string(1, kind) + Name(c.Index) + (kind == 'T' ? "@" + std::to_string(c.Continues) : "") + " ";
    // The rasteriser carries the stipple pattern on from here.
    gc->LineRasterState.LineStippleContinue = 1;
}

void CapturePoint(GLContext* gc, VertexRecord* v) { Capture(gc, 'P', {v}); }
void CaptureLine(GLContext* gc, VertexRecord* a, VertexRecord* b) { Capture(gc, 'L', {a, b}); }
void CaptureTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) { Capture(gc, 'T', {a, b, c}); }
void CaptureClip(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, uint32_t codes) {
    Capture(gc, 'C', {a, b, c}, codes);
}
// Logs the end of a chip strip and clears the continuation, so the next triangle logs "@0" unless
// the renderer sets the flag again.
void ChipStripFlush(GLContext* gc) {
    Events += "S ";
    gc->Hw.HwStripContinues = 0;
}
void ChipTrianglesFlush(GLContext*) { Events += "F "; }
// Marks the requested parts as done without computing them, so a record's flags tell afterwards
// which completion the renderer asked for.
void Complete(GLContext*, VertexRecord* v, uint32_t needs) { v->Flags |= needs; }

// A record that is clip-tested and has no clip code. The clipping tests use the bare 0xc00 for a
// record that still has to be tested.
constexpr uint32_t Inside = 0xc00 | VertexClipTested;

// Fixture that owns a zeroed context, the record array and the clipper's pool, and wires the stub
// procedures into the context. Table tests call Reset at the top of each case, so whatever a case
// changes in the context has to be set after that call.
class BatchRenderers : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        Records = nullptr;
        std::free(gc);
    }

    // A fresh context and records, for each case of a table.
    void Reset() {
        Seen.clear();
        Events.clear();
        // On the first call gc is still null, which free accepts, so the same function serves
        // SetUp and the loops over cases.
        std::free(gc);
        // Zeroed memory with no constructor run: a procedure that neither Reset nor the test
        // installs is a null pointer, and calling it crashes the test.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        // Records is taken again after assign, since filling the vector may allocate its storage.
        records.assign(RecordCount, VertexRecord{});
        Records = records.data();
        for (VertexRecord& v : records) {
            // Set per record after the fill: a pointer placed in the prototype would make all the
            // copies share one record's colour.
            v.ColorPtr = v.FrontColor;
            v.Flags = Inside;
        }
        // Base and next-free pointer start equal, so the clipper begins with an unused pool.
        pool.assign(864, VertexRecord{});
        gc->MatrixStacks.ClipVertexPool = gc->MatrixStacks.ClipVertexNext = pool.data();
        gc->ClientArrays.RecordWindow = Records;
        gc->Span.FaceIndex[0] = 1;  // counter-clockwise front, upright
        gc->Span.FaceIndex[1] = 0;
        // Facing is 0 or 1, so 2 matches neither and nothing is culled until a test lowers it.
        gc->Span.CulledFace = 2;
        // In x and y this gives window = 50 + 50 * clip / w, the mapping the clipping tests repeat
        // by hand when they fill in both coordinates.
        gc->Attrib.Viewport.WindowXform = {50, 50, 50, 50, 0.5f, 0.5f};
        gc->Attrib.Lighting.ShadeModel = GL_SMOOTH;
        gc->Visual.RgbaMode = 1;
        PickClipInterpolators(gc);
        ContextProcs& p = gc->Procs;
        p.RenderPointProc = CapturePoint;
        p.RenderLineProc = CaptureLine;
        p.RenderTriangleProc = CaptureTriangle;
        p.ClipTriangleProc = CaptureClip;
        p.HwFlushStripProc = NopProc;  // the software path: no chip strips
        // Starts at 1: slot 0 stays null, so completing a vertex with no needs through the table
        // would crash here.
        for (int i = 1; i < 4; ++i) p.CompleteVertexProc[i] = Complete;
    }

    // Sets only window x and y, for the first records; those past the end of the list keep the
    // origin Reset gave them. Clip coordinates are left alone, so tests that really clip fill them
    // in themselves.
    void Place(const std::vector<std::pair<float, float>>& at) {
        for (size_t i = 0; i < at.size(); ++i) {
            records[i].Window[0] = at[i].first;
            records[i].Window[1] = at[i].second;
        }
    }

    GLContext* gc = nullptr;
    std::vector<VertexRecord> records;
    std::vector<VertexRecord> pool;
};

// The part of a SeenCall that the mode table compares. A -1 for the provoking vertex of a point is
// a filler, as points skip that check.
struct Expected {
    char Kind;
    std::vector<int> Index;
    std::vector<int> Edge;  // checked for triangles
    int Provoking;          // checked for lines and triangles
    int Stipple;            // LineStippleContinue seen by the call
};

// One mode: window positions and edge flags going in, calls and edge flags coming out. The record
// count sits in a separate array in the test.
struct ModeCase {
    const char* Name;
    RenderBatchProcType Render;
    std::vector<std::pair<float, float>> At;
    std::vector<uint8_t> StoredEdges;
    std::vector<Expected> Calls;
    // Strips and fans ignore the stored flags and leave 1 in the records they use, so for them the
    // result differs from StoredEdges.
    std::vector<uint8_t> EdgesAfter;  // empty: as stored
};

// Counter-clockwise layouts, so that nothing is culled by its winding.
const std::vector<std::pair<float, float>> ZigZag = {{0, 10},  {0, 0},  {10, 10}, {10, 0},
                                                     {20, 10}, {20, 0}, {30, 10}};
// A pentagon whose fan from record 0 is counter-clockwise throughout: (0,1,2), (0,2,3) and (0,3,4)
// have double areas 80, 146 and 92.
const std::vector<std::pair<float, float>> Convex = {{0, 0}, {10, 0}, {15, 8}, {8, 14}, {-2, 8}};

// The primitives OpenGL 1.1 defines for each mode, with the vertex whose
// colour flat shading uses and the edges line mode shows.
TEST_F(BatchRenderers, EachModeDrawsTheGlPrimitives) {
    // Each call reads kind, records, edge flags, provoking record, stipple state. A quad splits
    // into (q0,q1,q3) and (q1,q2,q3), so flags {1,0,1} and {1,1,0} hide the shared diagonal q1-q3,
    // and both halves take colour from q3. In the polygon, record 1 is stored as 0, hence {1,0,0}
    // for the first triangle: 0-1 shows, 1-2 is hidden by the application, 2-0 is a diagonal. The
    // stipple pattern restarts for each fan triangle and each quad, but runs through a strip or
    // polygon.
    const ModeCase cases[] = {
        {"points", RenderBatchPoints, Convex, {}, {{'P', {0}, {}, -1, 0}, {'P', {1}, {}, -1, 0}, {'P', {2}, {}, -1, 0}}},
        {"lines (5 records)",
         RenderBatchLines,
         Convex,
         {},
         {{'L', {0, 1}, {}, 1, 0}, {'L', {2, 3}, {}, 3, 0}}},
        {"line strip",
         RenderBatchLineStrip,
         Convex,
         {},
         {{'L', {0, 1}, {}, 1, 0}, {'L', {1, 2}, {}, 2, 1}, {'L', {2, 3}, {}, 3, 1}}},
        {"line loop",
         RenderBatchLineLoop,
         Convex,
         {},
         {{'L', {0, 1}, {}, 1, 0}, {'L', {1, 2}, {}, 2, 1}, {'L', {2, 3}, {}, 3, 1}, {'L', {3, 0}, {}, 0, 1}}},
        {"triangles (7 records)",
         RenderBatchTriangles,
         {{0, 0}, {10, 0}, {0, 10}, {20, 0}, {30, 0}, {20, 10}, {50, 50}},
         {1, 0, 1, 0, 1, 1, 1},
         {{'T', {0, 1, 2}, {1, 0, 1}, 2, 0}, {'T', {3, 4, 5}, {0, 1, 1}, 5, 0}}},
        {"triangle strip",
         RenderBatchTriangleStrip,
         ZigZag,
         {0, 0, 0, 0, 0},
         {{'T', {0, 1, 2}, {1, 1, 1}, 2, 0}, {'T', {2, 1, 3}, {1, 1, 1}, 3, 1}, {'T', {2, 3, 4}, {1, 1, 1}, 4, 1}},
         {1, 1, 1, 1, 1}},
        {"triangle fan",
         RenderBatchTriangleFan,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-10, 10}},
         {0, 0, 0, 0, 0},
         {{'T', {0, 1, 2}, {1, 1, 1}, 2, 0}, {'T', {0, 2, 3}, {1, 1, 1}, 3, 0}, {'T', {0, 3, 4}, {1, 1, 1}, 4, 0}},
         {1, 1, 1, 1, 1}},
        {"quads (9 records)",
         RenderBatchQuads,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {20, 0}, {30, 0}, {30, 10}, {20, 10}, {50, 50}},
         {1, 1, 1, 1, 1, 0, 1, 0, 1},
         {{'T', {0, 1, 3}, {1, 0, 1}, 3, 0},
          {'T', {1, 2, 3}, {1, 1, 0}, 3, 1},
          {'T', {4, 5, 7}, {1, 0, 0}, 7, 0},
          {'T', {5, 6, 7}, {0, 1, 0}, 7, 1}}},
        {"quad strip (7 records)",
         RenderBatchQuadStrip,
         ZigZag,
         {0, 0, 0, 0, 0, 0, 0},
         {{'T', {0, 1, 2}, {1, 0, 1}, 3, 0},
          {'T', {2, 1, 3}, {0, 1, 1}, 3, 1},
          {'T', {2, 3, 4}, {1, 0, 1}, 5, 0},
          {'T', {4, 3, 5}, {0, 1, 1}, 5, 1}},
         {1, 1, 1, 1, 1, 1, 0}},
        {"polygon",
         RenderBatchPolygon,
         Convex,
         {1, 0, 1, 1, 1},
         {{'T', {0, 1, 2}, {1, 0, 0}, 0, 0}, {'T', {0, 2, 3}, {0, 1, 0}, 0, 1}, {'T', {0, 3, 4}, {0, 1, 1}, 0, 1}}},
    };
    // Parallel to the table above, so a new case needs its count at the same position. Several
    // counts leave an incomplete primitive at the end: 5 records as lines make two lines, and
    // record 4 must not be drawn.
    const int counts[] = {3, 5, 4, 4, 7, 5, 5, 9, 7, 5};
    int which = 0;
    for (const ModeCase& k : cases) {
        Reset();
        // Asking for one completion bit makes the completion step visible in the captured flags.
        // It has to follow Reset, which replaces the context.
        gc->Needs.NeedsFront = VertexEyeValid;
        Place(k.At);
        for (size_t i = 0; i < k.StoredEdges.size(); ++i) records[i].EdgeFlag = k.StoredEdges[i];
        k.Render(gc, 0, counts[which++], nullptr);
        // ASSERT rather than EXPECT, because the loop below indexes k.Calls by the number of calls
        // seen.
        ASSERT_EQ(Seen.size(), k.Calls.size()) << k.Name << ": " << Events;
        for (size_t c = 0; c < Seen.size(); ++c) {
            const SeenCall& s = Seen[c];
            const Expected& e = k.Calls[c];
            const std::string what = std::string(k.Name) + ", call " + std::to_string(c);
            EXPECT_EQ(s.Kind, e.Kind) << what;
            EXPECT_EQ(s.Index, e.Index) << what;
            if (e.Kind == 'T') EXPECT_EQ(s.Edge, e.Edge) << what;
            if (e.Kind != 'P') EXPECT_EQ(s.Provoking, e.Provoking) << what;
            if (e.Kind != 'P') EXPECT_EQ(s.Stipple, e.Stipple) << what;
            // Points and lines are completed before they are drawn; the
            // triangle procedures complete their own vertices.
            for (uint32_t f : s.Flags) {
                // The test requests only VertexEyeValid, so the lit bit must come from the points
                // renderer itself.
                if (e.Kind == 'P') EXPECT_EQ(f & (VertexEyeValid | VertexFrontLit), VertexEyeValid | VertexFrontLit) << what;
                if (e.Kind == 'L') EXPECT_TRUE(f & VertexEyeValid) << what;
                if (e.Kind == 'T') EXPECT_FALSE(f & VertexEyeValid) << what;
            }
        }
        // For points and lines both lists are empty and nothing is compared. In the quad strip row
        // the last entry stays 0, since record 6 has no partner and belongs to no quad.
        const std::vector<uint8_t>& after = k.EdgesAfter.empty() ? k.StoredEdges : k.EdgesAfter;
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(records[i].EdgeFlag, after[i]) << k.Name << " record " << i;
    }
}

// Each count is one short of the mode's smallest primitive. Points are absent because a single
// record already draws.
TEST_F(BatchRenderers, TooFewRecordsDrawNothing) {
    const struct {
        RenderBatchProcType Render;
        int Count;
    } cases[] = {{RenderBatchLines, 1},         {RenderBatchLineStrip, 1}, {RenderBatchLineLoop, 1},
                 {RenderBatchTriangles, 2},     {RenderBatchTriangleStrip, 2}, {RenderBatchTriangleFan, 2},
                 {RenderBatchQuads, 3},         {RenderBatchQuadStrip, 3}, {RenderBatchPolygon, 2}};
    Place(Convex);
    // The cases share one context without a Reset, since nothing should be captured; if something
    // is, Events in the message shows which records were drawn.
    for (const auto& k : cases) k.Render(gc, 0, k.Count, nullptr);
    EXPECT_TRUE(Seen.empty()) << Events;
}

// In GL_LINE polygon mode the rasteriser draws edge a->b of each triangle
// (a, b, c) when a's flag is set: what shows is the primitive's boundary.
TEST_F(BatchRenderers, LineModeShowsOnlyBoundaryEdges) {
    struct Case {
        const char* Name;
        RenderBatchProcType Render;
        std::vector<std::pair<float, float>> At;
        std::vector<uint8_t> Stored;
        // Unordered record pairs, lower index first. Being a set, it counts an edge shared by two
        // quads of a strip, such as 2-3, once.
        std::set<std::pair<int, int>> Edges;
    };
    const Case cases[] = {
        {"polygon, edge 1-2 hidden by the application", RenderBatchPolygon, Convex, {1, 0, 1, 1, 1},
         {{0, 1}, {2, 3}, {3, 4}, {0, 4}}},
        {"quads", RenderBatchQuads, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {1, 1, 1, 1}, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}},
        {"quad strip", RenderBatchQuadStrip, ZigZag, {0, 0, 0, 0, 0, 0},
         {{0, 1}, {1, 3}, {2, 3}, {0, 2}, {3, 5}, {4, 5}, {2, 4}}},
        {"triangle fan", RenderBatchTriangleFan, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 0, 0, 0},
         {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {0, 3}}},
    };
    for (const Case& k : cases) {
        Reset();
        Place(k.At);
        for (size_t i = 0; i < k.Stored.size(); ++i) records[i].EdgeFlag = k.Stored[i];
        k.Render(gc, 0, static_cast<int32_t>(k.Stored.size()), nullptr);
        std::set<std::pair<int, int>> drawn;
        for (const SeenCall& s : Seen)
            for (int i = 0; i < 3; ++i)
                if (s.Edge[i]) {
                    // Edge i runs from vertex i to the next one, with the last wrapping round to
                    // the first. Triangle (2,1,3) with flags {0,1,1} therefore hides 2-1 and shows
                    // 1-3 and 3-2.
                    const int a = s.Index[i], b = s.Index[(i + 1) % 3];
                    drawn.insert({std::min(a, b), std::max(a, b)});
                }
        EXPECT_EQ(drawn, k.Edges) << k.Name;
    }
}

// Checks both the number of triangles drawn and the facing left in the context. Facing is tested
// for dropped triangles too, as it is decided before the triangle is discarded.
TEST_F(BatchRenderers, TrianglesAreCulledByFaceAndDroppedWithoutArea) {
    struct Case {
        const char* Name;
        RenderBatchProcType Render;
        std::vector<std::pair<float, float>> At;
        uint8_t CulledFace;
        // Counts triangles, not primitives: a quad that survives gives 2.
        size_t Drawn;
        uint8_t Facing;
    };
    const std::vector<std::pair<float, float>> ccw = {{0, 0}, {10, 0}, {0, 10}};
    const std::vector<std::pair<float, float>> cw = {{0, 0}, {0, 10}, {10, 0}};
    // Double area is (ax-cx)(by-cy) - (bx-cx)(ay-cy). For ccw that is 0*(-10) - 10*(-10) = 100,
    // positive, so facing 1. The two zero-area rows differ only in the sign of the zero yet expect
    // different facings: the sign bit decides, not a comparison with 0.
    const Case cases[] = {
        {"counter-clockwise, no culling", RenderBatchTriangles, ccw, 2, 1, 1},
        {"counter-clockwise, front culled", RenderBatchTriangles, ccw, 0, 0, 1},
        {"counter-clockwise, back culled", RenderBatchTriangles, ccw, 1, 1, 1},
        {"clockwise, back culled", RenderBatchTriangles, cw, 1, 0, 0},
        {"clockwise, front culled", RenderBatchTriangles, cw, 0, 1, 0},
        {"area +0", RenderBatchTriangles, {{0, 5}, {10, 10}, {0, 5}}, 2, 0, 1},
        // (-0 - 0) 5 - 10 (5 - 5) is -0.
        {"area -0", RenderBatchTriangles, {{-0.0f, 5}, {10, 10}, {0, 5}}, 2, 0, 0},
        // (a, b, d) has no area; the quad has, that of (b, c, d), clockwise:
        // both halves go with its facing, the degenerate one left to the rasteriser.
        {"quad whose first half has no area", RenderBatchQuads, {{0, 0}, {10, 0}, {10, 10}, {20, 0}}, 2, 2, 0},
        {"quad whose first half has no area, back culled", RenderBatchQuads, {{0, 0}, {10, 0}, {10, 10}, {20, 0}},
         1, 0, 0},
        {"quad whose first half has no area, front culled", RenderBatchQuads, {{0, 0}, {10, 0}, {10, 10}, {20, 0}},
         0, 2, 0},
        // A quad strip's quad (v0, v1, v3, v2) with v0 and v1 at one point, as at a sphere's pole.
        {"quad strip at a pole", RenderBatchQuadStrip, {{5, 10}, {5, 10}, {10, 0}, {0, 0}}, 2, 2, 1},
        {"quad strip at a pole, front culled", RenderBatchQuadStrip, {{5, 10}, {5, 10}, {10, 0}, {0, 0}}, 0, 0, 1},
    };
    for (const Case& k : cases) {
        Reset();
        // Has to follow Reset, which puts the value back to 2.
        gc->Span.CulledFace = k.CulledFace;
        Place(k.At);
        k.Render(gc, 0, static_cast<int32_t>(k.At.size()), nullptr);
        EXPECT_EQ(Seen.size(), k.Drawn) << k.Name;
        EXPECT_EQ(gc->PolygonFacing, k.Facing) << k.Name;
    }
}

// Partly outside: records not clip-tested on the procedure path are
// computed again with the element they hold, then the clipper takes the
// primitive with the OR of the codes; sharing a rejection drops it.
int RefetchedElement = -1;
// A clip code that only shows up when the record is computed again, which lets a case turn into a
// shared rejection after its first look at the flags.
uint32_t RefetchAddsCode = 0;
// Notes the element asked for and marks the record as tested, after which the renderer can rely on
// its codes. It keeps just the last element, enough for cases with at most one untested record.
void Refetch(GLContext*, VertexRecord* v, int32_t element) {
    RefetchedElement = element;
    v->Flags |= VertexClipTested | RefetchAddsCode;
}
// Leaves the records as they are, so the flags and positions a case sets up survive the transform
// that stale records trigger.
void FASTCALL NoTransform(GLContext*, int32_t, int32_t, int32_t) {}

TEST_F(BatchRenderers, PartlyOutsideTrianglesGoToTheClipper) {
    gc->ClientArrays.ArrayCompleteVertexProc = Refetch;
    gc->ClientArrays.ArrayXformProc = NoTransform;
    // Values differ from the record numbers, so a refetch of 8 for record 1 proves the lookup went
    // through the index array.
    const uint32_t indices[3] = {7, 8, 9};
    struct Case {
        const char* Name;
        uint32_t Flags[3];
        uint32_t AddedByRefetch;
        const char* Events;
        // Element passed to Refetch, or -1 if no record had to be computed again.
        int Refetched;
    };
    const Case cases[] = {
        {"one record outside", {Inside | VertexClipXNeg, Inside, Inside}, 0, "C(0,1,2) ", -1},
        {"all beyond the same plane", {Inside | VertexClipYPos, Inside | VertexClipYPos | VertexClipXPos,
                                       Inside | VertexClipYPos}, 0, "", -1},
        {"a record not yet clip-tested", {Inside | VertexClipXNeg, 0xc00, Inside}, 0, "C(0,1,2) ", 8},
        {"sharing a rejection once tested", {Inside | VertexClipXNeg, 0xc00, Inside | VertexClipXNeg},
         VertexClipXNeg, "", 8},
    };
    for (const Case& k : cases) {
        Reset();
        gc->ClientArrays.ArrayCompleteVertexProc = Refetch;
        gc->ClientArrays.ArrayXformProc = NoTransform;
        // Marks the records as stale, so the renderer first notes the mode and first element of
        // the draw, which ElementOfRecord needs to map record 1 to an element.
        gc->ClientArrays.ArrayFlags = 0x2;
        RefetchedElement = -1;
        RefetchAddsCode = k.AddedByRefetch;
        Place({{0, 0}, {10, 0}, {0, 10}});
        for (int i = 0; i < 3; ++i) records[i].Flags = k.Flags[i];
        RenderBatchTriangles(gc, 0, 3, indices);
        EXPECT_EQ(Events, k.Events) << k.Name;
        EXPECT_EQ(RefetchedElement, k.Refetched) << k.Name;
        // The codes handed over are the OR of the clip bits alone: 0xc00 and VertexClipTested are
        // set in the records but must be masked out.
        if (!Seen.empty()) EXPECT_EQ(Seen[0].Codes, VertexClipXNeg) << k.Name;
    }
}

// A quad partly outside is clipped whole, from its boundary order: the
// right plane cuts q1 off, leaving [q0, N1, N2, q2, q3] as a fan from q0.
TEST_F(BatchRenderers, PartlyOutsideQuadsAreClippedInBoundaryOrder) {
    struct Case {
        const char* Name;
        RenderBatchProcType Render;
        // Maps boundary position to record. A quad strip stores its pairs side by side, so the
        // boundary runs 0, 1, 3, 2.
        int Q[4];  // records in boundary order
    };
    const Case cases[] = {{"quads", RenderBatchQuads, {0, 1, 2, 3}}, {"quad strip", RenderBatchQuadStrip, {0, 1, 3, 2}}};
    // Only q1, at x = 1.5 with w = 1, lies beyond the right plane.
    const float clip[4][2] = {{-0.5f, -0.5f}, {1.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const Case& k : cases) {
        Reset();
        for (int i = 0; i < 4; ++i) {
            VertexRecord& r = records[k.Q[i]];
            r.Clip[0] = clip[i][0], r.Clip[1] = clip[i][1], r.Clip[3] = 1;
            r.Window[0] = 50 + 50 * clip[i][0], r.Window[1] = 50 + 50 * clip[i][1];
            // The code has to agree with the clip position above: the renderer chooses clipping by
            // the flag, while the clipper cuts by the coordinates.
            r.Flags = Inside | (i == 1 ? VertexClipXPos : 0);
            r.EdgeFlag = 1;
        }
        k.Render(gc, 0, 4, nullptr);
        // N1 = q0 + 3/4 (q1 - q0) = (1, -0.5); N2 = q2 + 1/2 (q1 - q2) = (1, 0).
        ASSERT_EQ(Seen.size(), 3u) << k.Name << ": " << Events;
        // A new vertex lives in the pool and reads as -1, so its place in the fan is checked by
        // index and its position by the window values below.
        EXPECT_EQ(Seen[0].Index, (std::vector<int>{k.Q[0], -1, -1})) << k.Name;
        EXPECT_EQ(Seen[1].Index, (std::vector<int>{k.Q[0], -1, k.Q[2]})) << k.Name;
        EXPECT_EQ(Seen[2].Index, (std::vector<int>{k.Q[0], k.Q[2], k.Q[3]})) << k.Name;
        // The viewport takes q0 to (25,25), N1 = (1,-0.5) to (100,25) and N2 = (1,0) to (100,50).
        EXPECT_EQ(Seen[0].Window, (std::vector<float>{25, 25, 100, 25, 100, 50})) << k.Name;
        // q0-N1 is part of an original edge and N1-N2 lies along the clip plane, so both show;
        // N2-q0 is a fan diagonal and stays hidden. In the last triangle the hidden diagonal is
        // q0-q2.
        EXPECT_EQ(Seen[0].Edge, (std::vector<int>{1, 1, 0})) << k.Name;
        EXPECT_EQ(Seen[2].Edge, (std::vector<int>{0, 1, 1})) << k.Name;
    }
}

// With the chip drawing triangles a strip goes out as one chip strip as
// long as it can: a new chip strip begins, in element order, at the start,
// after a dropped or clipped triangle and when the face changes. Without
// chip strips every triangle keeps the drawing order the facing came from.
TEST_F(BatchRenderers, TriangleStripsContinueTheChipStrip) {
    struct Case {
        const char* Name;
        bool ChipStrips;
        std::vector<std::pair<float, float>> At;
        // Clip code added to record 0, which belongs to the first triangle alone, so the rest of
        // the strip is unaffected.
        uint32_t FirstRecordCode;
        const char* Events;
    };
    const auto zigzag5 = std::vector<std::pair<float, float>>(ZigZag.begin(), ZigZag.begin() + 5);
    auto zigzag9 = ZigZag;
    zigzag9.push_back({30, 0});
    zigzag9.push_back({40, 10});
    std::vector<std::pair<float, float>> firstDegenerate = zigzag5;
    // Puts record 0 on top of record 1: triangle (0,1,2) loses its area while the later ones keep
    // theirs.
    firstDegenerate[0] = firstDegenerate[1];
    // S is a strip flush, F a triangle flush, C a hand-off to the clipper. Odd triangles are drawn
    // with their first two records swapped, as in T(2,1,3), unless they begin a chip strip: then
    // they go out as T(1,2,3)@0. In "face changes twice" the double areas are 100, -100, -300 and
    // 500, so new strips begin at the second and fourth triangles. Each C is followed by F, which
    // sends off the clipper's output before the next strip opens.
    const Case cases[] = {
        {"one face throughout", true, zigzag5, 0, "S T(0,1,2)@0 T(2,1,3)@1 T(2,3,4)@1 S "},
        {"first triangle without area", true, firstDegenerate, 0, "S T(1,2,3)@0 T(2,3,4)@1 S "},
        {"first triangle without area, no chip strips", false, firstDegenerate, 0, "T(2,1,3)@0 T(2,3,4)@1 "},
        {"first triangle clipped", true, zigzag5, VertexClipXNeg, "C(0,1,2) F S T(1,2,3)@0 T(2,3,4)@1 S "},
        {"face changes twice", true, {{0, 10}, {0, 0}, {10, 10}, {-10, 0}, {0, 20}, {20, 10}}, 0,
         "S T(0,1,2)@0 S T(1,2,3)@0 T(2,3,4)@1 S T(3,4,5)@0 S "},
        // Record 4 is outside: triangles 4 to 6 are clipped, and the odd
        // triangle after them must begin the chip strip in element order.
        {"clipped in the middle", true, zigzag9, 0,
         "S T(0,1,2)@0 T(2,1,3)@1 S C(2,3,4) F C(4,3,5) F C(4,5,6) F S T(5,6,7)@0 T(6,7,8)@1 S "},
    };
    for (const Case& k : cases) {
        Reset();
        // Replacing NopProc is the whole switch between the two paths; the case without chip
        // strips differs in nothing else.
        if (k.ChipStrips) gc->Procs.HwFlushStripProc = ChipStripFlush;
        gc->Procs.HwFlushTrianglesProc = ChipTrianglesFlush;
        gc->Hw.HwStripContinues = 1;  // left over: the strip clears it first
        Place(k.At);
        records[0].Flags |= k.FirstRecordCode;
        // The length of the list identifies the case: 9 records means the one clipped in the
        // middle, and below 6 means the one whose face changes. A new row of either length would
        // pick up these special rules.
        if (k.At.size() == 9) records[4].Flags |= VertexClipXNeg;
        RenderBatchTriangleStrip(gc, 0, static_cast<int32_t>(k.At.size()), nullptr);
        EXPECT_EQ(Events, k.Events) << k.Name;
        // Holds in the case without chip strips too, where no stub clears the flag, so the
        // renderer has to do it itself.
        EXPECT_EQ(gc->Hw.HwStripContinues, 0u) << k.Name;
        // The chip takes the facing from the drawing order.
        for (const SeenCall& s : Seen)
            if (s.Kind == 'T') EXPECT_EQ(s.Facing, k.At.size() == 6 && (s.Index[2] == 3 || s.Index[2] == 4) ? 0 : 1)
                << k.Name << " " << Name(s.Index);
    }
}

TEST_F(BatchRenderers, TriangleProceduresFlushChipTrianglesOnce) {
    gc->Procs.HwFlushTrianglesProc = ChipTrianglesFlush;
    Place(Convex);
    // The triangle strip is left out because it does not end in this flush: in the strip test
    // above, F appears only after clipped triangles.
    for (RenderBatchProcType render :
         {RenderBatchTriangles, RenderBatchTriangleFan, RenderBatchQuads, RenderBatchQuadStrip, RenderBatchPolygon}) {
        Events.clear();
        render(gc, 0, 4, nullptr);
        EXPECT_EQ(Events.substr(Events.size() - 2), "F ");
        // The first "F " must also be the last thing logged, which proves there is just one and
        // that it follows the draws.
        EXPECT_EQ(Events.find("F "), Events.size() - 2);
    }
    Events.clear();
    RenderBatchLineStrip(gc, 0, 4, nullptr);
    RenderBatchPoints(gc, 0, 4, nullptr);
    EXPECT_EQ(Events.find('F'), std::string::npos);
}

// Either a cull mark or a clip code drops a point outright; nothing is handed to the clipper.
TEST_F(BatchRenderers, PointsSkipRejectedRecords) {
    gc->Needs.NeedsFront = VertexEyeValid;
    records[1].Flags |= VertexCulled;
    records[2].Flags |= VertexClipZPos;
    RenderBatchPoints(gc, 0, 4, nullptr);
    EXPECT_EQ(Events, "P(0) P(3) ");
    // A rejected record must be skipped before completion, so no work is spent on it.
    EXPECT_FALSE(records[1].Flags & VertexEyeValid);
}

// Antialiased chip lines: runs of records along one direction and of one
// colour become one segment.
TEST_F(BatchRenderers, MergedLineStripsDrawLongSegments) {
    struct Case {
        const char* Name;
        std::vector<std::pair<float, float>> At;
        int ColourChangesAt;  // -1: one colour
        int RejectedRecord;   // -1: none
        const char* Events;
    };
    std::vector<std::pair<float, float>> collinear;
    for (int i = 0; i < 100; ++i) collinear.push_back({10.0f + i, 20.0f});
    // Each segment starts at the record where the last one ended, so L(0,49) L(49,99) leaves no
    // gap at the colour change. The two bend rows bracket the tolerance: 0.4 off the line still
    // merges, 0.75 splits. In the last row record 3 is outside, so the strip leaves through a
    // clipped point, L(2,-1), and comes back through another, L(-1,4).
    const Case cases[] = {
        {"100 collinear records", collinear, -1, -1, "L(0,99) "},
        {"a colour change at 50", collinear, 50, -1, "L(0,49) L(49,99) "},
        {"a corner", {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {20, 20}}, -1, -1, "L(0,2) L(2,4) "},
        {"a record too close to the anchor", {{0, 0}, {0.25f, 0.25f}, {10, 0}, {20, 0}}, -1, -1, "L(0,3) "},
        {"a bend within tolerance", {{0, 0}, {10, 0}, {20, 0.4f}, {30, 0.4f}}, -1, -1, "L(0,3) "},
        {"a bend beyond tolerance", {{0, 0}, {10, 0}, {20, 0.75f}}, -1, -1, "L(0,1) L(1,2) "},
        {"a record outside the right plane", {{0, 50}, {25, 50}, {50, 50}, {150, 50}, {75, 50}, {50, 50}, {25, 50}},
         -1, 3, "L(0,2) L(2,-1) L(-1,4) L(4,6) "},
    };
    for (const Case& k : cases) {
        Reset();
        Place(k.At);
        for (size_t i = 0; i < k.At.size(); ++i) {
            VertexRecord& r = records[i];
            r.PackedColor = (k.ColourChangesAt >= 0 && static_cast<int>(i) >= k.ColourChangesAt) ? 0xff00ff00 : 0xffffffff;
            // Inverts the viewport mapping so that clip and window positions agree: x = 150
            // becomes clip x = 2, beyond w = 1, which matches the code set on the rejected record.
            r.Clip[0] = (r.Window[0] - 50) / 50, r.Clip[1] = (r.Window[1] - 50) / 50, r.Clip[3] = 1;
            r.InvW = 1;
        }
        if (k.RejectedRecord >= 0) records[k.RejectedRecord].Flags |= VertexClipXPos;
        RenderBatchLineStripMerged(gc, 0, static_cast<int32_t>(k.At.size()), nullptr);
        EXPECT_EQ(Events, k.Events) << k.Name;
        // The provoking vertex is the record a segment ends on. Where the end was made by the
        // clipper there is no index, and the value is compared with itself, which checks nothing.
        for (const SeenCall& s : Seen) EXPECT_EQ(s.Provoking, s.Index[1] >= 0 ? s.Index[1] : s.Provoking) << k.Name;
    }
}

// Where each record's element comes from: the primitive's first vertex,
// then the records carried from the previous chunk, then the new ones.
TEST_F(BatchRenderers, ElementOfRecordFollowsTheChunkLayout) {
    // Each value is its position plus 40, so the expected element shows which position was read.
    const uint32_t indices[8] = {40, 41, 42, 43, 44, 45, 46, 47};
    struct Case {
        const char* Name;
        uint32_t Mode;
        int32_t First, ChunkFirst;
        const uint32_t* Indices;
        int32_t Record, Element;
    };
    // When ChunkFirst equals First nothing is carried, and record 5 of a fan starting at 10 is
    // element 15. Later a fan keeps its centre in record 0 and the previous element in record 1,
    // so new ones begin at record 2: with ChunkFirst 82 that gives 10, 81, 82. A strip carries two
    // records, 69 and 70 before 71; a line strip carries one. With indices the same sum gives a
    // position: polygon record 1 at chunk 5 is position 4, hence 44.
    const Case cases[] = {
        {"fan, first chunk", GL_TRIANGLE_FAN, 10, 10, nullptr, 5, 15},
        {"fan, centre in a later chunk", GL_TRIANGLE_FAN, 10, 82, nullptr, 0, 10},
        {"fan, carried last record", GL_TRIANGLE_FAN, 10, 82, nullptr, 1, 81},
        {"fan, first new record", GL_TRIANGLE_FAN, 10, 82, nullptr, 2, 82},
        {"strip, carried records", GL_TRIANGLE_STRIP, 0, 71, nullptr, 0, 69},
        {"strip, first new record", GL_TRIANGLE_STRIP, 0, 71, nullptr, 2, 71},
        {"line strip, carried record", GL_LINE_STRIP, 0, 132, nullptr, 0, 131},
        {"line loop, first vertex", GL_LINE_LOOP, 3, 75, nullptr, 0, 3},
        {"triangles, later chunk", GL_TRIANGLES, 0, 72, nullptr, 4, 76},
        {"through the index array", GL_POLYGON, 0, 0, indices, 6, 46},
        {"polygon, carried record, indexed", GL_POLYGON, 0, 5, indices, 1, 44},
    };
    for (const Case& k : cases) {
        // No Reset here: each pass assigns the four fields the cases vary, so nothing from the
        // previous case remains in them.
        ClientArrayState& a = gc->ClientArrays;
        a.DrawMode = k.Mode;
        a.DrawFirst = k.First;
        a.DrawChunkFirst = k.ChunkFirst;
        a.DrawIndices = k.Indices;
        EXPECT_EQ(ElementOfRecord(gc, k.Record), k.Element) << k.Name;
    }
}

// Stale records are transformed before drawing, except those carried from
// the previous batch, which are transformed already.
std::string Transformed;
// The X or R prefix tells which of the two procedures the renderer chose; the numbers are first
// record, first element and count.
void FASTCALL LogXform(GLContext*, int32_t firstRecord, int32_t firstElement, int32_t count) {
    Transformed = "X(" + std::to_string(firstRecord) + "," + std::to_string(firstElement) + "," + std::to_string(count) + ")";
}
void LogRun(GLContext*, int32_t firstRecord, int32_t firstElement, int32_t count, const uint32_t* indices) {
    Transformed = "R(" + std::to_string(firstRecord) + "," + std::to_string(firstElement) + "," + std::to_string(count) +
                  (indices ? ",indexed)" : ")");
}

TEST_F(BatchRenderers, StaleRecordsAreTransformedOnceBeforeDrawing) {
    struct Case {
        const char* Name;
        RenderBatchProcType Render;
        uint32_t Mode;
        uint8_t Continued;
        int32_t Start, Count;
        bool Stale;
        const char* Call;
    };
    // In a continued strip of 30 records the first two were carried over, so 28 are transformed,
    // from record 2 on: X(2,0,28). Points share no vertices between batches, so the flag must not
    // shorten their range. The loop batch that starts at record 1 also has record 0 transformed,
    // which turns 71 records into 72.
    const Case cases[] = {
        {"triangles", RenderBatchTriangles, GL_TRIANGLES, 0, 0, 72, true, "X(0,0,72)"},
        {"points ignore the carry flag", RenderBatchPoints, GL_POINTS, 1, 0, 4, true, "X(0,0,4)"},
        {"continued strip", RenderBatchTriangleStrip, GL_TRIANGLE_STRIP, 1, 0, 30, true, "X(2,0,28)"},
        {"continued fan", RenderBatchTriangleFan, GL_TRIANGLE_FAN, 1, 0, 10, true, "X(2,0,8)"},
        {"continued quad strip", RenderBatchQuadStrip, GL_QUAD_STRIP, 1, 0, 8, true, "X(2,0,6)"},
        {"continued polygon", RenderBatchPolygon, GL_POLYGON, 1, 0, 5, true, "X(2,0,3)"},
        {"line strip", RenderBatchLineStrip, GL_LINE_STRIP, 0, 0, 5, true, "R(0,0,5)"},
        {"line strip from record 1", RenderBatchLineStrip, GL_LINE_STRIP, 1, 1, 10, true, "R(1,1,10)"},
        {"later loop batch from record 1", RenderBatchLineLoop, GL_LINE_LOOP, 0, 1, 71, true, "X(0,1,72)"},
        {"records already transformed", RenderBatchTriangles, GL_TRIANGLES, 0, 0, 3, false, ""},
    };
    for (const Case& k : cases) {
        // Reset leaves the records at the origin, so the triangle modes have nothing with area to
        // draw and only the transform call matters.
        Reset();
        ClientArrayState& a = gc->ClientArrays;
        a.ArrayXformProc = LogXform;
        a.ArrayRunProc = LogRun;
        a.BatchContinued = k.Continued;
        a.ArrayFlags = k.Stale ? 0x2 : 0;
        // Not a GL mode, so the check below proves that the renderer wrote the field.
        a.DrawMode = 99;
        Transformed.clear();
        k.Render(gc, k.Start, k.Count, nullptr);
        EXPECT_EQ(Transformed, k.Call) << k.Name;
        if (k.Stale) {
            // These fields are what ElementOfRecord reads later. First and chunk start are equal
            // because a direct call is a draw with a single chunk.
            EXPECT_EQ(a.DrawMode, k.Mode) << k.Name;
            EXPECT_EQ(a.DrawFirst, k.Start) << k.Name;
            EXPECT_EQ(a.DrawChunkFirst, k.Start) << k.Name;
        }
    }
}

}  // namespace
