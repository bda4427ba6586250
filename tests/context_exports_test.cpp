// The context exports and pixel formats as an application reaches them:
// through the front library, which loads the driver by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/drawable_record.h"
#include "frame/wgl_records.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"

namespace {

// Runs a std::function on a thread the loader introduces to the libraries.
DWORD WINAPI RunWork(LPVOID work) {
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

// A thread started through the loader, so the libraries see it attach and detach.
void OnNewThread(std::function<void()> work) {
    // The thread gets the address of this function's own parameter, so the wait must come before
    // the return; without it `work` could be destroyed while RunWork is still calling it.
    HANDLE thread = CreateThread(nullptr, 0, RunWork, &work, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// The member pointers come partly from the OPENGL32_WGL_EXPORTS list and partly by hand. They stay
// null until Load fills them, so Load must succeed before a test calls through them.
struct FrontLibrary {
    HMODULE module = nullptr;
    // Proc is deduced from the member passed in, so the cast takes the member's declared signature
    // and cannot drift from it.
    template <typename Proc>
    void Entry(Proc& proc, const char* name) {
        proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
    }
// Each entry of the export list becomes one member. An entry named wglMakeCurrent, for example,
// gives `wglMakeCurrentProc wglMakeCurrent = nullptr;`, so a matching Proc type has to exist for
// it.
#define PONTREL_WGL_MEMBER(ret, name, params) name##Proc name = nullptr;
    OPENGL32_WGL_EXPORTS(PONTREL_WGL_MEMBER)
#undef PONTREL_WGL_MEMBER
    GLenum(WINAPI* glGetError)() = nullptr;
    void(WINAPI* glNewList)(GLuint, GLenum) = nullptr;
    void(WINAPI* glEnable)(GLenum) = nullptr;
    void(WINAPI* glBegin)(GLenum) = nullptr;
    void(WINAPI* glEnd)() = nullptr;
    void(WINAPI* glVertex3f)(GLfloat, GLfloat, GLfloat) = nullptr;
    void(WINAPI* glClearColor)(GLclampf, GLclampf, GLclampf, GLclampf) = nullptr;
    void(WINAPI* glClear)(GLbitfield) = nullptr;

    bool Load() {
        module = LoadLibraryA("opengl32");
        if (!module) return false;
// The list that declared the members is expanded a second time, so a new export in it gets both
// its member and its lookup. The name is also turned into the string to look up.
#define PONTREL_WGL_LOAD(ret, name, params) name = reinterpret_cast<name##Proc>(GetProcAddress(module, #name));
        OPENGL32_WGL_EXPORTS(PONTREL_WGL_LOAD)
#undef PONTREL_WGL_LOAD
        glGetError = reinterpret_cast<decltype(glGetError)>(GetProcAddress(module, "glGetError"));
        glNewList = reinterpret_cast<decltype(glNewList)>(GetProcAddress(module, "glNewList"));
        Entry(glEnable, "glEnable");
        Entry(glBegin, "glBegin");
        Entry(glEnd, "glEnd");
        Entry(glVertex3f, "glVertex3f");
        Entry(glClearColor, "glClearColor");
        Entry(glClear, "glClear");
        // GetProcAddress gives null for a missing name. The pointers named here decide the result;
        // the others can still be null after a true return, so a test that needs one of those
        // should check it.
        return wglCreateContext && wglMakeCurrent && glGetError && glEnable && glBegin && glEnd && glVertex3f &&
               glClearColor && glClear;
    }
};

// Each test gets its own window and device context. The display mode is not part of that: it is
// set through the platform layer and carries on until something sets it again.
class ContextExports : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs, which is why it has
        // to cope with a window that was not made.
        ASSERT_TRUE(gl.Load());
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
    }
    void TearDown() override {
        // The window is null when SetUp failed early, or when a test destroyed it itself and
        // cleared the member to avoid a second destroy.
        if (window) {
            ReleaseDC(window, dc);
            DestroyWindow(window);
        }
        // A mutex still owned at this point means some call in the test returned without giving up
        // its lock.
        EXPECT_EQ(platform::OwnedMutexCount(), 0);
    }

    // The driver through the front library, with the driver's own exports.
    FARPROC Driver(const char* name) { return GetProcAddress(LoadLibraryA("Pontrel"), name); }
    // The result is the number of formats, not the index asked for, and 0 when the index is
    // refused. A null `out` asks for the count alone.
    LONG Describe(int format, UINT bytes, PIXELFORMATDESCRIPTOR* out) {
        return gl.wglDescribePixelFormat(dc, format, bytes, out);
    }
    // The checks are EXPECTs because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns int. A caller that depends on the format must check the
    // result itself.
    int SetFirstDoubleBuffered() {
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
        const int format = gl.wglChoosePixelFormat(dc, &want);
        EXPECT_GT(format, 0);
        EXPECT_TRUE(gl.wglSetPixelFormat(dc, format, &want));
        return format;
    }

    FrontLibrary gl;
    HWND window = nullptr;
    HDC dc = nullptr;
};

// One display mode and the descriptor fields each of its formats must report. A Count of 0 means
// the mode offers no formats, so the per-format loop does not run for it and the other fields are
// unused.
struct FormatCase {
    int Bits;  // 15 asks for a 5:5:5 display
    LONG Count;
    BYTE ColorBits;
    // A shift is the position of the channel's lowest bit in the pixel. With 5:6:5, blue takes
    // bits 0 to 4, green starts at 5 and red at 11; with 5:5:5, red starts at 10.
    BYTE RedBits, RedShift, GreenBits, GreenShift, BlueBits, BlueShift;
};

// The list is rebuilt for three usable depths and two refused ones in a single process, so a list
// left over from the previous row would show up as wrong counts or shifts. The 15-bit row still
// reports 16 colour bits.
TEST_F(ContextExports, FormatsFollowTheDisplayMode) {
    const FormatCase cases[] = {
        {16, 6, 16, 5, 11, 6, 5, 5, 0},
        {15, 6, 16, 5, 10, 5, 5, 5, 0},
        {32, 6, 32, 8, 16, 8, 8, 8, 0},
        {8, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Indexed by format - 1, because format numbers start at 1. Formats 1 and 2 have no depth
    // buffer, 3 and 4 have 16 bits, 5 and 6 have 24.
    const BYTE depths[6] = {0, 0, 16, 16, 24, 24};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.Bits);
        ASSERT_TRUE(platform::SetDisplayMode(640, 480, c.Bits));
        // A thread attach drops the list built for the old mode.
        OnNewThread([] {});
        EXPECT_EQ(Describe(1, 0, nullptr), c.Count);
        for (int format = 1; format <= c.Count; ++format) {
            PIXELFORMATDESCRIPTOR d = {};
            ASSERT_EQ(Describe(format, sizeof d, &d), c.Count);
            EXPECT_EQ(d.nSize, 40);
            EXPECT_EQ(d.nVersion, 1);
            // The flags depend on whether the index is odd or even, so each depth size appears
            // once with either set: format 3 gives 0x34 and format 4 gives 0x425, both with 16
            // depth bits.
            EXPECT_EQ(d.dwFlags, format % 2 ? 0x34u : 0x425u) << format;
            EXPECT_EQ(d.iPixelType, PFD_TYPE_RGBA);
            EXPECT_EQ(d.cColorBits, c.ColorBits);
            EXPECT_EQ(d.cDepthBits, depths[format - 1]);
            EXPECT_EQ(d.cRedBits, c.RedBits);
            EXPECT_EQ(d.cRedShift, c.RedShift);
            EXPECT_EQ(d.cGreenBits, c.GreenBits);
            EXPECT_EQ(d.cGreenShift, c.GreenShift);
            EXPECT_EQ(d.cBlueBits, c.BlueBits);
            EXPECT_EQ(d.cBlueShift, c.BlueShift);
            EXPECT_EQ(d.cAlphaBits, 0);
            EXPECT_EQ(d.cStencilBits, 0);
        }
    }
}

// The byte count limits what is written, and an index outside 1 to count must leave the caller's
// buffer alone.
TEST_F(ContextExports, DescriptionsCopyOnlyWhatIsAskedAndRefuseOutsideTheList) {
    const LONG count = Describe(1, 0, nullptr);
    ASSERT_EQ(count, 6);
    PIXELFORMATDESCRIPTOR full = {}, partial;
    ASSERT_EQ(Describe(2, sizeof full, &full), count);
    // The fill value makes untouched bytes recognisable. The same fill is repeated before each
    // refused index below.
    memset(&partial, 0xAB, sizeof partial);
    EXPECT_EQ(Describe(2, 20, &partial), count);
    EXPECT_EQ(memcmp(&partial, &full, 20), 0);
    // The descriptor is 40 bytes and 20 were asked for, so bytes 20 to 39 must still hold the
    // fill.
    const auto* tail = reinterpret_cast<const uint8_t*>(&partial) + 20;
    EXPECT_TRUE(std::all_of(tail, tail + 20, [](uint8_t b) { return b == 0xAB; }));
    // With six formats the list covers both edges, 0 and 7, and the extremes of a 32-bit int. The
    // negative values would slip past a check that tests the upper bound alone with a signed
    // comparison.
    for (int outside : {0, -1, static_cast<int>(count) + 1, 0x7FFFFFFF, static_cast<int>(0x80000000u)}) {
        memset(&partial, 0xAB, sizeof partial);
        EXPECT_EQ(Describe(outside, sizeof partial, &partial), 0) << outside;
        // A written descriptor would start with the low byte of nSize, which is 40 (0x28), so 0xAB
        // here shows that the refusal came before any copy.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(&partial)[0], 0xAB);
    }
    EXPECT_EQ(Describe(-5, 40, nullptr), count);  // no descriptor: the count, whatever the index
}

// Three creations give 1, 0 and 3: the refused one uses up handle 2. The literal numbers hold
// while no earlier context has been made in this instance of the driver.
TEST_F(ContextExports, HandlesCountUpAndAFailedCreationSpendsOne) {
    SetFirstDoubleBuffered();
    // The driver is called directly here to see its own handle values instead of the HGLRC that
    // the front library gives out.
    auto create = reinterpret_cast<DHGLRC(WINAPI*)(HDC)>(Driver("DrvCreateContext"));
    auto remove = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(Driver("DrvDeleteContext"));
    ASSERT_NE(create, nullptr);
    // Taken after the pixel format is set, so whatever that allocates belongs to the baseline and
    // not to the contexts.
    const int blocks = platform::LiveGlobalBlocks();
    platform::ClearDisplayEscapeCalls();

    EXPECT_EQ(create(dc), 1u);
    // The fault refuses subfunction 102, the one escape each creation sends. It must be lifted
    // again before the third creation, or that would fail too.
    platform::SetDisplayEscapeFault(102, platform::EscapeFault::Refuse);
    EXPECT_EQ(create(dc), 0u);
    platform::SetDisplayEscapeFault(102, platform::EscapeFault::None);
    EXPECT_EQ(create(dc), 3u);

    std::vector<uint32_t> subFunctions;
    for (const auto& call : platform::DisplayEscapeCalls()) subFunctions.push_back(call.subFunction);
    // Three entries, not two: the refused creation did reach the display driver before it failed.
    EXPECT_EQ(subFunctions, (std::vector<uint32_t>{102, 102, 102})) << testing::PrintToString(subFunctions);

    EXPECT_FALSE(remove(2));  // spent, never made
    EXPECT_FALSE(remove(0));  // the default context's record
    // The context is current nowhere, so a thread other than its creator may delete it.
    OnNewThread([&] { EXPECT_TRUE(remove(1)); });
    EXPECT_TRUE(remove(3));
    EXPECT_FALSE(remove(3));
    subFunctions.clear();
    for (const auto& call : platform::DisplayEscapeCalls()) subFunctions.push_back(call.subFunction);
    // Just two 107 entries for five delete calls: handles 2, 0 and the second 3 are turned away
    // before anything is sent to the display driver.
    EXPECT_EQ(subFunctions, (std::vector<uint32_t>{102, 102, 102, 107, 107}));
    // A refused attach is undone too: nothing is left behind. (Thread
    // attaches drop the format list; describing builds it again.)
    Describe(1, 0, nullptr);
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
    EXPECT_TRUE(platform::VxdLog().empty());
}

TEST_F(ContextExports, TheDefaultContextNeverTalksToTheDisplayDriver) {
    // Cleared before the load, so anything sent while the driver attaches would be in the log.
    platform::ClearDisplayEscapeCalls();
    HMODULE driver = LoadLibraryA("Pontrel");
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(platform::DisplayEscapeCalls().empty());
    FreeLibrary(driver);
}

TEST_F(ContextExports, SetContextRefusesDevicesItCannotDrawTo) {
    SetFirstDoubleBuffered();
    // This is the first context, so handle 1 in the calls below names a real one and the refusals
    // come from the device.
    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    auto setContext =
        reinterpret_cast<const DispatchBlock*(WINAPI*)(HDC, DHGLRC, PFN_SETPROCTABLE)>(Driver("DrvSetContext"));
    ASSERT_NE(setContext, nullptr);
    HDC printer = platform::CreatePrinterDC();
    HDC metafile = platform::CreateMetafileDC();
    HDC enhanced = platform::CreateEnhMetafileDC();
    EXPECT_EQ(setContext(metafile, 1, nullptr), nullptr);
    EXPECT_EQ(setContext(enhanced, 1, nullptr), nullptr);
    EXPECT_EQ(setContext(printer, 1, nullptr), nullptr);  // a window device context without a window
    // The device is good this time, so the handle alone causes the refusal.
    EXPECT_EQ(setContext(dc, 99, nullptr), nullptr);      // no such handle
    EXPECT_TRUE(gl.wglDeleteContext(context));
}

// The lookup result depends on the calling thread's current context, so the same names are tried
// before binding, while bound, from another thread and after unbinding.
TEST_F(ContextExports, ExtensionNamesNeedACurrentContextAndMatchExactly) {
    const int format = SetFirstDoubleBuffered();
    EXPECT_GT(format, 0);
    auto lookup = reinterpret_cast<FARPROC(WINAPI*)(LPCSTR)>(Driver("DrvGetProcAddress"));
    ASSERT_NE(lookup, nullptr);
    const char* names[24] = {"glArrayElementEXT",
                             "glDrawArraysEXT",
                             "glVertexPointerEXT",
                             "glNormalPointerEXT",
                             "glColorPointerEXT",
                             "glIndexPointerEXT",
                             "glTexCoordPointerEXT",
                             "glEdgeFlagPointerEXT",
                             "glGetPointervEXT",
                             "glColorSubTableEXT",
                             "glColorTableEXT",
                             "glCopyColorTableEXT",
                             "glGetColorTableEXT",
                             "glGetColorTableParameterfvEXT",
                             "glGetColorTableParameterivEXT",
                             "glLockArraysEXT",
                             "glUnlockArraysEXT",
                             "glCullParameterdvSGI",
                             "glCullParameterfvSGI",
                             "glIndexFuncSGI",
                             "glIndexMaterialSGI",
                             "glAddSwapHintRectWIN",
                             "wglLockBuffers",
                             "wglUnlockBuffers"};
    for (const char* name : names) EXPECT_EQ(lookup(name), nullptr) << name;  // no context of its own

    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    std::vector<FARPROC> entries;
    for (const char* name : names) {
        FARPROC entry = lookup(name);
        EXPECT_NE(entry, nullptr) << name;
        entries.push_back(entry);
    }
    // std::unique removes only neighbouring duplicates, so the entries are sorted first. An
    // unchanged end means that no two names share an entry point.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(std::unique(entries.begin(), entries.end()), entries.end());
    // Near misses: wrong case, a trailing space, a missing suffix and a name cut one letter short.
    // A prefix or case-insensitive comparison would accept some of them.
    for (const char* wrong : {"gllockarraysext", "glLockArraysEXT ", "glLockArrays", "", "wglLockBuffer"})
        EXPECT_EQ(lookup(wrong), nullptr) << wrong;
    // The context is still current on the test's thread at this moment, so the null shows that the
    // lookup goes by the calling thread and not by the process.
    OnNewThread([&] { EXPECT_EQ(lookup("glLockArraysEXT"), nullptr); });

    // The failed lookups above must not have recorded a GL error in the current context.
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(lookup("glLockArraysEXT"), nullptr);
    EXPECT_TRUE(gl.wglDeleteContext(context));
}

// Two threads create, bind and delete contexts on one window at the same time, then everything
// counted must be back at its starting level once the window is gone.
TEST_F(ContextExports, ContextsLiveAndDieOnTwoThreadsWithoutLeaks) {
    ASSERT_GT(Describe(1, 0, nullptr), 0);  // the format list stays built
    // Taken before the window gets its pixel format, so the final comparison also covers what the
    // format attached to the window.
    const int blocks = platform::LiveGlobalBlocks();
    const int surfaces = platform::LiveDirectDrawSurfaces();
    SetFirstDoubleBuffered();
    // Both threads run this same object. An ASSERT inside it leaves the lambda only, not the test.
    std::function<void()> work = [&] {
        for (int i = 0; i < 3; ++i) {
            HGLRC context = gl.wglCreateContext(dc);
            ASSERT_NE(context, nullptr);
            ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
            EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
            // The context is still current on this thread; the delete has to release it as well,
            // with no wglMakeCurrent(nullptr, nullptr) in between.
            EXPECT_TRUE(gl.wglDeleteContext(context));
        }
    };
    // The second thread is started directly, not through OnNewThread, because that would wait for
    // it and the two loops would run one after the other.
    HANDLE thread = CreateThread(nullptr, 0, RunWork, &work, 0, nullptr);
    work();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(platform::OwnedMutexCount(), 0);
    // A context current on one thread is not another thread's to delete.
    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    auto remove = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(Driver("DrvDeleteContext"));
    // Handle 7 is the context just bound: two threads made three each, which used up 1 to 6.
    // Changing the loop count changes this number.
    OnNewThread([&] { EXPECT_FALSE(remove(7)); });
    EXPECT_TRUE(gl.wglDeleteContext(context));

    // The window has to go before the counts are compared, since they were taken before it had a
    // pixel format.
    ReleaseDC(window, dc);
    DestroyWindow(window);
    // Tells TearDown that the window and its device context are already gone.
    window = nullptr;
    // The thread attaches above dropped the format list that was in the baseline, so it is built
    // again before counting.
    Describe(1, 0, nullptr);
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), surfaces);
}

