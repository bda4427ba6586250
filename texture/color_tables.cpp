// Colour tables of paletted textures: glColorTableEXT, glColorSubTableEXT,
// glCopyColorTableEXT, glGetColorTableEXT and the parameter queries. Entries
// are kept as bytes, Components per entry, through the pixel span chain.
#include "texture/color_tables.h"

#include <cstdint>

#include "context/gl_error.h"
#include "context/state_entry.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_span.h"
#include "texture/read_pixels.h"
#include "texture/texture_object.h"

namespace {

// The table entries change state the chip palette and the texture picker
// read: general state (0x1) and the palette (0x10).
constexpr StateEntryRule ColorTableRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x11, 0};

// Bytes are the only entry type.
constexpr GLenum EntryType = GL_UNSIGNED_BYTE;

// First and Last are an inclusive range of enum values, so one row covers a whole run of sized
// formats, and a lone format has First equal to Last.
struct BaseFormatRow {
    GLenum First, Last;  // requested internal formats
    GLenum Base;
};

// The sized formats' groups, and the unsized names of each base.
constexpr BaseFormatRow BaseFormats[] = {
    {GL_ALPHA, GL_ALPHA, GL_ALPHA},
    {GL_RGB, GL_RGB, GL_RGB},
    {GL_RGBA, GL_RGBA, GL_RGBA},
    {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
    {GL_R3_G3_B2, GL_R3_G3_B2, GL_RGB},
    {GL_ALPHA4, GL_ALPHA16, GL_ALPHA},
    {GL_LUMINANCE4, GL_LUMINANCE16, GL_LUMINANCE},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA},
    {GL_INTENSITY, GL_INTENSITY16, GL_INTENSITY},
    {GL_RGB4, GL_RGB16, GL_RGB},
    {GL_RGBA2, GL_RGBA16, GL_RGBA},
};

// Loads on a proxy only describe a table, with no storage and no client data; copying from the
// framebuffer, sub-loads and reading entries back are refused for them.
bool IsProxyTarget(GLenum target) { return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D; }

bool IsTableTarget(GLenum target) {
    return target == GL_TEXTURE_1D || target == GL_TEXTURE_2D || IsProxyTarget(target) ||
           target == GL_SHARED_TEXTURE_PALETTE_EXT;
}

// GL_RED to GL_LUMINANCE_ALPHA are consecutive enum values, so the range takes in the single
// channels, RGB, RGBA and both luminance formats, while colour index, stencil and depth lie just
// below it and are refused.
bool IsTableFormat(GLenum format) {
    return (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT || format == GL_BGR_EXT ||
           format == GL_BGRA_EXT;
}

// The range runs over the consecutive values for signed and unsigned bytes, shorts and ints, then
// float; GL_BITMAP lies outside it.
bool IsTableType(GLenum type) { return type >= GL_BYTE && type <= GL_FLOAT; }

// Clearing the lowest set bit leaves 0 only for a power of two or 0: 256 & 255 is 0, while 6 & 5
// is 4. Negative widths must be ruled out by the caller first.
bool IsPowerOfTwoOrZero(GLsizei width) { return (width & (width - 1)) == 0; }

// Client types' bytes per element; the table types only.
int32_t TypeBytes(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    // Ints, unsigned ints and floats, but an unknown type would land here too, so IsTableType has
    // to pass before this size is used.
    default:
        return 4;
    }
}

// The object whose table a target loads.
TextureObject* TableObject(GLContext* gc, GLenum target) { return BoundTextureForTarget(gc, target); }

// The span chain's layout of stored entries: luminance and intensity are
// read as red, luminance-alpha as the private two-component format.
GLenum EntryFormat(GLenum base) {
    // The layout chosen here must have as many components as ColorTableComponents gives for the
    // same base: one for GL_RED, two for the luminance-alpha format, three or four for RGB and
    // RGBA.
    switch (base) {
    case GL_LUMINANCE:
    case GL_INTENSITY:
        return GL_RED;
    case GL_LUMINANCE_ALPHA:
        return PixelFormatLumAlpha;
    default:
        return base;
    }
}

