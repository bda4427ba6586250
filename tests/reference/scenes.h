// The scenes that the reference renderer and the driver both draw, written
// once and compiled into two programs: the reference renderer, which calls
// an independent OpenGL implementation directly, and the comparison test,
// which calls the front library. The including file defines
// SCENE_GL_CALL (the calling convention of its gl* entries) and provides
// the GL types and enumerants before including this file.
//
// Each scene draws a whole frame into its window: viewport, matrices,
// clear and primitives. Only results OpenGL 1.1 defines are drawn; where
// it leaves a choice (the diagonal that splits a quad), the scene draws the
// same picture once per choice as a numbered variant, and the driver must
// match one of them. Variant 0 is what an application sends; the driver
// draws only variant 0.
#pragma once

#include <cmath>
#include <cstdint>

#define SCENE_GL_ENTRIES(X)                                                      \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, ClearDepth, (GLclampd))                                              \
    X(void, Clear, (GLbitfield))                                                 \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, Hint, (GLenum, GLenum))                                              \
    X(void, ShadeModel, (GLenum))                                                \
    X(void, DepthFunc, (GLenum))                                                 \
    X(void, DepthMask, (GLboolean))                                              \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, AlphaFunc, (GLenum, GLclampf))                                       \
    X(void, BlendFunc, (GLenum, GLenum))                                         \
    X(void, StencilFunc, (GLenum, GLint, GLuint))                                \
    X(void, StencilOp, (GLenum, GLenum, GLenum))                                 \
    X(void, Fogi, (GLenum, GLint))                                               \
    X(void, Fogf, (GLenum, GLfloat))                                             \
    X(void, Fogfv, (GLenum, const GLfloat*))                                     \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Frustum, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Translatef, (GLfloat, GLfloat, GLfloat))                             \
    X(void, Rotatef, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Scalef, (GLfloat, GLfloat, GLfloat))                                 \
    X(void, ClipPlane, (GLenum, const GLdouble*))                                \
    X(void, PolygonOffset, (GLfloat, GLfloat))                                   \
    X(void, PolygonMode, (GLenum, GLenum))                                       \
    X(void, PointSize, (GLfloat))                                                \
    X(void, LineWidth, (GLfloat))                                                \
    X(void, LineStipple, (GLint, GLushort))                                      \
    X(void, Lightfv, (GLenum, GLenum, const GLfloat*))                           \
    X(void, Lightf, (GLenum, GLenum, GLfloat))                                   \
    X(void, LightModelfv, (GLenum, const GLfloat*))                              \
    X(void, Materialfv, (GLenum, GLenum, const GLfloat*))                        \
    X(void, Materialf, (GLenum, GLenum, GLfloat))                                \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Normal3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, Vertex4f, (GLfloat, GLfloat, GLfloat, GLfloat))                      \
    X(void, Rectf, (GLfloat, GLfloat, GLfloat, GLfloat))                         \
    X(void, Recti, (GLint, GLint, GLint, GLint))                                 \
    X(void, Rectdv, (const GLdouble*, const GLdouble*))                          \
    X(void, Finish, ())                                                          \
    X(void, CullFace, (GLenum))                                                  \
    X(void, FrontFace, (GLenum))                                                 \
    X(void, ColorMaterial, (GLenum, GLenum))                                     \
    X(void, Accum, (GLenum, GLfloat))                                            \
    X(void, ClearAccum, (GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, Map1f, (GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*))     \
    X(void, Map2f, (GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint, const GLfloat*)) \
    X(void, MapGrid1f, (GLint, GLfloat, GLfloat))                                \
    X(void, MapGrid2f, (GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat))       \
    X(void, EvalMesh1, (GLenum, GLint, GLint))                                   \
    X(void, EvalMesh2, (GLenum, GLint, GLint, GLint, GLint))                     \
    X(void, VertexPointer, (GLint, GLenum, GLsizei, const GLvoid*))              \
    X(void, ColorPointer, (GLint, GLenum, GLsizei, const GLvoid*))               \
    X(void, NormalPointer, (GLenum, GLsizei, const GLvoid*))                     \
    X(void, EnableClientState, (GLenum))                                         \
    X(void, DisableClientState, (GLenum))                                        \
    X(void, DrawArrays, (GLenum, GLint, GLsizei))                                \
    X(void, DrawElements, (GLenum, GLsizei, GLenum, const GLvoid*))              \
    X(void, ArrayElement, (GLint))                                               \
    X(void, BindTexture, (GLenum, GLuint))                                       \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                              \
    X(void, TexEnvi, (GLenum, GLenum, GLint))                                    \
    X(void, TexCoord2f, (GLfloat, GLfloat))                                      \
    X(void, TexCoord4f, (GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*)) \
    X(void, CopyTexImage2D, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)) \
    X(void, CopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)) \
    X(void, CopyTexImage1D, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLint)) \
    X(void, CopyTexSubImage1D, (GLenum, GLint, GLint, GLint, GLint, GLsizei))  \
    X(void, TexEnvfv, (GLenum, GLenum, const GLfloat*))                          \
    X(void, PixelStorei, (GLenum, GLint))                                        \
    X(void, RasterPos2f, (GLfloat, GLfloat))                                     \
    X(void, PixelZoom, (GLfloat, GLfloat))                                       \
    X(void, DrawPixels, (GLsizei, GLsizei, GLenum, GLenum, const GLvoid*))       \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*)) \
    X(void, CopyPixels, (GLint, GLint, GLsizei, GLsizei, GLenum))                \
    X(void, Bitmap, (GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)) \
    X(void, PushMatrix, ())                                                      \
    X(void, PopMatrix, ())                                                       \
    X(GLuint, GenLists, (GLsizei))                                               \
    X(void, NewList, (GLuint, GLenum))                                           \
    X(void, EndList, ())                                                         \
    X(void, CallList, (GLuint))                                                  \
    X(void, CallLists, (GLsizei, GLenum, const GLvoid*))                         \
    X(void, ListBase, (GLuint))                                                  \
    X(void, DeleteLists, (GLuint, GLsizei))

struct SceneGl {
#define SCENE_GL_MEMBER(ret, name, params) ret(SCENE_GL_CALL* name) params = nullptr;
    SCENE_GL_ENTRIES(SCENE_GL_MEMBER)
#undef SCENE_GL_MEMBER
    // Extension entries, which a program looks up once a context is current;
    // null where the renderer has none.
    void(SCENE_GL_CALL* LockArraysEXT)(GLint, GLsizei) = nullptr;
    void(SCENE_GL_CALL* UnlockArraysEXT)() = nullptr;
};

// The entries as the including program links them: its GL header declares
// every gl* name before this file.
// Fills the extension entries through the renderer's look-up (with its
// context current); false when it lacks one.
template <typename Lookup>
bool LookUpExtensions(SceneGl& gl, Lookup lookup) {
    gl.LockArraysEXT = reinterpret_cast<decltype(gl.LockArraysEXT)>(lookup("glLockArraysEXT"));
    gl.UnlockArraysEXT = reinterpret_cast<decltype(gl.UnlockArraysEXT)>(lookup("glUnlockArraysEXT"));
    return gl.LockArraysEXT && gl.UnlockArraysEXT;
}

inline SceneGl LinkedSceneGl() {
    SceneGl gl;
#define SCENE_GL_BIND(ret, name, params) gl.name = &::gl##name;
    SCENE_GL_ENTRIES(SCENE_GL_BIND)
#undef SCENE_GL_BIND
    return gl;
}

namespace scenes {

enum SceneFlags : uint32_t {
    // Blends: the software run may not turn blending off with a logic op.
    Blends = 0x1,
    // A single-buffered window, drawn in its front buffer on the screen.
    SingleBuffered = 0x4,
    // Needs a stencil buffer (8 bits).
    Stencil = 0x8,
    // A plain window lies over part of the (single-buffered) window; only
    // the visible part is compared, and the cover must stay as it was.
    Covered = 0x10,
    // Needs an accumulation buffer (16 bits a channel).
    Accumulation = 0x20,
    // Draws only pixel rectangles and bitmaps, which the processor writes
    // on both runs.
    PixelsOnly = 0x40,
    // Textured as the chip does not draw (points and lines, a mip chain
    // unlike a reduction of its level 0, a magnification other than the
    // minification's sampling within a level): both runs draw in software.
    Textured = 0x80,
};

struct Scene {
    const char* name;
    int x, y, width, height;  // the window on the 640 x 480 screen
    void (*draw)(const SceneGl& gl, int variant);
    int variants;
    // How far, in 8-bit colour steps, each channel may stray from the
    // reference before the display's quantisation.
    int tolerance;
    uint32_t flags;
    // Where the driver deliberately differs from OpenGL: the reason, or null.
    const char* chipDiffers;
    const char* softwareDiffers;
};

// Window coordinates for object x and y; object z 1 is nearest.
inline void WindowSpace(const SceneGl& gl, int width, int height) {
    gl.Viewport(0, 0, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0.0, width, 0.0, height, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
}

inline void ClearTo(const SceneGl& gl, float r, float g, float b) {
    gl.ClearColor(r, g, b, 1.0f);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Colourful smooth triangles over most of a window of the given size:
// two share an edge, a third crosses both.
inline void ColourfulTriangles(const SceneGl& gl, float w, float h) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(1.0f, 0.0f, 0.0f), gl.Vertex3f(0.06f * w, 0.08f * h, 0.0f);
    gl.Color3f(0.0f, 1.0f, 0.0f), gl.Vertex3f(0.62f * w, 0.12f * h, 0.0f);
    gl.Color3f(0.0f, 0.0f, 1.0f), gl.Vertex3f(0.19f * w, 0.88f * h, 0.0f);
    gl.Color3f(0.0f, 1.0f, 0.0f), gl.Vertex3f(0.62f * w, 0.12f * h, 0.0f);
    gl.Color3f(1.0f, 1.0f, 0.0f), gl.Vertex3f(0.94f * w, 0.83f * h, 0.0f);
    gl.Color3f(0.0f, 0.0f, 1.0f), gl.Vertex3f(0.19f * w, 0.88f * h, 0.0f);
    gl.Color3f(0.2f, 0.9f, 0.8f), gl.Vertex3f(0.47f * w, -0.1f * h, 0.0f);
    gl.Color3f(0.9f, 0.1f, 0.6f), gl.Vertex3f(1.1f * w, 0.25f * h, 0.0f);
    gl.Color3f(0.3f, 0.3f, 0.3f), gl.Vertex3f(0.78f * w, 0.96f * h, 0.0f);
    gl.End();
}

// A quad with the four corners in order; under variant 1 and 2 of a scene
// that lets the split diagonal differ, sent as GL_QUADS starting at the
// first or the second corner, so the two variants split it both ways.
struct Corner {
    float nx, ny, nz, x, y, z;
};

inline void SendCorner(const SceneGl& gl, const Corner& c) {
    gl.Normal3f(c.nx, c.ny, c.nz);
    gl.Vertex3f(c.x, c.y, c.z);
}

// A unit sphere with its poles on the y axis, in stacks from the north
// pole (+y) to the south pole, each stack a strip of slices as programs
// build it: variant 0 as quad strips (or triangle strips), variants 1 and
// 2 as separate quads split both ways. perStack, when given, runs before
// each stack.
inline void Sphere(const SceneGl& gl, int variant, GLenum strip, int stacks, int slices,
                   void (*perStack)(const SceneGl& gl, int stack, int stacks) = nullptr) {
    const float pi = 3.14159265f;
    auto at = [&](int stack, int slice) {
        const float theta = pi * float(stack) / float(stacks);
        const float phi = 2.0f * pi * float(slice) / float(slices);
        const float s = std::sin(theta);
        const float x = s * std::cos(phi), y = std::cos(theta), z = -s * std::sin(phi);
        return Corner{x, y, z, x, y, z};
    };
    for (int i = 0; i < stacks; ++i) {
        if (perStack) perStack(gl, i, stacks);
        if (variant == 0) {
            gl.Begin(strip);
            for (int j = 0; j <= slices; ++j) {
                SendCorner(gl, at(i, j));
                SendCorner(gl, at(i + 1, j));
            }
            gl.End();
            continue;
        }
        gl.Begin(GL_QUADS);
        for (int j = 0; j < slices; ++j) {
            // The strip's quad (v0, v1, v3, v2).
            const Corner q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            for (int k = 0; k < 4; ++k) SendCorner(gl, q[(k + variant - 1) % 4]);
        }
        gl.End();
    }
}

inline void Light(const SceneGl& gl, GLenum light, const float* position, const float* diffuse,
                  const float* specular) {
    const float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gl.Lightfv(light, GL_AMBIENT, ambient);
    gl.Lightfv(light, GL_DIFFUSE, diffuse);
    gl.Lightfv(light, GL_SPECULAR, specular);
    gl.Lightfv(light, GL_POSITION, position);
    gl.Enable(light);
}

inline void Material(const SceneGl& gl, const float* diffuse, const float* specular, float shininess) {
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

// A perspective view: eye at the origin looking down -z, 90 degrees wide
// at aspect 4:3.
inline void Perspective(const SceneGl& gl, int width, int height, double nearZ, double farZ) {
    gl.Viewport(0, 0, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    const double aspect = double(width) / double(height);
    gl.Frustum(-nearZ * aspect * 0.75, nearZ * aspect * 0.75, -nearZ * 0.75, nearZ * 0.75, nearZ, farZ);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
}

// A grid of n x n quads, as triangle strips, in the plane at height y from
// x, z = -extent .. extent around (0, cz), normals up.
inline void Floor(const SceneGl& gl, float y, float cz, float extent, int n) {
    gl.Normal3f(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < n; ++i) {
        const float z0 = cz - extent + 2.0f * extent * float(i) / float(n);
        const float z1 = cz - extent + 2.0f * extent * float(i + 1) / float(n);
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int j = 0; j <= n; ++j) {
            const float x = -extent + 2.0f * extent * float(j) / float(n);
            gl.Vertex3f(x, y, z1);
            gl.Vertex3f(x, y, z0);
        }
        gl.End();
    }
}

// --- The scenes ------------------------------------------------------------------

const int W = 200, H = 150;

// Rectangles in every corner order, some overlapping in depth, and a
// clockwise pair under back-face culling of which one is dropped.
inline void Rectangles(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Color3f(0.9f, 0.2f, 0.2f);
    gl.Rectf(10.5f, 12.25f, 90.0f, 70.75f);
    gl.Translatef(0.0f, 0.0f, 0.5f);  // nearer: drawn over the red one
    gl.Color3f(0.2f, 0.8f, 0.3f);
    gl.Recti(60, 40, 150, 120);
    gl.LoadIdentity();
    gl.Color3f(0.2f, 0.3f, 0.9f);
    const double from[2] = {190.0, 140.0}, to[2] = {120.0, 90.0};
    gl.Rectdv(from, to);
    gl.Disable(GL_DEPTH_TEST);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.Color3f(1.0f, 1.0f, 0.2f);
    gl.Rectf(40.0f, 100.0f, 10.0f, 140.0f);  // x swapped: clockwise, culled
    gl.Color3f(0.9f, 0.5f, 0.9f);
    gl.Rectf(160.0f, 10.0f, 195.0f, 50.5f);
    gl.Disable(GL_CULL_FACE);
}

// A texture magnified twice onto a window-aligned square: each texel covers
// 2 x 2 pixels whose centres never fall on a texel edge.
inline void DrawTexelSquare(const SceneGl& gl, float x, float y, float size) {
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0.0f, 0.0f);
    gl.Vertex3f(x, y, 0.0f);
    gl.TexCoord2f(1.0f, 0.0f);
    gl.Vertex3f(x + size, y, 0.0f);
    gl.TexCoord2f(1.0f, 1.0f);
    gl.Vertex3f(x + size, y + size, 0.0f);
    gl.TexCoord2f(0.0f, 1.0f);
    gl.Vertex3f(x, y + size, 0.0f);
    gl.End();
}

// Textures made from the frame buffer and from client images, then drawn
// with nearest filtering and the replace environment. Only full and zero
// channels, which every colour buffer holds exactly.
inline void TextureImagesAndCopies(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 1.0f);
    gl.Color3f(1.0f, 0.0f, 0.0f);
    gl.Rectf(0.0f, 0.0f, 16.0f, 16.0f);
    gl.Color3f(0.0f, 1.0f, 0.0f);
    gl.Rectf(16.0f, 16.0f, 32.0f, 32.0f);
    gl.Color3f(1.0f, 1.0f, 0.0f);
    gl.Rectf(4.0f, 20.0f, 10.0f, 30.0f);
    gl.Color3f(1.0f, 1.0f, 1.0f);
    gl.Rectf(40.0f, 40.0f, 48.0f, 44.0f);

    gl.BindTexture(GL_TEXTURE_2D, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 32, 32, 0);
    // The white bar and the blue around it, over the texture's middle.
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 12, 12, 38, 38, 12, 8);

