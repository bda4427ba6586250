// Chip texture objects: construction with the chip's procedures, levels
// with their chip copies, the image, sub-image, copy and Qarn stores, the
// chip palette, and what the chip's texture validation reads of an object.
#include "chip/hw_textures.h"

#include "chip/display_driver.h"
#include "chip/helvar_regs.h"
#include "chip/hw_picker_targets.h"
#include "chip/hw_texel_formats.h"
#include "chip/qarn_encoder.h"
#include "chip/texture_memory.h"
#include "context/gl_error.h"
#include "frame/direct_draw.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/color_tables.h"
#include "texture/pixel_span.h"
#include "texture/texel_formats.h"
#include "texture/texture_object.h"

namespace {

// Gives texture objects their chip side: it sets the chip procedures on a new object, picks a
// texel format for a level when its storage is allocated, and keeps a tiled copy of the level
// beside the software storage. A store first fills the software storage through the context's
// procedures and then builds or updates the chip copy from it; ready-made Qarn blocks go straight
// to the block layout. The stores set ImageState or PaletteState to TextureImageUpload, and
// DescribeHwTexture reports video memory addresses only once those states read resident. The
// replica offsets in the level are shared with the tiled stores and return to 0 after a store.
constexpr uint32_t PaletteEntries = HwPaletteBytes / 2;

// Null covers an object without a level array and a number outside 0 to MaxTextureLevels - 1, so
// callers pass level numbers on unchecked and test the result.
MipLevel* LevelAt(GLContext* gc, TextureObject* texture, int32_t level) {
    if (!texture->Levels || level < 0 || level >= gc->Constants.MaxTextureLevels) return nullptr;
    return texture->Levels[level];
}

// The sizes are cleared with the pointers because the tiled stores take their bounds from
// ChipImageSize, and ChipCopyMatches reads a null ChipImage as having no copy.
void FreeChipCopies(GLContext* gc, MipLevelChip& chip) {
    gc->Services.Free(gc, chip.ChipImage);
    gc->Services.Free(gc, chip.QarnData);
    chip.ChipImage = chip.QarnData = nullptr;
    chip.ChipImageSize = chip.QarnDataSize = 0;
}

// Levels the chip copies through its tiled stores; Qarn levels (4 bits)
// go through the block layout instead.
bool TiledLevel(const MipLevel* m) { return m->Chip.ChipStoreImage && m->Chip.ChipBitsPerTexel >= 8; }
// A level whose format choice failed has 0 bits and passes neither this test nor TiledLevel, so
// BuildChipCopy leaves it without a chip copy.
bool QarnLevel(const MipLevel* m) { return m->Chip.ChipStoreImage && m->Chip.ChipBitsPerTexel == 4; }

// The chip copy holds the level at its current size.
bool ChipCopyMatches(const MipLevel* m) {
    const MipLevelChip& chip = m->Chip;
    // The size is worked out from the current bits per texel, so a change of texel size shows even
    // at equal dimensions: 16 x 16 takes 1024 bytes at 32 bits but 512 at 16 bits.
    return chip.ChipImage && chip.StoredWidth == m->Width && chip.StoredHeight == m->Height &&
           chip.ChipImageSize == ComputeHwChipCopyShape(m->InnerWidth, m->InnerHeight, chip.ChipBitsPerTexel).Size;
}

// Must run before the level's store procedure: PlaceLevelTexels reads StoredWidth, StoredHeight
// and ChipFoldRows to place texels, and StoreReplicas reads the repeat counts.
void TakeShape(MipLevel* m) {
    const HwChipCopyShape shape = ComputeHwChipCopyShape(m->InnerWidth, m->InnerHeight, m->Chip.ChipBitsPerTexel);
    m->Chip.RepeatX = shape.RepeatX;
    m->Chip.RepeatY = shape.RepeatY;
    m->Chip.ChipFoldRows = shape.FoldRows;
    m->Chip.StoredWidth = m->Width;
    m->Chip.StoredHeight = m->Height;
}

// Every replica of the level through store, then the offsets back to 0.
template <typename Store>
void StoreReplicas(MipLevel* m, Store store) {
    // The store takes no offset argument; it reads ReplicaX and ReplicaY from the level. A 2 x 2
    // level has both repeats at 2, so the store runs at (0,0), (0,2), (2,0) and (2,2) and fills
    // the 4 x 4 block.
    MipLevelChip& chip = m->Chip;
    for (int32_t i = 0; i < chip.RepeatX; ++i) {
        for (int32_t j = 0; j < chip.RepeatY; ++j) {
            chip.ReplicaX = chip.StoredWidth * i;
            chip.ReplicaY = chip.StoredHeight * j;
            store();
        }
    }
    chip.ReplicaX = chip.ReplicaY = 0;
}

// The bytes of a Qarn level's block stream, from its own size.
uint32_t QarnStreamBytes(const MipLevel* m) {
    // Partial blocks count as whole ones: a 10 x 6 level has 3 x 2 blocks of 8 bytes, 48 in all.
    return static_cast<uint32_t>((m->InnerWidth + 3) / 4) * static_cast<uint32_t>((m->InnerHeight + 3) / 4) * 8;
}

// Compresses the level's software storage (RGB bytes, rows one after the
// other) and lays the blocks out for the chip.
void CompressStoredLevel(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    MipLevel* m = LevelAt(gc, texture, level);
    // The encoder reads plain RGB rows from Data, so a level without storage is left alone, as is
    // one with a border, which LayoutCompressedLevel would refuse too.
    if (!m || !m->Data || m->Border) return;
    uint32_t size = 0;
    // The 24 is the size of a storage pixel, three bytes of RGB, not that of the result. The
    // returned blocks belong to this function until they are freed below.
    uint8_t* blocks = CompressQarnLevelHw(gc, m->Width, m->Height, 24, m->Data, &size, 0);
    if (!blocks) {
        SetGLError(GL_OUT_OF_MEMORY);
        return;
    }
    const void* source = span->Src.Data;
    // LayoutCompressedLevel takes its block stream from the span's source, so the pointer is
    // borrowed for the call and put back for the caller. The layout copies the stream into the
    // level's QarnData, which is why the blocks can be freed right after.
    span->Src.Data = blocks;
    LayoutCompressedLevel(gc, span, texture, level);
    span->Src.Data = source;
    gc->Services.Free(gc, blocks);
}

// The level's chip copy made afresh from its software storage.
void BuildChipCopy(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    MipLevel* m = LevelAt(gc, texture, level);
    if (!m || m->Border || !m->Data) return;
    // Qarn levels must branch off before the shape is computed, since ComputeHwChipCopyShape gives
    // size 0 for texels under 8 bits.
    if (QarnLevel(m)) return CompressStoredLevel(gc, span, texture, level);
    if (!TiledLevel(m)) return;
    MipLevelChip& chip = m->Chip;
    const HwChipCopyShape shape = ComputeHwChipCopyShape(m->InnerWidth, m->InnerHeight, chip.ChipBitsPerTexel);
    // The old copy goes before the new one is requested, so a refused allocation leaves the level
    // with no chip copy, size 0 and a GL error, while its software storage stays intact.
    gc->Services.Free(gc, chip.ChipImage);
    chip.ChipImage = static_cast<uint8_t*>(gc->Services.Calloc(gc, 1, shape.Size + 8));
    // The recorded size leaves out the 8 extra bytes allocated, so the bounds check in the tiled
    // stores stops at the shape's own size.
    chip.ChipImageSize = chip.ChipImage ? shape.Size : 0;
    if (!chip.ChipImage) return SetGLError(GL_OUT_OF_MEMORY);
    TakeShape(m);
    const HwStoreImageProc store = LevelStoreImage(m);
    StoreReplicas(m, [&] { store(texture, m); });
}

}  // namespace

