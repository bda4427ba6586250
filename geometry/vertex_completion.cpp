/*
 * Fills in the derived values a vertex still lacks: eye position, eye normal, fog, generated
 * texture coordinates and lighting for two faces. The need mask is compared with the vertex's
 * Flags, the missing values are computed with position and normal ahead of the steps that may read
 * them, and Flags then records the results, apart from the eye normal. The entries differ only in
 * how the coordinate count is chosen. glClipPlane shares the on-demand modelview inverse with the
 * normal step.
 */
#include "geometry/vertex_completion.h"

#include <cstring>

#include "context/gl_error.h"
#include "context/state_entry.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

// The modelview top with its inverse brought up to date.
MatrixStackEntry* ModelviewWithInverse(GLContext* gc) {
    MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    // Inverse can lag behind Matrix until this runs, so read it through this function. The result
    // is null without a stack top, and both callers test for that.
    if (top && top->InverseStale && gc->Procs.UpdateInverseProc) gc->Procs.UpdateInverseProc(gc, top);
    return top;
}

// With no procedure, out keeps its previous contents, so callers that read it afterwards must
// preset it.
void Xform(MatrixXformProc proc, float* out, const float* in, const MatrixRecord* m) {
    if (proc) proc(out, in, m);
}

// The eye-space normal into v->Normal; the caller restores the object one.
void EyeNormal(GLContext* gc, VertexRecord* v, int n) {
    const MatrixStackEntry* top = ModelviewWithInverse(gc);
    if (!top) return;
    const MatrixRecord& inverse = top->Inverse;
    const float* p = v->Obj;
    const float* nv = v->Normal;
    const bool general = inverse.Kind == KindGeneral;
    if (general) {
        // A projective modelview: the normal is the plane through the vertex.
        const float dot3 = nv[0] * p[0] + nv[1] * p[1] + (n >= 3 ? nv[2] * p[2] : 0.0f);
        // W is chosen so that the plane contains the vertex: normal (0,0,1) at (1,2,3,2) gives
        // dot3 = 3 and W = -1.5, and 3 + (-1.5 * 2) = 0. A vertex with w = 0 gets W = 0 instead of
        // a division by zero.
        float w = -dot3;
        if (n == 4) w = (p[3] == 0.0f) ? 0.0f : -dot3 / p[3];
        v->NormalW = w;
    } else if (n == 4) {
        v->NormalW = 0.0f;
    }
    float in[4] = {v->Normal[0], v->Normal[1], v->Normal[2], v->NormalW};
    float out[4] = {0, 0, 0, v->NormalW};
    if (general)
        Xform(inverse.Xform4, out, in, &inverse);
    else
        Xform(inverse.Xform3, out, in, &inverse);
    if (gc->Attrib.Enable.EnableFlags & EnableNormalize) {
        if (gc->Procs.NormalizeProc) gc->Procs.NormalizeProc(v->Normal, out);
    } else {
        std::memcpy(v->Normal, out, 3 * sizeof(float));
    }
    if (general) v->NormalW = out[3];
}

template <int N>
void Complete(GLContext* gc, VertexRecord* v, uint32_t needs) {
    const uint32_t missing = needs & ~v->Flags;
    ContextProcs& p = gc->Procs;
    if (missing & 0x10) {
        if (const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop) {
            const MatrixRecord& m = top->Matrix;
            // The procedure matches the coordinate count because Obj[2] and Obj[3] may not be
            // filled yet; only the texture step below sets them.
            Xform(N == 2 ? m.Xform2 : N == 3 ? m.Xform3 : m.Xform4, v->Eye, v->Obj, &m);
        }
    }
    float objectNormal[3];
    const bool eyeNormal = missing & 0x8;
    if (eyeNormal) {
        // Normal holds the eye-space value only from here until the copy back at the end, so a
        // step that needs it has to run in between.
        std::memcpy(objectNormal, v->Normal, sizeof objectNormal);
        EyeNormal(gc, v, N);
    }
    if ((missing & 0x40) && p.VertexFogProc) v->Fog = p.VertexFogProc(gc, v);
    if (missing & 0x4) {
        // Texture generation gets a full four-component position, so a two-coordinate vertex (x,
        // y) becomes (x, y, 0, 1).
        if (N == 2) v->Obj[2] = 0.0f;
        if (N <= 3) v->Obj[3] = 1.0f;
        if (p.TexGenProc) p.TexGenProc(gc, v);
    }
    if ((missing & 0x1) && p.LightVertexProc) p.LightVertexProc(gc, 0, v);
    if ((missing & 0x2) && p.LightVertexProc) p.LightVertexProc(gc, 1, v);
    if (eyeNormal) std::memcpy(v->Normal, objectNormal, sizeof objectNormal);
    // The eye normal is not kept, so it is not recorded: a second completion
    // for the other face must compute it again.
    v->Flags |= missing & ~(0x1000u | 0x8u);
}

constexpr StateEntryRule ClipPlaneRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x1, 0};

}  // namespace

void CompleteVertex2(GLContext* gc, VertexRecord* v, uint32_t needs) { Complete<2>(gc, v, needs); }
void CompleteVertex3(GLContext* gc, VertexRecord* v, uint32_t needs) { Complete<3>(gc, v, needs); }
void CompleteVertex4(GLContext* gc, VertexRecord* v, uint32_t needs) { Complete<4>(gc, v, needs); }

void CompleteVertexBySize(GLContext* gc, VertexRecord* v, uint32_t needs) {
    // The size field is one less than the coordinate count. Any other value leaves the vertex and
    // its Flags untouched.
    switch ((v->Flags & VertexSizeMask) >> VertexSizeShift) {
        case 1:
            return Complete<2>(gc, v, needs);
        case 2:
            return Complete<3>(gc, v, needs);
        case 3:
            return Complete<4>(gc, v, needs);
        default:
            return;
    }
}

extern "C" void STDCALL glClipPlane(GLenum plane, const GLdouble* equation) {
    GLContext* gc = EnterStateEntry(ClipPlaneRule);
    if (!gc) return;
    // The lower bound is tested first, so the unsigned subtraction cannot wrap.
    if (plane < GL_CLIP_PLANE0 || plane - GL_CLIP_PLANE0 >= static_cast<uint32_t>(gc->Constants.MaxClipPlanes))
        return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, ClipPlaneRule);
    const float eq[4] = {static_cast<float>(equation[0]), static_cast<float>(equation[1]),
                         static_cast<float>(equation[2]), static_cast<float>(equation[3])};
    const MatrixStackEntry* top = ModelviewWithInverse(gc);
    float(*planes)[4] = gc->Attrib.Transform.ClipPlanes;
    // The plane is stored in eye space using the modelview of this call, so later modelview
    // changes do not move it.
    if (top && planes) Xform(top->Inverse.Xform4, planes[plane - GL_CLIP_PLANE0], eq, &top->Inverse);
    CommitStateEntry(gc, ClipPlaneRule);
}
