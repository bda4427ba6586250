// The OpenGL front library stand-in, held to what the system's front library
// does toward an installable driver, against a recording driver.

#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32/win32.h"
#include "tests/call_with_words.h"
#include "tests/fixtures/fake_icd.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Loads opengl32 by name, calls its wgl exports, its gl entries and the GDI pixel format calls,
// and compares what comes back with what a recording driver was asked to do. A test usually
// creates a context, makes it current, clears the driver's records, acts, and then reads the
// records. For gl entries the proof is the recorded block family and slot, together with a result
// computed from those two. Contexts have two handles, the front library's HGLRC and the driver's
// DHGLRC, and the tests keep both to see one translated into the other. Current context, dispatch
// table and table log belong to a thread, so several tests start a second one. The driver's
// records and scripted results are shared by the whole process.
constexpr GLenum kCompile = 0x1300;  // GL_COMPILE

// One gl entry: its export name, its index in the dispatch block and the size of its stack
// arguments. The tests pass bytes / 4 as the word count, so three 4-byte floats, 12 bytes, make 3
// words.
struct Entry {
    const char* name;
    uint32_t slot;
    uint32_t bytes;
};

// Each row keeps three of the macro's six columns, and the name is joined from literals: the stem
// NewList becomes "glNewList". Order matters, because a test walks this array and expects slots 0
// and 1 to switch the driver's table before the rest run.
const Entry kCoreEntries[] = {
#define ENTRY_ROW(stem, slot, bytes, passThrough, ret, params) {"gl" #stem, slot, bytes},
    PONTREL_CORE_ENTRIES(ENTRY_ROW)
#undef ENTRY_ROW
};

// Has the same shape as the core table but the opposite expectation: GetProcAddress on opengl32
// must not find these names.
const Entry kExtensionEntries[] = {
#define ENTRY_ROW(stem, slot, bytes, passThrough, ret, params) {"gl" #stem, slot, bytes},
    PONTREL_EXTENSION_ENTRIES(ENTRY_ROW)
#undef ENTRY_ROW
};

// Lacks the double-buffer flag, so a request with these flags matches single-buffered and
// double-buffered formats alike.
constexpr DWORD kWindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
constexpr DWORD kWindowGlDouble = kWindowGl | PFD_DOUBLEBUFFER;
// Only format 6 below carries the bitmap flag, which lets a test show that flags rule formats out
// before colour and depth are compared.
constexpr DWORD kBitmapGl = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;

// Builds an RGBA descriptor in which every field not set here is zero. That matters because a
// whole descriptor is later compared with memcmp.
PIXELFORMATDESCRIPTOR Format(DWORD flags, BYTE colorBits, BYTE depthBits) {
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = flags;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = colorBits;
    pfd.cDepthBits = depthBits;
    return pfd;
}

// The formats the recording driver offers, numbered from 1.
const PIXELFORMATDESCRIPTOR kFormats[] = {
    Format(kWindowGl, 16, 16),        // 1
    Format(kWindowGlDouble, 16, 0),   // 2
    Format(kWindowGlDouble, 16, 24),  // 3
    Format(kWindowGlDouble, 16, 16),  // 4
    Format(kWindowGlDouble, 32, 16),  // 5
    Format(kBitmapGl, 16, 16),        // 6
};
// This is 6, which is also the highest valid format number and the value DescribePixelFormat is
// expected to return on success.
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];

// These types must carry STDCALL, since under that convention the callee removes the arguments
// from the stack and a mismatch would unbalance it.
typedef GLuint(STDCALL* GenListsProc)(GLsizei range);
typedef void(STDCALL* NewListProc)(GLuint list, GLenum mode);
typedef void(STDCALL* EndListProc)();
typedef void(STDCALL* Vertex3fProc)(GLfloat x, GLfloat y, GLfloat z);

// Returns a value that shows both that this function was reached and that its argument arrived: a
// range of 5 gives 705.
GLuint STDCALL ReplacementGenLists(GLsizei range) { return 700u + static_cast<GLuint>(range); }

// Resolves the wgl exports into members of the same names, so an unqualified wglMakeCurrent in a
// test is the pointer from GetProcAddress, while ChoosePixelFormat or SwapBuffers is the
// platform's GDI function. Tests that use this fixture directly decide for themselves when the
// driver is first loaded.
struct FrontLibraryBase : ::testing::Test {
#define WGL_MEMBER(ret, name, params) name##Proc name = nullptr;
    // The pointers start null and stay so if SetUp stops early, which TearDown in the derived
    // fixture relies on.
    OPENGL32_WGL_EXPORTS(WGL_MEMBER)
#undef WGL_MEMBER
#define FAKE_MEMBER(ret, name, params) name##Proc name = nullptr;
    FAKE_ICD_CONTROLS(FAKE_MEMBER)
#undef FAKE_MEMBER
    HMODULE gl = nullptr;
    HWND window = nullptr;
    HDC dc = nullptr;