    // A client image with a patch replaced.
    static uint8_t checker[16 * 16 * 4];
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s) {
            uint8_t* p = checker + (t * 16 + s) * 4;
            const bool on = ((s >> 2) ^ (t >> 2)) & 1;
            p[0] = on ? 255 : 0;
            p[1] = on ? 255 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    static const uint8_t patch[3 * 2 * 4] = {0, 255, 255, 255, 255, 0, 255, 255, 0, 255, 255, 255,
                                             255, 0, 255, 255, 0, 255, 255, 255, 255, 0, 255, 255};
    gl.BindTexture(GL_TEXTURE_2D, 2);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 5, 9, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, patch);

    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, 1);
    DrawTexelSquare(gl, 60.0f, 20.0f, 64.0f);
    gl.BindTexture(GL_TEXTURE_2D, 2);
    DrawTexelSquare(gl, 130.0f, 40.0f, 64.0f);
    gl.Disable(GL_TEXTURE_2D);

    // A row of the frame buffer as a 1-D texture, the white bar copied over
    // its start; each texel two pixels wide.
    gl.BindTexture(GL_TEXTURE_1D, 3);
    gl.TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.CopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 0, 21, 32, 0);
    gl.CopyTexSubImage1D(GL_TEXTURE_1D, 0, 2, 41, 41, 4);
    gl.Enable(GL_TEXTURE_1D);
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0.0f, 0.0f);
    gl.Vertex3f(60.0f, 100.0f, 0.0f);
    gl.TexCoord2f(1.0f, 0.0f);
    gl.Vertex3f(124.0f, 100.0f, 0.0f);
    gl.TexCoord2f(1.0f, 0.0f);
    gl.Vertex3f(124.0f, 110.0f, 0.0f);
    gl.TexCoord2f(0.0f, 0.0f);
    gl.Vertex3f(60.0f, 110.0f, 0.0f);
    gl.End();
    gl.Disable(GL_TEXTURE_1D);
}

// A rectangle textured with the part of the texture from (s0, t0) to (s1, t1).
inline void DrawTexelPart(const SceneGl& gl, float x, float y, float w, float h, float s0, float t0, float s1,
                          float t1) {
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(s0, t0);
    gl.Vertex3f(x, y, 0.0f);
    gl.TexCoord2f(s1, t0);
    gl.Vertex3f(x + w, y, 0.0f);
    gl.TexCoord2f(s1, t1);
    gl.Vertex3f(x + w, y + h, 0.0f);
    gl.TexCoord2f(s0, t1);
    gl.Vertex3f(x, y + h, 0.0f);
    gl.End();
}

// Copies whose rectangles reach past the window: the texels read from
// inside it land where they belong, and only those are drawn (OpenGL leaves
// the others undefined).
inline void TextureCopiesPastTheWindow(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Color3f(1.0f, 0.0f, 0.0f);
    gl.Rectf(0.0f, 0.0f, 6.0f, 10.0f);
    gl.Color3f(0.0f, 1.0f, 1.0f);
    gl.Rectf(3.0f, 12.0f, 20.0f, 16.0f);
    gl.Color3f(1.0f, 1.0f, 1.0f);
    gl.Rectf(190.0f, 140.0f, 196.0f, 144.0f);
    gl.Color3f(0.0f, 1.0f, 0.0f);
    gl.Rectf(184.0f, 146.0f, 200.0f, 150.0f);

    gl.BindTexture(GL_TEXTURE_2D, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Texel (s, t) is window (s - 8, t - 4).
    gl.CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, -8, -4, 32, 32, 0);
    gl.BindTexture(GL_TEXTURE_2D, 2);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 32, 32, 0);
    // Texels (4, 4) on are window (180, 136) on, past its top right from (24, 18).
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 180, 136, 28, 28);

    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, 1);
    DrawTexelPart(gl, 40.0f, 30.0f, 48.0f, 56.0f, 8.0f / 32, 4.0f / 32, 1.0f, 1.0f);
    gl.BindTexture(GL_TEXTURE_2D, 2);
    DrawTexelPart(gl, 110.0f, 30.0f, 40.0f, 28.0f, 4.0f / 32, 4.0f / 32, 24.0f / 32, 18.0f / 32);
    gl.Disable(GL_TEXTURE_2D);
}

inline void SmoothTriangles(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    ColourfulTriangles(gl, W, H);
}

inline void FlatTriangles(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_FLAT);
    ColourfulTriangles(gl, W, H);
}

// Crossing in depth: each leans the other way, the third lies in front on
// the left and behind on the right.
inline void DepthCrossing(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(0.9f, 0.3f, 0.2f);
    gl.Vertex3f(20, 20, 0.8f), gl.Vertex3f(180, 40, -0.8f), gl.Vertex3f(25, 130, 0.8f);
    gl.Color3f(0.2f, 0.7f, 0.9f);
    gl.Vertex3f(185, 20, 0.8f), gl.Vertex3f(170, 140, 0.8f), gl.Vertex3f(15, 80, -0.8f);
    gl.Color3f(0.3f, 0.9f, 0.3f), gl.Vertex3f(40, 60, 0.9f);
    gl.Color3f(0.9f, 0.9f, 0.3f), gl.Vertex3f(190, 75, -0.9f);
    gl.Color3f(0.3f, 0.3f, 0.9f), gl.Vertex3f(110, 120, 0.0f);
    gl.End();
}

// Later triangles pass where they are not farther than the depth the
// earlier ones left, with GL_GREATER on a cleared depth of 0 and no write.
inline void DepthFunctions(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.ClearDepth(0.25);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_GREATER);
    gl.Begin(GL_TRIANGLES);
    // Window z from 0.9 down to 0.1: passes where it exceeds 0.25.
    gl.Color3f(0.9f, 0.5f, 0.1f);
    gl.Vertex3f(10, 10, -0.8f), gl.Vertex3f(190, 10, 0.8f), gl.Vertex3f(100, 140, 0.8f);
    gl.End();
    gl.DepthFunc(GL_LEQUAL);
    gl.DepthMask(GL_FALSE);
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(0.2f, 0.4f, 0.9f);
    gl.Vertex3f(10, 140, 0.9f), gl.Vertex3f(190, 140, -0.9f), gl.Vertex3f(100, 5, 0.0f);
    gl.End();
}

inline void Scissored(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(37, 21, 101, 77);
    ColourfulTriangles(gl, W, H);
}

// Translucent flat layers: source-alpha blending over the clear and over
// each other, then additive layers that saturate.
inline void Blending(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.ShadeModel(GL_FLAT);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Begin(GL_TRIANGLES);
    gl.Color4f(1.0f, 0.0f, 0.0f, 1.0f), gl.Vertex3f(10, 10, 0), gl.Vertex3f(130, 15, 0), gl.Vertex3f(40, 140, 0);
    gl.Color4f(0.0f, 1.0f, 1.0f, 0.5f), gl.Vertex3f(60, 5, 0), gl.Vertex3f(150, 120, 0), gl.Vertex3f(20, 100, 0);
    gl.Color4f(1.0f, 1.0f, 0.0f, 0.25f), gl.Vertex3f(90, 20, 0), gl.Vertex3f(190, 40, 0), gl.Vertex3f(80, 145, 0);
    gl.End();
    gl.BlendFunc(GL_ONE, GL_ONE);
    gl.Begin(GL_TRIANGLES);
    gl.Color4f(0.6f, 0.2f, 0.4f, 1.0f), gl.Vertex3f(110, 60, 0), gl.Vertex3f(195, 70, 0), gl.Vertex3f(150, 145, 0);
    gl.Color4f(0.6f, 0.6f, 0.2f, 1.0f), gl.Vertex3f(120, 140, 0), gl.Vertex3f(190, 100, 0), gl.Vertex3f(195, 146, 0);
    gl.End();
}

// Flat quads whose alpha lies on either side of the reference; 0.5
// against 0.499 passes GL_GREATER both in floats and as 8-bit values.
inline void AlphaTest(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.ShadeModel(GL_FLAT);
    gl.Enable(GL_ALPHA_TEST);
    struct Case {
        GLenum func;
        float reference, alpha;
    };
    const Case cases[] = {
        {GL_GREATER, 0.499f, 0.5f},  {GL_GREATER, 0.3f, 0.2f}, {GL_LEQUAL, 0.6f, 0.4f},
        {GL_LEQUAL, 0.6f, 0.8f},     {GL_EQUAL, 1.0f, 1.0f},   {GL_NOTEQUAL, 0.0f, 0.0f},
        {GL_GEQUAL, 0.25f, 0.7f},    {GL_LESS, 0.1f, 0.05f},
    };
    for (int i = 0; i < 8; ++i) {
        const float x = 10.0f + 47.0f * float(i % 4), y = 10.0f + 70.0f * float(i / 4);
        gl.AlphaFunc(cases[i].func, cases[i].reference);
        gl.Begin(GL_QUADS);
        gl.Color4f(0.2f + 0.1f * float(i), 1.0f - 0.1f * float(i), 0.5f, cases[i].alpha);
        gl.Vertex3f(x, y, 0), gl.Vertex3f(x + 40, y, 0), gl.Vertex3f(x + 40, y + 60, 0), gl.Vertex3f(x, y + 60, 0);
        gl.End();
    }
}

// Without a stencil buffer the stencil test always passes.
inline void StencilWithoutBuffer(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_NEVER, 1, 0xFF);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    ColourfulTriangles(gl, W, H);
}

// A stencil mask: a fan marks the stencil, the triangles draw only
// where it is marked, then only where it is not, in grey.
inline void StencilMask(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_ALWAYS, 1, 0xFF);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    gl.Color3f(0.3f, 0.3f, 0.3f);
    gl.Begin(GL_TRIANGLES);
    gl.Vertex3f(30, 20, 0), gl.Vertex3f(170, 40, 0), gl.Vertex3f(90, 140, 0);
    gl.End();
    gl.StencilFunc(GL_EQUAL, 1, 0xFF);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    ColourfulTriangles(gl, W, H);
}

// Triangles through the near plane, past the sides and behind the eye;
// flat, as OpenGL 1.1 leaves it to the implementation whether colours
// are interpolated with perspective correction.
inline void FrustumClipping(const SceneGl& gl, int) {
    Perspective(gl, W, H, 1.0, 10.0);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Enable(GL_DEPTH_TEST);
    gl.ShadeModel(GL_FLAT);
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(1, 0, 0), gl.Vertex3f(-3.0f, -1.0f, -4.0f);
    gl.Color3f(0, 1, 0), gl.Vertex3f(1.0f, -0.5f, 0.5f);
    gl.Color3f(0, 0, 1), gl.Vertex3f(0.5f, 2.0f, -6.0f);
    gl.Color3f(1, 1, 0), gl.Vertex3f(-1.0f, 1.5f, -2.0f);
    gl.Color3f(0, 1, 1), gl.Vertex3f(6.0f, 0.5f, -3.0f);
    gl.Color3f(1, 0, 1), gl.Vertex3f(0.0f, -4.0f, -12.0f);
    gl.End();
}

