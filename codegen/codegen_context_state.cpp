// The generator's scratch area for the locals of generated code.
#include "codegen/codegen_context_state.h"

#include "codegen/x86_encoder.h"

bool AllocCodegenMemory(GLContext* gc) {
    gc->CodegenState.CodegenScratch = static_cast<uint32_t*>(gc->Services.Alloc(gc, CodegenScratchBytes));
    return gc->CodegenState.CodegenScratch != nullptr;
}

void FreeCodegenMemory(GLContext* gc) {
    FreeFloatConstBlocks(gc);
    gc->Services.Free(gc, gc->CodegenState.CodegenScratch);
    gc->CodegenState.CodegenScratch = nullptr;
}
