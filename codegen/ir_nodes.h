// The node form of generated code: every instruction is a small tree of
// nodes (an instruction node pointing at operand nodes) handed at once to
// the encoder. Nodes come from the context's pool, rewound per generation.
//
// A generation runs BeginCodeGeneration (gc, out, end), emits, and then
// checks GenerationFailed: a generation that ran out of nodes, would have
// written at or past end, or met an instruction the encoder cannot encode,
// sets it, and from then on nothing more is written.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

static_assert(sizeof(void*) == 4, "nodes hold pointers in 32-bit words");

enum IRNodeKind : uint32_t {
    IrImm = 0,     // value
    IrReg8 = 1,    // register number
    IrReg32 = 3,   // register number
    IrFpReg = 4,   // st(i)
    IrMmxReg = 5,  // mm number
    IrMem = 6,     // displacement IrImm, scale, base IrReg32, index IrReg32
    IrInsn = 7,    // opcode, destination, source
    IrLabel = 8,   // nearFixups, fix-up list, bound address (also fix-ups: width, next, field address)
};

enum IROpcode : uint32_t {
    IrMov, IrMovsx8, IrMovzx8, IrMovsx16, IrMovzx16, IrLea, IrPush, IrPop, IrInc, IrDec,
    IrJa, IrJae, IrJb, IrJbe, IrJge, IrJl, IrJle, IrJg, IrJe, IrJne, IrJo, IrJno, IrJs, IrJns,
    IrCall, IrJmp, IrJmpIndirect, IrRet, IrRetN, IrCmp, IrAdd, IrAdc, IrImul, IrIdiv,
    IrSub, IrSbb, IrAnd, IrOr, IrXor, IrRol, IrShl, IrShr, IrSar, IrTest,
    IrInt3, IrFwait, IrOpSizePrefix, IrRepPrefix, IrMovsd, IrNop,
    IrFld, IrFild, IrFild64, IrFxch, IrFst, IrFstp, IrFstp64, IrFistp, IrFist, IrFistp64,
    IrFmul, IrFmulp, IrFadd, IrFaddp, IrFsub, IrFdivr, IrFdiv, IrFldpi, IrFabs, IrFldcw,
    IrFnstcw, IrFsubp, IrFsubrp, IrFld64, IrFadd64, IrFchs, IrRdtsc, IrEmms, IrMovd, IrMovq,
    IrPackssdw, IrPacksswb, IrPackuswb, IrPslld, IrPsllq, IrPsllw, IrPsrad, IrUnused87,
    IrPsraw, IrPsrld, IrPsrlq, IrPsrlw,
    IrPunpckhbw, IrPunpckhdq, IrPunpckhwd, IrPunpcklbw, IrPunpckldq, IrPunpcklwd,
    IrPaddb, IrPaddd, IrPaddsb, IrPaddsw, IrPaddusb, IrPaddusw, IrPaddw, IrPand, IrPandn,
    IrPcmpeqb, IrPcmpeqd, IrPcmpeqw, IrPcmpgtb, IrPcmpgtw, IrPcmpgtd, IrPmaddwd, IrPmulhw,
    IrPmullw, IrPsubb, IrPsubw, IrPsubd, IrPsubsb, IrPsubsw, IrPsubusb, IrPsubusw, IrPor, IrPxor,
    IrOpcodeCount
};
static_assert(IrPxor == 124, "opcodes are numbered 0..124");

enum : uint32_t { Eax, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi };

// Shared read-only register operands, never taken from a pool.
struct RegisterOperandNodeSet {
    IRNode Reg32[8];
    IRNode Reg8[8];
    IRNode Fp[8];
    IRNode Mmx[8];
};
extern const RegisterOperandNodeSet RegisterOperandNodes;

inline IRNode* Reg32Node(uint32_t r) { return const_cast<IRNode*>(&RegisterOperandNodes.Reg32[r & 7]); }
inline IRNode* Reg8Node(uint32_t r) { return const_cast<IRNode*>(&RegisterOperandNodes.Reg8[r & 7]); }
inline IRNode* FpNode(uint32_t i) { return const_cast<IRNode*>(&RegisterOperandNodes.Fp[i & 7]); }
inline IRNode* MmxNode(uint32_t r) { return const_cast<IRNode*>(&RegisterOperandNodes.Mmx[r & 7]); }

