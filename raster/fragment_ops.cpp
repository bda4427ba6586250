// Per-fragment tests and stores. Each combination of tests is its own
// procedure and validation picks one, so a fragment meets no state test;
// the alpha and index tests are lookups in tables built when their
// reference or function changes.
#include "raster/fragment_ops.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "context/gl_error.h"
#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "raster/span_vectors.h"

namespace {

// These values are the bits of the index into FragmentStoreTable that PickFragmentStore builds, so
// a new value for one of them means a new order for that table.
enum : uint32_t { TestAlpha = 1, TestStencil = 2, TestDepth = 4, TestIndex = 8 };

// The box is half open: with ClipBox {0, 0, 4, 4} a fragment at X 3 is inside and one at X 4 is
// outside. Ownership is asked last and only under RasterVisibleRects, as it walks a list of
// rectangles.
bool InClipBox(const GLContext* gc, const Fragment* fragment) {
    const int32_t* box = gc->ClipBox;
    return fragment->X >= box[0] && fragment->X < box[2] && fragment->Y >= box[1] && fragment->Y < box[3] &&
           (!(gc->Span.RasterModeFlags & RasterVisibleRects) || OwnsWindowPixel(gc, fragment->X, fragment->Y));
}

void Store(GLContext* gc, ColorBuffer* buffer, Fragment* fragment) {
    // A null StoreFragmentProc drops the fragment here, after the stencil and depth steps have
    // already had their effect.
    if (const FragmentProcType store = gc->Procs.StoreFragmentProc) store(buffer, fragment);
}

template <uint32_t Tests>
void FragmentTests(ColorBuffer* buffer, Fragment* fragment) {
    // The procedure type carries no context, so it is reached through the buffer's owner; a null
    // buffer or one without an owner drops the fragment before any test.
    GLContext* gc = buffer ? buffer->Base.BufferOwner : nullptr;
    if (!gc || !InClipBox(gc, fragment)) return;
    if constexpr (Tests & TestAlpha) {
        const uint8_t* table = gc->FrontBuffer.AlphaTestTable;
        // A fragment dropped here or by the index test leaves the stencil and depth buffers
        // untouched, which is why both lookups come before those tests.
        if (!table || !table[AlphaTestEntry(gc, fragment->Color[3])]) return;
    }
    if constexpr (Tests & TestIndex) {
        const uint8_t* table = gc->FrontBuffer.IndexTestTable;
        if (!table || !table[IndexTestEntry(gc, fragment->Color[0])]) return;
    }
    StencilBuffer* stencil = &gc->StencilBufferObj;
    // A fragment that gets this far runs exactly one stencil operation: the fail one here, the
    // depth-fail one after a failed depth test, or the depth-pass one before the store.
    if constexpr (Tests & TestStencil) {
        if (!stencil->StencilTestProc(stencil, fragment->X, fragment->Y)) {
            stencil->StencilFailOpProc(stencil, fragment->X, fragment->Y);
            return;
        }
    }
    if constexpr (Tests & TestDepth) {
        DepthBuffer* depth = &gc->DepthBufferObj;
        const auto test = depth->DepthFragmentTestProc;
        // A missing depth procedure counts as a failed test, so the stencil depth-fail operation
        // still runs.
        if (!test || !test(depth, fragment->X, fragment->Y, fragment->Z)) {
            if (Tests & TestStencil) stencil->StencilDepthFailOpProc(stencil, fragment->X, fragment->Y);
            return;
        }
    }
    // With stencil on and depth off this follows the stencil test directly: no depth test counts
    // as a passed one, as OpenGL defines it.
    if constexpr (Tests & TestStencil) stencil->StencilDepthPassOpProc(stencil, fragment->X, fragment->Y);
    Store(gc, buffer, fragment);
}

// --- Span depth compares ----------------------------------------------------

template <uint32_t Function>
bool DepthPasses(uint32_t z, uint32_t stored) {
    // Function is a template argument, so the switch is settled at compile time and one compare
    // remains. GL_NEVER takes the default.
    switch (Function) {
        case GL_LESS: return z < stored;
        case GL_EQUAL: return z == stored;
        case GL_LEQUAL: return z <= stored;
        case GL_GREATER: return z > stored;
        case GL_NOTEQUAL: return z != stored;
        case GL_GEQUAL: return z >= stored;
        case GL_ALWAYS: return true;
        default: return false;
    }
}

// z arrives shifted and offset; a 16-bit element is compared zero-extended
// and takes the low 16 bits of z.
template <typename Element, uint32_t Function, bool Write>
uint8_t DepthCompare(uint32_t z, void* depthElement) {
    if constexpr (Function == GL_NEVER) {
        return 0;
    } else {
        Element stored;
        // Copying through memcpy reads the element without assuming its type or alignment behind
        // the void pointer.
        std::memcpy(&stored, depthElement, sizeof stored);
        if (!DepthPasses<Function>(z, uint32_t(stored))) return 0;
        if constexpr (Write) {
            // Only the stored value is narrowed, the compare above used all 32 bits of z. With
            // 16-bit elements, z 0x12345 against a stored 0xFFFF passes GL_GREATER and leaves
            // 0x2345.
            const Element value = Element(z);
            std::memcpy(depthElement, &value, sizeof value);
        }
        return 1;
    }
}

// Both sides are widened to 64 bits so that a signed reference and an unsigned table index compare
// by value: a reference of -1 stays below entry 0.
bool Compares(uint32_t function, int64_t value, int64_t reference) {
    switch (function) {
        case GL_LESS: return value < reference;
        case GL_EQUAL: return value == reference;
        case GL_LEQUAL: return value <= reference;
        case GL_GREATER: return value > reference;
        case GL_NOTEQUAL: return value != reference;
        case GL_GEQUAL: return value >= reference;
        case GL_ALWAYS: return true;
        default: return false;  // GL_NEVER
    }
}

// Allocated once and kept; on failure the error is recorded and the slot
// stays null.
uint8_t* TableOf(GLContext* gc, uint8_t*& slot, uint32_t entries) {
    // The size counts only on the first call for a slot. Later calls get the same block back, so a
    // caller must not ask for more entries than it did then.
    if (!slot) {
        slot = gc->Services.Alloc ? static_cast<uint8_t*>(gc->Services.Alloc(gc, entries)) : nullptr;
        if (!slot) SetGLError(GL_OUT_OF_MEMORY);
    }
    return slot;
}

}  // namespace

