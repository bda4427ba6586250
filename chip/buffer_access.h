// Processor access to the drawable's buffers. A begin gives the buffer
// objects the surfaces' addresses (locking the surfaces the first time) and
// holds the chip lock, so that the chip and other processes stay out until
// the matching end; the linear apertures let the processor address the
// chip's tiled colour and depth buffers pixel by pixel.
//
// Begins return 1 when access is granted and 0 when it is refused; a refused
// begin has undone all it did and the caller must not touch the buffers.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

// BeginAccessProc / EndAccessProc: the buffers of the mask (BufferMask* bits).
int32_t BeginBufferAccess(GLContext* gc, uint32_t mask);
void EndBufferAccess(GLContext* gc, uint32_t mask);

// Surfaces of the mask made again (a display change): while a hold is on,
// the new ones are locked under it, so the addresses the buffers are given
// stay valid until the hold ends, which unlocks them.
void RelockHeldSurfaces(GLContext* gc, uint32_t mask);

// Render access with NeededLockMask.
int32_t BeginDefaultAccess(GLContext* gc);
void EndDefaultAccess(GLContext* gc);
// Render access when only the draw buffer is needed.
int32_t BeginDrawBufferAccess(GLContext* gc);
void EndDrawBufferAccess(GLContext* gc);
// Render access when the draw buffer and depth are needed.
int32_t BeginDrawDepthAccess(GLContext* gc);
void EndDrawDepthAccess(GLContext* gc);

// Installed in both pairs while the display mode is unusable: every begin is
// refused, every end succeeds.
int32_t AccessStubFail(GLContext* gc);
int32_t AccessStubFail(GLContext* gc, uint32_t mask);
void AccessStubOk(GLContext* gc);
void AccessStubOk(GLContext* gc, uint32_t mask);

// BeginDirectAccessProc / EndDirectAccessProc. Flags bit 0x4 asks for the
// depth buffer; which 0 maps the draw buffer, 1 the read buffer, any other
// value both. Nested: only the outermost pair acts.
void BeginLinearAperture(GLContext* gc, uint32_t flags, int32_t which);
void EndLinearAperture(GLContext* gc);