// Two user planes cut a smooth fan.
inline void UserClipPlanes(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    // In object coordinates: x + 0.5 y <= 150, and y >= 0.3 x - 10.
    const double first[4] = {-1.0, -0.5, 0.0, 150.0}, second[4] = {-0.3, 1.0, 0.0, 10.0};
    gl.ClipPlane(GL_CLIP_PLANE0, first);
    gl.ClipPlane(GL_CLIP_PLANE1, second);
    gl.Enable(GL_CLIP_PLANE0);
    gl.Enable(GL_CLIP_PLANE1);
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_TRIANGLE_FAN);
    gl.Color3f(1, 1, 1), gl.Vertex3f(100, 75, 0);
    for (int i = 0; i <= 12; ++i) {
        const float a = 6.2831853f * float(i) / 12.0f;
        gl.Color3f(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 1.0f - float(i) / 12.0f);
        gl.Vertex3f(100 + 95 * std::cos(a), 75 + 70 * std::sin(a), 0);
    }
    gl.End();
}

// glPolygonOffset(1, 0) on a quad facing the viewer adds nothing (no depth
// slope): the quad stays in front of the cleared depth, and a second quad
// at the same depth passes GL_LEQUAL over it.
inline void PolygonOffsetFlat(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(1.0f, 0.0f);
    gl.Color3f(0.9f, 0.2f, 0.2f);
    gl.Begin(GL_QUADS);
    gl.Vertex3f(20, 20, 0.2f), gl.Vertex3f(180, 20, 0.2f), gl.Vertex3f(180, 130, 0.2f), gl.Vertex3f(20, 130, 0.2f);
    gl.End();
    gl.Disable(GL_POLYGON_OFFSET_FILL);
    gl.DepthFunc(GL_LEQUAL);
    gl.Color3f(0.2f, 0.9f, 0.2f);
    gl.Begin(GL_QUADS);
    gl.Vertex3f(60, 50, 0.2f), gl.Vertex3f(140, 50, 0.2f), gl.Vertex3f(140, 100, 0.2f), gl.Vertex3f(60, 100, 0.2f);
    gl.End();
}

// Units count steps of the depth buffer: a quad pushed back by 8 units
// stays in front of one 64 steps of a 16-bit buffer behind it.
inline void PolygonOffsetUnits(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    // Window z is (1 - object z) / 2.
    const float back = 0.0f, front = back + 2.0f * 64.0f / 65535.0f;
    gl.Color3f(0.2f, 0.9f, 0.2f);
    gl.Begin(GL_QUADS);
    gl.Vertex3f(20, 20, back), gl.Vertex3f(180, 20, back), gl.Vertex3f(180, 130, back), gl.Vertex3f(20, 130, back);
    gl.End();
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(0.0f, 8.0f);
    gl.Color3f(0.9f, 0.2f, 0.2f);
    gl.Begin(GL_QUADS);
    gl.Vertex3f(50, 40, front), gl.Vertex3f(150, 40, front), gl.Vertex3f(150, 110, front), gl.Vertex3f(50, 110, front);
    gl.End();
}

// A decal on a receding plane: pulled forward by (-1, -1) it shows
// whole under GL_LESS; pushed back by (1, 1) it is hidden whole.
inline void PolygonOffsetDecal(const SceneGl& gl, int) {
    Perspective(gl, W, H, 1.0, 20.0);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Rotatef(-60.0f, 1.0f, 0.0f, 0.0f);
    auto plane = [&](float x0, float x1, float y0, float y1) {
        gl.Begin(GL_QUADS);
        gl.Vertex3f(x0, y0, -2.0f), gl.Vertex3f(x1, y0, -2.0f), gl.Vertex3f(x1, y1, -2.0f), gl.Vertex3f(x0, y1, -2.0f);
        gl.End();
    };
    gl.Color3f(0.5f, 0.5f, 0.5f);
    plane(-4.0f, 4.0f, -1.0f, 12.0f);
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(-1.0f, -1.0f);
    gl.Color3f(0.9f, 0.2f, 0.2f);
    plane(-2.5f, -0.3f, 0.0f, 8.0f);
    gl.PolygonOffset(1.0f, 1.0f);
    gl.Color3f(0.2f, 0.9f, 0.2f);
    plane(0.3f, 2.5f, 0.0f, 8.0f);
}

const float Haze[4] = {0.6f, 0.6f, 0.7f, 1.0f};

inline void Fog(const SceneGl& gl, GLenum mode, float start, float end, float density, const float* color) {
    gl.Enable(GL_FOG);
    gl.Fogi(GL_FOG_MODE, static_cast<GLint>(mode));
    gl.Fogf(GL_FOG_START, start);
    gl.Fogf(GL_FOG_END, end);
    gl.Fogf(GL_FOG_DENSITY, density);
    gl.Fogfv(GL_FOG_COLOR, color);
}

// Points of sizes 1 to 5 at positions away from pixel edges and halves.
inline void Points(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    for (int size = 1; size <= 5; ++size) {
        gl.PointSize(float(size));
        gl.Begin(GL_POINTS);
        for (int i = 0; i < 8; ++i) {
            const float fx = (i & 1) ? 0.3f : 0.7f, fy = (i & 2) ? 0.2f : 0.8f;
            gl.Color3f(0.2f * float(size), 1.0f - 0.1f * float(i), 0.3f + 0.08f * float(i));
            gl.Vertex3f(12.0f + 23.0f * float(i) + fx, 12.0f + 28.0f * float(size - 1) + fy, 0.0f);
        }
        gl.End();
    }
}

// Points of sizes ending in .5, which OpenGL rounds to an integer either
// way: variants 1 and 2 draw them rounded down and up.
inline void PointsHalfSizes(const SceneGl& gl, int variant) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 3; ++k) {
        const float size = 1.5f + float(k);
        gl.PointSize(variant == 0 ? size : variant == 1 ? size - 0.5f : size + 0.5f);
        gl.Begin(GL_POINTS);
        for (int i = 0; i < 6; ++i) {
            gl.Color3f(0.3f + 0.3f * float(k), 1.0f - 0.12f * float(i), 0.5f);
            gl.Vertex3f(20.3f + 30.0f * float(i), 30.7f + 40.0f * float(k), 0.0f);
        }
        gl.End();
    }
}

// Flat-shaded triangles drawn as fogged points: every point takes the
// triangle's colour (its last vertex) fogged by its own depth.
inline void FoggedPolygonPoints(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    Fog(gl, GL_LINEAR, 0.0f, 1.0f, 0.0f, Haze);
    gl.ShadeModel(GL_FLAT);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    gl.PointSize(3.0f);
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < 4; ++i) {
        const float x = 20.3f + 45.0f * float(i), y = 20.3f + 25.0f * float(i & 1);
        gl.Color3f(1, 0, 0), gl.Vertex3f(x, y, -0.1f);
        gl.Color3f(0, 1, 0), gl.Vertex3f(x + 30.0f, y + 10.0f, -0.5f);
        gl.Color3f(0.1f, 0.2f + 0.2f * float(i), 1), gl.Vertex3f(x + 10.0f, y + 80.0f, -0.9f);
    }
    gl.End();
}

// Linear fog under an orthographic view, every eye distance between the
// start and the end: fog per vertex and per pixel agree (past the end,
// a factor clamped per vertex would differ from one clamped per pixel).
inline void FogLinearOrtho(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    Fog(gl, GL_LINEAR, 0.0f, 1.0f, 0.0f, Haze);
    // One colour per triangle: fogging the vertices' colours and then
    // interpolating, as OpenGL allows, gives the same as fogging each pixel
    // only when the colour does not vary.
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(1.0f, 0.2f, 0.1f);
    gl.Vertex3f(10, 10, 0.0f), gl.Vertex3f(190, 20, -1.0f), gl.Vertex3f(60, 140, -0.5f);
    gl.Color3f(0.1f, 1.0f, 0.4f);
    gl.Vertex3f(190, 140, -0.2f), gl.Vertex3f(120, 145, -0.95f), gl.Vertex3f(195, 60, -0.05f);
    gl.End();
}

// Linear fog on smooth colours under GL_DONT_CARE, with distances past
// the end: OpenGL lets the fog be computed per vertex, which variant 1
// does by hand (the factor clamped at each vertex, the fogged colours
// interpolated), or per pixel.
inline void FogSmoothDontCare(const SceneGl& gl, int variant) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    const float start = 0.1f, end = 0.8f;
    if (variant == 0) Fog(gl, GL_LINEAR, start, end, 0.0f, Haze);
    struct V {
        float r, g, b, x, y, z;
    };
    const V v[6] = {
        {1, 0, 0, 10, 10, 0.0f},   {0, 1, 0, 190, 20, -1.0f},   {0, 0, 1, 60, 140, -0.5f},
        {1, 1, 1, 190, 140, -0.2f}, {1, 1, 0, 120, 145, -0.95f}, {0, 1, 1, 195, 60, -0.05f},
    };
    gl.Begin(GL_TRIANGLES);
    for (const V& p : v) {
        if (variant == 0) {
            gl.Color3f(p.r, p.g, p.b);
        } else {
            const float f = std::fmin(1.0f, std::fmax(0.0f, (end + p.z) / (end - start)));
            gl.Color3f(f * p.r + (1 - f) * Haze[0], f * p.g + (1 - f) * Haze[1], f * p.b + (1 - f) * Haze[2]);
        }
        gl.Vertex3f(p.x, p.y, p.z);
    }
    gl.End();
}

inline void FogFloor(const SceneGl& gl, GLenum mode, bool nicest) {
    Perspective(gl, W, H, 1.0, 30.0);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Fog(gl, mode, 1.0f, 25.0f, mode == GL_EXP ? 0.12f : 0.08f, black);
    if (nicest) gl.Hint(GL_FOG_HINT, GL_NICEST);
    gl.Color3f(1.0f, 0.5f, 0.25f);
    // One quad per side: only per-pixel fog shades it right.
    gl.Begin(GL_QUADS);
    gl.Vertex3f(-20.0f, -1.5f, -1.2f), gl.Vertex3f(20.0f, -1.5f, -1.2f);
    gl.Vertex3f(20.0f, -1.5f, -29.0f), gl.Vertex3f(-20.0f, -1.5f, -29.0f);
    gl.End();
}
inline void FogLinearFloor(const SceneGl& gl, int) { FogFloor(gl, GL_LINEAR, true); }
inline void FogExpFloor(const SceneGl& gl, int) { FogFloor(gl, GL_EXP, true); }
inline void FogExp2Floor(const SceneGl& gl, int) { FogFloor(gl, GL_EXP2, true); }

const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float Grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const float Orange[4] = {0.9f, 0.5f, 0.2f, 1.0f};
const float Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Window coordinates for x and y, and depth for a sphere of radius 65 at
// the window's centre; a uniform scale, so normals keep their directions.
inline void SphereSpace(const SceneGl& gl) {
    gl.Viewport(0, 0, W, H);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0.0, W, 0.0, H, -100.0, 100.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Translatef(100.0f, 75.0f, 0.0f);
    gl.Scalef(65.0f, 65.0f, 65.0f);
}

// A directional light with specular on a finely divided sphere.
inline void LitSphere(const SceneGl& gl, int) {
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    const float direction[4] = {-0.4f, 0.5f, 1.0f, 0.0f};
    Light(gl, GL_LIGHT0, direction, White, White);
    Material(gl, Orange, Grey, 20.0f);
    SphereSpace(gl);
    gl.Rotatef(-35.0f, 1.0f, 0.0f, 0.0f);
    gl.Enable(GL_NORMALIZE);
    Sphere(gl, 0, GL_TRIANGLE_STRIP, 24, 32);
}

// A sphere of quad strips with its north pole facing the viewer: the
// quads at the poles have two corners in one point and must be drawn.
inline void QuadStripSphere(const SceneGl& gl, int variant) {
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    const float direction[4] = {0.6f, -0.5f, 0.6f, 0.0f};
    Light(gl, GL_LIGHT0, direction, White, White);
    Material(gl, Orange, Black, 1.0f);
    SphereSpace(gl);
    gl.Rotatef(60.0f, 1.0f, 0.0f, 0.0f);
    gl.Enable(GL_NORMALIZE);
    gl.Enable(GL_CULL_FACE);
    Sphere(gl, variant, GL_QUAD_STRIP, 12, 16);
}

// Two bent strips, the left one showing its front and the right one its
// back, which is lit with the back material and the normal reversed under
// two-sided lighting.
inline void TwoSidedLighting(const SceneGl& gl, int) {
    SphereSpace(gl);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_NORMALIZE);
    const float twoSided[1] = {1.0f};
    gl.LightModelfv(GL_LIGHT_MODEL_TWO_SIDE, twoSided);
    const float direction[4] = {0.2f, 0.3f, 1.0f, 0.0f};
    Light(gl, GL_LIGHT0, direction, White, White);
    Material(gl, Orange, Grey, 12.0f);
    const float blue[4] = {0.2f, 0.4f, 0.9f, 1.0f};
    gl.Materialfv(GL_BACK, GL_DIFFUSE, blue);
    for (int side = 0; side < 2; ++side) {
        // The left strip is wound clockwise, so the viewer sees its back,
        // and its normals point away: reversed, they face the light.
        const float x0 = side ? 0.1f : -1.4f, sign = side ? -1.0f : 1.0f;
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= 12; ++i) {
            const float t = float(i) / 12.0f, a = -0.9f + 1.8f * t;
            const float x = x0 + 1.3f * t;
            gl.Normal3f(-sign * std::sin(a), 0.0f, -sign * std::cos(a));
            gl.Vertex3f(x, -0.9f * sign, 0.3f * std::cos(a));
            gl.Vertex3f(x, 0.9f * sign, 0.3f * std::cos(a));
        }
        gl.End();
    }
}