// The members of the four depth families, one per function: a pixel's test
// and a 32-pixel word's.
template <typename Element, bool Write, uint32_t Function>
uint8_t DepthTestSpan(uint32_t z, void* element) {
    // DepthCompare under the argument order that PONTREL_DEPTH_FAMILY passes: element, write,
    // function.
    return DepthCompare<Element, Function, Write>(z, element);
}

namespace {

// All ones in the lanes where DepthPasses<Function>(z, stored) holds; the
// unsigned order through the flipped sign bit.
template <uint32_t Function>
__m128i DepthPassLanes(__m128i z, __m128i stored) {
    // SSE2 compares 32-bit lanes as signed only. Flipping bit 31 maps 0 to the lowest signed value
    // and 0xFFFFFFFF to the highest, so the signed order of zs and ss is the unsigned order of z
    // and stored.
    const __m128i sign = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i zs = _mm_xor_si128(z, sign), ss = _mm_xor_si128(stored, sign);
    const __m128i ones = _mm_set1_epi32(-1);
    switch (Function) {
        case GL_LESS: return _mm_cmpgt_epi32(ss, zs);
        case GL_EQUAL: return _mm_cmpeq_epi32(zs, ss);
        // There is no less-or-equal compare for these lanes, so it is the complement of greater;
        // GL_NOTEQUAL and GL_GEQUAL are complements in the same way.
        case GL_LEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(zs, ss), ones);
        case GL_GREATER: return _mm_cmpgt_epi32(zs, ss);
        case GL_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(zs, ss), ones);
        case GL_GEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(ss, zs), ones);
        case GL_ALWAYS: return ones;
        default: return _mm_setzero_si128();
    }
}

// Lane k's sign bit of a movemask to bit 3 - k, pixel order within the word.
constexpr uint8_t LaneBitsReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

}  // namespace

