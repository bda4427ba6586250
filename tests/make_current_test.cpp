// A chip context made current on a window through the front library, as an
// application does it: what the first make-current sets up, what a second
// one keeps, wglLockBuffers, and a clear that reaches the screen at swap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "chip/access_lock.h"
#include "chip/helvar_regs.h"
#include "chip_context_harness.h"
#include "context/nop_proc.h"
#include "frame/drawable_list.h"
#include "frame/wgl_records.h"
#include "texture/pixel_span.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "top_down_dib.h"
#include "raster/lines.h"
#include "raster/points.h"
#include "tests/chip_commands.h"
#include "tests/scene_window.h"
#include "tests/shared_record_stand_ins.h"

namespace {

// The window covers screen columns 40 to 359 and rows 30 to 269, which also fits the 640 by 480
// mode that one test switches to.
const int WindowX = 40, WindowY = 30, WindowWidth = 320, WindowHeight = 240;
// The whole viewport, counter-clockwise.
const float Corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

// Entry points resolved at run time from the opengl32 module, so that calls through `gl` take an
// application's route. The memory device context tests further down call the gl functions directly
// instead.
struct FrontLibrary {
    HMODULE module = nullptr;
// The same export list is expanded once for the members and once in Load, so an entry added to the
// list is both declared and looked up.
#define PONTREL_WGL_MEMBER(ret, name, params) name##Proc name = nullptr;
    OPENGL32_WGL_EXPORTS(PONTREL_WGL_MEMBER)
#undef PONTREL_WGL_MEMBER
    void(WINAPI* glClearColor)(GLclampf, GLclampf, GLclampf, GLclampf) = nullptr;
    void(WINAPI* glClear)(GLbitfield) = nullptr;
    GLenum(WINAPI* glGetError)() = nullptr;
    void(WINAPI* glDrawBuffer)(GLenum) = nullptr;
    void(WINAPI* glColor3f)(GLfloat, GLfloat, GLfloat) = nullptr;
    void(WINAPI* glBegin)(GLenum) = nullptr;
    void(WINAPI* glEnd)() = nullptr;
    void(WINAPI* glVertex2f)(GLfloat, GLfloat) = nullptr;
    void(WINAPI* glEnable)(GLenum) = nullptr;
    void(WINAPI* glFinish)() = nullptr;

    // False means the module did not load or one of the entries named in the return expression is
    // missing. A gl function added to the struct needs its own lookup and its own term there.
    bool Load() {
        module = LoadLibraryA("opengl32");
        if (!module) return false;
#define PONTREL_WGL_LOAD(ret, name, params) name = reinterpret_cast<name##Proc>(GetProcAddress(module, #name));
        OPENGL32_WGL_EXPORTS(PONTREL_WGL_LOAD)
#undef PONTREL_WGL_LOAD
        glClearColor = reinterpret_cast<decltype(glClearColor)>(GetProcAddress(module, "glClearColor"));
        glClear = reinterpret_cast<decltype(glClear)>(GetProcAddress(module, "glClear"));
        glGetError = reinterpret_cast<decltype(glGetError)>(GetProcAddress(module, "glGetError"));
        glDrawBuffer = reinterpret_cast<decltype(glDrawBuffer)>(GetProcAddress(module, "glDrawBuffer"));
        glColor3f = reinterpret_cast<decltype(glColor3f)>(GetProcAddress(module, "glColor3f"));
        glBegin = reinterpret_cast<decltype(glBegin)>(GetProcAddress(module, "glBegin"));
        glEnd = reinterpret_cast<decltype(glEnd)>(GetProcAddress(module, "glEnd"));
        glVertex2f = reinterpret_cast<decltype(glVertex2f)>(GetProcAddress(module, "glVertex2f"));
        glEnable = reinterpret_cast<decltype(glEnable)>(GetProcAddress(module, "glEnable"));
        glFinish = reinterpret_cast<decltype(glFinish)>(GetProcAddress(module, "glFinish"));
        return wglCreateContext && glClearColor && glClear && glGetError && glDrawBuffer && glColor3f && glBegin &&
               glEnd && glVertex2f && glEnable && glFinish;
    }
};

// Screen pixels that differ from the window shown in one colour on black.
int PixelsOtherThanTheWindowIn(uint32_t color) {
    // One snapshot serves the whole comparison, so all pixels are judged from the same moment.
    const platform::ScreenImage screen = platform::ReadScreen();
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            // The right and bottom edges are exclusive. Pixels outside must be black, so a picture
            // drawn at the wrong place is counted twice over: for what it misses and for what it
            // covers.
            const bool inside = x >= WindowX && x < WindowX + WindowWidth && y >= WindowY && y < WindowY + WindowHeight;
            if (screen.At(x, y) != (inside ? color : 0u)) ++wrong;
        }
    return wrong;
}

