// Node pool, node constructors and label placement.
#include "codegen/ir_nodes.h"

namespace {

// Reg32 and Reg8 entries of one number differ only in Kind, so the kind and not the number tells
// EBX from BL, both 3.
constexpr RegisterOperandNodeSet MakeRegisterNodes() {
    RegisterOperandNodeSet set{};
    for (uint32_t i = 0; i < 8; ++i) {
        set.Reg32[i] = {IrReg32, {i, 0, 0, 0}};
        set.Reg8[i] = {IrReg8, {i, 0, 0, 0}};
        set.Fp[i] = {IrFpReg, {i, 0, 0, 0}};
        set.Mmx[i] = {IrMmxReg, {i, 0, 0, 0}};
    }
    return set;
}

}  // namespace

const RegisterOperandNodeSet RegisterOperandNodes = MakeRegisterNodes();

// A rewound pool has no output bound: a generation that never set one
// cannot emit, rather than emitting against the last one's.
void ResetNodePool(GLContext* gc) {
    CodegenState& cg = gc->CodegenState;
    // Rewinding erases nothing: a node pointer kept from an earlier generation will alias a new
    // node once the pool reaches it again.
    cg.NodePoolNext = &gc->NodePool[0];
    cg.OutputEnd = nullptr;
    cg.GenerationFailed = 0;
}

void BeginCodeGeneration(GLContext* gc, uint8_t* out, uint8_t* end) {
    ResetNodePool(gc);
    CodegenState& cg = gc->CodegenState;
    cg.OutputEnd = end;
    // Must follow ResetNodePool, which clears both the bound and this flag. An empty range (out ==
    // end) is accepted here.
    cg.GenerationFailed = out == nullptr || end == nullptr || end < out;
}

IRNode* NewNode(GLContext* gc, uint32_t kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    CodegenState& cg = gc->CodegenState;
    // The lower bound also catches a pool pointer that is still null. The pool never grows, so
    // callers must expect null.
    if (cg.NodePoolNext < &gc->NodePool[0] || cg.NodePoolNext >= &gc->NodePool[0] + NodePoolSize) {
        FailCodeGeneration(gc);
        return nullptr;
    }
    // All four words are overwritten, so a reused node keeps nothing: a new label starts with an
    // empty fix-up list and no address.
    IRNode* n = cg.NodePoolNext++;
    *n = {kind, {w0, w1, w2, w3}};
    return n;
}

IRNode* NewImmNode(GLContext* gc, uint32_t value) { return NewNode(gc, IrImm, value); }
// Word 0 picks the width BindLabel patches: 1 for four-byte displacements, 0 for one-byte ones.
IRNode* NewLabelNode(GLContext* gc) { return NewNode(gc, IrLabel, 1); }
IRNode* NewShortLabelNode(GLContext* gc) { return NewNode(gc, IrLabel, 0); }

IRNode* NewMemNode(GLContext* gc, IRNode* displacement, IRNode* base, IRNode* index, uint32_t scale) {
    // A null base or index is stored as word 0.
    return NewNode(gc, IrMem, NodeWord(displacement), scale, NodeWord(base), NodeWord(index));
}

IRNode* NewBaseDispMemNode(GLContext* gc, IRNode* displacement, IRNode* base) {
    return NewMemNode(gc, displacement, base, nullptr, 1);
}

IRNode* NewInsnNode(GLContext* gc, uint32_t opcode, IRNode* first, IRNode* second) {
    return NewNode(gc, IrInsn, opcode, NodeWord(first), NodeWord(second));
}

void BindLabel(GLContext* gc, IRNode* label, uint8_t* address) {
    if (!label || label->Kind != IrLabel || !address) {
        FailCodeGeneration(gc);
        return;
    }
    label->Words[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    for (IRNode* f = WordNode(label->Words[1]); f; f = WordNode(f->Words[1])) {
        uint8_t* field = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(f->Words[2]));
        int32_t d = static_cast<int32_t>(address - field);
        if (f->Words[0]) {
            // Displacements count from the end of the field: with the field at 100h and the label
            // at 120h, d is 20h and 1Ch is stored, low byte first.
            int32_t rel = d - 4;
            for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(static_cast<uint32_t>(rel) >> (8 * i));
        } else if (d - 1 < -128 || d - 1 > 127) {
            // A short jump that cannot reach would land anywhere.
            FailCodeGeneration(gc);
        } else {
            // Here d lies in -127..128; 128 stores 7Fh, while 129 has already failed the
            // generation.
            field[0] = static_cast<uint8_t>(d - 1);
        }
    }
}
