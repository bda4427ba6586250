// The pixel paths inside the driver: the clip and run table of a zoomed
// image against their own examples, the renderers' blocks, the access
// bracket refused, rows wider than the span buffers, and tight client
// images: the bitmap example, every element size swapped, and layouts past
// the address space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/color_buffer.h"
#include "texture/bitmaps.h"
#include "texture/client_images.h"
#include "texture/copy_pixels.h"
#include "texture/draw_pixels.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_span.h"
#include "texture/pixel_state_entries.h"
#include "texture/read_pixels.h"
#include "texture/span_modifiers.h"

namespace {

constexpr int32_t Bias = 6144;

std::vector<Fragment> Fragments;
std::vector<std::string> Events;
int32_t AccessAnswer = 1;

void Record(ColorBuffer*, Fragment* f) { Fragments.push_back(*f); }
int32_t Begin(GLContext*, uint32_t mask) {
    Events.push_back("begin " + std::to_string(mask));
    return AccessAnswer;
}
void End(GLContext*, uint32_t mask) { Events.push_back("end " + std::to_string(mask)); }
void* Alloc(GLContext*, size_t bytes) { return std::malloc(bytes); }
void Free(GLContext*, void* block) { std::free(block); }
// A reader that gives every pixel its window column as red.
void ColumnReader(GLContext*, PixelSpanInfo* span, void* out) {
    float(*colors)[4] = static_cast<float(*)[4]>(out);
    for (int32_t i = 0; i < span->Width; ++i) {
        colors[i][0] = span->ReadX + float(i);
        colors[i][1] = span->ReadY;
        colors[i][2] = colors[i][3] = 0.0f;
    }
}
// A read buffer whose every pixel holds its window column and row.
void PositionSpan(ColorBuffer*, int32_t x, int32_t y, float (*out)[4], int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[i][0] = float(x + i);
        out[i][1] = float(y);
        out[i][2] = out[i][3] = 0.0f;
    }
}
void PositionPixel(ColorBuffer*, int32_t x, int32_t y, float* out) {
    out[0] = float(x);
    out[1] = float(y);
    out[2] = out[3] = 0.0f;
}
void* NoMemory(GLContext*, size_t) { return nullptr; }
// A 4-bit stencil buffer of 64 x 16 window pixels from the origin.
uint8_t Stencil[16][64];
void StoreStencilValue(StencilBuffer*, int32_t x, int32_t y, uint32_t value) {
    Stencil[y - Bias][x - Bias] = uint8_t(value);
}
uint8_t FetchStencilValue(StencilBuffer*, int32_t x, int32_t y) { return Stencil[y - Bias][x - Bias]; }
size_t LargestBlock = 0;
void* CountingAlloc(GLContext*, size_t bytes) {
    if (bytes > LargestBlock) LargestBlock = bytes;
    return std::malloc(bytes);
}
// A stage that copies four-float groups.
void CopyGroups(GLContext*, PixelSpanInfo* span, const void* in, void* out) {
    std::memcpy(out, in, size_t(span->Width) * 16);
}

class PixelSpans : public ::testing::Test {
protected:
    void SetUp() override {
        Fragments.clear();
        Events.clear();
        AccessAnswer = 1;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ContextConstants& k = gc->Constants;
        k.WindowBiasX = k.WindowBiasY = Bias;
        k.WindowWidth = 640;
        k.WindowHeight = 480;
        k.SubpixelEpsilon = 1.0f / 2048.0f;
        k.HalfMinusEpsilon = 0.5f - k.SubpixelEpsilon;
        k.ColorToBufferScale = {1.0f, 1.0f, 1.0f, 1.0f};
        gc->Services.Alloc = Alloc;
        gc->Services.Free = Free;
        gc->YDirection = 1;
        gc->Visual.RgbaMode = 1;
        gc->RenderMode = GL_RENDER;
        gc->FrontBuffer.Base.BufferOwner = gc;
        gc->DrawColorBuffer = &gc->FrontBuffer;
        gc->Procs.PixelFragmentProc = Record;
        gc->Procs.FragmentProc = Record;
        gc->BufferControl.BeginAccessProc = Begin;
        gc->BufferControl.EndAccessProc = End;
        gc->BufferControl.LockFlags = BufferMaskBack;
        PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
        t.ZoomX = t.ZoomY = 1.0f;
        gc->Attrib.Pixel.Unpack.Alignment = gc->Attrib.Pixel.Pack.Alignment = 1;
        SetClipBox(0, 0, 640, 480);
        InstallFramebufferSpanProcs(gc);
    }
    void TearDown() override { std::free(gc); }

