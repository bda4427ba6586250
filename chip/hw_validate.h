// The chip's validation: what the chip can draw of the current state, and
// which buffer-access procedures the draw buffer needs. Each group
// validation runs its software picker first, then turns the state into
// register shadows or gives the chip up (HwFallback).
#pragma once

#include "include/gl_context.h"

// HwState.HwFallbackGroups bits.
enum : uint32_t {
    HwGroupDrawBuffer = 0x1,
    HwGroupTexture = 0x2,
    HwGroupBlend = 0x4,
    HwGroupFog = 0x8,
    HwGroupDepth = 0x10,
};

void HwValidate(GLContext* gc);
// DrawBufferPicker, TexturePicker, BlendPicker, FogPicker, DepthPicker.
void HwValidateDrawBuffer(GLContext* gc);
void HwValidateTexture(GLContext* gc);
void HwValidateBlend(GLContext* gc);
void HwValidateFog(GLContext* gc);
void HwValidateDepth(GLContext* gc);
