// The chip model's memory: the aperture (video memory, the linear views'
// memory, nothing behind the register window), the AGP memory, and the
// linear views, copies kept coherent with video memory at sync points.

#include "platform/helvar/model_internal.h"

#include "platform/display/display_internal.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// The aperture's memory, mapped twice: the processor's mapping, whose pages
// the views' write tracking guards, and the model's own, never guarded.
struct ApertureMaps {
    uint8_t* processor = nullptr;
    uint8_t* model = nullptr;
};

uint8_t* MapApertureOnce(int fd) {
    void* p = mmap(nullptr, HelvarApertureBytes, PROT_NONE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "helvar: cannot map the aperture\n");
        std::abort();
    }
    uint8_t* base = static_cast<uint8_t*>(p);
    // Only video memory and the linear views have memory behind them; the
    // register window answers through the chip interface alone.
    if (mprotect(base, HelvarVideoMemoryBytes, PROT_READ | PROT_WRITE) != 0 ||
        mprotect(base + HelvarLinearViews, HelvarLinearViewsEnd - HelvarLinearViews, PROT_READ | PROT_WRITE) != 0) {
        std::fprintf(stderr, "helvar: cannot open the aperture's memory\n");
        std::abort();
    }
    return base;
}

void MarkForked();

ApertureMaps MapAperture() {
    const int fd = memfd_create("helvar-aperture", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, HelvarApertureBytes) != 0) {
        std::fprintf(stderr, "helvar: cannot make the aperture's memory\n");
        std::abort();
    }
    ApertureMaps maps;
    maps.processor = MapApertureOnce(fd);
    maps.model = MapApertureOnce(fd);
    close(fd);
    pthread_atfork(nullptr, MarkForked, MarkForked);
    return maps;
}

ApertureMaps& Maps() {
    static ApertureMaps maps = MapAperture();
    return maps;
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

// --- Write tracking ---------------------------------------------------------------------------
//
// Pages of the views that show buffer bytes, and of video memory under open
// views, are kept read-only while nothing writes them ("guarded"). The first
// store to a guarded page faults; the handler makes the page writable and
// queues it, and from the next sync point on the page is "hot": compared at
// every sync point until it has stayed unchanged for a while (HotSyncs
// sync points at first), then guarded again. A store that leaves the bytes
// as they were cannot be seen on a hot page, so a page that faults again
// soon after it was guarded (rewritten with the same bytes, say) stays hot
// twice as long the next time, up to MostHotSyncs; one that stays unwritten
// longer than that goes back toward HotSyncs. A view page is compared with its snapshot and written back,
// a video-memory page with the snapshots of the views that show it. A sync point therefore reads the pages written since the
// last one and the hot ones, not the whole views. The model writes its own
// bytes (write-back, reloads, the chip's drawing) through a second mapping of
// the same memory that is never guarded.
//
// A fault costs as much as comparing a few hundred kilobytes, so a page
// written now and then stays hot rather than fault again soon.
constexpr uint32_t PageBytes = 4096;
constexpr uint32_t PagesTracked = HelvarLinearViewsEnd / PageBytes;  // up to the views' end
constexpr uint32_t HotSyncs = 64;
constexpr uint32_t MostHotSyncs = 4096;
// Hot pages are guarded again at every GuardEvery-th sync point only, so
// that neighbours go in one call.
constexpr uint32_t GuardEvery = 16;

// Shared with the fault handler: written with lock-free atomics only.
std::atomic<uint8_t> Tracked[PagesTracked];  // the page may be guarded by us
std::atomic<uint8_t> Guarded[PagesTracked];  // read-only and unwritten since
std::atomic<uint32_t> FaultsQueued{0};
std::atomic<uint32_t> FaultRing[PagesTracked];  // page + 1, 0 while not yet stored
uint8_t* TrackedBase = nullptr;
struct sigaction Previous;
std::atomic<bool> HandlerInstalled{false};
// Set in both processes by a fork: the other process's stores to the shared
// memory fault (or not) in its own address space, so neither can know them;
// both compare everything from then on.
std::atomic<bool> Forked{false};

bool Unprotect(uint32_t first, uint32_t past) {
    return mprotect(TrackedBase + static_cast<size_t>(first) * PageBytes, static_cast<size_t>(past - first) * PageBytes,
                    PROT_READ | PROT_WRITE) == 0;
}

void QueueFault(uint32_t page) {
    const uint32_t at = FaultsQueued.fetch_add(1, std::memory_order_relaxed);
    FaultRing[at % PagesTracked].store(page + 1, std::memory_order_release);
}

// Makes pages [first, past) writable. When the system cannot split its
// mappings so finely (too many of them), each whole area the pages lie in
// (video memory, a view) opens and every guarded page of it is queued as
// written. Safe in the fault handler.
void OpenPages(uint32_t first, uint32_t past) {
    if (Unprotect(first, past)) return;
    static_assert(HelvarLinearViewBytes == HelvarVideoMemoryBytes && HelvarLinearViews % HelvarLinearViewBytes == 0);
    const uint32_t perArea = HelvarLinearViewBytes / PageBytes;
    for (uint32_t area = first / perArea * perArea; area < past; area += perArea) {
        for (uint32_t p = area; p < area + perArea; ++p)
            if (Tracked[p].load(std::memory_order_acquire) && Guarded[p].exchange(0, std::memory_order_acq_rel))
                QueueFault(p);
        if (!Unprotect(area, area + perArea)) {
            static const char message[] = "helvar: cannot open a watched page of the views\n";
            const ssize_t ignored = write(2, message, sizeof message - 1);
            (void)ignored;
            abort();
        }
    }
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t base = reinterpret_cast<uintptr_t>(TrackedBase);
    if (base && address >= base && address - base < HelvarLinearViewsEnd) {
        const uint32_t page = static_cast<uint32_t>((address - base) / PageBytes);
        if (Tracked[page].load(std::memory_order_acquire)) {
            if (Guarded[page].exchange(0, std::memory_order_acq_rel)) QueueFault(page);
            OpenPages(page, page + 1);
            errno = saved;
            return;
        }
    }
    errno = saved;
    // Not ours: whoever handled the signal before, or the default action,
    // which the faulting store meets again on return.
    if (Previous.sa_flags & SA_SIGINFO) {
        Previous.sa_sigaction(signal, info, context);
    } else if (Previous.sa_handler != SIG_DFL && Previous.sa_handler != SIG_IGN) {
        Previous.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
    }
}

void MarkForked() { Forked.store(true, std::memory_order_relaxed); }

// Installed when tracking first starts, after any handler the process had
// (a sanitizer's), which it calls for faults that are not the model's.
void InstallFaultHandler() {
    if (HandlerInstalled.exchange(true)) return;
    struct sigaction ours {};
    ours.sa_sigaction = OnFault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGSEGV, &ours, &Previous) != 0) {
        std::fprintf(stderr, "helvar: cannot watch the views' pages\n");
        std::abort();
    }
}