    void SetClipBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        gc->ClipBox[0] = Bias + x0;
        gc->ClipBox[1] = Bias + y0;
        gc->ClipBox[2] = Bias + x1;
        gc->ClipBox[3] = Bias + y1;
    }
    void Raster(float x, float y, float zx, float zy) {
        VertexRecord& r = gc->Attrib.Current.RasterPos;
        r.Window[0] = Bias + x;
        r.Window[1] = Bias + y;
        r.ColorPtr = r.FrontColor;
        gc->Attrib.Current.RasterPosValid = 1;
        gc->Attrib.Pixel.PixelTransfer.ZoomX = zx;
        gc->Attrib.Pixel.PixelTransfer.ZoomY = zy;
    }
    // A float RGBA image set up and clipped as glDrawPixels does it.
    bool Clipped(PixelSpanInfo* span, int32_t width, int32_t height, const void* pixels = nullptr) {
        *span = PixelSpanInfo{};
        InitDrawPixelsSpan(gc, span, width, height, GL_RGBA, GL_FLOAT, pixels);
        SetupUnpackState(gc, span, 0);
        return ClipDrawPixelsRect(gc, span);
    }

    GLContext* gc = nullptr;
};

// Zoom x 1.5 at x = 10.0, four source columns, a clip box holding columns
// 10 to 15: FirstColumn 10, Columns 6, runs 1, 2, 1, 2.
TEST_F(PixelSpans, ZoomOneAndAHalfCoversSixColumnsInRunsOfOneAndTwo) {
    SetClipBox(10, 0, 16, 480);
    Raster(10.0f, 10.0f, 1.5f, 1.0f);
    PixelSpanInfo span;
    ASSERT_TRUE(Clipped(&span, 4, 1));
    EXPECT_EQ(span.FirstColumn, Bias + 10);
    EXPECT_EQ(span.Columns, 6);
    EXPECT_EQ(span.Width, 4);
    int16_t runs[PixelSpanMaxGroups];
    span.Runs = runs;
    ASSERT_EQ(BuildZoomRuns(gc, &span), 4);
    EXPECT_EQ(std::vector<int16_t>(runs, runs + 4), (std::vector<int16_t>{1, 2, 1, 2}));
}

// Zoom x 0.5 at x = 10.0 and eight source columns: column 0 is skipped,
// four columns are drawn, from source columns 1, 3, 5 and 7.
TEST_F(PixelSpans, ZoomOneHalfKeepsEveryOtherSourceColumn) {
    Raster(10.0f, 10.0f, 0.5f, 1.0f);
    PixelSpanInfo span;
    ASSERT_TRUE(Clipped(&span, 8, 1));
    EXPECT_EQ(span.Src.SkipPixels, 1);
    EXPECT_EQ(span.Columns, 4);
    int16_t runs[PixelSpanMaxGroups];
    const int32_t entries = PrepareDrawRuns(gc, &span, runs, PixelSpanMaxGroups);
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(DecimatedWidth(runs, span.Width), 4);
    int32_t source = span.Src.SkipPixels;
    std::vector<int32_t> kept = {source};
    for (int i = 0; i < 3; ++i) kept.push_back(source += runs[i]);
    EXPECT_EQ(kept, (std::vector<int32_t>{1, 3, 5, 7}));
}

// Zoom y 0.25 at y = 10.0: of three rows only row 1 is drawn, into row 10;
// a one-row image draws nothing; a zero zoom draws nothing.
TEST_F(PixelSpans, QuarterZoomYDrawsOnlyTheRowWhoseRangeHoldsACentre) {
    Raster(10.0f, 10.0f, 1.0f, 0.25f);
    PixelSpanInfo span;
    ASSERT_TRUE(Clipped(&span, 1, 3));
    EXPECT_EQ(span.Src.SkipRows, 1);
    EXPECT_EQ(span.Height, 1);
    EXPECT_EQ(span.Rows, 1);
    EXPECT_EQ(span.FirstRow, Bias + 10);
    EXPECT_FALSE(Clipped(&span, 1, 1));
    Raster(10.0f, 10.0f, 0.0f, 1.0f);
    EXPECT_FALSE(Clipped(&span, 4, 4));
    Raster(10.0f, 10.0f, 1.0f, -0.0f);
    EXPECT_FALSE(Clipped(&span, 4, 4));
}

