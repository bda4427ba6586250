// Chip triangles: the words each fill member writes into the vertex buffer,
// the colours and corners the render procedures choose, and the commands
// the batch flushes send to the vertex port, read back from the chip
// model's port log. The vertex buffer ends at an inaccessible page, so any
// write past its capacity faults.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "chip/access_lock.h"
#include "chip/chip_io.h"
#include "chip/helvar_regs.h"
#include "chip/hw_triangles.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/shared_record_stand_ins.h"

namespace {

constexpr uint32_t CommandPortAt = ChipCommandPortOffset;
constexpr uint32_t ListHeaderAt = ChipTriangleListHeader;
constexpr uint32_t StripHeaderAt = ChipStripHeader;
constexpr uint32_t VertexAt = ChipVertexPortOffset;
constexpr uint32_t PairAt = ChipVertexPairPort;
constexpr uint32_t PageBytes = 4096;
constexpr uint32_t BufferBytes = HwVertexCapacity * sizeof(HwVertex);

// One command as the chip took it: its header word and its vertices.
struct Command {
    uint32_t at;
    uint32_t header;
    std::vector<HwVertex> vertices;
};

using Stream = std::vector<platform::ChipPortWrite>;

void AppendVertex(Stream& s, uint32_t at, const HwVertex& v) {
    uint32_t words[8];
    std::memcpy(words, &v, sizeof words);
    for (uint32_t w : words) s.push_back({at, w});
}

bool SameWrites(const Stream& a, const Stream& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].value != b[i].value) return false;
    return true;
}

std::string Describe(const Stream& s) {
    std::string out;
    char line[40];
    for (const platform::ChipPortWrite& w : s) {
        std::snprintf(line, sizeof line, "%07x:%08x ", w.offset, w.value);
        out += line;
    }
    return out;
}

// The vertex-port words after each header, grouped into vertices. Pair
// markers at offset 0 are counted, command-port words are left out.
std::vector<Command> Commands(int* pairMarkers = nullptr) {
    std::vector<Command> out;
    std::vector<uint32_t> words;
    auto close = [&] {
        if (out.empty()) return;
        for (size_t i = 0; i + 8 <= words.size(); i += 8) {
            HwVertex v;
            std::memcpy(&v, &words[i], sizeof v);
            out.back().vertices.push_back(v);
        }
        words.clear();
    };
    if (pairMarkers) *pairMarkers = 0;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream()) {
        if (w.offset == ListHeaderAt || w.offset == StripHeaderAt) {
            close();
            out.push_back({w.offset, w.value, {}});
        } else if (w.offset == VertexAt || w.offset == PairAt) {
            words.push_back(w.value);
        } else if (w.offset == 0 && pairMarkers) {
            ++*pairMarkers;
        }
    }
    close();
    return out;
}

std::vector<uint32_t> CommandPortWords() {
    std::vector<uint32_t> out;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream())
        if (w.offset == CommandPortAt) out.push_back(w.value);
    return out;
}

// Test vertices carry their number in the colour word.
int Id(const HwVertex& v) { return int(v.Color & 0xffffff); }

// The triangles a stream draws, by the numbers of their corners, as the
// chip model draws them: a triangle-list command three vertices at a time
// (its repeated last vertex draws nothing), each strip command as a strip
// of its own; the one-vertex command that closes a strip draws nothing.
std::vector<std::vector<int>> DrawnTriangles(const std::vector<Command>& commands) {
    std::vector<std::vector<int>> out;
    bool stripOpen = false;
    for (const Command& c : commands) {
        const uint32_t kind = (c.header >> 24) & 0x7f;
        const uint32_t count = (c.header >> 16) & 0xff;
        EXPECT_EQ(c.vertices.size(), count) << std::hex << c.header;
        const std::vector<HwVertex>& v = c.vertices;
        if (kind == VertexKindStrip) {
            stripOpen = true;
            for (size_t i = 0; i + 2 < v.size(); ++i) out.push_back({Id(v[i]), Id(v[i + 1]), Id(v[i + 2])});
        } else if (c.at == StripHeaderAt) {
            EXPECT_TRUE(stripOpen && count == 1) << "a closing command ends each strip";
            stripOpen = false;
        } else {
            EXPECT_EQ(v.size() % 3, 1u);
            for (size_t i = 0; i + 3 < v.size(); i += 3) out.push_back({Id(v[i]), Id(v[i + 1]), Id(v[i + 2])});
        }
    }
    EXPECT_FALSE(stripOpen) << "a strip without its closing command";
    return out;
}

// What the completion procedure was asked for.
struct CompletionCall {
    VertexRecord* v;
    uint32_t mask;
};
std::vector<CompletionCall> Completions;
void RecordCompletion(GLContext*, VertexRecord* v, uint32_t mask) {
    Completions.push_back({v, mask});
    v->Flags |= mask & ~VertexColorRepacked;
}

std::vector<std::pair<VertexRecord*, VertexRecord*>> Lines;
std::vector<VertexRecord*> Points;
void RecordLine(GLContext*, VertexRecord* a, VertexRecord* b) { Lines.push_back({a, b}); }
void RecordPoint(GLContext*, VertexRecord* v) { Points.push_back(v); }

