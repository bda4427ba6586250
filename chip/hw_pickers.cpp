// Every picker first decides whether the chip may draw its kind at all,
// then takes the chip procedure for the state from HwPrimitiveTable.
#include "chip/hw_pickers.h"

#include <utility>

#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/hw_lines.h"
#include "chip/hw_picker_targets.h"
#include "chip/hw_points.h"
#include "chip/hw_triangles.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "geometry/clip_tests.h"
#include "geometry/vertex_completion.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "raster/software_pickers.h"
#include "texture/texture_object.h"

namespace {

// Entry 48 + i: bits 0..2 of i are smooth, depth and texture, bit 3 the
// visible rectangles (the flush's business) and bit 4 fog.
constexpr uint32_t FillState(uint32_t i) { return (i & 7) | ((i & 16) ? uint32_t(HwFillFog) : 0u); }

template <size_t... I>
constexpr std::array<HwPrimitiveEntry, HwPrimitiveEntries> BuildPrimitiveTable(std::index_sequence<I...>) {
    std::array<HwPrimitiveEntry, HwPrimitiveEntries> table{};
    ((table[HwFirstFillEntry + I].Fill = &HwTriangleFill<FillState(I)>), ...);
    // Entries 0..31 are the line members by their own state bits.
    ((table[I].Line = &HwLineEmitter<I>), ...);
    return table;
}

uint32_t Raster(const GLContext* gc) { return gc->Span.RasterModeFlags; }
uint32_t Enables(const GLContext* gc) { return gc->Attrib.Enable.EnableFlags; }

bool DrawsToMemoryDC(const GLContext* gc) {
    const BufferSet* set = gc->DrawableBuffers;
    return set && set->Visual && set->Visual->DrawToBitmap == 1;
}

// True once the chip is given up for this state; records it in HwFallback
// so that later pickers of the validation see it too.
bool ChipGivenUp(GLContext* gc) {
    HwState& hw = gc->Hw;
    // A memory DC is drawn by the processor; without an aperture and a
    // shared record that can be trusted the chip cannot be reached at all.
    if (hw.HwFallbackGroups || !ChipAvailable(gc) || DrawsToMemoryDC(gc)) hw.HwFallback = 1;
    return hw.HwFallback != 0;
}

// The chip reads z for the depth test and for table fog.
bool WritesZ(const GLContext* gc) { return Raster(gc) & (RasterDepthTest | RasterFogFragment); }

bool VisibleRects(const GLContext* gc) { return Raster(gc) & RasterVisibleRects; }

// The texture validation sends such a texture to software too; triangles
// must not be drawn by the chip whatever remains of that verdict.
bool MipChainForcesSoftware(GLContext* gc) {
    const TextureBindings& t = gc->TextureBindings;
    if (!t.Texturing || !t.RenderTexture || !DescribeHwTexture) return false;
    const uint32_t min = t.RenderTexture->MinFilter;
    if (min != GL_NEAREST_MIPMAP_LINEAR && min != GL_LINEAR_MIPMAP_LINEAR) return false;
    HwTextureView view{};
    return DescribeHwTexture(gc, t.RenderTexture, &view) && view.MipChainDiffers;
}

template <int N>
void CompleteVertexHw(GLContext* gc, VertexRecord* v, uint32_t needs) {
    if constexpr (N == 2) CompleteVertex2(gc, v, needs);
    if constexpr (N == 3) CompleteVertex3(gc, v, needs);
    if constexpr (N == 4) CompleteVertex4(gc, v, needs);
    HwState& hw = gc->Hw;
    if (hw.HwDirty0 | hw.HwDirty1 | hw.HwDirty2) {
        HwSendBufferedVertices(gc);
        FlushHwState(gc);
    }
    CompleteVertexProcType* slots = gc->Procs.CompleteVertexProc;
    slots[1] = CompleteVertex2;
    slots[2] = CompleteVertex3;
    slots[3] = CompleteVertex4;
}

}  // namespace

constexpr std::array<HwPrimitiveEntry, HwPrimitiveEntries> HwPrimitiveTable =
    BuildPrimitiveTable(std::make_index_sequence<32>());

const uint32_t HwLineCommands[4] = {0x8206003b, 0x8206003a, 0x82060033, 0x82060032};

bool HwChipDrawsPoints(GLContext* gc) {
    if (ChipGivenUp(gc)) return false;
    return gc->RenderMode == GL_RENDER && !(Raster(gc) & HwPointFallbackRaster) &&
           !(Enables(gc) & EnablePointSmooth);
}

bool HwChipDrawsLines(GLContext* gc) {
    if (ChipGivenUp(gc)) return false;
    return gc->RenderMode == GL_RENDER && !(Raster(gc) & HwLineFallbackRaster);
}

bool HwChipDrawsTriangles(GLContext* gc) {
    if (ChipGivenUp(gc)) return false;
    return gc->RenderMode == GL_RENDER && !(Raster(gc) & HwTriangleFallbackRaster) &&
           !(Enables(gc) & EnablePolygonSmooth) && !MipChainForcesSoftware(gc);
}

void HwPickPointProcs(GLContext* gc) {
    RenderPointProcType chip = nullptr;
    if (HwChipDrawsPoints(gc)) chip = WritesZ(gc) ? HwPointEmitterDepth : HwPointEmitterNoDepth;
    if (!chip) {
        PickPointProcs(gc);
        return;
    }
    gc->Procs.RenderPointProc = chip;
    if (VisibleRects(gc)) gc->Hw.HwClipRects = 1;
}

