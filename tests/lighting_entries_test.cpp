// The fog, light, light-model, material, colour-material and index-material
// entries: what each stores after conversion, what it marks, where it
// flushes, what it refuses and in which order, and the lighting procedures
// it hands over to.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "context/context_state.h"
#include "context/lighting_entries.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "include/enable_bits.h"
#include "include/entry_points.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

namespace {

// Calls the fog, light, light-model and material entries on a hand-built context that is made
// current through a thread-local slot. Tables pair a call with the error it must raise or the
// stores it must make, and the attribute state is compared byte for byte with an expected copy.
// The context's procedures are replaced by recorders that append a letter and a copy of the state
// to Events, so a test can check which procedures ran, in what order and what state they saw.
// Loops over cases call ResetMarks before the checked call, because the event log and the dirty
// words would otherwise carry over.
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t MaxLights = 8;

// The GL state as a procedure the entry called could see it.
struct Snapshot {
    AttribState Attrib;
    // Held by value because Attrib contains only the LightSources pointer; copying Attrib alone
    // would leave a snapshot looking at the live lights.
    LightSource Lights[MaxLights];
    MaterialDerived FrontDerived, BackDerived;
};

struct Event {
    char What;  // F FlushProc, P FlushPendingProc, M ColorMaterialPicker, C ColorChangedProc,
                // I UpdateInverseProc, X a matrix's Xform4, N NormalizeProc
    Snapshot At;
    // Set only for X events; Record's default argument leaves it null for the others.
    const MatrixRecord* Matrix;
};
// Global because the recorders are plain function pointers and cannot carry a reference to the
// fixture. It outlives a single test, so SetUp empties it.
std::vector<Event> Events;

Snapshot Take(const GLContext* gc) {
    Snapshot s;
    // memcpy also copies the padding bytes. FirstDifference compares those too, so a member-wise
    // copy could report a difference that no store made.
    std::memcpy(&s.Attrib, &gc->Attrib, sizeof s.Attrib);
    std::memcpy(s.Lights, gc->Attrib.Lighting.LightSources, sizeof s.Lights);
    s.FrontDerived = gc->LightingDerived.FrontMaterialDerived;
    s.BackDerived = gc->LightingDerived.BackMaterialDerived;
    return s;
}

GLContext* Current() { return CurrentContext(); }

// Takes the snapshot at the moment of the call, so stores made later by the same entry do not
// alter what the event shows.
void Record(char what, const GLContext* gc, const MatrixRecord* m = nullptr) {
    Events.push_back({what, Take(gc), m});
}

// Joins the event letters in call order: "FMC" means a flush, then the colour-material picker,
// then the colour-changed procedure.
std::string Log() {
    std::string s;
    for (const Event& e : Events) s += e.What;
    return s;
}

// Offset of the first differing byte, or -1: says where a stray store went.
long FirstDifference(const void* a, const void* b, size_t size) {
    // Comparing bytes instead of floats tells -0.0 from 0.0, which the minus-zero cases depend on,
    // and lets arbitrary fill patterns be compared without regard to their value as floats.
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < size; ++i)
        if (pa[i] != pb[i]) return static_cast<long>(i);
    return -1;
}

// The general product of the matrix convention: x' = m0 x + m4 y + m8 z + m12 w.
void GeneralXform4(float* out, const float* in, const MatrixRecord* m) {
    // The result is built in a temporary so that out and in may be the same vector.
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = m->M[i] * in[0] + m->M[4 + i] * in[1] + m->M[8 + i] * in[2] + m->M[12 + i] * in[3];
    std::memcpy(out, r, sizeof r);
}

// Records before multiplying, and fetches the context through Current() because the procedure's
// signature does not pass one.
void RecordingXform4(float* out, const float* in, const MatrixRecord* m) {
    Record('X', Current(), m);
    GeneralXform4(out, in, m);
}

// Touches only the sixteen elements, so a procedure installed in Xform4 survives a change of
// matrix.
void SetIdentity(MatrixRecord& m) {
    std::memset(m.M, 0, sizeof m.M);
    m.M[0] = m.M[5] = m.M[10] = m.M[15] = 1.0f;
}

// Identity but x' = x + 2w: the fourth component of a spot direction shows.
MatrixRecord FreshInverse() {
    MatrixRecord m{};
    SetIdentity(m);
    m.M[12] = 2.0f;
    return m;
}

// Marks present before every call, so that the entries are seen to OR
// theirs in and to leave the others.
constexpr uint32_t SeedDirty = 0x10000, SeedTableDirty = 0x10000;
// ExpectMarks compares with the seed ORed with the expected bits: fog marks 0x60 in HwDirty0, so
// 0x01 | 0x60 = 0x61 is expected. An entry that assigned instead of ORing would leave 0x60 and
// fail.
constexpr uint8_t SeedHw0 = 0x01, SeedHw1 = 0x80, SeedHw2 = 0x01;

