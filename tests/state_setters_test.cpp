// The state-setting entries of the raster, fragment, buffer and primitive
// state: what each stores and marks, where it flushes, what it refuses and
// in which order, and the polygon stipple's unpacking from client memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "context/float_bits.h"
#include "frame/thread_state.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/client_images.h"

namespace {

// The clamp tests compare bit patterns, so the sign of a NaN matters: NaN as declared here has its
// sign bit clear and sorts above infinity, while the tests write -NaN to get one that sorts with
// the negative values.
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// What the pipeline could see when it was asked to flush or to rebuild the
// stipple words.
struct Snapshot {
    // Holds a raw byte copy, padding included, because FirstDifference compares every byte of the
    // struct and not just its named fields.
    AttribState Attrib;
    uint32_t BeginMode, DirtyBits, TableDirtyBits, HwDirtyWord;
};
// Recorded at file level because the hooks and the case tables hold lambdas without captures,
// which cannot reach the fixture. SetUp empties both lists, and tests that loop over cases clear
// Flushes again for each case.
std::vector<Snapshot> Flushes;
std::vector<Snapshot> StippleConversions;

// Copies the context as it stands at the moment of the call. When a hook calls it in the middle of
// an entry, the copy shows which stores and marks had already been made, and that is how the tests
// check order.
Snapshot Take(const GLContext* gc) {
    Snapshot s;
    std::memcpy(&s.Attrib, &gc->Attrib, sizeof s.Attrib);
    s.BeginMode = gc->BeginMode;
    s.DirtyBits = gc->DirtyBits;
    s.TableDirtyBits = gc->TableDirtyBits;
    s.HwDirtyWord = gc->Hw.HwDirtyWord;
    return s;
}

// Offset of the first differing byte, or -1: says where a stray store went.
long FirstDifference(const AttribState& a, const AttribState& b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    // Works on bytes so that a store to a neighbouring field, or one that is too wide, shows up by
    // its offset even if no expectation names that field.
    for (size_t i = 0; i < sizeof(AttribState); ++i)
        if (pa[i] != pb[i]) return static_cast<long>(i);
    return -1;
}

// Marks present before every call, so that the entries are seen to OR
// theirs in and the untouched ones to stay.
constexpr uint32_t SeedDirty = 0x10000, SeedTableDirty = 0x10000;
// Each seed bit lies outside the bits that StoreCases expects in the same byte or word. DepthFunc,
// for example, must turn HwDirty1 from 0x80 into 0x81; a plain assignment would leave 0x01 and
// fail.
constexpr uint8_t SeedHw0 = 0x01, SeedHw1 = 0x80, SeedHw2 = 0x01;

// Filled by SetUp and kept at file level so that the PolygonStipple row of StoreCases can name it
// without a capture.
uint8_t StipplePattern[128];

// Gives each test a private context, reached by the entries through a thread-local slot as they
// take no context argument. A typical test resets the marks, takes a snapshot, calls one entry,
// then compares the attributes byte by byte and the marks bit by bit. The flush hook adds a second
// snapshot from inside the call.
class StateSetters : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset is derived from the slot just allocated, so it has to be set again for every
        // test: TlsAlloc may return a different slot each time. Consecutive slots lie 4 bytes
        // apart, the size of a 32-bit pointer.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // Zeroed memory leaves all hooks null until they are set. Only FlushProc is installed
        // here, so glPolygonStipple runs with a null ConvertStippleProc except in the one test
        // that supplies it.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        // The hook only records. It changes nothing in the context, so whatever differs after a
        // call was done by the entry itself.
        gc->Procs.FlushProc = [](GLContext* c) { Flushes.push_back(Take(c)); };
        Flushes.clear();
        StippleConversions.clear();
        ContextConstants& k = gc->Constants;
        // Points and lines start with the same range and step, which lets one table of sizes serve
        // both. The size test later changes them separately to show that each entry reads its own.
        k.PointSizeRange[0] = k.LineWidthRange[0] = 0.5f;
        k.PointSizeRange[1] = k.LineWidthRange[1] = 10.0f;
        k.PointSizeGranularity = k.LineWidthGranularity = 0.125f;
        gc->Visual.DoubleBuffered = 1;
        gc->Visual.StencilBits = 8;
        gc->Visual.AuxBuffers = 0;
        gc->FrontBuffer.RedMax = 255;  // the index mask

