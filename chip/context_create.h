// Chip context creation and the device procedures the frame calls.
#pragma once

#include "include/device_hooks.h"
#include "include/gl_context.h"

GLContext* CreateGLContext(const ContextServices* services, const PixelModeRecord* visual);
int32_t DestroyContextHw(GLContext* gc);
int32_t DescribePixelFormatHw(PIXELFORMATDESCRIPTOR* out, int32_t index);
BOOL AllocBackendTls(DWORD threadId);
BOOL FreeBackendTls(DWORD threadId);
void InvalidatePixelFormats();

// The pixel-format list, built on demand and dropped on invalidation.
extern PIXELFORMATDESCRIPTOR** PixelFormatList;
extern int32_t PixelFormatCount;
extern bool PixelFormatListInvalid;

// Register shadows and buffer objects, filled in with the command FIFO and
// the buffers.
void InitRegisterShadows(GLContext* gc);
void FreeBuffers(GLContext* gc);

// Entry procedures of a chip context.
int32_t LoseCurrent(GLContext* gc);
int32_t MakeCurrentHw(GLContext* gc, uint32_t drawableFlags);
int32_t ShareContextLists(GLContext* gc, GLContext* source);
int32_t NotifyDrawableResized(GLContext* gc, int32_t width, int32_t height);
void RefreshColorBufferAddresses(GLContext* gc);
int32_t LockBuffersHw(GLContext* gc);
int32_t UnlockBuffersHw(GLContext* gc);
void UpdateDrawableBuffers(GLContext* gc, BufferSet* buffers, uint32_t recreatedMask, int32_t width, int32_t height);
void GetHwBufferAddress(GLContext* gc, uint32_t maskBit, SurfaceBuffer* surface);
void SetModeBits(GLContext* gc, uint32_t bits, int32_t set);
int32_t UpdateWindowSizeHw(GLContext* gc);
int32_t UpdateWindowSizeHwKeep(GLContext* gc);
void UpdateFullyVisibleFlag(GLContext* gc);
// (Re)builds the buffer objects over the drawable's buffer set and installs
// the chip lock hooks.
void InitContextBuffers(GLContext* gc);
