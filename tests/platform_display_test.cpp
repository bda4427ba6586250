// The simulated display: GDI's drawing and the primary surface meet in one
// screen image in video memory, read back as RGB; mode changes.

#include "platform/control.h"
#include "platform/helvar/helvar_model.h"
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One colour depth, the channel masks it must report, and one orange pixel seen two ways: as raw
// bytes in video memory and as 0xRRGGBB from ReadScreen.
struct ModeCase {
    int bits;
    uint32_t red, green, blue;
    uint32_t stored;  // the pixel as the mode stores RGB(255, 128, 0)
    uint32_t readBack;
};

TEST(Display, ScreenFillsAreStoredInTheModesFormatAndReadBackAsRgb) {
    // At 16 bits green 128 keeps its top six bits, 32, stored as 0x0400 beside red's 0xF800, which
    // makes 0xFC00. Read back it is 32 * 4 + 32 / 16 = 130, the 0x82 in 0xFF8200.
    const ModeCase cases[] = {
        // Each channel keeps its top bits; reading repeats them downwards.
        {16, 0xF800, 0x07E0, 0x001F, 0xFC00, 0xFF8200},
        {32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF8000, 0xFF8000},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF8000, 0xFF8000},
        {8, 0, 0, 0, 0xF0, 0xFF9200},  // 3:3:2
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_TRUE(platform::SetDisplayMode(640, 480, c.bits));
        const platform::DisplayMode mode = platform::CurrentDisplayMode();
        EXPECT_EQ(mode.bits, c.bits);
        EXPECT_EQ(mode.red, c.red);
        EXPECT_EQ(mode.green, c.green);
        EXPECT_EQ(mode.blue, c.blue);

        HDC screen = GetDC(nullptr);
        HBRUSH brush = CreateSolidBrush(RGB(255, 128, 0));
        // Right and bottom are exclusive, so the fill covers columns 10 to 29 and rows 20 to 39;
        // the four probes below sit just inside and just outside those edges.
        RECT r{10, 20, 30, 40};
        ASSERT_TRUE(FillRect(screen, &r, brush));
        DeleteObject(brush);
        ReleaseDC(nullptr, screen);

        // Rows of 8,192 bytes from the start of video memory.
        uint32_t stored = 0;
        // A pixel takes (bits + 7) / 8 bytes, so at 16 bits this reads two bytes at 20 * 8192 + 20
        // = 163860. The rest of stored stays zero from its initialiser.
        std::memcpy(&stored, platform::ChipApertureBase() + 20 * HelvarRowBytes + 10 * ((c.bits + 7) / 8),
                    (c.bits + 7) / 8);
        EXPECT_EQ(stored, c.stored);
        const platform::ScreenImage image = platform::ReadScreen();
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 480);
        EXPECT_EQ(image.At(10, 20), c.readBack);
        EXPECT_EQ(image.At(29, 39), c.readBack);
        EXPECT_EQ(image.At(30, 39), 0u);
        EXPECT_EQ(image.At(9, 20), 0u);
    }
    // The tests below count on 1024x768 at 16 bits, so the mode is put back here.
    ASSERT_TRUE(platform::SetDisplayMode(1024, 768, 16));
}

// Kept at namespace scope because a window procedure has no argument through which a test could
// hand it a list.
std::vector<std::pair<WPARAM, LPARAM>> changes;

LRESULT WINAPI Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DISPLAYCHANGE) changes.emplace_back(wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(Display, ModeChangeClearsTheScreenAndTellsTopLevelWindows) {
    HWND window = CreateWindowExA(0, "Test", "", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongA(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(&Record)));
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, 1024, 768};
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(platform::ReadScreen().At(1000, 700), 0xFFFFFFu);

    // The current mode again: nothing happens.
    ASSERT_TRUE(platform::SetDisplayMode(1024, 768, 16));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(platform::ReadScreen().At(1000, 700), 0xFFFFFFu);

    ASSERT_TRUE(platform::SetDisplayMode(1280, 1024, 32));
    ASSERT_EQ(changes.size(), 1u);
    // WM_DISPLAYCHANGE carries the depth in wParam and packs the width into the low word of
    // lParam, the height into the high word.
    EXPECT_EQ(changes[0].first, 32u);
    EXPECT_EQ(LOWORD(changes[0].second), 1280);
    EXPECT_EQ(HIWORD(changes[0].second), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    const platform::ScreenImage image = platform::ReadScreen();
    // This pixel was white before the change, so zero here shows that the old contents were
    // dropped.
    EXPECT_EQ(image.At(1000, 700), 0u);
    EXPECT_EQ(image.At(1279, 1023), 0u);

    // One rule is broken per entry: 12 bits is no supported depth, 2049 pixels of 4 bytes need
    // 8196 bytes and 4097 of 2 bytes need 8194, both more than the 8192 of a row.
    struct {
        int width, height, bits;
    } refused[] = {{640, 480, 12}, {0, 480, 16}, {640, 0, 16}, {2049, 480, 32}, {640, 1025, 16}, {4097, 100, 16}};
    for (const auto& m : refused) {
        SCOPED_TRACE(testing::Message() << m.width << "x" << m.height << "x" << m.bits);
        EXPECT_FALSE(platform::SetDisplayMode(m.width, m.height, m.bits));
    }
    // A refused mode leaves the current one in place and sends no message.
    EXPECT_EQ(platform::CurrentDisplayMode().width, 1280);
    EXPECT_EQ(changes.size(), 1u);
    ASSERT_TRUE(platform::SetDisplayMode(1024, 768, 16));
    DestroyWindow(window);
}

TEST(Display, ScreenImageFileIsAPortablePixmap) {
    HDC screen = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{0, 0, 1, 1};
    FillRect(screen, &r, brush);
    DeleteObject(brush);
    ReleaseDC(nullptr, screen);

    char path[] = "/tmp/screen-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(platform::WriteScreenImage(path));
    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // The header is 16 bytes, so the buffer has 16 to spare and a file with extra bytes at its end
    // fails the length check.
    std::vector<unsigned char> bytes(32 + 1024 * 768 * 3);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::remove(path);
    const std::string header = "P6\n1024 768\n255\n";
    ASSERT_EQ(read, header.size() + 1024 * 768 * 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
    // Samples run red, green, blue from the top left pixel: offset 2 is its blue, offset 5 the
    // blue of its unfilled neighbour.
    EXPECT_EQ(bytes[header.size()], 0);
    EXPECT_EQ(bytes[header.size() + 2], 255);
    EXPECT_EQ(bytes[header.size() + 5], 0);
}

}  // namespace
