/*
 * Implements glBitmap and the fast path of glDrawPixels. A bitmap call is checked, its client bits
 * are repacked into tight rows by BitmapProc, and the renderer held in RenderBitmapProc draws them
 * and then moves the raster position. The picker chooses that renderer from the raster flags and
 * buffer layout: a direct one that stores a single precomputed value, or a software one that sends
 * each set bit through the fragment procedure. DrawPixelsFast likewise chooses a direct writer or
 * falls back to DrawPixelsGeneral. Buffer memory is touched only between the begin and end of an
 * access bracket.
 */
#include "texture/bitmaps.h"

#include <initializer_list>

#include "context/dispatch.h"
#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/color_pixels.h"
#include "raster/dither_tables.h"
#include "raster/feedback_select.h"
#include "raster/fill_triangle.h"
#include "raster/fragment_ops.h"
#include "raster/render_access.h"
#include "raster/software_pickers.h"
#include "texture/client_images.h"
#include "texture/draw_pixels.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_rows.h"

namespace {

using color_pixels::ElementAt;
using color_pixels::MergeMasked;
using color_pixels::PackTruncRgb;

// Nothing leaves even the raster position alone, MoveOnly skips the pixels but still advances the
// position, and Draw means the fragment has been filled in.
enum class BitmapStart { Nothing, MoveOnly, Draw };

// What every renderer does first: nothing while the raster position is
// invalid, the feedback token, and in GL_RENDER the fragment: the raster
// colour after texture and fog, and its depth.
BitmapStart BeginBitmap(GLContext* gc, Fragment* fragment) {
    VertexRecord& r = gc->Attrib.Current.RasterPos;
    if (!gc->Attrib.Current.RasterPosValid) return BitmapStart::Nothing;
    if (gc->RenderMode == GL_SELECT) return BitmapStart::MoveOnly;
    if (gc->RenderMode == GL_FEEDBACK) {
        // The token is written before the caller moves the raster position, so it carries the
        // position at which the bitmap would have been drawn.
        FeedbackBitmap(gc, &r);
        return BitmapStart::MoveOnly;
    }
    *fragment = Fragment{};
    // Colour and depth are worked out once here, and every set bit of the bitmap then shares them.
    RasterColorInBufferUnits(gc, fragment->Color);
    ContextProcs& p = gc->Procs;
    if ((gc->Span.RasterModeFlags & RasterTexture) && Present(p.TextureNormalizedProc)) {
        const float q = r.Tex[3];
        p.TextureNormalizedProc(gc, fragment->Color, r.Tex[0] / q, r.Tex[1] / q, 1.0f);
    }
    if ((gc->Attrib.Enable.EnableFlags & EnableFog) && Present(p.FogFragmentProc))
        p.FogFragmentProc(gc, fragment, r.Eye[2]);  // fog follows the eye distance
    fragment->Z = uint32_t(TruncDepth(double(r.Window[2] * gc->Constants.DepthToBufferScale)));
    return BitmapStart::Draw;
}

// Callers must read the origin first, since this changes the position that BitmapOrigin starts
// from. With YDirection -1 and YMove 10, Window[1] falls by 10.
void MoveRaster(GLContext* gc, const BitmapRecord* bitmap) {
    VertexRecord& r = gc->Attrib.Current.RasterPos;
    r.Window[0] = r.Window[0] + bitmap->XMove;
    r.Window[1] = r.Window[1] + float(gc->YDirection) * bitmap->YMove;
}

// The window pixel of the bitmap's first bit.
void BitmapOrigin(const GLContext* gc, const BitmapRecord* bitmap, int64_t* x, int64_t* y) {
    const VertexRecord& r = gc->Attrib.Current.RasterPos;
    *x = SaturatingTruncToInt32(r.Window[0] - bitmap->XOrig);
    *y = SaturatingTruncToInt32(r.Window[1] - float(gc->YDirection) * bitmap->YOrig);
}

// The most significant bit is the leftmost pixel: column 10 is in byte 1 under the mask 0x80 >> 2,
// which is 0x20.
bool BitSet(const uint8_t* row, int64_t column) { return (row[column >> 3] & (0x80u >> (column & 7))) != 0; }

// Render access, the chip drained and the buffers mapped; false when
// refused.
bool BeginBitmapWrites(GLContext* gc) {
    // A refusal returns before anything has been opened, so EndBitmapWrites must be called only
    // after this function returned true.
    if (!BeginRenderAccessBracket(gc)) return false;
    ContextProcs& p = gc->Procs;
    if (Present(p.FlushProc)) p.FlushProc(gc);
    if (Present(p.WaitIdleProc)) p.WaitIdleProc(gc);
    if (Present(p.BeginDirectAccessProc)) p.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
    return true;
}

void EndBitmapWrites(GLContext* gc) {
    // Closes in the reverse order of opening: direct access ends while the render access bracket
    // is still held.
    if (Present(gc->Procs.EndDirectAccessProc)) gc->Procs.EndDirectAccessProc(gc);
    EndRenderAccessBracket(gc);
}

// The bitmap's rows and columns inside the clip box: rows skipped at the
// start in the direction of YDirection, then n of them; columns likewise.
struct BitmapWindow {
    int64_t SkipRows, Rows, SkipColumns, Columns;
};

// The box holds its low edges inclusive and its high edges exclusive. Rows or Columns come out
// zero or negative when nothing is visible, so callers must test for that or loop in a way that
// runs zero times.
BitmapWindow ClipBitmap(const GLContext* gc, int64_t x0, int64_t y0, int64_t width, int64_t height) {
    const int32_t* box = gc->ClipBox;
    BitmapWindow w{};
    if (gc->YDirection >= 0) {
        // Rows go up from y0. With y0 = -3, height 10 and a box from 0 to 5, three rows are
        // skipped, the room is 5, and 5 of the remaining 7 rows are drawn.
        w.SkipRows = y0 < box[1] ? box[1] - y0 : 0;
        const int64_t room = box[3] - (y0 + w.SkipRows);
        w.Rows = height - w.SkipRows < room ? height - w.SkipRows : room;
    } else {
        // Rows go down from y0, so the first usable row is box[3] - 1. With y0 = 12, height 8 and
        // a box from 0 to 10, three rows are skipped and the other 5 land on y = 9 down to 5.
        w.SkipRows = y0 >= box[3] ? y0 - (box[3] - 1) : 0;
        const int64_t room = (y0 - w.SkipRows) - box[1] + 1;
        w.Rows = height - w.SkipRows < room ? height - w.SkipRows : room;
    }
    w.SkipColumns = x0 < box[0] ? box[0] - x0 : 0;
    const int64_t room = box[2] - (x0 + w.SkipColumns);
    w.Columns = width - w.SkipColumns < room ? width - w.SkipColumns : room;
    return w;
}

// One precomputed pixel written wherever a bit is set, straight into the
// draw buffer.
template <typename Word>
void RenderBitmapDirect(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* bits,
                        uint32_t (*pixel)(const ColorBuffer*, const Fragment&)) {
    Fragment f;
    const BitmapStart start = BeginBitmap(gc, &f);
    if (start == BitmapStart::Nothing) return;
    int64_t x0, y0;
    BitmapOrigin(gc, bitmap, &x0, &y0);
    // The position moves as soon as the origin has been read, so that each later return, whether
    // for an empty bitmap, a clipped one or refused access, still leaves it advanced.
    MoveRaster(gc, bitmap);
    if (start != BitmapStart::Draw || !bits || bitmap->Width <= 0 || bitmap->Height <= 0) return;
    ColorBuffer* buffer = gc->DrawColorBuffer;
    if (!buffer) return;
    const BitmapWindow w = ClipBitmap(gc, x0, y0, bitmap->Width, bitmap->Height);
    if (w.Rows <= 0 || w.Columns <= 0) return;
    // One conversion serves the whole bitmap, which is valid only because the picker rules out the
    // raster flags that would make the value vary by pixel.
    const uint32_t value = pixel(buffer, f);
    // Rows are tightly packed, as BitmapProc leaves them: a width of 10 takes 2 bytes.
    const size_t rowBytes = (size_t(bitmap->Width) + 7) / 8;
    if (!BeginBitmapWrites(gc)) return;
    CheckClipBoxInside(gc, &buffer->Base);
    const int32_t yStep = gc->YDirection >= 0 ? 1 : -1;
    for (int64_t r = 0; r < w.Rows; ++r) {
        // Skipped rows still occupy memory in the packed bits, so the source index counts them,
        // and so does y below.
        const uint8_t* row = bits + size_t(w.SkipRows + r) * rowBytes;
        const int32_t y = int32_t(y0 + (w.SkipRows + r) * yStep);
        for (int64_t c = w.SkipColumns; c < w.SkipColumns + w.Columns; ++c) {
            if (!BitSet(row, c)) continue;
            // The narrowing of x0 + c is exact because clipping has already brought the sum inside
            // the box.
            Word* at = ElementAt<Word>(buffer, int32_t(x0 + c), y);
            *at = Word(MergeMasked(*at, value, buffer->WriteMask));
        }
    }
    EndBitmapWrites(gc);
}

// As the 16-bit store rounds a colour without dither.
uint32_t Pixel16(const ColorBuffer* buffer, const Fragment& f) { return PackTruncRgb(buffer, f.Color, 0.5f); }

// As the index store rounds an index.
uint32_t PixelIndex8(const ColorBuffer*, const Fragment& f) {
    // Adding a half before truncating rounds to the nearest index: 6.6 becomes 7.1 and is stored
    // as 7.
    return uint32_t(TruncToInt32(double(f.Color[0] + 0.5f)));
}

// The fast renderers and writers replace fragments only where nothing
// between a fragment and its store could change it, and only for a single
// draw buffer that has memory.
bool DrawsOneBuffer(const GLContext* gc) {
    // The null test comes first because callers read the element size or base address through this
    // pointer once the function has returned true.
    const ColorBuffer* buffer = gc->DrawColorBuffer;
    return buffer && gc->Attrib.Color.DrawBuffer != GL_NONE && !gc->BufferControl.DrawBothBuffers;
}

// --- glDrawPixels direct writers ---

bool ExactlyOne(float z) { return z == 1.0f || z == -1.0f; }

// Decides whether client bytes can go to the buffer with no per-pixel work beyond table lookup,
// alpha test, dither and write mask. Any other state makes DrawPixelsFast use the general path.
bool DirectWritersApply(const GLContext* gc, GLenum type) {
    if (type != GL_UNSIGNED_BYTE) return false;
    if (gc->Span.RasterModeFlags & 0x6009BCu) return false;
    if (gc->Attrib.Enable.EnableFlags & EnableFog) return false;
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    // A zoom of 1 or -1 maps each source pixel to exactly one destination pixel; the sign only
    // changes the direction of the steps. A zoom of 2 would need pixels repeated, which DirectRows
    // does not do.
    if (!ExactlyOne(t.ZoomX) || !ExactlyOne(t.ZoomY) || t.MapColor) return false;
    // The writers apply no bias, scale, shift or offset, so each of these must have its neutral
    // value.
    for (float bias : {t.RedBias, t.GreenBias, t.BlueBias, t.AlphaBias})
        if (bias != 0.0f) return false;
    for (float scale : {t.RedScale, t.GreenScale, t.BlueScale, t.AlphaScale})
        if (scale != 1.0f) return false;
    if (t.IndexOffset != 0 || t.IndexShift != 0) return false;
    if (!DrawsOneBuffer(gc) || !gc->DrawColorBuffer->Base.BufferBaseAddress) return false;
    // The colour writers index these tables without testing them, so one missing table rules out
    // the direct path.
    for (const float* table : gc->PixelPath.ColorRangeTables)
        if (!table) return false;
    return true;
}

// Source groups left to right, destination rows from FirstRow by YStep and
// columns from FirstColumn by XStep.
template <typename Word, typename Pixel>
void DirectRows(GLContext* gc, PixelSpanInfo* span, Pixel pixel) {
    ColorBuffer* buffer = gc->DrawColorBuffer;
    CheckClipBoxInside(gc, &buffer->Base);
    // Each loop is bounded by the smaller of two counts, so a Height of 8 with Rows of 5 handles 5
    // rows.
    const int32_t rows = span->Height < span->Rows ? span->Height : span->Rows;
    const int32_t columns = span->Width < span->Columns ? span->Width : span->Columns;
    const int32_t groupBytes = span->Src.GroupBytes;
    const uint8_t* row = static_cast<const uint8_t*>(span->Src.Row);
    // The source always advances by RowStride, whichever way YStep moves through the destination.
    for (int32_t r = 0; r < rows; ++r, row += span->Src.RowStride) {
        const int32_t y = span->FirstRow + r * span->YStep;
        int32_t x = span->FirstColumn;
        for (int32_t i = 0; i < columns; ++i, x += span->XStep) {
            Word* at = ElementAt<Word>(buffer, x, y);
            // The pixel function gets the address of the whole group, so with 3-byte groups source
            // pixel 4 starts at byte 12. It also gets x and y, which only the dithering writer
            // needs.
            pixel(row + size_t(i) * groupBytes, x, y, at, buffer);
        }
    }
}

// The colour of bytes r, g, b in buffer units, as the general path sees it.
void RangeColor(const GLContext* gc, const uint8_t* rgb, float* color) {
    float* const* tables = gc->PixelPath.ColorRangeTables;
    for (int c = 0; c < 3; ++c) color[c] = tables[c][rgb[c]];
    // An RGB group has no alpha byte, so alpha takes the table entry for 255, the highest byte
    // value.
    color[3] = tables[3][255];
}

// Byte positions of red, green, blue and alpha in a four-byte group.
struct ChannelOrder {
    int R, G, B, A;
};

// Also serves as a test of the format: false means that the group is not one of the three
// four-byte layouts, and the order is left unset.
bool OrderOf(GLenum format, ChannelOrder* order) {
    switch (format) {
        case GL_RGBA: *order = {0, 1, 2, 3}; return true;
        // Blue comes first in memory here, so red is read from byte 2 and blue from byte 0.
        case GL_BGRA_EXT: *order = {2, 1, 0, 3}; return true;
        case GL_ABGR_EXT: *order = {3, 2, 1, 0}; return true;
        default: return false;
    }
}

}  // namespace

