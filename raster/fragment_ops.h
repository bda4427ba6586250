// Fragments that do not come in spans: the per-fragment tests by the
// combination in force, the stores behind them and their picker; the span
// depth compares; the alpha-test and index-test lookup tables both paths use.
#pragma once

#include <cmath>
#include <cstdint>

#include "context/float_int.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

// Pixel ownership: whether window pixel (x, y), with the bias and rows as
// stored, lies in one of the visible rectangles of the drawable, which a
// partly covered window draws its front buffer through (RasterVisibleRects).
bool OwnsWindowPixel(const GLContext* gc, int32_t x, int32_t y);

// By alpha test 1 (RGBA) + stencil 2 + depth 4 + index test 8 (colour index).
extern const FragmentProcType FragmentStoreTable[16];

// The fragment procedures: clip box and pixel ownership, the named tests in
// that order, then StoreFragmentProc. StoreFragmentScissor runs the first
// two alone.
void StoreFragmentScissor(ColorBuffer* buffer, Fragment* fragment);
void FragmentAlpha(ColorBuffer* buffer, Fragment* fragment);
void FragmentStencil(ColorBuffer* buffer, Fragment* fragment);
void FragmentAlphaStencil(ColorBuffer* buffer, Fragment* fragment);
void FragmentDepth(ColorBuffer* buffer, Fragment* fragment);
void FragmentAlphaDepth(ColorBuffer* buffer, Fragment* fragment);
void FragmentStencilDepth(ColorBuffer* buffer, Fragment* fragment);
void FragmentAlphaStencilDepth(ColorBuffer* buffer, Fragment* fragment);
void FragmentIndex(ColorBuffer* buffer, Fragment* fragment);
void FragmentIndexStencil(ColorBuffer* buffer, Fragment* fragment);
void FragmentIndexDepth(ColorBuffer* buffer, Fragment* fragment);
void FragmentIndexStencilDepth(ColorBuffer* buffer, Fragment* fragment);

// The fragment procedure for fragments sent one by one: with no test in force
// FragmentProc is the bare store, which does not clip, so the scissored one
// stands in for it.
inline FragmentProcType ClippedFragmentProc(const GLContext* gc) {
    const FragmentProcType proc = gc->Procs.FragmentProc;
    return proc == gc->Procs.StoreFragmentProc ? StoreFragmentScissor : proc;
}

// StoreFragmentProc for GL_NONE (nothing) and for front and back together.
void StoreFragmentNone(ColorBuffer* buffer, Fragment* fragment);
void StoreFragmentBoth(ColorBuffer* buffer, Fragment* fragment);

// FragmentPicker: FragmentProc and StoreFragmentProc for the tests in force
// and the draw buffer.
void PickFragmentStore(GLContext* gc);

// The span depth compares: 16-bit writing, 16-bit not writing, 32-bit
// writing, 32-bit not writing, eight functions each from GL_NEVER.
extern uint8_t (*const DepthTestProcTable[32])(uint32_t z, void* depthElement);

// The entry of DepthTestProcTable for the depth state in force; inline, as
// every depth span asks.
inline int32_t DepthTestIndex(const GLContext* gc) {
    int32_t index = static_cast<int32_t>((gc->Attrib.Depth.DepthFunc - GL_NEVER) & 7);
    if (!gc->Attrib.Depth.DepthWriteMask) index += 8;
    if (gc->Visual.DepthBits > 16) index += 16;
    return index;
}

// The same compares over up to 32 pixels of one mask word, from depth z
// stepping by step; bit 31 - b is set where pixel b passes.
using DepthWordTest = uint32_t (*)(uint32_t z, uint32_t step, uint8_t* element, int32_t count);
extern const DepthWordTest DepthWordTestTable[32];

// Run by validation for TableDirtyBits 0x1 and 0x8. A failed allocation
// records GL_OUT_OF_MEMORY and leaves the table null; a null table fails
// every fragment it would test.
void BuildAlphaTestTable(GLContext* gc);
void BuildIndexTestTable(GLContext* gc);

// The index-test table covers at most 16 index bits; indexes are masked to it.
inline constexpr uint32_t IndexTestTableMaxBits = 16;

inline uint32_t IndexTestTableBits(const GLContext* gc) {
    const uint32_t bits = gc->Visual.IndexBits;
    return bits < IndexTestTableMaxBits ? bits : IndexTestTableMaxBits;
}

inline uint32_t IndexTestEntry(const GLContext* gc, float index) {
    const uint32_t mask = (1u << IndexTestTableBits(gc)) - 1;
    return uint32_t(TruncToInt32(double(index))) & mask;
}

// An alpha in buffer units rounded to the buffer's fixed-point value (half
// up, as OpenGL converts colours and the chip compares), then that value's
// entry, trunc(value x AlphaTableScale), kept to the table; NaN gives entry
// 0. References and fragments take the same entries.
inline int32_t AlphaTestEntry(const GLContext* gc, float alpha) {
    const int32_t last = gc->Constants.AlphaTableSize - 1;
    if (!(alpha > 0.0f) || last <= 0) return 0;
    const float scaled = std::floor(alpha + 0.5f) * gc->Constants.AlphaTableScale;
    if (scaled >= float(last)) return last;
    return int32_t(scaled);
}
