// glDrawPixels, glReadPixels, glCopyPixels and glBitmap through the front
// library, on chip contexts and on the software path: frame-buffer round
// trips of every format and type against client buffers fenced by guard
// pages, the zoom's coverage rule, clipping at every edge of the window,
// overlapping copies against a copy through a buffer, bitmaps of every
// origin, size and alignment, and the direct writers against the general
// path.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/scene_window.h"

namespace {

const int WindowX = 40, WindowY = 30, WindowWidth = 96, WindowHeight = 64;

#define GL_ENTRIES(X)                                                            \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                \
    X(void, Clear, (GLbitfield))                                                 \
    X(GLenum, GetError, ())                                                      \
    X(void, Enable, (GLenum))                                                    \
    X(void, Disable, (GLenum))                                                   \
    X(void, LogicOp, (GLenum))                                                   \
    X(void, DepthFunc, (GLenum))                                                 \
    X(void, BlendFunc, (GLenum, GLenum))                                         \
    X(void, AlphaFunc, (GLenum, GLclampf))                                       \
    X(void, Fogf, (GLenum, GLfloat))                                             \
    X(void, Fogfv, (GLenum, const GLfloat*))                                     \
    X(void, MatrixMode, (GLenum))                                                \
    X(void, LoadIdentity, ())                                                    \
    X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)) \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                          \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                           \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                       \
    X(void, RasterPos2f, (GLfloat, GLfloat))                                     \
    X(void, RasterPos3f, (GLfloat, GLfloat, GLfloat))                            \
    X(void, PixelZoom, (GLfloat, GLfloat))                                       \
    X(void, PixelStorei, (GLenum, GLint))                                        \
    X(void, PixelTransferf, (GLenum, GLfloat))                                   \
    X(void, DrawBuffer, (GLenum))                                                \
    X(void, ReadBuffer, (GLenum))                                                \
    X(void, DrawPixels, (GLsizei, GLsizei, GLenum, GLenum, const void*))         \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)) \
    X(void, CopyPixels, (GLint, GLint, GLsizei, GLsizei, GLenum))                \
    X(void, Bitmap, (GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)) \
    X(void, Begin, (GLenum))                                                     \
    X(void, End, ())                                                             \
    X(void, Vertex2f, (GLfloat, GLfloat))                                        \
    X(void, Finish, ())                                                          \
    X(void, DepthMask, (GLboolean))                                              \
    X(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))             \
    X(void, PixelStoref, (GLenum, GLfloat))                                      \
    X(GLint, RenderMode, (GLenum))                                               \
    X(void, FeedbackBuffer, (GLsizei, GLenum, GLfloat*))                         \
    X(void, SelectBuffer, (GLsizei, GLuint*))

DECLARE_FRONT_LIBRARY(Gl, GL_ENTRIES)

enum class Path { Chip, Software };
const Path Paths[] = {Path::Chip, Path::Software};
const char* Name(Path path) { return path == Path::Chip ? "chip" : "software"; }

