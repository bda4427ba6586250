// Points. The vertex's window position and colour are converted to buffer
// units in place for the duration of the call and restored bit for bit on
// every path, so the renderers that share the record see it unchanged.
#include "raster/points.h"

#include <algorithm>
#include <cstring>

#include "context/float_int.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "raster/fill_triangle.h"
#include "raster/fragment_ops.h"
#include "raster/picker_targets.h"
#include "raster/render_access.h"

namespace {

void CallIfPresent(GLContext* gc, ContextProc proc) {
    if (Present(proc)) proc(gc);
}

// The record's values as they came in, and the buffer-unit copies.
struct PointSetup {
    float SavedWindow[3];
    float SavedColor[4];
    float X, Y, Z;
    Fragment Frag;
};

void Prepare(GLContext* gc, VertexRecord* v, PointSetup* s) {
    std::memcpy(s->SavedWindow, v->Window, sizeof s->SavedWindow);
    v->Window[0] += 0.5f;
    v->Window[1] += 0.5f;
    v->Window[2] *= gc->Constants.DepthToBufferScale;
    s->X = v->Window[0];
    s->Y = v->Window[1];
    s->Z = v->Window[2];

    float* color = v->ColorPtr;
    std::memcpy(s->SavedColor, color, sizeof s->SavedColor);
    const ContextConstants::ChannelScales& k = gc->Constants.ColorToBufferScale;
    color[0] *= k.Red;
    color[1] *= k.Green;
    color[2] *= k.Blue;
    color[3] *= k.Alpha;
    std::memcpy(s->Frag.Color, color, sizeof s->Frag.Color);
    s->Frag.Z = static_cast<uint32_t>(TruncDepth(double(s->Z)));
    s->Frag.X = s->Frag.Y = 0;
}

void Restore(VertexRecord* v, const PointSetup& s) {
    std::memcpy(v->Window, s.SavedWindow, sizeof s.SavedWindow);
    std::memcpy(v->ColorPtr, s.SavedColor, sizeof s.SavedColor);
}

void Emit(GLContext* gc, FragmentProcType proc, int32_t x, int32_t y, const Fragment& base, float alpha) {
    if (!proc) return;
    Fragment f = base;  // the store may scribble on its argument
    f.X = x;
    f.Y = y;
    f.Color[3] = alpha;
    proc(gc->DrawColorBuffer, &f);
}

void TexturePoint(GLContext* gc, const VertexRecord* v, Fragment* f) {
    if (!(gc->Span.RasterModeFlags & RasterTexture) || !Present(gc->Procs.TextureProc)) return;
    const float qInv = 1.0f / v->Tex[3];
    gc->Procs.TextureProc(gc, f->Color, v->Tex[0] * qInv, v->Tex[1] * qInv, 1.0f);
}

void BeginDirect(GLContext* gc) {
    if (Present(gc->Procs.BeginDirectAccessProc))
        gc->Procs.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
}

// Whether the pixels [x0, x1) x [y0, y1) meet the clip box: a point that
// does not is dropped before its loops, wherever it lies (a position that is
// no number truncates to the integer indefinite, far outside).
bool MeetsClipBox(const GLContext* gc, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int32_t* box = gc->ClipBox;
    return x0 < box[2] && x1 > box[0] && y0 < box[3] && y1 > box[1];
}

// Size-1 and wide points: the square [x0, x0 + n) x [y0, y0 + n).
void DrawSquare(GLContext* gc, const PointSetup& s, int64_t x0, int64_t y0, int32_t n) {
    if (!MeetsClipBox(gc, x0, y0, x0 + n, y0 + n)) return;
    const FragmentProcType proc = ClippedFragmentProc(gc);
    CallIfPresent(gc, gc->Procs.FlushProc);
    CallIfPresent(gc, gc->Procs.WaitIdleProc);
    BeginDirect(gc);
    // Only the part inside the clip box: its fragments would fail there.
    const int32_t* box = gc->ClipBox;
    const int32_t left = static_cast<int32_t>(std::max<int64_t>(x0, box[0]));
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(x0 + n, box[2]));
    const int32_t bottom = static_cast<int32_t>(std::max<int64_t>(y0, box[1]));
    const int32_t top = static_cast<int32_t>(std::min<int64_t>(y0 + n, box[3]));
    for (int32_t y = bottom; y < top; ++y)
        for (int32_t x = left; x < right; ++x) Emit(gc, proc, x, y, s.Frag, s.Frag.Color[3]);
    CallIfPresent(gc, gc->Procs.EndDirectAccessProc);
}

void RenderOnePixel(GLContext* gc, VertexRecord* v, bool textured) {
    PointSetup s;
    Prepare(gc, v, &s);
    if (textured) TexturePoint(gc, v, &s.Frag);
    DrawSquare(gc, s, TruncToInt32(double(s.X - 0.5f)), TruncToInt32(double(s.Y - 0.5f)), 1);
    Restore(v, s);
}

