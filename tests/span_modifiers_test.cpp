// The span modifiers one by one against the OpenGL 1.1 conversion rules:
// unpack of every element type (packed ones and both byte orders included),
// the preparation and byte-order stages, x-zoom decimation, clamps, bitmap
// expansion, every format to RGBA and back, the pixel transfer with scale,
// bias, shift, offset and every map, the packs with their round trips and
// the fast tables against the general stages. Rows live in vectors of
// exactly the size a stage may touch, so the sanitizer build reports any
// overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "context/context_state.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/pixel_span.h"
#include "texture/span_modifiers.h"

namespace {

// Channel maxima of the front buffer: distinct, so a channel mix-up shows.
constexpr float MaxR = 31.0f, MaxG = 63.0f, MaxB = 127.0f, MaxA = 255.0f;
// Indexed by channel number (0 red, 1 green, 2 blue, 3 alpha), so the expectation loops can turn a
// unit value into buffer units with `Max[ch]`. SetUp gives the front buffer the same four numbers,
// and the two have to stay in step.
const float Max[4] = {MaxR, MaxG, MaxB, MaxA};

// Allocation service with a countdown: the allocation after `allowed`
// successful ones fails.
int AllocsAllowed = 1 << 30;
// Counts successful allocations since it was last set to zero. The table-builder test reads it to
// learn how many tables a build had to allocate, so a refused request must not be counted.
int AllocsMade = 0;

// Stands in for the context's allocator and ignores which context asks. Once AllocsMade reaches
// AllocsAllowed it returns null and goes on doing so until a test resets the counters. Blocks come
// from malloc, so the fixture and the tests can release them with std::free.
void* TestAlloc(GLContext*, size_t size) {
    if (AllocsMade >= AllocsAllowed) return nullptr;
    ++AllocsMade;
    return std::malloc(size);
}

// Gives each test a bare context, with only the fields the span stages need filled in by hand,
// plus one span description. Tests describe the row through Source, Dest and the fields of `span`,
// then call a stage through Run and compare the output with an independently computed rule.
class SpanModifiers : public ::testing::Test {
public:
    // The context is allocated zeroed, and that matters beyond tidiness: SetMap frees the old map
    // pointer before storing a new one, and TearDown frees every table pointer, so both rely on
    // untouched pointers being null. ResetPixelState therefore has to come after the calloc.
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        AllocsAllowed = 1 << 30;
        AllocsMade = 0;
        gc->Services.Alloc = TestAlloc;
        gc->NumericConstants[NumericUbyteRecip] = 1.0f / 255.0f;
        gc->NumericConstants[NumericUshortRecip] = 1.0f / 65535.0f;
        // The division is done in double and only the result is narrowed. The float nearest to it
        // is 2^-32, since a float cannot tell 4294967295 from 4294967296.
        gc->NumericConstants[NumericUintMaxRecip] = float(1.0 / 4294967295.0);
        // Entry i is byte i as a unit float, so entry 255 is exactly 1.0. The RGBA table test
        // feeds these same floats to the general stage, which lets it demand bit-equal results
        // from the two paths.
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = float(i) / 255.0f;
        ColorBuffer& front = gc->FrontBuffer;
        front.RedScale = MaxR;
        front.GreenScale = MaxG;
        front.BlueScale = MaxB;
        front.AlphaScale = MaxA;
        front.RedScaleRecip = 1.0f / MaxR;
        front.GreenScaleRecip = 1.0f / MaxG;
        front.BlueScaleRecip = 1.0f / MaxB;
        front.AlphaScaleRecip = 1.0f / MaxA;
        // Depths of the index destinations. The transfer tests expect a left shift to stop at
        // these depths, so a test that depends on one sets its own value first, as the stencil and
        // index-to-index tests do.
        gc->Visual.StencilBits = 8;
        gc->Visual.ColorBits = 16;
        ResetPixelState();
    }
    // The default transfer and one-entry zero maps, a cleared record.
    void ResetPixelState() {
        // Zeroing first clears every bias, shift, offset and map switch at once; the scales and
        // zooms must then be put back to 1, because a zero scale would turn each component into
        // its bias alone.
        PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
        std::memset(&t, 0, sizeof t);
        t.RedScale = t.GreenScale = t.BlueScale = t.AlphaScale = t.DepthScale = 1.0f;
        t.ZoomX = t.ZoomY = 1.0f;
        for (uint32_t m = 0; m < PixelMapCount; ++m) SetMap(m, {0});
        // The span member has no initialiser, so this is what gives it defined contents before a
        // test runs. Zeroed layouts also mean MSB-first bits, no bit offset and no run table until
        // a test asks for them.
        std::memset(&span, 0, sizeof span);
    }
    // Releases the maps and whatever tables the builders left in the pixel path, then the context
    // that holds the pointers; the context has to go last. Tables that were never built are null,
    // which std::free accepts.
    void TearDown() override {
        for (PixelMapTable& map : gc->Attrib.Pixel.PixelMaps) std::free(map.Data);
        PixelPath& path = gc->PixelPath;
        for (int c = 0; c < 4; ++c) {
            std::free(path.RgbaTransferTables[c]);
            std::free(path.IndexToRgbaTables[c]);
        }
        std::free(path.IndexToIndexTable);
        std::free(gc);
    }

    // Map m (enum minus GL_PIXEL_MAP_I_TO_I) with the given entries: floats
    // for the colour maps, integers for I_TO_I and S_TO_S.
    void SetMap(uint32_t m, const std::vector<double>& entries) {
        // Map numbers used throughout: 0 is I_TO_I, 1 is S_TO_S, 2 to 5 are the index maps to R,
        // G, B and A, and 6 to 9 are the colour maps R_TO_R to A_TO_A. The previous block is freed
        // here, so pointers taken from a map earlier are dead after this call.
        PixelMapTable& map = gc->Attrib.Pixel.PixelMaps[m];
        std::free(map.Data);
        map.Size = int32_t(entries.size());
        // Both entry types, int32_t and float, take 4 bytes. The extra 4 bytes keep the request
        // above zero even for an empty list.
        map.Data = std::malloc(entries.size() * 4 + 4);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (m <= 1) static_cast<int32_t*>(map.Data)[i] = int32_t(entries[i]);
            else static_cast<float*>(map.Data)[i] = float(entries[i]);
        }
    }

    // Describes the source side of the row. With the last argument left out, each component is its
    // own element: Source(3, 2) gives 6-byte groups. Packed types pass 1, since all components
    // share one element: Source(4, 2, 1) gives 2-byte groups that still report four components.
    void Source(int32_t components, int32_t componentBytes, int32_t elementsPerGroup = -1) {
        span.Src.Components = components;
        span.Src.ComponentBytes = componentBytes;
        span.Src.GroupBytes = componentBytes * (elementsPerGroup < 0 ? components : elementsPerGroup);
    }
    // The same description for the destination side, which packs, destination swaps and the
    // destination clamps read. Neither helper touches the other side, so values set earlier in a
    // test remain in force.
    void Dest(int32_t components, int32_t componentBytes, int32_t elementsPerGroup = -1) {
        span.Dst.Components = components;
        span.Dst.ComponentBytes = componentBytes;
        span.Dst.GroupBytes = componentBytes * (elementsPerGroup < 0 ? components : elementsPerGroup);
    }

    // Runs the stage from in into a row of exactly outCount elements.
    template <typename Out, typename In>
    std::vector<Out> Run(SpanModifier stage, const std::vector<In>& in, size_t outCount) {
        // The vector starts zeroed and is exactly outCount elements long, so the caller has to
        // work out the row size itself: groups times components for floats, or bytes for raw
        // output. A stage that writes too little leaves zeros that the comparison picks up.
        std::vector<Out> out(outCount);
        stage(gc, &span, in.data(), out.data());
        return out;
    }

    GLContext* gc = nullptr;
    // Shared by all stage calls of one test and not reset between them. Width, Runs and both
    // layouts carry over, so each new case has to set whatever its stage reads, or clear the whole
    // record first.
    PixelSpanInfo span;
};

// Copies the memory image, so the bytes come out in the host's own order, just as a stage reading
// typed elements would find them.
template <typename T>
std::vector<uint8_t> BytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// --- Unpack of colour elements ---------------------------------------------------

// OpenGL 1.1 conversion of unsigned and signed elements to [0, 1] and [-1, 1].
double UnsignedToFloat(double c, int bits) { return c / (std::ldexp(1.0, bits) - 1.0); }
// The signed rule maps c to (2c + 1) / (2^bits - 1), which is symmetric but has no exact zero. For
// 8 bits: -128 gives -255/255 = -1, 127 gives 255/255 = 1, and 0 gives 1/255.
double SignedToFloat(double c, int bits) { return (2.0 * c + 1.0) / (std::ldexp(1.0, bits) - 1.0); }

// Values are held as 64-bit integers so that one list type covers both the unsigned 32-bit maximum
// and the signed minimum. `bytes` sets the storage width and, times 8, the bit count of the
// conversion rule.
struct UnpackCase {
    const char* name;
    SpanModifier stage;
    int bytes;
    bool isSigned;
    std::vector<int64_t> values;
};

// Narrowing to T keeps the low bits, so an unsigned T serves signed cases as well: -128 as uint8_t
// is stored as 0x80, the same byte an int8_t of -128 has.
template <typename T>
std::vector<uint8_t> Elements(const std::vector<int64_t>& values) {
    std::vector<T> typed;
    for (int64_t v : values) typed.push_back(T(v));
    return BytesOf(typed);
}

// Only 1 and 2 are told apart; any other size is written as 4-byte elements. Signedness plays no
// part here, because it lies in how the stage reads the bits.
std::vector<uint8_t> ElementsOfSize(const std::vector<int64_t>& values, int bytes) {
    return bytes == 1 ? Elements<uint8_t>(values) : bytes == 2 ? Elements<uint16_t>(values) : Elements<uint32_t>(values);
}

// Checks that the element count is Width times Components. A stage that converted only Width
// elements would leave the last six of the nine outputs at zero.
TEST_F(SpanModifiers, UnpackConvertsEveryComponentOfEveryGroupByTheTypeRule) {
    const UnpackCase cases[] = {
        {"unsigned byte", UnpackUbyteSpan, 1, false, {0, 1, 127, 128, 200, 254, 255, 3, 9}},
        {"byte", UnpackByteSpan, 1, true, {-128, -127, -1, 0, 1, 64, 126, 127, 5}},
        {"unsigned short", UnpackUshortSpan, 2, false, {0, 1, 255, 256, 32768, 65534, 65535, 7, 1000}},
        {"short", UnpackShortSpan, 2, true, {-32768, -32767, -1, 0, 1, 300, 32766, 32767, -9}},
        {"unsigned int", UnpackUintSpan, 4, false, {0, 1, 65536, 2147483648LL, 4294967294LL, 4294967295LL, 5, 7, 9}},
        {"int", UnpackIntSpan, 4, true, {INT32_MIN, -1, 0, 1, INT32_MAX, 100000, -100000, 3, 8}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three components, three groups: every one of the nine values.
        Source(3, c.bytes);
        span.Width = 3;
        const std::vector<uint8_t> in = ElementsOfSize(c.values, c.bytes);
        const std::vector<float> out = Run<float>(c.stage, in, c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            // Worked in double so that the reference carries no visible rounding of its own, even
            // for 32-bit elements that a float cannot hold exactly.
            const double expected = c.isSigned ? SignedToFloat(double(c.values[i]), 8 * c.bytes)
                                               : UnsignedToFloat(double(c.values[i]), 8 * c.bytes);
            // The allowance grows with the size of the expected value: 2e-7 near zero and 4e-7 at
            // full intensity, a few float rounding steps at most.
            EXPECT_NEAR(out[i], expected, 2e-7 * (1 + std::fabs(expected))) << "value " << c.values[i];
        }
    }
}

// Here the ends are compared for equality, without tolerance. The rule gives (2 x -32768 + 1) /
// 65535 = -1 and (2 x 32767 + 1) / 65535 = 1, and an end that missed by one rounding step would
// pass the previous test but fail this one.
TEST_F(SpanModifiers, UnpackReachesTheEndsOfTheSignedRangesExactly) {
    Source(1, 2);
    span.Width = 2;
    std::vector<int16_t> shorts = {-32768, 32767};
    std::vector<float> out = Run<float>(UnpackShortSpan, shorts, 2);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 1.0f);

    Source(1, 1);
    span.Width = 3;
    std::vector<int8_t> bytes = {0, -128, 127};
    out = Run<float>(UnpackByteSpan, bytes, 3);
    EXPECT_FLOAT_EQ(out[0], 1.0f / 255.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 1.0f);
}

