// The chip model's register file and command stream: register window
// accesses with their log, the words of the command and vertex windows
// (logged raw, queued in the FIFO, consumed in program order and handed to
// the rasteriser), the status register and shadow, the host bridge's
// configuration registers, and the model's controls. What it assumes is
// written in platform/helvar/helvar_model.h.

#include "platform/helvar/model_internal.h"

#include "platform/display/display_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace platform::helvar {

namespace {

// Word 0 of the shadow carries the status, word 1 the last tag shown.
volatile uint32_t* Shadow() { return platform::detail::StatusShadowWords(); }

// The bridge array holds one 32-bit word per configuration register, hence the division of a byte
// offset by 4. ResetChipModel repeats this call, as its reset wipes the array.
void InitialBridge(ChipState& m) { m.bridge[HelvarBridgeAgpRegister / 4] = HelvarBridgeAgpInitial; }

}  // namespace

ChipModel& Chip() {
    // Initialised once, even when several threads call first. The model is never deleted, so calls
    // made during program exit still find it.
    static ChipModel* model = [] {
        auto* m = new ChipModel;
        InitialBridge(*m);
        return m;
    }();
    return *model;
}

namespace {

// A forced value wins over everything. Otherwise the status is the number of queued words, so 5
// waiting words read as 5, and the idle value stands for an empty queue.
uint32_t ShownStatus(const ChipState& m) {
    if (m.statusForced) return m.forcedStatus;
    return m.queued ? m.queued : HelvarStatusIdle;
}

void ShowStatus(const ChipState& m) {
    // While the status is forced, the shadow keeps the value SetChipStatus put there.
    if (!m.statusForced) Shadow()[0] = ShownStatus(m);
}

// With no delay the tag shows at once. Otherwise it waits for Tick: reached at tick 10 with a
// delay of 3, it is shown at tick 13.
void ReachTag(ChipState& m, uint32_t tag) {
    if (m.tagDelay == 0)
        Shadow()[1] = tag;
    else
        m.lateTags.push_back({m.ticks + m.tagDelay, tag});
}

// Decodes the header: kind in bits 24 to 30, vertex count in bits 16 to 23, and a set bit among 0
// to 5 for each word the vertices leave out. The first two words are always sent. For example,
// 0x80030030 is kind 0 with 3 vertices, bits 4 and 5 leave out raw words 6 and 7, and 3 x 6 = 18
// words are owed.
void BeginVertices(ChipState& m, uint32_t word) {
    VertexCommand& v = m.vertices;
    v = VertexCommand{};
    v.header = word;
    v.kind = (word >> 24) & 0x7f;
    v.count = (word >> 16) & 0xff;
    v.words = 2;
    v.slots[0] = 0;
    v.slots[1] = 1;
    for (uint32_t bit = 0; bit < 6; ++bit)
        if (!(word & (1u << bit))) v.slots[v.words++] = static_cast<uint8_t>(bit + 2);
    // Set before the checks, so that a refused command still has its vertex words counted off and
    // the next command word is recognised in its place.
    m.owed = v.count * v.words;
    m.taking = Taking::Vertices;
    const char* undefined = nullptr;
    if (!CheckVertexCommand(m, v)) return;
    // The drawing state is taken once, here, and serves every vertex of the command.
    if (!TakeDrawState(m.streamRegisters, m.palette, &v.state, &undefined))
        ProtocolError(m, "vertex command 0x%08x under %s", word, undefined);
    else
        v.draws = CheckKeptWords(m, v);
}

void VertexDone(ChipState& m) {
    VertexCommand& v = m.vertices;
    const uint32_t index = v.taken++;
    if (!v.draws) return;
    if (!m.drawing) {
        // Nothing is drawn: only the coordinates are checked.
        Corner position;
        position.x = std::bit_cast<float>(v.raw[0]);
        position.y = std::bit_cast<float>(v.raw[1]);
        CheckCoordinates(m, v, index, position);
        return;
    }
    Corner corner = MakeCorner(v.state, v.raw);
    // A corner outside the range is still held, so the grouping of later vertices does not shift;
    // only primitives that use it are left out.
    corner.outside = CheckCoordinates(m, v, index, corner);
    switch (v.kind) {
        // Separate triangles: the corners are let go after each third vertex, so 6 vertices give 2
        // triangles.
        case 0:
            v.held[v.heldCount++] = corner;
            if (v.heldCount == 3) {
                if (!v.held[0].outside && !v.held[1].outside && !v.held[2].outside)
                    DrawTriangle(v.state, v.held[0], v.held[1], v.held[2]);
                v.heldCount = 0;
            }
            break;
        // Each vertex after the second makes a triangle with the two before it, so 5 vertices give
        // 3. The new corner is passed last because DrawTriangle takes a flat colour from its last
        // argument.
        case 2:
            if (v.heldCount == 2) {
                if (!v.held[0].outside && !v.held[1].outside && !corner.outside)
                    DrawTriangle(v.state, v.held[0], v.held[1], corner);
                v.held[0] = v.held[1];
                v.held[1] = corner;
            } else {
                v.held[v.heldCount++] = corner;
            }
            break;
        default:
            v.held[v.heldCount++] = corner;
            if (v.heldCount == 4) {
                // Only the counter is cleared, so the four corners stay readable for the check and
                // the drawing below, and a square that fails the check does not disturb the next
                // one.
                v.heldCount = 0;
                if (!CheckSquare(m, v)) break;
                if (!v.held[0].outside && !v.held[1].outside && !v.held[2].outside && !v.held[3].outside)
                    DrawSquare(v.state, v.held);
            }
            break;
    }
}

// n words of the vertex in progress, at most the words it still takes.
void VertexWords(ChipState& m, const uint32_t* words, uint32_t n) {
    VertexCommand& v = m.vertices;
    // Words a vertex leaves out read 0.
    if (v.word == 0) std::memset(v.raw, 0, sizeof v.raw);
    // The slots spread the words sent over their fixed places. With only header bit 0 set, the
    // third word sent lands in raw[3], and raw[2] keeps its 0. The position in the vertex outlives
    // the call, so a vertex may arrive in pieces.
    for (uint32_t k = 0; k < n; ++k) v.raw[v.slots[v.word++]] = words[k];
    if (v.word < v.words) return;
    v.word = 0;
    VertexDone(m);
}

// The chip takes one word of the stream, in program order, with the strip
// pair words written just before it.
void Consume(ChipState& m, uint32_t word, uint8_t marks) {
    if (marks) CheckPairWord(m, marks);
    // Owed words are data whatever their bits look like, so this test must come before the command
    // patterns.
    if (m.owed) {
        --m.owed;
        if (m.taking == Taking::Registers) {
            // Eight bits keep the index within the 256 registers: after 0xff comes 0.
            const uint8_t reg = m.nextRegister++;
            m.streamRegisters[reg] = word;
            // The register is stored first, so the palette load already finds the new value in it.
            if (reg == 0x1b && (word & 0x80000000u)) LoadPalette(m);
        } else {
            VertexWords(m, &word, 1);
        }
        return;
    }
    // The count is in bits 16 to 23 and the first register in the low byte: after 0x96020031 the
    // next two words go to registers 0x31 and 0x32.
    if ((word >> 24) == 0x96) {
        m.owed = (word >> 16) & 0xff;
        m.nextRegister = static_cast<uint8_t>(word);
        m.taking = Taking::Registers;
    } else if ((word >> 16) == 0x9800) {
        ReachTag(m, word & 0xffff);
    } else if (word == 0x40000000u) {
        ++m.syncs;
    } else if ((word & 0xF0000000u) == 0x80000000u) {
        BeginVertices(m, word);
    } else {
        // Nothing is owed after an unknown word, so the next word is again read as a command.
        ProtocolError(m, "unknown command word 0x%08x", word);
    }
}

// Stops early when the queue runs empty. The shadow is not updated here; callers do that with
// ShowStatus once they are done.
void Drain(ChipState& m, uint32_t words) {
    for (uint32_t i = 0; i < words && m.queued; ++i) {
        Consume(m, m.fifo[m.head], m.fifoMarks[m.head]);
        m.head = (m.head + 1) % HelvarFifoEntries;
        --m.queued;
    }
}

void Queue(ChipState& m, uint32_t word, uint8_t marks) {
    // The ring gets its storage with the first queued word; a model that consumes directly never
    // needs it.
    if (m.fifo.empty()) {
        m.fifo.resize(HelvarFifoEntries);
        m.fifoMarks.resize(HelvarFifoEntries);
    }
    // A full FIFO holds the writer until the chip has taken a word.
    if (m.queued == HelvarFifoEntries) {
        ++m.fullWrites;
        Drain(m, 1);
    }
    const uint32_t at = (m.head + m.queued) % HelvarFifoEntries;
    m.fifo[at] = word;
    m.fifoMarks[at] = marks;
    ++m.queued;
    ShowStatus(m);
}

void LogRegister(ChipState& m, bool write, uint32_t offset, uint32_t value) {
    if (m.logging) m.registerLog.push_back({write, offset, value});
}

// Time moves only here, through ChipTick and reads of the status register. The clock advances
// before words are consumed, so a tag reached in this tick with a delay of 1 is shown in the next
// one.
void Tick(ChipState& m) {
    ++m.ticks;
    if (m.queued) {
        Drain(m, m.drainRate);
        ShowStatus(m);
    }
    while (!m.lateTags.empty() && m.lateTags.front().due <= m.ticks) {
        Shadow()[1] = m.lateTags.front().tag;
        m.lateTags.pop_front();
    }
}

void PortWord(ChipState& m, Area area, uint32_t offset, uint32_t value) {
    if (m.logging) m.stream.push_back({offset, value});
    // A strip word is not passed on as a stream word. It leaves marks that travel with the next
    // command or vertex word, and a second strip word before that one adds the repeated mark.
    if (area == Area::StripWord) {
        if (m.writeMarks & MarkPair) m.writeMarks |= MarkRepeated;
        m.writeMarks |= MarkPair | (value ? MarkNonZero : 0);
        return;
    }
    const uint8_t marks = m.writeMarks;
    // Cleared at once, so the marks go with exactly one word.
    m.writeMarks = 0;
    // A drain rate of 0 means there is no queue: the word takes effect before the write returns.
    if (m.drainRate == 0)
        Consume(m, value, marks);
    else
        Queue(m, value, marks);
}

// The PCI configuration address must have its enable bit set and name bus 0, device 0, function 0.
// So 0x80000010 selects the bridge, while 0x80000800 names device 1 and does not.
bool BridgeSelected(uint32_t address) { return (address & 0x80000000u) && ((address >> 8) & 0xFFFFu) == 0; }

}  // namespace

}  // namespace platform::helvar

