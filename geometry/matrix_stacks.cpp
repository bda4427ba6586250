/*
 * Runs the modelview, projection and texture matrix stacks and keeps Combined, the product of
 * projection top and modelview top, current in the modelview top. A changed modelview or
 * projection matrix first gets its transform procedures picked anew, then Combined is rebuilt or
 * extended and reported through CombinedChanged. A projection change also draws a new stamp, which
 * RebuildCombined copies into the modelview top; a pop compares the two stamps to learn whether
 * Combined was built with another projection. Loads and products only mark an inverse stale, and
 * UpdateModelviewDerived computes it later.
 */
#include "geometry/matrix_stacks.h"

#include <cmath>
#include <cstdint>

#include "context/gl_error.h"
#include "geometry/light_vectors.h"
#include "geometry/matrix_math.h"
#include "include/gl_enums.h"

namespace {

// Everything goes through the context's matrix slots.
void Copy(GLContext* gc, MatrixRecord* dst, const MatrixRecord* src) {
    SlotOr(gc->Procs.CopyMatrixProc, CopyMatrix)(dst, src);
}
void Identity(GLContext* gc, MatrixRecord* m) { SlotOr(gc->Procs.IdentityMatrixProc, IdentityMatrix)(m); }
void Multiply(GLContext* gc, MatrixRecord* out, const MatrixRecord* a, const MatrixRecord* b) {
    SlotOr(gc->Procs.MultiplyMatrixProc, MultiplyMatrix)(out, a, b);
}
void Invert(GLContext* gc, MatrixRecord* out, const MatrixRecord* in) {
    SlotOr(gc->Procs.InvertMatrixProc, InvertMatrix)(out, in);
}
void PickXform(GLContext* gc, MatrixRecord* m) { SlotOr(gc->Procs.PickMatrixXformProc, PickMatrixXformProcs)(gc, m); }
void PickInverse(GLContext* gc, MatrixRecord* m) {
    SlotOr(gc->Procs.PickInverseXformProc, PickInverseXformProcs)(gc, m);
}
void UpdateCullEye(GLContext* gc, MatrixStackEntry* e) {
    SlotOr(gc->Procs.UpdateCullEyeProc, UpdateDerivedMatrices)(gc, e);
}
// The combined matrix's kind and procedures are chosen there.
void CombinedChanged(GLContext* gc, MatrixRecord* combined) {
    // Unlike the other slots this one has no fallback: with an empty or no-op slot Combined keeps
    // the kind and procedures it had.
    auto proc = gc->Procs.CombinedMatrixChangedProc;
    if (proc && !IsNopProc(proc)) proc(gc, combined);
}

// The depth counts entries, so a depth of 4 gives base + 3. A push from this entry must fail,
// because it would write one entry past the array.
MatrixStackEntry* LastEntry(MatrixStackEntry* base, int32_t depth) { return base + (depth - 1); }

bool IsProjectionEntry(const GLContext* gc, const MatrixStackEntry* e) {
    // Compared as integers, since e may belong to another stack's array, where ordering raw
    // pointers is not defined. A null base answers false, and the end of the range is exclusive.
    const uintptr_t base = reinterpret_cast<uintptr_t>(gc->MatrixStacks.ProjectionStackBase);
    const uintptr_t at = reinterpret_cast<uintptr_t>(e);
    return base && at >= base &&
           at < base + static_cast<uintptr_t>(gc->Constants.MaxProjectionStackDepth) * sizeof(MatrixStackEntry);
}

// Invert stores the inverse with rows and columns exchanged, so transposing it once more makes
// InverseTransposed the plain inverse. Inverse has to be up to date before this runs.
void RefreshTransposes(GLContext* gc, MatrixStackEntry* e) {
    TransposeMatrix(&e->Transposed, &e->Matrix);
    TransposeMatrix(&e->InverseTransposed, &e->Inverse);
    PickXform(gc, &e->Transposed);
    PickXform(gc, &e->InverseTransposed);
}

// Combined := projection top x modelview top, stamped with the projection's number.
void RebuildCombined(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    MatrixStackEntry* t = s.ModelviewTop;
    // Stamp and product are set together: the pops trust an equal stamp to mean that Combined
    // needs no rebuild.
    t->Sequence = s.ProjectionTop->Sequence;
    Multiply(gc, &t->Combined, &t->Matrix, &s.ProjectionTop->Matrix);
}

// After the projection top's values changed.
void ProjectionChanged(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    PickXform(gc, &s.ProjectionTop->Matrix);
    // The inverse is not computed here; the byte stays set until UpdateModelviewDerived runs on
    // this entry.
    s.ProjectionTop->InverseStale = 1;
    // Must come before RebuildCombined, which copies the new stamp. Modelview entries below the
    // top keep their older stamps and are rebuilt when a pop uncovers them.
    StampProjection(gc);
    RebuildCombined(gc);
    CombinedChanged(gc, &s.ModelviewTop->Combined);
}

// The field order matches the initialisers in ProcsByMode, whose rows rely on GL_MODELVIEW,
// GL_PROJECTION and GL_TEXTURE being consecutive values.
struct ModeProcs {
    ContextProc Push, Pop, LoadIdentity;
};

// By MatrixMode - GL_MODELVIEW.
const ModeProcs ProcsByMode[] = {
    {PushModelview, PopModelview, LoadIdentityModelview},
    {PushProjection, PopProjection, LoadIdentityProjection},
    {PushTextureMatrix, PopTextureMatrix, LoadIdentityTextureMatrix},
};

}  // namespace

