// The reference side of the side-by-side benchmark: one workload of
// bench/workloads.h drawn by Mesa's off-screen renderer into a 640 x 480
// frame of 16 (5:6:5) or 32 bits with a 16-bit depth buffer, repeated for
// at least the given seconds after one untimed run. Prints the renderer's
// name on one line, then the runs and the seconds they took.
//
//   pontrel-osmesa-workloads BITS WORKLOAD SECONDS
#include <GL/osmesa.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#define SCENE_GL_CALL GLAPIENTRY
#include "bench/workloads.h"

int main(int argc, char** argv) {
    const workloads::Workload* w = argc == 4 ? workloads::Find(argv[2]) : nullptr;
    const int bits = argc == 4 ? std::atoi(argv[1]) : 0;
    const double seconds = argc == 4 ? std::atof(argv[3]) : 0;
    if (!w || (bits != 16 && bits != 32) || !(seconds > 0)) {
        fprintf(stderr, "usage: pontrel-osmesa-workloads 16|32 WORKLOAD SECONDS\n");
        return 2;
    }
    SceneGl gl = LinkedSceneGl();
    std::vector<unsigned char> frame(size_t(workloads::Width) * workloads::Height * 4);
    OSMesaContext context =
        OSMesaCreateContextExt(bits == 16 ? OSMESA_RGB_565 : OSMESA_BGRA, 16, 0, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, frame.data(), bits == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE,
                                       workloads::Width, workloads::Height)) {
        fprintf(stderr, "pontrel-osmesa-workloads: no off-screen context at %d bits\n", bits);
        return 1;
    }
    if (!LookUpExtensions(gl, OSMesaGetProcAddress) && workloads::NeedsLock(*w)) {
        fprintf(stderr, "pontrel-osmesa-workloads: no glLockArraysEXT\n");
        return 1;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    printf("%s\n", renderer ? renderer : "?");
    workloads::PixelSpace(gl);
    w->setup(gl);
    w->draw(gl);
    glFinish();
    long runs = 0;
    const double spent = workloads::TimedRuns(gl, *w, seconds, &runs);
    const GLenum error = glGetError();
    OSMesaDestroyContext(context);
    if (error != GL_NO_ERROR) {
        fprintf(stderr, "pontrel-osmesa-workloads: %s: GL error 0x%x\n", w->name, error);
        return 1;
    }
    printf("%ld %.9f\n", runs, spent);
    return fflush(stdout) == 0 ? 0 : 1;
}
