// Texture memory: registry, residency order, block layout and the uploads.
#include "chip/texture_memory.h"

#include <cstring>

#include "chip/command_fifo.h"
#include "chip/display_driver.h"
#include "chip/helvar_regs.h"
#include "chip/texture_content.h"
#include "frame/direct_draw.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/texture_object.h"

namespace {

// Places texture images and palettes in video memory blocks and decides what has to leave when a
// heap is full. One process-wide manager, counted per acquiring context, holds two slot arrays:
// the registry of textures and the resident images, which are linked from oldest to newest by slot
// numbers kept in the textures. An image upload computes its layout, takes a block, joins the
// order and copies its levels; a palette upload takes a block but does not join. Allocation evicts
// from the oldest end. A context must acquire the manager before it uploads, since uploads reach
// it through the context's TextureMemory.
TextureMemoryManager Manager;

constexpr uint32_t GrowSlots = 20;
constexpr int32_t NoSlot = -1;

// The slots of a small level's copies in units of its 4 x 4 tile: the tile
// after the first small level stays empty.
constexpr uint32_t SmallLevelTiles[3] = {0, 2, 3};

// Puts the object into the first free slot, growing the array by 20 when it
// is full; the slot, or -1 when it could not grow.
int32_t TakeSlot(GLContext* gc, TextureObject*** array, uint32_t* count, uint32_t* capacity,
                 TextureObject* texture) {
    if (*count >= *capacity) {
        auto* grown =
            static_cast<TextureObject**>(gc->Services.Calloc(gc, *capacity + GrowSlots, sizeof(TextureObject*)));
        // The old array is still in place here, so a failed growth leaves the entries and the
        // counts as they were.
        if (!grown) return NoSlot;
        if (*array) {
            std::memcpy(grown, *array, *capacity * sizeof(TextureObject*));
            gc->Services.Free(gc, *array);
        }
        *array = grown;
        *capacity += GrowSlots;
    }
    // Entries keep their index when the array grows, because the residency links are slot numbers.
    // Holes left by removals are reused, and the zeroed memory from Calloc makes the added slots
    // read as free.
    for (uint32_t i = 0; i < *capacity; ++i) {
        if ((*array)[i]) continue;
        (*array)[i] = texture;
        ++*count;
        return static_cast<int32_t>(i);
    }
    return NoSlot;
}

int32_t FindSlot(TextureObject* const* array, uint32_t capacity, const TextureObject* texture) {
    // The search covers the whole capacity rather than the count, since removals leave holes
    // between entries. A null array counts as empty.
    for (uint32_t i = 0; array && i < capacity; ++i)
        if (array[i] == texture) return static_cast<int32_t>(i);
    return NoSlot;
}

bool MipmappedFilter(uint32_t filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }

// Both sides must be 4 or less: 4 x 1 is small, 8 x 2 is large.
bool SmallLevel(const MipLevel* m) { return m->InnerWidth <= 4 && m->InnerHeight <= 4; }

// A tile is 16 texels, so it takes 16 * bits / 8 bytes: 32 bytes at 16 bits per texel.
uint32_t TileBytes(const MipLevel* m) { return 2 * m->Chip.ChipBitsPerTexel; }

uint8_t* BlockPointer(FLATPTR address) { return reinterpret_cast<uint8_t*>(address); }

uint32_t ChipVisible(GLContext* gc, const void* address) {
    return VxdRequest(gc, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}

// The level's chip copy into the block at offset, when it fits.
void PlaceLevel(const TextureObject* texture, MipLevel* m, uint32_t offset) {
    const MipLevelChip& chip = m->Chip;
    uint8_t* block = static_cast<uint8_t*>(texture->Chip.VramImage);
    m->Chip.VramAddress = block + offset;
    // The size is compared with the space left only after the offset is known to lie inside the
    // block, so neither the subtraction nor a sum can wrap. A level that does not fit keeps its
    // address but is not copied.
    if (!chip.ChipImage || offset > texture->Chip.VramImageSize ||
        chip.ChipImageSize > texture->Chip.VramImageSize - offset)
        return;
    std::memcpy(block + offset, chip.ChipImage, chip.ChipImageSize);
}

// The levels into the object's block by its current layout counts.
void PlaceLevels(GLContext* gc, TextureObject* texture) {
    const int32_t large = texture->Chip.LargeLevels, placed = texture->Chip.UploadedLevels;
    const int32_t levels = gc->Constants.MaxTextureLevels;
    MipLevel* base = texture->Levels[0];
    // Without mipmaps both counts are 1 even for a small base. A mipmapped chain that starts small
    // has no large levels and takes the general path below. Counting down makes the copy at offset
    // 0 the last one, which leaves VramAddress at the block's start.
    if (large == 1 && placed == 1 && SmallLevel(base)) {
        // One small level under a filter without mipmaps: three copies.
        for (uint32_t i = 3; i-- > 0;) PlaceLevel(texture, base, i * TileBytes(base));
        return;
    }
    uint32_t offset = 0;
    for (int32_t i = 0; i < large && i < levels; ++i) {
        MipLevel* m = texture->Levels[i];
        PlaceLevel(texture, m, offset);
        offset += m->Chip.ChipImageSize;
    }
    // At 16 bits per texel the 4 x 4, 2 x 2 and 1 x 1 levels land 0, 64 and 96 bytes after the
    // last large level.
    for (int32_t k = 0; k < placed - large && k < 3 && large + k < levels; ++k) {
        MipLevel* m = texture->Levels[large + k];
        PlaceLevel(texture, m, offset + SmallLevelTiles[k] * TileBytes(m));
    }
}

// A block in the first heap that has room, else one freed by evicting
// resident textures oldest first (each eviction followed by one try in the
// heap it freed); 0 when nothing fits.
FLATPTR AllocateBlock(TextureMemoryManager* m, uint32_t size, bool agp, uint32_t* heap) {
    const int32_t first = agp ? VidMemAgpHeap : 0;
    const int32_t last = agp ? VidMemAgpHeap : VidMemLastHeap;
    // An AGP request has a single heap to try; others go through the heaps in ascending order from
    // 0.
    for (int32_t h = first; h <= last; ++h) {
        if (FLATPTR block = DDHAL32_VidMemAlloc(VidMemDriverData, h, size, 1)) {
            *heap = static_cast<uint32_t>(h);
            return block;
        }
    }
    int32_t slot = m->OldestSlot;
    // Each step takes one texture out of the order, so the walk ends.
    for (uint32_t steps = 0; slot != NoSlot && steps <= m->ResidentCapacity; ++steps) {
        // A link that leads outside the array or to an empty slot ends the search without a block.
        if (slot < 0 || static_cast<uint32_t>(slot) >= m->ResidentCapacity || !m->Resident[slot]) return 0;
        TextureObject* victim = m->Resident[slot];
        const uint32_t freed = agp ? static_cast<uint32_t>(VidMemAgpHeap) : victim->Chip.VramHeap;
        // The eviction empties the victim's slot, so the walk goes on from the successor it
        // returns.
        slot = EvictTexture(m, victim);
        if (FLATPTR block = DDHAL32_VidMemAlloc(VidMemDriverData, static_cast<int>(freed), size, 1)) {
            *heap = freed;
            return block;
        }
    }
    return 0;
}

void FinishImageUpload(GLContext* gc, TextureObject* texture) {
    texture->ImageState = TextureImageResident;
    // The test reads the context's RenderTexture, not this argument, so the flag describes this
    // object only when the two are the same.
    texture->Chip.MipChainDiffers = MipChainDiffersTest(gc) ? 1 : 0;
}

int32_t UploadImage(GLContext* gc, TextureObject* texture, bool agp) {
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    MipLevel* base = texture->Levels ? texture->Levels[0] : nullptr;
    // Without level 0's chip copy there is nothing the chip could draw.
    if (!m || !base || !base->Chip.ChipImage || !base->Chip.ChipBitsPerTexel) return 0;
    // A resident image is rewritten in its existing block with the layout counts stored when the
    // block was taken; the layout is not computed again.
    if (texture->Chip.VramImage) {
        // The chip may still be reading the old image.
        WaitChipIdle(gc);
        PlaceLevels(gc, texture);
        gc->Hw.HwDirty0 |= 0x01;
        FinishImageUpload(gc, texture);
        return 1;
    }
    const HwImageLayout layout = ComputeHwImageLayout(gc, texture);
    texture->Chip.VramImageSize = layout.Size;
    uint32_t heap = 0;
    const FLATPTR block = AllocateBlock(m, layout.Size, agp, &heap);
    if (!block) return 0;
    texture->Chip.VramHeap = heap;
    // The texture joins the order only once it has a block, because AllocateBlock may evict
    // whatever the order holds.
    AddResidentTexture(gc, m, texture);
    texture->Chip.VramImage = BlockPointer(block);
    texture->Chip.LargeLevels = layout.LargeLevels;
    texture->Chip.UploadedLevels = layout.UploadedLevels;
    PlaceLevels(gc, texture);
    gc->Hw.HwDirty0 |= Dirty0TextureFilter | 0x02 | 0x01;
    if (agp) base->Chip.ChipAddress = ChipVisible(gc, texture->Chip.VramImage);
    FinishImageUpload(gc, texture);
    return 1;
}

int32_t UploadPaletteBlock(GLContext* gc, TextureObject* texture, bool agp) {
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    TextureObjectChip& chip = texture->Chip;
    if (!m || !chip.PaletteCopy) return 0;
    // The palette keeps its block from one upload to the next, so the chip has to finish with it
    // before the copy below overwrites it.
    if (chip.VramPalette) {
        WaitChipIdle(gc);
    } else {
        uint32_t heap = 0;
        const FLATPTR block = AllocateBlock(m, HwPaletteBytes, agp, &heap);
        if (!block) return 0;
        // The heap number is stored with the block because EvictTexture needs both to free it.
        chip.VramPaletteHeap = heap;
        chip.VramPalette = BlockPointer(block);
        if (agp) chip.PaletteChipAddress = ChipVisible(gc, chip.VramPalette);
    }
    std::memcpy(chip.VramPalette, chip.PaletteCopy, HwPaletteBytes);
    gc->Hw.HwDirty0 |= Dirty0TexturePalette;
    gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)] |= TexFormatReloadPalette;
    texture->PaletteState = TextureImageResident;
    return 1;
}

}  // namespace

