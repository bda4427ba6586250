// What the vertex procedure generator shares with the emitters it calls: the
// scratch words of a generated procedure's locals, and the emitters of array
// fetches and compiled lighting with their register contracts.
//
// At run time inside the per-vertex loop: EDI = the VertexRecord, EDX = the
// point (Obj or the vertex array element), ESI = the normal; EAX holds the
// element address at entry of a fetch emitter. EBX is free to the emitters;
// EBP (the loop count) and ECX must be left alone, and the x87 stack as found.
#pragma once

#include <cstdint>

#include "codegen/ir_nodes.h"
#include "include/gl_context.h"

// Words of CodegenScratch (4 bytes each, addressed absolutely).
enum VertexProcScratchWord : uint32_t {
    ScratchFirstRecord = 0,
    ScratchSavedControlWord = 1,
    ScratchControlWord = 2,
    ScratchDot = 2,  // dot-product temporary of the cull test and the lighting
    ScratchXPrime = 3,
    ScratchYPrime = 4,
    ScratchZPrime = 5,
    ScratchWPrime = 6,
    ScratchFlatZBits = 7,
    ScratchLoad = 8,  // 8-byte load temporary: words 8 and 9
    ScratchRed = 11,
    ScratchGreen = 12,
    ScratchBlue = 13,
    ScratchAlpha = 14,
    ScratchInvW = 15,
    ScratchVertexPointer = 16,
    ScratchTexCoordPointer = 17,
    ScratchColorPointer = 18,
    ScratchNormalPointer = 19,
    ScratchClipDiffs = 20,  // 20..25
    ScratchEye = 20,        // 20..23
    ScratchPlaneDistance = 24,
    ScratchNormalCopy = 20,  // 20..22
    ScratchPack = 21,
    ScratchSavedStack = 26,   // the stack pointer around a call out of generated code
    ScratchSavedFlags = 27,
    ScratchWordCount = 28,
};
static_assert(ScratchWordCount * 4 <= CodegenScratchBytes, "the scratch words fit the area");

// An absolute memory operand at scratch word w of the context.
IRNode* ScratchWordNode(GLContext* gc, uint32_t word);
// An absolute memory operand at any address (a context field).
IRNode* AbsoluteNode(GLContext* gc, const void* address);

// Array fetch emitters. The element is at EAX; results go into the record
// at EDI. Places and temporaries are memory operands; the load temporary is
// ScratchLoad. Each returns the next output address.
uint8_t* GenArrayFetch(GLContext* gc, uint8_t* out, GLenum type, int32_t size, IRNode* const places[4]);
uint8_t* GenNormalFetch(GLContext* gc, uint8_t* out, GLenum type, IRNode* temporary);
// colorTemps: red, green, blue, alpha.
uint8_t* GenColorFetch(GLContext* gc, uint8_t* out, GLenum type, int32_t size, IRNode* const colorTemps[4],
                       IRNode* packing);

// Compiled lighting: bit 1 of the mask means lighting is compiled; the mask
// also gives the initial flag bits of each vertex.
uint32_t FastLightingMask(GLContext* gc);
// ESI = the normal (object space), EDI = the record. temps: red, green,
// blue, dot product, packing.
uint8_t* GenLighting(GLContext* gc, uint8_t* out, IRNode* const temps[5]);
