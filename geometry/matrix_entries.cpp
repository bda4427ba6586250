// The matrix entries. glMatrixMode only marks validation, which re-picks the
// per-mode stack procedures; the stack entries validate first so that those
// procedures are current; everything else flushes and changes the current
// matrix directly, without validation.
#include <cmath>
#include <limits>

#include "context/state_entry.h"
#include "geometry/matrix_math.h"
#include "geometry/matrix_stacks.h"
#include "include/gl_enums.h"

namespace {

constexpr StateEntryRule MatrixModeRule{FlushAt::Never, true, 0, 0, 0, 0x1, 0};
// The stack entries validate before anything else; popping and loading the
// identity then flush, pushing changes nothing a pending primitive uses.
constexpr StateEntryRule PushMatrixRule{FlushAt::Never, false, 0, 0, 0, 0, 0};
constexpr StateEntryRule PopMatrixRule{FlushAt::AfterChecks, false, 0, 0, 0, 0, 0};
constexpr StateEntryRule LoadIdentityRule{FlushAt::AfterChecks, false, 0, 0, 0, 0, 0};
// Loads and products: the flush comes first, also before a refusal.
constexpr StateEntryRule MatrixChangeRule{FlushAt::BeforeChecks, false, 0, 0, 0, 0, 0};

// A BeginMode of 2 marks validation as owed. Resetting it to 0 once ValidateProc has run keeps the
// next stack entry from validating again for the same change; with other values nothing happens.
void ValidatePending(GLContext* gc) {
    if (gc->BeginMode != 2) return;
    if (gc->Procs.ValidateProc) gc->Procs.ValidateProc(gc);
    gc->BeginMode = 0;
}

// The slot comes as a member pointer, not as a procedure, because ValidatePending may replace what
// it holds. Reading gc->Procs.*slot any earlier could run the procedure picked for the previous
// matrix mode, say the modelview push just after glMatrixMode(GL_PROJECTION).
void RunStackEntry(const StateEntryRule& rule, ContextProc ContextProcs::*slot) {
    GLContext* gc = EnterStateEntry(rule);
    if (!gc) return;
    ValidatePending(gc);
    PassStateEntryChecks(gc, rule);
    const ContextProc proc = gc->Procs.*slot;
    // When the slot or the stacks fail these tests the matrix work is skipped, but the entry is
    // still committed.
    if (Present(proc) && MatrixStacksReady(gc)) proc(gc);
    CommitStateEntry(gc, rule);
}

// The 16 values are taken in the order given and not examined, so the record gets the kind that
// promises nothing about them. Even an identity passed in this way counts as general.
MatrixRecord GeneralRecord(const float* m) {
    MatrixRecord r{};
    for (int i = 0; i < 16; ++i) r.M[i] = m[i];
    r.Kind = KindGeneral;
    return r;
}

void LoadMatrix(const float* m) {
    GLContext* gc = EnterStateEntry(MatrixChangeRule);
    if (!gc) return;
    PassStateEntryChecks(gc, MatrixChangeRule);
    const MatrixRecord r = GeneralRecord(m);
    LoadMatrixByMode(gc, &r);
    CommitStateEntry(gc, MatrixChangeRule);
}

// The product is current matrix times m, so a vertex meets m first and the older transforms after
// it.
void MultMatrix(const float* m) {
    GLContext* gc = EnterStateEntry(MatrixChangeRule);
    if (!gc) return;
    PassStateEntryChecks(gc, MatrixChangeRule);
    const MatrixRecord r = GeneralRecord(m);
    MultMatrixByMode<MatrixRecord>(gc, &r, MultiplyMatrixRecord);
    CommitStateEntry(gc, MatrixChangeRule);
}

// The op edits the current matrix in place from three numbers, which saves building a factor
// record and running the full product that MultMatrix needs.
void MultVector(float x, float y, float z, MatrixOp<float> op) {
    GLContext* gc = EnterStateEntry(MatrixChangeRule);
    if (!gc) return;
    PassStateEntryChecks(gc, MatrixChangeRule);
    const float v[3] = {x, y, z};
    MultMatrixByMode<float>(gc, v, op);
    CommitStateEntry(gc, MatrixChangeRule);
}

void Rotate(float angle, float x, float y, float z) {
    GLContext* gc = EnterStateEntry(MatrixChangeRule);
    if (!gc) return;
    PassStateEntryChecks(gc, MatrixChangeRule);
    if (MatrixStacksReady(gc)) RotateByMode(gc, angle, x, y, z);
    CommitStateEntry(gc, MatrixChangeRule);
}

// The axis divided by its largest component, so that normalising it
// neither overflows nor underflows (glRotatef(90, 1e30, 0, 0) is the x
// rotation); zero, NaN and infinite axes are left as they are.
template <typename T>
void ScaleAxis(T& x, T& y, T& z) {
    // fmax passes over a NaN that stands beside a number, so big is NaN only when all three
    // components are. The negated test below then returns for that case as it does for zero and
    // infinity. An axis of (3, 0, -4) has big = 4 and becomes (0.75, 0, -1).
    const T big = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
    if (!(big > 0 && big <= std::numeric_limits<T>::max())) return;
    x /= big;
    y /= big;
    z /= big;
}

void ToFloats(float* out, const GLdouble* in) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(in[i]);
}

