// The encoder writes each instruction into a small buffer first, so an
// instruction that does not fit the output, or cannot be encoded, leaves the
// output untouched.
#include "codegen/x86_encoder.h"

#include <cstring>

namespace {

// Collects one instruction. An x86 instruction has at most 15 bytes, so the array suffices; a byte
// too many sets bad instead of overrunning it. Once set, bad stays set, so the parts can be
// written in a row and tested once at the end.
struct Code {
    uint8_t bytes[16];
    uint32_t n = 0;
    bool bad = false;
    void Byte(uint32_t b) {
        if (n < sizeof bytes) bytes[n++] = static_cast<uint8_t>(b);
        else bad = true;
    }
    // Values are stored low byte first, with Byte cutting off the upper bits: Dword(0x12345678)
    // gives 78 56 34 12.
    void Word(uint32_t w) { Byte(w), Byte(w >> 8); }
    void Dword(uint32_t d) { Word(d), Word(d >> 16); }
};

// Null gives false, and a register number above 7 makes the operand unusable. The encoders can
// therefore test optional operands directly and put the number into a 3-bit field without masking.
bool Is(const IRNode* n, uint32_t kind) {
    bool isRegister = kind == IrReg8 || kind == IrReg32 || kind == IrFpReg || kind == IrMmxReg;
    return n && n->Kind == kind && (!isRegister || n->Words[0] < 8);
}
bool IsReg32(const IRNode* n) { return Is(n, IrReg32); }
bool IsReg8(const IRNode* n) { return Is(n, IrReg8); }
bool IsFp(const IRNode* n) { return Is(n, IrFpReg); }
bool IsMmx(const IRNode* n) { return Is(n, IrMmxReg); }
bool IsMem(const IRNode* n) { return Is(n, IrMem); }
bool IsImm(const IRNode* n) { return Is(n, IrImm); }
bool IsLabel(const IRNode* n) { return Is(n, IrLabel); }
bool IsRm32(const IRNode* n) { return IsReg32(n) || IsMem(n); }
bool IsRm8(const IRNode* n) { return IsReg8(n) || IsMem(n); }
// Num and Imm read the node unchecked, so its kind must have been tested first.
uint32_t Num(const IRNode* n) { return n->Words[0]; }
int32_t Imm(const IRNode* n) { return static_cast<int32_t>(n->Words[0]); }
// Leaves out -128, which then takes the 32-bit displacement; that is longer but equally valid.
bool Fits8(int32_t v) { return v > -128 && v < 128; }

// Register (8-, 32-bit or MMX, encoded alike) or memory operand.
void ModRM(Code& c, uint32_t reg, const IRNode* op) {
    // reg is either a register number or the opcode extension digit of the instruction; both go
    // into bits 3 to 5.
    reg &= 7;
    if (IsReg32(op) || IsReg8(op) || IsMmx(op)) {
        c.Byte(0xC0 | reg << 3 | Num(op));
        return;
    }
    if (!IsMem(op)) {
        c.bad = true;
        return;
    }
    // A memory node holds displacement, scale, base and index in words 0 to 3; a null
    // displacement, base or index means that part is absent.
    const IRNode* dispNode = WordNode(op->Words[0]);
    const IRNode* base = WordNode(op->Words[2]);
    const IRNode* index = WordNode(op->Words[3]);
    uint32_t scale = op->Words[1];
    // ESP cannot be an index, because index code 4 in a SIB byte means that there is none.
    if ((dispNode && !IsImm(dispNode)) || (base && !IsReg32(base)) || (index && !IsReg32(index)) ||
        (index && Num(index) == Esp)) {
        c.bad = true;
        return;
    }
    // Code 4 marks an invalid scale. It matters only with an index, so a plain address may carry
    // any scale.
    uint32_t scaleCode = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : scale == 8 ? 3 : 4;
    if (index && scaleCode == 4) {
        c.bad = true;
        return;
    }
    int32_t disp = dispNode ? Imm(dispNode) : 0;
    // Mode 0 with register code 5 means a bare 32-bit address in 32-bit code.
    if (!base && !index) {
        c.Byte(0x05 | reg << 3);
        c.Dword(static_cast<uint32_t>(disp));
        return;
    }
    if (!index) {
        uint32_t b = Num(base);
        // Mode 0 with EBP would be read as a bare address, so [ebp] is written with a displacement
        // byte of 0 instead.
        if (disp == 0 && b != Ebp) {
            c.Byte(reg << 3 | b);
            if (b == Esp) c.Byte(0x24);
            return;
        }
        uint32_t mod = Fits8(disp) ? 0x40 : 0x80;
        c.Byte(mod | reg << 3 | b);
        // Register code 4 announces a SIB byte, so ESP as base needs 0x24, which says base ESP and
        // no index. For reg 0, [esp+8] becomes 44 24 08.
        if (b == Esp) c.Byte(0x24);
        if (mod == 0x40) c.Byte(static_cast<uint32_t>(disp));
        else c.Dword(static_cast<uint32_t>(disp));
        return;
    }
    uint32_t sib = scaleCode << 6 | Num(index) << 3;
    // Mode 0 with SIB base code 5 means no base and a 32-bit displacement, so the displacement is
    // written in full even when it is 0.
    if (!base) {
        c.Byte(0x04 | reg << 3);
        c.Byte(sib | 5);
        c.Dword(static_cast<uint32_t>(disp));
        return;
    }
    uint32_t b = Num(base);
    // The EBP exception holds here as well: a zero displacement is left out only for other bases.
    // For reg 0, [eax+ecx*4] gives mode 0 and the bytes 04 88.
    uint32_t mod = disp == 0 && b != Ebp ? 0x00 : Fits8(disp) ? 0x40 : 0x80;
    c.Byte(mod | reg << 3 | 4);
    c.Byte(sib | b);
    if (mod == 0x40) c.Byte(static_cast<uint32_t>(disp));
    else if (mod == 0x80) c.Dword(static_cast<uint32_t>(disp));
}

// The arithmetic group and test: immOp /digit with an immediate, rmFromReg
// with a register source, regFromRm (0: none) with a memory source; each one
// less with 8-bit registers. Only cmp (81 /7) has a short immediate form.
void Alu(Code& c, uint32_t immOp, uint32_t regFromRm, uint32_t rmFromReg, uint32_t digit, const IRNode* dst,
         const IRNode* src) {
    // Digit 7 alone does not identify cmp, so the opcode is checked too. For cmp eax, 5 this gives
    // 83 F8 05, while add eax, 5 takes the long form 81 C0 05 00 00 00.
    bool shortImm = immOp == 0x81 && digit == 7;
    bool byteDst = IsReg8(dst);
    if (!IsReg32(dst) && !byteDst && !IsMem(dst)) {
        c.bad = true;
    } else if (IsImm(src)) {
        if (shortImm && !byteDst && Imm(src) >= -128 && Imm(src) <= 127) {
            c.Byte(0x83), ModRM(c, digit, dst), c.Byte(static_cast<uint32_t>(Imm(src)));
        } else if (byteDst) {
            // Both signed and unsigned spellings of a byte are accepted: -1 and 255 both store FF.
            if (Imm(src) < -128 || Imm(src) > 255) c.bad = true;
            c.Byte(immOp - 1), ModRM(c, digit, dst), c.Byte(static_cast<uint32_t>(Imm(src)));
        } else {
            // A memory destination also lands here, so an immediate written to memory is a 32-bit
            // operation.
            c.Byte(immOp), ModRM(c, digit, dst), c.Dword(static_cast<uint32_t>(Imm(src)));
        }
    } else if (IsReg32(src) || IsReg8(src)) {
        // The widths must agree; memory takes the width of the register.
        if (IsReg8(src) ? IsReg32(dst) : byteDst) c.bad = true;
        c.Byte(IsReg8(src) ? rmFromReg - 1 : rmFromReg), ModRM(c, Num(src), dst);
    } else if (IsMem(src) && !IsMem(dst) && regFromRm) {
        // Two memory operands cannot be encoded, and an instruction without a memory source form
        // passes 0 for regFromRm.
        c.Byte(byteDst ? regFromRm - 1 : regFromRm), ModRM(c, Num(dst), src);
    } else {
        c.bad = true;
    }
}

// Short opcodes indexed by op - IrJa, so the order must follow the enumeration from IrJa to IrJns.
const uint8_t JccOpcodes[14] = {0x77, 0x73, 0x72, 0x76, 0x7D, 0x7C, 0x7E, 0x7F, 0x74, 0x75, 0x70, 0x71, 0x78, 0x79};

// rmFromReg is the opcode with a register source; adding 2 gives the opposite direction, as 0x39
// becomes 0x3B for cmp.
struct AluRow {
    uint32_t digit, rmFromReg;
};
// IrCmp .. IrXor in opcode order; IrImul and IrIdiv sit in between.
const AluRow AluRows[] = {{7, 0x39}, {0, 0x01}, {2, 0x11}, {0, 0}, {0, 0}, {5, 0x29}, {3, 0x19}, {4, 0x21}, {1, 0x09}, {6, 0x31}};

// x87 rows: the st(i) form (first byte, base of the second; 0: none) and the
// memory form (opcode, digit; 0: none).
struct FpRow {
    uint32_t regOp, regBase, memOp, memDigit;
};
// Indexed by op - IrFld, so a row must move together with its enumerator.
const FpRow FpRows[] = {
    {0xD9, 0xC0, 0xD9, 0}, {0, 0, 0xDB, 0},       {0, 0, 0xDF, 5},       {0xD9, 0xC8, 0, 0},
    {0xDD, 0xD0, 0xD9, 2}, {0xDD, 0xD8, 0xD9, 3}, {0xDD, 0xD8, 0xDD, 3}, {0, 0, 0xDB, 3},
    {0, 0, 0xDB, 2},       {0, 0, 0xDF, 7},       {0xD8, 0xC8, 0xD8, 1}, {0xDE, 0xC8, 0, 0},
    {0xD8, 0xC0, 0xD8, 0}, {0xDE, 0xC0, 0, 0},    {0xD8, 0xE0, 0xD8, 4}, {0xD8, 0xF8, 0xD8, 7},
    {0xD8, 0xF0, 0xD8, 6},
};  // IrFld .. IrFdiv

// MMX two-operand opcodes of IrPackssdw .. IrPxor (0 for the shifts).
const uint8_t MmxOps[] = {0x6B, 0x63, 0x67, 0xF2, 0xF3, 0xF1, 0xE2, 0, 0xE1, 0xD2, 0xD3, 0xD1,
                          0x68, 0x6A, 0x69, 0x60, 0x62, 0x61, 0xFC, 0xFE, 0xEC, 0xED, 0xDC, 0xDD,
                          0xFD, 0xDB, 0xDF, 0x74, 0x76, 0x75, 0x64, 0x65, 0x66, 0xF5, 0xE5, 0xD5,
                          0xF8, 0xF9, 0xFA, 0xE8, 0xE9, 0xD8, 0xD9, 0xEB, 0xEF};
// Shifts by an immediate: opcode and digit, IrPslld .. IrPsrlw.
const uint8_t MmxShiftImm[][2] = {{0x72, 6}, {0x73, 6}, {0x71, 6}, {0x72, 4}, {0, 0},
                                  {0x71, 4}, {0x72, 2}, {0x73, 2}, {0x71, 2}};

// A jump to a label: the short form when the label is placed near or, for a
// forward one, allowed short; fix-up wanted for a forward field.
struct JumpField {
    uint32_t offset = 0;  // of the field in the instruction
    uint32_t wide = 0;
    bool pending = false;
};

JumpField Jump(Code& c, const uint8_t* at, const IRNode* label, uint32_t shortOp, uint32_t nearOp1, uint32_t nearOp2,
               bool mayShortForward) {
    JumpField f;
    // Word 2 of a label is its address once placed, and 0 before that.
    uint32_t bound = label->Words[2];
    if (bound) {
        // The distance is taken from the start of this instruction, while the processor counts
        // from its end; both forms below correct for that.
        int32_t d = static_cast<int32_t>(bound - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)));
        if (shortOp && d > -127 && d < 127) {
            // The short form is 2 bytes long, so a target 10 bytes back has d = -10 and stores
            // -12.
            c.Byte(shortOp), c.Byte(static_cast<uint32_t>(d - 2));
        } else {
            if (nearOp1) c.Byte(nearOp1);
            c.Byte(nearOp2);
            // c.n counts the opcode bytes so far and 4 the field itself. A target 200 bytes back
            // stores -206 after a two-byte opcode and -205 after a one-byte one.
            c.Dword(static_cast<uint32_t>(d - static_cast<int32_t>(c.n) - 4));
        }
        return f;
    }
    f.pending = true;
    // The target is not known yet, so the size is chosen on the label's word alone, and the zero
    // field is filled in later.
    if (mayShortForward && shortOp) {
        c.Byte(shortOp), c.Byte(0);
        f.offset = c.n - 1;
    } else {
        if (nearOp1) c.Byte(nearOp1);
        c.Byte(nearOp2);
        f.offset = c.n;
        f.wide = 1;
        c.Dword(0);
    }
    return f;
}

