/*
 * Scan-converts a triangle: it sorts the vertices by y, derives how depth, colour, texture and fog
 * change per pixel and per row, and walks the left and right edges down the rows, handing the
 * spans to the installed span procedure. The triangle is cut at the middle vertex into an upper
 * and a lower part that share the long edge. The edge walker and the span record in the context
 * carry the state from part to part. The order matters: plane gradients first, then the left edge,
 * then the values along that edge, then the rows. Vertices are shifted in place for the duration
 * and restored on each way out.
 */
#include "raster/fill_triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "raster/render_access.h"
#include "raster/saved_vertices.h"
#include "raster/triangle_setup.h"

using namespace triangle_setup;

namespace {

constexpr double FracOne = 2147483648.0;  // 2^31: edge fractions
// Two fractions below 2^31 add up to less than 2^32, so bit 31 of the sum is the carry into whole
// x. It selects the big step, and clearing it brings the fraction back into range.
constexpr uint32_t FracCarry = 0x80000000u;
// A depth slope of zero multiplies by this instead of dividing, so the
// clamp distances stay finite.
constexpr float LevelSlopeScale = 99999.99999999999f;

// Integer steps wrap as the processor's do; only a position that is not
// finite (never for a clipped triangle) could take them that far.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// One edge of the walker: StepLittle, StepBig, FracStep, X, Frac in order.
struct EdgeSteps {
    int32_t little, big, fracStep, x, frac;
};

EdgeSteps ComputeEdge(float x, float dxdy) {
    EdgeSteps e;
    e.x = TruncToInt32(x);
    e.frac = TruncToInt32((double(x) - e.x) * FracOne);
    e.little = TruncToInt32(dxdy);
    // True for negative slopes but not for minus zero, whose bits equal the constant exactly.
    if (Bits(dxdy) > FracCarry) {
        e.big = Add(e.little, -1);
        const int32_t borrow = TruncToInt32((double(e.little) - dxdy) * FracOne);
        // The negated borrow wraps as unsigned. For -2.25 from fraction 0 the sum has bit 31 set,
        // so x moves by the big step, -3, and the fraction becomes 0.75, which is -2.25 in all.
        e.fracStep = static_cast<int32_t>(0u - static_cast<uint32_t>(borrow));
    } else {
        e.big = Add(e.little, 1);
        e.fracStep = TruncToInt32((double(dxdy) - e.little) * FracOne);
    }
    return e;
}

// Bytes from a buffer's element of pixel (x, y) to that of pixel (x + step, y + 1).
// Addresses step as integers, so this wraps too, whatever the edge's slope.
int32_t RowStep(const BufferBase& buffer, int32_t step) {
    // With 4-byte elements, an outer width of 640 and a step of -2 this is 4 * 638 = 2552 bytes.
    return static_cast<int32_t>(static_cast<uint32_t>(buffer.BufferElementSize) *
                                (static_cast<uint32_t>(step) + static_cast<uint32_t>(buffer.BufferOuterWidth)));
}

}  // namespace

// Computes the address without checking that the pixel lies in the buffer, so the result may be
// used only for pixels known to be inside. A buffer with an owner takes the window bias from that
// context. Without origin or bias, pixel (3, 2) in a buffer 640 wide has index 1283, or byte 5132
// with 4-byte elements.
uint8_t* ElementAddress(const GLContext* gc, const BufferBase& buffer, int32_t x, int32_t y) {
    const ContextConstants& k = (buffer.BufferOwner ? buffer.BufferOwner : gc)->Constants;
    const int64_t index = (int64_t(y) + buffer.BufferOriginY - k.WindowBiasY) * buffer.BufferOuterWidth + x +
                          buffer.BufferOriginX - k.WindowBiasX;
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(buffer.BufferBaseAddress) +
                                      static_cast<uintptr_t>(index * int64_t(buffer.BufferElementSize)));
}

// Addresses step as integers: rows outside the buffer are stepped over
// without being touched.
uint8_t* Advance(uint8_t* address, int32_t bytes) {
    // A negative step becomes a large unsigned number, and the wrapping sum lands at the lower
    // address.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(address) + static_cast<uintptr_t>(bytes));
}

