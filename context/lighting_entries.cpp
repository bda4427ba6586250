// glLight, glLightModel, glMaterial, glColorMaterial and glIndexMaterialSGI.
// Lights and the light model are turned into derived terms by validation;
// materials may change between glBegin and glEnd and re-derive at once.
#include "context/lighting_entries.h"

#include <cmath>
#include <cstring>

#include "context/nop_proc.h"
#include "context/param_convert.h"
#include "context/param_source.h"
#include "context/state_entry.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

// Both light rules flush on entry, so a call refused afterwards for a bad name or value has
// already flushed.
constexpr StateEntryRule LightRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x20, 0};
constexpr StateEntryRule LightModelRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x20, 0};
// Material changes are patched into the derived terms directly, so nothing
// is marked for validation.
constexpr StateEntryRule MaterialRule{FlushAt::CompletePendingInBegin, false, 0, 0, 0, 0, 0};
// Nothing is marked here either: while colour material is enabled, glColorMaterial runs the picker
// itself.
constexpr StateEntryRule ColorMaterialRule{FlushAt::AfterChecks, false, 0, 0, 0, 0, 0};
constexpr StateEntryRule IndexMaterialRule{FlushAt::AfterChecks, false, 0, 0, 0, 0, 0};

// 90.0 and 128.0 as bit patterns, the form in which ParamWithin and FloatWithin take their upper
// bound.
constexpr uint32_t Float90Bits = 0x42B40000u;
constexpr uint32_t Float128Bits = 0x43000000u;

// The matrix's own four-component procedure; the general product while the
// record has none (a context whose matrices were never set up).
void TransformPoint(const MatrixRecord& m, const float in[4], float out[4]) {
    if (Present(m.Xform4)) {
        m.Xform4(out, in, &m);
        return;
    }
    // Column-major: row r of column c is M[4 * c + r]. With a translation of 5 in M[12] and an
    // otherwise identity matrix, the point (1, 2, 3, 1) gets x = 6, and with w = 0 it keeps x = 1.
    // out must not overlap in, which is still read after the first result is written.
    for (int r = 0; r < 4; ++r)
        out[r] = m.M[r] * in[0] + m.M[4 + r] * in[1] + m.M[8 + r] * in[2] + m.M[12 + r] * in[3];
}

// NormalizeProc, or a plain unit vector while that slot is empty.
void NormalizeDirection(GLContext* gc, float out[3], const float in[3]) {
    const auto normalize = gc->Procs.NormalizeProc;
    if (Present(normalize)) {
        normalize(out, in);
        return;
    }
    const float q = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
    // A zero vector gets the factor 0 and stays zero, with no division made. (3, 0, 4) has q = 25
    // and r = 0.2, which gives (0.6, 0, 0.8).
    const float r = q > 0.0f ? 1.0f / std::sqrt(q) : 0.0f;
    for (int i = 0; i < 3; ++i) out[i] = in[i] * r;
}

// Both forms of glLight; the scalar forms come here with one value.
void SetLight(GLenum light, GLenum pname, const ParamSource& params) {
    GLContext* gc = EnterStateEntry(LightRule);
    if (!gc) return;
    // Unsigned, so a name below GL_LIGHT0 wraps to a huge index and the one compare with MaxLights
    // refuses it too.
    const uint32_t index = light - GL_LIGHT0;
    if (index >= static_cast<uint32_t>(gc->Constants.MaxLights) || pname < GL_AMBIENT ||
        pname > GL_QUADRATIC_ATTENUATION) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    LightSource& source = gc->Attrib.Lighting.LightSources[index];
    switch (pname) {
    case GL_AMBIENT:
        // Light colours are stored scaled while the reflectances are not, so a product of the two
        // carries the scale once.
        ParamScaledColor(gc, params, source.Ambient);
        break;
    case GL_DIFFUSE:
        ParamScaledColor(gc, params, source.Diffuse);
        break;
    case GL_SPECULAR:
        ParamScaledColor(gc, params, source.Specular);
        break;
    case GL_POSITION: {
        // The position is kept as given and also carried into eye space by the modelview of this
        // moment. A later matrix change does not move the light until the position is given again.
        for (int i = 0; i < 4; ++i) source.Position[i] = ParamFloat(params, i);
        const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
        if (top)
            TransformPoint(top->Matrix, source.Position, source.EyePosition);
        else
            std::memcpy(source.EyePosition, source.Position, sizeof source.EyePosition);
        break;
    }
    case GL_SPOT_DIRECTION:
        // UpdateSpotDirection transforms SpotDirection in place, so the application's raw values
        // must be stored just before it runs.
        for (int i = 0; i < 3; ++i) source.SpotDirection[i] = ParamFloat(params, i);
        UpdateSpotDirection(gc, static_cast<int32_t>(index));
        break;
    case GL_SPOT_EXPONENT:
        if (!ParamWithin(params, Float128Bits)) {
            RefuseStateEntry(GL_INVALID_VALUE);
            return;
        }
        source.SpotExponent = ParamFloat(params, 0);
        break;
    case GL_SPOT_CUTOFF:
        // 180 is the one value accepted beyond 90: it means a light without a cone. Values between
        // the two are refused.
        if (ParamFloat(params, 0) != 180.0f && !ParamWithin(params, Float90Bits)) {
            RefuseStateEntry(GL_INVALID_VALUE);
            return;
        }
        source.SpotCutoff = ParamFloat(params, 0);
        break;
    default: {  // the three attenuations
        // A negative factor is refused before the field is chosen, so the old attenuation stays.
        if (ParamNegative(params)) {
            RefuseStateEntry(GL_INVALID_VALUE);
            return;
        }
        float& field = pname == GL_CONSTANT_ATTENUATION ? source.ConstantAttenuation
                       : pname == GL_LINEAR_ATTENUATION ? source.LinearAttenuation
                                                        : source.QuadraticAttenuation;
        field = ParamFloat(params, 0);
        break;
    }
    }
    CommitStateEntry(gc, LightRule);
}

