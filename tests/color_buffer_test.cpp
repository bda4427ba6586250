// The colour buffer kinds over memory the tests own: what the initialisers
// take from the visual, what the pickers choose, and the pixel stores, reads
// and span stores with dither, write masks and logic ops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/buffer_set.h"
#include "frame/surfaces.h"
#include "include/gl_enums.h"
#include "include/enable_bits.h"
#include "raster/blend.h"
#include "raster/color_buffer.h"

namespace {

// Window coordinates reach the buffer procs with this bias added, while Element and SetElement
// take plain surface coordinates. Store and SetSpan add it; direct calls to the fetch, read and
// accumulation procs must add it themselves. It is a multiple of 4 (6144 = 4 x 1536), so x & 3 and
// y & 3 are the same with or without it and the dither expectations can use plain coordinates.
constexpr int32_t Bias = 6144;
// A row is wider than 32 pixels, so a span over a whole row needs two mask words.
constexpr int32_t Width = 40, Height = 8;

// The ordered dither, [y & 3][x & 3].
constexpr int Matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Bits for the raster mode flags, handed to Pick. Blend here tells the picker that the pixel goes
// through the blend; the tests that use the real blend procs also set EnableBlend in the context's
// enable flags, which is a separate word.
enum : uint32_t { Dither = 0x40, LogicOp = 0x80, Blend = 0x100 };

// A pixel layout as the visual describes it. A zero channel mask means the channel is absent, and
// index layouts leave all four at zero. The bits are those of the stored element, not the sum of
// the channels: X888 has 32 here, though its channels add up to 24.
struct Layout {
    const char* name;
    bool index;
    uint32_t bits;
    uint32_t red, green, blue, alpha;
};

const Layout Rgb565{"565", false, 16, 0xF800, 0x07E0, 0x001F, 0};
const Layout Rgb1555{"1555", false, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
const Layout Xrgb8888{"X888", false, 32, 0xFF0000, 0xFF00, 0xFF, 0};
const Layout Argb8888{"8888", false, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
// The same channel sizes as X888 with red in the low byte. It shows that the layout code depends
// on where the channels lie, since the picker gives this one 0 and the other 10.
const Layout Xbgr8888{"X888 blue high", false, 32, 0xFF, 0xFF00, 0xFF0000, 0};
const Layout Index8{"index 8", true, 8, 0, 0, 0, 0};
// Four index bits held in a whole byte per pixel, so the upper nibble of the byte is outside the
// index.
const Layout Index4{"index 4", true, 4, 0, 0, 0, 0};
const Layout Index16{"index 16", true, 16, 0, 0, 0, 0};
const Layout Index32{"index 32", true, 32, 0, 0, 0, 0};

// A colour buffer attached to a system-memory surface of Width x Height.
class ColorBufferTest : public ::testing::Test {
protected:
    // The context starts as zeroed memory without a constructor call, so a test has to set
    // whatever state it needs beyond the lines below. The defaults here are every channel and
    // index bit writable, drawing to the front buffer, and the copy logic op.
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Constants.WindowBiasX = Bias;
        gc->Constants.WindowBiasY = Bias;
        ColorBufferAttribs& color = gc->Attrib.Color;
        std::memset(color.ColorWriteMask, 1, 4);
        color.IndexWriteMask = 0xFFFFFFFFu;
        color.DrawBuffer = GL_FRONT;
        color.LogicOp = GL_COPY;
        buffer = &gc->FrontBuffer;
    }
    // The context came from calloc, so it is released with free and no destructor runs. The pixel
    // memory belongs to the fixture's vector.
    void TearDown() override { std::free(gc); }

    // Switches the buffer to a layout and gives it a freshly filled surface. The visual is written
    // first because the initialiser reads it, and the attach comes last because it reads the
    // finished surface. Write masks, draw buffer, logic op and procs in the context are left
    // alone, so a test that calls this twice carries them over. Pick must follow before a test
    // relies on the chosen stores.
    void Use(const Layout& layout) {
        PixelModeRecord& v = gc->Visual;
        v = PixelModeRecord{};
        v.RgbaMode = !layout.index;
        v.IndexMode = layout.index;
        v.RedMask = layout.red;
        v.GreenMask = layout.green;
        v.BlueMask = layout.blue;
        v.AlphaMask = layout.alpha;
        v.ColorBits = v.IndexBits = layout.bits;
        if (layout.index)
            InitIndexColorBuffer(buffer, gc);
        else
            InitSurfaceColorBuffer(buffer, gc);
        InitMemoryBuffer(&surface, int32_t(layout.bits));
        elementSize = surface.ElementBytes;
        memory.assign(size_t(Width) * Height * elementSize, 0);
        // A varied background makes stray writes visible. 37 is odd, so the byte values run
        // through all 256 before repeating (11, 48, 85, ...), and neighbouring bytes always
        // differ.
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 37 + 11);
        // The assign above may move the vector's storage, so the base pointer is taken again on
        // each call.
        surface.Base = memory.data();
        surface.Width = Width;
        surface.Height = Height;
        surface.Pitch = Width * elementSize;
        buffer->Base.BufferAttachProc(&buffer->Base, &surface, gc);
    }
    // The blend factors' reciprocal scales, which validation would set.
    void SetScaleRecips() {
        // Call this after Use, because the initialiser sets the scales these are derived from. A
        // layout without alpha still has an alpha scale of 255, so there is no division by zero.
        ColorBuffer& front = gc->FrontBuffer;
        front.RedScaleRecip = 1.0f / front.RedScale;
        front.GreenScaleRecip = 1.0f / front.GreenScale;
        front.BlueScaleRecip = 1.0f / front.BlueScale;
        front.AlphaScaleRecip = 1.0f / front.AlphaScale;
    }
    // Runs the picker that the initialiser installed. Set the write masks and the draw buffer
    // before this call, since the picker turns them into WriteMask, KeepMask and the choice of
    // stores. The logic op itself may change afterwards: the pixel store reads it when it stores.
    void Pick(uint32_t flags = 0) {
        gc->Span.RasterModeFlags = flags;
        buffer->ColorPickStoreProc(gc, buffer);
    }
    // Copies just the element's bytes into a zeroed word, so narrower pixels come back with clear
    // upper bits. This and SetElement depend on a little-endian host, where the first bytes in
    // memory are the low ones.
    uint32_t Element(int32_t x, int32_t y) const {
        uint32_t value = 0;
        std::memcpy(&value, &memory[(size_t(y) * Width + x) * elementSize], elementSize);
        return value;
    }
    void SetElement(int32_t x, int32_t y, uint32_t value) {
        std::memcpy(&memory[(size_t(y) * Width + x) * elementSize], &value, elementSize);
    }
    // Sends one fragment through the picked pixel store. Colours are in frame buffer units, so
    // full red is 31 in a 565 buffer and 255 in an 8888 one; an index travels in r.
    void Store(int32_t x, int32_t y, float r, float g = 0, float b = 0, float a = 0) {
        Fragment fragment{Bias + x, Bias + y, 0, {r, g, b, a}};
        buffer->ColorStorePixelProc(buffer, &fragment);
    }
    // A span of the given colours at (x, y) in window coordinates.
    void SetSpan(int32_t x, int32_t y, int32_t length) {
        // The arrays have their full capacity whatever the length, so a test may look past the end
        // of the span. Colours start at zero and the mask starts with every pixel dead: a test
        // must fill in the mask before it runs the masked stage.
        colors.assign(SpanMaxPixels, {0, 0, 0, 0});
        // No fetch gives -1, so an entry that still holds it was not written.
        destColors.assign(SpanMaxPixels, {-1, -1, -1, -1});
        mask.assign(SpanMaskWords, 0);
        SpanState& span = gc->Span;
        span.SpanX = Bias + x;
        span.SpanY = Bias + y;
        span.SpanLength = length;
        span.SpanColors = reinterpret_cast<float(*)[4]>(colors.data());
        span.SpanDestColors = reinterpret_cast<float(*)[4]>(destColors.data());
        span.SpanMask = mask.data();
        span.SpanTarget = buffer;
    }

    GLContext* gc = nullptr;
    ColorBuffer* buffer = nullptr;
    SurfaceBuffer surface{};
    std::vector<uint8_t> memory;
    int32_t elementSize = 0;
    // Wraps four floats so that a vector can hold and assign them. It must stay exactly four
    // floats, because SetSpan hands the array to the span state as float[4] rows.
    struct Color4 {
        float c[4];
    };
    std::vector<Color4> colors, destColors;
    std::vector<uint32_t> mask;
};

using FetchProc = void (*)(ColorBuffer*, int32_t, int32_t, float*);
using PickProc = void (*)(GLContext*, ColorBuffer*);

TEST_F(ColorBufferTest, InitialisersTakeTheChannelsFromTheVisual) {
    struct Case {
        const Layout* layout;
        int32_t shifts[4];  // red, green, blue, alpha
        int32_t maxima[3];
        // The maximum is 255 when the layout has no alpha bits, which makes such pixels read as
        // opaque. 1555 has one alpha bit and therefore a maximum of 1.
        int32_t alphaMax;
        float alphaScale;
        // The sum of the channel widths: 5 + 6 + 5 = 16 for 565, 5 + 5 + 5 + 1 = 16 for 1555, and
        // 24 for X888, whose spare byte is not counted.
        int32_t bits;
        uint32_t writeMask;
        uint32_t elementSize;
        FetchProc fetch;
        PickProc pick;
    };
    const Case cases[] = {
        {&Rgb565, {11, 5, 0, 0}, {31, 63, 31}, 255, 255.0f, 16, 0xFFFF, 2, FetchPixel16, PickStore16},
        {&Rgb1555, {10, 5, 0, 15}, {31, 31, 31}, 1, 1.0f, 16, 0xFFFF, 2, FetchPixel16, PickStore16},
        {&Xrgb8888, {16, 8, 0, 0}, {255, 255, 255}, 255, 255.0f, 24, 0xFFFFFF, 4, FetchPixel32, PickStoreRGB},
        {&Argb8888, {16, 8, 0, 24}, {255, 255, 255}, 255, 255.0f, 32, 0xFFFFFFFFu, 4, FetchPixel32Alpha,
         PickStoreRGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout->name);
        // Junk in every byte means that a field which passes below was really written and did not
        // merely happen to be zero, as SpanColorOps would be in a cleared context.
        std::memset(buffer, 0x5C, sizeof *buffer);
        Use(*c.layout);
        EXPECT_EQ(buffer->RedShift, c.shifts[0]);
        EXPECT_EQ(buffer->GreenShift, c.shifts[1]);
        EXPECT_EQ(buffer->BlueShift, c.shifts[2]);
        EXPECT_EQ(buffer->AlphaShift, c.shifts[3]);
        EXPECT_EQ(buffer->RedMax, c.maxima[0]);
        EXPECT_EQ(buffer->GreenMax, c.maxima[1]);
        EXPECT_EQ(buffer->BlueMax, c.maxima[2]);
        EXPECT_EQ(buffer->RedMaxCopy, c.maxima[0]);
        EXPECT_EQ(buffer->GreenMaxCopy, c.maxima[1]);
        EXPECT_EQ(buffer->BlueMaxCopy, c.maxima[2]);
        EXPECT_EQ(buffer->RedScale, float(c.maxima[0]));
        EXPECT_EQ(buffer->GreenScale, float(c.maxima[1]));
        EXPECT_EQ(buffer->BlueScale, float(c.maxima[2]));
        EXPECT_EQ(buffer->AlphaMax, c.alphaMax);
        EXPECT_EQ(buffer->AlphaScale, c.alphaScale);
        // The initial write mask is the union of the channel masks, so X888 leaves its top byte
        // out.
        EXPECT_EQ(buffer->WriteMask, c.writeMask);
        EXPECT_EQ(buffer->Base.BufferElementSize, c.elementSize);
        EXPECT_EQ(buffer->ColorFetchPixelProc[0], c.fetch);
        EXPECT_EQ(buffer->ColorFetchPixelProc[1], c.fetch);
        EXPECT_EQ(buffer->ColorPickStoreProc, c.pick);
        EXPECT_EQ(buffer->SpanColorOps, 0);
        EXPECT_EQ(buffer->Base.BufferResizeProc, ResizeColorBuffer);
        EXPECT_EQ(buffer->ColorReadSpanProc, ReadColorSpan);
        EXPECT_EQ(buffer->ColorStoreAccumSpanProc, StoreAccumSpan);
        EXPECT_EQ(buffer->ColorSpanStoreStage[0], StoreSpanGeneric);
        EXPECT_EQ(buffer->ColorSpanStoreStage[1], StoreSpanGenericMasked);
        EXPECT_EQ(buffer->ColorFetchDestStage[0], FetchDestSpan);
        EXPECT_EQ(buffer->ColorFetchDestStage[1], FetchDestSpan);
        EXPECT_EQ(buffer->ColorClearProc, ClearColorBuffer);
        // The initialiser's own count; attaching takes the surface's bits.
        ColorBuffer fresh{};
        InitSurfaceColorBuffer(&fresh, gc);
        EXPECT_EQ(fresh.Base.BufferBits, c.bits);
    }

    struct IndexCase {
        const Layout* layout;
        uint32_t mask;
        uint32_t elementSize;
        FetchProc fetch;
    };
    const IndexCase indexCases[] = {
        {&Index4, 0xF, 1, FetchIndex8},
        {&Index8, 0xFF, 1, FetchIndex8},
        {&Index16, 0xFFFF, 2, FetchIndex16},
        {&Index32, 0xFFFFFFFFu, 4, FetchIndex32},
    };
    for (const IndexCase& c : indexCases) {
        SCOPED_TRACE(c.layout->name);
        std::memset(buffer, 0x5C, sizeof *buffer);
        Use(*c.layout);
        // For an index layout the red maximum holds the index mask, the low bits of the element:
        // 0xF for 4 bits, 0xFFFF for 16. The cast compares it as unsigned so that the 32-bit mask
        // of all ones matches too.
        EXPECT_EQ(uint32_t(buffer->RedMax), c.mask);
        EXPECT_EQ(buffer->WriteMask, c.mask);
        // Scales of 1 let an index pass through the colour path with its value unchanged.
        EXPECT_EQ(buffer->RedScale, 1.0f);
        EXPECT_EQ(buffer->GreenScale, 1.0f);
        EXPECT_EQ(buffer->BlueScale, 1.0f);
        EXPECT_EQ(buffer->AlphaScale, 1.0f);
        EXPECT_EQ(buffer->ColorFetchPixelProc[0], c.fetch);
        EXPECT_EQ(buffer->ColorFetchPixelProc[1], c.fetch);
        EXPECT_EQ(buffer->ColorPickStoreProc, PickStoreIndex);
        EXPECT_EQ(buffer->Base.BufferResizeProc, ResizeIndexBuffer);
        EXPECT_EQ(buffer->ColorClearProc, ClearIndexBuffer);
        EXPECT_EQ(buffer->ColorSpanStoreStage[0], StoreIndexSpan);
        EXPECT_EQ(buffer->ColorSpanStoreStage[1], StoreIndexSpanMasked);
        EXPECT_EQ(buffer->ColorFetchDestStage[0], FetchDestSpan);
        EXPECT_EQ(buffer->Base.BufferElementSize, c.elementSize);
    }
}

TEST_F(ColorBufferTest, PickersChooseStoresClearsAndLayoutCodes) {
    using StoreProc = void (*)(ColorBuffer*, Fragment*);
    using ClearProc = void (*)(ColorBuffer*);
    struct Case {
        const char* what;
        const Layout* layout;
        uint8_t writeMask[4];
        uint32_t indexWriteMask;
        uint32_t drawBuffer;
        uint32_t flags;
        // The two masks never overlap and together cover the layout's own bits: 0xF81F and 0x07E0
        // make 0xFFFF when green is off in 565. Bits outside the layout appear in neither, so X888
        // has a keep mask of 0 although its top byte is not in the write mask.
        uint32_t write, keep;
        StoreProc store;
        // The RGB layouts get the fill clear when nothing is kept, and the general clear as soon
        // as a layout bit must survive. One-byte indexes follow the same rule with their own plain
        // and dithered clears, while 16- and 32-bit indexes use the general index clear in both
        // situations.
        ClearProc clear;
        // The direct 16-bit stores need a full write mask and neither blending nor a logic op.
        // Dither alone selects their dithered variant; anything more falls back to StoreSpan16.
        SpanStageProc plainStage;
        int32_t code;
    };
    const uint32_t full = 0xFFFFFFFFu;
    const Case cases[] = {
        {"565 plain", &Rgb565, {1, 1, 1, 1}, full, GL_FRONT, 0, 0xFFFF, 0, StorePixel16, ClearColorFill,
         StoreSpan16Fast, 5},
        {"565 dither", &Rgb565, {1, 1, 1, 1}, full, GL_FRONT, Dither, 0xFFFF, 0, StorePixel16, ClearColorFill,
         StoreSpan16FastDither, 5},
        {"565 blend", &Rgb565, {1, 1, 1, 1}, full, GL_FRONT, Blend | Dither, 0xFFFF, 0, StorePixel16,
         ClearColorFill, StoreSpan16, 5},
        {"565 logic op", &Rgb565, {1, 1, 1, 1}, full, GL_FRONT, LogicOp, 0xFFFF, 0, StorePixel16, ClearColorFill,
         StoreSpan16, 5},
        {"565 green off", &Rgb565, {1, 0, 1, 1}, full, GL_FRONT, 0, 0xF81F, 0x07E0, StorePixel16,
         ClearColorBuffer, StoreSpan16, 5},
        // Without alpha bits the alpha mask byte changes nothing.
        {"565 alpha off", &Rgb565, {1, 1, 1, 0}, full, GL_FRONT, 0, 0xFFFF, 0, StorePixel16, ClearColorFill,
         StoreSpan16Fast, 5},
        {"1555 alpha off", &Rgb1555, {1, 1, 1, 0}, full, GL_FRONT, 0, 0x7FFF, 0x8000, StorePixel16,
         ClearColorBuffer, StoreSpan16, 5},
        {"565 none", &Rgb565, {1, 1, 1, 1}, full, GL_NONE, 0, 0, 0xFFFF, StorePixel16, ClearColorBuffer,
         StoreSpan16, 5},
        {"X888", &Xrgb8888, {1, 1, 1, 1}, full, GL_BACK, 0, 0xFFFFFF, 0, StorePixel32, ClearColorFill,
         StoreSpan32, 10},
        {"X888 blue high", &Xbgr8888, {1, 1, 1, 1}, full, GL_FRONT, 0, 0xFFFFFF, 0, StorePixel32, ClearColorFill,
         StoreSpan32, 0},
        {"8888", &Argb8888, {1, 1, 1, 1}, full, GL_FRONT, 0, full, 0, StorePixel32Alpha, ClearColorFill,
         StoreSpan32Alpha, 0},
        {"8888 red off", &Argb8888, {0, 1, 1, 1}, full, GL_FRONT, 0, 0xFF00FFFFu, 0xFF0000, StorePixel32Alpha,
         ClearColorBuffer, StoreSpan32Alpha, 0},
        {"8888 none", &Argb8888, {1, 1, 1, 1}, full, GL_NONE, 0, 0, full, StorePixel32Alpha, ClearColorBuffer,
         StoreSpan32Alpha, 0},
        {"index 8", &Index8, {}, full, GL_FRONT, 0, 0xFF, 0, StoreIndex8, ClearIndex8, StoreIndexSpan, 1},
        {"index 8 dither", &Index8, {}, full, GL_FRONT, Dither, 0xFF, 0, StoreIndex8, ClearIndex8Dithered,
         StoreIndexSpan, 1},
        {"index 8 masked", &Index8, {}, 0x0F, GL_FRONT, Dither, 0x0F, 0xF0, StoreIndex8, ClearIndexBuffer,
         StoreIndexSpan, 1},
        {"index 4 in bytes", &Index4, {}, 0xFF, GL_FRONT, 0, 0x0F, 0, StoreIndex8, ClearIndex8, StoreIndexSpan,
         1},
        {"index 8 none", &Index8, {}, full, GL_NONE, 0, 0, 0xFF, StoreIndex8, ClearIndexBuffer, StoreIndexSpan, 1},
        {"index 16", &Index16, {}, full, GL_FRONT, 0, 0xFFFF, 0, StoreIndex16, ClearIndexBuffer, StoreIndexSpan,
         0},
        {"index 32", &Index32, {}, 0x00FF00FF, GL_FRONT, 0, 0x00FF00FF, 0xFF00FF00u, StoreIndex32,
         ClearIndexBuffer, StoreIndexSpan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(*c.layout);
        // Each row sets the masks and the draw buffer itself, because Use would let the previous
        // row's values through.
        std::memcpy(gc->Attrib.Color.ColorWriteMask, c.writeMask, 4);
        gc->Attrib.Color.IndexWriteMask = c.indexWriteMask;
        gc->Attrib.Color.DrawBuffer = c.drawBuffer;
        // No row expects -1, so a picker that leaves the code alone fails, including where the
        // expected code is 0.
        buffer->PixelFormatCode = -1;
        Pick(c.flags);
        EXPECT_EQ(buffer->WriteMask, c.write);
        EXPECT_EQ(buffer->KeepMask, c.keep);
        EXPECT_EQ(buffer->ColorStorePixelProc, c.store);
        EXPECT_EQ(buffer->ColorClearProc, c.clear);
        EXPECT_EQ(buffer->ColorSpanStoreStage[0], c.plainStage);
        EXPECT_EQ(buffer->PixelFormatCode, c.code);
        // The masked stage has no direct 16-bit variant: when the plain stage is StoreSpan16Fast
        // or its dithered form, the masked one is still StoreSpan16Masked.
        if (c.layout->index)
            EXPECT_EQ(buffer->ColorSpanStoreStage[1], StoreIndexSpanMasked);
        else if (c.plainStage == StoreSpan32)
            EXPECT_EQ(buffer->ColorSpanStoreStage[1], StoreSpan32Masked);
        else if (c.plainStage == StoreSpan32Alpha)
            EXPECT_EQ(buffer->ColorSpanStoreStage[1], StoreSpan32AlphaMasked);
        else
            EXPECT_EQ(buffer->ColorSpanStoreStage[1], StoreSpan16Masked);
    }
}

// Each channel is trunc(value + 0.5) without dither, never above its
// maximum, so no value carries into the next channel.
TEST_F(ColorBufferTest, StoresRoundTruncateAndClampEveryChannel) {
    struct Case {
        const char* what;
        const Layout* layout;
        float color[4];
        uint32_t flags;
        uint32_t before, after;
    };
    // In the fractions row 10.4, 20.6 and 3.2 become 10.9, 21.1 and 3.7 after + 0.5 and are cut to
    // 10, 21 and 3. In the overshoot row 31.7 would reach 32 and spill out of blue, so it is held
    // at 31, while -5 becomes 0 and 40 becomes 31. NaN is stored as 0.
    const Case cases[] = {
        {"565 full", &Rgb565, {31, 63, 31, 0}, 0, 0x1234, 0xFFFF},
        {"565 fractions", &Rgb565, {10.4f, 20.6f, 3.2f, 0}, 0, 0, (10 << 11) | (21 << 5) | 3},
        {"565 overshoot", &Rgb565, {40, -5, 31.7f, 0}, 0, 0x1234, 0xF81F},
        {"565 NaN", &Rgb565, {__builtin_nanf(""), 63, 0, 0}, 0, 0xFFFF, 0x07E0},
        // The 16-bit store writes no alpha: the alpha bit comes out 0.
        {"1555 drops alpha", &Rgb1555, {31, 31, 31, 1}, 0, 0x8000, 0x7FFF},
        {"X888 spare byte kept", &Xrgb8888, {255, 128.4f, 0.6f, 200}, 0, 0xAB000000u, 0xABFF8001u},
        {"X888 ignores dither", &Xrgb8888, {10.25f, 10.75f, 0, 0}, Dither, 0, 0x0A0B00},
        {"8888", &Argb8888, {1.2f, 2, 3, 254.6f}, 0, 0x55555555, 0xFF010203u},
        {"8888 overshoot", &Argb8888, {256, 255.9f, 0, 300}, 0, 0, 0xFFFFFF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(*c.layout);
        Pick(c.flags);
        SetElement(3, 2, c.before);
        // The copy is taken with the old value in place. Putting that value back after the store
        // lets one comparison of the whole memory show that no other pixel changed.
        const std::vector<uint8_t> others = memory;
        Store(3, 2, c.color[0], c.color[1], c.color[2], c.color[3]);
        EXPECT_EQ(Element(3, 2), c.after);
        SetElement(3, 2, c.before);
        EXPECT_TRUE(memory == others) << "another pixel changed";
    }
}

// A value between two levels comes out as the matrix pattern: level + 1
// where (2 M + 1) / 32 lifts the fraction to a whole.
TEST_F(ColorBufferTest, DitheredStoresFollowTheMatrix) {
    // The stores start at (1, 3), off the matrix origin, so a pattern that started at the first
    // pixel drawn and not at the window position would fail.
    Use(Rgb565);
    Pick(Dither);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) Store(x + 1, y + 3, 10.5f, 20.25f, 5.0f);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const int m = Matrix[(y + 3) & 3][(x + 1) & 3];
            // Red at 10.5 needs (2m + 1) / 32 to be at least 0.5, which m = 8 is the first to give
            // with 17/32. Green at 20.25 needs 0.75, first reached at m = 12 with 25/32. Blue is
            // already whole and the largest offset is 31/32, so it stays at 5.
            const uint32_t red = 10 + (m >= 8), green = 20 + (m >= 12), blue = 5;
            EXPECT_EQ(Element(x + 1, y + 3), red << 11 | green << 5 | blue) << "x " << x + 1 << " y " << y + 3;
        }

    Use(Index8);
    Pick(Dither);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) Store(x + 5, y, 7.5f);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(Element(x + 5, y), 7u + (Matrix[y][(x + 5) & 3] >= 8)) << "x " << x + 5 << " y " << y;