namespace {

// The change in a value when the left edge goes down one row and little pixels across.
float StepLittle(float dvdx, float dvdy, float little) { return dvdx * little + dvdy; }

float StepBig(const EdgeWalker& w, float littleStep, float dvdx) {
    // The big step reaches one pixel further in the edge's own direction: right when big exceeds
    // little, left otherwise. Hence one more or one less x gradient. The walker's left steps have
    // to be set before this is used.
    return w.LeftStepBig > w.LeftStepLittle ? littleStep + dvdx : littleStep - dvdx;
}

}  // namespace

// Converts through 64 bits and keeps the low 32, so depths above the signed range keep their
// unsigned bit pattern: 4294967295.0 becomes -1, that is 0xFFFFFFFF.
int32_t TruncDepth(double z) {
    const double t = std::trunc(z);
    // Negated so that NaN is caught with the values that 64 bits cannot hold.
    if (!(t > -9223372036854775808.0 && t < 9223372036854775808.0)) return IntegerIndefinite;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
}

// Sets the right edge, which merely bounds the spans; no values are interpolated along it, so it
// needs no buffer steps.
void SetupEdgeMinor(EdgeWalker* walker, float x, float dxdy) {
    const EdgeSteps e = ComputeEdge(x, dxdy);
    walker->RightStepLittle = e.little;
    walker->RightStepBig = e.big;
    walker->RightFracStep = e.fracStep;
    walker->RightX = e.x;
    walker->RightFrac = e.frac;
}

// Sets the left edge, where spans start, and with it the byte steps that keep the stencil and
// depth addresses on the first pixel of each row. SetupGradients reads the steps and LeftX stored
// here, so this has to run first.
void SetupEdge(GLContext* gc, float x, float dxdy) {
    const EdgeSteps e = ComputeEdge(x, dxdy);
    EdgeWalker& w = gc->PolygonSetup;
    w.LeftStepLittle = e.little;
    w.LeftStepBig = e.big;
    w.LeftFracStep = e.fracStep;
    w.LeftX = e.x;
    w.LeftFrac = e.frac;
    SpanState& span = gc->Span;
    if (span.RasterModeFlags & RasterStencilTest) {
        span.SpanStencilStepLittle = RowStep(gc->StencilBufferObj.Base, e.little);
        span.SpanStencilStepBig = RowStep(gc->StencilBufferObj.Base, e.big);
    }
    if (span.RasterModeFlags & RasterDepthTest) {
        span.SpanDepthStepLittle = RowStep(gc->DepthBufferObj.Base, e.little);
        span.SpanDepthStepBig = RowStep(gc->DepthBufferObj.Base, e.big);
    }
}

// The steeper of the two slopes is scaled by the factor and the units are scaled by r: slopes 3
// and -5 with factor 1, units 2 and r 1 give 5 + 2 = 7.
float PolygonOffsetDepth(const GLContext* gc, float dzdx, float dzdy, float r) {
    const PolygonAttribs& polygon = gc->Attrib.Polygon;
    const float m = std::fmax(std::fabs(dzdy), std::fabs(dzdx));
    return polygon.PolygonOffsetFactor * m + polygon.PolygonOffsetUnits * r;
}

// Returns the offset depth at the first sample and prepares the values used to clamp it. The
// gradients in the span record must already be in place.
int32_t PolygonOffset(GLContext* gc, VertexRecord* v, float dx, float dy) {
    SpanState& span = gc->Span;
    const float z0 = v->Window[2] + span.SpanZDyFloat * dy + span.SpanZDxFloat * dx +
                     PolygonOffsetDepth(gc, span.SpanZDxFloat, span.SpanZDyFloat,
                                        gc->DepthBufferObj.PolygonOffsetResolution);
    // Kept as a float beside the truncated depth that is returned; the row walk steps both.
    span.OffsetZ = z0;
    const uint32_t max = gc->DepthBufferObj.DepthBufferMax;
    if (span.SpanZDx < 0) {
        span.OffsetBoundBehind = static_cast<int32_t>(max);
        span.OffsetBoundAhead = 0;
    } else {
        span.OffsetBoundBehind = 0;
        span.OffsetBoundAhead = static_cast<int32_t>(max);
    }
    const float d = span.SpanZDxFloat;
    const float maxf = static_cast<float>(max);
    // The clamp distance is how many pixels to the right the depth meets the limit it is heading
    // for. With a maximum of 65535, a depth of 65035 and a slope of 10 that is 50 pixels; a depth
    // of 500 with a slope of -10 reaches 0 after 50 as well. The range distance is the same for
    // the whole depth range.
    if (d > 0.0f) {
        span.OffsetClampDistance = (maxf - z0) / d;
        span.OffsetRangeDistance = maxf / d;
    } else if (d < 0.0f) {
        span.OffsetClampDistance = -(z0 / d);
        span.OffsetRangeDistance = -(maxf / d);
    } else {
        span.OffsetClampDistance = (maxf - z0) * LevelSlopeScale;
        span.OffsetRangeDistance = maxf * LevelSlopeScale;
    }
    return TruncDepth(z0);
}

