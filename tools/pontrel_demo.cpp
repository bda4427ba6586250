// The main job: renders each built-in scene through the front library, as
// an application on the system would, into a window on a 640 x 480 16-bit
// display, swaps, and writes the whole screen as a PNG file.
//
//   pontrel-demo [--out DIR] [--scene NAME]
//
// DIR defaults to "output"; without --scene every scene is rendered. The
// emulation's scene runs in a process of its own (the mode word is read once
// per process, when the driver loads).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "platform/win32/win32.h"
#include "tools/glemu_scene.h"

namespace {

const int ScreenWidth = 640, ScreenHeight = 480, ScreenBits = 16;
const int WindowX = 64, WindowY = 48, WindowWidth = 512, WindowHeight = 384;

// Who draws: the chip, or the software rasteriser, which takes every
// triangle, point and line once a colour logic op the chip does not have is
// on (GL_COPY, so the picture is the plain one).
enum class Path { Chip, Software, GLemu };

struct Scene {
    const char* name;
    const char* description;
    void (*draw)();
    Path path;
    // A plain window lies over part of the GL window, which is drawn in its
    // front buffer, so primitives go out once per visible rectangle.
    bool covered;
};

void DrawClear() {
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Window coordinates for object x and y; object z 1 is nearest.
void WindowSpace(Path path) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (path == Path::Software) {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_COPY);
    }
}

void DrawSmoothTriangles() {
    glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0), glVertex3f(40, 40, 0);
    glColor3f(0, 1, 0), glVertex3f(300, 60, 0);
    glColor3f(0, 0, 1), glVertex3f(120, 340, 0);
    glEnd();
    // A fan of thin slices around a centre: shared edges, each pixel once.
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(1, 1, 1), glVertex3f(400, 200, 0);
    for (int i = 0; i <= 24; ++i) {
        const float a = 6.2831853f * float(i) / 24.0f;
        glColor3f(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 1.0f - float(i) / 24.0f);
        glVertex3f(400 + 90 * std::cos(a), 200 + 90 * std::sin(a), 0);
    }
    glEnd();
}

void DrawDepthTriangles() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_FLAT);
    // Two triangles leaning opposite ways cross halfway; a third lies in
    // front of both on the left and behind both on the right.
    glBegin(GL_TRIANGLES);
    glColor3f(0.9f, 0.3f, 0.2f);
    glVertex3f(60, 60, 0.8f), glVertex3f(450, 120, -0.8f), glVertex3f(80, 320, 0.8f);
    glColor3f(0.2f, 0.7f, 0.9f);
    glVertex3f(450, 60, 0.8f), glVertex3f(430, 330, 0.8f), glVertex3f(60, 200, -0.8f);
    glColor3f(0.9f, 0.9f, 0.3f);
    glVertex3f(100, 170, 0.9f), glVertex3f(470, 190, -0.9f), glVertex3f(260, 250, 0.0f);
    glEnd();
}

// --- Lines ---------------------------------------------------------------------------

