/*
 * Draws a triangle with smooth edges by measuring how much of a pixel it covers.
 * FillTriangleSmooth shifts and sorts the vertices, snaps their positions and gathers edges,
 * attribute planes and start values in a CoverageRecord on the stack, which the row walk then
 * reads. On a row, partly covered pixels become single fragments computed from the planes, while
 * the full run between them is set up in the context's SpanState and sent through the span
 * procedure. Edges use the snapped corners, planes the unsnapped positions. The vertices are
 * changed in place meanwhile, so once they are shifted, leaving early must restore them too.
 */
#include "raster/fill_triangle_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/fill_triangle.h"
#include "raster/fog.h"
#include "raster/fragment_ops.h"
#include "raster/render_access.h"
#include "raster/saved_vertices.h"
#include "raster/triangle_setup.h"

using namespace triangle_setup;

namespace {

void InitSampleGrid(SampleGrid* grid, int32_t n) {
    grid->N = n;
    grid->N2 = n * n;
    grid->StepX = grid->StepY = 1.0f / float(n);
    grid->InvN2 = 1.0f / float(n * n);
    // Half a step in from the pixel's border: for n = 4, 1/8 - 0.5 = -0.375, so the samples lie at
    // -0.375, -0.125, 0.125 and 0.375 from the centre.
    grid->FirstX = grid->FirstY = 1.0f / float(2 * n) - 0.5f;
    grid->LastX = grid->LastY = 0.5f - 1.0f / float(2 * n);
}

bool OnInnerSide(const CoverageEdge edges[3], double x, double y) {
    for (int i = 0; i < 3; ++i) {
        const CoverageEdge& e = edges[i];
        // A sample exactly on the edge has E = 0 and so counts as inside only where Inside is
        // false. That settles ties between neighbours, provided both build the edge with the same
        // coefficients, which EdgeEquation's ordering ensures.
        if ((e.A * x + e.B * y + e.C > 0.0) != e.Inside) return false;
    }
    return true;
}

// To the nearest point of the sub-pixel grid, in window coordinates. Not
// toward zero: positions that come out of the viewport transform a float
// step below a grid point, as those of a drawable stored top-down do, would
// lose a whole step.
double Snap(float shifted, double scale) { return std::floor(double(shifted) * scale + 0.5) / scale - 0.5; }

// The x extent of the triangle inside the row band [y, y + 1].
bool RowExtent(const CoverageRecord& r, double y, double* xMin, double* xMax) {
    // An empty interval: if no edge touches the band, lo stays above hi and the function returns
    // false.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    auto include = [&](double x) { lo = std::min(lo, x), hi = std::max(hi, x); };
    for (int i = 0; i < 3; ++i) {
        const double* p = r.Corner[i];
        const double* q = r.Corner[(i + 1) % 3];
        const double dy = q[1] - p[1];
        // A horizontal edge would divide by zero below, so it adds both ends when it lies in the
        // band.
        if (dy == 0.0) {
            if (p[1] >= y && p[1] <= y + 1.0) include(p[0]), include(q[0]);
            continue;
        }
        // The edge is cut to the band and its x taken at both cuts. The edge from (2, 0) to (6, 4)
        // in row 1 is cut at y = 1 and y = 2 and adds x = 3 and x = 4.
        const double y0 = std::max(std::min(p[1], q[1]), y), y1 = std::min(std::max(p[1], q[1]), y + 1.0);
        if (y0 > y1) continue;
        include(p[0] + (q[0] - p[0]) * (y0 - p[1]) / dy);
        include(p[0] + (q[0] - p[0]) * (y1 - p[1]) / dy);
    }
    *xMin = lo;
    *xMax = hi;
    return lo <= hi;
}

// Rows of the polygon stipple count from the window's bottom.
bool StippleKeeps(const GLContext* gc, int32_t x, int32_t y) {
    int32_t row = y;
    // With y running downwards the row is mirrored within the window: y = WindowBiasY, the top
    // row, becomes WindowHeight - 1.
    if (gc->YInverted) row = gc->Constants.WindowBiasY - y + gc->Constants.WindowHeight - 1;
    return (gc->PolygonStippleWords[row & 31] >> (31 - (x & 31))) & 1;
}

// Shades one partly covered pixel. Attributes are taken at (cx, cy), the centre of the covered
// samples' extent, since the pixel centre may lie outside the triangle.
void EmitFringe(CoverageRecord* r, int32_t x, int32_t y, float coverage, double cx, double cy) {
    GLContext* gc = r->Context;
    const uint32_t raster = gc->Span.RasterModeFlags;
    if ((raster & RasterPolygonStipple) && !StippleKeeps(gc, x, y)) return;
    const bool rgba = raster & RasterRgba;
    Fragment f{x, y, 0, {0.0f, 0.0f, 0.0f, 0.0f}};
    const int channels = rgba ? 4 : 1;
    for (int c = 0; c < channels; ++c)
        f.Color[c] = (raster & RasterSmooth) ? r->Planes[PlaneRed + c].At(cx, cy) : r->FlatColor[c];
    if (raster & RasterTexture) {
        const float q = r->Planes[PlaneQ].At(cx, cy);
        TextureProcType texture = gc->Procs.TextureProc;
        // The span stage's guard: q negative, zero or denormal looks up (0, 0).
        if (Present(texture)) {
            if (SignedBits(q) < 0x3FFFFF) {
                texture(gc, f.Color, 0.0f, 0.0f, 0.0f);
            } else {
                const float w = 1.0f / q;
                texture(gc, f.Color, r->Planes[PlaneS].At(cx, cy) * w, r->Planes[PlaneT].At(cx, cy) * w,
                        r->Planes[PlaneLod].At(cx, cy) * w);
            }
        }
    }
    if (raster & RasterFogFragment) FogFragment(gc, &f, r->Planes[PlaneEyeZ].At(cx, cy));
    // Coverage goes in after texturing and fog, which work on the unscaled colour.
    if (rgba) {
        f.Color[3] *= coverage;
    } else {
        // The low four bits of the index are replaced by coverage from 0 to 15: index 37 at
        // coverage 0.5 gives 32 + 8 = 40.
        const int32_t index = TruncToInt32(double(f.Color[0]));
        f.Color[0] = float((index & ~15) | TruncToInt32(double(coverage * 15.0f + 0.5f)));
    }
    if (raster & RasterDepthTestHw) {
        // The offset can push the depth out of the buffer's range, so it is clamped before
        // truncation; otherwise a value below 0 would wrap to a large unsigned depth.
        const double z = double(r->Planes[PlaneDepth].At(cx, cy)) + r->FringeDepthOffset;
        const double max = double(gc->DepthBufferObj.DepthBufferMax);
        f.Z = uint32_t(TruncDepth(z < 0.0 ? 0.0 : (z > max ? max : z)));
    }
    if (r->Fragment) r->Fragment(gc->DrawColorBuffer, &f);
}

// The fully covered run [x0, x1] of row y through the span pipeline, in
// pieces the span arrays hold.
void SendInterior(CoverageRecord* r, int32_t x0, int32_t x1, int32_t y) {
    GLContext* gc = r->Context;
    SpanState& span = gc->Span;
    const uint32_t raster = span.RasterModeFlags;
    auto process = gc->Procs.SpanList.ProcessSpanProc;
    VertexRecord* v = r->Start;
    // Start values and buffer addresses belong to a piece's first pixel, so they are set up again
    // for each piece instead of being carried over.
    for (int32_t x = x0; x <= x1; x += SpanMaxPixels) {
        const int32_t length = std::min<int32_t>(x1 - x + 1, SpanMaxPixels);
        // The stages may use the span record as they go.
        if (!(raster & RasterSmooth)) std::memcpy(span.SpanColor, r->FlatSpanColor, sizeof r->FlatSpanColor);
        // Pixel centres lie at whole + 1 in the shifted coordinates.
        SetupGradientsSmooth(gc, v, v->ColorPtr, r->StartFog, r->StartLod, float(x + 1) - v->Window[0],
                             float(y + 1) - v->Window[1]);
        if (raster & RasterDepthTest) span.SpanDepthAddr = ElementAddress(gc, gc->DepthBufferObj.Base, x, y);
        if (raster & RasterStencilTest) span.SpanStencilAddr = ElementAddress(gc, gc->StencilBufferObj.Base, x, y);
        span.SpanTarget = gc->DrawColorBuffer;
        span.SpanX = x;
        span.SpanY = y;
        span.SpanLength = length;
        process(gc);
    }
}

}  // namespace

