// The Helvar chip model drawing: hand-built command streams through the
// chip interface, the pixels read back from video memory and compared with
// OpenGL's rules, point sampling at pixel centres, and the software path's
// encodings (depth elements, dither matrix).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "chip/chip_io.h"
#include "platform/control.h"
#include "platform/helvar/helvar_model.h"
#include "raster/dither_tables.h"

namespace {

// At gives the address form that ChipWrite32 and ChipWritePort take, while Memory gives a
// processor pointer to the same aperture offset. The tests send commands through At and read
// pixels, depths and views through Memory.
uint32_t At(uint32_t offset) { return ChipAddress(platform::ChipApertureBase(), offset); }
uint8_t* Memory(uint32_t offset) { return platform::ChipApertureBase() + offset; }

// Command words and registers as the chip takes them.
constexpr uint32_t CommandPort = 0x1010000;
// The header addresses and vertex ports follow the driver's way of writing. The same header and
// vertex words are also accepted at CommandPort, which the point, burst and protocol tests rely
// on.
constexpr uint32_t TriangleListHeader = 0x101f000;
constexpr uint32_t StripHeader = 0x101ffe0;
constexpr uint32_t VertexPort = 0x1020000;
constexpr uint32_t PairPort = 0x1027fe0;
// Shifts bind tighter than the ors, so the count lands in bits 16 and up and the first register in
// the low bits: RegisterWrite(0x31, 1) is 0x96010031. With a count above one the values go to
// successive registers, as Scissor does with 0x35 and 0x36.
constexpr uint32_t RegisterWrite(uint32_t first, uint32_t count) { return 0x96000000 | count << 16 | first; }
// The kinds used here are 0 for a triangle list, 2 for a strip and 4 for a point square. The count
// must stay below 256, because bit 24 already belongs to the kind: VertexData(0, 253) is
// 0x80fd0000. Set bits in omit drop words from every vertex, so the four bits of 0x3a turn eight
// words into four.
constexpr uint32_t VertexData(uint32_t kind, uint32_t count, uint32_t omit = 0) {
    return 0x80000000 | kind << 24 | count << 16 | omit;
}
// The fog table fills the sixteen registers 0x20 to 0x2f with four byte entries in each, so it
// ends just below RegFog.
enum : uint32_t {
    RegFogTable = 0x20,
    RegFog = 0x30,
    RegDraw = 0x31,
    RegDepthControl = 0x32,
    RegDepthBuffer = 0x33,
    RegColorBuffer = 0x34,
    RegScissorMin = 0x35,
    RegScissorMax = 0x36,
};
// Register 0x31.
constexpr uint32_t Dither = 0x1, Flat = 0x20, AlphaTest = 0x20000, Blend = 0x20000000;
// The source factor sits in bits 10 to 12 and the destination factor in bits 7 to 9. For example
// BlendFactors(4, 5) is 0x20001280. The per-sample test takes the factors out of the register
// value again with the same shifts.
constexpr uint32_t BlendFactors(uint32_t src, uint32_t dst) { return Blend | src << 10 | dst << 7; }
// The function takes bits 14 to 16, just under the enable bit 17, and the reference takes bits 18
// to 25: AlphaFunc(Gequal, 128) is 0x02038000.
constexpr uint32_t AlphaFunc(uint32_t function, uint32_t ref) { return AlphaTest | function << 14 | ref << 18; }
// Register 0x32.
constexpr uint32_t DepthWrite = 0x10, DepthTest = 0x20;
// Register 0x30.
constexpr uint32_t FogOn = 0x10000000, FogPerVertex = 0x20000000;

// OpenGL's comparison functions, less GL_NEVER (0x200), are the field codes.
enum : uint32_t { Never, Less, Equal, Lequal, Greater, Notequal, Gequal, Always };
// The first operand is the incoming value and the second the stored depth or the alpha reference;
// swapping them would exchange Less with Greater. Doubles hold every 32-bit depth element exactly,
// so equality is not blurred by the conversion.
bool Compare(uint32_t function, double a, double b) {
    switch (function) {
        case Never: return false;
        case Less: return a < b;
        case Equal: return a == b;
        case Lequal: return a <= b;
        case Greater: return a > b;
        case Notequal: return a != b;
        case Gequal: return a >= b;
        default: return true;
    }
}

// The buffers: heap blocks, 64 pixels wide.
constexpr uint32_t ColorOffset = 0x00900000;
// The buffer registers take offsets shifted right by 11, so both bases must be multiples of 2048.
// The 1 MiB between them is far more than the 16 KiB of the largest buffer used here, 64 rows of
// 256 bytes.
constexpr uint32_t DepthOffset = 0x00a00000;
constexpr int Size = 64;

// Positions are chip coordinates, in which pixel centres are integers and pixel edges lie at
// halves. The tests build vertices by position in braces, so the order of the members matters. The
// fog default of 0 means all fog and no vertex colour once per-vertex fog is on.
struct Vtx {
    float x, y, z;
    uint32_t color;    // A << 24 | R << 16 | G << 8 | B
    uint32_t fog = 0;  // fog factor x 255
};

// Nothing is masked, so a channel above 255 would spill into the one above it.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Point sampling at the pixel centres (integer chip coordinates), with the
// software rasteriser's ties: a centre on an edge counts when the inside
// lies towards -x from it, or, on a horizontal edge, towards -y (right
// edges and the highest row in, left edges and the lowest row out).
bool Covers(const Vtx* t, int c, int r) {
    // Twice the signed area, positive for one winding and negative for the other. Its sign is
    // multiplied into the edge values below, so that the inside is positive for either winding,
    // which strips need because their triangles alternate.
    const double area = (double(t[1].x) - t[0].x) * (double(t[2].y) - t[0].y) -
                        (double(t[1].y) - t[0].y) * (double(t[2].x) - t[0].x);
    // A triangle without area covers nothing. It has to leave here, since no inside direction
    // exists for the edge rules to work with.
    if (area == 0) return false;
    const double sign = area > 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) {
        const Vtx& a = t[i];
        const Vtx& b = t[(i + 1) % 3];
        // The cross product of the edge and the vector to the centre. For (2,2), (30,2), (2,30)
        // and the centre (5,5) the first edge gives 28 x 3 = 84, which is inside.
        const double e = sign * ((double(b.x) - a.x) * (r - double(a.y)) - (double(b.y) - a.y) * (c - double(a.x)));
        if (e > 0) continue;
        if (e < 0) return false;
        // (nx, ny) is the gradient of e, so it points into the triangle. In (2,2), (30,2), (2,30)
        // the bottom edge has (0, 28) and the left edge (28, 0), so row 2 and column 2 stay out.
        // The slanted edge has (-28, -28), so its centre (10,22) is in. Two triangles on either
        // side of an edge have opposite gradients, hence exactly one of them takes a centre on it.
        const double nx = -sign * (double(b.y) - a.y), ny = sign * (double(b.x) - a.x);
        if (!(nx < 0 || (nx == 0 && ny < 0))) return false;
    }
    return true;
}

// Barycentric weights of the pixel centre (c, r).
void Weights(const Vtx* t, double c, double r, double* w) {
    // Twice the signed area of the triangle a, b, p.
    auto cross = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    // The division below needs a triangle with area. The winding does not matter, because
    // numerator and denominator change sign together. Outside the triangle the weights are still
    // valid as a plane equation, but some of them are negative.
    const double area = cross(t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y);
    // Each weight is the share of the area opposite its vertex, so w[0] is 1 at t[0] and 0 along
    // the edge from t[1] to t[2].
    w[0] = cross(t[1].x, t[1].y, t[2].x, t[2].y, c, r) / area;
    w[1] = cross(t[2].x, t[2].y, t[0].x, t[0].y, c, r) / area;
    // Taking the last weight from the other two keeps the sum at one, so an attribute equal at all
    // vertices comes out unchanged apart from rounding.
    w[2] = 1.0 - w[0] - w[1];
}

// The shifts for an Argb value are 24 for alpha, 16 for red, 8 for green and 0 for blue.
uint32_t Channel(uint32_t color, int shift) { return (color >> shift) & 0xff; }

// The tests share the chip's registers and video memory, which SetUp brings to a known state. The
// drawing and reading helpers are static, so lambdas in the tests can call them without capturing
// the fixture.
class ChipRasterTest : public ::testing::Test {
   protected:
    // Tests that run through many cases call this again before each one, so whatever a case
    // changes must be put back here. The reset also restarts the error count, which lets a case
    // expect only its own errors. The depth buffer register is not set, so a test that turns the
    // depth test on must choose a buffer first.
    void SetUp() override {
        platform::ResetChipModel();
        // 0x20000 bytes cover either layout of the buffer, the larger of which takes 0x4000.
        std::memset(Memory(ColorOffset), 0, 0x20000);
        std::memset(Memory(DepthOffset), 0, 0x20000);
        UseColor32();
        Reg(RegDraw, 0);
        Reg(RegDepthControl, 0);
        Reg(RegFog, 0);
        Scissor(0, 0, Size - 1, Size - 1);
    }
    // Compares the errors counted since the last reset, not over the whole test. A test that
    // provokes errors on purpose must therefore set expectedErrors to the count its last case
    // leaves behind.
    void TearDown() override { EXPECT_EQ(platform::ChipProtocolErrors(), expectedErrors); }

