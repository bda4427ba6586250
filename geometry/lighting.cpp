// Per-vertex lighting of the software pipeline: the derived light and
// material records, the light procedures, and colour material.
#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "context/float_int.h"
#include "context/nop_proc.h"
#include "context/param_convert.h"
#include "geometry/light_vectors.h"
#include "geometry/lighting.h"
#include "geometry/matrix_math.h"
#include "geometry/power_tables.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"

namespace {

// Computes vertex colours or colour indexes from the enabled lights and the materials, and keeps
// the derived data they need. ValidateLighting chains the enabled light records, works out what is
// constant per light, picks the light procedure and derives both materials. The light procedures
// then walk that chain for a vertex and one face, using stored directions where they hold for
// every vertex and GeneralGeometry elsewhere. Material changes and colour material refresh the
// same shared records between validations. The order matters: scene colours and light products
// must be current before the front ambient sum is stored.
inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Three channels only: alpha takes no part in the light sums and comes from MaterialAlpha instead.
void Product(float out[3], const float light[4], const float material[4]) {
    for (int i = 0; i < 3; ++i) out[i] = light[i] * material[i];
}

inline void Normalize(GLContext* gc, float* out, const float* in) {
    SlotOr(gc->Procs.NormalizeProc, NormalizeVector)(out, in);
}

// Scales in R, G, B, A order.
void ChannelScaleArray(const GLContext* gc, float out[4]) {
    const ContextConstants::ChannelScales& s = gc->Constants.ColorScale;
    out[0] = s.Red;
    out[1] = s.Green;
    out[2] = s.Blue;
    out[3] = s.Alpha;
}

// Stores addresses rather than values. With index material on, a face reads the live CurrentIndex,
// so a new current index reaches LightIndex without deriving the material again.
void PointIndexOffsetSources(GLContext* gc) {
    LightingAttribs& lighting = gc->Attrib.Lighting;
    const bool on = (gc->Attrib.Enable.EnableFlags & EnableIndexMaterial) != 0;
    const uint32_t face = lighting.IndexMaterialFace;
    float* current = &gc->Attrib.Current.CurrentIndex;
    const bool front = on && (face == GL_FRONT || face == GL_FRONT_AND_BACK);
    const bool back = on && (face == GL_BACK || face == GL_FRONT_AND_BACK);
    gc->LightingDerived.FrontMaterialDerived.IndexOffsetSource = front ? current : &lighting.FrontMaterial.IndexOffset;
    gc->LightingDerived.BackMaterialDerived.IndexOffsetSource = back ? current : &lighting.BackMaterial.IndexOffset;
}

// Colour clamped to [0, scale] with its packed byte.
inline uint32_t ClampChannel(float& value, float scale) {
    // The value already carries the channel scale, so its byte is the value itself rounded: with a
    // scale of 255, 127.6 gives 128. A NaN fails this test and ends as 0.
    if (value > 0.0f) {
        if (value < scale) return static_cast<uint32_t>(NearestInt32(value));
        value = scale;
        return 0xff;
    }
    value = 0.0f;
    return 0;
}

void StoreLitColor(GLContext* gc, int32_t face, VertexRecord* v, const float c[3], float alpha) {
    float scale[4];
    ChannelScaleArray(gc, scale);
    float out[4] = {c[0], c[1], c[2], alpha};
    uint32_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = ClampChannel(out[i], scale[i]);
    float* dst = face ? v->BackColor : v->FrontColor;
    for (int i = 0; i < 4; ++i) dst[i] = out[i];
    // Alpha, red, green, blue from the top byte down: full red, green 128, blue 0 and full alpha
    // give 0xFFFF8000. There is one packed word for both faces, so the face lit last owns it.
    v->PackedColor = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
}

// The general light geometry: unit VP, the half vector and the combined
// attenuation and spot factor (0 when the light does not reach V).
struct LightGeometry {
    float VPn[3];
    float H[3];
    float Factor;
};

// Used when direction, half vector or attenuation depend on the vertex. A Factor of 0 means the
// callers drop the light altogether, ambient part included.
void GeneralGeometry(GLContext* gc, const LightRecord& r, const VertexRecord* v, LightGeometry* g) {
    float vp[3];
    HomogeneousDirection(vp, v->Eye, r.LightEyePosition);
    // The squared distance must be taken from the vector before it is normalized; the attenuation
    // below needs its root.
    const float q = Dot3(vp, vp);
    Normalize(gc, g->VPn, vp);
    float sum[3];
    if (gc->Attrib.Lighting.LightModelState.LocalViewer) {
        // Towards the viewer from the point the vertex stands for.
        const float r = v->Eye[3] != 0.0f ? -1.0f / v->Eye[3] : -1.0f;
        const float minusEye[3] = {v->Eye[0] * r, v->Eye[1] * r, v->Eye[2] * r};
        float e[3];
        Normalize(gc, e, minusEye);
        for (int i = 0; i < 3; ++i) sum[i] = g->VPn[i] + e[i];
    } else {
        // A viewer at infinity looks along the z axis, so the direction towards it is 0, 0, 1 for
        // every vertex and just z changes.
        sum[0] = g->VPn[0];
        sum[1] = g->VPn[1];
        sum[2] = g->VPn[2] + 1.0f;
    }
    Normalize(gc, g->H, sum);
    float a;
    // A light at infinity has no distance and is not attenuated. For the others, constant 1,
    // linear 0 and quadratic 0.25 at distance 2 give 1 / (1 + 2 * 0.5) = 0.5. With the constant
    // term alone, the stored reciprocal saves the root and the division.
    if (r.LightEyePosition[3] == 0.0f) a = 1.0f;
    else if (r.LinearAttenuation != 0.0f || r.QuadraticAttenuation != 0.0f) {
        const float d = std::sqrt(q);
        a = 1.0f / (r.ConstantAttenuation + d * (r.LinearAttenuation + r.QuadraticAttenuation * d));
    } else
        a = r.ConstantAttenuationRecip;
    if (r.IsSpot) {
        // VPn points from the vertex to the light, so the minus sign gives the cosine between the
        // spot axis and the ray towards the vertex. With a cutoff of 60 degrees the limit is 0.5,
        // and t = 0.4 lies outside the cone. If the lookup returns false, the attenuation stays as
        // it is.
        const float t = -Dot3(g->VPn, r.SpotDirectionUnit);
        float spot;
        if (t - r.SpotThreshold < 0.0f || r.SpotCosCutoff > t) a = 0.0f;
        else if (LookUpPower(r.SpotValues, r.SpotThreshold, r.SpotScale, t, &spot)) a *= spot;
    }
    g->Factor = a;
}

struct FaceInputs {
    float N[3];
    MaterialState* M;
    MaterialDerived* D;
};

// The back face uses the negated normal with its own material, so the lighting loops need no
// separate code for it.
void FaceOf(GLContext* gc, int32_t face, const VertexRecord* v, FaceInputs* f) {
    const float sign = face ? -1.0f : 1.0f;
    for (int i = 0; i < 3; ++i) f->N[i] = v->Normal[i] * sign;
    LightingAttribs& l = gc->Attrib.Lighting;
    f->M = face ? &l.BackMaterial : &l.FrontMaterial;
    f->D = face ? &gc->LightingDerived.BackMaterialDerived : &gc->LightingDerived.FrontMaterialDerived;
}

// Starts from the scene colour, adds each light in chain order and clamps just once, in
// StoreLitColor. Sums may therefore pass the scale on the way.
void LightRGBA(GLContext* gc, int32_t face, VertexRecord* v, bool allSimple) {
    FaceInputs f;
    FaceOf(gc, face, v, &f);
    const MaterialState& m = *f.M;
    const MaterialDerived& d = *f.D;
    float c[3] = {d.SceneColor[0], d.SceneColor[1], d.SceneColor[2]};
    for (const LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext) {
        const LightSource& s = *r->LightSourcePtr;
        float power;
        // The stored direction and half vector are filled in only for records with NeedsGeneral 0.
        // With allSimple set this is not tested per light, so the caller must know it holds for
        // the whole chain.
        if (allSimple || (!r->NeedsGeneral && v->Eye[3] != 0.0f)) {
            for (int i = 0; i < 3; ++i) c[i] += m.Ambient[i] * s.Ambient[i];
            const float nl = Dot3(f.N, r->LightDirection);
            // The ambient part is already added here, so a light behind the face still gives its
            // ambient but no diffuse or specular.
            if (nl <= 0.0f) continue;
            const float nh = Dot3(f.N, r->HalfVector);
            if (LookUpPower(d.SpecularValues, d.SpecularThreshold, d.SpecularScale, nh, &power))
                for (int i = 0; i < 3; ++i) c[i] += m.Specular[i] * s.Specular[i] * power;
            for (int i = 0; i < 3; ++i) c[i] += m.Diffuse[i] * s.Diffuse[i] * nl;
            continue;
        }
        LightGeometry g;
        GeneralGeometry(gc, *r, v, &g);
        if (g.Factor == 0.0f) continue;
        // Collected apart from c so that attenuation and spot factor scale this light's ambient,
        // diffuse and specular alike, without touching earlier lights.
        float acc[3];
        for (int i = 0; i < 3; ++i) acc[i] = m.Ambient[i] * s.Ambient[i];
        const float nl = Dot3(f.N, g.VPn);
        if (nl > 0.0f) {
            if (LookUpPower(d.SpecularValues, d.SpecularThreshold, d.SpecularScale, Dot3(f.N, g.H), &power))
                for (int i = 0; i < 3; ++i) acc[i] += m.Specular[i] * s.Specular[i] * power;
            for (int i = 0; i < 3; ++i) acc[i] += m.Diffuse[i] * s.Diffuse[i] * nl;
        }
        for (int i = 0; i < 3; ++i) c[i] += acc[i] * g.Factor;
    }
    StoreLitColor(gc, face, v, c, d.MaterialAlpha);
}

// Says when the index shift and offset are applied: Never where the picker has ruled them out,
// WhenSet where each face is tested, Always where the picker found one in use.
enum class IndexShift { Never, WhenSet, Always };

// Sums diffuse and specular luminance over the lights, then blends the material's three indexes by
// those sums. Ambient light has no term, so a light facing away adds nothing.
void LightIndex(GLContext* gc, int32_t face, VertexRecord* v, bool allSimple, IndexShift shift) {
    FaceInputs f;
    FaceOf(gc, face, v, &f);
    const MaterialState& m = *f.M;
    const MaterialDerived& d = *f.D;
    float dsum = 0.0f, ssum = 0.0f, power;
    for (const LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext) {
        if (allSimple || (!r->NeedsGeneral && v->Eye[3] != 0.0f)) {
            const float nl = Dot3(f.N, r->LightDirection);
            if (nl <= 0.0f) continue;
            dsum += r->DiffuseLuminance * nl;
            if (LookUpPower(d.SpecularValues, d.SpecularThreshold, d.SpecularScale, Dot3(f.N, r->HalfVector), &power))
                ssum += power * r->SpecularLuminance;
            continue;
        }
        LightGeometry g;
        GeneralGeometry(gc, *r, v, &g);
        const float nl = Dot3(f.N, g.VPn);
        if (g.Factor == 0.0f || nl <= 0.0f) continue;
        dsum += r->DiffuseLuminance * g.Factor * nl;
        if (LookUpPower(d.SpecularValues, d.SpecularThreshold, d.SpecularScale, Dot3(f.N, g.H), &power))
            ssum += power * r->SpecularLuminance * g.Factor;
    }
    float index;
    // Full specular gives the specular index directly, which also keeps the weight 1 - ssum below
    // from going negative.
    if (ssum >= 1.0f) index = m.SpecularIndex;
    else {
        // With ambient index 0, diffuse 10, specular 20 and both sums 0.5, this is 10 + 2.5 + 0 =
        // 12.5. Several lights can push dsum above 1, hence the cap that follows.
        index = ssum * d.SpecularIndexDelta + (1.0f - ssum) * d.DiffuseIndexDelta * dsum + m.AmbientIndex;
        if (index > m.SpecularIndex) index = m.SpecularIndex;
    }
    const float offset = d.IndexOffsetSource ? *d.IndexOffsetSource : 0.0f;
    if (shift == IndexShift::Always || (shift == IndexShift::WhenSet && (m.IndexShift != 0.0f || offset != 0.0f))) {
        // Works in fixed point with 8 fraction bits, so the shift keeps fractions. Index 3 with
        // shift 2 and offset 16: 768 becomes 3072, plus 4096 is 7168, and over 256 that is 28. A
        // shift of zero or below goes right by its magnitude; left shifts and the offset go
        // through unsigned to avoid signed overflow.
        const int32_t j = static_cast<int32_t>(index * 256.0f + 0.5f);
        const int32_t s = static_cast<int32_t>(m.IndexShift);
        const int32_t o = static_cast<int32_t>(offset);
        const int32_t shifted = s >= 1 ? static_cast<int32_t>(static_cast<uint32_t>(j) << s) : j >> -s;
        const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(o) << 8) + shifted;
        index = static_cast<float>(r) * 0.00390625f;
    }
    (face ? v->BackColor : v->FrontColor)[0] = index;
}