    Pick(0);
    Store(0, 0, 7.5f);
    EXPECT_EQ(Element(0, 0), 8u) << "without dither the offset is 0.5";
}

TEST_F(ColorBufferTest, WriteMasksKeepTheMaskedBits) {
    Use(Rgb565);
    gc->Attrib.Color.ColorWriteMask[1] = 0;
    Pick();
    // The green bits of 0x1234 are 0x0220, so the result is 0xFA3F: red and blue are new and green
    // is old.
    SetElement(0, 0, 0x1234);
    Store(0, 0, 31, 0, 31);
    EXPECT_EQ(Element(0, 0), 0xF81Fu | (0x1234 & 0x07E0));

    Use(Argb8888);
    // Use does not reset the write masks, so green is switched on again before alpha is switched
    // off.
    gc->Attrib.Color.ColorWriteMask[1] = 1;
    gc->Attrib.Color.ColorWriteMask[3] = 0;
    Pick();
    // The source alpha is 255, yet the stored top byte stays 0x80.
    SetElement(1, 1, 0x80000000u);
    Store(1, 1, 1, 2, 3, 255);
    EXPECT_EQ(Element(1, 1), 0x80010203u);

    Use(Index8);
    gc->Attrib.Color.IndexWriteMask = 0x0F;
    Pick();
    // The low nibble comes from 0x3C and the high one from 0xA5, which makes 0xAC.
    SetElement(2, 2, 0xA5);
    Store(2, 2, 0x3C);
    EXPECT_EQ(Element(2, 2), 0xACu);

    // Indexes wrap to the index bits.
    Use(Index4);
    // The mask now allows every bit, so the limit comes from the four index bits alone: 0x3C wraps
    // to 0xC, and the upper nibble 0xA in the byte survives.
    gc->Attrib.Color.IndexWriteMask = 0xFFFFFFFFu;
    Pick();
    SetElement(2, 2, 0xA5);
    Store(2, 2, 0x3C);
    EXPECT_EQ(Element(2, 2), 0xACu);
}