// --- Unpack of packed pixels and texels -------------------------------------------

struct FieldBits {
    // `low` is the position of the field's lowest bit and `bits` its width, so {11, 5} covers bits
    // 11 to 15 of the element.
    int low, bits;
};

// One packed layout with both directions, shared by the unpack test and the round-trip test. The
// field list is the reference for both, in the order the floats appear in a group, which need not
// be the order of the bits: the 5:5:5:1 texel lists its alpha bit 15 last.
struct PackedCase {
    const char* name;
    SpanModifier unpack;
    SpanModifier pack;
    int bytes;
    std::vector<FieldBits> fields;  // in component order
    uint32_t alwaysSet;             // bits the pack sets whatever the colour
    uint32_t unread;                // bits the unpack ignores
};

// Component layouts of the packed types of GL_EXT_packed_pixels and of the
// internal texel types.
const PackedCase PackedCases[] = {
    {"3_3_2", Unpack332Span, Pack332Span, 1, {{5, 3}, {2, 3}, {0, 2}}, 0, 0},
    {"4_4_4_4", Unpack4444Span, Pack4444Span, 2, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}, 0, 0},
    {"5_5_5_1", Unpack5551Span, Pack5551Span, 2, {{11, 5}, {6, 5}, {1, 5}, {0, 1}}, 0, 0},
    {"8_8_8_8", Unpack8888Span, Pack8888Span, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}, 0, 0},
    {"10_10_10_2", Unpack1010102Span, Pack1010102Span, 4, {{22, 10}, {12, 10}, {2, 10}, {0, 2}}, 0, 0},
    {"texel 5:6:5", UnpackTexel565Span, PackTexel565Span, 2, {{11, 5}, {5, 6}, {0, 5}}, 0, 0},
    {"texel 5:5:5", UnpackTexel555Span, PackTexel555Span, 2, {{10, 5}, {5, 5}, {0, 5}}, 0x8000, 0x8000},
    {"texel 5:5:5:1", UnpackTexel5551Span, PackTexel5551Span, 2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}, 0, 0},
    {"texel 4:4:4:4", UnpackTexel4444Span, PackTexel4444Span, 2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}, 0, 0},
};

// Writes the low byte first and drops anything above `bytes`. The stages read these as whole
// elements, so the tests built on this helper expect a little-endian host.
std::vector<uint8_t> PackedElements(const std::vector<uint32_t>& values, int bytes) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int b = 0; b < bytes; ++b) out.push_back(uint8_t(v >> (8 * b)));
    return out;
}

// Inverse of PackedElements: rebuilds elements from low byte first, zero-extended to 32 bits.
// Trailing bytes that do not fill an element are ignored.
std::vector<uint32_t> ElementsOf(const std::vector<uint8_t>& bytes, int size) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + size <= bytes.size(); i += size) {
        uint32_t v = 0;
        for (int b = 0; b < size; ++b) v |= uint32_t(bytes[i + b]) << (8 * b);
        out.push_back(v);
    }
    return out;
}

// The reference extracts each field with a shift and a mask and divides by the field's own
// maximum, so a field of all ones must give 1 whatever its width.
TEST_F(SpanModifiers, PackedUnpackGivesEachFieldOverItsMaximum) {
    for (const PackedCase& c : PackedCases) {
        SCOPED_TRACE(c.name);
        const int components = int(c.fields.size());
        // One element per group, whatever the component count the later
        // stages see.
        Source(components, c.bytes, 1);
        // The same six patterns serve all sizes. A 2-byte type sees only 0x5678 of 0x12345678,
        // which as 4:4:4:4 gives 5/15, 6/15, 7/15 and 8/15. The expectation can use the full
        // 32-bit value because the fields lie inside the bytes that were kept.
        const std::vector<uint32_t> values = {0u, 0xFFFFFFFFu, 0x12345678u, 0xA5A5A5A5u, 0x0F0F0F0Fu, 0x80000001u};
        span.Width = int32_t(values.size());
        const std::vector<float> out =
            Run<float>(c.unpack, PackedElements(values, c.bytes), values.size() * components);
        for (size_t g = 0; g < values.size(); ++g) {
            for (int k = 0; k < components; ++k) {
                const FieldBits f = c.fields[k];
                // Serves both as the field's mask and as its divisor: a 2-bit alpha of 3 is 3/3 =
                // 1, and a 1-bit alpha can only be 0 or 1.
                const uint32_t mask = (1u << f.bits) - 1;
                const double expected = double((values[g] >> f.low) & mask) / mask;
                EXPECT_NEAR(out[g * components + k], expected, 1e-7) << "element " << std::hex << values[g] << " field " << k;
            }
        }
    }
}

// Hand-worked elements that pin the component order without going through the field table. 0xF801
// has its top five bits and its lowest bit set, giving red 1 and alpha 1. 0xF00F as a 4:4:4:4
// texel has the alpha and blue nibbles set. The results are 0 or 1, so they compare exactly.
TEST_F(SpanModifiers, PackedUnpackOfTheNamedElements) {
    struct Named {
        const char* name;
        SpanModifier stage;
        uint32_t element;
        int bytes;
        std::vector<float> expected;
    };
    const Named cases[] = {
        {"5_5_5_1 0xF801", Unpack5551Span, 0xF801, 2, {1, 0, 0, 1}},
        {"10_10_10_2 3", Unpack1010102Span, 3, 4, {0, 0, 0, 1}},
        {"texel 4:4:4:4 0xF00F", UnpackTexel4444Span, 0xF00F, 2, {0, 0, 1, 1}},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.name);
        Source(int32_t(c.expected.size()), c.bytes, 1);
        span.Width = 1;
        EXPECT_EQ(Run<float>(c.stage, PackedElements({c.element}, c.bytes), c.expected.size()), c.expected);
    }
}

// --- Unpack of indices ------------------------------------------------------------

