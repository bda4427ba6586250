// Chip points and lines: the command streams each procedure sends, decoded
// against the chip's command words and registers (kind, count and the
// words left out of each vertex command, the scissor registers of each
// visible rectangle), the FIFO words they reserve, the state that goes out
// before them, and the chip model's refusal of vertex commands that leave
// out a word their state reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "chip/access_lock.h"
#include "chip/chip_io.h"
#include "chip/helvar_regs.h"
#include "chip/hw_lines.h"
#include "chip/hw_pickers.h"
#include "chip/hw_points.h"
#include "chip/hw_triangles.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/chip_commands.h"
#include "tests/shared_record_stand_ins.h"

namespace {

constexpr uint32_t Alpha = 0xff000000u;

// A vertex command's fields.
uint32_t KindOf(uint32_t word) { return (word >> 24) & 0x7f; }
uint32_t CountOf(uint32_t word) { return (word >> 16) & 0xff; }
uint32_t OmittedOf(uint32_t word) { return word & 0xffff; }

// A vertex as a command's values give it, the words left out as 0.
HwVertex VertexAt(const StreamCommand& c, uint32_t index) {
    uint32_t words[8] = {};
    uint32_t per = 2;
    for (uint32_t bit = 0; bit < 6; ++bit)
        if (!(c.word & (1u << bit))) ++per;
    const uint32_t* in = &c.values[index * per];
    uint32_t n = 0;
    words[0] = in[n++];
    words[1] = in[n++];
    for (uint32_t bit = 0; bit < 6; ++bit)
        if (!(c.word & (1u << bit))) words[bit + 2] = in[n++];
    HwVertex v;
    std::memcpy(&v, words, sizeof v);
    return v;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class HwPointsLines : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        HwState& hw = gc->Hw;
        ConnectToChipModel(hw);
        InitRegisterShadows(gc);
        // As the driver's bias: a whole number of pixels and a half.
        hw.HwBiasX = 100.5f;
        hw.HwBiasY = 200.5f;
        hw.HwVertexStart = hw.HwVertexNext = buffer;
        // A 100 x 50 window at the start of video memory.
        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) {
            b->Base.BufferWidth = 100;
            b->Base.BufferHeight = 50;
        }
        gc->DrawColorBuffer = &gc->FrontBuffer;
        int32_t* view = gc->Attrib.Viewport.ViewportRect;
        view[0] = 0, view[1] = 0, view[2] = 100, view[3] = 50;
        gc->Attrib.Point.PointSizeInt = 1;
        gc->Attrib.Line.LineWidthInt = 1;
        gc->Attrib.Line.LineWidthClamped = 1.0f;
        gc->Procs.HwFlushTrianglesProc = FlushHwTriangles;
        gc->Procs.HwFlushStripProc = FlushHwStrip;
        platform::RecordChipLogs(true);
        platform::ClearChipLogs();
        errorsBefore = platform::ChipProtocolErrors();
    }
    void TearDown() override {
        EXPECT_EQ(platform::ChipProtocolErrors(), errorsBefore);
        std::free(gc);
    }

    // A record at chip position (x, y): window coordinates less the bias.
    VertexRecord At(float x, float y, uint32_t color, float z = 0.25f, float fog = 0.0f) {
        VertexRecord r{};
        r.Window[0] = x + gc->Hw.HwBiasX;
        r.Window[1] = y + gc->Hw.HwBiasY;
        r.Window[2] = z;
        r.PackedColor = color;
        r.Fog = fog;
        r.ColorPtr = r.FrontColor;
        return r;
    }
    void UseVisibleRects(std::vector<RECT> list) {
        rects = std::move(list);
        set.VisibleRects = rects.data();
        set.VisibleRectCount = int32_t(rects.size());
        gc->DrawableBuffers = &set;
        gc->Hw.HwClipRects = 1;
    }
    // The vertex commands sent, in order.
    static std::vector<StreamCommand> VertexCommands() {
        std::vector<StreamCommand> out;
        for (const StreamCommand& c : DecodedStream())
            if (IsVertexCommand(c.word)) out.push_back(c);
        return out;
    }

    GLContext* gc = nullptr;
    uint32_t errorsBefore = 0;
    alignas(32) HwVertex buffer[64];
    BufferSet set{};
    std::vector<RECT> rects;
};

struct Square {
    float x0, y0, x1, y1;
};