// With s = 1100 and d = 1010 in every nibble the result is the operation's
// truth table.
TEST_F(ColorBufferTest, LogicOpsCombineWholeElements) {
    // Indexed by the operation's distance from GL_CLEAR. From the top, the bits of an entry are
    // the results for s,d = 1,1, then 1,0, then 0,1, then 0,0. GL_AND, at 1, is true for 1,1 alone
    // and gives 8; GL_XOR, at 6, gives 0110.
    const uint32_t table[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};
    // Inside this test the name hides the surface width constant. The nibbles factor repeats a
    // table entry over the element: 0x6 x 0x1111 = 0x6666. Both source values are whole numbers
    // small enough for a float to hold exactly.
    struct Width {
        const Layout* layout;
        float s;
        uint32_t d, nibbles;
    };
    const Width widths[] = {{&Index8, 0xCC, 0xAA, 0x11}, {&Index16, 0xCCCC, 0xAAAA, 0x1111}};
    for (const Width& w : widths) {
        Use(*w.layout);
        // One pick serves all sixteen operations, because the store looks up the logic op for each
        // fragment.
        Pick(LogicOp);
        for (uint32_t op = 0; op < 16; ++op) {
            SCOPED_TRACE(::testing::Message() << w.layout->name << " op 0x" << std::hex << (GL_CLEAR + op));
            gc->Attrib.Color.LogicOp = GL_CLEAR + op;
            SetElement(4, 1, w.d);
            Store(4, 1, w.s);
            EXPECT_EQ(Element(4, 1), table[op] * w.nibbles);
        }
        gc->Attrib.Color.LogicOp = GL_SET + 1;  // outside the range: the source
        SetElement(4, 1, w.d);
        Store(4, 1, w.s);
        EXPECT_EQ(Element(4, 1), uint32_t(w.s));
    }

    // The write mask applies after the operation.
    Use(Index8);
    gc->Attrib.Color.IndexWriteMask = 0x0F;
    Pick(LogicOp);
    // GL_SET yields ones whatever the source, so storing 0 shows that the ones come from the
    // operation. The mask lets them into the low nibble and 0xA stays above.
    gc->Attrib.Color.LogicOp = GL_SET;
    SetElement(0, 0, 0xA5);
    Store(0, 0, 0);
    EXPECT_EQ(Element(0, 0), 0xAFu);

    // RGB pixels combine as whole words.
    Use(Rgb565);
    Pick(LogicOp);
    // Red and blue are all ones in both operands and cancel, while the destination's green is
    // combined with 0 and stays: 0xFFFF ^ 0xF81F = 0x07E0.
    gc->Attrib.Color.LogicOp = GL_XOR;
    SetElement(0, 0, 0xFFFF);
    Store(0, 0, 31, 0, 31);
    EXPECT_EQ(Element(0, 0), 0x07E0u);
    Use(Argb8888);
    Pick(LogicOp);
    // Inversion ignores the source and covers the alpha byte as well: 0x12 becomes 0xED.
    gc->Attrib.Color.LogicOp = GL_INVERT;
    SetElement(0, 0, 0x12345678);
    Store(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Element(0, 0), 0xEDCBA987u);
}

