// The compile entries generated from the opcode table, and the executor
// tables of every opcode.
#include "context/lighting_entries.h"
#include "context/param_convert.h"
#include "dlist/display_list.h"
#include "dlist/list_entries.h"
#include "dlist/list_executors.h"
#include "include/gl_enums.h"

// Turns GL calls made while a list compiles into ops, and builds the tables that play them back.
// The Compile entries are generated by macro from the opcode lists; each passes its arguments to a
// Record template, which gets an op from NewOp, fills its payload and hands it with its executor
// to AppendListOp. Recording and playback must use the same layout type, or the executor would
// step to the wrong address. NoteListContent gathers in the list build which kinds of state the
// list touches. The direct tables start as copies of the dispatch tables and replace vertices,
// glBegin and glEnd with caching executors.
void NoteListContent(GLContext* gc, uint32_t flag) {
    uint32_t& flags = gc->Lists.ListBuild.ListContentFlags;
    flags |= flag;
    // The test looks at the gathered flags, not at the argument. The companion bits are only added
    // here, so a color set once inside a primitive stays marked when later calls come from outside
    // one.
    if (flags & ContentInBegin) {
        if (flag & ContentColor) flags |= ContentColorInBegin;
        if (flag & ContentMaterial) flags |= ContentMaterialInBegin;
    }
}

namespace {

// Op names the op, while Slot names the entry point that playback calls. Flag is 0 for the array
// ops, which then add no content flag.
template <uint16_t Op, uint32_t Slot, typename T, uint32_t Count, uint32_t Flag>
void RecordVector(const T* v) {
    GLContext* gc = CurrentContext();
    using L = VectorLayout<T, Count>;
    ListOp* op = NewOp(gc, Op, L::Size, L::HasDouble);
    // Without an op nothing has been noted yet, so the flags do not claim content that the list
    // lacks. The other Record templates keep this order too.
    if (!op) return;
    std::memcpy(OpPayload(op), v, L::ValueBytes);
    NoteListContent(gc, Flag);
    AppendListOp(gc, op, ExecVector<Slot, T, Count>);
}

// Unlike RecordVector, this stores a word of content flags at FlagsOffset beside the coordinates
// and keeps the statistics of the open primitive.
template <uint16_t Op, uint32_t Slot, typename T, uint32_t Count>
void RecordVertex(const T* v) {
    GLContext* gc = CurrentContext();
    using L = VertexLayout<T, Count>;
    ListOp* op = NewOp(gc, Op, L::Size, L::HasDouble);
    if (!op) return;
    ListBuild& build = gc->Lists.ListBuild;
    build.ListContentFlags |= ContentVertex;
    // CurrentPrimitive may be null; the vertex is then recorded without being counted.
    if (PrimitiveRecord* prim = build.CurrentPrimitive) {
        prim->vertexCount++;
        // One bit for each coordinate count: 2 sets bit value 1, 3 sets 2 and 4 sets 4. A
        // primitive that mixes two- and three-coordinate vertices ends up with a mask of 3, which
        // shows that its vertices are not of one size.
        prim->sizeMask |= Count == 2 ? 1u : Count == 3 ? 2u : 4u;
    }
    std::memcpy(OpPayload(op), v, Count * sizeof(T));
    // A snapshot of the flags gathered up to this vertex, with ContentVertex already in it.
    // ExecVertexDirect reads it back from the same offset and passes it to StoreCachedVertex.
    StorePayload<uint32_t>(OpPayload(op) + L::FlagsOffset, build.ListContentFlags);
    AppendListOp(gc, op, ExecVertex<Slot, T, Count>);
}

template <uint16_t Op, uint32_t Slot, typename T>
void RecordRect(T x1, T y1, T x2, T y2) {
    GLContext* gc = CurrentContext();
    using L = VectorLayout<T, 4>;
    ListOp* op = NewOp(gc, Op, L::Size, L::HasDouble);
    if (!op) return;
    // Both corners go into one run of four values, so the scalar and the two-pointer form give the
    // same payload. ExecRect splits it again at the third value.
    const T v[4] = {x1, y1, x2, y2};
    std::memcpy(OpPayload(op), v, sizeof v);
    NoteListContent(gc, ContentRect);
    AppendListOp(gc, op, ExecRect<Slot, T>);
}

// F is the function pointer type of the GL entry, and it alone fixes the payload layout; A only
// carries the arguments to L::Write. ExecArgs must be given the same F. No content flag is noted
// for these ops.
template <uint16_t Op, uint32_t Slot, typename F, typename... A>
void RecordArgs(A... a) {
    GLContext* gc = CurrentContext();
    using L = EntryLayout<F>;
    ListOp* op = NewOp(gc, Op, L::Size, L::HasDouble);
    if (!op) return;
    L::Write(OpPayload(op), a...);
    AppendListOp(gc, op, ExecArgs<Slot, F>);
}

// Records calls whose number of values depends on pname. Count gives that number, negative for a
// name it does not accept, and values must point to at least that many elements. First tells
// whether an argument such as a face or target comes before pname; if not, first is ignored.
template <uint16_t Op, uint32_t Slot, typename T, int32_t (*Count)(GLenum), bool First>
void RecordCounted(GLenum first, GLenum pname, const T* values) {
    GLContext* gc = CurrentContext();
    using L = CountedLayout<T, First>;
    const int32_t count = Count(pname);
    constexpr bool material = Op == OpMaterialfv || Op == OpMaterialiv;
    if constexpr (material) {
        // Material arguments are checked before an op is requested. The value itself is read only
        // for GL_SHININESS; other names pass 0.0f in its place.
        const GLenum error =
            CheckMaterialArgs(first, pname, pname == GL_SHININESS ? static_cast<GLfloat>(values[0]) : 0.0f);
        if (error) return RecordError(gc, error);
    }
    // Has to come before the copy: a negative count multiplied by sizeof(T) would wrap to an
    // enormous length.
    if (count < 0) return RecordInvalidEnum(gc);
    ListOp* op = NewOp(gc, Op, L::Size(count), L::HasDouble);
    if (!op) return;
    uint8_t* p = OpPayload(op);
    if constexpr (First) StorePayload<GLenum>(p, first);
    // With First the payload holds first at 0, pname at 4 and the values from 8; without it, pname
    // is at 0 and the values start at 4. The name is thus in the four bytes before the values in
    // both cases, which is where ExecCounted looks for it.
    StorePayload<GLenum>(p + L::ValuesOffset - 4, pname);
    std::memcpy(p + L::ValuesOffset, values, count * sizeof(T));
    if constexpr (material) NoteListContent(gc, ContentMaterial);
    AppendListOp(gc, op, ExecCounted<Slot, T, Count, First>);
}

}  // namespace

