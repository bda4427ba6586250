// The pixel store, transfer, zoom, map and read-buffer state: what each
// setter stores and refuses, the pixel maps with their conversions, queries
// and allocation failures, and the checks and hand-off of glDrawPixels,
// glReadPixels and glCopyPixels.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "context/context_state.h"
#include "context/dispatch.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/chip_context_harness.h"
#include "texture/pixel_state_entries.h"

namespace {

// NaN compares unequal to everything, itself included, so the cases pass it in and expect an
// ordinary number back: 1 from a flag, 0.0 from a zoom factor or a colour map entry.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
using Names = std::initializer_list<GLenum>;

// What reached DrawPixelsProc in one call. The image is held as a bare address, so a test can
// compare the pointer but not the pixels, and the hook's last argument is dropped.
struct DrawCall {
    GLsizei width, height;
    GLenum format, type;
    const void* pixels;
};
// These records are globals because the hooks that fill them are captureless lambdas stored as
// plain function pointers, which cannot reach the fixture. SetUp empties them once per test.
// Create does not, so a test that makes several contexts has to clear them between its cases.
std::vector<DrawCall> DrawCalls;
std::vector<GLenum> CopyFormats;
int ReadCalls = 0;
int Validations = 0;

// Runs the real gl entry points on a real context, but replaces the procs behind them with
// recorders. A test therefore sees what an entry point checks, stores and hands on, and no pixel
// is drawn or read. The context belongs to the fixture: a test that destroys it early must set gc
// to null, or TearDown destroys it a second time.
class PixelState : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override {
        OpenHarness();
        DrawCalls.clear();
        CopyFormats.clear();
        ReadCalls = Validations = 0;
    }
    void TearDown() override {
        // Disarms the allocation failure first, in case a test stopped while it was still armed.
        // The context goes before the harness that supplied its services and its slot is closed.
        platform::FailGlobalAllocAfter(0);
        if (gc) {
            EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
            TlsSetValue(slot, nullptr);
        }
        CloseHarness();
    }
    // Makes a context for the given visual, current and ready to draw, or returns null. Validation
    // is stubbed and the raster position is valid in render mode, so by default a correct pixel
    // call reaches its recorder at once.
    GLContext* Create(const PixelModeRecord& visual = RgbaDoubleVisual()) {
        gc = CreateGLContext(&services, &visual);
        if (!gc) return nullptr;
        // The gl calls take no context argument, so the context has to be in the slot before the
        // first of them, the glGetError at the end of this method.
        TlsSetValue(slot, gc);
        ResetContextState(gc);
        ApplyColorScales(gc);
        gc->Dispatch = ImmediateDispatchTable;
        ContextProcs& p = gc->Procs;
        // The stub only counts. When BeginMode goes from 2 back to 0 in a test, the code that
        // called the stub did it.
        p.ValidateProc = [](GLContext*) { ++Validations; };
        p.DrawPixelsProc = [](GLContext*, GLsizei w, GLsizei h, GLenum f, GLenum t, const void* px, uint8_t) {
            DrawCalls.push_back({w, h, f, t, px});
        };
        p.ReadPixelsProc = [](GLContext*, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) { ++ReadCalls; };
        p.CopyPixelsProc = [](GLContext*, GLint, GLint, GLsizei, GLsizei, GLenum f) { CopyFormats.push_back(f); };
        gc->Attrib.Current.RasterPosValid = 1;
        gc->RenderMode = GL_RENDER;
        gc->BeginMode = 0;
        // Drops any error left by the setup, so that the first error a test reads is its own. It
        // has to follow the reset of BeginMode, since glGetError is refused inside glBegin/glEnd.
        glGetError();
        return gc;
    }
    GLint Integer(GLenum pname) {
        // A query that is refused writes nothing and leaves this value, which no case expects, so
        // the comparison fails instead of passing on a stray 0.
        GLint v = -12345;
        glGetIntegerv(pname, &v);
        return v;
    }
    GLfloat Float(GLenum pname) {
        GLfloat v = -12345.0f;
        glGetFloatv(pname, &v);
        return v;
    }

    GLContext* gc = nullptr;
};

// Differs from the default visual in this one field, so a different read-buffer result can only
// come from the missing back buffer.
PixelModeRecord SingleBufferedVisual() {
    PixelModeRecord v = RgbaDoubleVisual();
    v.DoubleBuffered = 0;
    return v;
}

PixelModeRecord IndexVisual() {
    // Starts from zero rather than from the RGBA visual, so RGBA mode, depth and stencil are all
    // absent.
    PixelModeRecord v = {};
    v.IndexMode = 1;
    v.DoubleBuffered = 1;
    v.ColorBits = v.IndexBits = 8;
    return v;
}

PixelModeRecord NoDepthStencilVisual() {
    PixelModeRecord v = RgbaDoubleVisual();
    // The flags and the bit counts are cleared together, so code that tests either one finds no
    // buffer.
    v.HasDepth = v.HasStencil = 0;
    v.DepthBits = v.StencilBits = 0;
    return v;
}

// --- Pixel store --------------------------------------------------------------------------

struct StoreCase {
    GLenum pname;
    GLint param;
    // Also chooses the second half of the check: GL_NO_ERROR expects the state to be marked as
    // changed, any other value expects it untouched.
    GLenum error;
    // For a refused value this is the default of a new context: 4 for an alignment and 0 for the
    // rest.
    GLint stored;  // read back through glGetIntegerv
};

