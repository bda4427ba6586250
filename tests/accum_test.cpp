// glAccum and the accumulation clear over memory surfaces the tests own: each
// operation against OpenGL's formulas on 16- and 32-bit visuals, the
// checks of the entry, the clip box, the return path's masks, dither and
// pixel ownership, and the access bracket of every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context/dispatch.h"
#include "frame/buffer_set.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "raster/accum_buffer.h"
#include "raster/color_buffer.h"
#include "tests/scene_window.h"

extern "C" void STDCALL glAccum(GLenum op, GLfloat value);
extern "C" void STDCALL glClear(GLbitfield mask);
extern "C" void STDCALL glClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);

// Each entry gives the return type, the name without its gl prefix and the parameter types. The
// last test calls through this table; the others call the three functions declared above directly.
#define ACCUM_GL_ENTRIES(X)                          \
    X(void, Accum, (GLenum, GLfloat))                \
    X(void, ClearAccum, (GLfloat, GLfloat, GLfloat, GLfloat)) \
    X(void, Clear, (GLbitfield))                     \
    X(void, GetIntegerv, (GLenum, GLint*))           \
    X(GLenum, GetError, ())

DECLARE_FRONT_LIBRARY(AccumGl, ACCUM_GL_ENTRIES)

namespace {

// Window coordinates are stored with this offset added, so column 3 of the window is 6147 in the
// clip box and in the span procedures' arguments.
constexpr int32_t Bias = 6144;
// These go straight into RasterModeFlags through Pick, so their values have to agree with the bits
// of the raster mode word.
enum : uint32_t { Dither = 0x40, LogicOp = 0x80, Blend = 0x100, VisibleRects = 0x400000 };

// Shared by the hooks below and emptied at the end of Use, so a test sees only what happened after
// its last call of Use or its own clear.
std::vector<std::string> Log;
int32_t AccessAnswer = 1;

// The mask is logged in decimal as a sum of buffer bits: 1 for front, 4 for back and 16 for
// accumulation, so "begin 21" names all three.
int32_t LogBegin(GLContext*, uint32_t mask) {
    Log.push_back("begin " + std::to_string(mask));
    return AccessAnswer;
}
void LogEnd(GLContext*, uint32_t mask) { Log.push_back("end " + std::to_string(mask)); }
void LogFlush(GLContext*) { Log.push_back("flush"); }
void LogWait(GLContext*) { Log.push_back("wait"); }
void LogValidate(GLContext*) { Log.push_back("validate"); }
void LogDirect(GLContext*, uint32_t flags, int32_t which) {
    Log.push_back("direct " + std::to_string(flags) + " " + std::to_string(which));
}
void LogEndDirect(GLContext*) { Log.push_back("end direct"); }
// Halving makes a blend visible: a return that should store red 10 would store about 5 if it went
// through this procedure.
void HalfBlend(GLContext*, ColorBuffer*, Fragment* fragment, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = fragment->Color[i] * 0.5f;
}

struct Visual {
    const char* name;
    uint32_t bits;
    uint32_t mask[4];  // red, green, blue, alpha
};
const Visual Rgb565{"565", 16, {0xF800, 0x07E0, 0x001F, 0}};
const Visual Xrgb8888{"X888", 32, {0xFF0000, 0xFF00, 0xFF, 0}};
const Visual Argb8888{"8888", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
const Visual* const Visuals[] = {&Rgb565, &Xrgb8888, &Argb8888};

// The count of trailing zeros is undefined for 0, hence the test for a channel without bits. Red
// of 565 has mask 0xF800, so its shift is 11 and its maximum 31.
int Shift(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }
// A channel's maximum; alpha without bits reads back as 255.
int32_t Max(const Visual& v, int c) { return v.mask[c] ? int32_t(v.mask[c] >> Shift(v.mask[c])) : 255; }

// A current RGBA context with front and back colour buffers and an
// accumulation buffer over memory; the clip box is the whole window.
class AccumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroed memory leaves each hook that is not set below null and each flag off, including
        // BeginMode and ErrorCode.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        set = static_cast<BufferSet*>(std::calloc(1, sizeof(BufferSet)));
        slot = TlsAlloc();
        // The offset follows the slot TlsAlloc handed out, four bytes a slot, and has to name the
        // same slot that holds gc, so both are set before a GL entry is called.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        TlsSetValue(slot, gc);
        gc->Dispatch = ImmediateDispatchTable;
        gc->DispatchPtr = &gc->Dispatch;
        gc->Constants.WindowBiasX = Bias;
        gc->Constants.WindowBiasY = Bias;
        gc->DrawableBuffers = set;
        gc->RenderMode = GL_RENDER;
        ContextProcs& p = gc->Procs;
        p.FlushProc = LogFlush;
        p.WaitIdleProc = LogWait;
        p.ValidateProc = LogValidate;
        p.BeginDirectAccessProc = LogDirect;
        p.EndDirectAccessProc = LogEndDirect;
        BufferControl& control = gc->BufferControl;
        control.BeginAccessProc = LogBegin;
        control.EndAccessProc = LogEnd;
        // Reads take their access bits from LockFlags and the return takes them from
        // DrawLockFlags. Both start as the front buffer; a test that redirects reads or draws
        // changes the matching one itself.
        control.LockFlags = BufferMaskFront;
        control.DrawLockFlags = BufferMaskFront;
        ColorBufferAttribs& color = gc->Attrib.Color;
        std::memset(color.ColorWriteMask, 1, 4);
        color.DrawBuffer = GL_FRONT;
        // An exclusive or would visibly alter the stored pixels if a return applied the logic op.
        color.LogicOp = GL_XOR;
        AccessAnswer = 1;
    }
    void TearDown() override {
        TlsSetValue(slot, nullptr);
        TlsFree(slot);
        std::free(set);
        std::free(gc);
    }

