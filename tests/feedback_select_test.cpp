// Feedback and selection through the front library: the token streams of
// points, lines, polygons in their three polygon modes and pass-through
// tokens in every feedback type, worked out here from the OpenGL feedback
// rules; truncation at the buffer's end; hit records of a table of scenes,
// their overflow, the name-stack errors and the mode and buffer errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "raster/feedback_select.h"
#include "tests/scene_window.h"

namespace {

// The viewport and the ortho volume both span 0 to Size, so one object unit is one pixel. This
// lets the expected window x and y be copied straight from the vertex; changing one span without
// the other breaks that.
const int Size = 256;

// Each row gives return type, entry name without its gl prefix, and parameter list. A test reaches
// the entry as gl.Name, so a newly used GL function needs a row here first.
#define FEEDBACK_ENTRIES(X)                                                      \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, CullFace, (GLenum))                                                  \
    X(void, FrontFace, (GLenum))                                                 \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, ShadeModel, (GLenum))                                                \
    X(void, PolygonMode, (GLenum, GLenum))                                       \
    X(void, EdgeFlag, (GLboolean))                                               \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, TexCoord4f, (GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, RasterPos3f, (GLfloat, GLfloat, GLfloat))                            \
    X(void, Rectf, (GLfloat, GLfloat, GLfloat, GLfloat))                         \
    X(void, TexGeni, (GLenum, GLenum, GLint))                                    \
    X(void, TexGenfv, (GLenum, GLenum, const GLfloat*))                          \
    X(GLint, RenderMode, (GLenum))                                               \
    X(void, FeedbackBuffer, (GLsizei, GLenum, GLfloat*))                         \
    X(void, SelectBuffer, (GLsizei, GLuint*))                                    \
    X(void, PassThrough, (GLfloat))                                              \
    X(void, InitNames, ())                                                       \
    X(void, PushName, (GLuint))                                                  \
    X(void, PopName, ())                                                         \
    X(void, LoadName, (GLuint))                                                  \
    X(void, GetIntegerv, (GLenum, GLint*))                                       \
    X(void, GetPointerv, (GLenum, GLvoid**))

DECLARE_FRONT_LIBRARY(Gl, FEEDBACK_ENTRIES)

constexpr float PassThroughToken = 1792.0f, PointToken = 1793.0f, LineToken = 1794.0f, PolygonToken = 1795.0f,
                LineResetToken = 1799.0f;

// A vertex as the application gives it; the ortho view below makes window
// x and y the object's, window z (1 - z) / 2 and clip w 1.
struct V {
    // Object coordinates. For z, the expected window depths are A 0.5, B 0.25, C 0.75 and D 0.375.
    float x, y, z;
    // Components stay within 0 to 1, so clamping cannot alter them on the way to the stream.
    float color[4];
    float tex[4];
};

// A, B, C wind counter-clockwise with y up, and the face, culling and polygon mode cases depend on
// it. The coordinates are exact binary fractions, so no rounding comes in from the literals.
const V A{10.0f, 20.0f, 0.0f, {0.25f, 0.5f, 0.75f, 1.0f}, {0.125f, 0.25f, 0.5f, 1.0f}};
const V B{100.5f, 30.0f, 0.5f, {1.0f, 0.0f, 0.5f, 0.25f}, {0.5f, 0.75f, 0.0f, 1.0f}};
// The q of 2 checks that texture coordinates are written as given and not divided by q.
const V C{40.0f, 200.25f, -0.5f, {0.0f, 1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.25f, 2.0f}};
// D lies so that A, B, D, C in that order form a convex counter-clockwise quad; it also serves as
// the far corner of the rectangle.
const V D{120.0f, 180.0f, 0.25f, {0.5f, 0.5f, 1.0f, 0.75f}, {0.25f, 0.5f, 0.75f, 1.0f}};

// The values the feedback type writes for v, shown with the given colour.
void AppendVertex(std::vector<float>& out, GLenum type, const V& v, const float* color) {
    // The layouts nest, so each return ends the vertex for one type: 2 values for GL_2D, 3 for
    // GL_3D, 7 for GL_3D_COLOR, 11 for GL_3D_COLOR_TEXTURE and 12 for GL_4D_COLOR_TEXTURE.
    out.push_back(v.x);
    out.push_back(v.y);
    if (type == GL_2D) return;
    // The ortho view has near -1 and far 1, which flips z: object z 0.5 becomes -0.5 after
    // projection and 0.25 in the window.
    out.push_back((1.0f - v.z) * 0.5f);
    // Clip w belongs between z and the colour, so it has to be pushed before the colour loop.
    if (type == GL_4D_COLOR_TEXTURE) out.push_back(1.0f);
    if (type == GL_3D) return;
    // The colour comes from the parameter and not from v, so that flat shading can show another
    // vertex's colour while position and texture stay v's own.
    for (int i = 0; i < 4; ++i) out.push_back(color[i]);
    if (type == GL_3D_COLOR) return;
    for (int i = 0; i < 4; ++i) out.push_back(v.tex[i]);
}
void AppendVertex(std::vector<float>& out, GLenum type, const V& v) { AppendVertex(out, type, v, v.color); }

