// The texture parameter, environment and generation entries and their
// queries, in a context made current through the front library: each
// entry's errors in their order, what it stores, and how the queries
// convert it back.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <cstddef>

#include "include/gl_context.h"
#include "tests/front_library_context.h"
#include "tests/scene_window.h"
#include "texture/texture_object.h"

// Drives the texture entries through the table of functions in gl and then looks behind them, into
// the context gc, at the parameter blocks, bound objects, dirty bits and begin mode. The fixture
// makes a context current, fetches gc from it and swaps its flush procedure for one that counts,
// so a test can tell whether a refused call got as far as flushing. Many tests walk a table of
// cases: they force a known state, make one call, and compare the state, the error and the value
// read back. BeginMode is written directly to imitate glBegin, and has to be zero again before the
// error is read. The list here names the GL entries the table offers, one X(return type, name,
// parameters) each.
#define TEXTURE_PARAMS_GL_ENTRIES(X)                              \
    X(void, TexParameterf, (GLenum, GLenum, GLfloat))             \
    X(void, TexParameterfv, (GLenum, GLenum, const GLfloat*))     \
    X(void, TexParameteri, (GLenum, GLenum, GLint))               \
    X(void, TexParameteriv, (GLenum, GLenum, const GLint*))       \
    X(void, GetTexParameterfv, (GLenum, GLenum, GLfloat*))        \
    X(void, GetTexParameteriv, (GLenum, GLenum, GLint*))          \
    X(void, TexEnvf, (GLenum, GLenum, GLfloat))                   \
    X(void, TexEnvfv, (GLenum, GLenum, const GLfloat*))           \
    X(void, TexEnvi, (GLenum, GLenum, GLint))                     \
    X(void, TexEnviv, (GLenum, GLenum, const GLint*))             \
    X(void, GetTexEnvfv, (GLenum, GLenum, GLfloat*))              \
    X(void, GetTexEnviv, (GLenum, GLenum, GLint*))                \
    X(void, TexGeni, (GLenum, GLenum, GLint))                     \
    X(void, TexGenfv, (GLenum, GLenum, const GLfloat*))           \
    X(void, GetTexGenfv, (GLenum, GLenum, GLfloat*))              \
    X(void, GetTexGendv, (GLenum, GLenum, GLdouble*))             \
    X(void, GetTexGeniv, (GLenum, GLenum, GLint*))                \
    X(void, MatrixMode, (GLenum))                                 \
    X(void, LoadIdentity, ())                                     \
    X(void, Translatef, (GLfloat, GLfloat, GLfloat))              \
    X(void, Rotatef, (GLfloat, GLfloat, GLfloat, GLfloat))        \
    X(void, Begin, (GLenum))                                      \
    X(void, End, ())                                              \
    X(void, BindTexture, (GLenum, GLuint))                        \
    X(void, TexImage1D, (GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, GetTexLevelParameteriv, (GLenum, GLint, GLenum, GLint*))   \
    X(void, GetTexLevelParameterfv, (GLenum, GLint, GLenum, GLfloat*)) \
    X(void, GetTexImage, (GLenum, GLint, GLenum, GLenum, GLvoid*))     \
    X(void, PixelStorei, (GLenum, GLint))                         \
    X(void, GetIntegerv, (GLenum, GLint*))                        \
    X(GLenum, GetError, ())

// Turns the list into the type TexParamsGl, whose members carry the listed names without their gl
// prefix. A test that needs another GL entry has to add it to the list first.
DECLARE_FRONT_LIBRARY(TexParamsGl, TEXTURE_PARAMS_GL_ENTRIES)

namespace {

// A unit value read through the integer queries: floor(v x 4294964992 / 2).
constexpr GLint UnitInt(double v) { return static_cast<GLint>(v * 4294964992.0 * 0.5); }
// A signed integer as a unit value, (2c + 1) / (2^32 - 1). The driver
// divides by its unsigned-int maximum, 4294964992, a relative 6e-7 away.
constexpr double IntUnit(GLint c) { return (2.0 * c + 1.0) / 4294967295.0; }
// Relative tolerance for values that went through the integer mapping. It sits just above the 6e-7
// gap between the two divisors, and is multiplied by the expected value where it is used, so an
// expected 0 gets no slack from it.
constexpr double IntUnitError = 1e-6;

// Counted at namespace scope because the hook is a plain function pointer: its lambda can capture
// nothing and so cannot reach the fixture.
int Flushes = 0;


// Gives each test a window, a current context and direct access to that context's state. A fatal
// failure in SetUp keeps the test body from running, so the tests use gc without checking it.
class TextureParams : public ::testing::Test, protected SceneWindow<TexParamsGl> {
protected:
    void SetUp() override {
        OpenScene(100, 100, 64, 64);
        // The context has to be current before gc is fetched, since the lookup returns whatever
        // context is current at that moment.
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gc = FrontLibraryCurrentGc();
        ASSERT_NE(gc, nullptr);
        // Saved before the hook goes in, so that TearDown can put the real procedure back. The
        // hook only counts and does no flushing of its own.
        savedFlush = gc->Procs.FlushProc;
        gc->Procs.FlushProc = [](GLContext*) { ++Flushes; };
        Fresh();
    }
    // GoogleTest runs this even after a fatal failure in SetUp, when gc may still be null. The
    // real flush procedure goes back before the scene closes, so that closing does not run with
    // the counting one.
    void TearDown() override {
        if (gc) gc->Procs.FlushProc = savedFlush;
        CloseScene();
    }
    // No error, no marks, no flushes counted.
    void Fresh() {
        // Reading the error also clears it, so an error left by an earlier call cannot be taken
        // for the next one's.
        gl.GetError();
        gc->DirtyBits = 0;
        // A stored change leaves 2 here, as the case tables below check, so the field needs
        // resetting between cases even when no case entered begin.
        gc->BeginMode = 0;
        Flushes = 0;
    }
    // The context's own copy of a target's parameters. Index 0 answers for GL_TEXTURE_1D and index
    // 1 for GL_TEXTURE_2D, here and in Bound.
    TexParamBlock& Block(int index) { return gc->Attrib.Texture.TexParams[index]; }
    // The texture object bound to the target. Filters, wraps and border colour are expected to be
    // equal here and in the block after a call; the priority is the exception, tested on its own
    // below.
    TextureObject* Bound(int index) { return gc->TextureBindings.BoundTextures[index]; }

    GLContext* gc = nullptr;
    // Meaningful only once gc is set, which is why TearDown tests gc and not this pointer.
    void (*savedFlush)(GLContext*) = nullptr;
};

// --- glTexParameter -------------------------------------------------------------------

TEST_F(TextureParams, ParameterEntriesCheckInOrderStoreInBlockAndObject) {
    // Captured by reference in the lambdas below, as is wrapInt, so both must outlive the case
    // table.
    const GLfloat border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const GLint wrapInt[1] = {GL_CLAMP};
    struct Case {
        const char* name;
        // Whether BeginMode is forced to 1 for the call, as if between glBegin and glEnd.
        bool inBegin;
        std::function<void(TexParamsGl&)> call;
        GLenum error;
        // How far the call got before it stopped. A refused value still counts 1, because the
        // flush comes before the value is looked at. The unknown name counts 0 in the scalar form
        // and 1 in the vector form, so the two forms check the name at different points.
        int flushes;
        GLenum minAfter;   // GL_TEXTURE_2D's minification filter afterwards
        GLenum wrapSAfter; // GL_TEXTURE_2D's wrap S afterwards
    } cases[] = {
        // Rounded to nearest: 9986.4 is GL_NEAREST_MIPMAP_LINEAR, 9986.6 GL_LINEAR_MIPMAP_LINEAR.
        {"float rounds down", false, [](TexParamsGl& g) { g.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9986.4f); },
         0, 1, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"float rounds up", false, [](TexParamsGl& g) { g.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9986.6f); },
         0, 1, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT},
        {"float rounds past the last filter", false,
         [](TexParamsGl& g) { g.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9987.6f); }, GL_INVALID_ENUM, 1,
         GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"integer wrap", false, [&](TexParamsGl& g) { g.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapInt); }, 0, 1,
         GL_NEAREST_MIPMAP_LINEAR, GL_CLAMP},
        {"wrap takes no filter", false,
         [](TexParamsGl& g) { g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_LINEAR); }, GL_INVALID_ENUM, 1,
         GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"magnification takes no mipmap filter", false,
         [](TexParamsGl& g) { g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR); },
         GL_INVALID_ENUM, 1, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"proxy target", false, [&](TexParamsGl& g) { g.TexParameterfv(GL_PROXY_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border); },
         GL_INVALID_ENUM, 1, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"unknown name", false, [](TexParamsGl& g) { g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, 1); },
         GL_INVALID_ENUM, 0, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"unknown name, vector form", false,
         [&](TexParamsGl& g) { g.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, wrapInt); }, GL_INVALID_ENUM, 1,
         GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        // The scalar forms refuse the border colour before anything else,
        // inside glBegin/glEnd too.
        {"scalar border colour", false, [](TexParamsGl& g) { g.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 1); },
         GL_INVALID_ENUM, 0, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"scalar border colour in begin", true,
         [](TexParamsGl& g) { g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 1); }, GL_INVALID_ENUM, 0,
         GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"in begin", true, [](TexParamsGl& g) { g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); },
         GL_INVALID_OPERATION, 0, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
        {"bad target in begin", true, [](TexParamsGl& g) { g.TexParameteri(0, GL_TEXTURE_WRAP_S, GL_CLAMP); },
         GL_INVALID_OPERATION, 0, GL_NEAREST_MIPMAP_LINEAR, GL_REPEAT},
    };
    // Each case starts from the same two parameters in both copies. The first case stores the
    // filter that is already there, so its flush, begin mode and dirty bit are what show that the
    // call went through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Block and object are preset together. Were only one reset, a value left by the case
        // before would make the later comparison fail or pass for the wrong reason.
        Block(1).MinFilter = Bound(1)->MinFilter = GL_NEAREST_MIPMAP_LINEAR;
        Block(1).WrapS = Bound(1)->WrapS = GL_REPEAT;
        // Clears the counters after the presets and before the begin mode is forced, since Fresh
        // zeroes that field too.
        Fresh();
        gc->BeginMode = c.inBegin ? 1 : 0;
        c.call(gl);
        // Both words are copied before anything else touches them: the reset two lines on would
        // hide what the call left in BeginMode.
        const uint32_t beginMode = gc->BeginMode;
        const uint32_t dirty = gc->DirtyBits;
        // glGetError is itself an error between glBegin and glEnd, so the mode has to be zero
        // before the recorded error can be read.
        gc->BeginMode = 0;
        EXPECT_EQ(gl.GetError(), c.error);
        EXPECT_EQ(Flushes, c.flushes);
        EXPECT_EQ(Block(1).MinFilter, c.minAfter);
        EXPECT_EQ(Bound(1)->MinFilter, c.minAfter);
        EXPECT_EQ(Block(1).WrapS, c.wrapSAfter);
        EXPECT_EQ(Bound(1)->WrapS, c.wrapSAfter);
        // A stored change leaves 2. A refused call leaves the mode as it found it: 1 for the cases
        // in begin, 0 for the others.
        EXPECT_EQ(beginMode, c.error ? (c.inBegin ? 1u : 0u) : 2u);
        // A refused call marks nothing dirty, even when it had already flushed.
        EXPECT_EQ(dirty, c.error ? 0u : 0x1u);
    }
}