TEST_F(PixelState, PixelStoreiStoresWhatItAcceptsAndKeepsTheOldValueOtherwise) {
    // Flags are reduced to 0 or 1, so 7 and -1 both read back as 1. Lengths and skips refuse
    // negatives, down to INT_MIN. Alignments are powers of two up to 8, which puts 0, 3 and 16
    // outside.
    const StoreCase cases[] = {
        {GL_UNPACK_SWAP_BYTES, 7, GL_NO_ERROR, 1},     {GL_PACK_SWAP_BYTES, 1, GL_NO_ERROR, 1},
        {GL_UNPACK_LSB_FIRST, -1, GL_NO_ERROR, 1},     {GL_PACK_LSB_FIRST, 0, GL_NO_ERROR, 0},
        {GL_UNPACK_ROW_LENGTH, 17, GL_NO_ERROR, 17},   {GL_PACK_ROW_LENGTH, -1, GL_INVALID_VALUE, 0},
        {GL_UNPACK_SKIP_ROWS, 3, GL_NO_ERROR, 3},      {GL_PACK_SKIP_ROWS, -5, GL_INVALID_VALUE, 0},
        {GL_UNPACK_SKIP_PIXELS, 9, GL_NO_ERROR, 9},    {GL_PACK_SKIP_PIXELS, INT_MIN, GL_INVALID_VALUE, 0},
        {GL_UNPACK_ALIGNMENT, 8, GL_NO_ERROR, 8},      {GL_PACK_ALIGNMENT, 3, GL_INVALID_VALUE, 4},
        {GL_PACK_ALIGNMENT, 0, GL_INVALID_VALUE, 4},   {GL_UNPACK_ALIGNMENT, 16, GL_INVALID_VALUE, 4},
        {GL_PACK_ALIGNMENT, 1, GL_NO_ERROR, 1},
    };
    for (const StoreCase& c : cases) {
        // Each case gets its own context because a refused value is compared with the default.
        // With a shared one, the accepted unpack alignment of 8 would still be there when 16 is
        // refused and 4 is expected.
        ASSERT_NE(Create(), nullptr);
        // Creation may leave bits set. From zero, the exact comparison below shows that the setter
        // raised this one bit and no other.
        gc->DirtyBits = 0;
        glPixelStorei(c.pname, c.param);
        EXPECT_EQ(glGetError(), c.error) << std::hex << c.pname << " " << std::dec << c.param;
        EXPECT_EQ(Integer(c.pname), c.stored) << std::hex << c.pname << " " << std::dec << c.param;
        if (c.error == GL_NO_ERROR) {
            // BeginMode 2 means that validation is pending. It is read after glGetError and
            // glGetIntegerv have run, so this also shows that neither of them clears it.
            EXPECT_EQ(gc->BeginMode, 2u);
            EXPECT_EQ(gc->DirtyBits, 0x10u);
        } else {
            EXPECT_EQ(gc->BeginMode, 0u);
            EXPECT_EQ(gc->DirtyBits, 0u);
        }
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        // Tells TearDown that nothing is left to destroy. No gl call may follow until the next
        // Create puts a live context in the slot.
        gc = nullptr;
    }
}

