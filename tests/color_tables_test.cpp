// Colour tables of paletted textures through the extension entries of a
// current context: the argument checks in their order, what a table
// describes, its entries through the unpack and pack state, sub-tables,
// proxies, the shared palette, a failed reallocation, and the bounded
// look-up the samplers use.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "include/gl_context.h"
#include "tests/front_library_context.h"
#include "tests/scene_window.h"
#include "texture/color_tables.h"
#include "texture/texture_object.h"

// Each entry gives a return type, a function name without its gl prefix, and the parameter list. A
// further OpenGL call made through gl needs an entry here with the exact signature. The extension
// entries stay out of the list, because they are fetched at run time with wglGetProcAddress.
#define COLOR_TABLES_GL_ENTRIES(X)                   \
    X(void, Begin, (GLenum))                         \
    X(void, End, ())                                 \
    X(void, BindTexture, (GLenum, GLuint))           \
    X(void, PixelStorei, (GLenum, GLint))            \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf)) \
    X(void, Clear, (GLbitfield))                     \
    X(void, Enable, (GLenum))                        \
    X(void, Disable, (GLenum))                       \
    X(void, MatrixMode, (GLenum))                    \
    X(void, LoadIdentity, ())                        \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei)) \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, TexParameteri, (GLenum, GLenum, GLint))  \
    X(void, TexEnvi, (GLenum, GLenum, GLint))        \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))    \
    X(void, TexCoord2f, (GLfloat, GLfloat))          \
    X(void, Vertex2f, (GLfloat, GLfloat))            \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*)) \
    X(GLenum, GetError, ())

DECLARE_FRONT_LIBRARY(ColorTablesGl, COLOR_TABLES_GL_ENTRIES)

namespace {

// These must match the extension entries in parameters and in calling convention. SetUp casts
// untyped addresses to them, so the compiler cannot notice a mismatch.
typedef void(WINAPI* ColorTableProc)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid*);
typedef void(WINAPI* ColorSubTableProc)(GLenum, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*);
typedef void(WINAPI* GetColorTableProc)(GLenum, GLenum, GLenum, GLvoid*);
typedef void(WINAPI* GetColorTableParameterivProc)(GLenum, GLenum, GLint*);
typedef void(WINAPI* GetColorTableParameterfvProc)(GLenum, GLenum, GLfloat*);
typedef void(WINAPI* CopyColorTableProc)(GLenum, GLenum, GLint, GLint, GLsizei);


// Googletest builds a new fixture for each test, so every test starts with its own context and
// tables nobody has specified yet. Several tests lean on that, for instance when they expect the
// 2-D table to have width 0.
class ColorTables : public ::testing::Test, protected SceneWindow<ColorTablesGl> {
protected:
    // The order matters: the context has to be current before FrontLibraryCurrentGc and
    // wglGetProcAddress are asked for anything. A failed ASSERT here skips the test body, so the
    // tests use gc and the entries without checking them again.
    void SetUp() override {
        OpenScene(100, 100, 64, 64);
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gc = FrontLibraryCurrentGc();
        ASSERT_NE(gc, nullptr);
        Table = reinterpret_cast<ColorTableProc>(gl.wglGetProcAddress("glColorTableEXT"));
        SubTable = reinterpret_cast<ColorSubTableProc>(gl.wglGetProcAddress("glColorSubTableEXT"));
        GetTable = reinterpret_cast<GetColorTableProc>(gl.wglGetProcAddress("glGetColorTableEXT"));
        GetParamiv = reinterpret_cast<GetColorTableParameterivProc>(
            gl.wglGetProcAddress("glGetColorTableParameterivEXT"));
        GetParamfv = reinterpret_cast<GetColorTableParameterfvProc>(
            gl.wglGetProcAddress("glGetColorTableParameterfvEXT"));
        CopyTable = reinterpret_cast<CopyColorTableProc>(gl.wglGetProcAddress("glCopyColorTableEXT"));
        ASSERT_TRUE(Table && SubTable && GetTable && GetParamiv && GetParamfv && CopyTable);
        // Reading the error also clears it, so a test's first check sees only what the test itself
        // caused.
        gl.GetError();
    }
    void TearDown() override {
        // Zero ends a planned allocation failure. It comes first so that none is still pending
        // while the scene is closed.
        platform::FailGlobalAllocAfter(0);
        CloseScene();
    }
    // Returns -7 when the query writes nothing, since a rejected query leaves v alone. No width,
    // format or size is negative, so -7 cannot be mistaken for an answer. The GL error is left for
    // the caller to read.
    GLint Param(GLenum target, GLenum pname) {
        GLint v = -7;
        GetParamiv(target, pname, &v);
        return v;
    }
    // Reads the context's own record, past the GL entries, for things no query returns: the
    // storage pointer, the component count and the base format. The index is a TextureTarget
    // constant and not a GLenum; the proxies and the shared palette have slots of their own. The
    // reference follows later changes to the table, and also shows the table of whichever texture
    // is bound at the time of the call.
    const ColorTable& TableOf(int targetIndex) {
        return gc->TextureBindings.BoundTextures[targetIndex]->ColorTable;
    }