// The float form goes to the 1-D target and the integer form to the 2-D one, so a colour stored
// under the wrong target would show.
TEST_F(TextureParams, BorderColourClampsEachFormAndReadsBack) {
    const GLfloat floats[4] = {-0.5f, 0.25f, 1.5f, -0.0f};
    gl.TexParameterfv(GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, floats);
    // -0.5 clamps up to 0 and 1.5 down to 1, while 0.25 passes unchanged. EXPECT_EQ treats -0.0
    // and 0.0 as equal, so the sign of the last component is not pinned down here.
    const float expectFloats[4] = {0.0f, 0.25f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Block(0).BorderColor[i], expectFloats[i]) << i;
        EXPECT_EQ(Bound(0)->BorderColor[i], expectFloats[i]) << i;
    }
    // (2c + 1) / (2^32 - 1), then clamped.
    const GLint ints[4] = {0x7FFFFFFF, INT32_MIN, 0x3FFFFFFF, 0};
    gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ints);
    // The largest integer gives 4294967295 / 4294967295 = 1. INT32_MIN gives -1, which clamps to
    // 0. 0x3FFFFFFF gives 2147483647 / 4294967295, a hair under 0.5, and 0 gives about 2.3e-10
    // rather than 0.
    const double expectInts[4] = {1.0, 0.0, IntUnit(0x3FFFFFFF), IntUnit(0)};
    GLfloat f[4] = {};
    gl.GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, f);
    for (int i = 0; i < 4; ++i) {
        // The tolerance scales with the expected value: the clamped component must be exactly 0,
        // and the one near 2.3e-10 may not be flushed to 0.
        EXPECT_NEAR(f[i], expectInts[i], expectInts[i] * IntUnitError) << i;
        EXPECT_EQ(Bound(1)->BorderColor[i], f[i]) << i;
    }
    // The integer query reads unit values: 1.0 is 2147482496.
    GLint n[4] = {};
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, n);
    EXPECT_EQ(n[0], 2147482496);
    EXPECT_EQ(n[1], 0);
    // The expected integer is 1073741247, with room for about 1074 either way.
    EXPECT_NEAR(n[2], UnitInt(expectInts[2]), UnitInt(expectInts[2]) * IntUnitError);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Compares priorities as bit patterns, because a float comparison would take -0.0 for 0.0 and
