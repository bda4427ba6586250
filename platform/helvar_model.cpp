// The Helvar chip model: the aperture's memory, the register window with its
// log, the command stream (logged raw, queued in the FIFO, consumed in
// program order, checked, and drawn), the status register and shadow, the
// linear views, the host bridge's configuration registers and the AGP
// memory. What it assumes is written in platform/helvar_model.h.

#include "platform/helvar_model.h"

#include "platform/control.h"
#include "platform/display_internal.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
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

// --- Drawing state ---------------------------------------------------------------------------

// A buffer as register 0x33 or 0x34 names it: pixel (c, r) lies at
// base + r x pitch + c x bytes when c < width, r < rows and its bytes end
// before end.
struct Target {
    uint32_t base = 0;
    uint32_t pitch = 0;
    uint32_t end = 0;
    uint32_t width = 0;
    uint32_t rows = 0;
    uint32_t bytes = 2;

    bool At(int64_t c, int64_t r, uint32_t* offset) const {
        if (c < 0 || r < 0 || c >= width || r >= rows) return false;
        const uint64_t at = base + static_cast<uint64_t>(r) * pitch + static_cast<uint64_t>(c) * bytes;
        if (at + bytes > end) return false;
        *offset = static_cast<uint32_t>(at);
        return true;
    }
};

// Registers 0x20..0x36 as a vertex command draws under them (values of a
// command are never commands, so they cannot change inside one).
struct DrawState {
    Target color, depth;
    bool depthTest = false, depthWrite = false;
    uint32_t depthFunc = 0;
    int64_t scissorMin[2] = {}, scissorMax[2] = {};
    bool dither = false, flat = false, blend = false, alphaTest = false;
    uint32_t srcFactor = 0, dstFactor = 0, alphaFunc = 0, alphaRef = 0;
    bool vertexFog = false, tableFog = false;
    double fogColor[3] = {};
    uint32_t fogExponent = 0;
    uint8_t fogTable[64] = {};
};

// A vertex as the chip draws it: chip coordinates, window z, colour
// channels 0..255 (fogged already under per-vertex fog).
struct Corner {
    double x = 0, y = 0, z = 0;
    double color[4] = {};
    bool outside = false;
};

enum : uint8_t { MarkPair = 1, MarkNonZero = 2, MarkRepeated = 4 };

struct VertexCommand {
    uint32_t header = 0;
    uint32_t kind = 0;
    uint32_t count = 0;
    uint32_t taken = 0;  // vertices complete
    uint32_t words = 8;  // per vertex
    uint8_t slots[8] = {};  // the HwVertex word each word sent fills
    uint32_t word = 0;      // of the vertex in progress
    uint32_t raw[8] = {};
    bool draws = false;
    DrawState state;
    Corner held[4];
    uint32_t heldCount = 0;
};

bool TakeDrawState(const uint32_t* registers, DrawState* s, const char** undefined);
Corner MakeCorner(const DrawState& s, const uint32_t* words);
bool Outside(const Corner& v);
void DrawTriangle(const DrawState& s, const Corner& a, const Corner& b, const Corner& c);
void DrawSquare(const DrawState& s, const Corner* corners);
bool IsRectangle(const Corner* v);

// --- Registers, stream and FIFO ------------------------------------------------------------

struct LateTag {
    uint64_t due;  // the tick at which it shows
    uint32_t tag;
};

enum class Taking { Registers, Vertices };

// Everything ResetChipModel puts back.
struct ChipState {
    std::unordered_map<uint32_t, uint32_t> registers{{HelvarAgpSetupRegister, HelvarAgpSetupInitial}};
    std::vector<platform::ChipRegisterAccess> registerLog;
    std::vector<platform::ChipPortWrite> stream;
    std::vector<platform::IoPortAccess> ioLog;
    bool logging = false;  // the three logs above record only while a test asks
    uint32_t pciAddress = 0;
    uint32_t bridge[64] = {};

