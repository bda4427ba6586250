// Vertex procedures generated for the current state. Everything the state
// decides is decided here, once: the code has no per-vertex test of state,
// and context fields, matrix elements and strides are absolute addresses and
// immediates in it.
//
// Inside the loop EDI is the record, EDX its Obj and ESI its Normal: array
// elements are fetched into the record first, so every later step reads the
// record. ESI carries the Flags word being built from the transform to the
// record completion. Arithmetic follows the procedure-path reference term by
// term and in its order, under single precision, so that both round alike.
#include "codegen/compile_vertex_proc.h"

#include <cstddef>
#include <initializer_list>

#include "codegen/vertex_proc_emitters.h"
#include "codegen/vertex_proc_cache.h"
#include "codegen/x86_encoder.h"
#include "geometry/array_batch.h"
#include "geometry/vertex_batch.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

constexpr uint32_t GroupNormal = 0xf00, GroupColor = 0xff000, GroupTexCoord = 0x7f00000, GroupEdgeFlag = 0x8000000,
                   GroupIndex = 0xf0000000u;
constexpr uint32_t FloatOneBits = 0x3f800000, MagnitudeMask = 0x7fffffff, ExponentMask = 0x7f800000;
constexpr uint32_t FrustumBits = VertexClipXNeg | VertexClipXPos | VertexClipYNeg | VertexClipYPos |
                                 VertexClipZNeg | VertexClipZPos;
constexpr uint32_t TexGenSEnable = 0x4, TexGenTEnable = 0x8;
constexpr uint32_t FrontLitBit = 0x1, EyeNormalBit = 0x8;
// Batch records keep what their entry points set; clip results are new.
constexpr uint32_t BatchFlagsKept = ~(VertexRejectMask | VertexClipTested);
// The stack arguments after the five saved registers and the return address.
constexpr int32_t FirstElementArg = 24, CountArg = 28;
constexpr uint32_t UserClipPlanes = 6;

inline uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Instructions as nodes, emitted at once.
struct Asm {
    GLContext* gc;
    uint8_t* out;

    void Op(uint32_t op, IRNode* a = nullptr, IRNode* b = nullptr) { out = EmitInsn(gc, out, NewInsnNode(gc, op, a, b)); }
    IRNode* Imm(uint32_t v) { return NewImmNode(gc, v); }
    IRNode* Abs(const void* p) { return AbsoluteNode(gc, p); }
    IRNode* S(uint32_t word) { return ScratchWordNode(gc, word); }
    IRNode* At(uint32_t base, int32_t disp) { return NewBaseDispMemNode(gc, Imm(static_cast<uint32_t>(disp)), Reg32Node(base)); }
    IRNode* Rec(size_t offset) { return At(Edi, static_cast<int32_t>(offset)); }
    IRNode* K(double v) { return NewFloatConstNode(gc, v); }
    IRNode* Label() { return NewLabelNode(gc); }
    void Place(IRNode* label) { BindLabel(gc, label, out); }
    // A word copied through EBX.
    void Copy(IRNode* to, IRNode* from) {
        Op(IrMov, Reg32Node(Ebx), from);
        Op(IrMov, to, Reg32Node(Ebx));
    }
};

IRNode* R(uint32_t r) { return Reg32Node(r); }

// What the state decides, evaluated once per generation.
struct Plan {
    int32_t size;
    uint32_t flags;
    bool batch, noDivide, flat2D, lit, keepNormal, cull;
    uint32_t kind;
    uint32_t mask;  // initial flag bits, lit compiled or not
    const MatrixStackEntry* top;
    // Array form: groups needed and the arrays that serve them.
    uint32_t needed;
    bool normalArray, texArray, colorArray, indexArray;
};

bool Active(const ClientArrayState& a, uint32_t index, uint32_t group) {
    const ArrayState& s = a.Arrays[index];
    return (a.ClientStateEnables & a.ArrayNeeds[1] & group) && s.FetchProc && s.Pointer;
}

bool LightingCompiled(GLContext* gc, uint32_t* mask) {
    *mask = FastLightingMask(gc);
    return (*mask & FrontLitBit) != 0;
}

bool KeepsNormal(const GLContext* gc, bool lit) {
    const uint32_t e = gc->Attrib.Enable.EnableFlags;
    return (e & EnableLighting) || (e & EnableFog) || lit || (gc->ClientArrays.ArrayFlags & ArrayCullVertexOn);
}