    void SetUp() override {
        // Must come before any call that needs the driver. Setting it for every test also undoes a
        // name left by an earlier one.
        platform::SetFrontLibraryDriverName("FakeIcd");
        gl = LoadLibraryA("opengl32");
        ASSERT_NE(gl, nullptr);
#define WGL_LOOKUP(ret, name, params)                                      \
    name = reinterpret_cast<name##Proc>(GetProcAddress(gl, #name)); \
    ASSERT_NE(name, nullptr) << #name;
        // Stops at the first export that is missing. A failed ASSERT leaves only SetUp itself, so
        // a derived SetUp has to ask HasFatalFailure before going on.
        OPENGL32_WGL_EXPORTS(WGL_LOOKUP)
#undef WGL_LOOKUP
        window = CreateWindowExA(0, "front", "front", 0, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
        ASSERT_NE(dc, nullptr);
    }

    // The recording driver's controls; loading it here does not count as
    // the front library's load.
    void LoadFake() {
        HMODULE fake = LoadLibraryA("FakeIcd");
        ASSERT_NE(fake, nullptr);
#define FAKE_LOOKUP(ret, name, params)                                       \
    name = reinterpret_cast<name##Proc>(GetProcAddress(fake, #name)); \
    ASSERT_NE(name, nullptr) << #name;
        // Until these lookups have run, the FakeIcd members are null, so DrvCalls, GlCalls and the
        // scripted results need LoadFake first.
        FAKE_ICD_CONTROLS(FAKE_LOOKUP)
#undef FAKE_LOOKUP
    }

    // Gives null for a name that is not exported, and leaves the check to the caller.
    template <typename Proc>
    Proc Gl(const char* name) {
        return reinterpret_cast<Proc>(GetProcAddress(gl, name));
    }

    // Asks the driver for the number of records with a null buffer, then fetches that many. With a
    // name, only calls to that export are kept, still in the order they were made.
    std::vector<FakeDrvCall> DrvCalls(const char* name = nullptr) {
        std::vector<FakeDrvCall> all(static_cast<size_t>(FakeIcdDrvCalls(nullptr, 0)));
        FakeIcdDrvCalls(all.data(), static_cast<int>(all.size()));
        if (!name) return all;
        std::vector<FakeDrvCall> some;
        for (const FakeDrvCall& call : all)
            if (std::strcmp(call.name, name) == 0) some.push_back(call);
        return some;
    }

    std::vector<std::string> DrvNames() {
        std::vector<std::string> names;
        for (const FakeDrvCall& call : DrvCalls()) names.push_back(call.name);
        return names;
    }

    // Uses the same count-then-fetch pair as DrvCalls, for calls that arrived through a dispatch
    // slot.
    std::vector<FakeGlCall> GlCalls() {
        std::vector<FakeGlCall> calls(static_cast<size_t>(FakeIcdGlCalls(nullptr, 0)));
        FakeIcdGlCalls(calls.data(), static_cast<int>(calls.size()));
        return calls;
    }

    // The driver handle behind a context, as DrvCreateContext returned it.
    DHGLRC LastCreatedHandle() {
        // Reads the result of the newest recorded creation, or 0 if there is none. It has to run
        // before the records are cleared, which is why CreateContext calls it straight after
        // creating.
        std::vector<FakeDrvCall> created = DrvCalls("DrvCreateContext");
        return created.empty() ? 0 : static_cast<DHGLRC>(created.back().result);
    }

    // Returns the front library's handle and stores the driver's handle for the same context in
    // *handle. Tests pass the first to wgl calls and look for the second in the driver's records.
    HGLRC CreateContext(DHGLRC* handle) {
        HGLRC context = wglCreateContext(dc);
        *handle = LastCreatedHandle();
        return context;
    }

    // Every core entry with null arguments: each must return 0, leave the
    // stack as it was and reach no driver entry.
    void ExpectNullTable(const char* when) {
        SCOPED_TRACE(when);
        FakeIcdClearCalls();
        // Fourteen words is the longest argument list of a core entry: glMap2d takes one enum,
        // four doubles of two words each, four ints and a pointer, 1 + 8 + 4 + 1.
        uint32_t words[14] = {};
        for (const Entry& entry : kCoreEntries) {
            // Starts from a non-zero pattern so that an entry which leaves eax alone is not
            // mistaken for one that returned 0.
            uint32_t eax = 0xDEADBEEF;
            EXPECT_EQ(CallWithWords(Gl<const void*>(entry.name), words, entry.bytes / 4, &eax), 0) << entry.name;
            EXPECT_EQ(eax, 0u) << entry.name;
        }
        // The records were cleared before the loop, so one check covers every entry called in it.
        EXPECT_TRUE(GlCalls().empty());
    }
};

// Starts a test with the driver already loaded and checked, the six formats on offer and the table
// log empty. Tests about loading itself use the base fixture instead.
struct FrontLibrary : FrontLibraryBase {
    void SetUp() override {
        FrontLibraryBase::SetUp();
        // Without this return, a failed lookup in the base SetUp would let the code below call
        // through null pointers.
        if (HasFatalFailure()) return;
        LoadFake();
        if (HasFatalFailure()) return;
        // Loads the driver, so its version check is not among the calls a test sees.
        wglDescribePixelFormat(dc, 1, 0, nullptr);
        // Has to follow the load above, otherwise the version check would still be among the
        // records.
        FakeIcdReset();
        FakeIcdSetPixelFormats(kFormats, kFormatCount);
        platform::ClearFrontLibraryTableLog();
    }
    // Runs even when SetUp failed, hence the null test. Releasing here keeps a context bound by
    // one test from being current on the main thread when the next begins.
    void TearDown() override {
        if (wglMakeCurrent) wglMakeCurrent(nullptr, nullptr);
    }
};

// --- Loading the driver ---------------------------------------------------------------------------

TEST_F(FrontLibraryBase, DriverIsLoadedAtTheFirstCallThatNeedsItAndItsVersionChecked) {
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process,
    // so null means the driver is absent. This depends on no earlier test in the same process
    // having left it loaded.
    EXPECT_EQ(dlopen("libFakeIcd.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetPixelFormat(dc), 0);
    EXPECT_EQ(dlopen("libFakeIcd.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "no call so far needed the driver";

    EXPECT_NE(wglCreateContext(dc), nullptr);
    // A successful RTLD_NOLOAD open still adds a reference, which the dlclose below gives back so
    // that the check does not itself hold the driver in memory.
    void* loaded = dlopen("libFakeIcd.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    dlclose(loaded);
    // Delayed until here because loading the driver for its controls would make it resident and
    // spoil the checks above.
    LoadFake();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(wglCreateContext(dc), nullptr);
    // Two contexts were created, yet the version was checked once: an accepted driver is kept and
    // not checked again.
    EXPECT_EQ(FakeIcdValidateVersionCalls(), 1);
    std::vector<FakeDrvCall> validate = DrvCalls("DrvValidateVersion");
    ASSERT_EQ(validate.size(), 1u);
    EXPECT_EQ(validate[0].args[0], 1u);
    EXPECT_EQ(DrvCalls("DrvCreateContext").size(), 2u);
}

TEST_F(FrontLibraryBase, DriverRefusingTheVersionIsDroppedAndTriedAgainLater) {
    LoadFake();
    ASSERT_FALSE(HasFatalFailure());
    FakeIcdSetResult("DrvValidateVersion", FALSE);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(wglChoosePixelFormat(dc, &kFormats[0]), 0);
    // A refused driver must not be used at all, so neither the creation nor the format enumeration
    // may have reached its exports.
    EXPECT_TRUE(DrvCalls("DrvCreateContext").empty());
    EXPECT_TRUE(DrvCalls("DrvDescribePixelFormat").empty());

    FakeIcdSetResult("DrvValidateVersion", TRUE);
    EXPECT_NE(wglCreateContext(dc), nullptr);
    // One check for the refused creation, one for the refused choice and one for the creation that
    // succeeded make 3. A remembered refusal would have stopped at 1.
    EXPECT_EQ(FakeIcdValidateVersionCalls(), 3);
}

TEST_F(FrontLibraryBase, MissingDriverFailsEveryCallUntilOneCanBeLoaded) {
    // Replaces the name given in SetUp before anything has needed the driver.
    platform::SetFrontLibraryDriverName("NoSuchIcd");
    PIXELFORMATDESCRIPTOR pfd = kFormats[3];
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(wglCreateLayerContext(dc, 1), nullptr);
    EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof pfd, &pfd), 0);
    EXPECT_FALSE(SetPixelFormat(dc, 1, &pfd));
    EXPECT_EQ(GetPixelFormat(dc), 0);
    EXPECT_FALSE(SwapBuffers(dc));
    EXPECT_FALSE(wglSwapLayerBuffers(dc, 1));

    // Only the name changes here, so success shows that the earlier failures were not remembered.
    platform::SetFrontLibraryDriverName("FakeIcd");
    EXPECT_NE(wglCreateContext(dc), nullptr);
}

TEST_F(FrontLibraryBase, GdiPixelFormatCallsFailWithoutTheFrontLibrary) {
    // A writable array, not a pointer to a literal, because mkdtemp overwrites the X characters in
    // place.
    char empty[] = "/tmp/front_library_test.XXXXXX";
    ASSERT_NE(mkdtemp(empty), nullptr);
    // With the library directory pointing at an empty folder, the GDI calls cannot find opengl32,
    // even though SetUp already holds a handle to it.
    platform::SetLibraryDirectory(empty);
    PIXELFORMATDESCRIPTOR pfd = kFormats[3];
    EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 0);
    EXPECT_FALSE(SetPixelFormat(dc, 4, &pfd));
    EXPECT_EQ(GetPixelFormat(dc), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof pfd, nullptr), 0);
    EXPECT_FALSE(SwapBuffers(dc));
    rmdir(empty);

    // The front library is looked for again at the next call.
    char program[4096];
    // readlink does not terminate the string, so the path is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    std::string directory(program, static_cast<size_t>(length));
    // Points back at the folder of the test program by cutting at the last slash: /a/b/test gives
    // /a/b. Later tests in the process need this too.
    platform::SetLibraryDirectory(directory.substr(0, directory.rfind('/')));
    LoadFake();
    ASSERT_FALSE(HasFatalFailure());
    FakeIcdSetPixelFormats(kFormats, kFormatCount);
    // A null descriptor asks only for the number of formats, here 6.
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof pfd, nullptr), kFormatCount);
}