// The context behind the block the driver's make-current handed out.
GLContext* CurrentGc() {
    // The table handed to the front library is the Dispatch member inside the GLContext, not a
    // separate allocation, so stepping back by that member's offset gives the context. With no
    // table installed the result is null.
    const void* block = platform::FrontLibraryContextTable();
    if (!block) return nullptr;
    return reinterpret_cast<GLContext*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        offsetof(GLContext, Dispatch));
}

class MakeCurrent : public ::testing::Test, protected SceneWindow<FrontLibrary> {
protected:
    void SetUp() override { OpenScene(WindowX, WindowY, WindowWidth, WindowHeight); }
    void TearDown() override { CloseScene(); }
    // A window the same size as the scene's but at another place. The caller destroys it.
    HWND Window(int x, int y) {
        return CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, x, y, WindowWidth, WindowHeight, nullptr, nullptr,
                               nullptr, nullptr);
    }
    // Creates a context and binds it to the scene's device context, returning null if either step
    // fails. The handle stays in `context`; a test that deletes the context itself sets it back to
    // null so that it is not left dangling.
    GLContext* Current() {
        context = gl.wglCreateContext(dc);
        if (!context || !gl.wglMakeCurrent(dc, context)) return nullptr;
        return CurrentGc();
    }
    // Read afresh from the shared record on each call, so calls before and after a lock can be
    // compared.
    uint32_t LockWord() { return static_cast<SharedHwRecord*>(platform::DisplayDriverSharedRecord())->LockWord; }
    // A red triangle over the window's middle, on a black clear.
    void DrawRedTriangle() {
        // With the default matrices the vertices are already clip coordinates. In the 320 by 240
        // window the base runs from x 80 to 240 and the apex is at 160; halfway up, the triangle
        // spans 120 to 200, so the middle pixel lies well inside. It draws to whichever buffer is
        // selected and does not flush, which leaves that to the caller.
        gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glColor3f(1.0f, 0.0f, 0.0f);
        gl.glBegin(GL_TRIANGLES);
        gl.glVertex2f(-0.5f, -0.5f);
        gl.glVertex2f(0.5f, -0.5f);
        gl.glVertex2f(0.0f, 0.5f);
        gl.glEnd();
    }
    // The screen pixel at the window's middle.
    static uint32_t Middle() {
        // Screen position (200, 150): 40 + 320 / 2 and 30 + 240 / 2.
        return platform::ReadScreen().At(WindowX + WindowWidth / 2, WindowY + WindowHeight / 2);
    }
};