// Moves each value from vertex v to the first sample, (dx, dy) away, and derives its two steps
// along the left edge. With an x gradient of 2, a y gradient of 1 and edge steps 2 and 3, the
// value steps are 1 + 2 * 2 = 5 and 5 + 2 = 7. The plane gradients and the left edge have to be
// set up before.
void SetupGradients(GLContext* gc, VertexRecord* v, const float* color, float fog, float lod, float dx, float dy) {
    SpanState& span = gc->Span;
    const EdgeWalker& w = gc->PolygonSetup;
    const uint32_t raster = span.RasterModeFlags;
    const float little = static_cast<float>(w.LeftStepLittle);
    // A flat colour needs nothing here, as SetupPlaneGradients has already stored it in the span.
    if (raster & RasterSmooth) {
        const int channels = (raster & RasterRgba) ? 4 : 1;
        for (int ch = 0; ch < channels; ++ch) {
            const float ddx = span.SpanColorDx[ch], ddy = span.SpanColorDy[ch];
            span.SpanColor[ch] = color[ch] + ddy * dy + ddx * dx;
            span.SpanColorLittle[ch] = StepLittle(ddx, ddy, little);
            span.SpanColorBig[ch] = StepBig(w, span.SpanColorLittle[ch], ddx);
        }
    }
    if (raster & RasterTexture) {
        float coords[4];
        TexCoords(gc, v, coords);
        // The fourth slot carries the level-of-detail value, so it is stepped along with the
        // coordinates.
        coords[3] = lod;
        for (int i = 0; i < 4; ++i) {
            const float ddx = span.SpanTexDx[i], ddy = span.SpanTexDy[i];
            span.SpanTex[i] = coords[i] + ddy * dy + ddx * dx;
            span.SpanTexLittle[i] = StepLittle(ddx, ddy, little);
            span.SpanTexBig[i] = StepBig(w, span.SpanTexLittle[i], ddx);
        }
    }
    if (raster & RasterDepthTestHw) {
        const float dzdx = span.SpanZDxFloat, dzdy = span.SpanZDyFloat;
        const float zl = dzdy + dzdx * little;
        span.SpanZLittle = TruncToInt32(zl);
        // Taken from the float sum rather than the truncated little step, so the cut is made once:
        // 1.6 + 1.6 gives 3, while 1 + 1 would give 2.
        span.SpanZBig = TruncToInt32(w.LeftStepBig > w.LeftStepLittle ? zl + dzdx : zl - dzdx);
        if (gc->Attrib.Enable.EnableFlags & EnablePolygonOffsetFill) {
            span.SpanZ = PolygonOffset(gc, v, dx, dy);
            const float d = span.SpanZDxFloat;
            // Masking off the sign bit treats minus zero as zero too, and keeps it out of the
            // divisions.
            if (Bits(d) & 0x7FFFFFFFu) {
                // When the depth at the left edge rises by a step, the distance to the limit
                // shrinks by that step over the slope. The truncated steps are used because they
                // are what the walk adds to the depth.
                span.OffsetClampStepBig = -static_cast<float>(span.SpanZBig) / d;
                span.OffsetClampStepLittle = -static_cast<float>(span.SpanZLittle) / d;
            } else {
                span.OffsetClampStepBig = -static_cast<float>(span.SpanZBig) * LevelSlopeScale;
                span.OffsetClampStepLittle = -static_cast<float>(span.SpanZLittle) * LevelSlopeScale;
            }
        } else {
            span.SpanZ = TruncDepth(v->Window[2] + dzdy * dy + dzdx * dx);
        }
    }
    if (raster & RasterFogFragment) {
        span.SpanFog = fog + span.SpanFogDy * dy + span.SpanFogDx * dx;
        span.SpanFogLittle = StepLittle(span.SpanFogDx, span.SpanFogDy, little);
        span.SpanFogBig = StepBig(w, span.SpanFogLittle, span.SpanFogDx);
    }
}

