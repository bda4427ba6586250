// glTexImage2D and glTexSubImage2D behind the emulation's entries: the
// device format of an image, its placement, compression and cache look-up,
// level loads, and updates through the ring of textures of one size.
#include "glemu/glemu_tex_images.h"

#include <cstring>

#include "glemu/glemu_device.h"
#include "glemu/glemu_disk_cache.h"
#include "glemu/glemu_residency.h"
#include "glemu/glemu_textures.h"
#include "include/gl_enums.h"

namespace {

GLemuTextureGlobals& T() { return GLemuTextures; }

// Whether LevelZero may compress an image itself. ModeNever does not stop it from taking blocks
// out of the disk cache.
enum : uint32_t {
    ModeNever = 0,
    ModeOpaque = 1,
    ModeOneBitAlpha = 2,
};

struct DeviceFormat {
    // Joined with the placement bits to form the device's format argument. Code 0 marks a
    // compressed texture throughout this code.
    uint32_t Code;
    uint32_t Kind;
    // A float because a compressed texel takes half a byte.
    float BytesPerTexel;
    uint32_t Mode;
};

// By the class of the image: paletted, luminance, colour, colour and alpha.
const DeviceFormat PalettedFormat = {1, CoravelTexelIndex8, 1.0f, ModeOpaque};
const DeviceFormat LuminanceFormat = {4, CoravelTexel8, 1.0f, ModeNever};
const DeviceFormat ColorFormat = {2, CoravelTexel32, 4.0f, ModeOpaque};
// Not compressed as it stands; LevelZero swaps in code 4 with ModeOneBitAlpha when the alphas
// allow it.
const DeviceFormat ColorAlphaFormat = {5, CoravelTexel32, 4.0f, ModeNever};
const DeviceFormat CompressedFormat = {0, CoravelTexelQarn, 0.5f, ModeNever};

// The placement to try first and the one to fall back on; when both are equal, MakeSource gives up
// after a single failure.
struct Placement {
    uint32_t First, Then;
};

Placement PlacementFor(uint32_t code) {
    if (!GLemuState.Options.TextureCache) return {0, CoravelPlacementDirect};
    if (code == 2 || code == 4) return {CoravelPlacementSource, CoravelPlacementSource};
    return {CoravelPlacementDirect, CoravelPlacementSource};
}

// Rejects zero and negative sizes before callers cast them to unsigned.
bool SizeValid(GLsizei width, GLsizei height) {
    return width >= 1 && height >= 1 && width <= GLemuMaxTextureSize && height <= GLemuMaxTextureSize;
}

// The default also covers compressed textures, whose updates are converted as 32-bit texels.
GLemuTexelTarget TargetOfKind(uint32_t kind) {
    switch (kind) {
    case CoravelTexelIndex8: return GLemuTargetIndex;
    case CoravelTexel8: return GLemuTarget8;
    default: return GLemuTarget32;
    }
}

// Gives 4 for the compressed kind too, not its real half byte, so it suits converted client
// images, not blocks. HigherLevel and GLemuTexSubImage2D never pass a still compressed record to
// LoadClipped.
float BytesOfKind(uint32_t kind) { return TargetOfKind(kind) == GLemuTarget32 ? 4.0f : 1.0f; }

// Every alpha 0 or 255.
bool OneBitAlpha(const uint8_t* texels, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (texels[i * 4 + 3] != 0 && texels[i * 4 + 3] != 255) return false;
    return true;
}

// Depends on the numeric order of the states. Callers take this before they detach or release
// anything, as those steps may change the state.
bool Drawable(const GLemuTexRecord& r) { return r.State >= 1 && r.State <= 4; }

// A source-only texture has nothing to draw from yet, so Drawing is 0; a direct one is drawn from
// its source.
void FillSampling(GLemuTexRecord* r, uint32_t placement) {
    if (placement == CoravelPlacementSource) {
        r->Drawing = 0;
        r->State = GLemuTexSourceOnly;
    } else {
        r->Drawing = r->Source;
        r->State = GLemuTexDirect;
    }
}

// A rectangle of a level clipped to it: the part of the client's image that
// lands inside, and where it starts in that image.
struct Clipped {
    int32_t X, Y, Width, Height;
    int32_t SkipX, SkipY;
};

// At x = -8 and width 16 on a 64-wide level, X is 0, Width 8 and SkipX 8. The sums are 64-bit so
// that a large offset plus width cannot overflow. With no overlap it returns false and leaves out
// unset.
bool ClipToLevel(int32_t levelWidth, int32_t levelHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                 Clipped* out) {
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int64_t x1 = int64_t(x) + width < levelWidth ? int64_t(x) + width : levelWidth;
    const int64_t y1 = int64_t(y) + height < levelHeight ? int64_t(y) + height : levelHeight;
    if (x0 >= x1 || y0 >= y1) return false;
    *out = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0), int32_t(x0 - x), int32_t(y0 - y)};
    return true;
}

