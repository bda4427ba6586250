// For programs that draw the shared scenes or workloads through the front
// library, linked as an ordinary GL program: the state that sends their
// drawing to software on a chip context. The including file includes
// platform/opengl32/gl.h first.
#pragma once

#include <cstring>

#include "platform/opengl32/gl.h"

// The chip has no logic op, and GL_COPY leaves every pixel as drawn; a
// logic op turns blending off, so blended drawing goes to software by the
// polygon stipple, which the chip lacks too, with every bit set.
inline void ForceSoftware(bool blends) {
    if (blends) {
        GLubyte all[128];
        std::memset(all, 0xFF, sizeof all);
        glPolygonStipple(all);
        glEnable(GL_POLYGON_STIPPLE);
    } else {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_COPY);
    }
}
