// Stand-ins around the display driver's shared record: another holder of
// the chip lock, which sets or clears bits of the lock word together with
// the holders that name who holds them, as a process taking or giving them
// back would; and a record whose FIFO level and tag counter lie outside its
// mapping, which makes the chip unavailable.
#pragma once

#include <cstdint>

#include "chip/access_lock.h"
#include "chip/chip_io.h"
#include "chip/hw_state.h"
#include "chip/helvar_regs.h"
#include "platform/control.h"
#include "tests/chip_commands.h"

inline void HoldLockBits(SharedHwRecord* record, uint32_t bits, uint32_t processId) {
    if (bits & HwLockAccessBit) __atomic_store_n(&record->AccessHolder, processId, __ATOMIC_SEQ_CST);
    if (bits & HwLockOwnerBit) __atomic_store_n(&record->OwnerHolder, processId, __ATOMIC_SEQ_CST);
    __atomic_fetch_or(&record->LockWord, bits, __ATOMIC_SEQ_CST);
}

inline void FreeLockBits(SharedHwRecord* record, uint32_t bits) {
    __atomic_fetch_and(&record->LockWord, ~bits, __ATOMIC_SEQ_CST);
    if (bits & HwLockAccessBit) __atomic_store_n(&record->AccessHolder, 0u, __ATOMIC_SEQ_CST);
    if (bits & HwLockOwnerBit) __atomic_store_n(&record->OwnerHolder, 0u, __ATOMIC_SEQ_CST);
}

inline SharedHwRecord RecordPointingOutsideItsMapping() {
    static uint32_t strayLevel;
    static uint16_t strayTag;
    SharedHwRecord record{};
    record.FifoLevelEstimate = &strayLevel;
    record.TagCounter = &strayTag;
    return record;
}

// A context block that writes to the chip model: its aperture, ports,
// shared record and status shadow.
inline void ConnectToChipModel(HwState& hw) {
    hw.ApertureBase = platform::ChipApertureBase();
    hw.CommandPort = ChipAddress(hw.ApertureBase, ChipCommandPortOffset);
    hw.VertexPort = ChipAddress(hw.ApertureBase, ChipVertexPortOffset);
    hw.SharedRecord = static_cast<SharedHwRecord*>(platform::DisplayDriverSharedRecord());
    hw.StatusShadowAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(platform::DisplayStatusShadow()));
    hw.ShadowFifoCapacity = ChipFifoLimit;
}
