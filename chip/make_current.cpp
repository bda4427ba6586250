// Binding a chip context to a thread and a drawable, and the entry
// procedures the frame calls around it: release, resize, display changes
// and wglLockBuffers.
#include <cstring>

#include "chip/access_lock.h"
#include "chip/buffer_access.h"
#include "chip/buffer_registers.h"
#include "chip/chip_io.h"
#include "chip/command_fifo.h"
#include "chip/context_create.h"
#include "chip/display_driver.h"
#include "chip/fog_table.h"
#include "chip/helvar_regs.h"
#include "chip/hw_pickers.h"
#include "chip/hw_textures.h"
#include "chip/hw_validate.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "chip/texture_memory.h"
#include "context/context_state.h"
#include "context/dispatch.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"
#include "geometry/array_batch.h"
#include "geometry/matrix_math.h"
#include "geometry/matrix_stacks.h"
#include "geometry/raster_pos.h"
#include "geometry/clip_polygon.h"
#include "geometry/evaluators.h"
#include "geometry/texgen.h"
#include "geometry/viewport.h"
#include "include/gl_enums.h"
#include "raster/accum_buffer.h"
#include "raster/buffer_objects.h"
#include "raster/color_buffer.h"
#include "raster/depth_buffer.h"
#include "raster/stencil_buffer.h"
#include "raster/fragment_ops.h"
#include "raster/software_pickers.h"
#include "raster/span_pipeline.h"
#include "raster/validate_state.h"
#include "texture/bitmaps.h"
#include "texture/client_images.h"
#include "texture/color_tables.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_span.h"
#include "texture/pixel_state_entries.h"

