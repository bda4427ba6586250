// The capability switches, the client-array switches, glPolygonOffset and
// the cull-vertex parameters: which bit each name moves, the marks and
// procedures each switch makes, and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "context/dispatch.h"
#include "context/float_bits.h"
#include "frame/thread_state.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

extern "C" {
// Runs each switch entry on a zeroed context and compares the enable words, dirty marks, error
// code and procedure calls it leaves with a table of expected values. The fixture's procedure
// slots only record that they ran, so the tests see both whether and in which order a switch calls
// them. ClearMarks separates one measured call from the next and leaves the enable words alone, so
// state carries over between calls within a test. BeginMode matters throughout: 0 is idle, 1 is
// inside glBegin, where the entries refuse, and 2 is what a successful change leaves behind to ask
// for validation.
void STDCALL glEnable(GLenum);
void STDCALL glDisable(GLenum);
GLboolean STDCALL glIsEnabled(GLenum);
void STDCALL glEnableClientState(GLenum);
void STDCALL glDisableClientState(GLenum);
void STDCALL glPolygonOffset(GLfloat, GLfloat);
void STDCALL glCullParameterfvSGI(GLenum, GLfloat*);
void STDCALL glCullParameterdvSGI(GLenum, GLdouble*);
}

namespace {

// Counted apart from Calls, because a flush is expected even where a switch runs no other
// procedure.
int Flushes = 0;
std::vector<std::string> Calls;  // the procedure slots run, in order

// The enable words, in the order of EnableAttribs.
enum Word { Flags, Tex, Light, Clip, Map1, Map2, WordCount };

// Copies the six words into an array, so that a test can walk over all of them and prove that the
// five it did not address stayed as they were.
uint32_t ReadWord(const EnableAttribs& e, Word w) {
    const uint32_t words[WordCount] = {e.EnableFlags,          e.TexEnableFlags,  e.LightEnableFlags,
                                       e.ClipPlaneEnableFlags, e.Map1EnableFlags, e.Map2EnableFlags};
    return words[w];
}

class Enables : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // Tells the entries where to find the current context. It must follow from the same slot
        // that TlsSetValue fills: slot 3, for example, gives 0x88 + 12 = 0x94.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // Zeroed memory makes every capability start switched off, with no error and no mark
        // pending.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        // glEnable hands the array names on through the block in force.
        gc->Dispatch = ImmediateDispatchTable;
        ContextProcs& p = gc->Procs;
        p.FlushProc = [](GLContext*) { ++Flushes; };
        p.ColorMaterialPicker = [](GLContext*) { Calls.push_back("picker"); };
        p.ColorChangedProc = [](GLContext*) { Calls.push_back("color"); };
        p.ComputeClipBoxProc = [](GLContext*) { Calls.push_back("clipbox"); };
        // The one slot here that returns a value; it reports 1 as its result.
        p.ScissorChangedProc = [](GLContext*) -> int32_t {
            Calls.push_back("scissor");
            return 1;
        };
        TlsSetValue(slot, gc);
        ClearMarks();
    }
    void TearDown() override {
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    // Resets the marks, the error and the recorders, but not the enable words or client arrays.
    // BeginMode goes back to 0 as well, so a 2 seen afterwards was written by the call under test.
    void ClearMarks() {
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        gc->TableDirtyBits = 0;
        gc->Hw.HwDirty0 = gc->Hw.HwDirty1 = gc->Hw.HwDirty2 = 0;
        gc->ErrorCode = 0;
        Flushes = 0;
        Calls.clear();
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
};

// --- The capabilities -----------------------------------------------------------

struct SwitchMarks {
    // Expected HwDirty0 and HwDirty1 after the call. HwDirty2 has no field, because the test
    // expects 0 for all capabilities.
    uint8_t hw0, hw1;
    uint32_t dirty;
    std::vector<std::string> calls;
};

// One capability with the word and bit it moves. On and off carry separate marks because some
// pairs differ: GL_COLOR_MATERIAL runs the colour procedure when switched on only, and
// GL_LINE_SMOOTH marks HwDirty0 when switched on only.
struct CapabilityCase {
    GLenum cap;
    Word word;
    uint32_t bit;
    SwitchMarks on, off;
};

std::vector<CapabilityCase> CapabilityCases() {
    const SwitchMarks plain{0, 0, 0x1, {}};
    const SwitchMarks colorBuffer{0x80, 0, 0x1, {}};
    const SwitchMarks lighting{0, 0, 0x20, {"picker", "color"}};
    const SwitchMarks scissor{0, 0x18, 0x101, {"clipbox", "scissor"}};
    std::vector<CapabilityCase> cases = {
        {GL_ALPHA_TEST, Flags, 0x1, {0x80, 0, 0x81, {}}, {0x80, 0, 0x81, {}}},
        {GL_BLEND, Flags, 0x2, colorBuffer, colorBuffer},
        {GL_INDEX_LOGIC_OP, Flags, 0x4, plain, plain},
        {GL_DITHER, Flags, 0x8, colorBuffer, colorBuffer},
        {GL_DEPTH_TEST, Flags, 0x10, {0, 0x01, 0x81, {}}, {0, 0x01, 0x81, {}}},
        {GL_FOG, Flags, 0x20, {0x60, 0, 0x1, {}}, {0x60, 0, 0x1, {}}},
        {GL_LIGHTING, Flags, 0x40, lighting, lighting},
        {GL_COLOR_MATERIAL, Flags, 0x80, lighting, {0, 0, 0x20, {"picker"}}},
        {GL_LINE_STIPPLE, Flags, 0x100, {0, 0, 0x2, {}}, {0, 0, 0x2, {}}},
        {GL_LINE_SMOOTH, Flags, 0x200, colorBuffer, plain},
        {GL_POINT_SMOOTH, Flags, 0x400, plain, plain},
        {GL_POLYGON_SMOOTH, Flags, 0x800, plain, plain},
        {GL_CULL_FACE, Flags, 0x1000, {0, 0, 0x4, {}}, {0, 0, 0x4, {}}},
        {GL_POLYGON_STIPPLE, Flags, 0x2000, {0, 0, 0x4, {}}, {0, 0, 0x4, {}}},
        {GL_SCISSOR_TEST, Flags, 0x4000, scissor, scissor},
        {GL_STENCIL_TEST, Flags, 0x8000, plain, plain},
        {GL_NORMALIZE, Flags, 0x10000, plain, plain},
        {GL_AUTO_NORMAL, Flags, 0x20000, plain, plain},
        {GL_POLYGON_OFFSET_POINT, Flags, 0x40000, {0, 0, 0x9, {}}, {0, 0, 0x9, {}}},
        {GL_POLYGON_OFFSET_LINE, Flags, 0x80000, {0, 0, 0x3, {}}, {0, 0, 0x3, {}}},
        {GL_POLYGON_OFFSET_FILL, Flags, 0x100000, {0, 0, 0x5, {}}, {0, 0, 0x5, {}}},
        {GL_COLOR_LOGIC_OP, Flags, 0x200000, plain, plain},
        {GL_INDEX_MATERIAL_EXT, Flags, 0x400000, plain, plain},
        {GL_INDEX_TEST_EXT, Flags, 0x800000, plain, plain},
        {GL_CULL_VERTEX_EXT, Flags, 0x1000000, plain, plain},
        {GL_TEXTURE_1D, Tex, 0x1, plain, plain},
        {GL_TEXTURE_2D, Tex, 0x2, {0x93, 0, 0x1, {}}, {0x80, 0, 0x1, {}}},
        {GL_SHARED_TEXTURE_PALETTE_EXT, Tex, 0x40, {0x04, 0, 0x1, {}}, {0x04, 0, 0x1, {}}},
    };
    // The four texture generation bits sit between the 2D bit and the shared palette bit: 0x4,
    // 0x8, 0x10 and 0x20.
    for (uint32_t i = 0; i < 4; ++i) cases.push_back({GL_TEXTURE_GEN_S + i, Tex, 0x4u << i, plain, plain});
    for (uint32_t i = 0; i < 8; ++i)
        cases.push_back({GL_LIGHT0 + i, Light, 1u << i, {0, 0, 0x20, {}}, {0, 0, 0x20, {}}});
    for (uint32_t i = 0; i < 6; ++i) cases.push_back({GL_CLIP_PLANE0 + i, Clip, 1u << i, plain, plain});
    // The 1-D and 2-D maps use the same bit numbers, each in its own word, so a mix-up of the two
    // words shows as a change in the wrong one.
    for (uint32_t i = 0; i < 9; ++i) {
        cases.push_back({GL_MAP1_COLOR_4 + i, Map1, 1u << i, plain, plain});
        cases.push_back({GL_MAP2_COLOR_4 + i, Map2, 1u << i, plain, plain});
    }
    return cases;
}

TEST_F(Enables, EveryCapabilityMovesItsOwnBitAndMakesItsMarks) {
    const std::vector<CapabilityCase> cases = CapabilityCases();
    // 25 in the flags word, 7 for textures, 8 lights, 6 clip planes and 2 x 9 maps, 64 in all. The
    // sum guards against a row lost from the table.
    ASSERT_EQ(cases.size(), 25u + 7u + 8u + 6u + 18u);
    for (const CapabilityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "capability 0x" << std::hex << c.cap);
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "glEnable" : "glDisable");
            // A copy, not a reference, as the call changes the original.
            const EnableAttribs before = gc->Attrib.Enable;
            ClearMarks();
            on ? glEnable(c.cap) : glDisable(c.cap);
            const SwitchMarks& m = on ? c.on : c.off;
            for (int w = 0; w < WordCount; ++w) {
                const uint32_t moved = (w == c.word) ? c.bit : 0;
                // Only the named word gets a non-zero moved value. For GL_FOG, bit 0x20 is added
                // on enabling and masked out on disabling, while the other five words must equal
                // their earlier values.
                const uint32_t expected = on ? ReadWord(before, Word(w)) | moved : ReadWord(before, Word(w)) & ~moved;
                EXPECT_EQ(ReadWord(gc->Attrib.Enable, Word(w)), expected) << "word " << w;
            }
            EXPECT_EQ(gc->ErrorCode, 0u);
            EXPECT_EQ(Flushes, 1);
            EXPECT_EQ(gc->Hw.HwDirty0, m.hw0);
            EXPECT_EQ(gc->Hw.HwDirty1, m.hw1);
            EXPECT_EQ(gc->Hw.HwDirty2, 0);
            EXPECT_EQ(gc->DirtyBits, m.dirty);
            EXPECT_EQ(gc->TableDirtyBits, 0u);
            // The change leaves 2, which asks for validation before the next drawing.
            EXPECT_EQ(gc->BeginMode, 2u);
            EXPECT_EQ(Calls, m.calls);
            EXPECT_EQ(glIsEnabled(c.cap), on ? 1 : 0);
        }
    }
}