TEST_F(PixelState, PixelStoreRefusesOtherNames) {
    ASSERT_NE(Create(), nullptr);
    // The names sit just outside the two ranges of store names, which have a gap between them, so
    // a single test from the lowest to the highest would let some through. The value 1 is legal
    // for every store name, which leaves the name as the only cause of an error.
    for (GLenum pname : Names{GLenum(0), GLenum(GL_UNPACK_SWAP_BYTES - 1), GLenum(GL_UNPACK_ALIGNMENT + 1),
                         GLenum(GL_PACK_ALIGNMENT + 1), GLenum(GL_MAP_COLOR)}) {
        glPixelStorei(pname, 1);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << std::hex << pname;
        glPixelStoref(pname, 1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << std::hex << pname;
    }
}

struct StorefCase {
    GLenum pname;
    float param;
    GLenum error;
    GLint stored;
};

TEST_F(PixelState, PixelStorefRoundsHalvesAwayFromZeroAndTestsFlagsAgainstZero) {
    // Flags are compared with zero before any rounding: 0.5 gives 1, -0.0 equals zero and gives 0,
    // and NaN differs from zero and gives 1. Numbers are rounded first and checked afterwards, so
    // -0.4 becomes 0 and is accepted, -0.6 becomes -1 and is refused, and 3.4 becomes 3, which is
    // no alignment.
    const StorefCase cases[] = {
        {GL_UNPACK_SWAP_BYTES, 0.5f, GL_NO_ERROR, 1},
        {GL_UNPACK_SWAP_BYTES, -0.0f, GL_NO_ERROR, 0},
        {GL_PACK_LSB_FIRST, NaN, GL_NO_ERROR, 1},
        {GL_UNPACK_ROW_LENGTH, 2.5f, GL_NO_ERROR, 3},
        {GL_UNPACK_ROW_LENGTH, 2.49f, GL_NO_ERROR, 2},
        {GL_UNPACK_ROW_LENGTH, -0.4f, GL_NO_ERROR, 0},
        {GL_UNPACK_ROW_LENGTH, -0.6f, GL_INVALID_VALUE, 0},
        {GL_PACK_ALIGNMENT, 1.5f, GL_NO_ERROR, 2},
        {GL_PACK_ALIGNMENT, 3.4f, GL_INVALID_VALUE, 4},
        // Beyond the integer range the value saturates: still a row length.
        {GL_UNPACK_SKIP_ROWS, 1e20f, GL_NO_ERROR, INT_MAX},
        {GL_UNPACK_SKIP_ROWS, -1e20f, GL_INVALID_VALUE, 0},
    };
    for (const StorefCase& c : cases) {
        ASSERT_NE(Create(), nullptr);
        glPixelStoref(c.pname, c.param);
        EXPECT_EQ(glGetError(), c.error) << std::hex << c.pname << " " << c.param;
        EXPECT_EQ(Integer(c.pname), c.stored) << std::hex << c.pname << " " << c.param;
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        gc = nullptr;
    }
}

TEST_F(PixelState, DefaultsReadBackThroughTheGenericQueries) {
    ASSERT_NE(Create(), nullptr);
    for (GLenum pname : Names{GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) EXPECT_EQ(Integer(pname), 4);
    for (GLenum pname : Names{GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_ROW_LENGTH,
                         GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_SWAP_BYTES, GL_PACK_LSB_FIRST,
                         GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_MAP_COLOR, GL_MAP_STENCIL})
        EXPECT_EQ(Integer(pname), 0) << std::hex << pname;
    // Unit scales with the zero biases below leave a component unchanged, so a new context
    // transfers pixels as they are.
    for (GLenum pname : Names{GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE, GL_DEPTH_SCALE, GL_ZOOM_X,
                         GL_ZOOM_Y})
        EXPECT_EQ(Float(pname), 1.0f) << std::hex << pname;
    for (GLenum pname : Names{GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS, GL_DEPTH_BIAS})
        EXPECT_EQ(Float(pname), 0.0f) << std::hex << pname;
    // The ten size names are consecutive, so the loop visits each map once. A new map has one
    // entry, not none.
    for (GLenum size = GL_PIXEL_MAP_I_TO_I_SIZE; size <= GL_PIXEL_MAP_A_TO_A_SIZE; ++size)
        EXPECT_EQ(Integer(size), 1) << std::hex << size;
    // This holds for the double-buffered default visual. A single-buffered one starts at GL_FRONT,
    // as the read-buffer cases expect.
    EXPECT_EQ(Integer(GL_READ_BUFFER), GL_BACK);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PixelState, EverySetterInsideBeginEndRefusesAndChangesNothing) {
    ASSERT_NE(Create(), nullptr);
    // Stands in for an open glBegin, so no vertex call is needed and nothing but this field
    // separates the refused state from the normal one.
    gc->BeginMode = 1;
    // Compared byte by byte at the end. The copy holds the pointers and sizes of the pixel maps,
    // so a replaced map would show, but not the entries they point to.
    const PixelAttribs before = gc->Attrib.Pixel;
    const GLfloat values[2] = {0.5f, 0.25f};
    const GLuint uvalues[2] = {1, 2};
    const GLushort svalues[2] = {1, 2};
    GLubyte image[16] = {};
    // The unary plus turns each captureless lambda into a function pointer. Without it every
    // lambda has a type of its own and the list could not be deduced.
    auto calls = {
        +[](const void*) { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
        +[](const void*) { glPixelStoref(GL_UNPACK_ALIGNMENT, 1.0f); },
        +[](const void*) { glPixelZoom(2.0f, 2.0f); },
        +[](const void*) { glPixelTransferf(GL_RED_SCALE, 2.0f); },
        +[](const void*) { glPixelTransferi(GL_INDEX_SHIFT, 2); },
        +[](const void* v) { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, static_cast<const GLfloat*>(v)); },
        +[](const void*) { glReadBuffer(GL_FRONT); },
        +[](const void* v) { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, v); },
        +[](const void* v) { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, const_cast<void*>(v)); },
        +[](const void*) { glCopyPixels(0, 0, 1, 1, GL_COLOR); },
    };
    int i = 0;
    // glGetError itself is refused inside glBegin/glEnd.
    auto error = [this]() {
        // Leaves the refused state just long enough to read the error, then returns to it, so the
        // next call in the list is tested under the same condition.
        gc->BeginMode = 0;
        const GLenum e = glGetError();
        gc->BeginMode = 1;
        return e;
    };
    for (auto call : calls) {
        // Entry 5 is glPixelMapfv, the one call here that takes floats. Its place in the list is
        // fixed by this number, so inserting a call before it means changing both.
        call(i == 5 ? static_cast<const void*>(values) : image);
        EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << "call " << i;
        ++i;
    }
    glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 2, uvalues);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    glPixelMapusv(GL_PIXEL_MAP_S_TO_S, 2, svalues);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // The getter must leave client memory alone as well, and the 7 shows whether it did.
    GLfloat mapOut[1] = {7.0f};
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_I, mapOut);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(mapOut[0], 7.0f);
    EXPECT_EQ(std::memcmp(&before, &gc->Attrib.Pixel, sizeof before), 0);
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_EQ(ReadCalls, 0);
    EXPECT_TRUE(CopyFormats.empty());
}

TEST_F(PixelState, AttributeStacksRestoreThePixelModeAndStoreState) {
    ASSERT_NE(Create(), nullptr);
    glPushAttrib(GL_PIXEL_MODE_BIT);
    // Two stacks are needed: transfer, zoom and read buffer belong to the server's pixel mode
    // group, pack and unpack settings to the client's store group.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelTransferf(GL_RED_SCALE, 3.0f);
    glPixelTransferi(GL_INDEX_SHIFT, 2);
    glPixelZoom(2.0f, -2.0f);
    glReadBuffer(GL_FRONT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 9);
    // The setters above have raised the same bit and left validation pending. Both are cleared so
    // that the bit seen after glPopAttrib can only come from the pop.
    gc->DirtyBits = 0;
    gc->BeginMode = 0;
    glPopAttrib();
    EXPECT_EQ(gc->DirtyBits & 0x10u, 0x10u);  // validation derives the transfer state again
    glPopClientAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Float(GL_RED_SCALE), 1.0f);
    EXPECT_EQ(Integer(GL_INDEX_SHIFT), 0);
    EXPECT_EQ(Float(GL_ZOOM_X), 1.0f);
    EXPECT_EQ(Float(GL_ZOOM_Y), 1.0f);
    EXPECT_EQ(Integer(GL_READ_BUFFER), GL_BACK);
    // The name given by the caller and the buffer it resolves to are kept apart, so the pop has to
    // bring back both. The query above sees only the name.
    EXPECT_EQ(gc->Attrib.Pixel.ReadBuffer, GLenum(GL_BACK));
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(Integer(GL_PACK_ROW_LENGTH), 0);
}

// --- Zoom and transfer -------------------------------------------------------------------

