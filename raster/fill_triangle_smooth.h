// The antialiased triangle fill (GL_POLYGON_SMOOTH): each row's pixels that
// the triangle covers only in part are measured on an n x n sample grid and
// sent one by one with their coverage in alpha (or in the low four bits of
// the colour index); the fully covered run between them goes through the
// span pipeline.
//
// Pixel (x, y) is the square [x, x + 1] x [y, y + 1] of window coordinates;
// a sample exactly on an edge shared by two triangles belongs to one of them.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// The sub-sample pattern: n per axis, 8 under GL_NICEST, else 4.
struct SampleGrid {
    float StepX, StepY;  // 1 / n
    int32_t N, N2;
    float InvN2;
    float FirstX, LastX, FirstY, LastY;  // offsets from the pixel centre: +-(0.5 - 1 / 2n)
};

// E(x, y) = a x + b y + c; a sample is on the triangle's side when
// (E > 0) == Inside.
struct CoverageEdge {
    double A, B, C;
    bool Inside;
};

// An interpolated value: V0 at (X0, Y0), changing by Dx per pixel in x and
// Dy per row; window coordinates.
struct AttributePlane {
    double Dx, Dy, X0, Y0, V0;
    float At(double x, double y) const { return float(V0 + Dx * (x - X0) + Dy * (y - Y0)); }
};

enum CoveragePlaneIndex : int32_t {
    PlaneRed,
    PlaneGreen,
    PlaneBlue,
    PlaneAlpha,
    PlaneDepth,
    PlaneS,
    PlaneT,
    PlaneQ,
    PlaneLod,
    PlaneEyeZ,
    CoveragePlaneCount
};

// One fill's record.
struct CoverageRecord {
    AttributePlane Planes[CoveragePlaneCount];
    CoverageEdge Edges[3];
    SampleGrid Grid;
    GLContext* Context;
    double Corner[3][2];          // the snapped vertices, window coordinates
    VertexRecord* Start;          // the vertex the interior spans start from
    float StartFog, StartLod;
    const float* FlatColor;       // the provoking vertex's colour, buffer units
    float FlatSpanColor[4];       // the span colour under flat shading
    float FringeDepthOffset;      // polygon offset of the fringe fragments
    FragmentProcType Fragment;
};

// FillTriangleProc under GL_POLYGON_SMOOTH; the vertices come back unchanged.
void FillTriangleSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);

// The edge through p0 and p1 (x, y pairs, ordered so that the lower, or on
// equal y the left, comes first) and the side third lies on.
void EdgeEquation(CoverageEdge* edge, const double p0[2], const double p1[2], const double third[2]);
// The plane through the values va, vb, vc at the window positions of A, B, C.
void PlaneEquation(GLContext* gc, AttributePlane* plane, const VertexRecord* A, const VertexRecord* B,
                   const VertexRecord* C, float va, float vb, float vc);
// The fraction of the grid's samples around (*x, *y) on the inner side of
// all three edges; where some are, (*x, *y) moves to the centre of their
// extent.
float PixelCoverage(const CoverageEdge edges[3], double* x, double* y, const SampleGrid& grid);
// Rows [first, end) of the triangle.
void WalkCoverageSpans(int32_t first, int32_t end, CoverageRecord* record);
// The start values of a span dx, dy (shifted coordinates) from v, as for the
// aliased fill.
void SetupGradientsSmooth(GLContext* gc, VertexRecord* v, const float* color, float fog, float lod, float dx,
                          float dy);
