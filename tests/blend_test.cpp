// Blending: every factor pair of glBlendFunc against the OpenGL 1.1 blend
// equation, the dedicated combines of the common pairs, when the
// destination is read, the span stages, and blending through the real
// pixel stores of 32- and 16-bit buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/buffer_set.h"
#include "frame/surfaces.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/blend.h"
#include "raster/color_buffer.h"

namespace {

// The name appears in failure messages alone; the value is what the tests hand to Pick and to the
// reference equation.
struct Factor {
    const char* name;
    uint32_t value;
};

// The two tables differ because OpenGL 1.1 accepts DST_COLOR and its complement, and
// SRC_ALPHA_SATURATE, as source factors, while SRC_COLOR and its complement are for the
// destination. The tests pair 9 source with 8 destination factors, 72 pairs.
const Factor SourceFactors[] = {
    {"ZERO", GL_ZERO},
    {"ONE", GL_ONE},
    {"SRC_ALPHA", GL_SRC_ALPHA},
    {"ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA},
    {"DST_ALPHA", GL_DST_ALPHA},
    {"ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA},
    {"DST_COLOR", GL_DST_COLOR},
    {"ONE_MINUS_DST_COLOR", GL_ONE_MINUS_DST_COLOR},
    {"SRC_ALPHA_SATURATE", GL_SRC_ALPHA_SATURATE},
};

const Factor DestFactors[] = {
    {"ZERO", GL_ZERO},
    {"ONE", GL_ONE},
    {"SRC_COLOR", GL_SRC_COLOR},
    {"ONE_MINUS_SRC_COLOR", GL_ONE_MINUS_SRC_COLOR},
    {"SRC_ALPHA", GL_SRC_ALPHA},
    {"ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA},
    {"DST_ALPHA", GL_DST_ALPHA},
    {"ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA},
};

// The factor of one channel (0 red .. 3 alpha) on normalised colours, as
// OpenGL 1.1 defines it.
double SourceFactorOf(uint32_t factor, int c, const double* s, const double* d) {
    switch (factor) {
        case GL_ZERO: return 0;
        case GL_ONE: return 1;
        case GL_SRC_ALPHA: return s[3];
        case GL_ONE_MINUS_SRC_ALPHA: return 1 - s[3];
        case GL_DST_ALPHA: return d[3];
        case GL_ONE_MINUS_DST_ALPHA: return 1 - d[3];
        case GL_DST_COLOR: return d[c];
        case GL_ONE_MINUS_DST_COLOR: return 1 - d[c];
        // Saturate gives alpha a factor of 1 and the colours the smaller of source alpha and the
        // room left in destination alpha. With alphas 128 and 64 of 255 that is min(0.50, 0.75) =
        // 0.50.
        case GL_SRC_ALPHA_SATURATE: return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
    }
    // ADD_FAILURE records the failure and carries on, so a value is still returned for a factor
    // missing from the switch.
    ADD_FAILURE() << "source factor " << factor;
    return 0;
}

// Counterpart of SourceFactorOf: the colour factors here read the source channel, so SRC_COLOR
// turns the destination term into a product of both colours.
double DestFactorOf(uint32_t factor, int c, const double* s, const double* d) {
    switch (factor) {
        case GL_ZERO: return 0;
        case GL_ONE: return 1;
        case GL_SRC_COLOR: return s[c];
        case GL_ONE_MINUS_SRC_COLOR: return 1 - s[c];
        case GL_SRC_ALPHA: return s[3];
        case GL_ONE_MINUS_SRC_ALPHA: return 1 - s[3];
        case GL_DST_ALPHA: return d[3];
        case GL_ONE_MINUS_DST_ALPHA: return 1 - d[3];
    }
    ADD_FAILURE() << "destination factor " << factor;
    return 0;
}

// C = Cs S + Cd D, clamped to [0, 1], in buffer units.
void ExpectedBlend(uint32_t src, uint32_t dst, const float* S, const float* D, const float* scale, double* out) {
    // Both colours are normalised completely before any channel is blended, because the alpha
    // factors read element 3 while channel 0 is being worked out.
    double s[4], d[4];
    for (int c = 0; c < 4; ++c) {
        s[c] = S[c] / scale[c];
        d[c] = D[c] / scale[c];
    }
    for (int c = 0; c < 4; ++c) {
        const double v = s[c] * SourceFactorOf(src, c, s, d) + d[c] * DestFactorOf(dst, c, s, d);
        // With ONE, ONE and reds of 200 and 100 at scale 255 the sum is 1.18, which clamps to 1
        // and comes out as 255.
        out[c] = std::clamp(v, 0.0, 1.0) * scale[c];
    }
}

// These source factors need the destination pixel even when the destination factor is ZERO.
bool SourceUsesDest(uint32_t src) {
    return src == GL_DST_ALPHA || src == GL_ONE_MINUS_DST_ALPHA || src == GL_DST_COLOR ||
           src == GL_ONE_MINUS_DST_COLOR || src == GL_SRC_ALPHA_SATURATE;
}

// The largest value of each channel in a buffer format; blending works on floats from 0 to these
// values.
struct Scales {
    const char* name;
    float value[4];  // red, green, blue, alpha
};

const Scales Scale8888{"8888", {255, 255, 255, 255}};
const Scales Scale565{"565", {31, 63, 31, 255}};

struct ColorPair {
    float src[4];
    float dst[4];  // in the units of the 8-bit channels; scaled to the buffer
};

// The rows cover distinct cases. The second overflows under ONE, ONE and is the one where saturate
// takes 1 - destination alpha as strictly smaller. The third has source alpha 0 over destination
// alpha 255, so alpha factors reach both ends of their range.
const ColorPair Colors[] = {
    {{200, 100, 50, 128}, {100, 200, 250, 64}},
    {{255, 255, 255, 255}, {255, 255, 255, 255}},
    {{10, 0, 255, 0}, {0, 128, 255, 255}},
    {{90, 180, 30, 200}, {240, 20, 120, 10}},
};

// The destination pixel the fetch double returns, and the pixels it was
// asked for.
float FetchedColor[4];
std::vector<std::pair<int32_t, int32_t>> FetchedAt;

// Stands in for a real buffer read: it notes the coordinates and ignores the buffer. The result
// goes through globals because a plain function pointer carries no state of its own.
void FetchDouble(ColorBuffer*, int32_t x, int32_t y, float* out) {
    FetchedAt.emplace_back(x, y);
    std::memcpy(out, FetchedColor, sizeof(FetchedColor));
}

class BlendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context starts as all zero bytes, so IndexMode is 0 and the tests run in RGBA mode
        // unless they change it. It comes from calloc and has to be released with free.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Attrib.Enable.EnableFlags = EnableBlend;
        // Both fetch slots get the double, so a read is recorded whichever of them the blend code
        // uses.
        buffer.ColorFetchPixelProc[0] = buffer.ColorFetchPixelProc[1] = FetchDouble;
        UseScales(Scale8888);
        FetchedAt.clear();
    }
    void TearDown() override { std::free(gc); }

    // Keeps a pointer to s, which therefore has to outlive the test; the callers pass the
    // constants above. The scales go into the context's front buffer, while the separate buffer
    // member holds nothing but the fetch slots. Scale and reciprocal must be set together to stay
    // consistent.
    void UseScales(const Scales& s) {
        scales = &s;
        ColorBuffer& front = gc->FrontBuffer;
        front.RedScale = s.value[0];
        front.GreenScale = s.value[1];
        front.BlueScale = s.value[2];
        front.AlphaScale = s.value[3];
        front.RedScaleRecip = 1.0f / s.value[0];
        front.GreenScaleRecip = 1.0f / s.value[1];
        front.BlueScaleRecip = 1.0f / s.value[2];
        front.AlphaScaleRecip = 1.0f / s.value[3];
    }
    // A colour given in 8-bit units, in the units of the current scales.
    void ToScale(const float* in, float* out) const {
        // No rounding takes place: a red of 200 becomes about 24.3 on the 565 scale of 31.
        for (int c = 0; c < 4; ++c) out[c] = in[c] / 255.0f * scales->value[c];
    }
    // The factors must be in the attributes before PickBlendProcs runs, since it chooses the procs
    // from the context. The blend enable comes from SetUp.
    void Pick(uint32_t src, uint32_t dst) {
        gc->Attrib.Color.BlendSrc = src;
        gc->Attrib.Color.BlendDst = dst;
        PickBlendProcs(gc);
    }

    GLContext* gc = nullptr;
    ColorBuffer buffer{};
    const Scales* scales = nullptr;
};

TEST_F(BlendTest, EveryFactorPairFollowsTheBlendEquation) {
    for (const Scales* s : {&Scale8888, &Scale565}) {
        UseScales(*s);
        for (const Factor& src : SourceFactors) {
            for (const Factor& dst : DestFactors) {
                Pick(src.value, dst.value);
                // A fatal assertion, because the slot is called below and a null pointer would
                // crash the whole test run.
                ASSERT_NE(gc->Procs.BlendFragmentProc, nullptr);
                for (const ColorPair& pair : Colors) {
                    Fragment fragment{17, 23, 0, {}};
                    ToScale(pair.src, fragment.Color);
                    ToScale(pair.dst, FetchedColor);
                    double expected[4];
                    ExpectedBlend(src.value, dst.value, fragment.Color, FetchedColor, s->value, expected);
                    float out[4] = {-1, -1, -1, -1};
                    gc->Procs.BlendFragmentProc(gc, &buffer, &fragment, out);
                    // The tolerance is one buffer unit, which is 1 part in 255 for 8888 but 1 in
                    // 31 for the red and blue of 565.
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(out[c], expected[c], 1.0)
                            << s->name << " " << src.name << ", " << dst.name << " channel " << c << " src "
                            << pair.src[0] << "," << pair.src[1] << "," << pair.src[2] << "," << pair.src[3];
                }
            }
        }
    }
}

TEST_F(BlendTest, DestinationIsReadOnlyWhenAFactorNeedsIt) {
    const ColorPair& pair = Colors[0];
    for (const Factor& src : SourceFactors) {
        for (const Factor& dst : DestFactors) {
            Pick(src.value, dst.value);
            // Cleared for each pair so that the count below belongs to a single blend.
            FetchedAt.clear();
            // The two coordinates differ, so a swapped x and y would show in the recorded pair.
            Fragment fragment{6150, 6160, 0, {}};
            ToScale(pair.src, fragment.Color);
            ToScale(pair.dst, FetchedColor);
            float out[4];
            gc->Procs.BlendFragmentProc(gc, &buffer, &fragment, out);
            // A ZERO destination factor drops the destination term, yet the source factor may
            // still read it: ONE, ZERO expects no fetch, while DST_COLOR, ZERO expects one.
            const bool needed = dst.value != GL_ZERO || SourceUsesDest(src.value);
            if (needed) {
                // Exactly one fetch is expected even when both factors use the destination. The
                // assertion is fatal because the next line indexes the first entry.
                ASSERT_EQ(FetchedAt.size(), 1u) << src.name << ", " << dst.name;
                EXPECT_EQ(FetchedAt[0], std::make_pair(6150, 6160));
            } else {
                EXPECT_TRUE(FetchedAt.empty()) << src.name << ", " << dst.name;
            }
        }
    }
}

TEST_F(BlendTest, CommonPairsTakeTheirOwnCombineWithTheGeneralResult) {
    // Holds the combine that Pick should select for the pair, and the two factor procs that
    // express the same pair through the general route.
    struct Case {
        uint32_t src, dst;
        BlendFactorProcType combine;
        BlendFactorProcType srcFactor, dstFactor;
    };
    const Case cases[] = {
        {GL_SRC_ALPHA, GL_ZERO, BlendColorsAlphaZero, BlendSrcSrcAlpha, BlendDstZero},
        {GL_SRC_ALPHA, GL_ONE, BlendColorsAlphaOne, BlendSrcSrcAlpha, BlendDstOne},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, BlendColorsAlpha, BlendSrcSrcAlpha, BlendDstOneMinusSrcAlpha},
        {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, BlendColorsInvAlpha, BlendSrcOneMinusSrcAlpha, BlendDstSrcAlpha},
    };
    for (const Case& k : cases) {
        Pick(k.src, k.dst);
        EXPECT_EQ(gc->Procs.BlendColorsProc, k.combine);
        for (const ColorPair& pair : Colors) {
            float fast[4], general[4];
            k.combine(gc, pair.src, pair.dst, fast);
            // The slots are filled by hand so that the general combine runs with the factors
            // listed in the case, whatever Pick left there. The next case starts with a new Pick,
            // which undoes the change as far as its selection goes.
            gc->Procs.BlendSrcFactorProc = k.srcFactor;
            gc->Procs.BlendDstFactorProc = k.dstFactor;
            gc->Procs.BlendAddProc = BlendAddFour;
            BlendColorsGeneral(gc, pair.src, pair.dst, general);
            // Much tighter than the one-unit tolerance used against the reference equation, since
            // two float computations of the same inputs are compared here.
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(fast[c], general[c], 1e-3) << k.src << ", " << k.dst;
        }
    }
}

TEST_F(BlendTest, ColorIndexModeLeavesTheSlotsAlone) {
    gc->Visual.IndexMode = 1;
    ContextProcs& p = gc->Procs;
    // The slots are loaded with recognisable values that do not match the ONE, ZERO pair picked
    // below, so an assignment by PickBlendProcs would be noticed. The null add proc serves the
    // same purpose.
    p.BlendFragmentProc = BlendFragmentWithDest;
    p.BlendColorsProc = BlendColorsAlpha;
    p.BlendSrcFactorProc = BlendSrcDstColor;
    p.BlendDstFactorProc = BlendDstDstAlpha;
    p.BlendAddProc = nullptr;
    // Index mode has to win both with blending disabled and with it enabled.
    for (uint32_t enables : {0u, uint32_t(EnableBlend)}) {
        gc->Attrib.Enable.EnableFlags = enables;
        Pick(GL_ONE, GL_ZERO);
        EXPECT_EQ(p.BlendFragmentProc, BlendFragmentWithDest);
        EXPECT_EQ(p.BlendColorsProc, BlendColorsAlpha);
        EXPECT_EQ(p.BlendSrcFactorProc, BlendSrcDstColor);
        EXPECT_EQ(p.BlendDstFactorProc, BlendDstDstAlpha);
        EXPECT_EQ(p.BlendAddProc, nullptr);
    }
}

// A span of colours over destination colours, with a marker past the end.
class BlendSpanTest : public BlendTest {
protected:
    // Fills length + 1 pixels, the last being the marker that a stage must not touch, so length
    // has to stay below SpanMaxPixels. The mask starts with no bits set; a test of masked blending
    // sets its own afterwards.
    void SetSpan(int32_t length) {
        colors.assign(SpanMaxPixels, {});
        dest.assign(SpanMaxPixels, {});
        mask.assign(SpanMaskWords, 0);
        for (int32_t i = 0; i <= length; ++i) {
            const ColorPair& pair = Colors[i % 4];
            for (int c = 0; c < 4; ++c) {
                // Scaling by 1, 0.875 or 0.75 varies the source along the span: with four colour
                // pairs and three scales, a combination repeats after 12 pixels.
                colors[i].c[c] = pair.src[c] * (1.0f - 0.125f * float(i % 3));
                dest[i].c[c] = pair.dst[c];
            }
        }
        // The stages write their result over the source colours, so the inputs are kept here for
        // the expected values.
        original = colors;
        gc->Span.SpanLength = length;
        // The context gets raw pointers into the vectors, so this must come after the assigns
        // above, which may reallocate.
        gc->Span.SpanColors = reinterpret_cast<float(*)[4]>(colors.data());
        gc->Span.SpanDestColors = reinterpret_cast<float(*)[4]>(dest.data());
        gc->Span.SpanMask = mask.data();
    }
    // Recomputes the pixel from the saved source and the destination array, which the stage is
    // expected to leave as it was.
    void ExpectBlended(int32_t i, uint32_t src, uint32_t dst) {
        double expected[4];
        ExpectedBlend(src, dst, original[i].c, dest[i].c, scales->value, expected);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(colors[i].c[c], expected[c], 1.0) << "pixel " << i << " channel " << c;
    }
    // Compares for exact equality, because an untouched pixel must hold the very same floats.
    void ExpectUnchanged(int32_t i) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(colors[i].c[c], original[i].c[c]) << "pixel " << i << " channel " << c;
    }

    // Wraps the array because a vector cannot hold bare arrays as elements; its layout matches the
    // float[4] the span pointers expect.
    struct Color4 {
        float c[4];
    };
    std::vector<Color4> colors, dest, original;
    std::vector<uint32_t> mask;
};

TEST_F(BlendSpanTest, StagesBlendEveryPixelOfTheSpan) {
    struct Case {
        const char* name;
        SpanStageProc stage;
        uint32_t src, dst;
    };
    const Case cases[] = {
        {"alpha", BlendSpanAlpha, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {"inverse alpha", BlendSpanInvAlpha, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
        {"alpha, zero", BlendSpanAlphaZero, GL_SRC_ALPHA, GL_ZERO},
        {"alpha, one", BlendSpanAlphaOne, GL_SRC_ALPHA, GL_ONE},
        {"general one, one", BlendSpanGeneral, GL_ONE, GL_ONE},
        {"general dst colour, src colour", BlendSpanGeneral, GL_DST_COLOR, GL_SRC_COLOR},
        {"general saturate, one minus src alpha", BlendSpanGeneral, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA},
    };
    // Long enough to pass through all four colour pairs and deliberately not a multiple of four;
    // pixel 7 is the marker.
    constexpr int32_t Length = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pick(k.src, k.dst);
        // Rebuilt for each case, since the previous stage has overwritten the colours.
        SetSpan(Length);
        EXPECT_EQ(k.stage(gc), 0);
        for (int32_t i = 0; i < Length; ++i) ExpectBlended(i, k.src, k.dst);
        ExpectUnchanged(Length);
    }
}

TEST_F(BlendSpanTest, MaskedStageBlendsOnlyLivePixels) {
    constexpr int32_t Length = 40;  // into the second mask word
    Pick(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    SetSpan(Length);
    // The top bit is the leftmost pixel: 0xA5 is 10100101, giving pixels 0, 2, 5 and 7, and the
    // low bit gives 31. Pixel 40 is marked live although it lies just past the span, so the length
    // must stop the stage there, not the mask.
    const uint32_t live[2] = {0xA5000001u, 0x80000000u | 0x00800000u};  // pixels 0,2,5,7,31,32,40
    mask[0] = live[0];
    mask[1] = live[1];
    EXPECT_EQ(BlendSpanMasked(gc), 0);
    for (int32_t i = 0; i <= Length; ++i) {
        // For pixel 40 this selects word 1 and shifts the top bit right by 8, giving 0x00800000.
        const bool isLive = (live[i >> 5] & (0x80000000u >> (i & 31))) != 0;
        if (isLive && i < Length)
            ExpectBlended(i, GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        else
            ExpectUnchanged(i);
    }
}

// Blending through the pixel stores of real colour buffers.
constexpr int32_t Bias = 6144;

// Channel masks within one stored element; an alpha mask of 0 describes a format without alpha
// bits.
struct Layout {
    const char* name;
    uint32_t bits;
    uint32_t red, green, blue, alpha;
};

const Layout Argb8888{"8888", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
const Layout Xrgb8888{"X888", 32, 0xFF0000, 0xFF00, 0xFF, 0};
const Layout Rgb565{"565", 16, 0xF800, 0x07E0, 0x001F, 0};

class BlendStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        // Fragment coordinates carry this offset, so a fragment at Bias + 1, Bias + 2 lands on
        // column 1, row 2 of the surface.
        gc->Constants.WindowBiasX = Bias;
        gc->Constants.WindowBiasY = Bias;
        ColorBufferAttribs& color = gc->Attrib.Color;
        // Enables writes to all four channels; the zeroed context would have them masked off.
        std::memset(color.ColorWriteMask, 1, 4);
        color.DrawBuffer = GL_FRONT;
        color.LogicOp = GL_COPY;
        gc->Attrib.Enable.EnableFlags = EnableBlend;
        buffer = &gc->FrontBuffer;
    }
    void TearDown() override { std::free(gc); }

    // Prepares the buffer for a layout, and the order matters. The visual is filled before the
    // colour buffer is initialised from it, the scales exist before their reciprocals are taken,
    // and the surface is complete before it is attached. The store proc is picked last, once the
    // blend flag is set.
    void Use(const Layout& layout) {
        PixelModeRecord& v = gc->Visual;
        v = PixelModeRecord{};
        v.RgbaMode = 1;
        v.RedMask = layout.red;
        v.GreenMask = layout.green;
        v.BlueMask = layout.blue;
        v.AlphaMask = layout.alpha;
        v.ColorBits = layout.bits;
        InitSurfaceColorBuffer(buffer, gc);
        buffer->RedScaleRecip = 1.0f / buffer->RedScale;
        buffer->GreenScaleRecip = 1.0f / buffer->GreenScale;
        buffer->BlueScaleRecip = 1.0f / buffer->BlueScale;
        buffer->AlphaScaleRecip = 1.0f / buffer->AlphaScale;
        InitMemoryBuffer(&surface, int32_t(layout.bits));
        elementSize = surface.ElementBytes;
        // Sixteen elements, for a 4 by 4 surface; with two-byte elements that is 32 bytes and a
        // pitch of 8. The surface points into this vector, so it must not be resized while in use.
        memory.assign(size_t(4) * 4 * elementSize, 0);
        surface.Base = memory.data();
        surface.Width = 4;
        surface.Height = 4;
        surface.Pitch = 4 * elementSize;
        buffer->Base.BufferAttachProc(&buffer->Base, &surface, gc);
        gc->Span.RasterModeFlags = RasterBlend;
        buffer->ColorPickStoreProc(gc, buffer);
    }
    uint32_t Element(int32_t x, int32_t y) const {
        // Starts at zero because a 16-bit element fills just two of the four bytes; on a
        // little-endian machine these are the low ones.
        uint32_t value = 0;
        std::memcpy(&value, &memory[(size_t(y) * 4 + x) * elementSize], elementSize);
        return value;
    }
    void SetElement(int32_t x, int32_t y, uint32_t value) {
        std::memcpy(&memory[(size_t(y) * 4 + x) * elementSize], &value, elementSize);
    }

    GLContext* gc = nullptr;
    ColorBuffer* buffer = nullptr;
    SurfaceBuffer surface{};
    std::vector<uint8_t> memory;
    int32_t elementSize = 0;
};

TEST_F(BlendStoreTest, StoredPixelsAreBlendedWithTheBuffer) {
    // The colour is in the buffer's own units, so 565 red runs to 31; before and after are packed
    // elements.
    struct Case {
        const char* name;
        const Layout* layout;
        uint32_t src, dst;
        float color[4];
        uint32_t before, after;
    };
    // In the first case 0x1464C800 holds alpha 20, red 100, green 200, blue 0. Adding the source
    // gives red and green 300, clamped to 255, and alpha 30, hence 0x1EFFFF00. In the saturate
    // over clear case the colours are scaled by 64/255: 100, 200 and 50 become 25.1, 50.2 and
    // 12.5, stored as 0x19, 0x32 and 0x0D, while alpha stays 64.
    const Case cases[] = {
        {"one, one saturates at the channel maximum", &Argb8888, GL_ONE, GL_ONE, {200, 100, 0, 10}, 0x1464C800u,
         0x1EFFFF00u},
        {"one, one saturates each 565 channel", &Rgb565, GL_ONE, GL_ONE, {20, 40, 20, 0}, (20u << 11) | (40u << 5) | 20u,
         0xFFFFu},
        {"source alpha 255 stores the source", &Argb8888, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, {10, 20, 30, 255},
         0x64C8C8C8u, 0xFF0A141Eu},
        {"source alpha 0 keeps the destination", &Argb8888, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, {10, 20, 30, 0},
         0x64C89664u, 0x64C89664u},
        {"saturate over opaque: no colour, source alpha", &Argb8888, GL_SRC_ALPHA_SATURATE, GL_ZERO, {100, 200, 50, 64},
         0xFF102030u, 0x40000000u},
        {"saturate over clear: colour by source alpha", &Argb8888, GL_SRC_ALPHA_SATURATE, GL_ZERO, {100, 200, 50, 64},
         0x00102030u, 0x4019320Du},
        {"no alpha bits: dst alpha acts as one", &Xrgb8888, GL_DST_ALPHA, GL_ZERO, {10, 20, 30, 77}, 0xC89664u,
         0x0A141Eu},
        {"no alpha bits: one minus dst alpha acts as zero", &Xrgb8888, GL_ONE_MINUS_DST_ALPHA, GL_ONE,
         {10, 20, 30, 77}, 0xC89664u, 0xC89664u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Use(*k.layout);
        gc->Attrib.Color.BlendSrc = k.src;
        gc->Attrib.Color.BlendDst = k.dst;
        // Follows the assignment of both factors, since the procs are chosen from them.
        PickBlendProcs(gc);
        SetElement(1, 2, k.before);
        Fragment fragment{Bias + 1, Bias + 2, 0, {k.color[0], k.color[1], k.color[2], k.color[3]}};
        buffer->ColorStorePixelProc(buffer, &fragment);
        EXPECT_EQ(Element(1, 2), k.after) << std::hex << Element(1, 2);
    }
}

}  // namespace