// The scalar forms take only the one-value names, and refuse before the
// glBegin test.
bool ScalarLightName(GLenum pname) {
    // The one-value names close the range of light names, after the colours, the position and the
    // spot direction. Letting one of those through would make SetLight read three or four values
    // where the caller holds one.
    if (pname >= GL_SPOT_EXPONENT && pname <= GL_QUADRATIC_ATTENUATION) return true;
    RefuseStateEntry(GL_INVALID_ENUM);
    return false;
}

// Both forms of glLightModel.
void SetLightModel(GLenum pname, const ParamSource& params) {
    GLContext* gc = EnterStateEntry(LightModelRule);
    if (!gc) return;
    LightModel& model = gc->Attrib.Lighting.LightModelState;
    switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
        // Any non-zero value is kept as 1, so readers can rely on 0 or 1.
        model.LocalViewer = ParamNonZero(params) ? 1 : 0;
        break;
    case GL_LIGHT_MODEL_TWO_SIDE:
        model.TwoSide = ParamNonZero(params) ? 1 : 0;
        break;
    case GL_LIGHT_MODEL_AMBIENT:
        ParamScaledColor(gc, params, model.Ambient);
        break;
    default:
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    CommitStateEntry(gc, LightModelRule);
}

// GL_LIGHT_MODEL_AMBIENT is left out because it reads four values and the scalar forms have one.
bool ScalarLightModelName(GLenum pname) {
    if (pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE) return true;
    RefuseStateEntry(GL_INVALID_ENUM);
    return false;
}

// Reflectances: floats as passed; integers mapped onto [-1, 1], not scaled.
void StoreReflectance(const GLContext* gc, const ParamSource& params, float out[4]) {
    // The pointer that is set tells the type: Ints is read only when Floats is null.
    if (params.Floats) {
        for (int i = 0; i < 4; ++i) out[i] = params.Floats[i];
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(IntToUnit(gc, params.Ints[i]));
}

// Stores one property of one side and returns the bits saying what changed, for the caller to
// gather. It checks nothing: an unknown name stores nothing and returns 0, but a shininess out of
// range is stored, so arguments must have passed CheckMaterialArgs.
uint32_t SetMaterial(GLContext* gc, MaterialState& m, GLenum pname, const ParamSource& params) {
    switch (pname) {
    case GL_AMBIENT:
        StoreReflectance(gc, params, m.Ambient);
        return MaterialAmbientChanged;
    case GL_DIFFUSE:
        StoreReflectance(gc, params, m.Diffuse);
        return MaterialDiffuseChanged;
    case GL_SPECULAR:
        StoreReflectance(gc, params, m.Specular);
        return MaterialSpecularChanged;
    case GL_EMISSION:
        // Emission is added to the lit colour without being multiplied by a light, so unlike the
        // reflectances it is scaled here.
        ParamScaledColor(gc, params, m.Emission);
        return MaterialEmissionChanged;
    case GL_SHININESS:
        m.Shininess = ParamFloat(params, 0);
        return MaterialShininessChanged;
    case GL_AMBIENT_AND_DIFFUSE:
        StoreReflectance(gc, params, m.Ambient);
        StoreReflectance(gc, params, m.Diffuse);
        return MaterialAmbientChanged | MaterialDiffuseChanged;
    case GL_COLOR_INDEXES:
        // The three indexes come in the order ambient, diffuse, specular.
        m.AmbientIndex = ParamFloat(params, 0);
        m.DiffuseIndex = ParamFloat(params, 1);
        m.SpecularIndex = ParamFloat(params, 2);
        return MaterialIndexesChanged;
    case GL_INDEX_SHIFT:
        m.IndexShift = ParamFloat(params, 0);
        return MaterialIndexesChanged;
    case GL_INDEX_OFFSET:
        m.IndexOffset = ParamFloat(params, 0);
        return MaterialIndexesChanged;
    default:
        return 0;
    }
}

// Both forms of glMaterial. The checks come before the glBegin test, which
// the material entries pass: vertices already given are completed with the
// old material first.
void MaterialEntry(GLenum face, GLenum pname, const ParamSource& params) {
    // Only the shininess has its value checked, so for other names nothing is read from params yet
    // and 0 is passed.
    const GLenum error = CheckMaterialArgs(face, pname, pname == GL_SHININESS ? ParamFloat(params, 0) : 0.0f);
    if (error) {
        RefuseStateEntry(error);
        return;
    }
    uint32_t values[4] = {};
    // The raw 32-bit words are copied, whether floats or integers, and the isInt flag below tells
    // ApplyMaterialCalls how to read them back. Only as many words as the name takes are read,
    // since a scalar form points at a single value.
    std::memcpy(values, params.Floats ? static_cast<const void*>(params.Floats) : params.Ints,
                4u * static_cast<uint32_t>(MaterialParamCount(pname) > 0 ? MaterialParamCount(pname) : 1));
    const MaterialCall call = {face, pname, params.Ints ? 1u : 0u, {values[0], values[1], values[2], values[3]}};
    ApplyMaterialCalls(&call, 1);
}

}  // namespace

