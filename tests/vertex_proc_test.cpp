// Generated vertex procedures against the procedure-path reference: the same
// records through both over a table of states and random points, batch and
// array forms; then the cache of generated procedures, generation that runs
// out of room, and the caller's x87 control word.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codegen/compile_vertex_proc.h"
#include "codegen/vertex_proc_cache.h"
#include "geometry/array_batch.h"
#include "geometry/vertex_batch.h"
#include "geometry/vertex_completion.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "tests/front_library_context.h"
#include "tests/scene_window.h"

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
    const int32_t x = std::bit_cast<int32_t>(a), y = std::bit_cast<int32_t>(b);
    if (x == y) return 0;
    auto ordered = [](int32_t v) { return v < 0 ? int64_t(INT32_MIN) - v : int64_t(v); };
    const int64_t d = ordered(x) - ordered(y);
    return d < 0 ? -d : d;
}

#define EXPECT_WITHIN_ULP(a, b) EXPECT_LE(UlpDistance(a, b), 1) << (a) << " vs " << (b)

struct State {
    const char* name;
    std::function<void(VertexProcGl&)> set;
};

class VertexProcs : public ::testing::Test, protected SceneWindow<VertexProcGl> {
protected:
    void SetUp() override {
        OpenScene(40, 30, 320, 240);
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gc = FrontLibraryCurrentGc();
        ASSERT_NE(gc, nullptr);
        gl.Viewport(0, 0, 320, 240);
    }
    void TearDown() override { CloseScene(); }

