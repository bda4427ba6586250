// Matrices and the matrix stacks: the arithmetic, the kind of products, the
// transform procedures by kind, the stacks and their limits, the projection
// stamps, the derived inverse records, and the matrix entries against the
// OpenGL 1.1 formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "frame/thread_state.h"
#include "geometry/geometry_context_state.h"
#include "geometry/matrix_math.h"
#include "geometry/matrix_stacks.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "raster/validate_state.h"

extern "C" {
// C linkage carries no parameter types, so a declaration that disagrees with its definition still
// links. Keep the float and double forms apart here: the f entries take 4-byte values and the d
// entries 8-byte ones.
void STDCALL glMatrixMode(GLenum);
void STDCALL glLoadIdentity();
void STDCALL glLoadMatrixf(const GLfloat*);
void STDCALL glLoadMatrixd(const GLdouble*);
void STDCALL glMultMatrixf(const GLfloat*);
void STDCALL glMultMatrixd(const GLdouble*);
void STDCALL glRotatef(GLfloat, GLfloat, GLfloat, GLfloat);
void STDCALL glRotated(GLdouble, GLdouble, GLdouble, GLdouble);
void STDCALL glScalef(GLfloat, GLfloat, GLfloat);
void STDCALL glScaled(GLdouble, GLdouble, GLdouble);
void STDCALL glTranslatef(GLfloat, GLfloat, GLfloat);
void STDCALL glTranslated(GLdouble, GLdouble, GLdouble);
void STDCALL glFrustum(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
void STDCALL glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
void STDCALL glPushMatrix();
void STDCALL glPopMatrix();
}

namespace {

// A 4x4 matrix in the OpenGL layout: element (r, c) at [4c + r].
struct Mat {
    // Columns are contiguous, so the translation of an affine matrix sits at elements 12, 13 and
    // 14 and the bottom row at 3, 7, 11 and 15. Doubles keep the reference arithmetic well below
    // the float error being measured.
    double m[16];
    double operator()(int r, int c) const { return m[4 * c + r]; }
};

// Takes the matrix as it is written on paper and stores it by columns: rows[0][3], the x
// translation, lands at m[12].
Mat FromRows(const double (&rows)[4][4]) {
    Mat out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * c + r] = rows[r][c];
    return out;
}

// Widening from float to double is exact, so a reference built from a record's own values adds no
// rounding of its own.
Mat Of(const float* m) {
    Mat out{};
    for (int i = 0; i < 16; ++i) out.m[i] = m[i];
    return out;
}

Mat Identity4() { return FromRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}); }

// A x B, B applied first.
Mat Mul(const Mat& a, const Mat& b) {
    Mat out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Row r of a meets column c of b, so a column vector passes through b and then a.
            // Mul(translate, scale) therefore scales first and leaves the translation unscaled.
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a(r, k) * b(k, c);
            out.m[4 * c + r] = s;
        }
    return out;
}

// Inverse records are stored transposed, so the tests pass them through this before multiplying
// them back against the matrix.
Mat Transpose(const Mat& a) {
    Mat out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * c + r] = a(c, r);
    return out;
}

