// Vertex gathering between glBegin and glEnd, the transform and the drawing
// of whole or clipped triangles.
#include "glemu/glemu_geometry.h"

#include <cstring>

#include "glemu/glemu_device.h"
#include "glemu/glemu_entries.h"
#include "glemu/glemu_textures.h"
#include "include/gl_enums.h"

namespace {

// Collects vertices between glBegin and glEnd in the shared GLemuState, then transforms and draws
// them. glBegin empties the array and sends the texture state; each vertex call fills one record;
// glEnd passes the run to DrawGathered, which picks the device primitive. GLemuDrawTriangles
// computes clip coordinates and outcodes, and either drops the run, draws it directly or cuts it
// triangle by triangle. Vertices are projected in place, so the array holds screen positions
// afterwards and cannot be transformed again.
GLemuGlobals& S() { return GLemuState; }

// Sends the bound texture's state once per change of texture state; without
// texturing every primitive turns the device's texturing off.
void SendTextureState() {
    GLemuGlobals& s = S();
    if (s.TextureStateSent) return;
    if (!s.TexturingEnabled[0]) {
        GLemuDisableTexturing();
        return;
    }
    GLemuEnableTexturing();
    GLemuBindHardwareTexture(GLemuMakeTextureResident(s.BoundTexture[0]));
    // The remainder keeps the index inside the table; names that differ by a multiple of
    // GLemuTextureHandles share a record.
    const GLemuTexState& tex = s.TexStates[s.BoundTexture[0] % GLemuTextureHandles];
    GLemuSetState(CoravelStateTextureFilter, tex.Filter);
    GLemuSetState(CoravelStateMipmapOff, tex.MipmapOff);
    GLemuSetState(CoravelStateTextureAlpha, tex.TextureAlpha);
    GLemuSetState(CoravelStateTextureBlend, tex.BlendWord);
    s.TextureStateSent = 1;
}

void StoreVertex(float x, float y, float z) {
    GLemuGlobals& s = S();
    // Vertices past the array, or given outside a primitive, are dropped.
    if (!s.InsideBegin || s.VertexCount >= GLemuVertexCapacity) return;
    GLemuVertex* v = &s.Vertices[s.VertexCount];
    v->x = x;
    v->y = y;
    v->z = z;
    // Colour and point size are copied, so later changes affect only later vertices. The texture
    // coordinates are left alone, because glTexCoord2f has already put them in this record.
    v->color = s.Color;
    v->pointSize = s.PointSize;
    ++s.VertexCount;
    s.WritePosition = v + 1;
}

bool CullsEveryFace() { return S().CullEnabled && S().CullMode == GL_FRONT_AND_BACK; }

// How each filled mode goes to the device: one primitive over all the
// vertices, or one per group of vertices (a last incomplete group ignored).
struct FilledMode {
    GLenum Mode;
    uint32_t Type;
    uint32_t Group;  // 0: all the vertices
};

const FilledMode FilledModes[] = {
    {GL_TRIANGLES, CoravelTriangleList, 0}, {GL_TRIANGLE_STRIP, CoravelTriangleStrip, 0},
    {GL_TRIANGLE_FAN, CoravelTriangleFan, 0}, {GL_QUADS, CoravelTriangleFan, 4},
    {GL_POLYGON, CoravelTriangleFan, 0},
};

// Lines, line loops, line strips and quad strips are not drawn.
void DrawGathered(GLenum mode, GLemuVertex* vertices, uint32_t count) {
    // Points come before the culling test, since culling concerns only filled faces.
    if (mode == GL_POINTS) {
        if (!S().TexturingEnabled[0]) GLemuDrawPoints(vertices, count);
        return;
    }
    for (const FilledMode& row : FilledModes) {
        if (row.Mode != mode) continue;
        if (CullsEveryFace()) return;
        if (row.Group == 0) {
            GLemuDrawTriangles(row.Type, vertices, count);
        } else {
            // Ten vertices of GL_QUADS give fans at 0 and 4; 8 + 4 exceeds 10, so the last two are
            // ignored.
            for (uint32_t first = 0; first + row.Group <= count; first += row.Group)
                GLemuDrawTriangles(row.Type, vertices + first, row.Group);
        }
        return;
    }
}

}  // namespace

void MatrixMultiply(float* result, const float* a, const float* b) {
    // The product is built apart because result may be one of the factors, as in
    // MatrixMultiplyInto.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = sum;
        }
    MatrixCopy(result, r);
}

void MatrixCopy(float* destination, const float* source) { std::memmove(destination, source, 16 * sizeof(float)); }

// c becomes m * c. Vertices are row vectors here, so m acts on a vertex before the old c does.
void MatrixMultiplyInto(float* c, const float* m) { MatrixMultiply(c, m, c); }

void GLemuUpdateCombinedMatrix() {
    GLemuGlobals& s = S();
    // Modelview first, then projection, in the same row vector order that GLemuClipCoordinates
    // uses.
    MatrixMultiply(s.Combined, s.Modelview, s.Projection);
    s.CombinedStale = 0;
}

// Overwrites the object coordinates with screen ones. With X = 2, W = 4 and an XScale and XOffset
// of 320, x becomes 2 * 0.25 * 320 + 320 = 480.
void GLemuProjectVertex(const GLemuClipVertex* clip, GLemuVertex* vertex) {
    const GLemuGlobals& s = S();
    const float rhw = 1.0f / clip->W;
    vertex->x = clip->X * rhw * s.XScale + s.XOffset;
    vertex->y = clip->Y * rhw * s.YScale + s.YOffset;
    vertex->z = clip->Z * rhw * s.ZScale + s.ZOffset;
    vertex->rhw = rhw;
}

