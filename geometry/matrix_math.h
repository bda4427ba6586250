// Matrix arithmetic, the kind rule of products, and the transform
// procedures chosen by kind. The arithmetic takes no context; the record
// operations that go through the context's slots take it first.
#pragma once

#include "context/nop_proc.h"
#include "include/gl_context.h"

// M and Kind; the procedures stay.
void CopyMatrix(MatrixRecord* dst, const MatrixRecord* src);
// M := identity, Kind := KindIdentity; the procedures stay.
void IdentityMatrix(MatrixRecord* m);
// out.M := b x a (a applied first): out[4i + j] = sum over k of a[4i + k] b[4k + j].
// out may be b, never a. Kind is not touched.
void MultiplyMatrix(MatrixRecord* out, const MatrixRecord* a, const MatrixRecord* b);
// out := in^-1 stored with rows and columns exchanged, out.Kind := in.Kind.
// A singular in leaves out's values as they were (the kind is still copied).
void InvertMatrix(MatrixRecord* out, const MatrixRecord* in);
// out.M[4i + j] := in.M[4j + i]; nothing else. out may be in.
void TransposeMatrix(MatrixRecord* out, const MatrixRecord* in);
// Unit 3-vector; (0, 0, 0) for a zero (or NaN) length. out may be in.
void NormalizeVector(float* out, const float* in);

// out.Kind := the kind of a product; a is the factor applied first.
void ProductMatrixKind(MatrixRecord* out, const MatrixRecord* a, const MatrixRecord* b);

// m := m x factor, with the kind of the product.
void MultiplyMatrixRecord(GLContext* gc, MatrixRecord* m, const MatrixRecord* factor);
// m := m x T(v); a kind above Kind2DNoRotation becomes Kind2DNoRotation.
void TranslateMatrix(GLContext* gc, MatrixRecord* m, const float* v);
// m := m x S(v); a kind above Kind2DNoRotation becomes Kind2DNoRotation.
void ScaleMatrix(GLContext* gc, MatrixRecord* m, const float* v);

// Xform2, Xform3 and Xform4 of m from its kind.
void PickMatrixXformProcs(GLContext* gc, MatrixRecord* m);
// For Inverse records: Xform4 general, Xform3 by kind (the general kind
// transforms a normal as a plane, reading the fourth component); Xform2 stays.
void PickInverseXformProcs(GLContext* gc, MatrixRecord* m);

// The transform procedures, by kind and input size.
void XformGeneral2(float* out, const float* in, const MatrixRecord* m);
void XformGeneral3(float* out, const float* in, const MatrixRecord* m);
void XformGeneral4(float* out, const float* in, const MatrixRecord* m);
void XformAffine2(float* out, const float* in, const MatrixRecord* m);
void XformAffine3(float* out, const float* in, const MatrixRecord* m);
void XformAffine4(float* out, const float* in, const MatrixRecord* m);
void Xform2D2(float* out, const float* in, const MatrixRecord* m);
void Xform2D3(float* out, const float* in, const MatrixRecord* m);
void Xform2D4(float* out, const float* in, const MatrixRecord* m);
void Xform2DNoRotation2(float* out, const float* in, const MatrixRecord* m);
void Xform2DNoRotation3(float* out, const float* in, const MatrixRecord* m);
void Xform2DNoRotation4(float* out, const float* in, const MatrixRecord* m);

// A matrix slot's procedure, or this code's own while the slot is empty:
// contexts that were never made current still reach the arithmetic.
template <typename Proc>
inline Proc SlotOr(Proc slot, Proc own) {
    return Present(slot) ? slot : own;
}
