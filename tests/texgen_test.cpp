// Texture-coordinate generation: the glTexGen entries (checks, their order,
// the eye plane taken to eye space), the picker's choice and the generated
// coordinates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "geometry/matrix_math.h"
#include "geometry/texgen.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

extern "C" {
// These take no context argument, so the fixture has to store its context in the thread's TLS slot
// before a test calls them.
void STDCALL glTexGend(GLenum, GLenum, GLdouble);
void STDCALL glTexGendv(GLenum, GLenum, const GLdouble*);
void STDCALL glTexGenf(GLenum, GLenum, GLfloat);
void STDCALL glTexGenfv(GLenum, GLenum, const GLfloat*);
void STDCALL glTexGeni(GLenum, GLenum, GLint);
void STDCALL glTexGeniv(GLenum, GLenum, const GLint*);
}

namespace {

// Both counters live at file scope because the hooks that raise them are captureless lambdas
// stored as plain function pointers and cannot reach fixture members.
int Flushes = 0;
int InverseUpdates = 0;

using TexGenProcType = void (*)(GLContext*, VertexRecord*);

// Builds a zeroed context with just the matrices, hooks and modes these tests need, and makes it
// current through thread-local storage. The tests then either call the GL entries, or set state
// directly and run the picker and the procedure it picks.
class TexGen : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset must name the same slot that TlsSetValue fills at the end of SetUp. Slots are
        // four bytes apart: slot 3 gives 0x88 + 12 = 0x94.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        modelview = static_cast<MatrixStackEntry*>(std::calloc(1, sizeof(MatrixStackEntry)));
        texture = static_cast<MatrixStackEntry*>(std::calloc(1, sizeof(MatrixStackEntry)));
        IdentityMatrix(&modelview->Matrix);
        IdentityMatrix(&modelview->Inverse);
        IdentityMatrix(&texture->Matrix);
        // The context only points at the stack entries; the fixture owns them and frees them in
        // TearDown.
        gc->MatrixStacks.ModelviewTop = modelview;
        gc->MatrixStacks.TextureMatrixTop = texture;
        gc->Procs.FlushProc = [](GLContext*) { ++Flushes; };
        // Stands in for the lazy inverse update. It inverts the matrix, picks the transform
        // procedures for the result, and then clears the stale flag, which is what lets a second
        // eye-plane call reuse the inverse without raising the counter again.
        gc->Procs.UpdateInverseProc = [](GLContext* g, MatrixStackEntry* e) {
            ++InverseUpdates;
            InvertMatrix(&e->Inverse, &e->Matrix);
            PickInverseXformProcs(g, &e->Inverse);
            e->InverseStale = 0;
        };
        gc->Procs.NormalizeProc = NormalizeVector;
        // The zeroed context holds mode 0, which is no glTexGen mode; eye linear is GL's initial
        // mode for all four coordinates.
        for (TexGenState& g : gc->Attrib.Texture.TexGen) g.Mode = GL_EYE_LINEAR;
        Flushes = InverseUpdates = 0;
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        // The slot is cleared before the context is freed, so the thread never holds a dangling
        // current context.
        TlsSetValue(slot, nullptr);
        std::free(texture);
        std::free(modelview);
        std::free(gc);
        TlsFree(slot);
    }
    // A modelview the next eye plane must be taken through; its inverse is
    // left for UpdateInverseProc.
    void LoadModelview(const float* m) {
        for (int i = 0; i < 16; ++i) modelview->Matrix.M[i] = m[i];
        // The general kind claims no special structure, so the elements just copied are not taken
        // for the identity set up in SetUp.
        modelview->Matrix.Kind = KindGeneral;
        modelview->InverseStale = 1;
    }
    void LoadTextureMatrix(const float* m) {
        for (int i = 0; i < 16; ++i) texture->Matrix.M[i] = m[i];
        texture->Matrix.Kind = KindGeneral;
        // Nothing recomputes this matrix later, unlike the modelview's inverse, so its transform
        // procedures are picked here, after the elements and the kind are in place.
        PickMatrixXformProcs(gc, &texture->Matrix);
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
    MatrixStackEntry* modelview = nullptr;
    MatrixStackEntry* texture = nullptr;
};