// would never find a NaN equal to anything. Negative zero stays 0x80000000, while a NaN with its
// sign bit set becomes plain 0.
TEST_F(TextureParams, PriorityClampsByBitsAndGoesIntoTheBlockOnly) {
    struct Case {
        const char* name;
        // Picks the entry to call: f goes through glTexParameterf, i through glTexParameteri. The
        // field not picked is ignored.
        bool isFloat;
        float f;
        GLint i;
        uint32_t expectedBits;
    } cases[] = {
        {"above one", true, 1.5f, 0, std::bit_cast<uint32_t>(1.0f)},
        {"negative", true, -0.25f, 0, 0u},
        {"negative zero kept", true, -0.0f, 0, 0x80000000u},
        {"inside", true, 0.375f, 0, std::bit_cast<uint32_t>(0.375f)},
        {"infinity", true, std::numeric_limits<float>::infinity(), 0, std::bit_cast<uint32_t>(1.0f)},
        {"negative NaN", true, -std::numeric_limits<float>::quiet_NaN(), 0, 0u},
        {"largest integer", false, 0, 0x7FFFFFFF, std::bit_cast<uint32_t>(1.0f)},
        {"negative integer", false, 0, -5, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker that none of the cases stores, so a priority written through to the object
        // would be noticed below.
        Bound(1)->Priority = 0.5f;
        if (c.isFloat)
            gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, c.f);
        else
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, c.i);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(std::bit_cast<uint32_t>(Block(1).Priority), c.expectedBits);
        // The object takes the priority when the target is rebound.
        EXPECT_EQ(Bound(1)->Priority, 0.5f);
        // Starts outside the range 0 to 1, so a query that writes nothing cannot match an expected
        // value.
        GLfloat read = -1;
        gl.GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &read);
        // The query returns the block's priority with its bits intact, negative zero included, and
        // not the 0.5 still held by the object.
        EXPECT_EQ(std::bit_cast<uint32_t>(read), c.expectedBits);
    }
}

