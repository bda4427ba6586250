// The chip model's memory: the aperture (video memory, the linear views'
// memory, nothing behind the register window), the AGP memory, and the
// linear views, copies kept coherent with video memory at sync points.

#include "platform/helvar/model_internal.h"

#include "platform/display/display_internal.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::helvar {

[[noreturn]] void Fault(const char* what, uint32_t address) {
    std::fprintf(stderr, "helvar: %s at 0x%08x, outside the chip's aperture or its mapped parts\n", what,
                 static_cast<unsigned>(address));
    std::fflush(stderr);
    std::abort();
}

namespace {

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

}  // namespace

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

BufferExtent ExtentOf(uint32_t offset, uint32_t pitch) {
    BufferExtent e;
    if (offset < HelvarLocalHeapStart) {
        const uint32_t band = offset / HelvarTileBandBytes;
        const uint32_t column = offset % HelvarTileBandBytes / HelvarTileBytes;
        e.source = band * HelvarTileBandBytes + column * HelvarTileRowBytes;
        e.pitch = HelvarRowBytes;
        e.end = HelvarLocalHeapStart;
        e.rows = HelvarPrimaryRows - band * HelvarTileRows;
    } else {
        uint32_t start = 0, end = HelvarVideoMemoryBytes;
        if (!platform::detail::VideoSurfaceBounds(offset, &start, &end)) end = HelvarVideoMemoryBytes;
        e.source = offset;
        e.pitch = pitch;
        e.end = end;
        e.rows = pitch ? std::min((end - offset + pitch - 1) / pitch, HelvarViewMaxRows) : 0;
    }
    return e;
}

namespace {

// Guarded by DisplayLock, which DirectDraw holds when it syncs or writes a
// descriptor and the chip while it consumes; never taken with the chip's
// lock held.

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

// The snapshot's storage stays for the next open, so reopening costs no allocation.
void CloseView(LinearView& v) { v.rows = 0; }

BufferExtent ExtentOfDescriptor(uint32_t descriptor) {
    return ExtentOf(descriptor & HelvarDescriptorOffsetMask,
                    ((descriptor >> HelvarDescriptorPitchShift) & HelvarDescriptorPitchMask) * HelvarPitchAlign);
}

bool ShowsExtent(const LinearView& v, const BufferExtent& e) {
    return v.rows && v.source == e.source && v.pitch == e.pitch && v.end == e.end && v.rows == e.rows;
}

// Every snapshot byte used lies below a row's Length; the rest is never read.
void OpenView(LinearView& v, const BufferExtent& e) {
    v.source = e.source;
    v.pitch = e.pitch;
    v.end = e.end;
    v.rows = e.rows;
    v.snapshot.resize(static_cast<size_t>(v.rows) * v.pitch);
    v.written.resize(v.rows);
    uint8_t* base = platform::detail::ApertureMemory();
    for (uint32_t r = 0; r < v.rows; ++r) {
        const uint8_t* memory = base + v.source + r * v.pitch;
        std::memcpy(&v.snapshot[static_cast<size_t>(r) * v.pitch], memory, v.Length(r));
        std::memcpy(base + v.window + r * HelvarRowBytes, memory, v.Length(r));
    }
}

// Runs while the chip consumes, with DisplayLock and the chip's lock held.

// The chip's pixel accesses are coherent with the open views: a read sees
// a byte the processor changed through a view since the last sync point
// (the last view written back wins, as at a sync), a write goes to video
// memory and to every view showing the byte, view and snapshot alike.
bool ShownIn(const LinearView& v, uint32_t offset, uint32_t* shown, uint32_t* snap) {
    if (!v.rows || offset < v.source || offset >= v.end) return false;
    const uint32_t row = (offset - v.source) / v.pitch;
    const uint32_t byte = (offset - v.source) % v.pitch;
    if (row >= v.rows) return false;
    *shown = v.window + row * HelvarRowBytes + byte;
    *snap = row * v.pitch + byte;
    return true;
}

}  // namespace

