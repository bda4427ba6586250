// Client vertex arrays and the array half of the record pipeline; saved whole
// by glPushClientAttrib.
#pragma once

#include <cstdint>

#include "include/gl_types.h"
#include "include/matrix.h"
#include "include/vertex_batch.h"
#include "include/vertex_record.h"

struct GLContext;

// Fetches one array element into a record (or copies the current value).
typedef void (*ArrayFetchProc)(GLContext* gc, const void* element, VertexRecord* record);

// Per primitive mode: (first or start record, count, indices or null).
typedef void (*RenderBatchProcType)(GLContext* gc, int32_t first, int32_t count, const uint32_t* indices);

struct ArrayState {
    const void* Pointer;
    int32_t Size;
    GLenum Type;
    int32_t Stride;  // effective: the element size when given 0
    int32_t UserStride;
    int32_t Count;  // from the EXT entry; 0 after a core pointer entry
    void(STDCALL* ElementEntry)(const void* element);  // dispatch thunk of the vector entry
    ArrayFetchProc FetchProc;
};

// Index of each array in Arrays and ArrayAttribProc.
enum : uint32_t {
    ClientArrayVertex = 0,
    ClientArrayNormal = 1,
    ClientArrayColor = 2,
    ClientArrayIndex = 3,
    ClientArrayTexCoord = 4,
    ClientArrayEdgeFlag = 5,
    ClientArrayCount = 6,
};

struct ClientArrayState {
    ArrayState Arrays[ClientArrayCount];
    uint32_t ArrayFormats;        // type code and size of each array in its bit group
    uint32_t ClientStateEnables;  // the whole bit group of each enabled array
    uint32_t EnabledArrayMask;    // 1 normal, 2 colour, 4 texcoord, 8 index, 16 edge flag, 32 vertex
    const void* InterleavedPointer;
    GLenum InterleavedFormat;
    uint32_t ArrayFlags;
    uint32_t ArrayVertexSizeCode;  // 0x400, 0x800, 0xc00
    int32_t LockFirst;
    int32_t LockCount;
    int32_t BatchGranularity;  // 4096
    int32_t BatchBufferBytes;
    VertexRecord* BatchBufferBase;  // 32-byte aligned
    VertexRecord* RecordWindow;     // record i of a draw is RecordWindow[i]
    void* BatchBufferRaw;
    int32_t ArrayChunkLimit;
    uint32_t DrawMode;
    int32_t DrawFirst;
    const uint32_t* DrawIndices;
    int32_t DrawChunkFirst;
    uint32_t CullFrontBits;
    uint32_t CullBackBits;
    // The two tables are one table of 20 indexed by BatchPrimitive.
    RenderBatchProcType RenderBatchProc[10];
    RenderBatchProcType DrawArraysProc[10];
    ArrayFetchProc ArrayAttribProc[ClientArrayCount];
    uint32_t ArrayNeeds[2];  // summary word, mask word
    GeneratedVertexProc ArrayXformProc;
    void (*ArrayRunProc)(GLContext* gc, int32_t firstRecord, int32_t firstElement, int32_t count,
                         const uint32_t* indices);
    GeneratedVertexProc ArrayFetchRunProc;
    void (*ArrayCompleteVertexProc)(GLContext* gc, VertexRecord* record, int32_t element);
    MatrixXformProc ArrayMatrixXformProc;
    ClipTestProcType ArrayClipTestProc;
    CompleteVertexProcType ArrayCompleteProc;
    uint8_t BatchContinued;
};
static_assert(offsetof(ClientArrayState, DrawArraysProc) == offsetof(ClientArrayState, RenderBatchProc) + 10 * 4,
              "the renderer tables are contiguous");
