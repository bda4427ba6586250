// The server and client attribute stacks: what each group saves and brings
// back (and nothing more), the marks and procedures of a pop, the copy of
// groups between contexts, the depth limits, running out of memory, and the
// life of the entries and their per-push arrays.
#include "context/attrib_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chip/context_create.h"
#include "context/context_state.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/chip_context_harness.h"
#include "texture/texture_object.h"

extern "C" {
// These entry points take no context argument; they work on the one in the thread's slot, which
// SetUp stores there.
void STDCALL glPushAttrib(GLbitfield);
void STDCALL glPopAttrib();
void STDCALL glPushClientAttrib(GLbitfield);
void STDCALL glPopClientAttrib();
void STDCALL glEnable(GLenum);
void STDCALL glDisable(GLenum);
GLboolean STDCALL glIsEnabled(GLenum);
}

namespace {

// The recorders are lambdas without captures, stored as plain function pointers, so they can
// report only through globals. Clear() resets all three before a measured call.
int Flushes = 0;
std::vector<std::string> Calls;  // the procedure slots a restore ran, in order

// What the colour-material picker found when it last ran.
struct PickerView {
    // Copied at the moment the picker runs, which shows whether the fields it depends on had
    // already been restored by then. Looking at the context after the pop could not tell.
    uint32_t face, mode, enableFlags;
};
PickerView PickerSaw;

}  // namespace

namespace {

// --- Byte ranges of the state ----------------------------------------------------

struct Region {
    // Covers the bytes from offset up to but not including offset + size, so {8, 4} means bytes 8
    // to 11.
    size_t offset, size;
};

#define FIELD(type, member) \
    Region { offsetof(type, member), sizeof(std::declval<type&>().member) }
#define STATE(member) FIELD(AttribState, member)

// Pointer fields of the context's state: a restore never moves them, and
// the scrambling below leaves them alone so the context can still be freed.
std::vector<Region> StatePointers() {
    std::vector<Region> r = {STATE(Lighting.LightSources), STATE(Transform.ClipPlanes), STATE(Texture.TexEnvUnits)};
    // Each pixel map has its own data pointer, so its offset is built from the array's start, the
    // table index and the place of Data within a table.
    for (uint32_t i = 0; i < PixelMapCount; ++i)
        r.push_back({offsetof(AttribState, Pixel.PixelMaps) + i * sizeof(PixelMapTable) + offsetof(PixelMapTable, Data),
                     sizeof(void*)});
    return r;
}

bool Inside(const std::vector<Region>& regions, size_t offset) {
    for (const Region& r : regions)
        if (offset >= r.offset && offset < r.offset + r.size) return true;
    return false;
}

// --- Snapshots ------------------------------------------------------------------

enum : uint8_t { LightArray = 1, ClipPlaneArray = 2, TexEnvArray = 4 };

// A deep copy. The attribute bytes include the array pointers but not what they point to, so the
// three arrays are copied separately. The addresses are kept as well, to show that a restore
// copies into the context's own arrays and does not swap them.
struct Snapshot {
    std::vector<uint8_t> attrib;
    std::vector<uint8_t> arrays[3];  // lights, clip planes, environments
    const void* pointers[3];
};

template <typename T>
std::vector<uint8_t> BytesOf(const T* p, size_t size) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + size);
}

Snapshot Take(const GLContext* gc) {
    const AttribState& a = gc->Attrib;
    const ContextConstants& c = gc->Constants;
    Snapshot s;
    // Works on raw bytes, padding included, so that a field nobody listed still shows up when it
    // changes.
    s.attrib = BytesOf(&a, sizeof a);
    // The lengths come from this context's constants; comparing snapshots of two contexts relies
    // on both having been made with the same limits, as Make() does.
    s.arrays[0] = BytesOf(a.Lighting.LightSources, c.MaxLights * sizeof(LightSource));
    s.arrays[1] = BytesOf(a.Transform.ClipPlanes, c.MaxClipPlanes * 4 * sizeof(float));
    s.arrays[2] = BytesOf(a.Texture.TexEnvUnits, c.NumTexEnvUnits * sizeof(TexEnvUnit));
    s.pointers[0] = a.Lighting.LightSources;
    s.pointers[1] = a.Transform.ClipPlanes;
    s.pointers[2] = a.Texture.TexEnvUnits;
    return s;
}

// Changes every byte of the state and of its arrays, the pointers excepted.
void Scramble(GLContext* gc, uint8_t salt) {
    const std::vector<Region> pointers = StatePointers();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&gc->Attrib);
    for (size_t i = 0; i < sizeof(AttribState); ++i)
        if (!Inside(pointers, i)) bytes[i] ^= salt;
    const ContextConstants& c = gc->Constants;
    const std::pair<void*, size_t> arrays[] = {
        {gc->Attrib.Lighting.LightSources, c.MaxLights * sizeof(LightSource)},
        {gc->Attrib.Transform.ClipPlanes, c.MaxClipPlanes * 4 * sizeof(float)},
        {gc->Attrib.Texture.TexEnvUnits, c.NumTexEnvUnits * sizeof(TexEnvUnit)},
    };
    for (const auto& [array, size] : arrays)
        for (size_t i = 0; i < size; ++i) static_cast<uint8_t*>(array)[i] ^= salt;
}

