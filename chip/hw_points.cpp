// Chip points. The square's corners follow the software rasteriser's rule,
// so that both paths cover the same pixels for every size and position:
// an odd size centred on the pixel holding the point, an even one on the
// pixel corner nearest to it. The chip covers the pixel centres from the
// least corner up to, not including, the greatest.
#include "chip/hw_points.h"

#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/hw_immediate.h"
#include "chip/hw_visible_rects.h"
#include "chip/state_emit.h"
#include "context/float_int.h"

namespace {

enum : uint32_t {
    PointCommand = VertexData(VertexKindPointSquare, 4, 0),
    PointWords = 1 + 4 * sizeof(HwVertex) / 4,
};
static_assert(PointCommand == 0x84040000u);

// The window pixel of the square's first column or row, as the software
// path finds it from the window position.
int64_t FirstPixel(float window, int32_t size) {
    const float shifted = window + 0.5f;
    const int32_t pixel = (size & 1) ? TruncToInt32(double(shifted - 0.5f)) : TruncToInt32(double(shifted));
    return int64_t(pixel) - (size >> 1);
}

// That pixel's centre in chip coordinates: the window pixel's centre less
// the bias.
float ChipCentre(int64_t pixel, float bias) { return static_cast<float>(double(pixel) + 0.5 - double(bias)); }

template <bool Depth>
void EmitPoint(GLContext* gc, VertexRecord* v) {
    HwState& hw = gc->Hw;
    if (!HwWindowFinite(v)) return;
    const int32_t size = gc->Attrib.Point.PointSizeInt < 1 ? 1 : gc->Attrib.Point.PointSizeInt;
    const float x0 = ChipCentre(FirstPixel(v->Window[0], size), hw.HwBiasX);
    const float y0 = ChipCentre(FirstPixel(v->Window[1], size), hw.HwBiasY);
    const float x1 = x0 + float(size), y1 = y0 + float(size);
    HwBeforeImmediatePrimitive(gc);
    const uint32_t fogBits = FogOn | FogPerVertex;
    const bool fog = (DrawReg(gc, RegFog) & fogBits) == fogBits;
    HwVertex q[4];
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        q[i].X = xs[i];
        q[i].Y = ys[i];
        q[i].Z = Depth ? v->Window[2] : 1.0f;
        q[i].Rhw = 1.0f;
        q[i].Color = v->PackedColor;
        q[i].Specular = fog ? HwFogWord(v->Fog) : 0;
        q[i].S = q[i].T = 1.0f;
    }
    if (!hw.HwClipRects) {
        if (ReserveFifo(gc, PointWords)) HwSendWholeVertices(gc, PointCommand, q, 4);
        return;
    }
    HwForEachVisibleRect(gc, uint32_t(HwRectRegisterWords) + PointWords, q, 4, [&](const HwRectReach&) {
        HwSendWholeVertices(gc, PointCommand, q, 4);
        return true;
    });
    HwScissorLeftToRects(gc);
}

}  // namespace

void HwPointEmitterDepth(GLContext* gc, VertexRecord* v) { EmitPoint<true>(gc, v); }
void HwPointEmitterNoDepth(GLContext* gc, VertexRecord* v) { EmitPoint<false>(gc, v); }