// A blend proc with an easily predicted result. It writes to out and leaves the fragment as it is,
// so a store that packed the fragment's own colour would show the unhalved values.
void BlendToHalf(GLContext*, ColorBuffer*, Fragment* fragment, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = fragment->Color[i] * 0.5f;
}

TEST_F(ColorBufferTest, BlendingReplacesTheColourBeforePacking) {
    gc->Procs.BlendFragmentProc = BlendToHalf;
    Use(Argb8888);
    Pick(Blend);
    Store(0, 0, 200, 100, 50, 255);
    EXPECT_EQ(Element(0, 0), 0x80643219u);  // 100, 50, 25 and alpha 127.5, each + 0.5 and truncated
    // The halves of 31, 63 and 31 are 15.5, 31.5 and 15.5, which + 0.5 lifts to 16, 32 and 16.
    // Rounding before the blend could not give these values.
    Use(Rgb565);
    Pick(Blend);
    Store(0, 0, 31, 63, 31);
    EXPECT_EQ(Element(0, 0), uint32_t(16 << 11 | 32 << 5 | 16));
}

TEST_F(ColorBufferTest, DrawBufferNoneLeavesEveryLayoutUnchanged) {
    const Layout* layouts[] = {&Rgb565, &Rgb1555, &Xrgb8888, &Argb8888, &Index8, &Index16, &Index32};
    for (const Layout* layout : layouts) {
        SCOPED_TRACE(layout->name);
        Use(*layout);
        gc->Attrib.Color.DrawBuffer = GL_NONE;
        // GL_SET would turn bits on if the zero write mask were skipped, which makes the logic op
        // pass the most telling of the three.
        gc->Attrib.Color.LogicOp = GL_SET;
        for (uint32_t flags : {0u, uint32_t(Dither), uint32_t(LogicOp)}) {
            Pick(flags);
            const std::vector<uint8_t> before = memory;
            Store(0, 0, 5, 6, 7, 1);
            Store(5, 3, 100, 0, 255, 0);
            SetSpan(1, 4, 9);
            for (int i = 0; i < 9; ++i) colors[i] = {{float(i), 3, 200, 1}};
            // Every pixel is live, so the masked stage cannot leave memory alone merely because
            // its mask is empty.
            mask[0] = 0xFFFFFFFFu;
            buffer->ColorSpanStoreStage[0](gc);
            buffer->ColorSpanStoreStage[1](gc);
            EXPECT_TRUE(memory == before);
        }
    }
}