// The OpenGL 1.1 matrices of the entries.
Mat GLTranslate(double x, double y, double z) {
    return FromRows({{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}});
}
Mat GLScale(double x, double y, double z) { return FromRows({{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}}); }
// Builds the axis-angle rotation from the unit axis. For 90 degrees about x, c is 0 and s is 1, so
// element (1, 2) is -1 and (2, 1) is 1, which turns y into z. The axis must have a length: a zero
// one divides by zero, which is why the no-axis case is checked against a plain scale instead.
Mat GLRotate(double degrees, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), k = 1 - c;
    return FromRows({{x * x * k + c, x * y * k - z * s, x * z * k + y * s, 0},
                     {y * x * k + z * s, y * y * k + c, y * z * k - x * s, 0},
                     {x * z * k - y * s, y * z * k + x * s, z * z * k + c, 0},
                     {0, 0, 0, 1}});
}
// With -1, 1, -1, 1, 1, 10 the third row is -11/9 and -20/9. A point at z = -1 gives 11/9 - 20/9 =
// -1 with w = 1, so the near plane maps to -1. Equal l and r, b and t, or n and f divide by zero,
// so the refused volumes are not built here.
Mat GLFrustum(double l, double r, double b, double t, double n, double f) {
    return FromRows({{2 * n / (r - l), 0, (r + l) / (r - l), 0},
                     {0, 2 * n / (t - b), (t + b) / (t - b), 0},
                     {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                     {0, 0, -1, 0}});
}
// With 0, 640, 0, 480, -1, 1 this gives scales of 1/320, 1/240 and -1 and a translation of -1, -1,
// 0, so x = 0 goes to -1 and x = 640 to 1.
Mat GLOrtho(double l, double r, double b, double t, double n, double f) {
    return FromRows({{2 / (r - l), 0, 0, -(r + l) / (r - l)},
                     {0, 2 / (t - b), 0, -(t + b) / (t - b)},
                     {0, 0, -2 / (f - n), -(f + n) / (f - n)},
                     {0, 0, 0, 1}});
}

// The tolerance is relative for elements above 1 in size and absolute below: an expected 50 at
// 2e-6 allows 1e-4, an expected 0 allows 2e-6. A tolerance of 0 demands equality.
template <typename T>
::testing::AssertionResult Near(const T* actual, const Mat& expected, double tolerance = 2e-6) {
    for (int i = 0; i < 16; ++i) {
        const double e = expected.m[i];
        // The comparison is negated so that a NaN, for which <= is false, is reported as a
        // mismatch instead of slipping through.
        if (!(std::fabs(actual[i] - e) <= tolerance * std::fmax(1.0, std::fabs(e))))
            return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " against " << e;
    }
    return ::testing::AssertionSuccess();
}

// A float array of the matrix, for loading.
struct Floats {
    float v[16];
};
// Values are rounded to float here, so a matrix loaded from a double reference is compared with a
// tolerance rather than for equality.
Floats ToFloats(const Mat& a) {
    Floats f{};
    for (int i = 0; i < 16; ++i) f.v[i] = static_cast<float>(a.m[i]);
    return f;
}

// A projective matrix and an affine one with rotation, scale and translation.
const Mat SomeProjection = GLFrustum(-2, 3, -1, 1.5, 1, 50);
// The scale acts first, then the rotation, then the translation. The unequal scale factors and the
// tilted axis fill the whole upper 3x3, so a swapped row, column or factor shows up.
const Mat SomeModelview = Mul(GLTranslate(1, -2, 3), Mul(GLRotate(30, 1, 2, 3), GLScale(2, 0.5, 4)));

const float IdentityFloats[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The event log and the counter live outside the fixture because the procedure slots take plain
// function pointers, which a lambda can fill only when it captures nothing. SetUp clears both, so
// tests do not see one another's events.
std::string Events;
int CombinedChanges = 0;

// What the vertex transform's combined-matrix procedure does with the kind.
void CombinedChangedStandIn(GLContext* gc, MatrixRecord* combined) {
    ++CombinedChanges;
    // The kind must be settled before the transform procedures are picked, since the pick goes by
    // it. The modelview is passed first because it is applied first.
    ProductMatrixKind(combined, &gc->MatrixStacks.ModelviewTop->Matrix, &gc->MatrixStacks.ProjectionTop->Matrix);
    PickMatrixXformProcs(gc, combined);
}

// A context with its matrix slots as the make-current installs them and its
// transform state as the GL defaults leave it.
class MatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset has to come from the same slot that TlsSetValue fills below. Slot 5, for
        // example, gives 0x88 + 20 = 0x9c.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // The block is zeroed, so fields that SetUp does not mention start as zero or null.
        // BeginMode, DirtyBits and ErrorCode rely on this.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextConstants& c = gc->Constants;
        c.MaxModelviewStackDepth = 32;
        // The projection depth of 2 makes a single push fill that stack, so tests that push a
        // projection must pop it before pushing again.
        c.MaxProjectionStackDepth = 2;
        c.MaxTextureStackDepth = 10;
        c.MaxClipPlanes = 6;
        c.DepthMax = 1.0f;
        // These must stay paired with std::free, which TearDown uses directly on the stacks and
        // the clip vertex pool.
        gc->Services.Calloc = [](GLContext*, size_t n, size_t size) { return std::calloc(n, size); };
        gc->Services.Free = [](GLContext*, void* block) { std::free(block); };
        ContextProcs& p = gc->Procs;
        p.FlushProc = [](GLContext*) { Events += 'F'; };
        // Logs the call and then runs the real validation, because the tests depend on its
        // effects: it puts the procedures of the current matrix mode in place.
        p.ValidateProc = [](GLContext* gc) {
            Events += 'V';
            ValidateState(gc);
        };
        // The push, pop and load-identity slots start with the modelview versions, which agrees
        // with the default matrix mode. A later mode change replaces them through the picker at
        // the next validation.
        p.PushMatrixProc = PushModelview;
        p.PopMatrixProc = PopModelview;
        p.LoadIdentityProc = LoadIdentityModelview;
        p.CopyMatrixProc = CopyMatrix;
        p.InvertMatrixProc = InvertMatrix;
        p.IdentityMatrixProc = IdentityMatrix;
        p.MultiplyMatrixProc = MultiplyMatrix;
        p.NormalizeProc = NormalizeVector;
        p.UpdateInverseProc = UpdateModelviewDerived;
        p.UpdateCullEyeProc = UpdateDerivedMatrices;
        p.PickMatrixXformProc = PickMatrixXformProcs;
        p.PickInverseXformProc = PickInverseXformProcs;
        p.MatrixModePicker = PickMatrixModeProcs;
        p.CombinedMatrixChangedProc = CombinedChangedStandIn;
        // Elements 2 and 3 are the viewport's width and height. The orthographic cases that expect
        // the window kind are written for exactly 640 by 480, so changing these breaks them.
        gc->Attrib.Viewport.ViewportRect[2] = 640;
        gc->Attrib.Viewport.ViewportRect[3] = 480;
        TlsSetValue(slot, gc);
        // Runs after the limits, services and procedures are in place, and leaves behind the
        // stacks and the pool that TearDown frees. The log and counter are cleared afterwards so
        // that whatever the set-up triggers is not counted.
        InitTransformState(gc);
        Events.clear();
        CombinedChanges = 0;
    }
    void TearDown() override {
        // The thread's slot is emptied before the context is freed, so it does not hold a dangling
        // pointer, and the slot itself is released last.
        TlsSetValue(slot, nullptr);
        MatrixStacks& s = gc->MatrixStacks;
        std::free(s.ModelviewStackBase);
        std::free(s.ProjectionStackBase);
        std::free(s.TextureStackBase);
        std::free(s.ClipVertexPool);
        std::free(gc);
        TlsFree(slot);
    }

    MatrixStacks& Stacks() { return gc->MatrixStacks; }
    MatrixStackEntry* Modelview() { return gc->MatrixStacks.ModelviewTop; }
    MatrixStackEntry* Projection() { return gc->MatrixStacks.ProjectionTop; }
    // Reading also clears the code, so the next check sees only errors raised after this one.
    uint32_t TakeError() {
        const uint32_t e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }
    // Leaves the given mode current, so later matrix calls go to that stack until the mode
    // changes. Tests that load several stacks either load the one they go on with last or set the
    // mode again.
    void Load(GLenum mode, const Mat& m) {
        glMatrixMode(mode);
        const Floats f = ToFloats(m);
        glLoadMatrixf(f.v);
    }

    DWORD slot = 0;
    GLContext* gc = nullptr;
};

TEST_F(MatrixTest, DefaultsAreIdentityStacksAtTheirBase) {
    MatrixStacks& s = Stacks();
    ASSERT_NE(s.ModelviewStackBase, nullptr);
    EXPECT_EQ(s.ModelviewTop, s.ModelviewStackBase);
    EXPECT_EQ(s.ProjectionTop, s.ProjectionStackBase);
    EXPECT_EQ(s.TextureMatrixTop, s.TextureStackBase);
    EXPECT_EQ(gc->Attrib.Transform.MatrixMode, static_cast<uint32_t>(GL_MODELVIEW));
    for (const MatrixRecord* m : {&s.ModelviewTop->Matrix, &s.ModelviewTop->Inverse, &s.ModelviewTop->Combined,
                                  &s.ProjectionTop->Matrix, &s.TextureMatrixTop->Matrix}) {
        EXPECT_TRUE(Near(m->M, Identity4()));
        EXPECT_EQ(m->Kind, KindIdentity);
    }
    EXPECT_EQ(s.ModelviewTop->InverseStale, 0);
    EXPECT_EQ(s.ModelviewTop->Matrix.Xform3, Xform2DNoRotation3);
    // The inverse starts with the identity kind but with the general four-component procedure,
    // unlike the modelview matrix itself, which has the procedure for 2D without rotation.
    EXPECT_EQ(s.ModelviewTop->Inverse.Xform4, XformGeneral4);
    EXPECT_EQ(CombinedChanges, 0);  // counted from after the set-up
    const float eye[4] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gc->CullVertexEyeObject[i], eye[i]);
    // This comes to 108 * 16 = 1728 entries. Checking the first and the last shows that the
    // initialisation covers the pool from end to end.
    const int32_t pool = (9 * 6 + 54) * 16;
    EXPECT_EQ(s.ClipVertexPool[pool - 1].ColorPtr, s.ClipVertexPool[pool - 1].FrontColor);
    EXPECT_EQ(s.ClipVertexPool[0].Flags, 0xc00u);
    EXPECT_EQ(gc->Attrib.Current.CurrentNormal[2], 1.0f);
}

