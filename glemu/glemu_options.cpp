/*
 * Two independent readers copy registry values into the process-wide state. One walks a table that
 * pairs value names with members of the option block, the other maps a single text to one of two
 * flags. Each leaves the state alone when its key cannot be opened.
 */
#include "glemu/glemu_options.h"

#include <cstddef>

#include "glemu/glemu_state.h"

namespace {

struct OptionRow {
    const char* Name;
    uint32_t GLemuOptionValues::* Value;
};

// In the order they are queried.
const OptionRow OptionRows[] = {
    {"UpscaleLighting", &GLemuOptionValues::UpscaleLighting},
    {"No Bilinear", &GLemuOptionValues::NoBilinear},
    {"Mipmapping", &GLemuOptionValues::Mipmapping},
    {"TextureCache", &GLemuOptionValues::TextureCache},
    {"AutoQarn", &GLemuOptionValues::AutoQarn},
    {"QarnDiskCache", &GLemuOptionValues::QarnDiskCache},
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a && LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
    }
    // Reached at the first difference or at the end of a, so a mere prefix fails: "OFF" against
    // "OFFS" compares a terminator with 's'.
    return LowerAscii(*a) == LowerAscii(*b);
}

}  // namespace

void GLemuReadOptions() {
    // Opened, never created: reading leaves the registry as it was.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Fenwick", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (const OptionRow& row : OptionRows) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof(value);
        // size goes in as 4 and comes back as the stored length; a text or an 8-byte value fails
        // the test and the option stays as it was.
        if (RegQueryValueExA(key, row.Name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(value))
            GLemuState.Options.*row.Value = value;
    }
    RegCloseKey(key);
}

void GLemuReadDisplaySetting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_CONFIG, "Display\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // One byte more than the query may fill, so the text always ends.
    char text[11] = {};
    DWORD type = 0;
    DWORD size = 10;
    if (RegQueryValueExA(key, "WV", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // Registry text may be stored without a terminator; index 10 is still inside text.
        text[size <= 10 ? size : 10] = '\0';
        if (EqualIgnoringCase(text, "OFF"))
            GLemuState.TintEnabled = 1;
        else
            GLemuState.TripleBuffer = 0;
    }
    RegCloseKey(key);
}
