// The texture queries: environment, coordinate generation, the bound
// texture's parameters, a level's sizes and formats, and a level's image
// read back through the pack state. Values convert by the generic queries'
// rules.
#include <cstdint>

#include "context/state_queries.h"
#include "include/gl_enums.h"
#include "texture/pixel_span.h"
#include "texture/texture_object.h"

namespace {

// The caller states through type what params points to, and ConvertQueryValues writes that kind of
// element. Each entry point must therefore pass the QueryAs constant that matches its own pointer
// type.
void GetTexEnv(GLenum target, GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    // Only the first environment is read.
    if (target != GL_TEXTURE_ENV || !gc->Attrib.Texture.TexEnvUnits) return RefuseStateEntry(GL_INVALID_ENUM);
    // Bound only after the target and the array pointer have been checked, since the array may be
    // null.
    const TexEnvUnit& env = gc->Attrib.Texture.TexEnvUnits[0];
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        return ConvertQueryValues(gc, QueryInt, &env.Mode, type, params, 1);
    case GL_TEXTURE_ENV_COLOR: {
        // Frame-buffer units back to internal colour units, then as any
        // internal colour.
        const ColorBuffer& front = gc->FrontBuffer;
        const ContextConstants::ChannelScales& scale = gc->Constants.ColorScale;
        // SetTexEnv multiplied the clamped colour by ColorToBufferScale. The front buffer's
        // reciprocal takes that factor out and ColorScale puts in the internal range. With a
        // reciprocal of 1/255 and a ColorScale of 1, a stored 127.5 becomes 0.5.
        const float internal[4] = {env.Color[0] * front.RedScaleRecip * scale.Red,
                                   env.Color[1] * front.GreenScaleRecip * scale.Green,
                                   env.Color[2] * front.BlueScaleRecip * scale.Blue,
                                   env.Color[3] * front.AlphaScaleRecip * scale.Alpha};
        return ConvertQueryValues(gc, QueryColor, internal, type, params, 4);
    }
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
}

void GetTexGen(GLenum coord, GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    // GL_S, GL_T, GL_R and GL_Q are consecutive, so the range test also bounds the subtraction
    // below to 0 .. 3. It has to stay ahead of the array access.
    if (coord < GL_S || coord > GL_Q) return RefuseStateEntry(GL_INVALID_ENUM);
    const TexGenState& gen = gc->Attrib.Texture.TexGen[coord - GL_S];
    switch (pname) {
    case GL_TEXTURE_GEN_MODE:
        return ConvertQueryValues(gc, QueryInt, &gen.Mode, type, params, 1);
    case GL_OBJECT_PLANE:
        return ConvertQueryValues(gc, QueryFloat, gen.ObjectPlane, type, params, 4);
    case GL_EYE_PLANE:
        // The plane goes out as the state holds it; no matrix is applied here.
        return ConvertQueryValues(gc, QueryFloat, gen.EyePlane, type, params, 4);
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
}

void GetTexParameter(GLenum target, GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    // Answers come from the target's block, not from the bound object. SetTexParameter stores a
    // priority in the block alone, so a new priority reads back at once, before the object has
    // taken it.
    const TexParamBlock* block = TexParamsForTarget(gc, target);
    if (!block) return RefuseStateEntry(GL_INVALID_ENUM);
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
        return ConvertQueryValues(gc, QueryInt, &block->MagFilter, type, params, 1);
    case GL_TEXTURE_MIN_FILTER:
        return ConvertQueryValues(gc, QueryInt, &block->MinFilter, type, params, 1);
    case GL_TEXTURE_WRAP_S:
        return ConvertQueryValues(gc, QueryInt, &block->WrapS, type, params, 1);
    case GL_TEXTURE_WRAP_T:
        return ConvertQueryValues(gc, QueryInt, &block->WrapT, type, params, 1);
    // The setters clamp border colour and priority to [0, 1], hence QueryUnit as the source kind,
    // where the enum values above use QueryInt.
    case GL_TEXTURE_BORDER_COLOR:
        return ConvertQueryValues(gc, QueryUnit, block->BorderColor, type, params, 4);
    case GL_TEXTURE_PRIORITY:
        return ConvertQueryValues(gc, QueryUnit, &block->Priority, type, params, 1);
    case GL_TEXTURE_RESIDENT: {
        // A boolean, whatever the residency word holds.
        const TextureObject* object = BoundTextureForTarget(gc, target);
        // Only the exact resident state counts. An image still waiting for its upload reads as
        // GL_FALSE, and so does a target without an object.
        const int32_t resident = object && object->ImageState == TextureImageResident ? GL_TRUE : GL_FALSE;
        return ConvertQueryValues(gc, QueryInt, &resident, type, params, 1);
    }
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
}

// The target's object and the level number checked; false after recording
// the error.
bool LevelQueryArgs(GLContext* gc, const TextureObject* object, GLint level) {
    // The target is judged before the level, so a bad target with a bad level records
    // GL_INVALID_ENUM. With 10 levels allowed, level 9 passes and level 10 gives GL_INVALID_VALUE.
    // Callers must return at once on false.
    if (!object) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return false;
    }
    if (level < 0 || level >= gc->Constants.MaxTextureLevels) {
        RefuseStateEntry(GL_INVALID_VALUE);
        return false;
    }
    return true;
}

// Null for an object without level records.
const MipLevel* LevelOf(const TextureObject* object, GLint level) {
    // The index is not checked here, so LevelQueryArgs has to accept the level first.
    return object->Levels ? object->Levels[level] : nullptr;
}

// A one-dimensional level is kept as 2 x border + 1 rows; the border rows
// are not part of its height.
int32_t LevelHeight(const TextureObject* object, const MipLevel* level) {
    // A one-dimensional level with border 1 has a stored Height of 3 and reports 3 - 2 = 1;
    // without a border 1 stays 1.
    return object->Dimension < 2 ? level->Height - 2 * level->Border : level->Height;
}

void GetTexLevelParameter(GLenum target, GLint level, GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    const TextureObject* object = BoundTextureForTarget(gc, target);
    if (!LevelQueryArgs(gc, object, level)) return;
    const MipLevel* l = LevelOf(object, level);
    int32_t value;
    // Most answers are copied into the local value; the component sizes are read in place by
    // pointing values at the level's own field.
    const int32_t* values = &value;
    // An object without level records reads as one empty level.
    static const MipLevel Empty = [] {
        // Zeroing makes each size and the border read 0. The format is set to 1, which is OpenGL's
        // initial internal format for a texture level.
        MipLevel m = {};
        m.RequestedFormat = 1;
        return m;
    }();
    if (!l) l = &Empty;
    switch (pname) {
    case GL_TEXTURE_WIDTH:
        value = l->Width;
        break;
    case GL_TEXTURE_HEIGHT:
        value = LevelHeight(object, l);
        break;
    case GL_TEXTURE_COMPONENTS:
        value = static_cast<int32_t>(l->RequestedFormat);
        break;
    case GL_TEXTURE_BORDER:
        value = l->Border;
        break;
    case GL_TEXTURE_RED_SIZE:
    case GL_TEXTURE_GREEN_SIZE:
    case GL_TEXTURE_BLUE_SIZE:
    case GL_TEXTURE_ALPHA_SIZE:
    case GL_TEXTURE_LUMINANCE_SIZE:
    case GL_TEXTURE_INTENSITY_SIZE:
        // The six size names are consecutive enums, and the level's bit counts must lie in the
        // same order from RedBits on. GL_TEXTURE_ALPHA_SIZE is 3 past the red name and so reads
        // the fourth count. Reordering those fields would change the answers.
        values = &l->RedBits + (pname - GL_TEXTURE_RED_SIZE);
        break;
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
    ConvertQueryValues(gc, QueryInt, values, type, params, 1);
}

}  // namespace

extern "C" void STDCALL glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
    GetTexEnv(target, pname, params, QueryAsFloat);
}
extern "C" void STDCALL glGetTexEnviv(GLenum target, GLenum pname, GLint* params) {
    GetTexEnv(target, pname, params, QueryAsInteger);
}
extern "C" void STDCALL glGetTexGendv(GLenum coord, GLenum pname, GLdouble* params) {
    GetTexGen(coord, pname, params, QueryAsDouble);
}
extern "C" void STDCALL glGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) {
    GetTexGen(coord, pname, params, QueryAsFloat);
}
extern "C" void STDCALL glGetTexGeniv(GLenum coord, GLenum pname, GLint* params) {
    GetTexGen(coord, pname, params, QueryAsInteger);
}
extern "C" void STDCALL glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
    GetTexParameter(target, pname, params, QueryAsFloat);
}
extern "C" void STDCALL glGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
    GetTexParameter(target, pname, params, QueryAsInteger);
}
extern "C" void STDCALL glGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
    GetTexLevelParameter(target, level, pname, params, QueryAsFloat);
}
extern "C" void STDCALL glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
    GetTexLevelParameter(target, level, pname, params, QueryAsInteger);
}