namespace {

// The row walk for one kind of span: Channels colour channels stepped (0
// when flat), Extras when texture, stencil, offset or fog may step too. The
// common kinds then keep their loop free of the tests for the others; the
// arithmetic is the same in every kind.
template <int Channels, bool Extras>
void FillRows(GLContext* gc, int32_t first, int32_t end) {
    SpanState& span = gc->Span;
    // A local copy is walked and stored back at the end, which lets the lower part carry on with
    // the long edge where the upper part stopped.
    EdgeWalker w = gc->PolygonSetup;
    const uint32_t raster = span.RasterModeFlags;
    const bool texture = Extras && (raster & RasterTexture);
    const bool depthValue = raster & RasterDepthTestHw;
    const bool depthAddress = raster & RasterDepthTest;
    const bool stencil = Extras && (raster & RasterStencilTest);
    const bool offset = Extras && (raster & RasterPolygonOffset);
    const bool fog = Extras && (raster & RasterFogFragment);
    void (*const process)(GLContext*) = gc->Procs.SpanList.ProcessSpanProc;

    // Worked out once for the first row; after that the addresses are stepped with the left edge.
    if (stencil) span.SpanStencilAddr = ElementAddress(gc, gc->StencilBufferObj.Base, w.LeftX, first);
    if (depthAddress) span.SpanDepthAddr = ElementAddress(gc, gc->DepthBufferObj.Base, w.LeftX, first);

    // The walk keeps its values apart from the span record, which the stages
    // are free to use as they go. The stages only read what the walk steps,
    // so what this kind does not step is left in the record as it is.
    // The colour steps in one register, each lane adding as a scalar would.
    __m128 color = _mm_loadu_ps(span.SpanColor);
    float tex[4];
    std::memcpy(tex, span.SpanTex, sizeof tex);
    int32_t z = span.SpanZ;
    float fogValue = span.SpanFog;
    float offsetZ = span.OffsetZ, clampDistance = span.OffsetClampDistance;
    uint8_t* depthAddr = span.SpanDepthAddr;
    uint8_t* stencilAddr = span.SpanStencilAddr;
    const int32_t clipY0 = gc->ClipBox[1], clipY1 = gc->ClipBox[3];
    const int32_t clipX0 = gc->ClipBox[0], clipX1 = gc->ClipBox[2];
    ColorBuffer* const target = gc->DrawColorBuffer;

    for (int32_t row = first; row < end;) {
        // The span ends at the clip box and holds no more than the span
        // arrays; one that then misses the box is skipped. Pixels left of the
        // box are masked by the window-clip stage, which is in place whenever
        // the viewport (and so a clipped triangle) reaches past the box.
        // In 32 bits: once the right end is past the left, their distance
        // fits unsigned, and a span starting inside the box reaches into it.
        const int32_t right = std::min(w.RightX, clipX1);
        // Meaningful only when right lies past LeftX, which the condition below checks before the
        // width is used. A left edge of 90 and a right edge of 120 against a clip end of 100 give
        // a width of 10.
        const uint32_t distance = uint32_t(right) - uint32_t(w.LeftX);
        const int32_t width = int32_t(std::min(distance, uint32_t(SpanMaxPixels)));
        if (right > w.LeftX && (w.LeftX >= clipX0 || int64_t(w.LeftX) + width > clipX0) && row >= clipY0 &&
            row < clipY1) {
            // Written again for each span drawn, because the stages may have changed the record
            // during the previous row.
            _mm_storeu_ps(span.SpanColor, color);
            if (Extras) {
                std::memcpy(span.SpanTex, tex, sizeof tex);
                span.SpanFog = fogValue;
                span.OffsetZ = offsetZ;
                span.OffsetClampDistance = clampDistance;
                span.SpanStencilAddr = stencilAddr;
            }
            span.SpanZ = z;
            span.SpanDepthAddr = depthAddr;
            span.SpanTarget = target;
            span.SpanX = w.LeftX;
            span.SpanY = row;
            span.SpanLength = width;
            if (process) process(gc);
        }

        // The right edge has its own carry, independent of the left one, and moves nothing but
        // RightX.
        uint32_t fraction = uint32_t(w.RightFrac) + uint32_t(w.RightFracStep);
        if (fraction & FracCarry) {
            w.RightX = Add(w.RightX, w.RightStepBig);
            fraction &= ~FracCarry;
        } else {
            w.RightX = Add(w.RightX, w.RightStepLittle);
        }
        w.RightFrac = int32_t(fraction);

        ++row;

        // The left edge's carry picks the big or little step for x and for all values stepped
        // below. Mixing the two would pull the values away from the pixel they belong to.
        fraction = uint32_t(w.LeftFrac) + uint32_t(w.LeftFracStep);
        const bool big = fraction & FracCarry;
        w.LeftFrac = int32_t(fraction & ~FracCarry);
        w.LeftX = Add(w.LeftX, big ? w.LeftStepBig : w.LeftStepLittle);
        // Four lanes for RGBA, the lowest one for a colour index; a flat colour adds no code.
        if constexpr (Channels == 4)
            color = _mm_add_ps(color, _mm_loadu_ps(big ? span.SpanColorBig : span.SpanColorLittle));
        else if constexpr (Channels == 1)
            color = _mm_add_ss(color, _mm_load_ss(big ? span.SpanColorBig : span.SpanColorLittle));
        if (texture) {
            const float* step = big ? span.SpanTexBig : span.SpanTexLittle;
            for (int i = 0; i < 4; ++i) tex[i] += step[i];
        }
        if (stencil) stencilAddr = Advance(stencilAddr, big ? span.SpanStencilStepBig : span.SpanStencilStepLittle);
        if (depthValue) {
            const int32_t zStep = big ? span.SpanZBig : span.SpanZLittle;
            // Depth wraps as a 32-bit integer, so unsigned depths above the signed range step
            // correctly.
            z = Add(z, zStep);
            if (offset) {
                clampDistance += big ? span.OffsetClampStepBig : span.OffsetClampStepLittle;
                // Steps by the same whole number as the depth, so the float copy does not drift
                // away by the lost fractions.
                offsetZ += static_cast<float>(zStep);
            }
        }
        if (depthAddress) depthAddr = Advance(depthAddr, big ? span.SpanDepthStepBig : span.SpanDepthStepLittle);
        if (fog) fogValue += big ? span.SpanFogBig : span.SpanFogLittle;
    }

    // Stored even when no span was drawn, since the next part may go on from these positions and
    // values.
    gc->PolygonSetup = w;
    _mm_storeu_ps(span.SpanColor, color);
    std::memcpy(span.SpanTex, tex, sizeof tex);
    span.SpanZ = z;
    span.SpanFog = fogValue;
    span.OffsetZ = offsetZ;
    span.OffsetClampDistance = clampDistance;
    span.SpanDepthAddr = depthAddr;
    span.SpanStencilAddr = stencilAddr;
}

template <bool Extras>
void FillRowsOf(GLContext* gc, int32_t first, int32_t end) {
    const uint32_t raster = gc->Span.RasterModeFlags;
    // The smooth bit is tested first because a flat colour has no steps, whether it is RGBA or an
    // index.
    if (!(raster & RasterSmooth))
        FillRows<0, Extras>(gc, first, end);
    else if (raster & RasterRgba)
        FillRows<4, Extras>(gc, first, end);
    else
        FillRows<1, Extras>(gc, first, end);
}

}  // namespace

