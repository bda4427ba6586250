// The chip model's own share of a run that does not draw: the port words one
// run sent, written again straight to the model (drawing off), so that the
// driver's share is the idle run's time less the replay's.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/control.h"
#include "platform/helvar/helvar_model.h"

// Seconds per replay of the stream, which the caller recorded with
// platform::RecordChipLogs. Words to one address in a row go in one write,
// as the driver's bursts do. The tag the replay leaves in the status shadow is
// put back, so the driver's next wait sees its own.
inline double ChipStreamReplaySeconds(const std::vector<platform::ChipPortWrite>& stream, int times) {
    if (stream.empty() || times <= 0) return 0;
    struct Run {
        uint32_t address;
        uint32_t first;
        uint32_t count;
    };
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(platform::ChipApertureBase()));
    std::vector<uint32_t> words;
    std::vector<Run> runs;
    for (const platform::ChipPortWrite& w : stream) {
        if (runs.empty() || runs.back().address != base + w.offset)
            runs.push_back({base + w.offset, static_cast<uint32_t>(words.size()), 0});
        words.push_back(w.value);
        ++runs.back().count;
    }
    volatile uint32_t* shadow = platform::DisplayStatusShadow();
    const uint32_t tag = shadow[1];
    platform::SetChipDrawing(false);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i)
        for (const Run& r : runs) HelvarWriteWords(r.address, &words[r.first], r.count);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform::SetChipDrawing(true);
    shadow[1] = tag;
    return spent / times;
}
