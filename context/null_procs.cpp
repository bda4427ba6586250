// The null procedures, and the weak stand-ins that give every GL and compile
// entry not written yet the null procedure of its argument size. A real
// definition elsewhere in the driver takes the name over at link time.
#include "context/dispatch.h"

#define PONTREL_NULL_PROC_ASM(bytes)                  \
    ".globl NullProc" #bytes "\n"                     \
    ".hidden NullProc" #bytes "\n"                    \
    ".type NullProc" #bytes ", @function\n"           \
    "NullProc" #bytes ":\n"                           \
    "    xorl %eax, %eax\n"                           \
    "    xorl %edx, %edx\n"                           \
    "    ret $" #bytes "\n"                           \
    ".size NullProc" #bytes ", . - NullProc" #bytes "\n"

#define PONTREL_STAND_IN_ASM(name, bytes) \
    ".weak " name "\n"                    \
    ".hidden " name "\n"                  \
    ".type " name ", @function\n"         \
    ".set " name ", NullProc" #bytes "\n"

#define PONTREL_COMPILE_STAND_IN_0(stem, bytes) PONTREL_STAND_IN_ASM("Compile" #stem, bytes)
#define PONTREL_COMPILE_STAND_IN_1(stem, bytes)
#define PONTREL_ENTRY_STAND_INS(stem, slot, bytes, passThrough, ret, params) \
    PONTREL_STAND_IN_ASM("gl" #stem, bytes) PONTREL_COMPILE_STAND_IN_##passThrough(stem, bytes)

asm(".pushsection .text\n"
    PONTREL_NULL_PROC_SIZES(PONTREL_NULL_PROC_ASM)
    PONTREL_ENTRIES(PONTREL_ENTRY_STAND_INS)
    ".popsection\n");