// Scene colour plus the face's ambient products; the front face's sum is
// the colour the generated code and the colour material start from.
void StoreAmbientSum(GLContext* gc, MaterialDerived* d) {
    // Reads the front ambient products, so these must be refreshed first. The alpha already in
    // AmbientSceneColor is fed back in, and a call for the back material does nothing.
    LightingDerived& ld = gc->LightingDerived;
    if (d != &ld.FrontMaterialDerived) return;
    float sum[4] = {d->SceneColor[0], d->SceneColor[1], d->SceneColor[2], ld.AmbientSceneColor[3]};
    for (const LightRecord* r = ld.EnabledLights; r; r = r->LightNext)
        for (int i = 0; i < 3; ++i) sum[i] += r->FrontAmbientProduct[i];
    ClampScaledColor(gc, ld.AmbientSceneColor, sum);
}

// The part of the colour that depends on no light source: global ambient times material ambient,
// plus emission. It must be redone when any of the three changes.
void SceneColorOf(GLContext* gc, const MaterialState* m, MaterialDerived* d) {
    const float* ambient = gc->Attrib.Lighting.LightModelState.Ambient;
    for (int i = 0; i < 3; ++i) d->SceneColor[i] = ambient[i] * m->Ambient[i] + m->Emission[i];
}

