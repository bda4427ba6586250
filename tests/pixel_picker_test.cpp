// The pixel span record's layouts, the chains the modifier picker builds for
// each kind of operation, format, type and transfer state, the fast writers
// of glDrawPixels with their lookup tables, and the validation step that
// derives the transfer flags and defaults.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "context/context_state.h"
#include "context/dispatch.h"
#include "include/enable_bits.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "raster/picker_targets.h"
#include "tests/chip_context_harness.h"
#include "texture/index_shift.h"
#include "texture/pixel_picker_targets.h"
#include "texture/pixel_state_entries.h"

namespace {

// Distinct stand-ins for the reader and renderer slots.
template <int N>
void FakeReader(GLContext*, PixelSpanInfo*, void*) {
    static volatile int calls;
    calls = calls + 1;
}
template <int N>
void FakeRenderer(GLContext*, PixelSpanInfo*, const void*) {
    static volatile int calls;
    calls = calls + 1;
}
void FakeFragment(ColorBuffer*, Fragment*) {}

class PixelPicker : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override { OpenHarness(); }
    void TearDown() override {
        platform::FailGlobalAllocAfter(0);
        Destroy();
        CloseHarness();
    }
    void Destroy() {
        if (!gc) return;
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        TlsSetValue(slot, nullptr);
        gc = nullptr;
    }
    GLContext* Create(bool indexMode = false) {
        PixelModeRecord visual = RgbaDoubleVisual();
        if (indexMode) {
            visual.RgbaMode = 0;
            visual.IndexMode = 1;
            visual.ColorBits = visual.IndexBits = 8;
        }
        gc = CreateGLContext(&services, &visual);
        if (!gc) return nullptr;
        TlsSetValue(slot, gc);
        ColorBuffer& front = gc->FrontBuffer;
        gc->BufferControl.FrontColorBuffer = &front;
        gc->BufferControl.BackColorBuffer = &gc->BackBuffer;
        if (indexMode) {
            front.RedMax = 0xFF;
            front.RedScale = front.GreenScale = front.BlueScale = front.AlphaScale = 1.0f;
        } else {
            front.RedMax = 31;
            front.RedScale = 31.0f;
            front.GreenScale = 63.0f;
            front.BlueScale = 31.0f;
            front.AlphaScale = 255.0f;
        }
        DepthBuffer& depth = gc->DepthBufferObj;
        depth.DepthBufferMax = depth.DepthValueMask = 0xFFFF;  // 16 bits
        depth.DepthShift = 0;
        ResetContextState(gc);
        ApplyColorScales(gc);
        gc->Dispatch = ImmediateDispatchTable;
        ContextProcs& p = gc->Procs;
        p.ValidateProc = [](GLContext*) {};
        p.FragmentProc = FakeFragment;
        p.ReadIndexSpanStepProc = FakeReader<1>;
        p.ReadIndexSpanProc = FakeReader<2>;
        p.ReadRGBASpanStepProc = FakeReader<3>;
        p.ReadRGBASpanProc = FakeReader<4>;
        p.ReadDepthSpanStepProc = FakeReader<5>;
        p.ReadDepthSpanProc = FakeReader<6>;
        p.ReadStencilSpanStepProc = FakeReader<7>;
        p.ReadStencilSpanProc = FakeReader<8>;
        p.WriteIndexSpanStepProc = FakeRenderer<1>;
        p.WriteIndexSpanProc = FakeRenderer<2>;
        p.WriteRGBASpanStepProc = FakeRenderer<3>;
        p.WriteRGBASpanProc = FakeRenderer<4>;
        p.WriteDepthSpanStepProc = FakeRenderer<5>;
        p.WriteDepthSpanProc = FakeRenderer<6>;
        p.WriteStencilSpanStepProc = FakeRenderer<7>;
        p.WriteStencilSpanProc = FakeRenderer<8>;
        EXPECT_TRUE(BuildColorRangeTables(gc));
        gc->BeginMode = 0;
        glGetError();
        return gc;
    }

    GLContext* gc = nullptr;
};

// --- Layout -------------------------------------------------------------------------------

struct LayoutCase {
    GLenum format, type;
    int32_t width, rowLength, alignment, skipRows, skipPixels;
    uint8_t swap;
    int32_t components, componentBytes, groupBytes;
    ptrdiff_t rowStride, rowOffset;
    int32_t bitOffset;
    uint8_t inPlace;
};

// Row strides from the pixel-store rules: a row of row-length groups,
// rounded up to the alignment; skipped rows and groups come before the first.
const LayoutCase LayoutCases[] = {
    {GL_RGB, GL_UNSIGNED_BYTE, 3, 0, 4, 0, 0, 0, 3, 1, 3, 12, 0, 0, 1},
    {GL_RGB, GL_UNSIGNED_BYTE, 3, 0, 1, 0, 0, 0, 3, 1, 3, 9, 0, 0, 1},
    {GL_RGBA, GL_FLOAT, 5, 7, 8, 2, 3, 0, 4, 4, 16, 112, 2 * 112 + 3 * 16, 0, 1},
    {GL_LUMINANCE_ALPHA, GL_SHORT, 3, 0, 8, 1, 1, 1, 2, 2, 4, 16, 16 + 4, 0, 0},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, 5, 0, 2, 0, 0, 1, 1, 1, 1, 6, 0, 0, 1},
    {GL_COLOR_INDEX, GL_BITMAP, 10, 0, 1, 0, 0, 0, 1, 1, 1, 2, 0, 0, 1},
    {GL_COLOR_INDEX, GL_BITMAP, 10, 0, 4, 3, 11, 0, 1, 1, 1, 4, 3 * 4 + 1, 3, 0},
    {GL_STENCIL_INDEX, GL_BITMAP, 9, 17, 1, 0, 16, 1, 1, 1, 1, 3, 2, 0, 1},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, 3, 0, 4, 0, 1, 0, 1, 2, 2, 8, 2, 0, 1},
    {GL_BGR_EXT, GL_UNSIGNED_BYTE_3_3_2_EXT, 5, 0, 8, 1, 0, 0, 1, 1, 1, 8, 8, 0, 1},
    {GL_ABGR_EXT, GL_UNSIGNED_INT_10_10_10_2_EXT, 2, 0, 2, 0, 0, 1, 1, 4, 4, 8, 0, 0, 0},
    {PixelFormatLumAlpha, PixelTypePacked4444, 3, 0, 4, 0, 0, 0, 1, 2, 2, 8, 0, 0, 1},
};

