// The immediate-mode batch: glBegin/glEnd, the vertex entries that fill the
// 72-record batch, the flush with its render-access bracket, and the pieces a
// long primitive is drawn in. Renderer stand-ins in the context's renderer
// tables record every render call; put back together, the pieces must give
// exactly the primitive OpenGL 1.1 defines for the whole vertex sequence.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codegen/compile_vertex_proc.h"
#include "context/dispatch.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "geometry/begin_end.h"
#include "geometry/clip_tests.h"
#include "geometry/fast_path.h"
#include "geometry/matrix_math.h"
#include "geometry/vertex_batch.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace {

// --- recording renderers -------------------------------------------------------------

struct RenderCall {
    uint32_t table;  // 0..9 RenderBatchProc, 10..19 DrawArraysProc
    int32_t first, count;
    uint8_t continued;
    std::vector<int> ids;  // Obj.x of each record drawn: the vertex's number
    std::vector<uint8_t> edges;
    // True when each drawn record's ColorPtr points at that record's own FrontColor. A record
    // copied byte for byte into a new place would still point at the old place's colour, and this
    // flag catches it.
    bool colorPtrsOwn;
    bool allClipTested;
    // This and the fields down to lockDepth are a snapshot of the array state the flush sets up.
    // They are taken before the transform runs, because a generated stub installs another
    // procedure when it is first called.
    GeneratedVertexProc xform;  // ArrayXformProc as the call found it
    MatrixXformProc matrixXform;
    ClipTestProcType clipTest;
    CompleteVertexProcType complete;
    int32_t chunkLimit;
    uint32_t arrayFlags;
    bool windowIsBatch;
    int32_t lockDepth;
};
// The renderer tables hold plain function pointers, which cannot carry test state, so the
// recorders append to this global. SetUp clears it, and so does each loop over cases before it
// draws.
std::vector<RenderCall> Calls;

// A batch renderer transforms the records that were not carried over, then
// draws; this one records instead of drawing.
template <uint32_t Table>
void RecordRender(GLContext* gc, int32_t first, int32_t count, const uint32_t*) {
    // Copies the state it finds, runs the transform where a batch renderer would, then reads the
    // records. The order matters: VertexClipTested is checked below and shows that a record either
    // came over already transformed or was transformed here.
    ClientArrayState& a = gc->ClientArrays;
    RenderCall c{};
    c.table = Table;
    c.first = first;
    c.count = count;
    c.continued = a.BatchContinued;
    c.xform = a.ArrayXformProc;
    c.matrixXform = a.ArrayMatrixXformProc;
    c.clipTest = a.ArrayClipTestProc;
    c.complete = a.ArrayCompleteProc;
    c.chunkLimit = a.ArrayChunkLimit;
    c.arrayFlags = a.ArrayFlags;
    c.windowIsBatch = a.RecordWindow == gc->Batch.BatchRecords;
    c.lockDepth = gc->BufferControl.DrawLockDepth;
    // The transform runs for tables 0..9 alone. For the DrawArrays tables 10..19 the records are
    // read as they stand, so allClipTested has no meaning there and the display-list test does not
    // check it.
    if (Table < 10) {
        // k is the number of leading records that were already transformed with the previous
        // piece: two for strips, fans and polygons, one for lines, none when BatchContinued is 0.
        // Transforming them again would hide a piece that failed to carry its results over.
        int32_t k = 0;
        if (Table == GL_TRIANGLE_STRIP || Table == GL_TRIANGLE_FAN || Table == GL_QUAD_STRIP || Table == GL_POLYGON)
            k = a.BatchContinued * 2;
        else if (Table == GL_LINE_STRIP || Table == GL_LINE_LOOP)
            k = a.BatchContinued;
        // The range runs from record k up to first + count. A continued strip of 30 records
        // transforms 28, starting at record 2. A loop piece with first 1 and count 71 transforms
        // all 72 records, including record 0, which it does not draw.
        a.ArrayXformProc(gc, k, first, first + count - k);
    }
    c.colorPtrsOwn = true;
    c.allClipTested = true;
    // Reads just the records the call draws. In a loop's later pieces first is 1, so the first
    // vertex held in record 0 stays out of ids until its copy at the end of the last piece closes
    // the loop.
    for (int32_t i = first; i < first + count; ++i) {
        const VertexRecord& r = a.RecordWindow[i];
        c.ids.push_back(static_cast<int>(r.Obj[0]));
        c.edges.push_back(r.EdgeFlag);
        c.colorPtrsOwn = c.colorPtrsOwn && r.ColorPtr == r.FrontColor;
        c.allClipTested = c.allClipTested && (r.Flags & VertexClipTested);
    }
    Calls.push_back(c);
}

// Expands the index pack into one recorder per mode in both tables. DrawArraysProc[2] gets
// RecordRender<12>, so the recorded number equals the display-list mode that should reach it, and
// table % 10 gives back the OpenGL mode.
template <uint32_t... T>
void InstallRecorders(ClientArrayState& a, std::integer_sequence<uint32_t, T...>) {
    ((a.RenderBatchProc[T] = RecordRender<T>), ...);
    ((a.DrawArraysProc[T] = RecordRender<T + 10>), ...);
}

// --- OpenGL 1.1 primitives of a vertex sequence --------------------------------------

// Points, lines, triangles and quads as vertex numbers in GL order, and for
// polygons the boundary edges that the edge flags let through.
struct Drawn {
    // Order counts here: the vectors are compared element by element, so pieces must yield the
    // same primitives in the same sequence and with the same winding. The edges below form a set,
    // so their order and repeats do not count.
    std::vector<std::vector<int>> prims;
    std::set<std::pair<int, int>> edges;
};

// Serves both sides of the comparison: once for the whole sequence, and once per recorded call
// with the results added to the same Drawn. Vertices that do not complete a primitive are dropped,
// as with 73 triangle vertices, where i stops at 69 and vertex 72 is unused.
void Expand(uint32_t mode, const std::vector<int>& v, const std::vector<uint8_t>& e, Drawn& out) {
    const int n = static_cast<int>(v.size());
    auto add = [&](std::initializer_list<int> p) { out.prims.emplace_back(p); };
    switch (mode) {
    case GL_POINTS:
        for (int i = 0; i < n; ++i) add({v[i]});
        break;
    case GL_LINES:
        for (int i = 0; i + 1 < n; i += 2) add({v[i], v[i + 1]});
        break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
        // A loop is a strip plus one closing segment from the last vertex to the first. A long
        // loop drawn as strips therefore matches when its final strip ends with a copy of the
        // first vertex.
        for (int i = 1; i < n; ++i) add({v[i - 1], v[i]});
        if (mode == GL_LINE_LOOP && n >= 2) add({v[n - 1], v[0]});
        break;
    case GL_TRIANGLES:
        for (int i = 0; i + 2 < n; i += 3) add({v[i], v[i + 1], v[i + 2]});
        break;
    case GL_TRIANGLE_STRIP:
        // Every second triangle is reversed so that all keep one winding.
        for (int i = 2; i < n; ++i) {
            // Winding depends on the index within the piece, so a piece has to start at an even
            // vertex of the whole strip. With 72 records and two carried, the second piece starts
            // at vertex 70 and the third at 140; vertex 72 is index 2 in its piece and keeps its
            // even parity.
            if (i % 2 == 0)
                add({v[i - 2], v[i - 1], v[i]});
            else
                add({v[i - 1], v[i - 2], v[i]});
        }
        break;
    case GL_TRIANGLE_FAN:
        for (int i = 2; i < n; ++i) add({v[0], v[i - 1], v[i]});
        break;
    case GL_QUADS:
        for (int i = 0; i + 3 < n; i += 4) add({v[i], v[i + 1], v[i + 2], v[i + 3]});
        break;
    case GL_QUAD_STRIP:
        // The last two vertices are swapped so that the quad is listed around its outline:
        // vertices 0, 1, 2, 3 of a strip give 0, 1, 3, 2. An odd vertex at the end is ignored.
        for (int i = 2; i + 1 < n; i += 2) add({v[i - 2], v[i - 1], v[i + 1], v[i]});
        break;
    case GL_POLYGON:
        // Leaves before the edge loop as well, so that a polygon of one or two vertices
        // contributes no boundary edges.
        if (n < 3) break;
        // The polygon is cut as a fan around its first vertex, so the pieces 0..71 and 0, 71,
        // 72..99 give the same triangles as the whole. Each piece also has a seam between 71 and 0
        // that is no edge of the whole polygon, so the flags in the pieces must hide it for the
        // edge sets to match.
        for (int i = 2; i < n; ++i) add({v[0], v[i - 1], v[i]});
        for (int k = 0; k < n; ++k)
            if (e[k]) out.edges.insert({v[k], v[(k + 1) % n]});
        break;
    }
}