        // A state where every byte is known, so any stray store shows.
        std::memset(&gc->Attrib, 0x5A, sizeof gc->Attrib);
        // The fill pattern would make huge row lengths and skips, and glPolygonStipple would then
        // read far outside StipplePattern. These values describe tightly packed rows of 4 bytes,
        // most significant bit first.
        gc->Attrib.Pixel.Unpack = {0, 0, 0, 0, 0, 4};
        // Cleared because the scissor flag changes what glDrawBuffer marks: 0x1C in HwDirty1 with
        // the test on, 0x04 with it off. The case that needs the flag turns it on in its setup.
        gc->Attrib.Enable.EnableFlags = 0;
        gc->Attrib.Color.DrawBuffer = gc->Attrib.Color.DrawBufferRequested = GL_BACK;
        ResetMarks();
        for (int i = 0; i < 128; ++i) StipplePattern[i] = static_cast<uint8_t>(i * 37 + 11);
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        // The slot is emptied before the context is freed, so it never holds a dangling pointer,
        // and the slot itself is released last.
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    // Resets only the error, the begin mode and the dirty marks. Attributes, visual, constants and
    // the recorded flushes carry over, so a loop that changes those has to restore them itself.
    void ResetMarks() {
        // The tests meet three values here: 0 when idle, 1 inside glBegin, and 2 once an entry has
        // accepted a change and asked for validation.
        gc->BeginMode = 0;
        gc->ErrorCode = 0;
        gc->DirtyBits = SeedDirty;
        gc->TableDirtyBits = SeedTableDirty;
        // The whole word is cleared before the single bytes are seeded, so that clearing it cannot
        // wipe out a seed.
        gc->Hw.HwDirtyWord = 0;
        gc->Hw.HwDirty0 = SeedHw0;
        gc->Hw.HwDirty1 = SeedHw1;
        gc->Hw.HwDirty2 = SeedHw2;
    }
    // Nothing of the GL state nor of the marks moved since before.
    void ExpectUnchanged(const Snapshot& before) {
        // The error code and the number of flushes are left to the caller, because a refused call
        // does set an error and may have flushed before it failed.
        EXPECT_EQ(FirstDifference(before.Attrib, gc->Attrib), -1);
        EXPECT_EQ(gc->BeginMode, before.BeginMode);
        EXPECT_EQ(gc->DirtyBits, before.DirtyBits);
        EXPECT_EQ(gc->TableDirtyBits, before.TableDirtyBits);
        EXPECT_EQ(gc->Hw.HwDirtyWord, before.HwDirtyWord);
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
};

// --- What every entry stores and marks ------------------------------------------

struct StoreCase {
    const char* name;
    // Runs before the snapshot is taken, so what it changes counts as the starting state and not
    // as a store made by the entry.
    void (*setup)(GLContext*);  // may be null
    void (*call)();
    // Receives a copy of the state from before the call. Fields it does not write must keep their
    // old bytes, so leaving out a store or adding one too many both make the comparison fail.
    void (*expect)(AttribState&);  // applies the stores the call must make
    bool flushes;
    // Bits the entry must add to the seeds, one value for each of the three hardware dirty bytes.
    // A zero means that byte must keep exactly its seed.
    uint8_t hw0, hw1, hw2;
    // The same dirty bits recur by kind of primitive: 0x2 in the line entries, 0x8 in the point
    // entries and 0x4 in the polygon entries. glPolygonMode combines them, so choosing GL_LINE
    // gives 0x4 | 0x2 = 0x6.
    uint32_t dirty, tableDirty;
};

// The arguments are picked so that conversion is visible: out of range where the entry clamps,
// wider than the buffer where it masks. Rows run in order on one context, and each starts from the
// attributes the row before it left.
const StoreCase StoreCases[] = {
    {"AlphaFunc", nullptr, [] { glAlphaFunc(GL_GREATER, 0.25f); },
     [](AttribState& a) {
         a.Color.AlphaFunc = GL_GREATER;
         a.Color.AlphaRef = 0.25f;
     },
     true, 0x80, 0, 0, 0x1, 0x1},
    {"BlendFunc", nullptr, [] { glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA); },
     [](AttribState& a) {
         // The saturate factor is legal as a source only; RefusalCases holds the row that passes
         // it as the destination.
         a.Color.BlendSrc = GL_SRC_ALPHA_SATURATE;
         a.Color.BlendDst = GL_ONE_MINUS_DST_ALPHA;
     },
     true, 0x80, 0, 0, 0x1, 0},
    {"ClearAccum", nullptr, [] { glClearAccum(2.0f, -3.0f, 0.5f, -0.5f); },
     [](AttribState& a) {
         // The first two components are clamped to the range -1 to 1 and the last two are stored
         // as given. This is the only row that expects no flush, since the accumulation clear
         // value plays no part in drawing a primitive.
         a.AccumClearColor[0] = 1.0f;
         a.AccumClearColor[1] = -1.0f;
         a.AccumClearColor[2] = 0.5f;
         a.AccumClearColor[3] = -0.5f;
     },
     false, 0, 0, 0, 0x1, 0},
    {"ColorMask", nullptr, [] { glColorMask(2, 0, 1, 0xFF); },
     [](AttribState& a) {
         a.Color.ColorWriteMask[0] = 2;  // not reduced to 1
         a.Color.ColorWriteMask[1] = 0;
         a.Color.ColorWriteMask[2] = 1;
         a.Color.ColorWriteMask[3] = 0xFF;
     },
     true, 0, 0, 0, 0x1, 0},
    {"CullFace", nullptr, [] { glCullFace(GL_FRONT_AND_BACK); },
     [](AttribState& a) { a.Polygon.CullFaceMode = GL_FRONT_AND_BACK; }, true, 0, 0, 0, 0x4, 0},
    {"DepthFunc", nullptr, [] { glDepthFunc(GL_NEVER); }, [](AttribState& a) { a.Depth.DepthFunc = GL_NEVER; }, true, 0,
     0x01, 0, 0x80, 0},
    {"DepthMask", nullptr, [] { glDepthMask(7); }, [](AttribState& a) { a.Depth.DepthWriteMask = 7; }, true, 0, 0x01, 0,
     0x80, 0},
    {"DrawBuffer", nullptr, [] { glDrawBuffer(GL_FRONT); },
     [](AttribState& a) { a.Color.DrawBuffer = a.Color.DrawBufferRequested = GL_FRONT; }, true, 0, 0x04, 0, 0x1, 0},
    {"DrawBuffer with the scissor test on", [](GLContext* c) { c->Attrib.Enable.EnableFlags = EnableScissorTest; },
     [] { glDrawBuffer(GL_FRONT_LEFT); },
     [](AttribState& a) {
         // Two fields are kept: the buffer actually drawn to, with GL_FRONT_LEFT resolved to
         // GL_FRONT, and the mode exactly as the caller gave it.
         a.Color.DrawBuffer = GL_FRONT;
         a.Color.DrawBufferRequested = GL_FRONT_LEFT;
     },
     true, 0, 0x1C, 0, 0x1, 0},
    {"FrontFace", nullptr, [] { glFrontFace(GL_CW); }, [](AttribState& a) { a.Polygon.FrontFace = GL_CW; }, true, 0, 0,
     0, 0x4, 0},
    {"Hint perspective", nullptr, [] { glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST); },
     [](AttribState& a) { a.Hints.PerspectiveCorrectionHint = GL_NICEST; }, true, 0, 0, 0, 0x1, 0},
    {"Hint point smooth", nullptr, [] { glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST); },
     [](AttribState& a) { a.Hints.PointSmoothHint = GL_FASTEST; }, true, 0, 0, 0, 0x8, 0},
    {"Hint line smooth", nullptr, [] { glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE); },
     [](AttribState& a) { a.Hints.LineSmoothHint = GL_DONT_CARE; }, true, 0, 0, 0, 0x2, 0},
    {"Hint polygon smooth", nullptr, [] { glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST); },
     [](AttribState& a) { a.Hints.PolygonSmoothHint = GL_NICEST; }, true, 0, 0, 0, 0x4, 0},
    {"Hint fog", nullptr, [] { glHint(GL_FOG_HINT, GL_FASTEST); }, [](AttribState& a) { a.Hints.FogHint = GL_FASTEST; },
     true, 0, 0, 0, 0x1, 0},
    {"IndexFuncSGI", nullptr, [] { glIndexFuncSGI(GL_GEQUAL, -2.5f); },
     [](AttribState& a) {
         a.Color.IndexFunc = GL_GEQUAL;
         a.Color.IndexRef = -2.5f;  // as passed
     },
     true, 0, 0, 0, 0x1, 0x8},
    {"IndexMask", nullptr, [] { glIndexMask(0x1234); }, [](AttribState& a) { a.Color.IndexWriteMask = 0x34; }, true, 0,
     0, 0, 0x1, 0},
    {"LineStipple", nullptr, [] { glLineStipple(1000, 0xF0F0); },
     [](AttribState& a) {
         // The pattern is stored unchanged, while the repeat count of 1000 is cut to the maximum
         // of 256 without an error.
         a.Line.LineStipplePattern = 0xF0F0;
         a.Line.LineStippleRepeat = 256;
     },
     true, 0, 0, 0, 0x2, 0},
    {"LineWidth", nullptr, [] { glLineWidth(1.19f); },
     [](AttribState& a) {
         // The clamped width is snapped to the steps of the range: (1.19 - 0.5) / 0.125 is 5.52,
         // which rounds to 6 steps, and 0.5 + 6 * 0.125 = 1.25. The whole width comes from 1.19
         // itself, which rounds to 1.
         a.Line.LineWidth = 1.19f;
         a.Line.LineWidthClamped = 1.25f;
         a.Line.LineWidthInt = 1;
     },
     true, 0, 0, 0, 0x2, 0},
    {"LogicOp", nullptr, [] { glLogicOp(GL_SET); }, [](AttribState& a) { a.Color.LogicOp = GL_SET; }, true, 0, 0, 0,
     0x1, 0},
    {"PointSize", nullptr, [] { glPointSize(2.5f); },
     [](AttribState& a) {
         // 2.5 lies exactly 16 steps above 0.5, so the clamped size equals the request. The whole
         // size rounds half up to 3.
         a.Point.PointSize = 2.5f;
         a.Point.PointSizeClamped = 2.5f;
         a.Point.PointSizeInt = 3;
     },
     true, 0, 0, 0, 0x8, 0},
    {"PolygonMode front lines", nullptr, [] { glPolygonMode(GL_FRONT, GL_LINE); },
     [](AttribState& a) { a.Polygon.PolygonModeFront = GL_LINE; }, true, 0, 0, 0, 0x4 | 0x2, 0},
    {"PolygonMode back points", nullptr, [] { glPolygonMode(GL_BACK, GL_POINT); },
     [](AttribState& a) { a.Polygon.PolygonModeBack = GL_POINT; }, true, 0, 0, 0, 0x4 | 0x8, 0},
    {"PolygonMode both filled", nullptr, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); },
     [](AttribState& a) { a.Polygon.PolygonModeFront = a.Polygon.PolygonModeBack = GL_FILL; }, true, 0, 0, 0, 0x4, 0},
    {"PolygonStipple", nullptr, [] { glPolygonStipple(StipplePattern); },
     [](AttribState& a) { std::memcpy(a.PolygonStipple, StipplePattern, sizeof a.PolygonStipple); }, true, 0, 0, 0, 0x4,
     0},
    {"ShadeModel", nullptr, [] { glShadeModel(GL_FLAT); }, [](AttribState& a) { a.Lighting.ShadeModel = GL_FLAT; },
     true, 0x80, 0, 0, 0x1, 0},
    {"StencilFunc", nullptr, [] { glStencilFunc(GL_NOTEQUAL, 1000, 0x1F0F); },
     [](AttribState& a) {
         // With 8 stencil bits the reference is clamped to 255, whereas the mask is cut bitwise:
         // 0x1F0F & 0xFF = 0x0F.
         a.Stencil.StencilFunc = GL_NOTEQUAL;
         a.Stencil.StencilRef = 255;
         a.Stencil.StencilValueMask = 0x0F;
     },
     true, 0, 0, 0, 0x1, 0x2},
    {"StencilMask", nullptr, [] { glStencilMask(0x1FF); }, [](AttribState& a) { a.Stencil.StencilWriteMask = 0xFF; },
     true, 0, 0, 0, 0x1, 0x2},
    {"StencilOp", nullptr, [] { glStencilOp(GL_INVERT, GL_INCR, GL_DECR); },
     [](AttribState& a) {
         a.Stencil.StencilFail = GL_INVERT;
         a.Stencil.StencilDepthFail = GL_INCR;
         a.Stencil.StencilDepthPass = GL_DECR;
     },
     true, 0, 0, 0, 0x1, 0x4},
};

