// Line set-up and renderers. The vertices' window positions, depth and
// colours are turned into buffer units in place for one line and put back
// bit for bit before the renderer returns.
#include "raster/lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/fill_triangle.h"
#include "raster/render_access.h"
#include "raster/saved_vertices.h"

namespace {

// Vertices and colours converted for one line.
void ConvertLine(GLContext* gc, SavedVertices* saved, VertexRecord* a, VertexRecord* b, float shift) {
    VertexRecord* const vertices[2] = {a, b};
    float* const colors[2] = {a->ColorPtr, b->ColorPtr};
    saved->ShiftAndScale(gc, vertices, 2, colors, 2, shift);
}

constexpr double FracOne = 2147483648.0;  // 2^31: minor fractions
// Biased window positions of a clipped line lie far inside this; anything
// beyond (or no number at all) is not drawn.
constexpr float PositionLimit = 4194304.0f;

bool UsablePosition(float v) { return std::fabs(v) < PositionLimit; }

// Major axis and walk steps from the signs of dx and dy, taken on the bit
// patterns so that both zeros count as not positive; |dx| = |dy| is
// y-major. False for a line of no extent.
bool SetupAxes(LineRasterState& l, float dx, float dy) {
    const bool xPositive = SignedBits(dx) > 0, yPositive = SignedBits(dy) > 0;
    bool yMajor;
    if (xPositive)
        yMajor = yPositive ? !(dy < dx) : !(-dy < dx);
    else if (yPositive)
        yMajor = -dx <= dy;
    else if (dy > dx)
        yMajor = false;
    else if (dy == dx && IsZero(dy))
        return false;
    else
        yMajor = true;
    const int32_t sx = xPositive ? 1 : -1, sy = yPositive ? 1 : -1;
    l.LineYMajor = yMajor ? 1 : 0;
    l.LineMajorStepX = yMajor ? 0 : sx;
    l.LineDiagStepX = sx;
    l.LineMajorStepY = yMajor ? sy : 0;
    l.LineDiagStepY = sy;
    return true;
}

// Minor start m as a pixel and a 31-bit fraction, and the slope as the
// fraction's step (a slope of magnitude 1 gives 0x80000000, a carry at
// every pixel).
void SetupMinor(LineRasterState& l, float m, float slope) {
    const int32_t start = TruncToInt32(m);
    if (l.LineYMajor)
        l.LineStartX = start;
    else
        l.LineStartY = start;
    l.LineFrac = TruncToInt32((double(m) - start) * FracOne) & 0x7FFFFFFF;
    l.LineFracStep = TruncToInt32(double(slope) * FracOne);
}

// The first pixel along the major axis of a line leaving forward or
// backward from major position i + f (f in -0.5 .. 0.5) with minor fraction
// g: the one whose diamond it leaves first. Past the diamond of pixel i - 1
// (centred on i) the line starts in the next one.
int32_t EndPixel(int32_t i, float f, float g, bool forward) {
    if (forward) return i - 1 + (std::fabs(g) + f > 0.5f ? 1 : 0);
    return i - 1 - (std::fabs(g) - f > 0.5f ? 1 : 0);
}

// Nearest integer, ties to even, of a position far below 2^23.
int32_t NearestOf(float v) { return TruncToInt32(double((v + 8388608.0f) - 8388608.0f)); }

bool PerPixelFog(const GLContext* gc) { return gc->Attrib.Hints.FogHint == GL_NICEST; }

// Start values at o along the major axis from a and their steps per pixel,
// r being 1 / LineMajorDelta; zFromTruncatedSlope takes the truncated depth
// step for the start, as antialiased lines do.
void SetupLineValues(GLContext* gc, VertexRecord* a, VertexRecord* b, bool zFromTruncatedSlope) {
    LineRasterState& l = gc->LineRasterState;
    SpanState& span = gc->Span;
    const uint32_t raster = span.RasterModeFlags;
    const float r = 1.0f / l.LineMajorDelta, o = l.LineMajorOffset;
    if (raster & RasterDepthTestHw) {
        const float za = a->Window[2], dz = (b->Window[2] - za) * r;
        span.SpanZDx = TruncToInt32(dz);
        span.SpanZ = TruncDepth(zFromTruncatedSlope ? double(za + float(span.SpanZDx) * o) : double(za + dz * o));
        span.SpanZDx32 = int32_t(uint32_t(span.SpanZDx) << 5);
    }
    if (raster & RasterLineStipple) {
        if (!l.LineStippleContinue) {
            l.LineStippleBit = 0;
            l.LineStippleRepeatCount = 0;
            l.LineStippleContinue = 1;
        }
    }
    if (raster & RasterFogFragment) {
        const bool eye = PerPixelFog(gc);
        const float va = eye ? a->Eye[2] : a->Fog, vb = eye ? b->Eye[2] : b->Fog;
        l.LineFogStart = va;
        span.SpanFogDx = (vb - va) * r;
        span.SpanFog = va + span.SpanFogDx * o;
        // No 1/w plane: the per-pixel stage takes the stepped eye z as it is.
        span.SpanFogQ = span.SpanFogQDx = span.SpanFogQDy = 0.0f;
    }
    if (raster & RasterTexture) {
        float ta[3] = {a->Tex[0], a->Tex[1], a->Tex[3]}, tb[3] = {b->Tex[0], b->Tex[1], b->Tex[3]};
        if (raster & RasterPerPixelLod)
            for (int i = 0; i < 3; ++i) ta[i] *= a->InvW, tb[i] *= b->InvW;
        for (int i = 0; i < 3; ++i) {
            span.SpanTexDx[i] = (tb[i] - ta[i]) * r;
            span.SpanTex[i] = ta[i] + span.SpanTexDx[i] * o;
        }
        float la = 0.0f, lb = 0.0f;
        if (Present(gc->Procs.LineLodProc)) {
            la = gc->Procs.LineLodProc(gc, ta[0], ta[1], ta[2]) * ta[2];
            lb = gc->Procs.LineLodProc(gc, tb[0], tb[1], tb[2]) * tb[2];
        }
        span.SpanTexDx[3] = (lb - la) * r;
        span.SpanTex[3] = la + span.SpanTexDx[3] * o;
    }
    const int channels = (raster & RasterRgba) ? 4 : 1;
    const float* ca = a->ColorPtr;
    const float* cb = b->ColorPtr;
    if (raster & RasterSmooth) {
        for (int ch = 0; ch < channels; ++ch) {
            span.SpanColorDx[ch] = (cb[ch] - ca[ch]) * r;
            span.SpanColor[ch] = ca[ch];
        }
    } else {
        for (int ch = 0; ch < channels; ++ch) span.SpanColor[ch] = cb[ch];
    }
    // What does not vary along this line does not step when its pieces
    // and copies start further on.
    if (!(raster & RasterSmooth)) std::memset(span.SpanColorDx, 0, sizeof span.SpanColorDx);
    if (!(raster & RasterTexture)) std::memset(span.SpanTexDx, 0, sizeof span.SpanTexDx);
    if (!(raster & RasterFogFragment)) span.SpanFogDx = 0.0f;
    if (!(raster & RasterDepthTestHw)) span.SpanZDx = span.SpanZDx32 = 0;
}

// The software bracket around a line's stores: render access for the
// buffers, the chip idle, direct access to the frame buffer.
bool BeginLineAccess(GLContext* gc) {
    if (!BeginRenderAccessBracket(gc)) return false;
    ContextProcs& p = gc->Procs;
    if (Present(p.FlushProc)) p.FlushProc(gc);
    if (Present(p.WaitIdleProc)) p.WaitIdleProc(gc);
    if (p.BeginDirectAccessProc) p.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
    return true;
}

void EndLineAccess(GLContext* gc) {
    if (gc->Procs.EndDirectAccessProc) gc->Procs.EndDirectAccessProc(gc);
    EndRenderAccessBracket(gc);
}

// The start values a piece of the line begins with.
struct LineStart {
    LineWalk walk;
    float along, across;
    int32_t z;
    float color[4], tex[4], fog;

