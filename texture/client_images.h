// Client images copied into the driver's own tight buffers, and the polygon
// stipple words the rasteriser tests.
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

// Rebuilds PolygonStippleWords from the 32 rows of the polygon stipple.
void ConvertPolygonStipple(GLContext* gc);
