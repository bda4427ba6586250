// The polygon span drivers and the picker that builds their stage lists.
#pragma once

#include "include/gl_context.h"

// ProcessSpanProc for one colour buffer: the plain stages until one switches
// the mask on, then the twins of the rest.
void ProcessSpan(GLContext* gc);
// ProcessSpanProc for GL_FRONT_AND_BACK: the stages before SpanStageSplit
// once, the rest once for the front and once for the back buffer, each from
// the same colours.
void ProcessSpanTwoBuffers(GLContext* gc);

// SpanPicker: both stage lists, the split and the driver for the state in
// force; NopProc as the driver when no pixel can pass the depth test.
void PickSpanStages(GLContext* gc);
