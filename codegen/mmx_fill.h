// The generated MMX row fill: one routine per process that stores a count of
// 32-bit words of one value with 8-byte MMX stores.
//
// Register contract: EDI = destination, EAX = value, ECX = count of 32-bit
// words (at least 1). On return EDI points past the last word; EAX, EDX,
// ESI and EBP are kept; EBX, ECX and MM0 are changed. No EMMS: the caller
// runs it once after its last call.
#pragma once

#include <atomic>
#include <cstdint>

#include "include/gl_context.h"

enum : uint32_t { MMXFillCodeBytes = 500 };

// Executable memory that receives the routine, mapped by the generating fill.
extern uint8_t* MMXFillCode;
// The routine the fills call; null until it is complete and executable.
extern std::atomic<const void*> MMXFillEntry;
// 1 until a fill takes on the generation.
extern std::atomic<uint8_t> MMXFillPending;

// Emits the routine at out; returns the address after it.
uint8_t* GenMMXFill32(GLContext* gc, uint8_t* out);

// The routine, generating it on the first call in the process; a thread
// that comes while another generates it waits until it is complete. Null
// when no executable memory could be had: the caller then fills without MMX.
const void* PrepareMMXFill(GLContext* gc);

// One call of a routine with the contract above; returns the final EDI.
uint8_t* CallMMXFill(const void* entry, uint8_t* dest, uint32_t value, uint32_t count);
// EMMS, once after a fill's last call.
void EndMMXFill();