// The entries as one side of a span: a tight row of bytes, first skipped.
void DescribeEntries(PixelSpanLayout* side, const ColorTable* table, int32_t skip) {
    side->Format = EntryFormat(table->BaseFormat);
    side->Type = EntryType;
    // Data stays at the start of the table and the skip carries the offset, so RowLength is the
    // whole table width and not the number of entries being moved.
    side->Data = table->Entries;
    side->SwapBytes = 0;
    side->LsbFirst = 1;
    side->SkipPixels = skip;
    side->SkipRows = 0;
    side->RowLength = table->Width;
    // Rows are not padded: three-byte RGB entries follow each other directly, as ColorTableEntry
    // expects when it multiplies the index by Components.
    side->Alignment = 1;
}

// Client data of count entries into the table at entry first, then the
// table's store procedure.
void StoreClientEntries(GLContext* gc, TextureObject* object, int32_t first, GLsizei count, GLenum format,
                        GLenum type, const void* data, uint8_t unpacked) {
    // The table must already be described and have its room, because the destination layout is
    // taken from its base format and width. With no data pointer the entries keep their contents
    // and no upload is marked.
    ColorTable* table = &object->ColorTable;
    if (count <= 0 || !data || !table->Entries) return;
    PixelSpanInfo span = {};
    span.Width = count;
    span.Height = 1;
    span.ImageDepth = 1;
    span.ZoomX = span.ZoomY = 1.0f;
    span.Src.Format = format;
    span.Src.Type = type;
    span.Src.Data = data;
    SetupUnpackState(gc, &span, unpacked);
    // The client side is the source and the table the destination; glGetColorTableEXT sets up the
    // same two sides the other way round.
    DescribeEntries(&span.Dst, table, first);
    if (!InitUnpackSpan(gc, &span) || !InitPackSpan(gc, &span)) return;
    // A procedure installed in the table takes precedence; the default one converts the span and
    // marks the palette.
    const auto store = table->StoreEntries ? table->StoreEntries : StoreColorTableEntries;
    store(gc, &span, object, 0);
}

// Makes room for components x width entries; the storage only grows. False
// after GL_OUT_OF_MEMORY, with the old entries kept.
bool GrowEntries(GLContext* gc, ColorTable* table, GLenum base, GLsizei width) {
    // The old size is worked out from the table's current description, so this has to run before
    // DescribeColorTable replaces Components and Width.
    const uint32_t oldBytes = table->Entries ? static_cast<uint32_t>(table->Components * table->Width) : 0u;
    const uint32_t bytes = static_cast<uint32_t>(ColorTableComponents(base)) * static_cast<uint32_t>(width);
    // For example, going from 256 alpha entries to 256 RGBA entries asks for 1024 bytes against
    // 256 and reallocates; going on to 256 RGB entries needs only 768 and keeps the block.
    // CheckColorTableArgs keeps the product at or below 32768, so it cannot overflow.
    if (bytes <= oldBytes) return true;
    void* grown = gc->Services.Realloc(gc, table->Entries, bytes);
    if (!grown) {
        SetGLError(GL_OUT_OF_MEMORY);
        return false;
    }
    // The pointer is replaced only after success, so a failed call leaves Entries pointing at the
    // old block.
    table->Entries = static_cast<uint8_t*>(grown);
    return true;
}

// The start of the table entries: refused inside glBegin/glEnd, a pending
// validation run first, then the flush.
GLContext* EnterTableEntry() {
    GLContext* gc = EnterValidatedEntry();
    // Flushing before the arguments are checked or the table is touched lets primitives already
    // queued be drawn with the old entries; it happens even when the call is then rejected.
    if (gc && gc->Procs.FlushProc) gc->Procs.FlushProc(gc);
    return gc;
}

}  // namespace

// Alpha, luminance and intensity take one byte. So does any other value, including the 0 that
// ColorTableBaseFormat returns for a refused format, so callers check the base first.
int32_t ColorTableComponents(GLenum base) {
    switch (base) {
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        return 1;
    }
}

// The ranges do not overlap, so the order of the rows does not matter. GL_RGB8 falls between
// GL_RGB4 and GL_RGB16 and gives GL_RGB; the old component counts 1 to 4 match no row and give 0.
GLenum ColorTableBaseFormat(GLenum internalFormat) {
    for (const BaseFormatRow& row : BaseFormats)
        if (internalFormat >= row.First && internalFormat <= row.Last) return row.Base;
    return 0;
}