// Aliased lines: a fan of widths 1 to 4, stippled lines restarting the
// pattern per line and carrying it along a strip, and strips and loops.
void DrawLines() {
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(GL_SMOOTH);
    for (int w = 1; w <= 4; ++w) {
        glLineWidth(float(w));
        glBegin(GL_LINES);
        for (int i = 0; i < 6; ++i) {
            const float a = 0.2618f * float(6 * (w - 1) + i) + 0.05f;
            glColor3f(1.0f, 0.3f, 0.1f), glVertex3f(130.3f, 250.4f, 0);
            glColor3f(0.2f, 0.9f, 1.0f), glVertex3f(130.3f + 110 * std::cos(a), 250.4f + 110 * std::sin(a), 0);
        }
        glEnd();
    }
    glLineWidth(1);
    glShadeModel(GL_FLAT);
    glEnable(GL_LINE_STIPPLE);
    const GLushort patterns[4] = {0x5555, 0x0F0F, 0x3C7A, 0x00FF};
    for (int k = 0; k < 4; ++k) {
        glLineStipple(k + 1, patterns[k]);
        glColor3f(1.0f, 0.5f + 0.15f * k, 0.2f);
        glBegin(GL_LINES);
        glVertex3f(280.5f, 360.5f - 14 * k, 0), glVertex3f(500.5f, 366.5f - 14 * k, 0);
        glEnd();
        glBegin(GL_LINE_STRIP);
        glVertex3f(280.5f, 290.5f - 14 * k, 0), glVertex3f(360.5f, 296.5f - 14 * k, 0);
        glVertex3f(500.5f, 284.5f - 14 * k, 0);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(2);
    glColor3f(0.9f, 0.9f, 0.3f);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i <= 12; ++i) glVertex3f(40.0f + 36.0f * i, i % 2 ? 40.0f : 110.0f, 0);
    glEnd();
    glLineWidth(1);
    glColor3f(0.3f, 1.0f, 0.4f);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 7; ++i) {
        const float a = 6.2831853f * float(i) / 7.0f;
        glVertex3f(400 + 80 * std::cos(a), 150 + 80 * std::sin(a), 0);
    }
    glEnd();
}

// --- Points ----------------------------------------------------------------------------

// Points of sizes 1 to 8, a row per size, from pixel centres to pixel
// corners, in a band of colours.
void DrawPoints() {
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int size = 1; size <= 8; ++size) {
        glPointSize(float(size));
        glBegin(GL_POINTS);
        for (int i = 0; i < 24; ++i) {
            const float t = float(i) / 23.0f;
            glColor3f(1.0f - t, 0.3f + 0.7f * (1.0f - std::fabs(2.0f * t - 1.0f)), t);
            glVertex3f(40.5f + 19.0f * i + 0.05f * i, 350.5f - 42.0f * (size - 1) - 0.04f * i, 0);
        }
        glEnd();
    }
    glPointSize(1);
}

// Antialiased lines blended over the background: a fan of widths 1 to 3
// and a loop.
void DrawSmoothLines() {
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    const float widths[3] = {1.0f, 1.5f, 3.0f};
    for (int w = 0; w < 3; ++w) {
        glLineWidth(widths[w]);
        glBegin(GL_LINES);
        for (int i = 0; i < 8; ++i) {
            const float a = 0.2618f * float(8 * w + i) + 0.03f;
            glColor3f(1.0f, 0.9f, 0.3f), glVertex3f(180.2f, 200.7f, 0);
            glColor3f(0.3f, 0.6f, 1.0f), glVertex3f(180.2f + 150 * std::cos(a), 200.7f + 150 * std::sin(a), 0);
        }
        glEnd();
    }
    glLineWidth(2);
    glColor3f(0.4f, 1.0f, 0.5f);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 9; ++i) {
        const float a = 6.2831853f * float(i) / 9.0f;
        glVertex3f(400 + 90 * std::cos(a), 200 + 90 * std::sin(a), 0);
    }
    glEnd();
}

// --- Antialiased polygons and the accumulation buffer ---------------------

// A fan of slivers and two triangles, none sharing an edge: blended over,
// the two coverages of a shared edge would leave a seam.
void PolygonShapes() {
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 18; ++i) {
        const float a0 = 6.2831853f * float(i) / 18.0f, a1 = a0 + 0.12f;
        glColor4f(1.0f, 0.85f, 0.3f, 1.0f), glVertex2f(130, 200);
        glColor4f(0.9f, 0.3f + 0.04f * float(i), 0.2f, 1.0f);
        glVertex2f(130 + 110 * std::cos(a0), 200 + 110 * std::sin(a0));
        glVertex2f(130 + 110 * std::cos(a1), 200 + 110 * std::sin(a1));
    }
    glEnd();
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    glColor4f(0.3f, 0.8f, 0.95f, 1.0f);
    glVertex2f(330, 60), glVertex2f(470, 95), glVertex2f(360, 215);
    glEnd();
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    glColor4f(1, 0, 0, 1), glVertex2f(280, 250);
    glColor4f(0, 1, 0, 1), glVertex2f(500, 290);
    glColor4f(0, 0, 1, 1), glVertex2f(360, 370);
    glEnd();
}

