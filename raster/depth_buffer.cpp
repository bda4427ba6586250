// Every comparison is its own procedure per function, write mode and element
// width, picked once at validation, so nothing per fragment tests state.
#include "raster/depth_buffer.h"

#include <cmath>
#include <cstdint>

#include "frame/buffer_set.h"
#include "include/gl_enums.h"
#include "raster/buffer_objects.h"

namespace {

// Turns biased window coordinates into an element pointer: the context's window bias comes off,
// the buffer's origin goes on, and rows are BufferOuterWidth elements apart. The index counts
// elements, not bytes, so Element must have the width given by BufferElementSize. Nothing is
// bounds-checked here; x and y must already lie inside the buffer.
template <typename Element>
Element* ElementAt(DepthBuffer* buffer, int32_t x, int32_t y) {
    const BufferBase& base = buffer->Base;
    const ContextConstants& constants = base.BufferOwner->Constants;
    const int32_t row = y - constants.WindowBiasY + base.BufferOriginY;
    const int32_t column = x - constants.WindowBiasX + base.BufferOriginX;
    const int32_t index = row * base.BufferOuterWidth + column;
    return reinterpret_cast<Element*>(base.BufferBaseAddress) + index;
}

// Converts fixed-point depth to what the buffer holds. With the 16-bit layout (shift 16, base 0),
// 0x12345678 becomes 0x1234; with the 32-bit layout (shift 0) it stays whole. The cast drops
// whatever does not fit Element.
template <typename Element>
Element StoredValue(const DepthBuffer* buffer, uint32_t z) {
    return Element((z >> buffer->DepthShift) + buffer->DepthValueBase);
}

// Both operands are in stored units and compare unsigned. GL_NEVER and GL_ALWAYS do not reach this
// switch, since DepthTest settles them without reading the buffer.
template <uint32_t Function>
bool Passes(uint32_t incoming, uint32_t stored) {
    switch (Function) {
        case GL_LESS: return incoming < stored;
        case GL_EQUAL: return incoming == stored;
        case GL_LEQUAL: return incoming <= stored;
        case GL_GREATER: return incoming > stored;
        case GL_NOTEQUAL: return incoming != stored;
        case GL_GEQUAL: return incoming >= stored;
        default: return false;
    }
}

// Returns 1 when the fragment passes and 0 when it fails, leaving the buffer untouched on failure.
template <typename Element, uint32_t Function, bool Write>
uint8_t DepthTest(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z) {
    if constexpr (Function == GL_NEVER) {
        return 0;
    } else if constexpr (Function == GL_ALWAYS) {
        if constexpr (Write) *ElementAt<Element>(buffer, x, y) = StoredValue<Element>(buffer, z);
        return 1;
    } else {
        Element* at = ElementAt<Element>(buffer, x, y);
        // Reducing z before comparing makes the test agree with what a store keeps. On 16 bits,
        // 0x12340001 and 0x1234FFFF both become 0x1234, so the second fails GL_LESS against the
        // first but passes GL_LEQUAL.
        const Element incoming = StoredValue<Element>(buffer, z);
        if (!Passes<Function>(incoming, *at)) return 0;
        if constexpr (Write) *at = incoming;
        return 1;
    }
}

// Entries follow the consecutive values of the GL enums from GL_NEVER to GL_ALWAYS, so function -
// GL_NEVER indexes a group directly. Reordering them would select the wrong comparison.
template <typename Element, bool Write>
constexpr DepthFragmentTest DepthTestGroup[8] = {
    DepthTest<Element, GL_NEVER, Write>,   DepthTest<Element, GL_LESS, Write>,
    DepthTest<Element, GL_EQUAL, Write>,   DepthTest<Element, GL_LEQUAL, Write>,
    DepthTest<Element, GL_GREATER, Write>, DepthTest<Element, GL_NOTEQUAL, Write>,
    DepthTest<Element, GL_GEQUAL, Write>,  DepthTest<Element, GL_ALWAYS, Write>,
};

const auto& DepthTest16 = DepthTestGroup<uint16_t, true>;
const auto& DepthTest16NoWrite = DepthTestGroup<uint16_t, false>;
const auto& DepthTest32 = DepthTestGroup<uint32_t, true>;
const auto& DepthTest32NoWrite = DepthTestGroup<uint32_t, false>;

// Sets what both widths share. The caller must still set the element size, the layout and the
// store and fetch procedures; the fragment test is installed later, through DepthPickProc.
void InitDepthBufferCommon(DepthBuffer* buffer) {
    InitBufferBase(&buffer->Base);
    buffer->DepthValueMask = 0xFFFFFFFFu;
    buffer->DepthValueBase = 0;
    buffer->DepthFunc = GL_LESS;
    buffer->Base.BufferResizeProc = ResizeDepthBuffer;
    buffer->Base.BufferAttachProc = AttachDepthBuffer;
    buffer->Base.BufferDetachProc = DetachDepthBuffer;
    buffer->DepthPickProc = PickDepthProc;
    buffer->DepthClearProc = ClearDepthBuffer;
}

// Exactly 1.0 and 0.0 give the ends without rounding; the rest round to
// the nearest step.
uint32_t ClearDepthFixed(uint32_t bufferMax, double depth) {
    if (depth == 1.0) return bufferMax;
    if (depth == 0.0) return 0;
    const double scaled = double(bufferMax) * depth;
    // Written as a negation so that NaN as well as negative depths end at 0.
    if (!(scaled > 0.0)) return 0;
    // Converting a double beyond the range of uint32_t is undefined, so large values are capped
    // first. Below this limit, adding 0.5 still truncates to a value that fits.
    if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(scaled + 0.5);
}

// Valid only while Base is the first member of DepthBuffer.
DepthBuffer* AsDepth(BufferBase* buffer) { return reinterpret_cast<DepthBuffer*>(buffer); }

}  // namespace