TEST_F(MatrixTest, ProductKindFollowsTheTableForEveryPair) {
    // Rows: the kind of the factor applied first; columns: the other's.
    const MatrixKind G = KindGeneral, A = KindAffine, T = Kind2D, N = Kind2DNoRotation, I = KindIdentity,
                     W = KindWindow;
    const MatrixKind expected[6][6] = {
        {G, G, G, G, G, G},  // general
        {G, A, A, A, A, A},  // affine
        {G, A, T, T, T, T},  // 2D
        {G, A, T, N, N, N},  // 2D without rotation
        {G, A, T, N, I, W},  // identity
        {G, A, T, N, W, N},  // window
    };
    // The indices are cast straight to kinds, so the table depends on the enum running from
    // general at 0 to window at 5. The product takes the lower number of the two, with two
    // exceptions: identity with window stays window, and window with window drops to 2D without
    // rotation. The table is symmetric, so swapping the factors gives the same kind.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            MatrixRecord ra{}, rb{}, out{};
            ra.Kind = static_cast<MatrixKind>(a);
            rb.Kind = static_cast<MatrixKind>(b);
            ProductMatrixKind(&out, &ra, &rb);
            EXPECT_EQ(out.Kind, expected[a][b]) << a << " x " << b;
        }
}

TEST_F(MatrixTest, MultiplyAppliesTheFirstFactorFirstAndMayWriteOverTheSecond) {
    MatrixRecord a{}, b{}, out{};
    // Small integers keep the products exact in float: a runs from 1 to 16 and b stays within -5
    // to 5, so a sum of four products is at most 320 in size. That is what permits a tolerance of
    // 0.
    for (int i = 0; i < 16; ++i) {
        a.M[i] = static_cast<float>(i + 1);
        b.M[i] = static_cast<float>((i * 7) % 11 - 5);
    }
    const Mat expected = Mul(Of(b.M), Of(a.M));
    // The kind is set beforehand to show that MultiplyMatrix leaves it alone. A caller has to
    // settle the product's kind separately.
    out.Kind = Kind2D;
    MultiplyMatrix(&out, &a, &b);
    EXPECT_TRUE(Near(out.M, expected, 0));
    EXPECT_EQ(out.Kind, Kind2D);
    // The output is also the second factor here, so the multiplication must not store an element
    // that a later sum still reads.
    MultiplyMatrix(&b, &a, &b);
    EXPECT_TRUE(Near(b.M, expected, 0));
    // glMultMatrix right-multiplies the current matrix.
    MatrixRecord m{};
    // At this point b holds the previous product. Multiplying a copy of it keeps b usable as the
    // reference on the next line.
    CopyMatrix(&m, &b);
    MultiplyMatrixRecord(gc, &m, &a);
    EXPECT_TRUE(Near(m.M, Mul(Of(b.M), Of(a.M)), 1e-6));
}

TEST_F(MatrixTest, TransformProceduresActAsIfTheKindsStructureWereExact) {
    // A matrix with no zero anywhere; each kind's procedures must give the
    // full formula applied to the matrix with that kind's zeros and bottom
    // row imposed, for every input size.
    float full[16];
    // Runs from 0.5 to 15.5, so an element that a procedure wrongly reads, or wrongly skips,
    // changes the result by far more than the tolerance.
    for (int i = 0; i < 16; ++i) full[i] = 0.5f + static_cast<float>(i);
    const float point[4] = {1.5f, -2.0f, 3.0f, 0.5f};
    for (int kind = 0; kind <= KindWindow; ++kind) {
        MatrixRecord m{};
        std::memcpy(m.M, full, sizeof full);
        m.Kind = static_cast<MatrixKind>(kind);
        PickMatrixXformProcs(gc, &m);
        float s[16];
        std::memcpy(s, full, sizeof s);
        // These tests build on the order of the enum: a higher kind also has the zeros of the
        // lower ones. The identity and window kinds add nothing beyond 2D without rotation, so
        // their procedures must still apply the diagonal and the translation.
        if (kind >= KindAffine) {
            s[3] = s[7] = s[11] = 0;
            s[15] = 1;
        }
        // Cuts z off from x and y in both directions: elements 2 and 6 feed x and y into z, while
        // 8 and 9 feed z into x and y.
        if (kind >= Kind2D) s[2] = s[6] = s[8] = s[9] = 0;
        if (kind >= Kind2DNoRotation) s[1] = s[4] = 0;
        const MatrixXformProc procs[3] = {m.Xform2, m.Xform3, m.Xform4};
        for (int n = 2; n <= 4; ++n) {
            // A missing z counts as 0 and a missing w as 1. For 2D without rotation, x becomes 0.5
            // * 1.5 + 12.5 = 13.25 with two or three components, and 0.75 + 12.5 * 0.5 = 7 with
            // four, where w is 0.5.
            float in[4] = {point[0], point[1], n >= 3 ? point[2] : 0.0f, n == 4 ? point[3] : 1.0f};
            float out[4];
            procs[n - 2](out, in, &m);
            for (int r = 0; r < 4; ++r) {
                const double e = s[r] * in[0] + s[4 + r] * in[1] + s[8 + r] * in[2] + s[12 + r] * in[3];
                EXPECT_NEAR(out[r], e, 1e-5) << "kind " << kind << ", " << n << " components, row " << r;
            }
            // In place as well.
            float same[4] = {in[0], in[1], in[2], in[3]};
            // With input and output the same array, a procedure must read its components before it
            // overwrites them. The results are compared for equality, since the arithmetic is the
            // same.
            procs[n - 2](same, same, &m);
            for (int r = 0; r < 4; ++r) EXPECT_EQ(same[r], out[r]);
        }
    }
}

TEST_F(MatrixTest, InverseOfAnExactAffineMatrixIsStoredTransposed) {
    // S(2, 4, 8) then T(1, 2, 3): the inverse is S(1/2, 1/4, 1/8) after T(-1, -2, -3).
    MatrixRecord m{}, inv{};
    const Floats f = ToFloats(Mul(GLTranslate(1, 2, 3), GLScale(2, 4, 8)));
    std::memcpy(m.M, f.v, sizeof f.v);
    m.Kind = Kind2DNoRotation;
    InvertMatrix(&inv, &m);
    // The x row undoes 2x + 1, giving x/2 - 1/2, and its -0.5 stands at index 3 rather than 12
    // because the record is transposed. Likewise z gives 1/8 and -3/8. Powers of two make these
    // values exact in float, hence the equality check.
    const float expected[16] = {0.5f, 0, 0, -0.5f, 0, 0.25f, 0, -0.5f, 0, 0, 0.125f, -0.375f, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inv.M[i], expected[i]) << i;
    EXPECT_EQ(inv.Kind, Kind2DNoRotation);
}

TEST_F(MatrixTest, InversesOfAffineAndGeneralMatricesUndoThem) {
    const struct Case {
        const char* name;
        Mat m;
        MatrixKind kind;
    } cases[] = {
        {"affine", SomeModelview, KindAffine},
        {"2D", Mul(GLTranslate(3, 4, 5), Mul(GLRotate(40, 0, 0, 1), GLScale(2, 3, 0.5))), Kind2D},
        {"frustum", SomeProjection, KindGeneral},
        {"projective", FromRows({{2, 1, 0, 3}, {0, 1, 4, 1}, {1, 0, 1, 2}, {0.5, 2, 1, 1}}), KindGeneral},
    };
    for (const Case& c : cases) {
        MatrixRecord m{}, inv{};
        const Floats f = ToFloats(c.m);
        std::memcpy(m.M, f.v, sizeof f.v);
        // The kind is set by hand and must be true of the values, since it vouches for zeros in
        // the matrix. The 2D case therefore rotates about z only, and the frustum is marked
        // general because of its bottom row.
        m.Kind = c.kind;
        InvertMatrix(&inv, &m);
        EXPECT_EQ(inv.Kind, c.kind) << c.name;
        // Inverse read in the layout is (M^-1)^T.
        EXPECT_TRUE(Near(Mul(Of(m.M), Transpose(Of(inv.M))).m, Identity4(), 1e-5)) << c.name;
    }
}

