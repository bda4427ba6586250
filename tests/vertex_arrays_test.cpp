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
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "geometry/vertex_arrays.h"
#include "include/gl_context.h"

namespace {

// What the recording dispatch block saw: a slot and its one argument word.
struct Call {
    // The dispatch slot number, which the recorder knows from its template argument and not from
    // the call itself.
    uint32_t Slot;
    // An element's address for the vector entries, the primitive mode for glBegin and 0 for glEnd,
    // which takes no argument.
    uintptr_t Arg;
    // Memberwise equality lets a test compare a whole recorded sequence with an expected one in a
    // single EXPECT_EQ.
    bool operator==(const Call&) const = default;
};
// Global because the recorders are plain functions reached through the dispatch block and have no
// other place to put their results. SetUp empties it, and a test clears it again before each
// sequence it wants to look at alone.
std::vector<Call> Calls;

// The slot is a template parameter so that each slot gets a function of its own that knows which
// entry it replaces. With stdcall the callee removes its arguments, so a recorder must take as
// many argument words as the real entry: one here, none in RecordEnd.
template <uint32_t Slot>
void STDCALL RecordOne(uintptr_t arg) {
    Calls.push_back({Slot, arg});
}
void STDCALL RecordEnd() { Calls.push_back({SlotEnd, 0}); }

// The float nearest 1/255. The product 255 * this is 1 + 127/2^31, just under half a float step
// above 1, so it rounds to exactly 1.0f.
const uint32_t UbyteRecipBits = 0x3B808081;
// The float nearest 1/65535; 65535 * this is 1 - 2^-32, which becomes 1.0f when rounded to a
// float.
const uint32_t UshortRecipBits = 0x37800080;
// This lies five float steps above 2^-32, so UINT_MAX * this comes out slightly over 1. The
// expected conversions therefore have to clamp and not only round.
const uint32_t UintRecipBits = 0x2F800005;
const float Scale = 255.0f;

// A zeroed context at the arrays' defaults, current on a thread slot of its
// own. Its dispatch block runs the driver's entries, except that the
// attribute and vertex vectors, glBegin and glEnd are recorded.
class VertexArrays : public ::testing::Test {
protected:
    // The order matters: the slot must exist before the offset is computed from it, the driver's
    // table must be copied before the recorders overwrite parts of it, and the context becomes
    // current only once it is filled in.
    void SetUp() override {
        slot = TlsAlloc();
        // The driver finds the current context through this offset, which moves by four bytes per
        // slot: slot 5 gives 0x88 + 20 = 0x9C.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // Zeroed memory gives the tests their starting point: no recorded error, and a BeginMode
        // of 0, which means outside glBegin/glEnd.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        const uint32_t numeric[8] = {0x3F000000, 0x3F800000, 0x437F0000, UbyteRecipBits,
                                     0x477FFF00, UshortRecipBits, 0x4F7FFFF7, UintRecipBits};
        // The constants are given as bit patterns, so the driver computes with exactly the
        // reciprocals the expectations use. A decimal literal that rounded differently would break
        // the bitwise comparisons.
        for (int i = 0; i < 8; ++i) gc->NumericConstants[i] = FromBits(numeric[i]);
        // Entry i is i/255 in one float multiplication, the same expression as Unit(GLubyte)
        // below, so table and expectation agree to the last bit.
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = static_cast<float>(i) * FromBits(UbyteRecipBits);
        gc->Constants.ColorScale = {Scale, Scale, Scale, Scale};
        // A copy, not a pointer to the shared table: the recorders go into this context only, and
        // ImmediateDispatchTable keeps the real entries, which the fetcher test calls directly.
        gc->Dispatch = ImmediateDispatchTable;
        RecordAttributeSlots();
        gc->DispatchPtr = &gc->Dispatch;
        // Also copied by value, so a test can replace the allocator for its own context alone.
        gc->Services = ContextServicesTable;
        InitClientArrayDefaults(gc);
        Calls.clear();
        TlsSetValue(slot, gc);
    }
    // The slot is cleared before the context is freed, so the thread does not keep a current
    // pointer to freed memory. After a failed calloc this still works, since free accepts null.
    void TearDown() override {
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    // The macros paste the entry's name onto Slot, so the slot written and the recorder's template
    // argument cannot disagree. RECORD_TYPES(Vertex2), for example, fills SlotVertex2sv,
    // SlotVertex2iv, SlotVertex2fv and SlotVertex2dv. Slots not named here keep the driver's
    // entries.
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
    // Reads and clears in one step. Without the clearing, an error from one call would still be
    // there when the next call is checked.
    GLenum TakeError() {
        const GLenum e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }
    // Returns a reference into the context, so a caller that keeps it sees later changes to the
    // array.
    const ArrayState& Array(uint32_t i) const { return gc->ClientArrays.Arrays[i]; }

    DWORD slot = 0;
    GLContext* gc = nullptr;
};

}  // namespace

namespace {

// Used for its address. Where the draw checks pass it as indices, the draw has to be refused or
// empty.
const uint8_t Data[256] = {};
// At namespace scope so that the lambdas in the tables can name it without a capture; only
// captureless lambdas convert to the plain function pointers the rows hold.
const void* const P = Data;

struct ErrorRow {
    const char* Name;
    // Written to the context before the call; 1 puts the entry inside glBegin/glEnd, 0 outside.
    uint32_t BeginMode;
    void (*Call)();
    GLenum Error;
};

}  // namespace

