// The Helvar chip model through the driver's chip interface: registers,
// the command stream as the chip consumes it, the FIFO level and status,
// late tags, the linear views on video memory, memory shared with a forked
// child; and the chip's virtual device.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "chip/chip_io.h"
#include "platform/control.h"
#include "platform/helvar/helvar_model.h"
#include "platform/win32/win32.h"

namespace {

uint32_t At(uint32_t offset) { return ChipAddress(platform::ChipApertureBase(), offset); }

constexpr uint32_t PipelineSync = 0x40000000;

class ChipTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetChipModel();
        platform::RecordChipLogs(true);
    }

    static void Send(std::initializer_list<uint32_t> words, uint32_t port = HelvarCommandPort) {
        for (uint32_t w : words) ChipWrite32(At(port), w);
    }
    static uint32_t Status() { return ChipRead32(At(HelvarStatusRegister)); }

    volatile uint32_t* shadow = platform::DisplayStatusShadow();
};

// A long-running program must not grow the logs: they record only while a
// test asks, and keep what they recorded until cleared.
TEST(ChipLogs, RecordOnlyWhileATestAsksForThem) {
    auto touchEverything = [] {
        ChipWrite32(At(0x1048c18), 0x55);
        ChipRead32(At(HelvarStatusRegister));
        ChipWrite32(At(HelvarCommandPort), PipelineSync);
        PortOut32(HelvarPciAddressPort, 0x800000a8);
        PortIn32(HelvarPciDataPort);
    };
    auto sizes = [] {
        return std::vector<size_t>{platform::ChipRegisterLog().size(), platform::ChipPortStream().size(),
                                   platform::IoPortLog().size()};
    };
    const std::vector<size_t> none{0, 0, 0}, once{2, 1, 2};
    for (int i = 0; i < 1000; ++i) touchEverything();
    EXPECT_EQ(sizes(), none) << "nothing kept before a test asks";
    EXPECT_EQ(platform::ChipPipelineSyncs(), 1000u) << "the chip still consumes every word";

    platform::RecordChipLogs(true);
    touchEverything();
    EXPECT_EQ(sizes(), once);
    platform::RecordChipLogs(false);
    touchEverything();
    EXPECT_EQ(sizes(), once) << "stopped: what was recorded stays";
    platform::ClearChipLogs();
    EXPECT_EQ(sizes(), none);

    platform::RecordChipLogs(true);
    platform::ResetChipModel();
    touchEverything();
    EXPECT_EQ(sizes(), none) << "a reset stops recording";
}

TEST_F(ChipTest, RegistersReadBackWhatWasWrittenAndEveryAccessIsLogged) {
    EXPECT_EQ(ChipRead32(At(HelvarStatusRegister)), HelvarStatusIdle);
    ChipWrite32(At(0x1048c18), 0x55);
    EXPECT_EQ(ChipRead32(At(0x1048c18)), 0x55u);
    ChipWrite32(At(0x1048c54), 0x42001000);
    EXPECT_EQ(ChipRead32(At(0x1048c54)), 0x42001000u);
    EXPECT_EQ(ChipRead32(At(0x1048c50)), 0u);  // never written
    EXPECT_EQ(ChipRead32(At(HelvarAgpSetupRegister)), HelvarAgpSetupInitial);
    ChipWrite32(At(HelvarStatusRegister), 0);  // the status register takes no writes
    EXPECT_EQ(ChipRead32(At(HelvarStatusRegister)), HelvarStatusIdle);

    const platform::ChipRegisterAccess expected[] = {
        {false, HelvarStatusRegister, HelvarStatusIdle},
        {true, 0x1048c18, 0x55},
        {false, 0x1048c18, 0x55},
        {true, 0x1048c54, 0x42001000},
        {false, 0x1048c54, 0x42001000},
        {false, 0x1048c50, 0},
        {false, HelvarAgpSetupRegister, HelvarAgpSetupInitial},
        {true, HelvarStatusRegister, 0},
        {false, HelvarStatusRegister, HelvarStatusIdle},
    };
    const std::vector<platform::ChipRegisterAccess> log = platform::ChipRegisterLog();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].write, expected[i].write);
        EXPECT_EQ(log[i].offset, expected[i].offset);
        EXPECT_EQ(log[i].value, expected[i].value);
    }
    EXPECT_TRUE(platform::ChipPortStream().empty());

    platform::SetChipStatus(HelvarStatusIdle | 0x40);
    EXPECT_EQ(ChipRead32(At(HelvarStatusRegister)), HelvarStatusIdle | 0x40);
    platform::SetChipStatus(HelvarStatusIdle);
}

