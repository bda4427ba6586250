// The emulation's Qarn compression and its cache files: names and sizes of
// the examples, the 2 x 2 reduction, AutoQarn on the Coravel model, a run
// that writes the cache and one that reads it back, and damaged files that
// are always misses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "glemu/glemu_disk_cache.h"
#include "glemu/glemu_residency.h"
#include "glemu/glemu_tex_images.h"
#include "glemu/glemu_textures.h"
#include "glemu_model_window.h"

namespace {

using namespace platform;

// Exercises the cache code from the inside out: first the pure functions for names, sizes and
// halving, then files in a temporary directory, then whole uploads through the texture entry
// points against a modelled device. A file's name is computed from the image's texels and size, so
// the tests find files by asking for the same name the writer used. State is shared through the
// XDG_CACHE_HOME variable, GLemuState.Options and GLemuTextures. A case that touches files
// therefore builds its CacheDirectory first, and the fixture sets the options again before each
// case.
std::string Name(const std::vector<uint32_t>& texels, uint32_t w, uint32_t h, bool alpha) {
    char name[8];
    TexCacheMakeName(texels.data(), w, h, alpha, name);
    return std::string(name, 8);
}

TEST(GLemuCacheNames, TheExamples) {
    // A zero texel differs from the starting value 0xF4523412, so nothing is counted and six zeros
    // follow the size codes. In the 2 x 2 case the last three texels repeat the one before, which
    // gives the 3.
    EXPECT_EQ(Name({0}, 1, 1, false), "11000000");
    // Each texel equal to the one before adds 1.
    EXPECT_EQ(Name({0, 0, 0, 0}, 2, 2, false), "22300000");
    // The first texel equals the starting value of the one before.
    EXPECT_EQ(Name({0xF4523412u}, 1, 1, false), "115d%twm");
    // Only the size codes are compared for this image. 256 halves eight times, and the code is one
    // more than the halvings, so each side gives 9.
    const std::vector<uint32_t> big(256 * 256, 0x11223344u);
    EXPECT_EQ(Name(big, 256, 256, false).substr(0, 2), "99");
    // Alpha moves both size codes up by ten: 9 becomes 19, which is j when the letters carry on
    // after the digits. The same texels with and without alpha thus get separate files.
    EXPECT_EQ(Name(big, 256, 256, true).substr(0, 2), "jj");
    // The size codes count halvings: 3 halves once, 2048 eleven times.
    EXPECT_EQ(Name(std::vector<uint32_t>(3 * 2048), 3, 2048, false).substr(0, 2), "2c");
}

TEST(GLemuCacheNames, ImagesThatDifferOnlyInSizeGetDifferentNames) {
    const std::vector<uint32_t> texels(16, 0);
    // All three shapes hold the same 16 texels, so only the size codes can tell them apart: 33 for
    // 4 x 4, 42 for 8 x 2 and 51 for 16 x 1.
    EXPECT_NE(Name(texels, 4, 4, false), Name(texels, 8, 2, false));
    EXPECT_NE(Name(texels, 4, 4, false), Name(texels, 16, 1, false));
    // The last six characters come from the texels in storage order and do not depend on the
    // shape.
    EXPECT_EQ(Name(texels, 4, 4, false).substr(2), Name(texels, 16, 1, false).substr(2));
}

struct SizeCase {
    uint32_t W, H, Levels;
    // Total over the first Levels levels. Each level is rounded up to whole 4 x 4 blocks of 8
    // bytes, so 256 x 256 alone is 64 * 64 * 8 = 32768.
    uint64_t Bytes;
};

TEST(GLemuQarnSizes, ExactChainSizes) {
    const SizeCase cases[] = {
        {4, 4, 3, 24},             // 2 x 2 and 1 x 1 take a block each
        {256, 256, 1, 32768},      {256, 256, 9, 43704},
        {8, 4, 4, 40},             // 8 x 4, 4 x 2, 2 x 1, 1 x 1
        {256, 1, 9, 1032},         // 512 + 256 + 128 + 64 + 32 + 16 + 8 + 8 + 8
        {5, 5, 3, 32 + 8 + 8},     // 5 x 5, 3 x 3, 2 x 2
        {1, 1, 1, 8},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(GLemuQarnChainBytes(c.W, c.H, c.Levels), c.Bytes) << c.W << "x" << c.H;
    QarnSurfaceDesc d = {};
    d.dwWidth = 5;
    d.dwHeight = 9;
    // 5 texels across need two blocks and 9 down need three, so partly filled blocks are paid for
    // in full: 6 blocks, 48 bytes.
    EXPECT_EQ(QarnCompressedSize(&d, 0), 2u * 3u * 8u);
    // With this flag a block takes 16 bytes instead of 8, so the same 6 blocks come to 96.
    EXPECT_EQ(QarnCompressedSize(&d, 0x200), 2u * 3u * 16u);
    // The longer side decides: 256 halves eight times to reach 1, and the level itself makes nine.
    EXPECT_EQ(GLemuFullLevels(256, 64), 9u);
    EXPECT_EQ(GLemuFullLevels(1, 1), 1u);
    // The level count halves rounding down, 5 to 2 to 1, which gives three. The chain sizes above
    // round up instead, 5 to 3 to 2, so the two rules must not be swapped.
    EXPECT_EQ(GLemuFullLevels(5, 3), 3u);
}

struct HalveCase {
    uint32_t W, H;
    // Expected also sets the size of the output buffer, so it must hold exactly the halved image,
    // with sides rounded up: a 3 x 3 source needs four texels.
    std::vector<uint32_t> Source, Expected;
};

TEST(GLemuBoxFilter, HalvesChannelByChannelTruncatingAndReadsOnlyTheImage) {
    // In the 3 x 3 case the first result is (4 + 8 + 12 + 16) / 4 = 10. The right edge has only
    // 100 and 200, giving 150, the bottom edge 40 and 80, giving 60, and the corner keeps its
    // single texel, 60.
    const HalveCase cases[] = {
        // Four texels: each channel's sum div 4.
        {2, 2, {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0xFF0F0E0Du}, {0x45090807u}},
        // One wide: (2x, 2y) and (2x, 2y + 1), sum div 2.
        {1, 4, {0x00000001u, 0x00000002u, 0xFF0000FFu, 0xFF0000FFu}, {0x00000001u, 0xFF0000FFu}},
        // One high: (2x, 2y) and (2x + 1, 2y).
        {4, 1, {0x00000010u, 0x00000011u, 0x00FF0000u, 0x00000000u}, {0x00000010u, 0x007F0000u}},
        // One texel: copied.
        {1, 1, {0xDEADBEEFu}, {0xDEADBEEFu}},
        // Odd sizes: the last column and row average what lies inside.
        {3, 3, {4, 8, 100, 12, 16, 200, 40, 80, 60}, {10, 150, 60, 60}},
    };
    for (const HalveCase& c : cases) {
        // Exactly sized buffers, so a read or write outside shows under the sanitizer.
        std::vector<uint32_t> out(c.Expected.size(), 0x55555555u);
        // The output starts as 0x55555555, which no case expects, so a texel the filter leaves
        // unwritten fails the comparison.
        BoxFilterHalve(c.Source.data(), out.data(), c.W, c.H);
        EXPECT_EQ(out, c.Expected) << c.W << "x" << c.H;
    }
}

// A fresh per-user cache directory for each case.
class CacheDirectory {
public:
    CacheDirectory() {
        char pattern[] = "/tmp/gltex-cache-XXXXXX";
        // mkdtemp replaces the X's in place, which is why pattern is a local array and not a
        // pointer to a literal.
        base = mkdtemp(pattern);
        setenv("XDG_CACHE_HOME", base.c_str(), 1);
        // Has to come after the setenv, because the vorak directory is placed under
        // XDG_CACHE_HOME.
        GLemuMakeCacheDirectory();
    }
    // Removes the whole tree with whatever a case left in it. The environment variable stays set,
    // and the next CacheDirectory points it at a new place.
    ~CacheDirectory() { std::system(("rm -rf '" + base + "'").c_str()); }
    std::string Path(const std::string& name) const { return base + "/vorak/" + name + ".ZRK"; }
    std::string base;
};

// A file that cannot be opened and an empty one both come back as an empty vector, so callers
// check the size before they index into it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    // An int, so that a byte of 0xFF is not taken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

// Returns void because ASSERT_NE needs that. A failed open ends this helper only; the calling test
// goes on.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Reads little-endian whatever the host's order. The caller must know that four bytes exist from
// at onwards, as nothing here checks the length.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An 8 x 8 image of four levels as the encoder would describe it.
struct CachedImage {
    std::vector<uint32_t> texels = std::vector<uint32_t>(64);
    // 56 bytes is the exact chain for 8 x 8: 32 for the four blocks of level 0, then one 8-byte
    // block each for 4 x 4, 2 x 2 and 1 x 1.
    std::vector<uint8_t> data = std::vector<uint8_t>(56);
    QarnSurfaceDesc output = {};
    CachedImage() {
        // The largest colour is 63 * 0x030507 = 0xBE3CB9, which fits in 24 bits, so the alpha byte
        // stays 0xFF and the image is opaque throughout.
        for (uint32_t i = 0; i < 64; ++i) texels[i] = 0xFF000000u | i * 0x030507u;
        // Not real compressed blocks, only a pattern: all 56 values differ, so a byte shifted or
        // lost on the way through the file shows up.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
        output.dwSize = 108;
        output.dwFlags = 0x1806;
        output.dwWidth = output.dwHeight = 8;
        // Points into this object's own data, so a copied CachedImage would still refer to the
        // buffer of the one it was copied from.
        output.lpSurface = data.data();
        output.ddpfPixelFormat.dwSize = 32;
        output.ddpfPixelFormat.dwFlags = 4;
        output.ddpfPixelFormat.dwFourCC = 0x12345678u;
    }
    void Write() const { TexCacheWrite(texels.data(), 8, 8, false, 4, &output, data.data(), 56); }
    // Returns null on a miss and leaves levels alone. On a hit the caller owns the buffer and
    // releases it with GLemuFree.
    uint8_t* Read(uint32_t* levels) const { return TexCacheRead(texels.data(), 8, 8, false, levels); }
};

TEST(GLemuCacheFiles, AFileWrittenIsReadBackWithNoAddressInIt) {
    CacheDirectory dir;
    CachedImage image;
    image.Write();
    const std::vector<uint8_t> file = ReadFile(dir.Path(Name(image.texels, 8, 8, false)));
    // 116 bytes come before the data: a zero word, the 108-byte description from offset 4, and the
    // data size at offset 112.
    ASSERT_EQ(file.size(), 116u + 56u);
    EXPECT_EQ(U32(file, 0), 0u);
    EXPECT_EQ(U32(file, 4), 108u);
    EXPECT_EQ(U32(file, 4 + 24), 4u);  // the level count
    // The pointer held while writing means nothing to a later process, so the file carries zero in
    // its place.
    EXPECT_EQ(U32(file, 4 + 36), 0u);  // the surface pointer
    EXPECT_EQ(U32(file, 112), 56u);
    uint32_t levels = 0;
    uint8_t* data = image.Read(&levels);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 56), image.data);
    GLemuFree(data);
    // No file is left beside it.
    EXPECT_EQ(std::system(("test $(ls '" + dir.base + "/vorak' | wc -l) -eq 1").c_str()), 0);
}

