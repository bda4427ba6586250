// EnableFlags: one bit per capability.
#pragma once

#include <cstdint>

// Two independent sets of one-bit masks for 32-bit flag words, the first for capabilities and the
// second for raster modes. The same condition has a different bit in each: the depth test is 0x10
// in the first set and 0x4 in the second, where 0x10 is polygon stipple. Bits must therefore be
// translated by name, and the unnamed enums give no type to catch a mix-up.
enum : uint32_t {
    EnableAlphaTest = 0x1,
    EnableBlend = 0x2,
    EnableIndexLogicOp = 0x4,
    EnableDither = 0x8,
    EnableDepthTest = 0x10,
    EnableFog = 0x20,
    EnableLighting = 0x40,
    EnableColorMaterial = 0x80,
    EnableLineStipple = 0x100,
    EnableLineSmooth = 0x200,
    EnablePointSmooth = 0x400,
    EnablePolygonSmooth = 0x800,
    EnableCullFace = 0x1000,
    EnablePolygonStipple = 0x2000,
    EnableScissorTest = 0x4000,
    EnableStencilTest = 0x8000,
    EnableNormalize = 0x10000,
    EnableAutoNormal = 0x20000,
    EnablePolygonOffsetPoint = 0x40000,
    EnablePolygonOffsetLine = 0x80000,
    EnablePolygonOffsetFill = 0x100000,
    EnableColorLogicOp = 0x200000,
    EnableIndexMaterial = 0x400000,
    EnableIndexTest = 0x800000,
    EnableCullVertex = 0x1000000,
};

// RasterModeFlags.
enum : uint32_t {
    RasterRgba = 0x1,
    RasterSmooth = 0x2,
    RasterDepthTest = 0x4,
    RasterTexture = 0x8,
    RasterPolygonStipple = 0x10,
    RasterStencilTest = 0x20,
    RasterDither = 0x40,
    RasterLogicOp = 0x80,
    RasterBlend = 0x100,
    RasterAlphaTest = 0x200,
    RasterTwoSided = 0x400,
    RasterWriteMask = 0x800,
    RasterFogFragment = 0x1000,
    RasterFogVertex = 0x2000,
    RasterDepthTestHw = 0x4000,
    RasterLineStipple = 0x8000,
    RasterCullFace = 0x10000,
    RasterSmoothHw = 0x20000,
    // Bits 18 and 19 are unnamed, so the values jump from 0x20000 to 0x100000.
    RasterPolygonOffset = 0x100000,
    RasterIndexTest = 0x200000,
    RasterVisibleRects = 0x400000,
    RasterPerPixelLod = 0x2000000,
    RasterMipmapped = 0x4000000,
};