// Stores the index byte unconverted, changing only the bits that the write mask allows.
void DrawPixelsIndex8(GLContext* gc, PixelSpanInfo* span) {
    DirectRows<uint8_t>(gc, span, [](const uint8_t* g, int32_t, int32_t, uint8_t* at, ColorBuffer* buffer) {
        *at = uint8_t(MergeMasked(*at, g[0], buffer->WriteMask));
    });
}

void DrawPixelsRGBTo16(GLContext* gc, PixelSpanInfo* span) {
    DirectRows<uint16_t>(gc, span, [gc](const uint8_t* g, int32_t, int32_t, uint16_t* at, ColorBuffer* buffer) {
        float color[4];
        RangeColor(gc, g, color);
        *at = uint16_t(MergeMasked(*at, PackTruncRgb(buffer, color, 0.5f), buffer->WriteMask));
    });
}

void DrawPixelsRGBTo16Dither(GLContext* gc, PixelSpanInfo* span) {
    DirectRows<uint16_t>(gc, span, [gc](const uint8_t* g, int32_t x, int32_t y, uint16_t* at, ColorBuffer* buffer) {
        float color[4];
        RangeColor(gc, g, color);
        // The offset depends on the window position and takes the place of the fixed 0.5 used by
        // the undithered writers, so equal colours can round differently at neighbouring pixels.
        const uint32_t s = PackTruncRgb(buffer, color, DitherTruncOffset(x, y));
        *at = uint16_t(MergeMasked(*at, s, buffer->WriteMask));
    });
}