void FillSubTriangle(GLContext* gc, int32_t first, int32_t end) {
    // One of these bits is enough for the general loop, which then tests each feature by itself.
    const uint32_t extras = RasterTexture | RasterStencilTest | RasterPolygonOffset | RasterFogFragment;
    if (gc->Span.RasterModeFlags & extras)
        FillRowsOf<true>(gc, first, end);
    else
        FillRowsOf<false>(gc, first, end);
}

// Orders the vertices by ascending y into out. The float bit patterns are compared as signed
// integers, which gives the right order as long as two values are not both negative. With y of 5,
// 9 and 7 for a, b and c the result is a, c, b.
void SortByY(VertexRecord* a, VertexRecord* b, VertexRecord* c, VertexRecord* out[3]) {
    const int32_t ya = SignedBits(a->Window[1]), yb = SignedBits(b->Window[1]), yc = SignedBits(c->Window[1]);
    VertexRecord *A, *B, *C;
    if (yb > ya) {
        if (yb < yc)
            A = a, B = b, C = c;
        else if (ya < yc)
            A = a, B = c, C = b;
        else
            A = c, B = a, C = b;
    } else if (yb < yc) {
        if (ya < yc)
            A = b, B = a, C = c;
        else
            A = b, B = c, C = a;
    } else {
        A = c, B = b, C = a;
    }
    out[0] = A, out[1] = B, out[2] = C;
}

