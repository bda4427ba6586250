// Buffer access. The chip lock is held from the outermost begin to the
// matching end; HwLockDepth counts the levels, so a begin inside another
// (wglLockBuffers around the render accesses, a pixel path inside a
// primitive) neither takes the lock word again nor waits on this process's
// own bits. A begin that finds its buffers held takes only the lock; any
// other locks the surfaces it needs, copies their addresses into the buffer
// objects, takes ownership of the chip and sends the whole register state.
// Every surface locked under one hold is locked once and unlocked when the
// hold ends, whichever end that is.
//
// Without a usable chip (no aperture or no valid shared record) the surfaces
// are still locked and their addresses given, for drawing in software; the
// lock is then only counted and no chip register is touched.
#include "chip/buffer_access.h"

#include "chip/access_lock.h"
#include "chip/chip_io.h"
#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/state_emit.h"
#include "context/floor_log2.h"
#include "context/param_convert.h"
#include "frame/buffer_set.h"

namespace {

// The order surfaces are locked in; ends unlock in this order or its reverse.
constexpr uint32_t LockOrder[] = {BufferMaskFront, BufferMaskBack, BufferMaskDepth, BufferMaskStencil,
                                  BufferMaskAccum};
constexpr uint32_t ReverseLockOrder[] = {BufferMaskAccum, BufferMaskStencil, BufferMaskDepth, BufferMaskBack,
                                         BufferMaskFront};
constexpr int32_t LockOrderCount = 5;

// Descriptor words: the buffer's offset from ApertureBase, its pitch in
// 128-byte units, 32-bit elements, written by the linear-view set-up.
enum : uint32_t {
    DescriptorOffsetMask = 0xffffff,
    DescriptorPitchShift = 24,
    DescriptorPitchMask = 0x3f,
    Descriptor32Bit = 0x40000000,
    DescriptorLinear = 0x80000000,
};
constexpr uint32_t DescriptorPitchUnit = 128;
// Rows of the linear views.
constexpr int32_t LinearViewPitch = 8192;

BufferBase* BufferOf(GLContext* gc, uint32_t bit) {
    const PixelModeRecord& visual = gc->Visual;
    switch (bit) {
        case BufferMaskFront:
            return &gc->FrontBuffer.Base;
        case BufferMaskBack:
            return visual.DoubleBuffered ? &gc->BackBuffer.Base : nullptr;
        case BufferMaskDepth:
            return visual.HasDepth ? &gc->DepthBufferObj.Base : nullptr;
        case BufferMaskStencil:
            return visual.HasStencil ? &gc->StencilBufferObj.Base : nullptr;
        case BufferMaskAccum:
            return visual.HasAccum ? &gc->AccumBufferObj.Base : nullptr;
        default:
            return nullptr;
    }
}

uint32_t ColorBufferBit(GLContext* gc, const ColorBuffer* buffer) {
    if (buffer == &gc->FrontBuffer) return BufferMaskFront;
    if (buffer == &gc->BackBuffer) return BufferMaskBack;
    return 0;
}

SurfaceBuffer* LockableSurface(BufferBase* buffer) {
    SurfaceBuffer* surface = buffer ? buffer->BufferSurface : nullptr;
    return surface && surface->Lock ? surface : nullptr;
}

// The access bit alone. A drawing access waits for as long as another holder
// keeps it, so the presents' wait, which gives up after its limit, is
// simply repeated.
void TakeAccessBit(GLContext* gc) {
    while (!AcquireAccessLock(gc)) {
    }
}

// The lock hooks, the standard lock when a hook is missing.
int32_t AcquireLock(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    return control.AcquireLockProc ? control.AcquireLockProc(gc) : AcquireHwLock(gc);
}

int32_t ReleaseLock(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    return control.ReleaseLockProc ? control.ReleaseLockProc(gc) : ReleaseHwLock(gc);
}

void AcquireOwner(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    if (control.AcquireOwnerProc)
        control.AcquireOwnerProc(gc);
    else
        AcquireOwnerLock(gc);
}

// A buffer in video memory whose current place the chip keeps in a
// descriptor: address and pitch are read from there.
void ReadDescriptor(GLContext* gc, uint32_t descriptor, uint8_t** base, int32_t* pitch) {
    const uint32_t value = ChipRead32(ChipAddress(gc->Hw.ApertureBase, descriptor));
    *base = gc->Hw.ApertureBase + (value & DescriptorOffsetMask);
    *pitch = static_cast<int32_t>(((value >> DescriptorPitchShift) & DescriptorPitchMask) * DescriptorPitchUnit);
}

enum class LockResult { Locked, NoLock, Failed };

// Locks one buffer's surface and copies its address into the buffer object.
LockResult LockBuffer(GLContext* gc, uint32_t bit, bool chip, bool backFromDescriptor) {
    BufferBase* buffer = BufferOf(gc, bit);
    SurfaceBuffer* surface = LockableSurface(buffer);
    if (!surface) return LockResult::NoLock;
    if (!surface->Lock(surface, gc->DrawableBuffers)) return LockResult::Failed;
    // The surface keeps the address its lock gave, which its unlock needs.
    uint8_t* base = surface->Base;
    int32_t pitch = surface->Pitch;
    const uint32_t changed = gc->BufferControl.BuffersChanged;
    if (chip && bit == BufferMaskBack && backFromDescriptor) ReadDescriptor(gc, ChipBackDescriptor, &base, &pitch);
    if (chip && bit == BufferMaskDepth && (changed & BufferMaskDepth))
        ReadDescriptor(gc, ChipDepthDescriptor, &base, &pitch);
    const uint32_t shift = FloorLog2(buffer->BufferElementSize);
    buffer->BufferSurfaceBase = base;
    buffer->BufferBaseAddress = base;
    buffer->BufferPitch = pitch;
    buffer->BufferElementShift = shift;
    buffer->BufferOuterWidth = pitch >> shift;
    return LockResult::Locked;
}

void UnlockBuffer(GLContext* gc, uint32_t bit) {
    BufferBase* buffer = BufferOf(gc, bit);
    SurfaceBuffer* surface = buffer ? buffer->BufferSurface : nullptr;
    if (surface && surface->Unlock) surface->Unlock(surface, gc->DrawableBuffers);
}

// What one begin asks for.
struct AccessRequest {
    uint32_t HeldTest;  // these buffers held: the lock alone is enough
    uint32_t HeldGain;  // what HeldLockMask gains
    uint32_t Lock[LockOrderCount];  // surfaces to lock, in order
    int32_t LockCount;
    bool BackFromDescriptor;
};

int32_t BeginAccess(GLContext* gc, const AccessRequest& request) {
    BufferControl& control = gc->BufferControl;
    const bool chip = ChipAvailable(gc);
    const bool held = (request.HeldTest & ~control.HeldLockMask) == 0;
    const int32_t depthBefore = control.HwLockDepth;
    bool tookAccessBit = false;
    if (depthBefore > 0 || !chip) {
        // An outer level holds and owns the chip, or there is no chip.
        ++control.HwLockDepth;
        if (held) return 1;
    } else {
        if (held && AcquireLock(gc)) return 1;
        // The lock procedure leaves the access bit held when it refuses
        // ownership; otherwise it is taken here.
        if (!held) TakeAccessBit(gc);
        tookAccessBit = true;
        control.HwLockDepth = 1;
    }

    const uint32_t heldBefore = control.HeldLockMask;
    const uint32_t lockedBefore = control.HoldLockedMask;
    control.HeldLockMask |= request.HeldGain;
    uint32_t locked[LockOrderCount];
    int32_t lockedCount = 0;
    for (int32_t i = 0; i < request.LockCount; ++i) {
        const uint32_t bit = request.Lock[i];
        if (control.HoldLockedMask & bit) continue;  // already locked under this hold
        const LockResult result = LockBuffer(gc, bit, chip, request.BackFromDescriptor);
        if (result == LockResult::Failed) {
            while (lockedCount > 0) UnlockBuffer(gc, locked[--lockedCount]);
            control.HoldLockedMask = lockedBefore;
            control.HeldLockMask = heldBefore;
            control.HwLockDepth = depthBefore;
            if (tookAccessBit) ReleaseAccessLock(gc);
            return 0;
        }
        if (result == LockResult::Locked) {
            locked[lockedCount++] = bit;
            control.HoldLockedMask |= bit;
        }
    }

    if (chip) {
        if (depthBefore == 0) AcquireOwner(gc);
        if (control.BuffersMovedProc) control.BuffersMovedProc(gc);
        ReemitHwState(gc);
    }
    return 1;
}

void EndAccess(GLContext* gc, const uint32_t* unlockOrder) {
    BufferControl& control = gc->BufferControl;
    if (control.AfterAccessProc) control.AfterAccessProc(gc);
    int32_t outerHold;
    if (ChipAvailable(gc)) {
        outerHold = ReleaseLock(gc);
    } else {
        outerHold = control.HwLockDepth > 0;
        if (outerHold) --control.HwLockDepth;
    }
    if (outerHold && control.HwLockDepth > 0) return;
    // The hold is over: give back every surface locked under it.
    const uint32_t locked = control.HoldLockedMask;
    control.HoldLockedMask = 0;
    for (int32_t i = 0; i < LockOrderCount; ++i)
        if (locked & unlockOrder[i]) UnlockBuffer(gc, unlockOrder[i]);
}

// The front surface always, the draw buffer when it is another, and depth.
AccessRequest DrawRequest(GLContext* gc, uint32_t heldTest, bool withDepth) {
    const BufferControl& control = gc->BufferControl;
    AccessRequest request{};
    request.HeldTest = heldTest;
    request.HeldGain = heldTest | BufferMaskFront;
    request.Lock[request.LockCount++] = BufferMaskFront;
    const uint32_t drawBit = ColorBufferBit(gc, control.LockDrawBuffer);
    if (drawBit && drawBit != BufferMaskFront) request.Lock[request.LockCount++] = drawBit;
    if (withDepth) request.Lock[request.LockCount++] = BufferMaskDepth;
    request.BackFromDescriptor = (control.DrawLockMask & BufferMaskBack) && (control.BuffersChanged & BufferMaskBack);
    return request;
}

// --- Linear views ----------------------------------------------------------------------------

// Only a buffer inside video memory can be named by a descriptor's offset.
bool InVideoMemory(GLContext* gc, const BufferBase& buffer) {
    const uint8_t* base = buffer.BufferBaseAddress;
    const uint8_t* aperture = gc->Hw.ApertureBase;
    return base && base >= aperture && static_cast<uint32_t>(base - aperture) <= DescriptorOffsetMask;
}

// A back buffer that had to move to system memory has no tiled image.
bool ColorMappable(GLContext* gc, const ColorBuffer* buffer) {
    if (!buffer) return false;
    if (buffer == &gc->BackBuffer && !(gc->BufferControl.BuffersChanged & BufferMaskBack)) return false;
    return InVideoMemory(gc, buffer->Base);
}

uint32_t DescriptorFor(GLContext* gc, const BufferBase& buffer) {
    const uint32_t elementSize = buffer.BufferElementSize ? buffer.BufferElementSize : 1;
    const uint32_t rowBytes = static_cast<uint32_t>(buffer.BufferOuterWidth) * elementSize;
    const uint32_t pitch = ((rowBytes + DescriptorPitchUnit - 1) / DescriptorPitchUnit) & DescriptorPitchMask;
    uint32_t value = (ApertureOffset(gc->Hw.ApertureBase, buffer.BufferBaseAddress) & DescriptorOffsetMask) |
                     pitch << DescriptorPitchShift | DescriptorLinear;
    if (elementSize == 4) value |= Descriptor32Bit;
    return value;
}

// Saves the buffer's address and row length and points it at a linear view.
void MapBuffer(GLContext* gc, BufferBase& buffer, ApertureSavedPair& saved, uint32_t descriptor, uint32_t view) {
    saved.BaseAddress = buffer.BufferBaseAddress;
    saved.RowLength = buffer.BufferOuterWidth;
    ChipWrite32(ChipAddress(gc->Hw.ApertureBase, descriptor), DescriptorFor(gc, buffer));
    const int32_t elementSize = buffer.BufferElementSize ? static_cast<int32_t>(buffer.BufferElementSize) : 1;
    buffer.BufferBaseAddress = gc->Hw.ApertureBase + view;
    buffer.BufferPitch = LinearViewPitch;
    buffer.BufferOuterWidth = LinearViewPitch / elementSize;
}

void RestoreBuffer(BufferBase& buffer, const ApertureSavedPair& saved) {
    buffer.BufferBaseAddress = saved.BaseAddress;
    buffer.BufferOuterWidth = saved.RowLength;
    buffer.BufferPitch = static_cast<int32_t>(buffer.BufferElementSize) * saved.RowLength;
}

enum : int32_t { ApertureDraw = 0, ApertureRead = 1, ApertureBoth = 2, ApertureNone = -1 };

}  // namespace