TEST_F(MatrixTest, SingularMatricesLeaveTheOldValuesAndTakeTheKind) {
    const struct Case {
        const char* name;
        Mat m;
        MatrixKind kind;
    } cases[] = {
        {"flat affine", GLScale(1, 2, 0), Kind2DNoRotation},
        {"general with equal rows", FromRows({{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 1}, {2, 0, 1, 0}}), KindGeneral},
    };
    for (const Case& c : cases) {
        MatrixRecord m{}, inv{};
        const Floats f = ToFloats(c.m);
        std::memcpy(m.M, f.v, sizeof f.v);
        m.Kind = c.kind;
        // The values 100 to 115 are recognisable leftovers: finding them unchanged proves that a
        // singular input writes no element, not even part of a result. The kind starts as affine,
        // which neither case uses, so its update is visible too.
        for (int i = 0; i < 16; ++i) inv.M[i] = 100.0f + static_cast<float>(i);
        inv.Kind = KindAffine;
        InvertMatrix(&inv, &m);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(inv.M[i], 100.0f + static_cast<float>(i)) << c.name;
        EXPECT_EQ(inv.Kind, c.kind) << c.name;
    }
}

TEST_F(MatrixTest, NormalizeGivesUnitVectorsAndZeroForNoLength) {
    const struct Case {
        float in[3];
        float out[3];
        bool exact;
    } cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}, false},  // two Newton steps: within 5e-6
        {{0, 0, -1}, {0, 0, -1}, true},  // length 1: kept as given
        {{0, 0, 0}, {0, 0, 0}, true},
        {{NAN, 1, 0}, {0, 0, 0}, true},
        {{1e-3f, -2e-3f, 2e-3f}, {1.0f / 3, -2.0f / 3, 2.0f / 3}, false},
        {{1e4f, 1e4f, 1e4f}, {0.57735027f, 0.57735027f, 0.57735027f}, false},
    };
    for (const Case& c : cases) {
        float out[3];
        NormalizeVector(out, c.in);
        for (int i = 0; i < 3; ++i) {
            // Zero, NaN and length-1 inputs must come out exactly. The others are computed by an
            // approximation and only have to lie within 5e-6.
            if (c.exact)
                EXPECT_EQ(out[i], c.out[i]) << c.in[0];
            else
                EXPECT_NEAR(out[i], c.out[i], 5e-6) << c.in[0];
        }
    }
}

TEST_F(MatrixTest, EveryStackStopsAtItsDepthAndAtItsBase) {
    const struct Case {
        GLenum mode;
        int depth;
        // Pointers to members let one loop body handle the three stacks: s.*c.top reads whichever
        // top pointer the case names.
        MatrixStackEntry* MatrixStacks::*top;
        MatrixStackEntry* MatrixStacks::*base;
    } cases[] = {
        {GL_MODELVIEW, 32, &MatrixStacks::ModelviewTop, &MatrixStacks::ModelviewStackBase},
        {GL_PROJECTION, 2, &MatrixStacks::ProjectionTop, &MatrixStacks::ProjectionStackBase},
        {GL_TEXTURE, 10, &MatrixStacks::TextureMatrixTop, &MatrixStacks::TextureStackBase},
    };
    for (const Case& c : cases) {
        MatrixStacks& s = Stacks();
        MatrixStackEntry* const modelview = s.ModelviewTop;
        // The push validates first, so the mode's own procedures are in place.
        glMatrixMode(c.mode);
        for (int i = 1; i < c.depth; ++i) {
            // The translations accumulate because a push copies the entry: the first entry holds
            // 1, the second 1 + 2 = 3, and entry i - 1 holds i(i + 1)/2. With a depth of 32 the
            // last one pushed from holds 496.
            glTranslatef(static_cast<float>(i), 0, 0);
            glPushMatrix();
        }
        EXPECT_EQ(TakeError(), 0u) << c.mode;
        EXPECT_EQ(s.*c.top, s.*c.base + (c.depth - 1)) << c.mode;
        // The stack is full here, so this push must report the overflow and leave the top where it
        // was.
        glPushMatrix();
        EXPECT_EQ(TakeError(), static_cast<uint32_t>(GL_STACK_OVERFLOW)) << c.mode;
        EXPECT_EQ(s.*c.top, s.*c.base + (c.depth - 1)) << c.mode;
        if (c.mode != GL_MODELVIEW) EXPECT_EQ(s.ModelviewTop, modelview);
        // Each entry kept what it held when the next was pushed.
        for (int i = c.depth - 1; i > 0; --i) {
            glPopMatrix();
            const double x = i * (i + 1) / 2.0;
            EXPECT_EQ((s.*c.top)->Matrix.M[12], x) << c.mode << " entry " << i - 1;
        }
        EXPECT_EQ(TakeError(), 0u) << c.mode;
        glPopMatrix();
        EXPECT_EQ(TakeError(), static_cast<uint32_t>(GL_STACK_UNDERFLOW)) << c.mode;
        EXPECT_EQ(s.*c.top, s.*c.base) << c.mode;
        // Clears the translation left in the base entry, so this stack is back at its default
        // matrix before the next mode is tried.
        glLoadIdentity();
    }
}

TEST_F(MatrixTest, EntriesValidateFlushAndMarkByTheirKind) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double md[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const struct Case {
        const char* name;
        std::function<void()> call;
        const char* events;  // V: validation, F: flush
    } cases[] = {
        {"glMatrixMode", [] { glMatrixMode(GL_MODELVIEW); }, ""},
        {"glPushMatrix", [] { glPushMatrix(); }, "V"},
        {"glPopMatrix", [] { glPopMatrix(); }, "VF"},
        {"glLoadIdentity", [] { glLoadIdentity(); }, "VF"},
        {"glLoadMatrixf", [&] { glLoadMatrixf(m); }, "F"},
        {"glLoadMatrixd", [&] { glLoadMatrixd(md); }, "F"},
        {"glMultMatrixf", [&] { glMultMatrixf(m); }, "F"},
        {"glMultMatrixd", [&] { glMultMatrixd(md); }, "F"},
        {"glRotatef", [] { glRotatef(10, 0, 0, 1); }, "F"},
        {"glRotated", [] { glRotated(10, 0, 0, 1); }, "F"},
        {"glScalef", [] { glScalef(1, 2, 3); }, "F"},
        {"glScaled", [] { glScaled(1, 2, 3); }, "F"},
        {"glTranslatef", [] { glTranslatef(1, 2, 3); }, "F"},
        {"glTranslated", [] { glTranslated(1, 2, 3); }, "F"},
        {"glFrustum", [] { glFrustum(-1, 1, -1, 1, 1, 10); }, "F"},
        {"glFrustum refused", [] { glFrustum(-1, 1, -1, 1, 0, 10); }, "F"},
        {"glOrtho", [] { glOrtho(-1, 1, -1, 1, 1, 10); }, "F"},
    };
    for (const Case& c : cases) {
        // A value of 2 asks for validation: the entries that validate bring it back to 0, and the
        // others leave it at 2. It is set again for each case because an earlier one may have
        // consumed it.
        gc->BeginMode = 2;
        gc->DirtyBits = 0;
        Events.clear();
        // The cases share the context and run in order, so the pop has the entry that the push
        // case left. Where both events are expected, "VF" also fixes their order, validation
        // before flush.
        c.call();
        EXPECT_EQ(Events, c.events) << c.name;
        const bool validated = std::strchr(c.events, 'V') != nullptr;
        const bool marks = std::string(c.name) == "glMatrixMode";
        EXPECT_EQ(gc->BeginMode, validated ? 0u : 2u) << c.name;
        EXPECT_EQ(gc->DirtyBits, marks ? 0x1u : 0u) << c.name;
        // Drops the error raised by the refused frustum so that it does not stay behind in the
        // context.
        TakeError();
    }
}

