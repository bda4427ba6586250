// The code generator's node form and x86 encoder: instructions checked
// against the GNU assembler and disassembler, the short and long forms the
// encoder chooses, labels and fix-ups, the float constant pool, the bounds
// of a generation, and small procedures run from executable memory that is
// never writable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/code_memory.h"
#include "codegen/ir_nodes.h"
#include "codegen/x86_encoder.h"

namespace {

// Lies outside the register numbers 0 to 7, so it can stand for an absent base or index without
// clashing with eax, which is number 0.
const uint32_t NoBase = 0xFFFFFFFF;

// Fixture that gives each test a zeroed context, a constant pool and a generation bounded by a
// byte buffer. Begin starts a generation, Emit builds an instruction node and moves the write
// position by what the encoder wrote, and Bytes returns the result for comparison. The members are
// public because the case tables below hold plain lambdas that receive the fixture as an argument.
class Codegen : public ::testing::Test {
public:
    GLContext* gc = nullptr;
    // The 0xEE fill shows which bytes were never written. Begin does not renew it, so a test that
    // checks for 0xEE relies on nothing having been emitted at that place earlier in the same
    // test.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65536, 0xEE);
    // Write position of the current generation. The encoder returns the position after the
    // instruction, or the same position when the generation has failed, so it can be assigned
    // without a check.
    uint8_t* out = nullptr;
    // Opcodes handed to Emit, also those whose encoding fails. The assembler comparison reads it
    // at the end to find opcodes its table leaves out.
    std::set<uint32_t> opcodesUsed;

    void SetUp() override {
        // Zeroed memory is the starting state the tests build on; only the allocator services, the
        // first constant block and the generation are set up on top of it.
        gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        gc->Services.Alloc = [](GLContext*, size_t n) { return malloc(n); };
        gc->Services.Calloc = [](GLContext*, size_t n, size_t s) { return calloc(n, s); };
        gc->Services.Free = [](GLContext*, void* p) { free(p); };
        // The first block as the context makes it: 1000 floats on a 32-byte boundary.
        ConstantPool& pool = gc->CodegenState.FloatConstPool;
        // 1000 floats take 4000 bytes and rounding the start up to 32 skips at most 31, so 4032
        // bytes are enough for any raw address.
        pool.RawBlock = calloc(1, 4032);
        // Rounds up to the next multiple of 32: 0x1010 + 31 = 0x102F, and clearing the low five
        // bits gives 0x1020. RawBlock keeps the address that calloc returned, because only that
        // one may be passed to free.
        pool.Block = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(pool.RawBlock) + 31) & ~uintptr_t(31));
        pool.Capacity = 1000;
        Begin();
    }
    void TearDown() override {
        // The context goes last, since both releases before it still read the pool through gc.
        FreeFloatConstBlocks(gc);
        free(gc->CodegenState.FloatConstPool.RawBlock);
        free(gc);
    }
    // Restarts at the head of the buffer with room for the given number of bytes. The nodes of the
    // earlier generation are reused and its failure is forgotten, while stored float constants
    // stay. A small room lets a test reach the bound after a few bytes.
    void Begin(size_t room = 65536) {
        out = buffer.data();
        BeginCodeGeneration(gc, out, out + room);
    }
    // Meaningful only while out points into buffer. The tests that run their code move out into
    // other memory and use neither this nor Bytes.
    size_t Offset() const { return size_t(out - buffer.data()); }

    // The cast keeps the two's complement bits, so -128 is stored as 0xFFFFFF80 and the encoder
    // can still see that it fits a signed byte.
    IRNode* Imm(int32_t v) { return NewImmNode(gc, static_cast<uint32_t>(v)); }
    // [base + index*scale + disp]; base or index NoBase for none, hasDisp false for no displacement.
    IRNode* Mem(uint32_t base, int32_t disp, bool hasDisp = true, uint32_t index = NoBase, uint32_t scale = 1) {
        // An absent part is passed as a null node, which differs from a zero displacement:
        // Mem(Ebp, 0, false) has no displacement node at all, while Mem(Ebp, 0) carries an
        // immediate of 0.
        return NewMemNode(gc, hasDisp ? Imm(disp) : nullptr, base == NoBase ? nullptr : Reg32Node(base),
                          index == NoBase ? nullptr : Reg32Node(index), scale);
    }
    // With neither base nor index the displacement is the whole address. The trip through int32_t
    // keeps all 32 bits, also for addresses from 0x80000000 up.
    IRNode* Abs(uint32_t address) { return Mem(NoBase, int32_t(address)); }
    void Emit(uint32_t op, IRNode* a = nullptr, IRNode* b = nullptr) {
        opcodesUsed.insert(op);
        out = EmitInsn(gc, out, NewInsnNode(gc, op, a, b));
    }
    // Bytes from the given offset up to the write position; a test passes the offset noted before
    // an instruction to look at that instruction alone.
    std::vector<uint8_t> Bytes(size_t from = 0) const {
        return std::vector<uint8_t>(buffer.begin() + long(from), buffer.begin() + long(Offset()));
    }
};

// ---- the GNU tools as an oracle -------------------------------------------

bool HaveBinutils() { return system("as --version >/dev/null 2>&1 && objdump --version >/dev/null 2>&1") == 0; }

// Owns a temporary directory for as long as it is in scope. It is passed on by reference, since a
// copy would remove the same directory a second time.
struct TempDir {
    std::string path;
    TempDir() {
        // Has to be a writable array, because mkdtemp replaces the six X characters in place. If
        // that fails the path stays empty and the destructor has nothing to remove.
        char name[] = "/tmp/codegen-test-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        if (!path.empty()) (void)system(("rm -rf " + path).c_str());
    }
};

// Returns what the command prints on standard output. Error output is included only if the command
// redirects it, the exit status is not reported, and a pipe that cannot be opened gives an empty
// string.
std::string RunCommand(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        // A line longer than the array arrives in several pieces, which are appended one after the
        // other, so nothing is cut off.
        char line[512];
        while (fgets(line, sizeof line, p)) text += line;
        pclose(p);
    }
    return text;
}

