// glFog: the fog parameters, kept both as the application set them and in
// the forms the chip and the span code read (buffer units, bytes, the
// linear-mode reciprocal).
#include "context/param_source.h"
#include "context/state_entry.h"
#include "include/gl_enums.h"

namespace {

// The flush comes before the checks. Every name asks the chip for its fog
// register again (HwDirty0 0x40); all but the colour also for its fog
// table (0x20).
constexpr StateEntryRule FogRule{FlushAt::BeforeChecks, true, 0x60, 0, 0, 0x1, 0};
constexpr StateEntryRule FogColorRule{FlushAt::BeforeChecks, true, 0x40, 0, 0, 0x1, 0};

void StoreFogColor(GLContext* gc, const ParamSource& params) {
    FogAttribs& fog = gc->Attrib.Fog;
    ParamScaledClampedColor(gc, params, fog.FogColorUser);
    const ContextConstants& c = gc->Constants;
    const float toBuffer[3] = {c.ColorToBufferScale.Red, c.ColorToBufferScale.Green, c.ColorToBufferScale.Blue};
    const float recip[3] = {c.ColorScaleRecip.Red, c.ColorScaleRecip.Green, c.ColorScaleRecip.Blue};
    for (int i = 0; i < 3; ++i) {
        fog.FogColor[i] = toBuffer[i] * fog.FogColorUser[i];
        const float unit = recip[i] * fog.FogColorUser[i];
        fog.FogColorBytes[i] = static_cast<uint8_t>(TruncToInt32(static_cast<double>(unit * 255.0f)));
    }
}

// Both forms of glFog; the scalar forms come here with one value.
void SetFog(GLenum pname, const ParamSource& params) {
    GLContext* gc = EnterStateEntry(FogRule);
    if (!gc) return;
    if (pname < GL_FOG_INDEX || pname > GL_FOG_COLOR) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    FogAttribs& fog = gc->Attrib.Fog;
    switch (pname) {
    case GL_FOG_INDEX: {
        const uint32_t mask = ShiftLeftMod32(1u, gc->Visual.IndexBits) - 1u;
        const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(ParamTrunc(params)) & mask);
        fog.FogIndex = static_cast<float>(index);
        fog.FogColorBytes[3] = static_cast<uint8_t>(index);
        break;
    }
    case GL_FOG_DENSITY:
        if (ParamNegative(params)) {
            RefuseStateEntry(GL_INVALID_VALUE);
            return;
        }
        fog.FogDensity = ParamFloat(params, 0);
        break;
    case GL_FOG_START:
        fog.FogStart = ParamFloat(params, 0);
        break;
    case GL_FOG_END:
        fog.FogEnd = ParamFloat(params, 0);
        break;
    case GL_FOG_MODE: {
        const uint32_t mode = static_cast<uint32_t>(ParamTrunc(params));
        if (mode != GL_EXP && mode != GL_EXP2 && mode != GL_LINEAR) {
            RefuseStateEntry(GL_INVALID_ENUM);
            return;
        }
        fog.FogMode = mode;
        break;
    }
    case GL_FOG_COLOR:
        StoreFogColor(gc, params);
        break;
    }
    // Only the linear mode reads the reciprocal; the other modes leave it
    // stale until linear is chosen, which recomputes it.
    if (fog.FogMode == GL_LINEAR)
        fog.FogEndMinusStartRecip = fog.FogEnd == fog.FogStart ? 0.0f : 1.0f / (fog.FogEnd - fog.FogStart);
    CommitStateEntry(gc, pname == GL_FOG_COLOR ? FogColorRule : FogRule);
}

// The scalar forms take every name but the colour, and refuse before the
// glBegin test.
bool ScalarFogName(GLenum pname) {
    if (pname >= GL_FOG_INDEX && pname <= GL_FOG_MODE) return true;
    RefuseStateEntry(GL_INVALID_ENUM);
    return false;
}

}  // namespace

extern "C" void STDCALL glFogfv(GLenum pname, const GLfloat* params) { SetFog(pname, FloatParams(params)); }

extern "C" void STDCALL glFogiv(GLenum pname, const GLint* params) { SetFog(pname, IntParams(params)); }

extern "C" void STDCALL glFogf(GLenum pname, GLfloat param) {
    if (ScalarFogName(pname)) SetFog(pname, FloatParams(&param));
}

extern "C" void STDCALL glFogi(GLenum pname, GLint param) {
    if (ScalarFogName(pname)) SetFog(pname, IntParams(&param));
}