// --- Contexts ------------------------------------------------------------------------------

TEST_F(FrontLibrary, ContextHandlesAreTheFrontLibrarysOwnAndCallsPassTheDriverHandles) {
    DHGLRC first = 0, second = 0;
    HGLRC a = CreateContext(&first);
    HGLRC b = CreateContext(&second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ASSERT_EQ(DrvCalls("DrvCreateContext").size(), 2u);
    EXPECT_EQ(DrvCalls("DrvCreateContext")[0].args[0], reinterpret_cast<uintptr_t>(dc));

    HGLRC layer = wglCreateLayerContext(dc, 2);
    ASSERT_NE(layer, nullptr);
    std::vector<FakeDrvCall> layerCalls = DrvCalls("DrvCreateLayerContext");
    ASSERT_EQ(layerCalls.size(), 1u);
    EXPECT_EQ(layerCalls[0].args[0], reinterpret_cast<uintptr_t>(dc));
    EXPECT_EQ(layerCalls[0].args[1], 2u);

    FakeIcdClearCalls();
    // The two calls name the contexts in opposite order, so a translation that swapped or repeated
    // a handle would show: (a, b) must arrive as (first, second) and (b, a) as (second, first).
    EXPECT_TRUE(wglShareLists(a, b));
    EXPECT_TRUE(wglCopyContext(b, a, 0x000FFFFFu));
    std::vector<FakeDrvCall> calls = DrvCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].name, "DrvShareLists");
    EXPECT_EQ(calls[0].args[0], first);
    EXPECT_EQ(calls[0].args[1], second);
    EXPECT_STREQ(calls[1].name, "DrvCopyContext");
    EXPECT_EQ(calls[1].args[0], second);
    EXPECT_EQ(calls[1].args[1], first);
    EXPECT_EQ(calls[1].args[2], 0x000FFFFFu);

    FakeIcdSetResult("DrvShareLists", FALSE);
    EXPECT_FALSE(wglShareLists(a, b));

    // Handles the front library never gave out reach no driver export.
    FakeIcdClearCalls();
    // The driver's own handle passed off as a front library handle. It must be rejected, since
    // accepting it would mean handles are forwarded without being looked up.
    HGLRC unknown = reinterpret_cast<HGLRC>(static_cast<uintptr_t>(first));
    EXPECT_FALSE(wglShareLists(unknown, b));
    // One valid handle does not help: both contexts must be known before the driver is called.
    EXPECT_FALSE(wglCopyContext(a, nullptr, 1));
    EXPECT_FALSE(wglMakeCurrent(dc, unknown));
    EXPECT_FALSE(wglDeleteContext(unknown));
    EXPECT_TRUE(DrvCalls().empty());

    // A driver handle of 0 means failure, and the caller must then get null, not a front library
    // handle with nothing behind it.
    FakeIcdSetResult("DrvCreateContext", 0);
    FakeIcdSetResult("DrvCreateLayerContext", 0);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(wglCreateLayerContext(dc, 1), nullptr);
}