TEST_F(ContextExports, PixelFormatsFollowAModeChangeThatNoWindowHeard) {
    ASSERT_TRUE(platform::SetDisplayMode(640, 480, 16));
    PIXELFORMATDESCRIPTOR d = {};
    ASSERT_GT(Describe(1, sizeof d, &d), 0);
    EXPECT_EQ(d.cColorBits, 16);
    // No GL window is alive to see the change.
    ASSERT_TRUE(platform::SetDisplayMode(640, 480, 32));
    // No thread is started between the mode change and this call, unlike in
    // FormatsFollowTheDisplayMode, so Describe itself has to notice that its list belongs to
    // another mode.
    ASSERT_GT(Describe(1, sizeof d, &d), 0);
    EXPECT_EQ(d.cColorBits, 32);
}

TEST_F(ContextExports, SmallExports) {
    auto validate = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(Driver("DrvValidateVersion"));
    auto copy = reinterpret_cast<BOOL(WINAPI*)(DHGLRC, DHGLRC, UINT)>(Driver("DrvCopyContext"));
    auto realize = reinterpret_cast<BOOL(WINAPI*)(HDC, int, BOOL)>(Driver("DrvRealizeLayerPalette"));
    auto release = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(Driver("DrvReleaseContext"));
    auto share = reinterpret_cast<BOOL(WINAPI*)(DHGLRC, DHGLRC)>(Driver("DrvShareLists"));
    ASSERT_TRUE(validate && copy && realize && release && share);
    EXPECT_TRUE(validate(1));
    EXPECT_FALSE(validate(2));
    // No context has been created in this test, so neither handle names one.
    EXPECT_FALSE(copy(1, 2, 0xFFFFFFFF));
    // The window has no pixel format at this point; realizing succeeds without one, while the
    // metafile device below is refused.
    EXPECT_TRUE(realize(dc, 1, TRUE));
    EXPECT_FALSE(realize(platform::CreateMetafileDC(), 1, TRUE));
    EXPECT_TRUE(release(5));  // nothing current on this thread
    EXPECT_FALSE(share(0, 1));
    EXPECT_FALSE(share(1, 1));
}

}  // namespace

