// glClear and the colour clears over system-memory surfaces the tests own:
// the bytes each clear leaves, the order of its access bracket, and the
// checks and dispatch of glClear.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/buffer_set.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "raster/color_buffer.h"

// Runs glClear and individual clear procs against a hand-built context and compares memory pixel
// by pixel with values worked out in the tests. ClearTest makes the context current, Use lays both
// colour buffers over patterned vectors, and Pick lets each buffer choose its clear proc from the
// raster flags and write masks, so these have to be set before Pick. Clear values and the clip box
// can change afterwards. Hooks append to the shared Log, which shows the order of calls around an
// access. GlClearTest swaps the clear procs for recorders, so its tests see dispatch and error
// checks without pixels.
extern "C" void STDCALL glClear(GLbitfield mask);

namespace {

// A multiple of 4, so biased and plain window coordinates share their low two bits and pick the
// same dither cell.
constexpr int32_t Bias = 6144;
constexpr int32_t Width = 20, Height = 9;

// Ordered dither thresholds 0 to 15, indexed [y & 3][x & 3] with window coordinates. Every
// expected dithered pixel is worked out from this table.
constexpr int Matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

enum : uint32_t { Dither = 0x40, LogicOp = 0x80, Blend = 0x100, VisibleRects = 0x400000 };

// Tests compare the whole vector, so an extra, absent or reordered call fails just as a wrong one
// does.
std::vector<std::string> Log;
// What LogLock returns; 0 plays a surface that refuses the lock. SetUp puts it back to 1 for each
// test.
int32_t LockAnswer = 1;

int32_t LogLock(SurfaceBuffer*, BufferSet*) {
    Log.push_back("lock");
    return LockAnswer;
}
int32_t LogUnlock(SurfaceBuffer*, BufferSet*) {
    Log.push_back("unlock");
    return 1;
}
void LogFlush(GLContext*) { Log.push_back("flush"); }
void LogWaitIdle(GLContext*) { Log.push_back("wait"); }
void LogValidate(GLContext*) { Log.push_back("validate"); }
void LogMoved(GLContext*) { Log.push_back("moved"); }
void LogAfter(GLContext*) { Log.push_back("after"); }
// Flags are logged in decimal, so Dither (0x40) appears as "begin 64".
void LogBeginDirect(GLContext*, uint32_t flags, int32_t selector) {
    Log.push_back("begin " + std::to_string(flags) + " " + std::to_string(selector));
}
void LogEndDirect(GLContext*) { Log.push_back("end"); }
// Zeroes four floats. If a clear ran its fragments through blending, the result would be black
// instead of the clear colour.
void ZeroBlend(GLContext*, ColorBuffer*, Fragment*, float* out) { std::memset(out, 0, 16); }

// One pixel layout. An alpha mask of 0 in an RGB layout means the pixel has no alpha channel,
// which changes what the top byte of a 32-bit pixel should hold after a clear.
struct Visual {
    const char* name;
    bool index;
    uint32_t bits;
    uint32_t red, green, blue, alpha;
};
const Visual Rgb565{"565", false, 16, 0xF800, 0x07E0, 0x001F, 0};
const Visual Argb8888{"8888", false, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
const Visual Xrgb8888{"X888", false, 32, 0xFF0000, 0xFF00, 0xFF, 0};
const Visual Index8{"index 8", true, 8, 0, 0, 0, 0};

// A current context with a front (and back) colour buffer over memory.
class ClearTest : public ::testing::Test {
protected:
    void SetUp() override {
        // calloc leaves every field zero, so a hook or attribute not set below is null or 0. The
        // tests rely on this for the default clear colour of 0 and for ErrorCode starting at 0.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        set = static_cast<BufferSet*>(std::calloc(1, sizeof(BufferSet)));
        slot = TlsAlloc();
        // glClear takes no context argument, so the context sits in a TLS slot and this offset is
        // derived from the slot number at 4 bytes a slot. It has to be set before the first
        // glClear.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        TlsSetValue(slot, gc);
        gc->Constants.WindowBiasX = Bias;
        gc->Constants.WindowBiasY = Bias;
        gc->DrawableBuffers = set;
        gc->RenderMode = GL_RENDER;
        gc->Procs.FlushProc = LogFlush;
        gc->Procs.WaitIdleProc = LogWaitIdle;
        gc->Procs.ValidateProc = LogValidate;
        ColorBufferAttribs& color = gc->Attrib.Color;
        std::memset(color.ColorWriteMask, 1, 4);
        color.IndexWriteMask = 0xFFFFFFFFu;
        // Only the front buffer is drawn by default, which lets a test use the back buffer as a
        // witness for stray stores.
        color.DrawBuffer = GL_FRONT;
        // XOR takes effect only if the LogicOp flag is honoured. A clear that wrongly applied it
        // would then leave a mix of old and new bits.
        color.LogicOp = GL_XOR;
        SetClipBox(0, 0, Width, Height);
        Log.clear();
        LockAnswer = 1;
    }
    void TearDown() override {
        // The slot is emptied before the context is freed, so it does not hold a dangling pointer.
        TlsSetValue(slot, nullptr);
        TlsFree(slot);
        std::free(set);
        std::free(gc);
    }

    // Takes a box in plain window coordinates and stores biased edges, not a size. For 3, 2, 9, 5
    // the edges become 6147, 6146, 6156 and 6151, the last two being exclusive.
    void SetClipBox(int32_t x, int32_t y, int32_t width, int32_t height) {
        gc->ClipBox[0] = Bias + x;
        gc->ClipBox[1] = Bias + y;
        gc->ClipBox[2] = Bias + x + width;
        gc->ClipBox[3] = Bias + y + height;
    }
    // Both colour buffers of the visual, attached to memory surfaces whose
    // bytes follow a pattern.
    void Use(const Visual& visual, int32_t baseOffset = 0) {
        PixelModeRecord& v = gc->Visual;
        v = PixelModeRecord{};
        v.RgbaMode = !visual.index;
        v.IndexMode = visual.index;
        v.DoubleBuffered = 1;
        v.RedMask = visual.red;
        v.GreenMask = visual.green;
        v.BlueMask = visual.blue;
        v.AlphaMask = visual.alpha;
        v.ColorBits = v.IndexBits = visual.bits;
        BufferControl& control = gc->BufferControl;
        control.FrontColorBuffer = &gc->FrontBuffer;
        control.BackColorBuffer = &gc->BackBuffer;
        SurfaceBuffer* surfaces[2] = {&set->Front, &set->Back};
        ColorBuffer* buffers[2] = {&gc->FrontBuffer, &gc->BackBuffer};
        for (int i = 0; i < 2; ++i) {
            if (visual.index)
                InitIndexColorBuffer(buffers[i], gc);
            else
                InitSurfaceColorBuffer(buffers[i], gc);
            SurfaceBuffer& surface = *surfaces[i];
            InitMemoryBuffer(&surface, int32_t(visual.bits));
            // Read back after InitMemoryBuffer, because the vector size, the pitch and Element all
            // depend on it.
            elementSize = surface.ElementBytes;
            // The 8 spare bytes make room for a shifted base and leave bytes past the last pixel
            // where an overrun would show.
            memory[i].assign(size_t(Width) * Height * elementSize + 8, 0);
            // As 29 is odd, any 256 consecutive bytes are all different, so a pixel stored in the
            // wrong place is unlikely to go unseen. Adding i makes the two buffers differ.
            for (size_t b = 0; b < memory[i].size(); ++b) memory[i][b] = uint8_t(b * 29 + 7 + i);
            surface.Base = memory[i].data() + baseOffset;
            surface.Width = Width;
            surface.Height = Height;
            surface.Pitch = Width * elementSize;
            // Attaching comes last, when the surface already has its address, size and pitch.
            buffers[i]->Base.BufferAttachProc(&buffers[i]->Base, &surface, gc);
        }
        offset = baseOffset;
    }
    // Stores the flags first because the pick procs choose ColorClearProc from them. Call it after
    // Use and after setting the write masks, or the choice is made from old state.
    void Pick(uint32_t flags) {
        gc->Span.RasterModeFlags = flags;
        gc->FrontBuffer.ColorPickStoreProc(gc, &gc->FrontBuffer);
        gc->BackBuffer.ColorPickStoreProc(gc, &gc->BackBuffer);
    }
    // Reads one pixel by memcpy, which works at odd addresses too. The bytes land in the low end
    // of the value on this little-endian platform. In 5:6:5, x 3, y 1 is read from byte (20 + 3) *
    // 2 = 46 past the offset.
    uint32_t Element(int which, int32_t x, int32_t y) const {
        uint32_t value = 0;
        std::memcpy(&value, &memory[which][offset + (size_t(y) * Width + x) * elementSize], elementSize);
        return value;
    }
    // The box is x, y, width, height with exclusive far edges: {3, 2, 9, 5} covers x 3 to 11 and y
    // 2 to 6.
    static bool Inside(int32_t x, int32_t y, const int32_t box[4]) {
        return x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3];
    }

    GLContext* gc = nullptr;
    BufferSet* set = nullptr;
    DWORD slot = 0;
    std::vector<uint8_t> memory[2];
    int32_t elementSize = 0;
    int32_t offset = 0;
};

// --- RGB clears -----------------------------------------------------------------------------

struct RgbClearCase {
    const Visual* visual;
    bool masked;  // green not writable
    bool dither;
    int32_t box[4];  // x, y, width, height
};

class RgbClearTest : public ClearTest, public ::testing::WithParamInterface<RgbClearCase> {};

// Clear colour (0.5, 0.25, 0.75, 1.0). In 5:6:5 units that is 15.5, 15.75,
// 23.25; in 8-bit units 127.5, 63.75, 191.25, 255.
uint32_t ExpectedRgb(const Visual& v, bool masked, bool dither, int32_t x, int32_t y, uint32_t before) {
    // For example, x 1, y 0 gives 8, where a masked dithered 5:6:5 clear has red 16 and blue 23; x
    // 0, y 1 gives 12, which also lifts blue to 24.
    const int m = Matrix[y & 3][x & 3];
    if (v.bits == 16) {
        // The dither flag makes no difference here: with all channels writable, each pixel gets
        // the same value. 15.5 and 15.75 both round to 16, and 23.25 to 23.
        if (!masked) return 16u << 11 | 16u << 5 | 23u;  // rounded to nearest
        // trunc(value + offset): 0.5 + (2m + 1) / 32 reaches 1 from m = 8,
        // 0.25 + (2m + 1) / 32 from m = 12.
        const uint32_t red = dither ? 15u + (m >= 8) : 16u;
        const uint32_t blue = dither ? 23u + (m >= 12) : 23u;
        return red << 11 | (before & 0x07E0) | blue;
    }
    // Without an alpha channel, an unmasked clear is expected to store 0 in the top byte.
    const uint32_t alpha = v.alpha ? 0xFF000000u : 0;
    // 32-bit pixels are never dithered; 127.5 rounds to the even 128.
    if (!masked) return alpha | 128u << 16 | 64u << 8 | 191u;
    // Under a mask the top byte of a pixel without alpha keeps its old value, unlike in the
    // unmasked clear, and green is kept as well.
    return (v.alpha ? alpha : (before & 0xFF000000u)) | 128u << 16 | (before & 0xFF00) | 191u;
}

TEST_P(RgbClearTest, LeavesTheClearColourInsideTheBoxOnly) {
    const RgbClearCase& c = GetParam();
    Use(*c.visual);
    gc->Attrib.Color.ClearColor[0] = 0.5f;
    gc->Attrib.Color.ClearColor[1] = 0.25f;
    gc->Attrib.Color.ClearColor[2] = 0.75f;
    gc->Attrib.Color.ClearColor[3] = 1.0f;
    gc->Attrib.Color.ColorWriteMask[1] = !c.masked;
    // Follows the write mask, since masked and unmasked clears are chosen here. The clip box may
    // still change afterwards.
    Pick(c.dither ? Dither : 0);
    SetClipBox(c.box[0], c.box[1], c.box[2], c.box[3]);
    std::vector<uint32_t> before;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) before.push_back(Element(0, x, y));
    const std::vector<uint8_t> back = memory[1];

    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gc->ErrorCode, 0u);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            const uint32_t old = before[size_t(y) * Width + x];
            const uint32_t expected =
                Inside(x, y, c.box) ? ExpectedRgb(*c.visual, c.masked, c.dither, x, y, old) : old;
            ASSERT_EQ(Element(0, x, y), expected) << "x " << x << " y " << y;
        }
    EXPECT_EQ(memory[1], back) << "the back buffer is not drawn";
    // A clear may not leave the raster flags changed, or later drawing would run with the wrong
    // modes.
    EXPECT_EQ(gc->Span.RasterModeFlags, c.dither ? Dither : 0u);
}