    // The command in progress: words it still takes, and where they go.
    uint32_t owed = 0;
    Taking taking = Taking::Registers;
    uint8_t nextRegister = 0;
    VertexCommand vertices;
    uint32_t streamRegisters[256] = {};
    uint32_t syncs = 0;
    uint32_t protocolErrors = 0;
    uint32_t fullWrites = 0;  // words written while the FIFO was full
    // Strip pair words written since the last port word; they travel with
    // the next word.
    uint8_t writeMarks = 0;

    // Words written and not yet consumed: a ring of HelvarFifoEntries,
    // allocated when words first queue, with the strip pair words before each.
    std::vector<uint32_t> fifo;
    std::vector<uint8_t> fifoMarks;
    uint32_t head = 0;
    uint32_t queued = 0;
    uint32_t drainRate = 0;
    uint64_t ticks = 0;
    uint32_t tagDelay = 0;
    std::deque<LateTag> lateTags;
    bool statusForced = false;
    uint32_t forcedStatus = 0;
    bool drawing = true;  // false: vertices are decoded and checked, never drawn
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

// Consuming a word may draw: into video memory and the views, reading
// DirectDraw's surfaces, all guarded by DisplayLock, which the display
// side takes before the chip's lock. So everything that may consume takes
// both, in that order.
class ConsumingLock {
   public:
    explicit ConsumingLock(ChipModel& m) : display_(platform::detail::DisplayLock()), chip_(m.lock) {}

   private:
    std::lock_guard<std::recursive_mutex> display_;
    std::lock_guard<std::mutex> chip_;
};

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

__attribute__((format(printf, 2, 3))) void ProtocolError(ChipState& m, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "helvar: protocol error: %s\n", text);
    ++m.protocolErrors;
}

// The word at offset 0 belongs before the first vertex of a strip pair.
void CheckPairWord(ChipState& m, uint8_t marks) {
    const VertexCommand& v = m.vertices;
    if (marks & MarkNonZero) ProtocolError(m, "strip pair word is not 0");
    if (marks & MarkRepeated) ProtocolError(m, "two strip pair words before one port word");
    const bool placed = m.owed && m.taking == Taking::Vertices && v.kind == 2 && v.word == 0 && v.taken % 2 == 0 &&
                        v.taken + 1 < v.count;
    if (!placed) ProtocolError(m, "strip pair word not before the first vertex of a strip's pair");
}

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
    m.owed = v.count * v.words;
    m.taking = Taking::Vertices;
    const char* undefined = nullptr;
    if (v.kind != 0 && v.kind != 2 && v.kind != 4)
        ProtocolError(m, "vertex command 0x%08x of unknown kind %u", word, v.kind);
    else if (v.count == 0)
        ProtocolError(m, "vertex command 0x%08x without vertices", word);
    else if (v.kind == 0 && v.count % 3 == 2)
        ProtocolError(m, "triangle command 0x%08x: %u vertices are no whole triangles", word, v.count);
    else if (v.kind == 4 && v.count % 4 != 0)
        ProtocolError(m, "point command 0x%08x: %u vertices are no whole squares", word, v.count);
    else if (!TakeDrawState(m.streamRegisters, &v.state, &undefined))
        ProtocolError(m, "vertex command 0x%08x under %s", word, undefined);
    else
        v.draws = true;
}

