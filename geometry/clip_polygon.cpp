#include "geometry/clip_polygon.h"

#include <cmath>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"

const float FrustumPlanes[FrustumPlaneCount][4] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
};

namespace {

enum : int32_t {
    // A pass adds at most one vertex to the list, and there are twelve
    // planes, so inputs up to this many vertices fit.
    ClipListRoom = 36,
    ClipInputLimit = ClipListRoom - static_cast<int32_t>(UserClipPlaneCount + FrustumPlaneCount),
    // A convex polygon crosses a plane at most twice.
    MaxCrossingsPerPass = 2,
};

enum ColourKind : int { NoColour = 0, IndexColour = 1, RgbaColour = 2, IndexTwoSided = 3, RgbaTwoSided = 4 };

inline float Lerp(float a, float b, float t) { return b + t * (a - b); }

// Each byte b + t (a - b), to the nearest integer with ties to even.
uint32_t LerpPacked(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const float value = Lerp(static_cast<float>((a >> shift) & 0xff), static_cast<float>((b >> shift) & 0xff), t);
        out |= NearestByte(value) << shift;
    }
    return out;
}

template <int Colour, bool Fog, bool Texture>
void ClipInterpolate(VertexRecord* out, const VertexRecord* a, const VertexRecord* b, float t) {
    for (int i = 0; i < 4; ++i) out->Clip[i] = Lerp(a->Clip[i], b->Clip[i], t);
    out->InvW = 1.0f / out->Clip[3];
    out->Flags = VertexClipCodeMask;
    if constexpr (Colour == IndexColour || Colour == IndexTwoSided)
        out->FrontColor[0] = Lerp(a->FrontColor[0], b->FrontColor[0], t);
    if constexpr (Colour == IndexTwoSided) out->BackColor[0] = Lerp(a->BackColor[0], b->BackColor[0], t);
    if constexpr (Colour == RgbaColour || Colour == RgbaTwoSided) {
        for (int i = 0; i < 4; ++i) out->FrontColor[i] = Lerp(a->FrontColor[i], b->FrontColor[i], t);
        out->PackedColor = LerpPacked(a->PackedColor, b->PackedColor, t);
    }
    if constexpr (Colour == RgbaTwoSided)
        for (int i = 0; i < 4; ++i) out->BackColor[i] = Lerp(a->BackColor[i], b->BackColor[i], t);
    if constexpr (Fog) {
        // Without a fog value the fog stage works from eye z.
        if (a->Flags & VertexFogValid)
            out->Fog = Lerp(a->Fog, b->Fog, t);
        else
            out->Eye[2] = Lerp(a->Eye[2], b->Eye[2], t);
    }
    if constexpr (Texture)
        for (int i = 0; i < 4; ++i) out->Tex[i] = Lerp(a->Tex[i], b->Tex[i], t);
}

template <int Index>
constexpr ClipInterpProcType InterpolatorAt() {
    return ClipInterpolate<Index % 5, (Index / 5) % 2 == 1, Index / 10 == 1>;
}

inline float Dot4(const float* plane, const float* p) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] * p[3];
}

// A missing slot still gets the geometry right.
ClipInterpProcType PolygonInterpolator(GLContext* gc) {
    const ClipInterpProcType interp = gc->Procs.ClipInterpTwoSidedProc;
    return Present(interp) ? interp : ClipInterpolatorTable[0];
}

