// The emulation's textures on the Coravel model: names and handles, the
// format and placement of images, level loads and clipped sub-images, the
// residency of sampling copies against the model's texture memory, the
// update ring, the shared palette, and what the model samples from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glemu/glemu_residency.h"
#include "glemu/glemu_tex_images.h"
#include "glemu/glemu_textures.h"
#include "glemu_model_window.h"

namespace {

using namespace platform;

// Returns copies, in call order, of the logged calls with this name since the log was last
// cleared. A result kept in a variable therefore survives a later ClearCoravelCalls.
std::vector<CoravelCall> Calls(const std::string& name) {
    std::vector<CoravelCall> out;
    for (const CoravelCall& c : CoravelCalls())
        if (c.name == name) out.push_back(c);
    return out;
}

// Sees the calls since the last ClearCoravelCalls, so a test that clears midway checks here just
// what came after. The name is printed to tell which call was refused.
void ExpectNoRefusals() {
    for (const CoravelCall& c : CoravelCalls()) EXPECT_EQ(c.refusal, "") << c.name;
}

// RGBA bytes, every texel the same.
std::vector<uint8_t> Flat(int w, int h, uint32_t rgba) {
    // The value is copied as it lies in memory, so on a little-endian host the lowest byte is red:
    // 0xFF0000FF gives the bytes 255, 0, 0, 255, opaque red.
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (size_t i = 0; i < v.size(); i += 4) std::memcpy(&v[i], &rgba, 4);
    return v;
}

// RGBA bytes whose red is the column and green the row.
std::vector<uint8_t> Positions(int w, int h) {
    // Each texel names its own place, so a test can tell which texel of the image ended up where.
    // Coordinates are cut to a byte and would repeat from 256 on. Blue 7 and alpha 255 are the
    // same everywhere.
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &v[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    return v;
}

// A reference into the live table, so writing through it changes the emulation's state. The handle
// is not checked: the -1 that GLemuLookupTexture gives for a full table must not be passed here.
GLemuTexRecord& Record(uint32_t handle) { return GLemuTextures.Records[handle]; }

class GLemuTextureTest : public GLemuModelWindow {
public:
    // Both options are on by default. A test that wants one off sets it afterwards but before it
    // makes its image, since the level count and placement are settled when the texture is made.
    void SetUp() override {
        GLemuState.Options.Mipmapping = 1;
        GLemuState.Options.TextureCache = 1;
        Open(64, 64);
    }
    // Binds the name and gives it an image; the handle.
    uint32_t Image(GLuint name, GLint internal, int w, int h, const void* pixels, GLenum format = GL_RGBA,
                   GLint level = 0) {
        // The name stays bound afterwards, so a following glTexParameterf applies to this texture.
        // What comes back is the handle, which indexes the records, and not the GL name.
        GLemu_glBindTexture(GL_TEXTURE_2D, name);
        GLemu_glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        return GLemuState.CurrentTexture;
    }
};

// --- Names and handles -------------------------------------------------------------------

TEST(GLemuNames, TheCursorMovesOnFromTheLastAllocationNotFromAFreedHandle) {
    // Handle 0 belongs to the default texture, so names start at handle 1.
    for (GLuint name = 1; name <= 300; ++name) EXPECT_EQ(GLemuLookupTexture(name), int32_t(name));
    // The freed handle lies far behind the cursor, so a search from the start would give 100 at
    // the next lookup, where the cursor gives 301.
    const GLuint hundredth = 100;
    GLemuDeleteTextures(1, &hundredth);
    EXPECT_EQ(GLemuLookupTexture(1000), 301);
    // 298 names take handles 302 to 599, the last of the table, which leaves the freed handle 100
    // as the one gap.
    for (GLuint name = 1001; name <= 1298; ++name) GLemuLookupTexture(name);
    // Handles 1 to 599 were handed out; the cursor wraps and finds 100.
    EXPECT_EQ(GLemuLookupTexture(5000), 100);
    // Handles 1 to 599 are now all taken and 0 is never handed out. A full table answers -1 and
    // does not take a handle away from another name.
    EXPECT_EQ(GLemuLookupTexture(5001), -1);
    // A name keeps its handle.
    EXPECT_EQ(GLemuLookupTexture(1000), 301);
}

TEST(GLemuNames, DeletingANameNeverBoundTakesAHandleAndFreesItTheCursorMovingOnByOne) {
    // The numbers expected here need an untouched table whose cursor stands at its start.
    EXPECT_EQ(GLemuLookupTexture(7), 1);
    // Name 8 has no handle yet, so the deletion first allocates handle 2 for it and then frees it.
    // The cursor is past 2 by then, so name 9 gets 3.
    const GLuint never = 8;
    GLemuDeleteTextures(1, &never);
    EXPECT_EQ(GLemuLookupTexture(9), 3);
    // Nothing was kept for the deleted name: it is a new name now.
    EXPECT_EQ(GLemuLookupTexture(8), 4);
}

TEST(GLemuNames, NameZeroIsTheDefaultTextureNeverAllocatedOrDeleted) {
    // The lookup is done twice to show that the first one did not allocate. The 1 given to name 5
    // below confirms that neither the lookups nor the deletion of zero moved the cursor.
    EXPECT_EQ(GLemuLookupTexture(0), 0);
    EXPECT_EQ(GLemuLookupTexture(0), 0);
    const GLuint zero = 0;
    GLemuDeleteTextures(1, &zero);
    EXPECT_EQ(GLemuLookupTexture(5), 1);
    EXPECT_EQ(GLemuLookupTexture(0), 0);
    // The array holds a live name on purpose. If a count of 0 or -3 still deleted it, the last
    // lookup would allocate anew and give 2 instead of 1.
    const GLuint none[] = {5};
    GLemuDeleteTextures(0, none);
    GLemuDeleteTextures(-3, none);
    EXPECT_EQ(GLemuLookupTexture(5), 1);
}

TEST_F(GLemuTextureTest, DeletingTheBoundTextureBindsTheDefaultOne) {
    const std::vector<uint8_t> red = Flat(4, 4, 0xFF0000FFu);
    const uint32_t handle = Image(3, 3, 4, 4, red.data());
    ASSERT_NE(handle, 0u);
    // Set by hand so that the check below can see the deletion reset it. Without this a value that
    // was 0 all along would pass as well.
    GLemuState.TextureStateSent = 1;
    const GLuint name = 3;
    GLemu_glDeleteTextures(1, &name);
    EXPECT_EQ(GLemuState.BoundTexture[0], 0u);
    EXPECT_EQ(GLemuState.CurrentTexture, 0u);
    EXPECT_EQ(GLemuState.TextureStateSent, 0u);
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexEmpty));
    // Nothing was drawn, so this cached texture has a source and no sampling copy: one texture to
    // free.
    EXPECT_EQ(Calls("FreeTexture").size(), 1u);
    ExpectNoRefusals();
}