// Turns each run of white space into one space and drops it at both ends, so that the column
// padding of the disassembler does not count: "mov    eax,ebx " becomes "mov eax,ebx".
std::string Squeeze(const std::string& s) {
    std::string r;
    for (char c : s) {
        // isspace is undefined for negative values, which a plain char can hold; hence the cast.
        if (isspace(static_cast<unsigned char>(c))) {
            if (!r.empty() && r.back() != ' ') r += ' ';
        } else {
            r += c;
        }
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// One disassembled instruction, with its offset from the start of the code and its text after
// Squeeze.
struct Line {
    size_t offset;
    std::string text;
};

// objdump's instruction lines: offset, bytes, text.
std::vector<Line> ParseDisassembly(const std::string& dump, std::vector<size_t>* groupStarts = nullptr) {
    // When groupStarts is given, it receives for each "eN" label the index of the instruction that
    // follows. The instructions of case i are then those from groupStarts[i] up to groupStarts[i +
    // 1].
    std::vector<Line> lines;
    std::istringstream in(dump);
    std::string l;
    // Wants an offset, a tab, hex bytes, a second tab and the text. The callers ask for 16 bytes a
    // line, and an x86 instruction has at most 15, so an instruction is never continued on a line
    // of bytes alone.
    std::regex insn(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$)");
    std::regex group(R"(^[0-9a-f]+ <e[0-9]+>:$)");
    std::smatch m;
    while (std::getline(in, l)) {
        // The label comes before its instructions, so the number of lines collected so far is the
        // index of its first one.
        if (groupStarts && std::regex_match(l, group)) groupStarts->push_back(lines.size());
        else if (std::regex_match(l, m, insn)) lines.push_back({std::stoul(m[1], nullptr, 16), Squeeze(m[2])});
    }
    return lines;
}

// Disassembly of bytes, as i386 code starting at offset 0.
std::vector<Line> Disassemble(const TempDir& dir, const std::vector<uint8_t>& bytes) {
    std::string bin = dir.path + "/ours.bin";
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before objdump opens it on the next line.
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    // A raw binary has no sections marked as code and no symbols, so -D is needed, the machine has
    // to be named, and no group labels appear in the dump.
    return ParseDisassembly(RunCommand("objdump -D -b binary -m i386 -M intel --insn-width=16 " + bin));
}

// ---- the table against the assembler ---------------------------------------

struct AsmCase {
    std::string text;  // Intel syntax, one instruction (or a prefix and one)
    // Run only after the whole table is collected, so that the offset of each entry can be noted
    // just before its bytes are written.
    std::function<void()> build;
};

// Ordered by x86 register number, so R32[r] is the name of Reg32Node(r).
const char* R32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
// As byte registers the numbers 4 to 7 are the high halves of the first four registers:
// Reg8Node(4) is ah and Reg8Node(7) is bh, not parts of esp or edi.
const char* R8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};

// The text counterpart of Mem, taking the same arguments so that both sides of a table entry come
// from one set of values. For example, esi, -0x90 and index ecx with scale 2 give
// "[esi+ecx*2-0x90]".
std::string MemText(uint32_t base, int32_t disp, bool hasDisp, uint32_t index = NoBase, uint32_t scale = 1) {
    std::string s = "[";
    if (base != NoBase) s += R32[base];
    if (index != NoBase) s += std::string(base != NoBase ? "+" : "") + R32[index] + "*" + std::to_string(scale);
    // A displacement is also written when there is neither base nor index, so the brackets are
    // never empty.
    if (hasDisp || (base == NoBase && index == NoBase)) {
        char d[32];
        // A bare address is printed unsigned. Beside a register the sign is written separately,
        // and the negation is done in 64 bits because the lowest 32-bit value has no positive
        // counterpart.
        if (base == NoBase && index == NoBase) snprintf(d, sizeof d, "0x%x", uint32_t(disp));
        else snprintf(d, sizeof d, "%s0x%x", disp < 0 ? "-" : "+", disp < 0 ? uint32_t(-int64_t(disp)) : uint32_t(disp));
        s += d;
    }
    return s + "]";
}

// Each entry states one instruction twice, as text for the GNU assembler and as nodes for our
// encoder, and both results go through the same disassembler. Texts are compared instead of bytes
// because one instruction can have several encodings: for "add eax, 0x5" the assembler picks a
// one-byte immediate and our encoder four bytes, yet both read the same.
TEST_F(Codegen, EncoderAgreesWithTheGnuAssemblerOnEveryOpcodeRegisterAndAddressingForm) {
    if (!HaveBinutils()) GTEST_SKIP() << "GNU as/objdump not installed (tools/setup.sh installs binutils)";
    std::vector<AsmCase> cases;
    auto add = [&](std::string text, std::function<void()> build) { cases.push_back({std::move(text), std::move(build)}); };
    auto mem = [&](uint32_t b, int32_t d, bool hd = true, uint32_t i = NoBase, uint32_t s = 1) {
        // Returns a function that makes the node, so the node is created when its entry is emitted
        // and not while the table is being filled.
        return [=, this] { return Mem(b, d, hd, i, s); };
    };
    // Needs all 32 bits and has four different bytes, so a truncated or reordered field shows up
    // in the text.
    const uint32_t A = 0x12345678;

    // Every register in its short and ModRM forms.
    for (uint32_t r = 0; r < 8; ++r) {
        std::string n = R32[r], b = R8[r];
        add("mov " + n + ", 0x12345678", [=, this] { Emit(IrMov, Reg32Node(r), Imm(int32_t(A))); });
        // Adding 3 modulo 8 pairs every register with a different one, as 6 with 1, so swapped
        // operands cannot go unnoticed. The 8-bit case below does the same with 5.
        add("mov " + n + ", " + R32[(r + 3) & 7], [=, this] { Emit(IrMov, Reg32Node(r), Reg32Node((r + 3) & 7)); });
        add("mov dword ptr [ebx+0x10], " + n, [=, this] { Emit(IrMov, Mem(Ebx, 0x10), Reg32Node(r)); });
        add("mov " + b + ", byte ptr [ecx]", [=, this] { Emit(IrMov, Reg8Node(r), Mem(Ecx, 0, false)); });
        add("mov byte ptr [edx+0x8], " + b, [=, this] { Emit(IrMov, Mem(Edx, 8), Reg8Node(r)); });
        add("mov " + b + ", " + R8[(r + 5) & 7], [=, this] { Emit(IrMov, Reg8Node(r), Reg8Node((r + 5) & 7)); });
        add("push " + n, [=, this] { Emit(IrPush, Reg32Node(r)); });
        add("pop " + n, [=, this] { Emit(IrPop, Reg32Node(r)); });
        add("inc " + n, [=, this] { Emit(IrInc, Reg32Node(r)); });
        add("dec " + n, [=, this] { Emit(IrDec, Reg32Node(r)); });
        add("fld st(" + std::to_string(r) + ")", [=, this] { Emit(IrFld, FpNode(r)); });
        add("movd mm" + std::to_string(r) + ", " + n, [=, this] { Emit(IrMovd, MmxNode(r), Reg32Node(r)); });
        add("movq mm" + std::to_string(r) + ", mm" + std::to_string(7 - r),
            [=, this] { Emit(IrMovq, MmxNode(r), MmxNode(7 - r)); });
    }
    // Addressing: every base with each displacement size, every index and scale.
    const int32_t disps[] = {0x10, -0x10, 0x7F, 0x80, -0x7F, -0x80, 0x12345, -0x12345};
    // The loop takes in the two special bases: esp needs a SIB byte, and ebp has no form without a
    // displacement, so a zero one must be written for it.
    for (uint32_t base = 0; base < 8; ++base) {
        add(std::string("mov eax, dword ptr ") + MemText(base, 0, false),
            [=, this] { Emit(IrMov, Reg32Node(Eax), Mem(base, 0, false)); });
        for (int32_t d : disps)
            add("mov eax, dword ptr " + MemText(base, d, true),
                [=, this] { Emit(IrMov, Reg32Node(Eax), Mem(base, d)); });
    }
    for (uint32_t index = 0; index < 8; ++index) {
        // In a SIB byte the index number 4 means no index, so esp cannot be scaled; a later test
        // checks that the encoder refuses it.
        if (index == Esp) continue;
        for (uint32_t scale : {1u, 2u, 4u, 8u}) {
            // An ordinary base, the two special ones and none at all. The casts give the list a
            // single element type, which a braced list in a range-based loop needs.
            for (uint32_t base : {uint32_t(Ebx), uint32_t(Esp), uint32_t(Ebp), NoBase})
                add("lea edx, " + MemText(base, 0, false, index, scale),
                    [=, this] { Emit(IrLea, Reg32Node(Edx), Mem(base, 0, false, index, scale)); });
            for (int32_t d : {0x40, -0x90})
                add("lea edx, " + MemText(Esi, d, true, index, scale),
                    [=, this] { Emit(IrLea, Reg32Node(Edx), Mem(Esi, d, true, index, scale)); });
        }
    }
    add("lea ecx, [esp+0x24]", [=, this] { Emit(IrLea, Reg32Node(Ecx), Mem(Esp, 0x24)); });
    add("lea ecx, [0x7000+eax*4]", [=, this] { Emit(IrLea, Reg32Node(Ecx), Mem(NoBase, 0x7000, true, Eax, 4)); });
    add("mov ecx, dword ptr ds:0x12345678", [=, this] { Emit(IrMov, Reg32Node(Ecx), Abs(A)); });

    // Moves and extensions.
    add("mov dword ptr [edi+0x20], 0xdeadbeef", [=, this] { Emit(IrMov, Mem(Edi, 0x20), Imm(int32_t(0xDEADBEEF))); });
    add("mov dword ptr ds:0x12345678, 0x5", [=, this] { Emit(IrMov, Abs(A), Imm(5)); });
    add("mov esi, dword ptr [eax+ecx*2+0x40]", [=, this] { Emit(IrMov, Reg32Node(Esi), Mem(Eax, 0x40, true, Ecx, 2)); });
    add("movsx eax, byte ptr [ebx]", [=, this] { Emit(IrMovsx8, Reg32Node(Eax), Mem(Ebx, 0, false)); });
    add("movsx ecx, dl", [=, this] { Emit(IrMovsx8, Reg32Node(Ecx), Reg8Node(Edx)); });
    add("movzx eax, byte ptr [ebx+0x3]", [=, this] { Emit(IrMovzx8, Reg32Node(Eax), Mem(Ebx, 3)); });
    add("movzx edi, bh", [=, this] { Emit(IrMovzx8, Reg32Node(Edi), Reg8Node(7)); });
    add("movsx eax, word ptr [esi+0x2]", [=, this] { Emit(IrMovsx16, Reg32Node(Eax), Mem(Esi, 2)); });
    // The 16-bit source is given as a 32-bit register node. The opcode sets the width that is
    // read, so the text says bx where the node says ebx.
    add("movsx edx, bx", [=, this] { Emit(IrMovsx16, Reg32Node(Edx), Reg32Node(Ebx)); });
    add("movzx eax, word ptr [esi+0x200]", [=, this] { Emit(IrMovzx16, Reg32Node(Eax), Mem(Esi, 0x200)); });
    add("movzx ebp, cx", [=, this] { Emit(IrMovzx16, Reg32Node(Ebp), Reg32Node(Ecx)); });
    // Stack, calls and returns.
    add("push 0x12345678", [=, this] { Emit(IrPush, Imm(int32_t(A))); });
    add("push dword ptr [ebp+0x8]", [=, this] { Emit(IrPush, Mem(Ebp, 8)); });
    add("pop dword ptr ds:0x12345678", [=, this] { Emit(IrPop, Abs(A)); });
    add("inc dword ptr [ecx]", [=, this] { Emit(IrInc, Mem(Ecx, 0, false)); });
    add("dec dword ptr [ecx+0x400]", [=, this] { Emit(IrDec, Mem(Ecx, 0x400)); });
    add("call eax", [=, this] { Emit(IrCall, Reg32Node(Eax)); });
    add("call dword ptr ds:0x12345678", [=, this] { Emit(IrCall, Abs(A)); });
    add("jmp edx", [=, this] { Emit(IrJmpIndirect, Reg32Node(Edx)); });
    add("jmp dword ptr [ebx+eax*4]", [=, this] { Emit(IrJmpIndirect, Mem(Ebx, 0, false, Eax, 4)); });
    add("ret", [=, this] { Emit(IrRet); });
    add("ret 0xc", [=, this] { Emit(IrRetN, Imm(12)); });
    // The arithmetic group in each operand form.
    struct Alu {
        // The eight operations of this group accept the same operand forms, so one loop body
        // covers them and only opcode and name vary.
        uint32_t op;
        const char* name;
    };
    for (Alu a : {Alu{IrCmp, "cmp"}, {IrAdd, "add"}, {IrAdc, "adc"}, {IrSub, "sub"}, {IrSbb, "sbb"}, {IrAnd, "and"},
                  {IrOr, "or"}, {IrXor, "xor"}}) {
        std::string n = a.name;
        uint32_t op = a.op;
        add(n + " ecx, 0x12345", [=, this] { Emit(op, Reg32Node(Ecx), Imm(0x12345)); });
        add(n + " eax, 0x5", [=, this] { Emit(op, Reg32Node(Eax), Imm(5)); });
        add(n + " esi, -0x7", [=, this] { Emit(op, Reg32Node(Esi), Imm(-7)); });
        add(n + " dword ptr [ebx+0x4], 0x1000", [=, this] { Emit(op, Mem(Ebx, 4), Imm(0x1000)); });
        add(n + " dl, 0x7f", [=, this] { Emit(op, Reg8Node(Edx), Imm(0x7F)); });
        add(n + " edi, ebp", [=, this] { Emit(op, Reg32Node(Edi), Reg32Node(Ebp)); });
        add(n + " dword ptr [esp+0x8], eax", [=, this] { Emit(op, Mem(Esp, 8), Reg32Node(Eax)); });
        add(n + " ah, cl", [=, this] { Emit(op, Reg8Node(4), Reg8Node(Ecx)); });
        add(n + " byte ptr [esi], bl", [=, this] { Emit(op, Mem(Esi, 0, false), Reg8Node(Ebx)); });
        add(n + " edx, dword ptr ds:0x12345678", [=, this] { Emit(op, Reg32Node(Edx), Abs(A)); });
        add(n + " ch, byte ptr [eax+0x1]", [=, this] { Emit(op, Reg8Node(5), Mem(Eax, 1)); });
    }
    // The lowest value a sign-extended 8-bit immediate can hold.
    add("cmp ebx, -0x80", [=, this] { Emit(IrCmp, Reg32Node(Ebx), Imm(-128)); });
    add("cmp dword ptr [eax], 0x3", [=, this] { Emit(IrCmp, Mem(Eax, 0, false), Imm(3)); });
    add("imul eax, ebx", [=, this] { Emit(IrImul, Reg32Node(Eax), Reg32Node(Ebx)); });
    add("imul ecx, dword ptr [esi+0x10]", [=, this] { Emit(IrImul, Reg32Node(Ecx), Mem(Esi, 0x10)); });
    // The nodes name the register once, and it serves as both destination and first factor; the
    // assembler text has to spell it out twice.
    add("imul edx, edx, 0x30", [=, this] { Emit(IrImul, Reg32Node(Edx), Imm(0x30)); });
    add("idiv ecx", [=, this] { Emit(IrIdiv, Reg32Node(Ecx)); });
    add("idiv dword ptr [ebx]", [=, this] { Emit(IrIdiv, Mem(Ebx, 0, false)); });
    add("rol eax, 0x3", [=, this] { Emit(IrRol, Reg32Node(Eax), Imm(3)); });
    add("shl ecx, 0x2", [=, this] { Emit(IrShl, Reg32Node(Ecx), Imm(2)); });
    add("shr edi, 0x1f", [=, this] { Emit(IrShr, Reg32Node(Edi), Imm(31)); });
    add("sar ebx, 0x10", [=, this] { Emit(IrSar, Reg32Node(Ebx), Imm(16)); });
    add("test eax, 0x100", [=, this] { Emit(IrTest, Reg32Node(Eax), Imm(0x100)); });
    add("test dword ptr [ebx+0x4], 0x7", [=, this] { Emit(IrTest, Mem(Ebx, 4), Imm(7)); });
    add("test bl, 0x1", [=, this] { Emit(IrTest, Reg8Node(Ebx), Imm(1)); });
    add("test ecx, edx", [=, this] { Emit(IrTest, Reg32Node(Ecx), Reg32Node(Edx)); });
    add("test dword ptr [esi], eax", [=, this] { Emit(IrTest, Mem(Esi, 0, false), Reg32Node(Eax)); });
    add("test al, dh", [=, this] { Emit(IrTest, Reg8Node(Eax), Reg8Node(6)); });
    // One-byte instructions; the prefixes with the instruction they prefix.
    add("int3", [=, this] { Emit(IrInt3); });
    add("fwait", [=, this] { Emit(IrFwait); });
    add("nop", [=, this] { Emit(IrNop); });
    add("movsd", [=, this] { Emit(IrMovsd); });
    // Prefix and instruction form one entry because the disassembler prints them as one line. As
    // two entries, the prefix would have no line of its own to be compared with.
    add("rep movsd", [=, this] { Emit(IrRepPrefix), Emit(IrMovsd); });
    // The prefix narrows the 32-bit store that follows to 16 bits, so the node is still eax while
    // the text says ax.
    add("mov word ptr [ebx], ax", [=, this] { Emit(IrOpSizePrefix), Emit(IrMov, Mem(Ebx, 0, false), Reg32Node(Eax)); });
    // x87.
    auto m32 = mem(Ebx, 0x10);
    add("fld dword ptr [ebx+0x10]", [=, this] { Emit(IrFld, m32()); });
    add("fild dword ptr [ebx+0x10]", [=, this] { Emit(IrFild, m32()); });
    // A memory node carries no operand size. The same node is a dword for the opcode above and a
    // qword here.
    add("fild qword ptr [ebx+0x10]", [=, this] { Emit(IrFild64, m32()); });
    add("fxch st(3)", [=, this] { Emit(IrFxch, FpNode(3)); });
    add("fst st(2)", [=, this] { Emit(IrFst, FpNode(2)); });
    add("fst dword ptr ds:0x12345678", [=, this] { Emit(IrFst, Abs(A)); });
    add("fstp st(1)", [=, this] { Emit(IrFstp, FpNode(1)); });
    add("fstp dword ptr [esp+0x4]", [=, this] { Emit(IrFstp, Mem(Esp, 4)); });
    // The stack registers have no 32-bit or 64-bit variant, so the 64-bit opcode with a register
    // gives the same text as the plain one; fld and fadd are checked likewise further down.
    add("fstp st(4)", [=, this] { Emit(IrFstp64, FpNode(4)); });
    add("fstp qword ptr [eax]", [=, this] { Emit(IrFstp64, Mem(Eax, 0, false)); });
    add("fistp dword ptr [ecx+0x8]", [=, this] { Emit(IrFistp, Mem(Ecx, 8)); });
    add("fist dword ptr [ecx+0x8]", [=, this] { Emit(IrFist, Mem(Ecx, 8)); });
    add("fistp qword ptr [ecx+0x8]", [=, this] { Emit(IrFistp64, Mem(Ecx, 8)); });
    add("fmul st, st(5)", [=, this] { Emit(IrFmul, FpNode(5)); });
    add("fmul dword ptr [ebx+0x10]", [=, this] { Emit(IrFmul, m32()); });
    add("fmulp st(2), st", [=, this] { Emit(IrFmulp, FpNode(2), FpNode(0)); });
    add("fadd st, st(1)", [=, this] { Emit(IrFadd, FpNode(1)); });
    add("fadd dword ptr [ebx+0x10]", [=, this] { Emit(IrFadd, m32()); });
    add("faddp st(3), st", [=, this] { Emit(IrFaddp, FpNode(3), FpNode(0)); });
    add("fsub st, st(6)", [=, this] { Emit(IrFsub, FpNode(6)); });
    add("fsub dword ptr [ebx+0x10]", [=, this] { Emit(IrFsub, m32()); });
    add("fdivr st, st(7)", [=, this] { Emit(IrFdivr, FpNode(7)); });
    add("fdivr dword ptr [ebx+0x10]", [=, this] { Emit(IrFdivr, m32()); });
    add("fdiv st, st(2)", [=, this] { Emit(IrFdiv, FpNode(2)); });
    add("fdiv dword ptr [ebx+0x10]", [=, this] { Emit(IrFdiv, m32()); });
    add("fldpi", [=, this] { Emit(IrFldpi); });
    add("fabs", [=, this] { Emit(IrFabs); });
    add("fchs", [=, this] { Emit(IrFchs); });
    add("fldcw word ptr [ebx+0x10]", [=, this] { Emit(IrFldcw, m32()); });
    add("fnstcw word ptr ds:0x12345678", [=, this] { Emit(IrFnstcw, Abs(A)); });
    // This opcode and the next are built from the destination alone, while fmulp and faddp above
    // are also given FpNode(0) as their source.
    add("fsubp st(1), st", [=, this] { Emit(IrFsubp, FpNode(1)); });
    add("fsubrp st(2), st", [=, this] { Emit(IrFsubrp, FpNode(2)); });
    add("fld st(3)", [=, this] { Emit(IrFld64, FpNode(3)); });
    add("fld qword ptr [ebx+0x10]", [=, this] { Emit(IrFld64, m32()); });
    add("fadd st, st(4)", [=, this] { Emit(IrFadd64, FpNode(4)); });
    add("fadd qword ptr [ebx+0x10]", [=, this] { Emit(IrFadd64, m32()); });
    add("rdtsc", [=, this] { Emit(IrRdtsc); });
    add("emms", [=, this] { Emit(IrEmms); });
    // MMX.
    add("movd mm1, dword ptr [esi+0x4]", [=, this] { Emit(IrMovd, MmxNode(1), Mem(Esi, 4)); });
    add("movd ecx, mm2", [=, this] { Emit(IrMovd, Reg32Node(Ecx), MmxNode(2)); });
    add("movd dword ptr [edi], mm3", [=, this] { Emit(IrMovd, Mem(Edi, 0, false), MmxNode(3)); });
    add("movq mm4, qword ptr [eax+0x80]", [=, this] { Emit(IrMovq, MmxNode(4), Mem(Eax, 0x80)); });
    add("movq qword ptr [edi], mm5", [=, this] { Emit(IrMovq, Mem(Edi, 0, false), MmxNode(5)); });
    struct Mmx {
        uint32_t op;
        const char* name;
        // Set for the eight shifts, which besides a register or memory count also take an
        // immediate one. Entries that leave it out get false.
        bool shift;
    };
    const Mmx mmx[] = {
        {IrPackssdw, "packssdw"}, {IrPacksswb, "packsswb"}, {IrPackuswb, "packuswb"}, {IrPslld, "pslld", true},
        {IrPsllq, "psllq", true}, {IrPsllw, "psllw", true}, {IrPsrad, "psrad", true}, {IrPsraw, "psraw", true},
        {IrPsrld, "psrld", true}, {IrPsrlq, "psrlq", true}, {IrPsrlw, "psrlw", true}, {IrPunpckhbw, "punpckhbw"},
        {IrPunpckhdq, "punpckhdq"}, {IrPunpckhwd, "punpckhwd"}, {IrPunpcklbw, "punpcklbw"},
        {IrPunpckldq, "punpckldq"}, {IrPunpcklwd, "punpcklwd"}, {IrPaddb, "paddb"}, {IrPaddd, "paddd"},
        {IrPaddsb, "paddsb"}, {IrPaddsw, "paddsw"}, {IrPaddusb, "paddusb"}, {IrPaddusw, "paddusw"},
        {IrPaddw, "paddw"}, {IrPand, "pand"}, {IrPandn, "pandn"}, {IrPcmpeqb, "pcmpeqb"}, {IrPcmpeqd, "pcmpeqd"},
        {IrPcmpeqw, "pcmpeqw"}, {IrPcmpgtb, "pcmpgtb"}, {IrPcmpgtw, "pcmpgtw"}, {IrPcmpgtd, "pcmpgtd"},
        {IrPmaddwd, "pmaddwd"}, {IrPmulhw, "pmulhw"}, {IrPmullw, "pmullw"}, {IrPsubb, "psubb"}, {IrPsubw, "psubw"},
        {IrPsubd, "psubd"}, {IrPsubsb, "psubsb"}, {IrPsubsw, "psubsw"}, {IrPsubusb, "psubusb"},
        {IrPsubusw, "psubusw"}, {IrPor, "por"}, {IrPxor, "pxor"},
    };
    for (const Mmx& m : mmx) {
        std::string n = m.name;
        uint32_t op = m.op;
        add(n + " mm1, mm6", [=, this] { Emit(op, MmxNode(1), MmxNode(6)); });
        // The low unpacks read 32 bits of memory.
        std::string size = n.rfind("punpckl", 0) == 0 ? "dword" : "qword";
        // The prefix test matches "punpckl" but not "punpckh", so the high unpacks keep the qword
        // operand.
        add(n + " mm7, " + size + " ptr [edx+0x8]", [=, this] { Emit(op, MmxNode(7), Mem(Edx, 8)); });
        if (m.shift) add(n + " mm2, 0x5", [=, this] { Emit(op, MmxNode(2), Imm(5)); });
    }

    // Ours, entry by entry.
    std::vector<size_t> starts;
    for (const AsmCase& c : cases) {
        // starts[i] is where entry i begins in our code. The value added after the loop closes the
        // last entry, so starts[i + 1] exists for every i.
        starts.push_back(Offset());
        c.build();
        ASSERT_FALSE(CodeGenerationFailed(gc)) << c.text;
    }
    starts.push_back(Offset());

    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string source = ".intel_syntax noprefix\n";
    // The label before each instruction, e0, e1 and so on, is what lets the dump be split back
    // into table entries.
    for (size_t i = 0; i < cases.size(); ++i) source += "e" + std::to_string(i) + ":\n  " + cases[i].text + "\n";
    std::ofstream(dir.path + "/expected.s") << source;
    // Error output is redirected into the result, and the assembler prints nothing on success, so
    // an empty string means that it accepted every line.
    std::string errors = RunCommand("as --32 -o " + dir.path + "/expected.o " + dir.path + "/expected.s 2>&1");
    ASSERT_EQ(errors, "") << "the assembler refused the table";
    std::vector<size_t> groups;
    std::vector<Line> expected =
        ParseDisassembly(RunCommand("objdump -d -M intel --insn-width=16 " + dir.path + "/expected.o"), &groups);
    ASSERT_EQ(groups.size(), cases.size());
    // Closes the last group, so that groups[i + 1] can be read for the last case too.
    groups.push_back(expected.size());
    std::vector<Line> ours = Disassemble(dir, Bytes());

    // Position in our own disassembly, which moves on through all cases. Our raw bytes have no
    // labels, so the lines of a case are those whose offset lies below the start of the next case.
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> want, got;
        for (size_t k = groups[i]; k < groups[i + 1]; ++k) want.push_back(expected[k].text);
        ASSERT_LT(at, ours.size());
        // Checked before the texts because a wrong length shifts all that follows; this names the
        // point where the two streams part.
        EXPECT_EQ(ours[at].offset, starts[i]) << cases[i].text << ": an earlier entry has the wrong length";
        while (at < ours.size() && ours[at].offset < starts[i + 1]) got.push_back(ours[at++].text);
        EXPECT_EQ(got, want) << cases[i].text;
    }

    // Every opcode but the jumps to labels (checked below) and the unused one.
    std::set<uint32_t> missing;
    // Leaving out the conditional jumps by range works only while IrJa to IrJns are consecutive
    // opcodes with nothing else between them.
    for (uint32_t op = 0; op < IrOpcodeCount; ++op)
        if (!opcodesUsed.count(op) && !(op >= IrJa && op <= IrJns) && op != IrJmp && op != IrUnused87)
            missing.insert(op);
    EXPECT_TRUE(missing.empty()) << "opcodes missing from the table: " << missing.size();
}