TEST_F(ColorBufferTest, FetchesReturnFrameBufferUnits) {
    float out[4];
    Use(Rgb565);
    // The fields of 0xFC1F are 11111, 100000 and 11111, or 31, 32 and 31. They are returned as
    // stored, without scaling to 0..1; the missing alpha reads as 255.
    SetElement(2, 1, 0xFC1F);
    buffer->ColorFetchPixelProc[0](buffer, Bias + 2, Bias + 1, out);
    EXPECT_EQ(out[0], 31.0f);
    EXPECT_EQ(out[1], 32.0f);
    EXPECT_EQ(out[2], 31.0f);
    EXPECT_EQ(out[3], 255.0f);

    Use(Xrgb8888);
    // The spare byte 0xAB must not appear as alpha.
    SetElement(2, 1, 0xAB102030u);
    buffer->ColorFetchPixelProc[0](buffer, Bias + 2, Bias + 1, out);
    EXPECT_EQ(out[0], 16.0f);
    EXPECT_EQ(out[1], 32.0f);
    EXPECT_EQ(out[2], 48.0f);
    EXPECT_EQ(out[3], 255.0f) << "no alpha bits reads as AlphaScale";

    Use(Argb8888);
    SetElement(2, 1, 0x7F102030u);
    buffer->ColorFetchPixelProc[0](buffer, Bias + 2, Bias + 1, out);
    EXPECT_EQ(out[3], 127.0f);

    struct IndexCase {
        const Layout* layout;
        uint32_t stored;
        float index;
    };
    // The 32-bit case has its top bit set, so it must be converted as unsigned: a signed read
    // would give a negative float. All three values are exact in a float.
    const IndexCase indexes[] = {
        {&Index8, 0xC8, 200.0f}, {&Index16, 0xBEEF, 48879.0f}, {&Index32, 0x80000000u, 2147483648.0f}};
    for (const IndexCase& c : indexes) {
        Use(*c.layout);
        SetElement(2, 1, c.stored);
        buffer->ColorFetchPixelProc[0](buffer, Bias + 2, Bias + 1, out);
        EXPECT_EQ(out[0], c.index) << c.layout->name;
    }

    // A span read takes count pixels of the row, 16 bytes each.
    Use(Xrgb8888);
    for (int32_t x = 0; x < 5; ++x) SetElement(3 + x, 2, uint32_t(x) << 16 | 7);
    float row[6][4];
    std::memset(row, 0xFF, sizeof row);
    buffer->ColorReadSpanProc(buffer, Bias + 3, Bias + 2, row, 5);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(row[x][0], float(x));
        EXPECT_EQ(row[x][2], 7.0f);
        EXPECT_EQ(row[x][3], 255.0f);
    }
    // The fill of 0xFF bytes is a NaN as a float and would not compare equal to itself, so the
    // entry past the count is checked by its bits.
    uint32_t untouched;
    std::memcpy(&untouched, row[5], 4);
    EXPECT_EQ(untouched, 0xFFFFFFFFu);

    // The destination stage takes position and length from the span state. Entry 3 is the pixel at
    // x = 6, whose red was set to 3 above, and entry 4 lies past the length and keeps its -1.
    SetSpan(3, 2, 4);
    EXPECT_EQ(buffer->ColorFetchDestStage[0](gc), 0);
    EXPECT_EQ(destColors[3].c[0], 3.0f);
    EXPECT_EQ(destColors[4].c[0], -1.0f);
}

// A proc is a plain function pointer with nowhere to keep a count, so the count is global and the
// test resets it before use.
int ValidateCalls = 0;
void CountValidate(GLContext*) { ++ValidateCalls; }

TEST_F(ColorBufferTest, AccumulationReturnStoresUnblendedClampedColours) {
    // Blending and an XOR logic op are in force; the return replaces the
    // destination all the same, without validating inside its access.
    Use(Xrgb8888);
    gc->Attrib.Color.LogicOp = GL_XOR;
    Pick(Blend | LogicOp);
    gc->Procs.BlendFragmentProc = BlendToHalf;
    gc->Procs.ValidateProc = CountValidate;
    // Any nonzero flags would do here; what matters is that the same word, 0xA, is found again
    // after the return.
    gc->Attrib.Enable.EnableFlags = 0x2 | 0x8;
    gc->BeginMode = 0;
    gc->DirtyBits = 0;
    ValidateCalls = 0;
    // Maps the accumulation range back to frame buffer units: 32767 / 255 is about 128.498 per
    // level, so 32767 returns as 255.
    for (int c = 0; c < 4; ++c) gc->AccumBufferObj.AccumScaleRecip[c] = 1.0f / (32767.0f / 255.0f);
    const int16_t row[3][4] = {{32767, 16384, 0, 32767}, {-100, 32767, 8000, 0}, {0, 0, 0, 0}};
    // The top bytes 0x11 and 0x22 are spare in this layout and must come through the return
    // unchanged.
    SetElement(4, 3, 0x11123456);
    SetElement(5, 3, 0x22ABCDEF);
    const uint32_t untouched = Element(6, 3);
    // A count of 2 stores the pixels at x = 4 and x = 5. The third row of values is all zero and
    // would darken x = 6 if the count were overrun.
    buffer->ColorStoreAccumSpanProc(buffer, Bias + 4, Bias + 3, &row[0][0], 1.0f, 2);
    // 32767 / 128.498 = 255.0; 16384 / 128.498 = 127.504, 128 after + 0.5;
    // 8000 / 128.498 = 62.26; -100 gives 0.
    EXPECT_EQ(Element(4, 3), 0x11FF8000u);
    EXPECT_EQ(Element(5, 3), 0x2200FF3Eu);
    EXPECT_EQ(Element(6, 3), untouched);
    EXPECT_EQ(ValidateCalls, 0);
    EXPECT_EQ(gc->Span.RasterModeFlags, uint32_t(Blend | LogicOp)) << "the raster mode is as it was";
    EXPECT_EQ(gc->Attrib.Enable.EnableFlags, 0xAu);
    EXPECT_EQ(gc->BeginMode, 0u);
    EXPECT_EQ(gc->DirtyBits, 0u);

    // A factor above 1 saturates at the channel maximum: 2 x 32767 gives
    // 255, 2 x 8000 / 128.498 = 124.52 gives 125.
    gc->Attrib.Enable.EnableFlags = 0;
    Pick();
    buffer->ColorStoreAccumSpanProc(buffer, Bias + 4, Bias + 3, &row[1][0], 2.0f, 1);
    EXPECT_EQ(Element(4, 3), 0x1100FF7Du);
    EXPECT_EQ(ValidateCalls, 0);
}

// --- Span stores ------------------------------------------------------------------