TEST(GLemuCacheFiles, TheCacheLivesUnderTheUsersCacheDirectory) {
    char path[256];
    setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    ASSERT_TRUE(GLemuCacheDirectory(path, sizeof path));
    EXPECT_STREQ(path, "/somewhere/cache/vorak");
    // A relative setting is not a place: the home directory's cache instead.
    setenv("XDG_CACHE_HOME", "relative", 1);
    // Set here so that the fallback path is the same on every machine, whoever runs the tests.
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(GLemuCacheDirectory(path, sizeof path));
    EXPECT_STREQ(path, "/home/someone/.cache/vorak");
    // With both variables gone there is no base to build a path from. They stay unset afterwards,
    // so a later case needs its own CacheDirectory before it uses the cache.
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(GLemuCacheDirectory(path, sizeof path));
    // Without a directory nothing is read or written.
    CachedImage image;
    image.Write();
    uint32_t levels = 0;
    EXPECT_EQ(image.Read(&levels), nullptr);
}

TEST(GLemuCacheFiles, LinksAreNeitherReadNorWrittenThrough) {
    CacheDirectory dir;
    CachedImage image;
    image.Write();
    const std::string path = dir.Path(Name(image.texels, 8, 8, false));
    const std::string moved = dir.base + "/elsewhere";
    // The moved file is still a complete, valid cache file. The miss below can therefore only come
    // from refusing the link, not from bad contents.
    ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), path.c_str()), 0);
    uint32_t levels = 0;
    EXPECT_EQ(image.Read(&levels), nullptr);
    // A write replaces the link itself; what it pointed to stays as it was.
    WriteFile(moved, {1, 2, 3});
    image.Write();
    struct stat info;
    // lstat describes the entry itself. stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(moved), (std::vector<uint8_t>{1, 2, 3}));
    uint8_t* data = image.Read(&levels);
    EXPECT_NE(data, nullptr);
    GLemuFree(data);
}

