/*
 * Turns client vertex arrays into transformed, clip-tested vertex records. Validation works out
 * from the GL state which attributes are needed, then picks a fetcher or a current-value copy for
 * each and a transform for the vertex size. RunArrayElements sends a batch through ArrayXformProc,
 * which is either a compiled procedure, made on first use, or the general FetchArrayRun. The
 * choices are kept in gc->ClientArrays, so validation must follow a state change before the next
 * batch runs.
 */
#include "geometry/array_batch.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "codegen/compile_vertex_proc.h"
#include "geometry/batch_renderers.h"
#include "context/nop_proc.h"
#include "context/float_int.h"
#include "geometry/vertex_batch.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

constexpr uint32_t NeedsAll = 0xffffffffu;
constexpr uint32_t GroupVertex = 0xff, GroupNormal = 0xf00, GroupColor = 0xff000, GroupTexCoord = 0x7f00000,
                   GroupEdgeFlag = 0x8000000, GroupIndex = 0xf0000000u;
constexpr uint32_t CullBit = 0x10000000;
constexpr uint32_t TexGenSEnable = 0x4, TexGenTEnable = 0x8;

// The sign bit is masked off so that a w of -0.0 (0x80000000) counts as zero, just as +0.0 does.
bool IsDirection(const float* position) { return (std::bit_cast<uint32_t>(position[3]) & 0x7fffffffu) == 0; }

// Fills ArrayNeeds twice over: [0] is a summary (1 normal, 2 colour or index, 4 texture
// coordinate), [1] a mask to match against the enabled arrays. Unlit textured drawing without
// sphere mapping gives 6 and 0xf7fff0ff.
void SetArrayNeeds(GLContext* gc) {
    ClientArrayState& a = gc->ClientArrays;
    const uint32_t enables = gc->Attrib.Enable.EnableFlags;
    const PolygonAttribs& poly = gc->Attrib.Polygon;
    if (gc->RenderMode == GL_FEEDBACK || poly.PolygonModeFront != GL_FILL || poly.PolygonModeBack != GL_FILL) {
        // Outlines and feedback need every attribute, edge flags included.
        a.ArrayNeeds[0] = a.ArrayNeeds[1] = NeedsAll;
        return;
    }
    uint32_t summary = 0, mask = GroupVertex;
    if (enables & EnableLighting) {
        mask |= GroupNormal;
        summary |= 1;
    } else {
        // Lit vertices do not ask for the colour arrays; colour material under lighting is marked
        // separately with ArrayViaDispatchLit.
        mask |= GroupIndex | GroupColor;
        summary |= 2;
    }
    if (enables & EnableCullVertex) {
        mask |= GroupNormal;
        summary |= 1;
    }
    if (gc->TextureBindings.Texturing) {
        mask |= GroupTexCoord;
        summary |= 4;
        const uint32_t tex = gc->Attrib.Enable.TexEnableFlags;
        const TexGenState* gen = gc->Attrib.Texture.TexGen;
        // Sphere mapping computes its coordinates from the normal, so the normal is needed even
        // without lighting.
        if (((tex & TexGenSEnable) && gen[0].Mode == GL_SPHERE_MAP) ||
            ((tex & TexGenTEnable) && gen[1].Mode == GL_SPHERE_MAP)) {
            mask |= GroupNormal;
            summary |= 1;
        }
    }
    a.ArrayNeeds[0] = summary;
    a.ArrayNeeds[1] = mask;
}

// An array enabled before its pointer was given has nothing to read.
bool Fetchable(const ArrayState& s) { return s.FetchProc && s.Pointer; }

// The offset in 64 bits, so that no element number and stride overflow it.
inline const uint8_t* ElementAddress(const ArrayState& s, int32_t element) {
    const int64_t offset = static_cast<int64_t>(element) * s.Stride;
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(s.Pointer) + static_cast<uintptr_t>(offset));
}

// Takes the colour's place in index mode, so that the index fetched just before it stays in the
// word they share.
void NoColorFetch(GLContext*, const void*, VertexRecord*) {}

}  // namespace