bool MakePlan(GLContext* gc, int32_t size, uint32_t flags, Plan* p) {
    const ClientArrayState& a = gc->ClientArrays;
    p->top = gc->MatrixStacks.ModelviewTop;
    if (!p->top || size < 2 || size > 4 || !gc->CodegenState.CodegenScratch) return false;
    p->size = size;
    p->flags = flags;
    p->batch = (flags & VertexProcBatchForm) != 0;
    p->kind = p->top->Combined.Kind;
    const bool affine = p->kind >= KindAffine && p->kind <= KindWindow;
    p->noDivide = affine && size < 4;
    // z' is m14 whatever x and y are.
    p->flat2D = p->kind >= Kind2D && p->kind <= KindWindow && size == 2;
    p->lit = LightingCompiled(gc, &p->mask);
    p->keepNormal = KeepsNormal(gc, p->lit);
    p->cull = (a.ArrayFlags & ArrayCullVertexOn) != 0;
    p->needed = a.ArrayNeeds[1];
    if (p->batch) return true;

    // The array form: what the generated fetches cannot serve stays with
    // the reference.
    if (a.ArrayFlags & (ArrayViaDispatchLit | ArrayViaDispatchNoVertex)) return false;
    if (p->needed & GroupEdgeFlag) return false;
    const ArrayState* s = a.Arrays;
    if (!s[ClientArrayVertex].Pointer || !s[ClientArrayVertex].FetchProc) return false;
    p->normalArray = (p->needed & GroupNormal) && Active(a, ClientArrayNormal, GroupNormal);
    p->texArray = (p->needed & GroupTexCoord) && Active(a, ClientArrayTexCoord, GroupTexCoord);
    const bool rgba = gc->Visual.RgbaMode != 0;
    p->colorArray = rgba && (p->needed & GroupColor) && Active(a, ClientArrayColor, GroupColor);
    p->indexArray = !rgba && (p->needed & GroupIndex) && Active(a, ClientArrayIndex, GroupIndex);
    return true;
}

// ---- prologue ------------------------------------------------------------------

// The modelview inverse (and the lights' object-space vectors hanging on it)
// brought up to date, as the reference does before its loop. The call runs
// compiled code: the stack is aligned for it and the caller's control word
// is still in force.
void EmitInverseUpdate(Asm& a, const Plan& p) {
    GLContext* gc = a.gc;
    IRNode* done = a.Label();
    a.Op(IrMovzx8, R(Eax), a.Abs(&p.top->InverseStale));
    a.Op(IrTest, R(Eax), R(Eax));
    a.Op(IrJe, done);
    a.Op(IrMov, R(Eax), a.Abs(&gc->Procs.UpdateInverseProc));
    a.Op(IrTest, R(Eax), R(Eax));
    a.Op(IrJe, done);
    a.Op(IrMov, a.S(ScratchSavedStack), R(Esp));
    a.Op(IrAnd, R(Esp), a.Imm(0xFFFFFFF0u));
    a.Op(IrSub, R(Esp), a.Imm(8));
    a.Op(IrPush, a.Imm(Word(p.top)));
    a.Op(IrPush, a.Imm(Word(gc)));
    a.Op(IrCall, R(Eax));
    a.Op(IrMov, R(Esp), a.S(ScratchSavedStack));
    a.Place(done);
}

void EmitFlatZBits(Asm& a, const Plan& p) {
    const float* m14 = &p.top->Combined.M[14];
    IRNode* done = a.Label();
    IRNode* negative = a.Label();
    a.Op(IrMov, a.S(ScratchFlatZBits), a.Imm(0));
    a.Op(IrMov, R(Eax), a.Abs(m14));
    a.Op(IrAnd, R(Eax), a.Imm(MagnitudeMask));
    a.Op(IrCmp, R(Eax), a.Imm(FloatOneBits));
    a.Op(IrJle, done);
    a.Op(IrCmp, a.Abs(m14), a.Imm(0));
    a.Op(IrJl, negative);
    a.Op(IrMov, a.S(ScratchFlatZBits), a.Imm(VertexClipZPos));
    a.Op(IrJmp, done);
    a.Place(negative);
    a.Op(IrMov, a.S(ScratchFlatZBits), a.Imm(VertexClipZNeg));
    a.Place(done);
}

// Scratch word := the array's pointer + its stride x the first element.
void EmitElementPointer(Asm& a, uint32_t array, uint32_t word) {
    const ArrayState& s = a.gc->ClientArrays.Arrays[array];
    a.Op(IrMov, R(Eax), a.At(Esp, FirstElementArg));
    a.Op(IrImul, R(Eax), a.Imm(static_cast<uint32_t>(s.Stride)));
    a.Op(IrAdd, R(Eax), a.Abs(&s.Pointer));
    a.Op(IrMov, a.S(word), R(Eax));
}

