// The current-attribute entries, the converting glVertex forms and the clip
// tests: what each stores, what it marks, what it forwards, and the clip
// codes and window coordinates of the clip tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "context/float_bits.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "geometry/clip_tests.h"
#include "include/gl_context.h"

namespace {

// The context's reciprocals as bit patterns: the floats nearest 1/255 and
// 1/65535, and 1/4294964992 (the unsigned-int maximum the context uses).
const uint32_t UbyteRecipBits = 0x3B808081;
const uint32_t UshortRecipBits = 0x37800080;
const uint32_t UintRecipBits = 0x2F800005;

// The OpenGL 1.1 rules with those reciprocals; the exact product (long double
// holds every one of them) is held to [-1, 1] (the 32-bit reciprocal would
// take the largest integers past full scale) and rounded once, to float.
float FullScale(long double v) { return static_cast<float>(std::clamp(v, -1.0L, 1.0L)); }
// Byte 127 gives (254 + 1) / 255 = 1, -128 gives -255 / 255 = -1, and -1 gives -1/255. The range
// is symmetric, which is why zero has no exact counterpart.
float SignedUnit(long double c, uint32_t recipBits) { return FullScale((2.0L * c + 1.0L) * FromBits(recipBits)); }
// There is no offset here, so 0 stays 0. For 65535 the product is 1 - 2^-32, which becomes exactly
// 1 when rounded to float.
float UnsignedUnit(long double c, uint32_t recipBits) { return FullScale(c * FromBits(recipBits)); }
// The context's 256-entry table: entry i = i * (1/255) as a float.
float UbyteTable(int i) { return static_cast<float>(i) * FromBits(UbyteRecipBits); }

// Colour and normal rule by source type.
float Unit(GLbyte c) { return SignedUnit(c, UbyteRecipBits); }
// No clamp is needed: 255 times the stored reciprocal is 1 + 127 / 2^31, just under half a float
// step above 1, so it rounds to exactly 1.
float Unit(GLubyte c) { return UbyteTable(c); }
float Unit(GLshort c) { return SignedUnit(c, UshortRecipBits); }
float Unit(GLushort c) { return UnsignedUnit(c, UshortRecipBits); }
float Unit(GLint c) { return SignedUnit(c, UintRecipBits); }
float Unit(GLuint c) { return UnsignedUnit(c, UintRecipBits); }
// Floating-point colours and normals are not clamped, so -2.5 and 1.5 from FloatIn must come back
// unchanged.
float Unit(GLfloat c) { return c; }
float Unit(GLdouble c) { return static_cast<float>(c); }
// Index, texture-coordinate and vertex rule: the value, rounded to float.
template <typename T>
float Plain(T c) {
    return static_cast<float>(c);
}

// Four source values per type: the ends of the range, zero and near zero
// for the integers; values outside [0, 1] and ones that round for the
// floats.
const GLbyte ByteIn[4] = {-128, 127, 0, -1};
const GLubyte UbyteIn[4] = {255, 0, 128, 7};
const GLshort ShortIn[4] = {-32768, 32767, 0, -1};
const GLushort UshortIn[4] = {65535, 0, 1, 32768};
const GLint IntIn[4] = {INT_MIN, INT_MAX, 0, -1};
const GLuint UintIn[4] = {UINT_MAX, 0, 1, 0x80000000u};
// The negative zero matters because results are compared as bit patterns: an entry that turned it
// into +0 would fail.
const GLfloat FloatIn[4] = {-2.5f, 1.5f, 0.25f, -0.0f};
// 1.0000000001 rounds to 1, and 16777217, which is 2^24 + 1, rounds to 16777216.
const GLdouble DoubleIn[4] = {0.1, -3.0, 1.0000000001, 16777217.0};
// Integers beyond a float's 24 bits round to nearest.
const GLint VertexIntIn[4] = {3, -4, INT_MAX, 16777217};

// Calls an entry with the first arguments of `in`, or with a copy of the
// first n values of `in`.
template <typename T, typename... A>
std::function<void()> CallScalar(void(STDCALL* entry)(A...), const T* in) {
    // The entry's own parameter count sets how many values are copied, so one four-value array
    // serves glColor3d and glColor4d alike. The copy also lets the returned closure be called
    // after `in` has gone.
    std::array<T, sizeof...(A)> v;
    for (size_t i = 0; i < v.size(); ++i) v[i] = in[i];
    return [entry, v] {
        // The index sequence spreads the array over the parameters: for a three-argument entry
        // this becomes entry(v[0], v[1], v[2]).
        [&]<size_t... I>(std::index_sequence<I...>) { entry(v[I]...); }(std::index_sequence_for<A...>{});
    };
}
template <typename T>
std::function<void()> CallVector(void(STDCALL* entry)(const T*), const T* in, size_t n) {
    // The copy holds exactly n values, so a fourth source value is not there for a three-component
    // entry to pick up. The closure owns the vector, which keeps the pointer valid during the
    // call.
    std::vector<T> v(in, in + n);
    return [entry, v] { entry(v.data()); };
}

// BatchBit and Read switch on this and ExpectStored lists its values, so a new target has to be
// added in all three places.
enum class Target { Color, Index, Normal, TexCoord };

struct AttribRow {
    std::string name;
    Target target;
    std::function<void()> call;
    // Only as many components as Read returns are compared: one for an index, three for a normal.
    // The rest are filler.
    std::array<float, 4> expect;  // the target's components afterwards
};

// What each family marks in AttribsSetInBatch.
uint32_t BatchBit(Target t) {
    switch (t) {
    case Target::Normal: return 0x1;
    case Target::Color:
    // An index shares the colour's mark, so the mask cannot tell the two apart; the hook can,
    // because only the colour entries call it.
    case Target::Index: return 0x2;
    case Target::TexCoord: return 0x4;
    }
    return 0;
}

template <typename T>
void AddColorRows(std::vector<AttribRow>& rows, const std::string& sfx, const T* in, void(STDCALL* c3)(T, T, T),
                  void(STDCALL* c3v)(const T*), void(STDCALL* c4)(T, T, T, T), void(STDCALL* c4v)(const T*)) {
    // The three-component forms must write alpha as well: it becomes 1, whatever value was current
    // before.
    const std::array<float, 4> rgb = {Unit(in[0]), Unit(in[1]), Unit(in[2]), 1.0f};
    const std::array<float, 4> rgba = {Unit(in[0]), Unit(in[1]), Unit(in[2]), Unit(in[3])};
    rows.push_back({"glColor3" + sfx, Target::Color, CallScalar(c3, in), rgb});
    rows.push_back({"glColor3" + sfx + "v", Target::Color, CallVector(c3v, in, 3), rgb});
    rows.push_back({"glColor4" + sfx, Target::Color, CallScalar(c4, in), rgba});
    rows.push_back({"glColor4" + sfx + "v", Target::Color, CallVector(c4v, in, 4), rgba});
}

template <typename T>
void AddNormalRows(std::vector<AttribRow>& rows, const std::string& sfx, const T* in, void(STDCALL* n)(T, T, T),
                   void(STDCALL* nv)(const T*)) {
    // The fourth value is only padding, since Read returns three components for a normal.
    const std::array<float, 4> expect = {Unit(in[0]), Unit(in[1]), Unit(in[2]), 0.0f};
    rows.push_back({"glNormal3" + sfx, Target::Normal, CallScalar(n, in), expect});
    rows.push_back({"glNormal3" + sfx + "v", Target::Normal, CallVector(nv, in, 3), expect});
}

// Every source value through both forms.
template <typename T>
void AddIndexRows(std::vector<AttribRow>& rows, const std::string& sfx, const T* in, void(STDCALL* i)(T),
                  void(STDCALL* iv)(const T*)) {
    // An index entry takes a single value, so passing in + k makes element k the first one that
    // CallScalar and CallVector see. That gives eight rows per type.
    for (int k = 0; k < 4; ++k) {
        const std::array<float, 4> expect = {Plain(in[k]), 0.0f, 0.0f, 0.0f};
        const std::string value = " #" + std::to_string(k);
        rows.push_back({"glIndex" + sfx + value, Target::Index, CallScalar(i, in + k), expect});
        rows.push_back({"glIndex" + sfx + "v" + value, Target::Index, CallVector(iv, in + k, 1), expect});
    }
}

template <typename T>
void AddTexCoordRows(std::vector<AttribRow>& rows, const std::string& sfx, const T* in, void(STDCALL* t1)(T),
                     void(STDCALL* t1v)(const T*), void(STDCALL* t2)(T, T), void(STDCALL* t2v)(const T*),
                     void(STDCALL* t3)(T, T, T), void(STDCALL* t3v)(const T*), void(STDCALL* t4)(T, T, T, T),
                     void(STDCALL* t4v)(const T*)) {
    // Starts from (0, 0, 0, 1) and overwrites the first n components, so a two-component call
    // expects (s, t, 0, 1). A short form therefore has to reset the components it was not given.
    auto expect = [in](int n) {
        std::array<float, 4> e = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < n; ++k) e[k] = Plain(in[k]);
        return e;
    };
    const std::string stem = "glTexCoord";
    rows.push_back({stem + "1" + sfx, Target::TexCoord, CallScalar(t1, in), expect(1)});
    rows.push_back({stem + "1" + sfx + "v", Target::TexCoord, CallVector(t1v, in, 1), expect(1)});
    rows.push_back({stem + "2" + sfx, Target::TexCoord, CallScalar(t2, in), expect(2)});
    rows.push_back({stem + "2" + sfx + "v", Target::TexCoord, CallVector(t2v, in, 2), expect(2)});
    rows.push_back({stem + "3" + sfx, Target::TexCoord, CallScalar(t3, in), expect(3)});
    rows.push_back({stem + "3" + sfx + "v", Target::TexCoord, CallVector(t3v, in, 3), expect(3)});
    rows.push_back({stem + "4" + sfx, Target::TexCoord, CallScalar(t4, in), expect(4)});
    rows.push_back({stem + "4" + sfx + "v", Target::TexCoord, CallVector(t4v, in, 4), expect(4)});
}