// Covers the accepted path of every row: the flush sees the old state, then the fields are stored
// and the marks are added. Expected bytes are built from the snapshot, so state left by earlier
// rows does no harm.
TEST_F(StateSetters, EveryEntryStoresOnlyItsFieldsAndOrsInItsMarks) {
    for (const StoreCase& c : StoreCases) {
        SCOPED_TRACE(c.name);
        ResetMarks();
        Flushes.clear();
        if (c.setup) c.setup(gc);
        // Taken after the setup and directly before the call, so that it serves both as the base
        // for the expected bytes and as what the flush hook should have seen.
        const Snapshot before = Take(gc);
        AttribState expected;
        // A memcpy keeps the padding bytes as well, which a member by member copy would not have
        // to do, and FirstDifference would report them.
        std::memcpy(&expected, &before.Attrib, sizeof expected);
        c.expect(expected);

        c.call();

        EXPECT_EQ(gc->ErrorCode, 0u);
        EXPECT_EQ(FirstDifference(expected, gc->Attrib), -1);
        EXPECT_EQ(gc->Hw.HwDirty0, SeedHw0 | c.hw0);
        EXPECT_EQ(gc->Hw.HwDirty1, SeedHw1 | c.hw1);
        EXPECT_EQ(gc->Hw.HwDirty2, SeedHw2 | c.hw2);
        EXPECT_EQ(gc->DirtyBits, SeedDirty | c.dirty);
        EXPECT_EQ(gc->TableDirtyBits, SeedTableDirty | c.tableDirty);
        // Every accepted call must leave the context asking for validation, even ClearAccum, which
        // does not flush.
        EXPECT_EQ(gc->BeginMode, 2u);
        // An assertion and not an expectation, because the checks below index Flushes[0] and must
        // not run on an empty list.
        ASSERT_EQ(Flushes.size(), c.flushes ? 1u : 0u);
        if (c.flushes) {
            // The pending primitive is drawn with the state it was given.
            EXPECT_EQ(FirstDifference(before.Attrib, Flushes[0].Attrib), -1);
            // Marks that were already set at this point would mean that the entry marked before it
            // flushed, and the pending primitive would be drawn against state flagged as changed.
            EXPECT_EQ(Flushes[0].DirtyBits, before.DirtyBits);
            EXPECT_EQ(Flushes[0].HwDirtyWord, before.HwDirtyWord);
            EXPECT_EQ(Flushes[0].BeginMode, 0u);
        }
    }
}

// --- Refusals: the error, the flush, and no change ----------------------------

struct RefusalCase {
    const char* name;
    void (*setup)(GLContext*);
    void (*call)();
    // The error is compared exactly, since the entries tell an unknown enum (GL_INVALID_ENUM) from
    // a known one the context cannot serve (GL_INVALID_OPERATION) and from a bad number
    // (GL_INVALID_VALUE).
    GLenum error;
    size_t flushes;  // 1 where the flush comes before the failing check
};