    static LineStart Of(const GLContext* gc) {
        const LineRasterState& l = gc->LineRasterState;
        const SpanState& span = gc->Span;
        LineStart s{LineWalkStart(l), l.LineAlongStart, l.LineAcrossStart, span.SpanZ, {}, {}, span.SpanFog};
        std::memcpy(s.color, span.SpanColor, sizeof s.color);
        std::memcpy(s.tex, span.SpanTex, sizeof s.tex);
        return s;
    }
    void Put(GLContext* gc) const {
        LineRasterState& l = gc->LineRasterState;
        SpanState& span = gc->Span;
        l.LineStartX = walk.x;
        l.LineStartY = walk.y;
        l.LineFrac = int32_t(walk.frac);
        l.LineAlongStart = along;
        l.LineAcrossStart = across;
        span.SpanZ = z;
        std::memcpy(span.SpanColor, color, sizeof color);
        std::memcpy(span.SpanTex, tex, sizeof tex);
        span.SpanFog = fog;
    }
    // n pixels on along the walk, the interpolated values with it.
    void Advance(const GLContext* gc, int32_t n) {
        const LineRasterState& l = gc->LineRasterState;
        const SpanState& span = gc->Span;
        for (int32_t i = 0; i < n; ++i) {
            const bool diagonal = walk.Step(l);
            along += diagonal ? l.LineAlongStepDiag : l.LineAlongStepMajor;
            across += diagonal ? l.LineAcrossStepDiag : l.LineAcrossStepMajor;
        }
        const float steps = float(n);
        z = int32_t(uint32_t(z) + uint32_t(span.SpanZDx) * uint32_t(n));
        for (int c = 0; c < 4; ++c) color[c] += span.SpanColorDx[c] * steps;
        for (int i = 0; i < 4; ++i) tex[i] += span.SpanTexDx[i] * steps;
        fog += span.SpanFogDx * steps;
    }
};

}  // namespace

