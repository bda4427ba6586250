// Client images copied into and out of the driver's own tight buffers, and
// the polygon stipple words the rasteriser tests.
#pragma once

#include "include/gl_context.h"
#include "include/gl_types.h"

// Reads a width x height client image through the unpack pixel-store state
// and writes it tightly packed to destination (no skips, alignment 1). A
// GL_BITMAP image (GL_COLOR_INDEX or GL_STENCIL_INDEX) becomes rows of
// (width + 7) / 8 bytes, most significant bit first, the unused low bits of
// a row's last byte clear. Other types are not handled yet and leave the
// destination as it is.
void PackImageFromClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* client,
                           void* destination);

// The reverse: writes a tight width x height image (the layout above) to
// client memory through the pack pixel-store state. A GL_BITMAP image
// replaces only the bits of its own pixels, so the bits around a row that
// starts or ends inside a byte keep what the client had there. Other types
// are not handled yet and leave the client memory as it is.
void PackImageToClient2D(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* source,
                         void* client);

// Rebuilds PolygonStippleWords from the 32 rows of the polygon stipple.
void ConvertPolygonStipple(GLContext* gc);