TEST_F(MatrixTest, MatrixModeTakesOnlyTheThreeModes) {
    // The valid modes are three consecutive values, so the first two cases lie just below and just
    // above them, and 0 lies far outside.
    for (GLenum bad : {GL_MODELVIEW - 1, GL_TEXTURE + 1, 0u}) {
        glMatrixMode(GL_PROJECTION);
        // The valid mode change above leaves its own marks, so both fields are cleared here.
        // Whatever they hold after the bad call would then come from that call.
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        glMatrixMode(bad);
        EXPECT_EQ(TakeError(), static_cast<uint32_t>(GL_INVALID_ENUM)) << bad;
        EXPECT_EQ(gc->Attrib.Transform.MatrixMode, static_cast<uint32_t>(GL_PROJECTION));
        EXPECT_EQ(gc->BeginMode, 0u);
        EXPECT_EQ(gc->DirtyBits, 0u);
    }
}

TEST_F(MatrixTest, EveryEntryInsideBeginEndIsRefusedAndChangesNothing) {
    Load(GL_PROJECTION, SomeProjection);
    Load(GL_MODELVIEW, SomeModelview);
    // Leaves one entry above the base, so both a push and a pop would have room to succeed. A
    // refusal can then only come from the Begin/End state.
    glPushMatrix();
    unsigned char before[sizeof(MatrixStackEntry)];
    // Comparing the raw bytes of the entry covers its kinds, inverse, flags and stamps as well as
    // the matrix elements.
    std::memcpy(before, Modelview(), sizeof before);
    // The arrays are zero, so a load or multiplication that got through would wipe out the current
    // matrix.
    float m[16] = {};
    double md[16] = {};
    const std::function<void()> calls[] = {
        [] { glMatrixMode(GL_TEXTURE); },
        [] { glLoadIdentity(); },
        [&] { glLoadMatrixf(m); },
        [&] { glLoadMatrixd(md); },
        [&] { glMultMatrixf(m); },
        [&] { glMultMatrixd(md); },
        [] { glRotatef(10, 1, 0, 0); },
        [] { glRotated(10, 1, 0, 0); },
        [] { glScalef(2, 2, 2); },
        [] { glScaled(2, 2, 2); },
        [] { glTranslatef(1, 1, 1); },
        [] { glTranslated(1, 1, 1); },
        [] { glFrustum(-1, 1, -1, 1, 1, 2); },
        [] { glOrtho(-1, 1, -1, 1, 1, 2); },
        [] { glPushMatrix(); },
        [] { glPopMatrix(); },
    };
    // A value of 1 means between glBegin and glEnd. It is stored directly because the test needs
    // only the state, not a real primitive.
    gc->BeginMode = 1;
    Events.clear();
    int i = 0;
    for (const auto& call : calls) {
        call();
        EXPECT_EQ(TakeError(), static_cast<uint32_t>(GL_INVALID_OPERATION)) << "call " << i++;
    }
    EXPECT_EQ(Events, "");
    EXPECT_EQ(gc->Attrib.Transform.MatrixMode, static_cast<uint32_t>(GL_MODELVIEW));
    EXPECT_EQ(Modelview(), Stacks().ModelviewStackBase + 1);
    EXPECT_EQ(std::memcmp(Modelview(), before, sizeof before), 0);
    EXPECT_TRUE(Near(Projection()->Matrix.M, SomeProjection, 1e-6));
}