TEST_F(ChipTest, AgpRateSetUpThroughTheBridgeAndTheChip) {
    // The first make-current's sequence, asking for rate 2.
    platform::SetChipRegister(0x1048c18, 0x77);
    PortOut32(0xCF8, 0x800000A8);
    const uint32_t saved = ChipRead32(At(0x1048c18));
    ChipWrite32(At(0x1048c18), 0);
    uint32_t bridge = PortIn32(0xCFC);
    uint32_t chip = ChipRead32(At(0x1008088));
    bridge = ((bridge & ~0x200u) & ~1u) | 2u;
    chip = ((chip & ~0x200u) & ~1u) | 2u;
    PortOut32(0xCF8, 0x800000A8);
    PortOut32(0xCFC, bridge);
    ChipWrite32(At(0x1008088), chip);
    ChipWrite32(At(0x1048c18), saved);

    EXPECT_EQ(platform::BridgeConfigRegister(0xA8), 0x102u);
    EXPECT_EQ(platform::ChipRegister(0x1008088), 0x102u);
    EXPECT_EQ(platform::ChipRegister(0x1048c18), 0x77u);
    const platform::IoPortAccess expected[] = {{true, 0xCF8, 0x800000A8},
                                               {false, 0xCFC, HelvarBridgeAgpInitial},
                                               {true, 0xCF8, 0x800000A8},
                                               {true, 0xCFC, 0x102}};
    const std::vector<platform::IoPortAccess> log = platform::IoPortLog();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].write, expected[i].write);
        EXPECT_EQ(log[i].port, expected[i].port);
        EXPECT_EQ(log[i].value, expected[i].value);
    }

    // Only the bridge answers, and only while the latch enables configuration cycles.
    PortOut32(0xCF8, 0x800008A8);  // device 1
    EXPECT_EQ(PortIn32(0xCFC), 0xFFFFFFFFu);
    PortOut32(0xCFC, 0);
    PortOut32(0xCF8, 0x000000A8);
    EXPECT_EQ(PortIn32(0xCFC), 0xFFFFFFFFu);
    EXPECT_EQ(PortIn32(0xCF8), 0x000000A8u);
    EXPECT_EQ(platform::BridgeConfigRegister(0xA8), 0x102u);
}

TEST_F(ChipTest, PortWordsAreRecordedRawInOrder) {
    const uint32_t group[] = {0x96020030, 0x11, 0x22};  // registers 0x30, 0x31
    ChipWritePort(At(HelvarCommandPort), group, 3);
    ChipWrite32(At(0), 0);
    ChipWrite32(At(0x1027fe0), 0xAAAA);
    ChipWrite32(At(0x101f000), 0x40000000);
    const platform::ChipPortWrite expected[] = {{HelvarCommandPort, 0x96020030},
                                                {HelvarCommandPort, 0x11},
                                                {HelvarCommandPort, 0x22},
                                                {0, 0},
                                                {0x1027fe0, 0xAAAA},
                                                {0x101f000, 0x40000000}};
    const std::vector<platform::ChipPortWrite> stream = platform::ChipPortStream();
    ASSERT_EQ(stream.size(), std::size(expected));
    for (size_t i = 0; i < stream.size(); ++i) {
        EXPECT_EQ(stream[i].offset, expected[i].offset) << i;
        EXPECT_EQ(stream[i].value, expected[i].value) << i;
    }
    // Raw means raw: no register took the values, and no register access was logged.
    EXPECT_EQ(platform::ChipRegister(0x30), 0u);
    EXPECT_TRUE(platform::ChipRegisterLog().empty());
    // The word at offset 0 belongs to the stream, not to the screen.
    uint32_t first = 0xFFFFFFFF;
    std::memcpy(platform::ChipApertureBase(), &first, 4);
    ChipWrite32(At(0), 0);
    std::memcpy(&first, platform::ChipApertureBase(), 4);
    EXPECT_EQ(first, 0xFFFFFFFFu);
}

TEST_F(ChipTest, ShadowTagsAreTakenAtCommandBoundariesOnly) {
    volatile uint32_t* shadow = platform::DisplayStatusShadow();
    auto send = [](std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) ChipWrite32(At(HelvarCommandPort), w);
    };
    send({0x98000007});
    EXPECT_EQ(shadow[1] & 0xffff, 7u);
    // A tag-shaped register value is a value.
    send({0x96010030, 0x98000009});
    EXPECT_EQ(shadow[1] & 0xffff, 7u);
    // Two vertices with z and rhw left out: 6 words each, here in the vertex window.
    send({0x82020003});
    for (int i = 0; i < 11; ++i) ChipWrite32(At(HelvarVertexPort), 0x98000001);
    send({0x98000002});  // the twelfth vertex word
    EXPECT_EQ(shadow[1] & 0xffff, 7u);
    send({0x40000000, 0x9800ffff});
    EXPECT_EQ(shadow[1] & 0xffff, 0xffffu);
    EXPECT_EQ(shadow[0], HelvarStatusIdle);
}

TEST_F(ChipTest, StreamRegistersTakeTheValuesOfRegisterWritesOnly) {
    // Values shaped like a tag and a sync are values.
    Send({0x96020030, 0x98000005, 0x40000000});
    // A strip of two vertices with z and rhw left out (6 words each), the
    // zero word at offset 0 before the pair: its words are no commands.
    Send({0x82020003});
    ChipWrite32(At(0), 0);
    for (int i = 0; i < 12; ++i) ChipWrite32(At(0x1027fe0), 0x96010040);
    // An unknown word is a command of one word.
    Send({0x40000000, 0x12345678, 0x96010041, 7});

    EXPECT_EQ(platform::ChipStreamRegister(0x30), 0x98000005u);
    EXPECT_EQ(platform::ChipStreamRegister(0x31), 0x40000000u);
    EXPECT_EQ(platform::ChipStreamRegister(0x40), 0u);
    EXPECT_EQ(platform::ChipStreamRegister(0x41), 7u);
    EXPECT_EQ(platform::ChipPipelineSyncs(), 1u);
    EXPECT_EQ(shadow[1], 0u);
    // The register window is another thing: no window register took a value.
    EXPECT_EQ(platform::ChipRegister(0x30), 0u);
    EXPECT_EQ(platform::ChipPortStream().size(), 21u);
}

