// The command stream the chip receives: register groups, sync and tag words,
// FIFO accounting in both status modes, the buffer registers and the fog
// table, read back from the chip model's port log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "chip/access_lock.h"
#include "chip/buffer_registers.h"
#include "chip/chip_io.h"
#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/state_emit.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "tests/shared_record_stand_ins.h"

namespace {

// Drives the chip's command layer with a zeroed context and compares the words that reach the chip
// model's ports. SetUp points the context at the model's aperture, shared record and status shadow
// and starts an empty log; a test then sets dirty bits, the mode word or the chip's status, calls
// a flush, reserve or wait, and reads the result through Commands or Tags. A sleep hook counts the
// waits and lets a test change the status between polls. Two derived fixtures reuse this for wait
// limits and for the fog table.
class ChipFifo : public ::testing::Test {
protected:
    void SetUp() override {
        gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        HwState& hw = gc->Hw;
        hw.ApertureBase = platform::ChipApertureBase();
        hw.CommandPort = ChipAddress(hw.ApertureBase, ChipCommandPortOffset);
        hw.VertexPort = ChipAddress(hw.ApertureBase, ChipVertexPortOffset);
        record = static_cast<SharedHwRecord*>(platform::DisplayDriverSharedRecord());
        hw.SharedRecord = record;
        hw.StatusShadowAddress =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(platform::DisplayStatusShadow()));
        // The shadow mode gets the same capacity as the direct mode, so both kinds of wait are
        // measured against ChipFifoLimit.
        hw.ShadowFifoCapacity = ChipFifoLimit;
        // The tests compare against the register values this leaves, such as 0xf000 and 0x180000
        // in the texture group.
        InitRegisterShadows(gc);
        // A 100 x 50 window at the start of video memory, no scissor.
        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) {
            b->Base.BufferWidth = 100;
            b->Base.BufferHeight = 50;
        }
        gc->DrawColorBuffer = &gc->FrontBuffer;
        int32_t* v = gc->Attrib.Viewport.ViewportRect;
        v[0] = 0, v[1] = 0, v[2] = 100, v[3] = 50;
        platform::SetChipStatus(ChipStatusIdleBits);
        platform::RecordChipLogs(true);
        // Comes after the rest of the chip setup, so a test's log holds nothing from SetUp.
        platform::ClearChipLogs();
        platform::SetSleepHook([this](DWORD) {
            // Counted before onSleep runs, so the callback already sees the number of the current
            // sleep. SlowChip's cut-off depends on this.
            ++sleeps;
            if (onSleep) onSleep();
        });
    }
    void TearDown() override {
        // The hook holds this fixture's address and must be gone before the fixture is.
        platform::SetSleepHook(nullptr);
        free(gc);
    }

    // Words that reached the command window, in order.
    static std::vector<uint32_t> Commands() {
        // The range is half open: words at or past the vertex port are left out, as are those
        // below the command port.
        std::vector<uint32_t> words;
        for (const platform::ChipPortWrite& w : platform::ChipPortStream())
            if (w.offset >= ChipCommandPortOffset && w.offset < ChipVertexPortOffset) words.push_back(w.value);
        return words;
    }
    // A tag word carries its number in the low 16 bits. The order sent is kept, so a test can
    // check that the numbers count up without gaps.
    static std::vector<uint32_t> Tags() {
        std::vector<uint32_t> tags;
        for (uint32_t w : Commands())
            if ((w & 0xffff0000u) == ShadowTagCommand) tags.push_back(w & 0xffff);
        return tags;
    }

    GLContext* gc = nullptr;
    SharedHwRecord* record = nullptr;
    int sleeps = 0;
    std::function<void()> onSleep;
};

// The whole-window scissor of the 100 x 50 window: (0, 0) to (99, 49).
const uint32_t WindowScissor[] = {0x96020035, 0x00000000, 0x00310063};

// An empty part adds nothing, which lets a case without register groups expect the scissor alone.
std::vector<uint32_t> Concat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A corner word holds the row in its high half and the column in its low half: 0x00310063 is row
// 49, column 99, the last pixel of the window.
const std::vector<uint32_t> Scissor(std::begin(WindowScissor), std::end(WindowScissor));

TEST_F(ChipFifo, CleanStateSendsOnlyTheScissorAndTheOnceProcSendsNothing) {
    gc->Hw.HwDirtyWord = 0;
    FlushHwStateOnce(gc, nullptr, 0);
    EXPECT_TRUE(Commands().empty());
    // The procedure must have replaced itself in slots 1 to 3, so completing later vertices does
    // not run it again.
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(IsNopProc(gc->Procs.CompleteVertexProc[i]));

    // The scissor goes out with every successful flush, even when no dirty bit is set.
    ASSERT_TRUE(FlushHwState(gc));
    EXPECT_EQ(Commands(), Scissor);
}

