// glPixelStore, glPixelTransfer, glPixelZoom, glPixelMap and glReadBuffer,
// the storage of the pixel maps and colour range tables, and the three
// pixel-rectangle entries up to the pixel procedures that validation picks.
#include "texture/pixel_state_entries.h"

#include <cmath>

#include "context/context_state.h"
#include "context/dispatch.h"
#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "frame/thread_state.h"
#include "include/gl_enums.h"
#include "raster/feedback_select.h"
#include "texture/pixel_span.h"
#include "texture/texture_context_state.h"

namespace {

// Setters only store: the next operation validates and derives.
constexpr StateEntryRule PixelRule{FlushAt::Never, true, 0, 0, 0, 0x10, 0};

// Close to 1/255, so a byte of 255 multiplied by it gives about 1.
constexpr float UbyteRecipConstant = 0.003921569f;

// The map names are consecutive, so this range test must pass before a caller subtracts
// GL_PIXEL_MAP_I_TO_I to get a slot; otherwise the slot would run outside PixelMaps.
bool IsPixelMap(GLenum map) { return map >= GL_PIXEL_MAP_I_TO_I && map <= GL_PIXEL_MAP_A_TO_A; }

// I_TO_I, S_TO_S and the I_TO_x maps are indexed by an index.
bool IndexedByIndex(uint32_t slot) { return slot < PixelMapRToR; }
// These two maps store int32_t entries and the other maps store floats. Both are four bytes, so
// the allocation is the same and only the conversion has to ask.
bool HoldsIntegers(uint32_t slot) { return slot == PixelMapIToI || slot == PixelMapSToS; }

// GL_RED to GL_LUMINANCE_ALPHA is one consecutive run of values. Colour index, stencil index and
// depth lie just below it and stay out; the three EXT orderings lie elsewhere and are tested by
// name.
bool IsColorFormat(GLenum format) {
    return (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT || format == GL_BGR_EXT ||
           format == GL_BGRA_EXT;
}

enum class PixelCheck { Draw, Read };

// Checks sizes, then format against the drawable, then type against format. The order decides
// which error a call with several bad arguments records, because the first failure returns.
bool CheckPixelArgs(GLContext* gc, PixelCheck op, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    if (width < 0 || height < 0) return SetGLError(GL_INVALID_VALUE), false;
    const PixelModeRecord& v = gc->Visual;
    switch (format) {
    case GL_COLOR_INDEX:
        // Only a read is refused here: indices can be drawn to an RGBA drawable, since the I_TO_x
        // maps turn them into colours, but there are no indices to read back from one.
        if (op == PixelCheck::Read && v.RgbaMode) return SetGLError(GL_INVALID_OPERATION), false;
        break;
    case GL_STENCIL_INDEX:
        if (!v.HasStencil) return SetGLError(GL_INVALID_OPERATION), false;
        break;
    case GL_DEPTH_COMPONENT:
        // Stencil needs its buffer in both directions, while depth is refused only for a read; a
        // depth draw without a depth buffer passes this check.
        if (op == PixelCheck::Read && !v.HasDepth) return SetGLError(GL_INVALID_OPERATION), false;
        break;
    default:
        if (!IsColorFormat(format)) return SetGLError(GL_INVALID_ENUM), false;
        if (op == PixelCheck::Draw && v.IndexMode) return SetGLError(GL_INVALID_OPERATION), false;
        break;
    }
    // Bitmaps are settled before PixelTypeFormatError, which covers the other types only. They
    // pair with the two index formats alone, and the error for any other format differs between
    // drawing and reading.
    if (type == GL_BITMAP) {
        if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) return true;
        return SetGLError(op == PixelCheck::Draw ? GL_INVALID_ENUM : GL_INVALID_OPERATION), false;
    }
    if (const GLenum error = PixelTypeFormatError(format, type)) return SetGLError(error), false;
    return true;
}

// The pixel-rectangle entries run against freshly validated procedures:
// after validation they enter again through the block in force. True when
// the caller goes on.
bool EnterPixelOperation(GLContext* gc) {
    // Mode 1 is refused with an error, while any other non-zero mode ends the call silently.
    // Callers handle mode 2 first, by validating and dispatching again.
    if (gc->BeginMode == 1) return SetGLError(GL_INVALID_OPERATION), false;
    return gc->BeginMode == 0;
}

// Clearing the mode after the validation procedure is what lets the repeated call get past the
// mode 2 branch instead of validating again.
void ValidateForPixels(GLContext* gc) {
    RunSlot(gc, gc->Procs.ValidateProc);
    gc->BeginMode = 0;
}

// The map's new entries from the caller's values.
template <typename Value>
void ConvertMapEntries(const GLContext* gc, uint32_t slot, const Value* values, int32_t count, void* out);

// Floats are taken as they are, without scaling. Integer maps get the rounded value; colour maps
// get it clamped, so -0.5 is stored as 0, 1.5 as 1 and NaN as 0.
template <>
void ConvertMapEntries<GLfloat>(const GLContext*, uint32_t slot, const GLfloat* values, int32_t count, void* out) {
    if (HoldsIntegers(slot)) {
        auto* entries = static_cast<int32_t*>(out);
        for (int32_t i = count - 1; i >= 0; --i) entries[i] = SaturatingRoundAwayToInt32(values[i]);
        return;
    }
    auto* entries = static_cast<float*>(out);
    for (int32_t i = count - 1; i >= 0; --i) entries[i] = ClampPixelUnit(values[i]);
}

// Integer maps keep the caller's number unscaled, and a GLuint above 0x7FFFFFFF keeps its bits and
// becomes negative. Colour maps scale the type's full range to 0 to 1 through recip, which must
// therefore match Unsigned.
template <typename Unsigned>
void ConvertUnsignedEntries(uint32_t slot, const Unsigned* values, int32_t count, float recip, void* out) {
    if (HoldsIntegers(slot)) {
        auto* entries = static_cast<int32_t*>(out);
        for (int32_t i = count - 1; i >= 0; --i) entries[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i]));
        return;
    }
    auto* entries = static_cast<float*>(out);
    // The maximum maps to 1.0; the rounded reciprocal alone can overshoot it.
    for (int32_t i = count - 1; i >= 0; --i) entries[i] = ClampPixelUnit(static_cast<float>(values[i]) * recip);
}

