// The stencil function and operations are folded into byte tables at
// validation, so the test and each operation are one lookup of the stored
// byte.
#include "raster/stencil_buffer.h"

#include <cstdint>
#include <cstring>

#include "include/gl_enums.h"
#include "raster/buffer_objects.h"

namespace {

// Elements are bytes, so no more than eight bits are ever stored.
uint32_t StencilBitsOf(const GLContext* gc) {
    const uint32_t bits = gc->Visual.StencilBits;
    return bits > 8 ? 8 : bits;
}

// With 8 bits the mask is 0xFF, with 4 it is 0x0F, and with none it is 0, which leaves entry 0 as
// the one index. Masking a stored byte with it keeps a lookup inside a table of 1 << bits entries.
uint32_t StencilIndexMask(const GLContext* gc) { return (1u << StencilBitsOf(gc)) - 1; }

// Window coordinates carry the bias, so it comes off before the buffer's origin goes on. With a
// bias of 2, origin 0 and an outer width of 640, x = 7, y = 12 gives row 10, column 5 and byte
// offset 6405. No bounds are checked here; the caller supplies a position inside the buffer.
uint8_t* ElementAt(StencilBuffer* buffer, int32_t x, int32_t y) {
    const BufferBase& base = buffer->Base;
    const ContextConstants& constants = base.BufferOwner->Constants;
    const int32_t row = y - constants.WindowBiasY + base.BufferOriginY;
    const int32_t column = x - constants.WindowBiasX + base.BufferOriginX;
    return base.BufferBaseAddress + (row * base.BufferOuterWidth + column);
}

// Used when the tables cannot be allocated: every fragment fails the test
// and no operation changes the buffer.
uint8_t FallbackTestTable[256];
struct IdentityTable {
    uint8_t Entries[256];
    constexpr IdentityTable() : Entries() {
        for (int i = 0; i < 256; ++i) Entries[i] = uint8_t(i);
    }
};
IdentityTable FallbackOpTable;

// Compares addresses, not contents: static tables must not reach Services.Free, and finding one
// tells BuildStencilTables to try the allocation again.
bool IsFallback(const uint8_t* table) { return table == FallbackTestTable || table == FallbackOpTable.Entries; }

// The pointer is cleared on every path, so a second release finds null and frees nothing.
void FreeTable(GLContext* gc, uint8_t*& table) {
    if (table && !IsFallback(table) && gc && gc->Services.Free) gc->Services.Free(gc, table);
    table = nullptr;
}

// All four tables are allocated or none is kept. The old pointers are overwritten unfreed, so call
// this only while they are null or fallbacks.
bool AllocateTables(GLContext* gc, StencilBuffer* buffer, uint32_t count) {
    uint8_t** const tables[] = {&buffer->StencilTestTable, &buffer->StencilFailTable, &buffer->StencilDepthFailTable,
                                &buffer->StencilDepthPassTable};
    bool complete = gc->Services.Alloc != nullptr;
    // After the first failure the remaining pointers are set to null without another allocation,
    // so the cleanup below can pass all four to FreeTable.
    for (uint8_t** table : tables) {
        *table = complete ? static_cast<uint8_t*>(gc->Services.Alloc(gc, count)) : nullptr;
        if (!*table) complete = false;
    }
    if (complete) return true;
    for (uint8_t** table : tables) FreeTable(gc, *table);
    buffer->StencilTestTable = FallbackTestTable;
    buffer->StencilFailTable = FallbackOpTable.Entries;
    buffer->StencilDepthFailTable = FallbackOpTable.Entries;
    buffer->StencilDepthPassTable = FallbackOpTable.Entries;
    return false;
}

// The reference is the left operand: GL_LESS with reference 2 passes a stored 5 and fails a stored
// 1. GL_NEVER and unknown values take the default and fail.
bool StencilPasses(uint32_t function, uint32_t reference, uint32_t stored) {
    switch (function) {
        case GL_LESS: return reference < stored;
        case GL_EQUAL: return reference == stored;
        case GL_LEQUAL: return reference <= stored;
        case GL_GREATER: return reference > stored;
        case GL_NOTEQUAL: return reference != stored;
        case GL_GEQUAL: return reference >= stored;
        case GL_ALWAYS: return true;
        default: return false;
    }
}

void ApplyTable(StencilBuffer* buffer, const uint8_t* table, int32_t x, int32_t y) {
    uint8_t* at = ElementAt(buffer, x, y);
    *at = table[*at & StencilIndexMask(buffer->Base.BufferOwner)];
}

// Fifteen bytes go as one group of eight, one of four and three singles. memcpy allows a row to
// start at any alignment.
void FillRow(uint8_t* at, int64_t count, uint8_t value) {
    uint64_t pattern;
    std::memset(&pattern, value, sizeof pattern);
    for (; count >= 8; count -= 8, at += 8) std::memcpy(at, &pattern, 8);
    if (count >= 4) {
        std::memcpy(at, &pattern, 4);
        count -= 4;
        at += 4;
    }
    for (; count > 0; --count) *at++ = value;
}

// Keeps the bits outside writeMask: stored 0xA2, value 0x35 and mask 0x0F give 0xA0 | 0x05 = 0xA5.
// The value is masked once up front, so each group needs one AND and one OR.
void FillRowMasked(uint8_t* at, int64_t count, uint8_t value, uint8_t writeMask) {
    uint64_t keep, put;
    std::memset(&keep, uint8_t(~writeMask), sizeof keep);
    std::memset(&put, uint8_t(value & writeMask), sizeof put);
    for (; count >= 8; count -= 8, at += 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        word = (word & keep) | put;
        std::memcpy(at, &word, 8);
    }
    for (; count > 0; --count, ++at) *at = uint8_t((*at & ~writeMask) | (value & writeMask));
}

}  // namespace