TEST_F(ChipFifo, ReemitSendsEveryGroupFromTheInitialShadows) {
    gc->Hw.HwDirty0 = 0xff;
    gc->Hw.HwDirty1 = 0xff;
    gc->Hw.HwDirty2 = 0x07;
    ASSERT_TRUE(ReemitHwState(gc));
    // A register header carries the number of values in its second byte and the first register in
    // its low half: 0x96050018 writes five values from register 0x18, and 0x96030030 three from
    // 0x30.
    const std::vector<uint32_t> expected = Concat({{PipelineSyncCommand},
                                                   {0x96050018, 0, 0xf000, 0, 0x180000, 0x180040},
                                                   {0x96030030, 0, 4, 8},
                                                   Scissor});
    EXPECT_EQ(Commands(), expected);
    // The fog table is not part of this stream, so its dirty bit has to stay set while the others
    // are cleared.
    EXPECT_EQ(gc->Hw.HwDirty0, Dirty0FogTable);
    EXPECT_EQ(gc->Hw.HwDirty1, 0);
    EXPECT_EQ(gc->Hw.HwDirty2, 0);
    EXPECT_EQ(gc->Hw.HwHeader, RegisterWrite(0, 1));
}

TEST_F(ChipFifo, FlushSendsDirtyGroupsWithSyncOnlyOnRequest) {
    struct Case {
        uint8_t dirty0, dirty1, dirty2;
        std::vector<uint32_t> groups;  // before the scissor
    };
    // The third byte asks for a sync: 0x04 puts one before register 0x31 and 0x02 one before 0x32.
    // Register 0x30, sent for 0x40 in the first byte, gets its sync without being asked.
    const Case cases[] = {
        {0x80, 0, 0, {0x96010031, 4}},
        {0x80, 0, 0x04, {PipelineSyncCommand, 0x96010031, 4}},
        {0, 0x01, 0, {0x96010032, 8}},
        {0, 0x01, 0x02, {PipelineSyncCommand, 0x96010032, 8}},
        {0x40, 0, 0, {PipelineSyncCommand, 0x96010030, 0}},
        {0x01, 0, 0, {0x96050018, 0, 0xf000, 0, 0x180000, 0x180040}},
        // Bits without their own work only make the scissor go.
        {0, 0x18, 0x01, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dirty " << int(c.dirty0) << " " << int(c.dirty1) << " " << int(c.dirty2));
        platform::ClearChipLogs();
        gc->Hw.HwDirty0 = c.dirty0;
        gc->Hw.HwDirty1 = c.dirty1;
        gc->Hw.HwDirty2 = c.dirty2;
        ASSERT_TRUE(FlushHwState(gc));
        EXPECT_EQ(Commands(), Concat({c.groups, Scissor}));
        EXPECT_EQ(gc->Hw.HwDirtyWord, 0u);
        // The second flush has nothing left but the scissor.
        platform::ClearChipLogs();
        ASSERT_TRUE(FlushHwState(gc));
        EXPECT_EQ(Commands(), Scissor);
    }
}

TEST_F(ChipFifo, PaletteReloadBitGoesOnceThenClears) {
    gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)] |= TexFormatReloadPalette;
    gc->Hw.HwDirty0 = Dirty0TexturePalette;
    ASSERT_TRUE(FlushHwState(gc));
    // Word 0 is the group's header, so word 4 is its fourth value: 0x180000 with the reload bit
    // 0x80000000. The stored copy must lose that bit afterwards, or each later texture group would
    // reload the palette again.
    EXPECT_EQ(Commands()[4], 0x80180000u);
    EXPECT_EQ(gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)], 0x180000u);
}

