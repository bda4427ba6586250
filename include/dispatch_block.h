// The table of GL entry points handed to the front library.
#pragma once

#include "include/entry_points.h"
#include "include/gl_types.h"

typedef void(STDCALL* DispatchProc)();

enum : uint32_t {
    DispatchCoreCount = 336,
    DispatchExtensionCount = 22,
    DispatchSlotCount = DispatchCoreCount + DispatchExtensionCount,
};

// Slot numbers by entry stem: SlotBegin == 7.
enum DispatchSlot : uint32_t {
#define PONTREL_SLOT_ENUM(stem, slot, bytes, passThrough, ret, params) Slot##stem = slot,
    PONTREL_ENTRIES(PONTREL_SLOT_ENUM)
#undef PONTREL_SLOT_ENUM
};

struct DispatchBlock {
    uint32_t Count;  // 336
    DispatchProc Slots[DispatchSlotCount];
    uint32_t Tail[3];
};
static_assert(sizeof(DispatchBlock) == 362 * 4, "the front library reads 362 words");
static_assert(offsetof(DispatchBlock, Slots) == 4, "slot 0 is word 1");
