/*
 * Turns runs of vertex records into point, line and triangle calls, with one renderer per
 * primitive mode. A renderer has TransformRecords bring stale records up to date, then walks them
 * and passes each primitive to a step function or tests it itself. Reject bits decide the route:
 * with none set the primitive is drawn directly, with one shared by all its vertices it is
 * dropped, and otherwise lines and polygons are completed and clipped. ProvokingVertex must be set
 * before a step draws. Triangle strips also keep a chip strip open across steps, and whatever is
 * pending is flushed at the end.
 */
#include "geometry/batch_renderers.h"

#include <cmath>
#include <initializer_list>

#include "context/float_bits.h"
#include "context/nop_proc.h"
#include "geometry/clip_polygon.h"
#include "include/gl_enums.h"

// Indexed by primitive mode, with 10 added for the second row. 72 and 24 both divide by 2, 3 and
// 4, so a chunk of separate lines, triangles or quads ends on a whole primitive.
const int32_t BatchChunkLimits[20] = {
    72, 72, 72, 72, 72, 71, 72, 72, 72, 72,     // the batch's own records
    24, 24, 24, 132, 24, 143, 24, 24, 24, 24,  // a list's cached records through the array procedures
};

// By mode: how many leading records hold the draw's first elements, then how many records in all
// precede a continued chunk's new elements. A fan's {1, 2} means the centre and the last rim
// vertex are carried.
const uint8_t ChunkCarry[10][2] = {
    {0, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 0}, {0, 2}, {1, 2}, {0, 0}, {0, 2}, {1, 2},
};

namespace {

// The same bit as ArrayStale in geometry/array_batch.h; the two have to stay equal.
constexpr uint32_t ArrayRecordsStale = 0x2;

// Given flags ORed together it tells whether some vertex is outside a plane; given flags ANDed,
// whether one plane has all of them outside.
inline bool AnyRejected(uint32_t flags) { return (flags & VertexRejectMask) != 0; }

inline void RenderLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    if (Present(gc->Procs.RenderLineProc)) gc->Procs.RenderLineProc(gc, a, b);
}

inline void RenderTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    if (Present(gc->Procs.RenderTriangleProc)) gc->Procs.RenderTriangleProc(gc, a, b, c);
}

inline void FlushChipTriangles(GLContext* gc) {
    if (Present(gc->Procs.HwFlushTrianglesProc)) gc->Procs.HwFlushTrianglesProc(gc);
}

inline void RestartStipple(GLContext* gc) { gc->LineRasterState.LineStippleContinue = 0; }

// The chip keeps strips of its own only when it draws triangles; the
// software triangle procedures work out the facing from the vertex order.
inline bool ChipStrips(const GLContext* gc) { return Present(gc->Procs.HwFlushStripProc); }

// The element to fetch again for a record: through the draw's layout while
// records are being transformed, else the record index itself.
int32_t RecordElement(GLContext* gc, const VertexRecord* record) {
    const ClientArrayState& a = gc->ClientArrays;
    // Pointer subtraction, so the record must lie in RecordWindow. A vertex from the clip pool has
    // no element and must not get here.
    const int32_t index = static_cast<int32_t>(record - a.RecordWindow);
    return (a.ArrayFlags & ArrayRecordsStale) ? ElementOfRecord(gc, index) : index;
}

// Records not clip-tested on the procedure path, computed again there.
void CompleteForClipping(GLContext* gc, VertexRecord* record) {
    if (record->Flags & VertexClipTested) return;
    const ClientArrayState& a = gc->ClientArrays;
    if (Present(a.ArrayCompleteVertexProc))
        a.ArrayCompleteVertexProc(gc, record, RecordElement(gc, record));
}

// Twice the signed window area of (a, b, c).
float WindowArea(const VertexRecord* a, const VertexRecord* b, const VertexRecord* c) {
    // Positive for (0, 0), (10, 0), (0, 10), which gives 0 * -10 - 10 * -10 = 100; swapping two
    // vertices changes the sign.
    return (a->Window[0] - c->Window[0]) * (b->Window[1] - c->Window[1]) -
           (b->Window[0] - c->Window[0]) * (a->Window[1] - c->Window[1]);
}

