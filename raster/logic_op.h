// The sixteen logic operations on whole pixel words, shared by every store
// that combines a source with the destination.
#pragma once

#include <cstdint>

#include "include/gl_enums.h"

// s is the incoming word, d the stored one; the caller's write mask limits
// the result to the element. GL_COPY and any value outside the sixteen give s.
inline uint32_t ApplyLogicOp(uint32_t op, uint32_t s, uint32_t d) {
    switch (op) {
        case GL_CLEAR: return 0;
        case GL_AND: return s & d;
        case GL_AND_REVERSE: return s & ~d;
        case GL_AND_INVERTED: return ~s & d;
        case GL_NOOP: return d;
        case GL_XOR: return s ^ d;
        case GL_OR: return s | d;
        case GL_NOR: return ~(s | d);
        case GL_EQUIV: return ~(s ^ d);
        case GL_INVERT: return ~d;
        case GL_OR_REVERSE: return s | ~d;
        case GL_COPY_INVERTED: return ~s;
        case GL_OR_INVERTED: return ~s | d;
        case GL_NAND: return ~(s & d);
        case GL_SET: return 0xFFFFFFFFu;
        default: return s;  // GL_COPY
    }
}
