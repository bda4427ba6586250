// Vertex completion and clip planes: what a need mask computes, in which
// order, and what the vertex keeps afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/thread_state.h"
#include "geometry/vertex_completion.h"
#include "geometry/viewport.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

// Runs vertex completion, glClipPlane and UpdateWindowMatrix against a hand-built context and
// compares the fields they leave behind. The fixture makes a zeroed context current through a
// thread slot, points it at its own matrix stack entry and plane array, and installs procedures
// that append a word to a shared string. That string shows which steps ran and in which order,
// while the vertex fields show their results. Because the string outlives a test, SetUp empties
// it, and a test that makes a second call empties it again.
extern "C" void STDCALL glClipPlane(GLenum, const GLdouble*);

namespace {

// out = M in, M column-major; missing input components are z 0, w 1.
template <int N>
void MulN(float* out, const float* in, const MatrixRecord* m) {
    const float v[4] = {in[0], in[1], N >= 3 ? in[2] : 0.0f, N >= 4 ? in[3] : 1.0f};
    for (int r = 0; r < 4; ++r) out[r] = m->M[r] * v[0] + m->M[4 + r] * v[1] + m->M[8 + r] * v[2] + m->M[12 + r] * v[3];
}

// The rows are passed as written on paper and stored column by column, so the 1 in row 0, column 3
// of the translation lands in M[12].
void SetMatrix(MatrixRecord& m, const float (&rows)[4][4], MatrixKind kind) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.M[4 * c + r] = rows[r][c];
    m.Kind = kind;
    m.Xform2 = MulN<2>;
    m.Xform3 = MulN<3>;
    m.Xform4 = MulN<4>;
}

std::string Calls;

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset is derived from the slot number, so it has to follow TlsAlloc: slot 5 gives
        // 0x88 + 20 = 0x9C.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->MatrixStacks.ModelviewTop = &top;
        gc->Attrib.Transform.ClipPlanes = planes;
        gc->Constants.MaxClipPlanes = 6;
        gc->Procs.FlushProc = [](GLContext*) { Calls += "flush "; };
        // Modelview: translate by (1, 2, 3); its inverse, stored transposed.
        SetMatrix(top.Matrix, {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}, KindAffine);
        SetMatrix(top.Inverse, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}}, KindAffine);
        Calls.clear();
        // Returning the eye z ties the fog value to the eye coordinates, so a fog step run before
        // them would give 0 instead of 3.
        gc->Procs.VertexFogProc = [](GLContext*, VertexRecord* v) {
            Calls += "fog ";
            return v->Eye[2];
        };
        gc->Procs.TexGenProc = [](GLContext*, VertexRecord* v) {
            Calls += "texgen(" + std::to_string(static_cast<int>(v->Normal[0])) + ") ";
        };
        gc->Procs.LightVertexProc = [](GLContext*, int32_t face, VertexRecord*) {
            Calls += face ? "back " : "front ";
        };
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
    MatrixStackEntry top{};
    float planes[6][4] = {};
};

TEST_F(Completion, ComputesOnlyWhatIsMissingInOrderAndKeepsTheObjectNormal) {
    VertexRecord v{};
    v.Obj[0] = 4, v.Obj[1] = 5, v.Obj[2] = 6, v.Obj[3] = 7;
    v.Normal[0] = 0, v.Normal[1] = 0, v.Normal[2] = 1;
    v.Flags = 0xc00 | 0x2;  // four coordinates, back colour already there
    // 0x5F asks for 0x1, 0x2, 0x4, 0x8, 0x10 and 0x40. Bit 0x2 is already in Flags, so "back" must
    // not appear in Calls.
    CompleteVertex2(gc, &v, 0x5F);
    EXPECT_EQ(Calls, "fog texgen(0) front ");
    // Eye = M (4, 5, 0, 1) for two coordinates: the translation is added.
    EXPECT_EQ(v.Eye[0], 5.0f);
    EXPECT_EQ(v.Eye[1], 7.0f);
    EXPECT_EQ(v.Eye[2], 3.0f);
    EXPECT_EQ(v.Fog, 3.0f);
    EXPECT_EQ(v.Obj[2], 0.0f) << "texture coordinates of a 2-coordinate vertex see z 0";
    EXPECT_EQ(v.Obj[3], 1.0f);
    EXPECT_EQ(v.Normal[2], 1.0f) << "the object normal is back";
    EXPECT_EQ(v.Flags, 0xc00u | 0x2 | 0x1 | 0x4 | 0x10 | 0x40) << "no eye-normal bit is recorded";

    // Nothing missing: nothing runs.
    Calls.clear();
    // 0x57 is the earlier mask without 0x8, the one requested bit that Flags does not record.
    CompleteVertex4(gc, &v, 0x57);
    EXPECT_EQ(Calls, "");
    // The eye normal is computed again for the other face.
    CompleteVertex4(gc, &v, 0x8 | 0x2);
    EXPECT_EQ(v.Normal[2], 1.0f);
}