template <>
void ConvertMapEntries<GLuint>(const GLContext* gc, uint32_t slot, const GLuint* values, int32_t count, void* out) {
    // The largest GLuint has no exact float and converts to 4294967296, one more than its value,
    // so the clamp in the shared loop matters here.
    ConvertUnsignedEntries(slot, values, count, gc->NumericConstants[NumericUintMaxRecip], out);
}

template <>
void ConvertMapEntries<GLushort>(const GLContext* gc, uint32_t slot, const GLushort* values, int32_t count,
                                 void* out) {
    ConvertUnsignedEntries(slot, values, count, gc->NumericConstants[NumericUshortRecip], out);
}

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4. Zero
// and negative sizes are excluded first.
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Shared body of the three glPixelMap entries. Each path after a successful entry ends in either
// RefuseStateEntry, with the old map untouched, or CommitStateEntry, with the new one in place.
template <typename Value>
void SetPixelMap(GLenum map, GLsizei mapsize, const Value* values) {
    GLContext* gc = EnterStateEntry(PixelRule);
    if (!gc) return;
    if (!IsPixelMap(map)) return RefuseStateEntry(GL_INVALID_ENUM);
    const uint32_t slot = map - GL_PIXEL_MAP_I_TO_I;
    // Maps looked up by an index need a power-of-two size, so 0 is an error for them. Maps looked
    // up by a colour component accept 0 and sizes such as 3.
    const bool sizeOk = IndexedByIndex(slot) ? IsPowerOfTwo(mapsize) : mapsize >= 0;
    if (!sizeOk || mapsize > gc->Constants.MaxPixelMapTable) return RefuseStateEntry(GL_INVALID_VALUE);
    // A colour map of size 0 becomes the default one-entry map of 0. The new
    // map is in hand before the old one goes, so a refused allocation keeps it.
    const int32_t size = mapsize == 0 ? 1 : mapsize;
    // Zeroed memory is already the default map, since an all-zero word reads as integer 0 and as
    // float 0.0. With mapsize 0 the conversion below is skipped and values is never read.
    void* data = gc->Services.Calloc(gc, static_cast<size_t>(size), sizeof(uint32_t));
    if (!data) return RefuseStateEntry(GL_OUT_OF_MEMORY);
    if (mapsize > 0) ConvertMapEntries(gc, slot, values, mapsize, data);
    PixelMapTable& table = gc->Attrib.Pixel.PixelMaps[slot];
    gc->Services.Free(gc, table.Data);
    table.Data = data;
    table.Size = size;
    CommitStateEntry(gc, PixelRule);
}