// Both ends count, so Range(72, 99) has 28 elements. The length is to - from + 1, so to must be at
// least from - 1; equal to that, the result is empty.
std::vector<int> Range(int from, int to) {  // inclusive
    std::vector<int> r(to - from + 1);
    std::iota(r.begin(), r.end(), from);
    return r;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The edge flag each test vertex is given: vertex 71, the last of a first
// piece, has its edge hidden while vertex 72 shows its own.
uint8_t EdgeFlagOf(int id) { return id % 5 != 1; }

// --- render access ---------------------------------------------------------------------

int AccessBegins = 0;
int AccessEnds = 0;
std::set<int> RefusedAccesses;  // 1-based numbers of the Begin calls to refuse

// Counts before it looks the number up, which makes the first call number 1. Refused calls are
// counted too: after {1} refuses a strip's first piece, the second piece asks as number 2 and is
// let through.
int32_t BeginAccess(GLContext*) {
    ++AccessBegins;
    return RefusedAccesses.count(AccessBegins) ? 0 : 1;
}
void EndAccess(GLContext*) { ++AccessEnds; }

int Validations = 0;

// Markers for the per-size slots, each its own procedure.
int ClipHits[3];
template <int I>
uint32_t MarkedClipTest(GLContext* gc, VertexRecord* v) {
    // The count is added on top of the frustum test, whose result still reaches the record. The
    // template gives each slot its own address, so comparing pointers shows which size was chosen
    // and ClipHits shows how often it ran.
    ++ClipHits[I];
    return ClipCheckFrustum(gc, v);
}
// Completion slots are numbered one higher than the clip tests: slot 0 is the no-op, and slots 1,
// 2 and 3 serve 2, 3 and 4 coordinates. A batch with three coordinates thus uses clip test 1 and
// completion 2.
int CompleteHits[4];
template <int I>
void MarkedComplete(GLContext*, VertexRecord*, uint32_t) {
    ++CompleteHits[I];
}

// Does nothing and serves as a recognisable address. SetUp puts it in ArrayXformProc, the flush
// puts a batch transform there while it renders, and ExpectIdle checks that this address is back
// afterwards.
void FASTCALL ArrayDrawXform(GLContext*, int32_t, int32_t, int32_t) {}

std::vector<const DispatchBlock*> Notified;
void STDCALL RecordProcTable(const DispatchBlock* block) { Notified.push_back(block); }

// --- fixture ---------------------------------------------------------------------------

class VertexBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset follows from the slot number at four bytes a slot, so slot 5 gives 0x9C. It
        // has to be set before the public entries are called, since those take no context argument
        // and work on the one stored in this slot.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // Zeroed memory without a constructor: counters, flags and procedure pointers that are not
        // set below are zero or null. It comes from calloc, so TearDown has to release it with
        // free.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextServices& s = gc->Services;
        // All four services use the C heap. Lambdas without captures convert to plain function
        // pointers, which is what the table holds.
        s.Alloc = [](GLContext*, size_t n) { return std::malloc(n); };
        s.Calloc = [](GLContext*, size_t n, size_t size) { return std::calloc(n, size); };
        s.Realloc = [](GLContext*, void* p, size_t n) { return std::realloc(p, n); };
        s.Free = [](GLContext*, void* p) { std::free(p); };
        record.SetProcTable = RecordProcTable;
        s.WglRecord = &record;
        TlsSetValue(slot, gc);

        ClientArrayState& a = gc->ClientArrays;
        // The granule size and the allocation services must both be in place before
        // SizeBatchBuffer, which rounds its request to granules and takes the memory through the
        // services.
        a.BatchGranularity = 4096;
        ASSERT_TRUE(SizeBatchBuffer(gc, 0, BatchReservedRecords));
        // This limit, the transform below and the lock bit in ArrayFlags are the array state a
        // flush borrows. They are given distinct values here so that ExpectIdle can tell whether
        // each was put back.
        a.ArrayChunkLimit = 72;
        a.ArrayXformProc = ArrayDrawXform;
        a.ArrayFlags = 0x1;  // a locked range held in the buffer
        InstallRecorders(a, std::make_integer_sequence<uint32_t, 10>{});

        // With an identity matrix the clip coordinates equal the object coordinates, which the
        // cull test relies on. Vertex numbers are used as x with w 1, so those above 1 lie outside
        // the frustum, yet their batches must still reach the renderer.
        IdentityMatrix(&modelview.Combined);
        modelview.Combined.Xform2 = XformGeneral2;
        modelview.Combined.Xform3 = XformGeneral3;
        modelview.Combined.Xform4 = XformGeneral4;
        gc->MatrixStacks.ModelviewTop = &modelview;

        ContextProcs& p = gc->Procs;
        p.ClipTestProc[0] = MarkedClipTest<0>;
        p.ClipTestProc[1] = MarkedClipTest<1>;
        p.ClipTestProc[2] = MarkedClipTest<2>;
        p.CompleteVertexProc[0] = NopAs<CompleteVertexProcType>();
        p.CompleteVertexProc[1] = MarkedComplete<1>;
        p.CompleteVertexProc[2] = MarkedComplete<2>;
        p.CompleteVertexProc[3] = MarkedComplete<3>;
        // Validation re-picks the vertex procedures, which ends by
        // installing the batch path.
        p.ValidateProc = [](GLContext* c) {
            ++Validations;
            InstallFastPath(c);
        };
        gc->BufferControl.BeginRenderAccessProc = BeginAccess;
        gc->BufferControl.EndRenderAccessProc = EndAccess;

        gc->Visual.RgbaMode = 1;
        gc->RenderMode = GL_RENDER;
        gc->Dispatch = ImmediateDispatchTable;
        gc->DispatchPtr = &gc->Dispatch;
        gc->BeginMode = 0;
        // Comes after the block is copied and DispatchPtr is set: it writes its entries into the
        // block DispatchPtr names, and a later copy of ImmediateDispatchTable would wipe them out.
        // It also reads the render and colour modes set above.
        InstallFastPath(gc);

        Calls.clear();
        // The counters are cleared last, so whatever the set-up itself triggered does not count
        // towards a test.
        AccessBegins = AccessEnds = Validations = 0;
        RefusedAccesses.clear();
        Notified.clear();
        std::memset(ClipHits, 0, sizeof ClipHits);
        std::memset(CompleteHits, 0, sizeof CompleteHits);
    }
    void TearDown() override {
        // Comes first because it releases the buffer through the context's own Free service. The
        // record buffer test has freed the buffer already by the time this runs, so the call must
        // cope with an empty one.
        FreeArrayBatchBuffer(gc);
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }

    // The public entries as the front library reaches them: through the
    // block in force.
    void Begin(GLenum mode) {
        // Reads the slot at the time of the call, so a validation that patches the block takes
        // effect on the next call. The slot holds an untyped procedure and is cast back to its
        // STDCALL signature; a wrong convention would unbalance the stack on 32-bit Windows.
        reinterpret_cast<void(STDCALL*)(GLenum)>(gc->Dispatch.Slots[SlotBegin])(mode);
    }
    void End() { reinterpret_cast<void(STDCALL*)()>(gc->Dispatch.Slots[SlotEnd])(); }
    void Vertex(int id) {
        // The edge flag has to be set first, because the vertex call copies the current value into
        // its record. The number goes into x, where small integers are exact as floats and can be
        // read back from Obj[0] without rounding.
        glEdgeFlag(EdgeFlagOf(id));
        glVertex3f(static_cast<float>(id), 0.5f, 0.25f);
    }
    void Primitive(GLenum mode, int firstId, int n) {
        Begin(mode);
        for (int i = 0; i < n; ++i) Vertex(firstId + i);
        End();
    }

    Drawn DrawnByCalls() const {
        Drawn d;
        // Joins all calls in order. The remainder folds list tables onto OpenGL modes, so 15
        // expands as a triangle strip, while the pieces of a long loop expand as line strips
        // because they were drawn through table 3.
        for (const RenderCall& c : Calls) Expand(c.table % 10, c.ids, c.edges, d);
        return d;
    }

    // Nothing of the batch or of the flush's borrowed array state is left.
    void ExpectIdle() {
        // Checked after each primitive, including refused ones. A stale count would add old
        // vertices to the next primitive, a stale BatchContinued would make its first records
        // count as transformed, and a lock depth left above 0 would stop later flushes from asking
        // for access.
        const VertexBatch& b = gc->Batch;
        const ClientArrayState& a = gc->ClientArrays;
        EXPECT_EQ(b.BatchCount, 0);
        EXPECT_EQ(b.BatchProcessed, 0);
        EXPECT_EQ(b.BatchStep, 0);
        EXPECT_EQ(b.BatchFlags & 0x3u, 0u);
        EXPECT_EQ(gc->BeginMode, 0u);
        EXPECT_EQ(a.BatchContinued, 0);
        EXPECT_EQ(gc->BufferControl.DrawLockDepth, 0);
        EXPECT_EQ(a.ArrayXformProc, ArrayDrawXform);
        EXPECT_EQ(a.ArrayChunkLimit, 72);
        EXPECT_EQ(a.RecordWindow, a.BatchBufferBase);
        EXPECT_EQ(a.ArrayFlags, 0x3u);  // the lock bit back; records stale since glBegin
    }

    DWORD slot = 0;
    GLContext* gc = nullptr;
    WglContextRecord record = {};
    // Owned by the fixture, with ModelviewTop pointing at it. It outlives the context, which
    // TearDown frees before the fixture is destroyed.
    MatrixStackEntry modelview = {};
};