// Checks values read in both types, then the residency word in several states, then the refusals.
// The two calls here give the 1-D target values that differ from the 2-D ones, so
// GL_TEXTURE_MAG_FILTER must read GL_NEAREST on one and GL_LINEAR on the other.
TEST_F(TextureParams, ParameterQueriesReadEachNameAndRefuseOthers) {
    gl.TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    struct Case {
        GLenum target, pname;
        GLint expected;
    } cases[] = {
        {GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST},
        {GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR},
        {GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT},
        {GL_TEXTURE_1D, GL_TEXTURE_WRAP_T, GL_CLAMP},
        {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR},
        {GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 2147482496},
        // Nothing has been uploaded: not resident, and a boolean either way.
        {GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, GL_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pname);
        // -7 is not an expected value in the table, so an output that was not written fails the
        // comparison.
        GLint i = -7;
        GLfloat f = -7;
        gl.GetTexParameteriv(c.target, c.pname, &i);
        gl.GetTexParameterfv(c.target, c.pname, &f);
        EXPECT_EQ(i, c.expected);
        // The priority is left out because its two forms differ: the integer query scales 1.0 to
        // 2147482496, while enumerants and booleans are the same number in both types.
        if (c.pname != GL_TEXTURE_PRIORITY) EXPECT_EQ(f, static_cast<float>(c.expected));
    }
    // One check covers the whole loop, since GL keeps a recorded error until it is read.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The residency word read as a boolean, whatever state it holds.
    for (uint32_t state : {1u, 3u, 0u, 7u}) {
        // Forces the word directly, with no image behind it. Only the state equal to
        // TextureImageResident may read as GL_TRUE; any other nonzero state is still GL_FALSE.
        Bound(1)->ImageState = state;
        GLint i = -7;
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, &i);
        EXPECT_EQ(i, state == TextureImageResident ? GL_TRUE : GL_FALSE) << state;
    }
    // The loop ends with 7 in the word, which would otherwise stay in the object for the rest of
    // the test and its teardown.
    Bound(1)->ImageState = 0;
    struct Bad {
        GLenum target, pname, error;
        bool inBegin;
    } bad[] = {
        {GL_PROXY_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_INVALID_ENUM, false},
        {GL_TEXTURE_2D, GL_TEXTURE_WIDTH, GL_INVALID_ENUM, false},
        {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_INVALID_OPERATION, true},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.pname);
        GLint i[4] = {-7, -7, -7, -7};
        gc->BeginMode = b.inBegin ? 1 : 0;
        gl.GetTexParameteriv(b.target, b.pname, i);
        gc->BeginMode = 0;
        EXPECT_EQ(gl.GetError(), b.error);
        // A refused query must leave the caller's memory alone, all four elements of it, though
        // these names would return a single value.
        for (GLint v : i) EXPECT_EQ(v, -7);
    }
}

// --- glTexEnv ---------------------------------------------------------------------------

TEST_F(TextureParams, EnvironmentEntriesCheckInOrderAndStoreTheMode) {
    struct Case {
        const char* name;
        bool inBegin;
        std::function<void(TexParamsGl&)> call;
        GLenum error;
        // As for glTexParameter: a bad mode or target is found after the flush and counts 1, while
        // a scalar colour or a call in begin stops earlier and counts 0.
        int flushes;
        // Refused cases expect GL_MODULATE, the value preset before the call. 8449.5 is such a
        // case: it rounds up to 8450, one past GL_DECAL, where 8449.4 still rounds down to it.
        GLenum modeAfter;
    } cases[] = {
        {"add", false, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); }, 0, 1, GL_ADD},
        {"replace", false, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); }, 0, 1,
         GL_REPLACE},
        {"blend", false, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND); }, 0, 1, GL_BLEND},
        // 8449.4 rounds to GL_DECAL (0x2101).
        {"float rounds", false, [](TexParamsGl& g) { g.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8449.4f); }, 0, 1,
         GL_DECAL},
        {"float rounds past decal", false,
         [](TexParamsGl& g) { g.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8449.5f); }, GL_INVALID_ENUM, 1,
         GL_MODULATE},
        {"not a mode", false, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_LINEAR); },
         GL_INVALID_ENUM, 1, GL_MODULATE},
        {"second unit", false, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV + 1, GL_TEXTURE_ENV_MODE, GL_DECAL); },
         GL_INVALID_ENUM, 1, GL_MODULATE},
        {"scalar colour", false, [](TexParamsGl& g) { g.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1.0f); },
         GL_INVALID_ENUM, 0, GL_MODULATE},
        {"scalar colour in begin", true, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1); },
         GL_INVALID_ENUM, 0, GL_MODULATE},
        {"in begin", true, [](TexParamsGl& g) { g.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
         GL_INVALID_OPERATION, 0, GL_MODULATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No accepted case stores GL_MODULATE, so an accepted call has to change the field and a
        // refused one has to leave it.
        gc->Attrib.Texture.TexEnvUnits[0].Mode = GL_MODULATE;
        Fresh();
        gc->BeginMode = c.inBegin ? 1 : 0;
        c.call(gl);
        // Copied before the reset below and before glGetError, for the same reasons as in the
        // glTexParameter test.
        const uint32_t beginMode = gc->BeginMode;
        const uint32_t dirty = gc->DirtyBits;
        gc->BeginMode = 0;
        EXPECT_EQ(gl.GetError(), c.error);
        EXPECT_EQ(Flushes, c.flushes);
        EXPECT_EQ(gc->Attrib.Texture.TexEnvUnits[0].Mode, c.modeAfter);
        // The same marks as for a texture parameter: begin mode 2 and dirty bit 0x1 after a stored
        // change, both untouched after a refusal.
        EXPECT_EQ(beginMode, c.error ? (c.inBegin ? 1u : 0u) : 2u);
        EXPECT_EQ(dirty, c.error ? 0u : 0x1u);
        GLint mode = 0;
        // Runs after the marks were copied and the begin mode cleared, so it neither disturbs them
        // nor is refused itself.
        gl.GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ(static_cast<GLenum>(mode), c.modeAfter);
    }
}