    // Rebuilds visual, surfaces, buffers, clip box and store procedures, so it can be called again
    // for each case of a loop. It leaves the attributes, the lock flags, DrawBothBuffers, the
    // render mode and ErrorCode alone; a test that changes one of those has to restore it before
    // the next case relies on it.
    void Use(const Visual& visual, int32_t width = 12, int32_t height = 6) {
        // The size is stored before the surfaces are made, because Attach computes the memory and
        // the pitch from it.
        this->visual = &visual;
        this->width = width;
        this->height = height;
        PixelModeRecord& v = gc->Visual;
        v = PixelModeRecord{};
        v.RgbaMode = 1;
        v.DoubleBuffered = 1;
        v.HasAccum = 1;
        v.AccumRedBits = v.AccumGreenBits = v.AccumBlueBits = v.AccumAlphaBits = 16;
        v.RedMask = visual.mask[0];
        v.GreenMask = visual.mask[1];
        v.BlueMask = visual.mask[2];
        v.AlphaMask = visual.mask[3];
        v.ColorBits = v.IndexBits = visual.bits;
        BufferControl& control = gc->BufferControl;
        control.FrontColorBuffer = &gc->FrontBuffer;
        control.BackColorBuffer = &gc->BackBuffer;
        SurfaceBuffer* surfaces[2] = {&set->Front, &set->Back};
        ColorBuffer* buffers[2] = {&gc->FrontBuffer, &gc->BackBuffer};
        // Each colour buffer is initialised first, and its surface is filled in before the attach
        // procedure is handed it.
        for (int i = 0; i < 2; ++i) {
            InitSurfaceColorBuffer(buffers[i], gc);
            Attach(surfaces[i], int32_t(visual.bits), color[i], i + 1);
            buffers[i]->Base.BufferAttachProc(&buffers[i]->Base, surfaces[i], gc);
        }
        InitAccumBuffer(&gc->AccumBufferObj, gc);
        // 64 bits an element are four 16-bit components, the 8 bytes a pixel that Acc steps by.
        Attach(&set->Accum, 64, accum, 3);
        gc->AccumBufferObj.Base.BufferAttachProc(&gc->AccumBufferObj.Base, &set->Accum, gc);
        gc->DrawColorBuffer = gc->ReadColorBuffer = &gc->FrontBuffer;
        SetClipBox(0, 0, width, height);
        // Comes after the attaches because it calls the store pickers those buffers were given;
        // the log is emptied after it so that setup leaves no events.
        Pick(0);
        Log.clear();
    }
    void Attach(SurfaceBuffer* surface, int32_t bits, std::vector<uint8_t>& memory, int seed) {
        InitMemoryBuffer(surface, bits);
        // The element size is known only after InitMemoryBuffer has set the surface up for this
        // depth.
        const int32_t bytes = surface->ElementBytes;
        memory.assign(size_t(width) * height * bytes, 0);
        // The seed gives each surface a different byte pattern, so stray writes and mixed-up
        // buffers show. With seed 1 the bytes begin 7, 36, 65, and byte 9 is 268, stored as 12.
        for (size_t b = 0; b < memory.size(); ++b) memory[b] = uint8_t(b * 29 + 7 * seed);
        surface->Base = memory.data();
        surface->Width = width;
        surface->Height = height;
        // Rows are packed without padding, which Acc, Pixel and SetPixel count on when they index
        // by y * width + x.
        surface->Pitch = width * bytes;
    }
    // Takes the place of validation, whose hook here only logs: the mode word is written first,
    // then both buffers pick their stores under it. Changing the flags without this call would
    // leave the earlier stores in use.
    void Pick(uint32_t flags) {
        gc->Span.RasterModeFlags = flags;
        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) b->ColorPickStoreProc(gc, b);
    }
    void SetClipBox(int32_t x, int32_t y, int32_t w, int32_t h) {
        // The right and bottom edges are exclusive. A box at 3, 1 of 5 by 2 is stored as 6147,
        // 6145, 6152, 6147 and covers columns 3 to 7 of rows 1 and 2.
        gc->ClipBox[0] = Bias + x;
        gc->ClipBox[1] = Bias + y;
        gc->ClipBox[2] = Bias + x + w;
        gc->ClipBox[3] = Bias + y + h;
    }

    int16_t* Acc(int32_t x, int32_t y) { return reinterpret_cast<int16_t*>(&accum[(size_t(y) * width + x) * 8]); }
    void SetAcc(int32_t x, int32_t y, int16_t r, int16_t g, int16_t b, int16_t a) {
        int16_t* e = Acc(x, y);
        e[0] = r, e[1] = g, e[2] = b, e[3] = a;
    }
    void FillAcc(int16_t r, int16_t g, int16_t b, int16_t a) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) SetAcc(x, y, r, g, b, a);
    }
    size_t ColorBytes() const { return visual->bits / 8; }
    uint32_t Pixel(int32_t x, int32_t y, int buffer = 0) const {
        // Starts at zero because a 16-bit visual fills only the low two bytes of the value.
        uint32_t value = 0;
        std::memcpy(&value, &color[buffer][(size_t(y) * width + x) * ColorBytes()], ColorBytes());
        return value;
    }
    void SetPixel(int32_t x, int32_t y, uint32_t value, int buffer = 0) {
        std::memcpy(&color[buffer][(size_t(y) * width + x) * ColorBytes()], &value, ColorBytes());
    }
    // Channel values (in each channel's own units) packed into a pixel.
    uint32_t Pack(const int32_t c[4]) const {
        // Bits beyond a channel's width are cut off, not scaled. 255 in red of 565 becomes 0x7F800
        // and then 0xF800, full intensity, but 200 in blue keeps its low five bits and becomes 8.
        uint32_t p = 0;
        for (int i = 0; i < 4; ++i)
            if (visual->mask[i]) p |= (uint32_t(c[i]) << Shift(visual->mask[i])) & visual->mask[i];
        return p;
    }
    int32_t Channel(uint32_t pixel, int c) const {
        // A channel without bits answers its own maximum, so Channel / Max is 1 for it, as OpenGL
        // reads absent alpha.
        return visual->mask[c] ? int32_t((pixel & visual->mask[c]) >> Shift(visual->mask[c])) : Max(*visual, c);
    }

    GLContext* gc = nullptr;
    BufferSet* set = nullptr;
    DWORD slot = 0;
    const Visual* visual = nullptr;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> color[2], accum;
};