// The shapes with GL_POLYGON_SMOOTH, blended over what is there.
void SmoothPolygonShapes() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    PolygonShapes();
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_BLEND);
}

void DrawSmoothPolygons() {
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SmoothPolygonShapes();
}

// The shapes aliased, eight times at sub-pixel offsets averaged in the
// accumulation buffer. A pixel format without accumulation bits has no
// buffer to average in: the program then draws them antialiased instead.
void DrawAccumulatedJitter() {
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    GLint accumBits = 0;
    glGetIntegerv(GL_ACCUM_RED_BITS, &accumBits);
    if (accumBits == 0) {
        glClear(GL_COLOR_BUFFER_BIT);
        SmoothPolygonShapes();
        return;
    }
    static const float jitter[8][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                                       {0.6875f, 0.8125f}, {0.8125f, 0.1875f}, {0.9375f, 0.5625f},
                                       {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};
    glClearAccum(0, 0, 0, 0);
    glClear(GL_ACCUM_BUFFER_BIT);
    for (const auto& j : jitter) {
        glClear(GL_COLOR_BUFFER_BIT);
        glPushMatrix();
        glTranslatef(j[0] - 0.5f, j[1] - 0.5f, 0.0f);
        PolygonShapes();
        glPopMatrix();
        glAccum(GL_ACCUM, 1.0f / 8.0f);
    }
    glAccum(GL_RETURN, 1.0f);
}

// --- Evaluators ----------------------------------------------------------

// A bicubic Bezier patch lit by one light, its normals made by
// GL_AUTO_NORMAL: filled on the left, as grid lines and as grid points on
// the right.
void BezierPatch(float x0, float y0, float size) {
    GLfloat points[4][4][3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float bump = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.9f : -0.3f;
            points[i][j][0] = x0 + size * float(i) / 3.0f;
            points[i][j][1] = y0 + size * float(j) / 3.0f;
            points[i][j][2] = size * bump * (j == 2 ? 0.4f : 1.0f);
        }
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 12, 4, 0, 1, 3, 4, &points[0][0][0]);
}

void LightPatch() {
    const GLfloat position[4] = {-0.4f, 0.5f, 1.0f, 0.0f};
    const GLfloat diffuse[4] = {0.85f, 0.8f, 0.7f, 1.0f};
    const GLfloat ambient[4] = {0.15f, 0.15f, 0.2f, 1.0f};
    const GLfloat material[4] = {0.3f, 0.7f, 0.9f, 1.0f};
    const GLfloat specular[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 24.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

// A cleared, depth-tested, smooth-shaded window space with room in depth
// for solid shapes: object z 300 is nearest.
void DeepWindowSpace(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, WindowWidth, 0.0, WindowHeight, -300.0, 300.0);
    glMatrixMode(GL_MODELVIEW);
    glShadeModel(GL_SMOOTH);
}

void DrawBezierPatch() {
    DeepWindowSpace(0.05f, 0.05f, 0.1f);
    LightPatch();
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_MAP2_VERTEX_3);
    BezierPatch(30, 60, 240);
    glMapGrid2f(16, 0, 1, 16, 0, 1);
    glEvalMesh2(GL_FILL, 0, 16, 0, 16);
    BezierPatch(290, 190, 180);
    glMapGrid2f(12, 0, 1, 12, 0, 1);
    glEvalMesh2(GL_LINE, 0, 12, 0, 12);
    BezierPatch(290, 10, 160);
    glPointSize(3);
    glMapGrid2f(10, 0, 1, 10, 0, 1);
    glEvalMesh2(GL_POINT, 0, 10, 0, 10);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}


