// What the frame's exports hand to the emulation driver when the mode word
// selects it.
#pragma once

#include "include/dispatch_block.h"
#include "platform/win32/win32.h"

uint32_t GLemuCreateContext(HDC dc);
BOOL GLemuSetContext(HDC dc, uint32_t handle);
BOOL GLemuDeleteContext(uint32_t handle);
int32_t GLemuDescribePixelFormat(HDC dc, int32_t format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor);
BOOL GLemuSetPixelFormat(HDC dc, int32_t format, const PIXELFORMATDESCRIPTOR* descriptor);
FARPROC GLemuGetProcAddress(LPCSTR name);
BOOL GLemuSwapBuffers(HDC dc);
// The entry count 336 followed by the emulation's own 336 entries.
const DispatchBlock* GetGLemuProcTable();
