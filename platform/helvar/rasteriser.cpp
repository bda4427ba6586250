// The chip model's rasteriser: the drawing state a vertex command takes
// from the stream registers, and triangles and point squares drawn sample by
// sample through the chip's fragment operations.

#include "platform/helvar/model_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::helvar {

Target TargetOf(uint32_t offset, uint32_t pitchField, uint32_t bytes) {
    const BufferExtent e = ExtentOf(offset, pitchField * HelvarPitchAlign);
    Target t;
    t.base = e.source;
    t.pitch = e.pitch;
    t.end = e.end;
    t.rows = e.rows;
    t.bytes = bytes;
    // A primary buffer's rows run to the screen's right edge.
    t.width = (offset < HelvarLocalHeapStart ? HelvarRowBytes - e.source % HelvarRowBytes : e.pitch) / bytes;
    return t;
}

bool TakeDrawState(const uint32_t* regs, DrawState* s, const char** undefined) {
    const uint32_t color = regs[0x34];
    const uint32_t format = (color >> 28) & 3;
    if (format != 0 && format != 2) {
        *undefined = "an undefined colour format";
        return false;
    }
    s->color = TargetOf(((color >> 8) & 0x1fff) << 11, color & 0x7f, format == 2 ? 4 : 2);
    const uint32_t depth = regs[0x33];
    s->depth = TargetOf((depth & 0x1fff) << 11, (depth >> 25) & 0x3f, (depth & 0x80000000u) ? 4 : 2);

    const uint32_t depthControl = regs[0x32];
    s->depthFunc = depthControl & 7;
    s->depthTest = (depthControl & 0x20) != 0;
    s->depthWrite = s->depthTest && (depthControl & 0x10);

    const uint32_t draw = regs[0x31];
    s->dither = (draw & 0x1) != 0;
    s->flat = (draw & 0x20) != 0;
    s->dstFactor = (draw >> 7) & 7;
    s->srcFactor = (draw >> 10) & 7;
    s->alphaFunc = (draw >> 14) & 7;
    s->alphaTest = (draw & 0x20000) != 0;
    s->alphaRef = (draw >> 18) & 0xff;
    s->blend = (draw & 0x20000000) != 0;
    if (s->blend && (s->srcFactor > 5 || s->dstFactor > 5)) {
        *undefined = "an undefined blend factor";
        return false;
    }

    const uint32_t fog = regs[0x30];
    const bool fogOn = (fog & 0x10000000) != 0;
    s->vertexFog = fogOn && (fog & 0x20000000);
    s->tableFog = fogOn && !(fog & 0x20000000);
    s->fogColor[0] = (fog >> 16) & 0xff;
    s->fogColor[1] = (fog >> 8) & 0xff;
    s->fogColor[2] = fog & 0xff;
    s->fogExponent = (fog >> 24) & 7;
    for (uint32_t i = 0; i < 64; ++i) s->fogTable[i] = static_cast<uint8_t>(regs[0x20 + i / 4] >> (8 * (i % 4)));

    for (uint32_t axis = 0; axis < 2; ++axis) {
        s->scissorMin[axis] = (regs[0x35] >> (16 * axis)) & 0xfff;
        s->scissorMax[axis] = (regs[0x36] >> (16 * axis)) & 0xfff;
    }
    return true;
}

float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

Corner MakeCorner(const DrawState& s, const uint32_t* w) {
    Corner v;
    v.x = AsFloat(w[0]);
    v.y = AsFloat(w[1]);
    v.z = AsFloat(w[2]);
    const uint32_t color = w[4];
    v.color[0] = (color >> 16) & 0xff;
    v.color[1] = (color >> 8) & 0xff;
    v.color[2] = color & 0xff;
    v.color[3] = color >> 24;
    if (s.vertexFog) {
        const double f = (w[5] >> 24) / 255.0;
        for (int i = 0; i < 3; ++i) v.color[i] = f * v.color[i] + (1.0 - f) * s.fogColor[i];
    }
    return v;
}