// Copies the value out because an offset into a byte vector need not be suitable for reading a T
// in place.
template <typename T>
T Read(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// --- The groups -----------------------------------------------------------------

enum : uint8_t { TexWord = 1, LightWord = 2, ClipWord = 4, Map1Word = 8, Map2Word = 16, AllWords = 31 };

// What one group should bring back. The dirty value leaves out bit 0x1, which every restore sets
// and which the tests add themselves. The calls are listed in running order, repeats included.
struct Restore {
    std::vector<Region> fields;
    uint32_t flags;  // EnableFlags bits brought back
    uint8_t words;   // other enable words brought back whole
    uint32_t dirty, table;
    std::vector<std::string> calls;  // "binds": the texture rebinding
};

// The arrays bits follow the order of Snapshot::arrays, so bit k stands for array k. Pop and copy
// are kept apart because several groups differ between returning from the stack and coming from
// another context.
struct GroupCase {
    const char* name;
    uint32_t bit;
    uint8_t arrays;
    Restore pop, copy;
};

// In the order a pop restores them.
std::vector<GroupCase> GroupCases() {
    // Copying between contexts leaves out IndexMaterialFace and IndexMaterialMode, while a pop
    // restores them too; hence two field lists for lighting.
    const std::vector<Region> lightingCopied = {STATE(Lighting.ColorMaterialFace), STATE(Lighting.ColorMaterialMode),
                                                STATE(Lighting.ShadeModel),        STATE(Lighting.LightModelState),
                                                STATE(Lighting.FrontMaterial),     STATE(Lighting.BackMaterial)};
    std::vector<Region> lighting = lightingCopied;
    lighting.push_back(STATE(Lighting.IndexMaterialFace));
    lighting.push_back(STATE(Lighting.IndexMaterialMode));
    const std::vector<std::string> repick = {"picker", "color"};

    // For groups whose pop and copy agree. The rows written out in full are those that differ: a
    // pop of the polygon stipple calls the converter and marks 0x4, while a copy makes no call and
    // marks 0x44. The order of the rows matters, since the combined case joins their calls in
    // sequence.
    auto same = [](const char* name, uint32_t bit, uint8_t arrays, Restore r) {
        return GroupCase{name, bit, arrays, r, r};
    };
    // clang-format off
    return {
        same("accumulation", GL_ACCUM_BUFFER_BIT, 0, {{STATE(AccumClearColor)}, 0, 0, 0, 0, {}}),
        {"colour buffer", GL_COLOR_BUFFER_BIT, 0,
         {{STATE(Color)}, 0xA0000F, 0, 0, 0x9, {}},
         {{STATE(Color)}, 0xA0000F, 0, 0, 0x1, {}}},
        same("current", GL_CURRENT_BIT, 0, {{STATE(Current)}, 0, 0, 0, 0, {}}),
        same("depth", GL_DEPTH_BUFFER_BIT, 0, {{STATE(Depth)}, 0x10, 0, 0x80, 0, {}}),
        {"enable", GL_ENABLE_BIT, 0,
         {{}, 0xFFFFFFFF, AllWords, 0x1BE, 0, {"picker", "color", "clipbox", "scissor"}},
         {{}, 0xFFFFFFFF, AllWords, 0x1AE, 0, repick}},
        same("evaluator", GL_EVAL_BIT, 0, {{STATE(EvalGrid)}, 0x20000, Map1Word | Map2Word, 0, 0, {}}),
        same("fog", GL_FOG_BIT, 0, {{STATE(Fog)}, 0x20, 0, 0, 0, {}}),
        same("hint", GL_HINT_BIT, 0,
             {{STATE(Hints.PerspectiveCorrectionHint), STATE(Hints.PointSmoothHint), STATE(Hints.LineSmoothHint),
               STATE(Hints.PolygonSmoothHint), STATE(Hints.FogHint)}, 0, 0, 0, 0, {}}),
        {"lighting", GL_LIGHTING_BIT, LightArray,
         {lighting, 0x4000C0, LightWord, 0x20, 0, repick},
         {lightingCopied, 0x4000C0, LightWord, 0x20, 0, repick}},
        same("line", GL_LINE_BIT, 0, {{STATE(Line)}, 0x300, 0, 0x2, 0, {}}),
        same("list", GL_LIST_BIT, 0, {{STATE(ListBase)}, 0, 0, 0, 0, {}}),
        same("pixel", GL_PIXEL_MODE_BIT, 0,
             {{STATE(Pixel.PixelTransfer), STATE(Pixel.ReadBuffer), STATE(Pixel.ReadBufferRequested)},
              0, 0, 0x10, 0, {}}),
        same("point", GL_POINT_BIT, 0, {{STATE(Point)}, 0x400, 0, 0x8, 0, {}}),
        same("polygon", GL_POLYGON_BIT, 0, {{STATE(Polygon)}, 0x1C3800, 0, 0x4, 0, {}}),
        {"polygon stipple", GL_POLYGON_STIPPLE_BIT, 0,
         {{STATE(PolygonStipple)}, 0, 0, 0x4, 0, {"stipple"}},
         {{STATE(PolygonStipple)}, 0, 0, 0x44, 0, {}}},
        {"scissor", GL_SCISSOR_BIT, 0,
         {{STATE(Scissor)}, 0x4000, 0, 0x100, 0, {"clipbox", "scissor"}},
         {{STATE(Scissor)}, 0x4000, 0, 0x100, 0, {}}},
        same("stencil", GL_STENCIL_BUFFER_BIT, 0, {{STATE(Stencil)}, 0x8000, 0, 0, 0x6, {}}),
        same("texture", GL_TEXTURE_BIT, TexEnvArray,
             {{STATE(Texture.TexGen), STATE(Texture.TexParams)}, 0, TexWord, 0, 0, {"binds"}}),
        {"transform", GL_TRANSFORM_BIT, ClipPlaneArray,
         {{STATE(Transform.MatrixMode)}, 0x10000, ClipWord, 0, 0, {}},
         {{STATE(Transform.MatrixMode)}, 0x10000, 0, 0, 0, {}}},
        same("viewport", GL_VIEWPORT_BIT, 0, {{STATE(Viewport)}, 0, 0, 0, 0, {"viewport"}}),
    };
    // clang-format on
}

Restore Union(const Restore& a, const Restore& b) {
    // Masks are merged but calls are appended with their duplicates, because each group runs its
    // own. Enable and lighting both pick the colour-material procedures, so a pop of everything
    // expects the picker and colour calls twice. Repeated fields do no harm, as Inside only asks
    // about membership.
    Restore r = a;
    r.fields.insert(r.fields.end(), b.fields.begin(), b.fields.end());
    r.flags |= b.flags;
    r.words |= b.words;
    r.dirty |= b.dirty;
    r.table |= b.table;
    r.calls.insert(r.calls.end(), b.calls.begin(), b.calls.end());
    return r;
}

// Every group at once, plus a mask with only bits that name no group.
std::vector<GroupCase> CasesWithMasks() {
    std::vector<GroupCase> cases = GroupCases();
    GroupCase all{"all groups", GL_ALL_ATTRIB_BITS, 0, {}, {}};
    for (const GroupCase& c : cases) {
        all.arrays |= c.arrays;
        all.pop = Union(all.pop, c.pop);
        all.copy = Union(all.copy, c.copy);
    }
    cases.push_back(all);
    // These are exactly the bits outside GL_ALL_ATTRIB_BITS. No field may change, yet the restore
    // is still expected to set dirty bit 0x1 and BeginMode 2.
    cases.push_back({"no group", 0xFFF00000u, 0, {}, {}});
    return cases;
}

// The procedures a restore runs, in order; the texture rebinding is seen in
// the bindings instead (ExpectRebound).
std::vector<std::string> ExpectedCalls(const Restore& r) {
    std::vector<std::string> calls;
    for (const std::string& call : r.calls)
        if (call != "binds") calls.push_back(call);
    return calls;
}

// The rebinding: each target whose saved name differs from the current one
// is bound to the saved name again, unless an earlier target holds that name
// (a name belongs to one target, and binding it to another is refused with
// GL_INVALID_OPERATION). Returns the error the rebinding records.
GLenum ExpectRebound(const GLContext* gc, const Restore& r, const Snapshot& from, const Snapshot& current) {
    // Groups without the texture rebinding expect no error, and their bindings are not looked at.
    if (std::find(r.calls.begin(), r.calls.end(), "binds") == r.calls.end()) return GL_NO_ERROR;
    GLenum error = GL_NO_ERROR;
    std::vector<uint32_t> taken;
    for (uint32_t i = 0; i < TextureTargetCount; ++i) {
        // Finds the bound name of target i inside the snapshot bytes, so saved and current names
        // are compared as they were then, not as the restore left them.
        const size_t at =
            offsetof(AttribState, Texture.TexParams) + i * sizeof(TexParamBlock) + offsetof(TexParamBlock, BoundName);
        const uint32_t saved = Read<uint32_t>(from.attrib, at);
        // A name that did not change causes no rebinding, so nothing is expected for that target.
        if (saved == Read<uint32_t>(current.attrib, at)) continue;
        const TextureObject* bound = gc->TextureBindings.BoundTextures[i];
        EXPECT_NE(bound, nullptr) << "target " << i;
        if (!bound) continue;
        // Scrambling makes this happen: names that are equal in all targets, such as 0, turn into
        // equal non-zero names. The first target then takes the name and the later ones are
        // refused. Name 0 is exempt because each target has its own default object.
        if (saved != 0 && std::find(taken.begin(), taken.end(), saved) != taken.end()) {
            error = GL_INVALID_OPERATION;
            continue;
        }
        EXPECT_EQ(bound->Name, saved) << "target " << i;
        // Name 0 has to lead to this target's own default object; a matching name alone would not
        // tell it from another target's default.
        if (saved == 0) EXPECT_EQ(bound, gc->TextureBindings.DefaultTextures[i]) << "target " << i;
        taken.push_back(saved);
    }
    return error;
}

// The state after a restore: the fields and arrays of the groups hold
// `from`, everything else `kept`; the array pointers are the context's own.
void ExpectRestored(const GLContext* gc, const Snapshot& from, const Snapshot& kept, const Restore& r, uint8_t arrays) {
    const Snapshot now = Take(gc);
    const Region enable = STATE(Enable);
    std::vector<size_t> wrong;
    for (size_t i = 0; i < now.attrib.size(); ++i) {
        // The enable words are skipped here because a group may own single bits of EnableFlags,
        // which a comparison of whole bytes cannot express. They are checked separately below.
        if (Inside({enable}, i)) continue;
        const uint8_t expected = Inside(r.fields, i) ? from.attrib[i] : kept.attrib[i];
        if (now.attrib[i] != expected) wrong.push_back(i);
    }
    std::ostringstream where;
    // Lists at most eight offsets, enough to find the field without flooding the log when a whole
    // structure is wrong.
    for (size_t i = 0; i < wrong.size() && i < 8; ++i) where << " " << wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " bytes wrong, at offsets" << where.str();

    const size_t e = enable.offset;
    const uint32_t flagsFrom = Read<uint32_t>(from.attrib, e), flagsKept = Read<uint32_t>(kept.attrib, e);
    // Bits of the group come from the saved word and the others from the changed one: saved 0x30,
    // changed 0x01 and mask 0x10 give 0x11. Reading at the start of the block relies on
    // EnableFlags being its first member.
    EXPECT_EQ(Read<uint32_t>(now.attrib, e), (flagsFrom & r.flags) | (flagsKept & ~r.flags)) << "EnableFlags";
    const struct {
        uint8_t word;
        Region at;
    } words[] = {{TexWord, STATE(Enable.TexEnableFlags)},
                 {LightWord, STATE(Enable.LightEnableFlags)},
                 {ClipWord, STATE(Enable.ClipPlaneEnableFlags)},
                 {Map1Word, STATE(Enable.Map1EnableFlags)},
                 {Map2Word, STATE(Enable.Map2EnableFlags)}};
    // Unlike EnableFlags, these words are restored whole or not at all, so each is compared with a
    // single source.
    for (const auto& w : words) {
        const Snapshot& source = (r.words & w.word) ? from : kept;
        EXPECT_EQ(std::memcmp(now.attrib.data() + w.at.offset, source.attrib.data() + w.at.offset, w.at.size), 0)
            << "enable word " << int(w.word);
    }
    for (int k = 0; k < 3; ++k) {
        // Bit k selects array k: ClipPlaneArray is 2, so only the clip planes at index 1 must
        // match the saved copy. The pointers are checked in either case.
        EXPECT_EQ(now.arrays[k], ((arrays >> k) & 1) ? from.arrays[k] : kept.arrays[k]) << "array " << k;
        EXPECT_EQ(now.pointers[k], kept.pointers[k]) << "array pointer " << k;
    }
}

// Compares the array addresses as well as the contents, so an array replaced by an equal copy
// counts as a change.
bool SameState(const Snapshot& a, const Snapshot& b) {
    for (int k = 0; k < 3; ++k)
        if (a.arrays[k] != b.arrays[k] || a.pointers[k] != b.pointers[k]) return false;
    return a.attrib == b.attrib;
}

// --- Fixture --------------------------------------------------------------------

// Contexts made as the chip back-end makes them and reset to the GL
// defaults, with recording procedures in the slots a restore calls.
class AttribStack : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override {
        OpenHarness();
        gc = Make();
        ASSERT_NE(gc, nullptr);
        // The GL entry points find their context here, so this has to come before the first of
        // them is called. Clear() then removes the marks that creation and reset left behind.
        TlsSetValue(slot, gc);
        Clear();
    }
    void TearDown() override {
        // Turns off a failure a test may have left armed when it stopped early, so that it cannot
        // strike during destruction.
        platform::FailGlobalAllocAfter(0);
        // A test may leave the second context unmade, so null is skipped. The contexts go before
        // the harness closes, because they were made from its services.
        for (GLContext* c : {other, gc})
            if (c) EXPECT_EQ(c->EntryProcs.DestroyContextProc(c), 1);
        TlsSetValue(slot, nullptr);
        CloseHarness();
    }

    GLContext* Make() {
        const PixelModeRecord visual = RgbaDoubleVisual();
        GLContext* c = CreateGLContext(&services, &visual);
        if (!c) return nullptr;
        ColorBuffer& front = c->FrontBuffer;
        // The buffer is described before the reset, so the reset sees it. The scales are the
        // largest values of 5, 6 and 5 bits (31, 63, 31), which add up to the 16 bits of a pixel.
        c->BufferControl.FrontColorBuffer = &front;
        front.Base.BufferBits = 16;
        front.RedScale = 31.0f;
        front.GreenScale = 63.0f;
        front.BlueScale = 31.0f;
        front.AlphaScale = 255.0f;
        c->DepthBufferObj.DepthBufferMax = 0x7F7FFF00;
        ResetContextState(c);
        // Installed after the reset, so the recorders stay in place and calls made while creating
        // the context are not logged.
        ContextProcs& p = c->Procs;
        p.FlushProc = [](GLContext*) { ++Flushes; };
        p.ColorMaterialPicker = [](GLContext* gc) {
            Calls.push_back("picker");
            PickerSaw = {gc->Attrib.Lighting.ColorMaterialFace, gc->Attrib.Lighting.ColorMaterialMode,
                         gc->Attrib.Enable.EnableFlags};
        };
        p.ColorChangedProc = [](GLContext*) { Calls.push_back("color"); };
        p.ComputeClipBoxProc = [](GLContext*) { Calls.push_back("clipbox"); };
        p.ScissorChangedProc = [](GLContext*) -> int32_t {
            Calls.push_back("scissor");
            return 1;
        };
        p.ViewportChangedProc = [](GLContext*) -> int32_t {
            Calls.push_back("viewport");
            return 1;
        };
        p.ConvertStippleProc = [](GLContext*) { Calls.push_back("stipple"); };
        return c;
    }

    void Clear() {
        // Needed before each measured call: a restore leaves BeginMode at 2, and without this the
        // next check could not tell an old mark from a new one.
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        gc->TableDirtyBits = 0;
        gc->ErrorCode = 0;
        Flushes = 0;
        Calls.clear();
        PickerSaw = {};
    }

    int32_t Depth() const { return static_cast<int32_t>(gc->AttribStackTop - gc->AttribStackBase); }
    int32_t ClientDepth() const { return static_cast<int32_t>(gc->ClientAttribStackTop - gc->ClientAttribStackBase); }

    GLContext* gc = nullptr;
    GLContext* other = nullptr;
};