class LightingEntries : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset follows from the slot at 4 bytes per slot, so slot 3 gives 0x88 + 12 = 0x94.
        // It has to be recomputed whenever a new slot is allocated, which happens once per test.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        // The context is plain zeroed memory without a constructor call, so procedure slots that
        // SetUp does not fill stay null. TearDown releases it with free to match.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        Events.clear();

        ContextConstants& k = gc->Constants;
        // Must equal the length of the lights and records arrays: light index 7 is the last one
        // accepted, and GL_LIGHT0 + 8 is the first refused.
        k.MaxLights = MaxLights;
        k.ColorScale = {255.0f, 255.0f, 255.0f, 255.0f};
        k.ColorScaleRecip = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
        // Red, blue, green, alpha: distinct so that a channel mix-up shows.
        k.ColorToBufferScale = {0.5f, 0.125f, 0.25f, 1.0f};
        // This bit pattern is 2^-32 x (1 + 5/2^23), a little more than the exact reciprocal. A
        // full-scale integer multiplied by it lands about 0.0000006 above 1, whereas
        // IntegerColoursSpanMinusOneToOne demands exactly 1.
        gc->NumericConstants[NumericUintMaxRecip] = std::bit_cast<float>(0x2F800005u);
        gc->Visual.RgbaMode = 1;
        gc->Visual.IndexBits = 8;

        // A state where every byte is known, so any stray store shows.
        std::memset(&gc->Attrib, 0x5A, sizeof gc->Attrib);
        std::memset(lights, 0x5A, sizeof lights);
        std::memset(records, 0, sizeof records);
        // Has to come after the 0x5A fill, which overwrites this pointer along with the rest of
        // Attrib.
        gc->Attrib.Lighting.LightSources = lights;
        gc->LightingDerived.LightRecords = records;
        // The fill leaves arbitrary enable bits set. Clearing them keeps colour material off until
        // a test turns it on, so that a plain store logs nothing but its flush.
        gc->Attrib.Enable.EnableFlags = 0;

        // Rotation by 90 degrees about z, then translation by (10, 20, 30).
        MatrixRecord& mv = modelview.Matrix;
        SetIdentity(mv);
        mv.M[0] = 0.0f;
        mv.M[1] = 1.0f;
        mv.M[4] = -1.0f;
        mv.M[5] = 0.0f;
        mv.M[12] = 10.0f;
        mv.M[13] = 20.0f;
        mv.M[14] = 30.0f;
        modelview.Inverse = FreshInverse();
        gc->MatrixStacks.ModelviewTop = &modelview;

        ContextProcs& p = gc->Procs;
        p.FlushProc = [](GLContext* c) { Record('F', c); };
        p.FlushPendingProc = [](GLContext* c) { Record('P', c); };
        p.ColorMaterialPicker = [](GLContext* c) { Record('M', c); };
        p.ColorChangedProc = [](GLContext* c) { Record('C', c); };
        p.UpdateInverseProc = [](GLContext* c, MatrixStackEntry* e) {
            Record('I', c);
            e->Inverse = FreshInverse();
            e->InverseStale = 0;
        };
        ResetMarks();
        // Done last, once the context is complete, because entries find it through this slot.
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        // Takes the context out of the slot before it is freed, so the thread does not keep a
        // pointer to released memory.
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    // Leaves Attrib, the lights and NeedsFlush as they are, so stores accumulate over the cases of
    // a test. It sets BeginMode to 0, so a case that needs another mode must assign it after this
    // call.
    void ResetMarks() {
        gc->BeginMode = 0;
        gc->ErrorCode = 0;
        gc->DirtyBits = SeedDirty;
        gc->TableDirtyBits = SeedTableDirty;
        gc->Hw.HwDirtyWord = 0;
        gc->Hw.HwDirty0 = SeedHw0;
        gc->Hw.HwDirty1 = SeedHw1;
        gc->Hw.HwDirty2 = SeedHw2;
        Events.clear();
    }
    // Covers the attributes and all the lights, so a store to the wrong light or a neighbouring
    // field fails as well. Derived material terms and light records are not compared here; the
    // tests that care read them directly.
    void ExpectState(const Snapshot& expected) {
        EXPECT_EQ(FirstDifference(&expected.Attrib, &gc->Attrib, sizeof(AttribState)), -1);
        EXPECT_EQ(FirstDifference(expected.Lights, lights, sizeof lights), -1);
    }
    // The comparisons are exact, so a surplus bit fails just as a missing one does. HwDirty1,
    // HwDirty2 and TableDirtyBits have no parameter because no entry tested here may change them.
    void ExpectMarks(uint32_t beginMode, uint8_t hw0, uint32_t dirty) {
        EXPECT_EQ(gc->BeginMode, beginMode);
        EXPECT_EQ(gc->Hw.HwDirty0, SeedHw0 | hw0);
        EXPECT_EQ(gc->Hw.HwDirty1, SeedHw1);
        EXPECT_EQ(gc->Hw.HwDirty2, SeedHw2);
        EXPECT_EQ(gc->DirtyBits, SeedDirty | dirty);
        EXPECT_EQ(gc->TableDirtyBits, SeedTableDirty);
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
    // Owned by the fixture and reached by the context through pointers. The arrays start
    // uninitialised and get their known contents in SetUp.
    LightSource lights[MaxLights];
    LightRecord records[MaxLights];
    MatrixStackEntry modelview{};
};

