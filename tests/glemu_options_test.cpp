// The emulation's options and its display setting, read at creation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "glemu/glemu_frame.h"
#include "glemu_fake_device.h"
#include "platform/control.h"

namespace {

using namespace platform;
using fake_device::CallsTo;

// Creates contexts on a fake device with chosen registry contents, then checks the options held in
// GLemuState and the word passed to the device's buffer set-up. The fixture empties the device log
// and the registry before each test, and CreateOn runs one whole creation and deletion. The checks
// come after the deletion, so they rely on the options and the tint outliving the context. Values
// therefore carry from one creation to the next within a test, which some tests check and others
// must undo.
const char* const OptionsKey = "Software\\Orvane\\Fenwick";
const char* const DisplayKey = "Display\\Settings";

// The member pointer lets one loop read each option by its registry name.
struct OptionRow {
    const char* Name;
    uint32_t GLemuOptionValues::* Value;
    uint32_t Default;
};
// The row order fixes the order of the expected arrays below; a new row needs a new entry in the
// defaults array, as ExpectOptions reads one value per row.
const OptionRow Options[] = {
    {"UpscaleLighting", &GLemuOptionValues::UpscaleLighting, 0}, {"No Bilinear", &GLemuOptionValues::NoBilinear, 0},
    {"Mipmapping", &GLemuOptionValues::Mipmapping, 1},           {"TextureCache", &GLemuOptionValues::TextureCache, 1},
    {"AutoQarn", &GLemuOptionValues::AutoQarn, 0},               {"QarnDiskCache", &GLemuOptionValues::QarnDiskCache, 0},
};

class GLemuOptions : public ::testing::Test {
protected:
    void SetUp() override {
        fake_device::Reset();
        RegistryClear();
    }
    // Creates and deletes a context on a window of the size (full-screen when
    // it is the screen's).
    void CreateOn(int width, int height, bool fullScreen) {
        // The screen takes the window's size before the window exists, so that a window at 0, 0
        // covers it exactly.
        if (fullScreen) SetScreenSize(width, height);
        HWND window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, fullScreen ? 0 : 20, fullScreen ? 0 : 20,
                                      width, height, nullptr, nullptr, nullptr, nullptr);
        HDC dc = GetDC(window);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(GLemuCreateContext(dc), 1u);
        GLemuDeleteContext(1);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
    void ExpectOptions(const uint32_t* values, const char* when) {
        for (size_t i = 0; i < std::size(Options); ++i)
            EXPECT_EQ(GLemuState.Options.*Options[i].Value, values[i]) << Options[i].Name << " " << when;
    }
};

TEST_F(GLemuOptions, WithoutTheKeyEveryOptionKeepsItsDefaultAndNoKeyIsMade) {
    CreateOn(320, 240, false);
    const uint32_t defaults[] = {0, 0, 1, 1, 0, 0};
    ExpectOptions(defaults, "first");
    // Opening must still fail after a creation, which shows that reading the options does not
    // create the key.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, OptionsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegistryCreateKey(HKEY_LOCAL_MACHINE, OptionsKey);
    CreateOn(320, 240, false);
    ExpectOptions(defaults, "empty key");
    // Each key that the creations opened must have been closed again.
    EXPECT_EQ(RegistryOpenKeyCount(), 0);
}

TEST_F(GLemuOptions, OnlyDwordValuesAreTakenAndTheyStayWhenTheyVanish) {
    // Each option set to a value no default has, as a DWORD.
    uint32_t set[std::size(Options)];
    for (size_t i = 0; i < std::size(Options); ++i) {
        // Gives 40 to 45 in row order, so Mipmapping gets 42; a default of 0 or 1 cannot pass for
        // a value that was read.
        set[i] = 40 + uint32_t(i);
        RegistrySetDword(HKEY_LOCAL_MACHINE, OptionsKey, Options[i].Name, set[i]);
    }
    CreateOn(320, 240, false);
    ExpectOptions(set, "set");

    // Gone from the key: each keeps what the last creation read.
    RegistryClear();
    RegistryCreateKey(HKEY_LOCAL_MACHINE, OptionsKey);
    CreateOn(320, 240, false);
    ExpectOptions(set, "vanished");

    // Strings and binary data are ignored, whatever they hold.
    const uint32_t word = 9;
    for (const OptionRow& row : Options) {
        RegistrySetString(HKEY_LOCAL_MACHINE, OptionsKey, row.Name, "0");
        RegistrySetBinary(HKEY_LOCAL_MACHINE, OptionsKey, std::string(row.Name), REG_BINARY, &word, 4);
    }
    CreateOn(320, 240, false);
    // Still 40 to 45, read two creations earlier.
    ExpectOptions(set, "other types");
}

TEST_F(GLemuOptions, NoBilinearStartsEveryTextureWithNearestFiltering) {
    RegistrySetDword(HKEY_LOCAL_MACHINE, OptionsKey, "No Bilinear", 1);
    CreateOn(320, 240, false);
    for (uint32_t h : {0u, 1u, 599u}) EXPECT_EQ(GLemuState.TexStates[h].Filter, 0u) << h;
    // Zero is written instead of removing the value, because a missing value would keep the 1 read
    // before.
    RegistrySetDword(HKEY_LOCAL_MACHINE, OptionsKey, "No Bilinear", 0);
    CreateOn(320, 240, false);
    for (uint32_t h : {0u, 1u, 599u}) EXPECT_EQ(GLemuState.TexStates[h].Filter, 1u) << h;
}

// Data and Size go to the registry as raw bytes under Type, so a case can leave out the terminator
// or add bytes after it.
struct SettingCase {
    const char* Name;
    uint32_t Type;
    const char* Data;
    uint32_t Size;  // 0: no value at all
    bool Tint;
    bool Triple;
};

TEST_F(GLemuOptions, TheDisplaySettingOffTurnsTheTintOnAndAnyOtherTextTurnsTripleBufferingOff) {
    // There are three outcomes. OFF in either case, ended by a null or by the data's end, gives
    // the tint and three buffers. Other text that can be read gives neither. A value that is
    // missing, of another type or too long changes nothing, so three buffers stay: 10 bytes are
    // still read, 16 are not.
    const SettingCase cases[] = {
        {"OFF", REG_SZ, "OFF", 4, true, true},
        {"off", REG_SZ, "off", 4, true, true},
        {"Off", REG_SZ, "Off", 4, true, true},
        {"unterminated OFF", REG_SZ, "OFF", 3, true, true},
        {"OFF then bytes past the end", REG_SZ, "OFF\0junk", 9, true, true},
        {"ON", REG_SZ, "ON", 3, false, false},
        {"OFFX", REG_SZ, "OFFX", 5, false, false},
        {"empty", REG_SZ, "", 1, false, false},
        {"ten letters, no end", REG_SZ, "OFFOFFOFFO", 10, false, false},
        {"too long to read", REG_SZ, "OFF OFF OFF OFF", 16, false, true},
        {"binary OFF", REG_BINARY, "OFF", 4, false, true},
        {"dword", REG_DWORD, "OFF", 4, false, true},
        {"missing", REG_SZ, "", 0, false, true},
    };
    for (const SettingCase& c : cases) {
        RegistryClear();
        fake_device::Reset();
        // Cleared by hand, or a case expecting no tint could see the 1 left by the case before it.
        GLemuState.TintEnabled = 0;
        if (c.Size) RegistrySetBinary(HKEY_CURRENT_CONFIG, DisplayKey, "WV", c.Type, c.Data, c.Size);
        CreateOn(640, 480, true);
        EXPECT_EQ(GLemuState.TintEnabled, c.Tint ? 1u : 0u) << c.Name;
        ASSERT_EQ(CallsTo(7).size(), 1u) << c.Name;
        // The set-up word is 23 with three buffers and 19 without.
        EXPECT_EQ(CallsTo(7)[0].A, c.Triple ? 23u : 19u) << c.Name;
    }
}

TEST_F(GLemuOptions, TheDisplaySettingIsNotReadInAWindowOrWhenThreeBuffersDoNotFit) {
    // OFF would turn the tint on if it were read, so a tint of 0 shows that it was not.
    RegistrySetString(HKEY_CURRENT_CONFIG, DisplayKey, "WV", "OFF");
    CreateOn(1024, 768, true);  // 11,010,048 bytes for three buffers and depth
    EXPECT_EQ(GLemuState.TintEnabled, 0u);
    EXPECT_EQ(CallsTo(7).back().A, 19u);
    // This size gets three buffers when full-screen, so here only the window can be the reason for
    // 19.
    CreateOn(640, 480, false);
    EXPECT_EQ(GLemuState.TintEnabled, 0u);
    EXPECT_EQ(CallsTo(7).back().A, 19u);
}

}  // namespace