namespace {

TEST_F(ContextExports, BindingReleasingAndSharing) {
    SetFirstDoubleBuffered();
    auto create = reinterpret_cast<DHGLRC(WINAPI*)(HDC)>(Driver("DrvCreateContext"));
    auto setContext =
        reinterpret_cast<const DispatchBlock*(WINAPI*)(HDC, DHGLRC, PFN_SETPROCTABLE)>(Driver("DrvSetContext"));
    auto release = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(Driver("DrvReleaseContext"));
    auto share = reinterpret_cast<BOOL(WINAPI*)(DHGLRC, DHGLRC)>(Driver("DrvShareLists"));
    auto remove = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(Driver("DrvDeleteContext"));
    // The test works with the raw handles 1 and 2, so these must be the first creations in this
    // instance of the driver.
    const DHGLRC first = create(dc), second = create(dc);
    ASSERT_EQ(first, 1u);
    ASSERT_EQ(second, 2u);

    const DispatchBlock* block = setContext(dc, first, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Count, 336u);
    // Binding the same context to the same device again only hands the block back.
    EXPECT_EQ(setContext(dc, first, nullptr), block);
    // Bound on this thread, it cannot be bound on another.
    OnNewThread([&] { EXPECT_EQ(setContext(dc, first, nullptr), nullptr); });

    EXPECT_TRUE(share(first, second));
    // One valid handle is not enough: 77 was not given out, and the sharing is refused.
    EXPECT_FALSE(share(first, 77));

    EXPECT_TRUE(release(first));
    // After the release the thread is back on the default context's null table.
    const DispatchBlock* defaultBlock = setContext(dc, 0, nullptr);
    // Handle 0 is not an error here. It gives back a usable table, which must be a different one
    // from the released context's.
    ASSERT_NE(defaultBlock, nullptr);
    EXPECT_NE(defaultBlock, block);
    // The entry is called through its slot with no context bound, and must still return 0 instead
    // of reaching for one.
    auto getError = reinterpret_cast<GLenum(STDCALL*)()>(defaultBlock->Slots[SlotGetError]);
    EXPECT_EQ(getError(), 0u);

    EXPECT_TRUE(remove(first));
    EXPECT_TRUE(remove(second));
}

}  // namespace