// --- The manager ---------------------------------------------------------------------

void AcquireTextureManager(GLContext* gc) {
    // Only the first acquisition sets up the shared state; later ones raise the count and point
    // their context at the same manager.
    if (Manager.RefCount++ == 0) {
        Manager.DirectDraw = AcquireDirectDraw();
        Manager.TextureCount = Manager.TextureCapacity = 0;
        Manager.Textures = nullptr;
        Manager.ResidentCount = Manager.ResidentCapacity = 0;
        Manager.Resident = nullptr;
        Manager.OldestSlot = Manager.NewestSlot = NoSlot;
        Manager.Release = ReleaseTextureManagerHw;
    }
    gc->TextureBindings.TextureMemory = &Manager;
}

void ReleaseTextureManagerHw(GLContext* gc) {
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    if (!m) return;
    // The last holder gives up the shared arrays and DirectDraw while the count still reads 1,
    // before the common release runs.
    if (m->RefCount == 1) {
        ReleaseDirectDraw(m->DirectDraw);
        m->DirectDraw = nullptr;
        // The next first context starts the arrays afresh.
        gc->Services.Free(gc, m->Textures);
        gc->Services.Free(gc, m->Resident);
        m->Textures = m->Resident = nullptr;
        m->TextureCount = m->TextureCapacity = m->ResidentCount = m->ResidentCapacity = 0;
        m->OldestSlot = m->NewestSlot = NoSlot;
    }
    ReleaseTextureManager(gc);
}