void StampProjection(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    const uint32_t next = ++s.ProjectionSequence;
    // Zero is reserved as the stale mark and is never handed out as a projection stamp.
    if (next != 0) {
        s.ProjectionTop->Sequence = next;
        return;
    }
    // Wrapped: no modelview entry may keep a stamp that could come round
    // again. Every one is marked stale, the projection entries start over.
    const ContextConstants& c = gc->Constants;
    for (int32_t i = 0; i < c.MaxModelviewStackDepth; ++i) s.ModelviewStackBase[i].Sequence = 0;
    // Stamps from 1 upwards cannot equal the 0 just given to the modelview entries, so each of
    // those is rebuilt before its Combined is used after a pop.
    for (int32_t i = 0; i < c.MaxProjectionStackDepth; ++i)
        s.ProjectionStackBase[i].Sequence = static_cast<uint32_t>(i + 1);
    // With a projection depth of 4 the entries hold 1 to 4, the counter becomes 5 and the next
    // change is stamped 6, clear of those in use.
    s.ProjectionSequence = static_cast<uint32_t>(c.MaxProjectionStackDepth + 1);
}

// Copies the entry whole, with Combined, its stamp, the inverse and the stale byte, so nothing has
// to be recomputed. On overflow the stack stays as it was.
void PushModelview(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    if (s.ModelviewTop == LastEntry(s.ModelviewStackBase, gc->Constants.MaxModelviewStackDepth))
        return SetGLError(GL_STACK_OVERFLOW);
    s.ModelviewTop[1] = s.ModelviewTop[0];
    ++s.ModelviewTop;
}

void PopModelview(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    if (s.ModelviewTop == s.ModelviewStackBase) return SetGLError(GL_STACK_UNDERFLOW);
    // The top moves first because RebuildCombined works on whatever entry is on top.
    MatrixStackEntry* t = --s.ModelviewTop;
    // Built with an older projection: bring it up to the current one.
    if (t->Sequence != s.ProjectionTop->Sequence) RebuildCombined(gc);
    // Reported even when no rebuild was needed, since a different Combined is now the current one.
    CombinedChanged(gc, &t->Combined);
    // If the uncovered entry's inverse is stale, the eye position is normally left for
    // UpdateModelviewDerived to work out.
    UpdateCullEye(gc, t);
    TransformLightVectors(gc);
}

// The identity is its own inverse, so both records are set directly and no inversion is needed.
// The stale byte must be cleared before UpdateCullEye, which skips the eye computation for a stale
// entry.
void LoadIdentityModelview(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    MatrixStackEntry* t = s.ModelviewTop;
    Identity(gc, &t->Matrix);
    Identity(gc, &t->Inverse);
    t->InverseStale = 0;
    PickXform(gc, &t->Matrix);
    PickInverse(gc, &t->Inverse);
    RebuildCombined(gc);
    CombinedChanged(gc, &t->Combined);
    UpdateCullEye(gc, t);
    TransformLightVectors(gc);
}

void PushProjection(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    if (s.ProjectionTop == LastEntry(s.ProjectionStackBase, gc->Constants.MaxProjectionStackDepth))
        return SetGLError(GL_STACK_OVERFLOW);
    // The whole entry: the matrix and stamp, and the inverse with its
    // stale byte, which stays valid for the same matrix.
    s.ProjectionTop[1] = s.ProjectionTop[0];
    // Combined needs no rebuild: matrix and stamp are the same as before the push, so the
    // modelview top still matches.
    ++s.ProjectionTop;
}