using namespace platform::helvar;

namespace platform::detail {

void ChipTick() {
    ChipModel& m = Chip();
    ConsumingLock guard(m);
    Tick(m);
}

// Consumes whatever is queued without advancing the clock, so delayed tags remain pending until
// later ticks.
void ChipFinishQueued() {
    ChipModel& m = Chip();
    ConsumingLock guard(m);
    if (!m.queued) return;
    Drain(m, m.queued);
    ShowStatus(m);
}

void WriteChipDescriptor(uint32_t offset, uint32_t value) {
    {
        ChipModel& m = Chip();
        std::lock_guard<std::mutex> guard(m.lock);
        m.registers[offset] = value;
    }
    // The inner block has ended, so DescriptorWritten runs without the model's lock held.
    const int view = DescriptorIndex(offset);
    if (view >= 0) DescriptorWritten(view, value);
}

void ChipVideoMemoryWriting(uint32_t offset, uint32_t bytes) { VideoMemoryWriting(offset, bytes); }

}  // namespace platform::detail

using platform::detail::ApertureMemory;

PLATFORM_API void HelvarWrite32(uint32_t address, uint32_t value) {
    uint32_t offset = 0;
    const Area area = Locate(address, &offset);
    ChipModel& m = Chip();
    switch (area) {
        case Area::VideoMemory:
        case Area::LinearView:
            SyncViews();
            std::memcpy(ApertureMemory() + offset, &value, 4);
            return;
        case Area::StripWord:
        case Area::CommandWindow:
        case Area::VertexWindow: {
            ConsumingLock guard(m);
            PortWord(m, area, offset, value);
            return;
        }
        // A write here is logged but leaves the status as it is.
        case Area::Status: {
            std::lock_guard<std::mutex> guard(m.lock);
            LogRegister(m, true, offset, value);
            return;
        }
        case Area::Register: {
            {
                std::lock_guard<std::mutex> guard(m.lock);
                m.registers[offset] = value;
                LogRegister(m, true, offset, value);
            }
            const int view = DescriptorIndex(offset);
            if (view >= 0) DescriptorWritten(view, value);
            return;
        }
        case Area::Outside:
            break;
    }
    Fault("chip write", address);
}