// Boxes such as {1, 3, 7, 4} start off the 4 by 4 dither grid, so a clear that counted its pattern
// from the box corner instead of the window origin would fail.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RgbClearTest,
    ::testing::Values(RgbClearCase{&Rgb565, false, false, {0, 0, Width, Height}},
                      RgbClearCase{&Rgb565, false, true, {3, 2, 9, 5}},
                      RgbClearCase{&Rgb565, true, false, {0, 0, Width, Height}},
                      RgbClearCase{&Rgb565, true, false, {3, 2, 9, 5}},
                      RgbClearCase{&Rgb565, true, true, {0, 0, Width, Height}},
                      RgbClearCase{&Rgb565, true, true, {1, 3, 7, 4}},
                      RgbClearCase{&Argb8888, false, false, {0, 0, Width, Height}},
                      RgbClearCase{&Argb8888, false, true, {5, 1, 6, 6}},
                      RgbClearCase{&Argb8888, true, false, {0, 0, Width, Height}},
                      RgbClearCase{&Argb8888, true, true, {2, 2, 13, 3}},
                      RgbClearCase{&Xrgb8888, false, false, {4, 0, 9, Height}},
                      RgbClearCase{&Xrgb8888, true, false, {4, 0, 9, Height}}));

TEST_F(ClearTest, MaskedClearIgnoresBlendingAndLogicOp) {
    Use(Rgb565);
    gc->Procs.BlendFragmentProc = ZeroBlend;
    gc->Attrib.Color.ClearColor[0] = 1.0f;
    gc->Attrib.Color.ClearColor[2] = 1.0f;
    gc->Attrib.Color.ColorWriteMask[1] = 0;
    Pick(Blend | LogicOp);
    // Makes sure the masked proc is the one under test; another choice could pass without meeting
    // the blend and logic op flags at all.
    ASSERT_EQ(gc->FrontBuffer.ColorClearProc, ClearColorBuffer);
    std::vector<uint32_t> before;
    for (int32_t x = 0; x < Width; ++x) before.push_back(Element(0, x, 0));
    glClear(GL_COLOR_BUFFER_BIT);
    // Red and blue at full give 0xF81F and green keeps its old bits. Blending would leave red and
    // blue at 0, and XOR would leave them inverted.
    for (int32_t x = 0; x < Width; ++x) ASSERT_EQ(Element(0, x, 0), 0xF81Fu | (before[x] & 0x07E0)) << "x " << x;
    EXPECT_EQ(gc->Span.RasterModeFlags, Blend | LogicOp) << "the flags come back";
}

