// The Coravel device model: its log, its refusals, its rasteriser and its controls.

#include "glemu/coravel.h"
#include "platform/control.h"
#include "platform/coravel/coravel_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

extern "C" int32_t CORAVEL_CALL crvOpen(int32_t zero, CoravelDevice** device);

namespace {

// Serves as both width and height, small enough for a test to check every pixel of the buffer.
constexpr int Size = 16;

// The default colour has 1 in each channel, so additive passes can be counted from the pixel
// value. 1/w is 1 and s and t are 0, which means no perspective and the first texel until a test
// changes them.
GLemuVertex V(float x, float y, uint32_t color = 0xFF010101u, float z = 0.5f) {
    return {x, y, z, 1.0f, color, 1.0f, 0.0f, 0.0f};
}

// Each test starts with default states, a cleared buffer and an open scene. The operation table is
// copied to ops only for shorter calls; every call still needs the device.
class CoravelModel : public ::testing::Test {
protected:
    // The order matters: buffers are refused before the window is open, and a clear is refused
    // once the scene has begun.
    void SetUp() override {
        ASSERT_EQ(crvOpen(0, &device), 0);
        ASSERT_NE(device, nullptr);
        ops = device->ops;
        ASSERT_EQ(ops->OpenWindowed(device, nullptr, 0, 0, Size, Size), 1);
        ASSERT_EQ(ops->CreateBuffers(device, CoravelBuffersDouble), 1);
        ASSERT_EQ(ops->Clear(device, CoravelClearColor | CoravelClearDepth), 1);
        ASSERT_EQ(ops->BeginScene(device), 1);
    }
    // Rows are stored top down without padding. Pixels hold 0xRRGGBB with no alpha, so a vertex
    // colour of 0xFF010101 reads back as 0x010101.
    uint32_t Pixel(int x, int y) { return platform::CoravelBackBuffer()[y * Size + x]; }
    // A failed assertion here returns from this helper only; the test marks a failure but runs on.
    void Set(uint32_t number, uint32_t value) { ASSERT_EQ(ops->SetState(device, number, value), 1); }
    // The reference points into the log, so read it before making another call.
    const platform::CoravelCall& LastCall() { return platform::CoravelCalls().back(); }
    CoravelDevice* device = nullptr;
    const CoravelOps* ops = nullptr;
};

// The square from (0, 0) to (8, 8), wound front-facing, as each primitive type gives it.
const GLemuVertex TL = V(0, 0), BL = V(0, 8), TR = V(8, 0), BR = V(8, 8);
// The same four corners in the order each primitive needs: the list repeats the diagonal's two
// ends, the strip zigzags, and the fans walk around the edge.
struct SquareCase {
    const char* name;
    uint32_t type;
    std::vector<GLemuVertex> vertices;
};
const SquareCase SquareCases[] = {
    {"list", CoravelTriangleList, {TL, BL, TR, TR, BL, BR}},
    {"strip", CoravelTriangleStrip, {TL, BL, TR, BR}},
    {"fan", CoravelTriangleFan, {TL, BL, BR, TR}},
    {"sprite fan", CoravelSpriteFan, {TL, BL, BR, TR}},
};

// Centres on the left and top edges are inside, those on the right and bottom
// edges outside, and the shared diagonal belongs to one triangle: with
// additive blending every pixel 0..7 in each direction counts exactly 1.
TEST_F(CoravelModel, SquaresCoverEachPixelOnceWhateverThePrimitive) {
    for (bool indexed : {false, true}) {
        for (const SquareCase& c : SquareCases) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? " indexed" : ""));
            // A clear is refused inside a scene, so each case closes the scene, clears and opens
            // it again.
            ASSERT_EQ(ops->EndScene(device), 1);
            ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
            ASSERT_EQ(ops->BeginScene(device), 1);
            Set(CoravelStateCull, CoravelCullBack);  // odd strip triangles must keep the winding
            // Source and destination factors of one add each triangle to the cleared buffer: a
            // pixel drawn twice would read 0x020202 and a gap 0.
            Set(CoravelStateSourceBlend, 1);
            Set(CoravelStateDestBlend, 1);
            int32_t count = static_cast<int32_t>(c.vertices.size());
            std::vector<uint16_t> indices;
            // The indices count 0, 1, 2 and so on, so both draw calls receive the same vertices in
            // the same order and must give the same picture.
            for (int32_t i = 0; i < count; ++i) indices.push_back(static_cast<uint16_t>(i));
            ASSERT_EQ(indexed ? ops->DrawIndexedPrimitive(device, c.type, count, indices.data(), c.vertices.data())
                              : ops->DrawPrimitive(device, c.type, count, c.vertices.data()),
                      1);
            for (int y = 0; y < Size; ++y)
                for (int x = 0; x < Size; ++x)
                    ASSERT_EQ(Pixel(x, y), (x < 8 && y < 8) ? 0x010101u : 0u) << x << "," << y;
        }
    }
}

TEST_F(CoravelModel, CullingDropsTheFacesItNames) {
    // The two arrays hold the same corners with the last two swapped, which reverses the winding
    // and leaves the covered area alone.
    const GLemuVertex front[] = {TL, BL, TR};
    const GLemuVertex back[] = {TL, TR, BL};
    struct Case {
        uint32_t cull;
        bool frontDrawn, backDrawn;
    } cases[] = {{CoravelCullNone, true, true}, {CoravelCullBack, true, false}, {CoravelCullFront, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        for (bool isFront : {true, false}) {
            ASSERT_EQ(ops->EndScene(device), 1);
            ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
            ASSERT_EQ(ops->BeginScene(device), 1);
            Set(CoravelStateCull, c.cull);
            ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, isFront ? front : back), 1);
            // Pixel (1, 1) lies inside the triangle for both windings, so whether it is black
            // depends on culling alone.
            EXPECT_EQ(Pixel(1, 1) != 0, isFront ? c.frontDrawn : c.backDrawn);
        }
    }
}

// A triangle off the pixel grid (no centre on an edge) against the centres
// the test finds inside by the signs of the three edge products.
TEST_F(CoravelModel, TriangleCoversTheCentresInsideIt) {
    const GLemuVertex t[] = {V(1.25f, 0.75f), V(3.5f, 13.25f), V(14.75f, 6.5f)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 1);
    // The cross product of the edge from a to b with the vector from a to the point. Its sign
    // tells on which side of the edge the point lies.
    auto side = [](const GLemuVertex& a, const GLemuVertex& b, double x, double y) {
        return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    };
    int covered = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            // Pixel centres are at whole coordinates, so x and y go in without adding a half.
            double s0 = side(t[0], t[1], x, y), s1 = side(t[1], t[2], x, y), s2 = side(t[2], t[0], x, y);
            // Accepting three positive or three negative signs makes the check independent of the
            // winding.
            bool inside = (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
            covered += inside;
            ASSERT_EQ(Pixel(x, y), inside ? 0x010101u : 0u) << x << "," << y;
        }
    // The triangle's area is about 78 pixels, so this shows that the comparison above saw a good
    // number of covered pixels.
    EXPECT_GT(covered, 40);
}

