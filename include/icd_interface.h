// The exports of an installable client driver, as the front library calls
// them. The driver defines them; the front library looks them up by name.
#pragma once

#include "include/dispatch_block.h"
#include "platform/win32/win32.h"

// How the driver marks the names it exports.
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))

// A plain 32-bit integer rather than a pointer type, so using a handle as an address takes an
// explicit cast.
typedef uint32_t DHGLRC;  // the driver's context handle; 0 = none
typedef uint32_t COLORREF;

// Left incomplete because the list below only passes a pointer to it; code that reads its fields
// needs the full definition.
struct LAYERPLANEDESCRIPTOR;

// The table-change callback the front library hands to DrvSetContext.
typedef void(WINAPI* PFN_SETPROCTABLE)(const DispatchBlock* block);

// Each row gives X a return type, an export name and a parameter list. The list keeps its own
// parentheses so that its commas stay inside one macro argument. Types named in a row need to be
// declared only where the list is expanded, and a new export needs one new row.
#define PONTREL_ICD_EXPORTS(X)                                                                                    \
    X(BOOL, DrvValidateVersion, (DWORD version))                                                                  \
    X(LONG, DrvDescribePixelFormat, (HDC dc, LONG format, DWORD bytes, PIXELFORMATDESCRIPTOR* descriptor))        \
    X(BOOL, DrvSetPixelFormat, (HDC dc, LONG format))                                                             \
    X(DHGLRC, DrvCreateContext, (HDC dc))                                                                         \
    X(DHGLRC, DrvCreateLayerContext, (HDC dc, LONG layerPlane))                                                   \
    X(BOOL, DrvDeleteContext, (DHGLRC handle))                                                                    \
    X(const DispatchBlock*, DrvSetContext, (HDC dc, DHGLRC handle, PFN_SETPROCTABLE callback))                    \
    X(BOOL, DrvReleaseContext, (DHGLRC handle))                                                                   \
    X(BOOL, DrvShareLists, (DHGLRC first, DHGLRC second))                                                         \
    X(BOOL, DrvCopyContext, (DHGLRC source, DHGLRC destination, UINT mask))                                       \
    X(FARPROC, DrvGetProcAddress, (LPCSTR name))                                                                  \
    X(BOOL, DrvSwapBuffers, (HDC dc))                                                                             \
    X(BOOL, DrvSwapLayerBuffers, (HDC dc, UINT planes))                                                           \
    X(BOOL, DrvDescribeLayerPlane,                                                                                \
      (HDC dc, int format, int layerPlane, UINT bytes, LAYERPLANEDESCRIPTOR* descriptor))                         \
    X(int, DrvGetLayerPaletteEntries, (HDC dc, int layerPlane, int start, int count, COLORREF* colors))           \
    X(int, DrvSetLayerPaletteEntries, (HDC dc, int layerPlane, int start, int count, const COLORREF* colors))     \
    X(BOOL, DrvRealizeLayerPalette, (HDC dc, int layerPlane, BOOL realize))

// The parenthesised params land directly after the declarator: the DrvSwapBuffers row becomes
// typedef BOOL(WINAPI* DrvSwapBuffersProc)(HDC dc). WINAPI belongs to the pointer type, so calls
// through it use the matching convention.
#define PONTREL_ICD_PROC_TYPE(ret, name, params) typedef ret(WINAPI* name##Proc) params;
// This expansion yields pointer types only and declares no function, so it does not check a
// definition against its row; change both together.
PONTREL_ICD_EXPORTS(PONTREL_ICD_PROC_TYPE)
#undef PONTREL_ICD_PROC_TYPE