// Nulling each pointer marks its table as absent, so a second pass does not free the block again
// and AllocPixelTables sees that it has to be made anew.
void FreeTables(GLContext* gc, float** tables, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        gc->Services.Free(gc, tables[i]);
        tables[i] = nullptr;
    }
}

}  // namespace

// --- Storage ------------------------------------------------------------------------------

void* AllocPixelMap(GLContext* gc, GLenum map) {
    // The range test guards the subtraction that indexes PixelMaps on the next line.
    if (!IsPixelMap(map)) return SetGLError(GL_INVALID_ENUM), nullptr;
    PixelMapTable& table = gc->Attrib.Pixel.PixelMaps[map - GL_PIXEL_MAP_I_TO_I];
    void* data = gc->Services.Calloc(gc, 1, sizeof(uint32_t));
    table.Data = data;
    if (data) table.Size = 1;
    return data;
}

// The tables turn a byte component into the front buffer's own range. With RedScale 31, byte 255
// gives about 31 and byte 0 gives 0.
bool BuildColorRangeTables(GLContext* gc) {
    PixelPath& path = gc->PixelPath;
    // Cleared before anything can fail, so the RGBA transfer tables count as stale even when this
    // returns false.
    path.RgbaTransferTablesValid = 0;
    // A failure returns before any entry is written. Tables already allocated stay in the path,
    // where a later call can reuse them and FreePixelState releases them.
    if (!AllocPixelTables(gc, path.ColorRangeTables, 4) || !AllocPixelTables(gc, &path.IndexRangeTable, 1))
        return false;
    const ColorBuffer& front = gc->FrontBuffer;
    const float step[4] = {front.RedScale * UbyteRecipConstant, front.GreenScale * UbyteRecipConstant,
                           front.BlueScale * UbyteRecipConstant, front.AlphaScale * UbyteRecipConstant};
    // RedMax serves as a bit mask for indices: with 15, byte 18 becomes 2.0, because indices wrap
    // where colours are scaled.
    const uint32_t indexMask = static_cast<uint32_t>(front.RedMax);
    for (int32_t i = 0; i < 256; ++i) {
        for (int c = 0; c < 4; ++c) path.ColorRangeTables[c][i] = static_cast<float>(i) * step[c];
        path.IndexRangeTable[i] = static_cast<float>(static_cast<uint32_t>(i) & indexMask);
    }
    return true;
}

// Sets the GL defaults. The transfer record is zeroed first, so the biases, flags, index shift and
// offset start at 0 and only the scales and zooms need a value of 1.
bool InitPixelState(GLContext* gc) {
    PixelAttribs& p = gc->Attrib.Pixel;
    p.PixelTransfer = {};
    PixelTransferAttribs& t = p.PixelTransfer;
    t.RedScale = t.GreenScale = t.BlueScale = t.AlphaScale = t.DepthScale = 1.0f;
    t.ZoomX = t.ZoomY = 1.0f;
    bool ok = true;
    // The allocation stands before && so that it runs even after an earlier failure. Each map's
    // Data is thus set, to a block or to null, and FreePixelState can run after a partial failure.
    for (GLenum map = GL_PIXEL_MAP_I_TO_I; map <= GL_PIXEL_MAP_A_TO_A; ++map) ok = AllocPixelMap(gc, map) && ok;
    p.Pack = p.Unpack = {};
    p.Pack.Alignment = p.Unpack.Alignment = 4;
    p.ReadBuffer = p.ReadBufferRequested = gc->Visual.DoubleBuffered ? GL_BACK : GL_FRONT;
    // Here too the tables are built before ok is looked at, so a failed map does not leave them
    // out.
    return BuildColorRangeTables(gc) && ok;
}

