// The buffer objects hold no memory of their own: each copies the geometry
// of one surface of the bound buffer set and is refreshed when the window is
// resized or the surface moves.
#include "raster/buffer_objects.h"

#include <cstdint>

#include "context/floor_log2.h"
#include "context/gl_error.h"
#include "context/param_convert.h"
#include "context/state_entry.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"

namespace {

// Pixel offsets are computed in 32 bits, so a surface whose rows reach
// further than that is not mapped at all.
bool SurfaceFits(const SurfaceBuffer* surface) {
    // A zero element size must be refused here, because CopyGeometry divides the pitch by it.
    if (surface->ElementBytes <= 0 || surface->Width < 0 || surface->Height < 0) return false;
    // The pitch may be negative, so its magnitude counts. Widening before the negation keeps the
    // lowest 32-bit value from overflowing.
    const int64_t pitch = surface->Pitch < 0 ? -int64_t(surface->Pitch) : int64_t(surface->Pitch);
    const int64_t extent = pitch * int64_t(surface->Height);
    const int64_t row = int64_t(surface->Width) * int64_t(surface->ElementBytes);
    // A pitch of 65536 with 32768 rows reaches 2147483648, one past INT32_MAX, and is refused;
    // 32767 rows still fit. The row length is tested separately because it comes from the width,
    // not the pitch.
    return extent <= INT32_MAX && row <= INT32_MAX;
}

// Call only after SurfaceFits has accepted the surface, as the divisor below relies on it.
void CopyGeometry(BufferBase* buffer, const SurfaceBuffer* surface) {
    buffer->BufferWidth = surface->Width;
    buffer->BufferHeight = surface->Height;
    buffer->BufferSurfaceBase = surface->Base;
    buffer->BufferBaseAddress = surface->Base;
    buffer->BufferSize = surface->Size;
    buffer->BufferElementSize = uint32_t(surface->ElementBytes);
    // The shift stands for the size only when that is a power of two: 4 bytes give 2, while 3
    // bytes give 1.
    buffer->BufferElementShift = FloorLog2(buffer->BufferElementSize);
    buffer->BufferPitch = surface->Pitch;
    // Counted in elements and signed like the pitch: -4096 bytes at 4 bytes each become -1024.
    buffer->BufferOuterWidth = surface->Pitch / surface->ElementBytes;
}

// A refused surface leaves nothing a store could address.
void DropGeometry(BufferBase* buffer) {
    // The element size and the link to the surface are kept, so a later resize can fill the
    // geometry in again.
    buffer->BufferWidth = 0;
    buffer->BufferHeight = 0;
    buffer->BufferSurfaceBase = nullptr;
    buffer->BufferBaseAddress = nullptr;
    buffer->BufferSize = 0;
    buffer->BufferPitch = 0;
    buffer->BufferOuterWidth = 0;
}

void RefreshColorAddress(ColorBuffer* color) {
    BufferBase* buffer = &color->Base;
    const SurfaceBuffer* surface = buffer->BufferSurface;
    if (!surface || !surface->Resize) return;
    // The element size is tested as well because the division below uses the buffer's own copy,
    // not the surface's.
    if (!SurfaceFits(surface) || buffer->BufferElementSize == 0) {
        DropGeometry(buffer);
        return;
    }
    // Only the address and pitch follow a move; width, height and size stay as last copied.
    buffer->BufferSurfaceBase = surface->Base;
    buffer->BufferBaseAddress = surface->Base;
    buffer->BufferPitch = surface->Pitch;
    buffer->BufferOuterWidth = surface->Pitch / int32_t(buffer->BufferElementSize);
}

}  // namespace

void InitBufferBase(BufferBase* buffer) {
    buffer->BufferElementSize = 1;
    buffer->BufferOriginX = 0;
    buffer->BufferOriginY = 0;
    // BindDrawable, DetachBuffers and ResizeBuffers call through these slots without a null test,
    // so this set-up has to come first.
    buffer->BufferAttachProc = AttachBufferBase;
    buffer->BufferDetachProc = DetachBufferBase;
    buffer->BufferResizeProc = ResizeBufferBase;
    buffer->BufferFreeProc = FreeBufferBase;
}

void AttachBufferBase(BufferBase* buffer, SurfaceBuffer* surface, GLContext* gc) {
    // A surface that was never created has neither; its first resize fills
    // the copy in.
    if (surface->Resize || surface->Base) {
        if (SurfaceFits(surface)) {
            CopyGeometry(buffer, surface);
            // The bit depth is taken at attach time only; ResizeBufferBase does not copy it again.
            buffer->BufferBits = surface->Bits;
        } else {
            DropGeometry(buffer);
        }
    }
    // Recorded even when the geometry was refused or absent, since ResizeBufferBase needs both the
    // surface and the owner to try again.
    buffer->BufferSurface = surface;
    buffer->BufferOwner = gc;
}