namespace {

// Reads thread-local slot 0 directly, so it works only while the driver keeps its context pointer
// in that slot. The result belongs to the calling thread; another thread's context cannot be read
// this way.
const GLContext* ThreadContext() { return static_cast<const GLContext*>(TlsGetValue(0)); }

TEST_F(ContextExports, FocusFollowsTheWindowIntoTheContext) {
    SetFirstDoubleBuffered();
    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    HWND other = CreateWindowExA(0, "Other", "o", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // The bit must be set while another window has the focus and clear while this one has it.
    const uint32_t inactive = 0x4000000;
    platform::SetFocusWindow(window);
    // Read straight after the focus call with no message pump in between: a window of the calling
    // thread has to be told before SetFocusWindow returns.
    EXPECT_EQ(ThreadContext()->Hw.ModeWordCopy & inactive, 0u);
    platform::SetFocusWindow(other);
    EXPECT_EQ(ThreadContext()->Hw.ModeWordCopy & inactive, inactive);
    platform::SetFocusWindow(window);
    EXPECT_EQ(ThreadContext()->Hw.ModeWordCopy & inactive, 0u);

    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    DestroyWindow(other);
    EXPECT_TRUE(gl.wglDeleteContext(context));
}

}  // namespace

namespace {

const uint32_t ModeUnusableBit = 0x8000000;

// A second GL window, owned by a thread of its own that keeps its context
// current and answers its messages until told to stop.
struct SecondWindow {
    // Borrowed from the fixture, which therefore has to outlive the thread.
    FrontLibrary* gl;
    // The thread moves it from 0 to 1 and the test moves it from 1 to 2; neither side steps it
    // back.
    std::atomic<int> phase{0};  // 0 starting, 1 ready, 2 stop
    // The thread stores samples and the test stores 0 to mean "not sampled yet", so the real mode
    // word must be nonzero for SettledModeWord to finish.
    std::atomic<uint32_t> modeWord{0};
    HANDLE thread = nullptr;