// For example, GL_LEQUAL on 16 bits without writes is 3 + 8 = 11, which is DepthTest16NoWrite[3].
// Slots 7 and 23, GL_ALWAYS with writes, hold the plain stores, which do the same work as the
// tests they replace.
const DepthFragmentTest DepthTestStoreTable[32] = {
    DepthTest16[0],        DepthTest16[1],        DepthTest16[2],        DepthTest16[3],
    DepthTest16[4],        DepthTest16[5],        DepthTest16[6],        StoreDepth16,
    DepthTest16NoWrite[0], DepthTest16NoWrite[1], DepthTest16NoWrite[2], DepthTest16NoWrite[3],
    DepthTest16NoWrite[4], DepthTest16NoWrite[5], DepthTest16NoWrite[6], DepthTest16NoWrite[7],
    DepthTest32[0],        DepthTest32[1],        DepthTest32[2],        DepthTest32[3],
    DepthTest32[4],        DepthTest32[5],        DepthTest32[6],        StoreDepth32,
    DepthTest32NoWrite[0], DepthTest32NoWrite[1], DepthTest32NoWrite[2], DepthTest32NoWrite[3],
    DepthTest32NoWrite[4], DepthTest32NoWrite[5], DepthTest32NoWrite[6], DepthTest32NoWrite[7],
};

void SetDepthLayout(DepthBuffer* buffer, uint32_t bufferMax, uint32_t shift, uint32_t storedMax) {
    buffer->DepthBufferMax = bufferMax;
    buffer->DepthShift = shift;
    buffer->DepthStoredMax = storedMax;
    // Gives 65536 for a shift of 16 and 1 for a shift of 0.
    buffer->PolygonOffsetResolution = std::ldexp(1.0f, static_cast<int>(shift & 31));
}

void InitDepthBuffer16(DepthBuffer* buffer) {
    InitDepthBufferCommon(buffer);
    buffer->Base.BufferElementSize = 2;
    buffer->Base.BufferElementShift = 1;
    buffer->Base.BufferBits = 16;
    // The maximum shifted down by 16 is 0xFFFF, so window depth 1 lands exactly on the largest
    // stored value.
    SetDepthLayout(buffer, 0xFFFF0000u, 16, 0xFFFF);
    buffer->DepthStoreProc = StoreDepth16;
    buffer->DepthFetchProc = FetchDepth16;
}

void InitDepthBuffer32(DepthBuffer* buffer) {
    InitDepthBufferCommon(buffer);
    buffer->Base.BufferElementSize = 4;
    buffer->Base.BufferElementShift = 2;
    buffer->Base.BufferBits = 32;
    // With no shift, window depth 1 is stored as 0x7FC00000, well below the largest value an
    // element can hold.
    SetDepthLayout(buffer, 0x7FC00000u, 0, 0xFFFFFFFFu);
    buffer->DepthStoreProc = StoreDepth32;
    buffer->DepthFetchProc = FetchDepth32;
}

void PickDepthProc(GLContext*, DepthBuffer* buffer, int32_t index) {
    // The mask keeps any index, even a negative one, inside the 32 entries.
    buffer->DepthFragmentTestProc = DepthTestStoreTable[uint32_t(index) & 31];
}

int32_t ResizeDepthBuffer(BufferBase* buffer, int32_t width, int32_t height, uint32_t maskBit) {
    return ResizeBufferBase(buffer, width, height, maskBit);
}