inline bool IsFront(GLContext* gc, const MaterialDerived* d) { return d == &gc->LightingDerived.FrontMaterialDerived; }

// Refreshes the scene colour and the products of the enabled lights, but not the front ambient
// sum; the caller stores that afterwards.
void SetAmbientFromColor(GLContext* gc, MaterialState* m, MaterialDerived* d, const float* c) {
    for (int i = 0; i < 4; ++i) m->Ambient[i] = c[i];
    SceneColorOf(gc, m, d);
    const bool front = IsFront(gc, d);
    for (LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext)
        Product(front ? r->FrontAmbientProduct : r->BackAmbientProduct, r->LightSourcePtr->Ambient, c);
}

void SetDiffuseFromColor(GLContext* gc, MaterialState* m, MaterialDerived* d, const float* c) {
    for (int i = 0; i < 4; ++i) m->Diffuse[i] = c[i];
    // Testing the sign bit sends -0.0 to 0 along with every negative. An alpha of 1.5 is cut to 1
    // before scaling.
    const int32_t bits = std::bit_cast<int32_t>(c[3]);
    const float alpha = bits < 0 ? 0.0f : c[3] > 1.0f ? 1.0f : c[3];
    d->MaterialAlpha = gc->Constants.ColorScale.Alpha * alpha;
    const bool front = IsFront(gc, d);
    for (LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext)
        Product(front ? r->FrontDiffuseProduct : r->BackDiffuseProduct, r->LightSourcePtr->Diffuse, c);
}