TEST_F(ClearTest, MaskedClearBracketsTheStoresAndStopsAtARefusedLock) {
    Use(Rgb565);
    gc->Attrib.Color.ColorWriteMask[0] = 0;
    Pick(Dither);
    set->Front.Lock = LogLock;
    set->Front.Unlock = LogUnlock;
    gc->BufferControl.BuffersMovedProc = LogMoved;
    gc->BufferControl.AfterAccessProc = LogAfter;
    gc->Procs.BeginDirectAccessProc = LogBeginDirect;
    gc->Procs.EndDirectAccessProc = LogEndDirect;
    ColorBuffer* buffer = &gc->FrontBuffer;
    // Points at the other buffer on purpose, so the check below shows that the clear made its own
    // buffer the current one.
    gc->DrawColorBuffer = &gc->BackBuffer;

    // Called directly, not through glClear, so the flush and the wait in the log are the clear
    // proc's own.
    buffer->ColorClearProc(buffer);
    // The surface is locked before the moved hook runs and before direct access begins, and
    // released in reverse: access ends, the after hook runs, then the unlock. 64 is the Dither
    // flag.
    EXPECT_EQ(Log, (std::vector<std::string>{"flush", "wait", "lock", "moved", "begin 64 0", "end", "after",
                                             "unlock"}));
    EXPECT_EQ(gc->DrawColorBuffer, buffer);

    Log.clear();
    LockAnswer = 0;
    const std::vector<uint8_t> before = memory[0];
    // The first clear left green at 0, so full green would show up if anything were stored despite
    // the refused lock.
    gc->Attrib.Color.ClearColor[1] = 1.0f;
    buffer->ColorClearProc(buffer);
    // Nothing follows a refused lock, not even an unlock, because no lock is held.
    EXPECT_EQ(Log, (std::vector<std::string>{"flush", "wait", "lock"}));
    EXPECT_EQ(memory[0], before);
}

