// The lock word and holders live in memory shared between processes, so
// every change is a single locked read-modify-write (lock cmpxchg, lock or,
// lock and); the __atomic builtins on plain words give exactly those
// instructions and need no per-process state, unlike a std::atomic object
// would.
//
// A bit is held while its holder word names a process. Taking it is one
// compare-and-exchange of the holder from 0 to this process, then the bit
// is set in the lock word; giving it back clears the bit, then the holder.
// A process killed anywhere in between leaves a named holder behind.

#include "chip/access_lock.h"

#include <initializer_list>

#include "chip/helvar_regs.h"
#include "frame/buffer_set.h"

namespace {

uint32_t* HolderOf(SharedHwRecord* record, uint32_t bit) {
    return bit == HwLockOwnerBit ? &record->OwnerHolder : &record->AccessHolder;
}

uint32_t Load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

// True when the holder was expected and now names this process.
bool SwapHolder(SharedHwRecord* record, uint32_t bit, uint32_t expected, uint32_t self) {
    if (!__atomic_compare_exchange_n(HolderOf(record, bit), &expected, self, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED))
        return false;
    __atomic_fetch_or(&record->LockWord, bit, __ATOMIC_ACQ_REL);
    return true;
}

bool TryTakeBit(GLContext* gc, uint32_t bit) { return SwapHolder(gc->Hw.SharedRecord, bit, 0, gc->Hw.OwnProcessId); }

void GiveBack(SharedHwRecord* record, uint32_t bit) {
    __atomic_fetch_and(&record->LockWord, ~bit, __ATOMIC_RELEASE);
    __atomic_store_n(HolderOf(record, bit), 0u, __ATOMIC_RELEASE);
}

bool HoldsBit(GLContext* gc, uint32_t bit) { return Load(HolderOf(gc->Hw.SharedRecord, bit)) == gc->Hw.OwnProcessId; }

// The bits of mask this process holds go back.
void GiveBackHeld(GLContext* gc, uint32_t mask) {
    for (uint32_t bit : {HwLockOwnerBit, HwLockAccessBit})
        if ((mask & bit) && HoldsBit(gc, bit)) GiveBack(gc->Hw.SharedRecord, bit);
}

bool ProcessRunning(uint32_t processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process) return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// A process that died holding a bit would stop every other one for ever.
// A waiter that has seen the same word and holders for StaleLockSleeps
// sleeps takes over each bit whose holder no longer runs and gives it
// back, so that its next try finds it free.
struct StaleLockWatch {
    uint32_t last[3] = {};
    int32_t unchanged = 0;

    void Sleep1(GLContext* gc) {
        Sleep(1);
        SharedHwRecord* record = gc->Hw.SharedRecord;
        const uint32_t now[3] = {Load(&record->LockWord), Load(&record->AccessHolder), Load(&record->OwnerHolder)};
        if (now[0] != last[0] || now[1] != last[1] || now[2] != last[2]) {
            for (int i = 0; i < 3; ++i) last[i] = now[i];
            unchanged = 0;
            return;
        }
        if (++unchanged < StaleLockSleeps) return;
        unchanged = 0;
        for (uint32_t bit : {HwLockAccessBit, HwLockOwnerBit}) {
            const uint32_t holder = Load(HolderOf(record, bit));
            if (holder == 0 || holder == gc->Hw.OwnProcessId || ProcessRunning(holder)) continue;
            if (SwapHolder(record, bit, holder, gc->Hw.OwnProcessId)) GiveBack(record, bit);
        }
    }
};

// Takes both bits of mask, or none: a bit taken alone is given back while
// the other is busy.
bool TryTakeBits(GLContext* gc, uint32_t mask) {
    if ((mask & HwLockAccessBit) && !TryTakeBit(gc, HwLockAccessBit)) return false;
    if ((mask & HwLockOwnerBit) && !TryTakeBit(gc, HwLockOwnerBit)) {
        if (mask & HwLockAccessBit) GiveBack(gc->Hw.SharedRecord, HwLockAccessBit);
        return false;
    }
    return true;
}

void TakeBits(GLContext* gc, uint32_t mask) {
    StaleLockWatch watch;
    while (!TryTakeBits(gc, mask)) watch.Sleep1(gc);
}

// Some bit held by this process, which is the recorded owner: the word is
// ours to clear.
bool HeldByThisProcess(GLContext* gc) {
    return (HoldsBit(gc, HwLockOwnerBit) || HoldsBit(gc, HwLockAccessBit)) &&
           Load(&gc->Hw.SharedRecord->OwnerProcessId) == gc->Hw.OwnProcessId;
}

}  // namespace

int32_t AcquireHwLock(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (control.HwLockDepth++ != 0) return 1;
    TakeBits(gc, HwLockOwnerBit | HwLockAccessBit);
    if (Load(&gc->Hw.SharedRecord->OwnerProcessId) != gc->Hw.OwnProcessId) {
        // The chip holds another process's state; keep the access bit so the
        // caller can take ownership and resend everything.
        GiveBackHeld(gc, HwLockOwnerBit);
        control.HwLockDepth = 0;
        return 0;
    }
    if (gc->Hw.HwDirty1 & Dirty1BufferRegs) {
        if (control.BuffersMovedProc) control.BuffersMovedProc(gc);
        gc->Hw.HwDirty1 &= static_cast<uint8_t>(~Dirty1BufferRegs);
    }
    return 1;
}

int32_t ReleaseHwLock(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (control.HwLockDepth == 1 && HeldByThisProcess(gc)) {
        control.HwLockDepth = 0;
        GiveBackHeld(gc, HwLockOwnerBit | HwLockAccessBit);
        return 1;
    }
    if (control.HwLockDepth != 0) {
        --control.HwLockDepth;
        return 1;
    }
    if (HeldByThisProcess(gc)) GiveBackHeld(gc, HwLockOwnerBit | HwLockAccessBit);
    return 0;
}

void AcquireOwnerLock(GLContext* gc) {
    TakeBits(gc, HwLockOwnerBit);
    __atomic_store_n(&gc->Hw.SharedRecord->OwnerProcessId, gc->Hw.OwnProcessId, __ATOMIC_RELEASE);
}

int32_t AcquireAccessLockForDrawable(GLContext* gc) {
    if (BufferSet* set = gc->DrawableBuffers)
        if (set->Services.Revalidate) set->Services.Revalidate(set);
    TakeBits(gc, HwLockAccessBit);
    return 0;
}

bool AcquireAccessLock(GLContext* gc) {
    if (!gc || !gc->Hw.SharedRecord) return true;
    StaleLockWatch watch;
    for (int32_t attempt = 0; attempt < AccessLockWaitLimit; ++attempt) {
        if (TryTakeBits(gc, HwLockAccessBit)) return true;
        watch.Sleep1(gc);
    }
    return TryTakeBits(gc, HwLockAccessBit);
}

void ReleaseAccessLock(GLContext* gc) {
    if (!gc || !gc->Hw.SharedRecord) return;
    GiveBackHeld(gc, HwLockAccessBit);
}

void ClearHeldAccessMask(GLContext* gc) { gc->BufferControl.HeldLockMask = 0; }
