/*
 * Zero-filled memory wrappers over the Win32 global heap, and the table of services a GL context
 * is created with. CreateContextForRecord puts its record into this one table right before a
 * creation, so creations must not overlap; DrvCreateLayerContext holds WglMutex across it. The
 * buffer and window services go from the context to its record and on to the bound drawable.
 */
#include "frame/context_services.h"

#include <cstdlib>
#include <cstring>

#include "frame/drawable_record.h"
#include "frame/wgl_records.h"

void* DrvAlloc(size_t size) {
    if (size == 0) return nullptr;
    // GPTR zeroes the block, and DrvCreateLayerContext counts on it: it leaves Drawable unset, and
    // DrvSetContext later tests that field for a leftover use.
    return GlobalAlloc(GPTR, size);
}

void* DrvCalloc(size_t count, size_t size) {
    if (count == 0 || size == 0) return nullptr;
    // A product that wraps would hand out a block smaller than asked for.
    if (count > SIZE_MAX / size) return nullptr;
    return GlobalAlloc(GPTR, count * size);
}

void DrvFree(void* block) {
    if (block) GlobalFree(block);
}

void* DrvRealloc(void* block, size_t size) {
    if (size == 0) {
        DrvFree(block);
        return nullptr;
    }
    void* fresh = GlobalAlloc(GPTR, size);
    if (!fresh) return nullptr;  // the old block stays valid
    if (block) {
        // GlobalSize may report more than was asked for, so the smaller size bounds the copy.
        size_t old = GlobalSize(block);
        memcpy(fresh, block, old < size ? old : size);
        GlobalFree(block);
    }
    return fresh;
}

namespace {

void* ServiceAlloc(GLContext*, size_t size) { return DrvAlloc(size); }
void* ServiceCalloc(GLContext*, size_t count, size_t size) { return DrvCalloc(count, size); }
void* ServiceRealloc(GLContext*, void* block, size_t size) { return DrvRealloc(block, size); }
void ServiceFree(GLContext*, void* block) { DrvFree(block); }
void ServiceWarning(GLContext*) {}
[[noreturn]] void ServiceFatal(GLContext*) { std::abort(); }

// Needs a bound drawable: DrvSetContext sets record->Drawable before it calls MakeCurrentProc.
BufferSet* ServiceGetBufferSet(GLContext* gc) { return &gc->Services.WglRecord->Drawable->Buffers; }

int32_t ServiceGetWindowSize(GLContext* gc, int32_t* width, int32_t* height) {
    DrawableRecord* drawable = gc->Services.WglRecord->Drawable;
    if (drawable->Window) RefreshWindowGeometry(drawable);
    *width = drawable->Width;
    *height = drawable->Height;
    return drawable->Width;
}

HDC ServiceGetRecordDC(WglContextRecord* record) { return record->DC; }
HWND ServiceGetRecordWindow(WglContextRecord* record) { return record->Window; }

}  // namespace

ContextServices ContextServicesTable = {
    ServiceAlloc,         ServiceCalloc,        ServiceRealloc, ServiceFree,        ServiceWarning,         ServiceFatal,
    ServiceGetBufferSet,  ServiceGetWindowSize, nullptr,        ServiceGetRecordDC, ServiceGetRecordWindow,
};