// Follows a colour from the caller through clamping and scaling into the context, and back through
// both queries.
TEST_F(TextureParams, EnvironmentColourIsKeptInBufferUnitsAndReadsBackInUserUnits) {
    // The window's 5:6:5 buffer: channel maxima 31, 63, 31; alpha 255.
    const ColorBuffer& front = gc->FrontBuffer;
    // Taken from the context's front buffer rather than written out, so the stored colour is
    // compared in the scale the context really uses.
    const float max[4] = {front.RedScale, front.GreenScale, front.BlueScale, front.AlphaScale};
    const GLfloat floats[4] = {1.0f, 0.5f, -1.0f, 2.0f};
    gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, floats);
    const float clamped[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float* stored = gc->Attrib.Texture.TexEnvUnits[0].Color;
    // Clamping comes first, then the scale: with these maxima the stored colour is 31, 31.5, 0 and
    // 255. The tolerance follows each channel's maximum, about 0.006 for green.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(stored[i], clamped[i] * max[i], 1e-4f * max[i]) << i;
    GLfloat f[4] = {};
    gl.GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], clamped[i], 1e-6f) << i;
    GLint n[4] = {};
    gl.GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, n);
    // 0.5 reads as 1073741248, half of the integer for 1.0. Floats of this size lie 64 to 128
    // apart, so the tolerance of 256 below allows a few steps of rounding from scaling and
    // unscaling.
    const GLint expectInts[4] = {2147482496, UnitInt(0.5), 0, 2147482496};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(n[i], expectInts[i], 256) << i;

    const GLint ints[4] = {0x7FFFFFFF, 0x3FFFFFFF, INT32_MIN, 0};
    gl.TexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ints);
    gl.GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
    const double expected[4] = {1.0, IntUnit(0x3FFFFFFF), 0.0, IntUnit(0)};
    // The absolute 1e-6 covers rounding on the way into buffer units and back. The relative part
    // alone would allow the last component, about 2.3e-10, almost nothing.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], expected[i], 1e-6 + expected[i] * IntUnitError) << i;
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Only the first environment is read; unknown names are refused.
    for (GLenum target : {GL_TEXTURE_ENV + 1, 0u}) {
        GLfloat out[4] = {-7, -7, -7, -7};
        // The name is a valid one, so the error must come from the target.
        gl.GetTexEnvfv(target, GL_TEXTURE_ENV_MODE, out);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
        EXPECT_EQ(out[0], -7.0f);
    }
    GLint out = -7;
    // Here the target is right and the name is wrong: GL_TEXTURE_ENV is a target, not something
    // that can be queried.
    gl.GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV, &out);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(out, -7);
}

// --- glTexGen and its queries ---------------------------------------------------------