void RunColorMaterial(GLContext* gc, bool both) {
    ContextProcs& p = gc->Procs;
    // The material is overwritten in place below, so vertices already given must be finished first
    // or they would be lit with the new colour.
    if (gc->BeginMode == 1 && gc->Needs.NeedsFlush && Present(p.FlushPendingProc))
        p.FlushPendingProc(gc);
    if (Present(p.ColorMaterialProc)) {
        LightingDerived& ld = gc->LightingDerived;
        LightingAttribs& l = gc->Attrib.Lighting;
        if (both) {
            p.ColorMaterialProc(gc, &l.FrontMaterial, &ld.FrontMaterialDerived);
            p.ColorMaterialProc(gc, &l.BackMaterial, &ld.BackMaterialDerived);
        } else if (ld.ColorMaterialTarget)
            p.ColorMaterialProc(gc, ld.ColorMaterialTarget, ld.ColorMaterialTargetDerived);
    }
    // With lighting off the vertices take the current colour itself, so that has to follow the
    // change as well as the material.
    if (!(gc->Attrib.Enable.EnableFlags & EnableLighting)) ApplyCurrentColorUnlit(gc);
}

}  // namespace

// Direction from p to q, not normalized. A w of 0 marks a point at infinity, which then sets the
// direction alone. For p = (2, 0, 0, 2) and q = (4, 0, 0, 1), x is 4 - 1 = 3.
void HomogeneousDirection(float* out, const float* p, const float* q) {
    const bool pw = p[3] != 0.0f, qw = q[3] != 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (!pw && !qw) out[i] = q[i] - p[i];
        else if (!pw) out[i] = -p[i];
        else if (!qw) out[i] = q[i];
        else out[i] = q[i] / q[3] - p[i] / p[3];  // the points they stand for
    }
}

