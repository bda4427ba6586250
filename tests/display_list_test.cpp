// Display lists: names, compilation and its errors, compile-and-execute,
// list calls with every name type, the nesting limit, errors recorded as
// ops, every recordable call replayed with the same arguments, and lists
// shared between contexts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "chip/context_create.h"
#include "context/context_state.h"
#include "context/dispatch.h"
#include "context/name_table.h"
#include "context/nop_proc.h"
#include "context/param_convert.h"
#include "dlist/display_list.h"
#include "dlist/list_ops.h"
#include "geometry/evaluators.h"
#include "include/gl_enums.h"
#include "tests/chip_context_harness.h"

void PickColorMaterialProcs(GLContext* gc);

namespace {

// ---- A dispatch block that records every call ---------------------------------------

struct RecordedCall {
    uint32_t slot;               // the vector form's slot for a scalar form
    // Arguments follow one another in call order without padding, so glRectf with four floats and
    // glRectfv with two pointers to two floats give the same 16 bytes.
    std::vector<uint8_t> bytes;  // the arguments, pointed-to values in place of pointers
    // Compares bits, not numbers: a float that comes back with any bit changed counts as a
    // different call.
    bool operator==(const RecordedCall& o) const { return slot == o.slot && bytes == o.bytes; }
};
// Global because the recorders are static functions with the entry points' own signatures and have
// nowhere else to put their result. It keeps growing until a test clears it.
std::vector<RecordedCall> Calls;

// StemNames is indexed by slot number below, so PONTREL_ENTRIES has to list its entries in slot
// order, without gaps, for the names to match.
#define STEM_NAME(stem, slot, bytes, pass, ret, params) #stem,
const char* const StemNames[] = {PONTREL_ENTRIES(STEM_NAME)};
#undef STEM_NAME

// A linear search by exact name. A name that is not in the table gives ~0u, which ComparedSlot
// relies on to detect that an entry has no vector form.
uint32_t SlotNamed(const std::string& name) {
    for (uint32_t i = 0; i < DispatchSlotCount; ++i)
        if (name == StemNames[i]) return i;
    return ~0u;
}

// The slot a call is compared under: scalar forms as their vector forms.
uint32_t ComparedSlot(uint32_t slot) {
    // "Color3f" finds "Color3fv" and takes its slot. "PassThrough" finds no "PassThroughv" and
    // keeps its own, as does "Color3fv" itself. A scalar call therefore equals its replay through
    // the vector form.
    const std::string stem = StemNames[slot];
    const uint32_t v = SlotNamed(stem + "v");
    return v != ~0u ? v : slot;
}

// Values a pointer argument points at, from OpenGL's rules for each entry.
size_t PointeeCount(const std::string& stem, const std::vector<int64_t>& ints, int pointer) {
    // The latest integer argument before the pointer, which for the parameter calls is the pname:
    // glLightfv has pushed light and pname by the time its params are reached.
    auto last = [&] { return static_cast<GLenum>(ints.empty() ? 0 : ints.back()); };
    // glRect*v takes two corners, each its own pointer to two values, so this count is per pointer
    // and not per call.
    if (stem.rfind("Rect", 0) == 0) return 2;
    if (stem.find("Matrix") != std::string::npos) return 16;
    if (stem == "ClipPlane") return 4;
    if (stem.rfind("Fog", 0) == 0) return FogParamCount(last());
    // Has to come before the "Light" test, which would also match this prefix and count the pname
    // by the wrong table.
    if (stem.rfind("LightModel", 0) == 0) return LightModelParamCount(last());
    if (stem.rfind("Light", 0) == 0) return LightParamCount(last());
    if (stem.rfind("Material", 0) == 0) return MaterialParamCount(last());
    if (stem.rfind("TexParameter", 0) == 0) return TexParameterParamCount(last());
    if (stem.rfind("TexEnv", 0) == 0) return TexEnvParamCount(last());
    if (stem.rfind("TexGen", 0) == 0) return TexGenParamCount(last());
    // ints holds the map and then its size, so the size is the second entry.
    if (stem.rfind("PixelMap", 0) == 0) return static_cast<size_t>(ints[1]);
    if (stem == "PrioritizeTextures") return static_cast<size_t>(ints[0]);
    // Float arguments are not in ints, so the domain bounds leave no entry: target, stride and
    // order sit at 0, 1 and 2. For glMap2f the two orders are at 2 and 4. Both map tests must come
    // before the digit loop, which would take the 1 or 2 of the name as a count.
    if (stem == "Map1f") return Map1FloatCount(MapComponentCount(static_cast<GLenum>(ints[0])), ints[2]);
    if (stem == "Map2f")
        return Map2FloatCount(MapComponentCount(static_cast<GLenum>(ints[0])), ints[2], ints[4]);
    // The first digit from 1 to 4 in the name is the component count: 3 for "Color3fv", 4 for
    // "Vertex4dv".
    for (char c : stem)
        if (c >= '1' && c <= '4') return static_cast<size_t>(c - '0');
    (void)pointer;
    return 1;  // glIndex*v, glEdgeFlagv
}

template <typename T>
void AppendValue(std::vector<uint8_t>& out, const T& v) {
    // Appends the value's bytes as they lie in memory. T should be a plain type without padding,
    // since padding bytes would make equal values compare unequal.
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// Left undefined, so a type that is not an STDCALL function pointer fails to compile instead of
// getting a recorder with the wrong signature.
template <uint32_t Slot, typename F>
struct Recorder;
// Splitting the pointer type into R and A gives Call the entry's own parameters and calling
// convention. That is what allows it to stand in the entry's slot.
template <uint32_t Slot, typename R, typename... A>
struct Recorder<Slot, R(STDCALL*)(A...)> {
    static R STDCALL Call(A... a) {
        // Filed under the vector form's slot at once, so the rest of the tests can compare whole
        // records without knowing which form was called.
        RecordedCall call{ComparedSlot(Slot), {}};
        std::vector<int64_t> ints;
        int pointer = 0;
        // Handles one argument. The fold below runs it from left to right, which the pointer case
        // needs: counts and pnames must be in ints before the pointer that depends on them.
        // glFogfv(GL_FOG_COLOR, p) adds 4 bytes for the pname and then 16 for four floats.
        auto one = [&](auto v) {
            using T = decltype(v);
            if constexpr (std::is_pointer_v<T>) {
                using P = std::remove_cv_t<std::remove_pointer_t<T>>;
                // A void pointer adds nothing to the record and is not read, since its size
                // depends on image formats this recorder does not work out.
                if constexpr (!std::is_void_v<P>) {
                    const size_t n = PointeeCount(StemNames[Slot], ints, pointer++);
                    for (size_t i = 0; i < n; ++i) AppendValue(call.bytes, v[i]);
                }
            } else {
                AppendValue(call.bytes, v);
                // Floating-point arguments stay out of ints, and PointeeCount's fixed indexes
                // count on that.
                if constexpr (std::is_integral_v<T>) ints.push_back(static_cast<int64_t>(v));
            }
        };
        (one(a), ...);
        Calls.push_back(call);
        // An entry with a result answers zero, whatever the arguments.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Starts from the immediate table and puts a recorder in each slot PONTREL_ENTRIES names, the list
// calls included. A test that wants a list to run under this block therefore calls glCallList
// directly, not through the slot.
DispatchBlock RecordingBlock() {
    DispatchBlock b = ImmediateDispatchTable;
// The cast drops the signature; a caller gets it back by casting the slot to the entry's own type,
// as Issue does.
#define RECORDING_SLOT(stem, slot, bytes, pass, ret, params) \
    b.Slots[slot] = reinterpret_cast<DispatchProc>(&Recorder<slot, decltype(&gl##stem)>::Call);
    PONTREL_ENTRIES(RECORDING_SLOT)
#undef RECORDING_SLOT
    return b;
}

// ---- The context ------------------------------------------------------------------

class DisplayLists : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override {
        OpenHarness();
        gc = Create();
        ASSERT_NE(gc, nullptr);
        // Records left by an earlier test would otherwise be counted in this one.
        Calls.clear();
    }
    void TearDown() override {
        // A test that destroys a context itself must set the member to null, and the two members
        // must not name the same context here.
        for (GLContext* c : {other, gc})
            if (c) EXPECT_EQ(c->EntryProcs.DestroyContextProc(c), 1);
        // The thread's slot may still hold a context destroyed just above, so it is emptied before
        // the harness closes.
        TlsSetValue(slot, nullptr);
        CloseHarness();
    }
    // The new context is left current. A test that creates a second one and wants the first again
    // has to call MakeCurrent for it.
    GLContext* Create() {
        const PixelModeRecord visual = RgbaDoubleVisual();
        GLContext* c = CreateGLContext(&services, &visual);
        if (!c) return nullptr;
        MakeCurrent(c);
        ResetContextState(c);
        // Set after the reset, so that the reset cannot replace it.
        c->Procs.ColorMaterialPicker = PickColorMaterialProcs;
        // What make-current installs before any drawing.
        if (!c->Procs.FlushProc) c->Procs.FlushProc = NopProc;
        // Filled only when empty, so a procedure that creation or the reset installed stays in
        // use.
        if (!c->Procs.ValidateProc) c->Procs.ValidateProc = NopProc;
        // Zero means outside glBegin/glEnd. The tests set this field to 1 to stand inside a
        // primitive without drawing one.
        c->BeginMode = 0;
        return c;
    }
    // Puts the immediate table in force, so it must not be called while a list is open: Issue
    // would then run calls instead of recording them.
    void MakeCurrent(GLContext* c) {
        TlsSetValue(slot, c);
        c->Dispatch = ImmediateDispatchTable;
        c->CompileDispatch = CompileDispatchTable;
        // Points into the context itself, so a later change to c->Dispatch is seen through it
        // without setting it again.
        c->DispatchPtr = &c->Dispatch;
    }
    // Calls through the block in force, as the front library would.
    template <typename F, typename... A>
    void Issue(uint32_t s, A... a) {
        // The slot is looked up at each call. The same Issue line records while glNewList has the
        // compile block in force and acts at once otherwise. F must be the type of the entry that
        // s names, since nothing checks the cast.
        reinterpret_cast<F>(gc->Dispatch.Slots[s])(a...);
    }
    // The error slot, read and cleared as glGetError does (which itself
    // refuses inside glBegin/glEnd).
    GLenum Error() {
        const GLenum e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }
    // The tokens glPassThrough reached while the lists ran.
    std::vector<float> Tokens() {
        std::vector<float> out;
        // glPassThrough has no vector form, so it is filed under its own slot and its single float
        // is the whole of the record. Other calls in between are skipped.
        for (const RecordedCall& c : Calls)
            if (c.slot == SlotPassThrough) {
                float f;
                std::memcpy(&f, c.bytes.data(), 4);
                out.push_back(f);
            }
        return out;
    }
    // Compiles list n as glPassThrough (token) followed by what more adds.
    void TokenList(GLuint n, float token, const std::function<void()>& more = {}) {
        // The token marks a run of the list: the order and number of tokens later show which lists
        // ran and how often. more is called before glEndList, so what it issues goes into the same
        // list after the token. Errors are left for the caller to read.
        glNewList(n, GL_COMPILE);
        Issue<decltype(&glPassThrough)>(SlotPassThrough, token);
        if (more) more();
        glEndList();
    }
    // Runs what follows with the recording block in force.
    void Record(const std::function<void()>& run) {
        // Direct gl calls in run still do their work; what passes through the block, such as the
        // ops of a called list, lands in Calls instead. The block in force before is put back at
        // the end. Calls is not cleared here, so consecutive uses add up.
        const DispatchBlock saved = gc->Dispatch;
        gc->Dispatch = RecordingBlock();
        run();
        gc->Dispatch = saved;
    }

    // The context that Issue, Error and Record act on. Direct gl calls use the thread's current
    // context instead, so a test that changes one has to change the other.
    GLContext* gc = nullptr;
    // Null unless a test needs a second context; TearDown destroys it if it is still set.
    GLContext* other = nullptr;
};

// ---- Names -------------------------------------------------------------------------

TEST_F(DisplayLists, GenIsDeleteFollowTheNameRules) {
    // Zero names is a valid request that returns 0 without an error; a negative count returns the
    // same 0 but raises one.
    EXPECT_EQ(glGenLists(0), 0u);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(glGenLists(-1), 0u);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});

    // The three names are consecutive, n to n + 2, and they exist at once, before anything is
    // compiled under them.
    const GLuint n = glGenLists(3);
    ASSERT_NE(n, 0u);
    for (GLuint i = 0; i < 3; ++i) EXPECT_TRUE(glIsList(n + i)) << i;
    EXPECT_FALSE(glIsList(n + 3));
    glCallList(n + 1);  // reserved, never compiled: nothing happens
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    // The next names are taken after the reserved ones.
    EXPECT_EQ(glGenLists(2), n + 3);

    // A count of zero deletes nothing and is no error. The -1 below deletes nothing either, but
    // raises GL_INVALID_VALUE.
    glDeleteLists(n, 0);
    EXPECT_TRUE(glIsList(n));
    glDeleteLists(n, -1);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    EXPECT_TRUE(glIsList(n));
    glDeleteLists(n, 3);
    for (GLuint i = 0; i < 3; ++i) EXPECT_FALSE(glIsList(n + i)) << i;
    // The name just past the range belongs to the second glGenLists call and has to survive.
    EXPECT_TRUE(glIsList(n + 3));
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});

    // Inside glBegin/glEnd every name entry refuses.
    gc->BeginMode = 1;
    EXPECT_EQ(glGenLists(1), 0u);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    // False here is the refusal and not the answer: the name still exists, as the check after
    // BeginMode returns to 0 shows.
    EXPECT_FALSE(glIsList(n + 3));
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    glDeleteLists(n + 3, 1);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    glListBase(7);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    // The refused call must leave the base alone as well as raise the error.
    EXPECT_EQ(gc->Attrib.ListBase, 0u);
    gc->BeginMode = 0;
    EXPECT_TRUE(glIsList(n + 3));
}

TEST_F(DisplayLists, DeletingAHugeRangeReachesOnlyTheNamesHeld) {
    TokenList(5, 1.0f);
    TokenList(0xFFFFFFF0u, 2.0f);
    // Covers names 1 to 0x7FFFFFFF, which takes 5 and leaves 0xFFFFFFF0. The range has over two
    // billion names and only one of them is held.
    glDeleteLists(1, INT_MAX);
    EXPECT_FALSE(glIsList(5));
    EXPECT_TRUE(glIsList(0xFFFFFFF0u));
    // In 32 bits the end, 0xFFFFFF00 + 0x7FFFFFFF, wraps to 0x7FFFFEFF, below the start. A plain
    // comparison with that end would find no name to delete.
    glDeleteLists(0xFFFFFF00u, INT_MAX);  // runs past the top of the name space
    EXPECT_FALSE(glIsList(0xFFFFFFF0u));
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
}

// ---- Compilation -------------------------------------------------------------------

TEST_F(DisplayLists, NewListAndEndListCheckInOrder) {
    struct Row {
        GLuint name;
        GLenum mode;
        GLenum error;
    };
    const Row rows[] = {
        {0, GL_COMPILE, GL_INVALID_VALUE},
        {1, 0x1302, GL_INVALID_ENUM},
        {0, 0x1302, GL_INVALID_ENUM},  // the mode is tested first
    };
    for (const Row& r : rows) {
        glNewList(r.name, r.mode);
        EXPECT_EQ(Error(), r.error) << r.name << " " << r.mode;
        // A refused glNewList leaves no list open, so the next row starts from the same state.
        EXPECT_EQ(gc->Lists.ListCompiling, 0u);
    }
    // No list is open after the refusals above, so there is nothing to end.
    glEndList();
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});

    gc->BeginMode = 1;
    glNewList(3, GL_COMPILE);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gc->BeginMode = 0;

    glNewList(3, GL_COMPILE);
    Issue<decltype(&glPassThrough)>(SlotPassThrough, 1.0f);
    glNewList(4, 0x1302);  // already compiling, but the mode goes first
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    // With a valid mode the open list is what refuses the call. List 3 goes on being compiled and
    // 4 is not created.
    glNewList(4, GL_COMPILE);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(gc->Lists.ListCompiling, 3u);
    Issue<decltype(&glPassThrough)>(SlotPassThrough, 2.0f);
    glEndList();
    EXPECT_FALSE(glIsList(4));
    // Both tokens in one list show that the two refused calls between them neither ended the
    // compilation nor dropped what was recorded before.
    Record([&] { glCallList(3); });
    EXPECT_EQ(Tokens(), (std::vector<float>{1.0f, 2.0f}));

    // An empty list exists and does nothing.
    glNewList(9, GL_COMPILE);
    glEndList();
    EXPECT_TRUE(glIsList(9));
    // The tokens of list 3 are still in Calls and would hide that the empty list adds none.
    Calls.clear();
    Record([&] { glCallList(9); });
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
}

