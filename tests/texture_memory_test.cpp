// Texture memory: where an upload puts a texture's levels and palette in
// local and AGP memory, the residency order and eviction under a small heap,
// the registry, and what the chip's validation is told about residency.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip/display_driver.h"
#include "chip/helvar_regs.h"
#include "chip/hw_picker_targets.h"
#include "chip/hw_textures.h"
#include "chip/texture_memory.h"
#include "context/context_state.h"
#include "include/gl_enums.h"
#include "platform/helvar/helvar_model.h"
#include "tests/chip_context_harness.h"
#include "texture/texture_object.h"

namespace {

enum class Memory { Local, Agp };

// The pattern byte of a level's chip copy: level and position.
uint8_t Pattern(int32_t level, uint32_t i) { return static_cast<uint8_t>(0x40 + 16 * level + i % 13); }

class TextureMemory : public ::testing::Test, protected ChipContextHarness {
public:
    void TearDown() override {
        platform::RestoreVideoMemory();
        if (gc) {
            CloseChipVxd(gc->Hw.VxdHandle);
            gc->Hw.VxdHandle = nullptr;
            EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
        }
        TlsSetValue(slot, nullptr);
        CloseHarness();  // textures, levels, registry arrays freed
        platform::SetNonLocalVideoMemory(true);
    }

    void Open(Memory memory) {
        platform::SetNonLocalVideoMemory(memory == Memory::Agp);
        OpenHarness();
        PixelModeRecord visual = RgbaDoubleVisual();
        gc = CreateGLContext(&services, &visual);
        ASSERT_NE(gc, nullptr);
        TlsSetValue(slot, gc);
        ResetContextState(gc);
        ASSERT_NE(gc->TextureBindings.TextureMemory, nullptr);
        gc->Hw.VxdHandle = OpenChipVxd();
        heap = memory == Memory::Agp ? 1 : 0;
        ASSERT_EQ(gc->Hw.AgpTextures, memory == Memory::Agp ? 0x20000000u : 0x40u);
    }

    TextureMemoryManager& Manager() { return *gc->TextureBindings.TextureMemory; }

    // A 2-D texture whose levels have chip copies of the given sizes (and
    // patterned bytes), level 0 of width x height texels, halving down.
    TextureObject* MakeTexture(int32_t width, int32_t height, uint32_t bits, const std::vector<uint32_t>& sizes,
                               uint32_t minFilter) {
        TextureObject* t = CreateHwTexture(gc, ++names, TextureTarget2D);
        EXPECT_NE(t, nullptr);
        t->MinFilter = minFilter;
        t->LevelCount = static_cast<int32_t>(sizes.size());
        t->ImageState = TextureImageUpload;
        int32_t w = width, h = height;
        for (size_t i = 0; i < sizes.size(); ++i) {
            MipLevel* m = t->Levels[i];
            m->Width = m->InnerWidth = w;
            m->Height = m->InnerHeight = h;
            m->Chip.ChipBitsPerTexel = bits;
            m->Chip.ChipImageSize = sizes[i];
            m->Chip.ChipImage = static_cast<uint8_t*>(gc->Services.Calloc(gc, 1, sizes[i] + 8));
            for (uint32_t b = 0; b < sizes[i]; ++b) m->Chip.ChipImage[b] = Pattern(static_cast<int32_t>(i), b);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        made.push_back(t);
        return t;
    }
    void Destroy(TextureObject* t) {
        DestroyHwTexture(gc, t);
        for (auto& m : made)
            if (m == t) m = nullptr;
    }
    void DestroyAll() {
        for (TextureObject* t : made)
            if (t) DestroyHwTexture(gc, t);
        made.clear();
    }

    // The heap's whole range, filled so that untouched bytes show.
    uint8_t* HeapStart() {
        return heap == 1 ? platform::ChipAgpMemory() : platform::ChipApertureBase() + HelvarLocalHeapStart;
    }
    uint32_t HeapBytes() { return heap == 1 ? HelvarAgpBytes : HelvarVideoMemoryBytes - HelvarLocalHeapStart; }
    // Room for count more 2,048-byte blocks than the heap holds now.
    void LeaveRoomFor(uint32_t count) {
        platform::SetVideoMemoryBudget(heap, platform::VideoMemoryInUse(heap) + count * HelvarBlockAlign);
    }
    bool InHeap(const void* p) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return b >= HeapStart() && b < HeapStart() + HeapBytes();
    }
    bool Resident(const TextureObject* t) {
        return t->Chip.VramImage != nullptr && t->ImageState == TextureImageResident;
    }
    // The residency order from oldest to newest.
    std::vector<TextureObject*> Order() {
        std::vector<TextureObject*> order;
        TextureMemoryManager& m = Manager();
        for (int32_t s = m.OldestSlot; s != -1 && order.size() < 100; s = m.Resident[s]->Chip.NextResident)
            order.push_back(m.Resident[s]);
        return order;
    }