// The type of a pointer to the real GL function. Taking parameter types from it keeps each
// generated entry in step with the GL declaration, with no second list of types to maintain.
#define PONTREL_ENTRY_TYPE(stem) decltype(&gl##stem)
// Parameter lists for the generated entries, chosen by pasting a row's count onto the name.
// EntryArg picks parameter number i of F, so a row with count 3 gets a0, a1 and a2, each in its
// declared type.
#define PONTREL_P0(F) ()
#define PONTREL_P1(F) (EntryArg<F, 0> a0)
#define PONTREL_P2(F) (EntryArg<F, 0> a0, EntryArg<F, 1> a1)
#define PONTREL_P3(F) (EntryArg<F, 0> a0, EntryArg<F, 1> a1, EntryArg<F, 2> a2)
#define PONTREL_P4(F) (EntryArg<F, 0> a0, EntryArg<F, 1> a1, EntryArg<F, 2> a2, EntryArg<F, 3> a3)
#define PONTREL_P5(F) \
    (EntryArg<F, 0> a0, EntryArg<F, 1> a1, EntryArg<F, 2> a2, EntryArg<F, 3> a3, EntryArg<F, 4> a4)
#define PONTREL_P6(F)                                                                                    \
    (EntryArg<F, 0> a0, EntryArg<F, 1> a1, EntryArg<F, 2> a2, EntryArg<F, 3> a3, EntryArg<F, 4> a4, \
     EntryArg<F, 5> a5)
#define PONTREL_P7(F)                                                                                    \
    (EntryArg<F, 0> a0, EntryArg<F, 1> a1, EntryArg<F, 2> a2, EntryArg<F, 3> a3, EntryArg<F, 4> a4, \
     EntryArg<F, 5> a5, EntryArg<F, 6> a6)