// Derives the x and y gradients of the enabled values from their differences across the triangle,
// and returns the vertices' level-of-detail and fog values for SetupGradients. The differences are
// taken relative to C, and A, B and C have to be in sorted order.
void SetupPlaneGradients(GLContext* gc, const VertexRecord* A, const VertexRecord* B, const VertexRecord* C,
                         const VertexRecord* pv, float dxAC, float dxBC, float dyAC, float dyBC, float area,
                         float lod[3], float fog[3]) {
    // The area must be finite and not zero; FillTriangle turns the others away before calling.
    const float r = 1.0f / area;
    const PlaneTerms plane{dyBC * r, dyAC * r, dxAC * r, dxBC * r};

    SpanState& span = gc->Span;
    const uint32_t raster = span.RasterModeFlags;
    const float* cA = A->ColorPtr;
    const float* cB = B->ColorPtr;
    const float* cC = C->ColorPtr;
    const int channels = (raster & RasterRgba) ? 4 : 1;
    if (raster & RasterSmooth) {
        for (int ch = 0; ch < channels; ++ch) {
            span.SpanColorDx[ch] = plane.Dx(cA[ch], cB[ch], cC[ch]);
            span.SpanColorDy[ch] = plane.Dy(cA[ch], cB[ch], cC[ch]);
        }
    } else {
        // A flat colour comes from the provoking vertex and stays in the span for the whole
        // triangle.
        for (int ch = 0; ch < channels; ++ch) span.SpanColor[ch] = pv->ColorPtr[ch];
    }
    float& lodA = lod[0];
    float& lodB = lod[1];
    float& lodC = lod[2];
    // Cleared first because the caller reads them even when texturing is off or no procedure is
    // installed.
    lodA = lodB = lodC = 0.0f;
    if (raster & RasterTexture) {
        float tA[3], tB[3], tC[3];
        TexCoords(gc, A, tA);
        TexCoords(gc, B, tB);
        TexCoords(gc, C, tC);
        for (int i = 0; i < 3; ++i) {
            span.SpanTexDx[i] = plane.Dx(tA[i], tB[i], tC[i]);
            span.SpanTexDy[i] = plane.Dy(tA[i], tB[i], tC[i]);
        }
        auto lodProc = gc->Procs.PolygonLodProc;
        if (Present(lodProc)) {
            // Each level of detail is multiplied by its vertex's third texture value before the
            // plane is fitted, so it is the product that is interpolated.
            lodA = lodProc(gc, &gc->PolygonSetup, tA[0], tA[1], tA[2]) * tA[2];
            lodB = lodProc(gc, &gc->PolygonSetup, tB[0], tB[1], tB[2]) * tB[2];
            lodC = lodProc(gc, &gc->PolygonSetup, tC[0], tC[1], tC[2]) * tC[2];
        }
        span.SpanTexDx[3] = plane.Dx(lodA, lodB, lodC);
        span.SpanTexDy[3] = plane.Dy(lodA, lodB, lodC);
    }
    if (raster & RasterDepthTestHw) {
        span.SpanZDxFloat = plane.Dx(A->Window[2], B->Window[2], C->Window[2]);
        span.SpanZDyFloat = plane.Dy(A->Window[2], B->Window[2], C->Window[2]);
        span.SpanZDx = TruncToInt32(span.SpanZDxFloat);
        // The x slope times 32, shifted as unsigned so that a negative slope is well defined: -3
        // becomes -96.
        span.SpanZDx32 = static_cast<int32_t>(static_cast<uint32_t>(span.SpanZDx) << 5);
    }
    // Read whether or not fog is enabled, because the caller passes them on in either case.
    fog[0] = FogValue(gc, A);
    fog[1] = FogValue(gc, B);
    fog[2] = FogValue(gc, C);
    const float fogA = fog[0], fogB = fog[1], fogC = fog[2];
    if (raster & RasterFogFragment) {
        span.SpanFogDx = plane.Dx(fogA, fogB, fogC);
        span.SpanFogDy = plane.Dy(fogA, fogB, fogC);
        if (FogPerPixel(gc)) {
            // At C's unshifted position; pixel centres lie at whole + 0.5.
            span.SpanFogQ = C->InvW;
            span.SpanFogQX = C->Window[0] - 0.5f;
            span.SpanFogQY = C->Window[1] - 0.5f;
            span.SpanFogQDx = plane.Dx(A->InvW, B->InvW, C->InvW);
            span.SpanFogQDy = plane.Dy(A->InvW, B->InvW, C->InvW);
        }
    }

}