TEST_F(MatrixTest, EveryEntryBuildsTheOpenGLMatrixInEveryMode) {
    // Element 11 is 1, which puts a nonzero value in the bottom row, so this matrix also tests the
    // path that cannot assume an affine factor. The values are exact in float, so the double copy
    // holds the same numbers.
    const float lf[16] = {1, 2, 0, 0, -1, 3, 0.5f, 0, 0, 0.25f, 2, 1, 4, -3, 2, 1};
    double ld[16];
    for (int i = 0; i < 16; ++i) ld[i] = lf[i];
    const Mat loaded = Of(lf);
    const struct Case {
        const char* name;
        std::function<void()> call;
        bool loads;  // replaces the matrix instead of multiplying into it
        Mat factor;
        double tolerance = 2e-6;
    } cases[] = {
        {"glLoadMatrixf", [&] { glLoadMatrixf(lf); }, true, loaded},
        {"glLoadMatrixd", [&] { glLoadMatrixd(ld); }, true, loaded},
        {"glLoadIdentity", [] { glLoadIdentity(); }, true, Identity4()},
        {"glMultMatrixf", [&] { glMultMatrixf(lf); }, false, loaded},
        {"glMultMatrixd", [&] { glMultMatrixd(ld); }, false, loaded},
        // The unit axis is good to the 5e-6 of two Newton steps.
        {"glRotatef", [] { glRotatef(33, 1, -2, 0.5f); }, false, GLRotate(33, 1, -2, 0.5), 3e-5},
        {"glRotated", [] { glRotated(-120, 0, 3, 4); }, false, GLRotate(-120, 0, 3, 4), 3e-5},
        // Axes whose squares overflow or underflow a float still give the rotation.
        {"glRotatef huge axis", [] { glRotatef(90, 1e30f, 0, 0); }, false, GLRotate(90, 1, 0, 0), 3e-5},
        {"glRotatef large axis", [] { glRotatef(50, 2e20f, -1e20f, 2e20f); }, false, GLRotate(50, 2, -1, 2), 3e-5},
        {"glRotatef tiny axis", [] { glRotatef(-70, 3e-30f, 0, -4e-30f); }, false, GLRotate(-70, 3, 0, -4), 3e-5},
        {"glRotated huge axis", [] { glRotated(90, 0, -1e300, 0); }, false, GLRotate(90, 0, -1, 0), 3e-5},
        {"glRotated tiny axis", [] { glRotated(25, 2e-300, 2e-300, 1e-300); }, false, GLRotate(25, 2, 2, 1), 3e-5},
        {"glScalef", [] { glScalef(2, -3, 0.5f); }, false, GLScale(2, -3, 0.5)},
        {"glScaled", [] { glScaled(0.25, 5, -1); }, false, GLScale(0.25, 5, -1)},
        {"glTranslatef", [] { glTranslatef(1, -2, 3.5f); }, false, GLTranslate(1, -2, 3.5)},
        {"glTranslated", [] { glTranslated(-4, 0.5, 7); }, false, GLTranslate(-4, 0.5, 7)},
        {"glFrustum", [] { glFrustum(-1, 2, -0.5, 1, 0.5, 20); }, false, GLFrustum(-1, 2, -0.5, 1, 0.5, 20)},
        {"glOrtho", [] { glOrtho(-10, 30, -5, 15, -2, 8); }, false, GLOrtho(-10, 30, -5, 15, -2, 8)},
    };
    const GLenum modes[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
    for (GLenum mode : modes)
        for (const Case& c : cases) {
            // The three stacks are reloaded for each case, so a result does not depend on the
            // calls before it. The matrix mode ends up at texture, which is why it is set again
            // afterwards.
            Load(GL_PROJECTION, SomeProjection);
            Load(GL_MODELVIEW, SomeModelview);
            Load(GL_TEXTURE, SomeModelview);
            glMatrixMode(mode);
            glPushMatrix();  // the mode's procedures are picked by the validation this runs
            // The loads above already changed the combined matrix, so the count starts again just
            // before the call under test.
            CombinedChanges = 0;
            c.call();
            // The factor stands on the right, so it acts on a vertex before the matrix that was
            // already current.
            const Mat expected = c.loads ? c.factor : Mul(SomeModelview, c.factor);
            const Mat expectedProjection = c.loads ? c.factor : Mul(SomeProjection, c.factor);
            const MatrixStacks& s = Stacks();
            switch (mode) {
                case GL_MODELVIEW:
                    EXPECT_TRUE(Near(s.ModelviewTop->Matrix.M, expected, c.tolerance)) << c.name;
                    // The combined matrix carries the error of the modelview through another
                    // product with larger elements, hence the wider tolerance.
                    EXPECT_TRUE(Near(s.ModelviewTop->Combined.M, Mul(SomeProjection, expected), 5 * c.tolerance))
                        << c.name;
                    EXPECT_TRUE(Near(s.ProjectionTop->Matrix.M, SomeProjection)) << c.name;
                    break;
                case GL_PROJECTION:
                    EXPECT_TRUE(Near(s.ProjectionTop->Matrix.M, expectedProjection, c.tolerance)) << c.name;
                    EXPECT_TRUE(Near(s.ModelviewTop->Combined.M, Mul(expectedProjection, SomeModelview),
                                     5 * c.tolerance))
                        << c.name;
                    break;
                default:
                    EXPECT_TRUE(Near(s.TextureMatrixTop->Matrix.M, expected, c.tolerance)) << c.name;
                    EXPECT_TRUE(Near(s.ModelviewTop->Matrix.M, SomeModelview)) << c.name;
                    break;
            }
            // A modelview or projection change rebuilds the combined matrix exactly once, and a
            // texture change not at all, because the texture matrix is no factor of it.
            EXPECT_EQ(CombinedChanges, mode == GL_TEXTURE ? 0 : 1) << c.name;
            // Balances the push above. The projection stack has room for only one extra entry, so
            // a missing pop would make the next case overflow.
            glPopMatrix();
        }
    EXPECT_EQ(TakeError(), 0u);
}

TEST_F(MatrixTest, EntriesGiveTheKindTheirMatrixHas) {
    const struct Case {
        const char* name;
        std::function<void()> call;
        MatrixKind kind;
    } cases[] = {
        {"rotation about z", [] { glRotatef(30, 0, 0, 1); }, Kind2D},
        {"rotation about -0 -0 z", [] { glRotatef(30, -0.0f, -0.0f, 2); }, Kind2D},
        {"rotation about x", [] { glRotatef(30, 1, 0, 0); }, KindAffine},
        {"translation", [] { glTranslatef(1, 2, 3); }, Kind2DNoRotation},
        {"scale", [] { glScalef(1, 2, 3); }, Kind2DNoRotation},
        {"load", [] { glLoadMatrixf(IdentityFloats); }, KindGeneral},
        {"frustum", [] { glFrustum(-1, 1, -1, 1, 1, 2); }, KindGeneral},
        {"ortho onto the viewport", [] { glOrtho(0, 640, 0, 480, -1, 1); }, KindWindow},
        {"ortho from the eye", [] { glOrtho(0, 640, 0, 480, 0, 1); }, KindWindow},
        {"ortho to the eye", [] { glOrtho(0, 640, 0, 480, -1, 0); }, KindWindow},
        {"ortho in front of the eye", [] { glOrtho(0, 640, 0, 480, 1, 2); }, Kind2DNoRotation},
        {"ortho one pixel short", [] { glOrtho(0, 639, 0, 480, -1, 1); }, Kind2DNoRotation},
        {"ortho off the origin", [] { glOrtho(1, 641, 0, 480, -1, 1); }, Kind2DNoRotation},
    };
    for (const Case& c : cases) {
        // Starting from the identity makes the product's kind that of the new factor alone. The
        // glLoadMatrixf case gives the general kind even for identity values, so kinds come from
        // the entry called and not from inspecting a loaded matrix.
        glLoadIdentity();
        c.call();
        EXPECT_EQ(Modelview()->Matrix.Kind, c.kind) << c.name;
    }
    // A rotation about no axis at all keeps only the cosines.
    glLoadIdentity();
    // With x, y and z all 0, the sine and (1 - cosine) terms vanish and cos 60 = 0.5 is left on
    // the diagonal. The kind is still 2D because x and y are zero.
    glRotatef(60, 0, 0, 0);
    EXPECT_EQ(Modelview()->Matrix.Kind, Kind2D);
    const double c = std::cos(60 * M_PI / 180);
    EXPECT_TRUE(Near(Modelview()->Matrix.M, GLScale(c, c, c)));
}

TEST_F(MatrixTest, WindowOrthoKeepsItsKindThroughTheCombinedMatrixUntilATranslation) {
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 640, 0, 480, -1, 1);
    EXPECT_EQ(Projection()->Matrix.Kind, KindWindow);
    glMatrixMode(GL_MODELVIEW);
    // The modelview is still the identity, and identity with window gives window. Once it is
    // translated its kind becomes 2D without rotation, which the combined matrix then takes on.
    EXPECT_EQ(Modelview()->Combined.Kind, KindWindow);
    glTranslatef(0.5f, 0.25f, 0);
    EXPECT_EQ(Modelview()->Combined.Kind, Kind2DNoRotation);
    const float in[4] = {64, 48, 0.5f, 2};
    float out[4];
    // For x this works out as 0.2 from 64/320, plus (0.5/320 - 1) * 2 = -1.996875 from the
    // translation and w = 2, giving -1.796875. The bottom row of this kind is 0, 0, 0, 1, so w
    // must come through as exactly 2.
    Modelview()->Combined.Xform4(out, in, &Modelview()->Combined);
    const Mat expected = Mul(GLOrtho(0, 640, 0, 480, -1, 1), GLTranslate(0.5, 0.25, 0));
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(out[r], expected(r, 0) * 64 + expected(r, 1) * 48 + expected(r, 2) * 0.5 + expected(r, 3) * 2,
                    1e-6);
    EXPECT_EQ(out[3], 2.0f);
}

