// Window and memory-context buffers: the surface variants, the shared
// primary surface, the visible rectangles and the recovery of lost surfaces.
#pragma once

#include "frame/drawable_record.h"

extern uint8_t* PrimarySurfaceAddress;
uint8_t* GetPrimaryAddress();

BOOL BuildWindowBuffers(DrawableRecord* record, const PixelModeRecord* visual);
BOOL BuildMemoryDCBuffers(DrawableRecord* record, const PixelModeRecord* visual);
void DestroyDrawableBuffers(DrawableRecord* record);
void EmptyGeometryChanged(DrawableRecord* record);

BOOL InitPrimaryBuffers(SurfaceBuffer* front, SurfaceBuffer* back, BufferSet* set, int32_t backBits,
                        SurfaceFallbackInitProc backFallback);
void InitOffscreenBuffer(SurfaceBuffer* buffer, int32_t bits, SurfaceFallbackInitProc fallback);
void InitDepthSurfaceBuffer(SurfaceBuffer* buffer, int32_t bits, SurfaceFallbackInitProc fallback);
void InitDibBuffer(SurfaceBuffer* buffer, int32_t bits);
BOOL InitBitmapBuffer(SurfaceBuffer* buffer, BufferSet* set, int32_t bits);
void InitMemoryBuffer(SurfaceBuffer* buffer, int32_t bits);

// True for the variants whose Surface is a DirectDraw surface.
bool IsDirectDrawBuffer(const SurfaceBuffer* buffer);

void RefreshClipList(BufferSet* set);
void BuildVisibilityMask(DrawableRecord* record, const RGNDATA* clipList);
// Fetches the clip list of the client rectangle from the window's clipper;
// null when there is none or it cannot be read. Free with DrvFree.
RGNDATA* FetchClipList(DrawableRecord* record);

// Builds a lost or unusable DirectDraw surface again; 0 on success, else the error.
HRESULT RecreateSurface(SurfaceBuffer* buffer, BufferSet* set);
// After a display-mode change: the shared primary surface is re-created once
// and every window drawable of the process refreshed from it.
void RestoreAllDrawableSurfaces();

// The present procedures the window buffers install.
BOOL SwapBlitClipped(DrawableRecord* record);
BOOL SwapBlit(DrawableRecord* record);
BOOL SwapCopyRects(DrawableRecord* record);
BOOL SwapFail(DrawableRecord* record);

// Bounded waits: a lock failing with anything but a lost surface, and a
// screen saver holding the foreground.
enum : int32_t { LockRetryLimit = 200, ScreenSaverWaitLimit = 500 };
