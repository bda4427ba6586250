// Room in the chip's command FIFO, the idle wait and the writing of command
// groups to the ports.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// How long a wait for the chip may go without progress: one-millisecond
// sleeps. A chip whose FIFO level, status and tags stay the same that long
// is given up on and the operation fails; one that drains slowly is waited
// for as long as it takes.
enum : int32_t {
    ChipWaitLimit = 1000,
    ChipPollsPerSleep = 64,
};

// The shared record's mapping, from its start; the FIFO level and tag
// counter must lie inside it, past the record's own words.
enum : uint32_t { SharedRecordMappingBytes = 4096 };

// True when the context has an aperture and a shared record whose FIFO
// level and tag counter point inside that record's mapping.
bool ChipAvailable(GLContext* gc);

// Makes room for n command words. False when the chip is unavailable or did
// not make room in time; nothing may be written then.
bool ReserveFifo(GLContext* gc, uint32_t n);

// Returns when the chip is idle; false when the chip is unavailable or did
// not become idle in time. Runs whatever ModeWordWaitFifo says.
bool WaitChipIdle(GLContext* gc);
// The WaitIdleProc form.
void WaitEngineIdle(GLContext* gc);
// FinishProc: returns once the chip has executed every word sent before it,
// taking the chip's access bit for the wait unless this context holds the
// chip already.
void FinishChip(GLContext* gc);

// count words to the command port.
void SendCommandWords(GLContext* gc, const uint32_t* words, uint32_t count);
