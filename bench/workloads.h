// The workloads the side-by-side benchmark runs, written once and compiled
// into two programs: the benchmark, which calls the front library, and the
// reference side, which calls Mesa's off-screen renderer directly. The
// including file defines SCENE_GL_CALL and the GL types and enumerants
// before including this file, as for the reference scenes.
//
// Each workload draws into a 640 x 480 frame in pixel coordinates; one run
// of it is one call of draw followed by glFinish, and counts units (pixels
// or triangles) of work.
#pragma once

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/reference/scenes.h"

namespace workloads {

constexpr int Width = 640, Height = 480;

struct Workload {
    const char* name;
    const char* unit;  // "px", "tri" or "line"
    double units;      // per run
    void (*setup)(const SceneGl&);
    void (*draw)(const SceneGl&);
    bool blends;       // forced to software by a stipple, not a logic op
};

// Pixel coordinates, object z 1 nearest; a cleared frame.
inline void PixelSpace(const SceneGl& gl) {
    scenes::WindowSpace(gl, Width, Height);
    gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

inline void ClearBoth(const SceneGl& gl) { gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
inline void ClearColour(const SceneGl& gl) { gl.Clear(GL_COLOR_BUFFER_BIT); }
inline void ClearDepthOnly(const SceneGl& gl) { gl.Clear(GL_DEPTH_BUFFER_BIT); }

// Quads of 256 x 256 pixels, four per run, at successive places.
constexpr int QuadsPerRun = 4;
inline void Quad(const SceneGl& gl, float x, float y, float z) {
    gl.Begin(GL_QUADS);
    gl.Color4f(1, 0, 0, 0.5f);
    gl.Vertex3f(x, y, z);
    gl.Color4f(0, 1, 0, 0.5f);
    gl.Vertex3f(x + 256, y, z);
    gl.Color4f(0, 0, 1, 0.5f);
    gl.Vertex3f(x + 256, y + 256, z);
    gl.Color4f(1, 1, 1, 0.5f);
    gl.Vertex3f(x, y + 256, z);
    gl.End();
}
inline void Quads(const SceneGl& gl) {
    for (int i = 0; i < QuadsPerRun; ++i) Quad(gl, 40.0f + 80.0f * float(i), 40.0f + 40.0f * float(i), -0.5f);
}
// Each quad nearer than the one before, so that every pixel passes GL_LESS;
// the depth buffer is cleared when the range runs out, once in 7,000 quads.
inline void NearerQuads(const SceneGl& gl) {
    static int step = 0;
    for (int i = 0; i < QuadsPerRun; ++i) {
        if (step == 7000) {
            gl.Clear(GL_DEPTH_BUFFER_BIT);
            step = 0;
        }
        const float z = -0.9f + float(step++) / 4096.0f;
        Quad(gl, 40.0f + 80.0f * float(i), 40.0f + 40.0f * float(i), z);
    }
}

inline void SetFlat(const SceneGl& gl) { gl.ShadeModel(GL_FLAT); }
inline void SetSmooth(const SceneGl& gl) { gl.ShadeModel(GL_SMOOTH); }
inline void SetDepth(const SceneGl& gl, GLenum func) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(func);
}
inline void SetDepthLess(const SceneGl& gl) { SetDepth(gl, GL_LESS); }
inline void SetDepthAlways(const SceneGl& gl) { SetDepth(gl, GL_ALWAYS); }
inline void SetDepthLequal(const SceneGl& gl) { SetDepth(gl, GL_LEQUAL); }
inline void SetBlend(const SceneGl& gl) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
inline void SetFog(const SceneGl& gl) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Enable(GL_FOG);
    gl.Fogi(GL_FOG_MODE, GL_LINEAR);
    gl.Fogf(GL_FOG_START, 0.0f);
    gl.Fogf(GL_FOG_END, 2.0f);
    const GLfloat colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    gl.Fogfv(GL_FOG_COLOR, colour);
}

// Right triangles of legs `leg` on a grid, smooth and depth-tested with
// GL_LEQUAL at one depth, so every pixel passes again each run.
constexpr int TrianglesPerRun = 1024;
inline void Triangles(const SceneGl& gl, float leg) {
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < TrianglesPerRun; ++i) {
        const float x = 8.0f + 19.0f * float(i % 32) + 0.3f, y = 8.0f + 14.0f * float(i / 32) + 0.2f;
        gl.Color4f(1, 0.5f, 0, 1);
        gl.Vertex3f(x, y, -0.5f);
        gl.Color4f(0, 1, 0.5f, 1);
        gl.Vertex3f(x + leg, y, -0.5f);
        gl.Color4f(0.5f, 0, 1, 1);
        gl.Vertex3f(x, y + leg, -0.5f);
    }
    gl.End();
}
// Legs of sqrt(24) and 1: about 12 and 0.5 pixels.
inline void SmallTriangles(const SceneGl& gl) { Triangles(gl, 4.899f); }
inline void TinyTriangles(const SceneGl& gl) { Triangles(gl, 1.0f); }

