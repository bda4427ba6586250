// The emulation's state entries, called through its entry table, against the
// device states they send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "glemu/glemu_frame.h"
#include "glemu_fake_device.h"
#include "include/dispatch_block.h"
#include "include/gl_enums.h"
#include "platform/control.h"

namespace {

using namespace platform;
using fake_device::CallsTo;
using fake_device::StateValue;
using fake_device::The;

// The table's entry in a slot, as the public signature.
#define ENTRY(stem) (reinterpret_cast<decltype(&gl##stem)>(GetGLemuProcTable()->Slots[Slot##stem]))

// Pairs of state number and value. Vectors compare element by element, so a test that checks a
// whole list also fails on an extra state, a repeated one or a changed order.
typedef std::vector<std::pair<uint32_t, uint32_t>> StateList;

// The states sent since the log was last cleared, in order.
StateList SentStates() {
    // State changes are the device calls logged under slot 33, with the state number in A and its
    // value in B. Both are cut to 32 bits so they compare directly with the literals in the tests.
    StateList sent;
    for (const DeviceCall& c : CallsTo(33)) sent.push_back({uint32_t(c.A), uint32_t(c.B)});
    return sent;
}

// Each test gets a fresh fake device, a window and a context. The entries are reached through the
// table, and their effect is read either from the fake device's call log or from the fields of
// GLemuState.
class GLemuStateEntries : public ::testing::Test {
protected:
    void SetUp() override {
        fake_device::Reset();
        window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 20, 20, 320, 240, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
        RECT client;
        GetClientRect(window, &client);
        // GL counts viewport rows from the bottom and the device from the top, so the viewport
        // test needs the real client height, which can be less than the 240 asked for the whole
        // window.
        height = client.bottom;
        ASSERT_EQ(GLemuCreateContext(dc), 1u);
        // Creating the context may itself call the device. Dropping those calls lets a test take
        // an empty log to mean that its own entries sent nothing.
        The().Log.clear();
    }
    // Reads the matrix back through GetFloatv rather than from GLemuState. The sixteen values are
    // in GL's column order, so elements 12 to 14 are the translation.
    void ExpectMatrix(GLenum which, const float (&expected)[16], const char* what) {
        float m[16];
        ENTRY(GetFloatv)(which, m);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << what << " element " << i;
    }