void ExpectSquare(const StreamCommand& c, const Square& s, float z, uint32_t color, uint32_t specular) {
    ASSERT_EQ(c.word, VertexData(VertexKindPointSquare, 4, 0));
    ASSERT_EQ(c.values.size(), 32u);
    const float xs[4] = {s.x0, s.x1, s.x1, s.x0}, ys[4] = {s.y0, s.y0, s.y1, s.y1};
    for (uint32_t i = 0; i < 4; ++i) {
        const HwVertex v = VertexAt(c, i);
        EXPECT_EQ(v.X, xs[i]) << i;
        EXPECT_EQ(v.Y, ys[i]) << i;
        EXPECT_EQ(v.Z, z);
        EXPECT_EQ(v.Rhw, 1.0f);
        EXPECT_EQ(v.Color, color);
        EXPECT_EQ(v.Specular, specular);
        EXPECT_EQ(v.S, 1.0f);
        EXPECT_EQ(v.T, 1.0f);
    }
}

// The point command and its four corners, word for word: a size-1 point at
// chip (10.4, 20.6) covers the pixel holding it, whose centre is (10, 21).
TEST_F(HwPointsLines, APointIsOneSquareCommandOfFourWholeVertices) {
    VertexRecord v = At(10.4f, 20.6f, 0xff336699u);
    HwPointEmitterNoDepth(gc, &v);
    const std::vector<platform::ChipPortWrite> stream = platform::ChipPortStream();
    ASSERT_EQ(stream.size(), 33u);
    for (const platform::ChipPortWrite& w : stream) EXPECT_EQ(w.offset, ChipCommandPortOffset);
    const uint32_t corners[4][2] = {{10, 21}, {11, 21}, {11, 22}, {10, 22}};
    EXPECT_EQ(stream[0].value, 0x84040000u);
    EXPECT_EQ(KindOf(stream[0].value), uint32_t(VertexKindPointSquare));
    EXPECT_EQ(CountOf(stream[0].value), 4u);
    EXPECT_EQ(OmittedOf(stream[0].value), 0u);
    for (int i = 0; i < 4; ++i) {
        const uint32_t expected[8] = {FloatBits(float(corners[i][0])), FloatBits(float(corners[i][1])),
                                      FloatBits(1.0f), FloatBits(1.0f), 0xff336699u, 0u, FloatBits(1.0f),
                                      FloatBits(1.0f)};
        for (int w = 0; w < 8; ++w) EXPECT_EQ(stream[1 + 8 * i + w].value, expected[w]) << i << ", " << w;
    }
}

// OpenGL 1.1's squares: an odd size centred on the pixel holding the
// point, an even one on the pixel corner nearest to it. In chip
// coordinates pixel centres are whole, so the pixel holding x is the one
// nearest, halves going up, and the nearest corner lies between the
// pixels floor(x + 1) - 1 and floor(x + 1). The square's corners are the
// first pixel's centre and one past the last's.
TEST_F(HwPointsLines, PointSquaresCoverTheSquareOpenGLGivesEachSize) {
    const float positions[][2] = {{10.4f, 20.6f}, {10.5f, 20.5f}, {10.0f, 20.0f}, {10.75f, 20.25f}, {10.49f, 20.51f}};
    for (int32_t size = 1; size <= 8; ++size)
        for (const auto& p : positions) {
            SCOPED_TRACE(testing::Message() << "size " << size << " at " << p[0] << ", " << p[1]);
            platform::ClearChipLogs();
            gc->Attrib.Point.PointSizeInt = size;
            VertexRecord v = At(p[0], p[1], 0xff102030u, 0.75f);
            HwPointEmitterDepth(gc, &v);
            auto first = [&](float c) {
                return float((size & 1) ? std::floor(c + 0.5f) - size / 2 : std::floor(c + 1.0f) - size / 2);
            };
            const float left = first(p[0]), top = first(p[1]);
            const std::vector<StreamCommand> commands = VertexCommands();
            ASSERT_EQ(commands.size(), 1u);
            ExpectSquare(commands[0], {left, top, left + float(size), top + float(size)}, 0.75f, 0xff102030u, 0);
        }
}