// Loads the clipped part of a converted image of width columns.
int32_t LoadClipped(const GLemuTexRecord& r, const uint8_t* image, int32_t width, const Clipped& c, int32_t level) {
    const float bytes = BytesOfKind(r.Kind);
    // The pitch follows the full client row, not the clipped width, since the rows skipped over
    // are still in memory.
    const int32_t pitch = GLemuPitch(uint32_t(width), bytes);
    // With width 16, SkipX 3, SkipY 2 and four-byte texels, loading starts at (32 + 3) * 4 = 140
    // bytes.
    const uint8_t* first = image + (size_t(c.SkipY) * size_t(width) + size_t(c.SkipX)) * size_t(bytes);
    return GLemuDeviceCall<&CoravelOps::LoadTexture>(r.Source, r.Kind, c.X, c.Y, c.Width, pitch, c.Height, level,
                                                     1, static_cast<const void*>(first));
}

uint32_t CreateSource(GLemuTexRecord* r, uint32_t format, uint32_t width, float bytes, uint32_t height,
                      uint32_t levels, uint32_t kind, const void* texels) {
    return GLemuDeviceCall<&CoravelOps::CreateTexture>(format, int32_t(width), GLemuPitch(width, bytes),
                                                       int32_t(height), int32_t(levels), kind, texels, &r->Source);
}

uint32_t HigherLevel(GLemuTexRecord* r, uint32_t level, const uint8_t* image, GLsizei width, GLsizei height,
                     uint32_t drawable) {
    // LevelZero made a single level in this case, so higher ones are accepted and dropped.
    if (!GLemuState.Options.Mipmapping) return drawable;
    // Refuses levels for compressed textures, for textures without a source, and beyond the chain
    // made at level 0.
    if (r->FormatCode == 0 || r->Source == 0 || level >= r->Levels) return 0;
    // The smallest level is taken as the sign that the chain has been given: with 4 levels, level
    // 3 sets the flag, even with a null image.
    if (level == r->Levels - 1) r->AllLevelsLoaded = 1;
    Clipped c;
    if (image && ClipToLevel(int32_t(GLemuLevelSize(r->Width, level)), int32_t(GLemuLevelSize(r->Height, level)), 0,
                             0, width, height, &c))
        LoadClipped(*r, image, width, c, int32_t(level));
    return drawable;
}

// The client's image as the arguments of a level-0 call give it.
struct ClientImage {
    GLenum Format, Type;
    // Borrowed for the length of the call; LevelZero may convert from it a second time.
    const void* Pixels;
};

// Makes the source texture in the first placement, else the second; false
// (reported, the failed flag set) when neither works.
bool MakeSource(GLemuTexRecord* r, const DeviceFormat& f, Placement placement, uint32_t width, uint32_t height,
                uint32_t levels, const void* texels, uint32_t* format) {
    *format = placement.First;
    // Runs at most twice. On success format holds the placement that worked, which LevelZero needs
    // for FillSampling.
    while (!CreateSource(r, f.Code | *format, width, f.BytesPerTexel, height, levels, f.Kind, texels)) {
        if (*format == placement.Then) {
            CoravelReportError();
            r->Failed = 1;
            return false;
        }
        *format = placement.Then;
    }
    return true;
}