namespace {

// MakeCurrentHw stores these four in IdentityStrings 0 to 3 on a context's first bind.
constexpr const char* ChipVendor = "Orvane";
constexpr const char* ChipRenderer = "Helvar";
constexpr const char* ChipVersion = "1.1 Pontrel-0.6";
constexpr const char* ChipExtensions =
    "GL_EXT_abgr GL_EXT_bgra GL_EXT_compiled_vertex_array GL_EXT_packed_pixels GL_EXT_paletted_texture "
    "GL_EXT_shared_texture_palette GL_EXT_vertex_array GL_ORVANE_qarn GL_SGI_cull_vertex GL_SGI_index_array_formats "
    "GL_SGI_index_func GL_SGI_index_material GL_SGI_index_texture GL_WIN_swap_hint ";

// The chip's fog table hangs on the projection too.
void HwCombinedMatrixChanged(GLContext* gc, MatrixRecord* combined) {
    // The window matrix is updated first, so the fog table is tested once the new combined matrix
    // has been taken over.
    UpdateWindowMatrix(gc, combined);
    MarkFogTableIfStale(gc);
}

// The top bit turns on a PCI configuration cycle, and the low byte picks the register that the
// data port then reads or writes.
constexpr uint32_t PciBridgeAgpCommand = 0x800000a8;  // bus 0, device 0, function 0, register 0xA8
constexpr uint32_t AgpSideband = 0x200;
constexpr uint32_t AgpRate1 = 0x1, AgpRate2 = 0x2;

// These empty procedures fill slots whose callers expect something to call. HwFlushNop is the
// chip's FlushProc and also stands in for FinishProc on a memory DC.
void HwFlushNop(GLContext*) {}
void EmptyAfterFlip(GLContext*) {}
void EndAccessNop(GLContext*) {}

// Reads DrawableBuffers, so InitContextBuffers must have fetched the set first. With no set or no
// visual the answer is false, and the context is treated as drawing to a window.
bool DrawsToMemoryDC(const GLContext* gc) {
    const BufferSet* set = gc->DrawableBuffers;
    return set && set->Visual && set->Visual->DrawToBitmap == 1;
}

// Leaves exactly one of the two rate bits set and sideband off, and keeps all other bits. With
// twoX, 0x203 becomes 0x003 and then 0x002; without it, the result is 0x001.
uint32_t WithAgpRate(uint32_t value, bool twoX) {
    value &= ~AgpSideband;
    return twoX ? (value & ~AgpRate1) | AgpRate2 : (value & ~AgpRate2) | AgpRate1;
}

// The host bridge and the chip must agree on the AGP rate.
void ProgramAgpRate(GLContext* gc) {
    uint8_t* base = gc->Hw.ApertureBase;
    const bool twoX = (gc->Hw.ModeWordCopy & ModeWordAgp2x) != 0;
    PortOut32(HelvarPciAddressPort, PciBridgeAgpCommand);
    // The save register is zeroed while both ends change rate. Its old value goes back last, after
    // the bridge and the chip have both been written.
    const uint32_t saved = ChipRead32(ChipAddress(base, ChipAgpSaveReg));
    ChipWrite32(ChipAddress(base, ChipAgpSaveReg), 0);
    // Both new values are computed before either register is written, so the writes to bridge and
    // chip follow each other closely.
    const uint32_t bridge = WithAgpRate(PortIn32(HelvarPciDataPort), twoX);
    const uint32_t chip = WithAgpRate(ChipRead32(ChipAddress(base, ChipAgpSetupReg)), twoX);
    // The data port acts on whichever register the address port last named, so the bridge register
    // is selected again right before the write.
    PortOut32(HelvarPciAddressPort, PciBridgeAgpCommand);
    PortOut32(HelvarPciDataPort, bridge);
    ChipWrite32(ChipAddress(base, ChipAgpSetupReg), chip);
    ChipWrite32(ChipAddress(base, ChipAgpSaveReg), saved);
}

// An escape that fails leaves the aperture null: the context then never
// touches a chip register and draws in software.
void SetUpChipAccess(GLContext* gc) {
    HwState& hw = gc->Hw;
    hw.ApertureBase = GetApertureAddress(gc);
    // Both ports are offsets from the aperture, so they are set only when it was mapped. A failed
    // status shadow merely clears its own address, and the AGP rate is still programmed.
    if (hw.ApertureBase) {
        hw.CommandPort = ChipAddress(hw.ApertureBase, ChipCommandPortOffset);
        hw.VertexPort = ChipAddress(hw.ApertureBase, ChipVertexPortOffset);
        if (!GetStatusShadow(gc)) hw.StatusShadowAddress = 0;
        ProgramAgpRate(gc);
    }
    hw.PrimaryAddress = GetPrimaryAddress();
}

// Fills the slots with the chip's procedures first, then overwrites some of them for a memory DC.
// It must run after InitContextBuffers, because the memory DC test reads the buffer set fetched
// there.
void InstallChipProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    p.ValidateProc = HwValidate;
    p.ValidateStateProc = ValidateState;
    p.DrawBufferPicker = HwValidateDrawBuffer;
    p.PushMatrixProc = PushModelview;
    p.PopMatrixProc = PopModelview;
    p.LoadIdentityProc = LoadIdentityModelview;
    p.CopyMatrixProc = CopyMatrix;
    p.InvertMatrixProc = InvertMatrix;
    p.IdentityMatrixProc = IdentityMatrix;
    p.MultiplyMatrixProc = MultiplyMatrix;
    p.NormalizeProc = NormalizeVector;
    p.Evaluate1Proc = EvalCoord1Proc;
    p.Evaluate2Proc = EvalCoord2Proc;
    p.UpdateInverseProc = UpdateModelviewDerived;
    p.UpdateCullEyeProc = UpdateDerivedMatrices;
    p.PickMatrixXformProc = PickMatrixXformProcs;
    p.CombinedMatrixChangedProc = HwCombinedMatrixChanged;
    p.PickInverseXformProc = PickInverseXformProcs;
    p.MatrixModePicker = PickMatrixModeProcs;
    p.PointPicker = HwPickPointProcs;
    p.LinePicker = HwPickLineProcs;
    p.TrianglePicker = HwPickTriangleProcs;
    p.VertexProcPicker = PickVertexProcsHw;
    p.VertexArrayPicker = ValidateVertexArraysHw;
    p.TexturePicker = HwValidateTexture;
    p.ShadeModelPicker = PickShadeModelProcs;
    p.FogPicker = HwValidateFog;
    p.BlendPicker = HwValidateBlend;
    // Both flush slots start out with the same procedure, so there is one to call before a picker
    // has chosen another.
    p.HwFlushTrianglesProc = p.HwFlushStripProc = HwFlushNone;
    p.ColorMaterialPicker = PickColorMaterialProcs;
    p.ClipInterpPicker = PickClipInterpolators;
    p.TexGenPicker = PickTexGenProc;
    p.SpanPicker = PickSpanStages;
    p.FragmentPicker = PickFragmentStore;
    p.DepthPicker = HwValidateDepth;
    p.ComputeClipBoxProc = ApplyScissorBox;
    p.ConvertStippleProc = ConvertPolygonStipple;
    InstallHwTextureProcs(gc);
    p.ColorTableProc = SetColorTable;
    p.ColorSubTableProc = SetColorSubTable;
    p.PixelPicker = PickPixelProcs;
    // A scissor change leaves the viewport transform alone, so it gets the variant that only
    // refreshes the window size and the visibility flag. A viewport change also recomputes the
    // transform.
    p.ScissorChangedProc = UpdateWindowSizeHwKeep;
    p.ViewportChangedProc = UpdateWindowSizeHw;
    p.WaitIdleProc = WaitEngineIdle;
    p.FlushProc = HwFlushNop;
    p.FinishProc = FinishChip;
    p.BeginDirectAccessProc = BeginLinearAperture;
    p.EndDirectAccessProc = EndLinearAperture;
    InstallRasterPosProcs(gc);
    InstallFramebufferSpanProcs(gc);
    InstallBitmapProcs(gc);
    gc->EntryProcs.AfterFlipProc = EmptyAfterFlip;
    gc->EntryProcs.DestroyContextProc = DestroyContextHw;
    // A memory DC is drawn by the processor alone: nothing to wait for.
    if (DrawsToMemoryDC(gc)) {
        // These assignments replace entries made above and so have to stay behind them. Validation
        // and the texture, fog, blend and depth pickers keep their chip versions even here.
        p.WaitIdleProc = NopAs<ContextProc>();
        p.FinishProc = HwFlushNop;
        p.PointPicker = PickPointProcs;
        p.TrianglePicker = PickTriangleProcs;
        p.LinePicker = PickLineProcs;
    }
}