void EdgeEquation(CoverageEdge* edge, const double p0[2], const double p1[2], const double third[2]) {
    // Swaps the local pointers, not the corners. Triangles that share an edge visit its ends in
    // opposite orders; a fixed order gives them identical A, B and C, and thus the same E for a
    // sample.
    if (p1[1] < p0[1] || (p1[1] == p0[1] && p1[0] < p0[0])) std::swap(p0, p1);
    const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    edge->A = -dy;
    edge->B = dx;
    edge->C = dy * p0[0] - p0[1] * dx;
    // For the edge (0, 0) to (4, 4), A = -4, B = 4 and C = 0. A third corner (4, 0) gives E = -16
    // and Inside false, while (0, 4) gives 16 and true, so samples on the diagonal go to the first
    // triangle.
    edge->Inside = edge->A * third[0] + edge->B * third[1] + edge->C > 0.0;
}

void PlaneEquation(GLContext*, AttributePlane* plane, const VertexRecord* A, const VertexRecord* B,
                   const VertexRecord* C, float va, float vb, float vc) {
    // Unshifted, unsnapped window positions.
    const double xA = double(A->Window[0]) - 0.5, yA = double(A->Window[1]) - 0.5;
    const double xB = double(B->Window[0]) - 0.5 - xA, yB = double(B->Window[1]) - 0.5 - yA;
    const double xC = double(C->Window[0]) - 0.5 - xA, yC = double(C->Window[1]) - 0.5 - yA;
    const double dB = double(vb) - va, dC = double(vc) - va;
    // Twice the signed area of the unsnapped triangle. The caller tests the snapped area, so this
    // can still be 0; the plane is then constant at va.
    const double den = yC * xB - xC * yB;
    plane->X0 = xA;
    plane->Y0 = yA;
    plane->V0 = va;
    // Cramer's rule on the differences from A. With A (0, 0), B (4, 0), C (0, 4) and values 1, 3,
    // 1, den is 16, Dx = 4 * 2 / 16 = 0.5 and Dy = 0.
    plane->Dx = den == 0.0 ? 0.0 : (yC * dB - dC * yB) / den;
    plane->Dy = den == 0.0 ? 0.0 : (dC * xB - xC * dB) / den;
}