// ---- forms the encoder chooses ---------------------------------------------

struct FormCase {
    const char* what;
    std::function<void(Codegen&)> build;
    // All bytes expected since the start of the generation; left empty in the table of forms that
    // must fail.
    std::vector<uint8_t> bytes;
};

// Compares exact bytes, because the disassembly used above reads the same for the short and the
// long form.
TEST_F(Codegen, ShortAndLongFormsFollowTheirBounds) {
    // The limits come from sign extension. Byte 0x80 reads back as -128, so cmp can store -128 in
    // one byte, whereas 128 would change its value and needs four. Displacements switch one step
    // earlier: 127 is short and -128 is already long.
    const FormCase cases[] = {
        {"cmp with -128 takes the short immediate",
         [](Codegen& t) { t.Emit(IrCmp, Reg32Node(Ecx), t.Imm(-128)); }, {0x83, 0xF9, 0x80}},
        {"cmp with 128 takes the long immediate",
         [](Codegen& t) { t.Emit(IrCmp, Reg32Node(Ecx), t.Imm(128)); }, {0x81, 0xF9, 0x80, 0, 0, 0}},
        {"add never takes the short immediate",
         [](Codegen& t) { t.Emit(IrAdd, Reg32Node(Eax), t.Imm(1)); }, {0x81, 0xC0, 1, 0, 0, 0}},
        {"displacement 127 is 8 bits",
         [](Codegen& t) { t.Emit(IrMov, Reg32Node(Eax), t.Mem(Ebx, 127)); }, {0x8B, 0x43, 0x7F}},
        {"displacement -128 is 32 bits",
         [](Codegen& t) { t.Emit(IrMov, Reg32Node(Eax), t.Mem(Ebx, -128)); }, {0x8B, 0x83, 0x80, 0xFF, 0xFF, 0xFF}},
        {"[esp+24] has a SIB byte and 8 bits",
         [](Codegen& t) { t.Emit(IrMov, Reg32Node(Eax), t.Mem(Esp, 24)); }, {0x8B, 0x44, 0x24, 0x18}},
        {"[ebp] has a zero 8-bit displacement",
         [](Codegen& t) { t.Emit(IrMov, Reg32Node(Eax), t.Mem(Ebp, 0, false)); }, {0x8B, 0x45, 0x00}},
        {"a displacement alone is absolute",
         [](Codegen& t) { t.Emit(IrMov, Reg32Node(Eax), t.Abs(0x11223344)); }, {0x8B, 0x05, 0x44, 0x33, 0x22, 0x11}},
        {"mov to a register loads from r/m",
         [](Codegen& t) { t.Emit(IrMov, Reg32Node(Eax), Reg32Node(Ebx)); }, {0x8B, 0xC3}},
        {"shift by one takes the immediate form",
         [](Codegen& t) { t.Emit(IrShl, Reg32Node(Eax), t.Imm(1)); }, {0xC1, 0xE0, 0x01}},
        {"push of an immediate is 32 bits",
         [](Codegen& t) { t.Emit(IrPush, t.Imm(1)); }, {0x68, 1, 0, 0, 0}},
        {"imul by an immediate multiplies the destination",
         [](Codegen& t) { t.Emit(IrImul, Reg32Node(Ecx), t.Imm(3)); }, {0x69, 0xC9, 3, 0, 0, 0}},
        {"an 8-bit immediate with an 8-bit register",
         [](Codegen& t) { t.Emit(IrAnd, Reg8Node(Ebx), t.Imm(0xF0)); }, {0x80, 0xE3, 0xF0}},
    };
    for (const FormCase& c : cases) {
        // A fresh generation per case, so the bytes start at offset 0 again and a failure in one
        // case does not carry over to the next.
        Begin();
        c.build(*this);
        EXPECT_FALSE(CodeGenerationFailed(gc)) << c.what;
        EXPECT_EQ(Bytes(), c.bytes) << c.what;
    }
}

