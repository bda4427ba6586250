// The group validations keep their verdicts in HwFallbackGroups: the
// dirty bits of a validation may run the primitive pickers without some of
// the groups, and a refusal found earlier must still hold then. Registers
// are marked for sending only when a value actually changed.
#include "chip/hw_validate.h"

#include <cmath>

#include "chip/access_lock.h"
#include "chip/buffer_access.h"
#include "chip/chip_io.h"
#include "chip/fog_table.h"
#include "chip/helvar_regs.h"
#include "chip/hw_picker_targets.h"
#include "chip/hw_vertex_buffer.h"
#include "chip/state_emit.h"
#include "context/floor_log2.h"
#include "frame/buffer_set.h"
#include "frame/drawable_list.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/software_pickers.h"
#include "texture/texture_object.h"
#include "texture/texture_sample.h"

namespace {

// The two fog kinds are used only for the fog cache, where the kind tells whether the cached state
// can vouch for the fog table. AgpTexturesOn is compared with the whole AgpTextures word, not
// tested as a single bit.
enum : uint32_t {
    SharedPaletteEnable = 0x40,  // TexEnableFlags
    SharedPaletteTarget = 4,
    AgpTexturesOn = 0x20000000,
    AgpAddressBits = 0x3,
    FogKindPerVertex = 1,
    FogKindPerFragment = 2,
};

// Register 0x31 fields.
constexpr uint32_t BlendDstMask = 0x7u << DrawBlendDstShift;
constexpr uint32_t BlendSrcMask = 0x7u << DrawBlendSrcShift;
constexpr uint32_t AlphaFuncMask = 0x7u << DrawAlphaFuncShift;
constexpr uint32_t AlphaRefMask = 0xffu << DrawAlphaRefShift;
constexpr uint32_t TexEnvMask = 0x7u << DrawTexEnvShift;
// A change in one of these fields, or in dithering, makes HwValidateBlend ask for a sync before
// the next draw; other changes to the register do not.
constexpr uint32_t AlphaFields = DrawAlphaTest | AlphaFuncMask | AlphaRefMask;

// The reference is to the context's copy of the register. A write through it reaches the chip only
// if the caller also sets the matching dirty bit.
uint32_t& TextureReg(GLContext* gc, uint32_t reg) { return gc->Hw.TextureRegs[TextureSlot(reg)]; }

// Records one group's verdict; a refusal gives the chip up for the rest of
// this validation too.
void SetGroupFallback(GLContext* gc, uint32_t group, bool fallback) {
    HwState& hw = gc->Hw;
    if (fallback) {
        hw.HwFallbackGroups |= group;
        hw.HwFallback = 1;
    } else {
        // Only this group's bit is cleared. HwFallback stays as it is, because another group may
        // already have refused in the same validation.
        hw.HwFallbackGroups &= ~group;
    }
}

// Both procedures must be there. A colour buffer without them is left out of NeededLockMask,
// though DrawLockMask still names it.
bool Lockable(const ColorBuffer* buffer) {
    const SurfaceBuffer* surface = buffer->Base.BufferSurface;
    return surface && surface->Lock && surface->Unlock;
}

// Resolves the draw and read buffers, gathers the locks a software access needs and picks the
// access procedures from that set. Trouble is reported only by setting HwFallback to 1, never by
// clearing it, so the caller has to zero the flag first.
void ValidateDrawBufferState(GLContext* gc) {
    BufferControl& control = gc->BufferControl;
    HwState& hw = gc->Hw;
    ColorBuffer* front = control.FrontColorBuffer;
    ColorBuffer* back = control.BackColorBuffer;
    control.DrawBothBuffers = 0;
    control.LockDrawBuffer = nullptr;
    control.NeededLockMask = 0;
    uint32_t drawMask = 0;
    ColorBuffer* draw = nullptr;
    switch (gc->Attrib.Color.DrawBuffer) {
        case GL_FRONT:
            draw = front;
            drawMask = BufferMaskFront;
            break;
        case GL_BACK:
            draw = back;
            drawMask = BufferMaskBack;
            break;
        // With both buffers the back one becomes DrawColorBuffer and LockDrawBuffer stays null.
        // Without a back buffer this is the same as GL_FRONT, and DrawBothBuffers stays 0.
        case GL_FRONT_AND_BACK:
            if (back) {
                draw = back;
                drawMask = BufferMaskFront | BufferMaskBack;
                control.DrawBothBuffers = 1;
            } else {
                draw = front;
                drawMask = BufferMaskFront;
            }
            break;
        default:
            break;
    }
    control.DrawLockMask = drawMask;
    if (draw) {
        gc->DrawColorBuffer = draw;
        if (control.DrawBothBuffers) {
            if (Lockable(front)) control.NeededLockMask |= BufferMaskFront;
            if (Lockable(back)) control.NeededLockMask |= BufferMaskBack;
        } else if (Lockable(draw)) {
            control.NeededLockMask |= drawMask;
            control.LockDrawBuffer = draw;
        }
    } else {
        // No draw buffer: the stores write nothing and the chip must not
        // draw into the buffer chosen before.
        hw.HwFallback = 1;
    }
    const uint32_t read = gc->Attrib.Pixel.ReadBuffer;
    control.LockFlags = read == GL_BACK ? BufferMaskBack : BufferMaskFront;
    // GL_BACK without a back buffer reads the front one, as does any other read buffer value.
    gc->ReadColorBuffer = read == GL_BACK && back ? back : front;

    // An unusable drawable gets the stubs for all four access procedures. The early return skips
    // the lock, format and layout checks below and leaves AcquireLockProc as it was.
    if (hw.ModeWordCopy & DrawableModeUnusable) {
        control.BeginAccessProc = AccessStubFail;
        control.EndAccessProc = AccessStubOk;
        control.BeginRenderAccessProc = AccessStubFail;
        control.EndRenderAccessProc = AccessStubOk;
        return;
    }
    // The default pair serves any set of locks; the shorter pairs chosen below replace only the
    // render access.
    control.BeginAccessProc = BeginBufferAccess;
    control.EndAccessProc = EndBufferAccess;
    control.BeginRenderAccessProc = BeginDefaultAccess;
    control.EndRenderAccessProc = EndDefaultAccess;
    const uint32_t raster = gc->Span.RasterModeFlags;
    if (raster & RasterDepthTest) control.NeededLockMask |= BufferMaskDepth;
    if (raster & RasterStencilTest) control.NeededLockMask |= BufferMaskStencil;
    if (!control.DrawBothBuffers && draw) {
        // The match must be exact. Drawing to a lockable back buffer with the depth test on gives
        // back plus depth, hence the draw-depth pair. With stencil as well, or with a draw buffer
        // that cannot be locked, neither test matches and the default pair stays.
        if (control.NeededLockMask == (drawMask | BufferMaskDepth)) {
            control.BeginRenderAccessProc = BeginDrawDepthAccess;
            control.EndRenderAccessProc = EndDrawDepthAccess;
        } else if (control.NeededLockMask == drawMask) {
            control.BeginRenderAccessProc = BeginDrawBufferAccess;
            control.EndRenderAccessProc = EndDrawBufferAccess;
        }
    }
    // A single needed buffer whose bit is not in BuffersChanged is enough to refuse the chip.
    if ((control.NeededLockMask & ~control.BuffersChanged) != 0) hw.HwFallback = 1;
    const bool screenSaver = hw.ModeWordCopy & DrawableScreenSaver;
    const bool inactiveFront = (raster & RasterVisibleRects) && (hw.ModeWordCopy & DrawableInactive);
    // The drawable's own lock procedure is needed for a screen saver, or when drawing by visible
    // rectangles into an inactive drawable. Visible rectangles alone keep the plain lock.
    control.AcquireLockProc = screenSaver || inactiveFront ? AcquireAccessLockForDrawable : AcquireHwLock;
    if (gc->Visual.RgbaMode && draw) {
        const int32_t layout = draw->PixelFormatCode;
        // The layouts the chip can draw are five times its two-bit format field: field 1 is layout
        // 5, field 2 is layout 10. If the field is 1 and the buffer now has layout 10, 5 differs
        // from 10 and the buffer registers are marked for sending again.
        if (layout != 5 && layout != 10) hw.HwFallback = 1;
        const uint32_t format = (DrawReg(gc, RegColorBuffer) >> ColorBufferFormatShift) & 3;
        if (static_cast<int32_t>(format * 5) != layout) hw.HwDirty1 |= Dirty1BufferRegs;
    }
}

// The chip's codes for GL enumerants; false for what it cannot do.
bool BlendDstCode(uint32_t factor, uint32_t* code) {
    // On false the code is left untouched. The destination alpha factors have no chip code and so
    // end in the software path.
    switch (factor) {
        case GL_ZERO: *code = 0; return true;
        case GL_ONE: *code = 1; return true;
        case GL_SRC_COLOR: *code = 2; return true;
        case GL_ONE_MINUS_SRC_COLOR: *code = 3; return true;
        case GL_SRC_ALPHA: *code = 4; return true;
        case GL_ONE_MINUS_SRC_ALPHA: *code = 5; return true;
        default: return false;
    }
}

// The codes match those of BlendDstCode except that 2 and 3 mean the destination colour here and
// the source colour there, so the two tables cannot be merged.
bool BlendSrcCode(uint32_t factor, uint32_t* code) {
    switch (factor) {
        case GL_ZERO: *code = 0; return true;
        case GL_ONE: *code = 1; return true;
        case GL_DST_COLOR: *code = 2; return true;
        case GL_ONE_MINUS_DST_COLOR: *code = 3; return true;
        case GL_SRC_ALPHA: *code = 4; return true;
        case GL_ONE_MINUS_SRC_ALPHA: *code = 5; return true;
        default: return false;
    }
}

// The eight functions run from 0x200 to 0x207 in GL, so once this has passed, the low three bits
// serve as the chip's code: GL_LEQUAL, 0x203, becomes 3.
bool CompareFunction(uint32_t function) { return function >= GL_NEVER && function <= GL_ALWAYS; }

bool TexFilterCode(uint32_t filter, uint32_t* code) {
    switch (filter) {
        case GL_NEAREST: *code = TexFilterNearest; return true;
        case GL_LINEAR: *code = TexFilterLinear; return true;
        case GL_NEAREST_MIPMAP_NEAREST: *code = TexFilterNearestMipNearest; return true;
        case GL_LINEAR_MIPMAP_NEAREST: *code = TexFilterLinearMipNearest; return true;
        // The chip has one code for blending two levels, and it samples linearly within each.
        // GL_NEAREST_MIPMAP_LINEAR is therefore drawn as the fully linear filter.
        case GL_NEAREST_MIPMAP_LINEAR:
        case GL_LINEAR_MIPMAP_LINEAR: *code = TexFilterLinearMipLinear; return true;
        default: return false;
    }
}

bool MipmapLinear(uint32_t filter) { return filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR; }

// The chip magnifies as its one filter field samples within a level: codes
// 4 and 0 nearest, the others linear.
uint32_t MagnificationOf(uint32_t filterCode) {
    return filterCode == TexFilterNearest || filterCode == TexFilterNearestMipNearest ? GL_NEAREST : GL_LINEAR;
}

constexpr int32_t ChipPaletteEntries = 256;

// An AGP texture whose chip address the virtual device could not give.
constexpr uint32_t NoChipAddress = 0xFFFFFFFF;

// Register 0x31 bits 26..28 for an environment over a base format.
bool TexEnvCode(uint32_t mode, uint32_t base, bool sixteenBitVisual, uint32_t* code) {
    // Picks the chip's combine code from the environment mode and the texture's base format. A
    // colour index base is refused in every mode, so the caller must pass the palette's base
    // format instead.
    switch (mode) {
        case GL_MODULATE:
            switch (base) {
                case GL_ALPHA:
                case GL_RGB:
                case GL_RGBA:
                case GL_LUMINANCE:
                case GL_LUMINANCE_ALPHA:
                case GL_INTENSITY: *code = 3; return true;
                default: return false;
            }
        case GL_BLEND:
            // An alpha texture has no colour to blend with: GL keeps the fragment's colour and
            // multiplies the alphas, which is just what modulate does, hence the same code 3.
            if (base != GL_ALPHA) return false;
            *code = 3;
            return true;
        case GL_DECAL:
            if (!sixteenBitVisual) return false;
            // For an RGB texture decal and replace give the same result, texture colour with
            // fragment alpha, so both use code 0.
            if (base == GL_RGB) *code = 0;
            else if (base == GL_RGBA) *code = 2;
            else return false;
            return true;
        case GL_REPLACE:
            // The code follows which parts the texture supplies: alpha only is 1, colour only is 0
            // and keeps the fragment's alpha, and colour with alpha is 6.
            switch (base) {
                case GL_ALPHA: *code = 1; return true;
                case GL_RGB:
                case GL_LUMINANCE: *code = 0; return true;
                case GL_RGBA:
                case GL_LUMINANCE_ALPHA:
                case GL_INTENSITY: *code = 6; return true;
                default: return false;
            }
        default:
            return false;
    }
}

bool BorderColorZero(const TexParamBlock& params) {
    // Negative zero passes as zero, while a NaN component counts as a non-zero border and sends a
    // linear, clamped texture to software.
    for (float c : params.BorderColor)
        if (c != 0.0f) return false;
    return true;
}

}  // namespace