// The eye plane is p M^-1 for the modelview M of the call (a row vector
// times the inverse): a plane through object points stays through their eye
// images. M = T(1, 2, 3) R(90 degrees about z) takes object (x, y, z) to eye
// (1 - y, 2 + x, 3 + z), so p . o = p' . e for p' = (-b, a, c, d - 2a + b - 3c).
TEST_F(TextureParams, EyePlaneIsThePlaneTimesTheInverseModelview) {
    gl.MatrixMode(GL_MODELVIEW);
    // Order matters from here: each call multiplies on the right, so the translation followed by
    // the rotation gives M = T R, with the rotation applied to the object first.
    gl.LoadIdentity();
    gl.Translatef(1, 2, 3);
    gl.Rotatef(90, 0, 0, 1);
    struct Case {
        GLenum coord;
        float p[4];
    } cases[] = {
        {GL_S, {1, 2, 3, 4}},
        {GL_T, {0, 0, 1, 0}},
        {GL_R, {-2, 0.5f, 0, 1}},
        {GL_Q, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coord);
        gl.TexGenfv(c.coord, GL_EYE_PLANE, c.p);
        const float a = c.p[0], b = c.p[1], cc = c.p[2], d = c.p[3];
        // For s, (1, 2, 3, 4) becomes (-2, 1, 3, -5). The object origin gives 4 on the original
        // plane; its eye image (1, 2, 3) gives -2 + 2 + 9 - 5 = 4 on the new one.
        const float expected[4] = {-b, a, cc, d - 2 * a + b - 3 * cc};
        GLfloat f[4] = {};
        gl.GetTexGenfv(c.coord, GL_EYE_PLANE, f);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], expected[i], 1e-5f) << i;
        GLdouble dv[4] = {};
        gl.GetTexGendv(c.coord, GL_EYE_PLANE, dv);
        // Equal with no tolerance: the double query must return the same stored float, widened,
        // and widening loses nothing.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dv[i], static_cast<double>(f[i])) << i;
    }
    // A later modelview does not move a plane already given.
    gl.LoadIdentity();
    // The t plane (0, 0, 1, 0) was stored as (0, 0, 1, -3). If the query applied the current
    // matrix, now the identity, or the plane were worked out again, the last component would read
    // 0.
    GLfloat f[4] = {};
    gl.GetTexGenfv(GL_T, GL_EYE_PLANE, f);
    EXPECT_NEAR(f[0], 0.0f, 1e-6f);
    EXPECT_NEAR(f[2], 1.0f, 1e-6f);
    EXPECT_NEAR(f[3], -3.0f, 1e-5f);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Covers the defaults, the conversion of a mode to double and of a plane to integers, and the
// refusals.
TEST_F(TextureParams, GenerationQueriesConvertModesAndPlanes) {
    // Defaults: every mode eye-linear; s takes x, t takes y.
    for (GLenum coord : {GL_S, GL_T, GL_R, GL_Q}) {
        // Starts at 0, which is not a mode, so the default has to come from the query.
        GLint mode = 0;
        gl.GetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &mode);
        EXPECT_EQ(mode, GL_EYE_LINEAR) << coord;
        GLdouble modeDouble = 0;
        gl.GetTexGendv(coord, GL_TEXTURE_GEN_MODE, &modeDouble);
        EXPECT_EQ(modeDouble, static_cast<double>(GL_EYE_LINEAR)) << coord;
    }
    GLfloat plane[4] = {};
    gl.GetTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 1.0f);
    gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    // Chosen for the rounding: 2.5 reads as 3 and -2.5 as -3, where truncation would give 2 and -2
    // and rounding halves to even would give the same. 2.4 reads as 2, and -0.0 as 0.
    const GLfloat object[4] = {2.5f, -2.5f, 2.4f, -0.0f};
    gl.TexGenfv(GL_R, GL_OBJECT_PLANE, object);
    GLint mode = 0;
    gl.GetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    // Floats read as integers to nearest, halves away from zero.
    GLint n[4] = {};
    gl.GetTexGeniv(GL_R, GL_OBJECT_PLANE, n);
    EXPECT_EQ(n[0], 3);
    EXPECT_EQ(n[1], -3);
    EXPECT_EQ(n[2], 2);
    EXPECT_EQ(n[3], 0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The first two rows step just past the valid values: GL_Q is the last coordinate, and the
    // names run from GL_TEXTURE_GEN_MODE to GL_EYE_PLANE, two above it. The third row is valid
    // apart from being in begin.
    struct Bad {
        GLenum coord, pname, error;
        bool inBegin;
    } bad[] = {
        {GL_Q + 1, GL_TEXTURE_GEN_MODE, GL_INVALID_ENUM, false},
        {GL_S, GL_TEXTURE_GEN_MODE + 3, GL_INVALID_ENUM, false},
        {GL_S, GL_EYE_PLANE, GL_INVALID_OPERATION, true},
    };
    for (const Bad& b : bad) {
        GLfloat out[4] = {-7, -7, -7, -7};
        gc->BeginMode = b.inBegin ? 1 : 0;
        gl.GetTexGenfv(b.coord, b.pname, out);
        // Cleared before glGetError, which would otherwise refuse to report the error.
        gc->BeginMode = 0;
        EXPECT_EQ(gl.GetError(), b.error);
        for (GLfloat v : out) EXPECT_EQ(v, -7.0f);
    }
}

// --- Two contexts, the generic binding names ------------------------------------------

