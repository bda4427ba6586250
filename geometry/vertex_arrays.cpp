// The client-array entries: the pointer entries and their counted forms,
// glInterleavedArrays, glArrayElement, the two draws and the lock.
#include <cstring>

#include "context/dispatch.h"
#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "frame/thread_state.h"
#include "geometry/vertex_arrays.h"
#include "geometry/vertex_batch.h"

namespace {

// Every entry here that changes array state passes this same rule to EnterStateEntry,
// PassStateEntryChecks and CommitStateEntry. The error checks sit before PassStateEntryChecks, so
// a refused call leaves the arrays as they were.
constexpr StateEntryRule ArrayEntryRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x200, 0};
constexpr uint32_t ArraysLocked = 0x4;
// Two bits that must both be set. DrawThroughBatch clears only 0x2 after transforming, so 0x1
// stays and later draws skip the transform until 0x2 is set again.
constexpr uint32_t LockedRecordsStale = 0x3;  // a lock whose records are not transformed yet
// Either bit is enough to send a draw through the dispatch instead of the batch.
constexpr uint32_t ArraysDrawnViaDispatch = 0x60;
constexpr GLenum LastPrimitive = 9;

// Per array: the bit group in ArrayFormats, the shift of the type code and of
// the size (-1: the array has no size), and the range of sizes.
struct ArrayFormatGroup {
    // The groups do not overlap, and bit 27 between texture coordinate and index is left for the
    // edge flag. A vertex array of three GL_FLOAT has type code 7 and size 3, so its group holds 7
    // | 3 << 4 = 0x37.
    uint32_t Group;
    int8_t TypeShift;
    int8_t SizeShift;
    int8_t MinSize;
    int8_t MaxSize;
};
constexpr ArrayFormatGroup FormatGroups[ClientArrayEdgeFlag] = {
    {0xff, 0, 4, 2, 4},         // vertex
    {0xf00, 8, -1, 3, 3},       // normal
    {0xff000, 12, 16, 3, 4},    // colour
    {0xf0000000, 28, -1, 1, 1}, // index
    {0x7f00000, 20, 24, 1, 4},  // texture coordinate
};

// Shared body of all pointer entries except the edge flag's. It turns type and size into one table
// index, takes the element entry and the fetcher from there, and packs the same pair into
// ArrayFormats.
void SetArrayPointer(uint32_t which, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* gc = EnterStateEntry(ArrayEntryRule);
    if (!gc) return;
    const ArrayFormatGroup& f = FormatGroups[which];
    if (stride < 0 || size < f.MinSize || size > f.MaxSize) return RefuseStateEntry(GL_INVALID_VALUE);
    // This must come before the table lookup, because the index is computed from type. With type
    // and size both in range the largest index is 10 * 5 + 4 = 54, the last of the 55 slots.
    if (type < GL_BYTE || type > GL_DOUBLE) return RefuseStateEntry(GL_INVALID_ENUM);
    const int32_t i = ArrayEntryIndex(type, size);
    const ArrayEntryTable& table = ArrayEntryTables[which];
    // A type inside the range can still be unsupported for this array or size; the empty slot
    // tells so and counts as a bad enum.
    if (!table.ElementEntry[i]) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, ArrayEntryRule);
    ClientArrayState& arrays = gc->ClientArrays;
    ArrayState& a = arrays.Arrays[which];
    a.ElementEntry = table.ElementEntry[i];
    a.FetchProc = table.FetchProc[i];
    a.Pointer = pointer;
    // Normal and index arrays keep the size 0 of their defaults; ArrayComponentCount knows their
    // fixed counts.
    if (f.SizeShift >= 0) a.Size = size;
    a.Type = type;
    // A stride of 0 means tightly packed, so the element's own size is stored for address
    // arithmetic, for example 12 for three floats. UserStride keeps the 0 the caller gave.
    a.Stride = stride ? stride : ElementSizes[i];
    a.UserStride = stride;
    // A plain pointer entry carries no count. The counted forms write theirs afterwards.
    a.Count = 0;
    uint32_t format = static_cast<uint32_t>(ArrayTypeCodes[type - GL_BYTE]) << f.TypeShift;
    if (f.SizeShift >= 0) format |= static_cast<uint32_t>(size) << f.SizeShift;
    // The old group is cleared first, since OR-ing a new code over an old one would mix their
    // bits.
    arrays.ArrayFormats = (arrays.ArrayFormats & ~f.Group) | format;
    // Once one array is set on its own, the arrays no longer match a named interleaved layout.
    arrays.InterleavedFormat = 0;
    CommitStateEntry(gc, ArrayEntryRule);
}

