/*
 * Draws an image from client memory at the raster position. DrawPixelsGeneral fills one starting
 * span, then for each piece of the clip box takes a copy, clips it, sets up unpacking, picks the
 * conversion chain and runs the row loop. ClipDrawRectToBox leaves X and Y biased by nearly half a
 * pixel, and both BuildZoomRuns and the row walk count on that bias when they truncate, so the
 * clip has to come before either. DrawRows owns the row buffers and the run table storage for one
 * piece.
 */
#include "texture/draw_pixels.h"

#include <cmath>

#include "context/float_bits.h"
#include "include/gl_enums.h"
#include "raster/fill_triangle.h"
#include "texture/pixel_rows.h"
#include "texture/span_modifiers.h"

namespace {

float Trunc(float v) { return std::trunc(v); }

// One axis of the clip: the destination pixels kept and the source groups
// (or rows) skipped at the start and left.
struct AxisClip {
    // With a negative zoom First is the highest index and End lies one below the lowest, so Count
    // is a positive number in both directions.
    int32_t First;  // first destination column or row
    int32_t End;    // one past the last, in the direction of the zoom
    int32_t Count;  // destination columns or rows
    int32_t Skip;   // source groups or rows skipped at the start
    int32_t Left;   // source groups or rows left
    float Start;    // X or Y: where the first kept source group begins
};

// lo and hi: the centres of the first and last pixels inside the box (hi
// nudged inside by the epsilon); start the raster coordinate; n the sources.
bool ClipAxis(float hm, float lo, float hi, float start, int32_t n, float zoom, AxisClip* out) {
    const float end = start + float(n) * zoom;
    if (zoom > 0.0f) {
        // Adding hm and truncating gives the first pixel whose centre is not before start: 10.2
        // gives 10 (centre 10.5), 10.7 gives 11 (centre 11.5).
        if (lo < start) lo = Trunc(start + hm) + 0.5f;
        // Whole source groups before the first centre are dropped. With start 0, zoom 2, ten
        // groups and a box from 5 to 12, lo is 5.5, skip is 2, cut is 4, and the four groups left
        // cover columns 5 to 11.
        const int32_t skip = SaturatingTruncToInt32((lo - start) / zoom);
        if (n <= skip) return false;
        n -= skip;
        out->First = SaturatingTruncToInt32(lo);
        out->Skip = skip;
        // The hm bias stays in Start, so later code finds a group's first column by truncation
        // alone.
        out->Start = start + float(skip) * zoom + hm;
        if (hi > end) hi = Trunc(end + hm) - hm;
        const int32_t cut = SaturatingTruncToInt32((end - hi) / zoom);
        if (n <= cut) return false;
        n -= cut;
        out->End = SaturatingTruncToInt32(hi) + 1;
        out->Count = out->End - out->First;
    } else {
        if (hi > start) hi = Trunc(start + hm) - hm;
        const int32_t skip = SaturatingTruncToInt32((hi - start) / zoom);
        if (n <= skip) return false;
        n -= skip;
        out->First = SaturatingTruncToInt32(hi);
        out->Skip = skip;
        // Towards lower indexes a group starts at the last pixel whose centre lies before its
        // edge, hence the 1 taken off: an edge at 10.2 gives about 9.7, so column 9.
        out->Start = start + float(skip) * zoom + hm - 1.0f;
        if (lo < end) lo = Trunc(end + hm) + 0.5f;
        const int32_t cut = SaturatingTruncToInt32((end - lo) / zoom);
        if (n <= cut) return false;
        n -= cut;
        out->End = SaturatingTruncToInt32(lo) - 1;
        out->Count = out->First - out->End;
    }
    out->Left = n;
    return true;
}

// The sum is made in 64 bits so that one too large for int32_t is caught; the error is then
// recorded and the skip word keeps its old value.
bool AddSkip(GLContext* gc, int32_t* skip, int32_t d) {
    const int64_t total = int64_t(*skip) + d;
    if (total > INT32_MAX || total < 0) {
        RecordPixelError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    *skip = int32_t(total);
    return true;
}

// ClipAxis divides by the zoom, so a zero, infinite or NaN zoom has to be turned away first.
bool FiniteNonZero(float zoom) { return std::isfinite(zoom) && !IsZero(zoom); }

// Draws a set-up span whose chain was picked: the run table, then the rows.
void DrawRows(GLContext* gc, PixelSpanInfo* span) {
    if (span->Width <= 0 || span->Height <= 0 || span->Columns <= 0 || span->Rows <= 0) return;
    PixelRowBuffers buffers(gc, 0, 0, 2);
    const int32_t laterWidth = PrepareDrawRuns(gc, span, buffers.Runs(), int32_t(buffers.RunCapacity()));
    const int32_t n = span->ModifierCount;
    const ptrdiff_t stride = span->Src.RowStride;
    // WalkDrawRows converts a row before it passes it, so Src.Row still points at the current row
    // inside the convert lambda.
    WalkDrawRows(
        gc, span, [&] { span->Src.Row = static_cast<const uint8_t*>(span->Src.Row) + stride; },
        [&] {
            return RunChainRow(gc, span, 0, n, span->Src.Row, nullptr, buffers.Row(0), buffers.Row(1), span->Width,
                               laterWidth);
        });
}

}  // namespace

// At a zoom of magnitude 1 or more the row keeps its Width, because columns are repeated later by
// the renderer. A smaller zoom shrinks the row at the first stage, so the later stages work on
// Columns groups.
int32_t PrepareDrawRuns(GLContext* gc, PixelSpanInfo* span, int16_t* runs, int32_t capacity) {
    span->Runs = runs;
    const int32_t entries = BuildZoomRuns(gc, span, capacity);
    const float zx = span->ZoomX;
    if (!(zx > -1.0f && zx < 1.0f)) return span->Width;
    // One group per destination column after the first stage; the renderer
    // never reads past what it left.
    const int32_t kept = entries > 0 ? DecimatedWidth(runs, span->Width) : 0;
    if (kept < span->Columns) {
        // EndColumn moves together with Columns, keeping it exactly Columns steps away from
        // FirstColumn.
        span->Columns = kept;
        span->EndColumn = span->FirstColumn + (span->XStep < 0 ? -kept : kept);
    }
    return span->Columns;
}

void InitDrawPixelsSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* pixels) {
    const VertexRecord& r = gc->Attrib.Current.RasterPos;
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    const ContextConstants& k = gc->Constants;
    span->X = r.Window[0];
    span->Y = r.Window[1];
    span->RasterZ = TruncDepth(double(k.DepthToBufferScale * r.Window[2]));
    const float zx = t.ZoomX;
    span->ZoomX = zx;
    span->XStep = SignedBits(zx) > 0 ? 1 : -1;
    // The sign is kept and a magnitude below 1 is raised to 1: 0.25 gives 1, -0.25 gives -1, and
    // -3 stays -3.
    span->ZoomXMag = std::fabs(zx) >= 1.0f ? zx : (SignedBits(zx) > 0 ? 1.0f : -1.0f);
    float zy = t.ZoomY;
    if (gc->YInverted)
        zy = -zy;
    else
        span->Y = span->Y + k.SubpixelEpsilon;
    span->ZoomY = zy;
    span->YStep = zy > 0.0f ? 1 : -1;
    span->Width = width;
    span->Height = height;
    span->ImageDepth = 1;
    span->Src.Format = format;
    span->Src.Type = type;
    span->Src.Data = pixels;
    PixelSpanLayout& dst = span->Dst;
    dst.Format = format == GL_COLOR_INDEX && gc->Visual.RgbaMode ? GL_RGBA : format;
    dst.Type = GL_FLOAT;
    dst.ComponentBytes = 4;
    dst.SwapBytes = 0;
    dst.Data = nullptr;
}