// Zoom (3, 2): each source pixel becomes a 3 x 2 block of its colour, and
// the last column fills exactly up to EndColumn; with zoom -3 the columns
// run right to left from FirstColumn.
TEST_F(PixelSpans, ZoomedRenderersDrawBlocksUpToTheLastColumn) {
    for (const float zx : {3.0f, -3.0f}) {
        SCOPED_TRACE(zx);
        Fragments.clear();
        Raster(20.0f, 20.0f, zx, 2.0f);
        const float image[2][4][4] = {{{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}},
                                      {{5, 0, 0, 1}, {6, 0, 0, 1}, {7, 0, 0, 1}, {8, 0, 0, 1}}};
        PixelSpanInfo span;
        ASSERT_TRUE(Clipped(&span, 4, 2, image));
        ASSERT_TRUE(InitUnpackSpan(gc, &span));
        span.ModifierCount = 0;
        span.Renderer = WriteRGBASpanZoomed;
        const int32_t first = span.FirstColumn, end = span.EndColumn;
        DrawPixelsRowLoop(gc, &span);
        ASSERT_EQ(Fragments.size(), 4u * 3u * 2u * 2u);
        for (const Fragment& f : Fragments) {
            const int32_t dx = zx > 0 ? f.X - first : first - f.X;
            const int32_t dy = f.Y - (Bias + 20);
            EXPECT_EQ(f.Color[0], float(4 * (dy / 2) + dx / 3 + 1)) << f.X << "," << f.Y;
        }
        EXPECT_EQ(end, zx > 0 ? first + 12 : first - 12);
        EXPECT_EQ(first, zx > 0 ? Bias + 20 : Bias + 19);
    }
}

// A raster position that bitmaps moved to no number, or to infinity,
// places no image.
TEST_F(PixelSpans, RasterPositionsThatAreNoNumberDrawNothing) {
    const float image[4 * 4] = {};
    for (const float x : {std::nanf(""), INFINITY, -INFINITY}) {
        Raster(10.0f, 10.0f, 1.0f, 1.0f);
        gc->Attrib.Current.RasterPos.Window[0] = x;
        DrawPixelsGeneral(gc, 2, 2, GL_RGBA, GL_FLOAT, image, 0);
        Raster(10.0f, 10.0f, 2.0f, 0.5f);
        gc->Attrib.Current.RasterPos.Window[1] = x;
        DrawPixelsGeneral(gc, 2, 2, GL_RGBA, GL_FLOAT, image, 0);
    }
    EXPECT_TRUE(Fragments.empty());
}

// A refused access reads and draws nothing and records nothing; a granted
// one is ended with the mask it was begun with.
TEST_F(PixelSpans, ARefusedAccessReadsAndDrawsNothing) {
    uint8_t client[64];
    std::memset(client, 0x5A, sizeof client);
    Raster(5.0f, 5.0f, 1.0f, 1.0f);
    AccessAnswer = 0;
    ReadPixelsGeneral(gc, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, client);
    CopyPixelsGeneral(gc, 0, 0, 4, 4, GL_RGBA);
    for (uint8_t b : client) EXPECT_EQ(b, 0x5A);
    EXPECT_TRUE(Fragments.empty());
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_EQ(Events, (std::vector<std::string>{"begin 4", "begin 0"}));
    Events.clear();
    AccessAnswer = 1;
    gc->Visual.HasDepth = 1;
    ReadPixelsGeneral(gc, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, client);
    EXPECT_EQ(Events, (std::vector<std::string>{"begin 32", "end 32"}));
}