// Stands in the slot while lighting is off, so it can be called without a test and leaves the
// vertex alone.
void LightVertexNone(GLContext*, int32_t, VertexRecord*) {}
void LightVertexRGBA(GLContext* gc, int32_t face, VertexRecord* v) { LightRGBA(gc, face, v, false); }
void LightVertexRGBAInfinite(GLContext* gc, int32_t face, VertexRecord* v) { LightRGBA(gc, face, v, true); }
// The picker comes here for a general light without looking at the shift state, hence WhenSet.
void LightVertexIndex(GLContext* gc, int32_t face, VertexRecord* v) {
    LightIndex(gc, face, v, false, IndexShift::WhenSet);
}
void LightVertexIndexInfinite(GLContext* gc, int32_t face, VertexRecord* v) {
    LightIndex(gc, face, v, true, IndexShift::Never);
}
void LightVertexIndexShifted(GLContext* gc, int32_t face, VertexRecord* v) {
    LightIndex(gc, face, v, true, IndexShift::Always);
}

// One answer covers both faces. Index material counts even while the current index is 0, because
// that index can change without a new pick.
bool IndexLightingShifted(const GLContext* gc) {
    const LightingAttribs& l = gc->Attrib.Lighting;
    return (gc->Attrib.Enable.EnableFlags & EnableIndexMaterial) || l.FrontMaterial.IndexOffset != 0.0f ||
           l.FrontMaterial.IndexShift != 0.0f || l.BackMaterial.IndexOffset != 0.0f ||
           l.BackMaterial.IndexShift != 0.0f;
}

// Needs a finished light chain. A single general light moves the whole chain to the general
// procedure, which still takes the short path for the simple lights in it.
void PickLightProcs(GLContext* gc) {
    bool general = false;
    for (const LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext) general |= r->NeedsGeneral != 0;
    void (*proc)(GLContext*, int32_t, VertexRecord*);
    if (!(gc->Attrib.Enable.EnableFlags & EnableLighting)) proc = LightVertexNone;
    else if (gc->Visual.RgbaMode) proc = general ? LightVertexRGBA : LightVertexRGBAInfinite;
    else if (general) proc = LightVertexIndex;
    else if (!IndexLightingShifted(gc)) proc = LightVertexIndexInfinite;
    else proc = LightVertexIndexShifted;
    gc->Procs.LightVertexProc = gc->Procs.RasterLightProc = proc;
}

void DeriveMaterial(GLContext* gc, MaterialState* m, MaterialDerived* d, uint32_t bits) {
    if (!(bits & 0x3b)) return;
    // Looked at for any bit that passes the mask, not just for shininess. If no table was obtained
    // the reference stays null, so the next call tries again even though the shininess is already
    // recorded.
    if (!d->SpecularTableRef || d->CachedShininess != m->Shininess) {
        d->CachedShininess = m->Shininess;
        ReleaseSpecularTable(gc, d->SpecularTableRef);
        SpecularTable* t = d->SpecularTableRef = GetSpecularTable(gc, m->Shininess);
        d->SpecularValues = t ? t->Values : nullptr;
        d->SpecularThreshold = t ? t->Threshold : 0.0f;
        d->SpecularScale = t ? t->Scale : 0.0f;
    }
    if (bits & (MaterialAmbientChanged | MaterialEmissionChanged)) SceneColorOf(gc, m, d);
    if (bits & MaterialDiffuseChanged) {
        const float scale = gc->Constants.ColorScale.Alpha;
        const float alpha = m->Diffuse[3] * scale;
        // Clamped in scaled units, so the limits are 0 and the alpha scale rather than 0 and 1.
        d->MaterialAlpha = alpha < 0.0f ? 0.0f : alpha > scale ? scale : alpha;
    }
    if (bits & MaterialIndexesChanged) {
        // Kept as distances from the ambient index so that LightIndex can blend with plain
        // products.
        d->DiffuseIndexDelta = m->DiffuseIndex - m->AmbientIndex;
        d->SpecularIndexDelta = m->SpecularIndex - m->AmbientIndex;
    }
}