void SetEdgeFlagPointer(GLsizei stride, const GLvoid* pointer) {
    GLContext* gc = EnterStateEntry(ArrayEntryRule);
    if (!gc) return;
    if (stride < 0) return RefuseStateEntry(GL_INVALID_VALUE);
    PassStateEntryChecks(gc, ArrayEntryRule);
    ClientArrayState& arrays = gc->ClientArrays;
    ArrayState& a = arrays.Arrays[ClientArrayEdgeFlag];
    // The edge flag has one type and no size, so its entry and fetcher are fixed and no table is
    // consulted.
    a.ElementEntry = reinterpret_cast<ArrayElementEntryProc>(&DispatchEdgeFlagv);
    a.FetchProc = FetchEdgeFlagElement;
    a.Pointer = pointer;
    // Tightly packed edge flags are one byte apart.
    a.Stride = stride ? stride : 1;
    a.UserStride = stride;
    a.Count = 0;
    // The edge flag's group is a single bit that says a pointer was given; InitClientArrayDefaults
    // clears it.
    arrays.ArrayFormats |= 0x8000000;
    arrays.InterleavedFormat = 0;
    CommitStateEntry(gc, ArrayEntryRule);
}

// The counted forms: the count is stored after the core entry, even when it
// failed; only the glBegin/glEnd test and a negative count stop it.
template <typename CoreEntry>
void SetCountedPointer(uint32_t which, GLsizei count, CoreEntry core) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 1) return SetGLError(GL_INVALID_OPERATION);
    if (count < 0) return SetGLError(GL_INVALID_VALUE);
    // A successful core entry sets Count to 0, so the count has to be stored after this call or it
    // would be lost.
    core();
    gc->ClientArrays.Arrays[which].Count = count;
}

}  // namespace

extern "C" void STDCALL glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    SetArrayPointer(ClientArrayVertex, size, type, stride, pointer);
}
extern "C" void STDCALL glNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
    // A normal always has three components; passing 3 satisfies the 3 to 3 range in FormatGroups.
    SetArrayPointer(ClientArrayNormal, 3, type, stride, pointer);
}
extern "C" void STDCALL glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    SetArrayPointer(ClientArrayColor, size, type, stride, pointer);
}
extern "C" void STDCALL glIndexPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
    SetArrayPointer(ClientArrayIndex, 1, type, stride, pointer);
}
extern "C" void STDCALL glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    SetArrayPointer(ClientArrayTexCoord, size, type, stride, pointer);
}
extern "C" void STDCALL glEdgeFlagPointer(GLsizei stride, const GLvoid* pointer) {
    SetEdgeFlagPointer(stride, pointer);
}

extern "C" void STDCALL glVertexPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                           const GLvoid* pointer) {
    // The lambda runs before SetCountedPointer returns, so capturing the parameters by reference
    // is valid. The core entry makes its own checks of size, type and stride.
    SetCountedPointer(ClientArrayVertex, count, [&] { glVertexPointer(size, type, stride, pointer); });
}
extern "C" void STDCALL glNormalPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    SetCountedPointer(ClientArrayNormal, count, [&] { glNormalPointer(type, stride, pointer); });
}
extern "C" void STDCALL glColorPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                          const GLvoid* pointer) {
    SetCountedPointer(ClientArrayColor, count, [&] { glColorPointer(size, type, stride, pointer); });
}
extern "C" void STDCALL glIndexPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    SetCountedPointer(ClientArrayIndex, count, [&] { glIndexPointer(type, stride, pointer); });
}
extern "C" void STDCALL glTexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                             const GLvoid* pointer) {
    SetCountedPointer(ClientArrayTexCoord, count, [&] { glTexCoordPointer(size, type, stride, pointer); });
}
extern "C" void STDCALL glEdgeFlagPointerEXT(GLsizei stride, GLsizei count, const GLboolean* pointer) {
    SetCountedPointer(ClientArrayEdgeFlag, count, [&] { glEdgeFlagPointer(stride, pointer); });
}

