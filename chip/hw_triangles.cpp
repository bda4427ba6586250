// Triangles for the chip. The render procedures run once per triangle that
// survived culling; the fill members only copy into the vertex buffer, and
// the batch flush sends it.
#include "chip/hw_triangles.h"

#include <cmath>

#include "chip/hw_immediate.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "context/float_int.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "raster/fill_triangle.h"

namespace {

enum : uint8_t {
    ModePoint = 0x1B00 & 0xF,  // the low four bits of GL_POINT, GL_LINE, GL_FILL
    ModeLine = 0x1B01 & 0xF,
};
enum : uint32_t { DirtyBytes = 0x00ffffff };

// Runs the completion procedure of the vertex's coordinate count when the
// vertex lacks something of mask.
inline void Complete(GLContext* gc, VertexRecord* v, uint32_t mask) {
    if (!(mask & ~v->Flags)) return;
    const CompleteVertexProcType proc = gc->Procs.CompleteVertexProc[(v->Flags & VertexSizeMask) >> VertexSizeShift];
    if (Present(proc)) proc(gc, v, mask);
}

inline void PackColor(VertexRecord* v) {
    v->PackedColor = PackedColorWord(v->ColorPtr);
    v->Flags |= VertexColorRepacked;
}

inline float* FaceColor(VertexRecord* v, uint32_t face) { return face ? v->BackColor : v->FrontColor; }

inline uint32_t FaceOf(const GLContext* gc) { return gc->Span.FaceIndex[gc->PolygonFacing & 1]; }

inline bool TwoSided(const GLContext* gc) { return (gc->Span.RasterModeFlags & RasterTwoSided) != 0; }

inline VertexRecord* Provoking(GLContext* gc, VertexRecord* c) {
    return gc->ProvokingVertex ? gc->ProvokingVertex : c;
}

inline void Fill(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    if (gc->Procs.FillTriangleProc) gc->Procs.FillTriangleProc(gc, a, b, c);
}

// Smooth completion of the vertices from first on: each with its face's
// colour; under two-sided lighting that colour is packed.
void CompleteSmooth(GLContext* gc, VertexRecord* const* v, int32_t first, uint32_t face) {
    const VertexNeeds& n = gc->Needs;
    const bool twoSided = TwoSided(gc);
    const uint32_t mask = n.NeedsUnlit | (twoSided && face ? n.NeedsBack : n.NeedsFront);
    for (int32_t i = first; i < 3; ++i) {
        v[i]->ColorPtr = twoSided ? FaceColor(v[i], face) : v[i]->FrontColor;
        Complete(gc, v[i], mask);
        // Completion leaves PackedColor with the face it lit last.
        if (twoSided) PackColor(v[i]);
    }
}

// Flat completion: the provoking vertex with its face's lighting, the
// vertices from first on with what every vertex needs.
void CompleteFlat(GLContext* gc, VertexRecord* const* v, int32_t first, VertexRecord* pv, uint32_t face) {
    const VertexNeeds& n = gc->Needs;
    const bool twoSided = TwoSided(gc);
    const uint32_t faceNeeds = twoSided && face ? n.NeedsBack : n.NeedsFront;
    pv->ColorPtr = twoSided ? FaceColor(pv, face) : pv->FrontColor;
    Complete(gc, pv, (faceNeeds | n.NeedsUnlit) & ~VertexColorRepacked);
    for (int32_t i = first; i < 3; ++i)
        if (v[i] != pv) Complete(gc, v[i], n.NeedsUnlit);
    if (twoSided) PackColor(pv);
}

// Sends the vertices buffered under the old state, then the state.
[[gnu::noinline, gnu::cold]] void SendStateFirst(GLContext* gc) {
    HwSendBufferedVertices(gc);
    FlushHwState(gc);
}

struct FillSetup {
    float BiasX, BiasY;
    float ZOffset;
    uint32_t FlatColor;
};

// The triangle's polygon offset in window depth, the chip's depth unit, with
// the software path's slope and one stored step of the depth buffer; a
// triangle without a plane gets the units' part only.
float ChipPolygonOffset(const GLContext* gc, const VertexRecord* a, const VertexRecord* b, const VertexRecord* c) {
    const float dxAC = a->Window[0] - c->Window[0], dxBC = b->Window[0] - c->Window[0];
    const float dyAC = a->Window[1] - c->Window[1], dyBC = b->Window[1] - c->Window[1];
    const float dzAC = a->Window[2] - c->Window[2], dzBC = b->Window[2] - c->Window[2];
    const float area = dxAC * dyBC - dxBC * dyAC;
    float dzdx = (dzAC * dyBC - dzBC * dyAC) / area, dzdy = (dzBC * dxAC - dzAC * dxBC) / area;
    if (!std::isfinite(dzdx) || !std::isfinite(dzdy)) dzdx = dzdy = 0.0f;
    const float scale = gc->Constants.DepthToBufferScale;
    const float step = scale > 0.0f ? gc->DepthBufferObj.PolygonOffsetResolution / scale : 0.0f;
    const float offset = PolygonOffsetDepth(gc, dzdx, dzdy, step);
    return std::isfinite(offset) ? offset : 0.0f;
}

// A strip whose next triangle takes another offset goes on as a new strip
// from its last two vertices, moved to the new offset.
void RestartStripAt(GLContext* gc, float offset) {
    HwState& hw = gc->Hw;
    HwSendBufferedVertices(gc);
    if (!hw.HwStripContinues) return;
    for (HwVertex* v = hw.HwVertexStart; v != hw.HwVertexNext; ++v) v->Z += offset - hw.HwZOffset;
}

template <uint32_t State>
inline void WriteVertex(const FillSetup& s, HwVertex* out, const VertexRecord* v) {
    constexpr bool Smooth = State & HwFillSmooth, Depth = State & HwFillDepth, Texture = State & HwFillTexture,
                   Fog = State & HwFillFog;
    out->X = v->Window[0] - s.BiasX;
    out->Y = v->Window[1] - s.BiasY;
    if constexpr (Depth)
        out->Z = v->Window[2] + s.ZOffset;
    else
        out->Z = Texture ? 1.0f : 0.0f;
    if constexpr (Texture) {
        const float q = v->Tex[3];
        out->Rhw = v->InvW * q;
        out->S = v->Tex[0] / q;
        out->T = v->Tex[1] / q;
    } else {
        out->Rhw = 1.0f;
        out->S = out->T = 0.0f;
    }
    out->Color = Smooth ? v->PackedColor : s.FlatColor;
    out->Specular = Fog ? HwFogWord(v->Fog) : 0;
}

}  // namespace

void RenderTriangleHwSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    VertexRecord* const v[3] = {a, b, c};
    const int32_t first = gc->Hw.HwStripContinues ? 2 : 0;
    CompleteSmooth(gc, v, first, FaceOf(gc));
    Fill(gc, a, b, c);
    if (TwoSided(gc))
        for (int32_t i = first; i < 3; ++i) v[i]->ColorPtr = v[i]->FrontColor;
}

void RenderTriangleHwFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    VertexRecord* const v[3] = {a, b, c};
    VertexRecord* pv = Provoking(gc, c);
    CompleteFlat(gc, v, gc->Hw.HwStripContinues ? 2 : 0, pv, FaceOf(gc));
    Fill(gc, a, b, c);
    if (TwoSided(gc)) pv->ColorPtr = pv->FrontColor;
}

void RenderTriangleHwGeneral(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    VertexRecord* const v[3] = {a, b, c};
    const uint32_t face = FaceOf(gc);
    const bool smooth = (gc->Span.RasterModeFlags & RasterSmoothHw) != 0;
    VertexRecord* pv = Provoking(gc, c);
    uint32_t packed[3] = {};
    if (smooth) {
        CompleteSmooth(gc, v, 0, face);
    } else {
        CompleteFlat(gc, v, 0, pv, face);
        // The edges and corners take the provoking vertex's colour.
        for (int32_t i = 0; i < 3; ++i) {
            packed[i] = v[i]->PackedColor;
            if (v[i] == pv) continue;
            v[i]->ColorPtr = pv->ColorPtr;
            v[i]->PackedColor = pv->PackedColor;
        }
    }
    const ContextProcs& p = gc->Procs;
    switch (gc->Span.FacePolygonMode[face]) {
        case ModePoint:
            // Chip triangles buffered before go first.
            HwSendBufferedVertices(gc);
            if (Present(p.RenderPointProc))
                for (VertexRecord* corner : v)
                    if (corner->EdgeFlag) p.RenderPointProc(gc, corner);
            break;
        case ModeLine:
            HwSendBufferedVertices(gc);
            if (Present(p.RenderLineProc))
                for (int32_t i = 0; i < 3; ++i)
                    if (v[i]->EdgeFlag) p.RenderLineProc(gc, v[i], v[(i + 1) % 3]);
            break;
        default:
            Fill(gc, a, b, c);
            break;
    }
    for (int32_t i = 0; i < 3; ++i) {
        v[i]->ColorPtr = v[i]->FrontColor;
        if (!smooth) v[i]->PackedColor = packed[i];
    }
}