void SumLightProducts(GLContext* gc, uint32_t frontBits, uint32_t backBits) {
    constexpr uint32_t ColorBits =
        MaterialAmbientChanged | MaterialDiffuseChanged | MaterialSpecularChanged | MaterialEmissionChanged;
    // Changes to indexes or shininess alone do not enter the products, so the walk over the lights
    // is skipped.
    if (!((frontBits | backBits) & ColorBits)) return;
    const LightingAttribs& l = gc->Attrib.Lighting;
    LightingDerived& ld = gc->LightingDerived;
    for (LightRecord* r = ld.EnabledLights; r; r = r->LightNext) {
        const LightSource& s = *r->LightSourcePtr;
        if (frontBits & MaterialAmbientChanged) Product(r->FrontAmbientProduct, s.Ambient, l.FrontMaterial.Ambient);
        if (frontBits & MaterialDiffuseChanged) Product(r->FrontDiffuseProduct, s.Diffuse, l.FrontMaterial.Diffuse);
        if (frontBits & MaterialSpecularChanged)
            Product(r->FrontSpecularProduct, s.Specular, l.FrontMaterial.Specular);
        if (backBits & MaterialAmbientChanged) Product(r->BackAmbientProduct, s.Ambient, l.BackMaterial.Ambient);
        if (backBits & MaterialDiffuseChanged) Product(r->BackDiffuseProduct, s.Diffuse, l.BackMaterial.Diffuse);
        if (backBits & MaterialSpecularChanged) Product(r->BackSpecularProduct, s.Specular, l.BackMaterial.Specular);
    }
    // After the loop, because the sum adds the front ambient products just written. An emission
    // change leaves those products alone but still alters the sum.
    if (frontBits & (MaterialAmbientChanged | MaterialEmissionChanged)) StoreAmbientSum(gc, &ld.FrontMaterialDerived);
}

// Both materials are derived before the products are summed, since the front ambient sum starts
// from the scene colour that DeriveMaterial writes.
void MaterialChanged(GLContext* gc, uint32_t frontBits, uint32_t backBits) {
    LightingAttribs& l = gc->Attrib.Lighting;
    DeriveMaterial(gc, &l.FrontMaterial, &gc->LightingDerived.FrontMaterialDerived, frontBits);
    DeriveMaterial(gc, &l.BackMaterial, &gc->LightingDerived.BackMaterialDerived, backBits);
    SumLightProducts(gc, frontBits, backBits);
    PointIndexOffsetSources(gc);
}

