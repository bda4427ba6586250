// Chip texture objects: the chip texel format a level gets, the size and
// replicas of its chip copy, the constructor's defaults, level
// re-specification against residency, and colour-table descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/hw_texture_deps.h"
#include "chip/hw_textures.h"
#include "chip/texture_memory.h"
#include "context/context_state.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "tests/chip_context_harness.h"
#include "texture/color_tables.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_span.h"
#include "texture/texture_object.h"

namespace {

class HwTextures : public ::testing::Test, protected ChipContextHarness {
public:
    void TearDown() override {
        if (gc) EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        TlsSetValue(slot, nullptr);
        CloseHarness();  // every object, level and chip copy freed
    }
    void Open(int colorBits = 16, int redBits = 5) {
        OpenHarness();
        PixelModeRecord visual = RgbaDoubleVisual();
        visual.ColorBits = colorBits;
        visual.RedBits = redBits;
        gc = CreateGLContext(&services, &visual);
        ASSERT_NE(gc, nullptr);
        TlsSetValue(slot, gc);
        ResetContextState(gc);
        InstallFramebufferSpanProcs(gc);
        PickPixelProcs(gc);
        InstallHwTextureProcs(gc);
        gc->Procs.ValidateProc = [](GLContext* g) { g->DirtyBits = 0; };
        gc->BeginMode = 0;
    }
    TextureObject* Bound2D() { return gc->TextureBindings.BoundTextures[TextureTarget2D]; }
    GLenum Error() {
        const GLenum e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }

    GLContext* gc = nullptr;
};

// The chip copy's size and the replicas of small levels, worked out from
// the tile rules: a tile is 2,048 bytes, T = min(1024 / b, 64) texels wide
// and 2048 / (b / 8 x T) rows high; sizes are raised to 8 x 8 texels.
TEST(HwChipCopy, SizeAndReplicasFollowTheTileRules) {
    struct Case {
        int32_t width, height;
        uint32_t bits;
        uint32_t size;
        int repeatX, repeatY, fold;
    } cases[] = {
        {2, 2, 32, 64, 2, 2, 0},      // one 4 x 4 tile, four replicas
        {1, 1, 32, 64, 4, 4, 0},
        {4, 4, 16, 32, 1, 1, 0},
        {4, 1, 8, 16, 1, 4, 0},
        {16, 2, 16, 256, 1, 4, 1},    // T 64, R 16: 16 x 8 x 2 bytes
        {128, 4, 32, 7168, 1, 2, 1},  // T 32, R 16, q 3: ((128 - 96) x 8 + 3 x 16 x 32) x 4
        {64, 64, 8, 4096, 1, 1, 0},
        {8, 8, 32, 256, 1, 1, 0},     // H8 8 < R 16, q 0
        {2, 16, 16, 256, 4, 1, 0},    // H8 16 = R: plain 8 x 16 x 2
        {64, 8, 16, 1024, 1, 1, 0},
        {128, 8, 16, 3072, 1, 1, 0},  // q 1: ((128 - 64) x 8 + 16 x 64) x 2
        {32, 32, 32, 4096, 1, 1, 0},
        {8, 4, 8, 64, 1, 2, 1},       // T 64, R 32
        {2048, 1, 32, 130048, 1, 8, 1},  // q 63: ((2048 - 2016) x 8 + 63 x 16 x 32) x 4
        {1, 2048, 32, 65536, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.bits));
        const HwChipCopyShape shape = ComputeHwChipCopyShape(c.width, c.height, c.bits);
        EXPECT_EQ(shape.Size, c.size);
        EXPECT_EQ(shape.RepeatX, c.repeatX);
        EXPECT_EQ(shape.RepeatY, c.repeatY);
        EXPECT_EQ(shape.FoldRows, c.fold);
    }
}

