// Texture and pixel state as contexts are made and reset. Texture objects,
// images and the pixel paths build on these defaults.
#include "texture/texture_context_state.h"

#include "context/name_table.h"
#include "include/device_hooks.h"
#include "include/gl_enums.h"

bool InitTextureState(GLContext* gc) {
    if (CurrentDeviceHooks->InitTextures) CurrentDeviceHooks->InitTextures(gc);
    gc->Constants.NumTextureTargets = TextureTargetCount;
    gc->Constants.MaxTextureSize = 1 << (gc->Constants.MaxTextureLevels - 1);
    gc->Attrib.Texture.TexEnvUnits = static_cast<TexEnvUnit*>(
        gc->Services.Calloc(gc, gc->Constants.NumTexEnvUnits, sizeof(TexEnvUnit)));
    gc->TextureBindings.TextureNames = CreateNameTable(gc, NameTableKindTexture);
    return gc->Attrib.Texture.TexEnvUnits && gc->TextureBindings.TextureNames;
}

void FreeTextureState(GLContext* gc) {
    DropNameTable(gc, &gc->TextureBindings.TextureNames);
    gc->Services.Free(gc, gc->Attrib.Texture.TexEnvUnits);
    gc->Attrib.Texture.TexEnvUnits = nullptr;
}

void ShareTextureNames(GLContext* gc, GLContext* source) { ShareNameTable(gc, &gc->TextureBindings.TextureNames, source->TextureBindings.TextureNames); }

void DefaultTextureState(GLContext* gc) {
    TextureAttribs& t = gc->Attrib.Texture;
    for (int i = 0; i < 4; ++i) {
        TexGenState& g = t.TexGen[i];
        g = {};
        g.Mode = GL_EYE_LINEAR;
        // s takes x and t takes y by default; r and q planes are zero.
        if (i < 2) g.EyePlane[i] = g.ObjectPlane[i] = 1.0f;
    }
    for (TexParamBlock& p : t.TexParams) {
        p = {};
        p.WrapS = p.WrapT = GL_REPEAT;
        p.MinFilter = GL_NEAREST_MIPMAP_LINEAR;
        p.MagFilter = GL_LINEAR;
        p.Priority = 1.0f;
    }
    for (int32_t i = 0; i < gc->Constants.NumTexEnvUnits && t.TexEnvUnits; ++i) {
        t.TexEnvUnits[i] = {};
        t.TexEnvUnits[i].Mode = GL_MODULATE;
    }
    float* tc = gc->Attrib.Current.CurrentTexCoord;
    tc[0] = tc[1] = tc[2] = 0.0f;
    tc[3] = 1.0f;
}

void InitColorTables(GLContext*) {}
void FreeColorTables(GLContext*) {}
