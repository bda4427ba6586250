#include "glemu/glemu_device.h"

// The device library's entry; until it is present every open fails.
extern "C" __attribute__((weak)) int crvOpen(int reserved, CoravelDevice** device);

namespace {

// Every operation is caller-cleans, takes the device first and returns
// nonzero on success. Unused trailing words are harmless to a cdecl callee.
typedef uint32_t (*DeviceOp)(CoravelDevice*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

DeviceOp OpAt(CoravelDevice* device, uint32_t slot) {
    DeviceOp const* table = *reinterpret_cast<DeviceOp* const*>(device);
    return table ? table[slot] : nullptr;
}

}  // namespace

uint32_t GLemuDeviceCall(GLemuDeviceSlot slot, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) {
    CoravelDevice* device = GLemuState.Device;
    if (!device) return 0;
    DeviceOp op = OpAt(device, slot);
    return op ? op(device, a, b, c, d, e) : 0;
}

uint32_t GLemuDeviceCallReported(GLemuDeviceSlot slot, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                 uintptr_t e) {
    uint32_t result = GLemuDeviceCall(slot, a, b, c, d, e);
    if (result == 0) CoravelReportError();
    return result;
}

void CoravelReportError() { GLemuDeviceCall(DeviceReportError); }

void CoravelFlip() { GLemuDeviceCallReported(DeviceFlip); }

bool crvOpenPresent() { return crvOpen != nullptr; }

int CallCrvOpen(CoravelDevice** device) { return crvOpen(0, device); }