// Draws one filled triangle, upper part then lower part, split at the middle vertex. Depending on
// the side of the long edge, it is either walked as the left edge, carrying the values through
// both parts, or as the right edge, with the values restarted at B.
void FillTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    void (*const process)(GLContext*) = gc->Procs.SpanList.ProcessSpanProc;
    if (!Present(process)) return;  // nothing can pass (or no driver yet)
    VertexRecord* pv = gc->ProvokingVertex ? gc->ProvokingVertex : c;
    SavedVertices saved;
    // Changes the window positions in place, so each return from here on has to go through
    // Restore.
    saved.ShiftAndScaleTriangle(gc, a, b, c, pv);

    VertexRecord* sorted[3];
    SortByY(a, b, c, sorted);
    VertexRecord *A = sorted[0], *B = sorted[1], *C = sorted[2];

    const float XA = A->Window[0], YA = A->Window[1], XB = B->Window[0], YB = B->Window[1];
    const float XC = C->Window[0], YC = C->Window[1];
    const float dxAC = XA - XC, dxBC = XB - XC, dyAC = YA - YC, dyBC = YB - YC;
    // Twice the signed area; its sign tells on which side of the long edge AC the middle vertex
    // lies. A (0, 0), B (10, 5), C (0, 10) gives 0 * -5 - 10 * -10 = 100, so B is on the right and
    // the long edge on the left.
    const float area = dxAC * dyBC - dxBC * dyAC;
    // The callers drop zero areas; one that only single precision makes
    // zero has no gradients. A position that is no number (never one the
    // clipper made) gives no area either.
    if (!(Bits(area) & 0x7FFFFFFFu) || !std::isfinite(area)) {
        saved.Restore();
        return;
    }
    const bool longEdgeLeft = !(Bits(area) & FracCarry);
    const float* cA = A->ColorPtr;
    const float* cB = B->ColorPtr;
    float lod[3], fog[3];
    SetupPlaneGradients(gc, A, B, C, pv, dxAC, dxBC, dyAC, dyBC, area, lod, fog);
    const float lodA = lod[0], lodB = lod[1], fogA = fog[0], fogB = fog[1];

    const int32_t iyA = TruncToInt32(YA), iyB = TruncToInt32(YB), iyC = TruncToInt32(YC);
    // With y in sorted order, dyAC is zero only when all three vertices share one y, and the area
    // test has already returned for that.
    const float dxdyAC = dxAC / dyAC;

    // Without access to the buffers nothing is drawn, and the closing call is skipped because no
    // bracket was opened.
    if (!BeginRenderAccessBracket(gc)) {
        saved.Restore();
        return;
    }
    // Each part walks only its rows inside the clip box, its edges set up at
    // the first of them; the lower part sets up the long edge again when the
    // upper one drew no row.
    const int32_t clipY0 = gc->ClipBox[1], clipY1 = gc->ClipBox[3];
    // The rows run from the truncated y of one vertex up to, but not including, that of the next.
    // With YA 3.25, YB 7.5 and a clip start of 5, rows 5 and 6 are walked, and the first lies 6 -
    // 3.25 = 2.75 below A.
    const int32_t upperFirst = std::max(iyA, clipY0), upperEnd = std::min(iyB, clipY1);
    const int32_t lowerFirst = std::max(iyB, clipY0), lowerEnd = std::min(iyC, clipY1);
    const bool upper = upperFirst < upperEnd, lower = lowerFirst < lowerEnd;
    // From a vertex's y to the first sampled row of a part.
    auto rowDy = [](int32_t row, float y) { return static_cast<float>(Add(row, 1)) - y; };
    EdgeWalker& w = gc->PolygonSetup;
    if (longEdgeLeft) {
        if (upper) {
            const float dy = rowDy(upperFirst, YA);
            // The left edge comes before the gradients, which need LeftX and its steps; their x
            // distance runs from A to the sample of the first pixel, at LeftX + 1 in shifted
            // coordinates.
            SetupEdge(gc, XA + dxdyAC * dy, dxdyAC);
            SetupGradients(gc, A, cA, fogA, lodA, static_cast<float>(Add(w.LeftX, 1)) - XA, dy);
            // Divided here, where the part has a row, because a flat top would make the difference
            // in y zero.
            const float dxdyAB = (XA - XB) / (YA - YB);
            SetupEdgeMinor(&w, XA + dxdyAB * dy, dxdyAB);
            FillSubTriangle(gc, upperFirst, upperEnd);
        }
        if (lower) {
            // When the upper part drew rows it stopped exactly at the first lower row, so the left
            // edge and its values simply continue. Otherwise they are set up from A at that row.
            if (!upper) {
                const float dy = rowDy(lowerFirst, YA);
                SetupEdge(gc, XA + dxdyAC * dy, dxdyAC);
                SetupGradients(gc, A, cA, fogA, lodA, static_cast<float>(Add(w.LeftX, 1)) - XA, dy);
            }
            const float dxdyBC = dxBC / dyBC;
            SetupEdgeMinor(&w, XB + dxdyBC * rowDy(lowerFirst, YB), dxdyBC);
            FillSubTriangle(gc, lowerFirst, lowerEnd);
        }
    } else {
        if (upper) {
            const float dy = rowDy(upperFirst, YA);
            // Here the long edge is on the right, so it is set once and survives the change of
            // left edge at B.
            SetupEdgeMinor(&w, XA + dxdyAC * dy, dxdyAC);
            const float dxdyAB = (XA - XB) / (YA - YB);
            SetupEdge(gc, XA + dxdyAB * dy, dxdyAB);
            SetupGradients(gc, A, cA, fogA, lodA, static_cast<float>(Add(w.LeftX, 1)) - XA, dy);
            FillSubTriangle(gc, upperFirst, upperEnd);
        }
        if (lower) {
            if (!upper) SetupEdgeMinor(&w, XA + dxdyAC * rowDy(lowerFirst, YA), dxdyAC);
            const float dxdyBC = dxBC / dyBC;
            const float dyB = rowDy(lowerFirst, YB);
            SetupEdge(gc, XB + dxdyBC * dyB, dxdyBC);
            // The new left edge starts at B, so colour, fog and level of detail are taken from B
            // rather than continued from the upper part.
            SetupGradients(gc, B, cB, fogB, lodB, static_cast<float>(Add(w.LeftX, 1)) - XB, dyB);
            FillSubTriangle(gc, lowerFirst, lowerEnd);
        }
    }
    EndRenderAccessBracket(gc);
    // Puts the vertices back as the caller passed them, as neighbouring primitives may share them.
    saved.Restore();
}