// The flush counts pin down the order of the checks. glHint with both arguments bad does not
// flush, but with only the target bad it flushes once, so the mode is checked, then the flush
// happens, then the target is checked. Bad faces for glPolygonMode appear here only with GL_FILL
// or a bad mode, as GL_POINT and GL_LINE leave a mark and have their own test.
const RefusalCase RefusalCases[] = {
    {"AlphaFunc below GL_NEVER", nullptr, [] { glAlphaFunc(GL_NEVER - 1, 0.5f); }, GL_INVALID_ENUM, 0},
    {"AlphaFunc above GL_ALWAYS", nullptr, [] { glAlphaFunc(GL_ALWAYS + 1, 0.5f); }, GL_INVALID_ENUM, 0},
    {"BlendFunc source GL_SRC_COLOR", nullptr, [] { glBlendFunc(GL_SRC_COLOR, GL_ZERO); }, GL_INVALID_ENUM, 0},
    {"BlendFunc source GL_ONE_MINUS_SRC_COLOR", nullptr, [] { glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE); },
     GL_INVALID_ENUM, 0},
    {"BlendFunc source 2", nullptr, [] { glBlendFunc(2, GL_ONE); }, GL_INVALID_ENUM, 0},
    {"BlendFunc source past saturate", nullptr, [] { glBlendFunc(GL_SRC_ALPHA_SATURATE + 1, GL_ONE); }, GL_INVALID_ENUM,
     0},
    {"BlendFunc destination saturate", nullptr, [] { glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); }, GL_INVALID_ENUM, 0},
    {"BlendFunc destination GL_DST_COLOR", nullptr, [] { glBlendFunc(GL_ONE, GL_DST_COLOR); }, GL_INVALID_ENUM, 0},
    {"BlendFunc destination below GL_SRC_COLOR", nullptr, [] { glBlendFunc(GL_ONE, GL_SRC_COLOR - 1); },
     GL_INVALID_ENUM, 0},
    {"CullFace GL_FRONT_LEFT", nullptr, [] { glCullFace(GL_FRONT_LEFT); }, GL_INVALID_ENUM, 0},
    {"CullFace GL_LEFT", nullptr, [] { glCullFace(GL_LEFT); }, GL_INVALID_ENUM, 0},
    {"DepthFunc above GL_ALWAYS", nullptr, [] { glDepthFunc(GL_ALWAYS + 1); }, GL_INVALID_ENUM, 1},
    {"DepthFunc 0", nullptr, [] { glDepthFunc(0); }, GL_INVALID_ENUM, 1},
    {"DrawBuffer right", nullptr, [] { glDrawBuffer(GL_FRONT_RIGHT); }, GL_INVALID_OPERATION, 1},
    {"DrawBuffer past the last aux", nullptr, [] { glDrawBuffer(GL_AUX3 + 1); }, GL_INVALID_ENUM, 1},
    {"DrawBuffer aux without aux buffers", nullptr, [] { glDrawBuffer(GL_AUX0); }, GL_INVALID_OPERATION, 1},
    {"DrawBuffer back when single-buffered", [](GLContext* c) { c->Visual.DoubleBuffered = 0; },
     [] { glDrawBuffer(GL_BACK); }, GL_INVALID_OPERATION, 1},
    {"FrontFace", nullptr, [] { glFrontFace(GL_CCW + 1); }, GL_INVALID_ENUM, 0},
    {"Hint mode 0 (the mode is tested first)", nullptr, [] { glHint(GL_FOG_HINT, 0); }, GL_INVALID_ENUM, 0},
    {"Hint both bad: no flush", nullptr, [] { glHint(0, GL_NICEST + 1); }, GL_INVALID_ENUM, 0},
    {"Hint target 0 after the flush", nullptr, [] { glHint(0, GL_NICEST); }, GL_INVALID_ENUM, 1},
    {"Hint target past fog", nullptr, [] { glHint(GL_FOG_HINT + 1, GL_FASTEST); }, GL_INVALID_ENUM, 1},
    {"Hint target before perspective", nullptr, [] { glHint(GL_PERSPECTIVE_CORRECTION_HINT - 1, GL_DONT_CARE); },
     GL_INVALID_ENUM, 1},
    {"IndexFuncSGI", nullptr, [] { glIndexFuncSGI(GL_NEVER - 1, 1.0f); }, GL_INVALID_ENUM, 0},
    {"LineWidth +0", nullptr, [] { glLineWidth(0.0f); }, GL_INVALID_VALUE, 0},
    {"LineWidth -0", nullptr, [] { glLineWidth(-0.0f); }, GL_INVALID_VALUE, 0},
    {"LineWidth negative", nullptr, [] { glLineWidth(-1.0f); }, GL_INVALID_VALUE, 0},
    {"LineWidth -inf", nullptr, [] { glLineWidth(-Inf); }, GL_INVALID_VALUE, 0},
    {"LineWidth NaN", nullptr, [] { glLineWidth(NaN); }, GL_INVALID_VALUE, 0},
    {"LineWidth -NaN", nullptr, [] { glLineWidth(-NaN); }, GL_INVALID_VALUE, 0},
    {"LogicOp below GL_CLEAR", nullptr, [] { glLogicOp(GL_CLEAR - 1); }, GL_INVALID_ENUM, 0},
    {"LogicOp above GL_SET", nullptr, [] { glLogicOp(GL_SET + 1); }, GL_INVALID_ENUM, 0},
    {"PointSize +0", nullptr, [] { glPointSize(0.0f); }, GL_INVALID_VALUE, 0},
    {"PointSize -0", nullptr, [] { glPointSize(-0.0f); }, GL_INVALID_VALUE, 0},
    {"PointSize negative", nullptr, [] { glPointSize(-2.5f); }, GL_INVALID_VALUE, 0},
    {"PointSize NaN", nullptr, [] { glPointSize(NaN); }, GL_INVALID_VALUE, 0},
    {"PointSize NaN payload", nullptr, [] { glPointSize(std::bit_cast<float>(0x7F800001u)); }, GL_INVALID_VALUE, 0},
    {"PolygonMode mode past GL_FILL", nullptr, [] { glPolygonMode(GL_FRONT, GL_FILL + 1); }, GL_INVALID_ENUM, 1},
    {"PolygonMode bad mode and face", nullptr, [] { glPolygonMode(GL_LEFT, GL_POINT - 1); }, GL_INVALID_ENUM, 1},
    {"PolygonMode fill on a bad face", nullptr, [] { glPolygonMode(GL_LEFT, GL_FILL); }, GL_INVALID_ENUM, 1},
    {"ShadeModel", nullptr, [] { glShadeModel(GL_SMOOTH + 1); }, GL_INVALID_ENUM, 0},
    {"StencilFunc", nullptr, [] { glStencilFunc(GL_ALWAYS + 1, 0, 0); }, GL_INVALID_ENUM, 0},
    {"StencilOp fail GL_ONE", nullptr, [] { glStencilOp(GL_ONE, GL_KEEP, GL_KEEP); }, GL_INVALID_ENUM, 0},
    {"StencilOp zfail past GL_DECR", nullptr, [] { glStencilOp(GL_KEEP, GL_DECR + 1, GL_KEEP); }, GL_INVALID_ENUM, 0},
    {"StencilOp zpass next to GL_INVERT", nullptr, [] { glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT + 1); },
     GL_INVALID_ENUM, 0},
};

TEST_F(StateSetters, RefusedArgumentsRecordTheErrorAndChangeNothing) {
    for (const RefusalCase& c : RefusalCases) {
        SCOPED_TRACE(c.name);
        ResetMarks();
        Flushes.clear();
        // One row makes the visual single-buffered and ResetMarks does not undo that, so the flag
        // is restored before each setup. Without this the later rows would run on a different
        // visual.
        gc->Visual.DoubleBuffered = 1;
        if (c.setup) c.setup(gc);
        const Snapshot before = Take(gc);
        c.call();
        EXPECT_EQ(gc->ErrorCode, c.error);
        // The begin mode is part of this check: a refused call must leave it at 0 and not ask for
        // validation.
        ExpectUnchanged(before);
        EXPECT_EQ(Flushes.size(), c.flushes);
    }
}

// The one refusal that leaves a mark: the point or line mode is marked
// before the face is checked.
TEST_F(StateSetters, PolygonModeOnABadFaceKeepsOnlyThePointOrLineMark) {
    const struct {
        GLenum mode;
        uint32_t dirty;
    } cases[] = {{GL_POINT, 0x8}, {GL_LINE, 0x2}};
    for (const auto& c : cases) {
        ResetMarks();
        Flushes.clear();
        const Snapshot before = Take(gc);
        // GL_FRONT_LEFT is a real GL enum but names a colour buffer, not a polygon face, so the
        // mode passes its check and only the face fails.
        glPolygonMode(GL_FRONT_LEFT, c.mode);
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_ENUM));
        EXPECT_EQ(FirstDifference(before.Attrib, gc->Attrib), -1);
        // The early mark also requests validation, so the begin mode moves to 2 even though the
        // call ends in an error.
        EXPECT_EQ(gc->BeginMode, 2u);
        // The polygon mark 0x4 must be absent. An accepted GL_POINT gives 0x4 | 0x8, while here
        // only 0x8 is added.
        EXPECT_EQ(gc->DirtyBits, SeedDirty | c.dirty);
        EXPECT_EQ(gc->TableDirtyBits, SeedTableDirty);
        EXPECT_EQ(gc->Hw.HwDirtyWord, before.HwDirtyWord);
        EXPECT_EQ(Flushes.size(), 1u);
    }
}