TEST_F(ChipFifo, ScissorIsClippedToTheWindowAndAnEmptyBoxDrawsNothing) {
    struct Case {
        int32_t x, y, w, h;
        bool empty;
        uint32_t min, max;
    };
    // Second row: columns 20 to 29 are 0x14 to 0x1d. GL rows 5 to 14 count from the bottom of 50
    // rows, so they become chip rows 49 - 14 = 35 (0x23) to 49 - 5 = 44 (0x2c).
    const Case cases[] = {
        // GL rows 0..39 of a 50-row window are chip rows 10..49.
        {-10, -10, 50, 50, false, 0x000a0000, 0x00310027},
        {20, 5, 10, 10, false, 0x00230014, 0x002c001d},
        {90, 40, 100, 100, false, 0x0000005a, 0x00090063},
        {200, 0, 10, 10, true, 0, 0},
        {0, 0, 0, 0, true, 0, 0},
        {-50, 0, 20, 10, true, 0, 0},
    };
    // Turns the scissor test on. Without this bit the scissor box is ignored and the whole window
    // is sent.
    gc->Attrib.Enable.EnableFlags |= 0x4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        gc->Attrib.Scissor = {c.x, c.y, c.w, c.h};
        platform::ClearChipLogs();
        ASSERT_TRUE(FlushHwState(gc));
        const std::vector<uint32_t> words = Commands();
        ASSERT_EQ(words.size(), 3u);
        EXPECT_EQ(words[0], 0x96020035u);
        if (c.empty) {
            const uint32_t lo = words[1], hi = words[2];
            // Any box whose minimum lies past its maximum is accepted as empty. The checks below
            // rule out a maximum of 0xfff, which is what -1 becomes in twelve bits and which would
            // open the box instead of closing it.
            EXPECT_TRUE((lo & 0xfff) > (hi & 0xfff) || (lo >> 16) > (hi >> 16)) << std::hex << lo << " " << hi;
            EXPECT_NE(hi & 0xfff, 0xfffu);
            EXPECT_NE(hi >> 16, 0xfffu);
        } else {
            EXPECT_EQ(words[1], c.min);
            EXPECT_EQ(words[2], c.max);
        }
    }
}

// Without the scissor test the chip's scissor is the window, whatever the
// viewport: a wide point or line whose centre lies inside the viewport draws
// its pixels past it.
TEST_F(ChipFifo, WithoutTheScissorTestTheScissorIsTheWholeWindow) {
    int32_t* v = gc->Attrib.Viewport.ViewportRect;
    v[0] = 10, v[1] = 5, v[2] = 30, v[3] = 20;
    ASSERT_TRUE(FlushHwState(gc));
    EXPECT_EQ(Commands(), Scissor);
}

TEST_F(ChipFifo, BufferRegistersCarryPitchOffsetAndFormat) {
    struct Case {
        uint32_t depthElement;
        int32_t depthPitch;
        int32_t colorFormat;
        int32_t rowLength;
        uint32_t depthReg, colorReg;
    };
    // Depth at 8 MB (block 0x1000), colour at 9 MB (block 0x1200).
    const Case cases[] = {
        {4, 4096, 10, 1024, 0x80000000u | 32u << 25 | 0x1000, 2u << 28 | 0x1200 << 8 | 32},
        {2, 2048, 5, 1024, 16u << 25 | 0x1000, 0x1200 << 8 | 16},
        {2, 200, 5, 100, 2u << 25 | 0x1000, 0x1200 << 8 | 2},
        {4, 400, 10, 100, 0x80000000u | 4u << 25 | 0x1000, 2u << 28 | 0x1200 << 8 | 4},
    };
    uint8_t* base = gc->Hw.ApertureBase;
    // Offsets are sent in blocks of 2,048 bytes: 0x800000 / 0x800 = 0x1000. Pitches are sent in
    // units of 128 bytes, rounded up: 4096 gives 32, 200 gives 2 and 400 gives 4. The colour pitch
    // comes from the row length and the format, 100 pixels of 4 bytes for format 10 and of 2 bytes
    // for format 5.
    gc->DepthBufferObj.Base.BufferBaseAddress = base + 0x800000;
    gc->BackBuffer.Base.BufferBaseAddress = base + 0x900000;
    gc->DrawColorBuffer = &gc->BackBuffer;
    gc->BufferControl.BuffersChanged = BufferMaskDepth;
    gc->BufferControl.HeldLockMask = BufferMaskDepth;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth pitch " << c.depthPitch << " row " << c.rowLength);
        gc->DepthBufferObj.Base.BufferElementSize = c.depthElement;
        gc->DepthBufferObj.Base.BufferPitch = c.depthPitch;
        gc->BackBuffer.PixelFormatCode = c.colorFormat;
        gc->BackBuffer.Base.BufferOuterWidth = c.rowLength;
        platform::ClearChipLogs();
        UpdateHwBufferRegisters(gc);
        const std::vector<uint32_t> expected = {PipelineSyncCommand, 0x96020033, c.depthReg, c.colorReg};
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(gc->Hw.HwHeader, RegisterWrite(0, 1));
    }
}