void VertexDone(ChipState& m) {
    VertexCommand& v = m.vertices;
    const uint32_t index = v.taken++;
    if (!v.draws) return;
    Corner corner = MakeCorner(v.state, v.raw);
    corner.outside = Outside(corner);
    if (corner.outside)
        ProtocolError(m, "vertex %u of command 0x%08x at (%g, %g) lies outside the chip's coordinate range", index,
                      v.header, corner.x, corner.y);
    if (!m.drawing) return;
    switch (v.kind) {
        case 0:
            v.held[v.heldCount++] = corner;
            if (v.heldCount == 3) {
                if (!v.held[0].outside && !v.held[1].outside && !v.held[2].outside)
                    DrawTriangle(v.state, v.held[0], v.held[1], v.held[2]);
                v.heldCount = 0;
            }
            break;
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
                v.heldCount = 0;
                if (!IsRectangle(v.held)) {
                    ProtocolError(m, "point square of command 0x%08x is no axis-aligned rectangle", v.header);
                    break;
                }
                if (!v.held[0].outside && !v.held[1].outside && !v.held[2].outside && !v.held[3].outside)
                    DrawSquare(v.state, v.held);
            }
            break;
    }
}

void VertexWord(ChipState& m, uint32_t word) {
    VertexCommand& v = m.vertices;
    // Words a vertex leaves out read 0.
    if (v.word == 0) std::memset(v.raw, 0, sizeof v.raw);
    v.raw[v.slots[v.word++]] = word;
    if (v.word < v.words) return;
    v.word = 0;
    VertexDone(m);
}

// The chip takes one word of the stream, in program order, with the strip
// pair words written just before it.
void Consume(ChipState& m, uint32_t word, uint8_t marks) {
    if (marks) CheckPairWord(m, marks);
    if (m.owed) {
        --m.owed;
        if (m.taking == Taking::Registers)
            m.streamRegisters[m.nextRegister++] = word;
        else
            VertexWord(m, word);
        return;
    }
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
        ProtocolError(m, "unknown command word 0x%08x", word);
    }
}

void Drain(ChipState& m, uint32_t words) {
    for (uint32_t i = 0; i < words && m.queued; ++i) {
        Consume(m, m.fifo[m.head], m.fifoMarks[m.head]);
        m.head = (m.head + 1) % HelvarFifoEntries;
        --m.queued;
    }
}

void Queue(ChipState& m, uint32_t word, uint8_t marks) {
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
    if (area == Area::StripWord) {
        if (m.writeMarks & MarkPair) m.writeMarks |= MarkRepeated;
        m.writeMarks |= MarkPair | (value ? MarkNonZero : 0);
        return;
    }
    const uint8_t marks = m.writeMarks;
    m.writeMarks = 0;
    if (m.drainRate == 0)
        Consume(m, value, marks);
    else
        Queue(m, value, marks);
}

bool BridgeSelected(uint32_t address) { return (address & 0x80000000u) && ((address >> 8) & 0xFFFFu) == 0; }

// --- Linear views ----------------------------------------------------------------------------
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