// Public: the case tables call the helpers from lambdas.
class FeedbackSelect : public ::testing::Test, public SceneWindow<Gl> {
public:
    void SetUp() override {
        OpenScene(64, 48, Size, Size);
        context = gl.wglCreateContext(dc);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // current context.
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gl.Viewport(0, 0, Size, Size);
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, Size, 0.0, Size, -1.0, 1.0);
        // The modelview matrix is left current and identity, so object coordinates reach the
        // projection unchanged.
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }
    void TearDown() override { CloseScene(); }

    // Colour and texture coordinates go first because glVertex takes the current values at the
    // moment it is called.
    void Send(const V& v) {
        gl.Color4f(v.color[0], v.color[1], v.color[2], v.color[3]);
        gl.TexCoord4f(v.tex[0], v.tex[1], v.tex[2], v.tex[3]);
        gl.Vertex3f(v.x, v.y, v.z);
    }
    // Emits one whole glBegin/glEnd pair. State that must change between two vertices, such as the
    // edge flag, needs a hand-written pair around Send instead.
    void Draw(GLenum mode, std::initializer_list<V> vertices) {
        gl.Begin(mode);
        for (const V& v : vertices) Send(v);
        gl.End();
    }
    GLint Integer(GLenum name) {
        // An unlikely start value, so a query that is refused and writes nothing does not pass for
        // a real 0.
        GLint value = -12345;
        gl.GetIntegerv(name, &value);
        return value;
    }
    // Runs draw in feedback mode; the values written, or the count
    // glRenderMode returned when it is not their number.
    std::vector<float> Feedback(GLenum type, const std::function<void()>& draw, GLint* returned = nullptr) {
        // Large enough that the streams drawn through this helper never overflow; the longest, a
        // triangle's three edges in the 12-value type, needs 75 values.
        std::vector<float> buffer(4096, -7.0f);
        // The buffer has to be set before the mode is entered: without one GL_FEEDBACK is refused,
        // and once in feedback mode this call is itself refused.
        gl.FeedbackBuffer(static_cast<GLsizei>(buffer.size()), type, buffer.data());
        // The return value describes the mode being left. That is GL_RENDER here, which has no
        // count, so 0 is expected.
        EXPECT_EQ(gl.RenderMode(GL_FEEDBACK), 0);
        draw();
        // Leaving feedback mode yields the number of values written, or -1 after an overflow. It
        // also ends writing to the buffer before the vector is cut and handed back.
        const GLint n = gl.RenderMode(GL_RENDER);
        if (returned) *returned = n;
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        // An overflow's -1 becomes an empty vector, which then shows up as a size mismatch in
        // ExpectValues.
        buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return buffer;
    }
};

void ExpectValues(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    // The size must agree before the loop indexes got by want's length. A failure returns from
    // this helper alone, so the caller goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << what;
    // For values above 128 neighbouring floats are more than 1e-5 apart, so C's y of 200.25 and
    // the tokens must in effect match exactly; the tolerance helps small values such as depths.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " value " << i;
}

const GLenum FeedbackTypes[] = {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE};

// Prints the distance from GL_2D and not the enum itself: GL_3D_COLOR reads as "type 0x2 ".
std::string TypeName(GLenum type) { return "type 0x" + std::to_string(type - GL_2D) + " "; }