    GLContext* gc = nullptr;
    ColorTableProc Table = nullptr;
    ColorSubTableProc SubTable = nullptr;
    GetColorTableProc GetTable = nullptr;
    GetColorTableParameterivProc GetParamiv = nullptr;
    GetColorTableParameterfvProc GetParamfv = nullptr;
    CopyColorTableProc CopyTable = nullptr;
};

// Client data for calls whose entry values do not matter. The size is that of 4096 RGBA float
// entries, 4096 x 4 x 4 = 65536 bytes.
const uint8_t Bytes[4096 * 4 * 4] = {};

// The cases with two bad arguments fix the order of the checks. Width 48 with GL_BITMAP must give
// GL_INVALID_VALUE, so width is judged before type; 4096 float entries with GL_COLOR_INDEX must
// give GL_TABLE_TOO_LARGE_EXT, so size is judged before format. Reordering the checks would change
// which error an application sees.
TEST_F(ColorTables, TableArgumentsAreCheckedInOrder) {
    // The size limit counts the components of the internal format times the bytes of the client
    // type. RGBA with GL_FLOAT takes 4 x 4 = 16 bytes an entry, so 32768 / 16 = 2048 entries is
    // the largest table and 4096, the next power of two, is refused.
    struct Case {
        const char* name;
        GLenum target, internalFormat;
        GLsizei width;
        GLenum format, type, error;
        GLint widthAfter;  // of GL_TEXTURE_2D's table, set to 4 before each case
    } cases[] = {
        {"accepted", GL_TEXTURE_2D, GL_RGBA, 16, GL_RGBA, GL_UNSIGNED_BYTE, 0, 16},
        {"empty", GL_TEXTURE_2D, GL_RGB, 0, GL_RGB, GL_UNSIGNED_BYTE, 0, 0},
        {"largest float table", GL_TEXTURE_2D, GL_RGBA, 2048, GL_RGBA, GL_FLOAT, 0, 2048},
        {"unknown target", 0x806F, GL_RGBA, 16, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, 4},
        {"internal format 3", GL_TEXTURE_2D, 3, 16, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, 4},
        {"colour-index internal format", GL_TEXTURE_2D, GL_COLOR_INDEX8_EXT, 16, GL_RGBA, GL_UNSIGNED_BYTE,
         GL_INVALID_ENUM, 4},
        {"RGB2 is no table format", GL_TEXTURE_2D, 0x804E, 16, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, 4},
        {"width 48", GL_TEXTURE_2D, GL_RGBA, 48, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE, 4},
        {"negative width", GL_TEXTURE_2D, GL_RGBA, -16, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE, 4},
        {"width before type", GL_TEXTURE_2D, GL_RGBA, 48, GL_RGBA, GL_BITMAP, GL_INVALID_VALUE, 4},
        {"bitmap type", GL_TEXTURE_2D, GL_RGBA, 16, GL_COLOR_INDEX, GL_BITMAP, GL_INVALID_ENUM, 4},
        {"too large", GL_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, GL_TABLE_TOO_LARGE_EXT, 4},
        // 32768 / (2 bytes x 2 components) = 8192 entries.
        {"too large for its components", GL_TEXTURE_2D, GL_LUMINANCE_ALPHA, 16384, GL_RGBA, GL_SHORT,
         GL_TABLE_TOO_LARGE_EXT, 4},
        {"size before format", GL_TEXTURE_2D, GL_RGBA, 4096, GL_COLOR_INDEX, GL_FLOAT, GL_TABLE_TOO_LARGE_EXT, 4},
        {"colour-index format", GL_TEXTURE_2D, GL_RGBA, 16, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, 4},
        {"depth format", GL_TEXTURE_2D, GL_RGBA, 16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back a known 4-entry table, so a width of 4 afterwards proves that the rejected
        // call changed nothing and did not merely fail to reach its new width.
        Table(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, Bytes);
        ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        Table(c.target, c.internalFormat, c.width, c.format, c.type, Bytes);
        EXPECT_EQ(gl.GetError(), c.error);
        EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), c.widthAfter);
    }
    // Between glBegin and glEnd nothing is looked at.
    gl.Begin(GL_POINTS);
    // Target, internal format and width are all bad, yet the error must be GL_INVALID_OPERATION.
    // GL keeps the first error until it is read, so an argument check made ahead of the glBegin
    // check would show up as GL_INVALID_ENUM. The error is read after glEnd because glGetError is
    // itself not allowed in between.
    Table(0, 3, 48, 0, 0, Bytes);
    gl.End();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// A table keeps 8 bits for each component its base format has, whatever resolution was asked for:
// GL_ALPHA12 reports 8 alpha bits, and GL_R3_G3_B2 reports 8, 8, 8. The format query still returns
// the internal format exactly as it was passed.
TEST_F(ColorTables, ATableDescribesItsBaseFormat) {
    struct Case {
        GLenum internalFormat, base;
        GLint red, green, blue, alpha, luminance, intensity;
    } cases[] = {
        {GL_ALPHA, GL_ALPHA, 0, 0, 0, 8, 0, 0},
        {GL_ALPHA12, GL_ALPHA, 0, 0, 0, 8, 0, 0},
        {GL_LUMINANCE, GL_LUMINANCE, 0, 0, 0, 0, 8, 0},
        {GL_LUMINANCE8, GL_LUMINANCE, 0, 0, 0, 0, 8, 0},
        {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 0, 0, 0, 8, 8, 0},
        {GL_LUMINANCE6_ALPHA2, GL_LUMINANCE_ALPHA, 0, 0, 0, 8, 8, 0},
        {GL_INTENSITY, GL_INTENSITY, 0, 0, 0, 0, 0, 8},
        {GL_INTENSITY4, GL_INTENSITY, 0, 0, 0, 0, 0, 8},
        {GL_RGB, GL_RGB, 8, 8, 8, 0, 0, 0},
        {GL_R3_G3_B2, GL_RGB, 8, 8, 8, 0, 0, 0},
        {GL_RGB10, GL_RGB, 8, 8, 8, 0, 0, 0},
        {GL_RGBA, GL_RGBA, 8, 8, 8, 8, 0, 0},
        {GL_RGB5_A1, GL_RGBA, 8, 8, 8, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.internalFormat);
        Table(GL_TEXTURE_1D, c.internalFormat, 8, GL_RGBA, GL_UNSIGNED_BYTE, Bytes);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Param(GL_TEXTURE_1D, GL_COLOR_TABLE_FORMAT_EXT), static_cast<GLint>(c.internalFormat));
        EXPECT_EQ(Param(GL_TEXTURE_1D, GL_COLOR_TABLE_WIDTH_EXT), 8);
        // In the order of the size enumerants, which are consecutive from red to intensity, so
        // RED_SIZE + i names the component at sizes[i].
        const GLint sizes[6] = {c.red, c.green, c.blue, c.alpha, c.luminance, c.intensity};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Param(GL_TEXTURE_1D, GL_COLOR_TABLE_RED_SIZE_EXT + i), sizes[i]) << i;
            GLfloat f = -7;
            GetParamfv(GL_TEXTURE_1D, GL_COLOR_TABLE_RED_SIZE_EXT + i, &f);
            EXPECT_EQ(f, static_cast<GLfloat>(sizes[i])) << i;
        }
        // The base format has no query, so it is read from the table itself.
        EXPECT_EQ(TableOf(TextureTarget1D).BaseFormat, c.base);
    }
    // The 2-D table is another table.
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGBA);
    // A table that was never specified reports GL_RGBA and width 0. The loop above wrote only to
    // the 1-D table, so this also shows that the two targets share nothing.
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
    // Unknown targets and names.
    for (GLenum bad : {GL_COLOR_TABLE_FORMAT_EXT - 1, GL_COLOR_TABLE_INTENSITY_SIZE_EXT + 1}) {
        // The two names lie just below the first and just above the last valid one. The -7 shows
        // that nothing was written besides the error being recorded.
        EXPECT_EQ(Param(GL_TEXTURE_2D, bad), -7);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    }
    // A real GL enumerant, but not a target that has a colour table.
    EXPECT_EQ(Param(GL_TEXTURE_ENV, GL_COLOR_TABLE_WIDTH_EXT), -7);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// A proxy answers whether a table would be accepted. It takes the same arguments as a real target
