// The three matrix stacks: the per-mode stack procedures, loads and
// products by matrix mode, projection stamps and the matrices derived from
// a modelview entry.
#pragma once

#include "include/gl_context.h"

// Installed in PushMatrixProc, PopMatrixProc and LoadIdentityProc by mode.
void PushModelview(GLContext* gc);
void PopModelview(GLContext* gc);
void LoadIdentityModelview(GLContext* gc);
void PushProjection(GLContext* gc);
void PopProjection(GLContext* gc);
void LoadIdentityProjection(GLContext* gc);
void PushTextureMatrix(GLContext* gc);
void PopTextureMatrix(GLContext* gc);
void LoadIdentityTextureMatrix(GLContext* gc);

// MatrixModePicker: the three per-mode procedures of MatrixMode.
void PickMatrixModeProcs(GLContext* gc);
// UpdateInverseProc: brings an entry's Inverse (and what hangs on it) up
// to date. Takes modelview and projection entries.
void UpdateModelviewDerived(GLContext* gc, MatrixStackEntry* entry);
// UpdateCullEyeProc: the transposed records of a modelview entry and the
// cull-vertex eye position in its object space.
void UpdateDerivedMatrices(GLContext* gc, MatrixStackEntry* entry);

// The next projection stamp to the projection top; on wrap-around every
// stamp is renumbered.
void StampProjection(GLContext* gc);

// The current matrix of MatrixMode := src (kind included).
void LoadMatrixByMode(GLContext* gc, const MatrixRecord* src);
// The current matrix of MatrixMode := op(current, operand).
template <typename Operand>
using MatrixOp = void (*)(GLContext* gc, MatrixRecord* target, const Operand* operand);
template <typename Operand>
void MultMatrixByMode(GLContext* gc, const Operand* operand, MatrixOp<Operand> op);
extern template void MultMatrixByMode<MatrixRecord>(GLContext*, const MatrixRecord*, MatrixOp<MatrixRecord>);
extern template void MultMatrixByMode<float>(GLContext*, const float*, MatrixOp<float>);
// The current matrix := current x R(angle in degrees, axis).
void RotateByMode(GLContext* gc, float angle, float x, float y, float z);

// False for a context whose stacks were never set up (the process's default
// context): the matrix entries then have nothing to work on.
inline bool MatrixStacksReady(const GLContext* gc) {
    const MatrixStacks& s = gc->MatrixStacks;
    return s.ModelviewTop && s.ProjectionTop && s.TextureMatrixTop;
}