// Per-vertex fog (register 0x30 bits 28 and 29) puts the factor x 255,
// rounded to nearest, in the top byte of the specular word; table fog
// (bit 28 alone) leaves it 0.
TEST_F(HwPointsLines, PointsCarryTheFogByteOnlyUnderPerVertexFog) {
    const struct {
        uint32_t fogRegister;
        float factor;
        uint32_t specular;
    } cases[] = {
        {FogOn | FogPerVertex, 0.5f, 128u << 24},    // 127.5 to the even 128
        {FogOn | FogPerVertex, 0.25f, 64u << 24},    // 63.75
        {FogOn | FogPerVertex, 1.0f, 255u << 24},
        {FogOn, 0.5f, 0},
        {0, 0.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fogRegister << " " << c.factor);
        platform::ClearChipLogs();
        gc->Hw.DrawRegs[DrawSlot(RegFog)] = c.fogRegister;
        VertexRecord v = At(10.4f, 20.6f, Alpha, 0.5f, c.factor);
        HwPointEmitterNoDepth(gc, &v);
        const std::vector<StreamCommand> commands = VertexCommands();
        ASSERT_EQ(commands.size(), 1u);
        ExpectSquare(commands[0], {10, 21, 11, 22}, 1.0f, Alpha, c.specular);
    }
}

// The diamond-exit rule draws a line from the first pixel's centre up to,
// not including, the last's: chip (10, 10) to (20, 10) covers pixels 10 to
// 19 of row 10. The chip covers the centres past the quad's lower end up to
// its higher: the quad runs from 1/128 before pixel 10's centre to pixel
// 19's, its sides half the width off the line, V0 and V1 on the side of
// -y; the zero-area triangle takes V0 and V3's position twice.
constexpr float Hair = 1.0f / 128;
TEST_F(HwPointsLines, AnAliasedLineIsAQuadStripAndAZeroAreaTriangle) {
    VertexRecord a = At(10, 10, 0xff010203u), b = At(20, 10, 0xff0a0b0cu);
    HwLineEmitter<0>(gc, &a, &b);
    const std::vector<StreamCommand> stream = DecodedStream();
    ASSERT_EQ(stream.size(), 2u);
    const StreamCommand& quad = stream[0];
    EXPECT_EQ(quad.word, 0x82040000u);
    EXPECT_EQ(KindOf(quad.word), uint32_t(VertexKindStrip));
    EXPECT_EQ(CountOf(quad.word), 4u);
    EXPECT_EQ(OmittedOf(quad.word), 0u);
    ASSERT_EQ(quad.values.size(), 32u);
    const float corners[4][2] = {{10 - Hair, 9.5f}, {19, 9.5f}, {10 - Hair, 10.5f}, {19, 10.5f}};
    for (uint32_t i = 0; i < 4; ++i) {
        const HwVertex v = VertexAt(quad, i);
        EXPECT_EQ(v.X, corners[i][0]) << i;
        EXPECT_EQ(v.Y, corners[i][1]) << i;
        EXPECT_EQ(v.Z, 1.0f);
        EXPECT_EQ(v.Rhw, 1.0f);
        EXPECT_EQ(v.Color, 0xff0a0b0cu) << "flat: the second vertex's colour";
        EXPECT_EQ(v.Specular, 0u);
        EXPECT_EQ(v.S, 1.0f);
        EXPECT_EQ(v.T, 1.0f);
    }
    const StreamCommand& closing = stream[1];
    EXPECT_EQ(closing.word, 0x80030000u);
    EXPECT_EQ(KindOf(closing.word), uint32_t(VertexKindTriangles));
    EXPECT_EQ(CountOf(closing.word), 3u);
    ASSERT_EQ(closing.values.size(), 24u);
    const HwVertex c0 = VertexAt(closing, 0), c1 = VertexAt(closing, 1), c2 = VertexAt(closing, 2);
    const HwVertex q0 = VertexAt(quad, 0);
    EXPECT_EQ(std::memcmp(&c0, &q0, sizeof c0), 0);
    for (const HwVertex& c : {c1, c2}) {
        EXPECT_EQ(c.X, 19.0f);
        EXPECT_EQ(c.Y, 10.5f);
    }
    EXPECT_EQ(c1.Color, VertexAt(quad, 1).Color);
    EXPECT_EQ(c2.Color, VertexAt(quad, 2).Color);
}