// An operand combination the encoder does not list must mark the generation as failed and leave
// the write position and the buffer as they were.
TEST_F(Codegen, OperandFormsNotListedFailTheGenerationAndWriteNothing) {
    const FormCase cases[] = {
        {"memory to memory", [](Codegen& t) { t.Emit(IrMov, t.Mem(Ebx, 0, false), t.Mem(Ecx, 0, false)); }, {}},
        {"an 8-bit register takes no immediate in mov", [](Codegen& t) { t.Emit(IrMov, Reg8Node(0), t.Imm(1)); }, {}},
        {"add memory to memory", [](Codegen& t) { t.Emit(IrAdd, t.Mem(Ebx, 4), t.Mem(Ecx, 4)); }, {}},
        {"mixed register widths", [](Codegen& t) { t.Emit(IrAdd, Reg8Node(0), Reg32Node(1)); }, {}},
        {"shift by 0", [](Codegen& t) { t.Emit(IrShl, Reg32Node(Eax), t.Imm(0)); }, {}},
        {"shift of memory", [](Codegen& t) { t.Emit(IrShl, t.Mem(Eax, 0, false), t.Imm(2)); }, {}},
        {"the unused opcode", [](Codegen& t) { t.Emit(IrUnused87, MmxNode(0), MmxNode(1)); }, {}},
        {"an opcode past the last", [](Codegen& t) { t.Emit(125, Reg32Node(0), Reg32Node(1)); }, {}},
        {"lea of a register", [](Codegen& t) { t.Emit(IrLea, Reg32Node(0), Reg32Node(1)); }, {}},
        {"fild of a register", [](Codegen& t) { t.Emit(IrFild, FpNode(1)); }, {}},
        {"a jump to a register", [](Codegen& t) { t.Emit(IrJe, Reg32Node(1)); }, {}},
        {"esp as an index", [](Codegen& t) { t.Emit(IrLea, Reg32Node(0), t.Mem(Ebx, 0, false, Esp, 1)); }, {}},
        {"scale 3", [](Codegen& t) { t.Emit(IrLea, Reg32Node(0), t.Mem(Ebx, 0, false, Ecx, 3)); }, {}},
        {"movd between MMX registers", [](Codegen& t) { t.Emit(IrMovd, MmxNode(0), MmxNode(1)); }, {}},
        {"an MMX register in integer code", [](Codegen& t) { t.Emit(IrAdd, Reg32Node(0), MmxNode(1)); }, {}},
    };
    for (const FormCase& c : cases) {
        Begin();
        c.build(*this);
        EXPECT_TRUE(CodeGenerationFailed(gc)) << c.what;
        EXPECT_EQ(Bytes(), c.bytes) << c.what;
        // An unchanged position alone would not reveal a byte written beyond it. None of the cases
        // may write, so the first byte must still hold the fill.
        EXPECT_EQ(buffer[0], 0xEE) << c.what;
        // Once failed, nothing more is written.
        Emit(IrRet);
        EXPECT_EQ(Offset(), 0u) << c.what;
    }
}