// Operation i of the five glAccum operations by 0.5, or with i = 5 a clear
// to a quarter; the return (4) leaves the accumulation buffer alone.
constexpr int OperationCount = 6, ReturnOperation = 4;
void RunOperation(int i) {
    // The position in this list is the operation's number, so GL_RETURN has to stay at index 4 to
    // match ReturnOperation.
    const GLenum ops[] = {GL_LOAD, GL_ACCUM, GL_MULT, GL_ADD, GL_RETURN};
    if (i < 5) {
        glAccum(ops[i], 0.5f);
    } else {
        glClearAccum(0.25f, 0.25f, 0.25f, 0.25f);
        glClear(GL_ACCUM_BUFFER_BIT);
    }
}

// OpenGL: a colour c of a b-bit channel is c / (2^b - 1); the accumulation
// buffer holds it in units of 1/32767. One unit either way is the
// conversions' truncation.
void ExpectNear(int32_t got, double want, const std::string& what, double units = 1.0) {
    EXPECT_LE(std::fabs(double(got) - want), units) << what << ": got " << got << ", want about " << want;
}

TEST_F(AccumTest, LoadAndAccumulateAddTheReadColourTimesValue) {
    const int32_t pixels[][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {7, 40, 200, 90}, {30, 3, 17, 128}};
    for (const Visual* v : Visuals) {
        for (float value : {1.0f, 0.5f, -0.75f, 0.125f}) {
            Use(*v);
            SCOPED_TRACE(::testing::Message() << v->name << " value " << value);
            for (int32_t x = 0; x < width; ++x) SetPixel(x, 2, Pack(pixels[x % 4]));
            glAccum(GL_LOAD, value);
            EXPECT_EQ(gc->ErrorCode, 0u);
            for (int32_t x = 0; x < width; ++x) {
                // The expected value starts from the pixel read back, not from the table, because
                // Pack trims values to the channel width. Red 30 of 565 loaded by 0.5 gives 30 /
                // 31 x 0.5 x 32767 = 15855.
                const uint32_t p = Pixel(x, 2);
                for (int c = 0; c < 4; ++c)
                    ExpectNear(Acc(x, 2)[c], value * double(Channel(p, c)) / Max(*v, c) * 32767.0,
                               "load x " + std::to_string(x) + " channel " + std::to_string(c));
            }
            // Accumulating the back buffer's row onto known values.
            for (int32_t x = 0; x < width; ++x) SetAcc(x, 3, -1000, -2000, -3000, -4000);
            // Reading now comes from the back buffer, whose row 3 is rotated by one table entry; a
            // read still taken from the front buffer would miss the expected values.
            gc->ReadColorBuffer = &gc->BackBuffer;
            for (int32_t x = 0; x < width; ++x) SetPixel(x, 3, Pack(pixels[(x + 1) % 4]), 1);
            glAccum(GL_ACCUM, value);
            const int16_t before[4] = {-1000, -2000, -3000, -4000};
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = Pixel(x, 3, 1);
                for (int c = 0; c < 4; ++c)
                    ExpectNear(Acc(x, 3)[c], before[c] + value * double(Channel(p, c)) / Max(*v, c) * 32767.0,
                               "accum x " + std::to_string(x) + " channel " + std::to_string(c));
            }
        }
    }
}

