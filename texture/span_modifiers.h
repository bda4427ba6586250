// The span modifiers: each converts one row of a pixel rectangle from one
// representation to the next (raw client bytes, floats in [0, 1], colours in
// buffer units, client or texel elements). The picker strings them into a
// chain; the runners call them once per row, Width groups at a time, never
// more than one span buffer holds.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelSpanInfo;
struct PixelPath;

#define PONTREL_SPAN_MODIFIER(name) void name(GLContext* gc, PixelSpanInfo* span, const void* in, void* out)

// Preparation of the raw source bytes: byte swapping, unaligned reads,
// x-zoom decimation (one group kept per destination column).
PONTREL_SPAN_MODIFIER(SwapBytes2Span);
PONTREL_SPAN_MODIFIER(SwapBytes4Span);
PONTREL_SPAN_MODIFIER(SwapBytes2ZoomSpan);
PONTREL_SPAN_MODIFIER(SwapBytes4ZoomSpan);
PONTREL_SPAN_MODIFIER(AlignCopy2Span);
PONTREL_SPAN_MODIFIER(AlignCopy4Span);
PONTREL_SPAN_MODIFIER(AlignCopy2ZoomSpan);
PONTREL_SPAN_MODIFIER(AlignCopy4ZoomSpan);
PONTREL_SPAN_MODIFIER(ZoomCopy1Span);
PONTREL_SPAN_MODIFIER(ZoomCopy2Span);
PONTREL_SPAN_MODIFIER(ZoomCopy4Span);

// Byte order of a memory destination, last in the chain.
PONTREL_SPAN_MODIFIER(SwapPackedBytes2Span);
PONTREL_SPAN_MODIFIER(SwapPackedBytes4Span);
PONTREL_SPAN_MODIFIER(AlignStore2Span);
PONTREL_SPAN_MODIFIER(AlignStore4Span);

// Unpack of colour, depth and luminance elements to floats.
PONTREL_SPAN_MODIFIER(UnpackUbyteSpan);
PONTREL_SPAN_MODIFIER(UnpackByteSpan);
PONTREL_SPAN_MODIFIER(UnpackUshortSpan);
PONTREL_SPAN_MODIFIER(UnpackShortSpan);
PONTREL_SPAN_MODIFIER(UnpackUintSpan);
PONTREL_SPAN_MODIFIER(UnpackIntSpan);

// Unpack of packed pixels and of the internal 16-bit texels.
PONTREL_SPAN_MODIFIER(Unpack332Span);
PONTREL_SPAN_MODIFIER(Unpack4444Span);
PONTREL_SPAN_MODIFIER(Unpack5551Span);
PONTREL_SPAN_MODIFIER(Unpack8888Span);
PONTREL_SPAN_MODIFIER(Unpack1010102Span);
PONTREL_SPAN_MODIFIER(UnpackTexel565Span);
PONTREL_SPAN_MODIFIER(UnpackTexel555Span);
PONTREL_SPAN_MODIFIER(UnpackTexel5551Span);
PONTREL_SPAN_MODIFIER(UnpackTexel4444Span);

// Unpack of index and stencil elements to integer-valued floats.
PONTREL_SPAN_MODIFIER(UnpackUbyteIndexSpan);
PONTREL_SPAN_MODIFIER(UnpackByteIndexSpan);
PONTREL_SPAN_MODIFIER(UnpackUshortIndexSpan);
PONTREL_SPAN_MODIFIER(UnpackShortIndexSpan);
PONTREL_SPAN_MODIFIER(UnpackUintIndexSpan);
PONTREL_SPAN_MODIFIER(UnpackIntIndexSpan);

// Pixel transfer: scale, bias, maps, index shift and offset, into buffer
// units.
PONTREL_SPAN_MODIFIER(RGBATransferSpan);
PONTREL_SPAN_MODIFIER(ABGRTransferSpan);
PONTREL_SPAN_MODIFIER(BGRATransferSpan);
PONTREL_SPAN_MODIFIER(RGBTransferSpan);
PONTREL_SPAN_MODIFIER(BGRTransferSpan);
PONTREL_SPAN_MODIFIER(RedTransferSpan);
PONTREL_SPAN_MODIFIER(GreenTransferSpan);
PONTREL_SPAN_MODIFIER(BlueTransferSpan);
PONTREL_SPAN_MODIFIER(AlphaTransferSpan);
PONTREL_SPAN_MODIFIER(LuminanceTransferSpan);
PONTREL_SPAN_MODIFIER(LuminanceAlphaTransferSpan);
PONTREL_SPAN_MODIFIER(TexelLATransferSpan);
PONTREL_SPAN_MODIFIER(DepthTransferSpan);
PONTREL_SPAN_MODIFIER(StencilTransferSpan);
PONTREL_SPAN_MODIFIER(IndexTransferSpan);

// The 256-entry tables of the fast unsigned-byte renderers. Each sets its
// valid byte and returns true; when a table cannot be allocated it leaves the
// valid byte clear and every table pointer null and returns false (nothing
// recorded: the picker records GL_OUT_OF_MEMORY and nothing is drawn).
bool BuildRGBATransferTables(GLContext* gc, PixelPath* path);
bool BuildIndexToRGBATables(GLContext* gc, PixelPath* path);