// Releases what InitPixelState made and the lookup tables built later. Valid marks are cleared
// along with the tables, as a mark left set would vouch for a freed block.
void FreePixelState(GLContext* gc) {
    for (PixelMapTable& map : gc->Attrib.Pixel.PixelMaps) {
        gc->Services.Free(gc, map.Data);
        map.Data = nullptr;
    }
    PixelPath& path = gc->PixelPath;
    FreeTables(gc, path.ColorRangeTables, 4);
    FreeTables(gc, &path.IndexRangeTable, 1);
    FreeTables(gc, path.RgbaTransferTables, 4);
    FreeTables(gc, path.IndexToRgbaTables, 4);
    FreeTables(gc, &path.IndexToIndexTable, 1);
    path.RgbaTransferTablesValid = path.IndexToRgbaTablesValid = path.IndexToIndexTableValid = 0;
    // The fast pointers are cleared without being freed, so none can be left pointing at a table
    // released above.
    path.FastIndexTable = nullptr;
    for (float*& table : path.FastColorTables) table = nullptr;
}

// --- Pixel store -----------------------------------------------------------------------

extern "C" void STDCALL glPixelStorei(GLenum pname, GLint param) {
    GLContext* gc = EnterStateEntry(PixelRule);
    if (!gc) return;
    PixelStoreAttribs* store;
    uint32_t which;
    // The unpack and pack names form two runs of six in the same order, so the offset into either
    // run selects the same field and one switch serves both records.
    if (pname >= GL_UNPACK_SWAP_BYTES && pname <= GL_UNPACK_ALIGNMENT) {
        store = &gc->Attrib.Pixel.Unpack;
        which = pname - GL_UNPACK_SWAP_BYTES;
    } else if (pname >= GL_PACK_SWAP_BYTES && pname <= GL_PACK_ALIGNMENT) {
        store = &gc->Attrib.Pixel.Pack;
        which = pname - GL_PACK_SWAP_BYTES;
    } else {
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
    switch (which) {
    case 0: store->SwapBytes = param != 0; break;
    case 1: store->LsbFirst = param != 0; break;
    case 5:
        if (param != 1 && param != 2 && param != 4 && param != 8) return RefuseStateEntry(GL_INVALID_VALUE);
        store->Alignment = param;
        break;
    default: {
        if (param < 0) return RefuseStateEntry(GL_INVALID_VALUE);
        // Offsets 2, 3 and 4 are row length, skip rows and skip pixels, and this array must keep
        // that order. GL_PACK_SKIP_PIXELS, for example, has offset 4 and takes element 2.
        int32_t* words[3] = {&store->RowLength, &store->SkipRows, &store->SkipPixels};
        *words[which - 2] = param;
        break;
    }
    }
    CommitStateEntry(gc, PixelRule);
}

extern "C" void STDCALL glPixelStoref(GLenum pname, GLfloat param) {
    // Flags are compared with zero before any conversion: 0.25 means true, but would become 0 as
    // an integer.
    const bool flag = pname == GL_UNPACK_SWAP_BYTES || pname == GL_UNPACK_LSB_FIRST ||
                      pname == GL_PACK_SWAP_BYTES || pname == GL_PACK_LSB_FIRST;
    const bool word = (pname >= GL_UNPACK_ROW_LENGTH && pname <= GL_UNPACK_ALIGNMENT) ||
                      (pname >= GL_PACK_ROW_LENGTH && pname <= GL_PACK_ALIGNMENT);
    // An unknown name is converted as well, but its value does not matter, because glPixelStorei
    // refuses the name and records the error.
    GLint value;
    if (flag)
        value = IsZero(param) ? 0 : 1;
    else if (word)
        value = SaturatingRoundAwayToInt32(param);
    else
        value = SaturatingTruncToInt32(param);
    glPixelStorei(pname, value);
}

// --- Pixel transfer and zoom ------------------------------------------------------------

extern "C" void STDCALL glPixelZoom(GLfloat xfactor, GLfloat yfactor) {
    GLContext* gc = EnterStateEntry(PixelRule);
    if (!gc) return;
    // Whole multiples of the subpixel step, halves away from zero, so that
    // zoomed edges land where the rasteriser's positions can.
    const double e = gc->Constants.SubpixelEpsilon;
    // With a step of 0.125, a zoom of 1.3 is 10.4 steps; adding 0.5 and truncating leaves 10,
    // which gives 1.25. Negative zooms subtract 0.5 instead, so -1.3 gives -1.25.
    auto quantise = [e](float f) -> float {
        if (f != f) return 0.0f;  // draws nothing
        // Without a positive step there is nothing to round to and a division could be by zero, so
        // the factor is kept unchanged.
        if (!(e > 0.0)) return f;
        // A whole number of steps; + 0.0 turns a zero of either sign into +0.0.
        const double n = std::trunc(SignedBits(f) > 0 ? f / e + 0.5 : f / e - 0.5) + 0.0;
        return static_cast<float>(n * e);
    };
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    t.ZoomX = quantise(xfactor);
    t.ZoomY = quantise(yfactor);
    CommitStateEntry(gc, PixelRule);
}

extern "C" void STDCALL glPixelTransferf(GLenum pname, GLfloat param) {
    GLContext* gc = EnterStateEntry(PixelRule);
    if (!gc) return;
    PixelTransferAttribs& t = gc->Attrib.Pixel.PixelTransfer;
    // Flags become true for any non-zero value and the index words are rounded to integers. Scales
    // and biases are stored unclamped, since clamping applies to the resulting colours and not to
    // these factors.
    switch (pname) {
    case GL_MAP_COLOR: t.MapColor = !IsZero(param); break;
    case GL_MAP_STENCIL: t.MapStencil = !IsZero(param); break;
    case GL_INDEX_SHIFT: t.IndexShift = SaturatingRoundAwayToInt32(param); break;
    case GL_INDEX_OFFSET: t.IndexOffset = SaturatingRoundAwayToInt32(param); break;
    case GL_RED_SCALE: t.RedScale = param; break;
    case GL_RED_BIAS: t.RedBias = param; break;
    case GL_GREEN_SCALE: t.GreenScale = param; break;
    case GL_GREEN_BIAS: t.GreenBias = param; break;
    case GL_BLUE_SCALE: t.BlueScale = param; break;
    case GL_BLUE_BIAS: t.BlueBias = param; break;
    case GL_ALPHA_SCALE: t.AlphaScale = param; break;
    case GL_ALPHA_BIAS: t.AlphaBias = param; break;
    case GL_DEPTH_SCALE: t.DepthScale = param; break;
    case GL_DEPTH_BIAS: t.DepthBias = param; break;
    default: return RefuseStateEntry(GL_INVALID_ENUM);
    }
    CommitStateEntry(gc, PixelRule);
}

extern "C" void STDCALL glPixelTransferi(GLenum pname, GLint param) {
    // The index shift and offset travel through float and back; whole numbers up to 16777216 in
    // magnitude survive that exactly.
    glPixelTransferf(pname, static_cast<GLfloat>(param));
}

// --- Pixel maps -------------------------------------------------------------------------

extern "C" void STDCALL glPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
    // The pointer type picks the ConvertMapEntries specialisation. The general template has no
    // body, so another value type needs a specialisation of its own.
    SetPixelMap(map, mapsize, values);
}
extern "C" void STDCALL glPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
    SetPixelMap(map, mapsize, values);
}
extern "C" void STDCALL glPixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
    SetPixelMap(map, mapsize, values);
}