// --- Push and pop -------------------------------------------------------------------

TEST_F(AttribStack, EachGroupComesBackWholeAndAloneAfterAPop) {
    // All cases share one context and are not undone between rounds. Each starts from what the
    // previous one left, mostly scrambled values, so the expectations are built from snapshots and
    // never from defaults.
    for (const GroupCase& c : CasesWithMasks()) {
        SCOPED_TRACE(c.name);
        Clear();
        const Snapshot before = Take(gc);
        glPushAttrib(c.bit);
        ASSERT_EQ(gc->ErrorCode, 0u);
        EXPECT_EQ(Depth(), 1);
        EXPECT_TRUE(SameState(Take(gc), before));  // a push changes nothing,
        EXPECT_EQ(gc->BeginMode, 0u);              // marks nothing
        EXPECT_EQ(gc->DirtyBits, 0u);
        EXPECT_EQ(Flushes, 0);  // and does not flush

        Scramble(gc, 0xA5);
        const Snapshot changed = Take(gc);
        glPopAttrib();
        // The saved state is the source and the scrambled one the current state, as the pop meets
        // them. The helper checks the bindings and returns the error that the rebinding should
        // have recorded.
        EXPECT_EQ(gc->ErrorCode, ExpectRebound(gc, c.pop, before, changed));
        EXPECT_EQ(Depth(), 0);
        ExpectRestored(gc, before, changed, c.pop, c.arrays);
        // Bit 0x1 is expected from every pop, including the one whose mask names no group.
        EXPECT_EQ(gc->DirtyBits, c.pop.dirty | 0x1);
        EXPECT_EQ(gc->TableDirtyBits, c.pop.table);
        EXPECT_EQ(gc->BeginMode, 2u);
        EXPECT_EQ(Flushes, 1);
        EXPECT_EQ(Calls, ExpectedCalls(c.pop));
        // Limited to cases with the lighting bit: the enable group also runs the picker but does
        // not restore face and mode. When all groups are popped the picker runs twice, and
        // PickerSaw holds the later run, the one for lighting.
        if (c.bit & GL_LIGHTING_BIT) {
            // The colour-material procedures are picked for the restored state.
            const AttribState& saved = *reinterpret_cast<const AttribState*>(before.attrib.data());
            EXPECT_EQ(PickerSaw.face, saved.Lighting.ColorMaterialFace);
            EXPECT_EQ(PickerSaw.mode, saved.Lighting.ColorMaterialMode);
            EXPECT_EQ(PickerSaw.enableFlags & 0x80, saved.Enable.EnableFlags & 0x80);
        }
    }
}

