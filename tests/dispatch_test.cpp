// Dispatch blocks: the slot layout the front library reads, the three static
// tables, block copies with their notification, and the thunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "context/dispatch.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"

// StdcallProbe(proc, bytes, args, result): pushes `bytes` of argument words
// from args, calls proc, stores eax in *result and returns how far esp ended
// up from where the callee should have left it (0 = exactly its arguments
// removed). The call is made with a 16-byte aligned stack.
extern "C" int32_t StdcallProbe(const void* proc, uint32_t bytes, const uint32_t* args, uint32_t* result);
// Room for the arguments is taken below esp and rounded down to 16 bytes; ebx keeps the address
// just above them, where esp must stand after the call. The callee has to preserve ebx, as the
// calling convention demands. The difference is negative if it removed too little, so a callee
// that leaves 4 bytes gives -4, and positive if it removed too much. esp is finally restored from
// ebp, so the probe returns properly even after a mismatch.
asm(".pushsection .text\n"
    ".globl StdcallProbe\n"
    ".hidden StdcallProbe\n"
    ".type StdcallProbe, @function\n"
    "StdcallProbe:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %ecx\n"
    "    movl %esp, %eax\n"
    "    subl %ecx, %eax\n"
    "    andl $-16, %eax\n"
    "    leal (%eax,%ecx), %ebx\n"  // esp once the callee has removed its arguments
    "    movl %eax, %esp\n"
    "    movl %esp, %edi\n"
    "    movl 16(%ebp), %esi\n"
    "    shrl $2, %ecx\n"
    "    cld\n"
    "    rep movsl\n"
    "    call *8(%ebp)\n"
    "    movl 20(%ebp), %ecx\n"
    "    movl %eax, (%ecx)\n"
    "    movl %esp, %eax\n"
    "    subl %ebx, %eax\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    ".size StdcallProbe, . - StdcallProbe\n"
    ".popsection\n");