TEST_F(Enables, SwitchingToTheValueAlreadySet) {
    struct Case {
        GLenum cap;
        bool on;
        // Zero stands for an early return; BeginMode is then expected to stay 0. A non-zero value
        // means that the switch does its work again although the bit does not move.
        uint32_t dirty;  // 0: nothing at all, BeginMode untouched
        uint8_t hw1;
        std::vector<std::string> calls;
    } cases[] = {
        {GL_CULL_FACE, true, 0, 0, {}},
        {GL_CULL_FACE, false, 0, 0, {}},
        {GL_SCISSOR_TEST, true, 0, 0, {}},
        // The clip box is recomputed even when the test was already off.
        {GL_SCISSOR_TEST, false, 0x101, 0x18, {"clipbox", "scissor"}},
        {GL_BLEND, true, 0x1, 0, {}},
        {GL_LIGHTING, false, 0x20, 0, {"picker", "color"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capability 0x" << std::hex << c.cap << (c.on ? " on" : " off"));
        // This first call only brings the capability to the wanted state. The marks are then
        // cleared, and the same call below is the one measured.
        c.on ? glEnable(c.cap) : glDisable(c.cap);
        ClearMarks();
        c.on ? glEnable(c.cap) : glDisable(c.cap);
        EXPECT_EQ(glIsEnabled(c.cap), c.on ? 1 : 0);
        // One flush even for a switch that does nothing, so the flush precedes the comparison with
        // the old value. glIsEnabled has run by now too and added none.
        EXPECT_EQ(Flushes, 1);
        EXPECT_EQ(gc->DirtyBits, c.dirty);
        EXPECT_EQ(gc->Hw.HwDirty1, c.hw1);
        EXPECT_EQ(gc->BeginMode, c.dirty ? 2u : 0u);
        EXPECT_EQ(Calls, c.calls);
    }
}

// Tries the names just before and after each range, since a range test that is off by one would
// reach a neighbouring bit. A refusal must leave the words, the marks and BeginMode as they were.
TEST_F(Enables, NamesOutsideTheTablesAreRefused) {
    const GLenum names[] = {
        0,
        GL_LIGHT0 + 8,
        GL_LIGHT0 - 1,
        GL_CLIP_PLANE0 + 6,
        GL_MAP1_COLOR_4 + 9,
        GL_MAP2_COLOR_4 + 9,
        GL_TEXTURE_GEN_S + 4,
        GL_VERTEX_ARRAY - 1,
        GL_EDGE_FLAG_ARRAY + 1,
        GL_CULL_VERTEX_EYE_POSITION_EXT,
        GL_PROXY_TEXTURE_2D,
        0xFFFFFFFFu,
        GL_LIGHT0 + 0x100000u,  // a far name whose low bits look like a light
    };
    // Mixed patterns of set and clear bits, so that a bit wrongly set and a bit wrongly cleared
    // both show in the memcmp below.
    gc->Attrib.Enable = {0x0F0F0F0F, 0x55, 0xAA, 0x15, 0x1F0, 0x10F};
    const EnableAttribs before = gc->Attrib.Enable;
    for (GLenum name : names) {
        SCOPED_TRACE(testing::Message() << "name 0x" << std::hex << name);
        ClearMarks();
        glEnable(name);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM));
        EXPECT_EQ(Flushes, 1);  // the flush comes before the name is looked at
        gc->ErrorCode = 0;
        glDisable(name);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM));
        gc->ErrorCode = 0;
        // An unknown name reads as 0, and the error is what tells it apart from a capability that
        // is off.
        EXPECT_EQ(glIsEnabled(name), 0);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM));
        EXPECT_EQ(std::memcmp(&gc->Attrib.Enable, &before, sizeof before), 0);
        EXPECT_EQ(gc->ClientArrays.ClientStateEnables, 0u);
        EXPECT_EQ(gc->DirtyBits, 0u);
        EXPECT_EQ(gc->BeginMode, 0u);
        EXPECT_TRUE(Calls.empty());
    }
    ClearMarks();
    // GL_LIGHTING is a valid capability but not an array, so the client-state entries must refuse
    // it as well.
    for (GLenum name : {static_cast<GLenum>(GL_LIGHTING), static_cast<GLenum>(GL_VERTEX_ARRAY - 1),
                        static_cast<GLenum>(GL_EDGE_FLAG_ARRAY + 1)}) {
        glEnableClientState(name);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM)) << name;
        gc->ErrorCode = 0;
        glDisableClientState(name);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM)) << name;
        gc->ErrorCode = 0;
    }
    EXPECT_EQ(gc->ClientArrays.ClientStateEnables, 0u);
    EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, 0u);
    EXPECT_EQ(gc->DirtyBits, 0u);
}

