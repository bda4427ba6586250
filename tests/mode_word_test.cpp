// The mode word built from the display settings in the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/thread_state.h"
#include "platform/control.h"

namespace {

// Checks how registry strings under one key turn into bits of the mode word. BuildWith empties the
// registry, writes the given values, sets the processor's feature bits and calls ReadModeWord. The
// expected words derive from 0xE0000121, the result with nothing set: VO ON adds bit 2 and gives
// 0xE0000125. Two more tests cover data whose length or missing zero spoils the match, and a key
// that does not exist.
const char* const SettingsKey = "Display\\Settings";
const uint32_t CpuidBit14 = 1u << 14;

struct Value {
    std::string Name, Data;
};

struct ModeWordCase {
    const char* Label;
    std::vector<Value> Values;
    uint32_t Edx;
    // The whole word, so a case also fails when a setting disturbs a bit that is not its own.
    uint32_t Expected;
};

// The clear comes first because the registry keeps its contents between calls, and one case's
// values would leak into the next.
uint32_t BuildWith(const std::vector<Value>& values, uint32_t edx) {
    platform::RegistryClear();
    platform::RegistryCreateKey(HKEY_CURRENT_CONFIG, SettingsKey);
    for (const Value& v : values) platform::RegistrySetString(HKEY_CURRENT_CONFIG, SettingsKey, v.Name, v.Data);
    platform::SetCpuidEdx(edx);
    return ReadModeWord();
}

TEST(ModeWord, EachSettingChangesItsBit) {
    const ModeWordCase cases[] = {
        {"nothing set", {}, 0, 0xE0000121},
        {"VO ON", {{"VO", "ON"}}, 0, 0xE0000125},
        {"WV OFF", {{"WV", "OFF"}}, 0, 0xE0000120},
        {"AA ON", {{"AA", "ON"}}, 0, 0xE0000123},
        {"NK ON", {{"NK", "ON"}}, 0, 0xE0002121},
        {"NC ON", {{"NC", "ON"}}, 0, 0xE0000131},
        {"AM OFF", {{"AM", "OFF"}}, 0, 0xE0000101},
        {"AT ON", {{"AT", "ON"}}, 0, 0xE0000161},
        {"AC ON", {{"AC", "ON"}}, 0, 0xE00001A1},
        {"OS OFF", {{"OS", "OFF"}}, 0, 0xE0000021},
        {"WE ON", {{"WE", "ON"}}, 0, 0xE0000521},
        {"WF ON", {{"WF", "ON"}}, 0, 0xE0004121},
        {"ZC ON", {{"ZC", "ON"}}, 0, 0xE0000921},
        {"Shadow OFF", {{"Shadow", "OFF"}}, 0, 0x60000121},
        {"AGP 1X", {{"AGP", "1X"}}, 0, 0xC0000121},
        {"VO ON then WV OFF", {{"VO", "ON"}, {"WV", "OFF"}}, 0, 0xE0000124},
        {"ICDMode without the processor bit", {{"ICDMode", "1"}}, 0, 0xE0000121},
        {"ICDMode with the processor bit", {{"ICDMode", "1"}}, CpuidBit14, 0xF0000121},
        {"ICDMode keeps the other rows", {{"AGP", "1X"}, {"VO", "ON"}, {"ICDMode", "1"}}, CpuidBit14 | (1u << 23),
         0xD0000125},
        {"MMX bit alone is not enough", {{"ICDMode", "1"}}, 1u << 23, 0xE0000121},
        {"lower case", {{"VO", "on"}, {"Shadow", "off"}}, 0, 0xE0000121},
        {"mixed case", {{"VO", "On"}, {"AGP", "1x"}}, 0, 0xE0000121},
        {"trailing blank", {{"VO", "ON "}, {"WV", "OFF "}}, 0, 0xE0000121},
        {"other letters", {{"VO", "YES"}, {"ICDMode", "2"}}, CpuidBit14, 0xE0000121},
        {"eleven bytes with the zero", {{"VO", "ONONONONON"}}, 0, 0xE0000121},
    };
    for (const ModeWordCase& c : cases) EXPECT_EQ(BuildWith(c.Values, c.Edx), c.Expected) << c.Label;
}

TEST(ModeWord, OnlyTheReturnedBytesCount) {
    platform::RegistryClear();
    platform::RegistryCreateKey(HKEY_CURRENT_CONFIG, SettingsKey);
    // "ON" without its terminating zero, after a value that left "ON\0" behind.
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, SettingsKey, "WV", "ON");
    platform::RegistrySetBinary(HKEY_CURRENT_CONFIG, SettingsKey, "AA", REG_SZ, "ON", 2);
    // Ten bytes that begin with "ON" and its zero.
    platform::RegistrySetBinary(HKEY_CURRENT_CONFIG, SettingsKey, "NK", REG_SZ, "ON\0xxxxxx\0", 10);
    // Eleven bytes of data do not fit the ten-byte buffer.
    platform::RegistrySetBinary(HKEY_CURRENT_CONFIG, SettingsKey, "VO", REG_SZ, "ON\0\0\0\0\0\0\0\0\0", 11);
    platform::SetCpuidEdx(0);
    // WV ON matches the initial state of bit 0, and none of the other three counts as ON, so bits
    // 1, 2 and 13 stay clear.
    EXPECT_EQ(ReadModeWord(), 0xE0000121u);
    // The key must be closed again on the way out.
    EXPECT_EQ(platform::RegistryOpenKeyCount(), 0);
}

TEST(ModeWord, MissingKeyGivesTheInitialWord) {
    platform::RegistryClear();
    // VO sits in the parent key; were it read from there, the word would be 0xE0000125.
    platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display", "VO", "ON");
    EXPECT_EQ(ReadModeWord(), 0xE0000121u);
}

}  // namespace
