/*
 * Turns the viewport, depth range and scissor state into the scale and centre terms and the clip
 * box that drawing uses. The gl entries validate and store the application's values and set dirty
 * bits, while the update and apply functions derive the window terms from that stored state.
 * Window coordinates carry a bias, and on a context with YInverted set, rows count from the top.
 * The transform, the clip box and the unbias functions must therefore agree on both conventions.
 */
#include "geometry/viewport.h"

#include <algorithm>

#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "geometry/matrix_math.h"
#include "include/gl_enums.h"

namespace {

int32_t ClampOrigin(int32_t v) { return std::clamp<int32_t>(v, -ViewportOriginLimit, ViewportOriginLimit); }

double ClampUnit(double v) {
    if (!(v >= 0.0)) return 0.0;  // NaN too: window z must stay a number
    if (v > 1.0) return 1.0;
    return v;
}

// Maps depth -1..1 to the buffer's range: with DepthMax 65535 and range 0..1, scale and centre are
// both 32767.5, so -1 gives 0 and 1 gives 65535. Near may exceed far, which makes the scale
// negative. The clamped range is written back, so running this again changes nothing.
void SetDepthTerms(GLContext* gc) {
    ViewportAttribs& vp = gc->Attrib.Viewport;
    vp.DepthRangeNear = ClampUnit(vp.DepthRangeNear);
    vp.DepthRangeFar = ClampUnit(vp.DepthRangeFar);
    const double max = gc->Constants.DepthMax;
    vp.WindowXform.ZScale = static_cast<float>(max * 0.5 * (vp.DepthRangeFar - vp.DepthRangeNear));
    vp.WindowXform.ZCentre = static_cast<float>(max * 0.5 * (vp.DepthRangeNear + vp.DepthRangeFar));
}

// Keeps the box, in rows as stored, to what every buffer holds: for a
// window the part on the screen, which bounds its front buffer, and each
// other buffer's extent from its origin within what the back-end reaches.
// A front buffer not on a screen has the window's size. False when nothing
// is left.
bool CutToBuffers(const GLContext* gc, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) {
    // Each cut can only shrink the box, whose right and bottom edges are exclusive. A box that
    // ends up inside out is caught by the final test.
    auto cut = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
        x0 = std::max(x0, left);
        y0 = std::max(y0, top);
        x1 = std::min(x1, right);
        y1 = std::min(y1, bottom);
    };
    // The box is relative to the client area, so the screen's left edge lies at -ClientLeft: with
    // ClientLeft 100 and a screen 1024 wide, columns -100 to 924 remain.
    if (const BufferSet* set = gc->DrawableBuffers; set && set->ScreenWidth > 0 && set->ScreenHeight > 0)
        cut(-int64_t(set->ClientLeft), -int64_t(set->ClientTop), int64_t(set->ScreenWidth) - set->ClientLeft,
            int64_t(set->ScreenHeight) - set->ClientTop);
    const ContextConstants& c = gc->Constants;
    const PixelModeRecord& v = gc->Visual;
    const BufferBase* const buffers[] = {v.DoubleBuffered ? &gc->BackBuffer.Base : nullptr,
                                         v.HasDepth ? &gc->DepthBufferObj.Base : nullptr,
                                         v.HasStencil ? &gc->StencilBufferObj.Base : nullptr,
                                         v.HasAccum ? &gc->AccumBufferObj.Base : nullptr};
    for (const BufferBase* b : buffers) {
        // A buffer the visual lacks, or one without a surface yet, sets no limit.
        if (!b || !b->BufferSurface) continue;
        int64_t columns = b->BufferWidth, rows = b->BufferHeight;
        // The row limit is in bytes, so it is divided by the element size: 8192 bytes at 4 per
        // element allow 2048 columns. A limit of zero means none applies.
        if (c.MaxBufferRowBytes > 0 && b->BufferElementSize > 0)
            columns = std::min<int64_t>(columns, c.MaxBufferRowBytes / b->BufferElementSize);
        if (c.MaxBufferRows > 0) rows = std::min<int64_t>(rows, c.MaxBufferRows);
        cut(-int64_t(b->BufferOriginX), -int64_t(b->BufferOriginY), columns - b->BufferOriginX,
            rows - b->BufferOriginY);
    }
    return x0 < x1 && y0 < y1;
}