// The header fields a reader checks, by offset.
const size_t CheckedFields[] = {4, 8, 12, 16, 4 + 24, 4 + 72, 4 + 76, 4 + 80, 4 + 84, 112};

TEST(GLemuCacheFiles, TruncatedOversizedMismatchedAndRandomFilesAreMisses) {
    CacheDirectory dir;
    CachedImage image;
    image.Write();
    const std::string path = dir.Path(Name(image.texels, 8, 8, false));
    const std::vector<uint8_t> good = ReadFile(path);
    ASSERT_EQ(good.size(), 172u);
    // A marker no file contains: a miss must leave levels as it was, which expectMiss checks after
    // each read.
    uint32_t levels = 99;
    // Each call overwrites the one file the image's name leads to, so the cases do not affect each
    // other. On an expected miss data is null, and GLemuFree has to accept that.
    auto expectMiss = [&](const std::vector<uint8_t>& bytes, const char* what, int i) {
        WriteFile(path, bytes);
        uint8_t* data = image.Read(&levels);
        EXPECT_EQ(data, nullptr) << what << " " << i;
        GLemuFree(data);
        EXPECT_EQ(levels, 99u) << what << " " << i;
    };
    // Lengths run from 0 to 171. The full 172 is left out because that file is valid.
    for (size_t n = 0; n < good.size(); ++n) expectMiss(std::vector<uint8_t>(good.begin(), good.begin() + n), "cut", int(n));
    // A fixed seed gives the same 3000 files on each run, so a failure can be repeated from the
    // printed index.
    std::mt19937 random(12345);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = good;
        const char* what = "";
        switch (random() % 4) {
        case 0: {
            what = "longer";
            // At least one byte is added, since adding none would leave the good file, which is a
            // hit. The size word still says 56, so the check must be for an exact length and not a
            // minimum.
            const size_t extra = 1 + random() % 200;
            for (size_t k = 0; k < extra; ++k) bytes.push_back(uint8_t(random()));
            break;
        }
        case 1: {
            what = "field";
            const size_t at = CheckedFields[random() % std::size(CheckedFields)];
            uint32_t v = U32(bytes, at), w;
            // Drawing v again would leave the file valid, so the draw repeats until the field
            // really changes.
            do {
                // Small values, near ones and anything at all.
                const uint32_t pick = random() % 3;
                // The near pick covers v - 4 to v + 4: for the data size 56 that is 52 to 60,
                // which catches a check that is off by a few bytes. Wrapping below zero does no
                // harm, as the arithmetic is unsigned.
                w = pick == 0 ? random() % 16 : pick == 1 ? v + uint32_t(random() % 9) - 4 : uint32_t(random());
            } while (w == v);
            for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(w >> (8 * k));
            break;
        }
        case 2: {
            what = "random";
            // Up to 399 bytes, so the lengths fall on both sides of the 116-byte header and the
            // full 172, and may be 0.
            bytes.resize(random() % 400);
            for (uint8_t& b : bytes) b = uint8_t(random());
            break;
        }
        default: {
            // A valid header claiming a huge body.
            what = "huge";
            // From 0x7FFFFFF0 to 0x7FFFFFFF, still positive as a signed 32-bit number. Adding the
            // 116-byte header to it in signed arithmetic would overflow, and the file itself holds
            // only 56 bytes of data.
            const uint32_t size = 0x7FFFFFF0u + uint32_t(random() % 16);
            for (int k = 0; k < 4; ++k) bytes[112 + k] = uint8_t(size >> (8 * k));
            break;
        }
        }
        expectMiss(bytes, what, i);
    }
    // A file made for another image under this image's name.
    CachedImage other;
    // 4 x 16 has the same 64 texels, so the names differ only in their size codes, 35 against 44.
    // Once the bytes are stored under the 8 x 8 name, only the header can give the other size
    // away.
    other.output.dwWidth = 4;
    other.output.dwHeight = 16;
    TexCacheWrite(image.texels.data(), 4, 16, false, 4, &other.output, other.data.data(), 56);
    const std::vector<uint8_t> mismatched = ReadFile(dir.Path(Name(image.texels, 4, 16, false)));
    ASSERT_FALSE(mismatched.empty());
    expectMiss(mismatched, "other size", 0);
    // An opaque file asked for with alpha, and the other way round.
    WriteFile(path, good);
    // Alpha changes the size codes, so this looks for a name under which nothing has been written
    // yet.
    EXPECT_EQ(TexCacheRead(image.texels.data(), 8, 8, true, &levels), nullptr);
    std::vector<uint8_t> alpha = good;
    // One changed byte in the word at 4 + 84 makes the file a hit for the alpha image, and the
    // last check shows the same bytes are a miss for the opaque one.
    alpha[4 + 84] = 2;
    WriteFile(dir.Path(Name(image.texels, 8, 8, true)), alpha);
    uint8_t* data = TexCacheRead(image.texels.data(), 8, 8, true, &levels);
    EXPECT_NE(data, nullptr);
    GLemuFree(data);
    // The hit above has set levels, so the marker goes back before expectMiss tests it.
    levels = 99;
    expectMiss(alpha, "alpha file for an opaque image", 0);
}