void EmitRecordPointers(Asm& a) {
    a.Op(IrMov, R(Edx), a.S(ScratchFirstRecord));
    a.Op(IrImul, R(Edx), a.Imm(sizeof(VertexRecord)));
    a.Op(IrAdd, R(Edx), a.Abs(&a.gc->ClientArrays.RecordWindow));
    a.Op(IrMov, R(Edi), R(Edx));
    a.Op(IrLea, R(Esi), a.Rec(offsetof(VertexRecord, Normal)));
}

// ---- array fetches -----------------------------------------------------------------

// n float components of the element at EAX into the record at offset,
// the rest of four from (0, 0, 0, 1).
void EmitFloatCopy(Asm& a, size_t offset, int32_t n, int32_t total) {
    static constexpr uint32_t Missing[4] = {0, 0, 0, FloatOneBits};
    for (int32_t k = 0; k < total; ++k) {
        IRNode* to = a.Rec(offset + 4 * static_cast<size_t>(k));
        if (k < n) a.Copy(to, a.At(Eax, 4 * k));
        else a.Op(IrMov, to, a.Imm(Missing[k]));
    }
}

void EmitCurrentCopy(Asm& a, size_t offset, const float* current, int32_t n) {
    for (int32_t k = 0; k < n; ++k) a.Copy(a.Rec(offset + 4 * static_cast<size_t>(k)), a.Abs(current + k));
}

void EmitAdvanceElement(Asm& a, uint32_t array, uint32_t word) {
    a.Op(IrAdd, a.S(word), a.Imm(static_cast<uint32_t>(a.gc->ClientArrays.Arrays[array].Stride)));
}

// Four coordinate places of the record at offset.
void RecordPlaces(Asm& a, size_t offset, IRNode* places[4]) {
    for (size_t k = 0; k < 4; ++k) places[k] = a.Rec(offset + 4 * k);
}

// A vertex or texture-coordinate element into the record's four floats.
void EmitCoordFetch(Asm& a, uint32_t array, uint32_t word, size_t offset) {
    const ArrayState& s = a.gc->ClientArrays.Arrays[array];
    a.Op(IrMov, R(Eax), a.S(word));
    if (s.Type == GL_FLOAT) {
        EmitFloatCopy(a, offset, s.Size, 4);
    } else {
        IRNode* places[4];
        RecordPlaces(a, offset, places);
        a.out = GenArrayFetch(a.gc, a.out, s.Type, s.Size, places);
    }
    EmitAdvanceElement(a, array, word);
}

void EmitArrayFetches(Asm& a, const Plan& p) {
    GLContext* gc = a.gc;
    const CurrentAttribs& c = gc->Attrib.Current;
    const ArrayState* s = gc->ClientArrays.Arrays;
    EmitCoordFetch(a, ClientArrayVertex, ScratchVertexPointer, offsetof(VertexRecord, Obj));
    if (p.needed & GroupNormal) {
        if (!p.normalArray) {
            EmitCurrentCopy(a, offsetof(VertexRecord, Normal), c.CurrentNormal, 3);
        } else {
            a.Op(IrMov, R(Eax), a.S(ScratchNormalPointer));
            if (s[ClientArrayNormal].Type == GL_FLOAT) EmitFloatCopy(a, offsetof(VertexRecord, Normal), 3, 3);
            else a.out = GenNormalFetch(gc, a.out, s[ClientArrayNormal].Type, a.S(ScratchLoad));
            EmitAdvanceElement(a, ClientArrayNormal, ScratchNormalPointer);
        }
    }
    if (p.needed & GroupTexCoord) {
        if (p.texArray) EmitCoordFetch(a, ClientArrayTexCoord, ScratchTexCoordPointer, offsetof(VertexRecord, Tex));
        else EmitCurrentCopy(a, offsetof(VertexRecord, Tex), c.CurrentTexCoord, 4);
    }
    if (p.colorArray || p.indexArray) {
        // The index array in colour-index mode, the colour array else.
        const uint32_t array = p.colorArray ? ClientArrayColor : ClientArrayIndex;
        IRNode* temps[4] = {a.S(ScratchRed), a.S(ScratchGreen), a.S(ScratchBlue), a.S(ScratchAlpha)};
        a.Op(IrMov, R(Eax), a.S(ScratchColorPointer));
        a.out = GenColorFetch(gc, a.out, s[array].Type, s[array].Size, temps, a.S(ScratchPack));
        EmitAdvanceElement(a, array, ScratchColorPointer);
    } else if (gc->Visual.RgbaMode) {
        if (p.needed & GroupColor) {
            EmitCurrentCopy(a, offsetof(VertexRecord, FrontColor), c.CurrentColor, 4);
            a.Copy(a.Rec(offsetof(VertexRecord, PackedColor)), a.Abs(&c.CurrentPackedColor));
        }
    } else if (p.needed & GroupIndex) {
        EmitCurrentCopy(a, offsetof(VertexRecord, FrontColor), &c.CurrentIndex, 1);
    }
}