// The first count (1 .. 3) elements of a group as zero-extended lanes, and
// back. Each element moves on its own through a register: a narrow store
// read back as a wider load would stall the processor.
namespace {

template <typename Element>
uint32_t GroupElement(const uint8_t* at, int32_t k) {
    Element e;
    std::memcpy(&e, at + k * int32_t(sizeof(Element)), sizeof e);
    return uint32_t(e);
}

// Reads count elements and no byte past them, so a span may end at the end of its buffer. The
// lanes not read are zero: a count of 2 gives (e0, e1, 0, 0).
template <typename Element>
__m128i LoadShortGroup(const uint8_t* at, int32_t count) {
    const uint32_t e1 = count > 1 ? GroupElement<Element>(at, 1) : 0, e2 = count > 2 ? GroupElement<Element>(at, 2) : 0;
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(GroupElement<Element>(at, 0))),
                                                 _mm_cvtsi32_si128(int32_t(e1))),
                              _mm_cvtsi32_si128(int32_t(e2)));
}

template <typename Element>
void StoreShortGroup(uint8_t* at, __m128i lanes, int32_t count) {
    // The shift by four bytes brings the next lane down to lane 0. Exactly count elements are
    // written, so depths beyond the span keep their value.
    for (int32_t k = 0; k < count; ++k, lanes = _mm_srli_si128(lanes, 4)) {
        const Element e = Element(uint32_t(_mm_cvtsi128_si32(lanes)));
        std::memcpy(at + k * int32_t(sizeof(Element)), &e, sizeof e);
    }
}

}  // namespace

// Four pixels at a time; the last one to three as one short group, so a
// short span costs one group and no compare per pixel.
template <typename Element, bool Write, uint32_t Function>
uint32_t DepthWord(uint32_t z, uint32_t step, uint8_t* element, int32_t count) {
    if constexpr (Function == GL_NEVER) {
        return 0;
    } else {
        uint32_t pass = 0;
        int32_t b = 0;
        // The sums wrap modulo 2^32, so a falling depth is simply a large step: 0xFFFFFFFF takes
        // one off per pixel.
        __m128i zs = _mm_add_epi32(_mm_set1_epi32(int32_t(z)),
                           _mm_setr_epi32(0, int32_t(step), int32_t(2 * step), int32_t(3 * step)));
        const __m128i groupStep = _mm_set1_epi32(int32_t(4 * step));
        // The group's pass bits; written holds the depths it leaves.
        auto group = [&](__m128i stored, __m128i& written) {
            const __m128i lanes = DepthPassLanes<Function>(zs, stored);
            // Passing lanes take the new depth and failing ones keep the old, so the whole group
            // can be written back without a branch per pixel.
            if constexpr (Write) written = _mm_or_si128(_mm_and_si128(lanes, zs), _mm_andnot_si128(lanes, stored));
            // The table turns lane order into pixel order and the shift places the group in the
            // word. At b = 4 with lanes 0 and 1 passing, the movemask 3 becomes 12, and 12 << 24
            // sets bits 27 and 26, the bits of pixels 4 and 5. The shift needs b at most 28, hence
            // count at most 32.
            return uint32_t(LaneBitsReversed[_mm_movemask_ps(_mm_castsi128_ps(lanes))]) << (28 - b);
        };
        __m128i written;
        for (; b + 4 <= count; b += 4, element += 4 * sizeof(Element)) {
            pass |= group(span_vectors::LoadWords4<Element>(element), written);
            if constexpr (Write) span_vectors::StoreWords4<Element>(element, written);
            zs = _mm_add_epi32(zs, groupStep);
        }
        if (const int32_t left = count - b; left > 0) {
            // The unused zero lanes can pass the compare too, so their bits are cut off: at b = 4
            // with 2 left, only the top 6 bits stay. As left is 1 to 3 and count at most 32, the
            // shift never reaches 32.
            pass |= group(LoadShortGroup<Element>(element, left), written) & ~(0xFFFFFFFFu >> (b + left));
            if constexpr (Write) StoreShortGroup<Element>(element, written, left);
        }
        return pass;
    }
}

// Lists the functions in the order of their GL values, GL_NEVER to GL_ALWAYS, because
// DepthTestIndex uses DepthFunc - GL_NEVER as the offset into each group of eight.
#define PONTREL_DEPTH_FAMILY(Family, Element, Write)                                                     \
    Family<Element, Write, GL_NEVER>, Family<Element, Write, GL_LESS>, Family<Element, Write, GL_EQUAL>,    \
        Family<Element, Write, GL_LEQUAL>, Family<Element, Write, GL_GREATER>,                              \
        Family<Element, Write, GL_NOTEQUAL>, Family<Element, Write, GL_GEQUAL>, Family<Element, Write, GL_ALWAYS>

