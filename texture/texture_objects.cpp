// Texture objects: construction and destruction, level storage, the
// per-context bindings and the look-ups by target.
#include <cstring>

#include "context/floor_log2.h"
#include "context/gl_error.h"
#include "context/name_table.h"
#include "context/nop_proc.h"
#include "include/device_hooks.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/texel_formats.h"
#include "texture/texture_images.h"
#include "texture/texture_object.h"

// The device's texel-format hook is preferred; the software table stands in
// while a device installs none.
const TexelFormat* ChooseTexelFormat(GLenum internalFormat, GLenum* baseFormat) __attribute__((weak));

namespace {

// Indexed by the TextureTarget constants, so the order must stay 1D, 2D, the two proxies, then the
// shared palette. BoundTextureForTarget turns a matching position straight into a binding index.
const GLenum TargetEnums[TextureTargetCount] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_PROXY_TEXTURE_1D,
                                                GL_PROXY_TEXTURE_2D, GL_SHARED_TEXTURE_PALETTE_EXT};

// An installed hook has the last word: if it returns null, the software table is not tried.
const TexelFormat* ChooseFormat(GLenum internalFormat, GLenum* baseFormat) {
    if (CurrentDeviceHooks && CurrentDeviceHooks->ChooseTexelFormat)
        return CurrentDeviceHooks->ChooseTexelFormat(internalFormat, baseFormat);
    // A weak function that nothing defines has a null address, so it is tested before the call.
    return ChooseTexelFormat ? ChooseTexelFormat(internalFormat, baseFormat) : nullptr;
}

int32_t UploadNothing(GLContext*, TextureObject*) { return 0; }

// Null means no such level; the callers decide whether that is an error.
MipLevel* LevelOf(GLContext* gc, TextureObject* texture, int32_t level) {
    if (!texture->Levels || level < 0 || level >= gc->Constants.MaxTextureLevels) return nullptr;
    return texture->Levels[level];
}

// An empty level: no storage, nothing to read.
void ClearLevel(GLContext* gc, MipLevel* m, uint32_t requestedFormat) {
    // Both buffers go before the record is zeroed, which would lose their pointers.
    gc->Services.Free(gc, m->Data);
    gc->Services.Free(gc, m->AuxBuffer);
    // The chip fields outlive the wipe, so whatever the back-end keeps there is not dropped with
    // the image.
    const MipLevelChip chip = m->Chip;
    *m = {};
    m->Chip = chip;
    m->RequestedFormat = requestedFormat;
    // The wipe left this null, and readers call it without knowing that the level is empty.
    m->Extract = NopAs<TexelExtractProc>();
}

// The sizes, formats and component sizes of a level described by a record.
void DescribeLevel(MipLevel* m, const TexelFormat* format, GLenum internalFormat, GLenum baseFormat, int32_t width,
                   int32_t height, int32_t depth, int32_t border, int32_t innerWidth, int32_t innerHeight,
                   int32_t innerDepth) {
    m->Width = width;
    m->Height = height;
    m->Depth = depth;
    // Relies on ShapeLevel having bounded both sides first; the product is taken in 32 bits.
    m->TexelCount = width * height;
    m->InnerWidth = innerWidth;
    m->InnerHeight = innerHeight;
    m->InnerDepth = innerDepth;
    m->InnerWidthF = static_cast<float>(innerWidth);
    m->InnerHeightF = static_cast<float>(innerHeight);
    m->InnerDepthF = static_cast<float>(innerDepth);
    // Logs come from the inner sizes, not the bordered ones: a width of 66 with border 1 has inner
    // width 64 and log 6.
    m->Log2Width = static_cast<int32_t>(FloorLog2(static_cast<uint32_t>(innerWidth)));
    m->Log2Height = static_cast<int32_t>(FloorLog2(static_cast<uint32_t>(innerHeight)));
    m->Log2Depth = static_cast<int32_t>(FloorLog2(static_cast<uint32_t>(innerDepth)));
    m->Border = border;
    m->RequestedFormat = internalFormat;
    m->BaseFormat = baseFormat;
    m->StorageFormat = format->InternalFormat;
    m->Format = format;
    m->RedBits = format->RedBits;
    m->GreenBits = format->GreenBits;
    m->BlueBits = format->BlueBits;
    m->AlphaBits = format->AlphaBits;
    m->LuminanceBits = format->LuminanceBits;
    m->IntensityBits = format->IntensityBits;
}

// What a requested level would be: its record and inner sizes, when they
// fit the level. Every size is checked before any is shifted or multiplied.
struct LevelShape {
    const TexelFormat* format;
    GLenum baseFormat;
    int32_t innerWidth, innerHeight, innerDepth;
};