// --- primitives drawn in pieces --------------------------------------------------------

struct CallShape {
    uint32_t table;
    int32_t first, count;
    uint8_t continued;
};

struct PieceCase {
    const char* name;
    GLenum mode;
    int vertices;
    // An empty list means that no renderer may be called at all, which is stricter than a call
    // that draws nothing.
    std::vector<CallShape> calls;
};

const std::vector<PieceCase>& PieceCases() {
    // A batch is flushed when a 73rd record is needed, so exactly 72 vertices stay one call.
    // Strips and fans then carry two records and take 70 new ones: 145 strip vertices give 72, 2 +
    // 70 and 2 + 3 records. Line strips carry one and take 71 new ones: 150 vertices give 72, 1 +
    // 71 and 1 + 7.
    static const std::vector<PieceCase> cases = {
        // 24 triangles at the 73rd vertex; the one record left draws nothing.
        {"Triangles73", GL_TRIANGLES, 73, {{4, 0, 72, 0}}},
        {"Points150", GL_POINTS, 150, {{0, 0, 72, 0}, {0, 0, 72, 0}, {0, 0, 6, 0}}},
        {"Lines145", GL_LINES, 145, {{1, 0, 72, 0}, {1, 0, 72, 0}}},
        {"LineStrip150", GL_LINE_STRIP, 150, {{3, 0, 72, 0}, {3, 0, 72, 0}, {3, 0, 8, 0}}},
        // Copies of vertices 70 and 71 start the second piece.
        {"TriangleStrip100", GL_TRIANGLE_STRIP, 100, {{5, 0, 72, 0}, {5, 0, 30, 1}}},
        {"TriangleStrip145", GL_TRIANGLE_STRIP, 145, {{5, 0, 72, 0}, {5, 0, 72, 1}, {5, 0, 5, 1}}},
        {"TriangleStrip72", GL_TRIANGLE_STRIP, 72, {{5, 0, 72, 0}}},
        // The centre, vertex 71 and vertices 72..79.
        {"TriangleFan80", GL_TRIANGLE_FAN, 80, {{6, 0, 72, 0}, {6, 0, 10, 1}}},
        {"LineLoop3", GL_LINE_LOOP, 3, {{2, 0, 3, 0}}},
        // 0..71, then 71..141 from record 1, then 141..149 and the first vertex.
        {"LineLoop150", GL_LINE_LOOP, 150, {{3, 0, 72, 0}, {3, 1, 71, 0}, {3, 1, 10, 0}}},
        {"LineLoop73", GL_LINE_LOOP, 73, {{3, 0, 72, 0}, {3, 1, 3, 0}}},
        {"Quads75", GL_QUADS, 75, {{7, 0, 72, 0}}},
        {"QuadStrip100", GL_QUAD_STRIP, 100, {{8, 0, 72, 0}, {8, 0, 30, 1}}},
        {"QuadStrip75", GL_QUAD_STRIP, 75, {{8, 0, 72, 0}, {8, 0, 5, 1}}},
        {"Polygon100", GL_POLYGON, 100, {{9, 0, 72, 0}, {9, 0, 30, 1}}},
        {"Polygon2", GL_POLYGON, 2, {}},
        {"Lines1", GL_LINES, 1, {}},
        {"Quads3", GL_QUADS, 3, {}},
    };
    return cases;
}