// Facing and culling from a signed window area; PolygonFacing keeps the
// orientation for the rasteriser. False for a culled face or no area.
bool FacesVisibly(GLContext* gc, float area, uint8_t* face) {
    // The sign bit alone picks the facing, and the other bits tell whether there is any area, so
    // +0 and -0 both count as none. PolygonFacing and *face are written even when the result is
    // false.
    const uint32_t bits = Bits(area);
    const uint8_t facing = (bits & 0x80000000u) ? 0 : 1;
    gc->PolygonFacing = facing;
    *face = gc->Span.FaceIndex[facing];
    return *face != gc->Span.CulledFace && (bits & 0x7fffffffu) != 0;
}

// Step 1 of every batch renderer: the records not yet transformed.
void TransformRecords(GLContext* gc, uint32_t mode, int32_t start, int32_t count, const uint32_t* indices) {
    ClientArrayState& a = gc->ClientArrays;
    // Records that are not stale are drawn as they stand, and the draw's layout is left alone.
    if (!(a.ArrayFlags & ArrayRecordsStale)) return;
    // ElementOfRecord reads these fields, so they are set before any transform or later completion
    // can ask which element a record came from.
    a.DrawMode = mode;
    a.DrawFirst = start;
    a.DrawIndices = indices;
    a.DrawChunkFirst = start;
    // Records carried from the previous batch are transformed already.
    int32_t first = 0;
    switch (mode) {
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN:
        case GL_QUAD_STRIP:
        case GL_POLYGON:
            first = 2 * a.BatchContinued;
            break;
        case GL_LINE_STRIP:
        case GL_LINE_LOOP:
            first = a.BatchContinued;
            break;
        default:
            break;
    }
    // A continued fan with start 0 and count 72 skips 2 records and transforms 70. When there is
    // nothing beyond the carried records, the transform is not called.
    const int32_t n = start + count - first;
    if (n <= 0) return;
    if (mode == GL_LINE_STRIP && Present(a.ArrayRunProc)) {
        a.ArrayRunProc(gc, first, start, n, indices);
    } else if (Present(a.ArrayXformProc)) {
        // Without a run procedure a strip's records are one plain run.
        a.ArrayXformProc(gc, first, start, n);
    }
}

inline VertexRecord* Record(GLContext* gc, int32_t index) { return &gc->ClientArrays.RecordWindow[index]; }

// Strips and fans have no edge flags of their own in GL, so the flags fetched with the records are
// overwritten and every outer edge counts as a boundary.
void SetEdgeFlags(GLContext* gc, int32_t start, int32_t count) {
    for (int32_t i = start; i < start + count; ++i) Record(gc, i)->EdgeFlag = 1;
}

// The new end of a line cut at a plane; the outside end is replaced.
bool CutLine(GLContext* gc, VertexRecord** end, const float* plane, bool userPlane, ClipInterpProcType interp) {
    float d[2];
    bool outside[2];
    for (int i = 0; i < 2; ++i) {
        // User planes are given in eye space and frustum planes in clip space, so each is measured
        // against the matching coordinates.
        const float* p = userPlane ? end[i]->Eye : end[i]->Clip;
        d[i] = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] * p[3];
        outside[i] = !(d[i] >= 0.0f);  // -0 is inside, NaN outside
    }
    // False means the whole line is outside and the caller drops it; true with both ends inside
    // leaves them untouched.
    if (outside[0] && outside[1]) return false;
    if (!outside[0] && !outside[1]) return true;
    const int o = outside[0] ? 0 : 1;
    VertexRecord* in = end[1 - o];
    VertexRecord* out = end[o];
    // The fraction of the way from the inside end to the outside one. Distances 3 and -1 give t =
    // 3 / 4. The ends lie on different sides, so the divisor is above zero for ordinary numbers.
    const float t = d[1 - o] / (d[1 - o] - d[o]);
    // The cut end goes into a pool record because the original may be shared with the next segment
    // of a strip, which needs its real position.
    VertexRecord* nv = gc->MatrixStacks.ClipVertexNext++;
    interp(nv, out, in, t);
    // Later user planes measure the new end in eye space.
    if (userPlane)
        for (int i = 0; i < 4; ++i) nv->Eye[i] = in->Eye[i] + t * (out->Eye[i] - in->Eye[i]);
    // No coordinate count: nothing completes a clipper-made end.
    nv->Flags = out->Flags & ~VertexSizeMask;
    nv->ColorPtr = nv->FrontColor;
    // Replaced in its own slot, so the line keeps its direction and end[1] stays the provoking
    // side.
    end[o] = nv;
    return true;
}