// Guarding or releasing runs of pages, one call per run.
template <typename Step>
void ForRuns(const std::vector<uint32_t>& pages, Step step) {
    for (size_t i = 0; i < pages.size();) {
        size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
        step(pages[i], pages[j - 1] + 1);
        i = j;
    }
}

// Marked before the protection, so a store after it faults and is queued.
// Pages between two to guard that are guarded already join the run
// (protecting them again changes nothing), so that every other page of a
// view's rows still goes in one call.
constexpr uint32_t GuardGap = 8;

// A run the system cannot protect (too many mappings) is queued as written,
// so that it is compared at the next sync point instead.
void Guard(std::vector<uint32_t>& pages) {
    std::sort(pages.begin(), pages.end());
    for (uint32_t p : pages) Guarded[p].store(1, std::memory_order_release);
    const size_t count = pages.size();
    for (size_t i = 1; i < count; ++i) {
        const uint32_t from = pages[i - 1] + 1, to = pages[i];
        if (to - from > GuardGap) continue;
        bool guarded = true;
        for (uint32_t p = from; p < to && guarded; ++p)
            guarded = Tracked[p].load(std::memory_order_acquire) && Guarded[p].load(std::memory_order_acquire);
        for (uint32_t p = from; guarded && p < to; ++p) pages.push_back(p);
    }
    std::sort(pages.begin(), pages.end());
    ForRuns(pages, [](uint32_t first, uint32_t past) {
        if (mprotect(TrackedBase + static_cast<size_t>(first) * PageBytes,
                     static_cast<size_t>(past - first) * PageBytes, PROT_READ) == 0)
            return;
        for (uint32_t p = first; p < past; ++p)
            if (Guarded[p].exchange(0, std::memory_order_acq_rel)) QueueFault(p);
    });
}

