#include "texture/copy_pixels.h"

#include <cstring>
#include <initializer_list>

#include "include/gl_enums.h"
#include "raster/color_buffer.h"
#include "raster/color_pixels.h"
#include "raster/fragment_ops.h"
#include "texture/draw_pixels.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_rows.h"
#include "texture/read_pixels.h"

namespace {

// Values the reader fills per row: one per destination column when it steps
// along the run table, else one per source group.
bool Steps(const PixelSpanInfo* span) { return span->ZoomX > -1.0f && span->ZoomX < 1.0f; }
int32_t ReadCount(const PixelSpanInfo* span) { return Steps(span) ? span->Columns : span->Width; }

struct PixelRange {
    int64_t Lo, Hi;  // inclusive
};

bool Meet(PixelRange a, PixelRange b) { return a.Lo <= b.Hi && b.Lo <= a.Hi; }

// Cells from first, count of them in the direction of step.
PixelRange Cells(int64_t first, int64_t count, int32_t step) {
    return step > 0 ? PixelRange{first, first + count - 1} : PixelRange{first - count + 1, first};
}

uint32_t CopyAccessMask(const GLContext* gc, GLenum format) {
    const BufferControl& control = gc->BufferControl;
    uint32_t mask = control.DrawLockMask | control.NeededLockMask;
    if (format == GL_DEPTH_COMPONENT) mask |= BufferMaskDepth;
    if (format == GL_STENCIL_INDEX) mask |= BufferMaskStencil;
    return mask;
}

float ReadStep(const GLContext* gc) { return gc->YDirection < 0 ? -1.0f : 1.0f; }

}  // namespace

void InitCopyPixelsSpan(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y, GLsizei width, GLsizei height,
                        GLenum format) {
    InitDrawPixelsSpan(gc, span, width, height, format, GL_FLOAT, nullptr);
    SetReadPosition(gc, span, x, y);
    for (PixelSpanLayout* side : {&span->Src, &span->Dst}) {
        side->Format = format;
        side->Type = GL_FLOAT;
        side->ComponentBytes = 4;
        side->SwapBytes = 0;
        side->Data = nullptr;
        side->InPlace = 0;
    }
}

bool PlanCopyPixels(GLContext* gc, PixelSpanInfo* span, GLint x, GLint y) {
    span->Dst.SkipPixels = span->Dst.SkipRows = 0;
    if (!ClipReadWindowRect(gc, span, ReadWindowOrigin(gc, x, y))) return false;
    if (span->Width <= 0 || span->Height <= 0) return false;
    span->X = span->X + float(span->Dst.SkipPixels) * span->ZoomX;
    span->Y = span->Y + float(span->Dst.SkipRows) * span->ZoomY;
    PixelSpanLayout skipped = {};
    if (!ClipDrawRectToBox(gc, span, gc->ClipBox, &skipped)) return false;
    span->ReadX = span->ReadX + float(skipped.SkipPixels);
    span->ReadY = span->ReadY + float(skipped.SkipRows) * ReadStep(gc);

    // The pixels read and the pixels drawn.
    const int64_t rx = SaturatingTruncToInt32(span->ReadX), ry = SaturatingTruncToInt32(span->ReadY);
    const PixelRange sourceColumns = {rx, rx + span->Width - 1};
    const PixelRange sourceRows = Cells(ry, span->Height, gc->YDirection);
    const PixelRange destColumns = Cells(span->FirstColumn, span->Columns, span->XStep);
    const PixelRange destRows = Cells(span->FirstRow, span->Rows, span->YStep);
    span->Overlap = Meet(sourceColumns, destColumns) && Meet(sourceRows, destRows);
    span->ForwardRows = span->Height;
    span->BackwardRows = 0;
    span->ForwardHold = span->BackwardHold = 0;
    span->ForwardY = span->BackwardY = span->Y;
    span->ForwardReadRow = span->BackwardReadRow = int32_t(ry);
    return true;
}