GLenum CheckColorTableArgs(GLContext*, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                           GLenum type) {
    if (!IsTableTarget(target)) return GL_INVALID_ENUM;
    const GLenum base = ColorTableBaseFormat(internalFormat);
    if (!base) return GL_INVALID_ENUM;
    if (width < 0 || !IsPowerOfTwoOrZero(width)) return GL_INVALID_VALUE;
    if (!IsTableType(type)) return GL_INVALID_ENUM;
    // The limit is 32768 bytes counted in the client's element type, not in stored bytes: RGBA
    // floats take 16 bytes per entry and allow 2048 entries, RGBA bytes allow 8192. The base and
    // type checks above make both factors valid and nonzero.
    if (width > 32768 / (TypeBytes(type) * ColorTableComponents(base))) return GL_TABLE_TOO_LARGE_EXT;
    if (!IsTableFormat(format)) return GL_INVALID_ENUM;
    return 0;
}

// Only checks that need no table are made here; whether start and count fit the current width is
// left to the loading procedure.
GLenum CheckColorSubTableArgs(GLContext*, GLenum target, GLsizei start, GLsizei count, GLenum format,
                              GLenum type) {
    if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) return GL_INVALID_ENUM;
    if (start < 0 || count < 0) return GL_INVALID_VALUE;
    if (!IsTableFormat(format) || !IsTableType(type)) return GL_INVALID_ENUM;
    return 0;
}

void StoreColorTableEntries(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, uint8_t flag) {
    if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, flag);
    // The upload is requested even when no converter is installed. glCopyColorTableEXT does not go
    // through this procedure.
    texture->PaletteState = TextureImageUpload;
}

void UnpackColorTableEntries(GLContext* gc, PixelSpanInfo* span, uint8_t flag) {
    if (gc->Procs.ConvertImageProc) gc->Procs.ConvertImageProc(gc, span, flag);
}

// Width and Entries are both needed: a proxy can be described with a width yet own no storage.
// Together they guarantee that entry 0 exists, which ColorTableEntry falls back to for an index
// out of range.
bool ColorTableUsable(const ColorTable* table) {
    return table->BaseFormat != 0 && table->BaseFormat != GL_COLOR_INDEX && table->Width > 0 && table->Entries;
}

void SetColorTable(GLContext* gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format, GLenum type,
                   const void* data, uint8_t unpacked) {
    TextureObject* object = TableObject(gc, target);
    if (!object) return;
    ColorTable* table = &object->ColorTable;
    // The object reads its colours from its own embedded table from here on, whatever Palette
    // pointed to before.
    object->Palette = table;
    // Through glColorTableEXT, 0 arrives only for an oversized proxy, since a 0 passed by the
    // client has already failed the internal format check.
    if (internalFormat == 0) {
        // A proxy table too large: it describes nothing.
        table->InternalFormat = table->EntryType = 0;
        // A zero width is what an application sees when it queries the proxy, and it also makes
        // ColorTableUsable false.
        table->Width = 0;
        table->RedBits = table->GreenBits = table->BlueBits = 0;
        table->AlphaBits = table->LuminanceBits = table->IntensityBits = 0;
        return;
    }
    const GLenum base = ColorTableBaseFormat(internalFormat);
    if (IsProxyTarget(target)) return DescribeColorTable(table, target, internalFormat, width);
    // Room first, so a table never describes more entries than it has.
    if (!GrowEntries(gc, table, base, width)) return;
    DescribeColorTable(table, target, internalFormat, width);
    StoreClientEntries(gc, object, 0, width, format, type, data, unpacked);
}

// Replaces entries start to start + count - 1 and leaves the table's width and formats alone. With
// a width of 256, start 246 and count 10 just fit, while start 250 and count 10 reach 260 and are
// refused before anything is written.
void SetColorSubTable(GLContext* gc, GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                      const void* data, uint8_t unpacked) {
    TextureObject* object = TableObject(gc, target);
    if (!object) return;
    ColorTable* table = &object->ColorTable;
    // In 64 bits: no start and count can wrap past the width.
    if (static_cast<int64_t>(start) + count > table->Width) return SetGLError(GL_INVALID_VALUE);
    StoreClientEntries(gc, object, start, count, format, type, data, unpacked);
}

