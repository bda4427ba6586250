// What the chip model saw of the driver's drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "chip/helvar_regs.h"
#include "platform/control.h"

// One command of the stream as the chip takes it: its word, and the words
// it takes after it (register values, or the vertices' kept words).
struct StreamCommand {
    uint32_t offset;  // where its word was written
    uint32_t word;
    std::vector<uint32_t> values;
};

// The words of the command and vertex windows since the chip's logs were
// last cleared, decoded as the chip consumes them: in order, as one stream,
// a register write taking its count of values and a vertex command its
// vertices' words. The strip pair words at offset 0 take no part.
inline std::vector<StreamCommand> DecodedStream() {
    std::vector<StreamCommand> out;
    uint32_t owed = 0;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream()) {
        if (w.offset == ChipStripPairWord) continue;
        if (owed) {
            out.back().values.push_back(w.value);
            --owed;
            continue;
        }
        out.push_back({w.offset, w.value, {}});
        if ((w.value >> 24) == (RegisterWriteCommand >> 24)) {
            owed = (w.value >> 16) & 0xff;
        } else if ((w.value & 0xF0000000u) == VertexDataCommand) {
            uint32_t perVertex = 2;
            for (uint32_t bit = 0; bit < 6; ++bit)
                if (!(w.value & (1u << bit))) ++perVertex;
            owed = ((w.value >> 16) & 0xff) * perVertex;
        }
    }
    return out;
}

inline bool IsVertexCommand(uint32_t word) { return (word & 0xF0000000u) == VertexDataCommand; }

// Vertex commands sent since the chip's logs were last cleared, to any
// window: triangles, strips, point squares and lines.
inline uint32_t VertexCommandsSent() {
    uint32_t n = 0;
    for (const StreamCommand& c : DecodedStream())
        if (IsVertexCommand(c.word)) ++n;
    return n;
}