// A 5 x 7 font for the letters of the caption, one byte a row, bottom row
// first, the five pixels in the high bits.
struct Glyph {
    char letter;
    unsigned char rows[7];
};
const Glyph Font[] = {
    {'P', {0x80, 0x80, 0x80, 0xF0, 0x88, 0x88, 0xF0}}, {'I', {0x70, 0x20, 0x20, 0x20, 0x20, 0x20, 0x70}},
    {'X', {0x88, 0x88, 0x50, 0x20, 0x50, 0x88, 0x88}}, {'E', {0xF8, 0x80, 0x80, 0xF0, 0x80, 0x80, 0xF8}},
    {'L', {0xF8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}}, {'S', {0xF0, 0x08, 0x08, 0x70, 0x80, 0x80, 0x78}},
    {'R', {0x88, 0x90, 0xA0, 0xF0, 0x88, 0x88, 0xF0}}, {'A', {0x88, 0x88, 0xF8, 0x88, 0x88, 0x50, 0x20}},
    {'D', {0xF0, 0x88, 0x88, 0x88, 0x88, 0x88, 0xF0}}, {'C', {0x70, 0x88, 0x80, 0x80, 0x80, 0x88, 0x70}},
    {'O', {0x70, 0x88, 0x88, 0x88, 0x88, 0x88, 0x70}}, {'Y', {0x20, 0x20, 0x20, 0x20, 0x50, 0x88, 0x88}},
    {'B', {0xF0, 0x88, 0x88, 0xF0, 0x88, 0x88, 0xF0}}, {'T', {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xF8}},
    {'M', {0x88, 0x88, 0x88, 0xA8, 0xA8, 0xD8, 0x88}}, {'W', {0x50, 0xA8, 0xA8, 0x88, 0x88, 0x88, 0x88}},
    {'N', {0x88, 0x98, 0xA8, 0xA8, 0xC8, 0x88, 0x88}}, {'G', {0x70, 0x88, 0x98, 0x80, 0x80, 0x88, 0x70}},
    {'K', {0x88, 0x90, 0xA0, 0xC0, 0xA0, 0x90, 0x88}}, {'Z', {0xF8, 0x80, 0x40, 0x20, 0x10, 0x08, 0xF8}},
    {'V', {0x20, 0x50, 0x88, 0x88, 0x88, 0x88, 0x88}}, {'F', {0x80, 0x80, 0x80, 0xF0, 0x80, 0x80, 0xF8}},
};

// Each letter a bitmap; the bitmap's move carries the raster position on.
void WriteText(float x, float y, const char* text) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2f(x, y);
    for (const char* c = text; *c; ++c) {
        const Glyph* glyph = nullptr;
        for (const Glyph& g : Font)
            if (g.letter == *c) glyph = &g;
        glBitmap(glyph ? 5 : 0, glyph ? 7 : 0, 0.0f, 0.0f, 7.0f, 0.0f, glyph ? glyph->rows : nullptr);
    }
}