TEST_F(VertexBatchTest, LongPrimitivesAreDrawnInPiecesThatMakeUpTheWholePrimitive) {
    // All cases run on one context without a new set-up, so state left over from one primitive
    // shows up in the next. ExpectIdle at the end of the loop names the field.
    for (const PieceCase& c : PieceCases()) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        Primitive(c.mode, 0, c.vertices);
        EXPECT_EQ(gc->ErrorCode, 0u);
        // Stops the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(Calls.size(), c.calls.size());
        for (size_t i = 0; i < Calls.size(); ++i) {
            SCOPED_TRACE(i);
            const RenderCall& call = Calls[i];
            EXPECT_EQ(call.table, c.calls[i].table);
            EXPECT_EQ(call.first, c.calls[i].first);
            EXPECT_EQ(call.count, c.calls[i].count);
            EXPECT_EQ(call.continued, c.calls[i].continued);
            EXPECT_TRUE(call.colorPtrsOwn) << "a carried copy points at another record's colour";
            EXPECT_TRUE(call.allClipTested) << "a carried record was neither carried transformed nor transformed";
            // Inside the bracket, with the batch's own window and chunk size.
            EXPECT_EQ(call.lockDepth, 1);
            EXPECT_TRUE(call.windowIsBatch);
            EXPECT_EQ(call.arrayFlags & 0x1u, 0u);
            // The triangle strip is the one mode here whose chunk limit differs from the batch
            // size. The fixture's own limit is also 72, so for the other modes this check cannot
            // tell a set value from an untouched one.
            EXPECT_EQ(call.chunkLimit, call.table == GL_TRIANGLE_STRIP ? 71 : 72);
        }
        Drawn whole;
        std::vector<uint8_t> flags;
        for (int id = 0; id < c.vertices; ++id) flags.push_back(EdgeFlagOf(id));
        // Expands the uncut sequence with each vertex's own edge flag. Comparing it with the
        // joined calls checks the drawn result apart from where the cuts fall, so a change of
        // batch size would affect the call table but not this part.
        Expand(c.mode, Range(0, c.vertices - 1), flags, whole);
        const Drawn pieces = DrawnByCalls();
        EXPECT_EQ(pieces.prims, whole.prims);
        EXPECT_EQ(pieces.edges, whole.edges);
        EXPECT_EQ(AccessBegins, AccessEnds);
        ExpectIdle();
    }
}

TEST_F(VertexBatchTest, ListPrimitivesRenderThroughTheDrawArraysProcedures) {
    // A display list replays its primitives with the mode plus 10.
    gc->Lists.ListNesting = 1;
    // Any non-zero number would do: drawing must leave it alone, and the loop checks for the same
    // 7 after each primitive.
    gc->Lists.ListCompiling = 7;
    struct Case {
        GLenum mode;
        int vertices;
        std::vector<CallShape> calls;
        // The limit goes with the mode given to glBegin and not with the renderer that draws. The
        // loop of 80 vertices keeps 24 although its pieces are line strips through table 3,
        // whereas a line strip begun as mode 13 has 132.
        int32_t chunkLimit;
    } cases[] = {
        {12, 3, {{12, 0, 3, 0}}, 24},
        {15, 100, {{15, 0, 72, 0}, {15, 0, 30, 1}}, 143},
        {13, 10, {{13, 0, 10, 0}}, 132},
        // A long loop's pieces are line strips, drawn by the batch renderer.
        {12, 80, {{3, 0, 72, 0}, {3, 1, 10, 0}}, 24},
        {19, 5, {{19, 0, 5, 0}}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Calls.clear();
        Primitive(c.mode, 0, c.vertices);
        EXPECT_EQ(gc->ErrorCode, 0u);
        ASSERT_EQ(Calls.size(), c.calls.size());
        for (size_t i = 0; i < Calls.size(); ++i) {
            EXPECT_EQ(Calls[i].table, c.calls[i].table) << i;
            EXPECT_EQ(Calls[i].first, c.calls[i].first) << i;
            EXPECT_EQ(Calls[i].count, c.calls[i].count) << i;
            EXPECT_EQ(Calls[i].continued, c.calls[i].continued) << i;
            EXPECT_EQ(Calls[i].chunkLimit, c.chunkLimit) << i;
        }
        Drawn whole;
        // Both expansions get edge flags of 1 because just the primitives are compared here.
        // Subtracting 10 turns the list mode into the OpenGL mode, so 12 is expanded as a line
        // loop with its closing segment.
        Expand(c.mode - 10, Range(0, c.vertices - 1), std::vector<uint8_t>(c.vertices, 1), whole);
        Drawn pieces;
        for (const RenderCall& call : Calls)
            Expand(call.table % 10, call.ids, std::vector<uint8_t>(call.ids.size(), 1), pieces);
        EXPECT_EQ(pieces.prims, whole.prims);
        // The list being compiled (compile-and-execute) is still recorded.
        EXPECT_EQ(gc->Lists.ListCompiling, 7u);
        ExpectIdle();
    }
}

// --- refused render access -----------------------------------------------------------

struct RefusalCase {
    const char* name;
    // Vertex numbers run on from one primitive to the next, so a vertex that leaks from a refused
    // primitive into a later call can be told by its number.
    std::vector<std::pair<GLenum, int>> primitives;  // drawn one after another, numbered on
    std::set<int> refused;
    struct Expected {
        uint32_t table;
        int32_t first;
        uint8_t continued;
        std::vector<int> ids;
    };
    std::vector<Expected> calls;
};

TEST_F(VertexBatchTest, ARefusedRenderAccessDropsTheBatchAndTheNextDrawsNormally) {
    const RefusalCase cases[] = {
        {"WholePrimitive", {{GL_TRIANGLE_STRIP, 10}, {GL_TRIANGLE_STRIP, 10}}, {1}, {{5, 0, 0, Range(10, 19)}}},
        // The strip loses its carried vertices and goes on as if newly begun.
        {"FirstPieceOfAStrip", {{GL_TRIANGLE_STRIP, 100}}, {1}, {{5, 0, 0, Range(72, 99)}}},
        {"FirstPieceOfAFan", {{GL_TRIANGLE_FAN, 80}}, {1}, {{6, 0, 0, Range(72, 79)}}},
        // A loop whose last piece was refused leaves no continuation behind:
        // the next loop keeps its first segment.
        {"LastPieceOfALongLoop",
         {{GL_LINE_LOOP, 100}, {GL_LINE_LOOP, 100}},
         {2},
         {{3, 0, 0, Range(0, 71)}, {3, 0, 0, Range(100, 171)}, {3, 1, 0, Join(Range(171, 199), {100})}}},
        {"LastPieceOfALoopThenAShortOne",
         {{GL_LINE_LOOP, 80}, {GL_LINE_LOOP, 4}},
         {2},
         {{3, 0, 0, Range(0, 71)}, {2, 0, 0, Range(80, 83)}}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Calls.clear();
        // The refused numbers count from the start of a case, so the counters must begin at zero
        // for each. In LastPieceOfALongLoop the first loop asks as 1 and 2, and the second as 3
        // and 4.
        AccessBegins = AccessEnds = 0;
        RefusedAccesses = c.refused;
        int id = 0;
        for (const auto& [mode, n] : c.primitives) {
            Primitive(mode, id, n);
            id += n;
        }
        EXPECT_EQ(gc->ErrorCode, 0u);
        // A refused access was never opened and must not be closed. With four requests and one
        // refusal, as in LastPieceOfALongLoop, three ends are expected.
        EXPECT_EQ(AccessEnds, AccessBegins - static_cast<int>(c.refused.size())) << "a refused access was ended";
        ASSERT_EQ(Calls.size(), c.calls.size());
        for (size_t i = 0; i < Calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Calls[i].table, c.calls[i].table);
            EXPECT_EQ(Calls[i].first, c.calls[i].first);
            EXPECT_EQ(Calls[i].continued, c.calls[i].continued);
            // After a refused first piece the strip's next call holds 72..99 without copies of 70
            // and 71, and with continued at 0. Those copies would count as transformed although
            // the transform never ran on them.
            EXPECT_EQ(Calls[i].ids, c.calls[i].ids);
        }
        ExpectIdle();
    }
}

TEST_F(VertexBatchTest, ANestedBracketTakesNoSecondAccess) {
    // A depth of 1 acts as a bracket that some caller has already opened. The flush must draw
    // inside it without asking for access and leave the depth at 1, which is why ExpectIdle,
    // wanting 0, is not used here.
    gc->BufferControl.DrawLockDepth = 1;
    Primitive(GL_TRIANGLES, 0, 6);
    EXPECT_EQ(Calls.size(), 1u);
    EXPECT_EQ(AccessBegins, 0);
    EXPECT_EQ(AccessEnds, 0);
    EXPECT_EQ(gc->BufferControl.DrawLockDepth, 1);
}

// --- glBegin and glEnd ------------------------------------------------------------------

TEST_F(VertexBatchTest, BeginAndEndRefuseWhatOpenGLForbids) {
    struct Case {
        const char* name;
        // 0 is outside a primitive, 1 is inside, and 2 is outside with validation due. glBegin on
        // 2 validates before it judges the mode, so a bad mode leaves 0 and one validation; glEnd
        // on 2 fails without validating and leaves 2.
        uint32_t beginMode;  // before the calls
        bool end;            // call glEnd instead of glBegin
        GLenum mode;
        GLenum error;
        uint32_t beginModeAfter;
        int validations;
    } cases[] = {
        {"EndWithoutBegin", 0, true, 0, GL_INVALID_OPERATION, 0, 0},
        {"EndWithValidationPending", 2, true, 0, GL_INVALID_OPERATION, 2, 0},
        {"NestedBegin", 1, false, GL_LINES, GL_INVALID_OPERATION, 1, 0},
        {"ModeAbovePolygon", 0, false, 10, GL_INVALID_ENUM, 0, 0},
        {"ListModeOutsideAList", 0, false, 12, GL_INVALID_ENUM, 0, 0},
        {"ModeAboveTheListModes", 0, false, 20, GL_INVALID_ENUM, 0, 0},
        {"NegativeMode", 0, false, 0xFFFFFFFFu, GL_INVALID_ENUM, 0, 0},
        {"InvalidModeStillValidates", 2, false, 0x8000, GL_INVALID_ENUM, 0, 1},
        {"ValidModeValidatesFirst", 2, false, GL_POINTS, GL_NO_ERROR, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->ErrorCode = 0;
        Validations = 0;
        gc->BeginMode = c.beginMode;
        // Preset so that a refused call that stored its mode anyway would be noticed. The rejected
        // modes in the table all differ from GL_TRIANGLES.
        gc->Batch.BatchPrimitive = GL_TRIANGLES;
        if (c.end)
            End();
        else
            Begin(c.mode);
        EXPECT_EQ(gc->ErrorCode, c.error);
        EXPECT_EQ(gc->BeginMode, c.beginModeAfter);
        EXPECT_EQ(Validations, c.validations);
        if (c.error) EXPECT_EQ(gc->Batch.BatchPrimitive, static_cast<uint32_t>(GL_TRIANGLES));
        gc->BeginMode = 0;
    }
    EXPECT_TRUE(Calls.empty());
}

TEST_F(VertexBatchTest, ANestedBeginLeavesTheOpenPrimitiveGoingOn) {
    Begin(GL_TRIANGLES);
    Vertex(0);
    Vertex(1);
    // The refused call must neither change the primitive's mode nor flush or drop vertices 0 and
    // 1: the single call at the end is one triangle of 0, 1 and 2.
    Begin(GL_LINES);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    Vertex(2);
    End();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].table, static_cast<uint32_t>(GL_TRIANGLES));
    EXPECT_EQ(Calls[0].ids, Range(0, 2));
    End();  // a second glEnd
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
}

