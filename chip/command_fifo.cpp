// FIFO accounting. The level estimate and tag counter are shared by every
// process through the display driver's record; they change only while the
// chip lock is held, so plain loads and stores are enough here.
#include "chip/command_fifo.h"

#include "chip/access_lock.h"
#include "chip/chip_io.h"
#include "chip/helvar_regs.h"
#include "frame/thread_state.h"
#include "platform/win32/win32.h"

namespace {

template <typename T>
bool InsideMapping(const SharedHwRecord* record, const T* p) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(record);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= start + sizeof(SharedHwRecord) && at + sizeof(T) <= start + SharedRecordMappingBytes &&
           at % alignof(T) == 0;
}

uint32_t ReadStatus(GLContext* gc) { return ChipRead32(ChipAddress(gc->Hw.ApertureBase, ChipStatusRegister)); }

volatile uint32_t* StatusShadow(GLContext* gc) {
    return reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(gc->Hw.StatusShadowAddress));
}

bool ShadowMode(GLContext* gc) { return (gc->Hw.ModeWordCopy & ModeWordShadowStatus) != 0; }

// Counts the polls of a wait; sleeps between batches of polls. The wait
// gives up only when what it watches of the chip (FIFO level, status, tags)
// stayed the same through ChipWaitLimit sleeps: a chip that drains, however
// slowly, is waited for.
struct WaitBudget {
    int32_t polls = 0;
    int32_t sleeps = 0;
    uint64_t seen = 0;
    bool Next(uint64_t chip) {
        if (chip != seen) {
            seen = chip;
            sleeps = 0;
        }
        if (++polls < ChipPollsPerSleep) return true;
        polls = 0;
        if (sleeps++ >= ChipWaitLimit) return false;
        Sleep(1);
        return true;
    }
};

uint32_t ShadowStatus(GLContext* gc) { return StatusShadow(gc)[0]; }

// Sends a tag and waits for the chip to reach it.
bool SendTagAndWait(GLContext* gc, uint16_t tag) {
    const uint32_t word = ShadowTag(tag);
    SendCommandWords(gc, &word, 1);
    volatile uint32_t* shadow = StatusShadow(gc);
    WaitBudget budget;
    for (;;) {
        const uint32_t reached = shadow[1] & 0xffff;
        if (reached == tag) return true;
        if (!budget.Next(static_cast<uint64_t>(shadow[0] & ChipStatusFifoMask) << 32 | reached)) return false;
    }
}

// Tags the stream until the status shadow satisfies done; the tag counter
// advances past every tag sent.
template <typename Done>
bool SyncThroughTags(GLContext* gc, Done done) {
    if (gc->Hw.StatusShadowAddress == 0) return false;
    uint16_t* counter = gc->Hw.SharedRecord->TagCounter;
    uint16_t tag = *counter;
    WaitBudget budget;
    bool reached = true;
    for (;;) {
        reached = SendTagAndWait(gc, tag);
        tag = static_cast<uint16_t>(tag + 1);
        const uint32_t status = ShadowStatus(gc);
        if (!reached || done(status)) break;
        // Each tag round is one poll of the wait.
        if (!budget.Next(status)) {
            reached = false;
            break;
        }
    }
    *counter = tag;
    return reached;
}

}  // namespace

bool ChipAvailable(GLContext* gc) {
    const SharedHwRecord* record = gc->Hw.SharedRecord;
    return gc->Hw.ApertureBase && record && InsideMapping(record, record->FifoLevelEstimate) &&
           InsideMapping(record, record->TagCounter);
}

bool ReserveFifo(GLContext* gc, uint32_t n) {
    if (!ChipAvailable(gc)) return false;
    if (!(gc->Hw.ModeWordCopy & ModeWordWaitFifo)) return true;
    uint32_t* level = gc->Hw.SharedRecord->FifoLevelEstimate;
    if (!ShadowMode(gc)) {
        uint32_t estimate = (*level & ChipStatusFifoMask) + n;
        if (estimate > ChipFifoLimit) {
            WaitBudget budget;
            for (;;) {
                const uint32_t used = ReadStatus(gc) & ChipStatusFifoMask;
                estimate = used + n;
                if (estimate <= ChipFifoLimit) break;
                if (!budget.Next(used)) return false;
            }
        }
        *level = estimate;
        return true;
    }
    uint32_t estimate = *level + n;
    if (estimate <= ChipFifoLimit) {
        *level = estimate;
        return true;
    }
    const uint32_t capacity = gc->Hw.ShadowFifoCapacity;
    auto roomFor = [capacity, n](uint32_t status) {
        const uint32_t used = status & ChipStatusFifoMask;
        return used <= capacity && capacity - used >= n;
    };
    if (!SyncThroughTags(gc, roomFor)) return false;
    *level = (ShadowStatus(gc) & ChipStatusFifoMask) + n;
    return true;
}

bool WaitChipIdle(GLContext* gc) {
    if (!ChipAvailable(gc)) return false;
    auto idle = [](uint32_t status) { return (status & ChipStatusIdleBits) == ChipStatusIdleBits; };
    if (ShadowMode(gc)) return SyncThroughTags(gc, idle);
    WaitBudget budget;
    for (;;) {
        const uint32_t status = ReadStatus(gc);
        if (idle(status)) return true;
        if (!budget.Next(status)) return false;
    }
}

void WaitEngineIdle(GLContext* gc) { WaitChipIdle(gc); }

void FinishChip(GLContext* gc) {
    if (!ChipAvailable(gc)) return;
    // An outer hold of this context already has the chip; otherwise the
    // access bit keeps other processes off the tag counter meanwhile.
    if (gc->BufferControl.HwLockDepth > 0) {
        WaitChipIdle(gc);
        return;
    }
    if (!AcquireAccessLock(gc)) return;
    WaitChipIdle(gc);
    ReleaseAccessLock(gc);
}

void SendCommandWords(GLContext* gc, const uint32_t* words, uint32_t count) {
    ChipWritePort(gc->Hw.CommandPort, words, count);
}