// A surface that moved while unlocked is addressed where the lock puts it.
TEST_F(ClearTest, MaskedClearTakesTheAddressFromTheSurface) {
    Use(Rgb565);
    gc->Attrib.Color.ColorWriteMask[0] = 0;
    gc->Attrib.Color.ClearColor[1] = 1.0f;
    Pick(0);
    std::vector<uint8_t> moved(memory[0].size(), 0);
    // Changed after Use has attached the buffer, so the colour buffer still holds the old address
    // when the clear begins.
    set->Front.Base = moved.data();
    const std::vector<uint8_t> old = memory[0];
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(memory[0], old);
    EXPECT_EQ(gc->FrontBuffer.Base.BufferBaseAddress, moved.data());
    // Full green in 5:6:5 is 63 << 5 = 0x07E0. Red is masked, but the new memory starts at zero,
    // so the whole pixel is known.
    for (int32_t x = 0; x < Width; ++x) ASSERT_EQ(moved[2 * x] | moved[2 * x + 1] << 8, 0x07E0) << "x " << x;
}

TEST_F(ClearTest, PartlyCoveredWindowClearsItsVisibleRectanglesInsideTheScissor) {
    Use(Xrgb8888);
    gc->Attrib.Color.ClearColor[2] = 1.0f;
    gc->Attrib.Color.ColorWriteMask[0] = 0;
    Pick(VisibleRects);
    // RECT edges are left, top, right, bottom, with right and bottom exclusive. They are plain
    // window coordinates, without the bias that the clip box carries.
    RECT rects[2] = {{1, 1, 4, 3}, {10, 0, 18, 9}};
    set->VisibleRects = rects;
    set->VisibleRectCount = 2;
    SetClipBox(0, 0, 15, Height);
    std::vector<uint32_t> before;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) before.push_back(Element(0, x, y));
    glClear(GL_COLOR_BUFFER_BIT);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            // The clip box ends at x 15, so the second rectangle, which reaches to 18, is cut
            // there. The first lies wholly inside.
            const bool visible = (x >= 1 && x < 4 && y >= 1 && y < 3) || (x >= 10 && x < 15);
            const uint32_t old = before[size_t(y) * Width + x];
            // Red is masked and the layout has no alpha, so the top two bytes stay. Green becomes
            // 0 and blue 0xFF.
            ASSERT_EQ(Element(0, x, y), visible ? (old & 0xFFFF0000u) | 0xFF : old) << "x " << x << " y " << y;
        }
}

