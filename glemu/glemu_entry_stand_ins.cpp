// Every entry the emulation does not write is a weak jump to the null
// procedure of its size; a real entry elsewhere takes the name over. In a
// unit of its own, so that no reference binds to the weak one early.
#include "context/dispatch.h"

#define GLEMU_STAND_IN(stem, slot, bytes, passThrough, ret, params) \
    ".weak GLemu_gl" #stem "\n"                                     \
    ".hidden GLemu_gl" #stem "\n"                                   \
    ".type GLemu_gl" #stem ", @function\n"                          \
    "GLemu_gl" #stem ":\n"                                          \
    "    jmp NullProc" #bytes "\n"
asm(".pushsection .text\n" PONTREL_ENTRIES(GLEMU_STAND_IN) ".popsection\n");
#undef GLEMU_STAND_IN