// Geometry and surface stay as they were. Without an owner, ResizeBufferBase reports failure until
// the next attach.
void DetachBufferBase(BufferBase* buffer, GLContext*) { buffer->BufferOwner = nullptr; }

int32_t ResizeBufferBase(BufferBase* buffer, int32_t, int32_t, uint32_t maskBit) {
    SurfaceBuffer* surface = buffer->BufferSurface;
    GLContext* gc = buffer->BufferOwner;
    if (!surface || !surface->Resize || !gc) return 0;
    // The surface takes the new size from the buffer set.
    const int32_t result = int32_t(surface->Resize(surface, gc->DrawableBuffers, maskBit));
    // Zero means failure, and the geometry copied earlier is left in place.
    if (result == 0) return 0;
    if (!SurfaceFits(surface)) {
        // The surface did resize, but its new layout cannot be addressed. The old copy would now
        // be stale, so it is dropped and the caller is told of a failure.
        DropGeometry(buffer);
        return 0;
    }
    CopyGeometry(buffer, surface);
    return result;
}

void FreeBufferBase(BufferBase*, uint32_t) {}

// Makes the drawable's buffer set current: orientation and window size are taken from it first,
// then each buffer is attached to its surface.
void BindDrawable(GLContext* gc, uint32_t* chipWord) {
    BufferSet* set = gc->Services.GetBufferSet(gc);
    gc->DrawableBuffers = set;
    set->Teardown = TeardownBufferSurfaces;
    // Every y computation depends on the orientation.
    if (uint32_t(gc->YInverted) != set->YInverted) {
        gc->BeginMode = 2;
        gc->DirtyBits |= 0x3ff;
    }
    // Stored only after the comparison above, which needs the orientation of the previous binding.
    gc->YInverted = set->YInverted != 0;
    gc->YDirection = gc->YInverted ? -1 : 1;
    gc->Constants.WindowWidth = set->Width;
    gc->Constants.WindowHeight = set->Height;
    *chipWord = set->SavedChipWord;

    const PixelModeRecord& visual = gc->Visual;
    BufferBase* front = &gc->FrontBuffer.Base;
    front->BufferAttachProc(front, &set->Front, gc);
    // These visual tests match those in DetachBuffers, so each buffer attached here is also
    // detached there. The two lists must change together.
    if (visual.DoubleBuffered) {
        BufferBase* back = &gc->BackBuffer.Base;
        back->BufferAttachProc(back, &set->Back, gc);
    }
    if (visual.HasAccum) {
        BufferBase* accum = &gc->AccumBufferObj.Base;
        accum->BufferAttachProc(accum, &set->Accum, gc);
    }
    if (visual.HasDepth) {
        BufferBase* depth = &gc->DepthBufferObj.Base;
        depth->BufferAttachProc(depth, &set->Depth, gc);
    }
    if (visual.HasStencil) {
        BufferBase* stencil = &gc->StencilBufferObj.Base;
        stencil->BufferAttachProc(stencil, &set->Stencil, gc);
    }
    gc->MaskBuffer.BufferAttachProc(&gc->MaskBuffer, &set->VisibilityMask, gc);
}

void DetachBuffers(GLContext* gc, uint32_t chipWord) {
    BufferSet* set = gc->DrawableBuffers;
    // The size and chip word go back into the set, where BindDrawable picks them up at the next
    // bind.
    set->Width = gc->Constants.WindowWidth;
    set->Height = gc->Constants.WindowHeight;
    set->SavedChipWord = chipWord;

    const PixelModeRecord& visual = gc->Visual;
    gc->FrontBuffer.Base.BufferDetachProc(&gc->FrontBuffer.Base, gc);
    if (visual.DoubleBuffered) gc->BackBuffer.Base.BufferDetachProc(&gc->BackBuffer.Base, gc);
    if (visual.HasAccum) gc->AccumBufferObj.Base.BufferDetachProc(&gc->AccumBufferObj.Base, gc);
    if (visual.HasDepth) gc->DepthBufferObj.Base.BufferDetachProc(&gc->DepthBufferObj.Base, gc);
    if (visual.HasStencil) gc->StencilBufferObj.Base.BufferDetachProc(&gc->StencilBufferObj.Base, gc);
    gc->MaskBuffer.BufferDetachProc(&gc->MaskBuffer, gc);
}

void FreeBuffers(GLContext* gc) {
    BufferBase* const buffers[] = {&gc->FrontBuffer.Base,    &gc->BackBuffer.Base,     &gc->StencilBufferObj.Base,
                                   &gc->DepthBufferObj.Base, &gc->AccumBufferObj.Base, &gc->MaskBuffer};
    // The list ignores the visual, so it can include buffers that were never set up; the test for
    // a release procedure passes over those without one.
    for (BufferBase* buffer : buffers)
        if (buffer->BufferReleaseProc) buffer->BufferReleaseProc(buffer, gc);
}

