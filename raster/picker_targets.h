// The procedures the software pickers install. Those of the parts built so
// far come from their own headers and are ordinary references, so a
// misspelt name fails the link. The rest are declared weak: a picker can
// name a procedure whose rasteriser is not linked in, and then installs
// NopProc (or null where a slot may be empty) in its place.
#pragma once

#include "context/nop_proc.h"
#include "geometry/clip_polygon.h"
#include "geometry/lighting.h"
#include "include/gl_context.h"
#include "raster/blend.h"
#include "raster/feedback_select.h"
#include "raster/fill_triangle.h"
#include "raster/fill_triangle_smooth.h"
#include "raster/fog.h"
#include "raster/fragment_ops.h"
#include "raster/lines.h"
#include "raster/points.h"
#include "raster/span_stages.h"
#include "raster/triangles.h"

#define PONTREL_WEAK __attribute__((weak))

// Bitmaps.
PONTREL_WEAK void RenderBitmapSoft(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* packedBits);

// Validation's own helpers from the texture and array code.
PONTREL_WEAK TexParamBlock* TexParamsForTarget(GLContext* gc, GLenum target);
PONTREL_WEAK int32_t CheckTextureForHardware(GLContext* gc, TextureObject* texture);
PONTREL_WEAK void ChooseArrayProcs(GLContext* gc);

// The procedure, or NopProc in its place while it is not linked in.
template <typename Proc>
Proc OrNop(Proc proc) {
    return proc ? proc : NopAs<Proc>();
}

#undef PONTREL_WEAK