TEST_F(ChipFifo, FrontBufferPlacementGivesTileOffsetOriginAndBias) {
    // A window whose client area starts at screen (100, 37) on 16-bit rows
    // of 8,192 bytes: byte 200 of row 37.
    BufferSet set{};
    set.ClientLeft = 100;
    set.ClientTop = 37;
    set.ScreenWidth = 640;
    set.ScreenHeight = 480;
    gc->DrawableBuffers = &set;
    ColorBuffer& front = gc->FrontBuffer;
    gc->Hw.PrimaryAddress = gc->Hw.ApertureBase;
    // The surface base is the window's first pixel, which lies inside a tile. The chip needs the
    // start of that tile, and the remainder becomes the buffer's origin.
    front.Base.BufferSurfaceBase = gc->Hw.ApertureBase + 37 * 8192 + 200;
    front.Base.BufferPitch = 8192;
    front.Base.BufferElementSize = 2;
    front.PixelFormatCode = 5;
    front.Base.BufferOuterWidth = 4096;
    UpdateHwBufferRegisters(gc);
    // Tile rows 32..47, tile column 128..255 bytes: 32 x 8192 + 128 x 16.
    const uint32_t tile = 32 * 8192 + 128 * 16;
    // Row 37 falls in the tile row that starts at 32, leaving 5 rows. Byte 200 falls in the tile
    // that starts at byte 128, leaving 72 bytes or 36 pixels. Tiles to the left take 128 x 16
    // bytes each, hence the second term of the offset.
    EXPECT_EQ(front.Base.BufferBaseAddress, gc->Hw.ApertureBase + tile);
    EXPECT_EQ(front.Base.BufferOriginX, 36);  // (200 - 128) / 2
    EXPECT_EQ(front.Base.BufferOriginY, 5);
    EXPECT_EQ(set.ImageOffsetX, 36);
    EXPECT_EQ(set.ImageOffsetY, 5);
    // The bias goes down by the origin on each axis: 6144.5 - 36 = 6108.5 and 6144.5 - 5 = 6139.5.
    EXPECT_EQ(gc->Hw.HwBiasX, 6108.5f);
    EXPECT_EQ(gc->Hw.HwBiasY, 6139.5f);
    const std::vector<uint32_t> words = Commands();
    ASSERT_EQ(words.size(), 4u);
    // The tile offset 264,192 is block 129, and the 8,192-byte pitch is 64 units of 128.
    EXPECT_EQ(words[3], (tile >> 11) << 8 | 64u);
}

TEST_F(ChipFifo, DirectModeWaitsForTheStatusToShowRoom) {
    gc->Hw.ModeWordCopy = ModeWordWaitFifo;
    *record->FifoLevelEstimate = ChipFifoLimit - 2;
    uint32_t fifo = ChipFifoLimit;
    platform::SetChipStatus(fifo);
    // One sleep frees 0x1000 entries. The estimate leaves room for 2 words and 6 are asked for, so
    // the status has to be read. It shows a full FIFO once, and after one sleep there is room.
    onSleep = [&] {
        fifo -= 0x1000;
        platform::SetChipStatus(fifo);
    };
    ASSERT_TRUE(ReserveFifo(gc, 6));
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(*record->FifoLevelEstimate, ChipFifoLimit - 0x1000 + 6);

    // Room without waiting: the estimate only grows, the status is not read.
    platform::ClearChipLogs();
    ASSERT_TRUE(ReserveFifo(gc, 3));
    EXPECT_EQ(*record->FifoLevelEstimate, ChipFifoLimit - 0x1000 + 9);
    // An empty register log proves that the status was not read: the estimate alone showed room
    // for 3 more words.
    EXPECT_TRUE(platform::ChipRegisterLog().empty());
}

TEST_F(ChipFifo, WithoutWaitFifoNothingIsCounted) {
    *record->FifoLevelEstimate = ChipFifoLimit;
    platform::SetChipStatus(ChipFifoLimit);
    // The estimate and the status both say full, yet the reservation succeeds at once, because
    // without ModeWordWaitFifo neither is looked at or changed.
    ASSERT_TRUE(ReserveFifo(gc, 100));
    EXPECT_EQ(*record->FifoLevelEstimate, ChipFifoLimit);
    EXPECT_TRUE(platform::ChipRegisterLog().empty());
}