TEST_F(SpanModifiers, IndexUnpackKeepsTheIntegerValueAndSign) {
    struct Case {
        const char* name;
        SpanModifier stage;
        int bytes;
        std::vector<int64_t> values;
        std::vector<float> expected;
    };
    // Indices are carried as plain numbers, not scaled to the unit range: 255 stays 255 and a
    // short of -5 stays -5 instead of turning into 65531. 4294967295 has no exact float, but the
    // literal in the expected list rounds the same way as the conversion, so equality still holds.
    const Case cases[] = {
        {"unsigned byte", UnpackUbyteIndexSpan, 1, {0, 255, 7}, {0, 255, 7}},
        {"byte", UnpackByteIndexSpan, 1, {-128, 127, -5}, {-128, 127, -5}},
        {"unsigned short", UnpackUshortIndexSpan, 2, {65535, 0, 300}, {65535, 0, 300}},
        {"short", UnpackShortIndexSpan, 2, {-5, -32768, 32767}, {-5, -32768, 32767}},
        {"unsigned int", UnpackUintIndexSpan, 4, {4294967295LL, 0, 16777216}, {4294967295.0f, 0, 16777216.0f}},
        {"int", UnpackIntIndexSpan, 4, {INT32_MIN, -1, 99}, {-2147483648.0f, -1, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source(1, c.bytes);
        span.Width = 3;
        const std::vector<uint8_t> in = ElementsOfSize(c.values, c.bytes);
        EXPECT_EQ(Run<float>(c.stage, in, 3), c.expected);
    }
}

// --- Preparation and destination byte order ------------------------------------------

struct ByteOrderCase {
    const char* name;
    SpanModifier stage;
    // Chooses the layout the stage must read: the source side for stages that run before the
    // unpack, the destination side for those that run after the pack.
    bool destination;
    int elementBytes;
    bool swap;
};

// Swaps reverse the bytes of each element. The align stages keep the order and exist to move
// elements between addresses that need not be multiples of the element size, which is why the test
// below calls them all with odd pointers.
const ByteOrderCase ByteOrderCases[] = {
    {"swap 2", SwapBytes2Span, false, 2, true},
    {"swap 4", SwapBytes4Span, false, 4, true},
    {"align copy 2", AlignCopy2Span, false, 2, false},
    {"align copy 4", AlignCopy4Span, false, 4, false},
    {"swap packed 2", SwapPackedBytes2Span, true, 2, true},
    {"swap packed 4", SwapPackedBytes4Span, true, 4, true},
    {"align store 2", AlignStore2Span, true, 2, false},
    {"align store 4", AlignStore4Span, true, 4, false},
};

// Each element's bytes reversed (or kept), from and to odd addresses, for
// groups of three elements and for packed groups of one element that the
// picker has marked as four components.
TEST_F(SpanModifiers, ByteOrderStagesMoveEveryStoredElementOfEveryGroup) {
    for (const ByteOrderCase& c : ByteOrderCases) {
        for (int packed = 0; packed < 2; ++packed) {
            SCOPED_TRACE(std::string(c.name) + (packed ? " packed" : " three components"));
            // Clearing the record leaves the other side with zero components and zero group size,
            // so a stage that read the wrong side would move nothing and fail the comparison.
            std::memset(&span, 0, sizeof span);
            // The packed pass reports four components but stores one element per group. The stages
            // therefore have to count elements from GroupBytes and ComponentBytes; Components
            // alone would give four times too many.
            const int32_t perGroup = packed ? 1 : 3;
            PixelSpanLayout& side = c.destination ? span.Dst : span.Src;
            side.Components = packed ? 4 : 3;
            side.ComponentBytes = c.elementBytes;
            side.GroupBytes = c.elementBytes * perGroup;
            span.Width = 5;
            // Size of the row proper. For packed 4-byte elements it is 5 x 4 = 20 bytes, while a
            // stage counting components would move 80; the leading byte and the 64 spare bytes
            // below are enough to hold that mistake and expose it.
            const size_t bytes = size_t(span.Width) * side.GroupBytes;
            // Room past the row, so a stage that moves too many elements
            // shows in any build.
            std::vector<uint8_t> in(bytes + 65), out(bytes + 65);
            // Seven is odd, so the pattern repeats only after 256 bytes. The longest buffer here
            // is 125 bytes, which makes every byte distinct and a misplaced one visible.
            for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 1);
            c.stage(gc, &span, in.data() + 1, out.data() + 1);
            EXPECT_EQ(out[0], 0) << "byte before the row";
            for (size_t i = 1 + bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "byte " << i - 1 << " past the row";
            for (size_t e = 0; e < bytes / c.elementBytes; ++e)
                for (int b = 0; b < c.elementBytes; ++b) {
                    // Position within the element that the output byte should come from. In a
                    // 4-byte swap, output byte 0 comes from input byte 3 and output byte 1 from
                    // input byte 2; without a swap the position is unchanged.
                    const int from = c.swap ? c.elementBytes - 1 - b : b;
                    EXPECT_EQ(out[1 + e * c.elementBytes + b], in[1 + e * c.elementBytes + from])
                        << "element " << e << " byte " << b;
                }
        }
    }
}

// Elements stored in the other byte order: the swap stage then the unpack
// give what the unpack gives for host order; the pack then the destination
// swap store the host-order pack byte-reversed.
TEST_F(SpanModifiers, BothByteOrdersGiveTheSameValues) {
    struct Case {
        const char* name;
        SpanModifier unpack, pack;
        int bytes;
        int components;
        bool packed;
    };
    const Case cases[] = {
        {"unsigned short", UnpackUshortSpan, PackUshortSpan, 2, 3, false},
        {"short", UnpackShortSpan, PackShortSpan, 2, 3, false},
        {"unsigned int", UnpackUintSpan, PackUintSpan, 4, 3, false},
        {"int", UnpackIntSpan, PackIntSpan, 4, 3, false},
        {"4_4_4_4", Unpack4444Span, Pack4444Span, 2, 4, true},
        {"5_5_5_1", Unpack5551Span, Pack5551Span, 2, 4, true},
        {"8_8_8_8", Unpack8888Span, Pack8888Span, 4, 4, true},
        {"10_10_10_2", Unpack1010102Span, Pack1010102Span, 4, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&span, 0, sizeof span);
        // A packed element holds all its components, so a row of seven groups has seven elements,
        // against 21 for the three-component types. The swaps must work on elements while the
        // unpack still yields Width times components floats.
        const int perGroup = c.packed ? 1 : c.components;
        Source(c.components, c.bytes, perGroup);
        Dest(c.components, c.bytes, perGroup);
        span.Width = 7;
        const size_t bytes = size_t(7) * perGroup * c.bytes;
        std::vector<uint8_t> host(bytes), reversed(bytes);
        for (size_t i = 0; i < bytes; ++i) host[i] = uint8_t(i * 29 + 3);
        for (size_t e = 0; e < bytes; e += c.bytes)
            for (int b = 0; b < c.bytes; ++b) reversed[e + b] = host[e + c.bytes - 1 - b];
        // The input swap is driven by the source layout and the output swap by the destination
        // layout. Both sides are described above, since this test runs stages of each kind on the
        // same record.
        const SpanModifier swapIn = c.bytes == 2 ? SwapBytes2Span : SwapBytes4Span;
        const SpanModifier swapOut = c.bytes == 2 ? SwapPackedBytes2Span : SwapPackedBytes4Span;
        const size_t values = size_t(7) * c.components;
        const std::vector<float> native = Run<float>(c.unpack, host, values);
        // The inner Run swaps the reversed row back to host order, then the unpack converts it.
        // Exact equality is right here, because both calls of the unpack should see identical
        // bytes.
        EXPECT_EQ(Run<float>(c.unpack, Run<uint8_t>(swapIn, reversed, bytes), values), native);
        // The packed row is later compared with its own reversal and not with `host`. That keeps
        // the check to byte order alone, since the 32-bit types lose low bits on the way through
        // floats.
        const std::vector<uint8_t> packed = Run<uint8_t>(c.pack, native, bytes);
        std::vector<uint8_t> packedReversed(bytes);
        for (size_t e = 0; e < bytes; e += c.bytes)
            for (int b = 0; b < c.bytes; ++b) packedReversed[e + b] = packed[e + c.bytes - 1 - b];
        EXPECT_EQ(Run<uint8_t>(swapOut, packed, bytes), packedReversed);
    }
}

// --- Decimation ------------------------------------------------------------------

TEST_F(SpanModifiers, ZoomCopyKeepsTheGroupsTheRunsReach) {
    Source(1, 1);
    span.Width = 6;
    // Each entry belongs to a kept group and says how many source groups to advance to the next
    // one. Starting at group 0, three steps of 2 visit groups 0, 2 and 4 and end at 6, the width.
    int16_t runs[] = {2, 2, 2};
    span.Runs = runs;
    const std::vector<uint8_t> in = {10, 11, 12, 13, 14, 15};
    EXPECT_EQ(Run<uint8_t>(ZoomCopy1Span, in, 3), (std::vector<uint8_t>{10, 12, 14}));
    // DecimatedWidth has to agree with the number of groups the stage writes, because that count
    // is what later work on the shortened row goes by.
    EXPECT_EQ(DecimatedWidth(runs, 6), 3);
}

// For most stages the group size follows from the span's layout. The pixel copies have it built
// in, so those rows carry it in `pixelBytes`, and the zero in the other rows is never used.
struct DecimateCase {
    const char* name;
    SpanModifier stage;
    int elementBytes;
    bool swap;
    bool pixelCopy;  // the fast renderers' copies: fixed pixel sizes
    int pixelBytes;
};

const DecimateCase DecimateCases[] = {
    {"zoom copy 1", ZoomCopy1Span, 1, false, false, 0},
    {"zoom copy 2", ZoomCopy2Span, 2, false, false, 0},
    {"zoom copy 4", ZoomCopy4Span, 4, false, false, 0},
    {"swap 2 zoom", SwapBytes2ZoomSpan, 2, true, false, 0},
    {"swap 4 zoom", SwapBytes4ZoomSpan, 4, true, false, 0},
    {"align copy 2 zoom", AlignCopy2ZoomSpan, 2, false, false, 0},
    {"align copy 4 zoom", AlignCopy4ZoomSpan, 4, false, false, 0},
    {"fast index pixels", ZoomCopySpan, 1, false, true, 1},
    {"fast RGB pixels", ZoomCopyRGBSpan, 1, false, true, 3},
    {"fast RGBA pixels", ZoomCopyRGBASpan, 1, false, true, 4},
};

// Source groups 0, 1, 4, 5, 7 of 8 kept by the runs {1, 3, 1, 2, 1}; each
// kept group whole (two elements per group), with its bytes swapped where
// the stage swaps.
TEST_F(SpanModifiers, DecimatingStagesCopyWholeKeptGroups) {
    for (const DecimateCase& c : DecimateCases) {
        SCOPED_TRACE(c.name);
        std::memset(&span, 0, sizeof span);
        // Ordinary stages get two elements per group, so one that copied a single element would
        // leave half of each output group wrong. The pixel copies take 1, 3 or 4 bytes per group
        // regardless of the layout set below.
        const int groupBytes = c.pixelCopy ? c.pixelBytes : 2 * c.elementBytes;
        Source(2, c.elementBytes);
        span.Width = 8;
        // Positions reached: 0, then 0+1 = 1, 1+3 = 4, 4+1 = 5, 5+2 = 7, and 7+1 = 8, which is the
        // width and ends the row. Five entries for eight source groups, so the table is as long as
        // the output and not as long as the input.
        int16_t runs[] = {1, 3, 1, 2, 1};
        span.Runs = runs;
        // One byte makes room for the odd start and one group lies beyond the row. At most 73
        // bytes are filled with 1, 2, 3 and so on, all distinct, so a group taken from the wrong
        // place cannot match by chance.
        std::vector<uint8_t> in(size_t(9) * groupBytes + 1);
        for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i + 1);
        const int kept[] = {0, 1, 4, 5, 7};
        std::vector<uint8_t> out(size_t(5) * groupBytes);
        // From an odd address: the stages must not assume alignment.
        c.stage(gc, &span, in.data() + 1, out.data());
        for (int k = 0; k < 5; ++k)
            for (int b = 0; b < groupBytes; ++b) {
                // Splits the byte into its element and its place inside that element, so that the
                // swap reverses bytes within an element and leaves the two elements of a group in
                // their order. The pixel copies have 1-byte elements, for which `from` is simply
                // b.
                const int element = b / c.elementBytes, within = b % c.elementBytes;
                const int from = element * c.elementBytes + (c.swap ? c.elementBytes - 1 - within : within);
                EXPECT_EQ(out[size_t(k) * groupBytes + b], in[1 + size_t(kept[k]) * groupBytes + from])
                    << "kept " << k << " byte " << b;
            }
        EXPECT_EQ(DecimatedWidth(runs, 8), 5);
    }
}

// A run table with entries below 1 or past the row must neither repeat a
// group nor read past the row nor write more than one group per source group.
TEST_F(SpanModifiers, DecimationStaysInsideTheRowWhateverTheRuns) {
    struct Case {
        const char* name;
        std::vector<int16_t> runs;
        std::vector<uint8_t> kept;
    };
    // Entries below 1 count as 1, so the walk always moves forward and ends. In {2, 30000, 1, 1,
    // 1} groups 0 and 2 are kept, then the jump passes the end and stops it. The table {4, 1} has
    // exactly as many entries as groups kept, so reading one more entry would overrun it.
    const Case cases[] = {
        {"zero entries", {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}},
        {"negative entries", {-3, 1, -1, 1, 1}, {0, 1, 2, 3, 4}},
        {"an entry past the row", {2, 30000, 1, 1, 1}, {0, 2}},
        {"a last entry ending exactly at the row", {4, 1}, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source(1, 1);
        span.Width = 5;
        std::vector<int16_t> runs = c.runs;
        span.Runs = runs.data();
        const std::vector<uint8_t> in = {0, 1, 2, 3, 4};
        // Sized to the expected groups only, so a stage that wrote one group too many would run
        // past the vector.
        std::vector<uint8_t> out(c.kept.size());
        ZoomCopy1Span(gc, &span, in.data(), out.data());
        EXPECT_EQ(out, c.kept);
        EXPECT_EQ(DecimatedWidth(runs.data(), 5), int32_t(c.kept.size()));
    }
}

// A zoom of 0.5 over a 4,096-group row, as a runner splits it into chunks
// of the span buffers' 2,048 groups: each chunk of 2,048 source groups gives
// 1,024, and every later stage must work on those.
TEST_F(SpanModifiers, DecimatedChunksFitTheSpanBuffers) {
    // One entry per source group, though only half are consumed: with steps of 2, each kept group
    // uses one entry and covers two groups.
    std::vector<int16_t> runs(PixelSpanMaxGroups, 2);
    Source(4, 4);
    span.Width = PixelSpanMaxGroups;
    span.Runs = runs.data();
    std::vector<float> in(size_t(PixelSpanMaxGroups) * 4);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i);
    const int32_t kept = DecimatedWidth(runs.data(), span.Width);
    EXPECT_EQ(kept, PixelSpanMaxGroups / 2);
    std::vector<float> out = Run<float>(ZoomCopy4Span, in, size_t(kept) * 4);
    // Value 4 is the first component of the second kept group. That is source group 2, whose first
    // float is 2 x 4 = 8. The last kept group is source group 2046, so the final float is 2046 x 4
    // + 3 = 8187.
    EXPECT_EQ(out[4], 8.0f);
    EXPECT_EQ(out.back(), float((PixelSpanMaxGroups - 2) * 4 + 3));
}


// --- Clamps ---------------------------------------------------------------------

TEST_F(SpanModifiers, ClampsFollowTheBitsOfTheValue) {
    // Negating this NaN flips its sign bit, which gives the test a NaN on each side of zero. The
    // clamps are expected to treat them by that sign: positive like a large number, negative like
    // a negative one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {1.5f, inf, nan, -0.0f, -0.5f, -nan, 0.5f, 1.0f, -inf};
    // Unit clamp: above 1.0 (positive NaN too) 1.0, negative (negative NaN
    // too) 0, -0.0 kept as it is.
    const std::vector<uint32_t> unit = {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x80000000u, 0u,
                                        0u,          0x3F000000u, 0x3F800000u, 0u};
    struct Case {
        const char* name;
        SpanModifier stage;
        bool destinationCount;
        bool nonNegativeOnly;
    };
    const Case cases[] = {
        {"source clamp", ClampSpan, false, false},
        {"destination unit clamp", ClampUnitSpan, true, false},
        {"destination non-negative clamp", ClampNonNegativeSpan, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the clearing, only the side that the stage should read gets a component count.
        // Reading the other side would find zero components, clamp nothing and leave the output
        // zeroed.
        std::memset(&span, 0, sizeof span);
        // Three values per group: the count must come from the side's
        // components.
        (c.destinationCount ? span.Dst : span.Src).Components = 3;
        span.Width = 3;
        const std::vector<float> out = Run<float>(c.stage, in, in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            uint32_t expected = unit[i];
            // As an unsigned integer, -0.0 is exactly 0x80000000 and each negative number or
            // negative NaN is above it. The non-negative clamp turns those into 0 and passes the
            // rest through unchanged, so 1.5, infinity and positive NaN survive here, unlike in
            // the unit clamps.
            if (c.nonNegativeOnly) expected = std::bit_cast<uint32_t>(in[i]) > 0x80000000u ? 0u : std::bit_cast<uint32_t>(in[i]);
            // Bits are compared instead of floats because NaN is unequal to itself and -0.0 equals
            // 0.0, so a float comparison would fail on the first and miss a lost sign on the
            // second.
            EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), expected) << "value " << i;
        }
    }
}

