// The chip's virtual device driver: CreateFileA("\\.\Tamlin.VXD"),
// DeviceIoControl and CloseHandle, through the kernel's handle table.
//
// Control code 11 takes 4 input bytes, the linear address of a block of AGP
// memory, and answers in 4 output bytes the address the chip sees it at
// (HelvarAgpBusBase + its offset into AGP memory); *returned = 4.
//
// Where this differs from Windows:
// - CreateFileA opens this device alone (its name in any letter case) and
//   ignores access, sharing, disposition and flags; any other name fails
//   with INVALID_HANDLE_VALUE. SetLastError is not modelled.
// - DeviceIoControl fails (FALSE) for another control code, input other
//   than 4 bytes, output under 4 bytes, a missing buffer, an address outside
//   AGP memory, a handle that is not the device's, or an overlapped record.
// - Opens, requests and closes are logged; a close is logged when the last
//   reference to the handle's object goes, which is at CloseHandle unless a
//   request is running on another thread.

#include "platform/control.h"
#include "platform/display/display_internal.h"
#include "platform/helvar/helvar_model.h"
#include "platform/internal.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>

using namespace platform::detail;

namespace {

constexpr DWORD AgpAddressCode = 11;

struct VxdState {
    std::mutex lock;
    std::vector<platform::VxdCall> log;
    bool failOpen = false;
    bool failRequests = false;
};

VxdState& Vxd() {
    static VxdState* state = new VxdState;
    return *state;
}

void Log(const platform::VxdCall& call) {
    VxdState& v = Vxd();
    std::lock_guard<std::mutex> guard(v.lock);
    v.log.push_back(call);
}

struct DeviceObject final : KernelObject {
    DeviceObject() : KernelObject(HandleKind::Device) {}
    ~DeviceObject() override { Log({platform::VxdCall::Close, handle, "", 0, 0, 0, 0, TRUE}); }
    DWORD Wait(DWORD) override { return WAIT_FAILED; }
    HANDLE handle = nullptr;
};

bool ChipSeesAgp(uint32_t linear, uint32_t* chip) {
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(AgpMemory()));
    if (linear < base || linear - base >= HelvarAgpBytes) return false;
    *chip = HelvarAgpBusBase + (linear - base);
    return true;
}

}  // namespace

PLATFORM_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile) {
    (void)access;
    (void)share;
    (void)security;
    (void)disposition;
    (void)templateFile;
    platform::VxdCall call{platform::VxdCall::Open, INVALID_HANDLE_VALUE, name ? name : "", flags, 0, 0, 0, FALSE};
    bool fail;
    {
        VxdState& v = Vxd();
        std::lock_guard<std::mutex> guard(v.lock);
        fail = v.failOpen;
    }
    if (name && strcasecmp(name, "\\\\.\\Tamlin.VXD") == 0 && !fail) {
        auto device = std::make_shared<DeviceObject>();
        DeviceObject* raw = device.get();
        call.handle = raw->handle = InsertHandle(std::move(device));
        call.result = TRUE;
    }
    Log(call);
    return call.handle;
}

PLATFORM_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                         DWORD outBytes, LPDWORD returned, LPOVERLAPPED overlapped) {
    platform::VxdCall call{platform::VxdCall::Request, device, "", 0, code, 0, 0, FALSE};
    auto object = LookupHandleAs<DeviceObject>(device, HandleKind::Device);
    if (in && inBytes >= 4) std::memcpy(&call.input, in, 4);
    bool fail;
    {
        VxdState& v = Vxd();
        std::lock_guard<std::mutex> guard(v.lock);
        fail = v.failRequests;
    }
    uint32_t chip = 0;
    if (object && !fail && !overlapped && code == AgpAddressCode && in && inBytes == 4 && out && outBytes >= 4 &&
        ChipSeesAgp(call.input, &chip)) {
        std::memcpy(out, &chip, 4);
        if (returned) *returned = 4;
        call.output = chip;
        call.result = TRUE;
    }
    Log(call);
    return call.result;
}

namespace platform {

std::vector<VxdCall> VxdLog() {
    VxdState& v = Vxd();
    std::lock_guard<std::mutex> guard(v.lock);
    return v.log;
}

void ClearVxdLog() {
    VxdState& v = Vxd();
    std::lock_guard<std::mutex> guard(v.lock);
    v.log.clear();
}

void FailVxdOpen(bool fail) {
    VxdState& v = Vxd();
    std::lock_guard<std::mutex> guard(v.lock);
    v.failOpen = fail;
}

void FailVxdRequests(bool fail) {
    VxdState& v = Vxd();
    std::lock_guard<std::mutex> guard(v.lock);
    v.failRequests = fail;
}

int OpenVxdHandles() { return CountHandles(HandleKind::Device); }

}  // namespace platform
