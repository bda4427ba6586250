#include "texture/texture_names.h"

#include "context/name_table.h"
#include "include/gl_context.h"

void FreeTextureObject(GLContext* gc, void* object) { gc->Services.Free(gc, object); }

void ReleaseTextureObject(GLContext* gc, void* object) {
    if (--*static_cast<int32_t*>(object) == 0) FreeTextureObject(gc, object);
}

// Empty texture slots hold null.
const NameTableKind NameKindTexture = {
    NameTableKindTexture, nullptr, sizeof(int32_t), ReleaseTextureObject, FreeTextureObject,
};
