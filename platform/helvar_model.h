// The Helvar chip as the platform library models it: one block of memory
// that is the chip's aperture (video memory, the register window with the
// command and vertex ports, the linear views), the registers behind it, the
// command stream the driver writes, and the host bridge's PCI configuration
// registers. The driver reaches all of it through chip/chip_io.h; the
// display driver stand-in hands out the aperture's address.
//
// What the model assumes where only the driver's side is known:
// - Video memory is the first 16 MB of the aperture, kept as the processor
//   sees it: the primary surface starts at offset 0 with 8,192-byte rows
//   (the display's pixels in the display's format, left to right). The
//   chip's tiled addressing of buffers is not modelled yet: nothing
//   translates tile offsets into these rows.
// - Rows 0 to 1023 (the first 8 MB) belong to the primary surface in every
//   display mode, so no mode needs more than 1,024 rows of 8,192 bytes. The
//   other 8 MB are the local video-memory heap (heap 0) of DirectDraw and
//   of DDHAL32_VidMemAlloc. Every block starts on a 2,048-byte boundary, the
//   unit of the buffer offsets in registers 0x33 and 0x34; rows of
//   video-memory surfaces are multiples of 128 bytes, the pitch unit.
// - The register window (offsets 0x1000000 up to 0x1100000) has no memory
//   behind it: a processor store there faults. Register writes are stored
//   and read back as written (so the save and restore of 0x1048c18 and the
//   buffer descriptors work), and are logged with the reads. Registers never
//   written read 0, except 0x1008088, the chip's AGP set-up register, which
//   starts at HelvarAgpSetupInitial.
// - The status register reads the chip status (by default idle with no FIFO
//   entry in use, 0x7e0000) and ignores writes. The chip finishes every
//   command at once: the FIFO never fills and the status never changes by
//   itself.
// - Every word written to the command window (0x1010000 up to 0x1020000) or
//   the vertex window (0x1020000 up to 0x1030000), and every word written
//   to offset 0 (the word that goes before each vertex pair of a strip),
//   is recorded raw, in order, with its address, and touches no memory.
//   Nothing else interprets the stream at this stage, except that a
//   ShadowTagCommand (0x98000000 | tag) at a command boundary is reached at
//   once: word 1 of the status shadow takes the tag. Boundaries follow the
//   count of a RegisterWriteCommand (0x96......: count register values
//   follow) and of a VertexDataCommand (bit 31 with top nibble 8: count
//   vertices of 8 words less one per bit of the omitted-word mask follow,
//   in either window); every other word is a command of one word.
// - The linear views (0x5000000, 0x6000000, 0x7000000, 16 MB each) are
//   plain memory for now: they do not yet show the buffers their
//   descriptors name.
// - Chip accesses outside the aperture, or in its unmapped parts, are driver
//   faults: the model reports them on stderr and ends the process.
// - I/O ports: 0xCF8 latches a configuration address; 0xCFC reads and writes
//   the 32-bit register (address & 0xFC) of bus 0, device 0, function 0 (the
//   host bridge) while bit 31 of the latch is set. Other devices and other
//   ports read 0xFFFFFFFF and ignore writes. The bridge's register 0xA8 (the
//   AGP command register) starts at HelvarBridgeAgpInitial; every other
//   bridge register starts at 0.
// - AGP memory (non-local video memory, heap 1) is 16 MB of system memory
//   outside the aperture; the chip sees it at HelvarAgpBusBase + the offset
//   into it, which is what the virtual device answers for a linear address.
// - The aperture's memory is shared with forked child processes, as video
//   memory is one memory for all processes.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Byte offsets from the aperture base.
constexpr uint32_t HelvarApertureBytes = 0x08000000u;
constexpr uint32_t HelvarVideoMemoryBytes = 0x01000000u;
constexpr uint32_t HelvarRowBytes = 8192;
constexpr uint32_t HelvarPrimaryRows = 1024;
constexpr uint32_t HelvarLocalHeapStart = HelvarRowBytes * HelvarPrimaryRows;
constexpr uint32_t HelvarBlockAlign = 2048;
constexpr uint32_t HelvarPitchAlign = 128;
constexpr uint32_t HelvarRegisterWindow = 0x01000000u;
constexpr uint32_t HelvarRegisterWindowEnd = 0x01100000u;
constexpr uint32_t HelvarAgpSetupRegister = 0x01008088u;
constexpr uint32_t HelvarCommandPort = 0x01010000u;
constexpr uint32_t HelvarCommandPortEnd = 0x01020000u;
constexpr uint32_t HelvarVertexPort = 0x01020000u;
constexpr uint32_t HelvarVertexPortEnd = 0x01030000u;
constexpr uint32_t HelvarStatusRegister = 0x01048c00u;
constexpr uint32_t HelvarLinearViews = 0x05000000u;
constexpr uint32_t HelvarLinearViewsEnd = 0x08000000u;

// Status register: bits 0..16 FIFO entries in use, bits 17..22 all set when idle.
constexpr uint32_t HelvarStatusIdle = 0x007e0000u;
constexpr uint32_t HelvarStatusFifoMask = 0x0001ffffu;
// Command FIFO entries, the capacity the status shadow escape reports.
constexpr uint32_t HelvarFifoEntries = 0x80c0u;

constexpr uint32_t HelvarAgpBytes = 0x01000000u;
constexpr uint32_t HelvarAgpBusBase = 0xE0000000u;
constexpr uint32_t HelvarAgpSetupInitial = 0x00000301u;

constexpr uint16_t HelvarPciAddressPort = 0xCF8;
constexpr uint16_t HelvarPciDataPort = 0xCFC;
constexpr uint32_t HelvarBridgeAgpRegister = 0xA8;
constexpr uint32_t HelvarBridgeAgpInitial = 0x00000301u;

// The model's entry points. Addresses are linear addresses inside the
// aperture (aperture base + offset).
PLATFORM_API void HelvarWrite32(uint32_t address, uint32_t value);
PLATFORM_API uint32_t HelvarRead32(uint32_t address);
// count words to one port address (a port window: each word goes to that
// port), or to successive addresses elsewhere.
PLATFORM_API void HelvarWriteWords(uint32_t address, const uint32_t* words, uint32_t count);
PLATFORM_API void HelvarPortOut32(uint16_t port, uint32_t value);
PLATFORM_API uint32_t HelvarPortIn32(uint16_t port);
