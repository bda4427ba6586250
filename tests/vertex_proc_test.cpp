// Generated vertex procedures against the procedure-path reference: the same
// records through both over a table of states and random points, batch and
// array forms; then the cache of generated procedures, generation that runs
// out of room, and the caller's x87 control word.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codegen/compile_vertex_proc.h"
#include "codegen/vertex_proc_cache.h"
#include "codegen/vertex_proc_emitters.h"
#include "geometry/array_batch.h"
#include "geometry/vertex_batch.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "tests/front_library_context.h"
#include "tests/scene_window.h"

// Each row is a return type, an entry name without its prefix and a parameter list.
// DECLARE_FRONT_LIBRARY expands the rows into VertexProcGl, so a GL function called below as
// gl.Name needs its row here first.
#define VERTEX_PROC_GL_ENTRIES(X)                                                \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Frustum, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))   \
    X(void, Rotatef, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Translatef, (GLfloat, GLfloat, GLfloat))                             \
    X(void, Scalef, (GLfloat, GLfloat, GLfloat))                                 \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, DepthFunc, (GLenum))                                                 \
    X(void, DepthMask, (GLboolean))                                              \
    X(void, ClipPlane, (GLenum, const GLdouble*))                                \
    X(void, Fogf, (GLenum, GLfloat))                                             \
    X(void, TexGeni, (GLenum, GLenum, GLint))                                    \
    X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, Normal3f, (GLfloat, GLfloat, GLfloat))                               \
    X(void, TexCoord4f, (GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, BindTexture, (GLenum, GLuint))                                       \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                              \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, VertexPointer, (GLint, GLenum, GLsizei, const GLvoid*))              \
    X(void, NormalPointer, (GLenum, GLsizei, const GLvoid*))                     \
    X(void, ColorPointer, (GLint, GLenum, GLsizei, const GLvoid*))               \
    X(void, TexCoordPointer, (GLint, GLenum, GLsizei, const GLvoid*))            \
    X(void, IndexPointer, (GLenum, GLsizei, const GLvoid*))                      \
    X(void, EnableClientState, (GLenum))                                         \
    X(void, DisableClientState, (GLenum))                                        \
    X(void, Lightfv, (GLenum, GLenum, const GLfloat*))                           \
    X(void, Materialfv, (GLenum, GLenum, const GLfloat*))                        \
    X(void, Materialf, (GLenum, GLenum, GLfloat))                                \
    X(GLenum, GetError, ())
DECLARE_FRONT_LIBRARY(VertexProcGl, VERTEX_PROC_GL_ENTRIES)

namespace {

// Units in the last place between two floats; bit-equal values (NaNs
// included) are 0 apart.
int64_t UlpDistance(float a, float b) {
    // The bit patterns are compared as integers, so two NaNs with the same bits count as equal
    // although a == b would be false for them.
    const int32_t x = std::bit_cast<int32_t>(a), y = std::bit_cast<int32_t>(b);
    if (x == y) return 0;
    // Float bits are sign and magnitude, so negative patterns are mirrored to run downward from
    // zero. -0.0 is INT32_MIN and maps to 0, which puts it 0 apart from +0.0; the smallest
    // negative denormal maps to -1. The result is 64 bits wide because the distance from -FLT_MAX
    // to FLT_MAX does not fit in 32.
    auto ordered = [](int32_t v) { return v < 0 ? int64_t(INT32_MIN) - v : int64_t(v); };
    const int64_t d = ordered(x) - ordered(y);
    return d < 0 ? -d : d;
}

// A macro rather than a function, so that a failure reports the line of the comparison. The
// arguments are evaluated again when the message is built, so they should have no side effects.
#define EXPECT_WITHIN_ULP(a, b) EXPECT_LE(UlpDistance(a, b), 1) << (a) << " vs " << (b)

// The name labels failures and its first letter goes into the random seed of the batch test. The
// setter runs after DefaultState, so it starts from identity matrices with the modelview as the
// current matrix mode.
struct State {
    const char* name;
    std::function<void(VertexProcGl&)> set;
};

// Tests set state through the GL entries of gl, have it validated, and then read or change the
// library's own context through gc. A new fixture object and context serve each test, so pins,
// cache entries and enables do not carry over from one test to the next.
class VertexProcs : public ::testing::Test, protected SceneWindow<VertexProcGl> {
protected:
    void SetUp() override {
        // 8 bits a channel: the scales compiled lighting takes.
        OpenScene(40, 30, 320, 240, 32, 16);
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        // Read after wglMakeCurrent, because it returns the context that is current at the time of
        // the call. A fatal failure in SetUp keeps the test body from running, so tests may use gc
        // without checking it.
        gc = FrontLibraryCurrentGc();
        ASSERT_NE(gc, nullptr);
        gl.Viewport(0, 0, 320, 240);
    }
    void TearDown() override { CloseScene(); }