// Writes an encoded instruction at out when it fits the generation's bound,
// recording the fix-up of a pending jump; else fails the generation.
uint8_t* Commit(GLContext* gc, uint8_t* out, const Code& c, const JumpField& jump, const IRNode* label) {
    CodegenState& cg = gc->CodegenState;
    // The bound is exclusive, so an instruction may end exactly at OutputEnd. After a failure each
    // further call returns out unmoved, which lets a caller emit a whole sequence and test for
    // failure at the end.
    if (cg.GenerationFailed || c.bad || c.n == 0 || !out || !cg.OutputEnd || out > cg.OutputEnd ||
        c.n > static_cast<uint32_t>(cg.OutputEnd - out)) {
        FailCodeGeneration(gc);
        return out;
    }
    if (jump.pending) {
        // Fix-ups form a list headed by the label's word 1, newest first; each records the field's
        // width and its address in the output. The node is made before any byte is copied, so
        // without one neither the label nor the output changes.
        IRNode* f = NewNode(gc, IrLabel, jump.wide, label->Words[1], NodeWord(reinterpret_cast<IRNode*>(out + jump.offset)));
        if (!f) return out;
        const_cast<IRNode*>(label)->Words[1] = NodeWord(f);
    }
    memcpy(out, c.bytes, c.n);
    return out + c.n;
}

}  // namespace

