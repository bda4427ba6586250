/*
 * Carries a context's requests to the display driver through ExtEscape and to the chip's virtual
 * device through DeviceIoControl. An escape sends a zeroed word record and counts as done only on
 * a positive result, since zero means unsupported and negative an error. Attach and the status
 * shadow query store their answers in gc->Hw only after the checks pass.
 */
#include "chip/display_driver.h"

#include <cstring>

namespace {

enum : uint32_t {
    EscapeGetAperture = 100,
    EscapeAttach = 102,
    EscapeDetach = 107,
    EscapeStatusShadow = 108,
    VxdControlCode = 11,
    MaxShadowFifoCapacity = 0x1FFFF,
};

// An escape record: the sub-function in the first word, zeros after it.
struct EscapeRecord {
    // 44 bytes, the longest input any escape here passes.
    uint32_t Words[11];
    explicit EscapeRecord(uint32_t subFunction) {
        memset(Words, 0, sizeof Words);
        Words[0] = subFunction;
    }
    LPCSTR Bytes() const { return reinterpret_cast<LPCSTR>(Words); }
};

HDC RecordDC(GLContext* gc) { return gc->Services.GetRecordDC(gc->Services.WglRecord); }

}  // namespace

uint8_t* GetApertureAddress(GLContext* gc) {
    EscapeRecord in(EscapeGetAperture);
    uint32_t address = 0;
    if (ExtEscape(RecordDC(gc), ChipEscape, 44, in.Bytes(), 4, reinterpret_cast<LPSTR>(&address)) <= 0) return nullptr;
    return reinterpret_cast<uint8_t*>(address);
}

bool AttachDisplayDriver(const ContextServices* services, GLContext* gc) {
    EscapeRecord in(EscapeAttach);
    // Word 9 fills bytes 36 to 39, so the input length of 40 just covers it.
    in.Words[9] = reinterpret_cast<uint32_t>(services->GetRecordWindow(services->WglRecord));
    uint32_t out[3] = {0, 0, 0};
    HDC dc = services->GetRecordDC(services->WglRecord);
    if (ExtEscape(dc, ChipEscape, 40, in.Bytes(), sizeof out, reinterpret_cast<LPSTR>(out)) <= 0 || out[0] == 0)
        return false;
    gc->Hw.SharedRecord = reinterpret_cast<SharedHwRecord*>(out[0]);
    gc->Hw.OwnProcessId = GetCurrentProcessId();
    return true;
}

// Uses the screen DC, so it needs nothing from the context's window record.
void DetachDisplayDriver(GLContext*) {
    EscapeRecord in(EscapeDetach);
    HDC screen = GetDC(nullptr);
    ExtEscape(screen, ChipEscape, 36, in.Bytes(), 0, nullptr);
    ReleaseDC(nullptr, screen);
}

bool GetStatusShadow(GLContext* gc) {
    EscapeRecord in(EscapeStatusShadow);
    // The display driver fills four words; the call says so, so nothing
    // beyond the buffer can be written.
    uint32_t out[4] = {0, 0, 0, 0};
    if (ExtEscape(RecordDC(gc), ChipEscape, 44, in.Bytes(), sizeof out, reinterpret_cast<LPSTR>(out)) <= 0)
        return false;
    // The capacity must fit the 17-bit FIFO field: 0x1FFFF passes, 0x20000 fails.
    if (out[0] == 0 || out[3] < 1 || out[3] > MaxShadowFifoCapacity) return false;
    gc->Hw.StatusShadowAddress = out[0];
    gc->Hw.ShadowFifoCapacity = out[3];
    return true;
}

HANDLE OpenChipVxd() {
    // With this flag Windows 9x unloads a dynamically loaded VxD once its last handle closes.
    // Failure gives INVALID_HANDLE_VALUE, not null.
    return CreateFileA("\\\\.\\Tamlin.VXD", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

uint32_t VxdRequest(GLContext* gc, uint32_t linearAddress) {
    HANDLE handle = gc->Hw.VxdHandle;
    // Null is what DestroyContextHw leaves after closing.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return VxdFailed;
    uint32_t chipAddress = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(handle, VxdControlCode, &linearAddress, 4, &chipAddress, 4, &returned, nullptr))
        return VxdFailed;
    return chipAddress;
}

void CloseChipVxd(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
}