TEST_F(ChipTest, SlowDrainShowsTheLevelAndIdleOnlyWhenEmpty) {
    platform::SetChipDrainRate(3);
    // Ten words; three go at each tick.
    const uint32_t words[] = {0x96030010, 1, 2, 3,  // registers 0x10..0x12
                              PipelineSync, PipelineSync,
                              0x96010013, 4,  // register 0x13
                              PipelineSync, PipelineSync};
    ChipWritePort(At(HelvarCommandPort), words, 10);
    ChipWrite32(At(0), 0);  // the strip word takes no entry
    EXPECT_EQ(platform::ChipRegister(HelvarStatusRegister), 10u);
    EXPECT_EQ(shadow[0], 10u);
    EXPECT_EQ(platform::ChipStreamRegister(0x10), 0u);

    EXPECT_EQ(Status(), 7u);  // a read answers after its tick
    EXPECT_EQ(platform::ChipStreamRegister(0x10), 1u);
    EXPECT_EQ(platform::ChipStreamRegister(0x11), 2u);
    EXPECT_EQ(platform::ChipStreamRegister(0x12), 0u);
    std::thread([] { Sleep(0); }).join();  // any thread's sleep is a tick
    EXPECT_EQ(shadow[0], 4u);
    EXPECT_EQ(platform::ChipStreamRegister(0x12), 3u);
    EXPECT_EQ(platform::ChipPipelineSyncs(), 2u);
    EXPECT_EQ(Status(), 1u);
    EXPECT_EQ(platform::ChipStreamRegister(0x13), 4u);
    EXPECT_EQ(Status(), HelvarStatusIdle);
    EXPECT_EQ(shadow[0], HelvarStatusIdle);
    EXPECT_EQ(platform::ChipPipelineSyncs(), 4u);

    // A forced status hides the FIFO, which drains on underneath.
    Send({PipelineSync, PipelineSync, PipelineSync, PipelineSync, PipelineSync});
    platform::SetChipStatus(HelvarFifoEntries);
    EXPECT_EQ(Status(), HelvarFifoEntries);
    EXPECT_EQ(shadow[0], HelvarFifoEntries);
    platform::ClearChipStatusOverride();
    EXPECT_EQ(platform::ChipRegister(HelvarStatusRegister), 2u);
    EXPECT_EQ(shadow[0], 2u);
    // Back to consumption at once: what was queued goes now.
    platform::SetChipDrainRate(0);
    EXPECT_EQ(shadow[0], HelvarStatusIdle);
    EXPECT_EQ(platform::ChipPipelineSyncs(), 9u);

    // A full FIFO holds the writer while the chip takes the oldest words.
    platform::SetChipDrainRate(1);
    std::vector<uint32_t> flood(HelvarFifoEntries + 2, PipelineSync);
    ChipWritePort(At(HelvarCommandPort), flood.data(), static_cast<uint32_t>(flood.size()));
    EXPECT_EQ(platform::ChipRegister(HelvarStatusRegister), HelvarFifoEntries);
    EXPECT_EQ(platform::ChipPipelineSyncs(), 11u);
}

TEST_F(ChipTest, TagsShowTheirDelayInTicksAfterTheChipReachesThem) {
    platform::SetChipTagDelay(2);
    Send({0x98000011});
    EXPECT_EQ(shadow[1], 0u);
    Sleep(0);
    EXPECT_EQ(shadow[1], 0u);
    Status();
    EXPECT_EQ(shadow[1], 0x11u);

    // The delay runs from the tick that consumes the tag, not from the write.
    platform::SetChipTagDelay(1);
    platform::SetChipDrainRate(1);
    Send({PipelineSync, 0x98000012, 0x98000013});
    Sleep(0);  // the sync
    Sleep(0);  // tag 0x12 reached
    EXPECT_EQ(shadow[1], 0x11u);
    Sleep(0);  // tag 0x13 reached, 0x12 shows
    EXPECT_EQ(shadow[1], 0x12u);
    Sleep(0);
    EXPECT_EQ(shadow[1], 0x13u);
}

// --- Linear views ----------------------------------------------------------------------------