void InitDepthBufferByBits(DepthBuffer* buffer, GLContext* gc) {
    switch (gc->Visual.DepthBits) {
        case 16:
            InitDepthBuffer16(buffer);
            break;
        // The 32-bit setup has to come first, as the layout call after it adjusts the same buffer
        // to the chip's form.
        case 24:
            InitDepthBuffer32(buffer);
            // The chip keeps 24-bit depth in three bytes of a 32-bit word.
            SetDepthLayout(buffer, 0x7F7FFF00u, 8, 0xFFFFFFu);
            break;
        default:
            break;
    }
}

}  // namespace

// Runs on a context's first bind and again from UpdateDrawableBuffers, so each step must bear
// repeating on a context already in use. It reads gc->Visual throughout, which is why a caller
// with a new pixel format changes the visual beforehand.
void InitContextBuffers(GLContext* gc) {
    gc->DrawableBuffers = gc->Services.GetBufferSet ? gc->Services.GetBufferSet(gc) : nullptr;
    // Assigned rather than or-ed: all ten low bits are set, whatever was pending before.
    gc->DirtyBits = 0x3ff;
    BufferControl& control = gc->BufferControl;
    control.FrontColorBuffer = &gc->FrontBuffer;
    gc->BeginMode = 2;
    const PixelModeRecord& visual = gc->Visual;
    // The front and back buffers share one initializer, chosen here, so both are in the same
    // colour mode.
    auto initColor = visual.IndexMode ? InitIndexColorBuffer : InitSurfaceColorBuffer;
    initColor(&gc->FrontBuffer, gc);
    if (visual.DoubleBuffered) {
        control.BackColorBuffer = &gc->BackBuffer;
        initColor(&gc->BackBuffer, gc);
    }
    // The colour range tables follow the front buffer's maxima, known now.
    BuildColorRangeTables(gc);
    if (visual.HasAccum) InitAccumBuffer(&gc->AccumBufferObj, gc);
    // A visual without depth still gets a DepthBufferMax, so the field holds a usable value before
    // ApplyDepthRange is called below.
    if (visual.HasDepth)
        InitDepthBufferByBits(&gc->DepthBufferObj, gc);
    else
        gc->DepthBufferObj.DepthBufferMax = 0x7FFFFF80u;
    if (visual.HasStencil) InitStencilBuffer(&gc->StencilBufferObj);
    InitBufferBase(&gc->MaskBuffer);
    ApplyDepthRange(gc);
    control.AcquireLockProc = AcquireHwLock;
    control.ReleaseLockProc = ReleaseHwLock;
    control.AcquireOwnerProc = AcquireOwnerLock;
    // A memory DC has no chip registers to follow its buffers; the buffer
    // refresh after a mode change keeps it that way.
    const bool memoryDC = DrawsToMemoryDC(gc);
    // Chosen again on each run from the buffer set just fetched, so a drawable that has become a
    // memory DC, or stopped being one, gets the matching procedures.
    control.BuffersMovedProc = memoryDC ? NopAs<ContextProc>() : UpdateHwBufferRegisters;
    control.AfterAccessProc = memoryDC ? NopAs<ContextProc>() : EndAccessNop;
}