TEST_F(AccumTest, TheStoredScalesGiveTheNumbersOfFullIntensity) {
    // 32767 / 255 rounds to a float a little below, so a full 8-bit channel
    // loads and clears as 32766; 32767 / 31 is exactly 1057.
    struct Case {
        const Visual* visual;
        int16_t full[4];
    };
    const Case cases[] = {
        {&Rgb565, {32767, 32766, 32767, 32766}},
        {&Xrgb8888, {32766, 32766, 32766, 32766}},
        {&Argb8888, {32766, 32766, 32766, 32766}},
    };
    for (const Case& c : cases) {
        Use(*c.visual);
        SCOPED_TRACE(c.visual->name);
        // Pack trims 255 to each channel's full value, so one array serves the three visuals.
        const int32_t full[4] = {255, 255, 255, 255};
        SetPixel(1, 1, Pack(full));
        glAccum(GL_LOAD, 1.0f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Acc(1, 1)[i], c.full[i]) << "load, channel " << i;
        glClearAccum(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_ACCUM_BUFFER_BIT);
        // Read at another pixel than the load check, one the load left holding the seed pattern's
        // colour, so the value can only come from the clear.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Acc(4, 5)[i], c.full[i]) << "clear, channel " << i;
        // Adding 1.0 and -1.0: the half is added before the truncation
        // toward zero.
        FillAcc(0, 0, 0, 0);
        glAccum(GL_ADD, 1.0f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Acc(2, 2)[i], 32767) << "add 1, channel " << i;
        FillAcc(0, 0, 0, 0);
        glAccum(GL_ADD, -1.0f);
        // -32767 + 0.5 = -32766.5 truncates to -32766, while 32767.5 truncates to 32767, so the
        // two ends are not symmetric.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Acc(2, 2)[i], -32766) << "add -1, channel " << i;
        EXPECT_EQ(gc->ErrorCode, 0u);
    }
}

TEST_F(AccumTest, MultiplyAndAddWorkOnEveryComponentIn16Bits) {
    struct Case {
        GLenum op;
        float value;
        int16_t before, after;
    };
    // Results are converted to int and cut to 16 bits without clamping. Adding 1.0 to 10000 gives
    // 42767, and 42767 - 65536 = -22769; adding -1.0 to -10000 adds -32766, and -42766 + 65536 =
    // 22770.
    const Case cases[] = {
        {GL_MULT, 0.5f, -3, -1},            // toward zero
        {GL_MULT, 0.5f, 1001, 500},
        {GL_MULT, 2.0f, 20000, -25536},     // 40000 wraps
        {GL_MULT, -1.0f, 32767, -32767},
        {GL_MULT, 0.0f, 12345, 0},
        {GL_MULT, -0.0f, -12345, 0},
        {GL_ADD, 1.0f, 10000, -22769},      // 42767 wraps
        {GL_ADD, -1.0f, -10000, 22770},     // -42766 wraps
        {GL_ADD, 0.0f, 77, 77},
    };
    for (const Visual* v : {&Rgb565, &Argb8888}) {
        for (const Case& c : cases) {
            Use(*v);
            SCOPED_TRACE(::testing::Message() << v->name << " op 0x" << std::hex << c.op << std::dec << " value "
                                              << c.value << " of " << c.before);
            FillAcc(c.before, c.before, c.before, c.before);
            glAccum(c.op, c.value);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    for (int i = 0; i < 4; ++i) ASSERT_EQ(Acc(x, y)[i], c.after) << x << "," << y << " channel " << i;
        }
    }
    // A fraction of full intensity, per channel of the visual.
    for (const Visual* v : Visuals) {
        Use(*v);
        FillAcc(100, 100, 100, 100);
        glAccum(GL_ADD, 0.3f);
        // 0.3 of full intensity is 9830.1, so each component should end near 9930 whatever the
        // width of its colour channel.
        for (int i = 0; i < 4; ++i) ExpectNear(Acc(0, 0)[i], 100 + 0.3 * 32767.0, v->name);
    }
}