TEST_F(GLemuTextureTest, ACreationWithoutADeletionLetsGoOfTheEarlierDevicesTextures) {
    const std::vector<uint8_t> texels = Flat(4, 4, 0xFF306090u);
    const uint32_t handle = Image(4, 3, 4, 4, texels.data());
    ASSERT_NE(Record(handle).Source, 0u);
    // A second context is made while the first was never deleted. The record must drop its source,
    // because that texture belongs to the earlier device and its number means nothing to the new
    // one.
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexEmpty));
    EXPECT_EQ(Record(handle).Source, 0u);
    ClearCoravelCalls();
    // An empty record answers 0 without a single device call, so drawing with it neither copies
    // from nor frees a texture that is gone.
    EXPECT_EQ(GLemuMakeTextureResident(handle), 0u);
    EXPECT_TRUE(CoravelCalls().empty());
    // The name keeps its handle.
    EXPECT_EQ(GLemuLookupTexture(4), int32_t(handle));
}

// --- Formats and placement ---------------------------------------------------------------

struct FormatCase {
    const char* What;
    GLint Internal;
    GLenum Format;
    // Becomes the TextureCache option for this row. It decides which placement is tried first, and
    // with it whether a second, different one is left to fall back on.
    uint32_t TextureCache;
    uint32_t Alpha;  // every texel's alpha
    // 1 makes the model refuse the first placement. It also serves as the number of error reports
    // and the Failed value expected when no texture is made.
    uint32_t FailFirst;
    // The low digit is the format code and the top bits are the placement. In this table 0x8 at
    // the top goes with a source-only record, while 0x0 and 0xC go with a direct one.
    uint32_t FormatWord;  // of the source texture made; 0xFFFFFFFF none made
    uint32_t Kind;
    // Bytes in a row of the 8 texels: 32 at four bytes a texel, 8 at one.
    int32_t Pitch;
    uint32_t State;
};

TEST_F(GLemuTextureTest, TheFormatAndPlacementTableWithItsFallback) {
    const uint32_t none = 0xFFFFFFFFu;
    const FormatCase cases[] = {
        {"rgb, cached", 3, GL_RGBA, 1, 255, 0, 0x80000002u, 0x90, 32, GLemuTexSourceOnly},
        {"rgb, not cached", 3, GL_RGBA, 0, 255, 0, 0x00000002u, 0x90, 32, GLemuTexDirect},
        {"rgba, cached", 4, GL_RGBA, 1, 128, 0, 0xC0000005u, 0x90, 32, GLemuTexDirect},
        {"rgba, not cached", 4, GL_RGBA, 0, 128, 0, 0x00000005u, 0x90, 32, GLemuTexDirect},
        {"luminance, cached", 1, GL_LUMINANCE, 1, 255, 0, 0x80000004u, 0x70, 8, GLemuTexSourceOnly},
        {"indices, cached", GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, 1, 255, 0, 0xC0000001u, 0x20, 8, GLemuTexDirect},
        {"indices, not cached", 3, GL_COLOR_INDEX, 0, 255, 0, 0x00000001u, 0x20, 8, GLemuTexDirect},
        {"rgba enum as 4", GL_RGBA8, GL_RGBA, 1, 128, 0, 0xC0000005u, 0x90, 32, GLemuTexDirect},
        // The first placement refused: the second one.
        {"rgba, cached, fallback", 4, GL_RGBA, 1, 128, 1, 0x80000005u, 0x90, 32, GLemuTexSourceOnly},
        {"rgb, not cached, fallback", 3, GL_RGBA, 0, 255, 1, 0xC0000002u, 0x90, 32, GLemuTexDirect},
        {"indices, cached, fallback", GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, 1, 255, 1, 0x80000001u, 0x20, 8,
         GLemuTexSourceOnly},
        // Both placements are one: the texture fails.
        {"rgb, cached, no fallback", 3, GL_RGBA, 1, 255, 1, none, 0x90, 32, GLemuTexEmpty},
        {"intensity not stored", GL_INTENSITY, GL_RGBA, 1, 255, 0, none, 0, 0, GLemuTexEmpty},
    };
    GLuint name = 10;
    for (const FormatCase& c : cases) {
        // Must be set before Image, which makes the texture and picks the placement.
        GLemuState.Options.TextureCache = c.TextureCache;
        // The alpha goes into the top byte: 128 gives 0x80306090, so red 0x90, green 0x60, blue
        // 0x30. The 256 bytes are also enough for the rows that read one byte a pixel, which use
        // the first 64.
        const std::vector<uint8_t> texels = Flat(8, 8, 0x00306090u | c.Alpha << 24);
        // Armed before the log is cleared. The clear empties the log and leaves the failure
        // waiting for the next creation, as the fallback rows show.
        if (c.FailFirst) SetCoravelFailure(21, 1);
        ClearCoravelCalls();
        // Every row uses a new name, so no record carries a source or a failure over from the row
        // before.
        const uint32_t handle = Image(++name, c.Internal, 8, 8, texels.data(), c.Format);
        std::vector<CoravelCall> made;
        // A refused creation is logged too, with a result of 0. A fallback row therefore logs two
        // creations, of which the second one is the texture examined.
        for (const CoravelCall& call : Calls("CreateTexture"))
            if (call.result) made.push_back(call);
        const GLemuTexRecord& r = Record(handle);
        if (c.FormatWord == none) {
            EXPECT_TRUE(made.empty()) << c.What;
            EXPECT_EQ(r.Source, 0u) << c.What;
            EXPECT_EQ(r.State, uint32_t(GLemuTexEmpty)) << c.What;
            // The two rows without a texture differ here. The refused one reports an error and is
            // marked as failed. The internal format that is not stored is passed over silently,
            // with neither.
            EXPECT_EQ(Calls("ReportError").size(), c.FailFirst) << c.What;
            EXPECT_EQ(r.Failed, c.FailFirst) << c.What;
            continue;
        }
        ASSERT_EQ(made.size(), 1u) << c.What;
        const std::vector<uint32_t>& a = made[0].args;
        EXPECT_EQ(a[0], c.FormatWord) << c.What;
        EXPECT_EQ(a[1], 8u) << c.What;
        EXPECT_EQ(int32_t(a[2]), c.Pitch) << c.What;
        EXPECT_EQ(a[4], 4u) << c.What;  // levels of 8 x 8
        EXPECT_EQ(a[5], c.Kind) << c.What;
        EXPECT_EQ(a[6], 0u) << c.What;  // made empty, then loaded
        EXPECT_EQ(r.State, c.State) << c.What;
        // A direct record draws from its source texture. A source-only record has nothing to draw
        // from until GLemuMakeTextureResident makes its copy.
        EXPECT_EQ(r.Drawing, c.State == GLemuTexDirect ? r.Source : 0u) << c.What;
        ASSERT_EQ(Calls("LoadTexture").size(), 1u) << c.What;
        EXPECT_EQ(Calls("LoadTexture")[0].result, 1) << c.What;
    }
}