// --- Bitmaps ---------------------------------------------------------------------

TEST_F(SpanModifiers, BitmapExpansionReadsFromTheBitOffsetInEitherBitOrder) {
    const std::vector<uint8_t> in = {0xB4, 0x0F};  // 1011 0100, 0000 1111
    for (int lsb = 0; lsb < 2; ++lsb)
        for (int offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(testing::Message() << (lsb ? "LSB first" : "MSB first") << ", offset " << offset);
            span.Src.LsbFirst = lsb;
            span.Src.BitOffset = offset;
            // Makes the row end on the last bit of the second byte for every offset, so a stage
            // that ran one bit further would read past the two-byte input.
            span.Width = 16 - offset;
            const std::vector<float> out = Run<float>(ExpandBitmapSpan, in, size_t(span.Width));
            for (int i = 0; i < span.Width; ++i) {
                // The bit order changes only the position inside a byte, not which byte is read.
                // With offset 0 the first pixel is bit 7 of 0xB4, a 1, when MSB comes first, and
                // bit 0, a 0, when LSB comes first.
                const int bit = offset + i;
                const int shift = lsb ? bit % 8 : 7 - bit % 8;
                EXPECT_EQ(out[i], float((in[bit / 8] >> shift) & 1)) << "pixel " << i;
            }
        }
}

// A row that starts past its first byte (a chunk of a long row, or a skip
// of 8 pixels or more) reads and writes from the byte the offset reaches.
TEST_F(SpanModifiers, BitOffsetsPastTheFirstByteReachLaterBytes) {
    const std::vector<uint8_t> in = {0x00, 0x00, 0x80, 0x01};
    // Offset 16 skips two whole bytes, so pixel 0 is the top bit of 0x80 and pixel 15 the lowest
    // bit of 0x01. The count below confirms that nothing between them was set.
    span.Src.BitOffset = 16;
    span.Width = 16;
    std::vector<float> out = Run<float>(ExpandBitmapSpan, in, 16);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[15], 1.0f);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1.0f), 2);

    // Bits 11, 12 and 13 lie in the second byte at positions 4, 3 and 2 counted from the low end:
    // 0x10 + 0x08 + 0x04 = 0x1C. The first byte must not be touched. The pack reads the
    // destination offset; the source offset of 16 is still set.
    span.Dst.BitOffset = 11;
    span.Width = 3;
    std::vector<uint8_t> row(2, 0x00);
    PackBitmapSpan(gc, &span, std::vector<float>{1, 1, 1}.data(), row.data());
    EXPECT_EQ(row, (std::vector<uint8_t>{0x00, 0x1C}));
}

TEST_F(SpanModifiers, ZoomedBitmapExpansionKeepsTheFirstBitOfEachRun) {
    const std::vector<uint8_t> in = {0xA0, 0x01};  // bits 0, 2 set (MSB first); bit 15
    span.Src.BitOffset = 0;
    span.Width = 16;
    // Run entries step through bits as they step through groups elsewhere: 0+2 = 2, 2+2 = 4, 4+11
    // = 15, 15+1 = 16, the width. The step of 11 crosses the byte boundary, so the stage must work
    // out the byte again from the bit position.
    int16_t runs[] = {2, 2, 11, 1};
    span.Runs = runs;
    // Kept bits 0, 2, 4, 15.
    EXPECT_EQ(Run<float>(ExpandBitmapZoomSpan, in, 4), (std::vector<float>{1, 1, 0, 1}));
}

// --- Formats to RGBA and back ------------------------------------------------------------

struct ToRGBACase {
    const char* name;
    SpanModifier stage;
    int components;
    // For R, G, B, A: the source component, or -1 for a missing one, which is
    // 0 for the colours and full alpha for alpha.
    int from[4];
};

// Two pairs are easy to confuse. Luminance alpha copies its first component to red, green and
// blue, while the texel form puts it in red only and leaves green and blue at 0. Luminance gets
// full alpha, while intensity repeats its component in alpha too.
const ToRGBACase ToRGBACases[] = {
    {"red", RedToRGBAScaledSpan, 1, {0, -1, -1, -1}},
    {"green", GreenToRGBAScaledSpan, 1, {-1, 0, -1, -1}},
    {"blue", BlueToRGBAScaledSpan, 1, {-1, -1, 0, -1}},
    {"alpha", AlphaToRGBAScaledSpan, 1, {-1, -1, -1, 0}},
    {"RGB", RGBToRGBAScaledSpan, 3, {0, 1, 2, -1}},
    {"BGR", BGRToRGBAScaledSpan, 3, {2, 1, 0, -1}},
    {"RGBA", RGBAScaleSpan, 4, {0, 1, 2, 3}},
    {"ABGR", ABGRToRGBAScaledSpan, 4, {3, 2, 1, 0}},
    {"BGRA", BGRAToRGBAScaledSpan, 4, {2, 1, 0, 3}},
    {"luminance", LuminanceToRGBAScaledSpan, 1, {0, 0, 0, -1}},
    {"luminance alpha", LuminanceAlphaToRGBAScaledSpan, 2, {0, 0, 0, 1}},
    {"texel luminance alpha", TexelLAToRGBAScaledSpan, 2, {0, -1, -1, 1}},
    {"intensity", IntensityToRGBAScaledSpan, 1, {0, 0, 0, 0}},
};

TEST_F(SpanModifiers, EveryFormatExpandsToRGBAInBufferUnits) {
    for (const ToRGBACase& c : ToRGBACases) {
        SCOPED_TRACE(c.name);
        Source(c.components, 4);
        span.Width = 3;
        std::vector<float> in;
        for (int g = 0; g < 3; ++g)
            for (int k = 0; k < c.components; ++k) in.push_back(0.1f * float(g + 1) + 0.2f * float(k));
        const std::vector<float> out = Run<float>(c.stage, in, 12);
        for (int g = 0; g < 3; ++g)
            for (int ch = 0; ch < 4; ++ch) {
                const int from = c.from[ch];
                // A missing colour is 0 and a missing alpha is 1 before scaling, so in buffer
                // units they become 0 and 255.
                const float unit = from < 0 ? (ch == 3 ? 1.0f : 0.0f) : in[size_t(g * c.components + from)];
                EXPECT_NEAR(out[size_t(g * 4 + ch)], unit * Max[ch], 1e-4f) << "group " << g << " channel " << ch;
            }
    }
}

// The length of `channels` is also the number of floats written per group, which the test uses to
// size the output exactly.
struct ReduceCase {
    const char* name;
    SpanModifier stage;
    std::vector<int> channels;  // the RGBA channels of a destination group
};

const ReduceCase ReduceCases[] = {
    {"red", RGBAToRedScaledSpan, {0}},
    {"green", RGBAToGreenScaledSpan, {1}},
    {"blue", RGBAToBlueScaledSpan, {2}},
    {"alpha", RGBAToAlphaScaledSpan, {3}},
    {"RGB", RGBAToRGBScaledSpan, {0, 1, 2}},
    {"BGR", RGBAToBGRScaledSpan, {2, 1, 0}},
    {"ABGR", RGBAToABGRScaledSpan, {3, 2, 1, 0}},
    {"BGRA", RGBAToBGRAScaledSpan, {2, 1, 0, 3}},
    {"red alpha", RGBAToRedAlphaScaledSpan, {0, 3}},
    {"RGBA unscale", RGBAUnscaleSpan, {0, 1, 2, 3}},
    {"RGBA to unit", RGBAToUnitSpan, {0, 1, 2, 3}},
};

TEST_F(SpanModifiers, ReductionTakesTheDestinationsChannelsBackToUnitRange) {
    for (const ReduceCase& c : ReduceCases) {
        SCOPED_TRACE(c.name);
        // Only the width is set; both layouts stay zero. These stages read four floats per group
        // and know from their own format how many to write, so they must not depend on the span's
        // component counts.
        span.Width = 3;
        std::vector<float> unit, in;
        for (int g = 0; g < 3; ++g)
            for (int ch = 0; ch < 4; ++ch) {
                // Values run from 0.05 to 0.85, inside the unit range, and differ between the
                // channels of a group. Multiplying by the channel's maximum gives the stage its
                // input, so a division by the wrong channel's scale changes the result.
                unit.push_back(0.05f + 0.1f * float(g) + 0.2f * float(ch));
                in.push_back(unit.back() * Max[ch]);
            }
        const size_t n = c.channels.size();
        const std::vector<float> out = Run<float>(c.stage, in, 3 * n);
        for (int g = 0; g < 3; ++g)
            for (size_t k = 0; k < n; ++k)
                EXPECT_NEAR(out[g * n + k], unit[size_t(g * 4 + c.channels[k])], 1e-6f) << "group " << g << " component " << k;
    }
}

TEST_F(SpanModifiers, LuminanceSumsTheColoursUpToFullIntensity) {
    span.Width = 3;
    // White, a grey of 0.1 + 0.2 + 0.3 and black, each with alpha 0.5.
    const std::vector<float> in = {MaxR, MaxG, MaxB, 0.5f * MaxA, 0.1f * MaxR, 0.2f * MaxG, 0.3f * MaxB,
                                   0.5f * MaxA, 0, 0, 0, 0.5f * MaxA};
    std::vector<float> out = Run<float>(RGBAToLuminanceScaledSpan, in, 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[1], 0.6f, 1e-6f);
    EXPECT_EQ(out[2], 0.0f);
    // Two floats per group now: luminance at the even positions and alpha at the odd ones. Alpha
    // is carried over by itself, 127.5 / 255 = 0.5, and takes no part in the limit at 1.
    out = Run<float>(RGBAToLuminanceAlphaScaledSpan, in, 6);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[2], 0.6f, 1e-6f);
    for (int g = 0; g < 3; ++g) EXPECT_NEAR(out[size_t(g * 2 + 1)], 0.5f, 1e-6f);
}