// Eight colour types with 4 rows each, five index types with 8, five normal types with 2 and four
// texture types with 8 make 114 rows.
std::vector<AttribRow> AttributeRows() {
    std::vector<AttribRow> rows;
    AddColorRows(rows, "b", ByteIn, glColor3b, glColor3bv, glColor4b, glColor4bv);
    AddColorRows(rows, "d", DoubleIn, glColor3d, glColor3dv, glColor4d, glColor4dv);
    AddColorRows(rows, "f", FloatIn, glColor3f, glColor3fv, glColor4f, glColor4fv);
    AddColorRows(rows, "i", IntIn, glColor3i, glColor3iv, glColor4i, glColor4iv);
    AddColorRows(rows, "s", ShortIn, glColor3s, glColor3sv, glColor4s, glColor4sv);
    AddColorRows(rows, "ub", UbyteIn, glColor3ub, glColor3ubv, glColor4ub, glColor4ubv);
    AddColorRows(rows, "ui", UintIn, glColor3ui, glColor3uiv, glColor4ui, glColor4uiv);
    AddColorRows(rows, "us", UshortIn, glColor3us, glColor3usv, glColor4us, glColor4usv);
    AddIndexRows(rows, "d", DoubleIn, glIndexd, glIndexdv);
    AddIndexRows(rows, "f", FloatIn, glIndexf, glIndexfv);
    AddIndexRows(rows, "i", IntIn, glIndexi, glIndexiv);
    AddIndexRows(rows, "s", ShortIn, glIndexs, glIndexsv);
    // As an index a ubyte keeps its plain value: 255 is expected as 255.0, where the colour rule
    // would give 1.0.
    AddIndexRows(rows, "ub", UbyteIn, glIndexub, glIndexubv);
    AddNormalRows(rows, "b", ByteIn, glNormal3b, glNormal3bv);
    AddNormalRows(rows, "d", DoubleIn, glNormal3d, glNormal3dv);
    AddNormalRows(rows, "f", FloatIn, glNormal3f, glNormal3fv);
    AddNormalRows(rows, "i", IntIn, glNormal3i, glNormal3iv);
    AddNormalRows(rows, "s", ShortIn, glNormal3s, glNormal3sv);
    AddTexCoordRows(rows, "d", DoubleIn, glTexCoord1d, glTexCoord1dv, glTexCoord2d, glTexCoord2dv, glTexCoord3d,
                    glTexCoord3dv, glTexCoord4d, glTexCoord4dv);
    AddTexCoordRows(rows, "f", FloatIn, glTexCoord1f, glTexCoord1fv, glTexCoord2f, glTexCoord2fv, glTexCoord3f,
                    glTexCoord3fv, glTexCoord4f, glTexCoord4fv);
    AddTexCoordRows(rows, "i", IntIn, glTexCoord1i, glTexCoord1iv, glTexCoord2i, glTexCoord2iv, glTexCoord3i,
                    glTexCoord3iv, glTexCoord4i, glTexCoord4iv);
    AddTexCoordRows(rows, "s", ShortIn, glTexCoord1s, glTexCoord1sv, glTexCoord2s, glTexCoord2sv, glTexCoord3s,
                    glTexCoord3sv, glTexCoord4s, glTexCoord4sv);
    return rows;
}