void ValidateVertexArrays(GLContext* gc) {
    ClientArrayState& a = gc->ClientArrays;
    const uint32_t enables = gc->Attrib.Enable.EnableFlags;
    // Cleared first because the code below only sets these flags; one left from earlier state
    // would otherwise persist.
    a.ArrayFlags &= ~(ArrayViaDispatchLit | ArrayCullVertexOn | ArrayCullPoint);
    if ((enables & EnableLighting) && (enables & EnableColorMaterial)) a.ArrayFlags |= ArrayViaDispatchLit;
    if (enables & EnableCullVertex) {
        const CullVertexState& cv = gc->Attrib.CullVertex;
        const float* position = cv.ObjectPositionGiven ? cv.ObjectPosition : cv.EyePosition;
        if (!IsDirection(position)) a.ArrayFlags |= ArrayCullPoint;
        const uint32_t mode = gc->Attrib.Polygon.CullFaceMode;
        // The bits are worked out once here and can be merged into a record's flags directly.
        // Culling GL_BACK gives 0 for front and 0x10000000 for back.
        a.CullFrontBits = mode == GL_FRONT || mode == GL_FRONT_AND_BACK ? CullBit : 0;
        a.CullBackBits = mode == GL_BACK || mode == GL_FRONT_AND_BACK ? CullBit : 0;
        a.ArrayFlags |= ArrayCullVertexOn;
    }
    // Must come before ChooseArrayProcs, which reads the mask to decide which arrays are fetched.
    SetArrayNeeds(gc);
    a.ArrayRunProc = RunArrayElements;
    a.ArrayFetchRunProc = FetchArrayRun;
    a.ArrayCompleteVertexProc = RefetchArrayVertex;
    ChooseArrayProcs(gc);
}

void ValidateVertexArraysHw(GLContext* gc) {
    ValidateVertexArrays(gc);
    // In fallback the procedures already in the tables stay; otherwise only the line-strip entries
    // change, by whether line smoothing is on.
    if (gc->Hw.HwFallback) return;
    ClientArrayState& a = gc->ClientArrays;
    const bool merged = (gc->Attrib.Enable.EnableFlags & EnableLineSmooth) != 0;
    a.RenderBatchProc[GL_LINE_STRIP] = merged ? RenderBatchLineStripMerged : RenderBatchLineStrip;
    a.DrawArraysProc[GL_LINE_STRIP] = merged ? DrawArraysLineStripMerged : DrawArraysLineStrip;
}

void ChooseArrayProcs(GLContext* gc) {
    ClientArrayState& a = gc->ClientArrays;
    // A size outside 2 to 4 is treated as 4. The tables start at different sizes: size 3 takes
    // entry 1 of the transforms and clip tests, entry 2 of the completion procedures, and the code
    // 2 << 10 = 0x800.
    int32_t size = a.Arrays[ClientArrayVertex].Size;
    if (size < 2 || size > 4) size = 4;
    if (const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop) {
        const MatrixXformProc xforms[3] = {top->Combined.Xform2, top->Combined.Xform3, top->Combined.Xform4};
        a.ArrayMatrixXformProc = xforms[size - 2];
    }
    a.ArrayClipTestProc = gc->Procs.ClipTestProc[size - 2];
    a.ArrayCompleteProc = gc->Procs.CompleteVertexProc[size - 1];
    a.ArrayVertexSizeCode = static_cast<uint32_t>(size - 1) << 10;

    const uint32_t active = a.ClientStateEnables & a.ArrayNeeds[1];
    const ArrayState* s = a.Arrays;
    if ((active & GroupVertex) && Fetchable(s[ClientArrayVertex])) {
        a.ArrayAttribProc[ClientArrayVertex] = s[ClientArrayVertex].FetchProc;
        a.ArrayFlags &= ~ArrayViaDispatchNoVertex;
    } else {
        a.ArrayFlags |= ArrayViaDispatchNoVertex;
    }
    struct Attribute {
        uint32_t Index, Group;
        ArrayFetchProc Copy;
    };
    static constexpr Attribute Attributes[] = {
        {ClientArrayNormal, GroupNormal, CopyCurrentNormal},
        {ClientArrayColor, GroupColor, CopyCurrentColor},
        {ClientArrayIndex, GroupIndex, CopyCurrentIndex},
        {ClientArrayTexCoord, GroupTexCoord, CopyCurrentTexCoord},
        {ClientArrayEdgeFlag, GroupEdgeFlag, CopyCurrentEdgeFlag},
    };
    // An attribute that is not needed, not enabled or has no pointer is filled from the current
    // value, so each record is complete.
    for (const Attribute& at : Attributes)
        a.ArrayAttribProc[at.Index] = (active & at.Group) && Fetchable(s[at.Index]) ? s[at.Index].FetchProc : at.Copy;

    // A locked range counts as held only if the buffer can be sized for it; otherwise the buffer
    // goes back to its unlocked size and drawing goes on without the lock.
    if ((a.ArrayFlags & ArrayLocked) && SizeBatchBuffer(gc, a.LockFirst, a.LockCount)) {
        a.ArrayFlags |= ArrayLockHeld;
    } else {
        SizeBatchBuffer(gc, 0, 0);
        a.ArrayFlags &= ~ArrayLockHeld;
    }
    a.ArrayFlags |= ArrayStale;
    // The compiling stub is installed again at each choice, so the next batch gets a procedure
    // made for the new state.
    if (gc->RenderMode == GL_RENDER) a.ArrayXformProc = GeneratedArrayXform;
    // Feedback and selection need every attribute asked for: the procedure path.
    else a.ArrayXformProc = FetchArrayRun;
}