// Placement and size are written after both axes and the skip words have passed, so a false return
// leaves those fields as they were.
bool ClipDrawRectToBox(GLContext* gc, PixelSpanInfo* span, const int32_t box[4], PixelSpanLayout* skips) {
    const float zx = span->ZoomX, zy = span->ZoomY;
    if (!FiniteNonZero(zx) || !FiniteNonZero(zy)) return false;
    // A raster position moved by bitmaps can be anything a float holds.
    if (!std::isfinite(span->X) || !std::isfinite(span->Y)) return false;
    if (span->Width <= 0 || span->Height <= 0) return false;
    const float hm = gc->Constants.HalfMinusEpsilon;
    AxisClip x, y;
    if (!ClipAxis(hm, float(box[0]) + 0.5f, float(box[2]) - hm, span->X, span->Width, zx, &x)) return false;
    if (!ClipAxis(hm, float(box[1]) + 0.5f, float(box[3]) - hm, span->Y, span->Height, zy, &y)) return false;
    if (x.Count <= 0 || y.Count <= 0) return false;
    // Far from the origin the float steps are coarser than a pixel: one
    // column per source group never asks for more groups than are left.
    if ((zx == 1.0f || zx == -1.0f) && x.Count > x.Left) {
        x.Count = x.Left;
        x.End = zx > 0.0f ? x.First + x.Count : x.First - x.Count;
    }
    if (skips && (!AddSkip(gc, &skips->SkipPixels, x.Skip) || !AddSkip(gc, &skips->SkipRows, y.Skip))) return false;
    span->FirstColumn = x.First;
    span->EndColumn = x.End;
    span->Columns = x.Count;
    span->X = x.Start;
    span->FirstRow = y.First;
    span->Rows = y.Count;
    span->Y = y.Start;
    span->Width = x.Left;
    span->Height = y.Left;
    return true;
}

