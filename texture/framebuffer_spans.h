// The two ends of a pixel span chain that touch the frame buffer: readers
// that fill a row from the read colour, depth or stencil buffer, and
// renderers that turn a converted row into fragments (or stencil stores)
// over the destination rows it covers; also the runners of memory-to-memory
// conversions and the image procedures installed at make-current.
#pragma once

#include <cstdint>

#include "context/float_int.h"
#include "include/gl_context.h"
#include "texture/pixel_span.h"

// The destination rows one renderer call covers, from FirstRow up to (not
// including) truncate(Y + ZoomY) and at most Rows of them; FirstRow and Rows
// move past them.
template <typename Row>
void ForEachRenderedRow(PixelSpanInfo* span, Row row) {
    const int32_t rowEnd = SaturatingTruncToInt32(span->Y + span->ZoomY);
    const int32_t yStep = span->YStep < 0 ? -1 : 1;
    int32_t y = span->FirstRow;
    int32_t left = span->Rows;
    for (; y != rowEnd && left > 0; y += yStep) {
        --left;
        row(y);
    }
    span->Rows = left;
    span->FirstRow = rowEnd;
}

// Readers: Width values of the row at (ReadX, ReadY); the step members one
// value per destination column, x advancing along Runs.
void ReadRGBASpan(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadIndexSpan(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadDepthSpan(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadDepthSpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadStencilSpan(GLContext* gc, PixelSpanInfo* span, void* out);
void ReadStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, void* out);
// Depths straight to the top bits of unsigned ints; only for a buffer whose
// stored maximum is 2^k - 1.
void ReadDepthUintSpan(GLContext* gc, PixelSpanInfo* span, void* out);

// General renderers (float rows); the zoomed members repeat each value along
// Runs.
void WriteRGBASpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteDepthSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteDepthSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteStencilSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);

// Fast renderers of glDrawPixels: client integers through lookup tables.
void WriteUbyteRGBSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteRGBSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteRGBASpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteIndexRGBASpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteIndexRGBASpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUshortIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUshortIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUintIndexSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUintIndexSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteStencilSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUbyteStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUshortStencilSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUshortStencilSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUintDepthSpan(GLContext* gc, PixelSpanInfo* span, const void* in);
void WriteUintDepthSpanZoomed(GLContext* gc, PixelSpanInfo* span, const void* in);

// The fragment procedure of pixel rectangles while texturing or fog is on:
// the raster position's texture and fog applied to a copy, then FragmentProc.
void RasterPosFragmentProc(ColorBuffer* buffer, Fragment* fragment);

// The raster position's colour in buffer units (the index first in
// colour-index mode).
void RasterColorInBufferUnits(const GLContext* gc, float out[4]);
// The procedure pixel-rectangle fragments go to: PixelFragmentProc, with the
// scissoring store in place of the bare one.
FragmentProcType PixelFragmentTarget(const GLContext* gc);

// The depth in fixed-point units of a depth in [0, 1] (clamped; NaN is 0),
// rounded to the nearest stored step.
uint32_t DepthToFixed(const DepthBuffer* buffer, float depth);
// Bits of a stored maximum of the form 2^k - 1, else 0.
uint32_t StoredDepthBits(const DepthBuffer* buffer);

// Memory-to-memory chains over Height rows; one, two, three or more stages.
void RunSpanModifiers1(GLContext* gc, PixelSpanInfo* span);
void RunSpanModifiers2(GLContext* gc, PixelSpanInfo* span);
void RunSpanModifiers3(GLContext* gc, PixelSpanInfo* span);
// The member for the span's ModifierCount (nothing for 0).
void RunSpanModifiers(GLContext* gc, PixelSpanInfo* span);

// ConvertImageProc, StoreLevelImageProc, FetchLevelImageProc,
// ReadFramebufferImageProc.
void UnpackImageHw(GLContext* gc, PixelSpanInfo* span, uint8_t transfer);
void UnpackImageToTextureHw(GLContext* gc, TextureObject* texture, PixelSpanInfo* span, uint8_t transfer);
void PackTexImageHw(GLContext* gc, TextureObject* texture, PixelSpanInfo* span, uint8_t transfer);
void ReadFramebufferImageHw(GLContext* gc, TextureObject* texture, PixelSpanInfo* span);

// Record set-up of the image paths.
void InitReadFramebufferSpan(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y, GLsizei width, GLsizei height);
void InitTexImageSpan(GLContext* gc, PixelSpanInfo* span, int32_t rowLength, int32_t height, GLenum baseFormat,
                      const void* pixels);
void InitClientUnpackSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth,
                          GLenum format, GLenum type, const void* pixels, uint8_t preUnpacked);
void InitClientPackSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth,
                        GLenum format, GLenum type, void* pixels);

// The reader and renderer slots and the four image procedures, at make-current.
void InstallFramebufferSpanProcs(GLContext* gc);