// A texture bound in two contexts that share names keeps its parameters in
// both until one of them lets it go.
TEST_F(TextureParams, AnObjectBoundInTwoContextsKeepsItsParameters) {
    HGLRC second = gl.wglCreateContext(dc);
    ASSERT_NE(second, nullptr);
    // Shared before the second context has been current or made any objects, so that the name 5
    // means the same texture in both.
    ASSERT_TRUE(gl.wglShareLists(context, second));
    gl.BindTexture(GL_TEXTURE_2D, 5);
    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 5);
    // Accepted, because so far only the first context has the texture bound. GL_CLAMP is the value
    // both contexts must go on seeing.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(gl.wglMakeCurrent(dc, second));
    // From this call on the object is bound in two contexts, and changing it is refused in either.
    gl.BindTexture(GL_TEXTURE_2D, 5);
    // Tries the newcomer first, then the context that had stored the parameter: having bound the
    // texture earlier gives no right to change it.
    for (bool secondContext : {true, false}) {
        SCOPED_TRACE(secondContext ? "second" : "first");
        ASSERT_TRUE(gl.wglMakeCurrent(dc, secondContext ? second : context));
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
        const GLfloat border[4] = {1, 1, 1, 1};
        // The vector form is refused as well, so the rule does not depend on which entry is used.
        gl.TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
        GLint wrap = 0;
        // Reading is still allowed while writing is not, and returns GL_CLAMP: the refused
        // GL_REPEAT reached neither context's view.
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(wrap, GL_CLAMP);
    }
    // The second context binds another texture: the first may change it again.
    ASSERT_TRUE(gl.wglMakeCurrent(dc, second));
    // Binding the default texture releases the object here and leaves it bound in the first
    // context alone.
    gl.BindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint wrap = 0;
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // Deleted while the first context is current, so the context being destroyed is not the one in
    // use, and gc still belongs to the current one at teardown.
    gl.wglDeleteContext(second);
}

// --- Level queries ----------------------------------------------------------------------