bool ClipDrawPixelsRect(GLContext* gc, PixelSpanInfo* span) {
    return ClipDrawRectToBox(gc, span, gc->ClipBox, &span->Src);
}

int32_t BuildZoomRuns(GLContext*, PixelSpanInfo* span, int32_t capacity) {
    const float zx = span->ZoomX;
    if (zx == 1.0f || zx == -1.0f) return 0;
    int16_t* runs = span->Runs;
    if (!runs || capacity <= 0) return 0;
    int32_t count = 0;
    auto append = [&](int32_t v) {
        if (count < capacity) runs[count++] = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    };
    const int32_t width = span->Width;
    float x = span->X;
    if (zx > 1.0f || zx < -1.0f) {
        // Counting starts at the clipped FirstColumn, not at the truncated X, so the first group
        // gets just its visible columns: with zoom 2, X near 4.5 and FirstColumn 5, x becomes 6.5
        // and the entry is 1.
        int32_t prev = span->FirstColumn;
        for (int32_t i = 0; i + 1 < width && count < capacity; ++i) {
            x = x + zx;
            const int32_t v = SaturatingTruncToInt32(x);
            append(int32_t(int64_t(v) - prev));
            prev = v;
        }
        // The last group takes what is left up to EndColumn. Zoom 2.5 on three groups from 0 gives
        // entries 2, 3 and 2, seven columns in all; a negative zoom gives negative entries.
        const int64_t last = span->XStep > 0 ? int64_t(span->FirstColumn) + span->Columns - prev
                                              : int64_t(span->FirstColumn) - span->Columns - prev;
        append(SaturateInt32(last));
        return count;
    }
    int32_t c = SaturatingTruncToInt32(x);
    int32_t i = 0, prev = 0;
    // Groups are passed until the truncated column changes, and an entry is the distance between
    // the indexes where that happens. Zoom 0.5 with X just under 0.5 and four groups stops at i =
    // 1 and 3, giving 1, 2 and the closing 1, for which one slot is held back.
    while (i < width && count < capacity - 1) {
        x = x + zx;
        if (SaturatingTruncToInt32(x) == c) {
            do {
                if (i >= width) break;
                x = x + zx;
                ++i;
            } while (SaturatingTruncToInt32(x) == c);
        }
        if (i != 0) {
            append(i - prev);
            prev = i;
        }
        c = SaturatingTruncToInt32(x);
        ++i;
    }
    append(1);
    return count;
}

// The four members do the same work, so the choice RunLoopMember makes among them does not change
// the result.
void DrawPixelsRowLoop0(GLContext* gc, PixelSpanInfo* span) { DrawRows(gc, span); }
void DrawPixelsRowLoop1(GLContext* gc, PixelSpanInfo* span) { DrawRows(gc, span); }
void DrawPixelsRowLoop2(GLContext* gc, PixelSpanInfo* span) { DrawRows(gc, span); }
void DrawPixelsRowLoop3(GLContext* gc, PixelSpanInfo* span) { DrawRows(gc, span); }

void DrawPixelsRowLoop(GLContext* gc, PixelSpanInfo* span) {
    static constexpr PixelLoopMember members[4] = {DrawPixelsRowLoop0, DrawPixelsRowLoop1, DrawPixelsRowLoop2, DrawPixelsRowLoop3};
    RunLoopMember(gc, span, members);
}

void DrawPixelsGeneral(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels,
                       uint8_t preUnpacked) {
    // Tested before the size, so a stencil image of zero size still raises the error in a context
    // without a stencil buffer.
    if (format == GL_STENCIL_INDEX && !gc->Visual.HasStencil) {
        RecordPixelError(gc, GL_INVALID_OPERATION);
        return;
    }
    if (width <= 0 || height <= 0) return;
    PixelSpanInfo start = {};
    InitDrawPixelsSpan(gc, &start, width, height, format, type, pixels);
    SetupUnpackState(gc, &start, preUnpacked);
    bool failed = false;
    ForEachClipPiece(gc, [&](const int32_t box[4]) {
        if (failed) return;
        // Clipping rewrites the position, size and skip words, so each piece has to begin from an
        // untouched copy of start.
        PixelSpanInfo span = start;
        if (!ClipDrawRectToBox(gc, &span, box, &span.Src)) return;
        // A piece that clips away just lets the next one run, but a failed set-up here or in the
        // chain picking ends the whole draw.
        if (!InitUnpackSpan(gc, &span)) {
            failed = true;
            return;
        }
        PixelOpRequest request = TransferRequest(PixelEndMemory, PixelEndFramebuffer, PixelOpDrawPixels);
        span.ModifierCount = 0;
        if (!PickSpanModifiers(gc, &span, &request)) {
            failed = true;
            return;
        }
        span.Renderer = request.RendererOut;
        DrawPixelsRowLoop(gc, &span);
    });
}
