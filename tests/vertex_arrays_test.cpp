// The client arrays: the pointer entries' checks and state, the interleaved
// layouts, the element fetchers against OpenGL's conversions and the
// immediate entries, glArrayElement and the drawing through the dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context/dispatch.h"
#include "context/float_bits.h"
#include "frame/thread_state.h"
#include "geometry/vertex_arrays.h"
#include "include/gl_context.h"

namespace {

// What the recording dispatch block saw: a slot and its one argument word.
struct Call {
    uint32_t Slot;
    uintptr_t Arg;
    bool operator==(const Call&) const = default;
};
std::vector<Call> Calls;

template <uint32_t Slot>
void STDCALL RecordOne(uintptr_t arg) {
    Calls.push_back({Slot, arg});
}
void STDCALL RecordEnd() { Calls.push_back({SlotEnd, 0}); }

const uint32_t UbyteRecipBits = 0x3B808081;
const uint32_t UshortRecipBits = 0x37800080;
const uint32_t UintRecipBits = 0x2F800005;
const float Scale = 255.0f;

// A zeroed context at the arrays' defaults, current on a thread slot of its
// own. Its dispatch block runs the driver's entries, except that the
// attribute and vertex vectors, glBegin and glEnd are recorded.
class VertexArrays : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        CurrentContextTebOffset = 0x88 + 4 * slot;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        const uint32_t numeric[8] = {0x3F000000, 0x3F800000, 0x437F0000, UbyteRecipBits,
                                     0x477FFF00, UshortRecipBits, 0x4F7FFFF7, UintRecipBits};
        for (int i = 0; i < 8; ++i) gc->NumericConstants[i] = FromBits(numeric[i]);
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = static_cast<float>(i) * FromBits(UbyteRecipBits);
        gc->Constants.ColorScale = {Scale, Scale, Scale, Scale};
        gc->Dispatch = ImmediateDispatchTable;
        RecordAttributeSlots();
        gc->DispatchPtr = &gc->Dispatch;
        InitClientArrayDefaults(gc);
        Calls.clear();
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    void RecordAttributeSlots() {
        DispatchProc* s = gc->Dispatch.Slots;
#define RECORD(stem) s[Slot##stem] = reinterpret_cast<DispatchProc>(&RecordOne<Slot##stem>);
#define RECORD_TYPES(stem) RECORD(stem##sv) RECORD(stem##iv) RECORD(stem##fv) RECORD(stem##dv)
        RECORD_TYPES(Vertex2) RECORD_TYPES(Vertex3) RECORD_TYPES(Vertex4)
        RECORD_TYPES(TexCoord1) RECORD_TYPES(TexCoord2) RECORD_TYPES(TexCoord3) RECORD_TYPES(TexCoord4)
        RECORD(Normal3bv) RECORD(Normal3sv) RECORD(Normal3iv) RECORD(Normal3fv) RECORD(Normal3dv)
        RECORD(Indexubv) RECORD(Indexsv) RECORD(Indexiv) RECORD(Indexfv) RECORD(Indexdv)
        RECORD(EdgeFlagv) RECORD(Begin)
        RECORD(Color3bv) RECORD(Color3ubv) RECORD(Color3sv) RECORD(Color3usv)
        RECORD(Color3iv) RECORD(Color3uiv) RECORD(Color3fv) RECORD(Color3dv)
        RECORD(Color4bv) RECORD(Color4ubv) RECORD(Color4sv) RECORD(Color4usv)
        RECORD(Color4iv) RECORD(Color4uiv) RECORD(Color4fv) RECORD(Color4dv)
#undef RECORD_TYPES
#undef RECORD
        s[SlotEnd] = reinterpret_cast<DispatchProc>(&RecordEnd);
    }
    GLenum TakeError() {
        const GLenum e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }
    const ArrayState& Array(uint32_t i) const { return gc->ClientArrays.Arrays[i]; }

    DWORD slot = 0;
    GLContext* gc = nullptr;
};

}  // namespace