// Two bits of MakeCurrentState steer the work. Without the chip-ready bit the aperture is mapped
// and state is validated; without the first-done bit the buffers, procedures, default state and
// initial viewport are set up. The bits are tested separately, so a context can redo its chip
// access and keep its GL state.
int32_t MakeCurrentHw(GLContext* gc, uint32_t drawableFlags) {
    SetCurrentContext(gc);
    gc->DispatchPtr = &gc->Dispatch;
    // Each bind starts from the two standard tables. The viewport and scissor calls further down
    // go through Dispatch, so it must be filled before them.
    gc->Dispatch = ImmediateDispatchTable;
    gc->CompileDispatch = CompileDispatchTable;
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x80;

    // Both bits are sampled up front and tested several times below. They are set in the context
    // only near the end, when the work they stand for is done.
    const bool chipReady = gc->MakeCurrentState & MakeCurrentChipReady;
    const bool firstDone = gc->MakeCurrentState & MakeCurrentFirstDone;
    if (!chipReady) SetUpChipAccess(gc);
    if (!firstDone) {
        InitContextBuffers(gc);
        // The drawable's flags are merged on the first bind alone; later changes to the mode word
        // go through SetModeBits.
        gc->Hw.ModeWordCopy |= drawableFlags;
        gc->Hw.VxdHandle = OpenChipVxd();
    }
    // Runs on each bind, after the first-bind buffer setup and before any sizes are applied.
    // LoseCurrent hands the same save word to DetachBuffers.
    BindDrawable(gc, &gc->Hw.DrawableSaveWord);
    if (!firstDone) {
        // The procedures go in before the state reset and the viewport and scissor calls, so that
        // whatever those steps trigger finds its slots filled.
        InstallChipProcs(gc);
        ResetContextState(gc);
        gc->IdentityStrings[0] = ChipVendor;
        gc->IdentityStrings[1] = ChipRenderer;
        gc->IdentityStrings[2] = ChipVersion;
        gc->IdentityStrings[3] = ChipExtensions;
        // Without a GetWindowSize service both stay 0, and the viewport, scissor and buffers start
        // out empty.
        int32_t width = 0, height = 0;
        if (gc->Services.GetWindowSize) gc->Services.GetWindowSize(gc, &width, &height);
        // Called through the dispatch table like an application's glViewport, so the casts must
        // match the entry's signature and calling convention.
        reinterpret_cast<void(STDCALL*)(GLint, GLint, GLsizei, GLsizei)>(gc->Dispatch.Slots[SlotViewport])(
            0, 0, width, height);
        reinterpret_cast<void(STDCALL*)(GLint, GLint, GLsizei, GLsizei)>(gc->Dispatch.Slots[SlotScissor])(
            0, 0, width, height);
        ResizeBuffers(gc, width, height);
    } else {
        // On a rebind the application's viewport is kept. InstallChipProcs put UpdateWindowSizeHw
        // in this slot, which reads the drawable's size afresh, because the window may have
        // changed while the context was not current.
        gc->Procs.ViewportChangedProc(gc);
    }
    UpdateBufferOrigins(gc);
    if (!chipReady) {
        // Needs the procedures from InstallChipProcs, which a first bind has installed by now and
        // a later one already has.
        gc->Procs.ValidateProc(gc);
        ApplyColorScales(gc);
    }
    // A display list may still be open from an earlier bind. The dispatch pointer then goes to
    // SavedDispatch, and the compile table is involved in place of plain immediate dispatch.
    if (gc->Lists.ListCompiling) {
        gc->DispatchPtr = &gc->SavedDispatch;
        CopyDispatchBlock(&gc->CompileDispatch, &gc->Dispatch);
    } else {
        gc->DispatchPtr = &gc->Dispatch;
    }
    gc->MakeCurrentState |= MakeCurrentChipReady | MakeCurrentFirstDone;
    // Chip state is marked for resending on each bind, so drawing does not rely on what the
    // registers held before the switch.
    MarkAllHwStateDirty(gc);
    return 1;
}

