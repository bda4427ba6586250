// Texture images copied from the read buffer.
#include "context/gl_error.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/framebuffer_spans.h"
#include "texture/read_pixels.h"
#include "texture/texture_images.h"

namespace {

// Fills texture levels from the read buffer for the four glCopyTex entries, which only add their
// dimension and, in the 1-D forms, a height of 1. CopyTexImage checks its arguments and allocates
// the level first, while CopyTexSubImage needs a level that already has storage. Both then use
// ReadIntoLevel, which clips the rectangle, describes the level as the destination and runs the
// object's CopyImage between the access calls. Its result separates an empty clip from every other
// outcome.
enum class CopyRead { Empty, Read };

// Reads the rectangle into the level at the skips; Empty when the clipped
// rectangle holds no pixel.
CopyRead ReadIntoLevel(GLContext* gc, TextureObject* t, int32_t level, GLint x, GLint y, GLsizei width,
                       GLsizei height, int32_t skipPixels, int32_t skipRows) {
    PixelSpanInfo span{};
    InitReadFramebufferSpan(gc, &span, x, y, width, height);
    span.ZoomY = 1.0f;
    // Clipping moves the destination skips, so the layout follows it.
    span.Dst.SkipPixels = skipPixels;
    span.Dst.SkipRows = skipRows;
    if (!ClipReadPixelsRect(gc, &span)) return CopyRead::Empty;
    if (!DescribeLevelDestination(gc, &span, t, level, span.Dst.SkipPixels, span.Dst.SkipRows) ||
        !InitPackSpan(gc, &span))
        return CopyRead::Read;
    BufferControl& control = gc->BufferControl;
    // The flags are read once, so the begin and end calls get the same mask even if the field
    // changes in between.
    const uint32_t mask = control.LockFlags;
    if (control.BeginAccessProc && !control.BeginAccessProc(gc, mask)) return CopyRead::Read;
    if (gc->Procs.BeginDirectAccessProc) gc->Procs.BeginDirectAccessProc(gc, (mask & 0x20) ? 4 : 0, 1);
    // Flushing and waiting come before CopyImage, so that drawing already queued is finished when
    // the pixels are read.
    if (gc->Procs.FlushProc) gc->Procs.FlushProc(gc);
    if (gc->Procs.WaitIdleProc) gc->Procs.WaitIdleProc(gc);
    t->CopyImage(gc, &span, t, level);
    if (gc->Procs.EndDirectAccessProc) gc->Procs.EndDirectAccessProc(gc);
    if (control.EndAccessProc) control.EndAccessProc(gc, mask);
    return CopyRead::Read;
}

void CopyTexImage(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                  GLsizei height, GLint border, int32_t dimension) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    // A copy has no client image, so a fixed format and type go to the shared check. As that
    // format is not a Qarn one, negative levels are refused, and so are colour index internal
    // formats.
    TextureObject* t = CheckTexImageArgs(gc, target, level, internalFormat, border, GL_RGBA, GL_FLOAT, dimension);
    // Proxies and the bare component counts are refused whatever came first.
    if (target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D ||
        (internalFormat >= 1 && internalFormat <= 4)) {
        SetGLError(GL_INVALID_ENUM);
        return;
    }
    if (!t) return;
    const int64_t border2 = 2 * int64_t{border};
    if (!PowerOfTwoOrZero(width - border2) || (dimension == 2 && !PowerOfTwoOrZero(height - border2))) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    if (t->RefCount > 2) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    // A 1-D image with border 1 is stored as three rows: border, texels, border. The single row
    // read below lands on the middle one, because the level description adds the border to the row
    // skip.
    const GLsizei rows = dimension == 2 ? height : static_cast<GLsizei>(border2 + 1);
    if (t->AllocLevel(gc, t, level, internalFormat, width, rows, static_cast<GLsizei>(border2 + 1), border,
                      dimension)) {
        // The given width and height include the border, so the read starts at the level's corner
        // with no skips.
        if (ReadIntoLevel(gc, t, level, x, y, width, dimension == 2 ? height : 1, 0, 0) == CopyRead::Empty) return;
    }
    MarkTextureChanged(gc);
}

void CopyTexSubImage(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                     GLsizei height, int32_t dimension) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    TextureObject* t = CheckTexSubImageArgs(gc, target, level, GL_RGBA, GL_FLOAT, dimension);
    if (!t) return;
    const MipLevel* m = t->Levels[level];
    if (!m->Data) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    if (!SubRectFits(m, xoffset, width, m->Width) || (dimension == 2 && !SubRectFits(m, yoffset, height, m->Height))) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    if (t->RefCount > 2) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    // This comes after the checks, so an empty rectangle with bad arguments still raises its
    // error.
    if (width == 0 || height == 0) return;
    // Offsets count from the first texel inside the border: with border 1, offset -1 is stored row
    // 0. For 1-D the level description adds the border itself.
    const int32_t skipRows = dimension == 2 ? m->Border + yoffset : 0;
    if (ReadIntoLevel(gc, t, level, x, y, width, height, m->Border + xoffset, skipRows) == CopyRead::Read)
        MarkTextureChanged(gc);
}

}  // namespace

extern "C" void STDCALL glCopyTexImage1D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                         GLsizei width, GLint border) {
    CopyTexImage(target, level, internalformat, x, y, width, 1, border, 1);
}

extern "C" void STDCALL glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                         GLsizei width, GLsizei height, GLint border) {
    CopyTexImage(target, level, internalformat, x, y, width, height, border, 2);
}

extern "C" void STDCALL glCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                            GLsizei width) {
    // The 1-D path does not range-check the row offset or height, so 0 and 1 are just fillers.
    CopyTexSubImage(target, level, xoffset, 0, x, y, width, 1, 1);
}

extern "C" void STDCALL glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                            GLint y, GLsizei width, GLsizei height) {
    CopyTexSubImage(target, level, xoffset, yoffset, x, y, width, height, 2);
}
