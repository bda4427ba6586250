// Texture and pixel state as contexts are made and reset. Texture objects,
// images and the pixel paths build on these defaults.
#include "texture/texture_context_state.h"

#include "context/name_table.h"
#include "include/device_hooks.h"
#include "include/gl_enums.h"
#include "include/texture_memory.h"
#include "texture/texture_object.h"

#include <cstring>

// Sets up, resets, shares and tears down the texture state of a context: the environment units,
// the name table and one default object per target. InitTextureState allocates these, and
// DefaultTextureState then writes GL's starting values into whichever of them exist. A default
// object starts with one reference, and the same pointer fills both its default slot and its
// binding slot. Teardown binds name 0 first and only then drops that last reference, so the
// default still exists while the bindings are moved.
bool InitTextureState(GLContext* gc) {
    TextureBindings& b = gc->TextureBindings;
    if (CurrentDeviceHooks->InitTextures) CurrentDeviceHooks->InitTextures(gc);
    // A creation procedure already set by this point is kept, so the device hook has to run first
    // if it is to choose one.
    if (!b.TextureCreateProc) b.TextureCreateProc = CreateTextureObject;
    gc->Constants.NumTextureTargets = TextureTargetCount;
    // The largest size is the one whose halvings down to 1 use up every level: 12 levels give 1 <<
    // 11 = 2048.
    gc->Constants.MaxTextureSize = 1 << (gc->Constants.MaxTextureLevels - 1);
    gc->Attrib.Texture.TexEnvUnits = static_cast<TexEnvUnit*>(
        gc->Services.Calloc(gc, gc->Constants.NumTexEnvUnits, sizeof(TexEnvUnit)));
    if (!b.TextureNames) b.TextureNames = CreateNameTable(gc, NameTableKindTexture);
    bool ok = gc->Attrib.Texture.TexEnvUnits && b.TextureNames;
    // A failed allocation does not end the loop, so each slot ends up holding an object or null.
    for (int32_t i = 0; i < int32_t{TextureTargetCount}; ++i) {
        TextureObject* t = b.TextureCreateProc(gc, 0, i);
        if (t) t->RefCount = 1;
        b.DefaultTextures[i] = b.BoundTextures[i] = t;
        ok = ok && t;
    }
    return ok;
}

void FreeTextureState(GLContext* gc) {
    TextureBindings& b = gc->TextureBindings;
    for (int32_t i = 0; i < int32_t{TextureTargetCount}; ++i) {
        BindTextureObject(gc, i, 0);
        if (TextureObject* t = b.DefaultTextures[i])
            if (--t->RefCount == 0) t->Destroy(gc, t);
        b.DefaultTextures[i] = b.BoundTextures[i] = nullptr;
    }
    b.RenderTexture = nullptr;
    b.Texturing = 0;
    DropNameTable(gc, &b.TextureNames);
    gc->Services.Free(gc, gc->Attrib.Texture.TexEnvUnits);
    gc->Attrib.Texture.TexEnvUnits = nullptr;
}

void ReleaseTextureManager(GLContext* gc) {
    TextureMemoryManager*& manager = gc->TextureBindings.TextureMemory;
    // Only the count is lowered here and the context's pointer cleared; the manager itself is not
    // freed.
    if (manager && manager->RefCount > 0) --manager->RefCount;
    manager = nullptr;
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
    TextureBindings& b = gc->TextureBindings;
    for (int32_t i = 0; i < int32_t{TextureTargetCount}; ++i) {
        // Back to the default object, so the bindings keep their references right.
        if (b.BoundTextures[i] != b.DefaultTextures[i]) BindTextureObject(gc, i, 0);
        TexParamBlock& p = t.TexParams[i];
        // The border colour is left as it was.
        p.WrapS = p.WrapT = GL_REPEAT;
        p.MinFilter = GL_NEAREST_MIPMAP_LINEAR;
        p.MagFilter = GL_LINEAR;
        p.BoundName = 0;
        p.Priority = 1.0f;
        TextureObject* d = b.DefaultTextures[i];
        if (!d) continue;
        d->Owner = gc;
        // Eight words are copied as one block, so both structs must keep the same fields in the
        // same order from WrapS on.
        std::memcpy(&d->WrapS, &p.WrapS, 8 * sizeof(uint32_t));
        if (i <= TextureTargetProxy2D) d->Dimension = (i == TextureTarget1D || i == TextureTargetProxy1D) ? 1 : 2;
        for (int32_t level = 0; level < gc->Constants.MaxTextureLevels && d->Levels; ++level)
            d->Levels[level]->RequestedFormat = 1;
    }
    for (int32_t i = 0; i < gc->Constants.NumTexEnvUnits && t.TexEnvUnits; ++i) {
        t.TexEnvUnits[i] = {};
        t.TexEnvUnits[i].Mode = GL_MODULATE;
    }
    float* tc = gc->Attrib.Current.CurrentTexCoord;
    // With q at 1, dividing by q leaves a coordinate unchanged.
    tc[0] = tc[1] = tc[2] = 0.0f;
    tc[3] = 1.0f;
}

void InitColorTables(GLContext*) {}
void FreeColorTables(GLContext*) {}
