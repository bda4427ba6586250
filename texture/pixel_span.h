// The pixel span record: one per pixel-rectangle operation, describing the
// source and destination layouts, the zoom and the clipped rectangle, and the
// chain of span modifiers that turns one source row into one destination row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/context_procs.h"
#include "include/gl_types.h"
#include "texture/texel_formats.h"

struct GLContext;
struct PixelSpanInfo;
struct PixelPath;

// One stage of the chain: reads the row at in, writes the row at out.
typedef void (*SpanModifier)(GLContext* gc, PixelSpanInfo* span, const void* in, void* out);

// Intermediate rows: at most this many groups of four floats.
enum : int32_t {
    PixelSpanMaxGroups = 2048,
    PixelSpanBufferBytes = PixelSpanMaxGroups * 4 * 4,
    PixelSpanModifierSlots = 13,
};

// One side of an operation: sixteen words.
struct PixelSpanLayout {
    GLenum Format;  // GL format, or PixelFormatLumAlpha
    GLenum Type;    // GL type, or PixelTypePacked565..PixelTypePacked4444
    const void* Data;
    const void* Row;     // first group of the current row
    ptrdiff_t RowStride; // bytes from one row to the next
    int32_t GroupBytes;
    int32_t Components;  // 1 for packed types
    int32_t ComponentBytes;
    int32_t SwapBytes;
    int32_t LsbFirst;
    int32_t SkipPixels;
    int32_t SkipRows;
    int32_t RowLength;
    int32_t Alignment;
    uint8_t InPlace;     // the row can be read as stored
    int32_t BitOffset;   // GL_BITMAP: bit of the first pixel in its byte
};
static_assert(sizeof(PixelSpanLayout) == 14 * 4 + 2 * sizeof(void*), "sixteen words");

struct PixelSpanInfo {
    PixelSpanLayout Src;
    PixelSpanLayout Dst;
    float ZoomX;
    float ZoomY;  // in effect: negated on a y-inverted drawable
    int32_t Width;
    int32_t Height;
    int32_t ImageDepth;
    float ReadX;
    float ReadY;
    float X;
    float Y;
    int32_t FirstColumn;
    int32_t FirstRow;
    int32_t EndColumn;
    int32_t Columns;
    int32_t Rows;
    // Row order of an overlapping frame-buffer copy.
    uint8_t Overlap;
    int32_t ForwardRows;
    int32_t BackwardRows;
    float ForwardY;
    float BackwardY;
    int32_t ForwardHold;
    int32_t BackwardHold;
    int32_t ForwardReadRow;
    int32_t BackwardReadRow;
    int32_t YStep;
    int32_t XStep;
    float ZoomXMag;  // ZoomX, or +-1.0 when smaller than 1 in magnitude
    int32_t RasterZ;
    int16_t* Runs;   // x-zoom run table, PixelSpanMaxGroups entries
    int32_t ModifierCount;
    PixelSpanReadProc Reader;
    SpanModifier Modifiers[PixelSpanModifierSlots];
    PixelSpanWriteProc Renderer;
};
static_assert(offsetof(PixelSpanInfo, Dst) == sizeof(PixelSpanLayout), "destination follows source");
static_assert(offsetof(PixelSpanInfo, ZoomX) == 2 * sizeof(PixelSpanLayout), "zoom follows the layouts");
static_assert(offsetof(PixelSpanInfo, Modifiers) == offsetof(PixelSpanInfo, Reader) + sizeof(void*),
              "modifiers follow the reader");
static_assert(offsetof(PixelSpanInfo, Renderer) ==
                  offsetof(PixelSpanInfo, Modifiers) + PixelSpanModifierSlots * sizeof(SpanModifier),
              "renderer follows the modifiers");

enum : int32_t {
    PixelEndFramebuffer = 1,
    PixelEndMemory = 2,
};