    // The window is created on this thread because Windows delivers a window's messages to the
    // thread that created it.
    static DWORD WINAPI Run(LPVOID self) {
        auto* s = static_cast<SecondWindow*>(self);
        HWND window = CreateWindowExA(0, "Second", "b", WS_VISIBLE, 400, 0, 200, 150, nullptr, nullptr, nullptr, nullptr);
        HDC dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = {};
        want.nSize = sizeof want;
        want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        want.cColorBits = 16;
        s->gl->wglSetPixelFormat(dc, s->gl->wglChoosePixelFormat(dc, &want), &want);
        HGLRC context = s->gl->wglCreateContext(dc);
        s->gl->wglMakeCurrent(dc, context);
        // Set only after the bind, so once Start returns the context is in place and the mode word
        // can be sampled.
        s->phase = 1;
        while (s->phase != 2) {
            // Pumping comes before sampling, so each sample reflects the messages that were
            // waiting when its round began.
            platform::PumpMessages();
            // The context pointer is thread-local, so this thread has to copy the word out for the
            // test to see it.
            s->modeWord = static_cast<const GLContext*>(TlsGetValue(0))->Hw.ModeWordCopy;
            Sleep(1);
        }
        s->gl->wglMakeCurrent(nullptr, nullptr);
        s->gl->wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        return 0;
    }
    // Returns once the context is bound, so a mode change made afterwards finds a second GL
    // window.
    void Start() {
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        while (phase != 1) Sleep(1);
    }
    // Clears the sample and waits for a fresh one, three times over. The first may come from a
    // round that pumped just before the message was queued; the second follows a complete pump
    // after it, and the third is a margin.
    uint32_t SettledModeWord() {
        // Two rounds of the loop: the queued message has been handled.
        for (int i = 0; i < 3; ++i) {
            modeWord = 0;
            while (modeWord == 0) Sleep(1);
        }
        return modeWord;
    }
    // Must be called before the object goes out of scope, because the thread works on its members
    // through `this`. The wait also covers the deletion of its context and window.
    void Stop() {
        phase = 2;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
};

TEST_F(ContextExports, DisplayModesThatCannotBeDrawnMarkEveryGLWindow) {
    SetFirstDoubleBuffered();
    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    SecondWindow second{&gl};
    second.Start();

    // Unusable and usable modes alternate, so the bit has to be set, cleared, set and cleared
    // again. The third is refused for its size, since 16 bits is accepted at 1024x768.
    const struct {
        int Width, Height, Bits;
        bool Unusable;
    } modes[] = {{1024, 768, 8, true}, {1024, 768, 16, false}, {1600, 1024, 16, true}, {800, 600, 32, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << m.Width << "x" << m.Height << "x" << m.Bits);
        ASSERT_TRUE(platform::SetDisplayMode(m.Width, m.Height, m.Bits));
        const uint32_t expected = m.Unusable ? ModeUnusableBit : 0;
        // This thread's window is told during the mode change itself and can be read at once; the
        // other thread's gets a queued message, hence the settling below.
        EXPECT_EQ(ThreadContext()->Hw.ModeWordCopy & ModeUnusableBit, expected);
        EXPECT_EQ(second.SettledModeWord() & ModeUnusableBit, expected);
    }
    second.Stop();
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(gl.wglDeleteContext(context));
    // Puts a drawable mode back, because the mode outlasts the fixture.
    platform::SetDisplayMode(1024, 768, 16);
}

}  // namespace

namespace {

typedef const DispatchBlock*(WINAPI* SetContextProc)(HDC, DHGLRC, PFN_SETPROCTABLE);
typedef DHGLRC(WINAPI* CreateProc)(HDC);
typedef BOOL(WINAPI* HandleProc)(DHGLRC);

// Steps back from the Dispatch member to the GLContext that contains it. The argument must point
// at the table inside a context; a null pointer or a copied table would give a meaningless
// address.
GLContext* ContextOfBlock(const void* block) {
    return reinterpret_cast<GLContext*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        offsetof(GLContext, Dispatch));
}

// The driver's exports, as a program that talks to them directly reaches them.
struct ContextBinding : ContextExports {
    void SetUp() override {
        // Must run first: setting the pixel format below uses the library and device context that
        // it provides.
        ContextExports::SetUp();
        SetFirstDoubleBuffered();
        create = reinterpret_cast<CreateProc>(Driver("DrvCreateContext"));
        setContext = reinterpret_cast<SetContextProc>(Driver("DrvSetContext"));
        release = reinterpret_cast<HandleProc>(Driver("DrvReleaseContext"));
        remove = reinterpret_cast<HandleProc>(Driver("DrvDeleteContext"));
        ASSERT_TRUE(create && setContext && release && remove);
    }
    CreateProc create = nullptr;
    SetContextProc setContext = nullptr;
    HandleProc release = nullptr, remove = nullptr;
};

TEST_F(ContextBinding, ARefusedMakeCurrentLeavesNothingForTheNextPixelFormat) {
    ASSERT_GT(Describe(1, 0, nullptr), 0);
    // The fixture's window already has its pixel format here and keeps it to the end, so the final
    // counts compare only what this test adds.
    const int blocks = platform::LiveGlobalBlocks();
    const int surfaces = platform::LiveDirectDrawSurfaces();
    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    HWND bare = CreateWindowExA(0, "Scene", "bare", WS_VISIBLE, 340, 0, 200, 150, nullptr, nullptr, nullptr, nullptr);
    HDC bareDc = GetDC(bare);
    // Remembered so that the test can tell when setting the pixel format has replaced the window
    // procedure.
    const LONG ownProc = GetWindowLongA(bare, GWL_WNDPROC);
    HDC memory = CreateCompatibleDC(dc);
    // No pixel format, and a memory DC the context cannot draw to.
    EXPECT_FALSE(gl.wglMakeCurrent(bareDc, context));
    EXPECT_FALSE(gl.wglMakeCurrent(memory, context));

    // The bare window then gets a format with depth: its drawable is built for it.
    PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
    const int format = gl.wglChoosePixelFormat(bareDc, &want);
    PIXELFORMATDESCRIPTOR described = {};
    ASSERT_GT(Describe(format, sizeof described, &described), 0);
    ASSERT_EQ(described.cDepthBits, 16);
    ASSERT_TRUE(gl.wglSetPixelFormat(bareDc, format, &want));
    EXPECT_NE(GetWindowLongA(bare, GWL_WNDPROC), ownProc) << "the window is subclassed";
    HGLRC deep = gl.wglCreateContext(bareDc);
    ASSERT_TRUE(gl.wglMakeCurrent(bareDc, deep));
    // Goes from the table the front library holds, through the context around it, to the drawable
    // it is bound to.
    const DrawableRecord* drawable = ContextOfBlock(platform::FrontLibraryContextTable())->Services.WglRecord->Drawable;
    ASSERT_NE(drawable, nullptr);
    // A drawable left over from the refused bind, when the window had no format, would fail this
    // check or the depth check after it.
    EXPECT_EQ(drawable->PixelFormat, format);
    EXPECT_EQ(drawable->Buffers.Visual->HasDepth, 1);
    EXPECT_EQ(drawable->Buffers.Visual->DoubleBuffered, 1);
    // With the depth test on, the triangle needs the depth buffer that the drawable was built
    // with.
    gl.glEnable(GL_DEPTH_TEST);
    gl.glBegin(GL_TRIANGLES);
    gl.glVertex3f(-0.5f, -0.5f, 0.0f);
    gl.glVertex3f(0.5f, -0.5f, 0.0f);
    gl.glVertex3f(0.0f, 0.5f, 0.0f);
    gl.glEnd();
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    EXPECT_TRUE(gl.wglSwapBuffers(bareDc));

    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(gl.wglDeleteContext(deep));
    EXPECT_TRUE(gl.wglDeleteContext(context));
    DeleteDC(memory);
    ReleaseDC(bare, bareDc);
    DestroyWindow(bare);
    // The bare window has been destroyed, so its drawable and surfaces must be gone along with
    // both contexts.
    EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), surfaces);
}

