// glAccum and the accumulation clear, over the clip box row by row.
#include "raster/accum_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/dispatch.h"
#include "context/gl_error.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "raster/buffer_objects.h"

namespace {

// Carries out glAccum and the accumulation clear on a surface of four signed 16-bit components per
// element. glAccum checks the context state, maps the enum to one operation and calls it, while
// the clear is reached through the buffer's AccumClearProc. Each operation takes an AccumAccess
// for its whole duration, works out the visible rows with AccumRows, then goes through them.
// Components are scaled so that a full colour channel is about 32767, using the factors that
// InitAccumBuffer derives from the front buffer.
constexpr uint32_t AccumElementBytes = 8;
// Colours read per piece of a row by GL_LOAD and GL_ACCUM.
constexpr int32_t ScratchColors = 4096;

// The low 16 bits of trunc(v); out of range the converter's indefinite
// value, whose low bits are 0.
int16_t Trunc16(float v) { return int16_t(uint16_t(uint32_t(TruncToInt32(double(v))))); }
// Wraps instead of saturating: 32767 + 1 gives -32768. The sum is formed unsigned so that it can't
// overflow a signed type.
int16_t Add16(int16_t a, int16_t b) { return int16_t(uint16_t(uint32_t(uint16_t(a)) + uint16_t(b))); }

void FrontScales(const GLContext* gc, float out[4]) {
    const ColorBuffer& front = gc->FrontBuffer;
    out[0] = front.RedScale;
    out[1] = front.GreenScale;
    out[2] = front.BlueScale;
    out[3] = front.AlphaScale;
}

// The processor's hold on the buffers of one operation: begun with the
// mask, the chip drained and the colour buffers mapped where the operation
// reads or writes them, and always ended with the same mask.
class AccumAccess {
public:
    // DrawBuffers and ReadBuffer are passed on as they are to BeginDirectAccessProc; NoColor
    // suppresses that call.
    enum Direct { NoColor = -1, DrawBuffers = 0, ReadBuffer = 1 };

    // The order matters: access is begun first, then the chip is flushed and waited for, and only
    // then are colour buffers mapped. A refusal skips the later steps, so callers must test
    // Granted() before touching pixels.
    AccumAccess(GLContext* gc, uint32_t mask, bool drain, Direct direct) : gc_(gc), mask_(mask) {
        BufferControl& control = gc->BufferControl;
        granted_ = !control.BeginAccessProc || control.BeginAccessProc(gc, mask);
        if (!granted_) return;
        ContextProcs& p = gc->Procs;
        if (drain) {
            if (p.FlushProc) p.FlushProc(gc);
            if (p.WaitIdleProc) p.WaitIdleProc(gc);
        }
        if (direct != NoColor && p.BeginDirectAccessProc) {
            p.BeginDirectAccessProc(gc, 0, direct);
            direct_ = true;
        }
    }
    // Undoes the steps in reverse, on early returns too. direct_ keeps the unmapping from running
    // when nothing was mapped.
    ~AccumAccess() {
        if (direct_ && gc_->Procs.EndDirectAccessProc) gc_->Procs.EndDirectAccessProc(gc_);
        if (gc_->BufferControl.EndAccessProc) gc_->BufferControl.EndAccessProc(gc_, mask_);
    }
    // A copy would end the same access twice.
    AccumAccess(const AccumAccess&) = delete;
    AccumAccess& operator=(const AccumAccess&) = delete;

    bool Granted() const { return granted_; }

private:
    GLContext* gc_;
    uint32_t mask_;
    bool granted_ = false;
    bool direct_ = false;
};

// The clip box, kept inside the accumulation surface, and the first element
// of each of its rows; empty when the box is, or when no 8-byte elements are
// addressable.
struct AccumRows {
    AccumBuffer* buffer;
    int32_t x0, y0, x1, y1;

