// The pixel formats offered on the current display mode.
#pragma once

#include "platform/win32/win32.h"

enum : uint32_t { PixelFormatTemplateCount = 12 };

// Writable on purpose: the flags and channel fields are recomputed in place for the display mode.
extern PIXELFORMATDESCRIPTOR PixelFormatTemplates[PixelFormatTemplateCount];

// The out array needs room for count pointers; they point into templates, so the templates must
// outlive them.
void SelectDisplayPixelFormats(PIXELFORMATDESCRIPTOR* templates, int32_t count, PIXELFORMATDESCRIPTOR** out,
                               int32_t* outCount);
int32_t DerivePixelFormatFlags(PIXELFORMATDESCRIPTOR* descriptor, int32_t displayBits, uint32_t redMask,
                               uint32_t greenMask, uint32_t blueMask);
int32_t QueryDisplayFormat(uint32_t* redMask, uint32_t* greenMask, uint32_t* blueMask);