#define PONTREL_P8(F)                                                                                    \
    (EntryArg<F, 0> a0, EntryArg<F, 1> a1, EntryArg<F, 2> a2, EntryArg<F, 3> a3, EntryArg<F, 4> a4, \
     EntryArg<F, 5> a5, EntryArg<F, 6> a6, EntryArg<F, 7> a7)
#define PONTREL_A0
// The matching argument lists. They must use the names of the P macros in the same order, since an
// entry is built from a P and an A of equal count.
#define PONTREL_A1 a0
#define PONTREL_A2 a0, a1
#define PONTREL_A3 a0, a1, a2
#define PONTREL_A4 a0, a1, a2, a3
#define PONTREL_A5 a0, a1, a2, a3, a4
#define PONTREL_A6 a0, a1, a2, a3, a4, a5
#define PONTREL_A7 a0, a1, a2, a3, a4, a5, a6
#define PONTREL_A8 a0, a1, a2, a3, a4, a5, a6, a7

// Scalar forms store their arguments as the vector form's array.
#define PONTREL_VECTOR_ENTRIES(n, stem, vstem, T, count, flag)                                 \
    extern "C" void STDCALL Compile##stem PONTREL_P##count(PONTREL_ENTRY_TYPE(stem)) {         \
        const T v[count] = {PONTREL_A##count};                                                 \
        RecordVector<Op##stem, Slot##vstem, T, count, flag>(v);                                \
    }                                                                                          \
    extern "C" void STDCALL Compile##vstem(const T* v) {                                       \
        RecordVector<Op##stem, Slot##vstem, T, count, flag>(v);                                \
    }
// Both forms of a row record the opcode of stem and the slot of vstem. A call made in scalar form
// is therefore played back through the vector entry point, and one executor per row is enough.
PONTREL_LIST_VECTOR_OPS(PONTREL_VECTOR_ENTRIES)
#undef PONTREL_VECTOR_ENTRIES

#define PONTREL_VERTEX_ENTRIES(n, stem, vstem, T, count, flag)                                 \
    extern "C" void STDCALL Compile##stem PONTREL_P##count(PONTREL_ENTRY_TYPE(stem)) {         \
        const T v[count] = {PONTREL_A##count};                                                 \
        RecordVertex<Op##stem, Slot##vstem, T, count>(v);                                      \
    }                                                                                          \
    extern "C" void STDCALL Compile##vstem(const T* v) { RecordVertex<Op##stem, Slot##vstem, T, count>(v); }
PONTREL_LIST_VERTEX_OPS(PONTREL_VERTEX_ENTRIES)
#undef PONTREL_VERTEX_ENTRIES

#define PONTREL_RECT_ENTRIES(n, stem, vstem, T, count, flag)                                              \
    extern "C" void STDCALL Compile##stem(T x1, T y1, T x2, T y2) {                                       \
        RecordRect<Op##stem, Slot##vstem, T>(x1, y1, x2, y2);                                             \
    }                                                                                                     \
    extern "C" void STDCALL Compile##vstem(const T* v1, const T* v2) {                                    \
        RecordRect<Op##stem, Slot##vstem, T>(v1[0], v1[1], v2[0], v2[1]);                                 \
    }
PONTREL_LIST_RECT_OPS(PONTREL_RECT_ENTRIES)
#undef PONTREL_RECT_ENTRIES

#define PONTREL_ARRAY_ENTRIES(n, stem, T, count) \
    extern "C" void STDCALL Compile##stem(const T* v) { RecordVector<Op##stem, Slot##stem, T, count, 0>(v); }
PONTREL_LIST_ARRAY_OPS(PONTREL_ARRAY_ENTRIES)
#undef PONTREL_ARRAY_ENTRIES

#define PONTREL_ARGUMENT_ENTRIES(n, stem, count)                                             \
    extern "C" void STDCALL Compile##stem PONTREL_P##count(PONTREL_ENTRY_TYPE(stem)) {       \
        RecordArgs<Op##stem, Slot##stem, PONTREL_ENTRY_TYPE(stem)>(PONTREL_A##count);        \
    }
PONTREL_LIST_ARGUMENT_OPS(PONTREL_ARGUMENT_ENTRIES)
#undef PONTREL_ARGUMENT_ENTRIES