    // The clip box is in biased window coordinates, so the surface is moved there before the two
    // are intersected. With bias 1000, origin 0 and width 640 it spans 1000 to 1640, and a box of
    // 990 to 1200 becomes 1000 to 1200. x1 and y1 are exclusive. The owner must not be null, which
    // each operation checks first.
    explicit AccumRows(AccumBuffer* b) : buffer(b) {
        const BufferBase& base = b->Base;
        const GLContext* gc = base.BufferOwner;
        const int32_t* box = gc->ClipBox;
        const int64_t left = int64_t(gc->Constants.WindowBiasX) - base.BufferOriginX;
        const int64_t bottom = int64_t(gc->Constants.WindowBiasY) - base.BufferOriginY;
        x0 = int32_t(std::max<int64_t>(box[0], left));
        y0 = int32_t(std::max<int64_t>(box[1], bottom));
        x1 = int32_t(std::min<int64_t>(box[2], left + base.BufferWidth));
        y1 = int32_t(std::min<int64_t>(box[3], bottom + base.BufferHeight));
    }
    bool Empty() const {
        const BufferBase& base = buffer->Base;
        return x1 <= x0 || y1 <= y0 || !base.BufferBaseAddress || base.BufferElementSize != AccumElementBytes;
    }
    int32_t Width() const { return x1 - x0; }
    int16_t* Row(int32_t y) const {
        const BufferBase& base = buffer->Base;
        const ContextConstants& k = base.BufferOwner->Constants;
        // Takes the bias off again. Rows are BufferOuterWidth elements apart, not BufferWidth.
        // With bias 1000, origin 0, outer width 640, x0 1010 and y 1002, the index is 2 * 640 + 10
        // = 1290, or byte 10320.
        const ptrdiff_t index = (ptrdiff_t(y) - k.WindowBiasY + base.BufferOriginY) * base.BufferOuterWidth + x0 -
                                k.WindowBiasX + base.BufferOriginX;
        return reinterpret_cast<int16_t*>(base.BufferBaseAddress + index * ptrdiff_t(AccumElementBytes));
    }
};

// Each component of every element of the box through op(channel, value).
template <typename Op>
void ForEachComponent(const AccumRows& rows, Op op) {
    const int32_t count = 4 * rows.Width();
    for (int32_t y = rows.y0; y < rows.y1; ++y) {
        int16_t* row = rows.Row(y);
        int32_t i = 0;
        // Blocks of 16 components are four whole elements, so j & 3 still names the channel. A
        // width of 5 gives 20 components: one block here and 4 in the loop below.
        for (; count - i >= 16; i += 16)
            for (int32_t j = i; j < i + 16; ++j) row[j] = op(j & 3, row[j]);
        for (; i < count; ++i) row[i] = op(i & 3, row[i]);
    }
}

// GL_LOAD and GL_ACCUM: the read buffer's colours times the accumulation
// scale times value, stored or added.
template <bool Add>
void LoadOrAccum(AccumBuffer* buffer, float value) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    const uint32_t mask = gc->BufferControl.LockFlags | BufferMaskAccum;
    AccumAccess access(gc, mask, true, AccumAccess::ReadBuffer);
    ColorBuffer* read = gc->ReadColorBuffer;
    const AccumRows rows(buffer);
    if (!access.Granted() || rows.Empty() || !read || !read->ColorReadSpanProc) return;
    float k[4];
    // One factor per channel, computed outside the pixel loops. With a scale of 255 and value 0.5,
    // k is about 64.25, so a read component of 255 is stored as 16383.
    for (int c = 0; c < 4; ++c) k[c] = buffer->AccumScale[c] * value;
    float scratch[ScratchColors][4];
    for (int32_t y = rows.y0; y < rows.y1; ++y) {
        int16_t* row = rows.Row(y);
        // A row 5000 wide is read as 4096 and then 904 colours; row keeps advancing across the
        // pieces.
        for (int32_t x = rows.x0; x < rows.x1; x += ScratchColors) {
            const int32_t n = std::min(rows.x1 - x, ScratchColors);
            read->ColorReadSpanProc(read, x, y, scratch, n);
            for (int32_t i = 0; i < n; ++i, row += 4) {
                for (int c = 0; c < 4; ++c) {
                    const int16_t v = Trunc16(scratch[i][c] * k[c]);
                    // Nothing is clamped: a product of 40000 is stored as -25536.
                    row[c] = Add ? Add16(row[c], v) : v;
                }
            }
        }
    }
}

}  // namespace

void InitAccumBuffer(AccumBuffer* buffer, GLContext* gc) {
    InitBufferBase(&buffer->Base);
    buffer->Base.BufferElementSize = AccumElementBytes;
    // Must agree with the element size, 1 << 3 being 8.
    buffer->Base.BufferElementShift = 3;
    buffer->AccumClearProc = AccumClear;
    buffer->AccumAccumProc = AccumAccum;
    buffer->AccumLoadProc = AccumLoad;
    buffer->AccumReturnProc = AccumReturn;
    buffer->AccumMultProc = AccumMult;
    buffer->AccumAddProc = AccumAdd;
    // Without RGBA mode the factors stay zero. Otherwise the front buffer's scales must already be
    // set when this runs.
    for (int c = 0; c < 4; ++c) buffer->AccumScale[c] = buffer->AccumScaleRecip[c] = 0.0f;
    if (!gc->Visual.RgbaMode) return;
    float scale[4];
    FrontScales(gc, scale);
    for (int c = 0; c < 4; ++c) {
        buffer->AccumScale[c] = 32767.0f / scale[c];
        buffer->AccumScaleRecip[c] = 1.0f / buffer->AccumScale[c];
    }
}