int32_t ResizeBuffers(GLContext* gc, int32_t width, int32_t height) {
    BufferControl& control = gc->BufferControl;
    control.HeldLockMask = 0;
    BufferSet* set = gc->DrawableBuffers;
    // The size must be in the set before the loop, because the surfaces read it from there.
    set->Width = width;
    set->Height = height;

    const PixelModeRecord& visual = gc->Visual;
    struct Entry {
        BufferBase* buffer;
        bool present;
        uint32_t bit;
    };
    const Entry entries[] = {
        {&gc->FrontBuffer.Base, true, BufferMaskFront},
        {&gc->BackBuffer.Base, visual.DoubleBuffered != 0, BufferMaskBack},
        {&gc->AccumBufferObj.Base, visual.HasAccum != 0, BufferMaskAccum},
        {&gc->DepthBufferObj.Base, visual.HasDepth != 0, BufferMaskDepth},
        {&gc->StencilBufferObj.Base, visual.HasStencil != 0, BufferMaskStencil},
        {&gc->MaskBuffer, true, BufferMaskVisibility},
    };
    for (const Entry& entry : entries) {
        if (!entry.present) continue;
        const int32_t result = entry.buffer->BufferResizeProc(entry.buffer, width, height, entry.bit);
        // Earlier entries are not rolled back. If depth fails, front and any back or accumulation
        // buffer are already resized, while stencil and visibility mask are untouched.
        if (result == 0) return 0;
        if (result == BufferResizeMoved)
            control.BuffersChanged &= ~entry.bit;
        else
            control.BuffersChanged |= entry.bit;
    }
    return 1;
}

int32_t UpdateWindowSize(GLContext* gc, int32_t width, int32_t height) {
    BufferSet* set = gc->DrawableBuffers;
    // Two sizes are tracked: the set's and this context's constants. The set may already match
    // while the constants lag behind, so the second comparison below is still needed.
    if (set->Width != width || set->Height != height) {
        const int32_t oldWidth = set->Width;
        const int32_t oldHeight = set->Height;
        if (!ResizeBuffers(gc, width, height)) {
            // The set keeps the old size as well, so the next report retries.
            set->Width = oldWidth;
            set->Height = oldHeight;
            return 0;
        }
    }
    ContextConstants& constants = gc->Constants;
    if (constants.WindowWidth == width && constants.WindowHeight == height) return 1;
    // Rows count from the top: the raster position stays on its row.
    if (gc->YInverted && height != constants.WindowHeight)
        gc->Attrib.Current.RasterPos.Window[1] += float(height - constants.WindowHeight);
    // Written after the raster position has moved, since that step needs the old height: growing
    // from 480 to 600 rows adds 120.
    constants.WindowWidth = width;
    constants.WindowHeight = height;
    // The clip box is recomputed last, once the new window size is in place.
    gc->Procs.ComputeClipBoxProc(gc);
    return 1;
}

int32_t UpdateWindowSizeFromDrawable(GLContext* gc) {
    // Starting from zero gives a defined 0 by 0 size should the service write nothing.
    int32_t width = 0, height = 0;
    gc->Services.GetWindowSize(gc, &width, &height);
    return UpdateWindowSize(gc, width, height);
}

void RefreshColorBufferAddresses(GLContext* gc) {
    RefreshColorAddress(&gc->FrontBuffer);
    // Called even for a visual without a back buffer; RefreshColorAddress returns early when no
    // surface is linked.
    RefreshColorAddress(&gc->BackBuffer);
}

void TeardownBufferSurfaces(BufferSet* set) {
    // The surface records carry no teardown method of their own, so only
    // the word kept with the set goes.
    set->SavedChipWord = 0;
}

namespace {
// Nothing to flush or validate: the rectangles only matter at the swap.
constexpr StateEntryRule SwapHintRule{FlushAt::Never, false, 0, 0, 0, 0, 0};
}  // namespace

extern "C" void STDCALL glAddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* gc = EnterStateEntry(SwapHintRule);
    if (!gc) return;
    // Checked before the double-buffer test, so a negative size is an error on single-buffered
    // visuals too. Zero is accepted.
    if (width < 0 || height < 0) return RefuseStateEntry(GL_INVALID_VALUE);
    // Only a swap has use for the rectangles.
    if (!gc->Visual.DoubleBuffered) return;
    BufferSet* set = gc->DrawableBuffers;
    // The service is optional. Without it the call has no effect and raises no error, as the
    // rectangle is only a hint.
    if (!set || !set->Services.AddSwapHintRect) return;
    set->Services.AddSwapHintRect(set, x, y, width, height);
}