TEST_F(FrontLibrary, BuffersAreSwappedByTheDriver) {
    EXPECT_TRUE(SwapBuffers(dc));
    // The plane mask has to arrive unchanged beside the DC.
    EXPECT_TRUE(wglSwapLayerBuffers(dc, 0x3u));
    std::vector<FakeDrvCall> calls = DrvCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].name, "DrvSwapBuffers");
    EXPECT_EQ(calls[0].args[0], reinterpret_cast<uintptr_t>(dc));
    EXPECT_STREQ(calls[1].name, "DrvSwapLayerBuffers");
    EXPECT_EQ(calls[1].args[0], reinterpret_cast<uintptr_t>(dc));
    EXPECT_EQ(calls[1].args[1], 0x3u);
    FakeIcdSetResult("DrvSwapBuffers", FALSE);
    EXPECT_FALSE(SwapBuffers(dc));
}

TEST_F(FrontLibrary, MakeCurrentBindsThroughDrvSetContextAndNullReleases) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    ASSERT_NE(context, nullptr);
    // A second DC of the same window, different from the one the context was created with, shows
    // that the DC given at bind time is the one passed on and reported back.
    HDC other = GetDC(window);
    // Fetched before anything is bound and used afterwards, which works because the entry finds
    // its table at each call and not when it is looked up.
    auto genLists = Gl<GenListsProc>("glGenLists");

    ASSERT_TRUE(wglMakeCurrent(other, context));
    std::vector<FakeDrvCall> set = DrvCalls("DrvSetContext");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].args[0], reinterpret_cast<uintptr_t>(other));
    EXPECT_EQ(set[0].args[1], handle);
    EXPECT_NE(set[0].args[2], 0u) << "a table-change callback";
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), other);
    EXPECT_EQ(genLists(3), FakeEntryResult(FakeImmediateFamily, SlotGenLists));

    FakeIcdClearCalls();
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    std::vector<FakeDrvCall> calls = DrvCalls();
    // Releasing is a single DrvReleaseContext; no DrvSetContext with a zero handle may accompany
    // it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].name, "DrvReleaseContext");
    EXPECT_EQ(calls[0].args[0], handle);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    ExpectNullTable("after release");

    // Nothing current: nothing to release.
    FakeIcdClearCalls();
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(DrvCalls().empty());
}

TEST_F(FrontLibrary, MakeCurrentReleasesThePreviousContextFirst) {
    DHGLRC first = 0, second = 0;
    HGLRC a = CreateContext(&first);
    HGLRC b = CreateContext(&second);
    ASSERT_TRUE(wglMakeCurrent(dc, a));
    FakeIcdClearCalls();
    ASSERT_TRUE(wglMakeCurrent(dc, b));
    std::vector<FakeDrvCall> calls = DrvCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].name, "DrvReleaseContext");
    EXPECT_EQ(calls[0].args[0], first);
    EXPECT_STREQ(calls[1].name, "DrvSetContext");
    EXPECT_EQ(calls[1].args[1], second);
    EXPECT_EQ(wglGetCurrentContext(), b);
    // a is free again for any thread.
    bool boundElsewhere = false;
    // The thread releases the context again before it ends, and the join makes its result visible
    // to the check that follows.
    std::thread([&] {
        boundElsewhere = wglMakeCurrent(dc, a);
        wglMakeCurrent(nullptr, nullptr);
    }).join();
    EXPECT_TRUE(boundElsewhere);
}