// GL_LEQUAL without depth writes on a 32-bit buffer has index 3 + 8 + 16 = 27, the fourth entry of
// the last family.
uint8_t (*const DepthTestProcTable[32])(uint32_t z, void* depthElement) = {
    PONTREL_DEPTH_FAMILY(DepthTestSpan, uint16_t, true),
    PONTREL_DEPTH_FAMILY(DepthTestSpan, uint16_t, false),
    PONTREL_DEPTH_FAMILY(DepthTestSpan, uint32_t, true),
    PONTREL_DEPTH_FAMILY(DepthTestSpan, uint32_t, false),
};

// Keeps the order of DepthTestProcTable entry for entry, so one index from DepthTestIndex fits
// both; reorder them together.
const DepthWordTest DepthWordTestTable[32] = {
    PONTREL_DEPTH_FAMILY(DepthWord, uint16_t, true),
    PONTREL_DEPTH_FAMILY(DepthWord, uint16_t, false),
    PONTREL_DEPTH_FAMILY(DepthWord, uint32_t, true),
    PONTREL_DEPTH_FAMILY(DepthWord, uint32_t, false),
};

#undef PONTREL_DEPTH_FAMILY

bool OwnsWindowPixel(const GLContext* gc, int32_t x, int32_t y) {
    const BufferSet* set = gc->DrawableBuffers;
    // No buffer set means nothing restricts the window, so the pixel is owned. A set with a null
    // or empty rectangle list owns no pixel at all.
    if (!set) return true;
    // The bias is taken off in 64 bits, so coordinates near the ends of the 32-bit range cannot
    // wrap into a rectangle.
    const int64_t wx = int64_t(x) - gc->Constants.WindowBiasX, wy = int64_t(y) - gc->Constants.WindowBiasY;
    for (int32_t i = 0; set->VisibleRects && i < set->VisibleRectCount; ++i) {
        const RECT& r = set->VisibleRects[i];
        if (wx >= r.left && wx < r.right && wy >= r.top && wy < r.bottom) return true;
    }
    return false;
}

void StoreFragmentScissor(ColorBuffer* buffer, Fragment* fragment) { FragmentTests<0>(buffer, fragment); }
void FragmentAlpha(ColorBuffer* buffer, Fragment* fragment) { FragmentTests<TestAlpha>(buffer, fragment); }
void FragmentStencil(ColorBuffer* buffer, Fragment* fragment) { FragmentTests<TestStencil>(buffer, fragment); }
void FragmentAlphaStencil(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestAlpha | TestStencil>(buffer, fragment);
}
void FragmentDepth(ColorBuffer* buffer, Fragment* fragment) { FragmentTests<TestDepth>(buffer, fragment); }
void FragmentAlphaDepth(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestAlpha | TestDepth>(buffer, fragment);
}
void FragmentStencilDepth(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestStencil | TestDepth>(buffer, fragment);
}
void FragmentAlphaStencilDepth(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestAlpha | TestStencil | TestDepth>(buffer, fragment);
}
void FragmentIndex(ColorBuffer* buffer, Fragment* fragment) { FragmentTests<TestIndex>(buffer, fragment); }
void FragmentIndexStencil(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestIndex | TestStencil>(buffer, fragment);
}
void FragmentIndexDepth(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestIndex | TestDepth>(buffer, fragment);
}
void FragmentIndexStencilDepth(ColorBuffer* buffer, Fragment* fragment) {
    FragmentTests<TestIndex | TestStencil | TestDepth>(buffer, fragment);
}

// Once the index-test bit is set the alpha bit makes no difference, so each index procedure stands
// twice: entries 8 and 9 are the same, as are 14 and 15.
const FragmentProcType FragmentStoreTable[16] = {
    StoreFragmentScissor, FragmentAlpha,        FragmentStencil,           FragmentAlphaStencil,
    FragmentDepth,        FragmentAlphaDepth,   FragmentStencilDepth,      FragmentAlphaStencilDepth,
    FragmentIndex,        FragmentIndex,        FragmentIndexStencil,      FragmentIndexStencil,
    FragmentIndexDepth,   FragmentIndexDepth,   FragmentIndexStencilDepth, FragmentIndexStencilDepth,
};

// Takes the place of a colour store when there is nowhere to draw, so the tests ahead of it still
// run and still update stencil and depth.
void StoreFragmentNone(ColorBuffer*, Fragment*) {}