// --- Set-up --------------------------------------------------------------------------

void InitHwTextures(GLContext* gc) {
    // Comes first because the manager read from TextureBindings below is the one acquired here.
    AcquireTextureManager(gc);
    gc->Hw.AgpTextures = QueryAgpCaps(gc->Hw.ModeWordCopy);
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    // The manager is shared by reference count; only the context that finds itself the sole holder
    // sets the format chooser, and later ones use what is there.
    if (m->RefCount == 1) m->ChooseFormat = ChooseHwTexelFormat;
    gc->TextureBindings.TextureCreateProc = CreateHwTexture;
}

void InstallHwTextureProcs(GLContext* gc) {
    // The Paletted slots take the same stores that CreateHwTexture gives an object for ordinary
    // images. Qarn levels get their own store, and their sub-image slot does nothing.
    ContextProcs& p = gc->Procs;
    p.PalettedLevelStoreProc = StoreTexImageHw;
    p.PalettedSubLevelStoreProc = StoreTexSubImageHw;
    p.QarnLevelStoreProc = StoreQarnLevel;
    p.QarnSubLevelStoreProc = QarnLevelNop;
}

// --- Objects -------------------------------------------------------------------------

TextureObject* CreateHwTexture(GLContext* gc, uint32_t name, int32_t targetIndex) {
    // The GL side as the software constructor makes it, then the chip's.
    TextureObject* t = CreateTextureObject(gc, name, targetIndex);
    if (!t) return nullptr;
    t->ColorTable.StoreEntries = SetTexturePalette;
    t->ColorTable.UnpackEntries = UnpackColorTableEntries;
    // The upload procedures are picked once, here, so AgpTextures has to be settled before an
    // object is created; InitHwTextures queries it before installing this constructor.
    const bool agp = gc->Hw.AgpTextures == TexturesInAgp;
    t->UploadImage = agp ? UploadTextureAgp : UploadTexture;
    t->UploadPalette = agp ? UploadPaletteAgp : UploadPalette;
    t->StoreImage = StoreTexImageHw;
    t->CopyImage = CopyTexImageHw;
    t->StoreSubImage = StoreTexSubImageHw;
    t->FreeLevel = FreeMipLevelHw;
    t->Destroy = DestroyHwTexture;
    // Other targets keep the allocator the software constructor gave them, so their levels do not
    // pass through the format choice in AllocMipLevelHw.
    if (targetIndex == TextureTarget1D || targetIndex == TextureTarget2D) t->AllocLevel = AllocMipLevelHw;
    RegisterHwTexture(gc, t);
    return t;
}