// Needs InvW to match Clip already. With Clip x = 1, InvW = 0.5, XScale = 320 and XCentre = 320,
// the window x is 480.
void StoreLineWindow(const GLContext* gc, VertexRecord* v) {
    const WindowTransform& xf = gc->Attrib.Viewport.WindowXform;
    v->Window[0] = v->Clip[0] * v->InvW * xf.XScale + xf.XCentre;
    v->Window[1] = v->Clip[1] * v->InvW * xf.YScale + xf.YCentre;
    v->Window[2] = v->Clip[2] * v->InvW * xf.ZScale + xf.ZCentre;
}

}  // namespace

// For a continued fan with DrawFirst 100 and DrawChunkFirst 170, record 0 is element 100, record 1
// is 1 - 2 + 170 = 169 and record 2 is 170. In a first chunk each record is simply offset by
// DrawFirst. Indices, when given, are applied last.
int32_t ElementOfRecord(GLContext* gc, int32_t record) {
    const ClientArrayState& a = gc->ClientArrays;
    const uint8_t* carry = ChunkCarry[a.DrawMode < 10 ? a.DrawMode : a.DrawMode % 10];
    int32_t element;
    if (record < carry[0])
        element = record + a.DrawFirst;
    else if (a.DrawChunkFirst > a.DrawFirst)
        element = record - carry[1] + a.DrawChunkFirst;  // a continued chunk
    else
        element = record + a.DrawFirst;
    return a.DrawIndices ? static_cast<int32_t>(a.DrawIndices[element]) : element;
}

void FlushChipStrip(GLContext* gc) {
    if (Present(gc->Procs.HwFlushStripProc)) gc->Procs.HwFlushStripProc(gc);
    // Left set, the chip's next independent triangle would send only one vertex.
    gc->Hw.HwStripContinues = 0;
}

// The complete argument says which ends still lack their finished values: in a strip the previous
// step has already done a. The clipping route completes both ends itself and ignores it.
void BatchLineStep(GLContext* gc, VertexRecord* a, VertexRecord* b, LineEnds complete) {
    gc->ProvokingVertex = b;
    b->ColorPtr = b->FrontColor;
    if (!AnyRejected(a->Flags | b->Flags)) {
        const uint32_t needs = gc->Needs.NeedsFront;
        if (complete == LineEnds::CompleteBoth) CompleteRecord(gc, a, needs);
        if (complete != LineEnds::CompleteNone) CompleteRecord(gc, b, needs);
        RenderLine(gc, a, b);
    } else if (!AnyRejected(a->Flags & b->Flags)) {
        RenderBatchLine(gc, a, b);
    }
}

// The caller sets ProvokingVertex. Facing is tested here only for triangles that need no clipping;
// the others go on without that test.
void BatchTriangleStep(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    if (!AnyRejected(a->Flags | b->Flags | c->Flags)) {
        uint8_t face;
        if (FacesVisibly(gc, WindowArea(a, b, c), &face)) RenderTriangle(gc, a, b, c);
    } else if (!AnyRejected(a->Flags & b->Flags & c->Flags)) {
        RenderBatchTriangle(gc, a, b, c);
    }
}

void BatchQuadStep(GLContext* gc, VertexRecord* q0, VertexRecord* q1, VertexRecord* q2, VertexRecord* q3,
                   bool quadStrip) {
    const uint32_t any = q0->Flags | q1->Flags | q2->Flags | q3->Flags;
    if (!AnyRejected(any)) {
        // One facing for the whole quad, so both halves are culled together.
        // When (q0, q1, q3) has no area the quad's is that of the other half.
        float area = WindowArea(q0, q1, q3);
        // When q0, q1 and q3 lie on one line the first half has no area, which would otherwise
        // discard a quad whose second half is visible.
        if (IsZero(area)) area = WindowArea(q1, q2, q3);
        uint8_t face;
        if (!FacesVisibly(gc, area, &face)) return;
        // An edge flag governs the edge that starts at its vertex, so q1's is cleared to hide the
        // diagonal q1 to q3, and below q3's to hide it from the other side. Both are put back
        // because the next quad of a strip shares records.
        const uint8_t flag1 = q1->EdgeFlag;
        q1->EdgeFlag = 0;
        RenderTriangle(gc, q0, q1, q3);
        q1->EdgeFlag = flag1;
        const uint8_t flag3 = q3->EdgeFlag;
        q3->EdgeFlag = 0;
        // The same triangle turned round, with unchanged winding. Each order puts the provoking
        // vertex its caller chose last: q2 in a strip, q3 for separate quads.
        if (quadStrip)
            RenderTriangle(gc, q3, q1, q2);
        else
            RenderTriangle(gc, q1, q2, q3);
        q3->EdgeFlag = flag3;
        return;
    }
    if (AnyRejected(q0->Flags & q1->Flags & q2->Flags & q3->Flags)) return;
    VertexRecord* q[4] = {q0, q1, q2, q3};
    // Completing can add reject bits, so the codes are gathered again afterwards instead of
    // reusing the earlier OR.
    for (VertexRecord* v : q) CompleteForClipping(gc, v);
    const uint32_t codes = (q0->Flags | q1->Flags | q2->Flags | q3->Flags) & VertexRejectMask;
    ClipPolygon(gc, q, 4, codes);
}

