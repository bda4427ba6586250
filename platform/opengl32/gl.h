// What an OpenGL 1.1 program includes to call the front library directly and
// link with it: the GL types and enumerants, every gl* export and the wgl*
// ones, all stdcall. The driver never includes it: its own entries of the
// same names are internal to it (include/entry_points.h).
#pragma once

#ifdef PONTREL_DRIVER
#error "the driver's gl* entries are its own: it does not include the programs' header"
#endif

#include "include/entry_list.h"
#include "include/gl_enums.h"
#include "include/gl_types.h"
#include "platform/opengl32/wgl.h"

// The front library exports the core entries; the extensions are reached
// through wglGetProcAddress only.
#define OPENGL32_DECLARE_GL(stem, slot, bytes, passThrough, ret, params) PLATFORM_API ret WINAPI gl##stem params;
PONTREL_CORE_ENTRIES(OPENGL32_DECLARE_GL)
#undef OPENGL32_DECLARE_GL

namespace opengl32_check {

// Each prototype is stdcall, and what its caller pushes is what the entry removes.
#define OPENGL32_CHECK_GL(stem, slot, bytes, passThrough, ret, params) \
    static_assert(EntryArgumentBytes<decltype(&gl##stem)>::Value == bytes, "argument bytes of gl" #stem);
PONTREL_CORE_ENTRIES(OPENGL32_CHECK_GL)
#undef OPENGL32_CHECK_GL

}  // namespace opengl32_check