TEST_F(MakeCurrent, FirstMakeCurrentGivesTheChipIdentityViewportAndScissor) {
    GLContext* gc = Current();
    ASSERT_NE(gc, nullptr);
    EXPECT_STREQ(gc->IdentityStrings[0], "Orvane");
    EXPECT_STREQ(gc->IdentityStrings[1], "Helvar");
    // rfind with a start of 0 can match only at the beginning, so this is a prefix test: the
    // version must start with "1.1 " and the rest is free.
    EXPECT_EQ(std::string(gc->IdentityStrings[2]).rfind("1.1 ", 0), 0u);
    // The comparison is exact, including the order of the names and the space after the last one.
    EXPECT_STREQ(gc->IdentityStrings[3],
                 "GL_EXT_abgr GL_EXT_bgra GL_EXT_compiled_vertex_array GL_EXT_packed_pixels GL_EXT_paletted_texture "
                 "GL_EXT_shared_texture_palette GL_EXT_vertex_array GL_ORVANE_qarn GL_SGI_cull_vertex "
                 "GL_SGI_index_array_formats GL_SGI_index_func GL_SGI_index_material GL_SGI_index_texture "
                 "GL_WIN_swap_hint ");
    // OpenGL sets the viewport and scissor to the drawable's size when a context is first made
    // current, so both must equal the window without any glViewport call.
    const int32_t* viewport = gc->Attrib.Viewport.ViewportRect;
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], WindowWidth);
    EXPECT_EQ(viewport[3], WindowHeight);
    const ScissorRect& s = gc->Attrib.Scissor;
    EXPECT_EQ(s.X, 0);
    EXPECT_EQ(s.Y, 0);
    EXPECT_EQ(s.Width, WindowWidth);
    EXPECT_EQ(s.Height, WindowHeight);
    EXPECT_EQ(gc->MakeCurrentState, 3u);
    EXPECT_EQ(gc->Hw.ApertureBase, platform::ChipApertureBase());
    // The port is held as a 32-bit value: the low half of the aperture's address plus a fixed
    // offset.
    EXPECT_EQ(gc->Hw.CommandPort, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gc->Hw.ApertureBase)) + 0x1010000);
    EXPECT_EQ(gc->Hw.HwDirty1, 0xdf);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MakeCurrent, FirstMakeCurrentTalksThroughTheDeviceContextItIsGiven) {
    context = gl.wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    // The device context of the creation is gone by the time the context is bound.
    ReleaseDC(window, dc);
    dc = GetDC(window);
    // Drops the calls made while the context was created, so that the loop below sees only those
    // of the make-current.
    platform::ClearDisplayEscapeCalls();
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    GLContext* gc = CurrentGc();
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->Hw.ApertureBase, platform::ChipApertureBase()) << "the chip is reached";
    // Sub-function 100 is counted as the aperture request, and one bind must issue it exactly
    // once.
    int apertureCalls = 0;
    for (const auto& call : platform::DisplayEscapeCalls()) {
        EXPECT_EQ(call.dc, dc) << call.subFunction;
        if (call.subFunction == 100) ++apertureCalls;
    }
    EXPECT_EQ(apertureCalls, 1);
}

TEST_F(MakeCurrent, AgpRateFollowsTheModeWordInBridgeAndChip) {
    // Both registers start at 0x303, with both rate bits and bit 9 set. The default must clear
    // bits 0 and 9, giving 0x102; "1X" must clear bits 1 and 9, giving 0x101. Bit 8 stays set in
    // both.
    struct Case {
        const char* setting;  // the "AGP" display setting, or none
        uint32_t expected;    // both registers: rate bit set, the other rate bit and bit 9 clear
    } cases[] = {{nullptr, 0x102}, {"1X", 0x101}};
    for (const Case& c : cases) {
        platform::RegistryClear();
        // The key exists in both cases, so the default case covers a missing value rather than a
        // missing key.
        platform::RegistryCreateKey(HKEY_CURRENT_CONFIG, "Display\\Settings");
        if (c.setting) platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "AGP", c.setting);
        platform::SetBridgeConfigRegister(0xA8, 0x303);
        platform::SetChipRegister(ChipAgpSetupReg, 0x303);
        // This register must end with the value it began with, yet be written as zero in between.
        // Only the access log can show the zero, hence the search below.
        platform::SetChipRegister(ChipAgpSaveReg, 0x1234);
        platform::ClearChipLogs();
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(platform::BridgeConfigRegister(0xA8), c.expected) << (c.setting ? c.setting : "default");
        EXPECT_EQ(platform::ChipRegister(ChipAgpSetupReg), c.expected);
        EXPECT_EQ(platform::ChipRegister(ChipAgpSaveReg), 0x1234u);
        bool zeroed = false;
        for (const auto& access : platform::ChipRegisterLog())
            if (access.write && access.offset == ChipAgpSaveReg && access.value == 0) zeroed = true;
        EXPECT_TRUE(zeroed);
        // The rate is programmed only at a context's first make-current, so each case needs a new
        // context. This one is unbound before it is deleted.
        gl.wglMakeCurrent(nullptr, nullptr);
        gl.wglDeleteContext(context);
        context = nullptr;
    }
}

