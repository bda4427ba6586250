/*
 * Stores an error only while none is pending; later ones are dropped.
 */
#include "context/gl_error.h"

#include "frame/thread_state.h"

void SetGLError(GLenum code) {
    GLContext* gc = GetCurrentContextEnsured();
    if (gc && gc->ErrorCode == 0) gc->ErrorCode = code;
}
