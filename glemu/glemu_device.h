// Guarded calls into the Coravel device: with no open device (before a
// creation, after a deletion, after a failed open) each does nothing and
// reports failure.
#pragma once

#include <cstdint>

#include "glemu/coravel.h"
#include "glemu/glemu_state.h"

// Runs the operation `Op` of the open device with the arguments; 0 when no
// device is open or the operation failed.
template <auto Op, typename... Args>
int32_t GLemuDeviceCall(Args... args) {
    CoravelDevice* device = GLemuState.Device;
    if (!device || !device->ops) return 0;
    auto proc = device->ops->*Op;
    return proc ? proc(device, args...) : 0;
}

void CoravelReportError();

// As GLemuDeviceCall, passing a failure to the device's error report.
template <auto Op, typename... Args>
int32_t GLemuDeviceCallReported(Args... args) {
    const int32_t result = GLemuDeviceCall<Op>(args...);
    if (result == 0) CoravelReportError();
    return result;
}

inline void GLemuSetState(uint32_t number, uint32_t value) { GLemuDeviceCall<&CoravelOps::SetState>(number, value); }
inline void GLemuBeginScene() { GLemuDeviceCall<&CoravelOps::BeginScene>(); }
inline void GLemuEndScene() { GLemuDeviceCall<&CoravelOps::EndScene>(); }

void CoravelClose();
void CoravelFlip();

// The device from the device library's open, or null.
CoravelDevice* GLemuOpenDevice();

// Opens the device on the window recorded at creation; 1 on success. A
// failure leaves no device open.
uint32_t GLemuOpenHardware();
