// The vertex every geometry stage and rasteriser works on, and the procedure
// forms that take one.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// Flags: low bits say which derived values are present (0x1 front colour,
// 0x2 back colour, 0x4 texture coordinates, 0x8 eye normal used, 0x10 eye
// coordinates, 0x20 clip test ran, 0x40 fog), 0xc00 the coordinate count
// (0x400 two, 0x800 three, 0xc00 four), 0x1000 packed colour repacked by the
// chip, 0x0fff0000 the clip code (six frustum and six user-plane bits) and
// 0x10000000 culled under the cull-vertex extension.
struct VertexRecord {
    float Obj[4];
    float Normal[3];
    float NormalW;  // -(n . p) / w, for a general modelview inverse
    float Clip[4];
    float Eye[4];
    uint32_t Flags;
    float Window[3];
    float InvW;
    uint32_t PackedColor;  // alpha << 24 | red << 16 | green << 8 | blue
    float* ColorPtr;       // own FrontColor unless a renderer repoints it
    uint32_t ListAttribFlags;
    float Tex[4];
    float Fog;
    uint8_t EdgeFlag;
    uint8_t EdgeFlagPad[3];
    float FrontColor[4];  // internal units; the index in the first float
    float BackColor[4];
    uint32_t Reserved[2];  // the batch and list buffers step by 160 bytes
};
static_assert(sizeof(VertexRecord) == 160, "vertex records are 160 bytes");
static_assert(offsetof(VertexRecord, Obj) == 0);
static_assert(offsetof(VertexRecord, Normal) == 16);
static_assert(offsetof(VertexRecord, NormalW) == 28);
static_assert(offsetof(VertexRecord, Clip) == 32);
static_assert(offsetof(VertexRecord, Eye) == 48);
static_assert(offsetof(VertexRecord, Flags) == 64);
static_assert(offsetof(VertexRecord, Window) == 68);
static_assert(offsetof(VertexRecord, InvW) == 80);
static_assert(offsetof(VertexRecord, PackedColor) == 84);
static_assert(offsetof(VertexRecord, ColorPtr) == 88);
static_assert(offsetof(VertexRecord, ListAttribFlags) == 92);
static_assert(offsetof(VertexRecord, Tex) == 96);
static_assert(offsetof(VertexRecord, Fog) == 112);
static_assert(offsetof(VertexRecord, EdgeFlag) == 116);
static_assert(offsetof(VertexRecord, FrontColor) == 120);
static_assert(offsetof(VertexRecord, BackColor) == 136);
static_assert(offsetof(VertexRecord, Reserved) == 152);

// Returns the clip code; stores InvW, the window coordinates of an inside
// vertex and the 0x20 flag.
typedef uint32_t (*ClipTestProcType)(GLContext* gc, VertexRecord* v);

// Computes what needs asks for and v->Flags lacks.
typedef void (*CompleteVertexProcType)(GLContext* gc, VertexRecord* v, uint32_t needs);

// The primitive procedures of the rasterisers and the chip.
typedef void (*RenderPointProcType)(GLContext* gc, VertexRecord* v);
typedef void (*RenderLineProcType)(GLContext* gc, VertexRecord* a, VertexRecord* b);
typedef void (*RenderTriangleProcType)(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