// The dirty marks depend on what changed, so the entries set them themselves.
constexpr StateEntryRule FlushFirstRule{FlushAt::BeforeChecks, false, 0, 0, 0, 0, 0};

}  // namespace

void UpdateViewportTransform(GLContext* gc) {
    const ContextConstants& c = gc->Constants;
    const int32_t* rect = gc->Attrib.Viewport.ViewportRect;
    WindowTransform& xf = gc->Attrib.Viewport.WindowXform;
    // The terms map -1..1 onto the rectangle: x 0 and width 640 give scale 320 and centre 320 plus
    // the bias.
    const float hw = static_cast<float>(rect[2]) * 0.5f;
    const float hh = static_cast<float>(rect[3]) * 0.5f;
    xf.XScale = hw;
    xf.XCentre = static_cast<float>(rect[0]) + c.WindowBiasXf + hw;
    if (!gc->YInverted) {
        xf.YScale = hh;
        xf.YCentre = static_cast<float>(rect[1]) + c.WindowBiasYf + hh;
    } else {
        // The negated scale puts y = 1 at the top row. For y 0, height 480 and a window of 480,
        // the centre is 240 - SubpixelEpsilon plus the bias, so y = 1 lands at the bias less the
        // epsilon. UnbiasWindowY subtracts from the same epsilon-reduced height, so change both
        // together.
        xf.YScale = -hh;
        xf.YCentre = (static_cast<float>(c.WindowHeight) - c.SubpixelEpsilon) - (static_cast<float>(rect[1]) + hh) +
                     c.WindowBiasYf;
    }
    if (gc->Procs.CombinedMatrixChangedProc && gc->MatrixStacks.ModelviewTop)
        gc->Procs.CombinedMatrixChangedProc(gc, &gc->MatrixStacks.ModelviewTop->Combined);
}

// The terms also depend on DepthMax, so this recomputes them from the stored range without a new
// glDepthRange call.
void ApplyDepthRange(GLContext* gc) { SetDepthTerms(gc); }