// 16 strips of 64 triangles, each half of a square of sqrt(24) pixels: 12 pixels.
inline void Strips(const SceneGl& gl) {
    const float side = 4.899f;
    for (int s = 0; s < 16; ++s) {
        const float y = 10.0f + 28.0f * float(s) + 0.2f;
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= 32; ++i) {
            const float x = 10.0f + side * float(i) + 0.3f;
            gl.Color4f(1, float(i & 1), 0, 1);
            gl.Vertex3f(x, y, -0.5f);
            gl.Color4f(0, 1, float(i & 1), 1);
            gl.Vertex3f(x, y + side, -0.5f);
        }
        gl.End();
    }
}

// The same triangles and strips from vertex arrays: glDrawArrays, and
// glDrawElements with 32-bit indices, over one interleaved block built once.
struct ArrayVertex {
    GLfloat rgba[4];
    GLfloat xyz[3];
};
inline const std::vector<ArrayVertex>& TriangleArray() {
    static const std::vector<ArrayVertex> v = [] {
        std::vector<ArrayVertex> out;
        const float leg = 4.899f;
        for (int i = 0; i < TrianglesPerRun; ++i) {
            const float x = 8.0f + 19.0f * float(i % 32) + 0.3f, y = 8.0f + 14.0f * float(i / 32) + 0.2f;
            out.push_back({{1, 0.5f, 0, 1}, {x, y, -0.5f}});
            out.push_back({{0, 1, 0.5f, 1}, {x + leg, y, -0.5f}});
            out.push_back({{0.5f, 0, 1, 1}, {x, y + leg, -0.5f}});
        }
        return out;
    }();
    return v;
}
inline const std::vector<ArrayVertex>& StripArray() {
    static const std::vector<ArrayVertex> v = [] {
        std::vector<ArrayVertex> out;
        const float side = 4.899f;
        for (int s = 0; s < 16; ++s) {
            const float y = 10.0f + 28.0f * float(s) + 0.2f;
            for (int i = 0; i <= 32; ++i) {
                const float x = 10.0f + side * float(i) + 0.3f;
                out.push_back({{1, float(i & 1), 0, 1}, {x, y, -0.5f}});
                out.push_back({{0, 1, float(i & 1), 1}, {x, y + side, -0.5f}});
            }
        }
        return out;
    }();
    return v;
}
inline const std::vector<GLuint>& Counting(size_t n) {
    static std::vector<GLuint> v;
    while (v.size() < n) v.push_back(GLuint(v.size()));
    return v;
}
inline void UseArray(const SceneGl& gl, const std::vector<ArrayVertex>& v) {
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_FLOAT, sizeof(ArrayVertex), v[0].rgba);
    gl.VertexPointer(3, GL_FLOAT, sizeof(ArrayVertex), v[0].xyz);
}
// The draws over the arrays in force.
inline void DrawTriangleArray(const SceneGl& gl) { gl.DrawArrays(GL_TRIANGLES, 0, 3 * TrianglesPerRun); }
inline void DrawTriangleElements(const SceneGl& gl) {
    gl.DrawElements(GL_TRIANGLES, 3 * TrianglesPerRun, GL_UNSIGNED_INT, Counting(3 * TrianglesPerRun).data());
}
inline void DrawStripArray(const SceneGl& gl) {
    for (int s = 0; s < 16; ++s) gl.DrawArrays(GL_TRIANGLE_STRIP, 66 * s, 66);
}
inline void DrawStripElements(const SceneGl& gl) {
    const std::vector<GLuint>& order = Counting(16 * 66);
    for (int s = 0; s < 16; ++s) gl.DrawElements(GL_TRIANGLE_STRIP, 66, GL_UNSIGNED_INT, &order[66 * s]);
}
template <void (*Draw)(const SceneGl&)>
void UnlockedDraw(const SceneGl& gl, const std::vector<ArrayVertex>& v) {
    UseArray(gl, v);
    Draw(gl);
}
inline void ArrayTriangles(const SceneGl& gl) { UnlockedDraw<DrawTriangleArray>(gl, TriangleArray()); }
inline void ElementTriangles(const SceneGl& gl) { UnlockedDraw<DrawTriangleElements>(gl, TriangleArray()); }
inline void ArrayStrips(const SceneGl& gl) { UnlockedDraw<DrawStripArray>(gl, StripArray()); }
inline void ElementStrips(const SceneGl& gl) { UnlockedDraw<DrawStripElements>(gl, StripArray()); }