// The quad's corners for each octant and width: its ends a hair before
// the lowest and on the highest pixel the diamond-exit rule draws along the
// major axis (endpoints on pixel centres here, so the first pixel is the
// first endpoint's and the second's is not drawn), its sides width / 2 off
// the line along the minor axis, x for a y-major line (|dy| >= |dx|).
TEST_F(HwPointsLines, AliasedQuadsWidenAlongTheMinorAxisInEveryOctant) {
    struct Case {
        float x1, y1, x2, y2;
        bool yMajor;
    };
    const Case cases[] = {
        {10, 10, 30, 15, false}, {10, 10, 15, 30, true},  {10, 10, 5, 30, true},   {10, 10, -10, 15, false},
        {10, 10, -10, 5, false}, {10, 10, 5, -10, true},  {10, 10, 15, -10, true}, {10, 10, 30, 5, false},
        {10, 10, 20, 20, true},  {10, 10, 0, 20, true},
    };
    for (int32_t width = 1; width <= 6; ++width)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "width " << width << " to " << c.x2 << ", " << c.y2);
            platform::ClearChipLogs();
            gc->Attrib.Line.LineWidthInt = width;
            VertexRecord a = At(c.x1, c.y1, Alpha), b = At(c.x2, c.y2, Alpha);
            HwLineEmitter<0>(gc, &a, &b);
            const std::vector<StreamCommand> commands = VertexCommands();
            ASSERT_EQ(commands.size(), 2u);
            const float m1 = c.yMajor ? c.y1 : c.x1, m2 = c.yMajor ? c.y2 : c.x2;
            const float n1 = c.yMajor ? c.x1 : c.y1, n2 = c.yMajor ? c.x2 : c.y2;
            const float step = m2 > m1 ? 1.0f : -1.0f;
            // Forward: pixels m1 .. m2 - 1; backward: pixels m2 + 1 .. m1.
            const float ends[2] = {step > 0 ? m1 - Hair : m1, step > 0 ? m2 - 1 : m2 + 1 - Hair};
            const float h = float(width) / 2;
            for (uint32_t i = 0; i < 4; ++i) {
                const HwVertex v = VertexAt(commands[0], i);
                const float major = ends[i % 2];
                const float minor = n1 + (n2 - n1) * (major - m1) / (m2 - m1);
                const float side = i < 2 ? (c.yMajor ? h : -h) : (c.yMajor ? -h : h);
                EXPECT_NEAR(c.yMajor ? v.Y : v.X, major, 1e-5) << i;
                EXPECT_NEAR(c.yMajor ? v.X : v.Y, minor + side, 1e-4) << i;
            }
        }
}

// Depth and fog members carry z and the fog byte of the line where the
// quad's ends lie. Smooth members carry the colours the software path
// gives the end pixels: the first vertex's at the first pixel, stepped by
// the change per pixel along the major axis, wherever the pixel's centre
// lies from the vertex. Chip (10, 10) to (20, 10) and (10.3, 10) to (20.3,
// 10) both draw pixels 10 to 19; the quads run from a hair before pixel
// 10's centre to pixel 19's.
TEST_F(HwPointsLines, SmoothDepthAndFogMembersCarryTheLinesValuesAtTheQuadsEnds) {
    for (const float start : {10.0f, 10.3f}) {
        SCOPED_TRACE(start);
        platform::ClearChipLogs();
        VertexRecord a = At(start, 10, 0xff000000u | 100u << 16 | 200u, 0.2f, 0.0f);
        VertexRecord b = At(start + 10, 10, 0xff000000u | 200u << 16 | 100u, 0.7f, 1.0f);
        HwLineEmitter<HwLineSmooth | HwLineDepth | HwLineFog>(gc, &a, &b);
        const std::vector<StreamCommand> commands = VertexCommands();
        ASSERT_EQ(commands.size(), 2u);
        const float ends[2] = {10 - Hair, 19};
        const float colourSteps[2] = {-Hair, 9};  // pixels from the first
        for (uint32_t i = 0; i < 4; ++i) {
            const HwVertex v = VertexAt(commands[0], i);
            EXPECT_EQ(v.X, ends[i % 2]) << i;
            const float u = (ends[i % 2] - start) / 10;
            EXPECT_NEAR(v.Z, 0.2f + 0.5f * u, 1e-6) << i;
            EXPECT_EQ(v.Specular, uint32_t(std::lround(std::max(0.0f, 255 * u))) << 24) << i;
            const float c = colourSteps[i % 2] / 10;
            const uint32_t red = (v.Color >> 16) & 0xff, blue = v.Color & 0xff;
            EXPECT_EQ(red, uint32_t(std::lround(100 + 100 * c))) << i;
            EXPECT_EQ(blue, uint32_t(std::lround(200 - 100 * c))) << i;
            EXPECT_EQ(v.Color >> 24, 0xffu);
        }
    }
}

// A line whose ends are the same pixel draws nothing and sends nothing.
TEST_F(HwPointsLines, ALineWithinOnePixelSendsNothing) {
    VertexRecord a = At(10.1f, 10.1f, Alpha), b = At(10.2f, 10.3f, Alpha);
    HwLineEmitter<0>(gc, &a, &b);
    EXPECT_EQ(VertexCommands().size(), 0u);
}