// A client block with an inaccessible page on either side, so that a read
// or write one byte outside it faults.
class GuardedBlock {
public:
    explicit GuardedBlock(size_t bytes, bool endAtPage = true) : bytes_(bytes) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        const size_t inner = (bytes + page_ - 1) / page_ * page_;
        total_ = inner + 2 * page_;
        base_ = static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + inner, page_, PROT_NONE);
        // Against the upper guard, or the lower one.
        data_ = endAtPage ? base_ + page_ + inner - bytes : base_ + page_;
    }
    ~GuardedBlock() { munmap(base_, total_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* data() { return data_; }
    size_t size() const { return bytes_; }

private:
    size_t bytes_, page_, total_;
    uint8_t* base_;
    uint8_t* data_;
};

class PixelRectangles : public ::testing::Test, protected SceneWindow<Gl> {
protected:
    void SetUp() override { OpenScene(WindowX, WindowY, WindowWidth, WindowHeight, 32, 16); }
    void TearDown() override { CloseScene(); }

    // A fresh context, cleared, with window coordinates; the software path
    // is forced by a logic op the chip lacks that leaves every pixel as drawn.
    void Begin(Path path) {
        if (context) {
            gl.wglMakeCurrent(nullptr, nullptr);
            gl.wglDeleteContext(context);
        }
        context = gl.wglCreateContext(dc);
        ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Exact levels on 16-bit displays; the dithering writers have tests of their own.
        gl.Disable(GL_DITHER);
        if (path == Path::Software) {
            gl.Enable(GL_COLOR_LOGIC_OP);
            gl.LogicOp(GL_COPY);
        }
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0.0, WindowWidth, 0.0, WindowHeight, -1.0, 1.0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    // The back buffer's pixels as 0x00RRGGBB, row 0 at the bottom.
    std::vector<uint32_t> ReadWindow() {
        std::vector<uint8_t> rgba(size_t(WindowWidth) * WindowHeight * 4);
        gl.ReadPixels(0, 0, WindowWidth, WindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> out(size_t(WindowWidth) * WindowHeight);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& image, int x, int y) {
        return image[size_t(y) * WindowWidth + x];
    }
};

// --- Round trips ---------------------------------------------------------------

// The channels a format's components stand for.
enum Channel { R, G, B, A, L };

struct FormatCase {
    const char* name;
    GLenum format;
    std::vector<Channel> channels;
};

const FormatCase Formats[] = {
    {"RGBA", GL_RGBA, {R, G, B, A}},       {"RGB", GL_RGB, {R, G, B}},
    {"BGRA", GL_BGRA_EXT, {B, G, R, A}},   {"BGR", GL_BGR_EXT, {B, G, R}},
    {"ABGR", GL_ABGR_EXT, {A, B, G, R}},   {"LUMINANCE", GL_LUMINANCE, {L}},
    {"LUMINANCE_ALPHA", GL_LUMINANCE_ALPHA, {L, A}},
    {"RED", GL_RED, {R}},                  {"GREEN", GL_GREEN, {G}},
    {"BLUE", GL_BLUE, {B}},                {"ALPHA", GL_ALPHA, {A}},
};

struct TypeCase {
    const char* name;
    GLenum type;
    int bytes;              // per element
    bool isSigned, isFloat;
    std::vector<int> bits;  // packed fields, first component highest; empty for one value per element
    bool truncates = false;  // the 5:5:5:1 and 10:10:10:2 packs truncate, the others round
};

const TypeCase Types[] = {
    {"UNSIGNED_BYTE", GL_UNSIGNED_BYTE, 1, false, false, {}},
    {"BYTE", GL_BYTE, 1, true, false, {}},
    {"UNSIGNED_SHORT", GL_UNSIGNED_SHORT, 2, false, false, {}},
    {"SHORT", GL_SHORT, 2, true, false, {}},
    {"UNSIGNED_INT", GL_UNSIGNED_INT, 4, false, false, {}},
    {"INT", GL_INT, 4, true, false, {}},
    {"FLOAT", GL_FLOAT, 4, false, true, {}},
    {"3_3_2", GL_UNSIGNED_BYTE_3_3_2_EXT, 1, false, false, {3, 3, 2}},
    {"4_4_4_4", GL_UNSIGNED_SHORT_4_4_4_4_EXT, 2, false, false, {4, 4, 4, 4}},
    {"5_5_5_1", GL_UNSIGNED_SHORT_5_5_5_1_EXT, 2, false, false, {5, 5, 5, 1}, true},
    {"8_8_8_8", GL_UNSIGNED_INT_8_8_8_8_EXT, 4, false, false, {8, 8, 8, 8}},
    {"10_10_10_2", GL_UNSIGNED_INT_10_10_10_2_EXT, 4, false, false, {10, 10, 10, 2}, true},
};

// The packed types take only the formats of their component count.
bool Pairs(const FormatCase& f, const TypeCase& t) {
    if (t.bits.empty()) return true;
    if (t.bits.size() == 3) return f.format == GL_RGB || f.format == GL_BGR_EXT;
    return f.format == GL_RGBA || f.format == GL_BGRA_EXT || f.format == GL_ABGR_EXT;
}

// One image layout: row length, skips and alignment around width x height.
struct Store {
    int rowLength, skipPixels, skipRows, alignment;
    bool swap;
};

// Bytes per group and per client row under a store, as OpenGL lays them out.
int GroupBytes(const FormatCase& f, const TypeCase& t) {
    return t.bits.empty() ? int(f.channels.size()) * t.bytes : t.bytes;
}
size_t RowBytes(const FormatCase& f, const TypeCase& t, const Store& s, int width) {
    const size_t raw = size_t(s.rowLength ? s.rowLength : width) * GroupBytes(f, t);
    return (raw + s.alignment - 1) / s.alignment * s.alignment;
}
// Exactly the bytes OpenGL reads or writes: up to the end of the last group.
size_t ImageBytes(const FormatCase& f, const TypeCase& t, const Store& s, int width, int height) {
    return RowBytes(f, t, s, width) * (s.skipRows + height - 1) + size_t(s.skipPixels + width) * GroupBytes(f, t);
}
size_t GroupOffset(const FormatCase& f, const TypeCase& t, const Store& s, int width, int x, int y) {
    return RowBytes(f, t, s, width) * (s.skipRows + y) + size_t(s.skipPixels + x) * GroupBytes(f, t);
}

// Element words of a group, as numbers; the element bytes in memory follow
// the host order, reversed when the store swaps.
void PutElement(uint8_t* at, const TypeCase& t, uint64_t word, bool swap) {
    uint8_t b[4];
    std::memcpy(b, &word, 4);  // little-endian host
    for (int i = 0; i < t.bytes; ++i) at[i] = swap ? b[t.bytes - 1 - i] : b[i];
}
uint64_t GetElement(const uint8_t* at, const TypeCase& t, bool swap) {
    uint8_t b[4] = {};
    for (int i = 0; i < t.bytes; ++i) b[swap ? t.bytes - 1 - i : i] = at[i];
    uint32_t w;
    std::memcpy(&w, b, 4);
    return w;
}

// The client value whose component is exactly k / 255 (k odd for the
// signed types, whose conversion is (2v + 1) / (2^n - 1)).
uint64_t ValueFor(const TypeCase& t, int k) {
    const uint64_t scale = t.bytes == 1 ? 1 : t.bytes == 2 ? 257 : 16843009;
    if (t.isSigned) return uint64_t(int64_t((scale * k - 1) / 2)) & 0xFFFFFFFFu;
    return scale * uint64_t(k);
}

// Component k / 255 as the pack rules write it into type t (or into a
// field of n bits): round(c x (2^n - 1)), signed ((2^n - 1) c - 1) / 2.
double PackedExpect(const TypeCase& t, int bits, double c) {
    const double max = std::ldexp(1.0, bits) - 1.0;
    if (t.isSigned) return (max * c - 1.0) / 2.0;
    return std::floor(max * c + (t.truncates ? 0.0 : 0.5));
}

struct RoundTripCase {
    const FormatCase* format;
    const TypeCase* type;
};

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const FormatCase& f : Formats)
        for (const TypeCase& t : Types)
            if (Pairs(f, t)) cases.push_back({&f, &t});
    return cases;
}

class RoundTrips : public PixelRectangles, public ::testing::WithParamInterface<RoundTripCase> {};

// Draws a 7 x 3 image from a guarded client block under an unpack state,
// checks the frame buffer holds OpenGL's colours for it, then reads it back
// in the same format and type into a guarded block under a pack state and
// checks every component and that nothing else of the block changed.
TEST_P(RoundTrips, DrawThenReadEveryFormatAndType) {
    const FormatCase& f = *GetParam().format;
    const TypeCase& t = *GetParam().type;
    const int width = 7, height = 3;
    const int components = int(f.channels.size());
    const Store unpack = {width + 3, 2, 1, 4, t.bytes > 1};
    const Store pack = {width + 1, 1, 2, 8, t.bytes > 1};
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        // Stored bytes k for each pixel and channel: distinct, odd.
        auto k = [&](int x, int y, int c) { return (37 * x + 71 * y + 23 * c + 5) % 128 * 2 + 1; };
        // The component each channel gets, as a fraction; packed fields
        // carry their own resolution.
        std::vector<double> drawn(size_t(width) * height * components);
        GuardedBlock source(ImageBytes(f, t, unpack, width, height));
        std::memset(source.data(), 0xA5, source.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* group = source.data() + GroupOffset(f, t, unpack, width, x, y);
                if (t.bits.empty()) {
                    for (int c = 0; c < components; ++c) {
                        const int kk = k(x, y, c);
                        drawn[(size_t(y) * width + x) * components + c] = t.isFloat ? double(float(kk / 255.0)) : kk / 255.0;
                        if (t.isFloat) {
                            const float v = float(kk / 255.0);
                            uint32_t w;
                            std::memcpy(&w, &v, 4);
                            PutElement(group + c * 4, t, w, unpack.swap);
                        } else {
                            PutElement(group + c * t.bytes, t, ValueFor(t, kk), unpack.swap);
                        }
                    }
                } else {
                    uint64_t word = 0;
                    int shift = 8 * t.bytes;
                    for (int c = 0; c < components; ++c) {
                        const int n = t.bits[c];
                        const int field = k(x, y, c) % (1 << n);
                        shift -= n;
                        word |= uint64_t(field) << shift;
                        drawn[(size_t(y) * width + x) * components + c] = field / (std::ldexp(1.0, n) - 1.0);
                    }
                    PutElement(group, t, word, unpack.swap);
                }
            }
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, unpack.rowLength);
        gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, unpack.skipPixels);
        gl.PixelStorei(GL_UNPACK_SKIP_ROWS, unpack.skipRows);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, unpack.alignment);
        gl.PixelStorei(GL_UNPACK_SWAP_BYTES, unpack.swap);
        gl.RasterPos2f(5, 7);
        gl.DrawPixels(width, height, f.format, t.type, source.data());
        ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));

        // The frame buffer: 8 bits a channel, no alpha.
        std::vector<uint32_t> fb(size_t(width) * height * 3);
        const std::vector<uint32_t> window = ReadWindow();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double rgba[4] = {0, 0, 0, 1};
                for (int c = 0; c < components; ++c) {
                    const double v = drawn[(size_t(y) * width + x) * components + c];
                    if (f.channels[c] == L)
                        rgba[0] = rgba[1] = rgba[2] = v;
                    else
                        rgba[f.channels[c]] = v;
                }
                const uint32_t pixel = At(window, 5 + x, 7 + y);
                for (int c = 0; c < 3; ++c) {
                    const uint32_t want = uint32_t(std::floor(rgba[c] * 255.0 + 0.5));
                    fb[(size_t(y) * width + x) * 3 + c] = want;
                    EXPECT_EQ((pixel >> (16 - 8 * c)) & 0xFF, want) << "pixel " << x << "," << y << " channel " << c;
                }
            }

        GuardedBlock dest(ImageBytes(f, t, pack, width, height), false);
        std::memset(dest.data(), 0x5A, dest.size());
        gl.PixelStorei(GL_PACK_ROW_LENGTH, pack.rowLength);
        gl.PixelStorei(GL_PACK_SKIP_PIXELS, pack.skipPixels);
        gl.PixelStorei(GL_PACK_SKIP_ROWS, pack.skipRows);
        gl.PixelStorei(GL_PACK_ALIGNMENT, pack.alignment);
        gl.PixelStorei(GL_PACK_SWAP_BYTES, pack.swap);
        gl.ReadPixels(5, 7, width, height, f.format, t.type, dest.data());
        ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        std::vector<bool> written(dest.size(), false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t at = GroupOffset(f, t, pack, width, x, y);
                for (int b = 0; b < GroupBytes(f, t); ++b) written[at + b] = true;
                const uint32_t* stored = &fb[(size_t(y) * width + x) * 3];
                std::vector<double> want(components);
                for (int c = 0; c < components; ++c) {
                    const Channel ch = f.channels[c];
                    double v = 1.0;  // no alpha bits: alpha reads as 1
                    if (ch == L) v = std::min(1.0, (stored[0] + stored[1] + stored[2]) / 255.0);
                    else if (ch != A) v = stored[ch] / 255.0;
                    want[c] = v;
                }
                if (t.bits.empty()) {
                    for (int c = 0; c < components; ++c) {
                        const uint8_t* e = dest.data() + at + c * t.bytes;
                        const uint64_t w = GetElement(e, t, pack.swap);
                        if (t.isFloat) {
                            float got;
                            const uint32_t w32 = uint32_t(w);
                            std::memcpy(&got, &w32, 4);
                            EXPECT_NEAR(got, want[c], 1e-6) << x << "," << y << " component " << c;
                        } else {
                            double got = double(w);
                            if (t.isSigned) got = double(t.bytes == 1 ? int8_t(w) : t.bytes == 2 ? int16_t(w) : int32_t(w));
                            const double expect = PackedExpect(t, 8 * t.bytes - (t.isSigned ? 0 : 0), want[c]);
                            // Components pass through floats: 32-bit words keep 24 bits, and
                            // the largest is the float below 2^32.
                            const double slack = t.bytes == 4 ? 4096.0 : 0.5;
                            EXPECT_NEAR(got, expect, slack) << x << "," << y << " component " << c;
                        }
                    }
                } else {
                    const uint64_t w = GetElement(dest.data() + at, t, pack.swap);
                    int shift = 8 * t.bytes;
                    for (int c = 0; c < components; ++c) {
                        const int n = t.bits[c];
                        shift -= n;
                        const uint64_t got = (w >> shift) & ((uint64_t(1) << n) - 1);
                        EXPECT_EQ(double(got), PackedExpect(t, n, want[c])) << x << "," << y << " component " << c;
                    }
                }
            }
        for (size_t i = 0; i < dest.size(); ++i)
            if (!written[i]) EXPECT_EQ(dest.data()[i], 0x5A) << "byte " << i << " outside the image changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, RoundTrips, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.format->name) + "_" + info.param.type->name;
                         });