    void ExpectLevelAt(const TextureObject* t, int32_t level, uint32_t offset) {
        const MipLevel* m = t->Levels[level];
        const uint8_t* block = static_cast<const uint8_t*>(t->Chip.VramImage);
        EXPECT_EQ(static_cast<const uint8_t*>(m->Chip.VramAddress), block + offset) << "level " << level;
        ExpectCopyAt(t, level, offset);
    }
    void ExpectCopyAt(const TextureObject* t, int32_t level, uint32_t offset) {
        const MipLevel* m = t->Levels[level];
        const uint8_t* block = static_cast<const uint8_t*>(t->Chip.VramImage);
        EXPECT_EQ(std::memcmp(block + offset, m->Chip.ChipImage, m->Chip.ChipImageSize), 0)
            << "level " << level << " at " << offset;
    }
    void ExpectUntouched(const TextureObject* t, uint32_t from, uint32_t to) {
        const uint8_t* block = static_cast<const uint8_t*>(t->Chip.VramImage);
        for (uint32_t i = from; i < to; ++i) ASSERT_EQ(block[i], 0xCD) << "byte " << i;
    }

    GLContext* gc = nullptr;
    int heap = 0;
    uint32_t names = 0;
    std::vector<TextureObject*> made;
};

class TextureMemoryIn : public TextureMemory, public ::testing::WithParamInterface<Memory> {};

// The worked example: a 64 x 64 32-bit chain. Levels 64 to 8 one after the
// other, then the 4 x 4 level, an empty tile, the 2 x 2 and 1 x 1 levels.
TEST_P(TextureMemoryIn, FullChainIsPlacedLargeLevelsFirstThenTheSmallTiles) {
    Open(GetParam());
    std::memset(HeapStart(), 0xCD, HeapBytes());
    TextureObject* t = MakeTexture(64, 64, 32, {16384, 4096, 1024, 256, 64, 64, 64}, GL_LINEAR_MIPMAP_LINEAR);
    gc->TextureBindings.RenderTexture = t;
    gc->Hw.HwDirty0 = 0;
    ASSERT_EQ(t->UploadImage(gc, t), 1);
    ASSERT_TRUE(Resident(t));
    EXPECT_TRUE(InHeap(t->Chip.VramImage));
    EXPECT_EQ(t->Chip.VramHeap, static_cast<uint32_t>(heap));
    EXPECT_EQ(t->Chip.VramImageSize, 22016u);
    EXPECT_EQ(t->Chip.LargeLevels, 4);
    EXPECT_EQ(t->Chip.UploadedLevels, 7);
    const uint32_t offsets[7] = {0, 16384, 20480, 21504, 21760, 21760 + 128, 21760 + 192};
    for (int32_t level = 0; level < 7; ++level) ExpectLevelAt(t, level, offsets[level]);
    ExpectUntouched(t, 21760 + 64, 21760 + 128);
    EXPECT_EQ(gc->Hw.HwDirty0 & 0x13, 0x13);
    if (GetParam() == Memory::Agp) {
        const auto offset = static_cast<uint32_t>(static_cast<uint8_t*>(t->Chip.VramImage) - platform::ChipAgpMemory());
        EXPECT_EQ(t->Levels[0]->Chip.ChipAddress, HelvarAgpBusBase + offset);
    }
    // Resident and placed: the validation may draw from it.
    HwTextureView view{};
    t->Levels[0]->BaseFormat = GL_RGBA;
    ASSERT_EQ(DescribeHwTexture(gc, t, &view), 1);
    EXPECT_EQ(view.VramAddress, static_cast<uint8_t*>(t->Chip.VramImage));
    EXPECT_EQ(view.ChipAddress, GetParam() == Memory::Agp ? t->Levels[0]->Chip.ChipAddress : 0u);
    EXPECT_EQ(view.Width, 64);
    EXPECT_EQ(view.Height, 64);
    DestroyAll();
}

INSTANTIATE_TEST_SUITE_P(Memories, TextureMemoryIn, ::testing::Values(Memory::Local, Memory::Agp),
                         [](const ::testing::TestParamInfo<Memory>& info) {
                             return std::string(info.param == Memory::Local ? "Local" : "Agp");
                         });

// Block sizes and placements by filter, each worked out from the layout rule.
TEST_F(TextureMemory, BlockSizeAndPlacementFollowTheMinificationFilter) {
    Open(Memory::Local);
    struct Case {
        const char* name;
        int32_t width, height;
        uint32_t bits;
        std::vector<uint32_t> sizes;
        uint32_t filter;
        uint32_t block;
        int32_t large, uploaded;
        std::vector<std::pair<int32_t, uint32_t>> copies;  // level, offset
    };
    const Case cases[] = {
        // Without mipmaps only level 0 goes up.
        {"64x64 linear", 64, 64, 32, {16384, 4096, 1024, 256, 64, 64, 64}, GL_LINEAR, 16384, 1, 1, {{0, 0}}},
        // A small level alone: three copies of its tile in a block of four.
        {"4x4 nearest 16-bit", 4, 4, 16, {32}, GL_NEAREST, 128, 1, 1, {{0, 0}, {0, 32}, {0, 64}}},
        // A level smaller than eight tiles' worth of bits is raised to it.
        {"8x8 nearest 8-bit", 8, 8, 8, {64}, GL_NEAREST, 64, 1, 1, {{0, 0}}},
        // A chain starting at 4 x 4: the three tile slots from the start.
        {"4x4 chain 16-bit", 4, 4, 16, {32, 32, 32}, GL_NEAREST_MIPMAP_NEAREST, 128, 0, 3, {{0, 0}, {1, 64}, {2, 96}}},
        // 2 x 2 level 0: two levels, the single texel counted twice, then
        // raised to 8 x 16 bytes.
        {"2x2 chain 16-bit", 2, 2, 16, {32, 32}, GL_LINEAR_MIPMAP_NEAREST, 128, 0, 2, {{0, 0}, {1, 64}}},
        // A 16 x 2 chain: 16 x 2 and 8 x 1 are wider than 4 texels.
        {"16x2 chain 16-bit", 16, 2, 16, {256, 256, 32, 32, 32}, GL_NEAREST_MIPMAP_LINEAR, 256 + 256 + 128, 2, 5,
         {{0, 0}, {1, 256}, {2, 512}, {3, 512 + 64}, {4, 512 + 96}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(HeapStart(), 0xCD, HeapBytes());
        TextureObject* t = MakeTexture(c.width, c.height, c.bits, c.sizes, c.filter);
        gc->TextureBindings.RenderTexture = t;
        ASSERT_EQ(UploadTexture(gc, t), 1);
        EXPECT_EQ(t->Chip.VramImageSize, c.block);
        EXPECT_EQ(t->Chip.LargeLevels, c.large);
        EXPECT_EQ(t->Chip.UploadedLevels, c.uploaded);
        EXPECT_EQ(t->Levels[0]->Chip.VramAddress, t->Chip.VramImage);
        uint32_t written = 0;
        for (const auto& [level, offset] : c.copies) {
            ExpectCopyAt(t, level, offset);
            written += c.sizes[level];
        }
        // Bytes the copies do not cover stay as they were.
        std::vector<bool> covered(c.block, false);
        for (const auto& [level, offset] : c.copies)
            for (uint32_t i = 0; i < c.sizes[level]; ++i) covered[offset + i] = true;
        const uint8_t* block = static_cast<const uint8_t*>(t->Chip.VramImage);
        for (uint32_t i = 0; i < c.block; ++i)
            if (!covered[i]) ASSERT_EQ(block[i], 0xCD) << i;
        Destroy(t);
    }
}

TEST_F(TextureMemory, ReuploadWaitsAndCopiesIntoTheSameBlockWithoutMovingInTheOrder) {
    Open(Memory::Local);
    TextureObject* a = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    TextureObject* b = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    ASSERT_EQ(UploadTexture(gc, a), 1);
    ASSERT_EQ(UploadTexture(gc, b), 1);
    void* block = a->Chip.VramImage;
    a->Levels[0]->Chip.ChipImage[5] = 0x99;
    a->ImageState = TextureImageUpload;
    gc->Hw.HwDirty0 = 0;
    ASSERT_EQ(UploadTexture(gc, a), 1);
    EXPECT_EQ(a->Chip.VramImage, block);
    EXPECT_EQ(static_cast<uint8_t*>(block)[5], 0x99);
    EXPECT_EQ(a->ImageState, TextureImageResident);
    EXPECT_EQ(gc->Hw.HwDirty0, 0x01);  // only the address group
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{a, b}));
    DestroyAll();
}

TEST_F(TextureMemory, AFullHeapEvictsTheOldestFirstAndRetriesInTheFreedHeap) {
    Open(Memory::Local);
    LeaveRoomFor(2);
    TextureObject* a = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    TextureObject* b = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    TextureObject* c = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    ASSERT_EQ(UploadTexture(gc, a), 1);
    ASSERT_EQ(UploadTexture(gc, b), 1);
    // Using a again does not make it younger.
    a->ImageState = TextureImageUpload;
    ASSERT_EQ(UploadTexture(gc, a), 1);
    ASSERT_EQ(UploadTexture(gc, c), 1);
    EXPECT_FALSE(Resident(a));
    EXPECT_EQ(a->ImageState, TextureImageUpload);
    EXPECT_EQ(a->Chip.VramImage, nullptr);
    EXPECT_TRUE(Resident(b));
    EXPECT_TRUE(Resident(c));
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{b, c}));
    EXPECT_EQ(Manager().ResidentCount, 2u);

    // One that needs the room of both: b is evicted and tried, then c.
    TextureObject* d = MakeTexture(64, 32, 16, {4096}, GL_NEAREST);
    ASSERT_EQ(UploadTexture(gc, d), 1);
    EXPECT_FALSE(Resident(b));
    EXPECT_FALSE(Resident(c));
    EXPECT_TRUE(Resident(d));
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{d}));

    // Too large for the whole heap: everything is evicted on the way and
    // the texture stays waiting for upload.
    TextureObject* e = MakeTexture(64, 64, 16, {8192}, GL_NEAREST);
    EXPECT_EQ(UploadTexture(gc, e), 0);
    EXPECT_FALSE(Resident(d));
    EXPECT_EQ(e->ImageState, TextureImageUpload);
    EXPECT_EQ(e->Chip.VramImage, nullptr);
    EXPECT_TRUE(Order().empty());
    EXPECT_EQ(Manager().OldestSlot, -1);
    EXPECT_EQ(Manager().NewestSlot, -1);
    DestroyAll();
}