PLATFORM_API uint32_t HelvarRead32(uint32_t address) {
    uint32_t offset = 0;
    const Area area = Locate(address, &offset);
    ChipModel& m = Chip();
    uint32_t value = 0;
    switch (area) {
        case Area::StripWord:
        case Area::VideoMemory:
        case Area::LinearView:
            SyncViews();
            std::memcpy(&value, ApertureMemory() + offset, 4);
            return value;
        case Area::CommandWindow:
        case Area::VertexWindow:
        case Area::Status:
        case Area::Register: {
            ConsumingLock guard(m);
            if (area == Area::Status) {
                // Reading the status is what moves the chip along for a polling caller. With 5
                // words queued and a drain rate of 2, successive reads give 3, 1 and then idle,
                // unless the status is forced.
                Tick(m);
                value = ShownStatus(m);
            } else if (area == Area::Register) {
                // A lookup with find adds no entry; a register never written reads 0.
                auto it = m.registers.find(offset);
                value = it == m.registers.end() ? 0 : it->second;
            }
            LogRegister(m, false, offset, value);
            return value;
        }
        case Area::Outside:
            break;
    }
    Fault("chip read", address);
}

PLATFORM_API void HelvarWriteWords(uint32_t address, const uint32_t* words, uint32_t count) {
    uint32_t offset = 0;
    const Area area = Locate(address, &offset);
    // For the two windows all words go to the one address, under a single hold of the lock.
    // Elsewhere the words go to successive addresses, 4 bytes apart.
    if (area == Area::CommandWindow || area == Area::VertexWindow) {
        ChipModel& m = Chip();
        ConsumingLock guard(m);
        for (uint32_t i = 0; i < count;) {
            // Whole vertices may bypass PortWord only when no word needs logging, queueing or
            // marks and the stream is inside a vertex command. This is tested again for each
            // piece, since the command may end within the batch.
            if (m.logging || m.drainRate || m.writeMarks || !m.owed || m.taking != Taking::Vertices) {
                PortWord(m, area, offset, words[i++]);
                continue;
            }
            // Inside a vertex command, unwatched and unqueued: the rest of
            // the vertex in progress at once, as PortWord would take it.
            const uint32_t n = std::min({count - i, m.vertices.words - m.vertices.word, m.owed});
            // Reduced before the words are handed over, in the order Consume uses, as VertexWords
            // does not touch the count.
            m.owed -= n;
            VertexWords(m, words + i, n);
            i += n;
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) HelvarWrite32(address + 4 * i, words[i]);
}

PLATFORM_API void HelvarPortOut32(uint16_t port, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.logging) m.ioLog.push_back({true, port, value});
    if (port == HelvarPciAddressPort) {
        m.pciAddress = value;
    } else if (port == HelvarPciDataPort && BridgeSelected(m.pciAddress)) {
        // The low two address bits are dropped: 0x80000010 gives index 4.
        m.bridge[(m.pciAddress & 0xFC) >> 2] = value;
    }
}