class ChipViewTest : public ChipTest {
   protected:
    static uint8_t* Memory(uint32_t offset) { return platform::ChipApertureBase() + offset; }
    // Byte b of row r of the view at window.
    static uint8_t* View(uint32_t window, uint32_t r, uint32_t b) { return Memory(window + r * 8192 + b); }
    static uint8_t* Screen(uint32_t row, uint32_t byte) { return Memory(row * 8192 + byte); }
    static uint8_t Pattern(uint32_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 13) * 3 + 1); }
    // Sync points with nothing written between them: views left open and idle.
    static void IdleSyncs(int n) {
        for (int i = 0; i < n; ++i) platform::SyncChipViews();
    }
    // A video-memory off-screen surface of width x height 16-bit pixels
    // (rows of width x 2 bytes rounded up to the 128-byte pitch unit), its
    // first bytes filled with the pattern.
    static void PatternedSurface(IDirectDraw** dd, uint32_t width, uint32_t height, uint32_t bytes,
                                 IDirectDrawSurface** surface, uint8_t** pixels) {
        ASSERT_EQ(DirectDrawCreate(nullptr, dd, nullptr), DD_OK);
        ASSERT_EQ((*dd)->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        d.dwWidth = width;
        d.dwHeight = height;
        ASSERT_EQ((*dd)->CreateSurface(&d, surface, nullptr), DD_OK);
        DDSURFACEDESC locked{};
        locked.dwSize = sizeof locked;
        ASSERT_EQ((*surface)->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        ASSERT_EQ(locked.lPitch, static_cast<LONG>((width * 2 + 127) / 128 * 128));
        *pixels = static_cast<uint8_t*>(locked.lpSurface);
        for (uint32_t o = 0; o < bytes; ++o) (*pixels)[o] = Pattern(o);
        ASSERT_EQ((*surface)->Unlock(nullptr), DD_OK);
    }
};

TEST_F(ChipViewTest, PrimaryViewAliasesTheScreenFromTheTileItsOffsetNames) {
    for (uint32_t o = 0; o < HelvarLocalHeapStart; ++o) *Memory(o) = Pattern(o);
    // The tile of screen row 37, byte 200: rows 32..47, bytes 128..255. The
    // pitch field (0) does not matter for the primary.
    const uint32_t tile = 32 * 8192 + 128 * 16;
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen | tile);
    const uint32_t view = HelvarLinearViews;
    struct Point {
        uint32_t r, b, row, byte;
    };
    // Rows of the view run on as the screen's do, down to the primary's last row.
    const Point points[] = {{0, 0, 32, 128}, {5, 72, 37, 200}, {0, 8063, 32, 8191}, {0, 8064, 33, 0},
                            {991, 8063, 1023, 8191}};
    for (const Point& p : points) EXPECT_EQ(*View(view, p.r, p.b), *Screen(p.row, p.byte)) << p.r << "," << p.b;

    // Writes through the view and to the screen both survive a sync; until
    // then the view shows the screen as it was.
    *View(view, 5, 72) = 0xAA;
    *Screen(40, 300) = 0xBB;  // view row 8, byte 172
    EXPECT_EQ(*Screen(37, 200), Pattern(37 * 8192 + 200));
    EXPECT_EQ(*View(view, 8, 172), Pattern(40 * 8192 + 300));
    platform::SyncChipViews();
    EXPECT_EQ(*Screen(37, 200), 0xAA);
    EXPECT_EQ(*View(view, 8, 172), 0xBB);
    EXPECT_EQ(*Screen(37, 201), Pattern(37 * 8192 + 201));

    // A video-memory access through the chip and a screen read are sync
    // points; a status read is not, since the chip draws nothing.
    *View(view, 6, 0) = 0xCC;
    Status();
    EXPECT_NE(*Screen(38, 128), 0xCC);
    ChipRead32(At(0));
    EXPECT_EQ(*Screen(38, 128), 0xCC);
    *reinterpret_cast<uint16_t*>(View(view, 7, 0)) = 0xF800;  // 5:6:5 red at screen (64, 39)
    EXPECT_EQ(platform::ReadScreen().At(64, 39), 0xFF0000u);

    // Closing writes back first; a closed view reaches nothing.
    *View(view, 9, 0) = 0xDD;
    ChipWrite32(At(HelvarTiledViewDescriptor), tile);
    EXPECT_EQ(*Screen(41, 128), 0xDD);
    *View(view, 9, 1) = 0xEE;
    platform::SyncChipViews();
    EXPECT_EQ(*Screen(41, 129), Pattern(41 * 8192 + 129));
}