TEST_F(ColorBufferTest, GenericSpanStoresGoThroughThePixelStore) {
    Use(Xrgb8888);
    Pick();
    // For this layout the picker has put StoreSpan32 and StoreSpan32Masked into the two stages, so
    // those are what run here. The comparison below drops the top byte, which keeps its background
    // value.
    SetSpan(0, 1, 20);
    for (int i = 0; i < 20; ++i) colors[i] = {{float(i), float(2 * i), 1, 0}};
    EXPECT_EQ(buffer->ColorSpanStoreStage[0](gc), 0);
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(Element(x, 1) & 0xFFFFFF, uint32_t(x << 16 | (2 * x) << 8 | 1));

    // Mask bits run from the most significant bit of each word.
    Use(Xrgb8888);
    Pick();
    SetSpan(0, 2, 36);
    for (int i = 0; i < 36; ++i) colors[i] = {{9, 9, 9, 0}};
    // The top bit is pixel 0, so 0x00800000 is pixel 8 and 0x00200000 is pixel 10.
    mask[0] = 0x00A00000u;  // pixels 8 and 10
    mask[1] = 0x80000001u;  // pixel 32, and 63 past the span
    EXPECT_EQ(buffer->ColorSpanStoreStage[1](gc), 0);
    // The whole surface is searched, which also finds pixels written to the wrong row. The
    // background cannot be mistaken for a written pixel, since its neighbouring bytes differ and
    // 0x090909 has three equal ones.
    std::vector<int32_t> written;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            if ((Element(x, y) & 0xFFFFFF) == 0x090909) written.push_back(y * Width + x);
    EXPECT_EQ(written, (std::vector<int32_t>{2 * Width + 8, 2 * Width + 10, 2 * Width + 32}));

    Use(Index16);
    Pick();
    SetSpan(2, 0, 3);
    // An index span uses the red value alone; the 9s in the other channels must have no effect.
    // Values round as in the pixel store, so 7.6 becomes 8.
    colors[0] = {{100, 9, 9, 9}};
    colors[1] = {{65535, 9, 9, 9}};
    colors[2] = {{7.6f, 9, 9, 9}};
    EXPECT_EQ(buffer->ColorSpanStoreStage[0](gc), 0);
    EXPECT_EQ(Element(2, 0), 100u);
    EXPECT_EQ(Element(3, 0), 65535u);
    EXPECT_EQ(Element(4, 0), 8u);
    // Only the second pixel is live. The first and third have new colours as well, and keeping 100
    // and 8 proves the mask was obeyed.
    mask[0] = 0x40000000u;
    colors[1] = {{5, 0, 0, 0}};
    colors[0] = colors[2] = {{1, 0, 0, 0}};
    EXPECT_EQ(buffer->ColorSpanStoreStage[1](gc), 0);
    EXPECT_EQ(Element(2, 0), 100u);
    EXPECT_EQ(Element(3, 0), 5u);
    EXPECT_EQ(Element(4, 0), 8u);
}

TEST_F(ColorBufferTest, Span16StoresDitherMaskAndCombineLikeThePixelStore) {
    Use(Rgb565);
    gc->Attrib.Color.ColorWriteMask[2] = 0;
    gc->Attrib.Color.LogicOp = GL_XOR;
    Pick(Dither | LogicOp);
    ASSERT_EQ(buffer->ColorSpanStoreStage[0], StoreSpan16);
    SetSpan(1, 5, 8);
    for (int i = 0; i < 8; ++i) colors[i] = {{10.5f, 20.25f, 31, 0}};
    // 0x0841 holds red 1, green 2 and blue 1. At x = 1 the matrix gives 4, so the source is red 10
    // and green 20, or 0x5280. The XOR turns that into 0x5AC1, the mask takes its red and green,
    // and the old blue 1 goes back in: 0x5AC1. At x = 2 the matrix gives 14, the source is 0x5AA0
    // and the result is 0x52E1.
    for (int32_t x = 1; x < 9; ++x) SetElement(x, 5, 0x0841);
    const uint32_t before = Element(0, 5), after = Element(9, 5);
    EXPECT_EQ(buffer->ColorSpanStoreStage[0](gc), 0);
    for (int32_t x = 1; x < 9; ++x) {
        const int m = Matrix[5 & 3][x & 3];
        const uint32_t s = (10u + (m >= 8)) << 11 | (20u + (m >= 12)) << 5;
        EXPECT_EQ(Element(x, 5), ((s ^ 0x0841) & 0xFFE0) | (0x0841 & 0x1F)) << "x " << x;
    }
    EXPECT_EQ(Element(0, 5), before);
    EXPECT_EQ(Element(9, 5), after);
}

TEST_F(ColorBufferTest, FastSpan16StoresRoundToNearestWithoutCarrying) {
    Use(Rgb565);
    Pick();
    ASSERT_EQ(buffer->ColorSpanStoreStage[0], StoreSpan16Fast);
    SetSpan(2, 0, 4);
    colors[0] = {{10.4f, 20.6f, 0.49f, 0}};
    // All three would round to one above their maximum, 32, 64 and 32, and carry into the next
    // channel. They are held at 31, 63 and 31.
    colors[1] = {{31.6f, 63.7f, 31.9f, 0}};
    colors[2] = {{-3, 70, 0, 0}};
    colors[3] = {{0, 0, 0, 0}};
    EXPECT_EQ(buffer->ColorSpanStoreStage[0](gc), 0);
    EXPECT_EQ(Element(2, 0), uint32_t(10 << 11 | 21 << 5 | 0));
    EXPECT_EQ(Element(3, 0), 0xFFFFu);
    EXPECT_EQ(Element(4, 0), 0x07E0u);
    EXPECT_EQ(Element(5, 0), 0u);

    Pick(Dither);
    ASSERT_EQ(buffer->ColorSpanStoreStage[0], StoreSpan16FastDither);
    for (int32_t y = 0; y < 4; ++y) {
        // The start at x = 3 is not a multiple of four, so the pattern must follow the window
        // position and not the index within the span.
        SetSpan(3, y + 2, 8);
        for (int i = 0; i < 8; ++i) colors[i] = {{10.5f, 20.25f, 31, 0}};
        EXPECT_EQ(buffer->ColorSpanStoreStage[0](gc), 0);
    }
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 3; x < 11; ++x) {
            // Rounding with a centred offset gives the same thresholds as truncating with the full
            // one. At m = 8 the offset is 17/32 - 1/2 = 1/32 and 10.53 rounds to 11; at m = 7 it
            // is -1/32 and 10.47 rounds to 10.
            const int m = Matrix[y & 3][x & 3];
            EXPECT_EQ(Element(x, y), (10u + (m >= 8)) << 11 | (20u + (m >= 12)) << 5 | 31u) << x << "," << y;
        }
}