void DrawPixelsRGBATo16(GLContext* gc, PixelSpanInfo* span) {
    ChannelOrder order;
    // DrawPixelsFast picks this writer only for formats that OrderOf accepts, so the lookup is
    // repeated here just to get the byte positions.
    if (!OrderOf(span->Src.Format, &order)) return;
    const uint8_t* alphaTable = gc->FrontBuffer.AlphaTestTable;
    if (!alphaTable) return;
    float* const* tables = gc->PixelPath.ColorRangeTables;
    DirectRows<uint16_t>(gc, span, [&](const uint8_t* g, int32_t, int32_t, uint16_t* at, ColorBuffer* buffer) {
        const float color[4] = {tables[0][g[order.R]], tables[1][g[order.G]], tables[2][g[order.B]],
                                tables[3][g[order.A]]};
        // The test uses alpha after its table lookup, not the raw client byte. A zero entry
        // rejects the pixel and leaves the buffer as it was.
        if (!alphaTable[AlphaTestEntry(gc, color[3])]) return;
        *at = uint16_t(MergeMasked(*at, PackTruncRgb(buffer, color, 0.5f), buffer->WriteMask));
    });
}

void DrawPixelsFast(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels,
                    uint8_t preUnpacked) {
    // Checked before any access is requested, so a visual without stencil gets the error and no
    // buffer is locked.
    if (format == GL_STENCIL_INDEX && !gc->Visual.HasStencil) {
        RecordPixelError(gc, GL_INVALID_OPERATION);
        return;
    }
    // Depth and stencil images write to buffers that the current state may not otherwise need, so
    // their bits are added before access is requested.
    uint32_t mask = gc->BufferControl.NeededLockMask;
    if (format == GL_DEPTH_COMPONENT) mask |= BufferMaskDepth;
    if (format == GL_STENCIL_INDEX) mask |= BufferMaskStencil;
    PixelAccess access(gc, mask, 0);
    if (!access.Granted()) return;
    // Also guards the code below, which reads DrawColorBuffer without a null test.
    if (!DirectWritersApply(gc, type)) {
        DrawPixelsGeneral(gc, width, height, format, type, pixels, preUnpacked);
        return;
    }
    void (*writer)(GLContext*, PixelSpanInfo*) = nullptr;
    const uint32_t flags = gc->Span.RasterModeFlags;
    const uint32_t elementSize = gc->DrawColorBuffer->Base.BufferElementSize;
    if (gc->Visual.IndexMode) {
        if (elementSize == 1 && format == GL_COLOR_INDEX) writer = DrawPixelsIndex8;
    } else if (elementSize == 2) {
        ChannelOrder order;
        // Dither combined with alpha test has no direct writer, so that case leaves the writer
        // null and goes to the general path.
        if (flags & RasterDither) {
            if (format == GL_RGB && !(flags & RasterAlphaTest)) writer = DrawPixelsRGBTo16Dither;
        } else if (flags & RasterAlphaTest) {
            // The order is needed only as an argument here; the call is made to find out whether
            // the format is supported.
            if (OrderOf(format, &order)) writer = DrawPixelsRGBATo16;
        } else if (format == GL_RGB) {
            writer = DrawPixelsRGBTo16;
        }
    }
    if (!writer) {
        DrawPixelsGeneral(gc, width, height, format, type, pixels, preUnpacked);
        return;
    }
    if (width <= 0 || height <= 0) return;
    PixelSpanInfo span = {};
    // The order matters: the span is described first, then the unpack state is applied, then the
    // rectangle is clipped, and only then is the source prepared for the writer. Nothing is
    // written if either of the last two steps returns false.
    InitDrawPixelsSpan(gc, &span, width, height, format, type, pixels);
    SetupUnpackState(gc, &span, preUnpacked);
    if (!ClipDrawPixelsRect(gc, &span)) return;
    if (!InitUnpackSpan(gc, &span)) return;
    writer(gc, &span);
}