// Returns 0 and leaves everything bound when gc is in selection or feedback mode, or when the
// thread's current context has BeginMode 1. That second test looks at the current context, which
// need not be gc.
int32_t LoseCurrent(GLContext* gc) {
    GLContext* current = CurrentContext();
    if (gc->RenderMode != GL_RENDER || (current && current->BeginMode == 1)) return 0;
    // The buffers are detached while gc is still current; the thread's pointer is cleared
    // afterwards.
    DetachBuffers(gc, gc->Hw.DrawableSaveWord);
    SetCurrentContext(nullptr);
    return 1;
}

// A nonzero set adds the bits and zero removes them: with a mode word of 5 and bits of 4, set 0
// leaves 1. The held-lock mask is dropped and validation is requested either way.
void SetModeBits(GLContext* gc, uint32_t bits, int32_t set) {
    gc->BufferControl.HeldLockMask = 0;
    if (set)
        gc->Hw.ModeWordCopy |= bits;
    else
        gc->Hw.ModeWordCopy &= ~bits;
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x1;
}

// Records whether the whole viewport lies inside the clip box. It reads ViewportRect, the window
// bias and ClipBox, so callers bring those up to date first.
void UpdateFullyVisibleFlag(GLContext* gc) {
    const int32_t* rect = gc->Attrib.Viewport.ViewportRect;
    // The sums are made in 64 bits, since a large viewport origin plus bias and size could
    // overflow 32.
    const int64_t left = static_cast<int64_t>(rect[0]) + gc->Constants.WindowBiasX;
    const int64_t bottom = static_cast<int64_t>(rect[1]) + gc->Constants.WindowBiasY;
    const int64_t right = left + rect[2], top = bottom + rect[3];
    const int32_t* box = gc->ClipBox;
    // Touching edges count as inside. With no bias and a box of 0, 0, 640, 480, a 640 by 480
    // viewport at 0, 0 gives 1; moved to x = 10 its right edge is 650 and the result is 0.
    const uint8_t inside = box[0] <= left && box[1] <= bottom && box[2] >= right && box[3] >= top;
    // Revalidation is asked for only when the answer changes, while the scissor bits below are set
    // on each call.
    if (inside != gc->ViewportInsideWindow) {
        gc->ViewportInsideWindow = inside;
        gc->BeginMode = 2;
        gc->DirtyBits |= 0x1;
    }
    // The next chip primitive resends the scissor.
    gc->Hw.HwDirty1 |= Dirty1ClipChanged | Dirty1VisibilityChanged;
}

