// The chip's fog table: 64 entries over window depth, built for the fog mode
// into the FogTableRegs shadow.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// Refills the fog-table shadow for the fog mode; sizeCode is the vertex
// size code >> 11.
void BuildFogTable(GLContext* gc, uint32_t sizeCode);
// Under table fog, marks the table to rebuild when the projection or the
// depth range changed since it was built.
void MarkFogTableIfStale(GLContext* gc);