// Runs all entries with BeginMode at 1. Each must raise GL_INVALID_OPERATION before it flushes or
// writes, which the unchanged values and the zero flush count at the end confirm together.
TEST_F(Enables, InsideBeginEveryEntryRefusesAndChangesNothing) {
    gc->Attrib.Enable.EnableFlags = 0x8;  // dithering
    gc->Attrib.Polygon.PolygonOffsetFactor = 3.0f;
    gc->BeginMode = 1;
    GLfloat position[4] = {1, 2, 3, 4};
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; the float position is handed in
        // as an argument for the one case that needs it.
        void (*call)(GLfloat* position);
    } calls[] = {
        {"glEnable", [](GLfloat*) { glEnable(GL_BLEND); }},
        {"glDisable", [](GLfloat*) { glDisable(GL_DITHER); }},
        {"glEnable of an array", [](GLfloat*) { glEnable(GL_VERTEX_ARRAY); }},
        {"glEnableClientState", [](GLfloat*) { glEnableClientState(GL_COLOR_ARRAY); }},
        {"glDisableClientState", [](GLfloat*) { glDisableClientState(GL_COLOR_ARRAY); }},
        {"glPolygonOffset", [](GLfloat*) { glPolygonOffset(1.0f, 2.0f); }},
        {"glCullParameterfvSGI", [](GLfloat* p) { glCullParameterfvSGI(GL_CULL_VERTEX_OBJECT_POSITION_EXT, p); }},
        {"glCullParameterdvSGI",
         [](GLfloat*) {
             GLdouble d[4] = {1, 2, 3, 4};
             glCullParameterdvSGI(GL_CULL_VERTEX_EYE_POSITION_EXT, d);
         }},
    };
    for (const auto& c : calls) {
        gc->ErrorCode = 0;
        c.call(position);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION)) << c.name;
    }
    gc->ErrorCode = 0;
    EXPECT_EQ(glIsEnabled(GL_DITHER), 0);  // enabled, but not readable here
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    // Sets the whole vertex group, yet the answer must be 0: array names are refused inside
    // glBegin just like the others.
    gc->ClientArrays.ClientStateEnables = 0xFF;
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), 0);

    EXPECT_EQ(gc->Attrib.Enable.EnableFlags, 0x8u);
    EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, 0u);
    EXPECT_EQ(gc->Attrib.Polygon.PolygonOffsetFactor, 3.0f);
    // Still zero although the call passed a position starting with 1, so nothing was copied before
    // the refusal.
    EXPECT_EQ(gc->Attrib.CullVertex.ObjectPosition[0], 0.0f);
    EXPECT_EQ(gc->Attrib.CullVertex.EyePosition[0], 0.0f);
    EXPECT_EQ(gc->BeginMode, 1u);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_EQ(Flushes, 0);
    EXPECT_TRUE(Calls.empty());
}