// Clamps.
PONTREL_SPAN_MODIFIER(ClampSpan);
PONTREL_SPAN_MODIFIER(ClampUnitSpan);
PONTREL_SPAN_MODIFIER(ClampNonNegativeSpan);

// Bitmap expansion to 0.0 and 1.0.
PONTREL_SPAN_MODIFIER(ExpandBitmapSpan);
PONTREL_SPAN_MODIFIER(ExpandBitmapZoomSpan);

// Expansion of each source format to RGBA in buffer units.
PONTREL_SPAN_MODIFIER(RedToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(GreenToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(BlueToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(AlphaToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(RGBToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(BGRToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAScaleSpan);
PONTREL_SPAN_MODIFIER(ABGRToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(BGRAToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(LuminanceToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(LuminanceAlphaToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(TexelLAToRGBAScaledSpan);
PONTREL_SPAN_MODIFIER(IntensityToRGBAScaledSpan);

// RGBA in buffer units back to [0, 1].
PONTREL_SPAN_MODIFIER(RGBAToUnitSpan);
PONTREL_SPAN_MODIFIER(RGBAUnscaleSpan);

// Reduction of RGBA in buffer units to the destination's components in [0, 1].
PONTREL_SPAN_MODIFIER(RGBAToRedScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToGreenScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToBlueScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToAlphaScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToRGBScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToBGRScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToABGRScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToBGRAScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToRedAlphaScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToLuminanceScaledSpan);
PONTREL_SPAN_MODIFIER(RGBAToLuminanceAlphaScaledSpan);

// Packing of floats in [0, 1] to the client types.
PONTREL_SPAN_MODIFIER(PackUbyteSpan);
PONTREL_SPAN_MODIFIER(PackByteSpan);
PONTREL_SPAN_MODIFIER(PackUshortSpan);
PONTREL_SPAN_MODIFIER(PackShortSpan);
PONTREL_SPAN_MODIFIER(PackUintSpan);
PONTREL_SPAN_MODIFIER(PackIntSpan);

// Packing to packed pixels and to the internal 16-bit texels.
PONTREL_SPAN_MODIFIER(Pack332Span);
PONTREL_SPAN_MODIFIER(Pack4444Span);
PONTREL_SPAN_MODIFIER(Pack5551Span);
PONTREL_SPAN_MODIFIER(Pack8888Span);
PONTREL_SPAN_MODIFIER(Pack1010102Span);
PONTREL_SPAN_MODIFIER(PackTexel565Span);
PONTREL_SPAN_MODIFIER(PackTexel555Span);
PONTREL_SPAN_MODIFIER(PackTexel5551Span);
PONTREL_SPAN_MODIFIER(PackTexel4444Span);

// Packing of index and stencil values.
PONTREL_SPAN_MODIFIER(PackUbyteIndexSpan);
PONTREL_SPAN_MODIFIER(PackByteIndexSpan);
PONTREL_SPAN_MODIFIER(PackUshortIndexSpan);
PONTREL_SPAN_MODIFIER(PackShortIndexSpan);
PONTREL_SPAN_MODIFIER(PackUintIndexSpan);
PONTREL_SPAN_MODIFIER(PackIntIndexSpan);
PONTREL_SPAN_MODIFIER(PackBitmapSpan);

// Unsigned bytes straight into 16-bit texels, without floats.
PONTREL_SPAN_MODIFIER(PackUbyte1ToTexel555Span);
PONTREL_SPAN_MODIFIER(PackUbyte3ToTexel555Span);
PONTREL_SPAN_MODIFIER(PackUbyte4ToTexel555Span);
PONTREL_SPAN_MODIFIER(PackUbyte1ToTexel565Span);
PONTREL_SPAN_MODIFIER(PackUbyte3ToTexel565Span);
PONTREL_SPAN_MODIFIER(PackUbyte4ToTexel565Span);
PONTREL_SPAN_MODIFIER(PackUbyte2ToTexel5551Span);
PONTREL_SPAN_MODIFIER(PackUbyte4ToTexel5551Span);
PONTREL_SPAN_MODIFIER(PackUbyte2ToTexel4444Span);
PONTREL_SPAN_MODIFIER(PackUbyte4ToTexel4444Span);

// The plain copy of a memory-to-memory request that needs no other stage.
PONTREL_SPAN_MODIFIER(CopySpan);

// The x-zoom copies of the fast unsigned-byte renderers: one pixel of 1, 3
// or 4 bytes kept per run.
PONTREL_SPAN_MODIFIER(ZoomCopySpan);
PONTREL_SPAN_MODIFIER(ZoomCopyRGBSpan);
PONTREL_SPAN_MODIFIER(ZoomCopyRGBASpan);

#undef PONTREL_SPAN_MODIFIER

// The number of groups a decimating stage writes for a source row of width
// groups along the run table: the working width of the stages after it.
int32_t DecimatedWidth(const int16_t* runs, int32_t width);