// Smooth colour is linear in screen space: red 0 to 240 across, blue 0 to 80 down.
TEST_F(CoravelModel, SmoothShadingInterpolatesColourAcrossTheSquare) {
    // 0xF0 is 240 and 0x50 is 80, so over 8 pixels red grows by 30 per column and blue by 10 per
    // row. Pixel (3, 2) is red 90 and blue 20, or 0x5A0014.
    const uint32_t tl = 0xFF000000u, tr = 0xFFF00000u, bl = 0xFF000050u, br = 0xFFF00050u;
    const GLemuVertex strip[] = {V(0, 0, tl), V(0, 8, bl), V(8, 0, tr), V(8, 8, br)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, strip), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(Pixel(x, y), uint32_t(30 * x) << 16 | uint32_t(10 * y)) << x << "," << y;
}

// Flat shading takes each triangle's first vertex; the diagonal x + y = 8 is
// the left edge of the second triangle, so it takes that triangle's colour.
TEST_F(CoravelModel, FlatShadingTakesTheFirstVertexOfEachTriangle) {
    Set(CoravelStateShading, CoravelShadeFlat);
    // Each triangle's first colour, 0x112233 and 0xAABBCC, occurs at no other vertex, so a colour
    // taken from the wrong corner or blended would show.
    const GLemuVertex list[] = {V(0, 0, 0xFF112233u), V(0, 8, 0xFF445566u), V(8, 0, 0xFF778899u),
                                V(8, 0, 0xFFAABBCCu), V(0, 8, 0xFF445566u), V(8, 8, 0xFFDDEEFFu)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 6, list), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(Pixel(x, y), x + y < 8 ? 0x112233u : 0xAABBCCu) << x << "," << y;
}

// Depth goes 0 at the left to 1 at the right; a square at depth 0.5 drawn
// with the function less shows only where the stored depth is above 0.5.
TEST_F(CoravelModel, DepthTestKeepsTheNearerSurface) {
    // Function 1 is less, as the device starts out; 7, used further down, lets everything pass.
    Set(CoravelStateDepthTest, 1);
    Set(CoravelStateDepthFunc, 1);
    const GLemuVertex ramp[] = {V(0, 0, 0xFFFF0000u, 0), V(0, 8, 0xFFFF0000u, 0), V(8, 0, 0xFFFF0000u, 1),
                                V(8, 8, 0xFFFF0000u, 1)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, ramp), 1);
    const GLemuVertex flat[] = {V(0, 0, 0xFF00FF00u), V(0, 8, 0xFF00FF00u), V(8, 0, 0xFF00FF00u),
                                V(8, 8, 0xFF00FF00u)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, flat), 1);
    // Takes the depths after both squares. The ramp stored x / 8 in column x, and the second
    // square replaced it with 0.5 where it passed.
    std::vector<float> depth = platform::CoravelDepthBuffer();
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        // Column 4 holds exactly 0.5, and 0.5 is not less than 0.5, so the ramp stays visible
        // there and the green begins at column 5.
        EXPECT_EQ(Pixel(x, 3), x > 4 ? 0x00FF00u : 0xFF0000u);
        EXPECT_EQ(depth[3 * Size + x], x > 4 ? 0.5f : x / 8.0f);
    }
    // Writes off: the test still applies, the stored depth stays.
    Set(CoravelStateDepthWrite, 0);
    Set(CoravelStateDepthFunc, 7);
    const GLemuVertex far[] = {V(0, 0, 0xFF0000FFu, 1), V(0, 8, 0xFF0000FFu, 1), V(8, 0, 0xFF0000FFu, 1)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, far), 1);
    // The blue triangle at depth 1 is drawn over the ramp because the function lets it pass, yet
    // the 1/8 stored at column 1 must survive.
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(platform::CoravelDepthBuffer()[1 * Size + 1], 1 / 8.0f);
}

TEST_F(CoravelModel, AlphaTestAndBlendingFollowTheStates) {
    // States are given by number: 18 and 19 are the source and destination blend factors, 20 the
    // alpha function, 21 the alpha test switch and 22 its reference value.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> states;
        uint32_t color;
        uint32_t expected;  // over a background of 0x204060
    } cases[] = {
        {"greater 128 refuses 128", {{21, 1}, {20, 4}, {22, 128}}, 0x80FF0000u, 0x204060u},
        {"greater 128 passes 129", {{21, 1}, {20, 4}, {22, 128}}, 0x81FF0000u, 0xFF0000u},
        {"never", {{21, 1}, {20, 0}}, 0xFFFF0000u, 0x204060u},
        {"alpha test off", {{21, 0}, {20, 0}}, 0xFFFF0000u, 0xFF0000u},
        // 255 x 128/255 + 0x20 x 127/255 = 128 + 15.94; 0x40 x 127/255 = 31.87; 0x60 x 127/255 = 47.81
        {"source alpha over", {{18, 4}, {19, 5}}, 0x80FF0000u, 0x902030u},
        {"one one saturates", {{18, 1}, {19, 1}}, 0xFFF0F0F0u, 0xFFFFFFu},
        {"zero source colour", {{18, 0}, {19, 2}}, 0xFF808080u, 0x102030u},
        {"dst colour one minus src colour", {{18, 2}, {19, 3}}, 0xFF000000u, 0x204060u},
    };
    // Three different channel values let the expected colours show an error in a single channel.
    // In the zero source colour case 0x20 x 128/255 is 16.06, giving 0x10, and the one one case
    // clamps 0xF0 + 0x20 to 0xFF.
    const GLemuVertex background[] = {V(0, 0, 0xFF204060u), V(0, 8, 0xFF204060u), V(8, 0, 0xFF204060u)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ops->EndScene(device), 1);
        ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
        ASSERT_EQ(ops->BeginScene(device), 1);
        // Puts back plain overwriting with the alpha test off, so that the last case's states do
        // not affect the background. The reference value may stay, since nothing reads it while
        // the test is off.
        for (uint32_t n : {18u, 19u, 20u, 21u}) Set(n, n == 18 ? 1 : n == 20 ? 7 : 0);
        ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, background), 1);
        // Applied after the background is drawn, so the case's states affect the second triangle
        // only.
        for (auto [n, v] : c.states) Set(n, v);
        const GLemuVertex t[] = {V(0, 0, c.color), V(0, 8, c.color), V(8, 0, c.color)};
        ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 1);
        EXPECT_EQ(Pixel(1, 1), c.expected);
    }
}

TEST_F(CoravelModel, ViewportStatesLimitDrawing) {
    // Right and bottom name the last pixel drawn, not the one after it: columns 2 to 5 and rows 3
    // to 4 make 4 x 2 = 8 pixels.
    Set(CoravelStateViewLeft, 2);
    Set(CoravelStateViewTop, 3);
    Set(CoravelStateViewRight, 5);
    Set(CoravelStateViewBottom, 4);
    // The long edge is the line x + y = 200, far outside the buffer, so only the view limits can
    // leave pixels black.
    const GLemuVertex all[] = {V(-100, -100), V(-100, 300), V(300, -100)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, all), 1);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            ASSERT_EQ(Pixel(x, y), (x >= 2 && x <= 5 && y >= 3 && y <= 4) ? 0x010101u : 0u) << x << "," << y;
}