TEST_F(ChipViewTest, HeapViewShowsADirectDrawSurfaceRowByRow) {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    uint8_t* pixels = nullptr;
    PatternedSurface(&dd, 300, 200, 640 * 200 + 2048, &surface, &pixels);  // rows of 640; and past the surface
    if (HasFatalFailure()) return;
    const uint32_t offset = static_cast<uint32_t>(pixels - platform::ChipApertureBase());
    DDSURFACEDESC locked{};
    locked.dwSize = sizeof locked;

    // The lock pointed the back descriptor at the surface; the driver opens its view.
    const uint32_t back = ChipRead32(At(HelvarBackDescriptor));
    EXPECT_EQ(back, offset | 5u << 24);
    ChipWrite32(At(HelvarBackDescriptor), back | HelvarDescriptorViewOpen);
    const uint32_t view = HelvarLinearViews + 2 * HelvarLinearViewBytes;
    for (uint32_t r : {0u, 1u, 199u})
        for (uint32_t b : {0u, 639u}) EXPECT_EQ(*View(view, r, b), pixels[r * 640 + b]) << r << "," << b;

    // Past the pitch and past the last row the view aliases nothing.
    *View(view, 0, 640) = 0x11;
    *View(view, 200, 0) = 0x22;
    *View(view, 3, 10) = 0x33;
    // Lock and Blt are sync points: the lock sees the view's write, the view the fill.
    ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pixels[3 * 640 + 10], 0x33);
    EXPECT_EQ(pixels[640], Pattern(640));
    EXPECT_EQ(pixels[200 * 640], Pattern(200 * 640));
    ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
    // That lock wrote the descriptor again, without bit 31: the view closed.
    EXPECT_EQ(ChipRead32(At(HelvarBackDescriptor)), back);
    *View(view, 4, 0) = 0x44;
    platform::SyncChipViews();
    EXPECT_EQ(pixels[4 * 640], Pattern(4 * 640));

    ChipWrite32(At(HelvarBackDescriptor), back | HelvarDescriptorViewOpen);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x5566;
    RECT row2{0, 2, 300, 3};
    ASSERT_EQ(surface->Blt(&row2, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(*View(view, 2, 0), 0x66);
    EXPECT_EQ(*View(view, 2, 599), 0x55);
    dd->Release();
}

// Writing the descriptor of an open view again is a sync point; the view
// keeps the extent it has while the bytes it names end where they did, and
// takes the new one when its surface has gone since.
TEST_F(ChipViewTest, ReopeningAViewSyncsAndTakesTheExtentOfThatMoment) {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    uint8_t* pixels = nullptr;
    PatternedSurface(&dd, 64, 10, 128 * 12, &surface, &pixels);  // rows of 128; and two rows past
    if (HasFatalFailure()) return;
    const uint32_t open = ChipRead32(At(HelvarBackDescriptor)) | HelvarDescriptorViewOpen;
    ChipWrite32(At(HelvarBackDescriptor), open);
    const uint32_t view = HelvarLinearViews + 2 * HelvarLinearViewBytes;

    *View(view, 1, 5) = 0x11;
    pixels[2 * 128 + 6] = 0x22;
    *View(view, 10, 0) = 0x33;  // past the surface's rows: connected to nothing
    ChipWrite32(At(HelvarBackDescriptor), open);
    EXPECT_EQ(pixels[128 + 5], 0x11);
    EXPECT_EQ(*View(view, 2, 6), 0x22);
    EXPECT_EQ(pixels[10 * 128], Pattern(10 * 128));
    EXPECT_EQ(*View(view, 10, 0), 0x33);

    // With the surface gone the same descriptor names a buffer running on
    // through video memory.
    surface->Release();
    *View(view, 3, 7) = 0x44;
    ChipWrite32(At(HelvarBackDescriptor), open);
    EXPECT_EQ(pixels[3 * 128 + 7], 0x44);
    EXPECT_EQ(*View(view, 10, 0), Pattern(10 * 128));
    EXPECT_EQ(*View(view, 11, 127), Pattern(11 * 128 + 127));
    dd->Release();
}

// What reaches the other side at a sync point does not depend on how long
// the views have been open or on where in a page or row a byte lies: a
// primary view and a heap view open together, each write followed by
// idle sync points (none, one, many) and then the sync that carries it.
TEST_F(ChipViewTest, WritesReachTheOtherSideAtEverySyncWhereverTheyLieAndHoweverLongTheViewsWereIdle) {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    uint8_t* pixels = nullptr;
    PatternedSurface(&dd, 320, 20, 640 * 20, &surface, &pixels);  // rows of 640 bytes
    if (HasFatalFailure()) return;
    for (uint32_t o = 0; o < 64 * 8192; ++o) *Memory(o) = Pattern(o);
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen);  // the primary from tile 0
    const uint32_t back = ChipRead32(At(HelvarBackDescriptor)) | HelvarDescriptorViewOpen;
    ChipWrite32(At(HelvarBackDescriptor), back);
    const uint32_t primaryView = HelvarLinearViews, heapView = HelvarLinearViews + 2 * HelvarLinearViewBytes;
    const uint32_t surfaceStart = static_cast<uint32_t>(pixels - platform::ChipApertureBase());
    // The surface's first byte at a page boundary of video memory, and its last before one.
    const uint32_t nextPage = (surfaceStart + 4095) / 4096 * 4096 - surfaceStart;

    enum Side { ThroughView, IntoMemory };
    struct Case {
        const char* what;
        bool primary;
        Side side;
        uint32_t row, byte;
        int idleSyncs;
    };
    const Case cases[] = {
        {"primary view, first byte", true, ThroughView, 0, 0, 0},
        {"primary view, last byte of a row's first page", true, ThroughView, 3, 4095, 1},
        {"primary view, first byte of a row's second page", true, ThroughView, 3, 4096, 0},
        {"primary view, last byte of a row", true, ThroughView, 5, 8191, 300},
        {"primary view, a page written before", true, ThroughView, 3, 4000, 300},
        {"screen, first byte of a row", true, IntoMemory, 6, 0, 0},
        {"screen, last byte of a page", true, IntoMemory, 6, 4095, 300},
        {"screen, a row written through the view before", true, IntoMemory, 3, 4095, 300},
        {"heap view, last byte of a row", false, ThroughView, 2, 639, 0},
        {"heap view, first byte of the next row", false, ThroughView, 3, 0, 1},
        {"heap view, after many idle sync points", false, ThroughView, 19, 639, 300},
        {"heap view, a row written before", false, ThroughView, 2, 600, 300},
        {"surface, at a page boundary", false, IntoMemory, (nextPage + 640) / 640, (nextPage + 640) % 640, 0},
        {"surface, before a page boundary", false, IntoMemory, (nextPage + 639) / 640, (nextPage + 639) % 640, 300},
        {"surface, a row written through the view before", false, IntoMemory, 2, 639, 300},
    };
    uint8_t value = 0x80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleSyncs(c.idleSyncs);
        uint8_t* view = View(c.primary ? primaryView : heapView, c.row, c.byte);
        uint8_t* memory = c.primary ? Screen(c.row, c.byte) : pixels + c.row * 640 + c.byte;
        uint8_t* written = c.side == ThroughView ? view : memory;
        uint8_t* other = c.side == ThroughView ? memory : view;
        const uint8_t before = *other;
        *written = ++value;
        EXPECT_EQ(*other, before) << "not before the sync point";
        platform::SyncChipViews();
        EXPECT_EQ(*other, value);
        EXPECT_EQ(*written, value);
    }
    // Nothing else moved: every byte the cases left alone keeps its pattern.
    uint32_t moved = 0;
    for (uint32_t o = 7 * 8192; o < 64 * 8192; ++o) moved += *Memory(o) != Pattern(o);
    for (uint32_t o = 0; o < 640 * 20; ++o)
        if (o / 640 != 2 && o / 640 != 3 && o / 640 != 19 && o / 640 != (nextPage + 639) / 640 &&
            o / 640 != (nextPage + 640) / 640)
            moved += pixels[o] != Pattern(o);
    EXPECT_EQ(moved, 0u);
    dd->Release();
}

