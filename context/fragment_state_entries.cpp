// The fragment and buffer state: tests, blending, logic op, write masks, the
// accumulation clear value and the draw buffer. The entries check, store and
// mark; validation and the chip's state flush do the work later.
#include <bit>
#include <cstdint>

#include "context/param_convert.h"
#include "context/state_entry.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"

namespace {

// AfterChecks puts the flush off until PassStateEntryChecks, so an entry with such a rule calls it
// once the arguments are accepted and before its first store. Vertices already queued are then
// drawn with the old state.
constexpr StateEntryRule AlphaFuncRule{FlushAt::AfterChecks, true, 0x80, 0, 0, 0x1, 0x1};
constexpr StateEntryRule BlendFuncRule{FlushAt::AfterChecks, true, 0x80, 0, 0, 0x1, 0};
// The accumulation clear value matters to a later glClear and not to queued vertices, so no flush
// is asked for.
constexpr StateEntryRule ClearAccumRule{FlushAt::Never, true, 0, 0, 0, 0x1, 0};
constexpr StateEntryRule ColorMaskRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0};
// The flush comes on entry here, so a call refused for a bad function has flushed already. The
// depth mask marks the same two bits but flushes after its checks.
constexpr StateEntryRule DepthFuncRule{FlushAt::BeforeChecks, true, 0, 0x01, 0, 0x80, 0};
constexpr StateEntryRule DepthMaskRule{FlushAt::AfterChecks, true, 0, 0x01, 0, 0x80, 0};
// With the scissor test on, the chip's scissor registers follow the buffer.
constexpr StateEntryRule DrawBufferRule{FlushAt::BeforeChecks, true, 0, 0x04, 0, 0x1, 0};
// Adds 0x08 and 0x10 to the marks of DrawBufferRule. Both rules flush at the same point, so
// glDrawBuffer can enter with the plain one and choose between them later.
constexpr StateEntryRule DrawBufferScissorRule{FlushAt::BeforeChecks, true, 0, 0x04 | 0x08 | 0x10, 0, 0x1, 0};
constexpr StateEntryRule IndexFuncRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0x8};
constexpr StateEntryRule IndexMaskRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0};
constexpr StateEntryRule LogicOpRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0};
constexpr StateEntryRule StencilFuncRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0x2};
constexpr StateEntryRule StencilMaskRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0x2};
constexpr StateEntryRule StencilOpRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x1, 0x4};

// The eight comparison names are consecutive, GL_NEVER 0x0200 to GL_ALWAYS 0x0207, so a range test
// covers them.
bool IsComparison(GLenum func) { return func >= GL_NEVER && func <= GL_ALWAYS; }

// [-1, 1] by bit pattern: only magnitudes above 1.0 (NaNs among them) change.
float ClampSignedUnitByBits(float value) {
    // 0x3F800000 is 1.0. For -2.5, pattern 0xC0200000, the magnitude 0x40200000 is larger and the
    // sign bit is set, so the result is -1.0. A NaN becomes 1.0 or -1.0 by its sign bit, and -0.0
    // passes unchanged.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if ((bits & 0x7FFFFFFFu) <= 0x3F800000u) return value;
    return (bits & 0x80000000u) ? -1.0f : 1.0f;
}

// 2^StencilBits - 1, the shift count taken modulo 32 as the processor does.
uint32_t StencilValueMask(const GLContext* gc) { return (1u << (gc->Visual.StencilBits & 31u)) - 1u; }

// The names are scattered, GL_ZERO at 0, GL_INVERT among the logic ops and the rest from 0x1E00,
// so a range test would not do.
bool IsStencilOp(GLenum op) {
    switch (op) {
        case GL_ZERO:
        case GL_KEEP:
        case GL_REPLACE:
        case GL_INCR:
        case GL_DECR:
        case GL_INVERT:
            return true;
        default:
            return false;
    }
}

// The buffer glDrawBuffer selects for a requested mode, or the error it
// records.
struct DrawBufferChoice {
    // Zero when the mode is accepted; Buffer has a meaning only then.
    GLenum Error;
    // The effective buffer, with the left and right names already folded away; 0 stands for
    // GL_NONE.
    uint32_t Buffer;
};