TEST_F(Completion, AProjectiveModelviewTreatsTheNormalAsAPlane) {
    top.Inverse.Kind = KindGeneral;
    VertexRecord v{};
    v.Obj[0] = 1, v.Obj[1] = 2, v.Obj[2] = 3, v.Obj[3] = 2;
    v.Normal[0] = 1, v.Normal[1] = 1, v.Normal[2] = 1;
    CompleteVertex4(gc, &v, 0x8);
    // The normal's plane distance is -(1 + 2 + 3) / 2 = -3, and the last row adds -1 - 2 - 3,
    // giving -9.
    EXPECT_EQ(v.NormalW, -(1 + 2 + 3) / 2.0f + -1 * 1 + -2 * 1 + -3 * 1)
        << "NormalW = -(n.p)/w, then through the transposed inverse's last row";
    VertexRecord flat{};
    flat.Obj[0] = 1, flat.Obj[1] = 2, flat.Obj[2] = 9;
    flat.Normal[0] = 2, flat.Normal[1] = 3, flat.Normal[2] = 5;
    // Copying input to output takes the matrix out of the result, so NormalW shows the bare plane
    // distance: -8, where counting z would give -53.
    top.Inverse.Xform4 = [](float* out, const float* in, const MatrixRecord*) { std::memcpy(out, in, 16); };
    CompleteVertex2(gc, &flat, 0x8);
    EXPECT_EQ(flat.NormalW, -(2 * 1 + 3 * 2)) << "two coordinates leave z out";
}

TEST_F(Completion, ClipPlanesAreStoredInEyeSpace) {
    // x = 1 in object space is x = 2 in eye space after the translation.
    const GLdouble eq[4] = {1, 0, 0, -1};
    // The last row of the transposed inverse gives -1 * 1 + 1 * -1 = -2 for the plane's fourth
    // component.
    glClipPlane(GL_CLIP_PLANE0 + 2, eq);
    EXPECT_EQ(planes[2][0], 1.0f);
    EXPECT_EQ(planes[2][3], -2.0f);
    EXPECT_EQ(gc->DirtyBits, 0x1u);
    EXPECT_EQ(Calls, "flush ");
    // With MaxClipPlanes at 6 the valid planes are 0 to 5, so this is the first one out of range.
    glClipPlane(GL_CLIP_PLANE0 + 6, eq);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(Calls, "flush flush ") << "the flush comes before the plane check";
    gc->ErrorCode = 0;
    gc->BeginMode = 1;
    glClipPlane(GL_CLIP_PLANE0, eq);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
}

int VertexPicks = 0;

TEST_F(Completion, ACombinedMatrixChangeTakesTheProductKindAndRepicksVertexProcedures) {
    MatrixStackEntry projection{};
    gc->MatrixStacks.ProjectionTop = &projection;
    gc->Procs.VertexProcPicker = [](GLContext*) { ++VertexPicks; };
    struct Case {
        MatrixKind modelview, projection, combined;
    } cases[] = {{KindIdentity, KindIdentity, KindIdentity},
                 {KindAffine, KindGeneral, KindGeneral},
                 {Kind2D, KindIdentity, Kind2D}};
    for (const Case& c : cases) {
        // Only the kinds vary between cases; the matrix elements stay as they were, since the
        // combined kind and the picker call are what is checked.
        top.Matrix.Kind = c.modelview;
        projection.Matrix.Kind = c.projection;
        VertexPicks = 0;
        UpdateWindowMatrix(gc, &top.Combined);
        EXPECT_EQ(top.Combined.Kind, c.combined);
        EXPECT_EQ(VertexPicks, 1);
    }
}

}  // namespace