void RegisterHwTexture(GLContext* gc, TextureObject* texture) {
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    if (m) TakeSlot(gc, &m->Textures, &m->TextureCount, &m->TextureCapacity, texture);
}

void UnregisterHwTexture(TextureMemoryManager* m, TextureObject* texture) {
    if (!m) return;
    const int32_t slot = FindSlot(m->Textures, m->TextureCapacity, texture);
    if (slot == NoSlot) return;
    // Only the registry entry goes. The texture's video memory and its place in the residency
    // order are left to EvictTexture.
    m->Textures[slot] = nullptr;
    --m->TextureCount;
}

int32_t AddResidentTexture(GLContext* gc, TextureMemoryManager* m, TextureObject* texture) {
    const int32_t slot = TakeSlot(gc, &m->Resident, &m->ResidentCount, &m->ResidentCapacity, texture);
    if (slot == NoSlot) return NoSlot;
    // The new entry ends the chain, and the former newest one is linked to it. In an empty order
    // the slot becomes both ends.
    texture->Chip.NextResident = NoSlot;
    if (m->NewestSlot == NoSlot) m->OldestSlot = slot;
    else m->Resident[m->NewestSlot]->Chip.NextResident = slot;
    m->NewestSlot = slot;
    return slot;
}

int32_t EvictTexture(TextureMemoryManager* m, TextureObject* texture) {
    if (!texture) return NoSlot;
    TextureObjectChip& chip = texture->Chip;
    // Image and palette are freed separately, since either can be in memory without the other and
    // they may lie in different heaps.
    if (chip.VramImage)
        DDHAL32_VidMemFree(VidMemDriverData, static_cast<int>(chip.VramHeap),
                           reinterpret_cast<FLATPTR>(chip.VramImage));
    if (chip.VramPalette)
        DDHAL32_VidMemFree(VidMemDriverData, static_cast<int>(chip.VramPaletteHeap),
                           reinterpret_cast<FLATPTR>(chip.VramPalette));
    // The states go back to upload together with the pointers, even for a texture that is not in
    // the order and so returns -1 below.
    texture->ImageState = texture->PaletteState = TextureImageUpload;
    chip.VramImage = chip.VramPalette = nullptr;
    if (!m) return NoSlot;
    const int32_t slot = FindSlot(m->Resident, m->ResidentCapacity, texture);
    if (slot == NoSlot) return NoSlot;
    const int32_t next = chip.NextResident;
    if (slot == m->OldestSlot) {
        m->OldestSlot = next;
        if (slot == m->NewestSlot) m->OldestSlot = m->NewestSlot = NoSlot;
    } else {
        // Links run only from older to newer, so the predecessor has to be searched for. With the
        // order 4, 7, 2, evicting 7 links 4 to 2; evicting 2 leaves 7 as the newest, with no
        // successor.
        for (uint32_t i = 0; i < m->ResidentCapacity; ++i) {
            TextureObject* before = m->Resident[i];
            if (!before || before->Chip.NextResident != slot) continue;
            before->Chip.NextResident = next;
            if (slot == m->NewestSlot) m->NewestSlot = static_cast<int32_t>(i);
            break;
        }
    }
    --m->ResidentCount;
    m->Resident[slot] = nullptr;
    return next;
}

