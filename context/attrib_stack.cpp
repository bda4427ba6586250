// The attribute stacks. Every group is one row of a table: its mask bit, the
// fields it saves, the enable bits it brings back, its per-push array, and
// the marks and procedures of its restore. Push, pop and the copy between
// contexts walk that table; no group has code of its own.
#include "context/attrib_stack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include "context/lighting_entries.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "texture/texture_object.h"

namespace {

// A byte range of AttribState; the same range in the context and in a saved image.
struct FieldRange {
    uint32_t Offset;
    uint32_t Size;
};

#define ATTRIB_END(member) (offsetof(AttribState, member) + sizeof(std::declval<AttribState&>().member))
#define ATTRIB_FIELDS(first, last) \
    FieldRange { offsetof(AttribState, first), ATTRIB_END(last) - offsetof(AttribState, first) }
#define ATTRIB_FIELD(member) ATTRIB_FIELDS(member, member)

// Enable words other than EnableFlags that a group brings back whole.
enum : uint8_t {
    TexWord = 0x1,
    LightWord = 0x2,
    ClipPlaneWord = 0x4,
    Map1Word = 0x8,
    Map2Word = 0x10,
    EveryOtherWord = 0x1F,
};

// The procedures a restore runs, in this order, after its fields are back
// (the rebinding before: binding loads the parameter blocks it overwrites).
enum : uint8_t {
    StepRebindTextures = 0x1,
    StepConvertStipple = 0x2,       // ConvertStippleProc
    StepRepickColorMaterial = 0x4,  // ColorMaterialPicker, then ColorChangedProc
    StepClipBox = 0x8,              // ComputeClipBoxProc, then ScissorChangedProc
    StepViewportChanged = 0x10,     // ViewportChangedProc
};

// Arrays the context reaches through a pointer; a push copies them into
// arrays of its own.
enum PerPushArrayKind : uint8_t { NoArray, LightArray, ClipPlaneArray, TexEnvArray, PerPushArrayKinds };

struct PerPushArray {
    uint32_t PointerOffset;  // of the pointer field in AttribState
    uint32_t ElementSize;
    int32_t ContextConstants::*Count;
};

constexpr PerPushArray PerPushArrays[PerPushArrayKinds] = {
    {0, 0, nullptr},
    {offsetof(AttribState, Lighting.LightSources), sizeof(LightSource), &ContextConstants::MaxLights},
    {offsetof(AttribState, Transform.ClipPlanes), 4 * sizeof(float), &ContextConstants::MaxClipPlanes},
    {offsetof(AttribState, Texture.TexEnvUnits), sizeof(TexEnvUnit), &ContextConstants::NumTexEnvUnits},
};

struct GroupRestore {
    FieldRange Fields[2];  // a Size of 0 ends the list
    uint32_t EnableFlagsMask;
    uint8_t EnableWords;
    uint32_t DirtyBits;
    uint32_t TableDirtyBits;
    uint8_t Steps;
};

struct AttribGroup {
    uint32_t MaskBit;
    PerPushArrayKind Array;
    GroupRestore Pop;   // the push saves the fields this restores
    GroupRestore Copy;  // from another context's state
};

constexpr AttribGroup SameRestore(uint32_t bit, PerPushArrayKind array, GroupRestore restore) {
    return {bit, array, restore, restore};
}

// The EnableFlags bits each group brings back.
constexpr uint32_t ColorBufferEnables =
    EnableAlphaTest | EnableBlend | EnableIndexLogicOp | EnableDither | EnableColorLogicOp | EnableIndexTest;
constexpr uint32_t LightingEnables = EnableLighting | EnableColorMaterial | EnableIndexMaterial;
constexpr uint32_t LineEnables = EnableLineStipple | EnableLineSmooth;
constexpr uint32_t PolygonEnables = EnablePolygonSmooth | EnableCullFace | EnablePolygonStipple |
                                    EnablePolygonOffsetPoint | EnablePolygonOffsetLine | EnablePolygonOffsetFill;
constexpr uint32_t EveryEnable = 0xFFFFFFFF;

// In the order a pop restores them. The lighting group re-picks the
// colour-material procedures for the restored face, mode and switch (the
// material takes the current colour again where it tracks it).
// clang-format off
constexpr AttribGroup AttribGroups[] = {
    SameRestore(GL_ACCUM_BUFFER_BIT, NoArray, {{ATTRIB_FIELD(AccumClearColor)}, 0, 0, 0, 0, 0}),
    {GL_COLOR_BUFFER_BIT, NoArray,
     {{ATTRIB_FIELD(Color)}, ColorBufferEnables, 0, 0, 0x9, 0},
     {{ATTRIB_FIELD(Color)}, ColorBufferEnables, 0, 0, 0x1, 0}},
    SameRestore(GL_CURRENT_BIT, NoArray, {{ATTRIB_FIELD(Current)}, 0, 0, 0, 0, 0}),
    SameRestore(GL_DEPTH_BUFFER_BIT, NoArray, {{ATTRIB_FIELD(Depth)}, EnableDepthTest, 0, 0x80, 0, 0}),
    {GL_ENABLE_BIT, NoArray,
     {{}, EveryEnable, EveryOtherWord, 0x1BE, 0, StepRepickColorMaterial | StepClipBox},
     {{}, EveryEnable, EveryOtherWord, 0x1AE, 0, StepRepickColorMaterial}},
    SameRestore(GL_EVAL_BIT, NoArray, {{ATTRIB_FIELD(EvalGrid)}, EnableAutoNormal, Map1Word | Map2Word, 0, 0, 0}),
    SameRestore(GL_FOG_BIT, NoArray, {{ATTRIB_FIELD(Fog)}, EnableFog, 0, 0, 0, 0}),
    SameRestore(GL_HINT_BIT, NoArray,
                {{ATTRIB_FIELDS(Hints.PerspectiveCorrectionHint, Hints.FogHint)}, 0, 0, 0, 0, 0}),
    {GL_LIGHTING_BIT, LightArray,
     {{ATTRIB_FIELDS(Lighting.ColorMaterialFace, Lighting.BackMaterial)},
      LightingEnables, LightWord, 0x20, 0, StepRepickColorMaterial},
     {{ATTRIB_FIELDS(Lighting.ColorMaterialFace, Lighting.ColorMaterialMode),
       ATTRIB_FIELDS(Lighting.ShadeModel, Lighting.BackMaterial)},
      LightingEnables, LightWord, 0x20, 0, StepRepickColorMaterial}},
    SameRestore(GL_LINE_BIT, NoArray, {{ATTRIB_FIELD(Line)}, LineEnables, 0, 0x2, 0, 0}),
    SameRestore(GL_LIST_BIT, NoArray, {{ATTRIB_FIELD(ListBase)}, 0, 0, 0, 0, 0}),
    SameRestore(GL_PIXEL_MODE_BIT, NoArray,
                {{ATTRIB_FIELD(Pixel.PixelTransfer), ATTRIB_FIELDS(Pixel.ReadBuffer, Pixel.ReadBufferRequested)},
                 0, 0, 0x10, 0, 0}),
    SameRestore(GL_POINT_BIT, NoArray, {{ATTRIB_FIELD(Point)}, EnablePointSmooth, 0, 0x8, 0, 0}),
    SameRestore(GL_POLYGON_BIT, NoArray, {{ATTRIB_FIELD(Polygon)}, PolygonEnables, 0, 0x4, 0, 0}),
    // The pattern only: the stipple switch belongs to the enable and polygon groups.
    {GL_POLYGON_STIPPLE_BIT, NoArray,
     {{ATTRIB_FIELD(PolygonStipple)}, 0, 0, 0x4, 0, StepConvertStipple},
     {{ATTRIB_FIELD(PolygonStipple)}, 0, 0, 0x44, 0, 0}},
    {GL_SCISSOR_BIT, NoArray,
     {{ATTRIB_FIELD(Scissor)}, EnableScissorTest, 0, 0x100, 0, StepClipBox},
     {{ATTRIB_FIELD(Scissor)}, EnableScissorTest, 0, 0x100, 0, 0}},
    SameRestore(GL_STENCIL_BUFFER_BIT, NoArray, {{ATTRIB_FIELD(Stencil)}, EnableStencilTest, 0, 0, 0x6, 0}),
    SameRestore(GL_TEXTURE_BIT, TexEnvArray,
                {{ATTRIB_FIELDS(Texture.TexGen, Texture.TexParams)}, 0, TexWord, 0, 0, StepRebindTextures}),
    {GL_TRANSFORM_BIT, ClipPlaneArray,
     {{ATTRIB_FIELD(Transform.MatrixMode)}, EnableNormalize, ClipPlaneWord, 0, 0, 0},
     {{ATTRIB_FIELD(Transform.MatrixMode)}, EnableNormalize, 0, 0, 0, 0}},
    SameRestore(GL_VIEWPORT_BIT, NoArray, {{ATTRIB_FIELD(Viewport)}, 0, 0, 0, 0, StepViewportChanged}),
};
// clang-format on

#undef ATTRIB_FIELD
#undef ATTRIB_FIELDS
#undef ATTRIB_END

constexpr StateEntryRule PushAttribRule{FlushAt::Never, false, 0, 0, 0, 0, 0};
constexpr StateEntryRule PopAttribRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x1, 0};
constexpr StateEntryRule RestoreGroupsRule{FlushAt::Never, true, 0, 0, 0, 0x1, 0};

