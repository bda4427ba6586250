// The texture kind of the name table. Until texture objects carry more, a
// texture object is a block whose first word is its reference count.
#pragma once

struct GLContext;

// Drops the name table's reference to a texture object.
void ReleaseTextureObject(GLContext* gc, void* object);
// A texture object whose last reference went.
void FreeTextureObject(GLContext* gc, void* object);