// --- Images placed by the zoom, clipped, copied -----------------------------------

// A colour every display shows exactly: its channels are 5:6:5 levels.
uint32_t Level565(int i, int j) {
    const int r = (i * 7 + j * 11 + 3) % 32, g = (i * 13 + j * 5 + 1) % 64, b = (i * 3 + j * 17 + 9) % 32;
    const uint32_t R = uint32_t(std::lround(r * 255.0 / 31)), G = uint32_t(std::lround(g * 255.0 / 63)),
                   B = uint32_t(std::lround(b * 255.0 / 31));
    const uint32_t c = R << 16 | G << 8 | B;
    return c ? c : 0x080808;  // never the background
}

std::vector<uint8_t> RgbBytes(int width, int height, uint32_t (*color)(int, int)) {
    std::vector<uint8_t> bytes;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const uint32_t c = color(i, j);
            bytes.push_back(uint8_t(c >> 16));
            bytes.push_back(uint8_t(c >> 8));
            bytes.push_back(uint8_t(c));
        }
    return bytes;
}

// The source group a destination pixel centre falls in: floor((centre -
// start) / zoom), or -1 outside the image.
int Covering(double centre, double start, double zoom, int count) {
    const double k = std::floor((centre - start) / zoom);
    return k >= 0 && k < count ? int(k) : -1;
}

class Placement : public PixelRectangles {
protected:
    void Reopen(int bits) {
        CloseScene();
        context = nullptr;
        OpenScene(WindowX, WindowY, WindowWidth, WindowHeight, bits, 16);
    }
    // Puts the raster position anywhere, inside the window or not, by
    // moving a valid one with an empty bitmap.
    void PlaceRaster(float x, float y) {
        gl.RasterPos2f(1.0f, 1.0f);
        gl.Bitmap(0, 0, 0, 0, x - 1.0f, y - 1.0f, nullptr);
    }
    // What an image of width x height from color drawn at (x, y) with the
    // zoom leaves in the window, over the clip rectangle (the window when
    // none is given); elsewhere the background.
    static std::vector<uint32_t> Expected(const std::vector<uint32_t>& before, float x, float y, float zx, float zy,
                                          int width, int height, uint32_t (*color)(int, int), const int* clip = nullptr) {
        std::vector<uint32_t> out = before;
        for (int n = 0; n < WindowHeight; ++n)
            for (int c = 0; c < WindowWidth; ++c) {
                if (clip && (c < clip[0] || c >= clip[0] + clip[2] || n < clip[1] || n >= clip[1] + clip[3])) continue;
                const int i = Covering(c + 0.5, x, zx, width), j = Covering(n + 0.5, y, zy, height);
                if (i >= 0 && j >= 0) out[size_t(n) * WindowWidth + c] = color(i, j);
            }
        return out;
    }
    void ExpectWindow(const std::vector<uint32_t>& want) {
        const std::vector<uint32_t> got = ReadWindow();
        int wrong = 0;
        for (int n = 0; n < WindowHeight; ++n)
            for (int c = 0; c < WindowWidth; ++c)
                if (At(got, c, n) != At(want, c, n) && ++wrong <= 8)
                    ADD_FAILURE() << "pixel " << c << "," << n << ": " << std::hex << At(got, c, n) << " wanted "
                                  << At(want, c, n);
        EXPECT_EQ(wrong, 0);
    }
};