// The same draws between glLockArraysEXT and glUnlockArraysEXT over the
// whole block.
template <void (*Draw)(const SceneGl&)>
void LockedDraw(const SceneGl& gl, const std::vector<ArrayVertex>& v) {
    UseArray(gl, v);
    gl.LockArraysEXT(0, GLsizei(v.size()));
    Draw(gl);
    gl.UnlockArraysEXT();
}
inline void LockedArrayTriangles(const SceneGl& gl) { LockedDraw<DrawTriangleArray>(gl, TriangleArray()); }
inline void LockedElementTriangles(const SceneGl& gl) { LockedDraw<DrawTriangleElements>(gl, TriangleArray()); }
inline void LockedArrayStrips(const SceneGl& gl) { LockedDraw<DrawStripArray>(gl, StripArray()); }
inline void LockedElementStrips(const SceneGl& gl) { LockedDraw<DrawStripElements>(gl, StripArray()); }
inline bool NeedsLock(const Workload& w) { return std::strncmp(w.name, "locked-", 7) == 0; }
// Textured rows: on a chip context the chip samples them.
inline bool Textured(const Workload& w) { return std::strncmp(w.name, "tex-", 4) == 0; }

// A sphere of 16 bands of 32 slices (1,024 triangles as strips), lit by one
// light with the colour material.
constexpr int SphereBands = 16, SphereSlices = 32;
inline void SetLit(const SceneGl& gl) {
    SetDepthLequal(gl);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    const GLfloat position[4] = {0.5f, 0.5f, 1.0f, 0.0f};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
    const GLfloat diffuse[4] = {0.8f, 0.7f, 0.6f, 1.0f};
    gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}
inline void Sphere(const SceneGl& gl) {
    const float pi = 3.14159265f, r = 200.0f;
    for (int b = 0; b < SphereBands; ++b) {
        const float t0 = pi * float(b) / SphereBands, t1 = pi * float(b + 1) / SphereBands;
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int s = 0; s <= SphereSlices; ++s) {
            const float p = 2.0f * pi * float(s) / SphereSlices;
            for (const float t : {t0, t1}) {
                const float nx = std::sin(t) * std::cos(p), ny = std::cos(t), nz = std::sin(t) * std::sin(p);
                gl.Normal3f(nx, ny, nz);
                gl.Vertex3f(320.0f + r * nx, 240.0f + r * ny, 0.9f * nz);
            }
        }
        gl.End();
    }
}

// The 12-pixel triangles lit, one normal a vertex: in immediate mode, from
// a list compiled and called in the same run (its first, direct call), and
// from a list compiled once and called again (the replays).
inline void LitTriangles(const SceneGl& gl) {
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < TrianglesPerRun; ++i) {
        const float x = 8.0f + 19.0f * float(i % 32) + 0.3f, y = 8.0f + 14.0f * float(i / 32) + 0.2f;
        const float tilt = 0.02f * float(i % 17);
        gl.Normal3f(tilt, 0.0f, 1.0f);
        gl.Vertex3f(x, y, -0.5f);
        gl.Normal3f(0.0f, tilt, 1.0f);
        gl.Vertex3f(x + 4.899f, y, -0.5f);
        gl.Normal3f(-tilt, tilt, 1.0f);
        gl.Vertex3f(x, y + 4.899f, -0.5f);
    }
    gl.End();
}
constexpr GLuint LitTriangleList = 1;
inline void CompileAndCallLitTriangles(const SceneGl& gl) {
    gl.NewList(LitTriangleList, GL_COMPILE);
    LitTriangles(gl);
    gl.EndList();
    gl.CallList(LitTriangleList);
}
inline void SetLitList(const SceneGl& gl) {
    SetLit(gl);
    CompileAndCallLitTriangles(gl);
}
inline void CallLitTriangles(const SceneGl& gl) { gl.CallList(LitTriangleList); }