// Huge but finite coordinates are drawn without overflowing any conversion.
TEST_F(CoravelModel, HugeCoordinatesCoverTheBuffer) {
    // 1e30 is far beyond the range of a 32-bit integer but is finite, so the call must be
    // accepted, unlike the NaN and infinite values in MisuseIsRefusedWithoutEffect.
    const GLemuVertex huge[] = {V(-1e30f, -1e30f), V(-1e30f, 3e30f), V(3e30f, -1e30f)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, huge), 1);
    for (uint32_t p : platform::CoravelBackBuffer()) ASSERT_EQ(p, 0x010101u);
}

// Lists draw count / 3 triangles; strips and fans need three vertices.
TEST_F(CoravelModel, PartialPrimitivesDrawWhatIsWhole) {
    // Seven vertices make 7 / 3 = 2 triangles. Pixel (7, 7) is in the second one, and the seventh
    // vertex at (15, 15) is dropped.
    const GLemuVertex seven[] = {TL, BL, TR, TR, BL, BR, V(15, 15)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 7, seven), 1);
    EXPECT_EQ(Pixel(7, 7), 0x010101u);
    EXPECT_EQ(Pixel(15, 15), 0u);
    // Too few vertices count as success with nothing to draw. With a count of 0 even a null
    // pointer is accepted, while a count of 3 with null is refused in the next test.
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 2, seven), 1);
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleFan, 0, nullptr), 1);
}

TEST_F(CoravelModel, MisuseIsRefusedWithoutEffect) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const GLemuVertex good[] = {TL, BL, TR};
    // Each array is a good triangle with one bad field, in a different vertex each time, so
    // checking only the first vertex would not be enough.
    GLemuVertex badX[] = {TL, BL, TR}, badRhw[] = {TL, BL, TR}, badZ[] = {TL, BL, TR};
    badX[1].x = nan;
    badRhw[2].rhw = inf;
    badZ[0].z = -inf;
    // The call passes no vertex count and the array has three entries, so index 16384 has to be
    // refused by its value, before any vertex is fetched with it.
    const uint16_t far[] = {0, 1, 16384};
    const uint16_t nearIdx[] = {0, 1, 2};
    uint32_t handle = 0;
    // Each case ends with the call that must be refused, so the newest log entry belongs to it
    // even when it needs a successful call first.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    } cases[] = {
        {"nan x", [&] { return ops->DrawPrimitive(device, CoravelTriangleList, 3, badX); }},
        {"infinite 1/w", [&] { return ops->DrawPrimitive(device, CoravelTriangleList, 3, badRhw); }},
        {"infinite z indexed", [&] { return ops->DrawIndexedPrimitive(device, CoravelTriangleList, 3, nearIdx, badZ); }},
        {"index out of range", [&] { return ops->DrawIndexedPrimitive(device, CoravelTriangleList, 3, far, good); }},
        {"unknown type", [&] { return ops->DrawPrimitive(device, 0x10003, 3, good); }},
        {"negative count", [&] { return ops->DrawPrimitive(device, CoravelTriangleList, -3, good); }},
        {"null vertices", [&] { return ops->DrawPrimitive(device, CoravelTriangleList, 3, nullptr); }},
        {"null indices", [&] { return ops->DrawIndexedPrimitive(device, CoravelTriangleList, 3, nullptr, good); }},
        {"begin inside a scene", [&] { return ops->BeginScene(device); }},
        {"clear inside a scene", [&] { return ops->Clear(device, CoravelClearColor); }},
        {"flip inside a scene", [&] { return ops->Flip(device); }},
        {"state 64", [&] { return ops->SetState(device, 64, 0); }},
        {"cull value 5", [&] { return ops->SetState(device, CoravelStateCull, 5); }},
        {"depth function 8", [&] { return ops->SetState(device, CoravelStateDepthFunc, 8); }},
        {"blend code 6", [&] { return ops->SetState(device, CoravelStateSourceBlend, 6); }},
        {"unknown texture state", [&] { return ops->SetState(device, CoravelStateTexture, 77); }},
        {"unknown palette", [&] { return ops->FreePalette(device, 77); }},
        {"palette entries beyond", [&] {
             // The palette has entries 0 to 3. Three words from entry 2 would reach entry 4, one
             // past the end.
             uint32_t pal = 0, words[4] = {};
             ops->CreatePalette(device, 1, 4, &pal);
             return ops->LoadPalette(device, pal, 2, 3, words);
         }},
        {"unknown texture", [&] { return ops->FreeTexture(device, 77); }},
        {"texture of unknown kind", [&] { return ops->CreateTexture(device, 0, 4, 4, 4, 1, 0x33, nullptr, &handle); }},
        {"reserved slot", [&] { return ops->reserved31(device); }},
        {"unknown device", [&] {
             // It carries the right table but was not made by crvOpen, so the model must recognise
             // devices by address, not by their table.
             CoravelDevice stranger{ops};
             return ops->SetState(&stranger, CoravelStateCull, CoravelCullBack);
         }},
        {"second open", [&] { return ops->OpenWindowed(device, nullptr, 0, 0, 8, 8); }},
        {"null gamma request", [&] { return ops->SetGamma(device, nullptr); }},
    };
    // The same checks follow every refusal: result 0, a logged reason, unchanged cull and depth
    // states, the scene still open and an untouched buffer. A call that refused but had already
    // done part of its work would fail one of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LastCall().result, 0);
        EXPECT_NE(LastCall().refusal, "");
        EXPECT_EQ(platform::CoravelState(CoravelStateCull), uint32_t(CoravelCullNone));
        EXPECT_EQ(platform::CoravelState(CoravelStateDepthFunc), 1u);
        EXPECT_TRUE(platform::CoravelView().inScene);
        for (uint32_t p : platform::CoravelBackBuffer()) ASSERT_EQ(p, 0u);
    }
    EXPECT_EQ(ops->ReportError(device), 1);
}

TEST_F(CoravelModel, SceneBracketsAreChecked) {
    // Closes the scene that the fixture opened. After that both a draw and another EndScene are
    // refused.
    ASSERT_EQ(ops->EndScene(device), 1);
    const GLemuVertex t[] = {TL, BL, TR};
    EXPECT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 0);
    EXPECT_EQ(LastCall().refusal, "outside a scene");
    EXPECT_EQ(ops->EndScene(device), 0);
    for (uint32_t p : platform::CoravelBackBuffer()) ASSERT_EQ(p, 0u);
}