// Column-major, as glLoadMatrixf takes them.
constexpr float Translate005[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
constexpr float Scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
// The first four numbers are the first column, the image of the x axis: (1, 0, 0) goes to (0, 1,
// 0), a counter-clockwise quarter turn.
constexpr float RotateZ90[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The flush count reveals the order of the checks. A plane name given to a scalar form is refused
// first, even inside a begin; then comes the begin check, which fails without a flush; then the
// flush; and only then the coordinate, name and mode, so those errors still count one flush.
TEST_F(TexGen, EntriesCheckInOrderAndChangeNothingOnError) {
    const GLdouble modeDouble = 9217.9;  // truncates to GL_OBJECT_LINEAR
    const GLfloat badPlane[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        uint32_t beginMode;
        std::function<void()> call;
        uint32_t error;
        int flushes;
        uint32_t coord;     // index of the state that may change
        uint32_t modeAfter;
    } cases[] = {
        {"sphere map for S", 0, [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, 0, 1, 0, GL_SPHERE_MAP},
        {"sphere map for T", 0, [] { glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, 0, 1, 1, GL_SPHERE_MAP},
        {"sphere map for R", 0, [] { glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM, 1, 2,
         GL_EYE_LINEAR},
        {"sphere map for Q", 0, [] { glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM, 1, 3,
         GL_EYE_LINEAR},
        {"double mode truncated", 0, [&] { glTexGendv(GL_T, GL_TEXTURE_GEN_MODE, &modeDouble); }, 0, 1, 1,
         GL_OBJECT_LINEAR},
        {"float mode truncated", 0, [] { glTexGenf(GL_Q, GL_TEXTURE_GEN_MODE, 9217.99f); }, 0, 1, 3,
         GL_OBJECT_LINEAR},
        {"scalar double", 0, [] { glTexGend(GL_R, GL_TEXTURE_GEN_MODE, 9217.0); }, 0, 1, 2, GL_OBJECT_LINEAR},
        {"unknown mode", 0, [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, 0x2403); }, GL_INVALID_ENUM, 1, 0,
         GL_EYE_LINEAR},
        {"unknown coord", 0, [] { glTexGeni(GL_Q + 1, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }, GL_INVALID_ENUM, 1,
         0, GL_EYE_LINEAR},
        {"unknown pname", 0, [&] { glTexGenfv(GL_S, GL_EYE_PLANE + 1, badPlane); }, GL_INVALID_ENUM, 1, 0,
         GL_EYE_LINEAR},
        // The scalar forms take the mode only and refuse before anything else.
        {"scalar plane", 0, [] { glTexGenf(GL_S, GL_OBJECT_PLANE, 1.0f); }, GL_INVALID_ENUM, 0, 0, GL_EYE_LINEAR},
        {"scalar plane in begin", 1, [] { glTexGeni(GL_S, GL_EYE_PLANE, 1); }, GL_INVALID_ENUM, 0, 0,
         GL_EYE_LINEAR},
        {"inside begin", 1, [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }, GL_INVALID_OPERATION, 0,
         0, GL_EYE_LINEAR},
        {"bad coord inside begin", 1, [] { glTexGeni(0, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); },
         GL_INVALID_OPERATION, 0, 0, GL_EYE_LINEAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases change the modes, so all four are put back to eye linear; otherwise a
        // refused call could not be told from one that changed something.
        for (TexGenState& g : gc->Attrib.Texture.TexGen) g.Mode = GL_EYE_LINEAR;
        gc->BeginMode = c.beginMode;
        gc->DirtyBits = 0;
        gc->ErrorCode = 0;
        Flushes = 0;
        c.call();
        EXPECT_EQ(gc->ErrorCode, c.error);
        EXPECT_EQ(Flushes, c.flushes);
        EXPECT_EQ(gc->Attrib.Texture.TexGen[c.coord].Mode, c.modeAfter);
        // A successful call leaves the begin mode at 2 and sets dirty bit 0x1. A refused one
        // leaves both as they were, even when it has already flushed.
        EXPECT_EQ(gc->BeginMode, c.error ? c.beginMode : 2u);
        EXPECT_EQ(gc->DirtyBits, c.error ? 0u : 0x1u);
    }
}

TEST_F(TexGen, ObjectPlaneStoredAsGivenIntegersNotNormalised) {
    // The last value is 2^30. Scaled as a normalised integer it would come out near 0.5, whereas
    // the plane must hold 1073741824.
    const GLint ints[4] = {1, -2, 3, 0x40000000};
    glTexGeniv(GL_R, GL_OBJECT_PLANE, ints);
    const GLdouble doubles[4] = {0.5, -0.25, 8.0, 1e10};
    glTexGendv(GL_Q, GL_OBJECT_PLANE, doubles);
    EXPECT_EQ(gc->ErrorCode, 0u);
    const float* r = gc->Attrib.Texture.TexGen[2].ObjectPlane;
    const float* q = gc->Attrib.Texture.TexGen[3].ObjectPlane;
    // Exact comparison is sound here because all these values, 1e10 included, are representable in
    // a float without rounding.
    const float expectR[4] = {1.0f, -2.0f, 3.0f, 1073741824.0f}, expectQ[4] = {0.5f, -0.25f, 8.0f, 1e10f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i], expectR[i]);
        EXPECT_EQ(q[i], expectQ[i]);
    }
    // The modelview plays no part in the object plane.
    EXPECT_EQ(InverseUpdates, 0);
}

// The eye plane is p M^-1 for the modelview M at the time of the call.
TEST_F(TexGen, EyePlaneTakenThroughModelviewInverse) {
    // The plane is a row vector multiplied on the left of the inverse. For the translation, the
    // inverse moves z by +5, so (0, 0, 1, 0) gains w = 1 x 5 = 5. For the scale, the inverse
    // halves x, so 1 becomes 0.5 while w stays -1.
    struct Case {
        const char* name;
        const float* modelview;
        float plane[4];
        float eye[4];
    } cases[] = {
        // z = 0 in object space lies at eye z = -5: z + 5 = 0.
        {"translate", Translate005, {0, 0, 1, 0}, {0, 0, 1, 5}},
        {"translate w", Translate005, {0, 0, 0, 2}, {0, 0, 0, 2}},
        {"scale", Scale2, {1, 0, 0, -1}, {0.5f, 0, 0, -1}},
        // Object x = 0 rotates onto eye y = 0.
        {"rotate", RotateZ90, {1, 0, 0, 0}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks the inverse stale, so the first call below must update it exactly once.
        LoadModelview(c.modelview);
        InverseUpdates = 0;
        glTexGenfv(GL_T, GL_EYE_PLANE, c.plane);
        EXPECT_EQ(InverseUpdates, 1);
        const float* stored = gc->Attrib.Texture.TexGen[1].EyePlane;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(stored[i], c.eye[i], 1e-6f) << i;
        // A fresh inverse is used as it is.
        glTexGenfv(GL_T, GL_EYE_PLANE, c.plane);
        EXPECT_EQ(InverseUpdates, 1);
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(gc->DirtyBits, 0x1u);
}

// The specialised procedures apply when S and T are the only coordinates generated and both use
// the same mode. Any other set of enabled coordinates goes to the general procedure, and with none
// enabled the texture matrix decides between transforming the coordinates and doing nothing.
TEST_F(TexGen, PickerChoosesByEnablesModesAndTextureMatrix) {
    struct Case {
        const char* name;
        // Generation bits: 0x4 for S, 0x8 for T, 0x10 for R and 0x20 for Q. So 0x1C is S, T and R
        // together, and the low bits 0x3 must not affect the choice.
        uint32_t enables;
        uint32_t modeS, modeT;
        bool textureIdentity;
        TexGenProcType expected;  // null: NopProc
    } cases[] = {
        {"S T eye linear", 0xC, GL_EYE_LINEAR, GL_EYE_LINEAR, true, TexGenEyeLinear},
        {"S T object linear", 0xC, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, false, TexGenObjectLinear},
        {"S T sphere map", 0xC, GL_SPHERE_MAP, GL_SPHERE_MAP, true, TexGenSphereMap},
        {"texture enables ignored", 0x3 | 0xC, GL_EYE_LINEAR, GL_EYE_LINEAR, true, TexGenEyeLinear},
        {"S T in different modes", 0xC, GL_EYE_LINEAR, GL_SPHERE_MAP, true, TexGenGeneral},
        {"R with S T", 0x1C, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, true, TexGenGeneral},
        {"Q with S T", 0x2C, GL_EYE_LINEAR, GL_EYE_LINEAR, true, TexGenGeneral},
        {"S alone", 0x4, GL_EYE_LINEAR, GL_EYE_LINEAR, true, TexGenGeneral},
        {"R alone", 0x10, GL_EYE_LINEAR, GL_EYE_LINEAR, true, TexGenGeneral},
        {"nothing, identity", 0x0, GL_EYE_LINEAR, GL_EYE_LINEAR, true, nullptr},
        {"nothing, texture matrix", 0x0, GL_EYE_LINEAR, GL_EYE_LINEAR, false, TexCoordThroughMatrix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->Attrib.Enable.TexEnableFlags = c.enables;
        gc->Attrib.Texture.TexGen[0].Mode = c.modeS;
        gc->Attrib.Texture.TexGen[1].Mode = c.modeT;
        // Only the kind changes while the elements stay those of the identity, so the choice has
        // to rest on the recorded kind.
        texture->Matrix.Kind = c.textureIdentity ? KindIdentity : Kind2DNoRotation;
        // Cleared so that a pick left over from the previous case cannot satisfy the checks.
        gc->Procs.TexGenProc = gc->Procs.RasterTexGenProc = nullptr;
        PickTexGenProc(gc);
        if (c.expected)
            EXPECT_EQ(gc->Procs.TexGenProc, c.expected);
        else
            EXPECT_TRUE(IsNopProc(gc->Procs.TexGenProc));
        EXPECT_EQ(gc->Procs.RasterTexGenProc, gc->Procs.TexGenProc);
    }
}

// A vertex with every input the procedures read; Tex holds the given coordinates.
struct VertexInput {
    float obj[4], eye[4], normal[3], tex[4];
};

// Returns a fresh record, zero apart from these inputs. The procedures overwrite Tex in place, so
// a record that has been through one cannot serve as input for another.
VertexRecord MakeVertex(const VertexInput& in) {
    VertexRecord v{};
    for (int i = 0; i < 4; ++i) {
        v.Obj[i] = in.obj[i];
        v.Eye[i] = in.eye[i];
        v.Tex[i] = in.tex[i];
    }
    for (int i = 0; i < 3; ++i) v.Normal[i] = in.normal[i];
    return v;
}

// A linear mode is the dot product of plane and position: S from (1, 1, 1, 1) is 1 + 2 + 3 + 4 =
// 10. Sphere map gives r.x / m + 0.5, so 0.96 / 3.2 + 0.5 = 0.8, and 0.5 where m is zero.
// Coordinates that are not generated must keep the incoming Tex value. The 9s sit in the position
// a mode should not read, so using the wrong one shows.
TEST_F(TexGen, GeneratedCoordinatesFollowTheModes) {
    struct Case {
        const char* name;
        uint32_t enables;
        // In S, T, R, Q order; 0 marks a coordinate whose mode does not matter to the case, and
        // the loop below turns it into eye linear.
        uint32_t modes[4];
        VertexInput in;
        float expected[4];
    } cases[] = {
        // S plane (1, 2, 3, 4), T plane (0, 1, 0, -1) in both object and eye form.
        {"object linear", 0xC, {GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, 0, 0},
         {{1, 1, 1, 1}, {9, 9, 9, 9}, {0, 0, 1}, {0, 0, 7, 2}}, {10, 0, 7, 2}},
        {"eye linear", 0xC, {GL_EYE_LINEAR, GL_EYE_LINEAR, 0, 0},
         {{9, 9, 9, 9}, {2, 3, -1, 1}, {0, 0, 1}, {5, 5, 7, 2}}, {9, 2, 7, 2}},
        // u = (0, 0, -1), n = (0.6, 0, 0.8): r = (0.96, 0, 0.28), m = 3.2.
        {"sphere map", 0xC, {GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0},
         {{0, 0, 0, 1}, {0, 0, -4, 1}, {0.6f, 0, 0.8f}, {0, 0, 7, 2}}, {0.8f, 0.5f, 7, 2}},
        // Facing the eye: r = (0, 0, 1), m = 4.
        {"sphere map facing", 0xC, {GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0},
         {{0, 0, 0, 1}, {0, 0, -1, 1}, {0, 0, 1}, {0, 0, 7, 2}}, {0.5f, 0.5f, 7, 2}},
        // Reflected straight back, r = (0, 0, -1): m = 0.
        {"sphere map m zero", 0xC, {GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0},
         {{0, 0, 0, 1}, {0, 0, -1, 1}, {1, 0, 0}, {3, 3, 7, 2}}, {0.5f, 0.5f, 7, 2}},
        {"mixed S eye T object", 0xC, {GL_EYE_LINEAR, GL_OBJECT_LINEAR, 0, 0},
         {{1, 3, 0, 1}, {2, 3, -1, 1}, {0, 0, 1}, {0, 0, 7, 2}}, {9, 2, 7, 2}},
        {"mixed S sphere T eye", 0xC, {GL_SPHERE_MAP, GL_EYE_LINEAR, 0, 0},
         {{0, 0, 0, 1}, {0, 0, -4, 1}, {0.6f, 0, 0.8f}, {0, 0, 7, 2}}, {0.8f, -1, 7, 2}},
        {"T sphere only", 0x8, {GL_EYE_LINEAR, GL_SPHERE_MAP, 0, 0},
         {{0, 0, 0, 1}, {0, 0, -4, 1}, {0, 0.6f, 0.8f}, {6, 0, 7, 2}}, {6, 0.8f, 7, 2}},
        // R plane (0, 0, 1, 0) in object form, Q plane (1, 1, 1, 1) in eye form.
        {"all four", 0x3C, {GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_EYE_LINEAR},
         {{1, 1, 5, 1}, {1, 2, 3, 4}, {0, 0, 1}, {0, 0, 0, 0}}, {22, 0, 5, 10}},
        {"R and Q only", 0x30, {GL_EYE_LINEAR, GL_EYE_LINEAR, GL_OBJECT_LINEAR, GL_EYE_LINEAR},
         {{1, 1, 5, 1}, {1, 2, 3, 4}, {0, 0, 1}, {-1, -2, 0, 0}}, {-1, -2, 5, 10}},
    };
    const float sPlane[4] = {1, 2, 3, 4}, tPlane[4] = {0, 1, 0, -1};
    const float rPlane[4] = {0, 0, 1, 0}, qPlane[4] = {1, 1, 1, 1};
    const float* planes[4] = {sPlane, tPlane, rPlane, qPlane};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) {
            TexGenState& g = gc->Attrib.Texture.TexGen[i];
            g.Mode = c.modes[i] ? c.modes[i] : GL_EYE_LINEAR;
            // Both planes get the same numbers, so the result depends on which position the mode
            // reads rather than on which plane.
            for (int k = 0; k < 4; ++k) g.EyePlane[k] = g.ObjectPlane[k] = planes[i][k];
        }
        gc->Attrib.Enable.TexEnableFlags = c.enables;
        // Runs after the modes and enables are set, since the picker chooses from them.
        PickTexGenProc(gc);
        // The picked procedure and the general one must agree.
        for (TexGenProcType proc : {gc->Procs.TexGenProc, static_cast<TexGenProcType>(TexGenGeneral)}) {
            VertexRecord v = MakeVertex(c.in);
            proc(gc, &v);
            // A tolerance is needed because inputs such as 0.6f and 0.8f are not exact in binary.
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.Tex[i], c.expected[i], 1e-6f) << i;
        }
    }
}

// The matrix applies after generation and also to coordinates that are not generated. In the
// S-only case, S becomes 5 from object x while T keeps its incoming 1, and the matrix then gives 2
// x 5 + 2 = 12 and 3 x 1 = 3.
TEST_F(TexGen, TextureMatrixTransformsEveryResult) {
    // s' = 2s + q, t' = 3t, r' = r, q' = q.
    const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    // Column-major, so the 1 at index 12 is what adds q to s.
    LoadTextureMatrix(m);
    const float plane[4] = {1, 0, 0, 0};  // S = object x
    for (TexGenState& g : gc->Attrib.Texture.TexGen) {
        g.Mode = GL_OBJECT_LINEAR;
        // All four coordinates share the plane, so T also takes object x when it is enabled.
        for (int k = 0; k < 4; ++k) g.ObjectPlane[k] = plane[k];
    }
    struct Case {
        const char* name;
        uint32_t enables;
        float expected[4];
    } cases[] = {
        {"no generation", 0x0, {2 * 1 + 2, 3 * 1, 4, 2}},
        {"S T generated", 0xC, {2 * 5 + 2, 3 * 5, 4, 2}},
        {"S only", 0x4, {2 * 5 + 2, 3 * 1, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->Attrib.Enable.TexEnableFlags = c.enables;
        PickTexGenProc(gc);
        // Even with nothing generated, a procedure that does nothing would leave the coordinates
        // untransformed, so the picker must not choose one here.
        ASSERT_FALSE(IsNopProc(gc->Procs.TexGenProc));
        VertexRecord v = MakeVertex({{5, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1}, {1, 1, 4, 2}});
        gc->Procs.TexGenProc(gc, &v);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.Tex[i], c.expected[i], 1e-6f) << i;
    }
}

}  // namespace
