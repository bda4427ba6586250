// The OpenGL front library's window-system exports, declared for programs
// that link it (platform/opengl32/gl.h adds the gl* entries) and typed for
// those that find them by name through LoadLibraryA("opengl32").
#pragma once

#include "platform/win32/win32.h"

// Keeps the window-system entry points in one macro list and expands it twice: first into a
// function pointer type per entry, then into an exported declaration per entry. A signature is
// therefore written once, and the two forms cannot drift apart. The inline helper at the end
// builds the descriptor that a caller hands to wglChoosePixelFormat and then to wglSetPixelFormat.
struct LAYERPLANEDESCRIPTOR;

// Each row passes return type, name and parameter list to X. The parentheses around the parameters
// keep their commas inside one macro argument. The list stays defined after this header, so an
// includer can expand it with its own X.
#define OPENGL32_WGL_EXPORTS(X)                                                                                    \
    X(HGLRC, wglCreateContext, (HDC dc))                                                                           \
    X(HGLRC, wglCreateLayerContext, (HDC dc, int layerPlane))                                                      \
    X(BOOL, wglDeleteContext, (HGLRC context))                                                                     \
    X(BOOL, wglMakeCurrent, (HDC dc, HGLRC context))                                                               \
    X(HGLRC, wglGetCurrentContext, ())                                                                             \
    X(HDC, wglGetCurrentDC, ())                                                                                    \
    X(FARPROC, wglGetProcAddress, (LPCSTR name))                                                                   \
    X(BOOL, wglShareLists, (HGLRC first, HGLRC second))                                                            \
    X(BOOL, wglCopyContext, (HGLRC source, HGLRC destination, UINT mask))                                          \
    X(BOOL, wglSwapLayerBuffers, (HDC dc, UINT planes))                                                            \
    X(BOOL, wglDescribeLayerPlane, (HDC dc, int format, int layerPlane, UINT bytes, LAYERPLANEDESCRIPTOR* plane))  \
    X(int, wglGetLayerPaletteEntries, (HDC dc, int layerPlane, int start, int count, COLORREF* colors))            \
    X(int, wglSetLayerPaletteEntries, (HDC dc, int layerPlane, int start, int count, const COLORREF* colors))      \
    X(BOOL, wglRealizeLayerPalette, (HDC dc, int layerPlane, BOOL realize))                                        \
    X(int, wglChoosePixelFormat, (HDC dc, const PIXELFORMATDESCRIPTOR* descriptor))                                \
    X(BOOL, wglSetPixelFormat, (HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor))                      \
    X(int, wglGetPixelFormat, (HDC dc))                                                                            \
    X(int, wglDescribePixelFormat, (HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor))            \
    X(BOOL, wglSwapBuffers, (HDC dc))

// The row for wglGetPixelFormat becomes typedef int(WINAPI* wglGetPixelFormatProc)(HDC dc). WINAPI
// belongs in the pointer type because caller and callee must agree on the calling convention.
// GetProcAddress returns a void*, so its result needs a cast to this type before the call.
#define OPENGL32_WGL_PROC_TYPE(ret, name, params) typedef ret(WINAPI* name##Proc) params;
OPENGL32_WGL_EXPORTS(OPENGL32_WGL_PROC_TYPE)
#undef OPENGL32_WGL_PROC_TYPE

// Declared from the list, so the front library's definitions must match it.
#define OPENGL32_DECLARE_WGL(ret, name, params) PLATFORM_API ret WINAPI name params;
OPENGL32_WGL_EXPORTS(OPENGL32_DECLARE_WGL)
#undef OPENGL32_DECLARE_WGL

// What a windowed, double-buffered OpenGL program asks wglChoosePixelFormat for.
inline PIXELFORMATDESCRIPTOR DoubleBufferedFormatRequest(BYTE colorBits, BYTE depthBits) {
    // Zeroing matters: fields not set below stay 0, which requests RGBA pixels and no alpha,
    // stencil or accumulation bits.
    PIXELFORMATDESCRIPTOR want = {};
    // 40 bytes, the size win32.h asserts for this structure.
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.cColorBits = colorBits;
    want.cDepthBits = depthBits;
    return want;
}