TEST_F(PixelPicker, LayoutsFollowThePixelStoreRules) {
    ASSERT_NE(Create(), nullptr);
    for (const LayoutCase& c : LayoutCases) {
        PixelSpanInfo span = {};
        alignas(8) static uint8_t image[4096];
        span.Width = c.width;
        span.Height = 2;
        span.Src.Format = c.format;
        span.Src.Type = c.type;
        span.Src.Data = image;
        gc->Attrib.Pixel.Unpack = {c.swap, 0, c.rowLength, c.skipRows, c.skipPixels, c.alignment};
        SetupUnpackState(gc, &span, 0);
        ASSERT_TRUE(InitUnpackSpan(gc, &span)) << std::hex << c.format << " " << c.type;
        const PixelSpanLayout& s = span.Src;
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.type << std::dec << " width " << c.width);
        EXPECT_EQ(s.RowLength, c.rowLength ? c.rowLength : c.width);
        EXPECT_EQ(s.Components, c.components);
        EXPECT_EQ(s.ComponentBytes, c.componentBytes);
        EXPECT_EQ(s.GroupBytes, c.groupBytes);
        EXPECT_EQ(s.RowStride, c.rowStride);
        EXPECT_EQ(static_cast<const uint8_t*>(s.Row) - image, c.rowOffset);
        EXPECT_EQ(s.BitOffset, c.bitOffset);
        EXPECT_EQ(s.InPlace, c.inPlace);

        // The pack side lays out the same way from the pack state.
        PixelSpanInfo packed = span;
        packed.Dst = {};
        packed.Dst.Format = c.format;
        packed.Dst.Type = c.type;
        packed.Dst.Data = image;
        gc->Attrib.Pixel.Pack = gc->Attrib.Pixel.Unpack;
        SetupPackState(gc, &packed);
        ASSERT_TRUE(InitPackSpan(gc, &packed));
        EXPECT_EQ(packed.Dst.RowStride, c.rowStride);
        EXPECT_EQ(packed.Dst.Row, s.Row);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PixelPicker, PreUnpackedImagesAreReadTightly) {
    ASSERT_NE(Create(), nullptr);
    gc->Attrib.Pixel.Unpack = {1, 1, 100, 5, 6, 8};
    PixelSpanInfo span = {};
    span.Width = 3;
    struct {
        uint8_t preUnpacked;
        int32_t words[6];  // swap, LSB first, skip rows, skip pixels, row length, alignment
    } const cases[] = {{1, {0, 0, 0, 0, 3, 1}}, {0, {1, 1, 5, 6, 100, 8}}};
    for (const auto& c : cases) {
        SetupUnpackState(gc, &span, c.preUnpacked);
        const PixelSpanLayout& s = span.Src;
        const int32_t words[6] = {s.SwapBytes, s.LsbFirst, s.SkipRows, s.SkipPixels, s.RowLength, s.Alignment};
        EXPECT_EQ(std::vector<int32_t>(words, words + 6), std::vector<int32_t>(c.words, c.words + 6));
    }
}

struct ExtentCase {
    const char* name;
    GLenum format, type;
    int32_t width, height, rowLength, skipRows, skipPixels;
    uintptr_t data;
    bool fits;
};

// Images whose bytes cannot all be addressed from their pointer.
const ExtentCase ExtentCases[] = {
    {"row stride times skipped rows beyond 64 bits", GL_RGBA, GL_FLOAT, 1, 1, INT_MAX, INT_MAX, 0, 0x1000, false},
    {"rows beyond the 32-bit address space", GL_RGBA, GL_UNSIGNED_BYTE, 1 << 20, 1024, 0, 0, 0, 0x1000, false},
    {"skipped groups beyond the address space", GL_RGBA, GL_FLOAT, 1, 1, 0, 0, INT_MAX, 0x1000, false},
    {"last byte past the top of memory", GL_RGBA, GL_FLOAT, 1, 1, 0, 0, 10, UINTPTR_MAX - 100, false},
    {"last byte at the top of memory", GL_RGBA, GL_FLOAT, 1, 1, 0, 0, 5, UINTPTR_MAX - 96, true},
    {"bitmap rows of the largest row length", GL_COLOR_INDEX, GL_BITMAP, 8, 4, INT_MAX, 2, 0, 0x1000, true},
    {"an empty image skips anything", GL_RGBA, GL_FLOAT, 0, 5, INT_MAX, INT_MAX, INT_MAX, 0x1000, true},
    {"a large image that fits", GL_RGBA, GL_UNSIGNED_BYTE, 1 << 10, 1 << 10, 0, 0, 0, 0x1000, true},
};

TEST_F(PixelPicker, LayoutArithmeticIsCheckedAndRefusesImagesBeyondTheAddressSpace) {
    ASSERT_NE(Create(), nullptr);
    for (const ExtentCase& c : ExtentCases) {
        SCOPED_TRACE(c.name);
        PixelSpanInfo span = {};
        span.Width = c.width;
        span.Height = c.height;
        span.Src.Format = span.Dst.Format = c.format;
        span.Src.Type = span.Dst.Type = c.type;
        span.Src.Data = span.Dst.Data = reinterpret_cast<const void*>(c.data);
        const void* untouched = reinterpret_cast<const void*>(uintptr_t(0x5A5A5A5A));
        span.Src.Row = span.Dst.Row = untouched;
        gc->Attrib.Pixel.Unpack = gc->Attrib.Pixel.Pack = {0, 0, c.rowLength, c.skipRows, c.skipPixels, 4};
        SetupUnpackState(gc, &span, 0);
        SetupPackState(gc, &span);
        EXPECT_EQ(InitUnpackSpan(gc, &span), c.fits);
        EXPECT_EQ(glGetError(), c.fits ? GLenum(GL_NO_ERROR) : GLenum(GL_OUT_OF_MEMORY));
        EXPECT_EQ(InitPackSpan(gc, &span), c.fits);
        EXPECT_EQ(glGetError(), c.fits ? GLenum(GL_NO_ERROR) : GLenum(GL_OUT_OF_MEMORY));
        if (!c.fits) {
            EXPECT_EQ(span.Src.Row, untouched);
            EXPECT_EQ(span.Dst.Row, untouched);
        }
    }
}

// --- Chains -------------------------------------------------------------------------------

enum class Table { None, IndexRange, IndexToIndex, IndexToRgba, ColorRange, RgbaTransfer };

struct ChainCase {
    const char* name;
    bool indexMode;
    int32_t source, dest, operation;
    uint8_t transfer;
    GLenum srcFormat, srcType, dstFormat, dstType;
    void (*state)(GLContext* gc);
    uintptr_t misalign;  // added to the memory side's data pointer
    std::vector<SpanModifier> chain;
    PixelSpanReadProc ContextProcs::*readerSlot;
    PixelSpanReadProc reader;  // when no slot is named
    PixelSpanWriteProc ContextProcs::*rendererSlot;
    PixelSpanWriteProc renderer;
    Table table;
};