// Every case runs in all five feedback types on the same context. The draw half issues GL calls
// through the fixture, and the expect half builds the stream by hand for the same type.
TEST_F(FeedbackSelect, TokenStreamsInEveryFeedbackType) {
    struct Case {
        const char* what;
        std::function<void(FeedbackSelect&)> draw;
        std::function<void(std::vector<float>&, GLenum)> expect;
    } cases[] = {
        {"points",
         [](FeedbackSelect& t) { t.Draw(GL_POINTS, {A, B}); },
         [](std::vector<float>& e, GLenum type) {
             // In GL_2D this gives 1793, 10, 20 and then 1793, 100.5, 30.
             e.push_back(PointToken), AppendVertex(e, type, A);
             e.push_back(PointToken), AppendVertex(e, type, B);
         }},
        // A strip resets the stipple once, at its start.
        {"line strip",
         [](FeedbackSelect& t) { t.Draw(GL_LINE_STRIP, {A, B, C}); },
         [](std::vector<float>& e, GLenum type) {
             // The shared vertex B is written twice, as the end of one segment and the start of
             // the next, because every line token carries both of its ends.
             e.push_back(LineResetToken), AppendVertex(e, type, A), AppendVertex(e, type, B);
             e.push_back(LineToken), AppendVertex(e, type, B), AppendVertex(e, type, C);
         }},
        // Separate lines reset it at every segment.
        {"lines",
         [](FeedbackSelect& t) { t.Draw(GL_LINES, {A, B, C, A}); },
         [](std::vector<float>& e, GLenum type) {
             e.push_back(LineResetToken), AppendVertex(e, type, A), AppendVertex(e, type, B);
             e.push_back(LineResetToken), AppendVertex(e, type, C), AppendVertex(e, type, A);
         }},
        {"line loop",
         [](FeedbackSelect& t) { t.Draw(GL_LINE_LOOP, {A, B, C}); },
         [](std::vector<float>& e, GLenum type) {
             e.push_back(LineResetToken), AppendVertex(e, type, A), AppendVertex(e, type, B);
             e.push_back(LineToken), AppendVertex(e, type, B), AppendVertex(e, type, C);
             // The closing edge runs from the last vertex back to the first and continues the
             // stipple, so it has the plain token.
             e.push_back(LineToken), AppendVertex(e, type, C), AppendVertex(e, type, A);
         }},
        // A flat line shows the colour of its second vertex.
        {"flat line",
         [](FeedbackSelect& t) {
             t.gl.ShadeModel(GL_FLAT);
             t.Draw(GL_LINES, {A, B});
         },
         [](std::vector<float>& e, GLenum type) {
             // The first vertex takes B's colour but keeps its own position and texture
             // coordinates; B already carries the right colour.
             e.push_back(LineResetToken), AppendVertex(e, type, A, B.color), AppendVertex(e, type, B);
         }},
        {"filled triangle",
         [](FeedbackSelect& t) { t.Draw(GL_TRIANGLES, {A, B, C}); },
         [](std::vector<float>& e, GLenum type) {
             // The polygon token is followed by the vertex count as a float, then the vertices. In
             // GL_3D that makes 2 + 3 * 3 = 11 values.
             e.push_back(PolygonToken), e.push_back(3.0f);
             AppendVertex(e, type, A), AppendVertex(e, type, B), AppendVertex(e, type, C);
         }},
        // A flat triangle shows its last vertex's colour at every vertex.
        {"flat filled triangle",
         [](FeedbackSelect& t) {
             t.gl.ShadeModel(GL_FLAT);
             t.Draw(GL_TRIANGLES, {A, B, C});
         },
         [](std::vector<float>& e, GLenum type) {
             e.push_back(PolygonToken), e.push_back(3.0f);
             AppendVertex(e, type, A, C.color), AppendVertex(e, type, B, C.color), AppendVertex(e, type, C);
         }},
        // Outlined: the edges in order, the stipple reset at the polygon's start.
        {"triangle in line mode",
         [](FeedbackSelect& t) {
             t.gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
             t.Draw(GL_TRIANGLES, {A, B, C});
         },
         [](std::vector<float>& e, GLenum type) {
             e.push_back(LineResetToken), AppendVertex(e, type, A), AppendVertex(e, type, B);
             e.push_back(LineToken), AppendVertex(e, type, B), AppendVertex(e, type, C);
             e.push_back(LineToken), AppendVertex(e, type, C), AppendVertex(e, type, A);
         }},
        // An edge flag of 0 drops the edge (and the point) that starts at its vertex.
        {"triangle in line mode with a hidden edge",
         [](FeedbackSelect& t) {
             t.gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
             t.gl.Begin(GL_TRIANGLES);
             t.Send(A);
             // The flag is taken along with the next vertex, so setting it before B hides the edge
             // from B to C.
             t.gl.EdgeFlag(GL_FALSE);
             t.Send(B);
             // Without this the edge from C to A would vanish too, and the flag would leak into
             // the following runs, since the loop's clean-up does not touch it.
             t.gl.EdgeFlag(GL_TRUE);
             t.Send(C);
             t.gl.End();
         },
         [](std::vector<float>& e, GLenum type) {
             // The reset belongs to the first edge drawn; the edge after the gap still gets the
             // plain token.
             e.push_back(LineResetToken), AppendVertex(e, type, A), AppendVertex(e, type, B);
             e.push_back(LineToken), AppendVertex(e, type, C), AppendVertex(e, type, A);
         }},
        {"triangle in point mode",
         [](FeedbackSelect& t) {
             t.gl.PolygonMode(GL_FRONT_AND_BACK, GL_POINT);
             t.Draw(GL_TRIANGLES, {A, B, C});
         },
         [](std::vector<float>& e, GLenum type) {
             e.push_back(PointToken), AppendVertex(e, type, A);
             e.push_back(PointToken), AppendVertex(e, type, B);
             e.push_back(PointToken), AppendVertex(e, type, C);
         }},
        // A, B, C run counter-clockwise: front in fill, back in point mode
        // once clockwise is the front.
        {"the back face's polygon mode",
         [](FeedbackSelect& t) {
             // The front mode stays at fill, so a triangle wrongly taken as front would give a
             // polygon token in place of three points.
             t.gl.PolygonMode(GL_BACK, GL_POINT);
             t.gl.FrontFace(GL_CW);
             t.Draw(GL_TRIANGLES, {A, B, C});
         },
         [](std::vector<float>& e, GLenum type) {
             e.push_back(PointToken), AppendVertex(e, type, A);
             e.push_back(PointToken), AppendVertex(e, type, B);
             e.push_back(PointToken), AppendVertex(e, type, C);
         }},
        {"culled triangle",
         [](FeedbackSelect& t) {
             t.gl.Enable(GL_CULL_FACE);
             t.gl.CullFace(GL_BACK);
             // A, C, B is the clockwise order, a back face under the default GL_CCW, so the stream
             // must be empty.
             t.Draw(GL_TRIANGLES, {A, C, B});
         },
         [](std::vector<float>&, GLenum) {}},
        // Texturing off, s generated from the object plane (0.5, 0, 0, 1).
        {"generated texture coordinates",
         [](FeedbackSelect& t) {
             const GLfloat plane[4] = {0.5f, 0, 0, 1};
             t.gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
             t.gl.TexGenfv(GL_S, GL_OBJECT_PLANE, plane);
             t.gl.Enable(GL_TEXTURE_GEN_S);
             t.Draw(GL_POINTS, {B});
             // Switched off here because the loop restores only shading, polygon mode, front face
             // and culling.
             t.gl.Disable(GL_TEXTURE_GEN_S);
         },
         [](std::vector<float>& e, GLenum type) {
             V generated = B;
             // For B this is 0.5 * 100.5 + 1 = 51.25; t, r and q keep the values sent with the
             // vertex.
             generated.tex[0] = 0.5f * B.x + 1.0f;
             e.push_back(PointToken), AppendVertex(e, type, generated);
         }},
        {"pass-through tokens in order",
         [](FeedbackSelect& t) {
             t.gl.PassThrough(5.0f);
             t.Draw(GL_POINTS, {C});
             t.gl.PassThrough(-2.5f);
         },
         [](std::vector<float>& e, GLenum type) {
             // A pass-through takes two values in every type, the token and the number given, with
             // no vertex data.
             e.push_back(PassThroughToken), e.push_back(5.0f);
             e.push_back(PointToken), AppendVertex(e, type, C);
             e.push_back(PassThroughToken), e.push_back(-2.5f);
         }},
    };
    for (const Case& c : cases)
        for (GLenum type : FeedbackTypes) {
            std::vector<float> want;
            c.expect(want, type);
            const std::vector<float> got = Feedback(type, [&] { c.draw(*this); });
            ExpectValues(got, want, TypeName(type) + c.what);
            // All runs share one context, so the state the cases change goes back to its defaults
            // before the next type or case.
            gl.ShadeModel(GL_SMOOTH);
            gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            gl.FrontFace(GL_CCW);
            gl.Disable(GL_CULL_FACE);
        }
}