void DrawLinePieces(GLContext* gc) {
    const SpanStageProc process = gc->Procs.ProcessLineProc;
    if (!Present(process)) return;
    const LineStart first = LineStart::Of(gc);
    LineStart piece = first;
    int32_t left = gc->LineRasterState.LineLength;
    while (left > 0) {
        const int32_t n = std::min<int32_t>(left, int32_t(SpanMaxPixels));
        piece.Put(gc);
        gc->Span.SpanLength = n;
        process(gc);
        left -= n;
        if (left > 0) piece.Advance(gc, n);
    }
    first.Put(gc);
}

bool AliasedLinePixels(float xa, float ya, float xb, float yb, AliasedLineExtent* out) {
    out->Length = 0;
    if (!UsablePosition(xa) || !UsablePosition(ya) || !UsablePosition(xb) || !UsablePosition(yb)) return false;
    const float dx = xb - xa, dy = yb - ya;
    LineRasterState axes;
    if (!SetupAxes(axes, dx, dy)) return false;
    const bool yMajor = axes.LineYMajor != 0;
    const float ma = yMajor ? ya : xa, mb = yMajor ? yb : xb, na = yMajor ? xa : ya;
    const float extent = yMajor ? dy : dx;
    const bool forward = SignedBits(extent) > 0;
    const int32_t ia = NearestOf(ma), ib = NearestOf(mb);
    const float fa = ma - float(ia), fb = mb - float(ib);
    const float ga = na - float(NearestOf(na));
    const float gb = (yMajor ? xb : yb) - float(NearestOf(yMajor ? xb : yb));
    const int32_t p0 = EndPixel(ia, fa, ga, forward), p1 = EndPixel(ib, fb, gb, forward);
    out->YMajor = yMajor;
    out->Forward = forward;
    out->First = p0;
    // The end pixel on the near side of the start draws nothing.
    out->Length = std::max(0, forward ? p1 - p0 : p0 - p1);
    return true;
}

void SetupLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    LineRasterState& l = gc->LineRasterState;
    l.LineVertexA = a;
    l.LineVertexB = b;
    l.LineWidthCopy = gc->Attrib.Line.LineWidthInt < 1 ? 1 : gc->Attrib.Line.LineWidthInt;
    l.LineLength = 0;
    const float w = float(l.LineWidthCopy) * 0.5f;
    const float xa = a->Window[0], ya = a->Window[1], xb = b->Window[0], yb = b->Window[1];
    AliasedLineExtent e;
    if (!AliasedLinePixels(xa, ya, xb, yb, &e)) return;
    SetupAxes(l, xb - xa, yb - ya);
    const bool yMajor = e.YMajor;
    const float ma = yMajor ? ya : xa, na = yMajor ? xa : ya;
    const float extent = yMajor ? yb - ya : xb - xa, minorExtent = yMajor ? xb - xa : yb - ya;
    const int32_t p0 = e.First;
    l.LineLength = e.Length;
    l.LineMajorOffset = e.Forward ? float(p0 + 1) - ma : ma - float(p0) - 1.0f;
    l.LineMajorDelta = std::fabs(extent);
    const float slope = e.Forward ? minorExtent / extent : -minorExtent / extent;
    if (yMajor)
        l.LineStartY = p0;
    else
        l.LineStartX = p0;
    if (l.LineLength <= 0) return;
    SetupMinor(l, na + slope * l.LineMajorOffset - w, slope);
}

void RenderLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    SavedVertices saved;
    ConvertLine(gc, &saved, a, b, 0.5f);
    SetupLine(gc, a, b);
    if (gc->LineRasterState.LineLength > 0) {
        SetupLineValues(gc, a, b, false);
        if (BeginLineAccess(gc)) {
            DrawLinePieces(gc);
            EndLineAccess(gc);
        }
    }
    saved.Restore();
}

namespace {

void RenderFogged(GLContext* gc, VertexRecord* a, VertexRecord* b, const VertexRecord* sourceA,
                  const VertexRecord* sourceB) {
    float fogged[2][4];
    const VertexRecord* source[2] = {sourceA, sourceB};
    VertexRecord* v[2] = {a, b};
    float* kept[2] = {a->ColorPtr, b->ColorPtr};
    auto fogProc = gc->Procs.FogVertexColorProc;
    for (int i = 0; i < 2; ++i) {
        if (Present(fogProc))
            fogProc(gc, fogged[i], source[i]->ColorPtr, v[i]->Fog);
        else
            std::memcpy(fogged[i], source[i]->ColorPtr, sizeof fogged[i]);
    }
    a->ColorPtr = fogged[0];
    b->ColorPtr = fogged[1];
    if (Present(gc->Procs.RenderLineInnerProc)) gc->Procs.RenderLineInnerProc(gc, a, b);
    a->ColorPtr = kept[0];
    b->ColorPtr = kept[1];
}

}  // namespace

void RenderLineFogSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b) { RenderFogged(gc, a, b, a, b); }

void RenderLineFogFlat(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    const VertexRecord* pv = gc->ProvokingVertex ? gc->ProvokingVertex : b;
    RenderFogged(gc, a, b, pv, pv);
}

// --- Antialiased lines ------------------------------------------------------------

void SetupLineSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    LineRasterState& l = gc->LineRasterState;
    l.LineVertexA = a;
    l.LineVertexB = b;
    l.LineMajorDelta = 0.0f;
    l.LineLength = 0;
    const float xa = a->Window[0], ya = a->Window[1], xb = b->Window[0], yb = b->Window[1];
    if (!UsablePosition(xa) || !UsablePosition(ya) || !UsablePosition(xb) || !UsablePosition(yb)) return;
    const float dx = xb - xa, dy = yb - ya;
    if (!SetupAxes(l, dx, dy)) return;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / length, uy = dy / length;
    l.LineAALength = length;
    l.LineDirX = ux;
    l.LineDirY = uy;
    l.LineNormalX = -uy;
    l.LineNormalY = ux;
    const float mx = float(l.LineMajorStepX), my = float(l.LineMajorStepY);
    const float gx = float(l.LineDiagStepX), gy = float(l.LineDiagStepY);
    l.LineAlongStepMajor = mx * ux + my * uy;
    l.LineAlongStepDiag = gx * ux + gy * uy;
    l.LineAcrossStepMajor = mx * -uy + my * ux;
    l.LineAcrossStepDiag = gx * -uy + gy * ux;

    const bool yMajor = l.LineYMajor != 0;
    const float major = yMajor ? ya : xa, minor = yMajor ? xa : ya;
    const float extent = yMajor ? dy : dx, minorExtent = yMajor ? dx : dy;
    const float delta = std::fabs(extent);
    const int32_t p0 = TruncToInt32(major);
    // Pixels sit at whole positions here: the offset reaches the first
    // pixel's own position, so the start values are those of that pixel.
    l.LineMajorOffset = SignedBits(extent) > 0 ? float(p0) - major : major - float(p0);
    // One pixel past the far end too: the last one the coverage reaches can
    // lie there when the first sits behind the start.
    l.LineLength = TruncToInt32(std::ceil(double(delta))) + 2;
    l.LineMajorDelta = delta;
    if (yMajor)
        l.LineStartY = p0;
    else
        l.LineStartX = p0;
    // The width across the minor axis, and copies reaching a pixel past
    // each side of it, where the fringe still has coverage.
    const int32_t width = TruncToInt32(std::ceil(double(gc->Attrib.Line.LineWidthClamped) * length / delta));
    l.LineWidthCopy = width + 3;
    const float slope = minorExtent / delta;
    SetupMinor(l, minor + slope * l.LineMajorOffset - float(width) * 0.5f - 1.0f, slope);
}

void RenderLineSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    SavedVertices saved;
    // Pixel centres at whole positions: the coverage is measured from them.
    ConvertLine(gc, &saved, a, b, -0.5f);
    SetupLineSmooth(gc, a, b);
    LineRasterState& l = gc->LineRasterState;
    SpanState& span = gc->Span;
    const float xa = a->Window[0], ya = a->Window[1];
    if (IsZero(l.LineMajorDelta) || l.LineLength <= 0 || !std::isfinite(l.LineAALength) ||
        l.LineWidthCopy <= 0 || l.LineWidthCopy > 4096) {
        saved.Restore();
        return;
    }
    SetupLineValues(gc, a, b, true);
    const uint32_t raster = span.RasterModeFlags;
    const int32_t repeat = std::max<int32_t>(1, int16_t(gc->Attrib.Line.LineStippleRepeat));
    if (raster & RasterLineStipple) {
        l.LineStippleRepeatRecip = 1.0f / float(repeat);
        l.LineStippleStart = float(l.LineStippleBit * repeat + l.LineStippleRepeatCount) - 0.5f;
    }
    if (BeginLineAccess(gc)) {
        l.LineAlongStart = (float(l.LineStartX) - xa) * l.LineDirX + (float(l.LineStartY) - ya) * l.LineDirY;
        l.LineAcrossStart = (float(l.LineStartX) - xa) * l.LineNormalX + (float(l.LineStartY) - ya) * l.LineNormalY;
        const LineStart origin = LineStart::Of(gc);
        LineStart copy = origin;
        // Net pixels the copy's first pixel lies on from the start values'.
        int32_t offset = 0;
        for (int32_t c = 0; c < l.LineWidthCopy; ++c) {
            // Back to the first pixel whose along distance is past -0.5.
            for (int32_t guard = 0; copy.along > -0.5f && guard < 4; ++guard) {
                const uint32_t before = copy.walk.frac;
                const uint32_t back = before - uint32_t(l.LineFracStep);
                const bool diagonal = (back & 0x80000000u) != 0;
                copy.walk.frac = back & 0x7FFFFFFFu;
                copy.walk.x -= diagonal ? l.LineDiagStepX : l.LineMajorStepX;
                copy.walk.y -= diagonal ? l.LineDiagStepY : l.LineMajorStepY;
                copy.along -= diagonal ? l.LineAlongStepDiag : l.LineAlongStepMajor;
                copy.across -= diagonal ? l.LineAcrossStepDiag : l.LineAcrossStepMajor;
                --offset;
            }
            for (int32_t guard = 0; copy.along <= -0.5f && guard < 8; ++guard) {
                const bool diagonal = copy.walk.Step(l);
                copy.along += diagonal ? l.LineAlongStepDiag : l.LineAlongStepMajor;
                copy.across += diagonal ? l.LineAcrossStepDiag : l.LineAcrossStepMajor;
                ++offset;
            }
            LineStart values = origin;
            values.walk = copy.walk;
            values.along = copy.along;
            values.across = copy.across;
            const float steps = float(offset);
            values.z = int32_t(uint32_t(origin.z) + uint32_t(span.SpanZDx) * uint32_t(offset));
            for (int ch = 0; ch < 4; ++ch) values.color[ch] += span.SpanColorDx[ch] * steps;
            for (int i = 0; i < 4; ++i) values.tex[i] += span.SpanTexDx[i] * steps;
            values.fog += span.SpanFogDx * steps;
            values.Put(gc);
            DrawLinePieces(gc);
            if (l.LineYMajor) {
                copy.walk.x += 1;
                copy.along += l.LineDirX;
                copy.across += l.LineNormalX;
            } else {
                copy.walk.y += 1;
                copy.along += l.LineDirY;
                copy.across += l.LineNormalY;
            }
        }
        origin.Put(gc);
        if (raster & RasterLineStipple) {
            const int64_t p = int64_t(l.LineStippleBit) * repeat + l.LineStippleRepeatCount +
                              TruncToInt32(std::ceil(double(l.LineAALength)));
            l.LineStippleBit = int32_t((p / repeat) & 15);
            l.LineStippleRepeatCount = int32_t(p % repeat);
        }
        EndLineAccess(gc);
    }
    saved.Restore();
}