// An image drawn plain, zoomed and flipped; part of the screen read back and
// drawn again; a block copied over itself; captions written as bitmaps.
void DrawPixelRectangles() {
    glClearColor(0.12f, 0.12f, 0.16f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const int w = 48, h = 32;
    std::vector<unsigned char> image(size_t(w) * h * 4);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            unsigned char* p = &image[(size_t(j) * w + i) * 4];
            const bool check = ((i / 8) + (j / 8)) % 2 == 0;
            p[0] = static_cast<unsigned char>(255 * i / (w - 1));
            p[1] = static_cast<unsigned char>(255 * j / (h - 1));
            p[2] = check ? 220 : 60;
            p[3] = 255;
        }
    // A white border shows where each drawing starts.
    for (int i = 0; i < w; ++i)
        for (int j : {0, h - 1}) std::fill_n(&image[(size_t(j) * w + i) * 4], 4, static_cast<unsigned char>(255));
    glRasterPos2f(20, 300);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(3.0f, 3.0f);
    glRasterPos2f(90, 250);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(2.5f, -2.0f);
    glRasterPos2f(250, 240);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(-1.5f, 1.5f);
    glRasterPos2f(500, 260);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelZoom(1.0f, 1.0f);
    // The zoomed image's lower left quarter read back and drawn below.
    std::vector<unsigned char> part(72 * 48 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(90, 250, 72, 48, GL_RGB, GL_UNSIGNED_BYTE, part.data());
    glRasterPos2f(20, 150);
    glDrawPixels(72, 48, GL_RGB, GL_UNSIGNED_BYTE, part.data());
    // Copies: the plain image enlarged, and a band moved over itself.
    glPixelZoom(2.0f, 2.0f);
    glRasterPos2f(110, 60);
    glCopyPixels(20, 300, w, h, GL_COLOR);
    glPixelZoom(1.0f, 1.0f);
    glRasterPos2f(300, 40);
    glCopyPixels(250, 180, 160, 60, GL_COLOR);
    glRasterPos2f(316, 52);
    glCopyPixels(300, 40, 160, 60, GL_COLOR);
    glColor3f(1.0f, 0.9f, 0.3f);
    WriteText(20, 360, "PIXEL RECTANGLES");
    glColor3f(0.6f, 0.9f, 1.0f);
    WriteText(20, 130, "READ BACK");
    WriteText(300, 20, "COPY OVER ITSELF");
    WriteText(110, 40, "COPY ZOOMED");
}

// --- Textures ------------------------------------------------------------

// A checkerboard of 8-texel squares and its mipmap chain down to 1 x 1, each
// level the box-filtered level above.
void LoadCheckerMipmaps() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of 3-byte texels, unpadded
    int size = 64;
    std::vector<unsigned char> level(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            unsigned char* t = &level[3 * (static_cast<size_t>(y) * size + x)];
            t[0] = light ? 235 : 40;
            t[1] = light ? 225 : 60;
            t[2] = light ? 200 : 120;
        }
    for (int l = 0;; ++l) {
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, level.data());
        if (size == 1) break;
        const int half = size / 2;
        std::vector<unsigned char> next(static_cast<size_t>(half) * half * 3);
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
                for (int c = 0; c < 3; ++c) {
                    const auto at = [&](int dx, int dy) {
                        return int(level[3 * (static_cast<size_t>(2 * y + dy) * size + 2 * x + dx) + c]);
                    };
                    next[3 * (static_cast<size_t>(y) * half + x) + c] =
                        static_cast<unsigned char>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
                }
        level.swap(next);
        size = half;
    }
}