    // Every word goes to the same address, as a separate write.
    static void Send(std::initializer_list<uint32_t> words, uint32_t port = CommandPort) {
        for (uint32_t w : words) ChipWrite32(At(port), w);
    }
    static void Reg(uint32_t reg, uint32_t value) { Send({RegisterWrite(reg, 1), value}); }
    // The pitch in units of 128 bytes is in the low bits, the base in 2048-byte units from bit 8,
    // and the pixel format from bit 28. The value here is 0x20120002.
    static void UseColor32() { Reg(RegColorBuffer, 2 | (ColorOffset >> 11) << 8 | 2u << 28); }  // 256-byte rows
    static void UseColor16() { Reg(RegColorBuffer, 1 | (ColorOffset >> 11) << 8); }           // 128-byte rows
    // Here the base is in the low bits and the pitch starts at bit 25, while bit 31 selects 32-bit
    // elements. The pitch doubles with the element size so that a row still holds 64 elements:
    // 0x02001400 for 16 bits and 0x84001400 for 32.
    static void UseDepth(bool wide) {
        Reg(RegDepthBuffer, (DepthOffset >> 11) | (wide ? 2u : 1u) << 25 | (wide ? 0x80000000u : 0));
    }
    // One command writes both corner registers, x in the low half and y in the high half.
    // Scissor(10, 20, 30, 41) sends 0x0014000a and 0x0029001e.
    static void Scissor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        Send({RegisterWrite(RegScissorMin, 2), x0 | y0 << 16, x1 | y1 << 16});
    }

    // Sends a full vertex of eight words: x, y, z, a reciprocal w of 1, the colour, the specular
    // word whose top byte carries the fog factor, and texture coordinates of 0. It only suits
    // commands whose omit mask is 0; with a mask the chip would take the words for other fields.
    static void WriteVertex(uint32_t port, const Vtx& v) {
        const uint32_t words[8] = {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y),
                                   std::bit_cast<uint32_t>(v.z), std::bit_cast<uint32_t>(1.0f),
                                   v.color,                      v.fog << 24,
                                   0,                            0};
        ChipWritePort(At(port), words, 8);
    }
    // As the driver flushes a triangle list: commands of at most 252
    // vertices, each ending with its last vertex once more.
    static void Triangles(const std::vector<Vtx>& v) {
        // 252 is a multiple of three, so no triangle is split between commands, and 253 with the
        // repeated vertex still fits the count's eight bits. The list must hold whole triangles.
        for (size_t first = 0; first < v.size(); first += 252) {
            const size_t k = std::min<size_t>(252, v.size() - first);
            // The header must count the repetition as well: the six vertices of Cover are
            // announced as seven. One vertex beyond whole triangles is accepted, while two are a
            // protocol error.
            ChipWrite32(At(TriangleListHeader), VertexData(0, uint32_t(k + 1)));
            for (size_t i = 0; i < k; ++i) WriteVertex(VertexPort, v[first + i]);
            // Being a real vertex to the chip, the repetition is checked like the others, so a
            // last vertex outside the coordinate range is counted twice.
            WriteVertex(VertexPort, v[first + k - 1]);
        }
    }
    // As the driver flushes a strip: a zero word at offset 0 before each
    // pair, the pair to the pair port, an odd last vertex alone, then the
    // one-vertex closing command.
    static void Strip(const std::vector<Vtx>& v) {
        // The count covers the vertices only, not the zero words between the pairs. The strip must
        // not be empty, since the closing command repeats v.back(), and it must stay below 256
        // vertices.
        ChipWrite32(At(StripHeader), VertexData(2, uint32_t(v.size())));
        size_t i = 0;
        // Seven vertices go out as three pairs, leaving the seventh for the line after the loop.
        for (; i + 1 < v.size(); i += 2) {
            ChipWrite32(At(0), 0);
            WriteVertex(PairPort, v[i]);
            WriteVertex(PairPort, v[i + 1]);
        }
        if (i < v.size()) WriteVertex(VertexPort, v[i]);
        // A list of a single vertex completes no triangle, so closing the strip draws nothing.
        ChipWrite32(At(StripHeader), VertexData(0, 1));
        WriteVertex(VertexPort, v.back());
    }
    // As the driver sends a point of an integer size at chip position p.
    static void Point(const Vtx& p, int size) {
        const int half = size >> 1;
        float x0, y0;
        // An odd size has a middle pixel, so the square starts half pixels before the rounded
        // position. Size 3 at (10.4, 20.6) gives x0 = 10 - 1 = 9 and y0 = 21 - 1 = 20.
        if (size & 1) {
            x0 = std::nearbyint(p.x) - half;
            y0 = std::nearbyint(p.y) - half;
        } else {
            x0 = std::nearbyint(p.x) - half + 1;
            y0 = std::nearbyint(p.y + 0.5f) - half;
        }
        const float x1 = x0 + size, y1 = y0 + size;
        // The corners go round the square, starting at its lowest x and y. The pixels expected of
        // a square run from x0 to x0 + size - 1, and likewise in y, so unlike triangles it
        // includes its low edges: size 1 at (3,3) spans 3 to 4 and draws pixel 3.
        Send({VertexData(4, 4)});
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
            WriteVertex(CommandPort, {x, y, p.z, p.color, p.fog});
    }

    // Reads through the aperture with the 256-byte rows of UseColor32. After UseColor16 the same
    // coordinates would name other bytes, so the reader has to match the layout in use.
    static uint32_t Color32(int c, int r) {
        uint32_t v;
        std::memcpy(&v, Memory(ColorOffset + r * 256 + c * 4), 4);
        return v;
    }
    static void SetColor32(int c, int r, uint32_t v) { std::memcpy(Memory(ColorOffset + r * 256 + c * 4), &v, 4); }
    // The counterpart for UseColor16, with rows of 128 bytes.
    static uint16_t Color16(int c, int r) {
        uint16_t v;
        std::memcpy(&v, Memory(ColorOffset + r * 128 + c * 2), 2);
        return v;
    }
    static void SetColor16(int c, int r, uint16_t v) { std::memcpy(Memory(ColorOffset + r * 128 + c * 2), &v, 2); }
    // 16-bit elements are returned widened, so that both sizes compare directly with DepthElement.
    // The argument must agree with the one given to UseDepth.
    static uint32_t Depth(bool wide, int c, int r) {
        if (wide) {
            uint32_t v;
            std::memcpy(&v, Memory(DepthOffset + r * 256 + c * 4), 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, Memory(DepthOffset + r * 128 + c * 2), 2);
        return v;
    }
    static void FillDepth(bool wide, uint32_t value) {
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < Size; ++c) {
                // The narrow branch copies the two low bytes of the value, which come first in
                // little-endian memory.
                if (wide)
                    std::memcpy(Memory(DepthOffset + r * 256 + c * 4), &value, 4);
                else
                    std::memcpy(Memory(DepthOffset + r * 128 + c * 2), &value, 2);
            }
    }
    // The software path's depth elements: window z x DepthBufferMax, truncated,
    // shifted (16 bits: 0xffff0000 >> 16; 24 bits in 32: 0x7f7fff00 >> 8).
    static uint32_t DepthElement(bool wide, double z) {
        // z must lie in 0 to 1, as larger values would not fit the integer before the shift. For
        // 0.5 the 16-bit element is 0x7fff8000 >> 16 = 0x7fff, and the wide one is 0x3fbfff80 >> 8
        // = 0x3fbfff.
        return wide ? uint32_t(z * 2139094784.0) >> 8 : uint32_t(z * 4294901760.0) >> 16;
    }

    // Two triangles covering the 64 x 64 pixels, (c, c) in the second.
    static std::vector<Vtx> Cover(uint32_t color, float z = 0.5f, uint32_t fog = 0) {
        // The corners lie half a pixel beyond the outermost centres, so no centre falls on an
        // outer edge and the tie rule only matters along the shared diagonal.
        const Vtx a{-0.5f, -0.5f, z, color, fog}, b{63.5f, -0.5f, z, color, fog}, c{63.5f, 63.5f, z, color, fog},
            d{-0.5f, 63.5f, z, color, fog};
        return {a, b, c, a, c, d};
    }

    // The count TearDown demands; it stays 0 for tests that send only valid streams.
    uint32_t expectedErrors = 0;
};

// --- Coverage --------------------------------------------------------------------------------

TEST_F(ChipRasterTest, TrianglesCoverThePixelCentresOpenGLSamples) {
    // The colours here are placeholders, overwritten with white before drawing. The expected
    // pixels come from Covers, so only the shapes matter.
    const std::vector<std::vector<Vtx>> cases = {
        {{2.3f, 1.7f, 0, 0}, {40.6f, 9.2f, 0, 0}, {15.1f, 55.9f, 0, 0}},    // no centre on an edge
        {{2, 2, 0, 0}, {30, 2, 0, 0}, {2, 30, 0, 0}},                      // edges through rows of centres
        {{2, 30, 0, 0}, {30, 2, 0, 0}, {2, 2, 0, 0}},                      // the same, other winding
        {{30, 30, 0, 0}, {30, 2, 0, 0}, {2, 30, 0, 0}},                    // right and top edges
        {{4, 3, 0, 0}, {50, 17, 0, 0}, {10, 17, 0, 0}},                    // flat top
        {{10, 5, 0, 0}, {40, 5, 0, 0}, {25.5f, 40.25f, 0, 0}},             // flat bottom
        {{0.5f, 0.5f, 0, 0}, {60.25f, 10.5f, 0, 0}, {60.5f, 11.0f, 0, 0}},  // sliver
        {{-0.5f, -0.5f, 0, 0}, {63.5f, -0.5f, 0, 0}, {-0.5f, 63.5f, 0, 0}},  // to the buffer's corners
        {{8, 8, 0, 0}, {20, 20, 0, 0}, {32, 32, 0, 0}},                    // no area
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Each triangle is judged alone, so what the previous one drew must be gone.
        std::memset(Memory(ColorOffset), 0, Size * 256);
        std::vector<Vtx> t = cases[i];
        for (Vtx& v : t) v.color = Argb(255, 255, 255, 255);
        Triangles(t);
        // The failure counter is raised only on a mismatch, and only the first four are reported
        // by position. The total is still checked afterwards, so a badly wrong triangle does not
        // flood the log.
        int mismatches = 0;
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < Size; ++c)
                if ((Color32(c, r) != 0) != Covers(t.data(), c, r) && ++mismatches < 5)
                    ADD_FAILURE() << "pixel " << c << ", " << r;
        EXPECT_EQ(mismatches, 0);
    }
}