// The order of a quad's edges follows its split into triangles, which
// OpenGL leaves open; the edges themselves, each once in the quad's
// direction and no diagonal, and one stipple reset are fixed.
TEST_F(FeedbackSelect, AQuadOutlineIsItsFourEdges) {
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The same check covers a GL_QUADS quad and glRectf, whose corners run (10, 20), (120, 20),
    // (120, 180), (10, 180).
    for (bool rect : {false, true}) {
        const std::vector<float> got = Feedback(GL_2D, [&] {
            if (rect)
                gl.Rectf(A.x, A.y, D.x, D.y);
            else
                Draw(GL_QUADS, {A, B, D, C});
        });
        using Edge = std::vector<float>;
        // A multiset leaves the order open but still notices an edge drawn twice, which a plain
        // set would merge.
        std::multiset<Edge> want;
        if (rect)
            want = {{A.x, A.y, D.x, A.y}, {D.x, A.y, D.x, D.y}, {D.x, D.y, A.x, D.y}, {A.x, D.y, A.x, A.y}};
        else
            want = {{A.x, A.y, B.x, B.y}, {B.x, B.y, D.x, D.y}, {D.x, D.y, C.x, C.y}, {C.x, C.y, A.x, A.y}};
        // In GL_2D an edge takes 5 values, a token and two x, y pairs, so four edges give 20. A
        // diagonal would add 5 more, and a shorter stream would make the loop read past the end.
        ASSERT_EQ(got.size(), 20u) << rect;
        std::multiset<Edge> edges;
        for (size_t i = 0; i < 20; i += 5) {
            // Whichever edge comes first must carry the reset, and the other three must not.
            EXPECT_EQ(got[i], i == 0 ? LineResetToken : LineToken) << rect << " edge " << i / 5;
            // Skips the token and keeps start and end in order, so an edge drawn backwards does
            // not match.
            edges.insert(Edge(got.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              got.begin() + static_cast<std::ptrdiff_t>(i) + 5));
        }
        EXPECT_EQ(edges, want) << rect;
    }
}