TEST_F(Codegen, TheGroupAndJumpEncodersServeDirectCallers) {
    uint8_t bytes[16] = {};
    // cmp ecx, 5 / sub ecx, 5 / test bl, 1 / sub with memory to memory.
    EXPECT_EQ(EncodeAluInsn(bytes, 0x81, 0x3B, 0x39, 7, Reg32Node(Ecx), Imm(5)), bytes + 3);
    // The digit passed to the encoder ends up in the middle bits of the ModRM byte: 0xF9 is 11 111
    // 001, that is register form, digit 7 and ecx. The sub below gives 0xE9, 11 101 001, with
    // digit 5.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0x83, 0xF9, 5}));
    EXPECT_EQ(EncodeAluInsn(bytes, 0x81, 0x2B, 0x29, 5, Reg32Node(Ecx), Imm(5)), bytes + 6);
    // The same immediate 5 takes one byte in cmp above but four in sub.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0x81, 0xE9, 5, 0, 0, 0}));
    EXPECT_EQ(EncodeAluInsn(bytes, 0xF7, 0, 0x85, 0, Reg8Node(Ebx), Imm(1)), bytes + 3);
    // The caller passes the 32-bit opcode 0xF7. The byte register makes it 0xF6 and shrinks the
    // immediate to one byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0xF6, 0xC3, 1}));
    // This encoder reports an unlisted form by returning null and has no context to mark as
    // failed.
    EXPECT_EQ(EncodeAluInsn(bytes, 0x81, 0x2B, 0x29, 5, Mem(Ebx, 0, false), Mem(Ecx, 0, false)), nullptr);

    IRNode* label = NewShortLabelNode(gc);
    out = EncodeJcc(gc, out, 0x7C, label);
    // The label has no place yet, so the displacement byte is written as zero, to be filled in
    // once the label is bound.
    EXPECT_EQ(Bytes(), (std::vector<uint8_t>{0x7C, 0x00}));
    out = EncodeJcc(gc, out, 0x90, label);  // not a conditional jump
    EXPECT_TRUE(CodeGenerationFailed(gc));
    // The refused jump leaves the position after the two bytes of the first one.
    EXPECT_EQ(Offset(), 2u);
}

