// Stand-in for the lighting code's MaterialChanged until that code is in:
// it re-derives the material terms a change touches, except the specular
// table of a new shininess, which is left to the lighting code.
#include <bit>
#include <cmath>

#include "context/nop_proc.h"
#include "context/param_convert.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace {

void DeriveMaterialTerms(GLContext* gc, const MaterialState& m, MaterialDerived& d, uint32_t bits) {
    if (bits & (MaterialAmbientChanged | MaterialEmissionChanged)) {
        const float* sceneAmbient = gc->Attrib.Lighting.LightModelState.Ambient;
        for (int i = 0; i < 3; ++i) d.SceneColor[i] = sceneAmbient[i] * m.Ambient[i] + m.Emission[i];
    }
    if (bits & MaterialDiffuseChanged) {
        const float scale = gc->Constants.ColorScale.Alpha;
        const float alpha = m.Diffuse[3] * scale;
        d.MaterialAlpha = alpha < 0.0f ? 0.0f : alpha > scale ? scale : alpha;
    }
    if (bits & MaterialIndexesChanged) {
        d.DiffuseIndexDelta = m.DiffuseIndex - m.AmbientIndex;
        d.SpecularIndexDelta = m.SpecularIndex - m.AmbientIndex;
    }
}

void Product(float out[3], const float light[4], const float material[4]) {
    for (int i = 0; i < 3; ++i) out[i] = light[i] * material[i];
}

// The products of the enabled lights with the changed reflectances, and the
// scene colour with the front face's ambient products.
void SumLightProducts(GLContext* gc, uint32_t frontBits, uint32_t backBits) {
    constexpr uint32_t ColorBits =
        MaterialAmbientChanged | MaterialDiffuseChanged | MaterialSpecularChanged | MaterialEmissionChanged;
    if (!((frontBits | backBits) & ColorBits)) return;
    const LightingAttribs& lighting = gc->Attrib.Lighting;
    LightingDerived& derived = gc->LightingDerived;
    const MaterialState& front = lighting.FrontMaterial;
    const MaterialState& back = lighting.BackMaterial;
    float sum[4] = {derived.FrontMaterialDerived.SceneColor[0], derived.FrontMaterialDerived.SceneColor[1],
                    derived.FrontMaterialDerived.SceneColor[2], derived.AmbientSceneColor[3]};
    for (LightRecord* r = derived.EnabledLights; r; r = r->LightNext) {
        const LightSource& s = *r->LightSourcePtr;
        if (frontBits & MaterialAmbientChanged) Product(r->FrontAmbientProduct, s.Ambient, front.Ambient);
        if (frontBits & MaterialDiffuseChanged) Product(r->FrontDiffuseProduct, s.Diffuse, front.Diffuse);
        if (frontBits & MaterialSpecularChanged) Product(r->FrontSpecularProduct, s.Specular, front.Specular);
        if (backBits & MaterialAmbientChanged) Product(r->BackAmbientProduct, s.Ambient, back.Ambient);
        if (backBits & MaterialDiffuseChanged) Product(r->BackDiffuseProduct, s.Diffuse, back.Diffuse);
        if (backBits & MaterialSpecularChanged) Product(r->BackSpecularProduct, s.Specular, back.Specular);
        for (int i = 0; i < 3; ++i) sum[i] += r->FrontAmbientProduct[i];
    }
    if (frontBits & (MaterialAmbientChanged | MaterialEmissionChanged))
        ClampScaledColor(gc, derived.AmbientSceneColor, sum);
}

// With index material on, the faces it names take their offset from the
// current index instead of the material.
void PointIndexOffsetSources(GLContext* gc) {
    LightingAttribs& lighting = gc->Attrib.Lighting;
    const bool on = (gc->Attrib.Enable.EnableFlags & EnableIndexMaterial) != 0;
    const uint32_t face = lighting.IndexMaterialFace;
    float* current = &gc->Attrib.Current.CurrentIndex;
    gc->LightingDerived.FrontMaterialDerived.IndexOffsetSource =
        on && face != GL_BACK ? current : &lighting.FrontMaterial.IndexOffset;
    gc->LightingDerived.BackMaterialDerived.IndexOffsetSource =
        on && face != GL_FRONT ? current : &lighting.BackMaterial.IndexOffset;
}

}  // namespace

void MaterialChanged(GLContext* gc, uint32_t frontBits, uint32_t backBits) {
    DeriveMaterialTerms(gc, gc->Attrib.Lighting.FrontMaterial, gc->LightingDerived.FrontMaterialDerived, frontBits);
    DeriveMaterialTerms(gc, gc->Attrib.Lighting.BackMaterial, gc->LightingDerived.BackMaterialDerived, backBits);
    SumLightProducts(gc, frontBits, backBits);
    PointIndexOffsetSources(gc);
}

// The colour-material picker as far as unlit drawing needs it: the current
// colour in internal units and packed, from the application's colour.
// Colour material and lighting choose NopProc until the lighting code is in.
void ApplyCurrentColorUnlit(GLContext* gc) {
    CurrentAttribs& c = gc->Attrib.Current;
    const ContextConstants::ChannelScales& s = gc->Constants.ColorScale;
    const float scale[4] = {s.Red, s.Green, s.Blue, s.Alpha};
    uint32_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        const float value = c.CurrentUserColor[i];
        const int32_t bits = std::bit_cast<int32_t>(value);
        if (bits <= 0) {  // zero, negative (a negative NaN too)
            c.CurrentColor[i] = 0.0f;
            bytes[i] = 0;
        } else if (bits < 0x3F800000) {
            c.CurrentColor[i] = scale[i] * value;
            bytes[i] = static_cast<uint32_t>(std::nearbyint(value * 255.0f));
        } else {
            c.CurrentColor[i] = scale[i];
            bytes[i] = 0xff;
        }
    }
    c.CurrentPackedColor = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
}

void PickColorMaterialProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    const uint32_t e = gc->Attrib.Enable.EnableFlags;
    if (!gc->Visual.RgbaMode || (e & (EnableColorMaterial | EnableLighting)))
        p.ColorChangedProc = NopAs<ContextProc>();
    else
        p.ColorChangedProc = ApplyCurrentColorUnlit;
}
