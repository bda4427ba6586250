// glReadPixels: the read rectangle clipped to the drawable, the frame buffer
// as the source and client memory as the destination of one span record,
// and the row loops that run a reader and its chain once per row. The clip
// and the loops serve the frame-buffer copies into images as well.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "texture/pixel_span.h"

// ReadPixelsProc of every context.
void ReadPixelsGeneral(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       void* pixels);
void InitReadPixelsSpan(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, void* pixels);

// A read position in window coordinates, bias included and the rows flipped
// on a y-inverted drawable, kept in 64 bits: GL coordinates near the ends of
// the int range must not wrap or lose bits before they are clipped.
struct ReadOrigin {
    int64_t X, Y;
};
ReadOrigin ReadWindowOrigin(const GLContext* gc, GLint x, GLint y);
// Sets ReadX and ReadY (floats) from GL coordinates; only for positions
// already known to be near the window.
void SetReadPosition(const GLContext* gc, PixelSpanInfo* span, GLint x, GLint y);

// The source side of a frame-buffer read: float RGBA in RGBA mode, else
// float indexes, as the readers write them.
void SetFramebufferSource(const GLContext* gc, PixelSpanInfo* span);

// Clips Width x Height at the origin against the drawable: the columns and
// rows cut at the start are added to the destination's skips, ReadX and
// ReadY become the first pixel read. False when nothing is left (or when
// the skips would leave the addressable range: GL_OUT_OF_MEMORY).
bool ClipReadWindowRect(GLContext* gc, PixelSpanInfo* span, ReadOrigin origin);
// The same from the span's ReadX and ReadY.
bool ClipReadPixelsRect(GLContext* gc, PixelSpanInfo* span);

// Height rows: Reader, then the chain, into Dst.Row; ReadY moves by
// YDirection. One member per modifier count (0, 1, 2, 3 or more).
void ReadPixelsRowLoop0(GLContext* gc, PixelSpanInfo* span);
void ReadPixelsRowLoop1(GLContext* gc, PixelSpanInfo* span);
void ReadPixelsRowLoop2(GLContext* gc, PixelSpanInfo* span);
void ReadPixelsRowLoop3(GLContext* gc, PixelSpanInfo* span);
// The member for the span's ModifierCount.
void ReadPixelsRowLoop(GLContext* gc, PixelSpanInfo* span);
