// Clipping of triangles against the view volume, plane by plane. A cut made
// on an edge is remembered on its inside vertex, so the next triangle over
// the same edge (in a strip or fan) takes the same new vertex.
#include "glemu/glemu_geometry.h"

namespace {

enum : uint32_t { PolygonCapacity = 40 };
// Indices into the vertex array are 16-bit.
static_assert(GLemuVertexCapacity <= 0x10000);

struct ClipPlane {
    uint32_t Bit;
    // Distance to the plane, not negative inside.
    float (*Distance)(const GLemuClipVertex& v);
};

float DistanceRight(const GLemuClipVertex& v) { return v.W - v.X; }
float DistanceLeft(const GLemuClipVertex& v) { return v.W + v.X; }
float DistanceTop(const GLemuClipVertex& v) { return v.W - v.Y; }
float DistanceBottom(const GLemuClipVertex& v) { return v.W + v.Y; }
float DistanceFar(const GLemuClipVertex& v) { return v.W - v.Z; }
float DistanceNear(const GLemuClipVertex& v) { return v.W + v.Z; }

// In the order they are applied.
const ClipPlane ClipPlanes[6] = {
    {GLemuOutRight, DistanceRight},   {GLemuOutLeft, DistanceLeft}, {GLemuOutTop, DistanceTop},
    {GLemuOutBottom, DistanceBottom}, {GLemuOutNear, DistanceNear}, {GLemuOutFar, DistanceFar},
};

// The outcode bits of `mask` for which the clip coordinates lie outside.
uint32_t OutsideBits(const GLemuClipVertex& v, uint32_t mask) {
    uint32_t code = 0;
    for (const ClipPlane& plane : ClipPlanes)
        if ((mask & plane.Bit) && plane.Distance(v) < 0.0f) code |= plane.Bit;
    return code;
}

uint32_t Lerp8(uint32_t a, uint32_t b, float t) {
    const float v = float(a) + t * (float(b) - float(a)) + 0.5f;
    return v > 0.0f ? (v < 255.0f ? uint32_t(v) : 255u) : 0u;
}

// Each channel of the colour word along the edge.
uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) out |= Lerp8((a >> shift) & 0xFF, (b >> shift) & 0xFF, t) << shift;
    return out;
}

// The vertex on the edge from prev to cur where it crosses the plane, made
// once per edge; the sentinel `room` when the arrays have no record left.
uint32_t CutVertex(GLemuClipRun* run, const ClipPlane& plane, uint32_t prev, uint32_t cur, bool prevInside) {
    GLemuClipVertex* clips = run->Clips;
    const uint32_t in = prevInside ? prev : cur, out = prevInside ? cur : prev;
    GLemuClipVertex& inside = clips[in];
    if (inside.NeighbourA == out) return inside.CutA;
    if (inside.NeighbourB == out) return inside.CutB;
    if (run->NextNew >= run->Room) return run->Room;
    const uint32_t made = run->NextNew++;
    const GLemuClipVertex &p = clips[prev], &c = clips[cur];
    const float dp = plane.Distance(p), dc = plane.Distance(c);
    const float t = dp / (dp - dc);
    GLemuClipVertex& n = clips[made];
    n.X = p.X + t * (c.X - p.X);
    n.Y = p.Y + t * (c.Y - p.Y);
    n.Z = p.Z + t * (c.Z - p.Z);
    n.W = p.W + t * (c.W - p.W);
    n.Outcode = OutsideBits(n, (p.Outcode | c.Outcode) & ~plane.Bit);
    n.NeighbourA = n.NeighbourB = GLemuNoNeighbour;
    n.CutA = n.CutB = 0;
    const GLemuVertex &pv = run->Vertices[prev], &cv = run->Vertices[cur];
    GLemuVertex& nv = run->Vertices[made];
    nv.s = pv.s + t * (cv.s - pv.s);
    nv.t = pv.t + t * (cv.t - pv.t);
    nv.color = LerpColor(pv.color, cv.color, t);
    nv.pointSize = pv.pointSize;
    if (n.Outcode == 0) GLemuProjectVertex(&n, &nv);
    if (inside.NeighbourA == GLemuNoNeighbour) {
        inside.NeighbourA = out;
        inside.CutA = static_cast<uint16_t>(made);
    } else if (inside.NeighbourB == GLemuNoNeighbour) {
        inside.NeighbourB = out;
        inside.CutB = static_cast<uint16_t>(made);
    }
    return made;
}

// One plane over the polygon; returns the new vertex count, or 0 when a cut
// or the output list found no room (the triangle is dropped).
uint32_t ClipPolygonPlane(GLemuClipRun* run, const ClipPlane& plane, uint32_t count, const uint32_t* input,
                          uint32_t* output) {
    uint32_t written = 0;
    uint32_t prev = input[count - 1];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cur = input[i];
        const bool prevInside = (run->Clips[prev].Outcode & plane.Bit) == 0;
        const bool curInside = (run->Clips[cur].Outcode & plane.Bit) == 0;
        if (written + 2 > PolygonCapacity) return 0;
        if (prevInside) output[written++] = prev;
        if (prevInside != curInside) {
            const uint32_t cut = CutVertex(run, plane, prev, cur, prevInside);
            if (cut >= run->Room) return 0;
            output[written++] = cut;
        }
        prev = cur;
    }
    return written;
}

}  // namespace

void GLemuClipTriangle(GLemuClipRun* run, uint32_t i0, uint32_t i1, uint32_t i2) {
    const GLemuClipVertex* clips = run->Clips;
    const uint32_t c0 = clips[i0].Outcode, c1 = clips[i1].Outcode, c2 = clips[i2].Outcode;
    if (c0 & c1 & c2) return;
    uint32_t lists[2][PolygonCapacity] = {{i0, i1, i2}};
    uint32_t count = 3, current = 0;
    const uint32_t any = c0 | c1 | c2;
    for (const ClipPlane& plane : ClipPlanes) {
        if (!(any & plane.Bit)) continue;
        count = ClipPolygonPlane(run, plane, count, lists[current], lists[current ^ 1]);
        current ^= 1;
        if (count < 3) return;
    }
    // A triangle the index buffer cannot take whole is dropped.
    const uint32_t* p = lists[current];
    if (uint32_t(run->IndexEnd - run->IndexWrite) < 3 * (count - 2)) return;
    for (uint32_t j = 1; j + 1 < count; ++j) {
        *run->IndexWrite++ = static_cast<uint16_t>(p[0]);
        *run->IndexWrite++ = static_cast<uint16_t>(p[j]);
        *run->IndexWrite++ = static_cast<uint16_t>(p[j + 1]);
        ++run->Triangles;
    }
}