void ApplyScissorBox(GLContext* gc) {
    const ContextConstants& c = gc->Constants;
    const int64_t width = c.WindowWidth, height = c.WindowHeight;
    // With the scissor off, the box starts as the whole window.
    int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (gc->Attrib.Enable.EnableFlags & 0x4000) {
        const ScissorRect& s = gc->Attrib.Scissor;
        // In 64 bits: the application's sums may not fit 32.
        x0 = s.X;
        y0 = s.Y;
        x1 = x0 + s.Width;
        y1 = y0 + s.Height;
        // A box wholly outside the window, or with no area, collapses to zeros. One that ends
        // exactly at 0, such as x -10 and width 10, passes this test but is left with no columns
        // by the clamp, and CutToBuffers then reports it empty.
        if (x1 < 0 || y1 < 0 || x1 <= x0 || y1 <= y0 || x0 >= width || y0 >= height) {
            x0 = y0 = x1 = y1 = 0;
        } else {
            x0 = std::max<int64_t>(x0, 0);
            y0 = std::max<int64_t>(y0, 0);
            x1 = std::min(x1, width);
            y1 = std::min(y1, height);
        }
    }
    if (gc->YInverted) {
        // Flipping swaps the edges as well as mirroring them: in a window 480 high, rows 10 to 110
        // become 370 to 470. CutToBuffers expects rows as stored, so this has to come first.
        const int64_t top = height - y1, bottom = height - y0;
        y0 = top;
        y1 = bottom;
    }
    if (!CutToBuffers(gc, x0, y0, x1, y1)) x0 = y0 = x1 = y1 = 0;
    // The back-end takes an unbiased origin and size, whereas ClipBox below holds biased corners.
    // An empty box reaches it as all zeros.
    if (BufferSet* set = gc->DrawableBuffers)
        if (set->Services.SetClipBounds)
            set->Services.SetClipBounds(set, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                        static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
    // The right and bottom corners are exclusive, so an empty box has equal corners at the bias.
    gc->ClipBox[0] = static_cast<int32_t>(x0) + c.WindowBiasX;
    gc->ClipBox[1] = static_cast<int32_t>(y0) + c.WindowBiasY;
    gc->ClipBox[2] = static_cast<int32_t>(x1) + c.WindowBiasX;
    gc->ClipBox[3] = static_cast<int32_t>(y1) + c.WindowBiasY;
}

void UpdateWindowMatrix(GLContext* gc, MatrixRecord* combined) {
    const MatrixStacks& stacks = gc->MatrixStacks;
    if (stacks.ModelviewTop && stacks.ProjectionTop)
        ProductMatrixKind(combined, &stacks.ModelviewTop->Matrix, &stacks.ProjectionTop->Matrix);
    // The transform procedures are picked after the product, which may change the matrix kind. If
    // either stack top is absent, the product is skipped and the matrix is used as it stands.
    if (gc->Procs.PickMatrixXformProc) gc->Procs.PickMatrixXformProc(gc, combined);
    // The clip test depends on the combined kind.
    if (Present(gc->Procs.VertexProcPicker)) gc->Procs.VertexProcPicker(gc);
}

float UnbiasWindowX(GLContext* gc, float x) { return x - gc->Constants.WindowBiasXf; }

// Undoes the bias and, when inverted, the flip, giving y counted from the bottom again. Feeding it
// the inverted YCentre returns the rectangle's y plus half its height.
float UnbiasWindowY(GLContext* gc, float y) {
    const ContextConstants& c = gc->Constants;
    if (gc->YInverted) return (static_cast<float>(c.WindowHeight) - c.SubpixelEpsilon) - (y - c.WindowBiasYf);
    return y - c.WindowBiasYf;
}

extern "C" void STDCALL glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* gc = EnterStateEntry(FlushFirstRule);
    if (!gc) return;
    if (width < 0 || height < 0) return RefuseStateEntry(GL_INVALID_VALUE);
    // Large values are reduced without an error, and a zero size is accepted.
    const int32_t rect[4] = {ClampOrigin(x), ClampOrigin(y), std::min<int32_t>(width, gc->Constants.MaxViewportWidth),
                             std::min<int32_t>(height, gc->Constants.MaxViewportHeight)};
    int32_t* stored = gc->Attrib.Viewport.ViewportRect;
    // The comparison uses the clamped values, so moving x from 5000 to 6000 stores 4096 both times
    // and counts as no change.
    if (std::equal(rect, rect + 4, stored)) return;
    std::copy(rect, rect + 4, stored);
    if (gc->Procs.ViewportChangedProc) gc->Procs.ViewportChangedProc(gc);
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x1;
}

extern "C" void STDCALL glDepthRange(GLclampd zNear, GLclampd zFar) {
    GLContext* gc = EnterStateEntry(FlushFirstRule);
    if (!gc) return;
    gc->Attrib.Viewport.DepthRangeNear = zNear;
    gc->Attrib.Viewport.DepthRangeFar = zFar;
    // The raw values stored above are clamped in place here, so this must follow both stores.
    SetDepthTerms(gc);
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x81;
}

extern "C" void STDCALL glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* gc = EnterStateEntry(FlushFirstRule);
    if (!gc) return;
    if (width < 0 || height < 0) return RefuseStateEntry(GL_INVALID_VALUE);
    ScissorRect& s = gc->Attrib.Scissor;
    if (s.X == x && s.Y == y && s.Width == width && s.Height == height) return;
    // The rectangle is kept as given, even when it reaches outside the window; ApplyScissorBox
    // does the trimming. It is stored before the procedures below run, so they see the new box.
    s = {x, y, width, height};
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x100;
    if (gc->Procs.ComputeClipBoxProc) gc->Procs.ComputeClipBoxProc(gc);
    if (gc->Procs.ScissorChangedProc) gc->Procs.ScissorChangedProc(gc);
}