struct ZoomCase {
    const char* name;
    float zx, zy;
};

const ZoomCase Zooms[] = {
    {"One", 1.0f, 1.0f},           {"Two_Three", 2.0f, 3.0f},        {"Fractions", 2.5f, 1.75f},
    {"Halves", 0.5f, 0.625f},      {"MirrorX", -1.0f, 1.0f},         {"MirrorY", 1.0f, -1.0f},
    {"NegativeBoth", -2.0f, -1.5f}, {"SmallFlipped", 0.375f, -0.75f}, {"MixedSigns", -0.625f, 2.25f},
    {"Quarter", 3.0f, 0.25f},
};

class Zoom : public Placement, public ::testing::WithParamInterface<ZoomCase> {};

// Destination pixel (c, n) shows source group floor((c + 0.5 - x) / zx) of
// row floor((n + 0.5 - y) / zy), on 16- and 32-bit displays (where the
// 16-bit one takes the direct writers at zoom +-1).
TEST_P(Zoom, EachPixelShowsTheGroupItsCentreFallsIn) {
    const ZoomCase& z = GetParam();
    const int width = 9, height = 7;
    const std::vector<uint8_t> image = RgbBytes(width, height, Level565);
    for (const int bits : {16, 32}) {
        Reopen(bits);
        for (const Path path : Paths) {
            SCOPED_TRACE(std::string(Name(path)) + " " + std::to_string(bits) + "-bit");
            Begin(path);
            const std::vector<uint32_t> before = ReadWindow();
            const float x = 40.3f, y = 30.7f;
            PlaceRaster(x, y);
            gl.PixelZoom(z.zx, z.zy);
            gl.DrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, image.data());
            EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
            ExpectWindow(Expected(before, x, y, z.zx, z.zy, width, height, Level565));
        }
    }
}

// Columns cover [x + k zx, x + (k + 1) zx): a centre on a boundary belongs
// to the group that starts there.
struct ColumnTieCase {
    float zx;
    int width;
    int firstColumn;
    std::vector<int> sources;  // source group of each column from firstColumn
};

