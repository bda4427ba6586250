// Per-vertex lighting against the OpenGL 1.1 lighting equation: the RGBA
// terms, attenuation, spot lights, local viewer, two-sided colours, colour
// material, colour-index lighting and the x^e tables behind the exponents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context/nop_proc.h"
#include "geometry/geometry_context_state.h"
#include "geometry/light_vectors.h"
#include "geometry/lighting.h"
#include "geometry/matrix_math.h"
#include "geometry/power_tables.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "tests/lighting_blocks.h"
#include "raster/picker_targets.h"

namespace {

// Checks the lighting code by running it on a hand-built context instead of a window. The fixture
// zero-fills a GLContext, wires its own light, record and modelview arrays into it, and resets
// lights and materials to known defaults. A typical test edits that state, calls Validate so that
// derived products are rebuilt and a procedure is picked, then calls through gc->Procs with one
// vertex. The colours are compared with Reference, an exact double-precision evaluation of the
// lighting equation, or with numbers worked by hand. State edits must come before Validate, except
// where a test exercises an incremental path such as MaterialChanged or the colour-material
// procedures.
constexpr int32_t MaxLights = 8;
constexpr float S = 255.0f;  // internal colour units per 1.0

// The context's allocation services go straight to the C heap and ignore the context argument, so
// blocks obtained through them outlive nothing but an explicit free.
void* TestAlloc(GLContext*, size_t size) { return std::malloc(size); }
void* TestCalloc(GLContext*, size_t count, size_t size) { return std::calloc(count, size); }
void* TestRealloc(GLContext*, void* block, size_t size) { return std::realloc(block, size); }
void TestFree(GLContext*, void* block) { std::free(block); }

struct Vec3 {
    double X, Y, Z;
};
double Dot(Vec3 a, Vec3 b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
// A zero vector comes back as zero instead of dividing by zero, which would spread NaN through the
// reference colour. {0, 3, 4} has length 5 and gives {0, 0.6, 0.8}.
Vec3 Unit(Vec3 v) {
    const double l = std::sqrt(Dot(v, v));
    return l > 0 ? Vec3{v.X / l, v.Y / l, v.Z / l} : Vec3{0, 0, 0};
}
Vec3 Add(Vec3 a, Vec3 b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }

// Owns the context and the arrays it points at. gtest builds a new fixture for each test, so
// lights, records and modelview start fresh, while gc exists only between SetUp and TearDown.
class Lighting : public ::testing::Test {
protected:
    void SetUp() override {
        // calloc runs no constructor: flags, counts and pointers begin as zero, and whatever the
        // lighting code needs to be non-zero has to be set below.
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Services.Alloc = TestAlloc;
        gc->Services.Calloc = TestCalloc;
        gc->Services.Realloc = TestRealloc;
        gc->Services.Free = TestFree;
        gc->Constants.ColorScale = {S, S, S, S};
        gc->Visual.RgbaMode = 1;
        // Connects the context to the fixture's arrays, so a later write to lights[i] or modelview
        // is what the next validation reads. It runs after the allocation services are installed.
        AttachLightingBlocks(gc, MaxLights, lights, records, &modelview);
        // Each light becomes a white-free directional light along +z: w stays 0, cutoff 180 means
        // no cone, and constant attenuation 1 leaves the intensity alone. The array has no
        // initialiser of its own, so the reset also gives it its first defined values.
        for (LightSource& s : lights) {
            s = {};
            s.SpotCutoff = 180.0f;
            s.ConstantAttenuation = 1.0f;
            s.EyePosition[2] = 1.0f;
        }
        LightingAttribs& l = gc->Attrib.Lighting;
        // Both faces get the same material, with black specular and emission, so a test that sets
        // only one term sees no contribution from the others apart from the 0.2 ambient and 0.8
        // diffuse.
        for (MaterialState* m : {&l.FrontMaterial, &l.BackMaterial}) {
            *m = {};
            SetRGBA(m->Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
            SetRGBA(m->Diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
            m->Specular[3] = m->Emission[3] = 1.0f;
        }
        l.ColorMaterialFace = GL_FRONT_AND_BACK;
        l.ColorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
        l.IndexMaterialFace = GL_FRONT_AND_BACK;
        // Lighting is on, but LightEnableFlags is still 0 from calloc. A test has to set the bit
        // of each light it wants.
        gc->Attrib.Enable.EnableFlags = EnableLighting;
    }
    void TearDown() override {
        // The blocks are released through gc, so this must come before gc itself is freed.
        ReleaseLightingBlocks(gc, records, MaxLights);
        std::free(gc);
    }
    static void SetRGBA(float* out, float r, float g, float b, float a) {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
    // Marks lighting as changed and then validates. Without the dirty bit ValidateLighting only
    // picks procedures and leaves products and records as they were, so edits to lights or
    // materials would go unseen.
    void Validate() {
        gc->DirtyBits = 0x20;
        ValidateLighting(gc);
    }
    // Builds a vertex with eye w of 1 and every other field zero. The normal is copied as given,
    // and Reference does not normalise it either, so callers pass unit normals. The zeroed colours
    // let a test see which ones a procedure left alone.
    VertexRecord Vertex(Vec3 eye, Vec3 normal) {
        VertexRecord v{};
        v.Eye[0] = static_cast<float>(eye.X);
        v.Eye[1] = static_cast<float>(eye.Y);
        v.Eye[2] = static_cast<float>(eye.Z);
        v.Eye[3] = 1.0f;
        v.Normal[0] = static_cast<float>(normal.X);
        v.Normal[1] = static_cast<float>(normal.Y);
        v.Normal[2] = static_cast<float>(normal.Z);
        return v;
    }

    // The OpenGL 1.1 lighting equation for one face, in internal units,
    // with exact powers.
    void Reference(const MaterialState& m, Vec3 eye, Vec3 n, double out[3]) {
        const LightingAttribs& l = gc->Attrib.Lighting;
        const bool local = l.LightModelState.LocalViewer != 0;
        // Emission and the light-model ambient are already in internal units, while material
        // ambient is a 0 to 1 factor. With emission 0.05, model ambient 0.1 and material ambient
        // 0.3, red starts at 12.75 + 25.5 x 0.3 = 20.4.
        for (int c = 0; c < 3; ++c) out[c] = m.Emission[c] + l.LightModelState.Ambient[c] * m.Ambient[c];
        for (int i = 0; i < MaxLights; ++i) {
            if (!(gc->Attrib.Enable.LightEnableFlags & (1u << i))) continue;
            const LightSource& s = lights[i];
            const float* p = s.EyePosition;
            // A finite light stands for the point xyz / w.
            Vec3 vp = p[3] == 0.0f ? Vec3{p[0], p[1], p[2]}
                                   : Vec3{p[0] / p[3] - eye.X, p[1] / p[3] - eye.Y, p[2] / p[3] - eye.Z};
            // The distance is taken before vp is normalised, because attenuation needs the true
            // length and Unit discards it.
            const double d = std::sqrt(Dot(vp, vp));
            vp = Unit(vp);
            double att = 1.0;
            // Directional lights keep a factor of 1. For the row with coefficients 1, 0.1 and 0.01
            // at distance 10 the divisor is 1 + 1 + 1 = 3, so a third of the light arrives.
            if (p[3] != 0.0f)
                att = 1.0 / (s.ConstantAttenuation + s.LinearAttenuation * d + s.QuadraticAttenuation * d * d);
            if (s.SpotCutoff != 180.0f) {
                const Vec3 dir = Unit({s.SpotDirection[0], s.SpotDirection[1], s.SpotDirection[2]});
                // vp points from the vertex to the light and the spot direction points away from
                // the light, hence the minus sign. A light 10 up with the vertex 2 to the side
                // gives t = 10 / sqrt(104) = 0.981, inside a 30 degree cone (0.866). At 10 to the
                // side t is 0.707, and the light gives nothing.
                const double t = -Dot(vp, dir);
                att *= t < std::cos(s.SpotCutoff * M_PI / 180.0) ? 0.0 : std::pow(t, s.SpotExponent);
            }
            // Without a local viewer the eye direction is fixed at +z, so the half vector of a
            // directional light is the same for all vertices. With one it runs from the vertex to
            // the eye at the origin and changes per vertex.
            const Vec3 h = Unit(Add(vp, local ? Unit({-eye.X, -eye.Y, -eye.Z}) : Vec3{0, 0, 1}));
            const double nl = std::max(Dot(n, vp), 0.0);
            // A surface facing away from the light gets no highlight. The test on nl matters most
            // at shininess 0, where pow returns 1 even for a base of 0 and would otherwise add the
            // full specular term.
            const double shine = nl > 0 ? std::pow(std::max(Dot(n, h), 0.0), m.Shininess) : 0.0;
            for (int c = 0; c < 3; ++c)
                out[c] += att * (m.Ambient[c] * s.Ambient[c] + nl * m.Diffuse[c] * s.Diffuse[c] +
                                 shine * m.Specular[c] * s.Specular[c]);
        }
    }

    GLContext* gc = nullptr;
    LightSource lights[MaxLights];
    // Per-light values derived by validation. Some tests also write SpotDirectionUnit here
    // directly, because they set the spot direction without going through the API call.
    LightRecord records[MaxLights] = {};
    MatrixStackEntry modelview{};
};

// One light and a vertex; the colour must follow the lighting equation.
struct RgbaCase {
    const char* Name;
    float Position[4];
    // Constant, linear and quadratic coefficients, in that order.
    float Attenuation[3];
    float SpotDirection[3];
    float SpotCutoff, SpotExponent;
    float Shininess;
    bool LocalViewer;
    Vec3 Eye, Normal;
    // Which procedure validation should pick. It is true in the rows with a positional light or a
    // local viewer, where directions differ from vertex to vertex, and false where the light and
    // half vectors are constant.
    bool ExpectGeneral;
    bool ExpectDark;  // only the scene colour: the light does not reach
    // The table of x^e is sampled 256 times over [x0, 1]: a steep power is
    // off by up to half a step times its slope.
    double Tolerance = 1.0;
};

// Each row stresses one branch of the equation. In the unnormalised row, position {0, 3, 4}
// against normal {0, 0.6, 0.8} gives n . l = 1 only after division by 5; used raw it would give 5.
const RgbaCase RgbaCases[] = {
    {"head-on directional", {0, 0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 180, 0, 0, false, {0, 0, -5}, {0, 0, 1}, false, false},
    {"oblique directional", {0, 0.8660254f, 0.5f, 0}, {1, 0, 0}, {0, 0, -1}, 180, 0, 10, false, {0, 0, -5}, {0, 0, 1},
     false, false},
    {"light behind", {0, 0, -1, 0}, {1, 0, 0}, {0, 0, -1}, 180, 0, 10, false, {0, 0, -5}, {0, 0, 1}, false, false},
    {"unnormalised position", {0, 3, 4, 0}, {1, 0, 0}, {0, 0, -1}, 180, 0, 5, false, {1, 2, -5}, {0, 0.6, 0.8}, false,
     false},
    {"positional, attenuated", {0, 0, 10, 1}, {1, 0.1f, 0.01f}, {0, 0, -1}, 180, 0, 20, false, {0, 0, 0}, {0, 0, 1},
     true, false},
    {"positional, off axis", {4, 0, 10, 1}, {0.5f, 0.05f, 0}, {0, 0, -1}, 180, 0, 8, false, {0, 0, 0}, {0, 0, 1}, true,
     false},
    {"local viewer", {0, 0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 180, 0, 4, true, {3, 0, -4}, {0, 0, 1}, true, false},
    {"local viewer, positional", {0, 5, 0, 1}, {1, 0, 0.02f}, {0, 0, -1}, 180, 0, 16, true, {2, 0, -6},
     {0, 0.7071068, 0.7071068}, true, false},
    {"spot on axis", {0, 0, 10, 1}, {1, 0, 0}, {0, 0, -1}, 30, 2, 10, false, {0, 0, 0}, {0, 0, 1}, true, false},
    {"spot inside cone", {0, 0, 10, 1}, {1, 0, 0}, {0, 0, -1}, 30, 2, 10, false, {2, 0, 0}, {0, 0, 1}, true, false},
    {"spot, large exponent", {0, 0, 10, 1}, {1, 0, 0}, {0, 0, -1}, 45, 64, 10, false, {1, 0, 0}, {0, 0, 1}, true,
     false, 2.5},
    {"spot outside cone", {0, 0, 10, 1}, {1, 0, 0}, {0, 0, -1}, 30, 2, 10, false, {10, 0, 0}, {0, 0, 1}, true, true},
    // Lights with w other than 1 stand where xyz / w is.
    {"positional, w 2", {-4, -1, -3, 2}, {0.5f, 0.2f, 0.05f}, {0, 0, -1}, 180, 0, 12, false, {1, 0, -4},
     {0, 0.6, 0.8}, true, false},
    {"positional, w -1, local viewer", {2, -5, -6, -1}, {1, 0.1f, 0.02f}, {0, 0, -1}, 180, 0, 6, true, {0, 1, -3},
     {0, 0.7071068, 0.7071068}, true, false},
    {"spot, w 4", {0, 0, 40, 4}, {1, 0.3f, 0}, {0, 0, -1}, 30, 2, 10, false, {2, 0, 0}, {0, 0, 1}, true, false},
};

TEST_F(Lighting, RgbaColoursFollowTheLightingEquation) {
    LightingAttribs& l = gc->Attrib.Lighting;
    // Light and light-model colours are scaled by S, but material factors are not, so each product
    // lands in internal units. The channel values differ from one another so that swapped channels
    // show up as wrong colours.
    SetRGBA(l.LightModelState.Ambient, 0.1f * S, 0.2f * S, 0.05f * S, S);
    MaterialState& m = l.FrontMaterial;
    SetRGBA(m.Ambient, 0.3f, 0.5f, 0.7f, 1.0f);
    SetRGBA(m.Diffuse, 0.6f, 0.4f, 0.2f, 0.75f);
    SetRGBA(m.Specular, 0.5f, 0.9f, 0.3f, 1.0f);
    SetRGBA(m.Emission, 0.05f * S, 0.0f, 0.02f * S, S);
    for (const RgbaCase& c : RgbaCases) {
        SCOPED_TRACE(c.Name);
        LightSource& s = lights[0];
        std::memcpy(s.EyePosition, c.Position, sizeof c.Position);
        s.ConstantAttenuation = c.Attenuation[0];
        s.LinearAttenuation = c.Attenuation[1];
        s.QuadraticAttenuation = c.Attenuation[2];
        std::memcpy(s.SpotDirection, c.SpotDirection, sizeof c.SpotDirection);
        // The record's unit direction is filled by hand with the same vector as the light's. That
        // works because the rows use (0, 0, -1), which is already of unit length.
        std::memcpy(records[0].SpotDirectionUnit, c.SpotDirection, sizeof c.SpotDirection);
        s.SpotCutoff = c.SpotCutoff;
        s.SpotExponent = c.SpotExponent;
        SetRGBA(s.Ambient, 0.2f * S, 0.1f * S, 0.3f * S, S);
        SetRGBA(s.Diffuse, 0.7f * S, 0.8f * S, 0.5f * S, S);
        SetRGBA(s.Specular, 0.4f * S, 0.3f * S, 0.6f * S, S);
        m.Shininess = c.Shininess;
        l.LightModelState.LocalViewer = c.LocalViewer;
        gc->Attrib.Enable.LightEnableFlags = 0x1;
        // Must run again for each row, since the choice between the general and infinite
        // procedures depends on the light's w and the viewer flag just written.
        Validate();
        EXPECT_EQ(gc->Procs.LightVertexProc, c.ExpectGeneral ? &LightVertexRGBA : &LightVertexRGBAInfinite);
        EXPECT_EQ(gc->Procs.RasterLightProc, gc->Procs.LightVertexProc);

        double expected[3];
        Reference(m, c.Eye, c.Normal, expected);
        // For a vertex outside the cone the expectation is rebuilt from emission and model ambient
        // alone, so this row does not lean on the cutoff branch in Reference. The light's own
        // ambient term is missing too.
        if (c.ExpectDark)
            for (int i = 0; i < 3; ++i) expected[i] = m.Emission[i] + l.LightModelState.Ambient[i] * m.Ambient[i];
        // The same eye point written with other w.
        for (const float w : {1.0f, 2.0f, -0.5f}) {
            SCOPED_TRACE(w);
            VertexRecord v = Vertex(c.Eye, c.Normal);
            // Scaling all four components leaves the point xyz / w unchanged: (2, 0, 0, 1) times
            // -0.5 is (-1, 0, 0, -0.5), the same place. A procedure that used eye xyz without
            // dividing would fail for w 2 and -0.5.
            for (float& e : v.Eye) e *= w;
            gc->Procs.LightVertexProc(gc, 0, &v);
            const uint32_t shifts[3] = {16, 8, 0};
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(v.FrontColor[i], expected[i], c.Tolerance) << "channel " << i;
                // The packed value is checked against the colour actually stored, not the
                // reference, so it must match exactly even where the table lookup uses up some
                // tolerance. Red sits at bit 16, green at 8, blue at 0 and alpha at 24.
                EXPECT_EQ((v.PackedColor >> shifts[i]) & 0xff,
                          static_cast<uint32_t>(std::nearbyint(v.FrontColor[i])));
            }
            // Alpha is the material's diffuse alpha times the scale. Neither the light nor
            // attenuation changes it, so the value is the same for all rows, including the dark
            // one.
            EXPECT_FLOAT_EQ(v.FrontColor[3], 0.75f * S);
            EXPECT_EQ(v.PackedColor >> 24, 191u);  // 191.25
            // Lighting face 0 must leave the back colour at the zero it had in the fresh vertex.
            EXPECT_EQ(v.BackColor[0], 0.0f);
        }
    }
}

// Directional lights with no ambient make the sums easy to follow: red is 3 x 0.5 x 1.0 = 1.5 and
// clamps to 1, green has material 0, and blue is 3 x 0.3 x 0.5 = 0.45, which stays below the
// clamp.
TEST_F(Lighting, SeveralLightsAddAndTheColourClampsToTheScale) {
    MaterialState& m = gc->Attrib.Lighting.FrontMaterial;
    SetRGBA(m.Diffuse, 1.0f, 0.0f, 0.5f, 1.5f);
    SetRGBA(m.Ambient, 0.0f, 0.0f, 0.0f, 1.0f);
    // Lights 1, 4 and 6, each head-on with diffuse 0.5: red sums to 1.5.
    for (int i : {1, 4, 6}) {
        SetRGBA(lights[i].Diffuse, 0.5f * S, 0.5f * S, 0.3f * S, S);
        lights[i].EyePosition[2] = 1.0f;
    }
    gc->Attrib.Enable.LightEnableFlags = 1u << 1 | 1u << 4 | 1u << 6;
    Validate();
    std::vector<LightRecord*> chain;
    // Enabled lights form a linked list through LightNext in ascending light number, with disabled
    // ones left out, so the procedures need not test the enable bits per vertex.
    for (LightRecord* r = gc->LightingDerived.EnabledLights; r; r = r->LightNext) chain.push_back(r);
    EXPECT_EQ(chain, (std::vector<LightRecord*>{&records[1], &records[4], &records[6]}));
    VertexRecord v = Vertex({0, 0, -1}, {0, 0, 1});
    gc->Procs.LightVertexProc(gc, 0, &v);
    EXPECT_EQ(v.FrontColor[0], S);
    EXPECT_EQ(v.FrontColor[1], 0.0f);
    EXPECT_NEAR(v.FrontColor[2], 0.45f * S, 1e-3);
    EXPECT_EQ(v.FrontColor[3], S);  // diffuse alpha 1.5 clamps
    EXPECT_EQ(v.PackedColor, 0xffu << 24 | 0xffu << 16 | 0u << 8 | 115u);  // 114.75
}

// The first validation stores 1 / 4 in the record and the second finds a constant of 0, which has
// no reciprocal, so 0.25 stays in place. Linear and quadratic terms are 0, so the vertex shows
// exactly that factor: 63.75.
TEST_F(Lighting, AZeroConstantAttenuationKeepsTheLastReciprocal) {
    LightSource& s = lights[0];
    SetRGBA(s.Diffuse, S, S, S, S);
    SetRGBA(gc->Attrib.Lighting.FrontMaterial.Ambient, 0, 0, 0, 1);
    SetRGBA(gc->Attrib.Lighting.FrontMaterial.Diffuse, 1, 1, 1, 1);
    SetRGBA(s.EyePosition, 0, 0, 2, 1);
    s.ConstantAttenuation = 4.0f;
    gc->Attrib.Enable.LightEnableFlags = 1;
    Validate();
    s.ConstantAttenuation = 0.0f;
    Validate();
    EXPECT_EQ(records[0].ConstantAttenuationRecip, 0.25f);
    VertexRecord v = Vertex({0, 0, 0}, {0, 0, 1});
    gc->Procs.LightVertexProc(gc, 0, &v);
    EXPECT_NEAR(v.FrontColor[0], 0.25f * S, 1e-3);
}

TEST_F(Lighting, SpotInsideTheConeButBelowTheTableThresholdGivesNothing) {
    // Exponent 128: x0 = 0.0007^(1/128) ~ 0.9449. A cutoff of 60 degrees
    // lets t = cos(25 degrees) ~ 0.906 in, but it is below x0.
    LightSource& s = lights[0];
    SetRGBA(s.Ambient, S, S, S, S);
    SetRGBA(s.EyePosition, 0, 0, 10, 1);
    SetRGBA(s.SpotDirection, 0, 0, -1, 0);
    records[0].SpotDirectionUnit[2] = -1.0f;
    s.SpotCutoff = 60.0f;
    s.SpotExponent = 128.0f;
    gc->Attrib.Enable.LightEnableFlags = 1;
    Validate();
    EXPECT_NEAR(records[0].SpotThreshold, std::pow(0.0007, 1.0 / 128.0), 1e-6);
    EXPECT_NEAR(records[0].SpotCosCutoff, 0.5f, 1e-6);
    // Moves the vertex sideways until the light, 10 above the plane, is seen 25 degrees off the
    // spot axis. That is well inside the 60 degree cutoff, so only the table threshold can reject
    // it. The exact power there is about 3e-6.
    const double x = 10.0 * std::tan(25.0 * M_PI / 180.0);
    VertexRecord v = Vertex({x, 0, 0}, {0, 0, 1});
    gc->Procs.LightVertexProc(gc, 0, &v);
    EXPECT_EQ(v.FrontColor[0], 0.0f);  // not even the ambient term
}

// One light behind the front face separates the two sides: n . l is -1 for the front and, with the
// normal reversed, +1 for the back. The second argument of the procedure selects the face, 0 for
// front and 1 for back.
TEST_F(Lighting, TwoSidedLightingWritesTheBackColourAndItsPackedValue) {
    LightingAttribs& l = gc->Attrib.Lighting;
    SetRGBA(l.FrontMaterial.Diffuse, 1, 0, 0, 1);
    SetRGBA(l.BackMaterial.Diffuse, 0, 1, 0, 0.5f);
    SetRGBA(l.FrontMaterial.Ambient, 0, 0, 0, 1);
    SetRGBA(l.BackMaterial.Ambient, 0, 0, 0, 1);
    SetRGBA(lights[0].Diffuse, S, S, S, S);
    SetRGBA(lights[0].EyePosition, 0, 0, -1, 0);  // behind the front face
    l.LightModelState.TwoSide = 1;
    gc->Attrib.Enable.LightEnableFlags = 1;
    Validate();
    VertexRecord v = Vertex({0, 0, -3}, {0, 0, 1});
    gc->Procs.LightVertexProc(gc, 0, &v);
    EXPECT_EQ(v.FrontColor[0], 0.0f);
    EXPECT_EQ(v.PackedColor, 0xffu << 24);
    // Lighting the back keeps FrontColor but overwrites PackedColor. A vertex has a single packed
    // value, which belongs to the face lit last.
    gc->Procs.LightVertexProc(gc, 1, &v);
    EXPECT_EQ(v.FrontColor[0], 0.0f);
    EXPECT_EQ(v.BackColor[0], 0.0f);
    EXPECT_EQ(v.BackColor[1], S);
    EXPECT_EQ(v.BackColor[3], 0.5f * S);
    EXPECT_EQ(v.PackedColor, 128u << 24 | 0xffu << 8);  // 127.5 rounds to even
}

// The light (3, 0, 4) normalises to (0.6, 0, 0.8) in eye space, and the inverse turns that into
// (0.3, 0, 0.8). The object-space vector is not normalised again, so its length carries the
// modelview's scale.
TEST_F(Lighting, ObjectSpaceVectorsGoThroughTheModelviewInverse) {
    // Modelview: scale x by 2, so the inverse halves x.
    modelview.Inverse.M[0] = 0.5f;
    SetRGBA(lights[2].EyePosition, 3, 0, 4, 0);
    gc->Attrib.Enable.LightEnableFlags = 1u << 2;
    Validate();
    const LightRecord& r = records[2];
    EXPECT_NEAR(r.LightDirection[0], 0.6f, 1e-5);
    EXPECT_NEAR(r.LightDirection[2], 0.8f, 1e-5);
    EXPECT_NEAR(r.ObjectLightDirection[0], 0.3f, 1e-5);
    EXPECT_NEAR(r.ObjectLightDirection[2], 0.8f, 1e-5);
    // The half vector is (0.6, 0, 0.8) + (0, 0, 1) = (0.6, 0, 1.8), whose squared length is 0.36 +
    // 3.24. Its object-space form halves x after normalising, giving 0.3 h.
    const double h = 1.0 / std::sqrt(0.36 + 3.24);
    EXPECT_NEAR(r.HalfVector[0], 0.6 * h, 1e-5);
    EXPECT_NEAR(r.ObjectHalfVector[0], 0.3 * h, 1e-5);
    EXPECT_NEAR(r.ObjectHalfVector[2], 1.8 * h, 1e-5);
    modelview.Inverse.M[0] = 0.25f;
    // After a modelview change this call alone refreshes the object-space vectors, with no full
    // validation: 0.6 x 0.25 = 0.15. The reference r sees the update in place.
    TransformLightVectors(gc);
    EXPECT_NEAR(r.ObjectLightDirection[0], 0.15f, 1e-5);
}

// The result points from P to Q. Two points at infinity give Q - P; if only P is at infinity the
// result is -P, and if only Q is, it is Q, neither scaled by the other's w. A w of -0.0 counts as
// infinity.
TEST_F(Lighting, HomogeneousDirectionFollowsWhichPointsAreAtInfinity) {
    struct Case {
        float P[4], Q[4], Expected[3];
    } cases[] = {
        {{1, 2, 3, 0}, {4, 6, 8, 0}, {3, 4, 5}},
        {{1, 2, 3, 0}, {4, 6, 8, 2}, {-1, -2, -3}},
        {{1, 2, 3, -0.0f}, {4, 6, 8, 2}, {-1, -2, -3}},
        {{1, 2, 3, 1}, {4, 6, 8, 0}, {4, 6, 8}},
        // Finite points: the difference of the points they stand for, xyz / w.
        {{1, 2, 3, 2}, {4, 6, 8, 4}, {0.5f, 0.5f, 0.5f}},
        {{2, 4, 6, 2}, {-4, -2, -6, -2}, {1, -1, 0}},
        {{1, 2, 3, 1}, {-4, -1, -3, 2}, {-3, -2.5f, -4.5f}},
    };
    for (const Case& c : cases) {
        float out[3];
        HomogeneousDirection(out, c.P, c.Q);
        // Exact comparison works because the inputs and quotients are small multiples of a half,
        // which floats hold without rounding.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.Expected[i]);
    }
}

// Colour index: luminances 1.0, indexes ambient 10, diffuse 20, specular 30.
class IndexLighting : public Lighting {
protected:
    void SetUp() override {
        // The base set-up comes first because it allocates gc. It also switches on RGBA mode,
        // which the next line turns off again so that validation picks the index procedures.
        Lighting::SetUp();
        gc->Visual.RgbaMode = 0;
        for (MaterialState* m : {&gc->Attrib.Lighting.FrontMaterial, &gc->Attrib.Lighting.BackMaterial}) {
            m->AmbientIndex = 10;
            m->DiffuseIndex = 20;
            m->SpecularIndex = 30;
            m->Shininess = 10;
        }
        // Index lighting works on luminance, so the light colours here are plain 0 to 1 values
        // rather than multiples of S.
        SetRGBA(lights[0].Diffuse, 1, 1, 1, 1);
        SetRGBA(lights[0].EyePosition, 0, 0.8660254f, 0.5f, 0);  // n . l = 0.5 for n = z
        gc->Attrib.Enable.LightEnableFlags = 1;
    }
};

TEST_F(IndexLighting, IndexesFromTheLuminanceSums) {
    struct Case {
        const char* Name;
        float Specular;  // light specular grey level
        // Added to the lit index, and a power-of-two factor applied to it. From a base of 15,
        // offset 3 gives 18, shift 1 gives 30 and shift -1 gives 7.5, with the fraction kept. Any
        // of these, or index material, calls for the shifted procedure.
        float Offset, Shift;
        uint32_t Enables;
        void (*Expected)(GLContext*, int32_t, VertexRecord*);
        float Index;
    } cases[] = {
        // 0 + (1 - 0) x 10 x 0.5 + 10; the specular sum stays 0.
        {"diffuse only", 0, 0, 0, EnableLighting, LightVertexIndexInfinite, 15},
        // h . n = cos 30 deg to the 10th ~ 0.2371; specular luminance 0.5.
        {"diffuse and specular", 0.5f, 0, 0, EnableLighting, LightVertexIndexInfinite,
         static_cast<float>(0.11857 * 20 + (1 - 0.11857) * 10 * 0.5 + 10)},
        {"specular sum reaches 1", 10, 0, 0, EnableLighting, LightVertexIndexInfinite, 30},
        {"offset 3", 0, 3, 0, EnableLighting, LightVertexIndexShifted, 18},
        {"shift 1", 0, 0, 1, EnableLighting, LightVertexIndexShifted, 30},
        {"shift -1", 0, 0, -1, EnableLighting, LightVertexIndexShifted, 7.5f},
        {"index material on", 0, 0, 0, EnableLighting | EnableIndexMaterial, LightVertexIndexShifted, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The specular sum s blends the indexes as s x (30 - 10) + (1 - s) x (20 - 10) x 0.5 + 10.
        // At grey level 10 the sum is about 2.37, which clamps to 1, removes the diffuse part and
        // gives 30.
        SetRGBA(lights[0].Specular, c.Specular, c.Specular, c.Specular, 1);
        MaterialState& m = gc->Attrib.Lighting.FrontMaterial;
        m.IndexOffset = c.Offset;
        m.IndexShift = c.Shift;
        gc->Attrib.Enable.EnableFlags = c.Enables;
        gc->Attrib.Current.CurrentIndex = 0;
        Validate();
        EXPECT_EQ(gc->Procs.LightVertexProc, c.Expected);
        VertexRecord v = Vertex({0, 0, -2}, {0, 0, 1});
        gc->Procs.LightVertexProc(gc, 0, &v);
        EXPECT_NEAR(v.FrontColor[0], c.Index, 0.05f);
    }
}

// Index material is limited to the front, so the front offset comes from the current index while
// the back keeps its own. The back vertex's normal is -z, which face 1 reverses, so both sides see
// n . l = 0.5 and a base of 15.
TEST_F(IndexLighting, IndexMaterialTakesTheOffsetFromTheCurrentIndex) {
    gc->Attrib.Enable.EnableFlags = EnableLighting | EnableIndexMaterial;
    gc->Attrib.Lighting.IndexMaterialFace = GL_FRONT;
    gc->Attrib.Current.CurrentIndex = 3;
    gc->Attrib.Lighting.BackMaterial.IndexOffset = 1;
    Validate();
    VertexRecord v = Vertex({0, 0, -2}, {0, 0, -1});  // the back faces the light
    gc->Procs.LightVertexProc(gc, 1, &v);
    EXPECT_FLOAT_EQ(v.BackColor[0], 16.0f);  // 15 + the back material's 1
    v = Vertex({0, 0, -2}, {0, 0, 1});
    gc->Procs.LightVertexProc(gc, 0, &v);
    EXPECT_FLOAT_EQ(v.FrontColor[0], 18.0f);  // 15 + the current index
}

// A non-zero w is enough to leave the infinite procedure. Here n . l is 1 and the constant
// attenuation of 2 halves the diffuse sum.
TEST_F(IndexLighting, PositionalLightsTakeTheGeneralProcedure) {
    SetRGBA(lights[0].EyePosition, 0, 0, 4, 1);
    lights[0].ConstantAttenuation = 2;
    Validate();
    EXPECT_EQ(gc->Procs.LightVertexProc, &LightVertexIndex);
    VertexRecord v = Vertex({0, 0, 0}, {0, 0, 1});
    gc->Procs.LightVertexProc(gc, 0, &v);
    EXPECT_NEAR(v.FrontColor[0], 15.0f, 1e-4);  // 10 x (1 x 0.5 x 1) + 10
}

// An enabled light has no effect while lighting itself is off. The second half shows that the
// procedure follows the enable flags on each validation, even when no lighting state is marked
// dirty.
TEST_F(Lighting, LightingDisabledPicksTheProcedureThatDoesNothing) {
    gc->Attrib.Enable.EnableFlags = 0;
    gc->Attrib.Enable.LightEnableFlags = 1;
    Validate();
    EXPECT_EQ(gc->Procs.LightVertexProc, &LightVertexNone);
    gc->Attrib.Enable.EnableFlags = EnableLighting;
    gc->DirtyBits = 0;  // no lighting change: only the pick runs
    ValidateLighting(gc);
    EXPECT_EQ(gc->Procs.LightVertexProc, &LightVertexRGBAInfinite);
}

// Colour material for each face and mode, with one light.
TEST_F(Lighting, ColorMaterialUpdatesTheNamedFacesAndTerms) {
    const uint32_t faces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    const uint32_t modes[] = {GL_EMISSION, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_AMBIENT_AND_DIFFUSE};
    const float c[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (uint32_t face : faces)
        for (uint32_t mode : modes) {
            SCOPED_TRACE(testing::Message() << "face " << face << " mode " << mode);
            // The framework has already called SetUp once and calls TearDown once after the body,
            // so this pair keeps allocation and release balanced. Without it the colour applied
            // for one mode would remain in the material for the next.
            TearDown();  // a fresh context for each pair
            SetUp();
            LightingAttribs& l = gc->Attrib.Lighting;
            SetRGBA(l.LightModelState.Ambient, 0.5f * S, 0.5f * S, 0.5f * S, S);
            SetRGBA(lights[0].Ambient, 0.25f * S, 0.25f * S, 0.25f * S, S);
            SetRGBA(lights[0].Diffuse, 0.5f * S, 0.5f * S, 0.5f * S, S);
            SetRGBA(lights[0].Specular, S, S, S, S);
            gc->Attrib.Enable.LightEnableFlags = 1;
            gc->Attrib.Enable.EnableFlags = EnableLighting | EnableColorMaterial;
            l.ColorMaterialFace = face;
            l.ColorMaterialMode = mode;
            Validate();
            // Taken after validation and before the colour is applied, so terms and faces that the
            // mode does not name can be checked for staying untouched.
            const MaterialState before[2] = {l.FrontMaterial, l.BackMaterial};
            PickColorMaterialProcs(gc);
            EXPECT_EQ(gc->Procs.ColorChangedProc, face == GL_FRONT_AND_BACK ? &ApplyColorMaterialBoth
                                                                             : &ApplyColorMaterial);
            std::memcpy(gc->Attrib.Current.CurrentUserColor, c, sizeof c);
            gc->Procs.ColorChangedProc(gc);

            // GL_FRONT_AND_BACK differs from both single-face values, so it makes both entries
            // true, while GL_FRONT or GL_BACK clears the other one.
            const bool changed[2] = {face != GL_BACK, face != GL_FRONT};
            const MaterialState* m[2] = {&l.FrontMaterial, &l.BackMaterial};
            const MaterialDerived* d[2] = {&gc->LightingDerived.FrontMaterialDerived,
                                           &gc->LightingDerived.BackMaterialDerived};
            const bool ambient = mode == GL_AMBIENT || mode == GL_AMBIENT_AND_DIFFUSE;
            const bool diffuse = mode == GL_DIFFUSE || mode == GL_AMBIENT_AND_DIFFUSE;
            for (int f = 0; f < 2; ++f) {
                const float* amb = changed[f] && ambient ? c : before[f].Ambient;
                const float* dif = changed[f] && diffuse ? c : before[f].Diffuse;
                const float* spe = changed[f] && mode == GL_SPECULAR ? c : before[f].Specular;
                float emi[4];
                // Emission is the one term stored in internal units, so the user colour is scaled
                // on the way in: 0.2 becomes 51. The others keep the 0 to 1 value.
                for (int i = 0; i < 4; ++i)
                    emi[i] = changed[f] && mode == GL_EMISSION ? c[i] * S : before[f].Emission[i];
                const float* prodA = f ? records[0].BackAmbientProduct : records[0].FrontAmbientProduct;
                const float* prodD = f ? records[0].BackDiffuseProduct : records[0].FrontDiffuseProduct;
                const float* prodS = f ? records[0].BackSpecularProduct : records[0].FrontSpecularProduct;
                for (int i = 0; i < 3; ++i) {
                    EXPECT_FLOAT_EQ(m[f]->Ambient[i], amb[i]);
                    EXPECT_FLOAT_EQ(m[f]->Diffuse[i], dif[i]);
                    EXPECT_FLOAT_EQ(m[f]->Specular[i], spe[i]);
                    EXPECT_FLOAT_EQ(m[f]->Emission[i], emi[i]);
                    EXPECT_FLOAT_EQ(d[f]->SceneColor[i], 0.5f * S * amb[i] + emi[i]);
                    EXPECT_FLOAT_EQ(prodA[i], 0.25f * S * amb[i]);
                    EXPECT_FLOAT_EQ(prodD[i], 0.5f * S * dif[i]);
                    EXPECT_FLOAT_EQ(prodS[i], S * spe[i]);
                }
                // Only the modes that touch diffuse change this alpha: 0.8 x 255 = 204, otherwise
                // the default of 255.
                EXPECT_FLOAT_EQ(d[f]->MaterialAlpha, S * dif[3]);
            }
            // The scene colour the front face starts from: scene + ambient product.
            for (int i = 0; i < 3; ++i) {
                // Only the front face matters here. Model ambient 0.5 and light ambient 0.25 share
                // the factor 0.75: with GL_EMISSION, blue is 0.75 x 255 x 0.2 + 153 = 191.25.
                const float a = changed[0] && ambient ? c[i] : before[0].Ambient[i];
                const float e = changed[0] && mode == GL_EMISSION ? c[i] * S : before[0].Emission[i];
                EXPECT_FLOAT_EQ(gc->LightingDerived.AmbientSceneColor[i], std::min(0.75f * S * a + e, S));
            }
        }
}

TEST_F(Lighting, ColorMaterialBothFacesUnlitAlsoSetsTheCurrentColour) {
    LightingAttribs& l = gc->Attrib.Lighting;
    gc->Attrib.Enable.EnableFlags = EnableColorMaterial;
    l.ColorMaterialFace = GL_FRONT_AND_BACK;
    l.ColorMaterialMode = GL_DIFFUSE;
    PickColorMaterialProcs(gc);
    gc->Needs.NeedsFlush = 1;
    gc->BeginMode = 1;
    // The lambda below must convert to a plain function pointer and so can capture nothing, which
    // is why the counter is static. It is reset because statics outlive a run of the test.
    static int flushes;
    flushes = 0;
    // The check inside the hook fixes the order: vertices already queued must be flushed while the
    // old diffuse of 0.8 is still in place, and only then may the new colour be written.
    gc->Procs.FlushPendingProc = [](GLContext* c) {
        ++flushes;
        EXPECT_FLOAT_EQ(c->Attrib.Lighting.FrontMaterial.Diffuse[0], 0.8f);  // the old material still
    };
    SetRGBA(gc->Attrib.Current.CurrentUserColor, 0.5f, 1.0f, 0.0f, 0.25f);
    gc->Procs.ColorChangedProc(gc);
    EXPECT_EQ(flushes, 1);
    for (const MaterialState* m : {&l.FrontMaterial, &l.BackMaterial}) {
        EXPECT_EQ(m->Diffuse[0], 0.5f);
        EXPECT_EQ(m->Diffuse[3], 0.25f);
    }
    EXPECT_EQ(gc->LightingDerived.BackMaterialDerived.MaterialAlpha, 0.25f * S);
    EXPECT_EQ(gc->Attrib.Current.CurrentColor[0], 0.5f * S);
    EXPECT_EQ(gc->Attrib.Current.CurrentPackedColor, 64u << 24 | 128u << 16 | 0xffu << 8);
}

TEST_F(Lighting, ColorChangedProcByVisualAndEnables) {
    struct Case {
        uint8_t Rgba;
        uint32_t Enables;
        // nullptr stands for a procedure that does nothing and is checked with IsNopProc. A lit
        // RGBA context without colour material ignores the current colour, and a colour-index one
        // does so even with colour material on.
        ContextProc Expected;
    } cases[] = {
        {1, 0, ApplyCurrentColorUnlit},
        {1, EnableLighting, nullptr},  // NopProc
        {1, EnableColorMaterial, ApplyColorMaterialBoth},
        {0, 0, nullptr},
        {0, EnableColorMaterial, nullptr},
    };
    for (const Case& c : cases) {
        gc->Visual.RgbaMode = c.Rgba;
        gc->Attrib.Enable.EnableFlags = c.Enables;
        PickColorMaterialProcs(gc);
        if (c.Expected) EXPECT_EQ(gc->Procs.ColorChangedProc, c.Expected);
        else EXPECT_TRUE(IsNopProc(gc->Procs.ColorChangedProc));
    }
}

// The float colour is clamped but keeps its fraction; rounding happens only in the packed value.
TEST_F(Lighting, UnlitCurrentColourClampsAndRoundsToEven) {
    SetRGBA(gc->Attrib.Current.CurrentUserColor, 0.5f, -0.25f, 1.5f, 0.1f);
    ApplyCurrentColorUnlit(gc);
    const float* c = gc->Attrib.Current.CurrentColor;
    EXPECT_EQ(c[0], 127.5f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[2], S);
    EXPECT_FLOAT_EQ(c[3], 25.5f);
    // 127.5 -> 128 and 25.5 -> 26 (ties to even).
    EXPECT_EQ(gc->Attrib.Current.CurrentPackedColor, 26u << 24 | 128u << 16 | 0u << 8 | 0xffu);
}

TEST_F(Lighting, MaterialChangedRederivesWithoutValidation) {
    SetRGBA(lights[0].Ambient, 0.5f * S, 0.5f * S, 0.5f * S, S);
    gc->Attrib.Enable.LightEnableFlags = 1;
    Validate();
    MaterialState& m = gc->Attrib.Lighting.FrontMaterial;
    SetRGBA(m.Ambient, 1, 0.5f, 0, 1);
    m.Shininess = 7;
    // The second argument lists the front material's changes and the third the back's. The back
    // gets none, so its ambient product stays at 0.2 x 0.5 = 0.1, while the front's follows the
    // new ambient at once.
    MaterialChanged(gc, MaterialAmbientChanged | MaterialShininessChanged, 0);
    EXPECT_FLOAT_EQ(records[0].FrontAmbientProduct[0], 0.5f * S);
    EXPECT_FLOAT_EQ(records[0].BackAmbientProduct[0], 0.1f * S);
    EXPECT_FLOAT_EQ(gc->LightingDerived.AmbientSceneColor[1], 0.25f * S);
    const MaterialDerived& d = gc->LightingDerived.FrontMaterialDerived;
    ASSERT_NE(d.SpecularTableRef, nullptr);
    EXPECT_EQ(d.SpecularTableRef->Exponent, 7.0f);
    // The derived material points into the shared table instead of copying it, so it has to hold a
    // reference for as long as it uses the values.
    EXPECT_EQ(d.SpecularValues, d.SpecularTableRef->Values);
}

// x^e at 256 samples from x0 = 0.0007^(1/e) to 1.
TEST_F(Lighting, SpecularTablesSampleThePower) {
    for (float e : {0.0f, 0.5f, 1.0f, 10.0f, 50.0f, 128.0f}) {
        SCOPED_TRACE(e);
        SpecularTable* t = GetSpecularTable(gc, e);
        // Exponent 0 is handled apart because 1 / e does not exist; its table covers all of [0,
        // 1]. For exponent 10 the threshold is about 0.484, so the 256 samples are spent where the
        // power is not negligible.
        const double x0 = e == 0.0f ? 0.0 : std::pow(0.0007, 1.0 / e);
        EXPECT_NEAR(t->Threshold, x0, 1e-6);
        EXPECT_NEAR(t->Scale, 255.0 / (1.0 - x0), 1e-3);
        // One reference belongs to the cache and one to the caller.
        EXPECT_EQ(t->RefCount, 2);
        for (int i = 0; i < 256; ++i)
            EXPECT_NEAR(t->Values[i], std::pow(x0 + i * (1.0 - x0) / 255.0, e), 1e-6) << i;
        // Looking up any x in range is within half a step of x^e.
        const double step = (1.0 - x0) / 255.0;
        // Starts slightly inside the range so that rounding to float cannot drop x below the
        // threshold. The stride of 0.37 steps lands at varied places between samples, including
        // near the midpoints where the error is largest.
        for (double x = x0 + 0.01 * step; x < 1.0; x += 0.37 * step) {
            float f;
            ASSERT_TRUE(LookUpPower(t->Values, t->Threshold, t->Scale, static_cast<float>(x), &f));
            // Rounding to the nearest sample moves x by at most half a step.
            const double h = step * 0.5 + 1e-7, fx = std::pow(x, e);
            // The curve is steeper on one side of x than on the other, so the allowance is the
            // larger of the changes over half a step up and half a step down.
            const double bound = std::max(std::pow(std::min(x + h, 1.0), e) - fx, fx - std::pow(std::max(x - h, 0.0), e));
            EXPECT_NEAR(f, fx, std::fabs(bound) + 1e-5) << x;
        }
        float f = 0;
        EXPECT_EQ(LookUpPower(t->Values, t->Threshold, t->Scale, static_cast<float>(x0) - 0.01f, &f), false);
        // More than half a step past 1: exactly 1.
        ASSERT_TRUE(LookUpPower(t->Values, t->Threshold, t->Scale, static_cast<float>(1.0 + step), &f));
        EXPECT_EQ(f, 1.0f);
        if (e == 0.0f)
            for (float v : t->Values) EXPECT_EQ(v, 1.0f);
        ReleaseSpecularTable(gc, t);
    }
}

TEST_F(Lighting, TheCacheSharesKeepsThirtyTwoAndEvictsTheLowestUnused) {
    // A reference to the pointer, because the cache does not exist yet: the field is null until
    // the first GetSpecularTable, and a copy taken here would stay null.
    SpecularTableCache*& cache = gc->LightingDerived.SpecularTables;
    std::vector<SpecularTable*> held;
    for (int i = 0; i < 33; ++i) held.push_back(GetSpecularTable(gc, static_cast<float>(i)));
    EXPECT_EQ(cache->Count, 33);  // all in use: it grows past 32
    for (int i = 0; i < 33; ++i) EXPECT_EQ(cache->Entries[i].Exponent, static_cast<float>(i));
    SpecularTable* again = GetSpecularTable(gc, 5.0f);
    // The same exponent returns the same table with one more reference, and the pointer handed out
    // earlier is still valid after the cache has grown.
    EXPECT_EQ(again, held[5]);
    EXPECT_EQ(again->RefCount, 3);
    ReleaseSpecularTable(gc, again);
    // Released in the order 20, then 9, so the later eviction of 9 shows that the lowest exponent
    // goes first, not the one released longest ago.
    ReleaseSpecularTable(gc, held[20]);
    ReleaseSpecularTable(gc, held[9]);
    SpecularTable* fresh = GetSpecularTable(gc, 40.0f);  // the miss evicts 9, the lowest held by the cache alone
    EXPECT_EQ(cache->Count, 33);
    bool has9 = false, has20 = false;
    for (int i = 0; i < cache->Count; ++i) {
        has9 |= cache->Entries[i].Exponent == 9.0f;
        has20 |= cache->Entries[i].Exponent == 20.0f;
    }
    EXPECT_FALSE(has9);
    EXPECT_TRUE(has20);
    EXPECT_EQ(cache->Entries[cache->Count - 1].Exponent, 40.0f);
    // Both references were already given back, and the table for 9 is gone from the cache.
    // Clearing the pointers keeps the final loop from releasing them a second time.
    held[9] = held[20] = nullptr;
    held.push_back(fresh);
    for (SpecularTable* t : held) ReleaseSpecularTable(gc, t);
}

}  // namespace
