// The driver against an independent OpenGL implementation. Each scene of
// the shared table (tests/reference/scenes.h) is drawn by the reference
// renderer, a separate program over Mesa's off-screen renderer, and through
// the front library, once on the chip and once with a state the chip lacks
// but that leaves the picture as it is, so the software path draws it.
//
// The pictures are compared at the display's 5:6:5 depth. A channel
// matches when the driver's stored value is one of the two representable
// values around the reference's (either rounding or a dither may pick
// either), widened by the scene's tolerance. An edge may move by one pixel:
// OpenGL leaves pixel centres on an edge to the implementation, and the
// reference's own rounding of edges differs from ours, so a pixel matches
// when it shows the reference's colour at it or at one of its eight
// neighbours, and every reference pixel must show so in the driver's
// picture too (a missing point or sliver is found that way). Scenes with
// more than one variant accept any of them pixel by pixel (the diagonal a
// quad is split along).
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "chip/helvar_regs.h"
#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "tests/chip_commands.h"
#include "tests/cover_window.h"

#define SCENE_GL_CALL WINAPI
#include "tests/reference/scenes.h"
#include "tests/reference/scene_front_library.h"

namespace {

enum class Path { Chip, Software };

const int ScreenWidth = 640, ScreenHeight = 480;
// Where a covering window lies on the screen: over the scene window's
// right half and past its top edge.
const RECT CoverRect = {150, 20, 330, 120};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // bottom row first
    const unsigned char* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Runs the reference renderer on the scene: one picture per variant.
std::vector<Picture> ReferencePictures(const scenes::Scene& scene) {
    const std::string command = std::string(PONTREL_REFERENCE_PROGRAM) + " " + scene.name;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<Picture> pictures;
    if (!pipe) return pictures;
    for (int v = 0; v < scene.variants; ++v) {
        Picture p;
        p.width = scene.width;
        p.height = scene.height;
        p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
        if (fread(p.rgba.data(), 1, p.rgba.size(), pipe) != p.rgba.size()) break;
        pictures.push_back(std::move(p));
    }
    if (pclose(pipe) != 0) pictures.clear();
    return pictures;
}

// Whether a 5:6:5 pixel (as 0x00RRGGBB with the top bits repeated) holds
// a colour within the tolerance of the reference's 8-bit one.
bool Matches(uint32_t pixel, const unsigned char* reference, int tolerance) {
    const int bits[3] = {5, 6, 5};
    for (int c = 0; c < 3; ++c) {
        const int max = (1 << bits[c]) - 1;
        const int stored = static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF) >> (8 - bits[c]);
        const int lo = std::max(0, static_cast<int>(std::floor((reference[c] - tolerance) * max / 255.0)));
        const int hi = std::min(max, static_cast<int>(std::ceil((reference[c] + tolerance) * max / 255.0)));
        if (stored < lo || stored > hi) return false;
    }
    return true;
}

// The largest channel difference, in 8-bit steps, from the reference.
int Distance(uint32_t pixel, const unsigned char* reference) {
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        const int stored = static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF);
        d = std::max(d, std::abs(stored - reference[c]));
    }
    return d;
}

// With PONTREL_REFERENCE_DUMP naming a directory, each case writes the
// reference's variant 0 and the driver's window as PNG files there.
void Dump(const std::string& name, const Picture& reference, const Picture& driver) {
    const char* dir = getenv("PONTREL_REFERENCE_DUMP");
    if (!dir) return;
    for (const Picture* p : {&reference, &driver}) {
        const std::string path = std::string(dir) + "/" + name + (p == &reference ? "-reference.png" : "-driver.png");
        stbi_flip_vertically_on_write(1);
        stbi_write_png(path.c_str(), p->width, p->height, 4, p->rgba.data(), p->width * 4);
    }
}

using Case = std::tuple<int, Path>;

std::string CaseName(const Case& c) {
    return std::string(scenes::Table[std::get<0>(c)].name) + (std::get<1>(c) == Path::Chip ? "_Chip" : "_Software");
}
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

class ReferenceComparison : public ::testing::TestWithParam<Case> {
protected:
    SceneGl gl = LinkedSceneGl();
};

