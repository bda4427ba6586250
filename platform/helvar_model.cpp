// The Helvar chip model: the aperture's memory, the register window with its
// log, the command stream (logged raw, queued in the FIFO, consumed in
// program order), the status register and shadow, the linear views, the
// host bridge's configuration registers and the AGP memory. What it assumes
// is written in platform/helvar_model.h.

#include "platform/helvar_model.h"

#include "platform/control.h"
#include "platform/display_internal.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

[[noreturn]] void Fault(const char* what, uint32_t address) {
    std::fprintf(stderr, "helvar: %s at 0x%08x, outside the chip's aperture or its mapped parts\n", what,
                 static_cast<unsigned>(address));
    std::fflush(stderr);
    std::abort();
}

uint8_t* MapShared(uint32_t bytes, int protection, const char* what) {
    void* p = mmap(nullptr, bytes, protection, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "helvar: cannot map the %s\n", what);
        std::abort();
    }
    return static_cast<uint8_t*>(p);
}

uint8_t* MapAperture() {
    uint8_t* base = MapShared(HelvarApertureBytes, PROT_NONE, "aperture");
    // Only video memory and the linear views have memory behind them; the
    // register window answers through the chip interface alone.
    if (mprotect(base, HelvarVideoMemoryBytes, PROT_READ | PROT_WRITE) != 0 ||
        mprotect(base + HelvarLinearViews, HelvarLinearViewsEnd - HelvarLinearViews, PROT_READ | PROT_WRITE) != 0) {
        std::fprintf(stderr, "helvar: cannot open the aperture's memory\n");
        std::abort();
    }
    return base;
}

enum class Area { VideoMemory, StripWord, CommandWindow, VertexWindow, Status, Register, LinearView, Outside };

Area Locate(uint32_t address, uint32_t* offset) {
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(platform::detail::ApertureMemory()));
    if (address < base || address - base > HelvarApertureBytes - 4) return Area::Outside;
    const uint32_t o = address - base;
    *offset = o;
    if (o == 0) return Area::StripWord;
    if (o < HelvarVideoMemoryBytes) return Area::VideoMemory;
    if (o >= HelvarLinearViews && o < HelvarLinearViewsEnd) return Area::LinearView;
    if (o < HelvarRegisterWindow || o >= HelvarRegisterWindowEnd || (o & 3) != 0) return Area::Outside;
    if (o >= HelvarCommandPort && o < HelvarCommandPortEnd) return Area::CommandWindow;
    if (o >= HelvarVertexPort && o < HelvarVertexPortEnd) return Area::VertexWindow;
    if (o == HelvarStatusRegister) return Area::Status;
    return Area::Register;
}

volatile uint32_t* Shadow() { return platform::detail::StatusShadowWords(); }

// --- Registers, stream and FIFO ------------------------------------------------------------

struct LateTag {
    uint64_t due;  // the tick at which it shows
    uint32_t tag;
};

// Everything ResetChipModel puts back.
struct ChipState {
    std::unordered_map<uint32_t, uint32_t> registers{{HelvarAgpSetupRegister, HelvarAgpSetupInitial}};
    std::vector<platform::ChipRegisterAccess> registerLog;
    std::vector<platform::ChipPortWrite> stream;
    std::vector<platform::IoPortAccess> ioLog;
    uint32_t pciAddress = 0;
    uint32_t bridge[64] = {};

    // The command in progress: words it still takes, and where the next
    // value of a register write goes.
    uint32_t owed = 0;
    bool takesRegisters = false;
    uint8_t nextRegister = 0;
    uint32_t streamRegisters[256] = {};
    uint32_t syncs = 0;

    // Words written and not yet consumed: a ring of HelvarFifoEntries,
    // allocated when words first queue.
    std::vector<uint32_t> fifo;
    uint32_t head = 0;
    uint32_t queued = 0;
    uint32_t drainRate = 0;
    uint64_t ticks = 0;
    uint32_t tagDelay = 0;
    std::deque<LateTag> lateTags;
    bool statusForced = false;
    uint32_t forcedStatus = 0;
};

struct ChipModel : ChipState {
    std::mutex lock;
};