PLATFORM_API uint32_t HelvarPortIn32(uint16_t port) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // All ones is what PCI gives for a configuration read that nothing answers; other ports read
    // the same here.
    uint32_t value = 0xFFFFFFFFu;
    if (port == HelvarPciAddressPort) {
        value = m.pciAddress;
    } else if (port == HelvarPciDataPort && BridgeSelected(m.pciAddress)) {
        value = m.bridge[(m.pciAddress & 0xFC) >> 2];
    }
    if (m.logging) m.ioLog.push_back({false, port, value});
    return value;
}

// --- Control --------------------------------------------------------------------------------

namespace platform {

std::vector<ChipRegisterAccess> ChipRegisterLog() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Copied under the lock, so later accesses do not change what the caller holds.
    return m.registerLog;
}

std::vector<ChipPortWrite> ChipPortStream() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.stream;
}

std::vector<IoPortAccess> IoPortLog() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.ioLog;
}

void RecordChipLogs(bool record) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Turning recording off keeps the entries already made, until ClearChipLogs or a reset.
    m.logging = record;
}

void ClearChipLogs() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.registerLog.clear();
    m.stream.clear();
    m.ioLog.clear();
}

void ResetChipModel() {
    helvar::CloseViews();
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Only the state part is replaced, as the lock is held and must survive. Words still queued
    // are dropped without being consumed.
    static_cast<ChipState&>(m) = ChipState{};
    InitialBridge(m);
    Shadow()[0] = HelvarStatusIdle;
    Shadow()[1] = 0;
}