// ---- labels and fix-ups ----------------------------------------------------

uint8_t* Place(Codegen& t, GLContext* gc, uint8_t* out, IRNode* label) {
    // Stores the address in the label first, which later backward jumps measure from, and then has
    // BindLabel patch the jumps already emitted to it. Placing a label writes no code of its own,
    // so the position is returned unchanged.
    label->Words[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out));
    BindLabel(gc, label, out);
    return out;
}

// The displacement counts from the end of the jump. With 126 bytes between, a 2-byte jump needs
// -128, the lowest value of a signed byte; with 127 it would need -129, so the 32-bit form is
// taken.
TEST_F(Codegen, BackwardJumpsTakeTheShortFormUpTo126Bytes) {
    struct Case {
        uint32_t op;
        // Number of one-byte nops between the label and the jump.
        uint32_t back;
        std::vector<uint8_t> head;  // opcode bytes
        uint32_t fieldBytes;
    };
    const Case cases[] = {
        {IrJe, 126, {0x74}, 1}, {IrJe, 127, {0x0F, 0x84}, 4}, {IrJmp, 126, {0xEB}, 1},
        {IrJmp, 127, {0xE9}, 4}, {IrJl, 2, {0x7C}, 1},       {IrJns, 300, {0x0F, 0x89}, 4},
    };
    for (const Case& c : cases) {
        Begin();
        IRNode* label = NewLabelNode(gc);
        Place(*this, gc, out, label);
        for (uint32_t i = 0; i < c.back; ++i) Emit(IrNop);
        size_t jumpAt = Offset();
        // Taken after the label node exists, so the comparison below counts only what the jump
        // itself uses.
        IRNode* nodesBefore = gc->CodegenState.NodePoolNext;
        Emit(c.op, label);
        // The instruction node only: a placed label records no fix-up.
        EXPECT_EQ(gc->CodegenState.NodePoolNext, nodesBefore + 1);
        std::vector<uint8_t> got = Bytes(jumpAt);
        ASSERT_EQ(got.size(), c.head.size() + c.fieldBytes) << c.back;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), got.begin())) << c.back;
        int32_t rel = 0;
        // The cast sign-extends the single byte, so 0x80 becomes -128. The 32-bit field is copied
        // out, because it need not be aligned.
        if (c.fieldBytes == 1) rel = int8_t(got.back());
        else memcpy(&rel, &got[c.head.size()], 4);
        // Distance to the label plus the jump's own length: 300 bytes back with a 6-byte jns gives
        // -306.
        EXPECT_EQ(rel, -int32_t(c.back) - int32_t(got.size())) << c.back;
    }
}

TEST_F(Codegen, ForwardJumpsArePatchedWhenTheirLabelIsPlaced) {
    // The kind of label fixes the width of a forward conditional jump, whose distance is not yet
    // known: 32 bits for an ordinary label and 8 bits for a short one. Jumps without a condition
    // and calls use 32 bits for both.
    IRNode* nearLabel = NewLabelNode(gc);
    IRNode* shortLabel = NewShortLabelNode(gc);
    IRNode* unused = NewLabelNode(gc);
    // Offsets: je near 0 (6), jne short 6 (2), jmp 8 (5), call 13 (5), jle short 18 (2).
    Emit(IrJe, nearLabel);
    Emit(IrJne, shortLabel);
    Emit(IrJmp, shortLabel);
    Emit(IrCall, nearLabel);
    Emit(IrJle, shortLabel);
    for (int i = 0; i < 10; ++i) Emit(IrNop);
    Place(*this, gc, out, shortLabel);  // at 30
    Emit(IrNop);
    std::vector<uint8_t> before = Bytes();
    Place(*this, gc, out, unused);  // no fix-ups: nothing changes
    EXPECT_EQ(Bytes(), before);
    Place(*this, gc, out, nearLabel);  // at 31
    Emit(IrRet);
    EXPECT_FALSE(CodeGenerationFailed(gc));
    // Each field is the label's offset less the end of its own instruction: je ends at 6, so 31 -
    // 6 = 25, and jle ends at 20, so 30 - 20 = 10.
    const std::vector<uint8_t> expected = {
        0x0F, 0x84, 25, 0, 0, 0,  // je 31
        0x75, 22,                 // jne 30
        0xE9, 17, 0, 0, 0,        // jmp 30: always 32 bits forward
        0xE8, 13, 0, 0, 0,        // call 31
        0x7E, 10,                 // jle 30
        0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3,
    };
    EXPECT_EQ(Bytes(), expected);

    if (!HaveBinutils()) GTEST_SKIP() << "GNU objdump not installed; bytes checked by rule only";
    TempDir dir;
    std::vector<Line> lines = Disassemble(dir, Bytes());
    // Guards the five indexed reads below, one for each jump at the head of the code.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "je 0x1f");
    EXPECT_EQ(lines[1].text, "jne 0x1e");
    EXPECT_EQ(lines[2].text, "jmp 0x1e");
    EXPECT_EQ(lines[3].text, "call 0x1f");
    EXPECT_EQ(lines[4].text, "jle 0x1e");
}

TEST_F(Codegen, EveryConditionalJumpReachesItsLabelInBothWidthsAndDirections) {
    if (!HaveBinutils()) GTEST_SKIP() << "GNU objdump not installed (tools/setup.sh installs binutils)";
    // The order has to match the opcodes from IrJa on, because the loops pair names[i] with IrJa +
    // i.
    const char* names[] = {"ja", "jae", "jb", "jbe", "jge", "jl", "jle", "jg", "je", "jne", "jo", "jno", "js", "jns"};
    struct Expect {
        size_t at;
        std::string text;
    };
    std::vector<Expect> expects;
    IRNode* start = NewLabelNode(gc);
    Place(*this, gc, out, start);
    IRNode* farLabel = NewLabelNode(gc);
    IRNode* nearLabel = NewShortLabelNode(gc);
    char text[64];
    for (uint32_t i = 0; i < 14; ++i) {
        // Two entries per condition: the even one is the forward jump to the far label, the odd
        // one the backward jump to the start. Each pair takes 6 + 2 bytes, so the last backward
        // jump starts at 110 and still has the short form.
        expects.push_back({Offset(), ""});
        Emit(IrJa + i, farLabel);
        expects.push_back({Offset(), ""});
        Emit(IrJa + i, start);
    }
    Emit(IrJmp, farLabel);
    size_t shortFrom = Offset();
    // Fourteen 2-byte jumps in a row, so the jump of condition i sits at shortFrom + 2 * i and
    // even the first one reaches nearLabel with a displacement of 26.
    for (uint32_t i = 0; i < 14; ++i) Emit(IrJa + i, nearLabel);
    Place(*this, gc, out, nearLabel);
    size_t nearAt = Offset();
    // Puts the far label beyond the reach of an 8-bit displacement from the jumps to it.
    for (int i = 0; i < 200; ++i) Emit(IrNop);
    Place(*this, gc, out, farLabel);
    size_t farAt = Offset();
    Emit(IrRet);
    ASSERT_FALSE(CodeGenerationFailed(gc));

    TempDir dir;
    std::vector<Line> lines = Disassemble(dir, Bytes());
    std::map<size_t, std::string> byOffset;
    // Looked up by offset, because the jumps of interest are mixed with others and followed by 200
    // lines of nops.
    for (const Line& l : lines) byOffset[l.offset] = l.text;
    for (uint32_t i = 0; i < 14; ++i) {
        snprintf(text, sizeof text, "%s 0x%zx", names[i], farAt);
        EXPECT_EQ(byOffset[expects[2 * i].at], text);
        snprintf(text, sizeof text, "%s 0x0", names[i]);
        EXPECT_EQ(byOffset[expects[2 * i + 1].at], text);
        snprintf(text, sizeof text, "%s 0x%zx", names[i], nearAt);
        EXPECT_EQ(byOffset[shortFrom + 2 * i], text) << "a short label's jumps are 2 bytes";
    }
}