void DestroyHwTexture(GLContext* gc, TextureObject* texture) {
    // Eviction and unregistering still need the object, so FreeTextureObject comes last. The
    // palette copy is freed here because SetTexturePalette allocated it for the chip side.
    TextureMemoryManager* m = gc->TextureBindings.TextureMemory;
    EvictTexture(m, texture);
    gc->Services.Free(gc, texture->Chip.PaletteCopy);
    texture->Chip.PaletteCopy = nullptr;
    UnregisterHwTexture(m, texture);
    FreeTextureObject(gc, texture);
}

uint8_t* AllocMipLevelHw(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat, GLsizei width,
                         GLsizei height, GLsizei depth, GLint border, int32_t dimension) {
    MipLevel* m = LevelAt(gc, texture, level);
    // Has to be read before AllocMipLevel, which gives the level its new size; afterwards a first
    // specification could not be told from a re-specification.
    const bool hadImage = m && m->Width != 0 && m->Height != 0;
    uint8_t* data = AllocMipLevel(gc, texture, level, internalFormat, width, height, depth, border, dimension);
    if (!m) return data;
    TextureMemoryManager* manager = gc->TextureBindings.TextureMemory;
    if (texture->LastTexelFormat && manager && manager->ChooseFormat) {
        // The level's own request: in a complete chain it is level 0's, and
        // a level specified before level 0 gets the format it will be drawn in.
        uint32_t code = 0;
        // The choice takes both the class the texels are stored in and the format the application
        // asked for: GL_RGB8 storage requested as GL_RGB5 gets record 7 with code 6, the 565
        // format.
        const uint32_t storage = texture->LastTexelFormat->InternalFormat;
        const HwTexelFormat* r = manager->ChooseFormat(gc, storage, internalFormat, &code);
        // A class without a chip format keeps no chip procedure of an
        // earlier one.
        MipLevelChip& chip = m->Chip;
        chip.ChipStoreImage = chip.ChipStoreSubImage = chip.ChipConverter = chip.ChipTexelAddress = nullptr;
        chip.ChipBitsPerTexel = 0;
        if (r) SetLevelHwTexelFormat(m, r);
        // Code 0 is the Qarn code, but it also stays for a color-index level and for a class
        // without a record, so the code alone does not tell which format a level has.
        chip.ChipFormatCode = code;
    }
    // The image in video memory was placed for the old level, so it is evicted and the texture
    // marked for a new upload. A level that held nothing before does not force this.
    if (hadImage && texture->Chip.VramImage) {
        EvictTexture(manager, texture);
        texture->ImageState = TextureImageUpload;
    }
    return data;
}