// Inside glBegin/glEnd every entry refuses first: invalid arguments give
// GL_INVALID_OPERATION too, and even the entries that flush before their
// checks do not flush.
TEST_F(StateSetters, InsideBeginEveryEntryRefusesBeforeLookingAtItsArguments) {
    struct Call {
        const char* name;
        void (*call)();
    };
    // Reuses the calls of both tables, with valid and invalid arguments alike. Their setups are
    // dropped, because a call refused at the first check never gets to look at the state they
    // prepare.
    std::vector<Call> calls;
    for (const StoreCase& c : StoreCases) calls.push_back({c.name, c.call});
    for (const RefusalCase& c : RefusalCases) calls.push_back({c.name, c.call});
    calls.push_back({"PolygonStipple(null)", [] { glPolygonStipple(nullptr); }});  // the mask is not read
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        ResetMarks();
        Flushes.clear();
        // Has to follow ResetMarks, which puts the begin mode back to 0.
        gc->BeginMode = 1;
        const Snapshot before = Take(gc);
        c.call();
        // glDepthFunc(0) shows the difference: outside glBegin it flushes and reports
        // GL_INVALID_ENUM, but here it reports GL_INVALID_OPERATION and does not flush.
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
        ExpectUnchanged(before);
        EXPECT_TRUE(Flushes.empty());
    }
}

// --- The accepted values of the enum arguments ----------------------------------

struct EnumDomain {
    const char* name;
    // Passes the probed value in one position and valid constants in the others, so an error can
    // come only from the argument under test.
    void (*call)(GLenum);
    std::vector<GLenum> accepted;
};

TEST_F(StateSetters, EnumArgumentsAcceptExactlyTheirValues) {
    const std::vector<GLenum> comparisons = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207};
    const std::vector<GLenum> faces = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    // These values are not contiguous: GL_INVERT lies among the logic operations and GL_ZERO is 0,
    // away from the run from GL_KEEP to GL_DECR. A single range check would not accept exactly
    // this set.
    const std::vector<GLenum> stencilOps = {GL_ZERO, GL_KEEP, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
    std::vector<GLenum> logicOps;
    for (GLenum op = 0x1500; op <= 0x150F; ++op) logicOps.push_back(op);
    const EnumDomain domains[] = {
        {"AlphaFunc", [](GLenum v) { glAlphaFunc(v, 0.5f); }, comparisons},
        {"DepthFunc", [](GLenum v) { glDepthFunc(v); }, comparisons},
        {"IndexFuncSGI", [](GLenum v) { glIndexFuncSGI(v, 0.5f); }, comparisons},
        {"StencilFunc", [](GLenum v) { glStencilFunc(v, 0, 0); }, comparisons},
        {"BlendFunc source",
         [](GLenum v) { glBlendFunc(v, GL_ZERO); },
         {GL_ZERO, GL_ONE, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307, 0x308}},
        {"BlendFunc destination",
         [](GLenum v) { glBlendFunc(GL_ONE, v); },
         {GL_ZERO, GL_ONE, 0x300, 0x301, 0x302, 0x303, 0x304, 0x305}},
        {"CullFace", [](GLenum v) { glCullFace(v); }, faces},
        {"PolygonMode face", [](GLenum v) { glPolygonMode(v, GL_FILL); }, faces},
        {"PolygonMode mode", [](GLenum v) { glPolygonMode(GL_FRONT, v); }, {GL_POINT, GL_LINE, GL_FILL}},
        {"FrontFace", [](GLenum v) { glFrontFace(v); }, {GL_CW, GL_CCW}},
        {"ShadeModel", [](GLenum v) { glShadeModel(v); }, {GL_FLAT, GL_SMOOTH}},
        {"LogicOp", [](GLenum v) { glLogicOp(v); }, logicOps},
        {"StencilOp fail", [](GLenum v) { glStencilOp(v, GL_KEEP, GL_KEEP); }, stencilOps},
        {"StencilOp zfail", [](GLenum v) { glStencilOp(GL_KEEP, v, GL_KEEP); }, stencilOps},
        {"StencilOp zpass", [](GLenum v) { glStencilOp(GL_KEEP, GL_KEEP, v); }, stencilOps},
        {"Hint mode", [](GLenum v) { glHint(GL_FOG_HINT, v); }, {GL_DONT_CARE, GL_FASTEST, GL_NICEST}},
        {"Hint target", [](GLenum v) { glHint(v, GL_NICEST); }, {0xC50, 0xC51, 0xC52, 0xC53, 0xC54}},
    };
    // Every enum of the neighbourhoods the entries take, and a few far ones.
    std::vector<GLenum> probes = {0xFFFFFFFFu, 0x80000000u, 0x10000u};
    // Covers 0 to 0x1FFF, which contains all the accepted values. The large probes above catch
    // narrowing: 0x10000 cut to 16 bits becomes 0, which is GL_ZERO and would wrongly pass as a
    // blend factor or stencil operation.
    for (GLenum v = 0; v < 0x2000; ++v) probes.push_back(v);
    for (const EnumDomain& d : domains) {
        SCOPED_TRACE(d.name);
        for (GLenum v : probes) {
            // Only the error is cleared between probes, since one left by a refused value would be
            // taken for the result of the next. The begin mode may still be 2 from an accepted
            // call, and the entries must work in that state too.
            gc->ErrorCode = 0;
            // Some entries flush before they check, and each recorded flush holds a full copy of
            // the attributes, so the list is emptied instead of growing over thousands of probes.
            Flushes.clear();
            d.call(v);
            const bool accepted = std::find(d.accepted.begin(), d.accepted.end(), v) != d.accepted.end();
            // Stops at the first mismatch and prints the value in hex, as a wrong range check
            // would otherwise report a failure for a long run of values.
            ASSERT_EQ(gc->ErrorCode, accepted ? 0u : static_cast<uint32_t>(GL_INVALID_ENUM)) << std::hex << v;
        }
    }
}

// --- Values ------------------------------------------------------------------------

TEST_F(StateSetters, AlphaReferenceClampsToTheUnitRangeByBitPattern) {
    // With the sign bit clear, a pattern above that of 1.0 gives 1.0, which covers infinity and
    // NaN. With the sign bit set the result is 0.0, except for -0.0 itself, which is stored as it
    // came.
    const struct {
        float in;
        uint32_t stored;
    } cases[] = {
        {-0.5f, Bits(0.0f)}, {2.0f, Bits(1.0f)}, {-0.0f, 0x80000000u}, {1.0f, Bits(1.0f)}, {0.75f, Bits(0.75f)},
        {Inf, Bits(1.0f)},   {-Inf, Bits(0.0f)}, {NaN, Bits(1.0f)},    {-NaN, Bits(0.0f)},
    };
    for (const auto& c : cases) {
        glAlphaFunc(GL_LESS, c.in);
        // Compared as bits because 0.0f == -0.0f holds for floats, and the difference between the
        // two is one of the things tested.
        EXPECT_EQ(Bits(gc->Attrib.Color.AlphaRef), c.stored) << c.in;
    }
}