#define PONTREL_COUNTED_PARAMS_0 PONTREL_P2
#define PONTREL_COUNTED_PARAMS_1 PONTREL_P3
#define PONTREL_COUNTED_CALL_0 0, a0, a1
#define PONTREL_COUNTED_CALL_1 a0, a1, a2
#define PONTREL_COUNTED_ENTRIES(n, vstem, T, count, first)                                        \
    extern "C" void STDCALL Compile##vstem PONTREL_COUNTED_PARAMS_##first(PONTREL_ENTRY_TYPE(vstem)) { \
        RecordCounted<Op##vstem, Slot##vstem, T, count, first>(PONTREL_COUNTED_CALL_##first);     \
    }
PONTREL_LIST_COUNTED_OPS(PONTREL_COUNTED_ENTRIES)
#undef PONTREL_COUNTED_ENTRIES

namespace {

// The vector form's row, found from its opcode at compile time.
template <uint16_t Op>
struct CountedRow;
// Ties a vector opcode to its value type, count function and recorder. The scalar entries know
// only that opcode and would otherwise have to repeat the row's details. The argument a has no
// effect in rows whose first is 0.
#define PONTREL_COUNTED_ROW(n, vstem, T, count, first)                                        \
    template <>                                                                               \
    struct CountedRow<n> {                                                                    \
        static void Record(GLenum a, GLenum pname, const T* v) {                              \
            RecordCounted<n, Slot##vstem, T, count, first>(a, pname, v);                      \
        }                                                                                     \
        static int32_t Count(GLenum pname) { return count(pname); }                           \
        using Value = T;                                                                      \
    };
PONTREL_LIST_COUNTED_OPS(PONTREL_COUNTED_ROW)
#undef PONTREL_COUNTED_ROW

template <uint16_t VectorOp, typename V>
void RecordCountedScalar(GLenum first, GLenum pname, V value) {
    using Row = CountedRow<VectorOp>;
    // A scalar call brings one value. A name that takes four would make RecordCounted copy four
    // elements out of the single v below, and an unknown name gives a negative count, so both are
    // recorded as an invalid enum.
    if (Row::Count(pname) != 1) return RecordInvalidEnum(CurrentContext());
    // Converted to the value type of the vector row, because Record copies raw elements of that
    // type. The address of a local is enough, as the copy is made before Record returns.
    const typename Row::Value v = value;
    Row::Record(first, pname, &v);
}

}  // namespace

// The suffix is the argument count of the scalar entry. With 2 there is only a name and a value,
// so 0 fills the ignored first argument; with 3 all are passed on.
#define PONTREL_SCALAR_CALL_2 0, a0, a1
#define PONTREL_SCALAR_CALL_3 a0, a1, a2
#define PONTREL_COUNTED_SCALAR_ENTRIES(n, stem, vstem, count)                              \
    extern "C" void STDCALL Compile##stem PONTREL_P##count(PONTREL_ENTRY_TYPE(stem)) {     \
        RecordCountedScalar<Op##vstem>(PONTREL_SCALAR_CALL_##count);                       \
    }
PONTREL_LIST_COUNTED_SCALARS(PONTREL_COUNTED_SCALAR_ENTRIES)
#undef PONTREL_COUNTED_SCALAR_ENTRIES

// --- Executor tables -------------------------------------------------------------