void SetColor(float* out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// --- Refusals: the error, where the flush was, and nothing changed --------------

struct RefusalCase {
    const char* name;
    // With 1 the entries behave as between glBegin and glEnd, and most refuse with
    // GL_INVALID_OPERATION; 0 is outside.
    uint32_t beginMode;
    void (*call)();
    GLenum error;
    // An empty string means that the refusal came before the flush, and "F" that the flush had
    // already run.
    const char* log;  // the procedures called before the refusal
};

// At namespace scope so that the captureless lambdas in the tables can use it; they must convert
// to plain function pointers.
const GLfloat Color4[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const GLint IntColor4[4] = {1, 2, 3, 4};

// Error and log together pin down the order of the checks. FogfColorInBegin expects
// GL_INVALID_ENUM although it is inside glBegin, so the name is tested first.
// LightBadLightBeforeBadValue has two faults and must report the light. FogModeTruncatedBelowExp
// passes 2047.9, which truncates to 2047, one below GL_EXP (2048); rounding would have accepted
// it.
const RefusalCase RefusalCases[] = {
    // Fog: scalar names before the glBegin test, the rest after the flush.
    {"FogfColor", 0, [] { glFogf(GL_FOG_COLOR, 1.0f); }, GL_INVALID_ENUM, ""},
    {"FogfColorInBegin", 1, [] { glFogf(GL_FOG_COLOR, 1.0f); }, GL_INVALID_ENUM, ""},
    {"FogiBelowRange", 0, [] { glFogi(GL_FOG, 0); }, GL_INVALID_ENUM, ""},
    {"FogfvInBegin", 1, [] { glFogfv(GL_FOG_DENSITY, Color4); }, GL_INVALID_OPERATION, ""},
    {"FogivInBegin", 1, [] { glFogiv(GL_FOG_COLOR, IntColor4); }, GL_INVALID_OPERATION, ""},
    {"FogfvAboveRange", 0, [] { glFogfv(GL_FOG_COLOR + 1, Color4); }, GL_INVALID_ENUM, "F"},
    {"FogDensityNegative", 0, [] { glFogf(GL_FOG_DENSITY, -0.5f); }, GL_INVALID_VALUE, "F"},
    {"FogDensityNegativeNaN", 0, [] { glFogf(GL_FOG_DENSITY, -NaN); }, GL_INVALID_VALUE, "F"},
    {"FogiDensityNegative", 0, [] { glFogi(GL_FOG_DENSITY, -1); }, GL_INVALID_VALUE, "F"},
    {"FogModeUnknown", 0, [] { glFogi(GL_FOG_MODE, GL_LINEAR + 1); }, GL_INVALID_ENUM, "F"},
    {"FogModeTruncatedBelowExp", 0, [] { glFogf(GL_FOG_MODE, 2047.9f); }, GL_INVALID_ENUM, "F"},
    // Lights.
    {"LightfvInBegin", 1, [] { glLightfv(GL_LIGHT0, GL_AMBIENT, Color4); }, GL_INVALID_OPERATION, ""},
    {"LightPastTheLast", 0, [] { glLightfv(GL_LIGHT0 + 8, GL_AMBIENT, Color4); }, GL_INVALID_ENUM, "F"},
    {"LightBeforeTheFirst", 0, [] { glLightiv(GL_LIGHT0 - 1, GL_AMBIENT, IntColor4); }, GL_INVALID_ENUM, "F"},
    {"LightNameBelow", 0, [] { glLightfv(GL_LIGHT0, GL_AMBIENT - 1, Color4); }, GL_INVALID_ENUM, "F"},
    {"LightNameAbove", 0, [] { glLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION + 1, Color4); }, GL_INVALID_ENUM,
     "F"},
    {"LightBadLightBeforeBadValue", 0, [] { glLightf(GL_LIGHT0 + 8, GL_SPOT_CUTOFF, 95.0f); }, GL_INVALID_ENUM,
     "F"},
    {"LightfVectorName", 0, [] { glLightf(GL_LIGHT0, GL_AMBIENT, 1.0f); }, GL_INVALID_ENUM, ""},
    {"LightiSpotDirection", 1, [] { glLighti(GL_LIGHT0, GL_SPOT_DIRECTION, 1); }, GL_INVALID_ENUM, ""},
    {"LightfInBegin", 1, [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 1.0f); }, GL_INVALID_OPERATION, ""},
    {"SpotCutoff95", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 95.0f); }, GL_INVALID_VALUE, "F"},
    {"SpotCutoffMinus1", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, -1.0f); }, GL_INVALID_VALUE, "F"},
    {"SpotCutoffJustBelow180", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 179.9f); }, GL_INVALID_VALUE, "F"},
    {"SpotCutoffNaN", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, NaN); }, GL_INVALID_VALUE, "F"},
    {"SpotCutoffi91", 0, [] { glLighti(GL_LIGHT0, GL_SPOT_CUTOFF, 91); }, GL_INVALID_VALUE, "F"},
    {"SpotExponentAbove128", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 128.01f); }, GL_INVALID_VALUE, "F"},
    {"SpotExponentNegative", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, -0.5f); }, GL_INVALID_VALUE, "F"},
    {"SpotExponentInfinite", 0, [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, Inf); }, GL_INVALID_VALUE, "F"},
    {"SpotExponenti129", 0, [] { glLighti(GL_LIGHT0, GL_SPOT_EXPONENT, 129); }, GL_INVALID_VALUE, "F"},
    {"SpotExponentiMinus1", 0, [] { glLighti(GL_LIGHT0, GL_SPOT_EXPONENT, -1); }, GL_INVALID_VALUE, "F"},
    {"AttenuationNegative", 0, [] { glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, -1e-30f); }, GL_INVALID_VALUE, "F"},
    {"AttenuationiNegative", 0,
     [] {
         // The vector form reads its value through a pointer, so the range check is exercised on
         // that path too, after conversion from integer.
         const GLint v = -1;
         glLightiv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, &v);
     },
     GL_INVALID_VALUE, "F"},
    // Light model.
    {"LightModelfAmbient", 1, [] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1.0f); }, GL_INVALID_ENUM, ""},
    {"LightModeliUnknown", 0, [] { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER - 1, 1); }, GL_INVALID_ENUM, ""},
    {"LightModeliInBegin", 1, [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); }, GL_INVALID_OPERATION, ""},
    {"LightModelfvUnknown", 0, [] { glLightModelfv(GL_LIGHT_MODEL_AMBIENT + 1, Color4); }, GL_INVALID_ENUM, "F"},
    {"LightModelivInBegin", 1, [] { glLightModeliv(GL_LIGHT_MODEL_AMBIENT, IntColor4); }, GL_INVALID_OPERATION,
     ""},
    // Materials: every check before the glBegin test, and before the flush.
    {"MaterialBadFace", 0, [] { glMaterialfv(GL_LEFT, GL_AMBIENT, Color4); }, GL_INVALID_ENUM, ""},
    {"MaterialBadFaceInBegin", 1, [] { glMaterialfv(GL_LEFT, GL_AMBIENT, Color4); }, GL_INVALID_ENUM, ""},
    {"MaterialLightName", 0, [] { glMaterialiv(GL_FRONT, GL_POSITION, IntColor4); }, GL_INVALID_ENUM, ""},
    {"Shininess129", 0,
     [] {
         // Just above the upper limit of 128, which the Shininess128 case accepts.
         const GLfloat v = 129.0f;
         glMaterialfv(GL_FRONT, GL_SHININESS, &v);
     },
     GL_INVALID_VALUE, ""},
    {"ShininessNegativeInBegin", 1, [] { glMaterialf(GL_BACK, GL_SHININESS, -1.0f); }, GL_INVALID_VALUE, ""},
    {"Shininessi129", 0, [] { glMateriali(GL_FRONT, GL_SHININESS, 129); }, GL_INVALID_VALUE, ""},
    {"ShininessBadFaceFirst", 0, [] { glMaterialf(GL_FRONT_LEFT, GL_SHININESS, 200.0f); }, GL_INVALID_ENUM, ""},
    {"MaterialfIndexOffset", 0, [] { glMaterialf(GL_FRONT, GL_INDEX_OFFSET, 1.0f); }, GL_INVALID_ENUM, ""},
    {"MaterialfAmbient", 0, [] { glMaterialf(GL_FRONT, GL_AMBIENT, 1.0f); }, GL_INVALID_ENUM, ""},
    {"MaterialiAmbient", 0, [] { glMateriali(GL_FRONT, GL_AMBIENT, 1); }, GL_INVALID_ENUM, ""},
    // Colour and index material: checks after the glBegin test, flush after the checks.
    {"ColorMaterialInBegin", 1, [] { glColorMaterial(GL_FRONT, GL_DIFFUSE); }, GL_INVALID_OPERATION, ""},
    {"ColorMaterialBadFace", 0, [] { glColorMaterial(GL_FRONT_LEFT, GL_DIFFUSE); }, GL_INVALID_ENUM, ""},
    {"ColorMaterialShininess", 0, [] { glColorMaterial(GL_FRONT, GL_SHININESS); }, GL_INVALID_ENUM, ""},
    {"ColorMaterialIndexes", 0, [] { glColorMaterial(GL_BACK, GL_COLOR_INDEXES); }, GL_INVALID_ENUM, ""},
    {"IndexMaterialInBegin", 1, [] { glIndexMaterialSGI(GL_FRONT, GL_INDEX_OFFSET); }, GL_INVALID_OPERATION, ""},
    {"IndexMaterialShift", 0, [] { glIndexMaterialSGI(GL_FRONT, GL_INDEX_SHIFT); }, GL_INVALID_ENUM, ""},
    {"IndexMaterialBadFace", 0, [] { glIndexMaterialSGI(GL_NONE, GL_INDEX_OFFSET); }, GL_INVALID_ENUM, ""},
};

TEST_F(LightingEntries, RefusalsRecordTheFirstFailedCheckAndChangeNothing) {
    gc->Needs.NeedsFlush = 0x3;  // a material entry would complete pending vertices
    for (const RefusalCase& c : RefusalCases) {
        SCOPED_TRACE(c.name);
        ResetMarks();
        // Comes after ResetMarks, which sets the mode to 0, and before the snapshot and the call.
        gc->BeginMode = c.beginMode;
        const Snapshot before = Take(gc);
        c.call();
        EXPECT_EQ(gc->ErrorCode, c.error);
        EXPECT_EQ(Log(), c.log);
        ExpectState(before);
        ExpectMarks(c.beginMode, 0, 0);
    }
}

// --- Stores and marks --------------------------------------------------------------

struct StoreCase {
    const char* name;
    // Runs before the reference snapshot is taken, so what it stores counts as old state and not
    // as a store by the entry.
    void (*setup)(GLContext*);  // may be null
    void (*call)();
    // Edits a copy of the state from before the call. A field it does not mention is thereby
    // expected to stay as it was.
    void (*expect)(Snapshot&);  // applies the stores the call must make
    // Bits the call must add to HwDirty0, without the seed; dirty below does the same for
    // DirtyBits.
    uint8_t hw0;
    uint32_t dirty;
};

// Writes the fields directly instead of calling the entries, so FogEndMinusStartRecip keeps its
// old value and a recomputation by the entry becomes visible.
void LinearFrom(GLContext* gc, float start, float end) {
    gc->Attrib.Fog.FogMode = GL_LINEAR;
    gc->Attrib.Fog.FogStart = start;
    gc->Attrib.Fog.FogEnd = end;
}