namespace {

const uint8_t Data[256] = {};
const void* const P = Data;

struct ErrorRow {
    const char* Name;
    uint32_t BeginMode;
    void (*Call)();
    GLenum Error;
};

}  // namespace

// Inside glBegin/glEnd first, then the stride and size, then the type: the
// first failing check is the error, and a failing entry changes nothing.
TEST_F(VertexArrays, PointerEntriesRaiseTheirErrorsInOrder) {
    const ErrorRow rows[] = {
        {"vertex inside glBegin, bad stride and type", 1, [] { glVertexPointer(9, GL_BITMAP, -1, P); }, GL_INVALID_OPERATION},
        {"vertex negative stride before bad type", 0, [] { glVertexPointer(3, GL_BITMAP, -1, P); }, GL_INVALID_VALUE},
        {"vertex size 1 before bad type", 0, [] { glVertexPointer(1, GL_BITMAP, 0, P); }, GL_INVALID_VALUE},
        {"vertex size 5", 0, [] { glVertexPointer(5, GL_FLOAT, 0, P); }, GL_INVALID_VALUE},
        {"vertex type outside the range", 0, [] { glVertexPointer(3, GL_BITMAP, 0, P); }, GL_INVALID_ENUM},
        {"vertex unsigned bytes", 0, [] { glVertexPointer(3, GL_UNSIGNED_BYTE, 0, P); }, GL_INVALID_ENUM},
        {"vertex byte-count type", 0, [] { glVertexPointer(3, GL_2_BYTES, 0, P); }, GL_INVALID_ENUM},
        {"normal unsigned shorts", 0, [] { glNormalPointer(GL_UNSIGNED_SHORT, 0, P); }, GL_INVALID_ENUM},
        {"normal negative stride", 0, [] { glNormalPointer(GL_UNSIGNED_SHORT, -4, P); }, GL_INVALID_VALUE},
        {"colour size 2", 0, [] { glColorPointer(2, GL_FLOAT, 0, P); }, GL_INVALID_VALUE},
        {"colour inside glBegin", 1, [] { glColorPointer(4, GL_FLOAT, 0, P); }, GL_INVALID_OPERATION},
        {"index unsigned shorts", 0, [] { glIndexPointer(GL_UNSIGNED_SHORT, 0, P); }, GL_INVALID_ENUM},
        {"index bytes", 0, [] { glIndexPointer(GL_BYTE, 0, P); }, GL_INVALID_ENUM},
        {"texture coordinate size 0", 0, [] { glTexCoordPointer(0, GL_FLOAT, 0, P); }, GL_INVALID_VALUE},
        {"texture coordinate bytes", 0, [] { glTexCoordPointer(2, GL_BYTE, 0, P); }, GL_INVALID_ENUM},
        {"edge flag negative stride", 0, [] { glEdgeFlagPointer(-1, P); }, GL_INVALID_VALUE},
        {"edge flag inside glBegin", 1, [] { glEdgeFlagPointer(0, P); }, GL_INVALID_OPERATION},
        {"counted vertex inside glBegin", 1, [] { glVertexPointerEXT(3, GL_FLOAT, 0, -1, P); }, GL_INVALID_OPERATION},
        {"counted vertex negative count before bad size", 0, [] { glVertexPointerEXT(9, GL_FLOAT, 0, -1, P); },
         GL_INVALID_VALUE},
        {"counted edge flag negative count", 0, [] { glEdgeFlagPointerEXT(0, -2, Data); }, GL_INVALID_VALUE},
        {"interleaved inside glBegin", 1, [] { glInterleavedArrays(0x2A20 + 99, -1, P); }, GL_INVALID_OPERATION},
        {"interleaved negative stride before bad format", 0, [] { glInterleavedArrays(0x2A1F, -1, P); },
         GL_INVALID_VALUE},
        {"interleaved format below the core range", 0, [] { glInterleavedArrays(0x2A1F, 0, P); }, GL_INVALID_ENUM},
        {"interleaved format between the ranges", 0, [] { glInterleavedArrays(0x2A2E, 0, P); }, GL_INVALID_ENUM},
        {"interleaved format past the index range", 0, [] { glInterleavedArrays(0x81B5, 0, P); }, GL_INVALID_ENUM},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.Name);
        InitClientArrayDefaults(gc);
        const ClientArrayState before = gc->ClientArrays;
        gc->BeginMode = row.BeginMode;
        row.Call();
        EXPECT_EQ(TakeError(), row.Error);
        EXPECT_EQ(std::memcmp(&before, &gc->ClientArrays, sizeof before), 0) << "state changed";
    }
}