void RenderBitmapSoft(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* bits) {
    Fragment f;
    const BitmapStart start = BeginBitmap(gc, &f);
    if (start == BitmapStart::Nothing) return;
    // Access is requested last, so an empty or undrawable bitmap never opens the bracket. If it is
    // refused, control still reaches the raster move at the end.
    if (start == BitmapStart::Draw && bits && bitmap->Width > 0 && bitmap->Height > 0 && BeginBitmapWrites(gc)) {
        int64_t x0, y0;
        BitmapOrigin(gc, bitmap, &x0, &y0);
        const BitmapWindow w = ClipBitmap(gc, x0, y0, bitmap->Width, bitmap->Height);
        const FragmentProcType proc = ClippedFragmentProc(gc);
        const size_t rowBytes = (size_t(bitmap->Width) + 7) / 8;
        const int32_t yStep = gc->YDirection >= 0 ? 1 : -1;
        // The procedure is tested in the loop condition rather than by an early return, so that
        // the bracket is closed and the position moved even when there is none.
        for (int64_t r = 0; Present(proc) && r < w.Rows; ++r) {
            const uint8_t* row = bits + size_t(w.SkipRows + r) * rowBytes;
            const int32_t y = int32_t(y0 + (w.SkipRows + r) * yStep);
            for (int64_t c = w.SkipColumns; c < w.SkipColumns + w.Columns; ++c) {
                if (!BitSet(row, c)) continue;
                Fragment one = f;  // a store may scribble on its argument
                one.X = int32_t(x0 + c);
                one.Y = y;
                proc(gc->DrawColorBuffer, &one);
            }
        }
        EndBitmapWrites(gc);
    }
    // Comes after drawing because BitmapOrigin reads the raster position inside the block above.
    MoveRaster(gc, bitmap);
}