// --- AutoQarn on the model -----------------------------------------------------------------

class GLemuAutoQarn : public GLemuModelWindow {
public:
    void SetUp() override {
        // Assigns the options as a whole, so what one case changes, such as Mipmapping or
        // AutoQarn, does not carry over into the next.
        GLemuState.Options = {0, 0, 1, 1, 1, 0};
        Open(64, 64);
    }
    // Returns the emulation's own handle, which indexes GLemuTextures.Records, and not the GL
    // name. An internal value of 3 asks for colour only and 4 for colour with alpha, as in OpenGL
    // 1.
    uint32_t Image(GLuint name, GLint internal, int w, int h, const void* pixels, GLenum format = GL_RGBA) {
        GLemu_glBindTexture(GL_TEXTURE_2D, name);
        GLemu_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        return GLemuState.CurrentTexture;
    }
    const GLemuTexRecord& Record(uint32_t handle) { return GLemuTextures.Records[handle]; }
    CoravelTextureView Source(uint32_t handle) { return CoravelTexture(Record(handle).Source); }
};

// Red where alpha is 255, alpha 0 (and black) in the left half.
std::vector<uint8_t> CutOut(int w, int h) {
    // Everything starts as transparent black, so the loops below only need to write the red and
    // alpha bytes of the right half.
    std::vector<uint8_t> v(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            uint8_t* p = &v[(size_t(y) * w + x) * 4];
            p[0] = 255;
            p[3] = 255;
        }
    return v;
}