void AccumLoad(AccumBuffer* buffer, float value) { LoadOrAccum<false>(buffer, value); }
void AccumAccum(AccumBuffer* buffer, float value) { LoadOrAccum<true>(buffer, value); }

void AccumMult(AccumBuffer* buffer, float value) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    AccumAccess access(gc, BufferMaskAccum, true, AccumAccess::NoColor);
    const AccumRows rows(buffer);
    if (!access.Granted() || rows.Empty()) return;
    // Zero needs no multiplication or conversion; the old values are ignored.
    if (IsZero(value)) {
        ForEachComponent(rows, [](int, int16_t) { return int16_t(0); });
        return;
    }
    ForEachComponent(rows, [value](int, int16_t v) { return Trunc16(float(v) * value); });
}

void AccumAdd(AccumBuffer* buffer, float value) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    float scale[4];
    FrontScales(gc, scale);
    int16_t inc[4];
    // AccumScale times scale is about 32767, so value is a fraction of full range. A value of 0.25
    // gives 8191.75 + 0.5, truncated to 8192.
    for (int c = 0; c < 4; ++c) inc[c] = Trunc16(buffer->AccumScale[c] * scale[c] * value + 0.5f);
    AccumAccess access(gc, BufferMaskAccum, true, AccumAccess::NoColor);
    const AccumRows rows(buffer);
    if (!access.Granted() || rows.Empty()) return;
    ForEachComponent(rows, [&inc](int c, int16_t v) { return Add16(v, inc[c]); });
}

void AccumClear(AccumBuffer* buffer) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    float scale[4];
    FrontScales(gc, scale);
    const float* clear = gc->Attrib.AccumClearColor;
    int16_t value[4];
    // Truncated without the half that AccumAdd adds: a clear colour of 0.5 becomes 16383.
    for (int c = 0; c < 4; ++c) value[c] = Trunc16(scale[c] * buffer->AccumScale[c] * clear[c]);
    // The one operation here that doesn't drain the chip; it neither reads old values nor touches
    // colour buffers.
    AccumAccess access(gc, BufferMaskAccum, false, AccumAccess::NoColor);
    const AccumRows rows(buffer);
    if (!access.Granted() || rows.Empty()) return;
    ForEachComponent(rows, [&value](int c, int16_t) { return value[c]; });
}

void AccumReturn(AccumBuffer* buffer, float value) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    BufferControl& control = gc->BufferControl;
    AccumAccess access(gc, control.DrawLockFlags | BufferMaskAccum, true, AccumAccess::DrawBuffers);
    const AccumRows rows(buffer);
    if (!access.Granted() || rows.Empty()) return;
    ColorBuffer* targets[2] = {gc->DrawColorBuffer, nullptr};
    // With both buffers drawn, the pair replaces DrawColorBuffer. An empty slot is skipped below.
    if (control.DrawBothBuffers) targets[0] = control.FrontColorBuffer, targets[1] = control.BackColorBuffer;
    for (int32_t y = rows.y0; y < rows.y1; ++y) {
        const int16_t* row = rows.Row(y);
        for (ColorBuffer* target : targets)
            if (target && target->ColorStoreAccumSpanProc)
                target->ColorStoreAccumSpanProc(target, rows.x0, y, row, value, rows.Width());
    }
}

extern "C" void STDCALL glAccum(GLenum op, GLfloat value) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    // Pending state is validated before the call is dispatched again. The mode is reset first,
    // since a call coming back here with 2 would validate once more.
    if (gc->BeginMode == 2) {
        gc->Procs.ValidateProc(gc);
        gc->BeginMode = 0;
        DispatchAccum(op, value);
        return;
    }
    if (!gc->Visual.HasAccum || gc->Visual.IndexMode) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    void (*operation)(AccumBuffer*, float);
    switch (op) {
        case GL_ACCUM: operation = AccumAccum; break;
        case GL_LOAD: operation = AccumLoad; break;
        case GL_RETURN: operation = AccumReturn; break;
        case GL_MULT: operation = AccumMult; break;
        case GL_ADD: operation = AccumAdd; break;
        default: SetGLError(GL_INVALID_ENUM); return;
    }
    // Tested after the enum, so a bad op still raises an error in feedback or selection mode,
    // while a good one does nothing.
    if (gc->RenderMode != GL_RENDER) return;
    operation(&gc->AccumBufferObj, value);
}