TEST_F(GLemuTextureTest, ATextureThatFailedIsMadeWhenItsImageIsGivenAgain) {
    const std::vector<uint8_t> texels = Flat(8, 8, 0xFF306090u);
    // Code 2 with the texture cache has one placement only.
    SetCoravelFailure(21, 1);
    const uint32_t handle = Image(80, 3, 8, 8, texels.data());
    ASSERT_EQ(Record(handle).Failed, 1u);
    // The failed record is not tried again by a mere use, although the model would accept a
    // creation now.
    EXPECT_EQ(GLemuMakeTextureResident(handle), 0u);
    // Giving the image again is what starts a new attempt and clears the mark. The failure was
    // armed for one creation, so this one succeeds.
    Image(80, 3, 8, 8, texels.data());
    EXPECT_EQ(Record(handle).Failed, 0u);
    EXPECT_NE(Record(handle).Source, 0u);
    EXPECT_NE(GLemuMakeTextureResident(handle), 0u);
}

TEST_F(GLemuTextureTest, ImagesAreReadByFormatAndTypeWithinAlignedRows) {
    // 3 x 2 of GL_RGB: rows of 9 bytes, each starting on a 4-byte boundary.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // The 0xEE bytes fill the first row up to 12 bytes and must not show up in any texel. The last
    // row has no filling: the array ends after 12 + 9 = 21 bytes, so a reader may not ask for 24.
    const uint32_t handle = Image(20, 4, 3, 2, rgb, GL_RGB);
    const CoravelTextureView t = CoravelTexture(Record(handle).Source);
    ASSERT_TRUE(t.exists);
    const uint8_t expected[] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
    // Level 0 alone is compared, 3 x 2 x 4 = 24 bytes. Mipmapping is on, so further levels follow
    // it in the model's texels.
    EXPECT_EQ(std::vector<uint8_t>(t.texels.begin(), t.texels.begin() + 24),
              std::vector<uint8_t>(expected, expected + 24));

    // Luminance and alpha into a 32-bit texture; BGRA swapped back.
    const uint8_t la[] = {50, 60, 70, 80};
    const CoravelTextureView l = CoravelTexture(Record(Image(21, 4, 2, 1, la, GL_LUMINANCE_ALPHA)).Source);
    const uint8_t laExpected[] = {50, 50, 50, 60, 70, 70, 70, 80};
    EXPECT_EQ(std::vector<uint8_t>(l.texels.begin(), l.texels.begin() + 8),
              std::vector<uint8_t>(laExpected, laExpected + 8));
    const uint8_t bgra[] = {1, 2, 3, 4};
    const CoravelTextureView b = CoravelTexture(Record(Image(22, 4, 1, 1, bgra, GL_BGRA_EXT)).Source);
    const uint8_t bgraExpected[] = {3, 2, 1, 4};
    EXPECT_EQ(std::vector<uint8_t>(b.texels.begin(), b.texels.begin() + 4),
              std::vector<uint8_t>(bgraExpected, bgraExpected + 4));
    // Luminance textures take red from a colour image.
    const CoravelTextureView lum = CoravelTexture(Record(Image(23, 1, 2, 1, rgb, GL_RGB)).Source);
    EXPECT_EQ(lum.kind, 0x70u);
    // This kind stores one byte a texel, so index 1 is the second texel. The source pixels are (1,
    // 2, 3) and (4, 5, 6), and their reds are 1 and 4.
    EXPECT_EQ(lum.texels[0], 1u);
    EXPECT_EQ(lum.texels[1], 4u);
    ExpectNoRefusals();
}

struct TypeCase {
    GLenum Type;
    std::vector<uint8_t> Component;  // one luminance component as stored
    uint8_t Texel;                   // round(c x 255), c the component's GL value in 0..1
};

TEST_F(GLemuTextureTest, EveryComponentTypeIsReadAsItsGLValue) {
    // Gives the value's bytes in the host's own order, which is how GL reads client memory.
    auto bytes = [](auto v) {
        std::vector<uint8_t> out(sizeof v);
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    };
    // The values are chosen to catch shortcuts. 0x00FF must give 1, where its low byte is 255 and
    // its high byte 0. 0x8000 lies just above a half and goes up to 128, while 16383 lies just
    // below one and goes down to 127. Results outside 0..1 are clamped before they are scaled.
    const TypeCase cases[] = {
        {GL_UNSIGNED_BYTE, bytes(uint8_t(77)), 77},
        {GL_UNSIGNED_SHORT, bytes(uint16_t(0x00FF)), 1},        // 255 / 65535 x 255 = 0.99
        {GL_UNSIGNED_SHORT, bytes(uint16_t(0x8000)), 128},      // 127.50
        {GL_UNSIGNED_INT, bytes(uint32_t(0xFFFFFFFFu)), 255},
        {GL_UNSIGNED_INT, bytes(uint32_t(0x40000000u)), 64},    // 63.75
        {GL_BYTE, bytes(int8_t(127)), 255},                     // (2 x 127 + 1) / 255 = 1
        {GL_BYTE, bytes(int8_t(0)), 1},                         // 1 / 255
        {GL_BYTE, bytes(int8_t(-128)), 0},                      // -1, clamped
        {GL_SHORT, bytes(int16_t(16383)), 127},                 // (2 x 16383 + 1) / 65535 x 255 = 127.498
        {GL_INT, bytes(int32_t(-5)), 0},
        {GL_FLOAT, bytes(0.5f), 128},                           // 127.5
        {GL_FLOAT, bytes(-3.0f), 0},
        {GL_FLOAT, bytes(7.0f), 255},
    };
    GLuint name = 90;
    for (const TypeCase& c : cases) {
        std::vector<uint8_t> pixels = c.Component;
        // Filled up to four bytes, the length of an aligned row, so that the one- and two-byte
        // types have a whole row behind them too.
        pixels.resize(4, 0);
        GLemu_glBindTexture(GL_TEXTURE_2D, ++name);
        // A luminance image in an RGB texture spreads its one component over red, green and blue
        // and leaves alpha at 255, which is why the checks look at bytes 0, 1 and 3.
        GLemu_glTexImage2D(GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_LUMINANCE, c.Type, pixels.data());
        const CoravelTextureView t = CoravelTexture(Record(GLemuState.CurrentTexture).Source);
        ASSERT_TRUE(t.exists) << std::hex << c.Type;
        EXPECT_EQ(t.texels[0], c.Texel) << std::hex << c.Type;
        EXPECT_EQ(t.texels[1], c.Texel) << std::hex << c.Type;
        EXPECT_EQ(t.texels[3], 255u) << std::hex << c.Type;
    }
    // Types the emulation does not read make nothing.
    GLemu_glBindTexture(GL_TEXTURE_2D, ++name);
    const uint8_t packed[4] = {};
    // Cleared after the bind, so that the empty log speaks for the image call alone. Not even an
    // error report is expected.
    ClearCoravelCalls();
    GLemu_glTexImage2D(GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_RGB, GL_BITMAP, packed);
    EXPECT_TRUE(CoravelCalls().empty());
}