// --- the vertex forms ---------------------------------------------------------------

struct VertexCall {
    bool throughDispatchPtr;  // false: the block in force was used
    uint32_t slot;
    std::array<float, 4> v;
};
// The recorders receive only the vertex pointer, so they report through this global. SetUp and
// ResetCurrent empty it.
std::vector<VertexCall> VertexCalls;

// The slot, the component count and the block are template arguments because a dispatch entry
// receives nothing but the pointer. Each instance therefore knows where it was installed, and the
// recorded call tells which block the form went through.
template <uint32_t Slot, int N, bool Expected>
void STDCALL RecordVertex(const GLfloat* v) {
    VertexCall call{Expected, Slot, {0, 0, 0, 0}};
    // Only the N components the slot promises are read; the others stay 0, which is also what
    // PlainPrefix puts in the expected values.
    for (int i = 0; i < N; ++i) call.v[i] = v[i];
    VertexCalls.push_back(call);
}

// The same three slots are filled in either block and only the Expected flag differs, so a call
// through the wrong block is still recorded and can be reported by name.
template <bool Expected>
void FillVertexRecorders(DispatchBlock& block) {
    block.Slots[SlotVertex2fv] = reinterpret_cast<DispatchProc>(&RecordVertex<SlotVertex2fv, 2, Expected>);
    block.Slots[SlotVertex3fv] = reinterpret_cast<DispatchProc>(&RecordVertex<SlotVertex3fv, 3, Expected>);
    block.Slots[SlotVertex4fv] = reinterpret_cast<DispatchProc>(&RecordVertex<SlotVertex4fv, 4, Expected>);
}

struct VertexRow {
    std::string name;
    std::function<void()> call;
    uint32_t slot;
    std::array<float, 4> expect;  // unused components 0
};

// Unlike the texture-coordinate rows, missing components are 0 and not a default w of 1: the forms
// forward just the values they were given, and the slot tells the receiver how many there are.
template <typename T>
std::array<float, 4> PlainPrefix(const T* in, int n) {
    std::array<float, 4> e = {0, 0, 0, 0};
    for (int k = 0; k < n; ++k) e[k] = Plain(in[k]);
    return e;
}

template <typename T>
void AddVertexScalarRows(std::vector<VertexRow>& rows, const std::string& sfx, const T* in,
                         void(STDCALL* v2)(T, T), void(STDCALL* v3)(T, T, T), void(STDCALL* v4)(T, T, T, T)) {
    // The component count picks the slot, so glVertex2 must arrive at the two-float entry and must
    // not be widened to four components.
    rows.push_back({"glVertex2" + sfx, CallScalar(v2, in), SlotVertex2fv, PlainPrefix(in, 2)});
    rows.push_back({"glVertex3" + sfx, CallScalar(v3, in), SlotVertex3fv, PlainPrefix(in, 3)});
    rows.push_back({"glVertex4" + sfx, CallScalar(v4, in), SlotVertex4fv, PlainPrefix(in, 4)});
}

template <typename T>
void AddVertexVectorRows(std::vector<VertexRow>& rows, const std::string& sfx, const T* in,
                         void(STDCALL* v2)(const T*), void(STDCALL* v3)(const T*), void(STDCALL* v4)(const T*)) {
    rows.push_back({"glVertex2" + sfx + "v", CallVector(v2, in, 2), SlotVertex2fv, PlainPrefix(in, 2)});
    rows.push_back({"glVertex3" + sfx + "v", CallVector(v3, in, 3), SlotVertex3fv, PlainPrefix(in, 3)});
    rows.push_back({"glVertex4" + sfx + "v", CallVector(v4, in, 4), SlotVertex4fv, PlainPrefix(in, 4)});
}

// Every glVertex form but the three float vector entries.
std::vector<VertexRow> VertexRows() {
    // Four scalar types and three vector types with three sizes each make 21 rows.
    std::vector<VertexRow> rows;
    AddVertexScalarRows(rows, "d", DoubleIn, glVertex2d, glVertex3d, glVertex4d);
    AddVertexScalarRows(rows, "f", FloatIn, glVertex2f, glVertex3f, glVertex4f);
    // VertexIntIn puts the rounding cases last: INT_MAX is expected as 2147483648.0 and 16777217
    // as 16777216.0.
    AddVertexScalarRows(rows, "i", VertexIntIn, glVertex2i, glVertex3i, glVertex4i);
    AddVertexScalarRows(rows, "s", ShortIn, glVertex2s, glVertex3s, glVertex4s);
    AddVertexVectorRows(rows, "d", DoubleIn, glVertex2dv, glVertex3dv, glVertex4dv);
    AddVertexVectorRows(rows, "i", VertexIntIn, glVertex2iv, glVertex3iv, glVertex4iv);
    AddVertexVectorRows(rows, "s", ShortIn, glVertex2sv, glVertex3sv, glVertex4sv);
    return rows;
}

// --- fixture ---------------------------------------------------------------------------

int HookCalls = 0;
// Holds the user colour as it was when the hook ran, which lets a test tell a store before the
// hook from one after it.
std::array<float, 4> HookSaw;

// Leaves CurrentColor alone, so ExpectStored can check that the colour entry itself did not write
// it.
void RecordColorChanged(GLContext* gc) {
    ++HookCalls;
    for (int i = 0; i < 4; ++i) HookSaw[i] = gc->Attrib.Current.CurrentUserColor[i];
}

struct CompleteCall {
    uint32_t slot;
    uint32_t needs;
};
// ResetCurrent does not empty this list, so a test that loops over completion calls has to clear
// it itself.
std::vector<CompleteCall> CompleteCalls;

