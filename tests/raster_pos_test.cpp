// The raster position and glRect through the front library: every form of
// glRasterPos against the position worked out from the matrices and the
// viewport, the clip test (an invalid position keeps the old window
// coordinates and colour), the latched colour and texture coordinates, the
// lit colour and generated coordinates, and the pixels of glRect's forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "include/gl_enums.h"
#include "tests/scene_window.h"

namespace {

// Half the viewport is 128, so with identity matrices a clip coordinate c lands at window 128 (c +
// 1). The two offsets place the window on the screen, and LitPixels adds them back when it reads
// the screen image.
const int WindowX = 64, WindowY = 48, Size = 256;

// Each row gives the return type, the name without its gl prefix and the parameter list. A test
// that needs another GL call needs a row here; the wgl calls in SetUp are on the same object but
// are not rows of this list.
#define RASTER_ENTRIES(X)                                                        \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, CullFace, (GLenum))                                                  \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, Clear, (GLbitfield))                                                 \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, DepthRange, (GLclampd, GLclampd))                                    \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Translatef, (GLfloat, GLfloat, GLfloat))                             \
    X(void, ClipPlane, (GLenum, const GLdouble*))                                \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Normal3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, TexCoord4f, (GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, Vertex2f, (GLfloat, GLfloat))                                        \
    X(void, TexGeni, (GLenum, GLenum, GLint))                                    \
    X(void, TexGenfv, (GLenum, GLenum, const GLfloat*))                          \
    X(void, RasterPos2d, (GLdouble, GLdouble))                                   \
    X(void, RasterPos2f, (GLfloat, GLfloat))                                     \
    X(void, RasterPos2i, (GLint, GLint))                                         \
    X(void, RasterPos2s, (GLshort, GLshort))                                     \
    X(void, RasterPos3d, (GLdouble, GLdouble, GLdouble))                         \
    X(void, RasterPos3f, (GLfloat, GLfloat, GLfloat))                            \
    X(void, RasterPos3i, (GLint, GLint, GLint))                                  \
    X(void, RasterPos3s, (GLshort, GLshort, GLshort))                            \
    X(void, RasterPos4d, (GLdouble, GLdouble, GLdouble, GLdouble))               \
    X(void, RasterPos4f, (GLfloat, GLfloat, GLfloat, GLfloat))                   \
    X(void, RasterPos4i, (GLint, GLint, GLint, GLint))                           \
    X(void, RasterPos4s, (GLshort, GLshort, GLshort, GLshort))                   \
    X(void, RasterPos2dv, (const GLdouble*))                                     \
    X(void, RasterPos2fv, (const GLfloat*))                                      \
    X(void, RasterPos2iv, (const GLint*))                                        \
    X(void, RasterPos2sv, (const GLshort*))                                      \
    X(void, RasterPos3dv, (const GLdouble*))                                     \
    X(void, RasterPos3fv, (const GLfloat*))                                      \
    X(void, RasterPos3iv, (const GLint*))                                        \
    X(void, RasterPos3sv, (const GLshort*))                                      \
    X(void, RasterPos4dv, (const GLdouble*))                                     \
    X(void, RasterPos4fv, (const GLfloat*))                                      \
    X(void, RasterPos4iv, (const GLint*))                                        \
    X(void, RasterPos4sv, (const GLshort*))                                      \
    X(void, Rectd, (GLdouble, GLdouble, GLdouble, GLdouble))                     \
    X(void, Rectf, (GLfloat, GLfloat, GLfloat, GLfloat))                         \
    X(void, Recti, (GLint, GLint, GLint, GLint))                                 \
    X(void, Rects, (GLshort, GLshort, GLshort, GLshort))                         \
    X(void, Rectdv, (const GLdouble*, const GLdouble*))                          \
    X(void, Rectfv, (const GLfloat*, const GLfloat*))                            \
    X(void, Rectiv, (const GLint*, const GLint*))                                \
    X(void, Rectsv, (const GLshort*, const GLshort*))                            \
    X(void, GetFloatv, (GLenum, GLfloat*))                                       \
    X(void, GetIntegerv, (GLenum, GLint*))

DECLARE_FRONT_LIBRARY(Gl, RASTER_ENTRIES)

struct Vec4 {
    // Passed straight to glGetFloatv, so it must hold the four floats that the position, colour
    // and texture coordinate queries write. For a position these are window x, y and z, then the
    // clip w.
    float v[4];
};

// Public: the case tables call the helpers from lambdas.
class RasterPos : public ::testing::Test, public SceneWindow<Gl> {
public:
    // The scene has to be open before the context is made, because dc comes from it. A fatal
    // failure here makes googletest skip the test body. The matrices stay at their initial
    // identity, so a test that does not call WindowSpace places its points directly in clip
    // coordinates.
    void SetUp() override {
        OpenScene(WindowX, WindowY, Size, Size);
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gl.Viewport(0, 0, Size, Size);
    }
    // googletest calls this even when an assertion in SetUp failed, so it can run without a
    // current context.
    void TearDown() override { CloseScene(); }