    HWND window = nullptr;
    HDC dc = nullptr;
    int height = 0;
};

struct CapCase {
    GLenum Cap;
    StateList Enable, Disable;
};

// The cases run on one context in order. Culling gives 8 because GL's initial face is the back,
// and blending gives 1 and 0 because the initial factors are one and zero. Disabling blending
// sends that same pair, so both of its lists are equal.
TEST_F(GLemuStateEntries, EnableAndDisableSendTheirDeviceStates) {
    const CapCase cases[] = {
        {GL_CULL_FACE, {{50, 8}}, {{50, 4}}},
        {GL_DEPTH_TEST, {{39, 1}}, {{39, 0}}},
        {GL_ALPHA_TEST, {{21, 1}}, {{21, 0}}},
        {GL_BLEND, {{18, 1}, {19, 0}}, {{18, 1}, {19, 0}}},
        {GL_TEXTURE_2D, {}, {}},
        {GL_FOG, {}, {}},
        {GL_LIGHTING, {}, {}},
    };
    for (const CapCase& c : cases) {
        The().Log.clear();
        // Set by hand so that a reset shows. Only the GL_TEXTURE_2D case may bring it to 0; that
        // capability sends nothing at once and just marks the texture state as unsent.
        GLemuState.TextureStateSent = 1;
        ENTRY(Enable)(c.Cap);
        EXPECT_EQ(SentStates(), c.Enable) << std::hex << c.Cap;
        The().Log.clear();
        ENTRY(Disable)(c.Cap);
        EXPECT_EQ(SentStates(), c.Disable) << std::hex << c.Cap;
        EXPECT_EQ(GLemuState.TextureStateSent, c.Cap == GL_TEXTURE_2D ? 0u : 1u) << std::hex << c.Cap;
    }
}

// A face chosen while culling is off is only remembered: GL_FRONT sends nothing, then Enable sends
// its 12. With culling on, each change goes out at once. GL_FRONT_AND_BACK shares the 12 of
// GL_FRONT, and is tried after GL_BACK's 8 so that the change is visible.
TEST_F(GLemuStateEntries, CullFaceIsSentOnlyWhileCullingIsOn) {
    ENTRY(CullFace)(GL_FRONT);
    EXPECT_TRUE(SentStates().empty());
    ENTRY(Enable)(GL_CULL_FACE);
    EXPECT_EQ(StateValue(50), 12);
    ENTRY(CullFace)(GL_BACK);
    EXPECT_EQ(StateValue(50), 8);
    ENTRY(CullFace)(GL_FRONT_AND_BACK);
    EXPECT_EQ(StateValue(50), 12);
    ENTRY(Disable)(GL_CULL_FACE);
    EXPECT_EQ(StateValue(50), 4);
}

// Factors are stored as device codes, separately for source and destination. They are sent only
// while blending is on, so a call made before Enable must still take effect when Enable comes.
TEST_F(GLemuStateEntries, BlendFactorsWaitForBlendingAndBadFactorsKeepTheirCode) {
    ENTRY(BlendFunc)(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(SentStates().empty());
    ENTRY(Enable)(GL_BLEND);
    EXPECT_EQ(SentStates(), (StateList{{18, 4}, {19, 5}}));
    The().Log.clear();
    // A destination-only factor as source, and a source-only one as destination.
    ENTRY(BlendFunc)(GL_SRC_COLOR, GL_DST_COLOR);
    // Neither factor is valid in its place, so the codes 4 and 5 from the first call stay. The
    // pair is sent again all the same.
    EXPECT_EQ(SentStates(), (StateList{{18, 4}, {19, 5}}));
    The().Log.clear();
    ENTRY(BlendFunc)(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
    // Different GL factors can share a code: here the inverted destination colour as source and
    // the inverted source colour as destination are both 3.
    EXPECT_EQ(SentStates(), (StateList{{18, 3}, {19, 3}}));
    The().Log.clear();
    ENTRY(Disable)(GL_BLEND);
    ENTRY(BlendFunc)(GL_DST_COLOR, GL_SRC_COLOR);
    // This pair comes from Disable alone, which sends 1 and 0 whatever the stored factors are. The
    // BlendFunc after it adds nothing to the list but is stored, and the next Enable sends it as 2
    // and 2.
    EXPECT_EQ(SentStates(), (StateList{{18, 1}, {19, 0}}));
    The().Log.clear();
    ENTRY(Enable)(GL_BLEND);
    EXPECT_EQ(SentStates(), (StateList{{18, 2}, {19, 2}}));
}

// The eight GL functions are consecutive values, and each code is the distance from GL_NEVER.
// GL_LEQUAL, for example, is three above it and gives 3.
struct FunctionCase {
    GLenum Func;
    int64_t Code;  // -1: not sent
};

TEST_F(GLemuStateEntries, CompareFunctionsAndReferences) {
    // The last three entries lie just below the range, just above it and far outside it, so an
    // off-by-one in the range check would show.
    const FunctionCase functions[] = {{GL_NEVER, 0},  {GL_LESS, 1},     {GL_EQUAL, 2},  {GL_LEQUAL, 3},
                                      {GL_GREATER, 4}, {GL_NOTEQUAL, 5}, {GL_GEQUAL, 6}, {GL_ALWAYS, 7},
                                      {GL_NEVER - 1, -1}, {GL_ALWAYS + 1, -1}, {GL_LINE, -1}};
    for (const FunctionCase& f : functions) {
        // Without this, a function that is refused would still show the code of the round before
        // instead of -1.
        The().Log.clear();
        ENTRY(DepthFunc)(f.Func);
        EXPECT_EQ(StateValue(37), f.Code) << std::hex << f.Func;
        ENTRY(AlphaFunc)(f.Func, 0.5f);
        EXPECT_EQ(StateValue(20), f.Code) << std::hex << f.Func;
        // The reference goes out even when the function beside it is refused, since this check
        // holds for the invalid functions too.
        EXPECT_EQ(StateValue(22), 127);  // 127.5 truncated
    }
    // References are clamped to 0..1, multiplied by 255 and truncated: 2.0 becomes 1.0 and gives
    // 255, while 0.1 gives 25.5 and is sent as 25. NaN must come out as 0.
    const std::pair<float, int64_t> references[] = {{2.0f, 255}, {1.0f, 255}, {-0.5f, 0}, {0.1f, 25}, {NAN, 0}};
    for (const auto& [ref, sent] : references) {
        ENTRY(AlphaFunc)(GL_GREATER, ref);
        EXPECT_EQ(StateValue(22), sent) << ref;
    }
}

TEST_F(GLemuStateEntries, DepthMaskAndShading) {
    ENTRY(DepthMask)(GL_FALSE);
    EXPECT_EQ(StateValue(38), 0);
    // A nonzero mask other than GL_TRUE has to reach the device as 1, not as the raw 7.
    ENTRY(DepthMask)(7);
    EXPECT_EQ(StateValue(38), 1);
    ENTRY(ShadeModel)(GL_FLAT);
    EXPECT_EQ(StateValue(27), 32);
    ENTRY(ShadeModel)(GL_SMOOTH);
    EXPECT_EQ(StateValue(27), 16);
    // A mode that is neither flat nor smooth is sent as flat. It follows GL_SMOOTH so that the
    // step from 16 to 32 proves that it was sent.
    ENTRY(ShadeModel)(GL_LINE);
    EXPECT_EQ(StateValue(27), 32);
}

// With a client height of 200, the 50 rows starting 20 above the bottom are device rows 130 to
// 179. The right and bottom edges are the last pixels inside, hence 109 for a left edge of 10 and
// a width of 100.
TEST_F(GLemuStateEntries, ViewportMapsToRowsFromTheTopAndSendsItsInclusiveRectangle) {
    ENTRY(Viewport)(10, 20, 100, 50);
    const int top = height - 20 - 50;
    EXPECT_EQ(SentStates(), (StateList{{45, 10}, {46, uint32_t(top)}, {47, 109}, {48, uint32_t(height - 21)}}));
    // The scales are half the size, and the offsets are the centre less half a pixel: 10 + 50 -
    // 0.5 is 59.5. The Y scale is negative because GL's Y goes up while device rows go down.
    EXPECT_EQ(GLemuState.XScale, 50.0f);
    EXPECT_EQ(GLemuState.XOffset, 59.5f);
    EXPECT_EQ(GLemuState.YScale, -25.0f);
    EXPECT_EQ(GLemuState.YOffset, float(top) + 24.5f);
}

TEST_F(GLemuStateEntries, DepthRangeMapsHalfTheRangeAroundItsMiddle) {
    // OpenGL's initial depth range is 0..1.
    EXPECT_EQ(GLemuState.ZScale, 0.5f);
    EXPECT_EQ(GLemuState.ZOffset, 0.5f);
    ENTRY(DepthRange)(0.2, 0.6);
    // Scale is (far - near) / 2 and offset is (near + far) / 2, so 0.2 and 0.6 give 0.2 and 0.4.
    EXPECT_EQ(GLemuState.ZScale, float(0.2));
    EXPECT_EQ(GLemuState.ZOffset, float(0.4));
    ENTRY(DepthRange)(1.0, 0.0);
    // A reversed range is kept as given: near 1 and far 0 make the scale negative instead of being
    // swapped.
    EXPECT_EQ(GLemuState.ZScale, -0.5f);
    EXPECT_EQ(GLemuState.ZOffset, 0.5f);
    // Outside [0, 1] the range is clamped, as GL's is.
    ENTRY(DepthRange)(-1.0, 2.0);
    EXPECT_EQ(GLemuState.ZScale, 0.5f);
    EXPECT_EQ(GLemuState.ZOffset, 0.5f);
}

// The colour word holds alpha in the top byte, then red, green and blue. Entries with three
// components set alpha to 255. Unlike the alpha reference, components are rounded to nearest with
// ties to even, so 0.5 becomes 128 here but 127 there.
TEST_F(GLemuStateEntries, ColoursAreClampedThenRoundedIntoTheColourWord) {
    ENTRY(Color3f)(1.5f, -0.2f, 0.5f);  // 127.5 rounds to the even 128
    EXPECT_EQ(GLemuState.Color, 0xFFFF0080u);
    ENTRY(Color4f)(1e30f, -1e30f, 0.25f, 0.0f);  // 63.75 rounds to 64
    EXPECT_EQ(GLemuState.Color, 0x00FF0040u);
    // Infinity clamps to 255 and NaN becomes 0. The last two components land on 1 exactly and on
    // the tie at 0.5.
    ENTRY(Color4f)(INFINITY, NAN, 1.0f / 255.0f, 0.5f / 255.0f);  // 0.5 rounds to the even 0
    EXPECT_EQ(GLemuState.Color, 0x00FF0001u);
    const float v[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    ENTRY(Color4fv)(v);
    EXPECT_EQ(GLemuState.Color, 0xFF00FF00u);
    const GLubyte three[3] = {1, 2, 3}, four[4] = {1, 2, 3, 4};
    ENTRY(Color3ubv)(three);
    EXPECT_EQ(GLemuState.Color, 0xFF010203u);
    ENTRY(Color4ubv)(four);
    EXPECT_EQ(GLemuState.Color, 0x04010203u);
    // Setting a colour only changes the stored word; the device is not called.
    EXPECT_TRUE(The().Log.empty());
}

// Each product multiplies the current matrix on the right, so the call made last acts on a vertex
// first. MatrixMode decides which matrix changes, and the other must stay as it was.
TEST_F(GLemuStateEntries, MatrixProductsGoOntoTheSelectedMatrixOnTheRight) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(GL_MODELVIEW_MATRIX, identity, "start");
    EXPECT_EQ(GLemuState.ModelviewIdentity, 1u);
    // T x S: the translation stays unscaled.
    ENTRY(Translatef)(1, 0, 0);
    EXPECT_EQ(GLemuState.ModelviewIdentity, 1u);
    ENTRY(Scalef)(2, 3, 4);
    EXPECT_EQ(GLemuState.ModelviewIdentity, 0u);
    // Element 12 is 1 because the scale was put on the right. With the order reversed it would be
    // 2.
    const float ts[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 1};
    ExpectMatrix(GL_MODELVIEW_MATRIX, ts, "translate then scale");
    ExpectMatrix(GL_PROJECTION_MATRIX, identity, "projection untouched");

    ENTRY(MatrixMode)(GL_PROJECTION);
    ENTRY(Frustum)(-1, 1, -1, 1, 1, 3);
    // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 * 3 * 1 /
    // (3 - 1) = -3. The projection was still the identity, so the product is the frustum matrix
    // itself.
    const float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    ExpectMatrix(GL_PROJECTION_MATRIX, frustum, "frustum");
    ENTRY(LoadIdentity)();
    ENTRY(Ortho)(0, 2, 0, 4, -1, 1);
    // The widths 2 and 4 give scales of 1 and 0.5. Both centres, 1 and 2, move to zero, which
    // makes each translation -1.
    const float ortho[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    ExpectMatrix(GL_PROJECTION_MATRIX, ortho, "ortho");
    // Any mode but the modelview selects the projection.
    ENTRY(LoadIdentity)();
    ENTRY(MatrixMode)(GL_TEXTURE);
    ENTRY(Scalef)(5, 5, 5);
    const float five[16] = {5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1};
    ExpectMatrix(GL_PROJECTION_MATRIX, five, "texture mode");
    ExpectMatrix(GL_MODELVIEW_MATRIX, ts, "modelview untouched");

    ENTRY(MatrixMode)(GL_MODELVIEW);
    ENTRY(LoadIdentity)();
    EXPECT_EQ(GLemuState.ModelviewIdentity, 1u);
    ENTRY(LoadMatrixf)(ts);
    EXPECT_EQ(GLemuState.ModelviewIdentity, 0u);
    ExpectMatrix(GL_MODELVIEW_MATRIX, ts, "loaded");
    // Cleared by hand to show that a matrix product sets it again.
    GLemuState.CombinedStale = 0;
    ENTRY(Translatef)(0, 0, 1);
    EXPECT_EQ(GLemuState.CombinedStale, 1u);
}

// Axis is the first of X, Y and Z that equals exactly 1, so (1, 1, 1) turns about x and (0.5, 1,
// 1) about y. Where no component is 1, as with -1 or the unit vector (0.6, 0.8, 0), nothing turns.
struct RotationCase {
    float Angle, X, Y, Z;
    int Axis;  // 0 x, 1 y, 2 z, -1 none
};

TEST_F(GLemuStateEntries, RotationsOnlyAboutTheFirstAxisGivenAsExactlyOne) {
    const RotationCase cases[] = {{90, 1, 0, 0, 0},  {30, 1, 1, 1, 0}, {90, 0, 1, 0, 1},    {60, 0.5f, 1, 1, 1},
                                  {45, 0, 0, 1, 2},  {90, 0, 0, -1, -1}, {45, 0.6f, 0.8f, 0, -1}, {90, 0, 0, 0, -1}};
    for (const RotationCase& c : cases) {
        ENTRY(LoadIdentity)();
        ENTRY(Rotatef)(c.Angle, c.X, c.Y, c.Z);
        float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (c.Axis >= 0) {
            const double r = c.Angle * 3.141592653589 / 180.0;
            const float cs = float(std::cos(r)), sn = float(std::sin(r));
            // Columns of the right-handed rotation about the axis.
            const int a = (c.Axis + 1) % 3, b = (c.Axis + 2) % 3;
            // The two axes after the turning one, in cyclic order, span the plane of rotation. For
            // y (1) they are z (2) and x (0), which puts the sine in element 8 and its negative in
            // element 2.
            expected[a * 4 + a] = cs;
            expected[a * 4 + b] = sn;
            expected[b * 4 + a] = -sn;
            expected[b * 4 + b] = cs;
        }
        ExpectMatrix(GL_MODELVIEW_MATRIX, expected, "rotation");
        // A rotation that is ignored must leave the identity flag set as well as the matrix.
        EXPECT_EQ(GLemuState.ModelviewIdentity, c.Axis >= 0 ? 0u : 1u) << c.Angle << " " << c.X;
    }
}

// Each stack holds 32 matrices. A push onto a full stack and a pop from an empty one do nothing,
// and the current matrix stays.
TEST_F(GLemuStateEntries, MatrixStacksHoldThirtyTwoAndIgnoreOverAndUnderflow) {
    const float m0[16] = {7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 1};
    const float m1[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    // Popping an empty stack leaves the matrix.
    ENTRY(LoadMatrixf)(m1);
    ENTRY(PopMatrix)();
    ExpectMatrix(GL_MODELVIEW_MATRIX, m1, "empty pop");

    ENTRY(LoadMatrixf)(m0);
    for (int i = 0; i < 32; ++i) ENTRY(PushMatrix)();
    ENTRY(LoadMatrixf)(m1);
    ENTRY(PushMatrix)();  // the 33rd: nothing
    for (int i = 0; i < 32; ++i) ENTRY(PopMatrix)();
    ExpectMatrix(GL_MODELVIEW_MATRIX, m0, "after 32 pops");
    ENTRY(LoadMatrixf)(m1);
    // This pop finds the stack empty only if the 33rd push was really dropped. Had it been stored,
    // one m0 would be left and would replace m1 here.
    ENTRY(PopMatrix)();
    ExpectMatrix(GL_MODELVIEW_MATRIX, m1, "33rd pop");

    // The projection has a stack of its own.
    ENTRY(PushMatrix)();
    ENTRY(MatrixMode)(GL_PROJECTION);
    ENTRY(PushMatrix)();
    ENTRY(LoadMatrixf)(m0);
    ENTRY(PopMatrix)();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(GL_PROJECTION_MATRIX, identity, "projection pop");
    ExpectMatrix(GL_MODELVIEW_MATRIX, m1, "modelview kept");
}

// A name without a string gives an empty string, not null, so callers can read the result at once.
// The extension list ends in a space, as each name is followed by one.
TEST_F(GLemuStateEntries, StringsAndTheExtensionListInOneBuffer) {
    const std::pair<GLenum, const char*> cases[] = {
        {GL_VENDOR, "Orvane"},
        {GL_RENDERER, "Orvane Helvar"},
        {GL_VERSION, "1.1"},
        {GL_EXTENSIONS, "GL_EXT_paletted_texture GL_EXT_shared_texture_palette GL_EXT_point_parameters "},
        {GL_FOG, ""},
        {0, ""},
    };
    for (const auto& [name, text] : cases) {
        const GLubyte* s = ENTRY(GetString)(name);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(s), text) << std::hex << name;
    }
    // Asking again must give the same address.
    EXPECT_EQ(ENTRY(GetString)(GL_EXTENSIONS), ENTRY(GetString)(GL_EXTENSIONS));
    float untouched[16];
    // The byte pattern shows that GetFloatv writes nothing for a name it does not answer.
    std::memset(untouched, 0xAB, sizeof untouched);
    ENTRY(GetFloatv)(GL_COLOR_CLEAR_VALUE, untouched);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(untouched)[0], 0xABABABABu);
}

struct EnvCase {
    GLenum Mode;
    bool HasAlpha;
    uint32_t BlendWord, Alpha;
};

// The blend word and alpha flag depend on the mode and on whether the texture has alpha. Each case
// binds a new name, so nothing carries over from the case before.
TEST_F(GLemuStateEntries, EnvironmentModesDeriveTheTexturesDeviceWords) {
    const EnvCase cases[] = {
        {GL_REPLACE, false, 0, 1},           {GL_REPLACE, true, 0x18000000u, 1}, {GL_MODULATE, false, 0x0C000000u, 0},
        {GL_MODULATE, true, 0x0C000000u, 1}, {GL_DECAL, false, 0, 1},            {GL_DECAL, true, 0x08000000u, 1},
    };
    GLuint name = 1;
    for (const EnvCase& c : cases) {
        ENTRY(BindTexture)(GL_TEXTURE_2D, name);
        // A four-component image is what gives the texture alpha; null pixels are enough for that.
        // The other cases upload no image and count as having no alpha.
        if (c.HasAlpha) ENTRY(TexImage2D)(GL_TEXTURE_2D, 0, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLemuState.TextureStateSent = 1;
        ENTRY(TexEnvf)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(c.Mode));
        EXPECT_EQ(GLemuState.TextureStateSent, 0u);
        // The table is indexed by handle, and here the names 1 to 6, bound in order on a fresh
        // context, are expected to have the same numbers as handles.
        const GLemuTexState& tex = GLemuState.TexStates[name];
        EXPECT_EQ(tex.EnvMode, c.Mode);
        EXPECT_EQ(tex.BlendWord, c.BlendWord) << std::hex << c.Mode << " " << c.HasAlpha;
        EXPECT_EQ(tex.TextureAlpha, c.Alpha) << std::hex << c.Mode << " " << c.HasAlpha;
        ++name;
    }
    // Each texture keeps its own mode; another mode is stored and derives nothing.
    EXPECT_EQ(GLemuState.TexStates[1].EnvMode, uint32_t(GL_REPLACE));
    EXPECT_EQ(GLemuState.TexStates[3].EnvMode, uint32_t(GL_MODULATE));
    ENTRY(BindTexture)(GL_TEXTURE_2D, 1);
    ENTRY(TexEnvf)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(GL_BLEND));
    EXPECT_EQ(GLemuState.TexStates[1].EnvMode, uint32_t(GL_BLEND));
    // Both words are still those of GL_REPLACE, set when this texture was the first case.
    EXPECT_EQ(GLemuState.TexStates[1].BlendWord, 0u);
    EXPECT_EQ(GLemuState.TexStates[1].TextureAlpha, 1u);
    ENTRY(TexEnvf)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 1e30f);  // no integer: stored as 0
    EXPECT_EQ(GLemuState.TexStates[1].EnvMode, 0u);
    // The derived words only wait in the texture's record; none of these calls sends a state.
    EXPECT_TRUE(SentStates().empty());
}

// FilterBefore is put into the texture before the call, because the result can depend on it: a
// linear magnification filter raises 0 to 1 but leaves 3 alone.
struct FilterCase {
    GLenum Pname;
    GLenum Value;
    uint32_t FilterBefore;
    uint32_t Filter, MipmapOff;
};

// The texture has no further levels, so a mipmapped minification filter leaves Filter at 1 and
// sets MipmapOff. Plain GL_LINEAR brings 3 down to 1.
TEST_F(GLemuStateEntries, FilterParametersOnASingleLevelTexture) {
    const FilterCase cases[] = {
        {GL_TEXTURE_MAG_FILTER, GL_NEAREST, 1, 0, 1},
        {GL_TEXTURE_MAG_FILTER, GL_LINEAR, 0, 1, 1},
        {GL_TEXTURE_MAG_FILTER, GL_LINEAR, 3, 3, 1},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR, 1, 1, 1},
        {GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST, 1, 1, 1},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR, 3, 1, 1},
        {GL_TEXTURE_MIN_FILTER, GL_NEAREST, 0, 0, 1},
        {GL_TEXTURE_WRAP_S, GL_CLAMP, 1, 1, 1},
    };
    for (const FilterCase& c : cases) {
        ENTRY(BindTexture)(GL_TEXTURE_2D, 9);
        GLemuTexState& tex = GLemuState.TexStates[GLemuState.CurrentTexture];
        tex.Filter = c.FilterBefore;
        tex.MipmapOff = 0;
        GLemuState.TextureStateSent = 1;
        ENTRY(TexParameterf)(GL_TEXTURE_2D, c.Pname, float(c.Value));
        EXPECT_EQ(tex.Filter, c.Filter) << std::hex << c.Pname << " " << c.Value;
        // Only the minification filter writes MipmapOff. For the other two parameters the 0 stored
        // above must survive, so that column of the table does not count for them.
        const uint32_t mipmapOff = c.Pname == GL_TEXTURE_WRAP_S || c.Pname == GL_TEXTURE_MAG_FILTER ? 0 : c.MipmapOff;
        EXPECT_EQ(tex.MipmapOff, mipmapOff) << std::hex << c.Pname << " " << c.Value;
        // Even the wrap parameter, which leaves the filter alone, marks the texture state as
        // unsent.
        EXPECT_EQ(GLemuState.TextureStateSent, 0u);
    }
    // With "No Bilinear" the filters are not touched, nor the sent flag.
    GLemuState.Options.NoBilinear = 1;
    GLemuState.TextureStateSent = 1;
    // Zero, so that a linear filter getting through would show as 1.
    GLemuState.TexStates[GLemuState.CurrentTexture].Filter = 0;
    ENTRY(TexParameterf)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, float(GL_LINEAR));
    ENTRY(TexParameterf)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, float(GL_LINEAR));
    EXPECT_EQ(GLemuState.TexStates[GLemuState.CurrentTexture].Filter, 0u);
    EXPECT_EQ(GLemuState.TextureStateSent, 1u);
}

