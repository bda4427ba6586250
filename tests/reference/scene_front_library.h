// The front library's wgl exports and the scenes' gl entries (with the few
// the software forcing needs), for programs that draw the shared scenes or
// workloads through the driver. The including file includes scenes.h with
// SCENE_GL_CALL defined as WINAPI first.
#pragma once

#include <cstring>

#include "platform/opengl32/opengl32.h"

struct SceneFrontLibrary {
#define SCENE_WGL_MEMBER(ret, name, params) name##Proc name = nullptr;
    OPENGL32_WGL_EXPORTS(SCENE_WGL_MEMBER)
#undef SCENE_WGL_MEMBER
    SceneGl gl;
    GLenum(WINAPI* GetError)() = nullptr;
    void(WINAPI* LogicOp)(GLenum) = nullptr;
    void(WINAPI* PolygonStipple)(const GLubyte*) = nullptr;

    bool LoadFrontLibrary() {
        HMODULE module = LoadLibraryA("opengl32");
        if (!module) return false;
#define SCENE_LOAD_WGL(ret, name, params) name = reinterpret_cast<name##Proc>(GetProcAddress(module, #name));
        OPENGL32_WGL_EXPORTS(SCENE_LOAD_WGL)
#undef SCENE_LOAD_WGL
        bool all = wglCreateContext && wglMakeCurrent && wglDeleteContext && wglSwapBuffers && wglChoosePixelFormat &&
                   wglSetPixelFormat;
#define SCENE_LOAD_GL(ret, name, params)                                                \
    gl.name = reinterpret_cast<decltype(gl.name)>(GetProcAddress(module, "gl" #name)); \
    all = all && gl.name;
        SCENE_GL_ENTRIES(SCENE_LOAD_GL)
#undef SCENE_LOAD_GL
        GetError = reinterpret_cast<GLenum(WINAPI*)()>(GetProcAddress(module, "glGetError"));
        LogicOp = reinterpret_cast<void(WINAPI*)(GLenum)>(GetProcAddress(module, "glLogicOp"));
        PolygonStipple = reinterpret_cast<void(WINAPI*)(const GLubyte*)>(GetProcAddress(module, "glPolygonStipple"));
        return all && GetError && LogicOp && PolygonStipple;
    }

    // The chip has no logic op, and GL_COPY leaves every pixel as drawn; a
    // logic op turns blending off, so blended drawing goes to software by
    // the polygon stipple, which the chip lacks too, with every bit set.
    void ForceSoftware(bool blends) {
        if (blends) {
            GLubyte all[128];
            std::memset(all, 0xFF, sizeof all);
            PolygonStipple(all);
            gl.Enable(GL_POLYGON_STIPPLE);
        } else {
            gl.Enable(GL_COLOR_LOGIC_OP);
            LogicOp(GL_COPY);
        }
    }
};