void HwPickLineProcs(GLContext* gc) {
    RenderLineProcType chip = nullptr;
    const uint32_t raster = Raster(gc);
    const bool depth = WritesZ(gc);
    const bool fog = raster & RasterFogVertex;
    const bool antialiased = Enables(gc) & EnableLineSmooth;
    if (HwChipDrawsLines(gc)) {
        const uint32_t index = ((raster & RasterSmooth) ? 1 : 0) + (depth ? 2 : 0) +
                               4 * ((VisibleRects(gc) ? 1 : 0) + (fog ? 2 : 0) + (antialiased ? 4 : 0));
        chip = HwPrimitiveTable[index].Line;
    }
    if (!chip) {
        PickLineProcs(gc);
        return;
    }
    HwState& hw = gc->Hw;
    if (antialiased) {
        // The alpha fades across the line's strip only when colours are
        // interpolated.
        uint32_t& control = DrawReg(gc, RegDrawControl);
        if (control & DrawFlatShading) {
            control &= ~DrawFlatShading;
            hw.HwDirty0 |= Dirty0DrawControl;
        }
        hw.HwLineCommand = HwLineCommands[(depth ? 1 : 0) + (fog ? 2 : 0)];
    }
    gc->Procs.RenderLineProc = chip;
    if (VisibleRects(gc)) hw.HwClipRects = 1;
}

void HwPickTriangleProcs(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    // What the procedures being replaced buffered goes out with them.
    HwDrainVertexBuffer(gc);
    p.HwFlushTrianglesProc = HwFlushNone;
    p.HwFlushStripProc = HwFlushNone;
    if (!HwChipDrawsTriangles(gc)) {
        PickTriangleProcs(gc);
        return;
    }
    if (!PickTriangleFacing(gc)) {
        // Points and lines picked after this go to software too.
        gc->Hw.HwFallback = 1;
        return;
    }
    const PolygonAttribs& polygon = gc->Attrib.Polygon;
    const uint32_t raster = Raster(gc);
    const bool smooth = raster & RasterSmoothHw;
    if (polygon.PolygonModeFront == GL_FILL && polygon.PolygonModeBack == GL_FILL)
        p.RenderTriangleProc = smooth ? RenderTriangleHwSmooth : RenderTriangleHwFlat;
    else
        p.RenderTriangleProc = RenderTriangleHwGeneral;

    // A covered window is drawn once per visible rectangle, strips too.
    const bool waiting = gc->Hw.ModeWordCopy & ModeWordWaitFifo;
    const bool rects = VisibleRects(gc);
    if (rects) {
        gc->Hw.HwClipRects = 1;
        p.HwFlushTrianglesProc = waiting ? FlushHwTrianglesPerRectWaiting : FlushHwTrianglesPerRect;
        p.HwFlushStripProc = FlushHwStripPerRect;
    } else {
        p.HwFlushTrianglesProc = waiting ? FlushHwTrianglesWaiting : FlushHwTriangles;
        p.HwFlushStripProc = FlushHwStrip;
    }
    const uint32_t index = HwFirstFillEntry + (smooth ? 1 : 0) + (WritesZ(gc) ? 2 : 0) +
                           ((raster & RasterTexture) ? 4 : 0) +
                           8 * ((rects ? 1 : 0) + ((raster & RasterFogVertex) ? 2 : 0));
    p.FillTriangleProc = HwPrimitiveTable[index].Fill;
}

void PickVertexProcsHw(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (gc->Attrib.Enable.ClipPlaneEnableFlags) {
        p.ClipTestProc[0] = ClipCheckUserPlanes2;
        p.ClipTestProc[1] = ClipCheckUserPlanes3;
        p.ClipTestProc[2] = ClipCheckUserPlanes;
    } else {
        const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
        bool affine = false;
        if (top) {
            const MatrixRecord& combined = top->Combined;
            const float zTranslation = combined.M[14];
            affine = combined.Kind >= Kind2D && zTranslation >= -1.0f && zTranslation <= 1.0f;
        }
        p.ClipTestProc[0] = affine ? ClipCheckAffine2D : ClipCheckFrustum;
        p.ClipTestProc[1] = ClipCheckFrustum;
        p.ClipTestProc[2] = ClipCheckFrustum;
    }
    p.CompleteVertexProc[0] = NopAs<CompleteVertexProcType>();
    const uint32_t front = gc->Needs.NeedsFront;
    const MatrixStackEntry* texture = gc->MatrixStacks.TextureMatrixTop;
    const bool nothingToComplete =
        front == 0 || (front == 0x4 && texture && texture->Matrix.Kind == KindIdentity);
    if (nothingToComplete) {
        p.CompleteVertexProc[1] = p.CompleteVertexProc[2] = p.CompleteVertexProc[3] = FlushHwStateOnce;
    } else {
        p.CompleteVertexProc[1] = CompleteVertexHw2;
        p.CompleteVertexProc[2] = CompleteVertexHw3;
        p.CompleteVertexProc[3] = CompleteVertexHw4;
    }
    InstallFastPath(gc);
}

void CompleteVertexHw2(GLContext* gc, VertexRecord* v, uint32_t needs) { CompleteVertexHw<2>(gc, v, needs); }
void CompleteVertexHw3(GLContext* gc, VertexRecord* v, uint32_t needs) { CompleteVertexHw<3>(gc, v, needs); }
void CompleteVertexHw4(GLContext* gc, VertexRecord* v, uint32_t needs) { CompleteVertexHw<4>(gc, v, needs); }