TEST_F(AccumTest, ReturnWritesTheScaledValueClampedToEachChannel) {
    struct Case {
        int16_t acc;
        float value;
    };
    // Values whose colours lie away from the halfway points of every
    // channel width, so rounding has one answer.
    const Case cases[] = {{32767, 1.0f}, {8000, 1.0f}, {-5, 1.0f}, {-32000, 1.0f}, {20000, 2.0f},
                          {32767, 0.25f}, {12000, -1.0f}, {3000, 1.0f}, {0, 1.0f}};
    for (const Visual* v : Visuals) {
        for (const Case& c : cases) {
            Use(*v);
            SCOPED_TRACE(::testing::Message() << v->name << " " << c.acc << " x " << c.value);
            FillAcc(c.acc, c.acc, c.acc, c.acc);
            glAccum(GL_RETURN, c.value);
            for (int ch = 0; ch < 4; ++ch) {
                if (!v->mask[ch]) continue;
                const int32_t max = Max(*v, ch);
                // 8000 by 1.0 is 7.57 in red of 565 and stores 8, 15.38 in its green and stores
                // 15, and 62.26 in an 8-bit channel and stores 62. 20000 by 2.0 passes full
                // intensity and is clamped to the maximum.
                double want = double(c.acc) * c.value / 32767.0 * max;
                want = want < 0 ? 0 : (want > max ? max : want);
                const double fraction = want - std::floor(want);
                // Guards the table itself: a new case that lands near a half would depend on float
                // rounding, so it is reported here and not as a wrong pixel.
                ASSERT_TRUE(fraction < 0.45 || fraction > 0.55) << "case is not decided: " << want;
                for (int32_t x = 0; x < width; ++x)
                    ASSERT_EQ(Channel(Pixel(x, 4), ch), int32_t(std::lround(want))) << "x " << x << " channel " << ch;
            }
        }
    }
}

TEST_F(AccumTest, ReturnIgnoresBlendingAndLogicOpButKeepsMasksAndDither) {
    // The return scales by 0.5, so the stored numbers are twice the wanted colours. 21668 x 0.5 /
    // 1057 is just under 10.25 and rounds to 10; green comes to about 20.75 and rounds to 21.
    Use(Rgb565);
    // 10.25 in red and blue, 20.75 in green: 22197 / 1057 x 0.5 = 10.5 is
    // avoided, halves would depend on the last bit of the scale.
    const int16_t red = int16_t(10.25 * 1057 * 2), green = int16_t(20.75 / 63.0 * 32767.0 * 2);
    FillAcc(red, green, red, 0);
    gc->Procs.BlendFragmentProc = HalfBlend;
    gc->Attrib.Color.ColorWriteMask[2] = 0;  // blue kept
    Pick(Blend | LogicOp);
    // Only this row gets a known full blue, so the mask is checked on row 0 alone; the other rows
    // still hold the seed pattern there.
    for (int32_t x = 0; x < width; ++x) SetPixel(x, 0, 0x001F);
    glAccum(GL_RETURN, 0.5f);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = Pixel(x, y);
            ASSERT_EQ(Channel(p, 0), 10) << x << "," << y;
            ASSERT_EQ(Channel(p, 1), 21) << x << "," << y;
            if (y == 0) ASSERT_EQ(Channel(p, 2), 31) << "blue is masked";
        }
    // The return has to leave the mode word as it found it, and without a validation, since later
    // drawing still needs blending and the logic op.
    EXPECT_EQ(gc->Span.RasterModeFlags, uint32_t(Blend | LogicOp));
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "validate"), 0);

    // Dithered, over a 4 x 4 block a quarter of the reds round up and
    // three quarters of the greens.
    Use(Rgb565, 8, 4);
    FillAcc(red, green, red, 0);
    // Use does not touch the attributes, so the blue mask from the first half would still be in
    // force here.
    gc->Attrib.Color.ColorWriteMask[2] = 1;
    Pick(Dither);
    glAccum(GL_RETURN, 0.5f);
    int redUp = 0, greenUp = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t p = Pixel(x, y);
            ASSERT_TRUE(Channel(p, 0) == 10 || Channel(p, 0) == 11) << Channel(p, 0);
            ASSERT_TRUE(Channel(p, 1) == 20 || Channel(p, 1) == 21) << Channel(p, 1);
            // Over 16 positions a fraction of 0.25 should round up 4 times and one of 0.75 12
            // times, which the two counts check after the loop.
            redUp += Channel(p, 0) == 11;
            greenUp += Channel(p, 1) == 21;
            EXPECT_EQ(Pixel(x + 4, y), p) << "the pattern repeats every four columns";
        }
    EXPECT_EQ(redUp, 4);
    EXPECT_EQ(greenUp, 12);
}

