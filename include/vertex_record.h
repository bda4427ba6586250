// The vertex every geometry stage and rasteriser works on, and the procedure
// forms that take one.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// Flags holds what is valid in the record, the coordinate count and the clip
// code; the bits are below.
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
    uint8_t EdgeFlagPad[3];  // FrontColor starts on a word
    float FrontColor[4];     // internal units; the index in the first float
    float BackColor[4];
    uint8_t TailPad[8];  // the batch and list buffers step by 160 bytes
};

// Each field starts where the one before it ends, so only the explicit
// padding separates them; with the size that fixes every offset.
#define PONTREL_VERTEX_FIELD_FOLLOWS(field, previous)                                     \
    static_assert(offsetof(VertexRecord, field) ==                                        \
                      offsetof(VertexRecord, previous) + sizeof(VertexRecord::previous), \
                  "VertexRecord::" #field " follows " #previous)
static_assert(offsetof(VertexRecord, Obj) == 0, "VertexRecord starts with Obj");
PONTREL_VERTEX_FIELD_FOLLOWS(Normal, Obj);
PONTREL_VERTEX_FIELD_FOLLOWS(NormalW, Normal);
PONTREL_VERTEX_FIELD_FOLLOWS(Clip, NormalW);
PONTREL_VERTEX_FIELD_FOLLOWS(Eye, Clip);
PONTREL_VERTEX_FIELD_FOLLOWS(Flags, Eye);
PONTREL_VERTEX_FIELD_FOLLOWS(Window, Flags);
PONTREL_VERTEX_FIELD_FOLLOWS(InvW, Window);
PONTREL_VERTEX_FIELD_FOLLOWS(PackedColor, InvW);
PONTREL_VERTEX_FIELD_FOLLOWS(ColorPtr, PackedColor);
PONTREL_VERTEX_FIELD_FOLLOWS(ListAttribFlags, ColorPtr);
PONTREL_VERTEX_FIELD_FOLLOWS(Tex, ListAttribFlags);
PONTREL_VERTEX_FIELD_FOLLOWS(Fog, Tex);
PONTREL_VERTEX_FIELD_FOLLOWS(EdgeFlag, Fog);
PONTREL_VERTEX_FIELD_FOLLOWS(EdgeFlagPad, EdgeFlag);
PONTREL_VERTEX_FIELD_FOLLOWS(FrontColor, EdgeFlagPad);
PONTREL_VERTEX_FIELD_FOLLOWS(BackColor, FrontColor);
PONTREL_VERTEX_FIELD_FOLLOWS(TailPad, BackColor);
#undef PONTREL_VERTEX_FIELD_FOLLOWS
static_assert(offsetof(VertexRecord, TailPad) + sizeof(VertexRecord::TailPad) == sizeof(VertexRecord),
              "nothing after TailPad");
static_assert(sizeof(VertexRecord) == 160, "vertex records are 160 bytes");

// Flags bits.
enum : uint32_t {
    VertexFrontLit = 0x1,
    VertexBackLit = 0x2,
    VertexTexDone = 0x4,
    VertexEyeNormalUsed = 0x8,
    VertexEyeValid = 0x10,
    VertexClipTested = 0x20,
    VertexFogValid = 0x40,
    VertexSizeMask = 0xc00,  // 0x400 two, 0x800 three, 0xc00 four coordinates
    VertexSizeShift = 10,
    VertexColorRepacked = 0x1000,
    VertexClipXNeg = 0x10000,
    VertexClipXPos = 0x20000,
    VertexClipYNeg = 0x40000,
    VertexClipYPos = 0x80000,
    VertexClipZNeg = 0x100000,
    VertexClipZPos = 0x200000,
    VertexClipUserPlane0 = 0x400000,  // << i for plane i
    VertexCulled = 0x10000000,
    VertexClipCodeMask = 0x0fff0000,
    VertexRejectMask = 0x1fff0000,
};

// Returns the clip code; stores InvW, the window coordinates of an inside
// vertex and the 0x20 flag.
typedef uint32_t (*ClipTestProcType)(GLContext* gc, VertexRecord* v);

// Computes what needs asks for and v->Flags lacks.
typedef void (*CompleteVertexProcType)(GLContext* gc, VertexRecord* v, uint32_t needs);

// The primitive procedures of the rasterisers and the chip.
typedef void (*RenderPointProcType)(GLContext* gc, VertexRecord* v);
typedef void (*RenderLineProcType)(GLContext* gc, VertexRecord* a, VertexRecord* b);
typedef void (*RenderTriangleProcType)(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c);