void InitStencilBuffer(StencilBuffer* buffer) {
    InitBufferBase(&buffer->Base);
    buffer->Base.BufferElementSize = 1;
    buffer->Base.BufferElementShift = 0;
    buffer->Base.BufferReleaseProc = ReleaseStencilTables;
    buffer->StencilRefreshProc = RefreshStencilTables;
    buffer->StencilStoreProc = StoreStencil;
    buffer->StencilFetchProc = FetchStencil;
    buffer->StencilTestProc = TestStencil;
    buffer->StencilFailOpProc = StencilFailOp;
    buffer->StencilDepthFailOpProc = StencilDepthFailOp;
    buffer->StencilDepthPassOpProc = StencilDepthPassOp;
    buffer->StencilClearProc = ClearStencilBuffer;
}

// The buffer argument is ignored; the rebuild works on the context's own StencilBufferObj.
void RefreshStencilTables(GLContext* gc, StencilBuffer*) {
    if (gc->TableDirtyBits & 0x6) BuildStencilTables(gc);
}

void BuildStencilOpTable(uint8_t* table, uint32_t count, uint32_t operation, uint32_t reference, uint32_t writeMask) {
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t result;
        switch (operation) {
            case GL_ZERO: result = 0; break;
            case GL_REPLACE: result = reference; break;
            // Increment and decrement saturate: with 8 bits, 255 stays 255 and 0 stays 0.
            case GL_INCR: result = s == count - 1 ? s : s + 1; break;
            case GL_DECR: result = s == 0 ? 0 : s - 1; break;
            case GL_INVERT: result = ~s; break;
            default: result = s; break;  // GL_KEEP
        }
        // Bits outside the write mask come from the old value, so applying an operation needs no
        // masking of its own. Replacing 0x35 with reference 0xFF under mask 0x0F gives 0x3F.
        table[s] = uint8_t((writeMask & result) | (~writeMask & s));
    }
}

void BuildStencilTables(GLContext* gc) {
    StencilBuffer* buffer = &gc->StencilBufferObj;
    const uint32_t count = uint32_t(uint64_t(1) << StencilBitsOf(gc));
    if (!buffer->StencilTestTable || IsFallback(buffer->StencilTestTable)) {
        // Returning here leaves the dirty bits set, so the next refresh tries the allocation again
        // while the fallbacks stand in.
        if (!AllocateTables(gc, buffer, count)) return;
    }
    const StencilAttribs& stencil = gc->Attrib.Stencil;
    const uint32_t valueMask = stencil.StencilValueMask;
    // Both sides of the test are masked: with value mask 0x0F, reference 0x13 equals stored 0x23,
    // since both become 3. The operation tables below take the unmasked reference, because
    // GL_REPLACE writes it under the write mask alone.
    const uint32_t maskedReference = stencil.StencilRef & valueMask;
    for (uint32_t s = 0; s < count; ++s)
        buffer->StencilTestTable[s] = StencilPasses(stencil.StencilFunc, maskedReference, s & valueMask) ? 1 : 0;
    BuildStencilOpTable(buffer->StencilFailTable, count, stencil.StencilFail, stencil.StencilRef,
                        stencil.StencilWriteMask);
    BuildStencilOpTable(buffer->StencilDepthFailTable, count, stencil.StencilDepthFail, stencil.StencilRef,
                        stencil.StencilWriteMask);
    BuildStencilOpTable(buffer->StencilDepthPassTable, count, stencil.StencilDepthPass, stencil.StencilRef,
                        stencil.StencilWriteMask);
    gc->TableDirtyBits &= ~0x6u;
}