TEST_F(TextureMemory, EvictingFromTheMiddleOrTheNewestEndKeepsTheOrderLinked) {
    Open(Memory::Local);
    TextureObject* t[4];
    for (TextureObject*& x : t) {
        x = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
        ASSERT_EQ(UploadTexture(gc, x), 1);
    }
    EXPECT_EQ(EvictTexture(&Manager(), t[1]), 2);  // slots in the order of upload
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{t[0], t[2], t[3]}));
    EXPECT_EQ(EvictTexture(&Manager(), t[3]), -1);
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{t[0], t[2]}));
    // The freed slot is taken again and joins at the newest end.
    ASSERT_EQ(UploadTexture(gc, t[3]), 1);
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{t[0], t[2], t[3]}));
    EXPECT_EQ(EvictTexture(&Manager(), t[0]), 2);
    EXPECT_EQ(Order(), (std::vector<TextureObject*>{t[2], t[3]}));
    // Not resident, or no object at all.
    EXPECT_EQ(EvictTexture(&Manager(), t[0]), -1);
    EXPECT_EQ(EvictTexture(&Manager(), nullptr), -1);
    DestroyAll();
    EXPECT_EQ(Manager().ResidentCount, 0u);
}

TEST_F(TextureMemory, PalettesGoToTheirOwnBlockAndMayEvictTheirOwnImage) {
    Open(Memory::Agp);
    LeaveRoomFor(1);
    TextureObject* t = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    t->Levels[0]->BaseFormat = GL_COLOR_INDEX;
    t->Chip.PaletteCopy = static_cast<uint16_t*>(gc->Services.Calloc(gc, 256, 2));
    for (int i = 0; i < 256; ++i) t->Chip.PaletteCopy[i] = static_cast<uint16_t>(0x1234 + 7 * i);
    t->PaletteState = TextureImageUpload;
    ASSERT_EQ(UploadTextureAgp(gc, t), 1);
    gc->Hw.HwDirty0 = 0;
    gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)] = 0;
    // No room left but the image's: the palette takes it.
    ASSERT_EQ(t->UploadPalette(gc, t), 1);
    EXPECT_FALSE(Resident(t));
    ASSERT_NE(t->Chip.VramPalette, nullptr);
    EXPECT_TRUE(InHeap(t->Chip.VramPalette));
    EXPECT_EQ(std::memcmp(t->Chip.VramPalette, t->Chip.PaletteCopy, 512), 0);
    EXPECT_EQ(t->PaletteState, TextureImageResident);
    EXPECT_EQ(gc->Hw.HwDirty0 & 0x04, 0x04);
    EXPECT_EQ(gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)], 0x80000000u);
    const auto offset = static_cast<uint32_t>(static_cast<uint8_t*>(t->Chip.VramPalette) - platform::ChipAgpMemory());
    EXPECT_EQ(t->Chip.PaletteChipAddress, HelvarAgpBusBase + offset);
    // The image's residency is looked at after the palette's upload: the
    // chip is told of no image to draw from.
    HwTextureView view{};
    ASSERT_EQ(DescribeHwTexture(gc, t, &view), 1);
    EXPECT_EQ(view.VramAddress, nullptr);
    EXPECT_EQ(view.ChipAddress, 0u);
    EXPECT_EQ(view.HasPalette, 1);
    EXPECT_EQ(view.PaletteChipAddress, t->Chip.PaletteChipAddress);

    // A second upload copies into the same block.
    void* block = t->Chip.VramPalette;
    t->Chip.PaletteCopy[3] = 0xBEEF;
    t->PaletteState = TextureImageUpload;
    ASSERT_EQ(t->UploadPalette(gc, t), 1);
    EXPECT_EQ(t->Chip.VramPalette, block);
    EXPECT_EQ(static_cast<uint16_t*>(block)[3], 0xBEEF);
    DestroyAll();
}