// The cases run in order on one context and keep each other's stores, so a case that depends on
// the fog mode sets it itself. GL_EXP2 is 2049, and 2049.75 must truncate to it. With start and
// end both 2 the reciprocal is stored as 0 instead of dividing by zero.
const StoreCase FogCases[] = {
    {"ModeTruncatedTowardZero", nullptr, [] { glFogf(GL_FOG_MODE, 2049.75f); },
     [](Snapshot& s) { s.Attrib.Fog.FogMode = GL_EXP2; }, 0x60, 0x1},
    {"LinearWithEqualEndsHasNoReciprocal", [](GLContext* gc) { LinearFrom(gc, 2.0f, 2.0f); },
     [] { glFogi(GL_FOG_MODE, GL_LINEAR); }, [](Snapshot& s) { s.Attrib.Fog.FogEndMinusStartRecip = 0.0f; }, 0x60,
     0x1},
    {"LinearEndRecomputesTheReciprocal", [](GLContext* gc) { LinearFrom(gc, 1.0f, 2.0f); },
     [] { glFogf(GL_FOG_END, 5.0f); },
     [](Snapshot& s) {
         s.Attrib.Fog.FogEnd = 5.0f;
         // 1 / (5 - 1) = 0.25, worked out with the new end and the start of 1 from the setup.
         s.Attrib.Fog.FogEndMinusStartRecip = 0.25f;
     },
     0x60, 0x1},
    {"ExpModeLeavesTheReciprocal", [](GLContext* gc) { gc->Attrib.Fog.FogMode = GL_EXP; },
     [] { glFogi(GL_FOG_START, -3); }, [](Snapshot& s) { s.Attrib.Fog.FogStart = -3.0f; }, 0x60, 0x1},
    {"IndexMaskedToIndexBits", nullptr, [] { glFogi(GL_FOG_INDEX, 300); },
     [](Snapshot& s) {
         // With 8 index bits the mask is 255, and 300 & 255 = 44. The index is kept both as a
         // float and in the fourth colour byte.
         s.Attrib.Fog.FogIndex = 44.0f;
         s.Attrib.Fog.FogColorBytes[3] = 44;
     },
     0x60, 0x1},
    {"IndexTruncatedThenMasked", nullptr, [] { glFogf(GL_FOG_INDEX, -1.5f); },
     [](Snapshot& s) {
         // -1.5 truncates to -1, whose low 8 bits are 255. Rounding down would give -2 and hence
         // 254.
         s.Attrib.Fog.FogIndex = 255.0f;
         s.Attrib.Fog.FogColorBytes[3] = 255;
     },
     0x60, 0x1},
    {"DensityMinusZeroAccepted", nullptr,
     [] {
         // Minus zero is not less than zero, so it passes the range check and must be stored with
         // its sign, while the negative NaN in the refusal table is rejected.
         const GLfloat v = -0.0f;
         glFogfv(GL_FOG_DENSITY, &v);
     },
     [](Snapshot& s) { s.Attrib.Fog.FogDensity = -0.0f; }, 0x60, 0x1},
    {"DensityInteger", nullptr,
     [] {
         const GLint v = 3;
         glFogiv(GL_FOG_DENSITY, &v);
     },
     [](Snapshot& s) { s.Attrib.Fog.FogDensity = 3.0f; }, 0x60, 0x1},
    {"ColorClampedScaledAndInBytes", nullptr,
     [] {
         const GLfloat c[4] = {2.0f, 0.5f, -1.0f, 1.0f};
         glFogfv(GL_FOG_COLOR, c);
     },
     [](Snapshot& s) {
         FogAttribs& f = s.Attrib.Fog;
         // Clamping to 0..1 comes before scaling by 255: 2.0 becomes 255, 0.5 becomes 127.5 and
         // -1.0 becomes 0.
         SetColor(f.FogColorUser, 255.0f, 127.5f, 0.0f, 255.0f);
         f.FogColor[0] = 127.5f;  // buffer scales 0.5, 0.25, 0.125; alpha left
         f.FogColor[1] = 31.875f;
         f.FogColor[2] = 0.0f;
         f.FogColorBytes[0] = 255;
         // The bytes are truncated, so 127.5 gives 127. The fourth byte is not listed and must
         // keep the fog index stored by an earlier case, whatever the alpha.
         f.FogColorBytes[1] = 127;
         f.FogColorBytes[2] = 0;
     },
     0x40, 0x1},
    {"IntegerColorClamped", nullptr,
     [] {
         const GLint c[4] = {INT_MAX, INT_MIN, INT_MIN, INT_MAX};
         glFogiv(GL_FOG_COLOR, c);
     },
     [](Snapshot& s) {
         FogAttribs& f = s.Attrib.Fog;
         // INT_MAX maps to 1 and INT_MIN to -1; the clamp then turns -1 into 0.
         SetColor(f.FogColorUser, 255.0f, 0.0f, 0.0f, 255.0f);
         f.FogColor[0] = 127.5f;
         f.FogColor[1] = f.FogColor[2] = 0.0f;
         f.FogColorBytes[0] = 255;
         f.FogColorBytes[1] = f.FogColorBytes[2] = 0;
     },
     0x40, 0x1},
};

