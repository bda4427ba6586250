// Vertex completion: what a consumer's need mask asks for and a vertex does
// not yet have, computed once per vertex and kind of value.
#pragma once

#include "include/gl_context.h"

void CompleteVertex2(GLContext* gc, VertexRecord* v, uint32_t needs);
void CompleteVertex3(GLContext* gc, VertexRecord* v, uint32_t needs);
void CompleteVertex4(GLContext* gc, VertexRecord* v, uint32_t needs);
// The completion of v's coordinate count, whatever the slots hold: for
// vertices the chip never receives (the raster position, feedback), which
// the slots may leave incomplete when drawn vertices need nothing.
void CompleteVertexBySize(GLContext* gc, VertexRecord* v, uint32_t needs);
