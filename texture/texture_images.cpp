// Texture images: the argument checks the image and copy entries share, the
// image and sub-image entries with the bodies list execution calls, the
// level descriptions for the pixel paths, and the completeness test.
#include "texture/texture_images.h"

#include "context/gl_error.h"
#include "context/state_entry.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "include/texture_memory.h"
#include "texture/color_tables.h"
#include "texture/framebuffer_spans.h"
#include "texture/texel_formats.h"


namespace {

// Moves client images into texture levels and decides whether a texture can be drawn with. The gl
// entries and the Packed functions both gather their arguments for TexImageBody or
// TexSubImageBody. Each body checks the arguments, allocates or finds the level, describes the
// client image as source and the level as destination, and hands the span to the object's store
// procedure. CheckTexImageArgs picks both store procedures and leaves them on the object, so later
// sub-image calls depend on that choice. CheckTextureForHardware reads the resulting levels, and
// can also change the palette pointer and residency.
bool IsQarnFormat(GLenum format) { return format == GL_RGB_QARN || format == GL_RGB_QARN_ALT; }

// The colour index formats have consecutive GL values, so a range test covers them.
bool IsColorIndexFormat(GLenum internalFormat) {
    return internalFormat >= GL_COLOR_INDEX1_EXT && internalFormat <= GL_COLOR_INDEX16_EXT;
}

// 0 or the error of the type against the format.
GLenum CheckType(GLenum format, GLenum type) {
    // Bitmap data has one bit per pixel, which can only be an index.
    if (type == GL_BITMAP) return format == GL_COLOR_INDEX ? GLenum{0} : GLenum{GL_INVALID_ENUM};
    return PixelTypeFormatError(format, type);
}

// The range from GL_RED runs through the single components, RGB, RGBA and the luminance formats.
// GL_COLOR_INDEX is named apart because the stencil and depth formats lie between it and GL_RED.
bool IsClientFormat(GLenum format) {
    return format == GL_COLOR_INDEX || (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
           format == GL_BGR_EXT || format == GL_BGRA_EXT;
}

// The values 1 to 4 are the old component counts. The first range starts at GL_ALPHA, so GL_RED,
// GL_GREEN and GL_BLUE are valid for client data but not as internal formats.
bool IsInternalFormat(GLenum f) {
    return (f >= 1 && f <= 4) || (f >= GL_ALPHA && f <= GL_LUMINANCE_ALPHA) || f == GL_R3_G3_B2 ||
           (f >= GL_ALPHA4 && f <= GL_INTENSITY16) || (f >= GL_RGB4 && f <= GL_RGBA16) || IsColorIndexFormat(f) ||
           IsQarnFormat(f);
}

// The formats a Qarn level can be made from.
bool IsQarnSource(GLenum format) {
    switch (format) {
    case 3:
    case 4:
    case GL_RGB:
    case GL_RGBA:
    case GL_RGB8:
    case GL_RGBA8:
    case GL_BGR_EXT:
    case GL_BGRA_EXT:
        return true;
    default:
        return IsQarnFormat(format);
    }
}

// The bound object of an image target, or null.
TextureObject* ObjectForTarget(GLContext* gc, GLenum target, int32_t dimension) {
    TextureObject* t = BoundTextureForTarget(gc, target);
    // The dimension test stops a 1-D call from naming a 2-D target, and the other way round.
    return t && t->Dimension == dimension ? t : nullptr;
}

// A store for an image the software paths cannot read (ready-made Qarn
// blocks without the chip's encoder).
void StoreNothing(GLContext*, PixelSpanInfo*, TextureObject*, int32_t) {}

// The range test must come before the index into Levels. Null means either a level out of range or
// one without storage.
MipLevel* StoredLevel(GLContext* gc, TextureObject* t, GLint level) {
    if (level < 0 || level >= gc->Constants.MaxTextureLevels) return nullptr;
    MipLevel* m = t->Levels[level];
    return m->Data ? m : nullptr;
}

// Both sides of the span must be described before this runs, and the pack side is skipped when the
// unpack side fails.
bool ComputeLayouts(GLContext* gc, PixelSpanInfo* span) { return InitUnpackSpan(gc, span) && InitPackSpan(gc, span); }

// The client image as the source of a store.
void DescribeClientImage(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, const void* pixels, uint8_t preUnpacked) {
    *span = {};
    InitClientUnpackSpan(gc, span, width, height, 1, format, type, pixels, preUnpacked);
    span->ZoomY = 1.0f;
}

// Width and height include the border. For 1-D images the height is not read, and the row count
// comes from the border instead.
struct ImageArgs {
    GLenum target;
    GLint level;
    GLint internalFormat;
    GLsizei width, height;
    GLint border;
    GLenum format, type;
    const void* pixels;
};

// glTexImage1D and glTexImage2D after the entry's own steps.
void TexImageBody(GLContext* gc, const ImageArgs& a, int32_t dimension, uint8_t preUnpacked) {
    TextureObject* t = CheckTexImageArgs(gc, a.target, a.level, a.internalFormat, a.border, a.format, a.type,
                                         dimension);
    if (!t) return;
    const int64_t border2 = 2 * int64_t{a.border};
    // The size inside the border must be a power of two or zero: width 18 with border 1 leaves 16
    // and passes. The arithmetic is 64-bit, so extreme sizes cannot overflow.
    if (!PowerOfTwoOrZero(a.width - border2) || (dimension == 2 && !PowerOfTwoOrZero(a.height - border2))) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    // Negative levels name a whole Qarn chain, which only 2-D images have.
    if (a.level < 0 && dimension == 1) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    if (t->RefCount > 2) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    const GLsizei rows = dimension == 1 ? static_cast<GLsizei>(border2 + 1) : a.height;
    const GLsizei depth = static_cast<GLsizei>(border2 + 1);
    GLint level = a.level;
    uint8_t* data;
    if (level >= 0) {
        data = t->AllocLevel(gc, t, level, a.internalFormat, a.width, rows, depth, a.border, dimension);
    } else {
        // Levels 0 to -level, each half the last; the chain ends at 1 x 1.
        int32_t last = 0;
        // With level -5 and an 8 x 2 image, the loop allocates 8 x 2, 4 x 1, 2 x 1 and 1 x 1, then
        // stops with last at 3. The argument check limits -level to the highest valid index, so k
        // stays in range.
        for (int32_t k = 0; k <= -a.level; ++k) {
            const GLsizei w = a.width >> k > 0 ? a.width >> k : 1;
            const GLsizei h = a.height >> k > 0 ? a.height >> k : 1;
            if (!t->AllocLevel(gc, t, k, a.internalFormat, w, h, depth, a.border, dimension)) {
                SetGLError(GL_INVALID_OPERATION);
                return;
            }
            last = k;
            if (w == 1 && h == 1) break;
        }
        // The store procedure gets the chain's real length as a negative level, -3 in the case
        // above. A 1 x 1 base gives 0, which is an ordinary single level.
        level = -last;
        data = t->Levels[0]->Data;
    }
    // Null pixels are legal in GL: the level gets its storage but nothing is written to it.
    if (a.pixels && data) {
        PixelSpanInfo span;
        DescribeClientImage(gc, &span, a.width, dimension == 2 ? a.height : 1, a.format, a.type, a.pixels,
                            preUnpacked);
        // A chain is described by its level 0, while the store call still receives the negative
        // level.
        if (DescribeLevelDestination(gc, &span, t, level < 0 ? 0 : level, 0, 0) && ComputeLayouts(gc, &span))
            t->StoreImage(gc, &span, t, level);
    }
    MarkTextureChanged(gc);
}

// Offsets count from the first texel inside the border, so they may be as low as minus the border.
struct SubImageArgs {
    GLenum target;
    GLint level;
    GLint xoffset, yoffset;
    GLsizei width, height;
    GLenum format, type;
    const void* pixels;
};

void TexSubImageBody(GLContext* gc, const SubImageArgs& a, int32_t dimension, uint8_t preUnpacked) {
    TextureObject* t = CheckTexSubImageArgs(gc, a.target, a.level, a.format, a.type, dimension);
    if (!t) return;
    // The check above has already refused levels out of range, so null here means the level has no
    // storage yet.
    const MipLevel* m = StoredLevel(gc, t, a.level);
    if (!m) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    if (!SubRectFits(m, a.xoffset, a.width, m->Width) ||
        (dimension == 2 && !SubRectFits(m, a.yoffset, a.height, m->Height))) {
        SetGLError(GL_INVALID_VALUE);
        return;
    }
    const GLsizei height = dimension == 2 ? a.height : 1;
    // An empty rectangle or null pixels is not an error; the store is just skipped.
    if (a.pixels && a.width > 0 && height > 0) {
        PixelSpanInfo span;
        DescribeClientImage(gc, &span, a.width, height, a.format, a.type, a.pixels, preUnpacked);
        // Adding the border turns the offset into a stored column, so -1 with border 1 becomes 0.
        // The 1-D row stays 0 because DescribeLevelLayout adds the border there.
        if (DescribeLevelDestination(gc, &span, t, a.level, m->Border + a.xoffset,
                                     dimension == 2 ? m->Border + a.yoffset : 0) &&
            ComputeLayouts(gc, &span))
            t->StoreSubImage(gc, &span, t, a.level);
    }
    MarkTextureChanged(gc);
}

}  // namespace

// --- Shared entry steps ----------------------------------------------------------

void FlushTextureWork(GLContext* gc) {
    // Commands already issued may still use the old image, so the gl entries call this before
    // their body. The Packed functions do not.
    if (gc->Procs.FlushProc) gc->Procs.FlushProc(gc);
}

// TexImageBody calls this even for null pixels, because AllocLevel has already changed the level
// by then.
void MarkTextureChanged(GLContext* gc) {
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x1;
}

// --- Checks ----------------------------------------------------------------------

TextureObject* CheckTexImageArgs(GLContext* gc, GLenum target, GLint level, GLenum internalFormat, GLint border,
                                 GLenum format, GLenum type, int32_t dimension) {
    TextureObject* t = ObjectForTarget(gc, target, dimension);
    if (!t) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    const bool qarn = IsQarnFormat(format) && IsQarnFormat(internalFormat);
    // Negative levels pass only when both formats are Qarn ones. With 12 levels the accepted range
    // is then -11 to 11, otherwise 0 to 11. The tests run in order, and the first to fail decides
    // the error.
    if (border < 0 || border > 1 || level >= gc->Constants.MaxTextureLevels ||
        (level < 0 && (!qarn || level < -(gc->Constants.MaxTextureLevels - 1)))) {
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    }
    if (const GLenum error = CheckType(format, type)) {
        SetGLError(error);
        return nullptr;
    }
    // Ready-made Qarn blocks can go only into a Qarn level. The reverse is looser: a Qarn level
    // also accepts the plain formats that IsQarnSource lists.
    if (IsQarnFormat(format)) {
        if (!IsQarnFormat(internalFormat)) {
            SetGLError(GL_INVALID_VALUE);
            return nullptr;
        }
    } else if (!IsClientFormat(format)) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    if (!IsInternalFormat(internalFormat)) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    // The type range covers the six signed and unsigned integer types and leaves out GL_FLOAT and
    // GL_BITMAP.
    if (IsColorIndexFormat(internalFormat) &&
        (format != GL_COLOR_INDEX || type < GL_BYTE || type > GL_UNSIGNED_INT)) {
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    }
    if (IsQarnFormat(internalFormat) && !IsQarnSource(format)) {
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    }
    const ContextProcs& p = gc->Procs;
    const bool qarnStore = IsQarnFormat(internalFormat);
    // Despite its name, the paletted pair is used for every internal format that is not a Qarn
    // one.
    const TexLevelStoreProc store = qarnStore ? p.QarnLevelStoreProc : p.PalettedLevelStoreProc;
    const TexLevelStoreProc subStore = qarnStore ? p.QarnSubLevelStoreProc : p.PalettedSubLevelStoreProc;
    // Without the chip's stores the software ones fill the level.
    t->StoreImage = store ? store : IsQarnFormat(format) ? StoreNothing : StoreTexLevelSoft;
    // No empty store is needed here, because CheckTexSubImageArgs refuses Qarn client formats.
    t->StoreSubImage = subStore ? subStore : StoreTexLevelSoft;
    return t;
}

TextureObject* CheckTexSubImageArgs(GLContext* gc, GLenum target, GLint level, GLenum format, GLenum type,
                                    int32_t dimension) {
    TextureObject* t = nullptr;
    // Proxy targets are left out, as they hold no image to update.
    if (target == GL_TEXTURE_1D || target == GL_TEXTURE_2D) t = ObjectForTarget(gc, target, dimension);
    if (!t) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    if (const GLenum error = CheckType(format, type)) {
        SetGLError(error);
        return nullptr;
    }
    if (!IsClientFormat(format)) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    if (level < 0 || level >= gc->Constants.MaxTextureLevels) {
        SetGLError(GL_INVALID_VALUE);
        return nullptr;
    }
    return t;
}

// The whole size includes both borders. With whole 66 and border 1, offset -1 allows a size up to
// 66 and offset 0 up to 65, which reaches the far border. The 64-bit parameters keep large offsets
// from overflowing.
bool SubRectFits(const MipLevel* level, int64_t offset, int64_t size, int64_t whole) {
    return size >= 0 && offset >= -int64_t{level->Border} && size <= whole - level->Border - offset;
}

// --- Level descriptions ----------------------------------------------------------

namespace {

// The level's storage as a memory image, seen from one side of a span.
void DescribeLevelLayout(const TextureObject* t, const MipLevel* m, PixelSpanLayout* side, int32_t skipPixels,
                         int32_t skipRows) {
    // Format must not be null here; both callers test it first.
    side->Format = m->Format->StorageGLFormat;
    side->Type = m->Format->StorageGLType;
    side->Alignment = static_cast<int32_t>(m->Format->StorageAlignment);
    side->Data = m->Data;
    // Rows advance by the full stored width, so a smaller rectangle still lands in the right
    // columns.
    side->RowLength = m->Width;
    side->SwapBytes = 0;
    side->LsbFirst = 1;
    side->SkipPixels = skipPixels;
    // A bordered 1-D level has three rows, and adding the border selects the middle one.
    side->SkipRows = skipRows + (t->Dimension == 1 ? m->Border : 0);
}

}  // namespace

bool DescribeLevelDestination(GLContext* gc, PixelSpanInfo* span, TextureObject* t, int32_t level,
                              int32_t skipPixels, int32_t skipRows) {
    // On false the span is left untouched, and the callers skip the transfer.
    const MipLevel* m = StoredLevel(gc, t, level);
    if (!m || !m->Format) return false;
    DescribeLevelLayout(t, m, &span->Dst, skipPixels, skipRows);
    return true;
}

void DescribeTexLevelImage(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level) {
    if (level < 0 || level >= gc->Constants.MaxTextureLevels) return;
    const MipLevel* m = texture->Levels[level];
    // This fills the source side, for reading a level back. A level without a format leaves the
    // source as it was.
    if (m->Format) DescribeLevelLayout(texture, m, &span->Src, 0, 0);
}

void InitGetTexImageSpan(GLContext* gc, PixelSpanInfo* span, GLsizei width, GLsizei height, GLsizei depth,
                         GLenum format, GLenum type, void* pixels) {
    // Here the client buffer is the destination, so it is set up through the pack side.
    InitClientPackSpan(gc, span, width, height, depth, format, type, pixels);
    span->ZoomY = 1.0f;
}

// --- Completeness ----------------------------------------------------------------

int32_t CheckTextureForHardware(GLContext* gc, TextureObject* t) {
    if (!t || !t->Levels) return 0;
    const MipLevel* base = t->Levels[0];
    if (base->Width == 0 || base->Height == 0 || base->Depth == 0) return 0;
    const bool rgba = gc->Visual.RgbaMode != 0;
    uint32_t baseFormat = base->BaseFormat;
    if (!rgba) {
        if (baseFormat != GL_COLOR_INDEX) return 0;
    } else if (baseFormat == GL_COLOR_INDEX) {
        TextureObject* shared = SharedPaletteTexture(gc);
        const bool useShared = (gc->Attrib.Enable.TexEnableFlags & 0x40) && shared;
        t->Palette = useShared ? &shared->ColorTable : &t->ColorTable;
        // An empty palette has no colours to give.
        if (!ColorTableUsable(t->Palette)) return 0;
        // From here on the palette's format counts, since the looked-up colours are what the
        // environment mode works on.
        baseFormat = t->Palette->BaseFormat;
    }
    const uint32_t mode = gc->Attrib.Texture.TexEnvUnits ? gc->Attrib.Texture.TexEnvUnits[0].Mode : GL_MODULATE;
    // Blend and modulate need an RGBA context, and add needs a colour index one. Decal takes only
    // RGB or RGBA colours, and other modes pass.
    switch (mode) {
    case GL_BLEND:
    case GL_MODULATE:
        if (!rgba) return 0;
        break;
    case GL_ADD:
        if (rgba) return 0;
        break;
    case GL_DECAL:
        if (!rgba || (baseFormat != GL_RGB && baseFormat != GL_RGBA)) return 0;
        break;
    default:
        break;
    }
    // These two filters read only level 0, so the rest of the chain does not matter.
    if (t->MinFilter == GL_NEAREST || t->MinFilter == GL_LINEAR) return 1;

    int32_t w = base->InnerWidth, h = base->InnerHeight, d = base->InnerDepth;
    bool complete = true;
    // Inner sizes leave out the border. An 8 x 2 base needs 4 x 1, 2 x 1 and 1 x 1 after it, and
    // levels past 1 x 1 are not looked at.
    for (int32_t i = 1; i < gc->Constants.MaxTextureLevels && !(w == 1 && h == 1); ++i) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
        const MipLevel* m = t->Levels[i];
        // The requested formats are compared, not the storage records, so the levels must agree in
        // what was asked for.
        if (m->Border != base->Border || m->RequestedFormat != base->RequestedFormat || m->InnerWidth != w ||
            m->InnerHeight != h || m->InnerDepth != d) {
            complete = false;
            break;
        }
    }
    // A resident chip copy without the whole chain must be placed again.
    const bool evict = !complete || t->Chip.UploadedLevels == 1;
    // A complete texture placed with just one level is also evicted and set to upload again, yet
    // the result is still 1.
    if (evict && t->ImageState == TextureImageResident) {
        EvictTexture(gc->TextureBindings.TextureMemory, t);
        t->ImageState = TextureImageUpload;
    }
    return complete ? 1 : 0;
}