TEST_F(VertexBatchTest, TheStaticPairValidatesAndHandsOnToTheBatchedPair) {
    // As after a make-current: the static block in force, validation due.
    gc->Dispatch = ImmediateDispatchTable;
    // With 2 in BeginMode the static glBegin has to validate first. ValidateProc here ends in
    // InstallFastPath, which patches the block in force, so the slot checked below already holds
    // FastBegin when glBegin returns.
    gc->BeginMode = 2;
    glBegin(GL_TRIANGLES);
    EXPECT_EQ(Validations, 1);
    EXPECT_EQ(gc->BeginMode, 1u);
    EXPECT_EQ(gc->Dispatch.Slots[SlotBegin], reinterpret_cast<DispatchProc>(&FastBegin));
    for (int id = 0; id < 3; ++id) Vertex(id);
    End();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].ids, Range(0, 2));
    glEnd();
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));

    // A caller that kept the static block still draws through it.
    gc->ErrorCode = 0;
    Calls.clear();
    // Called by name and not through the block. BeginMode is 0 by now, so no second validation
    // takes place and the count stays at 1 to the end of the test.
    glBegin(GL_LINES);
    glBegin(GL_LINES);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    const GLfloat a[3] = {4, 0, 0}, b[3] = {5, 0, 0};
    glVertex3fv(a);
    glVertex3fv(b);
    glEnd();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].table, static_cast<uint32_t>(GL_LINES));
    EXPECT_EQ(Calls[0].ids, (std::vector<int>{4, 5}));
    EXPECT_EQ(Validations, 1);
    ExpectIdle();
}

TEST_F(VertexBatchTest, AVertexOutsideBeginAndEndIsNeverDrawn) {
    glVertex3f(9.0f, 0, 0);
    // BatchStep is 0 while no primitive is open, so the vertex is written into record 0 but the
    // count does not move. The next primitive's first vertex overwrites it, which is why the point
    // drawn below is number 0 and not 9.
    EXPECT_EQ(gc->Batch.BatchCount, 0);
    EXPECT_EQ(gc->Batch.BatchRecords[0].Obj[0], 9.0f);
    Primitive(GL_POINTS, 0, 1);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].ids, (std::vector<int>{0}));
    glVertex3f(9.0f, 0, 0);
    End();
    EXPECT_EQ(Calls.size(), 1u);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
}

// --- installing the batch path -------------------------------------------------------