void SyncViews() {
    ViewSet& set = Views();
    if (set.open.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::recursive_mutex> guard(platform::detail::DisplayLock());
    SyncViewsLocked(set);
}

void CloseViews() {
    ViewSet& set = Views();
    std::lock_guard<std::recursive_mutex> guard(platform::detail::DisplayLock());
    SyncViewsLocked(set);
    for (LinearView& v : set.views) CloseView(v);
    set.open.store(0, std::memory_order_release);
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
    // Naming the bytes the view shows already: after the sync a reopen would change nothing.
    if (value & HelvarDescriptorViewOpen) {
        const BufferExtent e = ExtentOfDescriptor(value);
        if (ShowsExtent(v, e)) return;
        OpenView(v, e);
    } else {
        CloseView(v);
    }
    int open = 0;
    for (const LinearView& view : set.views) open += view.rows ? 1 : 0;
    set.open.store(open, std::memory_order_release);
}


bool ViewsOpen() { return Views().open.load(std::memory_order_relaxed) != 0; }

bool ShowRun(uint32_t begin, uint32_t end, ShownRun* run) {
    *run = ShownRun{begin, end};
    uint8_t* memory = platform::detail::ApertureMemory();
    for (LinearView& v : Views().views) {
        if (!v.rows || end <= v.source || begin >= v.end) continue;
        if (begin < v.source || end > v.end) return false;
        const uint32_t row = (begin - v.source) / v.pitch;
        const uint32_t byte = (begin - v.source) % v.pitch;
        if (row >= v.rows) continue;  // past the view's rows, as the rest of the run
        if (byte + (end - begin) > v.pitch) return false;
        run->shown[run->views] = memory + v.window + row * HelvarRowBytes + byte;
        run->snap[run->views] = &v.snapshot[static_cast<size_t>(row) * v.pitch + byte];
        ++run->views;
    }
    return true;
}

namespace {

// Where view v shows the pixel of bytes bytes at offset: true with the
// view's and the snapshot's places when it shows all of it in one of its
// rows; false with *some set when it shows part of it only.
bool ShowsPixel(const LinearView& v, uint32_t offset, uint32_t bytes, uint32_t* shown, uint32_t* snap, bool* some) {
    *some = false;
    if (!v.rows || offset + bytes <= v.source || offset >= v.end) return false;
    *some = true;
    if (offset < v.source || offset + bytes > v.end) return false;
    const uint32_t row = (offset - v.source) / v.pitch;
    const uint32_t byte = (offset - v.source) % v.pitch;
    if (row >= v.rows || byte + bytes > v.pitch) return false;
    *shown = v.window + row * HelvarRowBytes + byte;
    *snap = row * v.pitch + byte;
    return true;
}

}  // namespace

// Pixels of 2, 3 or 4 bytes; the views are checked once per pixel, by
// byte only where a view's row ends inside the pixel.
uint32_t LoadPixel(uint32_t offset, uint32_t bytes) {
    bytes = std::clamp(bytes, 2u, 4u);
    uint8_t* memory = platform::detail::ApertureMemory();
    uint32_t value = GetBytes(memory + offset, bytes);
    ViewSet& set = Views();
    if (!set.open.load(std::memory_order_relaxed)) return value;
    // Views in order, so the last one changed wins for each byte.
    for (const LinearView& v : set.views) {
        uint32_t shown = 0, snap = 0;
        bool some = false;
        if (ShowsPixel(v, offset, bytes, &shown, &snap, &some)) {
            value = WithShown(value, memory + shown, &v.snapshot[snap], bytes);
        } else if (some) {
            for (uint32_t i = 0; i < bytes; ++i)
                if (ShownIn(v, offset + i, &shown, &snap) && memory[shown] != v.snapshot[snap])
                    value = (value & ~(0xffu << 8 * i)) | uint32_t(memory[shown]) << 8 * i;
        }
    }
    return value;
}

void StorePixel(uint32_t offset, uint32_t value, uint32_t bytes) {
    bytes = std::clamp(bytes, 2u, 4u);
    uint8_t* memory = platform::detail::ApertureMemory();
    PutBytes(memory + offset, value, bytes);
    ViewSet& set = Views();
    if (!set.open.load(std::memory_order_relaxed)) return;
    for (LinearView& v : set.views) {
        uint32_t shown = 0, snap = 0;
        bool some = false;
        if (ShowsPixel(v, offset, bytes, &shown, &snap, &some)) {
            PutBytes(memory + shown, value, bytes);
            PutBytes(&v.snapshot[snap], value, bytes);
        } else if (some) {
            for (uint32_t i = 0; i < bytes; ++i) {
                if (!ShownIn(v, offset + i, &shown, &snap)) continue;
                memory[shown] = static_cast<uint8_t>(value >> 8 * i);
                v.snapshot[snap] = static_cast<uint8_t>(value >> 8 * i);
            }
        }
    }
}

}  // namespace platform::helvar

namespace platform::detail {

uint8_t* ApertureMemory() {
    static uint8_t* base = helvar::MapAperture();
    return base;
}

uint8_t* AgpMemory() {
    static uint8_t* base = helvar::MapShared(HelvarAgpBytes, PROT_READ | PROT_WRITE, "AGP memory");
    return base;
}

}  // namespace platform::detail

namespace platform {

uint8_t* ChipApertureBase() { return detail::ApertureMemory(); }

uint8_t* ChipAgpMemory() { return detail::AgpMemory(); }

void SyncChipViews() { helvar::SyncViews(); }

}  // namespace platform