TEST_F(DisplayLists, CompileAndExecuteRunsEachCallAsItIsRecorded) {
    GLfloat color[4];
    for (GLenum mode : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
        // Black before each round, so the reading while the list is open tells whether the colour
        // below was run or merely stored.
        Issue<decltype(&glColor3f)>(SlotColor3f, 0.0f, 0.0f, 0.0f);
        glNewList(1, mode);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
        GLint index = 0, listMode = 0;
        // Queries are answered at once while a list is open; otherwise index would still be 0 at
        // the check below.
        glGetIntegerv(GL_LIST_INDEX, &index);
        glGetIntegerv(GL_LIST_MODE, &listMode);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(listMode, static_cast<GLint>(mode));
        Issue<decltype(&glColor3f)>(SlotColor3f, 1.0f, 0.5f, 0.25f);
        glGetFloatv(GL_CURRENT_COLOR, color);
        // With GL_COMPILE the black set above is still current; with GL_COMPILE_AND_EXECUTE the
        // red 1.0 has already arrived.
        const float expected = mode == GL_COMPILE ? 0.0f : 1.0f;
        EXPECT_EQ(color[0], expected) << mode;
        glEndList();
        glGetIntegerv(GL_LIST_INDEX, &index);
        EXPECT_EQ(index, 0);
        // Called, the list sets the colour either way.
        Issue<decltype(&glColor3f)>(SlotColor3f, 0.0f, 0.0f, 0.0f);
        glCallList(1);
        glGetFloatv(GL_CURRENT_COLOR, color);
        EXPECT_EQ(color[0], 1.0f);
        EXPECT_EQ(color[1], 0.5f);
        EXPECT_EQ(color[2], 0.25f);
    }
    // glEnable of a client array acts at once and records nothing; another
    // cap is recorded and waits for the call of the list.
    glNewList(2, GL_COMPILE);
    Issue<decltype(&glEnable)>(SlotEnable, GLenum{GL_VERTEX_ARRAY});
    Issue<decltype(&glEnable)>(SlotEnable, GLenum{GL_LIGHTING});
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    glEndList();
    // Turned off so that a glEnable wrongly kept in the list would turn the array on again during
    // the call below.
    glDisableClientState(GL_VERTEX_ARRAY);
    glCallList(2);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(DisplayLists, ReplacingAListTakesEffectAtEndList) {
    TokenList(1, 1.0f);
    glNewList(2, GL_COMPILE_AND_EXECUTE);
    glNewList(1, GL_COMPILE);  // refused: one list at a time
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    // Ends list 2, which the refused glNewList(1) left open. Without it the next glNewList would
    // be refused too.
    glEndList();
    glNewList(1, GL_COMPILE_AND_EXECUTE);
    gc->SavedDispatch = RecordingBlock();  // what the calls run through at once
    // Until glEndList the name still leads to the old list, so this gives token 1 now. The
    // compiled copy looks the name up when it runs and then finds the new list.
    Issue<decltype(&glCallList)>(SlotCallList, 1u);  // runs the old list 1
    Issue<decltype(&glPassThrough)>(SlotPassThrough, 5.0f);
    glEndList();
    // SavedDispatch was swapped for the recording block, so the immediate table is put back by
    // hand.
    gc->Dispatch = ImmediateDispatchTable;
    EXPECT_EQ(Tokens(), (std::vector<float>{1.0f, 5.0f}));
    Calls.clear();
    // The new list calls itself: 64 levels deep, each giving its token on
    // the way back.
    Record([&] { glCallList(1); });
    EXPECT_EQ(Tokens(), std::vector<float>(64, 5.0f));
}

// ---- Errors recorded as ops --------------------------------------------------------

TEST_F(DisplayLists, RecordedErrorsRaiseWhenTheListRunsInEitherMode) {
    const GLfloat p[4] = {1, 2, 3, 4};
    for (GLenum mode : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
        glNewList(1, mode);
        Issue<decltype(&glLightfv)>(SlotLightfv, GLenum{GL_LIGHT0}, GLenum{0x1234}, p);
        // The bad call goes into the list as an error op. Compiling alone raises nothing;
        // compile-and-execute raises it now and keeps the op as well.
        EXPECT_EQ(Error(), mode == GL_COMPILE ? GLenum{GL_NO_ERROR} : GLenum{GL_INVALID_ENUM});
        glEndList();
        // Called twice, because the op stays in the list and has to raise its error on each run.
        for (int call = 0; call < 2; ++call) {
            glCallList(1);
            EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM}) << mode << " call " << call;
        }
    }
    // A bad glFogfv, then a colour: the error and the colour both come.
    glNewList(2, GL_COMPILE);
    Issue<decltype(&glFogfv)>(SlotFogfv, GLenum{0x4321}, p);
    Issue<decltype(&glColor3f)>(SlotColor3f, 0.0f, 1.0f, 0.0f);
    glEndList();
    // Shows that an error op does not stop the list: the colour recorded after it still takes
    // effect.
    glCallList(2);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[1], 1.0f);
    // An earlier error stays in the slot.
    glCallList(0);
    // Raises GL_INVALID_ENUM again, but the slot holds GL_INVALID_VALUE from glCallList(0), and
    // the first error is kept until it is read.
    glCallList(2);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});

    // Per entry, what compiling records.
    struct Row {
        const char* what;
        std::function<void()> call;
        GLenum error;
    };
    // A shininess of 200 is above the limit of 128. It goes with a bad face below, and the
    // expected GL_INVALID_ENUM shows that the face is judged before the value.
    const GLfloat big[4] = {200, 0, 0, 0};
    // Two points of three doubles, enough for order 2. An order of 31 would need 93 values, so
    // that row also relies on the order being refused before any point is read.
    const GLdouble points[6] = {0, 0, 0, 1, 1, 1};
    // The expected errors are those of the compiled forms, which can differ from a direct call:
    // glCallList(0) gives GL_INVALID_ENUM from a list but GL_INVALID_VALUE when called directly.
    // The bad glCallLists type is refused even with a count of 0.
    const Row rows[] = {
        {"glCallList(0)", [&] { Issue<decltype(&glCallList)>(SlotCallList, 0u); }, GL_INVALID_ENUM},
        {"glCallLists(-1)", [&] { Issue<decltype(&glCallLists)>(SlotCallLists, -1, GLenum{GL_BYTE}, p); },
         GL_INVALID_VALUE},
        {"glCallLists bad type",
         [&] { Issue<decltype(&glCallLists)>(SlotCallLists, 0, GLenum{0x140A}, p); }, GL_INVALID_ENUM},
        {"glBegin(10)", [&] { Issue<decltype(&glBegin)>(SlotBegin, GLenum{10}); }, GL_INVALID_ENUM},
        {"glLightf position",
         [&] { Issue<decltype(&glLightf)>(SlotLightf, GLenum{GL_LIGHT0}, GLenum{GL_POSITION}, 1.0f); },
         GL_INVALID_ENUM},
        {"glMaterialf shininess 200",
         [&] { Issue<decltype(&glMaterialf)>(SlotMaterialf, GLenum{GL_FRONT}, GLenum{GL_SHININESS}, 200.0f); },
         GL_INVALID_VALUE},
        {"glMaterialfv bad face",
         [&] { Issue<decltype(&glMaterialfv)>(SlotMaterialfv, GLenum{0x0402}, GLenum{GL_SHININESS}, big); },
         GL_INVALID_ENUM},
        {"glMap1d order 31",
         [&] { Issue<decltype(&glMap1d)>(SlotMap1d, GLenum{GL_MAP1_VERTEX_3}, 0.0, 1.0, 3, 31, points); },
         GL_INVALID_VALUE},
        {"glMap1d equal bounds",
         [&] { Issue<decltype(&glMap1d)>(SlotMap1d, GLenum{GL_MAP1_VERTEX_3}, 1.0, 1.0, 3, 2, points); },
         GL_INVALID_VALUE},
        {"glMap1d bad target",
         [&] { Issue<decltype(&glMap1d)>(SlotMap1d, GLenum{GL_LIGHTING}, 0.0, 1.0, 3, 2, points); },
         GL_INVALID_ENUM},
        {"glPixelMapfv(-1)",
         [&] { Issue<decltype(&glPixelMapfv)>(SlotPixelMapfv, GLenum{GL_PIXEL_MAP_I_TO_R}, -1, p); },
         GL_INVALID_VALUE},
        {"glBitmap(-1)",
         [&] {
             Issue<decltype(&glBitmap)>(SlotBitmap, -1, 1, 0.0f, 0.0f, 0.0f, 0.0f,
                                        reinterpret_cast<const GLubyte*>(p));
         },
         GL_INVALID_VALUE},
        {"glDrawPixels bad format",
         [&] { Issue<decltype(&glDrawPixels)>(SlotDrawPixels, 1, 1, GLenum{0x1234}, GLenum{GL_UNSIGNED_BYTE}, p); },
         GL_INVALID_ENUM},
        {"glTexImage2D border 2",
         [&] {
             Issue<decltype(&glTexImage2D)>(SlotTexImage2D, GLenum{GL_TEXTURE_2D}, 0, 3, 1, 1, 2, GLenum{GL_RGB},
                                            GLenum{GL_UNSIGNED_BYTE}, p);
         },
         GL_INVALID_VALUE},
    };
    // Each row recompiles list 5, checks that compiling stayed silent, and then reads the error
    // from the call. Error clears the slot, so one row's error does not reach the next.
    for (const Row& r : rows) {
        glNewList(5, GL_COMPILE);
        r.call();
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR}) << r.what;
        glEndList();
        glCallList(5);
        EXPECT_EQ(Error(), r.error) << r.what;
    }
    // A packed type that does not fit its format is refused at once.
    glNewList(5, GL_COMPILE);
    // The opposite of the rows above: the error comes while compiling and the list stays empty, so
    // calling it raises nothing.
    Issue<decltype(&glDrawPixels)>(SlotDrawPixels, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE_3_3_2_EXT}, p);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    glEndList();
    glCallList(5);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
}