constexpr int32_t FB = PixelEndFramebuffer, Mem = PixelEndMemory;
constexpr int32_t Draw = PixelOpDrawPixels, Read = PixelOpReadPixels, Copy = PixelOpCopyPixels,
                  ToImage = PixelOpFramebufferToImage, MemToMem = PixelOpMemoryToMemory;
void NoState(GLContext*) {}
void HalfZoom(GLContext*) { glPixelZoom(0.5f, 1.0f); }
void DoubleZoom(GLContext*) { glPixelZoom(2.0f, 1.0f); }
void UnpackSwap(GLContext*) { glPixelStorei(GL_UNPACK_SWAP_BYTES, 1); }
void PackSwap(GLContext*) { glPixelStorei(GL_PACK_SWAP_BYTES, 1); }
void RedScale(GLContext*) { glPixelTransferf(GL_RED_SCALE, 2.0f); }
void DepthScale(GLContext*) { glPixelTransferf(GL_DEPTH_SCALE, 2.0f); }
void IndexShiftOne(GLContext*) { glPixelTransferi(GL_INDEX_SHIFT, 1); }
void HalfZoomSwap(GLContext* gc) {
    HalfZoom(gc);
    UnpackSwap(gc);
}
// A 24-bit depth buffer whose maximum is not all ones.
void UnevenDepth(GLContext* gc) { gc->DepthBufferObj.DepthBufferMax = 0x7F7FFF00; }

#define NO_READER nullptr, nullptr
#define NO_RENDERER nullptr, nullptr
#define SLOT(name) &ContextProcs::name, nullptr
#define FN(name) nullptr, OrNop(name)

