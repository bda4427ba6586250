/*
 * Working storage, stage sequencing and buffer access for pixel transfers done a row at a time.
 * PixelRowBuffers supplies the scratch rows and run array, and RunChainRow passes one row through
 * consecutive span modifiers, alternating between two such rows. PixelAccess brackets the work:
 * its constructor obtains the buffers and its destructor gives them back.
 */
#include "texture/pixel_rows.h"

#include <cassert>

#include "context/nop_proc.h"
#include "include/gl_enums.h"

PixelRowBuffers::PixelRowBuffers(GLContext* gc, int64_t groups, int64_t runs, int32_t count) : gc_(gc) {
    if (count > MaxRows) count = MaxRows;
    if (groups <= PixelSpanMaxGroups && runs <= PixelSpanMaxGroups) {
        for (int32_t i = 0; i < count; ++i) rows_[i] = stackRows_[i];
        runs_ = stackRuns_;
        runCapacity_ = PixelSpanMaxGroups;
        ready_ = true;
        return;
    }
    heap_ = true;
    // Either count alone can force the heap path, so the other is raised to at least the size the
    // built-in arrays offer.
    if (groups < PixelSpanMaxGroups) groups = PixelSpanMaxGroups;
    if (runs < PixelSpanMaxGroups) runs = PixelSpanMaxGroups;
    // Sixteen bytes a group; a row the address space cannot hold is refused.
    const int64_t rowBytes = groups * 16;
    const int64_t runBytes = runs * 2;
    ContextServices& s = gc->Services;
    // 134217727 groups need 2147483632 bytes and pass; one more needs 2147483648 and is refused
    // before anything is allocated.
    if (rowBytes > int64_t(INT32_MAX) || runBytes > int64_t(INT32_MAX) || !s.Alloc) {
        RecordPixelError(gc, GL_OUT_OF_MEMORY);
        return;
    }
    for (int32_t i = 0; i < count; ++i) rows_[i] = s.Alloc(gc, size_t(rowBytes));
    runs_ = static_cast<int16_t*>(s.Alloc(gc, size_t(runBytes)));
    runCapacity_ = runs;
    ready_ = runs_ != nullptr;
    // One failed allocation makes the whole set unready; the destructor still frees the rows that
    // were obtained.
    for (int32_t i = 0; i < count; ++i) ready_ = ready_ && rows_[i];
    if (!ready_) RecordPixelError(gc, GL_OUT_OF_MEMORY);
}

PixelRowBuffers::~PixelRowBuffers() {
    if (!heap_) return;
    ContextServices& s = gc_->Services;
    if (!s.Free) return;
    for (void* row : rows_)
        if (row) s.Free(gc_, row);
    if (runs_) s.Free(gc_, runs_);
}

// With three stages and no last, the outputs are bufferA, bufferB, bufferA; with last, the third
// goes there instead. A stage never writes the scratch row it reads, and n of 0 returns in itself,
// leaving last untouched.
const void* RunChainRow(GLContext* gc, PixelSpanInfo* span, int32_t first, int32_t n, const void* in, void* last,
                        void* bufferA, void* bufferB, int32_t firstWidth, int32_t laterWidth) {
    const int32_t saved = span->Width;
    const void* row = in;
    for (int32_t i = 0; i < n; ++i) {
        void* out;
        if (i == n - 1 && last)
            out = last;
        else
            out = row == bufferA ? bufferB : bufferA;
        // Stages take their width from the span, so it is set for each call and the caller's value
        // restored afterwards.
        span->Width = i == 0 ? firstWidth : laterWidth;
        span->Modifiers[first + i](gc, span, row, out);
        row = out;
    }
    span->Width = saved;
    return row;
}

PixelAccess::PixelAccess(GLContext* gc, uint32_t mask, int32_t which) : gc_(gc), mask_(mask) {
    BufferControl& control = gc->BufferControl;
    // A missing procedure counts as granted; after a refusal the destructor releases nothing.
    granted_ = !control.BeginAccessProc || control.BeginAccessProc(gc, mask) != 0;
    if (!granted_) return;
    ContextProcs& p = gc->Procs;
    if (Present(p.BeginDirectAccessProc)) {
        p.BeginDirectAccessProc(gc, (mask & BufferMaskDepth) ? 0x4u : 0u, which);
        direct_ = true;
    }
    if (Present(p.FlushProc)) p.FlushProc(gc);
    if (Present(p.WaitIdleProc)) p.WaitIdleProc(gc);
}

PixelAccess::~PixelAccess() {
    if (!granted_) return;
    // Released in reverse order of acquisition.
    if (direct_ && Present(gc_->Procs.EndDirectAccessProc)) gc_->Procs.EndDirectAccessProc(gc_);
    if (gc_->BufferControl.EndAccessProc) gc_->BufferControl.EndAccessProc(gc_, mask_);
}

void CheckClipBoxInside(const GLContext* gc, const BufferBase* buffer) {
    (void)gc;
    (void)buffer;
#ifndef NDEBUG
    // Widened to 64 bits so that removing the window bias and adding the buffer origin cannot
    // wrap.
    const ContextConstants& k = gc->Constants;
    const int64_t x0 = int64_t(gc->ClipBox[0]) - k.WindowBiasX + buffer->BufferOriginX;
    const int64_t y0 = int64_t(gc->ClipBox[1]) - k.WindowBiasY + buffer->BufferOriginY;
    const int64_t x1 = int64_t(gc->ClipBox[2]) - k.WindowBiasX + buffer->BufferOriginX;
    const int64_t y1 = int64_t(gc->ClipBox[3]) - k.WindowBiasY + buffer->BufferOriginY;
    if (x1 <= x0 || y1 <= y0 || !buffer->BufferBaseAddress) return;
    assert(x0 >= 0 && y0 >= 0);
    assert(x1 <= buffer->BufferOuterWidth);
#endif
}