TEST_F(PixelState, PixelZoomStoresWholeMultiplesOfTheSubpixelStepHalvesAwayFromZero) {
    ASSERT_NE(Create(), nullptr);
    const float e = gc->Constants.SubpixelEpsilon;
    // The cases are written as fractions of this step, so they mean something only if it is
    // positive and small beside the factors 1, 2 and 3.
    ASSERT_GT(e, 0.0f);
    ASSERT_LT(e, 0.01f);
    struct {
        float given, stored;
    } const cases[] = {
        {1.0f, 1.0f},
        {-1.0f, -1.0f},
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {0.25f * e, 0.0f},
        {2.0f + 0.5f * e, 2.0f + e},        // half: away from zero
        {-(2.0f + 0.5f * e), -(2.0f + e)},
        {3.0f + 0.25f * e, 3.0f},
        {-3.0f - 0.75f * e, -3.0f - e},
        {NaN, 0.0f},  // draws nothing
    };
    for (const auto& c : cases) {
        // The second factor is the negative of the first, so each case also checks that rounding
        // is symmetrical about zero: 2 and a half step goes up to 2 + e, its negative down to -(2
        // + e).
        glPixelZoom(c.given, -c.given);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(Float(GL_ZOOM_X), c.stored) << c.given;
        // Zeros of either sign compare equal, so this line cannot tell +0.0 from -0.0. That is why
        // the sign bit is tested separately below, on the stored field.
        EXPECT_EQ(Float(GL_ZOOM_Y), c.stored == 0.0f ? 0.0f : -c.stored) << c.given;
        // Zero steps are +0.0 whatever the factor's sign.
        if (c.stored == 0.0f) EXPECT_FALSE(std::signbit(gc->Attrib.Pixel.PixelTransfer.ZoomX)) << c.given;
    }
}

struct TransferCase {
    GLenum pname;
    float param;
    // The shift and offset are integers inside, and a float cannot hold INT_MAX exactly. That case
    // therefore expects float(INT_MAX), which is 2147483648.
    float stored;  // glGetFloatv
};

TEST_F(PixelState, PixelTransferStoresEachNameAndRoundsTheIndexWords) {
    // Scales and biases are stored as given, neither clamped nor rounded, so -2.5 and 9 survive.
    // The index shift and offset round halves away from zero: -1.5 gives -2 and -0.5 gives -1. The
    // map flags become 1 for anything that is not zero.
    const TransferCase cases[] = {
        {GL_RED_SCALE, -2.5f, -2.5f},     {GL_RED_BIAS, 0.25f, 0.25f},     {GL_GREEN_SCALE, 3.0f, 3.0f},
        {GL_GREEN_BIAS, -1.0f, -1.0f},    {GL_BLUE_SCALE, 0.5f, 0.5f},     {GL_BLUE_BIAS, 9.0f, 9.0f},
        {GL_ALPHA_SCALE, 0.0f, 0.0f},     {GL_ALPHA_BIAS, 0.75f, 0.75f},   {GL_DEPTH_SCALE, 4.0f, 4.0f},
        {GL_DEPTH_BIAS, -0.5f, -0.5f},    {GL_INDEX_SHIFT, 1.5f, 2.0f},    {GL_INDEX_SHIFT, -1.5f, -2.0f},
        {GL_INDEX_OFFSET, 2.4f, 2.0f},    {GL_INDEX_OFFSET, -0.5f, -1.0f}, {GL_MAP_COLOR, 0.25f, 1.0f},
        {GL_MAP_COLOR, -0.0f, 0.0f},      {GL_MAP_STENCIL, -3.0f, 1.0f},
        // Saturated, not wrapped: a huge shift stays huge and positive.
        {GL_INDEX_SHIFT, 1e20f, float(INT_MAX)},
        {GL_INDEX_OFFSET, -1e20f, float(INT_MIN)},
    };
    for (const TransferCase& c : cases) {
        ASSERT_NE(Create(), nullptr);
        gc->DirtyBits = 0;
        glPixelTransferf(c.pname, c.param);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << std::hex << c.pname;
        EXPECT_EQ(Float(c.pname), c.stored) << std::hex << c.pname << " " << c.param;
        EXPECT_EQ(gc->DirtyBits, 0x10u);
        EXPECT_EQ(gc->BeginMode, 2u);
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        gc = nullptr;
    }
}