TEST_F(MakeCurrent, ASecondMakeCurrentKeepsStateButReinstallsDispatchAndMarksTheChip) {
    GLContext* gc = Current();
    ASSERT_NE(gc, nullptr);
    gl.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    HWND other = Window(200, 100);
    HDC otherDc = GetDC(other);
    PIXELFORMATDESCRIPTOR pfd = {};
    // A context can be bound only to a device context with a matching pixel format, so the second
    // window takes the format of the first.
    ASSERT_TRUE(gl.wglSetPixelFormat(otherDc, GetPixelFormat(dc), &pfd));
    // The slot is saved and then emptied, and the dirty mask zeroed, so that correct values
    // afterwards can only come from the second make-current. The clear colour is left alone to
    // show that state survives.
    const DispatchProc clear = gc->Dispatch.Slots[SlotClear];
    gc->Dispatch.Slots[SlotClear] = nullptr;
    gc->Hw.HwDirty1 = 0;
    platform::ClearChipLogs();
    ASSERT_TRUE(gl.wglMakeCurrent(otherDc, context));
    EXPECT_EQ(CurrentGc(), gc);
    EXPECT_EQ(gc->Attrib.Color.ClearColor[0], 0.25f);
    EXPECT_EQ(gc->Attrib.Color.ClearColor[2], 0.75f);
    EXPECT_EQ(gc->Dispatch.Slots[SlotClear], clear);
    EXPECT_EQ(gc->Hw.HwDirty1, 0xdf);
    EXPECT_TRUE(platform::IoPortLog().empty()) << "the AGP rate is programmed once";
    // The context is released from the second window before that window's device context and the
    // window itself go away.
    gl.wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(other, otherDc);
    DestroyWindow(other);
}

TEST_F(MakeCurrent, ClearAndSwapShowTheColourAtTheWindowsPlace) {
    ASSERT_NE(Current(), nullptr);
    gl.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    // Full red and blue without green is 0xFF00FF. The whole screen is compared, so the swap must
    // fill the window exactly and touch nothing around it.
    EXPECT_EQ(PixelsOtherThanTheWindowIn(0xFF00FFu), 0);
}

// A chip that consumes its FIFO slowly: the words of a triangle are still
// queued when the drawing calls return.
TEST_F(MakeCurrent, GlFinishReturnsOnlyOnceTheChipHasDrawnEverythingSent) {
    ASSERT_NE(Current(), nullptr);
    // Drawing to the front buffer makes the triangle visible without a swap, so glFinish is the
    // only call that can have waited for the chip.
    gl.glDrawBuffer(GL_FRONT);
    platform::SetChipDrainRate(4);
    DrawRedTriangle();
    gl.glFinish();
    // Read straight after glFinish: had it returned while words were still queued, the chip would
    // not yet be idle.
    EXPECT_EQ(platform::ChipRegister(ChipStatusRegister), ChipStatusIdleBits);
    EXPECT_EQ(Middle(), 0xFF0000u);
    // A software fallback would also give a red pixel, so the count proves that the chip did the
    // drawing.
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew the triangle";
    // The drain rate belongs to the simulated platform and not to the context, so it is set back
    // before the next test.
    platform::SetChipDrainRate(0);
}