void FreeMipLevelHw(GLContext* gc, TextureObject* texture, int32_t level) {
    // The chip copies are released first, while the level record that points to them is still
    // certain to exist.
    if (MipLevel* m = LevelAt(gc, texture, level)) FreeChipCopies(gc, m->Chip);
    FreeMipLevel(gc, texture, level);
}

// --- Texel formats ------------------------------------------------------------------

namespace {

constexpr GLenum AnyRequest = 0xFFFFFFFF;

struct FormatChoice {
    GLenum Class;
    GLenum Requested;  // AnyRequest: every request not listed before
    // When the frame buffer does not qualify the row is skipped and the search goes on, normally
    // ending at the AnyRequest row of the class.
    bool SixteenBitOnly;  // only on a 16-bit frame buffer
    // Index into HwTexelFormats, in the order of the HwTexel enumeration: 7 is HwTexelRgb565.
    // Reordering that enumeration would change what these rows select.
    int32_t Record;
    // One of the ChipFormat codes; it has to agree with the record beside it, as 6
    // (ChipFormatRgb565) does with record 7.
    uint32_t Code;
};

// First matching row wins.
constexpr FormatChoice FormatChoices[] = {
    {GL_ALPHA8, GL_ALPHA4, false, 13, 5},
    {GL_ALPHA8, AnyRequest, false, 12, 3},
    {GL_LUMINANCE8, GL_LUMINANCE4, false, 1, 5},
    {GL_LUMINANCE8, AnyRequest, false, 0, 3},
    {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE4_ALPHA4, false, 3, 5},
    {GL_LUMINANCE8_ALPHA8, AnyRequest, false, 2, 3},
    {GL_INTENSITY8, GL_INTENSITY4, false, 15, 5},
    {GL_INTENSITY8, AnyRequest, false, 14, 3},
    {GL_RGB8, 3, true, 7, 6},
    {GL_RGB8, GL_RGB, true, 7, 6},
    {GL_RGB8, GL_R3_G3_B2, false, 5, 5},
    {GL_RGB8, GL_RGB4, false, 5, 5},
    {GL_RGB8, GL_RGB5, false, 7, 6},
    {GL_RGB8, GL_RGB5_A1, false, 6, 4},
    {GL_RGB8, GL_RGB_QARN, false, 8, 0},
    {GL_RGB8, GL_RGB_QARN_ALT, false, 8, 0},
    {GL_RGB8, AnyRequest, false, 4, 3},
    {GL_RGBA8, GL_RGBA2, false, 10, 5},
    {GL_RGBA8, GL_RGBA4, false, 10, 5},
    {GL_RGBA8, GL_RGB5_A1, false, 11, 4},
    {GL_RGBA8, 4, true, 10, 5},
    {GL_RGBA8, GL_RGBA, true, 10, 5},
    {GL_RGBA8, AnyRequest, false, 9, 3},
};

// The same position as HwTexelIndex8, the last record of the table.
constexpr int32_t ColorIndexRecord = 16;

}  // namespace

