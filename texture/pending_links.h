// Stand-in: procedures of the texture-object and pixel-span code that are
// declared but not linked in yet, taken weakly so this code links without
// them. To be removed once they are all defined.
#pragma once

#include "texture/pixel_span.h"
#include "texture/texture_object.h"

#define PONTREL_PENDING __attribute__((weak))
PONTREL_PENDING TexParamBlock* TexParamsForTarget(GLContext* gc, GLenum target);
PONTREL_PENDING TextureObject* BoundTextureForTarget(GLContext* gc, GLenum target);
PONTREL_PENDING void DescribeTexLevelImage(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);
PONTREL_PENDING void InitGetTexImageSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height,
                                         GLsizei depth, GLenum format, GLenum type, void* pixels);
PONTREL_PENDING bool InitUnpackSpan(GLContext* gc, PixelSpanInfo* span);
PONTREL_PENDING bool InitPackSpan(GLContext* gc, PixelSpanInfo* span);
PONTREL_PENDING void SetupUnpackState(GLContext* gc, PixelSpanInfo* span, uint8_t preUnpacked);
PONTREL_PENDING void SetupPackState(GLContext* gc, PixelSpanInfo* span);
#undef PONTREL_PENDING

// Called through these while any of them may be missing: an absent look-up
// finds no object, an absent span set-up describes nothing.
#define TexParamsForTarget(gc, target) (::TexParamsForTarget ? ::TexParamsForTarget(gc, target) : nullptr)
#define BoundTextureForTarget(gc, target) (::BoundTextureForTarget ? ::BoundTextureForTarget(gc, target) : nullptr)
#define InitUnpackSpan(gc, span) (::InitUnpackSpan && ::InitUnpackSpan(gc, span))
#define InitPackSpan(gc, span) (::InitPackSpan && ::InitPackSpan(gc, span))
#define SetupUnpackState(gc, span, pre) (::SetupUnpackState ? ::SetupUnpackState(gc, span, pre) : void())
#define SetupPackState(gc, span) (::SetupPackState ? ::SetupPackState(gc, span) : void())
#define DescribeTexLevelImage(gc, span, t, l) (::DescribeTexLevelImage ? ::DescribeTexLevelImage(gc, span, t, l) : void())
#define InitGetTexImageSpan(gc, span, w, h, d, f, ty, p) \
    (::InitGetTexImageSpan ? ::InitGetTexImageSpan(gc, span, w, h, d, f, ty, p) : void())