// Colour material on ambient and diffuse, a local viewer, an attenuated
// positional light with a second, directional one, and emission.
inline void ColorMaterialLights(const SceneGl& gl, int) {
    SphereSpace(gl);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_NORMALIZE);
    const float localViewer[1] = {1.0f};
    gl.LightModelfv(GL_LIGHT_MODEL_LOCAL_VIEWER, localViewer);
    const float ambient[4] = {0.1f, 0.1f, 0.15f, 1.0f};
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // Eye coordinates: in window units, the sphere at (100, 75, 0).
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    const float near[4] = {40.0f, 130.0f, 90.0f, 1.0f};
    const float warm[4] = {1.0f, 0.8f, 0.6f, 1.0f}, cool[4] = {0.2f, 0.3f, 0.6f, 1.0f};
    Light(gl, GL_LIGHT0, near, warm, White);
    gl.Lightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.5f);
    gl.Lightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.00004f);
    const float side[4] = {1.0f, -0.2f, 0.3f, 0.0f};
    Light(gl, GL_LIGHT1, side, cool, Black);
    Material(gl, Orange, Grey, 30.0f);
    const float glow[4] = {0.05f, 0.0f, 0.1f, 1.0f};
    gl.Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, glow);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Enable(GL_COLOR_MATERIAL);
    gl.Translatef(100.0f, 75.0f, 0.0f);
    gl.Scalef(65.0f, 65.0f, 65.0f);
    gl.Rotatef(30.0f, 1.0f, 0.2f, 0.0f);
    // The colour changes by stack.
    Sphere(gl, 0, GL_TRIANGLE_STRIP, 20, 28, [](const SceneGl& gl, int i, int stacks) {
        gl.Color3f(0.4f + 0.6f * float(i) / float(stacks), 0.7f, 1.0f - 0.8f * float(i) / float(stacks));
    });
}

// Front faces clockwise, back faces culled: of four triangles wound
// either way only the clockwise ones show.
inline void CullFrontFace(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.FrontFace(GL_CW);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < 4; ++i) {
        const float x = 10.0f + 47.0f * float(i);
        gl.Color3f(1.0f - 0.2f * float(i), 0.3f + 0.2f * float(i), 0.6f);
        gl.Vertex3f(x, 20, 0);
        if (i & 1) {
            gl.Vertex3f(x + 40, 25, 0), gl.Vertex3f(x + 15, 130, 0);  // counter-clockwise
        } else {
            gl.Vertex3f(x + 15, 130, 0), gl.Vertex3f(x + 40, 25, 0);  // clockwise
        }
    }
    gl.End();
    gl.CullFace(GL_FRONT);
    gl.Color3f(0.9f, 0.9f, 0.2f);
    gl.Begin(GL_TRIANGLES);
    gl.Vertex3f(20, 140, 0), gl.Vertex3f(180, 140, 0), gl.Vertex3f(100, 100, 0);  // counter-clockwise: back
    gl.End();
}

// Flat quad strips: each quad takes the colour of its last vertex.
inline void FlatQuadStrip(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_FLAT);
    gl.Begin(GL_QUAD_STRIP);
    for (int i = 0; i <= 8; ++i) {
        const float x = 10.0f + 22.0f * float(i), lift = 8.0f * std::sin(float(i));
        gl.Color3f(0.1f * float(i), 1.0f - 0.1f * float(i), (i & 1) ? 1.0f : 0.2f);
        gl.Vertex3f(x, 20.0f + lift, 0);
        gl.Color3f(1.0f - 0.1f * float(i), 0.5f, 0.1f * float(i));
        gl.Vertex3f(x + 5.0f, 130.0f - lift, 0);
    }
    gl.End();
}

// A positional light given with w = 2: it stands for the point (-2, -0.5, -3).
// The floor's vertices have w = 1: the reference lights every vertex as if its
// w were 1, so vertices with other w are held against the same points with
// w = 1 by the geometry tests instead.
inline void PositionalLightW(const SceneGl& gl, int) {
    Perspective(gl, W, H, 1.0, 30.0);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_LIGHTING);
    const float position[4] = {-4.0f, -1.0f, -6.0f, 2.0f};  // (-2, -0.5, -3)
    Light(gl, GL_LIGHT0, position, White, White);
    gl.Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.4f);
    Material(gl, Orange, Grey, 10.0f);
    gl.Normal3f(0.0f, 1.0f, 0.0f);
    const int n = 16;
    for (int i = 0; i < n; ++i) {
        const float z0 = -1.5f - 8.0f * float(i) / float(n), z1 = -1.5f - 8.0f * float(i + 1) / float(n);
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int j = 0; j <= n; ++j) {
            const float x = -5.0f + 10.0f * float(j) / float(n);
            gl.Vertex3f(x, -1.5f, z1);
            gl.Vertex3f(x, -1.5f, z0);
        }
        gl.End();
    }
}

// A spot light set under glScalef(2, 1, 1): its direction (1, -1, -1)
// becomes (2, -1, -1) in eye coordinates.
inline void SpotAfterScale(const SceneGl& gl, int) {
    Perspective(gl, W, H, 1.0, 30.0);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Enable(GL_LIGHTING);
    gl.Scalef(2.0f, 1.0f, 1.0f);
    const float position[4] = {-1.5f, 1.0f, -3.0f, 1.0f};  // (-3, 1, -3) in eye coordinates
    const float direction[4] = {1.0f, -1.0f, -1.0f, 0.0f};
    Light(gl, GL_LIGHT0, position, White, White);
    gl.Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    gl.Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 35.0f);
    gl.Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 4.0f);
    gl.LoadIdentity();
    Material(gl, White, Grey, 10.0f);
    Floor(gl, -1.5f, -6.0f, 5.0f, 24);
}

// A viewport reaching past the window draws where it is, as windows
// reaching past the screen's edges do (SmoothTriangles in them).
inline void ViewportPastWindow(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Viewport(-40, -30, W + 80, H + 60);
    ColourfulTriangles(gl, W, H);
}

// After the chip has drawn, a scissored clear of colour and depth lands at
// the scissor box: a far quad drawn afterwards shows only there.
inline void ScissoredClear(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.Begin(GL_TRIANGLES);
    gl.Color3f(0.9f, 0.3f, 0.2f);
    gl.Vertex3f(-10, -10, 0.5f), gl.Vertex3f(400, -10, 0.5f), gl.Vertex3f(-10, 300, 0.5f);
    gl.End();
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(23, 31, 97, 58);
    gl.ClearColor(0.9f, 0.9f, 0.2f, 1.0f);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Color3f(0.2f, 0.4f, 0.9f);
    gl.Begin(GL_QUADS);
    gl.Vertex3f(0, 0, -0.5f), gl.Vertex3f(W, 0, -0.5f), gl.Vertex3f(W, H, -0.5f), gl.Vertex3f(0, H, -0.5f);
    gl.End();
}

// Aliased lines: a fan of slopes in every octant from a point inside a
// pixel, smooth colours along them, then a strip and a loop whose shared
// ends are drawn once.
inline void Lines(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_LINES);
    for (int i = 0; i < 24; ++i) {
        const float angle = 0.05f + 0.2618f * i;
        gl.Color3f(1.0f, 0.25f, 0.1f), gl.Vertex3f(60.13f, 75.37f, 0.0f);
        gl.Color3f(0.1f, 0.9f, 1.0f);
        gl.Vertex3f(60.13f + 55.0f * std::cos(angle), 75.37f + 55.0f * std::sin(angle), 0.0f);
    }
    gl.End();
    gl.ShadeModel(GL_FLAT);
    gl.Color3f(0.9f, 0.9f, 0.3f);
    gl.Begin(GL_LINE_STRIP);
    gl.Vertex3f(125.21f, 10.33f, 0.0f), gl.Vertex3f(190.62f, 40.71f, 0.0f), gl.Vertex3f(140.43f, 70.18f, 0.0f);
    gl.Vertex3f(185.77f, 140.29f, 0.0f);
    gl.End();
    gl.Color3f(0.3f, 1.0f, 0.4f);
    gl.Begin(GL_LINE_LOOP);
    gl.Vertex3f(130.41f, 90.27f, 0.0f), gl.Vertex3f(170.83f, 95.62f, 0.0f), gl.Vertex3f(150.29f, 130.71f, 0.0f);
    gl.End();
}

// Lines of odd widths along both major axes.
inline void WideLines(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    const float widths[2] = {3.0f, 5.0f};
    for (int k = 0; k < 2; ++k) {
        gl.LineWidth(widths[k]);
        gl.Color3f(k ? 0.3f : 1.0f, 0.8f, k ? 1.0f : 0.2f);
        gl.Begin(GL_LINES);
        gl.Vertex3f(10.31f, 20.17f + 50 * k, 0.0f), gl.Vertex3f(180.72f, 45.63f + 50 * k, 0.0f);
        gl.Vertex3f(20.27f + 60 * k, 140.41f, 0.0f), gl.Vertex3f(45.83f + 60 * k, 10.29f, 0.0f);
        gl.End();
    }
}

// Stipple patterns and repeats: restarted by each independent line, carried
// on along a strip; an unstippled line beside them.
inline void StippledLines(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.Color3f(1.0f, 1.0f, 1.0f);
    gl.Begin(GL_LINES);
    gl.Vertex3f(10.5f, 140.5f, 0.0f), gl.Vertex3f(190.5f, 140.5f, 0.0f);
    gl.End();
    gl.Enable(GL_LINE_STIPPLE);
    const unsigned short patterns[3] = {0x5555, 0x0F0F, 0x3C7A};
    for (int k = 0; k < 3; ++k) {
        gl.LineStipple(k + 1, patterns[k]);
        gl.Color3f(1.0f, 0.4f + 0.3f * k, 0.2f);
        gl.Begin(GL_LINES);
        gl.Vertex3f(10.5f, 20.5f + 12 * k, 0.0f), gl.Vertex3f(150.5f, 24.5f + 12 * k, 0.0f);
        gl.Vertex3f(10.5f, 60.5f + 12 * k, 0.0f), gl.Vertex3f(90.5f, 62.5f + 12 * k, 0.0f);
        gl.End();
        gl.Begin(GL_LINE_STRIP);
        gl.Vertex3f(10.5f, 100.5f + 12 * k, 0.0f), gl.Vertex3f(70.5f, 104.5f + 12 * k, 0.0f);
        gl.Vertex3f(190.5f, 98.5f + 12 * k, 0.0f);
        gl.End();
    }
    gl.Disable(GL_LINE_STIPPLE);
}

// A fan of slivers, a tilted square split on its diagonal and a smooth
// triangle, their edges at every slope.
inline void PolygonShapes(const SceneGl& gl) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_TRIANGLES);
    for (int i = 0; i < 12; ++i) {
        const float a0 = 6.2831853f * float(i) / 12.0f, a1 = a0 + 0.2f;
        gl.Color4f(1.0f, 0.85f, 0.3f, 1.0f), gl.Vertex3f(55, 75, 0);
        gl.Color4f(0.9f, 0.3f + 0.05f * float(i), 0.2f, 1.0f);
        gl.Vertex3f(55 + 48 * std::cos(a0), 75 + 48 * std::sin(a0), 0);
        gl.Vertex3f(55 + 48 * std::cos(a1), 75 + 48 * std::sin(a1), 0);
    }
    gl.Color4f(0.3f, 0.8f, 0.95f, 1.0f);
    gl.Vertex3f(120.3f, 10.2f, 0), gl.Vertex3f(187.6f, 27.9f, 0), gl.Vertex3f(172.1f, 83.4f, 0);
    gl.Vertex3f(120.3f, 10.2f, 0), gl.Vertex3f(172.1f, 83.4f, 0), gl.Vertex3f(105.7f, 66.5f, 0);
    gl.Color4f(1, 0, 0, 1), gl.Vertex3f(112.4f, 95.3f, 0);
    gl.Color4f(0, 1, 0, 1), gl.Vertex3f(193.2f, 110.8f, 0);
    gl.Color4f(0, 0, 1, 1), gl.Vertex3f(131.9f, 142.6f, 0);
    gl.End();
}

// The shapes aliased at eight sub-pixel offsets, averaged in the
// accumulation buffer over a cleared value, then scaled and lifted.
inline void AccumulatedJitter(const SceneGl& gl, int) {
    static const float jitter[8][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                                       {0.6875f, 0.8125f}, {0.8125f, 0.1875f}, {0.9375f, 0.5625f},
                                       {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};
    WindowSpace(gl, W, H);
    gl.ClearAccum(0.1f, 0.0f, 0.05f, 0.0f);
    gl.Clear(GL_ACCUM_BUFFER_BIT);
    for (const auto& j : jitter) {
        ClearTo(gl, 0.05f, 0.05f, 0.1f);
        gl.Translatef(j[0] - 0.5f, j[1] - 0.5f, 0.0f);
        PolygonShapes(gl);
        gl.LoadIdentity();
        gl.Accum(GL_ACCUM, 0.125f);
    }
    gl.Accum(GL_MULT, 0.9f);
    gl.Accum(GL_ADD, 0.02f);
    gl.Accum(GL_RETURN, 1.0f);
}

// A bicubic patch over the window with a raised middle, its normals made
// by GL_AUTO_NORMAL and its colour by a bilinear colour map, lit.
inline void BumpPatch(const SceneGl& gl) {
    float points[4][4][3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
            points[i][j][0] = 20.0f + 160.0f * float(i) / 3.0f;
            points[i][j][1] = 10.0f + 130.0f * float(j) / 3.0f;
            points[i][j][2] = inner ? 90.0f : -40.0f + 10.0f * float(i);
        }
    gl.Map2f(GL_MAP2_VERTEX_3, 0, 1, 12, 4, 0, 1, 3, 4, &points[0][0][0]);
    const float colors[2][2][4] = {{{0.9f, 0.3f, 0.2f, 1}, {0.2f, 0.8f, 0.3f, 1}},
                                   {{0.3f, 0.4f, 0.9f, 1}, {0.9f, 0.9f, 0.3f, 1}}};
    gl.Map2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, &colors[0][0][0]);
    gl.Enable(GL_MAP2_VERTEX_3);
    gl.Enable(GL_MAP2_COLOR_4);
    gl.Enable(GL_AUTO_NORMAL);
}

inline void EvalPatchSpace(const SceneGl& gl) {
    WindowSpace(gl, W, H);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0.0, W, 0.0, H, -200.0, 200.0);
    gl.MatrixMode(GL_MODELVIEW);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
}

inline void EvalFillPatch(const SceneGl& gl, int) {
    EvalPatchSpace(gl);
    gl.Enable(GL_DEPTH_TEST);
    gl.ShadeModel(GL_SMOOTH);
    const float position[4] = {-0.3f, 0.4f, 1.0f, 0.0f};
    Light(gl, GL_LIGHT0, position, White, Black);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_COLOR_MATERIAL);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    BumpPatch(gl);
    gl.MapGrid2f(24, 0, 1, 24, 0, 1);
    gl.EvalMesh2(GL_FILL, 0, 24, 0, 24);
}