// Works without a context and so without an output bound: the caller must have room for up to 6
// bytes, a ModRM byte, a SIB byte and a 32-bit displacement. Null means the operand cannot be
// encoded, and nothing was written.
uint8_t* EncodeModRM(uint8_t* out, uint32_t regField, const IRNode* operand) {
    Code c;
    if (IsMmx(operand)) return nullptr;
    ModRM(c, regField, operand);
    if (c.bad) return nullptr;
    memcpy(out, c.bytes, c.n);
    return out + c.n;
}

// Has no output bound either; the longest result is 11 bytes, an opcode, 6 bytes of operand and a
// 32-bit immediate.
uint8_t* EncodeAluInsn(uint8_t* out, uint32_t immOpcode, uint32_t regFromRmOpcode, uint32_t rmFromRegOpcode,
                       uint32_t digit, const IRNode* destination, const IRNode* source) {
    Code c;
    Alu(c, immOpcode, regFromRmOpcode, rmFromRegOpcode, digit, destination, source);
    if (c.bad || !out) return nullptr;
    memcpy(out, c.bytes, c.n);
    return out + c.n;
}

// The near form is 0F followed by the short opcode plus 0x10, so 74 becomes 0F 84. A bad label or
// opcode fails the generation in Commit, before the label is touched.
uint8_t* EncodeJcc(GLContext* gc, uint8_t* out, uint32_t shortOpcode, IRNode* label) {
    Code c;
    JumpField jump;
    if (IsLabel(label) && shortOpcode >= 0x70 && shortOpcode <= 0x7F)
        jump = Jump(c, out, label, shortOpcode, 0x0F, shortOpcode + 0x10, label->Words[0] == 0);
    else c.bad = true;
    return Commit(gc, out, c, jump, label);
}