// The counted forms store their count even when the core entry refused.
TEST_F(VertexArrays, CountedPointerFormsKeepTheirCountAfterACoreError) {
    glColorPointerEXT(2, GL_FLOAT, 0, 7, P);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Array(ClientArrayColor).Count, 7);
    EXPECT_EQ(Array(ClientArrayColor).Pointer, nullptr);
    glNormalPointerEXT(GL_UNSIGNED_BYTE, 0, 3, P);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Array(ClientArrayNormal).Count, 3);
    EXPECT_EQ(Array(ClientArrayNormal).Type, static_cast<GLenum>(GL_FLOAT));
    glTexCoordPointerEXT(2, GL_SHORT, 10, 5, P);
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(Array(ClientArrayTexCoord).Count, 5);
    EXPECT_EQ(Array(ClientArrayTexCoord).Stride, 10);
    // A later core entry clears it.
    glTexCoordPointer(2, GL_SHORT, 0, P);
    EXPECT_EQ(Array(ClientArrayTexCoord).Count, 0);
    EXPECT_EQ(Array(ClientArrayTexCoord).Stride, 4);
}

// A stride of 0 means the packed element size of the type and size.
TEST_F(VertexArrays, ZeroStrideIsThePackedElementSize) {
    struct Row {
        void (*Call)();
        uint32_t Array;
        int32_t Stride;
    };
    const Row rows[] = {
        {[] { glVertexPointer(2, GL_SHORT, 0, P); }, ClientArrayVertex, 4},
        {[] { glVertexPointer(3, GL_DOUBLE, 0, P); }, ClientArrayVertex, 24},
        {[] { glVertexPointer(4, GL_INT, 0, P); }, ClientArrayVertex, 16},
        {[] { glNormalPointer(GL_BYTE, 0, P); }, ClientArrayNormal, 3},
        {[] { glNormalPointer(GL_SHORT, 0, P); }, ClientArrayNormal, 6},
        {[] { glColorPointer(3, GL_UNSIGNED_BYTE, 0, P); }, ClientArrayColor, 3},
        {[] { glColorPointer(4, GL_UNSIGNED_SHORT, 0, P); }, ClientArrayColor, 8},
        {[] { glColorPointer(4, GL_UNSIGNED_INT, 0, P); }, ClientArrayColor, 16},
        {[] { glIndexPointer(GL_UNSIGNED_BYTE, 0, P); }, ClientArrayIndex, 1},
        {[] { glIndexPointer(GL_DOUBLE, 0, P); }, ClientArrayIndex, 8},
        {[] { glTexCoordPointer(1, GL_FLOAT, 0, P); }, ClientArrayTexCoord, 4},
        {[] { glTexCoordPointer(2, GL_SHORT, 0, P); }, ClientArrayTexCoord, 4},
        {[] { glTexCoordPointer(2, GL_SHORT, 10, P); }, ClientArrayTexCoord, 10},
        {[] { glEdgeFlagPointer(0, P); }, ClientArrayEdgeFlag, 1},
    };
    for (const Row& row : rows) {
        row.Call();
        EXPECT_EQ(TakeError(), 0u);
        EXPECT_EQ(Array(row.Array).Stride, row.Stride);
        EXPECT_EQ(Array(row.Array).Pointer, P);
    }
}