namespace {

// One layout of glInterleavedArrays; a size of 0 means the array is absent.
struct InterleavedLayout {
    // All offsets and the stride are in bytes. Texture coordinates need no offset because they
    // start every layout that has them.
    uint8_t TexSize;
    uint8_t ColorSize;
    // Colour is the only array whose type varies between layouts; the others are set as GL_FLOAT,
    // and the index as GL_INT.
    GLenum ColorType;
    uint8_t ColorOffset;
    uint8_t HasIndex;
    uint8_t IndexOffset;
    uint8_t HasNormal;
    uint8_t NormalOffset;
    uint8_t VertexSize;
    uint8_t VertexOffset;
    // Used when the caller passes a stride of 0.
    uint8_t Stride;
};

constexpr GLenum UB = GL_UNSIGNED_BYTE;
constexpr GLenum F = GL_FLOAT;
// Rows are found by position, so their order must follow the enum values: 14 core layouts, then 8
// with an index. In GL_T2F_C4F_N3F_V3F two floats put the colour at 8, four more the normal at 24,
// three more the vertex at 36, and three more end the element at 48.
constexpr InterleavedLayout InterleavedLayouts[22] = {
    // T  C  type cOff  I iOff  N nOff  V vOff stride
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 8},        // GL_V2F
    {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 12},       // GL_V3F
    {0, 4, UB, 0, 0, 0, 0, 0, 2, 4, 12},      // GL_C4UB_V2F
    {0, 4, UB, 0, 0, 0, 0, 0, 3, 4, 16},      // GL_C4UB_V3F
    {0, 3, F, 0, 0, 0, 0, 0, 3, 12, 24},      // GL_C3F_V3F
    {0, 0, 0, 0, 0, 0, 1, 0, 3, 12, 24},      // GL_N3F_V3F
    {0, 4, F, 0, 0, 0, 1, 16, 3, 28, 40},     // GL_C4F_N3F_V3F
    {2, 0, 0, 0, 0, 0, 0, 0, 3, 8, 20},       // GL_T2F_V3F
    {4, 0, 0, 0, 0, 0, 0, 0, 4, 16, 32},      // GL_T4F_V4F
    {2, 4, UB, 8, 0, 0, 0, 0, 3, 12, 24},     // GL_T2F_C4UB_V3F
    {2, 3, F, 8, 0, 0, 0, 0, 3, 20, 32},      // GL_T2F_C3F_V3F
    {2, 0, 0, 0, 0, 0, 1, 8, 3, 20, 32},      // GL_T2F_N3F_V3F
    {2, 4, F, 8, 0, 0, 1, 24, 3, 36, 48},     // GL_T2F_C4F_N3F_V3F
    {4, 4, F, 16, 0, 0, 1, 32, 4, 44, 60},    // GL_T4F_C4F_N3F_V4F
    {0, 0, 0, 0, 1, 0, 0, 0, 2, 4, 12},       // index, vertex 2
    {0, 0, 0, 0, 1, 0, 0, 0, 3, 4, 16},       // index, vertex 3
    {0, 0, 0, 0, 1, 0, 1, 4, 2, 16, 24},      // index, normal, vertex 2
    {0, 0, 0, 0, 1, 0, 1, 4, 3, 16, 28},      // index, normal, vertex 3
    {2, 0, 0, 0, 1, 8, 0, 0, 2, 12, 20},      // texture 2, index, vertex 2
    {2, 0, 0, 0, 1, 8, 0, 0, 3, 12, 24},      // texture 2, index, vertex 3
    {2, 0, 0, 0, 1, 8, 1, 12, 2, 24, 32},     // texture 2, index, normal, vertex 2
    {2, 0, 0, 0, 1, 8, 1, 12, 3, 24, 36},     // texture 2, index, normal, vertex 3
};
constexpr GLenum FirstCoreLayout = 0x2A20;
constexpr GLenum FirstIndexLayout = 0x81AD;

