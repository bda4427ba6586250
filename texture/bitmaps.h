// glBitmap and the glDrawPixels procedure every context uses: the access
// bracket, the direct writers for the unsigned-byte cases that no fragment
// operation could change, the bitmap renderers (software and the two that
// write one precomputed pixel into 8- and 16-bit buffers) and their picker.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "texture/pixel_span.h"

// Built by BitmapProc, read by every RenderBitmapProc.
struct BitmapRecord {
    int32_t Width, Height;
    float XOrig, YOrig;
    float XMove, YMove;
};

// BitmapEntryProc.
void BitmapProc(GLContext* gc, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                GLfloat ymove, const GLubyte* bitmap);
// RenderBitmapProc members; packedBits rows of (width + 7) / 8 bytes, most
// significant bit first, or null to move the raster position only.
void RenderBitmapSoft(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* packedBits);
void BitmapProcKind1(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* packedBits);
void BitmapProcKind2(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* packedBits);
// BitmapPicker.
void PickBitmapProc(GLContext* gc);

// DrawPixelsProc of every context.
void DrawPixelsFast(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels,
                    uint8_t preUnpacked);
// The direct writers, on a span set up and clipped by DrawPixelsFast.
void DrawPixelsIndex8(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRGBTo16(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRGBTo16Dither(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRGBATo16(GLContext* gc, PixelSpanInfo* span);

// BitmapEntryProc, BitmapPicker and DrawPixelsProc, at make-current.
void InstallBitmapProcs(GLContext* gc);