void RelockHeldSurfaces(GLContext* gc, uint32_t mask) {
    BufferControl& control = gc->BufferControl;
    const uint32_t relock = control.HoldLockedMask & mask;
    // The old surfaces' locks went with them.
    control.HoldLockedMask &= ~mask;
    if (control.HwLockDepth <= 0 || relock == 0) return;
    const bool chip = ChipAvailable(gc);
    const bool backFromDescriptor = (control.BuffersChanged & BufferMaskBack) != 0;
    for (uint32_t bit : LockOrder)
        if ((relock & bit) && LockBuffer(gc, bit, chip, backFromDescriptor) == LockResult::Locked)
            control.HoldLockedMask |= bit;
    if (chip) {
        if (control.BuffersMovedProc) control.BuffersMovedProc(gc);
        ReemitHwState(gc);
    }
}

int32_t BeginBufferAccess(GLContext* gc, uint32_t mask) {
    AccessRequest request{};
    request.HeldTest = request.HeldGain = mask;
    for (uint32_t bit : LockOrder)
        if (mask & bit) request.Lock[request.LockCount++] = bit;
    request.BackFromDescriptor = (gc->BufferControl.BuffersChanged & BufferMaskBack) != 0;
    return BeginAccess(gc, request);
}

void EndBufferAccess(GLContext* gc, uint32_t) { EndAccess(gc, LockOrder); }

