// Texture state of the GL state groups and the context's texture bindings.
#pragma once

#include <cstdint>

struct GLContext;
struct NameTable;
struct TextureObject;
struct TextureMemoryManager;

// Target indices: 0 GL_TEXTURE_1D, 1 GL_TEXTURE_2D, 2 GL_PROXY_TEXTURE_1D,
// 3 GL_PROXY_TEXTURE_2D, 4 the shared texture palette.
enum : uint32_t { TextureTargetCount = 5 };

// Mirrors the bound object's first ten words; validation copies the first
// eight into the texture chosen for rendering.
struct TexParamBlock {
    uint32_t WrapS;
    uint32_t WrapT;
    uint32_t MinFilter;
    uint32_t MagFilter;
    float BorderColor[4];
    uint32_t BoundName;
    float Priority;
};
static_assert(sizeof(TexParamBlock) == 10 * 4, "ten words, as in the texture object");

struct TexGenState {
    uint32_t Mode;  // GL_EYE_LINEAR 0x2400 by default
    float EyePlane[4];
    float ObjectPlane[4];
};

struct TexEnvUnit {
    uint32_t Mode;
    float Color[4];  // frame-buffer channel units
};

struct TextureBindings {
    TextureMemoryManager* TextureMemory;
    TextureObject* BoundTextures[TextureTargetCount];
    TextureObject* DefaultTextures[TextureTargetCount];  // the name-0 objects
    TextureObject* RenderTexture;
    uint8_t Texturing;  // RenderTexture is set
    NameTable* TextureNames;
    TextureObject* (*TextureCreateProc)(GLContext* gc, uint32_t name, int32_t targetIndex);
};