// Names GL_LIGHT0 + n and expects a change in lights[n] alone. The cutoff cases mark the edges of
// the accepted values: -0.0, 90 and the separate value 180, while 91, 95 and 179.9 stand among the
// refusals.
const StoreCase LightCases[] = {
    {"AmbientScaledNotClamped", nullptr,
     [] {
         // Values outside 0..1 keep their excess: -1 x 255 = -255 and 2 x 255 = 510.
         const GLfloat c[4] = {0.5f, 1.0f, -1.0f, 2.0f};
         glLightfv(GL_LIGHT0 + 2, GL_AMBIENT, c);
     },
     [](Snapshot& s) { SetColor(s.Lights[2].Ambient, 127.5f, 255.0f, -255.0f, 510.0f); }, 0, 0x20},
    {"DiffuseOfTheLastLight", nullptr, [] { glLightfv(GL_LIGHT0 + 7, GL_DIFFUSE, Color4); },
     [](Snapshot& s) { SetColor(s.Lights[7].Diffuse, 127.5f, 127.5f, 127.5f, 127.5f); }, 0, 0x20},
    {"Specular", nullptr,
     [] {
         const GLfloat c[4] = {0, 0.25f, 1, 0};
         glLightfv(GL_LIGHT0 + 1, GL_SPECULAR, c);
     },
     [](Snapshot& s) { SetColor(s.Lights[1].Specular, 0, 63.75f, 255.0f, 0); }, 0, 0x20},
    {"PositionThroughTheModelview", nullptr,
     [] {
         // Integer positions are converted by value, so 1 becomes 1.0; the mapping to -1..1 is for
         // colours only.
         const GLint p[4] = {1, 2, 3, 1};
         glLightiv(GL_LIGHT0 + 1, GL_POSITION, p);
     },
     [](Snapshot& s) {
         SetColor(s.Lights[1].Position, 1, 2, 3, 1);
         // The rotation turns (1, 2, 3) into (-2, 1, 3), and w = 1 adds the translation in full,
         // giving (8, 21, 33, 1).
         SetColor(s.Lights[1].EyePosition, 10.0f - 2.0f, 20.0f + 1.0f, 30.0f + 3.0f, 1.0f);
     },
     0, 0x20},
    {"DirectionalPositionIgnoresTheTranslation", nullptr,
     [] {
         // With w = 0 the translation is multiplied by zero, so only the rotation remains in the
         // eye position.
         const GLfloat p[4] = {1, 2, 3, 0};
         glLightfv(GL_LIGHT0, GL_POSITION, p);
     },
     [](Snapshot& s) {
         SetColor(s.Lights[0].Position, 1, 2, 3, 0);
         SetColor(s.Lights[0].EyePosition, -2, 1, 3, 0);
     },
     0, 0x20},
    {"SpotExponent128", nullptr, [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 128.0f); },
     [](Snapshot& s) { s.Lights[0].SpotExponent = 128.0f; }, 0, 0x20},
    {"SpotExponentMinusZero", nullptr, [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, -0.0f); },
     [](Snapshot& s) { s.Lights[0].SpotExponent = -0.0f; }, 0, 0x20},
    {"SpotCutoff180", nullptr, [] { glLightf(GL_LIGHT0 + 3, GL_SPOT_CUTOFF, 180.0f); },
     [](Snapshot& s) { s.Lights[3].SpotCutoff = 180.0f; }, 0, 0x20},
    {"SpotCutoff90", nullptr, [] { glLighti(GL_LIGHT0 + 3, GL_SPOT_CUTOFF, 90); },
     [](Snapshot& s) { s.Lights[3].SpotCutoff = 90.0f; }, 0, 0x20},
    {"SpotCutoffi180", nullptr, [] { glLighti(GL_LIGHT0, GL_SPOT_CUTOFF, 180); },
     [](Snapshot& s) { s.Lights[0].SpotCutoff = 180.0f; }, 0, 0x20},
    {"SpotCutoffMinusZero", nullptr, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, -0.0f); },
     [](Snapshot& s) { s.Lights[0].SpotCutoff = -0.0f; }, 0, 0x20},
    {"ConstantAttenuationMinusZero", nullptr, [] { glLightf(GL_LIGHT0 + 4, GL_CONSTANT_ATTENUATION, -0.0f); },
     [](Snapshot& s) { s.Lights[4].ConstantAttenuation = -0.0f; }, 0, 0x20},
    {"LinearAttenuation", nullptr, [] { glLightf(GL_LIGHT0 + 4, GL_LINEAR_ATTENUATION, 0.25f); },
     [](Snapshot& s) { s.Lights[4].LinearAttenuation = 0.25f; }, 0, 0x20},
    {"QuadraticAttenuationInteger", nullptr, [] { glLighti(GL_LIGHT0 + 4, GL_QUADRATIC_ATTENUATION, 2); },
     [](Snapshot& s) { s.Lights[4].QuadraticAttenuation = 2.0f; }, 0, 0x20},
};

const StoreCase LightModelCases[] = {
    {"LocalViewerHalf", nullptr, [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 0.5f); },
     [](Snapshot& s) { s.Attrib.Lighting.LightModelState.LocalViewer = 1; }, 0, 0x20},
    {"LocalViewerNaN", nullptr, [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, NaN); },
     [](Snapshot& s) { s.Attrib.Lighting.LightModelState.LocalViewer = 1; }, 0, 0x20},
    {"LocalViewerZeroInteger", nullptr, [] { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0); },
     [](Snapshot& s) { s.Attrib.Lighting.LightModelState.LocalViewer = 0; }, 0, 0x20},
    {"TwoSideMinusZero", nullptr, [] { glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, -0.0f); },
     [](Snapshot& s) { s.Attrib.Lighting.LightModelState.TwoSide = 0; }, 0, 0x20},
    {"TwoSideNegative", nullptr,
     [] {
         const GLfloat v = -2.0f;
         glLightModelfv(GL_LIGHT_MODEL_TWO_SIDE, &v);
     },
     [](Snapshot& s) { s.Attrib.Lighting.LightModelState.TwoSide = 1; }, 0, 0x20},
    {"TwoSideNegativeInteger", nullptr,
     [] {
         const GLint v = -7;
         glLightModeliv(GL_LIGHT_MODEL_TWO_SIDE, &v);
     },
     [](Snapshot& s) { s.Attrib.Lighting.LightModelState.TwoSide = 1; }, 0, 0x20},
    {"AmbientScaledNotClamped", nullptr,
     [] {
         // Like the light colours, this ambient is scaled by 255 and not clamped.
         const GLfloat c[4] = {0.2f, 2.0f, -1.0f, 1.0f};
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
     },
     [](Snapshot& s) { SetColor(s.Attrib.Lighting.LightModelState.Ambient, 0.2f * 255.0f, 510.0f, -255.0f, 255.0f); },
     0, 0x20},
};

// Materials leave BeginMode and the dirty words alone.
const StoreCase MaterialCases[] = {
    {"FrontAmbientAsPassed", nullptr,
     [] {
         // Reflectances are stored without scaling or clamping, unlike emission, which is held in
         // the 0..255 scale of the light colours.
         const GLfloat c[4] = {0.5f, 2.0f, -1.0f, 0.25f};
         glMaterialfv(GL_FRONT, GL_AMBIENT, c);
     },
     [](Snapshot& s) { SetColor(s.Attrib.Lighting.FrontMaterial.Ambient, 0.5f, 2.0f, -1.0f, 0.25f); }, 0, 0},
    {"BackSpecular", nullptr, [] { glMaterialfv(GL_BACK, GL_SPECULAR, Color4); },
     [](Snapshot& s) { SetColor(s.Attrib.Lighting.BackMaterial.Specular, 0.5f, 0.5f, 0.5f, 0.5f); }, 0, 0},
    {"EmissionScaledOnBothFaces", nullptr,
     [] {
         // One call must update both faces with the same scaled values.
         const GLfloat c[4] = {0.5f, 1.0f, -1.0f, 2.0f};
         glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
     },
     [](Snapshot& s) {
         SetColor(s.Attrib.Lighting.FrontMaterial.Emission, 127.5f, 255.0f, -255.0f, 510.0f);
         SetColor(s.Attrib.Lighting.BackMaterial.Emission, 127.5f, 255.0f, -255.0f, 510.0f);
     },
     0, 0},
    {"AmbientAndDiffuse", nullptr, [] { glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, Color4); },
     [](Snapshot& s) {
         SetColor(s.Attrib.Lighting.BackMaterial.Ambient, 0.5f, 0.5f, 0.5f, 0.5f);
         SetColor(s.Attrib.Lighting.BackMaterial.Diffuse, 0.5f, 0.5f, 0.5f, 0.5f);
     },
     0, 0},
    {"Shininess128", nullptr, [] { glMaterialf(GL_FRONT, GL_SHININESS, 128.0f); },
     [](Snapshot& s) { s.Attrib.Lighting.FrontMaterial.Shininess = 128.0f; }, 0, 0},
    {"ShininessInteger", nullptr, [] { glMateriali(GL_BACK, GL_SHININESS, 7); },
     [](Snapshot& s) { s.Attrib.Lighting.BackMaterial.Shininess = 7.0f; }, 0, 0},
    {"ColorIndexesAmbientDiffuseSpecular", nullptr,
     [] {
         // GL_COLOR_INDEXES reads three values, in the order ambient, diffuse, specular. The array
         // has no fourth element, so an entry that read four would run past its end.
         const GLfloat v[3] = {1.0f, 2.0f, 3.0f};
         glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, v);
     },
     [](Snapshot& s) {
         MaterialState& m = s.Attrib.Lighting.FrontMaterial;
         m.AmbientIndex = 1.0f;
         m.DiffuseIndex = 2.0f;
         m.SpecularIndex = 3.0f;
     },
     0, 0},
    {"ColorIndexesInteger", nullptr,
     [] {
         // Integer indexes are converted by value and do not go through the colour mapping.
         const GLint v[3] = {4, 5, 6};
         glMaterialiv(GL_BACK, GL_COLOR_INDEXES, v);
     },
     [](Snapshot& s) {
         MaterialState& m = s.Attrib.Lighting.BackMaterial;
         m.AmbientIndex = 4.0f;
         m.DiffuseIndex = 5.0f;
         m.SpecularIndex = 6.0f;
     },
     0, 0},
    {"IndexOffsetInteger", nullptr, [] { glMateriali(GL_FRONT_AND_BACK, GL_INDEX_OFFSET, 3); },
     [](Snapshot& s) {
         s.Attrib.Lighting.FrontMaterial.IndexOffset = 3.0f;
         s.Attrib.Lighting.BackMaterial.IndexOffset = 3.0f;
     },
     0, 0},
    {"IndexShiftInteger", nullptr, [] { glMateriali(GL_FRONT, GL_INDEX_SHIFT, -2); },
     [](Snapshot& s) { s.Attrib.Lighting.FrontMaterial.IndexShift = -2.0f; }, 0, 0},
    {"IndexShiftVector", nullptr,
     [] {
         const GLfloat v = 1.0f;
         glMaterialfv(GL_BACK, GL_INDEX_SHIFT, &v);
     },
     [](Snapshot& s) { s.Attrib.Lighting.BackMaterial.IndexShift = 1.0f; }, 0, 0},
};