TEST_F(MakeCurrent, APresentShowsEverythingTheChipWasSent) {
    ASSERT_NE(Current(), nullptr);
    platform::SetChipDrainRate(4);
    DrawRedTriangle();
    // There is no glFinish before this, so the swap itself must see to it that the queued triangle
    // is in the back buffer before it is shown.
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    EXPECT_EQ(Middle(), 0xFF0000u);
    EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew the triangle";
    platform::SetChipDrainRate(0);
}

// The display driver's record points outside its own mapping: the context
// draws everything in software and never writes a chip port.
TEST_F(MakeCurrent, ASharedRecordPointingOutsideItsMappingDrawsInSoftwareEndToEnd) {
    auto* record = static_cast<SharedHwRecord*>(platform::DisplayDriverSharedRecord());
    uint32_t* level = record->FifoLevelEstimate;
    // The pointer is replaced before the context exists, so creation and the first make-current
    // both meet the bad record. The old pointer is kept and put back at the end, since the record
    // is shared with the rest of the process.
    record->FifoLevelEstimate = RecordPointingOutsideItsMapping().FifoLevelEstimate;
    ASSERT_NE(Current(), nullptr);
    platform::ClearChipLogs();
    DrawRedTriangle();
    gl.glFinish();
    ASSERT_TRUE(gl.wglSwapBuffers(dc));
    EXPECT_EQ(Middle(), 0xFF0000u);
    // The log was cleared after the make-current, so this covers the clear, the triangle, the
    // finish and the swap.
    EXPECT_TRUE(platform::ChipPortStream().empty());
    EXPECT_EQ(LockWord(), 0u);
    record->FifoLevelEstimate = level;
}

TEST_F(MakeCurrent, WglLockBuffersOnBuffersNotYetHeldReturnsAndDestroyReleasesTheLock) {
    GLContext* gc = Current();
    ASSERT_NE(gc, nullptr);
    // These are extension functions, so they are not among the module's exports and are asked for
    // while the context is current.
    auto lock = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(gl.wglGetProcAddress("wglLockBuffers"));
    auto unlock = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(gl.wglGetProcAddress("wglUnlockBuffers"));
    // The driver's own handle of the context.
    const DHGLRC handle = static_cast<WglContextRecord*>(gc->Services.WglRecord)->Handle;
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(unlock, nullptr);
    // With no buffers marked as held, the first lock has to take the access lock itself rather
    // than find it already taken.
    gc->BufferControl.HeldLockMask = 0;
    // A lock that spins on its own word never comes back; the alarm ends
    // the process and fails the test.
    alarm(10);
    EXPECT_TRUE(lock(handle));
    EXPECT_NE(LockWord() & HwLockAccessBit, 0u);
    EXPECT_TRUE(unlock(handle));
    EXPECT_EQ(LockWord(), 0u);
    // Locked again and left so on purpose: the unbinding and deletion below must release it
    // without an unlock call.
    EXPECT_TRUE(lock(handle));
    // The alarm covers only the lock and unlock calls; cancelling it keeps it from ending the
    // process during later tests.
    alarm(0);
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    ASSERT_TRUE(gl.wglDeleteContext(context));
    context = nullptr;
    EXPECT_EQ(LockWord(), 0u) << "a destroyed context leaves the lock word clear";
}