// ---- per vertex ----------------------------------------------------------------------

// The cull-vertex test on the record's point and normal; a culled vertex
// gets its Flags and goes to the advance.
void EmitCullTest(Asm& a, const Plan& p, IRNode* advance) {
    GLContext* gc = a.gc;
    const ClientArrayState& arrays = gc->ClientArrays;
    const float* e = gc->CullVertexEyeObject;
    const bool point = (arrays.ArrayFlags & ArrayCullPoint) != 0;
    for (int k = 0; k < 3; ++k) {
        a.Op(IrFld, a.Abs(e + k));
        if (point) a.Op(IrFsub, a.At(Edx, 4 * k));
        a.Op(IrFmul, a.At(Esi, 4 * k));
        if (k > 0) a.Op(IrFaddp, FpNode(1), FpNode(0));
    }
    a.Op(IrFstp, a.S(ScratchDot));
    IRNode* back = a.Label();
    IRNode* chosen = a.Label();
    IRNode* kept = a.Label();
    a.Op(IrCmp, a.S(ScratchDot), a.Imm(0));
    a.Op(IrJle, back);
    a.Op(IrMov, R(Eax), a.Abs(&arrays.CullFrontBits));
    a.Op(IrJmp, chosen);
    a.Place(back);
    a.Op(IrMov, R(Eax), a.Abs(&arrays.CullBackBits));
    a.Place(chosen);
    a.Op(IrTest, R(Eax), R(Eax));
    a.Op(IrJe, kept);
    a.Op(IrOr, R(Eax), a.Imm(arrays.ArrayVertexSizeCode));
    if (p.batch) {
        a.Op(IrMov, R(Ebx), a.Rec(offsetof(VertexRecord, Flags)));
        a.Op(IrAnd, R(Ebx), a.Imm(BatchFlagsKept));
        a.Op(IrOr, R(Eax), R(Ebx));
    }
    a.Op(IrMov, a.Rec(offsetof(VertexRecord, Flags)), R(Eax));
    a.Op(IrJmp, advance);
    a.Place(kept);
}

uint8_t* FlagsInitEmitter(GLContext* gc, uint8_t* out, uint32_t mask) { return GenVertexFlagsInit(gc, out, mask); }

// One frustum pair on a coordinate word: |c| beyond limit (EAX, a bit
// pattern) sets the negative or the positive bit.
void EmitSideBits(Asm& a, uint32_t word, uint32_t negativeBit) {
    IRNode* inside = a.Label();
    IRNode* negative = a.Label();
    a.Op(IrMov, R(Ebx), a.S(word));
    a.Op(IrAnd, R(Ebx), a.Imm(MagnitudeMask));
    a.Op(IrCmp, R(Ebx), R(Eax));
    a.Op(IrJle, inside);
    a.Op(IrCmp, a.S(word), a.Imm(0));
    a.Op(IrJl, negative);
    a.Op(IrOr, R(Esi), a.Imm(negativeBit << 1));
    a.Op(IrJmp, inside);
    a.Place(negative);
    a.Op(IrOr, R(Esi), a.Imm(negativeBit));
    a.Place(inside);
}

// x' + w', w' - x' and so on: a negative one is outside its plane.
void EmitSlowClip(Asm& a) {
    static constexpr uint32_t Coords[3] = {ScratchXPrime, ScratchYPrime, ScratchZPrime};
    for (uint32_t c = 0; c < 3; ++c) {
        a.Op(IrFld, a.S(Coords[c]));
        a.Op(IrFadd, a.S(ScratchWPrime));
        a.Op(IrFstp, a.S(ScratchClipDiffs + 2 * c));
        a.Op(IrFld, a.S(ScratchWPrime));
        a.Op(IrFsub, a.S(Coords[c]));
        a.Op(IrFstp, a.S(ScratchClipDiffs + 2 * c + 1));
    }
    for (uint32_t i = 0; i < 6; ++i) {
        IRNode* inside = a.Label();
        a.Op(IrCmp, a.S(ScratchClipDiffs + i), a.Imm(0));
        a.Op(IrJge, inside);
        a.Op(IrOr, R(Esi), a.Imm(VertexClipXNeg << i));
        a.Place(inside);
    }
}