// Applies a run of calls under one entry and one commit. They are stored in order, so a later call
// for the same property wins, and the terms are re-derived once at the end from the bits of the
// whole run. The arguments are not checked here: they must have passed CheckMaterialArgs.
void ApplyMaterialCalls(const MaterialCall* calls, uint32_t count) {
    GLContext* gc = EnterStateEntry(MaterialRule);
    if (!gc) return;
    LightingAttribs& lighting = gc->Attrib.Lighting;
    uint32_t frontBits = 0;
    uint32_t backBits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MaterialCall& c = calls[i];
        const ParamSource params = c.isInt ? IntParams(reinterpret_cast<const GLint*>(c.values))
                                           : FloatParams(reinterpret_cast<const GLfloat*>(c.values));
        // Two separate tests, so GL_FRONT_AND_BACK passes both and the call is stored on each
        // side.
        if (c.face != GL_FRONT) backBits |= SetMaterial(gc, lighting.BackMaterial, c.pname, params);
        if (c.face != GL_BACK) frontBits |= SetMaterial(gc, lighting.FrontMaterial, c.pname, params);
    }
    CommitStateEntry(gc, MaterialRule);
    MaterialChanged(gc, frontBits, backBits);
    // Colour material overrides the tracked property again with the current colour.
    if (gc->Attrib.Enable.EnableFlags & EnableColorMaterial) RunSlot(gc, gc->Procs.ColorChangedProc);
}

