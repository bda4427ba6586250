// Texture-coordinate generation: the procedures of TexGenProc and the
// picker that chooses among them.
#pragma once

#include "include/gl_context.h"

// TexGenPicker: TexGenProc and RasterTexGenProc from the enabled coordinates,
// their modes and the texture matrix's kind.
void PickTexGenProc(GLContext* gc);

// Each writes v->Tex: the enabled coordinates generated, the others as
// given, all four through the texture-matrix top.
void TexGenGeneral(GLContext* gc, VertexRecord* v);
// S and T both enabled in the one mode, R and Q not.
void TexGenEyeLinear(GLContext* gc, VertexRecord* v);
void TexGenObjectLinear(GLContext* gc, VertexRecord* v);
void TexGenSphereMap(GLContext* gc, VertexRecord* v);
// Nothing generated: only the texture matrix.
void TexCoordThroughMatrix(GLContext* gc, VertexRecord* v);

// The sphere-map s and t from the eye position and the eye normal.
void SphereMapCoords(GLContext* gc, const VertexRecord* v, float* s, float* t);
