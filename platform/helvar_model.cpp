// The Helvar chip model, first stage: the aperture's memory, the register
// window with its log, the raw command stream of the port windows, the
// status register, the host bridge's configuration registers and the AGP
// memory. What it assumes is written in platform/helvar_model.h.

#include "platform/helvar_model.h"

#include "platform/control.h"
#include "platform/display_internal.h"

#include <sys/mman.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct ChipModel {
    std::mutex lock;
    std::unordered_map<uint32_t, uint32_t> registers;
    uint32_t status = HelvarStatusIdle;
    std::vector<platform::ChipRegisterAccess> registerLog;
    std::vector<platform::ChipPortWrite> stream;
    std::vector<platform::IoPortAccess> ioLog;
    // Words the command in progress still takes before the next command.
    uint32_t owed = 0;
    uint32_t pciAddress = 0;
    uint32_t bridge[64] = {};
};

ChipModel& Chip() {
    static ChipModel* model = [] {
        auto* m = new ChipModel;
        m->registers[HelvarAgpSetupRegister] = HelvarAgpSetupInitial;
        m->bridge[HelvarBridgeAgpRegister / 4] = HelvarBridgeAgpInitial;
        return m;
    }();
    return *model;
}

// Follows command boundaries so that a tag is taken only where a command starts.
void Track(ChipModel& m, uint32_t word) {
    if (m.owed) {
        --m.owed;
        return;
    }
    if ((word >> 24) == 0x96) {
        m.owed = (word >> 16) & 0xff;
    } else if ((word >> 24) == 0x98) {
        platform::detail::StatusShadowWords()[1] = word & 0xffff;
    } else if ((word & 0xF0000000u) == 0x80000000u) {
        const uint32_t count = (word >> 16) & 0xff;
        const uint32_t omitted = static_cast<uint32_t>(std::popcount(word & 0x3fu));
        m.owed = count * (8 - omitted);
    }
}

void PortWord(ChipModel& m, Area area, uint32_t offset, uint32_t value) {
    m.stream.push_back({offset, value});
    if (area != Area::StripWord) Track(m, value);
}

bool BridgeSelected(uint32_t address) { return (address & 0x80000000u) && ((address >> 8) & 0xFFFFu) == 0; }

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

}  // namespace platform::detail

using platform::detail::ApertureMemory;

PLATFORM_API void HelvarWrite32(uint32_t address, uint32_t value) {
    uint32_t offset = 0;
    const Area area = Locate(address, &offset);
    ChipModel& m = Chip();
    switch (area) {
        case Area::VideoMemory:
        case Area::LinearView:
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
            std::lock_guard<std::mutex> guard(m.lock);
            m.registers[offset] = value;
            m.registerLog.push_back({true, offset, value});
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
            std::memcpy(&value, ApertureMemory() + offset, 4);
            return value;
        case Area::CommandWindow:
        case Area::VertexWindow:
        case Area::Status:
        case Area::Register: {
            std::lock_guard<std::mutex> guard(m.lock);
            if (area == Area::Status) {
                value = m.status;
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

uint32_t ChipRegister(uint32_t offset) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    if (offset == HelvarStatusRegister) return m.status;
    auto it = m.registers.find(offset);
    return it == m.registers.end() ? 0 : it->second;
}

void SetChipRegister(uint32_t offset, uint32_t value) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.registers[offset] = value;
}

void SetChipStatus(uint32_t value) {
    {
        ChipModel& m = Chip();
        std::lock_guard<std::mutex> guard(m.lock);
        m.status = value;
    }
    detail::StatusShadowWords()[0] = value;
}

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
