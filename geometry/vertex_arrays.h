// Client vertex arrays: the per-(type, size) entry tables, the element
// fetchers, the defaults and the drawing through the dispatch.
#pragma once

#include <array>
#include <cstring>

#include "include/gl_context.h"
#include "include/gl_enums.h"

typedef void(STDCALL* ArrayElementEntryProc)(const void* element);

// Indexed (type - GL_BYTE) * 5 + size; 0 where the pair is not supported.
inline constexpr int32_t ArrayEntryCount = 55;
struct ArrayEntryTable {
    ArrayElementEntryProc ElementEntry[ArrayEntryCount];
    ArrayFetchProc FetchProc[ArrayEntryCount];
};

// One table per kind of array, by the ClientArray* index (edge flag unused).
extern const ArrayEntryTable ArrayEntryTables[ClientArrayEdgeFlag];
// Element size in bytes by the same index.
extern const std::array<int32_t, ArrayEntryCount> ElementSizes;
// Type code of ArrayFormats by type - GL_BYTE (0 for the byte-count types).
inline constexpr uint8_t ArrayTypeCodes[11] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 11};

inline int32_t ArrayEntryIndex(GLenum type, int32_t size) { return static_cast<int32_t>(type - GL_BYTE) * 5 + size; }

void FetchEdgeFlagElement(GLContext* gc, const void* element, VertexRecord* record);
// The vertex fetcher of an array that was never given a pointer: the origin.
void FetchNoVertex(GLContext* gc, const void* element, VertexRecord* record);

// Every array to its default (vertex, colour and texture coordinate size 4,
// all GL_FLOAT, no pointer, element entries doing nothing), all disabled, not
// locked, and the dispatch-drawing table in the context.
void InitClientArrayDefaults(GLContext* gc);

// 64 procedures by EnabledArrayMask that replay the enabled arrays through
// the dispatch between glBegin and glEnd.
extern const std::array<DrawArraysViaDispatchProc, 64> DrawArraysViaDispatchTable;

// The order in which an element's arrays reach the dispatch, so the vertex
// comes last and takes the attributes just set.
struct ArrayWalkStep {
    uint32_t Array;    // ClientArray* index
    uint32_t MaskBit;  // its EnabledArrayMask bit
};
inline constexpr ArrayWalkStep ArrayWalkOrder[ClientArrayCount] = {
    {ClientArrayNormal, 0x1}, {ClientArrayColor, 0x2},     {ClientArrayTexCoord, 0x4},
    {ClientArrayIndex, 0x8},  {ClientArrayEdgeFlag, 0x10}, {ClientArrayVertex, 0x20},
};

// Element i of an array, computed as an integer so any pointer and index are
// harmless until the element is read.
inline const void* ArrayElementAddress(const ArrayState& a, ptrdiff_t i) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(a.Pointer) +
                                         static_cast<uintptr_t>(i * static_cast<ptrdiff_t>(a.Stride)));
}

// Bytes of one component of an array's type (1 for the edge flag's bytes).
inline uint32_t ArrayComponentBytes(GLenum type) {
    switch (type) {
        case GL_SHORT: case GL_UNSIGNED_SHORT: return 2;
        case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: return 4;
        case GL_DOUBLE: return 8;
        default: return 1;
    }
}

// Components of an element of the given array: the fixed three of a normal
// and one of an index or edge flag, else the array's size.
inline uint32_t ArrayComponentCount(const ArrayState& a, uint32_t array) {
    if (array == ClientArrayNormal) return 3;
    if (array == ClientArrayIndex || array == ClientArrayEdgeFlag) return 1;
    return a.Size > 0 ? static_cast<uint32_t>(a.Size) : 1;
}

// The element entries read their components as typed values, while an array
// may put an element at any address its pointer and stride give: a
// misaligned element reaches the entry through an aligned copy.
inline uint32_t ArrayComponentAlignment(GLenum type) {
    const uint32_t bytes = ArrayComponentBytes(type);
    return bytes < alignof(double) ? bytes : alignof(double);
}
inline void CallElementEntry(const ArrayState& a, uint32_t array, const void* element) {
    const uint32_t bytes = ArrayComponentBytes(a.Type);
    if (!(reinterpret_cast<uintptr_t>(element) & (ArrayComponentAlignment(a.Type) - 1))) return a.ElementEntry(element);
    alignas(8) uint8_t copy[4 * 8];
    std::memcpy(copy, element, bytes * ArrayComponentCount(a, array));
    a.ElementEntry(copy);
}
