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

// False for a descriptor the driver cannot take (a layer plane).
bool PfdToModeRecord(PixelModeRecord* out, const PIXELFORMATDESCRIPTOR* descriptor);
bool CreateContextForRecord(WglContextRecord* record);
