#include "raster/validate_state.h"

#include <cstring>
#include <initializer_list>

#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

// Slots not filled yet hold null or NopProc: the group has nothing to pick.
void Run(GLContext* gc, ContextProc proc) {
    if (proc && !IsNopProc(proc)) proc(gc);
}

bool NonZero(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7FFFFFFFu) != 0;
}

}  // namespace

uint32_t ComputeRasterModeFlags(GLContext* gc) {
    const PixelModeRecord& visual = gc->Visual;
    const AttribState& a = gc->Attrib;
    const uint32_t e = a.Enable.EnableFlags;
    const bool rgba = visual.RgbaMode != 0;
    uint32_t f = 0;
    if (rgba) f |= RasterRgba;
    if (a.Lighting.ShadeModel == GL_SMOOTH) f |= RasterSmooth | RasterSmoothHw;
    if ((e & EnableDepthTest) && visual.HasDepth) f |= RasterDepthTest | RasterDepthTestHw;
    if (e & EnablePolygonStipple) f |= RasterPolygonStipple;
    if ((e & EnableStencilTest) && visual.HasStencil) f |= RasterStencilTest;
    const ColorBuffer* front = gc->BufferControl.FrontColorBuffer;
    if ((e & EnableDither) && front && front->Base.BufferElementSize < 3) f |= RasterDither;
    if (rgba ? (e & EnableColorLogicOp) : (e & EnableIndexLogicOp)) f |= RasterLogicOp;
    if (rgba && (e & EnableBlend) && !(e & EnableColorLogicOp)) f |= RasterBlend;
    if (rgba && (e & EnableAlphaTest)) f |= RasterAlphaTest;
    if ((e & EnableLighting) && a.Lighting.LightModelState.TwoSide) f |= RasterTwoSided;
    if (rgba) {
        const uint8_t* m = a.Color.ColorWriteMask;
        if (!m[0] || !m[1] || !m[2] || (!m[3] && visual.AlphaBits)) f |= RasterWriteMask;
    } else if (front && a.Color.IndexWriteMask != static_cast<uint32_t>(front->RedMax)) {
        f |= RasterWriteMask;
    }
    // No texture is used for rendering yet, so fog is per fragment only on the hint.
    if (e & EnableFog) f |= a.Hints.FogHint == GL_NICEST ? RasterFogFragment : RasterFogVertex;
    if (e & EnableLineStipple) f |= RasterLineStipple;
    if (e & EnableCullFace) f |= RasterCullFace;
    if ((f & RasterDepthTest) && (e & EnablePolygonOffsetFill) &&
        (NonZero(a.Polygon.PolygonOffsetFactor) || NonZero(a.Polygon.PolygonOffsetUnits)))
        f |= RasterPolygonOffset;
    if (!rgba && (e & EnableIndexTest)) f |= RasterIndexTest;
    const uint32_t draw = a.Color.DrawBuffer;
    const BufferSet* set = gc->DrawableBuffers;
    if ((draw == GL_FRONT || draw == GL_FRONT_AND_BACK) && set && set->VisibilityMask.Resize) f |= RasterVisibleRects;
    return f;
}

void ValidateState(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    const uint32_t dirty = gc->DirtyBits;
    gc->Span.RasterModeFlags = ComputeRasterModeFlags(gc);
    if (dirty & 0x21) {
        if (ColorBuffer* front = gc->BufferControl.FrontColorBuffer)
            if (front->ColorPickStoreProc) front->ColorPickStoreProc(gc, front);
        if (gc->Visual.DoubleBuffered)
            if (ColorBuffer* back = gc->BufferControl.BackColorBuffer)
                if (back->ColorPickStoreProc) back->ColorPickStoreProc(gc, back);
        if (gc->Visual.HasStencil && gc->StencilBufferObj.StencilRefreshProc)
            gc->StencilBufferObj.StencilRefreshProc(gc, &gc->StencilBufferObj);
        for (ContextProc proc : {p.DrawBufferPicker, p.FragmentPicker, p.MatrixModePicker, p.ColorMaterialPicker,
                                 p.TexturePicker, p.TexGenPicker, p.BlendPicker, p.FogPicker, p.ClipInterpPicker,
                                 p.ShadeModelPicker, p.BitmapPicker})
            Run(gc, proc);
        Run(gc, p.ComputeClipBoxProc);
    }
    if (dirty & 0x40) Run(gc, p.ConvertStippleProc);
    if ((dirty & 0x80) && gc->Visual.HasDepth) Run(gc, p.DepthPicker);
    if (dirty & 0xa5) {
        Run(gc, p.VertexProcPicker);
        Run(gc, p.SpanPicker);
        Run(gc, p.TrianglePicker);
    }
    if (dirty & 0x29) Run(gc, p.PointPicker);
    if (dirty & 0x23) Run(gc, p.LinePicker);
    if (dirty & 0x31) {
        Run(gc, p.PixelPicker);
        Run(gc, p.DrawBufferPicker);
    }
    if (dirty & 0x21) Run(gc, p.VertexArrayPicker);
    gc->TableDirtyBits = 0;
    gc->DirtyBits = 0;
}