const std::vector<ChainCase>& ChainCases() {
    static const std::vector<ChainCase> cases = {
        // glReadPixels.
        {"read RGB bytes", false, FB, Mem, Read, 1, GL_RGB, GL_FLOAT, GL_RGB, GL_UNSIGNED_BYTE, NoState, 0,
         {RGBAToRGBScaledSpan, PackUbyteSpan}, SLOT(ReadRGBASpanProc), NO_RENDERER, Table::None},
        {"read RGBA bytes with transfer", false, FB, Mem, Read, 1, GL_RGBA, GL_FLOAT, GL_RGBA, GL_UNSIGNED_BYTE,
         RedScale, 0, {RGBAToUnitSpan, RGBATransferSpan, RGBAUnscaleSpan, PackUbyteSpan}, SLOT(ReadRGBASpanProc),
         NO_RENDERER, Table::None},
        {"read luminance floats sums the channels", false, FB, Mem, Read, 1, GL_LUMINANCE, GL_FLOAT, GL_LUMINANCE,
         GL_FLOAT, NoState, 0, {RGBAToLuminanceScaledSpan}, SLOT(ReadRGBASpanProc), NO_RENDERER, Table::None},
        {"read luminance-alpha bytes", false, FB, Mem, Read, 1, GL_LUMINANCE_ALPHA, GL_FLOAT, GL_LUMINANCE_ALPHA,
         GL_BYTE, NoState, 0, {RGBAToLuminanceAlphaScaledSpan, PackByteSpan}, SLOT(ReadRGBASpanProc), NO_RENDERER,
         Table::None},
        {"read 4444 packs four components", false, FB, Mem, Read, 1, GL_RGBA, GL_FLOAT, GL_RGBA,
         GL_UNSIGNED_SHORT_4_4_4_4_EXT, NoState, 0, {RGBAUnscaleSpan, Pack4444Span}, SLOT(ReadRGBASpanProc),
         NO_RENDERER, Table::None},
        {"read 4444 with pack swapping", false, FB, Mem, Read, 1, GL_BGRA_EXT, GL_FLOAT, GL_BGRA_EXT,
         GL_UNSIGNED_SHORT_4_4_4_4_EXT, PackSwap, 0, {RGBAToBGRAScaledSpan, Pack4444Span, SwapPackedBytes2Span},
         SLOT(ReadRGBASpanProc), NO_RENDERER, Table::None},
        {"read shorts to a misaligned buffer", false, FB, Mem, Read, 1, GL_RGBA, GL_FLOAT, GL_RGBA, GL_SHORT,
         NoState, 1, {RGBAUnscaleSpan, PackShortSpan, AlignStore2Span}, SLOT(ReadRGBASpanProc), NO_RENDERER,
         Table::None},
        {"read depth words from a 16-bit buffer", false, FB, Mem, Read, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
         GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, NoState, 0, {}, FN(ReadDepthUintSpan), NO_RENDERER, Table::None},
        {"read depth words with pack swapping", false, FB, Mem, Read, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
         GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, PackSwap, 0, {SwapPackedBytes4Span}, FN(ReadDepthUintSpan), NO_RENDERER,
         Table::None},
        {"read depth words with depth transfer", false, FB, Mem, Read, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
         GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, DepthScale, 0, {DepthTransferSpan, PackUintSpan},
         SLOT(ReadDepthSpanProc), NO_RENDERER, Table::None},
        {"read depth words from an uneven buffer", false, FB, Mem, Read, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
         GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, UnevenDepth, 0, {PackUintSpan}, SLOT(ReadDepthSpanProc), NO_RENDERER,
         Table::None},
        {"read index bitmap", true, FB, Mem, Read, 1, GL_COLOR_INDEX, GL_FLOAT, GL_COLOR_INDEX, GL_BITMAP, NoState, 0,
         {PackBitmapSpan}, SLOT(ReadIndexSpanProc), NO_RENDERER, Table::None},
        {"read stencil with a shift", false, FB, Mem, Read, 1, GL_STENCIL_INDEX, GL_FLOAT, GL_STENCIL_INDEX,
         GL_UNSIGNED_BYTE, IndexShiftOne, 0, {StencilTransferSpan, PackUbyteIndexSpan}, SLOT(ReadStencilSpanProc),
         NO_RENDERER, Table::None},
        {"read colour in colour-index mode maps indices", true, FB, Mem, Read, 1, GL_RGBA, GL_FLOAT, GL_RGBA,
         GL_UNSIGNED_BYTE, NoState, 0, {IndexTransferSpan, RGBAUnscaleSpan, PackUbyteSpan}, SLOT(ReadIndexSpanProc),
         NO_RENDERER, Table::None},

        // glDrawPixels, general chains.
        {"draw luminance shorts with swapping", false, Mem, FB, Draw, 1, GL_LUMINANCE, GL_SHORT, GL_RGBA, GL_FLOAT,
         UnpackSwap, 0, {SwapBytes2Span, UnpackShortSpan, ClampSpan, LuminanceToRGBAScaledSpan}, NO_READER,
         SLOT(WriteRGBASpanProc), Table::None},
        {"draw misaligned shorts", false, Mem, FB, Draw, 1, GL_RGBA, GL_SHORT, GL_RGBA, GL_FLOAT, NoState, 1,
         {AlignCopy2Span, UnpackShortSpan, ClampSpan, RGBAScaleSpan}, NO_READER, SLOT(WriteRGBASpanProc), Table::None},
        {"draw words decimated and swapped", false, Mem, FB, Draw, 1, GL_RGBA, GL_UNSIGNED_INT, GL_RGBA, GL_FLOAT,
         HalfZoomSwap, 0, {SwapBytes4ZoomSpan, UnpackUintSpan, RGBAScaleSpan}, NO_READER, SLOT(WriteRGBASpanProc),
         Table::None},
        {"draw words decimated", false, Mem, FB, Draw, 1, GL_BGRA_EXT, GL_UNSIGNED_INT, GL_RGBA, GL_FLOAT, HalfZoom,
         0, {ZoomCopy4Span, UnpackUintSpan, BGRAToRGBAScaledSpan}, NO_READER, SLOT(WriteRGBASpanProc), Table::None},
        {"draw words magnified", false, Mem, FB, Draw, 1, GL_RGB, GL_INT, GL_RGBA, GL_FLOAT, DoubleZoom, 0,
         {UnpackIntSpan, ClampSpan, RGBToRGBAScaledSpan}, NO_READER, SLOT(WriteRGBASpanStepProc), Table::None},
        {"draw floats with transfer", false, Mem, FB, Draw, 1, GL_RGBA, GL_FLOAT, GL_RGBA, GL_FLOAT, RedScale, 0,
         {RGBATransferSpan}, NO_READER, SLOT(WriteRGBASpanProc), Table::None},
        {"draw floats without transfer", false, Mem, FB, Draw, 1, GL_RGBA, GL_FLOAT, GL_RGBA, GL_FLOAT, NoState, 0,
         {ClampSpan, RGBAScaleSpan}, NO_READER, SLOT(WriteRGBASpanProc), Table::None},
        {"draw packed 5551", false, Mem, FB, Draw, 1, GL_ABGR_EXT, GL_UNSIGNED_SHORT_5_5_5_1_EXT, GL_RGBA, GL_FLOAT,
         NoState, 0, {Unpack5551Span, ClampSpan, ABGRToRGBAScaledSpan}, NO_READER, SLOT(WriteRGBASpanProc),
         Table::None},
        {"draw an index bitmap", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_BITMAP, GL_COLOR_INDEX, GL_FLOAT, NoState,
         0, {ExpandBitmapSpan}, NO_READER, SLOT(WriteIndexSpanProc), Table::None},
        {"draw an index bitmap decimated", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_BITMAP, GL_COLOR_INDEX,
         GL_FLOAT, HalfZoom, 0, {ExpandBitmapZoomSpan}, NO_READER, SLOT(WriteIndexSpanProc), Table::None},
        {"draw an index bitmap in RGBA mode", false, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_BITMAP, GL_RGBA, GL_FLOAT,
         NoState, 0, {ExpandBitmapSpan, IndexTransferSpan}, NO_READER, SLOT(WriteRGBASpanProc), Table::None},
        {"draw index shorts in RGBA mode", false, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_SHORT, GL_RGBA, GL_FLOAT,
         NoState, 0, {UnpackShortIndexSpan, IndexTransferSpan}, NO_READER, SLOT(WriteRGBASpanProc), Table::None},
        {"draw index shorts with a shift", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, GL_COLOR_INDEX,
         GL_FLOAT, IndexShiftOne, 0, {UnpackUshortIndexSpan, IndexTransferSpan}, NO_READER, SLOT(WriteIndexSpanProc),
         Table::None},
        {"draw stencil bytes with a shift", false, Mem, FB, Draw, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
         GL_STENCIL_INDEX, GL_FLOAT, IndexShiftOne, 0, {UnpackUbyteIndexSpan, StencilTransferSpan}, NO_READER,
         SLOT(WriteStencilSpanProc), Table::None},
        {"draw depth floats", false, Mem, FB, Draw, 1, GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT, GL_FLOAT,
         DoubleZoom, 0, {ClampSpan}, NO_READER, SLOT(WriteDepthSpanStepProc), Table::None},

        // glDrawPixels, fast writers.
        {"draw RGBA bytes", false, Mem, FB, Draw, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_FLOAT, NoState, 0, {},
         NO_READER, FN(WriteUbyteRGBASpan), Table::ColorRange},
        {"draw RGBA bytes at half zoom", false, Mem, FB, Draw, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_FLOAT,
         HalfZoom, 0, {ZoomCopyRGBASpan}, NO_READER, FN(WriteUbyteRGBASpan), Table::ColorRange},
        {"draw RGBA bytes at double zoom", false, Mem, FB, Draw, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_FLOAT,
         DoubleZoom, 0, {}, NO_READER, FN(WriteUbyteRGBASpanZoomed), Table::ColorRange},
        {"draw RGB bytes with transfer", false, Mem, FB, Draw, 1, GL_RGB, GL_UNSIGNED_BYTE, GL_RGBA, GL_FLOAT,
         RedScale, 0, {}, NO_READER, FN(WriteUbyteRGBSpan), Table::RgbaTransfer},
        {"draw RGB bytes at half zoom", false, Mem, FB, Draw, 1, GL_RGB, GL_UNSIGNED_BYTE, GL_RGBA, GL_FLOAT,
         HalfZoom, 0, {ZoomCopyRGBSpan}, NO_READER, FN(WriteUbyteRGBSpan), Table::ColorRange},
        {"draw index bytes", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_COLOR_INDEX, GL_FLOAT,
         NoState, 0, {}, NO_READER, FN(WriteUbyteIndexSpan), Table::IndexRange},
        {"draw index bytes at half zoom", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_COLOR_INDEX,
         GL_FLOAT, HalfZoom, 0, {ZoomCopySpan}, NO_READER, FN(WriteUbyteIndexSpan), Table::IndexRange},
        {"draw index bytes with a shift", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_COLOR_INDEX,
         GL_FLOAT, IndexShiftOne, 0, {}, NO_READER, FN(WriteUbyteIndexSpan), Table::IndexToIndex},
        {"draw index bytes in RGBA mode", false, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_RGBA,
         GL_FLOAT, DoubleZoom, 0, {}, NO_READER, FN(WriteUbyteIndexRGBASpanZoomed), Table::IndexToRgba},
        {"draw stencil bytes", false, Mem, FB, Draw, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_STENCIL_INDEX,
         GL_FLOAT, NoState, 0, {}, NO_READER, FN(WriteUbyteStencilSpan), Table::None},
        {"draw index shorts", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, GL_COLOR_INDEX, GL_FLOAT,
         NoState, 0, {}, NO_READER, FN(WriteUshortIndexSpan), Table::None},
        {"draw index shorts swapped", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, GL_COLOR_INDEX,
         GL_FLOAT, UnpackSwap, 0, {SwapBytes2Span}, NO_READER, FN(WriteUshortIndexSpan), Table::None},
        {"draw stencil shorts magnified", false, Mem, FB, Draw, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT,
         GL_STENCIL_INDEX, GL_FLOAT, DoubleZoom, 0, {}, NO_READER, FN(WriteUshortStencilSpanZoomed), Table::None},
        {"draw index words", true, Mem, FB, Draw, 1, GL_COLOR_INDEX, GL_UNSIGNED_INT, GL_COLOR_INDEX, GL_FLOAT,
         NoState, 0, {}, NO_READER, FN(WriteUintIndexSpan), Table::None},
        {"draw depth words", false, Mem, FB, Draw, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT,
         GL_FLOAT, UnpackSwap, 0, {SwapBytes4Span}, NO_READER, FN(WriteUintDepthSpan), Table::None},
        {"draw depth words into an uneven buffer", false, Mem, FB, Draw, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
         GL_DEPTH_COMPONENT, GL_FLOAT, UnevenDepth, 0, {UnpackUintSpan}, NO_READER, SLOT(WriteDepthSpanProc),
         Table::None},

        // glCopyPixels.
        {"copy colour decimated", false, FB, FB, Copy, 1, GL_RGBA, GL_FLOAT, GL_RGBA, GL_FLOAT, HalfZoom, 0, {},
         SLOT(ReadRGBASpanStepProc), SLOT(WriteRGBASpanProc), Table::None},
        {"copy colour magnified with transfer", false, FB, FB, Copy, 1, GL_RGBA, GL_FLOAT, GL_RGBA, GL_FLOAT,
         [](GLContext* gc) {
             DoubleZoom(gc);
             RedScale(gc);
         },
         0, {RGBAToUnitSpan, RGBATransferSpan}, SLOT(ReadRGBASpanProc), SLOT(WriteRGBASpanStepProc), Table::None},
        {"copy depth with transfer", false, FB, FB, Copy, 1, GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT,
         GL_FLOAT, DepthScale, 0, {DepthTransferSpan}, SLOT(ReadDepthSpanProc), SLOT(WriteDepthSpanProc), Table::None},
        {"copy stencil with a shift", false, FB, FB, Copy, 1, GL_STENCIL_INDEX, GL_FLOAT, GL_STENCIL_INDEX, GL_FLOAT,
         IndexShiftOne, 0, {StencilTransferSpan}, SLOT(ReadStencilSpanProc), SLOT(WriteStencilSpanProc), Table::None},
        {"copy indices", true, FB, FB, Copy, 1, GL_COLOR_INDEX, GL_FLOAT, GL_COLOR_INDEX, GL_FLOAT, NoState, 0, {},
         SLOT(ReadIndexSpanProc), SLOT(WriteIndexSpanProc), Table::None},

        // Frame buffer to an image: luminance is the red channel.
        {"frame buffer to RGB bytes", false, FB, Mem, ToImage, 1, GL_RGB, GL_FLOAT, GL_RGB, GL_UNSIGNED_BYTE, NoState,
         0, {RGBAToRGBScaledSpan, PackUbyteSpan}, SLOT(ReadRGBASpanProc), NO_RENDERER, Table::None},
        {"frame buffer to luminance", false, FB, Mem, ToImage, 1, GL_LUMINANCE, GL_FLOAT, GL_LUMINANCE,
         GL_UNSIGNED_BYTE, NoState, 0, {RGBAToRedScaledSpan, PackUbyteSpan}, SLOT(ReadRGBASpanProc), NO_RENDERER,
         Table::None},
        {"frame buffer to 565 texels", false, FB, Mem, ToImage, 1, GL_RGB, GL_FLOAT, GL_RGB, PixelTypePacked565,
         NoState, 0, {RGBAToRGBScaledSpan, PackTexel565Span}, SLOT(ReadRGBASpanProc), NO_RENDERER, Table::None},

        // Memory to memory.
        {"bytes to equal bytes", false, Mem, Mem, MemToMem, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE,
         NoState, 0, {}, NO_READER, NO_RENDERER, Table::None},
        {"luminance bytes to red bytes", false, Mem, Mem, MemToMem, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_RED,
         GL_UNSIGNED_BYTE, NoState, 0, {}, NO_READER, NO_RENDERER, Table::None},
        {"bytes to equal bytes with transfer", false, Mem, Mem, MemToMem, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA,
         GL_UNSIGNED_BYTE, RedScale, 0, {UnpackUbyteSpan, RGBATransferSpan, RGBAUnscaleSpan, PackUbyteSpan}, NO_READER,
         NO_RENDERER, Table::None},
        {"transfer not asked for", false, Mem, Mem, MemToMem, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA,
         GL_UNSIGNED_BYTE, RedScale, 0, {}, NO_READER, NO_RENDERER, Table::None},
        {"RGBA bytes straight to 565 texels", false, Mem, Mem, MemToMem, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGB,
         PixelTypePacked565, NoState, 0, {PackUbyte4ToTexel565Span}, NO_READER, NO_RENDERER, Table::None},
        {"luminance bytes straight to 555 texels", false, Mem, Mem, MemToMem, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE,
         GL_RGB, PixelTypePacked555, NoState, 0, {PackUbyte1ToTexel555Span}, NO_READER, NO_RENDERER, Table::None},
        {"luminance-alpha bytes straight to 4444 texels", false, Mem, Mem, MemToMem, 1, GL_LUMINANCE_ALPHA,
         GL_UNSIGNED_BYTE, PixelFormatLumAlpha, PixelTypePacked4444, NoState, 0, {PackUbyte2ToTexel4444Span},
         NO_READER, NO_RENDERER, Table::None},
        {"RGB bytes to 5551 texels have no direct packer", false, Mem, Mem, MemToMem, 1, GL_RGB, GL_UNSIGNED_BYTE,
         GL_RGBA, PixelTypePacked1555, NoState, 0,
         {UnpackUbyteSpan, RGBToRGBAScaledSpan, RGBAUnscaleSpan, PackTexel5551Span}, NO_READER, NO_RENDERER,
         Table::None},
        {"texels back to bytes", false, Mem, Mem, MemToMem, 1, GL_RGBA, PixelTypePacked4444, GL_RGBA,
         GL_UNSIGNED_BYTE, NoState, 0, {UnpackTexel4444Span, ClampSpan, PackUbyteSpan}, NO_READER, NO_RENDERER,
         Table::None},
        {"floats to bytes clamp before and after", false, Mem, Mem, MemToMem, 1, GL_RGBA, GL_FLOAT, GL_RGBA,
         GL_UNSIGNED_BYTE, NoState, 0, {ClampSpan, ClampUnitSpan, PackUbyteSpan}, NO_READER, NO_RENDERER, Table::None},
        {"signed bytes to bytes", false, Mem, Mem, MemToMem, 1, GL_LUMINANCE, GL_BYTE, GL_LUMINANCE, GL_UNSIGNED_BYTE,
         NoState, 0, {UnpackByteSpan, ClampSpan, ClampNonNegativeSpan, PackUbyteSpan}, NO_READER, NO_RENDERER,
         Table::None},
        {"misaligned shorts to misaligned texels", false, Mem, Mem, MemToMem, 1, GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA,
         PixelTypePacked4444, NoState, 1, {AlignCopy2Span, UnpackUshortSpan, PackTexel4444Span, AlignStore2Span},
         NO_READER, NO_RENDERER, Table::None},
        {"stipple bits to bits", false, Mem, Mem, MemToMem, 0, GL_COLOR_INDEX, GL_BITMAP, GL_COLOR_INDEX, GL_BITMAP,
         NoState, 0, {ExpandBitmapSpan, PackBitmapSpan}, NO_READER, NO_RENDERER, Table::None},
    };
    return cases;
}