// A gap would show as a missing pixel and an overlap as a count of two, including along the spokes
// and at the centre, which all eight triangles share.
TEST_F(ChipRasterTest, TrianglesSharingEdgesDrawEachPixelOnce) {
    // A fan about a pixel centre; adding blend counts the writes per pixel.
    Reg(RegDraw, BlendFactors(1, 1));
    // Red is 1, so with one-plus-one blending the red channel of a pixel ends as the number of
    // triangles that drew it.
    const Vtx centre{20, 20, 0, Argb(255, 1, 0, 0)};
    const float ring[][2] = {{8, 8}, {20, 6}, {33, 8}, {34, 20}, {32, 33}, {20, 34}, {7, 31}, {6, 20.5f}};
    std::vector<Vtx> fan;
    for (int i = 0; i < 8; ++i) {
        const float* a = ring[i];
        // The modulo joins the last ring point to the first and closes the fan.
        const float* b = ring[(i + 1) % 8];
        fan.push_back(centre);
        fan.push_back({a[0], a[1], 0, centre.color});
        fan.push_back({b[0], b[1], 0, centre.color});
    }
    Triangles(fan);
    int covered = 0;
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c) {
            int expected = 0;
            for (size_t t = 0; t < fan.size(); t += 3) expected += Covers(&fan[t], c, r);
            // Checks the reference itself: if Covers gave one centre to two triangles, the
            // comparison with the chip would prove nothing.
            ASSERT_LE(expected, 1) << c << ", " << r;
            EXPECT_EQ(Channel(Color32(c, r), 16), uint32_t(expected)) << c << ", " << r;
            covered += expected;
        }
    // Guards against passing with an almost empty picture.
    EXPECT_GT(covered, 500);
}

TEST_F(ChipRasterTest, StripsDrawEachTriangleOfThreeSuccessiveVertices) {
    // Seven vertices make five triangles. Each vertex has its own red value, so under flat shading
    // the colour tells which triangle drew a pixel.
    const std::vector<Vtx> strip = {{3, 5, 0, Argb(255, 10, 0, 0)},      {8.5f, 40, 0, Argb(255, 20, 0, 0)},
                                    {20, 4, 0, Argb(255, 30, 0, 0)},     {25.25f, 44, 0, Argb(255, 40, 0, 0)},
                                    {40, 6.5f, 0, Argb(255, 50, 0, 0)},  {46, 50, 0, Argb(255, 60, 0, 0)},
                                    {60.5f, 12, 0, Argb(255, 70, 0, 0)}};
    Reg(RegDraw, Flat);
    Strip(strip);
    // Each pixel is in at most one of the triangles, and flat shading gives
    // it the colour of the vertex that completed its triangle.
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c) {
            uint32_t expected = 0;
            // Triangle i uses vertices i to i + 2. The winding flips with each step, which Covers
            // accepts.
            for (size_t i = 0; i + 2 < strip.size(); ++i)
                if (Covers(&strip[i], c, r)) expected = strip[i + 2].color & 0xffffff;
            EXPECT_EQ(Color32(c, r) & 0xffffff, expected) << c << ", " << r;
        }
}

TEST_F(ChipRasterTest, PointSquaresCoverThePixelsOfOpenGLsAliasedPoints) {
    struct Case {
        float x, y;
        int size;
    };
    // The position (10.4, 20.6) has one fraction below a half and one above, so rounding goes down
    // in x and up in y. The other cases add a point exactly on a centre and a larger odd size.
    const Case cases[] = {{10.4f, 20.6f, 1}, {10.4f, 20.6f, 2}, {10.4f, 20.6f, 3},
                          {10.4f, 20.6f, 4}, {30.0f, 30.0f, 1}, {40.25f, 8.75f, 5}};
    for (const Case& p : cases) {
        SCOPED_TRACE(p.size);
        std::memset(Memory(ColorOffset), 0, Size * 256);
        Point({p.x, p.y, 0.5f, Argb(255, 0, 200, 0)}, p.size);
        // OpenGL: an odd size centres the square on the pixel holding the
        // point, an even size on the pixel corner nearest it (pixel centres
        // are at integer chip coordinates, corners half-way between).
        const int h = p.size / 2;
        // x0 and y0 are the first pixels of the square. Size 4 at (10.4, 20.6) gives h = 2, x0 =
        // 10 + 1 - 2 = 9 and y0 = 20 + 1 - 2 = 19, so columns 9 to 12 and rows 19 to 22.
        const int x0 = p.size & 1 ? int(std::floor(p.x + 0.5f)) - h : int(std::floor(p.x)) + 1 - h;
        const int y0 = p.size & 1 ? int(std::floor(p.y + 0.5f)) - h : int(std::floor(p.y)) + 1 - h;
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < Size; ++c) {
                const bool inside = c >= x0 && c < x0 + p.size && r >= y0 && r < y0 + p.size;
                // Green 200 is 0xc8, and the top byte stays at the 0 that the clearing left there.
                EXPECT_EQ(Color32(c, r), inside ? 0x00c800u : 0u) << c << ", " << r;
            }
    }
}

// --- Colour -------------------------------------------------------------------------------------

TEST_F(ChipRasterTest, SmoothShadingInterpolatesAndFlatTakesTheLastVertex) {
    // All three vertices differ in every channel, so a mixed-up weight or channel changes the
    // result.
    const std::vector<Vtx> t = {{1.5f, 2.25f, 0, Argb(255, 250, 0, 30)},
                                {60.75f, 10, 0, Argb(255, 0, 240, 90)},
                                {12, 61.5f, 0, Argb(255, 20, 40, 250)}};
    Triangles(t);
    int checked = 0;
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c) {
            if (!Covers(t.data(), c, r)) continue;
            double w[3];
            Weights(t.data(), c, r, w);
            for (int shift : {16, 8, 0}) {
                const double v = w[0] * Channel(t[0].color, shift) + w[1] * Channel(t[1].color, shift) +
                                 w[2] * Channel(t[2].color, shift);
                // Exactly between two values, the last bit of the arithmetic decides the rounding,
                // so either result would be right and the sample is skipped.
                if (std::fabs(v - std::floor(v) - 0.5) < 1e-6) continue;  // a rounding tie
                // Adding 0.5 before the truncation rounds to nearest, after clamping to the range
                // a channel can hold.
                EXPECT_EQ(Channel(Color32(c, r), shift), uint32_t(std::clamp(v, 0.0, 255.0) + 0.5))
                    << c << ", " << r << " shift " << shift;
                ++checked;
            }
        }
    // The triangle covers roughly 1700 pixels with three channels each, so this fails if the skips
    // or the coverage removed a large part of the checks.
    EXPECT_GT(checked, 3000);

    // The second drawing goes over the first without clearing; with blending off, each covered
    // pixel is simply replaced.
    Reg(RegDraw, Flat);
    Triangles(t);
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c)
            if (Covers(t.data(), c, r)) EXPECT_EQ(Color32(c, r), t[2].color & 0xffffff) << c << ", " << r;
}

// The source alpha of 0x12 must not reach memory: only the three colour bytes change, and 0xab
// survives.
TEST_F(ChipRasterTest, ThirtyTwoBitPixelsKeepTheirTopByte) {
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c) SetColor32(c, r, 0xab000000);
    Triangles(Cover(Argb(0x12, 1, 2, 3)));
    EXPECT_EQ(Color32(0, 0), 0xab010203u);
    EXPECT_EQ(Color32(63, 63), 0xab010203u);
}

