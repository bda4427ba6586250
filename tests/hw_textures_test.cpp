// Chip texture objects: the chip texel format a level gets, the size and
// replicas of its chip copy, the constructor's defaults, level
// images given again under residency, and colour-table descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/display_driver.h"
#include "chip/helvar_regs.h"
#include "chip/hw_picker_targets.h"
#include "chip/hw_texel_formats.h"
#include "chip/hw_validate.h"
#include "chip/qarn_block.h"
#include "chip/hw_textures.h"
#include "chip/texture_memory.h"
#include "context/context_state.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "platform/helvar/helvar_model.h"
#include "tests/chip_context_harness.h"
#include "texture/color_tables.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_span.h"
#include "texture/texture_object.h"
#include "texture/texture_sample.h"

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
        // The pixel paths convert through the front buffer's channel units.
        ColorBuffer& front = gc->FrontBuffer;
        gc->BufferControl.FrontColorBuffer = &front;
        front.Base.BufferBits = colorBits;
        front.RedScale = front.GreenScale = front.BlueScale = front.AlphaScale = 255.0f;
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

    MipLevel* Level(int32_t level) { return Bound2D()->Levels[level]; }

    GLContext* gc = nullptr;
};

// Byte offset of texel (x, y) of a 32-bit chip copy whose stored width is 8
// or 16 (one tile column): y bit 3 << 10, x bits 2-4 << 7, y bits 0-2 << 4,
// x bits 0-1 << 2, and 2,048 bytes per tile row of 16 rows.
uint32_t Tiled32(uint32_t x, uint32_t y) {
    return (y >> 4) * 2048 + ((y >> 3) & 1) * 1024 + ((x >> 2) & 7) * 128 + (y & 7) * 16 + (x & 3) * 4;
}

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// An RGBA texel as the chip's ARGB 8888 word.
uint32_t Argb(const uint8_t* rgba) {
    return static_cast<uint32_t>(rgba[3]) << 24 | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
}

// Distinct RGBA bytes for every texel.
std::vector<uint8_t> Texels(int32_t width, int32_t height, uint8_t seed) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(seed + 7 * i);
    return texels;
}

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

// A 2 x 2 32-bit level fills its 4 x 4 tile with four replicas, at (0,0),
// (0,2), (2,0) and (2,2); the copy is 64 bytes in a block of 72.
TEST_F(HwTextures, ASmallLevelIsStoredAsReplicasFillingItsTile) {
    Open(32, 8);
    glBindTexture(GL_TEXTURE_2D, 1);
    const std::vector<uint8_t> texels = Texels(2, 2, 0x11);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(Error(), 0u);
    const MipLevelChip& chip = Level(0)->Chip;
    EXPECT_EQ(chip.ChipFormatCode, 3u);
    EXPECT_EQ(chip.ChipBitsPerTexel, 32u);
    ASSERT_NE(chip.ChipImage, nullptr);
    EXPECT_EQ(chip.ChipImageSize, 64u);
    EXPECT_EQ(GlobalSize(chip.ChipImage), 72u);
    EXPECT_EQ(chip.RepeatX, 2);
    EXPECT_EQ(chip.RepeatY, 2);
    EXPECT_EQ(chip.ReplicaX, 0);
    EXPECT_EQ(chip.ReplicaY, 0);
    EXPECT_EQ(Bound2D()->ImageState, TextureImageUpload);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(Word(chip.ChipImage + Tiled32(x, y)), Argb(&texels[((y % 2) * 2 + x % 2) * 4])) << x << "," << y;
}

// A sub-image goes into the chip copy where a whole store would put it; a
// level specified without pixels, or re-specified at another size, has no
// matching copy and gets one made whole from its storage.
TEST_F(HwTextures, ASubImageUpdatesTheChipCopyOrBuildsAMissingOne) {
    Open(32, 8);
    glBindTexture(GL_TEXTURE_2D, 1);
    const std::vector<uint8_t> before = Texels(8, 8, 0x20), patch = Texels(2, 3, 0x90);
    struct Case {
        const char* name;
        bool pixels;        // level 0 first stored with texels
        int32_t firstSize;  // and at that size
    } cases[] = {{"stored", true, 8}, {"without pixels", false, 8}, {"re-specified", true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.firstSize, c.firstSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     c.pixels ? before.data() : nullptr);
        if (c.firstSize != 8) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (!c.pixels || c.firstSize != 8)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, before.data());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 5, 4, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, patch.data());
        ASSERT_EQ(Error(), 0u);
        const MipLevelChip& chip = Level(0)->Chip;
        ASSERT_NE(chip.ChipImage, nullptr);
        ASSERT_EQ(chip.ChipImageSize, 256u);  // 8 x 8 x 4, under one tile's 16 rows
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool patched = x >= 5 && x < 7 && y >= 4 && y < 7;
                const uint8_t* texel = patched ? &patch[((y - 4) * 2 + x - 5) * 4] : &before[(y * 8 + x) * 4];
                ASSERT_EQ(Word(chip.ChipImage + Tiled32(x, y)), Argb(texel)) << x << "," << y;
            }
    }
}

