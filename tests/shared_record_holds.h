// Stands in for another holder of the chip lock: sets or clears bits of the
// shared record's lock word together with the holders that name who holds
// them, as a process taking or giving them back would.
#pragma once

#include <cstdint>

#include "chip/access_lock.h"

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