// Eye coordinates under an identity modelview: the object point itself.
template <uint32_t Slot>
void RecordComplete(GLContext*, VertexRecord* v, uint32_t needs) {
    CompleteCalls.push_back({Slot, needs});
    for (int i = 0; i < 4; ++i) v->Eye[i] = v->Obj[i];
    // Records the eye coordinates as present, as the 0x10 in the request asks. The user-plane test
    // expects this bit together with the clip test's 0x20, hence 0x30.
    v->Flags |= 0x10;
}

// 12345 is exact in float and differs from every value the rows expect, so a component that was
// not written stands out.
const float Sentinel = 12345.0f;

// A zeroed context made current through a thread slot of its own, with the
// numeric constants and ubyte table of a reset context, a recording colour
// hook and a recording dispatch block behind DispatchPtr.
class VertexEntries : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // Zeroed memory means no primitive is open, no error is held and no dirty bits are set
        // when a test starts.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        // In order these are 0.5, 1, 255 and its reciprocal, 65535 and its reciprocal, and
        // 4294964992 and its reciprocal. Bit patterns keep them identical to the constants the
        // expected values are computed from.
        const uint32_t numeric[8] = {0x3F000000, 0x3F800000, 0x437F0000, UbyteRecipBits,
                                     0x477FFF00, UshortRecipBits, 0x4F7FFFF7, UintRecipBits};
        for (int i = 0; i < 8; ++i) gc->NumericConstants[i] = FromBits(numeric[i]);
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = UbyteTable(i);
        gc->Procs.ColorChangedProc = RecordColorChanged;

        // Both blocks get recorders, so a form that goes through gc->Dispatch instead of
        // DispatchPtr fails on the flag and does not run into an empty slot.
        FillVertexRecorders<true>(recordBlock);
        FillVertexRecorders<false>(gc->Dispatch);
        gc->DispatchPtr = &recordBlock;

        gc->Constants.MaxClipPlanes = 6;
        gc->Attrib.Transform.ClipPlanes = planes;
        // A 640 x 480 viewport at the window bias 6144, y flipped, depth 0..1.
        gc->Attrib.Viewport.WindowXform = {320.0f, 6464.0f, -240.0f, 6384.0f, 0.5f, 0.5f};
        // The index is the vertex's size bits, Flags >> 10: 0x400 selects 1 for two coordinates,
        // 0x800 selects 2 for three, and 0xc00 selects 3 for four.
        gc->Procs.CompleteVertexProc[0] = NopAs<CompleteVertexProcType>();
        gc->Procs.CompleteVertexProc[1] = RecordComplete<1>;
        gc->Procs.CompleteVertexProc[2] = RecordComplete<2>;
        gc->Procs.CompleteVertexProc[3] = RecordComplete<3>;

        HookCalls = 0;
        VertexCalls.clear();
        CompleteCalls.clear();
        // Comes last, so the context becomes current only once its tables, procedures and dispatch
        // blocks are filled in.
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        // The slot is emptied before the memory is freed, so the thread is not left with a pointer
        // to a dead context.
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }

    // Every current value a sentinel, no batch marks, no hook calls.
    void ResetCurrent() {
        CurrentAttribs& c = gc->Attrib.Current;
        for (float& f : c.CurrentUserColor) f = Sentinel;
        for (float& f : c.CurrentColor) f = Sentinel;
        for (float& f : c.CurrentNormal) f = Sentinel;
        for (float& f : c.CurrentTexCoord) f = Sentinel;
        c.CurrentIndex = Sentinel;
        // 77 and the packed colour below are marker values: ExpectStored checks that no attribute
        // entry changes them.
        c.CurrentEdgeFlag = 77;
        c.CurrentPackedColor = 0x12345678;
        gc->Batch.AttribsSetInBatch = 0;
        HookCalls = 0;
        HookSaw = {0, 0, 0, 0};
        VertexCalls.clear();
    }

    // The components of t; an index is one float, a normal three.
    std::vector<float> Read(Target t) const {
        const CurrentAttribs& c = gc->Attrib.Current;
        switch (t) {
        // The two pointers select the vector's range constructor and give four floats. In the
        // index case the braces hold a float, so they make a single element with that value.
        case Target::Color: return {c.CurrentUserColor, c.CurrentUserColor + 4};
        case Target::Index: return {c.CurrentIndex};
        case Target::Normal: return {c.CurrentNormal, c.CurrentNormal + 3};
        case Target::TexCoord: return {c.CurrentTexCoord, c.CurrentTexCoord + 4};
        }
        return {};
    }

    // The row's target holds its values; every other current value is as
    // ResetCurrent left it.
    void ExpectStored(const AttribRow& row) const {
        for (Target t : {Target::Color, Target::Index, Target::Normal, Target::TexCoord}) {
            const std::vector<float> got = Read(t);
            for (size_t i = 0; i < got.size(); ++i) {
                // The row's own target must hold the converted values and the other three targets
                // must still hold the sentinel, so a stray write fails even if the intended store
                // is right.
                const float want = t == row.target ? row.expect[i] : Sentinel;
                // Comparing bits separates -0 from +0 and allows no tolerance, so a result one
                // float step off fails.
                EXPECT_EQ(Bits(got[i]), Bits(want)) << row.name << " component " << i << ": " << got[i] << " vs "
                                                    << want;
            }
        }
        const CurrentAttribs& c = gc->Attrib.Current;
        for (float f : c.CurrentColor) EXPECT_EQ(f, Sentinel) << row.name << ": the internal colour is the hook's";
        EXPECT_EQ(c.CurrentPackedColor, 0x12345678u) << row.name;
        EXPECT_EQ(c.CurrentEdgeFlag, 77) << row.name;
    }

    DWORD slot = 0;
    GLContext* gc = nullptr;
    DispatchBlock recordBlock{};
    float planes[6][4] = {};
};

// --- VertexRecord ------------------------------------------------------------------------