// ---- Calling lists -----------------------------------------------------------------

TEST_F(DisplayLists, CallListsReadsEveryNameTypePlusTheBase) {
    // Tokens are floats, exact for whole numbers up to 2^24, and 0x01020304 is above that. The
    // remainder by 100000 keeps them exact and still distinct: 0x01020304 gives 9060 and
    // 0xFFFFFFFF gives 67295.
    for (GLuint n : {1u, 2u, 3u, 4u, 11u, 12u, 13u, 258u, 0x01020304u, 0x010203u, 0xFFFFFFFFu})
        TokenList(n, static_cast<float>(n % 100000));
    // names is the client array byte by byte, n counts names and not bytes, and lists holds the
    // names expected to run, in order, after the base is added.
    struct Row {
        const char* what;
        GLenum type;
        std::vector<uint8_t> names;
        GLsizei n;
        GLuint base;
        std::vector<GLuint> lists;
    };
    // Copies the value in the machine's own byte order, as a program's array would hold it. The
    // shorts and ints written out as bytes below assume the low byte comes first.
    auto bytes = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    auto floats = [&](std::vector<float> f) {
        std::vector<uint8_t> b(f.size() * 4);
        std::memcpy(b.data(), f.data(), b.size());
        return b;
    };
    // Signed names are sign-extended before the base is added, so byte 0xFF with base 13 gives 12,
    // and the sum wraps in 32 bits, so 5 + 0xFFFFFFFF gives 4. The 2, 3 and 4 byte types put the
    // high byte first on any machine: 0x01 0x02 is 258.
    const Row rows[] = {
        {"unsigned bytes with base 10", GL_UNSIGNED_BYTE, {1, 2, 3}, 3, 10, {11, 12, 13}},
        {"signed byte -1 with base 13", GL_BYTE, {0xFF}, 1, 13, {12}},
        {"shorts", GL_SHORT, {0xFF, 0xFF, 0x04, 0x00}, 2, 0, {0xFFFFFFFFu, 4}},
        {"unsigned shorts", GL_UNSIGNED_SHORT, bytes(uint16_t{258}), 1, 0, {258}},
        {"ints", GL_INT, {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}, 2, 0, {0xFFFFFFFFu, 3}},
        {"unsigned int", GL_UNSIGNED_INT, bytes(uint32_t{4}), 1, 0, {4}},
        {"float 2.5 and 3.5 round to even", GL_FLOAT, floats({2.5f, 3.5f}), 2, 0, {2, 4}},
        {"2 bytes", GL_2_BYTES, {0x01, 0x02}, 1, 0, {258}},
        {"3 bytes", GL_3_BYTES, {0x01, 0x02, 0x03}, 1, 0, {0x010203u}},
        {"4 bytes", GL_4_BYTES, {0x01, 0x02, 0x03, 0x04}, 1, 0, {0x01020304u}},
        {"base wraps", GL_UNSIGNED_BYTE, {5}, 1, 0xFFFFFFFFu, {4}},
        {"names without lists are skipped", GL_UNSIGNED_BYTE, {7, 1, 8}, 3, 0, {1}},
    };
    for (const Row& r : rows) {
        for (bool compiled : {false, true}) {
            // Set before compiling and unchanged until the call, so these rows do not tell which
            // of the two moments the base is taken at.
            glListBase(r.base);
            if (compiled) {
                // Name 100 is not among the lists compiled above, so using it for the caller does
                // not replace one that a row expects.
                glNewList(100, GL_COMPILE);
                Issue<decltype(&glCallLists)>(SlotCallLists, r.n, r.type, r.names.data());
                glEndList();
            }
            Calls.clear();
            Record([&] {
                if (compiled)
                    glCallList(100);
                else
                    glCallLists(r.n, r.type, r.names.data());
            });
            std::vector<float> expected;
            for (GLuint l : r.lists) expected.push_back(static_cast<float>(l % 100000));
            EXPECT_EQ(Tokens(), expected) << r.what << (compiled ? " compiled" : "");
            EXPECT_EQ(Error(), GLenum{GL_NO_ERROR}) << r.what;
        }
    }
    // The last row leaves a base of 5 or 0xFFFFFFFF style values behind; the error checks below
    // start from zero.
    glListBase(0);
    // The null pointer shows that a bad count is refused before the names are read. In the next
    // call a bad type is an error although there is no name to read.
    glCallLists(-1, GL_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    glCallLists(0, 0x140A, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    glCallList(0);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
}

TEST_F(DisplayLists, CallListsRunsMoreThanOneGroupInOrder) {
    for (GLuint n = 1; n <= 300; ++n) TokenList(n, static_cast<float>(n));
    std::vector<uint16_t> names;
    std::vector<float> expected;
    // Called from the highest name down, so lists run in the order they were created would show. n
    // is unsigned, and the loop ends when it reaches 0. The names go past 255, so they are passed
    // as shorts.
    for (GLuint n = 300; n >= 1; --n) {
        names.push_back(static_cast<uint16_t>(n));
        expected.push_back(static_cast<float>(n));
    }
    Record([&] { glCallLists(300, GL_UNSIGNED_SHORT, names.data()); });
    EXPECT_EQ(Tokens(), expected);
}

TEST_F(DisplayLists, ASelfCallingListStopsAtSixtyFourAndTheNextCallRunsAgain) {
    // The token comes before the self call, so each level that is entered leaves one token on the
    // way down.
    TokenList(1, 1.0f, [&] { Issue<decltype(&glCallList)>(SlotCallList, 1u); });
    for (int call = 0; call < 2; ++call) {
        Calls.clear();
        Record([&] { glCallList(1); });
        EXPECT_EQ(Tokens().size(), 64u) << call;
        // A depth left above zero would cut the second call short, so the counter is checked as
        // well as the tokens.
        EXPECT_EQ(gc->Lists.ListNesting, 0);
    }
    // Two calls of itself: the limit stops the whole tree, not each branch.
    TokenList(2, 2.0f, [&] {
        // With a limit per branch, two self calls at each of 64 levels would give 2^64 - 1 runs.
        // Stopping the whole tree leaves the 64 runs of the first descent.
        Issue<decltype(&glCallList)>(SlotCallList, 2u);
        Issue<decltype(&glCallList)>(SlotCallList, 2u);
    });
    Calls.clear();
    Record([&] { glCallList(2); });
    EXPECT_EQ(Tokens().size(), 64u);
    EXPECT_EQ(gc->Lists.ListNesting, 0);
}

// Compile-and-execute runs the compiled list call at once, outside any
// immediate call: the depth it leaves must not skip later calls.
TEST_F(DisplayLists, TheNestingLimitUnwindsForACallRunWhileCompiling) {
    TokenList(1, 1.0f, [&] { Issue<decltype(&glCallList)>(SlotCallList, 1u); });
    glNewList(2, GL_COMPILE_AND_EXECUTE);
    // The call below runs as it is compiled, through SavedDispatch, so the tokens of that run land
    // in Calls.
    gc->SavedDispatch = RecordingBlock();
    Issue<decltype(&glCallList)>(SlotCallList, 1u);
    glEndList();
    gc->Dispatch = ImmediateDispatchTable;
    EXPECT_EQ(Tokens().size(), 64u);
    EXPECT_EQ(gc->Lists.ListNesting, 0);
    Calls.clear();
    // Runs list 1 again from the top. Fewer than 64 tokens would mean that the run during
    // compilation left part of the depth in use.
    Record([&] { glCallList(1); });
    EXPECT_EQ(Tokens().size(), 64u);
}

// A list that calls itself around a primitive: the nested runs never walk
// an array a deeper run freed (the sanitizer build checks).
TEST_F(DisplayLists, ASelfCallingPrimitiveListRunsSafely) {
    glNewList(1, GL_COMPILE);
    Issue<decltype(&glBegin)>(SlotBegin, GLenum{GL_TRIANGLES});
    Issue<decltype(&glVertex3f)>(SlotVertex3f, 0.0f, 0.0f, 0.0f);
    Issue<decltype(&glEnd)>(SlotEnd);
    Issue<decltype(&glCallList)>(SlotCallList, 1u);
    // Stands after the self call, so its tokens come as the levels return. Each level thus has ops
    // left to walk after the deeper runs of the same list have finished.
    Issue<decltype(&glPassThrough)>(SlotPassThrough, 3.0f);
    glEndList();
    for (int call = 0; call < 3; ++call) {
        Calls.clear();
        Record([&] { glCallList(1); });
        EXPECT_EQ(Tokens().size(), 64u) << call;
    }
}

TEST_F(DisplayLists, UnbalancedPrimitiveListsReplayWhatTheyHold) {
    glNewList(1, GL_COMPILE);
    Issue<decltype(&glEnd)>(SlotEnd);
    glEndList();
    glNewList(2, GL_COMPILE);
    // Only vertices, with glBegin and glEnd left to the caller. Such a list draws inside whatever
    // primitive is open when it is called.
    Issue<decltype(&glVertex2f)>(SlotVertex2f, 1.0f, 2.0f);
    Issue<decltype(&glVertex2f)>(SlotVertex2f, 3.0f, 4.0f);
    glEndList();
    for (int call = 0; call < 3; ++call) {
        // A lone glEnd outside a primitive is the application's error.
        glCallList(1);
        EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION}) << call;
        Calls.clear();
        Record([&] {
            // Issued through the recording block, so the two outer calls are recorded too:
            // glBegin, two vertices and glEnd make the four expected below.
            Issue<decltype(&glBegin)>(SlotBegin, GLenum{GL_LINES});
            glCallList(2);
            Issue<decltype(&glEnd)>(SlotEnd);
        });
        ASSERT_EQ(Calls.size(), 4u) << call;
        // The vector slot is where ComparedSlot files glVertex2f, so this holds whichever of the
        // two forms the list replays.
        EXPECT_EQ(Calls[1].slot, uint32_t{SlotVertex2fv});
        EXPECT_EQ(Calls[2].slot, uint32_t{SlotVertex2fv});
    }
}