    // Validation, as the first primitive after a state change runs it.
    void Validate() {
        gl.Begin(GL_POINTS);
        gl.End();
        ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void DefaultState() {
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
    }

    // Points mostly within and partly beyond the view volume; w of size 4
    // now and then zero or negative.
    void FillBatch(std::vector<VertexRecord>& records, int size, std::mt19937& random) {
        std::uniform_real_distribution<float> coord(-2.5f, 2.5f), w(0.25f, 3.0f), n(-1.0f, 1.0f);
        for (VertexRecord& r : records) {
            r = {};
            r.ColorPtr = r.FrontColor;
            r.Obj[0] = coord(random);
            r.Obj[1] = coord(random);
            r.Obj[2] = size > 2 ? coord(random) : 0.0f;
            r.Obj[3] = size > 3 ? w(random) : 1.0f;
            if (size > 3 && random() % 8 == 0) r.Obj[3] = -r.Obj[3];
            for (float& c : r.Normal) c = n(random);
            r.Flags = static_cast<uint32_t>(size - 1) << VertexSizeShift;
        }
    }

    // The flush's set-up of the batch form for size.
    void SetUpBatchReference(int size, VertexRecord* records) {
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
        SCOPED_TRACE(i);
        const uint32_t compared = VertexRejectMask | VertexSizeMask;
        EXPECT_EQ(g.Flags & compared, r.Flags & compared) << std::hex << g.Flags << " vs " << r.Flags;
        if (r.Flags & VertexCulled) return;
        EXPECT_WITHIN_ULP(g.InvW, r.InvW);
        if (r.Flags & VertexRejectMask) return;
        for (int c = 0; c < 3; ++c) EXPECT_WITHIN_ULP(g.Window[c], r.Window[c]);
    }

    void RunBatch(int size, int count, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<VertexRecord> generated(static_cast<size_t>(count)), reference;
        FillBatch(generated, size, random);
        reference = generated;
        const GeneratedVertexProc proc = CompileVertexProc(gc, size, VertexProcBatchForm);
        ASSERT_NE(proc, ReferenceVertexProc(VertexProcBatchForm));
        SetUpBatchReference(size, generated.data());
        proc(gc, 0, 0, count);
        SetUpBatchReference(size, reference.data());
        TransformBatchRecords(gc, 0, 0, count);
        for (size_t i = 0; i < generated.size(); ++i) ExpectTransformAgrees(generated[i], reference[i], i);
    }

    GLContext* gc = nullptr;
};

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
         gl.Scalef(1.5f, 0.75f, 1.25f);
     }},
    // z' of a flat vertex is the z translation alone, beyond the far plane.
    {"FlatBeyondFar",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -1, 1);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Translatef(0.5f, 0.25f, -1.5f);
     }},
    {"FlatRotatedInPlane",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -1, 1);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Rotatef(40, 0, 0, 1);
     }},
    // Affine, z depending on x and y.
    {"AffineTilted",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Ortho(-2, 2, -1.5, 1.5, -1, 1);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Rotatef(50, 1, 0, 0);
     }},
    {"UserPlanes",
     [](VertexProcGl& gl) {
         gl.MatrixMode(GL_PROJECTION);
         gl.Frustum(-1, 1, -1, 1, 1, 8);
         gl.MatrixMode(GL_MODELVIEW);
         gl.Translatef(0, 0, -2.5f);
         const GLdouble p0[4] = {1, 0.5, 0, 0.25}, p3[4] = {-0.5, 1, 0.25, 0.5};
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
    {"TexGen",
     [](VertexProcGl& gl) {
         gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
         gl.Enable(GL_TEXTURE_GEN_S);
         gl.Enable(GL_TEXTURE_GEN_T);
         gl.Rotatef(25, 1, 1, 0);
     }},
};

TEST_F(VertexProcs, TheBatchFormAgreesWithTheReferenceOverStatesAndSizes) {
    for (const State& s : BatchStates) {
        for (int size = 2; size <= 4; ++size) {
            SCOPED_TRACE(std::string(s.name) + " size " + std::to_string(size));
            DefaultState();
            s.set(gl);
            Validate();
            RunBatch(size, 70, 1000u * static_cast<uint32_t>(size) + static_cast<uint32_t>(s.name[0]));
            gl.Disable(GL_CLIP_PLANE0);
            gl.Disable(GL_CLIP_PLANE3);
            gl.Disable(GL_DEPTH_TEST);
            gl.Disable(GL_FOG);
            gl.Disable(GL_LIGHTING);
            gl.Disable(GL_TEXTURE_GEN_S);
            gl.Disable(GL_TEXTURE_GEN_T);
        }
    }
}

// The cull-vertex test decides on each vertex's own normal; the reference
// applies it in the batch form.
TEST_F(VertexProcs, CulledVerticesAgreeWithTheReference) {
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
        a.ArrayFlags |= c.cullFlags;
        a.CullFrontBits = c.front;
        a.CullBackBits = c.back;
        std::memcpy(gc->CullVertexEyeObject, c.eye, sizeof c.eye);
        RunBatch(3, 60, 77);
        a.ArrayFlags &= ~(ArrayCullVertexOn | ArrayCullPoint);
    }
}

// Exact cases from the clip rules: |x| = w is inside; w <= 0 decides by the
// signs of w + c and w - c; the point at w = 0 has no window position.
TEST_F(VertexProcs, ClipCodesFollowTheClipVolume) {
    struct Case {
        const char* name;
        float obj[4];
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
        records[i].Flags = 0xc00;
    }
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
        records[1].Obj[0] = 1.5f, records[1].Obj[1] = 0.0f;
        for (VertexRecord& r : records) r.Obj[3] = 1.0f, r.Flags = 0x400;
        gc->ClientArrays.RecordWindow = records.data();
        CompileVertexProc(gc, 2, VertexProcBatchForm)(gc, 0, 0, 2);
        EXPECT_EQ(records[0].Flags & VertexRejectMask, c.zBits);
        EXPECT_EQ(records[1].Flags & VertexRejectMask, c.zBits | VertexClipXPos);
        EXPECT_EQ(records[0].InvW, 1.0f);
    }
}

// ---- the array form --------------------------------------------------------