// --- Packing of floats -----------------------------------------------------------------

TEST_F(SpanModifiers, PacksStoreTheNamedValues) {
    Dest(1, 1);
    span.Width = 1;
    EXPECT_EQ(Run<uint8_t>(PackUbyteSpan, std::vector<float>{0.5f}, 1)[0], 128);  // 127.5 to the even 128
    EXPECT_EQ(Run<int8_t>(PackByteSpan, std::vector<float>{1.0f}, 1)[0], 127);
    EXPECT_EQ(Run<int8_t>(PackByteSpan, std::vector<float>{-1.0f}, 1)[0], -128);
    Dest(1, 4);
    // Full intensity in the 32-bit types lands a little under the type's maximum: 2,303 below for
    // unsigned and 1,151 below for signed. The values are pinned because other code comparing
    // packed rows would notice a change.
    EXPECT_EQ(Run<uint32_t>(PackUintSpan, std::vector<float>{1.0f}, 1)[0], 0xFFFFF700u);
    EXPECT_EQ(Run<int32_t>(PackIntSpan, std::vector<float>{1.0f}, 1)[0], 2147482496);
    Dest(1, 2);
    EXPECT_EQ(Run<uint16_t>(PackUshortSpan, std::vector<float>{1.0f}, 1)[0], 65535);
    EXPECT_EQ(Run<int16_t>(PackShortSpan, std::vector<float>{-1.0f}, 1)[0], -32768);

    Dest(4, 2, 1);
    // Truncating 5:5:5:1 keeps 30 of 30.69; rounding 4:4:4:4 takes 14.85 to 15.
    uint16_t e = Run<uint16_t>(Pack5551Span, std::vector<float>{0.99f, 1, 1, 1}, 1)[0];
    EXPECT_EQ(e >> 11, 30);
    e = Run<uint16_t>(Pack4444Span, std::vector<float>{0.99f, 0, 0, 0}, 1)[0];
    EXPECT_EQ(e >> 12, 15);
    Dest(3, 2, 1);
    // Black still stores 0x8000: the 5:5:5 texel has an unused top bit which the pack sets
    // whatever the colour.
    EXPECT_EQ(Run<uint16_t>(PackTexel555Span, std::vector<float>{0, 0, 0}, 1)[0], 0x8000);
}