TEST_F(TextureMemory, AnAgpAddressTheDeviceRefusesIsKeptButNeverDrawnFrom) {
    Open(Memory::Agp);
    platform::FailVxdRequests(true);
    TextureObject* t = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    ASSERT_EQ(UploadTextureAgp(gc, t), 1);
    platform::FailVxdRequests(false);
    EXPECT_TRUE(Resident(t));
    EXPECT_EQ(t->Levels[0]->Chip.ChipAddress, 0xFFFFFFFFu);
    HwTextureView view{};
    ASSERT_EQ(DescribeHwTexture(gc, t, &view), 1);
    EXPECT_EQ(view.ChipAddress, 0u);
    EXPECT_EQ(view.VramAddress, nullptr);
    DestroyAll();
}

TEST_F(TextureMemory, ALevelWithoutChipCopyIsNotUploadedAndNothingIsEvictedForIt) {
    Open(Memory::Local);
    LeaveRoomFor(1);
    TextureObject* a = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    ASSERT_EQ(UploadTexture(gc, a), 1);
    TextureObject* b = CreateHwTexture(gc, ++names, TextureTarget2D);
    made.push_back(b);
    b->MinFilter = GL_NEAREST;
    b->Levels[0]->Width = b->Levels[0]->Height = 16;
    b->Levels[0]->InnerWidth = b->Levels[0]->InnerHeight = 16;
    b->ImageState = TextureImageUpload;
    EXPECT_EQ(UploadTexture(gc, b), 0);
    EXPECT_TRUE(Resident(a));
    HwTextureView view{};
    ASSERT_EQ(DescribeHwTexture(gc, b, &view), 1);
    EXPECT_EQ(view.VramAddress, nullptr);
    DestroyAll();
}