TEST_F(ChipRasterTest, BlendFactorPairsFollowOpenGL) {
    // The values are the codes of the register's factor fields. Color means the other side's
    // colour: the destination's when used as source factor, the source's when used as destination
    // factor.
    enum { Zero, One, Color, OneMinusColor, SrcAlpha, OneMinusSrcAlpha };
    struct Case {
        uint32_t src, dst;
    };
    const Case cases[] = {{One, Zero},  {Zero, One},  {SrcAlpha, OneMinusSrcAlpha}, {OneMinusSrcAlpha, SrcAlpha},
                          {SrcAlpha, One}, {Color, Zero}, {OneMinusColor, One}, {One, Color},
                          {Zero, OneMinusColor}, {One, One}, {SrcAlpha, Zero}, {Zero, OneMinusSrcAlpha}};
    const uint32_t source = Argb(51, 200, 90, 17), dest = 0x0064c8f0;  // alpha 0.2
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.src << ", " << k.dst);
        // The destination is written afresh for each pair, because the previous case blended into
        // this pixel.
        SetColor32(5, 5, dest);
        Reg(RegDraw, BlendFactors(k.src, k.dst));
        Point({5, 5, 0, source}, 1);
        const double a = 51 / 255.0;
        for (int shift : {16, 8, 0}) {
            const double s = Channel(source, shift) / 255.0, d = Channel(dest, shift) / 255.0;
            // Both tables are indexed by factor code and differ only in entries 2 and 3, which
            // swap source and destination.
            const double sf[] = {0, 1, d, 1 - d, a, 1 - a};
            const double df[] = {0, 1, s, 1 - s, a, 1 - a};
            // The sum is clamped after adding. One and One on red gives 200 + 100 = 300, stored as
            // 255; Color and Zero gives 200 x 100 / 255 = 78.4, stored as 78.
            const double v = std::clamp(255.0 * (s * sf[k.src] + d * df[k.dst]), 0.0, 255.0);
            EXPECT_EQ(Channel(Color32(5, 5), shift), uint32_t(v + 0.5)) << "shift " << shift;
        }
    }
    // The classic pair by hand: 200 x 0.2 + 0x64 x 0.8 = 120.
    SetColor32(5, 5, dest);
    Reg(RegDraw, BlendFactors(SrcAlpha, OneMinusSrcAlpha));
    Point({5, 5, 0, source}, 1);
    EXPECT_EQ(Channel(Color32(5, 5), 16), 120u);

    // 16 bits, in the buffer's units: 31 x 0.2 + 10 x 0.8 = 14.2.
    UseColor16();
    // Register 0x31 still holds the alpha pair set above, so only the buffer has changed. The
    // source's red is raised to 255, which is 31 in five bits.
    SetColor16(5, 5, 10 << 11);
    Point({5, 5, 0, source | 0xff0000}, 1);
    EXPECT_EQ(Color16(5, 5) >> 11, 14);
}

TEST_F(ChipRasterTest, DitherFollowsTheSoftwarePathsMatrix) {
    UseColor16();
    const uint32_t color = Argb(255, 100, 150, 201);
    // The same colour is drawn over the whole buffer both ways, so the second pass replaces the
    // first.
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        Reg(RegDraw, dither ? Dither : 0);
        Triangles(Cover(color));
        std::vector<uint16_t> seen;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                // An offset of 0.5 before truncation is plain rounding to nearest. With dithering
                // the offset depends on the position: red is 100 x 31 / 255 = 12.16, so it becomes
                // 13 only where the offset is at least about 0.84, and 12 elsewhere.
                const float offset = dither ? DitherTruncOffset(c, r) : 0.5f;
                const uint32_t red = uint32_t(100 * 31 / 255.0f + offset);
                const uint32_t green = uint32_t(150 * 63 / 255.0f + offset);
                const uint32_t blue = uint32_t(201 * 31 / 255.0f + offset);
                EXPECT_EQ(Color16(c, r), red << 11 | green << 5 | blue) << c << ", " << r;
                seen.push_back(Color16(c, r));
            }
        // Sorting lets unique count the distinct pixel values. There must be just one without
        // dithering and more than one with it, so a matrix that does nothing cannot pass.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin() > 1, dither);
    }
}

TEST_F(ChipRasterTest, PerVertexFogBlendsVertexColoursTowardsTheFogColour) {
    const uint32_t fogColor = 0x0050ff;  // red 0, green 0x50, blue 0xff
    Reg(RegFog, FogOn | FogPerVertex | fogColor);
    // One factor everywhere: f x colour + (1 - f) x fog colour, alpha kept.
    Reg(RegDraw, AlphaFunc(Equal, 0x80));
    // The alpha test in force demands exactly 0x80, so if fog touched alpha as well, every pixel
    // would be rejected and nothing drawn.
    Triangles(Cover(Argb(0x80, 200, 100, 50), 0.5f, 64));
    // With f = 64 / 255, red is 50.2, green 25.1 + 59.9 = 85.0 and blue 12.5 + 191 = 203.5, so the
    // expected pixel is 0x3255cc.
    const double f = 64 / 255.0;
    const uint32_t expected = uint32_t(f * 200 + 0.5) << 16 | uint32_t(f * 100 + (1 - f) * 0x50 + 0.5) << 8 |
                              uint32_t(f * 50 + (1 - f) * 0xff + 0.5);
    EXPECT_EQ(Color32(10, 10), expected);
    EXPECT_EQ(Color32(40, 3), expected);

    // Factors per vertex: the fog is interpolated with them.
    Reg(RegDraw, 0);
    // White against a fog colour without red makes the red channel equal to the interpolated
    // factor. Blue is 255 in both colours and must not move.
    const std::vector<Vtx> t = {{0.5f, 0.5f, 0, Argb(255, 255, 255, 255), 255},
                                {62.5f, 3.5f, 0, Argb(255, 255, 255, 255), 0},
                                {3.5f, 62.5f, 0, Argb(255, 255, 255, 255), 128}};
    Triangles(t);
    for (auto [c, r] : {std::pair{5, 5}, {30, 10}, {10, 40}, {25, 25}}) {
        double w[3];
        Weights(t.data(), c, r, w);
        const double fr = (w[0] * 255 + w[1] * 0 + w[2] * 128) / 255.0;
        EXPECT_EQ(Channel(Color32(c, r), 16), uint32_t(fr * 255 + 0.5)) << c << ", " << r;
        EXPECT_EQ(Channel(Color32(c, r), 0), 255u);
    }

    // Bit 29 alone is no fog.
    Reg(RegFog, FogPerVertex | fogColor);
    // The fog factor is 0 here, so any fogging would replace the colour entirely. The plain 200,
    // 100, 50 has to come out.
    Triangles(Cover(Argb(255, 200, 100, 50), 0.5f, 0));
    EXPECT_EQ(Color32(10, 10), 0xc86432u);
}

TEST_F(ChipRasterTest, TableFogInterpolatesTheEntriesAroundThePixelsDepth) {
    // Exponent 1: entry i = 4 x i at window depth 0.5 + i x 0.5 / 63.
    std::vector<uint32_t> table;
    // Four entries share a word, the lowest index in the lowest byte. Word 1 holds 16, 20, 24 and
    // 28, and the last entry is 63 x 4 = 252.
    for (uint32_t w = 0; w < 16; ++w) table.push_back((4 * w * 4) | (4 * w * 4 + 4) << 8 | (4 * w * 4 + 8) << 16 |
                                                     (4 * w * 4 + 12) << 24);
    ChipWrite32(At(CommandPort), RegisterWrite(RegFogTable, 16));
    ChipWritePort(At(CommandPort), table.data(), 16);
    // Bit 29 is clear, which selects the table instead of the vertex factors. The exponent is the
    // 1 at bit 24, and the fog colour is pure blue.
    Reg(RegFog, FogOn | 1u << 24 | 0x0000ff);
    struct Case {
        float z;
        double entry;  // where between the entries the depth lies
    };
    // 0.25 lies before the table's first depth and must take entry 0, and 1.0 lands on the last
    // entry. The two in between fall half-way between entries: depth 0.75 is at 31.5, so the
    // factor is 126 and the pixel has red 126 and blue 129.
    for (const Case& k : {Case{0.25f, 0}, Case{0.5f, 0}, Case{0.5f + 5.5f / 126, 5.5}, Case{0.75f, 31.5},
                          Case{1.0f, 63}}) {
        SCOPED_TRACE(k.z);
        Triangles(Cover(Argb(255, 255, 0, 0), k.z));
        const double f = 4 * k.entry / 255.0;
        EXPECT_EQ(Color32(7, 7), uint32_t(f * 255 + 0.5) << 16 | uint32_t((1 - f) * 255 + 0.5));
    }
}

// --- Depth, scissor, alpha ------------------------------------------------------------------

TEST_F(ChipRasterTest, DepthFunctionsAndWritesInBothElementSizes) {
    for (bool wide : {false, true}) {
        UseDepth(wide);
        // The stored depth is the element of 0.5, so the three incoming depths are below, equal
        // and above it, which tells all eight functions apart.
        const uint32_t stored = DepthElement(wide, 0.5);
        for (uint32_t function = Never; function <= Always; ++function)
            for (float z : {0.25f, 0.5f, 0.75f})
                for (bool write : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "wide " << wide << " function " << function << " z " << z
                                                    << " write " << write);
                    // Refilled for every combination, since the previous one may have written its
                    // own depth.
                    FillDepth(wide, stored);
                    SetColor32(9, 9, 0);
                    Reg(RegDepthControl, DepthTest | (write ? DepthWrite : 0) | function);
                    Triangles(Cover(Argb(255, 9, 9, 9), z));
                    const uint32_t incoming = DepthElement(wide, z);
                    // The comparison is made on the encoded elements, not on the floats, as the
                    // chip sees only what the buffer can hold.
                    const bool passes = Compare(function, incoming, stored);
                    EXPECT_EQ(Color32(9, 9), passes ? 0x090909u : 0u);
                    EXPECT_EQ(Depth(wide, 9, 9), passes && write ? incoming : stored);
                }
        // Without the test nothing is tested or written, whatever bit 4 says.
        FillDepth(wide, 0);
        // Against a stored 0 the depth 0.75 would fail Less, so the pixel appears only if the test
        // is really skipped.
        Reg(RegDepthControl, DepthWrite | Less);
        Triangles(Cover(Argb(255, 1, 1, 1), 0.75f));
        EXPECT_EQ(Color32(9, 9), 0x010101u);
        EXPECT_EQ(Depth(wide, 9, 9), 0u);
    }
    // The encodings at their ends and a middle value, by the software path's numbers.
    EXPECT_EQ(DepthElement(false, 1.0), 0xffffu);
    EXPECT_EQ(DepthElement(true, 1.0), 0x7f7fffu);
    EXPECT_EQ(DepthElement(false, 0.5), 0x7fffu);
}