namespace {

// One converted source row of a copy: its index, the renderer state it
// starts from and the destination rows it draws.
struct CopyRowStep {
    int32_t Source;
    float Y;
    int32_t FirstRow, Rows, Drawn;
};

// The converted rows of the copy in source order, as the row loop would
// draw them; the count of them.
int32_t PlanRows(PixelSpanInfo* span, CopyRowStep* steps) {
    PixelSpanInfo sim = *span;
    int32_t source = 0, current = 0, count = 0;
    WalkDrawRows(
        &sim, [&] { ++source; },
        [&]() -> const void* {
            current = source;
            return nullptr;
        },
        [&](const void*) {
            CopyRowStep& step = steps[count++];
            step = {current, sim.Y, sim.FirstRow, sim.Rows, 0};
            ForEachRenderedRow(&sim, [](int32_t) {});
            step.Drawn = step.Rows - sim.Rows;
        });
    return count;
}

// Whether the rows can be copied one at a time in this order: no row draws
// over a source row that is read after it.
bool OrderIsSafe(const GLContext* gc, const PixelSpanInfo* span, const CopyRowStep* steps, int32_t count,
                 int32_t firstSourceRow, bool forward) {
    const int64_t dir = gc->YDirection < 0 ? -1 : 1;
    const int64_t step = span->YStep < 0 ? -1 : 1;
    for (int32_t k = 0; k < count; ++k) {
        const CopyRowStep& s = steps[k];
        if (s.Drawn <= 0) continue;
        // The source rows under the destination rows this row draws.
        const int64_t a = (int64_t(s.FirstRow) - firstSourceRow) * dir;
        const int64_t b = (int64_t(s.FirstRow) + (s.Drawn - 1) * step - firstSourceRow) * dir;
        const int64_t lo = a < b ? a : b, hi = a < b ? b : a;
        if (hi < 0 || lo >= span->Height) continue;
        if (forward ? hi > s.Source : lo < s.Source) return false;
    }
    return true;
}

// Every source row read into one block first, then converted and drawn.
void CopyThroughBlock(GLContext* gc, PixelSpanInfo* span, int32_t modifierCount) {
    const int32_t count = ReadCount(span);
    const int64_t rowBytes = int64_t(count) * 16;
    const int64_t total = rowBytes * span->Height;
    ContextServices& s = gc->Services;
    if (total > int64_t(INT32_MAX) || !s.Alloc || !s.Free) {
        RecordPixelError(gc, GL_OUT_OF_MEMORY);
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(s.Alloc(gc, size_t(total)));
    if (!block) {
        RecordPixelError(gc, GL_OUT_OF_MEMORY);
        return;
    }
    const float step = ReadStep(gc);
    for (int32_t r = 0; r < span->Height; ++r) {
        if (span->Reader) span->Reader(gc, span, block + r * rowBytes);
        span->ReadY = span->ReadY + step;
    }
    PixelRowBuffers buffers(gc, count, 0, 2);
    if (buffers.Ready()) {
        int32_t r = 0;
        WalkDrawRows(
            gc, span, [&] { ++r; },
            [&] {
                return RunChainRow(gc, span, 0, modifierCount, block + r * rowBytes, nullptr, buffers.Row(0),
                                   buffers.Row(1), count, count);
            });
    }
    s.Free(gc, block);
}

}  // namespace

// Rows that overlap are copied one at a time, first to last or last to first,
// when in that order no row draws over a source row still to be read (a
// copy shifted up, down or sideways); otherwise, as for a flipped copy onto
// itself, every source row is read first.
void CopyPixelsOverlapLoop(GLContext* gc, PixelSpanInfo* span, int32_t modifierCount) {
    const int32_t count = ReadCount(span);
    if (count <= 0 || span->Height <= 0) return;
    ContextServices& s = gc->Services;
    CopyRowStep* steps =
        s.Alloc ? static_cast<CopyRowStep*>(s.Alloc(gc, size_t(span->Height) * sizeof(CopyRowStep))) : nullptr;
    if (!steps) {
        RecordPixelError(gc, GL_OUT_OF_MEMORY);
        return;
    }
    const int32_t planned = PlanRows(span, steps);
    const int32_t firstSourceRow = SaturatingTruncToInt32(span->ReadY);
    const bool forward = OrderIsSafe(gc, span, steps, planned, firstSourceRow, true);
    const bool backward = !forward && OrderIsSafe(gc, span, steps, planned, firstSourceRow, false);
    if (forward || backward) {
        PixelRowBuffers buffers(gc, count, 0, 3);
        const float readY = span->ReadY, step = ReadStep(gc);
        for (int32_t k = 0; buffers.Ready() && k < planned; ++k) {
            const CopyRowStep& row = steps[forward ? k : planned - 1 - k];
            span->ReadY = readY + float(row.Source) * step;
            span->Y = row.Y;
            span->FirstRow = row.FirstRow;
            span->Rows = row.Rows;
            if (span->Reader) span->Reader(gc, span, buffers.Row(0));
            const void* out =
                RunChainRow(gc, span, 0, modifierCount, buffers.Row(0), nullptr, buffers.Row(1), buffers.Row(2), count, count);
            if (span->Renderer) span->Renderer(gc, span, out);
        }
    } else {
        CopyThroughBlock(gc, span, modifierCount);
    }
    if (s.Free) s.Free(gc, steps);
}

namespace {

void CopyRows(GLContext* gc, PixelSpanInfo* span) {
    if (span->Width <= 0 || span->Height <= 0 || span->Columns <= 0 || span->Rows <= 0) return;
    const int64_t groups = span->Width > span->Columns ? span->Width : span->Columns;
    PixelRowBuffers buffers(gc, groups, int64_t(span->Width) + 2, 3);
    if (!buffers.Ready()) return;
    PrepareDrawRuns(gc, span, buffers.Runs(), int32_t(buffers.RunCapacity()));
    const int32_t n = span->ModifierCount;
    if (span->Overlap) {
        CopyPixelsOverlapLoop(gc, span, n);
        return;
    }
    const float step = ReadStep(gc);
    const int32_t count = ReadCount(span);
    WalkDrawRows(
        gc, span, [&] { span->ReadY = span->ReadY + step; },
        [&] {
            if (span->Reader) span->Reader(gc, span, buffers.Row(0));
            return RunChainRow(gc, span, 0, n, buffers.Row(0), nullptr, buffers.Row(1), buffers.Row(2), count, count);
        });
}

}  // namespace

void CopyPixelsRowLoop0(GLContext* gc, PixelSpanInfo* span) { CopyRows(gc, span); }
void CopyPixelsRowLoop1(GLContext* gc, PixelSpanInfo* span) { CopyRows(gc, span); }
void CopyPixelsRowLoop2(GLContext* gc, PixelSpanInfo* span) { CopyRows(gc, span); }
void CopyPixelsRowLoop3(GLContext* gc, PixelSpanInfo* span) { CopyRows(gc, span); }

void CopyPixelsRowLoop(GLContext* gc, PixelSpanInfo* span) {
    static constexpr PixelLoopMember members[4] = {CopyPixelsRowLoop0, CopyPixelsRowLoop1, CopyPixelsRowLoop2, CopyPixelsRowLoop3};
    RunLoopMember(gc, span, members);
}

namespace {

// Raw rows for a colour copy whose store would give back the words it read:
// the reader takes the source words as they are, the renderer merges them
// into each destination row under the write mask as the pixel store does.
void ReadRawColorSpan(GLContext* gc, PixelSpanInfo* span, void* out) {
    const ColorBuffer* buffer = gc->ReadColorBuffer;
    const uint8_t* from =
        color_pixels::PixelAddress(buffer, SaturatingTruncToInt32(span->ReadX), SaturatingTruncToInt32(span->ReadY));
    std::memcpy(out, from, size_t(span->Width) * buffer->Base.BufferElementSize);
}

template <typename Word>
void MergeRawRow(ColorBuffer* buffer, const Word* words, int32_t x, int32_t xStep, int32_t y, int32_t count) {
    const uint32_t write = buffer->WriteMask;
    Word* at = color_pixels::ElementAt<Word>(buffer, x, y);
    if (xStep < 0) {
        for (int32_t i = 0; i < count; ++i, --at) *at = Word(color_pixels::MergeMasked(*at, words[i], write));
    } else if (Word(write) == Word(~Word(0))) {
        std::memcpy(at, words, size_t(count) * sizeof(Word));
    } else {
        for (int32_t i = 0; i < count; ++i) at[i] = Word(color_pixels::MergeMasked(at[i], words[i], write));
    }
}

void WriteRawColorSpan(GLContext* gc, PixelSpanInfo* span, const void* in) {
    ColorBuffer* buffer = gc->DrawColorBuffer;
    const int32_t xStep = span->XStep < 0 ? -1 : 1;
    const int32_t count = span->Columns;
    ForEachRenderedRow(span, [&](int32_t y) {
        if (buffer->Base.BufferElementSize == 2)
            MergeRawRow(buffer, static_cast<const uint16_t*>(in), span->FirstColumn, xStep, y, count);
        else
            MergeRawRow(buffer, static_cast<const uint32_t*>(in), span->FirstColumn, xStep, y, count);
    });
}

// Whether a colour copy's reads and stores are exact inverses with nothing
// between them: no transfer, one column per source pixel, the bare store of
// a single buffer (no test, blend or ownership check, no logic op but copy)
// and the read buffer's words in the draw buffer's layout. Dithering adds
// less than one unit to an exact channel value, so it changes nothing.
bool CopiesRawRows(const GLContext* gc, const PixelSpanInfo* span) {
    if (span->ModifierCount != 0 || span->Reader != ReadRGBASpan || span->Renderer != WriteRGBASpan) return false;
    if (span->Columns > span->Width) return false;
    const uint32_t flags = gc->Span.RasterModeFlags;
    if (flags & (RasterBlend | RasterVisibleRects)) return false;
    if ((flags & RasterLogicOp) && gc->Attrib.Color.LogicOp != GL_COPY) return false;
    if (PixelFragmentTarget(gc) != StoreFragmentScissor) return false;
    const ColorBuffer* read = gc->ReadColorBuffer;
    const ColorBuffer* draw = gc->DrawColorBuffer;
    if (!read || !draw || read->Base.BufferOwner != gc || draw->Base.BufferOwner != gc) return false;
    const auto store = draw->ColorStorePixelProc;
    if (!store || gc->Procs.StoreFragmentProc != store || read->ColorReadSpanProc != ReadColorSpan) return false;
    const auto fetch = read->ColorFetchPixelProc[0];
    const bool layout = (store == StorePixel16 && fetch == FetchPixel16 && !gc->Visual.AlphaMask) ||
                        (store == StorePixel32 && fetch == FetchPixel32) ||
                        (store == StorePixel32Alpha && fetch == FetchPixel32Alpha);
    return layout && read->Base.BufferElementSize == draw->Base.BufferElementSize &&
           read->RedShift == draw->RedShift && read->GreenShift == draw->GreenShift &&
           read->BlueShift == draw->BlueShift && read->AlphaShift == draw->AlphaShift &&
           read->RedMax == draw->RedMax && read->GreenMax == draw->GreenMax && read->BlueMax == draw->BlueMax &&
           read->AlphaMax == draw->AlphaMax;
}

}  // namespace

void CopyPixelsGeneral(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format) {
    if ((format == GL_DEPTH_COMPONENT && !gc->Visual.HasDepth) ||
        (format == GL_STENCIL_INDEX && !gc->Visual.HasStencil)) {
        RecordPixelError(gc, GL_INVALID_OPERATION);
        return;
    }
    if (width <= 0 || height <= 0) return;
    PixelSpanInfo span = {};
    InitCopyPixelsSpan(gc, &span, x, y, width, height, format);
    if (!PlanCopyPixels(gc, &span, x, y)) return;
    PixelAccess access(gc, CopyAccessMask(gc, format), 3);
    if (!access.Granted()) return;
    PixelOpRequest request = TransferRequest(PixelEndFramebuffer, PixelEndFramebuffer, PixelOpCopyPixels);
    span.ModifierCount = 0;
    if (!PickSpanModifiers(gc, &span, &request)) return;
    span.Reader = request.ReaderOut;
    span.Renderer = request.RendererOut;
    if (CopiesRawRows(gc, &span)) {
        span.Reader = ReadRawColorSpan;
        span.Renderer = WriteRawColorSpan;
    }
    CopyPixelsRowLoop(gc, &span);
}