TEST(CoravelDevice, OpenAndCloseAgainstTheLog) {
    // The log is shared between tests. It is emptied before crvOpen so that the first expected
    // entry is that call.
    platform::ClearCoravelCalls();
    CoravelDevice* device = nullptr;
    ASSERT_EQ(crvOpen(0, &device), 0);
    const CoravelOps* ops = device->ops;
    EXPECT_EQ(platform::CoravelLastDevice(), device);
    // crvOpen only makes the device. It counts as opened once OpenWindowed or OpenFullScreen
    // succeeds, and creating buffers before then is refused.
    EXPECT_FALSE(platform::CoravelView().opened);
    EXPECT_EQ(ops->CreateBuffers(device, CoravelBuffersDouble), 0);  // not open yet
    // An invented handle that is easy to find in the logged arguments.
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    ASSERT_EQ(ops->OpenWindowed(device, window, 0, 0, 320, 200), 1);
    ASSERT_EQ(ops->CreateBuffers(device, CoravelBuffersTriple), 1);
    ASSERT_EQ(ops->ConfigureBuffers(device, 1), 1);
    ASSERT_EQ(ops->SetState(device, CoravelStateDepthTest, 1), 1);
    platform::CoravelDeviceView view = platform::CoravelView();
    EXPECT_TRUE(view.opened && !view.fullScreen && !view.closed);
    EXPECT_EQ(view.width, 320);
    EXPECT_EQ(view.height, 200);
    EXPECT_EQ(view.buffers, 3);
    EXPECT_EQ(platform::CoravelPresentedImage().size(), 320u * 200u);
    ASSERT_EQ(ops->Close(device), 1);
    EXPECT_TRUE(platform::CoravelView().closed);
    // A closed device refuses further calls, a second Close included, and these refusals are
    // logged like the others.
    EXPECT_EQ(ops->BeginScene(device), 0);
    EXPECT_EQ(ops->Close(device), 0);
    // The slot is the function's place in the operation table, or -1 for crvOpen, which is not in
    // it. The arguments are logged as 32-bit words without the device pointer.
    struct Expected {
        int slot;
        const char* name;
        std::vector<uint32_t> args;
        int32_t result;
    } expected[] = {
        {-1, "crvOpen", {0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&device))}, 0},
        {7, "CreateBuffers", {19}, 0},
        {2, "OpenWindowed", {0x1234, 0, 0, 320, 200}, 1},
        {7, "CreateBuffers", {23}, 1},
        {8, "ConfigureBuffers", {1}, 1},
        {33, "SetState", {39, 1}, 1},
        {0, "Close", {}, 1},
        {27, "BeginScene", {}, 0},
        {0, "Close", {}, 0},
    };
    const auto& calls = platform::CoravelCalls();
    // This must hold before the loop indexes expected by the log's length. It also shows that
    // reading the view or the image adds no entries.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].slot, expected[i].slot);
        EXPECT_EQ(calls[i].name, expected[i].name);
        EXPECT_EQ(calls[i].args, expected[i].args);
        EXPECT_EQ(calls[i].result, expected[i].result);
    }
    // Entry 7 is the BeginScene after the close, counting crvOpen as entry 0.
    EXPECT_EQ(calls[7].refusal, "device closed");
    // A later open makes a fresh device.
    CoravelDevice* again = nullptr;
    ASSERT_EQ(crvOpen(0, &again), 0);
    // The first device has been closed, but its address is not handed out again, so an old pointer
    // cannot pass for the new device.
    EXPECT_NE(again, device);
    EXPECT_EQ(again->ops->OpenWindowed(again, window, 0, 0, 64, 64), 1);
}

// Two groups of four mode numbers give the same four sizes: 1, 3, 4, 9 and 6, 8, 10, 15. The other
// numbers tried, 0, 2, 5 and 16, are refused.
TEST(CoravelDevice, FullScreenModes) {
    struct Case {
        int32_t mode, width, height;
        bool accepted;
    } cases[] = {{1, 512, 384, true},  {3, 640, 480, true},   {4, 800, 600, true},   {9, 1024, 768, true},
                 {6, 512, 384, true},  {8, 640, 480, true},   {10, 800, 600, true},  {15, 1024, 768, true},
                 {0, 0, 0, false},     {2, 0, 0, false},      {5, 0, 0, false},      {16, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CoravelDevice* device = nullptr;
        ASSERT_EQ(crvOpen(0, &device), 0);
        EXPECT_EQ(device->ops->OpenFullScreen(device, nullptr, c.mode), c.accepted ? 1 : 0);
        // The view describes the device made last, so a refused mode must show as not opened even
        // right after an accepted one.
        platform::CoravelDeviceView view = platform::CoravelView();
        EXPECT_EQ(view.opened, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(view.fullScreen);
            EXPECT_EQ(view.width, c.width);
            EXPECT_EQ(view.height, c.height);
        }
    }
}

TEST(CoravelDevice, DefaultStatesAndTheHostileSwitch) {
    // Each row gives a state's starting value with the switch off and on. In the usual view the
    // last column is 32 - 1 = 31 and the last row 24 - 1 = 23; the hostile left of 1 and right of
    // 0 enclose no column. A program that relies on defaults therefore draws wrongly or not at
    // all.
    struct Case {
        uint32_t number, usual, hostile;
    } cases[] = {{CoravelStateDepthTest, 0, 1}, {CoravelStateDepthFunc, 1, 0},  {CoravelStateDepthWrite, 1, 0},
                 {CoravelStateAlphaTest, 0, 1}, {CoravelStateAlphaFunc, 7, 0},  {CoravelStateCull, 4, 12},
                 {CoravelStateShading, 16, 32}, {CoravelStateSourceBlend, 1, 2}, {CoravelStateDestBlend, 0, 2},
                 {CoravelStateTexturing, 0, 1}, {CoravelStateViewLeft, 0, 1},   {CoravelStateViewRight, 31, 0},
                 {CoravelStateViewBottom, 23, 23}};
    for (bool hostile : {false, true}) {
        // Set before the device is made, because the starting values belong to the new device.
        platform::SetCoravelHostileDefaults(hostile);
        CoravelDevice* device = nullptr;
        ASSERT_EQ(crvOpen(0, &device), 0);
        ASSERT_EQ(device->ops->OpenWindowed(device, nullptr, 0, 0, 32, 24), 1);
        for (const Case& c : cases) EXPECT_EQ(platform::CoravelState(c.number), hostile ? c.hostile : c.usual) << c.number;
        // A value that has been set holds with either kind of default. State 63 keeps all 32 bits
        // and is the highest number accepted, since 64 is refused in the misuse test.
        ASSERT_EQ(device->ops->SetState(device, CoravelStateAlphaRef, 200), 1);
        EXPECT_EQ(platform::CoravelState(CoravelStateAlphaRef), 200u);
        ASSERT_EQ(device->ops->SetState(device, 63, 0xDEADBEEF), 1);
        EXPECT_EQ(platform::CoravelState(63), 0xDEADBEEFu);
        ASSERT_EQ(device->ops->CreateBuffers(device, CoravelBuffersDouble), 1);
        ASSERT_EQ(device->ops->Clear(device, CoravelClearColor), 1);
        // With the hostile switch the first pixel is still magenta after a clear made under the
        // default states; usually it is black.
        EXPECT_EQ(platform::CoravelBackBuffer()[0], hostile ? 0xFF00FFu : 0u);
    }
}

TEST_F(CoravelModel, FlipKeepsThePresentedImage) {
    const GLemuVertex t[] = {V(0, 0, 0xFF123456u), V(0, 8, 0xFF123456u), V(8, 0, 0xFF123456u)};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 1);
    // A drawn triangle reaches the presented image only through Flip. The index Size + 1 is pixel
    // (1, 1).
    EXPECT_EQ(platform::CoravelPresentedImage()[Size + 1], 0u);
    ASSERT_EQ(ops->EndScene(device), 1);
    ASSERT_EQ(ops->Flip(device), 1);
    // Clears the back buffer only, so the presented image has to be a separate copy taken at the
    // flip.
    ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
    EXPECT_EQ(platform::CoravelPresentedImage()[Size + 1], 0x123456u);
    EXPECT_EQ(Pixel(1, 1), 0u);
    EXPECT_EQ(platform::CoravelView().flips, 1u);
}