TEST_F(StateSetters, AccumClearValueClampsToPlusMinusOneByBitPattern) {
    // The same idea as for the alpha reference, but the negative side is clamped to -1.0: -0.5 and
    // -0.0 pass unchanged, while -infinity and a NaN with its sign bit set become -1.0.
    const struct {
        float in;
        uint32_t stored;
    } cases[] = {
        {2.0f, Bits(1.0f)},   {-3.0f, Bits(-1.0f)}, {1.0f, Bits(1.0f)},   {-1.0f, Bits(-1.0f)},
        {-0.0f, 0x80000000u}, {0.5f, Bits(0.5f)},   {-0.5f, Bits(-0.5f)}, {Inf, Bits(1.0f)},
        {-Inf, Bits(-1.0f)},  {NaN, Bits(1.0f)},    {-NaN, Bits(-1.0f)},
    };
    for (const auto& c : cases) {
        // One value goes into all four components, so a component that is clamped differently or
        // not at all fails in the loop below.
        glClearAccum(c.in, c.in, c.in, c.in);
        for (float v : gc->Attrib.AccumClearColor) EXPECT_EQ(Bits(v), c.stored) << c.in;
    }
}

TEST_F(StateSetters, StencilValuesAreMaskedAndClampedToTheStencilBits) {
    // The limit is 2^bits - 1. The reference is clamped between 0 and that limit and the mask is
    // ANDed with it, so 70000 with 16 bits becomes 0xFFFF. The value mask is not applied to the
    // reference: 200 stays 200 beside a mask of 0x3C.
    const struct {
        uint32_t stencilBits;
        int32_t ref;
        uint32_t mask;
        uint16_t storedRef, storedMask;
    } cases[] = {
        {8, -5, 0xFFFF, 0, 0xFF},
        {8, 1000, 0xFFFF, 255, 0xFF},
        {8, 200, 0x3C, 200, 0x3C},
        {0, 5, 0xFFFF, 0, 0},
        {16, 70000, 0xFFFFFFFF, 0xFFFF, 0xFFFF},
        {16, INT_MIN, 0x1234, 0, 0x1234},
        {31, 0x12345678, 0xFFFFFFFF, 0x5678, 0xFFFF},  // the low 16 bits are kept
        {32, 7, 0xFFFFFFFF, 0, 0},                     // the shift count wraps: a mask of 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stencilBits);
        // The bit count is changed on a live context, so the entries must read it on each call and
        // not keep a limit worked out earlier.
        gc->Visual.StencilBits = c.stencilBits;
        glStencilFunc(GL_LESS, c.ref, c.mask);
        EXPECT_EQ(gc->Attrib.Stencil.StencilRef, c.storedRef) << c.ref;
        EXPECT_EQ(gc->Attrib.Stencil.StencilValueMask, c.storedMask);
        // The write mask is cut by the same limit as the value mask, so one expected value serves
        // both.
        glStencilMask(c.mask);
        EXPECT_EQ(gc->Attrib.Stencil.StencilWriteMask, c.storedMask);
    }
}

TEST_F(StateSetters, IndexMaskKeepsTheBitsOfTheFrontBuffer) {
    // The stored mask is the argument ANDed with the index mask of the front buffer: 0x1234 & 15 =
    // 0x4. An index mask of 0 therefore clears every bit.
    const struct {
        int32_t indexMask;
        GLuint in, stored;
    } cases[] = {{255, 0xFFFFFFFF, 0xFF}, {15, 0x1234, 0x4}, {4095, 0xABC, 0xABC}, {0, 0xFFFFFFFF, 0}};
    for (const auto& c : cases) {
        gc->FrontBuffer.RedMax = c.indexMask;
        glIndexMask(c.in);
        EXPECT_EQ(gc->Attrib.Color.IndexWriteMask, c.stored) << c.indexMask;
    }
}

TEST_F(StateSetters, LineStippleRepeatClampsToOneThrough256) {
    // The factor is signed, so zero and negative values down to INT_MIN must give 1 and not wrap
    // to a large count. The upper bound of 256 does not fit in a byte, hence the 16-bit field.
    const struct {
        GLint factor;
        uint16_t repeat;
    } cases[] = {{0, 1}, {1000, 256}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {77, 77}, {256, 256}, {257, 256}, {INT_MAX, 256}};
    for (const auto& c : cases) {
        glLineStipple(c.factor, 0x1234);
        EXPECT_EQ(gc->Attrib.Line.LineStippleRepeat, c.repeat) << c.factor;
        EXPECT_EQ(gc->Attrib.Line.LineStipplePattern, 0x1234);
    }
}

// The same steps for points and lines, each with its own range (0.5 to 10.0
// in steps of 0.125 here). The integer size of a point stops at 2048; an
// aliased line's at the widest width of the range, as OpenGL clamps line
// widths to it.
TEST_F(StateSetters, PointSizeAndLineWidthRoundToTheRangeAndToWholePixels) {
    // The whole size is rounded from the request and not from the clamped size: 1.49 gives a
    // clamped 1.5 but a whole size of 1, where rounding 1.5 would give 2. It is also at least 1,
    // so 0.25 becomes 1. For 10.6 the point gets 11, while the line is held to the range and gets
    // 10.
    const struct {
        float in;
        float clamped;
        int32_t whole;
        int32_t lineWhole;
    } cases[] = {
        {0.25f, 0.5f, 1, 1},         {0.5f, 0.5f, 1, 1},
        {0.999f, 1.0f, 1, 1},        {1.0f, 1.0f, 1, 1},
        {1.0625f, 1.125f, 1, 1},  // a half step goes up
        {1.125f, 1.125f, 1, 1},      {1.19f, 1.25f, 1, 1},
        {1.49f, 1.5f, 1, 1},         {1.5f, 1.5f, 2, 2},
        {2.5f, 2.5f, 3, 3},          {9.99f, 10.0f, 10, 10},
        {10.0f, 10.0f, 10, 10},      {10.6f, 10.0f, 11, 10},
        {20.0f, 10.0f, 20, 10},      {2047.4f, 10.0f, 2047, 10},
        {2047.5f, 10.0f, 2048, 10},  {5000.0f, 10.0f, 2048, 10},
        {3.0e38f, 10.0f, 2048, 10},  {Inf, 10.0f, 2048, 10},
        {std::bit_cast<float>(1u), 0.5f, 1, 1},  // the smallest value above zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        glLineWidth(c.in);
        EXPECT_EQ(gc->ErrorCode, 0u);
        // The requested value is kept bit for bit beside the two derived ones, even where it is
        // infinite or far outside the range.
        EXPECT_EQ(Bits(gc->Attrib.Line.LineWidth), Bits(c.in));
        EXPECT_EQ(gc->Attrib.Line.LineWidthClamped, c.clamped);
        EXPECT_EQ(gc->Attrib.Line.LineWidthInt, c.lineWhole);
        glPointSize(c.in);
        EXPECT_EQ(gc->ErrorCode, 0u);
        EXPECT_EQ(Bits(gc->Attrib.Point.PointSize), Bits(c.in));
        EXPECT_EQ(gc->Attrib.Point.PointSizeClamped, c.clamped);
        EXPECT_EQ(gc->Attrib.Point.PointSizeInt, c.whole);
    }
    // Each entry reads its own range.
    gc->Constants.PointSizeRange[1] = 64.0f;
    // With a step of 1.0 from 0.5, the request 20.2 lies 19.7 steps up and rounds to 20 steps,
    // giving a clamped 20.5. The whole size still follows 20.2 and is 20.
    gc->Constants.PointSizeGranularity = 1.0f;
    glPointSize(20.2f);
    glLineWidth(20.2f);
    EXPECT_EQ(gc->Attrib.Point.PointSizeClamped, 20.5f);
    // The line range was not touched, so the same request is still held to 10. Reading the point
    // range here would give 20.5.
    EXPECT_EQ(gc->Attrib.Line.LineWidthClamped, 10.0f);
    EXPECT_EQ(gc->Attrib.Point.PointSizeInt, 20);
    EXPECT_EQ(gc->Attrib.Line.LineWidthInt, 10);
    // A fractional upper limit shows the order for lines: the width is first clamped to 6.5 and
    // only then rounded to whole pixels.
    gc->Constants.LineWidthRange[1] = 6.5f;
    glLineWidth(20.2f);
    EXPECT_EQ(gc->Attrib.Line.LineWidthInt, 7);  // 6.5 rounded half up
}