// --- Index clears ---------------------------------------------------------------------------

// round(5.5 + (2m - 15) / 32) is 6 from m = 8 and 5 below.
TEST_F(ClearTest, DitheredIndexClearGivesEachPixelItsColumnOfTheRow) {
    struct Case {
        int32_t box[4];
        int32_t baseOffset;  // moves the buffer's first byte off the word boundary
    };
    // Box edges, widths and base offsets are mixed so that rows start and end at different places
    // within a word, down to a single pixel.
    const Case cases[] = {{{0, 0, Width, Height}, 0}, {{1, 2, 9, 5}, 0},  {{2, 1, 3, 3}, 0},
                          {{3, 0, 14, 7}, 0},         {{1, 2, 9, 5}, 3},  {{0, 1, 17, 2}, 2},
                          {{5, 4, 1, 1}, 1},          {{6, 3, 12, 6}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "box " << c.box[0] << "," << c.box[1] << " " << c.box[2] << "x"
                                          << c.box[3] << " offset " << c.baseOffset);
        Use(Index8, c.baseOffset);
        gc->Attrib.Color.ClearIndex = 5.5f;
        Pick(Dither);
        ASSERT_EQ(gc->FrontBuffer.ColorClearProc, ClearIndex8Dithered);
        SetClipBox(c.box[0], c.box[1], c.box[2], c.box[3]);
        const std::vector<uint8_t> before = memory[0];
        glClear(GL_COLOR_BUFFER_BIT);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x) {
                const size_t at = size_t(c.baseOffset) + size_t(y) * Width + x;
                // For m = 8 the sum is 5.5 + 1/32, which rounds to 6; for m = 7 it is 5.5 - 1/32,
                // which rounds to 5.
                const uint32_t expected = Inside(x, y, c.box) ? 5u + (Matrix[y & 3][x & 3] >= 8) : before[at];
                ASSERT_EQ(memory[0][at], expected) << "x " << x << " y " << y;
            }
        // Bytes in front of a shifted base belong to no pixel. A store widened back to the word
        // boundary would change them.
        for (int32_t b = 0; b < c.baseOffset; ++b) ASSERT_EQ(memory[0][b], before[b]);
    }
}

