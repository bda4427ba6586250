// A program's view of the front library: the wgl exports and the gl entries
// of an X-macro list X(ret, name, params), found by name in opengl32.
#pragma once

#include "platform/opengl32/opengl32.h"

#define FRONT_LIBRARY_WGL_MEMBER(ret, name, params) name##Proc name = nullptr;
#define FRONT_LIBRARY_WGL_LOAD(ret, name, params) name = reinterpret_cast<name##Proc>(GetProcAddress(module, #name));
#define FRONT_LIBRARY_GL_MEMBER(ret, name, params) ret(WINAPI* name) params = nullptr;
#define FRONT_LIBRARY_GL_LOAD(ret, name, params)                                 \
    name = reinterpret_cast<decltype(name)>(GetProcAddress(module, "gl" #name)); \
    all = all && name;

// struct Name over the entries; Load() is false when one is missing.
#define DECLARE_FRONT_LIBRARY(Name, ENTRIES)                                    \
    struct Name {                                                       \
        OPENGL32_WGL_EXPORTS(FRONT_LIBRARY_WGL_MEMBER)                          \
        ENTRIES(FRONT_LIBRARY_GL_MEMBER)                                        \
        bool Load() {                                                           \
            HMODULE module = LoadLibraryA("opengl32");                          \
            if (!module) return false;                                          \
            bool all = true;                                                    \
            OPENGL32_WGL_EXPORTS(FRONT_LIBRARY_WGL_LOAD)                        \
            ENTRIES(FRONT_LIBRARY_GL_LOAD)                                      \
            return all && wglCreateContext && wglMakeCurrent && wglSwapBuffers; \
        }                                                                       \
    };