// --- The draw buffer -------------------------------------------------------------

TEST_F(StateSetters, DrawBufferMapsEachRequestToABufferOfTheVisual) {
    constexpr uint32_t None = 0;
    // Known buffers that the visual lacks give GL_INVALID_OPERATION, and values that name no
    // buffer give GL_INVALID_ENUM. GL_AUXi needs more than i auxiliary buffers, so GL_AUX3 fails
    // with 3 and works with 4. Requests for both sides shrink to GL_FRONT when single-buffered,
    // while a request for the back alone is refused.
    const struct {
        GLenum mode;
        uint8_t doubleBuffered;
        uint32_t auxBuffers;
        GLenum error;
        uint32_t effective;
    } cases[] = {
        {GL_NONE, 1, 0, 0, None},
        {GL_FRONT_LEFT, 0, 0, 0, GL_FRONT},
        {GL_FRONT, 1, 0, 0, GL_FRONT},
        {GL_BACK_LEFT, 1, 0, 0, GL_BACK},
        {GL_BACK, 1, 0, 0, GL_BACK},
        {GL_BACK_LEFT, 0, 0, GL_INVALID_OPERATION, 0},
        {GL_BACK, 0, 0, GL_INVALID_OPERATION, 0},
        {GL_LEFT, 1, 0, 0, GL_FRONT_AND_BACK},
        {GL_FRONT_AND_BACK, 1, 0, 0, GL_FRONT_AND_BACK},
        {GL_LEFT, 0, 0, 0, GL_FRONT},
        {GL_FRONT_AND_BACK, 0, 0, 0, GL_FRONT},
        {GL_FRONT_RIGHT, 1, 4, GL_INVALID_OPERATION, 0},
        {GL_BACK_RIGHT, 1, 4, GL_INVALID_OPERATION, 0},
        {GL_RIGHT, 1, 4, GL_INVALID_OPERATION, 0},
        {GL_AUX0, 1, 0, GL_INVALID_OPERATION, 0},
        {GL_AUX0, 1, 1, 0, GL_AUX0},
        {GL_AUX1, 1, 1, GL_INVALID_OPERATION, 0},
        {GL_AUX3, 0, 3, GL_INVALID_OPERATION, 0},
        {GL_AUX3, 0, 4, 0, GL_AUX3},
        {GL_AUX3 + 1, 1, 4, GL_INVALID_ENUM, 0},
        {GL_FRONT_LEFT - 1, 1, 4, GL_INVALID_ENUM, 0},
        {GL_ONE, 1, 4, GL_INVALID_ENUM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.mode << " double " << int(c.doubleBuffered) << " aux " << c.auxBuffers);
        ResetMarks();
        Flushes.clear();
        // ResetMarks leaves the visual alone, so each case sets both fields that decide which
        // buffers exist.
        gc->Visual.DoubleBuffered = c.doubleBuffered;
        gc->Visual.AuxBuffers = c.auxBuffers;
        // Starting from a value that matches no request makes every accepted case a real change.
        // Otherwise a case that asks for the buffer already in use could return without marks and
        // fail the check of DirtyBits.
        gc->Attrib.Color.DrawBuffer = gc->Attrib.Color.DrawBufferRequested = 0xFFFF;  // none of the modes
        const Snapshot before = Take(gc);
        glDrawBuffer(c.mode);
        // Expected for refused modes too, since this entry flushes before it looks at its
        // argument.
        EXPECT_EQ(Flushes.size(), 1u);
        EXPECT_EQ(gc->ErrorCode, c.error);
        if (c.error) {
            ExpectUnchanged(before);
        } else {
            EXPECT_EQ(gc->Attrib.Color.DrawBuffer, c.effective);
            EXPECT_EQ(gc->Attrib.Color.DrawBufferRequested, c.mode);
            EXPECT_EQ(gc->DirtyBits, SeedDirty | 0x1);
        }
    }
}

// A single-buffered context asked for both buffers draws to the front and
// reports the request; asking for the front then changes only the report.
TEST_F(StateSetters, DrawBufferRequestIsKeptWhenTheBufferStays) {
    gc->Visual.DoubleBuffered = 0;
    gc->Attrib.Color.DrawBuffer = gc->Attrib.Color.DrawBufferRequested = GL_FRONT;
    glDrawBuffer(GL_FRONT_AND_BACK);
    EXPECT_EQ(gc->Attrib.Color.DrawBuffer, static_cast<uint32_t>(GL_FRONT));
    EXPECT_EQ(gc->Attrib.Color.DrawBufferRequested, static_cast<uint32_t>(GL_FRONT_AND_BACK));
    // The buffer drawn to was GL_FRONT before and after, yet this call still marks it as changed.
    // Only the next call, whose mode is itself equal to the stored buffer, goes without marks.
    EXPECT_EQ(gc->Hw.HwDirty1, SeedHw1 | 0x04);

    // Clears what the first call marked, so that any mark found below must come from the second
    // call.
    ResetMarks();
    Flushes.clear();
    const Snapshot before = Take(gc);
    glDrawBuffer(GL_FRONT);
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(gc->Attrib.Color.DrawBuffer, static_cast<uint32_t>(GL_FRONT));
    EXPECT_EQ(gc->Attrib.Color.DrawBufferRequested, static_cast<uint32_t>(GL_FRONT));
    // Nothing else: no marks, no validation.
    EXPECT_EQ(gc->BeginMode, 0u);
    EXPECT_EQ(gc->DirtyBits, before.DirtyBits);
    EXPECT_EQ(gc->Hw.HwDirtyWord, before.HwDirtyWord);
    // The flush is not skipped, because it comes before the comparison with the current buffer.
    EXPECT_EQ(Flushes.size(), 1u);
}

// --- The polygon stipple -----------------------------------------------------------