TEST_F(GLemuTextureTest, NullPixelsMakeTheTextureWithoutLoadingIt) {
    const uint32_t handle = Image(30, 3, 16, 8, nullptr);
    EXPECT_EQ(Calls("CreateTexture").size(), 1u);
    EXPECT_TRUE(Calls("LoadTexture").empty());
    EXPECT_NE(Record(handle).Source, 0u);
    // The state is the same as for a texture with loaded texels: it depends on the format and the
    // placement, not on whether pixels were given.
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexSourceOnly));
}

TEST_F(GLemuTextureTest, SizesOutsideTheDeviceAreRefusedWithNoEffect) {
    const std::vector<uint8_t> texels = Flat(4, 4, 0xFFFFFFFFu);
    const uint32_t handle = Image(40, 3, 4, 4, texels.data());
    ClearCoravelCalls();
    // Zero, negative, and one past 2048 in either direction. The smallest int is written as a
    // subtraction because 2147483648 does not fit in an int.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -8}, {2049, 1}, {1, 2049}, {-2147483647 - 1, 4}};
    for (const auto& s : sizes) {
        // Called below the GL entry points to get at the results. The buffer holds 4 x 4 texels,
        // so the sizes must be refused before any pixel is read.
        EXPECT_EQ(GLemuTexImage2D(0, 3, s[0], s[1], GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), handle), 0u);
        EXPECT_EQ(GLemuTexSubImage2D(0, 0, 0, s[0], s[1], GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), handle), 0u);
    }
    EXPECT_TRUE(CoravelCalls().empty());
    EXPECT_NE(Record(handle).Source, 0u);
}

TEST_F(GLemuTextureTest, A256By64ImageGetsNineLevels) {
    const uint32_t handle = Image(50, 3, 256, 64, nullptr);
    ASSERT_EQ(Calls("CreateTexture").size(), 1u);
    // The longer side decides: 256 halves eight times down to 1, which makes nine levels. The
    // shorter side reaches 1 after six halvings and stays there.
    EXPECT_EQ(Calls("CreateTexture")[0].args[4], 9u);
    EXPECT_EQ(Record(handle).Levels, 9u);
}

// --- Levels ------------------------------------------------------------------------------

TEST_F(GLemuTextureTest, HigherLevelsLoadIntoTheirLevelClippedToIt) {
    const std::vector<uint8_t> base = Flat(8, 8, 0xFF000010u);
    const uint32_t handle = Image(60, 4, 8, 8, base.data());
    EXPECT_FALSE(GLemuTextureIsMipmapped(handle));
    // Level 1 is 4 x 4: an 8 x 8 image for it loads its top-left 4 x 4.
    const std::vector<uint8_t> one = Positions(8, 8);
    ClearCoravelCalls();
    Image(60, 4, 8, 8, one.data(), GL_RGBA, 1);
    ASSERT_EQ(Calls("LoadTexture").size(), 1u);
    // Copied, not held by reference: the vector that Calls returns is gone at the end of this
    // line.
    const std::vector<uint32_t> a = Calls("LoadTexture")[0].args;
    EXPECT_EQ(a[4], 4u);   // width
    EXPECT_EQ(a[5], 32u);  // pitch: the rows of the image given
    EXPECT_EQ(a[6], 4u);   // height
    EXPECT_EQ(a[7], 1u);   // level
    const CoravelTextureView t = CoravelTexture(Record(handle).Source);
    // Level 1 starts behind the 64 texels of level 0; texel (3, 2) of it.
    const uint8_t* texel = &t.texels[(64 + 2 * 4 + 3) * 4];
    EXPECT_EQ(texel[0], 3u);
    // Shows that the pitch of the given image was used. Stepping by the level's own 16 bytes would
    // put image row 1 here, and green would be 1.
    EXPECT_EQ(texel[1], 2u);
    // An 8 x 8 texture has levels of 8, 4, 2 and 1. It does not count as mipmapped until the last
    // of the four is loaded, so the answer is still no after level 2.
    const std::vector<uint8_t> small = Flat(2, 2, 0xFF00FF00u);
    Image(60, 4, 2, 2, small.data(), GL_RGBA, 2);
    EXPECT_FALSE(GLemuTextureIsMipmapped(handle));
    Image(60, 4, 1, 1, small.data(), GL_RGBA, 3);
    EXPECT_TRUE(GLemuTextureIsMipmapped(handle));
    // Beyond the last level nothing is loaded.
    ClearCoravelCalls();
    EXPECT_EQ(GLemuTexImage2D(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, small.data(), handle), 0u);
    EXPECT_TRUE(Calls("LoadTexture").empty());
    ExpectNoRefusals();
}

TEST_F(GLemuTextureTest, WithoutMipmappingTexturesHaveOneLevelAndHigherLevelsAreIgnored) {
    // Turned off after the window is open but before the image is made, which is early enough for
    // the texture to get a single level.
    GLemuState.Options.Mipmapping = 0;
    const std::vector<uint8_t> base = Flat(8, 8, 0xFF000010u);
    const uint32_t handle = Image(61, 3, 8, 8, base.data());
    EXPECT_EQ(Calls("CreateTexture")[0].args[4], 1u);
    ClearCoravelCalls();
    Image(61, 3, 4, 4, base.data(), GL_RGBA, 1);
    EXPECT_TRUE(CoravelCalls().empty());
    EXPECT_FALSE(GLemuTextureIsMipmapped(handle));
}

