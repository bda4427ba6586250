// A recording stand-in for the Coravel device, for tests of the emulation's
// frame and state: every operation logs its slot and argument words and
// returns what the test set for its slot (1 unless failed on purpose).
// Defines crvOpen: include it in one source per program.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "glemu/glemu_state.h"

struct DeviceCall {
    uint32_t Slot;
    uintptr_t A, B, C, D, E;
};

namespace fake_device {

typedef uint32_t (*Op)(void*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

struct State {
    std::vector<DeviceCall> Log;
    std::array<uint32_t, 64> Result{};
    std::array<Op, 64> Ops{};
    int OpenResult = 0;
    int Opens = 0;
    // The ramp the display shows and the ramps loaded, for the gamma cases.
    uint32_t DisplayRamp[256] = {};
    std::vector<std::vector<uint32_t>> LoadedRamps;
    struct {
        const Op* Table;
    } Device;
};

inline State& The() {
    static State state;
    return state;
}

struct GammaRequest {
    const uint32_t* Load;
    uint32_t* Fill;
    float Red, Green, Blue;
};

template <uint32_t Slot>
uint32_t Record(void*, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) {
    State& s = The();
    s.Log.push_back({Slot, a, b, c, d, e});
    if (Slot == 42 && s.Result[Slot]) {
        auto* request = reinterpret_cast<GammaRequest*>(a);
        if (request->Load) {
            s.LoadedRamps.emplace_back(request->Load, request->Load + 256);
            std::memcpy(s.DisplayRamp, request->Load, sizeof s.DisplayRamp);
        }
        if (request->Fill) std::memcpy(request->Fill, s.DisplayRamp, sizeof s.DisplayRamp);
    }
    return s.Result[Slot];
}

template <uint32_t... Slots>
void FillOps(std::integer_sequence<uint32_t, Slots...>) {
    ((The().Ops[Slots] = &Record<Slots>), ...);
}

inline void Reset() {
    State& s = The();
    s.Log.clear();
    s.Result.fill(1);
    FillOps(std::make_integer_sequence<uint32_t, 64>{});
    s.Device.Table = s.Ops.data();
}

// The calls of one slot, in order.
inline std::vector<DeviceCall> CallsTo(uint32_t slot) {
    std::vector<DeviceCall> calls;
    for (const DeviceCall& call : The().Log)
        if (call.Slot == slot) calls.push_back(call);
    return calls;
}

// The last value sent for a device state, or -1 when none was.
inline int64_t StateValue(uint32_t number) {
    int64_t value = -1;
    for (const DeviceCall& call : The().Log)
        if (call.Slot == 33 && call.A == number) value = static_cast<int64_t>(call.B);
    return value;
}

}  // namespace fake_device

extern "C" int crvOpen(int, CoravelDevice** device) {
    fake_device::State& s = fake_device::The();
    ++s.Opens;
    s.Log.push_back({1000, 0, 0, 0, 0, 0});
    if (s.OpenResult != 0) return s.OpenResult;
    *device = reinterpret_cast<CoravelDevice*>(&s.Device);
    return 0;
}