// OpenGL 1.1's defaults and the pointers read back through glGetPointerv.
TEST_F(VertexArrays, DefaultsAndPointersReadBack) {
    const ClientArrayState& a = gc->ClientArrays;
    EXPECT_EQ(a.EnabledArrayMask, 0u);
    EXPECT_EQ(a.ClientStateEnables, 0u);
    EXPECT_EQ(Array(ClientArrayVertex).Size, 4);
    EXPECT_EQ(Array(ClientArrayColor).Size, 4);
    EXPECT_EQ(Array(ClientArrayTexCoord).Size, 4);
    for (uint32_t i : {ClientArrayVertex, ClientArrayNormal, ClientArrayColor, ClientArrayIndex, ClientArrayTexCoord})
        EXPECT_EQ(Array(i).Type, static_cast<GLenum>(GL_FLOAT));
    const GLenum names[ClientArrayCount] = {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER,
                                            GL_COLOR_ARRAY_POINTER,  GL_INDEX_ARRAY_POINTER,
                                            GL_TEXTURE_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER};
    for (GLenum n : names) {
        GLvoid* p = &gc;
        glGetPointerv(n, &p);
        EXPECT_EQ(p, nullptr);
    }
    glVertexPointer(2, GL_FLOAT, 0, Data + 1);
    glNormalPointer(GL_FLOAT, 0, Data + 2);
    glColorPointer(3, GL_FLOAT, 0, Data + 3);
    glIndexPointer(GL_INT, 0, Data + 4);
    glTexCoordPointer(1, GL_FLOAT, 0, Data + 5);
    glEdgeFlagPointer(0, Data + 6);
    for (int i = 0; i < ClientArrayCount; ++i) {
        GLvoid* p = nullptr;
        glGetPointerv(names[i], &p);
        EXPECT_EQ(p, Data + 1 + i);
    }
    EXPECT_EQ(TakeError(), 0u);
}

namespace {

// OpenGL 1.1's interleaved layouts in its own terms: f the size of a float,
// c four unsigned bytes rounded up to a multiple of f; an absent array has
// size 0. The index layouts: the index a GL_INT at its offset.
constexpr int f = 4, c = 4;
struct LayoutRow {
    GLenum Format;
    int Tex, Color;
    GLenum ColorType;
    int ColorAt;
    bool Index;
    int IndexAt;
    bool Normal;
    int NormalAt;
    int Vertex, VertexAt, Stride;
};
const LayoutRow Layouts[] = {
    {GL_V2F, 0, 0, 0, 0, false, 0, false, 0, 2, 0, 2 * f},
    {GL_V3F, 0, 0, 0, 0, false, 0, false, 0, 3, 0, 3 * f},
    {GL_C4UB_V2F, 0, 4, GL_UNSIGNED_BYTE, 0, false, 0, false, 0, 2, c, c + 2 * f},
    {GL_C4UB_V3F, 0, 4, GL_UNSIGNED_BYTE, 0, false, 0, false, 0, 3, c, c + 3 * f},
    {GL_C3F_V3F, 0, 3, GL_FLOAT, 0, false, 0, false, 0, 3, 3 * f, 6 * f},
    {GL_N3F_V3F, 0, 0, 0, 0, false, 0, true, 0, 3, 3 * f, 6 * f},
    {GL_C4F_N3F_V3F, 0, 4, GL_FLOAT, 0, false, 0, true, 4 * f, 3, 7 * f, 10 * f},
    {GL_T2F_V3F, 2, 0, 0, 0, false, 0, false, 0, 3, 2 * f, 5 * f},
    {GL_T4F_V4F, 4, 0, 0, 0, false, 0, false, 0, 4, 4 * f, 8 * f},
    {GL_T2F_C4UB_V3F, 2, 4, GL_UNSIGNED_BYTE, 2 * f, false, 0, false, 0, 3, c + 2 * f, c + 5 * f},
    {GL_T2F_C3F_V3F, 2, 3, GL_FLOAT, 2 * f, false, 0, false, 0, 3, 5 * f, 8 * f},
    {GL_T2F_N3F_V3F, 2, 0, 0, 0, false, 0, true, 2 * f, 3, 5 * f, 8 * f},
    {GL_T2F_C4F_N3F_V3F, 2, 4, GL_FLOAT, 2 * f, false, 0, true, 6 * f, 3, 9 * f, 12 * f},
    {GL_T4F_C4F_N3F_V4F, 4, 4, GL_FLOAT, 4 * f, false, 0, true, 8 * f, 4, 11 * f, 15 * f},
    {0x81AD, 0, 0, 0, 0, true, 0, false, 0, 2, 4, 12},
    {0x81AE, 0, 0, 0, 0, true, 0, false, 0, 3, 4, 16},
    {0x81AF, 0, 0, 0, 0, true, 0, true, 4, 2, 16, 24},
    {0x81B0, 0, 0, 0, 0, true, 0, true, 4, 3, 16, 28},
    {0x81B1, 2, 0, 0, 0, true, 8, false, 0, 2, 12, 20},
    {0x81B2, 2, 0, 0, 0, true, 8, false, 0, 3, 12, 24},
    {0x81B3, 2, 0, 0, 0, true, 8, true, 12, 2, 24, 32},
    {0x81B4, 2, 0, 0, 0, true, 8, true, 12, 3, 24, 36},
};

}  // namespace