struct ArrayCase {
    const char* name;
    int size;
    int strideFloats;  // 0: packed
    bool normals, colors, texcoords;
    std::function<void(VertexProcGl&)> set;
};

class VertexProcArrays : public VertexProcs {
protected:
    void RunArrays(const ArrayCase& c) {
        const int count = 50, first = 3, elements = first + count;
        std::mt19937 random(99);
        std::uniform_real_distribution<float> coord(-2.0f, 2.0f), unit(0.0f, 1.0f);
        const int stride = c.strideFloats ? c.strideFloats : c.size;
        std::vector<float> vertices(static_cast<size_t>(elements * stride)), normals(size_t(elements) * 3),
            colors(size_t(elements) * 4), texcoords(size_t(elements) * 4);
        for (float& v : vertices) v = coord(random);
        if (c.size == 4)
            for (int e = 0; e < elements; ++e) vertices[size_t(e * stride + 3)] = 0.5f + unit(random);
        for (float& v : normals) v = coord(random);
        for (float& v : colors) v = unit(random);
        for (float& v : texcoords) v = coord(random);
        DefaultState();
        c.set(gl);
        gl.VertexPointer(c.size, GL_FLOAT, c.strideFloats * 4, vertices.data());
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.NormalPointer(GL_FLOAT, 0, normals.data());
        if (c.normals) gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.ColorPointer(4, GL_FLOAT, 0, colors.data());
        if (c.colors) gl.EnableClientState(GL_COLOR_ARRAY);
        gl.TexCoordPointer(4, GL_FLOAT, 0, texcoords.data());
        if (c.texcoords) gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.Normal3f(0.25f, 0.5f, -0.75f);
        gl.Color4f(0.5f, 0.25f, 0.75f, 1.0f);
        gl.TexCoord4f(0.5f, -0.5f, 0.25f, 1.0f);
        Validate();
        ExpectArraysAgree(c.size, first, count);
    }

    // What a case may have turned on, off again.
    void EndArrayCase() {
        gl.DisableClientState(GL_NORMAL_ARRAY);
        gl.DisableClientState(GL_COLOR_ARRAY);
        gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.Disable(GL_LIGHTING);
        gl.Disable(GL_CLIP_PLANE1);
        gl.Disable(GL_TEXTURE_2D);
    }

    // The generated array procedure and the reference over the same
    // elements: every field the state needs agrees bit for bit, and with
    // lighting the lit colour that completion gives the reference record.
    void ExpectArraysAgree(int size, int first, int count) {
        ClientArrayState& a = gc->ClientArrays;
        ASSERT_TRUE(SizeBatchBuffer(gc, 0, count));
        const uint32_t flags = a.ArrayNeeds[0] & 6;
        const GeneratedVertexProc proc = CompileVertexProc(gc, size, flags);
        ASSERT_NE(proc, ReferenceVertexProc(flags));
        const bool lit = (gc->Attrib.Enable.EnableFlags & EnableLighting) != 0;
        VertexRecord* records = a.RecordWindow;
        for (int i = 0; i < count; ++i) records[i] = {}, records[i].ColorPtr = records[i].FrontColor;
        proc(gc, 0, first, count);
        std::vector<VertexRecord> generated(records, records + count);
        for (int i = 0; i < count; ++i) records[i] = {}, records[i].ColorPtr = records[i].FrontColor;
        FetchArrayRun(gc, 0, first, count);
        const uint32_t needed = a.ArrayNeeds[1];
        for (int i = 0; i < count; ++i) {
            const VertexRecord& g = generated[size_t(i)];
            VertexRecord& r = records[i];
            ExpectTransformAgrees(g, r, size_t(i));
            EXPECT_EQ(std::memcmp(g.Obj, r.Obj, sizeof g.Obj), 0) << i;
            if (needed & 0xf00) EXPECT_EQ(std::memcmp(g.Normal, r.Normal, sizeof g.Normal), 0) << i;
            if (needed & 0x7f00000) EXPECT_EQ(std::memcmp(g.Tex, r.Tex, sizeof g.Tex), 0) << i;
            if (lit && !(r.Flags & VertexCulled)) {
                // Compiled lighting against the light procedure that
                // completion runs on the reference record.
                EXPECT_TRUE(g.Flags & VertexFrontLit) << i;
                CompleteVertexBySize(gc, &r, VertexFrontLit);
            }
            if ((needed & 0xff000) || lit) {
                EXPECT_EQ(std::memcmp(g.FrontColor, r.FrontColor, sizeof g.FrontColor), 0)
                    << i << ": " << g.FrontColor[0] << " " << g.FrontColor[1] << " " << g.FrontColor[2] << " vs "
                    << r.FrontColor[0] << " " << r.FrontColor[1] << " " << r.FrontColor[2];
                EXPECT_EQ(g.PackedColor, r.PackedColor) << std::hex << i;
            }
            if (HasFailure()) return;
        }
    }
};