TEST_F(AttribStack, RestoreAttribGroupsCopiesEachGroupFromAnotherContext) {
    other = Make();
    ASSERT_NE(other, nullptr);
    uint8_t salt = 0x11;
    for (const GroupCase& c : CasesWithMasks()) {
        SCOPED_TRACE(c.name);
        // The salt rises from 0x11 and never reaches 0 over the 22 cases, so the source changes
        // before every copy.
        Scramble(other, salt++);
        const Snapshot source = Take(other), before = Take(gc);
        Clear();
        EXPECT_EQ(RestoreAttribGroups(gc, other, c.bit), 1);
        ExpectRestored(gc, source, before, c.copy, c.arrays);
        // The copy must only read its source: neither the contents nor the array addresses of the
        // other context may change.
        EXPECT_TRUE(SameState(Take(other), source));
        EXPECT_EQ(gc->DirtyBits, c.copy.dirty | 0x1);
        EXPECT_EQ(gc->TableDirtyBits, c.copy.table);
        EXPECT_EQ(gc->BeginMode, 2u);
        EXPECT_EQ(Calls, ExpectedCalls(c.copy));
        // Called for its checks on the bindings; the error it returns is not compared here.
        ExpectRebound(gc, c.copy, source, before);
    }
}

TEST_F(AttribStack, PushesNestAndComeBackInReverseOrder) {
    // Every mask has the line bit, so each pop brings the width back. Only pushes 1 and 2 include
    // lighting, so the spot exponent moves only on their pops.
    const uint32_t masks[] = {GL_LINE_BIT, GL_ALL_ATTRIB_BITS, GL_LINE_BIT | GL_LIGHTING_BIT, GL_LINE_BIT};
    for (int i = 0; i < 4; ++i) {
        gc->Attrib.Line.LineWidth = static_cast<float>(i);
        gc->Attrib.Lighting.LightSources[7].SpotExponent = static_cast<float>(10 + i);
        glPushAttrib(masks[i]);
    }
    gc->Attrib.Line.LineWidth = 99.0f;
    gc->Attrib.Lighting.LightSources[7].SpotExponent = 99.0f;
    // Only the pushes with the lighting bit saved the lights.
    const float exponents[] = {99.0f, 12.0f, 11.0f, 11.0f};  // after the pops of pushes 3, 2, 1, 0
    // Pop 3 leaves the exponent at 99, pop 2 brings back 12, pop 1 brings back 11, and pop 0 has
    // no lights to restore and leaves it at 11.
    for (int i = 3; i >= 0; --i) {
        glPopAttrib();
        EXPECT_EQ(gc->Attrib.Line.LineWidth, static_cast<float>(i));
        EXPECT_EQ(gc->Attrib.Lighting.LightSources[7].SpotExponent, exponents[3 - i]) << i;
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
}

TEST_F(AttribStack, SixteenPushesFitAndTheSeventeenthOverflows) {
    ASSERT_EQ(gc->Constants.MaxAttribStackDepth, 16);
    for (int i = 0; i < 16; ++i) {
        // Push i saves width i, so the pops below show which entry each of them took.
        gc->Attrib.Line.LineWidth = static_cast<float>(i);
        glPushAttrib(GL_LINE_BIT);
        ASSERT_EQ(gc->ErrorCode, 0u) << i;
    }
    // Counted once the stack is full, so that an entry or array allocated by the refused push
    // would show up as an extra block.
    const int blocks = platform::LiveGlobalBlocks();
    gc->Attrib.Line.LineWidth = 16.0f;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_STACK_OVERFLOW));
    EXPECT_EQ(Depth(), 16);
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);  // nothing saved
    gc->ErrorCode = 0;

    for (int i = 15; i >= 0; --i) {
        glPopAttrib();
        EXPECT_EQ(gc->Attrib.Line.LineWidth, static_cast<float>(i));
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
    Clear();
    glPopAttrib();
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_STACK_UNDERFLOW));
    // Width 0 is what the last valid pop restored. The underflow must leave it alone, and must set
    // no mark and run no procedure.
    EXPECT_EQ(gc->Attrib.Line.LineWidth, 0.0f);
    EXPECT_EQ(gc->BeginMode, 0u);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(AttribStack, InsideBeginTheStackEntriesRefuseAndDoNothing) {
    // Each stack gets one entry first. Without it a refused pop would look the same as a pop of an
    // empty stack, and the depth checks would prove less.
    glPushAttrib(GL_LINE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    Clear();
    gc->BeginMode = 1;
    const Snapshot before = Take(gc);
    // The unary plus turns each lambda into a plain function pointer, which gives the list one
    // element type to loop over.
    for (void (*call)() : {+[] { glPushAttrib(GL_ALL_ATTRIB_BITS); }, +[] { glPopAttrib(); },
                           +[] { glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS); }, +[] { glPopClientAttrib(); }}) {
        // OpenGL keeps the first error until it is read, so the code is cleared before each call
        // to show that this call was refused too.
        gc->ErrorCode = 0;
        call();
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    }
    EXPECT_EQ(Depth(), 1);
    EXPECT_EQ(ClientDepth(), 1);
    EXPECT_TRUE(SameState(Take(gc), before));
    EXPECT_EQ(gc->BeginMode, 1u);
    EXPECT_EQ(gc->DirtyBits, 0u);
    EXPECT_EQ(Flushes, 0);
}

