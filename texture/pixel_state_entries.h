// The pixel store, transfer, zoom and map state: its storage, its setters,
// and the argument checks of the three pixel-rectangle entries.
#pragma once

#include "include/gl_context.h"
#include "include/gl_types.h"

// The one-entry map of value 0 for map (a GL_PIXEL_MAP_* enum), replacing
// nothing: callers give it a record without data. Returns the data, or null
// when the allocation fails (the size then stays as it was) or the enum is
// not a map (GL_INVALID_ENUM recorded).
void* AllocPixelMap(GLContext* gc, GLenum map);

// Allocates the five colour range tables when they do not exist yet and
// fills them from the front colour buffer's maxima and index mask; clears
// the valid mark of the RGBA transfer tables. False when a table could not
// be allocated (nothing recorded).
bool BuildColorRangeTables(GLContext* gc);

// The checks glDrawPixels and glReadPixels make before anything is drawn or
// read; each records the first failure and returns false.
bool CheckDrawPixelsArgs(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type);
bool CheckReadPixelsArgs(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type);