// The mesh's quads face as OpenGL's mesh order turns them: this patch's u
// runs right and v up, so its quads face back and culling front faces keeps
// them all.
inline void EvalFillPatchCullFront(const SceneGl& gl, int k) {
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_FRONT);
    EvalFillPatch(gl, k);
}

// The same patch as grid points, and a curve's grid points.
inline void EvalPointMeshes(const SceneGl& gl, int) {
    EvalPatchSpace(gl);
    BumpPatch(gl);
    gl.PointSize(2);
    gl.MapGrid2f(12, 0, 1, 9, 0.1f, 0.9f);
    gl.EvalMesh2(GL_POINT, 1, 12, 0, 9);
    const float curve[4][3] = {{10, 140, 0}, {60, 40, 0}, {140, 160, 0}, {190, 20, 0}};
    gl.Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, &curve[0][0]);
    gl.Enable(GL_MAP1_VERTEX_3);
    gl.Disable(GL_MAP2_COLOR_4);
    gl.Color3f(1, 1, 1);
    gl.MapGrid1f(40, 0, 1);
    gl.EvalMesh1(GL_POINT, 0, 40);
}

// Vertex arrays: a strip of 200 vertices (past a batch of 72) with byte
// colours by glDrawArrays, a fan by glDrawElements with short indices and a
// few triangles by glArrayElement, from one interleaved block; then
// triangles in the current colour.
inline void ArrayDraws(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_SMOOTH);
    struct Element {
        GLubyte rgba[4];
        GLfloat xy[2];
    };
    static Element strip[200], fan[34];
    for (int i = 0; i < 200; ++i) {
        strip[i].rgba[0] = GLubyte(40 + i), strip[i].rgba[1] = GLubyte(255 - i), strip[i].rgba[2] = GLubyte(3 * i);
        strip[i].rgba[3] = 255;
        strip[i].xy[0] = 5.0f + 0.95f * float(i);
        strip[i].xy[1] = (i & 1) ? 20.0f : 45.0f + 10.0f * std::sin(0.1f * float(i));
    }
    fan[0] = {{255, 255, 255, 255}, {100, 100}};
    for (int i = 1; i < 34; ++i) {
        const float a = 0.19f * float(i);
        fan[i] = {{GLubyte(7 * i), 90, GLubyte(250 - 7 * i), 255}, {100 + 40 * std::cos(a), 100 + 40 * std::sin(a)}};
    }
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Element), strip[0].rgba);
    gl.VertexPointer(2, GL_FLOAT, sizeof(Element), strip[0].xy);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 200);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Element), fan[0].rgba);
    gl.VertexPointer(2, GL_FLOAT, sizeof(Element), fan[0].xy);
    GLushort order[34];
    for (int i = 0; i < 34; ++i) order[i] = GLushort(i);
    gl.DrawElements(GL_TRIANGLE_FAN, 34, GL_UNSIGNED_SHORT, order);
    gl.Begin(GL_TRIANGLES);
    for (const int i : {0, 5, 9, 0, 20, 28}) gl.ArrayElement(i);
    gl.End();
    // Without a colour array every vertex takes the current colour.
    gl.DisableClientState(GL_COLOR_ARRAY);
    gl.Color3f(0.9f, 0.6f, 0.1f);
    gl.Translatef(0.0f, 90.0f, 0.0f);
    gl.VertexPointer(2, GL_FLOAT, sizeof(Element), strip[0].xy);
    gl.DrawArrays(GL_TRIANGLES, 30, 12);
    gl.DisableClientState(GL_VERTEX_ARRAY);
}

// Vertex arrays of x, y and colour arrays of r, g, b, enabled; and off.
inline void UsePlaneArrays(const SceneGl& gl, const GLfloat (*xy)[2], const GLfloat (*rgb)[3]) {
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.VertexPointer(2, GL_FLOAT, 0, xy);
    gl.ColorPointer(3, GL_FLOAT, 0, rgb);
}
inline void EndPlaneArrays(const SceneGl& gl) {
    gl.DisableClientState(GL_COLOR_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
}

// Every filled mode from arrays past the 72-record batch: a ring of 150
// vertices drawn as triangles, strip, fan, quads, quad strip and polygon,
// alternately by glDrawArrays and by glDrawElements with each index type.
inline void ArrayModes(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_SMOOTH);
    constexpr int N = 150;
    static GLfloat xy[N][2], rgb[N][3];
    static GLubyte bytes[N];
    static GLushort shorts[N];
    static GLuint ints[N];
    const GLenum modes[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON};
    for (int m = 0; m < 6; ++m) {
        const float cx = 35.0f + 65.0f * float(m % 3), cy = 40.0f + 75.0f * float(m / 3);
        for (int i = 0; i < N; ++i) {
            const float a = 6.2831853f * float(i) / N;
            // Strips zig-zag between two radii; the others keep to one ring.
            const bool zig = modes[m] == GL_TRIANGLE_STRIP || modes[m] == GL_QUAD_STRIP;
            const float r = zig ? ((i & 1) ? 18.0f : 30.0f) : (modes[m] == GL_TRIANGLES || modes[m] == GL_QUADS ? 30.0f - 0.1f * float(i) : 30.0f);
            xy[i][0] = cx + r * std::cos(a), xy[i][1] = cy + r * std::sin(a);
            rgb[i][0] = float(i) / N, rgb[i][1] = 1.0f - float(i) / N, rgb[i][2] = float(m) / 5.0f;
            bytes[i] = GLubyte(i), shorts[i] = GLushort(i), ints[i] = GLuint(i);
        }
        if (modes[m] == GL_TRIANGLE_FAN) xy[0][0] = cx, xy[0][1] = cy;
        UsePlaneArrays(gl, xy, rgb);
        switch (m % 4) {
            case 0: gl.DrawArrays(modes[m], 0, N); break;
            case 1: gl.DrawElements(modes[m], N, GL_UNSIGNED_BYTE, bytes); break;
            case 2: gl.DrawElements(modes[m], N, GL_UNSIGNED_SHORT, shorts); break;
            default: gl.DrawElements(modes[m], N, GL_UNSIGNED_INT, ints); break;
        }
        gl.Finish();
    }
    EndPlaneArrays(gl);
}

// A sphere from arrays of short vertices and byte normals, lit by two
// directional lights with specular at an infinite viewer: the sphere's
// scale is in the projection, so the modelview only turns it and the
// converted normals keep their length.
inline void LitArraySphere(const SceneGl& gl, int) {
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    constexpr int Stacks = 16, Slices = 24, R = 10000;
    static GLshort xyz[(Stacks + 1) * (Slices + 1)][3];
    static GLbyte normals[(Stacks + 1) * (Slices + 1)][3];
    static GLushort order[Stacks * Slices * 6];
    int n = 0;
    for (int i = 0; i <= Stacks; ++i)
        for (int j = 0; j <= Slices; ++j, ++n) {
            const double a = 3.14159265358979 * i / Stacks, b = 2 * 3.14159265358979 * j / Slices;
            const double u[3] = {std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b)};
            for (int k = 0; k < 3; ++k) {
                xyz[n][k] = static_cast<GLshort>(std::lround(u[k] * R));
                normals[n][k] = static_cast<GLbyte>(std::lround(u[k] * 127.0 - 0.5));
            }
        }
    n = 0;
    for (int i = 0; i < Stacks; ++i)
        for (int j = 0; j < Slices; ++j) {
            const GLushort p = GLushort(i * (Slices + 1) + j), q = GLushort(p + Slices + 1);
            for (const GLushort v : {p, q, GLushort(p + 1), GLushort(p + 1), q, GLushort(q + 1)}) order[n++] = v;
        }
    gl.Viewport(0, 0, W, H);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    const double k = R / 65.0;  // object units per pixel: radius 65 pixels
    gl.Ortho(-100.0 * k, (W - 100.0) * k, -75.0 * k, (H - 75.0) * k, -2.0 * R, 2.0 * R);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Rotatef(-35.0f, 1.0f, 0.0f, 0.0f);
    gl.Rotatef(20.0f, 0.0f, 1.0f, 0.0f);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    const float key[4] = {-0.4f, 0.5f, 1.0f, 0.0f}, fill[4] = {0.8f, -0.2f, 0.5f, 0.0f};
    const float blue[4] = {0.2f, 0.3f, 0.6f, 1.0f};
    Light(gl, GL_LIGHT0, key, White, White);
    Light(gl, GL_LIGHT1, fill, blue, Grey);
    Material(gl, Orange, Grey, 20.0f);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    gl.VertexPointer(3, GL_SHORT, 0, xyz);
    gl.NormalPointer(GL_BYTE, 0, normals);
    gl.DrawElements(GL_TRIANGLES, n, GL_UNSIGNED_SHORT, order);
    gl.DisableClientState(GL_NORMAL_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
}

// Colour arrays of every type, three and four components (the four blended
// by their alpha over a grey band), beside vertex arrays of every type:
// each column a strip whose colours run from below the colour range,
// which clamps, through it to full scale.
inline void ColorArrayTypes(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    gl.Color3f(0.5f, 0.5f, 0.5f);
    gl.Rectf(0.0f, 80.0f, float(W), 140.0f);
    gl.ShadeModel(GL_SMOOTH);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const GLenum colorTypes[8] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                                  GL_INT,  GL_UNSIGNED_INT,  GL_FLOAT, GL_DOUBLE};
    const GLenum vertexTypes[4] = {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
    constexpr int N = 8;  // vertices per strip
    // Fractions of full scale per vertex and channel; the signed types also
    // reach below 0.
    auto fraction = [](int v, int c, bool isSigned) {
        const double f = ((v * 3 + c * 5) % 8) / 7.0;
        return isSigned && c == 0 && v % 3 == 0 ? -0.5 : f;
    };
    alignas(8) static unsigned char colors[N * 4 * 8], vertices[N * 3 * 8];
    for (int row = 0; row < 2; ++row) {
        const int size = row ? 4 : 3;
        if (row) gl.Enable(GL_BLEND);
        for (int col = 0; col < 8; ++col) {
            const GLenum ct = colorTypes[col], vt = vertexTypes[col % 4];
            const bool isSigned = ct == GL_BYTE || ct == GL_SHORT || ct == GL_INT;
            for (int v = 0; v < N; ++v)
                for (int c = 0; c < size; ++c) {
                    const double f = c == 3 ? 0.25 + 0.75 * (v % 4) / 3.0 : fraction(v, c, isSigned);
                    const int i = v * size + c;
                    switch (ct) {
                        case GL_BYTE: reinterpret_cast<GLbyte*>(colors)[i] = GLbyte(std::lround(f * 127.5 - 0.5)); break;
                        case GL_UNSIGNED_BYTE: colors[i] = GLubyte(std::lround(f * 255.0)); break;
                        case GL_SHORT:
                            reinterpret_cast<GLshort*>(colors)[i] = GLshort(std::lround(f * 32767.5 - 0.5));
                            break;
                        case GL_UNSIGNED_SHORT: reinterpret_cast<GLushort*>(colors)[i] = GLushort(std::lround(f * 65535.0)); break;
                        case GL_INT:
                            reinterpret_cast<GLint*>(colors)[i] = GLint(std::llround(f * 2147483647.5 - 0.5));
                            break;
                        case GL_UNSIGNED_INT: reinterpret_cast<GLuint*>(colors)[i] = GLuint(std::llround(f * 4294967295.0)); break;
                        case GL_FLOAT: reinterpret_cast<GLfloat*>(colors)[i] = GLfloat(f); break;
                        default: reinterpret_cast<GLdouble*>(colors)[i] = f; break;
                    }
                }
            // A strip 20 pixels wide and 60 high, two vertices per step.
            const int vsize = 2 + (col & 1);
            for (int v = 0; v < N; ++v) {
                const double xy[3] = {4.0 + 24.0 * col + 20.0 * (v & 1), 10.0 + 75.0 * row + 20.0 * (v / 2), 0.0};
                for (int c = 0; c < vsize; ++c) {
                    const int i = v * vsize + c;
                    switch (vt) {
                        case GL_SHORT: reinterpret_cast<GLshort*>(vertices)[i] = GLshort(xy[c]); break;
                        case GL_INT: reinterpret_cast<GLint*>(vertices)[i] = GLint(xy[c]); break;
                        case GL_FLOAT: reinterpret_cast<GLfloat*>(vertices)[i] = GLfloat(xy[c]); break;
                        default: reinterpret_cast<GLdouble*>(vertices)[i] = xy[c]; break;
                    }
                }
            }
            gl.EnableClientState(GL_VERTEX_ARRAY);
            gl.EnableClientState(GL_COLOR_ARRAY);
            gl.VertexPointer(vsize, vt, 0, vertices);
            gl.ColorPointer(size, ct, 0, colors);
            gl.DrawArrays(GL_TRIANGLE_STRIP, 0, N);
            gl.Finish();
        }
    }
    gl.Disable(GL_BLEND);
    gl.DisableClientState(GL_COLOR_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
}

// Points and each line mode from arrays, past the batch size: glDrawArrays,
// glDrawElements with each index type and glArrayElement between glBegin
// and glEnd.
inline void ArrayLineModes(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.ShadeModel(GL_SMOOTH);
    gl.PointSize(2.0f);
    constexpr int N = 150;
    static GLfloat xy[N][2], rgb[N][3];
    static GLubyte bytes[N];
    static GLushort shorts[N];
    static GLuint ints[N];
    const GLenum modes[5] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP, GL_LINE_STRIP};
    for (int m = 0; m < 5; ++m) {
        const float cx = 35.0f + 65.0f * float(m % 3), cy = 40.0f + 75.0f * float(m / 3);
        for (int i = 0; i < N; ++i) {
            const float a = 6.2831853f * float(i) / N + 0.013f;
            const float r = modes[m] == GL_LINES ? ((i & 1) ? 8.0f : 29.0f) : 29.0f - 0.12f * float(i);
            xy[i][0] = cx + r * std::cos(a) + 0.13f, xy[i][1] = cy + r * std::sin(a) + 0.29f;
            rgb[i][0] = float(i) / N, rgb[i][1] = 1.0f - float(i) / N, rgb[i][2] = float(m) / 4.0f;
            bytes[i] = GLubyte(i), shorts[i] = GLushort(i), ints[i] = GLuint(i);
        }
        UsePlaneArrays(gl, xy, rgb);
        switch (m) {
            case 0: gl.DrawArrays(modes[m], 0, N); break;
            case 1: gl.DrawElements(modes[m], N, GL_UNSIGNED_BYTE, bytes); break;
            case 2: gl.DrawElements(modes[m], N, GL_UNSIGNED_SHORT, shorts); break;
            case 3: gl.DrawElements(modes[m], N, GL_UNSIGNED_INT, ints); break;
            default:
                gl.Begin(modes[m]);
                for (int i = 0; i < N; ++i) gl.ArrayElement(i);
                gl.End();
        }
        gl.Finish();
    }
    EndPlaneArrays(gl);
}