TEST_F(FrontLibrary, RefusalsOfTheDriverLeaveTheThreadConsistent) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    auto genLists = Gl<GenListsProc>("glGenLists");

    // A release the driver refuses keeps the context current.
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    FakeIcdSetResult("DrvReleaseContext", FALSE);
    EXPECT_FALSE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(genLists(1), FakeEntryResult(FakeImmediateFamily, SlotGenLists));
    // And a delete of it, which then deletes nothing.
    FakeIcdClearCalls();
    // Deleting a current context starts with a release, so a refused release has to stop the
    // delete before DrvDeleteContext.
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_TRUE(DrvCalls("DrvDeleteContext").empty());
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(genLists(1), FakeEntryResult(FakeImmediateFamily, SlotGenLists));
    // The scripted refusal stays in force until changed, so it is lifted here to let the context
    // go before the next case.
    FakeIcdSetResult("DrvReleaseContext", TRUE);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));

    // A bind the driver refuses leaves nothing current.
    FakeIcdSetResult("DrvSetContext", 0);
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    // The previous table must not stay in force after a failed bind, or gl calls would run with no
    // context behind them.
    ExpectNullTable("after a refused bind");
}

TEST_F(FrontLibrary, DeletingTheCurrentContextReleasesItFirst) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    FakeIcdClearCalls();
    ASSERT_TRUE(wglDeleteContext(context));
    std::vector<FakeDrvCall> calls = DrvCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].name, "DrvReleaseContext");
    EXPECT_EQ(calls[0].args[0], handle);
    EXPECT_STREQ(calls[1].name, "DrvDeleteContext");
    EXPECT_EQ(calls[1].args[0], handle);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    ExpectNullTable("after deleting the current context");

    // The handle is gone.
    FakeIcdClearCalls();
    // A deleted handle is treated like one never given out: it fails without a driver call.
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_TRUE(DrvCalls().empty());
}

TEST_F(FrontLibrary, ContextTheDriverWillNotDeleteStaysUsable) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    FakeIcdSetResult("DrvDeleteContext", FALSE);
    EXPECT_FALSE(wglDeleteContext(context));
    ASSERT_EQ(DrvCalls("DrvDeleteContext").size(), 1u);
    EXPECT_TRUE(DrvCalls("DrvReleaseContext").empty()) << "it was not current";
    // The refused delete must leave the handle known to the front library, or this bind would
    // fail.
    EXPECT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    FakeIcdSetResult("DrvDeleteContext", TRUE);
    EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(FrontLibrary, ContextCurrentOnAnotherThreadCanBeNeitherBoundNorDeleted) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    // The first latch tells the main thread that the context is held elsewhere; the second keeps
    // the owner holding it until both attempts have been made.
    std::latch bound(1), checked(1);
    std::thread owner([&] {
        // EXPECT and not ASSERT, because an early return here would skip the count_down and leave
        // the main thread waiting for ever.
        EXPECT_TRUE(wglMakeCurrent(dc, context));
        bound.count_down();
        checked.wait();
        EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    });
    bound.wait();
    // Removes the owner's own DrvSetContext, so anything recorded afterwards comes from the two
    // refused calls.
    FakeIcdClearCalls();
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(DrvCalls().empty());
    checked.count_down();
    owner.join();
    EXPECT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(context));
}

// Carries the fixture and context to the new thread and the bind result back. The creator reads
// bound only after waiting for the thread to end.
struct ThreadJob {
    FrontLibrary* test;
    HGLRC context;
    BOOL bound;
};

// Returns with the context still current on purpose, so that any release must come from the end of
// the thread.
DWORD WINAPI BindAndEnd(LPVOID parameter) {
    auto* job = static_cast<ThreadJob*>(parameter);
    job->bound = job->test->wglMakeCurrent(job->test->dc, job->context);
    return 0;
}

TEST_F(FrontLibrary, ThreadEndingWithAContextCurrentReleasesIt) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    ThreadJob job{this, context, FALSE};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, BindAndEnd, &job, 0, &id);
    ASSERT_NE(thread, nullptr);
    // Waits up to 10 seconds. The records and job.bound may be read only once the thread has
    // finished.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_TRUE(job.bound);
    std::vector<FakeDrvCall> released = DrvCalls("DrvReleaseContext");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].args[0], handle);
    // The release must be made on the ending thread itself, not later by whichever thread uses the
    // context next.
    EXPECT_EQ(released[0].thread, id);
    EXPECT_TRUE(wglMakeCurrent(dc, context));
}