TEST_F(FeedbackSelect, AFullBufferCutsTheStreamValueByValue) {
    std::vector<float> want;
    want.push_back(PolygonToken), want.push_back(3.0f);
    AppendVertex(want, GL_3D, A), AppendVertex(want, GL_3D, B), AppendVertex(want, GL_3D, C);
    // Token, count and three 3-value vertices; the sizes tried below are chosen around this
    // number.
    ASSERT_EQ(want.size(), 11u);
    // Size 0 admits nothing, 1 the token alone, 10 everything but C's depth, and 11 the whole
    // polygon.
    for (int size : {0, 1, 10, 11}) {
        // The storage is longer than the size told to GL, so a write past that size replaces a -7
        // and is seen.
        std::vector<float> buffer(16, -7.0f);
        gl.FeedbackBuffer(size, GL_3D, buffer.data());
        gl.RenderMode(GL_FEEDBACK);
        Draw(GL_TRIANGLES, {A, B, C});
        gl.PassThrough(1.0f);  // nothing more once the buffer has overflowed
        // Even exactly full: the pass-through token did not fit.
        EXPECT_EQ(gl.RenderMode(GL_RENDER), -1) << size;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(buffer[i], i < size ? want[i] : -7.0f) << "size " << size << " value " << i;
    }
    // Room for all: the count of values.
    std::vector<float> buffer(11, -7.0f);
    gl.FeedbackBuffer(11, GL_3D, buffer.data());
    gl.RenderMode(GL_FEEDBACK);
    Draw(GL_TRIANGLES, {A, B, C});
    // Exactly full is not an overflow as long as nothing further is written.
    EXPECT_EQ(gl.RenderMode(GL_RENDER), 11);
    // GL keeps an error until it is read, so this one check also shows that the overflows above
    // raised none.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FeedbackSelect, PassThroughOutsideFeedbackWritesNothing) {
    std::vector<float> buffer(8, -7.0f);
    gl.FeedbackBuffer(8, GL_2D, buffer.data());
    gl.PassThrough(5.0f);
    gl.RenderMode(GL_FEEDBACK);
    // The pass-through sent in render mode was dropped and not saved up for the next feedback
    // mode.
    EXPECT_EQ(gl.RenderMode(GL_RENDER), 0);
    EXPECT_EQ(buffer[0], -7.0f);
    // Entering the mode in force again returns its count and starts afresh.
    gl.RenderMode(GL_FEEDBACK);
    gl.PassThrough(3.0f);
    // One pass-through is two values, the token and 3. The same call rewinds the buffer.
    EXPECT_EQ(gl.RenderMode(GL_FEEDBACK), 2);
    gl.PassThrough(4.0f);
    EXPECT_EQ(gl.RenderMode(GL_RENDER), 2);
    // Index 1 now holds 4 in place of 3, which shows that the second token was written over the
    // first.
    EXPECT_EQ(buffer[1], 4.0f);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The product is formed in double and stays below 2^32 for depths 0 to 1, so the cast is defined.
// Depth 0.25 gives 1073741248.
uint32_t HitDepth(float windowZ) { return static_cast<uint32_t>(windowZ * 4294964992.0); }

// A hit record: names on the stack, the two depths, the names.
struct Hit {
    // Window depths from 0 to 1; ExpectHits scales them to depth words.
    float minZ, maxZ;
    std::vector<GLuint> names;
};

// Records have no separator, so at walks the buffer by each expected record's length of 3 words
// plus its names.
void ExpectHits(const std::vector<GLuint>& got, const std::vector<Hit>& want, const std::string& what) {
    size_t at = 0;
    for (size_t h = 0; h < want.size(); ++h) {
        const Hit& w = want[h];
        // Checked before the reads below, so a short buffer fails here and is not indexed past its
        // end.
        ASSERT_GE(got.size(), at + 3 + w.names.size()) << what << " hit " << h;
        EXPECT_EQ(got[at], w.names.size()) << what << " hit " << h;
        // Within two float steps of the product.
        EXPECT_NEAR(double(got[at + 1]), double(HitDepth(w.minZ)), 512.0) << what << " hit " << h;
        // Floats from 2^31 up to 2^32 are 256 apart, so 512 allows two steps.
        EXPECT_NEAR(double(got[at + 2]), double(HitDepth(w.maxZ)), 512.0) << what << " hit " << h;
        for (size_t i = 0; i < w.names.size(); ++i) EXPECT_EQ(got[at + 3 + i], w.names[i]) << what << " hit " << h;
        at += 3 + w.names.size();
    }
    EXPECT_EQ(got.size(), at) << what;
}

TEST_F(FeedbackSelect, HitRecordsOfScenes) {
    // Object z 0.5 is window z 0.25, z -0.5 is 0.75, z 0 is 0.5.
    const V near1{20, 20, 0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}}, near2{60, 20, 0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}},
        near3{20, 60, 0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}};
    const V far1{120, 120, -0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}}, far2{160, 120, -0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}},
        far3{120, 160, -0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}};
    // The view ends at x 256, so the point at x 300 is clipped and must leave no hit.
    const V mid{200, 200, 0.0f, {1, 1, 1, 1}, {0, 0, 0, 1}}, outside{300, 20, 0.0f, {1, 1, 1, 1}, {0, 0, 0, 1}};
    struct Case {
        const char* what;
        std::function<void(FeedbackSelect&)> draw;
        std::vector<Hit> hits;
    } cases[] = {
        {"two triangles under one name",
         [&](FeedbackSelect& t) {
             t.gl.PushName(7);
             // With no name change in between, both triangles fall into one record whose range
             // stretches from 0.25 to 0.75.
             t.Draw(GL_TRIANGLES, {near1, near2, near3, far1, far2, far3});
         },
         {{0.25f, 0.75f, {7}}}},
        {"a new name closes the record",
         [&](FeedbackSelect& t) {
             t.gl.PushName(1);
             t.Draw(GL_TRIANGLES, {far1, far2, far3});
             // Changing the name stack after a hit writes out the pending record. The two points
             // that follow merge into the second record, from 0.25 to 0.5.
             t.gl.LoadName(2);
             t.Draw(GL_POINTS, {near1});
             t.Draw(GL_POINTS, {mid});
         },
         {{0.75f, 0.75f, {1}}, {0.25f, 0.5f, {2}}}},
        {"nested names, bottom first",
         [&](FeedbackSelect& t) {
             t.gl.PushName(3);
             t.gl.PushName(9);
             t.Draw(GL_LINES, {mid, far1});
         },
         {{0.5f, 0.75f, {3, 9}}}},
        {"no names", [&](FeedbackSelect& t) { t.Draw(GL_POINTS, {mid}); }, {{0.5f, 0.5f, {}}}},
        {"a popped name still closes the record",
         [&](FeedbackSelect& t) {
             t.gl.PushName(4);
             t.Draw(GL_POINTS, {near1});
             // The push and pop leave the stack as it was, yet the first record is already closed,
             // so two records with the same name result.
             t.gl.PushName(5);
             t.gl.PopName();
             t.Draw(GL_POINTS, {far1});
         },
         {{0.25f, 0.25f, {4}}, {0.75f, 0.75f, {4}}}},
        {"nothing drawn, no record", [&](FeedbackSelect& t) { t.gl.PushName(4); }, {}},
        {"a point outside the view", [&](FeedbackSelect& t) { t.Draw(GL_POINTS, {outside}); }, {}},
        {"a culled triangle",
         [&](FeedbackSelect& t) {
             t.gl.Enable(GL_CULL_FACE);
             t.gl.CullFace(GL_BACK);
             // This order is clockwise and so a back face; culling applies to hits just as it does
             // to drawing.
             t.Draw(GL_TRIANGLES, {near1, near3, near2});
             t.gl.Disable(GL_CULL_FACE);
         },
         {}},
        {"front faces culled, the clockwise one kept",
         [&](FeedbackSelect& t) {
             t.gl.Enable(GL_CULL_FACE);
             t.gl.CullFace(GL_FRONT);
             // The near triangle is a culled front face, so depth 0.25 must not appear; only the
             // far one's 0.75 does.
             t.Draw(GL_TRIANGLES, {near1, near2, near3, far1, far3, far2});
             t.gl.Disable(GL_CULL_FACE);
         },
         {{0.75f, 0.75f, {}}}},
        // The polygon mode does not matter: every vertex depth counts.
        {"a triangle in point mode",
         [&](FeedbackSelect& t) {
             t.gl.PolygonMode(GL_FRONT_AND_BACK, GL_POINT);
             t.Draw(GL_TRIANGLES, {near1, far2, mid});
             t.gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
         },
         {{0.25f, 0.75f, {}}}},
        {"a valid raster position",
         [&](FeedbackSelect& t) {
             t.gl.PushName(8);
             // A raster position counts as a hit without any primitive being drawn.
             t.gl.RasterPos3f(50, 50, -0.5f);
         },
         {{0.75f, 0.75f, {8}}}},
        {"an invalid raster position",
         [&](FeedbackSelect& t) {
             t.gl.PushName(8);
             // x -5 lies left of the view, which makes the position invalid.
             t.gl.RasterPos3f(-5, 50, 0);
         },
         {}},
        {"a rectangle",
         [&](FeedbackSelect& t) {
             t.gl.PushName(6);
             // glRectf draws at object z 0, hence 0.5 for both depths.
             t.gl.Rectf(10, 10, 50, 50);
         },
         {{0.5f, 0.5f, {6}}}},
    };
    for (const Case& c : cases) {
        // The fill pattern keeps unwritten words from passing as a name count or depth of 0.
        std::vector<GLuint> buffer(64, 0xdeadbeef);
        gl.SelectBuffer(64, buffer.data());
        EXPECT_EQ(gl.RenderMode(GL_SELECT), 0);
        // Has to follow the switch to GL_SELECT, since name-stack calls are ignored outside
        // selection mode.
        gl.InitNames();
        c.draw(*this);
        // Leaving the mode closes the last open record and returns the number of records.
        const GLint n = gl.RenderMode(GL_RENDER);
        EXPECT_EQ(n, static_cast<GLint>(c.hits.size())) << c.what;
        size_t words = 0;
        for (const Hit& h : c.hits) words += 3 + h.names.size();
        // Cut to the words expected, so surplus records are caught by the count above and not by
        // ExpectHits.
        buffer.resize(words);
        ExpectHits(buffer, c.hits, c.what);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
    }
}