extern "C" void STDCALL glColorTableEXT(GLenum target, GLenum internalformat, GLsizei width, GLenum format,
                                        GLenum type, const GLvoid* table) {
    GLContext* gc = EnterTableEntry();
    if (!gc) return;
    GLenum error = CheckColorTableArgs(gc, target, internalformat, width, format, type);
    // A proxy answers a table too large by describing none.
    if (error == GL_TABLE_TOO_LARGE_EXT && IsProxyTarget(target)) {
        // For example, a proxy request for 4096 RGBA entries of floats exceeds the limit of 2048;
        // it goes on to the loading procedure with internal format 0 instead of recording an
        // error.
        error = 0;
        internalformat = 0;
    }
    if (error) return SetGLError(error);
    const auto load = gc->Procs.ColorTableProc ? gc->Procs.ColorTableProc : SetColorTable;
    load(gc, target, internalformat, width, format, type, table, 0);
    CommitStateEntry(gc, ColorTableRule);
}

extern "C" void STDCALL glColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                                           const GLvoid* table) {
    GLContext* gc = EnterTableEntry();
    if (!gc) return;
    if (const GLenum error = CheckColorSubTableArgs(gc, target, start, count, format, type)) return SetGLError(error);
    const auto load = gc->Procs.ColorSubTableProc ? gc->Procs.ColorSubTableProc : SetColorSubTable;
    load(gc, target, start, count, format, type, table, 0);
    CommitStateEntry(gc, ColorTableRule);
}

extern "C" void STDCALL glCopyColorTableEXT(GLenum target, GLenum internalformat, GLint x, GLint y, GLsizei width) {
    GLContext* gc = EnterTableEntry();
    if (!gc) return;
    // There is no client format here, so GL_RGBA and GL_FLOAT stand in for it. The size limit
    // therefore counts four bytes per component, which gives at most 2048 RGBA or 8192 alpha
    // entries.
    if (const GLenum error = CheckColorTableArgs(gc, target, internalformat, width, GL_RGBA, GL_FLOAT))
        return SetGLError(error);
    if (IsProxyTarget(target)) return SetGLError(GL_INVALID_ENUM);
    TextureObject* object = TableObject(gc, target);
    if (!object) return;
    ColorTable* table = &object->ColorTable;
    object->Palette = table;
    // Room comes before the description for the same reasons as in SetColorTable: the old size is
    // still readable, and a failure leaves the old table intact.
    if (!GrowEntries(gc, table, ColorTableBaseFormat(internalformat), width)) return;
    DescribeColorTable(table, target, internalformat, width);
    const auto read = gc->Procs.ReadFramebufferImageProc;
    // A width of 0 is a valid request and leaves a described but empty table, without touching the
    // framebuffer.
    if (width == 0 || !read) return;
    PixelSpanInfo span = {};
    InitReadFramebufferSpan(gc, &span, x, y, width, 1);
    // Points the one-row read at the table itself, starting at entry 0, so the pixels are
    // converted to the table's byte layout with no buffer in between.
    DescribeEntries(&span.Dst, table, 0);
    if (!InitUnpackSpan(gc, &span) || !InitPackSpan(gc, &span)) return;
    if (!ClipReadPixelsRect(gc, &span)) return;
    BufferControl& control = gc->BufferControl;
    // The flags are kept in a local so that the begin and end calls get the same value even if
    // LockFlags changes in between.
    const uint32_t flags = control.LockFlags;
    if (control.BeginAccessProc && !control.BeginAccessProc(gc, flags)) return;
    if (gc->Procs.BeginDirectAccessProc) gc->Procs.BeginDirectAccessProc(gc, (flags & 0x20) ? 4 : 0, 1);
    if (gc->Procs.FlushProc) gc->Procs.FlushProc(gc);
    // Flushing and then waiting for idle lets queued drawing reach the framebuffer before its
    // pixels are read.
    if (gc->Procs.WaitIdleProc) gc->Procs.WaitIdleProc(gc);
    // Straight into the entries: the chip palette keeps its old contents
    // until the next table load.
    read(gc, object, &span);
    // Access is released in the reverse order of how it was taken.
    if (gc->Procs.EndDirectAccessProc) gc->Procs.EndDirectAccessProc(gc);
    if (control.EndAccessProc) control.EndAccessProc(gc, flags);
    gc->BeginMode = 2;
    // Raises only the palette bit, where the loading entry points commit both bits of
    // ColorTableRule.
    gc->DirtyBits |= 0x10;
}

