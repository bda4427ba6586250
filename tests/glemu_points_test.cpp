// The emulation's points on the Coravel model: square quads textured with
// the soft disc, sized by point size and distance within the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glemu/glemu_geometry.h"
#include "glemu_model_window.h"

namespace {

using namespace platform;

const GLenum PointSizeMin = 0x8126, PointSizeMax = 0x8127;

class GLemuPoints : public GLemuModelWindow {
protected:
    void SetUp() override { Open(200, 160); }

    // Clip w of every vertex from the projection's last row.
    void SetW(float w) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, w};
        GLemu_glMatrixMode(GL_PROJECTION);
        GLemu_glLoadMatrixf(m);
        GLemu_glMatrixMode(GL_MODELVIEW);
    }
    // The colour as the device's word: alpha, red, green, blue from the top.
    void Point(float x, float y, float z, uint32_t color = 0xFFFFFFFFu) {
        const GLubyte rgba[4] = {GLubyte(color >> 16), GLubyte(color >> 8), GLubyte(color), GLubyte(color >> 24)};
        GLemu_glColor4ubv(rgba);
        GLemu_glBegin(GL_POINTS);
        GLemu_glVertex3f(x, y, z);
        GLemu_glEnd();
    }
    // The quads handed to the device since the log was cleared.
    std::vector<std::vector<GLemuVertex>> Quads() const {
        std::vector<std::vector<GLemuVertex>> quads;
        for (const CoravelCall& c : CoravelCalls()) {
            EXPECT_EQ(c.refusal, "") << c.name;
            if (c.name != "DrawPrimitive") continue;
            EXPECT_EQ(c.args[0], CoravelSpriteFan);
            EXPECT_EQ(c.args[1], 4u);
            const auto* v = reinterpret_cast<const GLemuVertex*>(uintptr_t(c.args[2]));
            quads.emplace_back(v, v + 4);
        }
        return quads;
    }
};

// Texels by the disc's rule, worked out by hand: d = distance from the
// centre (7.5, 7.5) less 6.5; alpha 1 inside, 1 - d across the edge.
TEST(GLemuSpriteTexels, AWhiteDiscWithFourBitsOfAlphaFadingOverOneTexel) {
    uint16_t texels[256];
    GLemuBuildSpriteTexels(texels);
    struct TexelCase {
        int row, column;
        uint16_t texel;
    } cases[] = {
        {7, 7, 0xFFFF},  // the centre
        {0, 0, 0x0000},  // a corner, 4.1 beyond the edge
        {7, 0, 0x0000},  // d = 1.017: just beyond
        {7, 1, 0xEFFF},  // d = 0.019: alpha 0.981, 14 of 15
        {1, 7, 0xEFFF},
        {3, 2, 0x5FFF},  // d = 0.606: alpha 0.394, 5 of 15
        {2, 2, 0x0000},  // d = 1.278
        {4, 4, 0xFFFF},  // d = -1.55
    };
    for (const TexelCase& c : cases) EXPECT_EQ(texels[c.row * 16 + c.column], c.texel) << c.row << "," << c.column;
    // The disc is symmetric about both middles.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(texels[r * 16 + c], texels[(15 - r) * 16 + c]) << r << "," << c;
            EXPECT_EQ(texels[r * 16 + c], texels[r * 16 + 15 - c]) << r << "," << c;
        }
}

struct SizeCase {
    const char* name;
    float pointSize, w;
    bool setMin, setMax;
    float min, max;
    float size;
};