// but keeps only the description, and a table over the size limit is reported through zeros in
// place of an error.
TEST_F(ColorTables, ProxyTablesDescribeWithoutEntriesAndReadZeroWhenTooLarge) {
    Table(GL_PROXY_TEXTURE_2D, GL_RGB, 64, GL_RGBA, GL_UNSIGNED_BYTE, Bytes);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 64);
    EXPECT_EQ(Param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGB);
    EXPECT_EQ(TableOf(TextureTargetProxy2D).Entries, nullptr);
    // Too large: no error, and the proxy describes nothing.
    Table(GL_PROXY_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, Bytes);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The 64-entry description from the earlier call must not survive, or an application would
    // take the refused table for an accepted one.
    EXPECT_EQ(Param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
    EXPECT_EQ(Param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), 0);
    EXPECT_EQ(Param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_RED_SIZE_EXT), 0);
    // The same on a real target is an error.
    Table(GL_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, Bytes);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_TABLE_TOO_LARGE_EXT));
    // A proxy's table cannot be read back or copied into.
    uint8_t out[16] = {};
    // The parameter queries accept a proxy, but reading entries does not, since a proxy has none
    // to give.
    GetTable(GL_PROXY_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    CopyTable(GL_PROXY_TEXTURE_1D, GL_RGB, 0, 0, 4);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// All cases run against one 256-entry table, with no reset in between, because a sub-table never
// changes the width. The last check of the test confirms that.
TEST_F(ColorTables, SubTableBoundsAreCheckedWithoutWrapping) {
    Table(GL_TEXTURE_2D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, Bytes);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // 250 + 6 = 256 just fits. INT_MAX + 2 wraps to -2147483647 and 0x40000000 twice wraps to
    // -2147483648; both are below 256, so a plain 32-bit test of start + count against the width
    // would let them through and write far outside the entries. The shared palette is refused here
    // although a whole table may be specified for it.
    struct Case {
        const char* name;
        GLenum target;
        GLsizei start, count;
        GLenum format, type, error;
    } cases[] = {
        {"inside", GL_TEXTURE_2D, 250, 6, GL_RGBA, GL_UNSIGNED_BYTE, 0},
        {"past the end", GL_TEXTURE_2D, 250, 10, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        // start + count wraps to a negative 32-bit sum.
        {"sum beyond 32 bits", GL_TEXTURE_2D, INT_MAX, 2, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"sum of two large halves", GL_TEXTURE_2D, 0x40000000, 0x40000000, GL_RGBA, GL_UNSIGNED_BYTE,
         GL_INVALID_VALUE},
        {"shared palette", GL_SHARED_TEXTURE_PALETTE_EXT, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"proxy", GL_PROXY_TEXTURE_2D, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"negative start", GL_TEXTURE_2D, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"negative count before format", GL_TEXTURE_2D, 0, -1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"target before count", 0, 0, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"bad format", GL_TEXTURE_2D, 0, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"bad type", GL_TEXTURE_2D, 0, 1, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
    };
    // The target is judged before the count, and the count before the format; the cases with two
    // bad arguments tell these apart by their error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubTable(c.target, c.start, c.count, c.format, c.type, Bytes);
        EXPECT_EQ(gl.GetError(), c.error);
    }
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 256);
}

TEST_F(ColorTables, AFailedReallocationRecordsOutOfMemoryAndKeepsTheTable) {
    Table(GL_TEXTURE_2D, GL_RGB, 4, GL_RGB, GL_UNSIGNED_BYTE, Bytes);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Kept to compare later: the same address means that the old storage was neither released nor
    // replaced.
    const uint8_t* entries = TableOf(TextureTarget2D).Entries;
    ASSERT_NE(entries, nullptr);
    // No validation in between, so the next allocation is the table's.
    gc->BeginMode = 0;
    // The table has 4 x 3 = 12 bytes and the next one wants 256 x 4 = 1024, so it has to allocate.
    // With the count at 1, any allocation made ahead of the table's would take the failure in its
    // place, and the test would prove something else.
    platform::FailGlobalAllocAfter(1);
    Table(GL_TEXTURE_2D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, Bytes);
    // Ended before the checks, so that nothing they call can meet the failure.
    platform::FailGlobalAllocAfter(0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    // Still the 4-entry RGB table over its old storage: nothing describes
    // entries that are not there.
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 4);
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGB);
    EXPECT_EQ(TableOf(TextureTarget2D).Entries, entries);
    // Components has to stay in step with the storage. With 4 components over the old 12 bytes,
    // the last entry would be read from bytes 12 to 15, past the end.
    EXPECT_EQ(TableOf(TextureTarget2D).Components, 3);
    // A smaller table later needs no new storage.
    gc->BeginMode = 0;
    // Eight luminance entries take 8 bytes and fit into the 12 already there, although the table
    // has more entries than before. The armed failure turns any allocation into GL_OUT_OF_MEMORY,
    // so the absence of an error proves that the storage was reused.
    platform::FailGlobalAllocAfter(1);
    Table(GL_TEXTURE_2D, GL_LUMINANCE, 8, GL_RGB, GL_UNSIGNED_BYTE, Bytes);
    // Still needed after a success: the planned failure was not used up and would hit a later
    // allocation.
    platform::FailGlobalAllocAfter(0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 8);
}