// Each store gets the fragment as the caller built it.
void StoreFragmentBoth(ColorBuffer* buffer, Fragment* fragment) {
    GLContext* gc = buffer ? buffer->Base.BufferOwner : nullptr;
    if (!gc) return;
    const BufferControl& control = gc->BufferControl;
    // Front is stored before back, and a target that is missing or has no store is skipped without
    // stopping the other. The store takes a fragment it may change, hence the copy for each.
    for (ColorBuffer* target : {control.FrontColorBuffer, control.BackColorBuffer}) {
        if (!target || !target->ColorStorePixelProc) continue;
        Fragment copy = *fragment;
        target->ColorStorePixelProc(target, &copy);
    }
}

void PickFragmentStore(GLContext* gc) {
    const uint32_t raster = gc->Span.RasterModeFlags;
    const bool rgba = gc->Visual.RgbaMode != 0;
    uint32_t index = 0;
    if (rgba && (raster & RasterAlphaTest)) index |= TestAlpha;
    if (raster & RasterStencilTest) index |= TestStencil;
    if (raster & RasterDepthTest) index |= TestDepth;
    if (!rgba && (raster & RasterIndexTest)) index |= TestIndex;
    const FragmentProcType tests = FragmentStoreTable[index];
    ContextProcs& p = gc->Procs;
    const bool both = gc->BufferControl.DrawBothBuffers != 0;
    switch (gc->Attrib.Color.DrawBuffer) {
        // The tests go in even when index is 0, where they are StoreFragmentScissor.
        case GL_NONE:
            p.FragmentProc = tests;
            p.StoreFragmentProc = StoreFragmentNone;
            return;
        case GL_FRONT_AND_BACK:
            // Without DrawBothBuffers, front and back together goes on as a single-buffer case and
            // draws to DrawColorBuffer.
            if (both) {
                p.FragmentProc = tests;
                p.StoreFragmentProc = StoreFragmentBoth;
                return;
            }
            break;
        case GL_FRONT:
        case GL_BACK:
        case GL_AUX0:
        case GL_AUX1:
        case GL_AUX2:
        case GL_AUX3: break;
        // An unknown draw buffer leaves both procedures as they were.
        default: return;
    }
    const ColorBuffer* draw = gc->DrawColorBuffer;
    const FragmentProcType store = draw && draw->ColorStorePixelProc ? draw->ColorStorePixelProc : StoreFragmentNone;
    p.StoreFragmentProc = store;
    // With no test in force both procedures are the same pointer. ClippedFragmentProc recognises
    // the bare store by that equality, so the two must stay identical here.
    p.FragmentProc = index ? tests : store;
}

void BuildAlphaTestTable(GLContext* gc) {
    const int32_t size = gc->Constants.AlphaTableSize;
    if (size <= 0) return;
    uint8_t* table = TableOf(gc, gc->FrontBuffer.AlphaTestTable, uint32_t(size));
    if (!table) return;
    const ColorBufferAttribs& color = gc->Attrib.Color;
    // The reference takes the same rounding as a fragment's alpha, so equal alphas share an entry
    // and GL_EQUAL can match. With AlphaScale 255, AlphaTableScale 1 and 256 entries, a reference
    // of 0.5 becomes 127.5 and lands in entry 128.
    const int32_t reference = AlphaTestEntry(gc, color.AlphaRef * gc->FrontBuffer.AlphaScale);
    for (int32_t i = 0; i < size; ++i) table[i] = Compares(color.AlphaFunc, i, reference) ? 1 : 0;
}

void BuildIndexTestTable(GLContext* gc) {
    // PickFragmentStore asks for the index test only without RGBA, so an RGBA context needs no
    // table.
    if (gc->Visual.RgbaMode) return;
    // An 8-bit index gives 256 entries; the cap of 16 bits holds the table to 65536.
    // IndexTestEntry masks with the same bit count, so its result always lies inside.
    const uint32_t entries = 1u << IndexTestTableBits(gc);
    uint8_t* table = TableOf(gc, gc->FrontBuffer.IndexTestTable, entries);
    if (!table) return;
    const ColorBufferAttribs& color = gc->Attrib.Color;
    const int32_t reference = TruncToInt32(double(color.IndexRef));
    for (uint32_t i = 0; i < entries; ++i) table[i] = Compares(color.IndexFunc, i, reference) ? 1 : 0;
}