// Depth and stencil need their buffer: without it the operation is refused
// before any access.
TEST_F(PixelSpans, DepthAndStencilWithoutTheirBufferAreInvalidOperations) {
    uint8_t client[16] = {};
    struct Call {
        const char* name;
        void (*run)(GLContext*, void*);
    };
    const Call calls[] = {
        {"read depth", [](GLContext* g, void* p) { ReadPixelsGeneral(g, 0, 0, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, p); }},
        {"read stencil",
         [](GLContext* g, void* p) { ReadPixelsGeneral(g, 0, 0, 2, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, p); }},
        {"copy depth", [](GLContext* g, void*) { CopyPixelsGeneral(g, 0, 0, 2, 2, GL_DEPTH_COMPONENT); }},
        {"copy stencil", [](GLContext* g, void*) { CopyPixelsGeneral(g, 0, 0, 2, 2, GL_STENCIL_INDEX); }},
        {"draw stencil",
         [](GLContext* g, void* p) { DrawPixelsGeneral(g, 2, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, p, 0); }},
    };
    Raster(5.0f, 5.0f, 1.0f, 1.0f);
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        gc->ErrorCode = 0;
        Events.clear();
        call.run(gc, client);
        EXPECT_EQ(gc->ErrorCode, GLenum(GL_INVALID_OPERATION));
        EXPECT_TRUE(Events.empty());
    }
}

// A read of 3,000 columns (wider than the 2,048-group span buffers) goes
// through the chain a piece at a time and fills every client group once,
// in a client block that ends where the image ends.
TEST_F(PixelSpans, RowsWiderThanTheSpanBuffersAreReadInPieces) {
    gc->Constants.WindowWidth = 4000;
    const int32_t width = 3000;
    std::vector<float> client(size_t(width) * 4 * 2 + 4, -1.0f);
    PixelSpanInfo span = {};
    InitReadPixelsSpan(gc, &span, 0, 7, width, 2, GL_RGBA, GL_FLOAT, client.data());
    ASSERT_TRUE(ClipReadPixelsRect(gc, &span));
    ASSERT_TRUE(InitPackSpan(gc, &span));
    span.Reader = ColumnReader;
    span.Modifiers[0] = CopyGroups;
    span.ModifierCount = 1;
    ReadPixelsRowLoop(gc, &span);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t i = 0; i < width; ++i) {
            ASSERT_EQ(client[(size_t(row) * width + i) * 4], float(Bias + i)) << i;
            ASSERT_EQ(client[(size_t(row) * width + i) * 4 + 1], float(Bias + 7 + row)) << i;
        }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(client[size_t(width) * 8 + i], -1.0f);
}

// An image of 5,000 columns over a clip box of 4,500 draws each of the
// box's columns once, in passes that keep every row within the buffers.
TEST_F(PixelSpans, ImagesWiderThanTheSpanBuffersDrawEveryColumnOnce) {
    gc->Constants.WindowWidth = 5000;
    SetClipBox(0, 0, 4500, 480);
    PixelPath& path = gc->PixelPath;
    (void)path;
    for (const float zx : {1.0f, 0.5f}) {
        SCOPED_TRACE(zx);
        Fragments.clear();
        Raster(0.0f, 3.0f, zx, 1.0f);
        std::vector<float> image(size_t(10000) * 4, 0.5f);
        DrawPixelsGeneral(gc, zx == 1.0f ? 5000 : 10000, 1, GL_RGBA, GL_FLOAT, image.data(), 0);
        ASSERT_EQ(Fragments.size(), 4500u);
        std::vector<int> seen(4500, 0);
        for (const Fragment& f : Fragments) ++seen[f.X - Bias];
        for (int c = 0; c < 4500; ++c) ASSERT_EQ(seen[c], 1) << c;
    }
}