namespace {

// Only colour properties can follow the current colour; shininess and the index names cannot.
bool IsColorMaterialMode(GLenum mode) {
    switch (mode) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Returns the error to record, or 0 when the arguments are good. It touches no state, so a call
// can be checked ahead of the time it is applied. firstValue counts for GL_SHININESS alone.
GLenum CheckMaterialArgs(GLenum face, GLenum pname, GLfloat firstValue) {
    if (!IsFace(face)) return GL_INVALID_ENUM;
    switch (pname) {
    case GL_INDEX_SHIFT:
    case GL_INDEX_OFFSET:
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_COLOR_INDEXES:
        return 0;
    case GL_SHININESS:
        if (!FloatWithin(firstValue, Float128Bits)) return GL_INVALID_VALUE;
        return 0;
    default:
        return GL_INVALID_ENUM;
    }
}

// Stores without checks, entry or commit. The caller must act on the returned bits itself, as
// ApplyMaterialCalls does through MaterialChanged.
uint32_t SetMaterialfv(GLContext* gc, MaterialState* material, GLenum pname, const GLfloat* params) {
    return SetMaterial(gc, *material, pname, FloatParams(params));
}

uint32_t SetMaterialiv(GLContext* gc, MaterialState* material, GLenum pname, const GLint* params) {
    return SetMaterial(gc, *material, pname, IntParams(params));
}

// Replaces the stored direction with its eye-space form and derives the unit vector from that.
// Since the input is overwritten, a second call without a fresh direction would apply the
// modelview twice.
void UpdateSpotDirection(GLContext* gc, int32_t light) {
    LightSource& source = gc->Attrib.Lighting.LightSources[light];
    float* d = source.SpotDirection;
    // A direction: the modelview's upper 3x3 alone, whatever the light's
    // position or the matrix's last row.
    const float in[3] = {d[0], d[1], d[2]};
    // With no modelview the direction stays as given. Under a quarter turn about z, where m[1] is
    // 1 and m[4] is -1, (1, 0, 0) becomes (0, 1, 0).
    if (const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop) {
        const float* m = top->Matrix.M;
        for (int r = 0; r < 3; ++r) d[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2];
    }
    d[3] = 0.0f;
    // The unit vector goes to the derived light record, while SpotDirection keeps the length the
    // transform gave it.
    NormalizeDirection(gc, gc->LightingDerived.LightRecords[light].SpotDirectionUnit, d);
}

// The order matters: ColorChangedProc is read from its slot after the picker has run, so a
// procedure the picker puts there is the one that runs.
void RepickColorMaterial(GLContext* gc) {
    RunSlot(gc, gc->Procs.ColorMaterialPicker);
    RunSlot(gc, gc->Procs.ColorChangedProc);
}

extern "C" void STDCALL glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    SetLight(light, pname, FloatParams(params));
}

extern "C" void STDCALL glLightiv(GLenum light, GLenum pname, const GLint* params) {
    SetLight(light, pname, IntParams(params));
}

// The name is tested first because &param points at a single value.
extern "C" void STDCALL glLightf(GLenum light, GLenum pname, GLfloat param) {
    if (ScalarLightName(pname)) SetLight(light, pname, FloatParams(&param));
}

extern "C" void STDCALL glLighti(GLenum light, GLenum pname, GLint param) {
    if (ScalarLightName(pname)) SetLight(light, pname, IntParams(&param));
}

extern "C" void STDCALL glLightModelfv(GLenum pname, const GLfloat* params) {
    SetLightModel(pname, FloatParams(params));
}

extern "C" void STDCALL glLightModeliv(GLenum pname, const GLint* params) {
    SetLightModel(pname, IntParams(params));
}

extern "C" void STDCALL glLightModelf(GLenum pname, GLfloat param) {
    if (ScalarLightModelName(pname)) SetLightModel(pname, FloatParams(&param));
}

extern "C" void STDCALL glLightModeli(GLenum pname, GLint param) {
    if (ScalarLightModelName(pname)) SetLightModel(pname, IntParams(&param));
}

extern "C" void STDCALL glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    MaterialEntry(face, pname, FloatParams(params));
}

extern "C" void STDCALL glMaterialiv(GLenum face, GLenum pname, const GLint* params) {
    MaterialEntry(face, pname, IntParams(params));
}

// The float scalar form takes only the shininess; the integer one also the
// index shift and offset.
extern "C" void STDCALL glMaterialf(GLenum face, GLenum pname, GLfloat param) {
    if (pname != GL_SHININESS) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    MaterialEntry(face, pname, FloatParams(&param));
}

extern "C" void STDCALL glMateriali(GLenum face, GLenum pname, GLint param) {
    // These three names take one value each; the colours and GL_COLOR_INDEXES need more than param
    // holds.
    if (pname != GL_SHININESS && pname != GL_INDEX_SHIFT && pname != GL_INDEX_OFFSET) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    MaterialEntry(face, pname, IntParams(&param));
}

extern "C" void STDCALL glColorMaterial(GLenum face, GLenum mode) {
    GLContext* gc = EnterStateEntry(ColorMaterialRule);
    if (!gc) return;
    if (!IsFace(face) || !IsColorMaterialMode(mode)) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    PassStateEntryChecks(gc, ColorMaterialRule);
    LightingAttribs& lighting = gc->Attrib.Lighting;
    lighting.ColorMaterialFace = face;
    lighting.ColorMaterialMode = mode;
    CommitStateEntry(gc, ColorMaterialRule);
    // While colour material is on, the new face and mode take effect at once with the current
    // colour. This must follow the stores, so that the procedures run on the new pair. While it is
    // off, the pair is only remembered.
    if (gc->Attrib.Enable.EnableFlags & EnableColorMaterial) RepickColorMaterial(gc);
}

extern "C" void STDCALL glIndexMaterialSGI(GLenum face, GLenum mode) {
    GLContext* gc = EnterStateEntry(IndexMaterialRule);
    if (!gc) return;
    // GL_INDEX_OFFSET is the one mode accepted, so this entry can store no other in
    // IndexMaterialMode.
    if (!IsFace(face) || mode != GL_INDEX_OFFSET) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    PassStateEntryChecks(gc, IndexMaterialRule);
    LightingAttribs& lighting = gc->Attrib.Lighting;
    lighting.IndexMaterialFace = face;
    lighting.IndexMaterialMode = mode;
    CommitStateEntry(gc, IndexMaterialRule);
}
