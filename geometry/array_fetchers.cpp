// The element fetchers of the client arrays and the tables that pair each
// (type, size) with its fetcher and the immediate entry it stands for. The
// fetchers convert with the immediate entries' own rules, so an element
// gives the same record whichever way it arrives.
#include <cstring>

#include "context/dispatch.h"
#include "context/param_convert.h"
#include "geometry/attribute_convert.h"
#include "geometry/vertex_arrays.h"
#include "geometry/vertex_batch.h"

namespace {

// Application arrays need not be aligned to their component type.
template <typename T>
inline T Component(const void* element, int i) {
    // Copying byte by byte lets an element start at any address; a direct typed load could fault
    // or be undefined there. With GLshort and i = 2, bytes 4 and 5 are read.
    T c;
    std::memcpy(&c, static_cast<const uint8_t*>(element) + i * sizeof(T), sizeof c);
    return c;
}

// Obj ends up with all four coordinates whatever the size, so nothing from the record's last use
// stays behind: a two-component element (5, 7) gives (5, 7, 0, 1). Components at or past N are not
// read from the element.
template <typename T, int N>
void FetchVertex(GLContext*, const void* element, VertexRecord* record) {
    static constexpr float Missing[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) record->Obj[i] = i < N ? PlainComponent(Component<T>(element, i)) : Missing[i];
}

// N plays no part in the loop, which reads three components; it is there so that ROW can name each
// fetcher as fetch<T, N>.
template <typename T, int N>
void FetchNormal(GLContext* gc, const void* element, VertexRecord* record) {
    for (int i = 0; i < 3; ++i) record->Normal[i] = UnitComponent(gc, Component<T>(element, i));
}

// Alpha is filled in for three-component colours before ScaleClampColor works on the record in
// place, so the alpha of an earlier element cannot leak into this one.
template <typename T, int N>
void FetchColor(GLContext* gc, const void* element, VertexRecord* record) {
    float* color = record->FrontColor;
    for (int i = 0; i < N; ++i) color[i] = UnitComponent(gc, Component<T>(element, i));
    if constexpr (N == 3) color[3] = 1.0f;
    ScaleClampColor(gc, color, color);
}

// The colour index borrows the first float of FrontColor and leaves the other three as they were.
// It is not scaled: a GLubyte of 200 is stored as 200.0.
template <typename T, int N>
void FetchIndex(GLContext*, const void* element, VertexRecord* record) {
    record->FrontColor[0] = PlainComponent(Component<T>(element, 0));
}

// As with vertices, the missing coordinates are written too: a one-component element gives (s, 0,
// 0, 1).
template <typename T, int N>
void FetchTexCoord(GLContext*, const void* element, VertexRecord* record) {
    static constexpr float Missing[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) record->Tex[i] = i < N ? PlainComponent(Component<T>(element, i)) : Missing[i];
}

struct ArrayEntryRow {
    GLenum Type;
    int32_t Size;
    void(STDCALL* Entry)(const void*);
    ArrayFetchProc Fetch;
};

// The thunks take pointers to their own component type while the table holds one common type, so
// the pointer is cast here, once for all rows.
template <typename Thunk>
ArrayElementEntryProc AsElementEntry(Thunk thunk) {
    return reinterpret_cast<ArrayElementEntryProc>(thunk);
}

// The table starts zeroed, so a (type, size) pair without a row keeps null in both members. If two
// rows had the same pair, the later one would win.
ArrayEntryTable BuildTable(std::initializer_list<ArrayEntryRow> rows) {
    ArrayEntryTable table{};
    for (const ArrayEntryRow& r : rows) {
        const int32_t i = ArrayEntryIndex(r.Type, r.Size);
        table.ElementEntry[i] = r.Entry;
        table.FetchProc[i] = r.Fetch;
    }
    return table;
}

// Pastes the names together: stem Vertex2 with suffix s gives DispatchVertex2sv and
// FetchVertex<GLshort, 2>. Index has no count in its name, so its stem is passed bare.
#define ROW(stem, N, sfx, T, glType, fetch) \
    {glType, N, AsElementEntry(&Dispatch##stem##sfx##v), &fetch<T, N>}
#define SIZED_ROWS(stem, N, fetch)                                                               \
    ROW(stem##N, N, s, GLshort, GL_SHORT, fetch), ROW(stem##N, N, i, GLint, GL_INT, fetch),      \
        ROW(stem##N, N, f, GLfloat, GL_FLOAT, fetch), ROW(stem##N, N, d, GLdouble, GL_DOUBLE, fetch)
#define COLOR_ROWS(N)                                                                              \
    ROW(Color##N, N, b, GLbyte, GL_BYTE, FetchColor), ROW(Color##N, N, ub, GLubyte, GL_UNSIGNED_BYTE, FetchColor), \
        ROW(Color##N, N, s, GLshort, GL_SHORT, FetchColor),                                       \
        ROW(Color##N, N, us, GLushort, GL_UNSIGNED_SHORT, FetchColor),                            \
        ROW(Color##N, N, i, GLint, GL_INT, FetchColor), ROW(Color##N, N, ui, GLuint, GL_UNSIGNED_INT, FetchColor), \
        ROW(Color##N, N, f, GLfloat, GL_FLOAT, FetchColor), ROW(Color##N, N, d, GLdouble, GL_DOUBLE, FetchColor)

}  // namespace

// Has its own fetcher outside the tables, which stop before ClientArrayEdgeFlag. The byte is kept
// as it is, not reduced to 0 or 1.
void FetchEdgeFlagElement(GLContext*, const void* element, VertexRecord* record) {
    record->EdgeFlag = Component<uint8_t>(element, 0);
}

// With N = 0 every coordinate comes from FetchVertex's defaults, so the record gets (0, 0, 0, 1)
// and the element pointer is ignored.
void FetchNoVertex(GLContext* gc, const void*, VertexRecord* record) {
    static constexpr float Origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    FetchVertex<GLfloat, 0>(gc, Origin, record);
}

// The rows are found by position: vertex, normal, colour, index, texture coordinate. This order
// has to follow the client array numbering.
const ArrayEntryTable ArrayEntryTables[ClientArrayEdgeFlag] = {
    BuildTable({SIZED_ROWS(Vertex, 2, FetchVertex), SIZED_ROWS(Vertex, 3, FetchVertex),
                SIZED_ROWS(Vertex, 4, FetchVertex)}),
    BuildTable({ROW(Normal3, 3, b, GLbyte, GL_BYTE, FetchNormal), ROW(Normal3, 3, s, GLshort, GL_SHORT, FetchNormal),
                ROW(Normal3, 3, i, GLint, GL_INT, FetchNormal), ROW(Normal3, 3, f, GLfloat, GL_FLOAT, FetchNormal),
                ROW(Normal3, 3, d, GLdouble, GL_DOUBLE, FetchNormal)}),
    BuildTable({COLOR_ROWS(3), COLOR_ROWS(4)}),
    BuildTable({ROW(Index, 1, ub, GLubyte, GL_UNSIGNED_BYTE, FetchIndex), ROW(Index, 1, s, GLshort, GL_SHORT, FetchIndex),
                ROW(Index, 1, i, GLint, GL_INT, FetchIndex), ROW(Index, 1, f, GLfloat, GL_FLOAT, FetchIndex),
                ROW(Index, 1, d, GLdouble, GL_DOUBLE, FetchIndex)}),
    BuildTable({SIZED_ROWS(TexCoord, 1, FetchTexCoord), SIZED_ROWS(TexCoord, 2, FetchTexCoord),
                SIZED_ROWS(TexCoord, 3, FetchTexCoord), SIZED_ROWS(TexCoord, 4, FetchTexCoord)}),
};

#undef COLOR_ROWS
#undef SIZED_ROWS
#undef ROW

// Bytes per component by type - GL_BYTE; the byte-count types have none.
constexpr int32_t ComponentBytes[11] = {1, 1, 2, 2, 4, 4, 4, 0, 0, 0, 8};

// Undoes the table index: i / 5 is the type and i % 5 the size. GL_FLOAT is GL_BYTE + 6, so three
// floats are entry 33 and take 4 * 3 = 12 bytes. Size 0 gives 0 bytes.
constexpr std::array<int32_t, ArrayEntryCount> MakeElementSizes() {
    std::array<int32_t, ArrayEntryCount> s{};
    for (int32_t i = 0; i < ArrayEntryCount; ++i) s[i] = ComponentBytes[i / 5] * (i % 5);
    return s;
}
constexpr std::array<int32_t, ArrayEntryCount> ElementSizes = MakeElementSizes();