// Writable before it stops being ours, so no store on it can fault unowned.
void Release(std::vector<uint32_t>& pages) {
    std::sort(pages.begin(), pages.end());
    ForRuns(pages, OpenPages);
    for (uint32_t p : pages) {
        Guarded[p].store(0, std::memory_order_relaxed);
        Tracked[p].store(0, std::memory_order_release);
    }
}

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
    // During a sync, per row: the bytes [low, high) to reload from video
    // memory, always when written is set, else where memory and snapshot differ.
    std::vector<uint16_t> low, high;
    std::vector<uint8_t> written;
    std::vector<uint32_t> marked;  // rows with a range, in marking order

    uint32_t Length(uint32_t row) const { return std::min(pitch, end - (source + row * pitch)); }
    // Past the last byte of video memory a row of the buffer holds.
    uint32_t MemoryEnd() const { return rows ? source + (rows - 1) * pitch + Length(rows - 1) : source; }
    void Mark(uint32_t row, uint32_t from, uint32_t to, bool wrote) {
        if (from >= to) return;
        if (low[row] == high[row]) {
            marked.push_back(row);
            low[row] = static_cast<uint16_t>(from);
            high[row] = static_cast<uint16_t>(to);
        } else {
            low[row] = static_cast<uint16_t>(std::min<uint32_t>(low[row], from));
            high[row] = static_cast<uint16_t>(std::max<uint32_t>(high[row], to));
        }
        if (wrote) written[row] = 1;
    }
    // step(row, a, b) for each row holding video-memory bytes [from, to):
    // its bytes [a, b) are those.
    template <typename Step>
    void ForRowsIn(uint32_t from, uint32_t to, Step step) const {
        if (!rows || !pitch) return;
        from = std::max(from, source);
        to = std::min(to, MemoryEnd());
        if (from >= to) return;
        for (uint32_t r = (from - source) / pitch; r < rows && source + r * pitch < to; ++r) {
            const uint32_t start = source + r * pitch;
            const uint32_t a = std::max(from, start) - start, b = std::min(to - start, Length(r));
            if (a < b) step(r, a, b);
        }
    }
    void MarkMemory(uint32_t from, uint32_t to) {
        ForRowsIn(from, to, [this](uint32_t r, uint32_t a, uint32_t b) { Mark(r, a, b, false); });
    }
};

struct HotPage {
    uint32_t page;
    uint32_t unchanged;  // sync points in a row that found it so
};

struct ViewSet {
    ViewSet() {
        for (uint32_t i = 0; i < 3; ++i) views[i].window = HelvarLinearViews + i * HelvarLinearViewBytes;
    }
    LinearView views[3];
    std::atomic<int> open{0};
    std::vector<HotPage> hot;          // view pages compared at every sync point
    std::vector<uint32_t> tracked;     // every page Tracked, sorted
    uint32_t faultsTaken = 0;          // FaultRing entries consumed
    uint32_t syncs = 0;
    bool overlapping = false;          // two open views share bytes of video memory
    bool comparingAll = false;         // after a fork: no page is tracked
    // Per tracked page: the sync points it stays hot unchanged, and the one
    // that last guarded it.
    std::vector<uint32_t> hotSyncs = std::vector<uint32_t>(PagesTracked, HotSyncs);
    std::vector<uint32_t> guardedAt = std::vector<uint32_t>(PagesTracked, 0);
    std::vector<uint32_t> scratch, leaving;  // a sync point's pages to guard, and the hot ones among them
};

ViewSet& Views() {
    static ViewSet* views = new ViewSet;
    return *views;
}

// The model reads through the processor's mapping, whose pages the
// processor's stores have in the translation buffers already, and writes
// through its own (ModelBase), which is never guarded.
uint8_t* ReadBase();

bool SameBlock(const uint8_t* a, const uint8_t* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xffff;
}

