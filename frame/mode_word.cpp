/*
 * Reads driver settings from the registry and the environment. ReadModeWord starts from a default
 * word and lets each table row set or clear bits when its registry value matches;
 * ReadErrorLogSetting returns a number, with the environment ahead of the registry.
 */
#include <cstdlib>
#include <cstring>

#include "frame/decimal_text.h"
#include "frame/thread_state.h"

namespace {

enum ModeEffect { SetBits, ClearBits, SetBitsWithCpuid };

struct ModeWordRow {
    const char* Value;
    const char* Match;
    ModeEffect Effect;
    uint32_t Bits;
};

// In query order; each row changes its bits only on an exact match.
const ModeWordRow ModeWordRows[] = {
    {"VO", "ON", SetBits, ModeWordLocalTextures},
    {"WV", "OFF", ClearBits, 0x1},
    {"AA", "ON", SetBits, 0x2},
    {"NK", "ON", SetBits, 0x2000},
    {"NC", "ON", SetBits, 0x10},
    {"AM", "OFF", ClearBits, 0x20},
    {"AT", "ON", SetBits, 0x40},
    {"AC", "ON", SetBits, 0x80},
    {"OS", "OFF", ClearBits, 0x100},
    {"WE", "ON", SetBits, 0x400},
    {"WF", "ON", SetBits, ModeWordWaitFifo},
    {"ZC", "ON", SetBits, 0x800},
    {"Shadow", "OFF", ClearBits, ModeWordShadowStatus},
    {"AGP", "1X", ClearBits, ModeWordAgp2x},
    {"ICDMode", "1", SetBitsWithCpuid, ModeWordGLemu},
};

const DWORD ModeValueBufferSize = 10;
// 1 << 14 is 0x4000, tested in regs[3], the EDX result of CPUID leaf 1.
const DWORD CpuidEdxGLemuBit = 1u << 14;

bool ProcessorAllowsGLemu() {
    DWORD regs[4] = {0, 0, 0, 0};
    CpuidLeaf1(regs);
    return (regs[3] & CpuidEdxGLemuBit) != 0;
}

}  // namespace

uint32_t ReadModeWord() {
    uint32_t word = ModeWordInitial;
    HKEY key = nullptr;
    // Without the key the default word is returned unchanged.
    if (RegOpenKeyExA(HKEY_CURRENT_CONFIG, "Display\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS) return word;
    for (const ModeWordRow& row : ModeWordRows) {
        // A fresh buffer each time, and only the returned bytes count, so a
        // short value cannot match on what an earlier query left behind.
        BYTE data[ModeValueBufferSize] = {};
        // RegQueryValueExA overwrites size with the length it returned, so it is reset for each
        // row. A value longer than 10 bytes makes the query fail, and its row is skipped.
        DWORD size = ModeValueBufferSize;
        if (RegQueryValueExA(key, row.Value, nullptr, nullptr, data, &size) != ERROR_SUCCESS) continue;
        // The closing zero is counted: "ON" needs exactly 3 bytes and "OFF" 4. The comparison is
        // case-sensitive, so "on" changes nothing.
        DWORD matchSize = static_cast<DWORD>(strlen(row.Match)) + 1;
        if (size != matchSize || memcmp(data, row.Match, matchSize) != 0) continue;
        switch (row.Effect) {
        case SetBits: word |= row.Bits; break;
        case ClearBits: word &= ~row.Bits; break;
        case SetBitsWithCpuid:
            if (ProcessorAllowsGLemu()) word |= row.Bits;
            break;
        }
    }
    RegCloseKey(key);
    return word;
}

namespace {

HKEY ErrorLogKey = nullptr;
bool ErrorLogKeyTried = false;

}  // namespace

int32_t ReadErrorLogSetting() {
    // The variable is looked up at each call, so a change made while running takes effect.
    if (const char* text = getenv("__GL_ERROR_LOG")) return ParseLeadingDecimal(text);
    if (!ErrorLogKeyTried) {
        // Set before the attempt, so a failed open is not repeated. A key that did open stays open
        // for later calls.
        ErrorLogKeyTried = true;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Marlowe\\OpenGL", 0, KEY_READ, &ErrorLogKey) != ERROR_SUCCESS)
            ErrorLogKey = nullptr;
    }
    if (!ErrorLogKey) return 0;
    int32_t level = 0;
    DWORD size = sizeof(level);
    if (RegQueryValueExA(ErrorLogKey, "ErrorLog", nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size) !=
        ERROR_SUCCESS)
        return 0;
    return level;
}
