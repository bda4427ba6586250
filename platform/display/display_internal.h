// What the display, DirectDraw, the display driver, the chip model and Sleep
// share among themselves. Not part of the library's interface.
#pragma once

#include "platform/win32/win32.h"

#include <cstdint>
#include <mutex>

#pragma GCC visibility push(hidden)

namespace platform::detail {

// One lock for the display mode, the screen image and DirectDraw's objects
// and heaps. Never held while calling the window manager's procedures
// (messages) or GDI.
std::recursive_mutex& DisplayLock();

struct DisplayFormat {
    int width;
    int height;
    int bits;
    DWORD red, green, blue;  // channel masks; 0 at 8 bits per pixel
};
DisplayFormat CurrentDisplayFormat();

// The chip's aperture and AGP memory, mapped at first use (the process ends
// when they cannot be).
uint8_t* ApertureMemory();
uint8_t* AgpMemory();

// The status shadow's four words in the display driver's shared memory.
volatile uint32_t* StatusShadowWords();

// One step of the chip (the FIFO drains, late tags arrive); Sleep calls it.
void ChipTick();
// The chip consumes every word queued in its FIFO: DirectDraw's blits and
// locks of video memory wait for it first.
void ChipFinishQueued();
// A descriptor write of the display side (not logged): DirectDraw points
// the chip at the surface it locks.
void WriteChipDescriptor(uint32_t offset, uint32_t value);
// Video memory at these aperture offsets is about to be written by
// DirectDraw or the display (the chip's views then need not fault on it).
void ChipVideoMemoryWriting(uint32_t offset, uint32_t bytes);
// The DirectDraw video-memory surface (primary aside) whose memory holds
// the aperture offset: its first and past-the-end offsets. False for none.
// Called with DisplayLock held.
bool VideoSurfaceBounds(uint32_t offset, uint32_t* start, uint32_t* end);

// DirectDraw learns of a new display mode: every surface is lost and the
// driver-global record describes the new mode. Called with DisplayLock held.
void DirectDrawModeChanged();

}  // namespace platform::detail

#pragma GCC visibility pop