// Words of a node as pointers and back.
inline uint32_t NodeWord(const IRNode* n) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n)); }
inline IRNode* WordNode(uint32_t w) { return reinterpret_cast<IRNode*>(static_cast<uintptr_t>(w)); }

void ResetNodePool(GLContext* gc);
// ResetNodePool, clears GenerationFailed and bounds the output to [out, end).
void BeginCodeGeneration(GLContext* gc, uint8_t* out, uint8_t* end);
inline bool CodeGenerationFailed(const GLContext* gc) { return gc->CodegenState.GenerationFailed != 0; }
inline void FailCodeGeneration(GLContext* gc) { gc->CodegenState.GenerationFailed = 1; }

// A node from the pool; null (and the generation failed) once it is spent.
IRNode* NewNode(GLContext* gc, uint32_t kind, uint32_t w0 = 0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0);
IRNode* NewImmNode(GLContext* gc, uint32_t value);
IRNode* NewLabelNode(GLContext* gc);
IRNode* NewShortLabelNode(GLContext* gc);
IRNode* NewMemNode(GLContext* gc, IRNode* displacement, IRNode* base, IRNode* index, uint32_t scale);
IRNode* NewBaseDispMemNode(GLContext* gc, IRNode* displacement, IRNode* base);
IRNode* NewInsnNode(GLContext* gc, uint32_t opcode, IRNode* first = nullptr, IRNode* second = nullptr);

// One constructor per opcode the generators use.
#define PONTREL_INSN1(name) \
    inline IRNode* NewInsnNode##name(GLContext* gc, IRNode* a) { return NewInsnNode(gc, Ir##name, a); }
#define PONTREL_INSN2(name)                                                \
    inline IRNode* NewInsnNode##name(GLContext* gc, IRNode* a, IRNode* b) { \
        return NewInsnNode(gc, Ir##name, a, b);                             \
    }
PONTREL_INSN1(Call) PONTREL_INSN1(Fadd) PONTREL_INSN1(Fdivr) PONTREL_INSN1(Fild) PONTREL_INSN1(Fild64)
PONTREL_INSN1(Fistp) PONTREL_INSN1(Fld) PONTREL_INSN1(Fldcw) PONTREL_INSN1(Fld64) PONTREL_INSN1(Fmul)
PONTREL_INSN1(Fst) PONTREL_INSN1(Fnstcw) PONTREL_INSN1(Fstp) PONTREL_INSN1(Fsub) PONTREL_INSN1(Fxch)
PONTREL_INSN1(Je) PONTREL_INSN1(Jl) PONTREL_INSN1(Jle) PONTREL_INSN1(Jmp) PONTREL_INSN1(Jne)
PONTREL_INSN1(Pop) PONTREL_INSN1(Push) PONTREL_INSN1(RetN) PONTREL_INSN1(Dec) PONTREL_INSN1(Inc)
PONTREL_INSN2(Add) PONTREL_INSN2(And) PONTREL_INSN2(Cmp) PONTREL_INSN2(Faddp) PONTREL_INSN2(Fmulp)
PONTREL_INSN2(Imul) PONTREL_INSN2(Lea) PONTREL_INSN2(Mov) PONTREL_INSN2(Movsx8) PONTREL_INSN2(Movsx16)
PONTREL_INSN2(Movzx16) PONTREL_INSN2(Or) PONTREL_INSN2(Sar) PONTREL_INSN2(Sbb) PONTREL_INSN2(Shl)
PONTREL_INSN2(Shr) PONTREL_INSN2(Test) PONTREL_INSN2(Xor) PONTREL_INSN2(Movd) PONTREL_INSN2(Movq)
PONTREL_INSN2(Punpckldq)
#undef PONTREL_INSN1
#undef PONTREL_INSN2
inline IRNode* NewInsnNodeRet(GLContext* gc) { return NewInsnNode(gc, IrRet); }

// Places label at address (also stored as its bound address) and patches
// every fix-up recorded on it.
void BindLabel(GLContext* gc, IRNode* label, uint8_t* address);