// Copies from near the ends of the int range copy nothing; bitmap origins
// and moves of any float draw only inside the clip box and move by the
// whole move.
TEST_F(PixelSpans, CopiesAndBitmapsFarOutsideDrawNothing) {
    ColorBuffer& front = gc->FrontBuffer;
    front.ColorReadSpanProc = PositionSpan;
    front.ColorFetchPixelProc[0] = front.ColorFetchPixelProc[1] = PositionPixel;
    gc->ReadColorBuffer = &front;
    Raster(10.0f, 10.0f, 1.0f, 1.0f);
    struct Case {
        GLint x, y;
    };
    for (const Case c : {Case{INT32_MIN, 0}, Case{INT32_MAX, 0}, Case{0, INT32_MIN}, Case{INT32_MAX - 1, INT32_MAX - 1}})
        CopyPixelsGeneral(gc, c.x, c.y, 8, 8, GL_RGBA);
    EXPECT_TRUE(Fragments.empty());
    gc->Procs.RenderBitmapProc = RenderBitmapSoft;
    const uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (const float origin : {1e30f, -1e30f, std::nanf(""), INFINITY}) {
        Raster(10.0f, 10.0f, 1.0f, 1.0f);
        BitmapProc(gc, 16, 2, origin, origin, 2.0f, 1.0f, bits);
        EXPECT_EQ(gc->Attrib.Current.RasterPos.Window[0], float(Bias + 12));
    }
    for (const Fragment& f : Fragments) {
        EXPECT_GE(f.X, gc->ClipBox[0]);
        EXPECT_LT(f.X, gc->ClipBox[2]);
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
}

// Stencil values drawn from bytes (the fast writer), from shorts and from
// floats (through the chain) keep the buffer's bits, and read back as
// stored; nothing of it makes a fragment.
TEST_F(PixelSpans, StencilValuesKeepTheBuffersBitsAndReadBack) {
    std::memset(Stencil, 0, sizeof Stencil);
    gc->Visual.HasStencil = 1;
    gc->Visual.StencilBits = 4;
    gc->StencilBufferObj.StencilStoreProc = StoreStencilValue;
    gc->StencilBufferObj.StencilFetchProc = FetchStencilValue;
    PickPixelProcs(gc);
    const uint8_t bytes[4] = {3, 17, 255, 9};
    const uint16_t shorts[4] = {0x123, 0xFFF0, 7, 16};
    const float floats[4] = {5.7f, 300.0f, -2.0f, 15.0f};
    Raster(1.0f, 1.0f, 1.0f, 1.0f);
    DrawPixelsFast(gc, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes, 0);
    Raster(1.0f, 2.0f, 1.0f, 1.0f);
    DrawPixelsFast(gc, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, shorts, 0);
    Raster(1.0f, 3.0f, 2.0f, 1.0f);
    DrawPixelsFast(gc, 4, 1, GL_STENCIL_INDEX, GL_FLOAT, floats, 0);
    EXPECT_TRUE(Fragments.empty());
    EXPECT_EQ(gc->ErrorCode, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Stencil[1][1 + i], bytes[i] & 15) << i;
        EXPECT_EQ(Stencil[2][1 + i], shorts[i] & 15) << i;
        const uint8_t f = uint8_t(int32_t(floats[i]) & 15);
        EXPECT_EQ(Stencil[3][1 + 2 * i], f) << i;
        EXPECT_EQ(Stencil[3][2 + 2 * i], f) << i;
    }
    uint8_t back[9] = {};
    ReadPixelsGeneral(gc, 1, 1, 4, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i], bytes[i] & 15) << i;
        EXPECT_EQ(back[4 + i], shorts[i] & 15) << i;
    }
    EXPECT_EQ(back[8], 0);
}

// A 10-pixel-wide bitmap with skip pixels 3 and LSB first packs to 2 bytes
// a row: pixels 3 to 10 in the first, 11 and 12 in the second's high bits.
TEST_F(PixelSpans, BitmapsPackFromTheirSkippedPixelInEitherBitOrder) {
    PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    unpack.SkipPixels = 3;
    unpack.LsbFirst = 1;
    // Client pixels, LSB first: pixel p is bit p % 8 of byte p / 8.
    const uint8_t client[2] = {0b10101000, 0b00010110};  // pixels 3, 5, 7, 9, 10, 12
    uint8_t out[2] = {0xEE, 0xEE};
    ASSERT_TRUE(PackImageFromClient2D(gc, 10, 1, GL_COLOR_INDEX, GL_BITMAP, client, out));
    // Output pixel k is client pixel 3 + k, most significant bit first.
    EXPECT_EQ(out[0], 0b10101011);  // 3, 5, 7, 9, 10
    EXPECT_EQ(out[1], 0b01000000);  // 11 clear, 12 set
    EXPECT_EQ(ImageSize(10, 3, GL_COLOR_INDEX, GL_BITMAP), 6);
}