enum : int32_t {
    PixelOpDrawPixels = 1,
    PixelOpReadPixels = 2,
    PixelOpCopyPixels = 3,
    PixelOpFramebufferToImage = 4,  // texture copies, colour-table copies
    PixelOpMemoryToMemory = 5,      // texture and colour-table images, image fetches, stipple reads
};

struct PixelOpRequest {
    int32_t SourceKind;  // PixelEndFramebuffer or PixelEndMemory
    int32_t DestKind;
    int32_t Operation;   // PixelOp...
    uint8_t Transfer;    // apply pixel transfer where the picker consults it
    PixelSpanReadProc ReaderOut;
    PixelSpanWriteProc RendererOut;
};

// The error of a client type other than GL_BITMAP against its format: 0 for
// the plain types, GL_INVALID_OPERATION for a packed type the format's
// components do not fill, GL_INVALID_ENUM for any other type.
GLenum PixelTypeFormatError(GLenum format, GLenum type);

// Layout.
int32_t ComponentsPerFormat(GLenum format, GLenum type);
int32_t BytesPerElement(GLenum type);
// Complete a side's layout from its format, type, data, store words, Width and
// Height. Strides and skips are computed in checked 64-bit arithmetic: an
// image whose extent cannot be addressed records GL_OUT_OF_MEMORY and the call
// returns false with the layout untouched.
bool InitUnpackSpan(GLContext* gc, PixelSpanInfo* span);
bool InitPackSpan(GLContext* gc, PixelSpanInfo* span);
// Copy the unpack (pack) store state into the source (destination) store
// words; Width must be set first. preUnpacked: the image is tightly packed.
void SetupUnpackState(GLContext* gc, PixelSpanInfo* span, uint8_t preUnpacked);
void SetupPackState(GLContext* gc, PixelSpanInfo* span);

// Append the chain from Modifiers[ModifierCount]; store the count and return
// the reader and renderer in the request. False when a lookup table it needs
// could not be allocated: GL_OUT_OF_MEMORY is recorded and the caller must
// draw and read nothing.
bool PickSpanModifiers(GLContext* gc, PixelSpanInfo* span, PixelOpRequest* request);

// Validation step for the pixel state: transfer flags, defaults, procedures.
void PickPixelProcs(GLContext* gc);
// Lookup tables of the fast unsigned-byte writers, 256 floats each. Each
// builder sets its valid mark and returns false (recording nothing) when a
// table cannot be allocated; the picker then records GL_OUT_OF_MEMORY.
bool BuildIndexToIndexTable(GLContext* gc, PixelPath* path);
bool BuildRGBATransferTables(GLContext* gc, PixelPath* path);
bool BuildIndexToRGBATables(GLContext* gc, PixelPath* path);
// Allocates, one block each, the tables of the list that do not exist yet;
// FreePixelState frees each pointer. False when one could not be allocated.
bool AllocPixelTables(GLContext* gc, float** tables, int32_t count);

// A colour value clamped to [0, 1] as the transfer rules clamp: negative
// values become 0 (-0.0 stays), values above 1.0 become 1.0, NaN becomes 0.
inline float ClampPixelUnit(float v) {
    if (v != v || v < 0.0f) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Index shift and offset, one rule for the span stages and the tables: the
// index shifted left by shift (arithmetically right for a negative shift)
// plus offset, in 32-bit two's complement. Shifts beyond the word give the
// mathematically right value: 0 to the left, 0 or -1 to the right.
inline int32_t ShiftedIndex(int32_t index, int32_t shift, int32_t offset) {
    uint32_t n;
    if (shift >= 32)
        n = 0;
    else if (shift >= 0)
        n = static_cast<uint32_t>(index) << shift;
    else if (shift <= -32)
        n = index < 0 ? 0xFFFFFFFFu : 0u;
    else
        n = static_cast<uint32_t>(index >> -shift);
    return static_cast<int32_t>(n + static_cast<uint32_t>(offset));
}