TEST_F(FrontLibrary, ProcAddressesComeFromTheDriverOnlyWithACurrentContext) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    // With nothing current the answer is null and the driver is not even asked, though it knows
    // this name.
    EXPECT_EQ(wglGetProcAddress(FAKE_ICD_EXTENSION_NAME), nullptr);
    EXPECT_TRUE(DrvCalls("DrvGetProcAddress").empty());

    ASSERT_TRUE(wglMakeCurrent(dc, context));
    FARPROC extension = wglGetProcAddress(FAKE_ICD_EXTENSION_NAME);
    EXPECT_NE(extension, nullptr);
    EXPECT_EQ(wglGetProcAddress("glNoSuchEntry"), nullptr);
    std::vector<FakeDrvCall> asked = DrvCalls("DrvGetProcAddress");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].result, reinterpret_cast<uintptr_t>(extension));
    // The record holds the name's address, which can still be read here because it points to a
    // string literal.
    EXPECT_STREQ(reinterpret_cast<const char*>(asked[1].args[0]), "glNoSuchEntry");
}

// --- Dispatch -------------------------------------------------------------------------------

TEST_F(FrontLibrary, EveryCoreEntryJumpsThroughItsSlotWithItsArgumentsUntouched) {
    DHGLRC handle = 0;
    HGLRC context = CreateContext(&handle);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    for (const Entry& entry : kCoreEntries) {
        SCOPED_TRACE(entry.name);
        const void* proc = Gl<const void*>(entry.name);
        ASSERT_NE(proc, nullptr);
        uint32_t words[14];
        // Gives every word its own value: for slot 7 the first is 0x01000007 and the third
        // 0x03000007. The top byte shows the position and the low part the entry, so a dropped,
        // swapped or stale word is noticed.
        for (uint32_t i = 0; i < 14; ++i) words[i] = 0x01000000u * (i + 1) + entry.slot;
        FakeIcdClearCalls();
        uint32_t eax = 0;
        EXPECT_EQ(CallWithWords(proc, words, entry.bytes / 4, &eax), 0);
        // glNewList (slot 0) has put the list block in force; glEndList (slot 1) leaves it.
        uint32_t family = entry.slot == SlotEndList ? FakeListFamily : FakeImmediateFamily;
        // The result is derived from family and slot, so eax also proves that the return value
        // came back from the expected slot.
        EXPECT_EQ(eax, FakeEntryResult(family, entry.slot));
        std::vector<FakeGlCall> calls = GlCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].family, family);
        EXPECT_EQ(calls[0].slot, entry.slot);
        // Only entry.bytes are compared; words beyond the entry's own arguments were never passed.
        EXPECT_EQ(std::memcmp(calls[0].args, words, entry.bytes), 0);
    }
    for (const Entry& entry : kExtensionEntries)
        EXPECT_EQ(GetProcAddress(gl, entry.name), nullptr) << entry.name << " is reached by name only";
}

TEST_F(FrontLibrary, EntriesLandInTheSlotsOfThePublicOrder) {
    // Positions in the OpenGL 1.1 entry order the table follows.
    const struct {
        // These numbers are written out by hand because the test above takes its slots from the
        // table itself, and a table in the wrong order could still agree with itself. 335 is the
        // last of 336 slots.
        const char* name;
        uint32_t slot;
    } known[] = {{"glNewList", 0}, {"glBegin", 7}, {"glEnd", 43}, {"glVertex3f", 136}, {"glPushClientAttrib", 335}};
    DHGLRC handle = 0;
    ASSERT_TRUE(wglMakeCurrent(dc, CreateContext(&handle)));
    for (const auto& k : known) {
        const Entry* entry = std::find_if(std::begin(kCoreEntries), std::end(kCoreEntries),
                                          [&](const Entry& e) { return std::strcmp(e.name, k.name) == 0; });
        ASSERT_NE(entry, std::end(kCoreEntries)) << k.name;
        uint32_t words[14] = {};
        uint32_t eax = 0;
        FakeIcdClearCalls();
        // glNewList comes first and leaves the list block in force, so the later entries arrive
        // through it. Only the slot is checked, which is the same in either block.
        CallWithWords(Gl<const void*>(k.name), words, entry->bytes / 4, &eax);
        std::vector<FakeGlCall> calls = GlCalls();
        ASSERT_EQ(calls.size(), 1u) << k.name;
        EXPECT_EQ(calls[0].slot, k.slot) << k.name;
    }
}

TEST_F(FrontLibrary, NullTableIsInForceOnAThreadThatNeverBoundAContext) {
    ExpectNullTable("main thread, nothing bound yet");
    DHGLRC handle = 0;
    ASSERT_TRUE(wglMakeCurrent(dc, CreateContext(&handle)));
    // The table in force belongs to a thread: a context bound on the main thread must not make gl
    // calls on another one reach the driver.
    std::thread([&] { ExpectNullTable("another thread while main has a context"); }).join();
}

TEST_F(FrontLibrary, SlotRewrittenInPlaceIsReachedByTheNextCall) {
    DHGLRC handle = 0;
    ASSERT_TRUE(wglMakeCurrent(dc, CreateContext(&handle)));
    auto genLists = Gl<GenListsProc>("glGenLists");
    // This is the driver's own block, not a copy. Writing to it works only if the front library
    // keeps a pointer to it and reads the slot at each call.
    DispatchBlock* block = FakeIcdBlock(handle, FakeImmediateFamily);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(genLists(1), FakeEntryResult(FakeImmediateFamily, SlotGenLists));
    DispatchProc saved = block->Slots[SlotGenLists];
    block->Slots[SlotGenLists] = reinterpret_cast<DispatchProc>(&ReplacementGenLists);
    EXPECT_EQ(genLists(5), 705u);
    block->Slots[SlotGenLists] = saved;
    EXPECT_EQ(genLists(1), FakeEntryResult(FakeImmediateFamily, SlotGenLists));
    EXPECT_TRUE(platform::FrontLibraryTableLog().empty()) << "no block was handed over";
}

