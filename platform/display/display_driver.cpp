// The display driver's side of ExtEscape: escape 0x1100 with the chip's
// sub-functions, and the driver's memory that all processes share (the
// record with the cross-process lock word and the holders of its bits, the
// FIFO level and tag counter it points at, and the status shadow).
//
// Sub-functions (input record: the sub-function in word 0, then zero words):
//   100: input 44 bytes, output at least 4: word 0 = the aperture's address.
//   102: input 40 bytes, word 9 a window handle (any value); output at
//        least 12: word 0 = the shared record's address, words 1 and 2 = 0.
//   107: input 36 bytes, no output.
//   108: input 44 bytes, output declared at least 4; 16 bytes are written:
//        word 0 = the status shadow's address, words 1 and 2 = 0, word 3 =
//        the FIFO capacity (HelvarFifoEntries unless a test sets another).
// Success returns 1. A record of another size, a non-zero word where zeros
// belong, a short output buffer or an unknown sub-function returns 0 and
// writes nothing; so does every other escape code. Every call is logged.
//
// The shared memory is a memory file mapped shared at first use: a forked
// child process sees the same words at the same addresses, as the display
// driver's memory sits at one address in every process. The record's FIFO
// level and tag counter words are addresses of a u32 and a u16 inside it.
// Status shadow word 0 mirrors the status register; the chip model stores
// each tag it reaches in word 1.

#include "platform/control.h"
#include "platform/display/display_internal.h"
#include "platform/helvar/helvar_model.h"
#include "platform/internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr int ChipEscapeCode = 0x1100;

// The layout of the shared memory.
struct SharedMemory {
    uint32_t lockWord;
    uint32_t ownerProcessId;
    uint32_t fifoLevelAddress;
    uint32_t tagCounterAddress;
    uint32_t accessHolder;
    uint32_t ownerHolder;
    uint32_t fifoLevel;
    uint16_t tagCounter;
    uint16_t unused;
    uint32_t statusShadow[4];
};
static_assert(offsetof(SharedMemory, statusShadow) == 32, "shared memory layout");

SharedMemory* MapSharedMemory() {
    const size_t bytes = 4096;
    int fd = memfd_create("display-driver", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
        std::fprintf(stderr, "display driver: cannot make its shared memory\n");
        std::abort();
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "display driver: cannot map its shared memory\n");
        std::abort();
    }
    auto* memory = static_cast<SharedMemory*>(p);
    memory->fifoLevelAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&memory->fifoLevel));
    memory->tagCounterAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&memory->tagCounter));
    // The chip starts idle; SetChipStatus writes through from then on.
    memory->statusShadow[0] = HelvarStatusIdle;
    return memory;
}

SharedMemory* Shared() {
    static SharedMemory* memory = MapSharedMemory();
    return memory;
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct SubFunction {
    uint32_t number;
    int inBytes;
    int outBytes;      // the output the call must declare
    int writtenBytes;  // what the driver writes
    int windowWord;    // the input word holding a window handle, or -1
};

constexpr SubFunction SubFunctions[] = {
    {100, 44, 4, 4, -1},
    {102, 40, 12, 12, 9},
    {107, 36, 0, 0, -1},
    {108, 44, 4, 16, -1},
};

struct Driver {
    std::mutex lock;
    std::vector<platform::DisplayEscapeCall> calls;
    std::map<uint32_t, platform::EscapeFault> faults;
    uint32_t fifoCapacity = HelvarFifoEntries;
};

Driver& State() {
    static Driver* driver = new Driver;
    return *driver;
}

int Run(Driver& d, const SubFunction& f, const uint32_t* words, int outSize, char* out) {
    for (int i = 1; i < f.inBytes / 4; ++i)
        if (i != f.windowWord && words[i] != 0) return 0;
    if (f.outBytes > 0 && (!out || outSize < f.outBytes)) return 0;
    auto fault = d.faults.find(f.number);
    if (fault != d.faults.end()) {
        if (fault->second == platform::EscapeFault::Refuse) return 0;
        if (fault->second == platform::EscapeFault::ZeroOutput) {
            if (f.writtenBytes) std::memset(out, 0, f.writtenBytes);
            return 1;
        }
    }
    uint32_t result[4] = {0, 0, 0, 0};
    switch (f.number) {
        case 100:
            result[0] = Address(platform::detail::ApertureMemory());
            break;
        case 102:
            result[0] = Address(Shared());
            break;
        case 108:
            result[0] = Address(Shared()->statusShadow);
            result[3] = d.fifoCapacity;
            break;
        default:
            break;
    }
    if (f.writtenBytes) std::memcpy(out, result, f.writtenBytes);
    return 1;
}

}  // namespace

namespace platform::detail {

volatile uint32_t* StatusShadowWords() { return Shared()->statusShadow; }

int DisplayDriverEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out) {
    Driver& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    platform::DisplayEscapeCall call{dc, escape, 0, inSize, outSize, nullptr, 0};
    uint32_t words[11] = {};
    const SubFunction* f = nullptr;
    if (escape == ChipEscapeCode && in && inSize >= 4) {
        std::memcpy(words, in, std::min<size_t>(inSize, sizeof words));
        call.subFunction = words[0];
        for (const SubFunction& candidate : SubFunctions)
            if (candidate.number == words[0] && candidate.inBytes == inSize) f = &candidate;
    }
    if (f) {
        if (f->windowWord >= 0) call.window = reinterpret_cast<HWND>(static_cast<uintptr_t>(words[f->windowWord]));
        call.result = Run(d, *f, words, outSize, out);
    }
    d.calls.push_back(call);
    return call.result;
}

}  // namespace platform::detail

namespace platform {

void SetDisplayEscapeFault(uint32_t subFunction, EscapeFault fault) {
    Driver& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    if (fault == EscapeFault::None)
        d.faults.erase(subFunction);
    else
        d.faults[subFunction] = fault;
}

std::vector<DisplayEscapeCall> DisplayEscapeCalls() {
    Driver& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.calls;
}

void ClearDisplayEscapeCalls() {
    Driver& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    d.calls.clear();
}

void SetShadowFifoCapacity(uint32_t entries) {
    Driver& d = State();
    std::lock_guard<std::mutex> guard(d.lock);
    d.fifoCapacity = entries;
}

void* DisplayDriverSharedRecord() { return Shared(); }

volatile uint32_t* DisplayStatusShadow() { return Shared()->statusShadow; }

}  // namespace platform
