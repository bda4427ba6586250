// Emitters that convert one client-array element into the vertex record,
// as the procedure-path fetchers do: vertex and texture coordinates as
// plain floats, normals and colours by their unit rules, colours scaled into
// internal units, clamped and packed, and in colour-index mode the index.
//
// GenArrayFetch, GenNormalFetch and GenColorFetch are declared with the
// generator's scratch words (codegen/vertex_proc_emitters.h); the rest
// are here.
//
// At run time the element is at EAX and the record at EDI. Each emitter
// changes EBX and nothing else: EAX, ECX, EDX, ESI, EDI, EBP and the x87
// stack depth are as they were. The emitted arithmetic assumes the x87
// precision control is single (the vertex procedure's control word), so
// that every product is rounded to a float as the procedure path's are.
//
// Each emitter returns the next output address. A type or size an emitter
// does not take fails the generation (CodeGenerationFailed) and emits
// nothing more; so does running out of room or nodes.
#pragma once

#include <cstdint>

#include "codegen/ir_nodes.h"
#include "codegen/vertex_proc_emitters.h"
#include "include/gl_context.h"
#include "include/gl_types.h"

// Operands of the generated code: [base + displacement], and a memory
// operand delta bytes past another.
IRNode* BaseMem(GLContext* gc, uint32_t base, int32_t displacement);
IRNode* OffsetMem(GLContext* gc, const IRNode* mem, int32_t delta);
// The record at EDI: the word at a byte offset into it.
inline IRNode* RecordMem(GLContext* gc, uint32_t offset) { return BaseMem(gc, Edi, static_cast<int32_t>(offset)); }
// EmitInsn of a fresh instruction node.
uint8_t* Emit(GLContext* gc, uint8_t* out, uint32_t opcode, IRNode* first = nullptr, IRNode* second = nullptr);
// Places label at out.
inline void PlaceLabel(GLContext* gc, IRNode* label, uint8_t* out) { BindLabel(gc, label, out); }

// Whether the vertex procedure converts an element of the array
// (ClientArrayVertex or ClientArrayNormal) into the record rather than
// reading a GL_FLOAT one in place: always for the other types, and for a
// float one whose record field a later stage reads. Texture generation
// reads the object coordinates (eye-linear and sphere mapping through the
// eye coordinates made from them); sphere mapping also reads the normal.
bool FetchIntoRecord(const GLContext* gc, uint32_t array);

struct ComponentType {
    uint32_t Size;  // bytes, 0 for a type arrays do not take
    float Factor;   // the unit rule's normalisation
};
// Element size and normalisation factor of a component type: 1/255 for the
// bytes, 1/65535 for the shorts, the context's unsigned-int reciprocal for
// the ints (the procedure path's factor), 1.0 for the floats.
ComponentType ComponentTypeInfo(const GLContext* gc, GLenum type);

// GenArrayFetch: an element of size components at EAX into the four
// float places (x, y, z, w or s, t, r, q); the missing ones become 0, 0 and
// 1.0. GL_SHORT, GL_INT, GL_FLOAT and GL_DOUBLE, sizes 1 to 4.
//
// GenNormalFetch: the normal at EAX into the record's Normal. GL_BYTE,
// GL_SHORT, GL_INT, GL_FLOAT and GL_DOUBLE. temporary: eight bytes.
//
// GenColorFetch: in RGBA mode the colour of size 3 or 4 at EAX into
// FrontColor, scaled by ColorScale and clamped to [0, ColorScale] (alpha
// the alpha scale for size 3), then PackedColor from it; the colour
// temporaries are not needed, the channels being clamped in the record. In
// colour-index mode the element at EAX is the index array's
// (GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT or GL_DOUBLE), its value
// into FrontColor's first word; size is not used. Both use the eight bytes
// of ScratchLoad. packing: one word.

// Pushes one component at source as its value: GL_SHORT, GL_INT, GL_FLOAT,
// GL_DOUBLE, and GL_UNSIGNED_BYTE for indices. temporary: a memory word
// the narrow integers pass through (it may be the value's destination).
uint8_t* GenLoadComponent(GLContext* gc, uint8_t* out, IRNode* source, GLenum type, IRNode* temporary);

// Pushes one colour or normal component before its factor: 2c + 1 for the
// signed integers (exactly, also for GL_INT), c for the unsigned ones and
// the value of a float; a double is rounded to a float first.
// temporary: eight bytes.
uint8_t* GenLoadColorComponent(GLContext* gc, uint8_t* out, IRNode* source, GLenum type, IRNode* temporary);

// reg := min(reg, limit), comparing bit patterns as signed integers: in the
// order of the values for non-negative floats, every negative one below.
uint8_t* GenClampIdiom(GLContext* gc, uint8_t* out, IRNode* reg, uint32_t limitBits);

// How a colour word is held to [0, limit]: as the fetchers hold a scaled
// component (below 0 gives 0, -0.0 stays, above the limit gives the limit)
// or as lighting holds a lit channel (0 unless above 0 and not a NaN, at
// most the limit).
enum ClampRule : uint32_t { ClampFetched, ClampLit };
uint8_t* GenClampWord(GLContext* gc, uint8_t* out, IRNode* place, uint32_t limitBits, ClampRule rule);

// PackedColor := alpha << 24 | red << 16 | green << 8 | blue from the
// record's FrontColor, each rounded to nearest (halves to even) by adding
// 1.5 x 2^23; the channels must be in [0, 255]. packing: one word.
uint8_t* GenPackColor(GLContext* gc, uint8_t* out, IRNode* packing);
