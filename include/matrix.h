// Matrices, the three matrix stacks and their entries.
#pragma once

#include <cstdint>

#include "include/vertex_record.h"

struct GLContext;

// What a matrix is known to look like; the transform procedures skip the
// terms that the kind says are zero.
enum MatrixKind : uint32_t {
    KindGeneral = 0,
    KindAffine = 1,        // bottom row 0 0 0 1
    Kind2D = 2,            // affine, z independent of x and y
    Kind2DNoRotation = 3,  // 2D with scale and translation only
    KindIdentity = 4,
    KindWindow = 5,  // orthographic, maps the viewport one to one
};

struct MatrixRecord;

// Writes all four output components for an input of 2, 3 or 4 components.
typedef void (*MatrixXformProc)(float* out, const float* in, const MatrixRecord* m);

struct MatrixRecord {
    float M[16];  // element (row r, column c) at M[4c + r], as glLoadMatrixf takes it
    MatrixKind Kind;
    MatrixXformProc Xform2;
    MatrixXformProc Xform3;
    MatrixXformProc Xform4;
};

struct MatrixStackEntry {
    MatrixRecord Matrix;
    MatrixRecord Inverse;  // stored transposed, so it maps normals and planes directly
    MatrixRecord Combined;  // projection top x Matrix: object to clip
    MatrixRecord InverseTransposed;
    MatrixRecord Transposed;
    uint32_t Sequence;  // projection stamp
    uint8_t InverseStale;
};

struct MatrixStacks {
    MatrixStackEntry* ModelviewStackBase;
    MatrixStackEntry* ModelviewTop;
    MatrixStackEntry* ProjectionStackBase;
    MatrixStackEntry* ProjectionTop;
    uint32_t ProjectionSequence;
    MatrixStackEntry* TextureStackBase;
    MatrixStackEntry* TextureMatrixTop;
    // Vertices made by the polygon clipper, restarted at every polygon.
    VertexRecord* ClipVertexPool;
    VertexRecord* ClipVertexNext;
};