// Frustum bits into ESI; w' (unless NoDivide) is on the x87 stack and
// leaves it as 1/w' in the scratch word.
void EmitFrustumTest(Asm& a, const Plan& p) {
    IRNode* planes = a.Label();
    if (p.noDivide) {
        IRNode* zBits = a.Label();
        if (p.flat2D) {
            a.Op(IrMov, R(Eax), a.S(ScratchXPrime));
            a.Op(IrOr, R(Eax), a.S(ScratchYPrime));
            a.Op(IrAnd, R(Eax), a.Imm(MagnitudeMask));
            a.Op(IrCmp, R(Eax), a.Imm(FloatOneBits));
            a.Op(IrJl, zBits);
        }
        a.Op(IrMov, R(Eax), a.Imm(FloatOneBits));
        EmitSideBits(a, ScratchXPrime, VertexClipXNeg);
        EmitSideBits(a, ScratchYPrime, VertexClipYNeg);
        if (!p.flat2D) EmitSideBits(a, ScratchZPrime, VertexClipZNeg);
        a.Place(zBits);
        if (p.flat2D) a.Op(IrOr, R(Esi), a.S(ScratchFlatZBits));
        a.Place(planes);
        return;
    }
    IRNode* slow = a.Label();
    IRNode* everywhere = a.Label();
    a.Op(IrFst, a.S(ScratchWPrime));
    a.Op(IrFdivr, a.K(1.0));
    a.Op(IrFstp, a.S(ScratchInvW));
    a.Op(IrMov, R(Eax), a.S(ScratchWPrime));
    a.Op(IrCmp, R(Eax), a.Imm(0));
    a.Op(IrJle, slow);
    // An infinite or NaN w' has no inside.
    a.Op(IrCmp, R(Eax), a.Imm(ExponentMask));
    a.Op(IrJge, everywhere);
    EmitSideBits(a, ScratchXPrime, VertexClipXNeg);
    EmitSideBits(a, ScratchYPrime, VertexClipYNeg);
    EmitSideBits(a, ScratchZPrime, VertexClipZNeg);
    a.Op(IrJmp, planes);
    a.Place(slow);
    EmitSlowClip(a);
    // Inside every plane with w' <= 0 is the point at w' = 0 alone, which
    // has no window position.
    a.Op(IrTest, R(Esi), a.Imm(FrustumBits));
    a.Op(IrJne, planes);
    a.Place(everywhere);
    a.Op(IrOr, R(Esi), a.Imm(FrustumBits));
    a.Place(planes);
}

// Eye coordinates by the modelview matrix, then the sign of each enabled
// plane's distance; -0 and positive values are inside.
void EmitUserPlanes(Asm& a, const Plan& p) {
    GLContext* gc = a.gc;
    const uint32_t enabled = gc->Attrib.Enable.ClipPlaneEnableFlags;
    if (!enabled) return;
    a.out = GenMatrixXform(gc, a.out, a.S(ScratchEye), a.S(ScratchEye + 1), a.S(ScratchEye + 2), KindGeneral,
                           p.top->Matrix.M, p.size, nullptr);
    a.Op(IrFstp, a.S(ScratchEye + 3));
    a.Op(IrMov, R(Eax), a.Abs(&gc->Attrib.Transform.ClipPlanes));
    for (uint32_t i = 0; i < UserClipPlanes; ++i) {
        if (!(enabled & (1u << i))) continue;
        for (uint32_t k = 0; k < 4; ++k) {
            a.Op(IrFld, a.At(Eax, static_cast<int32_t>(16 * i + 4 * k)));
            a.Op(IrFmul, a.S(ScratchEye + k));
            if (k > 0) a.Op(IrFaddp, FpNode(1), FpNode(0));
        }
        a.Op(IrFstp, a.S(ScratchPlaneDistance));
        IRNode* inside = a.Label();
        a.Op(IrCmp, a.S(ScratchPlaneDistance), a.Imm(0x80000000u));
        a.Op(IrJbe, inside);
        a.Op(IrOr, R(Esi), a.Imm(VertexClipUserPlane0 << i));
        a.Place(inside);
    }
}

// Flags from ESI into the record and EAX.
void EmitStoreFlags(Asm& a, const Plan& p) {
    a.Op(IrMov, R(Eax), R(Esi));
    if (p.batch) {
        a.Op(IrMov, R(Ebx), a.Rec(offsetof(VertexRecord, Flags)));
        a.Op(IrAnd, R(Ebx), a.Imm(BatchFlagsKept));
        a.Op(IrOr, R(Eax), R(Ebx));
    }
    a.Op(IrMov, a.Rec(offsetof(VertexRecord, Flags)), R(Eax));
}