// Values out of the unit range store the nearest end of the type's range,
// as OpenGL clamps colours before conversion; NaN stores the low end.
TEST_F(SpanModifiers, PacksClampOutOfRangeValuesToTheType) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One value above the range, one below, one far beyond what any of the integer types can hold
    // and a NaN. Converting the last two straight to an integer is undefined in C++, so a stage
    // has to limit them while they are still floats.
    const std::vector<float> in = {2.0f, -3.0f, 1e30f, nan};
    span.Width = 4;
    Dest(1, 1);
    EXPECT_EQ(Run<uint8_t>(PackUbyteSpan, in, 4), (std::vector<uint8_t>{255, 0, 255, 0}));
    EXPECT_EQ(Run<int8_t>(PackByteSpan, in, 4), (std::vector<int8_t>{127, -128, 127, -128}));
    Dest(1, 2);
    EXPECT_EQ(Run<uint16_t>(PackUshortSpan, in, 4), (std::vector<uint16_t>{65535, 0, 65535, 0}));
    EXPECT_EQ(Run<int16_t>(PackShortSpan, in, 4), (std::vector<int16_t>{32767, -32768, 32767, -32768}));
    Dest(1, 4);
    EXPECT_EQ(Run<uint32_t>(PackUintSpan, in, 4), (std::vector<uint32_t>{4294967295u, 0, 4294967295u, 0}));
    EXPECT_EQ(Run<int32_t>(PackIntSpan, in, 4), (std::vector<int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
    // A packed field never spills into its neighbours.
    span.Width = 1;
    Dest(4, 2, 1);
    EXPECT_EQ(Run<uint16_t>(Pack4444Span, std::vector<float>{2.0f, -1.0f, nan, 0.0f}, 1)[0], 0xF000);
    // Green 5.0 is held to 31, which in bits 6 to 10 is 0x07C0, and alpha 3.0 is held to 1 in bit
    // 0, giving 0x07C1. Without the limit, green would run into the red field and alpha into blue.
    EXPECT_EQ(Run<uint16_t>(Pack5551Span, std::vector<float>{0.0f, 5.0f, 0.0f, 3.0f}, 1)[0], 0x07C1);
}

// Unpack then pack gives back every element: all of the 8- and 16-bit
// types, a spread of the 32-bit ones.
TEST_F(SpanModifiers, ClientTypesRoundTripThroughFloats) {
    struct Case {
        const char* name;
        SpanModifier unpack, pack;
        int bytes;
        bool isSigned;
    };
    const Case cases[] = {
        {"unsigned byte", UnpackUbyteSpan, PackUbyteSpan, 1, false},
        {"byte", UnpackByteSpan, PackByteSpan, 1, true},
        {"unsigned short", UnpackUshortSpan, PackUshortSpan, 2, false},
        {"short", UnpackShortSpan, PackShortSpan, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One group per possible element: 256 for the byte types and 65,536 for the 16-bit ones.
        // For signed types the same bit patterns cover the negative half, so the count does not
        // depend on `isSigned`.
        const int32_t count = 1 << (8 * c.bytes);
        Source(1, c.bytes);
        Dest(1, c.bytes);
        span.Width = count;
        std::vector<uint8_t> in(size_t(count) * c.bytes);
        for (int32_t v = 0; v < count; ++v)
            for (int b = 0; b < c.bytes; ++b) in[size_t(v) * c.bytes + b] = uint8_t(v >> (8 * b));
        // The rows are longer than a span buffer here; the stages convert
        // exactly Width groups whatever their number.
        const std::vector<float> floats = Run<float>(c.unpack, in, size_t(count));
        EXPECT_EQ(Run<uint8_t>(c.pack, floats, in.size()), in);
    }
    // 32-bit: values keep their top 24 bits (float precision); full
    // intensity packs as the float maximum 4294964992, 2,303 below 2^32 - 1.
    Source(1, 4);
    Dest(1, 4);
    const std::vector<uint32_t> uints = {0u, 0xFFFFFFFFu, 0x80000000u, 0x12345600u, 0xFFFFF700u};
    // Five values, and the signed list below has five too. The width is not set again for it, so a
    // change to the length of either list needs a width of its own.
    span.Width = int32_t(uints.size());
    const std::vector<uint32_t> back = Run<uint32_t>(PackUintSpan, Run<float>(UnpackUintSpan, uints, uints.size()), uints.size());
    // The tolerance of 2,560 covers the 2,303 lost at full intensity as well as ordinary float
    // rounding of 32-bit values.
    for (size_t i = 0; i < uints.size(); ++i) EXPECT_NEAR(double(back[i]), double(uints[i]), 2560.0) << i;
    const std::vector<int32_t> ints = {INT32_MIN, INT32_MAX, 0, -1, 0x12345600};
    const std::vector<int32_t> intsBack = Run<int32_t>(PackIntSpan, Run<float>(UnpackIntSpan, ints, ints.size()), ints.size());
    for (size_t i = 0; i < ints.size(); ++i) EXPECT_NEAR(double(intsBack[i]), double(ints[i]), 2560.0) << i;
}

TEST_F(SpanModifiers, PackedTypesRoundTripEveryElement) {
    for (const PackedCase& c : PackedCases) {
        SCOPED_TRACE(c.name);
        const int components = int(c.fields.size());
        // All bits that can come back from a round trip: those of the fields, plus those the pack
        // sets by itself.
        uint32_t usedBits = c.alwaysSet;
        for (const FieldBits& f : c.fields) usedBits |= ((1u << f.bits) - 1) << f.low;
        // Every element of the 1- and 2-byte types; for 4 bytes every value
        // of each field with the other fields stepping through theirs.
        std::vector<uint32_t> elements;
        if (c.bytes < 4) {
            for (uint32_t e = 0; e < (1u << (8 * c.bytes)); ++e) elements.push_back(e);
        } else {
            for (uint32_t v = 0; v < 1024; ++v) {
                uint32_t e = 0;
                for (size_t k = 0; k < c.fields.size(); ++k) {
                    const uint32_t mask = (1u << c.fields[k].bits) - 1;
                    // Each field is stepped with an odd multiplier: v, 3v + 77, 5v + 154, 7v +
                    // 231. An odd multiplier visits every value of a field whose size is a power
                    // of two, so 1,024 steps cover even a 10-bit field completely while
                    // neighbouring fields hold different values.
                    e |= ((v * (2 * k + 1) + k * 77) & mask) << c.fields[k].low;
                }
                elements.push_back(e);
            }
        }
        Source(components, c.bytes, 1);
        Dest(components, c.bytes, 1);
        span.Width = int32_t(elements.size());
        const std::vector<float> floats =
            Run<float>(c.unpack, PackedElements(elements, c.bytes), elements.size() * components);
        const std::vector<uint32_t> back = ElementsOf(Run<uint8_t>(c.pack, floats, elements.size() * c.bytes), c.bytes);
        for (size_t i = 0; i < elements.size(); ++i) {
            // Bits the unpack ignores cannot survive, so they are removed from the input before
            // the bits the pack forces are added. For the 5:5:5 texel both are bit 15: 0x0000 and
            // 0x8000 both come back as 0x8000.
            const uint32_t expected = (elements[i] & usedBits & ~c.unread) | c.alwaysSet;
            ASSERT_EQ(back[i], expected) << "element " << std::hex << elements[i];
        }
    }
}

// --- Index and stencil packs ---------------------------------------------------------------

TEST_F(SpanModifiers, IndexPacksKeepTheLowBitsOfTheNearestInteger) {
    struct Case {
        const char* name;
        SpanModifier stage;
        int bytes;
        std::vector<float> in;
        std::vector<int64_t> expected;
    };
    // Values are rounded to the nearest integer, ties to even (2.5 gives 2, 3.5 gives 4), then
    // reduced. Unsigned types keep all their bits: 300 - 256 = 44 and -1 becomes 255. Signed types
    // keep one bit less, leaving the sign clear: 200 gives 200 - 128 = 72, and -1 gives 127 in a
    // byte.
    const Case cases[] = {
        {"unsigned byte", PackUbyteIndexSpan, 1, {300.0f, 2.5f, 3.5f, -1.0f}, {44, 2, 4, 255}},
        {"byte", PackByteIndexSpan, 1, {200.0f, 127.0f, -1.0f, 0.4f}, {72, 127, 127, 0}},
        {"unsigned short", PackUshortIndexSpan, 2, {65537.0f, 1.6f, -2.0f, 40000.0f}, {1, 2, 65534, 40000}},
        {"short", PackShortIndexSpan, 2, {32768.0f, 32767.0f, -1.0f, 5.0f}, {0, 32767, 32767, 5}},
        // 3 x 2^32 keeps no low bits; 2^31 + 2^8 keeps all of its own.
        {"unsigned int", PackUintIndexSpan, 4, {12884901888.0f, -1.0f, 2147483904.0f, 7.0f},
         {0, 4294967295LL, 2147483904LL, 7}},
        {"int", PackIntIndexSpan, 4, {-1.0f, 2147483648.0f, 5.0f, std::numeric_limits<float>::quiet_NaN()},
         {0x7FFFFFFF, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        span.Width = int32_t(c.in.size());
        const std::vector<uint8_t> out = Run<uint8_t>(c.stage, c.in, c.in.size() * c.bytes);
        // Elements are read back zero-extended, so the expected values are written as unsigned
        // numbers. A sign bit set by mistake in a signed type would therefore show as a large
        // value.
        const std::vector<uint32_t> elements = ElementsOf(out, c.bytes);
        for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(int64_t(elements[i]), c.expected[i]) << "value " << c.in[i];
    }
}

TEST_F(SpanModifiers, BitmapPackReplacesOnlyTheRowsBits) {
    // The named row: ten values from offset 0, most significant first.
    span.Width = 10;
    // The second byte starts with its two high bits clear and the others set. Pixels 8 and 9 fill
    // just those two, so 0x3F becomes 0xFF, while the first byte is fully replaced by 1011 0000.
    std::vector<uint8_t> out = {0x00, 0x3F};
    const std::vector<float> ten = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    PackBitmapSpan(gc, &span, ten.data(), out.data());
    EXPECT_EQ(out[0], 0xB0);
    EXPECT_EQ(out[1], 0xFF);  // bits 7 and 6 set, the other six kept

    // Every offset and both orders: bits outside the row keep their values.
    for (int lsb = 0; lsb < 2; ++lsb)
        for (int offset = 0; offset < 8; ++offset)
            for (int width = 1; width <= 20; ++width) {
                SCOPED_TRACE(testing::Message() << "lsb " << lsb << " offset " << offset << " width " << width);
                span.Dst.LsbFirst = lsb;
                span.Dst.BitOffset = offset;
                span.Width = width;
                std::vector<float> in;
                // The values cycle through 0.5, -0.5 and 1.5. The last one tells truncation from
                // rounding: truncated it is 1 and sets the bit, rounded to nearest it would be 2,
                // whose low bit is clear.
                for (int i = 0; i < width; ++i) in.push_back(float((i * 5 + 1) % 3) - 0.5f);  // truncates to 0 or 1
                // Just enough bytes to hold the offset and the row, rounded up: offset 7 with
                // width 20 takes 34 / 8, hence 4 bytes. A pack that touched the byte after its
                // last pixel would leave the vector.
                const size_t bytes = size_t(offset + width + 7) / 8;
                // 0x5A has both set and clear bits, so a pack that cleared or set neighbours
                // outside the row would be caught in either case.
                std::vector<uint8_t> row(bytes, 0x5A);
                PackBitmapSpan(gc, &span, in.data(), row.data());
                for (size_t b = 0; b < bytes * 8; ++b) {
                    const int shift = lsb ? int(b % 8) : 7 - int(b % 8);
                    const int got = (row[b / 8] >> shift) & 1;
                    const int pixel = int(b) - offset;
                    // `pixel` is negative before the row and at least `width` after it. In both
                    // places the old bit is expected back; inside, it is the low bit of the
                    // truncated value.
                    const int expected = pixel >= 0 && pixel < width ? int(std::trunc(in[size_t(pixel)])) & 1
                                                                       : (0x5A >> shift) & 1;
                    EXPECT_EQ(got, expected) << "bit " << b;
                }
            }
}

// --- Direct texel packers -------------------------------------------------------------------

TEST_F(SpanModifiers, DirectTexelPackersTakeTheHighBitsOfEachByte) {
    struct Case {
        const char* name;
        SpanModifier stage;
        int groupBytes;
        // Texel from the group's bytes as the 16-bit layouts define them.
        uint32_t (*texel)(const uint8_t*);
    };
    // These stages go straight from bytes to 16-bit texels by dropping low bits, with no rounding.
    // Multiplying by 0x421 copies a 5-bit luminance into the fields at bits 0, 5 and 10, and 0x111
    // does the same for 4-bit fields at 0, 4 and 8. A three-component source forces bit 15 on for
    // 5:5:5.
    const Case cases[] = {
        {"L to 5:5:5", PackUbyte1ToTexel555Span, 1,
         [](const uint8_t* p) { return 0x8000u | uint32_t(p[0] >> 3) * 0x421u; }},
        {"RGB to 5:5:5", PackUbyte3ToTexel555Span, 3,
         [](const uint8_t* p) { return 0x8000u | uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3); }},
        {"RGBA to 5:5:5", PackUbyte4ToTexel555Span, 4,
         [](const uint8_t* p) { return 0x8000u | uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3); }},
        {"L to 5:6:5", PackUbyte1ToTexel565Span, 1,
         [](const uint8_t* p) { return uint32_t(p[0] >> 3) << 11 | uint32_t(p[0] >> 2) << 5 | uint32_t(p[0] >> 3); }},
        {"RGB to 5:6:5", PackUbyte3ToTexel565Span, 3,
         [](const uint8_t* p) { return uint32_t(p[0] >> 3) << 11 | uint32_t(p[1] >> 2) << 5 | uint32_t(p[2] >> 3); }},
        {"RGBA to 5:6:5", PackUbyte4ToTexel565Span, 4,
         [](const uint8_t* p) { return uint32_t(p[0] >> 3) << 11 | uint32_t(p[1] >> 2) << 5 | uint32_t(p[2] >> 3); }},
        {"LA to 5:5:5:1", PackUbyte2ToTexel5551Span, 2,
         [](const uint8_t* p) { return uint32_t(p[1] >> 7) << 15 | uint32_t(p[0] >> 3) * 0x421u; }},
        {"RGBA to 5:5:5:1", PackUbyte4ToTexel5551Span, 4,
         [](const uint8_t* p) {
             return uint32_t(p[3] >> 7) << 15 | uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3);
         }},
        {"LA to 4:4:4:4", PackUbyte2ToTexel4444Span, 2,
         [](const uint8_t* p) { return uint32_t(p[1] >> 4) << 12 | uint32_t(p[0] >> 4) * 0x111u; }},
        {"RGBA to 4:4:4:4", PackUbyte4ToTexel4444Span, 4,
         [](const uint8_t* p) {
             return uint32_t(p[3] >> 4) << 12 | uint32_t(p[0] >> 4) << 8 | uint32_t(p[1] >> 4) << 4 | uint32_t(p[2] >> 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        span.Width = 256;
        std::vector<uint8_t> in(size_t(256) * c.groupBytes);
        // Since 37 is odd, 256 consecutive bytes take every value once. The i >> 8 term shifts the
        // pattern in each later block of 256, so the rows of several bytes per group do not simply
        // repeat.
        for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + (i >> 8));
        const std::vector<uint16_t> out = Run<uint16_t>(c.stage, in, 256);
        for (int g = 0; g < 256; ++g)
            ASSERT_EQ(out[size_t(g)], c.texel(&in[size_t(g) * c.groupBytes])) << "group " << g;
    }
    span.Width = 1;
    // 255 gives 31 in the red field, 0xF800; 128 >> 2 = 32 in the green field adds 0x0400; and 7
    // >> 3 = 0 leaves blue empty, so the low bits are cut and not rounded up.
    EXPECT_EQ(Run<uint16_t>(PackUbyte3ToTexel565Span, std::vector<uint8_t>{255, 128, 7}, 1)[0], 0xFC00);
}

TEST_F(SpanModifiers, CopySpanMovesTheDestinationsBytes) {
    // Only the destination is described: 3 components of 2 bytes make 6-byte groups, and 5 of them
    // the 30 bytes moved. The source layout is zero here, so the byte count cannot come from it.
    Dest(3, 2);
    span.Width = 5;
    std::vector<uint8_t> in(30);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 3 + 1);
    EXPECT_EQ(Run<uint8_t>(CopySpan, in, 30), in);
    span.Width = 0;
    CopySpan(gc, &span, nullptr, nullptr);  // nothing to move, nothing touched
}

// --- Transfer ---------------------------------------------------------------------

// OpenGL 1.1: each component c' = c x scale + bias, then (with GL_MAP_COLOR)
// replaced by the map entry nearest to c' x (size - 1) over the clamped
// index, and clamped to [0, 1]; then in buffer units.
double TransferredChannel(const GLContext* gc, int ch, double v) {
    const PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    const double scale[4] = {t.RedScale, t.GreenScale, t.BlueScale, t.AlphaScale};
    const double bias[4] = {t.RedBias, t.GreenBias, t.BlueBias, t.AlphaBias};
    double c = v * scale[ch] + bias[ch];
    if (t.MapColor) {
        // Maps 6 to 9 belong to R, G, B and A in that order, so adding the channel number to 6
        // finds the right one.
        const PixelMapTable& map = gc->Attrib.Pixel.PixelMaps[6 + ch];
        // Not clamped before this point, so a value above 1 gives an index past the map which the
        // next line brings back. With four entries, 0.5 gives 1.5, rounded to the even 2. A map of
        // one entry yields index 0 for any value.
        double k = std::nearbyint(c * (map.Size - 1));
        k = std::clamp(k, 0.0, double(map.Size - 1));
        c = static_cast<const float*>(map.Data)[int(k)];
    }
    return std::clamp(c, 0.0, 1.0) * Max[ch];
}

struct TransferCase {
    const char* name;
    SpanModifier stage;
    int components;
    int from[4];  // source component of R, G, B, A, or -1 for the default
};

// The same component routing as the plain RGBA conversions, but a missing channel takes the
// context's precomputed default and not a computed 0 or full alpha.
const TransferCase TransferCases[] = {
    {"RGBA", RGBATransferSpan, 4, {0, 1, 2, 3}},
    {"ABGR", ABGRTransferSpan, 4, {3, 2, 1, 0}},
    {"BGRA", BGRATransferSpan, 4, {2, 1, 0, 3}},
    {"RGB", RGBTransferSpan, 3, {0, 1, 2, -1}},
    {"BGR", BGRTransferSpan, 3, {2, 1, 0, -1}},
    {"red", RedTransferSpan, 1, {0, -1, -1, -1}},
    {"green", GreenTransferSpan, 1, {-1, 0, -1, -1}},
    {"blue", BlueTransferSpan, 1, {-1, -1, 0, -1}},
    {"alpha", AlphaTransferSpan, 1, {-1, -1, -1, 0}},
    {"luminance", LuminanceTransferSpan, 1, {0, 0, 0, -1}},
    {"luminance alpha", LuminanceAlphaTransferSpan, 2, {0, 0, 0, 1}},
    {"texel luminance alpha", TexelLATransferSpan, 2, {0, -1, -1, 1}},
};

TEST_F(SpanModifiers, ColourTransferAppliesScaleBiasAndMapsPerChannel) {
    struct State {
        const char* name;
        // A plain function pointer, so the lambdas below capture nothing and receive the fixture
        // as an argument in order to call SetMap.
        void (*set)(SpanModifiers*, PixelTransferAttribs&);
    };
    // The first state drives values past both uses of the clamp: red doubled saturates from 0.5
    // on, while alpha x -1 + 1 is inverted. The second mixes maps of 4, 2, 5 and 1 entries, so an
    // index computed from another channel's size would pick a wrong entry.
    const State states[] = {
        {"scale and bias", [](SpanModifiers*, PixelTransferAttribs& t) {
             t.RedScale = 2.0f;
             t.GreenScale = 0.5f;
             t.BlueBias = 0.25f;
             t.AlphaScale = -1.0f;
             t.AlphaBias = 1.0f;
         }},
        {"colour maps", [](SpanModifiers* f, PixelTransferAttribs& t) {
             t.MapColor = 1;
             t.RedScale = 1.5f;
             t.GreenBias = -0.2f;
             f->SetMap(6, {0.0, 0.25, 0.5, 1.0});        // R_TO_R
             f->SetMap(7, {1.0, 0.0});                   // G_TO_G
             f->SetMap(8, {0.1, 0.2, 0.3, 0.4, 0.5});   // B_TO_B, any size
             f->SetMap(9, {0.75});                       // A_TO_A
         }},
    };
    for (const State& st : states) {
        for (const TransferCase& c : TransferCases) {
            SCOPED_TRACE(std::string(st.name) + ", " + c.name);
            // Must come before `set`: it restores unit scales, zero biases and one-entry maps, so
            // the second state does not inherit the first one's scale, and it clears the span, so
            // the layout of the previous format is gone.
            ResetPixelState();
            st.set(this, gc->Attrib.Pixel.PixelTransfer);
            // Arbitrary numbers that no transfer of 0 or 1 would produce here, which shows that
            // the stage copies the stored defaults as they are and does not transfer or scale them
            // again.
            const float defaults[4] = {1.0f, 2.0f, 3.0f, 4.0f};
            std::memcpy(gc->PixelPath.TransferredDefaults, defaults, sizeof defaults);
            Source(c.components, 4);
            span.Width = 11;
            std::vector<float> in;
            for (int g = 0; g < 11; ++g)
                for (int k = 0; k < c.components; ++k) in.push_back(float(g) * 0.1f + 0.013f * float(k));
            const std::vector<float> out = Run<float>(c.stage, in, 44);
            for (int g = 0; g < 11; ++g)
                for (int ch = 0; ch < 4; ++ch) {
                    const int from = c.from[ch];
                    const double expected =
                        from < 0 ? defaults[ch] : TransferredChannel(gc, ch, in[size_t(g * c.components + from)]);
                    EXPECT_NEAR(out[size_t(g * 4 + ch)], expected, 1e-4 * Max[ch]) << "group " << g << " channel " << ch;
                }
        }
    }
}

TEST_F(SpanModifiers, ColourTransferOfTheNamedValues) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    t.RedScale = 2.0f;
    Source(1, 4);
    span.Width = 2;
    // Two groups of one component expand to eight floats, so red of the second group is at
    // position 4. 0.75 x 2 = 1.5 is held to 1 before being scaled to 31, while 0.25 x 2 = 0.5
    // passes unchanged.
    std::vector<float> out = Run<float>(RedTransferSpan, std::vector<float>{0.75f, 0.25f}, 8);
    EXPECT_EQ(out[0], MaxR);
    EXPECT_EQ(out[4], 0.5f * MaxR);

    t.RedScale = 1.0f;
    t.MapColor = 1;
    SetMap(6, {0.1, 0.2, 0.3, 0.4});
    out = Run<float>(RedTransferSpan, std::vector<float>{0.5f, -1.0f}, 8);
    EXPECT_FLOAT_EQ(out[0], 0.3f * MaxR);  // 1.5 to the even 2
    EXPECT_FLOAT_EQ(out[4], 0.1f * MaxR);
    // A huge or NaN value stays inside the map.
    t.RedScale = 1e30f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out = Run<float>(RedTransferSpan, std::vector<float>{1.0f, nan}, 8);
    EXPECT_FLOAT_EQ(out[0], 0.4f * MaxR);
    EXPECT_FLOAT_EQ(out[4], 0.1f * MaxR);
}

// A map left without data by a failed allocation reads as the one-entry
// map of value 0.
TEST_F(SpanModifiers, MapsWithoutDataReadAsZero) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    t.MapColor = 1;
    t.MapStencil = 1;
    // Leaves the maps as an allocation failure would: null data and size 0. Using size - 1 as an
    // index or mask without care would give -1 here, so the stages have to handle the empty map
    // before looking anything up.
    for (PixelMapTable& map : gc->Attrib.Pixel.PixelMaps) {
        std::free(map.Data);
        map.Data = nullptr;
        map.Size = 0;
    }
    Source(4, 4);
    span.Width = 1;
    EXPECT_EQ(Run<float>(RGBATransferSpan, std::vector<float>{0.3f, 0.6f, 1.0f, 0.9f}, 4), (std::vector<float>{0, 0, 0, 0}));
    Source(1, 4);
    // The destination format decides what the index transfer writes: four floats per index for
    // RGBA, a single index for colour index. The output size given to Run has to follow it.
    span.Dst.Format = GL_RGBA;
    EXPECT_EQ(Run<float>(IndexTransferSpan, std::vector<float>{7}, 4), (std::vector<float>{0, 0, 0, 0}));
    span.Dst.Format = GL_COLOR_INDEX;
    EXPECT_EQ(Run<float>(IndexTransferSpan, std::vector<float>{7}, 1)[0], 0.0f);
    EXPECT_EQ(Run<float>(StencilTransferSpan, std::vector<float>{7}, 1)[0], 0.0f);
}