// Inside glBegin/glEnd first, then the stride and size, then the type: the
// first failing check is the error, and a failing entry changes nothing.
TEST_F(VertexArrays, PointerEntriesRaiseTheirErrorsInOrder) {
    // Rows named "before" break two rules at once, and the error shows which check ran first.
    // glVertexPointer(3, GL_BITMAP, -1, P) has a bad stride and a bad type: GL_INVALID_VALUE
    // proves that the stride was looked at before the type. The other rows break a single rule
    // each.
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
        // Every row starts from the defaults, so a state change made by one row cannot hide or
        // cause a failure in the next.
        InitClientArrayDefaults(gc);
        const ClientArrayState before = gc->ClientArrays;
        // BeginMode is not part of the saved array state, so setting it after the copy does not
        // disturb the comparison.
        gc->BeginMode = row.BeginMode;
        row.Call();
        EXPECT_EQ(TakeError(), row.Error);
        // Comparing all the bytes catches a change to any field, including those no test names,
        // such as a stride stored before the type was rejected.
        EXPECT_EQ(std::memcmp(&before, &gc->ClientArrays, sizeof before), 0) << "state changed";
    }
}

// The counted forms store their count even when the core entry refused.
TEST_F(VertexArrays, CountedPointerFormsKeepTheirCountAfterACoreError) {
    // Size 2 is not valid for colours, so the pointer stays null, yet the count of 7 is kept. This
    // differs from the negative counts and the calls inside glBegin in the test above, which leave
    // the whole state as it was.
    glColorPointerEXT(2, GL_FLOAT, 0, 7, P);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Array(ClientArrayColor).Count, 7);
    EXPECT_EQ(Array(ClientArrayColor).Pointer, nullptr);
    // Normals have no unsigned byte type: the count changes to 3 while the type stays at its
    // default GL_FLOAT.
    glNormalPointerEXT(GL_UNSIGNED_BYTE, 0, 3, P);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Array(ClientArrayNormal).Count, 3);
    EXPECT_EQ(Array(ClientArrayNormal).Type, static_cast<GLenum>(GL_FLOAT));
    // An accepted call stores both the count and the caller's stride of 10.
    glTexCoordPointerEXT(2, GL_SHORT, 10, 5, P);
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(Array(ClientArrayTexCoord).Count, 5);
    EXPECT_EQ(Array(ClientArrayTexCoord).Stride, 10);
    // A later core entry clears it.
    glTexCoordPointer(2, GL_SHORT, 0, P);
    // The entry without a count resets it to 0, and its stride of 0 becomes two shorts, 4 bytes.
    EXPECT_EQ(Array(ClientArrayTexCoord).Count, 0);
    EXPECT_EQ(Array(ClientArrayTexCoord).Stride, 4);
}