// --- The client arrays ------------------------------------------------------------

struct ArrayCase {
    GLenum array;
    // An array owns a group of several bits here, while it has one bit in EnabledArrayMask; both
    // must move together.
    uint32_t group;    // in ClientStateEnables
    uint32_t maskBit;  // in EnabledArrayMask
};

const ArrayCase ArrayCases[] = {
    {GL_VERTEX_ARRAY, 0x000000FF, 0x20},        {GL_NORMAL_ARRAY, 0x00000F00, 0x01},
    {GL_COLOR_ARRAY, 0x000FF000, 0x02},         {GL_INDEX_ARRAY, 0xF0000000, 0x08},
    {GL_TEXTURE_COORD_ARRAY, 0x07F00000, 0x04}, {GL_EDGE_FLAG_ARRAY, 0x08000000, 0x10},
};

// Each array is switched on and off again before the next, so the words can be compared with one
// group and one mask bit exactly.
TEST_F(Enables, ClientArraysSwitchTheirWholeGroupAndTheirMaskBit) {
    // Through glEnableClientState, and through glEnable, which hands the name on.
    const struct {
        const char* how;
        void (*enable)(GLenum);
        void (*disable)(GLenum);
    } ways[] = {
        {"client state", [](GLenum a) { glEnableClientState(a); }, [](GLenum a) { glDisableClientState(a); }},
        {"glEnable", [](GLenum a) { glEnable(a); }, [](GLenum a) { glDisable(a); }},
    };
    for (const auto& way : ways) {
        for (const ArrayCase& c : ArrayCases) {
            SCOPED_TRACE(testing::Message() << way.how << " 0x" << std::hex << c.array);
            ClearMarks();
            way.enable(c.array);
            EXPECT_EQ(gc->ErrorCode, 0u);
            EXPECT_EQ(gc->ClientArrays.ClientStateEnables, c.group);
            EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, c.maskBit);
            EXPECT_EQ(gc->DirtyBits, 0x200u);
            EXPECT_EQ(gc->BeginMode, 2u);
            // At least one, not exactly one: on the glEnable path a second entry runs after the
            // name is handed on, and it may flush too.
            EXPECT_GE(Flushes, 1);
            EXPECT_EQ(glIsEnabled(c.array), 1);
            EXPECT_EQ(gc->Attrib.Enable.EnableFlags, 0u);  // no capability bit moved
            ClearMarks();
            way.disable(c.array);
            EXPECT_EQ(gc->ClientArrays.ClientStateEnables, 0u);
            EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, 0u);
            EXPECT_EQ(gc->DirtyBits, 0x200u);
            EXPECT_EQ(glIsEnabled(c.array), 0);
        }
    }
    // The six groups cover the word, the mask bits the low six bits.
    for (const ArrayCase& c : ArrayCases) glEnableClientState(c.array);
    // All six groups joined give all 32 bits, so no two arrays can have left a gap: 0xFF, 0xF00,
    // 0xFF000, 0x07F00000, 0x08000000 and 0xF0000000.
    EXPECT_EQ(gc->ClientArrays.ClientStateEnables, 0xFFFFFFFFu);
    EXPECT_EQ(gc->ClientArrays.EnabledArrayMask, 0x3Fu);
}