TEST_F(FrontLibrary, CallbackLogsEachBlockAndPutsItInForce) {
    DHGLRC handle = 0;
    ASSERT_TRUE(wglMakeCurrent(dc, CreateContext(&handle)));
    const DispatchBlock* immediate = FakeIcdBlock(handle, FakeImmediateFamily);
    DispatchBlock* list = FakeIcdBlock(handle, FakeListFamily);
    EXPECT_TRUE(platform::FrontLibraryTableLog().empty()) << "DrvSetContext's own table is not a callback";

    auto newList = Gl<NewListProc>("glNewList");
    auto endList = Gl<EndListProc>("glEndList");
    auto vertex = Gl<Vertex3fProc>("glVertex3f");
    auto genLists = Gl<GenListsProc>("glGenLists");

    newList(1, kCompile);
    // glNewList makes the driver hand over its list block through the callback, so exactly that
    // pointer is logged.
    EXPECT_EQ(platform::FrontLibraryTableLog(), (std::vector<const void*>{list}));
    FakeIcdClearCalls();
    vertex(1.0f, 2.0f, 3.0f);
    std::vector<FakeGlCall> calls = GlCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].family, FakeListFamily);
    EXPECT_EQ(calls[0].slot, SlotVertex3f);
    // Arguments are recorded as raw words, so the second one is copied back into a float to see
    // that its bits survived.
    float y;
    std::memcpy(&y, &calls[0].args[1], sizeof y);
    EXPECT_EQ(y, 2.0f);
    // The block given by the callback is also kept by pointer.
    list->Slots[SlotGenLists] = reinterpret_cast<DispatchProc>(&ReplacementGenLists);
    EXPECT_EQ(genLists(2), 702u);

    endList();
    EXPECT_EQ(platform::FrontLibraryTableLog(), (std::vector<const void*>{list, immediate}));
    // The replacement was written into the list block only, so getting the usual result again
    // shows that the immediate block is back in force.
    EXPECT_EQ(genLists(1), FakeEntryResult(FakeImmediateFamily, SlotGenLists));

    // Starts with one element, so finding it empty proves that the other thread really stored its
    // own, empty log.
    std::vector<const void*> otherThreadLog{nullptr};
    std::thread([&] { otherThreadLog = platform::FrontLibraryTableLog(); }).join();
    EXPECT_TRUE(otherThreadLog.empty());
    platform::ClearFrontLibraryTableLog();
    EXPECT_TRUE(platform::FrontLibraryTableLog().empty());
}

TEST_F(FrontLibrary, EachThreadCallsThroughItsOwnContext) {
    DHGLRC first = 0, second = 0;
    HGLRC a = CreateContext(&first);
    HGLRC b = CreateContext(&second);
    // Changes the block of the second context only and does so before either is bound, so the two
    // threads get different results from the same entry.
    FakeIcdBlock(second, FakeImmediateFamily)->Slots[SlotGenLists] =
        reinterpret_cast<DispatchProc>(&ReplacementGenLists);
    auto genLists = Gl<GenListsProc>("glGenLists");

    // The first latch makes both threads hold their contexts before either calls, and the second
    // keeps both bound until both have called. Without them the threads could run one after the
    // other and show nothing about isolation.
    std::latch bothBound(2), bothCalled(2);
    GLuint resultA = 0, resultB = 0;
    HGLRC currentA = nullptr, currentB = nullptr;
    auto run = [&](HGLRC context, GLuint* result, HGLRC* current) {
        EXPECT_TRUE(wglMakeCurrent(dc, context));
        bothBound.arrive_and_wait();
        *result = genLists(4);
        *current = wglGetCurrentContext();
        bothCalled.arrive_and_wait();
        EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    };
    std::thread threadA(run, a, &resultA, &currentA);
    std::thread threadB(run, b, &resultB, &currentB);
    threadA.join();
    threadB.join();
    EXPECT_EQ(resultA, FakeEntryResult(FakeImmediateFamily, SlotGenLists));
    EXPECT_EQ(resultB, 704u);
    EXPECT_EQ(currentA, a);
    EXPECT_EQ(currentB, b);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // The main thread never bound a context here, so the same entry gives it 0.
    EXPECT_EQ(genLists(4), 0u);
}

// --- Pixel formats ----------------------------------------------------------------------------