// Bytes [0, n) of a view row into video memory where the view differs from
// its snapshot, byte by byte; the span [*first, *last) that differed.
bool WriteBack(const uint8_t* shown, const uint8_t* snap, uint8_t* memory, uint32_t n, uint32_t* first,
               uint32_t* last) {
    if (std::memcmp(shown, snap, n) == 0) return false;
    uint32_t a = 0, b = n;
    // Bounded although memcmp saw a difference: a store racing with the
    // sync point may undo it.
    while (a + 16 <= n && SameBlock(shown + a, snap + a)) a += 16;
    while (a < n && shown[a] == snap[a]) ++a;
    if (a == n) return false;
    while (b >= a + 16 && SameBlock(shown + b - 16, snap + b - 16)) b -= 16;
    while (b > a + 1 && shown[b - 1] == snap[b - 1]) --b;
    uint32_t i = a;
    for (; i + 4 <= b; i += 4) {
        uint32_t v, s, m;
        std::memcpy(&v, shown + i, 4);
        std::memcpy(&s, snap + i, 4);
        std::memcpy(&m, memory + i, 4);
        // 0xff in each byte where the view changed it.
        const uint32_t d = v ^ s;
        const uint32_t nonzero = (((d & 0x7f7f7f7fu) + 0x7f7f7f7fu) | d) & 0x80808080u;
        const uint32_t mask = (nonzero >> 7) * 0xffu;
        m = (m & ~mask) | (v & mask);
        std::memcpy(memory + i, &m, 4);
    }
    for (; i < b; ++i)
        if (shown[i] != snap[i]) memory[i] = shown[i];
    *first = a;
    *last = b;
    return true;
}

// Row r's bytes [from, to) of view v into video memory; the rows of every
// view that show what changed are marked for reloading. True when any did.
bool WriteBackRow(ViewSet& set, LinearView& v, uint32_t r, uint32_t from, uint32_t to) {
    to = std::min(to, v.Length(r));
    if (from >= to) return false;
    uint32_t a = 0, b = 0;
    const uint32_t memory = v.source + r * v.pitch;
    if (!WriteBack(ReadBase() + v.window + r * HelvarRowBytes + from, &v.snapshot[static_cast<size_t>(r) * v.pitch + from],
                   ModelBase() + memory + from, to - from, &a, &b))
        return false;
    v.Mark(r, from + a, from + b, true);
    if (set.overlapping)
        for (LinearView& w : set.views)
            if (&w != &v) w.MarkMemory(memory + from + a, memory + from + b);
    return true;
}

void Reload(LinearView& v) {
    for (uint32_t r : v.marked) {
        const uint32_t from = v.low[r], n = v.high[r] - from;
        uint8_t* snap = &v.snapshot[static_cast<size_t>(r) * v.pitch + from];
        const uint8_t* memory = ReadBase() + v.source + r * v.pitch + from;
        if (v.written[r] || std::memcmp(memory, snap, n) != 0) {
            std::memcpy(snap, memory, n);
            std::memcpy(ModelBase() + v.window + r * HelvarRowBytes + from, memory, n);
        }
        v.low[r] = v.high[r] = 0;
        v.written[r] = 0;
    }
    v.marked.clear();
}

// Every write-back before any reload, so views on the same bytes see each
// other's writes; views in order, the later one's bytes winning.
void CompareAll(ViewSet& set) {
    for (LinearView& v : set.views)
        for (uint32_t r = 0; r < v.rows; ++r) WriteBackRow(set, v, r, 0, v.pitch);
    for (LinearView& v : set.views) {
        for (uint32_t r = 0; r < v.rows; ++r) v.Mark(r, 0, v.Length(r), false);
        Reload(v);
    }
}

// Which view shows the view page, and the bytes of its row on it; false
// for none (a view closed or reopened since the page was queued).
bool ViewPageRow(ViewSet& set, uint32_t page, LinearView** view, uint32_t* row, uint32_t* from, uint32_t* to) {
    const uint32_t offset = page * PageBytes;
    if (offset < HelvarLinearViews) return false;
    LinearView& v = set.views[(offset - HelvarLinearViews) / HelvarLinearViewBytes];
    const uint32_t inside = offset - v.window;
    *row = inside / HelvarRowBytes;
    if (*row >= v.rows) return false;
    *from = inside % HelvarRowBytes;
    *to = std::min(*from + PageBytes, v.Length(*row));
    *view = &v;
    return *from < *to;
}

bool WriteBackPage(ViewSet& set, uint32_t page) {
    LinearView* v = nullptr;
    uint32_t r = 0, from = 0, to = 0;
    return ViewPageRow(set, page, &v, &r, &from, &to) && WriteBackRow(set, *v, r, from, to);
}

