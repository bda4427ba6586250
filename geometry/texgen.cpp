/*
 * Produces a vertex's final texture coordinates: it generates the enabled ones from eye position,
 * object position or a sphere map, then applies the texture matrix. PickTexGenProc chooses one
 * procedure from the enable bits, the generation modes and the texture matrix kind, so it has to
 * run again when one of these changes. The specialised procedures cover S and T sharing a mode,
 * and TexGenGeneral takes the other mixtures. Their results reach the vertex through
 * ThroughTextureMatrix.
 */
#include "geometry/texgen.h"

#include <cmath>

#include "context/nop_proc.h"
#include "geometry/matrix_math.h"
#include "include/gl_enums.h"

namespace {

constexpr uint32_t GenS = 0x4, GenT = 0x8, GenR = 0x10, GenQ = 0x20;
constexpr uint32_t GenAll = GenS | GenT | GenR | GenQ;
// Indexed like the TexGen array, so entry i is the enable bit of the coordinate that gen[i]
// describes.
constexpr uint32_t CoordBits[4] = {GenS, GenT, GenR, GenQ};

float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// v->Tex := texture-matrix top x in. A context without stacks has no
// texture matrix to apply.
void ThroughTextureMatrix(GLContext* gc, VertexRecord* v, const float* in) {
    const MatrixStackEntry* top = gc->MatrixStacks.TextureMatrixTop;
    if (!top) {
        for (int i = 0; i < 4; ++i) v->Tex[i] = in[i];
        return;
    }
    const MatrixRecord& m = top->Matrix;
    float out[4];
    // Writes to a separate buffer, so the transform cannot overwrite a component it still has to
    // read.
    SlotOr(m.Xform4, XformGeneral4)(out, in, &m);
    for (int i = 0; i < 4; ++i) v->Tex[i] = out[i];
}

// Valid only when exactly S and T are generated and share Mode; R and Q pass through from the
// vertex. The mode is resolved at compile time, leaving no switch per vertex.
template <uint32_t Mode>
void GenerateST(GLContext* gc, VertexRecord* v) {
    const TexGenState* gen = gc->Attrib.Texture.TexGen;
    float tex[4] = {0.0f, 0.0f, v->Tex[2], v->Tex[3]};
    if constexpr (Mode == GL_EYE_LINEAR) {
        tex[0] = Dot4(gen[0].EyePlane, v->Eye);
        tex[1] = Dot4(gen[1].EyePlane, v->Eye);
    } else if constexpr (Mode == GL_OBJECT_LINEAR) {
        tex[0] = Dot4(gen[0].ObjectPlane, v->Obj);
        tex[1] = Dot4(gen[1].ObjectPlane, v->Obj);
    } else {
        SphereMapCoords(gc, v, &tex[0], &tex[1]);
    }
    ThroughTextureMatrix(gc, v, tex);
}

}  // namespace

// Reflects the unit eye vector u about the normal, r = u - 2(n.u)n, and maps r to the range around
// 0.5. The normal is used as it stands, so it must already have unit length.
void SphereMapCoords(GLContext* gc, const VertexRecord* v, float* s, float* t) {
    float u[3];
    SlotOr(gc->Procs.NormalizeProc, NormalizeVector)(u, v->Eye);
    const float* n = v->Normal;
    const float d = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
    const float rx = u[0] - 2.0f * d * n[0];
    const float ry = u[1] - 2.0f * d * n[1];
    // The 1 that the sphere-map length needs is added here. For u = (0, 0, -1) and n = (0, 0, 1),
    // d = -1 and rz = 2, so m = 4 and s = t = 0.5.
    const float rz = u[2] - 2.0f * d * n[2] + 1.0f;
    const float m = 2.0f * std::sqrt(rx * rx + ry * ry + rz * rz);
    // Happens when the reflection is exactly (0, 0, -1); the centre of the map is returned instead
    // of dividing by zero.
    if (m == 0.0f) {
        *s = *t = 0.5f;
        return;
    }
    *s = rx / m + 0.5f;
    *t = ry / m + 0.5f;
}

void TexGenGeneral(GLContext* gc, VertexRecord* v) {
    const uint32_t enables = gc->Attrib.Enable.TexEnableFlags;
    const TexGenState* gen = gc->Attrib.Texture.TexGen;
    float tex[4];
    float sphere[2];
    bool sphereDone = false;
    for (int i = 0; i < 4; ++i) {
        // A coordinate that is not generated keeps the vertex's value but still goes through the
        // texture matrix with the others.
        if (!(enables & CoordBits[i])) {
            tex[i] = v->Tex[i];
            continue;
        }
        switch (gen[i].Mode) {
        case GL_EYE_LINEAR:
            tex[i] = Dot4(gen[i].EyePlane, v->Eye);
            break;
        case GL_OBJECT_LINEAR:
            tex[i] = Dot4(gen[i].ObjectPlane, v->Obj);
            break;
        default:  // GL_SPHERE_MAP, which the entries allow for S and T only
            // One reflection yields both S and T, so it is computed at most once per vertex.
            if (!sphereDone) {
                SphereMapCoords(gc, v, &sphere[0], &sphere[1]);
                sphereDone = true;
            }
            tex[i] = i < 2 ? sphere[i] : v->Tex[i];
            break;
        }
    }
    ThroughTextureMatrix(gc, v, tex);
}

void TexGenEyeLinear(GLContext* gc, VertexRecord* v) { GenerateST<GL_EYE_LINEAR>(gc, v); }
void TexGenObjectLinear(GLContext* gc, VertexRecord* v) { GenerateST<GL_OBJECT_LINEAR>(gc, v); }
void TexGenSphereMap(GLContext* gc, VertexRecord* v) { GenerateST<GL_SPHERE_MAP>(gc, v); }

void TexCoordThroughMatrix(GLContext* gc, VertexRecord* v) {
    const float tex[4] = {v->Tex[0], v->Tex[1], v->Tex[2], v->Tex[3]};
    ThroughTextureMatrix(gc, v, tex);
}

void PickTexGenProc(GLContext* gc) {
    using Proc = void (*)(GLContext*, VertexRecord*);
    const uint32_t enables = gc->Attrib.Enable.TexEnableFlags & GenAll;
    const TexGenState* gen = gc->Attrib.Texture.TexGen;
    Proc proc = TexGenGeneral;
    // With nothing generated only the matrix matters, and an identity or absent one leaves the
    // coordinates unchanged, so a no-op is enough.
    if (enables == 0) {
        const MatrixStackEntry* top = gc->MatrixStacks.TextureMatrixTop;
        proc = !top || top->Matrix.Kind == KindIdentity ? NopAs<Proc>() : TexCoordThroughMatrix;
    } else if (enables == (GenS | GenT) && gen[0].Mode == gen[1].Mode) {
        switch (gen[0].Mode) {
        case GL_EYE_LINEAR:
            proc = TexGenEyeLinear;
            break;
        case GL_OBJECT_LINEAR:
            proc = TexGenObjectLinear;
            break;
        case GL_SPHERE_MAP:
            proc = TexGenSphereMap;
            break;
        }
    }
    // Both slots get the same procedure, so a raster position receives its texture coordinates the
    // way other vertices do.
    gc->Procs.TexGenProc = proc;
    gc->Procs.RasterTexGenProc = proc;
}