int32_t ChooseHwTexelRecord(GLContext* gc, uint32_t formatClass, uint32_t requested, uint32_t* code) {
    // Code is left unwritten here and when no row matches, so the caller must set it beforehand,
    // as AllocMipLevelHw does with 0.
    if (formatClass == GL_COLOR_INDEX8_EXT) return ColorIndexRecord;  // the palette gives the code
    // Five red bits are required besides the 16-bit depth. On such a buffer GL_RGBA8 requested as
    // GL_RGBA gives record 10 with code 5; elsewhere that row is passed over and the last one
    // gives record 9 with code 3.
    const bool sixteen = gc->Visual.ColorBits == 16 && gc->Visual.RedBits == 5;
    for (const FormatChoice& row : FormatChoices) {
        if (row.Class != formatClass || (row.Requested != AnyRequest && row.Requested != requested)) continue;
        if (row.SixteenBitOnly && !sixteen) continue;
        *code = row.Code;
        return row.Record;
    }
    return -1;
}

const HwTexelFormat* ChooseHwTexelFormat(GLContext* gc, uint32_t formatClass, uint32_t requested, uint32_t* code) {
    const int32_t record = ChooseHwTexelRecord(gc, formatClass, requested, code);
    // The -1 for an unknown class becomes null, which leaves the level without chip procedures.
    return record >= 0 && record < HwTexelFormatCount ? &HwTexelFormats[record] : nullptr;
}

// --- Chip copies ---------------------------------------------------------------------

HwChipCopyShape ComputeHwChipCopyShape(int32_t width, int32_t height, uint32_t bits) {
    // One replica, no folding and size 0 is the answer for texels under 8 bits; Qarn levels are
    // sized by LayoutCompressedLevel instead.
    HwChipCopyShape shape = {0, 1, 1, 0};
    if (bits < 8) return shape;
    if (width <= 4 && height <= 4) {
        // Sixteen texels of the given bits make 2 * bits bytes, 64 for 32-bit texels. Smaller
        // levels are repeated to fill the block: a 1 x 2 level gets 4 repeats across and 2 down.
        shape.Size = 2 * bits;
        if (width > 0 && width < 4) shape.RepeatX = static_cast<uint8_t>(4 / width);
        if (height > 0 && height < 4) shape.RepeatY = static_cast<uint8_t>(4 / height);
        return shape;
    }
    const uint32_t tileWidth = 1024 / bits < 64 ? 1024 / bits : 64;
    // Rows that make a tile 2048 bytes: 16 for 32-bit texels (32 wide) and 16-bit texels (64
    // wide), 32 for 8-bit texels (64 wide).
    const uint32_t tileRows = 2048 / (bits / 8 * tileWidth);
    const uint32_t w8 = width > 8 ? static_cast<uint32_t>(width) : 8;
    const uint32_t h8 = height > 8 ? static_cast<uint32_t>(height) : 8;
    if (h8 >= tileRows) {
        shape.Size = bits * w8 * h8 / 8;
    } else {
        // Below one tile row, the q tiles before the last column count in full and the last only
        // as far as the level reaches. For 100 x 8 at 16 bits q is 1, giving (36 * 8 + 16 * 64) *
        // 2 = 2624 bytes. The - 1 keeps a width of exactly 64 as one partial tile.
        const uint32_t q = (w8 - 1) / tileWidth;
        shape.Size = ((w8 - q * tileWidth) * h8 + q * tileRows * tileWidth) * bits / 8;
    }
    if (width > 0 && width < 8) shape.RepeatX = static_cast<uint8_t>(8 / width);
    if (height > 0 && height < 8) {
        shape.RepeatY = static_cast<uint8_t>(8 / height);
        // Tells PlaceLevelTexels to fold a short level wider than a tile, setting every second
        // tile-wide group of columns 8 rows lower. A height of exactly 8 is not flagged, but for
        // 64-texel tiles PlaceLevelTexels folds that case by itself.
        shape.FoldRows = 1;
    }
    return shape;
}