// Maps two separate enum ranges onto one table: 0x2A20 to 0x2A2D give rows 0 to 13, and 0x81AD to
// 0x81B4 give rows 14 to 21. Any other value gives null, which the caller reports as
// GL_INVALID_ENUM.
const InterleavedLayout* FindLayout(GLenum format) {
    if (format >= FirstCoreLayout && format <= FirstCoreLayout + 13) return &InterleavedLayouts[format - FirstCoreLayout];
    if (format >= FirstIndexLayout && format <= FirstIndexLayout + 7)
        return &InterleavedLayouts[14 + format - FirstIndexLayout];
    return nullptr;
}

// Offsets are added as integers: the pointer may be anything, even null.
const GLvoid* Offset(const GLvoid* pointer, uint32_t bytes) {
    return reinterpret_cast<const GLvoid*>(reinterpret_cast<uintptr_t>(pointer) + bytes);
}

}  // namespace

// Sets up the arrays by issuing the ordinary enable and pointer calls through the dispatch. Arrays
// the layout lacks are disabled, so nothing enabled earlier leaks into the new layout. For
// GL_C4UB_V2F with stride 0, colour is read at offset 0, the vertex at 4, and elements are 12
// bytes apart.
extern "C" void STDCALL glInterleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer) {
    GLContext* gc = EnterStateEntry(ArrayEntryRule);
    if (!gc) return;
    if (stride < 0) return RefuseStateEntry(GL_INVALID_VALUE);
    const InterleavedLayout* l = FindLayout(format);
    if (!l) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, ArrayEntryRule);
    if (stride == 0) stride = l->Stride;
    // No layout contains edge flags, so this array is turned off in every case.
    DispatchDisableClientState(GL_EDGE_FLAG_ARRAY);
    if (l->TexSize) {
        DispatchEnableClientState(GL_TEXTURE_COORD_ARRAY);
        DispatchTexCoordPointer(l->TexSize, GL_FLOAT, stride, pointer);
    } else {
        DispatchDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (l->ColorSize) {
        DispatchColorPointer(l->ColorSize, l->ColorType, stride, Offset(pointer, l->ColorOffset));
        DispatchEnableClientState(GL_COLOR_ARRAY);
    } else {
        DispatchDisableClientState(GL_COLOR_ARRAY);
    }
    if (l->HasIndex) {
        DispatchIndexPointer(GL_INT, stride, Offset(pointer, l->IndexOffset));
        DispatchEnableClientState(GL_INDEX_ARRAY);
    } else {
        DispatchDisableClientState(GL_INDEX_ARRAY);
    }
    if (l->HasNormal) {
        DispatchEnableClientState(GL_NORMAL_ARRAY);
        DispatchNormalPointer(GL_FLOAT, stride, Offset(pointer, l->NormalOffset));
    } else {
        DispatchDisableClientState(GL_NORMAL_ARRAY);
    }
    DispatchEnableClientState(GL_VERTEX_ARRAY);
    DispatchVertexPointer(l->VertexSize, GL_FLOAT, stride, Offset(pointer, l->VertexOffset));
    // Both fields are written after the pointer calls, because SetArrayPointer resets
    // InterleavedFormat to 0.
    gc->ClientArrays.InterleavedPointer = pointer;
    gc->ClientArrays.InterleavedFormat = format;
    CommitStateEntry(gc, ArrayEntryRule);
}

// Sends element i of each enabled array to its element entry, the vertex last. The index is not
// range-checked. An array enabled without ever being given a pointer still has the NullProc4 entry
// from InitClientArrayDefaults.
extern "C" void STDCALL glArrayElement(GLint i) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    const ClientArrayState& arrays = gc->ClientArrays;
    const uint32_t mask = arrays.EnabledArrayMask;
    for (const ArrayWalkStep& step : ArrayWalkOrder)
        if (mask & step.MaskBit) {
            const ArrayState& a = arrays.Arrays[step.Array];
            // The address is pointer plus i times stride, so element 2 at stride 12 lies 24 bytes
            // in. CallElementEntry copies a misaligned element to aligned storage first.
            CallElementEntry(a, step.Array, ArrayElementAddress(a, i));
        }
}
extern "C" void STDCALL glArrayElementEXT(GLint i) { glArrayElement(i); }