// Draws between glLockArraysEXT and glUnlockArraysEXT: inside the locked
// range, through indices into it, and reaching past either end of it.
inline void LockedArrays(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_SMOOTH);
    constexpr int N = 120;
    static GLfloat xy[N][2], rgb[N][3];
    static GLushort order[N];
    for (int i = 0; i < N; ++i) {
        const int strip = i / 40, k = i % 40;
        xy[i][0] = 8.0f + 9.7f * float(k / 2) + 0.3f, xy[i][1] = 12.0f + 48.0f * float(strip) + ((k & 1) ? 30.0f : 0.0f);
        rgb[i][0] = float(k) / 40.0f, rgb[i][1] = float(strip) / 2.0f, rgb[i][2] = 1.0f - float(k) / 40.0f;
        order[i] = GLushort(N - 1 - i);
    }
    UsePlaneArrays(gl, xy, rgb);
    gl.LockArraysEXT(20, 80);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 40, 40);  // inside the lock
    gl.DrawElements(GL_TRIANGLES, 30, GL_UNSIGNED_SHORT, order + 40);  // indices 79 down to 50
    gl.DrawArrays(GL_TRIANGLE_STRIP, 80, 40);  // past its end
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 30);   // before its start
    gl.UnlockArraysEXT();
    gl.Finish();
    EndPlaneArrays(gl);
}

// --- Textures ---------------------------------------------------------------

// An n x n checkerboard of single texels in two RGB colours, rows unpadded,
// kept at 8 bits a channel as the reference keeps them.
inline void LoadChecker(const SceneGl& gl, GLint level, int n, const unsigned char* a, const unsigned char* b) {
    static unsigned char texels[64 * 64 * 3];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c) texels[(y * n + x) * 3 + c] = ((x + y) & 1) ? b[c] : a[c];
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGB8, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
}

inline void TexFilters(const SceneGl& gl, GLenum min, GLenum mag) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
}

// A window-space quad from (x0, y0) to (x1, y1), texture coordinates from
// (s0, t0) to (s1, t1): affine in x and y, so either diagonal gives the same.
inline void TexturedQuad(const SceneGl& gl, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                         float t1) {
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(s0, t0), gl.Vertex3f(x0, y0, 0);
    gl.TexCoord2f(s1, t0), gl.Vertex3f(x1, y0, 0);
    gl.TexCoord2f(s1, t1), gl.Vertex3f(x1, y1, 0);
    gl.TexCoord2f(s0, t1), gl.Vertex3f(x0, y1, 0);
    gl.End();
}

// Nearest texels replacing the colour: each texel a whole block of pixels,
// repeated, and clamped past the edges.
inline void TextureNearestWrap(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.1f);
    const unsigned char red[3] = {230, 40, 30}, cream[3] = {240, 230, 190};
    LoadChecker(gl, 0, 8, red, cream);
    TexFilters(gl, GL_NEAREST, GL_NEAREST);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    TexturedQuad(gl, 8, 8, 72, 72, 0, 0, 1, 1);                 // 8 pixels a texel
    TexturedQuad(gl, 80, 8, 192, 72, -1, 0, 2.5f, 1);           // repeated 3.5 times across
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    TexturedQuad(gl, 8, 80, 120, 144, -0.5f, -0.25f, 1.5f, 1.25f);  // edge texels stretched outward
    gl.Disable(GL_TEXTURE_2D);
}

// Linear magnification of a 4 x 4 texture modulating a smooth quad whose
// corner colours are affine, so the quad's split does not show.
inline void TextureLinearModulate(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    const unsigned char texels[4][4][4] = {
        {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
        {{255, 255, 0, 255}, {40, 40, 40, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}},
        {{128, 64, 32, 255}, {32, 64, 128, 255}, {200, 200, 200, 255}, {90, 160, 30, 255}},
        {{10, 240, 120, 255}, {240, 120, 10, 255}, {120, 10, 240, 255}, {255, 255, 255, 255}},
    };
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    TexFilters(gl, GL_LINEAR, GL_LINEAR);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_TEXTURE_2D);
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_QUADS);
    gl.Color3f(0.5f, 0.5f, 0.5f), gl.TexCoord2f(0, 0), gl.Vertex3f(10, 10, 0);
    gl.Color3f(1.0f, 0.6f, 0.2f), gl.TexCoord2f(1, 0), gl.Vertex3f(138, 10, 0);
    gl.Color3f(0.8f, 1.0f, 0.4f), gl.TexCoord2f(1, 1), gl.Vertex3f(138, 138, 0);
    gl.Color3f(0.3f, 0.9f, 0.7f), gl.TexCoord2f(0, 1), gl.Vertex3f(10, 138, 0);
    gl.End();
    // Repeated twice over a smaller quad: the samples wrap at the edges.
    gl.Color3f(1, 1, 1);
    TexturedQuad(gl, 146, 10, 194, 138, 0, 0, 1.5f, 4);
    gl.Disable(GL_TEXTURE_2D);
}

// A 32 x 32 texture whose levels are solid colours, minified by 1, 2, 4, 8
// and 2^1.25: linear between levels picks one level at whole lambdas and
// mixes levels 1 and 2 three to one at 1.25; nearest between levels picks
// the nearer. No lambda lies where the choice turns.
inline void TextureMipmapLevels(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    const unsigned char colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255},
                                         {255, 0, 255}};
    for (int level = 0; level < 6; ++level) LoadChecker(gl, level, 32 >> level, colours[level], colours[level]);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    const GLenum filters[2] = {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_NEAREST};
    const float sizes[5] = {32, 16, 8, 4, 13.454343f};
    for (int row = 0; row < 2; ++row) {
        TexFilters(gl, filters[row], GL_LINEAR);
        float x = 6;
        for (float size : sizes) {
            const float y = 10.0f + 70.0f * float(row);
            TexturedQuad(gl, x, y, x + size, y + size, 0, 0, 1, 1);
            x += size + 8;
        }
    }
    gl.Disable(GL_TEXTURE_2D);
}

// A checkerboard on a quad tilted away under a perspective projection, with
// perspective-correct interpolation asked for: squares shrink with depth.
inline void TexturePerspective(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.3f, 0.4f, 0.6f);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Frustum(-0.8, 0.8, -0.6, 0.6, 1.0, 50.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    const unsigned char dark[3] = {20, 30, 90}, light[3] = {230, 220, 180};
    LoadChecker(gl, 0, 8, dark, light);
    TexFilters(gl, GL_NEAREST, GL_NEAREST);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    gl.Begin(GL_TRIANGLES);
    gl.TexCoord2f(0, 0), gl.Vertex3f(-1.5f, -1.0f, -1.5f);
    gl.TexCoord2f(2, 0), gl.Vertex3f(1.5f, -1.0f, -1.5f);
    gl.TexCoord2f(2, 2), gl.Vertex3f(1.5f, -1.0f, -12.0f);
    gl.TexCoord2f(0, 0), gl.Vertex3f(-1.5f, -1.0f, -1.5f);
    gl.TexCoord2f(2, 2), gl.Vertex3f(1.5f, -1.0f, -12.0f);
    gl.TexCoord2f(0, 2), gl.Vertex3f(-1.5f, -1.0f, -12.0f);
    gl.End();
    gl.Disable(GL_TEXTURE_2D);
}

// Every environment over each base format OpenGL 1.1 defines it for, on a
// smooth background colour: a 2 x 2 texture of each base format drawn in
// one cell per pair.
inline void TextureEnvironments(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.0f, 0.0f, 0.0f);
    const unsigned char bytes[2][2][4] = {{{255, 128, 0, 255}, {32, 200, 96, 128}},
                                          {{160, 32, 224, 64}, {0, 0, 0, 0}}};
    // Sized 8-bit colour formats, which every renderer keeps as given.
    const GLenum bases[6] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB8, GL_RGBA8};
    const GLenum modes[4] = {GL_MODULATE, GL_BLEND, GL_REPLACE, GL_DECAL};
    const GLfloat envColour[4] = {0.2f, 0.6f, 1.0f, 0.5f};
    gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    TexFilters(gl, GL_NEAREST, GL_NEAREST);
    gl.ShadeModel(GL_FLAT);
    gl.Enable(GL_TEXTURE_2D);
    for (int b = 0; b < 6; ++b) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, bases[b], 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
        for (int m = 0; m < 4; ++m) {
            // Decal is defined for RGB and RGBA textures only.
            if (modes[m] == GL_DECAL && bases[b] != GL_RGB8 && bases[b] != GL_RGBA8) continue;
            gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[m]);
            gl.Color4f(0.9f, 0.7f, 0.3f, 0.8f);
            const float x = 4.0f + 33.0f * float(b), y = 4.0f + 36.0f * float(m);
            TexturedQuad(gl, x, y, x + 30, y + 32, 0, 0, 1, 1);
        }
    }
    gl.Disable(GL_TEXTURE_2D);
}


// An image of bands and checks whose every pixel differs from its
// neighbours, n components a pixel, as unsigned bytes.
inline const GLubyte* PixelImage(int width, int height, int n) {
    static GLubyte bytes[64 * 48 * 4];
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            for (int c = 0; c < n; ++c)
                bytes[(j * width + i) * n + c] = GLubyte((i * 37 + j * 61 + c * 97 + ((i ^ j) & 4) * 20) & 0xFF);
    return bytes;
}