namespace {

// bytes is what the callee removes from the stack. compileEntry equals entry for a pass-through
// command, one that runs at once while a list is being compiled.
struct EntryInfo {
    std::string name;
    uint32_t slot;
    uint32_t bytes;
    bool passThrough;
    const void* thunk;
    const void* entry;
    const void* compileEntry;
};

// The pass-through flag is pasted onto the macro name, so the preprocessor makes the choice: 0
// takes the address of the Compile function, 1 that of the gl function. No Compile function has to
// exist for a pass-through command, but the flag must be a literal 0 or 1.
#define COMPILE_ENTRY_0(stem) reinterpret_cast<const void*>(&Compile##stem)
#define COMPILE_ENTRY_1(stem) reinterpret_cast<const void*>(&gl##stem)
#define ENTRY_INFO(stem, slot, bytes, passThrough, ret, params)                                       \
    {"gl" #stem, slot, bytes, passThrough != 0, reinterpret_cast<const void*>(&Dispatch##stem),       \
     reinterpret_cast<const void*>(&gl##stem), COMPILE_ENTRY_##passThrough(stem)},
// The entries keep the order of the list, and some tests index this vector by slot number, so list
// order and slot order have to agree.
const std::vector<EntryInfo> Entries = {PONTREL_ENTRIES(ENTRY_INFO)};
#undef ENTRY_INFO

const void* SlotOf(const DispatchBlock& block, uint32_t slot) {
    return reinterpret_cast<const void*>(block.Slots[slot]);
}

// The words within a block all differ, because the multiplier of i is odd, so a shifted copy can't
// pass for a good one. Blocks filled from seeds 1 and 2 differ by 0x10001 in each word, so a word
// that wasn't copied shows too.
void FillBlock(DispatchBlock* block, uint32_t seed) {
    uint32_t words[sizeof(DispatchBlock) / 4];
    for (uint32_t i = 0; i < sizeof(DispatchBlock) / 4; ++i) words[i] = seed * 0x10001u + i * 0x9E3779B9u;
    memcpy(block, words, sizeof(words));
}

// Compares the whole block, so the count in front and the three words behind the slots take part
// as well.
bool SameBlock(const DispatchBlock& a, const DispatchBlock& b) { return memcmp(&a, &b, sizeof(DispatchBlock)) == 0; }

// --- Layout and static tables --------------------------------------------------------

TEST(DispatchLayout, SlotsFollowThePublicProcedureTableOrder) {
    struct Case {
        const char* name;
        uint32_t slot, expected;
    };
    // These positions are a binary interface: a reader picks a procedure by its number alone, so
    // moving one entry would make calls land in the wrong command. The expected numbers are
    // written out here instead of being derived from the list under test.
    const Case cases[] = {
        {"glNewList", SlotNewList, 0},
        {"glBegin", SlotBegin, 7},
        {"glBitmap", SlotBitmap, 8},
        {"glColor4ub", SlotColor4ub, 35},
        {"glEdgeFlagv", SlotEdgeFlagv, 42},
        {"glEnd", SlotEnd, 43},
        {"glNormal3sv", SlotNormal3sv, 61},
        {"glRectsv", SlotRectsv, 93},
        {"glTexCoord4sv", SlotTexCoord4sv, 125},
        {"glVertex2f", SlotVertex2f, 128},
        {"glVertex3fv", SlotVertex3fv, 137},
        {"glVertex4sv", SlotVertex4sv, 149},
        {"glClipPlane", SlotClipPlane, 150},
        {"glTexImage2D", SlotTexImage2D, 183},
        {"glFeedbackBuffer", SlotFeedbackBuffer, 194},
        {"glClear", SlotClear, 203},
        {"glAccum", SlotAccum, 213},
        {"glDisable", SlotDisable, 214},
        {"glEnable", SlotEnable, 215},
        {"glMap2d", SlotMap2d, 222},
        {"glPixelMapfv", SlotPixelMapfv, 251},
        {"glReadPixels", SlotReadPixels, 256},
        {"glGetError", SlotGetError, 261},
        {"glGetString", SlotGetString, 275},
        {"glIsList", SlotIsList, 287},
        {"glFrustum", SlotFrustum, 289},
        {"glLoadMatrixd", SlotLoadMatrixd, 292},
        {"glViewport", SlotViewport, 305},
        {"glArrayElement", SlotArrayElement, 306},
        {"glIndexub", SlotIndexub, 315},
        {"glVertexPointer", SlotVertexPointer, 321},
        {"glGetPointerv", SlotGetPointerv, 329},
        {"glPushClientAttrib", SlotPushClientAttrib, 335},
        {"glArrayElementEXT", SlotArrayElementEXT, 336},
        {"glVertexPointerEXT", SlotVertexPointerEXT, 344},
        {"glColorTableEXT", SlotColorTableEXT, 346},
        {"glUnlockArraysEXT", SlotUnlockArraysEXT, 352},
        {"glCullParameterdvSGI", SlotCullParameterdvSGI, 353},
        {"glIndexMaterialSGI", SlotIndexMaterialSGI, 356},
        {"glAddSwapHintRectWIN", SlotAddSwapHintRectWIN, 357},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
    // Slots 0 to 357. The two names below pin the vector's order at an early and at the last
    // position.
    ASSERT_EQ(Entries.size(), 358u);
    EXPECT_EQ(Entries[7].name, "glBegin");
    EXPECT_EQ(Entries[357].name, "glAddSwapHintRectWIN");
}

// The 362 words are one count, 358 slots and three zero words. The count is 336 although more
// slots are filled: it covers slots 0 to 335, up to glPushClientAttrib, and the extension commands
// from slot 336 on lie beyond it.
TEST(DispatchTables, EachIsA362WordBlockWithCount336AndAZeroTail) {
    EXPECT_EQ(sizeof(DispatchBlock), 362u * 4);
    const DispatchBlock* tables[] = {&ImmediateDispatchTable, &CompileDispatchTable, &NullDispatchTable};
    for (const DispatchBlock* table : tables) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(table);
        EXPECT_EQ(words[0], 336u);
        // Slot n is word 1 + n because of the count in front, so the slots end at word 358 and the
        // tail is words 359 to 361.
        for (uint32_t slot = 0; slot < 358; ++slot) EXPECT_NE(words[1 + slot], 0u) << "slot " << slot;
        EXPECT_EQ(words[359], 0u);
        EXPECT_EQ(words[360], 0u);
        EXPECT_EQ(words[361], 0u);
    }
}

TEST(DispatchTables, CompileTableSharesExactlyTheCommandsThatRunDuringCompilation) {
    const std::set<std::string> runAtOnce = {
        "glNewList", "glEndList", "glDeleteLists", "glGenLists", "glFeedbackBuffer", "glSelectBuffer",
        "glRenderMode", "glFinish", "glFlush", "glPixelStoref", "glPixelStorei", "glReadPixels",
        // the core queries
        "glGetBooleanv", "glGetClipPlane", "glGetDoublev", "glGetError", "glGetFloatv", "glGetIntegerv",
        "glGetLightfv", "glGetLightiv", "glGetMapdv", "glGetMapfv", "glGetMapiv", "glGetMaterialfv",
        "glGetMaterialiv", "glGetPixelMapfv", "glGetPixelMapuiv", "glGetPixelMapusv", "glGetPolygonStipple",
        "glGetString", "glGetTexEnvfv", "glGetTexEnviv", "glGetTexGendv", "glGetTexGenfv", "glGetTexGeniv",
        "glGetTexImage", "glGetTexParameterfv", "glGetTexParameteriv", "glGetTexLevelParameterfv",
        "glGetTexLevelParameteriv", "glGetPointerv", "glIsEnabled", "glIsList",
        // client arrays and texture objects
        "glColorPointer", "glDisableClientState", "glEdgeFlagPointer", "glEnableClientState", "glIndexPointer",
        "glInterleavedArrays", "glNormalPointer", "glTexCoordPointer", "glVertexPointer", "glAreTexturesResident",
        "glDeleteTextures", "glGenTextures", "glIsTexture", "glPopClientAttrib", "glPushClientAttrib",
        // extensions
        "glColorPointerEXT", "glEdgeFlagPointerEXT", "glIndexPointerEXT", "glNormalPointerEXT",
        "glTexCoordPointerEXT", "glVertexPointerEXT", "glGetPointervEXT", "glGetColorTableEXT",
        "glGetColorTableParameterfvEXT", "glGetColorTableParameterivEXT", "glLockArraysEXT", "glUnlockArraysEXT",
        "glCullParameterdvSGI", "glCullParameterfvSGI", "glAddSwapHintRectWIN"};
    // A name listed twice would make the set smaller than 73. The count of matches at the end
    // covers the other slip: a misspelt name would be in the set but match no entry.
    ASSERT_EQ(runAtOnce.size(), 73u);

    size_t found = 0;
    for (const EntryInfo& e : Entries) {
        // The list above is checked against three things: the flag in the entry list, the
        // immediate table, which must hold the gl function for each command, and the compile
        // table, where the flag decides between the two functions.
        const bool expected = runAtOnce.count(e.name) != 0;
        found += expected;
        EXPECT_EQ(e.passThrough, expected) << e.name;
        EXPECT_EQ(SlotOf(ImmediateDispatchTable, e.slot), e.entry) << e.name;
        // Recorded commands reach the compile entry; the others run at once.
        EXPECT_EQ(SlotOf(CompileDispatchTable, e.slot), expected ? e.entry : e.compileEntry) << e.name;
        if (expected) EXPECT_EQ(SlotOf(CompileDispatchTable, e.slot), SlotOf(ImmediateDispatchTable, e.slot));
    }
    EXPECT_EQ(found, 73u);  // every name of the list is an entry
}

// --- The null table ------------------------------------------------------------------

const uint32_t ArgumentPattern[14] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555,
                                      0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA,
                                      0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE};

TEST(NullDispatch, EverySlotReturnsZeroAndRemovesExactlyItsArguments) {
    for (const EntryInfo& e : Entries) {
        // Starts as a nonzero value, so the 0 expected below must come from the procedure's return
        // register. The 14 pattern words are enough for the largest argument list, the 56 bytes of
        // glMap2d.
        uint32_t result = 0xDEADBEEF;
        EXPECT_EQ(StdcallProbe(SlotOf(NullDispatchTable, e.slot), e.bytes, ArgumentPattern, &result), 0)
            << e.name;
        EXPECT_EQ(result, 0u) << e.name;
    }
}

// The byte counts matter because a stdcall callee removes its own arguments: a null procedure with
// the wrong size would shift the caller's stack on each call.
TEST(NullDispatch, ArgumentBytesFollowTheStackRule) {
    // Each argument takes 4 bytes, a GLdouble 8.
    struct Case {
        const char* name;
        uint32_t slot, bytes;
    };
    // glColor3ub takes 12 bytes because each GLubyte still fills a whole word. glMap2d has four
    // doubles and six 4-byte arguments, 32 + 24 = 56; glMap2f has ten 4-byte arguments, 40.
    const Case cases[] = {
        {"glBegin", SlotBegin, 4},
        {"glEnd", SlotEnd, 0},
        {"glColor3ub", SlotColor3ub, 12},
        {"glBitmap", SlotBitmap, 28},
        {"glTexImage2D", SlotTexImage2D, 36},
        {"glMap2f", SlotMap2f, 40},
        {"glFrustum", SlotFrustum, 48},
        {"glMap2d", SlotMap2d, 56},
        {"glMapGrid1d", SlotMapGrid1d, 20},
        {"glGetString", SlotGetString, 4},
        {"glCullParameterdvSGI", SlotCullParameterdvSGI, 8},
        {"glCullParameterfvSGI", SlotCullParameterfvSGI, 8},
        {"glAddSwapHintRectWIN", SlotAddSwapHintRectWIN, 16},
    };
    for (const Case& c : cases) {
        uint32_t result = 1;
        EXPECT_EQ(StdcallProbe(SlotOf(NullDispatchTable, c.slot), c.bytes, ArgumentPattern, &result), 0) << c.name;
        EXPECT_EQ(result, 0u) << c.name;
        EXPECT_EQ(Entries[c.slot].bytes, c.bytes) << c.name;
    }
}

// --- Thread-state fixture --------------------------------------------------------------

std::vector<const DispatchBlock*> Notified;
// Keeps the pointer it is given, not the block's contents, so tests can tell which block was
// announced.
void STDCALL RecordProcTable(const DispatchBlock* block) { Notified.push_back(block); }

// A thread slot of our own and two zeroed contexts; `gc` has a record with a
// table-change callback.
class DispatchThreadTest : public ::testing::Test {
protected:
    // The two globals are saved first, since they steer dispatch for the whole process. The
    // dispatch code finds the current context through the offset, which moves 4 bytes per index to
    // match the slot TlsAlloc returned. Nothing is current until a test calls MakeCurrent.
    void SetUp() override {
        savedOffset = CurrentContextTebOffset;
        savedDefault = DefaultContext;
        index = TlsAlloc();
        ASSERT_NE(index, TLS_OUT_OF_INDEXES);
        CurrentContextTebOffset = 0x88 + 4 * index;
        gc = NewContext();
        other = NewContext();
        record = {};
        record.SetProcTable = RecordProcTable;
        gc->Services.WglRecord = &record;
        other->Services.WglRecord = &record;
        Notified.clear();
    }
    void TearDown() override {
        // The thread slot is emptied before the contexts are freed, so it never points at freed
        // memory, and the globals go back to what they were for the tests that follow.
        TlsSetValue(index, nullptr);
        TlsFree(index);
        CurrentContextTebOffset = savedOffset;
        DefaultContext = savedDefault;
        free(gc);
        free(other);
    }
    // Zeroed, so the context's dispatch blocks hold null procedures until a test copies a table
    // in; calling a thunk before that would jump to address 0.
    static GLContext* NewContext() { return static_cast<GLContext*>(calloc(1, sizeof(GLContext))); }
    // Writes the thread slot and nothing else: no block is copied and no callback runs.
    void MakeCurrent(GLContext* c) { TlsSetValue(index, c); }

    DWORD savedOffset = 0;
    GLContext* savedDefault = nullptr;
    DWORD index = TLS_OUT_OF_INDEXES;
    GLContext* gc = nullptr;
    GLContext* other = nullptr;
    WglContextRecord record;
};

// --- CopyDispatchBlock, InstallNullDispatch, GetDispatchBlock ----------------------------

TEST_F(DispatchThreadTest, CopyMovesEveryWordAndNothingAround) {
    // The guard words sit directly before and after the block, so a copy that is one word too long
    // or starts one too early changes one of them.
    struct Guarded {
        uint32_t before;
        DispatchBlock block;
        uint32_t after;
    };
    Guarded* dest = static_cast<Guarded*>(calloc(1, sizeof(Guarded)));
    dest->before = dest->after = 0x5A5A5A5A;
    FillBlock(&dest->block, 1);
    DispatchBlock source;
    FillBlock(&source, 2);

    MakeCurrent(gc);
    CopyDispatchBlock(&source, &dest->block);
    EXPECT_TRUE(SameBlock(dest->block, source));
    EXPECT_EQ(dest->before, 0x5A5A5A5Au);
    EXPECT_EQ(dest->after, 0x5A5A5A5Au);
    EXPECT_TRUE(Notified.empty());  // not a block in force
    free(dest);
}

// Two things decide whether the callback runs: the destination must be the Dispatch block, and its
// context must be the current one. The callback gets the source block, not the destination.
TEST_F(DispatchThreadTest, CopyNotifiesOnlyWhenItWritesTheCurrentContextsDispatch) {
    MakeCurrent(gc);
    CopyDispatchBlock(&ImmediateDispatchTable, &gc->Dispatch);
    EXPECT_TRUE(SameBlock(gc->Dispatch, ImmediateDispatchTable));
    ASSERT_EQ(Notified.size(), 1u);
    EXPECT_EQ(Notified[0], &ImmediateDispatchTable);

    // The context's other blocks, and another context's block in force.
    Notified.clear();
    CopyDispatchBlock(&CompileDispatchTable, &gc->CompileDispatch);
    CopyDispatchBlock(&gc->Dispatch, &gc->SavedDispatch);
    // This one is a Dispatch block too, but its context isn't current on this thread, so the copy
    // has to stay silent.
    CopyDispatchBlock(&NullDispatchTable, &other->Dispatch);
    EXPECT_TRUE(SameBlock(gc->CompileDispatch, CompileDispatchTable));
    EXPECT_TRUE(SameBlock(gc->SavedDispatch, ImmediateDispatchTable));
    EXPECT_TRUE(SameBlock(other->Dispatch, NullDispatchTable));
    EXPECT_TRUE(Notified.empty());

    // A list compile swaps the blocks in force and back: one call each way.
    CopyDispatchBlock(&gc->CompileDispatch, &gc->Dispatch);
    CopyDispatchBlock(&gc->SavedDispatch, &gc->Dispatch);
    EXPECT_EQ(Notified, (std::vector<const DispatchBlock*>{&gc->CompileDispatch, &gc->SavedDispatch}));
    EXPECT_TRUE(SameBlock(gc->Dispatch, ImmediateDispatchTable));
}

// Source and destination are the same memory, so the contents must survive unchanged. The expected
// block is copied beforehand, as comparing the block with itself afterwards would prove nothing.
TEST_F(DispatchThreadTest, CopyOfTheBlockInForceOntoItselfStillNotifies) {
    MakeCurrent(gc);
    FillBlock(&gc->Dispatch, 3);
    DispatchBlock expected = gc->Dispatch;
    CopyDispatchBlock(&gc->Dispatch, &gc->Dispatch);
    EXPECT_TRUE(SameBlock(gc->Dispatch, expected));
    ASSERT_EQ(Notified.size(), 1u);
    EXPECT_EQ(Notified[0], &gc->Dispatch);
}

// Each copy breaks a different link on the way to the callback: no current context, no callback in
// the record, no record at all. A different table is used each time, so a copy that was skipped
// would leave the previous one behind and be noticed.
TEST_F(DispatchThreadTest, CopyWithoutACallbackOrThreadStateOnlyCopies) {
    // No thread state: nothing is current, nobody is told.
    CopyDispatchBlock(&ImmediateDispatchTable, &gc->Dispatch);
    EXPECT_TRUE(SameBlock(gc->Dispatch, ImmediateDispatchTable));

    // Current, but the record has no callback, or there is no record.
    MakeCurrent(gc);
    record.SetProcTable = nullptr;
    CopyDispatchBlock(&NullDispatchTable, &gc->Dispatch);
    EXPECT_TRUE(SameBlock(gc->Dispatch, NullDispatchTable));
    gc->Services.WglRecord = nullptr;
    CopyDispatchBlock(&CompileDispatchTable, &gc->Dispatch);
    EXPECT_TRUE(SameBlock(gc->Dispatch, CompileDispatchTable));
    EXPECT_TRUE(Notified.empty());
}

// The fill makes the count and the tail wrong as well, so the comparison shows that the whole
// block is written and not just its slots. Unlike a copy onto the same block, this makes no
// callback.
TEST_F(DispatchThreadTest, InstallNullDispatchFillsTheCurrentBlockSilently) {
    MakeCurrent(gc);
    FillBlock(&gc->Dispatch, 4);
    InstallNullDispatch();
    EXPECT_TRUE(SameBlock(gc->Dispatch, NullDispatchTable));  // count and tail included
    EXPECT_TRUE(Notified.empty());
}

TEST_F(DispatchThreadTest, GetDispatchBlockFallsBackToTheDefaultContext) {
    // The thread slot is still empty, so the default context's block is returned. Once a context
    // is current it wins, although the default stays set.
    DefaultContext = other;
    EXPECT_EQ(GetDispatchBlock(), &other->Dispatch);
    MakeCurrent(gc);
    EXPECT_EQ(GetDispatchBlock(), &gc->Dispatch);
}

// --- Thunks ------------------------------------------------------------------------------

uint32_t SeenWords[14];
// What the last recorder call saw, in argument words. SeenCalls counts calls since a test last
// zeroed it, and Reply is what the next call returns.
uint32_t SeenCount;
uint32_t SeenCalls;
uint32_t Reply;

// Passed by value, this struct lies on the stack exactly as N separate argument words would. One
// template can so stand in for a procedure with any number of arguments, and stdcall makes it
// remove 4 * N bytes.
template <uint32_t N>
struct Words {
    uint32_t w[N];
};

// A stdcall procedure taking N argument words, recording them.
template <uint32_t N>
struct Recorder {
    static uint32_t STDCALL Call(Words<N> args) {
        memcpy(SeenWords, args.w, sizeof(args.w));
        SeenCount = N;
        ++SeenCalls;
        return Reply;
    }
};
// Zero words needs its own version, as an array can't have length 0; this one takes no parameter
// and removes nothing.
template <>
struct Recorder<0> {
    static uint32_t STDCALL Call() {
        SeenCount = 0;
        ++SeenCalls;
        return Reply;
    }
};

// Maps a byte count to the recorder that removes exactly that many: 28 bytes gives Recorder<7>. A
// count missing from the size list gives null, which would crash when called, so each size the
// entries use has to be in it.
DispatchProc RecorderFor(uint32_t bytes) {
    switch (bytes) {
#define RECORDER_CASE(size) \
    case size: return reinterpret_cast<DispatchProc>(&Recorder<size / 4>::Call);
        PONTREL_NULL_PROC_SIZES(RECORDER_CASE)
#undef RECORDER_CASE
    default: return nullptr;
    }
}

// The block starts as the null table and one slot at a time gets a recorder. A thunk that jumped
// through a wrong slot would reach a null procedure, leaving SeenCalls at 0 and the result at 0
// instead of Reply.
TEST_F(DispatchThreadTest, EveryThunkJumpsThroughItsSlotWithTheArgumentsIntact) {
    MakeCurrent(gc);
    CopyDispatchBlock(&NullDispatchTable, &gc->Dispatch);
    for (const EntryInfo& e : Entries) {
        uint32_t args[14];
        // The values name both the command and the position: glBitmap, slot 8, gets 0x800, 0x801
        // and so on. Swapped words or leftovers from the previous entry would therefore not match.
        for (uint32_t i = 0; i < 14; ++i) args[i] = e.slot * 0x100u + i;
        gc->Dispatch.Slots[e.slot] = RecorderFor(e.bytes);
        SeenCalls = 0;
        // No recorder reports this count, so a recorder that never ran can't look like one called
        // with the right number of words.
        SeenCount = ~0u;
        Reply = 0xC0DE0000u + e.slot;
        uint32_t result = 0;
        EXPECT_EQ(StdcallProbe(e.thunk, e.bytes, args, &result), 0) << e.name;
        EXPECT_EQ(result, Reply) << e.name;
        EXPECT_EQ(SeenCalls, 1u) << e.name;
        // Asserted before the comparison, since SeenWords holds fresh data only for the words the
        // recorder actually took.
        ASSERT_EQ(SeenCount, e.bytes / 4) << e.name;
        EXPECT_EQ(memcmp(SeenWords, args, e.bytes), 0) << e.name;
        gc->Dispatch.Slots[e.slot] = NullDispatchTable.Slots[e.slot];
    }
}

GLfloat SeenBitmap[4];
const GLubyte* SeenBitmapBits;
// Declared with the command's real parameters, so floats and pointers are checked as C++ types and
// not as raw words.
void STDCALL RecordBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                          GLfloat ymove, const GLubyte* bitmap) {
    SeenWords[0] = static_cast<uint32_t>(width);
    SeenWords[1] = static_cast<uint32_t>(height);
    SeenBitmap[0] = xorig;
    SeenBitmap[1] = yorig;
    SeenBitmap[2] = xmove;
    SeenBitmap[3] = ymove;
    SeenBitmapBits = bitmap;
}
const GLubyte VendorName[] = "test";
const GLubyte* STDCALL ReplyString(GLenum name) {
    SeenWords[0] = name;
    return VendorName;
}

// Calls the thunks as ordinary functions, so the compiler lays out the arguments and reads the
// result. The floats can be compared exactly because they should arrive bit for bit.
TEST_F(DispatchThreadTest, ThunksCalledByPrototypeReachTheBlockInForce) {
    MakeCurrent(gc);
    CopyDispatchBlock(&NullDispatchTable, &gc->Dispatch);
    gc->Dispatch.Slots[SlotBitmap] = reinterpret_cast<DispatchProc>(&RecordBitmap);
    gc->Dispatch.Slots[SlotGetString] = reinterpret_cast<DispatchProc>(&ReplyString);

    const GLubyte bits[2] = {0x80, 0x01};
    DispatchBitmap(8, 2, 0.5f, -1.25f, 9.0f, 0.0f, bits);
    EXPECT_EQ(SeenWords[0], 8u);
    EXPECT_EQ(SeenWords[1], 2u);
    EXPECT_EQ(SeenBitmap[0], 0.5f);
    EXPECT_EQ(SeenBitmap[1], -1.25f);
    EXPECT_EQ(SeenBitmap[2], 9.0f);
    EXPECT_EQ(SeenBitmap[3], 0.0f);
    EXPECT_EQ(SeenBitmapBits, bits);

    EXPECT_EQ(DispatchGetString(0x1F00), VendorName);
    EXPECT_EQ(SeenWords[0], 0x1F00u);

    // The same thunk follows the block in force when it changes.
    CopyDispatchBlock(&NullDispatchTable, &gc->Dispatch);
    // The null procedure returns 0, which arrives here as a null pointer. The thunk looks the slot
    // up at each call, so replacing the block takes effect without touching the thunk.
    EXPECT_EQ(DispatchGetString(0x1F00), nullptr);
}

// Goes through the fallbacks in turn: a default context with the null table, the same context with
// a live procedure, and no default context. The thread slot stays empty throughout, as MakeCurrent
// is never called.
TEST_F(DispatchThreadTest, ThreadWithoutAContextCallsThroughTheDefaultContextsNullTable) {
    // No thread state yet: the default context's block, the null table, is used.
    DefaultContext = other;
    CopyDispatchBlock(&NullDispatchTable, &other->Dispatch);
    // The sample covers 0, 4, 8 and 12 argument bytes, so a fallback that removed a fixed amount
    // would fail the stack check.
    struct Call {
        const char* name;
        const void* thunk;
        uint32_t bytes;
    };
    const Call calls[] = {
        {"glBegin", reinterpret_cast<const void*>(&DispatchBegin), 4},
        {"glVertex3f", reinterpret_cast<const void*>(&DispatchVertex3f), 12},
        {"glEnd", reinterpret_cast<const void*>(&DispatchEnd), 0},
        {"glCullParameterdvSGI", reinterpret_cast<const void*>(&DispatchCullParameterdvSGI), 8},
        {"glCullParameterfvSGI", reinterpret_cast<const void*>(&DispatchCullParameterfvSGI), 8},
    };
    for (const Call& c : calls) {
        uint32_t result = 1;
        EXPECT_EQ(StdcallProbe(c.thunk, c.bytes, ArgumentPattern, &result), 0) << c.name;
        EXPECT_EQ(result, 0u) << c.name;
    }
    EXPECT_TRUE(SameBlock(other->Dispatch, NullDispatchTable));

    // The default context's block is the one reached, not a copy.
    other->Dispatch.Slots[SlotBegin] = RecorderFor(4);
    // A recorder now sits in the default context's own block. It is reached only if the thunk
    // reads that block at the time of the call.
    SeenCalls = 0;
    DispatchBegin(0x0004);
    EXPECT_EQ(SeenCalls, 1u);
    EXPECT_EQ(SeenWords[0], 0x0004u);

    // Before any default context exists a call still does nothing.
    DefaultContext = nullptr;
    for (const Call& c : calls) {
        // Even with no block to jump through, a call has to return 0 and remove exactly its
        // arguments, or the caller's stack would be off. TearDown puts the saved default context
        // back.
        uint32_t result = 1;
        EXPECT_EQ(StdcallProbe(c.thunk, c.bytes, ArgumentPattern, &result), 0) << c.name;
        EXPECT_EQ(result, 0u) << c.name;
    }
}

}  // namespace
