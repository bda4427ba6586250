// Client images copied into and out of the driver's own tight buffers, and
// the polygon stipple words the rasteriser tests.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "include/gl_types.h"

// Bytes of a tight image: components x (bytes per element x width, or
// (width + 7) / 8 for GL_BITMAP) x height, in 64 bits (saturated); 0 for an
// empty one.
int64_t ImageSize(GLsizei width, GLsizei height, GLenum format, GLenum type);

// Reads width x height x depth client pixels through the unpack pixel-store
// state and writes them tightly (no skips, alignment 1, native byte order)
// to destination. A GL_BITMAP image becomes rows of (components x width + 7)
// / 8 bytes, most significant bit first, the unused low bits of a row's last
// byte clear. An image whose extent reaches past the address space records
// GL_OUT_OF_MEMORY and writes nothing; false then, and for an empty image or
// a type without elements.
bool PackImageFromClient(GLContext* gc, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                         const void* client, void* destination);
bool PackImageFromClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const void* client, void* destination);

// The reverse: writes a tight width x height image (the layout above) to
// client memory through the pack pixel-store state. A GL_BITMAP image
// replaces only the bits of its own pixels, so the bits around a row that
// starts or ends inside a byte keep what the client had there. Other types
// are not handled yet and leave the client memory as it is.
void PackImageToClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* source,
                         void* client);

// Rebuilds PolygonStippleWords from the 32 rows of the polygon stipple.
void ConvertPolygonStipple(GLContext* gc);