TEST_F(VertexBatchTest, InstallFastPathPatchesFiveSlotsOfTheBlockDispatchPtrNames) {
    // The slots are given as plain numbers, so the test also pins the layout of the block and
    // would notice if a slot constant moved.
    const std::pair<uint32_t, DispatchProc> patched[] = {
        {7, reinterpret_cast<DispatchProc>(&FastBegin)},
        {43, reinterpret_cast<DispatchProc>(&FastEnd)},
        {129, reinterpret_cast<DispatchProc>(&FastVertex2fv)},
        {137, reinterpret_cast<DispatchProc>(&FastVertex3fv)},
        {145, reinterpret_cast<DispatchProc>(&FastVertex4fv)},
    };
    // While a list is compiled DispatchPtr names the saved immediate block
    // and the compile block is in force.
    struct Case {
        const char* name;
        DispatchBlock* target;
        DispatchBlock* untouched;
    } cases[] = {
        {"InForce", &gc->Dispatch, &gc->SavedDispatch},
        {"WhileCompiling", &gc->SavedDispatch, &gc->Dispatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->Dispatch = ImmediateDispatchTable;
        gc->SavedDispatch = ImmediateDispatchTable;
        gc->DispatchPtr = c.target;
        InstallFastPath(gc);
        DispatchBlock expected = ImmediateDispatchTable;
        // Builds the wanted block from an untouched copy plus the five entries. Comparing whole
        // blocks then catches a missing entry as well as a sixth slot that was changed.
        for (const auto& [slotNumber, entry] : patched) expected.Slots[slotNumber] = entry;
        EXPECT_EQ(std::memcmp(c.target, &expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(c.untouched, &ImmediateDispatchTable, sizeof expected), 0);
        EXPECT_TRUE(Notified.empty()) << "the front library is not told";
        EXPECT_EQ(gc->Procs.FlushPendingProc, CompletePendingVertices);
    }
}

TEST_F(VertexBatchTest, TheRenderModeChoosesGeneratedOrProcedurePathTransforms) {
    struct Case {
        GLenum mode;
        // Index 0, 1 and 2 stand for 2, 3 and 4 coordinates. Selection takes the procedure-path
        // transform like feedback does, although for latching attributes it behaves like
        // rendering.
        GeneratedVertexProc expected[3];
    } cases[] = {
        {GL_RENDER, {GeneratedXform2, GeneratedXform3, GeneratedXform4}},
        {GL_FEEDBACK, {TransformBatchRecords, TransformBatchRecords, TransformBatchRecords}},
        {GL_SELECT, {TransformBatchRecords, TransformBatchRecords, TransformBatchRecords}},
    };
    for (const Case& c : cases) {
        gc->RenderMode = c.mode;
        InstallFastPath(gc);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gc->Batch.BatchXformProcs[i], c.expected[i]) << c.mode << " " << i;
    }
}

// Which current attributes a vertex latches, by state.
TEST_F(VertexBatchTest, VerticesLatchTheAttributesTheStateUses) {
    struct Case {
        const char* name;
        GLenum renderMode;
        uint8_t rgba;
        uint32_t enables;
        uint8_t texturing;
        // A texture coordinate needs both its enable bit and sphere-map mode before the normal is
        // latched. SphereModeButGenerationOff has the bit for T but the mode on S, so no normal is
        // taken.
        uint32_t texEnables;  // 0x4 GL_TEXTURE_GEN_S, 0x8 GL_TEXTURE_GEN_T
        GLenum genS, genT;
        const char* latched;  // N normal, C colour, I index, T texture coordinate
    } cases[] = {
        {"Unlit", GL_RENDER, 1, 0, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "C"},
        {"LitUntextured", GL_RENDER, 1, EnableLighting, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "N"},
        {"UnlitCullVertex", GL_RENDER, 1, EnableCullVertex, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "NC"},
        {"LitTextured", GL_RENDER, 1, EnableLighting, 1, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "NT"},
        {"UnlitTextured", GL_RENDER, 1, 0, 1, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "CT"},
        {"SphereMapS", GL_RENDER, 1, 0, 1, 0x4, GL_SPHERE_MAP, GL_EYE_LINEAR, "NCT"},
        {"SphereMapT", GL_RENDER, 1, 0, 1, 0x8, GL_EYE_LINEAR, GL_SPHERE_MAP, "NCT"},
        {"SphereModeButGenerationOff", GL_RENDER, 1, 0, 1, 0x8, GL_SPHERE_MAP, GL_EYE_LINEAR, "CT"},
        {"SphereMapWithoutTexturing", GL_RENDER, 1, 0, 0, 0xC, GL_SPHERE_MAP, GL_SPHERE_MAP, "C"},
        {"Feedback", GL_FEEDBACK, 1, EnableLighting, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "NCT"},
        {"SelectAsRender", GL_SELECT, 1, EnableLighting, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "N"},
        {"IndexUnlit", GL_RENDER, 0, 0, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "I"},
        {"IndexLitTextured", GL_RENDER, 0, EnableLighting, 1, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "NT"},
        {"IndexFeedback", GL_FEEDBACK, 0, 0, 0, 0, GL_EYE_LINEAR, GL_EYE_LINEAR, "NIT"},
    };
    CurrentAttribs& cur = gc->Attrib.Current;
    const float normal[3] = {1, 2, 3}, color[4] = {4, 5, 6, 7}, tex[4] = {10, 11, 12, 13};
    std::memcpy(cur.CurrentNormal, normal, sizeof normal);
    std::memcpy(cur.CurrentColor, color, sizeof color);
    std::memcpy(cur.CurrentTexCoord, tex, sizeof tex);
    cur.CurrentPackedColor = 0x11223344;
    cur.CurrentIndex = 9.0f;
    // Not a plain 0 or 1, so the check below shows that the byte is copied unchanged and not
    // turned into a truth value.
    cur.CurrentEdgeFlag = 3;
    // Differs from all current attributes set above. A field that still holds it after the vertex
    // call was not written, which is how the test sees that an attribute was left out.
    const float sentinel = -77.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->RenderMode = c.renderMode;
        gc->Visual.RgbaMode = c.rgba;
        gc->Attrib.Enable.EnableFlags = c.enables;
        gc->Attrib.Enable.TexEnableFlags = c.texEnables;
        gc->Attrib.Texture.TexGen[0].Mode = c.genS;
        gc->Attrib.Texture.TexGen[1].Mode = c.genT;
        gc->TextureBindings.Texturing = c.texturing;
        InstallFastPath(gc);
        VertexRecord& r = gc->Batch.BatchRecords[0];
        for (float& f : r.Normal) f = sentinel;
        for (float& f : r.FrontColor) f = sentinel;
        for (float& f : r.Tex) f = sentinel;
        r.PackedColor = 0xDEAD;
        // All bits are set beforehand so that the vertex must store its flags and not OR them in.
        // The expected 0x800 is 2 << 10, the coordinate count less one; old clip or completion
        // bits would make the transform treat a new vertex as handled.
        r.Flags = 0xFFFFFFFF;
        const GLfloat v[3] = {1.5f, 2.5f, 3.5f};
        FastVertex3fv(v);
        const std::string latched = c.latched;
        const bool n = latched.find('N') != std::string::npos, col = latched.find('C') != std::string::npos,
                   idx = latched.find('I') != std::string::npos, t = latched.find('T') != std::string::npos;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Normal[i], n ? normal[i] : sentinel) << i;
        for (int i = 0; i < 4; ++i) {
            // In colour-index mode the index takes the place of red in FrontColor[0]. The other
            // three components and the packed colour keep their old contents.
            const float expected = col ? color[i] : (idx && i == 0) ? 9.0f : sentinel;
            EXPECT_EQ(r.FrontColor[i], expected) << i;
        }
        EXPECT_EQ(r.PackedColor, col ? 0x11223344u : 0xDEADu);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Tex[i], t ? tex[i] : sentinel) << i;
        // Every vertex stores its edge flag, coordinate count and position.
        EXPECT_EQ(r.EdgeFlag, 3);
        EXPECT_EQ(r.Flags, 0x800u);
        EXPECT_EQ(r.Obj[2], 3.5f);
        EXPECT_EQ(r.Obj[3], 1.0f);
        EXPECT_EQ(gc->Batch.BatchCount, 0);
    }
}

