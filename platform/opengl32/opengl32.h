// The OpenGL front library's window-system exports together with the
// driver interface it calls, for the front library itself and for tests
// that see both sides. Programs include platform/opengl32/gl.h instead.
#pragma once

#include "include/icd_interface.h"
#include "platform/opengl32/wgl.h"
