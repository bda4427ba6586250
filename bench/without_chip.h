// A context without a chip, for the benchmarks that run one. The display
// driver refuses the escape that hands out the chip's aperture, so a
// context made after that never reaches the chip and draws in software;
// the chip's device refuses to open as well. A refused device alone is not
// enough: the context still draws on the chip through the aperture.
#pragma once

#include "platform/control.h"

namespace without_chip {

// The display driver's escape sub-function for the chip's aperture.
constexpr uint32_t ApertureEscape = 100;

// Before the process's first context.
inline void RefuseTheChip() {
    platform::FailVxdOpen(true);
    platform::SetDisplayEscapeFault(ApertureEscape, platform::EscapeFault::Refuse);
}

// After drawing watched from platform::RecordChipLogs(true): the chip saw
// no port write, register access or I/O port access of it.
inline bool ChipUntouched() {
    return platform::ChipPortStream().empty() && platform::ChipRegisterLog().empty() && platform::IoPortLog().empty();
}

}  // namespace without_chip
