// The entries of the texture name space: names, binding, deletion,
// priorities and the residency query.
#include <cstring>

#include "context/gl_error.h"
#include "context/name_table.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/texture_images.h"

namespace {

// The current context outside glBegin/glEnd, or null once the error is
// recorded; a negative count is refused the same way.
GLContext* EnterNameEntry(GLsizei n) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return nullptr;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return nullptr;
    }
    if (n < 0) {
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    }
    return gc;
}

// The first target whose bound object carries the name goes back to its
// default object.
void UnbindName(GLContext* gc, uint32_t name) {
    TextureBindings& b = gc->TextureBindings;
    for (int32_t i = 0; i < gc->Constants.NumTextureTargets && i < int32_t{TextureTargetCount}; ++i) {
        const TextureObject* bound = b.BoundTextures[i];
        if (!bound || bound == b.DefaultTextures[i] || bound->Name != name) continue;
        BindTextureObject(gc, i, 0);
        MarkTextureChanged(gc);
        return;
    }
}

// Priorities by bit pattern: negative values become 0, values above 1
// (infinity and positive NaNs included) become 1, negative zero stays.
float ClampPriority(float priority) {
    uint32_t bits;
    std::memcpy(&bits, &priority, sizeof bits);
    if ((bits & 0x80000000u) && (bits & 0x7FFFFFFFu)) return 0.0f;
    // Compared signed, so negative zero stays below 1.0.
    if (static_cast<int32_t>(bits) > 0x3F800000) return 1.0f;
    return priority;
}

// Every level the minification filter reads has storage: level 0 alone
// for the plain filters, else the chain down to the first 1 x 1 level.
bool NeededLevelsStored(GLContext* gc, const TextureObject* t) {
    const bool mipmapped = t->MinFilter != GL_NEAREST && t->MinFilter != GL_LINEAR;
    for (int32_t i = 0; i < gc->Constants.MaxTextureLevels; ++i) {
        const MipLevel* m = t->Levels[i];
        if (!m->Data) return false;
        if (!mipmapped || (m->InnerWidth <= 1 && m->InnerHeight <= 1)) return true;
    }
    return true;
}

}  // namespace

extern "C" void STDCALL glGenTextures(GLsizei n, GLuint* textures) {
    GLContext* gc = EnterNameEntry(n);
    if (!gc || n == 0 || !textures) return;
    GenTextureNames(gc, gc->TextureBindings.TextureNames, n, textures);
}

extern "C" void STDCALL glBindTexture(GLenum target, GLuint texture) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    FlushTextureWork(gc);
    if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) {
        SetGLError(GL_INVALID_ENUM);
        return;
    }
    BindTextureObject(gc, target == GL_TEXTURE_1D ? TextureTarget1D : TextureTarget2D, texture);
    MarkTextureChanged(gc);
}

// The names go in runs of consecutive ascending names, one table deletion
// per run; a name of 0 ends a run.
extern "C" void STDCALL glDeleteTextures(GLsizei n, const GLuint* textures) {
    GLContext* gc = EnterNameEntry(n);
    if (!gc || n == 0 || !textures) return;
    FlushTextureWork(gc);
    NameTable* table = gc->TextureBindings.TextureNames;
    uint32_t first = 0, count = 0;
    auto closeRun = [&] {
        if (count && table) DeleteNames(gc, table, first, count);
        count = 0;
    };
    for (GLsizei i = 0; i < n; ++i) {
        const uint32_t name = textures[i];
        if (name == 0) {
            closeRun();
            continue;
        }
        UnbindName(gc, name);
        if (count && uint64_t{first} + count == name) {
            ++count;
        } else {
            closeRun();
            first = name;
            count = 1;
        }
    }
    closeRun();
}

extern "C" void STDCALL glPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GLContext* gc = EnterNameEntry(n);
    if (!gc || n == 0 || !textures || !priorities) return;
    FlushTextureWork(gc);
    TextureBindings& b = gc->TextureBindings;
    if (!b.TextureNames) return;
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == 0) continue;
        auto* t = static_cast<TextureObject*>(LockNamedObject(gc, b.TextureNames, textures[i]));
        if (!t) continue;
        t->Priority = ClampPriority(priorities[i]);
        if (t->TargetIndex >= 0 && t->TargetIndex < int32_t{TextureTargetCount} && b.BoundTextures[t->TargetIndex] == t)
            gc->Attrib.Texture.TexParams[t->TargetIndex].Priority = t->Priority;
        UnlockNamedObject(gc, &NameKindTexture, t);
    }
}

extern "C" GLboolean STDCALL glAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return GL_FALSE;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    if (n < 0) {
        SetGLError(GL_INVALID_VALUE);
        return GL_TRUE;
    }
    if (n == 0 || !textures || !residences) return GL_FALSE;
    NameTable* table = gc->TextureBindings.TextureNames;
    GLboolean all = GL_TRUE;
    for (GLsizei i = 0; i < n; ++i) {
        auto* t = textures[i] && table ? static_cast<TextureObject*>(LockNamedObject(gc, table, textures[i])) : nullptr;
        if (!t) {
            SetGLError(GL_INVALID_VALUE);
            return GL_FALSE;
        }
        const bool resident = CheckTextureForHardware(gc, t) && NeededLevelsStored(gc, t);
        UnlockNamedObject(gc, &NameKindTexture, t);
        residences[i] = resident ? GL_TRUE : GL_FALSE;
        if (!resident) all = GL_FALSE;
    }
    return all;
}

extern "C" GLboolean STDCALL glIsTexture(GLuint texture) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return GL_FALSE;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    if (texture == 0 || !gc->TextureBindings.TextureNames) return GL_FALSE;
    // A reserved name without an object is not a texture yet.
    auto* t = static_cast<TextureObject*>(LockNamedObject(gc, gc->TextureBindings.TextureNames, texture));
    if (!t) return GL_FALSE;
    UnlockNamedObject(gc, &NameKindTexture, t);
    return GL_TRUE;
}
