// glCopyPixels: a rectangle of the frame buffer read row by row and drawn
// at the raster position with the pixel zoom and transfer, through the same
// chain as glDrawPixels with a frame-buffer reader first. Source and
// destination share the buffers, so an overlapping copy never draws over a
// source row before it has read it: the result is that of a copy through a
// buffer.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "texture/pixel_span.h"

// CopyPixelsProc of every context; format GL_RGBA, GL_COLOR_INDEX,
// GL_DEPTH_COMPONENT or GL_STENCIL_INDEX.
void CopyPixelsGeneral(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format);
void InitCopyPixelsSpan(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y, GLsizei width, GLsizei height,
                        GLenum format);
// Clips the source to the drawable and the destination to the clip box and
// decides the row order; false when nothing is left. The source origin is
// the GL position, kept in 64 bits until it is clipped.
bool PlanCopyPixels(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y);

void CopyPixelsRowLoop0(GLContext* gc, PixelSpanInfo* span);
void CopyPixelsRowLoop1(GLContext* gc, PixelSpanInfo* span);
void CopyPixelsRowLoop2(GLContext* gc, PixelSpanInfo* span);
void CopyPixelsRowLoop3(GLContext* gc, PixelSpanInfo* span);
void CopyPixelsRowLoop(GLContext* gc, PixelSpanInfo* span);
// An overlapping copy: row by row in an order that reads every source row
// before any row draws over it, or through one block of all of them.
void CopyPixelsOverlapLoop(GLContext* gc, PixelSpanInfo* span, int32_t modifierCount);