TEST_F(FeedbackSelect, AFullSelectBufferCutsTheRecordAndStillCountsTheHit) {
    const V v{20, 20, 0.5f, {1, 1, 1, 1}, {0, 0, 0, 1}};
    std::vector<GLuint> buffer(8, 0xdeadbeef);
    // GL is told 3 words although 8 exist. The first record needs 5, a count of 2, two depths and
    // two names, so its names no longer fit.
    gl.SelectBuffer(3, buffer.data());
    gl.RenderMode(GL_SELECT);
    gl.PushName(1);
    gl.PushName(2);
    Draw(GL_POINTS, {v});
    gl.LoadName(3);
    Draw(GL_POINTS, {v});
    EXPECT_EQ(gl.RenderMode(GL_RENDER), -1);
    EXPECT_EQ(buffer[0], 2u);
    EXPECT_NEAR(double(buffer[1]), double(HitDepth(0.25f)), 512.0);
    // A single point has the same nearest and farthest depth.
    EXPECT_EQ(buffer[2], buffer[1]);
    // Neither the names cut off nor any part of the second record may land past the third word.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(buffer[i], 0xdeadbeefu) << i;
    // A new select mode starts with room again.
    gl.RenderMode(GL_SELECT);
    Draw(GL_POINTS, {v});
    // A record without names takes exactly 3 words, so it fits and is counted as one.
    EXPECT_EQ(gl.RenderMode(GL_RENDER), 1);
    // No name was pushed this time: entering selection mode again has emptied the stack left by
    // the first round.
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FeedbackSelect, NameStackErrorsAndDepth) {
    std::vector<GLuint> buffer(16);
    gl.SelectBuffer(16, buffer.data());
    // Outside selection mode the name entries do nothing and record nothing.
    gl.PushName(1);
    gl.PopName();
    // One pop more than there were pushes, which would underflow if these calls counted in render
    // mode.
    gl.PopName();
    gl.LoadName(2);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 0);

    gl.RenderMode(GL_SELECT);
    gl.LoadName(2);
    // glLoadName replaces the top name, so an empty stack has nothing for it to replace. Reading
    // the error also clears it for the next check.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl.PopName();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
    // Fills the stack to exactly 128, the last depth that raises no error.
    for (int i = 0; i < 128; ++i) gl.PushName(static_cast<GLuint>(i));
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 128);
    gl.PushName(129);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    // The refused push leaves the depth alone, so the pop that follows gives 127.
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 128);
    gl.PopName();
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 127);
    gl.InitNames();
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 0);
    gl.Begin(GL_POINTS);
    gl.PushName(1);
    gl.End();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // The push between glBegin and glEnd raised its error and also left the stack empty.
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 0);
    gl.RenderMode(GL_RENDER);
}