void ValidateLighting(GLContext* gc) {
    // Without this bit the light records stand as they are, and only the choice of procedure is
    // made again.
    if (!(gc->DirtyBits & 0x20)) {
        PickLightProcs(gc);
        return;
    }
    LightingDerived& ld = gc->LightingDerived;
    LightingAttribs& l = gc->Attrib.Lighting;
    // Without the light blocks (a context that was never fully set up) no
    // light is on.
    const uint32_t enabled = l.LightSources && ld.LightRecords ? gc->Attrib.Enable.LightEnableFlags : 0;
    // Points at the link to fill next, so the chain keeps light number order without a special
    // first case. With lights 0 and 2 on, the head leads to record 0, then record 2, then null;
    // record 1 is not touched.
    LightRecord** link = &ld.EnabledLights;
    for (int32_t i = 0; i < gc->Constants.MaxLights; ++i) {
        if (!(enabled & (1u << i))) continue;
        LightSource& s = l.LightSources[i];
        LightRecord& r = ld.LightRecords[i];
        *link = &r;
        link = &r.LightNext;
        r.LightSourcePtr = &s;
        for (int k = 0; k < 4; ++k) r.LightEyePosition[k] = s.EyePosition[k];
        // In GL a cutoff of 180 degrees means no cone, so such a light needs neither cosine nor
        // power table.
        r.IsSpot = s.SpotCutoff != 180.0f;
        if (r.IsSpot) {
            r.SpotCosCutoff = std::cos(s.SpotCutoff * 0.017453292f);
            // The power table depends on the exponent alone, so a moved or recoloured light keeps
            // the one it has. The old reference is released before the new one is fetched.
            if (!r.SpotTableRef || r.CachedSpotExponent != s.SpotExponent) {
                r.CachedSpotExponent = s.SpotExponent;
                ReleaseSpecularTable(gc, r.SpotTableRef);
                SpecularTable* t = r.SpotTableRef = GetSpecularTable(gc, s.SpotExponent);
                r.SpotValues = t ? t->Values : nullptr;
                r.SpotThreshold = t ? t->Threshold : 0.0f;
                r.SpotScale = t ? t->Scale : 0.0f;
            }
        }
        r.ConstantAttenuation = s.ConstantAttenuation;
        r.LinearAttenuation = s.LinearAttenuation;
        r.QuadraticAttenuation = s.QuadraticAttenuation;
        // A zero constant keeps the reciprocal the last non-zero one left.
        if (s.ConstantAttenuation != 0.0f) r.ConstantAttenuationRecip = 1.0f / s.ConstantAttenuation;
        if (!gc->Visual.RgbaMode) {
            r.SpecularLuminance = 0.3f * s.Specular[0] + 0.59f * s.Specular[1] + 0.11f * s.Specular[2];
            r.DiffuseLuminance = 0.3f * s.Diffuse[0] + 0.59f * s.Diffuse[1] + 0.11f * s.Diffuse[2];
        }
        // For a distant viewer, no spot and a light at infinity, direction and half vector are the
        // same at every vertex and can be computed once here. For example, a light along 0, 0, 1
        // gives the sum 0, 0, 2 and the half vector 0, 0, 1.
        if (!l.LightModelState.LocalViewer && !r.IsSpot && s.EyePosition[3] == 0.0f) {
            Normalize(gc, r.LightDirection, s.EyePosition);
            r.LightDirection[3] = 0.0f;
            const float sum[3] = {r.LightDirection[0], r.LightDirection[1], r.LightDirection[2] + 1.0f};
            Normalize(gc, r.HalfVector, sum);
            r.HalfVector[3] = 0.0f;
            r.NeedsGeneral = 0;
        } else
            r.NeedsGeneral = 1;
    }
    *link = nullptr;
    // Walks the enabled chain, so it must wait until the chain is terminated and the new
    // directions are in.
    TransformLightVectors(gc);
    PickLightProcs(gc);
    // All bits are passed because a newly enabled light has no current products, even if no
    // material changed.
    DeriveMaterial(gc, &l.FrontMaterial, &ld.FrontMaterialDerived, MaterialAllChanged);
    DeriveMaterial(gc, &l.BackMaterial, &ld.BackMaterialDerived, MaterialAllChanged);
    SumLightProducts(gc, MaterialAllChanged, MaterialAllChanged);
    PointIndexOffsetSources(gc);
}