// The shared palette has a slot of its own beside the texture targets, so specifying it leaves the
// 2-D texture's table at width 0.
TEST_F(ColorTables, SharedPaletteIsItsOwnTable) {
    Table(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGB, 16, GL_RGB, GL_UNSIGNED_BYTE, Bytes);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Param(GL_SHARED_TEXTURE_PALETTE_EXT, GL_COLOR_TABLE_WIDTH_EXT), 16);
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
    EXPECT_EQ(TableOf(TextureTargetSharedPalette).Components, 3);
}

// The look-up of a colour-index texel never leaves the table.
TEST(ColorTableEntry, AnIndexAtOrPastTheWidthReadsEntryZero) {
    // A hand-made table, so no context is needed. The first byte of each entry, 10, 20, 30 or 40,
    // tells which entry was returned.
    uint8_t entries[4 * 3] = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    ColorTable table = {};
    table.Entries = entries;
    table.Width = 4;
    table.Components = 3;
    table.BaseFormat = GL_RGB;
    // Index 255 tells the rule apart from masking: 255 & 3 is 3 and would give 40, where entry
    // zero gives 10. The largest index checks that the comparison with the width comes before the
    // index is scaled by the component count.
    struct Case {
        uint32_t index;
        uint8_t first;
    } cases[] = {{0, 10}, {3, 40}, {4, 10}, {255, 10}, {0xFFFFFFFFu, 10}};
    for (const Case& c : cases) EXPECT_EQ(ColorTableEntry(&table, c.index)[0], c.first) << c.index;
    // Usable means a width, a base format and storage all at once; each copy below takes away just
    // one of them. The copies share the entries pointer, so only their own fields differ. The
    // width matters to the look-up too: falling back to entry zero needs an entry zero.
    EXPECT_TRUE(ColorTableUsable(&table));
    ColorTable empty = table;
    empty.Width = 0;
    EXPECT_FALSE(ColorTableUsable(&empty));
    ColorTable undescribed = table;
    undescribed.BaseFormat = 0;
    EXPECT_FALSE(ColorTableUsable(&undescribed));
    ColorTable noStorage = table;
    noStorage.Entries = nullptr;
    EXPECT_FALSE(ColorTableUsable(&noStorage));
}

}  // namespace

