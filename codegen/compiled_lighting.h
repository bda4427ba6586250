// Lighting compiled into the vertex procedure for the common case: one
// face, directional lights, the viewer at infinity, no normalisation, no
// colour material, no fog. The code works in object space: the record's
// normal as given against each light's object-space direction and half
// vector, and computes what the pipeline's infinite-light procedures
// (LightVertexRGBAInfinite, LightVertexIndexInfinite) compute, in their
// order of operations.
#pragma once

// FastLightingMask and GenLighting are declared with the generator's
// scratch words (codegen/vertex_proc_emitters.h):
//
// FastLightingMask: bit 1 set when lighting is compiled; the word is also
// the mask the procedure's initial flag bits come from. NeedsFront |
// NeedsUnlit when the front lit colour is not needed or lighting is
// compiled, else 0.
//
// GenLighting: the lit front colour of the record at EDI from the normal at
// ESI: RGBA mode FrontColor (clamped) and PackedColor, colour-index mode
// FrontColor's first word. temps: red, green, blue, dot product, packing
// (memory words). Every register is as it was; the x87 stack depth too,
// using up to five of its registers. Assumes single precision control.
#include "codegen/vertex_proc_emitters.h"
