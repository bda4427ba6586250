// The lock word lives in memory shared between processes, so every change
// is a single locked read-modify-write (lock cmpxchg, lock bts, lock and);
// the __atomic builtins on a plain word give exactly those instructions and
// need no per-process state, unlike a std::atomic object would.

#include "chip/access_lock.h"

#include "frame/buffer_set.h"

namespace {

uint32_t* LockWordOf(GLContext* gc) { return &gc->Hw.SharedRecord->LockWord; }

// True when the bit was clear before, i.e. this call took it.
bool TryTakeBit(uint32_t* word, uint32_t bit) {
    return !(__atomic_fetch_or(word, bit, __ATOMIC_ACQUIRE) & bit);
}

bool ProcessRunning(uint32_t processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process) return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// A process that died holding the lock would stop every other one for
// ever. A waiter that has seen the same word and owner for
// StaleLockSleeps sleeps, with the owner no longer running, clears the word.
struct StaleLockWatch {
    uint32_t lastWord = 0;
    uint32_t lastOwner = 0;
    int32_t unchanged = 0;

    void Sleep1(GLContext* gc) {
        Sleep(1);
        SharedHwRecord* record = gc->Hw.SharedRecord;
        const uint32_t word = __atomic_load_n(&record->LockWord, __ATOMIC_ACQUIRE);
        const uint32_t owner = __atomic_load_n(&record->OwnerProcessId, __ATOMIC_ACQUIRE);
        if (word != lastWord || owner != lastOwner) {
            lastWord = word;
            lastOwner = owner;
            unchanged = 0;
            return;
        }
        if (++unchanged < StaleLockSleeps) return;
        unchanged = 0;
        if (word == 0 || owner == gc->Hw.OwnProcessId || ProcessRunning(owner)) return;
        uint32_t expected = word;
        __atomic_compare_exchange_n(&record->LockWord, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
    }
};

void TakeBit(GLContext* gc, uint32_t* word, uint32_t bit) {
    StaleLockWatch watch;
    while (!TryTakeBit(word, bit)) watch.Sleep1(gc);
}

void ClearBits(uint32_t* word, uint32_t bits) { __atomic_fetch_and(word, ~bits, __ATOMIC_RELEASE); }

// Some bit held and the recorded owner is this process: the word is ours to clear.
bool HeldByThisProcess(GLContext* gc) {
    const SharedHwRecord* record = gc->Hw.SharedRecord;
    return (__atomic_load_n(&record->LockWord, __ATOMIC_ACQUIRE) & (HwLockOwnerBit | HwLockAccessBit)) &&
           __atomic_load_n(&record->OwnerProcessId, __ATOMIC_ACQUIRE) == gc->Hw.OwnProcessId;
}

}  // namespace

int32_t AcquireHwLock(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (control.HwLockDepth++ != 0) return 1;
    uint32_t* word = LockWordOf(gc);
    StaleLockWatch watch;
    for (;;) {
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(word, &expected, HwLockOwnerBit | HwLockAccessBit, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            break;
        watch.Sleep1(gc);
    }
    if (__atomic_load_n(&gc->Hw.SharedRecord->OwnerProcessId, __ATOMIC_ACQUIRE) != gc->Hw.OwnProcessId) {
        // The chip holds another process's state; keep the access bit so the
        // caller can take ownership and resend everything.
        ClearBits(word, HwLockOwnerBit);
        control.HwLockDepth = 0;
        return 0;
    }
    if (gc->Hw.HwDirty1 & HwDirtyBufferRegisters) {
        if (control.BuffersMovedProc) control.BuffersMovedProc(gc);
        gc->Hw.HwDirty1 &= static_cast<uint8_t>(~HwDirtyBufferRegisters);
    }
    return 1;
}

int32_t ReleaseHwLock(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (control.HwLockDepth == 1 && HeldByThisProcess(gc)) {
        control.HwLockDepth = 0;
        ClearBits(LockWordOf(gc), HwLockOwnerBit | HwLockAccessBit);
        return 1;
    }
    if (control.HwLockDepth != 0) {
        --control.HwLockDepth;
        return 1;
    }
    if (HeldByThisProcess(gc)) ClearBits(LockWordOf(gc), HwLockOwnerBit | HwLockAccessBit);
    return 0;
}

void AcquireOwnerLock(GLContext* gc) {
    TakeBit(gc, LockWordOf(gc), HwLockOwnerBit);
    __atomic_store_n(&gc->Hw.SharedRecord->OwnerProcessId, gc->Hw.OwnProcessId, __ATOMIC_RELEASE);
}

int32_t AcquireAccessLockForDrawable(GLContext* gc) {
    if (BufferSet* set = gc->DrawableBuffers)
        if (set->Services.Revalidate) set->Services.Revalidate(set);
    TakeBit(gc, LockWordOf(gc), HwLockAccessBit);
    return 0;
}

bool AcquireAccessLock(GLContext* gc) {
    if (!gc || !gc->Hw.SharedRecord) return true;
    uint32_t* word = LockWordOf(gc);
    StaleLockWatch watch;
    for (int32_t attempt = 0; attempt < AccessLockWaitLimit; ++attempt) {
        if (TryTakeBit(word, HwLockAccessBit)) return true;
        watch.Sleep1(gc);
    }
    return TryTakeBit(word, HwLockAccessBit);
}

void ReleaseAccessLock(GLContext* gc) {
    if (!gc || !gc->Hw.SharedRecord) return;
    ClearBits(LockWordOf(gc), HwLockAccessBit);
}

void ClearHeldAccessMask(GLContext* gc) { gc->BufferControl.HeldLockMask = 0; }