extern "C" void STDCALL glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    const bool proxy = target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D;
    // A proxy has no image to return. Making its object null lets LevelQueryArgs refuse it with
    // the same GL_INVALID_ENUM as an unknown target.
    TextureObject* object = proxy ? nullptr : BoundTextureForTarget(gc, target);
    if (!LevelQueryArgs(gc, object, level)) return;
    const MipLevel* l = LevelOf(object, level);
    // The range runs from GL_RED through green, blue, alpha, RGB, RGBA and luminance to
    // GL_LUMINANCE_ALPHA. Colour index, stencil and depth formats lie just below it and are
    // refused.
    const bool formatKnown = (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
                             format == GL_BGR_EXT || format == GL_BGRA_EXT;
    if (!formatKnown) return RefuseStateEntry(GL_INVALID_ENUM);
    if (const GLenum error = PixelTypeFormatError(format, type)) return RefuseStateEntry(error);
    // A level without an image is no error: the call ends and the caller's memory stays as it was.
    // The argument errors come earlier, so they are recorded even for an empty level.
    if (!l || !l->Data) return;
    const int32_t height = LevelHeight(object, l);
    if (l->Width <= 0 || height <= 0) return;
    const auto fetch = gc->Procs.FetchLevelImageProc;
    if (!fetch) return;
    PixelSpanInfo span = {};
    // Width still includes the border, while the depth is passed without its border slices: a
    // stored depth of 3 with border 1 goes in as 1.
    InitGetTexImageSpan(gc, &span, l->Width, height, l->Depth - 2 * l->Border, format, type, pixels);
    DescribeTexLevelImage(gc, &span, object, level);
    // Both set-ups need the span as filled by the two calls above, and both must succeed before
    // the fetch runs.
    if (!InitPackSpan(gc, &span) || !InitUnpackSpan(gc, &span)) return;
    fetch(gc, object, &span, 0);
}