void HwValidate(GLContext* gc) {
    // Cleared before the group validations run, because SetGroupFallback only ever raises it.
    // HwFallbackGroups is kept, so a group that does not run this time keeps its earlier verdict.
    gc->Hw.HwFallback = 0;
    gc->Hw.HwClipRects = 0;
    if (gc->Procs.ValidateStateProc) gc->Procs.ValidateStateProc(gc);
    // The batch and array procedures call these without a check.
    ContextProcs& p = gc->Procs;
    // Filled in after the state validation, so that a procedure picked there is kept and only an
    // empty slot gets the one that does nothing.
    if (!p.HwFlushTrianglesProc) p.HwFlushTrianglesProc = HwFlushNone;
    if (!p.HwFlushStripProc) p.HwFlushStripProc = HwFlushNone;
    // Chip primitives picked by an earlier validation keep drawing once per
    // visible rectangle, also after one that did not run their picker.
    if (gc->Span.RasterModeFlags & RasterVisibleRects) gc->Hw.HwClipRects = 1;
}

void HwValidateDrawBuffer(GLContext* gc) {
    HwState& hw = gc->Hw;
    const uint32_t before = hw.HwFallback;
    // The flag is borrowed to catch this group's refusals alone. If the texture group had already
    // set it to 1 and the draw buffer is fine, the inner result is 0, the 1 is put back, and only
    // this group's bit is cleared.
    hw.HwFallback = 0;
    ValidateDrawBufferState(gc);
    // The chip draws into one colour buffer at a time.
    if (gc->BufferControl.DrawBothBuffers) hw.HwFallback = 1;
    const bool fallback = hw.HwFallback != 0;
    // This has to come before SetGroupFallback, or it would wipe out the refusal recorded there.
    hw.HwFallback = before;
    SetGroupFallback(gc, HwGroupDrawBuffer, fallback);
}

