// The span modifiers, frame-buffer writers and pixel procedures the pixel
// pickers install. Declared weak: a picker can name a stage that is not
// linked in, and then installs NopProc in its place (see OrNop).
#pragma once

#include "include/context_procs.h"
#include "texture/pixel_span.h"

#define PONTREL_WEAK __attribute__((weak))

#define PONTREL_SPAN_MODIFIER_NAMES(X)                                                                            \
    X(SwapBytes2Span) X(SwapBytes4Span) X(SwapBytes2ZoomSpan) X(SwapBytes4ZoomSpan) X(AlignCopy2Span)             \
    X(AlignCopy4Span) X(AlignCopy2ZoomSpan) X(AlignCopy4ZoomSpan) X(ZoomCopy1Span) X(ZoomCopy2Span)               \
    X(ZoomCopy4Span) X(UnpackByteSpan) X(UnpackByteIndexSpan) X(UnpackUbyteSpan) X(UnpackUbyteIndexSpan)          \
    X(UnpackShortSpan) X(UnpackShortIndexSpan) X(UnpackUshortSpan) X(UnpackUshortIndexSpan) X(UnpackIntSpan)      \
    X(UnpackIntIndexSpan) X(UnpackUintSpan) X(UnpackUintIndexSpan) X(Unpack332Span) X(Unpack4444Span)             \
    X(Unpack5551Span) X(Unpack8888Span) X(Unpack1010102Span) X(UnpackTexel565Span) X(UnpackTexel555Span)          \
    X(UnpackTexel5551Span) X(UnpackTexel4444Span) X(ClampSpan) X(ExpandBitmapSpan) X(ExpandBitmapZoomSpan)        \
    X(IndexTransferSpan) X(StencilTransferSpan) X(DepthTransferSpan) X(RedTransferSpan) X(GreenTransferSpan)      \
    X(BlueTransferSpan) X(AlphaTransferSpan) X(RGBTransferSpan) X(RGBATransferSpan) X(LuminanceTransferSpan)      \
    X(LuminanceAlphaTransferSpan) X(TexelLATransferSpan) X(BGRTransferSpan) X(ABGRTransferSpan)                   \
    X(BGRATransferSpan) X(RGBAToUnitSpan) X(RedToRGBAScaledSpan) X(GreenToRGBAScaledSpan)                         \
    X(BlueToRGBAScaledSpan) X(AlphaToRGBAScaledSpan) X(RGBToRGBAScaledSpan) X(RGBAScaleSpan)                      \
    X(LuminanceToRGBAScaledSpan) X(LuminanceAlphaToRGBAScaledSpan) X(TexelLAToRGBAScaledSpan)                     \
    X(IntensityToRGBAScaledSpan) X(BGRToRGBAScaledSpan) X(ABGRToRGBAScaledSpan) X(BGRAToRGBAScaledSpan)           \
    X(RGBAToRedScaledSpan) X(RGBAToGreenScaledSpan) X(RGBAToBlueScaledSpan) X(RGBAToAlphaScaledSpan)              \
    X(RGBAToRGBScaledSpan) X(RGBAUnscaleSpan) X(RGBAToLuminanceScaledSpan) X(RGBAToLuminanceAlphaScaledSpan)      \
    X(RGBAToRedAlphaScaledSpan) X(RGBAToBGRScaledSpan) X(RGBAToABGRScaledSpan) X(RGBAToBGRAScaledSpan)            \
    X(ClampNonNegativeSpan) X(ClampUnitSpan) X(PackByteSpan) X(PackByteIndexSpan) X(PackUbyteSpan)                \
    X(PackUbyteIndexSpan) X(PackShortSpan) X(PackShortIndexSpan) X(PackUshortSpan) X(PackUshortIndexSpan)         \
    X(PackIntSpan) X(PackIntIndexSpan) X(PackUintSpan) X(PackUintIndexSpan) X(PackBitmapSpan) X(Pack332Span)      \
    X(Pack4444Span) X(Pack5551Span) X(Pack8888Span) X(Pack1010102Span) X(PackTexel565Span) X(PackTexel555Span)    \
    X(PackTexel5551Span) X(PackTexel4444Span) X(SwapPackedBytes2Span) X(SwapPackedBytes4Span) X(AlignStore2Span)  \
    X(AlignStore4Span) X(PackUbyte1ToTexel565Span) X(PackUbyte3ToTexel565Span) X(PackUbyte4ToTexel565Span)        \
    X(PackUbyte1ToTexel555Span) X(PackUbyte3ToTexel555Span) X(PackUbyte4ToTexel555Span)                           \
    X(PackUbyte2ToTexel5551Span) X(PackUbyte4ToTexel5551Span) X(PackUbyte2ToTexel4444Span)                        \
    X(PackUbyte4ToTexel4444Span) X(ZoomCopySpan) X(ZoomCopyRGBSpan) X(ZoomCopyRGBASpan) X(CopySpan)

#define PONTREL_FAST_PIXEL_WRITER_NAMES(X)                                                                        \
    X(WriteUbyteIndexSpan) X(WriteUbyteIndexSpanZoomed) X(WriteUbyteIndexRGBASpan) X(WriteUbyteIndexRGBASpanZoomed) \
    X(WriteUbyteStencilSpan) X(WriteUbyteStencilSpanZoomed) X(WriteUbyteRGBSpan) X(WriteUbyteRGBSpanZoomed)       \
    X(WriteUbyteRGBASpan) X(WriteUbyteRGBASpanZoomed) X(WriteUshortIndexSpan) X(WriteUshortIndexSpanZoomed)       \
    X(WriteUshortStencilSpan) X(WriteUshortStencilSpanZoomed) X(WriteUintIndexSpan) X(WriteUintIndexSpanZoomed)   \
    X(WriteUintDepthSpan) X(WriteUintDepthSpanZoomed)

#define PONTREL_DECLARE_SPAN_MODIFIER(name) PONTREL_WEAK void name(GLContext* gc, PixelSpanInfo* span, const void* in, void* out);
#define PONTREL_DECLARE_PIXEL_WRITER(name) PONTREL_WEAK void name(GLContext* gc, PixelSpanInfo* span, const void* in);
PONTREL_SPAN_MODIFIER_NAMES(PONTREL_DECLARE_SPAN_MODIFIER)
PONTREL_FAST_PIXEL_WRITER_NAMES(PONTREL_DECLARE_PIXEL_WRITER)
#undef PONTREL_DECLARE_SPAN_MODIFIER
#undef PONTREL_DECLARE_PIXEL_WRITER

// The transfer table builders of the fast writers.
PONTREL_WEAK bool BuildRGBATransferTables(GLContext* gc, PixelPath* path);
PONTREL_WEAK bool BuildIndexToRGBATables(GLContext* gc, PixelPath* path);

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
