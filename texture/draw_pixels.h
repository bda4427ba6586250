// The general glDrawPixels path: the image placed at the raster position
// with the pixel zoom, the zoomed rectangle clipped to the clip box, the
// x-zoom run table, and the row loop that converts each source row once and
// hands it to the frame-buffer renderer for the destination rows it covers.
// The clip and the run table serve glCopyPixels too.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "texture/pixel_rows.h"
#include "texture/pixel_span.h"

void DrawPixelsGeneral(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels,
                       uint8_t preUnpacked);
void InitDrawPixelsSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* pixels);
// Against the clip box; false when nothing is left to draw.
bool ClipDrawPixelsRect(GLContext* gc, PixelSpanInfo* span);
// Against any box (x0, y0, x1, y1 with x1 and y1 exclusive), the skipped
// source groups and rows added to the skip words of skips (the source's for
// glDrawPixels).
bool ClipDrawRectToBox(GLContext* gc, PixelSpanInfo* span, const int32_t box[4], PixelSpanLayout* skips);
// Fills Runs: the destination columns of each source group (|zoom x| > 1) or
// the source groups kept (|zoom x| < 1); nothing at exactly +-1. Returns the
// entries written, never more than capacity.
int32_t BuildZoomRuns(GLContext* gc, PixelSpanInfo* span, int32_t capacity = PixelSpanMaxGroups);

// Points Runs at runs and builds the table; with |zoom x| < 1 cuts Columns to
// the groups a decimating first stage leaves. Returns the working width of
// the stages after the first.
int32_t PrepareDrawRuns(GLContext* gc, PixelSpanInfo* span, int16_t* runs, int32_t capacity);

// Walks the Height source rows from Y: a row that covers no destination row
// is passed over (pass()), any other is converted (convert() returns the
// converted row), passed and drawn (draw(row), Renderer when none is
// given). Ends without converting when passing reaches the last row.
template <typename Pass, typename Convert, typename Draw>
void WalkDrawRows(PixelSpanInfo* span, Pass pass, Convert convert, Draw draw) {
    float y = span->Y;
    int32_t c = SaturatingTruncToInt32(y);
    int32_t i = 0;
    while (i < span->Height) {
        span->Y = y;
        y = y + span->ZoomY;
        if (SaturatingTruncToInt32(y) == c) {
            do {
                if (i + 1 >= span->Height) return;
                ++i;
                pass();
                span->Y = y;
                y = y + span->ZoomY;
            } while (SaturatingTruncToInt32(y) == c);
        }
        c = SaturatingTruncToInt32(y);
        const void* out = convert();
        pass();
        ++i;
        draw(out);
        if (span->Rows <= 0) return;
    }
}

template <typename Pass, typename Convert>
void WalkDrawRows(GLContext* gc, PixelSpanInfo* span, Pass pass, Convert convert) {
    WalkDrawRows(span, pass, convert, [&](const void* out) {
        if (span->Renderer) span->Renderer(gc, span, out);
    });
}

// The row loop of a clipped, set-up span with its chain and Renderer.
void DrawPixelsRowLoop0(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRowLoop1(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRowLoop2(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRowLoop3(GLContext* gc, PixelSpanInfo* span);
void DrawPixelsRowLoop(GLContext* gc, PixelSpanInfo* span);

// Columns of the clip box drawn in one pass: a pass's rows, source groups
// (|zoom x| >= 1) and run-table entries then fit the span buffers.
inline constexpr int32_t DrawPassColumns = PixelSpanMaxGroups - 16;
// Calls pass(box) for each piece of the clip box at most DrawPassColumns wide.
template <typename Pass>
void ForEachClipPiece(const GLContext* gc, Pass pass) {
    const int32_t* clip = gc->ClipBox;
    for (int64_t x0 = clip[0]; x0 < clip[2]; x0 += DrawPassColumns) {
        const int64_t x1 = x0 + DrawPassColumns < clip[2] ? x0 + DrawPassColumns : clip[2];
        const int32_t box[4] = {int32_t(x0), clip[1], int32_t(x1), clip[3]};
        pass(box);
    }
}