// Every layout enables exactly its arrays, at their offsets, with the
// layout's stride (or the one given), and turns the edge-flag array off.
TEST_F(VertexArrays, InterleavedLayoutsSetOpenGLsArrays) {
    const uintptr_t base = 0x10000;
    const void* p = reinterpret_cast<const void*>(base);
    for (const LayoutRow& row : Layouts)
        for (GLsizei given : {0, 100}) {
            SCOPED_TRACE(testing::Message() << std::hex << row.Format << std::dec << " stride " << given);
            InitClientArrayDefaults(gc);
            for (GLenum a : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY,
                             GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY})
                glEnableClientState(a);
            glInterleavedArrays(row.Format, given, p);
            ASSERT_EQ(TakeError(), 0u);
            const int stride = given ? given : row.Stride;
            const uint32_t mask = (row.Normal ? 0x1 : 0) | (row.Color ? 0x2 : 0) | (row.Tex ? 0x4 : 0) |
                                  (row.Index ? 0x8 : 0) | 0x20;
            EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, mask);
            auto at = [&](int offset) { return reinterpret_cast<const void*>(base + offset); };
            auto expect = [&](uint32_t i, int size, GLenum type, int offset) {
                EXPECT_EQ(Array(i).Pointer, at(offset)) << "array " << i;
                if (size) EXPECT_EQ(Array(i).Size, size) << "array " << i;
                EXPECT_EQ(Array(i).Type, type) << "array " << i;
                EXPECT_EQ(Array(i).Stride, stride) << "array " << i;
                EXPECT_EQ(Array(i).UserStride, stride) << "array " << i;
            };
            if (row.Tex) expect(ClientArrayTexCoord, row.Tex, GL_FLOAT, 0);
            if (row.Color) expect(ClientArrayColor, row.Color, row.ColorType, row.ColorAt);
            if (row.Index) expect(ClientArrayIndex, 0, GL_INT, row.IndexAt);
            if (row.Normal) expect(ClientArrayNormal, 0, GL_FLOAT, row.NormalAt);
            expect(ClientArrayVertex, row.Vertex, GL_FLOAT, row.VertexAt);
            EXPECT_EQ(gc->ClientArrays.InterleavedFormat, row.Format);
            EXPECT_EQ(gc->ClientArrays.InterleavedPointer, p);
        }
    // A single pointer entry forgets the layout.
    glNormalPointer(GL_FLOAT, 0, p);
    EXPECT_EQ(gc->ClientArrays.InterleavedFormat, 0u);
}