    // Validation, as the first primitive after a state change runs it.
    void Validate() {
        // An empty primitive is enough to bring derived state up to date without drawing anything.
        // Code that compiles a procedure or reads the needs and matrix kinds must call this after
        // its last GL state change.
        gl.Begin(GL_POINTS);
        gl.End();
        // GL errors stay recorded until they are read, so this also catches a bad call made by the
        // state setter. A fatal assertion returns from Validate alone: the calling test goes on,
        // already marked as failed.
        ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Resets the two matrices and nothing else, and leaves the modelview as the current mode.
    // Enables, light and material values survive it, so a loop over states has to disable what its
    // setters enabled.
    void DefaultState() {
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }

    // Points mostly within and partly beyond the view volume; w of size 4
    // now and then zero or negative.
    void FillBatch(std::vector<VertexRecord>& records, int size, std::mt19937& random) {
        // The order of the draws is part of the result: the same seed and size give the same
        // records on each run. The size decides how many numbers are drawn for a record, so
        // different sizes do not share points even under one seed.
        std::uniform_real_distribution<float> coord(-2.5f, 2.5f), w(0.25f, 3.0f), n(-1.0f, 1.0f);
        for (VertexRecord& r : records) {
            r = {};
            // ColorPtr is aimed at the record's own FrontColor, so the record has a colour to
            // point at before any procedure runs.
            r.ColorPtr = r.FrontColor;
            r.Obj[0] = coord(random);
            r.Obj[1] = coord(random);
            // Coordinates beyond the size take the GL defaults, z = 0 and w = 1, as a vertex given
            // with fewer components would have them.
            r.Obj[2] = size > 2 ? coord(random) : 0.0f;
            r.Obj[3] = size > 3 ? w(random) : 1.0f;
            // About one vertex in eight gets a negative w, which takes the clip test off its usual
            // path. The size test comes first, so the extra number is drawn for size 4 alone.
            if (size > 3 && random() % 8 == 0) r.Obj[3] = -r.Obj[3];
            for (float& c : r.Normal) c = n(random);
            // The size code is size - 1: sizes 2, 3 and 4 give 1, 2 and 3. In place in Flags these
            // are the values 0x400, 0x800 and 0xc00 that later tests write or expect directly.
            r.Flags = static_cast<uint32_t>(size - 1) << VertexSizeShift;
        }
    }

    // The flush's set-up of the batch form for size.
    void SetUpBatchReference(int size, VertexRecord* records) {
        // The tables start at different sizes: the transforms and clip tests at 2, the completion
        // procedures at 1. Size 3 therefore takes entry 1 of the first two and entry 2 of the
        // last. RecordWindow is where both the generated and the reference procedure find their
        // records, so it has to be set again before each of them runs.
        ClientArrayState& a = gc->ClientArrays;
        const MatrixRecord& combined = gc->MatrixStacks.ModelviewTop->Combined;
        const MatrixXformProc xforms[3] = {combined.Xform2, combined.Xform3, combined.Xform4};
        a.ArrayMatrixXformProc = xforms[size - 2];
        a.ArrayClipTestProc = gc->Procs.ClipTestProc[size - 2];
        a.ArrayCompleteProc = gc->Procs.CompleteVertexProc[size - 1];
        a.RecordWindow = records;
    }

    // What both procedures write for a vertex of the batch form.
    static void ExpectTransformAgrees(const VertexRecord& g, const VertexRecord& r, size_t i) {
        // The checks narrow as less of the record is defined. A culled vertex has its flags
        // compared and nothing more, a vertex outside the volume also its InvW, and an accepted
        // one its window position too. The front-lit bit is not among the compared flags;
        // ExpectLitAgrees deals with it.
        SCOPED_TRACE(i);
        const uint32_t compared = VertexRejectMask | VertexSizeMask;
        EXPECT_EQ(g.Flags & compared, r.Flags & compared) << std::hex << g.Flags << " vs " << r.Flags;
        if (r.Flags & VertexCulled) return;
        EXPECT_WITHIN_ULP(g.InvW, r.InvW);
        if (r.Flags & VertexRejectMask) return;
        for (int c = 0; c < 3; ++c) EXPECT_WITHIN_ULP(g.Window[c], r.Window[c]);
    }

    // With lighting compiled, the lit colour the generated procedure wrote
    // against what vertex completion computes for the reference's record.
    void ExpectLitAgrees(const VertexRecord& g, VertexRecord& r, size_t i) {
        // Completion writes into r, which is why r is not const and why the transform has to be
        // compared first.
        SCOPED_TRACE(i);
        // When the context's lighting is not of the compiled kind, the generated procedure must
        // leave the front-lit bit clear, since a set bit would say the colour is already there.
        if (!(FastLightingMask(gc) & VertexFrontLit)) {
            EXPECT_FALSE(g.Flags & VertexFrontLit);
            return;
        }
        EXPECT_TRUE(g.Flags & VertexFrontLit);
        // The size code held in Flags is the index itself: size 3 has code 2 and takes entry 2,
        // the same entry SetUpBatchReference picks with size - 1.
        const CompleteVertexProcType complete = gc->Procs.CompleteVertexProc[(r.Flags & VertexSizeMask) >> VertexSizeShift];
        ASSERT_NE(complete, nullptr);
        complete(gc, &r, gc->Needs.NeedsFront | VertexFrontLit);
        // Alpha is compared when blending or the alpha test reads it. Otherwise three components
        // are compared, and the top byte of the packed colour, which holds alpha, is masked off.
        const bool alpha = gc->Span.RasterModeFlags & (RasterBlend | RasterAlphaTest);
        for (int k = 0; k < (alpha ? 4 : 3); ++k) EXPECT_WITHIN_ULP(g.FrontColor[k], r.FrontColor[k]);
        if (alpha) EXPECT_EQ(g.PackedColor, r.PackedColor);
        else EXPECT_EQ(g.PackedColor & 0xffffff, r.PackedColor & 0xffffff);
        // Counted so that a test can tell at its end that lit colours were really compared;
        // without it, lighting that silently stopped being compiled would still pass.
        ++litCompared;
    }

    // Runs the same records through the generated procedure and the reference, then compares them
    // pairwise. The caller must have set and validated the state, because the procedure is
    // compiled for the context as it stands.
    void RunBatch(int size, int count, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<VertexRecord> generated(static_cast<size_t>(count)), reference;
        FillBatch(generated, size, random);
        // Copied before either procedure runs, since both work in place and have to start from the
        // same input.
        reference = generated;
        const GeneratedVertexProc proc = CompileVertexProc(gc, size, VertexProcBatchForm);
        // CompileVertexProc hands back the reference when it has no generated code for the state.
        // Without this check the test could compare the reference with itself and pass.
        ASSERT_NE(proc, ReferenceVertexProc(VertexProcBatchForm));
        SetUpBatchReference(size, generated.data());
        proc(gc, 0, 0, count);
        SetUpBatchReference(size, reference.data());
        TransformBatchRecords(gc, 0, 0, count);
        for (size_t i = 0; i < generated.size(); ++i) {
            ExpectTransformAgrees(generated[i], reference[i], i);
            ExpectLitAgrees(generated[i], reference[i], i);
        }
    }

    GLContext* gc = nullptr;
    // Starts at 0 for each test, as each has its own fixture object, and adds up over the states
    // and sizes within it.
    int litCompared = 0;
};

// Two directional lights with ambient and specular terms at an infinite
// viewer, in perspective under a modelview that only moves.
void LitTwoLights(VertexProcGl& gl) {
    // Light positions are transformed by the modelview current at the Lightfv call. With w = 0
    // they are directions, so the translation set before them leaves them unchanged.
    gl.MatrixMode(GL_PROJECTION);
    gl.Frustum(-1, 1, -1, 1, 1, 6);
    gl.MatrixMode(GL_MODELVIEW);
    gl.Translatef(0, 0, -2.5f);
    const float key[4] = {-0.3f, 0.5f, 1.0f, 0.0f}, fill[4] = {0.7f, -0.2f, 0.4f, 0.0f};
    const float blue[4] = {0.2f, 0.3f, 0.7f, 1.0f}, grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    const float dim[4] = {0.1f, 0.05f, 0.15f, 1.0f};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, key);
    gl.Lightfv(GL_LIGHT1, GL_POSITION, fill);
    gl.Lightfv(GL_LIGHT1, GL_AMBIENT, dim);
    // Light 1 has a black diffuse and specular colour by default, unlike light 0, so it would add
    // nothing from these terms without explicit values.
    gl.Lightfv(GL_LIGHT1, GL_DIFFUSE, blue);
    gl.Lightfv(GL_LIGHT1, GL_SPECULAR, grey);
    // These material values and light 1's colours stay in the context after the state is done, as
    // the clean-up between states only disables things. The states that use this function stand
    // last in their tables, so no state after them picks the values up.
    gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, grey);
    gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 24.0f);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    gl.Enable(GL_LIGHT1);
}

// Run in order, each at sizes 2 to 4. An entry that enables something new needs a matching Disable
// in the loop of the test, or the states after it inherit it.
const State BatchStates[] = {
    {"Identity", [](VertexProcGl&) {}},
    {"Perspective",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Frustum(-1, 1, -0.75, 0.75, 1, 10);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Translatef(0.25f, -0.5f, -3.0f);
         gl.Rotatef(30, 1, 2, 3);
     }},
    {"OrthoScaled",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -2, 2);
         gl.MatrixMode(GL_MODELVIEW);
         // The product is diagonal: x scales by 2/4 * 1.5 = 0.75, y by 2/3 * 0.75 = 0.5 and z by
         // -2/4 * 1.25 = -0.625, with no translation.
         gl.Scalef(1.5f, 0.75f, 1.25f);
     }},
    // z' of a flat vertex is the z translation alone, beyond the far plane.
    {"FlatBeyondFar",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -1, 1);
         gl.MatrixMode(GL_MODELVIEW);
         // The projection gives z' = -z, so a vertex with z = 0 has eye z -1.5 and z' = 1.5
         // against w = 1, whatever its x and y are.
         gl.Translatef(0.5f, 0.25f, -1.5f);
     }},
    {"FlatRotatedInPlane",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -1, 1);
         gl.MatrixMode(GL_MODELVIEW);
         // A turn about the z axis mixes x and y but leaves z alone, so a flat vertex keeps z' = 0
         // and is decided by x and y.
         gl.Rotatef(40, 0, 0, 1);
     }},
    // Affine, z depending on x and y.
    {"AffineTilted",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -1, 1);
         gl.MatrixMode(GL_MODELVIEW);
         // The flat vertex (0, 2) turns to eye y 1.29 and eye z 1.53. The projection makes these
         // y' = 0.86 and z' = -1.53 with w = 1, so it is rejected on z although x and y are
         // inside.
         gl.Rotatef(50, 1, 0, 0);
     }},
    {"UserPlanes",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Frustum(-1, 1, -1, 1, 1, 8);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Translatef(0, 0, -2.5f);
         const GLdouble p0[4] = {1, 0.5, 0, 0.25}, p3[4] = {-0.5, 1, 0.25, 0.5};
         // A clip plane is carried to eye space by the modelview current at this call. The planes
         // therefore follow the translation above but not the rotation made after them, while the
         // vertices go through both.
         gl.ClipPlane(GL_CLIP_PLANE0, p0);
         gl.ClipPlane(GL_CLIP_PLANE3, p3);
         gl.Enable(GL_CLIP_PLANE0);
         gl.Enable(GL_CLIP_PLANE3);
         gl.Rotatef(20, 0, 1, 0);
     }},
    {"DepthTested",
     [](VertexProcGl& gl) {
         gl.Enable(GL_DEPTH_TEST);
         gl.DepthFunc(GL_LESS);
         gl.MatrixMode(GL_PROJECTION);
         gl.Frustum(-1, 1, -1, 1, 0.5, 5);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Translatef(0, 0, -2);
     }},
    {"Fog",
     [](VertexProcGl& gl) {
         gl.Enable(GL_FOG);
         gl.Fogf(GL_FOG_DENSITY, 0.5f);
         gl.Rotatef(15, 0, 0, 1);
     }},
    {"Lighting",
     [](VertexProcGl& gl) {
         gl.Enable(GL_LIGHTING);
         gl.Enable(GL_LIGHT0);
         gl.MatrixMode(GL_PROJECTION);
         gl.Frustum(-1, 1, -1, 1, 1, 6);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Translatef(0, 0, -2);
     }},
    // A general modelview has a general inverse: lighting is not compiled.
    {"LightingUnderGeneralModelview",
     [](VertexProcGl& gl) {
         gl.Enable(GL_LIGHTING);
         gl.Enable(GL_LIGHT0);
         // The matrix mode is still the modelview here, so the frustum lands in the modelview
         // itself. That is what makes this modelview a general matrix.
         gl.Frustum(-1, 1, -1, 1, 1, 6);
     }},
    {"TwoLightsBlended",
     [](VertexProcGl& gl) {
         gl.Enable(GL_LIGHTING);
         gl.Enable(GL_LIGHT0);
         gl.Enable(GL_LIGHT1);
         gl.Enable(GL_BLEND);
         gl.Rotatef(30, 0, 1, 0);
     }},
    {"TexGen",
     [](VertexProcGl& gl) {
         // S is given object-linear generation while T keeps its default, eye-linear, so the state
         // covers two generation modes at once.
         gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
         gl.Enable(GL_TEXTURE_GEN_S);
         gl.Enable(GL_TEXTURE_GEN_T);
         gl.Rotatef(25, 1, 1, 0);
     }},
    {"TwoLightsSpecular", LitTwoLights},
};