TEST_F(ContextBinding, ARebindWithoutAReleaseLeavesTheNewContextCurrentThroughADelete) {
    const DHGLRC first = create(dc), second = create(dc);
    const DispatchBlock* firstBlock = setContext(dc, first, nullptr);
    ASSERT_NE(firstBlock, nullptr);
    // Fetched while the first context is bound, and read before that context is removed.
    WglContextRecord* firstRecord = ContextOfBlock(firstBlock)->Services.WglRecord;
    // There is no DrvReleaseContext in between, so this call has to detach the first context
    // itself: its Current flag drops to 0 and its drawable pointer is cleared.
    const DispatchBlock* secondBlock = setContext(dc, second, nullptr);
    ASSERT_NE(secondBlock, nullptr);
    GLContext* secondGc = ContextOfBlock(secondBlock);
    EXPECT_EQ(firstRecord->Current, 0u);
    EXPECT_EQ(firstRecord->Drawable, nullptr);

    EXPECT_TRUE(remove(first));
    // Deleting the context that was bound earlier must not clear the thread's pointer to the one
    // bound now.
    EXPECT_EQ(ThreadContext(), secondGc);
    EXPECT_EQ(secondGc->Services.WglRecord->Current, 1u);
    // Its entries still run on it.
    auto clearColor = reinterpret_cast<void(STDCALL*)(GLclampf, GLclampf, GLclampf, GLclampf)>(
        secondBlock->Slots[SlotClearColor]);
    auto clear = reinterpret_cast<void(STDCALL*)(GLbitfield)>(secondBlock->Slots[SlotClear]);
    clearColor(0.0f, 1.0f, 0.0f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    // Index 1 is green, the one colour channel set to 1.0, which shows that the call landed in the
    // second context's state.
    EXPECT_EQ(secondGc->Attrib.Color.ClearColor[1], 1.0f);
    EXPECT_TRUE(remove(second));
    // The context has just been deleted, so its address is compared here but not followed.
    EXPECT_NE(ThreadContext(), secondGc);
}

TEST_F(ContextBinding, TheNullHandleNeverTouchesALiveContextsBlock) {
    const DHGLRC handle = create(dc);
    const DispatchBlock* block = setContext(dc, handle, nullptr);
    ASSERT_NE(block, nullptr);
    GLContext* gc = ContextOfBlock(block);
    // A full copy of the table, so the later comparisons catch any slot that the null handle
    // overwrote.
    const DispatchBlock live = *block;
    const DispatchBlock* defaultBlock = setContext(dc, 0, nullptr);
    ASSERT_NE(defaultBlock, nullptr);
    EXPECT_NE(defaultBlock, block);
    EXPECT_EQ(memcmp(block, &live, sizeof live), 0);
    EXPECT_NE(ThreadContext(), gc) << "nothing is current after the null handle";
    EXPECT_EQ(gc->Services.WglRecord->Current, 0u);
    // Bound again, the context hands out its own entries.
    EXPECT_EQ(setContext(dc, handle, nullptr), block);
    // Binding again must restore neither more nor less than the first bind gave: the same block
    // with the same bytes.
    EXPECT_EQ(memcmp(block, &live, sizeof live), 0);
    EXPECT_EQ(ThreadContext(), gc);
    EXPECT_TRUE(release(handle));
    EXPECT_TRUE(remove(handle));
}

// The thread returns without DrvReleaseContext, once idle and once between glBegin and glEnd, so
// the release has to happen as the thread detaches.
TEST_F(ContextBinding, AThreadThatEndsWithAContextCurrentReleasesIt) {
    const struct {
        const char* Name;
        bool InsidePrimitive;
    } cases[] = {{"bound", false}, {"inside glBegin", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DHGLRC handle = create(dc);
        // Both pointers are filled in on the new thread and read after it has ended. OnNewThread
        // waits for it, so no further locking is needed.
        WglContextRecord* record = nullptr;
        const DrawableRecord* drawable = nullptr;
        OnNewThread([&] {
            const DispatchBlock* block = setContext(dc, handle, nullptr);
            ASSERT_NE(block, nullptr);
            record = ContextOfBlock(block)->Services.WglRecord;
            drawable = record->Drawable;
            if (c.InsidePrimitive) reinterpret_cast<void(STDCALL*)(GLenum)>(block->Slots[SlotBegin])(GL_TRIANGLES);
        });
        // An ASSERT inside the lambda ends only the lambda, so this check stops the test before it
        // reads through a null record.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Current, 0u);
        // All bits set is the value the record holds when no thread owns the context.
        EXPECT_EQ(record->OwnerThread, 0xFFFFFFFFu);
        // Another thread may bind it now, and delete it.
        OnNewThread([&] {
            EXPECT_NE(setContext(dc, handle, nullptr), nullptr);
            EXPECT_TRUE(release(handle));
        });
        EXPECT_TRUE(remove(handle));
        // The drawable is read after its context is deleted, while the window still exists; no use
        // of it may remain counted.
        EXPECT_EQ(drawable->UseCount, 0);
    }
}

TEST_F(ContextBinding, ASecondContextOnTheWindowLeavesSwapsToTheBoundOne) {
    HGLRC context = gl.wglCreateContext(dc);
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    // A loader thread's context: made on the same window, sharing lists, never bound here.
    HGLRC loader = gl.wglCreateContext(dc);
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(gl.wglShareLists(context, loader));
    gl.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(gl.wglSwapBuffers(dc));
    // The window's corner is at the screen's origin, so pixel (10, 10) lies inside it. Red and
    // blue at 1.0 must read back as FF each.
    EXPECT_EQ(platform::ReadScreen().At(10, 10), 0xFF00FFu);
    // A mode change is told to the bound context, not to the other one.
    ASSERT_TRUE(platform::SetDisplayMode(800, 600, 16));
    // A different colour from the first frame, so a magenta pixel left on the screen cannot pass
    // for a successful swap.
    gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(gl.wglSwapBuffers(dc));
    EXPECT_EQ(platform::ReadScreen().At(10, 10), 0x00FF00u);
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(gl.wglDeleteContext(loader));
    EXPECT_TRUE(gl.wglDeleteContext(context));
}

}  // namespace