// AllocMipLevel reports BadFormat as an invalid enum and TooLarge as an invalid value;
// DescribeMipLevel raises no error for either. TooLarge also covers negative sizes and a bad
// border or level.
enum class ShapeResult { Fits, BadFormat, TooLarge };

ShapeResult ShapeLevel(GLContext* gc, int32_t level, GLenum internalFormat, GLsizei width, GLsizei height,
                       GLsizei depth, GLint border, LevelShape* shape) {
    shape->baseFormat = 0;
    shape->format = ChooseFormat(internalFormat, &shape->baseFormat);
    if (!shape->format) return ShapeResult::BadFormat;
    const int32_t max = gc->Constants.MaxTextureSize;
    // The level must be in range before it is used as a shift count below.
    if (border < 0 || border > 1 || level < 0 || level >= gc->Constants.MaxTextureLevels) return ShapeResult::TooLarge;
    // The border counts on all three axes, so height and depth must include it as well: with
    // border 1, a depth of 1 gives -1 and is refused, while 3 gives one inner layer.
    const int64_t inner[3] = {int64_t{width} - 2 * border, int64_t{height} - 2 * border, int64_t{depth} - 2 * border};
    const int64_t whole[3] = {width, height, depth};
    // The limit halves with each level: with a maximum of 2048, level 3 allows inner sides up to
    // 256, or 258 texels with the border.
    for (int i = 0; i < 3; ++i)
        if (inner[i] < 0 || inner[i] > (max >> level) || whole[i] > int64_t{max} + 2) return ShapeResult::TooLarge;
    shape->innerWidth = static_cast<int32_t>(inner[0]);
    shape->innerHeight = static_cast<int32_t>(inner[1]);
    shape->innerDepth = static_cast<int32_t>(inner[2]);
    return ShapeResult::Fits;
}

}  // namespace

// The software image stores: the pixel paths fill the level's storage.
void StoreTexLevelSoft(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t) {
    // Without a conversion procedure no texels are written, yet the image is still marked for
    // upload.
    if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, 1);
    texture->ImageState = TextureImageUpload;
}

// Same contract as the store above, but the texels come from the framebuffer and the span only
// describes where they go.
void CopyTexLevelSoft(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t) {
    if (gc->Procs.ReadFramebufferImageProc) gc->Procs.ReadFramebufferImageProc(gc, texture, span);
    texture->ImageState = TextureImageUpload;
}

// --- Level storage ---------------------------------------------------------------

uint8_t* AllocMipLevel(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat, GLsizei width,
                       GLsizei height, GLsizei depth, GLint border, int32_t) {
    MipLevel* m = LevelOf(gc, texture, level);
    if (!m) {
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    }
    LevelShape shape;
    // All refusals happen before the level is touched, so a rejected request leaves the previous
    // image intact.
    switch (ShapeLevel(gc, level, internalFormat, width, height, depth, border, &shape)) {
    case ShapeResult::BadFormat:
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    case ShapeResult::TooLarge:
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    case ShapeResult::Fits:
        break;
    }
    const int32_t larger = shape.innerWidth > shape.innerHeight ? shape.innerWidth : shape.innerHeight;
    // Scales the larger side back up to level 0 to get the full chain length: 16 x 64 at level 2
    // gives 64 << 2 = 256, log 8, so 9 levels. The shift cannot overflow, since the side is at
    // most the maximum size >> level.
    texture->LevelCount = static_cast<int32_t>(FloorLog2(static_cast<uint32_t>(larger) << level)) + 1;

    // Computed in 64 bits. A 64 x 32 image at 16 bits per texel takes 4096 bytes, and 4104 are
    // allocated; a side of 0 gives no bytes.
    const uint64_t bytes = uint64_t(shape.format->BitsPerTexel) * uint64_t(width) * uint64_t(height) / 8;
    if (bytes == 0) {
        // An empty image is legal: the function then returns null without an error, so null alone
        // does not tell a caller that the allocation failed.
        ClearLevel(gc, m, 1);
    } else {
        // The result stays in a local until it is checked, so that on failure ClearLevel still has
        // the old pointer to free.
        void* data = gc->Services.Realloc(gc, m->Data, static_cast<size_t>(bytes + 8));
        if (!data) {
            ClearLevel(gc, m, 1);
            SetGLError(GL_OUT_OF_MEMORY);
            return nullptr;
        }
        m->Data = static_cast<uint8_t*>(data);
        // The auxiliary buffer belonged to the previous image and must not survive it.
        gc->Services.Free(gc, m->AuxBuffer);
        m->AuxBuffer = nullptr;
        DescribeLevel(m, shape.format, internalFormat, shape.baseFormat, width, height, depth, border,
                      shape.innerWidth, shape.innerHeight, shape.innerDepth);
        // The border case is settled here once, so texel reads need not test for it.
        m->Extract = border ? shape.format->ExtractBorder : shape.format->Extract;
        texture->LastTexelFormat = shape.format;
    }
    // Only level 0 sets this: 64 x 16 gives 6. If level 0 was just emptied, its logs are zero and
    // so is the result.
    if (level == 0) {
        int32_t log2 = m->Log2Width > m->Log2Height ? m->Log2Width : m->Log2Height;
        texture->MaxLevel = log2 > m->Log2Depth ? log2 : m->Log2Depth;
    }
    return m->Data;
}