void EvictAllTextures(TextureMemoryManager* m) {
    if (!m) return;
    // The registry is walked rather than the residency order, because a texture with only its
    // palette in video memory is not in that order.
    for (uint32_t i = 0; i < m->TextureCapacity; ++i)
        if (m->Textures[i]) EvictTexture(m, m->Textures[i]);
}

// --- Layout --------------------------------------------------------------------------

HwImageLayout ComputeHwImageLayout(GLContext* gc, const TextureObject* texture) {
    const MipLevel* base = texture->Levels[0];
    if (!MipmappedFilter(texture->MinFilter)) {
        // The minimum is four tiles, 128 bytes at 16 bits per texel, which leaves room for the
        // three copies PlaceLevels makes of a small image.
        const uint32_t least = 8 * base->Chip.ChipBitsPerTexel;
        return {base->Chip.ChipImageSize > least ? base->Chip.ChipImageSize : least, 1, 1};
    }
    HwImageLayout layout = {0, 0, 0};
    int32_t small = 0;
    for (int32_t i = 0; i < texture->LevelCount && i < gc->Constants.MaxTextureLevels; ++i) {
        const MipLevel* m = texture->Levels[i];
        layout.Size += m->Chip.ChipImageSize;
        if (!SmallLevel(m)) {
            ++layout.LargeLevels;
            continue;
        }
        ++small;
        if (m->InnerWidth == 1 && m->InnerHeight == 1) {
            // The 1 x 1 level is counted twice to pay for the tile left empty. If each small copy
            // takes 32 bytes at 16 bits per texel, 4 x 4, 2 x 2 and 1 x 1 add up to 96, then 128.
            // A chain of a single 1 x 1 level reaches 64 and is raised to 128.
            layout.Size += m->Chip.ChipImageSize;
            const uint32_t least = 8 * m->Chip.ChipBitsPerTexel;
            if (layout.Size < least) layout.Size = least;
            break;
        }
    }
    layout.UploadedLevels = layout.LargeLevels + small;
    return layout;
}

// --- Uploads -------------------------------------------------------------------------

int32_t UploadTexture(GLContext* gc, TextureObject* texture) { return UploadImage(gc, texture, false); }
int32_t UploadTextureAgp(GLContext* gc, TextureObject* texture) { return UploadImage(gc, texture, true); }
int32_t UploadPalette(GLContext* gc, TextureObject* texture) { return UploadPaletteBlock(gc, texture, false); }
int32_t UploadPaletteAgp(GLContext* gc, TextureObject* texture) { return UploadPaletteBlock(gc, texture, true); }
