/*
 * Brings a context's derived rendering state up to date after its attributes change: the word of
 * raster mode bits, the texture to draw with, the per-vertex work each face needs, and the
 * procedures the pickers select. ValidateState drives the rest, and the order of its steps
 * matters. The render texture is chosen first because the mode word and the vertex needs both read
 * it, and the stores and pickers run once the mode word is written. DirtyBits decides which groups
 * run and is cleared at the end, so a call with few bits set does little work.
 */
#include "raster/validate_state.h"

#include <cstring>
#include <initializer_list>

#include "context/float_bits.h"
#include "context/nop_proc.h"
#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/picker_targets.h"
#include "texture/texture_object.h"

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
        // Masked alpha counts only when the visual stores alpha: a mask of 1, 1, 1, 0 sets the bit
        // with 8 alpha bits and leaves it clear with none.
        const uint8_t* m = a.Color.ColorWriteMask;
        if (!m[0] || !m[1] || !m[2] || (!m[3] && visual.AlphaBits)) f |= RasterWriteMask;
    } else if (front && a.Color.IndexWriteMask != static_cast<uint32_t>(front->RedMax)) {
        f |= RasterWriteMask;
    }
    const TextureObject* texture = gc->TextureBindings.Texturing ? gc->TextureBindings.RenderTexture : nullptr;
    if (texture) {
        f |= RasterTexture;
        // The parameter words start at WrapS, where ChooseRenderTexture copies the eight current
        // ones, so the filters read here are up to date only after it has run.
        const TexParamBlock* params = reinterpret_cast<const TexParamBlock*>(&texture->WrapS);
        // The bit stays clear only for GL_FASTEST with equal filters; GL_LINEAR for both under
        // GL_DONT_CARE still sets it.
        if (!(a.Hints.PerspectiveCorrectionHint == GL_FASTEST && params->MagFilter == params->MinFilter))
            f |= RasterPerPixelLod;
        if (params->MinFilter != GL_NEAREST && params->MinFilter != GL_LINEAR) f |= RasterMipmapped;
    }
    if (e & EnableFog) {
        // OpenGL applies fog after texturing, so fog already mixed into the vertex colours would
        // be tinted by a modulating texture.
        const bool perFragment = (texture && a.Texture.TexEnvUnits && a.Texture.TexEnvUnits[0].Mode != GL_ADD) ||
                                 a.Hints.FogHint == GL_NICEST;
        f |= perFragment ? RasterFogFragment : RasterFogVertex;
    }
    if (e & EnableLineStipple) f |= RasterLineStipple;
    if (e & EnableCullFace) f |= RasterCullFace;
    // Reads the depth bit set further up, so it has to stay below that test. An offset whose
    // factor and units are both zero moves nothing and gets no bit.
    if ((f & RasterDepthTest) && (e & EnablePolygonOffsetFill) &&
        (!IsZero(a.Polygon.PolygonOffsetFactor) || !IsZero(a.Polygon.PolygonOffsetUnits)))
        f |= RasterPolygonOffset;
    if (!rgba && (e & EnableIndexTest)) f |= RasterIndexTest;
    const uint32_t draw = a.Color.DrawBuffer;
    const BufferSet* set = gc->DrawableBuffers;
    if ((draw == GL_FRONT || draw == GL_FRONT_AND_BACK) && set && set->VisibilityMask.Resize) f |= RasterVisibleRects;
    return f;
}

namespace {

// The texture used for rendering: 2-D before 1-D, each only when enabled
// and accepted; a rejected 2-D texture does not fall back to 1-D.
void ChooseRenderTexture(GLContext* gc) {
    TextureBindings& t = gc->TextureBindings;
    // Cleared first, so that a disabled target, an unset hook or a refused texture all end with no
    // render texture and Texturing 0.
    t.RenderTexture = nullptr;
    const uint32_t enables = gc->Attrib.Enable.TexEnableFlags;
    int32_t target = -1;
    if (enables & 0x2)
        target = 1;
    else if (enables & 0x1)
        target = 0;
    if (target >= 0) {
        TextureObject* texture = t.BoundTextures[target];
        if (texture && CheckTextureForHardware && CheckTextureForHardware(gc, texture)) {
            t.RenderTexture = texture;
            if (TexParamsForTarget)
                if (const TexParamBlock* params = TexParamsForTarget(gc, target == 1 ? GL_TEXTURE_2D : GL_TEXTURE_1D))
                    std::memcpy(&texture->WrapS, params, 8 * sizeof(uint32_t));
        }
    }
    t.Texturing = t.RenderTexture ? 1 : 0;
}

uint32_t TexturePart(const GLContext* gc) {
    if (!gc->TextureBindings.Texturing) return 0;
    uint32_t needs = 0x4;
    const uint32_t enables = gc->Attrib.Enable.TexEnableFlags;
    const TexGenState* gen = gc->Attrib.Texture.TexGen;
    const uint32_t coordBits[2] = {0x4, 0x8};  // GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T
    // The S masks repeat the 0x4 already in needs, so eye-linear S with sphere-mapped T gives 0x4
    // | 0x14 | 0x18 = 0x1C.
    const uint32_t eyeLinear[2] = {0x14, 0x10}, sphere[2] = {0x1C, 0x18};
    for (int i = 0; i < 2; ++i) {
        if (!(enables & coordBits[i])) continue;
        if (gen[i].Mode == GL_EYE_LINEAR) needs |= eyeLinear[i];
        if (gen[i].Mode == GL_SPHERE_MAP) needs |= sphere[i];
    }
    return needs;
}

}  // namespace