void BatchStripTriangleStep(GLContext* gc, TriangleStripState* state, VertexRecord* v0, VertexRecord* v1,
                            VertexRecord* v2, bool odd) {
    // Drawing order keeps every triangle of the strip the same way round.
    VertexRecord* a = odd ? v1 : v0;
    // For the odd triangle (v1, v2, v3) of a strip this gives (v2, v1, v3), which matches the
    // winding of the even ones.
    VertexRecord* b = odd ? v0 : v1;
    VertexRecord* c = v2;
    HwState& hw = gc->Hw;
    if (!AnyRejected(a->Flags | b->Flags | c->Flags)) {
        uint8_t face;
        if (!FacesVisibly(gc, WindowArea(a, b, c), &face)) {
            // A culled triangle sends nothing to the chip, so its strip lacks this vertex and the
            // next visible triangle has to begin a new one.
            state->Broken = 1;
            return;
        }
        const uint8_t mask = static_cast<uint8_t>(1u << (face & 1));
        // Appending is possible only while the strip is unbroken and the face stays the same; a
        // change of face begins a new strip as well.
        if (!state->Broken && (state->LastFaceMask & mask) == mask) {
            RenderTriangle(gc, a, b, c);  // the chip appends c to its strip
        } else {
            // A new chip strip, begun in the strip's own winding so that the
            // vertices appended after it make the right triangles.
            state->LastFaceMask = mask;
            state->Broken = 0;
            FlushChipStrip(gc);
            if (ChipStrips(gc))
                RenderTriangle(gc, v0, v1, v2);
            else
                RenderTriangle(gc, a, b, c);
        }
        // Set after drawing, because FlushChipStrip clears it on the way to a new strip.
        hw.HwStripContinues = 1;
        return;
    }
    if (AnyRejected(a->Flags & b->Flags & c->Flags)) {
        state->Broken = 1;
        return;
    }
    // The open strip goes out before the clipped triangle, which keeps the drawing order of the
    // primitives.
    if (hw.HwStripContinues) FlushChipStrip(gc);
    // The chip strip ended here; the next triangle must begin a new one in
    // element order, whatever its parity.
    state->Broken = 1;
    RenderBatchTriangle(gc, a, b, c);
    FlushChipTriangles(gc);
}

// Vertices may arrive without a clip test, so they are completed first and the all-outside test is
// made again on the new flags before the clipper is called.
void RenderBatchTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    CompleteForClipping(gc, a);
    CompleteForClipping(gc, b);
    CompleteForClipping(gc, c);
    if (AnyRejected(a->Flags & b->Flags & c->Flags)) return;
    const auto clip = gc->Procs.ClipTriangleProc;
    if (Present(clip)) clip(gc, a, b, c, (a->Flags | b->Flags | c->Flags) & VertexRejectMask);
}

void RenderBatchLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    const ClientArrayState& arrays = gc->ClientArrays;
    // An end that was not clip-tested gets its clip position from Obj through the combined matrix,
    // and then its reject bits. Tested ends are left alone.
    for (VertexRecord* v : {a, b}) {
        if (v->Flags & VertexClipTested) continue;
        if (arrays.ArrayMatrixXformProc && gc->MatrixStacks.ModelviewTop)
            arrays.ArrayMatrixXformProc(v->Clip, v->Obj, &gc->MatrixStacks.ModelviewTop->Combined);
        if (arrays.ArrayClipTestProc) v->Flags |= arrays.ArrayClipTestProc(gc, v);
    }
    if (AnyRejected(a->Flags & b->Flags)) return;

    // Completed before the cut, so that the cut end takes its lit, fogged
    // and textured values from the ends rather than from unfinished ones.
    const uint32_t needs = gc->Needs.NeedsFront | VertexClipTested;
    CompleteRecord(gc, a, needs);
    CompleteRecord(gc, b, needs);

    MatrixStacks& s = gc->MatrixStacks;
    if (!s.ClipVertexPool) return;
    // Each line starts the pool again from the beginning, so cut ends last only until the next
    // line is clipped.
    s.ClipVertexNext = s.ClipVertexPool;
    ClipInterpProcType interp = gc->Procs.ClipInterpProc;
    if (!Present(interp)) interp = ClipInterpolatorTable[0];
    const uint32_t codes = a->Flags | b->Flags;
    VertexRecord* end[2] = {a, b};
    const float(*userPlanes)[4] = gc->Attrib.Transform.ClipPlanes;
    // User planes come first because CutLine works out eye coordinates only for user plane cuts;
    // an end made by a frustum cut might have none to measure.
    for (uint32_t i = 0; i < UserClipPlaneCount; ++i)
        if ((codes & (VertexClipUserPlane0 << i)) && userPlanes)
            if (!CutLine(gc, end, userPlanes[i], true, interp)) return;
    for (uint32_t i = 0; i < FrustumPlaneCount; ++i)
        if (codes & (VertexClipXNeg << i))
            if (!CutLine(gc, end, FrustumPlanes[i], false, interp)) return;
    // Both ends are placed again from their final clip coordinates, since an end that was outside
    // had no usable window position.
    StoreLineWindow(gc, end[0]);
    StoreLineWindow(gc, end[1]);
    if (!HasWindowPoint(end[0]) || !HasWindowPoint(end[1])) return;

    const bool flat = gc->Attrib.Lighting.ShadeModel == GL_FLAT;
    if (flat) {
        // Flat colours are not interpolated: the cut end shows b's.
        end[1]->ColorPtr = b->FrontColor;
        end[1]->PackedColor = b->PackedColor;
    }
    RenderLine(gc, end[0], end[1]);
    // Points the end back at its own colour, so a pool record does not go on referring to b.
    if (flat) end[1]->ColorPtr = end[1]->FrontColor;
}

void RenderBatchPoints(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_POINTS, start, count, indices);
    const RenderPointProcType render = gc->Procs.RenderPointProc;
    const uint32_t needs = gc->Needs.NeedsFront | VertexFrontLit;
    for (int32_t i = start; i < start + count; ++i) {
        VertexRecord* v = Record(gc, i);
        // A point is either drawn or dropped whole by its position; there is no clipping route for
        // it.
        if (AnyRejected(v->Flags)) continue;
        CompleteRecord(gc, v, needs);
        if (Present(render)) render(gc, v);
    }
}

void RenderBatchLines(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_LINES, start, count, indices);
    // An unpaired last vertex is ignored: a count of 5 draws two lines.
    const int32_t end = start + (count & ~1);
    for (int32_t i = start; i + 1 < end; i += 2) {
        RestartStipple(gc);
        BatchLineStep(gc, Record(gc, i), Record(gc, i + 1), LineEnds::CompleteBoth);
    }
}

void RenderBatchLineStrip(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_LINE_STRIP, start, count, indices);
    // Restarted once for the whole strip, so the stipple pattern runs on through its joints,
    // unlike separate lines, which restart it each time.
    RestartStipple(gc);
    for (int32_t i = start + 1; i < start + count; ++i)
        BatchLineStep(gc, Record(gc, i - 1), Record(gc, i),
                      i == start + 1 ? LineEnds::CompleteBoth : LineEnds::CompleteSecond);
}

void RenderBatchLineLoop(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_LINE_LOOP, start, count, indices);
    RestartStipple(gc);
    for (int32_t i = start + 1; i < start + count; ++i)
        BatchLineStep(gc, Record(gc, i - 1), Record(gc, i),
                      i == start + 1 ? LineEnds::CompleteBoth : LineEnds::CompleteSecond);
    // Closed back to the first vertex, both ends complete already.
    if (count >= 2) BatchLineStep(gc, Record(gc, start + count - 1), Record(gc, start), LineEnds::CompleteNone);
}