TEST(VertexRecordLayout, FieldsInOrderWithTheirSizesAndRecordsOf160Bytes) {
    // The field table: each field's size from its type, in order; a field
    // starts at the next multiple of its alignment after the one before.
    struct Field {
        const char* name;
        size_t offset, size, typeSize;
    };
// The expected byte count is written out by hand next to the real sizeof. A changed field type
// then fails the size check, and a moved field fails the offset check.
#define FIELD(name, bytes) {#name, offsetof(VertexRecord, name), sizeof(VertexRecord::name), bytes}
    const Field fields[] = {
        FIELD(Obj, 16),       FIELD(Normal, 12),     FIELD(NormalW, 4),         FIELD(Clip, 16),
        FIELD(Eye, 16),       FIELD(Flags, 4),       FIELD(Window, 12),         FIELD(InvW, 4),
        FIELD(PackedColor, 4), FIELD(ColorPtr, 4),   FIELD(ListAttribFlags, 4), FIELD(Tex, 16),
        FIELD(Fog, 4),        FIELD(EdgeFlag, 1),    FIELD(FrontColor, 16),     FIELD(BackColor, 16),
    };
#undef FIELD
    size_t at = 0;
    for (const Field& f : fields) {
        const size_t align = f.typeSize == 1 ? 1 : 4;
        // Rounds up to the field's alignment. EdgeFlag is one byte and ends at 117, so FrontColor
        // is expected at (117 + 3) / 4 * 4 = 120.
        at = (at + align - 1) / align * align;
        EXPECT_EQ(f.offset, at) << f.name;
        EXPECT_EQ(f.size, f.typeSize) << f.name;
        at += f.typeSize;
    }
    EXPECT_EQ(at, 152u);
    // The last listed field ends at 152, which is already a multiple of 4, so the other 8 bytes
    // are not alignment padding. Code that steps through vertices by record size depends on this
    // total.
    EXPECT_EQ(sizeof(VertexRecord), 160u);
    EXPECT_EQ(alignof(VertexRecord), 4u);
}

// --- attribute entries -------------------------------------------------------------

TEST_F(VertexEntries, EveryAttributeEntryStoresItsConversionAndMarksItsFamily) {
    for (const AttribRow& row : AttributeRows()) {
        ResetCurrent();
        row.call();
        ExpectStored(row);
        // Tests for equality and not just for the bit, so an entry that also marked another family
        // would fail.
        EXPECT_EQ(gc->Batch.AttribsSetInBatch, BatchBit(row.target)) << row.name;
        // Only the colour entries call the hook, once, after the store.
        if (row.target == Target::Color) {
            EXPECT_EQ(HookCalls, 1) << row.name;
            for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(HookSaw[i]), Bits(row.expect[i])) << row.name << " " << i;
        } else {
            EXPECT_EQ(HookCalls, 0) << row.name;
        }
        // Setting an attribute must not emit a vertex.
        EXPECT_TRUE(VertexCalls.empty()) << row.name;
    }
}

TEST_F(VertexEntries, AttributeMarksAccumulateAndVerticesAndEdgeFlagsAddNone) {
    ResetCurrent();
    glNormal3f(0, 0, 1);
    glTexCoord2f(1, 2);
    // The normal's 0x1 and the texture coordinate's 0x4 add up to 0x5; the index below adds 0x2 to
    // make 0x7.
    EXPECT_EQ(gc->Batch.AttribsSetInBatch, 0x5u);
    glIndexi(3);
    EXPECT_EQ(gc->Batch.AttribsSetInBatch, 0x7u);
    glEdgeFlag(0);
    glVertex3f(1, 2, 3);
    EXPECT_EQ(gc->Batch.AttribsSetInBatch, 0x7u);
}

