// Software texturing: level of detail, the filters and samplers that turn
// texture coordinates into a texel, and the environments that apply the
// texel to a fragment's colour.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "texture/texture_object.h"

// Installs the rendering texture's procedures and the context's texture and
// level-of-detail procedures for the current state.
void PickTextureProcs(GLContext* gc);

// Level of detail: rho squared, the squared texel footprint of one pixel step.
float ComputePolygonLod(GLContext* gc, EdgeWalker* setup, float s, float t, float q);
float PolygonLodZero(GLContext* gc, EdgeWalker* setup, float s, float t, float q);
float ComputeLineLod(GLContext* gc, float s, float t, float q);
float LineLodZero(GLContext* gc, float s, float t, float q);
// lambda, about log2(rho), from rho squared; 0 for zero, negative or NaN,
// infinite for infinite.
float LambdaFromRhoSquared(float rhoSquared);

// Texture procedures: (gc, colour in/out, s, t, rho squared).
void SampleSingleFilter(GLContext* gc, float* color, float s, float t, float rhoSquared);
void SampleMagMin(GLContext* gc, float* color, float s, float t, float rhoSquared);
void SampleMipmapped(GLContext* gc, float* color, float s, float t, float rhoSquared);

// Filters: s and t in 0..1 texture units.
void FilterNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s, float t);
void FilterLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s, float t);
void FilterNearestMipmapNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                                float t);
void FilterLinearMipmapNearest(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                               float t);
void FilterNearestMipmapLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                               float t);
void FilterLinearMipmapLinear(GLContext* gc, TextureObject* texture, uint8_t* texel, float lambda, float s,
                              float t);
// The level a nearest-mipmap filter reads at lambda, within [0, MaxLevel].
int32_t MipmapNearestLevel(const GLContext* gc, const TextureObject* texture, float lambda);

// Samplers: s and t in texels of the level. The palette members look each
// colour index up in the texture's palette before filtering.
#define PONTREL_TEX_SAMPLERS(X)                                                                            \
    X(SampleNearest1D, Nearest, false, 1) X(SampleNearest2D, Nearest, false, 2) X(SampleLinear1D, Linear, false, 1) \
    X(SampleLinear2D, Linear, false, 2) X(SampleNearest1DPalette, Nearest, true, 1)                               \
    X(SampleNearest2DPalette, Nearest, true, 2) X(SampleLinear1DPalette, Linear, true, 1)                         \
    X(SampleLinear2DPalette, Linear, true, 2)
#define PONTREL_DECLARE_TEX_SAMPLER(name, filter, palette, dimension)                                      \
    void name(GLContext* gc, const TextureObject* texture, const MipLevel* level, float s, float t, \
              uint8_t* texel);
PONTREL_TEX_SAMPLERS(PONTREL_DECLARE_TEX_SAMPLER)
#undef PONTREL_DECLARE_TEX_SAMPLER

// The colour table a paletted texture reads: the one its completeness test
// chose (the shared palette while that is enabled), else its own.
const ColorTable* TexturePalette(const TextureObject* texture);
// Entry `index` of the table as texel bytes; an index past the table reads
// entry 0, an empty table leaves the texel as it is.
void LookUpPalette(const ColorTable* table, uint32_t index, uint8_t* texel);

// Environments: (gc, colour in/out, texel).
#define PONTREL_TEX_ENV_PROCS(X)                                                                           \
    X(ModulateAlpha) X(ModulateLuminance) X(ModulateLuminanceAlpha) X(ModulateIntensity) X(ModulateRGB)    \
    X(ModulateRGBA) X(ModulateIndex) X(DecalRGB) X(DecalRGBA) X(DecalIndex) X(BlendAlpha) X(BlendLuminance) \
    X(BlendLuminanceAlpha) X(BlendIntensity) X(BlendRGB) X(BlendRGBA) X(ReplaceAlpha) X(ReplaceLuminance)   \
    X(ReplaceLuminanceAlpha) X(ReplaceIntensity) X(ReplaceRGB) X(ReplaceRGBA) X(ReplaceIndex) X(AddAlpha)    \
    X(AddLuminance) X(AddLuminanceAlpha) X(AddIntensity) X(AddRGB) X(AddRGBA) X(AddIndex)
#define PONTREL_DECLARE_TEX_ENV(name) void TexEnv##name(GLContext* gc, float* color, const uint8_t* texel);
PONTREL_TEX_ENV_PROCS(PONTREL_DECLARE_TEX_ENV)
#undef PONTREL_DECLARE_TEX_ENV

// The environment procedure of a mode (GL_MODULATE, GL_DECAL, GL_BLEND,
// GL_REPLACE, GL_ADD) for a base format; NopProc where the texel leaves the
// fragment as it is.
TextureEnvProc TexEnvProcFor(GLenum mode, GLenum baseFormat);
