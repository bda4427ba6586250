// The generated MMX fill routine, called directly with its register
// contract, and its one-time generation for the fills.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codegen/mmx_fill.h"

namespace {

// Calls the generated fill through an assembly wrapper that loads a chosen set of registers, so a
// test can see which ones the routine changes and which it leaves alone. The fixture generates the
// code into fresh pages that are writable first and executable afterwards; Call fills in a
// Registers block, runs the wrapper and returns what came back. A last test takes the process-wide
// path instead, preparing the fill once and then calling it. The wrapper addresses Registers by
// fixed byte offsets, so its field order and 32-bit sizes must not change.
struct Registers {
    uint8_t* edi;
    uint32_t eax, ecx, edx, esi;
    uint32_t ebpBefore, ebpAfter;
};

// Loads every register of the contract from r (EDX and ESI with marks),
// calls the routine, runs EMMS and stores the registers back into r.
extern "C" void MmxContractCall(Registers* r, const void* entry);
// r is pushed a second time before the call because the routine may change EBX; the popl %ebx
// afterwards finds it again through ESP, so the routine has to leave the stack balanced.
asm(R"(
    .pushsection .text
    .globl MmxContractCall
    .type MmxContractCall, @function
MmxContractCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %ebx
    pushl %ebx
    movl %ebp, 20(%ebx)
    movl 0(%ebx), %edi
    movl 4(%ebx), %eax
    movl 8(%ebx), %ecx
    movl 12(%ebx), %edx
    movl 16(%ebx), %esi
    call *12(%ebp)
    emms
    popl %ebx
    movl %edi, 0(%ebx)
    movl %eax, 4(%ebx)
    movl %ecx, 8(%ebx)
    movl %edx, 12(%ebx)
    movl %esi, 16(%ebx)
    movl %ebp, 24(%ebx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size MmxContractCall, .-MmxContractCall
    .popsection
)");

Registers Call(const void* entry, uint8_t* dest, uint32_t value, uint32_t count) {
    // ebpBefore and ebpAfter start unequal, so their comparison cannot pass unless the wrapper
    // stored both.
    Registers r{dest, value, count, 0xD0D0D0D0u, 0x51515151u, 0, 1};
    MmxContractCall(&r, entry);
    return r;
}

class MmxRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* block = mmap(nullptr, MMXFillCodeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        code = static_cast<uint8_t*>(block);
        end = GenMMXFill32(nullptr, code);
        ASSERT_EQ(mprotect(block, MMXFillCodeBytes, PROT_READ | PROT_EXEC), 0);
    }
    void TearDown() override {
        // TearDown also runs after a failed mmap, when code is still null.
        if (code) munmap(code, MMXFillCodeBytes);
    }
    uint8_t* code = nullptr;
    uint8_t* end = nullptr;
};

TEST_F(MmxRoutineTest, StoresCountWordsFromAnyAlignmentAndKeepsItsRegisters) {
    EXPECT_GT(end, code);
    EXPECT_LE(end - code, ptrdiff_t(MMXFillCodeBytes));
    // Offsets 0 and 4 are 0 and 4 mod 8 (the vector's storage is 8-byte
    // aligned); 2 and 6 are not even word aligned.
    for (size_t offset : {0, 4, 2, 6})
        for (uint32_t count = 1; count <= 11; ++count) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " count " << count);
            std::vector<uint8_t> memory(16 + 4 * 12 + 16, 0xA5);
            uint8_t* dest = memory.data() + 16 + offset;
            const Registers r = Call(code, dest, 0x89ABCDEFu, count);
            EXPECT_EQ(r.edi, dest + 4 * count);
            EXPECT_EQ(r.eax, 0x89ABCDEFu);
            EXPECT_EQ(r.edx, 0xD0D0D0D0u);
            EXPECT_EQ(r.esi, 0x51515151u);
            EXPECT_EQ(r.ebpAfter, r.ebpBefore);
            for (size_t i = 0; i < memory.size(); ++i) {
                const ptrdiff_t at = &memory[i] - dest;
                const bool inside = at >= 0 && at < ptrdiff_t(4 * count);
                // Little-endian words: byte 1 of each is 0x89ABCDEF >> 8, cut to 0xCD.
                const uint8_t expected = inside ? uint8_t(0x89ABCDEFu >> (8 * (at & 3))) : 0xA5;
                ASSERT_EQ(memory[i], expected) << "byte " << at;
            }
        }
}

TEST(MmxFillGeneration, TheFirstPreparationGeneratesOnceForTheProcess) {
    // Needs a process in which nothing has prepared the fill before.
    ASSERT_EQ(MMXFillPending.load(), 1);
    ASSERT_EQ(MMXFillEntry.load(), nullptr);
    const void* entry = PrepareMMXFill(nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, MMXFillCode);
    EXPECT_EQ(MMXFillPending.load(), 0);
    EXPECT_EQ(PrepareMMXFill(nullptr), entry);

    uint32_t words[5] = {0, 0, 0, 0, 0};
    uint8_t* after = CallMMXFill(entry, reinterpret_cast<uint8_t*>(words), 0x5A5A0F0Fu, 4);
    EndMMXFill();
    EXPECT_EQ(after, reinterpret_cast<uint8_t*>(words + 4));
    EXPECT_EQ(words[0], 0x5A5A0F0Fu);
    EXPECT_EQ(words[3], 0x5A5A0F0Fu);
    EXPECT_EQ(words[4], 0u);
}

}  // namespace