void PopProjection(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    if (s.ProjectionTop == s.ProjectionStackBase) return SetGLError(GL_STACK_UNDERFLOW);
    --s.ProjectionTop;
    // After a push and pop with no projection change between them the stamps are equal and the
    // product is kept.
    if (s.ModelviewTop->Sequence != s.ProjectionTop->Sequence) RebuildCombined(gc);
    CombinedChanged(gc, &s.ModelviewTop->Combined);
}

void LoadIdentityProjection(GLContext* gc) {
    Identity(gc, &gc->MatrixStacks.ProjectionTop->Matrix);
    ProjectionChanged(gc);
}

void PushTextureMatrix(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    if (s.TextureMatrixTop == LastEntry(s.TextureStackBase, gc->Constants.MaxTextureStackDepth))
        return SetGLError(GL_STACK_OVERFLOW);
    // Only Matrix is used in texture entries here. Assigning the record carries the kind and the
    // transform procedures along, which CopyMatrix would not.
    s.TextureMatrixTop[1].Matrix = s.TextureMatrixTop[0].Matrix;
    ++s.TextureMatrixTop;
}

void PopTextureMatrix(GLContext* gc) {
    MatrixStacks& s = gc->MatrixStacks;
    if (s.TextureMatrixTop == s.TextureStackBase) return SetGLError(GL_STACK_UNDERFLOW);
    --s.TextureMatrixTop;
}

void LoadIdentityTextureMatrix(GLContext* gc) {
    MatrixRecord& m = gc->MatrixStacks.TextureMatrixTop->Matrix;
    Identity(gc, &m);
    // Needed because IdentityMatrix changes values and kind but leaves the procedures of the
    // previous matrix in place.
    PickXform(gc, &m);
}

void PickMatrixModeProcs(GLContext* gc) {
    uint32_t mode = gc->Attrib.Transform.MatrixMode - GL_MODELVIEW;
    // The subtraction is unsigned, so a value below GL_MODELVIEW wraps to a large number and also
    // falls back to the modelview row.
    if (mode > 2) mode = 0;
    ContextProcs& p = gc->Procs;
    p.PushMatrixProc = ProcsByMode[mode].Push;
    p.PopMatrixProc = ProcsByMode[mode].Pop;
    p.LoadIdentityProc = ProcsByMode[mode].LoadIdentity;
    if (gc->MatrixStacks.ModelviewTop) UpdateCullEye(gc, gc->MatrixStacks.ModelviewTop);
}

void UpdateModelviewDerived(GLContext* gc, MatrixStackEntry* e) {
    Invert(gc, &e->Inverse, &e->Matrix);
    PickInverse(gc, &e->Inverse);
    // Cleared before UpdateCullEye, whose default, UpdateDerivedMatrices, returns early while the
    // byte is set.
    e->InverseStale = 0;
    // A projection entry's inverse serves the fog table, which reads the
    // transposed-back record; the cull eye and the lights follow the modelview.
    if (IsProjectionEntry(gc, e)) return RefreshTransposes(gc, e);
    UpdateCullEye(gc, e);
    TransformLightVectors(gc);
}

void UpdateDerivedMatrices(GLContext* gc, MatrixStackEntry* e) {
    const CullVertexState& cull = gc->Attrib.CullVertex;
    float* eyeObject = gc->CullVertexEyeObject;
    // An object-space position supplied directly needs no matrix, so it is copied even while the
    // inverse is stale.
    if (cull.ObjectPositionGiven) {
        for (int i = 0; i < 4; ++i) eyeObject[i] = cull.ObjectPosition[i];
        return;
    }
    // Runs again once the inverse is brought up to date.
    if (e->InverseStale) return;
    RefreshTransposes(gc, e);
    // A nonzero w marks a position, which the plain inverse carries from eye to object space. With
    // w zero it is a direction and goes through the transposed matrix instead.
    if (cull.EyePosition[3] != 0.0f) {
        e->InverseTransposed.Xform4(eyeObject, cull.EyePosition, &e->InverseTransposed);
    } else {
        e->Transposed.Xform4(eyeObject, cull.EyePosition, &e->Transposed);
        // Transposing moves the translation into the fourth component: a translation of (5, 0, 0)
        // and a direction of (1, 0, 0, 0) would give w = 5. Clearing it keeps the result a
        // direction.
        eyeObject[3] = 0.0f;
    }
}