// --- Read buffer ------------------------------------------------------------------------

extern "C" void STDCALL glReadBuffer(GLenum mode) {
    GLContext* gc = EnterStateEntry(PixelRule);
    if (!gc) return;
    uint32_t effective;
    switch (mode) {
    case GL_FRONT_LEFT:
    case GL_FRONT:
    case GL_LEFT:
        effective = GL_FRONT;
        break;
    case GL_BACK_LEFT:
    case GL_BACK:
        if (!gc->Visual.DoubleBuffered) return RefuseStateEntry(GL_INVALID_OPERATION);
        effective = GL_BACK;
        break;
    // These are known names, so they give GL_INVALID_OPERATION and not GL_INVALID_ENUM: no
    // right-hand buffer can be selected for reading.
    case GL_FRONT_RIGHT:
    case GL_BACK_RIGHT:
    case GL_RIGHT:
        return RefuseStateEntry(GL_INVALID_OPERATION);
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    case GL_AUX3:
        // The auxiliary names are consecutive, so the difference is the buffer's number. With two
        // buffers, GL_AUX1 passes and GL_AUX2 is refused.
        if (gc->Visual.AuxBuffers <= mode - GL_AUX0) return RefuseStateEntry(GL_INVALID_OPERATION);
        effective = mode;
        break;
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
    // The buffer to read and the name the caller gave are kept apart: GL_LEFT stores GL_FRONT as
    // the first and GL_LEFT as the second.
    gc->Attrib.Pixel.ReadBuffer = effective;
    gc->Attrib.Pixel.ReadBufferRequested = mode;
    CommitStateEntry(gc, PixelRule);
}

// --- Pixel rectangles -------------------------------------------------------------------

bool CheckDrawPixelsArgs(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    return CheckPixelArgs(gc, PixelCheck::Draw, width, height, format, type);
}

bool CheckReadPixelsArgs(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    return CheckPixelArgs(gc, PixelCheck::Read, width, height, format, type);
}

extern "C" void STDCALL glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                                     const GLvoid* pixels) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 2) {
        ValidateForPixels(gc);
        return DispatchDrawPixels(width, height, format, type, pixels);
    }
    if (!EnterPixelOperation(gc) || !CheckDrawPixelsArgs(gc, width, height, format, type)) return;
    CurrentAttribs& current = gc->Attrib.Current;
    // An invalid raster position drops the call silently, but only after the argument checks, so
    // bad arguments still record their error.
    if (!current.RasterPosValid) return;
    // Feedback reports the raster position in place of drawing. In a mode that is neither feedback
    // nor render, such as selection, the call has no effect.
    if (gc->RenderMode == GL_FEEDBACK)
        FeedbackDrawPixel(gc, &current.RasterPos);
    else if (gc->RenderMode == GL_RENDER && gc->Procs.DrawPixelsProc)
        gc->Procs.DrawPixelsProc(gc, width, height, format, type, pixels, 0);
}