// Folds the requested mode into GL_NONE, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK or an auxiliary
// buffer, so readers of the stored buffer need not know the stereo names. A known name whose
// buffer the visual lacks gives GL_INVALID_OPERATION, an unknown name GL_INVALID_ENUM. Nothing is
// stored here.
DrawBufferChoice ChooseDrawBuffer(const GLContext* gc, GLenum mode) {
    const bool doubleBuffered = gc->Visual.DoubleBuffered != 0;
    switch (mode) {
        case GL_NONE:
            return {0, 0};
        case GL_FRONT_LEFT:
        case GL_FRONT:
            return {0, GL_FRONT};
        case GL_BACK_LEFT:
        case GL_BACK:
            if (!doubleBuffered) return {GL_INVALID_OPERATION, 0};
            return {0, GL_BACK};
        case GL_LEFT:
        case GL_FRONT_AND_BACK:
            // Without a back buffer these names still cover the front one, so they shrink to it
            // instead of failing as GL_BACK does.
            return {0, doubleBuffered ? GL_FRONT_AND_BACK : GL_FRONT};
        case GL_FRONT_RIGHT:
        case GL_BACK_RIGHT:
        case GL_RIGHT:
            return {GL_INVALID_OPERATION, 0};  // no stereo visuals
        case GL_AUX0:
        case GL_AUX1:
        case GL_AUX2:
        case GL_AUX3:
            // With two auxiliary buffers GL_AUX1 gives 1 and is accepted, while GL_AUX2 gives 2
            // and is refused.
            if (mode - GL_AUX0 >= gc->Visual.AuxBuffers) return {GL_INVALID_OPERATION, 0};
            return {0, mode};
        default:
            return {GL_INVALID_ENUM, 0};
    }
}

}  // namespace

// The pattern of the entries below: enter, check the arguments, pass the checks, store, commit. A
// refusal returns before any store, so the old values stay whole. The reference is clamped before
// it is kept, unlike that of glIndexFuncSGI.
extern "C" void STDCALL glAlphaFunc(GLenum func, GLclampf ref) {
    GLContext* gc = EnterStateEntry(AlphaFuncRule);
    if (!gc) return;
    if (!IsComparison(func)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, AlphaFuncRule);
    gc->Attrib.Color.AlphaFunc = func;
    gc->Attrib.Color.AlphaRef = ClampUnitByBits(ref);
    CommitStateEntry(gc, AlphaFuncRule);
}

extern "C" void STDCALL glBlendFunc(GLenum sfactor, GLenum dfactor) {
    GLContext* gc = EnterStateEntry(BlendFuncRule);
    if (!gc) return;
    // GL_SRC_COLOR and GL_ONE_MINUS_SRC_COLOR are destination factors only,
    // GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR and GL_SRC_ALPHA_SATURATE source
    // factors only.
    const bool sourceOk =
        sfactor == GL_ZERO || sfactor == GL_ONE || (sfactor >= GL_SRC_ALPHA && sfactor <= GL_SRC_ALPHA_SATURATE);
    if (!sourceOk) return RefuseStateEntry(GL_INVALID_ENUM);
    // The factor names run from GL_SRC_COLOR 0x0300 to GL_SRC_ALPHA_SATURATE 0x0308. Destinations
    // take 0x0300 to 0x0305 and sources 0x0302 to 0x0308, with GL_ZERO and GL_ONE, which lie
    // outside the run, tested apart.
    const bool destOk =
        dfactor == GL_ZERO || dfactor == GL_ONE || (dfactor >= GL_SRC_COLOR && dfactor <= GL_ONE_MINUS_DST_ALPHA);
    if (!destOk) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, BlendFuncRule);
    gc->Attrib.Color.BlendSrc = sfactor;
    gc->Attrib.Color.BlendDst = dfactor;
    CommitStateEntry(gc, BlendFuncRule);
}

extern "C" void STDCALL glClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    GLContext* gc = EnterStateEntry(ClearAccumRule);
    if (!gc) return;
    PassStateEntryChecks(gc, ClearAccumRule);
    float* clear = gc->Attrib.AccumClearColor;
    // Accumulation values are signed, so the lower bound is -1 and not 0.
    clear[0] = ClampSignedUnitByBits(red);
    clear[1] = ClampSignedUnitByBits(green);
    clear[2] = ClampSignedUnitByBits(blue);
    clear[3] = ClampSignedUnitByBits(alpha);
    CommitStateEntry(gc, ClearAccumRule);
}

extern "C" void STDCALL glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    GLContext* gc = EnterStateEntry(ColorMaskRule);
    if (!gc) return;
    PassStateEntryChecks(gc, ColorMaskRule);
    // Kept as passed: any non-zero byte means write.
    uint8_t* mask = gc->Attrib.Color.ColorWriteMask;
    mask[0] = red;
    mask[1] = green;
    mask[2] = blue;
    mask[3] = alpha;
    CommitStateEntry(gc, ColorMaskRule);
}

extern "C" void STDCALL glDepthFunc(GLenum func) {
    GLContext* gc = EnterStateEntry(DepthFuncRule);
    if (!gc) return;
    if (!IsComparison(func)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, DepthFuncRule);
    gc->Attrib.Depth.DepthFunc = func;
    CommitStateEntry(gc, DepthFuncRule);
}

extern "C" void STDCALL glDepthMask(GLboolean flag) {
    GLContext* gc = EnterStateEntry(DepthMaskRule);
    if (!gc) return;
    PassStateEntryChecks(gc, DepthMaskRule);
    gc->Attrib.Depth.DepthWriteMask = flag;
    CommitStateEntry(gc, DepthMaskRule);
}