namespace {

using CallTable = std::array<ListExecutor, ListCallOpcodes>;
using HighTable = std::array<ListExecutor, ListHighOpcodes>;

// Indexed by opcode; an opcode that gets no assignment keeps the null from t{}. The order of the
// steps matters: the scalar counted rows copy t[Op##vstem], so they must follow the counted rows
// or they would copy null.
constexpr CallTable BuildDispatchTable() {
    CallTable t{};
#define PONTREL_VECTOR_EXEC(n, stem, vstem, T, count, flag) t[n] = ExecVector<Slot##vstem, T, count>;
    PONTREL_LIST_VECTOR_OPS(PONTREL_VECTOR_EXEC)
#undef PONTREL_VECTOR_EXEC
#define PONTREL_VERTEX_EXEC(n, stem, vstem, T, count, flag) t[n] = ExecVertex<Slot##vstem, T, count>;
    PONTREL_LIST_VERTEX_OPS(PONTREL_VERTEX_EXEC)
#undef PONTREL_VERTEX_EXEC
#define PONTREL_RECT_EXEC(n, stem, vstem, T, count, flag) t[n] = ExecRect<Slot##vstem, T>;
    PONTREL_LIST_RECT_OPS(PONTREL_RECT_EXEC)
#undef PONTREL_RECT_EXEC
#define PONTREL_ARRAY_EXEC(n, stem, T, count) t[n] = ExecVector<Slot##stem, T, count>;
    PONTREL_LIST_ARRAY_OPS(PONTREL_ARRAY_EXEC)
#undef PONTREL_ARRAY_EXEC
#define PONTREL_ARGUMENT_EXEC(n, stem, count) t[n] = ExecArgs<Slot##stem, PONTREL_ENTRY_TYPE(stem)>;
    PONTREL_LIST_ARGUMENT_OPS(PONTREL_ARGUMENT_EXEC)
#undef PONTREL_ARGUMENT_EXEC
#define PONTREL_COUNTED_EXEC(n, vstem, T, count, first) t[n] = ExecCounted<Slot##vstem, T, count, first>;
    PONTREL_LIST_COUNTED_OPS(PONTREL_COUNTED_EXEC)
#undef PONTREL_COUNTED_EXEC
#define PONTREL_COUNTED_SCALAR_EXEC(n, stem, vstem, count) t[n] = t[Op##vstem];
    PONTREL_LIST_COUNTED_SCALARS(PONTREL_COUNTED_SCALAR_EXEC)
#undef PONTREL_COUNTED_SCALAR_EXEC
    t[OpCallList] = ExecCallList;
    t[OpCallLists] = ExecCallLists;
    t[OpBegin] = nullptr;  // glBegin records the ops of its mode
    t[OpBitmap] = ExecBitmap;
    t[OpEnd] = ExecEnd;
    t[OpClipPlane] = ExecClipPlane;
    t[OpPolygonStipple] = ExecPolygonStipple;
    t[OpTexImage1D] = ExecTexImage1D;
    t[OpTexImage2D] = ExecTexImage2D;
    t[OpDisable] = ExecDisable;
    t[OpEnable] = ExecEnable;
    // The double and float opcodes share an executor, which receives only the payload pointer and
    // so cannot tell which opcode it is running for. The same holds for the two-dimensional maps.
    t[OpMap1d] = ExecMap1;
    t[OpMap1f] = ExecMap1;
    t[OpMap2d] = ExecMap2;
    t[OpMap2f] = ExecMap2;
    t[OpPixelMapfv] = ExecPixelMapfv;
    t[OpPixelMapuiv] = ExecPixelMapuiv;
    t[OpPixelMapusv] = ExecPixelMapusv;
    t[OpDrawPixels] = ExecDrawPixels;
    // Reserved opcodes get a callable executor instead of the null that t{} leaves, so looking one
    // up still gives something that can be called.
    t[OpReserved190] = ExecNothing;
    t[OpReserved191] = ExecNothing;
    t[OpColorSubTableEXT] = ExecColorSubTable;
    t[OpColorTableEXT] = ExecColorTable;
    t[OpReserved195] = ExecNothing;
    t[OpReserved196] = ExecNothing;
    t[OpReserved197] = ExecNothing;
    t[OpTexSubImage1D] = ExecTexSubImage1D;
    t[OpTexSubImage2D] = ExecTexSubImage2D;
    t[OpPrioritizeTextures] = ExecPrioritizeTextures;
    return t;
}

// HighIndex converts an opcode to its place in this smaller table. Each begin op has its mode
// built into the executor as a template argument, so the mode is settled by the opcode alone.
constexpr HighTable BuildDispatchTable1000() {
    HighTable t{};
    t[HighIndex(OpBeginLineLoop)] = ExecBeginWith<GL_LINE_LOOP>;
    t[HighIndex(OpBeginLineStrip)] = ExecBeginWith<GL_LINE_STRIP>;
    t[HighIndex(OpBeginLines)] = ExecBeginWith<GL_LINES>;
    t[HighIndex(OpBeginPoints)] = ExecBeginWith<GL_POINTS>;
    t[HighIndex(OpBeginPolygon)] = ExecBeginWith<GL_POLYGON>;
    t[HighIndex(OpBeginTriangleStrip)] = ExecBeginWith<GL_TRIANGLE_STRIP>;
    t[HighIndex(OpBeginTriangleFan)] = ExecBeginWith<GL_TRIANGLE_FAN>;
    t[HighIndex(OpBeginTriangles)] = ExecBeginWith<GL_TRIANGLES>;
    t[HighIndex(OpBeginQuadStrip)] = ExecBeginWith<GL_QUAD_STRIP>;
    t[HighIndex(OpBeginQuads)] = ExecBeginWith<GL_QUADS>;
    t[HighIndex(OpMaterialRun)] = ExecMergedMaterial;
    // Playing one of these ops raises the error that was recorded in place of a call. Two of the
    // opcodes raise GL_INVALID_OPERATION.
    t[HighIndex(OpErrorInvalidValue)] = ExecRecordedError<GL_INVALID_VALUE>;
    t[HighIndex(OpErrorInvalidEnum)] = ExecRecordedError<GL_INVALID_ENUM>;
    t[HighIndex(OpErrorInvalidOperation)] = ExecRecordedError<GL_INVALID_OPERATION>;
    t[HighIndex(OpErrorReserved)] = ExecRecordedError<GL_INVALID_OPERATION>;
    t[HighIndex(OpErrorTableTooLarge)] = ExecRecordedError<GL_TABLE_TOO_LARGE_EXT>;
    return t;
}

// The first direct run: vertices and glEnd through the primitive caches.
constexpr CallTable BuildDirectTable() {
    // Starting from the dispatch table means that a new opcode added there is picked up here too.
    // Only the vertex rows and OpEnd are then overwritten; the rest still go through the entry
    // points.
    CallTable t = BuildDispatchTable();
#define PONTREL_VERTEX_DIRECT(n, stem, vstem, T, count, flag) t[n] = ExecVertexDirect<Slot##vstem, T, count>;
    PONTREL_LIST_VERTEX_OPS(PONTREL_VERTEX_DIRECT)
#undef PONTREL_VERTEX_DIRECT
    t[OpEnd] = ExecEndDirect;
    return t;
}

constexpr HighTable BuildDirectTable1000() {
    // Replaces all ten begin modes. This table belongs with BuildDirectTable: its begin ops open
    // the caching that the direct vertices and the direct end rely on, so a new begin mode needs a
    // row in both high tables.
    HighTable t = BuildDispatchTable1000();
    t[HighIndex(OpBeginLineLoop)] = ExecBeginCachingWith<GL_LINE_LOOP>;
    t[HighIndex(OpBeginLineStrip)] = ExecBeginCachingWith<GL_LINE_STRIP>;
    t[HighIndex(OpBeginLines)] = ExecBeginCachingWith<GL_LINES>;
    t[HighIndex(OpBeginPoints)] = ExecBeginCachingWith<GL_POINTS>;
    t[HighIndex(OpBeginPolygon)] = ExecBeginCachingWith<GL_POLYGON>;
    t[HighIndex(OpBeginTriangleStrip)] = ExecBeginCachingWith<GL_TRIANGLE_STRIP>;
    t[HighIndex(OpBeginTriangleFan)] = ExecBeginCachingWith<GL_TRIANGLE_FAN>;
    t[HighIndex(OpBeginTriangles)] = ExecBeginCachingWith<GL_TRIANGLES>;
    t[HighIndex(OpBeginQuadStrip)] = ExecBeginCachingWith<GL_QUAD_STRIP>;
    t[HighIndex(OpBeginQuads)] = ExecBeginCachingWith<GL_QUADS>;
    return t;
}

}  // namespace

// InitListState stores pointers into the two dispatch tables in each context. The tables are
// constant and shared by all contexts, so they must not be changed for one of them.
const std::array<ListExecutor, ListCallOpcodes> DispatchExecTable = BuildDispatchTable();
const std::array<ListExecutor, ListCallOpcodes> DirectExecTable = BuildDirectTable();
const std::array<ListExecutor, ListHighOpcodes> DispatchExecTable1000 = BuildDispatchTable1000();
const std::array<ListExecutor, ListHighOpcodes> DirectExecTable1000 = BuildDirectTable1000();
