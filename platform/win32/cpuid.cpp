// The processor identification instruction, leaf 1.
//
// Where this differs from the real instruction: the EDX word can be replaced
// through the control, so tests choose the feature bits the driver sees.
// EAX, EBX and ECX always come from the processor. A processor without leaf
// 1 answers zeros.

#include "platform/control.h"
#include "platform/win32/win32.h"

#include <cpuid.h>

#include <mutex>

namespace {

struct CpuidOverride {
    std::mutex lock;
    bool active = false;
    uint32_t edx = 0;
};

CpuidOverride& Override() {
    static CpuidOverride* state = new CpuidOverride;
    return *state;
}

}  // namespace

PLATFORM_API void WINAPI CpuidLeaf1(DWORD regs[4]) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) eax = ebx = ecx = edx = 0;
    CpuidOverride& state = Override();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.active) edx = state.edx;
    }
    regs[0] = eax;
    regs[1] = ebx;
    regs[2] = ecx;
    regs[3] = edx;
}

namespace platform {

void SetCpuidEdx(uint32_t edx) {
    CpuidOverride& state = Override();
    std::lock_guard<std::mutex> guard(state.lock);
    state.active = true;
    state.edx = edx;
}

void ClearCpuidEdx() {
    CpuidOverride& state = Override();
    std::lock_guard<std::mutex> guard(state.lock);
    state.active = false;
}

}  // namespace platform