TEST_F(GLemuAutoQarn, OneBitAlphaImagesAreCompressedAndOneHalfAlphaKeepsThemWhole) {
    const std::vector<uint8_t> cut = CutOut(8, 8);
    const uint32_t compressed = Image(1, 4, 8, 8, cut.data());
    const CoravelTextureView t = Source(compressed);
    ASSERT_TRUE(t.exists);
    EXPECT_EQ(t.kind, 0x10u);
    EXPECT_EQ(t.format, 0x80000000u);  // placed as code 4 was
    EXPECT_EQ(t.levels, 4);
    EXPECT_EQ(Record(compressed).FormatCode, 0u);
    EXPECT_EQ(Record(compressed).AllLevelsLoaded, 1u);
    // Level 0 decodes to the image: transparent black on the left, red on the right.
    std::vector<uint32_t> decoded(64);
    // Level 0 is 8 x 8, four blocks, hence 32 bytes; the next level starts right behind it at
    // offset 32.
    ASSERT_TRUE(QarnDecodeImage(t.texels.data(), 32, 8, 8, 0, decoded.data()));
    EXPECT_EQ(decoded[0], 0u);
    EXPECT_EQ(decoded[7], 0xFFFF0000u);
    // Lower levels keep the cut-out: level 1 is 4 x 4, its left half transparent.
    ASSERT_TRUE(QarnDecodeImage(t.texels.data() + 32, 8, 4, 4, 0, decoded.data()));
    // The cut runs along column 4, an even column, so each 2 x 2 average takes texels from one
    // side only and alpha stays at 0 or 255.
    EXPECT_EQ(decoded[0] >> 24, 0u);
    EXPECT_EQ(decoded[3], 0xFFFF0000u);

    std::vector<uint8_t> half = cut;
    // The alpha byte of the first texel. One value that is neither 0 nor 255 is enough to keep the
    // image uncompressed.
    half[3] = 128;
    const uint32_t whole = Image(2, 4, 8, 8, half.data());
    EXPECT_EQ(Source(whole).kind, 0x90u);
    EXPECT_EQ(Record(whole).FormatCode, 5u);
}