TEST_F(ClearTest, UnditheredIndexClearFillsWithTheTruncatedIndex) {
    for (bool surfaceFill : {true, false}) {
        for (int32_t baseOffset : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << (surfaceFill ? "surface fill" : "processor fill") << " offset "
                                              << baseOffset);
            Use(Index8, baseOffset);
            // With no Clear hook on the surface the clear has to fill the bytes itself, and the
            // result must be the same.
            if (!surfaceFill) set->Front.Clear = nullptr;
            // Truncation gives 200 where rounding would give 201, so the two cannot be confused.
            gc->Attrib.Color.ClearIndex = 200.9375f;
            Pick(0);
            ASSERT_EQ(gc->FrontBuffer.ColorClearProc, ClearIndex8);
            const int32_t box[4] = {3, 1, 13, 6};
            SetClipBox(box[0], box[1], box[2], box[3]);
            const std::vector<uint8_t> before = memory[0];
            glClear(GL_COLOR_BUFFER_BIT);
            for (size_t at = 0; at < memory[0].size(); ++at) {
                // Turns a byte position into a pixel number, negative for bytes before the base.
                // With offset 1, byte 24 is pixel 23, that is x 3, y 1, the first one inside the
                // box. The range test keeps the spare bytes at both ends out of the box.
                const int32_t i = int32_t(at) - baseOffset;
                const bool inside = i >= 0 && i < Width * Height && Inside(i % Width, i / Width, box);
                ASSERT_EQ(memory[0][at], inside ? 200 : before[at]) << "byte " << at;
            }
        }
    }
}