// The chip format of every storage class and request, on 16- and 32-bit
// frame buffers (16-bit: 16 colour bits, 5 of them red).
TEST_F(HwTextures, TexelFormatFollowsTheStorageClassTheRequestAndTheFrameBuffer) {
    Open();
    struct Case {
        GLenum storage, requested;
        int32_t record16, code16;  // on the 5:6:5 frame buffer
        int32_t record32, code32;  // on an 8:8:8 one
    } cases[] = {
        {GL_ALPHA8, GL_ALPHA4, 13, 5, 13, 5},
        {GL_ALPHA8, GL_ALPHA, 12, 3, 12, 3},
        {GL_LUMINANCE8, GL_LUMINANCE4, 1, 5, 1, 5},
        {GL_LUMINANCE8, GL_LUMINANCE12, 0, 3, 0, 3},
        {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE4_ALPHA4, 3, 5, 3, 5},
        {GL_LUMINANCE8_ALPHA8, 2, 2, 3, 2, 3},
        {GL_INTENSITY8, GL_INTENSITY4, 15, 5, 15, 5},
        {GL_INTENSITY8, GL_INTENSITY, 14, 3, 14, 3},
        {GL_RGB8, GL_RGB, 7, 6, 4, 3},
        {GL_RGB8, 3, 7, 6, 4, 3},
        {GL_RGB8, GL_RGB5, 7, 6, 7, 6},
        {GL_RGB8, GL_R3_G3_B2, 5, 5, 5, 5},
        {GL_RGB8, GL_RGB4, 5, 5, 5, 5},
        {GL_RGB8, GL_RGB5_A1, 6, 4, 6, 4},
        {GL_RGB8, GL_RGB_QARN, 8, 0, 8, 0},
        {GL_RGB8, GL_RGB_QARN_ALT, 8, 0, 8, 0},
        {GL_RGB8, GL_RGB8, 4, 3, 4, 3},
        {GL_RGB8, GL_RGB12, 4, 3, 4, 3},
        {GL_RGBA8, GL_RGBA2, 10, 5, 10, 5},
        {GL_RGBA8, GL_RGBA4, 10, 5, 10, 5},
        {GL_RGBA8, GL_RGB5_A1, 11, 4, 11, 4},
        {GL_RGBA8, GL_RGBA, 10, 5, 9, 3},
        {GL_RGBA8, 4, 10, 5, 9, 3},
        {GL_RGBA8, GL_RGBA8, 9, 3, 9, 3},
        {GL_RGBA8, GL_RGB10_A2, 9, 3, 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.storage) + " " + std::to_string(c.requested));
        for (int bits : {16, 32}) {
            gc->Visual.ColorBits = bits;
            gc->Visual.RedBits = bits == 16 ? 5 : 8;
            uint32_t code = 99;
            const int32_t record = ChooseHwTexelRecord(gc, c.storage, c.requested, &code);
            EXPECT_EQ(record, bits == 16 ? c.record16 : c.record32) << bits;
            EXPECT_EQ(code, static_cast<uint32_t>(bits == 16 ? c.code16 : c.code32)) << bits;
        }
    }
    // 16 colour bits with 4 red ones are not the 16-bit frame buffer.
    gc->Visual.ColorBits = 16;
    gc->Visual.RedBits = 4;
    uint32_t code = 0;
    EXPECT_EQ(ChooseHwTexelRecord(gc, GL_RGB8, GL_RGB, &code), 4);
    // Colour indexes: the 8-bit record, the palette giving the code; 16-bit
    // indexes have no chip format.
    code = 77;
    EXPECT_EQ(ChooseHwTexelRecord(gc, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX4_EXT, &code), 16);
    EXPECT_EQ(code, 77u);
    EXPECT_EQ(ChooseHwTexelRecord(gc, GL_COLOR_INDEX16_EXT, GL_COLOR_INDEX12_EXT, &code), -1);
    EXPECT_EQ(ChooseHwTexelFormat(gc, GL_COLOR_INDEX16_EXT, GL_COLOR_INDEX16_EXT, &code), nullptr);
}