void NoState(VertexProcGl&) {}
void Lit(VertexProcGl& gl) {
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
}
void Perspective(VertexProcGl& gl) {
    gl.MatrixMode(GL_PROJECTION);
    gl.Frustum(-1, 1, -1, 1, 1, 6);
    gl.MatrixMode(GL_MODELVIEW);
    gl.Translatef(0, 0, -2.5f);
}
void PerspectiveWithPlane(VertexProcGl& gl) {
    Perspective(gl);
    const GLdouble p[4] = {0.5, -1, 0, 0.5};
    gl.ClipPlane(GL_CLIP_PLANE1, p);
    gl.Enable(GL_CLIP_PLANE1);
}
void Textured(VertexProcGl& gl) {
    const uint32_t texel = 0xffffffff;
    gl.BindTexture(GL_TEXTURE_2D, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
    gl.Enable(GL_TEXTURE_2D);
}

// Float arrays are read by the generated code itself; the other types need
// the fetch emitters and are left to the reference until they are there.
TEST_F(VertexProcArrays, FloatArraysAgreeWithTheReference) {
    const ArrayCase cases[] = {
        {"Flat2D", 2, 0, false, false, false, NoState},
        {"Packed3D", 3, 0, false, false, false, Perspective},
        {"Strided4D", 4, 6, false, false, false, Perspective},
        {"CurrentNormalLit", 3, 0, false, false, false, Lit},
        {"NormalArrayLit", 3, 5, true, false, false, Lit},
        {"UserPlane", 3, 0, false, false, false, PerspectiveWithPlane},
        {"TexCoordArray", 3, 0, false, false, true, Textured},
        {"CurrentTexCoord", 2, 0, false, false, false, Textured},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunArrays(c);
        EndArrayCase();
    }
}

// ---- arrays of every type and compiled lighting ---------------------------------

// One component in the type's own terms: a coordinate as it is (rounded for
// the integer types), a unit value (colour, normal) as the integer standing
// for that fraction of the type's full scale.
void PutComponent(std::vector<uint8_t>& out, GLenum type, double v, bool unit) {
    auto put = [&](auto c) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&c);
        out.insert(out.end(), b, b + sizeof c);
    };
    const double u = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    switch (type) {
        case GL_BYTE: put(GLbyte(std::lround(v * 127.0))); break;
        case GL_UNSIGNED_BYTE: put(GLubyte(std::lround(u * 255.0))); break;
        case GL_SHORT: put(GLshort(std::lround(unit ? v * 32767.0 : v))); break;
        case GL_UNSIGNED_SHORT: put(GLushort(std::lround(u * 65535.0))); break;
        case GL_INT: put(GLint(std::llround(unit ? v * 2147483647.0 : v))); break;
        case GL_UNSIGNED_INT: put(GLuint(std::llround(u * 4294967295.0))); break;
        case GL_FLOAT: put(GLfloat(v)); break;
        default: put(GLdouble(v)); break;
    }
}