// After the views have been idle long, a byte changed on both sides between
// two sync points takes the view's value, and two views on the same bytes
// give the later view's (0x7000000 after 0x5000000); the loser's other
// bytes still arrive.
TEST_F(ChipViewTest, AfterLongIdleStretchesTheViewStillWinsOverMemoryAndTheLaterViewOverTheEarlier) {
    for (uint32_t o = 0; o < 64 * 8192; ++o) *Memory(o) = Pattern(o);
    const uint32_t tile = 16 * 8192;  // band 1: screen rows 16 on
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen | tile);
    ChipWrite32(At(HelvarBackDescriptor), HelvarDescriptorViewOpen | tile);
    const uint32_t first = HelvarLinearViews, last = HelvarLinearViews + 2 * HelvarLinearViewBytes;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        IdleSyncs(300);
        const uint32_t row = 2 + round, byte = 4095 + round;
        // The later view written first: its write still wins.
        *View(last, row, byte) = 0x33;
        *Screen(16 + row, byte) = 0x11;
        *View(first, row, byte) = 0x22;
        *View(first, row, byte + 8) = 0x44;
        *Screen(16 + row, byte + 16) = 0x55;
        platform::SyncChipViews();
        EXPECT_EQ(*Screen(16 + row, byte), 0x33);
        EXPECT_EQ(*View(first, row, byte), 0x33);
        EXPECT_EQ(*Screen(16 + row, byte + 8), 0x44);
        EXPECT_EQ(*View(last, row, byte + 8), 0x44);
        EXPECT_EQ(*View(first, row, byte + 16), 0x55);
        EXPECT_EQ(*View(last, row, byte + 16), 0x55);
    }
}

// Reopening on other bytes and closing change what a view's bytes are
// connected to, however long it was open before.
TEST_F(ChipViewTest, AViewReopenedElsewhereOrClosedAfterLongUseConnectsOnlyWhatItNowShows) {
    for (uint32_t o = 0; o < 128 * 8192; ++o) *Memory(o) = Pattern(o);
    const uint32_t view = HelvarLinearViews;
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen);  // screen rows 0 on
    *View(view, 1, 10) = 0x11;
    IdleSyncs(300);
    EXPECT_EQ(*Screen(1, 10), 0x11);

    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen | 32 * 8192);  // rows 32 on
    EXPECT_EQ(*View(view, 1, 10), Pattern(33 * 8192 + 10));
    *View(view, 1, 20) = 0x22;
    *Screen(1, 30) = 0x33;  // no longer shown
    *Screen(34, 40) = 0x44;
    platform::SyncChipViews();
    EXPECT_EQ(*Screen(33, 20), 0x22);
    EXPECT_EQ(*Screen(1, 20), Pattern(1 * 8192 + 20));
    EXPECT_EQ(*View(view, 2, 40), 0x44);
    EXPECT_EQ(*View(view, 1, 30), Pattern(33 * 8192 + 30));

    IdleSyncs(300);
    ChipWrite32(At(HelvarTiledViewDescriptor), 32 * 8192);  // closed
    *View(view, 1, 50) = 0x55;
    *Screen(33, 60) = 0x66;
    platform::SyncChipViews();
    EXPECT_EQ(*Screen(33, 50), Pattern(33 * 8192 + 50));
    EXPECT_EQ(*View(view, 1, 50), 0x55);
    EXPECT_EQ(*View(view, 1, 60), Pattern(33 * 8192 + 60));
}