void ReleaseStencilTables(BufferBase* base, GLContext* gc) {
    // The cast relies on Base lying at the start of StencilBuffer.
    auto* buffer = reinterpret_cast<StencilBuffer*>(base);
    FreeTable(gc, buffer->StencilTestTable);
    FreeTable(gc, buffer->StencilFailTable);
    FreeTable(gc, buffer->StencilDepthFailTable);
    FreeTable(gc, buffer->StencilDepthPassTable);
}

// Writes the value directly under the write mask, without the test or the operation tables.
void StoreStencil(StencilBuffer* buffer, int32_t x, int32_t y, uint32_t value) {
    const uint32_t writeMask = buffer->Base.BufferOwner->Attrib.Stencil.StencilWriteMask;
    uint8_t* at = ElementAt(buffer, x, y);
    *at = uint8_t((*at & ~writeMask) | (value & writeMask));
}

uint8_t FetchStencil(StencilBuffer* buffer, int32_t x, int32_t y) { return *ElementAt(buffer, x, y); }

uint8_t TestStencil(StencilBuffer* buffer, int32_t x, int32_t y) {
    const GLContext* gc = buffer->Base.BufferOwner;
    // The table already ignores bits outside the value mask, so masking them here does not change
    // the result; the index mask is what bounds the lookup.
    const uint32_t mask = gc->Attrib.Stencil.StencilValueMask & StencilIndexMask(gc);
    return buffer->StencilTestTable[*ElementAt(buffer, x, y) & mask];
}

void StencilFailOp(StencilBuffer* buffer, int32_t x, int32_t y) {
    ApplyTable(buffer, buffer->StencilFailTable, x, y);
}

void StencilDepthFailOp(StencilBuffer* buffer, int32_t x, int32_t y) {
    ApplyTable(buffer, buffer->StencilDepthFailTable, x, y);
}

void StencilDepthPassOp(StencilBuffer* buffer, int32_t x, int32_t y) {
    ApplyTable(buffer, buffer->StencilDepthPassTable, x, y);
}

void ClearStencilBuffer(StencilBuffer* buffer) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    const int32_t* box = gc->ClipBox;
    // The box is half open, from box[0] up to but not including box[2]. The subtraction is done in
    // 64 bits so that extreme corners cannot overflow.
    const int64_t width = int64_t(box[2]) - box[0];
    if (width <= 0 || box[1] >= box[3]) return;

    BufferControl& control = gc->BufferControl;
    // Without a BeginAccessProc the buffer counts as addressable; otherwise its result decides
    // whether the rows are touched.
    const bool addressable = !control.BeginAccessProc || control.BeginAccessProc(gc, BufferMaskStencil);
    if (addressable && buffer->Base.BufferBaseAddress) {
        const StencilAttribs& stencil = gc->Attrib.Stencil;
        const uint32_t full = StencilIndexMask(gc);
        const uint8_t value = uint8_t(stencil.StencilClear);
        const uint8_t writeMask = uint8_t(stencil.StencilWriteMask);
        // When the write mask covers every stencil bit, no old bits need keeping and the rows are
        // filled without being read.
        const bool wholeBytes = (stencil.StencilWriteMask & full) == full;
        for (int32_t y = box[1]; y < box[3]; ++y) {
            uint8_t* row = ElementAt(buffer, box[0], y);
            if (wholeBytes)
                FillRow(row, width, value);
            else
                FillRowMasked(row, width, value, writeMask);
        }
    }
    // Reached even when BeginAccessProc returned false or there is no base address; only the early
    // returns above skip it.
    if (control.EndAccessProc) control.EndAccessProc(gc, BufferMaskStencil);
}
