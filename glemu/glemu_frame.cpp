// The emulation driver is not part of this build yet: every operation
// refuses, and its entry table does nothing.
#include "glemu/glemu_frame.h"

#include "context/dispatch.h"

uint32_t GLemuCreateContext(HDC) { return 0; }
BOOL GLemuSetContext(HDC, uint32_t) { return TRUE; }
BOOL GLemuDeleteContext(uint32_t) { return TRUE; }
int32_t GLemuDescribePixelFormat(HDC, int32_t, UINT, PIXELFORMATDESCRIPTOR*) { return 0; }
BOOL GLemuSetPixelFormat(HDC, int32_t, const PIXELFORMATDESCRIPTOR*) { return FALSE; }
FARPROC GLemuGetProcAddress(LPCSTR) { return nullptr; }
BOOL GLemuSwapBuffers(HDC) { return FALSE; }
const DispatchBlock* GetGLemuProcTable() { return &NullDispatchTable; }