namespace {

// Access nests: only the step from depth 0 to 1 calls the context's procedure, and a context
// without one is granted access. A caller that gets false must not call EndRenderAccess.
bool BeginRenderAccess(GLContext* gc) {
    BufferControl& b = gc->BufferControl;
    if (++b.DrawLockDepth == 1 && b.BeginRenderAccessProc && !b.BeginRenderAccessProc(gc)) {
        // The failed attempt is taken back so the depth stays balanced, and the pending batch is
        // dropped since it cannot be drawn.
        --b.DrawLockDepth;
        gc->Batch.BatchCount = 0;
        gc->Batch.BatchProcessed = 0;
        gc->Batch.BatchFlags &= ~BatchCompletedOnProcPath;
        return false;
    }
    return true;
}

void EndRenderAccess(GLContext* gc) {
    BufferControl& b = gc->BufferControl;
    // Only the outermost end releases the access, so each successful BeginRenderAccess needs
    // exactly one call here.
    if (--b.DrawLockDepth == 0 && b.EndRenderAccessProc) b.EndRenderAccessProc(gc);
}

// The batch path of both draws: the locked range transformed once, then the
// mode's array renderer.
void DrawThroughBatch(GLContext* gc, GLenum mode, int32_t first, int32_t count, const uint32_t* indices) {
    ClientArrayState& a = gc->ClientArrays;
    // The whole locked range is transformed, not just the part this draw uses, so later draws
    // within the lock can share the records.
    if ((a.ArrayFlags & LockedRecordsStale) == LockedRecordsStale && a.ArrayXformProc) {
        a.ArrayXformProc(gc, a.LockFirst, a.LockFirst, a.LockCount);
        a.ArrayFlags &= ~0x2u;
    }
    // The mode indexes the table unchecked; both draws have refused anything above LastPrimitive
    // by now.
    const RenderBatchProcType draw = a.DrawArraysProc[mode];
    if (Present(draw)) draw(gc, first, count, indices);
}

const DrawArraysViaDispatchProc* DispatchDrawTable(const GLContext* gc) {
    const DrawArraysViaDispatchProc* table = gc->Procs.DrawArraysEmuTable;
    // A context without a table of its own falls back to the built-in one, so the result is never
    // null.
    return table ? table : DrawArraysViaDispatchTable.data();
}

// Indices widened to 32 bits (or the caller's own when they are already),
// through the context services; null after recording GL_OUT_OF_MEMORY.
template <typename T>
uint32_t* WidenIndices(GLContext* gc, GLsizei count, const void* indices) {
    // The block's size must fit the allocator's argument.
    if (static_cast<size_t>(count) > SIZE_MAX / sizeof(uint32_t)) return nullptr;
    uint32_t* wide = static_cast<uint32_t*>(gc->Services.Alloc(gc, static_cast<size_t>(count) * sizeof(uint32_t)));
    if (!wide) return nullptr;
    const uint8_t* source = static_cast<const uint8_t*>(indices);
    for (GLsizei i = 0; i < count; ++i) {
        // Copied by bytes because the caller's index list may start at any address. T is unsigned,
        // so the value is zero-extended: a byte 0xFF becomes 255.
        T index;
        std::memcpy(&index, source + static_cast<size_t>(i) * sizeof(T), sizeof index);
        wide[i] = index;
    }
    return wide;
}

// Values is what the draw reads. Owned is the same block when the indices were widened and null
// when Values is the caller's memory, which must not be freed.
struct Indices32 {
    const uint32_t* Values;
    uint32_t* Owned;  // freed after the draw
};

bool GetIndices32(GLContext* gc, GLsizei count, GLenum type, const GLvoid* indices, Indices32* out) {
    out->Owned = nullptr;
    // With a count of 0 no index is read, so nothing is allocated, whatever the type.
    if (type == GL_UNSIGNED_INT || count == 0) {
        out->Values = static_cast<const uint32_t*>(indices);
        return true;
    }
    // Any type other than byte is read as 16-bit here, so callers must have passed IsIndexType
    // first.
    out->Owned = type == GL_UNSIGNED_BYTE ? WidenIndices<uint8_t>(gc, count, indices)
                                          : WidenIndices<uint16_t>(gc, count, indices);
    out->Values = out->Owned;
    // WidenIndices only returns null; the error is recorded here, and the caller just has to stop.
    if (!out->Owned) SetGLError(GL_OUT_OF_MEMORY);
    return out->Owned != nullptr;
}

uint32_t IndexAt(const uint32_t* indices, GLsizei i) {
    uint32_t index;
    // 32-bit indices are still the caller's memory and may be misaligned, hence the copy rather
    // than a direct read.
    std::memcpy(&index, indices + i, sizeof index);
    return index;
}

bool IsIndexType(GLenum type) {
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT;
}

// The form a display list compiles: every element through glArrayElement
// between glBegin and glEnd.
template <typename ElementOf>
void DrawEachElement(GLenum mode, GLsizei count, ElementOf element) {
    // A count of 0 still sends an empty begin and end pair. The element callback turns a position
    // in the draw into an array index.
    DispatchBegin(mode);
    for (GLsizei i = 0; i < count; ++i) glArrayElement(element(i));
    DispatchEnd();
}

}  // namespace