// On entry (*x, *y) must be the pixel centre. With n = 4, six samples inside give 6 / 16 = 0.375.
float PixelCoverage(const CoverageEdge edges[3], double* x, double* y, const SampleGrid& grid) {
    // These start values work as empty bounds only for sample positions above -1 and below 999999.
    double xMin = 999999.0, xMax = -1.0, yMin = 999999.0, yMax = -1.0;
    int32_t count = 0;
    for (int32_t j = 0; j < grid.N; ++j) {
        const double sy = *y + grid.FirstY + j * double(grid.StepY);
        for (int32_t i = 0; i < grid.N; ++i) {
            const double sx = *x + grid.FirstX + i * double(grid.StepX);
            if (!OnInnerSide(edges, sx, sy)) continue;
            ++count;
            xMin = std::min(xMin, sx), xMax = std::max(xMax, sx);
            yMin = std::min(yMin, sy), yMax = std::max(yMax, sy);
        }
    }
    // No sample inside: the position is left as it was, and the untouched bounds are not averaged.
    if (count == 0) return 0.0f;
    *x = 0.5 * (xMin + xMax);
    *y = 0.5 * (yMin + yMax);
    return count == grid.N2 ? 1.0f : float(count) * grid.InvN2;
}

void WalkCoverageSpans(int32_t first, int32_t end, CoverageRecord* r) {
    GLContext* gc = r->Context;
    const double clipX0 = gc->ClipBox[0], clipX1 = gc->ClipBox[2];
    for (int32_t y = first; y < end; ++y) {
        double lo, hi;
        if (!RowExtent(*r, double(y), &lo, &hi) || !(lo < clipX1) || !(hi >= clipX0)) continue;
        // The clip box's right side is exclusive. An extent of 2.3 to 7.9 in a box from 0 to 6
        // gives pixels 2 to 5.
        const int32_t xs = int32_t(std::max(std::floor(lo), clipX0));
        const int32_t xe = int32_t(std::min(std::floor(hi), clipX1 - 1.0));
        // Coverage of pixel x, emitted when partial; 1 for a full pixel.
        auto measure = [&](int32_t x) {
            double cx = x + 0.5, cy = y + 0.5;
            const float coverage = PixelCoverage(r->Edges, &cx, &cy, r->Grid);
            if (coverage > 0.0f && coverage < 1.0f) EmitFringe(r, x, y, coverage, cx, cy);
            return coverage;
        };
        // measure also draws, so a pixel must not be measured twice. This scan emits the left
        // fringe and stops at the first full pixel; the scan from the right stops before reaching
        // it again.
        int32_t start = xs;
        while (start <= xe && measure(start) < 1.0f) ++start;
        // No pixel was full, so the scan has already emitted the whole row.
        if (start > xe) continue;
        // A convex shape's fully covered pixels of a row are one run.
        int32_t last = xe;
        while (last > start && measure(last) < 1.0f) --last;
        SendInterior(r, start, last, y);
    }
}