TEST_F(Codegen, AShortLabelOutOfReachFailsTheGeneration) {
    IRNode* label = NewShortLabelNode(gc);
    Emit(IrJe, label);
    // The jump would have to skip 128 bytes, one more than a signed byte can hold. The width was
    // fixed when the jump was emitted, so the failure appears only when the label is placed.
    for (int i = 0; i < 128; ++i) Emit(IrNop);
    Place(*this, gc, out, label);
    EXPECT_TRUE(CodeGenerationFailed(gc));
}

// Begin hands out the same nodes from the start of the pool again, so a label or operand node must
// not be kept across it. Equal work also uses equally many nodes.
TEST_F(Codegen, TwoGenerationsReuseThePoolsNodes) {
    IRNode* first = NewLabelNode(gc);
    Emit(IrRet);
    IRNode* after = gc->CodegenState.NodePoolNext;
    Begin();
    EXPECT_EQ(NewLabelNode(gc), first);
    Emit(IrRet);
    EXPECT_EQ(gc->CodegenState.NodePoolNext, after);
    EXPECT_EQ(first, &gc->NodePool[0]);
}

// ---- bounds of a generation ------------------------------------------------

TEST_F(Codegen, AnInstructionThatDoesNotFitFailsAndWritesNothing) {
    Begin(7);
    Emit(IrMov, Reg32Node(Eax), Imm(1));  // 5 bytes
    EXPECT_FALSE(CodeGenerationFailed(gc));
    Emit(IrMov, Reg32Node(Ecx), Mem(Ebx, 0x100));  // 6 more: past the bound
    EXPECT_TRUE(CodeGenerationFailed(gc));
    // The position stays after the first instruction, and the two free bytes behind it still hold
    // the fill: the instruction is left out as a whole and not cut at the bound.
    EXPECT_EQ(Offset(), 5u);
    EXPECT_EQ(buffer[5], 0xEE);
    EXPECT_EQ(buffer[6], 0xEE);

    Begin(6);
    // Opcode, ModRM byte and a 32-bit displacement make 6 bytes, so an instruction may end exactly
    // on the bound.
    Emit(IrMov, Reg32Node(Ecx), Mem(Ebx, 0x100));  // exactly fills
    EXPECT_FALSE(CodeGenerationFailed(gc));
    EXPECT_EQ(Offset(), 6u);
    // A forward jump that does not fit records no fix-up that could be patched later.
    IRNode* label = NewLabelNode(gc);
    Emit(IrJe, label);
    EXPECT_TRUE(CodeGenerationFailed(gc));
    // This word of the label stays zero while no fix-up is recorded. A fix-up left behind here
    // would let a later BindLabel write beyond the bound.
    EXPECT_EQ(label->Words[1], 0u);
}

TEST_F(Codegen, AGenerationWithoutABoundEmitsNothing) {
    Begin(4);
    Emit(IrRet);
    ResetNodePool(gc);  // a new generation that sets no bound of its own
    Emit(IrRet);
    EXPECT_TRUE(CodeGenerationFailed(gc));
    // Only the first ret counts. After the reset there is no room at all, even though the buffer
    // still has some.
    EXPECT_EQ(Offset(), 1u);
}

TEST_F(Codegen, ExhaustingTheNodePoolFailsTheGeneration) {
    // The pool yields exactly NodePoolSize nodes without failing; the request after that returns
    // null and marks the generation as failed.
    for (int i = 0; i < NodePoolSize; ++i) ASSERT_NE(NewImmNode(gc, 1), nullptr);
    EXPECT_FALSE(CodeGenerationFailed(gc));
    EXPECT_EQ(NewImmNode(gc, 1), nullptr);
    EXPECT_TRUE(CodeGenerationFailed(gc));
    out = EmitInsn(gc, out, NewInsnNode(gc, IrRet));
    EXPECT_EQ(Offset(), 0u);
    // The next generation starts whole again.
    Begin();
    EXPECT_FALSE(CodeGenerationFailed(gc));
    Emit(IrRet);
    EXPECT_EQ(Offset(), 1u);
}

// ---- float constants -------------------------------------------------------

float* ConstAddress(IRNode* mem) {
    // The memory node's first word leads to its displacement node, whose own first word is the
    // address of the float. A null node, as returned when the pool is full, gives a null address.
    return mem ? reinterpret_cast<float*>(static_cast<uintptr_t>(WordNode(mem->Words[0])->Words[0])) : nullptr;
}

TEST_F(Codegen, FloatConstantsAreSharedByTheirStoredValue) {
    float* one = ConstAddress(NewFloatConstNode(gc, 1.0));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(*one, 1.0f);
    EXPECT_EQ(ConstAddress(NewFloatConstNode(gc, 1.0)), one);
    // Holds because this is the first constant of the block, and the block itself starts on a
    // 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 32, 0u);
    // 0.1 is no float: it is stored rounded, and found again as stored.
    float* tenth = ConstAddress(NewFloatConstNode(gc, 0.1));
    // The lookup has to compare rounded values. The double 0.1 never equals the float 0.1f, so
    // comparing it unrounded would miss the stored constant and add another on every request.
    EXPECT_EQ(*tenth, 0.1f);
    EXPECT_EQ(ConstAddress(NewFloatConstNode(gc, 0.1)), tenth);
    // Four requests so far, but only two different stored values.
    EXPECT_EQ(gc->CodegenState.FloatConstPool.Count, 2);
    // Signed zeros are different constants.
    EXPECT_NE(ConstAddress(NewFloatConstNode(gc, -0.0)), ConstAddress(NewFloatConstNode(gc, 0.0)));
    // The node addresses the float absolutely.
    IRNode* node = NewFloatConstNode(gc, 1.0);
    EXPECT_EQ(node->Kind, uint32_t(IrMem));
    EXPECT_EQ(node->Words[1], 1u);
    EXPECT_EQ(node->Words[2], 0u);
    EXPECT_EQ(node->Words[3], 0u);
}

TEST_F(Codegen, AFullBlockOfConstantsIsFollowedByOneTwiceItsSizeAndAllBlocksAreSearched) {
    ConstantPool& pool = gc->CodegenState.FloatConstPool;
    float* first = static_cast<float*>(pool.Block);
    // Values ending in .5 are exact as floats here and all different, so each takes the next slot
    // of the block.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ConstAddress(NewFloatConstNode(gc, i + 0.5)), first + i);
    // The next block is made as soon as the 1000th value fills the first one, not when a further
    // value arrives. Count and Capacity therefore describe the new, still empty block.
    EXPECT_NE(pool.Block, first);
    EXPECT_EQ(pool.Capacity, 2000);
    EXPECT_EQ(pool.Count, 0);
    float* second = static_cast<float*>(pool.Block);
    EXPECT_EQ(ConstAddress(NewFloatConstNode(gc, -1.0)), second);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 32, 0u);
    // Values of the first block, asked for again, do not grow the pool.
    Begin();
    // The constants outlive the generation and keep their addresses. The count stays at 1, which
    // is the -1.0 stored above.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ConstAddress(NewFloatConstNode(gc, i + 0.5)), first + i);
    EXPECT_EQ(pool.Count, 1);
    Begin();
    // Values -2 to -2000 fill slots 1 to 1999 of the second block, behind -1.0 in slot 0. That
    // completes it and brings a third block of 4000.
    for (int i = 1; i < 2000; ++i) ASSERT_EQ(ConstAddress(NewFloatConstNode(gc, -1.0 - i)), second + i);
    EXPECT_EQ(pool.Capacity, 4000);
    Begin();
    EXPECT_EQ(ConstAddress(NewFloatConstNode(gc, 999.5)), first + 999);
    EXPECT_EQ(ConstAddress(NewFloatConstNode(gc, -2000.0)), second + 1999);
}