// The side's layout as the operations' set-up leaves it.
void LayoutSide(GLContext* gc, PixelSpanInfo& span, bool source, bool memory, GLenum format, GLenum type,
                const void* data) {
    PixelSpanLayout& side = source ? span.Src : span.Dst;
    side.Format = format;
    side.Type = type;
    if (!memory) {
        side.ComponentBytes = 4;
        side.Components = ComponentsPerFormat(format, type);
        return;
    }
    side.Data = data;
    if (source)
        SetupUnpackState(gc, &span, 0);
    else
        SetupPackState(gc, &span);
    ASSERT_TRUE(source ? InitUnpackSpan(gc, &span) : InitPackSpan(gc, &span));
}

const float* TableOf(const PixelPath& path, Table table) {
    switch (table) {
    case Table::IndexRange: return path.IndexRangeTable;
    case Table::IndexToIndex: return path.IndexToIndexTable;
    case Table::IndexToRgba: return path.IndexToRgbaTables[0];
    case Table::ColorRange: return path.ColorRangeTables[0];
    case Table::RgbaTransfer: return path.RgbaTransferTables[0];
    default: return nullptr;
    }
}

TEST_F(PixelPicker, ChainsForEachOperationFormatTypeAndState) {
    alignas(16) static uint8_t buffer[1024];
    for (const ChainCase& c : ChainCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Create(c.indexMode), nullptr);
        c.state(gc);
        PickPixelProcs(gc);
        gc->BeginMode = 0;
        PixelSpanInfo span = {};
        span.Width = 4;
        span.Height = 2;
        LayoutSide(gc, span, true, c.source == Mem, c.srcFormat, c.srcType, buffer + c.misalign);
        LayoutSide(gc, span, false, c.dest == Mem, c.dstFormat, c.dstType, buffer + c.misalign);
        PixelOpRequest request = {c.source, c.dest, c.operation, c.transfer, nullptr, nullptr};
        ASSERT_TRUE(PickSpanModifiers(gc, &span, &request));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<SpanModifier> chain(span.Modifiers, span.Modifiers + span.ModifierCount);
        EXPECT_EQ(chain, c.chain);
        const PixelSpanReadProc reader = c.readerSlot ? gc->Procs.*c.readerSlot : c.reader;
        const PixelSpanWriteProc renderer = c.rendererSlot ? gc->Procs.*c.rendererSlot : c.renderer;
        EXPECT_EQ(request.ReaderOut, reader);
        EXPECT_EQ(request.RendererOut, renderer);
        if (c.table == Table::IndexRange || c.table == Table::IndexToIndex) {
            EXPECT_NE(gc->PixelPath.FastIndexTable, nullptr);
            EXPECT_EQ(gc->PixelPath.FastIndexTable, TableOf(gc->PixelPath, c.table));
        } else if (c.table != Table::None) {
            EXPECT_NE(gc->PixelPath.FastColorTables[0], nullptr);
            EXPECT_EQ(gc->PixelPath.FastColorTables[0], TableOf(gc->PixelPath, c.table));
        }
        Destroy();
    }
}

