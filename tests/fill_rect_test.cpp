// The rectangle fills, each run once with the MMX fill forced on and once
// with it forced off ("__GL_FORCE_MMX" is read once per process, and every
// case runs in a process of its own). Guard bytes around each rectangle
// catch any byte written outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codegen/mmx_detect.h"
#include "codegen/mmx_fill.h"
#include "raster/fill_rect.h"

namespace {

constexpr uint8_t Guard = 0xA5;
constexpr size_t Margin = 24;

class FillRectTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        setenv("__GL_FORCE_MMX", GetParam() ? "1" : "0", 1);
        if ((IsMMXAvailable() != 0) != GetParam())
            GTEST_SKIP() << "the MMX decision was already taken in this process";
    }
    void TearDown() override {
        if (HasFatalFailure() || IsSkipped()) return;
        // The routine exists exactly when the MMX fill ran.
        if (GetParam()) {
            EXPECT_EQ(MMXFillPending.load(), 0);
            EXPECT_NE(MMXFillEntry.load(), nullptr);
        } else {
            EXPECT_EQ(MMXFillPending.load(), 1);
            EXPECT_EQ(MMXFillEntry.load(), nullptr);
        }
    }

    // A block with the rectangle at offset, rows of width elements of size
    // bytes plus extra, and guard bytes all around.
    struct Block {
        std::vector<uint8_t> bytes;
        uint8_t* rect;
        size_t stride;
    };
    static Block MakeBlock(size_t offset, int32_t width, int32_t height, int32_t extra, size_t size) {
        Block b;
        b.stride = size_t(width) * size + size_t(extra);
        b.bytes.assign(Margin + offset + b.stride * size_t(height) + Margin, Guard);
        // The vector's storage is 8-byte aligned, so offset sets the alignment.
        b.rect = b.bytes.data() + Margin + offset;
        return b;
    }
    // Every byte is the element's byte inside the rectangle and the guard
    // elsewhere.
    static void Check(const Block& b, int32_t width, int32_t height, size_t size, uint32_t value) {
        const uint8_t* element = reinterpret_cast<const uint8_t*>(&value);
        for (size_t i = 0; i < b.bytes.size(); ++i) {
            const ptrdiff_t at = &b.bytes[i] - b.rect;
            bool inside = false;
            size_t byte = 0;
            if (at >= 0 && size_t(at) < b.stride * size_t(height)) {
                const size_t column = size_t(at) % b.stride;
                inside = column < size_t(width) * size;
                byte = column % size;
            }
            ASSERT_EQ(b.bytes[i], inside ? element[byte] : Guard)
                << "byte " << at << " of the rectangle, " << (inside ? "inside" : "outside");
        }
    }
};

TEST_P(FillRectTest, Fill32WritesEveryWordOfTheRectangleOnly) {
    // Values whose high-word exponent is 0 or above 0x7FC take the integer
    // stores without MMX; the rest the 8-byte ones.
    const uint32_t values[] = {0x3F800000u, 0x00012345u, 0x7FF00001u, 0xFFFFFFFFu, 0};
    for (uint32_t value : values)
        for (size_t offset : {0, 4})
            for (int32_t width = 1; width <= 9; ++width)
                for (int32_t height : {1, 3})
                    for (int32_t extra : {0, 4, 12}) {
                        SCOPED_TRACE(::testing::Message() << std::hex << value << std::dec << " offset " << offset
                                                          << " width " << width << " height " << height
                                                          << " extra " << extra);
                        Block b = MakeBlock(offset, width, height, extra, 4);
                        FillRect32(nullptr, b.rect, width, height, extra, value);
                        Check(b, width, height, 4, value);
                    }
}

TEST_P(FillRectTest, Fill16WritesExactlyWidthTimesHeightPixels) {
    for (size_t offset : {0, 2, 4, 6})
        for (int32_t width = 1; width <= 9; ++width)
            for (int32_t height : {1, 2, 5})
                for (int32_t extra : {0, 2, 6, 8}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "offset " << offset << " width " << width << " height " << height << " extra "
                                 << extra);
                    Block b = MakeBlock(offset, width, height, extra, 2);
                    FillRect16(nullptr, b.rect, width, height, extra, 0xDEADC3F1u);
                    Check(b, width, height, 2, 0xC3F1);
                }
}

TEST_P(FillRectTest, Fill8TouchesNoByteOutsideTheRectangle) {
    for (size_t offset = 0; offset < 4; ++offset)
        for (int32_t width = 1; width <= 9; ++width)
            for (int32_t height : {1, 2, 4})
                for (int32_t extra : {0, 1, 3, 6}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "offset " << offset << " width " << width << " height " << height << " extra "
                                 << extra);
                    Block b = MakeBlock(offset, width, height, extra, 1);
                    FillRect8(nullptr, b.rect, width, height, extra, 0x1234565Au);
                    Check(b, width, height, 1, 0x5A);
                }
}

// Under the address sanitizer a read past the end of the block is
// reported, so a merge of the last partial word would fail here.
TEST_P(FillRectTest, Fill8EndingAtTheEndOfItsBlockReadsNothingBeyond) {
    for (size_t offset = 0; offset < 4; ++offset)
        for (int32_t width = 1; width <= 9; ++width)
            for (int32_t extra : {0, 3}) {
                const int32_t height = 3;
                const size_t bytes = offset + size_t(width + extra) * height - extra;
                std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
                std::memset(block.get(), Guard, bytes);
                FillRect8(nullptr, block.get() + offset, width, height, extra, 0x77);
                for (size_t i = 0; i < bytes; ++i) {
                    const bool inside = i >= offset && (i - offset) % size_t(width + extra) < size_t(width);
                    ASSERT_EQ(block[i], inside ? 0x77 : Guard) << "offset " << offset << " width " << width;
                }
            }
}

TEST_P(FillRectTest, EmptyRectanglesWriteNothing) {
    Block b = MakeBlock(0, 4, 4, 0, 4);
    const std::vector<uint8_t> before = b.bytes;
    FillRect32(nullptr, b.rect, 0, 4, 0, 1);
    FillRect32(nullptr, b.rect, 4, 0, 0, 1);
    FillRect16(nullptr, b.rect, 0, 4, 2, 1);
    FillRect8(nullptr, b.rect, 4, 0, 1, 1);
    EXPECT_EQ(b.bytes, before);
    // Keeps the routine check of TearDown meaningful.
    FillRect32(nullptr, b.rect, 1, 1, 0, 0x01020304);
    Check(b, 1, 1, 4, 0x01020304);
}

// The fill leaves the floating-point unit usable: an MMX fill without EMMS
// would leave the x87 registers tagged full.
TEST_P(FillRectTest, FloatingPointWorksAfterAFill) {
    Block b = MakeBlock(4, 7, 2, 4, 4);
    FillRect32(nullptr, b.rect, 7, 2, 4, 0x11223344);
    volatile long double x = 1.5L;
    volatile long double y = x * 3.0L + 0.25L;
    EXPECT_EQ(static_cast<double>(y), 4.75);
}

INSTANTIATE_TEST_SUITE_P(Mmx, FillRectTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithMMX" : "WithoutMMX";
                         });

}  // namespace
