// glCopyPixels: a rectangle of the frame buffer read row by row and drawn
// at the raster position with the pixel zoom and transfer, through the same
// chain as glDrawPixels with a frame-buffer reader first. Source and
// destination share the buffers, so an overlapping copy reads every source
// row before it draws any: the result is that of a copy through a buffer.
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
// Every source row read into one block first, then converted and drawn.
void CopyPixelsOverlapLoop(GLContext* gc, PixelSpanInfo* span, int32_t modifierCount);