uint8_t* BytesOf(AttribState& s) { return reinterpret_cast<uint8_t*>(&s); }
const uint8_t* BytesOf(const AttribState& s) { return reinterpret_cast<const uint8_t*>(&s); }

void* ArrayIn(const AttribState& s, PerPushArrayKind kind) {
    void* array;
    std::memcpy(&array, BytesOf(s) + PerPushArrays[kind].PointerOffset, sizeof array);
    return array;
}

void SetArrayIn(AttribState& s, PerPushArrayKind kind, void* array) {
    std::memcpy(BytesOf(s) + PerPushArrays[kind].PointerOffset, &array, sizeof array);
}

size_t ArrayBytes(const GLContext* gc, PerPushArrayKind kind) {
    const PerPushArray& a = PerPushArrays[kind];
    const int32_t count = gc->Constants.*a.Count;
    return count > 0 ? static_cast<size_t>(count) * a.ElementSize : 0;
}

// Contents only: both sides keep their own arrays.
void CopyArray(GLContext* gc, AttribState& to, const AttribState& from, PerPushArrayKind kind) {
    void* destination = ArrayIn(to, kind);
    const void* source = ArrayIn(from, kind);
    const size_t bytes = ArrayBytes(gc, kind);
    if (destination && source && destination != source && bytes) std::memcpy(destination, source, bytes);
}