// Payload sizes are taken in 64 bits: a count whose payload cannot be held
// is refused with GL_OUT_OF_MEMORY and records nothing.
TEST_F(DisplayLists, HugeCountsAreRefusedNotWrapped) {
    // A single float stands behind every pointer below, so a refusal has to come before the data
    // is read.
    const GLfloat v[1] = {0};
    struct Row {
        const char* what;
        std::function<void()> call;
    };
    // In 32 bits these sizes wrap to something small or plausible: 2^30 ints of 4 bytes are 2^32,
    // which becomes 0, and INT_MAX names of 4 bytes become 0xFFFFFFFC. The bitmap has rows of 2^28
    // bytes, and 64 of them make 2^34.
    const Row rows[] = {
        {"glCallLists 2^30 ints",
         [&] { Issue<decltype(&glCallLists)>(SlotCallLists, 0x40000000, GLenum{GL_INT}, v); }},
        {"glCallLists INT_MAX 4 bytes",
         [&] { Issue<decltype(&glCallLists)>(SlotCallLists, INT_MAX, GLenum{GL_4_BYTES}, v); }},
        {"glPixelMapfv 2^30",
         [&] { Issue<decltype(&glPixelMapfv)>(SlotPixelMapfv, GLenum{GL_PIXEL_MAP_I_TO_R}, 0x40000000, v); }},
        {"glPrioritizeTextures 2^29",
         [&] {
             // Each texture needs a name and a priority, 8 bytes together, so 2^29 of them also
             // reach 2^32.
             Issue<decltype(&glPrioritizeTextures)>(SlotPrioritizeTextures, 0x20000000,
                                                    reinterpret_cast<const GLuint*>(v), v);
         }},
        {"glDrawPixels 65536 x 65536 RGBA floats",
         [&] {
             Issue<decltype(&glDrawPixels)>(SlotDrawPixels, 65536, 65536, GLenum{GL_RGBA}, GLenum{GL_FLOAT}, v);
         }},
        {"glBitmap INT_MAX x 64",
         [&] {
             Issue<decltype(&glBitmap)>(SlotBitmap, INT_MAX, 64, 0.0f, 0.0f, 0.0f, 0.0f,
                                        reinterpret_cast<const GLubyte*>(v));
         }},
    };
    for (const Row& r : rows) {
        glNewList(1, GL_COMPILE);
        r.call();
        // Raised while compiling, unlike the recorded errors. The call afterwards has to be silent
        // and reach no entry, which shows that nothing was stored.
        EXPECT_EQ(Error(), GLenum{GL_OUT_OF_MEMORY}) << r.what;
        glEndList();
        Calls.clear();
        Record([&] { glCallList(1); });
        EXPECT_TRUE(Calls.empty()) << r.what;
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR}) << r.what;
    }
    // The arena outlives the lists compiled above, so it can be asked directly with no list open.
    CompileArena* arena = gc->Lists.ListArena;
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(ArenaAlloc(arena, 0x80000000u), nullptr);
    // Within a few bytes of 2^32, so adding overhead and rounding up in 32 bits would wrap to a
    // tiny request that looks as if it could be met.
    EXPECT_EQ(ArenaAlloc(arena, 0xFFFFFFF9u), nullptr);
}