class HwTriangles : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        HwState& hw = gc->Hw;
        ConnectToChipModel(hw);
        InitRegisterShadows(gc);
        hw.HwBiasX = 100.0f;
        hw.HwBiasY = 200.0f;
        // Exactly the buffer's capacity, then a page nobody may touch.
        void* region = mmap(nullptr, BufferBytes + PageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(region, MAP_FAILED);
        mapping = static_cast<uint8_t*>(region);
        ASSERT_EQ(mprotect(mapping + BufferBytes, PageBytes, PROT_NONE), 0);
        hw.HwVertexStart = hw.HwVertexNext = reinterpret_cast<HwVertex*>(mapping);

        // A 100 x 50 window at the start of video memory.
        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) {
            b->Base.BufferWidth = 100;
            b->Base.BufferHeight = 50;
        }
        gc->DrawColorBuffer = &gc->FrontBuffer;
        int32_t* view = gc->Attrib.Viewport.ViewportRect;
        view[0] = 0, view[1] = 0, view[2] = 100, view[3] = 50;
        ContextProcs& p = gc->Procs;
        p.HwFlushTrianglesProc = FlushHwTriangles;
        p.HwFlushStripProc = FlushHwStrip;
        p.FillTriangleProc = HwTriangleFill<HwFillSmooth>;
        for (int i = 1; i < 4; ++i) p.CompleteVertexProc[i] = RecordCompletion;
        gc->Span.FaceIndex[0] = 0;
        gc->Span.FaceIndex[1] = 1;
        gc->Span.FacePolygonMode[0] = gc->Span.FacePolygonMode[1] = GL_FILL & 0xF;
        gc->Span.RasterModeFlags = RasterSmooth | RasterSmoothHw;
        for (int i = 0; i < 3; ++i) SetVertex(v[i], i);
        Completions.clear();
        Lines.clear();
        Points.clear();
        platform::RecordChipLogs(true);
        platform::ClearChipLogs();
        errorsBefore = platform::ChipProtocolErrors();
    }
    void TearDown() override {
        // Whatever a test sends, the chip must be able to take it.
        EXPECT_EQ(platform::ChipProtocolErrors(), errorsBefore);
        munmap(mapping, BufferBytes + PageBytes);
        std::free(gc);
    }

    // Vertex id: in the colour word; the corners stay inside the window.
    void SetVertex(VertexRecord& r, int id) {
        r = VertexRecord{};
        r.Window[0] = 100.0f + float(id % 64);
        r.Window[1] = 200.0f + float(id / 64 % 32);
        r.Window[2] = 0.25f;
        r.InvW = 1.0f;
        r.Tex[3] = 1.0f;
        r.PackedColor = 0xff000000u | uint32_t(id);
        r.Flags = 0x800;
        r.ColorPtr = r.FrontColor;
        r.EdgeFlag = 1;
    }
    uint32_t Buffered() const { return uint32_t(gc->Hw.HwVertexNext - gc->Hw.HwVertexStart); }
    // Puts chip vertices 0 .. n-1 straight into the buffer.
    void Buffer(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            HwVertex& out = gc->Hw.HwVertexStart[i];
            out = HwVertex{float(i % 64), float(i / 64 % 32), 0.5f, 1.0f, 0xff000000u | i, 0, 0.0f, 0.0f};
        }
        gc->Hw.HwVertexNext = gc->Hw.HwVertexStart + n;
    }
    // A strip of n vertices as the strip renderers draw it: the first
    // triangle whole, then one new vertex per triangle, three records in turn.
    void DrawStrip(int n) {
        VertexRecord ring[3];
        gc->Hw.HwStripContinues = 0;
        SetVertex(ring[0], 0);
        SetVertex(ring[1], 1);
        for (int i = 2; i < n; ++i) {
            SetVertex(ring[i % 3], i);
            gc->Procs.FillTriangleProc(gc, &ring[(i - 2) % 3], &ring[(i - 1) % 3], &ring[i % 3]);
            gc->Hw.HwStripContinues = 1;
        }
        gc->Procs.HwFlushStripProc(gc);
    }
    void UseVisibleRects(std::vector<RECT> list) {
        rects = std::move(list);
        set.VisibleRects = rects.data();
        set.VisibleRectCount = int32_t(rects.size());
        gc->DrawableBuffers = &set;
    }

    GLContext* gc = nullptr;
    uint32_t errorsBefore = 0;
    uint8_t* mapping = nullptr;
    VertexRecord v[3];
    BufferSet set{};
    std::vector<RECT> rects;
};