// Tests the render texture against what the chip can sample, then fills four texture registers and
// the environment field of RegDrawControl. Every refusal returns before the first register is
// written, so a refused texture leaves the register copies as they were.
void HwValidateTexture(GLContext* gc) {
    if (PickTextureProcs) PickTextureProcs(gc);
    HwState& hw = gc->Hw;
    uint32_t& filterReg = TextureReg(gc, RegTextureFilter);
    TextureObject* texture = gc->TextureBindings.Texturing ? gc->TextureBindings.RenderTexture : nullptr;
    if (!texture) {
        // Only the enable bit is dropped, and only if it was set, so repeated validation without a
        // texture sends nothing.
        if (filterReg & TexFilterTextureOn) {
            filterReg &= ~TexFilterTextureOn;
            hw.HwDirty0 |= Dirty0TextureFilter;
        }
        SetGroupFallback(gc, HwGroupTexture, false);
        return;
    }
    // The object's parameter words, laid out as the parameter block.
    const TexParamBlock& params = *reinterpret_cast<const TexParamBlock*>(&texture->WrapS);
    HwTextureView view{};
    // Empty sizes are refused here because the format word below takes their base-two logarithms.
    bool ok = DescribeHwTexture && DescribeHwTexture(gc, texture, &view) && view.Width > 0 && view.Height > 0;
    const bool agp = hw.AgpTextures == AgpTexturesOn;
    uint32_t filterCode = 0;
    if (ok) {
        // The chip has no border texels, one wrap mode for both directions and one filter field. A
        // minification filter of GL_NEAREST with magnification GL_LINEAR therefore goes to
        // software, since code 4 would magnify with nearest sampling.
        if (view.Border != 0) ok = false;
        else if (params.MagFilter == GL_LINEAR && params.WrapS == GL_CLAMP && !BorderColorZero(params)) ok = false;
        else if (params.WrapS != params.WrapT) ok = false;
        else if (!TexFilterCode(params.MinFilter, &filterCode)) ok = false;
        else if (params.MagFilter != MagnificationOf(filterCode)) ok = false;
        // The chip filters in t as well: a one-row image under clamp would
        // blend its border into every linear sample.
        else if (texture->Dimension == 1 && params.WrapS == GL_CLAMP && params.MagFilter == GL_LINEAR) ok = false;
        else if (MipmapLinear(params.MinFilter) && view.MipChainDiffers) ok = false;
        else if (agp ? view.ChipAddress == 0 || view.ChipAddress == NoChipAddress
                     : view.VramAddress == nullptr ||
                           ApertureOffset(hw.ApertureBase, view.VramAddress) >= ChipVideoMemoryEnd)
            ok = false;  // not resident, or not where the chip reads memory
        // A level without a chip copy (no chip texel format for its class)
        // left nothing in the block the chip could read.
        else if (!texture->Levels || !texture->Levels[0] || !texture->Levels[0]->Chip.ChipImage) ok = false;
    }
    // The palette comes from the shared one when that is enabled.
    HwTextureView shared{};
    const HwTextureView* paletteSource = &view;
    // If the shared palette is enabled but absent or cannot be described, the source becomes null.
    // Colour index textures are then refused, while other textures go on with the old palette
    // address.
    if (gc->Attrib.Enable.TexEnableFlags & SharedPaletteEnable) {
        TextureObject* object = gc->TextureBindings.BoundTextures[SharedPaletteTarget];
        paletteSource = object && DescribeHwTexture && DescribeHwTexture(gc, object, &shared) ? &shared : nullptr;
    }
    uint32_t format = view.ChipFormatCode;
    uint32_t base = view.BaseFormat;
    bool reload = false;
    if (ok && base == GL_COLOR_INDEX) {
        // Indices need their palette in video memory: the chip's would be
        // another texture's. Past a narrower table the chip's entries are 0,
        // where the table's first entry shows.
        if (paletteSource && paletteSource->HasPalette && TexturePalette(texture)->Width >= ChipPaletteEntries) {
            // From here on the palette's format stands for the texture's, so the environment is
            // judged by the colours the palette yields and not by GL_COLOR_INDEX.
            format = paletteSource->PaletteCode;
            base = paletteSource->PaletteBaseFormat;
            reload = true;
        } else {
            ok = false;
        }
    }
    const TexEnvUnit* unit = gc->Attrib.Texture.TexEnvUnits;
    const uint32_t envMode = unit ? unit->Mode : GL_MODULATE;
    const ColorBuffer* draw = gc->DrawColorBuffer;
    // The contrast test is called only when all the other conditions hold: no dithering, a layout
    // 10 buffer, format bits of 3, decal, and nearest sampling both ways. A result other than zero
    // then refuses the chip.
    if (ok && !(gc->Span.RasterModeFlags & RasterDither) && draw && draw->PixelFormatCode == 10 &&
        (format & 7) == 3 && envMode == GL_DECAL && params.MinFilter == GL_NEAREST && params.MagFilter == GL_NEAREST &&
        TextureContrastTest && TextureContrastTest(gc) != 0)
        ok = false;
    uint32_t envCode = 0;
    if (ok && !TexEnvCode(envMode, base, gc->Visual.ColorBits <= 16, &envCode)) ok = false;
    if (!ok) {
        SetGroupFallback(gc, HwGroupTexture, true);
        return;
    }

    // WrapS alone sets the clamp bit, as differing wrap modes were refused above. Bits outside the
    // filter and clamp fields, such as those set elsewhere, are carried over.
    const uint32_t filter = (filterReg & ~(TexFilterMask | TexFilterClamp)) | filterCode |
                            (params.WrapS == GL_CLAMP ? uint32_t(TexFilterClamp) : 0u) | TexFilterTextureOn;
    // Sizes go in as logarithms of four bits each: a level of 256 by 64 is stored as 8 and 6.
    uint32_t formatWord = TexFormatFixedBits | (FloorLog2(view.Width) & 0xf) << TexFormatWidthShift |
                          (FloorLog2(view.Height) & 0xf) << TexFormatHeightShift |
                          (format << TexFormatCodeShift & TexFormatCodeMask) | (reload ? uint32_t(TexFormatReloadPalette) : 0u);
    const uint32_t address = agp ? view.ChipAddress | AgpAddressBits : ApertureOffset(gc->Hw.ApertureBase, view.VramAddress);
    // Starts from the present register value, so a texture without a palette does not count as a
    // palette change.
    uint32_t palette = TextureReg(gc, RegPaletteAddress);
    if (paletteSource && paletteSource->HasPalette)
        palette = agp ? paletteSource->PaletteChipAddress : ApertureOffset(gc->Hw.ApertureBase, paletteSource->VramPalette);
    else
        formatWord &= ~TexFormatReloadPalette;

    // The order of the pointers must match the order of the values below, since the loop pairs
    // them by index.
    uint32_t* const words[4] = {&filterReg, &TextureReg(gc, RegTextureFormat), &TextureReg(gc, RegTextureAddress),
                                &TextureReg(gc, RegPaletteAddress)};
    const uint32_t values[4] = {filter, formatWord, address, palette};
    // New entries can arrive in a palette at the same address, leaving all four words equal, so a
    // palette mark counts as a change by itself.
    bool changed = (hw.HwDirty0 & Dirty0TexturePalette) != 0;
    for (int i = 0; i < 4; ++i) {
        if (*words[i] != values[i]) changed = true;
        *words[i] = values[i];
    }
    if (changed) hw.HwDirty0 |= Dirty0TextureChanged;
    // The palette mark is used up only once the texture is accepted. A refusal returns earlier and
    // leaves it set for a later validation.
    hw.HwDirty0 &= static_cast<uint8_t>(~Dirty0TexturePalette);

    uint32_t& control = DrawReg(gc, RegDrawControl);
    // The environment field shares its register with the blend, alpha and dither state of
    // HwValidateBlend; each function replaces only its own fields and keeps the other's.
    const uint32_t withEnv = (control & ~TexEnvMask) | envCode << DrawTexEnvShift;
    if (withEnv != control) {
        control = withEnv;
        hw.HwDirty0 |= Dirty0DrawControl;
    }
    SetGroupFallback(gc, HwGroupTexture, false);
}

