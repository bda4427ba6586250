// glEnable, glDisable and glIsEnabled, the client-array switches, and the two
// small entries that live with them: glPolygonOffset and the cull-vertex
// parameters. Each capability is a row: its word and bit and the marks its
// switch makes, so the entries themselves hold no per-capability code.
#include "context/enables.h"

#include "context/dispatch.h"
#include "context/lighting_entries.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

// Lets a table row choose, as plain data, which field of EnableAttribs holds its bit. ReadWord and
// WriteWord turn the value into the field, so a new value needs a case in both.
enum class EnableWord : uint8_t { Flags, Tex, Light, ClipPlane, Map1, Map2 };

// Procedures a switch runs after its marks, in this order.
enum : uint8_t {
    StepOnlyOnChange = 0x1,         // no marks and no procedures when the bit already had the value
    StepPickColorMaterial = 0x2,    // ColorMaterialPicker
    StepRepickColorMaterial = 0x4,  // ColorMaterialPicker, then ColorChangedProc
    StepClipBox = 0x8,              // ComputeClipBoxProc, then ScissorChangedProc
};

// What follows a switch in one direction: Rule goes to CommitStateEntry, then Steps to RunSteps.
// On and off are kept apart because some capabilities mark more one way, as GL_TEXTURE_2D does
// with 0x93 on and 0x80 off.
struct SwitchMarks {
    StateEntryRule Rule;
    uint8_t Steps;
};

// Count consecutive names from First; name First + i is bit FirstBit << i.
struct Capability {
    GLenum First;
    uint8_t Count;
    EnableWord Word;
    // The bit of First itself. The GL_TEXTURE_GEN_S row has 0x4 and a Count of 4, so its third
    // name, i = 2, is 0x4 << 2 = 0x10, and the run ends at 0x20, just below the shared palette's
    // 0x40.
    uint32_t FirstBit;
    SwitchMarks On;
    SwitchMarks Off;
};

// The flush comes before the name is looked at: a pending primitive is
// drawn with the switches it was given under.
constexpr StateEntryRule SwitchEntryRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0, 0};

// Only the dirty bits must be given. A row that needs steps but no hardware marks still has to
// spell out the two zeros before them.
constexpr SwitchMarks Marks(uint32_t dirty, uint8_t hw0 = 0, uint8_t hw1 = 0, uint8_t steps = 0) {
    return {{FlushAt::BeforeChecks, true, hw0, hw1, 0, dirty, 0}, steps};
}

constexpr SwitchMarks Plain = Marks(0x1);
constexpr SwitchMarks ColorBufferSwitch = Marks(0x1, 0x80);
constexpr SwitchMarks LightingSwitch = Marks(0x20, 0, 0, StepRepickColorMaterial);
constexpr SwitchMarks ScissorSwitch = Marks(0x101, 0, 0x18, StepClipBox);

