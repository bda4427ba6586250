// Guarded calls into the Coravel device: with no open device (before a
// creation, after a deletion, after a failed open) each does nothing and
// reports failure.
#pragma once

#include <cstdint>

#include "glemu/glemu_state.h"

// Operation slots of the device's table.
enum GLemuDeviceSlot : uint32_t {
    DeviceClose = 0,
    DeviceReportError = 1,
    DeviceOpenWindowed = 2,
    DeviceOpenFullScreen = 5,
    DeviceCreateBuffers = 7,
    DeviceConfigureBuffers = 8,
    DeviceFlip = 9,
    DeviceClear = 11,
    DeviceBeginScene = 27,
    DeviceEndScene = 28,
    DeviceSetState = 33,
    DeviceSetGamma = 42,
};

// Runs the operation in `slot` with the device and up to five words; 0 when
// no device is open or the operation failed.
uint32_t GLemuDeviceCall(GLemuDeviceSlot slot, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0,
                         uintptr_t e = 0);
// As GLemuDeviceCall, passing a failure to the device's error report.
uint32_t GLemuDeviceCallReported(GLemuDeviceSlot slot, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0,
                                 uintptr_t d = 0, uintptr_t e = 0);

inline void GLemuSetState(uint32_t number, uint32_t value) { GLemuDeviceCall(DeviceSetState, number, value); }
inline void GLemuBeginScene() { GLemuDeviceCall(DeviceBeginScene); }
inline void GLemuEndScene() { GLemuDeviceCall(DeviceEndScene); }

void CoravelClose();
void CoravelReportError();
void CoravelFlip();

// The device library's open, when the library is present.
bool crvOpenPresent();
int CallCrvOpen(CoravelDevice** device);

// Opens the device on the window recorded at creation; 1 on success. A
// failure leaves no device open.
uint32_t GLemuOpenHardware();