// A display change takes every texture's image and palette out of video
// memory, resident or not.
TEST_F(TextureMemory, EvictingEverythingFreesEveryImageAndPalette) {
    Open(Memory::Local);
    const uint32_t before = platform::VideoMemoryInUse(heap);
    TextureObject* a = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    TextureObject* b = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    ASSERT_EQ(UploadTexture(gc, a), 1);
    ASSERT_EQ(UploadTexture(gc, b), 1);
    for (TextureObject* t : {a, b}) {
        t->Chip.PaletteCopy = static_cast<uint16_t*>(gc->Services.Calloc(gc, 256, 2));
        ASSERT_EQ(UploadPalette(gc, t), 1);
    }
    EvictTexture(&Manager(), b);  // b keeps no image but has its palette again
    ASSERT_EQ(UploadPalette(gc, b), 1);
    EvictAllTextures(&Manager());
    for (TextureObject* t : {a, b}) {
        EXPECT_EQ(t->Chip.VramImage, nullptr);
        EXPECT_EQ(t->Chip.VramPalette, nullptr);
        EXPECT_EQ(t->ImageState, TextureImageUpload);
        EXPECT_EQ(t->PaletteState, TextureImageUpload);
    }
    EXPECT_TRUE(Order().empty());
    EXPECT_EQ(platform::VideoMemoryInUse(heap), before);
    DestroyAll();
}