TEST_F(DisplayLists, TheArenaRoundsRequestsAndRewindsToOneBlock) {
    glNewList(1, GL_COMPILE);
    CompileArena* arena = gc->Lists.ListArena;
    ASSERT_NE(arena, nullptr);
    // Kept to compare with after glEndList: the same block has to come back, not a new one.
    ArenaBlock* first = arena->first;
    // Taken as a baseline, since glNewList may already have used part of the block.
    const uint32_t used = first->used;
    struct Row {
        uint32_t request, takes;
    };
    // The sizes fit the request plus 4, rounded up to a multiple of 8: 16 gives 20 and so 24, 20
    // gives exactly 24, 24 gives 28 and so 32, and 0 still takes 8. Together they make the 88
    // checked below.
    for (const Row& r : {Row{16, 24}, Row{20, 24}, Row{24, 32}, Row{0, 8}}) {
        const uint32_t before = arena->current->used;
        EXPECT_NE(ArenaAlloc(arena, r.request), nullptr);
        EXPECT_EQ(arena->current->used - before, r.takes) << r.request;
    }
    EXPECT_EQ(first->used, used + 88);
    // A request above a block gets a block of exactly its rounded size;
    // the next small one starts yet another block.
    EXPECT_NE(ArenaAlloc(arena, 0x50000), nullptr);
    // By the same rule 0x50000 + 4 rounds up to 0x50008, leaving no room in that block for
    // anything more.
    EXPECT_EQ(arena->current->capacity, 0x50008u);
    EXPECT_NE(ArenaAlloc(arena, 8), nullptr);
    EXPECT_EQ(arena->current->capacity, uint32_t{ArenaBlockBytes});
    // The large request took the block after the first, so a current block other than first->next
    // is a third one.
    EXPECT_NE(arena->current, first->next);
    // Ending the list rewinds the arena: the later blocks are dropped and the first is empty and
    // current again.
    glEndList();
    EXPECT_EQ(arena->first, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->used, 0u);
    EXPECT_EQ(arena->current, first);
}

// ---- Every recordable call ---------------------------------------------------------