TEST_F(MatrixTest, FrustumAndOrthoRefuseEmptyVolumesAfterTheFlush) {
    const struct Case {
        bool frustum;
        double l, r, b, t, n, f;
        bool refused;
    } cases[] = {
        {true, -1, 1, -1, 1, 0, 10, true},
        {true, -1, 1, -1, 1, -1, 10, true},
        {true, -1, 1, -1, 1, 1, 0, true},
        {true, -1, 1, -1, 1, 1, -10, true},
        {true, 2, 2, -1, 1, 1, 10, true},
        {true, -1, 1, 3, 3, 1, 10, true},
        {true, -1, 1, -1, 1, 5, 5, true},
        {true, 0, 1e-46, -1, 1, 1, 10, true},  // the width rounds to a float zero
        {true, -1, 1, -1, 1, 10, 1, false},   // far nearer than near is allowed
        {false, 2, 2, -1, 1, -1, 1, true},
        {false, -1, 1, 3, 3, -1, 1, true},
        {false, -1, 1, -1, 1, 4, 4, true},
        {false, -1, 1, -1, 1, -5, -1, false},  // negative near is allowed
        {false, 1, -1, -1, 1, 2, -1, false},
    };
    glMatrixMode(GL_PROJECTION);
    for (const Case& c : cases) {
        // The identity is restored so that the kind shows what happened: a refused call leaves
        // KindIdentity, and an accepted one multiplies in a factor of another kind. Its own flush
        // is why the log is cleared after it.
        glLoadIdentity();
        Events.clear();
        if (c.frustum)
            glFrustum(c.l, c.r, c.b, c.t, c.n, c.f);
        else
            glOrtho(c.l, c.r, c.b, c.t, c.n, c.f);
        // The single flush is expected for refused volumes too, because the arguments are checked
        // only after it.
        EXPECT_EQ(Events, "F") << c.l << " " << c.r << " " << c.n << " " << c.f;
        EXPECT_EQ(TakeError(), c.refused ? static_cast<uint32_t>(GL_INVALID_VALUE) : 0u)
            << (c.frustum ? "frustum " : "ortho ") << c.l << " " << c.r << " " << c.n << " " << c.f;
        EXPECT_EQ(Projection()->Matrix.Kind == KindIdentity, c.refused);
    }
}

TEST_F(MatrixTest, ProjectionChangesRestampAndPopsRebuildOlderCombinedMatrices) {
    MatrixStacks& s = Stacks();
    Load(GL_MODELVIEW, SomeModelview);
    glPushMatrix();
    glScalef(2, 2, 2);
    // The stamp ties a combined matrix to the projection it was built with. A modelview entry
    // whose stamp differs from that of the projection top holds an outdated combined matrix.
    const uint32_t stampBefore = s.ProjectionSequence;
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1, 1, -1, 1, 1, 10);
    EXPECT_EQ(s.ProjectionSequence, stampBefore + 1);
    EXPECT_EQ(Projection()->Sequence, stampBefore + 1);
    EXPECT_EQ(Modelview()->Sequence, stampBefore + 1);
    // Only the top modelview entry is rebuilt when the projection changes. The entry below keeps
    // its old stamp, which is how the later pop can tell that it needs rebuilding.
    EXPECT_NE(s.ModelviewStackBase[0].Sequence, stampBefore + 1);
    const Mat frustum = GLFrustum(-1, 1, -1, 1, 1, 10);
    // Pushing the projection copies its stamp; popping it rebuilds the
    // modelview top's combined matrix with the matrix below.
    glPushMatrix();
    EXPECT_EQ(Projection()->Sequence, stampBefore + 1);
    // Gives the pushed projection entry a stamp of its own, so the pop returns to a different,
    // older stamp and the modelview top has to be rebuilt although it did not move.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glPopMatrix();
    EXPECT_TRUE(Near(Modelview()->Combined.M, Mul(frustum, Mul(SomeModelview, GLScale(2, 2, 2))), 1e-5));
    glMatrixMode(GL_MODELVIEW);
    // Uncovers the entry whose combined matrix predates the frustum. The pop must notice the old
    // stamp and multiply again, without the scale that belonged to the popped entry.
    glPopMatrix();
    EXPECT_EQ(Modelview()->Sequence, Projection()->Sequence);
    EXPECT_TRUE(Near(Modelview()->Combined.M, Mul(frustum, SomeModelview), 1e-5));
}

TEST_F(MatrixTest, AWrappedProjectionCounterRenumbersEveryStamp) {
    MatrixStacks& s = Stacks();
    // Two steps short of the wrap: loading the identity takes the stamp to 0xFFFFFFFF, and the
    // next projection change passes the end.
    s.ProjectionSequence = 0xFFFFFFFEu;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    EXPECT_EQ(Projection()->Sequence, 0xFFFFFFFFu);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    EXPECT_EQ(Modelview()->Sequence, 0xFFFFFFFFu);
    glPushMatrix();
    glScalef(2, 2, 2);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-4, 4, -3, 3, -1, 1);  // the counter wraps here
    // After the wrap the two projection entries are numbered 1 and 2 and the counter stands at 3,
    // so new stamps cannot collide with those in use. Modelview entries get 0, which matches no
    // projection entry and so forces a rebuild when they are next uncovered.
    EXPECT_EQ(s.ProjectionSequence, 3u);
    EXPECT_EQ(s.ProjectionStackBase[0].Sequence, 1u);
    EXPECT_EQ(s.ProjectionStackBase[1].Sequence, 2u);
    EXPECT_EQ(s.ModelviewStackBase[0].Sequence, 0u);
    for (int i = 2; i < 32; ++i) EXPECT_EQ(s.ModelviewStackBase[i].Sequence, 0u) << i;
    EXPECT_EQ(Modelview()->Sequence, 1u);  // rebuilt with the new projection
    const Mat ortho = GLOrtho(-4, 4, -3, 3, -1, 1);
    EXPECT_TRUE(Near(Modelview()->Combined.M, Mul(ortho, Mul(GLTranslate(1, 2, 3), GLScale(2, 2, 2))), 1e-6));
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    EXPECT_EQ(Modelview()->Sequence, 1u);
    EXPECT_TRUE(Near(Modelview()->Combined.M, Mul(ortho, GLTranslate(1, 2, 3)), 1e-6));
    glMatrixMode(GL_PROJECTION);
    // Scaling by 1 leaves the values as they were but still counts as a change, so the entry takes
    // the next stamp, 4.
    glScalef(1, 1, 1);
    EXPECT_EQ(Projection()->Sequence, 4u);
}

