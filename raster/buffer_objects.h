// The context's buffer objects over the drawable's surfaces: the common
// procedures of every buffer object and binding, sizing, detaching and
// releasing the whole set.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

struct BufferSet;
struct SurfaceBuffer;

// The status a buffer's resize procedure returns when its surface had to move
// to system memory; the buffer's bit then leaves BuffersChanged.
enum : int32_t { BufferResizeMoved = 0x10 };

// Defaults of every buffer object; MaskBuffer gets nothing else.
void InitBufferBase(BufferBase* buffer);
void AttachBufferBase(BufferBase* buffer, SurfaceBuffer* surface, GLContext* gc);
void DetachBufferBase(BufferBase* buffer, GLContext* gc);
// 0 on failure, BufferResizeMoved, or another non-zero value when resized.
int32_t ResizeBufferBase(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit);
void FreeBufferBase(BufferBase* buffer, uint32_t word);

// Binds the buffer objects to the context's current buffer set and hands
// back the chip word kept with it.
void BindDrawable(GLContext* gc, uint32_t* chipWord);
// Saves the window size and the chip word with the buffer set and detaches.
void DetachBuffers(GLContext* gc, uint32_t chipWord);
void FreeBuffers(GLContext* gc);
// 1 when every present buffer was resized, 0 at the first that failed.
int32_t ResizeBuffers(GLContext* gc, int32_t width, int32_t height);
// 1 once the context has the new size; 0 when the buffers could not be
// resized, and the old size stays so nothing is addressed past a surface.
int32_t UpdateWindowSize(GLContext* gc, int32_t width, int32_t height);
int32_t UpdateWindowSizeFromDrawable(GLContext* gc);
// After a surface moved: the colour buffers' base and pitch again.
void RefreshColorBufferAddresses(GLContext* gc);
// Installed as the buffer set's teardown procedure.
void TeardownBufferSurfaces(BufferSet* set);