void CopyFields(AttribState& to, const AttribState& from, const FieldRange (&fields)[2]) {
    for (const FieldRange& f : fields)
        if (f.Size) std::memmove(BytesOf(to) + f.Offset, BytesOf(from) + f.Offset, f.Size);
}

void RestoreEnables(EnableAttribs& e, const EnableAttribs& saved, const GroupRestore& r) {
    e.EnableFlags = (e.EnableFlags & ~r.EnableFlagsMask) | (saved.EnableFlags & r.EnableFlagsMask);
    if (r.EnableWords & TexWord) e.TexEnableFlags = saved.TexEnableFlags;
    if (r.EnableWords & LightWord) e.LightEnableFlags = saved.LightEnableFlags;
    if (r.EnableWords & ClipPlaneWord) e.ClipPlaneEnableFlags = saved.ClipPlaneEnableFlags;
    if (r.EnableWords & Map1Word) e.Map1EnableFlags = saved.Map1EnableFlags;
    if (r.EnableWords & Map2Word) e.Map2EnableFlags = saved.Map2EnableFlags;
}

void RebindTextures(GLContext* gc, const AttribState& saved) {
    const int32_t targets = std::min<int32_t>(gc->Constants.NumTextureTargets, TextureTargetCount);
    for (int32_t i = 0; i < targets; ++i) {
        const uint32_t name = saved.Texture.TexParams[i].BoundName;
        if (name != gc->Attrib.Texture.TexParams[i].BoundName) BindTextureObject(gc, i, name);
    }
}

