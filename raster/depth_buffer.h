// The context's depth buffer object: depth formats, the per-fragment tests
// by function, unconditional stores, fetches and the clear.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

using DepthFragmentTest = uint8_t (*)(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z);

// (function - GL_NEVER) + 8 without depth writes + 16 for elements wider
// than 16 bits.
extern const DepthFragmentTest DepthTestStoreTable[32];

// What the drawable keeps of the depth format between bindings.
struct DepthStateBlock {
    uint32_t ValueMask;
    uint32_t BufferMax;
    uint32_t ValueBase;
    uint32_t Shift;
    uint32_t StoredMax;
    uint32_t Unused[3];
};
static_assert(sizeof(DepthStateBlock) == 32, "the block the drawable allocates");

// The layout of stored depths: the fixed-point depth of window depth 1, the
// shift from fixed-point to stored values and the largest stored value. One
// stored step, 2^shift fixed units, is the buffer's smallest resolvable
// difference, what polygon offset's units count.
void SetDepthLayout(DepthBuffer* buffer, uint32_t bufferMax, uint32_t shift, uint32_t storedMax);
void InitDepthBuffer16(DepthBuffer* buffer);
void InitDepthBuffer32(DepthBuffer* buffer);

void PickDepthProc(GLContext* gc, DepthBuffer* buffer, int32_t index);
int32_t ResizeDepthBuffer(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit);
void AttachDepthBuffer(BufferBase* buffer, SurfaceBuffer* surface, GLContext* gc);
void DetachDepthBuffer(BufferBase* buffer, GLContext* gc);

uint8_t StoreDepth16(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z);
uint8_t StoreDepth32(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z);
uint32_t FetchDepth16(DepthBuffer* buffer, int32_t x, int32_t y);
uint32_t FetchDepth32(DepthBuffer* buffer, int32_t x, int32_t y);

void ClearDepthBuffer(DepthBuffer* buffer);
