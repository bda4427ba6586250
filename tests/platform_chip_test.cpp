// The Helvar chip model through the driver's chip interface, and the chip's
// virtual device.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip/chip_io.h"
#include "platform/control.h"
#include "platform/helvar_model.h"
#include "platform/win32.h"

namespace {

uint32_t At(uint32_t offset) { return ChipAddress(platform::ChipApertureBase(), offset); }

class ChipTest : public ::testing::Test {
   protected:
    void SetUp() override { platform::ClearChipLogs(); }
};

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