TEST_F(TextureMemory, TheRegistryKeepsEveryObjectGrowsByTwentyAndReusesFreedSlots) {
    Open(Memory::Local);
    const uint32_t before = Manager().TextureCount;  // the context's default objects
    std::vector<TextureObject*> objects;
    for (int i = 0; i < 25; ++i) objects.push_back(CreateHwTexture(gc, 100 + i, TextureTarget2D));
    EXPECT_EQ(Manager().TextureCount, before + 25);
    EXPECT_EQ(Manager().TextureCapacity % 20, 0u);
    EXPECT_GE(Manager().TextureCapacity, before + 25);
    int32_t slot = -1;
    for (uint32_t i = 0; i < Manager().TextureCapacity; ++i)
        if (Manager().Textures[i] == objects[3]) slot = static_cast<int32_t>(i);
    ASSERT_GE(slot, 0);
    DestroyHwTexture(gc, objects[3]);
    EXPECT_EQ(Manager().Textures[slot], nullptr);
    EXPECT_EQ(Manager().TextureCount, before + 24);
    objects[3] = CreateHwTexture(gc, 200, TextureTarget2D);
    EXPECT_EQ(Manager().Textures[slot], objects[3]);
    for (TextureObject* t : objects) DestroyHwTexture(gc, t);
    EXPECT_EQ(Manager().TextureCount, before);
}

TEST_F(TextureMemory, TheLastContextReleasesTheManagerAndTheNextStartsItAfresh) {
    Open(Memory::Local);
    EXPECT_EQ(Manager().RefCount, 1u);
    PixelModeRecord visual = RgbaDoubleVisual();
    GLContext* second = CreateGLContext(&services, &visual);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->TextureBindings.TextureMemory, gc->TextureBindings.TextureMemory);
    EXPECT_EQ(Manager().RefCount, 2u);
    TextureMemoryManager* manager = &Manager();
    TextureObject* t = MakeTexture(32, 32, 16, {2048}, GL_NEAREST);
    ASSERT_EQ(UploadTexture(gc, t), 1);
    DestroyAll();
    EXPECT_EQ(second->EntryProcs.DestroyContextProc(second), 1);
    EXPECT_EQ(manager->RefCount, 1u);
    CloseChipVxd(gc->Hw.VxdHandle);
    gc->Hw.VxdHandle = nullptr;
    EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
    gc = nullptr;
    EXPECT_EQ(manager->RefCount, 0u);
    EXPECT_EQ(manager->Textures, nullptr);
    EXPECT_EQ(manager->Resident, nullptr);
    EXPECT_EQ(manager->TextureCount, 0u);
    EXPECT_EQ(platform::LiveDirectDrawObjects(), 0);
}

}  // namespace