// Returns 0 if the new size is not accepted, and then origins, clip box and viewport stay as they
// were.
int32_t NotifyDrawableResized(GLContext* gc, int32_t width, int32_t height) {
    gc->BufferControl.HeldLockMask = 0;
    if (UpdateWindowSize(gc, width, height) != 1) return 0;
    // A move changes the buffers' origins and what of the window the screen holds.
    UpdateBufferOrigins(gc);
    // The clip box is recomputed before UpdateFullyVisibleFlag compares the viewport with it. The
    // null test allows for a context whose procedures are not installed.
    if (gc->Procs.ComputeClipBoxProc) gc->Procs.ComputeClipBoxProc(gc);
    UpdateViewportTransform(gc);
    UpdateFullyVisibleFlag(gc);
    return 1;
}

// Like NotifyDrawableResized, but takes the size from the drawable and leaves the buffer origins
// and clip box alone.
int32_t UpdateWindowSizeHw(GLContext* gc) {
    gc->BufferControl.HeldLockMask = 0;
    if (UpdateWindowSizeFromDrawable(gc) != 1) return 0;
    UpdateViewportTransform(gc);
    UpdateFullyVisibleFlag(gc);
    return 1;
}

// Unlike UpdateWindowSizeHw, this keeps the held-lock mask and the viewport transform.
int32_t UpdateWindowSizeHwKeep(GLContext* gc) {
    if (UpdateWindowSizeFromDrawable(gc) != 1) return 0;
    UpdateFullyVisibleFlag(gc);
    return 1;
}

// A refused buffer access is not ended again, and a refused render access
// leaves no level behind, so unbalanced ends cannot eat an outer hold.
int32_t LockBuffersHw(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    int32_t result = 0;
    // A missing procedure leaves result at 0, so it is counted as a refusal too and the matching
    // unlock ends nothing.
    if (control.BeginAccessProc) result = control.BeginAccessProc(gc, ~0u);
    if (!result) ++control.LockBuffersRefused;
    // Only the outermost lock begins render access, and its result then replaces that of the
    // buffer access. A nested lock raises the depth from 1 to 2 and returns the buffer access
    // result.
    if (++control.DrawLockDepth == 1) {
        result = 0;
        if (control.BeginRenderAccessProc) {
            result = control.BeginRenderAccessProc(gc);
            if (!result) control.DrawLockDepth -= 1;
        }
    }
    return result;
}

int32_t UnlockBuffersHw(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    // Refusals are used up first. After one granted lock and a refused one inside it, the first
    // unlock just lowers the count and the second ends the access, so the outer hold lasts until
    // its own unlock.
    if (control.LockBuffersRefused > 0)
        --control.LockBuffersRefused;
    else if (control.EndAccessProc)
        control.EndAccessProc(gc, ~0u);
    // The depth is tested before it is lowered, so surplus unlocks leave it at 0. Render access
    // ends when the last level goes.
    if (control.DrawLockDepth > 0 && --control.DrawLockDepth == 0 && control.EndRenderAccessProc)
        control.EndRenderAccessProc(gc);
    return 1;
}