struct StoreGroup {
    const char* name;
    const StoreCase* cases;
    size_t count;
    // Fog, light and light-model entries leave 2 behind, while materials leave the 0 set by
    // ResetMarks.
    uint32_t beginMode;  // after the call
};

// Takes the length from the array type, so the count follows a table when cases are added to it.
template <size_t N>
StoreGroup Group(const char* name, const StoreCase (&cases)[N], uint32_t beginMode) {
    return {name, cases, N, beginMode};
}

// Each entry flushes once, before anything is stored, stores exactly what
// the conversion rules give, and marks its own bits.
TEST_F(LightingEntries, EntriesStoreConvertedValuesAndMarkTheirBits) {
    const StoreGroup groups[] = {
        Group("fog", FogCases, 2),
        Group("light", LightCases, 2),
        Group("light model", LightModelCases, 2),
        Group("material", MaterialCases, 0),
    };
    for (const StoreGroup& g : groups) {
        for (size_t i = 0; i < g.count; ++i) {
            const StoreCase& c = g.cases[i];
            SCOPED_TRACE(std::string(g.name) + " " + c.name);
            // The setup must come before ResetMarks and the snapshot; later it would look like a
            // store made by the entry.
            if (c.setup) c.setup(gc);
            ResetMarks();
            const Snapshot before = Take(gc);
            Snapshot expected = before;
            c.expect(expected);
            c.call();
            EXPECT_EQ(gc->ErrorCode, 0u);
            ExpectState(expected);
            ExpectMarks(g.beginMode, c.hw0, c.dirty);
            // ASSERT stops the test here if nothing was logged, because the next lines index
            // Events[0].
            ASSERT_EQ(Log(), "F");
            // The state recorded by the flush must equal the state from before the call, which
            // proves that nothing was stored ahead of it.
            EXPECT_EQ(FirstDifference(&Events[0].At.Attrib, &before.Attrib, sizeof(AttribState)), -1);
            EXPECT_EQ(FirstDifference(Events[0].At.Lights, before.Lights, sizeof before.Lights), -1);
        }
    }
}

// Integer colours map c to (2c + 1) / (2^32 - 1), so the extremes give -1
// and 1: scaled for light colours, the light-model ambient and emission,
// unscaled for material reflectances, clamped for the fog colour.
TEST_F(LightingEntries, IntegerColoursSpanMinusOneToOne) {
    // INT_MAX gives (2^32 - 1) / (2^32 - 1) = 1 and INT_MIN gives -1. Zero gives 1 / (2^32 - 1), a
    // tiny positive number, and INT_MAX / 2 gives very nearly 0.5, so these two are checked only
    // within a tolerance.
    const GLint c[4] = {INT_MAX, 0, INT_MIN, INT_MAX / 2};
    const float unit[4] = {1.0f, 0.0f, -1.0f, 0.5f};
    glLightiv(GL_LIGHT0 + 5, GL_SPECULAR, c);
    glLightModeliv(GL_LIGHT_MODEL_AMBIENT, c);
    glMaterialiv(GL_FRONT, GL_DIFFUSE, c);
    glMaterialiv(GL_BACK, GL_EMISSION, c);
    glFogiv(GL_FOG_COLOR, c);
    EXPECT_EQ(gc->ErrorCode, 0u);
    const LightingAttribs& l = gc->Attrib.Lighting;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(lights[5].Specular[i], 255.0f * unit[i], 1e-3);
        EXPECT_NEAR(l.LightModelState.Ambient[i], 255.0f * unit[i], 1e-3);
        EXPECT_NEAR(l.FrontMaterial.Diffuse[i], unit[i], 1e-6);
        EXPECT_NEAR(l.BackMaterial.Emission[i], 255.0f * unit[i], 1e-3);
        EXPECT_NEAR(gc->Attrib.Fog.FogColorUser[i], unit[i] < 0 ? 0.0f : 255.0f * unit[i], 1e-3);
    }
    // The extremes are full scale exactly, never beyond it.
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lights[5].Specular[i], 255.0f * unit[i]);
        EXPECT_EQ(l.LightModelState.Ambient[i], 255.0f * unit[i]);
        EXPECT_EQ(l.FrontMaterial.Diffuse[i], unit[i]);
        EXPECT_EQ(l.BackMaterial.Emission[i], 255.0f * unit[i]);
    }
}

// --- Lights and the modelview matrix ---------------------------------------------

TEST_F(LightingEntries, LightPositionIsFixedWithTheModelviewOfTheMoment) {
    // Replaces the matrix's own procedure so that the log shows the transformation and which
    // matrix it received.
    modelview.Matrix.Xform4 = RecordingXform4;
    const GLfloat p[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, p);
    ASSERT_EQ(Log(), "FX");
    // The position must go through the modelview itself and not through the Inverse stored beside
    // it.
    EXPECT_EQ(Events[1].Matrix, &modelview.Matrix);
    // For (1, 2, 3, 1): x = -2 + 10 = 8, y = 1 + 20 = 21, z = 3 + 30 = 33.
    const float eye[4] = {8.0f, 21.0f, 33.0f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lights[0].EyePosition[i], eye[i]) << i;
    // The light stays where it was put when the matrix changes afterwards.
    SetIdentity(modelview.Matrix);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lights[0].EyePosition[i], eye[i]) << i;
}

struct SpotCase {
    const char* name;
    // Varied between the cases to show that the light's position has no influence on its
    // direction.
    float position[4];
    float direction[3];
    // Stored column by column, so elements 12 to 14 are the translation and 3, 7 and 11 belong to
    // the last row.
    float modelview[16];
    // The transformed direction before normalisation, with a fourth component of 0. In
    // LastRowIgnored, applying the last row to (0, 3, 4) would give 3 x 6 + 4 x 7 = 46 there.
    float stored[4];
    float unit[3];
};

