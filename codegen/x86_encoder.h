// One-pass encoder of instruction nodes into 32-bit x86 machine code, the
// float constant pool that gives generated code addressable constants, and
// the scratch area of generated procedures' locals.
#pragma once

#include <cstdint>

#include "codegen/ir_nodes.h"
#include "include/gl_context.h"

// Encodes node at out and returns the address after it. Nothing is written,
// out comes back and the generation is failed when the instruction does not
// fit before the generation's end, lacks a node, or has an operand form its
// opcode does not list.
uint8_t* EmitInsn(GLContext* gc, uint8_t* out, IRNode* node);

// ModRM (with SIB and displacement) of a register or memory operand at out;
// null when the operand cannot be encoded so. Writes at most 6 bytes.
uint8_t* EncodeModRM(uint8_t* out, uint32_t regField, const IRNode* operand);

// The arithmetic group and test at out: immOpcode /digit id with an
// immediate (cmp, 81 /7, takes 83 /7 ib for -128..127), rmFromReg with a
// register source, regFromRm (0: none) with a memory source. Null for a
// form the group does not list. Writes at most 12 bytes.
uint8_t* EncodeAluInsn(uint8_t* out, uint32_t immOpcode, uint32_t regFromRmOpcode, uint32_t rmFromRegOpcode,
                       uint32_t digit, const IRNode* destination, const IRNode* source);
// A conditional jump (short opcode 70h..7Fh) to label, within the
// generation's bound as EmitInsn.
uint8_t* EncodeJcc(GLContext* gc, uint8_t* out, uint32_t shortOpcode, IRNode* label);

// An IrMem at a float equal to value rounded to a float, from the context's
// pool; equal floats share one entry. Null (and the generation failed) when
// the pool cannot grow.
IRNode* NewFloatConstNode(GLContext* gc, double value);
// The pool's blocks after the first; the first belongs to the context.
void FreeFloatConstBlocks(GLContext* gc);
