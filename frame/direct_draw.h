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
// 0x20000000 when textures go to AGP memory, else 0x40 (local video memory).
uint32_t QueryAgpCaps(uint32_t modeWord);