// Starting from the identity lets glFrustum and glOrtho write only the elements that differ from
// it. The Kind comes out as identity too, so both must set their own before multiplying; otherwise
// ProductMatrixKind would take the factor for one that changes nothing.
MatrixRecord IdentityRecord(GLContext* gc) {
    MatrixRecord r{};
    SlotOr(gc->Procs.IdentityMatrixProc, IdentityMatrix)(&r);
    return r;
}

}  // namespace

extern "C" void STDCALL glMatrixMode(GLenum mode) {
    GLContext* gc = EnterStateEntry(MatrixModeRule);
    if (!gc) return;
    // The three mode values are consecutive, with GL_PROJECTION in the middle, so a range test
    // admits exactly those.
    if (mode < GL_MODELVIEW || mode > GL_TEXTURE) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, MatrixModeRule);
    gc->Attrib.Transform.MatrixMode = mode;
    CommitStateEntry(gc, MatrixModeRule);
}

extern "C" void STDCALL glPushMatrix() { RunStackEntry(PushMatrixRule, &ContextProcs::PushMatrixProc); }
extern "C" void STDCALL glPopMatrix() { RunStackEntry(PopMatrixRule, &ContextProcs::PopMatrixProc); }
extern "C" void STDCALL glLoadIdentity() { RunStackEntry(LoadIdentityRule, &ContextProcs::LoadIdentityProc); }

extern "C" void STDCALL glLoadMatrixf(const GLfloat* m) { LoadMatrix(m); }

// The doubles are converted before the context is looked up, so m must be readable even when the
// call then does nothing.
extern "C" void STDCALL glLoadMatrixd(const GLdouble* m) {
    float f[16];
    ToFloats(f, m);
    LoadMatrix(f);
}

extern "C" void STDCALL glMultMatrixf(const GLfloat* m) { MultMatrix(m); }

extern "C" void STDCALL glMultMatrixd(const GLdouble* m) {
    float f[16];
    ToFloats(f, m);
    MultMatrix(f);
}

extern "C" void STDCALL glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    ScaleAxis(x, y, z);
    Rotate(angle, x, y, z);
}

// An axis of (1e-60, 0, 0) becomes (1, 0, 0) here; cast to float first, it would have been the
// zero axis.
extern "C" void STDCALL glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
    ScaleAxis(x, y, z);  // before the doubles meet float's range
    Rotate(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

extern "C" void STDCALL glScalef(GLfloat x, GLfloat y, GLfloat z) { MultVector(x, y, z, ScaleMatrix); }

extern "C" void STDCALL glScaled(GLdouble x, GLdouble y, GLdouble z) {
    MultVector(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), ScaleMatrix);
}