// Level 0: chooses the device format and placement, compresses or takes
// the cached blocks, makes the source texture and loads it. image holds the
// converted texels (taken over), or null.
uint32_t LevelZero(GLemuTexRecord* r, bool paletted, uint32_t internalClass, uint8_t* image, const ClientImage& client,
                   uint32_t width, uint32_t height, uint32_t drawable) {
    // The old source goes before a new one is made. The handle is recovered from the record's
    // position in the array.
    if (r->Source) GLemuReleaseTexture(static_cast<uint32_t>(r - T().Records));
    // A texture that failed before gets its chance with the new image.
    r->Failed = 0;
    const GLemuOptionValues& options = GLemuState.Options;
    DeviceFormat f = paletted ? PalettedFormat
                              : internalClass == 1 ? LuminanceFormat
                              : internalClass == 3 ? ColorFormat
                                                   : ColorAlphaFormat;
    // An image with soft alpha keeps code 5 and is not compressed here; without an image the
    // alphas cannot be checked, so code 5 stays as well.
    if (!paletted && internalClass == 4 && options.AutoQarn && image && OneBitAlpha(image, width * height))
        f = {4, CoravelTexel32, 4.0f, ModeOneBitAlpha};
    uint32_t levels = 0;
    uint8_t* blocks = nullptr;
    // The look-up uses the converted 32-bit texels, so paletted and luminance images are left out.
    // A hit also supplies the level count.
    if (options.QarnDiskCache && f.Kind == CoravelTexel32 && image)
        blocks = TexCacheRead(reinterpret_cast<const uint32_t*>(image), width, height, internalClass == 4, &levels);
    if (blocks)
        f.Code = 0;
    else
        levels = GLemuFullLevels(width, height);
    // Chosen after the cache look-up but before compression: cached blocks are placed as code 0,
    // while an image compressed below keeps the placement of its original code.
    const Placement placement = PlacementFor(f.Code);
    // An image given again for a texture in use is never compressed.
    const uint32_t mode = drawable ? uint32_t(ModeNever) : f.Mode;
    // A null result falls through to the uncompressed path below.
    if (!blocks && options.AutoQarn && mode != ModeNever && f.Code != 0 && image)
        blocks = QarnCompressTexture(image, width, height, &levels, f.BytesPerTexel, mode == ModeOneBitAlpha, paletted);
    uint32_t format = 0;
    if (!blocks) {
        if (!options.Mipmapping) levels = 1;
        // This path owns image and must free it on each exit. The result is 1 although nothing was
        // made; the failure is in the Failed flag.
        if (!MakeSource(r, f, placement, width, height, levels, nullptr, &format)) {
            GLemuFree(image);
            return 1;
        }
        r->AllLevelsLoaded = 0;
        // Set ahead of the common assignments below because LoadClipped reads the kind from the
        // record.
        r->Kind = f.Kind;
        const Clipped whole = {0, 0, int32_t(width), int32_t(height), 0, 0};
        // A failed load is only flagged: the source exists, so the record is still filled in.
        if (image && !LoadClipped(*r, image, int32_t(width), whole, 0)) {
            CoravelReportError();
            r->Failed = 1;
        }
        GLemuFree(image);
        // Cleared so that the uncompressed path stores no kept copy below.
        image = nullptr;
    } else {
        // From here the kind, code 0 and half-byte size describe the blocks, no longer the
        // client's image.
        f = CompressedFormat;
        const bool made = MakeSource(r, f, placement, width, height, levels, blocks, &format);
        GLemuFree(blocks);
        // Decompress rebuilds from 32-bit texels, so one-byte indices cannot serve as the kept
        // copy. If this conversion fails, image is null and no copy is kept.
        if (paletted) {
            // Kept as the colours the indices name now.
            GLemuFree(image);
            image = GLemuConvertImage(client.Format, client.Type, int32_t(width), int32_t(height), client.Pixels,
                                      GLemuTarget32);
        }
        if (!made) {
            GLemuFree(image);
            return 1;
        }
        if (levels > 1) r->AllLevelsLoaded = 1;
    }
    r->Levels = levels;
    r->Width = width;
    r->Height = height;
    FillSampling(r, format & CoravelPlacementDirect);
    r->BytesPerTexel = f.BytesPerTexel;
    r->FormatCode = f.Code;
    r->Kind = f.Kind;
    // The record takes ownership. Only compressed textures get a copy, for Decompress to start
    // from; a 64 by 64 one records 16384 bytes.
    r->KeptCopy = image;
    r->KeptBytes = image ? width * height * 4 : 0;
    return drawable;
}

}  // namespace

