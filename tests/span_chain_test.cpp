// Whole memory-to-memory chains as the picker strings the span modifiers
// together: every format with every type it takes (packed types too), in
// both byte orders and with row length, skips and alignment, out to floats
// and back, between client rows with guard bytes on both sides; and the
// conversions between formats against the OpenGL 1.1 component rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context/context_state.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/pixel_span.h"
#include "texture/span_modifiers.h"

namespace {

constexpr uint8_t Guard = 0xE7;
constexpr size_t GuardBytes = 64;

// A client image with guard bytes before and after it.
struct ClientImage {
    std::vector<uint8_t> bytes;
    explicit ClientImage(size_t size) : bytes(size + 2 * GuardBytes, Guard) {}
    uint8_t* Data() { return bytes.data() + GuardBytes; }
    size_t Size() const { return bytes.size() - 2 * GuardBytes; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < GuardBytes; ++i)
            if (bytes[i] != Guard || bytes[bytes.size() - 1 - i] != Guard) return false;
        return true;
    }
};

class SpanChains : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->NumericConstants[NumericUbyteRecip] = 1.0f / 255.0f;
        gc->NumericConstants[NumericUshortRecip] = 1.0f / 65535.0f;
        gc->NumericConstants[NumericUintMaxRecip] = float(1.0 / 4294967295.0);
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = float(i) / 255.0f;
        ColorBuffer& front = gc->FrontBuffer;
        const float max[4] = {31.0f, 63.0f, 31.0f, 255.0f};
        front.RedScale = max[0];
        front.GreenScale = max[1];
        front.BlueScale = max[2];
        front.AlphaScale = max[3];
        front.RedScaleRecip = 1.0f / max[0];
        front.GreenScaleRecip = 1.0f / max[1];
        front.BlueScaleRecip = 1.0f / max[2];
        front.AlphaScaleRecip = 1.0f / max[3];
        gc->Visual.RgbaMode = 1;
        PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
        t.RedScale = t.GreenScale = t.BlueScale = t.AlphaScale = t.DepthScale = 1.0f;
        t.ZoomX = t.ZoomY = 1.0f;
        gc->Attrib.Pixel.Pack.Alignment = gc->Attrib.Pixel.Unpack.Alignment = 4;
    }
    void TearDown() override { std::free(gc); }

    // Converts a width x height image from src (laid out by the unpack state)
    // to dst (laid out by the pack state) through the picked chain, row by
    // row through two span buffers, as the memory-to-memory runners do.
    void Convert(GLenum srcFormat, GLenum srcType, const void* src, GLenum dstFormat, GLenum dstType, void* dst,
                 int32_t width, int32_t height) {
        PixelSpanInfo span;
        std::memset(&span, 0, sizeof span);
        span.Width = width;
        span.Height = height;
        span.ZoomX = span.ZoomY = 1.0f;
        span.Src.Format = srcFormat;
        span.Src.Type = srcType;
        span.Src.Data = src;
        span.Dst.Format = dstFormat;
        span.Dst.Type = dstType;
        span.Dst.Data = dst;
        SetupUnpackState(gc, &span, 0);
        SetupPackState(gc, &span);
        ASSERT_TRUE(InitUnpackSpan(gc, &span));
        ASSERT_TRUE(InitPackSpan(gc, &span));
        PixelOpRequest request = {};
        request.SourceKind = PixelEndMemory;
        request.DestKind = PixelEndMemory;
        request.Operation = PixelOpMemoryToMemory;
        request.Transfer = 1;
        ASSERT_TRUE(PickSpanModifiers(gc, &span, &request));
        if (span.ModifierCount == 0) span.Modifiers[span.ModifierCount++] = CopySpan;
        std::vector<float> a(size_t(PixelSpanMaxGroups) * 4), b(size_t(PixelSpanMaxGroups) * 4);
        for (int32_t y = 0; y < height; ++y) {
            const void* in = span.Src.Row;
            for (int32_t k = 0; k < span.ModifierCount; ++k) {
                void* out = k + 1 == span.ModifierCount ? const_cast<void*>(span.Dst.Row) : (k % 2 ? b.data() : a.data());
                span.Modifiers[k](gc, &span, in, out);
                in = out;
            }
            span.Src.Row = static_cast<const uint8_t*>(span.Src.Row) + span.Src.RowStride;
            span.Dst.Row = static_cast<const uint8_t*>(span.Dst.Row) + span.Dst.RowStride;
        }
    }

    GLContext* gc = nullptr;
};

struct TypeInfo {
    GLenum type;
    const char* name;
    int bytes;        // per element
    bool packed;      // one element per group
    bool isSigned;
    int components;   // of a packed element; 0 otherwise
};