void SyncViews() {
    ViewSet& set = Views();
    if (set.open.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::recursive_mutex> guard(platform::detail::DisplayLock());
    SyncViewsLocked(set);
}

// The snapshot's storage stays for the next open, so reopening costs no allocation.
void CloseView(LinearView& v) { v.rows = 0; }

// Where a buffer at this aperture offset lies. A primary buffer's rows are
// the screen's; a heap buffer's are pitch bytes apart and end with the
// DirectDraw surface holding the offset, else with video memory. Called
// with DisplayLock held.
struct BufferExtent {
    uint32_t source = 0;  // row 0
    uint32_t pitch = 0;
    uint32_t end = 0;
    uint32_t rows = 0;
};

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

// --- Drawing ---------------------------------------------------------------------------------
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

uint32_t LoadPixel(uint32_t offset, uint32_t bytes) {
    uint8_t* memory = platform::detail::ApertureMemory();
    uint8_t b[4] = {};
    std::memcpy(b, memory + offset, bytes);
    ViewSet& set = Views();
    if (set.open.load(std::memory_order_relaxed)) {
        for (uint32_t i = 0; i < bytes; ++i)
            for (const LinearView& v : set.views) {
                uint32_t shown = 0, snap = 0;
                if (ShownIn(v, offset + i, &shown, &snap) && memory[shown] != v.snapshot[snap]) b[i] = memory[shown];
            }
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void StorePixel(uint32_t offset, uint32_t value, uint32_t bytes) {
    uint8_t* memory = platform::detail::ApertureMemory();
    ViewSet& set = Views();
    const bool views = set.open.load(std::memory_order_relaxed) != 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        memory[offset + i] = b;
        if (!views) continue;
        for (LinearView& v : set.views) {
            uint32_t shown = 0, snap = 0;
            if (!ShownIn(v, offset + i, &shown, &snap)) continue;
            memory[shown] = b;
            v.snapshot[snap] = b;
        }
    }
}

Target TargetOf(uint32_t offset, uint32_t pitchField, uint32_t bytes) {
    const BufferExtent e = ExtentOf(offset, pitchField * HelvarPitchAlign);
    Target t;
    t.base = e.source;
    t.pitch = e.pitch;
    t.end = e.end;
    t.rows = e.rows;
    t.bytes = bytes;
    // A primary buffer's rows run to the screen's right edge.
    t.width = (offset < HelvarLocalHeapStart ? HelvarRowBytes - e.source % HelvarRowBytes : e.pitch) / bytes;
    return t;
}

bool TakeDrawState(const uint32_t* regs, DrawState* s, const char** undefined) {
    const uint32_t color = regs[0x34];
    const uint32_t format = (color >> 28) & 3;
    if (format != 0 && format != 2) {
        *undefined = "an undefined colour format";
        return false;
    }
    s->color = TargetOf(((color >> 8) & 0x1fff) << 11, color & 0x7f, format == 2 ? 4 : 2);
    const uint32_t depth = regs[0x33];
    s->depth = TargetOf((depth & 0x1fff) << 11, (depth >> 25) & 0x3f, (depth & 0x80000000u) ? 4 : 2);

    const uint32_t depthControl = regs[0x32];
    s->depthFunc = depthControl & 7;
    s->depthTest = (depthControl & 0x20) != 0;
    s->depthWrite = s->depthTest && (depthControl & 0x10);

    const uint32_t draw = regs[0x31];
    s->dither = (draw & 0x1) != 0;
    s->flat = (draw & 0x20) != 0;
    s->dstFactor = (draw >> 7) & 7;
    s->srcFactor = (draw >> 10) & 7;
    s->alphaFunc = (draw >> 14) & 7;
    s->alphaTest = (draw & 0x20000) != 0;
    s->alphaRef = (draw >> 18) & 0xff;
    s->blend = (draw & 0x20000000) != 0;
    if (s->blend && (s->srcFactor > 5 || s->dstFactor > 5)) {
        *undefined = "an undefined blend factor";
        return false;
    }

    const uint32_t fog = regs[0x30];
    const bool fogOn = (fog & 0x10000000) != 0;
    s->vertexFog = fogOn && (fog & 0x20000000);
    s->tableFog = fogOn && !(fog & 0x20000000);
    s->fogColor[0] = (fog >> 16) & 0xff;
    s->fogColor[1] = (fog >> 8) & 0xff;
    s->fogColor[2] = fog & 0xff;
    s->fogExponent = (fog >> 24) & 7;
    for (uint32_t i = 0; i < 64; ++i) s->fogTable[i] = static_cast<uint8_t>(regs[0x20 + i / 4] >> (8 * (i % 4)));

    for (uint32_t axis = 0; axis < 2; ++axis) {
        s->scissorMin[axis] = (regs[0x35] >> (16 * axis)) & 0xfff;
        s->scissorMax[axis] = (regs[0x36] >> (16 * axis)) & 0xfff;
    }
    return true;
}

float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

Corner MakeCorner(const DrawState& s, const uint32_t* w) {
    Corner v;
    v.x = AsFloat(w[0]);
    v.y = AsFloat(w[1]);
    v.z = AsFloat(w[2]);
    const uint32_t color = w[4];
    v.color[0] = (color >> 16) & 0xff;
    v.color[1] = (color >> 8) & 0xff;
    v.color[2] = color & 0xff;
    v.color[3] = color >> 24;
    if (s.vertexFog) {
        const double f = (w[5] >> 24) / 255.0;
        for (int i = 0; i < 3; ++i) v.color[i] = f * v.color[i] + (1.0 - f) * s.fogColor[i];
    }
    return v;
}

// What lies past the buffer or the scissor is clipped as it is drawn.
bool Outside(const Corner& v) {
    const double limit = HelvarCoordinateLimit;
    return !(v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit);  // NaN too
}

bool IsRectangle(const Corner* v) {
    return (v[0].y == v[1].y && v[1].x == v[2].x && v[2].y == v[3].y && v[3].x == v[0].x) ||
           (v[0].x == v[1].x && v[1].y == v[2].y && v[2].x == v[3].x && v[3].y == v[0].y);
}

// The chip's ordered dither, indexed [row & 3][column & 3] in buffer pixels.
constexpr uint8_t DitherMatrix[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

bool Passes(uint32_t function, uint32_t incoming, uint32_t stored) {
    switch (function & 7) {
        case 0: return false;
        case 1: return incoming < stored;
        case 2: return incoming == stored;
        case 3: return incoming <= stored;
        case 4: return incoming > stored;
        case 5: return incoming != stored;
        case 6: return incoming >= stored;
        default: return true;
    }
}

double Clamp(double v, double max) { return v > 0.0 ? (v < max ? v : max) : 0.0; }  // NaN gives 0

// Depth in the elements' units: 16 bits hold window z x 65535, 32 bits
// window z x 0x7f7fff (24 bits in a 32-bit word), both truncated.
uint32_t DepthValue(double z, uint32_t bytes) {
    return static_cast<uint32_t>(std::floor(Clamp(z, 1.0) * (bytes == 2 ? 65535.0 : 8355839.0)));
}

// Entry i stands for window depth 1 - 2^-k + i x 2^-k / 63; between two
// entries the factor is interpolated, nearer than entry 0 it is entry 0's.
double TableFog(const DrawState& s, double z) {
    const int k = static_cast<int>(s.fogExponent);
    const double p = (Clamp(z, 1.0) - (1.0 - std::ldexp(1.0, -k))) * std::ldexp(63.0, k);
    if (!(p > 0.0)) return s.fogTable[0] / 255.0;
    if (p >= 63.0) return s.fogTable[63] / 255.0;
    const int i = static_cast<int>(p);
    const double t = p - i;
    return ((1.0 - t) * s.fogTable[i] + t * s.fogTable[i + 1]) / 255.0;
}

double SourceFactor(uint32_t code, double dst, double alpha) {
    switch (code) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return dst;
        case 3: return 1.0 - dst;
        case 4: return alpha;
        default: return 1.0 - alpha;
    }
}

double DestFactor(uint32_t code, double src, double alpha) {
    switch (code) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return src;
        case 3: return 1.0 - src;
        case 4: return alpha;
        default: return 1.0 - alpha;
    }
}

// Blends, dithers and stores; 32-bit pixels keep their top byte.
void StoreColor(const DrawState& s, uint32_t at, int64_t c, int64_t r, const double* rgba) {
    static constexpr uint32_t Shift16[3] = {11, 5, 0}, Max16[3] = {31, 63, 31};
    static constexpr uint32_t Shift32[3] = {16, 8, 0}, Max32[3] = {255, 255, 255};
    const bool wide = s.color.bytes == 4;
    const uint32_t* shift = wide ? Shift32 : Shift16;
    const uint32_t* maxima = wide ? Max32 : Max16;
    const uint32_t bytes = wide ? 3 : 2;
    const uint32_t old = s.blend ? LoadPixel(at, bytes) : 0;
    const double alpha = rgba[3] / 255.0;
    const double offset = s.dither ? (2.0 * DitherMatrix[r & 3][c & 3] + 1.0) / 32.0 : 0.5;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const double max = maxima[i];
        double v = rgba[i] * max / 255.0;
        if (s.blend) {
            const double d = (old >> shift[i]) & maxima[i];
            v = v * SourceFactor(s.srcFactor, d / max, alpha) + d * DestFactor(s.dstFactor, v / max, alpha);
        }
        const uint32_t q = std::min(static_cast<uint32_t>(Clamp(v, max) + offset), maxima[i]);
        out |= q << shift[i];
    }
    StorePixel(at, out, bytes);
}