TEST_F(Codegen, APoolThatCannotGrowFailsTheGeneration) {
    // Leaves exactly one free slot, so that the block fills up, and the pool tries to grow, only
    // after the allocator has been replaced below.
    for (int i = 0; i < 999; ++i) NewFloatConstNode(gc, i);
    gc->Services.Calloc = [](GLContext*, size_t, size_t) -> void* { return nullptr; };
    float* last = ConstAddress(NewFloatConstNode(gc, 5000.0));  // fills the block; no successor
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 5000.0f);
    // A failed growth is no error by itself, because the value that caused it was stored. Only a
    // new value without a slot fails the generation, as 6000.0 does below.
    EXPECT_FALSE(CodeGenerationFailed(gc));
    EXPECT_EQ(ConstAddress(NewFloatConstNode(gc, 17.0)), ConstAddress(NewFloatConstNode(gc, 17.0)));
    EXPECT_NE(ConstAddress(NewFloatConstNode(gc, 17.0)), nullptr);  // found, not stored
    EXPECT_EQ(NewFloatConstNode(gc, 6000.0), nullptr);
    EXPECT_TRUE(CodeGenerationFailed(gc));
}

// ---- running generated code ------------------------------------------------

struct Permissions {
    // Without a mapping that contains the address, found stays false and the other two say
    // nothing.
    bool found = false, write = false, exec = false;
};

// Looks for the mapping that contains the address in the process's own list. The upper end of a
// range is exclusive, so an address equal to it belongs to the next mapping.
Permissions MappingOf(const void* address) {
    Permissions p;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        // The permissions read like "rw-p", with write at index 1 and execute at index 2. The
        // width of 7 leaves room for the terminator in the 8-byte array.
        if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && a >= lo && a < hi) {
            p = {true, perms[1] == 'w', perms[2] == 'x'};
            break;
        }
    }
    return p;
}

// Fixture for code that is really run. Instructions are written through the writable view, and
// ExecutableAddress turns their start into the matching address of the executable view. Relative
// jumps and calls stay right there, since jump and target move together. Begin is not used, as it
// would send the output back to the plain buffer.
class GeneratedCode : public Codegen {
protected:
    CodeMemory memory{};
    void SetUp() override {
        Codegen::SetUp();
        ASSERT_TRUE(AllocCodeMemory(&memory, 4096));
        out = memory.Writable;
        // Replaces the generation started by the base class, with the size of the code memory as
        // its bound.
        BeginCodeGeneration(gc, out, memory.Writable + memory.Bytes);
    }
    void TearDown() override {
        FreeCodeMemory(&memory);
        Codegen::TearDown();
    }
};

TEST_F(GeneratedCode, MemoryIsNeverWritableWhereItIsExecutable) {
    Permissions w = MappingOf(memory.Writable), x = MappingOf(memory.Executable);
    ASSERT_TRUE(w.found && x.found);
    EXPECT_TRUE(w.write);
    EXPECT_FALSE(w.exec);
    EXPECT_TRUE(x.exec);
    EXPECT_FALSE(x.write);
    EXPECT_NE(static_cast<const void*>(memory.Writable), static_cast<const void*>(memory.Executable));
    memory.Writable[100] = 0x5A;
    // A byte written through one view has to be readable through the other, otherwise generated
    // code would never reach the place it is run from.
    EXPECT_EQ(memory.Executable[100], 0x5A) << "the two views share their memory";
}

TEST_F(GeneratedCode, AddsTwoFloats) {
    uint8_t* start = out;
    // On entry the return address is at [esp], so the two arguments are at [esp+4] and [esp+8].
    // The result is left in st(0), where a 32-bit C caller expects a float.
    Emit(IrFld, Mem(Esp, 4));
    Emit(IrFadd, Mem(Esp, 8));
    Emit(IrFmul, NewFloatConstNode(gc, 2.0));
    Emit(IrRet);
    ASSERT_FALSE(CodeGenerationFailed(gc));
    auto proc = reinterpret_cast<float (*)(float, float)>(ExecutableAddress(memory, start));
    // (1.5 + 2.25) * 2 = 7.5; the factor is read from the constant pool at an absolute address, so
    // the pool has to live as long as the code is called.
    EXPECT_EQ(proc(1.5f, 2.25f), 7.5f);
    EXPECT_EQ(proc(-3.0f, 1.0f), -4.0f);
}

TEST_F(GeneratedCode, SumsInALoopAndReturnsPastItsArguments) {
    // int __stdcall sum(n, step): n*(n+1)/2*step, counted down; n >= 1.
    uint8_t* start = out;
    IRNode* loop = NewLabelNode(gc);
    IRNode* done = NewLabelNode(gc);
    // The caller expects ebx to be preserved. The push also moves the arguments up by 4, so n is
    // at [esp+8] and step at [esp+12].
    Emit(IrPush, Reg32Node(Ebx));
    Emit(IrMov, Reg32Node(Ecx), Mem(Esp, 8));
    Emit(IrXor, Reg32Node(Eax), Reg32Node(Eax));
    Emit(IrCmp, Reg32Node(Ecx), Imm(0));
    // For n of zero or less the loop is skipped, with eax already cleared, so the result is 0.
    // Without it, dec would take 0 to -1 and the loop would run on.
    Emit(IrJle, done);
    Place(*this, gc, out, loop);
    Emit(IrMov, Reg32Node(Ebx), Reg32Node(Ecx));
    Emit(IrImul, Reg32Node(Ebx), Mem(Esp, 12));
    Emit(IrAdd, Reg32Node(Eax), Reg32Node(Ebx));
    // Has to come right before the jump, which tests the zero flag that dec sets; the add before
    // it would leave the flag of the sum.
    Emit(IrDec, Reg32Node(Ecx));
    Emit(IrJne, loop);
    // Both paths meet here, so ebx is restored whether or not the loop ran.
    Place(*this, gc, out, done);
    Emit(IrPop, Reg32Node(Ebx));
    // Under stdcall the called procedure removes its arguments, here two ints of 4 bytes each.
    Emit(IrRetN, Imm(8));
    ASSERT_FALSE(CodeGenerationFailed(gc));
    auto proc = reinterpret_cast<int(__attribute__((stdcall)) *)(int, int)>(ExecutableAddress(memory, start));
    // Adds 3 * 10, 3 * 9 and so on down to 3 * 1, which is 3 * 55 = 165.
    EXPECT_EQ(proc(10, 3), 165);
    EXPECT_EQ(proc(1, 7), 7);
    EXPECT_EQ(proc(0, 7), 0);
    EXPECT_EQ(proc(-5, 7), 0);
}

TEST_F(GeneratedCode, CallsALabelWithinTheCode) {
    // outer: call inner; add eax, 1; ret.  inner: mov eax, [esp+8]; ret.
    uint8_t* start = out;
    IRNode* inner = NewLabelNode(gc);
    // The label is not placed yet, so the call is emitted with an open field, which Place fills in
    // below once the address of inner is known.
    Emit(IrCall, inner);
    Emit(IrAdd, Reg32Node(Eax), Imm(1));
    Emit(IrRet);
    Place(*this, gc, out, inner);
    // Two return addresses lie on the stack here, the one into outer and the one to the C caller,
    // so the argument is at [esp+8] and not at [esp+4].
    Emit(IrMov, Reg32Node(Eax), Mem(Esp, 8));
    Emit(IrRet);
    ASSERT_FALSE(CodeGenerationFailed(gc));
    auto proc = reinterpret_cast<int (*)(int)>(ExecutableAddress(memory, start));
    EXPECT_EQ(proc(41), 42);
}

}  // namespace