TEST_F(AttribStack, LightingComesBackOnWithTheLightsOfThePush) {
    // Goes through the public switches because three separately stored things must return
    // together: the lighting flag, the bit of light 3 in its own word, and the light's values in
    // the array outside the state block.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT3);
    gc->Attrib.Lighting.LightSources[3].Diffuse[0] = 0.25f;
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT3);
    gc->Attrib.Lighting.LightSources[3].Diffuse[0] = 0.75f;
    glPopAttrib();
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), 1);
    EXPECT_EQ(glIsEnabled(GL_LIGHT3), 1);
    EXPECT_EQ(gc->Attrib.Lighting.LightSources[3].Diffuse[0], 0.25f);
    EXPECT_EQ(gc->ErrorCode, 0u);
}

// OpenGL 1.1's attribute table: the stipple switch is in the enable and
// polygon groups, not in the stipple group, which holds the pattern only.
TEST_F(AttribStack, StippleGroupBringsBackThePatternAndLeavesTheSwitch) {
    const struct {
        const char* name;
        GLbitfield mask;
        bool switchBack;
    } cases[] = {
        {"stipple", GL_POLYGON_STIPPLE_BIT, false},
        {"stipple and polygon", GL_POLYGON_STIPPLE_BIT | GL_POLYGON_BIT, true},
        {"stipple and enable", GL_POLYGON_STIPPLE_BIT | GL_ENABLE_BIT, true},
    };
    for (const auto& c : cases) {
        // Both directions are tried, since a pop that simply forced the switch on or off would
        // pass one of them.
        for (const bool onAtPush : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (onAtPush ? ", on at the push" : ", off at the push"));
            onAtPush ? glEnable(GL_POLYGON_STIPPLE) : glDisable(GL_POLYGON_STIPPLE);
            std::memset(gc->Attrib.PolygonStipple, 0x5A, sizeof gc->Attrib.PolygonStipple);
            glPushAttrib(c.mask);
            onAtPush ? glDisable(GL_POLYGON_STIPPLE) : glEnable(GL_POLYGON_STIPPLE);
            std::memset(gc->Attrib.PolygonStipple, 0xC3, sizeof gc->Attrib.PolygonStipple);
            glPopAttrib();
            // After the push the switch is set to the opposite. With the stipple bit alone, a
            // switch that was on at the push and then turned off must stay off; with the polygon
            // or enable bit it comes on again.
            EXPECT_EQ(glIsEnabled(GL_POLYGON_STIPPLE), c.switchBack ? onAtPush : !onAtPush);
            EXPECT_EQ(gc->Attrib.PolygonStipple[0][0], 0x5A);
            EXPECT_EQ(gc->ErrorCode, 0u);
        }
    }
}