TEST_F(FrontLibrary, ChoosePixelFormatPicksFlagsThenColourThenDepth) {
    // Formats lacking a requested flag drop out, then an equal colour wins, then depth: equal
    // first, else the smallest that reaches the request, else the deepest, with ties going to the
    // lowest number. For colour 16 and depth 17, formats 2, 3 and 4 offer depths 0, 24 and 16, so
    // only 3 reaches it.
    const struct {
        DWORD flags;
        BYTE color, depth;
        int expected;
    } cases[] = {
        {kWindowGlDouble, 16, 16, 4},              // equal depth beats deeper
        {kWindowGlDouble, 16, 17, 3},              // the only depth that reaches 17
        {kWindowGlDouble, 16, 0, 2},               // no depth asked: the smallest
        {kWindowGlDouble, 32, 8, 5},               // colour decides first
        {kWindowGl, 32, 24, 5},                    // equal colour beats reaching the depth
        {kWindowGlDouble, 24, 16, 4},              // no colour equal: depth, then the first
        {kWindowGl, 16, 16, 1},                    // single-buffered request takes either kind
        {kWindowGlDouble, 16, 32, 3},              // none reaches 32: the deepest
        {kBitmapGl, 16, 0, 6},                     // flags filter first
        {kBitmapGl | PFD_DOUBLEBUFFER, 16, 0, 0},  // no format has all the flags
    };
    for (const auto& c : cases) {
        PIXELFORMATDESCRIPTOR wanted = Format(c.flags, c.color, c.depth);
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " colour " << int(c.color) << " depth "
                                        << int(c.depth));
        EXPECT_EQ(ChoosePixelFormat(dc, &wanted), c.expected);
        // The GDI call and the library's own export must make the same choice.
        EXPECT_EQ(wglChoosePixelFormat(dc, &wanted), c.expected);
    }
    EXPECT_EQ(ChoosePixelFormat(dc, nullptr), 0);
    // A driver that offers no formats leaves nothing to choose, even for a request without flags.
    FakeIcdSetPixelFormats(kFormats, 0);
    PIXELFORMATDESCRIPTOR any = Format(0, 16, 0);
    EXPECT_EQ(ChoosePixelFormat(dc, &any), 0);
}

TEST_F(FrontLibrary, SetPixelFormatIsRecordedOnlyAfterTheDriverAgreesAndOnlyOnce) {
    PIXELFORMATDESCRIPTOR pfd = kFormats[2];
    FakeIcdSetResult("DrvSetPixelFormat", FALSE);
    EXPECT_FALSE(SetPixelFormat(dc, 3, &pfd));
    // The refused number must not be stored, or the retry below would be rejected as a second
    // setting.
    EXPECT_EQ(GetPixelFormat(dc), 0);

    FakeIcdSetResult("DrvSetPixelFormat", TRUE);
    FakeIcdClearCalls();
    EXPECT_TRUE(SetPixelFormat(dc, 3, &pfd));
    std::vector<FakeDrvCall> set = DrvCalls("DrvSetPixelFormat");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].args[0], reinterpret_cast<uintptr_t>(dc));
    EXPECT_EQ(set[0].args[1], 3u);
    EXPECT_EQ(set[0].args[2], 0u) << "the driver saw no format while it set one";
    EXPECT_EQ(GetPixelFormat(dc), 3);

    // The format belongs to the window: every DC of it sees it, none may change it.
    HDC other = GetDC(window);
    EXPECT_EQ(GetPixelFormat(other), 3);
    FakeIcdClearCalls();
    EXPECT_FALSE(SetPixelFormat(other, 4, &pfd));
    // Even repeating the number already set is refused, and as the next check shows, without
    // asking the driver.
    EXPECT_FALSE(SetPixelFormat(dc, 3, &pfd));
    EXPECT_TRUE(DrvCalls("DrvSetPixelFormat").empty());
    EXPECT_EQ(GetPixelFormat(dc), 3);

    HWND second = CreateWindowExA(0, "front", "second", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    HDC secondDc = GetDC(second);
    EXPECT_EQ(GetPixelFormat(secondDc), 0);
    // The descriptor still describes format 3, but the number passed is what gets recorded.
    EXPECT_TRUE(SetPixelFormat(secondDc, 5, &pfd));
    EXPECT_EQ(GetPixelFormat(secondDc), 5);
    EXPECT_EQ(GetPixelFormat(dc), 3);

    // A DC without a window keeps its own.
    HDC memory = CreateCompatibleDC(nullptr);
    HDC otherMemory = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(SetPixelFormat(memory, 6, &pfd));
    EXPECT_EQ(GetPixelFormat(memory), 6);
    EXPECT_EQ(GetPixelFormat(otherMemory), 0);
    EXPECT_FALSE(SetPixelFormat(memory, 6, &pfd));
    DeleteDC(memory);
    DeleteDC(otherMemory);
}

TEST_F(FrontLibrary, DescribePixelFormatReachesTheDriver) {
    PIXELFORMATDESCRIPTOR pfd;
    // Fills the buffer with a pattern so that the comparison below passes only if the descriptor
    // was really written.
    std::memset(&pfd, 0xCC, sizeof pfd);
    EXPECT_EQ(DescribePixelFormat(dc, 3, sizeof pfd, &pfd), kFormatCount);
    // Format numbers start at 1 and the array at 0, so format 3 is kFormats[2].
    EXPECT_EQ(std::memcmp(&pfd, &kFormats[2], sizeof pfd), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), kFormatCount);
    // Number 7 is one past the last format; the driver is still asked, as the third recorded call
    // shows, and 0 comes back.
    EXPECT_EQ(DescribePixelFormat(dc, kFormatCount + 1, sizeof pfd, &pfd), 0);
    std::vector<FakeDrvCall> calls = DrvCalls("DrvDescribePixelFormat");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args[0], reinterpret_cast<uintptr_t>(dc));
    EXPECT_EQ(calls[0].args[1], 3u);
    EXPECT_EQ(calls[0].args[2], sizeof pfd);
    EXPECT_EQ(calls[0].args[3], reinterpret_cast<uintptr_t>(&pfd));
    EXPECT_EQ(calls[1].args[3], 0u);
}

}  // namespace
