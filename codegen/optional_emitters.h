// The array fetch and compiled lighting emitters as optional links: until
// they are built in, these are null and the generator leaves the states that
// need them to the reference procedures. To be dropped once they are linked
// in for good.
#pragma once

#include "codegen/vertex_proc_emitters.h"

__attribute__((weak)) uint8_t* GenArrayFetch(GLContext* gc, uint8_t* out, GLenum type, int32_t size,
                                             IRNode* const places[4]);
__attribute__((weak)) uint8_t* GenNormalFetch(GLContext* gc, uint8_t* out, GLenum type, IRNode* temporary);
__attribute__((weak)) uint8_t* GenColorFetch(GLContext* gc, uint8_t* out, GLenum type, int32_t size,
                                             IRNode* const colorTemps[4], IRNode* packing);
__attribute__((weak)) uint32_t FastLightingMask(GLContext* gc);
__attribute__((weak)) uint8_t* GenLighting(GLContext* gc, uint8_t* out, IRNode* const temps[5]);