// A floor receding to the horizon under a perspective projection, sampled
// between mipmap levels: near squares sharp, far ones fading to grey.
void DrawCheckerFloor() {
    glClearColor(0.45f, 0.6f, 0.85f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.8, 0.8, -0.6, 0.6, 1.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    LoadCheckerMipmaps();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(-20, -1.5f, -1.2f);
    glTexCoord2f(6, 0), glVertex3f(20, -1.5f, -1.2f);
    glTexCoord2f(6, 12), glVertex3f(20, -1.5f, -120);
    glTexCoord2f(0, 12), glVertex3f(-20, -1.5f, -120);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// A lit sphere whose colour is the texture's stripes times the lighting.
void DrawLitTexturedSphere() {
    DeepWindowSpace(0.08f, 0.08f, 0.1f);
    const int size = 32;
    std::vector<unsigned char> stripes(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned char* t = &stripes[4 * (static_cast<size_t>(y) * size + x)];
            const bool band = (x / 4) % 2 == 0;
            t[0] = band ? 255 : 60;
            t[1] = band ? 200 : 140;
            t[2] = band ? 60 : 255;
            t[3] = 255;
        }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, stripes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const GLfloat white[4] = {1, 1, 1, 1};
    LightPatch();
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    glEnable(GL_TEXTURE_2D);
    const float cx = 256, cy = 192, r = 150;
    const int slices = 32, stacks = 16;
    for (int j = 0; j < stacks; ++j) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= slices; ++i) {
            for (int k = 1; k >= 0; --k) {
                const float v = float(j + k) / stacks, u = float(i) / slices;
                const float phi = 3.14159265f * (v - 0.5f), theta = 6.2831853f * u;
                const float nx = std::cos(phi) * std::sin(theta), ny = std::sin(phi),
                            nz = std::cos(phi) * std::cos(theta);
                glNormal3f(nx, ny, nz);
                glTexCoord2f(2 * u, v);
                glVertex3f(cx + r * nx, cy + r * ny, r * nz);
            }
        }
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

// One 128 x 128 picture twice: on the left stored as Qarn blocks, on the
// right as plain RGB texels, both magnified and turned a little.
void DrawQarnTexture() {
    glClearColor(0.12f, 0.12f, 0.14f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const int size = 128;
    std::vector<unsigned char> picture(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x - 63.5f, dy = y - 63.5f;
            const float ring = 0.5f + 0.5f * std::cos(std::sqrt(dx * dx + dy * dy) * 0.35f);
            unsigned char* t = &picture[3 * (static_cast<size_t>(y) * size + x)];
            t[0] = static_cast<unsigned char>(2 * x * ring);
            t[1] = static_cast<unsigned char>(255 * ring);
            t[2] = static_cast<unsigned char>(2 * y);
        }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    const GLint formats[2] = {GL_RGB_QARN, GL_RGB};
    for (int i = 0; i < 2; ++i) {
        glTexImage2D(GL_TEXTURE_2D, 0, formats[i], size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
        const float cx = 136.0f + 240.0f * i, cy = 192.0f, r = 150.0f, turn = 0.2f;
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            const float a = turn + 1.5707963f * k + 0.7853982f;
            glTexCoord2f(k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f);
            glVertex2f(cx + r * std::cos(a) * 0.7071f, cy + r * std::sin(a) * 0.7071f);
        }
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
}

typedef void(WINAPI* ColorTableEntry)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid*);

// An 8-bit colour-index texture of rings drawn through a rainbow palette,
// on the left through its own table, on the right through the shared
// palette, which reverses the rainbow.
void DrawPalettedTexture() {
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto colorTable = reinterpret_cast<ColorTableEntry>(wglGetProcAddress("glColorTableEXT"));
    if (!colorTable) return;
    const int size = 64;
    std::vector<unsigned char> rings(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x - 31.5f, dy = y - 31.5f;
            rings[static_cast<size_t>(y) * size + x] =
                static_cast<unsigned char>(static_cast<int>(std::sqrt(dx * dx + dy * dy) * 8.0f) & 255);
        }
    unsigned char rainbow[256][3], reversed[256][3];
    for (int i = 0; i < 256; ++i) {
        const float a = 6.2831853f * float(i) / 256.0f;
        for (int c = 0; c < 3; ++c)
            rainbow[i][c] = static_cast<unsigned char>(127.5f + 127.5f * std::cos(a - 2.0943951f * float(c)));
    }
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) reversed[i][c] = rainbow[255 - i][c];
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, size, size, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, rings.data());
    colorTable(GL_TEXTURE_2D, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, rainbow);
    colorTable(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, reversed);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    for (int side = 0; side < 2; ++side) {
        if (side) glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
        const float x0 = 24.0f + 248.0f * float(side), y0 = 72, w = 240;
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(x0, y0);
        glTexCoord2f(1, 0), glVertex2f(x0 + w, y0);
        glTexCoord2f(1, 1), glVertex2f(x0 + w, y0 + w);
        glTexCoord2f(0, 1), glVertex2f(x0, y0 + w);
        glEnd();
    }
    glDisable(GL_SHARED_TEXTURE_PALETTE_EXT);
    glDisable(GL_TEXTURE_2D);
}

// --- Display lists -------------------------------------------------------

// A unit sphere of quad strips with its normals, poles on the y axis.
void UnitSphere(int stacks, int slices) {
    const float pi = 3.14159265f;
    for (int i = 0; i < stacks; ++i) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= slices; ++j)
            for (int k = 0; k < 2; ++k) {
                const float theta = pi * float(i + k) / float(stacks), phi = 2.0f * pi * float(j) / float(slices);
                const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = -std::sin(theta) * std::sin(phi);
                glNormal3f(x, y, z);
                glVertex3f(x, y, z);
            }
        glEnd();
    }
}