namespace {

// Entries go through the unpack state into bytes and back out through the
// pack state, converted by the OpenGL rules: 8-bit components, luminance
// and intensity taken from red.
TEST_F(ColorTables, EntriesConvertInThroughUnpackAndOutThroughPack) {
    // Five rows for a table of four: with one pixel skipped, entry e comes from row e + 1. Row 0
    // holds 1, 2, 3, 4, so an ignored skip shows at once.
    const GLubyte rgba[5][4] = {{1, 2, 3, 4}, {10, 20, 30, 40}, {255, 0, 128, 7}, {9, 8, 7, 6}, {60, 70, 80, 90}};
    // Skipping the first entry of the client array.
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    Table(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Put back to 0 because the sub-table below reads its client data through the same unpack
    // state.
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLubyte out[4][4] = {};
    GetTable(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[e][c], rgba[e + 1][c]) << e << " " << c;

    // A sub-table replaces entries 1 and 2 only.
    const GLubyte two[2][4] = {{100, 101, 102, 103}, {200, 201, 202, 203}};
    // Start 1 and count 2 address the table, while the client array is read from its beginning:
    // entry 1 gets two[0] and entry 2 gets two[1]. Entries 0 and 3 must come through unchanged.
    SubTable(GL_TEXTURE_2D, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, two);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    GetTable(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, out);
    const GLubyte after[4][4] = {{10, 20, 30, 40}, {100, 101, 102, 103}, {200, 201, 202, 203}, {60, 70, 80, 90}};
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[e][c], after[e][c]) << e << " " << c;

    // Read out as floats with the pack state's skip: entry e at e + 2.
    GLfloat floats[6][3];
    // No converted entry can be -1, as they lie between 0 and 1, so a row still holding it was not
    // written. The array has 2 skipped rows and 4 for the entries.
    for (auto& f : floats) f[0] = f[1] = f[2] = -1.0f;
    gl.PixelStorei(GL_PACK_SKIP_PIXELS, 2);
    GetTable(GL_TEXTURE_2D, GL_RGB, GL_FLOAT, floats);
    gl.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
    EXPECT_EQ(floats[1][0], -1.0f);
    // Reading as GL_RGB drops alpha, and a byte b comes out as b / 255, so the 100 of entry 1 is
    // read as about 0.392.
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(floats[e + 2][c], after[e][c] / 255.0f) << e << " " << c;
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ColorTables, OneComponentTablesKeepRed) {
    // Entry 1 has 51 / 255 in red and 1 in the other three, so taking a different component, or a
    // sum clamped to 1, would give 255 and not 51. Entry 0 is the reverse, with only red set.
    const GLfloat rgba[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {51.0f / 255.0f, 1.0f, 1.0f, 1.0f}};
    for (GLenum format : {GLenum(GL_LUMINANCE), GLenum(GL_INTENSITY)}) {
        SCOPED_TRACE(format);
        Table(GL_TEXTURE_1D, format, 2, GL_RGBA, GL_FLOAT, rgba);
        ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(TableOf(TextureTarget1D).Components, 1);
        EXPECT_EQ(TableOf(TextureTarget1D).Entries[0], 255);
        EXPECT_EQ(TableOf(TextureTarget1D).Entries[1], 51);
        // Reading back as luminance has to return the stored byte. Adding up three equal colour
        // components would turn 51 into 153.
        GLubyte lum[2] = {};
        GetTable(GL_TEXTURE_1D, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
        EXPECT_EQ(lum[0], 255);
        EXPECT_EQ(lum[1], 51);
    }
    const GLubyte la[2][2] = {{33, 44}, {55, 66}};
    Table(GL_TEXTURE_1D, GL_LUMINANCE_ALPHA, 2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la);
    // Two components are stored side by side, luminance before alpha, so entry n starts at byte
    // 2n.
    const uint8_t* e = TableOf(TextureTarget1D).Entries;
    EXPECT_EQ(e[0], 33);
    EXPECT_EQ(e[1], 44);
    EXPECT_EQ(e[2], 55);
    EXPECT_EQ(e[3], 66);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The frame buffer's pixels straight into the entries.
TEST_F(ColorTables, CopyTakesTheReadBuffersPixels) {
    // Black entries to start with, so the 255s found later can only come from the copy.
    const GLubyte before[4][3] = {};
    Table(GL_TEXTURE_2D, GL_RGB, 4, GL_RGB, GL_UNSIGNED_BYTE, before);
    // Red and blue full with green at zero, so a copy that shifted the components would put a 255
    // in green or a 0 beside it.
    gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // Start x is 2, y is 3 and the width is 4: one row of pixels, each becoming one entry. The
    // call specifies the whole table again, as glColorTableEXT does, with the frame buffer as its
    // source.
    CopyTable(GL_TEXTURE_2D, GL_RGB, 2, 3, 4);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 4);
    GLubyte out[4][3] = {};
    GetTable(GL_TEXTURE_2D, GL_RGB, GL_UNSIGNED_BYTE, out);
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(out[e][0], 255) << e;
        EXPECT_EQ(out[e][1], 0) << e;
        EXPECT_EQ(out[e][2], 255) << e;
    }
    // Its arguments are checked as a table's, with RGBA float data.
    CopyTable(GL_TEXTURE_2D, GL_RGB, 0, 0, 48);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Counted as RGBA floats, 4096 x 16 = 65536 bytes go over the limit of 32768, though the
    // caller never names a type.
    CopyTable(GL_TEXTURE_2D, GL_RGBA, 0, 0, 4096);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_TABLE_TOO_LARGE_EXT));
}