// Light 0 stays enabled from state to state, which has no effect while GL_LIGHTING is off; the
// states that turn lighting on want it anyway.
TEST_F(VertexProcs, TheBatchFormAgreesWithTheReferenceOverStatesAndSizes) {
    for (const State& s : BatchStates) {
        for (int size = 2; size <= 4; ++size) {
            SCOPED_TRACE(std::string(s.name) + " size " + std::to_string(size));
            DefaultState();
            s.set(gl);
            Validate();
            // The seed depends on the size and the state's first letter: "Perspective" at size 3
            // gives 3000 + 80 = 3080. A failing case therefore repeats with the same points on the
            // next run.
            RunBatch(size, 70, 1000u * static_cast<uint32_t>(size) + static_cast<uint32_t>(s.name[0]));
            // These undo the setters' enables before the next size or state. A fatal failure
            // inside RunBatch returns from RunBatch alone, so they are still reached.
            gl.Disable(GL_CLIP_PLANE0);
            gl.Disable(GL_CLIP_PLANE3);
            gl.Disable(GL_DEPTH_TEST);
            gl.Disable(GL_FOG);
            gl.Disable(GL_LIGHTING);
            gl.Disable(GL_LIGHT1);
            gl.Disable(GL_BLEND);
            gl.Disable(GL_TEXTURE_GEN_S);
            gl.Disable(GL_TEXTURE_GEN_T);
        }
    }
    EXPECT_GT(litCompared, 0);  // the lit state compiles its lighting
}

// The cull-vertex test decides on each vertex's own normal; the reference
// applies it in the batch form.
TEST_F(VertexProcs, CulledVerticesAgreeWithTheReference) {
    // The fourth component of eye separates the two kinds: 0 for a direction, 1 for a point, which
    // also needs ArrayCullPoint. front and back are the flag bits a vertex gets when its normal
    // faces toward or away from the eye, so swapping them culls the other side.
    struct Case {
        const char* name;
        float eye[4];
        uint32_t cullFlags;
        uint32_t front, back;
    } cases[] = {
        {"Direction", {0.25f, -0.5f, 1.0f, 0.0f}, ArrayCullVertexOn, 0, VertexCulled},
        {"PointCullsFront", {0.5f, 0.25f, 2.0f, 1.0f}, ArrayCullVertexOn | ArrayCullPoint, VertexCulled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultState();
        gl.Rotatef(10, 0, 0, 1);
        Validate();
        ClientArrayState& a = gc->ClientArrays;
        // The cull state is written straight into the context after Validate, and before RunBatch,
        // which compiles for the flags it finds there.
        a.ArrayFlags |= c.cullFlags;
        a.CullFrontBits = c.front;
        a.CullBackBits = c.back;
        std::memcpy(gc->CullVertexEyeObject, c.eye, sizeof c.eye);
        RunBatch(3, 60, 77);
        // Both bits are cleared, so the next case starts from neither and gets just those it
        // names.
        a.ArrayFlags &= ~(ArrayCullVertexOn | ArrayCullPoint);
    }
}

// The array form culls too: a culled vertex's Flags are the cull word and
// the size code alone, decided by its own normal against the eye direction.
TEST_F(VertexProcs, ArrayVerticesAreCulledByTheirOwnNormals) {
    DefaultState();
    constexpr int Count = 24;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> c(-1.0f, 1.0f);
    static float vertices[Count][3], normals[Count][3];
    // The arrays are static because GL keeps the pointers and not the data. The factor 0.5 below
    // keeps the vertices within the identity volume, so none is rejected by clipping and the
    // normals alone decide.
    for (int i = 0; i < Count; ++i)
        for (int k = 0; k < 3; ++k) vertices[i][k] = 0.5f * c(random), normals[i][k] = c(random);
    gl.VertexPointer(3, GL_FLOAT, 0, vertices);
    gl.NormalPointer(GL_FLOAT, 0, normals);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    Validate();
    ClientArrayState& a = gc->ClientArrays;
    // What the cull-vertex state gives: the normal group fetched, culling
    // of the faces away from the eye direction.
    a.ArrayNeeds[1] |= 0xf00;
    // As in the batch test, set after Validate and before the compile, which has to see the flag.
    a.ArrayFlags |= ArrayCullVertexOn;
    a.CullFrontBits = 0;
    a.CullBackBits = VertexCulled;
    const float eye[4] = {0.25f, 0.5f, 1.0f, 0.0f};
    std::memcpy(gc->CullVertexEyeObject, eye, sizeof eye);
    ASSERT_TRUE(SizeBatchBuffer(gc, 0, Count));
    const GeneratedVertexProc proc = CompileVertexProc(gc, 3, a.ArrayNeeds[0] & 6);
    ASSERT_NE(proc, ReferenceVertexProc(a.ArrayNeeds[0] & 6));
    // Read after SizeBatchBuffer, which makes room for the records and may change where the window
    // is.
    VertexRecord* records = a.RecordWindow;
    // A vertex inside the volume with w = 1 gets an InvW of 1, so -5 can remain only where the
    // procedure wrote nothing.
    for (int i = 0; i < Count; ++i) records[i] = {}, records[i].InvW = -5.0f;
    proc(gc, 0, 0, Count);
    int culled = 0;
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(i);
        const float* n = normals[i];
        // The test is the plain dot product of the object-space eye direction and the vertex's own
        // normal. A result of exactly 0 falls on the culled side.
        const float d = eye[0] * n[0] + eye[1] * n[1] + eye[2] * n[2];
        if (d > 0.0f) {
            EXPECT_FALSE(records[i].Flags & VertexCulled);
            EXPECT_NE(records[i].InvW, -5.0f);
        } else {
            ++culled;
            // The whole word is compared, not just the cull bit: 0x800 is the size code 2 for
            // three coordinates, and no clip or lit bit may stand beside it.
            EXPECT_EQ(records[i].Flags, VertexCulled | 0x800u);
            EXPECT_EQ(records[i].InvW, -5.0f);  // nothing else written
        }
    }
    // Both outcomes must occur, or a procedure that culled everything or nothing could go
    // unnoticed.
    EXPECT_GT(culled, 0);
    EXPECT_LT(culled, Count);
    a.ArrayFlags &= ~ArrayCullVertexOn;
}