extern "C" void STDCALL glGetColorTableEXT(GLenum target, GLenum format, GLenum type, GLvoid* data) {
    GLContext* gc = EnterTableEntry();
    if (!gc) return;
    // GL_RGB and a width of 0 always pass, so only the target, type or format can fail, and each
    // of those is GL_INVALID_ENUM; that is why the returned code can be dropped.
    if (CheckColorTableArgs(gc, target, GL_RGB, 0, format, type) || IsProxyTarget(target))
        return SetGLError(GL_INVALID_ENUM);
    TextureObject* object = TableObject(gc, target);
    if (!object) return;
    ColorTable* table = &object->ColorTable;
    // A table that was never loaded or is empty writes nothing to the client and records no error.
    if (table->Width <= 0 || !table->Entries || !table->BaseFormat) return;
    PixelSpanInfo span = {};
    span.Width = table->Width;
    span.Height = 1;
    span.ImageDepth = 1;
    span.ZoomX = span.ZoomY = 1.0f;
    DescribeEntries(&span.Src, table, 0);
    span.Dst.Format = format;
    span.Dst.Type = type;
    span.Dst.Data = data;
    // The client's pack state applies to the destination, while the entries on the source side
    // keep the tight layout set above.
    SetupPackState(gc, &span);
    if (!InitUnpackSpan(gc, &span) || !InitPackSpan(gc, &span)) return;
    const auto unpack = table->UnpackEntries ? table->UnpackEntries : UnpackColorTableEntries;
    unpack(gc, &span, 0);
}

namespace {

// The table word pname names; null after GL_INVALID_ENUM.
const int32_t* ColorTableParamAddress(GLContext* gc, GLenum target, GLenum pname) {
    // Proxy targets are accepted, as these queries are how an application learns whether its proxy
    // request fitted. A target without an object gets the same error as an unknown one.
    TextureObject* object = IsTableTarget(target) ? TableObject(gc, target) : nullptr;
    if (!object) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    const ColorTable& table = object->ColorTable;
    switch (pname) {
    case GL_COLOR_TABLE_FORMAT_EXT:
        // The format is stored unsigned but has the same size as the other words, so one pointer
        // type serves every parameter.
        return reinterpret_cast<const int32_t*>(&table.InternalFormat);
    case GL_COLOR_TABLE_WIDTH_EXT:
        return &table.Width;
    case GL_COLOR_TABLE_RED_SIZE_EXT:
        return &table.RedBits;
    case GL_COLOR_TABLE_GREEN_SIZE_EXT:
        return &table.GreenBits;
    case GL_COLOR_TABLE_BLUE_SIZE_EXT:
        return &table.BlueBits;
    case GL_COLOR_TABLE_ALPHA_SIZE_EXT:
        return &table.AlphaBits;
    case GL_COLOR_TABLE_LUMINANCE_SIZE_EXT:
        return &table.LuminanceBits;
    case GL_COLOR_TABLE_INTENSITY_SIZE_EXT:
        return &table.IntensityBits;
    default:
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
}

}  // namespace

// Reads only the description and changes no state, so it does without EnterTableEntry and its
// flush. After an error params is left unwritten.
extern "C" void STDCALL glGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint* params) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (const int32_t* word = ColorTableParamAddress(gc, target, pname)) *params = *word;
}

extern "C" void STDCALL glGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat* params) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    // Converts the value rather than copying its bits; the sizes, widths and format enums are
    // small enough for a float to hold exactly.
    if (const int32_t* word = ColorTableParamAddress(gc, target, pname)) *params = static_cast<float>(*word);
}