TEST_F(MatrixTest, TheModelviewInverseIsMadeWhenNeededAndKeptThroughASingularMatrix) {
    LightRecord light{};
    light.LightDirection[0] = 1.0f;
    // The context now points at a local variable, so the pointer has to be cleared before this
    // test returns.
    gc->LightingDerived.EnabledLights = &light;
    gc->Attrib.CullVertex.EyePosition[3] = 1.0f;  // (0, 0, 1, 1)
    glLoadIdentity();
    EXPECT_EQ(Modelview()->InverseStale, 0);
    Load(GL_MODELVIEW, SomeModelview);
    EXPECT_EQ(Modelview()->InverseStale, 1);
    gc->Procs.UpdateInverseProc(gc, Modelview());
    MatrixStackEntry* t = Modelview();
    EXPECT_EQ(t->InverseStale, 0);
    EXPECT_EQ(t->Inverse.Kind, KindGeneral);  // loaded matrices are general
    // InverseTransposed holds the true inverse in the ordinary layout, while Inverse holds it
    // transposed. Code that needs an object-space position wants the first, and normals and planes
    // use the second.
    EXPECT_TRUE(Near(Mul(SomeModelview, Of(t->InverseTransposed.M)).m, Identity4(), 1e-5));
    EXPECT_TRUE(Near(t->Transposed.M, Transpose(SomeModelview), 1e-6));
    // The eye position and the light direction in object space.
    const Mat inverse = Of(t->InverseTransposed.M);
    for (int r = 0; r < 4; ++r) {
        // The eye is (0, 0, 1, 1), so its image is the sum of columns 2 and 3 of the inverse. The
        // light direction (1, 0, 0, 0) picks out column 0.
        EXPECT_NEAR(gc->CullVertexEyeObject[r], inverse(r, 2) + inverse(r, 3), 1e-5) << r;
        EXPECT_NEAR(light.ObjectLightDirection[r], inverse(r, 0), 1e-5) << r;
    }
    // A normal through a general inverse is a plane: its fourth component counts.
    const float plane[4] = {0, 1, 0, 2};
    float eyePlane[4];
    t->Inverse.Xform3(eyePlane, plane, &t->Inverse);
    const Mat it = Transpose(inverse);
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(eyePlane[r], it(r, 1) + 2 * it(r, 3), 1e-5);
    // A singular matrix keeps the last inverse.
    float before[16];
    std::memcpy(before, t->Inverse.M, sizeof before);
    // A z scale of 0 makes the matrix singular and marks the inverse stale. The update must still
    // clear the mark, although the previous inverse stays in place.
    glScalef(1, 1, 0);
    gc->Procs.UpdateInverseProc(gc, t);
    EXPECT_EQ(std::memcmp(before, t->Inverse.M, sizeof before), 0);
    EXPECT_EQ(t->InverseStale, 0);
    gc->LightingDerived.EnabledLights = nullptr;
}

TEST_F(MatrixTest, TheCullEyeComesFromTheGivenObjectPositionOrThroughTheModelview) {
    Load(GL_MODELVIEW, GLTranslate(1, 2, 3));
    const struct Case {
        float eye[4];
        bool objectGiven;
        float expected[4];
    } cases[] = {
        {{0, 0, 1, 1}, false, {-1, -2, -2, 1}},  // a point: through the inverse
        {{0, 0, 1, 0}, false, {0, 0, 1, 0}},     // a direction: through the transpose, w dropped
        {{0, 0, 1, -0.0f}, false, {0, 0, 1, 0}},
        {{5, 5, 5, 1}, true, {7, 8, 9, 1}},  // given: taken as it is
    };
    for (const Case& c : cases) {
        CullVertexState& cull = gc->Attrib.CullVertex;
        std::memcpy(cull.EyePosition, c.eye, sizeof c.eye);
        // The object position is filled in for all the cases, so the first three also show that it
        // is ignored while its flag is off. With the translation (1, 2, 3), the point (0, 0, 1, 1)
        // becomes (-1, -2, 1 - 3, 1).
        const float object[4] = {7, 8, 9, 1};
        std::memcpy(cull.ObjectPosition, object, sizeof object);
        cull.ObjectPositionGiven = c.objectGiven;
        // The matrix does not change between the cases, so the mark is set by hand to make the
        // update run again with the new eye.
        Modelview()->InverseStale = 1;
        gc->Procs.UpdateInverseProc(gc, Modelview());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gc->CullVertexEyeObject[i], c.expected[i]) << c.eye[3] << " " << i;
    }
    // While the inverse is stale the eye waits for it.
    gc->Attrib.CullVertex.ObjectPositionGiven = 0;
    // An arbitrary marker: finding it intact after the call shows that no eye was computed from an
    // outdated inverse.
    gc->CullVertexEyeObject[0] = 42;
    glTranslatef(1, 0, 0);
    UpdateDerivedMatrices(gc, Modelview());
    EXPECT_EQ(gc->CullVertexEyeObject[0], 42);
}

TEST_F(MatrixTest, ProjectionEntriesKeepAnInverseForTheFogTable) {
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1, 1, -1, 1, 1, 100);
    MatrixStackEntry* p = Projection();
    EXPECT_EQ(p->InverseStale, 1);
    // The cull eye depends on the modelview alone, so updating a projection entry's inverse must
    // leave it untouched. These values are compared again further down.
    const float cullBefore[4] = {gc->CullVertexEyeObject[0], gc->CullVertexEyeObject[1], gc->CullVertexEyeObject[2],
                                 gc->CullVertexEyeObject[3]};
    gc->Procs.UpdateInverseProc(gc, p);
    EXPECT_EQ(p->InverseStale, 0);
    // The fog table takes normalised depth back to eye space through the
    // transposed-back record's three-component transform.
    const Mat frustum = GLFrustum(-1, 1, -1, 1, 1, 100);
    EXPECT_TRUE(Near(Mul(frustum, Of(p->InverseTransposed.M)).m, Identity4(), 1e-5));
    ASSERT_NE(p->InverseTransposed.Xform3, nullptr);
    for (float z : {-1.0f, 1.0f}) {
        const float in[3] = {0, 0, z};
        float eye[4];
        p->InverseTransposed.Xform3(eye, in, &p->InverseTransposed);
        // For the point (0, 0, z, 1) the inverse gives an eye z of -1 and a w of 1 at z = -1 or
        // 0.01 at z = 1. Dividing gives distances of 1 and 100, the near and far planes.
        const double distance = z < 0 ? 1.0 : 100.0;
        EXPECT_NEAR(std::fabs(eye[2] / eye[3]), distance, 1e-4 * distance);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gc->CullVertexEyeObject[i], cullBefore[i]);
    // A pushed entry starts with the same valid inverse; a change marks it.
    glPushMatrix();
    EXPECT_EQ(Projection()->InverseStale, 0);
    EXPECT_EQ(std::memcmp(Projection()->InverseTransposed.M, p->InverseTransposed.M, sizeof p->InverseTransposed.M),
              0);
    // Marks only the pushed entry. The flag belongs to the entry, so the pop comes back to one
    // whose inverse is still valid and needs no recomputing.
    glLoadIdentity();
    EXPECT_EQ(Projection()->InverseStale, 1);
    glPopMatrix();
    EXPECT_EQ(Projection()->InverseStale, 0);
}

}  // namespace
