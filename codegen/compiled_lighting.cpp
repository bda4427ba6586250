// Compiled lighting, unrolled over the enabled lights with their terms at
// absolute addresses. The sums are kept on the x87 stack and taken in the
// order of the pipeline's infinite-light procedures (ambient, then
// specular, then diffuse, per light), so the lit colour has their bits
// whenever the object-space vectors equal the eye-space ones; the tests of
// the dot products compare their bit patterns as integers.
#include "codegen/compiled_lighting.h"

#include <bit>
#include <cstddef>

#include "codegen/array_fetch_emit.h"
#include "codegen/x86_encoder.h"
#include "geometry/lighting.h"
#include "include/enable_bits.h"

namespace {

// The scratch words, in the order the generator passes them.
enum : uint32_t { TempRed, TempGreen, TempBlue, TempDot, TempPack };

constexpr uint32_t SignBit = 0x80000000;
constexpr uint32_t OneBits = 0x3F800000;
constexpr uint32_t InfinityBits = 0x7F800000;
constexpr uint32_t TableEndBits = 0x43800000;  // 256.0

inline IRNode* Bx() { return Reg32Node(Ebx); }
inline IRNode* St(uint32_t i) { return FpNode(i); }
inline IRNode* Imm(GLContext* gc, uint32_t v) { return NewImmNode(gc, v); }
inline IRNode* At(GLContext* gc, const void* p) { return AbsoluteNode(gc, p); }
inline IRNode* Const(GLContext* gc, float v) { return NewFloatConstNode(gc, v); }
inline IRNode* FrontColor(GLContext* gc, int c) {
    return RecordMem(gc, static_cast<uint32_t>(offsetof(VertexRecord, FrontColor)) + 4u * static_cast<uint32_t>(c));
}

// Pushes N . v, with N at ESI: (n0 v0 + n1 v1) + n2 v2.
uint8_t* Dot(GLContext* gc, uint8_t* out, const float* v) {
    for (int i = 0; i < 3; ++i) {
        out = Emit(gc, out, IrFld, BaseMem(gc, Esi, 4 * i));
        out = Emit(gc, out, IrFmul, At(gc, &v[i]));
        if (i) out = Emit(gc, out, IrFaddp, St(1));
    }
    return out;
}

// Pops st(0) into word and jumps to skip when its bits, compared as jump
// says, leave no term.
uint8_t* StoreAndTest(GLContext* gc, uint8_t* out, IRNode* word, uint32_t jump, uint32_t bits, IRNode* skip) {
    out = Emit(gc, out, IrFstp, word);
    out = Emit(gc, out, IrMov, Bx(), word);
    out = Emit(gc, out, IrCmp, Bx(), Imm(gc, bits));
    return Emit(gc, out, jump, skip);
}

// Pushes the specular factor of a light, x^e looked up as the pipeline's
// tables are: nothing (a jump to skip) without a table or when N . H is
// below its threshold, 1.0 past the last sample, else the entry the index
// truncates to.
uint8_t* SpecularFactor(GLContext* gc, uint8_t* out, const LightRecord& light, IRNode* const s[5],
                        IRNode* skip) {
    const MaterialDerived& d = gc->LightingDerived.FrontMaterialDerived;
    // The table is the material's when the code runs: a material change
    // between glBegin and glEnd replaces it without a new procedure.
    out = Emit(gc, out, IrMov, Bx(), At(gc, &d.SpecularValues));
    out = Emit(gc, out, IrTest, Bx(), Bx());
    out = Emit(gc, out, IrJe, skip);
    out = Dot(gc, out, light.ObjectHalfVector);
    out = Emit(gc, out, IrFsub, At(gc, &d.SpecularThreshold));
    out = StoreAndTest(gc, out, s[TempPack], IrJa, SignBit, skip);  // below 0, not -0.0
    out = Emit(gc, out, IrFld, s[TempPack]);
    out = Emit(gc, out, IrFmul, At(gc, &d.SpecularScale));
    out = Emit(gc, out, IrFadd, Const(gc, 0.5f));
    out = Emit(gc, out, IrFst, s[TempPack]);
    IRNode* inTable = NewShortLabelNode(gc);
    IRNode* truncated = NewShortLabelNode(gc);
    IRNode* have = NewLabelNode(gc);
    out = Emit(gc, out, IrMov, Bx(), s[TempPack]);
    out = Emit(gc, out, IrCmp, Bx(), Imm(gc, TableEndBits));
    out = Emit(gc, out, IrJl, inTable);
    out = Emit(gc, out, IrFstp, St(0));
    out = Emit(gc, out, IrFld, Const(gc, 1.0f));
    out = Emit(gc, out, IrJmp, have);
    PlaceLabel(gc, inTable, out);
    // The index truncated whatever the rounding in force: the nearest
    // integer, less one when that is above the index (both non-negative,
    // so their bits compare as their values).
    out = Emit(gc, out, IrFistp, s[TempRed]);
    out = Emit(gc, out, IrFild, s[TempRed]);
    out = Emit(gc, out, IrFstp, s[TempGreen]);
    out = Emit(gc, out, IrMov, Bx(), s[TempGreen]);
    out = Emit(gc, out, IrCmp, Bx(), s[TempPack]);
    out = Emit(gc, out, IrMov, Bx(), s[TempRed]);
    out = Emit(gc, out, IrJle, truncated);
    out = Emit(gc, out, IrDec, Bx());
    PlaceLabel(gc, truncated, out);
    out = Emit(gc, out, IrShl, Bx(), Imm(gc, 2));
    out = Emit(gc, out, IrAdd, Bx(), At(gc, &d.SpecularValues));
    out = Emit(gc, out, IrFld, BaseMem(gc, Ebx, 0));
    PlaceLabel(gc, have, out);
    return out;
}

// st(0) times each of the three products, added to the sums below it
// (st(1) red .. st(3) blue); pops st(0).
uint8_t* AddProducts(GLContext* gc, uint8_t* out, const float* product) {
    for (int c = 0; c < 3; ++c) {
        if (c < 2) out = Emit(gc, out, IrFld, St(0));
        out = Emit(gc, out, IrFmul, At(gc, &product[c]));
        out = Emit(gc, out, IrFaddp, St(static_cast<uint32_t>(c) + 2 - (c == 2 ? 1 : 0)));
    }
    return out;
}

uint8_t* LightRGBA(GLContext* gc, uint8_t* out, IRNode* const s[5]) {
    const MaterialDerived& d = gc->LightingDerived.FrontMaterialDerived;
    for (int c = 2; c >= 0; --c) out = Emit(gc, out, IrFld, At(gc, &d.SceneColor[c]));
    for (const LightRecord* light = gc->LightingDerived.EnabledLights; light; light = light->LightNext) {
        IRNode* next = NewLabelNode(gc);
        // Ambient into red, green and blue (st(0), st(1), st(2)).
        for (uint32_t c = 0; c < 3; ++c) {
            if (c) out = Emit(gc, out, IrFxch, St(c));
            out = Emit(gc, out, IrFadd, At(gc, &light->FrontAmbientProduct[c]));
            if (c) out = Emit(gc, out, IrFxch, St(c));
        }
        out = Dot(gc, out, light->ObjectLightDirection);
        out = StoreAndTest(gc, out, s[TempDot], IrJle, 0, next);
        IRNode* diffuse = NewLabelNode(gc);
        out = SpecularFactor(gc, out, *light, s, diffuse);
        out = AddProducts(gc, out, light->FrontSpecularProduct);
        PlaceLabel(gc, diffuse, out);
        out = Emit(gc, out, IrFld, s[TempDot]);
        out = AddProducts(gc, out, light->FrontDiffuseProduct);
        PlaceLabel(gc, next, out);
    }
    for (int c = 0; c < 3; ++c) out = Emit(gc, out, IrFstp, FrontColor(gc, c));
    out = Emit(gc, out, IrMov, Bx(), At(gc, &d.MaterialAlpha));
    out = Emit(gc, out, IrMov, FrontColor(gc, 3), Bx());
    const float* scale[4] = {&gc->Constants.ColorScale.Red, &gc->Constants.ColorScale.Green,
                             &gc->Constants.ColorScale.Blue, &gc->Constants.ColorScale.Alpha};
    for (int c = 0; c < 4; ++c)
        out = GenClampWord(gc, out, FrontColor(gc, c), std::bit_cast<uint32_t>(*scale[c]), ClampLit);
    return GenPackColor(gc, out, s[TempPack]);
}

uint8_t* LightIndex(GLContext* gc, uint8_t* out, IRNode* const s[5]) {
    const MaterialDerived& d = gc->LightingDerived.FrontMaterialDerived;
    const MaterialState& m = gc->Attrib.Lighting.FrontMaterial;
    // Sums: st(0) diffuse, st(1) specular.
    out = Emit(gc, out, IrFld, Const(gc, 0.0f));
    out = Emit(gc, out, IrFld, Const(gc, 0.0f));
    for (const LightRecord* light = gc->LightingDerived.EnabledLights; light; light = light->LightNext) {
        IRNode* next = NewLabelNode(gc);
        out = Dot(gc, out, light->ObjectLightDirection);
        out = StoreAndTest(gc, out, s[TempDot], IrJle, 0, next);
        out = Emit(gc, out, IrFld, s[TempDot]);
        out = Emit(gc, out, IrFmul, At(gc, &light->DiffuseLuminance));
        out = Emit(gc, out, IrFaddp, St(1));
        out = SpecularFactor(gc, out, *light, s, next);
        out = Emit(gc, out, IrFmul, At(gc, &light->SpecularLuminance));
        out = Emit(gc, out, IrFaddp, St(2));
        PlaceLabel(gc, next, out);
    }
    IRNode* formula = NewLabelNode(gc);
    IRNode* done = NewLabelNode(gc);
    IRNode* specularIndex = At(gc, &m.SpecularIndex);
    out = Emit(gc, out, IrFxch, St(1));
    out = Emit(gc, out, IrFst, s[TempPack]);
    out = Emit(gc, out, IrMov, Bx(), s[TempPack]);
    out = Emit(gc, out, IrCmp, Bx(), Imm(gc, OneBits));
    out = Emit(gc, out, IrJl, formula);
    out = Emit(gc, out, IrCmp, Bx(), Imm(gc, InfinityBits));
    out = Emit(gc, out, IrJa, formula);  // a NaN is not at least 1
    // Specular sum at least 1: the specular index.
    out = Emit(gc, out, IrFstp, St(0));
    out = Emit(gc, out, IrFstp, St(0));
    out = Emit(gc, out, IrMov, Bx(), specularIndex);
    out = Emit(gc, out, IrMov, FrontColor(gc, 0), Bx());
    out = Emit(gc, out, IrJmp, done);
    // S x specular delta + (1 - S) x diffuse delta x D + ambient index.
    PlaceLabel(gc, formula, out);
    out = Emit(gc, out, IrFld, St(0));
    out = Emit(gc, out, IrFmul, At(gc, &d.SpecularIndexDelta));
    out = Emit(gc, out, IrFxch, St(1));
    out = Emit(gc, out, IrFld, Const(gc, 1.0f));
    out = Emit(gc, out, IrFsubrp, St(1));
    out = Emit(gc, out, IrFmul, At(gc, &d.DiffuseIndexDelta));
    out = Emit(gc, out, IrFmulp, St(2));
    out = Emit(gc, out, IrFaddp, St(1));
    out = Emit(gc, out, IrFadd, At(gc, &m.AmbientIndex));
    out = Emit(gc, out, IrFst, FrontColor(gc, 0));
    // Above the specular index (the difference positive): the specular index.
    out = Emit(gc, out, IrFsub, specularIndex);
    out = StoreAndTest(gc, out, s[TempPack], IrJle, 0, done);
    out = Emit(gc, out, IrMov, Bx(), specularIndex);
    out = Emit(gc, out, IrMov, FrontColor(gc, 0), Bx());
    PlaceLabel(gc, done, out);
    return out;
}

bool ScalesAre255(const GLContext* gc) {
    const ContextConstants::ChannelScales& s = gc->Constants.ColorScale;
    return s.Red == 255.0f && s.Green == 255.0f && s.Blue == 255.0f && s.Alpha == 255.0f;
}

}  // namespace