void LoadMatrixByMode(GLContext* gc, const MatrixRecord* src) {
    if (!MatrixStacksReady(gc)) return;
    MatrixStacks& s = gc->MatrixStacks;
    switch (gc->Attrib.Transform.MatrixMode) {
        case GL_MODELVIEW: {
            MatrixStackEntry* t = s.ModelviewTop;
            Copy(gc, &t->Matrix, src);
            t->InverseStale = 1;
            // Copy brings the kind but not the procedures, so they are picked here to match it.
            PickXform(gc, &t->Matrix);
            RebuildCombined(gc);
            CombinedChanged(gc, &t->Combined);
            break;
        }
        case GL_PROJECTION:
            Copy(gc, &s.ProjectionTop->Matrix, src);
            ProjectionChanged(gc);
            break;
        case GL_TEXTURE:
            Copy(gc, &s.TextureMatrixTop->Matrix, src);
            PickXform(gc, &s.TextureMatrixTop->Matrix);
            break;
        default:
            break;
    }
}

// The op must leave the right kind in its target, because PickXform chooses by it. In modelview
// mode it runs on two records, so it may not alter the operand or depend on which record it is
// given.
template <typename Operand>
void MultMatrixByMode(GLContext* gc, const Operand* operand, MatrixOp<Operand> op) {
    if (!MatrixStacksReady(gc)) return;
    MatrixStacks& s = gc->MatrixStacks;
    switch (gc->Attrib.Transform.MatrixMode) {
        case GL_MODELVIEW: {
            MatrixStackEntry* t = s.ModelviewTop;
            op(gc, &t->Matrix, operand);
            t->InverseStale = 1;
            PickXform(gc, &t->Matrix);
            // Projection x (M x F) = (Projection x M) x F: the same factor
            // keeps Combined current without a full product.
            op(gc, &t->Combined, operand);
            CombinedChanged(gc, &t->Combined);
            break;
        }
        case GL_PROJECTION:
            op(gc, &s.ProjectionTop->Matrix, operand);
            ProjectionChanged(gc);
            break;
        case GL_TEXTURE:
            op(gc, &s.TextureMatrixTop->Matrix, operand);
            PickXform(gc, &s.TextureMatrixTop->Matrix);
            break;
        default:
            break;
    }
}

// The header declares these two as extern templates, so callers link against the bodies made here;
// another operand type needs its own pair of lines.
template void MultMatrixByMode<MatrixRecord>(GLContext*, const MatrixRecord*, MatrixOp<MatrixRecord>);
template void MultMatrixByMode<float>(GLContext*, const float*, MatrixOp<float>);

void RotateByMode(GLContext* gc, float angle, float x, float y, float z) {
    const float axis[3] = {x, y, z};
    float a[3];
    SlotOr(gc->Procs.NormalizeProc, NormalizeVector)(a, axis);
    // Degrees to radians: the factor is pi / 180.
    const float theta = angle * 0.017453292f;
    const float s = std::sin(theta), c = std::cos(theta), k = 1.0f - c;
    const float ax = a[0], ay = a[1], az = a[2];
    MatrixRecord r{};
    // Supplies the fourth row and column, which the assignments below leave alone.
    Identity(gc, &r);
    float* m = r.M;
    // Axis-angle rotation, stored by columns. For 90 degrees about (0, 0, 1), s = 1, c is about 0
    // and k about 1, so m[1] = 1, m[4] = -1 and m[10] = 1: the x axis turns onto y.
    m[0] = ax * ax + (1.0f - ax * ax) * c;
    m[1] = ax * ay * k + az * s;
    m[2] = az * ax * k - ay * s;
    m[4] = ax * ay * k - az * s;
    m[5] = ay * ay + (1.0f - ay * ay) * c;
    m[6] = ay * az * k + ax * s;
    m[8] = az * ax * k + ay * s;
    m[9] = ay * az * k - ax * s;
    m[10] = az * az + (1.0f - az * az) * c;
    // About the z axis (or no axis at all) z stays apart from x and y.
    r.Kind = (x == 0.0f && y == 0.0f) ? Kind2D : KindAffine;
    MultMatrixByMode<MatrixRecord>(gc, &r, MultiplyMatrixRecord);
}