// Exact cases from the clip rules: |x| = w is inside; w <= 0 decides by the
// signs of w + c and w - c; the point at w = 0 has no window position.
TEST_F(VertexProcs, ClipCodesFollowTheClipVolume) {
    // An axis gets its negative bit when w + c < 0 and its positive bit when w - c < 0. For w = -1
    // and x = 0.5 the sums are -0.5 and -1.5, so both bits are set. For x = 3 they are 2 and -4,
    // which leaves the positive bit alone; y = -3 is the mirror case. z = 0 gives -1 twice and so
    // both bits.
    struct Case {
        const char* name;
        float obj[4];
        // The bits expected under VertexRejectMask, with 0x3f0000 standing for the six clip bits
        // together. The zero point gets these six although each of its sums is 0: it has no
        // reciprocal of w and must not pass as inside.
        uint32_t code;
    } cases[] = {
        {"OnThePlanes", {1.0f, -1.0f, 1.0f, 1.0f}, 0},
        {"BeyondRight", {1.5f, 0.0f, 0.0f, 1.0f}, VertexClipXPos},
        {"BelowAndNear", {0.0f, -3.0f, -2.5f, 2.0f}, VertexClipYNeg | VertexClipZNeg},
        {"NegativeW", {0.5f, 0.5f, 0.0f, -1.0f}, 0x3f0000},
        {"NegativeWFarOut", {3.0f, -3.0f, 0.0f, -1.0f},
         VertexClipXPos | VertexClipYNeg | VertexClipZNeg | VertexClipZPos},
        {"ZeroPoint", {0.0f, 0.0f, 0.0f, 0.0f}, 0x3f0000},
    };
    DefaultState();
    Validate();
    const GeneratedVertexProc proc = CompileVertexProc(gc, 4, VertexProcBatchForm);
    ASSERT_NE(proc, ReferenceVertexProc(VertexProcBatchForm));
    std::vector<VertexRecord> records(std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = {};
        std::memcpy(records[i].Obj, cases[i].obj, sizeof cases[i].obj);
        // The size code for four coordinates, 3, in its place in Flags, as FillBatch would set it.
        records[i].Flags = 0xc00;
    }
    // The reference is not run here, so the record window is the one piece of set-up needed.
    gc->ClientArrays.RecordWindow = records.data();
    proc(gc, 0, 0, static_cast<int32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(records[i].Flags & VertexRejectMask, cases[i].code) << std::hex << records[i].Flags;
    }
    // The viewport maps x = 1 to the right edge and y = -1 to the bottom one.
    EXPECT_EQ(records[0].Window[0], gc->Attrib.Viewport.WindowXform.XScale + gc->Attrib.Viewport.WindowXform.XCentre);
    EXPECT_EQ(records[0].InvW, 1.0f);
}

// A flat vertex under a matrix that keeps z from x and y: the z translation
// alone puts it beyond the far plane, inside the quick x and y test too.
TEST_F(VertexProcs, FlatVerticesTakeTheirZBitsFromTheTranslation) {
    // With identity matrices z' is the translation itself and w is 1: 0.5 is inside, -1.5 is below
    // -w and sets the negative bit, and 2.0 is above w and sets the positive one.
    struct Case {
        const char* name;
        float zTranslation;
        uint32_t zBits;
    } cases[] = {{"Inside", 0.5f, 0}, {"Far", -1.5f, VertexClipZNeg}, {"Near", 2.0f, VertexClipZPos}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultState();
        gl.Translatef(0, 0, c.zTranslation);
        Validate();
        std::vector<VertexRecord> records(2);
        for (VertexRecord& r : records) r = {};
        records[0].Obj[0] = 0.25f, records[0].Obj[1] = -0.5f;  // the quick test's case
        // x = 1.5 is beyond w = 1, so this vertex misses the quick test and must collect the x bit
        // as well as the z bit from the translation.
        records[1].Obj[0] = 1.5f, records[1].Obj[1] = 0.0f;
        for (VertexRecord& r : records) r.Obj[3] = 1.0f, r.Flags = 0x400;
        gc->ClientArrays.RecordWindow = records.data();
        CompileVertexProc(gc, 2, VertexProcBatchForm)(gc, 0, 0, 2);
        EXPECT_EQ(records[0].Flags & VertexRejectMask, c.zBits);
        EXPECT_EQ(records[1].Flags & VertexRejectMask, c.zBits | VertexClipXPos);
        // InvW is written even when the vertex is rejected on z, which is also what
        // ExpectTransformAgrees relies on.
        EXPECT_EQ(records[0].InvW, 1.0f);
    }
}

// ---- the array form --------------------------------------------------------

// One client array: its type, size and stride in bytes (0 packed).
struct ArraySpec {
    bool on;
    GLenum type;
    int size;
    int stride;
};
// A disabled array still goes through its pointer call in RunArrays, so its type and size have to
// be ones GL accepts.
constexpr ArraySpec Off = {false, GL_FLOAT, 4, 0};

// set is a plain function pointer called before the arrays are specified. indexMode makes
// RunArrays switch the context to colour-index records for the length of the comparison.
struct ArrayCase {
    const char* name;
    ArraySpec vertex, normal, color, texcoord, index;
    void (*set)(VertexProcGl& gl);
    bool indexMode;
};

int TypeBytes(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_DOUBLE: return 8;
    // The remaining types the tables use, GL_INT, GL_UNSIGNED_INT and GL_FLOAT, are four bytes
    // wide.
    default: return 4;
    }
}

// Elements of random components: integers over the whole range of their
// type for the unit rules, small ones for coordinates; reals in [-2.5, 2.5]
// or [0, 1] for colours.
std::vector<uint8_t> ArrayData(const ArraySpec& s, int elements, bool unit, bool positive, std::mt19937& random) {
    const int bytes = TypeBytes(s.type);
    // GL takes stride 0 to mean packed elements, so the real step is worked out here: three shorts
    // step by 6 bytes. With an explicit stride of 10 the 4 bytes left between elements keep the
    // filler 0x5A.
    const int stride = s.stride ? s.stride : bytes * s.size;
    std::vector<uint8_t> data(size_t(stride * elements + 8), 0x5A);
    // positive narrows the real types alone; integer components are ruled by unit.
    std::uniform_real_distribution<double> real(positive ? 0.0 : -2.5, positive ? 1.0 : 2.5);
    std::uniform_int_distribution<int> small(-3, 3);
    for (int e = 0; e < elements; ++e)
        for (int k = 0; k < s.size; ++k) {
            uint8_t* at = &data[size_t(e * stride + k * bytes)];
            const uint32_t bits = static_cast<uint32_t>(random());
            const int coordinate = small(random);
            // The type of v sets how many bytes are stored, hence the casts at the calls. memcpy
            // is used because an odd stride or size can leave the component unaligned.
            auto put = [&](auto v) { std::memcpy(at, &v, sizeof v); };
            switch (s.type) {
            case GL_FLOAT: put(static_cast<float>(real(random))); break;
            case GL_DOUBLE: put(real(random)); break;
            case GL_BYTE:
            // The cast keeps the low bits. A coordinate of -3 is stored as 0xFD, which reads back
            // as -3 from a signed byte and as 253 from an unsigned one.
            case GL_UNSIGNED_BYTE: put(static_cast<uint8_t>(unit ? bits : uint32_t(coordinate))); break;
            case GL_SHORT:
            case GL_UNSIGNED_SHORT: put(static_cast<uint16_t>(unit ? bits : uint32_t(coordinate))); break;
            default: put(unit ? bits : uint32_t(coordinate)); break;
            }
        }
    return data;
}