void ComputeVertexNeeds(GLContext* gc) {
    const AttribState& a = gc->Attrib;
    const uint32_t e = a.Enable.EnableFlags;
    uint32_t unlit = TexturePart(gc);
    if (e & EnableFog) unlit |= 0x10 | (a.Hints.FogHint != GL_NICEST ? 0x40 : 0);
    if (a.Enable.ClipPlaneEnableFlags) unlit |= 0x10;
    uint32_t front = unlit;
    const bool lighting = e & EnableLighting;
    if (lighting) {
        bool eye = a.Lighting.LightModelState.LocalViewer != 0;
        const LightSource* lights = a.Lighting.LightSources;
        // One enabled light with a nonzero w, a positional one, is enough to ask for 0x10 as well,
        // so the search stops there; directional lights alone leave 0x8.
        for (int32_t i = 0; lights && !eye && i < gc->Constants.MaxLights; ++i)
            if ((a.Enable.LightEnableFlags >> i) & 1) eye = !IsZero(lights[i].Position[3]);
        front |= eye ? 0x18 : 0x8;
    }
    uint32_t back = front;
    if (lighting && a.Lighting.LightModelState.TwoSide) {
        // Each face needs its own colour only.
        back = front | 0x1002;
        front |= 0x1001;
    } else if (lighting) {
        front |= 0x1;
        back = front;
    }
    VertexNeeds& n = gc->Needs;
    n.NeedsUnlit = unlit;
    n.NeedsFront = front;
    n.NeedsBack = back;
    // With one-sided lighting by directional lights and nothing else enabled, both faces need 0x9
    // and smooth shading flushes 0x9. Two-sided, they need 0x1009 and 0x100A, and the union is
    // 0x100B.
    n.NeedsFlush = (a.Lighting.ShadeModel == GL_FLAT && !gc->Batch.BatchEnabled) ? 0 : ((front | back) & ~0x4u);
}

void ValidateState(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (gc->DirtyBits & 0x201) {
        if (ChooseArrayProcs) ChooseArrayProcs(gc);
        // With 0x200 alone and no table pending, choosing the array procedures was the whole job,
        // and the mode word and the picked procedures stay as they are.
        if (gc->DirtyBits == 0x200 && gc->TableDirtyBits == 0) {
            gc->DirtyBits = 0;
            return;
        }
    }
    // Read after ChooseArrayProcs, so a bit that hook changes counts too.
    const uint32_t dirty = gc->DirtyBits;
    if (dirty & 0x21) ChooseRenderTexture(gc);
    gc->Span.RasterModeFlags = ComputeRasterModeFlags(gc);
    if (dirty & 0x21) {
        ComputeVertexNeeds(gc);
        if (ColorBuffer* front = gc->BufferControl.FrontColorBuffer)
            if (front->ColorPickStoreProc) front->ColorPickStoreProc(gc, front);
        if (gc->Visual.DoubleBuffered)
            if (ColorBuffer* back = gc->BufferControl.BackColorBuffer)
                if (back->ColorPickStoreProc) back->ColorPickStoreProc(gc, back);
        if (gc->Visual.HasStencil && gc->StencilBufferObj.StencilRefreshProc)
            gc->StencilBufferObj.StencilRefreshProc(gc, &gc->StencilBufferObj);
        for (ContextProc proc : {p.DrawBufferPicker, p.FragmentPicker, p.MatrixModePicker})
            RunSlot(gc, proc);
        ValidateLighting(gc);
        for (ContextProc proc : {p.ColorMaterialPicker, p.TexturePicker, p.TexGenPicker, p.BlendPicker, p.FogPicker,
                                 p.ClipInterpPicker, p.ShadeModelPicker, p.BitmapPicker})
            RunSlot(gc, proc);
        if (gc->TableDirtyBits & 0x1) BuildAlphaTestTable(gc);
        if (gc->TableDirtyBits & 0x8) BuildIndexTestTable(gc);
        RunSlot(gc, p.ComputeClipBoxProc);
    }
    if (dirty & 0x40) RunSlot(gc, p.ConvertStippleProc);
    if ((dirty & 0x80) && gc->Visual.HasDepth) RunSlot(gc, p.DepthPicker);
    // Bits 0x1 and 0x20 are in every group mask from here down, so either one reruns all these
    // pickers, while 0x8 alone reaches just the point picker and 0x2 alone just the line picker.
    if (dirty & 0xa5) {
        RunSlot(gc, p.VertexProcPicker);
        RunSlot(gc, p.SpanPicker);
        RunSlot(gc, p.TrianglePicker);
    }
    if (dirty & 0x29) RunSlot(gc, p.PointPicker);
    if (dirty & 0x23) RunSlot(gc, p.LinePicker);
    if (dirty & 0x31) {
        RunSlot(gc, p.PixelPicker);
        RunSlot(gc, p.DrawBufferPicker);
    }
    if (dirty & 0x21) RunSlot(gc, p.VertexArrayPicker);
    gc->TableDirtyBits = 0;
    gc->DirtyBits = 0;
}