// DirectDraw's fills reach the open views at the sync point after them,
// however long the views were idle.
TEST_F(ChipViewTest, AFillAfterLongIdleStretchesShowsInTheViewAndKeepsTheViewsWrites) {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    uint8_t* pixels = nullptr;
    PatternedSurface(&dd, 64, 40, 128 * 40, &surface, &pixels);  // rows of 128 bytes
    if (HasFatalFailure()) return;
    const uint32_t open = ChipRead32(At(HelvarBackDescriptor)) | HelvarDescriptorViewOpen;
    const uint32_t view = HelvarLinearViews + 2 * HelvarLinearViewBytes;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    for (uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ChipWrite32(At(HelvarBackDescriptor), open);
        IdleSyncs(300);
        const uint32_t row = 10 * round + 5;
        *View(view, row + 1, 3) = 0x77;  // lands before the fill, which leaves row + 1 alone
        fx.dwFillColor = 0x1234 + round;
        RECT rows{0, LONG(row), 64, LONG(row + 1)};
        ASSERT_EQ(surface->Blt(&rows, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        EXPECT_EQ(*View(view, row, 0), 0x34 + round);
        EXPECT_EQ(*View(view, row, 127), 0x12);
        EXPECT_EQ(pixels[(row + 1) * 128 + 3], 0x77);
        EXPECT_EQ(*View(view, row + 1, 4), Pattern((row + 1) * 128 + 4));
    }
    dd->Release();
}

// Stores another thread makes through a view and into video memory
// between sync points, faulting on that thread, reach the other side at the
// next sync point this thread makes.
TEST_F(ChipViewTest, StoresOfAnotherThreadBetweenSyncPointsReachTheOtherSide) {
    for (uint32_t o = 0; o < 64 * 8192; ++o) *Memory(o) = 0;
    const uint32_t view = HelvarLinearViews;
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen);
    constexpr int Rounds = 40;
    std::atomic<int> written{0}, synced{0};
    auto value = [](int round, uint32_t r) { return static_cast<uint8_t>(round * 5 + r + 1); };
    std::thread writer([&] {
        for (int round = 0; round < Rounds; ++round) {
            while (synced.load() != round) std::this_thread::yield();
            // Every few rounds the same rows again, the others after long idle stretches.
            const uint32_t row = round % 4 == 0 ? 0 : static_cast<uint32_t>(round);
            *View(view, row, 4095) = value(round, row);
            *View(view, row + 1, 4096) = value(round, row + 1);
            *Screen(row + 2, 8191) = value(round, row + 2);
            written.store(round + 1);
        }
    });
    uint32_t wrong = 0;
    for (int round = 0; round < Rounds; ++round) {
        IdleSyncs(round % 3 == 0 ? 100 : 1);
        synced.store(round);
        while (written.load() != round + 1) std::this_thread::yield();
        platform::SyncChipViews();
        const uint32_t row = round % 4 == 0 ? 0 : static_cast<uint32_t>(round);
        wrong += *Screen(row, 4095) != value(round, row);
        wrong += *Screen(row + 1, 4096) != value(round, row + 1);
        wrong += *View(view, row + 2, 8191) != value(round, row + 2);
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
}

// A display mode change gives back what was written through a view before
// the screen is cleared, and the view shows the cleared screen after.
TEST_F(ChipViewTest, AModeChangeClearsWhatTheViewsShowAfterLongIdleStretches) {
    ASSERT_TRUE(platform::SetDisplayMode(640, 480, 16));
    const uint32_t view = HelvarLinearViews;
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen);
    *Screen(10, 20) = 0x11;
    IdleSyncs(300);
    EXPECT_EQ(*View(view, 10, 20), 0x11);
    *View(view, 11, 21) = 0x22;
    ASSERT_TRUE(platform::SetDisplayMode(800, 600, 16));
    EXPECT_EQ(*View(view, 10, 20), 0);
    EXPECT_EQ(*View(view, 11, 21), 0);
    EXPECT_EQ(*Screen(11, 21), 0);
}

// --- Memory shared with a forked child ------------------------------------------------------

TEST_F(ChipTest, AForkedChildsChipWritesReachTheParent) {
    const uint32_t word = At(HelvarLocalHeapStart + 0x1000);
    ChipWrite32(word, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ChipWrite32(word, 0x12345678);
        ChipWrite32(At(HelvarCommandPort), 0x98000042);  // a tag: the shadow is shared too
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ChipRead32(word), 0x12345678u);
    EXPECT_EQ(shadow[1], 0x42u);
}

// A child shares video memory and the views' memory: what it writes through
// a view and into video memory, with the parent's views open and idle long
// before the fork, reaches the parent's other side at the parent's next
// sync point; the child's own sync points work on its copy of the views.
TEST_F(ChipViewTest, AForkedChildsWritesThroughViewsAndIntoMemoryReachTheParentsViews) {
    for (uint32_t o = 0; o < 64 * 8192; ++o) *Memory(o) = Pattern(o);
    const uint32_t view = HelvarLinearViews;
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen);
    IdleSyncs(300);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        *View(view, 2, 4096) = 0x11;
        *Screen(3, 4095) = 0x22;
        platform::SyncChipViews();
        const bool sawOwn = *Screen(2, 4096) == 0x11 && *View(view, 3, 4095) == 0x22;
        *View(view, 4, 8) = 0x33;  // left for the parent's sync
        *Screen(5, 9) = 0x44;
        _exit(sawOwn ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's own sync point carried its writes";
    platform::SyncChipViews();
    EXPECT_EQ(*View(view, 2, 4096), 0x11);
    EXPECT_EQ(*View(view, 3, 4095), 0x22);
    EXPECT_EQ(*Screen(4, 8), 0x33);
    EXPECT_EQ(*View(view, 5, 9), 0x44);
    // The parent's own writes go on arriving.
    IdleSyncs(300);
    *View(view, 6, 1) = 0x55;
    *Screen(7, 2) = 0x66;
    platform::SyncChipViews();
    EXPECT_EQ(*Screen(6, 1), 0x55);
    EXPECT_EQ(*View(view, 7, 2), 0x66);
}

// Stores to watched pages are the model's to take; any other fault ends the
// process as it would without views, also in a forked child.
TEST_F(ChipViewTest, OtherFaultsStillEndTheProcessWhileViewsAreWatched) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChipWrite32(At(HelvarTiledViewDescriptor), HelvarDescriptorViewOpen);
    IdleSyncs(300);
    *View(HelvarLinearViews, 1, 1) = 1;  // a watched page: no fault ends anything
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t*>(platform::ChipApertureBase() + HelvarCommandPort) = 1, "");
    EXPECT_DEATH(*static_cast<volatile uint8_t*>(nullptr) = 1, "");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        *View(HelvarLinearViews, 2, 2) = 2;
        *reinterpret_cast<volatile uint32_t*>(platform::ChipApertureBase() + HelvarCommandPort) = 1;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's stray store ended it";
}