extern "C" void STDCALL glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                     GLvoid* pixels) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 2) {
        ValidateForPixels(gc);
        return DispatchReadPixels(x, y, width, height, format, type, pixels);
    }
    // Reading depends on neither the raster position nor the render mode, so neither is tested
    // here.
    if (!EnterPixelOperation(gc) || !CheckReadPixelsArgs(gc, width, height, format, type)) return;
    if (gc->Procs.ReadPixelsProc) gc->Procs.ReadPixelsProc(gc, x, y, width, height, format, type, pixels);
}

extern "C" void STDCALL glCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    if (gc->BeginMode == 2) {
        ValidateForPixels(gc);
        return DispatchCopyPixels(x, y, width, height, type);
    }
    if (!EnterPixelOperation(gc)) return;
    if (width < 0 || height < 0) return SetGLError(GL_INVALID_VALUE);
    GLenum format;
    // The buffer name is translated to the pixel format the copy procedure expects. Depth and
    // stencil need their buffer, because a copy both reads and writes it.
    switch (type) {
    case GL_COLOR:
        format = gc->Visual.RgbaMode ? GL_RGBA : GL_COLOR_INDEX;
        break;
    case GL_DEPTH:
        if (!gc->Visual.HasDepth) return SetGLError(GL_INVALID_OPERATION);
        format = GL_DEPTH_COMPONENT;
        break;
    case GL_STENCIL:
        if (!gc->Visual.HasStencil) return SetGLError(GL_INVALID_OPERATION);
        format = GL_STENCIL_INDEX;
        break;
    default:
        return SetGLError(GL_INVALID_ENUM);
    }
    CurrentAttribs& current = gc->Attrib.Current;
    if (!current.RasterPosValid) return;
    if (gc->RenderMode == GL_FEEDBACK)
        FeedbackCopyPixel(gc, &current.RasterPos);
    else if (gc->RenderMode == GL_RENDER && gc->Procs.CopyPixelsProc)
        gc->Procs.CopyPixelsProc(gc, x, y, width, height, format);
}