// --- Entries ---------------------------------------------------------------------

void TexImage1DPacked(GLContext* gc, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                      GLenum format, GLenum type, const void* pixels) {
    // The last two arguments are the dimension and the flag for pixels that are already unpacked.
    TexImageBody(gc, {target, level, internalFormat, width, 1, border, format, type, pixels}, 1, 1);
}

void TexImage2DPacked(GLContext* gc, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                      GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
    TexImageBody(gc, {target, level, internalFormat, width, height, border, format, type, pixels}, 2, 1);
}

void TexSubImage1DPacked(GLContext* gc, GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                         GLenum type, const void* pixels) {
    TexSubImageBody(gc, {target, level, xoffset, 0, width, 1, format, type, pixels}, 1, 1);
}

void TexSubImage2DPacked(GLContext* gc, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                         GLsizei height, GLenum format, GLenum type, const void* pixels) {
    TexSubImageBody(gc, {target, level, xoffset, yoffset, width, height, format, type, pixels}, 2, 1);
}

extern "C" void STDCALL glTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                                     GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    // The flush comes before any argument check, so a call that ends in an error has flushed too.
    FlushTextureWork(gc);
    TexImageBody(gc, {target, level, internalformat, width, 1, border, format, type, pixels}, 1, 0);
}

extern "C" void STDCALL glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                     GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    FlushTextureWork(gc);
    TexImageBody(gc, {target, level, internalformat, width, height, border, format, type, pixels}, 2, 0);
}

extern "C" void STDCALL glTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                        GLenum type, const GLvoid* pixels) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    FlushTextureWork(gc);
    TexSubImageBody(gc, {target, level, xoffset, 0, width, 1, format, type, pixels}, 1, 0);
}

extern "C" void STDCALL glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                        GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return;
    FlushTextureWork(gc);
    // The final 0 marks the pixels as client memory that has not been unpacked yet.
    TexSubImageBody(gc, {target, level, xoffset, yoffset, width, height, format, type, pixels}, 2, 0);
}