// When no handle is left, the call must do nothing: the earlier texture stays current and bound,
// the sent flag is kept, and the device stays in place.
TEST_F(GLemuStateEntries, ABindingThatFindsNoHandleFailsAndKeepsTheProcessAndDevice) {
    // Names 1 to 599 take every handle but the default texture's.
    for (GLuint name = 1; name < GLemuTextureHandles; ++name) ENTRY(BindTexture)(GL_TEXTURE_2D, name);
    // Goes back to an early name, so the texture that must be kept is not simply the last one
    // created.
    ENTRY(BindTexture)(GL_TEXTURE_2D, 12);
    const uint32_t handle = GLemuState.CurrentTexture;
    The().Log.clear();
    GLemuState.TextureStateSent = 1;
    ENTRY(BindTexture)(GL_TEXTURE_2D, 100000);  // the texture store has no handle for it
    EXPECT_EQ(GLemuState.CurrentTexture, handle);
    EXPECT_EQ(GLemuState.BoundTexture[0], handle);
    EXPECT_EQ(GLemuState.TextureStateSent, 1u);
    EXPECT_TRUE(CallsTo(0).empty());
    EXPECT_NE(GLemuState.Device, nullptr);
}

struct ClearCase {
    GLbitfield Mask;
    int64_t DeviceMask;  // -1: no clear
};