void EmitLighting(Asm& a) {
    IRNode* temps[5] = {a.S(ScratchRed), a.S(ScratchGreen), a.S(ScratchBlue), a.S(ScratchDot), a.S(ScratchPack)};
    a.Op(IrMov, a.S(ScratchSavedFlags), R(Eax));
    a.out = GenLighting(a.gc, a.out, temps);
    a.Op(IrMov, R(Eax), a.S(ScratchSavedFlags));
}

// Window coordinates of a vertex inside, as the reference computes them:
// c' x r x scale + centre. One that is not finite sends the vertex to the
// clipper instead, with every frustum bit.
void EmitWindow(Asm& a, const Plan& p, IRNode* advance) {
    const WindowTransform& xf = a.gc->Attrib.Viewport.WindowXform;
    const float* scale[3] = {&xf.XScale, &xf.YScale, &xf.ZScale};
    const float* centre[3] = {&xf.XCentre, &xf.YCentre, &xf.ZCentre};
    for (uint32_t c = 0; c < 3; ++c) {
        a.Op(IrFld, a.S(ScratchXPrime + c));
        if (!p.noDivide) a.Op(IrFmul, a.S(ScratchInvW));
        a.Op(IrFmul, a.Abs(scale[c]));
        a.Op(IrFadd, a.Abs(centre[c]));
        a.Op(IrFstp, a.S(ScratchClipDiffs + c));
    }
    IRNode* unusable = a.Label();
    for (uint32_t c = 0; c < 3; ++c) {
        a.Op(IrMov, R(Eax), a.S(ScratchClipDiffs + c));
        a.Op(IrAnd, R(Eax), a.Imm(ExponentMask));
        a.Op(IrCmp, R(Eax), a.Imm(ExponentMask));
        a.Op(IrJe, unusable);
    }
    // z also without depth values: the chip takes every vertex's z, and an
    // old one may be no number.
    for (uint32_t c = 0; c < 3; ++c)
        a.Copy(a.Rec(offsetof(VertexRecord, Window) + 4 * c), a.S(ScratchClipDiffs + c));
    a.Op(IrJmp, advance);
    a.Place(unusable);
    a.Op(IrOr, a.Rec(offsetof(VertexRecord, Flags)), a.Imm(FrustumBits));
}

void EmitProcedure(Asm& a, const Plan& p) {
    GLContext* gc = a.gc;
    static constexpr uint32_t Saved[5] = {Esi, Edi, Ebx, Ecx, Ebp};
    for (uint32_t r : Saved) a.Op(IrPush, R(r));
    a.Op(IrMov, a.S(ScratchFirstRecord), R(Edx));
    // The loop writes these words; reading them first brings them in.
    for (uint32_t w : {ScratchSavedControlWord, ScratchLoad, ScratchVertexPointer, ScratchNormalPointer})
        a.Op(IrMov, R(Eax), a.S(w));
    if (p.lit || !p.batch)
        for (uint32_t w : {ScratchRed, ScratchGreen, ScratchBlue, ScratchAlpha, ScratchPack})
            a.Op(IrMov, R(Eax), a.S(w));
    EmitInverseUpdate(a, p);
    a.Op(IrFnstcw, a.S(ScratchSavedControlWord));
    a.Op(IrMov, a.S(ScratchControlWord), a.Imm(GeneratedProcControlWord));
    a.Op(IrFldcw, a.S(ScratchControlWord));
    if (p.flat2D) EmitFlatZBits(a, p);
    if (!p.batch) {
        EmitElementPointer(a, ClientArrayVertex, ScratchVertexPointer);
        if (p.normalArray) EmitElementPointer(a, ClientArrayNormal, ScratchNormalPointer);
        if (p.texArray) EmitElementPointer(a, ClientArrayTexCoord, ScratchTexCoordPointer);
        if (p.colorArray) EmitElementPointer(a, ClientArrayColor, ScratchColorPointer);
        if (p.indexArray) EmitElementPointer(a, ClientArrayIndex, ScratchColorPointer);
    }
    EmitRecordPointers(a);
    IRNode* epilogue = a.Label();
    a.Op(IrMov, R(Ebp), a.At(Esp, CountArg));
    a.Op(IrTest, R(Ebp), R(Ebp));
    a.Op(IrJle, epilogue);

    IRNode* loop = a.Label();
    IRNode* advance = a.Label();
    a.Place(loop);
    if (!p.batch) EmitArrayFetches(a, p);
    if (p.cull) EmitCullTest(a, p, advance);
    const InsertedEmitter flagsInit = {FlagsInitEmitter, p.mask};
    a.out = GenMatrixXform(gc, a.out, a.S(ScratchXPrime), a.S(ScratchYPrime), a.S(ScratchZPrime), p.kind,
                           p.top->Combined.M, p.size, &flagsInit);
    EmitFrustumTest(a, p);
    EmitUserPlanes(a, p);
    if (p.noDivide) a.Op(IrMov, a.Rec(offsetof(VertexRecord, InvW)), a.Imm(FloatOneBits));
    else a.Copy(a.Rec(offsetof(VertexRecord, InvW)), a.S(ScratchInvW));
    EmitStoreFlags(a, p);
    if (p.keepNormal) a.Op(IrPop, R(Esi));
    if (p.lit) EmitLighting(a);
    a.Op(IrTest, R(Eax), a.Imm(VertexRejectMask));
    a.Op(IrJne, advance);
    EmitWindow(a, p, advance);

    a.Place(advance);
    a.Op(IrAdd, R(Edi), a.Imm(sizeof(VertexRecord)));
    a.Op(IrMov, R(Edx), R(Edi));
    a.Op(IrLea, R(Esi), a.Rec(offsetof(VertexRecord, Normal)));
    a.Op(IrDec, R(Ebp));
    a.Op(IrJne, loop);

    a.Place(epilogue);
    a.Op(IrFldcw, a.S(ScratchSavedControlWord));
    for (int i = 4; i >= 0; --i) a.Op(IrPop, R(Saved[i]));
    a.Op(IrRetN, a.Imm(8));
}

