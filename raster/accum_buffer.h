// The accumulation buffer: four signed 16-bit components per pixel, 32767
// for full intensity, built up by glAccum and returned to the colour
// buffers. It lives in system memory, so all of it is processor work over
// the clip box.
#pragma once

#include "include/gl_context.h"

// Set-up for a visual with an accumulation buffer, after the colour buffers.
void InitAccumBuffer(AccumBuffer* buffer, GLContext* gc);

// The operations of glAccum and the clear of glClear. Arithmetic wraps in
// 16 bits; only the return clamps, to each channel's range.
void AccumClear(AccumBuffer* buffer);
void AccumAccum(AccumBuffer* buffer, float value);
void AccumLoad(AccumBuffer* buffer, float value);
void AccumReturn(AccumBuffer* buffer, float value);
void AccumMult(AccumBuffer* buffer, float value);
void AccumAdd(AccumBuffer* buffer, float value);