TEST_F(AccumTest, OnlyTheClipBoxChanges) {
    for (const Visual* v : {&Rgb565, &Xrgb8888}) {
        for (int i = 0; i < OperationCount; ++i) {
            Use(*v);
            SCOPED_TRACE(::testing::Message() << v->name << " op " << i);
            const int32_t full[4] = {255, 255, 255, 255};
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) SetPixel(x, y, Pack(full));
            // With 9000 stored under full-intensity pixels, each operation must change what it
            // writes: load gives about 16383, accumulate and add about 25383, multiply 4500 and
            // the clear about 8191, while the return turns full pixels nearly black. Without that,
            // the inside checks could not tell written from skipped.
            FillAcc(9000, 9000, 9000, 9000);
            SetClipBox(3, 1, 5, 2);
            const std::vector<uint8_t> accBefore = accum, colorBefore = color[0];
            RunOperation(i);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const bool inside = x >= 3 && x < 8 && y >= 1 && y < 3;
                    const size_t a = (size_t(y) * width + x) * 8;
                    const bool accSame = std::memcmp(&accum[a], &accBefore[a], 8) == 0;
                    const size_t p = (size_t(y) * width + x) * ColorBytes();
                    const bool colorSame = std::memcmp(&color[0][p], &colorBefore[p], ColorBytes()) == 0;
                    if (!inside) {
                        ASSERT_TRUE(accSame && colorSame) << x << "," << y;
                    } else {
                        // The return must change colour and leave the accumulation buffer alone;
                        // the other five do the reverse.
                        ASSERT_EQ(accSame, i == ReturnOperation) << x << "," << y;
                        ASSERT_EQ(colorSame, i != ReturnOperation) << x << "," << y;
                    }
                }
        }
    }
}

TEST_F(AccumTest, NothingPastTheAccumulationSurfaceIsTouched) {
    // A clip box that reaches past a surface smaller than the window, as
    // after a resize the surface could not follow.
    for (int i = 0; i < OperationCount; ++i) {
        Use(Xrgb8888);
        FillAcc(9000, 9000, 9000, 9000);
        // The size is cut after the attach, while the memory and the pitch stay those of the whole
        // window. Writes past the 9 by 4 surface therefore land in known bytes that can be
        // compared, not outside the vector.
        gc->AccumBufferObj.Base.BufferWidth = width - 3;
        gc->AccumBufferObj.Base.BufferHeight = height - 2;
        const std::vector<uint8_t> before = accum;
        RunOperation(i);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t a = (size_t(y) * width + x) * 8;
                if (x >= width - 3 || y >= height - 2)
                    ASSERT_EQ(std::memcmp(&accum[a], &before[a], 8), 0) << "op " << i << " at " << x << "," << y;
            }
        // Keeps the test from passing on an operation that did nothing at all.
        if (i != ReturnOperation) EXPECT_NE(accum, before) << "op " << i << " changed the rest";
    }
}

TEST_F(AccumTest, ClearStoresTheClearValueScaledPerChannel) {
    Use(Rgb565);
    // Setting the clear value counts as changed state, which is why the log below begins with a
    // validation that a bare glClear does not cause.
    glClearAccum(0.5f, -0.25f, 2.0f, -1.0f);  // 2.0 is clamped to 1.0
    glClear(GL_ACCUM_BUFFER_BIT);
    // 31 x 1057 x 0.5 = 16383.5; 63 x 520.111 x -0.25 = -8191.75; truncated.
    const int16_t want[4] = {16383, -8191, 32767, -32766};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(Acc(x, y)[c], want[c]) << x << "," << y << " channel " << c;
    EXPECT_EQ(Log, (std::vector<std::string>{"validate", "flush", "begin 16", "end 16"}))
        << "glClear flushes; the clear itself does not";
}

TEST_F(AccumTest, ReturnToBothBuffersWritesFrontThenBackForEachRow) {
    Use(Xrgb8888, 6, 3);
    // Red alone is full, so a store with swapped channels shows as a wrong pixel.
    FillAcc(32767, 0, 0, 0);
    gc->BufferControl.DrawBothBuffers = 1;
    gc->BufferControl.DrawLockFlags = BufferMaskFront | BufferMaskBack;
    glAccum(GL_RETURN, 1.0f);
    for (int b = 0; b < 2; ++b)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) ASSERT_EQ(Pixel(x, y, b) & 0xFFFFFF, 0xFF0000u) << b;
    // 16 for accumulation, 1 for front and 4 for back: both draw buffers are claimed in one access
    // together with the accumulation buffer.
    EXPECT_EQ(Log.front(), "begin 21");

    // Static because the lambdas have to convert to plain function pointers and so cannot capture
    // a local.
    static std::vector<std::string> order;
    order.clear();
    auto front = [](ColorBuffer*, int32_t, int32_t y, const int16_t*, float, int32_t n) {
        order.push_back("front " + std::to_string(y - Bias) + " " + std::to_string(n));
    };
    auto back = [](ColorBuffer*, int32_t, int32_t y, const int16_t*, float, int32_t n) {
        order.push_back("back " + std::to_string(y - Bias) + " " + std::to_string(n));
    };
    // Replaced after Use, which sets the buffers up anew, and with no Pick following that could
    // choose the stores again.
    gc->FrontBuffer.ColorStoreAccumSpanProc = front;
    gc->BackBuffer.ColorStoreAccumSpanProc = back;
    SetClipBox(1, 1, 4, 2);
    glAccum(GL_RETURN, 1.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"front 1 4", "back 1 4", "front 2 4", "back 2 4"}));
}