TEST_F(ChipRasterTest, TheNearerOfTwoTrianglesWinsInEitherOrder) {
    UseDepth(true);
    // Despite its name this triangle starts at depth 0.2, in front of the other at 0.3, and sinks
    // behind it. Both outcomes thus occur in one picture, whichever is drawn first.
    const std::vector<Vtx> far = {{2, 2, 0.2f, 0}, {60, 10, 0.9f, 0}, {10, 60, 0.9f, 0}};
    const std::vector<Vtx> near = {{60, 60, 0.3f, 0}, {5, 40, 0.3f, 0}, {40, 5, 0.3f, 0}};
    for (bool nearFirst : {false, true}) {
        SCOPED_TRACE(nearFirst);
        // The largest element lets whichever triangle comes first pass Less.
        FillDepth(true, DepthElement(true, 1.0));
        std::memset(Memory(ColorOffset), 0, Size * 256);
        Reg(RegDepthControl, DepthTest | DepthWrite | Less);
        // The vertices are taken by value, so colouring them leaves the shared lists untouched.
        auto draw = [](std::vector<Vtx> t, uint32_t color) {
            for (Vtx& v : t) v.color = color;
            Triangles(t);
        };
        if (nearFirst) draw(near, Argb(255, 0, 255, 0));
        draw(far, Argb(255, 255, 0, 0));
        if (!nearFirst) draw(near, Argb(255, 0, 255, 0));
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < Size; ++c) {
                const bool inFar = Covers(far.data(), c, r), inNear = Covers(near.data(), c, r);
                double w[3];
                Weights(far.data(), c, r, w);
                const double zFar = 0.2 * w[0] + 0.9 * (w[1] + w[2]);
                // Close to the line where the depths are equal, the truncated elements decide, so
                // those pixels are not judged.
                if (inFar && inNear && std::fabs(zFar - 0.3) < 1e-3) continue;  // where they cross
                // The second triangle shows wherever it is alone or the first is deeper than 0.3;
                // the first shows in the rest of its own area.
                const uint32_t expected = inNear && (!inFar || zFar > 0.3) ? 0x00ff00u : inFar ? 0xff0000u : 0u;
                EXPECT_EQ(Color32(c, r), expected) << c << ", " << r;
            }
    }
}

TEST_F(ChipRasterTest, ScissorBoundsAreInclusive) {
    // All four bounds differ, so exchanged corners or axes would show. The area is 21 columns by
    // 22 rows, both ends included.
    Scissor(10, 20, 30, 41);
    Triangles(Cover(Argb(255, 7, 7, 7)));
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c) {
            const bool inside = c >= 10 && c <= 30 && r >= 20 && r <= 41;
            EXPECT_EQ(Color32(c, r), inside ? 0x070707u : 0u) << c << ", " << r;
        }
}

TEST_F(ChipRasterTest, AlphaTestComparesWithTheReference) {
    for (uint32_t function = Never; function <= Always; ++function)
        for (uint32_t alpha : {127u, 128u, 129u}) {
            SCOPED_TRACE(testing::Message() << "function " << function << " alpha " << alpha);
            SetColor32(3, 3, 0);
            Reg(RegDraw, AlphaFunc(function, 128));
            Point({3, 3, 0, Argb(alpha, 1, 2, 3)}, 1);
            EXPECT_EQ(Color32(3, 3), Compare(function, alpha, 128) ? 0x010203u : 0u);
        }
    // A failing alpha test leaves the depth buffer alone.
    UseDepth(false);
    FillDepth(false, 0xffff);
    Reg(RegDepthControl, DepthTest | DepthWrite | Always);
    // The depth function is Always with writing on, so only the alpha test can stop the write.
    // Alpha 100 is not above 200; had the depth been written, 0x3fff would be found.
    Reg(RegDraw, AlphaFunc(Greater, 200));
    Point({3, 3, 0.25f, Argb(100, 1, 2, 3)}, 1);
    EXPECT_EQ(Depth(false, 3, 3), 0xffffu);
}

// --- Every state against the per-sample rules -------------------------------------------------