TEST_F(GLemuTextureTest, AHigherLevelWithoutASourceTextureLoadsNothing) {
    const std::vector<uint8_t> base = Flat(4, 4, 0xFF000010u);
    GLemu_glBindTexture(GL_TEXTURE_2D, 62);
    ClearCoravelCalls();
    // The name is bound but never got a level 0, so there is no texture to load level 1 into, and
    // a higher level does not create one.
    GLemu_glTexImage2D(GL_TEXTURE_2D, 1, 3, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, base.data());
    EXPECT_TRUE(CoravelCalls().empty());
}

// The rectangle given, then whether anything is loaded, then the part of it that lies inside the 8
// x 8 level.
struct SubCase {
    int X, Y, W, H;
    bool Loads;
    int LoadX, LoadY, LoadW, LoadH;
};

TEST_F(GLemuTextureTest, SubImagesAreClippedToTheLevelOrRefusedOutsideIt) {
    GLemuState.Options.TextureCache = 0;
    const std::vector<uint8_t> base = Flat(8, 8, 0xFF000000u);
    const uint32_t handle = Image(70, 4, 8, 8, base.data());
    // Widths other than the texture's, so no update goes through the ring.
    const SubCase cases[] = {
        {2, 3, 4, 2, true, 2, 3, 4, 2},    {-2, -2, 4, 4, true, 0, 0, 2, 2}, {6, 5, 4, 4, true, 6, 5, 2, 3},
        {-3, 1, 12, 1, true, 0, 1, 8, 1},  {8, 0, 2, 2, false, 0, 0, 0, 0},  {0, -4, 2, 4, false, 0, 0, 0, 0},
        {-2147483647, 0, 4, 4, false, 0, 0, 0, 0}, {2147483600, 2147483600, 100, 100, false, 0, 0, 0, 0},
    };
    // (-2, -2) with 4 x 4 loses two columns and two rows and leaves 2 x 2 at the origin. (6, 5)
    // with 4 x 4 keeps 8 - 6 = 2 columns and 8 - 5 = 3 rows. (0, -4) with height 4 ends exactly at
    // row 0 and touches nothing. 2147483600 + 100 does not fit in an int, so clipping must not
    // rely on that sum.
    for (const SubCase& c : cases) {
        const std::vector<uint8_t> sub = Positions(c.W, c.H);
        ClearCoravelCalls();
        GLemuTexSubImage2D(0, c.X, c.Y, c.W, c.H, GL_RGBA, GL_UNSIGNED_BYTE, sub.data(), handle);
        const std::vector<CoravelCall> loads = Calls("LoadTexture");
        ASSERT_EQ(loads.size(), c.Loads ? 1u : 0u) << c.X << "," << c.Y;
        // Stands before the continue so that the rectangles outside the level are checked as well:
        // they must not even reach the device.
        ExpectNoRefusals();
        if (!c.Loads) continue;
        const std::vector<uint32_t>& a = loads[0].args;
        EXPECT_EQ(int32_t(a[2]), c.LoadX);
        EXPECT_EQ(int32_t(a[3]), c.LoadY);
        EXPECT_EQ(int32_t(a[4]), c.LoadW);
        EXPECT_EQ(int32_t(a[6]), c.LoadH);
        // Level texel (X, Y) holds the image's texel (X - x, Y - y).
        const CoravelTextureView t = CoravelTexture(Record(handle).Source);
        // The last texel of the loaded part shows both offsets at once. For (-2, -2) it is level
        // texel (1, 1), which must hold image texel (3, 3).
        const int px = c.LoadX + c.LoadW - 1, py = c.LoadY + c.LoadH - 1;
        const uint8_t* texel = &t.texels[(size_t(py) * 8 + px) * 4];
        EXPECT_EQ(texel[0], uint8_t(px - c.X));
        EXPECT_EQ(texel[1], uint8_t(py - c.Y));
    }
}

// --- Residency ---------------------------------------------------------------------------

class GLemuResidency : public GLemuTextureTest {
public:
    // Five 16 x 16 source textures of one level, memory for three copies more.
    void SetUp() override {
        GLemuTextureTest::SetUp();
        // Set after the base SetUp, which turns mipmapping on. With one level each copy takes 16 x
        // 16 x 4 = 1024 bytes, the unit the memory limits below are counted in.
        GLemuState.Options.Mipmapping = 0;
        const std::vector<uint8_t> texels = Flat(16, 16, 0xFF204080u);
        for (int i = 0; i < 5; ++i) handles[i] = Image(100 + i, 3, 16, 16, texels.data());
        // The limit is set once the five sources exist, so what remains is room for exactly three
        // copies. The sources themselves are source-only and have no copy yet.
        SetCoravelTextureMemory(CoravelTextureMemoryUsed() + 3 * 1024);
        ClearCoravelCalls();
    }
    uint32_t Resident(int i) { return GLemuMakeTextureResident(handles[i]); }
    // The handles in the residency list from newest to oldest. A record does not store its handle,
    // so it is taken from the record's position in the table.
    std::vector<uint32_t> List() {
        std::vector<uint32_t> order;
        for (GLemuTexRecord* r = GLemuTextures.Newest; r; r = r->Older) order.push_back(uint32_t(r - GLemuTextures.Records));
        return order;
    }
    uint32_t handles[5] = {};
};

