// The least form of the access lock until the chip's own lock procedures
// land: only the access bit (bit 1 of the shared lock word at the start of
// the shared record) is taken and cleared, and there is no held-buffer mask
// yet to clear. Replace this file when the chip lock exists.
#include <atomic>

#include "chip/access_lock.h"
#include "chip/hw_state.h"

namespace {

const uint32_t AccessBit = 0x2;

// The lock word is the record's first word.
std::atomic_ref<uint32_t> LockWordOf(GLContext* gc) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(gc->Hw.SharedRecord));
}

}  // namespace

bool AcquireAccessLock(GLContext* gc) {
    if (!gc || !gc->Hw.SharedRecord) return true;
    auto word = LockWordOf(gc);
    for (int32_t attempt = 0; attempt < AccessLockWaitLimit; ++attempt) {
        if (!(word.fetch_or(AccessBit) & AccessBit)) return true;
        Sleep(1);
    }
    return false;
}

void ReleaseAccessLock(GLContext* gc) {
    if (!gc || !gc->Hw.SharedRecord) return;
    LockWordOf(gc).fetch_and(~AccessBit);
}

void ClearHeldAccessMask(GLContext*) {}