TEST_F(ColorTables, ReadingBackChecksTargetFormatAndTypeAsInvalidEnum) {
    // A real table with two entries, so the rejections below come from the arguments and not from
    // there being nothing to read.
    Table(GL_TEXTURE_2D, GL_RGB, 2, GL_RGB, GL_UNSIGNED_BYTE, Bytes);
    struct Case {
        GLenum target, format, type;
    } cases[] = {
        {0, GL_RGB, GL_UNSIGNED_BYTE},
        {GL_PROXY_TEXTURE_1D, GL_RGB, GL_UNSIGNED_BYTE},
        {GL_TEXTURE_2D, GL_COLOR_INDEX, GL_UNSIGNED_BYTE},
        {GL_TEXTURE_2D, GL_RGB, GL_BITMAP},
        {GL_TEXTURE_2D, GL_RGB, GL_UNSIGNED_BYTE_3_3_2_EXT},
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        // A marker in every byte, to show that a rejected call writes nothing to the caller's
        // memory. A packed type such as GL_UNSIGNED_BYTE_3_3_2_EXT is refused here as well.
        std::memset(out, 0xEE, sizeof out);
        GetTable(c.target, c.format, c.type, out);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << c.target << " " << c.format;
        for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
    }
}

// A 2 x 2 colour-index texture drawn over the whole 64 x 64 window, each
// texel a 32 x 32 block; the colour at the middle of each block.
struct Blocks {
    // In texel order: bottom left, bottom right, top left, top right.
    GLubyte rgb[4][3];
};