TEST_F(PixelState, PixelTransferRefusesTheZoomNamesAndOthers) {
    ASSERT_NE(Create(), nullptr);
    const PixelTransferAttribs before = gc->Attrib.Pixel.PixelTransfer;
    // The two zoom names lie in the middle of the transfer names, between the red bias and the
    // green scale, so a bare range test would accept them. The others are the neighbours of the
    // range's two ends, and zero.
    for (GLenum pname : Names{GLenum(GL_ZOOM_X), GLenum(GL_ZOOM_Y), GLenum(GL_MAP_COLOR - 1), GLenum(GL_DEPTH_BIAS + 1),
                         GLenum(0)}) {
        glPixelTransferi(pname, 2);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << std::hex << pname;
        glPixelTransferf(pname, 2.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << std::hex << pname;
    }
    EXPECT_EQ(std::memcmp(&before, &gc->Attrib.Pixel.PixelTransfer, sizeof before), 0);
    // The refusals have left the context usable, and the integer form keeps a negative offset.
    glPixelTransferi(GL_INDEX_OFFSET, -7);
    EXPECT_EQ(Integer(GL_INDEX_OFFSET), -7);
}

// --- Pixel maps ---------------------------------------------------------------------------

TEST_F(PixelState, PixelMapSizesFollowTheMapKind) {
    // Maps looked up by an index need a power of two, so 3, 6 and 0 fail there, while a map from a
    // colour component takes 3, and 0 as well. The limit of 65536 comes on top: 131072 is a power
    // of two, so only the limit can refuse it. A refused size leaves the single entry of a new
    // map.
    struct {
        GLenum map;
        GLsizei size;
        GLenum error;
        GLint readSize;
    } const cases[] = {
        {GL_PIXEL_MAP_I_TO_R, 3, GL_INVALID_VALUE, 1},
        {GL_PIXEL_MAP_I_TO_I, 0, GL_INVALID_VALUE, 1},
        {GL_PIXEL_MAP_S_TO_S, 6, GL_INVALID_VALUE, 1},
        {GL_PIXEL_MAP_I_TO_A, 4, GL_NO_ERROR, 4},
        {GL_PIXEL_MAP_R_TO_R, 3, GL_NO_ERROR, 3},
        {GL_PIXEL_MAP_R_TO_R, 0, GL_NO_ERROR, 1},
        {GL_PIXEL_MAP_B_TO_B, -1, GL_INVALID_VALUE, 1},
        // Above the table limit for every map, the colour maps included.
        {GL_PIXEL_MAP_I_TO_I, 65536 * 2, GL_INVALID_VALUE, 1},
        {GL_PIXEL_MAP_A_TO_A, 65537, GL_INVALID_VALUE, 1},
        {GL_PIXEL_MAP_G_TO_G, 65536, GL_NO_ERROR, 65536},
    };
    // As long as the largest size tried, so even a setter that copied before checking would stay
    // inside the array.
    std::vector<GLfloat> values(65536 * 2, 0.5f);
    for (const auto& c : cases) {
        ASSERT_NE(Create(), nullptr);
        // The cases are built around this limit. If it changes, their sizes must change with it.
        ASSERT_EQ(Integer(GL_MAX_PIXEL_MAP_TABLE), 65536);
        glPixelMapfv(c.map, c.size, values.data());
        EXPECT_EQ(glGetError(), c.error) << std::hex << c.map << std::dec << " size " << c.size;
        // Map names and size names run in the same order, so the distance from the first map is
        // also the distance from the first size name. GL_PIXEL_MAP_R_TO_R is 6 past the first and
        // gives GL_PIXEL_MAP_R_TO_R_SIZE.
        EXPECT_EQ(Integer(c.map - GL_PIXEL_MAP_I_TO_I + GL_PIXEL_MAP_I_TO_I_SIZE), c.readSize)
            << std::hex << c.map << std::dec << " size " << c.size;
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        gc = nullptr;
    }
}

TEST_F(PixelState, PixelMapRefusesNamesOutsideTheTen) {
    ASSERT_NE(Create(), nullptr);
    const GLfloat v[1] = {0};
    GLfloat out[1] = {7};
    for (GLenum map : Names{GLenum(GL_PIXEL_MAP_I_TO_I - 1), GLenum(GL_PIXEL_MAP_A_TO_A + 1)}) {
        glPixelMapfv(map, 1, v);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        glGetPixelMapfv(map, out);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        EXPECT_EQ(out[0], 7.0f);
    }
}

TEST_F(PixelState, PixelMapEntriesConvertByMapKindAndReadBackInEveryForm) {
    ASSERT_NE(Create(), nullptr);
    // Index maps hold integers: floats round halves away from zero.
    const GLfloat indexFloats[4] = {1.5f, -1.5f, 2.4f, 1e20f};
    glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 4, indexFloats);
    GLuint ui[4] = {};
    glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_I, ui);
    EXPECT_EQ(ui[0], 2u);
    // The entry is a signed -2. The unsigned query returns its bits unchanged and the float query
    // below returns its value.
    EXPECT_EQ(ui[1], GLuint(-2));
    EXPECT_EQ(ui[2], 2u);
    EXPECT_EQ(ui[3], GLuint(INT_MAX));
    GLfloat f[4] = {};
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_I, f);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], -2.0f);
    GLushort us[4] = {};
    glGetPixelMapusv(GL_PIXEL_MAP_I_TO_I, us);
    EXPECT_EQ(us[1], 0xFFFE);  // the low 16 bits

    // Unsigned entries go into an index map without scaling, and all 32 bits survive. The 16-bit
    // query keeps the low half: 70000 - 65536 = 4464.
    const GLuint indexUints[2] = {0xFFFFFFFFu, 70000};
    glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 2, indexUints);
    glGetPixelMapuiv(GL_PIXEL_MAP_S_TO_S, ui);
    EXPECT_EQ(ui[0], 0xFFFFFFFFu);
    EXPECT_EQ(ui[1], 70000u);
    glGetPixelMapusv(GL_PIXEL_MAP_S_TO_S, us);
    EXPECT_EQ(us[1], GLushort(70000 & 0xFFFF));
    const GLushort indexShorts[2] = {0xFFFF, 3};
    glPixelMapusv(GL_PIXEL_MAP_S_TO_S, 2, indexShorts);
    glGetPixelMapfv(GL_PIXEL_MAP_S_TO_S, f);
    EXPECT_EQ(f[0], 65535.0f);  // zero-extended
    EXPECT_EQ(f[1], 3.0f);

    // Colour maps hold floats in [0, 1].
    const GLfloat colorFloats[4] = {-0.5f, 2.0f, 0.25f, NaN};
    // Clamped on the way in: -0.5 becomes 0 and 2.0 becomes 1. NaN, which no ordinary comparison
    // can place in the range, becomes 0.
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, colorFloats);
    glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[2], 0.25f);
    EXPECT_EQ(f[3], 0.0f);
    glGetPixelMapuiv(GL_PIXEL_MAP_R_TO_R, ui);
    // The factor is a little below 2^32, so full intensity still fits in a GLuint.
    EXPECT_EQ(ui[1], 0xFFFFF700u);  // 1.0 x 4294964992
    EXPECT_EQ(ui[0], 0u);
    EXPECT_EQ(ui[2], GLuint(0.25 * 4294964992.0));
    glGetPixelMapusv(GL_PIXEL_MAP_R_TO_R, us);
    EXPECT_EQ(us[1], 65535);
    // The product is 16383.75 and the result 16383: colour entries are cut off on the way out,
    // where index entries are rounded on the way in.
    EXPECT_EQ(us[2], GLushort(0.25 * 65535.0));

    const GLuint colorUints[2] = {0xFFFFFFFFu, 0};
    glPixelMapuiv(GL_PIXEL_MAP_I_TO_G, 2, colorUints);
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_G, f);
    // Going in, 0xFFFFFFFF is full intensity; coming out, full intensity is 0xFFFFF700. A colour
    // map written and read as unsigned integers need not return the same bits.
    EXPECT_EQ(f[0], 1.0f);  // the largest value is full intensity, never beyond
    EXPECT_EQ(f[1], 0.0f);
    const GLushort colorShorts[2] = {65535, 32768};
    glPixelMapusv(GL_PIXEL_MAP_A_TO_A, 2, colorShorts);
    glGetPixelMapfv(GL_PIXEL_MAP_A_TO_A, f);
    EXPECT_EQ(f[0], 1.0f);
    // The quotient is not exact in a float, so the comparison allows a few units in the last place
    // for a different order of the arithmetic.
    EXPECT_FLOAT_EQ(f[1], 32768.0f / 65535.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PixelState, ColourMapOfSizeZeroIsTheOneEntryMapOfZeroAgain) {
    ASSERT_NE(Create(), nullptr);
    const GLfloat values[3] = {0.5f, 0.75f, 1.0f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, values);
    // The longer map set first makes the return to one entry visible. With size 0 there are no
    // values to read, so a null pointer is acceptable.
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Integer(GL_PIXEL_MAP_R_TO_R_SIZE), 1);
    GLfloat f[3] = {9, 9, 9};
    glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 9.0f);  // one value written
}