TEST_F(GLemuResidency, CopiesAreEvictedOldestFirstThenTheOneTwoPlacesNewer) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(Resident(i), 0u);
        EXPECT_EQ(Record(handles[i]).State, uint32_t(GLemuTexResident));
    }
    EXPECT_EQ(List(), (std::vector<uint32_t>{handles[2], handles[1], handles[0]}));
    // Kept now, because eviction sets Drawing to 0 and the freed textures could not be told apart
    // afterwards.
    const uint32_t a = Record(handles[0]).Drawing, c = Record(handles[2]).Drawing;
    ClearCoravelCalls();
    // No room for a fourth: A goes, then C (just newer than the new oldest, B).
    EXPECT_NE(Resident(3), 0u);
    std::vector<std::string> names;
    for (const CoravelCall& call : CoravelCalls()) names.push_back(call.name);
    // The first creation is the refused one. The next attempt comes after both evictions, not
    // after each, and the copy from the source comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"CreateTexture", "FreeTexture", "FreeTexture", "CreateTexture",
                                               "CopyTexture"}));
    EXPECT_EQ(Calls("FreeTexture")[0].args[0], a);
    EXPECT_EQ(Calls("FreeTexture")[1].args[0], c);
    EXPECT_EQ(List(), (std::vector<uint32_t>{handles[3], handles[1]}));
    EXPECT_EQ(Record(handles[0]).State, uint32_t(GLemuTexSourceOnly));
    EXPECT_EQ(Record(handles[0]).Drawing, 0u);

    // Using B again does not move it: it is still the oldest and goes first.
    EXPECT_EQ(Resident(1), Record(handles[1]).Drawing);
    // Two copies went and one came, so there is room for this one without an eviction.
    EXPECT_NE(Resident(4), 0u);
    EXPECT_EQ(List(), (std::vector<uint32_t>{handles[4], handles[3], handles[1]}));
    // The list is 4, 3, 1 and full again. Record 1 goes as the oldest. Record 3 is then the
    // oldest, and the one just newer than it, 4, goes too, which leaves 3 behind the new entry.
    EXPECT_NE(Resident(0), 0u);
    EXPECT_EQ(List(), (std::vector<uint32_t>{handles[0], handles[3]}));
    EXPECT_EQ(Record(handles[1]).State, uint32_t(GLemuTexSourceOnly));
    EXPECT_EQ(Record(handles[4]).State, uint32_t(GLemuTexSourceOnly));
}

TEST_F(GLemuResidency, ACopyThatNeverFitsLeavesTheListEmptyAndDrawsUntextured) {
    EXPECT_NE(Resident(0), 0u);
    EXPECT_NE(Resident(1), 0u);
    // Room for no copy at all, even with both copies gone.
    SetCoravelTextureMemory(CoravelTextureMemoryUsed() - 2 * 1024);
    ClearCoravelCalls();
    // The limit now equals what the five sources take, so even after both copies are freed not one
    // byte is left. The answer is 0, and the record stays source-only instead of being marked as
    // failed.
    EXPECT_EQ(Resident(2), 0u);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Calls("FreeTexture").size(), 2u);
    EXPECT_EQ(Record(handles[2]).State, uint32_t(GLemuTexSourceOnly));
    // Tried again at the next use, when memory may have been freed.
    SetCoravelTextureMemory(CoravelTextureMemoryUsed() + 1024);
    // The limit was raised by 1024 bytes, exactly one copy, so the same call now succeeds without
    // the image being given again.
    EXPECT_NE(Resident(2), 0u);
    EXPECT_EQ(List(), (std::vector<uint32_t>{handles[2]}));
}

TEST_F(GLemuResidency, AnEvictionThatFreesNothingEvictsEveryRecordAndTriesOnceMore) {
    for (int i = 0; i < 3; ++i) ASSERT_NE(Resident(i), 0u);
    // The oldest record's copy made to look like its source: evicting it frees nothing.
    GLemuTexRecord& oldest = Record(handles[0]);
    // The three numbers are read before the record is altered and before the evictions set them to
    // 0. The first is needed again at the end.
    const uint32_t copy = oldest.Drawing, b = Record(handles[1]).Drawing, c = Record(handles[2]).Drawing;
    oldest.Drawing = oldest.Source;
    ClearCoravelCalls();
    EXPECT_NE(Resident(3), 0u);
    // Every record evicted (the two real copies freed), then the last try.
    std::vector<uint32_t> freed;
    for (const CoravelCall& call : Calls("FreeTexture")) freed.push_back(call.args[0]);
    // The source that stood in as the first record's copy must not be among the freed textures, or
    // the record would lose its image.
    EXPECT_EQ(freed, (std::vector<uint32_t>{b, c}));
    // The refused attempt and the last one. The first record's real copy still takes its place in
    // memory, but the two freed ones leave enough room.
    EXPECT_EQ(Calls("CreateTexture").size(), 2u);
    EXPECT_EQ(List(), (std::vector<uint32_t>{handles[3]}));
    EXPECT_EQ(Record(handles[1]).State, uint32_t(GLemuTexSourceOnly));
    EXPECT_EQ(Record(handles[2]).State, uint32_t(GLemuTexSourceOnly));
    // The real copy was never freed, so its number goes back into the record, the one place that
    // refers to it.
    oldest.Drawing = copy;
}

TEST_F(GLemuResidency, AReloadedCopyIsCopiedAgainAtEveryUseUntilEvicted) {
    // Ample memory, so that the ring and the copies fit and no eviction ends the reloading being
    // tested.
    SetCoravelTextureMemory(16 << 20);
    const std::vector<uint8_t> sub = Flat(4, 4, 0xFF0000FFu);
    // The first sub-image makes the ring (and empties the residency list).
    GLemuTexSubImage2D(0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, sub.data(), handles[1]);
    ASSERT_EQ(GLemuTextures.Ring.Count, 8);
    // Has to come after the ring is made, since making it empties the residency list and would
    // take this copy away.
    ASSERT_NE(Resident(0), 0u);
    GLemuTexSubImage2D(0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, sub.data(), handles[0]);
    EXPECT_EQ(Record(handles[0]).Reload, 1u);
    ClearCoravelCalls();
    // Reload is not cleared by a copy, so each of the two uses copies the source again.
    Resident(0);
    Resident(0);
    EXPECT_EQ(Calls("CopyTexture").size(), 2u);
    // The copy holds the update.
    const CoravelTextureView copy = CoravelTexture(Record(handles[0]).Drawing);
    // The update is red with blue 0. The original texels had red 0x80 and blue 0x20, so a copy
    // that was not renewed would fail both checks.
    EXPECT_EQ(copy.texels[0], 0xFFu);
    EXPECT_EQ(copy.texels[2], 0u);
}

TEST_F(GLemuTextureTest, WithoutTheTextureCacheSourcesAreSampledAndTheListStaysEmpty) {
    GLemuState.Options.TextureCache = 0;
    const std::vector<uint8_t> texels = Flat(8, 8, 0xFF204080u);
    for (GLuint name = 200; name < 204; ++name) {
        const uint32_t handle = Image(name, 3, 8, 8, texels.data());
        EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexDirect));
        // A direct texture is its own drawing texture. The call hands back the source and makes no
        // copy, so nothing enters the list.
        EXPECT_EQ(GLemuMakeTextureResident(handle), Record(handle).Source);
    }
    EXPECT_EQ(GLemuTextures.Newest, nullptr);
    EXPECT_EQ(Calls("CopyTexture").size(), 0u);
}

