// Rectangle fills of memory buffers with 32-, 16- and 8-bit elements, used by
// the clears of buffers the processor writes. Rows are width elements
// followed by extra bytes before the next row.
#pragma once

#include <cstdint>

struct GLContext;

// With MMX available the word runs go through the generated MMX fill.
void FillRect32(GLContext* gc, void* dest, int32_t width, int32_t height, int32_t extra, uint32_t value);
// The low 16 bits of value; dest needs only 2-byte alignment.
void FillRect16(GLContext* gc, void* dest, int32_t width, int32_t height, int32_t extra, uint32_t value);
// The low byte of value. Touches no byte outside the rectangle.
void FillRect8(GLContext* gc, void* dest, int32_t width, int32_t height, int32_t extra, uint32_t value);