// Picks the encoding from the operation and the kinds of its operands, builds it in c and hands it
// to Commit. The range tests depend on the order of the enumerators, and operands that fit no form
// set c.bad, which fails the whole generation.
uint8_t* EmitInsn(GLContext* gc, uint8_t* out, IRNode* node) {
    CodegenState& cg = gc->CodegenState;
    if (cg.GenerationFailed || !out || !node || node->Kind != IrInsn) {
        FailCodeGeneration(gc);
        return out;
    }
    uint32_t op = node->Words[0];
    const IRNode* a = WordNode(node->Words[1]);
    const IRNode* b = WordNode(node->Words[2]);
    Code c;
    JumpField jump;
    const IRNode* label = nullptr;

    if (op == IrMov) {
        if (IsReg32(a) && IsImm(b)) c.Byte(0xB8 + Num(a)), c.Dword(b->Words[0]);
        else if (IsMem(a) && IsImm(b)) c.Byte(0xC7), ModRM(c, 0, a), c.Dword(b->Words[0]);
        else if (IsReg32(a) && IsRm32(b)) c.Byte(0x8B), ModRM(c, Num(a), b);
        else if (IsMem(a) && IsReg32(b)) c.Byte(0x89), ModRM(c, Num(b), a);
        else if (IsReg8(a) && IsRm8(b)) c.Byte(0x8A), ModRM(c, Num(a), b);
        else if (IsMem(a) && IsReg8(b)) c.Byte(0x88), ModRM(c, Num(b), a);
        else c.bad = true;
    } else if (op >= IrMovsx8 && op <= IrMovzx16) {
        // Indexed by op - IrMovsx8: the two byte forms come first, then the two 16-bit ones, whose
        // source register is given as a 32-bit register.
        static const uint8_t ops[] = {0xBE, 0xB6, 0xBF, 0xB7};
        bool srcOk = op <= IrMovzx8 ? IsRm8(b) : IsRm32(b);
        if (IsReg32(a) && srcOk) c.Byte(0x0F), c.Byte(ops[op - IrMovsx8]), ModRM(c, Num(a), b);
        else c.bad = true;
    } else if (op == IrLea) {
        if (IsReg32(a) && IsMem(b)) c.Byte(0x8D), ModRM(c, Num(a), b);
        else c.bad = true;
    } else if (op >= IrPush && op <= IrDec) {
        // The register forms add the register number to the opcode. For inc and dec that works in
        // 32-bit code only, as 64-bit mode uses 40 to 4F as prefixes.
        static const uint8_t regOps[] = {0x50, 0x58, 0x40, 0x48};
        static const uint8_t memOps[][2] = {{0xFF, 6}, {0x8F, 0}, {0xFF, 0}, {0xFF, 1}};
        uint32_t i = op - IrPush;
        if (op == IrPush && IsImm(a)) c.Byte(0x68), c.Dword(a->Words[0]);
        else if (IsReg32(a)) c.Byte(regOps[i] + Num(a));
        else if (IsMem(a)) c.Byte(memOps[i][0]), ModRM(c, memOps[i][1], a);
        else c.bad = true;
        if (b) c.bad = true;
    } else if (op >= IrJa && op <= IrJns) {
        // EncodeJcc commits the instruction itself, so the Commit at the end must not run for it.
        return EncodeJcc(gc, out, JccOpcodes[op - IrJa], const_cast<IRNode*>(a));
    } else if (op == IrCall || op == IrJmp) {
        if (IsLabel(a)) {
            label = a;
            // A call has no short form, so its short opcode is 0. A forward jmp always reserves a
            // 32-bit field, and only a backward one to a near label becomes short.
            jump = op == IrCall ? Jump(c, out, a, 0, 0, 0xE8, false) : Jump(c, out, a, 0xEB, 0, 0xE9, false);
        } else if (op == IrCall && IsRm32(a)) {
            c.Byte(0xFF), ModRM(c, 2, a);
        } else {
            c.bad = true;
        }
    } else if (op == IrJmpIndirect) {
        if (IsRm32(a)) c.Byte(0xFF), ModRM(c, 4, a);
        else c.bad = true;
    } else if (op == IrRet) {
        c.Byte(0xC3);
    } else if (op == IrRetN) {
        if (IsImm(a) && a->Words[0] <= 0xFFFF) c.Byte(0xC2), c.Word(a->Words[0]);
        else c.bad = true;
    } else if (op == IrImul) {
        // The immediate form has separate source and destination fields; a fills both, so the
        // register is multiplied in place.
        if (IsReg32(a) && IsRm32(b)) c.Byte(0x0F), c.Byte(0xAF), ModRM(c, Num(a), b);
        else if (IsReg32(a) && IsImm(b)) c.Byte(0x69), ModRM(c, Num(a), a), c.Dword(b->Words[0]);
        else c.bad = true;
    } else if (op == IrIdiv) {
        if (IsRm32(a) && !b) c.Byte(0xF7), ModRM(c, 7, a);
        else c.bad = true;
    } else if (op >= IrCmp && op <= IrXor) {
        // IrImul and IrIdiv lie inside this range and have empty rows, so their branches must stay
        // ahead of this one.
        const AluRow& r = AluRows[op - IrCmp];
        Alu(c, 0x81, r.rmFromReg + 2, r.rmFromReg, r.digit, a, b);
    } else if (op >= IrRol && op <= IrSar) {
        static const uint8_t digits[] = {0, 4, 5, 7};
        // Only counts from 1 to 31 on a 32-bit register are encoded; a count of 0 fails the
        // generation instead of being dropped.
        if (IsReg32(a) && IsImm(b) && Imm(b) >= 1 && Imm(b) <= 31)
            c.Byte(0xC1), ModRM(c, digits[op - IrRol], a), c.Byte(b->Words[0]);
        else c.bad = true;
    } else if (op == IrTest) {
        // test has no form with a memory source, so a memory operand has to come first.
        if (IsMem(b)) c.bad = true;
        else Alu(c, 0xF7, 0, 0x85, 0, a, b);
    } else if (op >= IrInt3 && op <= IrNop) {
        static const uint8_t ops[] = {0xCC, 0x9B, 0x66, 0xF3, 0xA5, 0x90};
        c.Byte(ops[op - IrInt3]);
    } else if (op >= IrFld && op <= IrFdiv) {
        // A zero in the row marks a form the instruction lacks, and asking for it fails.
        const FpRow& r = FpRows[op - IrFld];
        // The popping forms name st(0) as their source, or nothing.
        bool srcOk = !b || ((op == IrFmulp || op == IrFaddp) && IsFp(b) && Num(b) == 0);
        if (IsFp(a) && r.regOp && srcOk) c.Byte(r.regOp), c.Byte(r.regBase + Num(a));
        else if (IsMem(a) && r.memOp && !b) c.Byte(r.memOp), ModRM(c, r.memDigit, a);
        else c.bad = true;
    } else if (op == IrFldpi || op == IrFabs || op == IrFchs) {
        c.Byte(0xD9), c.Byte(op == IrFldpi ? 0xEB : op == IrFabs ? 0xE1 : 0xE0);
    } else if (op == IrFldcw || op == IrFnstcw) {
        if (IsMem(a)) c.Byte(0xD9), ModRM(c, op == IrFldcw ? 5 : 7, a);
        else c.bad = true;
    } else if (op == IrFsubp || op == IrFsubrp) {
        if (IsFp(a) && (!b || (IsFp(b) && Num(b) == 0))) c.Byte(0xDE), c.Byte((op == IrFsubp ? 0xE8 : 0xE0) + Num(a));
        else c.bad = true;
    } else if (op == IrFld64 || op == IrFadd64) {
        // The 64-bit variants differ only for memory; with a stack register they are the ordinary
        // fld and fadd.
        if (IsFp(a)) c.Byte(op == IrFld64 ? 0xD9 : 0xD8), c.Byte(0xC0 + Num(a));
        else if (IsMem(a)) c.Byte(op == IrFld64 ? 0xDD : 0xDC), ModRM(c, 0, a);
        else c.bad = true;
    } else if (op == IrRdtsc || op == IrEmms) {
        c.Byte(0x0F), c.Byte(op == IrRdtsc ? 0x31 : 0x77);
    } else if (op == IrMovd) {
        if (IsMmx(a) && IsRm32(b)) c.Byte(0x0F), c.Byte(0x6E), ModRM(c, Num(a), b);
        else if (IsRm32(a) && IsMmx(b)) c.Byte(0x0F), c.Byte(0x7E), ModRM(c, Num(b), a);
        else c.bad = true;
    } else if (op == IrMovq) {
        if (IsMmx(a) && (IsMmx(b) || IsMem(b))) c.Byte(0x0F), c.Byte(0x6F), ModRM(c, Num(a), b);
        else if (IsMem(a) && IsMmx(b)) c.Byte(0x0F), c.Byte(0x7F), ModRM(c, Num(b), a);
        else c.bad = true;
    } else if (op >= IrPackssdw && op <= IrPxor && op != IrUnused87) {
        uint32_t i = op - IrPackssdw;
        bool shift = op >= IrPslld && op <= IrPsrlw;
        // An immediate count needs an opcode and digit of its own, with the shifted register in
        // the operand field. A count in an MMX register or in memory goes through MmxOps like the
        // other operations.
        if (shift && IsMmx(a) && IsImm(b) && b->Words[0] <= 0xFF) {
            const uint8_t* s = MmxShiftImm[op - IrPslld];
            c.Byte(0x0F), c.Byte(s[0]), ModRM(c, s[1], a), c.Byte(b->Words[0]);
        } else if (IsMmx(a) && (IsMmx(b) || IsMem(b))) {
            c.Byte(0x0F), c.Byte(MmxOps[i]), ModRM(c, Num(a), b);
        } else {
            c.bad = true;
        }
    } else {
        c.bad = true;
    }

    return Commit(gc, out, c, jump, label);
}