class VertexProcArrays : public VertexProcs {
protected:
    // Specifies five arrays, validates, then fills the same record window twice, first by the
    // generated procedure and then by FetchArrayRun, and compares the two results. The data
    // vectors must live to the end of the function, because GL holds just their addresses.
    void RunArrays(const ArrayCase& c) {
        // Records start at 0 while elements start at 3, so a procedure that ignored the first
        // element, or applied it to the records too, would disagree with the reference.
        const int count = 50, first = 3, elements = first + count;
        std::mt19937 random(99);
        const auto vertices = ArrayData(c.vertex, elements, false, false, random);
        const auto normals = ArrayData(c.normal, elements, true, false, random);
        const auto colors = ArrayData(c.color, elements, true, true, random);
        const auto texcoords = ArrayData(c.texcoord, elements, false, false, random);
        const auto indices = ArrayData(c.index, elements, false, true, random);
        DefaultState();
        c.set(gl);
        gl.VertexPointer(c.vertex.size, c.vertex.type, c.vertex.stride, vertices.data());
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.NormalPointer(c.normal.type, c.normal.stride, normals.data());
        if (c.normal.on) gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.ColorPointer(c.color.size, c.color.type, c.color.stride, colors.data());
        if (c.color.on) gl.EnableClientState(GL_COLOR_ARRAY);
        gl.TexCoordPointer(c.texcoord.size, c.texcoord.type, c.texcoord.stride, texcoords.data());
        if (c.texcoord.on) gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.IndexPointer(c.index.type, c.index.stride, indices.data());
        if (c.index.on) gl.EnableClientState(GL_INDEX_ARRAY);
        // Current values stand in for disabled arrays. Unlike the defaults, they make a missed
        // fetch of a current value show up in the comparison.
        gl.Normal3f(0.25f, 0.5f, -0.75f);
        gl.Color4f(0.5f, 0.25f, 0.75f, 1.0f);
        gl.TexCoord4f(0.5f, -0.5f, 0.25f, 1.0f);
        Validate();
        // Colour-index records on an RGBA drawable: both procedures read
        // the mode from the context.
        if (c.indexMode) gc->Visual.RgbaMode = 0;
        ClientArrayState& a = gc->ClientArrays;
        ASSERT_TRUE(SizeBatchBuffer(gc, 0, count));
        // The same flags go to CompileVertexProc and to ReferenceVertexProc, so that the check
        // below rules out the reference of this very form.
        const uint32_t flags = a.ArrayNeeds[0] & 6;
        const GeneratedVertexProc proc = CompileVertexProc(gc, c.vertex.size, flags);
        ASSERT_NE(proc, ReferenceVertexProc(flags));
        VertexRecord* records = a.RecordWindow;
        for (int i = 0; i < count; ++i) records[i] = {}, records[i].ColorPtr = records[i].FrontColor;
        proc(gc, 0, first, count);
        // Copied out of the window, because the reference run below clears and refills the same
        // records.
        std::vector<VertexRecord> generated(records, records + count);
        for (int i = 0; i < count; ++i) records[i] = {}, records[i].ColorPtr = records[i].FrontColor;
        FetchArrayRun(gc, 0, first, count);
        // The needs word says which groups of fields the state wants fetched. A group that is not
        // needed may be left unwritten, so its fields are compared only when its bits are set.
        const uint32_t needed = a.ArrayNeeds[1];
        for (int i = 0; i < count; ++i) {
            const VertexRecord& g = generated[size_t(i)];
            const VertexRecord& r = records[i];
            ExpectTransformAgrees(g, r, size_t(i));
            // Fetched values are compared exactly, with no unit of tolerance as in the transform:
            // converting a component has one right result.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Obj[k], r.Obj[k]) << i;
            if (needed & 0xf00)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(g.Normal[k], r.Normal[k]) << i;
            if (needed & 0x7f00000)
                for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Tex[k], r.Tex[k]) << i;
            if (c.indexMode) {
                // In colour-index mode the index travels in the first component of the front
                // colour; the other three are not compared.
                if (needed & 0xf0000000u) EXPECT_EQ(g.FrontColor[0], r.FrontColor[0]) << i;
            } else if (needed & 0xff000) {
                for (int k = 0; k < 4; ++k) EXPECT_EQ(g.FrontColor[k], r.FrontColor[k]) << i << " " << k;
                EXPECT_EQ(g.PackedColor, r.PackedColor) << i;
            }
            // Completion replaces the normal: last.
            ExpectLitAgrees(g, records[i], size_t(i));
        }
        if (c.indexMode) gc->Visual.RgbaMode = 1;
    }
    // Undoes the arrays and enables the cases switch on. The vertex array stays enabled, since
    // each case needs it, and so do the individual lights, which do nothing while lighting is off.
    void Reset() {
        for (GLenum array : {GLenum(GL_NORMAL_ARRAY), GLenum(GL_COLOR_ARRAY), GLenum(GL_TEXTURE_COORD_ARRAY),
                             GLenum(GL_INDEX_ARRAY)})
            gl.DisableClientState(array);
        for (GLenum cap : {GLenum(GL_LIGHTING), GLenum(GL_CLIP_PLANE1), GLenum(GL_TEXTURE_2D), GLenum(GL_BLEND)})
            gl.Disable(cap);
    }
};