uint32_t FastLightingMask(GLContext* gc) {
    const uint32_t m = gc->Needs.NeedsFront | gc->Needs.NeedsUnlit;
    if (!(m & 0x1)) return m;
    const uint32_t enables = gc->Attrib.Enable.EnableFlags;
    for (const LightRecord* light = gc->LightingDerived.EnabledLights; light; light = light->LightNext)
        if (light->NeedsGeneral) return 0;
    const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if ((gc->Span.RasterModeFlags & RasterTwoSided) || !(enables & EnableLighting) || (enables & EnableFog) ||
        (enables & EnableColorMaterial) || !top || top->Inverse.Kind == KindGeneral || (enables & EnableNormalize))
        return 0;
    // The code computes what the infinite-light procedures compute: not the
    // shifted colour indexes, and a lit channel at its scale packs as FFh
    // only when the scale is 255.
    if (gc->Visual.RgbaMode ? !ScalesAre255(gc) : IndexLightingShifted(gc)) return 0;
    return m;
}

uint8_t* GenLighting(GLContext* gc, uint8_t* out, IRNode* const temps[5]) {
    out = Emit(gc, out, IrPush, Bx());
    out = gc->Visual.RgbaMode ? LightRGBA(gc, out, temps) : LightIndex(gc, out, temps);
    return Emit(gc, out, IrPop, Bx());
}
