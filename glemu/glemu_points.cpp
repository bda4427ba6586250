// The point-parameter extension: the limits of the sprite size.
#include "glemu/glemu_entries.h"
#include "glemu/glemu_state.h"

extern "C" {

void STDCALL GLemu_glPointParameterfEXT(GLenum pname, GLfloat value) {
    if (pname == 0x8126) GLemuState.PointSizeMin = value < 2.0f ? 2.0f : value;  // GL_POINT_SIZE_MIN_EXT
    if (pname == 0x8127) GLemuState.PointSizeMax = value;                        // GL_POINT_SIZE_MAX_EXT
}

// Distance attenuation is not offered: only the two limits are read.
void STDCALL GLemu_glPointParameterfvEXT(GLenum pname, const GLfloat* values) {
    if (values) GLemu_glPointParameterfEXT(pname, values[0]);
}

}  // extern "C"