TEST_F(ChipFifo, ShadowModeTagsTheStreamUntilTheShadowShowsRoom) {
    gc->Hw.ModeWordCopy = ModeWordWaitFifo | ModeWordShadowStatus;
    *record->FifoLevelEstimate = ChipFifoLimit;
    *record->TagCounter = 7;
    uint32_t fifo = ChipFifoLimit;
    platform::SetChipStatus(fifo);
    // Drains 0x2000 entries a sleep and stops at zero, so the unsigned level cannot wrap below it.
    onSleep = [&] {
        fifo = fifo >= 0x2000 ? fifo - 0x2000 : 0;
        platform::SetChipStatus(fifo);
    };
    ASSERT_TRUE(ReserveFifo(gc, 18));
    EXPECT_GE(sleeps, 1);
    const std::vector<uint32_t> tags = Tags();
    ASSERT_FALSE(tags.empty());
    // TagCounter holds the next tag to send. Tags run on from 7 without a gap, and the counter
    // ends one past the last tag used.
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], 7 + i);
    EXPECT_EQ(*record->TagCounter, 7 + tags.size());
    // The new estimate is the level read from the status plus the 18 words now reserved, not the
    // old estimate plus 18.
    EXPECT_EQ(*record->FifoLevelEstimate, (fifo & ChipStatusFifoMask) + 18);
    EXPECT_LE(fifo + 18, ChipFifoLimit);
}

TEST_F(ChipFifo, TagCounterWrapsAtSixteenBits) {
    gc->Hw.ModeWordCopy = ModeWordWaitFifo | ModeWordShadowStatus;
    *record->FifoLevelEstimate = ChipFifoLimit;
    *record->TagCounter = 0xffff;
    // The chip is idle with an empty FIFO, so one tag is enough. The estimate then restarts from
    // zero and holds just the one reserved word.
    ASSERT_TRUE(ReserveFifo(gc, 1));
    EXPECT_EQ(Tags(), std::vector<uint32_t>{0xffff});
    EXPECT_EQ(*record->TagCounter, 0);
    EXPECT_EQ(*record->FifoLevelEstimate, 1u);

    // The idle wait goes on from there.
    platform::ClearChipLogs();
    // The idle wait draws its tags from the same counter, so it uses tag 0 after the wrap and
    // leaves 1.
    ASSERT_TRUE(WaitChipIdle(gc));
    EXPECT_EQ(Tags(), std::vector<uint32_t>{0});
    EXPECT_EQ(*record->TagCounter, 1);
}

TEST_F(ChipFifo, IdleWaitPollsUntilEveryIdleBitIsSet) {
    uint32_t status = 0x3e0000;  // one idle bit missing
    platform::SetChipStatus(status);
    onSleep = [&] { platform::SetChipStatus(ChipStatusIdleBits); };
    EXPECT_TRUE(WaitChipIdle(gc));
    EXPECT_GE(sleeps, 1);
}

TEST_F(ChipFifo, AChipThatNeverDrainsFailsTheOperationAndSendsNothing) {
    gc->Hw.ModeWordCopy = ModeWordWaitFifo;
    *record->FifoLevelEstimate = ChipFifoLimit;
    platform::SetChipStatus(ChipFifoLimit);
    gc->Hw.HwDirty0 = 0x80;
    EXPECT_FALSE(FlushHwState(gc));
    EXPECT_TRUE(Commands().empty());
    // The dirty bit must survive a failed flush, or the register group would be lost and the chip
    // would keep its old value.
    EXPECT_EQ(gc->Hw.HwDirty0, 0x80);  // still to send
    EXPECT_GT(sleeps, 0);
}