struct TypedCase {
    const char* name;
    GLenum vertexType;
    int size;
    GLenum normalType, colorType, texType;  // 0: that array off
    int colorSize, texSize;
    void (*set)(VertexProcGl&);
};

// Two directional lights with specular at an infinite viewer, under a
// modelview that only moves: the eye normal is the object normal, so the
// lit colour has the light procedures' bits.
void LitTwoLights(VertexProcGl& gl) {
    Perspective(gl);
    const float key[4] = {-0.3f, 0.5f, 1.0f, 0.0f}, fill[4] = {0.7f, -0.2f, 0.4f, 0.0f};
    const float blue[4] = {0.2f, 0.3f, 0.7f, 1.0f}, grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    const float dim[4] = {0.1f, 0.05f, 0.15f, 1.0f};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, key);
    gl.Lightfv(GL_LIGHT1, GL_AMBIENT, dim);
    gl.Lightfv(GL_LIGHT1, GL_POSITION, fill);
    gl.Lightfv(GL_LIGHT1, GL_DIFFUSE, blue);
    gl.Lightfv(GL_LIGHT1, GL_SPECULAR, grey);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, grey);
    gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 24.0f);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    gl.Enable(GL_LIGHT1);
}

class VertexProcTypedArrays : public VertexProcArrays {
protected:
    // Elements of an array from random values; coordinates of the integer
    // types on the integers of their range.
    std::vector<uint8_t> Elements(GLenum type, int n, int elements, bool unit, double lo, double hi,
                                  std::mt19937& random) {
        std::uniform_real_distribution<double> value(lo, hi);
        std::vector<uint8_t> out;
        for (int i = 0; i < elements * n; ++i) PutComponent(out, type, value(random), unit);
        return out;
    }
    void RunTyped(const TypedCase& c) {
        const int count = 60, first = 5, elements = first + count;
        std::mt19937 random(106);
        const std::vector<uint8_t> vertices = Elements(c.vertexType, c.size, elements, false, -2.5, 2.5, random);
        const std::vector<uint8_t> normals = Elements(c.normalType ? c.normalType : GL_FLOAT, 3, elements, true, -1.0,
                                                      1.0, random);
        const std::vector<uint8_t> colors = Elements(c.colorType ? c.colorType : GL_FLOAT, c.colorSize ? c.colorSize : 4,
                                                     elements, true, -0.25, 1.25, random);
        const std::vector<uint8_t> texcoords = Elements(c.texType ? c.texType : GL_FLOAT, c.texSize ? c.texSize : 4,
                                                        elements, false, -2.0, 2.0, random);
        DefaultState();
        c.set(gl);
        gl.VertexPointer(c.size, c.vertexType, 0, vertices.data());
        gl.EnableClientState(GL_VERTEX_ARRAY);
        if (c.normalType) {
            gl.NormalPointer(c.normalType, 0, normals.data());
            gl.EnableClientState(GL_NORMAL_ARRAY);
        }
        if (c.colorType) {
            gl.ColorPointer(c.colorSize, c.colorType, 0, colors.data());
            gl.EnableClientState(GL_COLOR_ARRAY);
        }
        if (c.texType) {
            gl.TexCoordPointer(c.texSize, c.texType, 0, texcoords.data());
            gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        Validate();
        ExpectArraysAgree(c.size, first, count);
    }
};

TEST_F(VertexProcTypedArrays, ArraysOfEveryTypeAndCompiledLightingAgreeWithTheReference) {
    const TypedCase cases[] = {
        {"short 2D, byte colours", GL_SHORT, 2, 0, GL_BYTE, 0, 4, 0, NoState},
        {"int 3D, unsigned byte colours of three", GL_INT, 3, 0, GL_UNSIGNED_BYTE, 0, 3, 0, Perspective},
        {"double 4D, short colours", GL_DOUBLE, 4, 0, GL_SHORT, 0, 4, 0, Perspective},
        {"short 3D, unsigned short colours", GL_SHORT, 3, 0, GL_UNSIGNED_SHORT, 0, 3, 0, NoState},
        {"float 3D, int colours", GL_FLOAT, 3, 0, GL_INT, 0, 4, 0, Perspective},
        {"double 2D, unsigned int colours", GL_DOUBLE, 2, 0, GL_UNSIGNED_INT, 0, 3, 0, NoState},
        {"int 4D, double colours", GL_INT, 4, 0, GL_DOUBLE, 0, 4, 0, PerspectiveWithPlane},
        {"short texture coordinates", GL_FLOAT, 3, 0, 0, GL_SHORT, 0, 2, Textured},
        {"double texture coordinates of one", GL_INT, 2, 0, 0, GL_DOUBLE, 0, 1, Textured},
        {"int texture coordinates of four", GL_DOUBLE, 3, 0, 0, GL_INT, 0, 4, Textured},
        {"lit, byte normals", GL_SHORT, 3, GL_BYTE, 0, 0, 0, 0, LitTwoLights},
        {"lit, short normals", GL_FLOAT, 3, GL_SHORT, 0, 0, 0, 0, LitTwoLights},
        {"lit, int normals", GL_DOUBLE, 4, GL_INT, 0, 0, 0, 0, LitTwoLights},
        {"lit, float normals", GL_INT, 3, GL_FLOAT, 0, 0, 0, 0, LitTwoLights},
        {"lit, double normals", GL_FLOAT, 2, GL_DOUBLE, 0, 0, 0, 0, LitTwoLights},
        {"lit, the current normal", GL_SHORT, 3, 0, 0, 0, 0, 0, LitTwoLights},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunTyped(c);
        EndArrayCase();
        if (HasFailure()) return;
    }
}

// The batch form lights its records as completion would.
TEST_F(VertexProcs, CompiledLightingOfTheBatchAgreesWithTheLightProcedures) {
    for (int size = 2; size <= 4; ++size) {
        SCOPED_TRACE(size);
        DefaultState();
        LitTwoLights(gl);
        Validate();
        std::mt19937 random(8107);
        std::vector<VertexRecord> generated(48), reference;
        FillBatch(generated, size, random);
        reference = generated;
        const GeneratedVertexProc proc = CompileVertexProc(gc, size, VertexProcBatchForm);
        ASSERT_NE(proc, ReferenceVertexProc(VertexProcBatchForm));
        SetUpBatchReference(size, generated.data());
        proc(gc, 0, 0, 48);
        SetUpBatchReference(size, reference.data());
        TransformBatchRecords(gc, 0, 0, 48);
        for (size_t i = 0; i < generated.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectTransformAgrees(generated[i], reference[i], i);
            EXPECT_TRUE(generated[i].Flags & VertexFrontLit);
            CompleteVertexBySize(gc, &reference[i], VertexFrontLit);
            EXPECT_EQ(std::memcmp(generated[i].FrontColor, reference[i].FrontColor, sizeof(float) * 4), 0);
            EXPECT_EQ(generated[i].PackedColor, reference[i].PackedColor);
            if (HasFailure()) return;
        }
        gl.Disable(GL_LIGHTING);
    }
}

// ---- the cache ---------------------------------------------------------------

std::vector<int> Draws;
size_t NextDraw = 0;
int ScriptedRandom() { return Draws[NextDraw++ % Draws.size()]; }

uint32_t Counter = 0;
// Keys that differ from lookup to lookup unless Counter stays.
uint32_t CountedKey(VertexProcKey* key, GLContext*, uint32_t, int32_t) {
    std::memset(key, 0, sizeof *key);
    key->Words[0] = Counter;
    return sizeof *key;
}

class VertexProcCache : public VertexProcs {
protected:
    int32_t IndexOf(const VertexProcCacheEntry* e) const { return static_cast<int32_t>(e - gc->VertexProcCache); }
    GeneratedVertexProc CodeOf(int i) const {
        return reinterpret_cast<GeneratedVertexProc>(const_cast<uint8_t*>(gc->VertexProcCache[i].code));
    }
};

TEST_F(VertexProcCache, LookupsHitTheSameKeyAndMissOthers) {
    DefaultState();
    Validate();
    gc->CodegenState.VictimRandom = ScriptedRandom;
    Draws = {7};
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
             inverse.Kind = kind == KindGeneral ? KindAffine : KindGeneral;
             BuildVertexProcKey(&other, gc, VertexProcBatchForm, 3);
             inverse.Kind = kind;
         }},
        {"TexGenMode",
         [&] {
             BuildVertexProcKey(&base, gc, VertexProcBatchForm, 3);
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
    gc->Batch.BatchXformProcs[0] = CodeOf(3);
    gc->Batch.BatchXformProcs[1] = CodeOf(4);
    gc->Batch.BatchXformProcs[2] = CodeOf(5);
    gc->ClientArrays.ArrayXformProc = CodeOf(6);
    PinVertexProc(gc, CodeOf(9));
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
    for (int i = 0; i < 3; ++i) gc->Batch.BatchXformProcs[i] = installed[i];
    const GeneratedVertexProc saved = CompileVertexProc(gc, 3, 0);
    ASSERT_NE(saved, ReferenceVertexProc(0));
    PinVertexProc(gc, saved);
    std::vector<VertexProcKey> before(4);
    const GeneratedVertexProc kept[4] = {installed[0], installed[1], installed[2], saved};
    auto entryOf = [&](GeneratedVertexProc p) {
        for (VertexProcCacheEntry& e : gc->VertexProcCache)
            if (reinterpret_cast<const void*>(e.code) == reinterpret_cast<const void*>(p)) return &e;
        return static_cast<VertexProcCacheEntry*>(nullptr);
    };
    for (int i = 0; i < 4; ++i) before[size_t(i)] = entryOf(kept[i])->key;
    for (int i = 0; i < 400; ++i) {
        ++Counter;
        int32_t hit = -1;
        ASSERT_NE(LookupVertexProc(&hit, gc, 0, 3, CountedKey), nullptr);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&entryOf(kept[i])->key, &before[size_t(i)], sizeof(VertexProcKey)), 0) << i;
    UnpinVertexProc(gc, saved);
}

