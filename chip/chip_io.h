// Every access of the driver to the chip goes through here: 32-bit reads and
// writes of chip addresses (registers and ports inside the aperture), blocks
// of command words to a port, and the I/O ports of the host bridge's PCI
// configuration space. Nothing else in the driver touches the register
// window or the ports.
#pragma once

#include <cstdint>

#include "platform/helvar/helvar_model.h"

// The 32-bit chip address of a byte of the aperture.
inline uint32_t ChipAddress(const void* base, uint32_t offset) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base)) + offset;
}

// The byte offset of an aperture address from the aperture's base, as the
// chip's buffer registers and descriptors take it.
inline uint32_t ApertureOffset(const void* base, const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base));
}

inline void ChipWrite32(uint32_t address, uint32_t value) { HelvarWrite32(address, value); }

inline uint32_t ChipRead32(uint32_t address) { return HelvarRead32(address); }

// count words to the port at address, in order.
inline void ChipWritePort(uint32_t address, const uint32_t* words, uint32_t count) {
    HelvarWriteWords(address, words, count);
}

// The stores before it reach the bus before the stores after it: a locked
// read-modify-write of a local word.
inline void ChipDrainWriteBuffers() {
    uint32_t word = 0;
    __atomic_fetch_or(&word, 0u, __ATOMIC_SEQ_CST);
}

inline void PortOut32(uint16_t port, uint32_t value) { HelvarPortOut32(port, value); }

inline uint32_t PortIn32(uint16_t port) { return HelvarPortIn32(port); }
