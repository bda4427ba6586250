// glTexGen: the generation mode and the two planes of one texture
// coordinate. The eye plane is taken into eye space at the time of the call.
#include "context/float_int.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "geometry/matrix_math.h"
#include "include/gl_enums.h"

namespace {

// The flush comes before the checks; validation re-picks TexGenProc.
constexpr StateEntryRule TexGenRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x1, 0};

// The values as the application gave them; exactly one pointer is set, so
// the three vector forms share one store.
struct TexGenValues {
    const GLdouble* Doubles;
    const GLfloat* Floats;
    const GLint* Ints;
};

float ValueFloat(const TexGenValues& s, int i) {
    if (s.Doubles) return static_cast<float>(s.Doubles[i]);
    if (s.Floats) return s.Floats[i];
    return static_cast<float>(s.Ints[i]);
}

// Toward zero for the float and double forms.
int32_t ValueTrunc(const TexGenValues& s) {
    if (s.Doubles) return TruncToInt32(s.Doubles[0]);
    if (s.Floats) return TruncToInt32(static_cast<double>(s.Floats[0]));
    return s.Ints[0];
}

void StoreEyePlane(GLContext* gc, float* eyePlane, const float* plane) {
    MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if (!top) {  // no stacks: the modelview is the identity
        for (int i = 0; i < 4; ++i) eyePlane[i] = plane[i];
        return;
    }
    const auto update = gc->Procs.UpdateInverseProc;
    if (top->InverseStale && Present(update)) update(gc, top);
    SlotOr(top->Inverse.Xform4, XformGeneral4)(eyePlane, plane, &top->Inverse);
}

void SetTexGen(GLenum coord, GLenum pname, const TexGenValues& values) {
    GLContext* gc = EnterStateEntry(TexGenRule);
    if (!gc) return;
    if (coord < GL_S || coord > GL_Q) return RefuseStateEntry(GL_INVALID_ENUM);
    const uint32_t index = coord - GL_S;
    TexGenState& gen = gc->Attrib.Texture.TexGen[index];
    switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
        const uint32_t mode = static_cast<uint32_t>(ValueTrunc(values));
        const bool sphereAllowed = index < 2;
        if (mode != GL_EYE_LINEAR && mode != GL_OBJECT_LINEAR && !(mode == GL_SPHERE_MAP && sphereAllowed))
            return RefuseStateEntry(GL_INVALID_ENUM);
        PassStateEntryChecks(gc, TexGenRule);
        gen.Mode = mode;
        break;
    }
    case GL_OBJECT_PLANE:
        PassStateEntryChecks(gc, TexGenRule);
        for (int i = 0; i < 4; ++i) gen.ObjectPlane[i] = ValueFloat(values, i);
        break;
    case GL_EYE_PLANE: {
        PassStateEntryChecks(gc, TexGenRule);
        const float plane[4] = {ValueFloat(values, 0), ValueFloat(values, 1), ValueFloat(values, 2),
                                ValueFloat(values, 3)};
        StoreEyePlane(gc, gen.EyePlane, plane);
        break;
    }
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
    CommitStateEntry(gc, TexGenRule);
}

// The scalar forms take the mode only, and refuse any other name before the
// glBegin test.
bool ScalarTexGenName(GLenum pname) {
    if (pname == GL_TEXTURE_GEN_MODE) return true;
    RefuseStateEntry(GL_INVALID_ENUM);
    return false;
}

}  // namespace

extern "C" void STDCALL glTexGendv(GLenum coord, GLenum pname, const GLdouble* params) {
    SetTexGen(coord, pname, {params, nullptr, nullptr});
}

extern "C" void STDCALL glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
    SetTexGen(coord, pname, {nullptr, params, nullptr});
}

extern "C" void STDCALL glTexGeniv(GLenum coord, GLenum pname, const GLint* params) {
    SetTexGen(coord, pname, {nullptr, nullptr, params});
}

extern "C" void STDCALL glTexGend(GLenum coord, GLenum pname, GLdouble param) {
    if (ScalarTexGenName(pname)) SetTexGen(coord, pname, {&param, nullptr, nullptr});
}

extern "C" void STDCALL glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
    if (ScalarTexGenName(pname)) SetTexGen(coord, pname, {nullptr, &param, nullptr});
}

extern "C" void STDCALL glTexGeni(GLenum coord, GLenum pname, GLint param) {
    if (ScalarTexGenName(pname)) SetTexGen(coord, pname, {nullptr, nullptr, &param});
}