TEST_F(VertexEntries, WorkedValuesOfTheConversionRules) {
    struct Case {
        const char* name;
        std::function<void()> call;
        Target target;
        // Needs as many patterns as Read returns for the target: four for a colour or texture
        // coordinate, three for a normal, one for an index.
        std::vector<uint32_t> bits;
    };
    const uint32_t One = 0x3F800000, MinusOne = 0xBF800000;
    const Case cases[] = {
        // The signed rule never gives 0: 0 becomes 1/255.
        {"glColor3b(0, 0, 0)", [] { glColor3b(0, 0, 0); }, Target::Color,
         {UbyteRecipBits, UbyteRecipBits, UbyteRecipBits, One}},
        {"glColor3b(127, -128, 0)", [] { glColor3b(127, -128, 0); }, Target::Color,
         {One, MinusOne, UbyteRecipBits, One}},
        // 7 * (1/255) in float is one step above the float nearest 7/255.
        {"glColor4ub(255, 0, 128, 7)", [] { glColor4ub(255, 0, 128, 7); }, Target::Color,
         {One, 0, 0x3F008081, 0x3CE0E0E2}},
        // (2^32 - 1) / 4294964992 = 1 + 5 * 2^-23, read unsigned: beyond full
        // scale, so 1.0, as are (2 * INT_MAX + 1) / 4294964992 and its negative.
        {"glColor3ui(4294967295, 0, 0)", [] { glColor3ui(4294967295u, 0, 0); }, Target::Color,
         {One, 0, 0, One}},
        {"glColor3i(INT_MAX, INT_MIN, 0)", [] { glColor3i(INT_MAX, INT_MIN, 0); }, Target::Color,
         {One, MinusOne, UintRecipBits, One}},
        {"glNormal3i(INT_MAX, INT_MIN, 0)", [] { glNormal3i(INT_MAX, INT_MIN, 0); }, Target::Normal,
         {One, MinusOne, UintRecipBits}},
        {"glColor3i(-1, 0, 0)", [] { glColor3i(-1, 0, 0); }, Target::Color,
         {0x80000000 | UintRecipBits, UintRecipBits, UintRecipBits, One}},
        {"glColor4s(32767, -32768, 0, 1)", [] { glColor4s(32767, -32768, 0, 1); }, Target::Color,
         {One, MinusOne, UshortRecipBits, Bits(3.0f * FromBits(UshortRecipBits))}},
        {"glColor4f(2, -1, 0.5, 3)", [] { glColor4f(2, -1, 0.5f, 3); }, Target::Color,
         {Bits(2.0f), MinusOne, Bits(0.5f), Bits(3.0f)}},
        {"glNormal3s(0, 0, 0)", [] { glNormal3s(0, 0, 0); }, Target::Normal,
         {UshortRecipBits, UshortRecipBits, UshortRecipBits}},
        {"glNormal3f(3, 4, 12)", [] { glNormal3f(3, 4, 12); }, Target::Normal,
         {Bits(3.0f), Bits(4.0f), Bits(12.0f)}},
        {"glNormal3b(127, -128, 0)", [] { glNormal3b(127, -128, 0); }, Target::Normal,
         {One, MinusOne, UbyteRecipBits}},
        {"glTexCoord1f(2.5)", [] { glTexCoord1f(2.5f); }, Target::TexCoord, {Bits(2.5f), 0, 0, One}},
        {"glTexCoord3s(1, 2, 3)", [] { glTexCoord3s(1, 2, 3); }, Target::TexCoord,
         {One, Bits(2.0f), Bits(3.0f), One}},
        {"glTexCoord2i(-7, 100000)", [] { glTexCoord2i(-7, 100000); }, Target::TexCoord,
         {Bits(-7.0f), Bits(100000.0f), 0, One}},
        {"glIndexub(200)", [] { glIndexub(200); }, Target::Index, {Bits(200.0f)}},
        {"glIndexs(-3)", [] { glIndexs(-3); }, Target::Index, {Bits(-3.0f)}},
        {"glIndexi(16777217)", [] { glIndexi(16777217); }, Target::Index, {Bits(16777216.0f)}},
    };
    for (const Case& c : cases) {
        ResetCurrent();
        c.call();
        const std::vector<float> got = Read(c.target);
        // Stops the test when the counts differ, because the loop below indexes c.bits by the size
        // of got.
        ASSERT_EQ(got.size(), c.bits.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(Bits(got[i]), c.bits[i]) << c.name << " component " << i << ": " << got[i];
    }
}

TEST_F(VertexEntries, EdgeFlagKeepsTheByteAsPassedAndMarksNothing) {
    // 2 and 255 show that the flag is not reduced to 0 or 1.
    for (GLboolean flag : {GLboolean(0), GLboolean(1), GLboolean(2), GLboolean(255)}) {
        ResetCurrent();
        glEdgeFlag(flag);
        EXPECT_EQ(gc->Attrib.Current.CurrentEdgeFlag, flag);
        // Puts the marker 77 back, so the check after glEdgeFlagv cannot pass on the value
        // glEdgeFlag left.
        ResetCurrent();
        glEdgeFlagv(&flag);
        EXPECT_EQ(gc->Attrib.Current.CurrentEdgeFlag, flag);
        EXPECT_EQ(gc->Batch.AttribsSetInBatch, 0u);
        EXPECT_EQ(HookCalls, 0);
    }
}

TEST_F(VertexEntries, ColourEntriesStoreWithoutAColourHook) {
    // NopProc (no lighting validated yet) and an empty slot are not called.
    for (ContextProc hook : {static_cast<ContextProc>(NopProc), static_cast<ContextProc>(nullptr)}) {
        // Replaces the recording hook that SetUp installed. The null case would crash if the entry
        // called the slot without checking it first.
        gc->Procs.ColorChangedProc = hook;
        ResetCurrent();
        glColor3f(0.25f, 0.5f, 0.75f);
        const float* c = gc->Attrib.Current.CurrentUserColor;
        EXPECT_EQ(c[0], 0.25f);
        EXPECT_EQ(c[2], 0.75f);
        EXPECT_EQ(c[3], 1.0f);
        EXPECT_EQ(gc->Batch.AttribsSetInBatch, 0x2u);
        // The user colour is stored but the internal colour keeps the sentinel, since no hook ran
        // to derive it.
        EXPECT_EQ(gc->Attrib.Current.CurrentColor[0], Sentinel);
    }
}

// --- glVertex forms -----------------------------------------------------------------

TEST_F(VertexEntries, EveryVertexFormReachesTheFloatVectorEntryThroughDispatchPtr) {
    for (const VertexRow& row : VertexRows()) {
        ResetCurrent();
        row.call();
        // Has to stop the test on failure, because the next line reads element 0. It also rules
        // out a form that emits its vertex twice.
        ASSERT_EQ(VertexCalls.size(), 1u) << row.name;
        const VertexCall& call = VertexCalls[0];
        EXPECT_TRUE(call.throughDispatchPtr) << row.name << " used the block in force";
        EXPECT_EQ(call.slot, row.slot) << row.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Bits(call.v[i]), Bits(row.expect[i])) << row.name << " component " << i << ": " << call.v[i];
        // A vertex form stores and marks nothing itself.
        EXPECT_EQ(gc->Attrib.Current.CurrentUserColor[0], Sentinel) << row.name;
        EXPECT_EQ(gc->Batch.AttribsSetInBatch, 0u) << row.name;
    }
}

TEST_F(VertexEntries, VertexFormsFollowDispatchPtrWhenItMoves) {
    // While a list is compiled DispatchPtr points at the saved block.
    DispatchBlock saved{};
    FillVertexRecorders<true>(saved);
    // The block is local to this test and the context keeps only its address. TearDown frees the
    // context without using DispatchPtr, so the pointer is not followed after the block is gone.
    gc->DispatchPtr = &saved;
    glVertex2i(3, -4);
    glVertex3s(1, 2, 3);
    glVertex4d(0.5, -0.5, 2.0, 4.0);
    ASSERT_EQ(VertexCalls.size(), 3u);
    // Unused components are 0 because RecordVertex fills only as many as its slot carries, so the
    // arrays can be compared whole.
    const VertexCall want[3] = {{true, SlotVertex2fv, {3.0f, -4.0f, 0, 0}},
                                {true, SlotVertex3fv, {1.0f, 2.0f, 3.0f, 0}},
                                {true, SlotVertex4fv, {0.5f, -0.5f, 2.0f, 4.0f}}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(VertexCalls[k].throughDispatchPtr) << k;
        EXPECT_EQ(VertexCalls[k].slot, want[k].slot) << k;
        EXPECT_EQ(VertexCalls[k].v, want[k].v) << k;
    }
}

// --- inside glBegin/glEnd ------------------------------------------------------------