extern "C" void STDCALL glTranslatef(GLfloat x, GLfloat y, GLfloat z) { MultVector(x, y, z, TranslateMatrix); }

extern "C" void STDCALL glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    MultVector(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), TranslateMatrix);
}

extern "C" void STDCALL glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                                  GLdouble zFar) {
    GLContext* gc = EnterStateEntry(MatrixChangeRule);
    if (!gc) return;
    // The differences are rounded to float before they are tested.
    const float dx = static_cast<float>(right - left);
    const float dy = static_cast<float>(top - bottom);
    const float dz = static_cast<float>(zFar - zNear);
    // The negated comparisons refuse NaN distances along with zero and negative ones.
    if (!(zNear > 0.0) || !(zFar > 0.0) || dx == 0.0f || dy == 0.0f || dz == 0.0f)
        return RefuseStateEntry(GL_INVALID_VALUE);
    PassStateEntryChecks(gc, MatrixChangeRule);
    MatrixRecord r = IdentityRecord(gc);
    float* m = r.M;
    // With left = bottom = -1, right = top = 1, zNear = 1 and zFar = 3, m[10] is -2 and m[14] is
    // -3. A point at z = -1 then gets clip z -1 and w 1, one at z = -3 gets 3 and 3, so the two
    // planes land on -1 and 1 after the division by w.
    m[0] = static_cast<float>(2.0 * zNear / dx);
    m[5] = static_cast<float>(2.0 * zNear / dy);
    m[8] = static_cast<float>((right + left) / dx);
    m[9] = static_cast<float>((top + bottom) / dy);
    m[10] = static_cast<float>(-(zFar + zNear) / dz);
    m[11] = -1.0f;
    m[14] = static_cast<float>(-2.0 * zFar * zNear / dz);
    m[15] = 0.0f;
    // With m[11] = -1 the bottom row is no longer 0 0 0 1, which every kind but the general one
    // relies on.
    r.Kind = KindGeneral;
    MultMatrixByMode<MatrixRecord>(gc, &r, MultiplyMatrixRecord);
    CommitStateEntry(gc, MatrixChangeRule);
}

extern "C" void STDCALL glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                                GLdouble zFar) {
    GLContext* gc = EnterStateEntry(MatrixChangeRule);
    if (!gc) return;
    const double dx = right - left, dy = top - bottom, dz = zFar - zNear;
    // Each difference is a divisor below, so zero is refused first. The test is on doubles,
    // without glFrustum's rounding to float.
    if (dx == 0.0 || dy == 0.0 || dz == 0.0) return RefuseStateEntry(GL_INVALID_VALUE);
    PassStateEntryChecks(gc, MatrixChangeRule);
    MatrixRecord r = IdentityRecord(gc);
    float* m = r.M;
    m[0] = static_cast<float>(2.0 / dx);
    m[5] = static_cast<float>(2.0 / dy);
    m[10] = static_cast<float>(-2.0 / dz);
    m[12] = static_cast<float>(-(right + left) / dx);
    m[13] = static_cast<float>(-(top + bottom) / dy);
    m[14] = static_cast<float>(-(zFar + zNear) / dz);
    // One unit per pixel of the viewport: the window set-up of 2D drawing.
    const int32_t* viewport = gc->Attrib.Viewport.ViewportRect;
    // For a 640 by 480 viewport, glOrtho(0, 640, 0, 480, -1, 1) qualifies, while the top-down
    // glOrtho(0, 640, 480, 0, -1, 1) gets Kind2DNoRotation. The depth tests make sure z = 0 lies
    // within the range. The comparison uses the viewport as it stands at this call.
    const bool window = left == 0.0 && bottom == 0.0 && right == static_cast<double>(viewport[2]) &&
                        top == static_cast<double>(viewport[3]) && zNear <= 0.0 && zFar >= 0.0;
    r.Kind = window ? KindWindow : Kind2DNoRotation;
    MultMatrixByMode<MatrixRecord>(gc, &r, MultiplyMatrixRecord);
    CommitStateEntry(gc, MatrixChangeRule);
}
