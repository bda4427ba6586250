// The two kinds of colour buffer: RGB over 16- or 32-bit surface pixels and
// colour index over 8-, 16- or 32-bit elements. Their store pickers, pixel
// stores and reads, the span stages that end every polygon span list, and
// the clears that glClear reaches through ColorClearProc.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "include/gl_enums.h"

// The buffer the span lists store into; none under glDrawBuffer(GL_NONE),
// whose primitives still write depth and stencil.
inline const ColorBuffer* SpanStoreBuffer(const GLContext* gc) {
    return gc->Attrib.Color.DrawBuffer == GL_NONE ? nullptr : gc->DrawColorBuffer;
}

// Set-up by the visual, run by the chip back-end on both colour buffers.
void InitSurfaceColorBuffer(ColorBuffer* buffer, GLContext* gc);
void InitIndexColorBuffer(ColorBuffer* buffer, GLContext* gc);
int32_t ResizeColorBuffer(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit);
int32_t ResizeIndexBuffer(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit);

// ColorPickStoreProc: the masks, the pixel store, the clear and, for 16-bit
// pixels, the span store for the current state.
void PickStoreRGB(GLContext* gc, ColorBuffer* buffer);
void PickStore16(GLContext* gc, ColorBuffer* buffer);
void PickStoreIndex(GLContext* gc, ColorBuffer* buffer);

// ColorStorePixelProc: dither, blending, logic op and write mask as the
// raster mode asks.
void StorePixel16(ColorBuffer* buffer, Fragment* fragment);
void StorePixel32(ColorBuffer* buffer, Fragment* fragment);
void StorePixel32Alpha(ColorBuffer* buffer, Fragment* fragment);
void StoreIndex8(ColorBuffer* buffer, Fragment* fragment);
void StoreIndex16(ColorBuffer* buffer, Fragment* fragment);
void StoreIndex32(ColorBuffer* buffer, Fragment* fragment);
// The store of a layout no store handles: writes nothing.
void StorePixelNone(ColorBuffer* buffer, Fragment* fragment);

// ColorFetchPixelProc: four floats in frame-buffer units, or the index in
// the first float.
void FetchPixel16(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
void FetchPixel32(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
void FetchPixel32Alpha(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
void FetchIndex8(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
void FetchIndex16(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
void FetchIndex32(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);
// The fetch of an RGB layout of neither 16 nor 32 bits: black, alpha at
// AlphaScale.
void FetchPixelNone(ColorBuffer* buffer, int32_t x, int32_t y, float* colorOut);

void ReadColorSpan(ColorBuffer* buffer, int32_t x, int32_t y, float (*colorsOut)[4], int32_t count);
// The glAccum GL_RETURN row store: accum holds four 16-bit components per
// pixel, scaled back by the accumulation buffer's reciprocal scales times
// factor and clamped to each channel's range. Pixel ownership, dither and
// the write masks apply; blending and the logic op do not.
void StoreAccumSpan(ColorBuffer* buffer, int32_t x, int32_t y, const int16_t* accum, float factor, int32_t count);

// Span stages; each works on the span's target buffer and returns 0.
uint8_t FetchDestSpan(GLContext* gc);
uint8_t StoreSpanGeneric(GLContext* gc);
uint8_t StoreSpanGenericMasked(GLContext* gc);
uint8_t StoreSpan16(GLContext* gc);
uint8_t StoreSpan16Masked(GLContext* gc);
uint8_t StoreSpan32(GLContext* gc);
uint8_t StoreSpan32Masked(GLContext* gc);
uint8_t StoreSpan32Alpha(GLContext* gc);
uint8_t StoreSpan32AlphaMasked(GLContext* gc);
uint8_t StoreSpan16Fast(GLContext* gc);
uint8_t StoreSpan16FastDither(GLContext* gc);
uint8_t StoreIndexSpan(GLContext* gc);
uint8_t StoreIndexSpanMasked(GLContext* gc);

// ColorClearProc, over the clip box (or the visible rectangles of a partly
// covered window).
void ClearColorBuffer(ColorBuffer* buffer);  // RGB, through the pixel store
void ClearColorFill(ColorBuffer* buffer);    // RGB, every channel written: the surface's fill
void ClearIndexBuffer(ColorBuffer* buffer);  // index, through the pixel store
void ClearIndex8(ColorBuffer* buffer);       // 8-bit index, whole mask
void ClearIndex8Dithered(ColorBuffer* buffer);
