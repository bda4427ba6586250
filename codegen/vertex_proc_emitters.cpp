// Memory operands of the scratch words and of context fields.
#include "codegen/vertex_proc_emitters.h"

IRNode* AbsoluteNode(GLContext* gc, const void* address) {
    return NewMemNode(gc, NewImmNode(gc, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address))), nullptr,
                      nullptr, 1);
}

IRNode* ScratchWordNode(GLContext* gc, uint32_t word) {
    return AbsoluteNode(gc, gc->CodegenState.CodegenScratch + word);
}
