// The clear values. They are stored as the clears will use them; none of
// them flushes, since a pending primitive does not read them.
#include "context/float_int.h"
#include "context/param_convert.h"
#include "context/state_entry.h"

namespace {

constexpr StateEntryRule ClearColorRule{FlushAt::Never, false, 0, 0, 0, 0, 0};
constexpr StateEntryRule ClearIndexRule{FlushAt::Never, false, 0, 0, 0, 0, 0};
constexpr StateEntryRule ClearDepthRule{FlushAt::Never, true, 0, 0, 0, 0x1, 0};
constexpr StateEntryRule ClearStencilRule{FlushAt::Never, true, 0, 0, 0, 0x1, 0};

}  // namespace

extern "C" void STDCALL glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    // A null context ends the call with nothing stored. The value is written between the checks
    // and the commit, and one rule serves all three calls.
    GLContext* gc = EnterStateEntry(ClearColorRule);
    if (!gc) return;
    PassStateEntryChecks(gc, ClearColorRule);
    const float color[4] = {red, green, blue, alpha};
    ClampColor01(gc->Attrib.Color.ClearColor, color);
    CommitStateEntry(gc, ClearColorRule);
}

extern "C" void STDCALL glClearIndex(GLfloat c) {
    GLContext* gc = EnterStateEntry(ClearIndexRule);
    if (!gc) return;
    PassStateEntryChecks(gc, ClearIndexRule);
    // Four fraction bits, wrapped into the index range.
    const uint32_t indexMask = static_cast<uint32_t>(gc->FrontBuffer.RedMax);
    // An index out of range wraps instead of clamping. With RedMax 255 the mask is 0xFFF: 257.5
    // becomes 4120 sixteenths, 24 after the mask, and is stored as 1.5, while -1 is stored as 255.
    const uint32_t keep = (indexMask << 4) | 15u;
    const uint32_t sixteenths = static_cast<uint32_t>(TruncToInt32(static_cast<double>(c * 16.0f))) & keep;
    gc->Attrib.Color.ClearIndex = static_cast<float>(static_cast<int32_t>(sixteenths)) * 0.0625f;
    CommitStateEntry(gc, ClearIndexRule);
}

extern "C" void STDCALL glClearDepth(GLclampd depth) {
    GLContext* gc = EnterStateEntry(ClearDepthRule);
    if (!gc) return;
    PassStateEntryChecks(gc, ClearDepthRule);
    double stored = depth;
    // Zero is included, so a negative zero is stored as plain 0.0. NaN fails this test and reaches
    // the next one, which is negated to catch it.
    if (depth <= 0.0)
        stored = 0.0;
    else if (!(depth <= 1.0))
        stored = 1.0;  // NaN too
    gc->Attrib.Depth.ClearDepth = stored;
    CommitStateEntry(gc, ClearDepthRule);
}

extern "C" void STDCALL glClearStencil(GLint s) {
    GLContext* gc = EnterStateEntry(ClearStencilRule);
    if (!gc) return;
    PassStateEntryChecks(gc, ClearStencilRule);
    // Bits above the stencil depth are dropped: with 8 bits the mask is 0xFF and -1 is stored as
    // 255; with 0 bits the mask is 0. The & 31 keeps the shift count within the type's width.
    const uint32_t mask = (1u << (gc->Visual.StencilBits & 31)) - 1u;
    gc->Attrib.Stencil.StencilClear = static_cast<uint16_t>(static_cast<uint32_t>(s) & mask);
    CommitStateEntry(gc, ClearStencilRule);
}