TEST_F(CoravelModel, InjectedFailuresHitTheNthCallOnly) {
    ASSERT_EQ(ops->EndScene(device), 1);
    // Arms slot 9, Flip, to fail on its second call from here. The calls before and after it
    // succeed.
    platform::SetCoravelFailure(9, 2);
    EXPECT_EQ(ops->Flip(device), 1);
    EXPECT_EQ(ops->Flip(device), 0);
    EXPECT_EQ(LastCall().refusal, "injected failure");
    EXPECT_EQ(ops->Flip(device), 1);
    // Three calls were made, but the failed one does not count as a flip.
    EXPECT_EQ(platform::CoravelView().flips, 2u);
    // Slot 33 is SetState and 1 means the very next call. The failed call must leave the state's
    // old value in place.
    platform::SetCoravelFailure(33, 1);
    EXPECT_EQ(ops->SetState(device, CoravelStateCull, CoravelCullBack), 0);
    EXPECT_EQ(platform::CoravelState(CoravelStateCull), uint32_t(CoravelCullNone));
    platform::SetCoravelOpenResult(5);
    CoravelDevice* other = nullptr;
    // Any result but 0 is a failure to open: the caller's pointer stays null and the earlier
    // device remains the last one made.
    EXPECT_EQ(crvOpen(0, &other), 5);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(platform::CoravelLastDevice(), device);
    // A forced result stays in force until it is set back, unlike the failures above, which fire
    // once.
    platform::SetCoravelOpenResult(0);
    EXPECT_EQ(crvOpen(0, &other), 0);
    EXPECT_NE(other, nullptr);
}

TEST_F(CoravelModel, GammaRamps) {
    std::vector<uint32_t> ramp = platform::CoravelGammaRamp();
    // The starting ramp is the identity, with every channel of entry i equal to i.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(ramp[i], i * 0x010101u);
    // With both pointers null the ramp is built from the three exponents for red, green and blue,
    // each applied as 1 / gamma. Entry 64 gets red 255 x sqrt(64 / 255) = 128, green 64 and blue
    // 64 x 64 / 255 = 16, so it is 0x804010.
    GammaRequest build{nullptr, nullptr, 2.0f, 1.0f, 0.5f};
    ASSERT_EQ(ops->SetGamma(device, &build), 1);
    ramp = platform::CoravelGammaRamp();
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t red = static_cast<uint32_t>(std::lround(255 * std::sqrt(i / 255.0)));
        uint32_t blue = static_cast<uint32_t>(std::lround(255 * (i / 255.0) * (i / 255.0)));
        ASSERT_EQ(ramp[i], red << 16 | i << 8 | blue) << i;
    }
    // Fill reads the ramp in force before a load replaces it.
    std::vector<uint32_t> load(256, 0x0A0B0C), saved(256, 0);
    // The first pointer is the ramp to load and the second receives the old one. If the load came
    // first, saved would hold the new values.
    GammaRequest exchange{load.data(), saved.data(), 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(ops->SetGamma(device, &exchange), 1);
    EXPECT_EQ(saved, ramp);
    EXPECT_EQ(platform::CoravelGammaRamp(), load);
    // A gamma of 0 has no reciprocal. One bad channel refuses the whole request and leaves the
    // ramp as it was.
    GammaRequest bad{nullptr, nullptr, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(ops->SetGamma(device, &bad), 0);
    EXPECT_EQ(platform::CoravelGammaRamp(), load);
    // The ramp belongs to the display: closing leaves it.
    ASSERT_EQ(ops->Close(device), 1);
    EXPECT_EQ(platform::CoravelGammaRamp(), load);
}

TEST_F(CoravelModel, TextureMemoryBudget) {
    // Exactly enough for the two textures that follow, so even a single byte more must be refused.
    platform::SetCoravelTextureMemory(1364 + 256);
    uint32_t mipmapped = 0, small = 0, refused = 0;
    // 16 x 16 at 4 bytes with five levels: 1024 + 256 + 64 + 16 + 4 bytes.
    ASSERT_EQ(ops->CreateTexture(device, 0, 16, 64, 16, 5, CoravelTexel32, nullptr, &mipmapped), 1);
    EXPECT_EQ(platform::CoravelTextureMemoryUsed(), 1364u);
    // 16 x 16 texels of one byte are 256 bytes and fill the budget: 1364 + 256 = 1620.
    ASSERT_EQ(ops->CreateTexture(device, 0, 16, 16, 16, 1, CoravelTexel8, nullptr, &small), 1);
    EXPECT_EQ(ops->CreateTexture(device, 0, 1, 1, 1, 1, CoravelTexel8, nullptr, &refused), 0);
    EXPECT_EQ(LastCall().refusal, "out of texture memory");
    ASSERT_EQ(ops->FreeTexture(device, small), 1);
    EXPECT_EQ(platform::CoravelTextureMemoryUsed(), 1364u);
    // The 256 bytes just freed make room, so this time the handle named refused is valid. The copy
    // below is then turned down for unequal textures, not for an unknown handle.
    EXPECT_EQ(ops->CreateTexture(device, 0, 1, 1, 1, 1, CoravelTexel8, nullptr, &refused), 1);
    // Loads stay inside their level; copies need equal textures.
    uint32_t texels[16] = {};
    // Level 2 of a 16 x 16 texture is 4 x 4, and this load fills it exactly. Starting at column 1
    // would end at 5, past the edge, and level 5 does not exist because the five levels are 0 to
    // 4.
    EXPECT_EQ(ops->LoadTexture(device, mipmapped, CoravelTexel32, 0, 0, 4, 16, 4, 2, 1, texels), 1);
    EXPECT_EQ(ops->LoadTexture(device, mipmapped, CoravelTexel32, 1, 0, 4, 16, 4, 2, 1, texels), 0);
    EXPECT_EQ(ops->LoadTexture(device, mipmapped, CoravelTexel32, 0, 0, 4, 16, 4, 5, 1, texels), 0);
    EXPECT_EQ(ops->CopyTexture(device, mipmapped, refused), 0);
}

// Compares addresses, so a program that finds the entry point by name at run time gets the same
// function the tests call directly.
TEST(CoravelDevice, TheLoaderFindsTheLibraryUnderItsWindowsName) {
    HMODULE module = LoadLibraryA(CORAVEL_LIBRARY_NAME);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, CORAVEL_OPEN_NAME)), reinterpret_cast<void*>(&crvOpen));
}

}  // namespace

