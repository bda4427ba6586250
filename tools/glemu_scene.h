// The demo's scene for the emulation driver: run in a process of its own,
// whose registry selects the emulation through the mode word before the
// driver loads, full screen on a 640 x 480 display, drawn on the Coravel
// model and written from the model's presented image as the display shows
// it, through the gamma ramp in force. Uses only the emulation's entries.
// Its textures: a mipmapped floor, a pyramid compressed by AutoQarn and a
// blade sampled through the shared palette.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "platform/win32/win32.h"

namespace glemu_scene {

typedef void(WINAPI* PointParameterProc)(GLenum pname, GLfloat value);
typedef void(WINAPI* ColorTableProc)(GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                                     GLenum type, const GLvoid* table);

const int Width = 640, Height = 480;

void Vertex(float r, float g, float b, float x, float y, float z) {
    glColor3f(r, g, b);
    glVertex3f(x, y, z);
}

// A texture coordinate goes into the record of the vertex that follows.
void TexturedVertex(float s, float t, float r, float g, float b, float x, float y, float z) {
    glTexCoord2f(s, t);
    Vertex(r, g, b, x, y, z);
}

// The three textures of the scene, by name.
enum : GLuint { FloorTexture = 1, PyramidTexture = 2, BladeTexture = 3 };

// The floor's tiles: a mipmapped RGBA checker whose alphas are not all 0 or
// 255, so it stays uncompressed; every level given, each the 2 x 2 average
// of the one before.
void MakeFloorTexture() {
    const int side = 64;
    std::vector<uint32_t> level(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool light = ((x / 8) + (y / 8)) & 1;
            const bool line = x % 32 == 0 || y % 32 == 0;
            level[size_t(y) * side + x] = line ? 0xF0FFFFFFu : light ? 0xE8D0E0F0u : 0xE8603020u;
        }
    glBindTexture(GL_TEXTURE_2D, FloorTexture);
    for (int l = 0, w = side; w >= 1; ++l, w /= 2) {
        glTexImage2D(GL_TEXTURE_2D, l, 4, w, w, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        std::vector<uint32_t> next(size_t(w / 2 ? w / 2 : 1) * (w / 2 ? w / 2 : 1));
        for (int y = 0; y < w / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t sum = 0;
                    for (int k = 0; k < 4; ++k) sum += (level[size_t(2 * y + k / 2) * w + 2 * x + k % 2] >> shift) & 0xFF;
                    out |= (sum / 4) << shift;
                }
                next[size_t(y) * (w / 2) + x] = out;
            }
        level.swap(next);
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, float(GL_LINEAR_MIPMAP_LINEAR));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, float(GL_LINEAR));
}