TEST_F(HwTextures, TheConstructorGivesChipProceduresAndGLDefaults) {
    Open();
    EXPECT_EQ(gc->TextureBindings.TextureCreateProc, CreateHwTexture);
    EXPECT_EQ(gc->TextureBindings.TextureMemory->ChooseFormat, ChooseHwTexelFormat);
    const bool agp = gc->Hw.AgpTextures == 0x20000000;
    for (int32_t target = 0; target < int32_t{TextureTargetCount}; ++target) {
        SCOPED_TRACE(target);
        TextureObject* t = CreateHwTexture(gc, 9, target);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->RefCount, 1);
        EXPECT_EQ(t->ImageState, 0u);
        EXPECT_EQ(t->Owner, gc);
        EXPECT_EQ(t->Name, 9u);
        EXPECT_EQ(t->TargetIndex, target);
        EXPECT_EQ(t->Priority, 1.0f);
        EXPECT_EQ(t->WrapS, static_cast<uint32_t>(GL_REPEAT));
        EXPECT_EQ(t->WrapT, static_cast<uint32_t>(GL_REPEAT));
        EXPECT_EQ(t->MinFilter, static_cast<uint32_t>(GL_NEAREST_MIPMAP_LINEAR));
        EXPECT_EQ(t->MagFilter, static_cast<uint32_t>(GL_LINEAR));
        EXPECT_EQ(t->ColorTable.InternalFormat, static_cast<uint32_t>(GL_RGBA));
        EXPECT_EQ(t->ColorTable.StoreEntries, SetTexturePalette);
        EXPECT_EQ(t->UploadImage, agp ? UploadTextureAgp : UploadTexture);
        EXPECT_EQ(t->UploadPalette, agp ? UploadPaletteAgp : UploadPalette);
        EXPECT_EQ(t->StoreImage, StoreTexImageHw);
        EXPECT_EQ(t->StoreSubImage, StoreTexSubImageHw);
        EXPECT_EQ(t->CopyImage, CopyTexImageHw);
        EXPECT_EQ(t->FreeLevel, FreeMipLevelHw);
        EXPECT_EQ(t->Destroy, DestroyHwTexture);
        const TextureAllocLevelProc alloc[5] = {AllocMipLevelHw, AllocMipLevelHw, DescribeMipLevel, DescribeMipLevel,
                                                nullptr};
        EXPECT_EQ(t->AllocLevel, alloc[target]);
        EXPECT_EQ(t->Dimension, target == 4 ? 0 : target % 2 == 0 ? 1 : 2);
        for (int32_t l = 0; l < gc->Constants.MaxTextureLevels; ++l) EXPECT_EQ(t->Levels[l]->RequestedFormat, 1u);
        t->Destroy(gc, t);
    }
}

// Re-specifying a level of a resident texture gives its whole image up; a
// level that had no image, and a sub-image, do not.
TEST_F(HwTextures, RespecifyingALevelOfAResidentTextureEvictsIt) {
    Open();
    glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* t = Bound2D();
    for (int32_t l = 0; l <= 3; ++l)
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, 8 >> l, 8 >> l, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), 0u);
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    // Resident as an upload leaves it.
    uint8_t block[64];
    t->Chip.VramImage = block;
    t->ImageState = TextureImageResident;
    ASSERT_EQ(AddResidentTexture(gc, m, t), 0);
    std::vector<uint8_t> texels(4 * 4 * 4, 0x55);
    glTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(t->ImageState, TextureImageUpload);
    EXPECT_EQ(t->Chip.VramImage, block);
    glTexImage2D(GL_TEXTURE_2D, 4, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // was empty
    EXPECT_EQ(t->Chip.VramImage, block);
    t->ImageState = TextureImageResident;
    // The heap call sees no block of its own: a foreign address is ignored.
    glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(t->Chip.VramImage, nullptr);
    EXPECT_EQ(t->ImageState, TextureImageUpload);
    EXPECT_EQ(m->ResidentCount, 0u);
    EXPECT_EQ(m->OldestSlot, -1);
}

// Each level's chip format comes from its own request: a level specified
// before level 0 is stored in the format the chain is drawn in.
TEST_F(HwTextures, ALevelSpecifiedBeforeLevelZeroGetsItsOwnRequestsFormat) {
    Open(32, 8);
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(Bound2D()->Levels[0]->Chip.ChipFormatCode, 5u);
    EXPECT_EQ(Bound2D()->Levels[1]->Chip.ChipFormatCode, 5u);  // ARGB 4444, not level 0's empty request
}