// Fills in the surface from a chip descriptor; with no aperture or no surface it changes nothing.
// Any mask bit other than depth reads the back buffer's descriptor.
void GetHwBufferAddress(GLContext* gc, uint32_t maskBit, SurfaceBuffer* surface) {
    uint8_t* base = gc->Hw.ApertureBase;
    if (!base || !surface) return;
    const uint32_t value =
        ChipRead32(ChipAddress(base, maskBit == BufferMaskDepth ? ChipDepthDescriptor : ChipBackDescriptor));
    // The low 24 bits are an offset into the aperture, and bits 24 to 29 give the pitch in units
    // of 128 bytes. A value of 0x0A100000 means offset 0x100000 and pitch 10 * 128 = 1280.
    surface->Base = base + (value & 0xFFFFFF);
    surface->Pitch = static_cast<int32_t>(((value >> 24) & 0x3F) * 128);
}

// Takes over new surfaces, for instance after a mode change. The set must not be null. The visual
// is rewritten from the front surface's depth, where anything but 16 bits is treated as 32.
void UpdateDrawableBuffers(GLContext* gc, BufferSet* set, uint32_t mask, int32_t width, int32_t height) {
    PixelModeRecord& visual = gc->Visual;
    if (set->Front.Bits == 16) {
        visual.RedBits = 5, visual.GreenBits = 6, visual.BlueBits = 5;
        visual.RedMask = 0xF800, visual.GreenMask = 0x07E0, visual.BlueMask = 0x001F;
        visual.ColorBits = visual.IndexBits = 16;
    } else {
        visual.RedBits = visual.GreenBits = visual.BlueBits = 8;
        visual.RedMask = 0xFF0000, visual.GreenMask = 0xFF00, visual.BlueMask = 0xFF;
        visual.ColorBits = visual.IndexBits = 32;
    }
    // Sets the buffers up for the new visual. The loop below has to follow it, as it writes the
    // surface addresses and sizes into those same buffers.
    InitContextBuffers(gc);
    struct Entry {
        uint32_t bit;
        SurfaceBuffer* surface;
        BufferBase* buffer;
        bool color;
    };
    const Entry entries[] = {{BufferMaskFront, &set->Front, &gc->FrontBuffer.Base, true},
                             {BufferMaskBack, &set->Back, &gc->BackBuffer.Base, true},
                             {BufferMaskDepth, &set->Depth, &gc->DepthBufferObj.Base, false}};
    for (const Entry& e : entries) {
        if (!(mask & e.bit)) continue;
        // A surface that gives no depth is taken as 8 bits. The byte count rounds up, so 15 or 16
        // bits give 2, 24 give 3 and 32 give 4.
        const int32_t bits = e.surface->Bits > 0 ? e.surface->Bits : 8;
        const uint32_t elementSize = static_cast<uint32_t>((bits - 1) / 8 + 1);
        // Ends as the base-2 logarithm of the element size, rounded down: 2 bytes give 1, 4 give
        // 2, and 3 give 1.
        uint32_t shift = 0;
        while ((1u << (shift + 1)) <= elementSize) ++shift;
        e.buffer->BufferSurfaceBase = e.buffer->BufferBaseAddress = e.surface->Base;
        e.buffer->BufferBits = bits;
        e.buffer->BufferPitch = e.surface->Pitch;
        e.buffer->BufferElementSize = elementSize;
        e.buffer->BufferElementShift = shift;
        // The pitch counted in elements, padding included: 1280 bytes at 2 bytes each make 640.
        e.buffer->BufferOuterWidth = static_cast<int32_t>(static_cast<uint32_t>(e.surface->Pitch) / elementSize);
        // The cast holds only while Base sits at the very start of ColorBuffer. The depth entry is
        // marked as not colour, so it never gets here.
        if (e.color) reinterpret_cast<ColorBuffer*>(e.buffer)->PixelFormatCode = bits == 16 ? 5 : 10;
    }
    gc->BufferControl.HeldLockMask = 0;
    EvictAllTextures(gc->TextureBindings.TextureMemory);
    // From here on the buffers already carry their new bases and pitches. The visibility flag
    // comes last, after the window size and transform have settled.
    ResizeBuffers(gc, width, height);
    RelockHeldSurfaces(gc, mask);
    UpdateViewportTransform(gc);
    UpdateFullyVisibleFlag(gc);
}