// The result is no success flag. A first image that loads well returns 0, as the texture was not
// drawable before; replacing a drawable one returns 1, and so does a failure to make the source.
uint32_t GLemuTexImage2D(GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, const GLvoid* texels, uint32_t handle) {
    if (handle >= GLemuTextureHandles || level < 0 || level >= GLemuMaxLevels || !SizeValid(width, height)) return 0;
    GLemuTexRecord* r = &T().Records[handle];
    const bool paletted = level == 0 && (format == GL_COLOR_INDEX || internalFormat == GL_COLOR_INDEX8_EXT);
    const uint32_t internalClass = GLemuInternalClass(internalFormat);
    // Formats the emulation does not store make nothing.
    if (level == 0 && !paletted && internalClass == 0) return 0;
    // Higher levels must match the kind recorded by level 0, whatever internal format they name.
    GLemuTexelTarget target = TargetOfKind(r->Kind);
    if (level == 0) target = paletted ? GLemuTargetIndex : internalClass == 1 ? GLemuTarget8 : GLemuTarget32;
    if (texels && !GLemuConvertible(format, type, target)) return 0;
    // Null texels are allowed and give a texture whose contents are not loaded.
    uint8_t* image = texels ? GLemuConvertImage(format, type, width, height, texels, target) : nullptr;
    if (texels && !image) return 0;
    const uint32_t drawable = Drawable(*r) ? 1 : 0;
    // Comes after all the refusals above, so a refused call leaves the record as it was.
    GLemuDetachTexture(r);
    if (level > 0) {
        const uint32_t result = HigherLevel(r, uint32_t(level), image, width, height, drawable);
        // HigherLevel only borrows the image, whereas LevelZero takes it over and must not have it
        // freed here.
        GLemuFree(image);
        return result;
    }
    return LevelZero(r, paletted, internalClass, image, {format, type, texels}, uint32_t(width), uint32_t(height),
                     drawable);
}

namespace {

// The ring of textures of one size and format that full-width updates go
// through, made at the first sub-image after texture initialisation.
void MakeRing(const GLemuTexRecord& r) {
    GLemuUpdateRing& ring = T().Ring;
    if (GLemuState.Options.TextureCache) GLemuEvictEveryTexture();
    // A compressed texture is updated as the 32-bit one it turns into.
    ring.Width = r.Width;
    ring.Height = r.Height;
    ring.FormatCode = r.FormatCode == 0 ? 4 : r.FormatCode;
    ring.Kind = r.FormatCode == 0 ? uint32_t(CoravelTexel32) : r.Kind;
    ring.BytesPerTexel = BytesOfKind(ring.Kind);
    uint32_t placement = 0;
    int32_t made = 0;
    // The first failure switches to direct placement and tries the same slot again; the second
    // ends the loop. A ring may thus mix both placements and be shorter than its capacity.
    while (made < int32_t(GLemuRingCapacity)) {
        if (GLemuDeviceCall<&CoravelOps::CreateTexture>(
                ring.FormatCode | placement, int32_t(ring.Width), GLemuPitch(ring.Width, ring.BytesPerTexel),
                int32_t(ring.Height), 1, ring.Kind, static_cast<const void*>(nullptr), &ring.Textures[made])) {
            ++made;
        } else if (placement == 0) {
            placement = CoravelPlacementDirect;
        } else {
            break;
        }
    }
    // -1 records that nothing could be made, so later sub-images neither try again, which only a
    // count of 0 asks for, nor use the ring.
    ring.Count = made > 0 ? made : -1;
    ring.NextSlot = ring.FirstSlotOfFrame = ring.UsesThisFrame = 0;
}

// A compressed texture becomes the 32-bit texture it was made from.
bool Decompress(GLemuTexRecord* r) {
    if (r->State == GLemuTexResident) {
        GLemuEvictTexture(r);
        // Drops the reload that GLemuTexSubImage2D has just asked for, since the source it refers
        // to is freed below.
        r->Reload = 0;
    } else {
        GLemuDetachTexture(r);
    }
    GLemuUnbindDrawing(r);
    if (r->Source) GLemuDeviceCall<&CoravelOps::FreeTexture>(r->Source);
    // The record must not keep handles to the texture just freed, above all if the creation below
    // fails.
    r->Source = r->Drawing = 0;
    const uint32_t placement = GLemuState.Options.TextureCache ? uint32_t(CoravelPlacementSource) : 0u;
    // The copy is used only when its size fits the texture, 8192 bytes for 64 by 32; otherwise the
    // new texture starts without texels.
    const void* kept = r->KeptBytes == r->Width * r->Height * 4 ? r->KeptCopy : nullptr;
    // Only level 0 was kept, so the chain shrinks to one level and HigherLevel refuses the others
    // from now on.
    r->Levels = 1;
    if (!GLemuDeviceCall<&CoravelOps::CreateTexture>(4u | placement, int32_t(r->Width), int32_t(r->Width * 4),
                                                     int32_t(r->Height), 1, uint32_t(CoravelTexel32), kept,
                                                     &r->Source)) {
        CoravelReportError();
        r->Failed = 1;
        r->State = GLemuTexEmpty;
        return false;
    }
    FillSampling(r, placement);
    r->BytesPerTexel = 4.0f;
    r->FormatCode = 4;
    r->Kind = CoravelTexel32;
    r->AllLevelsLoaded = 0;
    // Freed only after creation has read it. On the failure path above it stays with the record.
    GLemuFree(r->KeptCopy);
    r->KeptCopy = nullptr;
    r->KeptBytes = 0;
    GLemuUnbindDrawing(r);
    return true;
}

// The update must span the full width but may cover fewer rows. Size, code and kind must match
// because whole textures are copied between source and ring.
bool RingServes(const GLemuUpdateRing& ring, const GLemuTexRecord& r, GLsizei width) {
    return ring.Count > 0 && r.Width == ring.Width && r.Height == ring.Height && r.FormatCode == ring.FormatCode &&
           r.Kind == ring.Kind && uint32_t(width) == ring.Width;
}

}  // namespace