void RenderSmooth(GLContext* gc, VertexRecord* v, bool rgba) {
    PointSetup s;
    Prepare(gc, v, &s);
    const FragmentProcType proc = ClippedFragmentProc(gc);
    const float r = gc->Attrib.Point.PointSizeClamped * 0.5f;
    const float r2 = r * r;
    const float cx = s.X - 0.5f, cy = s.Y - 0.5f;
    const int32_t x0 = TruncToInt32(double(cx - r)), x1 = TruncToInt32(double(cx + r));
    const int32_t y0 = TruncToInt32(double(cy - r)), y1 = TruncToInt32(double(cy + r));
    if (!MeetsClipBox(gc, x0, y0, int64_t(x1) + 1, int64_t(y1) + 1)) {
        Restore(v, s);
        return;
    }

    if (rgba) TexturePoint(gc, v, &s.Frag);
    if ((gc->Span.RasterModeFlags & RasterFogFragment) && Present(gc->Procs.FogFragmentProc))
        gc->Procs.FogFragmentProc(gc, &s.Frag, v->Eye[2]);
    const float alpha = s.Frag.Color[3];
    const int32_t indexBase = TruncToInt32(double(s.Frag.Color[0])) & ~15;

    const int32_t* box = gc->ClipBox;
    const int32_t left = std::max(x0, box[0]), right = std::min(x1, box[2] - 1);
    const int32_t bottom = std::max(y0, box[1]), top = std::min(y1, box[3] - 1);
    if (BeginRenderAccessBracket(gc)) {
        BeginDirect(gc);
        for (int32_t y = bottom; y <= top; ++y) {
            for (int32_t x = left; x <= right; ++x) {
                const float coverage = PointPixelCoverage(cx, cy, r2, x, y);
                if (!(coverage > 0.0f)) continue;
                if (rgba) {
                    Emit(gc, proc, x, y, s.Frag, coverage * alpha);
                } else {
                    Fragment f = s.Frag;
                    f.Color[0] = float(indexBase | TruncToInt32(double(coverage * 15.0f + 0.5f)));
                    Emit(gc, proc, x, y, f, f.Color[3]);
                }
            }
        }
        CallIfPresent(gc, gc->Procs.EndDirectAccessProc);
        EndRenderAccessBracket(gc);
    }
    Restore(v, s);
}

}  // namespace

float PointPixelCoverage(float cx, float cy, float r2, int32_t x, int32_t y) {
    int32_t inside = 0;
    const float bx = float(x) - cx + 0.625f, by = float(y) - cy + 0.625f;
    for (int32_t j = 0; j < 4; ++j) {
        const float dy = by + 0.25f * float(j);
        for (int32_t i = 0; i < 4; ++i) {
            const float dx = bx + 0.25f * float(i);
            if (dx * dx + dy * dy <= r2) ++inside;
        }
    }
    return float(inside) * (1.0f / 16.0f);
}

void RenderPointOne(GLContext* gc, VertexRecord* v) { RenderOnePixel(gc, v, false); }

void RenderPointOneAlt(GLContext* gc, VertexRecord* v) { RenderOnePixel(gc, v, true); }

void RenderPointWide(GLContext* gc, VertexRecord* v) {
    PointSetup s;
    Prepare(gc, v, &s);
    const int32_t n = gc->Attrib.Point.PointSizeInt;
    const int32_t h = n >> 1;
    int64_t x0, y0;
    if (n & 1) {  // centred on the pixel holding the position
        x0 = int64_t(TruncToInt32(double(s.X - 0.5f))) - h;
        y0 = int64_t(TruncToInt32(double(s.Y - 0.5f))) - h;
    } else {  // centred on the nearest pixel corner
        x0 = int64_t(TruncToInt32(double(s.X))) - h;
        y0 = int64_t(TruncToInt32(double(s.Y))) - h;
    }
    TexturePoint(gc, v, &s.Frag);
    DrawSquare(gc, s, x0, y0, n);
    Restore(v, s);
}

void RenderPointSmooth(GLContext* gc, VertexRecord* v) { RenderSmooth(gc, v, true); }

void RenderPointSmoothAlt(GLContext* gc, VertexRecord* v) { RenderSmooth(gc, v, false); }

// The colour being rendered (a flat or back colour too) is fogged.
void RenderPointFogged(GLContext* gc, VertexRecord* v) {
    float fogged[4];
    if (Present(gc->Procs.FogVertexColorProc))
        gc->Procs.FogVertexColorProc(gc, fogged, v->ColorPtr, v->Fog);
    else
        std::memcpy(fogged, v->ColorPtr, sizeof fogged);
    float* const saved = v->ColorPtr;
    v->ColorPtr = fogged;
    if (Present(gc->Procs.RenderPointInnerProc)) gc->Procs.RenderPointInnerProc(gc, v);
    v->ColorPtr = saved;
}