void RunRestoreSteps(GLContext* gc, uint8_t steps) {
    ContextProcs& p = gc->Procs;
    if (steps & StepConvertStipple) RunSlot(gc, p.ConvertStippleProc);
    if (steps & StepRepickColorMaterial) RepickColorMaterial(gc);
    if (steps & StepClipBox) {
        RunSlot(gc, p.ComputeClipBoxProc);
        RunSlot(gc, p.ScissorChangedProc);
    }
    if (steps & StepViewportChanged) RunSlot(gc, p.ViewportChangedProc);
}

void RestoreGroup(GLContext* gc, const AttribState& saved, const AttribGroup& group, const GroupRestore& r,
                  StateEntryRule& marks) {
    if (r.Steps & StepRebindTextures) RebindTextures(gc, saved);
    CopyFields(gc->Attrib, saved, r.Fields);
    if (group.Array != NoArray) CopyArray(gc, gc->Attrib, saved, group.Array);
    RestoreEnables(gc->Attrib.Enable, saved.Enable, r);
    marks.DirtyBits |= r.DirtyBits;
    marks.TableDirtyBits |= r.TableDirtyBits;
    RunRestoreSteps(gc, r.Steps);
}

// The entry of a slot, made on the slot's first use and kept from then on.
template <typename Entry>
Entry* EntryOfSlot(GLContext* gc, Entry** slot) {
    if (!*slot) *slot = static_cast<Entry*>(gc->Services.Calloc(gc, 1, sizeof(Entry)));
    return *slot;
}

// Arrays an image still holds (an entry dropped by a reset) are reused.
bool PreparePerPushArrays(GLContext* gc, AttribState& image, uint32_t mask) {
    for (const AttribGroup& g : AttribGroups) {
        if (!(mask & g.MaskBit) || g.Array == NoArray || ArrayIn(image, g.Array)) continue;
        const size_t bytes = ArrayBytes(gc, g.Array);
        if (!bytes) continue;
        void* array = gc->Services.Alloc(gc, bytes);
        if (!array) return false;
        SetArrayIn(image, g.Array, array);
    }
    return true;
}

void FreePerPushArrays(GLContext* gc, AttribState& image, uint32_t mask) {
    for (const AttribGroup& g : AttribGroups) {
        if (!(mask & g.MaskBit) || g.Array == NoArray) continue;
        if (void* array = ArrayIn(image, g.Array)) gc->Services.Free(gc, array);
        SetArrayIn(image, g.Array, nullptr);
    }
}

}  // namespace

extern "C" void STDCALL glPushAttrib(GLbitfield mask) {
    GLContext* gc = EnterStateEntry(PushAttribRule);
    if (!gc) return;
    if (gc->AttribStackTop >= gc->AttribStackBase + gc->Constants.MaxAttribStackDepth)
        return RefuseStateEntry(GL_STACK_OVERFLOW);
    // Everything the push needs is taken before anything is saved, so that
    // running out of memory pushes nothing.
    AttribStackEntry* entry = EntryOfSlot(gc, gc->AttribStackTop);
    if (!entry || !PreparePerPushArrays(gc, entry->Image, mask)) return RefuseStateEntry(GL_OUT_OF_MEMORY);
    PassStateEntryChecks(gc, PushAttribRule);
    entry->Mask = mask;
    entry->Image.Enable = gc->Attrib.Enable;
    for (const AttribGroup& g : AttribGroups) {
        if (!(mask & g.MaskBit)) continue;
        CopyFields(entry->Image, gc->Attrib, g.Pop.Fields);
        if (g.Array != NoArray) CopyArray(gc, entry->Image, gc->Attrib, g.Array);
    }
    ++gc->AttribStackTop;
    CommitStateEntry(gc, PushAttribRule);
}

