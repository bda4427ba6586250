// The per-object queries of clip planes, the polygon stipple, lights and
// materials. Each parameter name is a row: where its values live in the
// object's record, how many, and their kind; the conversion to the caller's
// type is the generic queries' own.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "context/state_queries.h"
#include "include/gl_enums.h"
#include "texture/client_images.h"

namespace {

struct ObjectParam {
    GLenum Name;
    uint32_t Kind;
    int32_t Count;
    uint32_t Offset;  // into the object's record
};

const ObjectParam* FindParam(const ObjectParam* rows, size_t count, GLenum pname) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].Name == pname) return &rows[i];
    return nullptr;
}

void ConvertParam(const GLContext* gc, const ObjectParam& row, const void* record, uint32_t type, void* params) {
    const uint8_t* at = static_cast<const uint8_t*>(record) + row.Offset;
    ConvertQueryValues(gc, row.Kind, at, type, params, row.Count);
}

// Light colours are kept in internal units; the position and direction are
// the eye-space values fixed when they were set.
constexpr ObjectParam LightParams[] = {
    {GL_AMBIENT, QueryColor, 4, offsetof(LightSource, Ambient)},
    {GL_DIFFUSE, QueryColor, 4, offsetof(LightSource, Diffuse)},
    {GL_SPECULAR, QueryColor, 4, offsetof(LightSource, Specular)},
    {GL_POSITION, QueryFloat, 4, offsetof(LightSource, EyePosition)},
    {GL_SPOT_DIRECTION, QueryFloat, 3, offsetof(LightSource, SpotDirection)},
    {GL_SPOT_EXPONENT, QueryFloat, 1, offsetof(LightSource, SpotExponent)},
    {GL_SPOT_CUTOFF, QueryFloat, 1, offsetof(LightSource, SpotCutoff)},
    {GL_CONSTANT_ATTENUATION, QueryFloat, 1, offsetof(LightSource, ConstantAttenuation)},
    {GL_LINEAR_ATTENUATION, QueryFloat, 1, offsetof(LightSource, LinearAttenuation)},
    {GL_QUADRATIC_ATTENUATION, QueryFloat, 1, offsetof(LightSource, QuadraticAttenuation)},
};

// Reflectances are kept unscaled, the emission in internal units.
// GL_COLOR_INDEXES has no row: its three values are not stored in the order
// they are returned.
constexpr ObjectParam MaterialParams[] = {
    {GL_AMBIENT, QueryUnit, 4, offsetof(MaterialState, Ambient)},
    {GL_DIFFUSE, QueryUnit, 4, offsetof(MaterialState, Diffuse)},
    {GL_SPECULAR, QueryUnit, 4, offsetof(MaterialState, Specular)},
    {GL_EMISSION, QueryColor, 4, offsetof(MaterialState, Emission)},
    {GL_SHININESS, QueryFloat, 1, offsetof(MaterialState, Shininess)},
    {GL_INDEX_SHIFT, QueryFloat, 1, offsetof(MaterialState, IndexShift)},
    {GL_INDEX_OFFSET, QueryFloat, 1, offsetof(MaterialState, IndexOffset)},
};

void GetLight(GLenum light, GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    const uint32_t index = light - GL_LIGHT0;
    if (index >= static_cast<uint32_t>(gc->Constants.MaxLights)) return RefuseStateEntry(GL_INVALID_ENUM);
    const ObjectParam* row = FindParam(LightParams, std::size(LightParams), pname);
    if (!row) return RefuseStateEntry(GL_INVALID_ENUM);
    ConvertParam(gc, *row, &gc->Attrib.Lighting.LightSources[index], type, params);
}

void GetMaterial(GLenum face, GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    // One face at a time: GL_FRONT_AND_BACK has no single answer.
    const LightingAttribs& lighting = gc->Attrib.Lighting;
    const MaterialState* material = face == GL_FRONT  ? &lighting.FrontMaterial
                                    : face == GL_BACK ? &lighting.BackMaterial
                                                      : nullptr;
    if (!material) return RefuseStateEntry(GL_INVALID_ENUM);
    if (pname == GL_COLOR_INDEXES) {
        const float indexes[3] = {material->AmbientIndex, material->DiffuseIndex, material->SpecularIndex};
        return ConvertQueryValues(gc, QueryFloat, indexes, type, params, 3);
    }
    const ObjectParam* row = FindParam(MaterialParams, std::size(MaterialParams), pname);
    if (!row) return RefuseStateEntry(GL_INVALID_ENUM);
    ConvertParam(gc, *row, material, type, params);
}

}  // namespace

extern "C" void STDCALL glGetClipPlane(GLenum plane, GLdouble* equation) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    const uint32_t index = plane - GL_CLIP_PLANE0;
    if (index >= static_cast<uint32_t>(gc->Constants.MaxClipPlanes)) return RefuseStateEntry(GL_INVALID_ENUM);
    // The planes are kept as transformed to eye space when they were given.
    ConvertQueryValues(gc, QueryFloat, gc->Attrib.Transform.ClipPlanes[index], QueryAsDouble, equation, 4);
}

// The stipple is a 32 x 32 bitmap of colour indexes, written out as
// glReadPixels would write such an image: through the pack state.
extern "C" void STDCALL glGetPolygonStipple(GLubyte* mask) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    PackImageToClient2D(gc, 32, 32, GL_COLOR_INDEX, GL_BITMAP, gc->Attrib.PolygonStipple, mask);
}

extern "C" void STDCALL glGetLightfv(GLenum light, GLenum pname, GLfloat* params) {
    GetLight(light, pname, params, QueryAsFloat);
}
extern "C" void STDCALL glGetLightiv(GLenum light, GLenum pname, GLint* params) {
    GetLight(light, pname, params, QueryAsInteger);
}
extern "C" void STDCALL glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params) {
    GetMaterial(face, pname, params, QueryAsFloat);
}
extern "C" void STDCALL glGetMaterialiv(GLenum face, GLenum pname, GLint* params) {
    GetMaterial(face, pname, params, QueryAsInteger);
}