void NoState(VertexProcGl&) {}
void Lit(VertexProcGl& gl) {
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
}
// With the eye moved back by 2.5, w is 2.5 - z. Real coordinates up to 2.5 bring w down to 0, and
// the integer coordinate 3 makes it -0.5, so the cases reach vertices behind the eye as well as
// those in front of it.
void Perspective(VertexProcGl& gl) {
    gl.MatrixMode(GL_PROJECTION);
    gl.Frustum(-1, 1, -1, 1, 1, 6);
    gl.MatrixMode(GL_MODELVIEW);
    gl.Translatef(0, 0, -2.5f);
}
void PerspectiveWithPlane(VertexProcGl& gl) {
    Perspective(gl);
    // Set after the translation, so the plane holds in object coordinates: a vertex is kept where
    // 0.5x - y + 0.5 >= 0. The point (0, 1, 0) gives -0.5 and is outside.
    const GLdouble p[4] = {0.5, -1, 0, 0.5};
    gl.ClipPlane(GL_CLIP_PLANE1, p);
    gl.Enable(GL_CLIP_PLANE1);
}
// One texel is enough, as the cases draw no pixels; texturing is on so that the state needs
// texture coordinates.
void Textured(VertexProcGl& gl) {
    const uint32_t texel = 0xffffffff;
    gl.BindTexture(GL_TEXTURE_2D, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
    gl.Enable(GL_TEXTURE_2D);
}
void Blended(VertexProcGl& gl) { gl.Enable(GL_BLEND); }

constexpr ArraySpec V(GLenum type, int size, int stride = 0) { return {true, type, size, stride}; }

TEST_F(VertexProcArrays, ArraysOfEveryTypeAgreeWithTheReference) {
    const ArraySpec F3 = V(GL_FLOAT, 3);
    // The three LitTwoLights cases come last on purpose of order: Reset leaves light 1 and the
    // specular material in place, and a Lit case after them would run with both.
    const ArrayCase cases[] = {
        {"Float2", V(GL_FLOAT, 2), Off, Off, Off, Off, NoState, false},
        {"Float3", F3, Off, Off, Off, Off, Perspective, false},
        {"Float4Strided", V(GL_FLOAT, 4, 24), Off, Off, Off, Off, Perspective, false},
        {"Short2", V(GL_SHORT, 2), Off, Off, Off, Off, NoState, false},
        {"Short3Strided", V(GL_SHORT, 3, 10), Off, Off, Off, Off, Perspective, false},
        {"Int4", V(GL_INT, 4), Off, Off, Off, Off, Perspective, false},
        {"Double3", V(GL_DOUBLE, 3), Off, Off, Off, Off, Perspective, false},
        {"UserPlane", F3, Off, Off, Off, Off, PerspectiveWithPlane, false},
        {"CurrentNormalLit", F3, Off, Off, Off, Off, Lit, false},
        // A normal array of another type, disabled: the current normal.
        {"DisabledByteNormalsLit", F3, {false, GL_BYTE, 3, 0}, Off, Off, Off, Lit, false},
        {"FloatNormalsLit", F3, V(GL_FLOAT, 3, 20), Off, Off, Off, Lit, false},
        {"ByteNormalsLit", F3, V(GL_BYTE, 3), Off, Off, Off, Lit, false},
        {"ShortNormalsLit", V(GL_SHORT, 3), V(GL_SHORT, 3), Off, Off, Off, Lit, false},
        {"IntNormalsLit", F3, V(GL_INT, 3), Off, Off, Off, Lit, false},
        {"DoubleNormalsLit", F3, V(GL_DOUBLE, 3), Off, Off, Off, Lit, false},
        {"UbyteColors4", F3, Off, V(GL_UNSIGNED_BYTE, 4), Off, Off, NoState, false},
        {"UbyteColors3Blended", F3, Off, V(GL_UNSIGNED_BYTE, 3), Off, Off, Blended, false},
        {"ByteColors4Blended", F3, Off, V(GL_BYTE, 4), Off, Off, Blended, false},
        {"ShortColors3", F3, Off, V(GL_SHORT, 3), Off, Off, NoState, false},
        {"UshortColors4Blended", F3, Off, V(GL_UNSIGNED_SHORT, 4), Off, Off, Blended, false},
        {"IntColors4", F3, Off, V(GL_INT, 4), Off, Off, NoState, false},
        {"UintColors4Blended", F3, Off, V(GL_UNSIGNED_INT, 4), Off, Off, Blended, false},
        {"FloatColors4Blended", F3, Off, V(GL_FLOAT, 4, 20), Off, Off, Blended, false},
        {"DoubleColors3", F3, Off, V(GL_DOUBLE, 3), Off, Off, NoState, false},
        {"FloatTexCoords", F3, Off, Off, V(GL_FLOAT, 2), Off, Textured, false},
        {"ShortTexCoords", F3, Off, Off, V(GL_SHORT, 4), Off, Textured, false},
        {"DoubleTexCoords", F3, Off, Off, V(GL_DOUBLE, 1), Off, Textured, false},
        {"CurrentTexCoord", V(GL_FLOAT, 2), Off, Off, Off, Off, Textured, false},
        {"UbyteIndices", F3, Off, Off, Off, V(GL_UNSIGNED_BYTE, 1), NoState, true},
        {"ShortIndices", F3, Off, Off, Off, V(GL_SHORT, 1, 6), NoState, true},
        {"IntIndices", F3, Off, Off, Off, V(GL_INT, 1), NoState, true},
        {"FloatIndices", F3, Off, Off, Off, V(GL_FLOAT, 1), NoState, true},
        {"DoubleIndices", F3, Off, Off, Off, V(GL_DOUBLE, 1), NoState, true},
        {"CurrentIndex", F3, Off, Off, Off, Off, NoState, true},
        {"ByteNormalsTwoLights", V(GL_SHORT, 3), V(GL_BYTE, 3), Off, Off, Off, LitTwoLights, false},
        {"IntNormalsTwoLights", V(GL_DOUBLE, 4), V(GL_INT, 3), Off, Off, Off, LitTwoLights, false},
        {"CurrentNormalTwoLights", V(GL_INT, 2), Off, Off, Off, Off, LitTwoLights, false},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunArrays(c);
        Reset();
    }
    // Without this the lit cases could stop being compiled and the test would still pass on
    // positions alone.
    EXPECT_GT(litCompared, 0);
}

// ---- the cache ---------------------------------------------------------------

std::vector<int> Draws;
// Position in Draws, kept between calls and tests. A test whose script has more than one number
// sets it back to 0 first; with a single number any position gives the same draw.
size_t NextDraw = 0;
// Replaces the library's choice of victims with a fixed list. The list starts over when it runs
// out, and it must not be empty, as its size is the divisor.
int ScriptedRandom() { return Draws[NextDraw++ % Draws.size()]; }

uint32_t Counter = 0;
// Keys that differ from lookup to lookup unless Counter stays.
uint32_t CountedKey(VertexProcKey* key, GLContext*, uint32_t, int32_t) {
    // Cleared first, because keys are compared as bytes and leftover contents would make equal
    // keys differ.
    std::memset(key, 0, sizeof *key);
    key->Words[0] = Counter;
    return sizeof *key;
}

class VertexProcCache : public VertexProcs {
protected:
    int32_t IndexOf(const VertexProcCacheEntry* e) const { return static_cast<int32_t>(e - gc->VertexProcCache); }
    // The address of an entry's code slot serves as its procedure. It works for an entry that
    // holds no code yet, which lets tests install or pin entries without generating anything.
    GeneratedVertexProc CodeOf(int i) const {
        return reinterpret_cast<GeneratedVertexProc>(const_cast<uint8_t*>(gc->VertexProcCache[i].code));
    }
};

TEST_F(VertexProcCache, LookupsHitTheSameKeyAndMissOthers) {
    DefaultState();
    Validate();
    gc->CodegenState.VictimRandom = ScriptedRandom;
    Draws = {7};
    // Neither 0 nor 1, so a lookup that failed to write its result would be noticed.
    int32_t hit = -1;
    Counter = 1;
    VertexProcCacheEntry* first = LookupVertexProc(&hit, gc, 0, 3, CountedKey);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(hit, 0);  // entry 0, the last-used one of a new context, is empty
    EXPECT_EQ(IndexOf(first), 7);
    EXPECT_EQ(LookupVertexProc(&hit, gc, 0, 3, CountedKey), first);
    EXPECT_EQ(hit, 1);
    Draws = {12};
    Counter = 2;
    VertexProcCacheEntry* second = LookupVertexProc(&hit, gc, 0, 3, CountedKey);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(IndexOf(second), 12);
    // The earlier key is found again by the scan, and becomes the last used.
    Counter = 1;
    // The second key was the last one used, so this hit cannot come from the entry the cache tries
    // first.
    EXPECT_EQ(LookupVertexProc(&hit, gc, 0, 3, CountedKey), first);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(gc->VertexProcCacheMru, first);
}

TEST_F(VertexProcCache, KeysHoldTheDepthBitAndTheStateTheCodeEmbeds) {
    DefaultState();
    Validate();
    VertexProcKey base, other;
    BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
    BuildVertexProcKey(&other, gc, VertexProcBatchForm | VertexProcNoDepth, 3);
    EXPECT_NE(std::memcmp(&base, &other, sizeof base), 0);
    // The loop builds base before it calls change, and change has to leave the altered key in
    // other. Changes written directly into the context are put back at once, so the next case
    // starts from the same state.
    struct Change {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"Size", [&] { BuildVertexProcKey(&other, gc, VertexProcBatchForm, 4); }},
        {"IndexStride",
         [&] {
             gc->ClientArrays.Arrays[ClientArrayIndex].Stride += 4;
             BuildVertexProcKey(&other, gc, VertexProcBatchForm, 3);
             gc->ClientArrays.Arrays[ClientArrayIndex].Stride -= 4;
         }},
        {"ColorStrideInIndexMode",
         [&] {
             // base is built again in index mode, so the two keys differ by the colour stride
             // alone and not by the mode.
             gc->Visual.RgbaMode = 0;
             BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
             gc->ClientArrays.Arrays[ClientArrayColor].Stride += 4;
             BuildVertexProcKey(&other, gc, VertexProcBatchForm, 3);
             gc->ClientArrays.Arrays[ClientArrayColor].Stride -= 4;
             gc->Visual.RgbaMode = 1;
         }},
        {"InverseKind",
         [&] {
             BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
             MatrixRecord& inverse = gc->MatrixStacks.ModelviewTop->Inverse;
             const MatrixKind kind = inverse.Kind;
             // Toggled rather than assigned one fixed kind, so the value changes whatever the
             // matrix had before.
             inverse.Kind = kind == KindGeneral ? KindAffine : KindGeneral;
             BuildVertexProcKey(&other, gc, VertexProcBatchForm, 3);
             inverse.Kind = kind;
         }},
        {"TexGenMode",
         [&] {
             BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
             // This and the enable in the next case are not undone. That does no harm to the
             // comparison, because base is built anew right before each change.
             gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
             BuildVertexProcKey(&other, gc, VertexProcBatchForm, 3);
         }},
        {"TexGenEnable",
         [&] {
             BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
             gl.Enable(GL_TEXTURE_GEN_S);
             BuildVertexProcKey(&other, gc, VertexProcBatchForm, 3);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
        c.change();
        EXPECT_NE(std::memcmp(&base, &other, sizeof base), 0);
    }
}

// The draws that land on installed or pinned entries are drawn again.
TEST_F(VertexProcCache, VictimsAreDrawnAtRandomAmongEntriesNotInUse) {
    DefaultState();
    Validate();
    gc->CodegenState.VictimRandom = ScriptedRandom;
    // Entries 3, 4 and 5 fill the batch slots for sizes 2, 3 and 4, entry 6 the array slot, and
    // entry 9 is held by a pin. An entry counts as in use because a slot holds its code address,
    // so no code has to exist in it.
    gc->Batch.BatchXformProcs[0] = CodeOf(3);
    gc->Batch.BatchXformProcs[1] = CodeOf(4);
    gc->Batch.BatchXformProcs[2] = CodeOf(5);
    gc->ClientArrays.ArrayXformProc = CodeOf(6);
    PinVertexProc(gc, CodeOf(9));
    // In each list the last draw is the first that lands on a free entry; the draws before it must
    // be refused. Draws are reduced by the 40 entries, so 85 stands for 5 and 126 for 6.
    struct Case {
        std::vector<int> draws;
        int victim;
    } cases[] = {
        {{3, 4, 5, 6, 9, 10}, 10},
        {{43, 11}, 11},     // 43 mod 40 is the installed entry 3
        {{49, 2}, 2},       // 49 mod 40 is the pinned entry 9
        {{85, 126, 1}, 1},  // entries 5 and 6, installed
    };
    for (const Case& c : cases) {
        Draws = c.draws;
        // Each case reads its own list from the start, and the new Counter below makes a key not
        // looked up before, so the lookup has to miss.
        NextDraw = 0;
        ++Counter;
        int32_t hit = -1;
        VertexProcCacheEntry* e = LookupVertexProc(&hit, gc, 0, 3, CountedKey);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(hit, 0);
        EXPECT_EQ(IndexOf(e), c.victim);
    }
    // Unpinned, entry 9 may be drawn again.
    UnpinVertexProc(gc, CodeOf(9));
    Draws = {9};
    ++Counter;
    int32_t hit = -1;
    EXPECT_EQ(IndexOf(LookupVertexProc(&hit, gc, 0, 3, CountedKey)), 9);
}

// With the library's own draws, procedures for sizes 2, 3 and 4 installed
// stay through many misses, and so does the one a flush saved.
TEST_F(VertexProcCache, ManyMissesNeverEvictInstalledOrSavedProcedures) {
    DefaultState();
    static const float vertices[6] = {0, 0, 0, 1, 1, 1};
    gl.VertexPointer(3, GL_FLOAT, 0, vertices);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    Validate();
    const GeneratedVertexProc installed[3] = {CompileVertexProc(gc, 2, VertexProcBatchForm),
                                              CompileVertexProc(gc, 3, VertexProcBatchForm),
                                              CompileVertexProc(gc, 4, VertexProcBatchForm)};
    // Being in these slots is what protects the three procedures; the fourth one below is in no
    // slot and has its pin alone.
    for (int i = 0; i < 3; ++i) gc->Batch.BatchXformProcs[i] = installed[i];
    const GeneratedVertexProc saved = CompileVertexProc(gc, 3, 0);
    ASSERT_NE(saved, ReferenceVertexProc(0));
    PinVertexProc(gc, saved);
    std::vector<VertexProcKey> before(4);
    const GeneratedVertexProc kept[4] = {installed[0], installed[1], installed[2], saved};
    // Finds the entry whose code slot is the given procedure, by address.
    auto entryOf = [&](GeneratedVertexProc p) {
        for (VertexProcCacheEntry& e : gc->VertexProcCache)
            if (reinterpret_cast<const void*>(e.code) == reinterpret_cast<const void*>(p)) return &e;
        return static_cast<VertexProcCacheEntry*>(nullptr);
    };
    // The keys are kept and not the addresses, because an entry's code address says nothing about
    // reuse. A changed key is what shows that the entry was given to another state.
    for (int i = 0; i < 4; ++i) before[size_t(i)] = entryOf(kept[i])->key;
    // Ten misses for each of the 40 entries on average, so an unprotected entry would almost
    // surely be taken.
    for (int i = 0; i < 400; ++i) {
        ++Counter;
        int32_t hit = -1;
        ASSERT_NE(LookupVertexProc(&hit, gc, 0, 3, CountedKey), nullptr);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&entryOf(kept[i])->key, &before[size_t(i)], sizeof(VertexProcKey)), 0) << i;
    UnpinVertexProc(gc, saved);
}

// The array procedure is out of its slot while a batch flushes; the batch
// procedure generated meanwhile takes another entry.
TEST_F(VertexProcCache, AFlushNeverEvictsTheArrayProcedureItSaved) {
    DefaultState();
    static const float vertices[9] = {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0};
    gl.VertexPointer(3, GL_FLOAT, 0, vertices);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    Validate();
    ClientArrayState& a = gc->ClientArrays;
    gc->CodegenState.VictimRandom = ScriptedRandom;
    Draws = {20};
    NextDraw = 0;
    const GeneratedVertexProc arrayProc = CompileVertexProc(gc, 3, a.ArrayNeeds[0] & 6);
    ASSERT_EQ(arrayProc, CodeOf(20));
    // Installed by hand, so that the flush below finds it in the slot, takes it out and has to put
    // it back.
    a.ArrayXformProc = arrayProc;
    const VertexProcKey key = gc->VertexProcCache[20].key;
    // The batch procedure's first draw is 20, the array procedure's own entry. During the flush no
    // slot protects that entry, so the pin must refuse the draw and send the lookup on to 21.
    Draws = {20, 21};
    NextDraw = 0;
    gl.Begin(GL_TRIANGLES);
    gl.Vertex3f(0, 0, 0);
    gl.Vertex3f(0.5f, 0, 0);
    gl.Vertex3f(0, 0.5f, 0);
    gl.End();
    EXPECT_EQ(a.ArrayXformProc, arrayProc);
    EXPECT_EQ(std::memcmp(&gc->VertexProcCache[20].key, &key, sizeof key), 0);
    // The pin has to be released once the procedure is back in its slot, or the entry would be
    // lost to the cache for good.
    EXPECT_EQ(gc->VertexProcCache[20].pins, 0u);
    EXPECT_EQ(gc->Batch.BatchXformProcs[1], CodeOf(21));
}

// The permissions of the mapping that holds address.
struct Protection {
    bool mapped, writable, executable;
};
// Looks the address up in the process's own map list, where a range includes its start and
// excludes its end. In a permission field such as "r-xp" the second letter is write and the third
// is execute. If the list cannot be opened, mapped stays false, so the test's expectations fail
// instead of passing unchecked.
Protection ProtectionOf(const void* address) {
    FILE* maps = fopen("/proc/self/maps", "r");
    Protection p{false, false, false};
    if (!maps) return p;
    const unsigned long a = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address));
    char line[512];
    while (fgets(line, sizeof line, maps)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3 && a >= lo && a < hi) {
            p = {true, perms[1] == 'w', perms[2] == 'x'};
            break;
        }
    }
    fclose(maps);
    return p;
}