// --- The update ring ---------------------------------------------------------------------

TEST_F(GLemuTextureTest, FullWidthUpdatesGoThroughTheRingUntilTheSwap) {
    const std::vector<uint8_t> texels = Flat(8, 4, 0xFF204080u);
    const uint32_t sourceOnly = Image(300, 3, 8, 4, texels.data());  // state 0
    const uint32_t direct = Image(301, 4, 8, 4, texels.data());      // state 4, the same size
    ASSERT_EQ(Record(direct).FormatCode, 5u);
    ClearCoravelCalls();
    // The first sub-image makes the ring after this texture: eight of 8 x 4, code 2.
    const std::vector<uint8_t> row = Flat(8, 1, 0xFF0000FFu);
    // The result does not tell whether the update was applied. It is 0 here although slot 0
    // receives the new image, while the direct textures in this test and the next give 1.
    EXPECT_EQ(GLemuTexSubImage2D(0, 0, 2, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data(), sourceOnly), 0u);
    const std::vector<CoravelCall> ring = Calls("CreateTexture");
    ASSERT_EQ(ring.size(), 8u);
    for (const CoravelCall& c : ring) {
        EXPECT_EQ(c.args[0], 2u);
        EXPECT_EQ(c.args[1], 8u);
        EXPECT_EQ(c.args[3], 4u);
        EXPECT_EQ(c.args[4], 1u);
    }
    EXPECT_EQ(GLemuTextures.Ring.Count, 8);
    EXPECT_EQ(Record(sourceOnly).State, uint32_t(GLemuTexRingFromSourceOnly));
    EXPECT_EQ(Record(sourceOnly).Drawing, GLemuTextures.Ring.Textures[0]);
    // The slot holds the updated image.
    EXPECT_EQ(CoravelTexture(GLemuTextures.Ring.Textures[0]).texels[(2 * 8) * 4], 0xFFu);
    // Another format is updated in place.
    ClearCoravelCalls();
    // Same size and full width, but its format code is 5 and the ring's is 2, so the source is
    // loaded in place and no slot is used.
    EXPECT_EQ(GLemuTexSubImage2D(0, 0, 0, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data(), direct), 1u);
    EXPECT_EQ(Record(direct).State, uint32_t(GLemuTexDirect));
    EXPECT_TRUE(Calls("CopyTexture").empty());
    // Six more uses fill the ring; the eighth use is a plain update.
    for (int i = 0; i < 7; ++i) GLemuTexSubImage2D(0, 0, 0, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data(), sourceOnly);
    // The use that found no slot is counted too: 1 before the loop and 7 in it. The in-place
    // update of the other texture is not.
    EXPECT_EQ(GLemuTextures.Ring.UsesThisFrame, 8u);
    // The first use took slot 0 and the six after it slots 1 to 6. The eighth did not move the
    // texture on, so one slot of the eight stays unused in a frame.
    EXPECT_EQ(Record(sourceOnly).Drawing, GLemuTextures.Ring.Textures[6]);
    GLemuSwapBuffers(dc);
    EXPECT_EQ(Record(sourceOnly).State, uint32_t(GLemuTexSourceOnly));
    // The slot is given up with the frame. The record is source-only again and needs a residency
    // copy at its next use.
    EXPECT_EQ(Record(sourceOnly).Drawing, 0u);
    EXPECT_EQ(GLemuTextures.Ring.UsesThisFrame, 0u);
    // The next frame starts at the slot this one left unused, not at 0 again.
    EXPECT_EQ(GLemuTextures.Ring.FirstSlotOfFrame, 7u);
    ExpectNoRefusals();
}

TEST_F(GLemuTextureTest, ADirectTextureUpdatedThroughTheRingSamplesItsSourceAgainAfterTheSwap) {
    GLemuState.Options.TextureCache = 0;
    const std::vector<uint8_t> texels = Flat(4, 4, 0xFF204080u);
    const uint32_t handle = Image(310, 3, 4, 4, texels.data());
    ASSERT_EQ(Record(handle).State, uint32_t(GLemuTexDirect));
    EXPECT_EQ(GLemuTexSubImage2D(0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), handle), 1u);
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexRingFromDirect));
    // While the texture is in the ring its slot is what gets drawn, without a residency copy.
    EXPECT_EQ(GLemuMakeTextureResident(handle), GLemuTextures.Ring.Textures[0]);
    GLemuSwapBuffers(dc);
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexDirect));
    EXPECT_EQ(GLemuMakeTextureResident(handle), Record(handle).Source);
    ExpectNoRefusals();
}

// --- The shared palette ------------------------------------------------------------------

TEST_F(GLemuTextureTest, APaletteGivenTwiceLoadsOnceAndAPartialUpdateKeepsTheOtherEntries) {
    uint8_t entries[256 * 4];
    for (int i = 0; i < 256; ++i) {
        entries[i * 4 + 0] = uint8_t(i);
        entries[i * 4 + 1] = uint8_t(255 - i);
        entries[i * 4 + 2] = 9;
        // The fourth byte is 0, yet the entries are expected with alpha 0xFF below: a palette
        // entry's alpha is not taken from the data.
        entries[i * 4 + 3] = 0;
    }
    GLemuSetSharedPalette(entries, 256);
    GLemuSetSharedPalette(entries, 256);
    // The second call brings the same colours, which is noticed, so the device gets no second
    // load.
    EXPECT_EQ(Calls("LoadPalette").size(), 1u);
    // Entries 0 and 1 anew through the colour-table entry, read as GL_RGB.
    const uint8_t two[] = {200, 201, 202, 210, 211, 212};
    GLemuColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGB, 2, GL_RGB, GL_UNSIGNED_BYTE, two);
    ASSERT_EQ(Calls("LoadPalette").size(), 2u);
    // Read through the device's state, so this is the palette in use now, after the partial
    // update, whichever load it came from.
    const std::vector<uint32_t> palette = CoravelPalette(CoravelState(CoravelStatePalette));
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[0], 0xFFC8C9CAu);
    EXPECT_EQ(palette[1], 0xFFD2D3D4u);
    // Entry 2 is untouched and still red 2, green 253, blue 9. The words are built as 0xAARRGGBB.
    EXPECT_EQ(palette[2], 0xFF02FD09u);
    EXPECT_EQ(palette[255], 0xFFFF0009u);
    // Read as GL_RGBA, four bytes each.
    const uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
    GLemuColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Entry 1 starts at byte 4, so it is 5, 6, 7 and the 8 is dropped. Steps of three bytes would
    // give 4, 5, 6.
    EXPECT_EQ(CoravelPalette(CoravelState(CoravelStatePalette))[1], 0xFF050607u);
    ExpectNoRefusals();
}