// One sample: scissor, table fog, alpha test, depth test and write, then the colour.
void Fragment(const DrawState& s, int64_t c, int64_t r, const double* color, double z) {
    if (c < s.scissorMin[0] || c > s.scissorMax[0] || r < s.scissorMin[1] || r > s.scissorMax[1]) return;
    uint32_t at = 0;
    if (!s.color.At(c, r, &at)) return;
    double rgba[4];
    for (int i = 0; i < 4; ++i) rgba[i] = Clamp(color[i], 255.0);
    if (s.tableFog) {
        const double f = TableFog(s, z);
        for (int i = 0; i < 3; ++i) rgba[i] = f * rgba[i] + (1.0 - f) * s.fogColor[i];
    }
    if (s.alphaTest && !Passes(s.alphaFunc, static_cast<uint32_t>(rgba[3] + 0.5), s.alphaRef)) return;
    if (s.depthTest) {
        uint32_t depthAt = 0;
        if (!s.depth.At(c, r, &depthAt)) return;
        const uint32_t incoming = DepthValue(z, s.depth.bytes);
        if (!Passes(s.depthFunc, incoming, LoadPixel(depthAt, s.depth.bytes))) return;
        if (s.depthWrite) StorePixel(depthAt, incoming, s.depth.bytes);
    }
    StoreColor(s, at, c, r, rgba);
}

