/*
 * Sets the current raster position by running one vertex through transform, clip test, lighting
 * and texture generation, and draws rectangles as quads. The gl entries convert their arguments to
 * float and call a context slot chosen by component count; InstallRasterPosProcs fills those
 * slots, and SetRasterPos does the work behind them. The result stays in the context's current
 * attributes with a validity flag. SetRasterPos borrows the ordinary lighting and texture
 * generation slots while it completes the vertex, and puts them back afterwards.
 */
#include "geometry/raster_pos.h"

#include "context/dispatch.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "geometry/attribute_convert.h"
#include "geometry/vertex_completion.h"
#include "include/gl_enums.h"
#include "raster/feedback_select.h"

namespace {

// Front colour, texture coordinates, eye normal and eye coordinates.
constexpr uint32_t RasterNeeds = VertexFrontLit | VertexTexDone | VertexEyeNormalUsed | VertexEyeValid;

// N is the number of coordinates given, 2 to 4. It selects the defaults z = 0 and w = 1, the
// transform procedure and the clip test.
template <int N>
void SetRasterPos(GLContext* gc, const float* coords) {
    CurrentAttribs& cur = gc->Attrib.Current;
    VertexRecord& r = cur.RasterPos;
    // The record is overwritten in place, so a copy is kept for the case where the clip test
    // rejects the new position.
    const VertexRecord before = r;
    r.Obj[0] = coords[0];
    r.Obj[1] = coords[1];
    r.Obj[2] = N >= 3 ? coords[2] : 0.0f;
    r.Obj[3] = N == 4 ? coords[3] : 1.0f;
    const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if (!top) return;
    const MatrixRecord& m = top->Combined;
    const MatrixXformProc xform = N == 2 ? m.Xform2 : N == 3 ? m.Xform3 : m.Xform4;
    if (xform) xform(r.Clip, r.Obj, &m);
    // The size is stored as N - 1, so 2, 3 and 4 coordinates become 1, 2 and 3 in the size field.
    r.Flags = static_cast<uint32_t>(N - 1) << VertexSizeShift;
    const ClipTestProcType test = gc->Procs.ClipTestProc[N - 2];
    // A nonzero result rejects the position. Without a test in the slot the position counts as
    // valid.
    if (Present(test) && test(gc, &r)) {
        // The position reads back as it was, clip w included.
        r = before;
        cur.RasterPosValid = 0;
        return;
    }
    cur.RasterPosValid = 1;
    // Normal, colour and texture coordinates are copied before completion, which takes them from
    // the record as its input.
    for (int i = 0; i < 3; ++i) r.Normal[i] = cur.CurrentNormal[i];
    r.ColorPtr = r.FrontColor;
    if (gc->Visual.RgbaMode)
        for (int i = 0; i < 4; ++i) r.FrontColor[i] = cur.CurrentColor[i];
    else
        r.FrontColor[0] = cur.CurrentIndex;
    for (int i = 0; i < 4; ++i) r.Tex[i] = cur.CurrentTexCoord[i];
    ContextProcs& p = gc->Procs;
    const auto light = p.LightVertexProc;
    const auto texgen = p.TexGenProc;
    // CompleteVertexBySize goes through the ordinary slots, so the raster versions stand in for
    // this one call. Both must be restored before returning, or later primitives would be
    // processed with them.
    p.LightVertexProc = p.RasterLightProc;
    p.TexGenProc = p.RasterTexGenProc;
    CompleteVertexBySize(gc, &r, gc->Needs.NeedsUnlit | RasterNeeds);
    p.LightVertexProc = light;
    p.TexGenProc = texgen;
    // In selection mode a valid raster position counts as a hit like a point; a rejected one has
    // already returned.
    if (gc->RenderMode == GL_SELECT) SelectPoint(gc, &r);
}

template <int N, typename T>
void RasterPosFrom(const T* v) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    float coords[N];
    for (int i = 0; i < N; ++i) coords[i] = PlainComponent(v[i]);
    // The slots start at two components, hence N - 2.
    const auto proc = gc->Procs.RasterPosProc[N - 2];
    if (proc) proc(gc, coords);
}

template <typename T>
void RectFrom(T x1, T y1, T x2, T y2) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    RunSlot(gc, gc->Procs.FlushProc);
    if (gc->Procs.RectProc)
        gc->Procs.RectProc(PlainComponent(x1), PlainComponent(y1), PlainComponent(x2), PlainComponent(y2));
}

}  // namespace

void RasterPosProc2(GLContext* gc, const float* coords) { SetRasterPos<2>(gc, coords); }
void RasterPosProc3(GLContext* gc, const float* coords) { SetRasterPos<3>(gc, coords); }
void RasterPosProc4(GLContext* gc, const float* coords) { SetRasterPos<4>(gc, coords); }

// Walks round the rectangle: (0, 0) to (2, 1) gives (0, 0), (2, 0), (2, 1), (0, 1), which is
// counter-clockwise. Swapping the corners along one axis alone reverses the winding and so the
// facing.
void RectAsQuad(float x1, float y1, float x2, float y2) {
    DispatchBegin(GL_QUADS);
    DispatchVertex2f(x1, y1);
    DispatchVertex2f(x2, y1);
    DispatchVertex2f(x2, y2);
    DispatchVertex2f(x1, y2);
    DispatchEnd();
}

void InstallRasterPosProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    p.RasterPosProc[0] = RasterPosProc2;
    p.RasterPosProc[1] = RasterPosProc3;
    p.RasterPosProc[2] = RasterPosProc4;
    p.RectProc = RectAsQuad;
}

// The vector form of glRect takes two pointers, one for each of two opposite corners.
#define PONTREL_RASTER_POS_FORMS(sfx, T)                                                    \
    PONTREL_COORD_SCALAR_FORMS(RasterPos, sfx, T, RasterPosFrom)                            \
    PONTREL_COORD_VECTOR_FORMS(RasterPos, sfx, T, RasterPosFrom)                            \
    extern "C" void STDCALL glRect##sfx(T x1, T y1, T x2, T y2) { RectFrom(x1, y1, x2, y2); } \
    extern "C" void STDCALL glRect##sfx##v(const T* v1, const T* v2) { RectFrom(v1[0], v1[1], v2[0], v2[1]); }

PONTREL_RASTER_POS_FORMS(d, GLdouble)
PONTREL_RASTER_POS_FORMS(f, GLfloat)
PONTREL_RASTER_POS_FORMS(i, GLint)
PONTREL_RASTER_POS_FORMS(s, GLshort)
#undef PONTREL_RASTER_POS_FORMS