// One term of a transformed coordinate: matrix element times a point
// component, or the element alone.
enum : uint32_t { PX, PY, PZ, PW, Alone };
struct Term {
    uint32_t element, component;
};
struct Row {
    Term terms[4];
    uint32_t count;
};

// The terms of row r (0..3) that kind leaves for size, in the reference's
// order. A row of count 0 is the point's own w (affine kinds, size 4) or 1.
Row RowTerms(uint32_t kind, int32_t size, uint32_t r) {
    const uint32_t last = size == 4 ? PW : Alone;
    Row row{};
    auto add = [&](uint32_t element, uint32_t component) { row.terms[row.count++] = {element, component}; };
    if (kind == KindGeneral || (kind == KindAffine && r < 3)) {
        add(r, PX);
        add(4 + r, PY);
        if (size >= 3) add(8 + r, PZ);
        add(12 + r, last);
    } else if (r == 3) {
        // w' = w, or 1.
    } else if (r == 2) {
        if (size >= 3) add(10, PZ);
        add(14, last);
    } else if (kind == Kind2D) {
        add(r, PX);
        add(4 + r, PY);
        add(12 + r, last);
    } else {
        add(r == 0 ? 0 : 5, r == 0 ? PX : PY);
        add(12 + r, last);
    }
    return row;
}

void EmitRow(Asm& a, const Row& row, const float* m) {
    for (uint32_t i = 0; i < row.count; ++i) {
        const Term& t = row.terms[i];
        if (t.component == Alone && i > 0) {
            a.Op(IrFadd, a.Abs(m + t.element));
            continue;
        }
        a.Op(IrFld, a.Abs(m + t.element));
        if (t.component != Alone) a.Op(IrFmul, a.At(Edx, static_cast<int32_t>(4 * t.component)));
        if (i > 0) a.Op(IrFaddp, FpNode(1), FpNode(0));
    }
}

// Two rows whose terms line up (the same count, elements alone at the same
// places) are computed together, their products interleaved.
bool Pairable(const Row& a, const Row& b) {
    if (a.count != b.count || a.count == 0) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if ((a.terms[i].component == Alone) != (b.terms[i].component == Alone)) return false;
    return a.terms[0].component != Alone;
}

// Leaves row b on top of the x87 stack and row a below it; each sum is
// formed term by term in the same order as EmitRow forms it.
void EmitRowPair(Asm& a, const Row& ra, const Row& rb, const float* m) {
    auto product = [&](const Term& t) {
        a.Op(IrFld, a.Abs(m + t.element));
        a.Op(IrFmul, a.At(Edx, static_cast<int32_t>(4 * t.component)));
    };
    product(ra.terms[0]);
    product(rb.terms[0]);
    for (uint32_t i = 1; i < ra.count; ++i) {
        if (ra.terms[i].component == Alone) {
            a.Op(IrFadd, a.Abs(m + rb.terms[i].element));
            a.Op(IrFxch, FpNode(1));
            a.Op(IrFadd, a.Abs(m + ra.terms[i].element));
            a.Op(IrFxch, FpNode(1));
            continue;
        }
        product(ra.terms[i]);
        a.Op(IrFaddp, FpNode(2), FpNode(0));
        product(rb.terms[i]);
        a.Op(IrFaddp, FpNode(1), FpNode(0));
    }
}

}  // namespace

