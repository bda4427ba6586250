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