// The pyramid's stripes: an opaque RGB image that AutoQarn compresses.
void MakePyramidTexture() {
    const int side = 64;
    std::vector<unsigned char> rgb(side * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &rgb[(size_t(y) * side + x) * 3];
            const bool stripe = ((x + y) / 8) & 1;
            p[0] = stripe ? 250 : 40;
            p[1] = static_cast<unsigned char>(stripe ? 200 : 90 + 2 * y);
            p[2] = static_cast<unsigned char>(stripe ? 60 : 120 + 2 * x);
        }
    glBindTexture(GL_TEXTURE_2D, PyramidTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

// The blade's rings: indices into the shared palette, made empty and then
// filled by a sub-image, so it is sampled through the palette uncompressed.
void MakeBladeTexture() {
    if (auto table = reinterpret_cast<ColorTableProc>(wglGetProcAddress("glColorTableEXT"))) {
        unsigned char palette[16 * 3];
        for (int i = 0; i < 16; ++i) {
            palette[i * 3] = static_cast<unsigned char>(255 - 12 * i);
            palette[i * 3 + 1] = static_cast<unsigned char>(40 + 13 * i);
            palette[i * 3 + 2] = static_cast<unsigned char>(i & 1 ? 230 : 60);
        }
        table(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGB, 16, GL_RGB, GL_UNSIGNED_BYTE, palette);
    }
    const int side = 32;
    std::vector<unsigned char> indices(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            indices[size_t(y) * side + x] = static_cast<unsigned char>(int(std::sqrt(dx * dx + dy * dy) / 1.5f) % 16);
        }
    glBindTexture(GL_TEXTURE_2D, BladeTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, side, side, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices.data());
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(GL_REPLACE));
}

// A floor running from behind the viewer to far away, wider than the view:
// cut by the near, left, right and bottom planes.
void DrawFloor() {
    const int tiles = 8;
    glBindTexture(GL_TEXTURE_2D, FloorTexture);
    glEnable(GL_TEXTURE_2D);
    for (int row = 0; row < tiles; ++row) {
        const float z0 = 2.0f - 3.0f * float(row), z1 = z0 - 3.0f;
        glBegin(GL_TRIANGLE_STRIP);
        for (int column = 0; column <= tiles; ++column) {
            const float x = -12.0f + 3.0f * float(column);
            const float shade = ((row + column) & 1) ? 0.95f : 0.6f;
            TexturedVertex(x / 3.0f, z0 / 3.0f, shade, shade - 0.3f * float(column) / tiles, 0.8f, x, -1.5f, z0);
            TexturedVertex(x / 3.0f, z1 / 3.0f, shade - 0.4f * float(row) / tiles, shade * 0.8f, 0.75f, x, -1.5f,
                           z1);
        }
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
}

// A pyramid and a tilted square through it: the depth test draws their
// crossing.
void DrawPyramidAndBlade(float angle) {
    glPushMatrix();
    glTranslatef(0.0f, -0.2f, -6.0f);
    glRotatef(angle, 0.0f, 1.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, PyramidTexture);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_FAN);
    TexturedVertex(0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.4f, 0.0f);
    TexturedVertex(0.0f, 1.0f, 1.0f, 0.6f, 0.6f, -1.2f, -1.0f, 1.2f);
    TexturedVertex(1.0f, 1.0f, 0.6f, 1.0f, 0.6f, 1.2f, -1.0f, 1.2f);
    TexturedVertex(0.0f, 1.0f, 0.6f, 0.6f, 1.0f, 1.2f, -1.0f, -1.2f);
    TexturedVertex(1.0f, 1.0f, 1.0f, 1.0f, 0.6f, -1.2f, -1.0f, -1.2f);
    TexturedVertex(0.0f, 1.0f, 1.0f, 0.6f, 0.6f, -1.2f, -1.0f, 1.2f);
    glEnd();
    glRotatef(35.0f, 1.0f, 0.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, BladeTexture);
    glBegin(GL_QUADS);
    TexturedVertex(0.0f, 0.0f, 0.9f, 0.6f, 0.0f, -2.0f, 0.0f, -1.6f);
    TexturedVertex(1.0f, 0.0f, 0.9f, 0.9f, 0.2f, 2.0f, 0.0f, -1.6f);
    TexturedVertex(1.0f, 1.0f, 0.2f, 0.7f, 0.9f, 2.0f, 0.0f, 1.6f);
    TexturedVertex(0.0f, 1.0f, 0.6f, 0.2f, 0.8f, -2.0f, 0.0f, 1.6f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

// A large triangle leaning out past the top of the view and through the
// near plane, and a fan beyond the far plane's reach on one side.
void DrawCutTriangles() {
    glBegin(GL_TRIANGLES);
    Vertex(1.0f, 0.5f, 0.0f, -3.5f, -0.5f, -5.0f);
    Vertex(0.0f, 0.4f, 1.0f, -1.0f, 4.5f, -9.0f);
    Vertex(1.0f, 0.0f, 0.6f, -1.5f, 0.3f, 1.5f);
    glEnd();
    glBegin(GL_TRIANGLE_FAN);
    Vertex(0.9f, 0.9f, 0.9f, 2.2f, 0.8f, -7.0f);
    for (int i = 0; i <= 6; ++i) {
        const float a = float(i) * 0.55f;
        Vertex(0.2f + 0.12f * float(i), 0.8f - 0.1f * float(i), 0.3f, 2.2f + 2.5f * std::cos(a),
               0.8f + 2.5f * std::sin(a), -7.0f - 30.0f * std::sin(a * 0.5f));
    }
    glEnd();
}

// Soft discs that shrink with distance, within the point-parameter limits.
void DrawSprites() {
    if (auto parameter = reinterpret_cast<PointParameterProc>(wglGetProcAddress("glPointParameterfEXT"))) {
        parameter(0x8126, 3.0f);   // smallest
        parameter(0x8127, 40.0f);  // largest
    }
    glPointSize(9.0f);
    glBegin(GL_POINTS);
    for (int i = 0; i < 24; ++i) {
        const float a = float(i) * 0.2618f;
        const float depth = -3.0f - 0.6f * float(i);
        Vertex(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 1.0f, 1.8f * std::cos(a) - 0.5f,
               1.2f + 0.6f * std::sin(a), depth);
    }
    glEnd();
}

// The overlay the driver turns into a tint of the display's gamma ramp:
// four vertices from (10, 100), blended by source alpha, under a modelview
// that is no longer the identity.
void DrawTintQuad() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, Width, Height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.0f, 1.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 0.45f, 0.1f, 0.2f);
    glBegin(GL_QUADS);
    glVertex3f(10.0f, 100.0f, 0.0f);
    glVertex3f(630.0f, 100.0f, 0.0f);
    glVertex3f(630.0f, 470.0f, 0.0f);
    glVertex3f(10.0f, 470.0f, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
}

void Draw() {
    glViewport(0, 0, Width, Height);
    glDepthRange(0.0, 1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.8, 0.8, -0.6, 0.6, 1.0, 24.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    MakeBladeTexture();
    MakeFloorTexture();
    MakePyramidTexture();
    DrawFloor();
    DrawPyramidAndBlade(30.0f);
    DrawCutTriangles();
    DrawSprites();
    DrawTintQuad();
}

// The presented image through the display's ramp, as RGB bytes.
bool WritePresentedPng(const std::string& path, int (*write)(const char*, int, int, int, const void*, int)) {
    const std::vector<uint32_t> pixels = platform::CoravelPresentedImage();
    const std::vector<uint32_t> ramp = platform::CoravelGammaRamp();
    const platform::CoravelDeviceView view = platform::CoravelView();
    if (pixels.empty() || ramp.size() != 256 || pixels.size() != size_t(view.width) * size_t(view.height))
        return false;
    std::vector<unsigned char> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        rgb[3 * i] = static_cast<unsigned char>(ramp[(p >> 16) & 0xFF] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(ramp[(p >> 8) & 0xFF] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(ramp[p & 0xFF]);
    }
    return write(path.c_str(), view.width, view.height, 3, rgb.data(), view.width * 3) != 0;
}

// The whole run in this process: 0 when the picture was written.
int Run(const std::string& path, int (*write)(const char*, int, int, int, const void*, int)) {
    // The mode word selects the emulation only where the processor allows it.
    platform::SetCpuidEdx((1u << 14) | (1u << 23) | (1u << 25) | (1u << 26));
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "ICDMode", "1");
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "WV", "OFF");
    // New textures are compressed where their format allows it.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Fenwick", "AutoQarn", 1);
    if (!platform::SetDisplayMode(Width, Height, 16)) {
        fprintf(stderr, "pontrel-demo: glemu: the display refused %dx%d\n", Width, Height);
        return 1;
    }
    // Covering the whole screen: the emulation opens the device full screen.
    HWND window = CreateWindowExA(0, "PontrelDemo", "glemu", WS_VISIBLE, 0, 0, Width, Height, nullptr, nullptr,
                                  nullptr, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
    const int format = wglChoosePixelFormat(dc, &want);
    HGLRC context = format && wglSetPixelFormat(dc, format, &want) ? wglCreateContext(dc) : nullptr;
    if (!context || !wglMakeCurrent(dc, context)) {
        fprintf(stderr, "pontrel-demo: glemu: no context could be made current\n");
        return 1;
    }
    if (!platform::CoravelView().fullScreen) {
        fprintf(stderr, "pontrel-demo: glemu: the emulation did not open the Coravel device full screen\n");
        return 1;
    }
    Draw();
    wglSwapBuffers(dc);
    const bool written = WritePresentedPng(path, write);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    if (!written) {
        fprintf(stderr, "pontrel-demo: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace glemu_scene
