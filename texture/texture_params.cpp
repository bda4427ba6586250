// glTexParameter and glTexEnv: the wrap modes, filters, border colour and
// priority of the bound texture, and the texture environment. They store and
// mark; the samplers and environments are picked at validation.
#include "context/param_source.h"
#include "context/state_entry.h"
#include "include/gl_enums.h"
#include "texture/texture_object.h"

namespace {

// The flush comes before the arguments are looked at.
constexpr StateEntryRule TexParamRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x1, 0};

// An enum value: the float form rounded to nearest, the integer form as is.
uint32_t ParamEnum(const ParamSource& s) {
    return static_cast<uint32_t>(s.Floats ? RoundByBias(s.Floats[0]) : s.Ints[0]);
}

// A priority clamped to [0, 1]: floats on their bit patterns (so -0.0
// stays), integers through the unit rule.
float ParamPriority(const GLContext* gc, const ParamSource& s) {
    if (s.Floats) return ClampUnitByBits(s.Floats[0]);
    return ClampUnitByBits(static_cast<float>(IntToUnit(gc, s.Ints[0])));
}

bool AcceptedParamEnum(GLenum pname, uint32_t value) {
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
        return value == GL_NEAREST || value == GL_LINEAR;
    case GL_TEXTURE_MIN_FILTER:
        return value == GL_NEAREST || value == GL_LINEAR ||
               (value >= GL_NEAREST_MIPMAP_NEAREST && value <= GL_LINEAR_MIPMAP_LINEAR);
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        return value == GL_CLAMP || value == GL_REPEAT;
    default:
        return false;
    }
}

// The block's word and the object's word that pname names.
struct EnumFields {
    uint32_t TexParamBlock::*Block;
    uint32_t TextureObject::*Object;
};

EnumFields EnumFieldsOf(GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_WRAP_S:
        return {&TexParamBlock::WrapS, &TextureObject::WrapS};
    case GL_TEXTURE_WRAP_T:
        return {&TexParamBlock::WrapT, &TextureObject::WrapT};
    case GL_TEXTURE_MIN_FILTER:
        return {&TexParamBlock::MinFilter, &TextureObject::MinFilter};
    default:
        return {&TexParamBlock::MagFilter, &TextureObject::MagFilter};
    }
}

void SetTexParameter(GLenum target, GLenum pname, const ParamSource& params) {
    GLContext* gc = EnterStateEntry(TexParamRule);
    if (!gc) return;
    TexParamBlock* block = TexParamsForTarget(gc, target);
    if (!block) return RefuseStateEntry(GL_INVALID_ENUM);
    TextureObject* object = BoundTextureForTarget(gc, target);
    // A texture bound in another context as well keeps its parameters.
    if (object->RefCount > 2) return RefuseStateEntry(GL_INVALID_OPERATION);
    switch (pname) {
    case GL_TEXTURE_BORDER_COLOR:
        if (params.Floats)
            ClampColor01(block->BorderColor, params.Floats);
        else
            IntToClampedColor01(gc, block->BorderColor, params.Ints);
        for (int i = 0; i < 4; ++i) object->BorderColor[i] = block->BorderColor[i];
        break;
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: {
        const uint32_t value = ParamEnum(params);
        if (!AcceptedParamEnum(pname, value)) return RefuseStateEntry(GL_INVALID_ENUM);
        const EnumFields fields = EnumFieldsOf(pname);
        block->*fields.Block = value;
        object->*fields.Object = value;
        break;
    }
    case GL_TEXTURE_PRIORITY:
        // The object takes it when the target is next rebound.
        block->Priority = ParamPriority(gc, params);
        break;
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
    CommitStateEntry(gc, TexParamRule);
}

// The scalar forms take the one-value names only, and refuse any other
// before the glBegin test.
bool ScalarTexParameterName(GLenum pname) {
    if (TexParameterParamCount(pname) == 1) return true;
    RefuseStateEntry(GL_INVALID_ENUM);
    return false;
}

bool AcceptedEnvMode(uint32_t mode) {
    return mode == GL_ADD || mode == GL_BLEND || mode == GL_REPLACE || mode == GL_MODULATE || mode == GL_DECAL;
}

void SetTexEnv(GLenum target, GLenum pname, const ParamSource& params) {
    GLContext* gc = EnterStateEntry(TexParamRule);
    if (!gc) return;
    const uint32_t unit = target - GL_TEXTURE_ENV;
    TexEnvUnit* units = gc->Attrib.Texture.TexEnvUnits;
    if (unit >= static_cast<uint32_t>(gc->Constants.NumTexEnvUnits) || !units)
        return RefuseStateEntry(GL_INVALID_ENUM);
    TexEnvUnit& env = units[unit];
    switch (pname) {
    case GL_TEXTURE_ENV_MODE: {
        const uint32_t mode = ParamEnum(params);
        if (!AcceptedEnvMode(mode)) return RefuseStateEntry(GL_INVALID_ENUM);
        env.Mode = mode;
        break;
    }
    case GL_TEXTURE_ENV_COLOR: {
        // Kept in frame-buffer channel units, as the environments use it.
        ParamScaledClampedColor(gc, params, env.Color);
        const ContextConstants::ChannelScales& k = gc->Constants.ColorToBufferScale;
        env.Color[0] *= k.Red;
        env.Color[1] *= k.Green;
        env.Color[2] *= k.Blue;
        env.Color[3] *= k.Alpha;
        break;
    }
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
    CommitStateEntry(gc, TexParamRule);
}

bool ScalarTexEnvName(GLenum pname) {
    if (pname == GL_TEXTURE_ENV_MODE) return true;
    RefuseStateEntry(GL_INVALID_ENUM);
    return false;
}

}  // namespace

extern "C" void STDCALL glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    SetTexParameter(target, pname, FloatParams(params));
}

extern "C" void STDCALL glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    SetTexParameter(target, pname, IntParams(params));
}

extern "C" void STDCALL glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    if (ScalarTexParameterName(pname)) SetTexParameter(target, pname, FloatParams(&param));
}

extern "C" void STDCALL glTexParameteri(GLenum target, GLenum pname, GLint param) {
    if (ScalarTexParameterName(pname)) SetTexParameter(target, pname, IntParams(&param));
}

extern "C" void STDCALL glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    SetTexEnv(target, pname, FloatParams(params));
}

extern "C" void STDCALL glTexEnviv(GLenum target, GLenum pname, const GLint* params) {
    SetTexEnv(target, pname, IntParams(params));
}

extern "C" void STDCALL glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    if (ScalarTexEnvName(pname)) SetTexEnv(target, pname, FloatParams(&param));
}

extern "C" void STDCALL glTexEnvi(GLenum target, GLenum pname, GLint param) {
    if (ScalarTexEnvName(pname)) SetTexEnv(target, pname, IntParams(&param));
}