namespace {

// Textures sampled across the square (s and t from 0 to 1); the row y = 1
// of the result, pixel centres at s = x / 8.
TEST_F(CoravelModel, TexturesAreSampledAndCombinedAsTheStatesSay) {
    uint32_t palette = 0;
    ASSERT_EQ(ops->CreatePalette(device, 1, 256, &palette), 1);
    // All entries start as opaque black, so an index other than 3 or 7 would show up as a black
    // pixel.
    std::vector<uint32_t> words(256, 0xFF000000u);
    words[3] = 0xFF0A0B0Cu;
    words[7] = 0xFF708090u;
    ASSERT_EQ(ops->LoadPalette(device, palette, 0, 256, words.data()), 1);
    // Each case is a texture one row high. With nearest sampling, s = x / 8 over two texels
    // selects texel 0 for x from 0 to 3 and texel 1 from 4 to 7. In the bilinear case x = 0 lies
    // midway between texel 1, repeated on the left, and texel 0, so it reads (0 + 200) / 2 = 100,
    // or 0x64.
    struct Case {
        const char* name;
        uint32_t format, kind;
        int32_t width, bytesPerTexel;
        std::vector<uint8_t> texels;
        uint32_t blendWord, textureAlpha, filter, vertexColor;
        uint32_t expected[8];
    } cases[] = {
        // Bytes red, green, blue, alpha; the left half samples texel 0, the right texel 1.
        {"replace nearest", 5, CoravelTexel32, 2, 4, {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF}, 0, 1, 0,
         0xFF000000u, {0x102030, 0x102030, 0x102030, 0x102030, 0x405060, 0x405060, 0x405060, 0x405060}},
        {"modulate", 2, CoravelTexel32, 2, 4, {0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00}, 0x0C000000u, 0, 0,
         0xFF80FF40u, {0x800040, 0x800040, 0x800040, 0x800040, 0x00FF40, 0x00FF40, 0x00FF40, 0x00FF40}},
        // Decal: the vertex colour where the texel's alpha is 0, the texel's where it is 255.
        {"decal by texel alpha", 5, CoravelTexel32, 2, 4, {0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0xFF},
         0x08000000u, 1, 0, 0xFF808080u,
         {0x808080, 0x808080, 0x808080, 0x808080, 0x445566, 0x445566, 0x445566, 0x445566}},
        {"luminance", 4, CoravelTexel8, 2, 1, {0x00, 0x99}, 0, 1, 0, 0xFF000000u,
         {0, 0, 0, 0, 0x999999, 0x999999, 0x999999, 0x999999}},
        {"palette indices", 1, CoravelTexelIndex8, 2, 1, {3, 7}, 0, 1, 0, 0xFF000000u,
         {0x0A0B0C, 0x0A0B0C, 0x0A0B0C, 0x0A0B0C, 0x708090, 0x708090, 0x708090, 0x708090}},
        // 16-bit sprite texels: alpha, red, green, blue in four bits each.
        {"sprite", 5, CoravelTexelSprite, 2, 2, {0xFF, 0xF0, 0x5A, 0xF1}, 0, 1, 0, 0xFF000000u,
         {0x00FFFF, 0x00FFFF, 0x00FFFF, 0x00FFFF, 0x1155AA, 0x1155AA, 0x1155AA, 0x1155AA}},
        // Colour blocks: colour0 red, colour1 blue, texel 0 index 2 and texel 1 index 3.
        {"qarn four colours", 0, CoravelTexelQarn, 2, 1, {0x00, 0xF8, 0x1F, 0x00, 0x0E, 0, 0, 0}, 0, 1, 0,
         0xFF000000u, {0xAA0055, 0xAA0055, 0xAA0055, 0xAA0055, 0x5500AA, 0x5500AA, 0x5500AA, 0x5500AA}},
        {"qarn three colours and transparent", 0, CoravelTexelQarn, 2, 1, {0x1F, 0x00, 0x00, 0xF8, 0x0E, 0, 0, 0},
         0, 1, 0, 0xFF000000u, {0x7F007F, 0x7F007F, 0x7F007F, 0x7F007F, 0, 0, 0, 0}},
        // Linear filtering between texel centres at s = 1/4 and 3/4, repeating across the edges.
        {"bilinear repeats", 2, CoravelTexel32, 2, 4, {0, 0, 0, 0xFF, 200, 200, 200, 0xFF}, 0, 1, 1, 0xFF000000u,
         {0x646464, 0x323232, 0, 0x323232, 0x646464, 0x969696, 0xC8C8C8, 0x969696}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ops->EndScene(device), 1);
        ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
        ASSERT_EQ(ops->BeginScene(device), 1);
        uint32_t texture = 0;
        // The third number is the bytes per row, here the width times the bytes per texel; the two
        // that follow are the height and the number of levels.
        ASSERT_EQ(ops->CreateTexture(device, c.format, c.width, c.width * c.bytesPerTexel, 1, 1, c.kind,
                                     c.texels.data(), &texture),
                  1);
        // Set for every case although only the indexed format looks colours up in it.
        Set(CoravelStatePalette, palette);
        Set(CoravelStateTexture, texture);
        Set(CoravelStateTexturing, 1);
        Set(CoravelStateTextureBlend, c.blendWord);
        Set(CoravelStateTextureAlpha, c.textureAlpha);
        Set(CoravelStateTextureFilter, c.filter);
        GLemuVertex square[] = {V(0, 0, c.vertexColor), V(0, 8, c.vertexColor), V(8, 0, c.vertexColor),
                                V(8, 8, c.vertexColor)};
        // Vertices 2 and 3 are the right corners and get s = 1; vertices 1 and 3 are the bottom
        // corners and get t = 1.
        square[2].s = square[3].s = 1;
        square[1].t = square[3].t = 1;
        ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, square), 1);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, 1), c.expected[x]) << x;
        ASSERT_EQ(ops->FreeTexture(device, texture), 1);
        // Freeing the bound texture also unbinds it, so the state does not keep a handle that no
        // longer exists.
        EXPECT_EQ(platform::CoravelState(CoravelStateTexture), 0u);
    }
}

