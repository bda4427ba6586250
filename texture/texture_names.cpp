// The texture kind of the name table.
#include "context/name_table.h"
#include "include/gl_context.h"
#include "texture/texture_object.h"

namespace {

void DestroyNamedTexture(GLContext* gc, void* object) {
    auto* texture = static_cast<TextureObject*>(object);
    texture->Destroy(gc, texture);
}

}  // namespace

void ReleaseTextureObject(GLContext* gc, void* object) {
    if (--static_cast<TextureObject*>(object)->RefCount == 0) DestroyNamedTexture(gc, object);
}

// Empty texture slots hold null.
const NameTableKind NameKindTexture = {
    NameTableKindTexture, nullptr, sizeof(TextureObject), ReleaseTextureObject, DestroyNamedTexture,
};
