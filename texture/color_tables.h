// The colour-table entries of paletted textures: argument checks shared with
// compile mode, the two loading procedures the context slots hold, the
// description of a table and the bounded look-up the samplers use.
#pragma once

#include <cstdint>

#include "include/gl_types.h"
#include "texture/color_table.h"

struct GLContext;
struct PixelSpanInfo;
struct TextureObject;

// 0 or the error the arguments deserve (nothing recorded), checked in the
// order target, internal format, width, type, size, format.
GLenum CheckColorTableArgs(GLContext* gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                           GLenum type);
GLenum CheckColorSubTableArgs(GLContext* gc, GLenum target, GLsizei start, GLsizei count, GLenum format,
                              GLenum type);

// ColorTableProc and ColorSubTableProc. unpacked: the data is tightly
// packed already (display lists), so the unpack state is not applied.
void SetColorTable(GLContext* gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format, GLenum type,
                   const void* data, uint8_t unpacked);
void SetColorSubTable(GLContext* gc, GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                      const void* data, uint8_t unpacked);

// The base format of a colour table's internal format; 0 for a format a
// colour table cannot have.
GLenum ColorTableBaseFormat(GLenum internalFormat);
// Bytes per entry of a table of that base format.
int32_t ColorTableComponents(GLenum base);
// Target, internal format, width, entry type, base format, component count
// and sizes, and the chip palette's entry converter and code, from the
// requested internal format. Leaves the entries alone. (The chip back-end's.)
void DescribeColorTable(ColorTable* table, GLenum target, GLenum internalFormat, GLsizei width);

// The table's default procedures: the store converts the span into the
// entries and marks the palette for upload; the unpack converts the entries
// out to the client.
void StoreColorTableEntries(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, uint8_t flag);
void UnpackColorTableEntries(GLContext* gc, PixelSpanInfo* span, uint8_t flag);

// A table a colour-index texture can be drawn through: described, not of
// colour indexes, with at least one stored entry.
bool ColorTableUsable(const ColorTable* table);
// The Components bytes of entry index; an index at or beyond the table's
// width reads entry 0. The table must be usable.
inline const uint8_t* ColorTableEntry(const ColorTable* table, uint32_t index) {
    const uint32_t i = index < static_cast<uint32_t>(table->Width) ? index : 0u;
    return table->Entries + i * static_cast<uint32_t>(table->Components);
}