class PalettedDrawing : public ColorTables {
protected:
    // Draws with whatever 2-D texture and table are in place and sets all other state it needs, so
    // a test can change the table and call it again. The quad's own colour is green, which appears
    // only when texturing does not take place.
    Blocks Draw() {
        gl.Viewport(0, 0, 64, 64);
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0, 64, 0, 64, -1, 1);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.ClearColor(0, 0, 0, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // The default minification filter uses mipmaps, and a texture with level 0 alone would be
        // incomplete and not drawn. Nearest filtering also keeps each block to the colour of a
        // single texel.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The texel replaces the quad's colour. Modulating by the green would turn the red and
        // blue palette entries black.
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        gl.Enable(GL_TEXTURE_2D);
        gl.Color3f(0, 1, 0);
        gl.Begin(GL_QUADS);
        gl.TexCoord2f(0, 0), gl.Vertex2f(0, 0);
        gl.TexCoord2f(1, 0), gl.Vertex2f(64, 0);
        gl.TexCoord2f(1, 1), gl.Vertex2f(64, 64);
        gl.TexCoord2f(0, 1), gl.Vertex2f(0, 64);
        gl.End();
        gl.Disable(GL_TEXTURE_2D);
        Blocks b = {};
        // Pixel 16 has its centre at 16.5 / 64 = 0.258 across the texture, which is texel 0 of 2;
        // pixel 48 is at 0.758, texel 1. Both lie far from the block edges, where rounding could
        // pick the neighbour.
        const int at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
        for (int i = 0; i < 4; ++i) gl.ReadPixels(at[i][0], at[i][1], 1, 1, GL_RGB, GL_UNSIGNED_BYTE, b.rgb[i]);
        return b;
    }
};

// Indexes 5 and 200 lie beyond a two-entry palette: they show entry 0.
// Without any entry the texture cannot be drawn and the quad keeps its
// colour.
TEST_F(PalettedDrawing, IndexesPastTheTableShowEntryZeroAndAnEmptyTableTurnsTexturingOff) {
    const GLubyte indexes[4] = {0, 1, 5, 200};
    // Each row is two bytes. With the default alignment of 4 the second row would be read from
    // offset 4, past the end of the array.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The texture keeps the indexes and not colours, so a table specified afterwards, or changed
    // between two draws, decides what is seen.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes);
    const GLubyte palette[2][3] = {{255, 0, 0}, {0, 0, 255}};
    Table(GL_TEXTURE_2D, GL_RGB, 2, GL_RGB, GL_UNSIGNED_BYTE, palette);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    Blocks b = Draw();
    const GLubyte expected[4][3] = {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(b.rgb[i][c], expected[i][c]) << i << " " << c;

    // A width of 0 is accepted and leaves the texture's indexes as they are, but there is no
    // longer an entry zero to fall back on.
    Table(GL_TEXTURE_2D, GL_RGB, 0, GL_RGB, GL_UNSIGNED_BYTE, palette);
    ASSERT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The same drawing now comes out in the quad's green, 0, 255, 0. A texture without a usable
    // table is passed over quietly, and the final check confirms that no error is recorded.
    b = Draw();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.rgb[i][0], 0) << i;
        EXPECT_EQ(b.rgb[i][1], 255) << i;
        EXPECT_EQ(b.rgb[i][2], 0) << i;
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