TEST_F(PixelState, FailedMapAllocationKeepsTheOldMapAndReportsOutOfMemory) {
    ASSERT_NE(Create(), nullptr);
    const GLfloat first[2] = {0.25f, 0.5f};
    glPixelMapfv(GL_PIXEL_MAP_I_TO_B, 2, first);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const GLfloat second[4] = {1, 1, 1, 1};
    // Size 0 is refused for an index map before memory matters, so that pass uses a colour map. It
    // must fail as well, which shows that even the one-entry map is allocated.
    for (GLsizei size : {4, 0}) {
        gc->DirtyBits = 0;
        // Armed for this single call and disarmed right after it, so the error query and the reads
        // that follow are not hit by the failure.
        platform::FailGlobalAllocAfter(1);
        glPixelMapfv(size ? GL_PIXEL_MAP_I_TO_B : GL_PIXEL_MAP_B_TO_B, size, second);
        platform::FailGlobalAllocAfter(0);
        EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY)) << size;
        // Nothing was stored, so there is nothing to validate again.
        EXPECT_EQ(gc->DirtyBits, 0u);
    }
    // The old map still has its size and its two values, so the new block must be obtained before
    // the old one is given up.
    EXPECT_EQ(Integer(GL_PIXEL_MAP_I_TO_B_SIZE), 2);
    GLfloat f[2] = {};
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_B, f);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(Integer(GL_PIXEL_MAP_B_TO_B_SIZE), 1);
}

TEST_F(PixelState, MapWithoutDataReadsAsTheOneEntryMapOfZero) {
    ASSERT_NE(Create(), nullptr);
    // As a failed allocation at creation leaves it.
    PixelMapTable& map = gc->Attrib.Pixel.PixelMaps[PixelMapIToR];
    // The block goes back through the service of its own context, and the pointer is cleared so
    // that destroying the context does not free it again.
    gc->Services.Free(gc, map.Data);
    map.Data = nullptr;
    // A size that disagrees with the missing data. The queries have to go by the pointer and
    // answer with one zero; going by the size would read 16 entries through null.
    map.Size = 16;
    GLfloat f[2] = {7, 7};
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_R, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 7.0f);
    EXPECT_EQ(PixelMapSize(map), 1);
}

// --- Read buffer --------------------------------------------------------------------------

struct ReadBufferCase {
    GLenum mode;
    bool doubleBuffered;
    // The number of auxiliary buffers in the visual. With 2 there are GL_AUX0 and GL_AUX1, so
    // GL_AUX2 is refused.
    uint32_t aux;
    GLenum error;
    // The buffer that reads really use, as kept in the context. After an error it is the initial
    // one.
    GLenum effective;
};

TEST_F(PixelState, ReadBufferTakesTheBuffersTheVisualHas) {
    // Two kinds of refusal are kept apart. A name that could be a read buffer but is absent from
    // this visual, such as a right buffer or GL_AUX0 without auxiliaries, is an invalid operation.
    // A name that never selects one buffer to read, such as GL_FRONT_AND_BACK or GL_NONE, is an
    // invalid enum, and so is the name after GL_AUX3 even with four auxiliaries.
    const ReadBufferCase cases[] = {
        {GL_FRONT_LEFT, true, 0, GL_NO_ERROR, GL_FRONT},
        {GL_LEFT, false, 0, GL_NO_ERROR, GL_FRONT},
        {GL_FRONT, false, 0, GL_NO_ERROR, GL_FRONT},
        {GL_BACK, true, 0, GL_NO_ERROR, GL_BACK},
        {GL_BACK_LEFT, true, 0, GL_NO_ERROR, GL_BACK},
        {GL_BACK, false, 0, GL_INVALID_OPERATION, GL_FRONT},
        {GL_FRONT_RIGHT, true, 0, GL_INVALID_OPERATION, GL_BACK},
        {GL_BACK_RIGHT, true, 0, GL_INVALID_OPERATION, GL_BACK},
        {GL_RIGHT, true, 0, GL_INVALID_OPERATION, GL_BACK},
        {GL_FRONT_AND_BACK, true, 0, GL_INVALID_ENUM, GL_BACK},
        {GL_AUX0, true, 0, GL_INVALID_OPERATION, GL_BACK},
        {GL_AUX1, true, 2, GL_NO_ERROR, GL_AUX1},
        {GL_AUX2, true, 2, GL_INVALID_OPERATION, GL_BACK},
        {GL_NONE, true, 0, GL_INVALID_ENUM, GL_BACK},
        {GL_AUX3 + 1, true, 4, GL_INVALID_ENUM, GL_BACK},
    };
    for (const ReadBufferCase& c : cases) {
        PixelModeRecord visual = c.doubleBuffered ? RgbaDoubleVisual() : SingleBufferedVisual();
        visual.AuxBuffers = c.aux;
        ASSERT_NE(Create(visual), nullptr);
        const GLenum initial = c.doubleBuffered ? GL_BACK : GL_FRONT;
        glReadBuffer(c.mode);
        EXPECT_EQ(glGetError(), c.error) << std::hex << c.mode;
        EXPECT_EQ(gc->Attrib.Pixel.ReadBuffer, c.effective) << std::hex << c.mode;
        // The query returns the caller's own name, not the resolved one: after GL_FRONT_LEFT it
        // gives GL_FRONT_LEFT while the field above holds GL_FRONT.
        EXPECT_EQ(GLenum(Integer(GL_READ_BUFFER)), c.error ? initial : c.mode) << std::hex << c.mode;
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        gc = nullptr;
    }
}