TEST_F(GLemuAutoQarn, OpaqueAndPalettedImagesAreCompressedPalettedIntoOneLevel) {
    std::vector<uint8_t> rgb(16 * 16 * 4, 0);
    for (size_t i = 0; i < rgb.size(); i += 4) rgb[i + 1] = 255;  // green, exact in 5:6:5
    // The alpha bytes in rgb are all 0, but with internal format 3 they do not count: the texel
    // checked below decodes as opaque.
    const uint32_t opaque = Image(3, 3, 16, 16, rgb.data());
    EXPECT_EQ(Source(opaque).kind, 0x10u);
    EXPECT_EQ(Source(opaque).levels, 5);
    std::vector<uint32_t> decoded(256);
    ASSERT_TRUE(QarnDecodeImage(Source(opaque).texels.data(), 128, 16, 16, 0, decoded.data()));
    EXPECT_EQ(decoded[100], 0xFF00FF00u);

    uint8_t entries[256 * 4] = {};
    entries[5 * 4 + 2] = 255;  // index 5 blue
    GLemuSetSharedPalette(entries, 256);
    const std::vector<uint8_t> indices(16 * 16, 5);
    const uint32_t paletted = Image(4, GL_COLOR_INDEX8_EXT, 16, 16, indices.data(), GL_COLOR_INDEX);
    const CoravelTextureView p = Source(paletted);
    EXPECT_EQ(p.kind, 0x10u);
    EXPECT_EQ(p.levels, 1);
    ASSERT_TRUE(QarnDecodeImage(p.texels.data(), 128, 16, 16, 0, decoded.data()));
    EXPECT_EQ(decoded[17], 0xFF0000FFu);
}