// --- Memory --------------------------------------------------------------------------

TEST_F(AttribStack, EntriesStayAndPerPushArraysLiveFromPushToPop) {
    const int blocks = platform::LiveGlobalBlocks();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    const int pushed = platform::LiveGlobalBlocks();
    EXPECT_EQ(pushed, blocks + 4);  // the entry and the light, clip-plane and environment arrays
    glPopAttrib();
    // The pop frees the three arrays but keeps the entry, hence one block more than at the start.
    // Each later round allocates only the arrays again.
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks + 1);
    for (int round = 0; round < 3; ++round) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        EXPECT_EQ(platform::LiveGlobalBlocks(), pushed);
        glPopAttrib();
        EXPECT_EQ(platform::LiveGlobalBlocks(), blocks + 1);
    }
    glPushAttrib(GL_LINE_BIT);  // no arrays for this one
    // Shows that the kept entry is reused and that a mask without array groups allocates nothing
    // at all.
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks + 1);
    glPopAttrib();
    EXPECT_EQ(gc->ErrorCode, 0u);
}

TEST_F(AttribStack, WhatIsStillPushedIsFreedWithTheContext) {
    for (int i = 0; i < 3; ++i) glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushAttrib(GL_LINE_BIT);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // A reset drops the pushed entries with their arrays still in them; the
    // next pushes reuse what they find.
    gc->AttribStackTop = gc->AttribStackBase;
    gc->ClientAttribStackTop = gc->ClientAttribStackBase;
    // Counted while the abandoned entries still hold their arrays. The first two were pushed with
    // every group, so the two new pushes find an entry and the arrays they need, and the count
    // must not rise.
    const int blocks = platform::LiveGlobalBlocks();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushAttrib(GL_LIGHTING_BIT);
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    EXPECT_EQ(gc->ErrorCode, 0u);
    // The fixture checks that destroying the context gives every block back.
}

