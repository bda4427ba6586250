// The polygon clipper and the interpolators that make its new vertices;
// the batch renderers' line clipper uses the same interpolators.
#pragma once

#include "context/nop_proc.h"
#include "include/gl_context.h"

enum : uint32_t {
    UserClipPlaneCount = 6,
    FrustumPlaneCount = 6,
    ClipInterpolatorCount = 20,
};

// Clip-space plane equations, inside where a x + b y + c z + d w >= 0;
// plane i belongs to clip bit 0x10000 << i.
extern const float FrustumPlanes[FrustumPlaneCount][4];

// Indexed by colour kind + 5 x fog + 10 x texture; colour kinds: 0 none
// (flat shading), 1 index, 2 RGBA, 3 index two-sided, 4 RGBA two-sided.
extern const ClipInterpProcType ClipInterpolatorTable[ClipInterpolatorCount];

// ClipInterpPicker: chooses ClipInterpProc and ClipInterpTwoSidedProc.
void PickClipInterpolators(GLContext* gc);

// Clips the convex polygon v[0..n-1] against the planes named in codes
// (the OR of its vertices' clip codes) and renders what is left as a fan.
// Vertices the clipper makes live until the next clipped primitive.
void ClipPolygon(GLContext* gc, VertexRecord** v, int32_t n, uint32_t codes);
// ClipTriangleProc: ClipPolygon on (a, b, c).
void ClipTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, uint32_t clipCodes);

// Whether a clipped vertex, its window coordinates stored, stands for a
// point of the window: w > 0 and 1/w and the window coordinates finite.
// The clippers leave out the vertices that do not.
bool HasWindowPoint(const VertexRecord* v);

// Completes v through the slot of its coordinate count when needs asks for
// anything v lacks.
inline void CompleteRecord(GLContext* gc, VertexRecord* v, uint32_t needs) {
    if (!(needs & ~v->Flags)) return;
    const CompleteVertexProcType complete =
        gc->Procs.CompleteVertexProc[(v->Flags & VertexSizeMask) >> VertexSizeShift];
    if (Present(complete)) complete(gc, v, needs);
}