uint32_t ChipRegister(uint32_t offset) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Unlike HelvarRead32, this look at the status neither advances the clock nor makes a log
    // entry.
    if (offset == HelvarStatusRegister) return ShownStatus(m);
    auto it = m.registers.find(offset);
    return it == m.registers.end() ? 0 : it->second;
}

void SetChipRegister(uint32_t offset, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Stores the value only: no log entry, and no DescriptorWritten as a write through
    // HelvarWrite32 may cause.
    m.registers[offset] = value;
}

void SetChipStatus(uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // The queue goes on filling and draining underneath; clearing the override shows its current
    // count.
    m.statusForced = true;
    m.forcedStatus = value;
    Shadow()[0] = value;
}

void ClearChipStatusOverride() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.statusForced = false;
    ShowStatus(m);
}

uint32_t ChipStreamRegister(uint32_t index) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Holds only what has been consumed; register words still in the queue do not show yet.
    return index < 256 ? m.streamRegisters[index] : 0;
}

uint32_t ChipPipelineSyncs() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.syncs;
}

uint32_t ChipFullFifoWrites() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.fullWrites;
}

uint32_t ChipProtocolErrors() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.protocolErrors;
}

void SetChipDrainRate(uint32_t wordsPerTick) {
    ChipModel& m = Chip();
    ConsumingLock guard(m);
    m.drainRate = wordsPerTick;
    // With a rate of 0 new words are consumed directly, so those still queued must go first or
    // they would be overtaken.
    if (wordsPerTick == 0 && m.queued) {
        Drain(m, m.queued);
        ShowStatus(m);
    }
}

void SetChipDrawing(bool drawing) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Read at each completed vertex, so a change can take effect in the middle of a command.
    m.drawing = drawing;
}

void SetChipTagDelay(uint32_t ticks) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // Applies to tags reached from now on; those already waiting keep their due tick.
    m.tagDelay = ticks;
}

uint32_t BridgeConfigRegister(uint32_t reg) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    // The mask keeps the index between 0 and 63: register 0x13 reads the word at 0x10, index 4.
    return m.bridge[(reg & 0xFC) >> 2];
}

void SetBridgeConfigRegister(uint32_t reg, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.bridge[(reg & 0xFC) >> 2] = value;
}

}  // namespace platform