TEST_F(PixelPicker, PackedAndTexelTypesSeeTheirUnpackedComponents) {
    ASSERT_NE(Create(), nullptr);
    PickPixelProcs(gc);
    alignas(16) static uint8_t buffer[256];
    struct {
        GLenum format, type;
        int32_t components;
    } const cases[] = {
        {GL_RGB, GL_UNSIGNED_BYTE_3_3_2_EXT, 3}, {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_EXT, 4},
        {GL_RGB, PixelTypePacked565, 3},         {GL_RGB, PixelTypePacked555, 3},
        {GL_RGBA, PixelTypePacked1555, 4},       {GL_RGBA, GL_UNSIGNED_BYTE, 4},
    };
    for (const auto& c : cases) {
        PixelSpanInfo span = {};
        span.Width = 2;
        span.Height = 1;
        LayoutSide(gc, span, true, true, c.format, c.type, buffer);
        LayoutSide(gc, span, false, true, c.format, c.type, buffer + 128);
        PixelOpRequest request = {Mem, Mem, MemToMem, 1, nullptr, nullptr};
        ASSERT_TRUE(PickSpanModifiers(gc, &span, &request));
        if (c.type != GL_UNSIGNED_BYTE) {
            EXPECT_EQ(span.Src.Components, c.components) << std::hex << c.type;
            EXPECT_EQ(span.Dst.Components, c.components) << std::hex << c.type;
        }
        EXPECT_EQ(span.Src.GroupBytes, BytesPerElement(c.type) * ComponentsPerFormat(c.format, c.type));
    }
}