// out = clamp(src x sf + dst x df) per channel, then + 0.5 and truncated;
// factors on colours over 255. The values keep every exact result at least
// 0.1 from a rounding edge.
TEST_F(ColorBufferTest, Span32StoresBlendEveryPairLikeTheRules) {
    struct Case {
        uint32_t src, dst;
        // The exact rule for one channel, in doubles. Colours s and d run over 0..255, while the
        // alphas sa and da are already divided down to 0..1.
        double (*channel)(double s, double d, double sa, double da);
    };
    const Case cases[] = {
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, [](double s, double d, double sa, double) { return s * sa + d * (1 - sa); }},
        {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, [](double s, double d, double sa, double) { return s * (1 - sa) + d * sa; }},
        {GL_SRC_ALPHA, GL_ONE, [](double s, double d, double sa, double) { return s * sa + d; }},
        {GL_SRC_ALPHA, GL_ZERO, [](double s, double, double sa, double) { return s * sa; }},
        {GL_ONE, GL_ONE, [](double s, double d, double, double) { return s + d; }},
        {GL_ONE, GL_ZERO, [](double s, double, double, double) { return s; }},
        {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, [](double s, double d, double, double da) { return s * da + d * (1 - da); }},
    };
    const Layout* layouts[] = {&Argb8888, &Xrgb8888};
    for (const Layout* layout : layouts) {
        for (const Case& c : cases) {
            for (const bool masked : {false, true}) {
                SCOPED_TRACE(testing::Message() << layout->name << " " << std::hex << c.src << "/" << c.dst
                                                << (masked ? " masked" : ""));
                Use(*layout);
                // The reciprocals depend on the scales that Use has just set, and the blend state
                // is complete before both pickers run.
                SetScaleRecips();
                gc->Attrib.Enable.EnableFlags = EnableBlend;
                gc->Attrib.Color.BlendSrc = c.src;
                gc->Attrib.Color.BlendDst = c.dst;
                PickBlendProcs(gc);
                Pick(Blend);
                SetSpan(0, 1, Width);
                const bool alpha = layout->alpha != 0;
                for (int32_t i = 0; i < Width; ++i) {
                    // Alpha 51 is exactly 0.2 of full. Red climbs and blue falls along the span,
                    // so a result taken from the wrong pixel shows up.
                    colors[i] = {{float(5 * i), 200, float(255 - 3 * i), 51}};
                    // With alpha, the top byte 0x66 = 102 is a destination alpha of 0.4. Without
                    // it, 0x5A is a spare byte that must survive, and destination alpha counts as
                    // 1.
                    SetElement(i, 1, (alpha ? 0x66u : 0x5Au) << 24 | uint32_t(2 * i + 10) << 16 | 100u << 8 | 250u);
                }
                // The first word has runs of four pixels that are wholly live or wholly dead. The
                // second has the pattern 1010 0101 for pixels 32 to 39, where live and dead mix
                // within a group of four.
                mask[0] = 0xF0F0F0F0u;
                mask[1] = 0xA5000000u;
                const std::vector<uint8_t> before = memory;
                EXPECT_EQ(buffer->ColorSpanStoreStage[masked ? 1 : 0](gc), 0);
                for (int32_t i = 0; i < Width; ++i) {
                    const uint32_t old = (alpha ? 0x66u : 0x5Au) << 24 | uint32_t(2 * i + 10) << 16 | 100u << 8 | 250u;
                    if (masked && !(mask[i >> 5] & (0x80000000u >> (i & 31)))) {
                        EXPECT_EQ(Element(i, 1), old) << "dead pixel " << i;
                        continue;
                    }
                    const double src[4] = {5.0 * i, 200, 255.0 - 3 * i, 51};
                    const double dst[4] = {2.0 * i + 10, 100, 250, alpha ? 102.0 : 255.0};
                    uint32_t expected = alpha ? 0 : old & 0xFF000000u;
                    const int shifts[4] = {16, 8, 0, 24};
                    for (int k = 0; k < (alpha ? 4 : 3); ++k) {
                        // For green under GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA this is 200 x
                        // 0.2 + 100 x 0.8 = 120. Under GL_ONE and GL_ONE it is 300, which the next
                        // line limits to 255.
                        double v = c.channel(src[k], dst[k], src[3] / 255, dst[3] / 255);
                        v = v < 0 ? 0 : (v > 255 ? 255 : v);
                        expected |= uint32_t(v + 0.5 > 255 ? 255 : v + 0.5) << shifts[k];
                    }
                    EXPECT_EQ(Element(i, 1), expected) << "pixel " << i;
                }
                // The byte offset divided by the bytes in a row gives the row number. Row 1 was
                // checked pixel by pixel above, so the other rows remain.
                for (size_t b = 0; b < memory.size(); ++b)
                    if (b / (size_t(Width) * elementSize) != 1) ASSERT_EQ(memory[b], before[b]) << "byte " << b;
            }
        }
    }
}


// Channel values past both ends of every layout's channels, NaN, the
// infinities, and values on and beside the rounding edges.
constexpr float EdgeValues[] = {__builtin_nanf(""), -__builtin_inff(), -1.0f, -0.0f, 0.0f, 0.49999997f, 0.5f,
                                1.5f, 12.3f, 30.5f, 31.0f, 31.49f, 31.5f, 31.51f, 62.99f, 63.0f, 63.5f, 100.75f,
                                200.25f, 254.5f, 254.99998f, 255.0f, 255.5f, 300.0f, __builtin_inff()};
constexpr int32_t EdgeValueCount = sizeof EdgeValues / sizeof EdgeValues[0];

// The direct 16-bit stores: each channel clamped to [0, max] (NaN as 0),
// the dither offset (2m + 1) / 32 - 1/2 added (0 without dither), rounded
// to nearest and kept to max; a span of every edge value in every channel.
TEST_F(ColorBufferTest, DirectSpan16StoresRoundEdgeValuesByTheRule) {
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "plain");
        Use(Rgb565);
        Pick(dither ? Dither : 0);
        ASSERT_EQ(buffer->ColorSpanStoreStage[0], dither ? StoreSpan16FastDither : StoreSpan16Fast);
        // The span ends exactly at the right edge. Rows have no padding, so the guard element at
        // X0 + Length is the first pixel of the next row, the place an overrun would hit.
        constexpr int32_t X0 = 3, Y = 1, Length = 37;
        SetSpan(X0, Y, Length);
        // The channels start 11 values apart in the list of 25, and 37 pixels are more than one
        // full pass, so each channel meets each edge value beside different neighbours.
        for (int32_t i = 0; i < Length; ++i)
            for (int c = 0; c < 3; ++c) colors[i].c[c] = EdgeValues[(i + c * 11) % EdgeValueCount];
        const uint32_t before = Element(X0 - 1, Y), after = Element(X0 + Length, Y);
        EXPECT_EQ(buffer->ColorSpanStoreStage[0](gc), 0);
        struct Channel {
            double max;
            int shift;
        };
        const Channel channels[3] = {{31, 11}, {63, 5}, {31, 0}};
        for (int32_t i = 0; i < Length; ++i) {
            const int32_t x = X0 + i;
            // The offset runs from -15/32 at m = 0 to 15/32 at m = 15, always less than half a
            // level either way.
            const double offset = dither ? (2.0 * Matrix[Y & 3][x & 3] + 1) / 32 - 0.5 : 0.0;
            uint32_t expected = 0;
            for (int c = 0; c < 3; ++c) {
                const Channel& channel = channels[c];
                const double v = colors[i].c[c];
                // NaN fails the first comparison and so becomes 0, as do -0 and negative values;
                // infinity becomes the maximum.
                const double level = v > 0 ? (v < channel.max ? v : channel.max) : 0.0;
                // In the default rounding mode a tie goes to the even level: 0.5 gives 0, 1.5
                // gives 2 and 30.5 gives 30. The pixel store's truncation after + 0.5 would give
                // 1, 2 and 31, so the two rules differ on such values.
                double rounded = std::nearbyint(level + offset);
                if (rounded < 0) rounded = 0;
                if (rounded > channel.max) rounded = channel.max;
                expected |= uint32_t(rounded) << channel.shift;
            }
            EXPECT_EQ(Element(x, Y), expected) << "pixel " << i;
        }
        EXPECT_EQ(Element(X0 - 1, Y), before);
        EXPECT_EQ(Element(X0 + Length, Y), after);
    }
}