// The rules of the model's header evaluated sample by sample, over a table
// of states: long spans and short ones, fixed, smooth and flat colours,
// blending, dither, fog, the alpha and depth tests, a depth buffer narrower
// than the colour buffer and views open on the buffers. Samples within a
// hair of a rounding step are left out, as the plane may be evaluated in
// another order.
TEST_F(ChipRasterTest, EveryStateDrawsWhatThePerSampleRulesGive) {
    enum Colours { Fixed, Smooth, FlatShaded };
    // The views differ in where they start and in their pitch, so that pixels and rows of the
    // buffer fall in different places in the window.
    enum View { NoView, ColorView, ColorViewAcrossPixels, ColorViewFromMidRow, DepthView };
    // One row of the table sets all the registers involved; the loop below sends them and
    // evaluates the same values as rules.
    struct Case {
        const char* name;
        bool wide;            // 32-bit colour
        uint32_t draw;        // register 0x31, less the flat bit
        uint32_t depth;       // register 0x32
        bool depthWide;
        uint32_t depthPitch;  // 128-byte units
        uint32_t fog;         // register 0x30
        Colours colours;
        View view;
    };
    enum { Zero, One, Color, OneMinusColor, SrcAlpha, OneMinusSrcAlpha };
    const Case cases[] = {
        {"fixed 32", true, 0, 0, false, 1, 0, Fixed, NoView},
        {"fixed 32 dithered", true, Dither, 0, false, 1, 0, Fixed, NoView},
        {"fixed 16 dithered", false, Dither, 0, false, 1, 0, Fixed, NoView},
        {"smooth 16 dithered", false, Dither, 0, false, 1, 0, Smooth, NoView},
        {"smooth 32", true, 0, 0, false, 1, 0, Smooth, NoView},
        {"flat 16", false, 0, 0, false, 1, 0, FlatShaded, NoView},
        {"blend alpha pair 32", true, BlendFactors(SrcAlpha, OneMinusSrcAlpha), 0, false, 1, 0, Smooth, NoView},
        {"blend colour pair 16 dithered", false, Dither | BlendFactors(Color, OneMinusColor), 0, false, 1, 0, Smooth,
         NoView},
        {"blend fixed 32", true, BlendFactors(OneMinusColor, Color), 0, false, 1, 0, Fixed, NoView},
        {"blend one one flat 32", true, BlendFactors(One, One) | AlphaFunc(Greater, 100), 0, false, 1, 0, FlatShaded,
         NoView},
        {"alpha rejects a fixed colour", true, AlphaFunc(Less, 10), 0, false, 1, 0, Fixed, NoView},
        {"alpha test smooth", false, AlphaFunc(Gequal, 128), 0, false, 1, 0, Smooth, NoView},
        {"depth 16 less written", true, 0, DepthTest | DepthWrite | Less, false, 1, 0, Smooth, NoView},
        {"depth 32 gequal fixed", true, 0, DepthTest | Gequal, true, 2, 0, Fixed, NoView},
        {"depth 32 narrower than the colour", false, Dither, DepthTest | DepthWrite | Notequal, true, 1, 0, Fixed,
         NoView},
        {"table fog 16", false, 0, 0, false, 1, FogOn | 2u << 24 | 0x208040, Smooth, NoView},
        {"table fog fixed 32 with depth", true, Dither, DepthTest | DepthWrite | Lequal, false, 1,
         FogOn | 0u << 24 | 0xff0000, Fixed, NoView},
        {"vertex fog flat 32", true, 0, 0, false, 1, FogOn | FogPerVertex | 0x3060c0, FlatShaded, NoView},
        {"colour view, blended", true, BlendFactors(One, One), 0, false, 1, 0, Smooth, ColorView},
        {"colour view, fixed", false, Dither, 0, false, 1, 0, Fixed, ColorView},
        {"colour view across pixels, blended", true, BlendFactors(SrcAlpha, OneMinusSrcAlpha), 0, false, 1, 0, Smooth,
         ColorViewAcrossPixels},
        {"colour view from the middle of a row, blended", false, Dither | BlendFactors(One, SrcAlpha), 0, false, 1, 0,
         Smooth, ColorViewFromMidRow},
        {"depth view", true, 0, DepthTest | DepthWrite | Greater, false, 1, 0, Smooth, DepthView},
    };
    // Apart from each other: a long triangle (spans up to 60 pixels), a
    // small one (spans of a few), and a thin one whose long row is followed
    // by a short one of another dither row.
    const float big[3][2] = {{1.25f, 0.5f}, {62.75f, 4.125f}, {20.5f, 45.875f}};
    // It lies clear of the other two. A pixel drawn twice with blending could carry a doubtful
    // rounding from the first drawing into the second.
    const float small[3][2] = {{40.5f, 40.25f}, {44.75f, 41.5f}, {41.125f, 47.75f}};
    const float thin[3][2] = {{2.5f, 50.5f}, {60.5f, 50.5f}, {2.5f, 52.125f}};
    const uint32_t vertexColours[3] = {Argb(200, 250, 10, 40), Argb(90, 30, 230, 120), Argb(160, 120, 70, 245)};
    const float vertexZ[3] = {0.2f, 0.75f, 0.5f};
    const uint32_t vertexFog[3] = {255, 40, 128};
    uint8_t table[64];
    // The entries fall from 255 to 66 in steps of 3, so a wrong index or interpolation weight
    // changes the factor.
    for (int i = 0; i < 64; ++i) table[i] = uint8_t(255 - 3 * i);
    std::vector<uint32_t> tableWords(16);
    for (int i = 0; i < 64; ++i) tableWords[i / 4] |= uint32_t(table[i]) << (8 * (i % 4));

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case starts from cleared buffers and default registers, so a failure belongs to
        // its own state alone.
        SetUp();
        ChipWrite32(At(CommandPort), RegisterWrite(RegFogTable, 16));
        ChipWritePort(At(CommandPort), tableWords.data(), 16);
        const uint32_t colorPitch = k.wide ? 256 : 128, colorBytes = k.wide ? 4 : 2;
        const uint32_t depthPitch = 128 * k.depthPitch, depthBytes = k.depthWide ? 4 : 2;
        // With 128-byte rows of 32-bit elements only 32 columns have a depth, which is half the
        // width of the colour buffer.
        const int depthWidth = int(std::min<uint32_t>(Size, depthPitch / depthBytes));
        if (k.wide) UseColor32(); else UseColor16();
        Reg(RegDepthBuffer, (DepthOffset >> 11) | k.depthPitch << 25 | (k.depthWide ? 0x80000000u : 0));
        Reg(RegDepthControl, k.depth);
        Reg(RegFog, k.fog);
        Reg(RegDraw, k.draw | (k.colours == FlatShaded ? Flat : 0));
        // What the buffers hold, byte by byte, as the chip should see them.
        std::vector<uint8_t> colour(Size * colorPitch), depth(Size * depthPitch);
        // The pattern varies with the position, so a pixel written to or blended from the wrong
        // place does not match by accident.
        for (size_t i = 0; i < colour.size(); ++i) colour[i] = uint8_t(i * 37 + (i >> 8) * 11);
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < depthWidth; ++c) {
                // The stored depths run from 0.3 to 0.7 in seventeen steps mixed over the pixels,
                // so the depth test passes and fails within single spans.
                const double z = 0.3 + 0.4 * ((c * 7 + r * 13) % 17) / 16.0;
                const uint32_t e = DepthElement(k.depthWide, z);
                std::memcpy(&depth[r * depthPitch + c * depthBytes], &e, depthBytes);
            }
        std::memcpy(Memory(ColorOffset), colour.data(), colour.size());
        std::memcpy(Memory(DepthOffset), depth.data(), depth.size());
        // A view, and bytes the processor writes through it before the chip draws.
        const bool onColour = k.view != DepthView;
        // The second variant starts two bytes into a 32-bit pixel, and the third at byte 40 of row
        // 32, so that the rows before it are not in the view.
        const uint32_t viewSource = k.view == ColorViewAcrossPixels  ? ColorOffset + 2
                                    : k.view == ColorViewFromMidRow ? ColorOffset + Size / 2 * colorPitch + 40
                                    : onColour                       ? ColorOffset
                                                                     : DepthOffset;
        // For the view across pixels the pitch is half the buffer's, so one buffer row spreads
        // over more than one row of the window.
        const uint32_t viewPitch = k.view == ColorViewAcrossPixels ? 128 : onColour ? colorPitch : depthPitch;
        std::vector<uint8_t>& viewed = onColour ? colour : depth;
        uint8_t* window = Memory(HelvarLinearViews + 2 * HelvarLinearViewBytes);
        auto shown = [&](uint32_t offset) {  // the view's byte for a buffer byte
            // Rows of the window are 8192 bytes apart whatever the pitch. Across pixels, buffer
            // byte 256 is o = 254 and appears in row 1, byte 126, while byte 258 of the same pixel
            // starts row 2. The offset must not be below viewSource, because the subtraction is
            // unsigned.
            const uint32_t o = offset - viewSource;
            return window + o / viewPitch * 8192 + o % viewPitch;
        };
        const uint32_t viewBase = onColour ? ColorOffset : DepthOffset;
        const uint32_t viewEnd = viewBase + uint32_t(viewed.size());
        if (k.view != NoView) {
            // The descriptor takes the byte offset unshifted, the pitch in 128-byte units from bit
            // 24, and bit 31 to open the view.
            ChipWrite32(At(HelvarBackDescriptor), viewSource | (viewPitch / 128) << 24 | 0x80000000u);
            // Since 5 is odd, the steps reach every byte position within a pixel over time. The
            // same change goes into the reference, so blending and depth tests must see what was
            // written through the view.
            for (uint32_t o = viewSource; o < viewEnd; o += 5) {
                viewed[o - viewBase] ^= 0x5a;
                *shown(o) = viewed[o - viewBase];
            }
        }

        int checked = 0;
        std::vector<bool> unsure(Size * Size);
        // The distance from v to the nearest integer, where truncation would jump.
        auto near = [](double v, double eps) { return std::fabs(v - std::floor(v + 0.5)) < eps; };
        for (const auto* corners : {big, small, thin}) {
            std::vector<Vtx> t(3);
            for (int i = 0; i < 3; ++i) {
                // Fixed cases give all three corners the colour and fog of the first and a depth
                // of 0.625, so nothing varies over the triangle.
                const int from = k.colours == Fixed ? 0 : i;
                t[i] = {corners[i][0], corners[i][1], k.colours == Fixed ? 0.625f : vertexZ[i],
                        vertexColours[from], vertexFog[from]};
            }
            // The chip draws first, then the loop applies the rules to the reference buffers. The
            // next triangle thus meets the same contents on both sides.
            Triangles(t);
            for (int r = 0; r < Size; ++r)
                for (int c = 0; c < Size; ++c) {
                    if (!Covers(t.data(), c, r)) continue;
                    // The chip has no depth to test beyond the end of a depth row, so it is
                    // expected to leave those pixels undrawn.
                    if ((k.depth & DepthTest) && c >= depthWidth) continue;  // outside the depth buffer
                    double w[3];
                    Weights(t.data(), c, r, w);
                    // Colour per vertex, fogged per vertex first; then shaded.
                    double rgba[4] = {}, z = 0;
                    for (int i = 0; i < 3; ++i) {
                        // Flat shading uses the last vertex for colour and fog; the equal weights
                        // of a third merely add it up to itself. The depth is still interpolated
                        // with the real weights.
                        const Vtx& v = k.colours == FlatShaded ? t[2] : t[i];
                        const double weight = k.colours == FlatShaded ? 1.0 / 3 : w[i];
                        const double f = v.fog / 255.0;
                        for (int ch = 0; ch < 4; ++ch) {
                            // Channels 0 to 2 are red, green and blue at shifts 16, 8 and 0, and
                            // channel 3 is alpha at 24, which the fog leaves alone.
                            double x = Channel(v.color, ch == 3 ? 24 : 16 - 8 * ch);
                            if ((k.fog & FogOn) && (k.fog & FogPerVertex) && ch < 3)
                                x = f * x + (1 - f) * Channel(k.fog, 16 - 8 * ch);
                            rgba[ch] += weight * x;
                        }
                        z += w[i] * t[i].z;
                    }
                    for (double& x : rgba) x = std::clamp(x, 0.0, 255.0);
                    const double zc = std::clamp(z, 0.0, 1.0);
                    if ((k.fog & FogOn) && !(k.fog & FogPerVertex)) {
                        // The table spans the depths from 1 - 2^-e to 1. With exponent 0 and depth
                        // 0.625 the position is 39.375, between entries 138 and 135, and the
                        // factor is 136.875 / 255.
                        const int e = int(k.fog >> 24 & 7);
                        const double p = (zc - (1 - std::ldexp(1.0, -e))) * 63 * std::ldexp(1.0, e);
                        const double q = std::clamp(p, 0.0, 63.0);
                        // Capped at 62 so that entry i + 1 exists. At position 63 the fraction is
                        // then 1 and the last entry counts alone.
                        const int i = std::min(int(q), 62);
                        const double f = ((1 - (q - i)) * table[i] + (q - i) * table[i + 1]) / 255.0;
                        for (int ch = 0; ch < 3; ++ch) rgba[ch] = f * rgba[ch] + (1 - f) * Channel(k.fog, 16 - 8 * ch);
                    }
                    bool tie = false;
                    if (k.draw & AlphaTest) {
                        tie = tie || near(rgba[3] + 0.5, 1e-9);
                        // Alpha is rounded to its 8-bit value before the comparison. A rejected
                        // sample leaves here, before the depth test, so it changes neither buffer.
                        if (!Compare(k.draw >> 14 & 7, std::floor(rgba[3] + 0.5), k.draw >> 18 & 0xff)) continue;
                    }
                    if (k.depth & DepthTest) {
                        // The factors are 0xffff and 0x7f7fff, the largest elements of each size.
                        // This gives the same result as DepthElement, whose extra low bits are
                        // shifted away.
                        const double scaled = zc * (k.depthWide ? 8355839.0 : 65535.0);
                        tie = tie || near(scaled, 1e-6);
                        uint32_t stored = 0;
                        std::memcpy(&stored, &depth[r * depthPitch + c * depthBytes], depthBytes);
                        const uint32_t incoming = uint32_t(scaled);
                        if (!Compare(k.depth & 7, incoming, stored)) continue;
                        // Updated in the reference only after the test has passed, in the same
                        // order as the rules, so later triangles compare with the new depth.
                        if (k.depth & DepthWrite)
                            std::memcpy(&depth[r * depthPitch + c * depthBytes], &incoming, depthBytes);
                    }
                    uint8_t* pixel = &colour[r * colorPitch + c * colorBytes];
                    uint32_t old = 0;
                    std::memcpy(&old, pixel, colorBytes);
                    const int shifts16[3] = {11, 5, 0}, maxima16[3] = {31, 63, 31};
                    const double offset = (k.draw & Dither) ? DitherTruncOffset(c, r) : 0.5;
                    // 32-bit pixels keep the top byte they had, while 16-bit pixels have no spare
                    // bits and are built from nothing.
                    uint32_t out = k.wide ? old & 0xff000000u : 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        const int shift = k.wide ? 16 - 8 * ch : shifts16[ch];
                        const double max = k.wide ? 255 : maxima16[ch];
                        // From here on the value is in units of the buffer's channel, for example
                        // 0 to 31 for 16-bit red, and blending and rounding happen at that
                        // precision.
                        double v = rgba[ch] * max / 255;
                        if (k.draw & Blend) {
                            const double d = (old >> shift) & uint32_t(max), a = rgba[3] / 255;
                            // The factors must be taken from v before it is overwritten with the
                            // blended sum two lines below.
                            const double sf[] = {0, 1, d / max, 1 - d / max, a, 1 - a};
                            const double df[] = {0, 1, v / max, 1 - v / max, a, 1 - a};
                            v = v * sf[k.draw >> 10 & 7] + d * df[k.draw >> 7 & 7];
                        }
                        // The offset is added after the clamp and the result truncated. A full
                        // channel with a large dither offset could step past the maximum, which
                        // the min below prevents.
                        const double stored = std::clamp(v, 0.0, max) + offset;
                        tie = tie || near(stored, 1e-9);
                        out |= std::min(uint32_t(stored), uint32_t(max)) << shift;
                    }
                    std::memcpy(pixel, &out, colorBytes);
                    unsure[r * Size + c] = tie;
                    ++checked;
                }
        }
        // What the view shows at once, then video memory after the sync.
        auto compare = [&](const std::vector<uint8_t>& want, bool isColour, const char* where,
                           const std::function<uint8_t(uint32_t)>& have) {
            // Compares byte by byte, so bytes around a pixel and its preserved top byte are
            // covered too. Doubtful pixels are skipped in the colour buffer only, and depth
            // columns past the row's end are never looked at.
            const uint32_t pitch = isColour ? colorPitch : depthPitch, bytes = isColour ? colorBytes : depthBytes;
            int wrong = 0;
            for (int r = 0; r < Size; ++r)
                for (int c = 0; c < Size; ++c)
                    for (uint32_t b = 0; b < bytes && (isColour || c < depthWidth); ++b) {
                        const uint32_t i = r * pitch + c * bytes + b;
                        if (isColour && unsure[r * Size + c]) continue;
                        if (have(i) != want[i] && ++wrong < 4)
                            ADD_FAILURE() << where << (isColour ? " colour " : " depth ") << c << ", " << r;
                    }
            EXPECT_EQ(wrong, 0) << where;
        };
        if (k.view != NoView)
            compare(viewed, onColour, "view", [&](uint32_t i) {
                // Bytes before the view's start cannot be seen in the window, so they are answered
                // with the expected value and left to the memory comparison.
                const uint32_t o = viewBase + i;
                return o >= viewSource && o < viewEnd ? *shown(o) : viewed[i];
            });
        platform::SyncChipViews();
        compare(colour, true, "memory", [&](uint32_t i) { return *Memory(ColorOffset + i); });
        // Only with the depth test on can the depth buffer have changed through drawing, so the
        // other cases skip it.
        if (k.depth & DepthTest) compare(depth, false, "memory", [&](uint32_t i) { return *Memory(DepthOffset + i); });
        const int unsureCount = int(std::count(unsure.begin(), unsure.end(), true));
        // Limits the skipped pixels to about one in fifty, so the tolerance cannot hide a real
        // difference.
        EXPECT_LE(unsureCount, checked / 50 + 2);
        // The excepted case rejects everything: its fixed alpha is 200, which is not less than 10,
        // so no sample gets as far as being counted.
        if (k.draw != AlphaFunc(Less, 10)) EXPECT_GT(checked, 250);
    }
}