void InitialBridge(ChipState& m) { m.bridge[HelvarBridgeAgpRegister / 4] = HelvarBridgeAgpInitial; }

ChipModel& Chip() {
    static ChipModel* model = [] {
        auto* m = new ChipModel;
        InitialBridge(*m);
        return m;
    }();
    return *model;
}

uint32_t ShownStatus(const ChipState& m) {
    if (m.statusForced) return m.forcedStatus;
    return m.queued ? m.queued : HelvarStatusIdle;
}

void ShowStatus(const ChipState& m) {
    if (!m.statusForced) Shadow()[0] = ShownStatus(m);
}

void ReachTag(ChipState& m, uint32_t tag) {
    if (m.tagDelay == 0)
        Shadow()[1] = tag;
    else
        m.lateTags.push_back({m.ticks + m.tagDelay, tag});
}

// The chip takes one word of the stream, in program order.
void Consume(ChipState& m, uint32_t word) {
    if (m.owed) {
        --m.owed;
        if (m.takesRegisters) m.streamRegisters[m.nextRegister++] = word;
        return;
    }
    if ((word >> 24) == 0x96) {
        m.owed = (word >> 16) & 0xff;
        m.nextRegister = static_cast<uint8_t>(word);
        m.takesRegisters = true;
    } else if ((word >> 24) == 0x98) {
        ReachTag(m, word & 0xffff);
    } else if (word == 0x40000000u) {
        ++m.syncs;
    } else if ((word & 0xF0000000u) == 0x80000000u) {
        const uint32_t count = (word >> 16) & 0xff;
        const uint32_t omitted = static_cast<uint32_t>(std::popcount(word & 0x3fu));
        m.owed = count * (8 - omitted);
        m.takesRegisters = false;
    }
}

void Drain(ChipState& m, uint32_t words) {
    for (uint32_t i = 0; i < words && m.queued; ++i) {
        Consume(m, m.fifo[m.head]);
        m.head = (m.head + 1) % HelvarFifoEntries;
        --m.queued;
    }
}

void Queue(ChipState& m, uint32_t word) {
    if (m.fifo.empty()) m.fifo.resize(HelvarFifoEntries);
    // A full FIFO holds the writer until the chip has taken a word.
    if (m.queued == HelvarFifoEntries) Drain(m, 1);
    m.fifo[(m.head + m.queued) % HelvarFifoEntries] = word;
    ++m.queued;
    ShowStatus(m);
}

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
    m.stream.push_back({offset, value});
    if (area == Area::StripWord) return;
    if (m.drainRate == 0)
        Consume(m, value);
    else
        Queue(m, value);
}

bool BridgeSelected(uint32_t address) { return (address & 0x80000000u) && ((address >> 8) & 0xFFFFu) == 0; }

// --- Linear views ----------------------------------------------------------------------------
// Guarded by DisplayLock, which DirectDraw holds when it syncs or writes a
// descriptor; never taken with the chip's lock held.

struct LinearView {
    uint32_t window = 0;  // the view's aperture offset
    uint32_t source = 0;  // the buffer's row 0
    uint32_t end = 0;     // past the buffer's last byte
    uint32_t pitch = 0;
    uint32_t rows = 0;               // 0 while closed
    std::vector<uint8_t> snapshot;  // rows x pitch: what the view last showed
    std::vector<uint8_t> written;   // per row, during a sync: the view changed it

    uint32_t Length(uint32_t row) const { return std::min(pitch, end - (source + row * pitch)); }
};

struct ViewSet {
    ViewSet() {
        for (uint32_t i = 0; i < 3; ++i) views[i].window = HelvarLinearViews + i * HelvarLinearViewBytes;
    }
    LinearView views[3];
    std::atomic<int> open{0};
};

ViewSet& Views() {
    static ViewSet* views = new ViewSet;
    return *views;
}

