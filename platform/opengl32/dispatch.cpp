// The exported gl* entries. Each one asks for the slot array of the thread's
// table and jumps through its slot, so the caller's arguments and return
// address reach the driver untouched; eax, ecx and edx are free in the
// stdcall convention, so the helper call needs no saving.
#include "platform/opengl32/front_library.h"

namespace {

// Read by every gl* entry: initial-exec, as the thread information block.
__attribute__((tls_model("initial-exec"))) thread_local const DispatchBlock* tTable;

}  // namespace

namespace opengl32 {

void SetThreadTable(const DispatchBlock* block) { tTable = block; }

const DispatchBlock* ThreadTable() { return tTable ? tTable : &NullTable; }

}  // namespace opengl32

// Reached from the entries, whose callers need not keep the stack 16-byte aligned.
extern "C" __attribute__((visibility("hidden"), used, force_align_arg_pointer)) const DispatchProc* FrontThreadSlots() {
    const DispatchBlock* table = tTable;
    return (table ? table : &opengl32::NullTable)->Slots;
}

// One null procedure per entry, so each removes exactly that entry's arguments.
#define OPENGL32_NULL_ASM(stem, slot, bytes, passThrough, ret, params) \
    ".globl FrontNull" #stem "\n"                                      \
    ".hidden FrontNull" #stem "\n"                                     \
    ".type FrontNull" #stem ", @function\n"                            \
    "FrontNull" #stem ":\n"                                            \
    "    xorl %eax, %eax\n"                                            \
    "    xorl %edx, %edx\n"                                            \
    "    ret $" #bytes "\n"                                            \
    ".size FrontNull" #stem ", . - FrontNull" #stem "\n"

#define OPENGL32_ENTRY_ASM(stem, slot, bytes, passThrough, ret, params) \
    ".globl gl" #stem "\n"                                              \
    ".type gl" #stem ", @function\n"                                    \
    "gl" #stem ":\n"                                                    \
    "    call FrontThreadSlots\n"                                       \
    "    jmp *4 * " #slot "(%eax)\n"                                    \
    ".size gl" #stem ", . - gl" #stem "\n"

asm(".pushsection .text\n" PONTREL_ENTRIES(OPENGL32_NULL_ASM) PONTREL_CORE_ENTRIES(OPENGL32_ENTRY_ASM) ".popsection\n");

#define OPENGL32_DECLARE_NULL(stem, slot, bytes, passThrough, ret, params) \
    extern "C" __attribute__((visibility("hidden"))) void STDCALL FrontNull##stem();
PONTREL_ENTRIES(OPENGL32_DECLARE_NULL)
#undef OPENGL32_DECLARE_NULL

namespace opengl32 {

#define OPENGL32_NULL_SLOT(stem, slot, bytes, passThrough, ret, params) FrontNull##stem,
const DispatchBlock NullTable = {DispatchCoreCount, {PONTREL_ENTRIES(OPENGL32_NULL_SLOT)}, {0, 0, 0}};
#undef OPENGL32_NULL_SLOT

}  // namespace opengl32