// The packed span stores against the pixel store, pixel by pixel, over
// layouts and states: the same words, and dead pixels untouched. Colours
// run past both ends of each channel, through NaN and the infinities, and
// onto the truncation's edges; the span crosses a mask word.
TEST_F(ColorBufferTest, PackedSpanStoresWriteWhatThePixelStoreWrites) {
    struct State {
        const char* name;
        uint32_t flags;
        uint32_t src, dst, logicOp;
        bool keepGreen;
    };
    const State states[] = {
        {"plain", 0, GL_ONE, GL_ZERO, GL_COPY, false},
        {"dither", Dither, GL_ONE, GL_ZERO, GL_COPY, false},
        {"green kept", Dither, GL_ONE, GL_ZERO, GL_COPY, true},
        {"xor", LogicOp, GL_ONE, GL_ZERO, GL_XOR, false},
        {"copy", LogicOp, GL_ONE, GL_ZERO, GL_COPY, false},
        {"alpha", Blend, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, false},
        {"alpha dithered", Blend | Dither, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, false},
        {"inverse alpha", Blend, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_COPY, false},
        {"alpha one", Blend, GL_SRC_ALPHA, GL_ONE, GL_COPY, false},
        {"alpha zero", Blend, GL_SRC_ALPHA, GL_ZERO, GL_COPY, false},
        {"one one", Blend, GL_ONE, GL_ONE, GL_COPY, false},
        {"one zero", Blend, GL_ONE, GL_ZERO, GL_COPY, false},
        {"destination colour", Blend, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, false},
        {"alpha, xor, green kept", Blend | Dither | LogicOp, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_XOR, true},
    };
    const Layout* layouts[] = {&Rgb565, &Rgb1555, &Xrgb8888, &Argb8888, &Xbgr8888};
    const float (&values)[EdgeValueCount] = EdgeValues;
    constexpr int32_t Count = EdgeValueCount;
    constexpr int32_t X0 = 1, Y = 2, Length = Width - 2;
    for (const Layout* layout : layouts) {
        for (const State& state : states) {
            for (const bool masked : {false, true}) {
                SCOPED_TRACE(testing::Message() << layout->name << ", " << state.name << (masked ? ", masked" : ""));
                Use(*layout);
                SetScaleRecips();
                gc->Attrib.Enable.EnableFlags = (state.flags & Blend) ? EnableBlend : 0;
                gc->Attrib.Color.BlendSrc = state.src;
                gc->Attrib.Color.BlendDst = state.dst;
                gc->Attrib.Color.LogicOp = state.logicOp;
                // Written for both outcomes, since a mask cleared by one state would otherwise
                // stay cleared for the next.
                gc->Attrib.Color.ColorWriteMask[1] = state.keepGreen ? 0 : 1;
                // The pixel store blends through the procs chosen here, so it has to be set up for
                // the same factors as the span stage it is compared with.
                PickBlendProcs(gc);
                Pick(state.flags);
                SpanStageProc stage = buffer->ColorSpanStoreStage[masked ? 1 : 0];
                // The direct 16-bit stores round rather than truncate; their
                // packed twin is the one that matches the pixel store.
                if (stage == StoreSpan16Fast || stage == StoreSpan16FastDither) stage = StoreSpan16;
                SetSpan(X0, Y, Length);
                // A step of 3 visits all 25 values in 25 pixels, and the 7 per channel keeps the
                // channels apart. After the first pass alpha moves on by one more value, so the
                // remaining pixels pair colours with new alphas.
                for (int32_t i = 0; i < Length; ++i)
                    for (int c = 0; c < 4; ++c) colors[i].c[c] = values[(i * 3 + c * 7 + (c == 3 ? i / Count : 0)) % Count];
                mask[0] = 0xF0F0A5C3u;
                mask[1] = 0xB6000000u;
                // Blending and logic ops read the destination, so both passes must begin from
                // identical memory. The second pass also takes its colours from the same array,
                // after the stage has run.
                const std::vector<uint8_t> start = memory;
                EXPECT_EQ(stage(gc), 0);
                const std::vector<uint8_t> spanResult = memory;
                memory = start;
                for (int32_t i = 0; i < Length; ++i)
                    if (!masked || (mask[i >> 5] & (0x80000000u >> (i & 31))))
                        Store(X0 + i, Y, colors[i].c[0], colors[i].c[1], colors[i].c[2], colors[i].c[3]);
                // The comparison covers the surface and not just the span, so dead pixels, the
                // columns on both sides and the other rows must match as well.
                for (int32_t y = 0; y < Height; ++y)
                    for (int32_t x = 0; x < Width; ++x) {
                        uint32_t fromSpan = 0;
                        std::memcpy(&fromSpan, &spanResult[(size_t(y) * Width + x) * elementSize], elementSize);
                        ASSERT_EQ(fromSpan, Element(x, y)) << "pixel " << x << "," << y;
                    }
            }
        }
    }
}


// One channel overshooting, by its own value past the maximum, by dither on
// a full channel, by a blend sum past the maximum or by a return factor
// above 1, stores that channel's maximum and leaves its neighbours at zero,
// in every store of every layout: the pixel store, both span stages (the
// 16-bit direct ones where the state picks them) and the accumulation
// return. The spans are seven pixels on each dither row, so the four-pixel
// steps and the pixels after them both run.
TEST_F(ColorBufferTest, AnOvershootingChannelStoresItsMaximumAndSpillsIntoNoNeighbour) {
    // Selects how the overshoot comes about: in the colour itself, from the dither offset, from
    // adding a full destination, or from the accumulation factor.
    enum class Cause { Value, Dither, BlendSum, Return };
    struct Case {
        const char* what;
        Cause cause;
        // The colour is max x times + plus. In a 5-bit channel the first case is 31.99, which +
        // 0.5 takes to 32.49; without the limit that would truncate to 32 and set the lowest bit
        // of the channel above.
        float times;  // of the channel maximum
        float plus;   // added to it
    };
    const Case cases[] = {
        {"just under the next level", Cause::Value, 1.0f, 0.99f},
        {"twice the maximum", Cause::Value, 2.0f, 0.0f},
        {"infinite", Cause::Value, __builtin_inff(), 0.0f},
        {"dither on the maximum", Cause::Dither, 1.0f, 0.0f},
        {"dither past the maximum", Cause::Dither, 1.0f, 0.75f},
        {"one plus one on the maximum", Cause::BlendSum, 1.0f, 0.0f},
        {"return of twice full", Cause::Return, 1.0f, 0.0f},
    };
    const Layout* layouts[] = {&Rgb565, &Rgb1555, &Xrgb8888, &Argb8888, &Xbgr8888};
    constexpr int32_t X0 = 1, Length = 7;
    for (const Layout* layout : layouts) {
        // Alpha takes part in 32-bit layouts alone, because the 16-bit stores write no alpha and
        // 1555 would have nothing to compare.
        const uint32_t masks[4] = {layout->red, layout->green, layout->blue, layout->bits == 32 ? layout->alpha : 0};
        for (int c = 0; c < 4; ++c) {
            // An absent channel has no bits to test, and counting the trailing zeros of 0 on the
            // next line is undefined.
            if (!masks[c]) continue;
            const int shift = __builtin_ctz(masks[c]);
            const float max = float(masks[c] >> shift);
            for (const Case& k : cases) {
                // The three routes are the pixel store, the plain span stage and the masked one.
                // The accumulation return has its own proc and no such routes, so it runs once.
                for (int via = 0; via < 3; ++via) {
                    if (k.cause == Cause::Return && via != 0) continue;
                    SCOPED_TRACE(testing::Message() << layout->name << ", channel " << c << ", " << k.what << ", "
                                                    << (via == 0 ? "pixel store" : via == 1 ? "span" : "masked span"));
                    Use(*layout);
                    SetScaleRecips();
                    const bool blend = k.cause == Cause::BlendSum;
                    gc->Attrib.Enable.EnableFlags = blend ? EnableBlend : 0;
                    gc->Attrib.Color.BlendSrc = GL_ONE;
                    gc->Attrib.Color.BlendDst = GL_ONE;
                    PickBlendProcs(gc);
                    Pick((k.cause == Cause::Dither ? Dither : 0) | (blend ? Blend : 0));
                    float color[4] = {0, 0, 0, 0};
                    color[c] = max * k.times + k.plus;
                    // The blend adds a destination full in that channel.
                    const uint32_t before = blend ? masks[c] : 0;
                    for (int32_t y = 0; y < 4; ++y)
                        for (int32_t x = X0; x < X0 + Length; ++x) SetElement(x, y, before);
                    const std::vector<uint8_t> start = memory;
                    // Four rows cover every row of the dither matrix, and seven pixels in a row
                    // cover each of its columns.
                    for (int32_t y = 0; y < 4; ++y) {
                        if (k.cause == Cause::Return) {
                            // Full accumulation values, returned with a factor of 2.
                            for (int a = 0; a < 4; ++a) gc->AccumBufferObj.AccumScaleRecip[a] = max / 32767.0f;
                            int16_t row[Length][4] = {};
                            for (auto& element : row) element[c] = 32767;
                            buffer->ColorStoreAccumSpanProc(buffer, Bias + X0, Bias + y, &row[0][0], 2.0f, Length);
                        } else if (via == 0) {
                            for (int32_t x = X0; x < X0 + Length; ++x) Store(x, y, color[0], color[1], color[2], color[3]);
                        } else {
                            SetSpan(X0, y, Length);
                            for (int32_t i = 0; i < Length; ++i) std::memcpy(colors[i].c, color, sizeof color);
                            mask[0] = 0xFFFFFFFFu;
                            // Route 1 is stage 0 and route 2 is stage 1. Every pixel is live, so
                            // both must give the same result.
                            EXPECT_EQ(buffer->ColorSpanStoreStage[via - 1](gc), 0);
                        }
                    }
                    for (int32_t y = 0; y < Height; ++y)
                        for (int32_t x = 0; x < Width; ++x) {
                            const bool stored = y < 4 && x >= X0 && x < X0 + Length;
                            uint32_t old = 0;
                            std::memcpy(&old, &start[(size_t(y) * Width + x) * elementSize], elementSize);
                            ASSERT_EQ(Element(x, y), stored ? masks[c] : old) << "pixel " << x << "," << y;
                        }
                }
            }
        }
    }
}

}  // namespace