int32_t BeginDefaultAccess(GLContext* gc) { return BeginBufferAccess(gc, gc->BufferControl.NeededLockMask); }

void EndDefaultAccess(GLContext* gc) { EndBufferAccess(gc, gc->BufferControl.NeededLockMask); }

int32_t BeginDrawBufferAccess(GLContext* gc) {
    return BeginAccess(gc, DrawRequest(gc, gc->BufferControl.DrawLockMask, false));
}

void EndDrawBufferAccess(GLContext* gc) { EndAccess(gc, ReverseLockOrder); }

int32_t BeginDrawDepthAccess(GLContext* gc) {
    return BeginAccess(gc, DrawRequest(gc, gc->BufferControl.NeededLockMask, true));
}

void EndDrawDepthAccess(GLContext* gc) { EndAccess(gc, ReverseLockOrder); }

int32_t AccessStubFail(GLContext*) { return 0; }
int32_t AccessStubFail(GLContext*, uint32_t) { return 0; }
void AccessStubOk(GLContext*) {}
void AccessStubOk(GLContext*, uint32_t) {}

void BeginLinearAperture(GLContext* gc, uint32_t flags, int32_t which) {
    HwState& hw = gc->Hw;
    if (hw.ApertureNesting++ != 0) return;
    int32_t mode = which == ApertureDraw || which == ApertureRead ? which : ApertureBoth;
    hw.ApertureMode = mode;
    hw.ApertureDepthMapped = 0;
    if (!ChipAvailable(gc)) {
        hw.ApertureMode = ApertureNone;
        return;
    }

    BufferBase& depth = gc->DepthBufferObj.Base;
    if ((flags & 0x4) && (gc->BufferControl.BuffersChanged & BufferMaskDepth) && InVideoMemory(gc, depth)) {
        MapBuffer(gc, depth, hw.ApertureDepthSaved, ChipDepthDescriptor, ChipLinearView1);
        hw.ApertureDepthMapped = 1;
    }

    ColorBuffer* draw = gc->DrawColorBuffer;
    ColorBuffer* read = gc->ReadColorBuffer;
    ColorBuffer* first = mode == ApertureRead ? read : draw;
    if (!ColorMappable(gc, first)) {
        hw.ApertureMode = ApertureNone;
        return;
    }
    if (mode == ApertureBoth && read != draw) {
        if (ColorMappable(gc, read)) {
            MapBuffer(gc, draw->Base, hw.ApertureColorSaved[0], ChipTiledViewDescriptor, ChipLinearView0);
            MapBuffer(gc, read->Base, hw.ApertureColorSaved[1], ChipBackDescriptor, ChipLinearView2);
            return;
        }
        // The read buffer has no tiled image: the draw buffer alone.
        hw.ApertureMode = mode = ApertureDraw;
    }
    ApertureSavedPair& saved = hw.ApertureColorSaved[mode == ApertureRead ? 1 : 0];
    MapBuffer(gc, first->Base, saved, ChipBackDescriptor, ChipLinearView2);
}

void EndLinearAperture(GLContext* gc) {
    HwState& hw = gc->Hw;
    if (hw.ApertureNesting == 0 || --hw.ApertureNesting != 0) return;
    ColorBuffer* draw = gc->DrawColorBuffer;
    ColorBuffer* read = gc->ReadColorBuffer;
    switch (hw.ApertureMode) {
        case ApertureDraw:
            if (draw) RestoreBuffer(draw->Base, hw.ApertureColorSaved[0]);
            break;
        case ApertureRead:
            if (read) RestoreBuffer(read->Base, hw.ApertureColorSaved[1]);
            break;
        case ApertureBoth:
            if (draw) RestoreBuffer(draw->Base, hw.ApertureColorSaved[0]);
            if (read && read != draw) RestoreBuffer(read->Base, hw.ApertureColorSaved[1]);
            break;
        default:
            break;
    }
    if (hw.ApertureDepthMapped) RestoreBuffer(gc->DepthBufferObj.Base, hw.ApertureDepthSaved);
    hw.ApertureMode = ApertureNone;
    hw.ApertureDepthMapped = 0;
}