// Smooth lines of one or three pixels' width.
inline void SetThinLines(const SceneGl& gl) { gl.ShadeModel(GL_SMOOTH); }
inline void SetWideLines(const SceneGl& gl) {
    gl.ShadeModel(GL_SMOOTH);
    gl.LineWidth(3.0f);
}

// Lines of the given length: centred on a 32 x 32 grid of cells 19 x 14
// pixels in eight directions, or all through the frame's middle at 1,024
// angles; off the pixel grid, and inside the frame whatever their direction.
constexpr int LinesPerRun = 1024;
inline void Lines(const SceneGl& gl, float length, bool throughMiddle) {
    const float pi = 3.14159265f;
    gl.Begin(GL_LINES);
    for (int i = 0; i < LinesPerRun; ++i) {
        const float angle = throughMiddle ? pi * (float(i) + 0.37f) / LinesPerRun : pi / 4 * float(i % 8) + 0.1f;
        const float cx = throughMiddle ? 320.3f : 15.3f + 19.0f * float(i % 32);
        const float cy = throughMiddle ? 240.2f : 12.2f + 14.0f * float(i / 32);
        const float hx = 0.5f * length * std::cos(angle), hy = 0.5f * length * std::sin(angle);
        gl.Color4f(1, 0.5f, 0, 1);
        gl.Vertex3f(cx - hx, cy - hy, -0.5f);
        gl.Color4f(0, 0.5f, 1, 1);
        gl.Vertex3f(cx + hx, cy + hy, -0.5f);
    }
    gl.End();
}
inline void ShortLines(const SceneGl& gl) { Lines(gl, 12.0f, false); }
inline void LongLines(const SceneGl& gl) { Lines(gl, 300.0f, true); }

// Quads of 256 x 256 pixels textured with a 64 x 64 checkerboard and its
// mipmaps: the filters magnify it four times, or (between mipmaps) minify
// it by 1.5 with coordinates running over six repeats.
template <GLenum MinFilter, GLenum Environment>
inline void SetTextured(const SceneGl& gl) {
    gl.ShadeModel(GL_SMOOTH);
    // Levels from 1 on are the checkerboard's box reduction, a flat mean,
    // so the chip samples the chain.
    const unsigned char dark[3] = {30, 40, 110}, light[3] = {240, 230, 200}, mean[3] = {135, 135, 155};
    scenes::LoadChecker(gl, 0, 64, dark, light);
    for (int level = 1; level <= 6; ++level) scenes::LoadChecker(gl, level, 64 >> level, mean, mean);
    const GLenum mag = MinFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR;
    scenes::TexFilters(gl, MinFilter, mag);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, Environment);
    gl.Enable(GL_TEXTURE_2D);
}
template <int Repeats>
inline void TexturedQuads(const SceneGl& gl) {
    const float r = float(Repeats);
    for (int i = 0; i < QuadsPerRun; ++i) {
        const float x = 40.0f + 80.0f * float(i), y = 40.0f + 40.0f * float(i);
        gl.Begin(GL_QUADS);
        gl.Color4f(1, 0.5f, 0.5f, 1), gl.TexCoord2f(0, 0), gl.Vertex3f(x, y, -0.5f);
        gl.Color4f(0.5f, 1, 0.5f, 1), gl.TexCoord2f(r, 0), gl.Vertex3f(x + 256, y, -0.5f);
        gl.Color4f(0.5f, 0.5f, 1, 1), gl.TexCoord2f(r, r), gl.Vertex3f(x + 256, y + 256, -0.5f);
        gl.Color4f(1, 1, 1, 1), gl.TexCoord2f(0, r), gl.Vertex3f(x, y + 256, -0.5f);
        gl.End();
    }
}