// Surfaces made again by a display change while wglLockBuffers holds the
// buffers: drawing in the hold goes to the new surfaces, at the window's
// place, on the chip and in software, into either buffer.
TEST_F(MakeCurrent, SurfacesMadeAgainInsideAHoldAreDrawnAtTheWindow) {
    const struct {
        const char* Name;
        bool Software;  // a logic op keeps the triangles off the chip; GL_COPY leaves the picture
        bool Front;
        // The sizes alternate, so each case after the first really changes the mode. The window
        // lies wholly inside both.
        int ModeWidth, ModeHeight;
    } cases[] = {{"chip, back", false, false, 800, 600},
                 {"chip, front", false, true, 640, 480},
                 {"software, back", true, false, 800, 600},
                 {"software, front", true, true, 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        GLContext* gc = Current();
        ASSERT_NE(gc, nullptr);
        auto lock = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(gl.wglGetProcAddress("wglLockBuffers"));
        auto unlock = reinterpret_cast<BOOL(WINAPI*)(DHGLRC)>(gl.wglGetProcAddress("wglUnlockBuffers"));
        const DHGLRC handle = static_cast<WglContextRecord*>(gc->Services.WglRecord)->Handle;
        if (c.Front) gl.glDrawBuffer(GL_FRONT);
        if (c.Software) gl.glEnable(GL_COLOR_LOGIC_OP);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        // Finishes the clear on the old surfaces, so nothing of it is still pending when the mode
        // changes inside the hold.
        gl.glFinish();
        EXPECT_TRUE(lock(handle));
        ASSERT_TRUE(platform::SetDisplayMode(c.ModeWidth, c.ModeHeight, 16));
        gl.glColor3f(1.0f, 0.0f, 0.0f);
        gl.glBegin(GL_TRIANGLES);
        // Two triangles sharing the diagonal from corner 0 to corner 2 cover the window, both
        // counter-clockwise. A gap along the diagonal or at an edge would show as black pixels in
        // the count below.
        for (const float* v : {Corners[0], Corners[1], Corners[2], Corners[0], Corners[2], Corners[3]})
            gl.glVertex2f(v[0], v[1]);
        gl.glEnd();
        gl.glFinish();
        EXPECT_TRUE(unlock(handle));
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Front drawing is already on the screen; back drawing needs the swap, made after the hold
        // has ended.
        if (!c.Front) EXPECT_TRUE(gl.wglSwapBuffers(dc));
        EXPECT_EQ(PixelsOtherThanTheWindowIn(0xFF0000u), 0);
        ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
        ASSERT_TRUE(gl.wglDeleteContext(context));
        context = nullptr;
    }
}

// Declared here because the fixture below calls the driver's entry point itself, with no loader to
// do it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

// A chip context made current on a memory device context's drawable by the
// back-end itself (no pixel format offered reaches one through the front
// library).
class MemoryDCMakeCurrent : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override {
        // Process attach runs first, before the harness and the context are set up.
        ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
        OpenHarness();
        memory = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateTopDownDib(memory, 64, 32, &bits);
        previous = SelectObject(memory, bitmap);
        // Eight bits per channel in a 32-bit pixel, with red in the highest of the three colour
        // bytes.
        visual.RgbaMode = 1;
        visual.RedBits = visual.GreenBits = visual.BlueBits = 8;
        visual.RedMask = 0xFF0000, visual.GreenMask = 0xFF00, visual.BlueMask = 0xFF;
        visual.ColorBits = visual.IndexBits = 32;
        drawable = CreateDrawableRecord(memory, nullptr, &visual);
        ASSERT_NE(drawable, nullptr);
        drawable->UseCount = 1;  // as the bind holds it
        // The drawable is put in the record before the context is created.
        record.Drawable = drawable;
        gc = CreateGLContext(&services, &visual);
        ASSERT_NE(gc, nullptr);
    }
    // This also runs when an assertion stopped SetUp early, hence the null tests. The context goes
    // before the drawable it uses, and the bitmap is deselected before deletion because GDI does
    // not delete one that is still selected.
    void TearDown() override {
        if (gc) EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        // Clears the thread's pointer to the context just destroyed, which a test may have stored
        // there.
        TlsSetValue(slot, nullptr);
        if (drawable) ReleaseDrawableUse(drawable);
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        CloseHarness();
    }

    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    PixelModeRecord visual{};
    DrawableRecord* drawable = nullptr;
    GLContext* gc = nullptr;
};