// Rows on the same word must own separate bits, or one name would switch another. Name ranges must
// not overlap either, because FindCapability stops at the first row that matches.
constexpr Capability Capabilities[] = {
    {GL_ALPHA_TEST, 1, EnableWord::Flags, EnableAlphaTest, Marks(0x81, 0x80), Marks(0x81, 0x80)},
    {GL_BLEND, 1, EnableWord::Flags, EnableBlend, ColorBufferSwitch, ColorBufferSwitch},
    {GL_INDEX_LOGIC_OP, 1, EnableWord::Flags, EnableIndexLogicOp, Plain, Plain},
    {GL_DITHER, 1, EnableWord::Flags, EnableDither, ColorBufferSwitch, ColorBufferSwitch},
    {GL_DEPTH_TEST, 1, EnableWord::Flags, EnableDepthTest, Marks(0x81, 0, 0x01), Marks(0x81, 0, 0x01)},
    {GL_FOG, 1, EnableWord::Flags, EnableFog, Marks(0x1, 0x60), Marks(0x1, 0x60)},
    {GL_LIGHTING, 1, EnableWord::Flags, EnableLighting, LightingSwitch, LightingSwitch},
    // Switched off, colour material no longer feeds the material: nothing to apply.
    {GL_COLOR_MATERIAL, 1, EnableWord::Flags, EnableColorMaterial, LightingSwitch,
     Marks(0x20, 0, 0, StepPickColorMaterial)},
    {GL_LINE_STIPPLE, 1, EnableWord::Flags, EnableLineStipple, Marks(0x2), Marks(0x2)},
    {GL_LINE_SMOOTH, 1, EnableWord::Flags, EnableLineSmooth, ColorBufferSwitch, Plain},
    {GL_POINT_SMOOTH, 1, EnableWord::Flags, EnablePointSmooth, Plain, Plain},
    {GL_POLYGON_SMOOTH, 1, EnableWord::Flags, EnablePolygonSmooth, Plain, Plain},
    {GL_CULL_FACE, 1, EnableWord::Flags, EnableCullFace, Marks(0x4, 0, 0, StepOnlyOnChange),
     Marks(0x4, 0, 0, StepOnlyOnChange)},
    {GL_POLYGON_STIPPLE, 1, EnableWord::Flags, EnablePolygonStipple, Marks(0x4), Marks(0x4)},
    // Switching the test off must widen the clip box even when it looked off.
    {GL_SCISSOR_TEST, 1, EnableWord::Flags, EnableScissorTest, Marks(0x101, 0, 0x18, StepClipBox | StepOnlyOnChange),
     ScissorSwitch},
    {GL_STENCIL_TEST, 1, EnableWord::Flags, EnableStencilTest, Plain, Plain},
    {GL_NORMALIZE, 1, EnableWord::Flags, EnableNormalize, Plain, Plain},
    {GL_AUTO_NORMAL, 1, EnableWord::Flags, EnableAutoNormal, Plain, Plain},
    {GL_POLYGON_OFFSET_POINT, 1, EnableWord::Flags, EnablePolygonOffsetPoint, Marks(0x9), Marks(0x9)},
    {GL_POLYGON_OFFSET_LINE, 1, EnableWord::Flags, EnablePolygonOffsetLine, Marks(0x3), Marks(0x3)},
    {GL_POLYGON_OFFSET_FILL, 1, EnableWord::Flags, EnablePolygonOffsetFill, Marks(0x5), Marks(0x5)},
    {GL_COLOR_LOGIC_OP, 1, EnableWord::Flags, EnableColorLogicOp, Plain, Plain},
    {GL_INDEX_MATERIAL_EXT, 1, EnableWord::Flags, EnableIndexMaterial, Plain, Plain},
    {GL_INDEX_TEST_EXT, 1, EnableWord::Flags, EnableIndexTest, Plain, Plain},
    {GL_CULL_VERTEX_EXT, 1, EnableWord::Flags, EnableCullVertex, Plain, Plain},
    {GL_TEXTURE_1D, 1, EnableWord::Tex, 0x1, Plain, Plain},
    {GL_TEXTURE_2D, 1, EnableWord::Tex, 0x2, Marks(0x1, 0x93), Marks(0x1, 0x80)},
    {GL_TEXTURE_GEN_S, 4, EnableWord::Tex, 0x4, Plain, Plain},
    {GL_SHARED_TEXTURE_PALETTE_EXT, 1, EnableWord::Tex, 0x40, Marks(0x1, 0x04), Marks(0x1, 0x04)},
    {GL_LIGHT0, 8, EnableWord::Light, 0x1, Marks(0x20), Marks(0x20)},
    {GL_CLIP_PLANE0, 6, EnableWord::ClipPlane, 0x1, Plain, Plain},
    {GL_MAP1_COLOR_4, EvalMapCount, EnableWord::Map1, 0x1, Plain, Plain},
    {GL_MAP2_COLOR_4, EvalMapCount, EnableWord::Map2, 0x1, Plain, Plain},
};

// Row points into the static table, so it stays valid and is never freed. Bit is already shifted
// to the requested name, which spares callers its position in the run.
struct CapabilityBit {
    const Capability* Row;
    uint32_t Bit;
};

// Returns false for a name in no row and then leaves found unset, so callers must test the result
// before reading it.
bool FindCapability(GLenum cap, CapabilityBit* found) {
    for (const Capability& row : Capabilities) {
        // Unsigned subtraction folds both range tests into one. For the GL_LIGHT0 row (0x4000,
        // Count 8), cap 0x4003 gives index 3 and bit 0x1 << 3 = 0x8, while 0x3FFF wraps to
        // 0xFFFFFFFF and fails.
        const uint32_t index = cap - row.First;
        if (index < row.Count) {
            *found = {&row, row.FirstBit << index};
            return true;
        }
    }
    return false;
}

uint32_t ReadWord(const EnableAttribs& e, EnableWord word) {
    switch (word) {
        case EnableWord::Flags: return e.EnableFlags;
        case EnableWord::Tex: return e.TexEnableFlags;
        case EnableWord::Light: return e.LightEnableFlags;
        case EnableWord::ClipPlane: return e.ClipPlaneEnableFlags;
        case EnableWord::Map1: return e.Map1EnableFlags;
        case EnableWord::Map2: return e.Map2EnableFlags;
    }
    return 0;
}