// --- Pixel rectangles ---------------------------------------------------------------------

struct RectCase {
    const char* visual;  // "rgba", "index", "bare" (RGBA without depth or stencil)
    GLenum format, type;
    // Kept apart because the two directions have different rules: an RGBA visual can draw colour
    // indexes but not read them, and an index visual can read RGBA but not draw it.
    GLenum drawError, readError;
};

// A packed type fixes the number of components, so 3_3_2 goes with the three-component formats and
// the four-component types with RGBA and its reorderings; a mismatch is an invalid operation.
// Without a depth buffer depth can still be drawn but not read, while stencil is refused both
// ways.
const RectCase RectCases[] = {
    {"rgba", GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_BGRA_EXT, GL_UNSIGNED_INT_8_8_8_8_EXT, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_ABGR_EXT, GL_UNSIGNED_SHORT_4_4_4_4_EXT, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_RGB, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_BGR_EXT, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_RGBA, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
    {"rgba", GL_RGB, GL_UNSIGNED_INT_10_10_10_2_EXT, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
    {"rgba", GL_LUMINANCE, GL_UNSIGNED_SHORT_5_5_5_1_EXT, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
    {"rgba", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_NO_ERROR, GL_INVALID_OPERATION},
    {"rgba", GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR, GL_INVALID_OPERATION},
    {"rgba", GL_STENCIL_INDEX, GL_BITMAP, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_DEPTH_COMPONENT, GL_FLOAT, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_DEPTH_COMPONENT, GL_BITMAP, GL_INVALID_ENUM, GL_INVALID_OPERATION},
    {"rgba", GL_RGBA, GL_BITMAP, GL_INVALID_ENUM, GL_INVALID_OPERATION},
    {"rgba", GL_LUMINANCE_ALPHA, GL_INT, GL_NO_ERROR, GL_NO_ERROR},
    {"rgba", GL_INTENSITY, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, GL_INVALID_ENUM},
    {"rgba", GL_RGBA, GL_DOUBLE, GL_INVALID_ENUM, GL_INVALID_ENUM},
    {"rgba", GL_RGBA, GL_UNSIGNED_BYTE_3_3_2_EXT - 1, GL_INVALID_ENUM, GL_INVALID_ENUM},
    {"rgba", 0, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, GL_INVALID_ENUM},
    {"index", GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, GL_NO_ERROR},
    {"index", GL_RED, GL_FLOAT, GL_INVALID_OPERATION, GL_NO_ERROR},
    {"index", GL_COLOR_INDEX, GL_SHORT, GL_NO_ERROR, GL_NO_ERROR},
    {"index", GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR, GL_NO_ERROR},
    {"bare", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
    {"bare", GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_NO_ERROR, GL_INVALID_OPERATION},
    // The format is checked before the type.
    {"bare", GL_STENCIL_INDEX, GL_DOUBLE, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
};

PixelModeRecord VisualNamed(const char* name) {
    // Any name other than the two tested here gives the RGBA visual, so a new kind of visual needs
    // its own line.
    if (!std::strcmp(name, "index")) return IndexVisual();
    if (!std::strcmp(name, "bare")) return NoDepthStencilVisual();
    return RgbaDoubleVisual();
}

TEST_F(PixelState, DrawAndReadPixelsCheckFormatAndTypeBeforeHandingOn) {
    GLubyte pixels[64] = {};
    for (const RectCase& c : RectCases) {
        ASSERT_NE(Create(VisualNamed(c.visual)), nullptr);
        glDrawPixels(2, 1, c.format, c.type, pixels);
        EXPECT_EQ(glGetError(), c.drawError) << c.visual << " " << std::hex << c.format << " " << c.type;
        // A refused call must not reach the recorder and an accepted one must reach it exactly
        // once, so the error and the hand-off are checked against each other.
        EXPECT_EQ(DrawCalls.size(), c.drawError ? 0u : 1u) << c.visual << " " << std::hex << c.format;
        glReadPixels(0, 0, 2, 1, c.format, c.type, pixels);
        EXPECT_EQ(glGetError(), c.readError) << c.visual << " " << std::hex << c.format << " " << c.type;
        EXPECT_EQ(ReadCalls, c.readError ? 0 : 1) << c.visual << " " << std::hex << c.format;
        DrawCalls.clear();
        ReadCalls = 0;
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        gc = nullptr;
    }
}

TEST_F(PixelState, NegativeSizesAreCheckedFirst) {
    ASSERT_NE(Create(), nullptr);
    GLubyte pixels[4] = {};
    // The zero format and type are wrong too and would give GL_INVALID_ENUM. Getting
    // GL_INVALID_VALUE proves that the size is looked at first.
    glDrawPixels(-1, 1, 0, 0, pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glReadPixels(0, 0, 1, -1, 0, 0, pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glCopyPixels(0, 0, -1, 1, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_EQ(ReadCalls, 0);
    EXPECT_TRUE(CopyFormats.empty());
}

TEST_F(PixelState, DrawPixelsHandsOnOnlyInRenderModeWithAValidRasterPosition) {
    ASSERT_NE(Create(), nullptr);
    GLubyte pixels[4] = {};
    gc->Attrib.Current.RasterPosValid = 0;
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDrawPixels(1, 1, GL_RGBA, GL_BITMAP, pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));  // checked though nothing would be drawn
    // A copy without a valid raster position is dropped in silence, just like the draw above: no
    // error and no hand-off.
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_TRUE(CopyFormats.empty());
    // glReadPixels does not depend on the raster position.
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(ReadCalls, 1);

    gc->Attrib.Current.RasterPosValid = 1;
    // Written directly, so no selection buffer has to be set up. Draws and copies stop in this
    // mode, while the read below is still handed on.
    gc->RenderMode = GL_SELECT;
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_TRUE(CopyFormats.empty());
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(ReadCalls, 2);

    gc->RenderMode = GL_RENDER;
    // The 4-byte array is much smaller than a 3 x 2 float image. That does no harm here because
    // the recorder keeps the address and does not read through it.
    glDrawPixels(3, 2, GL_LUMINANCE, GL_FLOAT, pixels);
    // Exactly one record also shows that none of the earlier draws got through.
    ASSERT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(DrawCalls[0].width, 3);
    EXPECT_EQ(DrawCalls[0].height, 2);
    EXPECT_EQ(DrawCalls[0].format, GLenum(GL_LUMINANCE));
    EXPECT_EQ(DrawCalls[0].type, GLenum(GL_FLOAT));
    EXPECT_EQ(DrawCalls[0].pixels, pixels);
}

TEST_F(PixelState, FeedbackModeWritesThePixelTokens) {
    ASSERT_NE(Create(), nullptr);
    GLfloat buffer[32] = {};
    // The buffer has to be given before the mode is entered, since OpenGL refuses feedback mode
    // without one.
    glFeedbackBuffer(32, GL_2D, buffer);
    glRenderMode(GL_FEEDBACK);
    gc->BeginMode = 0;
    GLubyte pixels[4] = {};
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_TRUE(CopyFormats.empty());
    EXPECT_EQ(buffer[0], float(GL_DRAW_PIXEL_TOKEN));
    // Each record is a token and one GL_2D vertex, x and y, so it takes three floats: the draw
    // fills 0 to 2 and the copy starts at 3.
    EXPECT_EQ(buffer[3], float(GL_COPY_PIXEL_TOKEN));
}

TEST_F(PixelState, PixelRectanglesValidateFirstAndRunAgainThroughTheDispatchBlock) {
    ASSERT_NE(Create(), nullptr);
    GLubyte pixels[4] = {};
    // Marks validation as pending by hand, as a state setter would leave it.
    gc->BeginMode = 2;
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(Validations, 1);
    // One validation and one draw: the call that found validation pending handed on once, not both
    // before and after it.
    EXPECT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(gc->BeginMode, 0u);
    // The draw has left BeginMode at 0, so it must be set again, or the read would go straight
    // through and the count would stay at 1.
    gc->BeginMode = 2;
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(Validations, 2);
    EXPECT_EQ(ReadCalls, 1);
    gc->BeginMode = 2;
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(Validations, 3);
    EXPECT_EQ(CopyFormats.size(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PixelState, CopyPixelsTurnsItsTypeIntoTheFormatItCopies) {
    struct {
        const char* visual;
        GLenum type;
        GLenum error;
        // Zero where an error is expected; it is then not compared, since nothing is recorded.
        GLenum format;
    } const cases[] = {
        {"rgba", GL_COLOR, GL_NO_ERROR, GL_RGBA},
        {"index", GL_COLOR, GL_NO_ERROR, GL_COLOR_INDEX},
        {"rgba", GL_DEPTH, GL_NO_ERROR, GL_DEPTH_COMPONENT},
        {"rgba", GL_STENCIL, GL_NO_ERROR, GL_STENCIL_INDEX},
        {"bare", GL_DEPTH, GL_INVALID_OPERATION, 0},
        {"bare", GL_STENCIL, GL_INVALID_OPERATION, 0},
        {"rgba", GL_RGBA, GL_INVALID_ENUM, 0},
        {"rgba", GL_STENCIL + 1, GL_INVALID_ENUM, 0},
    };
    for (const auto& c : cases) {
        ASSERT_NE(Create(VisualNamed(c.visual)), nullptr);
        glCopyPixels(1, 2, 3, 4, c.type);
        EXPECT_EQ(glGetError(), c.error) << c.visual << " " << std::hex << c.type;
        if (c.error) {
            EXPECT_TRUE(CopyFormats.empty());
        } else {
            // An assertion, not an expectation, because the next line would index an empty vector.
            ASSERT_EQ(CopyFormats.size(), 1u);
            EXPECT_EQ(CopyFormats[0], c.format);
        }
        CopyFormats.clear();
        EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        gc = nullptr;
    }
}

// --- Colour range tables ------------------------------------------------------------------

TEST_F(PixelState, ColourRangeTablesSpanEachChannelOfTheFrontBuffer) {
    ASSERT_NE(Create(), nullptr);
    ColorBuffer& front = gc->FrontBuffer;
    // Set by hand to the maxima of channels of 5, 6, 5 and 8 bits, so that each table must use its
    // own channel's scale.
    front.RedScale = 31.0f;
    front.GreenScale = 63.0f;
    front.BlueScale = 31.0f;
    front.AlphaScale = 255.0f;
    front.RedMax = 0x0F;
    // Raised beforehand so that the build can be seen to clear it: tables derived from the old
    // ranges no longer hold.
    gc->PixelPath.RgbaTransferTablesValid = 1;
    ASSERT_TRUE(BuildColorRangeTables(gc));
    const PixelPath& path = gc->PixelPath;
    EXPECT_EQ(path.RgbaTransferTablesValid, 0);
    const float maxima[4] = {31, 63, 31, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(path.ColorRangeTables[c][0], 0.0f);
        EXPECT_NEAR(path.ColorRangeTables[c][255], maxima[c], maxima[c] * 1e-6);
        // Entry i is i / 255 of the channel's maximum, and 51 / 255 is 0.2, so the red table
        // should hold about 6.2 here.
        EXPECT_NEAR(path.ColorRangeTables[c][51], maxima[c] * 0.2f, 1e-4);
    }
    // The index is masked with RedMax, not clamped to it: 0x1F & 0x0F is 15, and 0x20 & 0x0F is 0
    // where a clamp would give 15 again.
    EXPECT_EQ(path.IndexRangeTable[0x1F], 15.0f);
    EXPECT_EQ(path.IndexRangeTable[0x20], 0.0f);
}

}  // namespace