template <uint32_t State>
void HwTriangleFill(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    HwState& hw = gc->Hw;
    // The chip is never given a vertex whose window coordinates are no
    // numbers; the clip tests and the clipper let none through, and a
    // triangle that still had one is dropped, as the software fill drops it.
    if (!HwWindowFinite(c) || (!hw.HwStripContinues && !(HwWindowFinite(a) && HwWindowFinite(b)))) return;
    // Also for textured members, whose vertices may need no completion.
    if (hw.HwDirtyWord & DirtyBytes) SendStateFirst(gc);
    if (!HwReserveVertices(gc, hw.HwStripContinues ? 1 : 3)) return;
    FillSetup s;
    s.BiasX = hw.HwBiasX;
    s.BiasY = hw.HwBiasY;
    s.ZOffset = 0.0f;
    if constexpr ((State & HwFillDepth) != 0)
        if (gc->Span.RasterModeFlags & RasterPolygonOffset) {
            s.ZOffset = ChipPolygonOffset(gc, a, b, c);
            if (hw.HwStripContinues && s.ZOffset != hw.HwZOffset) RestartStripAt(gc, s.ZOffset);
        }
    hw.HwZOffset = s.ZOffset;
    s.FlatColor = (State & HwFillSmooth) ? 0 : Provoking(gc, c)->PackedColor;
    HwVertex* out = hw.HwVertexNext;
    if (!hw.HwStripContinues) {
        WriteVertex<State>(s, out++, a);
        WriteVertex<State>(s, out++, b);
    }
    WriteVertex<State>(s, out++, c);
    hw.HwVertexNext = out;
}

#define PONTREL_HW_FILL_MEMBER(State) \
    template void HwTriangleFill<State>(GLContext*, VertexRecord*, VertexRecord*, VertexRecord*);
PONTREL_HW_FILL_MEMBER(0)
PONTREL_HW_FILL_MEMBER(1)
PONTREL_HW_FILL_MEMBER(2)
PONTREL_HW_FILL_MEMBER(3)
PONTREL_HW_FILL_MEMBER(4)
PONTREL_HW_FILL_MEMBER(5)
PONTREL_HW_FILL_MEMBER(6)
PONTREL_HW_FILL_MEMBER(7)
PONTREL_HW_FILL_MEMBER(8)
PONTREL_HW_FILL_MEMBER(9)
PONTREL_HW_FILL_MEMBER(10)
PONTREL_HW_FILL_MEMBER(11)
PONTREL_HW_FILL_MEMBER(12)
PONTREL_HW_FILL_MEMBER(13)
PONTREL_HW_FILL_MEMBER(14)
PONTREL_HW_FILL_MEMBER(15)
#undef PONTREL_HW_FILL_MEMBER