TEST_F(PixelPicker, DepthShortcutDropsThePackWithoutWritingOutsideTheModifiers) {
    ASSERT_NE(Create(), nullptr);
    PickPixelProcs(gc);
    alignas(16) static uint8_t buffer[256];
    const PixelSpanReadProc sentinel = FakeReader<99>;
    for (int32_t first : {0, 1}) {
        PixelSpanInfo span = {};
        span.Width = 4;
        span.Height = 1;
        LayoutSide(gc, span, true, false, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        LayoutSide(gc, span, false, true, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, buffer);
        span.Reader = sentinel;
        span.Modifiers[0] = CopySpan;  // a caller's own first stage, kept when counted
        span.ModifierCount = first;
        PixelOpRequest request = {FB, Mem, Read, 1, nullptr, nullptr};
        ASSERT_TRUE(PickSpanModifiers(gc, &span, &request));
        EXPECT_EQ(span.ModifierCount, first);
        EXPECT_EQ(span.Reader, sentinel);
        EXPECT_EQ(span.Modifiers[0], CopySpan);
        EXPECT_EQ(request.ReaderOut, OrNop(ReadDepthUintSpan));
    }
}

TEST_F(PixelPicker, EveryCombinationFitsTheModifierSlots) {
    const GLenum formats[] = {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_RED, GL_GREEN, GL_BLUE,
                              GL_ALPHA, GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ABGR_EXT, GL_BGR_EXT,
                              GL_BGRA_EXT, GL_INTENSITY, PixelFormatLumAlpha};
    const GLenum types[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT,
                            GL_BITMAP, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_UNSIGNED_SHORT_4_4_4_4_EXT,
                            GL_UNSIGNED_SHORT_5_5_5_1_EXT, GL_UNSIGNED_INT_8_8_8_8_EXT, GL_UNSIGNED_INT_10_10_10_2_EXT,
                            PixelTypePacked565, PixelTypePacked555, PixelTypePacked1555, PixelTypePacked4444};
    struct {
        int32_t source, dest, operation;
    } const kinds[] = {{Mem, FB, Draw}, {FB, Mem, Read}, {FB, FB, Copy}, {FB, Mem, ToImage}, {Mem, Mem, MemToMem}};
    alignas(16) static uint8_t buffer[256];
    for (bool indexMode : {false, true}) {
        ASSERT_NE(Create(indexMode), nullptr);
        for (float zoom : {0.5f, 1.0f, 3.0f}) {
            glPixelZoom(zoom, 1.0f);
            glPixelStorei(GL_UNPACK_SWAP_BYTES, zoom > 2.0f);
            glPixelStorei(GL_PACK_SWAP_BYTES, zoom > 2.0f);
            glPixelTransferf(GL_RED_SCALE, zoom);
            glPixelTransferi(GL_INDEX_SHIFT, zoom < 1.0f);
            PickPixelProcs(gc);
            for (const auto& k : kinds)
                for (GLenum sf : formats)
                    for (GLenum st : types)
                        for (GLenum df : formats)
                            for (GLenum dt : types) {
                                PixelSpanInfo span = {};
                                span.Width = 3;
                                span.Height = 1;
                                // The frame buffer's side is always floats.
                                if ((k.source == FB && st != GL_FLOAT) || (k.dest == FB && dt != GL_FLOAT)) continue;
                                LayoutSide(gc, span, true, k.source == Mem, sf, st, buffer + 1);
                                LayoutSide(gc, span, false, k.dest == Mem, df, dt, buffer + 3);
                                PixelOpRequest request = {k.source, k.dest, k.operation, 1, nullptr, nullptr};
                                ASSERT_TRUE(PickSpanModifiers(gc, &span, &request));
                                ASSERT_GE(span.ModifierCount, 0);
                                // Room for a caller's first stage too.
                                ASSERT_LT(span.ModifierCount, PixelSpanModifierSlots);
                                for (int32_t i = 0; i < span.ModifierCount; ++i) ASSERT_NE(span.Modifiers[i], nullptr);
                            }
        }
        Destroy();
    }
}

TEST_F(PixelPicker, FailedTableAllocationRecordsOutOfMemoryAndPicksNothing) {
    struct {
        const char* name;
        bool indexMode;
        GLenum format;
        void (*state)(GLContext*);
    } const cases[] = {
        {"index to index", true, GL_COLOR_INDEX, IndexShiftOne},
        {"index to RGBA", false, GL_COLOR_INDEX, NoState},
        {"RGBA transfer", false, GL_RGB, RedScale},
    };
    alignas(16) static uint8_t buffer[256];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Create(c.indexMode), nullptr);
        c.state(gc);
        PickPixelProcs(gc);
        for (bool fail : {true, false}) {
            PixelSpanInfo span = {};
            span.Width = 4;
            span.Height = 1;
            LayoutSide(gc, span, true, true, c.format, GL_UNSIGNED_BYTE, buffer);
            LayoutSide(gc, span, false, false, c.indexMode ? GL_COLOR_INDEX : GL_RGBA, GL_FLOAT, nullptr);
            PixelOpRequest request = {Mem, FB, Draw, 1, nullptr, nullptr};
            if (fail) platform::FailGlobalAllocAfter(1);
            const bool picked = PickSpanModifiers(gc, &span, &request);
            platform::FailGlobalAllocAfter(0);
            EXPECT_EQ(picked, !fail);
            EXPECT_EQ(glGetError(), fail ? GLenum(GL_OUT_OF_MEMORY) : GLenum(GL_NO_ERROR));
            if (!fail) {
                EXPECT_NE(request.RendererOut, nullptr);
                const PixelPath& path = gc->PixelPath;
                for (int t = 0; t < (c.indexMode ? 1 : 4); ++t)
                    EXPECT_NE(c.indexMode ? path.FastIndexTable : path.FastColorTables[t], nullptr);
            }
        }
        Destroy();
    }
}

// --- Validation ---------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    bool indexMode;
    void (*state)(GLContext*);
    uint8_t rgba, index, depth, stencil;
};

const FlagCase FlagCases[] = {
    {"RGBA defaults: indices always become colours", false, NoState, 0, 1, 0, 0},
    {"colour-index defaults", true, NoState, 0, 0, 0, 0},
    {"map colour", true, [](GLContext*) { glPixelTransferi(GL_MAP_COLOR, 1); }, 1, 1, 0, 0},
    {"map stencil", true, [](GLContext*) { glPixelTransferi(GL_MAP_STENCIL, 1); }, 0, 0, 0, 1},
    {"index offset", true, [](GLContext*) { glPixelTransferi(GL_INDEX_OFFSET, -1); }, 0, 1, 0, 1},
    {"negative-zero bias", true, [](GLContext*) { glPixelTransferf(GL_GREEN_BIAS, -0.0f); }, 0, 0, 0, 0},
    {"alpha bias", true, [](GLContext*) { glPixelTransferf(GL_ALPHA_BIAS, 1e-30f); }, 1, 0, 0, 0},
    {"blue scale", true, [](GLContext*) { glPixelTransferf(GL_BLUE_SCALE, 0.99999994f); }, 1, 0, 0, 0},
    {"negative-zero depth bias", true, [](GLContext*) { glPixelTransferf(GL_DEPTH_BIAS, -0.0f); }, 0, 0, 0, 0},
    {"depth scale", true, [](GLContext*) { glPixelTransferf(GL_DEPTH_SCALE, 1.0000001f); }, 0, 0, 1, 0},
};

TEST_F(PixelPicker, ValidationDerivesEachTransferFlag) {
    for (const FlagCase& c : FlagCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Create(c.indexMode), nullptr);
        c.state(gc);
        PixelPath& path = gc->PixelPath;
        path.IndexToIndexTableValid = path.IndexToRgbaTablesValid = path.RgbaTransferTablesValid = 1;
        PickPixelProcs(gc);
        EXPECT_EQ(path.RgbaTransferOn, c.rgba);
        EXPECT_EQ(path.IndexTransferOn, c.index);
        EXPECT_EQ(path.DepthTransferOn, c.depth);
        EXPECT_EQ(path.StencilTransferOn, c.stencil);
        // Tables built for an earlier state are rebuilt when their transfer is on.
        EXPECT_EQ(path.IndexToIndexTableValid, !c.index);
        EXPECT_EQ(path.IndexToRgbaTablesValid, !c.index);
        EXPECT_EQ(path.RgbaTransferTablesValid, !c.rgba);
        Destroy();
    }
}

