// The display driver's escapes and the chip's virtual device.
#pragma once

#include "include/gl_context.h"

enum : int {
    ChipEscape = 0x1100,
};

uint8_t* GetApertureAddress(GLContext* gc);
// Sets SharedRecord and OwnProcessId; false when the display driver refused.
bool AttachDisplayDriver(const ContextServices* services, GLContext* gc);
void DetachDisplayDriver(GLContext* gc);
// Sets StatusShadowAddress and ShadowFifoCapacity; false on failure.
bool GetStatusShadow(GLContext* gc);

HANDLE OpenChipVxd();
enum : uint32_t { VxdFailed = 0xFFFFFFFFu };
// The chip-visible address of a block of AGP memory, VxdFailed on failure.
uint32_t VxdRequest(GLContext* gc, uint32_t linearAddress);
void CloseChipVxd(HANDLE handle);