TEST_F(FeedbackSelect, ModeAndBufferErrors) {
    // No buffer yet: both modes refused, the mode stays GL_RENDER.
    EXPECT_EQ(gl.RenderMode(GL_FEEDBACK), 0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(gl.RenderMode(GL_SELECT), 0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Integer(GL_RENDER_MODE), GL_RENDER);
    // GL_RENDER, GL_FEEDBACK and GL_SELECT are consecutive values, so adding 3 gives the first one
    // past them.
    EXPECT_EQ(gl.RenderMode(GL_RENDER + 3), 0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));

    float values[4];
    GLuint words[4];
    struct Case {
        const char* what;
        std::function<void(FeedbackSelect&)> call;
        // The single error the call must raise; where a case uses glBegin it is read after glEnd.
        GLenum error;
    } cases[] = {
        {"feedback type", [&](FeedbackSelect& t) { t.gl.FeedbackBuffer(4, GL_4D_COLOR_TEXTURE + 1, values); },
         GL_INVALID_ENUM},
        {"type before size", [&](FeedbackSelect& t) { t.gl.FeedbackBuffer(-1, GL_2D - 1, values); },
         GL_INVALID_ENUM},
        {"feedback size", [&](FeedbackSelect& t) { t.gl.FeedbackBuffer(-1, GL_2D, values); }, GL_INVALID_VALUE},
        {"select size", [&](FeedbackSelect& t) { t.gl.SelectBuffer(-1, words); }, GL_INVALID_VALUE},
        {"feedback buffer in feedback mode",
         [&](FeedbackSelect& t) {
             t.gl.RenderMode(GL_FEEDBACK);
             // Asks for size 2 against the 4 set beforehand, so a call that wrongly took effect
             // would show in the size query.
             t.gl.FeedbackBuffer(2, GL_3D, values);
         },
         GL_INVALID_OPERATION},
        {"select buffer in select mode",
         [&](FeedbackSelect& t) {
             t.gl.RenderMode(GL_SELECT);
             t.gl.SelectBuffer(2, words);
         },
         GL_INVALID_OPERATION},
        {"render mode inside glBegin",
         [&](FeedbackSelect& t) {
             t.gl.Begin(GL_POINTS);
             t.gl.RenderMode(GL_RENDER);
             t.gl.End();
         },
         GL_INVALID_OPERATION},
        {"pass-through inside glBegin",
         [&](FeedbackSelect& t) {
             t.gl.Begin(GL_POINTS);
             t.gl.PassThrough(1.0f);
             t.gl.End();
         },
         GL_INVALID_OPERATION},
        {"feedback buffer inside glBegin",
         [&](FeedbackSelect& t) {
             t.gl.Begin(GL_POINTS);
             // The type differs from the GL_3D set beforehand, so here the type query would give
             // away a change.
             t.gl.FeedbackBuffer(4, GL_2D, values);
             t.gl.End();
         },
         GL_INVALID_OPERATION},
        {"select buffer inside glBegin",
         [&](FeedbackSelect& t) {
             t.gl.Begin(GL_POINTS);
             t.gl.SelectBuffer(4, words);
             t.gl.End();
         },
         GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        // Known settings before every case: type GL_3D, size 4, and 3 for selection. The queries
        // after the call compare against these.
        gl.FeedbackBuffer(4, GL_3D, values);
        gl.SelectBuffer(3, words);
        // Drops any earlier error, so the one read after the call belongs to the case.
        gl.GetError();
        c.call(*this);
        EXPECT_EQ(gl.GetError(), c.error) << c.what;
        // Nothing changed by the refused call.
        EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_TYPE), GL_3D) << c.what;
        EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_SIZE), 4) << c.what;
        EXPECT_EQ(Integer(GL_SELECTION_BUFFER_SIZE), 3) << c.what;
        // Two cases leave feedback or selection mode on. Without this the set-up calls of the next
        // case would be refused.
        gl.RenderMode(GL_RENDER);
    }
}