// Argument values for the calls whose leading arguments must be valid for
// the call to be recorded rather than refused.
const std::map<std::string, std::vector<double>> LeadingArgs = {
    {"Begin", {GL_TRIANGLES}},
    {"Enable", {GL_LIGHTING}},
    {"Disable", {GL_FOG}},
    {"Fogf", {GL_FOG_DENSITY}},
    {"Fogi", {GL_FOG_MODE}},
    {"Fogfv", {GL_FOG_COLOR}},
    {"Fogiv", {GL_FOG_COLOR}},
    {"Lightf", {GL_LIGHT1, GL_SPOT_EXPONENT}},
    {"Lighti", {GL_LIGHT1, GL_SPOT_CUTOFF}},
    {"Lightfv", {GL_LIGHT0, GL_POSITION}},
    {"Lightiv", {GL_LIGHT0, GL_SPOT_DIRECTION}},
    {"LightModelf", {GL_LIGHT_MODEL_TWO_SIDE}},
    {"LightModeli", {GL_LIGHT_MODEL_LOCAL_VIEWER}},
    {"LightModelfv", {GL_LIGHT_MODEL_AMBIENT}},
    {"LightModeliv", {GL_LIGHT_MODEL_AMBIENT}},
    {"Materialf", {GL_FRONT, GL_SHININESS}},
    {"Materiali", {GL_BACK, GL_SHININESS}},
    {"Materialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE}},
    {"Materialiv", {GL_FRONT, GL_COLOR_INDEXES}},
    {"TexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_PRIORITY}},
    {"TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER}},
    {"TexParameterfv", {GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR}},
    {"TexParameteriv", {GL_TEXTURE_1D, GL_TEXTURE_WRAP_S}},
    {"TexEnvf", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE}},
    {"TexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE}},
    {"TexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR}},
    {"TexEnviv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR}},
    {"TexGend", {GL_S, GL_TEXTURE_GEN_MODE}},
    {"TexGenf", {GL_T, GL_TEXTURE_GEN_MODE}},
    {"TexGeni", {GL_R, GL_TEXTURE_GEN_MODE}},
    {"TexGendv", {GL_S, GL_OBJECT_PLANE}},
    {"TexGenfv", {GL_T, GL_EYE_PLANE}},
    {"TexGeniv", {GL_Q, GL_TEXTURE_GEN_MODE}},
    {"Map1f", {GL_MAP1_VERTEX_4, 0.0, 2.0, 4, 3}},
    {"Map2f", {GL_MAP2_COLOR_4, 0.0, 1.0, 8, 2, -1.0, 1.0, 4, 2}},
    {"PixelMapfv", {GL_PIXEL_MAP_I_TO_R, 5}},
    {"PixelMapuiv", {GL_PIXEL_MAP_I_TO_I, 3}},
    {"PixelMapusv", {GL_PIXEL_MAP_S_TO_S, 7}},
    {"PrioritizeTextures", {4}},
};

// Calls recorded but not replayed through the block in force: list calls,
// images handed to the pixel and texture procedures, maps converted from
// doubles, material runs merged into one store, and the array draws, which
// record the calls they expand into.
bool ReplayedThroughTheBlock(const std::string& stem) {
    // Whole names are compared, not prefixes. An entry that is recorded but does not come back as
    // exactly one call through its own slot belongs here, or the replay tests below fail on it.
    static const char* const others[] = {"CallList",        "CallLists",     "Bitmap",           "PolygonStipple",
                                         "DrawPixels",      "TexImage1D",    "TexImage2D",       "TexSubImage1D",
                                         "TexSubImage2D",   "ColorTableEXT", "ColorSubTableEXT", "Map1d",
                                         "Map2d",           "ArrayElement",  "ArrayElementEXT",  "DrawArrays",
                                         "DrawArraysEXT",   "DrawElements",  "Materialf",        "Materiali",
                                         "Materialfv",      "Materialiv"};
    for (const char* o : others)
        if (stem == o) return false;
    return true;
}

template <typename T>
const T* ValueBuffer() {
    // One buffer for each element type, static so that the pointer stays valid after the return.
    // The entries replayed here must read no more than 64 values from it.
    static T buffer[64];
    // Refilled with the same values at every call, so a direct call and its recording read the
    // same data. Neighbouring values differ, which makes a shifted or shortened copy visible.
    // GLubyte is the same type as GLboolean in OpenGL's headers and so gets the alternating values
    // too.
    for (int i = 0; i < 64; ++i) {
        if constexpr (std::is_same_v<T, GLboolean>)
            buffer[i] = static_cast<T>(i & 1);
        else if constexpr (std::is_floating_point_v<T>)
            buffer[i] = static_cast<T>(0.25 + i);
        else
            buffer[i] = static_cast<T>(i + 1);
    }
    return buffer;
}

template <typename T>
T ArgumentValue(const std::vector<double>& leading, size_t i) {
    if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        // Void pointers and arrays of pointers get null: there is no element type here that could
        // be filled with plain values.
        if constexpr (std::is_void_v<P> || std::is_pointer_v<P>)
            return nullptr;
        else
            return const_cast<T>(ValueBuffer<P>());
    } else {
        // i is the position in the parameter list, so an entry in LeadingArgs must give a value
        // for every argument up to the last one it cares about, such as the domain bounds of a
        // map.
        if (i < leading.size()) return static_cast<T>(leading[i]);
        if constexpr (std::is_same_v<T, GLboolean>) return static_cast<T>(i & 1);
        // Neighbouring arguments differ, so swapped or dropped ones show: glColor3f gets 0.5, 1.75
        // and 3.0, and integer arguments count up from 3 in the same way.
        if constexpr (std::is_floating_point_v<T>) return static_cast<T>(0.5 + 1.25 * i);
        return static_cast<T>(3 + i);
    }
}

// Undefined in general, like Recorder; the specialisation below takes the parameter types out of
// an entry's pointer type.
template <typename F>
struct ArgumentsOf;
template <typename R, typename... A>
struct ArgumentsOf<R(STDCALL*)(A...)> {
    template <size_t... I>
    static std::tuple<A...> Make(const std::vector<double>& leading, std::index_sequence<I...>) {
        // Pairs each parameter type with its position, which is what ArgumentValue needs to choose
        // between a leading value and a made-up one.
        return std::tuple<A...>{ArgumentValue<A>(leading, I)...};
    }
    static std::tuple<A...> Make(const std::vector<double>& leading) {
        return Make(leading, std::index_sequence_for<A...>{});
    }
};

// One entry that can be tested by replay. The same issue function serves for the direct call, for
// compiling and for compile-and-execute, with the block as the sole difference.
struct Recordable {
    std::string stem;
    uint32_t slot;
    std::function<void(const DispatchBlock&)> issue;  // the call through a block
};

std::vector<Recordable> RecordableCalls() {
    std::vector<Recordable> out;
// Entries marked pass, and those ReplayedThroughTheBlock turns down, are left out. The lambda
// builds its arguments afresh at each call from the same tables, so two issues of one entry carry
// equal values. An entry without a row in LeadingArgs gets made-up arguments throughout.
#define RECORDABLE(stem, slot, bytes, pass, ret, params)                                            \
    if (!(pass) && ReplayedThroughTheBlock(#stem)) {                                                \
        out.push_back({#stem, slot, [](const DispatchBlock& b) {                                    \
                           using F = decltype(&gl##stem);                                           \
                           auto it = LeadingArgs.find(#stem);                                       \
                           const auto args = ArgumentsOf<F>::Make(it == LeadingArgs.end()           \
                                                                      ? std::vector<double>{}       \
                                                                      : it->second);                \
                           std::apply(reinterpret_cast<F>(b.Slots[slot]), args);                    \
                       }});                                                                         \
    }
    PONTREL_ENTRIES(RECORDABLE)
#undef RECORDABLE
    return out;
}

TEST_F(DisplayLists, EveryRecordableCallReplaysWithItsArguments) {
    const DispatchBlock recording = RecordingBlock();
    const std::vector<Recordable> calls = RecordableCalls();
    // Guards the loop below, which would pass without testing anything if the table came out empty
    // or much too short.
    ASSERT_GT(calls.size(), 250u);
    for (const Recordable& c : calls) {
        Calls.clear();
        // The direct call sets the standard: both modes and every replay are compared with the
        // record it leaves. It is copied because Calls is cleared before each step.
        c.issue(recording);
        ASSERT_EQ(Calls.size(), 1u) << c.stem;
        const RecordedCall direct = Calls[0];
        for (GLenum mode : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
            glNewList(1, mode);
            Calls.clear();
            // In compile-and-execute mode the recorded call runs at once
            // through the immediate block, here the recording one.
            gc->SavedDispatch = recording;
            // glNewList has put the compile block in gc->Dispatch, so the same call is now
            // recorded into the list.
            c.issue(gc->Dispatch);
            glEndList();
            if (mode == GL_COMPILE_AND_EXECUTE) {
                ASSERT_EQ(Calls.size(), 1u) << c.stem << " at once";
                EXPECT_EQ(Calls[0], direct) << c.stem << " at once";
            } else {
                EXPECT_TRUE(Calls.empty()) << c.stem;
            }
            EXPECT_EQ(Error(), GLenum{GL_NO_ERROR}) << c.stem;
            // Swapped after glEndList, so the ops of the list reach the recorders when it is
            // called.
            gc->Dispatch = recording;
            // Repeated because a list may change how it executes at its first call, as the cache
            // test below shows; later runs must give the same call.
            for (int run = 0; run < 3; ++run) {
                Calls.clear();
                glCallList(1);
                ASSERT_EQ(Calls.size(), 1u) << c.stem << " run " << run;
                EXPECT_EQ(Calls[0], direct) << c.stem << " run " << run;
            }
            // The next glNewList has to start from the normal table and not from the recorders.
            gc->Dispatch = ImmediateDispatchTable;
        }
    }
}

// Many calls in one list come back in order, doubles aligned among them.
TEST_F(DisplayLists, ARunOfCallsReplaysInOrder) {
    const DispatchBlock recording = RecordingBlock();
    const std::vector<Recordable> calls = RecordableCalls();
    std::vector<RecordedCall> direct;
    Calls.clear();
    // The calls issued one after another give the sequence that the list has to reproduce.
    for (const Recordable& c : calls) c.issue(recording);
    direct = Calls;
    glNewList(1, GL_COMPILE);
    // Everything goes into one list, primitives and state calls mixed as the table orders them, so
    // an op of the wrong length would throw off the calls after it.
    for (const Recordable& c : calls) c.issue(gc->Dispatch);
    glEndList();
    gc->Dispatch = recording;
    for (int run = 0; run < 3; ++run) {
        Calls.clear();
        glCallList(1);
        EXPECT_EQ(Calls, direct) << run;
    }
    gc->Dispatch = ImmediateDispatchTable;
}

// ---- Cached primitives -------------------------------------------------------------

DisplayList* ListObject(GLContext* gc, GLuint name) {
    // Looks the list up and unlocks it straight away, so the pointer is for inspection only. It
    // goes stale when the name is deleted or compiled again, and it is null when the name has no
    // list.
    auto* list = static_cast<DisplayList*>(LockNamedObject(gc, gc->Lists.ListNames, name));
    if (list) UnlockNamedObject(gc, &NameKindList, list);
    return list;
}

TEST_F(DisplayLists, ThePrimitivesOfAListAreCachedAtItsFirstDirectCall) {
    auto triangle = [&] {
        Issue<decltype(&glBegin)>(SlotBegin, GLenum{GL_TRIANGLES});
        Issue<decltype(&glColor3f)>(SlotColor3f, 1.0f, 0.0f, 0.0f);
        // Gives the vertices (0,0,0), (1,1,0) and (0,0,0); the checks of inputs below read their x
        // and y.
        for (float x : {0.0f, 1.0f, 0.0f}) Issue<decltype(&glVertex3f)>(SlotVertex3f, x, x, 0.0f);
        Issue<decltype(&glEnd)>(SlotEnd);
    };
    // The records are kept; drawing them is not what this test looks at.
    for (auto& proc : gc->ClientArrays.DrawArraysProc) proc = NopAs<RenderBatchProcType>();
    for (auto& proc : gc->ClientArrays.RenderBatchProc) proc = NopAs<RenderBatchProcType>();
    glNewList(1, GL_COMPILE);
    triangle();
    glEndList();
    DisplayList* list = ListObject(gc, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->firstPrimitive, nullptr);
    // A primitive that has a successor is a real one: the lists further down that keep no cache
    // still have a first entry, but with next null.
    ASSERT_NE(list->firstPrimitive->next, nullptr);
    EXPECT_EQ(list->firstPrimitive->vertexCount, 3u);
    // GL_TRIANGLES is 4, so the batch mode is 14.
    EXPECT_EQ(list->firstPrimitive->batchMode, uint32_t{GL_TRIANGLES + 10});
    // Compiling only notes the primitive; the list still runs call by call until its first
    // suitable call.
    EXPECT_EQ(list->execProc, ExecuteFlatList);

    // Generated texture coordinates keep the list on its calls.
    gc->Attrib.Enable.TexEnableFlags |= 0x4;
    // The call itself works, but with this flag set it must not build the cache: the procedure
    // stays the same and there are no vertex records yet.
    glCallList(1);
    EXPECT_EQ(list->execProc, ExecuteFlatList);
    EXPECT_EQ(list->firstPrimitive->vertices, nullptr);
    gc->Attrib.Enable.TexEnableFlags &= ~0x4u;

    // Blue is made current, so that the red seen later has to come from the list.
    Issue<decltype(&glColor3f)>(SlotColor3f, 0.0f, 0.0f, 1.0f);
    glCallList(1);
    // With the flag cleared, this first suitable call builds the records and switches the list to
    // replaying them.
    EXPECT_EQ(list->execProc, ReplayFlatList);
    EXPECT_EQ(list->arrayB, nullptr);
    ASSERT_NE(list->firstPrimitive->vertices, nullptr);
    // The vertex records have to start on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->firstPrimitive->vertices) % 32, 0u);
    EXPECT_EQ(list->firstPrimitive->inputs[2].Obj[0], 0.0f);
    EXPECT_EQ(list->firstPrimitive->inputs[1].Obj[1], 1.0f);
    // These calls take the replay path set up above. Blue is set again before each one, so red at
    // the end shows that the replay updates the current colour as well as drawing.
    for (int call = 0; call < 2; ++call) {
        // The replay leaves the list's last colour current.
        Issue<decltype(&glColor3f)>(SlotColor3f, 0.0f, 0.0f, 1.0f);
        glCallList(1);
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[0], 1.0f) << call;
        EXPECT_EQ(colour[2], 0.0f) << call;
    }
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});

    // Lists whose primitives cannot be replayed from records keep no cache.
    struct Row {
        const char* what;
        std::function<void()> body;
    };
    // Each body breaks one condition for the cache: a primitive has to begin and end in the same
    // list, hold no other glBegin and no call such as glPassThrough, and the list must not call
    // another list.
    const Row rows[] = {
        {"a lone glEnd", [&] { Issue<decltype(&glEnd)>(SlotEnd); }},
        {"an open glBegin", [&] { Issue<decltype(&glBegin)>(SlotBegin, GLenum{GL_POINTS}); }},
        {"vertices alone", [&] { Issue<decltype(&glVertex2f)>(SlotVertex2f, 1.0f, 2.0f); }},
        {"nested glBegin",
         [&] {
             Issue<decltype(&glBegin)>(SlotBegin, GLenum{GL_POINTS});
             triangle();
         }},
        {"a list call", [&] {
             triangle();
             Issue<decltype(&glCallList)>(SlotCallList, 1u);
         }},
        {"a call inside the primitive", [&] {
             Issue<decltype(&glBegin)>(SlotBegin, GLenum{GL_POINTS});
             Issue<decltype(&glPassThrough)>(SlotPassThrough, 1.0f);
             Issue<decltype(&glEnd)>(SlotEnd);
         }},
    };
    for (const Row& r : rows) {
        glNewList(2, GL_COMPILE);
        r.body();
        glEndList();
        // Fetched anew in each round, because compiling list 2 again replaces the object. The
        // local name hides the fixture's second context inside this loop.
        DisplayList* other = ListObject(gc, 2);
        ASSERT_NE(other, nullptr) << r.what;
        EXPECT_EQ(other->firstPrimitive->next, nullptr) << r.what;
    }
}

// ---- Images and maps ----------------------------------------------------------------

struct SeenImage {
    std::vector<uint8_t> numbers;  // the bitmap record, or width, height, format, type
    std::vector<uint8_t> image;
    uint8_t preUnpacked = 0;
};
// Global for the same reason as Calls: the drawing procedures have fixed signatures. Both
// procedures below append to it, so it also keeps their order.
std::vector<SeenImage> Seen;

void SeeBitmap(GLContext*, const BitmapRecord* record, const uint8_t* bits) {
    SeenImage s;
    const auto* r = reinterpret_cast<const uint8_t*>(record);
    // The record is 24 bytes: width and height, then four floats for the origin and the move.
    s.numbers.assign(r, r + 24);
    GLsizei width, height;
    std::memcpy(&width, r, 4);
    std::memcpy(&height, r + 4, 4);
    // Tightly packed rows, so a width of 10 takes 2 bytes and two rows take 4. Without bits the
    // image stays empty.
    if (bits) s.image.assign(bits, bits + (width + 7) / 8 * height);
    Seen.push_back(s);
}

void SeeDrawPixels(GLContext*, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels,
                   uint8_t preUnpacked) {
    SeenImage s;
    // Four values of 4 bytes make 16, against the 24 of a bitmap record, so the size alone tells
    // the two kinds apart.
    for (uint32_t w : {static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, type})
        AppendValue(s.numbers, w);
    const auto* p = static_cast<const uint8_t*>(pixels);
    // One bit a pixel is assumed, so this procedure must not be handed any other pixel type.
    s.image.assign(p, p + (width + 7) / 8 * height);  // the GL_BITMAP images of the test
    s.preUnpacked = preUnpacked;
    Seen.push_back(s);
}

// Images are unpacked when compiled: the unpack state at the call does not
// reach them, and the drawing procedures get them tightly packed.
TEST_F(DisplayLists, ImagesAreUnpackedWhenCompiled) {
    // Both drawing procedures are replaced by ones that keep what they are given, so the test sees
    // the images just before they would be drawn.
    gc->Procs.RenderBitmapProc = SeeBitmap;
    gc->Procs.DrawPixelsProc = SeeDrawPixels;
    Seen.clear();
    // Two rows of 10 pixels, 4 bytes a row, least significant bit first,
    // from the fourth pixel on: the rows hold 0x0F 0xF0 0x55 0xAA and
    // 0xFF 0x00 0x81 0x7E.
    const GLubyte client[8] = {0x0F, 0xF0, 0x55, 0xAA, 0xFF, 0x00, 0x81, 0x7E};
    PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    unpack.LsbFirst = 1;
    unpack.SkipPixels = 3;
    // A row length of 32 one-bit pixels is 4 bytes, so the second row starts at client[4].
    unpack.RowLength = 32;
    glNewList(1, GL_COMPILE);
    Issue<decltype(&glBitmap)>(SlotBitmap, 10, 2, 1.5f, 2.5f, 11.0f, -1.0f, client);
    Issue<decltype(&glDrawPixels)>(SlotDrawPixels, 10, 2, GLenum{GL_COLOR_INDEX}, GLenum{GL_BITMAP}, client);
    glEndList();
    // The state returns to its defaults before the list is called. Images unpacked at the call
    // instead of at compilation would then come out different.
    unpack.LsbFirst = 0;
    unpack.SkipPixels = 0;
    unpack.RowLength = 0;
    // Pixel p of a row is bit (p & 7) of byte p / 8; the packed rows hold
    // pixels 3 to 12, most significant bit first.
    std::vector<uint8_t> expected;
    for (int row = 0; row < 2; ++row) {
        uint16_t bits = 0;
        // Row 0 takes bits 3 to 7 of 0x0F, which read 1 0 0 0 0, and bits 0 to 4 of 0xF0, which
        // read 0 0 0 0 1. Row 1 takes five ones from 0xFF and five zeros from 0x00.
        for (int p = 3; p < 13; ++p) bits = uint16_t(bits << 1 | ((client[4 * row + p / 8] >> (p & 7)) & 1));
        // Moves the ten bits to the top of the 16, so the padding is at the end of the row: row 0
        // becomes 0x80 0x40 and row 1 becomes 0xF8 0x00.
        bits = uint16_t(bits << 6);
        expected.push_back(uint8_t(bits >> 8));
        expected.push_back(uint8_t(bits));
    }
    // A valid raster position and render mode are needed for the images to reach the drawing
    // procedures.
    gc->Attrib.Current.RasterPosValid = 1;
    gc->RenderMode = GL_RENDER;
    for (int call = 0; call < 2; ++call) {
        glCallList(1);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    }
    // One bitmap and one pixel image for each of two calls, in that order, so call c has them at
    // 2c and 2c + 1.
    ASSERT_EQ(Seen.size(), 4u);
    for (int call = 0; call < 2; ++call) {
        const SeenImage& bitmap = Seen[2 * call];
        EXPECT_EQ(bitmap.image, expected) << call;
        GLfloat numbers[4];
        // Skips width and height to reach the four floats; the first is the x origin, the last the
        // y move.
        std::memcpy(numbers, bitmap.numbers.data() + 8, 16);
        EXPECT_EQ(numbers[0], 1.5f);
        EXPECT_EQ(numbers[3], -1.0f);
        const SeenImage& pixels = Seen[2 * call + 1];
        EXPECT_EQ(pixels.image, expected) << call;
        // Tells the drawing procedure that the pixels are already packed, so it must not apply the
        // unpack state to them again.
        EXPECT_EQ(pixels.preUnpacked, 1);
    }
    // In glBegin/glEnd the image calls refuse and draw nothing; in selection
    // mode glDrawPixels draws nothing.
    Seen.clear();
    gc->BeginMode = 1;
    glCallList(1);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    gc->BeginMode = 0;
    gc->RenderMode = GL_SELECT;
    glCallList(1);
    gc->RenderMode = GL_RENDER;
    ASSERT_EQ(Seen.size(), 1u);  // the bitmap only
    // 24 bytes are a bitmap record; an image from glDrawPixels would have left 16.
    EXPECT_EQ(Seen[0].numbers.size(), 24u);
}

TEST_F(DisplayLists, ACompiledDoubleMapDefinesTheFloatMap) {
    const GLdouble points[2][3][3] = {{{0.1, 0.2, 0.3}, {1.5, 2.5, 3.5}, {-1.0, 0.0, 1.0}},
                                      {{4.25, 5.125, 6.0625}, {7, 8, 9}, {1e-3, 2e-3, 3e-3}}};
    // Strides with a gap: 4 doubles between points along v, 16 along u.
    GLdouble spaced[2][4][4] = {};
    // Fills 3 of the 4 points and 3 of the 4 components. The rest stays zero, so a conversion that
    // ignored the strides would bring zeros into the coefficients below.
    for (int u = 0; u < 2; ++u)
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 3; ++c) spaced[u][v][c] = points[u][v][c];
    glNewList(1, GL_COMPILE);
    // The u direction has order 2 and stride 16 doubles, the v direction order 3 and stride 4.
    Issue<decltype(&glMap2d)>(SlotMap2d, GLenum{GL_MAP2_VERTEX_3}, 0.0, 2.0, 16, 2, -1.0, 1.0, 4, 3,
                              &spaced[0][0][0]);
    glEndList();
    glCallList(1);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    GLint order[2] = {};
    glGetMapiv(GL_MAP2_VERTEX_3, GL_ORDER, order);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 3);
    GLfloat domain[4] = {};
    glGetMapfv(GL_MAP2_VERTEX_3, GL_DOMAIN, domain);
    // The domain comes back as u1, u2, v1, v2, here 0, 2, -1 and 1.
    EXPECT_EQ(domain[1], 2.0f);
    EXPECT_EQ(domain[2], -1.0f);
    GLfloat got[18] = {};
    glGetMapfv(GL_MAP2_VERTEX_3, GL_COEFF, got);
    // 2 by 3 points of 3 components make 18 floats, returned without gaps and in the order of
    // points. Each must equal its double rounded once to float, which matters for values such as
    // 0.1.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(got[i], static_cast<float>((&points[0][0][0])[i])) << i;
}

// ---- Material runs -----------------------------------------------------------------

// Two runs of material calls, split by a colour, give the material state
// the calls one by one give, with and without colour material.
TEST_F(DisplayLists, MergedMaterialRunsEqualTheCallsOneByOne) {
    const GLfloat d[4] = {0.1f, 0.2f, 0.3f, 0.4f}, e[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    // The integer colours include both ends of the range and small values near zero, where a
    // different conversion in the merged form would show.
    const GLint red[4] = {INT_MAX, 0, 0, INT_MAX}, glow[4] = {INT_MAX / 2, -5, 7, INT_MIN};
    const GLfloat both[4] = {0.9f, 0.8f, 0.7f, 0.6f}, indexes[3] = {2.0f, 5.0f, 9.0f};
    // Six material calls, a colour, then three more. Within the first run the front shininess is
    // set twice, to 20 for both faces and then to 40 for the front, so merging has to keep the
    // later value for one face only.
    auto calls = [&] {
        Issue<decltype(&glMaterialfv)>(SlotMaterialfv, GLenum{GL_FRONT}, GLenum{GL_DIFFUSE}, d);
        Issue<decltype(&glMaterialfv)>(SlotMaterialfv, GLenum{GL_BACK}, GLenum{GL_DIFFUSE}, e);
        Issue<decltype(&glMaterialf)>(SlotMaterialf, GLenum{GL_FRONT_AND_BACK}, GLenum{GL_SHININESS}, 20.0f);
        Issue<decltype(&glMaterialf)>(SlotMaterialf, GLenum{GL_FRONT}, GLenum{GL_SHININESS}, 40.0f);
        Issue<decltype(&glMaterialiv)>(SlotMaterialiv, GLenum{GL_FRONT}, GLenum{GL_AMBIENT}, red);
        Issue<decltype(&glMaterialiv)>(SlotMaterialiv, GLenum{GL_BACK}, GLenum{GL_EMISSION}, glow);
        Issue<decltype(&glColor3f)>(SlotColor3f, 0.25f, 0.5f, 0.75f);
        Issue<decltype(&glMaterialfv)>(SlotMaterialfv, GLenum{GL_FRONT_AND_BACK}, GLenum{GL_AMBIENT_AND_DIFFUSE}, both);
        Issue<decltype(&glMaterialfv)>(SlotMaterialfv, GLenum{GL_FRONT}, GLenum{GL_COLOR_INDEXES}, indexes);
        Issue<decltype(&glMaterialfv)>(SlotMaterialfv, GLenum{GL_BACK}, GLenum{GL_SPECULAR}, d);
    };
    for (bool colorMaterial : {false, true}) {
        other = Create();
        ASSERT_NE(other, nullptr);
        // Create left the new context current, and Issue works on gc, so the two members trade
        // places while the calls run directly in the new context.
        std::swap(gc, other);
        if (colorMaterial) glEnable(GL_COLOR_MATERIAL);
        calls();
        const LightingAttribs direct = gc->Attrib.Lighting;
        // Back to the first context, in the member and on the thread, to compile the same calls
        // into a list.
        std::swap(gc, other);
        MakeCurrent(gc);
        if (colorMaterial) glEnable(GL_COLOR_MATERIAL);
        glNewList(1, GL_COMPILE);
        calls();
        glEndList();
        glCallList(1);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
        const LightingAttribs& listed = gc->Attrib.Lighting;
        // Compared byte by byte, so the merged store must give exactly the bits that the separate
        // calls give, in every field of the material.
        EXPECT_EQ(std::memcmp(&listed.FrontMaterial, &direct.FrontMaterial, sizeof direct.FrontMaterial), 0)
            << colorMaterial;
        EXPECT_EQ(std::memcmp(&listed.BackMaterial, &direct.BackMaterial, sizeof direct.BackMaterial), 0)
            << colorMaterial;
        EXPECT_EQ(listed.FrontMaterial.Shininess, 40.0f);
        EXPECT_EQ(listed.BackMaterial.Shininess, 20.0f);
        // GL_COLOR_INDEXES gives the ambient, diffuse and specular index in that order, here 2, 5
        // and 9.
        EXPECT_EQ(listed.FrontMaterial.DiffuseIndex, 5.0f);
        // The later run replaced the integers; under colour material the
        // current colour replaced both again.
        EXPECT_EQ(listed.FrontMaterial.Ambient[0], colorMaterial ? 0.25f : 0.9f);
        // glMaterialfv left 0.7 here, but with colour material on, ambient and diffuse follow the
        // current colour, whose blue is 0.75.
        EXPECT_EQ(listed.BackMaterial.Diffuse[2], colorMaterial ? 0.75f : 0.7f);
        EXPECT_EQ(other->EntryProcs.DestroyContextProc(other), 1);
        // Cleared so that TearDown does not destroy the context again and the next round can
        // create a new one.
        other = nullptr;
        MakeCurrent(gc);
        // Turned off again, because the integer colour test below needs an ambient that does not
        // follow the current colour.
        glDisable(GL_COLOR_MATERIAL);
    }
    // Integer colours follow glMaterialiv's mapping.
    glNewList(2, GL_COMPILE);
    Issue<decltype(&glMaterialiv)>(SlotMaterialiv, GLenum{GL_FRONT}, GLenum{GL_AMBIENT}, red);
    glEndList();
    glCallList(2);
    const float* ambient = gc->Attrib.Lighting.FrontMaterial.Ambient;
    EXPECT_EQ(ambient[0], 1.0f);
    // OpenGL maps an integer c to (2c + 1) / (2^32 - 1), so 0 becomes about 2.3e-10 and not
    // exactly zero, while INT_MAX becomes 1.
    EXPECT_NEAR(ambient[1], 0.0f, 1e-9);
    EXPECT_EQ(ambient[3], 1.0f);
}

// ---- Sharing -----------------------------------------------------------------------

TEST_F(DisplayLists, SharingContextsSeeOneSetOfLists) {
    other = Create();
    ASSERT_NE(other, nullptr);
    // Joined while neither context has a list, so what is compiled later in either one is seen by
    // both.
    ASSERT_EQ(other->EntryProcs.ShareListsProc(other, gc), 1);
    // Create left the second context current; list 7 is to be made in the first.
    MakeCurrent(gc);
    TokenList(7, 7.0f);
    MakeCurrent(other);
    EXPECT_TRUE(glIsList(7));
    GLContext* first = gc;
    // Record works on gc, so it has to name the context that is now current. From here until other
    // is cleared both members name the same context, and TearDown must not find them so.
    gc = other;
    Record([&] { glCallList(7); });
    EXPECT_EQ(Tokens(), (std::vector<float>{7.0f}));
    // Compiled in the second context, so after the first is destroyed the set holds one list from
    // each.
    TokenList(8, 8.0f);
    // The first context goes; the lists stay for the other.
    EXPECT_EQ(first->EntryProcs.DestroyContextProc(first), 1);
    other = nullptr;
    MakeCurrent(gc);
    EXPECT_TRUE(glIsList(7));
    EXPECT_TRUE(glIsList(8));
    Calls.clear();
    // Running the list, beyond finding its name, shows that its contents outlived the context that
    // compiled it.
    Record([&] { glCallList(7); });
    EXPECT_EQ(Tokens(), (std::vector<float>{7.0f}));
}

}  // namespace