void HwValidateBlend(GLContext* gc) {
    PickBlendProcs(gc);
    HwState& hw = gc->Hw;
    // If the chip is already given up, the register need not be touched. The group's own older
    // refusal is dropped all the same, so that it does not outlast its cause.
    if (hw.HwFallback) {
        SetGroupFallback(gc, HwGroupBlend, false);
        return;
    }
    const uint32_t raster = gc->Span.RasterModeFlags;
    const ColorBufferAttribs& color = gc->Attrib.Color;
    uint32_t& reg = DrawReg(gc, RegDrawControl);
    // The alpha function and reference are not cleared here. With the alpha test off they keep
    // their old values, so only the enable bit can show up as a change.
    uint32_t value = reg & ~(BlendDstMask | BlendSrcMask | DrawBlend | DrawDither | DrawFlatShading);
    bool ok = true;
    if (raster & RasterBlend) {
        uint32_t dst = 0, src = 0;
        ok = BlendDstCode(color.BlendDst, &dst) && BlendSrcCode(color.BlendSrc, &src);
        value |= dst << DrawBlendDstShift | src << DrawBlendSrcShift | DrawBlend;
    } else {
        // Without blending the factors are set to zero for the destination and one for the source,
        // so the source simply replaces what is there.
        value |= 0u << DrawBlendDstShift | 1u << DrawBlendSrcShift;
    }
    if (raster & RasterAlphaTest) {
        if (!CompareFunction(color.AlphaFunc)) ok = false;
        float ref = color.AlphaRef;
        ref = ref > 0.0f ? (ref < 1.0f ? ref : 1.0f) : 0.0f;  // NaN ends at 0
        // Rounded to the nearest byte, not cut off: a reference of 0.5 gives 127.5 and, in the
        // default rounding mode, 128.
        const uint32_t refByte = static_cast<uint32_t>(std::lrintf(ref * 255.0f));
        value = (value & ~(AlphaFuncMask | AlphaRefMask)) | DrawAlphaTest | (color.AlphaFunc & 7) << DrawAlphaFuncShift |
                refByte << DrawAlphaRefShift;
    } else {
        value &= ~DrawAlphaTest;
    }
    if (raster & RasterDither) value |= DrawDither;
    if (!(raster & RasterSmooth)) value |= DrawFlatShading;
    value |= DrawBlendValidated;
    // Leaving before the register is stored keeps a half-built value, with code 0 for an unknown
    // factor, from ever being sent.
    if (!ok) {
        SetGroupFallback(gc, HwGroupBlend, true);
        return;
    }
    const uint32_t changed = value ^ reg;
    if (changed) {
        hw.HwDirty0 |= Dirty0DrawControl;
        // A new blend factor alone needs only the register sent; a new alpha reference also needs
        // the sync.
        if (changed & (AlphaFields | DrawDither)) hw.HwDirty2 |= Dirty2SyncBeforeDraw;
        reg = value;
    }
    SetGroupFallback(gc, HwGroupBlend, false);
}