extern "C" void STDCALL glPopAttrib() {
    GLContext* gc = EnterStateEntry(PopAttribRule);
    if (!gc) return;
    if (gc->AttribStackTop == gc->AttribStackBase) return RefuseStateEntry(GL_STACK_UNDERFLOW);
    PassStateEntryChecks(gc, PopAttribRule);
    AttribStackEntry* entry = *--gc->AttribStackTop;
    StateEntryRule marks = PopAttribRule;
    for (const AttribGroup& g : AttribGroups)
        if (entry->Mask & g.MaskBit) RestoreGroup(gc, entry->Image, g, g.Pop, marks);
    FreePerPushArrays(gc, entry->Image, entry->Mask);
    entry->Mask = 0;
    CommitStateEntry(gc, marks);
}

int32_t RestoreAttribGroups(GLContext* gc, GLContext* source, uint32_t mask) {
    StateEntryRule marks = RestoreGroupsRule;
    for (const AttribGroup& g : AttribGroups)
        if (mask & g.MaskBit) RestoreGroup(gc, source->Attrib, g, g.Copy, marks);
    CommitStateEntry(gc, marks);
    return 1;
}

void FreeAttribStack(GLContext* gc) {
    if (!gc->AttribStackBase) return;
    // Slots fill from the bottom, so the first empty one ends the stack.
    for (int32_t i = 0; i < gc->Constants.MaxAttribStackDepth; ++i) {
        AttribStackEntry*& entry = gc->AttribStackBase[i];
        if (!entry) break;
        FreePerPushArrays(gc, entry->Image, ~0u);
        gc->Services.Free(gc, entry);
        entry = nullptr;
    }
}

// --- The client attribute stack ----------------------------------------------------

namespace {

// The three client blocks a push can save.
enum class ClientPart : uint8_t { Pack, Unpack, Arrays };

struct ClientRange {
    ClientPart Part;
    uint32_t Offset;
    uint32_t Size;
};

#define ARRAY_END(member) (offsetof(ClientArrayState, member) + sizeof(std::declval<ClientArrayState&>().member))
#define ARRAY_FIELDS(first, last)                                                                                  \
    ClientRange {                                                                                                  \
        ClientPart::Arrays, offsetof(ClientArrayState, first), ARRAY_END(last) - offsetof(ClientArrayState, first) \
    }
#define ARRAY_FIELD(member) ARRAY_FIELDS(member, member)

constexpr ClientRange PixelStoreRanges[] = {
    {ClientPart::Pack, 0, sizeof(PixelStoreAttribs)},
    {ClientPart::Unpack, 0, sizeof(PixelStoreAttribs)},
};

constexpr ClientRange ArraySaveRanges[] = {{ClientPart::Arrays, 0, sizeof(ClientArrayState)}};

// The arrays' pointers, layouts and fetch procedures and the switches come
// back; sizes the arrays cannot have (normal, index, edge flag) and the
// edge flag's type stay, as do the lock range and the batch renderer.
constexpr ClientRange ArrayRestoreRanges[] = {
    ARRAY_FIELDS(Arrays[ClientArrayVertex].Pointer, Arrays[ClientArrayVertex].FetchProc),
    ARRAY_FIELD(Arrays[ClientArrayNormal].Pointer),
    ARRAY_FIELDS(Arrays[ClientArrayNormal].Type, Arrays[ClientArrayNormal].FetchProc),
    ARRAY_FIELDS(Arrays[ClientArrayColor].Pointer, Arrays[ClientArrayColor].FetchProc),
    ARRAY_FIELD(Arrays[ClientArrayIndex].Pointer),
    ARRAY_FIELDS(Arrays[ClientArrayIndex].Type, Arrays[ClientArrayIndex].FetchProc),
    ARRAY_FIELDS(Arrays[ClientArrayTexCoord].Pointer, Arrays[ClientArrayTexCoord].FetchProc),
    ARRAY_FIELD(Arrays[ClientArrayEdgeFlag].Pointer),
    ARRAY_FIELDS(Arrays[ClientArrayEdgeFlag].Stride, Arrays[ClientArrayEdgeFlag].FetchProc),
    ARRAY_FIELDS(ArrayFormats, ArrayFlags),
};

#undef ARRAY_FIELD
#undef ARRAY_FIELDS
#undef ARRAY_END

struct ClientGroup {
    uint32_t MaskBit;
    std::span<const ClientRange> Save;
    std::span<const ClientRange> Restore;
};

constexpr ClientGroup ClientGroups[] = {
    {GL_CLIENT_PIXEL_STORE_BIT, PixelStoreRanges, PixelStoreRanges},
    {GL_CLIENT_VERTEX_ARRAY_BIT, ArraySaveRanges, ArrayRestoreRanges},
};

constexpr StateEntryRule PushClientAttribRule{FlushAt::Never, false, 0, 0, 0, 0, 0};
// Validation copies the restored fetch procedures into the array slots.
constexpr StateEntryRule PopClientAttribRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x1, 0};