// Every slot is run from a view that cannot be written and written through
// one that cannot run.
TEST_F(VertexProcCache, SlotsAreNeverWritableAndExecutableAtOnce) {
    DefaultState();
    Validate();
    ASSERT_NE(CompileVertexProc(gc, 3, VertexProcBatchForm), ReferenceVertexProc(VertexProcBatchForm));
    for (const VertexProcCacheEntry& e : gc->VertexProcCache) {
        SCOPED_TRACE(IndexOf(&e));
        // Both the first and the last byte are looked up, since a slot may reach into another page
        // with other permissions.
        for (const size_t at : {size_t(0), size_t(VertexProcCodeBytes - 1)}) {
            const Protection run = ProtectionOf(e.code + at), write = ProtectionOf(e.writable + at);
            EXPECT_TRUE(run.mapped && run.executable && !run.writable);
            EXPECT_TRUE(write.mapped && write.writable && !write.executable);
        }
    }
}

// With every entry in use there is no victim: the reference serves, uncached.
TEST_F(VertexProcCache, AFullCacheLeavesTheStateToTheReference) {
    DefaultState();
    Validate();
    // Pins each entry by its code address. The pins are not released, as the cache belongs to this
    // test's context.
    for (uint32_t i = 0; i < VertexProcCacheSize; ++i)
        PinVertexProc(gc, reinterpret_cast<GeneratedVertexProc>(const_cast<uint8_t*>(gc->VertexProcCache[i].code)));
    int32_t hit = -1;
    ++Counter;
    EXPECT_EQ(LookupVertexProc(&hit, gc, 0, 3, CountedKey), nullptr);
    EXPECT_EQ(CompileVertexProc(gc, 3, VertexProcBatchForm), ReferenceVertexProc(VertexProcBatchForm));
}

// ---- generation bounds and the control word ------------------------------------

// Code that does not fit its room fails whole, writing nothing past it; the
// cache does not keep a failed procedure.
TEST_F(VertexProcs, GenerationThatDoesNotFitFails) {
    DefaultState();
    gl.MatrixMode(GL_PROJECTION);
    gl.Frustum(-1, 1, -1, 1, 1, 5);
    Validate();
    // The filler marks bytes nothing has written. It is renewed before each attempt, because a
    // failed one may leave partial code within its own room.
    std::vector<uint8_t> room(4096, 0xCC);
    for (const size_t bytes : {size_t(0), size_t(16), size_t(200)}) {
        SCOPED_TRACE(bytes);
        std::fill(room.begin(), room.end(), 0xCC);
        // The last argument is the end of the room, one past its final usable byte; with 0 bytes
        // the start and the end are the same.
        EXPECT_FALSE(GenerateVertexProc(gc, 4, VertexProcBatchForm, room.data(), room.data() + bytes));
        for (size_t i = bytes; i < room.size(); ++i) ASSERT_EQ(room[i], 0xCC) << i;
    }
    EXPECT_TRUE(GenerateVertexProc(gc, 4, VertexProcBatchForm, room.data(), room.data() + room.size()));
}

// The largest state (eight lights compiled, six user planes, the cull-vertex
// test, converted vertex, normal and texture-coordinate arrays) takes more
// than a cache slot: the reference serves it, and no entry keeps its key.
TEST_F(VertexProcArrays, AProcedureLargerThanItsSlotLeavesTheStateToTheReference) {
    static double vertices[16];
    static GLbyte normals[12];
    static GLshort texcoords[16];
    DefaultState();
    Textured(gl);
    gl.Enable(GL_LIGHTING);
    for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light) gl.Enable(light);
    for (GLenum plane = GL_CLIP_PLANE0; plane < GL_CLIP_PLANE0 + 6; ++plane) {
        const GLdouble p[4] = {0.1, 0.2, 0.3, 1.0};
        gl.ClipPlane(plane, p);
        gl.Enable(plane);
    }
    gl.VertexPointer(4, GL_DOUBLE, 0, vertices);
    gl.NormalPointer(GL_BYTE, 0, normals);
    gl.TexCoordPointer(4, GL_SHORT, 0, texcoords);
    for (GLenum array : {GLenum(GL_VERTEX_ARRAY), GLenum(GL_NORMAL_ARRAY), GLenum(GL_TEXTURE_COORD_ARRAY)})
        gl.EnableClientState(array);
    Validate();
    // Validation comes first and the flag after it, so the cull-vertex test is surely part of the
    // code generated below.
    gc->ClientArrays.ArrayFlags |= ArrayCullVertexOn;
    // If this lighting were not of the compiled kind, the code would be much shorter and the size
    // checks below would mean nothing.
    ASSERT_TRUE(FastLightingMask(gc) & VertexFrontLit);
    const uint32_t flags = gc->ClientArrays.ArrayNeeds[0] & 6;
    std::vector<uint8_t> room(4 * VertexProcCodeBytes);
    // The same state is generated twice, into four slots' worth of room and into one. The success
    // of the first shows that the second fails for lack of room and not because the state cannot
    // be generated.
    ASSERT_TRUE(GenerateVertexProc(gc, 4, flags, room.data(), room.data() + room.size()));
    ASSERT_FALSE(GenerateVertexProc(gc, 4, flags, room.data(), room.data() + VertexProcCodeBytes));
    EXPECT_EQ(CompileVertexProc(gc, 4, flags), ReferenceVertexProc(flags));
    VertexProcKey key;
    // Built from the same flags and size as the failed compile, so a kept entry would match it in
    // length and in bytes.
    const uint32_t length = BuildVertexProcKey(&key, gc, flags, 4);
    for (const VertexProcCacheEntry& e : gc->VertexProcCache)
        EXPECT_FALSE(e.keyLength == length && std::memcmp(&e.key, &key, length) == 0);
    // Two lights and no planes: generated again.
    for (GLenum plane = GL_CLIP_PLANE0; plane < GL_CLIP_PLANE0 + 6; ++plane) gl.Disable(plane);
    for (GLenum light = GL_LIGHT0 + 2; light < GL_LIGHT0 + 8; ++light) gl.Disable(light);
    Validate();
    // Set again after the second validation, so the smaller procedure carries the cull test too,
    // whatever validation did to the flags.
    gc->ClientArrays.ArrayFlags |= ArrayCullVertexOn;
    EXPECT_NE(CompileVertexProc(gc, 4, flags), ReferenceVertexProc(flags));
}

