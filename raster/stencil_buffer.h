// The context's stencil buffer object: 8-bit elements, the test and the
// three operations as lookups of the stored byte, stores and the clear.
#pragma once

#include <cstdint>

#include "include/gl_context.h"

void InitStencilBuffer(StencilBuffer* buffer);

// Rebuilds the tables when TableDirtyBits has 0x2 or 0x4.
void RefreshStencilTables(GLContext* gc, StencilBuffer* buffer);
void BuildStencilTables(GLContext* gc);
// count entries, indexed by the old stored value.
void BuildStencilOpTable(uint8_t* table, uint32_t count, uint32_t operation, uint32_t reference, uint32_t writeMask);
void ReleaseStencilTables(BufferBase* buffer, GLContext* gc);

void StoreStencil(StencilBuffer* buffer, int32_t x, int32_t y, uint32_t value);
uint8_t FetchStencil(StencilBuffer* buffer, int32_t x, int32_t y);
uint8_t TestStencil(StencilBuffer* buffer, int32_t x, int32_t y);
void StencilFailOp(StencilBuffer* buffer, int32_t x, int32_t y);
void StencilDepthFailOp(StencilBuffer* buffer, int32_t x, int32_t y);
void StencilDepthPassOp(StencilBuffer* buffer, int32_t x, int32_t y);
void ClearStencilBuffer(StencilBuffer* buffer);