namespace {

// Absolute differences compared as float bits: at least half a pixel.
inline bool HalfPixelApart(float d) { return (Bits(d) & 0x7fffffffu) >= Bits(0.5f); }

// The direction from the anchor to the first record at least half a pixel away, the sign bits of
// that direction, and the limit for the cross product that later records are held to.
struct MergeDirection {
    bool Found;
    float Dx, Dy;
    uint32_t SignX, SignY;
    float Tolerance;
};

}  // namespace

// Draws nearly straight runs of a strip as single lines. The anchor is the start of the pending
// line, and a record is passed over while the run goes on. A turn, a change of colour or a
// rejected vertex ends the run.
void RenderBatchLineStripMerged(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_LINE_STRIP, start, count, indices);
    RestartStipple(gc);
    if (count < 2) return;
    const uint32_t needs = gc->Needs.NeedsFront;
    auto drawTo = [&](VertexRecord* anchor, VertexRecord* p) {
        gc->ProvokingVertex = p;
        p->ColorPtr = p->FrontColor;
        RenderLine(gc, anchor, p);
    };
    VertexRecord* anchor = Record(gc, start);
    if (!AnyRejected(anchor->Flags)) CompleteRecord(gc, anchor, needs);
    MergeDirection dir{};
    const int32_t end = start + count;
    for (int32_t j = start + 1; j < end; ++j) {
        VertexRecord* p = Record(gc, j - 1);
        VertexRecord* c = Record(gc, j);
        if (AnyRejected(p->Flags | c->Flags)) {
            // The merge ends: what is pending, then the cut segment alone.
            if (!AnyRejected(p->Flags) && p != anchor) drawTo(anchor, p);
            gc->ProvokingVertex = c;
            c->ColorPtr = c->FrontColor;
            if (!AnyRejected(p->Flags & c->Flags)) RenderBatchLine(gc, p, c);
            // If c is rejected, the next round takes this branch again and moves the anchor on, so
            // no line is drawn from a rejected anchor.
            anchor = c;
            if (!AnyRejected(c->Flags)) CompleteRecord(gc, c, needs);
            dir.Found = false;
            continue;
        }
        // Completed before the comparison below, which reads its packed colour.
        CompleteRecord(gc, c, needs);
        if (dir.Found) {
            const float sx = c->Window[0] - p->Window[0];
            const float sy = c->Window[1] - p->Window[1];
            // The distance from the pending line times the length of its direction. For direction
            // (10, 0) the tolerance is 5, so a record 0.4 pixels off gives 4 and continues, while
            // one 0.6 off gives 6 and ends the run.
            const float cross =
                (c->Window[0] - anchor->Window[0]) * dir.Dy - (c->Window[1] - anchor->Window[1]) * dir.Dx;
            // The sign tests stop a line that doubles back from being swallowed by the run it
            // retraces.
            const bool continues = (Bits(sx) & 0x80000000u) == dir.SignX &&
                                   (Bits(sy) & 0x80000000u) == dir.SignY && c->PackedColor == p->PackedColor &&
                                   (Bits(cross) & 0x7fffffffu) <= Bits(dir.Tolerance);
            if (continues) continue;
            // The run ends at p, which becomes the new anchor; c is then tried below as the new
            // direction.
            drawTo(anchor, p);
            anchor = p;
            dir.Found = false;
        }
        // Looking for a direction from the anchor; nearer records are passed over.
        const float dx = c->Window[0] - anchor->Window[0];
        const float dy = c->Window[1] - anchor->Window[1];
        if (!HalfPixelApart(dx) && !HalfPixelApart(dy)) continue;
        const float ax = std::fabs(dx);
        const float ay = std::fabs(dy);
        dir = {true, dx, dy, Bits(dx) & 0x80000000u, Bits(dy) & 0x80000000u, 0.5f * (ax > ay ? ax : ay)};
    }
    // Sends out whatever is still pending, including a strip too short to have found a direction.
    VertexRecord* last = Record(gc, end - 1);
    if (last != anchor && !AnyRejected(last->Flags)) drawTo(anchor, last);
}