void WriteWord(EnableAttribs& e, EnableWord word, uint32_t value) {
    switch (word) {
        case EnableWord::Flags: e.EnableFlags = value; break;
        case EnableWord::Tex: e.TexEnableFlags = value; break;
        case EnableWord::Light: e.LightEnableFlags = value; break;
        case EnableWord::ClipPlane: e.ClipPlaneEnableFlags = value; break;
        // Evaluator words are narrowed to 16 bits here, so the bits of a map row must not go above
        // 0x8000; higher ones would be dropped silently.
        case EnableWord::Map1: e.Map1EnableFlags = static_cast<uint16_t>(value); break;
        case EnableWord::Map2: e.Map2EnableFlags = static_cast<uint16_t>(value); break;
    }
}

// The client arrays: the bit group each one owns in ClientStateEnables and
// its bit in EnabledArrayMask.
struct ClientArraySwitch {
    GLenum Array;
    uint32_t Group;
    uint32_t MaskBit;
};

// The groups are disjoint and together fill all 32 bits, so clearing one array never disturbs
// another. Mask bits follow a different order: the vertex array has the lowest group but the
// highest mask bit, 0x20.
constexpr ClientArraySwitch ClientArraySwitches[] = {
    {GL_VERTEX_ARRAY, 0x000000FF, 0x20},        {GL_NORMAL_ARRAY, 0x00000F00, 0x01},
    {GL_COLOR_ARRAY, 0x000FF000, 0x02},         {GL_INDEX_ARRAY, 0xF0000000, 0x08},
    {GL_TEXTURE_COORD_ARRAY, 0x07F00000, 0x04}, {GL_EDGE_FLAG_ARRAY, 0x08000000, 0x10},
};

// A null result also serves as the test for "not a client array", which is how SwitchCapability
// and ReadCapability tell the two kinds of name apart.
const ClientArraySwitch* FindClientArray(GLenum array) {
    for (const ClientArraySwitch& a : ClientArraySwitches)
        if (a.Array == array) return &a;
    return nullptr;
}

constexpr StateEntryRule ClientStateRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x200, 0};
// A query changes no state, so it asks for no flush and carries no marks.
constexpr StateEntryRule IsEnabledRule{FlushAt::Never, false, 0, 0, 0, 0, 0};

// StepOnlyOnChange has no branch here because SwitchCapability acts on it beforehand. The
// procedures read the context, so this must run after the new bit is stored.
void RunSteps(GLContext* gc, uint8_t steps) {
    ContextProcs& p = gc->Procs;
    if (steps & StepPickColorMaterial) RunSlot(gc, p.ColorMaterialPicker);
    if (steps & StepRepickColorMaterial) RepickColorMaterial(gc);
    if (steps & StepClipBox) {
        // The box is computed first so that ScissorChangedProc runs with the new one in place.
        RunSlot(gc, p.ComputeClipBoxProc);
        RunSlot(gc, p.ScissorChangedProc);
    }
}

// The new bit is stored first, then the marks are committed, then the steps run, so later stages
// see the new value. An unknown name is refused before anything is written.
void SwitchCapability(GLenum cap, bool on) {
    GLContext* gc = EnterStateEntry(SwitchEntryRule);
    if (!gc) return;
    // The arrays are the client state's; that entry does its own marks.
    if (FindClientArray(cap)) {
        // Going through the thunk rather than calling the entry directly lets the dispatch block
        // in force decide what handles the client-state call.
        if (on)
            DispatchEnableClientState(cap);
        else
            DispatchDisableClientState(cap);
        return;
    }
    CapabilityBit found;
    if (!FindCapability(cap, &found)) return RefuseStateEntry(GL_INVALID_ENUM);
    EnableAttribs& enables = gc->Attrib.Enable;
    const uint32_t word = ReadWord(enables, found.Row->Word);
    // Taken from the word as read before the write; afterwards the old value could no longer be
    // told from the new one.
    const bool was = (word & found.Bit) != 0;
    WriteWord(enables, found.Row->Word, on ? word | found.Bit : word & ~found.Bit);
    const SwitchMarks& marks = on ? found.Row->On : found.Row->Off;
    // The write above changed nothing in this case. Enabling the scissor test twice stops here the
    // second time, but disabling it twice does not, since its off marks lack StepOnlyOnChange.
    if ((marks.Steps & StepOnlyOnChange) && was == on) return;
    CommitStateEntry(gc, marks.Rule);
    RunSteps(gc, marks.Steps);
}