namespace {

// The inner fill with the three colour pointers on fogged copies.
void FillFogged(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, const VertexRecord* source[3]) {
    VertexRecord* v[3] = {a, b, c};
    // The fogged colours live on this stack frame, so the vertices may point to them only until
    // the inner fill returns.
    float fogged[3][4];
    float* kept[3];
    auto fogProc = gc->Procs.FogVertexColorProc;
    for (int i = 0; i < 3; ++i) {
        // Pointers are saved here but swapped in a second loop: in the flat case one vertex is the
        // source for all three, and its own colour must stay in reach until the last copy is made.
        kept[i] = v[i]->ColorPtr;
        if (Present(fogProc))
            fogProc(gc, fogged[i], source[i]->ColorPtr, source[i]->Fog);
        else
            std::memcpy(fogged[i], source[i]->ColorPtr, sizeof fogged[i]);
    }
    for (int i = 0; i < 3; ++i) v[i]->ColorPtr = fogged[i];
    // With no inner procedure nothing is drawn, but the pointers below are still put back.
    if (Present(gc->Procs.FillTriangleInnerProc)) gc->Procs.FillTriangleInnerProc(gc, a, b, c);
    for (int i = 0; i < 3; ++i) v[i]->ColorPtr = kept[i];
}

}  // namespace

// Each vertex is fogged with its own colour and fog value, leaving the inner fill to interpolate
// the results.
void FillTriangleFogSmooth(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    const VertexRecord* source[3] = {a, b, c};
    FillFogged(gc, a, b, c, source);
}

void FillTriangleFogFlat(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    const VertexRecord* pv = gc->ProvokingVertex ? gc->ProvokingVertex : c;
    // The provoking vertex supplies colour and fog for all three, so they end up with the same
    // fogged colour and it makes no difference which one the inner fill reads.
    const VertexRecord* source[3] = {pv, pv, pv};
    FillFogged(gc, a, b, c, source);
}