extern "C" void STDCALL glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc || !RefuseInBeginOrValidate(gc)) return;
    // The subtraction tests first + count without overflowing: first 2147483647 with count 1 is
    // refused because it exceeds 2147483646. It relies on count already being known not to be
    // negative.
    if (first < 0 || count < 0 || first > INT32_MAX - count) return SetGLError(GL_INVALID_VALUE);
    // GLenum is unsigned, so one comparison bounds the mode on both sides.
    if (mode > LastPrimitive) return SetGLError(GL_INVALID_ENUM);
    // An empty draw is valid and raises no error. It leaves before access is taken, so there is
    // nothing to end.
    if (count == 0 || !BeginRenderAccess(gc)) return;
    ClientArrayState& a = gc->ClientArrays;
    // The dispatch table has 64 procedures, one for each combination of the six array bits; the
    // mask with 63 keeps the lookup inside it.
    if (a.ArrayFlags & ArraysDrawnViaDispatch)
        DispatchDrawTable(gc)[a.EnabledArrayMask & 63](mode, first, count);
    else
        DrawThroughBatch(gc, mode, first, count, nullptr);
    EndRenderAccess(gc);
}
extern "C" void STDCALL glDrawArraysEXT(GLenum mode, GLint first, GLsizei count) { glDrawArrays(mode, first, count); }

extern "C" void STDCALL glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc || !RefuseInBeginOrValidate(gc)) return;
    if (count < 0) return SetGLError(GL_INVALID_VALUE);
    if (mode > LastPrimitive || !IsIndexType(type)) return SetGLError(GL_INVALID_ENUM);
    if (count == 0) return;
    // From here every path that obtained the indices must reach the free at the end.
    Indices32 wide;
    if (!GetIndices32(gc, count, type, indices, &wide)) return;
    // This path replays each index through glArrayElement and takes no render access itself.
    if (gc->ClientArrays.ArrayFlags & ArraysDrawnViaDispatch) {
        DrawEachElement(mode, count, [&](GLsizei i) { return static_cast<GLint>(IndexAt(wide.Values, i)); });
    } else if (BeginRenderAccess(gc)) {
        // The draw starts at position 0 of the index list; the array elements come from the
        // indices.
        DrawThroughBatch(gc, mode, 0, count, wide.Values);
        EndRenderAccess(gc);
    }
    // Reached after either path and also when render access was refused, so a widened list is not
    // leaked.
    if (wide.Owned) gc->Services.Free(gc, wide.Owned);
}

// Compile forms: the checks of the immediate entries, raised at once, then
// every element through the block in force, which records the calls.
extern "C" void STDCALL CompileArrayElement(GLint i) { glArrayElement(i); }
extern "C" void STDCALL CompileArrayElementEXT(GLint i) { glArrayElement(i); }
extern "C" void STDCALL CompileDrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc || !RefuseInBeginOrValidate(gc)) return;
    if (first < 0 || count < 0 || first > INT32_MAX - count) return SetGLError(GL_INVALID_VALUE);
    if (mode > LastPrimitive) return SetGLError(GL_INVALID_ENUM);
    // Client memory is read now, while compiling. The check above guarantees that first + i does
    // not overflow. Unlike glDrawArrays, a count of 0 still issues the begin and end pair.
    DrawEachElement(mode, count, [&](GLsizei i) { return first + i; });
}
extern "C" void STDCALL CompileDrawArraysEXT(GLenum mode, GLint first, GLsizei count) {
    CompileDrawArrays(mode, first, count);
}
extern "C" void STDCALL CompileDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc || !RefuseInBeginOrValidate(gc)) return;
    if (count < 0) return SetGLError(GL_INVALID_VALUE);
    if (mode > LastPrimitive || !IsIndexType(type)) return SetGLError(GL_INVALID_ENUM);
    // Zeroed because a count of 0 skips GetIndices32, and the free at the end still tests Owned.
    Indices32 wide{};
    if (count > 0 && !GetIndices32(gc, count, type, indices, &wide)) return;
    DrawEachElement(mode, count, [&](GLsizei i) { return static_cast<GLint>(IndexAt(wide.Values, i)); });
    if (wide.Owned) gc->Services.Free(gc, wide.Owned);
}