// An edge from (x0, y0) up to (x1, y1), y1 > y0.
struct Edge {
    double x0, y0, x1, y1;
    // Positive when the sample lies right of the edge; exact for the
    // coordinates floats carry, so ties are decided exactly.
    double Side(double c, double r) const { return (c - x0) * (y1 - y0) - (r - y0) * (x1 - x0); }
    double XAt(double r) const { return x0 + (r - y0) * (x1 - x0) / (y1 - y0); }
};

// First column right of a left edge (a sample on it is outside).
int64_t FirstRightOf(const Edge& e, double r) {
    int64_t c = static_cast<int64_t>(std::floor(e.XAt(r))) + 1;
    while (e.Side(static_cast<double>(c - 1), r) > 0) --c;
    while (!(e.Side(static_cast<double>(c), r) > 0)) ++c;
    return c;
}

// Last column on or left of a right edge (a sample on it is inside).
int64_t LastOnOrLeftOf(const Edge& e, double r) {
    int64_t c = static_cast<int64_t>(std::floor(e.XAt(r)));
    while (!(e.Side(static_cast<double>(c + 1), r) > 0)) ++c;
    while (e.Side(static_cast<double>(c), r) > 0) --c;
    return c;
}

int64_t CeilToInt(double v) { return static_cast<int64_t>(std::ceil(v)); }