// Takes over the depth format the surface kept from an earlier binding, so that depths already
// stored there keep their meaning. The matching save is in DetachDepthBuffer.
void AttachDepthBuffer(BufferBase* base, SurfaceBuffer* surface, GLContext* gc) {
    DepthBuffer* buffer = AsDepth(base);
    AttachBufferBase(base, surface, gc);
    auto* block = static_cast<DepthStateBlock*>(surface->DepthState);
    // A block that was never saved into (zero maximum) would take the format
    // away, so the buffer then keeps its own.
    if (block && block->BufferMax != 0) {
        buffer->DepthValueMask = block->ValueMask;
        buffer->DepthValueBase = block->ValueBase;
        SetDepthLayout(buffer, block->BufferMax, block->Shift, block->StoredMax);
    } else if (!block) {
        BufferSet* set = gc->DrawableBuffers;
        // Calloc leaves BufferMax at 0, which marks the block as unsaved until the first detach
        // fills it. If no block can be had, detaching simply saves nothing.
        if (set && set->Services.Calloc) surface->DepthState = set->Services.Calloc(1, sizeof(DepthStateBlock));
    }
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x180;
}

// Without an owner there is nothing to detach. The surface pointer is read after DetachBufferBase,
// so the format is saved only if that call leaves BufferSurface set.
void DetachDepthBuffer(BufferBase* base, GLContext* gc) {
    if (!base->BufferOwner) return;
    DetachBufferBase(base, gc);
    const DepthBuffer* buffer = AsDepth(base);
    SurfaceBuffer* surface = base->BufferSurface;
    auto* block = surface ? static_cast<DepthStateBlock*>(surface->DepthState) : nullptr;
    if (!block) return;
    block->ValueMask = buffer->DepthValueMask;
    block->BufferMax = buffer->DepthBufferMax;
    block->ValueBase = buffer->DepthValueBase;
    block->Shift = buffer->DepthShift;
    block->StoredMax = buffer->DepthStoredMax;
}

// Returns 1 like a passed test, which lets it serve both as DepthStoreProc and as an entry of
// DepthTestStoreTable.
uint8_t StoreDepth16(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z) {
    *ElementAt<uint16_t>(buffer, x, y) = StoredValue<uint16_t>(buffer, z);
    return 1;
}

uint8_t StoreDepth32(DepthBuffer* buffer, int32_t x, int32_t y, uint32_t z) {
    *ElementAt<uint32_t>(buffer, x, y) = StoredValue<uint32_t>(buffer, z);
    return 1;
}

// The result is in stored units and is not shifted back: the 16-bit maximum reads as 0xFFFF, not
// 0xFFFF0000.
uint32_t FetchDepth16(DepthBuffer* buffer, int32_t x, int32_t y) { return *ElementAt<uint16_t>(buffer, x, y); }

uint32_t FetchDepth32(DepthBuffer* buffer, int32_t x, int32_t y) { return *ElementAt<uint32_t>(buffer, x, y); }

// Clears the clip box through the surface's own Clear. With depth writes masked off or an empty
// box it does nothing.
void ClearDepthBuffer(DepthBuffer* buffer) {
    GLContext* gc = buffer->Base.BufferOwner;
    if (!gc) return;
    const DepthAttribs& depth = gc->Attrib.Depth;
    if (!depth.DepthWriteMask) return;
    // Widened before subtracting so that extreme box edges cannot overflow.
    const int64_t width = int64_t(gc->ClipBox[2]) - gc->ClipBox[0];
    const int64_t height = int64_t(gc->ClipBox[3]) - gc->ClipBox[1];
    if (width <= 0 || height <= 0) return;
    buffer->DepthFunc = depth.DepthFunc;
    const uint32_t fixed = ClearDepthFixed(buffer->DepthBufferMax, depth.ClearDepth);
    // Same shift and base as StoredValue, so cleared depths compare correctly with later
    // fragments. On 16 bits, a clear depth of 0.5 gives 0x7FFF8000 and then 0x7FFF.
    const uint32_t stored = (fixed >> buffer->DepthShift) + buffer->DepthValueBase;
    SurfaceBuffer* surface = buffer->Base.BufferSurface;
    if (!surface || !surface->Clear) return;
    // The clip box carries the window bias, which is removed here; unlike in ElementAt, the buffer
    // origin is not added.
    surface->Clear(surface, gc->DrawableBuffers, stored, gc->ClipBox[0] - gc->Constants.WindowBiasX,
                   gc->ClipBox[1] - gc->Constants.WindowBiasY, int32_t(width), int32_t(height));
}
