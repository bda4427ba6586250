// The list of context records behind the front library's handles.
#pragma once

#include "frame/wgl_records.h"

extern uint32_t NextContextHandle;

void LinkContextRecord(WglContextRecord* record);
void UnlinkContextRecord(WglContextRecord* record);
// Both take WglMutex themselves; callers that use the record afterwards
// hold it across the lookup.
WglContextRecord* FindContextRecord(uint32_t handle);
WglContextRecord* FindContextRecordByWindow(HWND window, WglContextRecord* after);
// The record bound to the drawable: the calling thread's when it has one,
// else the newest. Other records of its window may have none.
WglContextRecord* BoundContextRecord(const DrawableRecord* drawable);

// False for a descriptor the driver cannot take (a layer plane).
bool PfdToModeRecord(PixelModeRecord* out, const PIXELFORMATDESCRIPTOR* descriptor);
bool CreateContextForRecord(WglContextRecord* record);

// Thread detach: a context still current on the ending thread is released,
// so another thread can bind or delete it.
void ReleaseEndingThreadContext();