// Samples at integer chip coordinates, the pixel centres: rows r with
// lowest y < r <= highest y, columns c with left x < c <= right x.
void DrawTriangle(const DrawState& s, const Corner& a, const Corner& b, const Corner& c) {
    const Corner* sorted[3] = {&a, &b, &c};
    std::sort(sorted, sorted + 3, [](const Corner* p, const Corner* q) { return p->y < q->y; });
    const Corner& A = *sorted[0];
    const Corner& B = *sorted[1];
    const Corner& C = *sorted[2];
    const double det = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    if (det == 0.0) return;
    // Plane gradients of an attribute with values va, vb, vc at A, B, C.
    auto gradient = [&](double va, double vb, double vc, double* dx, double* dy) {
        *dx = ((vb - va) * (C.y - A.y) - (vc - va) * (B.y - A.y)) / det;
        *dy = ((vc - va) * (B.x - A.x) - (vb - va) * (C.x - A.x)) / det;
    };
    double color[4], colorDx[4] = {}, colorDy[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Flat shading takes the colour of the vertex that completed the triangle.
        if (s.flat) {
            color[i] = c.color[i];
        } else {
            color[i] = A.color[i];
            gradient(A.color[i], B.color[i], C.color[i], &colorDx[i], &colorDy[i]);
        }
    }
    double zDx = 0, zDy = 0;
    gradient(A.z, B.z, C.z, &zDx, &zDy);

    const Edge longEdge{A.x, A.y, C.x, C.y};
    const Edge lower{A.x, A.y, B.x, B.y};
    const Edge upper{B.x, B.y, C.x, C.y};
    const bool longOnLeft = det > 0;  // B lies right of A -> C

    const int64_t firstRow = std::max<int64_t>({static_cast<int64_t>(std::floor(A.y)) + 1, 0, s.scissorMin[1]});
    const int64_t lastRow = std::min<int64_t>({static_cast<int64_t>(std::floor(C.y)),
                                               static_cast<int64_t>(s.color.rows) - 1, s.scissorMax[1]});
    const int64_t firstColumn = std::max<int64_t>(0, s.scissorMin[0]);
    const int64_t lastColumn = std::min<int64_t>(static_cast<int64_t>(s.color.width) - 1, s.scissorMax[0]);
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const double r = static_cast<double>(row);
        const Edge& shortEdge = r <= B.y ? lower : upper;
        const Edge& left = longOnLeft ? longEdge : shortEdge;
        const Edge& right = longOnLeft ? shortEdge : longEdge;
        const int64_t from = std::max(FirstRightOf(left, r), firstColumn);
        const int64_t to = std::min(LastOnOrLeftOf(right, r), lastColumn);
        for (int64_t column = from; column <= to; ++column) {
            const double dx = static_cast<double>(column) - A.x, dy = r - A.y;
            double sample[4];
            for (int i = 0; i < 4; ++i) sample[i] = color[i] + colorDx[i] * dx + colorDy[i] * dy;
            Fragment(s, column, row, sample, A.z + zDx * dx + zDy * dy);
        }
    }
}

// The pixels whose centres lie in [x0, x1) x [y0, y1), in the colour, depth
// and fog of the first corner.
void DrawSquare(const DrawState& s, const Corner* v) {
    double x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    for (int64_t row = CeilToInt(y0); row < CeilToInt(y1); ++row)
        for (int64_t column = CeilToInt(x0); column < CeilToInt(x1); ++column)
            Fragment(s, column, row, v[0].color, v[0].z);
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
    ConsumingLock guard(m);
    Tick(m);
}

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
            ConsumingLock guard(m);
            PortWord(m, area, offset, value);
            return;
        }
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
                Tick(m);
                value = ShownStatus(m);
            } else if (area == Area::Register) {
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
    if (area == Area::CommandWindow || area == Area::VertexWindow) {
        ChipModel& m = Chip();
        ConsumingLock guard(m);
        for (uint32_t i = 0; i < count; ++i) PortWord(m, area, offset, words[i]);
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
    if (m.logging) m.ioLog.push_back({false, port, value});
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

void RecordChipLogs(bool record) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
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
    if (wordsPerTick == 0 && m.queued) {
        Drain(m, m.queued);
        ShowStatus(m);
    }
}

void SetChipDrawing(bool drawing) {
    ChipModel& m = Chip();
    std::lock_guard<std::mutex> guard(m.lock);
    m.drawing = drawing;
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
