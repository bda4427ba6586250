// The capability switches: which word and bit of the enable group each
// capability lives in, and the client-array groups of ClientStateEnables.
#pragma once

#include "include/gl_context.h"
#include "include/gl_types.h"

// The state glIsEnabled reports for cap (the enable words, or any bit of a
// client array's group); false, with *enabled left alone, for a name that
// is no capability. The state queries answer the enable names through it.
bool ReadCapability(const GLContext* gc, GLenum cap, GLboolean* enabled);
