// The depth test's comparison as OpenGL states it, on unsigned values: what
// the depth tests expect of every compare the driver makes.
#pragma once

#include <cstdint>

#include "include/gl_enums.h"

inline bool DepthRulePasses(uint32_t function, uint32_t z, uint32_t stored) {
    switch (function) {
        case GL_LESS: return z < stored;
        case GL_EQUAL: return z == stored;
        case GL_LEQUAL: return z <= stored;
        case GL_GREATER: return z > stored;
        case GL_NOTEQUAL: return z != stored;
        case GL_GEQUAL: return z >= stored;
        case GL_ALWAYS: return true;
        default: return false;  // GL_NEVER
    }
}

// The eight functions in the order of their enumerants, from GL_NEVER.
inline constexpr uint32_t DepthFunctions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                               GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