TEST_F(GLemuPoints, TheQuadIsTheSizeTimesOneOverWTimesTenWithinTheLimits) {
    const SizeCase cases[] = {
        {"within", 1.0f, 2.0f, true, true, 2.0f, 64.0f, 5.0f},
        {"below the minimum", 1.0f, 8.0f, true, true, 2.0f, 64.0f, 2.0f},
        {"a minimum asked below two", 0.1f, 1.0f, true, true, 1.0f, 64.0f, 2.0f},
        {"above the maximum", 10.0f, 1.0f, true, true, 2.0f, 64.0f, 64.0f},
        {"no limits set", 1.0f, 1.0f, false, false, 0.0f, 0.0f, 0.0f},
        {"a minimum above the maximum", 1.0f, 2.0f, true, true, 10.0f, 4.0f, 10.0f},
    };
    for (const SizeCase& c : cases) {
        GLemuState.PointSizeMin = GLemuState.PointSizeMax = 0.0f;
        if (c.setMin) GLemu_glPointParameterfEXT(PointSizeMin, c.min);
        if (c.setMax) GLemu_glPointParameterfEXT(PointSizeMax, c.max);
        GLemu_glPointSize(c.pointSize);
        SetW(c.w);
        ClearCoravelCalls();
        Point(0.0f, 0.0f, 0.0f, 0x80402010u);
        const auto quads = Quads();
        ASSERT_EQ(quads.size(), 1u) << c.name;
        const std::vector<GLemuVertex>& q = quads[0];
        // The viewport covers the window: its centre in pixel-centre units.
        const float cx = width / 2.0f - 0.5f, cy = height / 2.0f - 0.5f, half = c.size / 2;
        const float corners[4][4] = {{cx - half, cy - half, 0, 0},
                                     {cx - half, cy + half, 0, 1},
                                     {cx + half, cy + half, 1, 1},
                                     {cx + half, cy - half, 1, 0}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(q[i].x, corners[i][0]) << c.name << " corner " << i;
            EXPECT_FLOAT_EQ(q[i].y, corners[i][1]) << c.name << " corner " << i;
            EXPECT_EQ(q[i].s, corners[i][2]) << c.name << " corner " << i;
            EXPECT_EQ(q[i].t, corners[i][3]) << c.name << " corner " << i;
            EXPECT_FLOAT_EQ(q[i].z, 0.5f) << c.name;
            EXPECT_FLOAT_EQ(q[i].rhw, 1.0f / c.w) << c.name;
            EXPECT_EQ(q[i].color, 0x80402010u) << c.name;
        }
    }
}

struct SkipCase {
    const char* name;
    float x, y, z;
    bool drawn;
};