// The six-vertex strip of an antialiased line of width 1 from chip (0, 0)
// to (10, 2): x-major, edges a whole width off the centre line, alpha
// cleared on the four edge vertices; without depth and fog only x, y and
// the colour follow the command word, 19 words in all.
TEST_F(HwPointsLines, AnAntialiasedLineIsASixVertexStripWithItsKeptWords) {
    gc->Hw.HwLineCommand = HwLineCommands[0];
    VertexRecord a = At(0, 0, 0x80112233u), b = At(10, 2, 0xc0445566u);
    HwLineEmitter<HwLineAntialiased>(gc, &a, &b);
    const std::vector<platform::ChipPortWrite> stream = platform::ChipPortStream();
    ASSERT_EQ(stream.size(), 19u);
    EXPECT_EQ(stream[0].value, 0x8206003bu);
    EXPECT_EQ(KindOf(stream[0].value), uint32_t(VertexKindStrip));
    EXPECT_EQ(CountOf(stream[0].value), 6u);
    EXPECT_EQ(OmittedOf(stream[0].value), uint32_t(OmitZ | OmitRhw | OmitSpecular | OmitS | OmitT));
    const float positions[6][2] = {{0, -1}, {10, 1}, {0, 0}, {10, 2}, {0, 1}, {10, 3}};
    // Flat: the second vertex's colour, alpha only at the centre.
    const uint32_t colors[6] = {0x445566u, 0x445566u, 0xc0445566u, 0xc0445566u, 0x445566u, 0x445566u};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(stream[1 + 3 * i].value, FloatBits(positions[i][0])) << i;
        EXPECT_EQ(stream[2 + 3 * i].value, FloatBits(positions[i][1])) << i;
        EXPECT_EQ(stream[3 + 3 * i].value, colors[i]) << i;
    }
}

// Each command word keeps its words, with smooth or flat colours: depth
// adds z, fog the fog word; a width of 0.5 puts the edges half a pixel off
// the centre, the float width as it is.
TEST_F(HwPointsLines, AntialiasedCommandsKeepTheWordsTheStateNeeds) {
    const struct {
        uint32_t command;
        bool depth, fog;
    } cases[] = {{0x8206003bu, false, false}, {0x8206003au, true, false}, {0x82060033u, false, true},
                 {0x82060032u, true, true}};
    for (const auto& c : cases)
        for (bool smooth : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.command << (smooth ? " smooth" : " flat"));
            platform::ClearChipLogs();
            gc->Hw.HwLineCommand = c.command;
            gc->Attrib.Line.LineWidthClamped = 0.5f;
            VertexRecord a = At(5, 5, 0xff0000ffu, 0.3f, 0.5f), b = At(7, 25, 0xff00ff00u, 0.6f, 1.0f);
            const uint32_t state =
                HwLineAntialiased | (smooth ? HwLineSmooth : 0) | (c.depth ? HwLineDepth : 0) | (c.fog ? HwLineFog : 0);
            HwPrimitiveTable[state].Line(gc, &a, &b);
            const uint32_t per = 3 + (c.depth ? 1 : 0) + (c.fog ? 1 : 0);
            EXPECT_EQ(platform::ChipPortStream().size(), 1 + 6 * per);
            const std::vector<StreamCommand> commands = VertexCommands();
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].word, c.command);
            const float xs[6] = {5.5f, 7.5f, 5, 7, 4.5f, 6.5f};  // y-major: widened along x
            const float ys[6] = {5, 25, 5, 25, 5, 25};
            for (uint32_t i = 0; i < 6; ++i) {
                const HwVertex v = VertexAt(commands[0], i);
                const VertexRecord& end = i % 2 ? b : a;
                EXPECT_EQ(v.X, xs[i]) << i;
                EXPECT_EQ(v.Y, ys[i]) << i;
                EXPECT_EQ(v.Z, c.depth ? end.Window[2] : 0.0f) << i;
                const uint32_t rgb = (smooth ? end.PackedColor : b.PackedColor) & 0xffffffu;
                EXPECT_EQ(v.Color, (i == 2 || i == 3) ? rgb | Alpha : rgb) << i;
                EXPECT_EQ(v.Specular, c.fog ? (i % 2 ? 255u << 24 : 128u << 24) : 0u) << i;
            }
        }
}