// With every entry in use there is no victim: the reference serves, uncached.
TEST_F(VertexProcCache, AFullCacheLeavesTheStateToTheReference) {
    DefaultState();
    Validate();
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
    std::vector<uint8_t> room(4096, 0xCC);
    for (const size_t bytes : {size_t(0), size_t(16), size_t(200)}) {
        SCOPED_TRACE(bytes);
        std::fill(room.begin(), room.end(), 0xCC);
        EXPECT_FALSE(GenerateVertexProc(gc, 4, VertexProcBatchForm, room.data(), room.data() + bytes));
        for (size_t i = bytes; i < room.size(); ++i) ASSERT_EQ(room[i], 0xCC) << i;
    }
    EXPECT_TRUE(GenerateVertexProc(gc, 4, VertexProcBatchForm, room.data(), room.data() + room.size()));
}

uint16_t ControlWord() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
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
    const uint16_t after = ControlWord();
    LoadControlWord(saved);
    EXPECT_EQ(after, odd);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Flags, b[i].Flags) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(a[i].InvW), std::bit_cast<uint32_t>(b[i].InvW)) << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(std::bit_cast<uint32_t>(a[i].Window[c]), std::bit_cast<uint32_t>(b[i].Window[c])) << i;
    }
}

}  // namespace