// All four channels at once, each by the scalar rule: zero, negatives and
// negative NaNs give 0; 1.0 and above, infinity and positive NaNs give full
// intensity; the rest scales, its byte rounded to nearest. Called on every
// glColor of an unlit context.
void ApplyCurrentColorUnlit(GLContext* gc) {
    CurrentAttribs& c = gc->Attrib.Current;
    float scale[4];
    ChannelScaleArray(gc, scale);
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.CurrentUserColor));
    // Compares the float bits as signed integers: anything with the sign bit set is negative and
    // +0 is 0, so all of them fall below 1. Positive floats keep their order as integers, and
    // 0x3F800000 is 1.0, so the next test catches 1.0 and above.
    const __m128i none = _mm_cmpgt_epi32(_mm_set1_epi32(1), bits);
    const __m128i full = _mm_cmpgt_epi32(bits, _mm_set1_epi32(0x3F7FFFFF));
    const __m128 value = _mm_castsi128_ps(_mm_or_si128(_mm_andnot_si128(_mm_or_si128(none, full), bits),
                                                       _mm_and_si128(full, _mm_set1_epi32(0x3F800000))));
    // The float colour takes the channel scales, while the bytes below come from the unscaled
    // value times 255.
    _mm_storeu_ps(c.CurrentColor, _mm_mul_ps(value, _mm_loadu_ps(scale)));
    // Bytes r, g, b, a to the word's order b, g, r, a (alpha on top).
    const __m128i bytes = _mm_shuffle_epi32(_mm_cvtps_epi32(_mm_mul_ps(value, _mm_set1_ps(255.0f))),
                                            _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i words = _mm_packs_epi32(bytes, bytes);
    // The values are already within 0 to 255, so neither narrowing step saturates. The colour 1,
    // 0.5, 0, 1 gives 255, 128, 0, 255 and the word 0xFFFF8000.
    c.CurrentPackedColor = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

void ApplyColorMaterial(GLContext* gc) { RunColorMaterial(gc, false); }
void ApplyColorMaterialBoth(GLContext* gc) { RunColorMaterial(gc, true); }

void ColorMaterialEmission(GLContext* gc, MaterialState* m, MaterialDerived* d) {
    const float* c = gc->Attrib.Current.CurrentUserColor;
    float scale[4];
    ChannelScaleArray(gc, scale);
    // Emission reaches the scene colour without being multiplied by a light, so it has to carry
    // the channel scales itself. No light product depends on it.
    for (int i = 0; i < 4; ++i) m->Emission[i] = c[i] * scale[i];
    SceneColorOf(gc, m, d);
    StoreAmbientSum(gc, d);
}

void ColorMaterialAmbient(GLContext* gc, MaterialState* m, MaterialDerived* d) {
    SetAmbientFromColor(gc, m, d, gc->Attrib.Current.CurrentUserColor);
    StoreAmbientSum(gc, d);
}

// Diffuse has no share in the scene colour or the ambient sum, so neither is stored again.
void ColorMaterialDiffuse(GLContext* gc, MaterialState* m, MaterialDerived* d) {
    SetDiffuseFromColor(gc, m, d, gc->Attrib.Current.CurrentUserColor);
}

void ColorMaterialSpecular(GLContext* gc, MaterialState* m, MaterialDerived* d) {
    const float* c = gc->Attrib.Current.CurrentUserColor;
    for (int i = 0; i < 4; ++i) m->Specular[i] = c[i];
    const bool front = IsFront(gc, d);
    for (LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext)
        Product(front ? r->FrontSpecularProduct : r->BackSpecularProduct, r->LightSourcePtr->Specular, c);
}

// Both setters run before the ambient sum is stored, so that it is made once from the new
// products.
void ColorMaterialAmbientDiffuse(GLContext* gc, MaterialState* m, MaterialDerived* d) {
    const float* c = gc->Attrib.Current.CurrentUserColor;
    SetAmbientFromColor(gc, m, d, c);
    SetDiffuseFromColor(gc, m, d, c);
    StoreAmbientSum(gc, d);
}

// Chooses what a change of the current colour runs. The early returns leave ColorMaterialProc as
// it was, which is harmless to the new choice because neither procedure they install calls it.
void PickColorMaterialProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    LightingDerived& ld = gc->LightingDerived;
    LightingAttribs& l = gc->Attrib.Lighting;
    const uint32_t e = gc->Attrib.Enable.EnableFlags;
    if (!gc->Visual.RgbaMode) {
        p.ColorChangedProc = NopAs<ContextProc>();
        return;
    }
    if (!(e & EnableColorMaterial)) {
        p.ColorChangedProc = (e & EnableLighting) ? NopAs<ContextProc>() : ApplyCurrentColorUnlit;
        return;
    }
    switch (l.ColorMaterialFace) {
        case GL_FRONT:
            ld.ColorMaterialTarget = &l.FrontMaterial;
            ld.ColorMaterialTargetDerived = &ld.FrontMaterialDerived;
            p.ColorChangedProc = ApplyColorMaterial;
            break;
        case GL_BACK:
            ld.ColorMaterialTarget = &l.BackMaterial;
            ld.ColorMaterialTargetDerived = &ld.BackMaterialDerived;
            p.ColorChangedProc = ApplyColorMaterial;
            break;
        default:
            // Both faces are meant here, and ApplyColorMaterialBoth names the two materials
            // itself, so no single target is kept.
            ld.ColorMaterialTarget = nullptr;
            ld.ColorMaterialTargetDerived = nullptr;
            p.ColorChangedProc = ApplyColorMaterialBoth;
            break;
    }
    switch (l.ColorMaterialMode) {
        case GL_EMISSION: p.ColorMaterialProc = ColorMaterialEmission; break;
        case GL_AMBIENT: p.ColorMaterialProc = ColorMaterialAmbient; break;
        case GL_DIFFUSE: p.ColorMaterialProc = ColorMaterialDiffuse; break;
        case GL_SPECULAR: p.ColorMaterialProc = ColorMaterialSpecular; break;
        default: p.ColorMaterialProc = ColorMaterialAmbientDiffuse; break;
    }
}