// --- transform set-up of a flush --------------------------------------------------------

TEST_F(VertexBatchTest, TheLargestCoordinateCountChoosesTheBatchProcedures) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        // Picks the entry from the three-element tables and follows the largest count wherever it
        // stands in the batch: {2, 4, 2} gives 2. CompleteVertexProc is indexed with s + 1 because
        // its slot 0 is the no-op.
        int s;  // 0, 1, 2: procedures of 2, 3, 4 coordinates
    } cases[] = {
        {"Two", {2, 2, 2}, 0},        {"Three", {3, 3, 3}, 1},    {"Four", {4, 4, 4}, 2},
        {"TwoAndFour", {2, 4, 2}, 2}, {"TwoAndThree", {2, 3}, 1}, {"FourAndThree", {4, 3, 3}, 2},
    };
    const MatrixXformProc xforms[3] = {XformGeneral2, XformGeneral3, XformGeneral4};
    const GeneratedVertexProc stubs[3] = {GeneratedXform2, GeneratedXform3, GeneratedXform4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case replaced one stub with its generated procedure. Without this call a
        // later case with the same size would find that procedure and not the stub.
        InstallFastPath(gc);  // the stubs again, as every validation
        Calls.clear();
        Begin(GL_POINTS);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const float id = static_cast<float>(i);
            if (c.sizes[i] == 2) glVertex2f(id, 0.5f);
            if (c.sizes[i] == 3) glVertex3f(id, 0.5f, 0.75f);
            if (c.sizes[i] == 4) glVertex4f(id, 0.5f, 0.75f, 2.0f);
        }
        End();
        ASSERT_EQ(Calls.size(), 1u);
        const RenderCall& call = Calls[0];
        EXPECT_EQ(call.matrixXform, xforms[c.s]);
        EXPECT_EQ(call.clipTest, gc->Procs.ClipTestProc[c.s]);
        EXPECT_EQ(call.complete, gc->Procs.CompleteVertexProc[c.s + 1]);
        EXPECT_EQ(call.xform, stubs[c.s]);
        EXPECT_TRUE(call.allClipTested);
        // The stub installed what the code generator gave for the batch form.
        EXPECT_EQ(gc->Batch.BatchXformProcs[c.s], CompileVertexProc(gc, c.s + 2, VertexProcBatchForm));
        EXPECT_EQ(gc->Batch.BatchXformProcs[c.s], TransformBatchRecords);
        // A stub replaces just its own entry, so the sizes this batch did not use still wait for
        // their first flush.
        for (int other = 0; other < 3; ++other)
            if (other != c.s) EXPECT_EQ(gc->Batch.BatchXformProcs[other], stubs[other]);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const VertexRecord& r = gc->Batch.BatchRecords[i];
            // Missing coordinates are filled in with z 0 and w 1 when the vertex is stored. They
            // have to be, because one procedure of the largest size transforms the whole batch: in
            // TwoAndFour the two-coordinate vertices also go through the one that reads all four.
            const float z = c.sizes[i] == 2 ? 0.0f : 0.75f, w = c.sizes[i] == 4 ? 2.0f : 1.0f;
            EXPECT_EQ(r.Obj[2], z) << i;
            EXPECT_EQ(r.Obj[3], w) << i;
            // Each record keeps the count it was given, less one, even when the batch was
            // transformed with a larger size.
            EXPECT_EQ(r.Flags & VertexSizeMask, static_cast<uint32_t>(c.sizes[i] - 1) << VertexSizeShift) << i;
        }
        // Equal to the number of vertices, so each record is clip tested exactly once in the
        // flush.
        EXPECT_EQ(ClipHits[c.s], static_cast<int>(c.sizes.size()));
        ExpectIdle();
        std::memset(ClipHits, 0, sizeof ClipHits);
    }
}

// --- lighting changes inside a primitive ---------------------------------------------

std::vector<std::pair<int, float>> Completions;  // vertex, front diffuse red at the time

void RecordCompletion(GLContext* gc, VertexRecord* v, uint32_t needs) {
    Completions.push_back({static_cast<int>(v->Obj[0]), gc->Attrib.Lighting.FrontMaterial.Diffuse[0]});
    // Sets the requested bits on the record. The test reads them back after the flush, so a
    // transform that cleared the whole flag word would be noticed.
    v->Flags |= needs;
}

TEST_F(VertexBatchTest, MaterialBetweenStripVerticesCompletesTheEarlierOnesWithTheOldMaterial) {
    gc->Attrib.Enable.EnableFlags = EnableLighting;
    // Slot 2 is the completion for three coordinates, which is what Vertex sends.
    gc->Procs.CompleteVertexProc[2] = RecordCompletion;
    gc->Attrib.Lighting.FrontMaterial.Diffuse[0] = 0.25f;
    const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    struct Case {
        const char* name;
        uint32_t needsFlush;
        // The second number tells which material was in force. The first glMaterial completes
        // vertices 0 to 2 while red is still 0.25, and the second completes 3 and 4 at 1.0. Vertex
        // 5 is missing because the recorder transforms but does not complete.
        std::vector<std::pair<int, float>> completions;
        GeneratedVertexProc xform;
    } cases[] = {
        {"Pending", 0x9, {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 1.0f}, {4, 1.0f}}, TransformBatchRecords},
        // Flat shading without the batch: nothing pending to complete.
        {"NothingPending", 0, {}, GeneratedXform3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->Needs.NeedsFlush = c.needsFlush;
        InstallFastPath(gc);
        Completions.clear();
        Calls.clear();
        Begin(GL_TRIANGLE_STRIP);
        for (int id = 0; id < 3; ++id) Vertex(id);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
        if (c.needsFlush) {
            // Marks how far completion has got, so the second glMaterial starts at vertex 3.
            // Starting again at 0 would light the first three vertices with the new material.
            EXPECT_EQ(gc->Batch.BatchProcessed, 3);
            EXPECT_EQ(gc->Batch.BatchFlags & BatchCompletedOnProcPath, BatchCompletedOnProcPath);
        }
        for (int id = 3; id < 5; ++id) Vertex(id);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, green);
        Vertex(5);
        End();
        EXPECT_EQ(gc->ErrorCode, 0u) << "glMaterial is allowed between glBegin and glEnd";
        EXPECT_EQ(Completions, c.completions);
        ASSERT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Calls[0].ids, Range(0, 5));
        // Once some vertices were completed early, the flush uses TransformBatchRecords for the
        // whole batch, even in render mode. With nothing pending the generated stub stays in
        // place.
        EXPECT_EQ(Calls[0].xform, c.xform);
        // The transform keeps what completion computed.
        for (size_t i = 0; i < c.completions.size(); ++i)
            EXPECT_EQ(gc->Batch.BatchRecords[i].Flags & 0x9u, 0x9u) << i;
        EXPECT_EQ(gc->Batch.BatchFlags & BatchCompletedOnProcPath, 0u);
        ExpectIdle();
        // The last glMaterial left green's red component, 0, in the material. The next case
        // expects to start from 0.25.
        gc->Attrib.Lighting.FrontMaterial.Diffuse[0] = 0.25f;
    }
}

