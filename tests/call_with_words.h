// Calls a stdcall entry with raw argument words, for tests and tools that
// reach every entry of a table by name. Include it in one source per program.
#pragma once

#include <cstdint>

// Pushes count argument words (words[0] nearest the return address, as a
// caller of a stdcall function leaves them), calls proc, and stores what it
// left in eax. Returns how far the stack pointer ended from where it was
// before the pushes: 0 when the callee removed exactly its arguments. The
// stack is 16-byte aligned at the call, as a compiled caller here leaves it,
// less skew bytes (a Windows caller promises only 4-byte alignment).
extern "C" int32_t CallWithWords(const void* proc, const uint32_t* words, uint32_t count, uint32_t* eax,
                                 uint32_t skew = 0);
asm(R"(
    .pushsection .text
    .type CallWithWords, @function
CallWithWords:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl %esp, %esi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edi
    leal (,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    addl %eax, %esp
    subl 24(%ebp), %esp
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %ebx, %eax
    subl %esp, %eax
    movl %esi, %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
    .size CallWithWords, . - CallWithWords
    .popsection
)");