// Unit lengths for the first two cases: scaling x by 2 turns (1, 1, 0) into (2, 1, 0), of length
// sqrt(5), and the rotation turns it into (-1, 1, 0), of length sqrt(2).
const float R2 = 1.0f / std::sqrt(2.0f);
const float R5 = 1.0f / std::sqrt(5.0f);

// A direction is carried by the modelview's upper 3x3 (OpenGL 1.1): the
// translation, the last row and the light's position play no part.
const SpotCase SpotCases[] = {
    {"ScaleStretchesIt", {1, 2, 3, 1}, {1, 1, 0}, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {2, 1, 0, 0},
     {2 * R5, R5, 0}},
    {"RotationAndTranslation", {2, 0, 0, 1}, {1, 1, 0}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1},
     {-1, 1, 0, 0}, {-R2, R2, 0}},
    {"PositionalLightWithW", {1, 2, 3, 2}, {0, 0, -1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1},
     {0, 0, -1, 0}, {0, 0, -1}},
    {"LastRowIgnored", {0, 0, 0, 1}, {0, 3, 4}, {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}, {0, 3, 4, 0},
     {0, 0.6f, 0.8f}},
};

TEST_F(LightingEntries, SpotDirectionGoesThroughTheUpper3x3OfTheModelview) {
    for (const SpotCase& c : SpotCases) {
        SCOPED_TRACE(c.name);
        std::memcpy(modelview.Matrix.M, c.modelview, sizeof c.modelview);
        modelview.Inverse = FreshInverse();  // not the matrix's inverse: would show if read
        // Written directly, since going through the entry would add a flush and marks of its own.
        std::memcpy(lights[6].Position, c.position, sizeof c.position);
        ResetMarks();
        glLightfv(GL_LIGHT0 + 6, GL_SPOT_DIRECTION, c.direction);
        EXPECT_EQ(gc->ErrorCode, 0u);
        EXPECT_EQ(Log(), "F");
        ExpectMarks(2, 0, 0x20);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(lights[6].SpotDirection[i], c.stored[i]) << i;
        // SetUp installs no NormalizeProc, and the unit vector is expected all the same. It goes
        // to the light's record, while the unnormalised direction stays in the light source.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(records[6].SpotDirectionUnit[i], c.unit[i], 1e-6) << i;
    }
}

// No inverse is brought up to date for it; the normalisation goes through
// the context's procedure.
TEST_F(LightingEntries, SpotDirectionUsesTheNormalizeProcAndNoInverse) {
    modelview.InverseStale = 1;
    gc->Procs.NormalizeProc = [](float* out, const float* in) {
        Record('N', Current());
        // Halves the vector instead of normalising it, so the result can only come from this
        // procedure: the stored (0, 1, -1) becomes (0, 0.5, -0.5), where a true unit vector would
        // hold about 0.707.
        for (int i = 0; i < 3; ++i) out[i] = in[i] * 0.5f;
    };
    const GLint d[3] = {1, 0, -1};
    glLightiv(GL_LIGHT0, GL_SPOT_DIRECTION, d);
    EXPECT_EQ(Log(), "FN");
    EXPECT_EQ(modelview.InverseStale, 1u);
    // The fixture's modelview turns x into y.
    const float stored[4] = {0, 1, -1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lights[0].SpotDirection[i], stored[i]) << i;
    EXPECT_EQ(records[0].SpotDirectionUnit[1], 0.5f);
    EXPECT_EQ(records[0].SpotDirectionUnit[2], -0.5f);
}

// --- Materials inside glBegin/glEnd and the lighting they re-derive ---------------

struct InBeginCase {
    const char* name;
    uint32_t beginMode;
    // Matters only with beginMode 1, where a value of 0x3 makes the entry call FlushPendingProc
    // first and 0 makes it call nothing.
    uint32_t needsFlush;
    bool colorMaterial;
    const char* log;
};

const InBeginCase InBeginCases[] = {
    {"PendingVerticesCompletedFirst", 1, 0x3, false, "P"},
    {"NothingPending", 1, 0, false, ""},
    {"ValidationPendingFlushes", 2, 0x3, false, "F"},
    {"ColorMaterialAppliedAfter", 1, 0x3, true, "PC"},
    {"ColorMaterialOutside", 0, 0, true, "FC"},
};

// Unlike the other entries, materials are accepted with BeginMode 1. The cases show the choice
// made: in mode 1 pending vertices are completed through P, in modes 0 and 2 the ordinary flush F
// runs, and colour material adds C after the store.
TEST_F(LightingEntries, MaterialsAreTakenBetweenBeginAndEnd) {
    for (const InBeginCase& c : InBeginCases) {
        SCOPED_TRACE(c.name);
        gc->Attrib.Enable.EnableFlags = c.colorMaterial ? EnableColorMaterial : 0;
        gc->Needs.NeedsFlush = c.needsFlush;
        SetColor(gc->Attrib.Lighting.FrontMaterial.Diffuse, 0, 0, 0, 0);
        // A value that no case produces, so an event taken before the derivation can be told from
        // one taken after it. The new alpha gives 0.5 x 255 = 127.5.
        gc->LightingDerived.FrontMaterialDerived.MaterialAlpha = -1.0f;
        ResetMarks();
        gc->BeginMode = c.beginMode;
        glMaterialfv(GL_FRONT, GL_DIFFUSE, Color4);
        EXPECT_EQ(gc->ErrorCode, 0u);
        ExpectMarks(c.beginMode, 0, 0);
        EXPECT_EQ(gc->Attrib.Lighting.FrontMaterial.Diffuse[3], 0.5f);
        ASSERT_EQ(Log(), c.log);
        for (const Event& e : Events) {
            const bool after = e.What == 'C';
            // Flushes see the old material; colour material sees the new one
            // with its derived terms already brought up to date.
            EXPECT_EQ(e.At.Attrib.Lighting.FrontMaterial.Diffuse[3], after ? 0.5f : 0.0f) << e.What;
            EXPECT_EQ(e.At.FrontDerived.MaterialAlpha, after ? 127.5f : -1.0f) << e.What;
        }
    }
}

struct FaceCase {
    GLenum face;
    bool front, back;
};