// Works in two passes: all records are fetched first, then transformed and clip-tested. A stale
// inverse matrix is brought up to date before either.
void FASTCALL FetchArrayRun(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count) {
    MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if (top->InverseStale && gc->Procs.UpdateInverseProc) gc->Procs.UpdateInverseProc(gc, top);
    ClientArrayState& a = gc->ClientArrays;
    // Fetch order: the index before the colour, so that in RGBA mode the
    // colour wins the shared word; in index mode the colour is not fetched.
    static constexpr uint32_t Order[ClientArrayCount] = {ClientArrayVertex,   ClientArrayNormal,
                                                         ClientArrayEdgeFlag, ClientArrayTexCoord,
                                                         ClientArrayIndex,    ClientArrayColor};
    ArrayFetchProc procs[ClientArrayCount];
    const uint8_t* address[ClientArrayCount];
    ptrdiff_t stride[ClientArrayCount];
    for (uint32_t k = 0; k < ClientArrayCount; ++k) {
        const uint32_t i = Order[k];
        procs[k] = a.ArrayAttribProc[i];
        const ArrayState& s = a.Arrays[i];
        // Copies of the current value read no element; a fetcher left in
        // place for an array without a pointer is not called.
        address[k] = s.Pointer ? ElementAddress(s, firstElement) : nullptr;
        if (!s.Pointer && procs[k] == s.FetchProc) procs[k] = nullptr;
        stride[k] = s.Stride;
    }
    if (!gc->Visual.RgbaMode) procs[ClientArrayCount - 1] = NoColorFetch;
    // The chip draws the packed colour: a record carries it with its colour,
    // as a latched vertex carries the current one.
    const ArrayFetchProc color = procs[ClientArrayCount - 1];
    const bool pack = gc->Visual.RgbaMode && color;
    VertexRecord* r = a.RecordWindow + firstRecord;
    for (int32_t n = 0; n < count; ++n) {
        for (uint32_t k = 0; k < ClientArrayCount; ++k) {
            if (procs[k]) procs[k](gc, address[k], &r[n]);
            if (address[k]) address[k] += stride[k];
        }
        if (pack)
            r[n].PackedColor = color == CopyCurrentColor ? gc->Attrib.Current.CurrentPackedColor
                                                         : PackedColorWord(r[n].FrontColor);
        // An assignment, not an OR: it wipes the flags of the vertex that used the record before.
        // The clip results are added in the second pass.
        r[n].Flags = a.ArrayVertexSizeCode;
    }
    for (int32_t n = 0; n < count; ++n) {
        a.ArrayMatrixXformProc(r[n].Clip, r[n].Obj, &top->Combined);
        r[n].Flags |= a.ArrayClipTestProc(gc, &r[n]) | VertexClipTested;
    }
}

// Without indices the elements are consecutive and go as one run. With indices each vertex is a
// run of one: indices 5 and 2 with firstRecord 10 put element 5 in record 10 and element 2 in
// record 11.
void RunArrayElements(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count,
                      const uint32_t* indices) {
    const GeneratedVertexProc xform = gc->ClientArrays.ArrayXformProc;
    if (!indices) {
        xform(gc, firstRecord, firstElement, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        xform(gc, firstRecord + i, static_cast<int32_t>(indices[firstElement + i]), 1);
}

void RefetchArrayVertex(GLContext* gc, VertexRecord* record, int32_t element) {
    ClientArrayState& a = gc->ClientArrays;
    // The fetch overwrites Flags, so the cull result is saved and put back. The record must lie in
    // RecordWindow, since its number is taken from its address.
    const uint32_t culled = record->Flags & CullBit;
    a.ArrayFetchRunProc(gc, static_cast<int32_t>(record - a.RecordWindow), element, 1);
    record->Flags |= culled;
}

void FASTCALL GeneratedArrayXform(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count) {
    ClientArrayState& a = gc->ClientArrays;
    int32_t size = a.Arrays[ClientArrayVertex].Size;
    if (size < 2 || size > 4) size = 4;
    // Replaces itself with the compiled procedure, then runs it for this batch. The mask 6 passes
    // on only the colour and texture bits, so a summary of 7 becomes 6. The size is limited as in
    // ChooseArrayProcs, so both agree on the vertex format.
    a.ArrayXformProc = CompileVertexProc(gc, size, a.ArrayNeeds[0] & 6);
    a.ArrayXformProc(gc, firstRecord, firstElement, count);
}
