// A recording stand-in for the Coravel device, for tests of the emulation's
// frame and state: every operation logs its slot and argument words and
// returns what the test set for its slot (1 unless failed on purpose).
// Defines crvOpen: include it in one source per program.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "glemu/glemu_state.h"

struct DeviceCall {
    uint32_t Slot;
    uintptr_t A, B, C, D, E;
};

namespace fake_device {

struct State {
    std::vector<DeviceCall> Log;
    std::array<int32_t, 64> Result{};
    CoravelOps Ops{};
    int OpenResult = 0;
    int Opens = 0;
    // The ramp the display shows and the ramps loaded, for the gamma cases.
    uint32_t DisplayRamp[256] = {};
    std::vector<std::vector<uint32_t>> LoadedRamps;
    CoravelDevice Device{};
};

inline State& The() {
    static State state;
    return state;
}

template <typename T>
uintptr_t Word(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uintptr_t>(value);
}

template <uint32_t Slot, typename... A>
int32_t Record(CoravelDevice*, A... args) {
    State& s = The();
    uintptr_t words[5] = {};
    uint32_t i = 0;
    ((i < 5 ? (void)(words[i++] = Word(args)) : (void)0), ...);
    s.Log.push_back({Slot, words[0], words[1], words[2], words[3], words[4]});
    if constexpr (Slot == 42) {
        if (s.Result[Slot]) {
            const GammaRequest* request = reinterpret_cast<const GammaRequest*>(words[0]);
            if (request->load) {
                s.LoadedRamps.emplace_back(request->load, request->load + 256);
                std::memcpy(s.DisplayRamp, request->load, sizeof s.DisplayRamp);
            }
            if (request->fill) std::memcpy(request->fill, s.DisplayRamp, sizeof s.DisplayRamp);
        }
    }
    return s.Result[Slot];
}

template <uint32_t Slot, typename... A>
void Hook(int32_t (*&op)(CoravelDevice*, A...)) {
    op = &Record<Slot, A...>;
}

inline void Reset() {
    State& s = The();
    s.Log.clear();
    s.Result.fill(1);
    CoravelOps& o = s.Ops;
    Hook<0>(o.Close), Hook<1>(o.ReportError), Hook<2>(o.OpenWindowed), Hook<5>(o.OpenFullScreen);
    Hook<7>(o.CreateBuffers), Hook<8>(o.ConfigureBuffers), Hook<9>(o.Flip), Hook<11>(o.Clear);
    Hook<17>(o.CreatePalette), Hook<19>(o.LoadPalette), Hook<20>(o.FreePalette), Hook<21>(o.CreateTexture);
    Hook<23>(o.LoadTexture), Hook<24>(o.CopyTexture), Hook<26>(o.FreeTexture), Hook<27>(o.BeginScene);
    Hook<28>(o.EndScene), Hook<29>(o.DrawPrimitive), Hook<30>(o.DrawIndexedPrimitive), Hook<33>(o.SetState);
    Hook<42>(o.SetGamma);
    s.Device.ops = &s.Ops;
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

extern "C" int32_t crvOpen(int32_t, CoravelDevice** device) {
    fake_device::State& s = fake_device::The();
    ++s.Opens;
    s.Log.push_back({1000, 0, 0, 0, 0, 0});
    if (s.OpenResult != 0) return s.OpenResult;
    *device = &s.Device;
    return 0;
}