// The model itself drains: words queue in its FIFO and leave a few per
// tick (each status read and each sleep), and tags show up late.
TEST_F(ChipFifo, WaitsHoldAgainstASlowlyDrainingChipInBothModes) {
    // From here the status comes from the model's own queue and not from a value set by the test.
    // It drains 64 words a tick.
    platform::ResetChipModel();
    platform::RecordChipLogs(true);
    platform::SetChipDrainRate(64);
    // Sync commands take no values after them, so a run of any length is a complete stream.
    // Writing them straight to the port goes around ReserveFifo, which is why the estimate is then
    // set by hand.
    const std::vector<uint32_t> backlog(ChipFifoLimit - 2, PipelineSyncCommand);
    ChipWritePort(gc->Hw.CommandPort, backlog.data(), static_cast<uint32_t>(backlog.size()));

    // Direct mode: the status shows the queue, and the reservation waits
    // until it has room.
    gc->Hw.ModeWordCopy = ModeWordWaitFifo;
    *record->FifoLevelEstimate = ChipFifoLimit - 2;
    ASSERT_TRUE(ReserveFifo(gc, 200));
    const uint32_t level = *record->FifoLevelEstimate - 200;
    EXPECT_LE(level + 200, ChipFifoLimit);
    // Room for 200 words needs 198 more to drain, which takes four ticks of 64. The bound allows
    // eight, so a wait that ran on until the queue was nearly empty would fail here.
    EXPECT_GE(level, ChipFifoLimit - 2 - 64 * 8u) << "the chip drains only a few words per tick";

    // Shadow mode: tags reach the shadow three ticks after the chip does.
    platform::SetChipTagDelay(3);
    gc->Hw.ModeWordCopy = ModeWordWaitFifo | ModeWordShadowStatus;
    *record->FifoLevelEstimate = ChipFifoLimit;
    *record->TagCounter = 40;
    sleeps = 0;
    ASSERT_TRUE(ReserveFifo(gc, 18));
    // A tag takes three ticks to show up, so the wait cannot end sooner even if the chip has
    // already drained.
    EXPECT_GE(sleeps, 3);
    const std::vector<uint32_t> tags = Tags();
    ASSERT_FALSE(tags.empty());
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], 40 + i);

    // The idle waits end only once the queue is empty, in both modes.
    for (uint32_t mode : {0u, static_cast<uint32_t>(ModeWordShadowStatus)}) {
        // Queues new work before each mode's wait, so that neither starts with an idle chip.
        ChipWritePort(gc->Hw.CommandPort, backlog.data(), 4096);
        gc->Hw.ModeWordCopy = mode;
        ASSERT_TRUE(WaitChipIdle(gc)) << mode;
        EXPECT_EQ(ChipRead32(ChipAddress(gc->Hw.ApertureBase, ChipStatusRegister)), ChipStatusIdleBits) << mode;
    }
    // The model is shared by the whole program, so the drain rate and the tag delay must not reach
    // the next test.
    platform::ResetChipModel();
}

TEST_F(ChipFifo, SharedPointersOutsideTheRecordMakeTheChipUnavailable) {
    // The record's pointers lead outside its mapping. They have to be rejected before they are
    // followed, and every call must report failure with no command sent. A null record, tried
    // last, is treated the same way.
    SharedHwRecord fake = RecordPointingOutsideItsMapping();
    gc->Hw.SharedRecord = &fake;
    EXPECT_FALSE(ReserveFifo(gc, 1));
    EXPECT_FALSE(FlushHwState(gc));
    EXPECT_FALSE(WaitChipIdle(gc));
    gc->Hw.SharedRecord = nullptr;
    EXPECT_FALSE(ReemitHwState(gc));
    EXPECT_TRUE(Commands().empty());
}

// A working chip that frees one FIFO entry per millisecond, for longer
// than the wait limit: the reservation waits as long as it drains, and
// gives up only ChipWaitLimit sleeps after the chip last moved.
struct SlowChipCase {
    const char* what;
    uint32_t mode;
    uint32_t drainingSleeps;  // the chip frees one entry per sleep this long, then stops
    bool reserved;
};

// Adds the case parameter to the ChipFifo fixture, whose sleep counter and hook the test relies
// on.
class SlowChip : public ChipFifo, public ::testing::WithParamInterface<SlowChipCase> {};