TEST_F(Enables, AnArrayIsEnabledWhenAnyBitOfItsGroupIs) {
    for (const ArrayCase& c : ArrayCases) {
        // Isolates the lowest set bit: for the colour group 0xFF000 this is 0x1000.
        const uint32_t lowest = c.group & (0u - c.group);
        // The highest set bit: 0xFF000 has 12 leading zeros, so the shift is 31 - 12 = 19 and the
        // result 0x80000. The count is undefined for zero, and no group is zero.
        const uint32_t highest = 1u << (31 - __builtin_clz(c.group));
        for (uint32_t bits : {lowest, highest}) {
            gc->ClientArrays.ClientStateEnables = bits;
            EXPECT_EQ(glIsEnabled(c.array), 1) << std::hex << c.array << " " << bits;
            // All the other groups are on, so a test that used too wide a mask would wrongly
            // answer 1.
            gc->ClientArrays.ClientStateEnables = ~c.group;
            EXPECT_EQ(glIsEnabled(c.array), 0) << std::hex << c.array;
        }
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
}

// --- Polygon offset and cull-vertex parameters ------------------------------------

TEST_F(Enables, PolygonOffsetStoresBothValuesAsPassed) {
    const float values[][2] = {
        {1.5f, -2.0f},
        {-0.0f, 1e30f},
        {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()},
    };
    for (const auto& v : values) {
        ClearMarks();
        glPolygonOffset(v[0], v[1]);
        // Compared as bits, because -0.0 equals 0.0 and a NaN does not equal itself; a plain
        // comparison would miss a lost sign and fail on a correctly kept NaN.
        EXPECT_EQ(Bits(gc->Attrib.Polygon.PolygonOffsetFactor), Bits(v[0]));
        EXPECT_EQ(Bits(gc->Attrib.Polygon.PolygonOffsetUnits), Bits(v[1]));
        EXPECT_EQ(gc->DirtyBits, 0x4u);
        EXPECT_EQ(gc->BeginMode, 2u);
        EXPECT_EQ(Flushes, 1);
        EXPECT_EQ(gc->ErrorCode, 0u);
    }
}

TEST_F(Enables, CullParametersSetThePositionTheyNameAndWhichOneWasGiven) {
    CullVertexState& cull = gc->Attrib.CullVertex;
    GLfloat eye[4] = {1, 2, 3, 4};
    glCullParameterfvSGI(GL_CULL_VERTEX_EYE_POSITION_EXT, eye);
    EXPECT_EQ(cull.EyePosition[0], 1.0f);
    EXPECT_EQ(cull.EyePosition[3], 4.0f);
    EXPECT_EQ(cull.ObjectPositionGiven, 0);
    EXPECT_EQ(gc->DirtyBits, 0x1u);
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(Flushes, 1);

    ClearMarks();
    // 1e300 is past the float range and becomes infinity when narrowed, while 0.1 rounds to the
    // nearest float.
    GLdouble object[4] = {0.1, -2.5, 1e300, 7.0};
    glCullParameterdvSGI(GL_CULL_VERTEX_OBJECT_POSITION_EXT, object);
    EXPECT_EQ(cull.ObjectPosition[0], static_cast<float>(0.1));
    EXPECT_EQ(cull.ObjectPosition[1], -2.5f);
    EXPECT_EQ(cull.ObjectPosition[2], std::numeric_limits<float>::infinity());
    EXPECT_EQ(cull.ObjectPosition[3], 7.0f);
    EXPECT_EQ(cull.ObjectPositionGiven, 1);
    EXPECT_EQ(cull.EyePosition[1], 2.0f);  // the other position stays
    EXPECT_EQ(gc->DirtyBits, 0x1u);

    // Setting the eye position again must clear the flag that the object position raised: the
    // latest call decides, not whether an object position was ever given.
    glCullParameterfvSGI(GL_CULL_VERTEX_EYE_POSITION_EXT, eye);
    EXPECT_EQ(cull.ObjectPositionGiven, 0);
    EXPECT_EQ(gc->ErrorCode, 0u);
}

TEST_F(Enables, UnknownCullParametersAreRefused) {
    GLfloat f[4] = {9, 9, 9, 9};
    GLdouble d[4] = {9, 9, 9, 9};
    // GL_CULL_VERTEX_EXT is a valid capability for glEnable but names no parameter.
    for (GLenum pname : {0u, static_cast<GLenum>(GL_CULL_VERTEX_EXT), 0x81ADu}) {
        ClearMarks();
        glCullParameterfvSGI(pname, f);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM)) << pname;
        EXPECT_EQ(Flushes, 1);  // the flush comes first
        gc->ErrorCode = 0;
        glCullParameterdvSGI(pname, d);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM)) << pname;
        EXPECT_EQ(gc->DirtyBits, 0u);
        EXPECT_EQ(gc->BeginMode, 0u);
    }
    // The double form tests its name before the glBegin test.
    ClearMarks();
    gc->BeginMode = 1;
    glCullParameterdvSGI(0, d);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM));
    gc->ErrorCode = 0;
    // The float form looks at BeginMode first, so the same bad name gives a different error here
    // than in the double form above.
    glCullParameterfvSGI(0, f);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    const CullVertexState& cull = gc->Attrib.CullVertex;
    EXPECT_EQ(cull.EyePosition[0], 0.0f);
    EXPECT_EQ(cull.ObjectPosition[0], 0.0f);
    // Neither form flushes when it refuses inside glBegin.
    EXPECT_EQ(Flushes, 0);
}

}  // namespace
