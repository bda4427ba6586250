// The driver's context behind the dispatch block that the front library's
// make-current handed out, for tests that look inside it.
#pragma once

#include <cstddef>

#include "include/gl_context.h"
#include "platform/control.h"

inline GLContext* FrontLibraryCurrentGc() {
    const void* block = platform::FrontLibraryContextTable();
    if (!block) return nullptr;
    return reinterpret_cast<GLContext*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        offsetof(GLContext, Dispatch));
}
