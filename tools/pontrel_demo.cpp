// The main job: renders each built-in scene through the front library, as
// an application on the system would, into a window on a 640 x 480 16-bit
// display, swaps, and writes the whole screen as a PNG file.
//
//   pontrel-demo [--out DIR] [--scene NAME]
//
// DIR defaults to "output"; without --scene every scene is rendered.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "include/gl_enums.h"
#include "include/gl_types.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32.h"

namespace {

const int ScreenWidth = 640, ScreenHeight = 480, ScreenBits = 16;
const int WindowX = 64, WindowY = 48, WindowWidth = 512, WindowHeight = 384;

// The GL entries the scenes use, from the front library's exports.
struct Gl {
    void(WINAPI* ClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
    void(WINAPI* ClearDepth)(GLclampd);
    void(WINAPI* Clear)(GLbitfield);
    GLenum(WINAPI* GetError)();
};

struct Scene {
    const char* name;
    const char* description;
    void (*draw)(const Gl& gl);
};

void DrawClear(const Gl& gl) {
    gl.ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

const Scene Scenes[] = {
    {"clear", "colour and depth cleared", DrawClear},
};

template <typename Proc>
bool Load(HMODULE module, const char* name, Proc* out) {
    *out = reinterpret_cast<Proc>(GetProcAddress(module, name));
    if (!*out) fprintf(stderr, "pontrel-demo: the front library lacks %s\n", name);
    return *out != nullptr;
}

bool WritePng(const std::string& path) {
    const platform::ScreenImage image = platform::ReadScreen();
    std::vector<unsigned char> rgb(static_cast<size_t>(image.width) * image.height * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        rgb[3 * i] = static_cast<unsigned char>(p >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(p >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(p);
    }
    return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir = "output";
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc) {
            outDir = argv[++i];
        } else if (!strcmp(argv[i], "--scene") && i + 1 < argc) {
            only = argv[++i];
        } else {
            fprintf(stderr, "usage: pontrel-demo [--out DIR] [--scene NAME]\n");
            return 2;
        }
    }
    if (mkdir(outDir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "pontrel-demo: cannot make %s\n", outDir.c_str());
        return 1;
    }
    if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, ScreenBits)) {
        fprintf(stderr, "pontrel-demo: the display refused %dx%d at %d bits\n", ScreenWidth, ScreenHeight, ScreenBits);
        return 1;
    }

    HMODULE module = LoadLibraryA("opengl32");
    if (!module) {
        fprintf(stderr, "pontrel-demo: the front library did not load\n");
        return 1;
    }
    wglChoosePixelFormatProc choose;
    wglSetPixelFormatProc setFormat;
    wglCreateContextProc create;
    wglMakeCurrentProc makeCurrent;
    wglDeleteContextProc remove;
    wglSwapBuffersProc swap;
    Gl gl;
    if (!Load(module, "wglChoosePixelFormat", &choose) || !Load(module, "wglSetPixelFormat", &setFormat) ||
        !Load(module, "wglCreateContext", &create) || !Load(module, "wglMakeCurrent", &makeCurrent) ||
        !Load(module, "wglDeleteContext", &remove) || !Load(module, "wglSwapBuffers", &swap) ||
        !Load(module, "glClearColor", &gl.ClearColor) || !Load(module, "glClearDepth", &gl.ClearDepth) ||
        !Load(module, "glClear", &gl.Clear) || !Load(module, "glGetError", &gl.GetError))
        return 1;

    int written = 0;
    for (const Scene& scene : Scenes) {
        if (only && strcmp(only, scene.name)) continue;
        HWND window = CreateWindowExA(0, "PontrelDemo", scene.name, WS_VISIBLE, WindowX, WindowY, WindowWidth,
                                      WindowHeight, nullptr, nullptr, nullptr, nullptr);
        HDC dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = {};
        want.nSize = sizeof want;
        want.nVersion = 1;
        want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        want.cColorBits = 16;
        want.cDepthBits = 16;
        const int format = choose(dc, &want);
        HGLRC context = format && setFormat(dc, format, &want) ? create(dc) : nullptr;
        if (!context || !makeCurrent(dc, context)) {
            fprintf(stderr, "pontrel-demo: %s: no context could be made current\n", scene.name);
            return 1;
        }
        scene.draw(gl);
        swap(dc);
        const GLenum error = gl.GetError();
        const std::string path = outDir + "/" + scene.name + ".png";
        if (!WritePng(path)) {
            fprintf(stderr, "pontrel-demo: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%-12s %-40s %s%s\n", scene.name, scene.description, path.c_str(),
               error ? "  (a GL error was recorded)" : "");
        ++written;
        makeCurrent(nullptr, nullptr);
        remove(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
    if (only && !written) {
        fprintf(stderr, "pontrel-demo: no scene is called %s\n", only);
        return 2;
    }
    return 0;
}