TEST_F(PixelPicker, TransferredDefaultsAreTheDefaultColourAfterTransfer) {
    ASSERT_NE(Create(), nullptr);
    PickPixelProcs(gc);
    const float* d = gc->PixelPath.TransferredDefaults;
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[1], 0.0f);
    EXPECT_EQ(d[2], 0.0f);
    EXPECT_EQ(d[3], 255.0f);

    // Scale and bias, then clamped to [0, 1], in buffer units.
    glPixelTransferf(GL_RED_BIAS, 2.0f);
    glPixelTransferf(GL_GREEN_BIAS, -0.5f);
    glPixelTransferf(GL_BLUE_BIAS, 0.5f);
    glPixelTransferf(GL_ALPHA_SCALE, 0.5f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.25f);
    PickPixelProcs(gc);
    EXPECT_EQ(d[0], 31.0f);
    EXPECT_EQ(d[1], 0.0f);
    EXPECT_EQ(d[2], 15.5f);
    EXPECT_EQ(d[3], 0.75f * 255.0f);

    // Through the colour maps: entry round((size - 1) x value + 0.5).
    const GLfloat red[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const GLfloat blue[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    const GLfloat alpha[2] = {0.25f, 0.5f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, red);
    glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 4, blue);
    glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 2, alpha);
    glPixelTransferi(GL_MAP_COLOR, 1);
    PickPixelProcs(gc);
    EXPECT_FLOAT_EQ(d[0], 0.4f * 31.0f);  // beyond the map: its last entry
    EXPECT_EQ(d[1], 0.0f);                // the one-entry map of 0
    EXPECT_FLOAT_EQ(d[2], 0.7f * 31.0f);  // 3 x 0.5 + 0.5 = 2
    EXPECT_FLOAT_EQ(d[3], 0.5f * 255.0f); // 0.75 + 0.5 = 1.25 rounds to 1
}

TEST_F(PixelPicker, ValidationInstallsTheReadBufferFragmentProcedureAndPixelProcedures) {
    ASSERT_NE(Create(), nullptr);
    glReadBuffer(GL_FRONT);
    PickPixelProcs(gc);
    EXPECT_EQ(gc->ReadColorBuffer, &gc->FrontBuffer);
    glReadBuffer(GL_BACK);
    PickPixelProcs(gc);
    EXPECT_EQ(gc->ReadColorBuffer, &gc->BackBuffer);
    EXPECT_EQ(gc->Procs.PixelFragmentProc, FakeFragment);
    gc->Attrib.Enable.EnableFlags |= EnableFog;
    PickPixelProcs(gc);
    EXPECT_EQ(gc->Procs.PixelFragmentProc, OrNop(RasterPosFragmentProc));
    gc->Attrib.Enable.EnableFlags &= ~uint32_t(EnableFog);
    gc->TextureBindings.Texturing = 1;
    PickPixelProcs(gc);
    EXPECT_EQ(gc->Procs.PixelFragmentProc, OrNop(RasterPosFragmentProc));
    EXPECT_EQ(gc->Procs.DrawPixelsProc, OrNop(DrawPixelsFast));
    EXPECT_EQ(gc->Procs.ReadPixelsProc, OrNop(ReadPixelsGeneral));
    EXPECT_EQ(gc->Procs.CopyPixelsProc, OrNop(CopyPixelsGeneral));
}

// --- The index table of the fast writers --------------------------------------------------

TEST_F(PixelPicker, IndexToIndexTableFollowsShiftOffsetAndMap) {
    ASSERT_NE(Create(true), nullptr);
    const PixelPath& path = gc->PixelPath;
    glPixelTransferi(GL_INDEX_SHIFT, 1);
    glPixelTransferi(GL_INDEX_OFFSET, 3);
    ASSERT_TRUE(BuildIndexToIndexTable(gc, &gc->PixelPath));
    EXPECT_EQ(path.IndexToIndexTableValid, 1);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(path.IndexToIndexTable[i], float((2 * i + 3) & 0xFF)) << i;
    glPixelTransferi(GL_INDEX_SHIFT, -1);
    glPixelTransferi(GL_INDEX_OFFSET, 0);
    ASSERT_TRUE(BuildIndexToIndexTable(gc, &gc->PixelPath));
    EXPECT_EQ(path.IndexToIndexTable[5], 2.0f);
    EXPECT_EQ(path.IndexToIndexTable[255], 127.0f);
    const GLuint map[4] = {10, 20, 30, 1000};
    glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 4, map);
    glPixelTransferi(GL_MAP_COLOR, 1);
    glPixelTransferi(GL_INDEX_SHIFT, 0);
    ASSERT_TRUE(BuildIndexToIndexTable(gc, &gc->PixelPath));
    EXPECT_EQ(path.IndexToIndexTable[0], 10.0f);
    EXPECT_EQ(path.IndexToIndexTable[5], 20.0f);
    EXPECT_EQ(path.IndexToIndexTable[7], float(1000 & 0xFF));  // the buffer's index mask
}

// The fast writers and the general index stage turn every byte into the same
// index, whatever the shift.
TEST_F(PixelPicker, IndexToIndexTableAgreesWithTheGeneralIndexStage) {
    ASSERT_NE(Create(true), nullptr);
    const GLuint map[8] = {7, 6, 5, 4, 3, 2, 1, 0x1FF};
    glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 8, map);
    for (bool mapColor : {false, true}) {
        for (int32_t shift : {0, 3, -3, 7, 8, 9, 31, 32, 33, 40, -31, -32, -40, INT_MAX, INT_MIN}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << " map " << mapColor);
            gc->Attrib.Pixel.PixelTransfer.IndexShift = shift;
            gc->Attrib.Pixel.PixelTransfer.IndexOffset = -5;
            gc->Attrib.Pixel.PixelTransfer.MapColor = mapColor;
            ASSERT_TRUE(BuildIndexToIndexTable(gc, &gc->PixelPath));
            float in[256], out[256];
            for (int i = 0; i < 256; ++i) in[i] = float(i);
            PixelSpanInfo span = {};
            span.Width = 256;
            span.Src.Format = span.Dst.Format = GL_COLOR_INDEX;
            span.Src.Components = span.Dst.Components = 1;
            IndexTransferSpan(gc, &span, in, out);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(gc->PixelPath.IndexToIndexTable[i], float(uint32_t(int64_t(out[i])) & 0xFF)) << i;
        }
    }
}

}  // namespace