// What each procedure reserves: the words it writes, per visible rectangle
// with the four scissor words first.
TEST_F(HwPointsLines, EachProcedureReservesTheWordsItWrites) {
    gc->Hw.ModeWordCopy = ModeWordWaitFifo;
    uint32_t* level = gc->Hw.SharedRecord->FifoLevelEstimate;
    const struct {
        const char* what;
        uint32_t state;  // a line member, or ~0 for a point
        uint32_t command;
        uint32_t once, perRect;
    } cases[] = {
        {"point", ~0u, 0, 33, 37},
        {"aliased line", 0, 0, 33 + 25, 37 + 25},
        {"antialiased line", HwLineAntialiased, 0x8206003bu, 19, 23},
        {"antialiased line with depth", HwLineAntialiased | HwLineDepth, 0x8206003au, 25, 29},
        {"antialiased line with fog", HwLineAntialiased | HwLineFog, 0x82060033u, 25, 29},
        {"antialiased line with depth and fog", HwLineAntialiased | HwLineDepth | HwLineFog, 0x82060032u, 31, 35},
    };
    for (const auto& c : cases)
        for (bool perRect : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (perRect ? " per rectangle" : ""));
            gc->Hw.HwLineCommand = c.command;
            gc->Hw.HwClipRects = 0;
            gc->DrawableBuffers = nullptr;
            if (perRect) UseVisibleRects({{0, 0, 50, 50}, {50, 0, 100, 50}});
            VertexRecord a = At(10.5f, 10.5f, Alpha), b = At(80.5f, 20.5f, Alpha);
            gc->Hw.HwDirtyWord = 0;
            *level = 0;
            if (c.state == ~0u)
                HwPointEmitterNoDepth(gc, &a);
            else
                HwPrimitiveTable[c.state | (perRect ? HwLineRects : 0)].Line(gc, &a, &b);
            // The point lies in the first rectangle only; the line crosses both.
            const uint32_t rects = perRect ? (c.state == ~0u ? 1 : 2) : 0;
            EXPECT_EQ(*level, perRect ? rects * c.perRect : c.once);
        }
}

// Once per visible rectangle that the primitive reaches, each time after a
// sync and the scissor registers 0x35 and 0x36 set to the rectangle within
// the GL scissor; a rectangle outside the GL scissor sends nothing. After
// the loop the scissor dirty bits make the next flush restore the state's
// own scissor, even when nothing was drawn.
TEST_F(HwPointsLines, CoveredWindowsTakeOneCopyPerVisibleRectangleUnderItsScissor) {
    const struct {
        const char* what;
        bool scissor;
        std::vector<std::vector<uint32_t>> boxes;  // min x, min y, max x, max y (inclusive) of each copy
    } cases[] = {
        {"window", false, {{0, 0, 39, 49}, {40, 0, 99, 24}, {40, 25, 99, 49}}},
        // GL scissor (30, 10) 50 x 20, bottom-up: chip rows 20 .. 39.
        {"scissor", true, {{30, 20, 39, 39}, {40, 20, 79, 24}, {40, 25, 79, 39}}},
    };
    for (const auto& c : cases)
        for (uint32_t kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(testing::Message() << c.what << " kind " << kind);
            platform::ClearChipLogs();
            UseVisibleRects({{0, 0, 40, 50}, {40, 0, 100, 25}, {40, 25, 100, 50}});
            if (c.scissor) {
                gc->Attrib.Enable.EnableFlags |= 0x4000;
                gc->Attrib.Scissor = {30, 10, 50, 20};
            } else {
                gc->Attrib.Enable.EnableFlags &= ~0x4000u;
            }
            gc->Hw.HwDirtyWord = 0;
            gc->Hw.HwLineCommand = HwLineCommands[0];
            gc->Attrib.Point.PointSizeInt = 60;  // reaching every rectangle
            VertexRecord a = At(38.5f, 24.5f, Alpha), b = At(60.5f, 26.5f, Alpha);
            if (kind == 0)
                HwPointEmitterNoDepth(gc, &a);
            else
                HwPrimitiveTable[HwLineRects | (kind == 2 ? HwLineAntialiased : 0)].Line(gc, &a, &b);
            const std::vector<StreamCommand> stream = DecodedStream();
            const uint32_t perCopy = kind == 1 ? 4 : 3;  // sync, registers, the commands
            ASSERT_EQ(stream.size(), c.boxes.size() * perCopy);
            for (size_t r = 0; r < c.boxes.size(); ++r) {
                const StreamCommand* copy = &stream[r * perCopy];
                EXPECT_EQ(copy[0].word, PipelineSyncCommand);
                EXPECT_EQ(copy[1].word, RegisterWrite(RegScissorMin, 2));
                const std::vector<uint32_t>& box = c.boxes[r];
                ASSERT_EQ(copy[1].values.size(), 2u);
                EXPECT_EQ(copy[1].values[0], box[0] | box[1] << 16) << r;
                EXPECT_EQ(copy[1].values[1], box[2] | box[3] << 16) << r;
                EXPECT_TRUE(IsVertexCommand(copy[2].word));
            }
            EXPECT_EQ(gc->Hw.HwDirty1 & 0x18, 0x18);
            EXPECT_EQ(gc->Hw.HwHeader, RegisterWrite(0, 1));
        }
}