TEST_F(SpanModifiers, DepthTransferClampsToTheUnitRange) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    struct Case {
        float scale, bias, in, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked in order: 0.6 x 2 = 1.2 stops at 1; 0.6 - 1 = -0.4 stops at 0; 0.5 x 0.5 + 0.25 = 0.5
    // passes; NaN becomes 0; 1e30 stops at 1; and -0.5 stops at 0.
    const Case cases[] = {
        {2.0f, 0.0f, 0.6f, 1.0f}, {1.0f, -1.0f, 0.6f, 0.0f}, {0.5f, 0.25f, 0.5f, 0.5f},
        {1.0f, 0.0f, nan, 0.0f},  {1e30f, 0.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.5f, 0.0f},
    };
    span.Width = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " bias " << c.bias << " depth " << c.in);
        t.DepthScale = c.scale;
        t.DepthBias = c.bias;
        EXPECT_EQ(Run<float>(DepthTransferSpan, std::vector<float>{c.in}, 1)[0], c.expected);
    }
}

// OpenGL 1.1 index arithmetic on integers of unbounded width: shifted left
// by a positive shift, right (toward minus infinity) by a negative one, then
// offset; kept to the 32 bits of an index.
int32_t ShiftedIndexRule(int64_t n, int shift, int offset) {
    // Unsigned arithmetic makes the left shift of a negative index and any overflow of the sum
    // wrap in a defined way, and only the low 32 bits are kept in the end.
    uint64_t shifted;
    // Shifting a 64-bit value by 64 or more is undefined, so large shifts get their limit value
    // directly: 0 to the left, and all sign bits to the right. Testing for -63 first also means
    // the negation further down never sees INT32_MIN, which has no positive counterpart.
    if (shift >= 64) shifted = 0;
    else if (shift >= 0) shifted = uint64_t(n) << shift;
    else if (shift <= -63) shifted = n < 0 ? ~uint64_t(0) : 0;
    else shifted = uint64_t(n >> -shift);
    // Example: 5 shifted left by 2 with offset 3 is 20 + 3 = 23. To the right, -6 by 1 is -3, and
    // -1 remains -1 for any distance, since the shift goes toward minus infinity.
    return int32_t(uint32_t(shifted + uint64_t(int64_t(offset))));
}

// The index a shift leaves in a buffer of bits bits: a shift past the bits
// stops at them, which leaves in the buffer what the whole shift leaves (a
// shift of 40 on an 8-bit stencil buffer acts as one of 8; 33 is not 1).
int32_t LimitedShiftRule(int64_t n, int shift, int offset, int bits) {
    // Only left shifts are limited. For 5 with shift 40, offset 3 and 8 bits, the result is 5 x
    // 256 + 3 = 1283, whose low 8 bits are 3, the same as a full shift by 40 leaves.
    return ShiftedIndexRule(n, shift > bits ? bits : shift, offset);
}

// Checks two things: that the stage returns exactly the limited-shift value, and that the bits a
// buffer of that depth stores agree with the unlimited rule. The second is the property that must
// hold for the pixels; the first pins how the stage gets there.
void ExpectIndex(float out, int64_t n, int shift, int offset, int bits) {
    EXPECT_EQ(out, float(LimitedShiftRule(n, shift, offset, bits))) << "index " << n;
    // A depth of 32 is handled apart because shifting a 32-bit one by 32 is undefined.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    EXPECT_EQ(uint32_t(int32_t(out)) & mask, uint32_t(ShiftedIndexRule(n, shift, offset)) & mask) << "index " << n;
}

TEST_F(SpanModifiers, StencilTransferShiftsOffsetsAndMaps) {
    struct Case {
        const char* name;
        int shift, offset;
    };
    const Case cases[] = {
        {"left 2", 2, 3},
        {"right 1", -1, 0},
        {"right 3 with offset", -3, -7},
        {"left 8, the buffer's depth", 8, 0},
        {"left 20, past the buffer", 20, 0},
        {"left 31", 31, 0},
        {"left 32, past the index", 32, 6},
        {"left 33", 33, 1},
        {"left 40", 40, 0},
        {"right 31", -31, 0},
        {"right 40", -40, 5},
        {"right by the most negative shift", INT32_MIN, 0},
        {"left by the largest shift", INT32_MAX, 9},
    };
    const int bits = 8;
    gc->Visual.StencilBits = bits;
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    // Includes negatives, whose right shift must round down and not toward zero, and the ties 2.5
    // and 3.5, which become the even integers 2 and 4 before any shift.
    const std::vector<float> in = {0, 1, 2, 5, 7, -1, -6, 255, 2.5f, 3.5f};
    span.Width = int32_t(in.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.IndexShift = c.shift;
        t.IndexOffset = c.offset;
        t.MapStencil = 0;
        std::vector<float> out = Run<float>(StencilTransferSpan, in, in.size());
        for (size_t i = 0; i < in.size(); ++i) ExpectIndex(out[i], int64_t(std::nearbyint(in[i])), c.shift, c.offset, bits);
        t.MapStencil = 1;
        SetMap(1, {10, 11, 12, 13});
        out = Run<float>(StencilTransferSpan, in, in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            const int64_t n = int64_t(std::nearbyint(in[i]));
            // The map has four entries, so the low two bits of the shifted and offset index select
            // one: -1 with shift 2 and offset 3 is -4 + 3 = -1, and -1 & 3 = 3 gives 13. The
            // unlimited rule can be used because stopping at 8 bits leaves those two bits alike.
            EXPECT_EQ(out[i], float(10 + (ShiftedIndexRule(n, c.shift, c.offset) & 3))) << "value " << in[i];
        }
    }
    // The named case: 40 and 8 agree in the 8-bit buffer.
    t.MapStencil = 0;
    t.IndexOffset = 3;
    span.Width = 1;
    t.IndexShift = 40;
    const uint32_t by40 = uint32_t(int32_t(Run<float>(StencilTransferSpan, std::vector<float>{5}, 1)[0])) & 0xFF;
    t.IndexShift = 8;
    const uint32_t by8 = uint32_t(int32_t(Run<float>(StencilTransferSpan, std::vector<float>{5}, 1)[0])) & 0xFF;
    EXPECT_EQ(by40, 3u);
    EXPECT_EQ(by8, 3u);
    // Values beyond the integers: no undefined conversion, the nearest end.
    t.IndexShift = 0;
    t.IndexOffset = 0;
    span.Width = 3;
    // With shift and offset cleared, what remains is the float-to-integer step. Out-of-range
    // values take the nearest 32-bit end and NaN becomes 0. As a float, 2147483647 is 2147483648,
    // so the expected literal and the result round alike.
    const std::vector<float> out =
        Run<float>(StencilTransferSpan, std::vector<float>{1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN()}, 3);
    EXPECT_EQ(out[0], 2147483647.0f);
    EXPECT_EQ(out[1], -2147483648.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST_F(SpanModifiers, IndexTransferToColourUsesTheIndexMapsMasked) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    SetMap(2, {0.0, 1.0});                  // I_TO_R: only the lowest bit counts
    SetMap(3, {0.0, 0.25, 0.5, 0.75});      // I_TO_G
    SetMap(4, {1.0});                       // I_TO_B
    SetMap(5, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8});  // I_TO_A
    // The colour maps stay switched off in this test. Going from indices to RGBA has no other way
    // to find a colour, so the index maps apply regardless of MapColor.
    span.Dst.Format = GL_RGBA;
    const std::vector<float> in = {0, 1, 2, 3, 6, 7, 13, -1};
    span.Width = int32_t(in.size());
    for (int shift : {0, 1, -1, 3}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        t.IndexShift = shift;
        t.IndexOffset = 1;
        const std::vector<float> out = Run<float>(IndexTransferSpan, in, in.size() * 4);
        for (size_t i = 0; i < in.size(); ++i) {
            const int32_t n = ShiftedIndexRule(int64_t(in[i]), shift, 1);
            // Repeats the sizes given to SetMap above and has to change with them. Each is a power
            // of two, so size - 1 works as a mask and also brings negative indices into range.
            // Index 13 with shift -1 and offset 1 is 7: entries 1, 3, 0 and 7.
            const int sizes[4] = {2, 4, 1, 8};
            for (int ch = 0; ch < 4; ++ch) {
                const float entry = static_cast<const float*>(gc->Attrib.Pixel.PixelMaps[2 + ch].Data)[n & (sizes[ch] - 1)];
                EXPECT_FLOAT_EQ(out[i * 4 + ch], entry * Max[ch]) << "index " << in[i] << " channel " << ch;
            }
        }
    }
}