// --- Stores --------------------------------------------------------------------------

void StoreTexImageHw(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    texture->ImageState = TextureImageUpload;
    // The conversion fills the level's software storage, which BuildChipCopy reads next; the other
    // way round the chip copy would hold the old texels.
    if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, 1);
    BuildChipCopy(gc, span, texture, level);
}

void CopyTexImageHw(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    texture->ImageState = TextureImageUpload;
    // The read must be finished before the rebuild, which takes its texels from the level's
    // storage and not from the frame buffer.
    if (gc->Procs.ReadFramebufferImageProc) gc->Procs.ReadFramebufferImageProc(gc, texture, span);
    // Whole or part of the level read: the chip copy is made again from the
    // storage, compressed again for a Qarn level.
    BuildChipCopy(gc, span, texture, level);
}

void StoreTexSubImageHw(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    texture->ImageState = TextureImageUpload;
    if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, 1);
    MipLevel* m = LevelAt(gc, texture, level);
    if (!m || m->Border || !TiledLevel(m)) return;
    // A level specified without pixels, or since re-specified, has no copy
    // to update: it is made whole from the storage.
    if (!ChipCopyMatches(m)) return BuildChipCopy(gc, span, texture, level);
    TakeShape(m);
    const HwStoreSubImageProc store = LevelStoreSubImage(m);
    // The changed rectangle exists in each replica, so the store runs once per repeat with the
    // same span; only the offsets in the level differ. A level 4 wide and 16 high is updated at
    // columns 0 and 4.
    StoreReplicas(m, [&] { store(texture, m, span); });
}

void StoreQarnLevel(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    texture->ImageState = TextureImageUpload;
    if (level < 0) {
        // Ready-made blocks of levels 0 to -level, one stream after the other.
        if (level < -(gc->Constants.MaxTextureLevels - 1)) return;
        // Kept because the loop points the span at one level's stream after another, and the
        // caller gets it back unchanged.
        const void* source = span->Src.Data;
        const uint8_t* data = static_cast<const uint8_t*>(source);
        // Level -3 covers levels 0 to 3. A single ready-made level 0 cannot be told by sign and
        // goes through the format switch below.
        for (int32_t k = 0; k <= -level; ++k) {
            MipLevel* m = texture->Levels[k];
            // Ready-made streams are stored with their block rows reversed, while blocks
            // compressed from the level's storage use the procedures of its record. Both fields
            // must be set before LayoutCompressedLevel, which reads them from the level.
            m->Chip.ChipStoreImage = reinterpret_cast<void*>(StoreCompressedImageFlipped);
            m->Chip.ChipConverter = reinterpret_cast<void*>(ConvertQarnBlockFlipped);
            span->Src.Data = data;
            LayoutCompressedLevel(gc, span, texture, k);
            // Moves on by the level's own stream size, even if its layout was refused, so the next
            // level still starts at its own blocks: an 8 x 8 level takes 32 bytes and the 4 x 4
            // one after it 8.
            data += QarnStreamBytes(m);
        }
        span->Src.Data = source;
        return;
    }
    MipLevel* m = LevelAt(gc, texture, level);
    if (!m) return;
    // The source format decides the path: pixels are converted and compressed, Qarn blocks are
    // laid out as they come, and other formats leave the level's copies alone.
    switch (span->Src.Format) {
    case GL_RGB:
    case GL_RGBA:
    case GL_BGR_EXT:
    case GL_BGRA_EXT:
        // Through the pixel chain into the level's RGB storage, so every
        // format and type is read as the unpack state lays it out.
        if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, 1);
        return CompressStoredLevel(gc, span, texture, level);
    case GL_RGB_QARN:
    case GL_RGB_QARN_ALT:
        m->Chip.ChipStoreImage = reinterpret_cast<void*>(StoreCompressedImageFlipped);
        m->Chip.ChipConverter = reinterpret_cast<void*>(ConvertQarnBlockFlipped);
        LayoutCompressedLevel(gc, span, texture, level);
        return;
    default:
        return;
    }
}