void RenderBatchTriangles(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_TRIANGLES, start, count, indices);
    // One or two vertices left over are ignored: a count of 8 draws two triangles.
    for (int32_t i = start; i + 2 < start + count; i += 3) {
        RestartStipple(gc);
        gc->ProvokingVertex = Record(gc, i + 2);
        BatchTriangleStep(gc, Record(gc, i), Record(gc, i + 1), Record(gc, i + 2));
    }
    FlushChipTriangles(gc);
}

void RenderBatchTriangleStrip(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_TRIANGLE_STRIP, start, count, indices);
    RestartStipple(gc);
    SetEdgeFlags(gc, start, count);
    gc->Hw.HwStripContinues = 0;
    TriangleStripState state{};
    for (int32_t i = start + 2; i < start + count; ++i) {
        gc->ProvokingVertex = Record(gc, i);
        // Parity is counted from start, so the first triangle is even whatever record the strip
        // begins at.
        BatchStripTriangleStep(gc, &state, Record(gc, i - 2), Record(gc, i - 1), Record(gc, i), ((i - start) & 1) != 0);
    }
    if (gc->Hw.HwStripContinues) FlushChipStrip(gc);
}

void RenderBatchTriangleFan(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_TRIANGLE_FAN, start, count, indices);
    SetEdgeFlags(gc, start, count);
    VertexRecord* centre = Record(gc, start);
    for (int32_t i = start + 2; i < start + count; ++i) {
        // Stipple restarts for each triangle, since in line mode each one is outlined on its own.
        RestartStipple(gc);
        gc->ProvokingVertex = Record(gc, i);
        BatchTriangleStep(gc, centre, Record(gc, i - 1), Record(gc, i));
    }
    FlushChipTriangles(gc);
}

void RenderBatchQuads(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_QUADS, start, count, indices);
    // Rounded down to whole quads: a count of 10 draws two and ignores the last two vertices.
    const int32_t end = start + (count & ~3);
    for (int32_t i = start; i + 3 < end; i += 4) {
        RestartStipple(gc);
        gc->ProvokingVertex = Record(gc, i + 3);
        BatchQuadStep(gc, Record(gc, i), Record(gc, i + 1), Record(gc, i + 2), Record(gc, i + 3), false);
    }
    FlushChipTriangles(gc);
}

void RenderBatchQuadStrip(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    TransformRecords(gc, GL_QUAD_STRIP, start, count, indices);
    // An odd last vertex makes no quad: a count of 7 uses six records and draws two quads.
    const int32_t end = start + (count & ~1);
    SetEdgeFlags(gc, start, end - start);
    for (int32_t i = start + 2; i + 1 < end; i += 2) {
        RestartStipple(gc);
        gc->ProvokingVertex = Record(gc, i + 1);
        // Boundary order of the quad: v[i-2], v[i-1], v[i+1], v[i].
        BatchQuadStep(gc, Record(gc, i - 2), Record(gc, i - 1), Record(gc, i + 1), Record(gc, i), true);
    }
    FlushChipTriangles(gc);
}

void RenderBatchPolygon(GLContext* gc, int32_t start, int32_t count, const uint32_t* indices) {
    // Tested before the transform, so a polygon too small to draw costs nothing.
    if (count < 3) return;
    TransformRecords(gc, GL_POLYGON, start, count, indices);
    RestartStipple(gc);
    VertexRecord* first = Record(gc, start);
    const int32_t end = start + count;
    for (int32_t i = start + 2; i < end; ++i) {
        VertexRecord* previous = Record(gc, i - 1);
        VertexRecord* next = Record(gc, i);
        // Only the polygon's own boundary shows in line and point modes.
        const uint8_t firstFlag = first->EdgeFlag;
        const uint8_t nextFlag = next->EdgeFlag;
        // In the fan (0,1,2), (0,2,3), (0,3,4) of a pentagon, edge 0-1 belongs to the first
        // triangle and edge 4-0 to the last. The other edges that touch vertex 0 are inner ones
        // and are hidden.
        if (i != start + 2) first->EdgeFlag = 0;
        if (i != end - 1) next->EdgeFlag = 0;
        // A flat-shaded polygon takes its colour from its first vertex, unlike strips and fans,
        // which use the newest one.
        gc->ProvokingVertex = first;
        BatchTriangleStep(gc, first, previous, next);
        first->EdgeFlag = firstFlag;
        // Restored before the next round, where this record is the previous vertex and its real
        // flag governs an outer edge.
        next->EdgeFlag = nextFlag;
    }
    FlushChipTriangles(gc);
}