// The chip's ordered dither, indexed [row & 3][column & 3] in buffer pixels.
constexpr uint8_t DitherMatrix[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

bool Passes(uint32_t function, uint32_t incoming, uint32_t stored) {
    switch (function & 7) {
        case 0: return false;
        case 1: return incoming < stored;
        case 2: return incoming == stored;
        case 3: return incoming <= stored;
        case 4: return incoming > stored;
        case 5: return incoming != stored;
        case 6: return incoming >= stored;
        default: return true;
    }
}

double Clamp(double v, double max) { return v > 0.0 ? (v < max ? v : max) : 0.0; }  // NaN gives 0

// Depth in the elements' units: 16 bits hold window z x 65535, 32 bits
// window z x 0x7f7fff (24 bits in a 32-bit word), both truncated.
uint32_t DepthValue(double z, uint32_t bytes) {
    return static_cast<uint32_t>(std::floor(Clamp(z, 1.0) * (bytes == 2 ? 65535.0 : 8355839.0)));
}

// Entry i stands for window depth 1 - 2^-k + i x 2^-k / 63; between two
// entries the factor is interpolated, nearer than entry 0 it is entry 0's.
double TableFog(const DrawState& s, double z) {
    const int k = static_cast<int>(s.fogExponent);
    const double p = (Clamp(z, 1.0) - (1.0 - std::ldexp(1.0, -k))) * std::ldexp(63.0, k);
    if (!(p > 0.0)) return s.fogTable[0] / 255.0;
    if (p >= 63.0) return s.fogTable[63] / 255.0;
    const int i = static_cast<int>(p);
    const double t = p - i;
    return ((1.0 - t) * s.fogTable[i] + t * s.fogTable[i + 1]) / 255.0;
}

double SourceFactor(uint32_t code, double dst, double alpha) {
    switch (code) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return dst;
        case 3: return 1.0 - dst;
        case 4: return alpha;
        default: return 1.0 - alpha;
    }
}

double DestFactor(uint32_t code, double src, double alpha) {
    switch (code) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return src;
        case 3: return 1.0 - src;
        case 4: return alpha;
        default: return 1.0 - alpha;
    }
}

// Blends, dithers and stores; 32-bit pixels keep their top byte.
void StoreColor(const DrawState& s, uint32_t at, int64_t c, int64_t r, const double* rgba) {
    static constexpr uint32_t Shift16[3] = {11, 5, 0}, Max16[3] = {31, 63, 31};
    static constexpr uint32_t Shift32[3] = {16, 8, 0}, Max32[3] = {255, 255, 255};
    const bool wide = s.color.bytes == 4;
    const uint32_t* shift = wide ? Shift32 : Shift16;
    const uint32_t* maxima = wide ? Max32 : Max16;
    const uint32_t bytes = wide ? 3 : 2;
    const uint32_t old = s.blend ? LoadPixel(at, bytes) : 0;
    const double alpha = rgba[3] / 255.0;
    const double offset = s.dither ? (2.0 * DitherMatrix[r & 3][c & 3] + 1.0) / 32.0 : 0.5;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const double max = maxima[i];
        double v = rgba[i] * max / 255.0;
        if (s.blend) {
            const double d = (old >> shift[i]) & maxima[i];
            v = v * SourceFactor(s.srcFactor, d / max, alpha) + d * DestFactor(s.dstFactor, v / max, alpha);
        }
        const uint32_t q = std::min(static_cast<uint32_t>(Clamp(v, max) + offset), maxima[i]);
        out |= q << shift[i];
    }
    StorePixel(at, out, bytes);
}

// One sample: scissor, table fog, alpha test, depth test and write, then the colour.
void Fragment(const DrawState& s, int64_t c, int64_t r, const double* color, double z) {
    if (c < s.scissorMin[0] || c > s.scissorMax[0] || r < s.scissorMin[1] || r > s.scissorMax[1]) return;
    uint32_t at = 0;
    if (!s.color.At(c, r, &at)) return;
    double rgba[4];
    for (int i = 0; i < 4; ++i) rgba[i] = Clamp(color[i], 255.0);
    if (s.tableFog) {
        const double f = TableFog(s, z);
        for (int i = 0; i < 3; ++i) rgba[i] = f * rgba[i] + (1.0 - f) * s.fogColor[i];
    }
    if (s.alphaTest && !Passes(s.alphaFunc, static_cast<uint32_t>(rgba[3] + 0.5), s.alphaRef)) return;
    if (s.depthTest) {
        uint32_t depthAt = 0;
        if (!s.depth.At(c, r, &depthAt)) return;
        const uint32_t incoming = DepthValue(z, s.depth.bytes);
        if (!Passes(s.depthFunc, incoming, LoadPixel(depthAt, s.depth.bytes))) return;
        if (s.depthWrite) StorePixel(depthAt, incoming, s.depth.bytes);
    }
    StoreColor(s, at, c, r, rgba);
}

// An edge from (x0, y0) up to (x1, y1), y1 > y0.
struct Edge {
    double x0, y0, x1, y1;
    // Positive when the sample lies right of the edge; exact for the
    // coordinates floats carry, so ties are decided exactly.
    double Side(double c, double r) const { return (c - x0) * (y1 - y0) - (r - y0) * (x1 - x0); }
    double XAt(double r) const { return x0 + (r - y0) * (x1 - x0) / (y1 - y0); }
};