TEST_F(FeedbackSelect, BufferQueries) {
    float values[6];
    GLuint words[5];
    gl.FeedbackBuffer(6, GL_3D_COLOR, values);
    gl.SelectBuffer(5, words);
    EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_SIZE), 6);
    EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_TYPE), GL_3D_COLOR);
    EXPECT_EQ(Integer(GL_SELECTION_BUFFER_SIZE), 5);
    GLvoid* pointer = nullptr;
    gl.GetPointerv(GL_FEEDBACK_BUFFER_POINTER, &pointer);
    // The query returns the very address given, not a copy of the buffer.
    EXPECT_EQ(pointer, values);
    gl.GetPointerv(GL_SELECTION_BUFFER_POINTER, &pointer);
    EXPECT_EQ(pointer, words);
    gl.RenderMode(GL_SELECT);
    EXPECT_EQ(Integer(GL_RENDER_MODE), GL_SELECT);
    gl.PushName(1);
    gl.PushName(2);
    // The depth is readable while selection mode is still on.
    EXPECT_EQ(Integer(GL_NAME_STACK_DEPTH), 2);
    // Goes straight from selection to feedback, without passing through GL_RENDER.
    gl.RenderMode(GL_FEEDBACK);
    EXPECT_EQ(Integer(GL_RENDER_MODE), GL_FEEDBACK);
    gl.RenderMode(GL_RENDER);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// No pixel format has colour indices, so a context record stands in: in
// colour-index mode every colour type writes the one index.
TEST(FeedbackIndexMode, TheColourIsTheIndex) {
    // Zeroed memory, so whatever is not filled in below reads as 0. It pairs with std::free at the
    // end.
    GLContext* gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
    ASSERT_TRUE(gc);
    // Window x and y are held with this bias added, so the stored 1036 and 1058 must come out as
    // 12 and 34.
    gc->Constants.WindowBiasXf = gc->Constants.WindowBiasYf = 1024.0f;
    gc->Constants.DepthMax = 65535.0f;
    // The stored depth runs from 0 to 65535 and is scaled back by this factor, giving 0.25 for v.
    gc->Constants.DepthMaxRecip = 1.0f / 65535.0f;
    gc->Visual.RgbaMode = 0;
    VertexRecord v{};
    v.Window[0] = 1024.0f + 12.0f;
    v.Window[1] = 1024.0f + 34.0f;
    v.Window[2] = 65535.0f * 0.25f;
    // A w other than 1 makes it visible that w appears in GL_4D_COLOR_TEXTURE and in neither of
    // the other types.
    v.Clip[3] = 2.0f;
    // The index sits in the first colour component, and the stream shows this one value where RGBA
    // mode would show four.
    v.FrontColor[0] = 5.0f;
    v.ColorPtr = v.FrontColor;
    v.Flags = VertexTexDone;
    v.Tex[0] = 0.5f, v.Tex[3] = 1.0f;
    struct Case {
        GLenum type;
        std::vector<float> want;
    } cases[] = {
        {GL_3D_COLOR, {PointToken, 12, 34, 0.25f, 5}},
        {GL_3D_COLOR_TEXTURE, {PointToken, 12, 34, 0.25f, 5, 0.5f, 0, 0, 1}},
        {GL_4D_COLOR_TEXTURE, {PointToken, 12, 34, 0.25f, 2, 5, 0.5f, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<float> buffer(16, -7.0f);
        // Initialised by position, so the values must follow the order of FeedbackState's members.
        // Both pointers start at the buffer's beginning.
        gc->Feedback = FeedbackState{0, buffer.data(), buffer.data(), 16, c.type};
        FeedbackPoint(gc, &v);
        // There is no glRenderMode to return a count here, so the length is how far the write
        // pointer has moved.
        buffer.resize(static_cast<size_t>(gc->Feedback.FeedbackNext - buffer.data()));
        ExpectValues(buffer, c.want, TypeName(c.type));
    }
    std::free(gc);
}

// Window z past the depth range (a polygon offset can push it there) or not
// a number still gives a defined depth word.
TEST(SelectHitDepth, EveryWindowZGivesAWord) {
    GLContext* gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
    ASSERT_TRUE(gc);
    gc->Constants.DepthMax = 65535.0f;
    gc->Constants.DepthMaxRecip = 1.0f / 65535.0f;
    // The same scale as in HitDepth, so a depth at the far end must give exactly 4294964992.
    gc->NumericConstants[6] = 4294964992.0f;
    struct Case {
        // In depth-buffer units, where 65535 is the far end, and not in the 0 to 1 range of the
        // hit tables.
        float z;
        uint32_t want;
    } cases[] = {
        {0.0f, 0u},
        {-3.0f, 0u},
        {65535.0f, 4294964992u},
        {65535.0f * 4.0f, 0xffffffffu},
        {std::nanf(""), 0u},
    };
    // Converting a negative, too large or NaN float to an unsigned integer is undefined in C++, so
    // exact words are demanded: below the range 0, far beyond it all ones, NaN 0.
    for (const Case& c : cases) EXPECT_EQ(SelectHitDepth(gc, c.z), c.want) << c.z;
    std::free(gc);
}

}  // namespace