TEST_P(SlowChip, WaitsGiveUpOnlyWhenTheChipStopsMoving) {
    const SlowChipCase& c = GetParam();
    // At one entry a sleep, this many entries take longer than ChipWaitLimit sleeps. A limit on
    // the total wait would give up too early; a limit counted from the last movement does not.
    const uint32_t n = ChipWaitLimit + 10;
    gc->Hw.ModeWordCopy = ModeWordWaitFifo | c.mode;
    *record->FifoLevelEstimate = ChipFifoLimit;
    uint32_t fifo = ChipFifoLimit;
    platform::SetChipStatus(fifo);
    onSleep = [&] {
        // Sleeps are counted from 1, so exactly drainingSleeps entries are freed before the chip
        // stops.
        if (static_cast<uint32_t>(sleeps) > c.drainingSleeps) return;
        platform::SetChipStatus(--fifo);
    };
    EXPECT_EQ(ReserveFifo(gc, n), c.reserved);
    if (c.reserved) {
        // The wait ends on the first sleep that leaves enough room. The estimate is then
        // ChipFifoLimit - n + n, which is full again.
        EXPECT_EQ(fifo, ChipFifoLimit - n);
        EXPECT_EQ(*record->FifoLevelEstimate, ChipFifoLimit);
    } else {
        // With 200 draining sleeps, the wait must last 200 + ChipWaitLimit sleeps and at most two
        // more.
        EXPECT_GE(static_cast<uint32_t>(sleeps), c.drainingSleeps + ChipWaitLimit);
        EXPECT_LE(static_cast<uint32_t>(sleeps), c.drainingSleeps + ChipWaitLimit + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(ChipFifo, SlowChip,
                         ::testing::Values(SlowChipCase{"direct", 0, ChipWaitLimit + 10, true},
                                           SlowChipCase{"shadow", ModeWordShadowStatus, ChipWaitLimit + 10, true},
                                           SlowChipCase{"direct, stops", 0, 200, false},
                                           SlowChipCase{"shadow, stops", ModeWordShadowStatus, 200, false}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so "direct,
                             // stops" becomes direct__stops.
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Adds an identity projection, a depth range of 0 to 1 and enabled fog to the chip fixture, and
// marks the table as the one thing to send. A test changes the projection or the fog mode,
// flushes, and reads the 64 entries back with SentTable.
class FogTable : public ChipFifo {
protected:
    void SetUp() override {
        ChipFifo::SetUp();
        entry = static_cast<MatrixStackEntry*>(calloc(1, sizeof(MatrixStackEntry)));
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
        for (int i = 0; i < 4; ++i) entry->Matrix.M[5 * i] = entry->InverseTransposed.M[5 * i] = 1.0f;
        gc->MatrixStacks.ProjectionTop = entry;
        WindowTransform& w = gc->Attrib.Viewport.WindowXform;
        w.ZScale = w.ZCentre = 0.5f;
        // The low 24 bits have a recognisable pattern, because writing the exponent into the same
        // register must leave them as they are.
        gc->Hw.DrawRegs[DrawSlot(RegFog)] = FogOn | 0x00ff8040;
        gc->Hw.HwDirty0 = Dirty0FogTable;
    }
    void TearDown() override {
        free(entry);
        ChipFifo::TearDown();
    }
    // The fog group of the stream: the 64 entries.
    std::vector<uint8_t> SentTable() {
        const std::vector<uint32_t> words = Commands();
        std::vector<uint8_t> table;
        // The table is found by its sync word followed by its header, with 16 data words after
        // them. Each word unpacks low byte first into four entries. If the group was not sent the
        // result is empty, so tests check the size before they index it.
        for (size_t i = 0; i + 17 < words.size(); ++i)
            if (words[i] == PipelineSyncCommand && words[i + 1] == FogTableRegsHeader) {
                for (size_t k = 0; k < 16; ++k)
                    for (int b = 0; b < 4; ++b) table.push_back(static_cast<uint8_t>(words[i + 2 + k] >> (8 * b)));
                break;
            }
        return table;
    }
    // Window depth is the eye distance d: z_clip = -2 z_eye - 1.
    void DepthIsDistance() {
        // At distance d, z_eye is -d, so z_clip is 2d - 1, and the window transform makes it 0.5 x
        // (2d - 1) + 0.5 = d. The inverse values say the same backwards: z_eye = -0.5 z_clip -
        // 0.5.
        entry->Matrix.M[10] = -2.0f;
        entry->Matrix.M[14] = -1.0f;
        entry->InverseTransposed.M[10] = -0.5f;
        entry->InverseTransposed.M[14] = -0.5f;
    }
    MatrixStackEntry* entry = nullptr;
};

TEST_F(FogTable, LinearFogFromAStartAtHalfDepthUsesExponentOne) {
    DepthIsDistance();
    FogAttribs& fog = gc->Attrib.Fog;
    fog.FogMode = GL_LINEAR;
    fog.FogStart = 0.5f;
    fog.FogEnd = 1.0f;
    // The reciprocal is a field of its own and has to agree with start and end: 1 / (1.0 - 0.5) =
    // 2.
    fog.FogEndMinusStartRecip = 2.0f;
    ASSERT_TRUE(FlushHwState(gc));
    const std::vector<uint8_t> table = SentTable();
    ASSERT_EQ(table.size(), 64u);
    // Entry i at window depth and distance 0.5 + i x 0.5 / 63.
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[32], 125);  // 255 x (1 - 32 / 63) = 125.48
    EXPECT_EQ(table[63], 0);
    // Exponent 1 makes the table begin at depth 1 - 2^-1 = 0.5, exactly where the fog starts, so
    // no entry is spent on clear depths.
    EXPECT_EQ(gc->Hw.DrawRegs[DrawSlot(RegFog)], FogOn | 0x00ff8040 | 1u << 24);
    EXPECT_EQ(gc->Hw.HwDirty0 & Dirty0FogTable, 0);
    // The exponent went out with register 0x30 in the same flush.
    const std::vector<uint32_t> words = Commands();
    bool sentFogReg = false;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == 0x96010030 && words[i + 1] == (FogOn | 0x00ff8040 | 1u << 24)) sentFogReg = true;
    EXPECT_TRUE(sentFogReg);
}

TEST_F(FogTable, ExponentialModesSampleFromMinusOne) {
    struct Case {
        uint32_t mode;
        uint8_t first, middle;
    };
    // Identity projection: the eye lies at window depth 0.5, the distance
    // of normalised depth z is |z| and grows again in front of the eye, so
    // the entries cover every depth: window depth i / 63, d = |2 i / 63 - 1|;
    // entry 0 at d = 1, entry 32 at d = 1 / 63.
    const Case cases[] = {
        {GL_EXP, 94, 251},    // 255/e = 93.8; 255 x e^-(1 / 63) = 250.98
        {GL_EXP2, 94, 255},   // 255 x e^-(1 / 63^2) = 254.94
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        gc->Attrib.Fog.FogMode = c.mode;
        gc->Attrib.Fog.FogDensity = 1.0f;
        // Leaves an old exponent of 5 in the register. Both modes need entries from depth 0 on, so
        // the flush has to clear the field and not merely add to it.
        gc->Hw.DrawRegs[DrawSlot(RegFog)] |= 5u << 24;
        gc->Hw.HwDirty0 = Dirty0FogTable;
        platform::ClearChipLogs();
        ASSERT_TRUE(FlushHwState(gc));
        const std::vector<uint8_t> table = SentTable();
        ASSERT_EQ(table.size(), 64u);
        EXPECT_EQ(table[0], c.first);
        EXPECT_EQ(table[32], c.middle);
        EXPECT_EQ(gc->Hw.DrawRegs[DrawSlot(RegFog)] & FogTableExponentMask, 0u);
    }
}

TEST_F(FogTable, EveryExponentSamplesTheDepthsTheChipReadsTheEntriesAt) {
    DepthIsDistance();
    FogAttribs& fog = gc->Attrib.Fog;
    fog.FogMode = GL_LINEAR;
    // The end lies past depth 1, so the last entry is not zero and an error in the spacing shows
    // at the far end too.
    fog.FogEnd = 2.0f;
    for (uint32_t k = 0; k <= 7; ++k) {
        SCOPED_TRACE(k);
        // A start between 1 - 2^-k and 1 - 2^-(k + 1): the deepest first
        // entry that is not past it.
        const double span = std::ldexp(1.0, -static_cast<int>(k));
        // For k = 1 the span is 0.5 and the start 0.625, between 0.5 and 0.75. Exponent 2 would
        // begin at 0.75, past the start, so 1 is the largest that fits.
        fog.FogStart = static_cast<float>(1.0 - 0.75 * span);
        fog.FogEndMinusStartRecip = 1.0f / (fog.FogEnd - fog.FogStart);
        gc->Hw.HwDirty0 = Dirty0FogTable;
        platform::ClearChipLogs();
        ASSERT_TRUE(FlushHwState(gc));
        EXPECT_EQ(gc->Hw.DrawRegs[DrawSlot(RegFog)] & FogTableExponentMask, k << 24);
        const std::vector<uint8_t> table = SentTable();
        ASSERT_EQ(table.size(), 64u);
        for (int i = 0; i < 64; ++i) {
            // The 64 entries divide the span evenly, and entry 63 lies at depth 1. Entries nearer
            // than the start get a factor above 1, which the clamp brings back to no fog, 255.
            const double d = 1.0 - span + span * i / 63.0;
            const double f = std::clamp((fog.FogEnd - d) / (fog.FogEnd - fog.FogStart), 0.0, 1.0);
            // Rounding to a whole byte can be off by 0.5; the rest allows for single-precision
            // arithmetic.
            EXPECT_NEAR(table[i], 255.0 * f, 0.6) << "entry " << i;
        }
    }
}

TEST_F(FogTable, PerVertexFogSendsTheTableUnchanged) {
    gc->Attrib.Fog.FogMode = GL_EXP;
    gc->Attrib.Fog.FogDensity = 1.0f;
    gc->Hw.DrawRegs[DrawSlot(RegFog)] |= FogPerVertex;
    // Entries 0 to 3 are in FogTableRegs[1], lowest byte first, so they read 1, 2, 3, 4. The
    // GL_EXP settings above would have made entry 0 equal to 94, so a 1 shows that the table was
    // not computed again.
    gc->Hw.FogTableRegs[1] = 0x04030201;
    ASSERT_TRUE(FlushHwState(gc));
    const std::vector<uint8_t> table = SentTable();
    ASSERT_EQ(table.size(), 64u);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[3], 4);
    EXPECT_EQ(table[4], 0);
}

}  // namespace
