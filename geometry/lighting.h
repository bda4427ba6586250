// The software lighting procedures and the derivations behind them.
#pragma once

#include "include/gl_context.h"

// The light procedures, by the case validation finds.
void LightVertexNone(GLContext* gc, int32_t face, VertexRecord* v);
void LightVertexRGBA(GLContext* gc, int32_t face, VertexRecord* v);
void LightVertexRGBAInfinite(GLContext* gc, int32_t face, VertexRecord* v);
void LightVertexIndex(GLContext* gc, int32_t face, VertexRecord* v);
void LightVertexIndexInfinite(GLContext* gc, int32_t face, VertexRecord* v);
void LightVertexIndexShifted(GLContext* gc, int32_t face, VertexRecord* v);
void PickLightProcs(GLContext* gc);
// Colour-index lighting offsets or shifts its indexes (an index material,
// or a material's offset or shift): the shifted procedure's case.
bool IndexLightingShifted(const GLContext* gc);
// The current colour in internal units and packed, from the colour as given.
void ApplyCurrentColorUnlit(GLContext* gc);
// Validation's lighting step: the light records and material sums again
// when lighting state changed (DirtyBits 0x20), then PickLightProcs.
void ValidateLighting(GLContext* gc);
void DeriveMaterial(GLContext* gc, MaterialState* m, MaterialDerived* d, uint32_t bits);
void SumLightProducts(GLContext* gc, uint32_t frontBits, uint32_t backBits);
void ApplyColorMaterial(GLContext* gc);
void ApplyColorMaterialBoth(GLContext* gc);
void ColorMaterialEmission(GLContext* gc, MaterialState* m, MaterialDerived* d);
void ColorMaterialAmbient(GLContext* gc, MaterialState* m, MaterialDerived* d);
void ColorMaterialDiffuse(GLContext* gc, MaterialState* m, MaterialDerived* d);
void ColorMaterialSpecular(GLContext* gc, MaterialState* m, MaterialDerived* d);
void ColorMaterialAmbientDiffuse(GLContext* gc, MaterialState* m, MaterialDerived* d);
void HomogeneousDirection(float* out, const float* from, const float* to);