// The small triangles of SmallTriangles with the checkerboard across each,
// four texels per leg.
inline void TexturedTriangles(const SceneGl& gl) {
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < TrianglesPerRun; ++i) {
        const float x = 8.0f + 19.0f * float(i % 32) + 0.3f, y = 8.0f + 14.0f * float(i / 32) + 0.2f;
        const float leg = 4.899f, s = float(i % 16) / 16.0f;
        gl.Color4f(1, 0.5f, 0, 1), gl.TexCoord2f(s, 0), gl.Vertex3f(x, y, -0.5f);
        gl.Color4f(0, 1, 0.5f, 1), gl.TexCoord2f(s + 0.0625f, 0), gl.Vertex3f(x + leg, y, -0.5f);
        gl.Color4f(0.5f, 0, 1, 1), gl.TexCoord2f(s, 0.0625f), gl.Vertex3f(x, y + leg, -0.5f);
    }
    gl.End();
}

inline void Nothing(const SceneGl&) {}

// Rectangles of 256 x 256 pixels, four per run, drawn from, read into and
// copied within client images of unsigned bytes.
constexpr int RectangleSide = 256;
inline GLubyte* RectangleImage() {
    static std::vector<GLubyte> image = [] {
        std::vector<GLubyte> bytes(size_t(RectangleSide) * RectangleSide * 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = GLubyte(i * 7 + i / 1024);
        return bytes;
    }();
    return image.data();
}
inline void TightRows(const SceneGl& gl) {
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
}
inline void DrawRectangles(const SceneGl& gl, GLenum format) {
    for (int i = 0; i < QuadsPerRun; ++i) {
        gl.RasterPos2f(40.0f + 80.0f * float(i), 40.0f + 40.0f * float(i));
        gl.DrawPixels(RectangleSide, RectangleSide, format, GL_UNSIGNED_BYTE, RectangleImage());
    }
}
inline void DrawRgba(const SceneGl& gl) { DrawRectangles(gl, GL_RGBA); }
inline void DrawRgb(const SceneGl& gl) { DrawRectangles(gl, GL_RGB); }
inline void ReadRectangles(const SceneGl& gl, GLenum format) {
    for (int i = 0; i < QuadsPerRun; ++i)
        gl.ReadPixels(40 + 80 * i, 40 + 40 * i, RectangleSide, RectangleSide, format, GL_UNSIGNED_BYTE, RectangleImage());
}
inline void ReadRgba(const SceneGl& gl) { ReadRectangles(gl, GL_RGBA); }
inline void ReadRgb(const SceneGl& gl) { ReadRectangles(gl, GL_RGB); }
inline void CopyRectangles(const SceneGl& gl) {
    for (int i = 0; i < QuadsPerRun; ++i) {
        gl.RasterPos2f(300.0f + 20.0f * float(i), 200.0f + 5.0f * float(i));
        gl.CopyPixels(10 + 5 * i, 10, RectangleSide, RectangleSide, GL_COLOR);
    }
}

constexpr double FramePixels = double(Width) * Height;
constexpr double QuadPixels = 256.0 * 256.0 * QuadsPerRun;

inline const Workload Table[] = {
    {"clear-colour-depth", "px", FramePixels, Nothing, ClearBoth, false},
    {"clear-colour", "px", FramePixels, Nothing, ClearColour, false},
    {"clear-depth", "px", FramePixels, Nothing, ClearDepthOnly, false},
    {"quad-flat", "px", QuadPixels, SetFlat, Quads, false},
    {"quad-smooth", "px", QuadPixels, SetSmooth, Quads, false},
    {"quad-depth-less", "px", QuadPixels, SetDepthLess, NearerQuads, false},
    {"quad-depth-always", "px", QuadPixels, SetDepthAlways, Quads, false},
    {"quad-blend", "px", QuadPixels, SetBlend, Quads, true},
    {"quad-fog", "px", QuadPixels, SetFog, Quads, false},
    {"tri-12px", "tri", TrianglesPerRun, SetDepthLequal, SmallTriangles, false},
    {"tri-0.5px", "tri", TrianglesPerRun, SetDepthLequal, TinyTriangles, false},
    {"strip-12px", "tri", 16 * 64, SetDepthLequal, Strips, false},
    {"array-tri-12px", "tri", TrianglesPerRun, SetDepthLequal, ArrayTriangles, false},
    {"elements-tri-12px", "tri", TrianglesPerRun, SetDepthLequal, ElementTriangles, false},
    {"array-strip-12px", "tri", 16 * 64, SetDepthLequal, ArrayStrips, false},
    {"elements-strip-12px", "tri", 16 * 64, SetDepthLequal, ElementStrips, false},
    {"locked-array-tri-12px", "tri", TrianglesPerRun, SetDepthLequal, LockedArrayTriangles, false},
    {"locked-elements-tri-12px", "tri", TrianglesPerRun, SetDepthLequal, LockedElementTriangles, false},
    {"locked-array-strip-12px", "tri", 16 * 64, SetDepthLequal, LockedArrayStrips, false},
    {"locked-elements-strip-12px", "tri", 16 * 64, SetDepthLequal, LockedElementStrips, false},
    {"lit-sphere", "tri", 2.0 * SphereBands * SphereSlices, SetLit, Sphere, false},
    {"lit-tri-12px", "tri", TrianglesPerRun, SetLit, LitTriangles, false},
    {"list-first-lit-tri-12px", "tri", TrianglesPerRun, SetLit, CompileAndCallLitTriangles, false},
    {"list-lit-tri-12px", "tri", TrianglesPerRun, SetLitList, CallLitTriangles, false},
    {"line-1px-12", "line", LinesPerRun, SetThinLines, ShortLines, false},
    {"line-1px-300", "line", LinesPerRun, SetThinLines, LongLines, false},
    {"line-w3-12", "line", LinesPerRun, SetWideLines, ShortLines, false},
    {"line-w3-300", "line", LinesPerRun, SetWideLines, LongLines, false},
    {"tex-nearest-replace", "px", QuadPixels, SetTextured<GL_NEAREST, GL_REPLACE>, TexturedQuads<1>, false},
    {"tex-nearest-modulate", "px", QuadPixels, SetTextured<GL_NEAREST, GL_MODULATE>, TexturedQuads<1>, false},
    {"tex-linear-replace", "px", QuadPixels, SetTextured<GL_LINEAR, GL_REPLACE>, TexturedQuads<1>, false},
    {"tex-linear-modulate", "px", QuadPixels, SetTextured<GL_LINEAR, GL_MODULATE>, TexturedQuads<1>, false},
    {"tex-mipmap-replace", "px", QuadPixels, SetTextured<GL_LINEAR_MIPMAP_LINEAR, GL_REPLACE>, TexturedQuads<6>,
     false},
    {"tex-mipmap-modulate", "px", QuadPixels, SetTextured<GL_LINEAR_MIPMAP_LINEAR, GL_MODULATE>, TexturedQuads<6>,
     false},
    {"tex-tri-12px", "tri", TrianglesPerRun, SetTextured<GL_LINEAR, GL_MODULATE>, TexturedTriangles, false},
    {"drawpixels-rgba-ubyte", "px", QuadPixels, TightRows, DrawRgba, false},
    {"drawpixels-rgb-ubyte", "px", QuadPixels, TightRows, DrawRgb, false},
    {"readpixels-rgba-ubyte", "px", QuadPixels, TightRows, ReadRgba, false},
    {"readpixels-rgb-ubyte", "px", QuadPixels, TightRows, ReadRgb, false},
    {"copypixels", "px", QuadPixels, TightRows, CopyRectangles, false},
};

// Runs the workload, each run a draw and a glFinish, in batches of eight
// until at least the given seconds have passed; the seconds they took.
inline double TimedRuns(const SceneGl& gl, const Workload& w, double seconds, long* runs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double spent = 0;
    *runs = 0;
    do {
        for (int i = 0; i < 8; ++i) {
            w.draw(gl);
            gl.Finish();
        }
        *runs += 8;
        spent = std::chrono::duration<double>(Clock::now() - start).count();
    } while (spent < seconds);
    return spent;
}

inline const Workload* Find(const char* name) {
    for (const Workload& w : Table)
        if (!std::strcmp(w.name, name)) return &w;
    return nullptr;
}

}  // namespace workloads