TEST_F(Placement, ColumnCentresOnABoundaryBelongToTheGroupStartingThere) {
    const ColumnTieCase cases[] = {
        {1.0f, 3, 10, {0, 1, 2}},
        {1.5f, 4, 10, {0, 1, 1, 2, 3, 3}},
        {0.5f, 8, 10, {1, 3, 5, 7}},
        {2.0f, 2, 10, {0, 0, 1, 1}},
    };
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        for (const ColumnTieCase& k : cases) {
            SCOPED_TRACE(k.zx);
            Begin(path);
            const std::vector<uint8_t> image = RgbBytes(k.width, 1, Level565);
            PlaceRaster(10.0f, 20.3f);
            gl.PixelZoom(k.zx, 1.0f);
            gl.DrawPixels(k.width, 1, GL_RGB, GL_UNSIGNED_BYTE, image.data());
            const std::vector<uint32_t> got = ReadWindow();
            for (int c = 0; c < WindowWidth; ++c) {
                const int i = c - k.firstColumn;
                const uint32_t want = i >= 0 && i < int(k.sources.size()) ? Level565(k.sources[i], 0) : 0;
                EXPECT_EQ(At(got, c, 20), want) << "column " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, Zoom, ::testing::ValuesIn(Zooms),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

struct EdgeCase {
    const char* name;
    float x, y;    // raster position
    float zx, zy;  // zoom
    bool scissor;  // clip to the scissor box instead of the window
};

// Past every edge of the window and of a scissor box, at zoom 1, enlarged
// and mirrored.
const EdgeCase Edges[] = {
    {"Left", -4.6f, 20.2f, 1.0f, 1.0f, false},      {"Right", 90.4f, 20.2f, 1.0f, 1.0f, false},
    {"Bottom", 30.3f, -3.3f, 1.0f, 1.0f, false},    {"Top", 30.3f, 60.1f, 1.0f, 1.0f, false},
    {"LeftZoomed", -7.1f, 10.4f, 2.5f, 2.0f, false}, {"TopRightZoomed", 88.2f, 55.6f, 1.5f, 3.0f, false},
    {"LeftMirrored", 3.3f, 20.2f, -1.0f, 1.0f, false}, {"BottomMirrored", 30.3f, 4.6f, 1.0f, -2.0f, false},
    {"ScissorLeft", 14.3f, 20.2f, 1.0f, 1.0f, true}, {"ScissorRight", 52.8f, 20.2f, 2.0f, 1.0f, true},
    {"ScissorBottom", 30.3f, 8.1f, 1.0f, 1.0f, true}, {"ScissorTop", 30.3f, 44.9f, 1.0f, -1.0f, true},
};

class Edge : public Placement, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(Edge, DrawPixelsKeepsOnlyWhatFallsInsideTheClipRectangle) {
    const EdgeCase& e = GetParam();
    const int width = 11, height = 9;
    const std::vector<uint8_t> image = RgbBytes(width, height, Level565);
    const int scissor[4] = {18, 12, 40, 36};
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        const std::vector<uint32_t> before = ReadWindow();
        if (e.scissor) {
            gl.Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
            gl.Enable(GL_SCISSOR_TEST);
        }
        PlaceRaster(e.x, e.y);
        gl.PixelZoom(e.zx, e.zy);
        gl.DrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, image.data());
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        gl.Disable(GL_SCISSOR_TEST);
        ExpectWindow(Expected(before, e.x, e.y, e.zx, e.zy, width, height, Level565, e.scissor ? scissor : nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, Edge, ::testing::ValuesIn(Edges),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// A full-window pattern to read and copy.
void FillWindow(Gl& gl) {
    const std::vector<uint8_t> image = RgbBytes(WindowWidth, WindowHeight, Level565);
    gl.PixelZoom(1.0f, 1.0f);
    gl.RasterPos2f(0.0f, 0.0f);
    gl.DrawPixels(WindowWidth, WindowHeight, GL_RGB, GL_UNSIGNED_BYTE, image.data());
}

struct ReadEdgeCase {
    const char* name;
    int x, y, width, height;
};

const ReadEdgeCase ReadEdges[] = {
    {"Left", -5, 10, 12, 6},   {"Right", 90, 10, 12, 6},  {"Bottom", 20, -4, 7, 9},
    {"Top", 20, 60, 7, 9},     {"AllSides", -3, -2, WindowWidth + 7, WindowHeight + 5},
    {"Outside", WindowWidth, 3, 4, 4}, {"FarOutside", -2147483647, -2147483647, 8, 8},
};

class ReadEdge : public Placement, public ::testing::WithParamInterface<ReadEdgeCase> {};

// The part inside the window lands where it would in the client image, at
// the skipped columns and rows; every other byte keeps what it had.
TEST_P(ReadEdge, ReadPixelsWritesOnlyThePartInsideTheWindow) {
    const ReadEdgeCase& r = GetParam();
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        FillWindow(gl);
        const std::vector<uint32_t> screen = ReadWindow();
        GuardedBlock block(size_t(r.width) * r.height * 3);
        std::memset(block.data(), 0x77, block.size());
        gl.ReadPixels(r.x, r.y, r.width, r.height, GL_RGB, GL_UNSIGNED_BYTE, block.data());
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        for (int j = 0; j < r.height; ++j)
            for (int i = 0; i < r.width; ++i) {
                const int64_t wx = int64_t(r.x) + i, wy = int64_t(r.y) + j;
                const uint8_t* got = block.data() + (size_t(j) * r.width + i) * 3;
                const bool inside = wx >= 0 && wx < WindowWidth && wy >= 0 && wy < WindowHeight;
                const uint32_t want = inside ? At(screen, int(wx), int(wy)) : 0x777777;
                const uint32_t have = uint32_t(got[0]) << 16 | uint32_t(got[1]) << 8 | got[2];
                EXPECT_EQ(have, want) << "client pixel " << i << "," << j;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, ReadEdge, ::testing::ValuesIn(ReadEdges),
                         [](const ::testing::TestParamInfo<ReadEdgeCase>& info) { return std::string(info.param.name); });

struct CopyCase {
    const char* name;
    int x, y, width, height;  // source
    float rx, ry;             // raster position
    float zx, zy;
};

// Overlapping copies in all four directions and diagonally, enlarged,
// reduced and mirrored, and sources partly outside the window.
const CopyCase Copies[] = {
    {"Right", 10, 10, 30, 20, 13.0f, 10.0f, 1.0f, 1.0f},    {"Left", 10, 10, 30, 20, 7.0f, 10.0f, 1.0f, 1.0f},
    {"Up", 10, 10, 30, 20, 10.0f, 12.0f, 1.0f, 1.0f},       {"Down", 10, 10, 30, 20, 10.0f, 8.0f, 1.0f, 1.0f},
    {"UpRight", 10, 10, 30, 20, 12.0f, 13.0f, 1.0f, 1.0f},  {"DownLeft", 10, 10, 30, 20, 8.0f, 7.0f, 1.0f, 1.0f},
    {"OntoItself", 10, 10, 30, 20, 10.0f, 10.0f, 1.0f, 1.0f},
    {"EnlargedOverBothSides", 20, 15, 20, 16, 14.0f, 10.0f, 2.0f, 2.0f},
    {"EnlargedUpward", 20, 15, 20, 16, 20.0f, 16.2f, 1.0f, 1.5f},
    {"ReducedDownward", 20, 15, 30, 30, 22.2f, 12.2f, 0.5f, 0.5f},
    {"FlippedInPlace", 10, 10, 30, 20, 10.0f, 30.0f, 1.0f, -1.0f},
    {"MirroredInPlace", 10, 10, 30, 20, 40.0f, 10.0f, -1.0f, 1.0f},
    {"FlippedEnlarged", 10, 10, 20, 12, 12.0f, 40.0f, 1.5f, -2.0f},
    {"SourceLeftOfWindow", -6, 20, 20, 10, 50.0f, 30.0f, 1.0f, 1.0f},
    {"SourceBelowWindowZoomed", 30, -5, 10, 12, 60.0f, 20.0f, 2.0f, 2.0f},
    {"SourceAboveAndRight", 85, 55, 20, 20, 10.0f, 10.0f, 1.0f, 1.0f},
};

class Copy : public Placement, public ::testing::WithParamInterface<CopyCase> {};

// The window after the copy equals a copy made through a separate buffer:
// the source read from the window as it was, drawn with the zoom rule;
// source pixels outside the window are not drawn.
TEST_P(Copy, CopiesAsIfThroughABuffer) {
    const CopyCase& k = GetParam();
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        FillWindow(gl);
        const std::vector<uint32_t> before = ReadWindow();
        PlaceRaster(k.rx, k.ry);
        gl.PixelZoom(k.zx, k.zy);
        gl.CopyPixels(k.x, k.y, k.width, k.height, GL_COLOR);
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        std::vector<uint32_t> want = before;
        for (int n = 0; n < WindowHeight; ++n)
            for (int c = 0; c < WindowWidth; ++c) {
                const int i = Covering(c + 0.5, k.rx, k.zx, k.width), j = Covering(n + 0.5, k.ry, k.zy, k.height);
                if (i < 0 || j < 0) continue;
                const int sx = k.x + i, sy = k.y + j;
                if (sx < 0 || sx >= WindowWidth || sy < 0 || sy >= WindowHeight) continue;
                want[size_t(n) * WindowWidth + c] = At(before, sx, sy);
            }
        ExpectWindow(want);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, Copy, ::testing::ValuesIn(Copies),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// --- Bitmaps -------------------------------------------------------------------

struct BitmapCase {
    const char* name;
    int width, height;
    float xorig, yorig, xmove, ymove;
    int alignment, rowLength, skipPixels, skipRows;
    bool lsbFirst;
};

const BitmapCase Bitmaps[] = {
    {"OneBit", 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, false},
    {"Byte", 8, 3, 0, 0, 8, 0, 1, 0, 0, 0, false},
    {"NineWide", 9, 4, 2.5f, 1.0f, 10, -2, 2, 0, 0, 0, false},
    {"SeventeenWide", 17, 5, -3.0f, -2.25f, 0, 18, 4, 0, 0, 0, false},
    {"Aligned8", 7, 6, 0.75f, 0.0f, -5, 5, 8, 0, 0, 0, false},
    {"LsbFirst", 10, 2, 0, 0, 11, 0, 1, 0, 0, 0, true},
    {"SkipPixels", 10, 3, 1, 1, 0, 0, 1, 24, 3, 1, false},
    {"SkipPixelsLsbAligned4", 13, 4, 0, 3.5f, 2, 2, 4, 20, 5, 2, true},
    {"Tall", 3, 17, 0, 8, 3, 17, 2, 0, 0, 0, false},
};

class Bitmap : public Placement, public ::testing::WithParamInterface<BitmapCase> {};

// Every set bit of the client bitmap, read under the unpack state, colours
// pixel (floor(x - xorig) + i, floor(y - yorig) + j) with the raster colour;
// the raster position then moves by (xmove, ymove), which a one-bit bitmap
// drawn there shows. On 16- and 32-bit displays (the 16-bit one takes the
// direct bitmap renderer), on both paths.
TEST_P(Bitmap, SetBitsTakeTheRasterColourAndTheRasterPositionMoves) {
    const BitmapCase& k = GetParam();
    const int rowLength = k.rowLength ? k.rowLength : k.width;
    const size_t rowBytes = size_t((rowLength + 7) / 8 + k.alignment - 1) / k.alignment * k.alignment;
    const size_t bytes = rowBytes * (k.skipRows + k.height);
    std::vector<uint8_t> bits(bytes);
    for (size_t i = 0; i < bytes; ++i) bits[i] = uint8_t(i * 167 + 91);
    auto bitSet = [&](int i, int j) {
        const int column = k.skipPixels + i;
        const uint8_t b = bits[size_t(k.skipRows + j) * rowBytes + column / 8];
        return (b & (k.lsbFirst ? 1 << (column % 8) : 0x80 >> (column % 8))) != 0;
    };
    const uint32_t color = Level565(3, 5);
    const float rgb[3] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                          float(color & 0xFF) / 255.0f};
    for (const int display : {16, 32}) {
        Reopen(display);
        for (const Path path : Paths) {
            SCOPED_TRACE(std::string(Name(path)) + " " + std::to_string(display) + "-bit");
            Begin(path);
            std::vector<uint32_t> want = ReadWindow();
            gl.Color3f(rgb[0], rgb[1], rgb[2]);
            const float x = 30.4f, y = 20.6f;
            gl.RasterPos2f(x, y);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, k.alignment);
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, k.rowLength);
            gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, k.skipPixels);
            gl.PixelStorei(GL_UNPACK_SKIP_ROWS, k.skipRows);
            gl.PixelStorei(GL_UNPACK_LSB_FIRST, k.lsbFirst);
            GuardedBlock client(bytes);
            std::memcpy(client.data(), bits.data(), bytes);
            gl.Bitmap(k.width, k.height, k.xorig, k.yorig, k.xmove, k.ymove, client.data());
            const uint8_t one = 0x80;
            gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
            gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
            gl.PixelStorei(GL_UNPACK_LSB_FIRST, 0);
            gl.Bitmap(1, 1, 0, 0, 0, 0, &one);
            EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
            const int x0 = int(std::floor(x - k.xorig)), y0 = int(std::floor(y - k.yorig));
            for (int j = 0; j < k.height; ++j)
                for (int i = 0; i < k.width; ++i)
                    if (bitSet(i, j) && x0 + i >= 0 && x0 + i < WindowWidth && y0 + j >= 0 && y0 + j < WindowHeight)
                        want[size_t(y0 + j) * WindowWidth + x0 + i] = color;
            want[size_t(std::floor(y + k.ymove)) * WindowWidth + size_t(std::floor(x + k.xmove))] = color;
            ExpectWindow(want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, Bitmap, ::testing::ValuesIn(Bitmaps),
                         [](const ::testing::TestParamInfo<BitmapCase>& info) { return std::string(info.param.name); });

// Bitmaps past each edge draw their inside part, and the raster position
// moves by the whole move; a zero-sized bitmap only moves it; with the
// raster position invalid nothing is drawn and it does not move.
TEST_F(Placement, BitmapsClipMoveAndRespectAnInvalidRasterPosition) {
    std::vector<uint8_t> full(4 * 12, 0xFF);
    for (const int display : {16, 32}) {
        Reopen(display);
        for (const Path path : Paths) {
            SCOPED_TRACE(std::string(Name(path)) + " " + std::to_string(display) + "-bit");
            Begin(path);
            std::vector<uint32_t> want = ReadWindow();
            gl.Color3f(1, 1, 1);
            struct Place {
                float x, y;
            };
            for (const Place p : {Place{-10.5f, 5.0f}, Place{90.0f, 30.0f}, Place{40.0f, -6.0f}, Place{50.0f, 58.0f}}) {
                PlaceRaster(p.x, p.y);
                gl.Bitmap(32, 12, 0, 0, 0, 0, full.data());
                for (int j = 0; j < 12; ++j)
                    for (int i = 0; i < 32; ++i) {
                        const int c = int(std::floor(p.x)) + i, n = int(std::floor(p.y)) + j;
                        if (c >= 0 && c < WindowWidth && n >= 0 && n < WindowHeight)
                            want[size_t(n) * WindowWidth + c] = 0xFFFFFF;
                    }
            }
            // Moved from outside the window back inside by whole moves.
            PlaceRaster(-50.0f, -50.0f);
            gl.Bitmap(0, 0, 0, 0, 60.0f, 55.0f, nullptr);
            gl.Bitmap(8, 1, 0, 0, 0, 0, full.data());
            for (int i = 0; i < 8; ++i) want[size_t(5) * WindowWidth + 10 + i] = 0xFFFFFF;
            // An invalid raster position: no drawing, no move.
            gl.RasterPos2f(-1000.0f, 10.0f);
            gl.Bitmap(8, 1, 0, 0, 500.0f, 0, full.data());
            gl.Bitmap(8, 1, 0, 0, 0, 0, full.data());
            EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
            gl.Bitmap(-1, 1, 0, 0, 0, 0, full.data());
            EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_VALUE));
            ExpectWindow(want);
        }
    }
}

// In feedback mode a bitmap writes its token and the raster position, and
// moves the raster position; in selection mode it only moves it; neither
// draws.
TEST_F(Placement, BitmapsInFeedbackAndSelectionOnlyReportAndMove) {
    const uint8_t bits[2] = {0xFF, 0xFF};
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        const std::vector<uint32_t> before = ReadWindow();
        GLfloat feedback[32] = {};
        gl.FeedbackBuffer(32, GL_2D, feedback);
        gl.RenderMode(GL_FEEDBACK);
        gl.RasterPos2f(10.0f, 20.0f);
        gl.Bitmap(8, 2, 0, 0, 6.0f, -4.0f, bits);
        gl.Bitmap(8, 2, 0, 0, 0, 0, bits);
        EXPECT_EQ(gl.RenderMode(GL_RENDER), 6);
        const GLfloat want[6] = {GLfloat(GL_BITMAP_TOKEN), 10.0f, 20.0f, GLfloat(GL_BITMAP_TOKEN), 16.0f, 16.0f};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(feedback[i], want[i]) << i;
        GLuint hits[8] = {};
        gl.SelectBuffer(8, hits);
        gl.RenderMode(GL_SELECT);
        gl.Bitmap(8, 2, 0, 0, 1.0f, 1.0f, bits);
        gl.RenderMode(GL_RENDER);
        // The moves of both modes: (16, 16) + (1, 1).
        gl.Bitmap(8, 1, 0, 0, 0, 0, bits);
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        std::vector<uint32_t> want2 = before;
        for (int i = 0; i < 8; ++i) want2[size_t(17) * WindowWidth + 17 + i] = 0xFFFFFF;
        ExpectWindow(want2);
    }
}
// Plain colour copies, where the stored words go across unchanged: the same
// copy with an alpha test that passes every fragment gives the
// same window on 16- and 32-bit displays, overlapping in each direction and
// clipped at every edge of the window.
const CopyCase PlainCopies[] = {
    {"Right", 10, 10, 30, 20, 13.0f, 10.0f, 1.0f, 1.0f},      {"Left", 10, 10, 30, 20, 7.0f, 10.0f, 1.0f, 1.0f},
    {"Up", 10, 10, 30, 20, 10.0f, 12.0f, 1.0f, 1.0f},         {"Down", 10, 10, 30, 20, 10.0f, 8.0f, 1.0f, 1.0f},
    {"UpLeft", 10, 10, 30, 20, 8.0f, 13.0f, 1.0f, 1.0f},      {"DownRight", 10, 10, 30, 20, 12.0f, 7.0f, 1.0f, 1.0f},
    {"OntoItself", 10, 10, 30, 20, 10.0f, 10.0f, 1.0f, 1.0f},
    {"FromLeftAndBottomEdges", -7, -5, 40, 30, 0.0f, 3.0f, 1.0f, 1.0f},
    {"OverRightAndTopEdges", 60, 40, 36, 24, 70.5f, 50.5f, 1.0f, 1.0f},
    {"WholeWindowUpRight", 0, 0, WindowWidth, WindowHeight, 3.0f, 2.0f, 1.0f, 1.0f},
    {"WholeWindowDownLeft", 0, 0, WindowWidth, WindowHeight, -3.0f, -2.0f, 1.0f, 1.0f},
};

class PlainCopy : public Copy {};

TEST_P(PlainCopy, GivesWhatTheFragmentPathGives) {
    const CopyCase& k = GetParam();
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        Reopen(bits);
        std::vector<uint32_t> results[2];
        for (int general = 0; general < 2; ++general) {
            Begin(Path::Software);
            FillWindow(gl);
            if (general) {
                gl.Enable(GL_ALPHA_TEST);
                gl.AlphaFunc(GL_ALWAYS, 0.0f);
            }
            PlaceRaster(k.rx, k.ry);
            gl.PixelZoom(k.zx, k.zy);
            gl.CopyPixels(k.x, k.y, k.width, k.height, GL_COLOR);
            EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
            results[general] = ReadWindow();
        }
        ExpectWindow(results[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, PlainCopy, ::testing::ValuesIn(PlainCopies),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// Any transfer or fragment operation still changes the copied pixels: the
// window after an overlapping copy, from each source pixel and the
// destination pixel as they were, on both displays.
struct CopyOpCase {
    const char* name;
    std::function<void(Gl&)> set;
    uint32_t (*want)(uint32_t src, uint32_t dst);
};

const CopyOpCase CopyOps[] = {
    {"RedScaledToZero", [](Gl& gl) { gl.PixelTransferf(GL_RED_SCALE, 0.0f); },
     [](uint32_t s, uint32_t) { return s & 0x00FFFFu; }},
    {"GreenBiasedToFull", [](Gl& gl) { gl.PixelTransferf(GL_GREEN_BIAS, 1.0f); },
     [](uint32_t s, uint32_t) { return s | 0x00FF00u; }},
    {"RedMasked", [](Gl& gl) { gl.ColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); },
     [](uint32_t s, uint32_t d) { return (d & 0xFF0000u) | (s & 0x00FFFFu); }},
    {"LogicOpSet", [](Gl& gl) { gl.LogicOp(GL_SET); }, [](uint32_t, uint32_t) { return 0xFFFFFFu; }},
    {"AlphaTestNever", [](Gl& gl) {
         gl.Enable(GL_ALPHA_TEST);
         gl.AlphaFunc(GL_NEVER, 0.0f);
     },
     [](uint32_t, uint32_t d) { return d; }},
    {"DepthTestNever", [](Gl& gl) {
         gl.Enable(GL_DEPTH_TEST);
         gl.DepthFunc(GL_NEVER);
     },
     [](uint32_t, uint32_t d) { return d; }},
    {"DrawBufferNone", [](Gl& gl) { gl.DrawBuffer(GL_NONE); }, [](uint32_t, uint32_t d) { return d; }},
};

class CopyOp : public Placement, public ::testing::WithParamInterface<CopyOpCase> {};

TEST_P(CopyOp, ChangesTheCopiedPixels) {
    const CopyOpCase& k = GetParam();
    const int x = 10, y = 10, width = 30, height = 20, dx = 13, dy = 12;
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        Reopen(bits);
        Begin(Path::Software);
        FillWindow(gl);
        const std::vector<uint32_t> before = ReadWindow();
        k.set(gl);
        PlaceRaster(float(dx), float(dy));
        gl.CopyPixels(x, y, width, height, GL_COLOR);
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        // The read back takes no transfer.
        gl.PixelTransferf(GL_RED_SCALE, 1.0f);
        gl.PixelTransferf(GL_GREEN_BIAS, 0.0f);
        std::vector<uint32_t> want = before;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                want[size_t(dy + j) * WindowWidth + dx + i] = k.want(At(before, x + i, y + j), At(before, dx + i, dy + j));
        ExpectWindow(want);
    }
}

INSTANTIATE_TEST_SUITE_P(Ops, CopyOp, ::testing::ValuesIn(CopyOps),
                         [](const ::testing::TestParamInfo<CopyOpCase>& info) { return std::string(info.param.name); });


// --- The direct writers against the general path ---------------------------------

struct FastCase {
    const char* name;
    GLenum format;
    bool dither, alphaTest, fog;
};

const FastCase FastCases[] = {
    {"RGB", GL_RGB, false, false, false},          {"RGBDithered", GL_RGB, true, false, false},
    {"RGBAAlphaTested", GL_RGBA, false, true, false}, {"BGRAAlphaTested", GL_BGRA_EXT, false, true, false},
    {"ABGRAlphaTested", GL_ABGR_EXT, false, true, false}, {"RGBFogged", GL_RGB, false, false, true},
    {"RGBAFoggedAlphaTested", GL_RGBA, false, true, true},
};

class FastPath : public Placement, public ::testing::WithParamInterface<FastCase> {};

// On a 16-bit display an unsigned-byte image at zoom +-1 is written straight
// into the colour buffer; the same image drawn with a state that changes no
// pixel but rules the direct writers out (blending ONE, ZERO) gives the same
// pixels, dithered, alpha-tested or fogged alike. Bitmaps likewise.
TEST_P(FastPath, WritesWhatTheGeneralPathWrites) {
    const FastCase& k = GetParam();
    Reopen(16);
    const int width = 23, height = 9;
    const int n = k.format == GL_RGB ? 3 : 4;
    std::vector<uint8_t> image(size_t(width) * height * n);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 89 + 7);
    uint8_t bits[9 * 3];
    for (size_t i = 0; i < sizeof bits; ++i) bits[i] = uint8_t(i * 53 + 11);
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        std::vector<uint32_t> results[2];
        for (int general = 0; general < 2; ++general) {
            Begin(path);
            if (k.dither) gl.Enable(GL_DITHER);
            if (k.alphaTest) {
                gl.Enable(GL_ALPHA_TEST);
                gl.AlphaFunc(GL_GREATER, 0.5f);
            }
            if (k.fog) {
                const float black[4] = {0, 0, 0, 0};
                gl.Enable(GL_FOG);
                gl.Fogf(GL_FOG_MODE, float(GL_LINEAR));
                gl.Fogf(GL_FOG_START, 0.0f);
                gl.Fogf(GL_FOG_END, 2.0f);
                gl.Fogfv(GL_FOG_COLOR, black);
            }
            if (general) {
                gl.Enable(GL_BLEND);
                gl.BlendFunc(GL_ONE, GL_ZERO);
            }
            gl.Color3f(0.8f, 0.6f, 0.4f);
            gl.RasterPos3f(11.3f, 7.6f, -1.0f);
            gl.DrawPixels(width, height, k.format, GL_UNSIGNED_BYTE, image.data());
            gl.PixelZoom(-1.0f, -1.0f);
            gl.RasterPos3f(80.3f, 50.6f, -1.0f);
            gl.DrawPixels(width, height, k.format, GL_UNSIGNED_BYTE, image.data());
            gl.RasterPos3f(40.5f, 40.5f, -1.0f);
            gl.Bitmap(20, 9, 0, 0, 0, 0, bits);
            EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
            results[general] = ReadWindow();
        }
        int differ = 0;
        for (size_t i = 0; i < results[0].size(); ++i)
            if (results[0][i] != results[1][i] && ++differ <= 5)
                ADD_FAILURE() << "pixel " << i % WindowWidth << "," << i / WindowWidth << ": " << std::hex
                              << results[0][i] << " directly, " << results[1][i] << " through fragments";
        EXPECT_EQ(differ, 0);
        if (k.fog) {
            // Fogged half way to black: nothing keeps a channel above 0x80.
            for (uint32_t pixel : results[0])
                for (int c = 0; c < 3; ++c) EXPECT_LE((pixel >> (8 * c)) & 0xFF, 0x84u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FastPath, ::testing::ValuesIn(FastCases),
                         [](const ::testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

// Drawing to both colour buffers draws the image and the bitmap into each,
// though a single 16-bit buffer would take the direct writers.
TEST_F(Placement, BothColourBuffersGetTheImageAndTheBitmap) {
    Reopen(16);
    const int width = 9, height = 4;
    const std::vector<uint8_t> image = RgbBytes(width, height, Level565);
    const uint8_t bits[2] = {0xF0, 0x0F};
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        gl.DrawBuffer(GL_FRONT_AND_BACK);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        const std::vector<uint32_t> empty = ReadWindow();
        PlaceRaster(20.3f, 10.3f);
        gl.DrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, image.data());
        gl.Color3f(1, 1, 1);
        gl.RasterPos2f(50.0f, 30.0f);
        gl.Bitmap(8, 2, 0, 0, 0, 0, bits);
        std::vector<uint32_t> want = Expected(empty, 20.3f, 10.3f, 1.0f, 1.0f, width, height, Level565);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 8; ++i)
                if (bits[j] & (0x80 >> i)) want[size_t(30 + j) * WindowWidth + 50 + i] = 0xFFFFFF;
        for (const GLenum buffer : {GL_FRONT, GL_BACK}) {
            SCOPED_TRACE(buffer == GL_FRONT ? "front" : "back");
            gl.ReadBuffer(buffer);
            ExpectWindow(want);
        }
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    }
}

// --- Depth and stencil ------------------------------------------------------------

// Depths drawn with the test passing always are stored to the nearest of
// the 16-bit buffer's steps and read back as OpenGL converts them; unsigned
// ints come back with the stored value in their top 16 bits.
TEST_F(Placement, DepthRoundTripsThroughTheSixteenBitBuffer) {
    const int width = 6, height = 2;
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_ALWAYS);
        std::vector<float> depths(size_t(width) * height);
        std::vector<uint32_t> steps(depths.size());
        for (size_t i = 0; i < depths.size(); ++i) {
            steps[i] = uint32_t(i * 9973 + 17) % 65536;
            depths[i] = float(steps[i] / 65535.0);
        }
        steps.back() = 65535;
        depths.back() = 1.0f;
        gl.RasterPos2f(12.3f, 9.3f);
        gl.DrawPixels(width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        std::vector<uint16_t> shorts(depths.size());
        std::vector<uint32_t> ints(depths.size());
        std::vector<float> floats(depths.size());
        gl.ReadPixels(12, 9, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, shorts.data());
        gl.ReadPixels(12, 9, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, ints.data());
        gl.ReadPixels(12, 9, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, floats.data());
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        for (size_t i = 0; i < depths.size(); ++i) {
            EXPECT_EQ(shorts[i], steps[i]) << i;
            EXPECT_EQ(ints[i], steps[i] << 16) << i;
            EXPECT_NEAR(floats[i], steps[i] / 65535.0, 1e-7) << i;
        }
        // Drawn back from the unsigned ints: the same steps.
        gl.RasterPos2f(12.3f, 20.3f);
        gl.DrawPixels(width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, ints.data());
        std::vector<uint16_t> again(depths.size());
        gl.ReadPixels(12, 20, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, again.data());
        for (size_t i = 0; i < depths.size(); ++i) EXPECT_EQ(again[i], steps[i]) << i;
        // Copied: the same steps again, the copy reading and writing depth.
        gl.RasterPos2f(40.3f, 30.3f);
        gl.CopyPixels(12, 9, width, height, GL_DEPTH);
        gl.ReadPixels(40, 30, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, again.data());
        for (size_t i = 0; i < depths.size(); ++i) EXPECT_EQ(again[i], steps[i]) << i;
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    }
}

// No visual here has a stencil buffer: every stencil rectangle operation
// is refused and touches nothing.
TEST_F(Placement, StencilWithoutAStencilBufferIsAnInvalidOperation) {
    for (const Path path : Paths) {
        SCOPED_TRACE(Name(path));
        Begin(path);
        FillWindow(gl);
        const std::vector<uint32_t> before = ReadWindow();
        uint8_t values[16];
        std::memset(values, 0x3C, sizeof values);
        gl.RasterPos2f(5, 5);
        gl.DrawPixels(4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values);
        EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_OPERATION));
        gl.ReadPixels(0, 0, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values);
        EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_OPERATION));
        gl.CopyPixels(0, 0, 4, 4, GL_STENCIL);
        EXPECT_EQ(gl.GetError(), GLenum(GL_INVALID_OPERATION));
        for (uint8_t v : values) EXPECT_EQ(v, 0x3C);
        ExpectWindow(before);
    }
}

}  // namespace