extern "C" void STDCALL glDrawBuffer(GLenum mode) {
    GLContext* gc = EnterStateEntry(DrawBufferRule);
    if (!gc) return;
    const DrawBufferChoice choice = ChooseDrawBuffer(gc, mode);
    if (choice.Error) return RefuseStateEntry(choice.Error);
    ColorBufferAttribs& color = gc->Attrib.Color;
    // GL_DRAW_BUFFER reports the request, so it is kept even when the
    // effective buffer stays.
    color.DrawBufferRequested = mode;
    // The raw mode is compared with the effective buffer. If that is GL_FRONT, a request for
    // GL_FRONT ends here with nothing marked, while GL_FRONT_LEFT goes on and stores GL_FRONT
    // again.
    if (mode == color.DrawBuffer) return;
    const StateEntryRule& rule =
        (gc->Attrib.Enable.EnableFlags & EnableScissorTest) ? DrawBufferScissorRule : DrawBufferRule;
    // The checks and the commit must use the same chosen rule, or the scissor marks could be
    // missed.
    PassStateEntryChecks(gc, rule);
    color.DrawBuffer = choice.Buffer;
    CommitStateEntry(gc, rule);
}

extern "C" void STDCALL glIndexFuncSGI(GLenum func, GLclampf ref) {
    GLContext* gc = EnterStateEntry(IndexFuncRule);
    if (!gc) return;
    if (!IsComparison(func)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, IndexFuncRule);
    gc->Attrib.Color.IndexFunc = func;
    gc->Attrib.Color.IndexRef = ref;
    CommitStateEntry(gc, IndexFuncRule);
}

extern "C" void STDCALL glIndexMask(GLuint mask) {
    GLContext* gc = EnterStateEntry(IndexMaskRule);
    if (!gc) return;
    PassStateEntryChecks(gc, IndexMaskRule);
    // Index bits above the front buffer's RedMax are dropped: with RedMax 255, a mask of
    // 0xFFFFFFFF is kept as 0xFF.
    gc->Attrib.Color.IndexWriteMask = mask & static_cast<uint32_t>(gc->FrontBuffer.RedMax);
    CommitStateEntry(gc, IndexMaskRule);
}

extern "C" void STDCALL glLogicOp(GLenum opcode) {
    GLContext* gc = EnterStateEntry(LogicOpRule);
    if (!gc) return;
    // The sixteen logic ops are consecutive, GL_CLEAR 0x1500 to GL_SET 0x150F.
    if (opcode < GL_CLEAR || opcode > GL_SET) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, LogicOpRule);
    gc->Attrib.Color.LogicOp = opcode;
    CommitStateEntry(gc, LogicOpRule);
}

extern "C" void STDCALL glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    GLContext* gc = EnterStateEntry(StencilFuncRule);
    if (!gc) return;
    if (!IsComparison(func)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, StencilFuncRule);
    const uint32_t valueMask = StencilValueMask(gc);
    // Signed: a negative reference is below every stencil value.
    int32_t clamped = ref;
    if (clamped < 0) clamped = 0;
    // With 8 stencil bits the limit is 255, so a reference of 300 becomes 255 and -5 becomes 0.
    // Without stencil bits the limit is 0 and so is the reference. The cast cannot turn negative,
    // as the largest mask is 0x7FFFFFFF.
    if (clamped > static_cast<int32_t>(valueMask)) clamped = static_cast<int32_t>(valueMask);
    StencilAttribs& stencil = gc->Attrib.Stencil;
    stencil.StencilFunc = func;
    stencil.StencilRef = static_cast<uint16_t>(clamped);
    stencil.StencilValueMask = static_cast<uint16_t>(mask & valueMask);
    CommitStateEntry(gc, StencilFuncRule);
}

extern "C" void STDCALL glStencilMask(GLuint mask) {
    GLContext* gc = EnterStateEntry(StencilMaskRule);
    if (!gc) return;
    PassStateEntryChecks(gc, StencilMaskRule);
    // Trimmed to the visual's stencil planes as in glStencilFunc, so both masks are held in the
    // same form.
    gc->Attrib.Stencil.StencilWriteMask = static_cast<uint16_t>(mask & StencilValueMask(gc));
    CommitStateEntry(gc, StencilMaskRule);
}

extern "C" void STDCALL glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    GLContext* gc = EnterStateEntry(StencilOpRule);
    if (!gc) return;
    // All three operations are checked before the first store, so one bad name leaves the whole
    // set as it was.
    if (!IsStencilOp(fail) || !IsStencilOp(zfail) || !IsStencilOp(zpass)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, StencilOpRule);
    StencilAttribs& stencil = gc->Attrib.Stencil;
    stencil.StencilFail = fail;
    stencil.StencilDepthFail = zfail;
    stencil.StencilDepthPass = zpass;
    CommitStateEntry(gc, StencilOpRule);
}