// Blocks after the first carry a header; their floats start at the next
// 32-byte boundary after it.
struct FloatConstBlock {
    // Links the blocks for the search and for their release; the newest block comes first.
    FloatConstBlock* next;
    int32_t capacity;
};

namespace {

float* AlignedFloats(void* raw) {
    // Rounds up to a multiple of 32: 0x1004 becomes 0x1020, and 0x1020 stays as it is.
    uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t(31);
    return reinterpret_cast<float*>(a);
}
float* BlockFloats(FloatConstBlock* b) { return AlignedFloats(b + 1); }

// First entry among n floats at p with the bits of f.
float* Find(float* p, int32_t n, float f) {
    // Comparing bits keeps 0.0 and -0.0 apart and lets a NaN find its own entry, neither of which
    // == would do.
    for (int32_t i = 0; i < n; ++i)
        if (memcmp(&p[i], &f, sizeof f) == 0) return &p[i];
    return nullptr;
}

// NewFloatConstNode searches this many entries of the first block once the pool has moved on, so
// that block must be set up with the same capacity.
const int32_t FirstFloatBlockCapacity = 1000;

// Starts a new block of twice the capacity, 1000 then 2000 then 4000. Earlier blocks are neither
// moved nor freed, because generated operands hold the addresses of their floats. On failure the
// pool is unchanged.
bool GrowFloatPool(GLContext* gc) {
    ConstantPool& pool = gc->CodegenState.FloatConstPool;
    if (pool.Capacity > (1 << 24)) return false;
    int32_t capacity = pool.Capacity * 2;
    // The extra 32 bytes make room for moving the floats up to their boundary.
    void* raw = gc->Services.Calloc(gc, 1, sizeof(FloatConstBlock) + 32 + size_t(capacity) * sizeof(float));
    if (!raw) return false;
    FloatConstBlock* b = static_cast<FloatConstBlock*>(raw);
    b->next = gc->CodegenState.FloatConstMoreBlocks;
    b->capacity = capacity;
    gc->CodegenState.FloatConstMoreBlocks = b;
    pool.Block = BlockFloats(b);
    pool.Capacity = capacity;
    // Count covers the current block only, so it starts again at 0.
    pool.Count = 0;
    return true;
}

}  // namespace