// The upload of the texture used for rendering puts the chip copy byte for
// byte into video memory, where the chip's address register will point.
TEST_F(HwTextures, TheRenderingTexturesUploadCopiesItsChipImageIntoVideoMemory) {
    Open(32, 8);
    gc->Hw.VxdHandle = OpenChipVxd();  // the chip's addresses of AGP memory
    glBindTexture(GL_TEXTURE_2D, 1);
    const std::vector<uint8_t> texels = Texels(16, 8, 0x33);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    TextureObject* t = Bound2D();
    t->MinFilter = t->MagFilter = GL_NEAREST;
    gc->TextureBindings.RenderTexture = t;
    PickTextureProcs(gc);
    ASSERT_EQ(t->ImageState, TextureImageResident);
    const uint8_t* block = static_cast<const uint8_t*>(t->Chip.VramImage);
    ASSERT_NE(block, nullptr);
    const bool agp = gc->Hw.AgpTextures == 0x20000000;
    const uint8_t* heap = agp ? platform::ChipAgpMemory() : platform::ChipApertureBase();
    EXPECT_GE(block, heap);
    EXPECT_LT(block, heap + 0x1000000);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(Word(block + Tiled32(x, y)), Argb(&texels[(y * 16 + x) * 4])) << x << "," << y;
    HwTextureView view{};
    ASSERT_EQ(DescribeHwTexture(gc, t, &view), 1);
    EXPECT_EQ(view.VramAddress, block);
    EXPECT_EQ(view.ChipFormatCode, 3u);
}

// A palette upload that finds no room evicts the oldest image, here its own
// texture's: the validation, which looks at residency after both uploads,
// then draws the texture in software rather than from freed memory.
TEST_F(HwTextures, APaletteUploadThatEvictsItsOwnImageSendsTheTextureToSoftware) {
    Open();
    gc->Hw.VxdHandle = OpenChipVxd();
    const int heap = gc->Hw.AgpTextures == 0x20000000 ? 1 : 0;
    glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* t = Bound2D();
    std::vector<GLubyte> indexes(32 * 32, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 32, 32, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes.data());
    std::vector<GLubyte> palette(256 * 3, 0xFF);  // the chip's whole palette
    glColorTableEXT(GL_TEXTURE_2D, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, palette.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ASSERT_EQ(Error(), 0u);
    ASSERT_EQ(CheckTextureForHardware(gc, t), 1);
    gc->TextureBindings.RenderTexture = t;
    gc->TextureBindings.Texturing = 1;
    // Room for the image's block alone.
    platform::SetVideoMemoryBudget(heap, platform::VideoMemoryInUse(heap) + HelvarBlockAlign);
    const uint32_t address = gc->Hw.TextureRegs[TextureSlot(RegTextureAddress)];
    HwValidateTexture(gc);
    EXPECT_EQ(t->PaletteState, TextureImageResident);
    EXPECT_EQ(t->Chip.VramImage, nullptr);
    EXPECT_NE(gc->Hw.HwFallbackGroups & HwGroupTexture, 0u);
    EXPECT_EQ(gc->Hw.TextureRegs[TextureSlot(RegTextureAddress)], address);

    // With room for both the next validation draws it on the chip.
    platform::RestoreVideoMemory();
    HwValidateTexture(gc);
    EXPECT_EQ(t->ImageState, TextureImageResident);
    EXPECT_EQ(gc->Hw.HwFallbackGroups & HwGroupTexture, 0u);
}

// The chip palette: min(width, 256) entries converted in order, zeros past
// the table, the palette marked for loading.
TEST_F(HwTextures, ThePaletteConvertsTheTablesEntriesAndZeroFillsTheRest) {
    Open();
    glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* t = Bound2D();
    gc->Hw.HwDirty0 = 0;
    gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)] = 0;
    const GLubyte luminance[4] = {0x00, 0x7F, 0xFF, 0x10};
    glColorTableEXT(GL_TEXTURE_2D, GL_LUMINANCE, 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance);
    ASSERT_EQ(Error(), 0u);
    ASSERT_NE(t->Chip.PaletteCopy, nullptr);
    EXPECT_EQ(GlobalSize(t->Chip.PaletteCopy), 512u);
    EXPECT_EQ(t->ColorTable.ChipPaletteCode, 2u);
    EXPECT_EQ(t->PaletteState, TextureImageUpload);
    EXPECT_EQ(gc->Hw.HwDirty0 & Dirty0TexturePalette, Dirty0TexturePalette);
    EXPECT_EQ(gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)], 0x80000000u);
    // 1555 with alpha set and the top five bits of L in each colour.
    const uint16_t want[4] = {0x8000, 0xBDEF, 0xFFFF, 0x8842};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->Chip.PaletteCopy[i], want[i]) << i;
    for (int i = 4; i < 256; ++i) ASSERT_EQ(t->Chip.PaletteCopy[i], 0) << i;

    // A table of 512 entries: the chip takes the first 256.
    std::vector<GLubyte> wide(512 * 3);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<GLubyte>(i / 3 < 256 ? 0xFF : 0x00);
    glColorTableEXT(GL_TEXTURE_2D, GL_RGB, 512, GL_RGB, GL_UNSIGNED_BYTE, wide.data());
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(t->ColorTable.ChipPaletteCode, 1u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t->Chip.PaletteCopy[i], 0xFFFF) << i;  // 565 white
}