// One Sutherland-Hodgman pass: in[0..n-1] to out; the count left, or -1
// when the polygon crosses the plane more than a convex one can.
int32_t ClipPass(GLContext* gc, VertexRecord* const* in, int32_t n, VertexRecord** out, const float* plane,
                 bool userPlane, ClipInterpProcType interp) {
    float d[ClipListRoom];
    for (int32_t i = 0; i < n; ++i) d[i] = Dot4(plane, userPlane ? in[i]->Eye : in[i]->Clip);
    MatrixStacks& s = gc->MatrixStacks;
    int32_t made = 0;
    int32_t count = 0;
    int32_t previous = n - 1;
    for (int32_t current = 0; current < n; previous = current++) {
        const bool previousInside = d[previous] >= 0.0f;  // -0 is inside
        const bool currentInside = d[current] >= 0.0f;
        if (previousInside != currentInside) {
            if (++made > MaxCrossingsPerPass) return -1;
            VertexRecord* p = in[previous];
            VertexRecord* c = in[current];
            VertexRecord* nv = s.ClipVertexNext++;
            if (currentInside) {
                // Entering: the new vertex starts the rest of the edge from p.
                const float t = d[current] / (d[current] - d[previous]);
                interp(nv, p, c, t);
                if (userPlane)
                    for (int i = 0; i < 4; ++i) nv->Eye[i] = Lerp(p->Eye[i], c->Eye[i], t);
                nv->EdgeFlag = p->EdgeFlag;
            } else {
                // Leaving: the new vertex starts the edge along the plane.
                const float t = d[previous] / (d[previous] - d[current]);
                interp(nv, c, p, t);
                if (userPlane)
                    for (int i = 0; i < 4; ++i) nv->Eye[i] = Lerp(c->Eye[i], p->Eye[i], t);
                nv->EdgeFlag = 1;
            }
            // Completion bits come from the vertex before it, so nothing
            // completes a clipper-made vertex again.
            nv->Flags = (p->Flags & ~(VertexColorRepacked | VertexClipCodeMask)) | VertexClipCodeMask;
            nv->ColorPtr = nv->FrontColor;
            out[count++] = nv;
        }
        if (currentInside) out[count++] = in[current];
    }
    return count;
}

// Window coordinates, kept inside the viewport's span so that rounding at
// the cut cannot leave it.
void StoreClippedWindow(GLContext* gc, VertexRecord* v) {
    const WindowTransform& xf = gc->Attrib.Viewport.WindowXform;
    const float invw = 1.0f / v->Clip[3];
    v->InvW = invw;
    // The clip tests' operation order, so an unclipped vertex keeps its bits.
    float x = v->Clip[0] * invw * xf.XScale + xf.XCentre;
    float y = v->Clip[1] * invw * xf.YScale + xf.YCentre;
    v->Window[2] = v->Clip[2] * invw * xf.ZScale + xf.ZCentre;
    const float xSpan = std::fabs(xf.XScale);
    const float ySpan = std::fabs(xf.YScale);
    if (x < xf.XCentre - xSpan) x = xf.XCentre - xSpan;
    if (x > xf.XCentre + xSpan) x = xf.XCentre + xSpan;
    if (y < xf.YCentre - ySpan) y = xf.YCentre - ySpan;
    if (y > xf.YCentre + ySpan) y = xf.YCentre + ySpan;
    v->Window[0] = x;
    v->Window[1] = y;
}

void DrawClippedTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    const float area = (a->Window[0] - c->Window[0]) * (b->Window[1] - c->Window[1]) -
                       (a->Window[1] - c->Window[1]) * (b->Window[0] - c->Window[0]);
    const uint8_t orientation = SignBitSet(area) ? 0 : 1;
    gc->PolygonFacing = orientation;
    if (gc->Span.FaceIndex[orientation] == gc->Span.CulledFace || IsZero(area)) return;
    const RenderTriangleProcType render = gc->Procs.RenderTriangleProc;
    if (Present(render)) render(gc, a, b, c);
}

}  // namespace

const ClipInterpProcType ClipInterpolatorTable[ClipInterpolatorCount] = {
    InterpolatorAt<0>(),  InterpolatorAt<1>(),  InterpolatorAt<2>(),  InterpolatorAt<3>(),  InterpolatorAt<4>(),
    InterpolatorAt<5>(),  InterpolatorAt<6>(),  InterpolatorAt<7>(),  InterpolatorAt<8>(),  InterpolatorAt<9>(),
    InterpolatorAt<10>(), InterpolatorAt<11>(), InterpolatorAt<12>(), InterpolatorAt<13>(), InterpolatorAt<14>(),
    InterpolatorAt<15>(), InterpolatorAt<16>(), InterpolatorAt<17>(), InterpolatorAt<18>(), InterpolatorAt<19>(),
};