// The change bits reach the lighting terms of exactly the faces changed:
// scene colour = light-model ambient x ambient + emission, alpha = diffuse
// alpha x the alpha scale.
TEST_F(LightingEntries, MaterialChangesRederiveTheFacesTheyTouch) {
    const FaceCase cases[] = {{GL_FRONT, true, false}, {GL_BACK, false, true}, {GL_FRONT_AND_BACK, true, true}};
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.face);
        LightingAttribs& l = gc->Attrib.Lighting;
        SetColor(l.LightModelState.Ambient, 51.0f, 51.0f, 51.0f, 255.0f);
        // Emission is zeroed on both faces so that the scene colour is the ambient product alone.
        SetColor(l.FrontMaterial.Emission, 0, 0, 0, 0);
        SetColor(l.BackMaterial.Emission, 0, 0, 0, 0);
        MaterialDerived* derived[2] = {&gc->LightingDerived.FrontMaterialDerived,
                                       &gc->LightingDerived.BackMaterialDerived};
        for (MaterialDerived* d : derived) {
            // Marks the derived terms as untouched. A face outside the call must still hold -7
            // afterwards, which none of the inputs can yield.
            d->SceneColor[0] = d->SceneColor[1] = d->SceneColor[2] = -7.0f;
            d->MaterialAlpha = -7.0f;
        }
        // With a light-model ambient of 51 the scene colour is 51 x 0.5 = 25.5, 51 x 0.25 = 12.75
        // and 51 x 1 = 51. The alpha of 0.5 gives 127.5.
        const GLfloat color[4] = {0.5f, 0.25f, 1.0f, 0.5f};
        glMaterialfv(c.face, GL_AMBIENT_AND_DIFFUSE, color);
        // Uses the same order as derived, front then back, so one index serves both arrays.
        const bool changed[2] = {c.front, c.back};
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(f);
            const float scene[3] = {25.5f, 12.75f, 51.0f};
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(derived[f]->SceneColor[i], changed[f] ? scene[i] : -7.0f);
            EXPECT_FLOAT_EQ(derived[f]->MaterialAlpha, changed[f] ? 127.5f : -7.0f);
        }
    }
}

// --- Colour and index material -------------------------------------------------------

TEST_F(LightingEntries, ColorMaterialStoresEveryFaceAndModeAndRepicksWhenEnabled) {
    const GLenum faces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    const GLenum modes[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
    for (const bool enabled : {false, true}) {
        gc->Attrib.Enable.EnableFlags = enabled ? EnableColorMaterial : 0;
        for (const GLenum face : faces) {
            for (const GLenum mode : modes) {
                SCOPED_TRACE(std::to_string(enabled) + " " + std::to_string(face) + " " + std::to_string(mode));
                // Refilled for each combination, because a face or mode left over from the
                // previous one could hide a missing store.
                gc->Attrib.Lighting.ColorMaterialFace = 0x5A5A5A5A;
                gc->Attrib.Lighting.ColorMaterialMode = 0x5A5A5A5A;
                ResetMarks();
                Snapshot expected = Take(gc);
                expected.Attrib.Lighting.ColorMaterialFace = face;
                expected.Attrib.Lighting.ColorMaterialMode = mode;
                glColorMaterial(face, mode);
                EXPECT_EQ(gc->ErrorCode, 0u);
                ExpectState(expected);
                ExpectMarks(0, 0, 0);
                // With colour material enabled the picker must run before the colour-changed
                // procedure, and both after the store; when it is disabled the new choice is only
                // recorded.
                ASSERT_EQ(Log(), enabled ? "FMC" : "F");
                // The flush sees the old choice; the picker the new one.
                EXPECT_EQ(Events[0].At.Attrib.Lighting.ColorMaterialMode, 0x5A5A5A5Au);
                if (enabled) {
                    EXPECT_EQ(Events[1].At.Attrib.Lighting.ColorMaterialFace, face);
                    EXPECT_EQ(Events[1].At.Attrib.Lighting.ColorMaterialMode, mode);
                }
            }
        }
    }
}

// While lighting has not installed its procedures the slots hold NopProc.
TEST_F(LightingEntries, AbsentLightingProceduresAreSkipped) {
    gc->Attrib.Enable.EnableFlags = EnableColorMaterial;
    gc->Procs.ColorMaterialPicker = NopProc;
    gc->Procs.ColorChangedProc = NopProc;
    // Two kinds of absence are covered: the lighting slots hold NopProc, while this slot and the
    // next are null, so an unguarded call through them would crash.
    gc->Procs.FlushPendingProc = nullptr;
    gc->Procs.UpdateInverseProc = nullptr;
    glColorMaterial(GL_BACK, GL_EMISSION);
    EXPECT_EQ(gc->Attrib.Lighting.ColorMaterialMode, static_cast<uint32_t>(GL_EMISSION));
    gc->BeginMode = 1;
    // Makes the material call want to complete pending vertices although there is no procedure for
    // it; the store must still take place.
    gc->Needs.NeedsFlush = 0x3;
    glMaterialf(GL_BACK, GL_SHININESS, 5.0f);
    EXPECT_EQ(gc->Attrib.Lighting.BackMaterial.Shininess, 5.0f);
    // Leaves glBegin again, as glLightfv would otherwise refuse with GL_INVALID_OPERATION.
    gc->BeginMode = 0;
    modelview.InverseStale = 1;
    const GLfloat d[3] = {1, 0, 0};
    SetColor(lights[0].Position, 0, 0, 1, 0);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, d);
    EXPECT_EQ(lights[0].SpotDirection[1], 1.0f);  // the fixture's modelview turns x into y
    EXPECT_EQ(gc->ErrorCode, 0u);
    // One flush from glColorMaterial and one from glLightfv. The material call between them ran in
    // mode 1, where its null procedure was skipped.
    EXPECT_EQ(Log(), "FF");
}

TEST_F(LightingEntries, IndexMaterialStoresFaceAndModeWithoutMarks) {
    // Both enables are on, yet the log must stay at a single F: changing the index material
    // neither picks colour material again nor reports a colour change.
    gc->Attrib.Enable.EnableFlags = EnableIndexMaterial | EnableColorMaterial;
    for (const GLenum face : {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}) {
        SCOPED_TRACE(face);
        ResetMarks();
        Snapshot expected = Take(gc);
        expected.Attrib.Lighting.IndexMaterialFace = face;
        expected.Attrib.Lighting.IndexMaterialMode = GL_INDEX_OFFSET;
        glIndexMaterialSGI(face, GL_INDEX_OFFSET);
        EXPECT_EQ(gc->ErrorCode, 0u);
        ExpectState(expected);
        ExpectMarks(0, 0, 0);
        EXPECT_EQ(Log(), "F");
    }
}

// The argument rules shared with the compile-mode material entries.
TEST_F(LightingEntries, CheckMaterialArgsTakesTheFirstValueOnlyForShininess) {
    // Calls the checker directly, with no context state involved; an error of 0 means accepted.
    // NaN is refused as a shininess but ignored for GL_INDEX_SHIFT, and a shininess of 500 with
    // GL_FRONT_LEFT reports GL_INVALID_ENUM, so the face is tested before the value.
    const struct {
        GLenum face, pname;
        float value;
        GLenum error;
    } cases[] = {
        {GL_FRONT, GL_SHININESS, 128.0f, 0},
        {GL_FRONT, GL_SHININESS, -0.0f, 0},
        {GL_FRONT, GL_SHININESS, 128.5f, GL_INVALID_VALUE},
        {GL_FRONT, GL_SHININESS, NaN, GL_INVALID_VALUE},
        {GL_BACK, GL_AMBIENT, -1000.0f, 0},
        {GL_FRONT_AND_BACK, GL_INDEX_SHIFT, NaN, 0},
        {GL_FRONT, GL_INDEX_OFFSET, 0, 0},
        {GL_FRONT, GL_COLOR_INDEXES, 0, 0},
        {GL_FRONT, GL_EMISSION, 0, 0},
        {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0, 0},
        {GL_FRONT, GL_POSITION, 0, GL_INVALID_ENUM},
        {GL_FRONT_LEFT, GL_SHININESS, 500.0f, GL_INVALID_ENUM},
        {GL_LEFT, GL_DIFFUSE, 0, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckMaterialArgs(c.face, c.pname, c.value), c.error) << c.pname;
}

}  // namespace
