// The process-wide DirectDraw object and what the texture uploads read of it.
#pragma once

#include "platform/win32/win32.h"

extern IDirectDraw* SharedDirectDraw;
extern int32_t SharedDirectDrawRefs;
extern IDirectDrawSurface* SharedPrimarySurface;
extern DDRAWI_DIRECTDRAW_GBL* VidMemDriverData;
extern int32_t VidMemLastHeap;
extern int32_t VidMemAgpHeap;

IDirectDraw* AcquireDirectDraw();
void ReleaseDirectDraw(IDirectDraw* object);
enum : uint32_t {
    TexturesInAgp = 0x20000000,
    TexturesLocal = 0x40,  // local video memory
};
// TexturesInAgp when textures go to AGP memory, else TexturesLocal.
uint32_t QueryAgpCaps(uint32_t modeWord);