void QarnLevelNop(GLContext*, PixelSpanInfo*, TextureObject*, int32_t) {}

// --- Palettes ------------------------------------------------------------------------

void SetTexturePalette(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, uint8_t flag) {
    gc->Hw.HwDirty0 |= Dirty0TexturePalette;
    gc->Hw.TextureRegs[TextureSlot(RegTextureFormat)] |= TexFormatReloadPalette;
    if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, flag);
    TextureObjectChip& chip = texture->Chip;
    // Allocated on the first palette and reused for later ones until DestroyHwTexture frees it;
    // its size does not depend on the table's width.
    if (!chip.PaletteCopy) chip.PaletteCopy = static_cast<uint16_t*>(gc->Services.Calloc(gc, PaletteEntries, 2));
    texture->PaletteState = TextureImageUpload;
    if (!chip.PaletteCopy) return SetGLError(GL_OUT_OF_MEMORY);
    // The object's own table, which the span has just filled; entries past
    // its width are zero.
    const ColorTable& table = texture->ColorTable;
    const auto convert = reinterpret_cast<HwTexelConverter>(table.EntryConverter);
    uint32_t count = 0;
    // Without a converter or entries the count stays 0 and the whole chip palette becomes zero; a
    // table wider than the chip palette is cut to PaletteEntries.
    if (convert && table.Entries && table.Width > 0)
        count = static_cast<uint32_t>(table.Width) < PaletteEntries ? static_cast<uint32_t>(table.Width)
                                                                    : PaletteEntries;
    const uint8_t* source = table.Entries;
    uint8_t* out = reinterpret_cast<uint8_t*>(chip.PaletteCopy);
    // The converter returns the source past the entry it read, so the step follows the base
    // format, three bytes for RGB, while the output moves by two bytes.
    for (uint32_t i = 0; i < count; ++i) source = convert(source, out + 2 * i);
    for (uint32_t i = count; i < PaletteEntries; ++i) chip.PaletteCopy[i] = 0;
}

namespace {

// The chip palette of each base format: entry converter and layout code.
struct PaletteForm {
    GLenum Base;
    // Must write two bytes per entry and no more, since SetTexturePalette places the results two
    // bytes apart.
    HwTexelConverter Converter;
    // A numbering apart from the ChipFormat texel codes: 565 is 1 here but 6 there.
    uint32_t Code;
};

const PaletteForm PaletteForms[] = {
    {GL_ALPHA, ConvertAlphaTo4444, 7},
    {GL_LUMINANCE, ConvertLuminanceTo1555, 2},
    {GL_LUMINANCE_ALPHA, ConvertLuminanceAlphaTo4444, 7},
    {GL_INTENSITY, ConvertIntensityTo4444, 7},
    {GL_RGB, ConvertRgbTo565, 1},
    {GL_RGBA, ConvertRgbaTo4444, 7},
};

}  // namespace