// --- Buffers and consumption ------------------------------------------------------------------

TEST_F(ChipRasterTest, APrimaryTileOffsetNamesAScreenPosition) {
    // The tile of screen row 37, byte 200 (16-bit pixel 100): rows 32..47, bytes 128..255.
    const uint32_t tile = 32 * 8192 + 128 * 16;
    // The 64 is a pitch of 64 x 128 = 8192 bytes. A tile of 128 bytes by 16 rows holds 2048 bytes,
    // so tile >> 11 is 129 = 2 x 64 + 1: third row of tiles, second tile.
    Reg(RegColorBuffer, 64 | (tile >> 11) << 8);
    Scissor(0, 0, 4095, 4095);
    // SetUp clears only the two heap blocks, so the two pixels examined here must be cleared
    // separately.
    std::memset(Memory(37 * 8192 + 200), 0, 4);
    // Column 36 is 72 bytes into the tile, 128 + 72 = 200, and row 5 of it is 32 + 5 = 37, which
    // is the place read below.
    Point({36, 5, 0, Argb(255, 255, 0, 0)}, 1);
    uint16_t pixel;
    std::memcpy(&pixel, Memory(37 * 8192 + 200), 2);
    EXPECT_EQ(pixel, 0xf800);
    // The neighbouring pixel must stay empty, which shows that the point is one pixel wide.
    std::memcpy(&pixel, Memory(37 * 8192 + 202), 2);
    EXPECT_EQ(pixel, 0);
}

TEST_F(ChipRasterTest, DrawingHappensAsTheChipConsumes) {
    // The slowed chip has not reached the triangles when the call returns, so the pixel is still
    // empty. The pixels may only be expected once the status register has read idle.
    platform::SetChipDrainRate(8);
    Triangles(Cover(Argb(255, 5, 5, 5)));
    EXPECT_EQ(Color32(0, 0), 0u);
    while (ChipRead32(At(HelvarStatusRegister)) != HelvarStatusIdle) {
    }
    EXPECT_EQ(Color32(0, 0), 0x050505u);
    EXPECT_EQ(Color32(63, 63), 0x050505u);
}

// The benchmarks' control: with drawing off the chip still consumes and
// checks every word, draws nothing, and draws again after a reset.
TEST_F(ChipRasterTest, WithDrawingOffTheChipDecodesAndChecksButDrawsNothing) {
    const uint32_t grey = Argb(255, 5, 5, 5);
    platform::SetChipDrawing(false);
    Triangles(Cover(grey));
    // The x of 9000 is outside the coordinate range, so the one error proves that the checks still
    // run while nothing is drawn.
    Triangles({{40, 40, 0, grey}, {9000, 40, 0, grey}, {40, 60, 0, grey}});
    EXPECT_EQ(Color32(0, 0), 0u);
    EXPECT_EQ(Color32(63, 63), 0u);
    EXPECT_EQ(platform::ChipProtocolErrors(), 1u);
    // The reset brings drawing back and takes the error count to zero, which is why expectedErrors
    // can stay 0.
    platform::ResetChipModel();
    SetUp();
    Triangles(Cover(grey));
    EXPECT_EQ(Color32(0, 0), 0x050505u);
}

// The chip takes one stream of words whatever the writes that carry them:
// the same words in bursts of any length draw what they draw word by word.
TEST_F(ChipRasterTest, BurstsOfAnyLengthDrawWhatSingleWordsDraw) {
    const uint32_t red = Argb(255, 200, 0, 0), blue = Argb(255, 0, 0, 200);
    auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    // The stream opens with a register write, so a burst may also cut between a command word and
    // its value.
    std::vector<uint32_t> stream = {RegisterWrite(RegDraw, 1), 0};
    // Full vertices, then vertices without rhw, specular, s and t (four
    // words), then one outside the chip's range that drops its triangle.
    stream.insert(stream.end(), {VertexData(0, 3), f(2), f(2), f(0.5f), f(1), red, 0, 0, 0,
                                 f(40), f(3), f(0.5f), f(1), red, 0, 0, 0,  //
                                 f(4), f(50), f(0.5f), f(1), red, 0, 0, 0});
    // The mask 0x3a leaves x, y, z and the colour. The second triangle of this command has the
    // vertex at 9000, so it must vanish while the first is still drawn.
    stream.insert(stream.end(), {VertexData(0, 6, 0x3a), f(60), f(10), f(0.25f), blue, f(60), f(60), f(0.25f),
                                 blue, f(20), f(60), f(0.25f), blue,  //
                                 f(30), f(30), f(0.25f), blue, f(9000), f(30), f(0.25f), blue, f(30), f(40),
                                 f(0.25f), blue});
    std::vector<uint32_t> single;
    uint32_t singleErrors = 0;
    // Round 0 sends single words and becomes the reference for the others. Lengths up to 11 exceed
    // a full vertex of eight words, so bursts start and end at many places within headers and
    // vertices.
    for (uint32_t burst = 0; burst <= 11; ++burst) {
        SetUp();
        if (burst == 0) {
            for (uint32_t w : stream) ChipWrite32(At(CommandPort), w);
        } else {
            for (size_t i = 0; i < stream.size(); i += burst)
                ChipWritePort(At(CommandPort), &stream[i], uint32_t(std::min<size_t>(burst, stream.size() - i)));
        }
        std::vector<uint32_t> pixels(Size * Size);
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < Size; ++c) pixels[r * Size + c] = Color32(c, r);
        // The reference is checked by itself: red from the first command, blue from the second,
        // and nothing at (31,35), which only the dropped triangle would cover.
        if (burst == 0) {
            single = pixels;
            singleErrors = platform::ChipProtocolErrors();
            EXPECT_EQ(singleErrors, 1u);
            EXPECT_EQ(Color32(10, 10), 0xc80000u);
            EXPECT_EQ(Color32(50, 50), 0x0000c8u);
            EXPECT_EQ(Color32(31, 35), 0u);
            continue;
        }
        EXPECT_EQ(pixels, single) << "bursts of " << burst << " words";
        EXPECT_EQ(platform::ChipProtocolErrors(), singleErrors) << "bursts of " << burst << " words";
    }
    expectedErrors = singleErrors;
}