    // Window x and y are object x and y, window z is (1 - z) / 2.
    void WindowSpace() {
        // glOrtho multiplies the current matrix, hence the identity first. Object x 12 becomes
        // clip 12 / 128 - 1 = -0.90625 and window 128 * 0.09375 = 12. The modelview matrix is left
        // selected, which a later glTranslatef relies on.
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, Size, 0.0, Size, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }
    // The -9 filler shows up in a comparison if a query writes too little.
    // GL_CURRENT_RASTER_DISTANCE is a single value, so only v[0] means anything for it.
    Vec4 Floats(GLenum name) {
        Vec4 r{{-9, -9, -9, -9}};
        gl.GetFloatv(name, r.v);
        return r;
    }
    // Starting from -1 makes a query that writes nothing count as not valid.
    bool Valid() {
        GLint v = -1;
        gl.GetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &v);
        return v == 1;
    }
};

// The tolerance is absolute and applies to each component. The checks are not fatal, so one call
// can report several wrong components.
void ExpectVec(const Vec4& got, const Vec4& want, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.v[i], want.v[i], tolerance) << what << " component " << i;
}

TEST_F(RasterPos, EveryFormTransformsItsCoordinates) {
    WindowSpace();
    // Under the ortho view clip = (x / 128 - w, y / 128 - w, -z, w), so window
    // x = 128 (clip x / w + 1) = x / w and z = (1 - z / w) / 2.
    static const GLdouble d2[2] = {12, 34}, d3[3] = {12, 34, 0.5}, d4[4] = {24, 68, 1, 2};
    // The arrays are static so that the lambdas in the table can read them without a capture.
    static const GLfloat f2[2] = {12, 34}, f3[3] = {12, 34, 0.5f}, f4[4] = {24, 68, 1, 2};
    // An integer cannot carry the z of 0.5 used by the floating forms, so these take -1: window z
    // is (1 + 1) / 2 = 1, exactly on the far plane, which still counts as inside.
    static const GLint i2[2] = {12, 34}, i3[3] = {12, 34, -1}, i4[4] = {24, 68, 1, 2};
    static const GLshort s2[2] = {12, 34}, s3[3] = {12, 34, -1}, s4[4] = {24, 68, 1, 2};
    // For the four-component forms x is 24 / 2 = 12, y is 68 / 2 = 34 and z is (1 - 1 / 2) / 2 =
    // 0.25. The w of 2 is reported as it stands, not divided out.
    const Vec4 two{{12, 34, 0.5f, 1}}, threeHalf{{12, 34, 0.25f, 1}}, threeBack{{12, 34, 1.0f, 1}},
        four{{12, 34, 0.25f, 2}};
    struct Case {
        const char* what;
        std::function<void(Gl&)> call;
        Vec4 want;
    } cases[] = {
        {"2d", [](Gl& g) { g.RasterPos2d(12, 34); }, two},
        {"2f", [](Gl& g) { g.RasterPos2f(12, 34); }, two},
        {"2i", [](Gl& g) { g.RasterPos2i(12, 34); }, two},
        {"2s", [](Gl& g) { g.RasterPos2s(12, 34); }, two},
        {"3d", [](Gl& g) { g.RasterPos3d(12, 34, 0.5); }, threeHalf},
        {"3f", [](Gl& g) { g.RasterPos3f(12, 34, 0.5f); }, threeHalf},
        {"3i", [](Gl& g) { g.RasterPos3i(12, 34, -1); }, threeBack},
        {"3s", [](Gl& g) { g.RasterPos3s(12, 34, -1); }, threeBack},
        {"4d", [](Gl& g) { g.RasterPos4d(24, 68, 1, 2); }, four},
        {"4f", [](Gl& g) { g.RasterPos4f(24, 68, 1, 2); }, four},
        {"4i", [](Gl& g) { g.RasterPos4i(24, 68, 1, 2); }, four},
        {"4s", [](Gl& g) { g.RasterPos4s(24, 68, 1, 2); }, four},
        {"2dv", [](Gl& g) { g.RasterPos2dv(d2); }, two},
        {"2fv", [](Gl& g) { g.RasterPos2fv(f2); }, two},
        {"2iv", [](Gl& g) { g.RasterPos2iv(i2); }, two},
        {"2sv", [](Gl& g) { g.RasterPos2sv(s2); }, two},
        {"3dv", [](Gl& g) { g.RasterPos3dv(d3); }, threeHalf},
        {"3fv", [](Gl& g) { g.RasterPos3fv(f3); }, threeHalf},
        {"3iv", [](Gl& g) { g.RasterPos3iv(i3); }, threeBack},
        {"3sv", [](Gl& g) { g.RasterPos3sv(s3); }, threeBack},
        {"4dv", [](Gl& g) { g.RasterPos4dv(d4); }, four},
        {"4fv", [](Gl& g) { g.RasterPos4fv(f4); }, four},
        {"4iv", [](Gl& g) { g.RasterPos4iv(i4); }, four},
        {"4sv", [](Gl& g) { g.RasterPos4sv(s4); }, four},
    };
    for (const Case& c : cases) {
        // Neighbouring cases expect the same result, so the position is moved away first. A form
        // that did nothing would otherwise pass on what the case before it left.
        gl.RasterPos2f(100, 100);
        c.call(gl);
        EXPECT_TRUE(Valid()) << c.what;
        ExpectVec(Floats(GL_CURRENT_RASTER_POSITION), c.want, 1e-4f, c.what);
    }
    // The modelview matrix moves it too, and the depth range maps its z.
    gl.Translatef(5, -4, 0);
    // Object z 0.5 has depth 0.25 in the default range; mapped to 0.5..1 it becomes 0.5 + 0.25 *
    // 0.5 = 0.625. The translation turns (12, 34) into (17, 30).
    gl.DepthRange(0.5, 1.0);
    gl.RasterPos3f(12, 34, 0.5f);
    ExpectVec(Floats(GL_CURRENT_RASTER_POSITION), Vec4{{17, 30, 0.625f, 1}}, 1e-4f, "translated");
    // GL keeps an error flag until it is read, so this one check covers the calls of the whole
    // test, without telling which of them failed.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RasterPos, LatchesTheCurrentColourAndTextureCoordinates) {
    // Identity matrices: (0, 0) is the viewport's centre, mid-depth.
    gl.Color4f(0.25f, 0.5f, 0.75f, 0.125f);
    gl.TexCoord4f(0.5f, 0.25f, 2.0f, 1.0f);
    // The colour and texture coordinates must be set before this call, since it copies the values
    // current at that moment.
    gl.RasterPos2f(0, 0);
    EXPECT_TRUE(Valid());
    ExpectVec(Floats(GL_CURRENT_RASTER_POSITION), Vec4{{128, 128, 0.5f, 1}}, 1e-4f, "position");
    ExpectVec(Floats(GL_CURRENT_RASTER_COLOR), Vec4{{0.25f, 0.5f, 0.75f, 0.125f}}, 1e-5f, "colour");
    ExpectVec(Floats(GL_CURRENT_RASTER_TEXTURE_COORDS), Vec4{{0.5f, 0.25f, 2.0f, 1.0f}}, 1e-6f, "texture");
    // A later current colour does not reach the raster position by itself.
    gl.Color4f(1, 1, 1, 1);
    ExpectVec(Floats(GL_CURRENT_RASTER_COLOR), Vec4{{0.25f, 0.5f, 0.75f, 0.125f}}, 1e-5f, "colour kept");
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RasterPos, AnInvalidPositionKeepsTheOldWindowCoordinatesAndColour) {
    // A point is kept when its dot product with the plane is not negative, here -x >= 0. The plane
    // is transformed by the modelview matrix in force at glClipPlane, which is the identity in
    // this test.
    const GLdouble keepLeft[4] = {-1, 0, 0, 0};  // x <= 0
    struct Case {
        const char* what;
        std::function<void(Gl&)> place;
        // Also selects the expected colour in the loop: the new one for a valid position, the old
        // one otherwise.
        bool valid;
        // For a refused position this is the starting point (64, 192) that the loop sets before
        // each case.
        Vec4 position;
    } cases[] = {
        {"on the right clip plane", [](Gl& g) { g.RasterPos2f(1, 0); }, true, Vec4{{256, 128, 0.5f, 1}}},
        {"on the far plane", [](Gl& g) { g.RasterPos3f(0, 0, 1); }, true, Vec4{{128, 128, 1, 1}}},
        {"just right of it", [](Gl& g) { g.RasterPos2f(1.001f, 0); }, false, Vec4{{64, 192, 0.5f, 1}}},
        {"below", [](Gl& g) { g.RasterPos2f(0, -1.5f); }, false, Vec4{{64, 192, 0.5f, 1}}},
        {"behind the eye", [](Gl& g) { g.RasterPos4f(0, 0, 0, -1); }, false, Vec4{{64, 192, 0.5f, 1}}},
        {"on the wrong side of a user plane",
         [&](Gl& g) {
             g.ClipPlane(GL_CLIP_PLANE0, keepLeft);
             g.Enable(GL_CLIP_PLANE0);
             // The dot product is -0.25, so the point is clipped although it lies well inside the
             // view volume.
             g.RasterPos2f(0.25f, 0);
             // Validity was settled when the position was placed, so disabling the plane now does
             // not change what the loop reads, and the next case starts without it.
             g.Disable(GL_CLIP_PLANE0);
         },
         false, Vec4{{64, 192, 0.5f, 1}}},
        {"on the kept side of a user plane",
         [&](Gl& g) {
             g.ClipPlane(GL_CLIP_PLANE0, keepLeft);
             g.Enable(GL_CLIP_PLANE0);
             // The dot product is 0.25, so the point is kept, at window x 128 * (1 - 0.25) = 96.
             g.RasterPos2f(-0.25f, 0);
             g.Disable(GL_CLIP_PLANE0);
         },
         true, Vec4{{96, 128, 0.5f, 1}}},
    };
    for (const Case& c : cases) {
        gl.Color3f(0.5f, 0.25f, 1.0f);
        gl.RasterPos2f(-0.5f, 0.5f);  // (64, 192)
        // Fatal, because the refused cases are judged against this position and mean nothing if it
        // was not taken.
        ASSERT_TRUE(Valid());
        // The colour changes between the two placements, so the raster colour tells whether the
        // second one was latched.
        gl.Color3f(0.0f, 1.0f, 0.0f);
        c.place(gl);
        EXPECT_EQ(Valid(), c.valid) << c.what;
        ExpectVec(Floats(GL_CURRENT_RASTER_POSITION), c.position, 1e-4f, c.what);
        // glColor3f sets alpha to 1, hence the last component in both.
        const Vec4 color = c.valid ? Vec4{{0, 1, 0, 1}} : Vec4{{0.5f, 0.25f, 1, 1}};
        ExpectVec(Floats(GL_CURRENT_RASTER_COLOR), color, 1e-5f, c.what);
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RasterPos, LightingAndTextureGenerationComplete) {
    // Light 0 by default: white, directional along +z; the default material
    // (ambient 0.2, diffuse 0.8) under the scene ambient 0.2 gives
    // 0.2 * 0.2 + 0.8 * (n . l), alpha the diffuse alpha 1.
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    // The normal has unit length (0.36 + 0.64 = 1) and n . l is its z, 0.8, so each channel is
    // 0.04 + 0.8 * 0.8 = 0.68.
    gl.Normal3f(0.0f, 0.6f, 0.8f);
    // Colour material is off, so lighting ignores this colour and its alpha of 0.5. It appears
    // only in the unlit check below.
    gl.Color4f(0.1f, 0.1f, 0.1f, 0.5f);
    gl.RasterPos2f(0, 0);
    ExpectVec(Floats(GL_CURRENT_RASTER_COLOR), Vec4{{0.68f, 0.68f, 0.68f, 1.0f}}, 1e-4f, "lit");
    gl.Disable(GL_LIGHTING);
    // The raster colour is latched, so the position has to be set again before the change of
    // lighting shows.
    gl.RasterPos2f(0, 0);
    ExpectVec(Floats(GL_CURRENT_RASTER_COLOR), Vec4{{0.1f, 0.1f, 0.1f, 0.5f}}, 1e-5f, "unlit");

    // s from the object plane (0, 2, 0, 0.5) at object y 0.5.
    const GLfloat plane[4] = {0, 2, 0, 0.5f};
    gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    gl.TexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    gl.Enable(GL_TEXTURE_GEN_S);
    // Only s is generated: 2 * 0.5 + 0.5 * 1 = 1.5 replaces the 0.25 given here, while t, r and q
    // pass through.
    gl.TexCoord4f(0.25f, 0.75f, 0.0f, 1.0f);
    gl.RasterPos2f(0.25f, 0.5f);
    ExpectVec(Floats(GL_CURRENT_RASTER_TEXTURE_COORDS), Vec4{{1.5f, 0.75f, 0.0f, 1.0f}}, 1e-5f, "generated");
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RasterPos, TheDistanceFromTheEyeIsPositive) {
    gl.MatrixMode(GL_PROJECTION);
    // Multiplies the identity of a fresh context. The view volume runs from eye z -1 to -10, so
    // the points at -3 and -7.5 are both inside it.
    gl.Ortho(-1, 1, -1, 1, 1, 10);
    gl.MatrixMode(GL_MODELVIEW);
    gl.Translatef(0, 0, -3);
    gl.RasterPos3f(0, 0, 0);
    ASSERT_TRUE(Valid());
    // The point sits on the eye's axis, where the true distance and the absolute eye z agree, so
    // either way of computing it gives 3.
    EXPECT_NEAR(Floats(GL_CURRENT_RASTER_DISTANCE).v[0], 3.0f, 1e-5f);
    gl.RasterPos3f(0, 0, -4.5f);
    EXPECT_NEAR(Floats(GL_CURRENT_RASTER_DISTANCE).v[0], 7.5f, 1e-5f);
}

TEST_F(RasterPos, RefusedInsideBeginEnd) {
    // Window (192, 192), distinct from the centre (128, 128) that the refused call would give.
    gl.RasterPos2f(0.5f, 0.5f);
    gl.Begin(GL_POINTS);
    gl.RasterPos2f(0, 0);
    gl.End();
    // Read after glEnd, because glGetError is itself not allowed between glBegin and glEnd.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    ExpectVec(Floats(GL_CURRENT_RASTER_POSITION), Vec4{{192, 192, 0.5f, 1}}, 1e-4f, "unchanged");
}

using PixelSet = std::set<std::pair<int, int>>;

// The lit pixels of the window, x and y from its bottom left.
PixelSet LitPixels(const platform::ScreenImage& screen) {
    // Any nonzero colour counts as lit, so the window must have been cleared to black. The screen
    // image has its top row first: y 0 is read from row WindowY + 255. The mask drops the byte
    // above the colour.
    PixelSet lit;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (screen.At(WindowX + x, WindowY + Size - 1 - y) & 0xFFFFFF) lit.insert({x, y});
    return lit;
}

// Integer corners: the pixels whose centres lie inside.
void AddRect(PixelSet& s, int x1, int y1, int x2, int y2) {
    // The ranges are half open: corners (1, 1) and (3, 4) give x 1..2 and y 1..3, six pixels. The
    // corners may come in either order.
    for (int y = std::min(y1, y2); y < std::max(y1, y2); ++y)
        for (int x = std::min(x1, x2); x < std::max(x1, x2); ++x) s.insert({x, y});
}

TEST_F(RasterPos, EveryRectFormDrawsItsRectangle) {
    // Makes one object unit one pixel, so the integer corners fall on pixel edges and no pixel
    // centre lies on a boundary.
    WindowSpace();
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Color3f(1, 1, 1);
    const GLdouble d1[2] = {10, 140}, d2[2] = {30, 150};
    const GLfloat f1[2] = {40, 140}, f2[2] = {60, 150};
    const GLint i1[2] = {70, 140}, i2[2] = {90, 150};
    const GLshort s1[2] = {100, 140}, s2[2] = {120, 150};
    gl.Recti(1, 1, 3, 4);
    gl.Rectd(10, 10, 30, 20);
    gl.Rectf(40, 10, 60, 20);
    gl.Rects(100, 10, 120, 20);
    gl.Rectdv(d1, d2);
    gl.Rectfv(f1, f2);
    gl.Rectiv(i1, i2);
    gl.Rectsv(s1, s2);
    // Both corners swapped: still counter-clockwise. x alone swapped: clockwise, still drawn.
    gl.Recti(200, 60, 180, 40);
    gl.Recti(200, 70, 180, 90);
    // Refused inside glBegin/glEnd.
    gl.Begin(GL_TRIANGLES);
    // This area is left out of the expected set, so a rectangle drawn in spite of the error shows
    // up as extra pixels.
    gl.Recti(150, 150, 170, 170);
    gl.End();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Clockwise corners are a back face.
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    // glRect goes from (x1, y1) to (x2, y1), (x2, y2) and (x1, y2). Here that is left, up, right:
    // clockwise, so it is culled and has no entry below.
    gl.Recti(230, 40, 210, 60);
    // Left, down, right is counter-clockwise, a front face, so this one is drawn.
    gl.Recti(230, 100, 210, 80);
    gl.Disable(GL_CULL_FACE);
    PixelSet want;
    AddRect(want, 1, 1, 3, 4);
    AddRect(want, 10, 10, 30, 20);
    AddRect(want, 40, 10, 60, 20);
    AddRect(want, 100, 10, 120, 20);
    AddRect(want, 10, 140, 30, 150);
    AddRect(want, 40, 140, 60, 150);
    AddRect(want, 70, 140, 90, 150);
    AddRect(want, 100, 140, 120, 150);
    AddRect(want, 180, 40, 200, 60);
    AddRect(want, 180, 70, 200, 90);
    AddRect(want, 210, 80, 230, 100);
    const PixelSet got = LitPixels(SwapAndReadScreen());
    // The rectangles do not overlap, so the expected count is the sum of their areas: 6 + 7 * 200
    // + 3 * 400 = 2606. The loops below then name each missing or extra pixel.
    EXPECT_EQ(got.size(), want.size());
    for (const auto& p : want) EXPECT_TRUE(got.count(p)) << "missing " << p.first << "," << p.second;
    for (const auto& p : got) EXPECT_TRUE(want.count(p)) << "extra " << p.first << "," << p.second;
}

}  // namespace
