// The main job: renders each built-in scene through the front library, as
// an application on the system would, into a window on a 640 x 480 16-bit
// display, swaps, and writes the whole screen as a PNG file.
//
//   pontrel-demo [--out DIR] [--scene NAME]
//
// DIR defaults to "output"; without --scene every scene is rendered.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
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
    void(WINAPI* Enable)(GLenum);
    void(WINAPI* DrawBuffer)(GLenum);
    void(WINAPI* Finish)();
    void(WINAPI* LogicOp)(GLenum);
    void(WINAPI* ShadeModel)(GLenum);
    void(WINAPI* DepthFunc)(GLenum);
    void(WINAPI* MatrixMode)(GLenum);
    void(WINAPI* LoadIdentity)();
    void(WINAPI* Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
    void(WINAPI* Begin)(GLenum);
    void(WINAPI* End)();
    void(WINAPI* Color3f)(GLfloat, GLfloat, GLfloat);
    void(WINAPI* Vertex3f)(GLfloat, GLfloat, GLfloat);
};

// Who draws the triangles: the chip, or the software rasteriser, which
// takes every triangle once a colour logic op the chip does not have is on
// (GL_COPY, so the picture is the plain one).
enum class Path { Chip, Software };

struct Scene {
    const char* name;
    const char* description;
    void (*draw)(const Gl& gl);
    Path path;
    // A plain window lies over part of the GL window, which is drawn in its
    // front buffer, so triangles go out once per visible rectangle.
    bool covered;
};

void DrawClear(const Gl& gl) {
    gl.ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Window coordinates for object x and y; object z 1 is nearest.
void WindowSpace(const Gl& gl, Path path) {
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    if (path == Path::Software) {
        gl.Enable(GL_COLOR_LOGIC_OP);
        gl.LogicOp(GL_COPY);
    }
}

void DrawSmoothTriangles(const Gl& gl) {
    gl.ClearColor(0.1f, 0.1f, 0.15f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(1, 0, 0), gl.Vertex3f(40, 40, 0);
    gl.Color3f(0, 1, 0), gl.Vertex3f(300, 60, 0);
    gl.Color3f(0, 0, 1), gl.Vertex3f(120, 340, 0);
    gl.End();
    // A fan of thin slices around a centre: shared edges, each pixel once.
    gl.Begin(GL_TRIANGLE_FAN);
    gl.Color3f(1, 1, 1), gl.Vertex3f(400, 200, 0);
    for (int i = 0; i <= 24; ++i) {
        const float a = 6.2831853f * float(i) / 24.0f;
        gl.Color3f(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 1.0f - float(i) / 24.0f);
        gl.Vertex3f(400 + 90 * std::cos(a), 200 + 90 * std::sin(a), 0);
    }
    gl.End();
}

void DrawDepthTriangles(const Gl& gl) {
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.ShadeModel(GL_FLAT);
    // Two triangles leaning opposite ways cross halfway; a third lies in
    // front of both on the left and behind both on the right.
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(0.9f, 0.3f, 0.2f);
    gl.Vertex3f(60, 60, 0.8f), gl.Vertex3f(450, 120, -0.8f), gl.Vertex3f(80, 320, 0.8f);
    gl.Color3f(0.2f, 0.7f, 0.9f);
    gl.Vertex3f(450, 60, 0.8f), gl.Vertex3f(430, 330, 0.8f), gl.Vertex3f(60, 200, -0.8f);
    gl.Color3f(0.9f, 0.9f, 0.3f);
    gl.Vertex3f(100, 170, 0.9f), gl.Vertex3f(470, 190, -0.9f), gl.Vertex3f(260, 250, 0.0f);
    gl.End();
}

const Scene Scenes[] = {
    {"clear", "colour and depth cleared", DrawClear, Path::Chip, false},
    {"smooth", "smooth triangles in software", DrawSmoothTriangles, Path::Software, false},
    {"depth", "crossing depth-tested triangles in software", DrawDepthTriangles, Path::Software, false},
    {"chip-smooth", "smooth triangles on the chip", DrawSmoothTriangles, Path::Chip, false},
    {"chip-depth", "crossing depth-tested triangles on the chip", DrawDepthTriangles, Path::Chip, false},
    {"chip-covered", "smooth triangles on the chip, window covered", DrawSmoothTriangles, Path::Chip, true},
};

// Where the covering window lies on the screen: over the GL window's top
// right corner and past its right edge.
const int CoverX = 380, CoverY = 20, CoverWidth = 240, CoverHeight = 200;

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
        !Load(module, "glClear", &gl.Clear) || !Load(module, "glGetError", &gl.GetError) ||
        !Load(module, "glEnable", &gl.Enable) || !Load(module, "glDrawBuffer", &gl.DrawBuffer) ||
        !Load(module, "glFinish", &gl.Finish) || !Load(module, "glLogicOp", &gl.LogicOp) ||
        !Load(module, "glShadeModel", &gl.ShadeModel) || !Load(module, "glDepthFunc", &gl.DepthFunc) ||
        !Load(module, "glMatrixMode", &gl.MatrixMode) || !Load(module, "glLoadIdentity", &gl.LoadIdentity) ||
        !Load(module, "glOrtho", &gl.Ortho) || !Load(module, "glBegin", &gl.Begin) || !Load(module, "glEnd", &gl.End) ||
        !Load(module, "glColor3f", &gl.Color3f) || !Load(module, "glVertex3f", &gl.Vertex3f))
        return 1;

    int written = 0;
    for (const Scene& scene : Scenes) {
        if (only && strcmp(only, scene.name)) continue;
        HWND window = CreateWindowExA(0, "PontrelDemo", scene.name, WS_VISIBLE, WindowX, WindowY, WindowWidth,
                                      WindowHeight, nullptr, nullptr, nullptr, nullptr);
        // Created later, so it lies above the GL window; painted so that a
        // triangle drawn over it shows.
        HWND cover = nullptr;
        if (scene.covered) {
            cover = CreateWindowExA(0, "PontrelCover", "cover", WS_VISIBLE, CoverX, CoverY, CoverWidth, CoverHeight,
                                    nullptr, nullptr, nullptr, nullptr);
            HDC coverDc = GetDC(cover);
            const RECT all{0, 0, CoverWidth, CoverHeight};
            HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
            FillRect(coverDc, &all, brush);
            DeleteObject(brush);
            ReleaseDC(cover, coverDc);
        }
        HDC dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
        const int format = choose(dc, &want);
        HGLRC context = format && setFormat(dc, format, &want) ? create(dc) : nullptr;
        if (!context || !makeCurrent(dc, context)) {
            fprintf(stderr, "pontrel-demo: %s: no context could be made current\n", scene.name);
            return 1;
        }
        if (scene.covered) gl.DrawBuffer(GL_FRONT);
        WindowSpace(gl, scene.path);
        scene.draw(gl);
        if (scene.covered)
            gl.Finish();
        else
            swap(dc);
        const GLenum error = gl.GetError();
        const std::string path = outDir + "/" + scene.name + ".png";
        if (!WritePng(path)) {
            fprintf(stderr, "pontrel-demo: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%-12s %-46s %s%s\n", scene.name, scene.description, path.c_str(),
               error ? "  (a GL error was recorded)" : "");
        ++written;
        makeCurrent(nullptr, nullptr);
        remove(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        if (cover) DestroyWindow(cover);
    }
    if (only && !written) {
        fprintf(stderr, "pontrel-demo: no scene is called %s\n", only);
        return 2;
    }
    return 0;
}
