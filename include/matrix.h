// Matrices, the three matrix stacks and their entries.
#pragma once

#include <cstdint>

#include "include/vertex_record.h"

struct GLContext;

// What a matrix is known to look like; the transform procedures skip the
// terms that the kind says are zero. Products only make a kind less
// specific; loading the identity and glOrtho make it more specific again.
enum MatrixKind : uint32_t {
    KindGeneral = 0,
    KindAffine = 1,        // bottom row 0 0 0 1
    Kind2D = 2,            // affine, z independent of x and y
    Kind2DNoRotation = 3,  // 2D with scale and translation only
    KindIdentity = 4,
    KindWindow = 5,  // orthographic, maps the viewport one to one
};

struct MatrixRecord;

// Writes all four output components for an input of 2, 3 or 4 components
// (z = 0 and w = 1 implied for 2, w = 1 for 3). out may be in.
typedef void (*MatrixXformProc)(float* out, const float* in, const MatrixRecord* m);

struct MatrixRecord {
    float M[16];  // element (row r, column c) at M[4c + r], as glLoadMatrixf takes it
    MatrixKind Kind;
    // Chosen from Kind; re-chosen whenever the values change.
    MatrixXformProc Xform2;
    MatrixXformProc Xform3;
    MatrixXformProc Xform4;
};

// Modelview entries use every field. Projection entries use Matrix and
// Sequence, and keep Inverse (with the two transposed records) up to date
// lazily like modelview entries, for the chip's fog table. Texture entries
// use Matrix only.
struct MatrixStackEntry {
    MatrixRecord Matrix;
    // Matrix^-1 with rows and columns exchanged: read in the convention above
    // it maps normals and plane equations to eye space. Kind copies Matrix's.
    MatrixRecord Inverse;
    MatrixRecord Combined;           // projection top x Matrix: object to clip
    MatrixRecord InverseTransposed;  // Inverse transposed back: Matrix^-1; always general
    MatrixRecord Transposed;         // Matrix^T; always general
    // Projection entry: the stamp given to its matrix at its last change.
    // Modelview entry: the stamp of the projection Combined was built with.
    uint32_t Sequence;
    uint8_t InverseStale;  // Inverse and what hangs on it must be recomputed before use
};

struct MatrixStacks {
    MatrixStackEntry* ModelviewStackBase;
    MatrixStackEntry* ModelviewTop;
    MatrixStackEntry* ProjectionStackBase;
    MatrixStackEntry* ProjectionTop;
    uint32_t ProjectionSequence;  // the last stamp handed out; wraps
    MatrixStackEntry* TextureStackBase;
    MatrixStackEntry* TextureMatrixTop;
    // Vertices made by the polygon clipper, restarted at every polygon.
    VertexRecord* ClipVertexPool;
    VertexRecord* ClipVertexNext;
};
