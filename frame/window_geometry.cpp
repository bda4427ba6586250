// A drawable's client area: its place on the screen and its size, read
// from the window.
#include "frame/drawable_record.h"

void RefreshWindowGeometry(DrawableRecord* record) {
    POINT origin = {0, 0};
    ClientToScreen(record->Window, &origin);
    RECT client = {0, 0, 0, 0};
    GetClientRect(record->Window, &client);
    record->ScreenOrigin = origin;
    record->ClientRect = {client.left + origin.x, client.top + origin.y, client.right + origin.x,
                          client.bottom + origin.y};
    record->Width = record->ClientRect.right - record->ClientRect.left;
    record->Height = record->ClientRect.bottom - record->ClientRect.top;
    record->Buffers.ClientLeft = record->ClientRect.left;
    record->Buffers.ClientTop = record->ClientRect.top;
    record->Buffers.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    record->Buffers.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
}