// Swapped elements of every width come out in native order; rows of the
// client's row length are packed tight.
TEST_F(PixelSpans, ElementImagesPackTightAndSwapped) {
    PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    unpack.RowLength = 3;
    unpack.SkipRows = 1;
    unpack.SkipPixels = 1;
    unpack.SwapBytes = 1;
    unpack.Alignment = 4;
    struct Case {
        GLenum type;
        int bytes;
    };
    for (const Case c : {Case{GL_UNSIGNED_BYTE, 1}, Case{GL_SHORT, 2}, Case{GL_FLOAT, 4}}) {
        SCOPED_TRACE(c.type);
        // Rows of 3 groups of 2 components, padded to 4 bytes.
        const int rowBytes = (3 * 2 * c.bytes + 3) / 4 * 4;
        std::vector<uint8_t> client(size_t(rowBytes) * 3);
        for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i);
        std::vector<uint8_t> out(size_t(2 * 2 * 2 * c.bytes) + 1, 0xEE);
        ASSERT_TRUE(PackImageFromClient2D(gc, 2, 2, GL_LUMINANCE_ALPHA, c.type, client.data(), out.data()));
        for (int row = 0; row < 2; ++row)
            for (int e = 0; e < 4; ++e)
                for (int b = 0; b < c.bytes; ++b) {
                    const size_t from = size_t(rowBytes) * (1 + row) + size_t(2 * c.bytes) + e * c.bytes + (c.bytes - 1 - b);
                    EXPECT_EQ(out[size_t(row * 4 + e) * c.bytes + b], client[from]) << row << " " << e << " " << b;
                }
        EXPECT_EQ(out.back(), 0xEE);
    }
}

// Skips and row lengths whose image reaches past the address space record
// GL_OUT_OF_MEMORY and write nothing; sizes beyond 63 bits saturate.
TEST_F(PixelSpans, LayoutsPastTheAddressSpaceAreOutOfMemory) {
    PixelStoreAttribs& unpack = gc->Attrib.Pixel.Unpack;
    const uint8_t client[16] = {};
    uint8_t out[16];
    struct Case {
        int32_t rowLength, skipRows, skipPixels;
        GLenum type;
    };
    const Case cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 0, GL_FLOAT},
        {0, 0, 0x7FFFFFFF, GL_INT},
        {0x40000000, 3, 0, GL_UNSIGNED_SHORT},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, GL_BITMAP},
    };
    for (const Case& c : cases) {
        gc->ErrorCode = 0;
        unpack.RowLength = c.rowLength;
        unpack.SkipRows = c.skipRows;
        unpack.SkipPixels = c.skipPixels;
        std::memset(out, 0xEE, sizeof out);
        const GLenum format = c.type == GL_BITMAP ? GL_COLOR_INDEX : GL_RGBA;
        EXPECT_FALSE(PackImageFromClient2D(gc, 1, 2, format, c.type, client, out));
        EXPECT_EQ(gc->ErrorCode, GLenum(GL_OUT_OF_MEMORY));
        for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
    }
    EXPECT_EQ(ImageSize(0x7FFFFFFF, 0x7FFFFFFF, GL_RGBA, GL_FLOAT), INT64_MAX);
    EXPECT_EQ(ImageSize(0x40000000, 2, GL_RGBA, GL_FLOAT), int64_t(1) << 35);
}

// glReadPixels far outside the window, in either direction, reads nothing
// and records nothing: the clip works on the integers before any float.
TEST_F(PixelSpans, ReadsNearTheEndsOfTheIntRangeReadNothing) {
    uint8_t client[64];
    std::memset(client, 0x5A, sizeof client);
    struct Case {
        GLint x, y;
    };
    for (const Case c : {Case{INT32_MIN, 0}, Case{INT32_MAX, 0}, Case{0, INT32_MIN}, Case{0, INT32_MAX},
                         Case{INT32_MAX - 2, INT32_MAX - 2}}) {
        ReadPixelsGeneral(gc, c.x, c.y, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, client);
        for (uint8_t b : client) EXPECT_EQ(b, 0x5A);
    }
    EXPECT_EQ(gc->ErrorCode, 0u);
    EXPECT_TRUE(Events.empty());
}