TEST_F(AttribStack, APushThatRunsOutOfMemoryPushesNothing) {
    gc->Attrib.Lighting.LightSources[2].SpotCutoff = 45.0f;
    gc->Attrib.Transform.ClipPlanes[5][3] = 2.0f;
    gc->Attrib.Line.LineWidth = 3.0f;
    const Snapshot before = Take(gc);
    int failures = 0;
    // Each round moves the failure one allocation further, until the push no longer meets it and
    // succeeds. Failures before and after the first array are thus both tried; the limit of 20
    // only keeps the loop finite.
    for (int nth = 1; nth < 20; ++nth) {
        Clear();
        platform::FailGlobalAllocAfter(nth);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // Disarmed straight after the push, so the checks that follow, which allocate as well,
        // cannot be hit by the failure.
        platform::FailGlobalAllocAfter(0);
        if (gc->ErrorCode == 0) break;
        ++failures;
        EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_OUT_OF_MEMORY)) << nth;
        EXPECT_EQ(Depth(), 0) << nth;
        EXPECT_TRUE(SameState(Take(gc), before)) << nth;
        EXPECT_EQ(gc->DirtyBits, 0u);
    }
    EXPECT_GE(failures, 1);
    // The round that ended the loop left its entry on the stack. It is popped below to show that
    // the earlier failures did not spoil what a later push saves.
    ASSERT_EQ(Depth(), 1);
    Scramble(gc, 0x5A);
    glPopAttrib();
    EXPECT_EQ(gc->Attrib.Lighting.LightSources[2].SpotCutoff, 45.0f);
    EXPECT_EQ(gc->Attrib.Transform.ClipPlanes[5][3], 2.0f);
    EXPECT_EQ(gc->Attrib.Line.LineWidth, 3.0f);

    Clear();
    gc->Attrib.Pixel.Unpack.Alignment = 8;
    platform::FailGlobalAllocAfter(1);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    platform::FailGlobalAllocAfter(0);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(ClientDepth(), 0);
    gc->ErrorCode = 0;
    // The same push is repeated after the failure, to show that the failed attempt left the client
    // stack usable.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    gc->Attrib.Pixel.Unpack.Alignment = 1;
    glPopClientAttrib();
    EXPECT_EQ(gc->Attrib.Pixel.Unpack.Alignment, 8);
    EXPECT_EQ(gc->ErrorCode, 0u);
}

// --- The client stack ----------------------------------------------------------------

struct ClientSnapshot {
    // The client groups live in two places: the pixel-store blocks lie inside the attribute state,
    // and the arrays in a structure of their own.
    std::vector<uint8_t> pack, unpack, arrays;
};

ClientSnapshot TakeClient(const GLContext* gc) {
    return {BytesOf(&gc->Attrib.Pixel.Pack, sizeof(PixelStoreAttribs)),
            BytesOf(&gc->Attrib.Pixel.Unpack, sizeof(PixelStoreAttribs)),
            BytesOf(&gc->ClientArrays, sizeof(ClientArrayState))};
}

#define ARRAYS(member) FIELD(ClientArrayState, member)

// The batch buffer belongs to the context; its pointers are not scrambled.
std::vector<Region> ClientPointers() { return {ARRAYS(BatchBufferBase), ARRAYS(RecordWindow), ARRAYS(BatchBufferRaw)}; }

void ScrambleClient(GLContext* gc, uint8_t salt) {
    // The pixel-store blocks are part of AttribState too, so this also alters what Take() sees;
    // the client test allows for that when it compares the server state.
    for (PixelStoreAttribs* p : {&gc->Attrib.Pixel.Pack, &gc->Attrib.Pixel.Unpack})
        for (size_t i = 0; i < sizeof *p; ++i) reinterpret_cast<uint8_t*>(p)[i] ^= salt;
    const std::vector<Region> pointers = ClientPointers();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&gc->ClientArrays);
    for (size_t i = 0; i < sizeof(ClientArrayState); ++i)
        if (!Inside(pointers, i)) bytes[i] ^= salt;
}