// The proxy counterpart of AllocMipLevel: it records what the level would be but allocates nothing
// and raises no error, so its null result says nothing about success.
uint8_t* DescribeMipLevel(GLContext* gc, TextureObject* texture, int32_t level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLsizei depth, GLint border, int32_t) {
    MipLevel* m = LevelOf(gc, texture, level);
    if (!m) return nullptr;
    LevelShape shape;
    // Clearing first makes a refused request read back as zero sizes and format 0. On success the
    // extractor stays the no-op, because DescribeLevel does not set it.
    ClearLevel(gc, m, 0);
    if (ShapeLevel(gc, level, internalFormat, width, height, depth, border, &shape) == ShapeResult::Fits)
        DescribeLevel(m, shape.format, internalFormat, shape.baseFormat, width, height, depth, border,
                      shape.innerWidth, shape.innerHeight, shape.innerDepth);
    return nullptr;
}

// Drops storage only; the sizes and formats stay in the record. The nulled pointers keep a later
// allocation or release from using the old blocks.
void FreeMipLevel(GLContext* gc, TextureObject* texture, int32_t level) {
    MipLevel* m = LevelOf(gc, texture, level);
    if (!m) return;
    gc->Services.Free(gc, m->Data);
    gc->Services.Free(gc, m->AuxBuffer);
    m->Data = nullptr;
    m->AuxBuffer = nullptr;
}

// --- Objects ---------------------------------------------------------------------

void FreeTextureObject(GLContext* gc, TextureObject* texture) {
    if (!texture) return;
    if (texture->Levels) {
        for (int32_t i = 0; i < gc->Constants.MaxTextureLevels; ++i)
            if (texture->FreeLevel) texture->FreeLevel(gc, texture, i);
        // All records live in one block that starts at level 0. It can go only after the loop,
        // which still reads the records, and before the pointer array that leads to it.
        gc->Services.Free(gc, texture->Levels[0]);
    }
    // The object's own table is freed, not Palette, which may point at the shared palette's
    // entries.
    gc->Services.Free(gc, texture->ColorTable.Entries);
    gc->Services.Free(gc, texture->Levels);
    gc->Services.Free(gc, texture);
}

// Returns an object with one reference, which for a named texture becomes the name table's. Fields
// not set here stay zero from Calloc.
TextureObject* CreateTextureObject(GLContext* gc, uint32_t name, int32_t targetIndex) {
    if (targetIndex < 0 || targetIndex >= int32_t{TextureTargetCount}) return nullptr;
    const int32_t levels = gc->Constants.MaxTextureLevels;
    auto* t = static_cast<TextureObject*>(gc->Services.Calloc(gc, 1, sizeof(TextureObject)));
    MipLevel** pointers = static_cast<MipLevel**>(gc->Services.Calloc(gc, levels, sizeof(MipLevel*)));
    auto* records = static_cast<MipLevel*>(gc->Services.Calloc(gc, levels, sizeof(MipLevel)));
    // The three blocks are checked together, so a partial failure gives back whichever were
    // obtained.
    if (!t || !pointers || !records) {
        gc->Services.Free(gc, t);
        gc->Services.Free(gc, pointers);
        gc->Services.Free(gc, records);
        return nullptr;
    }
    t->RefCount = 1;
    t->Owner = gc;
    t->Name = t->CreatedName = name;
    t->TargetIndex = targetIndex;
    t->Priority = 1.0f;
    t->WrapS = t->WrapT = GL_REPEAT;
    t->MinFilter = GL_NEAREST_MIPMAP_LINEAR;
    t->MagFilter = GL_LINEAR;
    t->ColorTable.Target = TargetEnums[targetIndex];
    t->ColorTable.InternalFormat = GL_RGBA;
    t->UploadImage = t->UploadPalette = UploadNothing;
    t->StoreImage = t->StoreSubImage = StoreTexLevelSoft;
    t->CopyImage = CopyTexLevelSoft;
    t->FreeLevel = FreeMipLevel;
    t->Destroy = FreeTextureObject;
    // The shared palette keeps dimension 0 and a null AllocLevel, as it holds no images.
    if (targetIndex != TextureTargetSharedPalette) {
        t->Dimension = (targetIndex == TextureTarget1D || targetIndex == TextureTargetProxy1D) ? 1 : 2;
        t->AllocLevel = targetIndex <= TextureTarget2D ? AllocMipLevel : DescribeMipLevel;
    }
    // Levels start out empty but callable, in the same state ClearLevel leaves for an empty image.
    for (int32_t i = 0; i < levels; ++i) {
        pointers[i] = &records[i];
        records[i].RequestedFormat = 1;
        records[i].Extract = NopAs<TexelExtractProc>();
    }
    t->Levels = pointers;
    return t;
}