TEST_F(AccumTest, ReturnWritesOnlyTheVisiblePixelsOfACoveredWindow) {
    Use(Rgb565, 8, 4);
    // Right and bottom edges are exclusive: columns 0 to 2 in all four rows, and columns 5 to 7 in
    // row 1 alone. Row 1 thus has two visible runs with a gap at columns 3 and 4, which a store
    // that writes one run a row would get wrong.
    RECT visible[2] = {{0, 0, 3, 4}, {5, 1, 8, 2}};
    set->VisibleRects = visible;
    set->VisibleRectCount = 2;
    FillAcc(32767, 32767, 32767, 32767);
    // Cleared so that a covered pixel has a known value; the seed pattern would not read as 0.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(x, y, 0);
    Pick(VisibleRects);
    glAccum(GL_RETURN, 1.0f);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool owned = x < 3 || (x >= 5 && y == 1);
            ASSERT_EQ(Pixel(x, y), owned ? 0xFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(AccumTest, EachOperationBracketsItsAccessOnEveryPath) {
    struct Case {
        const char* name;
        GLenum op;  // 0: the clear through glClear
        std::vector<std::string> events;
    };
    // The read buffer is the back buffer, the draw buffer the front one.
    const Case cases[] = {
        {"load", GL_LOAD, {"begin 20", "flush", "wait", "direct 0 1", "end direct", "end 20"}},
        {"accum", GL_ACCUM, {"begin 20", "flush", "wait", "direct 0 1", "end direct", "end 20"}},
        {"return", GL_RETURN, {"begin 17", "flush", "wait", "direct 0 0", "end direct", "end 17"}},
        {"mult", GL_MULT, {"begin 16", "flush", "wait", "end 16"}},
        {"mult by zero", GL_MULT, {"begin 16", "flush", "wait", "end 16"}},
        {"add", GL_ADD, {"begin 16", "flush", "wait", "end 16"}},
        {"clear", 0, {"begin 16", "end 16"}},
    };
    for (const Case& c : cases) {
        for (int path = 0; path < 3; ++path) {  // drawn, refused, empty clip box
            Use(Rgb565);
            SCOPED_TRACE(::testing::Message() << c.name << " path " << path);
            // Set after Use because Use points the read buffer back at the front one. The lock
            // flags have to name the same buffer, which turns the begin mask of a read into 16 + 4
            // = 20.
            gc->BufferControl.LockFlags = BufferMaskBack;
            gc->ReadColorBuffer = &gc->BackBuffer;
            AccessAnswer = path == 1 ? 0 : 1;
            // A box of zero width but nonzero height is empty. It still goes through the full list
            // of events and must only leave the pixels alone, unlike a refusal, which stops after
            // the begin.
            if (path == 2) SetClipBox(4, 4, 0, 3);
            const std::vector<uint8_t> accBefore = accum, colorBefore = color[0];
            const float value = std::string(c.name) == "mult by zero" ? 0.0f : 0.5f;
            if (c.op) {
                glAccum(c.op, value);
            } else {
                glClear(GL_ACCUM_BUFFER_BIT);
                // The first flush belongs to the glClear entry. It is dropped so that the list
                // holds the accumulation clear's own events and compares like the others.
                ASSERT_EQ(Log.front(), "flush");
                Log.erase(Log.begin());
            }
            if (path == 0) {
                EXPECT_EQ(Log, c.events);
                continue;
            }
            // A refused access skips the work but still ends the access.
            const std::vector<std::string> refused = {c.events.front(), c.events.back()};
            EXPECT_EQ(Log, path == 1 ? refused : c.events);
            EXPECT_EQ(accum, accBefore);
            EXPECT_EQ(color[0], colorBefore);
        }
    }
}

TEST_F(AccumTest, EntryChecksComeInOrder) {
    Use(Rgb565);
    const std::vector<uint8_t> before = accum;
    // Between glBegin and glEnd.
    gc->BeginMode = 1;
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(gc->ErrorCode, uint32_t(GL_INVALID_OPERATION));
    EXPECT_TRUE(Log.empty());
    gc->BeginMode = 0;
    gc->ErrorCode = 0;

    // An op that is none.
    for (GLenum op : {GLenum(0x105), GLenum(0xFF), GLenum(0), GLenum(GL_RETURN + 0x10000)}) {
        // 0xFF and 0x105 lie just outside the range GL_ACCUM to GL_ADD, 0x100 to 0x104. GL_RETURN
        // + 0x10000 is a valid op in its low 16 bits and catches a comparison that looks at those
        // alone.
        glAccum(op, 1.0f);
        EXPECT_EQ(gc->ErrorCode, uint32_t(GL_INVALID_ENUM)) << op;
        // Reset each time so that the next check cannot pass on an error left from this op.
        gc->ErrorCode = 0;
    }
    EXPECT_TRUE(Log.empty());

    // Without an accumulation buffer, or in colour-index mode, every op is
    // refused, one that is none too.
    for (int kind = 0; kind < 2; ++kind) {
        gc->Visual.HasAccum = kind == 0 ? 0 : 1;
        gc->Visual.IndexMode = kind == 1;
        for (GLenum op : {GLenum(GL_ACCUM), GLenum(GL_LOAD), GLenum(GL_RETURN), GLenum(GL_MULT), GLenum(GL_ADD),
                          GLenum(0x105)}) {
            glAccum(op, 1.0f);
            // 0x105 gives GL_INVALID_OPERATION here and GL_INVALID_ENUM above, which shows that
            // the check for a usable buffer comes before the check of the op.
            EXPECT_EQ(gc->ErrorCode, uint32_t(GL_INVALID_OPERATION)) << kind << " " << op;
            gc->ErrorCode = 0;
        }
    }
    gc->Visual.HasAccum = 1;
    gc->Visual.IndexMode = 0;
    EXPECT_TRUE(Log.empty());

    // Feedback and selection: nothing, without error.
    for (uint32_t mode : {uint32_t(GL_FEEDBACK), uint32_t(GL_SELECT)}) {
        gc->RenderMode = mode;
        for (GLenum op : {GLenum(GL_ACCUM), GLenum(GL_LOAD), GLenum(GL_RETURN), GLenum(GL_MULT), GLenum(GL_ADD)})
            glAccum(op, 0.5f);
        glClear(GL_ACCUM_BUFFER_BIT);
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(accum, before);
    EXPECT_EQ(Log, (std::vector<std::string>{"flush", "flush"})) << "only glClear's own flushes";
    gc->RenderMode = GL_RENDER;

    // Changed state: validated once, then the operation runs.
    Log.clear();
    gc->BeginMode = 2;
    glAccum(GL_MULT, 0.0f);
    EXPECT_EQ(gc->BeginMode, 0u);
    EXPECT_EQ(Log, (std::vector<std::string>{"validate", "begin 16", "flush", "wait", "end 16"}));
    // Multiplying by zero clears whatever the seed pattern held, so no start value has to be set.
    EXPECT_EQ(Acc(5, 5)[2], 0);
}

TEST_F(AccumTest, RowsWiderThanTheScratchAreReadInPieces) {
    Use(Xrgb8888, 4100, 2);
    // Red repeats 0 to 255 along the row, so a piece that starts at the wrong column shows as
    // shifted values; column 300, for instance, holds 44.
    for (int32_t x = 0; x < width; ++x) SetPixel(x, 1, uint32_t(x & 0xFF) << 16);
    glAccum(GL_LOAD, 1.0f);
    for (int32_t x = 0; x < width; ++x)
        ExpectNear(Acc(x, 1)[0], double(x & 0xFF) / 255.0 * 32767.0, "x " + std::to_string(x));
    // Doubling passes 32767 from red 128 on and wraps by 65536: 127 gives 32638.5 and still fits,
    // while 200 gives 51399 and is stored near -14137.
    glAccum(GL_ACCUM, 1.0f);
    for (int32_t x = 0; x < width; ++x)
        ExpectNear(Acc(x, 1)[0], 2.0 * (x & 0xFF) / 255.0 * 32767.0 - 65536.0 * ((x & 0xFF) > 127),
                   "x " + std::to_string(x), 2.0);  // two truncations
}

// A program asking for accumulation bits gets a format without them, as
// every format the driver offers: glAccum is refused, the clear bit is not.
class AccumThroughTheFrontLibrary : public ::testing::Test, protected SceneWindow<AccumGl> {
protected:
    void SetUp() override { OpenScene(40, 30, 64, 48); }
    void TearDown() override { CloseScene(); }
};

TEST_F(AccumThroughTheFrontLibrary, NoPixelFormatHasAnAccumulationBuffer) {
    context = gl.wglCreateContext(dc);
    ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
    for (GLenum bits : {GLenum(GL_ACCUM_RED_BITS), GLenum(GL_ACCUM_GREEN_BITS), GLenum(GL_ACCUM_BLUE_BITS),
                        GLenum(GL_ACCUM_ALPHA_BITS)}) {
        // Starts at -1 so that a query that writes nothing cannot pass as an answer of 0.
        GLint value = -1;
        gl.GetIntegerv(bits, &value);
        EXPECT_EQ(value, 0) << bits;
    }
    for (GLenum op : {GLenum(GL_ACCUM), GLenum(GL_LOAD), GLenum(GL_RETURN), GLenum(GL_MULT), GLenum(GL_ADD)}) {
        gl.Accum(op, 0.5f);
        EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_OPERATION)) << op;
    }
    // Setting the clear value and asking for the accumulation bit raise no error even here, so the
    // colour clear in the same call goes ahead.
    gl.ClearAccum(1, 1, 1, 1);
    gl.Clear(GL_ACCUM_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