void SyncViewsLocked(ViewSet& set) {
    uint8_t* base = platform::detail::ApertureMemory();
    // Every write-back before any reload, so views on the same bytes see each other's writes.
    for (LinearView& v : set.views) {
        for (uint32_t r = 0; r < v.rows; ++r) {
            const uint32_t length = v.Length(r);
            const uint8_t* shown = base + v.window + r * HelvarRowBytes;
            const uint8_t* snap = &v.snapshot[static_cast<size_t>(r) * v.pitch];
            uint8_t* memory = base + v.source + r * v.pitch;
            v.written[r] = std::memcmp(shown, snap, length) != 0;
            if (!v.written[r]) continue;
            for (uint32_t i = 0; i < length; ++i)
                if (shown[i] != snap[i]) memory[i] = shown[i];
        }
    }
    for (LinearView& v : set.views) {
        for (uint32_t r = 0; r < v.rows; ++r) {
            const uint32_t length = v.Length(r);
            uint8_t* snap = &v.snapshot[static_cast<size_t>(r) * v.pitch];
            const uint8_t* memory = base + v.source + r * v.pitch;
            if (!v.written[r] && std::memcmp(memory, snap, length) == 0) continue;
            std::memcpy(snap, memory, length);
            std::memcpy(base + v.window + r * HelvarRowBytes, memory, length);
        }
    }
}

void SyncViews() {
    ViewSet& set = Views();
    if (set.open.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::recursive_mutex> guard(platform::detail::DisplayLock());
    SyncViewsLocked(set);
}

void CloseView(LinearView& v) {
    v.rows = 0;
    std::vector<uint8_t>().swap(v.snapshot);
    std::vector<uint8_t>().swap(v.written);
}

void OpenView(LinearView& v, uint32_t descriptor) {
    const uint32_t offset = descriptor & HelvarDescriptorOffsetMask;
    if (offset < HelvarLocalHeapStart) {
        const uint32_t band = offset / HelvarTileBandBytes;
        const uint32_t column = offset % HelvarTileBandBytes / HelvarTileBytes;
        v.source = band * HelvarTileBandBytes + column * HelvarTileRowBytes;
        v.pitch = HelvarRowBytes;
        v.end = HelvarLocalHeapStart;
        v.rows = HelvarPrimaryRows - band * HelvarTileRows;
    } else {
        uint32_t start = 0, end = HelvarVideoMemoryBytes;
        if (!platform::detail::VideoSurfaceBounds(offset, &start, &end)) end = HelvarVideoMemoryBytes;
        v.source = offset;
        v.pitch = ((descriptor >> HelvarDescriptorPitchShift) & HelvarDescriptorPitchMask) * HelvarPitchAlign;
        v.end = end;
        v.rows = v.pitch ? std::min((end - offset + v.pitch - 1) / v.pitch, HelvarViewMaxRows) : 0;
    }
    v.snapshot.assign(static_cast<size_t>(v.rows) * v.pitch, 0);
    v.written.assign(v.rows, 0);
    uint8_t* base = platform::detail::ApertureMemory();
    for (uint32_t r = 0; r < v.rows; ++r) {
        const uint8_t* memory = base + v.source + r * v.pitch;
        std::memcpy(&v.snapshot[static_cast<size_t>(r) * v.pitch], memory, v.Length(r));
        std::memcpy(base + v.window + r * HelvarRowBytes, memory, v.Length(r));
    }
}

int DescriptorIndex(uint32_t offset) {
    switch (offset) {
        case HelvarTiledViewDescriptor:
            return 0;
        case HelvarDepthDescriptor:
            return 1;
        case HelvarBackDescriptor:
            return 2;
        default:
            return -1;
    }
}

void DescriptorWritten(int index, uint32_t value) {
    ViewSet& set = Views();
    std::lock_guard<std::recursive_mutex> guard(platform::detail::DisplayLock());
    SyncViewsLocked(set);
    LinearView& v = set.views[index];
    CloseView(v);
    if (value & HelvarDescriptorViewOpen) OpenView(v, value);
    int open = 0;
    for (const LinearView& view : set.views) open += view.rows ? 1 : 0;
    set.open.store(open, std::memory_order_release);
}

}  // namespace

namespace platform::detail {

uint8_t* ApertureMemory() {
    static uint8_t* base = MapAperture();
    return base;
}

uint8_t* AgpMemory() {
    static uint8_t* base = MapShared(HelvarAgpBytes, PROT_READ | PROT_WRITE, "AGP memory");
    return base;
}

void ChipTick() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    Tick(m);
}