const TypeInfo Types[] = {
    {GL_UNSIGNED_BYTE, "UNSIGNED_BYTE", 1, false, false, 0},
    {GL_BYTE, "BYTE", 1, false, true, 0},
    {GL_UNSIGNED_SHORT, "UNSIGNED_SHORT", 2, false, false, 0},
    {GL_SHORT, "SHORT", 2, false, true, 0},
    {GL_UNSIGNED_INT, "UNSIGNED_INT", 4, false, false, 0},
    {GL_INT, "INT", 4, false, true, 0},
    {GL_FLOAT, "FLOAT", 4, false, false, 0},
    {GL_UNSIGNED_BYTE_3_3_2_EXT, "3_3_2", 1, true, false, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_EXT, "4_4_4_4", 2, true, false, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1_EXT, "5_5_5_1", 2, true, false, 4},
    {GL_UNSIGNED_INT_8_8_8_8_EXT, "8_8_8_8", 4, true, false, 4},
    {GL_UNSIGNED_INT_10_10_10_2_EXT, "10_10_10_2", 4, true, false, 4},
};

struct FormatInfo {
    GLenum format;
    const char* name;
    int components;
};

const FormatInfo Formats[] = {
    {GL_RED, "RED", 1},     {GL_GREEN, "GREEN", 1},         {GL_BLUE, "BLUE", 1},
    {GL_ALPHA, "ALPHA", 1}, {GL_LUMINANCE, "LUMINANCE", 1}, {GL_LUMINANCE_ALPHA, "LUMINANCE_ALPHA", 2},
    {GL_RGB, "RGB", 3},     {GL_BGR_EXT, "BGR", 3},         {GL_RGBA, "RGBA", 4},
    {GL_ABGR_EXT, "ABGR", 4}, {GL_BGRA_EXT, "BGRA", 4},
};

// The values of an element that a float in [0, 1] carries exactly, laid in
// host order: for signed types only the non-negative ones, as memory images
// clamp colours to [0, 1]; floats in [0, 1].
void FillElement(const TypeInfo& t, uint8_t* p, uint32_t seed) {
    uint32_t v = seed * 2654435761u;
    if (t.type == GL_FLOAT) {
        const float f = float(v >> 8) / 16777215.0f;
        std::memcpy(p, &f, 4);
        return;
    }
    if (t.isSigned) v &= (1u << (8 * t.bytes - 1)) - 1;
    for (int b = 0; b < t.bytes; ++b) p[b] = uint8_t(v >> (8 * b));
}

// Element e of an image (host order) read as an integer, bytes reversed when
// swapped.
uint64_t ElementAt(const uint8_t* p, int bytes, bool swapped) {
    uint64_t v = 0;
    for (int b = 0; b < bytes; ++b) v |= uint64_t(p[swapped ? bytes - 1 - b : b]) << (8 * b);
    return v;
}

TEST_F(SpanChains, EveryFormatAndTypeRoundTripsThroughFloats) {
    const int32_t width = 5, height = 3;
    for (const FormatInfo& f : Formats)
        for (const TypeInfo& t : Types) {
            if (t.packed && t.components != f.components) continue;
            // Packed types with a format of their component count: 3_3_2 takes
            // RGB and BGR only.
            for (int swap = 0; swap < 2; ++swap) {
                SCOPED_TRACE(std::string(f.name) + " / " + t.name + (swap ? ", bytes swapped" : ""));
                PixelStoreAttribs client = {};
                client.SwapBytes = uint8_t(swap);
                client.RowLength = width + 3;
                client.SkipPixels = 2;
                client.SkipRows = 1;
                client.Alignment = 8;
                gc->Attrib.Pixel.Unpack = client;
                const int perGroup = t.packed ? 1 : f.components;
                const int groupBytes = perGroup * t.bytes;
                const size_t rowBytes = (size_t(client.RowLength) * groupBytes + 7) / 8 * 8;
                const size_t imageBytes = rowBytes * (height + client.SkipRows);
                ClientImage source(imageBytes);
                std::memset(source.Data(), 0x5C, imageBytes);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        for (int e = 0; e < perGroup; ++e) {
                            uint8_t* p = source.Data() + (y + client.SkipRows) * rowBytes +
                                         (x + client.SkipPixels) * groupBytes + e * t.bytes;
                            FillElement(t, p, uint32_t((y * width + x) * 4 + e + 1));
                            if (swap)
                                for (int b = 0; b < t.bytes / 2; ++b) std::swap(p[b], p[t.bytes - 1 - b]);
                        }

                // Out to tight floats, then back with the same store state.
                PixelStoreAttribs tight = {};
                tight.Alignment = 1;
                gc->Attrib.Pixel.Pack = tight;
                const int components = t.packed ? t.components : f.components;
                ClientImage floats(size_t(width) * height * components * 4);
                Convert(f.format, t.type, source.Data(), f.format, GL_FLOAT, floats.Data(), width, height);
                gc->Attrib.Pixel.Unpack = tight;
                gc->Attrib.Pixel.Pack = client;
                ClientImage back(imageBytes);
                std::memset(back.Data(), 0x5C, imageBytes);
                Convert(f.format, GL_FLOAT, floats.Data(), f.format, t.type, back.Data(), width, height);

                EXPECT_TRUE(source.GuardsIntact());
                EXPECT_TRUE(floats.GuardsIntact());
                EXPECT_TRUE(back.GuardsIntact());
                for (size_t i = 0; i < imageBytes; ++i) {
                    const size_t y = i / rowBytes, x = i % rowBytes / groupBytes;
                    const bool inImage = y >= size_t(client.SkipRows) && x >= size_t(client.SkipPixels) &&
                                         x < size_t(client.SkipPixels + width);
                    if (!inImage) ASSERT_EQ(back.Data()[i], 0x5C) << "byte " << i << " outside the image";
                }
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        for (int e = 0; e < perGroup; ++e) {
                            const size_t at = (y + client.SkipRows) * rowBytes + (x + client.SkipPixels) * groupBytes +
                                              e * t.bytes;
                            const uint64_t want = ElementAt(source.Data() + at, t.bytes, swap);
                            const uint64_t got = ElementAt(back.Data() + at, t.bytes, swap);
                            if (t.type == GL_UNSIGNED_INT || t.type == GL_INT) {
                                // 24 bits of float precision, and full scale is
                                // the float maximum 4294964992.
                                EXPECT_NEAR(double(got), double(want), 2560.0) << "pixel " << x << "," << y;
                            } else {
                                EXPECT_EQ(got, want) << "pixel " << x << "," << y << " element " << e;
                            }
                        }
            }
        }
}