extern "C" void STDCALL glLockArraysEXT(GLint first, GLsizei count) {
    GLContext* gc = EnterStateEntry(ArrayEntryRule);
    if (!gc) return;
    // A count of 0 is accepted. A negative argument is reported ahead of an existing lock.
    if (first < 0 || count < 0) return RefuseStateEntry(GL_INVALID_VALUE);
    ClientArrayState& a = gc->ClientArrays;
    // Locks do not nest: a second one is an error until glUnlockArraysEXT has run.
    if (a.ArrayFlags & ArraysLocked) return RefuseStateEntry(GL_INVALID_OPERATION);
    PassStateEntryChecks(gc, ArrayEntryRule);
    // Only the lock bit and the range are recorded. The transform happens later, in
    // DrawThroughBatch, when the LockedRecordsStale bits ask for it.
    a.ArrayFlags |= ArraysLocked;
    a.LockFirst = first;
    a.LockCount = count;
    CommitStateEntry(gc, ArrayEntryRule);
}

extern "C" void STDCALL glUnlockArraysEXT() {
    GLContext* gc = EnterStateEntry(ArrayEntryRule);
    if (!gc) return;
    ClientArrayState& a = gc->ClientArrays;
    // Unlocking without a lock is an error, not a silent no-op.
    if (!(a.ArrayFlags & ArraysLocked)) return RefuseStateEntry(GL_INVALID_OPERATION);
    PassStateEntryChecks(gc, ArrayEntryRule);
    a.ArrayFlags &= ~ArraysLocked;
    a.LockFirst = 0;
    a.LockCount = 0;
    CommitStateEntry(gc, ArrayEntryRule);
}

void InitClientArrayDefaults(GLContext* gc) {
    ClientArrayState& a = gc->ClientArrays;
    // Indexed by ClientArray number. Until a pointer is given, a fetch takes the current
    // attribute, or the origin for the vertex.
    static const ArrayFetchProc CurrentValue[ClientArrayCount] = {
        FetchNoVertex, CopyCurrentNormal, CopyCurrentColor, CopyCurrentIndex, CopyCurrentTexCoord, CopyCurrentEdgeFlag};
    // Zero marks the arrays that have no size of their own.
    static constexpr int32_t DefaultSize[ClientArrayCount] = {4, 0, 4, 0, 4, 0};
    for (uint32_t i = 0; i < ClientArrayCount; ++i) {
        ArrayState& s = a.Arrays[i];
        s = ArrayState{};
        s.Size = DefaultSize[i];
        // The edge flag has no type; ArrayComponentBytes treats 0 as one byte.
        s.Type = i == ClientArrayEdgeFlag ? GLenum(0) : GLenum(GL_FLOAT);
        s.ElementEntry = reinterpret_cast<ArrayElementEntryProc>(&NullProc4);
        s.FetchProc = CurrentValue[i];
    }
    // Zero means no array has been given a pointer yet; the pointer entries fill the groups one by
    // one.
    a.ArrayFormats = 0;
    a.ClientStateEnables = 0;
    a.EnabledArrayMask = 0;
    a.InterleavedPointer = nullptr;
    a.InterleavedFormat = 0;
    // Only the lock bit is cleared; the other flags keep their values.
    a.ArrayFlags &= ~ArraysLocked;
    a.LockFirst = 0;
    a.LockCount = 0;
    gc->Procs.DrawArraysEmuTable = DrawArraysViaDispatchTable.data();
}