TEST_F(VertexEntries, InsideBeginEndEveryEntryIsAcceptedAndNothingIsValidated) {
    const std::vector<AttribRow> attribs = AttributeRows();
    const std::vector<VertexRow> vertices = VertexRows();
    // 1: a primitive is open; 2: validation pending, which the entries leave alone.
    for (uint32_t mode : {1u, 2u}) {
        gc->BeginMode = mode;
        // Both dirty masks are set so that a validation run by any entry would show as a changed
        // value in the checks after the loops.
        gc->DirtyBits = 0x40;
        gc->TableDirtyBits = 0x2;
        for (const AttribRow& row : attribs) {
            // ResetCurrent leaves BeginMode, ErrorCode and the dirty bits alone, so one check at
            // the end of each mode covers all the calls made in it.
            ResetCurrent();
            row.call();
            ExpectStored(row);
        }
        for (const VertexRow& row : vertices) {
            ResetCurrent();
            row.call();
            EXPECT_EQ(VertexCalls.size(), 1u) << row.name;
        }
        const GLboolean flag = 0;
        // The two calls pass different flags, so the final 0 can only come from glEdgeFlagv.
        glEdgeFlag(1);
        glEdgeFlagv(&flag);
        EXPECT_EQ(gc->Attrib.Current.CurrentEdgeFlag, 0);
        EXPECT_EQ(gc->ErrorCode, 0u) << "mode " << mode;
        EXPECT_EQ(gc->BeginMode, mode);
        EXPECT_EQ(gc->DirtyBits, 0x40u);
        EXPECT_EQ(gc->TableDirtyBits, 0x2u);
    }
}

// --- clip tests -----------------------------------------------------------------------

const float NoWindow[3] = {-7.0f, -7.0f, -7.0f};  // what an outside vertex keeps

// One clip-space vertex with the expected outcome. The window values are compared only when the
// code is 0; otherwise the vertex must keep NoWindow.
struct ClipRow {
    const char* what;
    ClipTestProcType test;
    float clip[4];
    uint32_t code;
    float invw;
    float window[3];  // for code 0
};

// Window: x * invw * 320 + 6464, y * invw * -240 + 6384, z * invw * 0.5 + 0.5
// (the affine test without invw). All values are exact in float.
TEST_F(VertexEntries, FrustumAndAffineClipCodesWithInvWAndWindow) {
    // These are the floats next to 1 and -1 on the outer side. With the rows that lie exactly on a
    // plane they pin the comparison: a coordinate equal to w is inside, and one step further is
    // outside.
    const float above = std::nextafter(1.0f, 2.0f), below = std::nextafter(-1.0f, -2.0f);
    // Codes combine one bit per plane: x 3 > 2 gives 0x20000, y -3 < -2 gives 0x40000 and z 3 > 2
    // gives 0x200000, together 0x260000. With w = -1 the point 0 is both below -w and above w, so
    // all six bits are set. For the inside row (2, -2, 2, 2) the division gives (1, -1, 1), hence
    // the window x 320 + 6464 = 6784 and y 240 + 6384 = 6624.
    const ClipRow rows[] = {
        {"centre", ClipCheckFrustum, {0, 0, 0, 1}, 0, 1.0f, {6464, 6384, 0.5f}},
        {"on +x, -y, +z", ClipCheckFrustum, {2, -2, 2, 2}, 0, 0.5f, {6784, 6624, 1.0f}},
        {"on -x, +y, -z", ClipCheckFrustum, {-4, 4, -4, 4}, 0, 0.25f, {6144, 6144, 0.0f}},
        {"x just above w", ClipCheckFrustum, {above, 0, 0, 1}, 0x20000, 1.0f, {}},
        {"x just below -w", ClipCheckFrustum, {below, 0, 0, 1}, 0x10000, 1.0f, {}},
        {"y just below -w", ClipCheckFrustum, {0, below, 0, 1}, 0x40000, 1.0f, {}},
        {"y just above w", ClipCheckFrustum, {0, above, 0, 1}, 0x80000, 1.0f, {}},
        {"z below -w", ClipCheckFrustum, {0, 0, -1.5f, 1}, 0x100000, 1.0f, {}},
        {"z above w", ClipCheckFrustum, {0, 0, 1.5f, 1}, 0x200000, 1.0f, {}},
        {"+x, -y, +z at once", ClipCheckFrustum, {3, -3, 3, 2}, 0x260000, 0.5f, {}},
        {"small w", ClipCheckFrustum, {0.5f, 0, 0, 0.25f}, 0x20000, 4.0f, {}},
        {"negative w: outside every plane", ClipCheckFrustum, {0, 0, 0, -1}, 0x3F0000, -1.0f, {}},
        {"affine ignores z", ClipCheckAffine2D, {0.5f, -0.5f, 7, 1}, 0, 1.0f, {6624, 6504, 4.0f}},
        {"affine does not divide", ClipCheckAffine2D, {1, 1, 0, 2}, 0, 2.0f, {6784, 6144, 0.5f}},
        {"affine x above w", ClipCheckAffine2D, {1.5f, 0, -9, 1}, 0x20000, 1.0f, {}},
        {"affine y below -w", ClipCheckAffine2D, {0, -1.5f, 9, 1}, 0x40000, 1.0f, {}},
        {"affine on the corner", ClipCheckAffine2D, {-1, 1, 0, 1}, 0, 1.0f, {6144, 6144, 0.5f}},
    };
    for (const ClipRow& row : rows) {
        VertexRecord v{};
        for (int i = 0; i < 4; ++i) v.Clip[i] = row.clip[i];
        for (int i = 0; i < 3; ++i) v.Window[i] = NoWindow[i];
        v.InvW = Sentinel;
        // Starts with the size bits and 0x1 set, so the check below also shows that the test adds
        // 0x20 without disturbing flags already there.
        v.Flags = 0xc01;
        EXPECT_EQ(row.test(gc, &v), row.code) << row.what;
        // The code is returned, not stored; 0x20 is set either way.
        EXPECT_EQ(v.Flags, 0xc21u) << row.what;
        // Written for outside vertices too. The frustum test stores 1/w, 0.5 for w = 2, while the
        // affine test stores w itself, so its row with w = 2 expects 2.
        EXPECT_EQ(v.InvW, row.invw) << row.what;
        const float* want = row.code == 0 ? row.window : NoWindow;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v.Window[i], want[i]) << row.what << " window " << i;
    }
}

// The object point serves as the eye point because RecordComplete copies one to the other.
// objAfter shows whether the test rewrote the components that the vertex size leaves out.
struct UserPlaneRow {
    const char* what;
    ClipTestProcType test;
    uint32_t sizeFlags;
    float obj[4];  // the eye point too (identity modelview)
    float clip[4];
    // Bit i enables plane i, so 0x21 means planes 0 and 5.
    uint32_t enabled;
    // Plane i reports as 0x400000 << i: plane 2 gives 0x1000000, and planes 0 and 5 together give
    // 0x400000 + 0x8000000 = 0x8400000. The frustum bits lie below these, so both kinds can share
    // one code.
    uint32_t code;
    float objAfter[4];
};