// The chip palette of an object is made from its own table, which the entry
// has just loaded, even while the shared palette is the one drawn with.
TEST_F(HwTextures, APaletteIsMadeFromTheObjectsOwnTableWhileTheSharedOneIsInUse) {
    Open();
    glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* t = Bound2D();
    const GLubyte own[2][3] = {{0xFF, 0, 0}, {0, 0xFF, 0}};
    const GLubyte shared[2][3] = {{0, 0, 0xFF}, {0, 0, 0xFF}};
    glColorTableEXT(GL_TEXTURE_2D, GL_RGB, 2, GL_RGB, GL_UNSIGNED_BYTE, own);
    glColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGB, 2, GL_RGB, GL_UNSIGNED_BYTE, shared);
    const GLubyte indexes[4] = {0, 1, 0, 1};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indexes);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
    ASSERT_EQ(CheckTextureForHardware(gc, t), 1);  // draws through the shared palette now
    const GLubyte white[3] = {0xFF, 0xFF, 0xFF};
    glColorSubTableEXT(GL_TEXTURE_2D, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, white);
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(t->Chip.PaletteCopy[0], 0xF800);  // own red in 565
    EXPECT_EQ(t->Chip.PaletteCopy[1], 0xFFFF);
    glDisable(GL_SHARED_TEXTURE_PALETTE_EXT);
}

// Ready-made blocks for levels 0 to 2: each level takes its own stream's
// bytes (8 x 8: four blocks, then one block each).
TEST_F(HwTextures, AQarnChainTakesEachLevelsBlocksFromOneImage) {
    Open();
    glBindTexture(GL_TEXTURE_2D, 1);
    std::vector<uint8_t> blocks(48);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i + 1);
    glTexImage2D(GL_TEXTURE_2D, -2, GL_RGB_QARN, 8, 8, 0, GL_RGB_QARN, GL_UNSIGNED_BYTE, blocks.data());
    ASSERT_EQ(Error(), 0u);
    const uint32_t offsets[3] = {0, 32, 40}, sizes[3] = {32, 8, 8};
    for (int32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        const MipLevelChip& chip = Level(level)->Chip;
        ASSERT_NE(chip.QarnData, nullptr);
        EXPECT_EQ(chip.QarnDataSize, sizes[level]);
        EXPECT_EQ(std::memcmp(chip.QarnData, blocks.data() + offsets[level], sizes[level]), 0);
        EXPECT_EQ(chip.ChipFormatCode, 0u);
        EXPECT_EQ(chip.ChipStoreImage, reinterpret_cast<void*>(StoreCompressedImageFlipped));
        EXPECT_NE(chip.ChipImage, nullptr);
    }
    EXPECT_EQ(Bound2D()->ImageState, TextureImageUpload);

    // A chain longer than the levels there are is refused by the store too.
    TextureObject* t = Bound2D();
    PixelSpanInfo span{};
    span.Src.Format = GL_RGB_QARN;
    span.Src.Data = blocks.data();
    uint8_t* first = t->Levels[0]->Chip.QarnData;
    StoreQarnLevel(gc, &span, t, -gc->Constants.MaxTextureLevels);
    EXPECT_EQ(t->Levels[0]->Chip.QarnData, first);
}