void DescribeColorTable(ColorTable* table, GLenum target, GLenum internalFormat, GLsizei width) {
    table->Target = target;
    table->InternalFormat = internalFormat;
    table->Width = width;
    table->EntryType = GL_UNSIGNED_BYTE;
    const GLenum base = ColorTableBaseFormat(internalFormat);
    // An unrecognised format stops here with target, format, width and entry type already set; the
    // base format, bit counts, converter and code keep their earlier values.
    if (!base) return;
    table->BaseFormat = base;
    table->Components = ColorTableComponents(base);
    const bool rgb = base == GL_RGB || base == GL_RGBA;
    const bool alpha = base == GL_ALPHA || base == GL_LUMINANCE_ALPHA || base == GL_RGBA;
    const bool luminance = base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA;
    table->RedBits = table->GreenBits = table->BlueBits = rgb ? 8 : 0;
    table->AlphaBits = alpha ? 8 : 0;
    table->LuminanceBits = luminance ? 8 : 0;
    table->IntensityBits = base == GL_INTENSITY ? 8 : 0;
    for (const PaletteForm& form : PaletteForms) {
        if (form.Base != base) continue;
        // SetTexturePalette later calls this converter for the table's entries, so a table has to
        // be described before its palette is set.
        table->EntryConverter = reinterpret_cast<void*>(form.Converter);
        table->ChipPaletteCode = form.Code;
    }
}

// --- What the chip's validation reads ------------------------------------------------

int32_t DescribeHwTexture(GLContext* gc, TextureObject* texture, HwTextureView* view) {
    if (!texture || !texture->Levels || !view) return 0;
    const MipLevel* base = texture->Levels[0];
    // A shared palette object is described for its palette alone, so the size test on level 0 does
    // not apply to it.
    const bool paletteOnly = texture->TargetIndex == TextureTargetSharedPalette;
    // A 0 result leaves the view untouched; the caller may read it only after a 1.
    if (!paletteOnly && (base->Width <= 0 || base->Height <= 0)) return 0;
    const bool agp = gc->Hw.AgpTextures == TexturesInAgp;
    const TextureObjectChip& chip = texture->Chip;
    *view = {};
    view->Border = base->Border;
    view->Width = base->InnerWidth;
    view->Height = base->InnerHeight;
    view->BaseFormat = base->BaseFormat;
    view->ChipFormatCode = base->Chip.ChipFormatCode;
    // Only an image placed by an upload that still holds its block is
    // drawn from: otherwise both addresses stay 0.
    const bool resident = texture->ImageState == TextureImageResident && chip.VramImage && base->Chip.VramAddress;
    if (resident && !agp) view->VramAddress = static_cast<uint8_t*>(base->Chip.VramAddress);
    // With AGP textures the chip address must be valid too; if it is VxdFailed both addresses stay
    // 0, as for an image that is not resident.
    if (resident && agp && base->Chip.ChipAddress != VxdFailed) {
        view->VramAddress = static_cast<uint8_t*>(base->Chip.VramAddress);
        view->ChipAddress = base->Chip.ChipAddress;
    }
    view->MipChainDiffers = chip.MipChainDiffers;
    // Judged apart from the image, by PaletteState. With AGP a palette chip address of 0 counts as
    // not placed, just like VxdFailed.
    const bool paletteResident = texture->PaletteState == TextureImageResident && chip.VramPalette &&
                                 (!agp || (chip.PaletteChipAddress != VxdFailed && chip.PaletteChipAddress != 0));
    view->HasPalette = paletteResident ? 1 : 0;
    if (paletteResident) {
        view->VramPalette = static_cast<uint8_t*>(chip.VramPalette);
        view->PaletteChipAddress = chip.PaletteChipAddress;
    }
    // Filled in whether or not the palette is resident; HasPalette tells that. For a color-index
    // texture this code carries the format, since ChooseHwTexelRecord gives none.
    view->PaletteCode = texture->ColorTable.ChipPaletteCode;
    view->PaletteBaseFormat = texture->ColorTable.BaseFormat;
    return 1;
}