TEST_F(VertexEntries, UserPlaneClipCodesOnEyeCoordinatesFromCompletion) {
    const float p[6][4] = {
        {0, 0, 0, 1},   // 0: w >= 0
        {-1, 0, 0, 0},  // 1: x <= 0
        {1, 0, 0, 0},   // 2: x >= 0
        {0, 0, -1, 0},  // 3: z <= 0
        {0, 0, 0, 0},   // 4: never outside
        {0, -1, 0, 0},  // 5: y <= 0
    };
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) planes[i][k] = p[i][k];
    // In the last row 0x9 enables planes 0 and 3. The raw point (0, 0, 7, -5) would lie at -5 and
    // -7, outside both; with z = 0 and w = 1 the distances are 1 and 0, so the code is 0. The
    // rewrite therefore has to happen before completion copies the point into the eye coordinates.
    const UserPlaneRow rows[] = {
        {"negative side of plane 2", ClipCheckUserPlanes, 0xc00, {-1, 0, 0, 1}, {0, 0, 0, 1}, 0x4, 0x1000000,
         {-1, 0, 0, 1}},
        {"distance 0 is inside", ClipCheckUserPlanes, 0xc00, {0, 0, 0, 1}, {0, 0, 0, 1}, 0x4, 0, {0, 0, 0, 1}},
        {"a disabled plane is not tested", ClipCheckUserPlanes, 0xc00, {-1, 0, 0, 1}, {0, 0, 0, 1}, 0x20, 0,
         {-1, 0, 0, 1}},
        {"planes 1 and 2, outside 1", ClipCheckUserPlanes, 0xc00, {0.5f, 0, 0, 1}, {0, 0, 0, 1}, 0x6, 0x800000,
         {0.5f, 0, 0, 1}},
        {"planes 0 and 5, outside both", ClipCheckUserPlanes, 0xc00, {0, 1, 0, -2}, {0, 0, 0, 1}, 0x21, 0x8400000,
         {0, 1, 0, -2}},
        {"frustum bit and plane bit", ClipCheckUserPlanes, 0xc00, {-1, 0, 0, 1}, {2, 0, 0, 1}, 0x4, 0x1020000,
         {-1, 0, 0, 1}},
        {"inside every plane, all enabled", ClipCheckUserPlanes, 0xc00, {0, 0, 0, 1}, {0, 0, 0, 2}, 0x3F, 0,
         {0, 0, 0, 1}},
        {"four coordinates keep w", ClipCheckUserPlanes, 0xc00, {0, 0, 0, -5}, {0, 0, 0, 1}, 0x1, 0x400000,
         {0, 0, 0, -5}},
        {"three coordinates: w = 1 first", ClipCheckUserPlanes3, 0x800, {0, 0, 0, -5}, {0, 0, 0, 1}, 0x1, 0,
         {0, 0, 0, 1}},
        {"two coordinates: z = 0, w = 1 first", ClipCheckUserPlanes2, 0x400, {0, 0, 7, -5}, {0, 0, 0, 1}, 0x9, 0,
         {0, 0, 0, 1}},
    };
    for (const UserPlaneRow& row : rows) {
        CompleteCalls.clear();
        gc->Attrib.Enable.ClipPlaneEnableFlags = row.enabled;
        VertexRecord v{};
        for (int i = 0; i < 4; ++i) {
            v.Obj[i] = row.obj[i];
            v.Clip[i] = row.clip[i];
        }
        for (int i = 0; i < 3; ++i) v.Window[i] = NoWindow[i];
        v.Flags = row.sizeFlags;
        EXPECT_EQ(row.test(gc, &v), row.code) << row.what;
        ASSERT_EQ(CompleteCalls.size(), 1u) << row.what;
        // The size bits pick the completion procedure: 0xc00 >> 10 is 3, the slot for four
        // coordinates.
        EXPECT_EQ(CompleteCalls[0].slot, row.sizeFlags >> 10) << row.what;
        // Only the eye coordinates are requested, so no colour, fog or texture work is done for a
        // vertex that may yet be clipped.
        EXPECT_EQ(CompleteCalls[0].needs, 0x10u) << row.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v.Obj[i], row.objAfter[i]) << row.what << " obj " << i;
        EXPECT_EQ(v.Flags, row.sizeFlags | 0x30) << row.what;
        EXPECT_EQ(v.InvW, 1.0f / row.clip[3]) << row.what;
        // The rows with code 0 have clip x, y and z of 0, so they land on the viewport centre
        // whatever their w is.
        const float centre[3] = {6464, 6384, 0.5f};
        const float* want = row.code == 0 ? centre : NoWindow;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v.Window[i], want[i]) << row.what << " window " << i;
    }
}

TEST_F(VertexEntries, UserPlaneTestUsesEyeCoordinatesAsTheyAreWhenCompletionIsAbsent) {
    planes[2][0] = 1.0f;  // x >= 0
    gc->Attrib.Enable.ClipPlaneEnableFlags = 0x4;
    // The do-nothing procedure leaves the eye coordinates as the test sets them, where
    // RecordComplete would overwrite them with the object point.
    gc->Procs.CompleteVertexProc[3] = NopAs<CompleteVertexProcType>();
    VertexRecord v{};
    // The two points lie on opposite sides of the plane: x is 5 for the object point and -1 for
    // the eye point. A non-zero code therefore proves that the eye coordinates were used.
    const float obj[4] = {5, 0, 0, 1}, eye[4] = {-1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        v.Obj[i] = obj[i];
        v.Eye[i] = eye[i];
    }
    // With the other clip components at 0, w = 1 puts the vertex inside the frustum, so the code
    // holds the plane's bit alone.
    v.Clip[3] = 1.0f;
    // 0x10 marks the eye coordinates as already present; the clip test then adds 0x20, which gives
    // the 0xc30 checked below.
    v.Flags = 0xc10;
    EXPECT_EQ(ClipCheckUserPlanes(gc, &v), 0x1000000u);
    EXPECT_TRUE(CompleteCalls.empty());
    EXPECT_EQ(v.Flags, 0xc30u);
}

}  // namespace
