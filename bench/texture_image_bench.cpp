// Texture upload through glTexImage2D on a chip context, in megatexels per
// second, per internal format and so per chip texel format.
//
//   texture-image-bench [--bits=16|32] [Google Benchmark flags]
//
// Each display depth runs in a process of its own (bench/per_depth_main.h).
// An iteration specifies level 0 of a 256 x 256 texture (the software level,
// then its chip copy) and draws one small textured triangle, whose
// validation uploads the image into video memory, then waits with glFinish.
// The row's name gives the chip format the request asks for on that depth;
// "texture_KB" is the video memory the texture took: 0 means its image never
// reached the chip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/per_depth_main.h"
#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "platform/win32/win32.h"

#define SCENE_GL_CALL WINAPI
#include "bench/workloads.h"

namespace {

constexpr int ScreenWidth = 640, ScreenHeight = 480;
constexpr int Size = 256;

struct Session {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    bool Open(int bits) {
        if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, bits)) return false;
        window = CreateWindowExA(0, "PontrelBench", "bench", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(static_cast<BYTE>(bits), 16);
        const int format = wglChoosePixelFormat(dc, &want);
        context = format && wglSetPixelFormat(dc, format, &want) ? wglCreateContext(dc) : nullptr;
        return context && wglMakeCurrent(dc, context) && platform::OpenVxdHandles() > 0;
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

struct FormatRow {
    const char* name;  // the request and the chip format it gets: 16-bit display / 32-bit display
    GLint internalFormat;
    GLenum format;
    int components;  // bytes per client pixel; 0: ready-made Qarn blocks
};

const FormatRow Formats[] = {
    {"GL_LUMINANCE8(8888)", GL_LUMINANCE8, GL_LUMINANCE, 1},
    {"GL_LUMINANCE4(4444)", GL_LUMINANCE4, GL_LUMINANCE, 1},
    {"GL_LUMINANCE8_ALPHA8(8888)", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, 2},
    {"GL_LUMINANCE4_ALPHA4(4444)", GL_LUMINANCE4_ALPHA4, GL_LUMINANCE_ALPHA, 2},
    {"GL_RGB(565/8888)", GL_RGB, GL_RGB, 3},
    {"GL_RGB8(8888)", GL_RGB8, GL_RGB, 3},
    {"GL_RGB4(4444)", GL_RGB4, GL_RGB, 3},
    {"GL_RGB5(565)", GL_RGB5, GL_RGB, 3},
    {"GL_RGBA(4444/8888)", GL_RGBA, GL_RGBA, 4},
    {"GL_RGBA8(8888)", GL_RGBA8, GL_RGBA, 4},
    {"GL_RGBA4(4444)", GL_RGBA4, GL_RGBA, 4},
    {"GL_RGB5_A1(1555)", GL_RGB5_A1, GL_RGBA, 4},
    {"GL_ALPHA8(8888)", GL_ALPHA8, GL_ALPHA, 1},
    {"GL_ALPHA4(4444)", GL_ALPHA4, GL_ALPHA, 1},
    {"GL_INTENSITY8(8888)", GL_INTENSITY8, GL_LUMINANCE, 1},
    {"GL_INTENSITY4(4444)", GL_INTENSITY4, GL_LUMINANCE, 1},
    {"GL_RGB_QARN_blocks(qarn)", GL_RGB_QARN, GL_RGB_QARN, 0},
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Specify(const FormatRow& f, const std::vector<uint8_t>& pixels) {
    glTexImage2D(GL_TEXTURE_2D, 0, f.internalFormat, Size, Size, 0, f.format, GL_UNSIGNED_BYTE, pixels.data());
}

void DrawOne() {
    glBegin(GL_TRIANGLES);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(-0.4f, -0.5f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-0.5f, -0.4f);
    glEnd();
}

void Upload(benchmark::State& st, const FormatRow* f) {
    const size_t bytes = f->components ? size_t(Size) * Size * f->components : size_t(Size / 4) * (Size / 4) * 8;
    std::vector<uint8_t> pixels(bytes);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + (i >> 9));
    const auto videoInUse = [] { return platform::VideoMemoryInUse(0) + platform::VideoMemoryInUse(1); };
    const uint32_t before = videoInUse();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Specify(*f, pixels);
    DrawOne();
    glFinish();
    const uint32_t taken = videoInUse() - before;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        Specify(*f, pixels);
        DrawOne();
        glFinish();
    }
    st.counters["Mtexels/s"] = double(Size) * Size * double(st.iterations()) / Seconds(start) / 1e6;
    st.counters["texture_KB"] = double(taken) / 1024.0;
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &name);
    if (glGetError() != GL_NO_ERROR) st.SkipWithError("the GL reported an error");
}

void RegisterAll(int bits) {
    if (!TheSession().Open(bits)) {
        fprintf(stderr, "texture-image-bench: no chip context at %d bits\n", bits);
        return;
    }
    const std::string prefix = "TexImage/" + std::to_string(bits) + "bit/";
    for (const FormatRow& f : Formats)
        benchmark::RegisterBenchmark((prefix + f.name + "/256x256").c_str(), Upload, &f)
            ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    return PerDepthMain(PerDepthBench{"texture-image-bench", RegisterAll, nullptr}, argc, argv);
}