// --- What the model samples --------------------------------------------------------------

class GLemuSampling : public GLemuTextureTest {
public:
    // A quad over the whole 64 x 64 window with texture coordinates 0..1.
    void DrawQuad() {
        // Switched on at every call, since a test may have turned texturing off to draw something
        // behind the quad. The white colour leaves the texels as they are.
        GLemu_glEnable(GL_TEXTURE_2D);
        GLemu_glColor4f(1, 1, 1, 1);
        GLemu_glBegin(GL_QUADS);
        GLemu_glTexCoord2f(0, 1);
        GLemu_glVertex2f(-1, -1);
        GLemu_glTexCoord2f(1, 1);
        GLemu_glVertex2f(1, -1);
        GLemu_glTexCoord2f(1, 0);
        GLemu_glVertex2f(1, 1);
        GLemu_glTexCoord2f(0, 0);
        GLemu_glVertex2f(-1, 1);
        GLemu_glEnd();
    }
    // The row is counted from the top of the window. The coordinates are not checked against its
    // size.
    uint32_t Pixel(int x, int y) { return CoravelBackBuffer()[size_t(y) * width + x]; }
};

TEST_F(GLemuSampling, APalettedTextureShowsThePaletteColoursOfItsIndices) {
    uint8_t entries[256 * 4] = {};
    const uint32_t colours[4] = {0x102030u, 0x405060u, 0x708090u, 0xA0B0C0u};
    for (int i = 0; i < 4; ++i) {
        entries[i * 4 + 0] = uint8_t(colours[i] >> 16);
        entries[i * 4 + 1] = uint8_t(colours[i] >> 8);
        entries[i * 4 + 2] = uint8_t(colours[i]);
    }
    GLemuSetSharedPalette(entries, 4);
    // 2 x 2 indices: rows of two bytes, each starting on a 4-byte boundary.
    const uint8_t indices[] = {0, 1, 0xEE, 0xEE, 2, 3};
    Image(400, GL_COLOR_INDEX8_EXT, 2, 2, indices, GL_COLOR_INDEX);
    // Nearest filtering gives each texel a flat block of 64 / 2 = 32 pixels, so pixels 10 and 50
    // fall into columns 0 and 1 with no blending between palette colours.
    GLemu_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, float(GL_NEAREST));
    DrawQuad();
    // Texture row 0 is at the top of the window (t 0 at the top).
    EXPECT_EQ(Pixel(10, 10), colours[0]);
    EXPECT_EQ(Pixel(50, 10), colours[1]);
    EXPECT_EQ(Pixel(10, 50), colours[2]);
    EXPECT_EQ(Pixel(50, 50), colours[3]);
    ExpectNoRefusals();
}

TEST_F(GLemuSampling, ACompressedCutOutLetsTheAlphaTestKeepWhatIsBehindIt) {
    GLemuState.Options.AutoQarn = 1;
    // Left half alpha 0, right half opaque red: one-bit alpha, so compressed.
    std::vector<uint8_t> cut(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) {
            cut[(size_t(y) * 8 + x) * 4] = 255;
            cut[(size_t(y) * 8 + x) * 4 + 3] = 255;
        }
    const uint32_t handle = Image(420, 4, 8, 8, cut.data());
    // With this option on, an alpha of just 0 and 255 turns an internal format of 4 into code 0.
    // Elsewhere in these tests the same internal format gives code 5.
    ASSERT_EQ(Record(handle).FormatCode, 0u);
    GLemu_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, float(GL_NEAREST));
    // Green behind, untextured.
    GLemu_glDisable(GL_TEXTURE_2D);
    GLemu_glColor4f(0, 1, 0, 1);
    GLemu_glBegin(GL_QUADS);
    GLemu_glVertex2f(-1, -1);
    GLemu_glVertex2f(1, -1);
    GLemu_glVertex2f(1, 1);
    GLemu_glVertex2f(-1, 1);
    GLemu_glEnd();
    // Switched on after the green quad, so it applies to the textured quad alone. Alpha 0 fails
    // against 0.5 and leaves the green pixel, while 255 is read as 1 and passes.
    GLemu_glEnable(GL_ALPHA_TEST);
    GLemu_glAlphaFunc(GL_GREATER, 0.5f);
    DrawQuad();
    // A texel covers 64 / 8 = 8 pixels. Pixel 10 is in column 1, in the cut-out half, and pixel 50
    // in column 6, in the red half.
    EXPECT_EQ(Pixel(10, 30), 0x00FF00u);
    EXPECT_EQ(Pixel(50, 30), 0xFF0000u);
    ExpectNoRefusals();
}

TEST_F(GLemuSampling, AMinifiedMipmappedTextureShowsTheLevelItsFootprintNames) {
    // 256 x 256 over 64 pixels: four texels a pixel, level 2.
    const uint32_t levelColours[9] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu,
                                      0xFFFFFF00u, 0xFF808080u, 0xFF404040u, 0xFF202020u};
    // All nine levels are given, 256 down to 1, because an incomplete set does not count as
    // mipmapped. Each has its own colour, so a pixel tells which level was sampled.
    for (int level = 0; level < 9; ++level) {
        const int side = 256 >> level;
        const std::vector<uint8_t> texels = Flat(side, side, levelColours[level]);
        Image(410, 4, side, side, texels.data(), GL_RGBA, level);
    }
    ASSERT_TRUE(GLemuTextureIsMipmapped(GLemuState.CurrentTexture));
    // This filter takes a single level without blending two, so the pixel has that level's exact
    // colour: four texels a pixel is 2 to the power 2, hence level 2.
    GLemu_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, float(GL_LINEAR_MIPMAP_NEAREST));
    DrawQuad();
    // Level 2's RGBA bytes are 0, 0, 255, 255: blue in the model's 0x00RRGGBB pixels.
    EXPECT_EQ(Pixel(20, 20), 0x0000FFu);
    EXPECT_EQ(Pixel(40, 50), 0x0000FFu);
    // Without mipmapping, level 0: bytes 255, 0, 0, 255.
    GLemu_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, float(GL_LINEAR));
    DrawQuad();
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
    ExpectNoRefusals();
}

}  // namespace