TEST_F(GLemuAutoQarn, AnImageGivenAgainForADrawnTextureIsNotCompressed) {
    const std::vector<uint8_t> cut = CutOut(8, 8);
    const uint32_t handle = Image(5, 4, 8, 8, cut.data());
    ASSERT_EQ(Record(handle).FormatCode, 0u);
    ASSERT_NE(GLemuMakeTextureResident(handle), 0u);
    // Same name and same pixels as before; what has changed is that the texture was made resident
    // in between. The handle is read again afterwards, so name 5 must keep its record.
    Image(5, 4, 8, 8, cut.data());
    EXPECT_EQ(Record(handle).FormatCode, 4u);
    EXPECT_EQ(Source(handle).kind, 0x90u);
}

TEST_F(GLemuAutoQarn, WithoutMipmappingACompressedTextureStillHasEveryLevel) {
    GLemuState.Options.Mipmapping = 0;
    const std::vector<uint8_t> cut = CutOut(8, 8);
    const uint32_t handle = Image(6, 4, 8, 8, cut.data());
    EXPECT_EQ(Source(handle).levels, 4);
    const std::vector<uint8_t> luminance(32, 200);
    const uint32_t plain = Image(7, 1, 8, 4, luminance.data(), GL_LUMINANCE);
    EXPECT_EQ(Source(plain).levels, 1);
}

TEST_F(GLemuAutoQarn, ASubImageTurnsACompressedTextureIntoItsWhole32BitImage) {
    const std::vector<uint8_t> cut = CutOut(8, 8);
    const uint32_t handle = Image(8, 4, 8, 8, cut.data());
    ASSERT_EQ(Record(handle).FormatCode, 0u);
    const uint8_t blue[4 * 2 * 2] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    EXPECT_EQ(GLemuTexSubImage2D(0, 5, 6, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, blue, handle), 1u);
    const CoravelTextureView t = Source(handle);
    EXPECT_EQ(t.kind, 0x90u);
    EXPECT_EQ(t.format & 0xFF, 4u);
    EXPECT_EQ(t.levels, 1);
    std::vector<uint8_t> expected = cut;
    // The patch covers columns 5 and 6 of rows 6 and 7. Its four texels are alike, so copying the
    // first one is enough; everything outside must match the upload byte for byte.
    for (int y = 6; y < 8; ++y)
        for (int x = 5; x < 7; ++x) std::memcpy(&expected[(size_t(y) * 8 + x) * 4], blue, 4);
    EXPECT_EQ(t.texels, expected);
    EXPECT_EQ(Record(handle).FormatCode, 4u);
}

TEST_F(GLemuAutoQarn, ASubImageOnAResidentCompressedTextureFreesItsCopy) {
    const std::vector<uint8_t> cut = CutOut(8, 8);
    const uint32_t handle = Image(13, 4, 8, 8, cut.data());
    // The first sub-image, on another texture, makes the ring.
    const std::vector<uint8_t> other = CutOut(4, 4);
    GLemuTexSubImage2D(0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, other.data(), Image(14, 3, 4, 4, other.data()));
    const uint32_t copy = GLemuMakeTextureResident(handle);
    ASSERT_NE(copy, 0u);
    ASSERT_EQ(GLemuTextures.Newest, &GLemuTextures.Records[handle]);
    // Drops the calls made so far, so that the first entry below is the first thing the sub-image
    // itself caused.
    ClearCoravelCalls();
    GLemuTexSubImage2D(0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, other.data(), handle);
    ASSERT_FALSE(CoravelCalls().empty());
    EXPECT_EQ(CoravelCalls()[0].name, "FreeTexture");
    EXPECT_EQ(CoravelCalls()[0].args[0], copy);
    EXPECT_FALSE(CoravelTexture(copy).exists);
    // This was the only resident texture, so freeing its copy must leave the list empty and not
    // pointing at the old record.
    EXPECT_EQ(GLemuTextures.Newest, nullptr);
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexSourceOnly));
    for (const CoravelCall& c : CoravelCalls()) EXPECT_EQ(c.refusal, "") << c.name;
}

