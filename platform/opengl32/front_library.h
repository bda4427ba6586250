// What the front library's files share: the thread's table and the null table.
#pragma once

#include "include/dispatch_block.h"

#pragma GCC visibility push(hidden)

namespace opengl32 {

// Every slot returns 0 and removes its arguments.
extern const DispatchBlock NullTable;

// The block the thread's gl* calls go through; null stands for NullTable.
// The pointer is kept, never the contents: the driver rewrites slots in place.
void SetThreadTable(const DispatchBlock* block);
const DispatchBlock* ThreadTable();

}  // namespace opengl32

#pragma GCC visibility pop