// Keeps two records of the same switch in step: ClientStateEnables and EnabledArrayMask. Enabling
// GL_NORMAL_ARRAY sets 0xF00 in the first and 0x01 in the second; disabling clears exactly those
// bits. Marks are committed even if the array already had that state.
void SwitchClientArray(GLenum array, bool on) {
    GLContext* gc = EnterStateEntry(ClientStateRule);
    if (!gc) return;
    const ClientArraySwitch* a = FindClientArray(array);
    if (!a) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, ClientStateRule);
    ClientArrayState& arrays = gc->ClientArrays;
    if (on) {
        arrays.ClientStateEnables |= a->Group;
        arrays.EnabledArrayMask |= a->MaskBit;
    } else {
        arrays.ClientStateEnables &= ~a->Group;
        arrays.EnabledArrayMask &= ~a->MaskBit;
    }
    CommitStateEntry(gc, ClientStateRule);
}

}  // namespace

// The return value says whether the name is known, not whether it is on; the state goes to
// enabled, which is left untouched for an unknown name. An array counts as on when any bit of its
// group is set.
bool ReadCapability(const GLContext* gc, GLenum cap, GLboolean* enabled) {
    if (const ClientArraySwitch* a = FindClientArray(cap)) {
        *enabled = (gc->ClientArrays.ClientStateEnables & a->Group) != 0;
        return true;
    }
    CapabilityBit found;
    if (!FindCapability(cap, &found)) return false;
    *enabled = (ReadWord(gc->Attrib.Enable, found.Row->Word) & found.Bit) != 0;
    return true;
}

extern "C" void STDCALL glEnable(GLenum cap) { SwitchCapability(cap, true); }
extern "C" void STDCALL glDisable(GLenum cap) { SwitchCapability(cap, false); }

extern "C" GLboolean STDCALL glIsEnabled(GLenum cap) {
    GLContext* gc = EnterStateEntry(IsEnabledRule);
    if (!gc) return 0;
    GLboolean enabled = 0;
    if (!ReadCapability(gc, cap, &enabled)) {
        // The error is recorded and the answer is 0, so a caller cannot tell an unknown name from
        // a disabled one by the result alone.
        RefuseStateEntry(GL_INVALID_ENUM);
        return 0;
    }
    return enabled;
}

extern "C" void STDCALL glEnableClientState(GLenum array) { SwitchClientArray(array, true); }
extern "C" void STDCALL glDisableClientState(GLenum array) { SwitchClientArray(array, false); }

// --- Polygon offset and the cull-vertex parameters ---------------------------------

namespace {

// Unlike the other rules here, this one puts the flush after the checks, so PassStateEntryChecks
// has to come before the two fields are written.
constexpr StateEntryRule PolygonOffsetRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x4, 0};
constexpr StateEntryRule CullParameterRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x1, 0};

bool IsCullParameter(GLenum pname) {
    return pname == GL_CULL_VERTEX_EYE_POSITION_EXT || pname == GL_CULL_VERTEX_OBJECT_POSITION_EXT;
}

}  // namespace

extern "C" void STDCALL glPolygonOffset(GLfloat factor, GLfloat units) {
    GLContext* gc = EnterStateEntry(PolygonOffsetRule);
    if (!gc) return;
    PassStateEntryChecks(gc, PolygonOffsetRule);
    gc->Attrib.Polygon.PolygonOffsetFactor = factor;
    gc->Attrib.Polygon.PolygonOffsetUnits = units;
    CommitStateEntry(gc, PolygonOffsetRule);
}

// Reads four floats from params, but only after the name has been accepted. Only the chosen
// position is overwritten; the other keeps its earlier value.
extern "C" void STDCALL glCullParameterfvSGI(GLenum pname, GLfloat* params) {
    GLContext* gc = EnterStateEntry(CullParameterRule);
    if (!gc) return;
    if (!IsCullParameter(pname)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, CullParameterRule);
    CullVertexState& cull = gc->Attrib.CullVertex;
    // Validation derives the eye position in object space from whichever was given last.
    const bool object = pname == GL_CULL_VERTEX_OBJECT_POSITION_EXT;
    float* position = object ? cull.ObjectPosition : cull.EyePosition;
    for (int i = 0; i < 4; ++i) position[i] = params[i];
    // Must change together with the position, because this flag is what records which of the two
    // was given last.
    cull.ObjectPositionGiven = object ? 1 : 0;
    CommitStateEntry(gc, CullParameterRule);
}

// Narrows four doubles to float and leaves the context lookup, storing and marking to the float
// form. That form tests the name again, which by then always passes.
extern "C" void STDCALL glCullParameterdvSGI(GLenum pname, GLdouble* params) {
    // The name is tested before the glBegin test of the float form.
    if (!IsCullParameter(pname)) return RefuseStateEntry(GL_INVALID_ENUM);
    GLfloat values[4];
    for (int i = 0; i < 4; ++i) values[i] = static_cast<GLfloat>(params[i]);
    glCullParameterfvSGI(pname, values);
}
