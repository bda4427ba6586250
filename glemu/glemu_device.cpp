#include "glemu/glemu_device.h"

// A program that links a device of its own (a test's recording device)
// provides crvOpen itself; otherwise it comes from the device library.
extern "C" __attribute__((weak)) int32_t CORAVEL_CALL crvOpen(int32_t zero, CoravelDevice** device);

namespace {

CoravelOpenProc FindDeviceOpen() {
    if (crvOpen) return &crvOpen;
    static HMODULE library = nullptr;
    if (!library) library = LoadLibraryA(CORAVEL_LIBRARY_NAME);
    return library ? reinterpret_cast<CoravelOpenProc>(GetProcAddress(library, CORAVEL_OPEN_NAME)) : nullptr;
}

}  // namespace

CoravelDevice* GLemuOpenDevice() {
    CoravelOpenProc open = FindDeviceOpen();
    CoravelDevice* device = nullptr;
    if (!open || open(0, &device) != 0) return nullptr;
    return device;
}

void CoravelReportError() { GLemuDeviceCall<&CoravelOps::ReportError>(); }

void CoravelFlip() { GLemuDeviceCallReported<&CoravelOps::Flip>(); }