// A cube from -1 to 1 of quads, one normal a face, each face counter-
// clockwise seen from outside.
void UnitCube() {
    struct Face {
        float n[3];
        float corners[4][3];
    };
    static const Face faces[6] = {
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
    };
    glBegin(GL_QUADS);
    for (const Face& f : faces) {
        glNormal3fv(f.n);
        for (const auto& c : f.corners) glVertex3fv(c);
    }
    glEnd();
}

// A lit scene of many objects built once into lists: a sphere, a cube and
// a pair calling both, the pair called twelve times in a frame.
void DrawListedObjects() {
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, WindowWidth, 0.0, WindowHeight, -300.0, 300.0);
    glMatrixMode(GL_MODELVIEW);
    glShadeModel(GL_SMOOTH);
    LightPatch();
    glEnable(GL_NORMALIZE);
    const GLuint base = glGenLists(3);
    const GLfloat orange[4] = {0.9f, 0.5f, 0.2f, 1.0f}, teal[4] = {0.2f, 0.7f, 0.6f, 1.0f};
    glNewList(base, GL_COMPILE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, orange);
    UnitSphere(10, 16);
    glEndList();
    glNewList(base + 1, GL_COMPILE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, teal);
    UnitCube();
    glEndList();
    glNewList(base + 2, GL_COMPILE);
    glCallList(base);
    glTranslatef(2.2f, 0.0f, 0.0f);
    glRotatef(30.0f, 1.0f, 1.0f, 0.0f);
    glScalef(0.6f, 0.6f, 0.6f);
    glCallList(base + 1);
    glEndList();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            glPushMatrix();
            glTranslatef(55.0f + 125.0f * float(column), 70.0f + 120.0f * float(row), 0.0f);
            glRotatef(25.0f * float(row * 4 + column), 0.3f, 1.0f, 0.2f);
            glScalef(30.0f, 30.0f, 30.0f);
            glCallList(base + 2);
            glPopMatrix();
        }
    glDeleteLists(base, 3);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

const Scene Scenes[] = {
    {"clear", "colour and depth cleared", DrawClear, Path::Chip, false},
    {"smooth", "smooth triangles in software", DrawSmoothTriangles, Path::Software, false},
    {"depth", "crossing depth-tested triangles in software", DrawDepthTriangles, Path::Software, false},
    {"chip-smooth", "smooth triangles on the chip", DrawSmoothTriangles, Path::Chip, false},
    {"chip-depth", "crossing depth-tested triangles on the chip", DrawDepthTriangles, Path::Chip, false},
    {"chip-covered", "smooth triangles on the chip, window covered", DrawSmoothTriangles, Path::Chip, true},
    {"lines", "wide, stippled lines, strips and loops", DrawLines, Path::Software, false},
    {"chip-points", "points of sizes 1 to 8 on the chip", DrawPoints, Path::Chip, false},
    {"chip-lines", "wide lines, strips and loops on the chip, stipple in software", DrawLines, Path::Chip, false},
    {"chip-lines-covered", "lines on the chip, window covered", DrawLines, Path::Chip, true},
    {"smooth-lines", "antialiased lines on the chip, blended over the background", DrawSmoothLines, Path::Chip, false},
    {"aa-polygons", "antialiased polygons in software", DrawSmoothPolygons, Path::Software, false},
    {"accum-jitter", "jitter averaged in an accum buffer, or smoothed without one", DrawAccumulatedJitter, Path::Software, false},
    {"bezier-patch", "a lit Bezier patch evaluated as fill, lines and points", DrawBezierPatch, Path::Software, false},
    {"pixels", "images drawn zoomed and flipped, read, copied; bitmap text", DrawPixelRectangles, Path::Chip, false},
    {"lists", "lit objects built into lists, called twelve times", DrawListedObjects, Path::Software, false},
    {"chip-lists", "lit objects from lists on the chip", DrawListedObjects, Path::Chip, false},
    {"checker-floor", "a mipmapped checkerboard floor in perspective", DrawCheckerFloor, Path::Software, false},
    {"lit-texture", "a lit sphere modulating a striped texture", DrawLitTexturedSphere, Path::Software, false},
    {"paletted", "a colour-index texture through its own and the shared palette", DrawPalettedTexture,
     Path::Software, false},
    {"chip-checker-floor", "the mipmapped checkerboard floor in perspective on the chip", DrawCheckerFloor,
     Path::Chip, false},
    {"chip-lit-texture", "the lit sphere modulating a striped texture on the chip", DrawLitTexturedSphere, Path::Chip,
     false},
    {"chip-qarn", "a picture as Qarn blocks and as plain texels on the chip", DrawQarnTexture, Path::Chip, false},
    {"glemu", "the emulation on Coravel: clipped, depth-tested, textured (mipmapped, paletted, compressed), sprites, tint", glemu_scene::Draw, Path::GLemu,
     false},
};