// The buffers of a memory DC are the processor's alone: no chip buffer
// registers follow them, also after the buffers are refreshed.
TEST_F(MemoryDCMakeCurrent, TheBufferRefreshKeepsTheMemoryContextOverrides) {
    ASSERT_EQ(gc->EntryProcs.MakeCurrentProc(gc, 0), 1);
    const BufferControl& control = gc->BufferControl;
    EXPECT_TRUE(IsNopProc(control.BuffersMovedProc));
    EXPECT_TRUE(IsNopProc(control.AfterAccessProc));
    EXPECT_TRUE(IsNopProc(gc->Procs.WaitIdleProc));
    // The refresh is where chip procedures could be installed again, so the same three checks are
    // repeated after it.
    gc->EntryProcs.BuffersChangedProc(gc, &drawable->Buffers, BufferMaskFront, 64, 32);
    EXPECT_TRUE(IsNopProc(control.BuffersMovedProc));
    EXPECT_TRUE(IsNopProc(control.AfterAccessProc));
    EXPECT_TRUE(IsNopProc(gc->Procs.WaitIdleProc));
    EXPECT_EQ(gc->EntryProcs.LoseCurrentProc(gc), 1);
}

// A memory DC's points and lines are the processor's too: after its
// make-current the software pipeline's procedures draw them, wide and
// thin, and nothing reaches the chip.
TEST_F(MemoryDCMakeCurrent, PointsAndLinesDrawInSoftware) {
    ASSERT_EQ(gc->EntryProcs.MakeCurrentProc(gc, 0), 1);
    gc->EntryProcs.BuffersChangedProc(gc, &drawable->Buffers, BufferMaskFront, 64, 32);
    // The gl functions called directly below find their context through this thread slot, so it
    // must be set before the first of them.
    TlsSetValue(slot, gc);
    platform::RecordChipLogs(true);
    glViewport(0, 0, 64, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, so coordinates ending in .5 fall on pixel centres: the point at
    // (10.5, 20.5) is centred in column 10.
    glOrtho(0.0, 64.0, 0.0, 32.0, -1.0, 1.0);
    for (int size : {1, 3}) {
        platform::ClearChipLogs();
        glPointSize(float(size));
        glLineWidth(float(size));
        glBegin(GL_POINTS);
        glVertex2f(10.5f, 20.5f);
        glEnd();
        glBegin(GL_LINES);
        glVertex2f(20.5f, 5.5f);
        glVertex2f(50.5f, 5.5f);
        glEnd();
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(VertexCommandsSent(), 0u) << size;
        // Checked after drawing, when the procedures for the current size have been chosen. Points
        // use a separate procedure for size 3, while lines keep the same one for both widths.
        EXPECT_EQ(gc->Procs.RenderPointProc, size == 1 ? RenderPointOne : RenderPointWide) << size;
        EXPECT_EQ(gc->Procs.RenderLineProc, RenderLine) << size;
    }
    EXPECT_EQ(gc->EntryProcs.LoseCurrentProc(gc), 1);
}

// The pixel paths' colour range tables span the front buffer's channels,
// known only once the buffers are made; validation derives the pixel state.
TEST_F(MemoryDCMakeCurrent, ColourRangeTablesFollowTheFrontBufferOnceItExists) {
    ASSERT_EQ(gc->EntryProcs.MakeCurrentProc(gc, 0), 1);
    const PixelPath& path = gc->PixelPath;
    for (int c = 0; c < 3; ++c) {
        // A fatal check, because the next lines index the table.
        ASSERT_NE(path.ColorRangeTables[c], nullptr);
        // The front buffer has 8 bits per channel, so its range is 0 to 255 and an 8-bit index
        // maps to itself: 128 gives 128.0. The tolerance allows for float rounding.
        EXPECT_NEAR(path.ColorRangeTables[c][255], 255.0f, 1e-3f) << c;
        EXPECT_NEAR(path.ColorRangeTables[c][128], 128.0f, 1e-3f) << c;
    }
    EXPECT_EQ(gc->Procs.PixelPicker, PickPixelProcs);
    EXPECT_EQ(gc->EntryProcs.LoseCurrentProc(gc), 1);
}

}  // namespace