void BitmapProcKind2(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* bits) {
    RenderBitmapDirect<uint16_t>(gc, bitmap, bits, Pixel16);
}

void BitmapProcKind1(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* bits) {
    RenderBitmapDirect<uint8_t>(gc, bitmap, bits, PixelIndex8);
}

void PickBitmapProc(GLContext* gc) {
    const uint32_t flags = gc->Span.RasterModeFlags;
    // Any flag in this mask, dither included, means that a fixed value per bitmap is not enough,
    // so the choice passes to the software picker. It does so too when the buffer layout matches
    // neither direct renderer.
    if (!(flags & (0x600BB4u | RasterDither)) && DrawsOneBuffer(gc)) {
        const uint32_t elementSize = gc->DrawColorBuffer->Base.BufferElementSize;
        if (gc->Visual.RgbaMode && elementSize == 2) {
            gc->Procs.RenderBitmapProc = BitmapProcKind2;
            return;
        }
        if (gc->Visual.IndexMode && elementSize == 1) {
            gc->Procs.RenderBitmapProc = BitmapProcKind1;
            return;
        }
    }
    PickSoftwareBitmapProc(gc);
}

void BitmapProc(GLContext* gc, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                GLfloat ymove, const GLubyte* bitmap) {
    const BitmapRecord record = {width, height, xorig, yorig, xmove, ymove};
    const auto render = gc->Procs.RenderBitmapProc;
    if (!Present(render)) return;
    // An empty or null bitmap is still passed to the renderer, because the raster position must
    // move by the given amounts.
    if (width <= 0 || height <= 0 || !bitmap) {
        render(gc, &record, nullptr);
        return;
    }
    const int64_t bytes = ImageSize(width, height, GL_COLOR_INDEX, GL_BITMAP);
    void* packed = nullptr;
    // The size limit also catches the saturated value that ImageSize returns for a product too
    // large for 64 bits.
    if (bytes > 0 && bytes <= int64_t(INT32_MAX) && gc->Services.Alloc) packed = gc->Services.Alloc(gc, size_t(bytes));
    // Without the buffer nothing is drawn, but the raster position moves.
    if (!packed || !PackImageFromClient2D(gc, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, packed)) {
        // Only a missing buffer is reported here, since a failed repack has already recorded its
        // own error.
        if (!packed) RecordPixelError(gc, GL_OUT_OF_MEMORY);
        render(gc, &record, nullptr);
        if (packed && gc->Services.Free) gc->Services.Free(gc, packed);
        return;
    }
    // The renderer must finish with the packed bits before it returns, because they are freed
    // straight afterwards.
    render(gc, &record, static_cast<const uint8_t*>(packed));
    if (gc->Services.Free) gc->Services.Free(gc, packed);
}

// The software renderer is the starting choice and works without the picker having run;
// PickBitmapProc can replace it later.
void InstallBitmapProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    p.BitmapEntryProc = BitmapProc;
    p.BitmapPicker = PickBitmapProc;
    p.RenderBitmapProc = RenderBitmapSoft;
    p.DrawPixelsProc = DrawPixelsFast;
}

extern "C" void STDCALL glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                                 GLfloat ymove, const GLubyte* bitmap) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    // State is waiting to be validated. BeginMode is cleared before the call is dispatched again,
    // so the second pass does not take this branch.
    if (gc->BeginMode == 2) {
        if (Present(gc->Procs.ValidateProc)) gc->Procs.ValidateProc(gc);
        gc->BeginMode = 0;
        DispatchBitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
        return;
    }
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    // Only negative sizes are errors. Zero passes on, draws nothing and still moves the raster
    // position.
    if (width < 0 || height < 0) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    if (gc->Procs.BitmapEntryProc) gc->Procs.BitmapEntryProc(gc, width, height, xorig, yorig, xmove, ymove, bitmap);
}
