// The emulation's GL entries, one per slot of its dispatch table. An entry
// the emulation does not implement is a stand-in that returns 0 and removes
// its arguments (the null procedure of its argument size).
#pragma once

#include "include/entry_list.h"

#define GLEMU_DECLARE_ENTRY(stem, slot, bytes, passThrough, ret, params) \
    extern "C" __attribute__((visibility("hidden"))) ret STDCALL GLemu_gl##stem params;
PONTREL_ENTRIES(GLEMU_DECLARE_ENTRY)
#undef GLEMU_DECLARE_ENTRY

// Procedures handed out by name.
extern "C" __attribute__((visibility("hidden"))) void STDCALL GLemuColorTableEXT(GLenum target, GLenum internalFormat,
                                                                               GLsizei width, GLenum format,
                                                                               GLenum type, const GLvoid* table);
extern "C" __attribute__((visibility("hidden"))) void STDCALL GLemuSet3dfxGlobalPalette(const GLuint* words);
extern "C" __attribute__((visibility("hidden"))) void STDCALL GLemu_glPointParameterfEXT(GLenum pname,
                                                                                       GLfloat value);
extern "C" __attribute__((visibility("hidden"))) void STDCALL GLemu_glPointParameterfvEXT(GLenum pname,
                                                                                        const GLfloat* values);