// Levels halve rounding up: 5 x 3 has levels of 5 x 3, 3 x 2 and 2 x 1, and
// loads must lie inside the level they name.
TEST_F(CoravelModel, LevelsHalveRoundingUpAndLoadsStayInsideTheirLevel) {
    uint32_t texture = 0;
    ASSERT_EQ(ops->CreateTexture(device, 0, 5, 20, 3, 3, CoravelTexel32, nullptr, &texture), 1);
    // The levels hold 5 x 3, 3 x 2 and 2 x 1 texels, in all 23 texels of 4 bytes, or 92 bytes.
    // Rounding down would give 15 + 2 + 1 instead.
    EXPECT_EQ(platform::CoravelTextureMemoryUsed(), (15u + 6u + 2u) * 4u);
    const uint32_t texels[16] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    // A load fits when its start is not negative, its size is not zero, and start plus size stays
    // within the level. On level 1, a 2 x 1 block at (1, 1) ends at (3, 2) and just fits; on level
    // 2, the same block at (1, 0) ends at 3 and does not.
    struct Load {
        int32_t x, y, width, height, level;
        int32_t result;
    } loads[] = {
        {0, 0, 5, 3, 0, 1}, {0, 0, 3, 2, 1, 1}, {1, 1, 2, 1, 1, 1}, {0, 0, 4, 2, 1, 0},
        {0, 0, 3, 3, 1, 0}, {0, 0, 2, 1, 2, 1}, {1, 0, 2, 1, 2, 0}, {0, 1, 1, 1, 2, 0},
        {-1, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0},
    };
    for (const Load& l : loads)
        EXPECT_EQ(ops->LoadTexture(device, texture, CoravelTexel32, l.x, l.y, l.width, 20, l.height, l.level, 1,
                                   texels),
                  l.result)
            << l.x << "," << l.y << " " << l.width << "x" << l.height << " level " << l.level;
    // Level 2 lies behind 15 + 6 texels.
    const platform::CoravelTextureView view = platform::CoravelTexture(texture);
    ASSERT_EQ(view.texels.size(), 92u);
    uint32_t first = 0;
    // The one accepted load into level 2 put the first source texel at its corner. The refused
    // ones aimed at that level must not have disturbed it.
    std::memcpy(&first, &view.texels[21 * 4], 4);
    EXPECT_EQ(first, texels[0]);
    // A Qarn texture of 9 x 9 has levels of 9, 5, 3, 2 and 1 texels a side: 9 + 4 + 1 + 1 + 1 blocks.
    uint32_t blocks = 0;
    // The earlier texture is still allocated, so only the difference belongs to the new one.
    const uint32_t before = platform::CoravelTextureMemoryUsed();
    ASSERT_EQ(ops->CreateTexture(device, 0, 9, 4, 9, 5, CoravelTexelQarn, nullptr, &blocks), 1);
    // Blocks cover 4 x 4 texels, with partial ones counted whole: 9 texels need 3 blocks a side
    // and 5 need 2. The 16 blocks take 8 bytes each, 128 in all.
    EXPECT_EQ(platform::CoravelTextureMemoryUsed() - before, 16u * 8u);
}

// Mipmapped sampling follows the footprint: a 16 x 16 texture whose levels
// have red 250, 200, 100, 50 and 10, drawn over squares of 16, 8, 4 and
// about 5.66 pixels (a footprint of 1, 2, 4 and 2^1.5 texels).
TEST_F(CoravelModel, MipmappedTexturesSampleTheLevelsTheFootprintNames) {
    const uint32_t reds[5] = {250, 200, 100, 50, 10};
    // The levels are packed one after another, largest first, with sides 16, 8, 4, 2 and 1, which
    // is the layout CreateTexture is given. Each level has a single colour, so the red value read
    // back names the level that was used.
    std::vector<uint8_t> texels;
    for (int level = 0, side = 16; level < 5; ++level, side /= 2)
        for (int i = 0; i < side * side; ++i) texels.insert(texels.end(), {uint8_t(reds[level]), 0, 0, 255});
    uint32_t texture = 0;
    ASSERT_EQ(ops->CreateTexture(device, 5, 16, 64, 16, 5, CoravelTexel32, texels.data(), &texture), 1);
    Set(CoravelStateTexture, texture);
    Set(CoravelStateTexturing, 1);
    Set(CoravelStateTextureBlend, 0);
    // The footprint is 16 texels over the side in pixels, and its base-two logarithm is the level:
    // side 8 gives level 1 and red 200. Side 5.66 gives level 1.5, where filter 3 blends 200 and
    // 100 to 150 and filter 1 takes level 2 alone. Switching mipmaps off leaves level 0, red 250.
    struct Case {
        float side;
        uint32_t mipmapOff, filter;
        uint32_t red;
    } cases[] = {
        {16, 0, 1, 250}, {8, 0, 1, 200}, {4, 0, 1, 100}, {8, 1, 1, 250},
        {4, 0, 0, 100},  {4, 0, 3, 100}, {16.0f / std::sqrt(8.0f), 0, 3, 150}, {16.0f / std::sqrt(8.0f), 0, 1, 100},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ops->EndScene(device), 1);
        ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
        ASSERT_EQ(ops->BeginScene(device), 1);
        Set(CoravelStateMipmapOff, c.mipmapOff);
        Set(CoravelStateTextureFilter, c.filter);
        GLemuVertex square[] = {V(0, 0), V(0, c.side), V(c.side, 0), V(c.side, c.side)};
        square[2].s = square[3].s = 1;
        square[1].t = square[3].t = 1;
        ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, square), 1);
        // Pixel (1, 1) is inside even the smallest square, and any pixel inside would do because
        // each level is uniform.
        EXPECT_EQ(Pixel(1, 1), c.red << 16) << c.side << " off " << c.mipmapOff << " filter " << c.filter;
    }
}

// Qarn textures with alpha blocks: the alpha of row 0's four texels decides
// which pass an alpha test of greater than 127.
TEST_F(CoravelModel, QarnAlphaFormsGiveTheirTexelsAlpha) {
    // Colour block: colour0 red, colour1 blue, every index 0.
    const uint8_t color[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    // The code selects how the alpha half is read. A 4-bit alpha is widened by 17, so 8 becomes
    // 136 and 4 becomes 68. Interpolated index 2 is 6/7 of 255, about 219, and index 7 is 1/7,
    // about 36.
    struct Case {
        const char* name;
        uint32_t code;
        uint8_t alpha[8];
        bool passes[4];
    } cases[] = {
        // Row 0's nibbles 0, 15, 8, 4: alphas 0, 255, 136, 68.
        {"explicit", CoravelModelQarnExplicitAlpha, {0xF0, 0x48, 0, 0, 0, 0, 0, 0}, {false, true, true, false}},
        // Alpha0 255 > alpha1 0, eight levels; indices 0, 1, 2, 7: alphas 255, 0, 219, 36.
        {"interpolated", CoravelModelQarnInterpolatedAlpha, {255, 0, 0x88, 0x0E, 0, 0, 0, 0},
         {true, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ops->EndScene(device), 1);
        ASSERT_EQ(ops->Clear(device, CoravelClearColor), 1);
        ASSERT_EQ(ops->BeginScene(device), 1);
        // The alpha half comes first and the colour half second, so a 4 x 4 block takes 16 bytes,
        // twice the size of one without alpha.
        uint8_t block[16];
        std::memcpy(block, c.alpha, 8);
        std::memcpy(block + 8, color, 8);
        uint32_t texture = 0;
        ASSERT_EQ(ops->CreateTexture(device, c.code, 4, 2, 4, 1, CoravelTexelQarn, block, &texture), 1);
        EXPECT_EQ(platform::CoravelTexture(texture).texels.size(), 16u);
        Set(CoravelStateTexture, texture);
        Set(CoravelStateTexturing, 1);
        Set(CoravelStateTextureFilter, 0);
        // The vertices have alpha 255, which would pass the test everywhere, so a refused pixel
        // shows that the texel's alpha is the one being compared.
        Set(CoravelStateTextureBlend, 0x18000000u);
        Set(CoravelStateAlphaTest, 1);
        Set(CoravelStateAlphaFunc, 4);
        Set(CoravelStateAlphaRef, 127);
        // Four pixels across four texels: pixel x samples column x, so row 0 of the picture shows
        // the four alphas in order.
        GLemuVertex square[] = {V(0, 0), V(0, 4), V(4, 0), V(4, 4)};
        square[2].s = square[3].s = 1;
        square[1].t = square[3].t = 1;
        ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, square), 1);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(x, 0), c.passes[x] ? 0xFF0000u : 0u) << x;
        Set(CoravelStateAlphaTest, 0);
        ASSERT_EQ(ops->FreeTexture(device, texture), 1);
    }
}