TEST_F(ChipRasterTest, DrawingIsCoherentWithAnOpenView) {
    // The back colour descriptor opens view 0x7000000 on the colour buffer.
    ChipWrite32(At(HelvarBackDescriptor), ColorOffset | 2u << 24 | 0x40000000 | 0x80000000);
    uint8_t* view = Memory(HelvarLinearViews + 2 * HelvarLinearViewBytes);
    // Two neighbouring pixels are written through the view and not yet synced, so the chip must
    // take the second one's value from there when it blends.
    const uint32_t before = 0x00101010, beside = 0x00202020;
    std::memcpy(view + 3 * 8192 + 3 * 4, &before, 4);   // overdrawn by the chip below
    std::memcpy(view + 3 * 8192 + 4 * 4, &beside, 4);   // blended onto by the chip
    Point({3, 3, 0, Argb(255, 0, 0x80, 0)}, 1);
    Reg(RegDraw, BlendFactors(1, 1));
    // Adding 1 to each channel of 0x202020 gives 0x212121. Had the chip blended with the cleared
    // video memory instead, the result would be 0x010101.
    Point({4, 3, 0, Argb(255, 1, 1, 1)}, 1);
    // The view shows the chip's pixels at once, and the sync writes back no older ones.
    uint32_t shown;
    std::memcpy(&shown, view + 3 * 8192 + 3 * 4, 4);
    EXPECT_EQ(shown, 0x008000u);
    std::memcpy(&shown, view + 3 * 8192 + 4 * 4, 4);
    EXPECT_EQ(shown, 0x212121u);
    platform::SyncChipViews();
    EXPECT_EQ(Color32(3, 3), 0x008000u);
    EXPECT_EQ(Color32(4, 3), 0x212121u);
}

// --- Protocol check ---------------------------------------------------------------------------

TEST_F(ChipRasterTest, ProtocolErrorsAreCountedAndNotDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t red = Argb(255, 255, 0, 0);
    auto vertices = [](const std::vector<Vtx>& v, uint32_t port) {
        for (const Vtx& x : v) WriteVertex(port, x);
    };
    struct Case {
        const char* name;
        std::function<void()> send;
        uint32_t errors;
        bool drawn;  // whether (10, 5) was drawn
    };
    // In Cover the first triangle holds the pixels with x greater than y, so this pixel shows
    // whether that triangle was drawn, even when only three vertices are sent.
    const std::vector<Vtx> cover = Cover(red);  // (10, 5) is in its first triangle
    const std::vector<Vtx> tri(cover.begin(), cover.begin() + 3);
    auto strip = [](uint32_t count) { ChipWrite32(At(StripHeader), VertexData(2, count)); };
    auto pairWord = [](uint32_t value) { ChipWrite32(At(0), value); };
    const Case cases[] = {
        {"unknown command word", [] { Send({0x12345678}); }, 1, false},
        {"tag with bits 16..23", [] { Send({0x98010001}); }, 1, false},
        {"unknown kind",
         [&] {
             Send({VertexData(1, 3)});
             vertices(tri, CommandPort);
         },
         1, false},
        {"no vertices", [] { Send({VertexData(0, 0)}); }, 1, false},
        {"two vertices over",
         [&] {
             // Five vertices are one triangle and two left over. The whole command is refused, so
             // even its complete first triangle stays undrawn.
             Send({VertexData(0, 5)});
             vertices({cover[0], cover[1], cover[2], cover[0], cover[1]}, CommandPort);
         },
         1, false},
        {"points of three",
         [&] {
             Send({VertexData(4, 3)});
             vertices(tri, CommandPort);
         },
         1, false},
        {"colour format 1",
         [&] {
             // The seven vertices sent under this register value give a single error, so the
             // report is per command and not per triangle or pixel.
             Reg(RegColorBuffer, 2 | (ColorOffset >> 11) << 8 | 1u << 28);
             Triangles(cover);
         },
         1, false},
        {"blend factor 6",
         [&] {
             Reg(RegDraw, BlendFactors(6, 0));
             Triangles(cover);
         },
         1, false},
        {"vertex left of the coordinate range", [&] { Triangles({{-8193, -0.5f, 0, red}, cover[1], cover[2]}); }, 1,
         false},
        {"vertex below the coordinate range, and its repetition",
         [&] { Triangles({cover[0], cover[1], {-0.5f, 8193, 0, red}}); }, 2, false},
        {"vertex not a number", [&] { Triangles({cover[0], {nan, 0, 0, red}, cover[2]}); }, 1, false},
        {"point square skewed",
         [&] {
             // The fourth corner has x = 5 where the first has 4, so the left side is slanted and
             // the square is refused.
             Send({VertexData(4, 4)});
             vertices({{4, 4, 0, red}, {6, 4, 0, red}, {6, 6, 0, red}, {5, 6, 0, red}}, CommandPort);
         },
         1, false},
        {"strip pair word not 0",
         [&] {
             // Errors in pair words are reported without harm to the drawing: the strip still
             // produces its triangle, here and in the next three cases.
             strip(3);
             pairWord(1);
             vertices(tri, PairPort);
         },
         1, true},
        {"strip pair word before the odd vertex",
         [&] {
             strip(3);
             vertices({cover[0], cover[1]}, PairPort);
             pairWord(0);
             vertices({cover[2]}, VertexPort);
         },
         1, true},
        {"strip pair word in a triangle list",
         [&] {
             pairWord(0);
             Triangles(tri);
         },
         1, true},
        {"two strip pair words",
         [&] {
             strip(3);
             pairWord(0);
             pairWord(0);
             vertices(tri, PairPort);
         },
         1, true},
        // What the driver sends draws without a report.
        {"strip without pair words",
         [&] {
             Send({VertexData(2, 3)});
             vertices(tri, CommandPort);
         },
         0, true},
        {"point square at the buffer's far corner",
         [&] {
             // The square's high corner is (64,64), outside the buffer, which is no error. The
             // cover drawn afterwards supplies the pixel the loop looks at.
             Point({63, 63, 0, red}, 1);
             Triangles(cover);
         },
         0, true},
        {"vertices past the buffer, inside the range",
         [&] { Triangles({{-2000, -0.5f, 0, red}, {63.5f, -3000, 0, red}, {8192, 8192, 0, red}}); }, 0, true},
        {"heap buffer without pitch: nothing to draw into",
         [&] {
             Reg(RegColorBuffer, (ColorOffset >> 11) << 8 | 2u << 28);
             Triangles(tri);
         },
         0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Restarts the error count and undoes the registers the previous case set, so each case is
        // judged alone.
        SetUp();
        k.send();
        EXPECT_EQ(platform::ChipProtocolErrors(), k.errors);
        EXPECT_EQ(Color32(10, 5), k.drawn ? 0xff0000u : 0u);
        // The stream is still in step: a good triangle draws.
        Reg(RegDraw, 0);
        // Some cases leave a refused blend factor or colour buffer value behind, so both registers
        // are restored before the good triangle. That triangle also shows that the rejected
        // commands' vertices were consumed in full and not taken for commands.
        UseColor32();
        Triangles(Cover(Argb(255, 0, 0, 9)));
        EXPECT_EQ(Color32(10, 5), 0x000009u);
        EXPECT_EQ(platform::ChipProtocolErrors(), k.errors);
    }
    // This is the count of the last case alone, since SetUp restarted it.
    expectedErrors = platform::ChipProtocolErrors();
}

TEST_F(ChipRasterTest, AnOutsideVertexSparesTheOtherTrianglesOfItsCommand) {
    const uint32_t red = Argb(255, 255, 0, 0);
    // The vertex at 9000 is in the middle of the second triangle and so is not the repeated last
    // one, which makes it count once.
    Triangles({{-0.5f, -0.5f, 0, red}, {20, -0.5f, 0, red}, {-0.5f, 20, 0, red},
               {40, 40, 0, red}, {9000, 40, 0, red}, {40, 60, 0, red}});
    EXPECT_EQ(Color32(2, 2), 0xff0000u);
    EXPECT_EQ(Color32(45, 45), 0u);
    expectedErrors = 1;
}

// A chip clips what reaches past its buffer, and its scissor, pixel by
// pixel: a triangle far larger than the buffer fills exactly the scissor.
TEST_F(ChipRasterTest, TrianglesPastTheBufferAreClippedToItAndTheScissor) {
    const uint32_t grey = Argb(255, 7, 7, 7);
    // The right bound of 200 lies beyond the 64-pixel buffer, so there the buffer itself must do
    // the clipping. On the other three sides the scissor does.
    Scissor(10, 20, 200, 41);
    // All corners are within the accepted coordinate range, so clipping and not rejection is
    // exercised. The slanted side runs along x + y = 4000, far from the buffer.
    Triangles({{-4000, -4000, 0, grey}, {8000, -4000, 0, grey}, {-4000, 8000, 0, grey}});
    for (int r = 0; r < Size; ++r)
        for (int c = 0; c < Size; ++c) {
            const bool inside = c >= 10 && r >= 20 && r <= 41;
            EXPECT_EQ(Color32(c, r), inside ? 0x070707u : 0u) << c << ", " << r;
        }
}

}  // namespace