void HwValidateFog(GLContext* gc) {
    PickFogProcs(gc);
    HwState& hw = gc->Hw;
    if (hw.HwFallback) {
        SetGroupFallback(gc, HwGroupFog, false);
        return;
    }
    // Fog never refuses the chip: on every path this group's bit ends up clear.
    SetGroupFallback(gc, HwGroupFog, false);
    uint32_t& reg = DrawReg(gc, RegFog);
    const uint32_t raster = gc->Span.RasterModeFlags;
    if (!(raster & (RasterFogFragment | RasterFogVertex))) {
        if (reg & FogOn) {
            // The cache is left as it is. Its FogOn no longer matches the register, so when fog
            // comes back with the same settings the comparison below fails and the register is
            // written again.
            reg &= ~(FogColorMask | FogTableExponentMask | FogOn | FogPerVertex);
            hw.HwDirty0 |= Dirty0FogReg;
        }
        return;
    }
    const FogAttribs& fog = gc->Attrib.Fog;
    const uint8_t* bytes = fog.FogColorBytes;
    // Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7: bytes 255, 128, 0 give
    // 0xFF8000.
    const uint32_t color = uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
    // Per-vertex fog wins if both raster bits are set.
    const uint32_t kind = (raster & RasterFogVertex) ? FogKindPerVertex : FogKindPerFragment;
    // Called before the cache comparison, because unchanged fog settings return there and would
    // otherwise skip this check of the table.
    MarkFogTableIfStale(gc);
    HwFogCache& cache = hw.FogCache;
    if (cache.Color == color && cache.FogOn == (reg & FogOn) && cache.Mode == fog.FogMode &&
        cache.Density == fog.FogDensity && cache.Start == fog.FogStart && cache.End == fog.FogEnd && cache.Kind == kind)
        return;
    uint32_t value = (reg & ~(FogColorMask | FogPerVertex)) | color | FogOn;
    if (kind == FogKindPerVertex) {
        value |= FogPerVertex;
    } else {
        // The table was last built for the cached state, if that was a table.
        const bool linear = fog.FogMode == GL_LINEAR;
        // Linear fog depends on start and end, the exponential modes on density. A new density
        // under GL_LINEAR therefore rewrites the register but does not mark the table. After
        // per-vertex fog the cached values say nothing about the table, so it is always marked.
        const bool tableStale = cache.Kind != FogKindPerFragment || cache.Mode != fog.FogMode ||
                                (linear ? cache.Start != fog.FogStart || cache.End != fog.FogEnd
                                        : cache.Density != fog.FogDensity);
        if (tableStale) hw.HwDirty0 |= Dirty0FogTable;
    }
    reg = value;
    hw.HwDirty0 |= Dirty0FogReg;
    // Stored for both kinds and only after the comparisons above, which need the previous state.
    cache = {color, FogOn, fog.FogMode, fog.FogDensity, fog.FogStart, fog.FogEnd, kind};
}