// Colour maps to device bit 2 and depth to 16, so both give 18, while stencil and accumulation
// bits are dropped. Slot 28 leaves the scene and 27 enters it again. That pair is called even when
// nothing remains to clear, and the clear in slot 11 must fall between them.
TEST_F(GLemuStateEntries, ClearLeavesTheSceneForTheColourAndDepthBitsOnly) {
    const ClearCase cases[] = {{GL_COLOR_BUFFER_BIT, 2},
                               {GL_DEPTH_BUFFER_BIT, 16},
                               {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 18},
                               {GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT, -1},
                               {0, -1}};
    for (const ClearCase& c : cases) {
        The().Log.clear();
        ENTRY(Clear)(c.Mask);
        std::vector<uint32_t> slots;
        for (const DeviceCall& call : The().Log) slots.push_back(call.Slot);
        const std::vector<uint32_t> expected =
            c.DeviceMask < 0 ? std::vector<uint32_t>{28, 27} : std::vector<uint32_t>{28, 11, 27};
        EXPECT_EQ(slots, expected) << std::hex << c.Mask;
        if (c.DeviceMask >= 0) EXPECT_EQ(int64_t(CallsTo(11)[0].A), c.DeviceMask);
    }
    // A refused clear is reported.
    The().Log.clear();
    // Makes the fake device refuse the clear; the report then appears as one call to slot 1.
    The().Result[11] = 0;
    ENTRY(Clear)(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(CallsTo(1).size(), 1u);
}

struct PointParameterCase {
    GLenum Pname;
    float Value;
    float Min, Max;
};

// The rows build on each other, so each also checks that the limit not named keeps its value. A
// minimum below 2 is raised to 2, but the maximum is stored as given, even when it is 1 and the
// minimum is 5.5.
TEST_F(GLemuStateEntries, PointParametersSetTheSizeLimitsWithTheMinimumAtLeastTwo) {
    typedef void(STDCALL * ParameterF)(GLenum, GLfloat);
    typedef void(STDCALL * ParameterFv)(GLenum, const GLfloat*);
    // These two are looked up by name and come back untyped, so the cast must state the right
    // calling convention and parameters.
    auto f = reinterpret_cast<ParameterF>(GLemuGetProcAddress("glPointParameterfEXT"));
    auto fv = reinterpret_cast<ParameterFv>(GLemuGetProcAddress("glPointParametersfvEXT"));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fv, nullptr);
    // The lower bound of 2 applies when a minimum is set, not before: both limits start at 0.
    EXPECT_EQ(GLemuState.PointSizeMin, 0.0f);
    EXPECT_EQ(GLemuState.PointSizeMax, 0.0f);
    const PointParameterCase cases[] = {
        {0x8126, 1.0f, 2.0f, 0.0f},  {0x8126, 5.5f, 5.5f, 0.0f}, {0x8127, 64.0f, 5.5f, 64.0f},
        {0x8127, 1.0f, 5.5f, 1.0f},  {0x8128, 9.0f, 5.5f, 1.0f},  // distance attenuation: nothing
        {GL_POINT_SIZE, 9.0f, 5.5f, 1.0f},
    };
    for (const PointParameterCase& c : cases) {
        f(c.Pname, c.Value);
        EXPECT_EQ(GLemuState.PointSizeMin, c.Min) << std::hex << c.Pname << " " << c.Value;
        EXPECT_EQ(GLemuState.PointSizeMax, c.Max) << std::hex << c.Pname << " " << c.Value;
    }
    const float values[3] = {-3.0f, 7.0f, 8.0f};
    fv(0x8126, values);
    EXPECT_EQ(GLemuState.PointSizeMin, 2.0f);
    // The vector form reads the first value at the pointer it is given, so this passes 7.
    fv(0x8127, values + 1);
    EXPECT_EQ(GLemuState.PointSizeMax, 7.0f);
    fv(0x8128, values);
    // A null pointer must be ignored, leaving the minimum at 2.
    fv(0x8126, nullptr);
    EXPECT_EQ(GLemuState.PointSizeMin, 2.0f);
    EXPECT_EQ(GLemuState.PointSizeMax, 7.0f);
    EXPECT_TRUE(The().Log.empty());
}

// These calls are errors in GL: an unknown capability and matrix mode, a pop from an empty stack
// and a frustum without volume. GetError still answers 0, so callers cannot learn of a failure
// from it.
TEST_F(GLemuStateEntries, ErrorsAreNeverRecorded) {
    ENTRY(Enable)(0x1234);
    ENTRY(MatrixMode)(0x1234);
    ENTRY(PopMatrix)();
    ENTRY(Frustum)(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ENTRY(GetError)(), 0u);
}

}  // namespace