// Pixels compressed into a Qarn level are read through the pixel chain, so
// any accepted type and the unpack state are honoured.
TEST_F(HwTextures, QarnCompressionReadsTheImageThroughTheUnpackState) {
    Open();
    glBindTexture(GL_TEXTURE_2D, 1);
    struct Case {
        const char* name;
        GLenum format, type;
        int components;
        float pixel[4];  // every pixel, as floats or bytes / 255
        int skipPixels;  // skipped pixels (black) start each row
        uint32_t colour;  // the decoded texel
    } cases[] = {
        {"float red", GL_RGB, GL_FLOAT, 3, {1, 0, 0, 0}, 0, 0xFF0000},
        {"bgra bytes blue", GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4, {1, 0, 0, 1}, 0, 0x0000FF},
        {"bgr bytes blue", GL_BGR_EXT, GL_UNSIGNED_BYTE, 3, {1, 0, 0, 0}, 0, 0x0000FF},
        {"rgba bytes red", GL_RGBA, GL_UNSIGNED_BYTE, 4, {1, 0, 0, 1}, 0, 0xFF0000},
        {"skipped rgb bytes green", GL_RGB, GL_UNSIGNED_BYTE, 3, {0, 1, 0, 0}, 3, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 8, h = 8, stride = w + c.skipPixels;
        std::vector<float> floats(static_cast<size_t>(stride) * h * c.components, 0.0f);
        std::vector<uint8_t> bytes(floats.size(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = c.skipPixels; x < stride; ++x)
                for (int k = 0; k < c.components; ++k) {
                    const size_t at = (static_cast<size_t>(y) * stride + x) * c.components + k;
                    floats[at] = c.pixel[k];
                    bytes[at] = static_cast<uint8_t>(c.pixel[k] * 255);
                }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
        const void* pixels = c.type == GL_FLOAT ? static_cast<const void*>(floats.data()) : bytes.data();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB_QARN, w, h, 0, c.format, c.type, pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        ASSERT_EQ(Error(), 0u);
        const MipLevelChip& chip = Level(0)->Chip;
        ASSERT_NE(chip.QarnData, nullptr);
        std::vector<uint32_t> decoded(static_cast<size_t>(w) * h);
        ASSERT_TRUE(QarnDecodeImage(chip.QarnData, chip.QarnDataSize, w, h, 0, decoded.data()));
        for (uint32_t texel : decoded) ASSERT_EQ(texel & 0xFFFFFF, c.colour);
    }
}

// A frame-buffer copy into a Qarn level compresses what was read.
TEST_F(HwTextures, AFrameBufferCopyIntoAQarnLevelCompressesTheCopiedImage) {
    Open();
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB_QARN, 8, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), 0u);
    TextureObject* t = Bound2D();
    // The read fills the level's RGB storage with yellow.
    gc->Procs.ReadFramebufferImageProc = [](GLContext*, TextureObject* texture, PixelSpanInfo*) {
        MipLevel* m = texture->Levels[0];
        for (int32_t i = 0; i < m->Width * m->Height; ++i) m->Data[3 * i] = m->Data[3 * i + 1] = 0xFF;
    };
    PixelSpanInfo span{};
    CopyTexImageHw(gc, &span, t, 0);
    const MipLevelChip& chip = Level(0)->Chip;
    ASSERT_NE(chip.QarnData, nullptr);
    EXPECT_EQ(chip.QarnDataSize, 16u);
    uint32_t decoded[32];
    ASSERT_TRUE(QarnDecodeImage(chip.QarnData, chip.QarnDataSize, 8, 4, 0, decoded));
    for (uint32_t texel : decoded) EXPECT_EQ(texel & 0xFFFFFF, 0xFFFF00u);
    EXPECT_NE(chip.ChipImage, nullptr);
    EXPECT_EQ(t->ImageState, TextureImageUpload);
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