TEST_F(GLemuAutoQarn, ACompressedTextureMakesARingOfItsUncompressedForm) {
    const std::vector<uint8_t> cut = CutOut(8, 8);
    const uint32_t handle = Image(15, 4, 8, 8, cut.data());
    ASSERT_EQ(Record(handle).FormatCode, 0u);
    ClearCoravelCalls();
    EXPECT_EQ(GLemuTexSubImage2D(0, 0, 0, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, cut.data(), handle), 1u);
    ASSERT_EQ(GLemuTextures.Ring.Count, 8);
    for (int i = 0; i < 8; ++i) {
        const CoravelTextureView slot = CoravelTexture(GLemuTextures.Ring.Textures[i]);
        EXPECT_EQ(slot.kind, 0x90u);
        EXPECT_EQ(slot.format, 4u);
    }
    // The full-width update went through the ring.
    EXPECT_EQ(Record(handle).State, uint32_t(GLemuTexRingFromSourceOnly));
    EXPECT_EQ(Record(handle).Drawing, GLemuTextures.Ring.Textures[0]);
    for (const CoravelCall& c : CoravelCalls()) EXPECT_EQ(c.refusal, "") << c.name;
}

TEST_F(GLemuAutoQarn, ARunWritesTheCacheAndTheNextRunReadsItIntoTheSameDeviceTextures) {
    CacheDirectory dir;
    GLemuState.Options.QarnDiskCache = 1;
    std::vector<uint8_t> opaque(64 * 32 * 4), cut = CutOut(32, 32);
    // i counts bytes in steps of four. Red and blue wrap around, while green, i >> 5, rises by one
    // every eight texels and reaches exactly 255 at the end.
    for (size_t i = 0; i < opaque.size(); i += 4) {
        opaque[i] = uint8_t(i * 3);
        opaque[i + 1] = uint8_t(i >> 5);
        opaque[i + 2] = uint8_t(255 - i);
        opaque[i + 3] = 255;
    }
    const CoravelTextureView first[2] = {Source(Image(9, 3, 64, 32, opaque.data())),
                                         Source(Image(10, 4, 32, 32, cut.data()))};
    ASSERT_EQ(first[0].kind, 0x10u);
    ASSERT_EQ(first[1].kind, 0x10u);
    // Two files, named for the images.
    std::vector<uint32_t> words(64 * 32);
    std::memcpy(words.data(), opaque.data(), opaque.size());
    EXPECT_EQ(ReadFile(dir.Path(Name(words, 64, 32, false))).size(), 116u + first[0].texels.size());
    // Cut down to the second image's 1024 texels before its bytes are copied in and its name is
    // worked out.
    words.assign(32 * 32, 0);
    std::memcpy(words.data(), cut.data(), cut.size());
    EXPECT_EQ(ReadFile(dir.Path(Name(words, 32, 32, true))).size(), 116u + first[1].texels.size());

    // The next run: a fresh device, compression off, the cache on.
    GLemuDeleteContext(1);
    // With compression off, a compressed texture in the second run can only have come from the
    // files of the first. The GL names are new as well, since the cache goes by the pixels.
    GLemuState.Options.AutoQarn = 0;
    ASSERT_EQ(GLemuCreateContext(dc), 1u);
    const CoravelTextureView second[2] = {Source(Image(11, 3, 64, 32, opaque.data())),
                                          Source(Image(12, 4, 32, 32, cut.data()))};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(second[i].kind, 0x10u);
        // Placed by the compressed code now, by the code it was compressed from before.
        EXPECT_EQ(second[i].format, 0xC0000000u);
        EXPECT_EQ(first[i].format, 0x80000000u);
        EXPECT_EQ(second[i].levels, first[i].levels);
        EXPECT_EQ(second[i].texels, first[i].texels);
    }
    for (const CoravelCall& c : CoravelCalls()) EXPECT_EQ(c.refusal, "") << c.name;
}

}  // namespace