void GLemuClipCoordinates(const float* m, const GLemuVertex* vertex, GLemuClipVertex* clip) {
    const float x = vertex->x, y = vertex->y, z = vertex->z;
    clip->X = x * m[0] + y * m[4] + z * m[8] + m[12];
    clip->Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    clip->Z = x * m[2] + y * m[6] + z * m[10] + m[14];
    clip->W = x * m[3] + y * m[7] + z * m[11] + m[15];
}

uint32_t GLemuTransformVertex(const float* m, GLemuVertex* vertex, GLemuClipVertex* clip) {
    GLemuClipCoordinates(m, vertex, clip);
    const float w = clip->W;
    uint32_t code = 0;
    // Testing against w avoids a division before the vertex is known to be inside. A negative w
    // always sets a bit: with w = -1, x = 0 is both above w and below -w, so such a vertex is not
    // projected here.
    if (clip->X > w) code |= GLemuOutRight;
    if (clip->X < -w) code |= GLemuOutLeft;
    if (clip->Y > w) code |= GLemuOutTop;
    if (clip->Y < -w) code |= GLemuOutBottom;
    if (clip->Z > w) code |= GLemuOutFar;
    if (clip->Z < -w) code |= GLemuOutNear;
    // The clip records are reused by every draw, so traces of an earlier clipping must be cleared.
    clip->NeighbourA = clip->NeighbourB = GLemuNoNeighbour;
    clip->CutA = clip->CutB = 0;
    clip->Outcode = code;
    if (code == 0) GLemuProjectVertex(clip, vertex);
    return code;
}

void GLemuDrawTriangles(uint32_t type, GLemuVertex* vertices, uint32_t count) {
    GLemuGlobals& s = S();
    if (count < 3) return;
    if (s.CombinedStale) GLemuUpdateCombinedMatrix();
    // vertices must point into s.Vertices, because the clip records are found at the same index.
    const uint32_t base = static_cast<uint32_t>(vertices - s.Vertices);
    GLemuClipVertex* clips = s.ClipVertices + base;
    uint32_t any = 0, all = GLemuOutAll;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = GLemuTransformVertex(s.Combined, &vertices[i], &clips[i]);
        any |= code;
        all &= code;
    }
    // A bit left in all means every vertex lies beyond the same plane, so nothing can be visible.
    // If any is 0, all vertices are inside and already projected.
    if (all != 0) return;
    if (any == 0) {
        GLemuDeviceCall<&CoravelOps::DrawPrimitive>(type, static_cast<int32_t>(count), vertices);
        return;
    }
    // New vertices go after every gathered one, so a run inside the array
    // (one quad of several) keeps the vertices behind it.
    GLemuClipRun run = {vertices, clips, GLemuVertexCapacity - base, s.VertexCount - base, s.Indices,
                        s.Indices + GLemuIndexCapacity, 0};
    if (type == CoravelTriangleList) {
        for (uint32_t t = 0; 3 * t + 2 < count; ++t) GLemuClipTriangle(&run, 3 * t, 3 * t + 1, 3 * t + 2);
    } else if (type == CoravelTriangleStrip) {
        // Pairs of strip triangles, the second turned to keep the winding.
        const uint32_t m = (count - 2) & ~1u;
        // Six vertices give (0,1,2), (1,3,2), (2,3,4) and (3,5,4).
        for (uint32_t k = 0; k < m; k += 2) {
            GLemuClipTriangle(&run, k, k + 1, k + 2);
            GLemuClipTriangle(&run, k + 1, k + 3, k + 2);
        }
        // An odd triangle is left over: five vertices make one pair and then (2,3,4).
        if ((count - 2) & 1u) GLemuClipTriangle(&run, m, m + 1, m + 2);
    } else {
        for (uint32_t j = 1; j + 1 < count; ++j) GLemuClipTriangle(&run, 0, j, j + 1);
    }
    // Clipping may leave nothing to draw. The indices count from vertices, not from the start of
    // the array.
    if (run.Triangles)
        GLemuDeviceCall<&CoravelOps::DrawIndexedPrimitive>(CoravelTriangleList, static_cast<int32_t>(3 * run.Triangles),
                                                           s.Indices, vertices);
}

extern "C" {

void STDCALL GLemu_glBegin(GLenum mode) {
    GLemuGlobals& s = S();
    s.BeginMode = mode;
    s.InsideBegin = 1;
    s.VertexCount = 0;
    s.WritePosition = s.Vertices;
    SendTextureState();
}

void STDCALL GLemu_glVertex2f(GLfloat x, GLfloat y) { StoreVertex(x, y, 0.0f); }

void STDCALL GLemu_glVertex3f(GLfloat x, GLfloat y, GLfloat z) { StoreVertex(x, y, z); }

void STDCALL GLemu_glVertex3fv(const GLfloat* v) {
    if (v) StoreVertex(v[0], v[1], v[2]);
}

// Into the next vertex's record: coordinates do not carry to later vertices.
void STDCALL GLemu_glTexCoord2f(GLfloat s, GLfloat t) {
    GLemuGlobals& g = S();
    if (!g.InsideBegin || g.VertexCount >= GLemuVertexCapacity) return;
    // Must be called before its vertex, as glVertex moves on to the next record.
    g.Vertices[g.VertexCount].s = s;
    g.Vertices[g.VertexCount].t = t;
}

void STDCALL GLemu_glEnd() {
    GLemuGlobals& s = S();
    if (!s.InsideBegin) return;
    // Cleared before the early returns, so the primitive is over even when it is empty or
    // GLemuTakeTintQuad claims it.
    s.InsideBegin = 0;
    const uint32_t count = s.VertexCount;
    if (count == 0) return;
    if (GLemuTakeTintQuad(s.Vertices, count)) return;
    DrawGathered(s.BeginMode, s.Vertices, count);
}

}  // extern "C"