// --- the procedure-path transform -----------------------------------------------------

TEST_F(VertexBatchTest, TheCullVertexTestRejectsBeforeTransforming) {
    const uint32_t culled = VertexCulled;
    struct Case {
        const char* name;
        uint32_t arrayFlags;  // 0x8 cull vertex, 0x10 the eye position is a point
        // The sign of the dot product of normal and eye direction picks the bits: above zero
        // frontBits, otherwise backBits, so edge on counts as back. With flag 0x10 the direction
        // runs from vertex to eye: an eye at z 5 and a vertex at 0.5 give 4.5, which is front; a
        // vertex at 5 gives 0, which is back.
        uint32_t frontBits, backBits;
        float eye[4];
        float obj[3];
        float normal[3];
        bool rejected;
    } cases[] = {
        {"FacingTheEye", 0x8, 0, culled, {0, 0, 1, 0}, {0, 0, 0}, {0, 0, 1}, false},
        {"FacingAway", 0x8, 0, culled, {0, 0, 1, 0}, {0, 0, 0}, {0, 0, -1}, true},
        {"ExactlyEdgeOn", 0x8, 0, culled, {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 0}, true},
        {"EdgeOnCullingFront", 0x8, culled, 0, {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 0}, false},
        {"FrontCulled", 0x8, culled, 0, {0, 0, 1, 0}, {0, 0, 0}, {0, 0, 1}, true},
        {"PointInFront", 0x18, 0, culled, {0, 0, 5, 1}, {0, 0, 0.5f}, {0, 0, 1}, false},
        {"PointLevelWithTheVertex", 0x18, 0, culled, {0, 0, 5, 1}, {0, 0, 5}, {0, 0, 1}, true},
        {"NoCullTest", 0x0, 0, culled, {0, 0, 1, 0}, {0, 0, 0}, {0, 0, -1}, false},
    };
    ClientArrayState& a = gc->ClientArrays;
    a.ArrayMatrixXformProc = XformGeneral3;
    a.ArrayClipTestProc = ClipCheckFrustum;
    a.RecordWindow = a.BatchBufferBase;
    // The size code for four coordinates. The record starts with the three-coordinate code 0x800,
    // and the check for 0xc01 shows that the transform puts this code in while bit 0x1 survives.
    a.ArrayVertexSizeCode = 0xc00;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.ArrayFlags = c.arrayFlags;
        a.CullFrontBits = c.frontBits;
        a.CullBackBits = c.backBits;
        std::memcpy(gc->CullVertexEyeObject, c.eye, sizeof c.eye);
        VertexRecord& r = a.BatchBufferBase[3];
        std::memcpy(r.Obj, c.obj, sizeof c.obj);
        r.Obj[3] = 1.0f;
        std::memcpy(r.Normal, c.normal, sizeof c.normal);
        // Marks the clip position as unwritten. A rejected vertex must still hold -5, which proves
        // that the cull test came before the matrix; an accepted one gets obj[0] through the
        // identity.
        r.Clip[0] = -5.0f;
        // Old clip and cull bits go; the rest of the flags stay.
        r.Flags = 0x800 | 0x1 | VertexRejectMask;
        // Works on one record, number 3. The 99 is far from it on purpose: the position must come
        // from the record's own Obj whatever this argument says.
        TransformBatchRecords(gc, 3, 99, 1);
        EXPECT_EQ(r.Flags & VertexCulled, c.rejected ? culled : 0u);
        // Zero in all cases: accepted vertices lie inside the frustum, and rejected ones never get
        // a clip code because the clip test is skipped for them.
        EXPECT_EQ(r.Flags & VertexClipCodeMask, 0u);
        EXPECT_EQ(r.Flags & 0xc01u, 0xc01u);
        EXPECT_EQ((r.Flags & VertexClipTested) != 0, !c.rejected);
        EXPECT_EQ(r.Clip[0], c.rejected ? -5.0f : c.obj[0]);
    }
}

// --- the record buffer ------------------------------------------------------------------

TEST_F(VertexBatchTest, TheRecordBufferIsAlignedGrowsByGranulesAndNeverShrinks) {
    ClientArrayState& a = gc->ClientArrays;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(a.BatchBufferRaw);
    const uintptr_t base = reinterpret_cast<uintptr_t>(a.BatchBufferBase);
    // 74 records round up to three granules, plus 32 alignment bytes.
    EXPECT_EQ(base % 32, 0u);
    // The base lies at least one byte above the raw address, so an allocation that is already
    // aligned moves up by a full 32.
    EXPECT_GE(base - raw, 1u);
    EXPECT_LE(base - raw, 32u);
    // The byte count covers what is usable from the aligned base, not the whole allocation: 12320
    // less a gap of 1 to 32 leaves 12288 to 12319 bytes. The next check says that this is 76 whole
    // records wherever the gap falls.
    EXPECT_EQ(a.BatchBufferBytes, static_cast<int32_t>(3 * 4096 + 32 - (base - raw)));
    EXPECT_EQ(a.BatchBufferBytes / static_cast<int32_t>(sizeof(VertexRecord)), 76);
    EXPECT_EQ(gc->Batch.BatchRecords, a.BatchBufferBase);
    // All 76 records that fit are initialised, not just the 74 that were asked for, since a later
    // request may use the spare ones without growing the buffer.
    for (int i = 0; i < 76; ++i) EXPECT_EQ(a.BatchBufferBase[i].ColorPtr, a.BatchBufferBase[i].FrontColor) << i;

    // A locked range of 200 from element 10: element e lives in record e.
    ASSERT_TRUE(SizeBatchBuffer(gc, 10, 200));
    EXPECT_GE(a.BatchBufferBytes, static_cast<int32_t>(200 * sizeof(VertexRecord)));
    // The window starts ten records below the base, so window[10] is the first record of the
    // buffer. It may therefore not be indexed below the first locked element. BatchRecords stays
    // at the base, where immediate mode fills it.
    EXPECT_EQ(a.RecordWindow + 10, a.BatchBufferBase);
    EXPECT_EQ(gc->Batch.BatchRecords, a.BatchBufferBase);
    const int32_t grown = a.BatchBufferBytes;
    const int32_t records = grown / static_cast<int32_t>(sizeof(VertexRecord));
    // Growing initialises the colour pointers up to the last whole record of the new buffer,
    // beyond the 200 requested.
    EXPECT_EQ(a.BatchBufferBase[records - 1].ColorPtr, a.BatchBufferBase[records - 1].FrontColor);
    // An empty request keeps the larger buffer but moves the window back to the base, since the
    // range now starts at element 0.
    ASSERT_TRUE(SizeBatchBuffer(gc, 0, 0));
    EXPECT_EQ(a.BatchBufferBytes, grown);
    EXPECT_EQ(a.RecordWindow, a.BatchBufferBase);

    FreeArrayBatchBuffer(gc);
    // All three pointers and the size are cleared, so no view of the freed memory remains and
    // TearDown can make the same call again.
    EXPECT_EQ(a.BatchBufferRaw, nullptr);
    EXPECT_EQ(a.BatchBufferBase, nullptr);
    EXPECT_EQ(a.RecordWindow, nullptr);
    EXPECT_EQ(a.BatchBufferBytes, 0);
}

}  // namespace