// OpenGL 1.1 conversion of a colour between formats in memory: the source's
// components become R, G, B, A (luminance into all three colours, missing
// colours 0, missing alpha 1); the destination takes its components from
// those, luminance from red.
TEST_F(SpanChains, FormatsConvertByTheirComponents) {
    struct Case {
        GLenum src;
        std::vector<float> in;
        GLenum dst;
        std::vector<float> out;
    };
    const Case cases[] = {
        {GL_LUMINANCE, {0.2f}, GL_RGBA, {0.2f, 0.2f, 0.2f, 1.0f}},
        {GL_LUMINANCE_ALPHA, {0.2f, 0.6f}, GL_BGRA_EXT, {0.2f, 0.2f, 0.2f, 0.6f}},
        {GL_RGB, {0.1f, 0.4f, 0.8f}, GL_ABGR_EXT, {1.0f, 0.8f, 0.4f, 0.1f}},
        {GL_BGR_EXT, {0.1f, 0.4f, 0.8f}, GL_RGB, {0.8f, 0.4f, 0.1f}},
        {GL_RGBA, {0.1f, 0.4f, 0.8f, 0.5f}, GL_LUMINANCE_ALPHA, {0.1f, 0.5f}},
        {GL_RGBA, {0.1f, 0.4f, 0.8f, 0.5f}, GL_ALPHA, {0.5f}},
        {GL_RED, {0.7f}, GL_RGBA, {0.7f, 0.0f, 0.0f, 1.0f}},
        {GL_GREEN, {0.7f}, GL_RGB, {0.0f, 0.7f, 0.0f}},
        {GL_BLUE, {0.7f}, GL_BGR_EXT, {0.7f, 0.0f, 0.0f}},
        {GL_ALPHA, {0.7f}, GL_RGBA, {0.0f, 0.0f, 0.0f, 0.7f}},
        {GL_ABGR_EXT, {0.5f, 0.8f, 0.4f, 0.1f}, GL_RGBA, {0.1f, 0.4f, 0.8f, 0.5f}},
        {GL_BGRA_EXT, {0.8f, 0.4f, 0.1f, 0.5f}, GL_RED, {0.1f}},
    };
    PixelStoreAttribs tight = {};
    tight.Alignment = 1;
    gc->Attrib.Pixel.Unpack = gc->Attrib.Pixel.Pack = tight;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.src << " to " << c.dst);
        ClientImage out(c.out.size() * 4);
        Convert(c.src, GL_FLOAT, c.in.data(), c.dst, GL_FLOAT, out.Data(), 1, 1);
        EXPECT_TRUE(out.GuardsIntact());
        for (size_t k = 0; k < c.out.size(); ++k) {
            float v;
            std::memcpy(&v, out.Data() + 4 * k, 4);
            EXPECT_NEAR(v, c.out[k], 1e-6f) << "component " << k;
        }
    }
}

}  // namespace