// A stride of 0 means the packed element size of the type and size.
TEST_F(VertexArrays, ZeroStrideIsThePackedElementSize) {
    struct Row {
        void (*Call)();
        // The index of the array that the call is expected to change.
        uint32_t Array;
        int32_t Stride;
    };
    // The packed size is the component count times the type's size: three doubles give 24, four
    // unsigned shorts give 8. Normals have a fixed count of three, index and edge flag one. The
    // row with stride 10 shows that a nonzero stride is kept and not replaced by the packed 4.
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
    // The state is not reset between rows, so each call must also replace the stride left by the
    // row before it.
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
    // The edge-flag array is left out because its pointer entry takes no type.
    for (uint32_t i : {ClientArrayVertex, ClientArrayNormal, ClientArrayColor, ClientArrayIndex, ClientArrayTexCoord})
        EXPECT_EQ(Array(i).Type, static_cast<GLenum>(GL_FLOAT));
    // The order here matches the order of the pointer calls further down: names[i] must read back
    // Data + 1 + i.
    const GLenum names[ClientArrayCount] = {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER,
                                            GL_COLOR_ARRAY_POINTER,  GL_INDEX_ARRAY_POINTER,
                                            GL_TEXTURE_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER};
    for (GLenum n : names) {
        // Starts as a non-null address, so a null afterwards can only have been written by
        // glGetPointerv.
        GLvoid* p = &gc;
        glGetPointerv(n, &p);
        EXPECT_EQ(p, nullptr);
    }
    // Six different addresses, so a query that returned another array's pointer would fail.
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
// All offsets and the stride are in bytes, while Tex, Color and Vertex count components. Texture
// coordinates have no offset field because they start every layout that has them. Index and Normal
// are plain flags, as neither array has a size of its own.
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
// Each offset is the sum of what comes before it. In GL_T2F_C4F_N3F_V3F the colour starts at 8
// after two floats, the normal at 24 after four more, the vertex at 36 after three more, and the
// stride is 48. In the 0x81B3 row the index sits at 8, the normal at 12 and a two-float vertex at
// 24, for a stride of 32.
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
    // Stands for no buffer. The test only compares the stored pointers with this address plus an
    // offset.
    const uintptr_t base = 0x10000;
    const void* p = reinterpret_cast<const void*>(base);
    for (const LayoutRow& row : Layouts)
        for (GLsizei given : {0, 100}) {
            SCOPED_TRACE(testing::Message() << std::hex << row.Format << std::dec << " stride " << given);
            InitClientArrayDefaults(gc);
            // All six arrays are switched on first, so the layout has to turn off the ones it
            // lacks. Starting with them off would not show whether it does.
            for (GLenum a : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY,
                             GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY})
                glEnableClientState(a);
            glInterleavedArrays(row.Format, given, p);
            ASSERT_EQ(TakeError(), 0u);
            const int stride = given ? given : row.Stride;
            // The bits are 0x1 normal, 0x2 colour, 0x4 texture coordinate, 0x8 index and 0x20
            // vertex, which every layout has. GL_T2F_N3F_V3F, for example, expects 0x25. The edge
            // flag's 0x10 is left out, so it must be off.
            const uint32_t mask = (row.Normal ? 0x1 : 0) | (row.Color ? 0x2 : 0) | (row.Tex ? 0x4 : 0) |
                                  (row.Index ? 0x8 : 0) | 0x20;
            EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, mask);
            auto at = [&](int offset) { return reinterpret_cast<const void*>(base + offset); };
            // A size of 0 skips the size check; the index and normal calls pass it because their
            // pointer entries have no size argument.
            auto expect = [&](uint32_t i, int size, GLenum type, int offset) {
                EXPECT_EQ(Array(i).Pointer, at(offset)) << "array " << i;
                if (size) EXPECT_EQ(Array(i).Size, size) << "array " << i;
                EXPECT_EQ(Array(i).Type, type) << "array " << i;
                EXPECT_EQ(Array(i).Stride, stride) << "array " << i;
                // The caller's stride field also holds the layout's computed stride when 0 was
                // given, as if each array had been set with that stride explicitly.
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

namespace {

// OpenGL's conversions with the context's reciprocals, exact and rounded once.
float FullScale(long double v) { return static_cast<float>(std::clamp(v, -1.0L, 1.0L)); }
// OpenGL 1.1 maps a signed value to (2v + 1) times the reciprocal, which reaches both ends: byte
// -128 gives -255/255 = -1 and 127 gives 255/255 = 1, while 0 gives 1/255 and not 0. Working in
// long double keeps 2 * INT_MAX + 1 = 4294967295 from overflowing an int.
float SignedUnit(long double v, uint32_t recip) { return FullScale((2.0L * v + 1.0L) * FromBits(recip)); }
float Unit(GLbyte v) { return SignedUnit(v, UbyteRecipBits); }
// A single float multiplication, which matches how the fixture fills the context's byte table.
float Unit(GLubyte v) { return static_cast<float>(v) * FromBits(UbyteRecipBits); }
float Unit(GLshort v) { return SignedUnit(v, UshortRecipBits); }
float Unit(GLushort v) { return FullScale(v * static_cast<long double>(FromBits(UshortRecipBits))); }
float Unit(GLint v) { return SignedUnit(v, UintRecipBits); }
// The clamp is needed here: UINT_MAX times its reciprocal is a little above 1.
float Unit(GLuint v) { return FullScale(v * static_cast<long double>(FromBits(UintRecipBits))); }
// Floats pass unclamped, so a normal component of -2.5 stays -2.5; the limit for colours is
// applied in Internal.
float Unit(GLfloat v) { return v; }
float Unit(GLdouble v) { return static_cast<float>(v); }
// A colour component in internal units: scaled, then held to [0, scale].
float Internal(float unit) { return static_cast<float>(std::clamp(unit * static_cast<long double>(Scale), 0.0L, 255.0L)); }

// Both ends of the range plus 0 and -1, the two values that land just either side of zero, at
// 1/255 and -1/255.
const GLbyte ByteIn[4] = {-128, 127, 0, -1};
const GLubyte UbyteIn[4] = {255, 0, 128, 200};
const GLshort ShortIn[4] = {-32768, 32767, 0, -1};
const GLushort UshortIn[4] = {65535, 0, 1, 32768};
const GLint IntIn[4] = {INT_MIN, INT_MAX, 0, -1};
// 0x80000000 is included because it would turn negative if the fetcher read the element as signed.
const GLuint UintIn[4] = {UINT_MAX, 0, 1, 0x80000000u};
// As colours these become 0, 255, 63.75 and -0.0: the first two are clamped from -637.5 and 382.5.
// The clamp lets -0.0 through with its sign, and the comparison of bits expects the same from the
// driver.
const GLfloat FloatIn[4] = {-2.5f, 1.5f, 0.25f, -0.0f};
// Values that must be rounded to fit a float: 1.0000000001 becomes 1 and 16777217, which is 2^24 +
// 1, becomes 16777216.
const GLdouble DoubleIn[4] = {0.1, -3.0, 1.0000000001, 16777217.0};
// Integers beyond a float's 24 bits round to nearest.
const GLint PlainIntIn[4] = {3, -4, INT_MAX, 16777217};

// The values index the arrays table in MakeRow, so the order of the two must stay the same.
enum class Kind { Vertex, Normal, Color, Index, TexCoord };
struct FetchRow {
    // Shown in failure messages, for example "Color4ub".
    std::string Name;
    Kind What;
    uint32_t Array;
    GLenum Type;
    int Size;
    uint32_t Slot;  // the immediate entry an element stands for
    // The element's bytes after one spare byte at the front, so the element itself starts at
    // data() + 1.
    std::vector<uint8_t> Element;
    std::array<float, 4> Expect;  // the record's attribute
};

// Builds the element's bytes and the attribute expected from them. T must be the C type that
// belongs to the GL type, and the input must hold at least size values; the index rows pass a
// pointer to a single chosen value.
template <typename T>
FetchRow MakeRow(const std::string& name, Kind what, GLenum type, int size, uint32_t slot, const T* in) {
    static const uint32_t arrays[] = {ClientArrayVertex, ClientArrayNormal, ClientArrayColor, ClientArrayIndex,
                                      ClientArrayTexCoord};
    FetchRow r{name, what, arrays[static_cast<int>(what)], type, size, slot, {}, {0, 0, 0, 1}};
    // Three shorts, for example, take 7 bytes. The spare first byte puts the element at an odd
    // address, which an array is allowed to have.
    r.Element.resize(1 + size * sizeof(T));
    std::memcpy(r.Element.data() + 1, in, size * sizeof(T));
    for (int i = 0; i < 4; ++i) switch (what) {
        // The size test comes before the read, so a three-component colour does not use in[3]. Its
        // missing alpha is 1.0, which becomes 255 in internal units.
        case Kind::Color: r.Expect[i] = Internal(i < size ? Unit(in[i]) : 1.0f); break;
        // A normal has three components; the fourth value here is only a filler that the test does
        // not compare.
        case Kind::Normal: r.Expect[i] = i < 3 ? Unit(in[i]) : 0.0f; break;
        // A colour index is a plain number and is not normalised: the unsigned byte 200 is
        // expected as 200.0f.
        case Kind::Index: r.Expect[i] = i == 0 ? static_cast<float>(in[0]) : 0.0f; break;
        default:
            // Vertices and texture coordinates are converted without scaling, and missing
            // components come from (0, 0, 0, 1): a one-component texture coordinate x becomes (x,
            // 0, 0, 1).
            if (i < size) r.Expect[i] = static_cast<float>(in[i]);
            else r.Expect[i] = i == 3 ? 1.0f : 0.0f;
        }
    return r;
}

// The macros derive the row's name, its slot and its type from one set of arguments. SIZED(Vertex,
// Vertex, 2) adds Vertex2s, Vertex2i, Vertex2f and Vertex2d with the matching vector slots.
// Integers that are scaled use IntIn, unscaled ones PlainIntIn.
std::vector<FetchRow> FetchRows() {
    std::vector<FetchRow> rows;
#define SIZED(kind, stem, N)                                                                              \
    rows.push_back(MakeRow(#stem #N "s", Kind::kind, GL_SHORT, N, Slot##stem##N##sv, ShortIn));            \
    rows.push_back(MakeRow(#stem #N "i", Kind::kind, GL_INT, N, Slot##stem##N##iv, PlainIntIn));           \
    rows.push_back(MakeRow(#stem #N "f", Kind::kind, GL_FLOAT, N, Slot##stem##N##fv, FloatIn));            \
    rows.push_back(MakeRow(#stem #N "d", Kind::kind, GL_DOUBLE, N, Slot##stem##N##dv, DoubleIn));
    // Only these four types appear, since the vertex and texture-coordinate pointers refuse bytes.
    SIZED(Vertex, Vertex, 2) SIZED(Vertex, Vertex, 3) SIZED(Vertex, Vertex, 4)
    SIZED(TexCoord, TexCoord, 1) SIZED(TexCoord, TexCoord, 2) SIZED(TexCoord, TexCoord, 3) SIZED(TexCoord, TexCoord, 4)
#undef SIZED
#define ONE(kind, stem, sfx, type, size, in) \
    rows.push_back(MakeRow(#stem #sfx, Kind::kind, type, size, Slot##stem##sfx##v, in));
    ONE(Normal, Normal3, b, GL_BYTE, 3, ByteIn) ONE(Normal, Normal3, s, GL_SHORT, 3, ShortIn)
    ONE(Normal, Normal3, i, GL_INT, 3, IntIn) ONE(Normal, Normal3, f, GL_FLOAT, 3, FloatIn)
    ONE(Normal, Normal3, d, GL_DOUBLE, 3, DoubleIn)
    ONE(Index, Index, ub, GL_UNSIGNED_BYTE, 1, UbyteIn + 3) ONE(Index, Index, s, GL_SHORT, 1, ShortIn)
    ONE(Index, Index, i, GL_INT, 1, PlainIntIn + 2) ONE(Index, Index, f, GL_FLOAT, 1, FloatIn)
    ONE(Index, Index, d, GL_DOUBLE, 1, DoubleIn + 3)
#define COLOR(N)                                                                                              \
    ONE(Color, Color##N, b, GL_BYTE, N, ByteIn) ONE(Color, Color##N, ub, GL_UNSIGNED_BYTE, N, UbyteIn)        \
    ONE(Color, Color##N, s, GL_SHORT, N, ShortIn) ONE(Color, Color##N, us, GL_UNSIGNED_SHORT, N, UshortIn)    \
    ONE(Color, Color##N, i, GL_INT, N, IntIn) ONE(Color, Color##N, ui, GL_UNSIGNED_INT, N, UintIn)            \
    ONE(Color, Color##N, f, GL_FLOAT, N, FloatIn) ONE(Color, Color##N, d, GL_DOUBLE, N, DoubleIn)
    COLOR(3) COLOR(4)
#undef COLOR
#undef ONE
    return rows;
}

}  // namespace

// Every supported (type, size) of every array: the pointer entry takes it,
// the fetcher stores OpenGL's conversion of the element and only its own
// attribute, the element entry is the matching immediate entry, and that
// entry, run on the same element, sets the same current value.
TEST_F(VertexArrays, FetchersStoreWhatTheImmediateEntriesStore) {
    const std::vector<FetchRow> rows = FetchRows();
    // Vertices have 3 sizes of 4 types, texture coordinates 4 sizes of 4, normals and indices 5
    // types each, colours 2 sizes of 8: 54 rows. The check keeps a dropped macro line from
    // silently shrinking the test.
    ASSERT_EQ(rows.size(), 12u + 16u + 5u + 5u + 16u);
    for (const FetchRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // The fetcher reads an element at an odd address; the immediate
        // entries take their components aligned.
        const void* element = row.Element.data() + 1;
        // Large enough for the biggest element, four doubles, and aligned for them. The spare byte
        // is not part of the copy.
        alignas(8) uint8_t aligned[32];
        std::memcpy(aligned, element, row.Element.size() - 1);
        switch (row.Array) {
        case ClientArrayVertex: glVertexPointer(row.Size, row.Type, 0, element); break;
        case ClientArrayNormal: glNormalPointer(row.Type, 0, element); break;
        case ClientArrayColor: glColorPointer(row.Size, row.Type, 0, element); break;
        case ClientArrayIndex: glIndexPointer(row.Type, 0, element); break;
        default: glTexCoordPointer(row.Size, row.Type, 0, element); break;
        }
        ASSERT_EQ(TakeError(), 0u);
        // Taken after the pointer entry has run, because that entry chooses the fetcher and the
        // element entry used below.
        const ArrayState& a = Array(row.Array);
        VertexRecord record;
        // A fill pattern other than zero, so that stray writes show up, including writes of zeros.
        std::memset(&record, 0x7f, sizeof record);
        VertexRecord untouched = record;
        a.FetchProc(gc, element, &record);
        float* got = nullptr;
        float* immediate = nullptr;
        size_t bytes = 4 * sizeof(float);
        switch (row.What) {
        // glVertex sets no current value that could be read back, so immediate stays null and the
        // comparison with the immediate entry is skipped for vertices.
        case Kind::Vertex: got = record.Obj; std::memcpy(untouched.Obj, record.Obj, bytes); break;
        case Kind::Normal:
            got = record.Normal;
            bytes = 3 * sizeof(float);
            immediate = gc->Attrib.Current.CurrentNormal;
            break;
        case Kind::Color: got = record.FrontColor; immediate = gc->Attrib.Current.CurrentUserColor; break;
        case Kind::Index:
            // A colour index goes into the first component of the front colour; the other three
            // must stay untouched.
            got = record.FrontColor;
            bytes = sizeof(float);
            immediate = &gc->Attrib.Current.CurrentIndex;
            break;
        case Kind::TexCoord: got = record.Tex; immediate = gc->Attrib.Current.CurrentTexCoord; break;
        }
        // Compares bits because == would accept 0.0 for -0.0.
        for (size_t i = 0; i < bytes / sizeof(float); ++i) EXPECT_EQ(Bits(got[i]), Bits(row.Expect[i])) << i;
        // Copies only the permitted bytes into the untouched record, at the same offset they have
        // in the fetched one. Any difference that remains is a write outside the attribute.
        std::memcpy(reinterpret_cast<uint8_t*>(&untouched) + (reinterpret_cast<uint8_t*>(got) -
                                                               reinterpret_cast<uint8_t*>(&record)),
                    got, bytes);
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << "wrote outside its attribute";

        Calls.clear();
        // Called directly, the element entry goes through the context's dispatch block to a
        // recorder and passes on the odd address as it is.
        a.ElementEntry(element);
        ASSERT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Calls[0], (Call{row.Slot, reinterpret_cast<uintptr_t>(element)}));
        if (!immediate) continue;
        // Taken from the shared table because the same slot in the context's block holds a
        // recorder, which would set no current value.
        reinterpret_cast<void(STDCALL*)(const void*)>(ImmediateDispatchTable.Slots[row.Slot])(aligned);
        for (size_t i = 0; i < bytes / sizeof(float); ++i) {
            // The current colour is kept unscaled and unclamped, whereas the fetcher stores
            // internal units, so it is converted before the comparison.
            const float current = row.What == Kind::Color ? Internal(immediate[i]) : immediate[i];
            EXPECT_EQ(Bits(got[i]), Bits(current)) << "component " << i << " against the immediate entry";
        }
    }
}

// The edge flag is the byte as given; an array never given a pointer
// fetches the current value (the origin for vertices).
TEST_F(VertexArrays, EdgeFlagsAndArraysWithoutAPointerFetch) {
    // The 7 shows that a nonzero flag is stored unchanged and not reduced to 1.
    const uint8_t flags[3] = {0, 1, 7};
    glEdgeFlagPointer(0, flags);
    for (uint8_t f : flags) {
        VertexRecord r{};
        // A value that none of the flags has, so a fetcher that wrote nothing would fail.
        r.EdgeFlag = 99;
        Array(ClientArrayEdgeFlag).FetchProc(gc, &f, &r);
        EXPECT_EQ(r.EdgeFlag, f);
    }
    InitClientArrayDefaults(gc);
    CurrentAttribs& cur = gc->Attrib.Current;
    // Different from the fill pattern and from the defaults, so only a real copy of the current
    // values can pass.
    const float normal[3] = {0.25f, -0.5f, 1.0f};
    const float tex[4] = {1, 2, 3, 4};
    std::memcpy(cur.CurrentNormal, normal, sizeof normal);
    std::memcpy(cur.CurrentTexCoord, tex, sizeof tex);
    cur.CurrentEdgeFlag = 0;
    for (GLenum a : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY,
                     GL_EDGE_FLAG_ARRAY})
        glEnableClientState(a);
    VertexRecord r;
    std::memset(&r, 0x7f, sizeof r);
    // A null element is passed, so these fetchers have to work without reading it. The front
    // colour is not compared afterwards, since both the colour and the index fetcher write there.
    for (uint32_t i = 0; i < ClientArrayCount; ++i) {
        ASSERT_NE(Array(i).FetchProc, nullptr) << i;
        Array(i).FetchProc(gc, nullptr, &r);
    }
    EXPECT_EQ(std::vector<float>(r.Obj, r.Obj + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(r.Normal, r.Normal + 3), std::vector<float>(normal, normal + 3));
    EXPECT_EQ(std::vector<float>(r.Tex, r.Tex + 4), std::vector<float>(tex, tex + 4));
    EXPECT_EQ(r.EdgeFlag, 0);
    // Their element entries do nothing, even in glArrayElement.
    Calls.clear();
    // All six arrays are enabled here, so the empty record comes from the missing pointers and not
    // from a mask of 0.
    glArrayElement(3);
    EXPECT_TRUE(Calls.empty());
}

namespace {

// Six arrays over one buffer of 4 elements, each with its own stride, and the
// calls an application makes for element i, in the order that puts the
// vertex last.
struct SixArrays {
    // The tests compare addresses and not contents, so the zeros that the fixture puts in here are
    // enough.
    float Normals[4][3];
    // The four unused bytes make the stride 8 differ from the packed size 4; stepping by the
    // packed size would give wrong addresses.
    uint8_t Colors[4][8];  // 4 unsigned bytes, then 4 unused
    short Tex[4][2];       // packed: stride 0
    int Indices[4];
    uint8_t Flags[4];
    double Vertices[4][3];
};

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The expected calls for one element, with the mask using the bits of EnabledArrayMask. The vertex
// must come last because glVertex emits a vertex with the attributes current at that moment. A
// mask of 0x21 gives Normal3fv and then Vertex3dv.
std::vector<Call> ElementCalls(const SixArrays& s, int i, uint32_t mask) {
    std::vector<Call> calls;
    if (mask & 0x1) calls.push_back({SlotNormal3fv, Addr(s.Normals[i])});
    if (mask & 0x2) calls.push_back({SlotColor4ubv, Addr(s.Colors[i])});
    if (mask & 0x4) calls.push_back({SlotTexCoord2sv, Addr(s.Tex[i])});
    if (mask & 0x8) calls.push_back({SlotIndexiv, Addr(&s.Indices[i])});
    if (mask & 0x10) calls.push_back({SlotEdgeFlagv, Addr(&s.Flags[i])});
    if (mask & 0x20) calls.push_back({SlotVertex3dv, Addr(s.Vertices[i])});
    return calls;
}

// Entry b is the array behind mask bit b, in the same order as the tests in ElementCalls.
const GLenum ArrayNames[6] = {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY,
                              GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY, GL_VERTEX_ARRAY};

}  // namespace

// Adds six arrays with valid pointers to the base fixture, so that its tests only have to choose
// which ones are enabled.
class VertexArraysDrawn : public VertexArrays {
protected:
    void SetUp() override {
        // The base part must come first, because the pointer entries below need a current context.
        VertexArrays::SetUp();
        glNormalPointer(GL_FLOAT, 0, s.Normals);
        glColorPointer(4, GL_UNSIGNED_BYTE, 8, s.Colors);
        glTexCoordPointer(2, GL_SHORT, 0, s.Tex);
        glIndexPointer(GL_INT, 0, s.Indices);
        glEdgeFlagPointer(0, s.Flags);
        glVertexPointer(3, GL_DOUBLE, 0, s.Vertices);
        ASSERT_EQ(TakeError(), 0u);
    }
    // Sets or clears each of the six arrays, so the result does not depend on the mask used
    // before.
    void EnableMask(uint32_t mask) {
        for (int b = 0; b < 6; ++b)
            if (mask & (1u << b)) glEnableClientState(ArrayNames[b]);
            else glDisableClientState(ArrayNames[b]);
        // Confirms that the order of ArrayNames really matches the driver's mask bits, on which
        // all the expected sequences rest.
        ASSERT_EQ(gc->ClientArrays.EnabledArrayMask, mask);
    }
    // A member of the fixture because the context keeps pointers into it for the whole test.
    SixArrays s{};
};

// glArrayElement makes exactly the calls of the enabled arrays, the vertex
// last, for every combination, with stride 0 walking packed elements.
TEST_F(VertexArraysDrawn, ArrayElementCallsTheEnabledArraysVertexLast) {
    // Six arrays give 2^6 = 64 combinations; for mask 0 the expected sequence is empty.
    for (uint32_t mask = 0; mask < 64; ++mask) {
        SCOPED_TRACE(mask);
        EnableMask(mask);
        Calls.clear();
        // Element 2 makes the strides visible: the normal is expected 24 bytes into its array, the
        // colour 16, the texture coordinate 8 and the edge flag 2.
        glArrayElement(2);
        EXPECT_EQ(Calls, ElementCalls(s, 2, mask));
    }
}

// Drawing through the dispatch is glBegin, the elements' calls, glEnd, when
// the vertex array is on; the normal array alone sets the normals; any other
// set without vertices issues nothing.
TEST_F(VertexArraysDrawn, DispatchDrawingIsWhatBeginAndEndWouldDraw) {
    for (uint32_t mask = 0; mask < 64; ++mask) {
        SCOPED_TRACE(mask);
        EnableMask(mask);
        Calls.clear();
        // The table is indexed by the enabled mask. The arguments are mode, first and count, so
        // this draws elements 1, 2 and 3.
        DrawArraysViaDispatchTable[mask](GL_TRIANGLE_STRIP, 1, 3);
        std::vector<Call> expect;
        // A mask of exactly 1 also gets glBegin and glEnd around its normals. Adding any other
        // array without the vertex, such as mask 3, gives an empty sequence.
        if ((mask & 0x20) || mask == 1) {
            expect.push_back({SlotBegin, GL_TRIANGLE_STRIP});
            for (int i = 1; i < 4; ++i)
                for (const Call& c : ElementCalls(s, i, mask)) expect.push_back(c);
            expect.push_back({SlotEnd, 0});
        }
        EXPECT_EQ(Calls, expect);
    }
}

// When the batch path cannot draw, glDrawArrays and glDrawElements draw
// through the dispatch, element by element in index order.
TEST_F(VertexArraysDrawn, DrawsTakeTheDispatchWhenTheBatchCannotDraw) {
    EnableMask(0x3f);
    // This flag is how the test keeps the batch path from drawing, so that the calls reach the
    // recorders.
    gc->ClientArrays.ArrayFlags |= 0x40;
    const std::vector<Call> begin = {{SlotBegin, GL_LINES}};
    const std::vector<Call> end = {{SlotEnd, 0}};
    // The expected record of one draw: glBegin, six calls for each listed element, glEnd.
    auto drawn = [&](std::initializer_list<int> elements) {
        std::vector<Call> e = begin;
        for (int i : elements)
            for (const Call& c : ElementCalls(s, i, 0x3f)) e.push_back(c);
        e.push_back(end[0]);
        return e;
    };
    Calls.clear();
    // First 2 and count 2 draw elements 2 and 3, the last two in the buffer.
    glDrawArrays(GL_LINES, 2, 2);
    EXPECT_EQ(Calls, drawn({2, 3}));
    // The three index lists go backwards and skip, and the last repeats an element, which must
    // then be issued twice. Every index must stay below 4, the number of elements. Three indices
    // leave the second line incomplete, but all of them are still sent.
    const uint8_t ub[3] = {3, 0, 2};
    const uint16_t us[3] = {1, 3, 0};
    const uint32_t ui[3] = {2, 2, 1};
    Calls.clear();
    glDrawElements(GL_LINES, 3, GL_UNSIGNED_BYTE, ub);
    EXPECT_EQ(Calls, drawn({3, 0, 2}));
    Calls.clear();
    glDrawElements(GL_LINES, 3, GL_UNSIGNED_SHORT, us);
    EXPECT_EQ(Calls, drawn({1, 3, 0}));
    Calls.clear();
    glDrawElements(GL_LINES, 3, GL_UNSIGNED_INT, ui);
    EXPECT_EQ(Calls, drawn({2, 2, 1}));
    EXPECT_EQ(TakeError(), 0u);
}

namespace {
// The components an entry read, and whether its pointer suited its type.
std::vector<double> ReadValues;
// Stays false once a single pointer was misaligned, so one check at the end covers all the calls.
bool AllAligned = true;
// Replaces a recorder where values matter more than addresses: an aligned pointer cannot be the
// misaligned element's own address. Storing doubles holds both floats and doubles without loss.
template <typename T>
void STDCALL ReadThree(const T* v) {
    AllAligned = AllAligned && !(reinterpret_cast<uintptr_t>(v) % alignof(T));
    for (int i = 0; i < 3; ++i) ReadValues.push_back(static_cast<double>(v[i]));
}
}  // namespace

// An array may put its elements at any address; the entries still get each
// element's values through a pointer aligned for their type, from
// glArrayElement and from the drawing through the dispatch.
TEST_F(VertexArraysDrawn, MisalignedElementsReachTheEntriesAligned) {
    // The odd stride changes the alignment from element to element. With the start at bytes + 1,
    // the vertices lie at offsets 1, 38 and 75, none a multiple of 8, and the normals at 25, 62
    // and 99, none a multiple of 4.
    constexpr int Stride = 37;  // three doubles, three floats, a spare byte
    alignas(8) uint8_t bytes[1 + 3 * Stride] = {};
    std::vector<double> expect;
    for (int e = 0; e < 3; ++e) {
        uint8_t* element = bytes + 1 + e * Stride;
        for (int i = 0; i < 3; ++i) {
            // Element 1, component 2 is 10.5 + 2 + 0.25 = 12.75, and its normal component is -0.5
            // - 0.25 = -0.75. All these values are exact in binary, so they can be compared with
            // ==.
            const double d = 10.5 * e + i + 0.25;
            const float f = -0.5f * float(e) - 0.125f * float(i);
            // memcpy, because storing through a double pointer at such an address would be
            // undefined behaviour.
            std::memcpy(element + 8 * i, &d, 8);
            std::memcpy(element + 24 + 4 * i, &f, 4);
        }
    }
    // Lists the normal before the vertex although the vertex comes first in memory, since this is
    // the order in which the entries are called.
    auto elementValues = [&](int e) {
        std::vector<double> v;
        const uint8_t* element = bytes + 1 + e * Stride;
        for (int i = 0; i < 3; ++i) {
            float f;
            std::memcpy(&f, element + 24 + 4 * i, 4);
            v.push_back(f);
        }
        for (int i = 0; i < 3; ++i) {
            double d;
            std::memcpy(&d, element + 8 * i, 8);
            v.push_back(d);
        }
        return v;
    };
    // Only this context's copy of the dispatch block changes, and only the two slots used by mask
    // 0x21.
    gc->Dispatch.Slots[SlotVertex3dv] = reinterpret_cast<DispatchProc>(&ReadThree<double>);
    gc->Dispatch.Slots[SlotNormal3fv] = reinterpret_cast<DispatchProc>(&ReadThree<float>);
    glVertexPointer(3, GL_DOUBLE, Stride, bytes + 1);
    glNormalPointer(GL_FLOAT, Stride, bytes + 1 + 24);
    EnableMask(0x21);
    ReadValues.clear();
    glArrayElement(1);
    EXPECT_EQ(ReadValues, elementValues(1));
    ReadValues.clear();
    // Draws elements 0 to 2. glBegin and glEnd still go to Calls, so they do not appear among the
    // values.
    DrawArraysViaDispatchTable[0x21](GL_POINTS, 0, 3);
    for (int e = 0; e < 3; ++e)
        for (double v : elementValues(e)) expect.push_back(v);
    EXPECT_EQ(ReadValues, expect);
    EXPECT_TRUE(AllAligned);
}

namespace {
// Counts only the requests that go through CountingAlloc, not those FailingAlloc turns down.
int Allocations = 0;
// Passes the request on to the real service, so the memory belongs to the driver's own allocator.
void* CountingAlloc(GLContext* gc, size_t size) {
    ++Allocations;
    return ContextServicesTable.Alloc(gc, size);
}
// Stands for exhausted memory, whatever size is asked for.
void* FailingAlloc(GLContext*, size_t) { return nullptr; }
}  // namespace

// The draws' argument checks, in order; a refused or empty draw issues
// nothing, and indices that cannot be widened record GL_OUT_OF_MEMORY.
TEST_F(VertexArraysDrawn, DrawChecksAndFailures) {
    EnableMask(0x3f);
    gc->ClientArrays.ArrayFlags |= 0x40;
    // Replaced in the context's own copy of the services, so no other test sees it.
    gc->Services.Alloc = CountingAlloc;
    Allocations = 0;
    struct Row {
        const char* Name;
        uint32_t BeginMode;
        void (*Call)();
        GLenum Error;
    };
    // As in the pointer test, rows with several faults fix the order of the checks. INT_MAX + 1
    // does not fit a GLint and has to be refused. INT_MAX short indices at four bytes each would
    // need 8589934588 bytes, so the draw must fail before it reads Data, which has only 256.
    const Row rows[] = {
        {"arrays inside glBegin", 1, [] { glDrawArrays(99, -1, -1); }, GL_INVALID_OPERATION},
        {"arrays negative first before bad mode", 0, [] { glDrawArrays(99, -1, 1); }, GL_INVALID_VALUE},
        {"arrays negative count", 0, [] { glDrawArrays(GL_POINTS, 0, -1); }, GL_INVALID_VALUE},
        {"arrays first + count past the integers", 0, [] { glDrawArrays(GL_POINTS, INT_MAX, 1); }, GL_INVALID_VALUE},
        {"arrays mode past GL_POLYGON", 0, [] { glDrawArrays(GL_POLYGON + 1, 0, 1); }, GL_INVALID_ENUM},
        {"arrays count 0", 0, [] { glDrawArrays(GL_POINTS, 0, 0); }, 0},
        {"elements inside glBegin", 1, [] { glDrawElements(99, -1, 0, Data); }, GL_INVALID_OPERATION},
        {"elements negative count before bad mode", 0, [] { glDrawElements(99, -1, 0, Data); }, GL_INVALID_VALUE},
        {"elements bad mode", 0, [] { glDrawElements(10, 1, GL_UNSIGNED_BYTE, Data); }, GL_INVALID_ENUM},
        {"elements signed bytes", 0, [] { glDrawElements(GL_POINTS, 1, GL_BYTE, Data); }, GL_INVALID_ENUM},
        {"elements count 0", 0, [] { glDrawElements(GL_POINTS, 0, GL_UNSIGNED_BYTE, Data); }, 0},
        {"elements too many to widen", 0, [] { glDrawElements(GL_POINTS, INT_MAX, GL_UNSIGNED_SHORT, Data); },
         GL_OUT_OF_MEMORY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        gc->BeginMode = row.BeginMode;
        Calls.clear();
        row.Call();
        EXPECT_EQ(TakeError(), row.Error);
        EXPECT_TRUE(Calls.empty());
        // Back outside glBegin, so that the draws after the loop are not refused for that reason.
        gc->BeginMode = 0;
    }
    // Covers the oversized row too: its GL_OUT_OF_MEMORY comes from a check on the count and not
    // from a failed allocation.
    EXPECT_EQ(Allocations, 0) << "only a draw with indices to widen allocates";
    // A failed allocation draws nothing; the next one draws and frees.
    gc->Services.Alloc = FailingAlloc;
    const uint8_t ub[2] = {0, 1};
    glDrawElements(GL_LINES, 2, GL_UNSIGNED_BYTE, ub);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(Calls.empty());
    gc->Services.Alloc = CountingAlloc;
    glDrawElements(GL_LINES, 2, GL_UNSIGNED_BYTE, ub);
    // Exactly 1, because the loop allocated nothing and the failed attempt went to the other
    // allocator.
    EXPECT_EQ(Allocations, 1);
    // glBegin and glEnd plus two elements with six calls each, 14 in all.
    EXPECT_EQ(Calls.size(), 2u + 2u * 6u);
}

// A lock holds until it is undone; a second lock or an unlock without one is
// refused and keeps the state.
TEST_F(VertexArrays, LockAndUnlock) {
    // A reference to the live state, so each check below sees the effect of the call before it.
    const ClientArrayState& a = gc->ClientArrays;
    glLockArraysEXT(-1, 4);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    glLockArraysEXT(0, -4);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Also shows that the two refused locks above left nothing locked.
    glUnlockArraysEXT();
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    glLockArraysEXT(2, 5);
    EXPECT_EQ(TakeError(), 0u);
    // Bit 0x4 marks the arrays as locked.
    EXPECT_EQ(a.ArrayFlags & 0x4, 0x4u);
    glLockArraysEXT(7, 1);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // The range of the first lock must survive; 7 and 1 would mean that the refused call had
    // stored its arguments.
    EXPECT_EQ(a.LockFirst, 2);
    EXPECT_EQ(a.LockCount, 5);
    // Unlocking inside glBegin/glEnd is refused although a lock exists. That the lock is still
    // held shows in the next unlock, which succeeds.
    gc->BeginMode = 1;
    glUnlockArraysEXT();
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gc->BeginMode = 0;
    glUnlockArraysEXT();
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(a.ArrayFlags & 0x4, 0u);
    // Undoing the lock also clears its range, so no old values remain beside the cleared flag.
    EXPECT_EQ(a.LockFirst, 0);
    EXPECT_EQ(a.LockCount, 0);
}
