// The three static dispatch tables, filled from the entry list.
#include "context/dispatch.h"

// The passThrough argument, 0 or 1, is pasted onto this macro's name: 0 picks the recording entry,
// 1 puts the immediate one in the compile table too.
#define PONTREL_COMPILE_ENTRY_0(stem) Compile##stem
#define PONTREL_COMPILE_ENTRY_1(stem) gl##stem

#define PONTREL_IMMEDIATE_SLOT(stem, slot, bytes, passThrough, ret, params) \
    reinterpret_cast<DispatchProc>(&gl##stem),
#define PONTREL_COMPILE_SLOT(stem, slot, bytes, passThrough, ret, params) \
    reinterpret_cast<DispatchProc>(&PONTREL_COMPILE_ENTRY_##passThrough(stem)),
#define PONTREL_NULL_SLOT(stem, slot, bytes, passThrough, ret, params) NullProc##bytes,

// Slots fill by position, but the thunks jump by slot number, so the entry list must stay in slot
// order.
const DispatchBlock ImmediateDispatchTable = {
    DispatchCoreCount, {PONTREL_ENTRIES(PONTREL_IMMEDIATE_SLOT)}, {0, 0, 0}};

const DispatchBlock CompileDispatchTable = {
    DispatchCoreCount, {PONTREL_ENTRIES(PONTREL_COMPILE_SLOT)}, {0, 0, 0}};

const DispatchBlock NullDispatchTable = {DispatchCoreCount, {PONTREL_ENTRIES(PONTREL_NULL_SLOT)}, {0, 0, 0}};