// A texture made for copying only is never bound; its copy is.
TEST_F(CoravelModel, SourceTexturesAreSampledThroughACopy) {
    // One opaque texel whose colour differs from the vertices' 0x010101, so the pixel tells
    // whether the texture or the vertex colour was used.
    const uint8_t texels[] = {0x12, 0x34, 0x56, 0xFF};
    uint32_t source = 0, copy = 0;
    ASSERT_EQ(ops->CreateTexture(device, CoravelPlacementSource | 2, 1, 4, 1, 1, CoravelTexel32, texels, &source), 1);
    // Called directly because the Set helper expects success.
    EXPECT_EQ(ops->SetState(device, CoravelStateTexture, source), 0);
    ASSERT_EQ(ops->CreateTexture(device, 2, 1, 4, 1, 1, CoravelTexel32, nullptr, &copy), 1);
    // The destination handle comes first. Both textures have the same size, level count and format
    // and differ only in the placement flag, so the copy is accepted and its result can be bound.
    ASSERT_EQ(ops->CopyTexture(device, copy, source), 1);
    Set(CoravelStateTexture, copy);
    Set(CoravelStateTexturing, 1);
    const GLemuVertex t[] = {TL, BL, TR};
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 1);
    EXPECT_EQ(Pixel(1, 1), 0x123456u);
    // Texturing off: the vertex colour again.
    Set(CoravelStateTexturing, 0);
    // The copy is still bound here, so the switch alone must be enough to bring the vertex colour
    // back.
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 1);
    EXPECT_EQ(Pixel(1, 1), 0x010101u);
}


// Coordinates follow 1/w: with 1/w 1 at the left and 1/4 at the right, the
// centre at x samples s = x / (32 - 3x), not x / 8.
TEST_F(CoravelModel, TextureCoordinatesArePerspectiveCorrect) {
    std::vector<uint8_t> texels;
    // Texel i has red 16 x i, so the red of a pixel reveals the column that was sampled.
    for (uint8_t i = 0; i < 8; ++i) texels.insert(texels.end(), {uint8_t(16 * i), 0, 0, 0xFF});
    uint32_t texture = 0;
    ASSERT_EQ(ops->CreateTexture(device, 2, 8, 32, 1, 1, CoravelTexel32, texels.data(), &texture), 1);
    Set(CoravelStateTexture, texture);
    Set(CoravelStateTexturing, 1);
    GLemuVertex square[] = {TL, BL, TR, BR};
    square[2].s = square[3].s = 1;
    // s / w and 1 / w are linear on the screen: at x they are x / 32 and 1 - 3x / 32, and their
    // quotient is x / (32 - 3x).
    square[2].rhw = square[3].rhw = 0.25f;
    ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleStrip, 4, square), 1);
    for (int x = 0; x < 8; ++x) {
        // At x = 4 this is 32 / 20 = 1.6, so column 1 and red 16; interpolating s directly would
        // give column 4 and red 64.
        uint32_t column = static_cast<uint32_t>(8.0 * x / (32 - 3 * x));
        EXPECT_EQ(Pixel(x, 2), (16 * column) << 16) << x;
    }
}


// With the hostile switch a flip leaves magenta behind, so a frame drawn
// without a clear shows it; usually the back buffer keeps what was drawn.
TEST(CoravelDevice, HostileFlipLeavesNoImageBehind) {
    for (bool hostile : {false, true}) {
        SCOPED_TRACE(hostile);
        platform::SetCoravelHostileDefaults(hostile);
        CoravelDevice* device = nullptr;
        ASSERT_EQ(crvOpen(0, &device), 0);
        const CoravelOps* ops = device->ops;
        ASSERT_EQ(ops->OpenWindowed(device, nullptr, 0, 0, Size, Size), 1);
        ASSERT_EQ(ops->CreateBuffers(device, CoravelBuffersDouble), 1);
        // The hostile defaults would cull, test or clip the triangle away, so the states it
        // depends on are set by hand. That makes the drawing the same in both runs and leaves the
        // flip as the only difference.
        for (uint32_t n : {CoravelStateDepthTest, CoravelStateAlphaTest}) ASSERT_EQ(ops->SetState(device, n, 0), 1);
        for (uint32_t n : {CoravelStateViewLeft, CoravelStateViewTop}) ASSERT_EQ(ops->SetState(device, n, 0), 1);
        for (uint32_t n : {CoravelStateViewRight, CoravelStateViewBottom}) ASSERT_EQ(ops->SetState(device, n, Size - 1), 1);
        ASSERT_EQ(ops->SetState(device, CoravelStateCull, CoravelCullNone), 1);
        ASSERT_EQ(ops->SetState(device, CoravelStateSourceBlend, 1), 1);
        ASSERT_EQ(ops->SetState(device, CoravelStateDestBlend, 0), 1);
        ASSERT_EQ(ops->SetState(device, CoravelStateTexturing, 0), 1);
        ASSERT_EQ(ops->BeginScene(device), 1);
        const GLemuVertex t[] = {TL, BL, TR};
        ASSERT_EQ(ops->DrawPrimitive(device, CoravelTriangleList, 3, t), 1);
        ASSERT_EQ(ops->EndScene(device), 1);
        ASSERT_EQ(ops->Flip(device), 1);
        // The presented image is right either way; what differs is the back buffer, checked next.
        EXPECT_EQ(platform::CoravelPresentedImage()[Size + 1], 0x010101u);
        EXPECT_EQ(platform::CoravelBackBuffer()[Size + 1], hostile ? 0xFF00FFu : 0x010101u);
    }
}

}  // namespace