// The stipple as the unpack rules of glPixelStore read it: pixel (x, y) of
// the image is bit (SkipPixels + x) of row (SkipRows + y), rows RowLength
// pixels (or 32) apart rounded up to Alignment bytes.
void ExpectedStipple(const uint8_t* client, const PixelStoreAttribs& u, uint8_t out[32][4]) {
    // Works bit by bit, with no shortcuts, so that it can serve as an independent reference for
    // the entry. SwapBytes is not consulted, as a bitmap is made of single bytes.
    const uint32_t rowLength = u.RowLength > 0 ? u.RowLength : 32;
    const uint32_t a = u.Alignment;
    // Rounds the row up to whole bytes and then to the alignment. A row length of 33 with
    // alignment 2 needs 5 bytes and is padded to 6; 100 pixels with alignment 8 need 13 and are
    // padded to 16.
    const uint32_t rowBytes = ((rowLength + 7) / 8 + a - 1) / a * a;
    std::memset(out, 0, 128);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Skipped pixels may carry a row past its own stride. With 32-pixel rows, a skip of 3
            // and alignment 1, column 31 is bit 34, which lies in byte 4, the first byte of the
            // next row.
            const uint32_t bit = u.SkipPixels + x;
            const uint8_t byte = client[(u.SkipRows + y) * rowBytes + bit / 8];
            const bool set = u.LsbFirst ? (byte >> (bit % 8)) & 1 : (byte >> (7 - bit % 8)) & 1;
            // The output has the most significant bit first whatever the client order: column 9
            // goes to byte 1 as 0x40.
            if (set) out[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
}

TEST_F(StateSetters, PolygonStippleIsReadThroughTheUnpackState) {
    const PixelStoreAttribs states[] = {
        // swap bytes, lsb first, row length, skip rows, skip pixels, alignment
        {0, 0, 0, 0, 0, 4}, {0, 1, 0, 0, 0, 4},  {1, 0, 0, 0, 0, 1},    {0, 0, 0, 0, 3, 1},
        {0, 1, 0, 0, 3, 1}, {0, 0, 40, 2, 5, 8}, {0, 1, 40, 2, 5, 8},   {0, 0, 33, 1, 7, 2},
        {0, 1, 0, 3, 9, 4}, {0, 0, 64, 0, 8, 1}, {1, 1, 100, 5, 61, 8},
    };
    for (const PixelStoreAttribs& u : states) {
        SCOPED_TRACE(::testing::Message() << "lsb " << int(u.LsbFirst) << " row " << u.RowLength << " skip "
                                          << u.SkipRows << "," << u.SkipPixels << " align " << u.Alignment);
        // Replaces the whole unpack state, so nothing carries over from the previous case.
        gc->Attrib.Pixel.Unpack = u;
        // Exactly the bytes the image covers, so that a read past them is
        // caught by the sanitizer run.
        const uint32_t rowLength = u.RowLength > 0 ? u.RowLength : 32;
        const uint32_t rowBytes = ((rowLength + 7) / 8 + u.Alignment - 1) / u.Alignment * u.Alignment;
        // The last row counts only up to the byte of its final pixel, without padding. The plain
        // 32-pixel case gives 31 * 4 + 4 = 128 bytes, and a skip of 3 pixels adds one more.
        const size_t size = (u.SkipRows + 31) * rowBytes + (u.SkipPixels + 32 + 7) / 8;
        auto* client = static_cast<uint8_t*>(std::malloc(size));
        // The second term keeps bytes that are 256 apart from being equal, so reading the wrong
        // row of a large image does not happen to match.
        for (size_t i = 0; i < size; ++i) client[i] = static_cast<uint8_t>(i * 131 + (i >> 3) * 7 + 1);
        uint8_t expected[32][4];
        ExpectedStipple(client, u, expected);
        glPolygonStipple(client);
        EXPECT_EQ(std::memcmp(gc->Attrib.PolygonStipple, expected, sizeof expected), 0);
        std::free(client);
    }
}

TEST_F(StateSetters, PolygonStippleRebuildsTheStippleWordsAfterTheStore) {
    // Takes its snapshot before converting, so the copy shows what the entry had done by the time
    // it asked for the rebuild. It then runs the real conversion, whose words are checked at the
    // end.
    gc->Procs.ConvertStippleProc = [](GLContext* c) {
        StippleConversions.push_back(Take(c));
        ConvertPolygonStipple(c);
    };
    uint8_t rows[32][4] = {};
    rows[0][0] = 0x80;  // column 0
    rows[0][3] = 0x01;  // column 31
    rows[5][1] = 0x40;  // column 9
    // Four different bytes, so that a wrong byte order in the word shows. Copying the row as it
    // lies in memory would give 0x78563412 on a little-endian machine.
    rows[31][0] = 0x12, rows[31][1] = 0x34, rows[31][2] = 0x56, rows[31][3] = 0x78;
    const Snapshot before = Take(gc);
    glPolygonStipple(&rows[0][0]);
    ASSERT_EQ(StippleConversions.size(), 1u);
    const Snapshot& seen = StippleConversions[0];
    EXPECT_EQ(std::memcmp(seen.Attrib.PolygonStipple, rows, sizeof rows), 0);
    EXPECT_EQ(seen.DirtyBits, SeedDirty);  // the marks come after
    // Validation has not been requested yet either: the order is flush, store, rebuild, then
    // marks.
    EXPECT_EQ(seen.BeginMode, 0u);
    ASSERT_EQ(Flushes.size(), 1u);
    // The flush must still see the old pattern, as the pending primitive was specified with it.
    EXPECT_EQ(std::memcmp(Flushes[0].Attrib.PolygonStipple, before.Attrib.PolygonStipple, sizeof rows), 0);
    // Column x of row r is bit 31 - x of word r.
    EXPECT_EQ(gc->PolygonStippleWords[0], 0x80000001u);
    // Column 9 is the second bit of byte 1 in the row and ends up as bit 22 of the word.
    EXPECT_EQ(gc->PolygonStippleWords[5], 1u << (31 - 9));
    EXPECT_EQ(gc->PolygonStippleWords[31], 0x12345678u);
    EXPECT_EQ(gc->PolygonStippleWords[1], 0u);
    EXPECT_EQ(gc->DirtyBits, SeedDirty | 0x4);
}

// A narrow bitmap read from an offset: the client row's pixels 3 to 12 come
// out most significant bit first, the unused low bits of the last byte clear.
TEST_F(StateSetters, BitmapUnpackFromABitOffsetFillsWholeBytesFromTheTop) {
    // The row length is 0, so the width of 10 sets the stride: 10 pixels take 2 bytes and
    // alignment 1 adds no padding. Pixels 3 to 12 still end inside the second byte.
    gc->Attrib.Pixel.Unpack = {0, 1, 0, 0, 3, 1};
    // Two rows of two bytes; LSB first, so client bit i is pixel i.
    auto* client = static_cast<uint8_t*>(std::malloc(4));
    client[0] = 0xA8;  // pixels 3, 5, 7
    client[1] = 0xFF;  // pixels 8 to 15
    client[2] = 0xFF;
    client[3] = 0x00;  // pixels 11 and 12 clear
    // Filled with a pattern beforehand, so the unused low bits are clear only if the unpacking
    // writes them.
    uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    // The output rows are packed without padding at 2 bytes each, so row 1 starts at out[2].
    PackImageFromClient2D(gc, 10, 2, GL_COLOR_INDEX, GL_BITMAP, client, out);
    // Pixels 3..10: 1 0 1 0 1 1 1 1; pixels 11, 12: 1 1.
    EXPECT_EQ(out[0], 0xAF);
    // Two pixels remain for the second byte, and they go into its top bits; the lower six must be
    // zero and not left over from 0x55.
    EXPECT_EQ(out[1], 0xC0);
    // Row 1: pixels 3..7 set, 8..12 clear.
    EXPECT_EQ(out[2], 0xF8);
    // Both remaining pixels of this row are clear, so the whole byte has to be overwritten with
    // zero.
    EXPECT_EQ(out[3], 0x00);
    std::free(client);
}

}  // namespace
