// The record behind each context handle the front library holds.
#pragma once

#include "include/dispatch_block.h"
#include "include/gl_context.h"
#include "include/pixel_mode_record.h"
#include "platform/win32/win32.h"

struct DrawableRecord;

typedef void(STDCALL* SetProcTableCallback)(const DispatchBlock* block);

struct WglContextRecord {
    WglContextRecord* Prev;
    WglContextRecord* Next;
    GLContext* Context;
    PixelModeRecord* Visual;
    uint32_t Current;
    uint32_t OwnerThread;
    uint32_t MadeCurrent;
    uint32_t ResizePending;
    uint32_t Handle;
    HWND Window;
    HDC DC;
    PIXELFORMATDESCRIPTOR PixelFormatDesc;
    int32_t PixelFormat;
    SetProcTableCallback SetProcTable;
    DrawableRecord* Drawable;
};

// Head of the record list and the record of the default context.
extern WglContextRecord DefaultContextRecord;