TEST_F(SpanModifiers, IndexTransferToIndexShiftsWithinTheColourBits) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    gc->Visual.ColorBits = 8;
    span.Dst.Format = GL_COLOR_INDEX;
    const std::vector<float> in = {0, 1, 5, 255, -3};
    span.Width = int32_t(in.size());
    // Shifts below, just past and far past the 8 colour bits, including ones beyond 32, where a
    // processor's own shift may wrap the count: 35 must not act as 3. At -33 only the sign is
    // left, so -3 gives -1 + 4 = 3 and the others give 4.
    for (int shift : {2, -2, 9, 35, 41, -33}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        t.IndexShift = shift;
        t.IndexOffset = 4;
        t.MapColor = 0;
        std::vector<float> out = Run<float>(IndexTransferSpan, in, in.size());
        for (size_t i = 0; i < in.size(); ++i) ExpectIndex(out[i], int64_t(in[i]), shift, 4, 8);
        t.MapColor = 1;
        // Eight entries, so the low three bits choose and the result is 100 plus them. The map
        // replaces the index after shift and offset, not before.
        SetMap(0, {100, 101, 102, 103, 104, 105, 106, 107});  // I_TO_I
        out = Run<float>(IndexTransferSpan, in, in.size());
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(out[i], float(100 + (ShiftedIndexRule(int64_t(in[i]), shift, 4) & 7))) << "index " << in[i];
    }
}

// --- Lookup tables of the fast writers -------------------------------------------------------

TEST_F(SpanModifiers, RGBATransferTablesEqualTheGeneralStage) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    for (int mapColor = 0; mapColor < 2; ++mapColor) {
        SCOPED_TRACE(mapColor ? "colour maps" : "scale and bias");
        t.MapColor = uint8_t(mapColor);
        t.RedScale = 1.6f;  // no entry lands on a rounding tie of the red map
        t.GreenBias = -0.3f;
        t.BlueScale = 0.4f;
        t.AlphaBias = 0.2f;
        SetMap(6, {0.0, 0.3, 0.6, 0.9});
        SetMap(7, {0.5, 1.0});
        SetMap(8, {0.25});
        SetMap(9, {0.1, 0.2, 0.3});
        PixelPath& path = gc->PixelPath;
        // Marks the tables as out of date after the state changed. The second pass of the loop
        // then refills tables that the first one already allocated.
        path.RgbaTransferTablesValid = 0;
        ASSERT_TRUE(BuildRGBATransferTables(gc, &path));
        EXPECT_EQ(path.RgbaTransferTablesValid, 1);
        Source(4, 4);
        span.Width = 256;
        std::vector<float> in;
        // Each byte value is put in all four components, so one run of the general stage yields
        // the reference for all 256 entries of all four tables.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c) in.push_back(gc->UbyteToFloat[i]);
        const std::vector<float> general = Run<float>(RGBATransferSpan, in, 1024);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c) {
                // Exact equality, since a pixel must not change colour depending on whether the
                // table path or the general path draws it. The next check compares with the rule
                // computed in double, so an error shared by both paths would still show.
                EXPECT_EQ(path.RgbaTransferTables[c][i], general[size_t(i * 4 + c)]) << "byte " << i << " channel " << c;
                EXPECT_NEAR(path.RgbaTransferTables[c][i], TransferredChannel(gc, c, i / 255.0), 1e-4 * Max[c]);
            }
    }
}

TEST_F(SpanModifiers, IndexToRGBATablesEqualTheGeneralStage) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    SetMap(2, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7});
    SetMap(3, {0.9, 0.1});
    SetMap(4, {0.5});
    SetMap(5, {0.0, 1.0, 0.5, 0.25});
    span.Dst.Format = GL_RGBA;
    span.Width = 256;
    std::vector<float> in;
    for (int i = 0; i < 256; ++i) in.push_back(float(i));
    // Covers shifts inside the index, past the 16 colour bits and past 32 in both directions. The
    // offsets include a negative one, so the table builder has to mask negative indices as the
    // general stage does.
    for (int shift : {0, 1, -1, -3, 7, 20, 40, -40}) {
        for (int offset : {0, 3, -5}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << " offset " << offset);
            t.IndexShift = shift;
            t.IndexOffset = offset;
            PixelPath& path = gc->PixelPath;
            path.IndexToRgbaTablesValid = 0;
            ASSERT_TRUE(BuildIndexToRGBATables(gc, &path));
            EXPECT_EQ(path.IndexToRgbaTablesValid, 1);
            const std::vector<float> general = Run<float>(IndexTransferSpan, in, 1024);
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(path.IndexToRgbaTables[c][i], general[size_t(i * 4 + c)]) << "index " << i << " channel " << c;
        }
    }
    // The named case: shift -1 takes 5 to 2, I_TO_R entry 2.
    t.IndexShift = -1;
    t.IndexOffset = 0;
    ASSERT_TRUE(BuildIndexToRGBATables(gc, &gc->PixelPath));
    // 5 >> 1 = 2 selects the third I_TO_R entry, 0.2, stored in buffer units as 0.2 x 31.
    EXPECT_FLOAT_EQ(gc->PixelPath.IndexToRgbaTables[0][5], 0.2f * MaxR);
}

// The fast index writers' index-to-index table against the general stage:
// the same index for every byte, shift, offset and map state, once the
// buffer keeps the index mask's bits.
TEST_F(SpanModifiers, IndexToIndexTableEqualsTheGeneralStage) {
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    gc->Visual.ColorBits = 8;
    gc->FrontBuffer.RedMax = 0xFF;  // the index mask
    SetMap(0, {9, 250, 3, 77});    // I_TO_I
    span.Dst.Format = GL_COLOR_INDEX;
    span.Width = 256;
    std::vector<float> in;
    for (int i = 0; i < 256; ++i) in.push_back(float(i));
    for (int mapColor = 0; mapColor < 2; ++mapColor)
        for (int shift : {0, 1, 3, 8, 9, 33, 40, -1, -3, -40})
            for (int offset : {0, 5, -7, 300}) {
                SCOPED_TRACE(testing::Message() << "map " << mapColor << " shift " << shift << " offset " << offset);
                t.MapColor = uint8_t(mapColor);
                t.IndexShift = shift;
                t.IndexOffset = offset;
                PixelPath& path = gc->PixelPath;
                path.IndexToIndexTableValid = 0;
                ASSERT_TRUE(BuildIndexToIndexTable(gc, &path));
                // The general stage may return an index wider than the buffer, while the table
                // holds it already cut to the mask. Byte 255 with shift 1 and offset 300 is 810 in
                // general and 810 & 255 = 42 in the table, so the mask is applied to the general
                // value before comparing.
                const std::vector<float> general = Run<float>(IndexTransferSpan, in, 256);
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(path.IndexToIndexTable[i], float(uint32_t(int32_t(general[size_t(i)])) & 0xFFu)) << "index " << i;
            }
}

// Every allocation that can fail, in turn: the builder reports it and
// keeps the valid byte clear; the tables it did get stay for the next build,
// which allocates only the missing ones.
TEST_F(SpanModifiers, TableBuildersReportFailedAllocations) {
    // Pointers to members let one loop drive both builders: `tables` names the array of four table
    // pointers in the pixel path and `valid` the byte that says they are filled.
    struct Builder {
        const char* name;
        bool (*build)(GLContext*, PixelPath*);
        float* (PixelPath::*tables)[4];
        uint8_t PixelPath::*valid;
    };
    const Builder builders[] = {
        {"RGBA transfer", BuildRGBATransferTables, &PixelPath::RgbaTransferTables, &PixelPath::RgbaTransferTablesValid},
        {"index to RGBA", BuildIndexToRGBATables, &PixelPath::IndexToRgbaTables, &PixelPath::IndexToRgbaTablesValid},
    };
    for (const Builder& b : builders)
        for (int allowed = 0; allowed < 4; ++allowed) {
            SCOPED_TRACE(testing::Message() << b.name << ", " << allowed << " allocations succeed");
            PixelPath& path = gc->PixelPath;
            // Taken by reference so that the null is stored back into the pixel path. Starting
            // from no tables at all makes the number of allocations in each round predictable, and
            // a freed pointer left in place would be written to by the builder.
            for (float*& table : path.*b.tables) {
                std::free(table);
                table = nullptr;
            }
            AllocsAllowed = allowed;
            AllocsMade = 0;
            // Set on purpose before a build that is going to fail: the builder has to clear it, or
            // a writer would go on to use tables that are missing or only partly filled.
            path.*b.valid = 1;
            EXPECT_FALSE(b.build(gc, &path));
            EXPECT_EQ(path.*b.valid, 0);
            AllocsAllowed = 1 << 30;
            AllocsMade = 0;
            EXPECT_TRUE(b.build(gc, &path));
            EXPECT_EQ(path.*b.valid, 1);
            // The failed build kept the tables it did get, so the second one asks only for the
            // rest: after 3 successes it allocates 1, after none it allocates 4. More would mean
            // that the earlier blocks had been replaced and lost.
            EXPECT_EQ(AllocsMade, 4 - allowed);
            // Built once: a rebuild fills the same tables.
            AllocsMade = 0;
            EXPECT_TRUE(b.build(gc, &path));
            EXPECT_EQ(AllocsMade, 0);
        }
}

}  // namespace
