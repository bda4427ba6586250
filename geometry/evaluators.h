// One- and two-dimensional evaluators: map definition, evaluation of the
// enabled maps into the current values and a vertex, and the grid meshes.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// One evaluated 2-D point, kept by the line and fill meshes to issue again.
enum : int32_t {
    EvalPointColor = 0x1,
    EvalPointNormal = 0x2,
    EvalPointTexCoord = 0x4,
    EvalPointVertex3 = 0x8,
    EvalPointVertex4 = 0x10,
};
struct EvalPointRecord {
    int32_t Flags;
    float Color[4];  // RGBA: the user colour; colour index: the index first
    float Normal[3];
    float TexCoord[4];
    float Vertex[4];
};

enum : int32_t { EvalRowCacheSize = 1024 };

// Components per control point of a 1-D or 2-D map target, or -1.
int32_t MapComponentCount(GLenum target);
int32_t Map1FloatCount(int32_t k, int32_t order);
int32_t Map2FloatCount(int32_t k, int32_t uorder, int32_t vorder);
// Pack control points given stride floats apart (2-D: u-major, point (i, j)
// at i * ustride + j * vstride) into k floats each.
void CopyMap1Points(int32_t k, int32_t order, int32_t stride, const float* source, float* destination);
void CopyMap1PointsD(int32_t k, int32_t order, int32_t stride, const double* source, float* destination);
void CopyMap2Points(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride,
                    const float* source, float* destination);
void CopyMap2PointsD(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride,
                     const double* source, float* destination);

// The checks of a map definition, then the new order and domain with an
// array sized for the points. Null once an error is recorded; then the map
// is as it was.
Map1Descriptor* SetupMap1(GLContext* gc, GLenum target, int32_t stride, int32_t order, float ufirst,
                          float ulast);
Map2Descriptor* SetupMap2(GLContext* gc, GLenum target, int32_t ustride, int32_t uorder, int32_t vstride,
                          int32_t vorder, float ufirst, float ulast, float vfirst, float vlast);

// The Evaluate1Proc and Evaluate2Proc slots: evaluation that leaves the
// current colour, index, normal and texture coordinate as they were.
void EvalCoord1Proc(GLContext* gc, float u);
void EvalCoord2Proc(GLContext* gc, float u, float v);
// Evaluate the enabled maps into the current values and issue the vertex;
// Evaluate2 also fills the record when given one.
void Evaluate1(GLContext* gc, float u);
void Evaluate2(GLContext* gc, EvalPointRecord* record, float u, float v);
void ReplayEvalPoint(GLContext* gc, const EvalPointRecord* record);