uint8_t* PartIn(GLContext* gc, ClientPart part) {
    switch (part) {
        case ClientPart::Pack: return reinterpret_cast<uint8_t*>(&gc->Attrib.Pixel.Pack);
        case ClientPart::Unpack: return reinterpret_cast<uint8_t*>(&gc->Attrib.Pixel.Unpack);
        case ClientPart::Arrays: break;
    }
    return reinterpret_cast<uint8_t*>(&gc->ClientArrays);
}

uint8_t* PartIn(ClientAttribStackEntry* entry, ClientPart part) {
    switch (part) {
        case ClientPart::Pack: return reinterpret_cast<uint8_t*>(&entry->Pack);
        case ClientPart::Unpack: return reinterpret_cast<uint8_t*>(&entry->Unpack);
        case ClientPart::Arrays: break;
    }
    return reinterpret_cast<uint8_t*>(&entry->ClientArrays);
}

}  // namespace

extern "C" void STDCALL glPushClientAttrib(GLbitfield mask) {
    GLContext* gc = EnterStateEntry(PushClientAttribRule);
    if (!gc) return;
    if (gc->ClientAttribStackTop >= gc->ClientAttribStackBase + gc->Constants.MaxClientAttribStackDepth)
        return RefuseStateEntry(GL_STACK_OVERFLOW);
    ClientAttribStackEntry* entry = EntryOfSlot(gc, gc->ClientAttribStackTop);
    if (!entry) return RefuseStateEntry(GL_OUT_OF_MEMORY);
    PassStateEntryChecks(gc, PushClientAttribRule);
    entry->Mask = mask;
    for (const ClientGroup& g : ClientGroups) {
        if (!(mask & g.MaskBit)) continue;
        for (const ClientRange& r : g.Save)
            std::memcpy(PartIn(entry, r.Part) + r.Offset, PartIn(gc, r.Part) + r.Offset, r.Size);
    }
    ++gc->ClientAttribStackTop;
    CommitStateEntry(gc, PushClientAttribRule);
}

extern "C" void STDCALL glPopClientAttrib() {
    GLContext* gc = EnterStateEntry(PopClientAttribRule);
    if (!gc) return;
    if (gc->ClientAttribStackTop == gc->ClientAttribStackBase) return RefuseStateEntry(GL_STACK_UNDERFLOW);
    PassStateEntryChecks(gc, PopClientAttribRule);
    ClientAttribStackEntry* entry = *--gc->ClientAttribStackTop;
    for (const ClientGroup& g : ClientGroups) {
        if (!(entry->Mask & g.MaskBit)) continue;
        for (const ClientRange& r : g.Restore)
            std::memcpy(PartIn(gc, r.Part) + r.Offset, PartIn(entry, r.Part) + r.Offset, r.Size);
    }
    entry->Mask = 0;
    CommitStateEntry(gc, PopClientAttribRule);
}