TEST_F(HwPointsLines, NoVisibleRectangleSendsNoPrimitiveButThePendingStateAndTheScissorBits) {
    UseVisibleRects({});
    gc->Hw.HwDirty0 = Dirty0DrawControl;
    gc->Hw.HwLineCommand = HwLineCommands[0];
    VertexRecord a = At(10, 10, Alpha), b = At(30, 15, Alpha);
    for (uint32_t state : {uint32_t(HwLineRects), uint32_t(HwLineRects | HwLineAntialiased)}) {
        platform::ClearChipLogs();
        gc->Hw.HwDirty1 = 0;
        HwPrimitiveTable[state].Line(gc, &a, &b);
        EXPECT_EQ(VertexCommands().size(), 0u);
        EXPECT_EQ(gc->Hw.HwDirty0, 0u) << "the pending state went out";
        EXPECT_EQ(gc->Hw.HwDirty1 & 0x18, 0x18);
    }
    platform::ClearChipLogs();
    HwPointEmitterNoDepth(gc, &a);
    EXPECT_EQ(VertexCommands().size(), 0u);
}

// Every member sends the pending register state first, the antialiased ones
// too (with no completion procedure to run, the cleared flat bit would
// otherwise reach the chip after the line), and buffered triangles go out
// before either.
TEST_F(HwPointsLines, BufferedTrianglesAndPendingStateGoOutBeforeThePrimitive) {
    gc->Hw.HwLineCommand = HwLineCommands[0];
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        platform::ClearChipLogs();
        for (int i = 0; i < 3; ++i) buffer[i] = HwVertex{float(i), float(i * i), 0, 1, Alpha, 0, 0, 0};
        gc->Hw.HwVertexNext = buffer + 3;
        gc->Hw.HwDirty0 = Dirty0DrawControl;
        VertexRecord a = At(10, 10, Alpha), b = At(30, 15, Alpha);
        if (kind == 0)
            HwPointEmitterNoDepth(gc, &a);
        else
            HwPrimitiveTable[kind == 2 ? HwLineAntialiased : 0].Line(gc, &a, &b);
        const std::vector<StreamCommand> stream = DecodedStream();
        ASSERT_GE(stream.size(), 3u);
        EXPECT_EQ(stream[0].word, VertexData(VertexKindTriangles, 4, 0)) << "the buffered triangle";
        size_t i = 1;
        while (i < stream.size() && stream[i].word != RegisterWrite(RegDrawControl, 1)) ++i;
        ASSERT_LT(i, stream.size()) << "register 0x31 was not sent";
        size_t primitive = i;
        while (primitive < stream.size() && !IsVertexCommand(stream[primitive].word)) ++primitive;
        EXPECT_LT(i, primitive);
        EXPECT_LT(primitive, stream.size());
        EXPECT_EQ(gc->Hw.HwVertexNext, gc->Hw.HwVertexStart);
    }
}