TEST_P(ReferenceComparison, DrawsWhatTheReferenceDraws) {
    const scenes::Scene& scene = scenes::Table[std::get<0>(GetParam())];
    const Path path = std::get<1>(GetParam());
    const char* differs = path == Path::Chip ? scene.chipDiffers : scene.softwareDiffers;
    if (differs) GTEST_SKIP() << differs;

    const std::vector<Picture> reference = ReferencePictures(scene);
    ASSERT_EQ(reference.size(), static_cast<size_t>(scene.variants)) << "the reference renderer failed";

    ASSERT_TRUE(platform::SetDisplayMode(ScreenWidth, ScreenHeight, 16));
    platform::RecordChipLogs(true);  // to see that the chip drew
    HWND window = CreateWindowExA(0, "Scene", scene.name, WS_VISIBLE, scene.x, scene.y, scene.width, scene.height,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND cover = nullptr;
    if (scene.flags & scenes::Covered) cover = OpenPaintedCover(CoverRect);
    auto covered = [&](int sx, int sy) {
        return cover && sx >= CoverRect.left && sx < CoverRect.right && sy >= CoverRect.top && sy < CoverRect.bottom;
    };
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
    const bool single = scene.flags & scenes::SingleBuffered;
    if (single) want.dwFlags &= ~PFD_DOUBLEBUFFER;
    const int format = wglChoosePixelFormat(dc, &want);
    ASSERT_NE(format, 0);
    ASSERT_TRUE(wglSetPixelFormat(dc, format, &want));
    const platform::ScreenImage before = platform::ReadScreen();
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(context && wglMakeCurrent(dc, context));
    ASSERT_TRUE(LookUpExtensions(gl, wglGetProcAddress));
    platform::ClearChipLogs();
    if (path == Path::Software) ForceSoftware(scene.flags & scenes::Blends);
    scene.draw(gl, 0);
    if (single)
        gl.Finish();
    else
        EXPECT_TRUE(wglSwapBuffers(dc));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (path == Path::Chip && !(scene.flags & (scenes::PixelsOnly | scenes::Textured)))
        EXPECT_GT(VertexCommandsSent(), 0u) << "the chip drew nothing";
    else
        EXPECT_EQ(VertexCommandsSent(), 0u) << "the chip drew in the software run";
    EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    const platform::ScreenImage screen = platform::ReadScreen();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    if (cover) DestroyWindow(cover);

    // Window pixel (x, y), bottom-up, on the screen, or false off it.
    auto onScreen = [&](int x, int y, uint32_t* pixel) {
        const int sx = scene.x + x, sy = scene.y + scene.height - 1 - y;
        if (x < 0 || y < 0 || x >= scene.width || y >= scene.height || sx < 0 || sy < 0 || sx >= ScreenWidth ||
            sy >= ScreenHeight || covered(sx, sy))
            return false;
        *pixel = screen.At(sx, sy);
        return true;
    };
    Picture driver{scene.width, scene.height, std::vector<unsigned char>(reference[0].rgba.size())};
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            uint32_t pixel = 0;
            onScreen(x, y, &pixel);
            unsigned char* d = &driver.rgba[(static_cast<size_t>(y) * scene.width + x) * 4];
            d[0] = pixel >> 16, d[1] = pixel >> 8, d[2] = pixel, d[3] = 255;
        }
    Dump(CaseName(GetParam()), reference[0], driver);
    auto inWindow = [&](int x, int y) { return x >= 0 && y >= 0 && x < scene.width && y < scene.height; };
    int compared = 0, differing = 0, worst = 0;
    std::string first;
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            uint32_t pixel;
            if (!onScreen(x, y, &pixel)) continue;
            ++compared;
            // The driver's pixel shows a reference colour near it ...
            bool shown = false;
            // ... and the reference's pixel shows in the driver's picture near it.
            bool found = false;
            for (const Picture& r : reference)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        uint32_t near;
                        if (inWindow(x + dx, y + dy) && Matches(pixel, r.At(x + dx, y + dy), scene.tolerance))
                            shown = true;
                        if (onScreen(x + dx, y + dy, &near) && Matches(near, r.At(x, y), scene.tolerance)) found = true;
                    }
            if (shown && found) continue;
            worst = std::max(worst, Distance(pixel, reference[0].At(x, y)));
            if (differing++ < 8) {
                const unsigned char* r = reference[0].At(x, y);
                char text[112];
                snprintf(text, sizeof text, " (%d, %d) driver %06x reference %02x%02x%02x%s;", x, y, pixel, r[0], r[1],
                         r[2], shown ? " (missing nearby)" : "");
                first += text;
            }
        }
    EXPECT_EQ(differing, 0) << "of " << compared << " window pixels on the screen (largest channel difference "
                            << worst << "), first at window x, y:" << first;

    // Outside the window's visible part nothing changes.
    int outside = 0;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            const bool inside = x >= scene.x && x < scene.x + scene.width && y >= scene.y &&
                                y < scene.y + scene.height && !covered(x, y);
            if (!inside && screen.At(x, y) != before.At(x, y)) ++outside;
        }
    EXPECT_EQ(outside, 0) << "pixels outside the window's visible part changed";
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (int i = 0; i < static_cast<int>(std::size(scenes::Table)); ++i)
        for (Path p : {Path::Chip, Path::Software}) cases.emplace_back(i, p);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceComparison, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