// First column right of a left edge (a sample on it is outside).
int64_t FirstRightOf(const Edge& e, double r) {
    int64_t c = static_cast<int64_t>(std::floor(e.XAt(r))) + 1;
    while (e.Side(static_cast<double>(c - 1), r) > 0) --c;
    while (!(e.Side(static_cast<double>(c), r) > 0)) ++c;
    return c;
}

// Last column on or left of a right edge (a sample on it is inside).
int64_t LastOnOrLeftOf(const Edge& e, double r) {
    int64_t c = static_cast<int64_t>(std::floor(e.XAt(r)));
    while (!(e.Side(static_cast<double>(c + 1), r) > 0)) ++c;
    while (e.Side(static_cast<double>(c), r) > 0) --c;
    return c;
}

int64_t CeilToInt(double v) { return static_cast<int64_t>(std::ceil(v)); }

// Samples at integer chip coordinates, the pixel centres: rows r with
// lowest y < r <= highest y, columns c with left x < c <= right x.
void DrawTriangle(const DrawState& s, const Corner& a, const Corner& b, const Corner& c) {
    const Corner* sorted[3] = {&a, &b, &c};
    std::sort(sorted, sorted + 3, [](const Corner* p, const Corner* q) { return p->y < q->y; });
    const Corner& A = *sorted[0];
    const Corner& B = *sorted[1];
    const Corner& C = *sorted[2];
    const double det = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    if (det == 0.0) return;
    // Plane gradients of an attribute with values va, vb, vc at A, B, C.
    auto gradient = [&](double va, double vb, double vc, double* dx, double* dy) {
        *dx = ((vb - va) * (C.y - A.y) - (vc - va) * (B.y - A.y)) / det;
        *dy = ((vc - va) * (B.x - A.x) - (vb - va) * (C.x - A.x)) / det;
    };
    double color[4], colorDx[4] = {}, colorDy[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Flat shading takes the colour of the vertex that completed the triangle.
        if (s.flat) {
            color[i] = c.color[i];
        } else {
            color[i] = A.color[i];
            gradient(A.color[i], B.color[i], C.color[i], &colorDx[i], &colorDy[i]);
        }
    }
    double zDx = 0, zDy = 0;
    gradient(A.z, B.z, C.z, &zDx, &zDy);

    const Edge longEdge{A.x, A.y, C.x, C.y};
    const Edge lower{A.x, A.y, B.x, B.y};
    const Edge upper{B.x, B.y, C.x, C.y};
    const bool longOnLeft = det > 0;  // B lies right of A -> C

    const int64_t firstRow = std::max<int64_t>({static_cast<int64_t>(std::floor(A.y)) + 1, 0, s.scissorMin[1]});
    const int64_t lastRow = std::min<int64_t>({static_cast<int64_t>(std::floor(C.y)),
                                               static_cast<int64_t>(s.color.rows) - 1, s.scissorMax[1]});
    const int64_t firstColumn = std::max<int64_t>(0, s.scissorMin[0]);
    const int64_t lastColumn = std::min<int64_t>(static_cast<int64_t>(s.color.width) - 1, s.scissorMax[0]);
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const double r = static_cast<double>(row);
        const Edge& shortEdge = r <= B.y ? lower : upper;
        const Edge& left = longOnLeft ? longEdge : shortEdge;
        const Edge& right = longOnLeft ? shortEdge : longEdge;
        const int64_t from = std::max(FirstRightOf(left, r), firstColumn);
        const int64_t to = std::min(LastOnOrLeftOf(right, r), lastColumn);
        for (int64_t column = from; column <= to; ++column) {
            const double dx = static_cast<double>(column) - A.x, dy = r - A.y;
            double sample[4];
            for (int i = 0; i < 4; ++i) sample[i] = color[i] + colorDx[i] * dx + colorDy[i] * dy;
            Fragment(s, column, row, sample, A.z + zDx * dx + zDy * dy);
        }
    }
}

// The pixels whose centres lie in [x0, x1) x [y0, y1), in the colour, depth
// and fog of the first corner.
void DrawSquare(const DrawState& s, const Corner* v) {
    double x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    for (int64_t row = CeilToInt(y0); row < CeilToInt(y1); ++row)
        for (int64_t column = CeilToInt(x0); column < CeilToInt(x1); ++column)
            Fragment(s, column, row, v[0].color, v[0].z);
}

}  // namespace platform::helvar