// The line member of each state, by its index in HwPrimitiveTable, and the
// command word of the antialiased ones; an antialiased member clears the
// chip's flat-shading bit so the alpha fades across the strip.
TEST_F(HwPointsLines, TheLinePickerTakesTheMemberAndCommandOfTheState) {
    const struct {
        uint32_t raster, enables;
        uint32_t member;
        uint32_t command;
    } cases[] = {
        {0, 0, 0, 0},
        {RasterSmooth, 0, HwLineSmooth, 0},
        {RasterDepthTest, 0, HwLineDepth, 0},
        {RasterFogFragment, 0, HwLineDepth, 0},  // table fog reads z
        {RasterVisibleRects, 0, HwLineRects, 0},
        {RasterFogVertex, 0, HwLineFog, 0},
        {0, EnableLineSmooth, HwLineAntialiased, 0x8206003bu},
        {RasterDepthTest, EnableLineSmooth, HwLineAntialiased | HwLineDepth, 0x8206003au},
        {RasterFogVertex, EnableLineSmooth, HwLineAntialiased | HwLineFog, 0x82060033u},
        {RasterSmooth | RasterDepthTest | RasterFogVertex | RasterVisibleRects, EnableLineSmooth, 31, 0x82060032u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        gc->RenderMode = GL_RENDER;
        gc->Span.RasterModeFlags = c.raster;
        gc->Attrib.Enable.EnableFlags = c.enables;
        gc->Hw.HwLineCommand = 0;
        gc->Hw.HwClipRects = 0;
        gc->Hw.HwDirty0 = 0;
        gc->Hw.DrawRegs[DrawSlot(RegDrawControl)] = DrawFlatShading | DrawDither;
        HwPickLineProcs(gc);
        EXPECT_EQ(gc->Procs.RenderLineProc, HwPrimitiveTable[c.member].Line);
        EXPECT_EQ(gc->Hw.HwClipRects, (c.raster & RasterVisibleRects) ? 1u : 0u);
        if (c.command) {
            EXPECT_EQ(gc->Hw.HwLineCommand, c.command);
            EXPECT_EQ(gc->Hw.DrawRegs[DrawSlot(RegDrawControl)], uint32_t(DrawDither));
            EXPECT_EQ(gc->Hw.HwDirty0, Dirty0DrawControl);
        } else {
            EXPECT_EQ(gc->Hw.DrawRegs[DrawSlot(RegDrawControl)], uint32_t(DrawFlatShading | DrawDither));
        }
    }
    // The table's entries are the members of their own state bits.
    EXPECT_EQ(HwPrimitiveTable[0].Line, HwLineEmitter<0>);
    EXPECT_EQ(HwPrimitiveTable[31].Line, HwLineEmitter<31>);
    EXPECT_EQ(HwPrimitiveTable[HwLineAntialiased | HwLineRects].Line,
              (HwLineEmitter<HwLineAntialiased | HwLineRects>));
}

TEST_F(HwPointsLines, ThePointPickerTakesTheDepthMemberWhenTheChipReadsZ) {
    const struct {
        uint32_t raster;
        RenderPointProcType proc;
    } cases[] = {{0, HwPointEmitterNoDepth},
                 {RasterDepthTest, HwPointEmitterDepth},
                 {RasterFogFragment, HwPointEmitterDepth},
                 {RasterVisibleRects, HwPointEmitterNoDepth}};
    for (const auto& c : cases) {
        gc->RenderMode = GL_RENDER;
        gc->Span.RasterModeFlags = c.raster;
        gc->Hw.HwClipRects = 0;
        HwPickPointProcs(gc);
        EXPECT_EQ(gc->Procs.RenderPointProc, c.proc) << c.raster;
        EXPECT_EQ(gc->Hw.HwClipRects, (c.raster & RasterVisibleRects) ? 1u : 0u);
    }
}

// --- The chip model's check of the new command words ------------------------------------

class ChipModelKeptWords : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetChipModel();
        platform::RecordChipLogs(true);
        port = ChipAddress(platform::ChipApertureBase(), ChipCommandPortOffset);
    }
    void TearDown() override { platform::ResetChipModel(); }
    void Send(std::vector<uint32_t> words) { HelvarWriteWords(port, words.data(), uint32_t(words.size())); }
    uint32_t port = 0;
};

// A vertex command that leaves out a word the chip's state reads is
// refused; the same command under a state that does not read it draws.
TEST_F(ChipModelKeptWords, CommandsLeavingOutAWordTheStateReadsAreRefused) {
    const struct {
        const char* what;
        uint32_t fog, depth;  // registers 0x30 and 0x32
        uint32_t command;
        bool refused;
    } cases[] = {
        {"no depth, no z", 0, 0, 0x8206003bu, false},
        {"depth test, no z", 0, DepthTest | DepthWrite, 0x8206003bu, true},
        {"depth test, z", 0, DepthTest, 0x8206003au, false},
        {"table fog, no z", FogOn, 0, 0x8206003bu, true},
        {"vertex fog, no fog word", FogOn | FogPerVertex, 0, 0x8206003bu, true},
        {"vertex fog, fog word", FogOn | FogPerVertex, 0, 0x82060033u, false},
        {"no colour", 0, 0, 0x8206003fu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = platform::ChipProtocolErrors();
        Send({RegisterWrite(RegFog, 3), c.fog, 0, c.depth});
        uint32_t per = 2;
        for (uint32_t bit = 0; bit < 6; ++bit)
            if (!(c.command & (1u << bit))) ++per;
        std::vector<uint32_t> words = {c.command};
        for (int v = 0; v < 6; ++v)
            for (uint32_t w = 0; w < per; ++w) words.push_back(w < 2 ? FloatBits(float(v + w)) : 0u);
        Send(words);
        EXPECT_EQ(platform::ChipProtocolErrors() - before, c.refused ? 1u : 0u);
    }
}

}  // namespace
