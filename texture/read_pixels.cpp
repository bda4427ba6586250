/*
 * Copies a rectangle of the frame buffer to client memory, with one span record carrying the state
 * from step to step. ReadPixelsGeneral fills the record, clips it to the window, completes the
 * pack layout, obtains buffer access, picks the modifier chain and runs the row loop, stopping at
 * the first step that fails. Clipping has to come before InitPackSpan, since it changes the skips,
 * width and height from which that layout is computed. Window coordinates stay in 64-bit integers
 * until clipping is done and are stored as floats afterwards.
 */
#include "texture/read_pixels.h"

#include "include/gl_enums.h"
#include "texture/pixel_rows.h"

namespace {

// Adds to a skip word; a total past the int range cannot address memory.
bool AddSkip(GLContext* gc, int32_t* skip, int64_t d) {
    // The sum is formed in 64 bits so that it cannot wrap, and the skip word is left alone when
    // the total does not fit.
    const int64_t total = int64_t(*skip) + d;
    if (total > INT32_MAX) {
        RecordPixelError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    *skip = int32_t(total);
    return true;
}

uint32_t ReadAccessMask(const GLContext* gc, GLenum format) {
    if (format == GL_DEPTH_COMPONENT) return BufferMaskDepth;
    if (format == GL_STENCIL_INDEX) return BufferMaskStencil;
    return gc->BufferControl.LockFlags;
}

// One row: the reader fills the first buffer (or the client row when no
// stage follows), the chain ends in the client row. Rows wider than the
// span buffers are read a piece at a time.
void ReadOneRow(GLContext* gc, PixelSpanInfo* span, PixelRowBuffers& buffers) {
    const int32_t n = span->ModifierCount;
    const int32_t width = span->Width;
    const float readX = span->ReadX;
    // A row of 5000 pixels is read as 2048, 2048 and 904. Since 2048 is a multiple of 8, each
    // piece of a bitmap starts on a whole byte, the second one 256 bytes in.
    for (int32_t done = 0; done < width; done += PixelSpanMaxGroups) {
        const int32_t piece = width - done < PixelSpanMaxGroups ? width - done : PixelSpanMaxGroups;
        uint8_t* out = static_cast<uint8_t*>(const_cast<void*>(span->Dst.Row));
        out += span->Dst.Type == GL_BITMAP ? ptrdiff_t(done / 8) : ptrdiff_t(done) * span->Dst.GroupBytes;
        // The stages take width and position from the span, so both describe the current piece
        // during the loop. They are restored afterwards, or the next row would start from the last
        // piece's values.
        span->Width = piece;
        span->ReadX = readX + float(done);
        void* first = n == 0 ? static_cast<void*>(out) : buffers.Row(0);
        if (span->Reader) span->Reader(gc, span, first);
        RunChainRow(gc, span, 0, n, first, out, buffers.Row(1), buffers.Row(2), piece, piece);
    }
    span->Width = width;
    span->ReadX = readX;
}

void ReadRows(GLContext* gc, PixelSpanInfo* span) {
    if (span->Width <= 0 || span->Height <= 0) return;
    PixelRowBuffers buffers(gc, 0, 0, 3);
    for (int32_t row = 0; row < span->Height; ++row) {
        ReadOneRow(gc, span, buffers);
        span->Dst.Row = static_cast<const uint8_t*>(span->Dst.Row) + span->Dst.RowStride;
        span->ReadY += float(gc->YDirection < 0 ? -1 : 1);
    }
}

}  // namespace

ReadOrigin ReadWindowOrigin(const GLContext* gc, GLint x, GLint y) {
    const ContextConstants& k = gc->Constants;
    ReadOrigin o;
    o.X = int64_t(k.WindowBiasX) + x;
    // On an inverted drawable y counts up from the bottom edge: with a height of 100 and no bias,
    // y 0 becomes row 99. The 64-bit sums keep extreme arguments from overflowing.
    o.Y = gc->YInverted ? int64_t(k.WindowBiasY) + k.WindowHeight - int64_t(y) - 1 : int64_t(k.WindowBiasY) + y;
    return o;
}

void SetReadPosition(const GLContext* gc, PixelSpanInfo* span, GLint x, GLint y) {
    const ReadOrigin o = ReadWindowOrigin(gc, x, y);
    span->ReadX = float(o.X);
    span->ReadY = float(o.Y);
}

void InitReadPixelsSpan(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, void* pixels) {
    SetReadPosition(gc, span, x, y);
    span->Width = width;
    span->Height = height;
    span->ImageDepth = 1;
    span->Dst.Format = format;
    span->Dst.Type = type;
    span->Dst.Data = pixels;
    span->ZoomX = 1.0f;
    span->X = 0.0f;
    // The pack state may be copied only after Width is set, and it is taken here with the full
    // width, before clipping narrows it.
    SetupPackState(gc, span);
    SetFramebufferSource(gc, span);
}

void SetFramebufferSource(const GLContext* gc, PixelSpanInfo* span) {
    PixelSpanLayout& src = span->Src;
    src.Format = gc->Visual.RgbaMode ? GL_RGBA : GL_COLOR_INDEX;
    src.Type = GL_FLOAT;
    src.ComponentBytes = 4;
    src.SwapBytes = 0;
    src.InPlace = 0;
    src.Data = nullptr;
}

// Pixels cut at the starting edges are added to the skips, so the rest keep their place in the
// client image; cuts at the far edges only shrink the size. Starting 3 left of the window with
// width 10 gives skip 3 and width 7.
bool ClipReadWindowRect(GLContext* gc, PixelSpanInfo* span, ReadOrigin origin) {
    const ContextConstants& k = gc->Constants;
    const int64_t x = origin.X, y = origin.Y;
    int64_t w = span->Width, h = span->Height;
    if (w < 0 || h < 0) return false;
    const int64_t right = x + w;
    // One row past the last, in reading direction. Inverted reads go downwards: from row 4 with
    // height 10 this is -6, and with ymin 0 the test below removes 5 rows, leaving 4 to 0.
    const int64_t far = gc->YInverted ? y - h : y + h;
    const int64_t xmin = k.WindowBiasX, xmax = xmin + k.WindowWidth;
    const int64_t ymin = k.WindowBiasY, ymax = ymin + k.WindowHeight;
    int64_t readX = x, readY = y;
    int64_t skipPixels = 0, skipRows = 0;
    if (x < xmin) {
        const int64_t d = xmin - x;
        if (w < d) return false;
        w -= d;
        skipPixels = d;
        readX = xmin;
    }
    if (right > xmax) {
        if (right - xmax > w) return false;
        w -= right - xmax;
    }
    if (gc->YInverted) {
        if (y >= ymax) {
            const int64_t d = y - ymax + 1;
            if (h < d) return false;
            h -= d;
            skipRows = d;
            readY = ymax - 1;
        }
        if (far < ymin - 1) {
            if (ymin - far - 1 > h) return false;
            h -= ymin - far - 1;
        }
    } else {
        if (y < ymin) {
            const int64_t d = ymin - y;
            if (h < d) return false;
            h -= d;
            skipRows = d;
            readY = ymin;
        }
        if (far > ymax) {
            if (far - ymax > h) return false;
            h -= far - ymax;
        }
    }
    if (!AddSkip(gc, &span->Dst.SkipPixels, skipPixels) || !AddSkip(gc, &span->Dst.SkipRows, skipRows)) return false;
    span->ReadX = float(readX);
    span->ReadY = float(readY);
    span->Width = int32_t(w);
    span->Height = int32_t(h);
    return true;
}

bool ClipReadPixelsRect(GLContext* gc, PixelSpanInfo* span) {
    // Takes the origin back from the span's floats, which hold whole numbers exactly only up to
    // 16777216. ReadPixelsGeneral passes the integer origin to the clipper directly.
    return ClipReadWindowRect(gc, span, {SaturatingTruncToInt32(span->ReadX), SaturatingTruncToInt32(span->ReadY)});
}

void ReadPixelsRowLoop0(GLContext* gc, PixelSpanInfo* span) { ReadRows(gc, span); }
void ReadPixelsRowLoop1(GLContext* gc, PixelSpanInfo* span) { ReadRows(gc, span); }
void ReadPixelsRowLoop2(GLContext* gc, PixelSpanInfo* span) { ReadRows(gc, span); }
void ReadPixelsRowLoop3(GLContext* gc, PixelSpanInfo* span) { ReadRows(gc, span); }

void ReadPixelsRowLoop(GLContext* gc, PixelSpanInfo* span) {
    static constexpr PixelLoopMember members[4] = {ReadPixelsRowLoop0, ReadPixelsRowLoop1, ReadPixelsRowLoop2, ReadPixelsRowLoop3};
    RunLoopMember(gc, span, members);
}

void ReadPixelsGeneral(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       void* pixels) {
    if ((format == GL_DEPTH_COMPONENT && !gc->Visual.HasDepth) ||
        (format == GL_STENCIL_INDEX && !gc->Visual.HasStencil)) {
        RecordPixelError(gc, GL_INVALID_OPERATION);
        return;
    }
    PixelSpanInfo span = {};
    InitReadPixelsSpan(gc, &span, x, y, width, height, format, type, pixels);
    if (!ClipReadWindowRect(gc, &span, ReadWindowOrigin(gc, x, y))) return;
    // A rectangle that only touches the window passes the clip with a size of 0 and ends here,
    // before any access is requested.
    if (span.Width == 0 || span.Height == 0) return;
    if (!InitPackSpan(gc, &span)) return;
    const uint32_t mask = ReadAccessMask(gc, format);
    PixelAccess access(gc, mask, 1);
    if (!access.Granted()) return;
    PixelOpRequest request = TransferRequest(PixelEndFramebuffer, PixelEndMemory, PixelOpReadPixels);
    // The picker appends at Modifiers[ModifierCount], so the count has to be 0 before it runs. The
    // reader comes back in the request and must be moved to the span.
    span.ModifierCount = 0;
    if (!PickSpanModifiers(gc, &span, &request)) return;
    span.Reader = request.ReaderOut;
    ReadPixelsRowLoop(gc, &span);
}
