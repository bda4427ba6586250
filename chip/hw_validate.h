// The chip's validation: what the chip can draw of the current state, and
// which buffer-access procedures the draw buffer needs.
#pragma once

#include "include/gl_context.h"

void HwValidate(GLContext* gc);
void HwValidateDrawBuffer(GLContext* gc);