TEST_F(HwTriangles, TriangleListsSplitIntoCommandsOf252VerticesEachEndingWithItsLastAgain) {
    struct Case {
        uint32_t buffered;
        std::vector<uint32_t> counts;  // vertices per command, the repetition included
    };
    const Case cases[] = {
        {3, {4}}, {252, {253}}, {255, {253, 4}}, {504, {253, 253}}, {507, {253, 253, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffered);
        platform::ClearChipLogs();
        Buffer(c.buffered);
        FlushHwTriangles(gc);
        EXPECT_EQ(Buffered(), 0u);
        const std::vector<Command> commands = Commands();
        ASSERT_EQ(commands.size(), c.counts.size());
        uint32_t next = 0;
        for (size_t i = 0; i < commands.size(); ++i) {
            const Command& cmd = commands[i];
            EXPECT_EQ(cmd.at, ListHeaderAt);
            EXPECT_EQ(cmd.header, 0x80000000u | c.counts[i] << 16);
            ASSERT_EQ(cmd.vertices.size(), c.counts[i]);
            for (uint32_t k = 0; k + 1 < c.counts[i]; ++k) EXPECT_EQ(Id(cmd.vertices[k]), int(next + k));
            EXPECT_EQ(Id(cmd.vertices.back()), int(next + c.counts[i] - 2));
            next += c.counts[i] - 1;
        }
    }
}

TEST_F(HwTriangles, WaitingFlushReservesEightWordsPerVertexAndNinePerCommand) {
    gc->Hw.ModeWordCopy = ModeWordWaitFifo;
    *gc->Hw.SharedRecord->FifoLevelEstimate = 0;
    Buffer(255);
    FlushHwTrianglesWaiting(gc);
    EXPECT_EQ(*gc->Hw.SharedRecord->FifoLevelEstimate, (8u * 252 + 9) + (8u * 3 + 9));
    ASSERT_EQ(Commands().size(), 2u);
}

// A strip reserves its header and vertex words per command and nine for
// the closing command, in either status mode (the pair words go to video
// memory, not the FIFO).
TEST_F(HwTriangles, StripsReserveTheirWordsInBothFifoModes) {
    for (uint32_t mode : {0u, uint32_t(ModeWordShadowStatus)}) {
        SCOPED_TRACE(mode);
        gc->Hw.ModeWordCopy = ModeWordWaitFifo | mode;
        *gc->Hw.SharedRecord->FifoLevelEstimate = 0;
        Buffer(300);
        FlushHwStrip(gc);
        EXPECT_EQ(*gc->Hw.SharedRecord->FifoLevelEstimate, (8u * 255 + 1) + (8u * 47 + 1) + 9);
    }
}

// Against a chip that drains as it goes, from a nearly full FIFO: every
// strip and list word waits for room instead of being written into a full
// FIFO, and every triangle is drawn.
TEST_F(HwTriangles, NoWordIsWrittenIntoAFullFifo) {
    struct Case {
        const char* what;
        uint32_t mode;
        bool strip;
    } cases[] = {
        {"direct strip", 0, true},
        {"shadow strip", ModeWordShadowStatus, true},
        {"direct list", 0, false},
        {"shadow list", ModeWordShadowStatus, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetChipModel();
        platform::RecordChipLogs(true);
        platform::SetChipDrainRate(1024);
        const uint32_t backlog = ChipFifoLimit - 100;
        const std::vector<uint32_t> syncs(backlog, PipelineSyncCommand);
        ChipWritePort(gc->Hw.CommandPort, syncs.data(), backlog);
        gc->Hw.ModeWordCopy = ModeWordWaitFifo | c.mode;
        *gc->Hw.SharedRecord->FifoLevelEstimate = backlog;
        Buffer(300);
        if (c.strip)
            FlushHwStrip(gc);
        else
            FlushHwTrianglesWaiting(gc);
        EXPECT_EQ(platform::ChipFullFifoWrites(), 0u);
        platform::SetChipDrainRate(0);
        EXPECT_EQ(DrawnTriangles(Commands()).size(), c.strip ? 298u : 100u);
        EXPECT_EQ(platform::ChipPipelineSyncs(), backlog);
        EXPECT_EQ(platform::ChipProtocolErrors(), 0u);
    }
    platform::ResetChipModel();
    errorsBefore = 0;
}

// Every command after a strip's first starts again from the two vertices
// before it, so the chip draws the triangles across the split.
TEST_F(HwTriangles, StripsSplitIntoCommandsOf255AndCloseWithTheirLastVertex) {
    struct Case {
        uint32_t buffered;
        std::vector<uint32_t> counts;
    };
    const Case cases[] = {{3, {3}}, {255, {255}}, {256, {255, 3}}, {300, {255, 47}}, {510, {255, 255, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffered);
        platform::ClearChipLogs();
        Buffer(c.buffered);
        gc->Hw.HwStripContinues = 1;
        FlushHwStrip(gc);
        EXPECT_EQ(gc->Hw.HwStripContinues, 0u);
        EXPECT_EQ(Buffered(), 0u);
        int markers = 0;
        const std::vector<Command> commands = Commands(&markers);
        ASSERT_EQ(commands.size(), c.counts.size() + 1);
        uint32_t next = 0, pairs = 0;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(commands[i].at, StripHeaderAt);
            EXPECT_EQ(commands[i].header, 0x82000000u | c.counts[i] << 16);
            ASSERT_EQ(commands[i].vertices.size(), c.counts[i]);
            for (uint32_t k = 0; k < c.counts[i]; ++k) EXPECT_EQ(Id(commands[i].vertices[k]), int(next + k));
            next += c.counts[i] - 2;
            pairs += c.counts[i] / 2;
        }
        EXPECT_EQ(uint32_t(markers), pairs);
        const Command& last = commands.back();
        EXPECT_EQ(last.at, StripHeaderAt);
        EXPECT_EQ(last.header, 0x80010000u);
        ASSERT_EQ(last.vertices.size(), 1u);
        EXPECT_EQ(Id(last.vertices[0]), int(c.buffered - 1));
        EXPECT_EQ(DrawnTriangles(commands).size(), c.buffered - 2);
    }
}

TEST_F(HwTriangles, GoldenStreamsOfOneTriangleAndAThreeVertexStrip) {
    Buffer(3);
    const HwVertex* b = gc->Hw.HwVertexStart;
    const HwVertex v0 = b[0], v1 = b[1], v2 = b[2];
    FlushHwTriangles(gc);
    Stream expected = {{ListHeaderAt, 0x80040000}};
    for (const HwVertex* x : {&v0, &v1, &v2, &v2}) AppendVertex(expected, VertexAt, *x);
    EXPECT_TRUE(SameWrites(platform::ChipPortStream(), expected)) << Describe(platform::ChipPortStream());

    platform::ClearChipLogs();
    Buffer(3);
    FlushHwStrip(gc);
    expected = {{StripHeaderAt, 0x82030000}, {0, 0}};
    AppendVertex(expected, PairAt, v0);
    AppendVertex(expected, PairAt, v1);
    AppendVertex(expected, VertexAt, v2);
    expected.push_back({StripHeaderAt, 0x80010000});
    AppendVertex(expected, VertexAt, v2);
    EXPECT_TRUE(SameWrites(platform::ChipPortStream(), expected)) << Describe(platform::ChipPortStream());
}

// A shared record whose FIFO level lies outside its mapping makes the chip
// unusable: whatever flush is installed empties the buffer and sends nothing.
TEST_F(HwTriangles, WithoutAUsableChipEveryFlushSendsNothing) {
    SharedHwRecord stray = RecordPointingOutsideItsMapping();
    UseVisibleRects({{0, 0, 100, 50}});
    const ContextProc flushes[] = {FlushHwTriangles, FlushHwTrianglesWaiting, FlushHwTrianglesPerRect,
                                   FlushHwTrianglesPerRectWaiting, FlushHwStrip, FlushHwStripPerRect};
    for (SharedHwRecord* record : {&stray, static_cast<SharedHwRecord*>(nullptr)}) {
        gc->Hw.SharedRecord = record;
        for (uint32_t mode : {0u, uint32_t(ModeWordWaitFifo)}) {
            gc->Hw.ModeWordCopy = mode;
            for (ContextProc flush : flushes) {
                Buffer(6);
                flush(gc);
                EXPECT_EQ(Buffered(), 0u);
            }
        }
    }
    EXPECT_TRUE(platform::ChipPortStream().empty()) << Describe(platform::ChipPortStream());
}

TEST_F(HwTriangles, AnEmptyBufferSendsNothing) {
    UseVisibleRects({{0, 0, 100, 50}});
    for (ContextProc flush : {FlushHwTriangles, FlushHwTrianglesWaiting, FlushHwTrianglesPerRect,
                              FlushHwTrianglesPerRectWaiting, FlushHwStrip, FlushHwStripPerRect, HwFlushNone}) {
        flush(gc);
        EXPECT_TRUE(platform::ChipPortStream().empty());
    }
}

// Three visible rectangles of a window whose scissor box is x 10..59 (chip
// rows 0..49); a fourth rectangle lies outside the box.
TEST_F(HwTriangles, PartlyCoveredWindowsDrawOncePerRectangleInsideTheScissor) {
    gc->Attrib.Enable.EnableFlags |= EnableScissorTest;
    gc->Attrib.Scissor = {10, 0, 50, 50};
    UseVisibleRects({{0, 0, 40, 20}, {40, 0, 100, 20}, {0, 20, 100, 50}, {70, 0, 100, 10}});
    const uint32_t scissors[3][2] = {
        {ScissorWord(10, 0), ScissorWord(39, 19)},
        {ScissorWord(40, 0), ScissorWord(59, 19)},
        {ScissorWord(10, 20), ScissorWord(59, 49)},
    };
    struct Case {
        const char* name;
        ContextProc flush;
        uint32_t commandsPerRect;  // a strip closes with its one-vertex command
    };
    const Case cases[] = {{"triangles", FlushHwTrianglesPerRect, 1},
                          {"triangles waiting", FlushHwTrianglesPerRectWaiting, 1},
                          {"strip", FlushHwStripPerRect, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ClearChipLogs();
        Buffer(6);
        // Every triangle, of the list and of the strip, spans the box.
        const float corners[6][2] = {{0, 0}, {100, 0}, {0, 50}, {100, 0}, {100, 50}, {0, 50}};
        for (int i = 0; i < 6; ++i)
            gc->Hw.HwVertexStart[i].X = corners[i][0], gc->Hw.HwVertexStart[i].Y = corners[i][1];
        c.flush(gc);
        EXPECT_EQ(Buffered(), 0u);
        std::vector<uint32_t> expected;
        for (const auto& s : scissors) expected.insert(expected.end(), {PipelineSyncCommand, 0x96020035, s[0], s[1]});
        EXPECT_EQ(CommandPortWords(), expected);
        // Each rectangle's scissor goes before that rectangle's vertices.
        const Stream stream = platform::ChipPortStream();
        int rect = -1;
        std::vector<int> headersPerRect(3, 0);
        for (const platform::ChipPortWrite& w : stream) {
            if (w.offset == CommandPortAt && w.value == PipelineSyncCommand) ++rect;
            if (w.offset == ListHeaderAt || w.offset == StripHeaderAt) {
                ASSERT_GE(rect, 0);
                ++headersPerRect[rect];
            }
        }
        for (int n : headersPerRect) EXPECT_EQ(uint32_t(n), c.commandsPerRect);
        const std::vector<Command> commands = Commands();
        uint32_t vertices = 0;
        for (const Command& cmd : commands) vertices += uint32_t(cmd.vertices.size());
        EXPECT_EQ(vertices, 3 * 7u);  // six and the repeated or closing one, per rectangle
        EXPECT_EQ(gc->Hw.HwHeader, RegisterWrite(0, 1));
    }
}

// Chip pixel centres lie at integer coordinates. Two rectangles side by
// side, x 0..49 and 50..99: a triangle goes only to the rectangles its box
// reaches, within a pixel; those that miss one are not sent to it.
TEST_F(HwTriangles, CoveredWindowsSendEachTriangleOnlyToTheRectanglesItReaches) {
    UseVisibleRects({{0, 0, 50, 50}, {50, 0, 100, 50}});
    const float left = 10, right = 80, across = 47.5f;  // across reaches both
    struct Case {
        const char* name;
        ContextProc flush;
        std::vector<float> x;                // first corner of each triangle, legs of 2 pixels
        std::vector<std::vector<int>> sent;  // the triangles drawn, rectangle after rectangle
    };
    const Case cases[] = {
        {"triangles", FlushHwTrianglesPerRect, {left, right, across, right},
         {{0, 1, 2}, {6, 7, 8}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}},
        {"triangles waiting", FlushHwTrianglesPerRectWaiting, {right, right}, {{0, 1, 2}, {3, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ClearChipLogs();
        Buffer(uint32_t(3 * c.x.size()));
        for (size_t t = 0; t < c.x.size(); ++t) {
            HwVertex* v = gc->Hw.HwVertexStart + 3 * t;
            v[0].X = c.x[t], v[0].Y = 10;
            v[1].X = c.x[t] + 2, v[1].Y = 10;
            v[2].X = c.x[t], v[2].Y = 12;
        }
        c.flush(gc);
        EXPECT_EQ(DrawnTriangles(Commands()), c.sent);
        // One scissor per rectangle reached.
        const size_t rectsReached = c.x.size() == 2 ? 1 : 2;
        EXPECT_EQ(CommandPortWords().size(), 4 * rectsReached);
    }
}

// A strip goes to each rectangle as the runs of its triangles that reach
// it, each a strip of its own from that run's first vertices; a short gap
// of triangles that miss stays inside a run.
TEST_F(HwTriangles, CoveredWindowsSendAStripOnlyWhereItReaches) {
    UseVisibleRects({{0, 0, 50, 50}, {50, 0, 100, 50}});
    // Pairs of vertices at x: a strip along y = 10..12, left, then far
    // right for long, then left again briefly, then right once more.
    const float xs[] = {10, 12, 14, 16, 80, 82, 84, 86, 88, 90, 92, 94, 20, 22, 24, 80, 82};
    const uint32_t n = uint32_t(sizeof xs / sizeof xs[0]);
    Buffer(n);
    for (uint32_t i = 0; i < n; ++i) {
        gc->Hw.HwVertexStart[i].X = xs[i];
        gc->Hw.HwVertexStart[i].Y = (i & 1) ? 12.0f : 10.0f;
    }
    FlushHwStripPerRect(gc);
    // Triangle t has vertices t..t+2: the left rectangle takes 0..3 and
    // 10..14, the right one 2..11 and 13..14, across the one-triangle gap.
    std::vector<std::vector<int>> want;
    auto reaches = [&](uint32_t t, float lo, float hi) {
        const float a = std::min({xs[t], xs[t + 1], xs[t + 2]}), b = std::max({xs[t], xs[t + 1], xs[t + 2]});
        return b >= lo - 1 && a <= hi + 1;
    };
    for (const auto& [lo, hi] : {std::pair{0.0f, 49.0f}, std::pair{50.0f, 99.0f}})
        for (uint32_t t = 0; t + 2 < n; ++t)
            if (reaches(t, lo, hi)) want.push_back({int(t), int(t + 1), int(t + 2)});
    std::vector<std::vector<int>> drawn = DrawnTriangles(Commands());
    // The gaps kept inside a run draw triangles that miss: drop those.
    std::vector<std::vector<int>> reaching;
    size_t rect = 0;
    int last = -1;
    for (const std::vector<int>& t : drawn) {
        if (t[0] <= last) ++rect;  // the second rectangle starts again from the front
        last = t[0];
        if (reaches(uint32_t(t[0]), rect ? 50.0f : 0.0f, rect ? 99.0f : 49.0f)) reaching.push_back(t);
    }
    EXPECT_EQ(reaching, want);
    // Fewer triangles than once per rectangle.
    EXPECT_LT(drawn.size(), 2 * size_t(n - 2));
}

TEST_F(HwTriangles, NoVisibleRectangleOrAnEmptyScissorSendsNothingAndEmptiesTheBuffer) {
    UseVisibleRects({});
    Buffer(3);
    FlushHwTrianglesPerRect(gc);
    EXPECT_EQ(Buffered(), 0u);
    UseVisibleRects({{0, 0, 100, 50}});
    gc->Attrib.Enable.EnableFlags |= EnableScissorTest;
    gc->Attrib.Scissor = {200, 0, 10, 10};
    Buffer(3);
    FlushHwStripPerRect(gc);
    EXPECT_EQ(Buffered(), 0u);
    EXPECT_TRUE(platform::ChipPortStream().empty());
}

TEST_F(HwTriangles, AStripAppendsOneVertexPerTriangleAfterTheFirst) {
    gc->Procs.HwFlushStripProc = HwFlushNone;
    VertexRecord ring[3];
    gc->Hw.HwStripContinues = 0;
    for (int i = 0; i < 2; ++i) SetVertex(ring[i], i);
    for (int i = 2; i < 10; ++i) {
        SetVertex(ring[i % 3], i);
        RenderTriangleHwSmooth(gc, &ring[(i - 2) % 3], &ring[(i - 1) % 3], &ring[i % 3]);
        gc->Hw.HwStripContinues = 1;
        EXPECT_EQ(Buffered(), uint32_t(i + 1));
    }
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(Id(gc->Hw.HwVertexStart[i]), int(i));
}

// More vertices than the buffer holds, in one strip and as independent
// triangles: every triangle reaches the chip once, nothing is written past
// the buffer.
TEST_F(HwTriangles, LongPrimitivesNeverOverrunTheBuffer) {
    DrawStrip(20000);
    std::vector<std::vector<int>> drawn = DrawnTriangles(Commands());
    ASSERT_EQ(drawn.size(), 19998u);
    for (int i = 0; i < 19998; ++i) ASSERT_EQ(drawn[i], (std::vector<int>{i, i + 1, i + 2})) << i;
    EXPECT_EQ(Buffered(), 0u);

    platform::ClearChipLogs();
    gc->Hw.HwStripContinues = 0;
    for (int t = 0; t < 7000; ++t) {
        for (int k = 0; k < 3; ++k) SetVertex(v[k], 3 * t + k);
        gc->Procs.FillTriangleProc(gc, &v[0], &v[1], &v[2]);
        ASSERT_LE(Buffered(), uint32_t(HwVertexCapacity));
    }
    gc->Procs.HwFlushTrianglesProc(gc);
    drawn = DrawnTriangles(Commands());
    ASSERT_EQ(drawn.size(), 7000u);
    for (int t = 0; t < 7000; ++t) ASSERT_EQ(drawn[t], (std::vector<int>{3 * t, 3 * t + 1, 3 * t + 2})) << t;
}

TEST_F(HwTriangles, LongStripsDrawnPerRectangleKeepEveryTriangleThatReachesIt) {
    UseVisibleRects({{0, 0, 50, 50}, {50, 0, 100, 50}});
    gc->Procs.HwFlushStripProc = FlushHwStripPerRect;
    DrawStrip(16500);
    // Per rectangle, the strip's commands in order.
    const std::vector<Command> commands = Commands();
    std::vector<Command> perRect[2];
    int rect = -1;
    size_t next = 0;
    for (const platform::ChipPortWrite& w : platform::ChipPortStream()) {
        if (w.offset == CommandPortAt && w.value == 0x96020035) rect = (rect + 1) % 2;
        if (w.offset == ListHeaderAt || w.offset == StripHeaderAt) perRect[rect].push_back(commands[next++]);
    }
    // Vertex i lies at chip x i % 64: the left rectangle is reached by the
    // triangles from i % 64 of 0..50 and those wrapping back to 0, the right
    // one by those from 47 on, each within a pixel.
    for (int r = 0; r < 2; ++r) {
        std::vector<std::vector<int>> want;
        for (int i = 0; i < 16498; ++i)
            if (r == 0 ? (i % 64 <= 50 || i % 64 >= 62) : i % 64 >= 47) want.push_back({i, i + 1, i + 2});
        EXPECT_EQ(DrawnTriangles(perRect[r]), want);
    }
}

TEST_F(HwTriangles, FillMembersWriteTheWordsOfTheirState) {
    // Corner c: chip (7, 9), window z 0.5, 1/w 0.5, texture (1, 3, q 4), fog 0.2.
    VertexRecord& c = v[2];
    c.Window[0] = 107.0f;
    c.Window[1] = 209.0f;
    c.Window[2] = 0.5f;
    c.InvW = 0.5f;
    c.Tex[0] = 1.0f, c.Tex[1] = 3.0f, c.Tex[3] = 4.0f;
    c.Fog = 0.2f;
    c.PackedColor = 0x80402010;
    VertexRecord& pv = v[0];
    pv.PackedColor = 0x11223344;
    gc->ProvokingVertex = &pv;
    using Fill = RenderTriangleProcType;
    const Fill members[HwFillMembers] = {
        HwTriangleFill<0>,  HwTriangleFill<1>,  HwTriangleFill<2>,  HwTriangleFill<3>,
        HwTriangleFill<4>,  HwTriangleFill<5>,  HwTriangleFill<6>,  HwTriangleFill<7>,
        HwTriangleFill<8>,  HwTriangleFill<9>,  HwTriangleFill<10>, HwTriangleFill<11>,
        HwTriangleFill<12>, HwTriangleFill<13>, HwTriangleFill<14>, HwTriangleFill<15>,
    };
    for (uint32_t state = 0; state < HwFillMembers; ++state) {
        SCOPED_TRACE(state);
        gc->Hw.HwVertexNext = gc->Hw.HwVertexStart;
        members[state](gc, &v[0], &v[1], &v[2]);
        ASSERT_EQ(Buffered(), 3u);
        const HwVertex& out = gc->Hw.HwVertexStart[2];
        const bool smooth = state & HwFillSmooth, depth = state & HwFillDepth, texture = state & HwFillTexture,
                   fog = state & HwFillFog;
        EXPECT_EQ(out.X, 7.0f);
        EXPECT_EQ(out.Y, 9.0f);
        EXPECT_EQ(out.Z, depth ? 0.5f : texture ? 1.0f : 0.0f);
        EXPECT_EQ(out.Rhw, texture ? 2.0f : 1.0f);
        EXPECT_EQ(out.Color, smooth ? 0x80402010u : 0x11223344u);
        EXPECT_EQ(out.Specular, fog ? 51u << 24 : 0u);  // 0.2 x 255
        EXPECT_EQ(out.S, texture ? 0.25f : 0.0f);
        EXPECT_EQ(out.T, texture ? 0.75f : 0.0f);
    }
}

// A corner whose window coordinates are no numbers never reaches the
// buffer: the triangle is dropped, whichever corner it is.
TEST_F(HwTriangles, TrianglesWithACornerThatIsNoNumberAreDropped) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {nan, inf, -inf})
        for (int corner = 0; corner < 3; ++corner)
            for (int coordinate = 0; coordinate < 3; ++coordinate) {
                for (int i = 0; i < 3; ++i) SetVertex(v[i], i);
                v[corner].Window[coordinate] = bad;
                gc->Hw.HwVertexNext = gc->Hw.HwVertexStart;
                HwTriangleFill<HwFillSmooth | HwFillDepth>(gc, &v[0], &v[1], &v[2]);
                EXPECT_EQ(Buffered(), 0u) << bad << " at corner " << corner << " coordinate " << coordinate;
            }
    for (int i = 0; i < 3; ++i) SetVertex(v[i], i);
    HwTriangleFill<HwFillSmooth | HwFillDepth>(gc, &v[0], &v[1], &v[2]);
    EXPECT_EQ(Buffered(), 3u);
}

// OpenGL's offset in window depth, the chip's unit: factor x the larger of
// |dz/dx| and |dz/dy| + units x one stored step of the 16-bit depth buffer.
void UseDepth16(GLContext* gc) {
    gc->Constants.DepthToBufferScale = 65535.0f * 65536.0f;
    gc->DepthBufferObj.PolygonOffsetResolution = 65536.0f;
}

TEST_F(HwTriangles, PolygonOffsetAddsFactorTimesTheSlopePlusUnitsTimesOneDepthStep) {
    gc->Procs.FillTriangleProc = HwTriangleFill<HwFillSmooth | HwFillDepth>;
    UseDepth16(gc);
    gc->Attrib.Polygon.PolygonOffsetFactor = 2.0f;
    gc->Attrib.Polygon.PolygonOffsetUnits = 3.0f;
    struct Case {
        const char* what;
        float corners[3][3];  // window x, y, z
        double m;
    } cases[] = {
        {"dz/dy the larger", {{100, 200, 0.125f}, {140, 200, 0.5f}, {100, 240, 0.75f}}, 0.625 / 40},
        {"dz/dx the larger, falling", {{100, 200, 0.875f}, {120, 200, 0.125f}, {100, 240, 0.75f}}, 0.75 / 20},
        {"level", {{100, 200, 0.5f}, {140, 200, 0.5f}, {100, 240, 0.5f}}, 0.0},
        {"no area", {{100, 200, 0.25f}, {101, 200, 0.5f}, {102, 200, 0.75f}}, 0.0},
    };
    for (const Case& c : cases)
        for (bool offset : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (offset ? ", offset" : ""));
            for (int i = 0; i < 3; ++i) std::memcpy(v[i].Window, c.corners[i], sizeof v[i].Window);
            gc->Span.RasterModeFlags = RasterSmoothHw | RasterDepthTest | (offset ? RasterPolygonOffset : 0);
            gc->Hw.HwVertexNext = gc->Hw.HwVertexStart;
            RenderTriangleHwSmooth(gc, &v[0], &v[1], &v[2]);
            const double add = offset ? 2.0 * c.m + 3.0 / 65535.0 : 0.0;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(gc->Hw.HwVertexStart[i].Z, c.corners[i][2] + add, 1e-7) << i;
        }
}

// A strip's vertices belong to several triangles: when the next triangle's
// offset differs, the strip goes on as a new one from its last two vertices,
// which move to the new offset.
TEST_F(HwTriangles, StripTrianglesOfDifferentSlopesEachTakeTheirOwnOffset) {
    gc->Procs.FillTriangleProc = HwTriangleFill<HwFillSmooth | HwFillDepth>;
    gc->Span.RasterModeFlags = RasterSmoothHw | RasterDepthTest | RasterPolygonOffset;
    UseDepth16(gc);
    gc->Attrib.Polygon.PolygonOffsetFactor = 1.0f;
    // Level, level again, then rising by 0.5 over 40 pixels in x, then by 1.
    const float corners[6][3] = {{100, 200, 0.25f}, {100, 240, 0.25f}, {140, 200, 0.25f},
                                 {140, 240, 0.25f}, {180, 200, 0.75f}, {180, 240, 1.25f}};
    VertexRecord ring[3];
    gc->Hw.HwStripContinues = 0;
    for (int i = 0; i < 6; ++i) {
        SetVertex(ring[i % 3], i);
        std::memcpy(ring[i % 3].Window, corners[i], sizeof corners[i]);
        if (i < 2) continue;
        RenderTriangleHwSmooth(gc, &ring[(i - 2) % 3], &ring[(i - 1) % 3], &ring[i % 3]);
        gc->Hw.HwStripContinues = 1;
    }
    gc->Procs.HwFlushStripProc(gc);
    const std::vector<Command> commands = Commands();
    EXPECT_EQ(DrawnTriangles(commands), (std::vector<std::vector<int>>{{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}}));
    // Each drawn triangle's z: its corners' own plus its offset, its slope in x.
    const double offsets[4] = {0.0, 0.0, 0.5 / 40, 1.0 / 40};
    int triangle = 0;
    for (const Command& c : commands) {
        if (((c.header >> 24) & 0x7f) != VertexKindStrip) continue;
        for (size_t i = 0; i + 2 < c.vertices.size(); ++i, ++triangle)
            for (size_t k = i; k < i + 3; ++k)
                EXPECT_NEAR(c.vertices[k].Z, corners[Id(c.vertices[k])][2] + offsets[triangle], 1e-6)
                    << "triangle " << triangle << " vertex " << Id(c.vertices[k]);
    }
    EXPECT_EQ(triangle, 4);
}

TEST_F(HwTriangles, FlatShadingGivesEveryCornerTheProvokingVertexColour) {
    gc->Span.RasterModeFlags = 0;
    gc->Procs.FillTriangleProc = HwTriangleFill<0>;
    for (int provoking : {0, 2}) {
        SCOPED_TRACE(provoking);
        gc->ProvokingVertex = &v[provoking];
        gc->Hw.HwVertexNext = gc->Hw.HwVertexStart;
        RenderTriangleHwFlat(gc, &v[0], &v[1], &v[2]);
        ASSERT_EQ(Buffered(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gc->Hw.HwVertexStart[i].Color, v[provoking].PackedColor);
    }
}

TEST_F(HwTriangles, TwoSidedLightingColoursEachFaceWithItsOwnLitColour) {
    gc->Needs.NeedsUnlit = 0x40;
    gc->Needs.NeedsFront = 0x1041;
    gc->Needs.NeedsBack = 0x1042;
    for (int i = 0; i < 3; ++i) {
        const float f[4] = {10.4f + i, 20.6f, 30.2f, 255.0f};
        const float b[4] = {1.2f, 2.0f + i, 3.0f, 127.8f};
        std::memcpy(v[i].FrontColor, f, sizeof f);
        std::memcpy(v[i].BackColor, b, sizeof b);
    }
    const uint32_t front[3] = {0xff0a151e, 0xff0b151e, 0xff0c151e};
    const uint32_t back[3] = {0x80010203, 0x80010303, 0x80010403};
    struct Case {
        bool smooth;
        uint8_t facing;  // PolygonFacing; FaceIndex maps 0 to the front
    };
    for (const Case c : {Case{true, 0}, Case{true, 1}, Case{false, 0}, Case{false, 1}}) {
        SCOPED_TRACE(testing::Message() << (c.smooth ? "smooth" : "flat") << " facing " << int(c.facing));
        for (int i = 0; i < 3; ++i) v[i].Flags = 0x800;
        Completions.clear();
        gc->PolygonFacing = c.facing;
        gc->ProvokingVertex = &v[2];
        gc->Span.RasterModeFlags = RasterTwoSided | (c.smooth ? RasterSmooth | RasterSmoothHw : 0);
        gc->Procs.FillTriangleProc = c.smooth ? HwTriangleFill<HwFillSmooth> : HwTriangleFill<0>;
        gc->Hw.HwVertexNext = gc->Hw.HwVertexStart;
        (c.smooth ? RenderTriangleHwSmooth : RenderTriangleHwFlat)(gc, &v[0], &v[1], &v[2]);
        ASSERT_EQ(Buffered(), 3u);
        const uint32_t* expected = c.facing ? back : front;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(gc->Hw.HwVertexStart[i].Color, c.smooth ? expected[i] : expected[2]) << i;
            EXPECT_EQ(v[i].ColorPtr, v[i].FrontColor) << i;
        }
        // The lit vertices were completed for their face.
        const uint32_t faceMask = c.facing ? 0x1042u : 0x1041u;
        for (const CompletionCall& call : Completions) {
            if (call.v == &v[2] || c.smooth)
                EXPECT_EQ(call.mask & 0x3, faceMask & 0x3);
            else
                EXPECT_EQ(call.mask, 0x40u);
        }
        EXPECT_EQ(Completions.size(), 3u);
    }
}

TEST_F(HwTriangles, UnfilledPolygonModesDrawTheFlaggedCornersAndEdges) {
    gc->Procs.RenderLineProc = RecordLine;
    gc->Procs.RenderPointProc = RecordPoint;
    struct Case {
        uint8_t mode;
        uint8_t flags[3];
        std::vector<std::pair<int, int>> lines;
        std::vector<int> points;
    };
    const Case cases[] = {
        {GL_LINE & 0xF, {1, 1, 1}, {{0, 1}, {1, 2}, {2, 0}}, {}},
        {GL_LINE & 0xF, {1, 0, 1}, {{0, 1}, {2, 0}}, {}},
        {GL_LINE & 0xF, {0, 0, 0}, {}, {}},
        {GL_POINT & 0xF, {1, 0, 1}, {}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " flags " << int(c.flags[0]) << int(c.flags[1])
                                        << int(c.flags[2]));
        Lines.clear();
        Points.clear();
        gc->Span.FacePolygonMode[0] = c.mode;
        for (int i = 0; i < 3; ++i) v[i].EdgeFlag = c.flags[i];
        RenderTriangleHwGeneral(gc, &v[0], &v[1], &v[2]);
        std::vector<std::pair<int, int>> lines;
        for (const auto& l : Lines) lines.push_back({int(l.first - v), int(l.second - v)});
        std::vector<int> points;
        for (VertexRecord* p : Points) points.push_back(int(p - v));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(Buffered(), 0u);
    }
    // The other face fills.
    gc->PolygonFacing = 1;
    gc->Span.FacePolygonMode[1] = GL_FILL & 0xF;
    RenderTriangleHwGeneral(gc, &v[0], &v[1], &v[2]);
    EXPECT_EQ(Buffered(), 3u);
}

TEST_F(HwTriangles, FlatUnfilledEdgesTakeTheProvokingColourOnlyWhileDrawn) {
    gc->Span.RasterModeFlags = 0;
    gc->Span.FacePolygonMode[0] = GL_LINE & 0xF;
    gc->ProvokingVertex = &v[2];
    static uint32_t seen[2];
    gc->Procs.RenderLineProc = [](GLContext*, VertexRecord* a, VertexRecord* b) {
        seen[0] = a->PackedColor;
        seen[1] = b->PackedColor;
    };
    v[2].EdgeFlag = 0;
    v[1].EdgeFlag = 0;
    RenderTriangleHwGeneral(gc, &v[0], &v[1], &v[2]);  // the edge (a, b) only
    EXPECT_EQ(seen[0], v[2].PackedColor);
    EXPECT_EQ(seen[1], v[2].PackedColor);
    EXPECT_EQ(v[0].PackedColor, 0xff000000u);
    EXPECT_EQ(v[1].PackedColor, 0xff000001u);
}

// Chip state changed while triangles wait in the buffer: they go out under
// the state they were made with, then the new state, then the rest.
TEST_F(HwTriangles, DirtyStateGoesOutBeforeTheFirstTriangleThatNeedsIt) {
    gc->Procs.FillTriangleProc = HwTriangleFill<HwFillTexture>;  // relies on no completion
    gc->Hw.HwDirty0 = Dirty0DrawControl;
    gc->Procs.FillTriangleProc(gc, &v[0], &v[1], &v[2]);
    EXPECT_EQ(gc->Hw.HwDirtyWord, 0u);
    ASSERT_FALSE(CommandPortWords().empty());
    EXPECT_EQ(CommandPortWords()[0], 0x96010031u);
    EXPECT_TRUE(Commands().empty()) << "vertices wait for the batch flush";

    platform::ClearChipLogs();
    gc->Hw.HwDirty0 = Dirty0DrawControl;
    gc->Procs.FillTriangleProc(gc, &v[0], &v[1], &v[2]);
    // The first triangle, then the register, with the second still buffered.
    const Stream stream = platform::ChipPortStream();
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream[0].offset, ListHeaderAt);
    size_t firstRegister = 0;
    while (firstRegister < stream.size() && stream[firstRegister].offset != CommandPortAt) ++firstRegister;
    ASSERT_LT(firstRegister, stream.size());
    EXPECT_EQ(stream[firstRegister].value, 0x96010031u);
    EXPECT_EQ(firstRegister, 1 + 4 * 8u);
    EXPECT_EQ(Buffered(), 3u);

    // Inside a strip the strip is closed and goes on from its last two
    // vertices.
    platform::ClearChipLogs();
    gc->Hw.HwVertexNext = gc->Hw.HwVertexStart;
    gc->Procs.FillTriangleProc = HwTriangleFill<HwFillSmooth>;
    gc->Hw.HwStripContinues = 0;
    gc->Procs.FillTriangleProc(gc, &v[0], &v[1], &v[2]);
    gc->Hw.HwStripContinues = 1;
    VertexRecord d;
    SetVertex(d, 3);
    gc->Hw.HwDirty1 = Dirty1DepthControl;
    gc->Procs.FillTriangleProc(gc, &v[1], &v[2], &d);
    EXPECT_EQ(gc->Hw.HwStripContinues, 1u);
    ASSERT_EQ(Buffered(), 3u);
    EXPECT_EQ(Id(gc->Hw.HwVertexStart[0]), 1);
    EXPECT_EQ(Id(gc->Hw.HwVertexStart[1]), 2);
    EXPECT_EQ(Id(gc->Hw.HwVertexStart[2]), 3);
    const std::vector<std::vector<int>> drawn = DrawnTriangles(Commands());
    EXPECT_EQ(drawn, (std::vector<std::vector<int>>{{0, 1, 2}}));
}

}  // namespace