// --- Look-ups --------------------------------------------------------------------

TexParamBlock* TexParamsForTarget(GLContext* gc, GLenum target) {
    // Only the two real targets answer here; proxies and the shared palette get null.
    if (target == GL_TEXTURE_1D) return &gc->Attrib.Texture.TexParams[TextureTarget1D];
    if (target == GL_TEXTURE_2D) return &gc->Attrib.Texture.TexParams[TextureTarget2D];
    return nullptr;
}

TexParamBlock* TexBindingForTarget(GLContext* gc, GLenum target) { return TexParamsForTarget(gc, target); }

// Unlike the parameter look-up, this also finds proxies and the shared palette. No reference is
// taken for the caller.
TextureObject* BoundTextureForTarget(GLContext* gc, GLenum target) {
    for (int32_t i = 0; i < int32_t{TextureTargetCount}; ++i)
        if (TargetEnums[i] == target) return gc->TextureBindings.BoundTextures[i];
    return nullptr;
}

TextureObject* SharedPaletteTexture(GLContext* gc) {
    return gc->TextureBindings.BoundTextures[TextureTargetSharedPalette];
}

// --- Binding ---------------------------------------------------------------------

void BindTextureObject(GLContext* gc, int32_t index, uint32_t name) {
    if (index < 0 || index >= int32_t{TextureTargetCount}) return;
    TextureBindings& b = gc->TextureBindings;
    TextureObject* next = b.DefaultTextures[index];
    if (name != 0) {
        if (!b.TextureNames) return;
        // The look-up's reference is kept and becomes the binding's, which is why the success path
        // has no unlock.
        next = static_cast<TextureObject*>(LockNamedObject(gc, b.TextureNames, name));
        // An object stays with the target it was created for; the refused bind must give its
        // reference back.
        if (next && next->TargetIndex != index) {
            UnlockNamedObject(gc, &NameKindTexture, next);
            SetGLError(GL_INVALID_OPERATION);
            return;
        }
        if (!next) {
            next = b.TextureCreateProc ? b.TextureCreateProc(gc, name, index) : nullptr;
            if (!next) {
                SetGLError(GL_OUT_OF_MEMORY);
                return;
            }
            // The table's reference, then the binding's.
            if (!StoreNamedObject(gc, b.TextureNames, name, next)) {
                // Nobody else refers to the new object yet, so it is destroyed directly instead of
                // through its count.
                next->Destroy(gc, next);
                return;
            }
            // Creation gave a count of 1 for the table; the binding makes it 2.
            ++next->RefCount;
        }
    }
    if (!next) return;
    TexParamBlock& block = gc->Attrib.Texture.TexParams[index];
    // A default object holds no binding reference; a named one does, whatever
    // name the block carries.
    if (TextureObject* old = b.BoundTextures[index]) {
        // The context's block holds the live parameters while an object is bound, so they are
        // saved into the old object before the new ones overwrite them. The eight words are two
        // wraps, two filters and four border components. This must precede the unlock, which may
        // drop the last reference.
        std::memcpy(&old->WrapS, &block.WrapS, 8 * sizeof(uint32_t));
        old->Priority = block.Priority;
        if (old != b.DefaultTextures[index]) UnlockNamedObject(gc, &NameKindTexture, old);
    }
    b.BoundTextures[index] = next;
    // Loading after the save also makes rebinding the same object harmless: its parameters go out
    // and come back unchanged, and the extra reference from the look-up replaces the one just
    // released.
    std::memcpy(&block.WrapS, &next->WrapS, 8 * sizeof(uint32_t));
    block.BoundName = next->Name;
    block.Priority = next->Priority;
}