// Marks for reloading the rows of every view whose bytes on a video-memory
// page differ from the snapshot; true when any did.
bool CompareMemoryPage(ViewSet& set, uint32_t page) {
    const uint8_t* base = ReadBase();
    bool changed = false;
    for (LinearView& v : set.views) {
        v.ForRowsIn(page * PageBytes, (page + 1) * PageBytes, [&](uint32_t r, uint32_t a, uint32_t b) {
            const uint32_t start = v.source + r * v.pitch;
            if (std::memcmp(base + start + a, &v.snapshot[static_cast<size_t>(r) * v.pitch + a], b - a) == 0) return;
            v.Mark(r, a, b, true);
            changed = true;
        });
    }
    return changed;
}

bool ComparePage(ViewSet& set, uint32_t page) {
    return page * PageBytes < HelvarVideoMemoryBytes ? CompareMemoryPage(set, page) : WriteBackPage(set, page);
}

void StopTracking(ViewSet& set) {
    Release(set.tracked);
    set.tracked.clear();
    set.hot.clear();
}

void SyncViewsLocked(ViewSet& set) {
    if (Forked.load(std::memory_order_relaxed) && !set.comparingAll) {
        set.comparingAll = true;
        StopTracking(set);
    }
    if (set.comparingAll) {
        CompareAll(set);
        return;
    }
    ++set.syncs;
    // Hot pages unchanged long enough are guarded before this last compare,
    // so that a store after it faults.
    std::vector<uint32_t>& guard = set.scratch;
    guard.clear();
    size_t kept = 0;
    for (const HotPage& h : set.hot) {
        if (h.unchanged >= set.hotSyncs[h.page] && set.syncs % GuardEvery == 0) {
            guard.push_back(h.page);
            set.guardedAt[h.page] = set.syncs;
        } else
            set.hot[kept++] = h;
    }
    set.hot.resize(kept);
    // Pages that faulted since turn hot.
    const uint32_t queued = FaultsQueued.load(std::memory_order_acquire);
    while (set.faultsTaken != queued) {
        std::atomic<uint32_t>& slot = FaultRing[set.faultsTaken % PagesTracked];
        uint32_t entry = 0;
        while ((entry = slot.exchange(0, std::memory_order_acq_rel)) == 0) sched_yield();  // a handler mid-store
        ++set.faultsTaken;
        const uint32_t page = entry - 1;
        if (!Tracked[page].load(std::memory_order_relaxed)) continue;
        uint32_t& limit = set.hotSyncs[page];
        limit = set.syncs - set.guardedAt[page] <= limit ? std::min(limit * 2, MostHotSyncs) : std::max(limit / 2, HotSyncs);
        set.hot.push_back({page, 0});
    }
    std::vector<uint32_t>& leavingPages = set.leaving;
    leavingPages.assign(guard.begin(), guard.end());
    std::sort(leavingPages.begin(), leavingPages.end());
    Guard(guard);

    // In page order: video memory's pages first, then the views' in their
    // order, so that on bytes two views share the later view's write lands last.
    std::sort(set.hot.begin(), set.hot.end(), [](const HotPage& a, const HotPage& b) { return a.page < b.page; });
    auto leaving = leavingPages.begin();
    for (HotPage& h : set.hot) {
        for (; leaving != leavingPages.end() && *leaving < h.page; ++leaving) ComparePage(set, *leaving);
        h.unchanged = ComparePage(set, h.page) ? 0 : h.unchanged + 1;
    }
    for (; leaving != leavingPages.end(); ++leaving) ComparePage(set, *leaving);
    for (LinearView& v : set.views) Reload(v);
}
BufferExtent ExtentOfDescriptor(uint32_t descriptor) {
    return ExtentOf(descriptor & HelvarDescriptorOffsetMask,
                    ((descriptor >> HelvarDescriptorPitchShift) & HelvarDescriptorPitchMask) * HelvarPitchAlign);
}

bool ShowsExtent(const LinearView& v, const BufferExtent& e) {
    return v.rows && v.source == e.source && v.pitch == e.pitch && v.end == e.end && v.rows == e.rows;
}

