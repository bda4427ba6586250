// The chip's cross-process lock. Every process driving the chip shares one
// record of the display driver's memory and serialises through two bits of
// its lock word: the access bit (someone is using the chip and its buffers
// now) and the owner bit, which with OwnerProcessId tells whose register
// state the chip holds. Each bit has a holder word naming the process that
// holds it: a bit is taken by writing the holder (0 to this process, one
// compare-and-exchange), so a holder is never unnamed, and a process that
// died holding any bit can be told and taken over. The lock word's bits
// show what the holders hold; only a bit's holder changes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_context.h"

// Laid out by the display driver; every process sees the same words.
struct SharedHwRecord {
    uint32_t LockWord;           // HwLockOwnerBit | HwLockAccessBit, other bits 0
    uint32_t OwnerProcessId;     // last process to take the owner bit
    uint32_t* FifoLevelEstimate;  // command FIFO entries in use, as all processes estimate it
    uint16_t* TagCounter;         // the next status-shadow tag
    uint32_t AccessHolder;        // process holding the access bit, 0 when free
    uint32_t OwnerHolder;         // process holding the owner bit, 0 when free
};
static_assert(offsetof(SharedHwRecord, LockWord) == 0, "shared record layout");
static_assert(offsetof(SharedHwRecord, OwnerProcessId) == 4, "shared record layout");
static_assert(offsetof(SharedHwRecord, FifoLevelEstimate) == 8, "shared record layout");
static_assert(offsetof(SharedHwRecord, TagCounter) == 12, "shared record layout");
static_assert(offsetof(SharedHwRecord, AccessHolder) == 16, "shared record layout");
static_assert(offsetof(SharedHwRecord, OwnerHolder) == 20, "shared record layout");

enum : uint32_t {
    HwLockOwnerBit = 0x1,
    HwLockAccessBit = 0x2,
};

// 1 with both bits held and the chip holding this process's state; 0 when
// another process owned the chip: only the access bit is then held and the
// caller must take the owner bit and resend its whole register state.
// Waits as long as the lock is busy.
int32_t AcquireHwLock(GLContext* gc);
// 1 while an outer level is still responsible for the buffers, 0 when the
// caller must unlock its buffer surfaces.
int32_t ReleaseHwLock(GLContext* gc);
// Takes the owner bit (waiting while it is busy) and records this process.
void AcquireOwnerLock(GLContext* gc);
// Asks the drawable to revalidate, then takes the access bit; never reports
// ownership, so every access resends the full register state. Always 0.
int32_t AcquireAccessLockForDrawable(GLContext* gc);

// The access bit alone, around the presents' blits. Unlike the drawing
// locks this gives up: false when the bit stayed taken through
// AccessLockWaitLimit one-millisecond sleeps, so a present cannot hang on a
// process that died holding it. Without a shared record there is nobody to
// serialise with and it succeeds at once.
bool AcquireAccessLock(GLContext* gc);
void ReleaseAccessLock(GLContext* gc);
// Forgets which buffers have their surfaces locked, since a swap may move them.
void ClearHeldAccessMask(GLContext* gc);

enum : int32_t { AccessLockWaitLimit = 2000 };  // one-millisecond sleeps
// A lock word and holders left unchanged this long, with a holder that no
// longer runs, are taken over: the waiter takes every bit the dead process
// held and keeps those it was waiting for.
enum : int32_t { StaleLockSleeps = 100 };