TEST_F(GLemuPoints, PointsOutsideTheDepthRangeOrWhoseQuadMissesTheViewportAreSkipped) {
    GLemu_glPointParameterfEXT(PointSizeMax, 20.0f);
    GLemu_glPointSize(2.0f);  // 20 pixels across at w = 1
    GLemu_glViewport(40, 30, 100, 80);
    // One unit of x is 50 pixels and of y 40 pixels: a quad half 10 pixels
    // wide still overlaps up to 0.2 beyond the left and right edges.
    const SkipCase cases[] = {
        {"inside", 0.0f, 0.0f, 0.0f, true},
        {"at the far end of the depth range", 0.0f, 0.0f, 1.0f, true},
        {"beyond it", 0.0f, 0.0f, 1.01f, false},
        {"in front of the near end", 0.0f, 0.0f, -1.01f, false},
        {"in the nearer half, under the initial depth range", 0.0f, 0.0f, -0.5f, true},
        {"overlapping the left edge", -1.15f, 0.0f, 0.0f, true},
        {"missing the left edge", -1.25f, 0.0f, 0.0f, false},
        {"overlapping the right edge", 1.15f, 0.0f, 0.0f, true},
        {"missing the right edge", 1.25f, 0.0f, 0.0f, false},
        {"overlapping the top", 0.0f, 1.2f, 0.0f, true},
        {"missing the bottom", 0.0f, -1.3f, 0.0f, false},
    };
    for (const SkipCase& c : cases) {
        ClearCoravelCalls();
        Point(c.x, c.y, c.z);
        EXPECT_EQ(Quads().size(), c.drawn ? 1u : 0u) << c.name;
    }
    // With texturing on, points draw nothing at all.
    GLemu_glEnable(GL_TEXTURE_2D);
    ClearCoravelCalls();
    Point(0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(Quads().empty());
}

// The sprite's states around the quads, and the states in force again after.
struct RestoreCase {
    const char* name;
    bool cull;
    GLenum face;
    bool blend;
    uint32_t cullAfter, sourceAfter, destAfter;
};

TEST_F(GLemuPoints, SpritesBlendByTheirAlphaAndLeaveCullingAndBlendingAsTheyWere) {
    GLemu_glPointParameterfEXT(PointSizeMax, 16.0f);
    GLemu_glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    const RestoreCase cases[] = {
        {"defaults", false, GL_BACK, false, CoravelCullNone, 1, 0},
        {"back faces culled, blending", true, GL_BACK, true, CoravelCullBack, 4, 1},
        {"front faces culled", true, GL_FRONT, false, CoravelCullFront, 1, 0},
    };
    for (const RestoreCase& c : cases) {
        c.cull ? GLemu_glEnable(GL_CULL_FACE) : GLemu_glDisable(GL_CULL_FACE);
        GLemu_glCullFace(c.face);
        c.blend ? GLemu_glEnable(GL_BLEND) : GLemu_glDisable(GL_BLEND);
        ClearCoravelCalls();
        Point(0.0f, 0.0f, 0.0f);
        // While the quad is drawn: the sprite sampled and modulated, blended
        // by its alpha, nothing culled.
        std::vector<uint32_t> states(64, 0xDEAD);
        bool drawn = false;
        for (const CoravelCall& call : CoravelCalls()) {
            if (call.name == "SetState" && call.args[0] < 64) states[call.args[0]] = call.args[1];
            if (call.name != "DrawPrimitive") continue;
            drawn = true;
            EXPECT_EQ(states[10], 1u) << c.name;
            EXPECT_EQ(states[29], 0x0C000000u) << c.name;
            EXPECT_EQ(states[4], 1u) << c.name;
            EXPECT_EQ(states[5], 1u) << c.name;
            EXPECT_EQ(states[18], 4u) << c.name;
            EXPECT_EQ(states[19], 5u) << c.name;
            EXPECT_EQ(states[50], CoravelCullNone) << c.name;
        }
        EXPECT_TRUE(drawn) << c.name;
        EXPECT_EQ(CoravelState(12), GLemuState.SpriteTexture) << c.name;
        EXPECT_EQ(CoravelState(50), c.cullAfter) << c.name;
        EXPECT_EQ(CoravelState(10), 0u) << c.name;
        EXPECT_EQ(CoravelState(18), c.sourceAfter) << c.name;
        EXPECT_EQ(CoravelState(19), c.destAfter) << c.name;
    }
}

TEST_F(GLemuPoints, ASpriteShowsItsColourInsideTheDiscAndLeavesTheCornersOfItsQuad) {
    ASSERT_NE(GLemuState.SpriteTexture, 0u);
    GLemu_glPointParameterfEXT(PointSizeMin, 32.0f);
    GLemu_glPointParameterfEXT(PointSizeMax, 32.0f);
    Point(0.0f, 0.0f, 0.0f, 0xFF20C040u);
    const std::vector<uint32_t> pixels = CoravelBackBuffer();
    const int cx = width / 2, cy = height / 2;
    auto at = [&](int x, int y) { return pixels[size_t(y) * width + x]; };
    // The middle of the disc: the vertex colour (a white texel, full alpha).
    EXPECT_EQ(at(cx, cy), 0x20C040u);
    EXPECT_EQ(at(cx - 6, cy + 5), 0x20C040u);
    // The quad spans 32 pixels; its corners lie outside the disc.
    EXPECT_EQ(at(cx - 15, cy - 15), 0u);
    EXPECT_EQ(at(cx + 14, cy + 14), 0u);
    // Through the edge the colour fades toward the background.
    const uint32_t edge = at(cx + 14, cy);
    EXPECT_LT((edge >> 8) & 0xFF, 0xC0u);
}

}  // namespace
