#include "raster/triangles.h"

#include "context/float_bits.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "raster/picker_targets.h"

namespace {

enum : uint8_t { ModePoint = 0, ModeLine = 1, ModeFill = 2 };

// Flat shading completes the provoking vertex only for what lighting needs:
// front and back lit, the eye normal and the eye position.
constexpr uint32_t ProvokingNeedsMask = 0x1b;

// Twice the signed area, in extended precision so that the sign of a thin
// triangle is right, then rounded.
float SignedArea(const VertexRecord* a, const VertexRecord* b, const VertexRecord* c) {
    const long double ax = a->Window[0], ay = a->Window[1];
    const long double bx = b->Window[0], by = b->Window[1];
    const long double cx = c->Window[0], cy = c->Window[1];
    return static_cast<float>((ax - cx) * (by - cy) - (ay - cy) * (bx - cx));
}

// 1 for a clear sign bit (+0 included), 0 for a set one (-0 included).
int32_t Orientation(float area) { return SignBitSet(area) ? 0 : 1; }

struct Face {
    int32_t orientation;
    uint8_t face;      // 0 front, 1 back
    int32_t colorSet;  // 0 front colours, 1 back colours
    uint32_t needs;    // the face's completion bits
};

// No area of its own (half of a quad whose other half has one): the
// orientation primitive assembly found for the polygon.
Face FaceOf(const GLContext* gc, float area) {
    Face f;
    f.orientation = IsZero(area) ? (gc->PolygonFacing & 1) : Orientation(area);
    f.face = gc->Span.FaceIndex[f.orientation];
    const bool twoSided = gc->Span.RasterModeFlags & RasterTwoSided;
    f.colorSet = twoSided ? f.face : 0;
    f.needs = (twoSided && f.face) ? gc->Needs.NeedsBack : gc->Needs.NeedsFront;
    return f;
}

void Complete(GLContext* gc, VertexRecord* v, uint32_t needs) {
    if (!(needs & ~v->Flags)) return;
    CompleteVertexProcType proc = gc->Procs.CompleteVertexProc[(v->Flags & VertexSizeMask) >> VertexSizeShift];
    if (Present(proc)) proc(gc, v, needs);
}

float* ColorOf(VertexRecord* v, int32_t set) { return set ? v->BackColor : v->FrontColor; }

// The vertex whose colour flat shading uses; primitive assembly sets it.
VertexRecord* Provoking(GLContext* gc, VertexRecord* c) { return gc->ProvokingVertex ? gc->ProvokingVertex : c; }

void PrepareSmooth(GLContext* gc, const Face& f, VertexRecord* const v[3]) {
    for (int i = 0; i < 3; ++i) {
        v[i]->ColorPtr = ColorOf(v[i], f.colorSet);
        Complete(gc, v[i], gc->Needs.NeedsUnlit | f.needs);
    }
}

void PrepareProvoking(GLContext* gc, const Face& f, VertexRecord* pv) {
    pv->ColorPtr = ColorOf(pv, f.colorSet);
    Complete(gc, pv, f.needs & ProvokingNeedsMask);
}

// The chip finishes what it was given before the processor draws.
void FlushAndWait(GLContext* gc) {
    if (Present(gc->Procs.FlushProc)) gc->Procs.FlushProc(gc);
    if (Present(gc->Procs.WaitIdleProc)) gc->Procs.WaitIdleProc(gc);
}

void Fill(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    ContextProcs& p = gc->Procs;
    if (!Present(p.FillTriangleProc)) return;
    if (p.BeginDirectAccessProc) p.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
    p.FillTriangleProc(gc, a, b, c);
    if (p.EndDirectAccessProc) p.EndDirectAccessProc(gc);
}

void ResetColors(VertexRecord* const v[3], VertexRecord* pv) {
    for (int i = 0; i < 3; ++i) v[i]->ColorPtr = v[i]->FrontColor;
    pv->ColorPtr = pv->FrontColor;
}

}  // namespace

void RenderTriangleCulled(GLContext*, VertexRecord*, VertexRecord*, VertexRecord*) {}

void RenderTriangleFillSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    const float area = SignedArea(a, b, c);
    if (IsZero(area)) return;
    const Face f = FaceOf(gc, area);
    if (f.face == gc->Span.CulledFace) return;
    VertexRecord* const v[3] = {a, b, c};
    PrepareSmooth(gc, f, v);
    FlushAndWait(gc);
    Fill(gc, a, b, c);
    for (int i = 0; i < 3; ++i) v[i]->ColorPtr = v[i]->FrontColor;
}

void RenderTriangleFillFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    const float area = SignedArea(a, b, c);
    if (IsZero(area)) return;
    const Face f = FaceOf(gc, area);
    if (f.face == gc->Span.CulledFace) return;
    VertexRecord* const v[3] = {a, b, c};
    VertexRecord* pv = Provoking(gc, c);
    PrepareProvoking(gc, f, pv);
    for (int i = 0; i < 3; ++i) {
        Complete(gc, v[i], gc->Needs.NeedsUnlit);
        v[i]->ColorPtr = ColorOf(v[i], f.colorSet);
    }
    FlushAndWait(gc);
    Fill(gc, a, b, c);
    ResetColors(v, pv);
}

void DrawTriangleByMode(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, TriangleFillByMode fill) {
    const float area = SignedArea(a, b, c);
    const Face f = FaceOf(gc, area);
    if (f.face == gc->Span.CulledFace) return;
    if (gc->Span.RasterModeFlags & RasterTwoSided) gc->PolygonFacing = static_cast<uint8_t>(f.orientation);
    VertexRecord* const v[3] = {a, b, c};
    VertexRecord* pv = Provoking(gc, c);
    if (gc->Span.RasterModeFlags & RasterSmoothHw) {
        PrepareSmooth(gc, f, v);
    } else {
        // Points and edges drawn from a flat triangle all show its colour.
        PrepareProvoking(gc, f, pv);
        for (int i = 0; i < 3; ++i) {
            v[i]->ColorPtr = pv->ColorPtr;
            Complete(gc, v[i], gc->Needs.NeedsUnlit);
            v[i]->PackedColor = pv->PackedColor;
        }
    }
    FlushAndWait(gc);
    ContextProcs& p = gc->Procs;
    switch (gc->Span.FacePolygonMode[f.face]) {
        case ModePoint:
            if (Present(p.RenderPointProc))
                for (int i = 0; i < 3; ++i)
                    if (v[i]->EdgeFlag) p.RenderPointProc(gc, v[i]);
            break;
        case ModeLine:
            if (Present(p.RenderLineProc))
                for (int i = 0; i < 3; ++i)
                    if (v[i]->EdgeFlag) p.RenderLineProc(gc, v[i], v[(i + 1) % 3]);
            break;
        case ModeFill:
            fill(gc, a, b, c, area);
            break;
        default:
            break;
    }
    ResetColors(v, pv);
}

bool TriangleCulled(const GLContext* gc, const VertexRecord* a, const VertexRecord* b, const VertexRecord* c) {
    return FaceOf(gc, SignedArea(a, b, c)).face == gc->Span.CulledFace;
}

void RenderTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    DrawTriangleByMode(gc, a, b, c, [](GLContext* g, VertexRecord* x, VertexRecord* y, VertexRecord* z, float area) {
        if (!IsZero(area)) Fill(g, x, y, z);
    });
}