TEST_F(ClearTest, MaskedIndexClearStoresUnderTheMaskWithoutLogicOp) {
    Use(Index8);
    gc->Attrib.Color.ClearIndex = 0x3C;
    gc->Attrib.Color.IndexWriteMask = 0x0F;
    Pick(LogicOp | Dither);
    ASSERT_EQ(gc->FrontBuffer.ColorClearProc, ClearIndexBuffer);
    set->Front.Lock = LogLock;
    set->Front.Unlock = LogUnlock;
    gc->BufferControl.BuffersMovedProc = LogMoved;
    gc->BufferControl.AfterAccessProc = LogAfter;
    SetClipBox(2, 2, 5, 3);
    const std::vector<uint8_t> before = memory[0];
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear flushes even for an empty mask, so the single flush is its own. Unlike the masked
    // RGB clear, this one adds no flush or wait.
    EXPECT_EQ(Log, (std::vector<std::string>{"flush", "lock", "moved", "after", "unlock"}));
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            const uint8_t old = before[size_t(y) * Width + x];
            const bool inside = x >= 2 && x < 7 && y >= 2 && y < 5;
            // 0x3C + a dither offset below 1 still truncates to 0x3C.
            ASSERT_EQ(Element(0, x, y), inside ? uint32_t((old & 0xF0) | 0x0C) : old) << "x " << x << " y " << y;
        }
    EXPECT_EQ(gc->Span.RasterModeFlags, LogicOp | Dither);

    Log.clear();
    LockAnswer = 0;
    // Would turn the low four bits from 0xC to 1, so a store made despite the refused lock cannot
    // go unnoticed.
    gc->Attrib.Color.ClearIndex = 0x01;
    const std::vector<uint8_t> cleared = memory[0];
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Log, (std::vector<std::string>{"flush", "lock"}));
    EXPECT_EQ(memory[0], cleared);
    // The flags must also be intact on the early way out after a refused lock.
    EXPECT_EQ(gc->Span.RasterModeFlags, LogicOp | Dither);
}

// --- glClear --------------------------------------------------------------------------------

std::vector<std::string> Cleared;
// The recorders stand in for the real clear procs and touch no memory, so Cleared shows which
// buffers glClear reached and in what order.
void RecordFront(ColorBuffer*) { Cleared.push_back("front"); }
void RecordBack(ColorBuffer*) { Cleared.push_back("back"); }
void RecordAccum(AccumBuffer*) { Cleared.push_back("accum"); }
void RecordStencil(StencilBuffer*) { Cleared.push_back("stencil"); }
void RecordDepth(DepthBuffer*) { Cleared.push_back("depth"); }

class GlClearTest : public ClearTest {
protected:
    void SetUp() override {
        ClearTest::SetUp();
        Use(Rgb565);
        // Installed after Use, which sets the colour buffers up. Tests on this fixture do not call
        // Pick, as it would choose ColorClearProc anew and drop the recorder.
        gc->FrontBuffer.ColorClearProc = RecordFront;
        gc->BackBuffer.ColorClearProc = RecordBack;
        gc->AccumBufferObj.AccumClearProc = RecordAccum;
        gc->StencilBufferObj.StencilClearProc = RecordStencil;
        gc->DepthBufferObj.DepthClearProc = RecordDepth;
        gc->Visual.HasAccum = gc->Visual.HasStencil = gc->Visual.HasDepth = 1;
        Cleared.clear();
        Log.clear();
    }
};