// What a pop of the vertex-array bit brings back.
std::vector<Region> RestoredArrayFields() {
    std::vector<Region> r;
    for (uint32_t i = 0; i < ClientArrayCount; ++i) {
        const size_t base = offsetof(ClientArrayState, Arrays) + i * sizeof(ArrayState);
        // Turns an offset within one ArrayState into an offset within ClientArrayState by adding
        // the start of array i.
        auto add = [&](Region f) { r.push_back({base + f.offset, f.size}); };
        add(FIELD(ArrayState, Pointer));
        add(FIELD(ArrayState, Stride));
        add(FIELD(ArrayState, UserStride));
        add(FIELD(ArrayState, Count));
        add(FIELD(ArrayState, ElementEntry));
        add(FIELD(ArrayState, FetchProc));
        // Follows the GL calls that set the arrays: the edge-flag pointer takes no type, and only
        // vertex, colour and texture-coordinate pointers take a size. The fields left out here
        // must keep their changed values after a pop.
        if (i != ClientArrayEdgeFlag) add(FIELD(ArrayState, Type));
        if (i == ClientArrayVertex || i == ClientArrayColor || i == ClientArrayTexCoord) add(FIELD(ArrayState, Size));
    }
    // State shared by all the arrays. Lock and batch-buffer fields are absent from the list, so
    // the test requires a pop to leave them as they are.
    for (Region f : {ARRAYS(ArrayFormats), ARRAYS(ClientStateEnables), ARRAYS(EnabledArrayMask),
                     ARRAYS(InterleavedPointer), ARRAYS(InterleavedFormat), ARRAYS(ArrayFlags)})
        r.push_back(f);
    return r;
}

TEST_F(AttribStack, ClientGroupsComeBackAfterAPop) {
    const struct {
        const char* name;
        uint32_t mask;
        bool pixelStore, arrays;
    } cases[] = {
        {"pixel store", GL_CLIENT_PIXEL_STORE_BIT, true, false},
        {"vertex arrays", GL_CLIENT_VERTEX_ARRAY_BIT, false, true},
        {"all", GL_CLIENT_ALL_ATTRIB_BITS, true, true},
        {"no group", 0x4, false, false},
    };
    const std::vector<Region> restored = RestoredArrayFields();
    ScrambleClient(gc, 0x3C);  // start from values other than the defaults
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const ClientSnapshot before = TakeClient(gc);
        const Snapshot server = Take(gc);
        glPushClientAttrib(c.mask);
        ASSERT_EQ(gc->ErrorCode, 0u);
        EXPECT_EQ(ClientDepth(), 1);
        EXPECT_EQ(Depth(), 0);
        EXPECT_EQ(Flushes, 0);
        EXPECT_EQ(gc->BeginMode, 0u);

        // Scrambled after the push, so a field that comes back can only have come from the saved
        // entry. The array pointers are garbage from here on and must not be drawn from.
        ScrambleClient(gc, 0xA5);
        const ClientSnapshot changed = TakeClient(gc);
        glPopClientAttrib();
        const ClientSnapshot now = TakeClient(gc);
        EXPECT_EQ(now.pack, c.pixelStore ? before.pack : changed.pack);
        EXPECT_EQ(now.unpack, c.pixelStore ? before.unpack : changed.unpack);
        std::vector<size_t> wrong;
        for (size_t i = 0; i < now.arrays.size(); ++i) {
            // A byte is expected back only if the mask has the vertex-array bit and the byte lies
            // in a restored field; otherwise it must still hold its scrambled value.
            const bool back = c.arrays && Inside(restored, i);
            if (now.arrays[i] != (back ? before.arrays[i] : changed.arrays[i])) wrong.push_back(i);
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " bytes wrong, the first at " << (wrong.empty() ? 0 : wrong[0]);
        EXPECT_EQ(ClientDepth(), 0);
        // Holds for the mask that names no group as well: every client pop flushes, sets bit 0x1
        // and leaves BeginMode at 2.
        EXPECT_EQ(gc->DirtyBits, 0x1u);
        EXPECT_EQ(gc->BeginMode, 2u);
        EXPECT_EQ(Flushes, 1);
        // The rest of the server state is not the client stack's to touch.
        Snapshot after = Take(gc);
        const Region pack = STATE(Pixel.Pack), unpack = STATE(Pixel.Unpack);
        // Pack and unpack lie within the server state and were scrambled on purpose. Putting their
        // old bytes into the copy lets the rest be compared in one step.
        for (size_t i = 0; i < after.attrib.size(); ++i)
            if (Inside({pack, unpack}, i)) after.attrib[i] = server.attrib[i];
        EXPECT_TRUE(SameState(after, server));
    }
}

TEST_F(AttribStack, SixteenClientPushesFitAndTheSeventeenthOverflows) {
    ASSERT_EQ(gc->Constants.MaxClientAttribStackDepth, 16);
    for (int i = 0; i < 16; ++i) {
        // One value is marked in each client group, so every pop below is checked for both the
        // pixel store and the arrays.
        gc->Attrib.Pixel.Unpack.RowLength = i;
        gc->ClientArrays.Arrays[ClientArrayVertex].Stride = 100 + i;
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        ASSERT_EQ(gc->ErrorCode, 0u) << i;
    }
    const int blocks = platform::LiveGlobalBlocks();
    // Changed before the refused push, so the first pop has to bring back 15 and would show 16 had
    // the push been stored.
    gc->Attrib.Pixel.Unpack.RowLength = 16;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_STACK_OVERFLOW));
    EXPECT_EQ(ClientDepth(), 16);
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
    gc->ErrorCode = 0;
    for (int i = 15; i >= 0; --i) {
        glPopClientAttrib();
        EXPECT_EQ(gc->Attrib.Pixel.Unpack.RowLength, i);
        EXPECT_EQ(gc->ClientArrays.Arrays[ClientArrayVertex].Stride, 100 + i);
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
    Clear();
    glPopClientAttrib();
    EXPECT_EQ(gc->ErrorCode, static_cast<uint32_t>(GL_STACK_UNDERFLOW));
    // Row length 0 is what the last valid pop left; the underflow must neither change it nor mark
    // anything.
    EXPECT_EQ(gc->Attrib.Pixel.Unpack.RowLength, 0);
    EXPECT_EQ(gc->BeginMode, 0u);
    EXPECT_EQ(gc->DirtyBits, 0u);
}

}  // namespace
