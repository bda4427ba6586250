// The service table the window-system layer hands to context creation; every
// context keeps a copy at its start and reaches memory and window data only
// through it.
#pragma once

#include "include/gl_types.h"
#include "platform/win32/win32.h"

struct GLContext;
struct BufferSet;
struct WglContextRecord;

struct ContextServices {
    void* (*Alloc)(GLContext* gc, size_t size);
    void* (*Calloc)(GLContext* gc, size_t count, size_t size);
    void* (*Realloc)(GLContext* gc, void* block, size_t size);
    void (*Free)(GLContext* gc, void* block);
    void (*Warning)(GLContext* gc);
    void (*Fatal)(GLContext* gc);
    BufferSet* (*GetBufferSet)(GLContext* gc);
    int32_t (*GetWindowSize)(GLContext* gc, int32_t* width, int32_t* height);
    WglContextRecord* WglRecord;
    HDC (*GetRecordDC)(WglContextRecord* record);
    HWND (*GetRecordWindow)(WglContextRecord* record);
};
static_assert(sizeof(ContextServices) == 11 * 4, "eleven words, addressed by slot");
