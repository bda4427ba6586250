// The emulation's geometry: vertices gathered between glBegin and glEnd,
// transformed, clipped against the view volume and drawn on the device.
#pragma once

#include <cstdint>

#include "glemu/glemu_state.h"

// Outcode bits, in clip coordinates.
enum : uint32_t {
    GLemuOutRight = 0x01,   // x > w
    GLemuOutLeft = 0x02,    // x < -w
    GLemuOutTop = 0x04,     // y > w
    GLemuOutBottom = 0x08,  // y < -w
    GLemuOutFar = 0x10,     // z > w
    GLemuOutNear = 0x20,    // z < -w
    GLemuOutAll = 0x3F,
    GLemuNoNeighbour = 0xFFFFFFFFu,
};

// Column-major 4 x 4 matrices: result = B x A; C := C x M.
void MatrixMultiply(float* result, const float* a, const float* b);
void MatrixCopy(float* destination, const float* source);
void MatrixMultiplyInto(float* c, const float* m);
// combined := projection x modelview.
void GLemuUpdateCombinedMatrix();

// The vertex's object coordinates through the matrix.
void GLemuClipCoordinates(const float* m, const GLemuVertex* vertex, GLemuClipVertex* clip);
// The clip coordinates of the vertex into its record; a vertex inside the
// volume gets its window position, depth and 1/w. Returns the outcode.
uint32_t GLemuTransformVertex(const float* m, GLemuVertex* vertex, GLemuClipVertex* clip);
// Window x, y, depth and 1/w of a vertex inside the volume.
void GLemuProjectVertex(const GLemuClipVertex* clip, GLemuVertex* vertex);

// Draws a triangle list, strip or fan of `count` vertices at `vertices`, a
// run of the gathered array; clipping appends its vertices after the last
// gathered one.
void GLemuDrawTriangles(uint32_t type, GLemuVertex* vertices, uint32_t count);

// Clipping works on `vertices` and `clips`, runs of the vertex and clip
// arrays `room` records long. Appends the triangles left of (i0, i1, i2) to
// the index buffer at *indexWrite (never past indexEnd), counting them.
struct GLemuClipRun {
    GLemuVertex* Vertices;
    GLemuClipVertex* Clips;
    uint32_t Room;
    uint32_t NextNew;  // next free record, relative to the run
    uint16_t* IndexWrite;
    uint16_t* IndexEnd;
    uint32_t Triangles;
};
void GLemuClipTriangle(GLemuClipRun* run, uint32_t i0, uint32_t i1, uint32_t i2);

// Point sprites.
void GLemuDrawPoints(GLemuVertex* vertices, uint32_t count);
uint32_t GLemuBindPointSprite();
// The 16 x 16 sprite: a white disc whose alpha fades out over its edge.
void GLemuBuildSpriteTexels(uint16_t* texels);

// A four-vertex primitive that asks for the gamma tint: true when it keeps
// the quad's colour for the next swap (and the quad is not drawn).
bool GLemuTakeTintQuad(const GLemuVertex* vertices, uint32_t count);