// One image drawn at whole-pixel raster positions with whole zooms, plain,
// enlarged, mirrored and flipped, in several formats, past the window's
// right edge and under a scissor box.
inline void DrawPixelsZoomed(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLubyte* rgb = PixelImage(16, 12, 3);
    gl.RasterPos2f(4, 6);
    gl.DrawPixels(16, 12, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.PixelZoom(2, 3);
    gl.RasterPos2f(24, 4);
    gl.DrawPixels(16, 12, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.PixelZoom(-2, 1);
    gl.RasterPos2f(100, 60);
    gl.DrawPixels(16, 12, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.PixelZoom(3, -2);
    gl.RasterPos2f(110, 140);
    gl.DrawPixels(16, 12, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.PixelZoom(1, 1);
    const GLubyte* rgba = PixelImage(20, 10, 4);
    gl.RasterPos2f(185, 80);
    gl.DrawPixels(20, 10, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLubyte* lum = PixelImage(24, 8, 1);
    gl.RasterPos2f(10, 110);
    gl.DrawPixels(24, 8, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(50, 100, 30, 20);
    gl.PixelZoom(2, 2);
    gl.RasterPos2f(40, 95);
    gl.DrawPixels(16, 12, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.Disable(GL_SCISSOR_TEST);
    gl.PixelZoom(1, 1);
}

// Triangles read back in two formats and drawn again beside themselves.
inline void ReadPixelsBack(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    // What is read is drawn again: dithered twice, it would stray twice.
    gl.Disable(GL_DITHER);
    ColourfulTriangles(gl, 100, 150);
    static GLubyte rgb[60 * 50 * 3];
    static GLfloat rgba[40 * 30 * 4];
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.ReadPixels(10, 20, 60, 50, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.RasterPos2f(120, 10);
    gl.DrawPixels(60, 50, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.ReadPixels(30, 80, 40, 30, GL_RGBA, GL_FLOAT, rgba);
    gl.RasterPos2f(130, 100);
    gl.DrawPixels(40, 30, GL_RGBA, GL_FLOAT, rgba);
}

// Copies over themselves in all four directions, enlarged and flipped.
inline void CopyPixelsOverlap(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    ColourfulTriangles(gl, float(W), float(H));
    gl.RasterPos2f(14, 10);
    gl.CopyPixels(10, 10, 40, 30, GL_COLOR);
    gl.RasterPos2f(60, 10);
    gl.CopyPixels(64, 10, 40, 30, GL_COLOR);
    gl.RasterPos2f(110, 13);
    gl.CopyPixels(110, 10, 40, 30, GL_COLOR);
    gl.RasterPos2f(150, 50);
    gl.CopyPixels(150, 54, 40, 30, GL_COLOR);
    gl.PixelZoom(2, 2);
    gl.RasterPos2f(20, 80);
    gl.CopyPixels(30, 90, 25, 20, GL_COLOR);
    gl.PixelZoom(1, -1);
    gl.RasterPos2f(120, 140);
    gl.CopyPixels(120, 100, 50, 40, GL_COLOR);
    gl.PixelZoom(1, 1);
}

// Bitmaps of several widths, origins and alignments, the raster position
// carried on by their moves and past the window's edges.
inline void Bitmaps(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    static GLubyte bits[4 * 16];
    for (int i = 0; i < 64; ++i) bits[i] = GLubyte(i * 167 + 91);
    gl.Color3f(1.0f, 0.8f, 0.2f);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.RasterPos2f(10, 10);
    for (int k = 0; k < 8; ++k) gl.Bitmap(9 + k, 5, 0, 0, 20, 3, bits);
    gl.Color3f(0.3f, 0.9f, 1.0f);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.RasterPos2f(20, 80);
    for (int k = 0; k < 6; ++k) gl.Bitmap(13, 9, float(k), 2, 28, -4, bits);
    gl.Color3f(1.0f, 0.3f, 0.6f);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.RasterPos2f(190, 120);
    gl.Bitmap(32, 16, 0, 0, 0, 0, bits);
    gl.RasterPos2f(5, 140);
    gl.Bitmap(32, 16, 10, 0, 0, 0, bits);
}

// A 64 x 64 texture whose red follows s and green t at the texel centres,
// and blue the checker of 8 x 8 blocks, with its linear filters; the
// fragment takes the texel's colour.
inline void RampTexture(const SceneGl& gl, GLenum env) {
    static GLubyte texels[64 * 64 * 4];
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            GLubyte* p = texels + (j * 64 + i) * 4;
            p[0] = GLubyte(std::lround((i + 0.5) / 64.0 * 255.0));
            p[1] = GLubyte(std::lround((j + 0.5) / 64.0 * 255.0));
            p[2] = ((i / 8 + j / 8) & 1) ? 200 : 40;
            p[3] = 255;
        }
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
    gl.Enable(GL_TEXTURE_2D);
}

// A floor quad tilted away from the eye: its far edge is a third as wide on
// the screen as its near one, so texture coordinates interpolated without
// the perspective divide would land far from where they belong.
inline void PerspectiveTexturedQuad(const SceneGl& gl, int) {
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    Perspective(gl, W, H, 1.0, 20.0);
    RampTexture(gl, GL_REPLACE);
    const float y = -1.0f, nearZ = -1.65f, farZ = -7.0f;
    gl.Begin(GL_TRIANGLES);
    gl.TexCoord2f(0.02f, 0.03f), gl.Vertex3f(-1.7f, y, nearZ);
    gl.TexCoord2f(0.97f, 0.03f), gl.Vertex3f(1.7f, y, nearZ);
    gl.TexCoord2f(0.97f, 0.98f), gl.Vertex3f(1.7f, y, farZ);
    gl.TexCoord2f(0.02f, 0.03f), gl.Vertex3f(-1.7f, y, nearZ);
    gl.TexCoord2f(0.97f, 0.98f), gl.Vertex3f(1.7f, y, farZ);
    gl.TexCoord2f(0.02f, 0.98f), gl.Vertex3f(-1.7f, y, farZ);
    gl.End();
    // A wall beside it, modulating its colour, with its own q. (The colour
    // is one: colours in perspective are interpolated in screen space.)
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color3f(0.9f, 0.8f, 1.0f);
    gl.Begin(GL_TRIANGLES);
    gl.TexCoord4f(0.0f, 0.0f, 0.0f, 1.0f), gl.Vertex3f(2.0f, -0.98f, -2.0f);
    gl.TexCoord4f(2.0f, 0.0f, 0.0f, 2.0f), gl.Vertex3f(2.25f, -0.98f, -8.0f);
    gl.TexCoord4f(2.0f, 1.8f, 0.0f, 2.0f), gl.Vertex3f(2.25f, 1.5f, -8.0f);
    gl.End();
    gl.Finish();
}

// Textured lines and points in perspective: lines run into the distance
// across the texture, points take the texel at s/q and t/q.
inline void PerspectiveTexturedLines(const SceneGl& gl, int) {
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    Perspective(gl, W, H, 1.0, 20.0);
    RampTexture(gl, GL_REPLACE);
    gl.Begin(GL_LINES);
    for (int i = 0; i < 9; ++i) {
        const float x = -1.6f + 0.4f * float(i) + 0.013f;
        gl.TexCoord2f(0.05f + 0.1f * float(i), 0.02f), gl.Vertex3f(x, -1.0f, -1.6f);
        gl.TexCoord2f(0.05f + 0.1f * float(i), 0.98f), gl.Vertex3f(x * 0.8f, -0.9f, -9.0f);
    }
    gl.TexCoord4f(0.1f, 0.2f, 0.0f, 1.0f), gl.Vertex3f(-1.5f, 0.6f, -2.0f);
    gl.TexCoord4f(1.8f, 1.2f, 0.0f, 2.0f), gl.Vertex3f(1.5f, 0.9f, -6.0f);
    gl.End();
    gl.PointSize(3.0f);
    gl.Begin(GL_POINTS);
    for (int i = 0; i < 8; ++i) {
        const float q = 1.0f + 0.5f * float(i);
        gl.TexCoord4f(0.11f * float(i) * q, (0.9f - 0.1f * float(i)) * q, 0.0f, q);
        gl.Vertex3f(-1.4f + 0.4f * float(i) + 0.02f, 1.0f, -3.0f);
    }
    gl.End();
    gl.Finish();
}

// A repeated 64 x 64 texture whose levels each have a colour of their own,
// on a floor running into the distance under GL_LINEAR_MIPMAP_LINEAR: the
// blend of levels shows the level of detail along the floor. The driver
// interpolates the level of detail over each triangle from its corners
// rather than per pixel, up to half a level from the reference's: 9 steps
// of tolerance, 20 between levels.
inline void MipmappedFloor(const SceneGl& gl, int) {
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    Perspective(gl, W, H, 1.0, 40.0);
    static GLubyte texels[64 * 64 * 4];
    for (int level = 0, size = 64; size >= 1; ++level, size /= 2) {
        for (int i = 0; i < size * size; ++i) {
            GLubyte* p = texels + i * 4;
            p[0] = GLubyte(230 - 20 * level), p[1] = GLubyte(60 + 20 * level), p[2] = 120, p[3] = 255;
        }
        gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    const int n = 12;
    const float extent = 3.0f, nearZ = -1.65f, farZ = -20.0f, y = -1.0f;
    for (int i = 0; i < n; ++i) {
        const float f0 = float(i) / float(n), f1 = float(i + 1) / float(n);
        const float z0 = nearZ + (farZ - nearZ) * f0 * f0, z1 = nearZ + (farZ - nearZ) * f1 * f1;
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int j = 0; j <= n; ++j) {
            const float x = -extent + 2.0f * extent * float(j) / float(n);
            gl.TexCoord2f(x, -z1 * 0.5f), gl.Vertex3f(x, y, z1);
            gl.TexCoord2f(x, -z0 * 0.5f), gl.Vertex3f(x, y, z0);
        }
        gl.End();
    }
    gl.Finish();
}

// Lit spheres built once into lists and called three times each, the
// first call running the list directly and the others replaying it; one
// list is compiled and executed at once, the calls go through glCallLists
// with a base.
inline void ListedLitSpheres(const SceneGl& gl, int variant) {
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_NORMALIZE);
    const float direction[4] = {-0.4f, 0.5f, 1.0f, 0.0f};
    Light(gl, GL_LIGHT0, direction, White, White);
    SphereSpace(gl);
    gl.LoadIdentity();
    const GLuint base = gl.GenLists(2);
    gl.NewList(base, GL_COMPILE);
    Material(gl, Orange, Grey, 20.0f);
    Sphere(gl, 0, GL_TRIANGLE_STRIP, 10, 14);
    gl.EndList();
    const float blue[4] = {0.2f, 0.4f, 0.9f, 1.0f};
    gl.PushMatrix();
    gl.Translatef(160.0f, 110.0f, 0.0f);
    gl.Scalef(30.0f, 30.0f, 30.0f);
    gl.NewList(base + 1, GL_COMPILE_AND_EXECUTE);
    Material(gl, blue, White, 60.0f);
    Sphere(gl, variant, GL_QUAD_STRIP, 8, 12);
    gl.EndList();
    gl.PopMatrix();
    const GLubyte order[2] = {0, 1};
    gl.ListBase(base);
    for (int i = 0; i < 3; ++i) {
        gl.PushMatrix();
        gl.Translatef(35.0f + 55.0f * float(i), 40.0f + 20.0f * float(i), 0.0f);
        gl.Scalef(24.0f, 24.0f, 24.0f);
        gl.Rotatef(30.0f * float(i), 1.0f, 0.0f, 0.0f);
        gl.CallLists(2, GL_UNSIGNED_BYTE, order);
        gl.PopMatrix();
    }
    gl.ListBase(0);
    gl.DeleteLists(base, 2);
}

// Unlit lists that leave attributes to the state at each call: a strip
// with no colour of its own drawn in three current colours, a fan whose
// colours come from the list and leave the last one current, a list of
// rectangles, and a list called inside the application's own
// glBegin/glEnd holding only vertices.
inline void ListedAttributes(const SceneGl& gl, int variant) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_SMOOTH);
    const GLuint strip = gl.GenLists(4);
    gl.NewList(strip, GL_COMPILE);
    gl.Begin(GL_TRIANGLE_STRIP);
    gl.Vertex3f(0, 0, 0), gl.Vertex3f(0, 20, 0), gl.Vertex3f(30, 0, 0), gl.Vertex3f(30, 20, 0);
    gl.End();
    gl.EndList();
    gl.NewList(strip + 1, GL_COMPILE);
    gl.Begin(GL_TRIANGLE_FAN);
    gl.Color3f(0.9f, 0.9f, 0.2f), gl.Vertex3f(20, 20, 0);
    gl.Color3f(0.9f, 0.2f, 0.2f), gl.Vertex3f(0, 0, 0);
    gl.Color3f(0.2f, 0.9f, 0.2f), gl.Vertex3f(40, 0, 0);
    gl.Color3f(0.2f, 0.2f, 0.9f), gl.Vertex3f(40, 40, 0);
    gl.End();
    gl.EndList();
    gl.NewList(strip + 2, GL_COMPILE);
    gl.Rectf(0, 0, 12, 8);
    gl.Rectf(2, 12, 20, 18);
    gl.EndList();
    gl.NewList(strip + 3, GL_COMPILE);
    gl.Vertex3f(0, 0, 0), gl.Vertex3f(24, 4, 0), gl.Vertex3f(8, 22, 0);
    gl.EndList();
    const float colours[3][3] = {{1.0f, 0.3f, 0.3f}, {0.3f, 1.0f, 0.3f}, {0.4f, 0.5f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        gl.PushMatrix();
        gl.Translatef(10.0f + 62.0f * float(i), 10.0f, 0.0f);
        gl.Color3f(colours[i][0], colours[i][1], colours[i][2]);
        gl.CallList(strip);
        gl.Translatef(0.0f, 30.0f, 0.0f);
        gl.CallList(strip + 1);
        // The fan left its last colour current for these.
        gl.Translatef(0.0f, 48.0f, 0.0f);
        gl.CallList(strip + 2);
        gl.Translatef(24.0f, 0.0f, 0.0f);
        gl.Color3f(colours[2 - i][0], colours[2 - i][1], colours[2 - i][2]);
        gl.Begin(GL_TRIANGLES);
        gl.CallList(strip + 3);
        gl.End();
        gl.PopMatrix();
    }
    (void)variant;
    gl.DeleteLists(strip, 4);
}

// Every filled primitive mode from a list, each list moving the next one
// along; three rows through glCallLists, in three current colours that the
// lists without colours of their own take.
inline void ListedPrimitiveModes(const SceneGl& gl, int) {
    WindowSpace(gl, W, H);
    ClearTo(gl, 0.1f, 0.1f, 0.15f);
    gl.ShadeModel(GL_SMOOTH);
    const GLuint base = gl.GenLists(7);
    const GLenum modes[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON};
    for (int k = 0; k < 6; ++k) {
        gl.NewList(base + GLuint(k), GL_COMPILE);
        const bool smooth = k < 3;
        if (k == 4) gl.Color3f(0.9f, 0.6f, 0.1f);
        gl.Begin(modes[k]);
        // Six corners of each shape in its 28 x 36 cell, as the mode takes them.
        static const float corners[6][6][2] = {
            {{2, 2}, {24, 3}, {4, 30}, {24, 8}, {23, 34}, {6, 34}},
            {{2, 2}, {2, 34}, {12, 4}, {12, 32}, {24, 2}, {24, 36}},
            {{13, 18}, {2, 2}, {24, 3}, {26, 20}, {20, 34}, {4, 30}},
            {{2, 2}, {24, 3}, {23, 32}, {4, 30}, {0, 0}, {0, 0}},
            {{2, 2}, {2, 34}, {12, 4}, {12, 32}, {24, 2}, {24, 36}},
            {{2, 12}, {10, 2}, {22, 4}, {26, 18}, {18, 34}, {6, 30}},
        };
        for (int v = 0; v < (k == 3 ? 4 : 6); ++v) {
            if (smooth) gl.Color3f(0.2f + 0.15f * float(v), 0.9f - 0.12f * float(v), 0.3f + 0.1f * float(k));
            gl.Vertex3f(corners[k][v][0], corners[k][v][1], 0.0f);
        }
        gl.End();
        gl.Translatef(32.0f, 0.0f, 0.0f);
        gl.EndList();
    }
    gl.NewList(base + 6, GL_COMPILE);
    gl.Translatef(-6 * 32.0f, 46.0f, 0.0f);
    gl.EndList();
    const GLubyte names[7] = {0, 1, 2, 3, 4, 5, 6};
    const float colours[3][3] = {{1.0f, 0.3f, 0.3f}, {0.3f, 1.0f, 0.3f}, {0.4f, 0.5f, 1.0f}};
    gl.Translatef(4.0f, 6.0f, 0.0f);
    gl.ListBase(base);
    for (int row = 0; row < 3; ++row) {
        gl.Color3f(colours[row][0], colours[row][1], colours[row][2]);
        gl.CallLists(7, GL_UNSIGNED_BYTE, names);
    }
    gl.ListBase(0);
    gl.DeleteLists(base, 7);
}

// One list replayed under other state than its first call: lit, then
// unlit in the current colour it gives no colour of its own, then under
// another modelview; and a strip of 500 vertices called three times.
inline void ListedStateChanges(const SceneGl& gl, int) {
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.Enable(GL_DEPTH_TEST);
    const float direction[4] = {-0.4f, 0.5f, 1.0f, 0.0f};
    Light(gl, GL_LIGHT0, direction, White, White);
    Material(gl, Orange, Grey, 20.0f);
    SphereSpace(gl);
    gl.LoadIdentity();
    const GLuint base = gl.GenLists(2);
    gl.NewList(base, GL_COMPILE);
    Sphere(gl, 0, GL_TRIANGLE_STRIP, 8, 12);
    gl.EndList();
    gl.NewList(base + 1, GL_COMPILE);
    gl.Begin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 500; ++i) {
        const float t = float(i / 2) / 249.0f;
        gl.Color3f(t, 1.0f - t, 0.5f);
        gl.Vertex3f(5.0f + 190.0f * t, (i & 1) ? 12.0f : 4.0f + 6.0f * t, 0.0f);
    }
    gl.End();
    gl.EndList();
    const float places[3][2] = {{40, 100}, {100, 100}, {160, 100}};
    for (int i = 0; i < 3; ++i) {
        if (i == 0) gl.Enable(GL_LIGHTING);
        if (i == 1) {
            gl.Disable(GL_LIGHTING);
            gl.Color3f(0.3f, 0.6f, 0.9f);
        }
        gl.PushMatrix();
        gl.Translatef(places[i][0], places[i][1], 0.0f);
        gl.Scalef(24.0f, i == 2 ? 14.0f : 24.0f, 24.0f);
        if (i == 2) gl.Rotatef(40.0f, 0.0f, 0.0f, 1.0f);
        gl.CallList(base);
        gl.PopMatrix();
        gl.PushMatrix();
        gl.Translatef(0.0f, 14.0f * float(i), 0.0f);
        gl.CallList(base + 1);
        gl.PopMatrix();
    }
    gl.DeleteLists(base, 2);
}

// A floor of four-coordinate vertices (w from 0.5 to 2, the same points)
// in perspective from float arrays, running from behind the eye to far
// away, cut by the near plane and by two user planes given under a turned
// modelview: triangles with vertices of every clip case, w <= 0 included.
// Flat: how colours spread over a triangle whose vertices' w differ is the
// implementation's choice. The rows' horizontal edges keep off pixel
// centres.
inline void ClippedArrayFloor(const SceneGl& gl, int) {
    Perspective(gl, W, H, 1.0, 30.0);
    ClearTo(gl, 0.05f, 0.05f, 0.1f);
    gl.PushMatrix();
    gl.Rotatef(20.0f, 0.0f, 1.0f, 0.0f);
    const double left[4] = {1.0, 0.0, 0.0, 4.0}, diagonal[4] = {-0.5, 0.0, -0.25, 1.0};
    gl.ClipPlane(GL_CLIP_PLANE0, left);
    gl.ClipPlane(GL_CLIP_PLANE2, diagonal);
    gl.PopMatrix();
    gl.Enable(GL_CLIP_PLANE0);
    gl.Enable(GL_CLIP_PLANE2);
    constexpr int N = 10;
    static float xyzw[(N + 1) * (N + 1)][4];
    static float rgba[(N + 1) * (N + 1)][4];
    for (int i = 0; i <= N; ++i)
        for (int j = 0; j <= N; ++j) {
            const int k = i * (N + 1) + j;
            const float w = 0.5f + 1.5f * float((i + 2 * j) % 5) / 4.0f;
            const float x = -8.0f + 16.0f * float(j) / float(N), z = 4.0f - 24.0f * float(i) / float(N);
            xyzw[k][0] = x * w, xyzw[k][1] = -1.3835f * w, xyzw[k][2] = z * w, xyzw[k][3] = w;
            rgba[k][0] = float(i) / float(N), rgba[k][1] = float(j) / float(N), rgba[k][2] = 0.5f, rgba[k][3] = 1.0f;
        }
    static GLushort indices[N * N * 6];
    int n = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const GLushort a = GLushort(i * (N + 1) + j), b = GLushort(a + 1), c = GLushort(a + N + 1), d = GLushort(c + 1);
            for (GLushort v : {a, b, d, a, d, c}) indices[n++] = v;
        }
    gl.ShadeModel(GL_FLAT);
    gl.VertexPointer(4, GL_FLOAT, 0, xyzw);
    gl.ColorPointer(4, GL_FLOAT, 0, rgba);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.DrawElements(GL_TRIANGLES, n, GL_UNSIGNED_SHORT, indices);
    gl.DisableClientState(GL_COLOR_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
    gl.Disable(GL_CLIP_PLANE0);
    gl.Disable(GL_CLIP_PLANE2);
    gl.ShadeModel(GL_SMOOTH);
}

const char* const NoStencil = "none of the driver's pixel formats has a stencil buffer";
const char* const NoAccumulation = "none of the driver's pixel formats has an accumulation buffer";

// Tolerances: 3 steps of 8 bits for the rounding of 8-bit colours on the
// way (the chip takes colours and fog as bytes); blending 6 more, as
// each layer blends over a destination already cut to 5 or 6 bits, off by
// up to one step of 8 bytes, weighted by (1 - alpha); lighting and fog 3
// more for float differences in powers and exponentials.
const Scene Table[] = {
    {"SmoothTriangles", 64, 48, W, H, SmoothTriangles, 1, 3, 0, nullptr, nullptr},
    {"FlatTriangles", 64, 48, W, H, FlatTriangles, 1, 3, 0, nullptr, nullptr},
    {"DepthCrossing", 64, 48, W, H, DepthCrossing, 1, 3, 0, nullptr, nullptr},
    {"DepthFunctions", 64, 48, W, H, DepthFunctions, 1, 3, 0, nullptr, nullptr},
    {"Scissor", 64, 48, W, H, Scissored, 1, 3, 0, nullptr, nullptr},
    {"Blending", 64, 48, W, H, Blending, 1, 9, Blends, nullptr, nullptr},
    {"AlphaTest", 64, 48, W, H, AlphaTest, 1, 3, 0, nullptr, nullptr},
    {"StencilWithoutBuffer", 64, 48, W, H, StencilWithoutBuffer, 1, 3, 0, nullptr, nullptr},
    {"StencilMask", 64, 48, W, H, StencilMask, 1, 3, Stencil, NoStencil, NoStencil},
    {"FrustumClipping", 64, 48, W, H, FrustumClipping, 1, 3, 0, nullptr, nullptr},
    {"UserClipPlanes", 64, 48, W, H, UserClipPlanes, 1, 3, 0, nullptr, nullptr},
    {"PolygonOffsetFlat", 64, 48, W, H, PolygonOffsetFlat, 1, 3, 0, nullptr, nullptr},
    {"PolygonOffsetUnits", 64, 48, W, H, PolygonOffsetUnits, 1, 3, 0, nullptr, nullptr},
    {"PolygonOffsetDecal", 64, 48, W, H, PolygonOffsetDecal, 1, 3, 0, nullptr, nullptr},
    {"Points", 64, 48, W, H, Points, 1, 3, 0, nullptr, nullptr},
    {"PointsHalfSizes", 64, 48, W, H, PointsHalfSizes, 3, 3, 0, nullptr, nullptr},
    {"FoggedPolygonPoints", 64, 48, W, H, FoggedPolygonPoints, 1, 6, 0, nullptr, nullptr},
    {"FogSmoothDontCare", 64, 48, W, H, FogSmoothDontCare, 2, 6, 0, nullptr, nullptr},
    {"FogLinearOrtho", 64, 48, W, H, FogLinearOrtho, 1, 6, 0, nullptr, nullptr},
    {"FogLinearFloor", 64, 48, W, H, FogLinearFloor, 1, 6, 0, nullptr, nullptr},
    {"FogExpFloor", 64, 48, W, H, FogExpFloor, 1, 6, 0, nullptr, nullptr},
    {"FogExp2Floor", 64, 48, W, H, FogExp2Floor, 1, 6, 0, nullptr, nullptr},
    {"LitSphere", 64, 48, W, H, LitSphere, 1, 6, 0, nullptr, nullptr},
    {"ListedLitSpheres", 64, 48, W, H, ListedLitSpheres, 3, 6, 0, nullptr, nullptr},
    {"ListedAttributes", 64, 48, W, H, ListedAttributes, 1, 3, 0, nullptr, nullptr},
    {"ListedPrimitiveModes", 64, 48, W, H, ListedPrimitiveModes, 1, 3, 0, nullptr, nullptr},
    {"ListedStateChanges", 64, 48, W, H, ListedStateChanges, 1, 6, 0, nullptr, nullptr},
    {"QuadStripSphere", 64, 48, W, H, QuadStripSphere, 3, 6, 0, nullptr, nullptr},
    {"TwoSidedLighting", 64, 48, W, H, TwoSidedLighting, 1, 6, 0, nullptr, nullptr},
    {"ColorMaterialLights", 64, 48, W, H, ColorMaterialLights, 1, 6, 0, nullptr, nullptr},
    {"CullFrontFace", 64, 48, W, H, CullFrontFace, 1, 3, 0, nullptr, nullptr},
    {"FlatQuadStrip", 64, 48, W, H, FlatQuadStrip, 1, 3, 0, nullptr, nullptr},
    {"PositionalLightW", 64, 48, W, H, PositionalLightW, 1, 6, 0, nullptr, nullptr},
    {"SpotAfterScale", 64, 48, W, H, SpotAfterScale, 1, 6, 0, nullptr, nullptr},
    {"WindowPastLeftEdge", -50, 48, W, H, SmoothTriangles, 1, 3, 0, nullptr, nullptr},
    {"WindowPastTopEdge", 64, -30, W, H, SmoothTriangles, 1, 3, 0, nullptr, nullptr},
    {"FrontWindowPastLeftEdge", -50, 48, W, H, SmoothTriangles, 1, 3, SingleBuffered, nullptr, nullptr},
    {"FrontWindowPastTopEdge", 64, -30, W, H, SmoothTriangles, 1, 3, SingleBuffered, nullptr, nullptr},
    {"CoveredFrontWindow", 64, 48, W, H, SmoothTriangles, 1, 3, SingleBuffered | Covered, nullptr, nullptr},
    {"ViewportPastWindow", 64, 48, W, H, ViewportPastWindow, 1, 3, 0, nullptr, nullptr},
    {"ScissoredClear", 37, 21, W, H, ScissoredClear, 1, 3, 0, nullptr, nullptr},
    {"Lines", 64, 48, W, H, Lines, 1, 6, 0, nullptr, nullptr},
    {"WideLines", 64, 48, W, H, WideLines, 1, 3, 0, nullptr, nullptr},
    {"StippledLines", 64, 48, W, H, StippledLines, 1, 3, 0, nullptr, nullptr},
    {"CoveredFrontPoints", 64, 48, W, H, Points, 1, 3, SingleBuffered | Covered, nullptr, nullptr},
    {"CoveredFrontLines", 64, 48, W, H, Lines, 1, 6, SingleBuffered | Covered, nullptr, nullptr},
    {"CoveredFrontWideLines", 64, 48, W, H, WideLines, 1, 3, SingleBuffered | Covered, nullptr, nullptr},
    {"EvalFillPatch", 64, 48, W, H, EvalFillPatch, 1, 6, 0, nullptr, nullptr},
    {"EvalFillPatchCullFront", 64, 48, W, H, EvalFillPatchCullFront, 1, 6, 0, nullptr, nullptr},
    {"EvalPointMeshes", 64, 48, W, H, EvalPointMeshes, 1, 3, 0, nullptr, nullptr},
    {"Rectangles", 64, 48, W, H, Rectangles, 1, 3, 0, nullptr, nullptr},
    {"TextureImagesAndCopies", 64, 48, W, H, TextureImagesAndCopies, 1, 3, 0, nullptr, nullptr},
    {"TextureCopiesPastTheWindow", 64, 48, W, H, TextureCopiesPastTheWindow, 1, 3, 0, nullptr, nullptr},
    {"ArrayDraws", 64, 48, W, H, ArrayDraws, 1, 3, 0, nullptr, nullptr},
    {"ArrayModes", 64, 48, W, H, ArrayModes, 1, 3, 0, nullptr, nullptr},
    {"LitArraySphere", 64, 48, W, H, LitArraySphere, 1, 6, 0, nullptr, nullptr},
    {"ClippedArrayFloor", 64, 48, W, H, ClippedArrayFloor, 1, 3, 0, nullptr, nullptr},
    {"ColorArrayTypes", 64, 48, W, H, ColorArrayTypes, 1, 3, Blends, nullptr, nullptr},
    {"DrawPixelsZoomed", 64, 48, W, H, DrawPixelsZoomed, 1, 3, PixelsOnly, nullptr, nullptr},
    {"ReadPixelsBack", 64, 48, W, H, ReadPixelsBack, 1, 3, 0, nullptr, nullptr},
    {"CopyPixelsOverlap", 64, 48, W, H, CopyPixelsOverlap, 1, 3, 0, nullptr, nullptr},
    {"Bitmaps", 64, 48, W, H, Bitmaps, 1, 3, PixelsOnly, nullptr, nullptr},
    {"ArrayLineModes", 64, 48, W, H, ArrayLineModes, 1, 3, 0, nullptr, nullptr},
    {"LockedArrays", 64, 48, W, H, LockedArrays, 1, 3, 0, nullptr, nullptr},
    {"AccumulatedJitter", 64, 48, W, H, AccumulatedJitter, 1, 6, Accumulation, NoAccumulation, NoAccumulation},
    {"TextureNearestWrap", 64, 48, W, H, TextureNearestWrap, 1, 3, 0, nullptr, nullptr},
    {"TextureLinearModulate", 64, 48, W, H, TextureLinearModulate, 1, 6, 0, nullptr, nullptr},
    {"TextureMipmapLevels", 64, 48, W, H, TextureMipmapLevels, 1, 6, Textured, nullptr, nullptr},
    {"TexturePerspective", 64, 48, W, H, TexturePerspective, 1, 3, 0, nullptr, nullptr},
    {"TextureEnvironments", 64, 48, W, H, TextureEnvironments, 1, 6, 0, nullptr, nullptr},
    {"PerspectiveTexturedQuad", 64, 48, W, H, PerspectiveTexturedQuad, 1, 6, 0, nullptr, nullptr},
    {"PerspectiveTexturedLines", 64, 48, W, H, PerspectiveTexturedLines, 1, 6, Textured, nullptr, nullptr},
    {"MipmappedFloor", 64, 48, W, H, MipmappedFloor, 1, 9, Textured, nullptr, nullptr},
};

inline const Scene* Find(const char* name) {
    for (const Scene& s : Table)
        if (!__builtin_strcmp(s.name, name)) return &s;
    return nullptr;
}

}  // namespace scenes