// The pages of the open views that show buffer bytes, and of video memory
// under them, become the tracked ones: new ones guarded, old ones released.
void Retrack(ViewSet& set) {
    if (Forked.load(std::memory_order_relaxed) && !set.comparingAll) {
        set.comparingAll = true;
        StopTracking(set);
    }
    if (set.comparingAll) return;
    std::vector<uint32_t> want;
    for (const LinearView& v : set.views) {
        // Whole view rows, also the part past the pitch that shows nothing,
        // so that the pages of successive rows form one run to guard.
        const uint32_t first = v.window / PageBytes;
        for (uint32_t p = first; p < first + v.rows * (HelvarRowBytes / PageBytes); ++p) want.push_back(p);
        if (v.rows && v.pitch)
            for (uint32_t p = v.source / PageBytes; p <= (v.MemoryEnd() - 1) / PageBytes; ++p) want.push_back(p);
    }
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    std::vector<uint32_t> gone, added;
    std::set_difference(set.tracked.begin(), set.tracked.end(), want.begin(), want.end(), std::back_inserter(gone));
    std::set_difference(want.begin(), want.end(), set.tracked.begin(), set.tracked.end(), std::back_inserter(added));
    Release(gone);
    if (!added.empty()) {
        TrackedBase = platform::detail::ApertureMemory();
        InstallFaultHandler();
        for (uint32_t p : added) {
            Tracked[p].store(1, std::memory_order_release);
            set.hotSyncs[p] = HotSyncs;
            set.guardedAt[p] = set.syncs - MostHotSyncs - 1;  // long ago
        }
        Guard(added);
    }
    set.tracked = std::move(want);
    size_t kept = 0;
    for (const HotPage& h : set.hot)
        if (std::binary_search(set.tracked.begin(), set.tracked.end(), h.page)) set.hot[kept++] = h;
    set.hot.resize(kept);
    set.overlapping = false;
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = i + 1; j < 3; ++j) {
            const LinearView &a = set.views[i], &b = set.views[j];
            if (a.rows && b.rows && a.source < b.MemoryEnd() && b.source < a.MemoryEnd()) set.overlapping = true;
        }
}

void SetExtent(LinearView& v, const BufferExtent& e) {
    v.source = e.source;
    v.pitch = e.pitch;
    v.end = e.end;
    v.rows = e.rows;
    v.snapshot.resize(static_cast<size_t>(v.rows) * v.pitch);
    v.low.assign(v.rows, 0);
    v.high.assign(v.rows, 0);
    v.written.assign(v.rows, 0);
    v.marked.clear();
}

// Every snapshot byte used lies below a row's Length; the rest is never read.
// The snapshot's storage stays for the next open, so reopening costs no allocation.
void LoadView(LinearView& v) {
    for (uint32_t r = 0; r < v.rows; ++r) {
        const uint8_t* memory = ReadBase() + v.source + r * v.pitch;
        std::memcpy(&v.snapshot[static_cast<size_t>(r) * v.pitch], memory, v.Length(r));
        std::memcpy(ModelBase() + v.window + r * HelvarRowBytes, memory, v.Length(r));
    }
}

void CountOpen(ViewSet& set) {
    int open = 0;
    for (const LinearView& view : set.views) open += view.rows ? 1 : 0;
    set.open.store(open, std::memory_order_release);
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

uint8_t* ReadBase() { return Maps().processor; }

}  // namespace

uint8_t* ModelBase() { return Maps().model; }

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
    for (LinearView& v : set.views) SetExtent(v, BufferExtent{});
    Retrack(set);
    CountOpen(set);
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
    const BufferExtent e = value & HelvarDescriptorViewOpen ? ExtentOfDescriptor(value) : BufferExtent{};
    // Naming the bytes the view shows already: after the sync a reopen would change nothing.
    if (e.rows && ShowsExtent(v, e)) return;
    SetExtent(v, e);
    // Guarded before the copy, so a store during it is seen.
    Retrack(set);
    LoadView(v);
    CountOpen(set);
}

void VideoMemoryWriting(uint32_t offset, uint32_t bytes) {
    ViewSet& set = Views();
    if (set.open.load(std::memory_order_acquire) == 0 || !bytes) return;
    std::lock_guard<std::recursive_mutex> guard(platform::detail::DisplayLock());
    if (set.comparingAll || offset >= HelvarVideoMemoryBytes) return;
    const uint32_t last = std::min(offset + bytes, HelvarVideoMemoryBytes) - 1;
    std::vector<uint32_t> pages;
    for (uint32_t p = offset / PageBytes; p <= last / PageBytes; ++p) {
        if (!Tracked[p].load(std::memory_order_relaxed)) continue;
        if (Guarded[p].exchange(0, std::memory_order_acq_rel)) QueueFault(p);
        pages.push_back(p);
    }
    ForRuns(pages, OpenPages);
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
    uint8_t* memory = ModelBase();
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

uint8_t* ApertureMemory() { return helvar::Maps().processor; }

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