uint8_t* GenMatrixXform(GLContext* gc, uint8_t* out, IRNode* xPlace, IRNode* yPlace, IRNode* zPlace,
                        uint32_t kind, const float* matrix, int32_t size, const InsertedEmitter* inserted) {
    Asm a{gc, out};
    if (kind > KindWindow) kind = KindGeneral;
    Row rows[4];
    for (uint32_t r = 0; r < 4; ++r) rows[r] = RowTerms(kind, size, r);
    // x' and y'.
    if (Pairable(rows[0], rows[1])) {
        EmitRowPair(a, rows[0], rows[1], matrix);
        a.Op(IrFxch, FpNode(1));
        a.Op(IrFstp, xPlace);
    } else {
        EmitRow(a, rows[0], matrix);
        a.Op(IrFstp, xPlace);
    }
    if (inserted && inserted->Emit) a.out = inserted->Emit(gc, a.out, inserted->Arg);
    if (!Pairable(rows[0], rows[1])) EmitRow(a, rows[1], matrix);
    a.Op(IrFstp, yPlace);
    // z', and w' left on the stack.
    if (rows[3].count && Pairable(rows[2], rows[3])) {
        EmitRowPair(a, rows[2], rows[3], matrix);
        a.Op(IrFxch, FpNode(1));
        a.Op(IrFstp, zPlace);
        return a.out;
    }
    EmitRow(a, rows[2], matrix);
    a.Op(IrFstp, zPlace);
    if (rows[3].count) EmitRow(a, rows[3], matrix);
    else if (size == 4) a.Op(IrFld, a.At(Edx, 12));
    return a.out;
}

uint8_t* GenVertexFlagsInit(GLContext* gc, uint8_t* out, uint32_t mask) {
    Asm a{gc, out};
    uint32_t lit = 0;
    if (KeepsNormal(gc, LightingCompiled(gc, &lit))) a.Op(IrPush, R(Esi));
    const bool texGen = (gc->Attrib.Enable.TexEnableFlags & (TexGenSEnable | TexGenTEnable)) != 0;
    const uint32_t done = mask & (texGen ? FrontLitBit : FrontLitBit | EyeNormalBit);
    a.Op(IrMov, R(Esi), a.Imm(gc->ClientArrays.ArrayVertexSizeCode | done));
    return a.out;
}

namespace {

bool Generate(GLContext* gc, const Plan& p, uint8_t* code, uint8_t* end) {
    BeginCodeGeneration(gc, code, end);
    Asm a{gc, code};
    EmitProcedure(a, p);
    return !CodeGenerationFailed(gc);
}

}  // namespace

bool GenerateVertexProc(GLContext* gc, int32_t size, uint32_t flags, uint8_t* code, uint8_t* end) {
    Plan p{};
    return MakePlan(gc, size, flags, &p) && Generate(gc, p, code, end);
}

GeneratedVertexProc ReferenceVertexProc(uint32_t flags) {
    return (flags & VertexProcBatchForm) ? TransformBatchRecords : FetchArrayRun;
}

GeneratedVertexProc CompileVertexProc(GLContext* gc, int32_t size, uint32_t flags) {
    const DepthAttribs& d = gc->Attrib.Depth;
    const bool depth = (gc->Span.RasterModeFlags & RasterDepthTest) && (d.DepthWriteMask || d.DepthFunc != GL_ALWAYS);
    if (!depth) flags |= VertexProcNoDepth;
    // What the code is specialised on includes the modelview inverse's kind
    // (through the lighting rule): it must be the current one.
    MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if (top && top->InverseStale && gc->Procs.UpdateInverseProc) gc->Procs.UpdateInverseProc(gc, top);
    // States left to the reference take no cache entry.
    Plan p{};
    if (!MakePlan(gc, size, flags, &p)) return ReferenceVertexProc(flags);
    int32_t hit = 0;
    VertexProcCacheEntry* entry = LookupVertexProc(&hit, gc, flags, size, BuildVertexProcKey);
    if (!entry) return ReferenceVertexProc(flags);
    if (!hit && !Generate(gc, p, entry->writable, entry->writable + VertexProcCodeBytes)) {
        DiscardVertexProc(entry);
        return ReferenceVertexProc(flags);
    }
    return reinterpret_cast<GeneratedVertexProc>(const_cast<uint8_t*>(entry->code));
}