TEST(ChipFaults, AccessesOutsideTheChipInterfaceEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The register window has no memory behind it.
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t*>(platform::ChipApertureBase() + HelvarCommandPort) = 1, "");
    EXPECT_DEATH(ChipWrite32(At(HelvarApertureBytes), 0), "outside the chip's aperture");
    EXPECT_DEATH(ChipRead32(At(0x3000000)), "outside the chip's aperture");
}

// --- The virtual device ---------------------------------------------------------------------

TEST(ChipVxd, TranslatesAgpAddressesAndLogsOpensRequestsAndCloses) {
    platform::ClearVxdLog();
    HANDLE vxd = CreateFileA("\\\\.\\TAMLIN.vxd", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(vxd, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::OpenVxdHandles(), 1);
    EXPECT_EQ(WaitForSingleObject(vxd, 0), WAIT_FAILED);

    const uint32_t block = ChipAddress(platform::ChipAgpMemory(), 0x12000);
    uint32_t chip = 0;
    DWORD returned = 0;
    uint32_t in = block;
    ASSERT_TRUE(DeviceIoControl(vxd, 11, &in, 4, &chip, 4, &returned, nullptr));
    EXPECT_EQ(chip, HelvarAgpBusBase + 0x12000);
    EXPECT_EQ(returned, 4u);

    // Only AGP memory has a chip address; only code 11 with 4 bytes each way is known.
    in = ChipAddress(platform::ChipApertureBase(), 0x900000);
    EXPECT_FALSE(DeviceIoControl(vxd, 11, &in, 4, &chip, 4, &returned, nullptr));
    in = block;
    EXPECT_FALSE(DeviceIoControl(vxd, 12, &in, 4, &chip, 4, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(vxd, 11, &in, 8, &chip, 4, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(vxd, 11, &in, 4, &chip, 2, &returned, nullptr));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_FALSE(DeviceIoControl(mutex, 11, &in, 4, &chip, 4, &returned, nullptr));
    CloseHandle(mutex);

    EXPECT_TRUE(CloseHandle(vxd));
    EXPECT_FALSE(CloseHandle(vxd));
    EXPECT_EQ(platform::OpenVxdHandles(), 0);

    const std::vector<platform::VxdCall> log = platform::VxdLog();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].kind, platform::VxdCall::Open);
    EXPECT_EQ(log[0].handle, vxd);
    EXPECT_EQ(log[0].name, "\\\\.\\TAMLIN.vxd");
    EXPECT_EQ(log[0].flags, FILE_FLAG_DELETE_ON_CLOSE);
    EXPECT_EQ(log[1].kind, platform::VxdCall::Request);
    EXPECT_EQ(log[1].code, 11u);
    EXPECT_EQ(log[1].input, block);
    EXPECT_EQ(log[1].output, HelvarAgpBusBase + 0x12000);
    EXPECT_TRUE(log[1].result);
    for (int i = 2; i < 7; ++i) EXPECT_FALSE(log[i].result) << i;
    EXPECT_EQ(log[7].kind, platform::VxdCall::Close);
    EXPECT_EQ(log[7].handle, vxd);
}

TEST(ChipVxd, InjectedFailuresAndOtherNames) {
    platform::ClearVxdLog();
    EXPECT_EQ(CreateFileA("\\\\.\\Other.VXD", 0, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    platform::FailVxdOpen(true);
    EXPECT_EQ(CreateFileA("\\\\.\\Tamlin.VXD", 0, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    platform::FailVxdOpen(false);

    HANDLE vxd = CreateFileA("\\\\.\\Tamlin.VXD", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(vxd, INVALID_HANDLE_VALUE);
    platform::FailVxdRequests(true);
    uint32_t in = ChipAddress(platform::ChipAgpMemory(), 0), out = 0;
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(vxd, 11, &in, 4, &out, 4, &returned, nullptr));
    platform::FailVxdRequests(false);
    EXPECT_TRUE(DeviceIoControl(vxd, 11, &in, 4, &out, 4, &returned, nullptr));
    EXPECT_EQ(out, HelvarAgpBusBase);
    EXPECT_TRUE(CloseHandle(vxd));

    const std::vector<platform::VxdCall> log = platform::VxdLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_FALSE(log[0].result);
    EXPECT_FALSE(log[1].result);
    EXPECT_EQ(log[1].handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(log[2].result);
    EXPECT_FALSE(log[3].result);
    EXPECT_TRUE(log[4].result);
}

}  // namespace