void PickClipInterpolators(GLContext* gc) {
    const AttribState& a = gc->Attrib;
    uint32_t colour = NoColour;
    uint32_t twoSidedColour = NoColour;
    if (a.Lighting.ShadeModel != GL_FLAT) {
        colour = gc->Visual.RgbaMode ? RgbaColour : IndexColour;
        twoSidedColour = colour;
        if ((a.Enable.EnableFlags & EnableLighting) && a.Lighting.LightModelState.TwoSide)
            twoSidedColour = gc->Visual.RgbaMode ? RgbaTwoSided : IndexTwoSided;
    }
    // Per-vertex fog under smooth shading is already in the colours.
    const uint32_t raster = gc->Span.RasterModeFlags;
    const bool fog = (raster & RasterFogFragment) || ((raster & RasterFogVertex) && !(raster & RasterSmoothHw));
    const uint32_t rest = (fog ? 5u : 0u) + (gc->TextureBindings.Texturing ? 10u : 0u);
    gc->Procs.ClipInterpProc = ClipInterpolatorTable[colour + rest];
    gc->Procs.ClipInterpTwoSidedProc = ClipInterpolatorTable[twoSidedColour + rest];
}

bool HasWindowPoint(const VertexRecord* v) {
    return v->Clip[3] > 0.0f && std::isfinite(v->InvW) && std::isfinite(v->Window[0]) &&
           std::isfinite(v->Window[1]) && std::isfinite(v->Window[2]);
}

void ClipPolygon(GLContext* gc, VertexRecord** v, int32_t n, uint32_t codes) {
    if (n < 3 || n > ClipInputLimit) return;
    const uint32_t needs = gc->Needs.NeedsFront | gc->Needs.NeedsBack | VertexClipTested;
    for (int32_t i = 0; i < n; ++i) CompleteRecord(gc, v[i], needs);

    MatrixStacks& s = gc->MatrixStacks;
    if (!s.ClipVertexPool) return;
    s.ClipVertexNext = s.ClipVertexPool;
    const ClipInterpProcType interp = PolygonInterpolator(gc);

    VertexRecord* lists[2][ClipListRoom];
    VertexRecord** in = lists[0];
    VertexRecord** out = lists[1];
    for (int32_t i = 0; i < n; ++i) in[i] = v[i];
    int32_t count = n;
    auto pass = [&](const float* plane, bool userPlane) {
        count = ClipPass(gc, in, count, out, plane, userPlane, interp);
        VertexRecord** done = out;
        out = in;
        in = done;
        return count >= 3;
    };
    // User planes first: their distances need eye coordinates, which only
    // their own passes interpolate.
    const float(*userPlanes)[4] = gc->Attrib.Transform.ClipPlanes;
    for (uint32_t i = 0; i < UserClipPlaneCount; ++i)
        if ((codes & (VertexClipUserPlane0 << i)) && userPlanes)
            if (!pass(userPlanes[i], true)) return;
    for (uint32_t i = 0; i < FrustumPlaneCount; ++i)
        if (codes & (VertexClipXNeg << i))
            if (!pass(FrustumPlanes[i], false)) return;

    // A vertex the cuts left at w <= 0, or with coordinates that are no
    // numbers, stands for no point of the window: it is left out.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        StoreClippedWindow(gc, in[i]);
        if (HasWindowPoint(in[i])) in[kept++] = in[i];
    }
    count = kept;
    if (count < 3) return;

    if (count == 3) {
        DrawClippedTriangle(gc, in[0], in[1], in[2]);
        return;
    }
    // A fan from in[0]; its diagonals are no edges of the polygon.
    VertexRecord* apex = in[0];
    for (int32_t i = 1; i + 1 < count; ++i) {
        VertexRecord* b = in[i];
        VertexRecord* c = in[i + 1];
        const uint8_t apexFlag = apex->EdgeFlag;
        const uint8_t cFlag = c->EdgeFlag;
        if (i > 1) apex->EdgeFlag = 0;
        if (i + 2 < count) c->EdgeFlag = 0;
        DrawClippedTriangle(gc, apex, b, c);
        apex->EdgeFlag = apexFlag;
        c->EdgeFlag = cFlag;
    }
}

void ClipTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, uint32_t clipCodes) {
    VertexRecord* v[3] = {a, b, c};
    ClipPolygon(gc, v, 3, clipCodes);
}