// Returns an absolute memory operand for the value as a float, reusing an entry with the same
// bits. Doubles that round to the same float share one entry.
IRNode* NewFloatConstNode(GLContext* gc, double value) {
    CodegenState& cg = gc->CodegenState;
    ConstantPool& pool = cg.FloatConstPool;
    if (!pool.Block || !pool.RawBlock) {
        FailCodeGeneration(gc);
        return nullptr;
    }
    // Compared as stored, so a value regenerated later finds its entry.
    float f = static_cast<float>(value);
    float* current = static_cast<float*>(pool.Block);
    float* first = AlignedFloats(pool.RawBlock);
    // The current block is filled up to Count; the pool leaves a block only when it is full, so
    // the others are searched to their capacity.
    float* hit = Find(first, first == current ? pool.Count : FirstFloatBlockCapacity, f);
    for (FloatConstBlock* b = cg.FloatConstMoreBlocks; b && !hit; b = b->next)
        hit = Find(BlockFloats(b), BlockFloats(b) == current ? pool.Count : b->capacity, f);
    if (!hit) {
        // A full block whose successor could not be had earlier.
        if (pool.Count >= pool.Capacity && !GrowFloatPool(gc)) {
            FailCodeGeneration(gc);
            return nullptr;
        }
        hit = static_cast<float*>(pool.Block) + pool.Count;
        *hit = f;
        // A failure here is harmless to this constant, which is already stored; the next new value
        // tries to grow again.
        if (++pool.Count == pool.Capacity) GrowFloatPool(gc);
    }
    IRNode* disp = NewImmNode(gc, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hit)));
    return disp ? NewMemNode(gc, disp, nullptr, nullptr, 1) : nullptr;
}

// Releases the added blocks only, not the first one, which is not on the list. Code that reads
// constants from them must not run afterwards.
void FreeFloatConstBlocks(GLContext* gc) {
    CodegenState& cg = gc->CodegenState;
    while (FloatConstBlock* b = cg.FloatConstMoreBlocks) {
        // The link has to be read before the block that holds it is freed.
        cg.FloatConstMoreBlocks = b->next;
        gc->Services.Free(gc, b);
    }
}