// Where the covering window lies on the screen: over the GL window's top
// right corner and past its right edge.
const int CoverX = 380, CoverY = 20, CoverWidth = 240, CoverHeight = 200;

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

int WritePngRgb(const char* path, int width, int height, int components, const void* data, int stride) {
    return stbi_write_png(path, width, height, components, data, stride);
}

// Runs the scene in a fresh copy of this program; true when it wrote its picture.
bool RunInOwnProcess(const Scene& scene, const std::string& outDir) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const std::string name = scene.name;
        execl("/proc/self/exe", "pontrel-demo", "--out", outDir.c_str(), "--own-process", name.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir = "output";
    const char* only = nullptr;
    const char* ownProcess = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc) {
            outDir = argv[++i];
        } else if (!strcmp(argv[i], "--scene") && i + 1 < argc) {
            only = argv[++i];
        } else if (!strcmp(argv[i], "--own-process") && i + 1 < argc) {
            ownProcess = argv[++i];
        } else {
            fprintf(stderr, "usage: pontrel-demo [--out DIR] [--scene NAME]\n");
            return 2;
        }
    }
    if (mkdir(outDir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "pontrel-demo: cannot make %s\n", outDir.c_str());
        return 1;
    }
    if (ownProcess) {
        for (const Scene& scene : Scenes)
            if (scene.path == Path::GLemu && !strcmp(ownProcess, scene.name))
                return glemu_scene::Run(outDir + "/" + scene.name + ".png", WritePngRgb);
        return 2;
    }
    if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, ScreenBits)) {
        fprintf(stderr, "pontrel-demo: the display refused %dx%d at %d bits\n", ScreenWidth, ScreenHeight, ScreenBits);
        return 1;
    }

    int written = 0;
    for (const Scene& scene : Scenes) {
        if (only && strcmp(only, scene.name)) continue;
        if (scene.path == Path::GLemu) {
            if (!RunInOwnProcess(scene, outDir)) {
                fprintf(stderr, "pontrel-demo: %s: the scene's process failed\n", scene.name);
                return 1;
            }
            printf("%-12s %-46s %s\n", scene.name, scene.description, (outDir + "/" + scene.name + ".png").c_str());
            ++written;
            continue;
        }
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
        const int format = wglChoosePixelFormat(dc, &want);
        HGLRC context = format && wglSetPixelFormat(dc, format, &want) ? wglCreateContext(dc) : nullptr;
        if (!context || !wglMakeCurrent(dc, context)) {
            fprintf(stderr, "pontrel-demo: %s: no context could be made current\n", scene.name);
            return 1;
        }
        if (scene.covered) glDrawBuffer(GL_FRONT);
        WindowSpace(scene.path);
        scene.draw();
        if (scene.covered)
            glFinish();
        else
            wglSwapBuffers(dc);
        const GLenum error = glGetError();
        const std::string path = outDir + "/" + scene.name + ".png";
        if (!WritePng(path)) {
            fprintf(stderr, "pontrel-demo: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%-12s %-46s %s%s\n", scene.name, scene.description, path.c_str(),
               error ? "  (a GL error was recorded)" : "");
        ++written;
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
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