void WriteChipDescriptor(uint32_t offset, uint32_t value) {
    {
        ChipModel& m = Chip();
        std::lock_guard<std::mutex> guard(m.lock);
        m.registers[offset] = value;
    }
    const int view = DescriptorIndex(offset);
    if (view >= 0) DescriptorWritten(view, value);
}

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
            std::lock_guard<std::mutex> guard(m.lock);
            PortWord(m, area, offset, value);
            return;
        }
        case Area::Status: {
            std::lock_guard<std::mutex> guard(m.lock);
            m.registerLog.push_back({true, offset, value});
            return;
        }
        case Area::Register: {
            {
                std::lock_guard<std::mutex> guard(m.lock);
                m.registers[offset] = value;
                m.registerLog.push_back({true, offset, value});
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
            std::lock_guard<std::mutex> guard(m.lock);
            if (area == Area::Status) {
                Tick(m);
                value = ShownStatus(m);
            } else if (area == Area::Register) {
                auto it = m.registers.find(offset);
                value = it == m.registers.end() ? 0 : it->second;
            }
            m.registerLog.push_back({false, offset, value});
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
    if (area == Area::CommandWindow || area == Area::VertexWindow) {
        ChipModel& m = Chip();
        std::lock_guard<std::mutex> guard(m.lock);
        for (uint32_t i = 0; i < count; ++i) PortWord(m, area, offset, words[i]);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) HelvarWrite32(address + 4 * i, words[i]);
}

PLATFORM_API void HelvarPortOut32(uint16_t port, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.ioLog.push_back({true, port, value});
    if (port == HelvarPciAddressPort) {
        m.pciAddress = value;
    } else if (port == HelvarPciDataPort && BridgeSelected(m.pciAddress)) {
        m.bridge[(m.pciAddress & 0xFC) >> 2] = value;
    }
}

PLATFORM_API uint32_t HelvarPortIn32(uint16_t port) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    uint32_t value = 0xFFFFFFFFu;
    if (port == HelvarPciAddressPort) {
        value = m.pciAddress;
    } else if (port == HelvarPciDataPort && BridgeSelected(m.pciAddress)) {
        value = m.bridge[(m.pciAddress & 0xFC) >> 2];
    }
    m.ioLog.push_back({false, port, value});
    return value;
}

// --- Control --------------------------------------------------------------------------------

namespace platform {

uint8_t* ChipApertureBase() { return detail::ApertureMemory(); }

uint8_t* ChipAgpMemory() { return detail::AgpMemory(); }

std::vector<ChipRegisterAccess> ChipRegisterLog() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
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

void ClearChipLogs() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.registerLog.clear();
    m.stream.clear();
    m.ioLog.clear();
}

void ResetChipModel() {
    {
        ViewSet& set = Views();
        std::lock_guard<std::recursive_mutex> guard(detail::DisplayLock());
        SyncViewsLocked(set);
        for (LinearView& v : set.views) CloseView(v);
        set.open.store(0, std::memory_order_release);
    }
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    static_cast<ChipState&>(m) = ChipState{};
    InitialBridge(m);
    Shadow()[0] = HelvarStatusIdle;
    Shadow()[1] = 0;
}

uint32_t ChipRegister(uint32_t offset) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    if (offset == HelvarStatusRegister) return ShownStatus(m);
    auto it = m.registers.find(offset);
    return it == m.registers.end() ? 0 : it->second;
}

void SetChipRegister(uint32_t offset, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.registers[offset] = value;
}

void SetChipStatus(uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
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
    return index < 256 ? m.streamRegisters[index] : 0;
}

uint32_t ChipPipelineSyncs() {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.syncs;
}

void SetChipDrainRate(uint32_t wordsPerTick) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.drainRate = wordsPerTick;
    if (wordsPerTick == 0 && m.queued) {
        Drain(m, m.queued);
        ShowStatus(m);
    }
}

void SetChipTagDelay(uint32_t ticks) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.tagDelay = ticks;
}

void SyncChipViews() { SyncViews(); }

uint32_t BridgeConfigRegister(uint32_t reg) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.bridge[(reg & 0xFC) >> 2];
}

void SetBridgeConfigRegister(uint32_t reg, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.bridge[(reg & 0xFC) >> 2] = value;
}

}  // namespace platform