void SetupGradientsSmooth(GLContext* gc, VertexRecord* v, const float* color, float fog, float lod, float dx,
                          float dy) {
    SetupGradients(gc, v, color, fog, lod, dx, dy);
}

void FillTriangleSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    // Leaves before the vertices are shifted, so there is nothing to restore.
    if (!Present(gc->Procs.SpanList.ProcessSpanProc)) return;  // nothing can pass
    // Chosen before SortByY reorders the vertices, so the default stays the caller's third vertex.
    VertexRecord* pv = gc->ProvokingVertex ? gc->ProvokingVertex : c;
    SavedVertices saved;
    saved.ShiftAndScaleTriangle(gc, a, b, c, pv);
    VertexRecord* v[3];
    SortByY(a, b, c, v);

    CoverageRecord r;
    r.Context = gc;
    // Four bits, for example, give a scale of 16 and corners on multiples of 1/16 pixel.
    const int32_t bits = std::clamp<int32_t>(gc->Constants.SubpixelBits, 0, 16);
    const double scale = double(1 << bits);
    for (int i = 0; i < 3; ++i) {
        r.Corner[i][0] = Snap(v[i]->Window[0], scale);
        r.Corner[i][1] = Snap(v[i]->Window[1], scale);
    }
    const float dxAC = float(r.Corner[0][0] - r.Corner[2][0]), dxBC = float(r.Corner[1][0] - r.Corner[2][0]);
    const float dyAC = float(r.Corner[0][1] - r.Corner[2][1]), dyBC = float(r.Corner[1][1] - r.Corner[2][1]);
    const float area = dxAC * dyBC - dxBC * dyAC;
    // Snapping can collapse a thin triangle to zero area; infinite or NaN positions are dropped
    // here as well.
    if (area == 0.0f || !std::isfinite(area)) {
        saved.Restore();
        return;
    }
    EdgeEquation(&r.Edges[0], r.Corner[0], r.Corner[1], r.Corner[2]);
    EdgeEquation(&r.Edges[1], r.Corner[1], r.Corner[2], r.Corner[0]);
    EdgeEquation(&r.Edges[2], r.Corner[2], r.Corner[0], r.Corner[1]);
    InitSampleGrid(&r.Grid, gc->Attrib.Hints.PolygonSmoothHint == GL_NICEST ? 8 : 4);

    gc->PolygonSetup = EdgeWalker{};
    float lod[3], fog[3];
    // Must run before the planes are built: it fills lod and fog, and the depth slopes read for
    // the polygon offset come from SpanState.
    SetupPlaneGradients(gc, v[0], v[1], v[2], pv, dxAC, dxBC, dyAC, dyBC, area, lod, fog);
    const SpanState& span = gc->Span;
    const uint32_t raster = span.RasterModeFlags;
    auto plane = [&](CoveragePlaneIndex index, float va, float vb, float vc) {
        PlaneEquation(gc, &r.Planes[index], v[0], v[1], v[2], va, vb, vc);
    };
    // Planes without their raster flag stay uninitialised, so these conditions must match the ones
    // under which EmitFringe reads them. Under flat shading it uses FlatColor instead.
    if (raster & RasterSmooth) {
        const int channels = (raster & RasterRgba) ? 4 : 1;
        for (int ch = 0; ch < channels; ++ch)
            plane(CoveragePlaneIndex(PlaneRed + ch), v[0]->ColorPtr[ch], v[1]->ColorPtr[ch], v[2]->ColorPtr[ch]);
    }
    if (raster & RasterTexture) {
        float t[3][3];
        for (int i = 0; i < 3; ++i) TexCoords(gc, v[i], t[i]);
        for (int k = 0; k < 3; ++k) plane(CoveragePlaneIndex(PlaneS + k), t[0][k], t[1][k], t[2][k]);
        plane(PlaneLod, lod[0], lod[1], lod[2]);
    }
    r.FringeDepthOffset = 0.0f;
    if (raster & RasterDepthTestHw) {
        plane(PlaneDepth, v[0]->Window[2], v[1]->Window[2], v[2]->Window[2]);
        if (gc->Attrib.Enable.EnableFlags & EnablePolygonOffsetFill)
            r.FringeDepthOffset = PolygonOffsetDepth(gc, span.SpanZDxFloat, span.SpanZDyFloat,
                                                     gc->DepthBufferObj.PolygonOffsetResolution);
    }
    if (raster & RasterFogFragment) plane(PlaneEyeZ, v[0]->Eye[2], v[1]->Eye[2], v[2]->Eye[2]);
    // Copied before the first span runs, so that SendInterior can put it back for each piece.
    std::memcpy(r.FlatSpanColor, span.SpanColor, sizeof r.FlatSpanColor);
    r.Start = v[0];
    r.StartFog = fog[0];
    r.StartLod = lod[0];
    r.FlatColor = pv->ColorPtr;
    r.Fragment = ClippedFragmentProc(gc);

    // Every row whose band the snapped triangle reaches, inside the clip box.
    const double yLow = std::max(std::floor(r.Corner[0][1]), double(gc->ClipBox[1]));
    // The end row is exclusive: corners from y = 2.3 to 5.7 give rows 2 to 5.
    const double yHigh = std::min(std::floor(r.Corner[2][1]) + 1.0, double(gc->ClipBox[3]));
    if (yLow < yHigh && BeginRenderAccessBracket(gc)) {
        WalkCoverageSpans(int32_t(yLow), int32_t(yHigh), &r);
        EndRenderAccessBracket(gc);
    }
    // Also reached when no row lies in the clip box or the render access bracket could not be
    // opened.
    saved.Restore();
}