uint32_t GLemuTexSubImage2D(GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const GLvoid* texels, uint32_t handle) {
    if (handle >= GLemuTextureHandles || !texels || !SizeValid(width, height)) return 0;
    GLemuTexRecord* r = &T().Records[handle];
    const uint32_t result = Drawable(*r) ? 1 : 0;
    GLemuUpdateRing& ring = T().Ring;
    // The first texture updated decides the ring's size and format; textures that differ are
    // loaded directly.
    if (ring.Count == 0) MakeRing(*r);
    if (level != 0 || r->State == GLemuTexEmpty || r->Source == 0) return 0;
    // Rectangles outside the level are clipped to it, or refused.
    Clipped c;
    if (!ClipToLevel(int32_t(r->Width), int32_t(r->Height), xoffset, yoffset, width, height, &c)) return result;
    // A compressed texture is about to become 32-bit, so its update is converted for that.
    // Converting before Decompress means an unsupported format leaves the texture compressed.
    const uint32_t kind = r->FormatCode == 0 ? uint32_t(CoravelTexel32) : r->Kind;
    uint8_t* image = GLemuConvertImage(format, type, width, height, texels, TargetOfKind(kind));
    if (!image) return result;
    // Marks the resident copy as out of date; the flag is cleared again if Decompress or the ring
    // path evicts that copy.
    if (r->State == GLemuTexResident) r->Reload = 1;
    uint32_t converted = 0;
    if (r->FormatCode == 0) {
        converted = 1;
        if (!Decompress(r)) {
            GLemuFree(image);
            return 1;
        }
    }
    // The count rises only for updates the ring could serve. Starting from 0 with 8 textures,
    // seven updates pass and the eighth loads the source directly.
    if (RingServes(ring, *r, width) && ++ring.UsesThisFrame < uint32_t(ring.Count)) {
        if (r->State == GLemuTexResident) {
            GLemuEvictTexture(r);
            r->Reload = 0;
        }
        const uint32_t slot = ring.NextSlot;
        ring.Serves[slot] = handle;
        ring.NextSlot = (slot + 1) % uint32_t(ring.Count);
        // The new state remembers whether the texture was source-only or direct, also when it
        // already draws from the ring.
        r->State = (r->State == GLemuTexSourceOnly || r->State == GLemuTexRingFromSourceOnly)
                       ? uint32_t(GLemuTexRingFromSourceOnly)
                       : uint32_t(GLemuTexRingFromDirect);
        r->Drawing = ring.Textures[slot];
        // The source is updated first and then copied whole into the slot's texture, so rows
        // outside the update are right there too.
        LoadClipped(*r, image, width, c, 0);
        GLemuDeviceCall<&CoravelOps::CopyTexture>(ring.Textures[slot], r->Source);
    } else if (!LoadClipped(*r, image, width, c, 0)) {
        CoravelReportError();
    }
    GLemuFree(image);
    // A decompressed texture reports 1 even if it was not drawable before, since its device
    // texture has been replaced.
    return result | converted;
}
