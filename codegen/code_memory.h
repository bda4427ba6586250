// Memory for generated code, never writable and executable at once: one
// memory file mapped twice, a read-write view that the generators write and
// a read-execute view at another address that callers run. Generated code
// is position-independent within itself (jumps and calls to labels are
// relative), so code written at view offset k runs at the same offset of
// the executable view.
#pragma once

#include <cstdint>

#include "include/codegen_state.h"

// Both views of bytes (rounded up to pages); false and all zero when either
// cannot be had.
bool AllocCodeMemory(CodeMemory* memory, uint32_t bytes);
void FreeCodeMemory(CodeMemory* memory);
// The executable address of a writable one.
inline const uint8_t* ExecutableAddress(const CodeMemory& memory, const uint8_t* writable) {
    return memory.Executable + (writable - memory.Writable);
}