// Unlike the blend and fog validations, this one does its work even when an earlier group has
// refused the chip.
void HwValidateDepth(GLContext* gc) {
    PickDepthTestProc(gc);
    HwState& hw = gc->Hw;
    uint32_t& reg = DrawReg(gc, RegDepthControl);
    uint32_t value = reg;
    bool ok = true;
    if (gc->Span.RasterModeFlags & RasterDepthTest) {
        const uint32_t function = gc->Attrib.Depth.DepthFunc;
        const uint32_t element = gc->DepthBufferObj.Base.BufferElementSize;
        // The chip path takes depth buffers with elements of two or four bytes only.
        ok = CompareFunction(function) && (element == 2 || element == 4);
        // Read from the register copy that HwValidateBlend writes, so that function has to run
        // first for a change of the alpha test to show in this register.
        const bool alphaTest = (DrawReg(gc, RegDrawControl) & DrawAlphaTest) != 0;
        value = (value & ~(DepthFuncMask | DepthWrite | DepthControlBit16)) | (function & 7) |
                (gc->Attrib.Depth.DepthWriteMask ? uint32_t(DepthWrite) : 0u) | DepthTest | (alphaTest ? uint32_t(DepthControlBit16) : 0u);
    } else {
        value |= DepthControlBit16;
        // GL writes no depth while the depth test is off, so the write bit goes together with the
        // test bit. The function bits stay.
        if (value & DepthTest) value &= ~(DepthWrite | DepthTest);
    }
    if (!ok) {
        SetGroupFallback(gc, HwGroupDepth, true);
        return;
    }
    const uint32_t changed = value ^ reg;
    if (changed) {
        hw.HwDirty1 |= Dirty1DepthControl;
        // Switching only the depth write mask sends the register without a sync; a new function or
        // turning the test on or off asks for one.
        if (changed & (DepthFuncMask | DepthTest)) hw.HwDirty2 |= Dirty2SyncBeforeDepth;
        reg = value;
    }
    SetGroupFallback(gc, HwGroupDepth, false);
}