TEST_F(GlClearTest, ChecksComeInOrderAndOnlyBadBitsAreErrors) {
    glClear(0);
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(Log, (std::vector<std::string>{"flush"}));
    EXPECT_TRUE(Cleared.empty());

    Log.clear();
    // One bad bit refuses the whole call: the valid colour bit beside it clears nothing.
    glClear(0x8000 | GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gc->ErrorCode, uint32_t(GL_INVALID_VALUE));
    EXPECT_EQ(Log, (std::vector<std::string>{"flush"})) << "the flush comes before the mask check";
    EXPECT_TRUE(Cleared.empty());

    // Reset by hand so the next check cannot be satisfied by the error already recorded.
    gc->ErrorCode = 0;
    Log.clear();
    // With BeginMode at 1 the call is refused before the flush, hence the empty log.
    gc->BeginMode = 1;
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gc->ErrorCode, uint32_t(GL_INVALID_OPERATION));
    EXPECT_TRUE(Log.empty());
    EXPECT_TRUE(Cleared.empty());

    gc->ErrorCode = 0;
    // With BeginMode at 2 the call goes ahead, but validation runs first, before the flush.
    gc->BeginMode = 2;
    glClear(GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(Log, (std::vector<std::string>{"validate", "flush"}));
    // LogValidate does not touch BeginMode, so the reset has to come from glClear itself.
    EXPECT_EQ(gc->BeginMode, 0u);
    EXPECT_EQ(Cleared, (std::vector<std::string>{"depth"}));

    // Feedback and selection clear nothing, without error.
    Cleared.clear();
    for (uint32_t mode : {uint32_t(GL_FEEDBACK), uint32_t(GL_SELECT)}) {
        gc->RenderMode = mode;
        glClear(GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    EXPECT_TRUE(Cleared.empty());
    EXPECT_EQ(gc->ErrorCode, 0u);
}

TEST_F(GlClearTest, ClearsTheDrawBuffersAndThePresentAncillaryBuffers) {
    struct Case {
        uint32_t drawBuffer;
        bool doubleBuffered, accum, stencil, depth;
        std::vector<std::string> cleared;
    };
    // Colour buffers come first, then accum, stencil and depth. GL_BACK without double buffering
    // clears no colour, GL_FRONT_AND_BACK then means the front alone, and GL_LEFT reaches no
    // colour buffer.
    const Case cases[] = {
        {GL_FRONT, true, true, true, true, {"front", "accum", "stencil", "depth"}},
        {GL_BACK, true, false, false, false, {"back"}},
        {GL_BACK, false, false, true, false, {"stencil"}},
        {GL_FRONT_AND_BACK, true, true, false, true, {"front", "back", "accum", "depth"}},
        {GL_FRONT_AND_BACK, false, false, false, false, {"front"}},
        {GL_NONE, true, true, true, true, {"accum", "stencil", "depth"}},
        {GL_LEFT, true, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "draw buffer 0x" << std::hex << c.drawBuffer);
        gc->Attrib.Color.DrawBuffer = c.drawBuffer;
        gc->Visual.DoubleBuffered = c.doubleBuffered;
        gc->Visual.HasAccum = c.accum;
        gc->Visual.HasStencil = c.stencil;
        gc->Visual.HasDepth = c.depth;
        Cleared.clear();
        glClear(GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(Cleared, c.cleared);
    }
    // Each bit alone clears its own buffer only.
    gc->Attrib.Color.DrawBuffer = GL_FRONT;
    // The last case above left all three off, and a bit for an absent buffer clears nothing.
    gc->Visual.HasAccum = gc->Visual.HasStencil = gc->Visual.HasDepth = 1;
    const std::pair<GLbitfield, const char*> bits[] = {{GL_COLOR_BUFFER_BIT, "front"},
                                                       {GL_ACCUM_BUFFER_BIT, "accum"},
                                                       {GL_STENCIL_BUFFER_BIT, "stencil"},
                                                       {GL_DEPTH_BUFFER_BIT, "depth"}};
    for (const auto& [bit, name] : bits) {
        Cleared.clear();
        glClear(bit);
        EXPECT_EQ(Cleared, (std::vector<std::string>{name}));
    }
    // Covers the cases above too: asking for a buffer that is absent, or not selected for drawing,
    // is not an error.
    EXPECT_EQ(gc->ErrorCode, 0u);
}

}  // namespace