// A copy 3,000 columns wide, overlapping itself, reads every source pixel
// before it draws over it and draws each destination column once.
TEST_F(PixelSpans, WideOverlappingCopiesGoThroughLargerBuffers) {
    gc->Constants.WindowWidth = 5000;
    SetClipBox(0, 0, 5000, 480);
    ColorBuffer& front = gc->FrontBuffer;
    front.ColorReadSpanProc = PositionSpan;
    front.ColorFetchPixelProc[0] = front.ColorFetchPixelProc[1] = PositionPixel;
    gc->ReadColorBuffer = &front;
    for (const float zx : {1.0f, 0.5f, 2.0f}) {
        SCOPED_TRACE(zx);
        Fragments.clear();
        Raster(7.0f, 3.0f, zx, 1.0f);
        CopyPixelsGeneral(gc, 0, 2, 3000, 2, GL_RGBA);
        EXPECT_EQ(gc->ErrorCode, 0u);
        const int32_t columns = zx == 2.0f ? 4993 : int32_t(3000 * zx);
        ASSERT_EQ(Fragments.size(), size_t(2 * columns));
        for (const Fragment& f : Fragments) {
            const int32_t c = f.X - Bias - 7;
            // The source column whose range [k zx, (k + 1) zx) holds the centre.
            const int32_t k = int32_t(std::floor((c + 0.5) / zx));
            ASSERT_EQ(f.Color[0], float(Bias + k)) << f.X;
            ASSERT_EQ(f.Color[1], float(f.Y - 1)) << f.Y;
        }
    }
}

// A copy shifted onto itself in any direction goes row by row in an order
// that reads each row before it is drawn over, holding no more than a row;
// only a copy flipped onto itself reads the whole rectangle first.
TEST_F(PixelSpans, OverlappingCopiesHoldTheWholeSourceOnlyWhenFlipped) {
    ColorBuffer& front = gc->FrontBuffer;
    front.ColorReadSpanProc = PositionSpan;
    front.ColorFetchPixelProc[0] = front.ColorFetchPixelProc[1] = PositionPixel;
    gc->ReadColorBuffer = &front;
    gc->Services.Alloc = CountingAlloc;
    struct Case {
        float x, y, zy;
        bool whole;
    };
    const size_t rectangle = size_t(600) * 400 * 16;
    for (const Case c : {Case{13.0f, 22.0f, 1.0f, false}, Case{7.0f, 18.0f, 1.0f, false},
                         Case{10.0f, 20.0f, 1.0f, false}, Case{10.0f, 30.0f, 2.0f, false},
                         Case{10.0f, 419.5f, -1.0f, true}}) {
        SCOPED_TRACE(c.y);
        LargestBlock = 0;
        Fragments.clear();
        Raster(c.x, c.y, 1.0f, c.zy);
        CopyPixelsGeneral(gc, 10, 20, 600, 400, GL_RGBA);
        EXPECT_FALSE(Fragments.empty());
        EXPECT_EQ(LargestBlock >= rectangle, c.whole) << LargestBlock;
    }
}

