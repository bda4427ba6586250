// The MMX fill is emitted byte by byte: it is one short routine, generated
// once, whose shape does not depend on any state.
#include "codegen/mmx_fill.h"

#include <sys/mman.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>

uint8_t* MMXFillCode = nullptr;
std::atomic<const void*> MMXFillEntry{nullptr};
std::atomic<uint8_t> MMXFillPending{1};

namespace {

struct Emitter {
    uint8_t* at;

    void Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) *at++ = b;
    }
    // A short conditional jump forward; its target is bound later.
    uint8_t* JumpForward(uint8_t opcode) {
        Bytes({opcode, 0});
        return at - 1;
    }
    void Bind(uint8_t* displacement) { *displacement = uint8_t(at - (displacement + 1)); }
    void JumpBack(uint8_t opcode, const uint8_t* target) {
        Bytes({opcode, 0});
        at[-1] = uint8_t(target - at);
    }
};

enum : uint8_t { Jz = 0x74, Jnz = 0x75 };

}  // namespace

uint8_t* GenMMXFill32(GLContext*, uint8_t* out) {
    Emitter e{out};
    // One 4-byte store when EDI is not 8-byte aligned.
    e.Bytes({0xF7, 0xC7, 0x07, 0x00, 0x00, 0x00});  // test edi, 7
    uint8_t* toL1 = e.JumpForward(Jz);
    e.Bytes({0x89, 0x07});        // mov [edi], eax
    e.Bytes({0x83, 0xC7, 0x04});  // add edi, 4
    e.Bytes({0x49});              // dec ecx
    e.Bind(toL1);
    // L1: EBX keeps the count for the odd word at the end.
    e.Bytes({0x89, 0xCB});  // mov ebx, ecx
    e.Bytes({0xD1, 0xE9});  // shr ecx, 1
    uint8_t* toL3 = e.JumpForward(Jz);
    e.Bytes({0x0F, 0x6E, 0xC0});  // movd mm0, eax
    e.Bytes({0x0F, 0x62, 0xC0});  // punpckldq mm0, mm0
    const uint8_t* l2 = e.at;
    e.Bytes({0x0F, 0x7F, 0x07});  // movq [edi], mm0
    e.Bytes({0x83, 0xC7, 0x08});  // add edi, 8
    e.Bytes({0x49});              // dec ecx
    e.JumpBack(Jnz, l2);
    e.Bind(toL3);
    // L3
    e.Bytes({0xF6, 0xC3, 0x01});  // test bl, 1
    uint8_t* toL4 = e.JumpForward(Jz);
    e.Bytes({0x89, 0x07});        // mov [edi], eax
    e.Bytes({0x83, 0xC7, 0x04});  // add edi, 4
    e.Bind(toL4);
    e.Bytes({0xC3});  // L4: ret
    return e.at;
}

const void* PrepareMMXFill(GLContext* gc) {
    // Threads that arrive while the first one writes the routine wait for
    // it; the entry is published only once the code is complete and
    // executable.
    static std::once_flag generated;
    std::call_once(generated, [gc] {
        MMXFillPending.store(0, std::memory_order_release);
        void* block = mmap(nullptr, MMXFillCodeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return;
        uint8_t* code = static_cast<uint8_t*>(block);
        GenMMXFill32(gc, code);
        if (mprotect(block, MMXFillCodeBytes, PROT_READ | PROT_EXEC) != 0) {
            munmap(block, MMXFillCodeBytes);
            return;
        }
        MMXFillCode = code;
        MMXFillEntry.store(code, std::memory_order_release);
    });
    return MMXFillEntry.load(std::memory_order_acquire);
}

uint8_t* CallMMXFill(const void* entry, uint8_t* dest, uint32_t value, uint32_t count) {
    asm volatile("call *%[entry]"
                 : "+D"(dest), "+c"(count)
                 : "a"(value), [entry] "m"(entry)
                 : "ebx", "mm0", "memory", "cc");
    return dest;
}

void EndMMXFill() { asm volatile("emms" ::: "memory"); }
