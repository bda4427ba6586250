// The reference renderer: draws one scene of the shared table with Mesa's
// off-screen renderer, an OpenGL implementation independent of the driver,
// and writes each variant's picture to standard output as rows of RGBA
// bytes, bottom row first, as glReadPixels gives them.
//
//   pontrel-reference SCENE
#include <GL/osmesa.h>

#include <cstdio>
#include <cstring>
#include <vector>

#define SCENE_GL_CALL GLAPIENTRY
#include "tests/reference/scenes.h"

int main(int argc, char** argv) {
    const scenes::Scene* scene = argc == 2 ? scenes::Find(argv[1]) : nullptr;
    if (!scene) {
        fprintf(stderr, "usage: pontrel-reference SCENE\n");
        return 2;
    }
    SceneGl gl = LinkedSceneGl();
    std::vector<unsigned char> pixels(static_cast<size_t>(scene->width) * scene->height * 4);
    for (int variant = 0; variant < scene->variants; ++variant) {
        // A fresh context per variant, so each starts from OpenGL's defaults;
        // no stencil or accumulation buffer unless the scene needs one, as
        // the driver's pixel formats have none.
        const int stencil = (scene->flags & scenes::Stencil) ? 8 : 0;
        const int accum = (scene->flags & scenes::Accumulation) ? 16 : 0;
        OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, stencil, accum, nullptr);
        if (!context || !OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, scene->width, scene->height)) {
            fprintf(stderr, "pontrel-reference: no off-screen context\n");
            return 1;
        }
        if (!LookUpExtensions(gl, OSMesaGetProcAddress)) {
            fprintf(stderr, "pontrel-reference: no glLockArraysEXT\n");
            return 1;
        }
        scene->draw(gl, variant);
        glFinish();
        if (glGetError() != GL_NO_ERROR) fprintf(stderr, "pontrel-reference: %s: a GL error\n", scene->name);
        if (fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size()) return 1;
        OSMesaDestroyContext(context);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