// What a call by the procedures' contract gives back: the registers the
// callee must keep (sentinels at the call, ECX the context), the stack
// pointer after the call beside the one before the arguments were pushed,
// and the two values left on the x87 stack under the call (0.0 on top, 1.0
// below).
struct CallResult {
    // The assembly below stores by byte offset: esi at 0 through ecx at 16, st0 at 20, st1 at 24,
    // espBefore at 28 and espAfter at 32. Fields must not be moved or inserted without changing
    // it.
    uint32_t esi, edi, ebx, ebp, ecx;
    float st0, st1;
    uint32_t espBefore, espAfter;
};
// The context goes in ECX and first in EDX; count is pushed, then element, so element is nearest
// the return address. The result block's address is pushed before them and lies on top after the
// call if the callee removed its 8 bytes of arguments. The stack pointer is finally reloaded from
// espBefore, so even a callee that removed the wrong amount lets this function restore its own
// registers from the right place.
extern "C" void CallByContract(GeneratedVertexProc proc, GLContext* gc, int32_t first, int32_t element, int32_t count,
                               CallResult* out);
// After the callee's return the result block's address is on the stack
// where it was pushed, if the callee removed exactly its arguments.
asm(R"(
    .text
    .globl CallByContract
    .type CallByContract, @function
CallByContract:
    .intel_syntax noprefix
    push ebp
    push ebx
    push esi
    push edi
    mov eax, [esp + 40]
    mov [eax + 28], esp
    fld1
    fldz
    push eax
    push dword ptr [esp + 40]
    push dword ptr [esp + 40]
    mov ecx, [esp + 36]
    mov edx, [esp + 40]
    mov eax, [esp + 32]
    mov esi, 0x51515151
    mov edi, 0x3D3D3D3D
    mov ebx, 0x7E7E7E7E
    mov ebp, 0x0BB0BB0B
    call eax
    xchg eax, [esp]
    mov [eax + 32], esp
    mov [eax], esi
    mov [eax + 4], edi
    mov [eax + 8], ebx
    mov [eax + 12], ebp
    mov [eax + 16], ecx
    fstp dword ptr [eax + 20]
    fstp dword ptr [eax + 24]
    mov esp, [eax + 28]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .att_syntax prefix
    .size CallByContract, .-CallByContract
)");

// Every kind of procedure keeps what the contract says and removes its two
// stack arguments, for any count (none processed below 1).
TEST_F(VertexProcs, ProceduresKeepTheirCallersRegistersAndRemoveTheirArguments) {
    struct Case {
        const char* name;
        void (*set)(VertexProcGl&);
        int size;
    } cases[] = {
        {"Flat", [](VertexProcGl&) {}, 2},
        {"UserPlanes",
         [](VertexProcGl& gl) {
             const GLdouble p[4] = {1, 0, 0, 0.5};
             gl.ClipPlane(GL_CLIP_PLANE2, p);
             gl.Enable(GL_CLIP_PLANE2);
         },
         4},
        {"Lit",
         [](VertexProcGl& gl) {
             gl.Enable(GL_LIGHTING);
             gl.Enable(GL_LIGHT0);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultState();
        c.set(gl);
        Validate();
        std::mt19937 random(3);
        std::vector<VertexRecord> records(8);
        FillBatch(records, c.size, random);
        gc->ClientArrays.RecordWindow = records.data();
        const GeneratedVertexProc proc = CompileVertexProc(gc, c.size, VertexProcBatchForm);
        ASSERT_NE(proc, ReferenceVertexProc(VertexProcBatchForm));
        // The counts run over the same records one after the other. The values 0 and -3 must
        // behave alike: registers and stack as for any call, and no record touched.
        for (const int32_t count : {8, 1, 0, -3}) {
            SCOPED_TRACE(count);
            std::vector<VertexRecord> before = records;
            CallResult r{};
            CallByContract(proc, gc, 0, 0, count, &r);
            EXPECT_EQ(r.esi, 0x51515151u);
            EXPECT_EQ(r.edi, 0x3D3D3D3Du);
            EXPECT_EQ(r.ebx, 0x7E7E7E7Eu);
            EXPECT_EQ(r.ebp, 0x0BB0BB0Bu);
            // The procedures promise more than the usual conventions do: ECX carries an argument
            // and would normally be free for the callee to change.
            EXPECT_EQ(r.ecx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gc)));
            EXPECT_EQ(r.espAfter, r.espBefore - 4);  // the result block's address alone left
            // The two values lay on the x87 stack during the call, so the procedure had six free
            // registers there and must have popped whatever it pushed.
            EXPECT_EQ(r.st0, 0.0f);
            EXPECT_EQ(r.st1, 1.0f);
            if (count < 1) EXPECT_EQ(std::memcmp(before.data(), records.data(), before.size() * sizeof(VertexRecord)), 0);
        }
        gl.Disable(GL_CLIP_PLANE2);
        gl.Disable(GL_LIGHTING);
    }
}

uint16_t ControlWord() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
// Takes effect for the x87 code that follows it, the test's own included, so the saved word has to
// be loaded back soon after.
void LoadControlWord(uint16_t cw) { asm volatile("fldcw %0" ::"m"(cw)); }

// Results do not depend on the caller's precision and rounding, and the
// caller gets its control word back.
TEST_F(VertexProcs, ProceduresRunUnderTheirOwnControlWordAndRestoreTheCallers) {
    DefaultState();
    gl.MatrixMode(GL_PROJECTION);
    gl.Frustum(-1, 1, -1, 1, 1, 7);
    gl.MatrixMode(GL_MODELVIEW);
    gl.Translatef(0.1f, 0.2f, -3);
    gl.Rotatef(33, 1, 1, 1);
    Validate();
    std::mt19937 random(5);
    std::vector<VertexRecord> a(40), b;
    FillBatch(a, 4, random);
    b = a;
    const GeneratedVertexProc proc = CompileVertexProc(gc, 4, VertexProcBatchForm);
    const uint16_t saved = ControlWord();
    gc->ClientArrays.RecordWindow = a.data();
    proc(gc, 0, 0, 40);
    // Extended precision, rounding toward zero.
    const uint16_t odd = 0x0F7F;
    LoadControlWord(odd);
    gc->ClientArrays.RecordWindow = b.data();
    proc(gc, 0, 0, 40);
    // Read straight after the call and before the saved word is loaded, so it shows what the
    // procedure left behind. The expectations wait until the normal word is back.
    const uint16_t after = ControlWord();
    LoadControlWord(saved);
    EXPECT_EQ(after, odd);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Flags, b[i].Flags) << i;
        // Compared as bits, with no tolerance: the same code on the same input must give the same
        // result, down to the sign of a zero. Fields not written for rejected vertices also agree,
        // since both sets began as copies.
        EXPECT_EQ(std::bit_cast<uint32_t>(a[i].InvW), std::bit_cast<uint32_t>(b[i].InvW)) << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(std::bit_cast<uint32_t>(a[i].Window[c]), std::bit_cast<uint32_t>(b[i].Window[c])) << i;
    }
}

}  // namespace