// Colour tables: base format, sizes and the chip palette's converter and
// layout code by the group of the requested format.
TEST(HwColorTables, DescriptionFollowsTheRequestedFormatsGroup) {
    struct Case {
        GLenum requested;
        GLenum base;
        int components;
        int red, green, blue, alpha, luminance, intensity;
        HwTexelConverter converter;
        uint32_t code;
    } cases[] = {
        {GL_ALPHA, GL_ALPHA, 1, 0, 0, 0, 8, 0, 0, ConvertAlphaTo4444, 7},
        {GL_ALPHA12, GL_ALPHA, 1, 0, 0, 0, 8, 0, 0, ConvertAlphaTo4444, 7},
        {GL_LUMINANCE, GL_LUMINANCE, 1, 0, 0, 0, 0, 8, 0, ConvertLuminanceTo1555, 2},
        {GL_LUMINANCE16, GL_LUMINANCE, 1, 0, 0, 0, 0, 8, 0, ConvertLuminanceTo1555, 2},
        {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2, 0, 0, 0, 8, 8, 0, ConvertLuminanceAlphaTo4444, 7},
        {GL_LUMINANCE12_ALPHA4, GL_LUMINANCE_ALPHA, 2, 0, 0, 0, 8, 8, 0, ConvertLuminanceAlphaTo4444, 7},
        {GL_INTENSITY, GL_INTENSITY, 1, 0, 0, 0, 0, 0, 8, ConvertIntensityTo4444, 7},
        {GL_INTENSITY8, GL_INTENSITY, 1, 0, 0, 0, 0, 0, 8, ConvertIntensityTo4444, 7},
        {GL_RGB, GL_RGB, 3, 8, 8, 8, 0, 0, 0, ConvertRgbTo565, 1},
        {GL_R3_G3_B2, GL_RGB, 3, 8, 8, 8, 0, 0, 0, ConvertRgbTo565, 1},
        {GL_RGB16, GL_RGB, 3, 8, 8, 8, 0, 0, 0, ConvertRgbTo565, 1},
        {GL_RGBA, GL_RGBA, 4, 8, 8, 8, 8, 0, 0, ConvertRgbaTo4444, 7},
        {GL_RGBA2, GL_RGBA, 4, 8, 8, 8, 8, 0, 0, ConvertRgbaTo4444, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ColorTable table{};
        DescribeColorTable(&table, GL_TEXTURE_2D, c.requested, 16);
        EXPECT_EQ(table.Target, static_cast<uint32_t>(GL_TEXTURE_2D));
        EXPECT_EQ(table.InternalFormat, c.requested);
        EXPECT_EQ(table.Width, 16);
        EXPECT_EQ(table.EntryType, static_cast<uint32_t>(GL_UNSIGNED_BYTE));
        EXPECT_EQ(table.BaseFormat, c.base);
        EXPECT_EQ(table.Components, c.components);
        const int sizes[6] = {table.RedBits, table.GreenBits, table.BlueBits,
                              table.AlphaBits, table.LuminanceBits, table.IntensityBits};
        const int want[6] = {c.red, c.green, c.blue, c.alpha, c.luminance, c.intensity};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(sizes[i], want[i]) << i;
        EXPECT_EQ(table.EntryConverter, reinterpret_cast<void*>(c.converter));
        EXPECT_EQ(table.ChipPaletteCode, c.code);
    }
    // A format outside the groups changes only target, format and width.
    ColorTable table{};
    table.BaseFormat = GL_RGB;
    table.ChipPaletteCode = 1;
    DescribeColorTable(&table, GL_TEXTURE_1D, GL_COLOR_INDEX8_EXT, 4);
    EXPECT_EQ(table.BaseFormat, static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(table.ChipPaletteCode, 1u);
    EXPECT_EQ(table.Width, 4);
}

}  // namespace