TEST_F(TextureParams, LevelQueriesReadSizesBordersAndFormats) {
    // 4 x 4 inside a border; GL_RGB5 is kept in 8-bit components.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 6, 6, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // The width counts the border: 8 texels and one on each side make 10. The queries below report
    // this full width.
    gl.TexImage1D(GL_TEXTURE_1D, 0, GL_INTENSITY4, 10, 1, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    // A proxy keeps the level's description but no texels, so its size and format can be queried
    // though its image cannot.
    gl.TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    struct Case {
        GLenum target;
        GLint level;
        // components is the internal format as it was asked for: GL_RGB5 reads back as GL_RGB5
        // even though the sizes report 8 bits a channel.
        GLint width, height, components, border;
        // Channels the format lacks read 0. Intensity and luminance have sizes of their own, so
        // GL_INTENSITY4 reports nothing under red or alpha.
        GLint sizes[6];  // red, green, blue, alpha, luminance, intensity
    } cases[] = {
        {GL_TEXTURE_2D, 0, 6, 6, GL_RGB5, 1, {8, 8, 8, 0, 0, 0}},
        // Nothing at level 1: empty, of the default internal format 1.
        {GL_TEXTURE_2D, 1, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}},
        // A 1-D level's height is 1, its border rows aside.
        {GL_TEXTURE_1D, 0, 10, 1, GL_INTENSITY4, 1, {0, 0, 0, 0, 0, 8}},
        {GL_PROXY_TEXTURE_2D, 0, 64, 32, GL_LUMINANCE_ALPHA, 0, {0, 0, 0, 8, 8, 0}},
        {GL_PROXY_TEXTURE_1D, 0, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}},
    };
    const GLenum sizeNames[6] = {GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE,     GL_TEXTURE_BLUE_SIZE,
                                 GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " level " << c.level);
        // Asks for the value through both queries, requires them to agree and hands back the
        // integer, so each expectation below tests both entries.
        const auto read = [&](GLenum pname) {
            GLint i = -7;
            GLfloat f = -7;
            gl.GetTexLevelParameteriv(c.target, c.level, pname, &i);
            gl.GetTexLevelParameterfv(c.target, c.level, pname, &f);
            EXPECT_EQ(f, static_cast<GLfloat>(i)) << pname;
            return i;
        };
        EXPECT_EQ(read(GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(read(GL_TEXTURE_HEIGHT), c.height);
        EXPECT_EQ(read(GL_TEXTURE_COMPONENTS), c.components);
        EXPECT_EQ(read(GL_TEXTURE_BORDER), c.border);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(read(sizeNames[k]), c.sizes[k]) << k;
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A proxy level too large reads back as nothing.
    gl.TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 4096, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // An earlier call left a 64 by 32 proxy at this level, so reading 0 also shows that the failed
    // request replaced the old description. The failure itself raises no error, as the check after
    // it confirms.
    GLint width = -7;
    gl.GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The row with target 0 and level -1 is wrong twice and must report GL_INVALID_ENUM: the
    // target is checked before the level.
    struct Bad {
        GLenum target;
        GLint level;
        GLenum pname, error;
    } bad[] = {
        {GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 12, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
        {0, -1, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
        {0, 0, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
        {GL_TEXTURE_2D, 0, GL_TEXTURE_BORDER_COLOR, GL_INVALID_ENUM},
    };
    for (const Bad& b : bad) {
        GLint out = -7;
        gl.GetTexLevelParameteriv(b.target, b.level, b.pname, &out);
        EXPECT_EQ(gl.GetError(), b.error) << b.target << " " << b.level;
        EXPECT_EQ(out, -7);
    }
}

// --- Reading an image back ------------------------------------------------------------------

TEST_F(TextureParams, ImagesReadBackThroughThePackState) {
    // Sixteen different nonzero bytes, so a swapped channel, texel or row shows, and so does a
    // byte left at the zero that tight starts with.
    const GLubyte texels[2][2][4] = {{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 10, 11, 12}, {13, 14, 15, 16}}};
    // Takes client rows as unpadded whatever their length, for this upload and for the ones
    // further down.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLubyte tight[2][2][4] = {};
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tight);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(std::memcmp(tight, texels, sizeof tight), 0);

    // Rows of 4 pixels, starting one row and one pixel in: the rest of the
    // client memory stays as it was.
    GLubyte wide[3][4][4];
    // A filler that no texel uses, so bytes the read should not touch can be told from those it
    // wrote.
    std::memset(wide, 0xEE, sizeof wide);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 4);
    gl.PixelStorei(GL_PACK_SKIP_ROWS, 1);
    gl.PixelStorei(GL_PACK_SKIP_PIXELS, 1);
    // A row is 4 pixels of 4 bytes, so the image starts at byte 16 + 4 = 20. The read may write
    // bytes 20 to 27 and 36 to 43 and no others.
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, wide);
    // Pack settings belong to the context and last until changed. The reads below use small tight
    // buffers and would be written past their ends with the skips still set.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Undoes the offset: wide[2][2] must hold texels[1][1], and anything outside the 2 by
            // 2 window must still hold the filler.
            const bool inside = y >= 1 && x >= 1 && x <= 2;
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(wide[y][x][c], inside ? texels[y - 1][x - 1][c] : 0xEE) << y << " " << x << " " << c;
        }

    // An RGB texture read as RGBA floats: alpha 1. A luminance texture's
    // luminance reads back as red (OpenGL 1.1: L, 0, 0, 1).
    const GLubyte rgb[3] = {51, 102, 255};
    // Goes into level 1, leaving level 0 as it is; each level is read back by its own format. 51 /
    // 255 is 0.2 and 102 / 255 is 0.4.
    gl.TexImage2D(GL_TEXTURE_2D, 1, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    GLfloat f[4] = {};
    gl.GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_FLOAT, f);
    EXPECT_FLOAT_EQ(f[0], 0.2f);
    EXPECT_FLOAT_EQ(f[1], 0.4f);
    EXPECT_FLOAT_EQ(f[2], 1.0f);
    EXPECT_FLOAT_EQ(f[3], 1.0f);
    const GLubyte lum[4] = {10, 20, 30, 40};
    gl.TexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
    GLubyte out[4][4] = {};
    gl.GetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // Luminance must land in red alone. Green and blue stay 0 rather than repeating it, and the
    // absent alpha reads as full, 255.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i][0], lum[i]) << i;
        EXPECT_EQ(out[i][1], 0) << i;
        EXPECT_EQ(out[i][2], 0) << i;
        EXPECT_EQ(out[i][3], 255) << i;
    }
    // A 1-D level with its border reads back as one row of all six texels.
    const GLubyte bordered[6] = {1, 2, 3, 4, 5, 6};
    // The width 6 is 4 texels and a border texel at each end. Reading a level returns the border
    // too.
    gl.TexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 6, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, bordered);
    // Two bytes longer than the image, to show that the read stops after the sixth texel and
    // leaves the rest of the client row alone.
    GLubyte row[8];
    std::memset(row, 0xEE, sizeof row);
    gl.GetTexImage(GL_TEXTURE_1D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, row);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(row[i], i < 6 ? bordered[i] : 0xEE) << i;
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Several rows are wrong in two ways at once, and the error they expect shows which check comes
// first: target, then level, then format, then type. A stencil format with a packed type, for
// example, must give GL_INVALID_ENUM and not the GL_INVALID_OPERATION of a mismatched pair.
TEST_F(TextureParams, ImageReadsCheckInOrderAndSkipEmptyLevels) {
    const GLubyte texel[4] = {1, 2, 3, 4};
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    struct Case {
        const char* name;
        GLenum target;
        GLint level;
        GLenum format, type, error;
    } cases[] = {
        {"proxy", GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"unknown target", 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"target before level", 0, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"negative level", GL_TEXTURE_2D, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"level past the chain", GL_TEXTURE_2D, 12, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"level before format", GL_TEXTURE_2D, 12, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"colour indexes", GL_TEXTURE_2D, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"depth", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"bitmap", GL_TEXTURE_2D, 0, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {"packed type of another format", GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4_EXT,
         GL_INVALID_OPERATION},
        {"3-3-2 of RGBA", GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_INVALID_OPERATION},
        {"format before type", GL_TEXTURE_2D, 0, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT_4_4_4_4_EXT, GL_INVALID_ENUM},
        // An empty level writes nothing and is no error.
        {"empty level", GL_TEXTURE_2D, 3, GL_RGBA, GL_UNSIGNED_BYTE, 0},
        {"packed type", GL_TEXTURE_2D, 0, GL_BGRA_EXT, GL_UNSIGNED_SHORT_4_4_4_4_EXT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than any read in the table needs: the one texel takes 4 bytes as RGBA and 2 in
        // the packed type.
        GLubyte out[16];
        std::memset(out, 0xEE, sizeof out);
        gl.GetTexImage(c.target, c.level, c.format, c.type, out);
        EXPECT_EQ(gl.GetError(), c.error);
        // Level 3 picks out the empty level, the case that succeeds and still must write nothing.
        // The accepted packed read is checked only for its error, since it does change the buffer.
        if (c.error || c.level == 3)
            for (GLubyte b : out) EXPECT_EQ(b, 0xEE);
    }
}

}  // namespace
