// The span modifiers, frame-buffer writers and pixel procedures the pixel
// pickers install. The writers and pixel procedures are declared weak: a
// picker can name one that is not linked in, and then installs NopProc in
// its place (see OrNop).
#pragma once

#include "include/context_procs.h"
#include "texture/pixel_span.h"
#include "texture/span_modifiers.h"

#define PONTREL_WEAK __attribute__((weak))

#define PONTREL_FAST_PIXEL_WRITER_NAMES(X)                                                                        \
    X(WriteUbyteIndexSpan) X(WriteUbyteIndexSpanZoomed) X(WriteUbyteIndexRGBASpan) X(WriteUbyteIndexRGBASpanZoomed) \
    X(WriteUbyteStencilSpan) X(WriteUbyteStencilSpanZoomed) X(WriteUbyteRGBSpan) X(WriteUbyteRGBSpanZoomed)       \
    X(WriteUbyteRGBASpan) X(WriteUbyteRGBASpanZoomed) X(WriteUshortIndexSpan) X(WriteUshortIndexSpanZoomed)       \
    X(WriteUshortStencilSpan) X(WriteUshortStencilSpanZoomed) X(WriteUintIndexSpan) X(WriteUintIndexSpanZoomed)   \
    X(WriteUintDepthSpan) X(WriteUintDepthSpanZoomed)

#define PONTREL_DECLARE_PIXEL_WRITER(name) PONTREL_WEAK void name(GLContext* gc, PixelSpanInfo* span, const void* in);
PONTREL_FAST_PIXEL_WRITER_NAMES(PONTREL_DECLARE_PIXEL_WRITER)
#undef PONTREL_DECLARE_PIXEL_WRITER

// The depth reader that writes the packed unsigned integers itself.
PONTREL_WEAK void ReadDepthUintSpan(GLContext* gc, PixelSpanInfo* span, void* out);

// The pixel procedures validation installs, and the fragment procedure that
// adds texture and fog to pixel-rectangle fragments.
PONTREL_WEAK void DrawPixelsFast(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 const void* pixels, uint8_t preUnpacked);
PONTREL_WEAK void ReadPixelsGeneral(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                    GLenum type, void* pixels);
PONTREL_WEAK void CopyPixelsGeneral(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format);
PONTREL_WEAK void RasterPosFragmentProc(ColorBuffer* buffer, Fragment* fragment);

#undef PONTREL_WEAK