// Without memory for the packed bitmap nothing is drawn, GL_OUT_OF_MEMORY
// is recorded and the raster position still moves.
TEST_F(PixelSpans, ABitmapWithoutItsBufferDrawsNothingButMoves) {
    gc->Services.Alloc = NoMemory;
    gc->Procs.RenderBitmapProc = RenderBitmapSoft;
    Raster(10.0f, 10.0f, 1.0f, 1.0f);
    const uint8_t bits[2] = {0xFF, 0xFF};
    BitmapProc(gc, 8, 2, 0.0f, 0.0f, 5.0f, 3.0f, bits);
    EXPECT_EQ(gc->ErrorCode, GLenum(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(Fragments.empty());
    EXPECT_EQ(gc->Attrib.Current.RasterPos.Window[0], float(Bias + 15));
    EXPECT_EQ(gc->Attrib.Current.RasterPos.Window[1], float(Bias + 13));
}

// An 8-bit colour-index front buffer over memory, drawn through the bare
// index store.
class IndexSpans : public PixelSpans {
protected:
    void SetUp() override {
        PixelSpans::SetUp();
        gc->Visual.RgbaMode = 0;
        gc->Visual.IndexMode = 1;
        gc->Visual.IndexBits = 8;
        ColorBuffer& front = gc->FrontBuffer;
        InitIndexColorBuffer(&front, gc);
        front.Base.BufferOwner = gc;
        front.Base.BufferBaseAddress = memory;
        front.Base.BufferOuterWidth = 640;
        gc->Attrib.Color.DrawBuffer = GL_FRONT;
        gc->Attrib.Color.IndexWriteMask = 0xFF;
        PickStoreIndex(gc, &front);
        gc->BufferControl.FrontColorBuffer = &front;
        gc->ReadColorBuffer = &front;
        gc->Procs.FragmentProc = gc->Procs.StoreFragmentProc = front.ColorStorePixelProc;
        ASSERT_TRUE(BuildColorRangeTables(gc));
        PickPixelProcs(gc);
        SetClipBox(0, 0, 640, 48);
    }
    void TearDown() override {
        PixelPath& path = gc->PixelPath;
        for (float* table : path.ColorRangeTables) std::free(table);
        std::free(path.IndexRangeTable);
        PixelSpans::TearDown();
    }
    void Wipe() { std::memset(memory, 0, sizeof memory); }

    uint8_t memory[640 * 48] = {};
};

// The direct 8-bit index writer leaves what the fragments of the general
// path leave, and so does the one-pixel bitmap renderer, which rounds the
// raster index as the index store does.
TEST_F(IndexSpans, DirectIndexWritesMatchTheGeneralPath) {
    const int width = 19, height = 6;
    std::vector<uint8_t> image(size_t(width) * height);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 37 + 11);
    const uint8_t bits[3 * 6] = {0xA5, 0x3C, 0xFF, 0x81, 0x42, 0x24, 0x18, 0x99, 0x66,
                                 0x0F, 0xF0, 0x55, 0xAA, 0x01, 0x80, 0x7E, 0xE7, 0x3C};
    std::vector<uint8_t> results[2];
    for (int general = 0; general < 2; ++general) {
        Wipe();
        // Blending means nothing to an index store, but rules the direct
        // writers out.
        gc->Span.RasterModeFlags = general ? RasterBlend : 0;
        Raster(10.0f, 5.0f, 1.0f, 1.0f);
        gc->Attrib.Current.RasterPos.FrontColor[0] = 77.6f;
        DrawPixelsFast(gc, width, height, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, image.data(), 0);
        gc->Attrib.Pixel.PixelTransfer.ZoomX = -1.0f;
        DrawPixelsFast(gc, width, height, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, image.data(), 0);
        PickBitmapProc(gc);
        EXPECT_EQ(gc->Procs.RenderBitmapProc == BitmapProcKind1, general == 0);
        Raster(40.0f, 20.0f, 1.0f, 1.0f);
        gc->Attrib.Current.RasterPos.FrontColor[0] = 77.6f;
        BitmapProc(gc, 20, 6, 0.0f, 0.0f, 0.0f, 0.0f, bits);
        results[general].assign(memory, memory + sizeof memory);
    }
    EXPECT_EQ(results[0], results[1]);
    // The image's first pixel and a set bitmap bit, as OpenGL gives them.
    EXPECT_EQ(memory[5 * 640 + 10], image[0]);
    EXPECT_EQ(memory[5 * 640 + 9], image[0]);
    EXPECT_EQ(memory[20 * 640 + 40], 78);
    EXPECT_EQ(gc->ErrorCode, 0u);
}

// Indexes from floats keep only the buffer's index bits.
TEST_F(IndexSpans, IndexRenderersKeepTheIndexBits) {
    const float values[4] = {300.0f, -1.0f, 255.9f, 65.0f};
    Raster(2.0f, 2.0f, 1.0f, 1.0f);
    PixelSpanInfo span = {};
    InitDrawPixelsSpan(gc, &span, 4, 1, GL_COLOR_INDEX, GL_FLOAT, values);
    SetupUnpackState(gc, &span, 0);
    ASSERT_TRUE(ClipDrawPixelsRect(gc, &span));
    ASSERT_TRUE(InitUnpackSpan(gc, &span));
    span.ModifierCount = 0;
    span.Renderer = WriteIndexSpan;
    DrawPixelsRowLoop(gc, &span);
    const uint8_t* row = memory + 2 * 640 + 2;
    EXPECT_EQ(row[0], 300 & 0xFF);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 255);
    EXPECT_EQ(row[3], 65);
}

}  // namespace
